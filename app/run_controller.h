#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "archive/recorded_run.h"
#include "collect/collection_engine.h"
#include "collect/stop_request.h"
#include "collect/text_settings.h"

namespace tidewell::app {

class MainWindow;
class MoreSettings;
class Shell;
class TextDialogs;

// Runs the collection for the main window on a worker thread, so the window keeps answering
// while a fetch waits. A press while no run goes starts a full run (left) or a preview (right);
// any press during a run asks it to stop. The window shows the run's state on its start button. The
// engine reads the edit boxes' texts as they are at the moment of each read; what it reports
// reaches the window through its event queue; the preview dialog is modal on the window, and the
// worker waits for it.
class RunController : public QObject {
    Q_OBJECT

  public:
    // The run's set-up (encoding, jobs, rate, recording) is read from more at each press.
    RunController(MainWindow& window, Shell& shell, TextDialogs& dialogs, MoreSettings& more,
                  std::string defaultSaveFolder);
    // Stops a run still going and waits for its worker (the window keeps its events running).
    ~RunController() override;

    // A press of the start button.
    void Press(bool preview);
    // An update of the given addresses (local text, CR LF between them) with the settings in
    // force, recorded in the save folder's archive, shown as a run is; recheck: read to the end
    // (a complete sweep). announce: the end message is shown (a watch's polls show none).
    // False when a run goes on already (nothing starts).
    bool Update(const std::string& addressList, bool recheck = false, bool announce = true);
    bool Running() const { return worker_ != nullptr; }

    // Tests: the engine's pauses and retry waits go through this hook (on the worker thread)
    // instead of waiting on the stop request.
    void SetWaitHook(std::function<bool(std::chrono::milliseconds)> hook) {
        waitHook_ = std::move(hook);
    }
    const collect::StopRequest& Stop() const { return stop_; }

  signals:
    // The worker has ended and the window is idle again.
    void finished();

  private:
    // The run of a press: a full run opens the save folder's archive and starts a run in it or,
    // when the user wants, goes on with the unfinished run of the same list. Null when the
    // archive is refused (the user is told why).
    std::shared_ptr<archive::RecordedRun> prepare(bool preview);
    void start(bool preview);
    // The run of an update; null when refused (the user is told why).
    std::shared_ptr<archive::RecordedRun> prepareUpdate(const std::string& addressList,
                                                        bool recheck);
    void launch(std::shared_ptr<archive::RecordedRun> run, bool preview);
    void end(const collect::RunResult& result, bool started);
    void watchEditBoxes();

    MainWindow& window_;
    Shell& shell_;
    TextDialogs& dialogs_;
    MoreSettings& more_;
    const std::string defaultSaveFolder_;
    collect::TextSettings settings_;
    // An update's settings: those of the window with the list it was given; kept until its
    // worker has ended.
    std::unique_ptr<collect::TextSettings> updateSettings_;
    bool announce_ = true;
    collect::StopRequest stop_;
    std::function<bool(std::chrono::milliseconds)> waitHook_;
    std::unique_ptr<std::thread> worker_;
    std::atomic<bool> workerDone_{false};
    bool destroying_ = false;
    std::string recordingProblem_;
};

}  // namespace tidewell::app
