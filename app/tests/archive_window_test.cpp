// The archive window against a small archive of two runs over two threads
// (archive/tests/comment_fixture.h): its tables, searches, charts, exports and updates.

#include "app/archive_window.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/local_text.h"
#include "app/shell.h"
#include "archive/tests/comment_fixture.h"

using namespace tidewell;
using namespace tidewell::app;

namespace {

// Time enough for any machine: the tests wait for the window's signals, not for a time.
constexpr int kPatience = 120000;

template <typename T>
T* child(QWidget& window, const char* name) {
    auto* found = window.findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing " + path.toUtf8() + ">";
    }
    return file.readAll();
}

}  // namespace

class ArchiveWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threadTableCountsEachThread();
    void aFailedThreadShowsItsReasonInFull();
    void theFilterKeepsMatchingThreads();
    void searches_data();
    void searches();
    void theChartCountsCommentsByHourAndArea();
    void theChartOfTheWholeArchiveCountsByDay();
    void exportsEqualTheArchiveProgramsExport_data();
    void exportsEqualTheArchiveProgramsExport();
    void updateAsksForTheChosenThreads();
    void watchPollsTheThreadsAndShowsTheNextPoll();
    void aFolderWithoutArchiveSaysSo();

  private:
    void selectThread(const char* newsid, bool add = false);
    int rowOf(const char* newsid) const;

    QTemporaryDir dir_;
    std::string folder_;
    Shell shell_;
    std::unique_ptr<ArchiveWindow> window_;
};

void ArchiveWindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    folder_ = toLocal(dir_.path());
    QVERIFY(archive::testing::WriteFixtureArchive(archive::Archive::PathIn(folder_)));
}

void ArchiveWindowTest::init() {
    window_ = std::make_unique<ArchiveWindow>(shell_);
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    window_->Open(folder_);
    window_->show();
    QVERIFY(threads.wait(kPatience));
    // The first thread is chosen and its comments shown.
    QVERIFY(comments.count() > 0 || comments.wait(kPatience));
}

void ArchiveWindowTest::cleanup() {
    window_.reset();
}

int ArchiveWindowTest::rowOf(const char* newsid) const {
    const auto& rows = window_->threadModel().rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key.newsid == newsid) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ArchiveWindowTest::selectThread(const char* newsid, bool add) {
    auto* view = child<QTableView>(*window_, "表格主题");
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    const QModelIndex at = proxy->mapFromSource(window_->threadModel().index(rowOf(newsid), 0));
    view->selectionModel()->setCurrentIndex(
        at, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                QItemSelectionModel::Rows);
}

void ArchiveWindowTest::threadTableCountsEachThread() {
    const ThreadTableModel& model = window_->threadModel();
    QCOMPARE(model.rowCount(), 2);
    struct Expected {
        const char* newsid;
        const char* title;
        const char* comments;
        const char* fresh;
        const char* gone;
        const char* total;
        const char* pages;
    };
    const Expected table[] = {
        {"t1", "第一条新闻", "6", "1", "1", "5", "1"},
        {"t2", "第二条新闻", "2", "2", "0", "2", "1"},
    };
    for (const Expected& e : table) {
        const int row = rowOf(e.newsid);
        QVERIFY2(row >= 0, e.newsid);
        auto cell = [&](int column) { return model.index(row, column).data().toString(); };
        QCOMPARE(cell(ThreadTableModel::Title), QString::fromUtf8(e.title));
        QCOMPARE(cell(ThreadTableModel::Comments), QString::fromUtf8(e.comments));
        QCOMPARE(cell(ThreadTableModel::Fresh), QString::fromUtf8(e.fresh));
        QCOMPARE(cell(ThreadTableModel::Gone), QString::fromUtf8(e.gone));
        QCOMPARE(cell(ThreadTableModel::Total), QString::fromUtf8(e.total));
        QCOMPARE(cell(ThreadTableModel::Pages), QString::fromUtf8(e.pages));
        QVERIFY(!cell(ThreadTableModel::Swept).isEmpty());
    }
    QCOMPARE(model.index(rowOf("t1"), ThreadTableModel::Ending).data().toString(),
             QStringLiteral("完成"));
    QCOMPARE(model.index(rowOf("t1"), ThreadTableModel::Address).data().toString(),
             fromLocal(collect::CommentPageAddress({"gn", "t1"}, 1)));
    // The comments of the first thread, the one taken down marked.
    const CommentTableModel& comments = window_->commentModel();
    QCOMPARE(comments.rowCount(), 6);
    int gone = 0;
    for (const CommentRow& r : comments.rows()) {
        gone += r.gone ? 1 : 0;
        if (r.gone) {
            QCOMPARE(r.content, QStringLiteral("被删除的评论"));
            QVERIFY(comments.index(&r - comments.rows().data(), CommentTableModel::GoneSince)
                        .data()
                        .toString()
                        .startsWith(QStringLiteral("已删除")));
        }
    }
    QCOMPARE(gone, 1);
}

void ArchiveWindowTest::aFailedThreadShowsItsReasonInFull() {
    const QString reason = fromLocal(archive::testing::kFixtureFailure);
    const QString ending = QStringLiteral("失败：") + reason;
    QCOMPARE(window_->threadModel().index(rowOf("t2"), ThreadTableModel::Ending).data().toString(),
             ending);
    QCOMPARE(window_->threadModel()
                 .index(rowOf("t2"), ThreadTableModel::Ending)
                 .data(Qt::ToolTipRole)
                 .toString(),
             ending);
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    selectThread("t2");
    auto* detail = child<QLabel>(*window_, "标签主题详情");
    QVERIFY(detail->text().contains(ending));
    QVERIFY(detail->wordWrap());
    QVERIFY(comments.wait(kPatience));
    QCOMPARE(window_->commentModel().rowCount(), 2);
}

void ArchiveWindowTest::theFilterKeepsMatchingThreads() {
    auto* view = child<QTableView>(*window_, "表格主题");
    child<QLineEdit>(*window_, "编辑筛选主题")->setText(QStringLiteral("失败"));
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(view->model()->index(0, ThreadTableModel::Title).data().toString(),
             QStringLiteral("第二条新闻"));
    child<QLineEdit>(*window_, "编辑筛选主题")->clear();
    QCOMPARE(view->model()->rowCount(), 2);
    // Sorted by the number of comments, the larger thread last.
    view->sortByColumn(ThreadTableModel::Comments, Qt::AscendingOrder);
    QCOMPARE(view->model()->index(1, ThreadTableModel::Title).data().toString(),
             QStringLiteral("第一条新闻"));
}

void ArchiveWindowTest::searches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("everywhere");
    QTest::addColumn<QStringList>("contents");
    QTest::newRow("two characters, whole archive")
        << QStringLiteral("天气") << true
        << QStringList{QStringLiteral("新来的评论 天气"), QStringLiteral("另一条新闻的评论天气"),
                       QStringLiteral("Hello World 天气"), QStringLiteral("天气预报说明天下雨"),
                       QStringLiteral("今天天气很好")};
    QTest::newRow("two characters, chosen thread")
        << QStringLiteral("天气") << false
        << QStringList{QStringLiteral("新来的评论 天气"), QStringLiteral("Hello World 天气"),
                       QStringLiteral("天气预报说明天下雨"), QStringLiteral("今天天气很好")};
    QTest::newRow("through the trigram index")
        << QStringLiteral("天气预报") << true << QStringList{QStringLiteral("天气预报说明天下雨")};
    QTest::newRow("nothing") << QStringLiteral("没有这句话") << true << QStringList{};
}

void ArchiveWindowTest::searches() {
    QFETCH(QString, text);
    QFETCH(bool, everywhere);
    QFETCH(QStringList, contents);
    selectThread("t1");
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    child<QComboBox>(*window_, "组合搜索范围")->setCurrentIndex(everywhere ? 1 : 0);
    auto* box = child<QLineEdit>(*window_, "编辑搜索");
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
    // The last search answers last; earlier answers are dropped.
    QVERIFY(comments.wait(kPatience));
    while (window_->commentModel().rowCount() != contents.size() && comments.wait(kPatience)) {
    }
    QStringList found;
    for (const CommentRow& r : window_->commentModel().rows()) {
        found << r.content;
    }
    QCOMPARE(found, contents);
    QVERIFY(
        child<QLabel>(*window_, "标签搜索结果")->text().contains(QString::number(contents.size())));
    auto* view = child<QTableView>(*window_, "表格评论");
    QCOMPARE(view->isColumnHidden(CommentTableModel::Thread), !everywhere);
}

void ArchiveWindowTest::theChartCountsCommentsByHourAndArea() {
    selectThread("t1");
    QSignalSpy charts(window_.get(), &ArchiveWindow::chartShown);
    child<QComboBox>(*window_, "组合图表单位")->setCurrentIndex(0);
    if (window_->chartData().buckets.empty()) {
        QVERIFY(charts.wait(kPatience));
    }
    const ChartData& data = window_->chartData();
    QVERIFY(!data.byDay);
    // Every hour from 2024-03-01 08:00 to 2024-03-02 07:00.
    QCOMPARE(data.buckets.size(), size_t{24});
    struct Hour {
        size_t at;
        int present;
        int gone;
    };
    const Hour hours[] = {{0, 2, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {23, 1, 0}};
    for (const Hour& h : hours) {
        QCOMPARE(data.buckets[h.at].present, h.present);
        QCOMPARE(data.buckets[h.at].gone, h.gone);
    }
    QCOMPARE(data.buckets[0].start, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    const std::vector<std::pair<QString, int>> areas = {
        {QStringLiteral("北京"), 3}, {QStringLiteral("上海"), 2}, {QStringLiteral("广东"), 1}};
    QCOMPARE(data.areas, areas);
    // Saved as a picture.
    const QString png = dir_.filePath(QStringLiteral("chart.png"));
    window_->setSaveFileHook([&png](const SaveFileRequest&) { return SaveFileChoice{png, 0}; });
    QTest::mouseClick(child<QPushButton>(*window_, "按钮保存图表"), Qt::LeftButton);
    QImage saved(png);
    QVERIFY(!saved.isNull());
}

void ArchiveWindowTest::theChartOfTheWholeArchiveCountsByDay() {
    QSignalSpy charts(window_.get(), &ArchiveWindow::chartShown);
    child<QComboBox>(*window_, "组合图表范围")->setCurrentIndex(1);
    QVERIFY(charts.wait(kPatience));
    child<QComboBox>(*window_, "组合图表单位")->setCurrentIndex(1);
    QVERIFY(charts.wait(kPatience));
    const ChartData& data = window_->chartData();
    QVERIFY(data.byDay);
    QCOMPARE(data.buckets.size(), size_t{2});
    QCOMPARE(data.buckets[0].present + data.buckets[0].gone, 7);
    QCOMPARE(data.buckets[0].gone, 1);
    QCOMPARE(data.buckets[1].present, 1);
}

void ArchiveWindowTest::exportsEqualTheArchiveProgramsExport_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("JSON Lines, every thread")
        << 0 << false << QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")};
    QTest::newRow("CSV, the chosen thread")
        << 1 << true
        << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                       QStringLiteral("--newsid"), QStringLiteral("t2")};
    QTest::newRow("CSV with BOM") << 2 << false
                                  << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                                 QStringLiteral("--bom")};
    QTest::newRow("XLSX, the chosen thread")
        << 3 << true
        << QStringList{QStringLiteral("--format"), QStringLiteral("xlsx"),
                       QStringLiteral("--newsid"), QStringLiteral("t2")};
}

void ArchiveWindowTest::exportsEqualTheArchiveProgramsExport() {
    QFETCH(int, filter);
    QFETCH(bool, chosen);
    QFETCH(QStringList, arguments);
    const QString program = qEnvironmentVariable("TIDEWELL_ARCHIVE_PROGRAM");
    if (program.isEmpty()) {
        QSKIP("TIDEWELL_ARCHIVE_PROGRAM names no tidewell-archive");
    }
    static const char* const suffixes[] = {".jsonl", ".csv", ".csv", ".xlsx"};
    const QString name =
        QStringLiteral("window-%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
    const QString ours = dir_.filePath(name + QString::fromLatin1(suffixes[filter]));
    const QString theirs = dir_.filePath(QStringLiteral("program-") + name);
    QFile::remove(ours);
    QFile::remove(theirs);
    if (chosen) {
        selectThread("t2");
    }
    child<QComboBox>(*window_, "组合导出范围")->setCurrentIndex(chosen ? 1 : 0);
    window_->setSaveFileHook([&](const SaveFileRequest& request) {
        [&] { QCOMPARE(request.filters.size(), 4); }();
        return SaveFileChoice{ours, filter};
    });
    QSignalSpy ended(window_.get(), &ArchiveWindow::exportEnded);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮导出"), Qt::LeftButton);
    QVERIFY(ended.wait(kPatience));
    QVERIFY2(ended.front().at(0).toBool(), qPrintable(ended.front().at(1).toString()));

    QProcess archiveProgram;
    archiveProgram.start(program, QStringList{QStringLiteral("export")}
                                      << arguments << QStringLiteral("--output") << theirs
                                      << dir_.filePath(QStringLiteral("tidewell-archive.sqlite")));
    QVERIFY(archiveProgram.waitForFinished(kPatience));
    QCOMPARE(archiveProgram.exitCode(), 0);
    if (filter == 3) {
        // A workbook carries the time it was written: its sheet is what must be the same.
        const QString reader = qEnvironmentVariable("TIDEWELL_READ_TABLE");
        auto sheet = [&reader](const QString& file) {
            QProcess python;
            python.start(QStringLiteral("python3"), {reader, QStringLiteral("xlsx"), file});
            python.waitForFinished(kPatience);
            return QString::fromUtf8(
                QJsonDocument::fromJson(python.readAllStandardOutput()).toJson());
        };
        QVERIFY(!sheet(ours).isEmpty());
        QVERIFY(sheet(ours).contains(QStringLiteral("第二条新闻")));
        QVERIFY(!sheet(ours).contains(QStringLiteral("第一条新闻")));
        QCOMPARE(sheet(ours), sheet(theirs));
    } else {
        QCOMPARE(fileBytes(ours), fileBytes(theirs));
    }
    QVERIFY(fileBytes(ours).size() > 100);
    if (filter < 3) {
        QVERIFY(fileBytes(ours).contains("第二条新闻"));
        QCOMPARE(fileBytes(ours).contains("第一条新闻"), !chosen);
    }
}

void ArchiveWindowTest::updateAsksForTheChosenThreads() {
    struct Asked {
        std::string list;
        bool recheck;
        bool announce;
    };
    std::vector<Asked> asked;
    bool busy = false;
    window_->setUpdater([&](const std::string& list, bool recheck, bool announce) {
        asked.push_back({list, recheck, announce});
        return !busy;
    });
    selectThread("t1");
    selectThread("t2", true);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮更新所选"), Qt::LeftButton);
    QCOMPARE(asked.size(), size_t{1});
    QStringList addresses = fromLocal(asked[0].list).split(QStringLiteral("\r\n"));
    addresses.sort();
    QCOMPARE(addresses, (QStringList{fromLocal(collect::CommentPageAddress({"gn", "t1"}, 1)),
                                     fromLocal(collect::CommentPageAddress({"gn", "t2"}, 1))}));
    QVERIFY(!asked[0].recheck);
    QVERIFY(asked[0].announce);
    // While a run goes on, the window says so.
    busy = true;
    QTest::mouseClick(child<QPushButton>(*window_, "按钮更新所选"), Qt::LeftButton);
    QVERIFY(child<QLabel>(*window_, "标签状态")->text().startsWith(QStringLiteral("正在采集")));
}

// 持续更新 polls every thread of the table at once, quietly, with a plain update; once the poll's
// run has ended, it waits for the schedule's next poll and shows its time. Pressed again it
// stops.
void ArchiveWindowTest::watchPollsTheThreadsAndShowsTheNextPoll() {
    QTemporaryDir own;
    const std::string archivePath = archive::Archive::PathIn(toLocal(own.path()));
    QVERIFY(archive::testing::WriteFixtureArchive(archivePath));
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    window_->Open(toLocal(own.path()));
    QVERIFY(threads.wait(kPatience));
    struct Poll {
        std::string list;
        bool recheck;
        bool announce;
    };
    std::vector<Poll> polls;
    window_->setUpdater([&](const std::string& list, bool recheck, bool announce) {
        polls.push_back({list, recheck, announce});
        return true;
    });
    auto* button = child<QPushButton>(*window_, "按钮持续更新");
    auto* next = child<QLabel>(*window_, "标签下次检查");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window_->watching());
    QTRY_COMPARE(polls.size(), size_t{1});
    QCOMPARE(fromLocal(polls[0].list).split(QStringLiteral("\r\n")).size(), 2);
    QVERIFY(!polls[0].recheck);
    QVERIFY(!polls[0].announce);
    QVERIFY(next->text().startsWith(QStringLiteral("正在检查 2 个主题")));

    // The poll read gn/t1 to its end; gn/t2 failed again.
    {
        archive::Result<archive::Archive> written = archive::Archive::Open(archivePath);
        QVERIFY(written.ok());
        QVERIFY(written->MarkSweep(2, 1, {"gn", "t1"}).ok());
    }
    window_->RunEnded();
    QVERIFY(threads.wait(kPatience));
    QVERIFY2(next->text().startsWith(QStringLiteral("下次检查：")), qPrintable(next->text()));
    QVERIFY(child<QTimer>(*window_, "时钟持续更新")->isActive());
    QCOMPARE(polls.size(), size_t{1});
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!window_->watching());
    QVERIFY(!child<QTimer>(*window_, "时钟持续更新")->isActive());
    QVERIFY(next->text().isEmpty());
}

void ArchiveWindowTest::aFolderWithoutArchiveSaysSo() {
    QTemporaryDir empty;
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    window_->Open(toLocal(empty.path()));
    QVERIFY(threads.wait(kPatience));
    QCOMPARE(window_->threadModel().rowCount(), 0);
    QVERIFY(child<QLabel>(*window_, "标签状态")
                ->text()
                .startsWith(QStringLiteral("没有可读的采集存档")));
}

QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"
