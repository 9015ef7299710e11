/*
 * Chooses the locale for Qt's own texts and installs Qt's base translation for it. The translator
 * is parented to the application, so it lives as long as the application does.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tidewell::app {

QLocale QtTextsLocale(const QLocale& system) {
    if (system.language() == QLocale::C) {
        // A C locale gets Simplified Chinese for China.
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    }
    return system;
}

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale,
                           const QString& folder) {
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(&application);
    // On a failed load the translator is deleted at once, and nothing is installed.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), from)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace tidewell::app
