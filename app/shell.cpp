/*
 * Puts the message box, the folder and file choosers, process starting and the desktop's open
 * action behind the hooks of Shell, each of which starts as one of the real services in the
 * anonymous namespace. The public helpers turn the callers' numeric style flags and pipe-separated
 * filters into Qt's forms. MakeMessageRequest fills in the program's defaults, MakeMessageBox
 * builds the box from the filled request, and showMessageBox maps the pressed button back to the
 * numeric ids. PlanFileManager only works out what to start for a path, and openInFileManager
 * hands the plan's launch request to the launch hook.
 */
#include "app/shell.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <utility>

namespace tidewell::app {
namespace {

// Receives the icon nibble (flags & 0xF0); a value with no case here, such as 80, shows no icon.
QMessageBox::Icon messageIcon(int icon) {
    switch (icon) {
        case message::kIconStop:
            return QMessageBox::Critical;
        case message::kIconQuestion:
            return QMessageBox::Question;
        case message::kIconExclamation:
            return QMessageBox::Warning;
        case message::kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Receives the button nibble (flags & 0x0F). kOk and any value above kRetryCancel fall to a single
// Ok button, so the list is never empty and MakeMessageBox may take its front.
QList<QMessageBox::StandardButton> messageButtons(int buttons) {
    switch (buttons) {
        case message::kOkCancel:
            return {QMessageBox::Ok, QMessageBox::Cancel};
        case message::kAbortRetryIgnore:
            return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        case message::kYesNoCancel:
            return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        case message::kYesNo:
            return {QMessageBox::Yes, QMessageBox::No};
        case message::kRetryCancel:
            return {QMessageBox::Retry, QMessageBox::Cancel};
        default:
            return {QMessageBox::Ok};
    }
}

// Any button outside the seven handled maps to kIdCancel.
int pressedId(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return message::kIdOk;
        case QMessageBox::Cancel:
            return message::kIdCancel;
        case QMessageBox::Abort:
            return message::kIdAbort;
        case QMessageBox::Retry:
            return message::kIdRetry;
        case QMessageBox::Ignore:
            return message::kIdIgnore;
        case QMessageBox::Yes:
            return message::kIdYes;
        case QMessageBox::No:
            return message::kIdNo;
        default:
            return message::kIdCancel;
    }
}

int showMessageBox(const MessageRequest& request) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(request);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    const QList<QMessageBox::StandardButton> buttons = messageButtons(request.buttons());
    // No clicked button means the box closed without a press. A lone Ok then counts as pressed,
    // and any other button set gives kIdCancel.
    if (clicked == nullptr) {
        return buttons.size() == 1 ? pressedId(buttons.front()) : message::kIdCancel;
    }
    return pressedId(box->standardButton(clicked));
}

// Qt's own file dialog opens at a size that runs off a small or strongly scaled screen, its
// buttons out of reach; it opens no larger than the screen's available area.
void fitToScreen(QFileDialog& dialog) {
    // Uses the screen under the mouse pointer, else the primary screen; with neither, the dialog
    // keeps its own size.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // Room for the window manager's frame.
    const QSize room = screen->availableGeometry().size() - QSize(8, 48);
    // The hint is first capped by the room and then raised back to the minimum hint, so the
    // minimum wins on a very small screen. For example, an available area of 1366×728 gives a room
    // of 1358×680.
    dialog.resize(dialog.sizeHint().boundedTo(room).expandedTo(dialog.minimumSizeHint()));
}

QString showFolderChooser(const FolderRequest& request) {
    QFileDialog dialog(nullptr, request.title, request.initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // Only bit 16384 (files listed too) is read here: it drops ShowDirsOnly so files appear. The
    // 16 and 64 bits have no effect on this dialog.
    if ((request.options & 16384) == 0) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    fitToScreen(dialog);
    // A cancelled chooser gives the empty text; an accepted one gives its first selected path, or
    // empty if there is none.
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

QStringList showOpenFiles(const OpenFilesRequest& request) {
    // The filter is converted from the pipe form, and no starting folder is given.
    QFileDialog dialog(nullptr, request.title, QString(), QtFileFilter(request.filter));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    fitToScreen(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

bool launchProcess(const LaunchRequest& request) {
    // With wait, the call blocks until the process ends, without a time limit, and returns true
    // whatever the exit status; it returns false only when the process failed to start. Without
    // wait, the process is detached and the result says whether it started.
    if (request.wait) {
        QProcess process;
        process.start(request.program, request.arguments);
        if (!process.waitForStarted()) {
            return false;
        }
        process.waitForFinished(-1);
        return true;
    }
    return QProcess::startDetached(request.program, request.arguments);
}

void openUrl(const QString& target) {
    // QUrl::fromUserInput turns a local path into a file URL and a bare host name into a web
    // address before the desktop opens it.
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

QString expandHome(const QString& path) {
    // Only a leading "~/" is expanded: "~/docs" becomes the home folder followed by "/docs", while
    // "~" alone or "~user/x" stay as given.
    if (path.startsWith(QStringLiteral("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString parentFolder(const QString& path) {
    // "/a/b" gives "/a", "/a" gives "/" because the slash is at index 0, and "a" gives "."; a
    // trailing slash is not stripped, so "/a/b/" gives "/a/b".
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut > 0) {
        return path.left(cut);
    }
    return cut == 0 ? QStringLiteral("/") : QStringLiteral(".");
}

}  // namespace

int MessageTitleRoom(const QString& title) {
    // Title bars set their caption bold and somewhat larger than the program's text; their
    // close, maximise and minimise buttons and the window icon take about 140 pixels.
    QFont font = QApplication::font();
    // The caption font is the application font, bold and 1.2 times as large: in points when the
    // font has a point size, else in pixels by the integer 6/5, so 15 pixels become 18.
    font.setBold(true);
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 1.2);
    } else {
        font.setPixelSize(font.pixelSize() * 6 / 5);
    }
    constexpr int kTitleBarButtons = 140;
    // A title 200 pixels wide in that font asks for 340 pixels.
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& request) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(request.title);
    box->setText(request.text);
    box->setIcon(messageIcon(request.icon()));
    const QList<QMessageBox::StandardButton> buttons = messageButtons(request.buttons());
    for (QMessageBox::StandardButton button : buttons) {
        box->addButton(button);
    }
    // As on the desktop this box was designed for, the first button is the default one.
    box->setDefaultButton(buttons.front());
    // The box is always application-modal; kSystemModal adds only the stay-on-top hint.
    box->setWindowModality(Qt::ApplicationModal);
    if ((request.flags & message::kSystemModal) != 0) {
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    // The box takes the width its layout asks for; a strut across the whole grid asks for the
    // title's room.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // The spacer has zero height and spans every column of a new bottom row, so it widens the
        // box without adding visible space. When the layout is not a grid, no strut is added and
        // Qt's own width stands.
        grid->addItem(new QSpacerItem(MessageTitleRoom(request.title), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The caller owns the unshown box; showMessageBox runs it with exec().
    return box;
}

MessageRequest MakeMessageRequest(const QString& text, int flags, const QString& title) {
    MessageRequest request{text, flags, title};
    // kIconExclamation (48) is 16 | 32, so these bits catch it too; flags with any icon bit keep
    // their icon.
    constexpr int kIconBits =
        message::kIconStop | message::kIconQuestion | message::kIconInformation;
    if ((request.flags & kIconBits) == 0) {
        // No icon bit is set here, so the addition equals setting bit 64: kYesNo (4) becomes 68.
        request.flags += message::kIconInformation;
    }
    // A caller that already asked for it (the settings store does) keeps the same box.
    request.flags |= message::kSystemModal;
    // Only an empty title gets the default; a title of spaces stays.
    if (request.title.isEmpty()) {
        request.title = QStringLiteral("Brenvik：");
    }
    return request;
}

int FolderChooserOptions(bool includeFiles, bool editBox, bool newDialogStyle) {
    // The three options are distinct bits, so the sum equals an or; the defaults of chooseFolder
    // (edit box, new style, no files) give 80.
    return (editBox ? 16 : 0) + (newDialogStyle ? 64 : 0) + (includeFiles ? 16384 : 0);
}

QString QtFileFilter(const QString& filter) {
    // Parts alternate name and patterns, and "*.*" becomes "*". So "Text|*.txt;*.ini|All|*.*"
    // becomes "Text (*.txt *.ini);;All (*)". A trailing name with no patterns gets "(*)", and
    // "Name|" gives "Name ()".
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString patternText = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
        QStringList patterns = patternText.split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

FileManagerPlan PlanFileManager(const QString& path, bool newWindow, bool asFolder, bool asRoot) {
    FileManagerPlan plan;
    plan.target = path;
    // asRoot cuts the path back to its folder: "/home/u/x.txt" targets "/home/u", "/x" targets
    // "/", and a path without a slash is kept whole.
    if (asRoot) {
        const qsizetype cut = path.lastIndexOf(u'/');
        if (cut >= 0) {
            plan.target = path.left(cut);
        }
        if (plan.target.isEmpty() && path.startsWith(u'/')) {
            plan.target = QStringLiteral("/");
        }
    }
    // A target ending in .exe, in any case, counts as a program only with asFolder; it is started
    // with no arguments, and commandLine holds just the path.
    if (asFolder && plan.target.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        plan.startsProgram = true;
        plan.commandLine = plan.target;
        plan.launch.program = plan.target;
        return plan;
    }
    // openInFileManager does not use commandLine. With neither flag and newWindow false, "/a/b"
    // gives explorer /e,/select,"/a/b".
    plan.commandLine = QStringLiteral("explorer ") +
                       (newWindow ? QStringLiteral("/n") : QStringLiteral("/e")) + u',' +
                       (asFolder || asRoot ? QString() : QStringLiteral("/select,")) +
                       (asRoot ? QStringLiteral("/root,") : QString()) + u'"' + plan.target + u'"';
    // The desktop's launcher cannot select an item, so a path to select opens the folder that
    // holds it.
    plan.launch.program = QStringLiteral("xdg-open");
    // With neither flag, "/a/b" opens "/a"; with asFolder or asRoot, the target itself is opened.
    plan.launch.arguments = {asFolder || asRoot ? plan.target : parentFolder(plan.target)};
    return plan;
}

Shell::Shell()
    : message_(showMessageBox),
      folder_(showFolderChooser),
      openFiles_(showOpenFiles),
      launch_(launchProcess),
      open_(openUrl) {}

// The request passes through MakeMessageRequest first, so a hook always sees the filled-in flags
// and title rather than the caller's raw ones.
int Shell::messageBox(const QString& text, int flags, const QString& title) {
    return message_(MakeMessageRequest(text, flags, title));
}

QString Shell::chooseFolder(const QString& initialFolder, const std::optional<QString>& title,
                            bool includeFiles, bool editBox, bool newDialogStyle) {
    FolderRequest request;
    const QString initial = expandHome(initialFolder);
    // A path naming a file, not a folder, is treated like a missing one.
    if (!initial.isEmpty() && QFileInfo(initial).isDir()) {
        request.initialFolder = initial;
    }
    request.title = title.value_or(QStringLiteral("请选择一个文件夹"));
    request.options = FolderChooserOptions(includeFiles, editBox, newDialogStyle);
    return folder_(request);
}

bool Shell::openInFileManager(const QString& path, bool newWindow, bool asFolder, bool asRoot,
                              bool wait, int windowState) {
    FileManagerPlan plan = PlanFileManager(path, newWindow, asFolder, asRoot);
    // wait and windowState are set after planning because the plan does not take them; the real
    // launch hook does not read windowState.
    plan.launch.wait = wait;
    plan.launch.windowState = windowState;
    return launch_(plan.launch);
}

void Shell::openWithShell(const QString& target) {
    open_(target);
}

QString Shell::clipboardText() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard object, the text is empty.
    return clipboard != nullptr ? clipboard->text() : QString();
}

QStringList Shell::chooseFiles(const OpenFilesRequest& request) {
    return openFiles_(request);
}

Shell::MessageHook Shell::setMessageHook(MessageHook hook) {
    // std::exchange hands back the old hook, so the caller can restore it later.
    return std::exchange(message_, std::move(hook));
}

Shell::FolderHook Shell::setFolderHook(FolderHook hook) {
    return std::exchange(folder_, std::move(hook));
}

Shell::OpenFilesHook Shell::setOpenFilesHook(OpenFilesHook hook) {
    return std::exchange(openFiles_, std::move(hook));
}

Shell::LaunchHook Shell::setLaunchHook(LaunchHook hook) {
    return std::exchange(launch_, std::move(hook));
}

Shell::OpenHook Shell::setOpenHook(OpenHook hook) {
    return std::exchange(open_, std::move(hook));
}

}  // namespace tidewell::app
