#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/more_settings.h"
#include "app/shell.h"
#include "app/text_dialog.h"
#include "platform/event_pump.h"
#include "settings/settings_store.h"

class QApplication;

namespace tidewell::app {

class ArchiveWindow;
class MainWindow;
class MoreSettingsDialog;
class RunController;

// The program as a whole. Creating it binds the settings store to the settings file in the
// given program directory, creates the main window with its settings loaded and binds the
// window's events (start button, save controls, close); destroying it releases everything in
// reverse order. Tests create it on a temporary folder.
class Program {
  public:
    // The settings file lives in settingsDirectory; files go to defaultSaveFolder when the
    // window names no save directory. With one folder, its 保存目录 is the default folder.
    Program(std::string settingsDirectory, std::string defaultSaveFolder);
    explicit Program(const std::string& programDirectory);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // "<program directory>/Brenvik·Tidewell.ini", local text.
    static std::string SettingsPath(const std::string& programDirectory);

    MainWindow& window() { return *window_; }
    Shell& shell() { return shell_; }
    TextDialogs& dialogs() { return dialogs_; }
    settings::SettingsStore& store() { return store_; }
    RunController& runs() { return *runs_; }
    MoreSettings& moreSettings() { return more_; }
    // The dialog 更多设置, once the window has asked for it; else null.
    MoreSettingsDialog* moreSettingsDialog() { return moreDialog_.get(); }
    // The archive window, once the window has asked for it; else null.
    ArchiveWindow* archiveWindow() { return archiveWindow_.get(); }

  private:
    settings::SettingsStore store_;
    Shell shell_;
    TextDialogs dialogs_{shell_};
    platform::ScopedEventPump eventPump_;
    MoreSettings more_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MoreSettingsDialog> moreDialog_;
    std::unique_ptr<ArchiveWindow> archiveWindow_;
    std::unique_ptr<RunController> runs_;
};

// What the command line asks of the program before any window: the text to print on standard
// output and the exit status. Nothing when the window is to open (Qt takes its own options).
struct CommandLineAnswer {
    std::string text;
    int exitStatus = 0;
};
std::optional<CommandLineAnswer> AnswerCommandLine(int argc, const char* const* argv);

// Start-up, the message loop and shut-down; returns 0 when the main window has closed.
int RunProgram(QApplication& application, std::string settingsDirectory,
               std::string defaultSaveFolder);

}  // namespace tidewell::app
