#include "app/startup.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include "app/local_text.h"
#include "app/main_window.h"
#include "app/run_controller.h"
#include "app/window_settings.h"
#include "collect/output_files.h"
#include "platform/encoding.h"
#include "platform/program_dir.h"

namespace tidewell::app {

std::string Program::SettingsPath(const std::string& programDirectory) {
    return programDirectory + "/" + platform::local(platform::kProductNameUtf8) + ".ini";
}

Program::Program(const std::string& programDirectory)
    : Program(programDirectory, collect::SaveFolderIn(programDirectory)) {}

Program::Program(std::string settingsDirectory, std::string defaultSaveFolder)
    // Long work on the window's thread lets the window's events run; the collection's worker
    // thread has no events to run.
    : eventPump_([] {
          if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
              QCoreApplication::processEvents();
          }
      }) {
    store_.SetMessageHook([this](const std::string& text, int flags, const std::string& title) {
        return shell_.messageBox(fromLocalLines(text), flags, fromLocal(title));
    });
    // A file that cannot be opened is no reason to stop: every missing setting has its default.
    store_.Bind(SettingsPath(settingsDirectory), settings::StoreMode::File);

    window_ = std::make_unique<MainWindow>(shell_, dialogs_, defaultSaveFolder);
    LoadWindowSettings(*window_, store_);
    LoadWindowPlace(*window_, store_);
    runs_ = std::make_unique<RunController>(*window_, shell_, dialogs_, defaultSaveFolder);

    MainWindow* window = window_.get();
    QObject::connect(window, &MainWindow::startClicked, window, [this] { runs_->Press(false); });
    QObject::connect(window, &MainWindow::startRightPressed, window,
                     [this] { runs_->Press(true); });
    QObject::connect(window, &MainWindow::saveRequested, window, [this] {
        SaveWindowPlace(*window_, store_);
        SaveWindowSettings(*window_, store_);
        shell_.messageBox(QStringLiteral("保存完毕！"));
    });
    QObject::connect(window, &MainWindow::closing, window, [this] {
        SaveWindowPlace(*window_, store_);
        SaveWindowSettings(*window_, store_);
        // A run still going is asked to stop, as a press of its button would; it keeps what it
        // collected so far and returns on its own.
        if (runs_->Running()) {
            runs_->Press(false);
        }
    });
}

Program::~Program() {
    // The run goes before the window it reports to.
    runs_.reset();
}

int RunProgram(QApplication& application, std::string settingsDirectory,
               std::string defaultSaveFolder) {
    Program program(std::move(settingsDirectory), std::move(defaultSaveFolder));
    program.window().show();
    application.exec();
    return 0;
}

}  // namespace tidewell::app
