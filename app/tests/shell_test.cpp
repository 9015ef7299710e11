/*
 * Tests the Shell's message boxes, folder and file choosers, file-manager launches, file filters,
 * open hook and clipboard text. Most cases install a hook on the Shell so the request it builds
 * can be read without any window. Others let the real modal dialog open and work it from a
 * zero-time timer that fires inside the dialog's own event loop. Pure helpers such as
 * PlanFileManager, QtFileFilter and FolderChooserOptions are checked directly against fixed
 * tables.
 */
#include "app/shell.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tidewell::app;

// One private slot per case; slots ending in _data feed the slot of the same name row by row.
class ShellTest : public QObject {
    Q_OBJECT

  private slots:
    void messageDefaults_data();
    void messageDefaults();
    void realMessageBoxShowsTheAskedButtonsAndIcon();
    void messageBoxLeavesRoomForItsWholeTitle_data();
    void messageBoxLeavesRoomForItsWholeTitle();
    void folderChooserOptions();
    void folderChooserStartsAtAnExistingFolder();
    void realFolderChooserFitsTheScreen();
    void realOpenFilesDialog();
    void fileManagerPlans_data();
    void fileManagerPlans();
    void fileManagerLaunchesWhatItPlanned();
    void qtFileFilter();
    void openWithShellGoesThroughItsHook();
    void clipboardText();
};

// Every expected flag value is the given flags with 4096 added once. The rows given 0, 4 and 4096
// also gain 64, so 4 becomes 4164. An empty title is replaced by the default title, while a given
// title stays as it is.
void ShellTest::messageDefaults_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("wantFlags");
    QTest::addColumn<QString>("wantTitle");
    QTest::newRow("nothing given") << 0 << QString() << 4160 << QStringLiteral("Brenvik：");
    QTest::newRow("yes and no") << 4 << QString() << 4164 << QStringLiteral("Brenvik：");
    QTest::newRow("exclamation") << 48 << QStringLiteral("T") << 4144 << QStringLiteral("T");
    QTest::newRow("stop") << 16 << QString() << 4112 << QStringLiteral("Brenvik：");
    QTest::newRow("question, yes no cancel")
        << 35 << QString() << 4131 << QStringLiteral("Brenvik：");
    QTest::newRow("information") << 64 << QString() << 4160 << QStringLiteral("Brenvik：");
    QTest::newRow("already system-modal")
        << 4096 << QString() << 4160 << QStringLiteral("Brenvik：");
}

// The hook stands in for the real box, so the test sees exactly what messageBox would show.
void ShellTest::messageDefaults() {
    QFETCH(int, flags);
    QFETCH(QString, title);
    QFETCH(int, wantFlags);
    QFETCH(QString, wantTitle);

    Shell shell;
    MessageRequest seen;
    shell.setMessageHook([&](const MessageRequest& request) {
        seen = request;
        // Returning kIdNo from the hook shows that messageBox passes the hook's answer straight
        // back to its caller.
        return message::kIdNo;
    });
    QCOMPARE(shell.messageBox(QStringLiteral("正文"), flags, title), message::kIdNo);
    QCOMPARE(seen.text, QStringLiteral("正文"));
    QCOMPARE(seen.flags, wantFlags);
    QCOMPARE(seen.title, wantTitle);
}

// The real box, worked from a timer while its modal loop runs.
void ShellTest::realMessageBoxShowsTheAskedButtonsAndIcon() {
    Shell shell;
    QStringList buttonTexts;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    // A zero timer fires only once messageBox has entered the box's modal loop, so the active
    // modal widget is the box itself.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        title = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            // The standard-button numbers are recorded rather than texts, since the texts follow
            // the locale.
            buttonTexts << QString::number(box->standardButton(button));
        }
        // Clicking No ends the modal loop; without a click the call below would never return.
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(shell.messageBox(QStringLiteral("继续吗？"), message::kYesNo), message::kIdNo);
    QCOMPARE(title, QStringLiteral("Brenvik："));
    QCOMPARE(icon, QMessageBox::Information);
    // Both lists are sorted because the order of the buttons depends on the platform's style.
    buttonTexts.sort();
    QStringList want = {QString::number(QMessageBox::Yes), QString::number(QMessageBox::No)};
    want.sort();
    QCOMPARE(buttonTexts, want);

    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // Only an icon flag is given here, so the box still has an Ok button to click.
    QCOMPARE(shell.messageBox(QStringLiteral("小心"), message::kIconExclamation), message::kIdOk);
    QCOMPARE(icon, QMessageBox::Warning);
}

// The rows run from a short title to a long one, so the room must grow with the title.
void ShellTest::messageBoxLeavesRoomForItsWholeTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("product name") << QStringLiteral("Brenvik·Tidewell")
                                  << QStringLiteral("采集完成！");
    QTest::newRow("default title") << QStringLiteral("Brenvik：") << QStringLiteral("保存完毕！");
    QTest::newRow("long title") << QStringLiteral("Brenvik·Tidewell 采集结果与失败地址一览")
                                << QStringLiteral("好");
}

void ShellTest::messageBoxLeavesRoomForItsWholeTitle() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    // MakeMessageBox builds the box without running it, so its size can be read once it is shown.
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(MakeMessageRequest(text, message::kOk, title));
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), text);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // The width is only checked after the window is exposed, because layout settles when the box
    // is shown.
    QVERIFY(box->width() >= MessageTitleRoom(title));
    // Room for the title in bold type and the title bar's buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The room covers the title's width in bold type plus 100 pixels for the title bar's buttons.
    QVERIFY(MessageTitleRoom(title) >= QFontMetrics(bold).horizontalAdvance(title) + 100);
    QVERIFY(MessageTitleRoom(title) > MessageTitleRoom(QStringLiteral("B")));
}

void ShellTest::folderChooserOptions() {
    // The four cases fit each argument adding its own bit: the first adds 16384, the second 16 and
    // the third 64. For example, (true, false, true) gives 16384 + 64 = 16448.
    QCOMPARE(FolderChooserOptions(false, true, true), 80);
    QCOMPARE(FolderChooserOptions(true, true, true), 16464);
    QCOMPARE(FolderChooserOptions(false, false, false), 0);
    QCOMPARE(FolderChooserOptions(true, false, true), 16448);
}

void ShellTest::folderChooserStartsAtAnExistingFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Shell shell;
    FolderRequest seen;
    QString answer = QStringLiteral("/chosen");
    shell.setFolderHook([&](const FolderRequest& request) {
        seen = request;
        return answer;
    });

    // An existing folder is passed on as the start folder, and the default title and options 80
    // are filled in.
    QCOMPARE(shell.chooseFolder(dir.path()), QStringLiteral("/chosen"));
    QCOMPARE(seen.initialFolder, dir.path());
    QCOMPARE(seen.title, QStringLiteral("请选择一个文件夹"));
    QCOMPARE(seen.options, 80);

    // A folder that does not exist leaves the chooser where it likes; a title given empty
    // stays empty; a cancelled chooser gives the empty text.
    answer.clear();
    // Passing an empty title explicitly keeps it empty instead of getting the default.
    QCOMPARE(shell.chooseFolder(dir.path() + QStringLiteral("/missing"), QString()), QString());
    QCOMPARE(seen.initialFolder, QString());
    QCOMPARE(seen.title, QString());
    // A text that names no existing folder also leaves the start folder empty.
    QCOMPARE(shell.chooseFolder(QStringLiteral("不填则当前程序目录")), QString());
    QCOMPARE(seen.initialFolder, QString());
}

void ShellTest::realFolderChooserFitsTheScreen() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("评论")));
    Shell shell;
    // The chooser is run twice, once accepted and once rejected; a rejected chooser must give the
    // empty text.
    for (bool accept : {true, false}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(chooser != nullptr);
            seen = true;
            QCOMPARE(chooser->windowTitle(), QStringLiteral("请选择一个文件夹"));
            QCOMPARE(chooser->directory().absolutePath(), QDir(dir.path()).absolutePath());
            QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
            QVERIFY(chooser->testOption(QFileDialog::ShowDirsOnly));
            const QRect area = chooser->screen()->availableGeometry();
            QVERIFY(chooser->width() <= area.width() && chooser->height() <= area.height());
            if (accept) {
                // A full path is selected so the accepted result can be compared with an exact
                // path.
                chooser->selectFile(dir.path() + QStringLiteral("/评论"));
                static_cast<QDialog*>(chooser)->accept();
            } else {
                chooser->reject();
            }
        });
        const QString chosen = shell.chooseFolder(dir.path());
        QVERIFY(seen);
        QCOMPARE(chosen, accept ? dir.path() + QStringLiteral("/评论") : QString());
    }
}

void ShellTest::realOpenFilesDialog() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/地址.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    Shell shell;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser != nullptr);
        seen = true;
        QCOMPARE(chooser->windowTitle(), QStringLiteral("选择多个文件"));
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
        // The pipe-form filter below comes out as Qt name filters, with the catch-all *.* turned
        // into *.
        QCOMPARE(chooser->nameFilters(), (QStringList{QStringLiteral("文本 (*.txt *.ini)"),
                                                      QStringLiteral("全部文件 (*)")}));
        const QRect area = chooser->screen()->availableGeometry();
        QVERIFY(chooser->width() <= area.width() && chooser->height() <= area.height());
        chooser->setDirectory(dir.path());
        chooser->selectFile(file);
        static_cast<QDialog*>(chooser)->accept();
    });
    // The title and the pipe-separated filter are passed together as one request.
    const QStringList chosen = shell.chooseFiles(
        {QStringLiteral("选择多个文件"), QStringLiteral("文本|*.txt;*.ini|全部文件|*.*")});
    QVERIFY(seen);
    QCOMPARE(chosen, QStringList{file});
}

void ShellTest::fileManagerPlans_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("newWindow");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("startsProgram");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");

    // Each row pins both the command line and the launch that is actually run. As root, /a/b opens
    // its parent /a, and /a opens /.
    const QString xdg = QStringLiteral("xdg-open");
    // The main window's call: new window, as folder.
    QTest::newRow("main window") << "/out" << true << true << false << "explorer /n,\"/out\""
                                 << false << xdg << "/out";
    // Only a path opened in a new window as folder, with a program-like name, is started itself.
    // It has no argument, and the null QString here becomes the empty list checked below.
    QTest::newRow("program, capital letters")
        << "/opt/tool/SETUP.EXE" << true << true << false << "/opt/tool/SETUP.EXE" << true
        << "/opt/tool/SETUP.EXE" << QString();
    QTest::newRow("as root") << "/a/b" << false << false << true << "explorer /e,/root,\"/a\""
                             << false << xdg << "/a";
    QTest::newRow("as root at the top")
        << "/a" << false << false << true << "explorer /e,/root,\"/\"" << false << xdg << "/";
    // Selecting a file launches the folder that holds it, here /data/out.
    QTest::newRow("select opens the holding folder")
        << "/data/out/file.txt" << false << false << false
        << "explorer /e,/select,\"/data/out/file.txt\"" << false << xdg << "/data/out";
    QTest::newRow("a program is only started as a folder")
        << "/bin/tool.exe" << false << false << false << "explorer /e,/select,\"/bin/tool.exe\""
        << false << xdg << "/bin";
    QTest::newRow("Chinese folder")
        << "/家/保存目录" << true << true << false << "explorer /n,\"/家/保存目录\"" << false << xdg
        << "/家/保存目录";
}

void ShellTest::fileManagerPlans() {
    QFETCH(QString, path);
    QFETCH(bool, newWindow);
    QFETCH(bool, asFolder);
    QFETCH(bool, asRoot);
    QFETCH(QString, commandLine);
    QFETCH(bool, startsProgram);
    QFETCH(QString, program);
    QFETCH(QString, argument);

    // PlanFileManager only builds the plan, so no process is started in this test.
    const FileManagerPlan plan = PlanFileManager(path, newWindow, asFolder, asRoot);
    QCOMPARE(plan.commandLine, commandLine);
    QCOMPARE(plan.startsProgram, startsProgram);
    QCOMPARE(plan.launch.program, program);
    // A null argument in the table stands for a launch with no arguments at all.
    QCOMPARE(plan.launch.arguments, argument.isNull() ? QStringList() : QStringList{argument});
}

void ShellTest::fileManagerLaunchesWhatItPlanned() {
    Shell shell;
    LaunchRequest seen;
    bool started = true;
    shell.setLaunchHook([&](const LaunchRequest& request) {
        seen = request;
        return started;
    });
    // openInFileManager runs its plan through the launch hook and returns the hook's result; with
    // these arguments it does not wait and uses window state 2.
    QVERIFY(shell.openInFileManager(QStringLiteral("/srv/保存目录"), true, true));
    QCOMPARE(seen.program, QStringLiteral("xdg-open"));
    QCOMPARE(seen.arguments, QStringList{QStringLiteral("/srv/保存目录")});
    QCOMPARE(seen.wait, false);
    QCOMPARE(seen.windowState, 2);

    started = false;
    // With the fifth argument true and the sixth 4, the request waits and carries window state 4.
    // The false result follows from the hook refusing the launch.
    QVERIFY(!shell.openInFileManager(QStringLiteral("/srv/x"), false, true, false, true, 4));
    QCOMPARE(seen.wait, true);
    QCOMPARE(seen.windowState, 4);
}

void ShellTest::qtFileFilter() {
    // Each description and pattern pair becomes "description (patterns)" with the semicolons
    // turned into spaces, and the pairs are joined by ";;".
    QCOMPARE(QtFileFilter(QStringLiteral("文本文本|*.txt;*.text;*.ini;*.htn;*.html|全部文件|*.*")),
             QStringLiteral("文本文本 (*.txt *.text *.ini *.htn *.html);;全部文件 (*)"));
    // A description with no pattern after it gets the catch-all pattern.
    QCOMPARE(QtFileFilter(QStringLiteral("任意")), QStringLiteral("任意 (*)"));
}

void ShellTest::openWithShellGoesThroughItsHook() {
    Shell shell;
    QStringList opened;
    // The hook records the target, so nothing is actually opened while the test runs.
    shell.setOpenHook([&](const QString& target) { opened << target; });
    shell.openWithShell(QStringLiteral("https://brenvik.example/"));
    QCOMPARE(opened, QStringList{QStringLiteral("https://brenvik.example/")});
}

void ShellTest::clipboardText() {
    Shell shell;
    QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板\n第二行"));
    QCOMPARE(shell.clipboardText(), QStringLiteral("剪贴板\n第二行"));
    // Once the clipboard is cleared, clipboardText gives the empty text.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(shell.clipboardText(), QString());
}

// QTEST_MAIN creates the application the dialogs and the clipboard need, then runs every slot in
// order.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
