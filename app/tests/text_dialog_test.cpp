/*
 * Checks the text dialog: first the prompt line rule as a pure function, then the dialog driven
 * from inside its own modal loop. Each dialog test builds a Shell and a TextDialogs over it. The
 * run helper installs a shown hook that does the test's work once exec has started, then clicks
 * the cancel button if the window is still up, so every exec returns. RecordedMessages replaces
 * the shell's message boxes with a fixed, recorded answer, so questions neither block nor go
 * unseen. init installs an event pump for each test, and the import test overrides it with a
 * counting one.
 */
#include "app/text_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <string>

#include "app/local_text.h"
#include "app/shell.h"
#include "app/tests/find_child.h"
#include "platform/encoding.h"
#include "platform/event_pump.h"

using namespace tidewell::app;
using tidewell::app::testing::child;
using tidewell::platform::local;

namespace {

// Finds the dialog's body editor by the object name the dialog constructor gives it.
QPlainTextEdit* body(QWidget& window) {
    return child<QPlainTextEdit>(window, "编辑框正文");
}

// Message boxes answered without a modal loop; every question is recorded.
struct RecordedMessages {
    // The hook captures this, so the object must stay in place for as long as the shell can ask a
    // question; a copy or a move would leave the hook writing into the old object.
    explicit RecordedMessages(Shell& shell) {
        shell.setMessageHook([this](const MessageRequest& request) {
            seen.push_back(request);
            return answer;
        });
    }
    // Every request, in the order asked, including those whose answer kept a window open.
    std::vector<MessageRequest> seen;
    // Returned for every question; tests change it between steps to steer the dialog, e.g. kIdNo
    // keeps a changed input dialog open.
    int answer = message::kIdOk;
};

}  // namespace

class TextDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void promptLines_data();
    void promptLines();
    void viewModeWithoutPrompt();
    void promptDefaults_data();
    void promptDefaults();
    void longPromptIsThirtySixPixelsHigh();
    void bodyWidthSetsTheClientWidth();
    void bodyHeightSetsTheClientHeight();
    void layoutFollowsResizing();
    void confirmingReturnsTheEditedText();
    void closeQuestionGuardsChangedText();
    void tabMovesFromTheBodyToTheButtons_data();
    void tabMovesFromTheBodyToTheButtons();
    void unchangedTextClosesWithoutQuestion();
    void toolButtons();
    void importButtonsShowAsAsked();
    void importAppendsPathsAndContents();
    void onlyOneDialogAtATime();
    void ownerMakesTheDialogModalOverIt();

  private:
    // Opens a dialog and works it from inside its modal loop.
    bool run(TextDialogs& dialogs, const QString& content, const TextDialogOptions& options,
             QString* result, const std::function<void(TextDialogWindow&)>& work) {
        // The dialog calls the hook from a zero-delay timer once exec is running, so work sees a
        // shown, modal window; the next run replaces the hook.
        dialogs.setShownHook([&](TextDialogWindow& window) {
            work(window);
            // Work may already have closed the window; cancel is clicked only when it is still
            // visible, and a cancel click closes without the change question.
            if (window.isVisible()) {
                child<QPushButton>(window, "按钮取消")->click();
            }
        });
        return dialogs.TextDialog(content, options, result);
    }

    // Keeps Qt events flowing whenever the dialog code pumps, as it does after each imported file.
    tidewell::platform::PumpHook pump_ = [] { QCoreApplication::processEvents(); };
    std::unique_ptr<tidewell::platform::ScopedEventPump> scopedPump_;
};

void TextDialogTest::init() {
    // Runs before every test function, so each test starts with this pump installed.
    scopedPump_ = std::make_unique<tidewell::platform::ScopedEventPump>(pump_);
}

void TextDialogTest::promptLines_data() {
    QTest::addColumn<QByteArray>("prompt");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("lines");
    // The prompt rule counts bytes in the local encoding, so the text is converted with local
    // first; at width 430 and margin 5 a line holds (430 - 10) / 6 = 70 bytes.
    const QByteArray hundredChinese = QByteArray::fromStdString(
        local(std::string(QString(100, QChar(0x4E2D)).toUtf8().toStdString())));
    QTest::newRow("100 Chinese characters, 430 wide") << hundredChinese << 430 << 5 << 3;
    QTest::newRow("empty prompt") << QByteArray() << 430 << 5 << 0;
    // 70 bytes fill one 70-byte line exactly; 71 need a second.
    QTest::newRow("exactly one line") << QByteArray(70, 'a') << 430 << 5 << 1;
    QTest::newRow("one byte over") << QByteArray(71, 'a') << 430 << 5 << 2;
    // Segments between CRLF pairs are counted separately: ab is 1, the empty segment 1, cd 1.
    QTest::newRow("empty middle part") << QByteArray("ab\r\n\r\ncd") << 430 << 5 << 3;
    // Nothing is left after the last CRLF, so no empty segment is counted.
    QTest::newRow("final line break adds nothing") << QByteArray("ab\r\n") << 430 << 5 << 1;
    // Only CRLF splits, so the text is one 5-byte segment.
    QTest::newRow("bare LF is no break") << QByteArray("ab\ncd") << 430 << 5 << 1;
    // (12 - 10) / 6 is 0, raised to 1 byte a line, so three bytes give three lines.
    QTest::newRow("narrower than a character") << QByteArray("abc") << 12 << 5 << 3;
}

void TextDialogTest::promptLines() {
    QFETCH(QByteArray, prompt);
    QFETCH(int, width);
    QFETCH(int, margin);
    QFETCH(int, lines);
    QCOMPARE(PromptLineCount(std::string_view(prompt.constData(), prompt.size()), width, margin),
             lines);
}

void TextDialogTest::viewModeWithoutPrompt() {
    Shell shell;
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    options.title = QStringLiteral("疑点说明");
    bool checked = false;
    // A null result pointer is what makes the dialog view-only.
    const bool confirmed =
        run(dialogs, QStringLiteral("第一段\r\n\r\n第二段"), options, nullptr,
            [&](TextDialogWindow& window) {
                QVERIFY(dialogs.isOpen());
                QCOMPARE(window.windowTitle(), QStringLiteral("疑点说明"));
                auto* prompt = child<QTextEdit>(window, "编辑框提示");
                // With no prompt option the prompt is empty and 0 high, so the body starts two
                // margins down, at 10.
                QCOMPARE(prompt->toPlainText(), QString());
                QCOMPARE(prompt->height(), 0);
                QVERIFY(prompt->font().bold());
                QCOMPARE(body(window)->y(), 2 * kDefaultDialogMargin);
                // CRLF pairs in the content become LF before the body is filled.
                QCOMPARE(body(window)->toPlainText(), QStringLiteral("第一段\n\n第二段"));
                QVERIFY(body(window)->isReadOnly());
                // View mode hides the confirm button and the tool row, and turns cancel into the
                // default close button.
                QVERIFY(child<QPushButton>(window, "按钮确定")->isHidden());
                QVERIFY(child<QWidget>(window, "外形框")->isHidden());
                auto* close = child<QPushButton>(window, "按钮取消");
                QCOMPARE(close->text(), QStringLiteral("关闭(&G)"));
                QVERIFY(close->isDefault());
                QCOMPARE(window.focusWidget(), body(window));
                // The hidden tool row still holds the close button's strip under the body.
                QCOMPARE(body(window)->y() + body(window)->height() + 34, window.height());
                // Return presses the default button.
                QTest::keyClick(&window, Qt::Key_Return);
                // Return pressed the default close button, and a button close never asks.
                QVERIFY(!window.isVisible());
                checked = true;
            });
    QVERIFY(checked);
    // Closing without confirming returns false.
    QVERIFY(!confirmed);
    QVERIFY(!dialogs.isOpen());
    // params() keeps the settings of the last opened dialog after it has closed.
    QCOMPARE(dialogs.params().title, QStringLiteral("疑点说明"));
    QVERIFY(dialogs.params().viewOnly);
}

void TextDialogTest::promptDefaults_data() {
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("inputMode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("title");
    // given says whether options.prompt holds a value at all: an absent prompt stays empty, an
    // empty one gets a default that depends on the mode (view when result is null), and a
    // non-empty one is shown as is.
    QTest::newRow("left out, view") << false << QString() << false << QString() << QString();
    QTest::newRow("left out, input") << false << QString() << true << QString() << "标题";
    QTest::newRow("empty, view") << true << QString() << false << "以下为信息详情：" << QString();
    QTest::newRow("empty, input") << true << QString() << true << "请输入数据：" << QString();
    QTest::newRow("given") << true << "新闻标题" << false << "新闻标题"
                           << "预览一页评论：";
}

void TextDialogTest::promptDefaults() {
    QFETCH(bool, given);
    QFETCH(QString, prompt);
    QFETCH(bool, inputMode);
    QFETCH(QString, shown);
    QFETCH(QString, title);

    Shell shell;
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    if (given) {
        options.prompt = prompt;
    }
    options.title = title;
    QString result;
    QString seenPrompt;
    QString seenTitle;
    run(dialogs, QStringLiteral("内容"), options, inputMode ? &result : nullptr,
        [&](TextDialogWindow& window) {
            seenPrompt = child<QTextEdit>(window, "编辑框提示")->toPlainText();
            seenTitle = window.windowTitle();
        });
    QCOMPARE(seenPrompt, shown);
    // An empty title falls back to the fixed default title.
    QCOMPARE(seenTitle, title.isEmpty() ? QStringLiteral("Brenvik：") : title);
}

void TextDialogTest::longPromptIsThirtySixPixelsHigh() {
    Shell shell;
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    options.prompt = QString(100, QChar(0x4E2D));
    // A body 420 wide with the default margin gives a client area 430 wide: 70 bytes a line.
    options.bodyWidth = 420;
    int clientWidth = 0;
    int promptHeight = 0;
    int bodyTop = 0;
    run(dialogs, QStringLiteral("正文"), options, nullptr, [&](TextDialogWindow& window) {
        clientWidth = window.width();
        promptHeight = child<QTextEdit>(window, "编辑框提示")->height();
        bodyTop = body(window)->y();
    });
    QCOMPARE(clientWidth, 430);
    // 100 characters over 70-byte lines make 3 lines of 12 pixels each, and the body starts one
    // margin below them.
    QCOMPARE(promptHeight, 36);
    QCOMPARE(bodyTop, 5 + 36 + 5);
}

void TextDialogTest::bodyWidthSetsTheClientWidth() {
    Shell shell;
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    options.bodyWidth = 600;
    // A margin of 0 is not used as it stands; the default margin of 5 replaces it, hence 600 + 2 ×
    // 5.
    options.margin = 0;
    int clientWidth = 0;
    int bodyWidth = 0;
    run(dialogs, QString(), options, nullptr, [&](TextDialogWindow& window) {
        clientWidth = window.width();
        bodyWidth = body(window)->width();
        QCOMPARE(window.margin(), 5);
    });
    QCOMPARE(clientWidth, 610);
    QCOMPARE(bodyWidth, 600);
}

void TextDialogTest::bodyHeightSetsTheClientHeight() {
    Shell shell;
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    options.prompt = QStringLiteral("一行");
    // The formula sizes the window, not the body: the layout then fills the body with what is
    // left, 376 - (8 + 12 + 8) - 34 = 314.
    options.bodyHeight = 300;
    options.margin = 8;
    int clientHeight = 0;
    run(dialogs, QString(), options, nullptr,
        [&](TextDialogWindow& window) { clientHeight = window.height(); });
    // prompt 12 + 2 × 8 + body 300 + 3 × 8 + button 24
    QCOMPARE(clientHeight, 12 + 16 + 300 + 24 + 24);
}

void TextDialogTest::layoutFollowsResizing() {
    Shell shell;
    TextDialogParams params;
    params.viewOnly = false;
    params.prompt = QStringLiteral("提示");
    params.margin = 7;
    // Building the window directly bypasses TextDialogs, so the params are used exactly as given:
    // an input-mode window with its tool row.
    TextDialogWindow window(params, shell, nullptr);
    // A resize after construction goes through resizeEvent, which lays the controls out again.
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* prompt = child<QTextEdit>(window, "编辑框提示");
    auto* tools = child<QWidget>(window, "外形框");
    auto* ok = child<QPushButton>(window, "按钮确定");
    auto* cancel = child<QPushButton>(window, "按钮取消");
    QCOMPARE(prompt->geometry(), QRect(7, 7, 600 - 14, 12));
    // The body's top is margin + prompt + margin = 26, and its height leaves room for the 34-pixel
    // tool row: 400 - 26 - 34 = 340.
    QCOMPARE(body(window)->geometry(), QRect(7, 7 + 12 + 7, 586, 400 - 26 - 34));
    QCOMPARE(tools->pos(), QPoint(7, 400 - 34));
    QCOMPARE(cancel->x(), 600 - 7 - cancel->width());
    QCOMPARE(ok->x() + ok->width(), cancel->x());
    // The buttons are centred in the tool row's strip, and ok sits flush against the left of
    // cancel.
    QCOMPARE(cancel->y(), tools->y() + tools->height() / 2 - cancel->height() / 2);
    QCOMPARE(ok->y(), cancel->y());
}

void TextDialogTest::confirmingReturnsTheEditedText() {
    Shell shell;
    RecordedMessages messages(shell);
    TextDialogs dialogs(shell);
    QString result = QStringLiteral("untouched");
    const bool confirmed =
        run(dialogs, QStringLiteral("原文"), {}, &result, [&](TextDialogWindow& window) {
            QVERIFY(child<QPushButton>(window, "按钮确定")->isVisible());
            QVERIFY(!body(window)->isReadOnly());
            body(window)->moveCursor(QTextCursor::End);
            body(window)->insertPlainText(QStringLiteral("加"));
            // Return in the editable body adds a line break rather than confirming, because no
            // button is default in input mode.
            QTest::keyClick(body(window), Qt::Key_Return);
            QTest::keyClicks(body(window), QStringLiteral("x"));
            body(window)->insertPlainText(QStringLiteral("\u00a0y"));
            child<QPushButton>(window, "按钮确定")->click();
        });
    QVERIFY(confirmed);
    // The non-breaking space comes back unchanged, and the Return arrives as LF.
    QCOMPARE(result, QStringLiteral("原文加\nx\u00a0y"));
    // lastResult keeps the confirmed text after the window is gone.
    QCOMPARE(dialogs.lastResult(), result);
    QVERIFY(messages.seen.empty());
}

void TextDialogTest::tabMovesFromTheBodyToTheButtons_data() {
    QTest::addColumn<bool>("inputMode");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("afterCtrlTab");
    // In input mode Ctrl+Tab inserts a tab at position 1 and Tab reaches the first tool button; in
    // view mode the tool row and ok are hidden, so Tab reaches the close button and Ctrl+Tab
    // changes nothing.
    QTest::newRow("input mode") << true << QStringLiteral("按钮恢复") << QStringLiteral("原\t文");
    QTest::newRow("view mode") << false << QStringLiteral("按钮取消") << QStringLiteral("原文");
}

void TextDialogTest::tabMovesFromTheBodyToTheButtons() {
    QFETCH(bool, inputMode);
    QFETCH(QString, next);
    QFETCH(QString, afterCtrlTab);
    Shell shell;
    RecordedMessages messages(shell);
    TextDialogs dialogs(shell);
    QString result;
    run(dialogs, QStringLiteral("原文"), {}, inputMode ? &result : nullptr,
        [&](TextDialogWindow& window) {
            // Key clicks need an active window and a focused body, and the focus may arrive only
            // after some events.
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTRY_VERIFY(body(window)->hasFocus());
            QTextCursor cursor = body(window)->textCursor();
            cursor.setPosition(1);
            body(window)->setTextCursor(cursor);
            // Ctrl+Tab types a tab where the body can be edited; Tab moves on.
            QTest::keyClick(body(window), Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(body(window)->toPlainText(), afterCtrlTab);
            QTest::keyClick(body(window), Qt::Key_Tab);
            QTRY_VERIFY(window.findChild<QWidget*>(next)->hasFocus());
            QCOMPARE(body(window)->toPlainText(), afterCtrlTab);
            QTest::keyClick(window.findChild<QWidget*>(next), Qt::Key_Tab, Qt::ShiftModifier);
            QTRY_VERIFY(body(window)->hasFocus());
            // Puts the original text back so the body is unchanged when run closes the dialog.
            body(window)->setPlainText(QStringLiteral("原文"));
        });
}

void TextDialogTest::closeQuestionGuardsChangedText() {
    Shell shell;
    RecordedMessages messages(shell);
    TextDialogs dialogs(shell);
    QString result = QStringLiteral("untouched");
    bool keptOpen = false;
    const bool confirmed =
        run(dialogs, QStringLiteral("原文"), {}, &result, [&](TextDialogWindow& window) {
            body(window)->appendPlainText(QStringLiteral("改动"));
            // With No, both close() and Escape go through reject and leave the window open.
            messages.answer = message::kIdNo;
            window.close();
            keptOpen = window.isVisible();
            QTest::keyClick(&window, Qt::Key_Escape);
            keptOpen = keptOpen && window.isVisible();
            // Yes lets the third close go through; the dialog was not confirmed, so result keeps
            // its value.
            messages.answer = message::kIdYes;
            window.close();
        });
    QVERIFY(keptOpen);
    QVERIFY(!confirmed);
    QCOMPARE(result, QStringLiteral("untouched"));
    // Three questions: close, Escape, then close again.
    QCOMPARE(messages.seen.size(), std::size_t{3});
    QCOMPARE(messages.seen[0].text, QStringLiteral("内容已被改动，是否要放弃？"));
    QCOMPARE(messages.seen[0].buttons(), message::kYesNo);
    QCOMPARE(messages.seen[0].title, QStringLiteral("Brenvik："));
}

void TextDialogTest::unchangedTextClosesWithoutQuestion() {
    Shell shell;
    RecordedMessages messages(shell);
    TextDialogs dialogs(shell);
    QString result;
    bool closed = false;
    // The CRLF in the content was normalised, so the body still equals the stored initial text and
    // no question comes.
    run(dialogs, QStringLiteral("原文\r\n第二行"), {}, &result, [&](TextDialogWindow& window) {
        window.close();
        closed = !window.isVisible();
    });
    QVERIFY(closed);
    QVERIFY(messages.seen.empty());

    // In view mode a changed text is no reason to ask either.
    closed = false;
    run(dialogs, QStringLiteral("原文"), {}, nullptr, [&](TextDialogWindow& window) {
        body(window)->setPlainText(QStringLiteral("别的"));
        window.close();
        closed = !window.isVisible();
    });
    QVERIFY(closed);
    QVERIFY(messages.seen.empty());
}

void TextDialogTest::toolButtons() {
    Shell shell;
    RecordedMessages messages(shell);
    TextDialogs dialogs(shell);
    QString result;
    run(dialogs, QStringLiteral("原文"), {}, &result, [&](TextDialogWindow& window) {
        child<QPushButton>(window, "按钮清空")->click();
        QCOMPARE(body(window)->toPlainText(), QString());
        child<QPushButton>(window, "按钮恢复")->click();
        QCOMPARE(body(window)->toPlainText(), QStringLiteral("原文"));
        QGuiApplication::clipboard()->setText(QStringLiteral("剪贴\n板"));
        child<QPushButton>(window, "按钮粘贴")->click();
        QCOMPARE(body(window)->toPlainText(), QStringLiteral("剪贴\n板"));
        // The clear is one edit the user can take back.
        child<QPushButton>(window, "按钮清空")->click();
        body(window)->undo();
        QCOMPARE(body(window)->toPlainText(), QStringLiteral("剪贴\n板"));
        child<QPushButton>(window, "按钮确定")->click();
    });
    QVERIFY(messages.seen.empty());
    QCOMPARE(result, QStringLiteral("剪贴\n板"));

    // Restoring an empty initial text only says so.
    run(dialogs, QString(), {}, &result, [&](TextDialogWindow& window) {
        body(window)->setPlainText(QStringLiteral("打字"));
        child<QPushButton>(window, "按钮恢复")->click();
        QCOMPARE(body(window)->toPlainText(), QStringLiteral("打字"));
        messages.answer = message::kIdYes;
    });
    QCOMPARE(messages.seen.size(), std::size_t{1});
    QCOMPARE(messages.seen[0].text, QStringLiteral("启动值为空！"));
    QCOMPARE(messages.seen[0].flags, message::kIconInformation + message::kSystemModal);
}

void TextDialogTest::importButtonsShowAsAsked() {
    Shell shell;
    TextDialogs dialogs(shell);
    // importButtons works as two bits: 1 shows the contents button, 2 the names button, 3 both, 0
    // neither.
    for (int buttons : {0, 1, 2, 3}) {
        TextDialogOptions options;
        options.importButtons = buttons;
        QString result;
        bool contents = false;
        bool names = false;
        run(dialogs, QString(), options, &result, [&](TextDialogWindow& window) {
            contents = child<QPushButton>(window, "按钮文件")->isVisible();
            names = child<QPushButton>(window, "按钮文件名")->isVisible();
        });
        QCOMPARE(contents, buttons == 1 || buttons == 3);
        QCOMPARE(names, buttons == 2 || buttons == 3);
    }
}

void TextDialogTest::importAppendsPathsAndContents() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    // The second file has a NUL after b; the import cuts each file at its first NUL, so only b
    // arrives.
    const std::string contents[] = {local("甲文件\r\n第二行"), std::string("b\0hidden", 8),
                                    local("丙")};
    for (int i = 0; i < 3; ++i) {
        files << dir.filePath(QStringLiteral("文件%1.txt").arg(i));
        QFile file(files.back());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[i].data(), static_cast<qint64>(contents[i].size()));
    }

    Shell shell;
    std::vector<OpenFilesRequest> requests;
    // Every file request gets the same three paths, so each button appends all three.
    shell.setOpenFilesHook([&](const OpenFilesRequest& request) {
        requests.push_back(request);
        return files;
    });
    int pumped = 0;
    // This pump takes over from the one installed by init, so each pump after an inserted file is
    // counted: 2 clicks × 3 files = 6.
    tidewell::platform::ScopedEventPump countingPump([&] { ++pumped; });
    TextDialogs dialogs(shell);
    TextDialogOptions options;
    options.importButtons = 3;
    QString result;
    run(dialogs, QStringLiteral("已有"), options, &result, [&](TextDialogWindow& window) {
        // The cursor position does not matter, because the import moves to the end before each
        // insert.
        body(window)->moveCursor(QTextCursor::Start);
        child<QPushButton>(window, "按钮文件名")->click();
        child<QPushButton>(window, "按钮文件")->click();
        child<QPushButton>(window, "按钮确定")->click();
    });
    QCOMPARE(requests.size(), std::size_t{2});
    QCOMPARE(requests[0].title, QStringLiteral("选择多个文件，将导入其文件路径"));
    QCOMPARE(requests[1].title, QStringLiteral("选择多个文件，将导入其文件内容"));
    QCOMPARE(requests[0].filter,
             QStringLiteral("文本文本|*.txt;*.text;*.ini;*.htn;*.html|全部文件|*.*"));
    QCOMPARE(pumped, 6);
    // The paths come first, each followed by LF; then the contents, with CRLF turned into LF, each
    // also followed by LF.
    QCOMPARE(result, QStringLiteral("已有") + files.join(u'\n') + u'\n' +
                         QStringLiteral("甲文件\n第二行\nb\n丙\n"));
}

void TextDialogTest::onlyOneDialogAtATime() {
    Shell shell;
    TextDialogs dialogs(shell);
    bool second = true;
    QString bodyText;
    run(dialogs, QStringLiteral("第一个"), {}, nullptr, [&](TextDialogWindow& window) {
        TextDialogOptions options;
        options.title = QStringLiteral("第二个");
        QString result;
        // The nested call returns false at once because a dialog is already open, and the first
        // dialog's text and params stay as they were.
        second = dialogs.TextDialog(QStringLiteral("第二个"), options, &result);
        bodyText = body(window)->toPlainText();
        QVERIFY(window.isVisible());
    });
    QVERIFY(!second);
    QCOMPARE(bodyText, QStringLiteral("第一个"));
    QCOMPARE(dialogs.params().initialText, QStringLiteral("第一个"));
    QVERIFY(!dialogs.isOpen());
}

void TextDialogTest::ownerMakesTheDialogModalOverIt() {
    Shell shell;
    TextDialogs dialogs(shell);
    QWidget owner;
    owner.show();
    Qt::WindowModality withOwner = Qt::NonModal;
    Qt::WindowModality without = Qt::NonModal;
    QWidget* parent = nullptr;
    TextDialogOptions options;
    options.owner = &owner;
    run(dialogs, QString(), options, nullptr, [&](TextDialogWindow& window) {
        withOwner = window.windowModality();
        parent = window.parentWidget();
    });
    run(dialogs, QString(), {}, nullptr,
        [&](TextDialogWindow& window) { without = window.windowModality(); });
    // An owner makes the dialog window-modal and its parent; without one, it blocks the whole
    // application.
    QCOMPARE(withOwner, Qt::WindowModal);
    QCOMPARE(parent, &owner);
    QCOMPARE(without, Qt::ApplicationModal);
}

QTEST_MAIN(TextDialogTest)
#include "text_dialog_test.moc"
