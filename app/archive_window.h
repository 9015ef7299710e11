#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/archive_chart.h"
#include "app/archive_models.h"
#include "app/archive_worker.h"
#include "collect/watch_schedule.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTimer;

namespace tidewell::app {

class Shell;

// What the export asks of its file chooser.
struct SaveFileRequest {
    QString title;
    QString suggested;  // a path to start from
    QStringList filters;
    int filter = 0;  // the one chosen when the chooser opens
};
// The chosen file and the filter chosen with it; an empty path when cancelled.
struct SaveFileChoice {
    QString path;
    int filter = 0;
};

// The window of a save folder's archive: its threads, the comments of one thread or those a
// search finds, their charts, exports of them and updates of chosen threads. It reads the
// archive read-only, so it opens while a run writes to it and follows that run; every query
// runs on a worker, never on the window's thread. The Chinese names of its controls are their
// object names.
class ArchiveWindow : public QWidget {
    Q_OBJECT

  public:
    // What the worker's jobs read the archive through.
    struct Shared;
    using SaveFileHook = std::function<SaveFileChoice(const SaveFileRequest&)>;
    // Starts an update of the addresses (local text, CR LF between them); recheck: each read to
    // its end; announce: its end is told as a run's is. False when a run goes on already.
    using Updater =
        std::function<bool(const std::string& addressList, bool recheck, bool announce)>;
    // The export formats: the file chooser's filters in their order, then the data package (a
    // folder).
    enum class ExportChoice { JsonLines, Csv, CsvWithBom, Xlsx, Package };
    // What the export writes: every thread, the chosen ones, or the search's hits (of the
    // shown thread or of the whole archive, as the search box's scope says).
    enum class ExportScope { Everything, Chosen, Hits };
    // Where 持续更新 is remembered across closings of the window and of the program.
    struct WatchMemory {
        // Whether the watch was on for the save folder (local text) when it last closed.
        std::function<bool(const std::string& saveFolder)> wasOn;
        // The watch of the save folder has been turned on or off.
        std::function<void(const std::string& saveFolder, bool on)> keep;
    };
    // A search hands out at most this many comments.
    static constexpr size_t kMostHits = 2000;

    explicit ArchiveWindow(Shell& shell, QWidget* parent = nullptr);
    ~ArchiveWindow() override;

    // Shows the archive of the save folder (local text): reads it again when it is another
    // folder's or has changed.
    void Open(const std::string& saveFolder);
    const std::string& archivePath() const { return path_; }
    const std::string& saveFolder() const { return folder_; }

    // Tests: the file chooser of the export and of the chart's picture.
    void setSaveFileHook(SaveFileHook hook) { saveFile_ = std::move(hook); }
    // How often the window looks whether a run has changed the archive (tests: seldom).
    void setFollowInterval(int milliseconds);
    // What 按钮更新所选 and the watch (按钮持续更新) start their updates with.
    void setUpdater(Updater updater) { updater_ = std::move(updater); }
    // Set before the first Open: a folder whose watch was on when the window closed is watched
    // again once its threads show.
    void setWatchMemory(WatchMemory memory) { watchMemory_ = std::move(memory); }
    // A run (an update, a poll of the watch, or the user's own) has ended: the archive is read
    // again, and a poll's findings set the watch's next polls.
    void RunEnded();
    bool watching() const { return watch_ != nullptr; }

    ThreadTableModel& threadModel() { return *threads_; }
    CommentTableModel& commentModel() { return *comments_; }
    const ChartData& chartData() const { return chart_->data(); }
    // The thread whose comments are shown, if any.
    const collect::ThreadKey* shownThread() const;

  signals:
    // The threads' table has been filled (again).
    void threadsShown();
    // The comments' table shows the chosen thread's comments or a search's hits.
    void commentsShown();
    void chartShown();
    // ok: the file is whole; message says what happened (for the status line).
    void exportEnded(bool ok, const QString& message);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void load(bool again);
    void showThreads(std::vector<ThreadRow> rows, const QString& status);
    void threadChosen();
    // The comments of the chosen thread, or of the search in the box; keepPlace: the table stays
    // where it was scrolled to (the same comments read again).
    void search(bool keepPlace = false);
    void loadChart();
    void follow();
    void exportChosen();
    void stopExport();
    void saveChart();
    void updateChosen();
    void startWatch();
    // forget: the watch is off for good (else it comes back when the folder opens again).
    void stopWatch(const QString& why, bool forget = true);
    // Waits for the next thread the watch polls, or polls the threads due.
    void armWatch();
    void poll();
    void pollEnded();
    std::vector<const ThreadRow*> chosenThreads() const;
    void setStatus(const QString& text);
    template <typename Row>
    void retire(std::vector<Row> rows);

    Shell& shell_;
    SaveFileHook saveFile_;
    std::string folder_;
    std::string path_;
    // Touched only by jobs on worker_.
    std::shared_ptr<Shared> shared_;
    // Results of older requests are dropped: each kind counts its requests.
    std::uint64_t threadsAsked_ = 0;
    std::uint64_t commentsAsked_ = 0;
    std::uint64_t chartAsked_ = 0;
    bool following_ = false;
    std::shared_ptr<std::atomic<bool>> exportStop_;
    Updater updater_;
    WatchMemory watchMemory_;
    // The folder's watch was on when the window last closed: it starts once the threads show.
    bool resumeWatch_ = false;
    // The watch of the table's threads with the default schedule, while 按钮持续更新 is down.
    std::unique_ptr<collect::WatchSchedule> watch_;
    // The poll that runs: its addresses with their comments and last sweep before it.
    struct Polled {
        std::string address;
        qint64 comments = 0;
        qint64 sweptAt = -1;
    };
    std::vector<Polled> polling_;
    bool pollRunning_ = false;
    bool pollEnded_ = false;
    collect::ThreadKey shown_;
    std::string shownId_;  // RowIdentity of the shown thread's row
    QString shownTitle_;
    bool showsThread_ = false;

    QLabel* pathLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTableView* threadView_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* commentTitle_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QComboBox* searchScope_ = nullptr;
    QLabel* hitsLabel_ = nullptr;
    QTableView* commentView_ = nullptr;
    QComboBox* chartUnit_ = nullptr;
    QComboBox* chartScope_ = nullptr;
    ArchiveChart* chart_ = nullptr;
    QComboBox* exportScope_ = nullptr;
    QComboBox* exportFormat_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QProgressBar* exportBar_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* watchButton_ = nullptr;
    QLabel* nextPoll_ = nullptr;
    QTimer* watchTimer_ = nullptr;
    QTimer* followTimer_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    ThreadTableModel* threads_ = nullptr;
    QSortFilterProxyModel* threadFilter_ = nullptr;
    CommentTableModel* comments_ = nullptr;
    // Declared last: destroyed first, so no job outlives what it hands its results to.
    std::unique_ptr<ArchiveWorker> exporter_;
    std::unique_ptr<ArchiveWorker> worker_;
};

}  // namespace tidewell::app
