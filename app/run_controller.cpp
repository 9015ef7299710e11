/*
 * Runs collections on a worker thread and reports them back to the main window. RunController
 * prepares a run from the settings that follow the window's edit boxes and from MoreSettings,
 * opening its archive and asking whether to resume. It then launches one std::thread. The
 * WindowObserver inside that thread passes progress to the window's thread, merging frequent
 * updates into one pending view. When the run ends, a queued call runs end on the controller's
 * thread, which joins the worker, resets the window and emits finished. Press, start, Update and
 * the destructor all key off worker_.
 */
#include "app/run_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "app/edit_text.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/more_settings.h"
#include "app/setting_controls.h"
#include "app/shell.h"
#include "app/text_dialog.h"
#include "archive/recorded_run.h"
#include "collect/list_source.h"
#include "collect/run_progress.h"
#include "collect/run_texts.h"
#include "platform/encoding.h"
#include "platform/program_dir.h"
#include "text/split.h"

namespace tidewell::app {
namespace {

// The newest label and page for the window. A run can report pages faster than
// the window can show them; only the last of each is shown, one change at a time, so the
// window always gets back to its own events.
struct PendingView {
    // Guards the three optional fields and posted; both the worker and the window's thread take
    // it.
    std::mutex mutex;
    std::optional<QString> label;
    std::optional<QString> display;
    std::optional<std::pair<int, int>> bar;  // value, maximum
    // True from the moment a show is queued until it runs; while it is true, changes only
    // overwrite the fields.
    bool posted = false;
};

// What the engine reports, carried over to the window's thread. Only the preview waits for
// the window; everything else is queued.
class WindowObserver : public collect::RunObserver {
  public:
    WindowObserver(QObject& context, MainWindow& window, TextDialogs& dialogs)
        : context_(context),
          window_(window),
          dialogs_(dialogs),
          pending_(std::make_shared<PendingView>()) {}

    bool Started() const { return started_; }

    void RunStarted(int count, const std::string& /*saveDirectory*/) override {
        // started_ is written and later read on the worker thread only: observer.Started() is
        // called after Run returns.
        started_ = true;
        {
            const std::lock_guard lock(progressMutex_);
            progress_.Start(count);
            startTime_ = std::chrono::system_clock::now();
        }
        post([&window = window_, count] {
            // A stop pressed before the run took off keeps its caption.
            if (window.runState() == RunState::Idle) {
                window.ShowRunState(RunState::Running);
            }
            QLabel* label = window.progressLabel();
            // The label is moved onto the progress bar so that it sits over the bar at (10, 0); it
            // is reparented only once.
            if (label->parentWidget() != window.progressBar()) {
                label->setParent(window.progressBar());
            }
            label->move(10, 0);
            label->show();
            label->raise();
            window.progressBar()->setMaximum(count);
        });
    }
    void Progress(int position, int /*count*/) override {
        tally([&] { progress_.Reached(position); });
    }
    void AddressStarted(int position, int count, const std::string& address) override {
        tally([&] { progress_.Started(position); });
        setLabel(collect::AddressLabel(position, count, address));
    }
    void PageReceived(const collect::PageEvent& page) override {
        std::optional<std::chrono::system_clock::time_point> finish;
        tally([&] {
            progress_.Page(page);
            const auto now = std::chrono::system_clock::now();
            // The estimate is computed under the progress lock, so the page counts it reads belong
            // together.
            finish = collect::EstimatedFinish(now, now - startTime_, progress_.PagesDone(),
                                              progress_.PagesExpected());
        });
        QString label = fromLocal(collect::PageLabel(page));
        if (finish) {
            label += QStringLiteral(" 预计 %1 完成")
                         .arg(QString::fromStdString(collect::ClockTime(*finish)));
        }
        update([&label](PendingView& view) { view.label = label; });
    }
    void AddressEnded(const collect::AddressResult& result) override {
        tally([&] { progress_.Ended(result.position); });
    }
    void PageText(const std::string& text) override {
        update([text = fromLocalLines(text)](PendingView& view) { view.display = text; });
    }
    void PreviewPage(const std::string& text, const std::string& title) override {
        TextDialogOptions options;
        options.prompt = fromLocal(title);
        options.title = QStringLiteral("预览一页评论：");
        options.owner = &window_;
        const QString content = fromLocalLines(text);
        // A blocking queued call holds the worker until the dialog closes. That is why content and
        // options may be captured by reference, and why the destructor must keep events running.
        // If the window is closed, the call returns without showing anything.
        QMetaObject::invokeMethod(
            &context_,
            [this, &content, &options] {
                if (!window_.closed()) {
                    dialogs_.TextDialog(content, options);
                }
            },
            Qt::BlockingQueuedConnection);
    }

  private:
    // The changes outlive this observer (they run after the worker may have ended): they hold
    // the window, never the observer.
    void post(std::function<void()> change) {
        QMetaObject::invokeMethod(&context_, std::move(change), Qt::QueuedConnection);
    }
    void setLabel(const std::string& text) {
        update([text = fromLocal(text)](PendingView& view) { view.label = text; });
    }
    // Counts pages over the whole list for the bar; with several jobs the workers report at
    // once. Like the label, only the newest count is shown.
    template <typename Change>
    void tally(Change change) {
        const std::lock_guard lock(progressMutex_);
        change();
        // PagesDone and PagesExpected may exceed int range, but the bar takes int, so they are
        // capped at INT_MAX.
        const auto clamp = [](long long n) {
            return static_cast<int>(std::min<long long>(n, std::numeric_limits<int>::max()));
        };
        update([bar = std::pair{clamp(progress_.PagesDone()), clamp(progress_.PagesExpected())}](
                   PendingView& view) { view.bar = bar; });
    }
    // Notes a change and asks the window to show what is pending, unless it was asked already.
    template <typename Change>
    void update(Change change) {
        bool post = false;
        {
            std::lock_guard lock(pending_->mutex);
            // Example: three PageText calls before the window gets to the queued show post once,
            // and the window shows only the third text.
            change(*pending_);
            post = !pending_->posted;
            pending_->posted = true;
        }
        if (post) {
            this->post([&window = window_, pending = pending_] {
                std::optional<QString> label;
                std::optional<QString> display;
                std::optional<std::pair<int, int>> bar;
                {
                    std::lock_guard lock(pending->mutex);
                    // Swapping out the fields and clearing posted under the lock means the next
                    // change queues a fresh show, so none is lost.
                    label.swap(pending->label);
                    display.swap(pending->display);
                    bar.swap(pending->bar);
                    pending->posted = false;
                }
                if (label) {
                    window.progressLabel()->setText(*label);
                }
                if (display) {
                    window.displayBox()->setPlainText(*display);
                }
                if (bar) {
                    // The maximum is set before the value so the value is not clamped against an
                    // older maximum.
                    window.progressBar()->setMaximum(bar->second);
                    window.progressBar()->setValue(bar->first);
                }
            });
        }
    }

    QObject& context_;
    MainWindow& window_;
    TextDialogs& dialogs_;
    std::shared_ptr<PendingView> pending_;
    bool started_ = false;
    std::mutex progressMutex_;
    collect::RunProgress progress_;
    std::chrono::system_clock::time_point startTime_;
};

}  // namespace

RunController::RunController(MainWindow& window, Shell& shell, TextDialogs& dialogs,
                             MoreSettings& more, std::string defaultSaveFolder)
    : window_(window),
      shell_(shell),
      dialogs_(dialogs),
      more_(more),
      defaultSaveFolder_(std::move(defaultSaveFolder)) {
    watchEditBoxes();
}

RunController::~RunController() {
    // With no worker there is no queued end to wait for.
    if (!worker_) {
        return;
    }
    // destroying_ keeps end from showing its message while the controller is going away.
    destroying_ = true;
    stop_.Request();
    // The worker may be waiting for the window (the preview dialog): keep the window's events
    // running until its end has come through.
    while (worker_) {
        // end runs as a queued call on this thread and resets worker_, so the loop runs until that
        // call has been processed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void RunController::watchEditBoxes() {
    // A control name that is neither a QPlainTextEdit nor a QLineEdit in the window is skipped.
    // For each found control, the current text is taken once and then followed on every change.
    auto follow = [this](collect::Setting setting, std::string_view control) {
        const QString name =
            QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
        if (auto* box = window_.findChild<QPlainTextEdit*>(name)) {
            settings_.Set(setting, toLocalLines(editText(*box)));
            connect(box, &QPlainTextEdit::textChanged, this,
                    [this, setting, box] { settings_.Set(setting, toLocalLines(editText(*box))); });
        } else if (auto* line = window_.findChild<QLineEdit*>(name)) {
            settings_.Set(setting, toLocal(line->text()));
            connect(line, &QLineEdit::textChanged, this, [this, setting](const QString& text) {
                settings_.Set(setting, toLocal(text));
            });
        }
    };
    for (const SettingControl& entry : SettingControls()) {
        follow(entry.setting, entry.control);
    }
}

void RunController::Press(bool preview) {
    // A press with no run going starts one; a press during a run asks it to stop and shows the
    // stopping state.
    if (!worker_) {
        start(preview);
        return;
    }
    window_.ShowRunState(RunState::Stopping);
    stop_.Request();
}

std::shared_ptr<archive::RecordedRun> RunController::prepare(bool preview) {
    archive::RunSetup setup;
    // A preview always uses one job, whatever the settings ask for.
    setup.jobs = preview ? 1 : more_.Jobs();
    setup.maxRate = more_.MaxRate();
    setup.engine.utf8Output = more_.Utf8Output();
    setup.engine.defaultSaveFolder = defaultSaveFolder_;
    setup.engine.wait = waitHook_;
    // The window tells a run's end from its failures and its archive, never from a result an
    // address: a long list's would only fill the memory.
    setup.engine.keepAddresses = false;
    auto run = std::make_shared<archive::RecordedRun>(settings_, stop_, std::move(setup));
    // A preview records nothing, and an empty list starts nothing: neither makes an archive.
    if (preview || text::SplitText(settings_.AddressList(), "\r\n").empty()) {
        return run;
    }
    const QString product = fromLocal(platform::local(platform::kProductNameUtf8));
    // Each refusal shows a message and returns nullptr, and start then only emits finished.
    auto refuse = [&](const archive::Error& error, const char* what = "无法使用采集存档：") {
        shell_.messageBox(fromLocal(platform::local(what)) + QString::fromStdString(error.message),
                          message::kIconExclamation, product);
        return nullptr;
    };
    // Without the archive the run still takes its folder, so no second writer shares it.
    if (!more_.Recording()) {
        if (archive::Status opened = run->Open(archive::ArchiveUse::None); !opened) {
            return refuse(opened.error(), "无法使用保存目录：");
        }
        return run;
    }
    if (archive::Status opened = run->Open(archive::ArchiveUse::Record); !opened) {
        return refuse(opened.error());
    }
    // An unfinished run of the same list may go on where it stopped.
    const std::optional<archive::ResumedRun>& last = run->Unfinished();
    // The question is asked only when an unfinished run exists and its list matches the current
    // one as SameListText judges it. Answering anything but yes starts a new run.
    const bool resume =
        last && last->list && collect::SameListText(*last->list, settings_.AddressList()) &&
        shell_.messageBox(QStringLiteral("上次采集未完成，是否从中断处继续？"),
                          message::kYesNo | message::kIconQuestion, product) == message::kIdYes;
    if (archive::Status begun =
            resume ? run->Resume(archive::ResumedSettings::Current) : run->Begin();
        !begun) {
        return refuse(begun.error());
    }
    return run;
}

bool RunController::Update(const std::string& addressList, bool recheck, bool announce) {
    // Returns false only when a run is already going. A refused archive still returns true, after
    // emitting finished.
    if (worker_) {
        return false;
    }
    stop_.Clear();
    workerDone_ = false;
    recordingProblem_.clear();
    announce_ = announce;
    std::shared_ptr<archive::RecordedRun> run = prepareUpdate(addressList, recheck);
    if (!run) {
        emit finished();
        return true;
    }
    launch(std::move(run), false);
    return true;
}

std::shared_ptr<archive::RecordedRun> RunController::prepareUpdate(const std::string& addressList,
                                                                   bool recheck) {
    // The copy lives in updateSettings_ until end resets it, after the worker is joined. The
    // address list from the caller replaces the window's list.
    updateSettings_ = std::make_unique<collect::TextSettings>();
    for (const SettingControl& entry : SettingControls()) {
        updateSettings_->Set(entry.setting, settings_.Text(entry.setting));
    }
    updateSettings_->Set(collect::Setting::AddressList, addressList);
    archive::RunSetup setup;
    setup.jobs = more_.Jobs();
    setup.maxRate = more_.MaxRate();
    setup.engine.utf8Output = more_.Utf8Output();
    setup.engine.defaultSaveFolder = defaultSaveFolder_;
    setup.engine.wait = waitHook_;
    setup.engine.keepAddresses = false;
    setup.update = true;
    setup.recheck = recheck;
    auto run = std::make_shared<archive::RecordedRun>(*updateSettings_, stop_, std::move(setup));
    auto refuse = [&](const archive::Error& error) {
        shell_.messageBox(
            QStringLiteral("无法使用采集存档：") + QString::fromStdString(error.message),
            message::kIconExclamation, fromLocal(platform::local(platform::kProductNameUtf8)));
        return nullptr;
    };
    // An update always records, and it begins a new run without asking about an unfinished one.
    if (archive::Status opened = run->Open(archive::ArchiveUse::Record); !opened) {
        return refuse(opened.error());
    }
    if (archive::Status begun = run->Begin(); !begun) {
        return refuse(begun.error());
    }
    return run;
}

void RunController::start(bool preview) {
    // A run started from the window always announces its end; only Update may turn that off.
    announce_ = true;
    stop_.Clear();
    workerDone_ = false;
    recordingProblem_.clear();
    std::shared_ptr<archive::RecordedRun> run = prepare(preview);
    if (!run) {
        emit finished();
        return;
    }
    launch(std::move(run), preview);
}

void RunController::launch(std::shared_ptr<archive::RecordedRun> run, bool preview) {
    // The thread captures the run's shared_ptr, so the run lives until the thread's lambda ends.
    worker_ = std::make_unique<std::thread>([this, preview, run] {
        WindowObserver observer(*this, window_, dialogs_);
        collect::RunResult result = run->Run(observer, preview);
        std::string problem;
        // A failure to end the archive is carried to end as text; the result itself is still
        // reported.
        if (std::optional<archive::Error> error = run->End(result, false)) {
            problem = error->message;
        }
        const bool started = observer.Started();
        // A result holds its failures' scratch file: it moves, it is not copied.
        auto ended = std::make_shared<collect::RunResult>(std::move(result));
        QMetaObject::invokeMethod(
            this,
            [this, ended, started, problem] {
                if (!problem.empty()) {
                    recordingProblem_ = problem;
                }
                end(*ended, started);
            },
            Qt::QueuedConnection);
        // workerDone_ is set after the end call is queued, so the thread is about to return when
        // end joins it.
        workerDone_ = true;
    });
}

void RunController::end(const collect::RunResult& result, bool started) {
    // The join waits at most for the last lines of the thread after it queued this call.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    if (started) {
        window_.progressBar()->setValue(0);
        window_.progressLabel()->setText(QString());
    }
    window_.ShowRunState(RunState::Idle);
    updateSettings_.reset();
    // announce_ is read once and reset to true, so the next run announces unless Update says
    // otherwise.
    const bool announce = std::exchange(announce_, true);
    // The message is shown only for a run that started and was not a preview, and only while the
    // window and the controller remain.
    if (started && !result.preview && !window_.closed() && !destroying_ && announce) {
        // The message also says where the files went.
        static const std::string savedIn = platform::local("文件保存在：");
        std::string message = collect::EndMessage(result);
        if (!result.saveDirectory.empty()) {
            message += "\r\n" + savedIn + result.saveDirectory;
        }
        // What was received is not kept when the archive could not record it.
        static const std::string notRecorded = platform::local("未能记录到存档：");
        if (!recordingProblem_.empty()) {
            message += "\r\n" + notRecorded + platform::localFromUtf8(recordingProblem_);
        }
        // A run counts as going well only when the result says so and recording raised no problem;
        // otherwise the message carries the exclamation icon.
        const bool wentWell = collect::WentWell(result) && recordingProblem_.empty();
        shell_.messageBox(fromLocalLines(message), wentWell ? 0 : message::kIconExclamation,
                          fromLocal(platform::local(platform::kProductNameUtf8)));
    }
    // finished is emitted on every end, whether the run started or not.
    emit finished();
}

}  // namespace tidewell::app
