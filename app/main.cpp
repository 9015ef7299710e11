#include <QApplication>
#include <QLocale>
#include <cstdio>

#include "app/pictures.h"
#include "app/qt_translations.h"
#include "app/startup.h"
#include "platform/memory.h"
#include "platform/program_dir.h"

int main(int argc, char* argv[]) {
    // Before QApplication, which would want a display.
    if (const auto answer = tidewell::app::AnswerCommandLine(argc, argv)) {
        // A text that could not be written (standard output closed or full) is no success.
        if (std::fputs(answer->text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            return 1;
        }
        return answer->exitStatus;
    }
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
