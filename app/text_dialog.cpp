/*
 * Builds and runs a modal text dialog that shows a prompt above a text body, either to view (when
 * no result is wanted) or to edit, with a tool row of restore, clear, paste and file-import
 * buttons. TextDialogs::TextDialog turns the caller's options into TextDialogParams and refuses a
 * second dialog while one is running. It then creates a TextDialogWindow on the stack, runs exec,
 * and reads confirmed() and resultText() once exec returns. The window lays itself out from its
 * margin and from a prompt height that PromptLineCount derives from the prompt's byte length.
 * Every close other than through its two buttons passes through reject, which may ask before
 * dropping changes.
 */
#include "app/text_dialog.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <string>

#include "app/edit_text.h"
#include "app/local_text.h"
#include "app/shell.h"
#include "app/window_font.h"
#include "platform/event_pump.h"

namespace tidewell::app {
namespace {

// The window never gets smaller than this, whether sized in the constructor or resized later by
// the user.
constexpr QSize kMinimumClientSize{200, 120};

// Auto-default is turned off, so focusing a button does not make Return press it; view mode makes
// the close button default itself.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

// Lines of the prompt are 12 pixels apart, whatever the font would choose.
void setPromptText(QTextEdit& prompt, const QString& text) {
    prompt.setPlainText(text);
    QTextCursor cursor(prompt.document());
    // The fixed height is merged into every block, so each line of a multi-line prompt gets the
    // same spacing that promptHeight reserves for it.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kPromptLinePixels, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(format);
}

}  // namespace

// Counts lines by a byte rule, not by font metrics: the usable width is divided into 6-pixel
// bytes, each CRLF-separated segment takes ceil(length / bytesPerLine) lines, and an empty segment
// takes one. At width 430 and margin 5 a line holds 70 bytes, so 71 bytes take 2 lines; a trailing
// CRLF adds no line, a bare LF is not a break, and an empty prompt gives 0.
int PromptLineCount(std::string_view localPrompt, int clientWidth, int margin) {
    // Below the width of one character the rule has no room; one byte a line keeps it defined.
    const int bytesPerLine = std::max(1, (clientWidth - 2 * margin) / 6);
    int lines = 0;
    std::string_view rest = localPrompt;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::size_t length = end == std::string_view::npos ? rest.size() : end;
        // Ceiling division: 140 bytes at 70 a line give (140 + 69) / 70 = 2.
        lines += length == 0 ? 1 : static_cast<int>((length + bytesPerLine - 1) / bytesPerLine);
        if (end == std::string_view::npos) {
            break;
        }
        // Skips the two CRLF bytes; if they ended the text, rest is empty and the loop stops
        // without counting an empty segment.
        rest.remove_prefix(end + 2);
    }
    return lines;
}

// Creates every control at a design position, applies the params, then sizes and lays out the
// window. The height formula reads ok_'s height, so the buttons must exist first. A margin of zero
// or below falls back to the default.
TextDialogWindow::TextDialogWindow(const TextDialogParams& params, Shell& shell, QWidget* owner)
    : QDialog(owner),
      params_(params),
      shell_(shell),
      margin_(params.margin > 0 ? params.margin : kDefaultDialogMargin) {
    setObjectName(QStringLiteral("TextDialog"));
    setFont(WindowFont(font()));
    setMinimumSize(kMinimumClientSize);
    resize(kDesignClientSize);

    prompt_ = new QTextEdit(this);
    prompt_->setObjectName(QStringLiteral("编辑框提示"));
    // layoutControls replaces these design geometries; only the sizes of the tool row and the
    // buttons carry over.
    prompt_->setGeometry(13, 8, 395, 33);
    prompt_->setReadOnly(true);
    prompt_->setFrameShape(QFrame::NoFrame);
    prompt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prompt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The prompt never takes focus, so Tab goes from the body straight to the buttons.
    prompt_->setFocusPolicy(Qt::NoFocus);
    prompt_->document()->setDocumentMargin(0);
    // Prompt lines are 12 pixels apart; a pixel less of type keeps them from touching.
    QFont promptFont = font();
    promptFont.setPixelSize(kPromptLinePixels - 1);
    prompt_->setFont(promptFont);
    QPalette promptPalette = prompt_->palette();
    promptPalette.setColor(QPalette::Base, promptPalette.color(QPalette::Button));
    prompt_->setPalette(promptPalette);

    body_ = new QPlainTextEdit(this);
    body_->setObjectName(QStringLiteral("编辑框正文"));
    body_->setGeometry(5, 56, 411, 168);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the body instead of typing; the tests show that Ctrl+Tab still types a tab where
    // the body is editable.
    moveFocusOnTab(*body_, true);

    toolRow_ = new QWidget(this);
    toolRow_->setObjectName(QStringLiteral("外形框"));
    // Its 34-pixel height keeps the strip below the body reserved even when the row is hidden in
    // view mode.
    toolRow_->setGeometry(8, 320, 336, 34);
    QPushButton* restoreButton =
        makeButton(toolRow_, "按钮恢复", QStringLiteral("恢复"), {0, 5, 51, 24});
    QPushButton* clearButton =
        makeButton(toolRow_, "按钮清空", QStringLiteral("清空"), {54, 5, 51, 24});
    QPushButton* pasteButton =
        makeButton(toolRow_, "按钮粘贴", QStringLiteral("粘贴"), {107, 5, 85, 24});
    QPushButton* contentsButton =
        makeButton(toolRow_, "按钮文件", QStringLiteral("内容"), {208, 5, 51, 24});
    QPushButton* namesButton =
        makeButton(toolRow_, "按钮文件名", QStringLiteral("文件名"), {259, 5, 69, 24});

    ok_ = makeButton(this, "按钮确定", QStringLiteral("确定"), {351, 328, 64, 24});
    cancel_ = makeButton(this, "按钮取消", QStringLiteral("取消"), {414, 328, 64, 24});

    connect(ok_, &QPushButton::clicked, this, &TextDialogWindow::confirm);
    connect(cancel_, &QPushButton::clicked, this, &TextDialogWindow::cancel);
    // Clearing goes through replaceEditText, which the tests show can be undone in one step.
    connect(clearButton, &QPushButton::clicked, this, [this] { replaceEditText(*body_, {}); });
    connect(pasteButton, &QPushButton::clicked, this,
            [this] { replaceEditText(*body_, shell_.clipboardText()); });
    connect(restoreButton, &QPushButton::clicked, this, &TextDialogWindow::restore);
    connect(contentsButton, &QPushButton::clicked, this, [this] { importFiles(true); });
    connect(namesButton, &QPushButton::clicked, this, [this] { importFiles(false); });

    // importButtons 1 shows the contents button, 2 the names button and 3 both; any other value
    // shows neither.
    contentsButton->setVisible(params_.importButtons == 1 || params_.importButtons == 3);
    namesButton->setVisible(params_.importButtons == 2 || params_.importButtons == 3);

    setPromptText(*prompt_, params_.prompt);
    setWindowTitle(params_.title);
    body_->setPlainText(params_.initialText);
    // An inputMode of 1 makes the body read-only even when a result is wanted.
    body_->setReadOnly(params_.inputMode == 1);

    if (params_.viewOnly) {
        ok_->hide();
        toolRow_->hide();
        QPalette palette = body_->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        body_->setPalette(palette);
        body_->setReadOnly(true);
        QFont bold = prompt_->font();
        bold.setBold(true);
        prompt_->setFont(bold);
        cancel_->setText(QStringLiteral("关闭(&G)"));
        cancel_->setDefault(true);
    }
    if (params_.scrollBars) {
        body_->setLineWrapMode(QPlainTextEdit::NoWrap);
        body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }

    QSize client = size();
    // The client width is the body plus one margin on each side, e.g. 600 + 2 × 5 = 610.
    if (params_.bodyWidth != 0) {
        client.setWidth(params_.bodyWidth + 2 * margin_);
    }
    if (params_.bodyHeight != 0) {
        // Prompt, two margins, body, three margins and the ok button; the layout then fits the
        // body to the space that is left, so the body can end up taller than bodyHeight.
        client.setHeight(promptHeight(client.width()) + 2 * margin_ + params_.bodyHeight +
                         3 * margin_ + ok_->height());
    }
    // A hidden widget gets its resize event only when it is shown, so the layout runs directly
    // here.
    resize(client.expandedTo(kMinimumClientSize));
    layoutControls();

    // Centres the window on the owner's screen, or else on the primary screen, using the area's
    // height less 30 pixels vertically; with no screen the position stays as it is.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->geometry();
        move(area.x() + area.width() / 2 - width() / 2,
             area.y() + (area.height() - 30) / 2 - height() / 2);
    }
    if (params_.maximised) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    body_->setFocus();
}

int TextDialogWindow::promptHeight(int clientWidth) const {
    // Each counted line is kPromptLinePixels high: a 3-line prompt at 12 pixels is 36.
    return PromptLineCount(toLocalLines(params_.prompt), clientWidth, margin_) * kPromptLinePixels;
}

// Prompt across the top inside the margins; body from one margin under the prompt down to the tool
// row; tool row at the bottom; ok and cancel right-aligned and centred in the row's height. For
// 600 × 400, margin 7 and a one-line prompt: prompt (7, 7, 586, 12), body (7, 26, 586, 340), tool
// row at y 366.
void TextDialogWindow::layoutControls() {
    const int m = margin_;
    const int w = width();
    const int h = height();
    prompt_->setGeometry(m, m, w - 2 * m, promptHeight(w));
    const int bodyTop = prompt_->y() + prompt_->height() + m;
    body_->setGeometry(m, bodyTop, prompt_->width(), h - bodyTop - toolRow_->height());
    // The tool row keeps its height when hidden, so the close button has its strip in view mode.
    toolRow_->move(m, body_->y() + body_->height());
    const int buttonTop = toolRow_->y() + toolRow_->height() / 2 - cancel_->height() / 2;
    cancel_->move(w - m - cancel_->width(), buttonTop);
    ok_->move(cancel_->x() - ok_->width(), buttonTop);
}

void TextDialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

// The text is taken before accept ends exec, so the caller can read it after exec returns.
void TextDialogWindow::confirm() {
    resultText_ = editText(*body_);
    confirmed_ = true;
    closingByButton_ = true;
    accept();
}

// Marks the close as deliberate, so reject drops any changes without asking.
void TextDialogWindow::cancel() {
    closingByButton_ = true;
    QDialog::reject();
}

// Window close and Escape both arrive here. In input mode, when the body differs from the
// normalised initial text, it asks, and any answer but yes keeps the dialog open.
void TextDialogWindow::reject() {
    if (!closingByButton_ && !params_.viewOnly && editText(*body_) != params_.initialText) {
        const int answer =
            shell_.messageBox(QStringLiteral("内容已被改动，是否要放弃？"), message::kYesNo);
        if (answer != message::kIdYes) {
            return;
        }
    }
    QDialog::reject();
}

void TextDialogWindow::restore() {
    // An empty initial text leaves the body as it is and only shows a message.
    if (params_.initialText.isEmpty()) {
        shell_.messageBox(QStringLiteral("启动值为空！"));
        return;
    }
    replaceEditText(*body_, params_.initialText);
}

// Asks the shell for files and appends, for each one, either its path or its contents, always at
// the end of the body whatever the cursor position, with a line break after each.
void TextDialogWindow::importFiles(bool contents) {
    OpenFilesRequest request;
    request.title = QStringLiteral("选择多个文件，将导入其") +
                    (contents ? QStringLiteral("文件内容") : QStringLiteral("文件路径"));
    request.filter = QStringLiteral("文本文本|*.txt;*.text;*.ini;*.htn;*.html|全部文件|*.*");
    const QStringList files = shell_.chooseFiles(request);
    for (const QString& path : files) {
        QString text = path;
        if (contents) {
            QFile file(path);
            QByteArray bytes;
            // A file that cannot be opened adds an empty line.
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.readAll();
            }
            // The text stops at the first NUL byte: b, NUL, hidden imports as b.
            const qsizetype zero = bytes.indexOf('\0');
            if (zero >= 0) {
                bytes.truncate(zero);
            }
            text = fromLocalLines(std::string_view(bytes.constData(), bytes.size()));
        }
        body_->moveCursor(QTextCursor::End);
        body_->insertPlainText(text + u'\n');
        body_->ensureCursorVisible();
        // Runs the installed event pump once per file, so three files pump three times.
        platform::pumpEvents();
    }
}

bool TextDialogs::TextDialog(const QString& content, const TextDialogOptions& options,
                             QString* result) {
    // A call made while a dialog is open returns false and leaves params_ and the last result as
    // they are.
    if (open_) {
        return false;
    }
    const bool viewOnly = result == nullptr;
    TextDialogParams params;
    if (options.prompt.has_value()) {
        // An absent prompt stays empty, an empty one gets a default by mode, and a non-empty one
        // is kept.
        params.prompt = !options.prompt->isEmpty() ? *options.prompt
                        : viewOnly                 ? QStringLiteral("以下为信息详情：")
                                                   : QStringLiteral("请输入数据：");
    }
    params.title = options.title.isEmpty() ? QStringLiteral("Brenvik：") : options.title;
    params.initialText = content;
    // Stored with LF breaks, so reject's comparison with the body is not upset by CRLF in the
    // content.
    params.initialText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    params.inputMode = options.inputMode;
    params.bodyWidth = options.bodyWidth;
    params.bodyHeight = options.bodyHeight;
    params.viewOnly = viewOnly;
    params.scrollBars = options.scrollBars;
    params.margin = options.margin;
    params.maximised = options.maximised;
    params.importButtons = options.importButtons;
    params_ = params;

    open_ = true;
    confirmed_ = false;
    resultText_.clear();
    // The window lives only for this call; its results are copied out below, before it is
    // destroyed.
    TextDialogWindow window(params_, shell_, options.owner);
    window.setWindowModality(options.owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (shown_) {
        // The timer fires once exec's loop is running, so the hook sees a shown window; tied to
        // the window, it never fires after the window is gone.
        QTimer::singleShot(0, &window, [this, &window] { shown_(window); });
    }
    window.exec();
    open_ = false;

    confirmed_ = window.confirmed();
    if (confirmed_) {
        resultText_ = window.resultText();
        // result is written only on confirm; otherwise the caller's string stays as it was.
        if (result != nullptr) {
            *result = resultText_;
        }
    }
    return confirmed_;
}

// Swaps in the new hook and returns the previous one, so the caller can put it back.
TextDialogs::ShownHook TextDialogs::setShownHook(ShownHook hook) {
    std::swap(shown_, hook);
    return hook;
}

}  // namespace tidewell::app
