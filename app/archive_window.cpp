/*
 * Runs the archive browser window: a thread table, the comments or search hits of a chosen thread,
 * a chart, exports, and a watch that keeps updating threads on a schedule. Every archive read for
 * browsing happens on worker_ through the Shared state, which the window only hands to jobs. Each
 * job posts its result back with deliver, and a counter such as threadsAsked_ lets only the newest
 * answer through. Exports run on exporter_ with their own read-only archive, so browsing goes on
 * during one. While the window is visible, follow checks the data version every few seconds and
 * reloads after a run has written. The watch gives due addresses to updater_ and settles them when
 * RunEnded has reloaded the thread rows.
 */
#include "app/archive_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "app/local_text.h"
#include "app/shell.h"
#include "archive/archive.h"
#include "export/data_package.h"
#include "export/export_rows.h"
#include "export/export_writers.h"
#include "platform/encoding.h"
#include "platform/folder_lock.h"

namespace tidewell::app {

// The archive as the worker's jobs read it.
struct ArchiveWindow::Shared {
    // Empty until openArchive succeeds; every job returns early while it is empty.
    std::optional<archive::Archive> archive;
    // The path the open archive came from; load opens again when the window's path differs from
    // it.
    std::string path;
    // Last data version seen, -1 until read; follow compares the archive's current version with
    // it.
    std::int64_t dataVersion = -1;
};

namespace {

// The file name of an export, and of a chart's picture, when the chooser first opens.
constexpr const char* kExportName = "评论导出";

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An archive error's message is local text, so it goes through UTF-8 to become a QString.
template <typename Result>
QString problemOf(const Result& result) {
    return utf8(platform::utf8FromLocal(result.error().message));
}

// Hands a result to the window's thread; dropped when the window has gone.
template <typename Change>
void deliver(QObject* receiver, Change change) {
    // Queued even when called on the window's own thread, so the change always runs later from the
    // event loop.
    QMetaObject::invokeMethod(receiver, std::move(change), Qt::QueuedConnection);
}

// An archive from before the text index gets it on first use, when no run writes the folder;
// else its searches read every comment until a run or a later opening has built it.
QString openArchive(ArchiveWindow::Shared& s, const std::string& folder, const std::string& path,
                    const std::function<void(const QString&)>& report) {
    // Clears the earlier archive first, so a failed open leaves none and later jobs return early.
    s.archive.reset();
    s.path = path;
    s.dataVersion = -1;
    bool behind = false;
    {
        // Reader lives only in this block: kept when the index is current, otherwise closed before
        // the folder lock is tried.
        archive::Result<archive::Archive> reader = archive::Archive::OpenReadOnly(path);
        if (!reader) {
            return QStringLiteral("没有可读的采集存档：") + problemOf(reader);
        }
        archive::Result<bool> current = reader->TextIndexCurrent();
        // A failure of TextIndexCurrent counts as current, and the archive is used as it is.
        behind = current && !*current;
        if (!behind) {
            s.archive.emplace(std::move(*reader));
        }
    }
    if (behind) {
        // Built while the folder is ours; a run that writes it builds the index itself.
        if (std::optional<platform::FolderLock> lock = platform::FolderLock::TryTake(folder)) {
            // Each text passed to report is posted to the window's status label, including every
            // progress step below.
            report(QStringLiteral("正在为存档建立评论索引……"));
            if (archive::Result<archive::Archive> writer = archive::Archive::Open(path)) {
                const auto progress = [&report](std::int64_t done, std::int64_t all) {
                    report(QStringLiteral("正在建立评论索引：%1 / %2").arg(done).arg(all));
                };
                // The text index is built only once the comment index has caught up; its own
                // result is not reported.
                if (archive::Status indexed = writer->CatchUpIndex(progress); indexed) {
                    (void)writer->CatchUpTextIndex(progress);
                }
            }
        }
        // Opened read-only again after the writer and the lock have gone with the if, whether or
        // not the index could be built, such as when a run holds the folder.
        archive::Result<archive::Archive> reader = archive::Archive::OpenReadOnly(path);
        if (!reader) {
            return QStringLiteral("没有可读的采集存档：") + problemOf(reader);
        }
        s.archive.emplace(std::move(*reader));
    }
    // A failed read leaves dataVersion at -1, so the next successful check in follow counts as a
    // change.
    if (archive::Result<std::int64_t> version = s.archive->DataVersion()) {
        s.dataVersion = *version;
    }
    // An empty string means the archive is open.
    return {};
}

}  // namespace

// Two workers: exporter_ for exports, worker_ for all other reads, so a long export does not hold
// up browsing.
ArchiveWindow::ArchiveWindow(Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window),
      shell_(shell),
      shared_(std::make_shared<Shared>()),
      exporter_(std::make_unique<ArchiveWorker>()),
      worker_(std::make_unique<ArchiveWorker>()) {
    setObjectName(QStringLiteral("窗口采集存档"));
    setWindowTitle(QStringLiteral("采集存档"));
    // The file chooser held in saveFile_, which saveChart and exportChosen call for every save.
    saveFile_ = [this](const SaveFileRequest& request) {
        // The request's filter index picks the filter chosen at first; value() gives an empty
        // string for an index out of range.
        QString chosenFilter = request.filters.value(request.filter);
        SaveFileChoice choice;
        choice.path =
            QFileDialog::getSaveFileName(this, request.title, request.suggested,
                                         request.filters.join(QStringLiteral(";;")), &chosenFilter);
        // Maps the chosen filter text back to its index; an unknown text gives -1 from indexOf,
        // raised to 0.
        choice.filter = std::max<int>(0, static_cast<int>(request.filters.indexOf(chosenFilter)));
        return choice;
    };
    build();
}

// Asks a running export to stop at its next row, so that it writes no file.
ArchiveWindow::~ArchiveWindow() {
    if (exportStop_) {
        *exportStop_ = true;
    }
}

// Builds every widget and connection once. The tabs are in the order threads, comments, charts;
// the double-click handler opens tab 1 by its index.
void ArchiveWindow::build() {
    auto* page = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    pathLabel_ = new QLabel(this);
    pathLabel_->setObjectName(QStringLiteral("标签存档"));
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("标签状态"));
    top->addWidget(pathLabel_, 1);
    top->addWidget(status_);
    page->addLayout(top);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("标签页"));
    page->addWidget(tabs_, 1);

    // Threads.
    auto* threadsPage = new QWidget(tabs_);
    auto* threadsLayout = new QVBoxLayout(threadsPage);
    filter_ = new QLineEdit(threadsPage);
    filter_->setObjectName(QStringLiteral("编辑筛选主题"));
    filter_->setPlaceholderText(QStringLiteral("筛选：标题、地址或结果中的文字"));
    filter_->setClearButtonEnabled(true);
    // The proxy sorts by kSortRole so counts and times sort as numbers, and filters on every
    // column's text without regard to case.
    threads_ = new ThreadTableModel(this);
    threadFilter_ = new QSortFilterProxyModel(this);
    threadFilter_->setSourceModel(threads_);
    threadFilter_->setSortRole(ThreadTableModel::kSortRole);
    threadFilter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    threadFilter_->setFilterKeyColumn(-1);
    threadView_ = new QTableView(threadsPage);
    threadView_->setObjectName(QStringLiteral("表格主题"));
    threadView_->setModel(threadFilter_);
    threadView_->setSortingEnabled(true);
    // Column -1 starts unsorted, in the archive's order, while header clicks can still sort.
    threadView_->sortByColumn(-1, Qt::AscendingOrder);
    threadView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    threadView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    threadView_->setWordWrap(false);
    threadView_->verticalHeader()->hide();
    threadView_->horizontalHeader()->setStretchLastSection(true);
    // Columns as wide as their texts usually are: fixed, so no row is measured.
    const auto wide = [this](const QString& sample) {
        // 16 pixels of padding on top of the sample's width.
        return fontMetrics().horizontalAdvance(sample) + 16;
    };
    // A time in the minute format, the width of the read, first-seen and taken-down columns.
    const int minute = wide(QStringLiteral("2026-12-13 00:00"));
    threadView_->setColumnWidth(ThreadTableModel::Title,
                                wide(QStringLiteral("第一条新闻的标题往往")));
    threadView_->setColumnWidth(ThreadTableModel::Address,
                                wide(QStringLiteral("http://news.example/")));
    // The number columns are as wide as five digits or their header, whichever is wider.
    for (int c = ThreadTableModel::Comments; c <= ThreadTableModel::Pages; ++c) {
        threadView_->setColumnWidth(
            c, std::max(wide(QStringLiteral("00000")),
                        wide(threads_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString())));
    }
    threadView_->setColumnWidth(ThreadTableModel::Swept, minute);
    detail_ = new QLabel(threadsPage);
    detail_->setObjectName(QStringLiteral("标签主题详情"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    threadsLayout->addWidget(filter_);
    threadsLayout->addWidget(threadView_, 1);
    threadsLayout->addWidget(detail_);
    tabs_->addTab(threadsPage, QStringLiteral("主题"));

    // Comments.
    auto* commentsPage = new QWidget(tabs_);
    auto* commentsLayout = new QVBoxLayout(commentsPage);
    auto* searchRow = new QHBoxLayout();
    searchBox_ = new QLineEdit(commentsPage);
    searchBox_->setObjectName(QStringLiteral("编辑搜索"));
    searchBox_->setPlaceholderText(QStringLiteral("搜索评论内容中的文字"));
    searchBox_->setClearButtonEnabled(true);
    searchScope_ = new QComboBox(commentsPage);
    searchScope_->setObjectName(QStringLiteral("组合搜索范围"));
    // Index 0 is the chosen thread, 1 the whole archive; search and exportChosen read the scope by
    // index.
    searchScope_->addItems({QStringLiteral("所选主题"), QStringLiteral("整个存档")});
    hitsLabel_ = new QLabel(commentsPage);
    hitsLabel_->setObjectName(QStringLiteral("标签搜索结果"));
    searchRow->addWidget(searchBox_, 1);
    searchRow->addWidget(searchScope_);
    searchRow->addWidget(hitsLabel_);
    commentTitle_ = new QLabel(commentsPage);
    commentTitle_->setObjectName(QStringLiteral("标签评论主题"));
    comments_ = new CommentTableModel(this);
    commentView_ = new QTableView(commentsPage);
    commentView_->setObjectName(QStringLiteral("表格评论"));
    commentView_->setModel(comments_);
    commentView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    commentView_->setWordWrap(false);
    commentView_->verticalHeader()->hide();
    // Fixed row heights: a table of a hundred thousand rows measures none of them.
    commentView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's height plus 6 pixels.
    commentView_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    commentView_->setColumnWidth(CommentTableModel::Time,
                                 wide(QStringLiteral("2024-03-01 08:00:00")));
    commentView_->setColumnWidth(CommentTableModel::Nick, wide(QStringLiteral("网友名字七个字")));
    commentView_->setColumnWidth(CommentTableModel::Area, wide(QStringLiteral("黑龙江哈尔滨")));
    // Content is as wide as twenty wide characters.
    commentView_->setColumnWidth(CommentTableModel::Content, wide(QString(20, QChar(0x8BC4))));
    // A search of the whole archive names each comment's thread beside its time.
    commentView_->setColumnWidth(CommentTableModel::Thread,
                                 wide(QStringLiteral("第一条新闻的标题")));
    // Moves the thread column to visual position 1, right after the time; the model's column
    // numbers stay as in CommentTableModel.
    commentView_->horizontalHeader()->moveSection(CommentTableModel::Thread, 1);
    commentView_->setColumnWidth(CommentTableModel::FirstSeen, minute);
    commentView_->setColumnWidth(CommentTableModel::GoneSince,
                                 wide(QStringLiteral("已删除 ")) + minute);
    // The last visual column, GoneSince after the move, takes the width that is left.
    commentView_->horizontalHeader()->setStretchLastSection(true);
    commentsLayout->addLayout(searchRow);
    commentsLayout->addWidget(commentTitle_);
    commentsLayout->addWidget(commentView_, 1);
    tabs_->addTab(commentsPage, QStringLiteral("评论"));

    // Charts.
    auto* chartPage = new QWidget(tabs_);
    auto* chartLayout = new QVBoxLayout(chartPage);
    auto* chartRow = new QHBoxLayout();
    chartUnit_ = new QComboBox(chartPage);
    chartUnit_->setObjectName(QStringLiteral("组合图表单位"));
    // Index 1 means by day; loadChart reads the unit by index.
    chartUnit_->addItems({QStringLiteral("按小时"), QStringLiteral("按天")});
    chartScope_ = new QComboBox(chartPage);
    chartScope_->setObjectName(QStringLiteral("组合图表范围"));
    chartScope_->addItems({QStringLiteral("所选主题"), QStringLiteral("整个存档")});
    auto* saveChart = new QPushButton(QStringLiteral("保存为图片…"), chartPage);
    saveChart->setObjectName(QStringLiteral("按钮保存图表"));
    chartRow->addWidget(chartUnit_);
    chartRow->addWidget(chartScope_);
    chartRow->addStretch(1);
    chartRow->addWidget(saveChart);
    chart_ = new ArchiveChart(chartPage);
    chart_->setObjectName(QStringLiteral("图表"));
    chartLayout->addLayout(chartRow);
    chartLayout->addWidget(chart_, 1);
    tabs_->addTab(chartPage, QStringLiteral("图表"));

    // Actions.
    auto* actions = new QHBoxLayout();
    exportScope_ = new QComboBox(this);
    exportScope_->setObjectName(QStringLiteral("组合导出范围"));
    // The index is cast straight to ExportScope, so the items must stay in its order.
    exportScope_->addItems(
        {QStringLiteral("全部主题"), QStringLiteral("所选主题"), QStringLiteral("搜索结果")});
    exportScope_->setToolTip(
        QStringLiteral("搜索结果：评论页搜索框中的文字找到的全部评论（不只列出的前 %1 条），"
                       "范围与搜索相同")
            .arg(kMostHits));
    exportFormat_ = new QComboBox(this);
    exportFormat_->setObjectName(QStringLiteral("组合导出格式"));
    // The index is cast straight to ExportChoice; the first four also match the save dialog's
    // filters in order.
    exportFormat_->addItems({QStringLiteral("JSON Lines"), QStringLiteral("CSV"),
                             QStringLiteral("CSV（带 BOM）"), QStringLiteral("Excel 工作簿"),
                             QStringLiteral("数据包（文件夹）")});
    exportFormat_->setToolTip(
        QStringLiteral("数据包：选择一个文件夹，写入 comments.csv、comments.jsonl、runs.json "
                       "与说明每一列的 datapackage.json"));
    exportButton_ = new QPushButton(QStringLiteral("导出…"), this);
    exportButton_->setObjectName(QStringLiteral("按钮导出"));
    updateButton_ = new QPushButton(QStringLiteral("更新所选"), this);
    updateButton_->setObjectName(QStringLiteral("按钮更新所选"));
    watchButton_ = new QPushButton(QStringLiteral("持续更新"), this);
    watchButton_->setObjectName(QStringLiteral("按钮持续更新"));
    // Its checked state follows whether a watch runs: startWatch and stopWatch set it.
    watchButton_->setCheckable(true);
    watchButton_->setToolTip(
        QStringLiteral("按默认的时间表反复更新表格中的全部主题：有新评论后 10 分钟再查，"
                       "没有就逐次加倍到一天，安静一周后不再查，每天完整读一遍以发现删除。"));
    nextPoll_ = new QLabel(this);
    nextPoll_->setObjectName(QStringLiteral("标签下次检查"));
    // Hidden until an export starts.
    exportBar_ = new QProgressBar(this);
    exportBar_->setObjectName(QStringLiteral("进度导出"));
    exportBar_->setTextVisible(true);
    exportBar_->hide();
    stopButton_ = new QPushButton(QStringLiteral("停止"), this);
    stopButton_->setObjectName(QStringLiteral("按钮停止导出"));
    stopButton_->hide();
    actions->addWidget(exportScope_);
    actions->addWidget(exportFormat_);
    actions->addWidget(exportButton_);
    actions->addWidget(exportBar_, 1);
    actions->addWidget(stopButton_);
    actions->addStretch(0);
    actions->addWidget(nextPoll_);
    actions->addWidget(updateButton_);
    actions->addWidget(watchButton_);
    page->addLayout(actions);

    watchTimer_ = new QTimer(this);
    watchTimer_->setObjectName(QStringLiteral("时钟持续更新"));
    // Single-shot: armWatch starts it again for each next due time.
    watchTimer_->setSingleShot(true);
    followTimer_ = new QTimer(this);
    followTimer_->setObjectName(QStringLiteral("时钟跟随"));
    // follow runs every two seconds while the window is shown; setFollowInterval changes the
    // interval.
    followTimer_->setInterval(2000);
    searchTimer_ = new QTimer(this);
    // A search waits 250 ms after the last change; Enter searches at once.
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(250);

    connect(filter_, &QLineEdit::textChanged, threadFilter_,
            &QSortFilterProxyModel::setFilterFixedString);
    // threadChosen runs when the current row changes; selecting more rows without moving the
    // current one keeps the shown thread.
    connect(threadView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ArchiveWindow::threadChosen);
    // A double click opens the comments tab.
    connect(threadView_, &QTableView::doubleClicked, this, [this] { tabs_->setCurrentIndex(1); });
    // Each change starts the single-shot timer again, so typing searches only once it pauses.
    connect(searchBox_, &QLineEdit::textChanged, searchTimer_, qOverload<>(&QTimer::start));
    connect(searchBox_, &QLineEdit::returnPressed, this, [this] {
        searchTimer_->stop();
        search();
    });
    connect(searchTimer_, &QTimer::timeout, this, [this] { search(); });
    // A new scope searches again right away.
    connect(searchScope_, &QComboBox::currentIndexChanged, this, [this] { search(); });
    connect(chartUnit_, &QComboBox::currentIndexChanged, this, &ArchiveWindow::loadChart);
    connect(chartScope_, &QComboBox::currentIndexChanged, this, &ArchiveWindow::loadChart);
    connect(saveChart, &QPushButton::clicked, this, &ArchiveWindow::saveChart);
    connect(exportButton_, &QPushButton::clicked, this, &ArchiveWindow::exportChosen);
    connect(stopButton_, &QPushButton::clicked, this, &ArchiveWindow::stopExport);
    connect(updateButton_, &QPushButton::clicked, this, &ArchiveWindow::updateChosen);
    // clicked carries the button's new checked state.
    connect(watchButton_, &QPushButton::clicked, this, [this](bool down) {
        if (down) {
            startWatch();
        } else {
            stopWatch(QStringLiteral("持续更新已停止"));
        }
    });
    connect(watchTimer_, &QTimer::timeout, this, &ArchiveWindow::poll);
    connect(followTimer_, &QTimer::timeout, this, &ArchiveWindow::follow);

    // A 1366x768 screen at 150 % has 910x512 points; the window fits it with its frame.
    QSize size(960, 600);
    // Leaves 20 by 50 points of the available area for the frame and title bar.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize() - QSize(20, 50));
    }
    resize(size);
    // The minimum never exceeds the starting size, so a small screen can still hold the window.
    setMinimumSize(QSize(560, 360).boundedTo(size));
    // Wholly on the screen, in its middle.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window sits 15 points above the exact centre.
        move(area.center() - QPoint(size.width() / 2, size.height() / 2 + 15));
    }
}

// Disposes of rows given back by SetRows; 1000 rows or fewer are freed here as the parameter goes
// out of scope.
template <typename Row>
void ArchiveWindow::retire(std::vector<Row> rows) {
    // A hundred thousand rows of texts take a while to free: the worker does it.
    if (rows.size() > 1000) {
        // The vector is moved into a shared_ptr held only by an otherwise empty job, so it is
        // destroyed with that job.
        worker_->Post([rows = std::make_shared<std::vector<Row>>(std::move(rows))] {});
    }
}

void ArchiveWindow::setFollowInterval(int milliseconds) {
    followTimer_->setInterval(milliseconds);
}

// follow runs only while the window is visible.
void ArchiveWindow::showEvent(QShowEvent* event) {
    followTimer_->start();
    QWidget::showEvent(event);
}

void ArchiveWindow::hideEvent(QHideEvent* event) {
    followTimer_->stop();
    QWidget::hideEvent(event);
}

void ArchiveWindow::setStatus(const QString& text) {
    status_->setText(text);
}

// Null until a thread has been chosen.
const collect::ThreadKey* ArchiveWindow::shownThread() const {
    return showsThread_ ? &shown_ : nullptr;
}

// Opening the same archive again keeps the tables, the choice and the watch and only reloads.
// Opening another one clears them and has the worker open the new archive.
void ArchiveWindow::Open(const std::string& saveFolder) {
    const std::string path = archive::Archive::PathIn(saveFolder);
    const bool again = path == path_;
    folder_ = saveFolder;
    path_ = path;
    pathLabel_->setText(fromLocal(path));
    setWindowTitle(QStringLiteral("采集存档 - ") + fromLocal(saveFolder));
    if (!again) {
        // The watch polls the threads of the folder it was started for.
        if (watch_) {
            stopWatch(QStringLiteral("持续更新已停止：打开了另一个保存目录"), false);
        }
        // Whether the watch was on for this folder when last left; showThreads starts it once the
        // new rows are in.
        resumeWatch_ = watchMemory_.wasOn && watchMemory_.wasOn(saveFolder);
        // The old rows go to retire, which hands large tables to the worker to free.
        retire(threads_->SetRows({}));
        retire(comments_->SetRows({}));
        showsThread_ = false;
        detail_->clear();
        commentTitle_->clear();
    }
    // load(true) makes the worker open the archive again; load(false) keeps an archive already
    // open at the same path.
    load(!again);
}

void ArchiveWindow::load(bool reopen) {
    // Each call raises threadsAsked_, and only the reply whose number still matches is shown, so
    // an older, slower load never covers a newer one.
    const std::uint64_t asked = ++threadsAsked_;
    setStatus(QStringLiteral("正在读取……"));
    // The job copies folder and path, so a later Open does not change what it reads, and its
    // shared_ptr keeps Shared alive.
    worker_->Post([this, shared = shared_, folder = folder_, path = path_, reopen, asked] {
        QString problem;
        // Opens when asked, when no archive is open, or when the open one belongs to another path;
        // else the open read-only archive is used again.
        if (reopen || !shared->archive || shared->path != path) {
            // Progress texts from openArchive reach the status label through deliver.
            problem = openArchive(*shared, folder, path, [this](const QString& text) {
                deliver(this, [this, text] { setStatus(text); });
            });
        }
        std::vector<ThreadRow> rows;
        if (shared->archive) {
            archive::Result<std::vector<archive::ThreadOverview>> threads =
                shared->archive->ThreadOverviews();
            if (threads) {
                rows = MakeThreadRows(*threads);
            } else {
                // The rows are then empty and the problem takes the place of the counts in the
                // status.
                problem = problemOf(threads);
            }
            // Records the version these rows show, so follow does not reload for writes they
            // already include.
            if (archive::Result<std::int64_t> version = shared->archive->DataVersion()) {
                shared->dataVersion = *version;
            }
        }
        deliver(this, [this, rows = std::move(rows), problem, asked]() mutable {
            if (asked != threadsAsked_) {
                return;
            }
            showThreads(std::move(rows), problem);
        });
    });
}

// Replaces the thread rows while keeping the selection, the current row and the scroll place, then
// decides whether the comments must be read again.
void ArchiveWindow::showThreads(std::vector<ThreadRow> rows, const QString& status) {
    // The chosen threads stay chosen when the table is filled again.
    std::vector<std::string> chosen;
    for (const ThreadRow* r : chosenThreads()) {
        chosen.push_back(RowIdentity(*r));
    }
    // The shown thread by identity, not row number, since its row may move in the new table.
    const std::optional<std::string> current =
        showsThread_ ? std::optional(shownId_) : std::nullopt;
    // While a run writes, the table is filled again every few seconds: the comments are read
    // again only when their thread changed, and the tables keep their scroll places.
    using Counts = std::tuple<qint64, qint64, qint64, QString>;
    std::map<std::string, Counts> before;
    for (const ThreadRow& r : threads_->rows()) {
        // Counts of the rows now in the table by identity, to compare with the rows coming in.
        before[RowIdentity(r)] = {r.comments, r.gone, r.total, r.ending};
    }
    // A different number of rows counts as a change even when every row still present matches.
    bool changedAny = before.size() != rows.size();
    bool changedShown = false;
    qint64 comments = 0;
    for (const ThreadRow& r : rows) {
        comments += r.comments;
        const std::string id = RowIdentity(r);
        const auto found = before.find(id);
        // A thread has changed when it is new or its comments, gone, total or ending differ; fresh
        // and sweptAt are not compared.
        const bool changed =
            found == before.end() || found->second != Counts{r.comments, r.gone, r.total, r.ending};
        changedAny = changedAny || changed;
        if (changed && current && *current == id) {
            changedShown = true;
            // The detail label takes the shown thread's new counts at once.
            detail_->setText(QStringLiteral("%1\n%2\n%3").arg(r.title, r.addressText, r.ending));
        }
    }
    const size_t count = rows.size();
    const int scrolled = threadView_->verticalScrollBar()->value();
    retire(threads_->SetRows(std::move(rows)));
    threadView_->verticalScrollBar()->setValue(scrolled);
    QItemSelectionModel* selection = threadView_->selectionModel();
    // Selection signals are blocked while the earlier choice is put back, so threadChosen does not
    // run for each restored row.
    const QSignalBlocker quiet(selection);
    for (int i = 0; i < threads_->rowCount(); ++i) {
        const std::string id = RowIdentity(threads_->rows()[static_cast<size_t>(i)]);
        // Selection works on proxy indexes; a row the filter hides maps to an invalid index and is
        // not selected.
        const QModelIndex at = threadFilter_->mapFromSource(threads_->index(i, 0));
        if (std::find(chosen.begin(), chosen.end(), id) != chosen.end()) {
            selection->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        if (current && *current == id) {
            // NoUpdate moves the current index without changing the selection just restored.
            selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        }
    }
    setStatus(status.isEmpty() ? QStringLiteral("%1 个主题，%2 条评论").arg(count).arg(comments)
                               : status);
    // A watch poll whose run has ended is settled here, once rows with that run's results are in.
    if (pollEnded_) {
        pollEnded();
    }
    // A watch left on for this folder is resumed once there are rows to watch; with none it waits
    // for a later load.
    if (resumeWatch_ && !watch_ && threads_->rowCount() > 0) {
        resumeWatch_ = false;
        startWatch();
        setStatus(QStringLiteral("持续更新已恢复（上次关闭时开着）"));
    }
    emit threadsShown();
    // Without search text only a change to the shown thread reloads its comments; with a search, a
    // change to any thread may change the hits. Passing true keeps the comment table's scroll
    // place.
    if (showsThread_ && (searchBox_->text().isEmpty() ? changedShown : changedAny)) {
        search(true);
    }
    // With nothing shown, the first row in the view's order becomes current. Signals are still
    // blocked here, so threadChosen is called directly.
    if (!showsThread_ && threads_->rowCount() > 0) {
        selection->setCurrentIndex(threadFilter_->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        threadChosen();
    }
}

// Selected rows mapped back to the source model; the pointers point into threads_->rows() and last
// only until the next SetRows.
std::vector<const ThreadRow*> ArchiveWindow::chosenThreads() const {
    std::vector<const ThreadRow*> out;
    for (const QModelIndex& index : threadView_->selectionModel()->selectedRows()) {
        const QModelIndex source = threadFilter_->mapToSource(index);
        if (source.isValid() && source.row() < threads_->rowCount()) {
            out.push_back(&threads_->rows()[static_cast<size_t>(source.row())]);
        }
    }
    return out;
}

// Makes the current row the shown thread. Comments are read again when there is no search text or
// the search is limited to the chosen thread, so whole-archive results stay. The chart reloads
// only in the chosen-thread scope.
void ArchiveWindow::threadChosen() {
    // An invalid current index, such as in an empty table, leaves the shown thread as it was.
    const QModelIndex source = threadFilter_->mapToSource(threadView_->currentIndex());
    if (!source.isValid()) {
        return;
    }
    const ThreadRow& row = threads_->rows()[static_cast<size_t>(source.row())];
    shown_ = row.key;
    shownId_ = RowIdentity(row);
    showsThread_ = true;
    detail_->setText(QStringLiteral("%1\n%2\n%3").arg(row.title, row.addressText, row.ending));
    shownTitle_ = row.title;
    commentTitle_->setText(row.title);
    if (searchBox_->text().isEmpty() || searchScope_->currentIndex() == 0) {
        search();
    }
    if (chartScope_->currentIndex() == 0) {
        loadChart();
    }
}

// Without text, lists every comment of the shown thread; with text, searches the shown thread or,
// in scope 1, the whole archive, listing at most kMostHits hits.
void ArchiveWindow::search(bool keepPlace) {
    const QString text = searchBox_->text();
    const bool everywhere = searchScope_->currentIndex() == 1;
    // No text and no chosen thread: nothing to list, and the table keeps its rows.
    if (text.isEmpty() && !showsThread_) {
        return;
    }
    const std::uint64_t asked = ++commentsAsked_;
    // nullopt means a whole-archive search; an empty text always lists the shown thread, whatever
    // the scope.
    const std::optional<collect::ThreadKey> thread =
        everywhere && !text.isEmpty() ? std::nullopt : std::optional(shown_);
    const QByteArray wanted = text.toUtf8();
    // The thread column shows only for whole-archive results.
    commentView_->setColumnHidden(CommentTableModel::Thread, thread.has_value());
    commentTitle_->setText(thread ? shownTitle_ : QStringLiteral("整个存档"));
    hitsLabel_->setText(QStringLiteral("正在查找……"));
    // The thread rows are copied into the job, so titles for each comment are looked up away from
    // the window's thread.
    worker_->Post([this, shared = shared_, wanted = wanted.toStdString(), thread, asked, keepPlace,
                   threads = threads_->rows()]() mutable {
        if (!shared->archive) {
            return;
        }
        std::vector<archive::CommentText> found;
        QString label;
        if (wanted.empty()) {
            archive::Result<std::vector<archive::CommentText>> all =
                shared->archive->ThreadCommentTexts(*thread);
            if (all) {
                found = std::move(*all);
                label = QStringLiteral("%1 条评论").arg(found.size());
            } else {
                label = problemOf(all);
            }
        } else {
            archive::Result<archive::CommentHits> hits =
                shared->archive->SearchComments(wanted, thread, kMostHits);
            if (hits) {
                // When more hits exist than the limit, the label says the list stops at the first
                // ones.
                label =
                    hits->more
                        ? QStringLiteral("找到 %1 条以上，只列出前 %1 条").arg(hits->hits.size())
                        : QStringLiteral("找到 %1 条").arg(hits->hits.size());
                // Marks a search that read each comment because the text index was not current.
                if (!hits->indexed) {
                    label += QStringLiteral("（逐条查找）");
                }
                found = std::move(hits->hits);
            } else {
                label = problemOf(hits);
            }
        }
        // MakeCommentRows moves the thread keys out of found, which is not used afterwards.
        std::vector<CommentRow> rows = MakeCommentRows(found, threads);
        deliver(this, [this, rows = std::move(rows), label, asked, keepPlace]() mutable {
            if (asked != commentsAsked_) {
                return;
            }
            const int scrolled = commentView_->verticalScrollBar()->value();
            retire(comments_->SetRows(std::move(rows)));
            // Only a refresh puts the scroll place back; a new search does not.
            if (keepPlace) {
                commentView_->verticalScrollBar()->setValue(scrolled);
            }
            hitsLabel_->setText(label);
            emit commentsShown();
        });
    });
}

// Counts the shown thread's comments, or in scope 1 the comments of every thread row, on worker_,
// and draws them when the newest request comes back.
void ArchiveWindow::loadChart() {
    const bool everywhere = chartScope_->currentIndex() == 1;
    // The chosen-thread scope needs a chosen thread.
    if (!everywhere && !showsThread_) {
        return;
    }
    const bool byDay = chartUnit_->currentIndex() == 1;
    const std::uint64_t asked = ++chartAsked_;
    std::vector<collect::ThreadKey> keys;
    QString title;
    if (everywhere) {
        // The whole-archive chart takes its thread keys from the table, so it covers the threads
        // loaded so far.
        for (const ThreadRow& r : threads_->rows()) {
            keys.push_back(r.key);
        }
        title = QStringLiteral("整个存档的评论");
    } else {
        keys.push_back(shown_);
        title = shownTitle_;
    }
    worker_->Post([this, shared = shared_, keys = std::move(keys), byDay, title, asked] {
        if (!shared->archive) {
            return;
        }
        std::vector<archive::CommentText> comments;
        // A thread whose comments cannot be read adds none; the chart is drawn from the rest.
        for (const collect::ThreadKey& key : keys) {
            archive::Result<std::vector<archive::CommentText>> some =
                shared->archive->ThreadCommentTexts(key);
            if (some) {
                comments.insert(comments.end(), std::make_move_iterator(some->begin()),
                                std::make_move_iterator(some->end()));
            }
        }
        // Counting also runs on the worker, so the window only draws the result.
        ChartData counted = MakeChartData(comments, byDay);
        deliver(this, [this, counted = std::move(counted), title, asked] {
            if (asked != chartAsked_) {
                return;
            }
            chart_->Show(counted, title);
            emit chartShown();
        });
    });
}

void ArchiveWindow::follow() {
    // While worker_ has work the check is skipped until the next tick, so checks do not pile up
    // behind a slow load or search.
    if (!worker_->Idle()) {
        return;
    }
    worker_->Post([this, shared = shared_] {
        if (!shared->archive) {
            return;
        }
        archive::Result<std::int64_t> version = shared->archive->DataVersion();
        // A failed read is tried again at the next tick; a new version is stored first, so the
        // same write is not reloaded twice.
        if (version && *version != shared->dataVersion) {
            shared->dataVersion = *version;
            // load(false) keeps the open archive.
            deliver(this, [this] { load(false); });
        }
    });
}

void ArchiveWindow::saveChart() {
    SaveFileRequest request;
    request.title = QStringLiteral("保存图表");
    // Suggested inside the save folder.
    request.suggested = fromLocal(folder_) + QStringLiteral("/评论图表.png");
    request.filters = {QStringLiteral("PNG 图片 (*.png)")};
    const SaveFileChoice choice = saveFile_(request);
    if (choice.path.isEmpty()) {
        return;
    }
    // A failed write is reported in the status.
    if (!chart_->Picture().save(choice.path, "PNG")) {
        setStatus(QStringLiteral("无法保存图片：") + choice.path);
    } else {
        setStatus(QStringLiteral("图表已保存：") + choice.path);
    }
}

void ArchiveWindow::updateChosen() {
    QStringList addresses;
    for (const ThreadRow* r : chosenThreads()) {
        // Only rows with an address can be updated; readings without one are left out.
        if (!r->address.empty()) {
            addresses << fromLocal(r->address);
        }
    }
    if (addresses.isEmpty()) {
        setStatus(QStringLiteral("请先在主题表格中选择要更新的主题"));
        return;
    }
    // The addresses go to updater_ as one CRLF-separated list in local text; no updater or a false
    // return means a run is already going.
    if (!updater_ || !updater_(toLocal(addresses.join(QStringLiteral("\r\n"))), false, true)) {
        setStatus(QStringLiteral("正在采集，请等这次采集结束后再更新"));
    }
}

void ArchiveWindow::RunEnded() {
    // When the run was the watch's poll, marks it so showThreads settles the poll after the reload
    // has brought in the new counts.
    if (pollRunning_) {
        pollRunning_ = false;
        pollEnded_ = true;
    }
    // Nothing to reload before an archive has been opened.
    if (!path_.empty()) {
        load(false);
    }
}

namespace {

// Archive milliseconds as a time of the watch's clock, counted from the epoch.
collect::WatchTime watchTime(qint64 millis) {
    return collect::WatchTime(std::chrono::milliseconds(millis));
}

}  // namespace

// Remembers the watch as on for this folder, then schedules every row that has an address, with
// its last full reading when known.
void ArchiveWindow::startWatch() {
    if (watchMemory_.keep) {
        watchMemory_.keep(folder_, true);
    }
    // A new schedule with default times, replacing any earlier one.
    watch_ =
        std::make_unique<collect::WatchSchedule>(collect::WatchTimes{}, collect::WatchClock::now());
    for (const ThreadRow& r : threads_->rows()) {
        if (!r.address.empty()) {
            watch_->Add(r.address,
                        r.sweptAt >= 0 ? std::optional(watchTime(r.sweptAt)) : std::nullopt);
        }
    }
    // Checks the button also for calls not made by a click, such as the resume in showThreads.
    watchButton_->setChecked(true);
    armWatch();
}

// With forget false, as when Open switches folders, the folder's remembered on state is kept, so
// the watch resumes on return.
void ArchiveWindow::stopWatch(const QString& why, bool forget) {
    if (forget && watchMemory_.keep) {
        watchMemory_.keep(folder_, false);
    }
    resumeWatch_ = false;
    watch_.reset();
    watchTimer_->stop();
    // A poll in progress is dropped; the end of its run is then not settled.
    pollRunning_ = false;
    pollEnded_ = false;
    watchButton_->setChecked(false);
    nextPoll_->clear();
    setStatus(why);
}

// Sets the timer for the schedule's next due time, or stops the watch when nothing is left to
// check.
void ArchiveWindow::armWatch() {
    const std::optional<collect::WatchTime> next = watch_->Next();
    if (!next) {
        stopWatch(QStringLiteral("持续更新结束：没有还需要检查的主题"));
        return;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(*next - collect::WatchClock::now());
    // A timer holds at most about 24 days; a longer wait is armed again on the way.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(1);
    // A due time already past fires at once; a wait longer than an hour fires after an hour, poll
    // finds nothing due and arms again. A check five hours away is reached after five such rounds.
    watchTimer_->start(
        static_cast<int>(std::clamp(wait, std::chrono::milliseconds(0), kLongest).count()));
    // The label shows the due time itself, not when the timer fires.
    nextPoll_->setText(
        QStringLiteral("下次检查：") +
        ShownTime(std::chrono::duration_cast<std::chrono::milliseconds>(next->time_since_epoch())
                      .count()));
}

void ArchiveWindow::poll() {
    // A poll does not start while the previous one's run is going.
    if (!watch_ || pollRunning_) {
        return;
    }
    // Due gives the addresses to check now; with none the timer is set again.
    const std::vector<collect::WatchDue> due = watch_->Due(collect::WatchClock::now());
    if (due.empty()) {
        armWatch();
        return;
    }
    std::string list;
    bool recheck = false;
    std::vector<Polled> polling;
    for (const collect::WatchDue& d : due) {
        // Every due address goes into one run; one recheck request makes the whole run a recheck.
        list += (list.empty() ? "" : "\r\n") + d.address;
        recheck = recheck || d.recheck;
        // Takes the row's comments and sweptAt before the run, so pollEnded can tell what the run
        // brought; no row leaves 0 and -1.
        Polled p{d.address, 0, -1};
        // When several rows share the address, the last one's counts are used.
        for (const ThreadRow& r : threads_->rows()) {
            if (r.address == d.address) {
                p.comments = r.comments;
                p.sweptAt = r.sweptAt;
            }
        }
        polling.push_back(std::move(p));
    }
    if (!updater_ || !updater_(list, recheck, false)) {
        // The user's own run goes on: the watch looks again in a minute.
        nextPoll_->setText(QStringLiteral("正在采集，稍后检查"));
        // Tries again in a minute without arming from the schedule.
        watchTimer_->start(60000);
        return;
    }
    // Kept until pollEnded compares them with the rows after the run.
    polling_ = std::move(polling);
    pollRunning_ = true;
    nextPoll_->setText(QStringLiteral("正在检查 %1 个主题……").arg(polling_.size()));
}

// Settles each polled address with the schedule: a missing or failed row as failed, any other with
// how many comments were added and whether its sweptAt moved.
void ArchiveWindow::pollEnded() {
    pollEnded_ = false;
    if (!watch_) {
        return;
    }
    const collect::WatchTime now = collect::WatchClock::now();
    for (const Polled& p : polling_) {
        const ThreadRow* row = nullptr;
        for (const ThreadRow& r : threads_->rows()) {
            if (r.address == p.address) {
                row = &r;
            }
        }
        // row is the last row with the address, as in poll.
        if (row == nullptr || row->failed) {
            watch_->Failed(p.address, now);
        } else {
            // Raised to 0, so a count that fell reports no new comments.
            watch_->Polled(p.address, now,
                           static_cast<int>(std::max<qint64>(0, row->comments - p.comments)),
                           row->sweptAt > p.sweptAt);
        }
    }
    polling_.clear();
    armWatch();
}

// Checks the scope, asks for the output, then runs the export on exporter_ with its own read-only
// archive. exportStop_ is set while one runs, so only one export runs at a time.
void ArchiveWindow::exportChosen() {
    if (exportStop_) {
        return;
    }
    exporting::ExportSelection selection;
    const auto scope = static_cast<ExportScope>(exportScope_->currentIndex());
    if (scope == ExportScope::Chosen) {
        for (const ThreadRow* r : chosenThreads()) {
            // Newsids go into the selection as UTF-8; the channel is not part of it.
            selection.newsids.push_back(platform::utf8FromLocal(r->key.newsid));
        }
        if (selection.newsids.empty()) {
            setStatus(QStringLiteral("请先在主题表格中选择要导出的主题"));
            return;
        }
    } else if (scope == ExportScope::Hits) {
        // The search text as typed; in the chosen-thread scope it is limited to the shown thread's
        // newsid, else it covers the whole archive.
        selection.search = searchBox_->text().toUtf8().toStdString();
        if (selection.search.empty()) {
            setStatus(QStringLiteral("请先在评论页的搜索框中输入要查找的文字"));
            return;
        }
        if (searchScope_->currentIndex() == 0) {
            if (!showsThread_) {
                setStatus(QStringLiteral("请先在主题表格中选择要搜索的主题"));
                return;
            }
            selection.newsids.push_back(platform::utf8FromLocal(shown_.newsid));
        }
    }
    auto format = static_cast<ExportChoice>(exportFormat_->currentIndex());
    QString chosen;
    if (format == ExportChoice::Package) {
        // A package goes to a folder, so a folder chooser takes the place of the file dialog.
        chosen = shell_.chooseFolder(fromLocal(folder_), QStringLiteral("选择数据包的文件夹"));
        if (chosen.isEmpty()) {
            return;
        }
        QStringList there;
        // Files of a package that already exist are named in the question, and only a yes replaces
        // them.
        for (const std::string& name : exporting::DataPackage::FileNames({})) {
            if (QFileInfo::exists(chosen + u'/' + utf8(name))) {
                there << utf8(name);
            }
        }
        if (!there.isEmpty() &&
            shell_.messageBox(QStringLiteral("文件夹 %1 中已有 %2。\n替换这些文件吗？")
                                  .arg(chosen, there.join(QStringLiteral("、"))),
                              message::kYesNo | message::kIconQuestion,
                              QStringLiteral("导出数据包")) != message::kIdYes) {
            return;
        }
    } else {
        SaveFileRequest request;
        request.title = QStringLiteral("导出评论");
        request.suggested =
            fromLocal(folder_) + QStringLiteral("/") + QString::fromUtf8(kExportName);
        request.filters = {QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("CSV (*.csv)"),
                           QStringLiteral("CSV，带 BOM，供 Excel 打开 (*.csv)"),
                           QStringLiteral("Excel 工作簿 (*.xlsx)")};
        // Selects at first the filter of the chosen format; JsonLines to Xlsx are indexes 0 to 3.
        request.filter = static_cast<int>(format);
        SaveFileChoice choice = saveFile_(request);
        if (choice.path.isEmpty()) {
            return;
        }
        // The filter chosen in the dialog wins over the combo box, which is set to match it.
        format = static_cast<ExportChoice>(std::clamp(choice.filter, 0, 3));
        exportFormat_->setCurrentIndex(static_cast<int>(format));
        static const char* const kSuffixes[] = {".jsonl", ".csv", ".csv", ".xlsx"};
        // A suffix is added only when the file name has no dot at all: "out" becomes "out.csv",
        // while "out.v2" stays as it is.
        if (choice.path.section(u'/', -1).indexOf(u'.') < 0) {
            choice.path += QString::fromLatin1(kSuffixes[static_cast<int>(format)]);
        }
        chosen = choice.path;
    }
    const std::string output = toLocal(chosen);
    // Writing over the archive file itself is refused; a package folder is not checked.
    if (format != ExportChoice::Package && archive::NamesArchiveFile(output, path_)) {
        setStatus(QStringLiteral("不能导出到存档文件本身"));
        return;
    }
    // A new stop flag for each export; the job holds its own reference, so the flag lives on after
    // exportStop_ is reset.
    exportStop_ = std::make_shared<std::atomic<bool>>(false);
    // A range of 0 to 0 shows a busy bar until the first percentage arrives.
    exportBar_->setRange(0, 0);
    exportBar_->show();
    stopButton_->show();
    exportButton_->setEnabled(false);
    setStatus(QStringLiteral("正在导出……"));
    exporter_->Post([this, stop = exportStop_, path = path_,
                     outputUtf8 = platform::utf8FromLocal(output), selection = std::move(selection),
                     format]() mutable {
        QString message;
        bool ok = false;
        // Opened apart from Shared's archive, so the export reads on exporter_ independently of
        // worker_.
        archive::Result<archive::Archive> a = archive::Archive::OpenReadOnly(path);
        if (!a) {
            message = problemOf(a);
        } else {
            archive::Result<std::vector<archive::RunRecord>> runs = a->Runs();
            // count starts at zero so it holds a value when the runs cannot be read; the check
            // below then reports the runs' problem.
            archive::Result<std::int64_t> count(std::int64_t{0});
            if (runs) {
                for (const archive::RunRecord& run : *runs) {
                    // Every run goes into the selection; an export is narrowed by thread or
                    // search, never by run.
                    selection.runs.push_back(run.id);
                }
                count = a->ReplyCount(selection.runs);
            }
            // A package's rows go to its CSV and JSON Lines files, as tidewell-archive export
            // --package writes them.
            std::optional<exporting::DataPackage> package;
            std::unique_ptr<exporting::ExportWriter> writer;
            archive::Status added;
            if (format == ExportChoice::Package) {
                package.emplace(outputUtf8, exporting::PackageContent{});
                added = package->AddArchive(platform::utf8FromLocal(path), *a, selection.runs);
            } else {
                const exporting::ExportFormat kind =
                    format == ExportChoice::JsonLines ? exporting::ExportFormat::JsonLines
                    : format == ExportChoice::Xlsx    ? exporting::ExportFormat::Xlsx
                                                      : exporting::ExportFormat::Csv;
                // CSV with BOM is the CSV writer with its flag set.
                writer = exporting::ExportWriter::Create(
                    kind, {outputUtf8, format == ExportChoice::CsvWithBom});
            }
            // Both a package and a writer take rows as a RowSink, so one ExportRecords call serves
            // either.
            exporting::RowSink& target =
                package ? static_cast<exporting::RowSink&>(*package) : *writer;
            const auto problem = [&] {
                return utf8(package ? package->Problem() : writer->Problem());
            };
            // The first failure among runs, count and added is reported, in that order.
            if (!runs || !count || !added) {
                message = !runs ? problemOf(runs) : !count ? problemOf(count) : problemOf(added);
            } else {
                // The stop ends the export at its next row; the file is then never put in
                // place.
                class StoppableSink : public exporting::RowSink {
                  public:
                    StoppableSink(exporting::RowSink& to, const std::atomic<bool>& stop)
                        : to_(to), stop_(stop) {}
                    bool Add(const exporting::ExportRow& row) override {
                        return !stop_ && to_.Add(row);
                    }
                    // Page progress is passed on even after a stop.
                    void PageRead(archive::RunId run, int position, int page) override {
                        to_.PageRead(run, position, page);
                    }

                  private:
                    exporting::RowSink& to_;
                    const std::atomic<bool>& stop_;
                } sink(target, *stop);
                // At least 1, so an archive without replies is not divided by zero.
                const std::int64_t all = std::max<std::int64_t>(*count, 1);
                int shownPercent = -1;
                const archive::Status status = exporting::ExportRecords(
                    *a, selection, sink, [&](std::int64_t replies, std::int64_t rows) {
                        // Progress is posted only when the whole percentage changes: 12,345 of
                        // 100,000 replies is 12 %, so the window gets about a hundred updates at
                        // most however many rows there are.
                        const int percent = static_cast<int>(replies * 100 / all);
                        if (percent != shownPercent) {
                            shownPercent = percent;
                            deliver(this, [this, percent, rows] {
                                exportBar_->setRange(0, 100);
                                exportBar_->setValue(percent);
                                exportBar_->setFormat(QStringLiteral("%p% · %1 行").arg(rows));
                            });
                        }
                    });
                // A stop wins over every other result, even when ExportRecords ended normally.
                if (*stop) {
                    message = QStringLiteral("导出已停止，没有写出文件");
                } else if (!status) {
                    // A write failure is described by the writer's or package's own problem text,
                    // any other by the status.
                    message = status.error().kind == archive::ErrorKind::WriteFailed
                                  ? problem()
                                  : problemOf(status);
                } else if (package ? !package->Finish() : !writer->Finish()) {
                    message = problem();
                } else if (package) {
                    ok = true;
                    message = QStringLiteral("数据包已写到 ") + utf8(outputUtf8);
                } else {
                    ok = true;
                    message = QStringLiteral("已导出到 ") + utf8(outputUtf8);
                    // The note about shortened cells and cut rows is added only when there are
                    // any.
                    if (writer->ShortenedCells() > 0 || writer->CutRows() > 0) {
                        message +=
                            QStringLiteral("（%1 个过长的单元格被截短，%2 行的列数超出工作表）")
                                .arg(writer->ShortenedCells())
                                .arg(writer->CutRows());
                    }
                }
            }
        }
        // Back on the window's thread the export controls are reset, which allows the next export.
        deliver(this, [this, ok, message] {
            exportStop_.reset();
            exportBar_->hide();
            stopButton_->hide();
            exportButton_->setEnabled(true);
            setStatus(message);
            emit exportEnded(ok, message);
        });
    });
}

// Only sets the flag; the export job sees it at its next row and its closing message arrives as
// usual.
void ArchiveWindow::stopExport() {
    if (exportStop_) {
        *exportStop_ = true;
        setStatus(QStringLiteral("正在停止导出……"));
    }
}

}  // namespace tidewell::app
