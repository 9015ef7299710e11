#include "app/run_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <mutex>
#include <optional>

#include "app/edit_text.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/setting_controls.h"
#include "app/shell.h"
#include "app/text_dialog.h"
#include "archive/recording_fetcher.h"
#include "archive/replaying_fetcher.h"
#include "archive/run_recorder.h"
#include "collect/live_fetcher.h"
#include "collect/observer_list.h"
#include "collect/output_files.h"
#include "collect/run_texts.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/program_dir.h"
#include "text/split.h"

namespace tidewell::app {
namespace {

// The newest label and page for the window. A run can report pages faster than
// the window can show them; only the last of each is shown, one change at a time, so the
// window always gets back to its own events.
struct PendingView {
    std::mutex mutex;
    std::optional<QString> label;
    std::optional<QString> display;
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
        started_ = true;
        post([&window = window_, count] {
            // A stop pressed before the run took off keeps its caption.
            if (window.startButton()->text() == fromLocal(collect::IdleCaption())) {
                window.startButton()->setText(fromLocal(collect::RunningCaption()));
            }
            QLabel* label = window.progressLabel();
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
        post([&window = window_, position] { window.progressBar()->setValue(position); });
    }
    void AddressStarted(int position, int count, const std::string& address) override {
        setLabel(collect::AddressLabel(position, count, address));
    }
    void PageReceived(const collect::PageEvent& page) override {
        setLabel(collect::PageLabel(page));
    }
    void PageText(const std::string& text) override {
        update([text = fromLocalLines(text)](PendingView& view) { view.display = text; });
    }
    void PreviewPage(const std::string& text, const std::string& title) override {
        TextDialogOptions options;
        options.prompt = fromLocal(title);
        options.title = fromLocal(collect::PreviewTitle());
        options.owner = &window_;
        const QString content = fromLocalLines(text);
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
    // Notes a change and asks the window to show what is pending, unless it was asked already.
    template <typename Change>
    void update(Change change) {
        bool post = false;
        {
            std::lock_guard lock(pending_->mutex);
            change(*pending_);
            post = !pending_->posted;
            pending_->posted = true;
        }
        if (post) {
            this->post([&window = window_, pending = pending_] {
                std::optional<QString> label;
                std::optional<QString> display;
                {
                    std::lock_guard lock(pending->mutex);
                    label.swap(pending->label);
                    display.swap(pending->display);
                    pending->posted = false;
                }
                if (label) {
                    window.progressLabel()->setText(*label);
                }
                if (display) {
                    window.displayBox()->setPlainText(*display);
                }
            });
        }
    }

    QObject& context_;
    MainWindow& window_;
    TextDialogs& dialogs_;
    std::shared_ptr<PendingView> pending_;
    bool started_ = false;
};

}  // namespace

RunController::RunController(MainWindow& window, Shell& shell, TextDialogs& dialogs,
                             std::string defaultSaveFolder)
    : window_(window),
      shell_(shell),
      dialogs_(dialogs),
      defaultSaveFolder_(std::move(defaultSaveFolder)) {
    watchEditBoxes();
}

RunController::~RunController() {
    if (!worker_) {
        return;
    }
    destroying_ = true;
    stop_.Request();
    // The worker may be waiting for the window (the preview dialog): keep the window's events
    // running until its end has come through.
    while (worker_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void RunController::watchEditBoxes() {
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
    if (!worker_) {
        start(preview);
        return;
    }
    window_.startButton()->setText(fromLocal(collect::StoppingCaption()));
    stop_.Request();
}

// The archive of a full run: every reply is recorded before the run uses it, and an
// unfinished run with the same list may go on where it stopped.
struct RunController::Recording {
    archive::Archive store;
    archive::RunId run = 0;
    collect::EngineOptions resumed;
};

std::shared_ptr<RunController::Recording> RunController::prepareRecording() {
    const std::string list = settings_.AddressList();
    if (text::SplitText(list, "\r\n").empty()) {
        return nullptr;
    }
    const std::string saveFolder =
        collect::SaveDirectory(settings_.SaveDirectory(), defaultSaveFolder_);
    collect::CreateFolderChain(saveFolder);
    platform::removeStaleTemporaries(saveFolder);
    archive::Result<archive::Archive> opened =
        archive::Archive::Open(archive::Archive::PathIn(saveFolder));
    if (!opened) {
        recordingProblem_ = opened.error().message;
        return nullptr;
    }
    auto recording = std::make_shared<Recording>(Recording{std::move(*opened), 0, {}});
    auto resumed = archive::PrepareResume(recording->store);
    if (resumed && resumed->has_value() && (**resumed).run.addressList == list &&
        shell_.messageBox(QStringLiteral("上次采集未完成，是否从中断处继续？"),
                          message::kYesNo | message::kIconQuestion,
                          fromLocal(platform::local(platform::kProductNameUtf8))) ==
            message::kIdYes) {
        archive::ResumedRun& last = **resumed;
        if (recording->store.MarkResumed(last.run.id)) {
            recording->run = last.run.id;
            archive::TakeOver(last, recording->resumed);
            return recording;
        }
    }
    const archive::RunSettings kept = archive::KeptRunSettings(settings_, saveFolder, false, {});
    auto begun = recording->store.BeginRun(list, archive::RunSettingsJson(kept), saveFolder);
    if (!begun) {
        recordingProblem_ = begun.error().message;
        return nullptr;
    }
    recording->run = *begun;
    return recording;
}

void RunController::start(bool preview) {
    stop_.Clear();
    workerDone_ = false;
    recordingProblem_.clear();
    std::shared_ptr<Recording> recording = preview ? nullptr : prepareRecording();
    worker_ = std::make_unique<std::thread>([this, preview, recording] {
        WindowObserver observer(*this, window_, dialogs_);
        collect::LiveFetcher live(stop_);
        collect::EngineOptions options;
        if (recording) {
            options = recording->resumed;
        }
        options.defaultSaveFolder = defaultSaveFolder_;
        options.wait = waitHook_;
        collect::ObserverList observers;
        observers.Add(observer);
        std::optional<archive::RecordingFetcher> recorder;
        std::optional<archive::ReplayingFetcher> replayer;
        std::optional<archive::RunRecorder> runRecorder;
        collect::PageFetcher* fetcher = &live;
        if (recording) {
            recorder.emplace(recording->store, recording->run, live);
            replayer.emplace(recording->store, recording->run, *recorder);
            runRecorder.emplace(recording->store, recording->run, *replayer);
            fetcher = &*replayer;
            observers.Add(*runRecorder);
        }
        collect::CollectionEngine engine(settings_, *fetcher, observers, stop_, options);
        collect::RunResult result = engine.Run(preview);
        std::string problem;
        if (recording) {
            if (recorder->RecordingError()) {
                problem = recorder->RecordingError()->message;
            } else if (runRecorder->RecordingError()) {
                problem = runRecorder->RecordingError()->message;
            } else if (auto ended = recording->store.EndRun(recording->run,
                                                            archive::RunEndingOf(result, false));
                       !ended) {
                problem = ended.error().message;
            }
        }
        const bool started = observer.Started();
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), started, problem] {
                if (!problem.empty()) {
                    recordingProblem_ = problem;
                }
                end(result, started);
            },
            Qt::QueuedConnection);
        workerDone_ = true;
    });
}

void RunController::end(const collect::RunResult& result, bool started) {
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    if (started) {
        window_.progressBar()->setValue(0);
        window_.progressLabel()->setText(QString());
    }
    window_.startButton()->setText(fromLocal(collect::IdleCaption()));
    if (started && !result.preview && !window_.closed() && !destroying_) {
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
        shell_.messageBox(fromLocalLines(message), 0,
                          fromLocal(platform::local(platform::kProductNameUtf8)));
    }
    emit finished();
}

}  // namespace tidewell::app
