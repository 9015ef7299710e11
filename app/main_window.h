#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;

namespace tidewell::app {

class PictureButton;
class Shell;
class TextDialogs;

// The program's one window. Every control carries its Chinese name as its object name; the
// collection run and the window settings reach the controls through those names.
//
// The window keeps and lays out its controls and answers the events of its own controls. The
// start button, the settings and the close belong to others; the window reports them through
// its signals and start-up binds them.
//
// The window opens with the designed client size and every control at its designed place. It
// may be resized: the address list takes the extra width and half the extra height, the display
// box the extra width and the rest of the height, the controls right of the list move with its
// right edge and the start button with its bottom, and everything else keeps its size. Smaller
// than the designed size the display box gives up height and the list width (the paste button
// above it narrows with it) down to kMinimumContentSize; a window smaller still scrolls its
// content.
//
// Keys: Tab and Shift+Tab leave the list and the template (Ctrl+Tab types a tab there),
// What the start button offers: a run, or a stop of the run going (its caption says which).
enum class RunState {
    Idle,      // "开始采集"
    Running,   // "停止采集"
    Stopping,  // "正在停止.."
};

// Ctrl+Enter starts a run and Ctrl+Shift+Enter a preview while the window is idle, Escape stops
// a run that is going, Ctrl+, opens 更多设置; the menu key on 按钮开始采集 and 按钮选择保存目录
// does what their right mouse button does.
class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // The client size the controls are designed for, and the window's first size and place.
    static constexpr QSize kClientSize{744, 642};
    static constexpr QPoint kPlace{50, 50};
    // The list 96 pixels wide and the display box 80 pixels high.
    static constexpr QSize kMinimumContentSize{648, 457};

    // defaultSaveFolder (local text) is the save directory when none is set.
    MainWindow(Shell& shell, TextDialogs& dialogs, std::string defaultSaveFolder,
               QWidget* parent = nullptr);

    // The text of the edit box with this object name as local text (line breaks as CR LF);
    // empty for an unknown name.
    std::string EditText(std::string_view name) const;
    void SetEditText(std::string_view name, std::string_view local);

    QPushButton* startButton() const { return startButton_; }
    // The run's state as the window shows it; the start button's caption follows it.
    RunState runState() const { return runState_; }
    void ShowRunState(RunState state);
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QPlainTextEdit* displayBox() const { return display_; }
    bool logoMovingRight() const { return logoMovingRight_; }
    // True once the window has been closed.
    bool closed() const { return closed_; }

    // Keeps the window within the available area of the screen it opens on: no larger (its
    // minimum size gives way where the screen is smaller still) and wholly on it. A maximised
    // window is left to the window manager.
    void FitToScreen();
    // The same within the given area, for a frame of the given margins.
    void FitInto(const QRect& available, const QMargins& frame);
    // The window's place as the last fit left it: the frame's left and top, the client size;
    // empty when the window was maximised.
    const QRect& fittedPlace() const { return fittedPlace_; }

    // The logo travels 50 pixels a second: a tick of 时钟官网 every kLogoTickMs moves it
    // kLogoTickPixels. Two pixels every 40 ms rather than one every 20 ms: the same speed for
    // half the work of a window left alone.
    static constexpr int kLogoTickMs = 40;
    static constexpr int kLogoTickPixels = 2;

    // The logo moves pixels along the banner, one at a time: each pixel it turns if it has
    // passed 20 pixels short of the window's right edge or 20 pixels right of 图片采集存档.
    void MoveLogo(int pixels = 1);

    // Design texts that are made from the build's hosts.
    static QString SampleAddressList();
    static QString ExplanationText();

  signals:
    // 按钮开始采集 clicked with the left button, and pressed with the right one.
    void startClicked();
    void startRightPressed();
    // 按钮更多设置 clicked or Ctrl+, pressed.
    void moreSettingsRequested();
    // 图片保存配置 clicked or 链接保存配置 pressed.
    void saveRequested();
    // 图片采集存档 clicked or 链接采集存档 pressed.
    void archiveRequested();
    // The window is about to close; closing is never refused.
    void closing();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // How a control follows the layout when the window's size is not the designed one.
    enum Follow : unsigned {
        kRightOfList = 1,       // moves with the list's right edge
        kBelowList = 2,         // moves with the list's bottom edge
        kWidens = 4,            // takes the extra width
        kListHeight = 8,        // takes the list's share of the extra height
        kDisplayHeight = 16,    // takes the display box's share of the extra height
        kNoWiderThanList = 32,  // narrows with the list when the window is narrower than designed
    };
    struct Placed {
        QWidget* widget;
        QRect design;
        unsigned follow;
    };

    void buildBanner();
    // 时钟官网 runs while the window can be seen: not while it is hidden or minimised.
    void followVisibility();
    void buildKeys();
    void place(QWidget* widget, unsigned follow);
    void layoutControls();
    void pasteList();
    void insertTag(const QPushButton& tagButton);
    void chooseSaveDirectory();
    void openSaveDirectory();
    void showExplanation();

    RunState runState_ = RunState::Idle;
    Shell& shell_;
    TextDialogs& dialogs_;
    const std::string defaultSaveFolder_;
    bool logoMovingRight_ = true;
    bool closed_ = false;

    QRect fittedPlace_;

    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* rule_ = nullptr;
    std::vector<Placed> placed_;
    QPlainTextEdit* list_ = nullptr;
    QPlainTextEdit* template_ = nullptr;
    QPlainTextEdit* display_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    PictureButton* productPicture_ = nullptr;
    PictureButton* archivePicture_ = nullptr;
    PictureButton* logo_ = nullptr;
    QTimer* logoTimer_ = nullptr;
};

// The folder that the right button of 按钮选择保存目录 opens: the save directory a run would
// write into (an absolute path as typed, a leading "~/" for the home folder, anything else the
// folder 保存目录 in the program directory), without its final "/". Local text in and out.
std::string SaveFolderToOpen(std::string_view saveDirectoryText,
                             std::string_view defaultSaveFolder);

// A window place (the frame's left and top, the client size) moved and shrunk into an area: the
// client no larger than the area less the frame, nor smaller than minimum where the area has
// room for it, and the whole frame within the area.
QRect FitPlaceIntoArea(const QRect& place, const QMargins& frame, const QRect& area, QSize minimum);

}  // namespace tidewell::app
