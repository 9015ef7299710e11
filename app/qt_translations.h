#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons, the file and folder dialogs, the edit boxes' context
// menus) in the user's language, from the translations the system's Qt carries.
namespace tidewell::app {

// The language of Qt's texts for this system locale: the locale itself, or Chinese (China) when
// no locale is set (C or POSIX), as the program's own texts are Chinese.
QLocale QtTextsLocale(const QLocale& system);

// Installs Qt's translations for the locale from the folder (Qt's translations folder when
// left out); false when the folder has none for it, and Qt's texts stay English.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale,
                           const QString& folder = QString());

}  // namespace tidewell::app
