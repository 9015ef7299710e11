#include <QApplication>
#include <QLocale>

#include "app/pictures.h"
#include "app/qt_translations.h"
#include "app/startup.h"
#include "platform/memory.h"
#include "platform/program_dir.h"

int main(int argc, char* argv[]) {
    tidewell::platform::keepFreedMemory();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tidewell"));
    QApplication::setDesktopFileName(QStringLiteral("example.brenvik.Tidewell"));
    tidewell::app::InstallQtTranslations(application,
                                         tidewell::app::QtTextsLocale(QLocale::system()));
    QApplication::setWindowIcon(tidewell::app::AppIcon());
    return tidewell::app::RunProgram(application, tidewell::platform::settingsDirectory(),
                                     tidewell::platform::defaultSaveFolder());
}
