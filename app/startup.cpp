/*
 * Builds the whole program around one settings store. It answers --help and --version before any
 * window exists, binds the store to the settings file, and loads the main window's texts and place
 * along with the extra settings. It then wires the window's signals to the run controller, to the
 * dialogs it builds on first use, and to the saving of settings. The save button and closing save
 * the same things in the same order. The destructor tears the pieces down in the order they depend
 * on each other.
 */
#include "app/startup.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <string_view>

#include "app/archive_window.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/more_settings_dialog.h"
#include "app/run_controller.h"
#include "app/setting_controls.h"
#include "app/window_settings.h"
#include "collect/output_files.h"
#include "platform/encoding.h"
#include "platform/program_dir.h"
#include "tidewell_config.h"

namespace tidewell::app {
namespace {

constexpr const char* kUsage =
    "Usage: tidewell [--help | --version]\n"
    "Opens Tidewell's window, which collects the reader comments of news articles into text\n"
    "files: the address list, the output template, the limits, the save folder and the start\n"
    "button (a right click previews one page).\n"
    "\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "The settings file and the list live in $XDG_CONFIG_HOME/Brenvik·Tidewell (by default\n"
    "~/.config/Brenvik·Tidewell), or beside the program in a portable copy. tidewell-collect\n"
    "collects without a window. See tidewell(1).\n";

}  // namespace

// The first --help, -h or --version among the arguments decides; other arguments are left for Qt,
// and with none of these the window opens.
std::optional<CommandLineAnswer> AnswerCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return CommandLineAnswer{kUsage, 0};
        }
        if (arg == "--version") {
            return CommandLineAnswer{std::string("tidewell ") + TIDEWELL_VERSION + "\n", 0};
        }
    }
    return std::nullopt;
}

std::string Program::SettingsPath(const std::string& programDirectory) {
    // platform::local converts the UTF-8 product name, so the whole path is local text.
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
    // The store's messages are converted from local text and shown through the shell, so they go
    // through the same message hook as the window's own.
    store_.SetMessageHook([this](const std::string& text, int flags, const std::string& title) {
        return shell_.messageBox(fromLocalLines(text), flags, fromLocal(title));
    });
    // A file that cannot be opened is no reason to stop: every missing setting has its default.
    store_.Bind(SettingsPath(settingsDirectory), settings::StoreMode::File);

    window_ = std::make_unique<MainWindow>(shell_, dialogs_, defaultSaveFolder);
    LoadWindowSettings(*window_, store_);
    more_.Load(store_);
    LoadWindowPlace(*window_, store_);
    // Built after the window, which it keeps by reference together with the shell, the dialogs and
    // the extra settings.
    runs_ = std::make_unique<RunController>(*window_, shell_, dialogs_, more_, defaultSaveFolder);

    MainWindow* window = window_.get();
    // A left click starts a full run and a right press a preview; during a run, either press asks
    // it to stop.
    QObject::connect(window, &MainWindow::startClicked, window, [this] { runs_->Press(false); });
    QObject::connect(window, &MainWindow::startRightPressed, window,
                     [this] { runs_->Press(true); });
    QObject::connect(window, &MainWindow::moreSettingsRequested, window, [this] {
        // Built on the first request and parented to the window; Refresh runs before every
        // opening, so the dialog shows the current extra settings.
        if (!moreDialog_) {
            moreDialog_ = std::make_unique<MoreSettingsDialog>(more_, window_.get());
        }
        moreDialog_->Refresh();
        moreDialog_->open();
    });
    QObject::connect(window, &MainWindow::archiveRequested, window, [this, defaultSaveFolder] {
        // Built on the first request; the updater, the watch memory and the finished connection
        // are made only then, so they exist once however often the window is asked for.
        if (!archiveWindow_) {
            archiveWindow_ = std::make_unique<ArchiveWindow>(shell_, window_.get());
            archiveWindow_->setUpdater(
                [this](const std::string& list, bool recheck, bool announce) {
                    return runs_->Update(list, recheck, announce);
                });
            archiveWindow_->setWatchMemory(
                {[this](const std::string& folder) { return LoadArchiveWatch(store_, folder); },
                 [this](const std::string& folder, bool on) {
                     SaveArchiveWatch(store_, folder, on);
                 }});
            // What a run added shows at its end, even before the window looks again.
            QObject::connect(runs_.get(), &RunController::finished, archiveWindow_.get(),
                             [this] { archiveWindow_->RunEnded(); });
        }
        // Each request reopens the archive for the save folder currently typed in the window's
        // box, with the default folder passed along to SaveFolderToOpen.
        archiveWindow_->Open(SaveFolderToOpen(
            window_->EditText(ControlOf(collect::Setting::SaveDirectory)), defaultSaveFolder));
        archiveWindow_->show();
        archiveWindow_->raise();
        archiveWindow_->activateWindow();
    });
    QObject::connect(window, &MainWindow::saveRequested, window, [this] {
        // Place, texts and extra settings are saved in the same order as on close, and the
        // confirmation goes through the shell's message hook.
        SaveWindowPlace(*window_, store_);
        SaveWindowSettings(*window_, store_);
        more_.Save(store_);
        shell_.messageBox(QStringLiteral("保存完毕！"));
    });
    QObject::connect(window, &MainWindow::closing, window, [this] {
        SaveWindowPlace(*window_, store_);
        SaveWindowSettings(*window_, store_);
        more_.Save(store_);
        // A run still going is asked to stop, as a press of its button would; it keeps what it
        // collected so far and returns on its own.
        if (runs_->Running()) {
            runs_->Press(false);
        }
    });
}

Program::~Program() {
    // The run goes before the windows it reports to, the dialogs before the window that owns
    // them.
    runs_.reset();
    archiveWindow_.reset();
    moreDialog_.reset();
}

int RunProgram(QApplication& application, std::string settingsDirectory,
               std::string defaultSaveFolder) {
    Program program(std::move(settingsDirectory), std::move(defaultSaveFolder));
    program.window().show();
    // The Program lives on this stack frame, so its teardown runs after the event loop has ended.
    application.exec();
    return 0;
}

}  // namespace tidewell::app
