/*
 * Drives the whole program through its main window under QtTest. Before each test, init gives it a
 * fresh temporary directory. start then builds a Program rooted there, sends every message box
 * into messages_ with an OK answer, and shows the window. Tests change widgets found by object
 * name, click or close, and then check the exact bytes of the settings file and the list side
 * file. Many tests then start a second Program on the same directory to see what comes back. The
 * last tests check the command-line answers in-process and by running the built binary with no
 * display.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive_window.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/more_settings.h"
#include "app/more_settings_dialog.h"
#include "app/run_controller.h"
#include "app/startup.h"
#include "app/tests/find_child.h"
#include "archive/tests/comment_fixture.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tidewell_config.h"

using namespace tidewell::app;
namespace archive = tidewell::archive;
using tidewell::app::testing::child;
using tidewell::platform::local;

namespace {

// Reads a file whole from a path in the local encoding. When readWholeFile gives no value, the
// result is the text "<missing>", so a comparison against any expected content fails, including
// the empty string.
std::string readFile(const std::string& localPath) {
    return tidewell::platform::readWholeFile(localPath).value_or("<missing>");
}

}  // namespace

// QtTest runs each private slot as one test, calling init before it. A slot ending in _data
// supplies rows for the slot of the same name without the suffix, and that slot runs once per row.
class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void settingsFileIsNamedAfterTheProduct();
    void firstStartShowsEveryDesignText();
    void closingWritesTheSettingsAndTheNextStartShowsThem();
    void emptiedValuesComeBackAsStored();
    void saveControlsSaveAndSaySo();
    void saveFolderBoxReadsTheDesignTextAsEmpty_data();
    void saveFolderBoxReadsTheDesignTextAsEmpty();
    void moreSettingsAreKeptOnceGiven();
    void archiveButtonOpensTheSaveFoldersArchive();
    void closingDuringARunAsksItToStop();
    void windowPlaceIsRestoredAndFitsTheScreen_data();
    void windowPlaceIsRestoredAndFitsTheScreen();
    void windowPlaceIsKeptWhenTheUserChangesIt();
    void commandLineAnswers_data();
    void commandLineAnswers();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();

  private:
    // The temporary directory converted to the local encoding, the form that Program and the
    // platform file functions take.
    std::string directory() const { return toLocal(dir_->path()); }
    // Every test reads and writes this path, so it must agree with what
    // settingsFileIsNamedAfterTheProduct checks.
    std::string settingsFile() const { return Program::SettingsPath(directory()); }
    // The address list is not kept in the ini; closing writes the list box to this side file under
    // the inibin subfolder.
    std::string listFile() const { return directory() + local("/inibin/主界面-列表.ibn"); }
    // Each call builds a new Program on the same directory, so a later start in the same test
    // reads what an earlier one wrote on close. The hook records each message request and answers
    // kIdOk, so no message box waits for a click.
    std::unique_ptr<Program> start() {
        auto program = std::make_unique<Program>(directory());
        program->shell().setMessageHook([this](const MessageRequest& request) {
            messages_.push_back(request);
            return message::kIdOk;
        });
        // Shown like a real start, so close, activation and exposure checks act on a visible
        // window.
        program->window().show();
        return program;
    }

    // Replaced in init for each test; by default QTemporaryDir removes its folder when destroyed,
    // so no settings file carries over between tests or data rows.
    std::unique_ptr<QTemporaryDir> dir_;
    // Every message request made through the hook, in call order. It is cleared in init, and tests
    // check its size to prove a message was or was not shown.
    std::vector<MessageRequest> messages_;
};

// Runs before every test function and before each row of a data-driven one, so each run starts
// with an empty directory and no recorded messages.
void ProgramTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
}

// The directory here is not ASCII, which checks that the name is joined in the local encoding
// without being mangled.
void ProgramTest::settingsFileIsNamedAfterTheProduct() {
    QCOMPARE(Program::SettingsPath(local("/opt/程序")), local("/opt/程序/Brenvik·Tidewell.ini"));
}

// Starting on an empty directory shows every box with its built-in text, read through EditText and
// converted from the local encoding.
void ProgramTest::firstStartShowsEveryDesignText() {
    auto program = start();
    MainWindow& window = program->window();
    QCOMPARE(fromLocal(window.EditText("编辑框保存模板")),
             QStringLiteral("#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#"));
    QCOMPARE(fromLocal(window.EditText("编辑框页延时秒")), QStringLiteral("0"));
    QCOMPARE(fromLocal(window.EditText("编辑框采集页数")), QStringLiteral("全部"));
    QCOMPARE(fromLocal(window.EditText("编辑框几条保存")), QStringLiteral("全部"));
    // The save folder box is empty and shows the folder that empty stands for.
    QCOMPARE(fromLocal(window.EditText("编辑框保存目录")), QString());
    // Although the box is empty, its placeholder shows the program directory joined with the
    // default subfolder name, so the user still sees where saving goes.
    QCOMPARE(child<QLineEdit>(window, "编辑框保存目录")->placeholderText(),
             fromLocal(directory()) + QStringLiteral("/保存目录"));
    QCOMPARE(fromLocal(window.EditText("编辑框评论最少字数")), QStringLiteral("0"));
    QCOMPARE(fromLocal(window.EditText("编辑框评论最多字数")), QStringLiteral("200"));
    QCOMPARE(fromLocalLines(window.EditText("编辑框列表")), MainWindow::SampleAddressList());
    QCOMPARE(child<QPushButton>(window, "按钮开始采集")->text(), QStringLiteral("开始采集"));
    // Binding created the settings file; nothing is written before a save.
    QCOMPARE(readFile(settingsFile()), std::string());
    QVERIFY(messages_.empty());
}

void ProgramTest::closingWritesTheSettingsAndTheNextStartShowsThem() {
    const QString list =
        QStringLiteral("http://news.example/a/1.html\nhttp://news.example/b/2.html");
    {
        auto program = start();
        MainWindow& window = program->window();
        child<QPlainTextEdit>(window, "编辑框保存模板")
            ->setPlainText(QStringLiteral("#评论#\n#时间#"));
        child<QPlainTextEdit>(window, "编辑框列表")->setPlainText(list);
        // close returns true: the close is accepted, and the settings and the list are written
        // during it.
        QVERIFY(window.close());
    }
    // The empty save folder box is written as a first start has always written it, and the
    // settings of 更多设置, never given, not at all.
    const std::string expected = local(
        "[主界面]\r\n评论最多=200\r\n评论最少=0\r\n保存目录=不填则当前程序目录\r\n几条保存=全部\r\n"
        "采集页数=全部\r\n页延时秒=0\r\n保存模板=#评论#┊*┊#时间#");
    // Keys come in a fixed order with CRLF between lines and no line end after the last one. The
    // two-line template is joined with the ┊*┊ marker so it fits on one ini line, and the second
    // start below splits it back into lines.
    QCOMPARE(readFile(settingsFile()), expected);
    // The list is written in the form toLocalLines gives for the typed text.
    QCOMPARE(readFile(listFile()), toLocalLines(list));

    auto program = start();
    MainWindow& window = program->window();
    QCOMPARE(child<QPlainTextEdit>(window, "编辑框保存模板")->toPlainText(),
             QStringLiteral("#评论#\n#时间#"));
    QCOMPARE(child<QPlainTextEdit>(window, "编辑框列表")->toPlainText(), list);
    // The file holds the design text for the save folder, yet the box comes back empty.
    QCOMPARE(child<QLineEdit>(window, "编辑框保存目录")->text(), QString());
    QCOMPARE(child<QLineEdit>(window, "编辑框采集页数")->text(), QStringLiteral("全部"));
    QVERIFY(messages_.empty());
}

// Checks that clearing values round-trips: the list and the text boxes are emptied or changed,
// then read back on the next start.
void ProgramTest::emptiedValuesComeBackAsStored() {
    {
        auto program = start();
        MainWindow& window = program->window();
        child<QPlainTextEdit>(window, "编辑框列表")->clear();
        child<QLineEdit>(window, "编辑框评论最多字数")->clear();
        child<QLineEdit>(window, "编辑框采集页数")->setText(QStringLiteral("3"));
        window.close();
    }
    // An emptied list is still written, as an empty file rather than no file.
    QCOMPARE(readFile(listFile()), std::string());
    auto program = start();
    MainWindow& window = program->window();
    // An empty side file gives the sample list back; an empty text value stays empty.
    QCOMPARE(child<QPlainTextEdit>(window, "编辑框列表")->toPlainText(),
             MainWindow::SampleAddressList());
    // A cleared number box stays empty instead of falling back to its default of 200.
    QCOMPARE(child<QLineEdit>(window, "编辑框评论最多字数")->text(), QString());
    QCOMPARE(child<QLineEdit>(window, "编辑框采集页数")->text(), QStringLiteral("3"));
}

void ProgramTest::saveControlsSaveAndSaySo() {
    auto program = start();
    MainWindow& window = program->window();
    child<QLineEdit>(window, "编辑框页延时秒")->setText(QStringLiteral("1.5"));
    // Clicking the picture saves at once, without closing the window, and reports it with exactly
    // one message.
    QTest::mouseClick(child<QWidget>(window, "图片保存配置"), Qt::LeftButton);
    QVERIFY(readFile(settingsFile()).find(local("页延时秒=1.5")) != std::string::npos);
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].text, QStringLiteral("保存完毕！"));
    QCOMPARE(messages_[0].title, QStringLiteral("Brenvik："));
    QCOMPARE(messages_[0].flags, message::kIconInformation + message::kSystemModal);

    child<QLineEdit>(window, "编辑框页延时秒")->setText(QStringLiteral("2"));
    // A press alone is enough for the link to save; the second recorded message shows it reported
    // again.
    QTest::mousePress(child<QWidget>(window, "链接保存配置"), Qt::LeftButton);
    // The trailing CRLF checks that the whole value is now 2 and that another key follows it.
    QVERIFY(readFile(settingsFile()).find(local("页延时秒=2\r\n")) != std::string::npos);
    QCOMPARE(messages_.size(), std::size_t{2});
}

void ProgramTest::saveFolderBoxReadsTheDesignTextAsEmpty_data() {
    QTest::addColumn<QString>("stored");  // 保存目录 in the file; "-" for no key
    QTest::addColumn<QString>("typed");   // what the user types after the start; "-" for nothing
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("written");
    // In the rows below, the design text and a missing key both read as an empty box. The design
    // text is written back only when the box stays empty and the file held no other value; a
    // stored empty value is written back empty.
    QTest::newRow("no key") << "-"
                            << "-"
                            << ""
                            << "不填则当前程序目录";
    QTest::newRow("design text") << "不填则当前程序目录"
                                 << "-"
                                 << ""
                                 << "不填则当前程序目录";
    QTest::newRow("empty") << ""
                           << "-"
                           << ""
                           << "";
    QTest::newRow("a folder") << "/srv/评论"
                              << "-"
                              << "/srv/评论"
                              << "/srv/评论";
    QTest::newRow("folder emptied") << "/srv/评论"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("design text, folder typed") << "不填则当前程序目录"
                                               << "~/评论"
                                               << "~/评论"
                                               << "~/评论";
    // The shown column is not checked in rows that type, because the box is compared only when
    // nothing is typed. Typed design text is written back as typed.
    QTest::newRow("design text typed") << ""
                                       << "不填则当前程序目录"
                                       << "不填则当前程序目录"
                                       << "不填则当前程序目录";
}

void ProgramTest::saveFolderBoxReadsTheDesignTextAsEmpty() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, written);
    const std::string file = settingsFile();
    // The file holds only the section header and this one key, with no line end after it, so every
    // other setting falls back to its default.
    if (stored != QStringLiteral("-")) {
        QVERIFY(tidewell::platform::writeFileAtomic(
            file, local("[主界面]\r\n") + toLocal(QStringLiteral("保存目录=") + stored)));
    }
    auto program = start();
    MainWindow& window = program->window();
    auto* box = child<QLineEdit>(window, "编辑框保存目录");
    if (typed != QStringLiteral("-")) {
        box->setText(typed);
    } else {
        QCOMPARE(box->text(), shown);
    }
    window.close();
    // The check splits the file on CRLF and looks for the exact line, so a longer value that
    // starts with the expected text cannot pass. The failure message joins the lines with | so
    // they can be read.
    const QStringList lines = fromLocal(readFile(file)).split(QStringLiteral("\r\n"));
    QVERIFY2(lines.contains(QStringLiteral("保存目录=") + written), qPrintable(lines.join(u'|')));
}

void ProgramTest::archiveButtonOpensTheSaveFoldersArchive() {
    const QString folder = dir_->filePath(QStringLiteral("存档目录"));
    QVERIFY(QDir().mkpath(folder));
    // The fixture archive goes where Archive::PathIn places it for this folder, and the window
    // must open that same path.
    QVERIFY(archive::testing::WriteFixtureArchive(archive::Archive::PathIn(toLocal(folder))));
    auto program = start();
    MainWindow& window = program->window();
    // The folder is set straight into the box, because the archive button opens the archive of the
    // folder in that box.
    window.SetEditText("编辑框保存目录", toLocal(folder));
    // The archive window is created only on first use.
    QVERIFY(program->archiveWindow() == nullptr);
    QTest::mouseClick(child<QWidget>(window, "图片采集存档"), Qt::LeftButton);
    ArchiveWindow* archiveWindow = program->archiveWindow();
    QVERIFY(archiveWindow != nullptr);
    QVERIFY(archiveWindow->isVisible());
    // The window is not modal, so the main window stays usable while it is open.
    QVERIFY(!archiveWindow->isModal());
    QCOMPARE(archiveWindow->archivePath(), archive::Archive::PathIn(toLocal(folder)));
    // The thread model may fill after the click returns, so the row count is polled until it
    // reaches the two rows the fixture gives.
    QTRY_COMPARE(archiveWindow->threadModel().rowCount(), 2);
    // The link beside the picture opens the same window again.
    archiveWindow->hide();
    QTest::mouseClick(child<QWidget>(window, "链接采集存档"), Qt::LeftButton);
    // The same pointer: a second opening reuses the window and does not build a new one.
    QCOMPARE(program->archiveWindow(), archiveWindow);
    QVERIFY(archiveWindow->isVisible());
}

void ProgramTest::moreSettingsAreKeptOnceGiven() {
    {
        auto program = start();
        MainWindow& window = program->window();
        // Like the archive window, the dialog exists only after it is first asked for.
        QVERIFY(program->moreSettingsDialog() == nullptr);
        QTest::mouseClick(child<QPushButton>(window, "按钮更多设置"), Qt::LeftButton);
        MoreSettingsDialog* dialog = program->moreSettingsDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        // The test runs in a UTF-8 locale: the files are UTF-8 until the user says otherwise.
        auto* encoding = child<QComboBox>(*dialog, "组合框文件编码");
        QCOMPARE(encoding->currentText(), QStringLiteral("UTF-8"));
        QCOMPARE(child<QSpinBox>(*dialog, "数字框同时采集")->value(), 1);
        QCOMPARE(child<QDoubleSpinBox>(*dialog, "数字框每秒请求")->value(), 0.0);
        QVERIFY(child<QCheckBox>(*dialog, "复选框记录存档")->isChecked());

        // Index 1 is the entry later shown as GB18030.
        encoding->setCurrentIndex(1);
        child<QSpinBox>(*dialog, "数字框同时采集")->setValue(4);
        child<QDoubleSpinBox>(*dialog, "数字框每秒请求")->setValue(2.5);
        QTest::mouseClick(child<QPushButton>(*dialog, "按钮确定"), Qt::LeftButton);
        // The OK button hides the dialog and applies the values to moreSettings at once, before
        // any close.
        QVERIFY(!dialog->isVisible());
        QVERIFY(!program->moreSettings().Utf8Output());
        QCOMPARE(program->moreSettings().Jobs(), 4);
        QCOMPARE(program->moreSettings().MaxRate(), 2.5);

        // 取消 leaves the settings as they are; Ctrl+, opens the dialog too.
        window.activateWindow();
        // The Ctrl+comma shortcut reaches the window only while it is active, so the test waits
        // for activation first.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(encoding->currentText(), QStringLiteral("GB18030"));
        child<QCheckBox>(*dialog, "复选框记录存档")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(*dialog, "按钮取消"), Qt::LeftButton);
        // Cancel drops the unchecked box, and Recording keeps its earlier value.
        QVERIFY(program->moreSettings().Recording());
        window.close();
    }
    const std::string bytes = readFile(settingsFile());
    // Only values given through OK are written. The encoding is stored as gb18030, not as the text
    // the combo box shows.
    for (const char* line : {"文件编码=gb18030\r\n", "同时采集=4\r\n", "每秒请求=2.5\r\n"}) {
        QVERIFY2(bytes.find(local(line)) != std::string::npos, line);
    }
    // Recording was changed only in a cancelled dialog, so its key is never written.
    QVERIFY(bytes.find(local("记录存档=")) == std::string::npos);

    auto program = start();
    QVERIFY(!program->moreSettings().Utf8Output());
    QCOMPARE(program->moreSettings().Jobs(), 4);
    QCOMPARE(program->moreSettings().MaxRate(), 2.5);
    // The missing key reads back as Recording on.
    QVERIFY(program->moreSettings().Recording());
}

void ProgramTest::closingDuringARunAsksItToStop() {
    // Nothing listens on the proxy's port: the run's first fetch gets no reply and the run
    // waits to try again, until it is asked to stop.
    qputenv("http_proxy", "http://127.0.0.1:9");
    // The variable is set before start, so the program's fetches use the proxy.
    auto program = start();
    MainWindow& window = program->window();
    // The flag is atomic because the test polls it while the run sets it from inside the wait
    // hook.
    std::atomic<bool> waiting{false};
    RunController& runs = program->runs();
    // The hook replaces the run's wait between tries. It flags that the run reached a wait, then
    // blocks on the stop signal for up to an hour, so the run stays stuck until something requests
    // a stop.
    runs.SetWaitHook([&](std::chrono::milliseconds) {
        waiting = true;
        return runs.Stop().WaitFor(std::chrono::hours(1));
    });
    child<QPlainTextEdit>(window, "编辑框列表")
        ->setPlainText(QStringLiteral("http://" TIDEWELL_NEWS_HOST
                                      "/comment/skin/default.html?channel=gn&newsid=x"));
    child<QLineEdit>(window, "编辑框保存目录")->setText(dir_->path() + QStringLiteral("/out"));
    child<QLineEdit>(window, "编辑框几条保存")->setText(QStringLiteral("5"));
    QTest::mouseClick(child<QPushButton>(window, "按钮开始采集"), Qt::LeftButton);
    QTRY_VERIFY(waiting.load());
    // The button text changes while the run is active; it is polled because it may update after
    // the run starts.
    QTRY_COMPARE(child<QPushButton>(window, "按钮开始采集")->text(), QStringLiteral("停止采集"));
    // Closing during a run requests a stop, sets the button to its stopping text and still writes
    // the settings.
    window.close();
    QVERIFY(runs.Stop().Requested());
    QCOMPARE(child<QPushButton>(window, "按钮开始采集")->text(), QStringLiteral("正在停止.."));
    QVERIFY(readFile(settingsFile()).find(local("几条保存=5")) != std::string::npos);
    // The run ends by itself, without a message for a closed window.
    QTRY_VERIFY(!runs.Running());
    QVERIFY(messages_.empty());
    // Removed so later tests do not fetch through the proxy.
    qunsetenv("http_proxy");
}

void ProgramTest::windowPlaceIsRestoredAndFitsTheScreen_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QRect>("restored");
    QTest::addColumn<bool>("maximised");
    // An empty rectangle: the window lies within the screen's available area, at least as large
    // as the smallest layout where that fits.
    QTest::newRow("nothing kept") << QString() << QRect() << false;
    QTest::newRow("kept place within the screen")
        << "位置=0\r\n左边=20\r\n顶边=10\r\n宽度=700\r\n高度=480" << QRect(20, 10, 700, 480)
        << false;
    QTest::newRow("off the screen and too large")
        << "位置=0\r\n左边=5000\r\n顶边=-300\r\n宽度=3000\r\n高度=2000" << QRect() << false;
    // Each of these rows is rejected and falls back to a fitted place: a negative width, values
    // that overflow an int, or a value that is not a number.
    QTest::newRow("too small") << "左边=30\r\n顶边=20\r\n宽度=-5\r\n高度=12" << QRect() << false;
    QTest::newRow("far beyond any screen")
        << "左边=1e300\r\n顶边=-1e300\r\n宽度=99999999999\r\n高度=nan" << QRect() << false;
    // A 位置 of 3 opens maximised. A 位置 of 2 opens normal at the kept place, never minimised.
    QTest::newRow("maximised") << "位置=3" << QRect() << true;
    QTest::newRow("minimised opens normal")
        << "位置=2\r\n左边=20\r\n顶边=10\r\n宽度=700\r\n高度=480" << QRect(20, 10, 700, 480)
        << false;
}

void ProgramTest::windowPlaceIsRestoredAndFitsTheScreen() {
    QFETCH(QString, kept);
    QFETCH(QRect, restored);
    QFETCH(bool, maximised);
    if (!kept.isEmpty()) {
        // Only the window-size section is written, so every other setting keeps its default.
        const std::string file = toLocal(QStringLiteral("[主界面.尺寸]\r\n") + kept);
        QVERIFY(tidewell::platform::writeFileAtomic(settingsFile(), file));
    }
    auto program = start();
    MainWindow& window = program->window();
    // The test waits for exposure so the window has its final place and state before they are
    // checked.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.isMaximized(), maximised);
    QVERIFY(!window.isMinimized());
    if (maximised) {
        return;
    }
    // A non-empty rectangle must match the kept place exactly.
    if (!restored.isEmpty()) {
        QCOMPARE(QRect(window.pos(), window.size()), restored);
        return;
    }
    // The place is checked against the available area of the screen the window opened on, which
    // leaves out any panels.
    const QRect area = window.screen()->availableGeometry();
    const QRect place(window.pos(), window.size());
    QVERIFY2(area.contains(place), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(place.x())
                                                  .arg(place.y())
                                                  .arg(place.width())
                                                  .arg(place.height())));
    // The screen has room for the smallest layout and a title bar.
    QVERIFY(area.height() > MainWindow::kMinimumContentSize.height() + 60);
    QVERIFY(window.width() >= MainWindow::kMinimumContentSize.width());
    QVERIFY(window.height() >= MainWindow::kMinimumContentSize.height());
    QVERIFY(window.minimumWidth() <= area.width() && window.minimumHeight() <= area.height());
}

// Checks that a fitted place does not overwrite the kept one, while a place the user sets is
// saved.
void ProgramTest::windowPlaceIsKeptWhenTheUserChangesIt() {
    const std::string kept = local(
        "[主界面.尺寸]\r\n位置=0\r\n左边=5000\r\n顶边=-300\r\n"
        "宽度=3000\r\n高度=2000");
    QVERIFY(tidewell::platform::writeFileAtomic(settingsFile(), kept));
    {
        // Fitted to a smaller screen and left alone: the kept size stays for a larger screen.
        auto program = start();
        // The kept place was fitted to the screen for display, yet closing without any user change
        // writes back the kept values unchanged.
        QVERIFY(program->window().width() < 3000);
        program->window().close();
    }
    std::string file = readFile(settingsFile());
    QVERIFY(file.find(local("宽度=3000\r\n")) != std::string::npos);
    QVERIFY(file.find(local("左边=5000\r\n")) != std::string::npos);
    {
        // The user's own size and place are kept.
        auto program = start();
        MainWindow& window = program->window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(30, 40);
        window.resize(700, 500);
        // A resize may be applied later by the window system, so the size is polled before
        // closing.
        QTRY_COMPARE(window.size(), QSize(700, 500));
        window.close();
    }
    file = readFile(settingsFile());
    for (const char* value :
         {"位置=0\r\n", "左边=30\r\n", "顶边=40\r\n", "宽度=700\r\n", "高度=500\r\n"}) {
        QVERIFY2(file.find(local(value)) != std::string::npos, value);
    }
    // The window settings are in their own section, as before.
    QVERIFY(file.find(local("[主界面]\r\n")) != std::string::npos);
    auto program = start();
    // A third start opens at exactly the place the user set.
    QCOMPARE(QRect(program->window().pos(), program->window().size()), QRect(30, 40, 700, 500));
}

void ProgramTest::commandLineAnswers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("start");

    // The version answer is the program name, a space, the configured version and a newline.
    const QString version = QStringLiteral("tidewell " TIDEWELL_VERSION "\n");
    QTest::newRow("nothing") << QStringList{} << false << QString();
    QTest::newRow("Qt's own options")
        << QStringList{"-platform", "offscreen"} << false << QString();
    // A bare word without dashes is not an option, so it gets no answer.
    QTest::newRow("a word") << QStringList{"version"} << false << QString();
    QTest::newRow("--version") << QStringList{"--version"} << true << version;
    QTest::newRow("--help") << QStringList{"--help"} << true << QStringLiteral("Usage: tidewell");
    QTest::newRow("-h") << QStringList{"-h"} << true << QStringLiteral("Usage: tidewell");
    // Qt's own option and its value are passed over, so an option after them is still answered.
    QTest::newRow("after Qt's options")
        << QStringList{"-platform", "offscreen", "--version"} << true << version;
    // With two options, the first one given decides the answer.
    QTest::newRow("the first of both")
        << QStringList{"--help", "--version"} << true << QStringLiteral("Usage: tidewell");
}

void ProgramTest::commandLineAnswers() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QFETCH(QString, start);
    // argv[0] is the program name, as a real start passes it. words owns the strings and is not
    // changed after this, so the c_str pointers in argv stay valid.
    std::vector<std::string> words{"tidewell"};
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    // An answer with no value means the arguments ask for nothing to be printed.
    const auto answer = AnswerCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(answer.has_value(), answered);
    if (answer) {
        QCOMPARE(answer->exitStatus, 0);
        QVERIFY2(QString::fromStdString(answer->text).startsWith(start), answer->text.c_str());
        // Every answer exits with status 0 and ends its text with a newline.
        QVERIFY(answer->text.ends_with('\n'));
    }
}

void ProgramTest::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("--version") << QStringLiteral("--version")
                               << QStringLiteral("tidewell " TIDEWELL_VERSION "\n");
    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("Usage: tidewell");
}

void ProgramTest::helpAndVersionNeedNoDisplay() {
    QFETCH(QString, option);
    QFETCH(QString, start);
    // The program built beside this test, with no display of any kind to open a window on.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tidewell");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these variables leaves the child process nothing to open a window on. Printing help
    // or the version must therefore happen before anything needs a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {option});
    // The wait is capped at 60 seconds, so a child that hangs fails the test instead of blocking
    // the run.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.startsWith(start), qPrintable(out));
    // Standard error must stay empty, so the child printed no warning either.
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// QTEST_MAIN builds the application object these widget tests need and runs every slot. The moc
// file included below is generated for the Q_OBJECT class declared in this source file.
QTEST_MAIN(ProgramTest)
#include "program_test.moc"
