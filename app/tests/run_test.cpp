// Full runs from the window against tidewell-fakeportal, the local stand-in for the portal,
// reached as the run's HTTP proxy. The run works on its own thread; the tests wait for what
// the window shows, and see each page pause through the run's wait hook.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/archive_window.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/more_settings.h"
#include "app/more_settings_dialog.h"
#include "app/run_controller.h"
#include "app/startup.h"
#include "app/tests/find_child.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

using namespace tidewell::app;
using tidewell::app::testing::child;
using tidewell::platform::local;

namespace {

const QString kNews = QStringLiteral("http://" TIDEWELL_NEWS_HOST);

// The page texts of the fixture thread seven-comments, rendered through the template #评论#.
const QStringList kSevenComments = {
    QStringLiteral("第一页第一条评论，写得不错。"), QStringLiteral("第一页第二条评论！"),
    QStringLiteral("第一页第三条评论？"),           QStringLiteral("第二页第一条评论；观点很新。"),
    QStringLiteral("第二页第二条评论，支持。"),     QStringLiteral("第二页第三条评论，反对。"),
    QStringLiteral("第三页唯一的一条评论。"),
};

// A page's label followed by the run's estimated finish, " 预计 14:32 完成".
bool withFinish(const QString& label, const QString& page) {
    static const QRegularExpression finish(QStringLiteral("^ 预计 [0-2][0-9]:[0-5][0-9] 完成$"));
    return label.startsWith(page) && finish.match(label.mid(page.size())).hasMatch();
}

// What the label and the display box showed at each page pause.
struct PauseRecord {
    QString label;
    QString display;
    int progress = 0;
    int maximum = 0;
};

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fullRunWritesTheFilesAndReports();
    void previewShowsOnePageInTheTextDialog();
    void secondPressDuringAPauseStops_data();
    void secondPressDuringAPauseStops();
    void stopDuringAStalledFetch();
    void pageLimitEditedDuringARun();
    void barCountsTheThreadsPagesAfterItsFirst();
    void stoppedRunGoesOnAfterTheQuestion();
    void damagedArchiveIsRefusedWithOneLine();
    void setUpOfMoreSettingsReachesTheRun_data();
    void setUpOfMoreSettingsReachesTheRun();
    void resumedRunKeepsItsEncoding();
    void archiveWindowUpdatesTheChosenThreads();

  private:
    MainWindow& window() { return program_->window(); }
    QString outputFolder() const { return dir_->path() + QStringLiteral("/输出"); }
    std::string outputFile(const QString& name) const {
        return tidewell::platform::readWholeFile(toLocal(outputFolder() + u'/' + name))
            .value_or("<missing>");
    }
    // A run of the two fixture threads stopped during page 2 of the first: page 1 is kept, the
    // second address was never started, and the message says so.
    void expectStoppedAfterPageOne() {
        QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻.txt"))),
                 kSevenComments.mid(0, 3).join(QStringLiteral("\r\n")));
        QCOMPARE(outputFile(QStringLiteral("中东局势／最新进展？各方回应：停火／谈判？.txt")),
                 std::string("<missing>"));
        QCOMPARE(messages_.size(), std::size_t{1});
        QCOMPARE(messages_[0].text,
                 QStringLiteral("采集已停止！\n已停止：1 个地址未采集\n文件保存在：") +
                     outputFolder() + u'/');
        // A stopped run is no run that went well.
        QCOMPARE(messages_[0].icon(), message::kIconExclamation);
        QCOMPARE(window().startButton()->text(), QStringLiteral("开始采集"));
    }
    void setList(const QStringList& addresses) {
        child<QPlainTextEdit>(window(), "编辑框列表")->setPlainText(addresses.join(u'\n'));
    }

    std::unique_ptr<tidewell::tools::FakePortalProcess> portal_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Program> program_;
    std::vector<MessageRequest> messages_;
    int answer_ = message::kIdOk;
    std::vector<PauseRecord> pauses_;
    // Runs on the window's thread at each pause; returning false lets the pause take its time.
    std::function<void(int)> onPause_;
    std::unique_ptr<tidewell::tools::FakePortalProcess> stallingPortal_;
};

void RunTest::initTestCase() {
    portal_ = std::make_unique<tidewell::tools::FakePortalProcess>();
    qputenv("http_proxy", QByteArray::fromStdString(portal_->proxyUrl()));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void RunTest::cleanupTestCase() {
    portal_.reset();
}

void RunTest::init() {
    qputenv("http_proxy", QByteArray::fromStdString(portal_->proxyUrl()));
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    pauses_.clear();
    onPause_ = nullptr;
    program_ = std::make_unique<Program>(toLocal(dir_->path()));
    program_->shell().setMessageHook([this](const MessageRequest& request) {
        messages_.push_back(request);
        return request.text.contains(u'？') ? answer_ : message::kIdOk;
    });
    // The expected files are in the design's encoding, whatever the locale.
    program_->moreSettings().Set(tidewell::collect::Setting::Encoding, "gb18030");
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    child<QLineEdit>(window(), "编辑框保存目录")->setText(outputFolder());
    child<QPlainTextEdit>(window(), "编辑框保存模板")->setPlainText(QStringLiteral("#评论#"));
    // Every page pauses; each pause takes a look at the window (on its thread, after what the
    // run reported before it has been shown) and then waits as a run does.
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("0.01"));
    RunController& runs = program_->runs();
    runs.SetWaitHook([this, &runs](std::chrono::milliseconds duration) {
        QMetaObject::invokeMethod(
            &window(),
            [this] {
                const int pause = static_cast<int>(pauses_.size());
                pauses_.push_back(
                    {window().progressLabel()->text(), window().displayBox()->toPlainText(),
                     window().progressBar()->value(), window().progressBar()->maximum()});
                if (onPause_) {
                    onPause_(pause);
                }
            },
            Qt::BlockingQueuedConnection);
        return runs.Stop().WaitFor(duration);
    });
}

void RunTest::barCountsTheThreadsPagesAfterItsFirst() {
    // 250 comments fill three pages; the fourth, empty, ends the thread.
    setList({kNews + QStringLiteral("/comment/skin/default.html?channel=gn&newsid=gen-250-1")});
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(pauses_.size(), std::size_t{4});
    const int expected[][2] = {{1, 3}, {2, 3}, {3, 3}, {4, 4}};
    for (size_t i = 0; i < pauses_.size(); ++i) {
        QCOMPARE(pauses_[i].progress, expected[i][0]);
        QCOMPARE(pauses_[i].maximum, expected[i][1]);
    }
}

// 更新所选 in the archive window runs an update of the chosen thread only, shown as a run is,
// and leaves the window's list as it was.
void RunTest::archiveWindowUpdatesTheChosenThreads() {
    const QString first =
        kNews + QStringLiteral("/comment/skin/default.html?channel=gn&newsid=gen-250-1");
    const QString second = kNews + QStringLiteral("/gn/seven-comments.html");
    setList({first, second});
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));

    QTest::mouseClick(child<QWidget>(window(), "图片采集存档"), Qt::LeftButton);
    ArchiveWindow* archiveWindow = program_->archiveWindow();
    QVERIFY(archiveWindow != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(archiveWindow->threadModel().rowCount(), 2, 60000);
    auto* view = child<QTableView>(*archiveWindow, "表格主题");
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    int row = -1;
    for (int i = 0; i < archiveWindow->threadModel().rowCount(); ++i) {
        if (archiveWindow->threadModel().rows()[static_cast<size_t>(i)].key.newsid == "gen-250-1") {
            row = i;
        }
    }
    QVERIFY(row >= 0);
    view->selectionModel()->setCurrentIndex(
        proxy->mapFromSource(archiveWindow->threadModel().index(row, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    messages_.clear();
    QTest::mouseClick(child<QPushButton>(*archiveWindow, "按钮更新所选"), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(messages_.size(), std::size_t{1});
    QVERIFY2(messages_[0].text.startsWith(QStringLiteral("采集完成")),
             qPrintable(messages_[0].text));

    tidewell::archive::Result<tidewell::archive::Archive> archive =
        tidewell::archive::Archive::OpenReadOnly(
            tidewell::archive::Archive::PathIn(toLocal(outputFolder())));
    QVERIFY(archive.ok());
    const auto runs = archive->Runs(true);
    QVERIFY(runs.ok());
    QCOMPARE(runs->size(), size_t{2});
    QCOMPARE(fromLocal(runs->back().addressList), first);
    QCOMPARE(child<QPlainTextEdit>(window(), "编辑框列表")->toPlainText(), first + u'\n' + second);
}

void RunTest::cleanup() {
    program_.reset();
    dir_.reset();
    stallingPortal_.reset();
}

void RunTest::fullRunWritesTheFilesAndReports() {
    // Three lines, the second blank: the progress counts it, nothing is collected for it.
    setList({kNews + QStringLiteral("/gn/seven-comments.html"), QStringLiteral("  "),
             kNews + QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title")});
    QSignalSpy progress(window().progressBar(), &QProgressBar::valueChanged);
    QSignalSpy finished(&program_->runs(), &RunController::finished);

    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));

    // Seven comments over three pages, one file; the last line of the file has no CR LF.
    QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻.txt"))),
             kSevenComments.join(QStringLiteral("\r\n")));
    QCOMPARE(
        fromLocal(outputFile(QStringLiteral("中东局势／最新进展？各方回应：停火／谈判？.txt"))),
        QStringLiteral("标题里有斜杠和问号。\r\n文件名要处理好。"));

    // The bar counts pages over the list: four of the first thread (the empty one that ends it
    // included), one for the blank line, two of the last thread. It never goes back before the
    // end resets it.
    QCOMPARE(window().progressBar()->maximum(), 7);
    QList<int> values;
    for (const QList<QVariant>& change : progress) {
        values << change.at(0).toInt();
    }
    QVERIFY(values.size() >= 2);
    QCOMPARE(values.takeLast(), 0);
    QVERIFY2(std::is_sorted(values.begin(), values.end()),
             qPrintable(QString::number(values.size())));
    QCOMPARE(values.last(), 7);

    // One pause after each page, the empty page that ends a thread included.
    QCOMPARE(pauses_.size(), std::size_t{4 + 2});
    QVERIFY2(withFinish(pauses_[0].label, QStringLiteral("(3:1) 1 页：七条评论分三页的新闻")),
             qPrintable(pauses_[0].label));
    QCOMPARE(pauses_[0].display, kSevenComments.mid(0, 3).join(u'\n'));
    QCOMPARE(pauses_[0].progress, 1);
    QVERIFY2(withFinish(pauses_[2].label, QStringLiteral("(3:1) 3 页：七条评论分三页的新闻")),
             qPrintable(pauses_[2].label));
    QVERIFY2(withFinish(pauses_[4].label,
                        QStringLiteral("(3:3) 1 页：中东局势/最新进展?各方回应：停火/谈判?")),
             qPrintable(pauses_[4].label));
    QCOMPARE(pauses_[4].progress, 6);
    QCOMPARE(window().progressLabel()->parentWidget(), window().progressBar());
    QCOMPARE(window().progressLabel()->pos(), QPoint(10, 0));

    // The end: progress and label reset, the button idle, and the message.
    QCOMPARE(window().progressBar()->value(), 0);
    QCOMPARE(window().progressLabel()->text(), QString());
    QCOMPARE(window().startButton()->text(), QStringLiteral("开始采集"));
    QCOMPARE(window().displayBox()->toPlainText(),
             QStringLiteral("标题里有斜杠和问号。\n文件名要处理好。"));
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].text, QStringLiteral("采集完成！\n文件保存在：") + outputFolder() + u'/');
    QCOMPARE(messages_[0].title, QStringLiteral("Brenvik·Tidewell"));
    QCOMPARE(messages_[0].icon(), message::kIconInformation);
}

void RunTest::previewShowsOnePageInTheTextDialog() {
    setList({kNews + QStringLiteral("/gn/seven-comments.html"),
             kNews + QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title")});
    QString prompt;
    QString title;
    QString content;
    bool viewOnly = false;
    int shown = 0;
    program_->dialogs().setShownHook([&](TextDialogWindow& dialog) {
        ++shown;
        prompt = dialog.findChild<QTextEdit*>(QStringLiteral("编辑框提示"))->toPlainText();
        title = dialog.windowTitle();
        content = child<QPlainTextEdit>(dialog, "编辑框正文")->toPlainText();
        viewOnly = child<QPushButton>(dialog, "按钮确定")->isHidden();
        dialog.close();
    });

    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mousePress(window().startButton(), Qt::RightButton);
    QTest::mouseRelease(window().startButton(), Qt::RightButton);
    QVERIFY(finished.wait(60000));

    QCOMPARE(shown, 1);
    QCOMPARE(title, QStringLiteral("预览一页评论："));
    QCOMPARE(prompt, QStringLiteral("七条评论分三页的新闻"));
    QCOMPARE(content, kSevenComments.mid(0, 3).join(u'\n'));
    QVERIFY(viewOnly);
    // A preview writes nothing and ends without a message.
    QCOMPARE(outputFile(QStringLiteral("七条评论分三页的新闻.txt")), std::string("<missing>"));
    QVERIFY(messages_.empty());
    QCOMPARE(window().startButton()->text(), QStringLiteral("开始采集"));
    QCOMPARE(window().progressBar()->value(), 0);
}

void RunTest::secondPressDuringAPauseStops_data() {
    QTest::addColumn<bool>("rightButton");
    QTest::newRow("left click") << false;
    QTest::newRow("right press") << true;
}

void RunTest::secondPressDuringAPauseStops() {
    QFETCH(bool, rightButton);
    setList({kNews + QStringLiteral("/gn/seven-comments.html"),
             kNews + QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title")});
    // A long pause; the press arrives from the window's event queue while the run waits.
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("600"));
    int dialogs = 0;
    program_->dialogs().setShownHook([&](TextDialogWindow& dialog) {
        ++dialogs;
        dialog.close();
    });
    QString captionAfterPress;
    onPause_ = [&](int pause) {
        if (pause != 0) {
            return;
        }
        QTimer::singleShot(0, window().startButton(), [&] {
            if (rightButton) {
                QTest::mousePress(window().startButton(), Qt::RightButton);
                QTest::mouseRelease(window().startButton(), Qt::RightButton);
            } else {
                QTest::mouseClick(window().startButton(), Qt::LeftButton);
            }
            captionAfterPress = window().startButton()->text();
        });
    };

    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));

    QCOMPARE(captionAfterPress, QStringLiteral("正在停止.."));
    // The pause ended at the stop, and no other page or address was tried.
    QCOMPARE(pauses_.size(), std::size_t{1});
    QCOMPARE(dialogs, 0);
    expectStoppedAfterPageOne();
    QCOMPARE(window().progressBar()->value(), 0);
    QCOMPARE(window().progressLabel()->text(), QString());
}

void RunTest::stopDuringAStalledFetch() {
    // Page 2 of the thread never comes; the window answers while the run waits for it, and a
    // press ends the fetch: the page counts as not received, page 1 is kept.
    stallingPortal_ = std::make_unique<tidewell::tools::FakePortalProcess>(
        std::vector<std::string>{"--fault", "stall=600000@seven-comments#3"});
    qputenv("http_proxy", QByteArray::fromStdString(stallingPortal_->proxyUrl()));
    setList({kNews + QStringLiteral("/gn/seven-comments.html"),
             kNews + QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title")});
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    // After the pause of page 1 the run asks for page 2, which stalls.
    QTRY_COMPARE_WITH_TIMEOUT(pauses_.size(), std::size_t{1}, 30000);
    QTRY_COMPARE(window().startButton()->text(), QStringLiteral("停止采集"));
    // The window keeps answering: a timer of its own still fires.
    QSignalSpy tick(window().findChild<QTimer*>(QStringLiteral("时钟官网")), &QTimer::timeout);
    QVERIFY(tick.wait(5000));

    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QCOMPARE(window().startButton()->text(), QStringLiteral("正在停止.."));
    QVERIFY(finished.wait(60000));
    QCOMPARE(pauses_.size(), std::size_t{1});
    expectStoppedAfterPageOne();
}

void RunTest::pageLimitEditedDuringARun() {
    // Typed after page 1: the run reads the limit before page 2 and stops after it.
    setList({kNews + QStringLiteral("/gn/seven-comments.html")});
    onPause_ = [&](int pause) {
        if (pause == 0) {
            auto* limit = child<QLineEdit>(window(), "编辑框采集页数");
            limit->selectAll();
            QTest::keyClicks(limit, QStringLiteral("2"));
        }
    };
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(pauses_.size(), std::size_t{2});
    QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻.txt"))),
             kSevenComments.mid(0, 6).join(QStringLiteral("\r\n")));
}

void RunTest::stoppedRunGoesOnAfterTheQuestion() {
    // A run stopped after page 1 of three; the next press asks, and Yes goes on from there.
    setList(
        {kNews + QStringLiteral("/comment/skin/default.html?channel=gn&newsid=seven-comments")});
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("600"));
    onPause_ = [&](int pause) {
        if (pause == 0) {
            QTimer::singleShot(0, window().startButton(),
                               [&] { QTest::mouseClick(window().startButton(), Qt::LeftButton); });
        }
    };
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻.txt"))),
             kSevenComments.mid(0, 3).join(QStringLiteral("\r\n")));

    onPause_ = nullptr;
    answer_ = message::kIdYes;
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("0.01"));
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(messages_.size(), std::size_t{3});
    QCOMPARE(messages_[1].text, QStringLiteral("上次采集未完成，是否从中断处继续？"));
    QCOMPARE(messages_[1].flags & 0xF, message::kYesNo);
    // The thread is whole, in its own file: the stopped run's file was its own to replace.
    QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻.txt"))),
             kSevenComments.join(QStringLiteral("\r\n")));
    QCOMPARE(outputFile(QStringLiteral("七条评论分三页的新闻(2).txt")), std::string("<missing>"));

    // Finished now: the next press asks nothing and writes beside the file it did not write.
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(messages_.size(), std::size_t{4});
    QCOMPARE(fromLocal(outputFile(QStringLiteral("七条评论分三页的新闻(2).txt"))),
             kSevenComments.join(QStringLiteral("\r\n")));
}

void RunTest::damagedArchiveIsRefusedWithOneLine() {
    // The save folder holds an archive that is no database: the run is refused before any
    // fetch, with one line under a warning, and the file stays as it was.
    setList({kNews + QStringLiteral("/gn/seven-comments.html")});
    QVERIFY(QDir().mkpath(outputFolder()));
    const std::string archive =
        toLocal(outputFolder() + QStringLiteral("/tidewell-archive.sqlite"));
    const std::string garbage(4096, 'x');
    QVERIFY(tidewell::platform::writeFileAtomic(archive, garbage));
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(messages_.size(), std::size_t{1});
    QVERIFY(messages_[0].text.startsWith(QStringLiteral("无法使用采集存档：")));
    QVERIFY(!messages_[0].text.contains(u'\n'));
    QCOMPARE(messages_[0].icon(), message::kIconExclamation);
    QCOMPARE(tidewell::platform::readWholeFile(archive).value_or(""), garbage);
    QCOMPARE(outputFile(QStringLiteral("七条评论分三页的新闻.txt")), std::string("<missing>"));
    QCOMPARE(window().startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!program_->runs().Running());
}

void RunTest::setUpOfMoreSettingsReachesTheRun_data() {
    QTest::addColumn<QString>("encoding");  // the dialog's choice; empty leaves it alone
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("utf8Files");
    // The test's locale is C.UTF-8: an encoding not chosen follows it.
    QTest::newRow("locale") << "" << 1 << true << true;
    QTest::newRow("UTF-8") << "UTF-8" << 1 << true << true;
    QTest::newRow("GB18030") << "GB18030" << 1 << true << false;
    QTest::newRow("GB18030, two jobs") << "GB18030" << 2 << true << false;
    QTest::newRow("UTF-8, no archive") << "UTF-8" << 2 << false << true;
}

void RunTest::setUpOfMoreSettingsReachesTheRun() {
    QFETCH(QString, encoding);
    QFETCH(int, jobs);
    QFETCH(bool, recording);
    QFETCH(bool, utf8Files);
    // A fresh start in this test's locale, without init's pinned encoding.
    program_->moreSettings().Set(tidewell::collect::Setting::Encoding, "");
    setList({kNews + QStringLiteral("/gn/seven-comments.html"),
             kNews + QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title")});

    QTest::mouseClick(child<QPushButton>(window(), "按钮更多设置"), Qt::LeftButton);
    MoreSettingsDialog* dialog = program_->moreSettingsDialog();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->isVisible());
    if (!encoding.isEmpty()) {
        auto* box = child<QComboBox>(*dialog, "组合框文件编码");
        box->setCurrentIndex(box->findText(encoding));
    }
    child<QSpinBox>(*dialog, "数字框同时采集")->setValue(jobs);
    child<QCheckBox>(*dialog, "复选框记录存档")->setChecked(recording);
    QTest::mouseClick(child<QPushButton>(*dialog, "按钮确定"), Qt::LeftButton);

    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].icon(), message::kIconInformation);

    const QString seven = kSevenComments.join(QStringLiteral("\r\n"));
    const QString slash = QStringLiteral("标题里有斜杠和问号。\r\n文件名要处理好。");
    const auto bytes = [utf8Files](const QString& text) {
        return utf8Files ? text.toStdString() : toLocal(text);
    };
    QCOMPARE(outputFile(QStringLiteral("七条评论分三页的新闻.txt")), bytes(seven));
    QCOMPARE(outputFile(QStringLiteral("中东局势／最新进展？各方回应：停火／谈判？.txt")),
             bytes(slash));
    QCOMPARE(QFileInfo::exists(outputFolder() + QStringLiteral("/tidewell-archive.sqlite")),
             recording);
}

void RunTest::resumedRunKeepsItsEncoding() {
    // A run stopped after page 1 in GB18030 goes on in GB18030 though UTF-8 has been chosen
    // since: one file in two encodings could not be read.
    setList(
        {kNews + QStringLiteral("/comment/skin/default.html?channel=gn&newsid=seven-comments")});
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("600"));
    onPause_ = [&](int pause) {
        if (pause == 0) {
            QTimer::singleShot(0, window().startButton(),
                               [&] { QTest::mouseClick(window().startButton(), Qt::LeftButton); });
        }
    };
    QSignalSpy finished(&program_->runs(), &RunController::finished);
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));

    onPause_ = nullptr;
    answer_ = message::kIdYes;
    program_->moreSettings().Set(tidewell::collect::Setting::Encoding, "utf-8");
    child<QLineEdit>(window(), "编辑框页延时秒")->setText(QStringLiteral("0.01"));
    QTest::mouseClick(window().startButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QCOMPARE(messages_[1].text, QStringLiteral("上次采集未完成，是否从中断处继续？"));
    QCOMPARE(outputFile(QStringLiteral("七条评论分三页的新闻.txt")),
             toLocal(kSevenComments.join(QStringLiteral("\r\n"))));
}

QTEST_MAIN(RunTest)
#include "run_test.moc"
