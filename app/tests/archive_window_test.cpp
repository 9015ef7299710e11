// The archive window against a small archive of two runs over two threads
// (archive/tests/comment_fixture.h): its tables, searches, charts, exports and updates.

#include "app/archive_window.h"

#include <QComboBox>
#include <QDir>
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
#include "app/window_settings.h"
#include "archive/tests/comment_fixture.h"
#include "platform/encoding.h"
#include "settings/settings_store.h"

using namespace tidewell;
using namespace tidewell::app;

namespace {

// Time enough for any machine: the tests wait for the window's signals, not for a time.
constexpr int kPatience = 120000;

template <typename T>
T* child(QWidget& window, const char* name) {
    // Every later use dereferences the result without a check, so a control name that no longer
    // exists stops the whole run here with its name, instead of crashing somewhere less clear.
    auto* found = window.findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The marker carries the path, so two missing files never compare equal to each other, and
        // an export that wrote nothing fails the byte comparisons instead of passing them.
        return "<missing " + path.toUtf8() + ">";
    }
    return file.readAll();
}

}  // namespace

// Qt Test fixture: it writes one fixture archive for the whole case, builds a fresh ArchiveWindow
// over it before each test slot and destroys it after, and drives the window only through its
// named child controls, its hooks and its signals.
class ArchiveWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once, before any test slot; init and cleanup run around each slot, so every test starts
    // from a newly opened window on the same archive.
    void initTestCase();
    void init();
    void cleanup();
    void threadTableCountsEachThread();
    void aFailedThreadShowsItsReasonInFull();
    void addressesThatReachedNoCommentShowWithTheirReason();
    void commentsShowTheirCharacterReferencesDecoded();
    void theFilterKeepsMatchingThreads();
    // Supplies the rows that searches runs once each; the column names here must match its QFETCH
    // names.
    void searches_data();
    void searches();
    void theChartCountsCommentsByHourAndArea();
    void theChartOfTheWholeArchiveCountsByDay();
    void exportsEqualTheArchiveProgramsExport_data();
    void exportsEqualTheArchiveProgramsExport();
    void aPackageAsksBeforeReplacingOne();
    void exportingHitsNeedsASearch();
    void updateAsksForTheChosenThreads();
    void watchPollsTheThreadsAndShowsTheNextPoll();
    void theWatchComesBackForItsFolder();
    void aFolderWithoutArchiveSaysSo();

  private:
    // With add set the row joins the current selection instead of replacing it, so two threads can
    // be chosen at once.
    void selectThread(const char* newsid, bool add = false);
    // Gives the row in the unsorted source model, not in the view, or -1 when no thread has that
    // newsid.
    int rowOf(const char* newsid) const;

    // Holds the shared fixture archive and every file the export tests write, for as long as the
    // test case runs.
    QTemporaryDir dir_;
    // The same folder as dir_, in the form Open and archive::Archive::PathIn take.
    std::string folder_;
    // Lives for the whole test case and is never reset, so a folder or message hook set in one
    // slot stays set for the slots after it.
    Shell shell_;
    // Replaced in init and reset in cleanup; theWatchComesBackForItsFolder also replaces it
    // mid-test to act as closing and reopening the window.
    std::unique_ptr<ArchiveWindow> window_;
};

void ArchiveWindowTest::initTestCase() {
    // A temporary directory that could not be made would leave every later path pointing nowhere.
    QVERIFY(dir_.isValid());
    folder_ = toLocal(dir_.path());
    // Written once and then only read by most slots; tests that write to an archive make their own
    // folder so this one keeps its two threads.
    QVERIFY(archive::testing::WriteFixtureArchive(archive::Archive::PathIn(folder_)));
}

void ArchiveWindowTest::init() {
    // The window shares shell_, so shell hooks set by earlier slots still apply to it.
    window_ = std::make_unique<ArchiveWindow>(shell_);
    // Both spies must exist before Open, because either signal may be emitted while Open runs or
    // soon after.
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    window_->Open(folder_);
    window_->show();
    // Waits for the thread table, not for a time; kPatience only bounds a run that has gone wrong.
    QVERIFY(threads.wait(kPatience));
    // The first thread is chosen and its comments shown.
    QVERIFY(comments.count() > 0 || comments.wait(kPatience));
}

void ArchiveWindowTest::cleanup() {
    // Destroying the window before the next init keeps one slot's selections, searches and hooks
    // out of the next.
    window_.reset();
}

int ArchiveWindowTest::rowOf(const char* newsid) const {
    // Reads the source model directly, so the view's sorting and filtering do not change the row
    // found.
    const auto& rows = window_->threadModel().rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key.newsid == newsid) {
            return static_cast<int>(i);
        }
    }
    // A row of -1 makes index return an invalid index, which maps to nothing in the proxy and
    // selects nothing.
    return -1;
}

void ArchiveWindowTest::selectThread(const char* newsid, bool add) {
    auto* view = child<QTableView>(*window_, "表格主题");
    // The view shows a sorting, filtering proxy, so a source row must be mapped through it before
    // it can be selected.
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    const QModelIndex at = proxy->mapFromSource(window_->threadModel().index(rowOf(newsid), 0));
    // Setting the current index is what the window reacts to by showing that thread's comments;
    // Rows selects every column of the row, as a click on it would.
    view->selectionModel()->setCurrentIndex(
        at, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                QItemSelectionModel::Rows);
}

void ArchiveWindowTest::threadTableCountsEachThread() {
    const ThreadTableModel& model = window_->threadModel();
    // The fixture holds exactly the two threads t1 and t2.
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
    // In both rows the Comments column equals Total plus Gone: 5 + 1 = 6 for t1 and 2 + 0 = 2 for
    // t2.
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
        // Only checked for being non-empty, since its exact text is not pinned by this table.
        QVERIFY(!cell(ThreadTableModel::Swept).isEmpty());
    }
    QCOMPARE(model.index(rowOf("t1"), ThreadTableModel::Ending).data().toString(),
             QStringLiteral("完成"));
    // The address shown is the first comment page of channel gn and thread t1, as collect builds
    // it.
    QCOMPARE(model.index(rowOf("t1"), ThreadTableModel::Address).data().toString(),
             fromLocal(collect::CommentPageAddress({"gn", "t1"}, 1)));
    // The comments of the first thread, the one taken down marked.
    const CommentTableModel& comments = window_->commentModel();
    // t1 is the thread chosen when the window opens, and its six rows match the Comments column
    // above.
    QCOMPARE(comments.rowCount(), 6);
    int gone = 0;
    for (const CommentRow& r : comments.rows()) {
        gone += r.gone ? 1 : 0;
        if (r.gone) {
            QCOMPARE(r.content, QStringLiteral("被删除的评论"));
            // Subtracting the start of the rows from the row's own address gives its index, which
            // works because rows() hands out contiguous storage.
            QVERIFY(comments.index(&r - comments.rows().data(), CommentTableModel::GoneSince)
                        .data()
                        .toString()
                        .startsWith(QStringLiteral("已删除")));
        }
    }
    // Exactly one of the six is gone, matching the Gone column of 1.
    QCOMPARE(gone, 1);
}

void ArchiveWindowTest::aFailedThreadShowsItsReasonInFull() {
    // The failure the fixture recorded for t2; the Ending column must carry it whole, after the
    // 失败： prefix.
    const QString reason = fromLocal(archive::testing::kFixtureFailure);
    const QString ending = QStringLiteral("失败：") + reason;
    QCOMPARE(window_->threadModel().index(rowOf("t2"), ThreadTableModel::Ending).data().toString(),
             ending);
    // The tooltip repeats the full text, so a reason wider than the column can still be read.
    QCOMPARE(window_->threadModel()
                 .index(rowOf("t2"), ThreadTableModel::Ending)
                 .data(Qt::ToolTipRole)
                 .toString(),
             ending);
    // Attached before the selection so the comments emitted for t2 are not missed.
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    selectThread("t2");
    auto* detail = child<QLabel>(*window_, "标签主题详情");
    // Checked before any wait, so the detail label must be set by the selection itself, while the
    // comments come later through commentsShown.
    QVERIFY(detail->text().contains(ending));
    QVERIFY(detail->wordWrap());
    QVERIFY(comments.wait(kPatience));
    // Two comments, the same as t2's Comments column.
    QCOMPARE(window_->commentModel().rowCount(), 2);
}

// An address whose reading reached no comment (its article page failed, or its first comment
// page) is a row of its own, with its failure in full; it stays chosen when the table is read
// again.
void ArchiveWindowTest::addressesThatReachedNoCommentShowWithTheirReason() {
    QTemporaryDir own;
    // A separate archive, so adding threads does not change the shared fixture that the other
    // slots count on.
    const std::string archivePath = archive::Archive::PathIn(toLocal(own.path()));
    QVERIFY(archive::testing::WriteFixtureArchive(archivePath));
    QVERIFY(archive::testing::AddUnreadThreads(archivePath));
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    window_->Open(toLocal(own.path()));
    QVERIFY(threads.wait(kPatience));
    const ThreadTableModel& model = window_->threadModel();
    // The two fixture threads plus the two addresses that were read without reaching a comment.
    QCOMPARE(model.rowCount(), 4);
    const struct {
        std::string address;
        std::string reason;
    } unread[] = {
        {archive::testing::kFixtureArticle, archive::testing::kFixtureArticleFailure},
        {collect::CommentPageAddress(archive::testing::kFixtureUnread, 1),
         archive::testing::kFixtureFailure},
    };
    auto* view = child<QTableView>(*window_, "表格主题");
    auto* detail = child<QLabel>(*window_, "标签主题详情");
    for (const auto& u : unread) {
        int row = -1;
        for (int i = 0; i < model.rowCount(); ++i) {
            // Matched by address; if several rows share one address, the last one is used.
            if (model.rows()[static_cast<size_t>(i)].address == u.address) {
                row = i;
            }
        }
        QVERIFY2(row >= 0, u.address.c_str());
        const QString ending = QStringLiteral("失败：") + fromLocal(u.reason);
        QCOMPARE(model.index(row, ThreadTableModel::Ending).data().toString(), ending);
        QCOMPARE(model.index(row, ThreadTableModel::Ending).data(Qt::ToolTipRole).toString(),
                 ending);
        QCOMPARE(model.index(row, ThreadTableModel::Address).data().toString(),
                 fromLocal(u.address));
        // Such a row has no comments, so its Comments column reads 0.
        QCOMPARE(model.index(row, ThreadTableModel::Comments).data().toString(),
                 QStringLiteral("0"));
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
        QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
        view->selectionModel()->setCurrentIndex(
            proxy->mapFromSource(model.index(row, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The full failure shows in the detail label as soon as the row is chosen.
        QVERIFY(detail->text().contains(ending));
        QVERIFY(comments.wait(kPatience));
        // commentsShown still arrives for such a row, with an empty table.
        QCOMPARE(window_->commentModel().rowCount(), 0);
    }
    // Read again (a run has ended): the last one chosen is still the one chosen and shown.
    window_->RunEnded();
    QVERIFY(threads.wait(kPatience));
    // Re-reading keeps a single selected row instead of dropping it or moving to the first thread.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    const QModelIndex chosen = qobject_cast<QSortFilterProxyModel*>(view->model())
                                   ->mapToSource(view->selectionModel()->selectedRows().front());
    // unread[1] is the last address the loop selected, so the selection followed that address
    // through the re-read.
    QCOMPARE(model.rows()[static_cast<size_t>(chosen.row())].address, unread[1].address);
    QVERIFY(detail->text().contains(fromLocal(unread[1].reason)));
}

// The comments' texts show as the text files show them: character references decoded.
void ArchiveWindowTest::commentsShowTheirCharacterReferencesDecoded() {
    QTemporaryDir own;
    const std::string archivePath = archive::Archive::PathIn(toLocal(own.path()));
    {
        // The block closes the archive when a goes out of scope, before the window opens it.
        archive::Result<archive::Archive> a = archive::Archive::Open(archivePath);
        QVERIFY(a.ok());
        const collect::ThreadKey key{"gn", "refs"};
        const std::string address = collect::CommentPageAddress(key, 1);
        // The page body as a reply would bring it: a script assignment around the JSON, with
        // character references in the area, content and nick fields.
        const std::string body = platform::localFromUtf8(
            "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"news\": "
            "{\"channel\": \"gn\", \"title\": \"引用\"}, \"cmntlist\": [{\"status\": "
            "\"M_PASS\", \"mid\": \"r1\", \"area\": \"&lt;北京&gt;\", \"content\": "
            "\"他说&quot;好&quot; &lt;b&gt;粗&lt;/b&gt; &#x6587;&#25991; &amp;amp; &#;\", "
            "\"time\": \"2024-03-01 08:00:00\", \"nick\": \"甲&amp;乙\", \"uid\": \"1\"}]}};\n");
        // The calls go in order: begin the run, begin the address, record its reply, end the
        // address with the collected thread key and title, then end the run.
        archive::Result<archive::RunId> run = a->BeginRun(address, "{}", "/tmp");
        QVERIFY(run.ok());
        QVERIFY(a->BeginAddress(*run, 1, address).ok());
        QVERIFY(a->RecordReply(*run, 1, address, archive::testing::FixturePage(200, body)).ok());
        QVERIFY(a->EndAddress(
                     *run, 1,
                     {archive::AddressEnding::Collected, key, platform::localFromUtf8("引用"), ""})
                    .ok());
        QVERIFY(a->EndRun(*run, archive::RunEnding::Finished).ok());
    }
    QSignalSpy comments(window_.get(), &ArchiveWindow::commentsShown);
    window_->Open(toLocal(own.path()));
    // The first commentsShown may come before this archive's one comment is in the table.
    QVERIFY(comments.wait(kPatience));
    // Keeps waiting while the table does not yet hold the one comment; it stops early only when a
    // wait times out, and the lines below then fail.
    while (window_->commentModel().rowCount() != 1 && comments.wait(kPatience)) {
    }
    const CommentRow& r = window_->commentModel().rows().front();
    // Worked from the body: &quot; becomes a quote, &lt;b&gt; becomes <b>, the hex and the decimal
    // reference both give the same character (shown as 文文), &amp;amp; is decoded once to &amp;,
    // and the malformed &#; stays as written.
    QCOMPARE(r.content, QStringLiteral("他说\"好\" <b>粗</b> 文文 &amp; &#;"));
    QCOMPARE(r.nick, QStringLiteral("甲&乙"));
    // The same decoding holds for the area and nick fields, not only the content.
    QCOMPARE(r.area, QStringLiteral("<北京>"));
}

void ArchiveWindowTest::theFilterKeepsMatchingThreads() {
    auto* view = child<QTableView>(*window_, "表格主题");
    // The proxy filters as the text changes, with no key press: of the two rows only t2's Ending
    // text holds 失败, so one row is left.
    child<QLineEdit>(*window_, "编辑筛选主题")->setText(QStringLiteral("失败"));
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(view->model()->index(0, ThreadTableModel::Title).data().toString(),
             QStringLiteral("第二条新闻"));
    child<QLineEdit>(*window_, "编辑筛选主题")->clear();
    // Clearing the filter brings both threads back.
    QCOMPARE(view->model()->rowCount(), 2);
    // Sorted by the number of comments, the larger thread last.
    view->sortByColumn(ThreadTableModel::Comments, Qt::AscendingOrder);
    // Ascending by comments puts t2, with 2, first and t1, with 6, at row 1.
    QCOMPARE(view->model()->index(1, ThreadTableModel::Title).data().toString(),
             QStringLiteral("第一条新闻"));
}

void ArchiveWindowTest::searches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("everywhere");
    QTest::addColumn<QStringList>("contents");
    // The expected contents are compared as an ordered list, so each row also fixes the order the
    // window gives its hits.
    QTest::newRow("two characters, whole archive")
        << QStringLiteral("天气") << true
        << QStringList{QStringLiteral("新来的评论 天气"), QStringLiteral("另一条新闻的评论天气"),
                       QStringLiteral("Hello World 天气"), QStringLiteral("天气预报说明天下雨"),
                       QStringLiteral("今天天气很好")};
    // The chosen thread is t1, so the hit from the other thread, 另一条新闻的评论天气, drops out and four
    // remain.
    QTest::newRow("two characters, chosen thread")
        << QStringLiteral("天气") << false
        << QStringList{QStringLiteral("新来的评论 天气"), QStringLiteral("Hello World 天气"),
                       QStringLiteral("天气预报说明天下雨"), QStringLiteral("今天天气很好")};
    // A search of more than two characters; this row's name says it goes through the trigram
    // index.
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
    // Index 1 searches the whole archive and index 0 only the chosen thread, as the data's
    // everywhere column gives it.
    child<QComboBox>(*window_, "组合搜索范围")->setCurrentIndex(everywhere ? 1 : 0);
    auto* box = child<QLineEdit>(*window_, "编辑搜索");
    box->setText(text);
    // Return starts the search; setting the text alone is not enough.
    QTest::keyClick(box, Qt::Key_Return);
    // The last search answers last; earlier answers are dropped.
    QVERIFY(comments.wait(kPatience));
    // Waits through any earlier answers until the table holds as many rows as expected; a wait
    // that times out ends the loop and the comparison below fails.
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
    // The Thread column is shown only when hits can come from more than one thread.
    QCOMPARE(view->isColumnHidden(CommentTableModel::Thread), !everywhere);
}

void ArchiveWindowTest::theChartCountsCommentsByHourAndArea() {
    selectThread("t1");
    QSignalSpy charts(window_.get(), &ArchiveWindow::chartShown);
    // Index 0 of this chooser is the hourly chart, as byDay checks next.
    child<QComboBox>(*window_, "组合图表单位")->setCurrentIndex(0);
    // The chart for t1 may already have been built before the spy was attached, so the wait is
    // only needed while it is still empty.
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
    // The listed buckets hold 2 + 1 + 1 + 0 + 1 = 5 present comments and 1 gone one, the six
    // comments of t1.
    const Hour hours[] = {{0, 2, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {23, 1, 0}};
    for (const Hour& h : hours) {
        QCOMPARE(data.buckets[h.at].present, h.present);
        QCOMPARE(data.buckets[h.at].gone, h.gone);
    }
    QCOMPARE(data.buckets[0].start, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    const std::vector<std::pair<QString, int>> areas = {
        {QStringLiteral("北京"), 3}, {QStringLiteral("上海"), 2}, {QStringLiteral("广东"), 1}};
    // Areas come as ordered pairs, largest count first; 3 + 2 + 1 again covers the six comments.
    QCOMPARE(data.areas, areas);
    // Saved as a picture.
    const QString png = dir_.filePath(QStringLiteral("chart.png"));
    // The hook replaces the file chooser, answering with the picture's path and the first filter.
    window_->setSaveFileHook([&png](const SaveFileRequest&) { return SaveFileChoice{png, 0}; });
    QTest::mouseClick(child<QPushButton>(*window_, "按钮保存图表"), Qt::LeftButton);
    QImage saved(png);
    // Loading the file back as an image proves a picture was written, not just some file.
    QVERIFY(!saved.isNull());
}

void ArchiveWindowTest::theChartOfTheWholeArchiveCountsByDay() {
    QSignalSpy charts(window_.get(), &ArchiveWindow::chartShown);
    // Index 1 widens the chart to the whole archive; each change redraws and emits chartShown, so
    // each is waited for in turn.
    child<QComboBox>(*window_, "组合图表范围")->setCurrentIndex(1);
    QVERIFY(charts.wait(kPatience));
    child<QComboBox>(*window_, "组合图表单位")->setCurrentIndex(1);
    QVERIFY(charts.wait(kPatience));
    const ChartData& data = window_->chartData();
    QVERIFY(data.byDay);
    // Two days in the fixture: the first holds 7 comments, one of them gone, the second holds one.
    QCOMPARE(data.buckets.size(), size_t{2});
    QCOMPARE(data.buckets[0].present + data.buckets[0].gone, 7);
    QCOMPARE(data.buckets[0].gone, 1);
    QCOMPARE(data.buckets[1].present, 1);
}

void ArchiveWindowTest::exportsEqualTheArchiveProgramsExport_data() {
    // Indexes the chooser's filters; the export format combo takes the same numbering.
    QTest::addColumn<int>("filter");  // the chooser's filter, 4 for the data package
    // 0, 1 and 2 are also the indexes of the export scope combo.
    QTest::addColumn<int>("scope");   // every thread, the chosen one (t2), the search's hits
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("searchEverywhere");
    QTest::addColumn<QStringList>("arguments");
    // The texts every export must hold; lacks, when set, is a text it must not hold.
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<QString>("lacks");
    const QString first = QStringLiteral("第一条新闻");
    const QString second = QStringLiteral("第二条新闻");
    QTest::newRow("JSON Lines, every thread")
        << 0 << 0 << QString() << false
        << QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")}
        << QStringList{first, second} << QString();
    // t2 is the thread the test selects for scope 1, so only the second thread's title may appear.
    QTest::newRow("CSV, the chosen thread")
        << 1 << 1 << QString() << false
        << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                       QStringLiteral("--newsid"), QStringLiteral("t2")}
        << QStringList{second} << first;
    QTest::newRow("CSV with BOM") << 2 << 0 << QString() << false
                                  << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                                 QStringLiteral("--bom")}
                                  << QStringList{first, second} << QString();
    QTest::newRow("XLSX, the chosen thread")
        << 3 << 1 << QString() << false
        << QStringList{QStringLiteral("--format"), QStringLiteral("xlsx"),
                       QStringLiteral("--newsid"), QStringLiteral("t2")}
        << QStringList{second} << first;
    // The search's hits, all of them, as the search box finds them.
    QTest::newRow("JSON Lines, the hits of the whole archive")
        << 0 << 2 << QStringLiteral("天气") << true
        << QStringList{QStringLiteral("--format"), QStringLiteral("jsonl"),
                       QStringLiteral("--search"), QStringLiteral("天气")}
        << QStringList{QStringLiteral("另一条新闻的评论天气"), QStringLiteral("今天天气很好")}
        << QStringLiteral("我不同意这个看法");
    // Searching only the shown thread t1 adds --newsid t1, so the other thread's hit must be
    // missing.
    QTest::newRow("CSV, the hits of the shown thread")
        << 1 << 2 << QStringLiteral("天气") << false
        << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                       QStringLiteral("--newsid"), QStringLiteral("t1"),
                       QStringLiteral("--search"), QStringLiteral("天气")}
        << QStringList{QStringLiteral("今天天气很好")} << QStringLiteral("另一条新闻的评论天气");
    // The search text differs in letter case from the comment it must find.
    QTest::newRow("XLSX, the hits of letters in either case")
        << 3 << 2 << QStringLiteral("hello WORLD") << true
        << QStringList{QStringLiteral("--format"), QStringLiteral("xlsx"),
                       QStringLiteral("--search"), QStringLiteral("hello WORLD")}
        << QStringList{QStringLiteral("Hello World 天气")} << QStringLiteral("今天天气很好");
    // A package takes no --format; --package takes the place of --output.
    QTest::newRow("data package, every thread")
        << 4 << 0 << QString() << false << QStringList{} << QStringList{first, second} << QString();
    QTest::newRow("data package, the hits of the whole archive")
        << 4 << 2 << QStringLiteral("预报") << true
        << QStringList{QStringLiteral("--search"), QStringLiteral("预报")}
        << QStringList{QStringLiteral("天气预报说明天下雨")} << QStringLiteral("今天天气很好");
}

void ArchiveWindowTest::exportsEqualTheArchiveProgramsExport() {
    QFETCH(int, filter);
    QFETCH(int, scope);
    QFETCH(QString, search);
    QFETCH(bool, searchEverywhere);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, holds);
    QFETCH(QString, lacks);
    // The archive program is the reference the window's export is compared against; without it the
    // comparison cannot run.
    const QString program = qEnvironmentVariable("TIDEWELL_ARCHIVE_PROGRAM");
    if (program.isEmpty()) {
        QSKIP("TIDEWELL_ARCHIVE_PROGRAM names no tidewell-archive");
    }
    // Filter 4 is the data package, which goes to a folder chosen through the shell instead of a
    // file chosen through the window.
    const bool package = filter == 4;
    static const char* const suffixes[] = {".jsonl", ".csv", ".csv", ".xlsx", ""};
    // The data tag names the output, spaces turned to dashes, so "CSV with BOM" writes
    // window-CSV-with-BOM.csv.
    const QString name =
        QStringLiteral("window-%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
    const QString ours = dir_.filePath(name + QString::fromLatin1(suffixes[filter]));
    const QString theirs = dir_.filePath(QStringLiteral("program-") + name);
    // Both outputs are removed first so that a file left by an earlier run cannot make the
    // comparison pass.
    QFile::remove(ours);
    QFile::remove(theirs);
    if (scope == 1) {
        selectThread("t2");
    } else if (scope == 2) {
        selectThread("t1");
        child<QComboBox>(*window_, "组合搜索范围")->setCurrentIndex(searchEverywhere ? 1 : 0);
        child<QLineEdit>(*window_, "编辑搜索")->setText(search);
    }
    child<QComboBox>(*window_, "组合导出范围")->setCurrentIndex(scope);
    // The format combo starts at 0 for files, so the line at the end can see the chooser's filter
    // carried back to it.
    child<QComboBox>(*window_, "组合导出格式")->setCurrentIndex(package ? 4 : 0);
    bool askedForFile = false;
    window_->setSaveFileHook([&](const SaveFileRequest& request) {
        askedForFile = true;
        // QCOMPARE returns from the function it sits in on failure; inside this inner void lambda
        // it can do so while the hook still returns its SaveFileChoice.
        [&] { QCOMPARE(request.filters.size(), 4); }();
        return SaveFileChoice{ours, filter};
    });
    // Only the package asks for a folder, and it is given the same path as ours.
    shell_.setFolderHook([&](const FolderRequest&) { return ours; });
    QSignalSpy ended(window_.get(), &ArchiveWindow::exportEnded);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮导出"), Qt::LeftButton);
    QVERIFY(ended.wait(kPatience));
    // The first argument of exportEnded is success, the second the message shown when it fails.
    QVERIFY2(ended.front().at(0).toBool(), qPrintable(ended.front().at(1).toString()));
    // A file export asks for a file and a package does not.
    QCOMPARE(askedForFile, !package);
    // The format chosen in the file chooser is offered first next time.
    QCOMPARE(child<QComboBox>(*window_, "组合导出格式")->currentIndex(), filter);

    QProcess archiveProgram;
    // Runs the reference export over the same archive file, with the row's arguments and the
    // matching output flag.
    archiveProgram.start(program,
                         QStringList{QStringLiteral("export")}
                             << arguments
                             << (package ? QStringLiteral("--package") : QStringLiteral("--output"))
                             << theirs << dir_.filePath(QStringLiteral("tidewell-archive.sqlite")));
    QVERIFY(archiveProgram.waitForFinished(kPatience));
    QCOMPARE(archiveProgram.exitCode(), 0);
    if (package) {
        // Every file but the descriptor, which carries the time it was written.
        for (const char* file : {"comments.csv", "comments.jsonl", "runs.json"}) {
            const QString in = QStringLiteral("/") + QString::fromLatin1(file);
            QCOMPARE(fileBytes(ours + in), fileBytes(theirs + in));
        }
        QVERIFY(QFile::exists(ours + QStringLiteral("/datapackage.json")));
        for (const QString& text : holds) {
            QVERIFY(fileBytes(ours + QStringLiteral("/comments.csv")).contains(text.toUtf8()));
        }
        // An empty lacks is contained in any text, so contains is true exactly when lacks is
        // empty; a non-empty lacks must be absent.
        QCOMPARE(fileBytes(ours + QStringLiteral("/comments.jsonl")).contains(lacks.toUtf8()),
                 lacks.isEmpty());
        return;
    }
    if (filter == 3) {
        // A workbook carries the time it was written: its sheet is what must be the same.
        const QString reader = qEnvironmentVariable("TIDEWELL_READ_TABLE");
        // Reads each workbook through the external reader and re-serializes its JSON, so the two
        // sheets compare in one form whatever the reader's spacing.
        auto sheet = [&reader](const QString& file) {
            QProcess python;
            python.start(QStringLiteral("python3"), {reader, QStringLiteral("xlsx"), file});
            python.waitForFinished(kPatience);
            return QString::fromUtf8(
                QJsonDocument::fromJson(python.readAllStandardOutput()).toJson());
        };
        QVERIFY(!sheet(ours).isEmpty());
        for (const QString& text : holds) {
            QVERIFY(sheet(ours).contains(text));
        }
        QCOMPARE(sheet(ours).contains(lacks), lacks.isEmpty());
        // The sheets must be equal even though the workbook bytes differ by their write time.
        QCOMPARE(sheet(ours), sheet(theirs));
    } else {
        // JSON Lines and CSV carry no write time, so both files must match byte for byte.
        QCOMPARE(fileBytes(ours), fileBytes(theirs));
        for (const QString& text : holds) {
            QVERIFY(fileBytes(ours).contains(text.toUtf8()));
        }
        QCOMPARE(fileBytes(ours).contains(lacks.toUtf8()), lacks.isEmpty());
    }
    // Guards against both exports being equally small and nearly empty.
    QVERIFY(fileBytes(ours).size() > 100);
}

// A folder that holds a package's files already: the window asks before it replaces them.
void ArchiveWindowTest::aPackageAsksBeforeReplacingOne() {
    const QString folder = dir_.filePath(QStringLiteral("package-asked"));
    QVERIFY(QDir().mkpath(folder));
    // A package file that is already there, with contents the export would replace.
    QFile runs(folder + QStringLiteral("/runs.json"));
    QVERIFY(runs.open(QIODevice::WriteOnly));
    runs.write("kept");
    runs.close();
    // Replaces any folder hook left by the export tests on the shared shell.
    shell_.setFolderHook([&](const FolderRequest&) { return folder; });
    // No first, so the first press must leave everything as it was.
    int answer = message::kIdNo;
    QStringList asked;
    shell_.setMessageHook([&](const MessageRequest& request) {
        asked << request.text;
        return answer;
    });
    child<QComboBox>(*window_, "组合导出范围")->setCurrentIndex(0);
    child<QComboBox>(*window_, "组合导出格式")->setCurrentIndex(4);
    QSignalSpy ended(window_.get(), &ArchiveWindow::exportEnded);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮导出"), Qt::LeftButton);
    // Asked once, and by name, about the file it would replace.
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].contains(QStringLiteral("runs.json")));
    // Declining leaves the export button usable for another try.
    QVERIFY(child<QPushButton>(*window_, "按钮导出")->isEnabled());
    QCOMPARE(fileBytes(folder + QStringLiteral("/runs.json")), QByteArray("kept"));
    // Yes on the second press lets the export replace the folder's files.
    answer = message::kIdYes;
    QTest::mouseClick(child<QPushButton>(*window_, "按钮导出"), Qt::LeftButton);
    QVERIFY(ended.wait(kPatience));
    QVERIFY2(ended.front().at(0).toBool(), qPrintable(ended.front().at(1).toString()));
    // runs.json has been rewritten and the descriptor added.
    QVERIFY(fileBytes(folder + QStringLiteral("/runs.json")) != "kept");
    QVERIFY(QFile::exists(folder + QStringLiteral("/datapackage.json")));
}

// The search's hits are exported only when there is a search; nothing is asked before.
void ArchiveWindowTest::exportingHitsNeedsASearch() {
    // An empty search box with scope 2 leaves nothing to export.
    child<QLineEdit>(*window_, "编辑搜索")->clear();
    child<QComboBox>(*window_, "组合导出范围")->setCurrentIndex(2);
    bool asked = false;
    window_->setSaveFileHook([&](const SaveFileRequest&) {
        asked = true;
        return SaveFileChoice{};
    });
    QTest::mouseClick(child<QPushButton>(*window_, "按钮导出"), Qt::LeftButton);
    // The check comes before the file chooser, so no file is asked for an export that cannot run.
    QVERIFY(!asked);
    // The status line points the user at 搜索框.
    QVERIFY(child<QLabel>(*window_, "标签状态")->text().contains(QStringLiteral("搜索框")));
}

void ArchiveWindowTest::updateAsksForTheChosenThreads() {
    struct Asked {
        std::string list;
        bool recheck;
        bool announce;
    };
    std::vector<Asked> asked;
    bool busy = false;
    // The updater's answer tells whether the run was accepted; it returns false while busy is set,
    // as if a run were already going.
    window_->setUpdater([&](const std::string& list, bool recheck, bool announce) {
        asked.push_back({list, recheck, announce});
        return !busy;
    });
    selectThread("t1");
    // The second thread joins the first, so one press updates both.
    selectThread("t2", true);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮更新所选"), Qt::LeftButton);
    // Both threads go in a single call, not one call each.
    QCOMPARE(asked.size(), size_t{1});
    // The list holds one comment page address per line, separated by CRLF; it is sorted because
    // the order of the chosen rows is not fixed.
    QStringList addresses = fromLocal(asked[0].list).split(QStringLiteral("\r\n"));
    addresses.sort();
    QCOMPARE(addresses, (QStringList{fromLocal(collect::CommentPageAddress({"gn", "t1"}, 1)),
                                     fromLocal(collect::CommentPageAddress({"gn", "t2"}, 1))}));
    // A press asks for a plain update that is announced, unlike the watch's quiet polls.
    QVERIFY(!asked[0].recheck);
    QVERIFY(asked[0].announce);
    // While a run goes on, the window says so.
    busy = true;
    QTest::mouseClick(child<QPushButton>(*window_, "按钮更新所选"), Qt::LeftButton);
    // A refused run leaves the status line starting with 正在采集.
    QVERIFY(child<QLabel>(*window_, "标签状态")->text().startsWith(QStringLiteral("正在采集")));
}

// 持续更新 polls every thread of the table at once, quietly, with a plain update; once the poll's
// run has ended, it waits for the schedule's next poll and shows its time. Pressed again it
// stops.
void ArchiveWindowTest::watchPollsTheThreadsAndShowsTheNextPoll() {
    QTemporaryDir own;
    // Its own archive, because MarkSweep below writes to it.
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
    // The first poll comes after the click has returned, so the count is retried until it arrives.
    QTRY_COMPARE(polls.size(), size_t{1});
    // Two addresses: every thread in the table, not only the chosen one.
    QCOMPARE(fromLocal(polls[0].list).split(QStringLiteral("\r\n")).size(), 2);
    QVERIFY(!polls[0].recheck);
    // Polls are neither rechecks nor announced.
    QVERIFY(!polls[0].announce);
    QVERIFY(next->text().startsWith(QStringLiteral("正在检查 2 个主题")));

    // The poll read gn/t1 to its end; gn/t2 failed again.
    {
        archive::Result<archive::Archive> written = archive::Archive::Open(archivePath);
        QVERIFY(written.ok());
        // Records the poll's result in the archive before the window reads it again.
        QVERIFY(written->MarkSweep(2, 1, {"gn", "t1"}).ok());
    }
    window_->RunEnded();
    QVERIFY(threads.wait(kPatience));
    // Once the poll's run has ended the label switches from the running text to the next poll's
    // time.
    QVERIFY2(next->text().startsWith(QStringLiteral("下次检查：")), qPrintable(next->text()));
    QVERIFY(child<QTimer>(*window_, "时钟持续更新")->isActive());
    // No second poll yet: the next waits for the timer.
    QCOMPARE(polls.size(), size_t{1});
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!window_->watching());
    // Stopping turns the timer off and empties the label.
    QVERIFY(!child<QTimer>(*window_, "时钟持续更新")->isActive());
    QVERIFY(next->text().isEmpty());
}

// 持续更新 is kept with the program's settings: a window (or a program) closed while it was on
// watches the same folder again when it opens it, polls and shows the next poll; turned off, it
// stays off. A settings file whose user never watched keeps its bytes.
void ArchiveWindowTest::theWatchComesBackForItsFolder() {
    QTemporaryDir own;
    QVERIFY(archive::testing::WriteFixtureArchive(archive::Archive::PathIn(toLocal(own.path()))));
    const std::string folder = toLocal(own.path());
    settings::SettingsStore store;
    // A settings store bound to a file in this test's own folder, so the program's own settings
    // are not touched.
    QVERIFY(store.Bind(toLocal(own.filePath(QStringLiteral("settings.ini"))),
                       settings::StoreMode::File));
    // The text before any window has run; opening without watching must leave it unchanged.
    const std::string untouched = store.GetText();
    std::vector<std::string> polls;
    // The program's window: opened on the folder, with its updater and its memory.
    auto open = [&](const std::string& saveFolder) {
        // Replacing window_ destroys the previous window, which is how this test closes it.
        window_ = std::make_unique<ArchiveWindow>(shell_);
        window_->setUpdater([&](const std::string& list, bool, bool) {
            polls.push_back(list);
            return true;
        });
        // The watch memory is a load and a save for a folder, both backed by the store.
        window_->setWatchMemory(
            {[&store](const std::string& f) { return LoadArchiveWatch(store, f); },
             [&store](const std::string& f, bool on) { SaveArchiveWatch(store, f, on); }});
        QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
        window_->Open(saveFolder);
        window_->show();
        // QVERIFY inside this lambda returns only from the lambda, not from the test.
        QVERIFY(threads.wait(kPatience));
    };
    open(folder);
    QVERIFY(!window_->watching());
    // Opening a folder that was never watched writes nothing to the settings.
    QCOMPARE(store.GetText(), untouched);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮持续更新"), Qt::LeftButton);
    QVERIFY(window_->watching());
    QVERIFY(LoadArchiveWatch(store, folder));
    // The saved state belongs to that exact folder; a path inside it does not share it.
    QVERIFY(!LoadArchiveWatch(store, folder + "/other"));

    // Closed while on: back on when the folder opens again; it polls at once and, once the poll
    // has ended, shows when it polls next.
    polls.clear();
    open(folder);
    QVERIFY(window_->watching());
    // The restored watch also shows as the button being pressed in.
    QVERIFY(child<QPushButton>(*window_, "按钮持续更新")->isChecked());
    QTRY_COMPARE(polls.size(), size_t{1});
    // The poll read gn/t1 to its end; gn/t2 failed again.
    {
        archive::Result<archive::Archive> written =
            archive::Archive::Open(archive::Archive::PathIn(folder));
        QVERIFY(written.ok());
        QVERIFY(written->MarkSweep(2, 1, {"gn", "t1"}).ok());
    }
    // A spy for the window open now; the earlier one in open belonged to the window it replaced.
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    window_->RunEnded();
    QVERIFY(threads.wait(kPatience));
    auto* next = child<QLabel>(*window_, "标签下次检查");
    QVERIFY2(next->text().startsWith(QStringLiteral("下次检查：")), qPrintable(next->text()));

    // Another folder: its own watch is off, and the first one's is still remembered.
    QTemporaryDir other;
    QVERIFY(archive::testing::WriteFixtureArchive(archive::Archive::PathIn(toLocal(other.path()))));
    // The same window switching folders, without being closed.
    window_->Open(toLocal(other.path()));
    QVERIFY(threads.wait(kPatience));
    QVERIFY(!window_->watching());
    // Switching to a folder that is not watched does not erase the first folder's saved state.
    QVERIFY(LoadArchiveWatch(store, folder));

    // Turned off: it stays off.
    open(folder);
    QVERIFY(window_->watching());
    QTest::mouseClick(child<QPushButton>(*window_, "按钮持续更新"), Qt::LeftButton);
    QVERIFY(!window_->watching());
    // Turning it off saves the off state, so the next open does not start watching.
    QVERIFY(!LoadArchiveWatch(store, folder));
    open(folder);
    QVERIFY(!window_->watching());
    // Kept in the settings file itself.
    QVERIFY(QFile(own.filePath(QStringLiteral("settings.ini"))).size() > 0);
}

void ArchiveWindowTest::aFolderWithoutArchiveSaysSo() {
    // A folder that holds no archive at all.
    QTemporaryDir empty;
    QSignalSpy threads(window_.get(), &ArchiveWindow::threadsShown);
    window_->Open(toLocal(empty.path()));
    // threadsShown is emitted even when there is nothing to show.
    QVERIFY(threads.wait(kPatience));
    QCOMPARE(window_->threadModel().rowCount(), 0);
    QVERIFY(child<QLabel>(*window_, "标签状态")
                ->text()
                .startsWith(QStringLiteral("没有可读的采集存档")));
}

// Generates main, which runs every private slot of the test object in turn; the .moc include below
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"
