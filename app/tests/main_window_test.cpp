/*
 * Qt Test suite that builds a MainWindow over a Shell whose open, launch, message and folder hooks
 * are replaced by recorders, then drives the window through widgets looked up by object name. init
 * creates the Shell, the TextDialogs and the window in that order and waits until the window is
 * exposed; cleanup destroys them in reverse, so each test function starts from a fresh window at
 * its designed size. The tests check geometry under resizing and under fitting into a screen area,
 * focus order and keyboard commands, the paste question, rendering at twice the pixels, text
 * conversion through EditText and SetEditText, the banner's moving logo and its repaints, and the
 * signals the window emits. PaintRecorder gathers paint regions per widget through an
 * application-wide event filter, and textOf reads the text of whichever common text widget it is
 * handed.
 */
#include "app/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <map>
#include <memory>

#include "app/banner_widgets.h"
#include "app/local_text.h"
#include "app/pictures.h"
#include "app/shell.h"
#include "app/tests/find_child.h"
#include "app/text_dialog.h"
#include "platform/encoding.h"
#include "tidewell_config.h"

using namespace tidewell::app;
using tidewell::app::testing::child;
using tidewell::platform::local;

namespace {

// Every paint event of the application's widgets, by widget, in the window's coordinates.
class PaintRecorder : public QObject {
  public:
    // Installed on the application object, so the filter sees events sent to every object, not
    // only this object's children; regions are collected only while the recorder is alive.
    PaintRecorder() { qApp->installEventFilter(this); }
    // Removing the filter here keeps the application from calling into a destroyed recorder.
    ~PaintRecorder() override { qApp->removeEventFilter(this); }
    // Copying is forbidden because installation and removal are tied to this object's address.
    PaintRecorder(const PaintRecorder&) = delete;
    PaintRecorder& operator=(const PaintRecorder&) = delete;

    // Accumulated paint region of each widget, keyed by its pointer and expressed in the top-level
    // window's coordinates, so regions of different widgets can be compared with rectangles mapped
    // through mapTo(window).
    std::map<QWidget*, QRegion> painted;

  protected:
    // For widget paint events only, shifts the event's region by the widget's offset in its window
    // and unites it into painted; a widget at (405, 12) that paints its own (0, 0, 195, 64)
    // records (405, 12, 195, 64). Returning false lets every event go on to its target, so
    // painting itself is unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            painted[widget] += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(widget->window(), QPoint()));
        }
        return false;
    }
};

// Tries QPlainTextEdit, QLineEdit, QPushButton and QLabel in that order with qobject_cast and
// returns the first one's text; any other widget, such as the progress bar or a picture button,
// gives an empty string, which is what controls_data expects for those rows.
QString textOf(QWidget* widget) {
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        return box->toPlainText();
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        return line->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

}  // namespace

// Each private slot is a test function run by QTEST_MAIN; a slot ending in _data supplies the rows
// for the slot of the same name, which reads them with QFETCH.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void windowFrame();
    void resizing_data();
    void resizing();
    void resizingKeepsTheOtherControlsSizes();
    void progressTextFollowsTheBarWhenInsideIt();
    void smallAreaShrinksTheWindowAndScrolls();
    void fitPlaceIntoArea_data();
    void fitPlaceIntoArea();
    void tabLeavesTheListAndTheTemplate();
    void ctrlTabTypesATab();
    void everyButtonIsReachedByTab();
    void pictureButtonsShowTheFocusAndTakeEnter();
    void runKeys_data();
    void runKeys();
    void menuKeyStandsForTheRightButton();
    void pasteAsksBeforeReplacing_data();
    void pasteAsksBeforeReplacing();
    void pasteCanBeUndone();
    void picturesAreSharpAtTwiceThePixels();
    void controls_data();
    void controls();
    void sampleListNamesTheNewsHost();
    void editTextIsLocalTextWithCrLf();
    void tagButtonsInsertAtTheCaret();
    void tagButtonsReplaceTheKeptSelection();
    void pasteReplacesTheList();
    void folderButtonChoosesTheSaveDirectory();
    void folderButtonRightPressOpensTheSaveDirectory();
    void saveFolderToOpen_data();
    void saveFolderToOpen();
    void logoTravelsBetweenItsBounds();
    void logoStepRepaintsOnlyItsRectangle();
    void logoRestsWhileTheWindowCannotBeSeen();
    void bannerOpensTheMakersAddresses();
    void logoIsAButtonOnlyWhereItIs();
    void bannerSaveControlsAskForASave();
    void bannerShowsTheExplanation();
    void startButtonReportsBothButtons();
    void tooltipsNameTheRightClick_data();
    void tooltipsNameTheRightClick();
    void closeIsReportedAndNeverRefused();

  private:
    // dialogs_ is built on the Shell and window_ on both, so cleanup resets them window first and
    // the Shell last.
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<TextDialogs> dialogs_;
    std::unique_ptr<MainWindow> window_;
    // Targets handed to the open hook, in call order.
    QStringList opened_;
    // Requests handed to the launch hook, which always reports success.
    std::vector<LaunchRequest> launched_;
    // Every message box request, whatever the hook answered.
    std::vector<MessageRequest> messages_;
    // What the folder hook returns; an empty string is the answer for a folder dialog that chose
    // nothing.
    QString folderAnswer_;
    // The most recent folder request, overwritten on each call.
    FolderRequest folderAsked_;
};

// Runs before every test function; the hooks are set before the window is built, so anything the
// window asks of the Shell while being constructed is already recorded.
void MainWindowTest::init() {
    shell_ = std::make_unique<Shell>();
    // One test object serves all test functions, so the records from the previous test have to be
    // emptied here.
    opened_.clear();
    launched_.clear();
    messages_.clear();
    shell_->setOpenHook([this](const QString& target) { opened_ << target; });
    shell_->setLaunchHook([this](const LaunchRequest& request) {
        launched_.push_back(request);
        return true;
    });
    // Questions are answered yes, like a user who reads them and goes on.
    shell_->setMessageHook([this](const MessageRequest& request) {
        messages_.push_back(request);
        // Only a kYesNo box gets kIdYes; any other button set is answered kIdOk.
        return request.buttons() == message::kYesNo ? message::kIdYes : message::kIdOk;
    });
    shell_->setFolderHook([this](const FolderRequest& request) {
        folderAsked_ = request;
        // Reads folderAnswer_ at call time, so a test sets it before clicking the folder button.
        return folderAnswer_;
    });
    dialogs_ = std::make_unique<TextDialogs>(*shell_);
    // The third argument is the program's own folder in local encoding; later tests expect it as
    // the folder to open when the save-folder box is empty or unusable.
    window_ = std::make_unique<MainWindow>(*shell_, *dialogs_, local("/程序/保存目录"));
    window_->show();
    // A QVERIFY failure in init fails the test about to run; waiting for exposure makes geometry,
    // focus and grabs act on a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Destroys in the reverse of init's order, the window before the objects it refers to.
void MainWindowTest::cleanup() {
    window_.reset();
    dialogs_.reset();
    shell_.reset();
}

void MainWindowTest::windowFrame() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Brenvik·Tidewell v" TIDEWELL_VERSION));
    QCOMPARE(window_->size(), MainWindow::kClientSize);
    // The designed size is where the window starts; the user may make it larger or smaller.
    QCOMPARE(window_->minimumSize(), MainWindow::kMinimumContentSize);
    // A maximum above 4000 in both directions shows the window is not held at a fixed size.
    QVERIFY(window_->maximumWidth() > 4000 && window_->maximumHeight() > 4000);
    QVERIFY(window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // (50, 50) is the place that the "fits" row of fitPlaceIntoArea_data leaves unchanged on a
    // 1366 × 768 area.
    QCOMPARE(window_->pos(), QPoint(50, 50));
}

// Each row gives a window size and the geometry expected for the six growing controls, checked by
// resizing.
void MainWindowTest::resizing_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<QRect>("display");
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QRect>("templateBox");
    QTest::addColumn<QRect>("progress");
    QTest::addColumn<QRect>("paste");
    // The list takes the extra width and half the extra height; the display box the extra
    // width and the other half; the right column moves with the list's right edge, the start
    // button and everything below with its bottom.
    QTest::newRow("designed") << QSize(744, 642) << QRect(16, 130, 192, 190)
                              << QRect(16, 361, 712, 265) << QRect(240, 288, 488, 32)
                              << QRect(240, 130, 488, 48) << QRect(16, 328, 712, 24)
                              << QRect(16, 104, 192, 24);
    // 300 more pixels of width: the list goes from 192 to 492, the display from 712 to 1012, and
    // the right column moves from x 240 to 540; heights stay as designed.
    QTest::newRow("wider") << QSize(1044, 642) << QRect(16, 130, 492, 190)
                           << QRect(16, 361, 1012, 265) << QRect(540, 288, 488, 32)
                           << QRect(540, 130, 488, 48) << QRect(16, 328, 1012, 24)
                           << QRect(16, 104, 192, 24);
    // 201 more pixels of height split 100 to the list (190 to 290) and 101 to the display (265 to
    // 366); the start button, bar and display move down by the list's 100.
    QTest::newRow("taller") << QSize(744, 843) << QRect(16, 130, 192, 290)
                            << QRect(16, 461, 712, 366) << QRect(240, 388, 488, 32)
                            << QRect(240, 130, 488, 48) << QRect(16, 428, 712, 24)
                            << QRect(16, 104, 192, 24);
    // 600 more width and 400 more height: the list takes all 600 and half the height (792 × 390),
    // the display 600 and the other 200 (1312 × 465).
    QTest::newRow("both") << QSize(1344, 1042) << QRect(16, 130, 792, 390)
                          << QRect(16, 561, 1312, 465) << QRect(840, 488, 488, 32)
                          << QRect(840, 130, 488, 48) << QRect(16, 528, 1312, 24)
                          << QRect(16, 104, 192, 24);
    // Smaller: the display box gives up height, the list width, and the paste button above the
    // list stays no wider than the list.
    QTest::newRow("smallest") << MainWindow::kMinimumContentSize << QRect(16, 130, 96, 190)
                              << QRect(16, 361, 616, 80) << QRect(144, 288, 488, 32)
                              << QRect(144, 130, 488, 48) << QRect(16, 328, 616, 24)
                              << QRect(16, 104, 96, 24);
    // With the smallest row these give the minimum as 648 × 457: the display is 712 − 96 wide and
    // 265 − 185 high, the list 192 − 96 wide. Here 44 fewer pixels narrow the list and the paste
    // button from 192 to 148 and shift the right column from 240 to 196.
    QTest::newRow("a little narrower")
        << QSize(700, 642) << QRect(16, 130, 148, 190) << QRect(16, 361, 668, 265)
        << QRect(196, 288, 488, 32) << QRect(196, 130, 488, 48) << QRect(16, 328, 668, 24)
        << QRect(16, 104, 148, 24);
}

// Resizes to the row's size and compares every growing control, then goes back to kClientSize and
// checks the designed places again.
void MainWindowTest::resizing() {
    QFETCH(QSize, size);
    QFETCH(QRect, list);
    QFETCH(QRect, display);
    QFETCH(QRect, start);
    QFETCH(QRect, templateBox);
    QFETCH(QRect, progress);
    QFETCH(QRect, paste);
    window_->resize(size);
    // QTRY waits for the layout to settle after the resize; the comparisons after it rely on that.
    QTRY_COMPARE(child<QWidget>(*window_, "编辑框列表")->geometry(), list);
    QCOMPARE(child<QWidget>(*window_, "编辑框显示")->geometry(), display);
    QCOMPARE(child<QWidget>(*window_, "按钮开始采集")->geometry(), start);
    QCOMPARE(child<QWidget>(*window_, "编辑框保存模板")->geometry(), templateBox);
    // The 透明标签 label sits over the bar 16 pixels in from each end: for the designed 712-wide bar
    // from x 16 to 727 it runs from 32 to 711, 680 wide.
    QCOMPARE(child<QWidget>(*window_, "进度条")->geometry(), progress);
    QCOMPARE(child<QWidget>(*window_, "透明标签")->geometry(),
             QRect(32, progress.y(), progress.width() - 32, 24));
    QCOMPARE(child<QWidget>(*window_, "按钮粘贴")->geometry(), paste);
    // Nothing overlaps the caption of the template.
    QVERIFY(!paste.intersects(child<QWidget>(*window_, "标签2")->geometry()));
    // The folder button stays inside the right end of its box.
    const QRect folderBox = child<QWidget>(*window_, "编辑框保存目录")->geometry();
    // Worked at the designed size: the box runs from x 320 to 727, so the button's x is 727 − 33 =
    // 694 and its y is 256 + 2 = 258.
    QCOMPARE(child<QWidget>(*window_, "按钮选择保存目录")->geometry(),
             QRect(folderBox.right() - 33, folderBox.y() + 2, 32, 20));
    // The banner stays across the whole top.
    QCOMPARE(child<QWidget>(*window_, "图片框1")->geometry(),
             QRect(0, 0, std::max(1000, size.width()), 90));
    // The banner is never narrower than 1000, so in a 744-wide window it runs past the right edge,
    // and 标签10 has to reach at least the window's width.
    QVERIFY(child<QWidget>(*window_, "标签10")->geometry().right() >= size.width());
    // Nothing of the window lies beyond its client area, and nothing scrolls.
    auto* scroll = window_->findChild<QScrollArea*>();
    QVERIFY(scroll != nullptr);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // At 744 × 642 the display's right is 16 + 712 − 1 = 727 = 744 − 17 and its bottom 361 + 265 −
    // 1 = 625 = 642 − 17; every row keeps that 17-pixel margin.
    QCOMPARE(display.bottom(), size.height() - 17);
    QCOMPARE(display.right(), size.width() - 17);

    // Back at the designed size every control is where the design puts it.
    window_->resize(MainWindow::kClientSize);
    // Whatever size the row left, returning to kClientSize restores the exact designed geometry.
    QTRY_COMPARE(child<QWidget>(*window_, "编辑框列表")->geometry(), QRect(16, 130, 192, 190));
    QCOMPARE(child<QWidget>(*window_, "编辑框显示")->geometry(), QRect(16, 361, 712, 265));
    // 标签4 does not grow, so this is a check that a fixed control is back in its designed place.
    QCOMPARE(child<QWidget>(*window_, "标签4")->geometry(), QRect(566, 221, 121, 24));
}

// Every named widget outside growing must keep its designed size at every tried window size; names
// starting with qt_ belong to Qt's internal children and are left out.
void MainWindowTest::resizingKeepsTheOtherControlsSizes() {
    const QStringList growing = {QStringLiteral("编辑框列表"), QStringLiteral("编辑框显示"),
                                 QStringLiteral("按钮粘贴"),   QStringLiteral("进度条"),
                                 QStringLiteral("透明标签"),   QStringLiteral("图片框1"),
                                 QStringLiteral("标签10"),     QStringLiteral("图片Brenvik软件")};
    std::map<QString, QSize> designed;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")) && !growing.contains(name)) {
            designed[widget->objectName()] = widget->size();
        }
    }
    // More than 30 fixed controls keeps the loop below from passing with an almost empty map.
    QVERIFY(designed.size() > 30);
    const QSize paste = child<QWidget>(*window_, "按钮粘贴")->size();
    // Sizes narrower and shorter than designed, shorter only, and much larger; all are above the
    // 648 × 457 minimum, so the window takes each one exactly.
    for (QSize size : {QSize(1300, 900), QSize(700, 500), QSize(744, 500), QSize(2000, 1400)}) {
        window_->resize(size);
        QTRY_COMPARE(window_->size(), size);
        for (const auto& [name, kept] : designed) {
            // findChild by name returns the first match; with the map keyed by name, a repeated
            // name is compared against one recorded size.
            QVERIFY2(window_->findChild<QWidget*>(name)->size() == kept, qPrintable(name));
        }
        // The logo's lane reaches to the banner's end; the logo keeps its size.
        auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
        QCOMPARE(logo->geometry().right(), child<QWidget>(*window_, "图片框1")->rect().right());
        QCOMPARE(logo->face().size(), QSize(195, 64));
        // The paste button keeps its size unless the list is narrower than it.
        if (size.width() >= MainWindow::kClientSize.width()) {
            QCOMPARE(child<QWidget>(*window_, "按钮粘贴")->size(), paste);
        }
    }
}

// After setParent the label's geometry is relative to the bar; a resize must keep its x and set
// its width to the bar's width less 32.
void MainWindowTest::progressTextFollowsTheBarWhenInsideIt() {
    // A run lays the progress text into the bar itself.
    auto* label = child<QLabel>(*window_, "透明标签");
    auto* bar = child<QProgressBar>(*window_, "进度条");
    label->setParent(bar);
    label->move(10, 0);
    label->show();
    window_->resize(1000, 700);
    // 1000 − 744 = 256 more pixels, so the bar grows from 712 to 968 and the label inside it
    // becomes 968 − 32 = 936 wide.
    QTRY_COMPARE(bar->width(), 968);
    QCOMPARE(label->geometry(), QRect(10, 0, 936, 24));
}

// FitInto takes a screen area and the frame's margins, and sets the window's place so that window
// and frame fit inside the area.
void MainWindowTest::smallAreaShrinksTheWindowAndScrolls() {
    // 1366 × 768 at twice the pixels leaves an area of 683 × 384 for the window and its frame.
    window_->FitInto(QRect(0, 0, 683, 384), QMargins(1, 20, 1, 1));
    QCOMPARE(window_->pos(), QPoint(0, 0));
    // The area less the frame: 683 − 1 − 1 = 681 wide and 384 − 20 − 1 = 363 high.
    QCOMPARE(window_->size(), QSize(681, 363));
    QCOMPARE(window_->fittedPlace(), QRect(0, 0, 681, 363));
    // 363 is below the 457-pixel minimum height, so the minimum must be lowered for the window to
    // fit at all.
    QVERIFY(window_->minimumWidth() <= 681 && window_->minimumHeight() <= 363);
    // The content keeps its smallest layout and scrolls.
    auto* scroll = window_->findChild<QScrollArea*>();
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    // The content widget keeps its 457-pixel minimum height inside a 363-high window, which is why
    // the vertical scroll bar appears.
    QCOMPARE(scroll->widget()->height(), MainWindow::kMinimumContentSize.height());
    QVERIFY(scroll->widget()->width() <= 681);
    QCOMPARE(child<QWidget>(*window_, "编辑框显示")->height(), 80);
    // Tab to the display box brings it into view.
    auto* display = child<QWidget>(*window_, "编辑框显示");
    child<QWidget>(*window_, "按钮开始采集")->setFocus();
    // Tab from the start button reaches the display, as in tabLeavesTheListAndTheTemplate; the
    // display lies below the visible part, so the scroll area has to scroll to it.
    QTest::keyClick(child<QWidget>(*window_, "按钮开始采集"), Qt::Key_Tab);
    QTRY_VERIFY(display->hasFocus());
    QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);

    // An area of nothing (a screen that reports none) leaves the window as it is.
    window_->FitInto(QRect(), QMargins(1, 20, 1, 1));
    QCOMPARE(window_->size(), QSize(681, 363));
    QCOMPARE(window_->fittedPlace(), QRect(0, 0, 681, 363));

    // A roomy area leaves the window as it is.
    window_->resize(MainWindow::kClientSize);
    window_->move(50, 50);
    // 1366 × 740 less the frame is 1364 × 719, room for 744 × 642 at (50, 50), so size and place
    // stay and the minimum returns to kMinimumContentSize.
    window_->FitInto(QRect(0, 0, 1366, 740), QMargins(1, 20, 1, 1));
    QCOMPARE(window_->size(), MainWindow::kClientSize);
    QCOMPARE(window_->pos(), QPoint(50, 50));
    QCOMPARE(window_->minimumSize(), MainWindow::kMinimumContentSize);
    // With the window again at least the content's minimum, the scroll bar hides.
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
}

// Rows give a window place, its frame margins, the screen area and the place FitPlaceIntoArea
// should return.
void MainWindowTest::fitPlaceIntoArea_data() {
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("fitted");
    // The frame adds 2 + 2 = 4 pixels of width and 24 + 2 = 26 of height around the place.
    const QMargins frame(2, 24, 2, 2);
    QTest::newRow("fits") << QRect(50, 50, 744, 642) << frame << QRect(0, 0, 1366, 768)
                          << QRect(50, 50, 744, 642);
    // 150 % on a 1366 × 768 screen with a panel: 910 × 490 for the window.
    QTest::newRow("too tall") << QRect(50, 50, 744, 642) << frame << QRect(0, 22, 910, 490)
                              << QRect(50, 22, 744, 464);
    // The framed window, 748 × 668, is pushed back until its outer right and bottom meet the
    // area's: x = 1920 − 748 = 1172, y = 1080 − 668 = 412.
    QTest::newRow("off the right and bottom")
        << QRect(1800, 1000, 744, 642) << frame << QRect(0, 0, 1920, 1080)
        << QRect(1920 - 748, 1080 - 668, 744, 642);
    // Pushed right and down to the area's top-left corner; the size already fits, so it stays.
    QTest::newRow("off the left and top")
        << QRect(-400, -90, 800, 600) << frame << QRect(0, 0, 1920, 1080) << QRect(0, 0, 800, 600);
    // Coordinates are absolute: an area that starts at x 1920 keeps a place inside it unchanged.
    QTest::newRow("second screen") << QRect(2000, 100, 744, 642) << frame
                                   << QRect(1920, 0, 1280, 1024) << QRect(2000, 100, 744, 642);
    // A size below the minimum is raised to it, 648 × 457, and the place stays.
    QTest::newRow("too small a size")
        << QRect(50, 50, 20, 10) << frame << QRect(0, 0, 1366, 768) << QRect(50, 50, 648, 457);
    // When the area is smaller than the minimum, the area wins: 600 − 4 = 596 by 400 − 26 = 374,
    // at the area's corner.
    QTest::newRow("smaller than the smallest layout")
        << QRect(50, 50, 744, 642) << frame << QRect(0, 0, 600, 400) << QRect(0, 0, 596, 374);
    // A place of 2^20 pixels in size, far up and to the right, is cut to the area less the frame,
    // 1916 × 1054, at (0, 0).
    QTest::newRow("far away and huge") << QRect(1 << 20, -(1 << 20), 1 << 20, 1 << 20) << frame
                                       << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1916, 1054);
}

// FitPlaceIntoArea is called directly with kMinimumContentSize as its minimum, without touching
// the window.
void MainWindowTest::fitPlaceIntoArea() {
    QFETCH(QRect, place);
    QFETCH(QMargins, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, fitted);
    QCOMPARE(FitPlaceIntoArea(place, frame, area, MainWindow::kMinimumContentSize), fitted);
}

// Each step focuses one control, sends Tab or Shift+Tab, expects the focus on the named target and
// the source's text unchanged, so the multi-line boxes pass Tab on instead of typing it.
void MainWindowTest::tabLeavesTheListAndTheTemplate() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The window opens with the focus in the address list.
    QTRY_VERIFY(child<QWidget>(*window_, "编辑框列表")->hasFocus());
    // One Tab press: the control that has the focus, the modifiers sent with Tab and the control
    // that must get the focus.
    struct Step {
        const char* from;
        Qt::KeyboardModifiers modifiers;
        const char* to;
    };
    const Step steps[] = {
        {"编辑框列表", Qt::NoModifier, "按钮1"},
        {"编辑框列表", Qt::ShiftModifier, "按钮粘贴"},
        {"编辑框保存模板", Qt::NoModifier, "编辑框评论最少字数"},
        {"编辑框保存模板", Qt::ShiftModifier, "按钮6"},
        {"按钮开始采集", Qt::NoModifier, "编辑框显示"},
        {"编辑框显示", Qt::NoModifier, "图片保存配置"},
    };
    for (const Step& step : steps) {
        auto* from = child<QWidget>(*window_, step.from);
        const QString before = textOf(from);
        from->setFocus();
        // QTRY because focus changes are applied through the event loop.
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClick(from, Qt::Key_Tab, step.modifiers);
        QTRY_VERIFY2(child<QWidget>(*window_, step.to)->hasFocus(), step.to);
        QCOMPARE(textOf(from), before);
    }
}

// In the two editable multi-line boxes Ctrl+Tab types a tab at the caret and keeps the focus; in
// the read-only display it changes nothing.
void MainWindowTest::ctrlTabTypesATab() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    for (const char* name : {"编辑框列表", "编辑框保存模板"}) {
        auto* box = child<QPlainTextEdit>(*window_, name);
        box->setPlainText(QStringLiteral("ab"));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        // After setPlainText the caret is at the start, so one NextCharacter puts it between a and
        // b, giving "a\tb".
        box->moveCursor(QTextCursor::NextCharacter);
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(box->toPlainText(), QStringLiteral("a\tb"));
        QVERIFY(box->hasFocus());
    }
    // The display box is read-only: nothing is typed.
    auto* display = child<QPlainTextEdit>(*window_, "编辑框显示");
    const QString shown = display->toPlainText();
    display->setFocus();
    QTRY_VERIFY(display->hasFocus());
    QTest::keyClick(display, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(display->toPlainText(), shown);
}

// Walks the Tab chain from 按钮粘贴 until it comes back, and requires every one of the 16 buttons to
// have been visited.
void MainWindowTest::everyButtonIsReachedByTab() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QSet<QWidget*> buttons;
    for (QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
        buttons.insert(button);
    }
    // 按钮粘贴, six tag buttons, 按钮更多设置, the folder and start buttons and six picture
    // buttons.
    QCOMPARE(buttons.size(), 16);
    auto* first = child<QWidget>(*window_, "按钮粘贴");
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QSet<QWidget*> reached;
    // 100 presses bounds the walk; if the focus never returns to the first button the loop ends
    // and the comparison after it fails.
    for (int i = 0; i < 100; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        // Each press must move the focus; a Tab swallowed by a widget fails here instead of
        // looping in place.
        QTRY_VERIFY(QApplication::focusWidget() != focused);
        if (QApplication::focusWidget() == first) {
            break;
        }
    }
    QCOMPARE(QApplication::focusWidget(), first);
    for (QWidget* button : buttons) {
        QVERIFY2(reached.contains(button), qPrintable(button->objectName()));
    }
}

// A grab that differs once the button has Tab focus shows the focus is drawn, and Return, keypad
// Enter and Space each emit saveRequested once.
void MainWindowTest::pictureButtonsShowTheFocusAndTakeEnter() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    auto* picture = child<PictureButton>(*window_, "图片保存配置");
    QVERIFY(!picture->hasFocus());
    const QImage unfocused = picture->grab().toImage();
    picture->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(picture->hasFocus());
    // QTRY because the repaint after the focus change arrives through the event loop.
    QTRY_VERIFY(picture->grab().toImage() != unfocused);

    QSignalSpy saves(window_.get(), &MainWindow::saveRequested);
    QTest::keyClick(picture, Qt::Key_Return);
    QCOMPARE(saves.count(), 1);
    QTest::keyClick(picture, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(saves.count(), 2);
    QTest::keyClick(picture, Qt::Key_Space);
    QCOMPARE(saves.count(), 3);
}

// Each row sets a run state, one key with its modifiers, and the startClicked and
// startRightPressed counts expected for each of the three focused controls; enums go in as int.
void MainWindowTest::runKeys_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("rightPresses");
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    const int idle = static_cast<int>(RunState::Idle);
    const int running = static_cast<int>(RunState::Running);
    const int stopping = static_cast<int>(RunState::Stopping);
    QTest::newRow("Ctrl+Return starts") << idle << int(Qt::Key_Return) << ctrl << 1 << 0;
    QTest::newRow("Ctrl+Enter starts") << idle << int(Qt::Key_Enter) << (ctrl | keypad) << 1 << 0;
    QTest::newRow("Ctrl+Shift+Return previews")
        << idle << int(Qt::Key_Return) << ctrlShift << 0 << 1;
    QTest::newRow("Ctrl+Shift+Enter previews")
        << idle << int(Qt::Key_Enter) << (ctrlShift | keypad) << 0 << 1;
    QTest::newRow("Escape in idle does nothing") << idle << int(Qt::Key_Escape) << 0 << 0 << 0;
    // In a run, and while one is stopping, Escape is reported as startClicked, the same signal as
    // a left click on the start button.
    QTest::newRow("Escape stops a run") << running << int(Qt::Key_Escape) << 0 << 1 << 0;
    QTest::newRow("Escape while stopping") << stopping << int(Qt::Key_Escape) << 0 << 1 << 0;
    QTest::newRow("Ctrl+Return during a run does nothing")
        << running << int(Qt::Key_Return) << ctrl << 0 << 0;
    QTest::newRow("Ctrl+Shift+Return during a run does nothing")
        << running << int(Qt::Key_Return) << ctrlShift << 0 << 0;
    // Plain Return expects no signals, and its text is not compared because in the list it may
    // type a line break.
    QTest::newRow("Return alone types in the list") << idle << int(Qt::Key_Return) << 0 << 0 << 0;
}

void MainWindowTest::runKeys() {
    QFETCH(int, state);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    QFETCH(int, rightPresses);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // ShowRunState sets the state that decides what the keys do.
    window_->ShowRunState(static_cast<RunState>(state));
    QSignalSpy clicked(window_.get(), &MainWindow::startClicked);
    QSignalSpy rightPressed(window_.get(), &MainWindow::startRightPressed);
    // The keys work wherever the focus is, the multi-line boxes included.
    for (const char* name : {"编辑框列表", "编辑框采集页数", "编辑框保存模板"}) {
        auto* focus = child<QWidget>(*window_, name);
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        const QString before = textOf(focus);
        QTest::keyClick(focus, static_cast<Qt::Key>(key),
                        Qt::KeyboardModifiers::fromInt(modifiers));
        // The text is compared only when the key is expected to act as a command, which must then
        // type nothing.
        if (clicks + rightPresses > 0) {
            QCOMPARE(textOf(focus), before);
        }
    }
    // Three focused controls, so each expected count is tripled.
    QCOMPARE(clicked.count(), 3 * clicks);
    QCOMPARE(rightPressed.count(), 3 * rightPresses);
}

// A keyboard context-menu event, as from the menu key, on the start button emits
// startRightPressed; on the folder button it launches the save folder, which with an empty box is
// the program's folder given to init.
void MainWindowTest::menuKeyStandsForTheRightButton() {
    QSignalSpy rightPresses(window_.get(), &MainWindow::startRightPressed);
    auto* start = child<QPushButton>(*window_, "按钮开始采集");
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            start->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(start, &byKey);
    QCOMPARE(rightPresses.count(), 1);
    auto* folder = child<QPushButton>(*window_, "按钮选择保存目录");
    QContextMenuEvent onFolder(QContextMenuEvent::Keyboard, QPoint(5, 5),
                               folder->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(folder, &onFolder);
    QCOMPARE(launched_.size(), std::size_t{1});
    QCOMPARE(launched_[0].arguments, QStringList{QStringLiteral("/程序/保存目录")});
}

// Rows give the list, the clipboard text, the answer to the question, the question expected (empty
// for none) and the list afterwards.
void MainWindowTest::pasteAsksBeforeReplacing_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("after");
    const QString old = QStringLiteral("http://a/1.html\nhttp://a/2.html");
    const QString pasted = QStringLiteral("http://b/3.html");
    const QString replaces = QStringLiteral(
        "剪贴板里的文字将替换现有的地址列表。\n是否继续？"
        "（粘贴后可按 Ctrl+Z 撤销）");
    const QString empties = QStringLiteral(
        "剪贴板里没有文字，粘贴将清空现有的地址列表。\n"
        "是否继续？（粘贴后可按 Ctrl+Z 撤销）");
    QTest::newRow("yes replaces") << old << pasted << message::kIdYes << replaces << pasted;
    QTest::newRow("no keeps the list") << old << pasted << message::kIdNo << replaces << old;
    // kIdCancel, a box closed without choosing, is treated like No.
    QTest::newRow("box closed keeps the list")
        << old << pasted << message::kIdCancel << replaces << old;
    QTest::newRow("empty clipboard, yes")
        << old << QString() << message::kIdYes << empties << QString();
    QTest::newRow("empty clipboard, no") << old << QString() << message::kIdNo << empties << old;
    // An empty list is replaced without a question, although the hook would answer No.
    QTest::newRow("empty list, no question")
        << QString() << pasted << message::kIdNo << QString() << pasted;
    // The clipboard differs only in CR LF line ends, which counts as the same text: no question is
    // asked and the list is as before.
    QTest::newRow("the same text, no question")
        << old << QStringLiteral("http://a/1.html\r\nhttp://a/2.html") << message::kIdNo
        << QString() << old;
}

// Replaces init's hook with one returning the row's answer, sets list and clipboard, clicks 按钮粘贴
// and checks the list and the single question asked.
void MainWindowTest::pasteAsksBeforeReplacing() {
    QFETCH(QString, list);
    QFETCH(QString, clipboard);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, after);
    shell_->setMessageHook([&](const MessageRequest& request) {
        messages_.push_back(request);
        return answer;
    });
    child<QPlainTextEdit>(*window_, "编辑框列表")->setPlainText(list);
    // An empty row clears the clipboard rather than setting empty text, so the "no text" path is
    // taken.
    if (clipboard.isEmpty()) {
        QGuiApplication::clipboard()->clear();
    } else {
        QGuiApplication::clipboard()->setText(clipboard);
    }
    QTest::mouseClick(child<QPushButton>(*window_, "按钮粘贴"), Qt::LeftButton);
    QCOMPARE(child<QPlainTextEdit>(*window_, "编辑框列表")->toPlainText(), after);
    // Without a question no message of any kind may have been shown.
    if (question.isEmpty()) {
        QVERIFY(messages_.empty());
        return;
    }
    QCOMPARE(messages_.size(), std::size_t{1});
    QCOMPARE(messages_[0].text, question);
    QCOMPARE(messages_[0].buttons(), message::kYesNo);
    QCOMPARE(messages_[0].icon(), message::kIconQuestion);
    // The question must be a Yes/No box with the question icon.
    QCOMPARE(messages_[0].title, QStringLiteral("Brenvik："));
}

// A paste that is answered yes goes into the list's undo history: one Ctrl+Z brings back the
// sample list it replaced.
void MainWindowTest::pasteCanBeUndone() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    shell_->setMessageHook([](const MessageRequest&) { return message::kIdYes; });
    auto* list = child<QPlainTextEdit>(*window_, "编辑框列表");
    const QString sample = list->toPlainText();
    QGuiApplication::clipboard()->setText(QStringLiteral("http://b/3.html"));
    QTest::mouseClick(child<QPushButton>(*window_, "按钮粘贴"), Qt::LeftButton);
    QCOMPARE(list->toPlainText(), QStringLiteral("http://b/3.html"));
    // The list has the focus after a paste, so Ctrl+Z undoes it at once.
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(list->toPlainText(), sample);
}

// For each picture button, a render at a pixel ratio of 2 must equal PaintPicture drawn at scale 2
// and must differ from the 1x drawing enlarged.
void MainWindowTest::picturesAreSharpAtTwiceThePixels() {
    // The banner draws its pictures at the screen's pixels: at 2x they are the 2x drawing, not
    // the 1x one enlarged.
    for (const char* name :
         {"图片保存配置", "图片疑点说明", "图片联系", "图片软件主页", "图片采集存档"}) {
        auto* button = child<PictureButton>(*window_, name);
        QImage shown(button->size() * 2, QImage::Format_ARGB32_Premultiplied);
        // Twice the button's size in pixels, at ratio 2, so render paints in logical coordinates
        // onto the 2x pixels.
        shown.setDevicePixelRatio(2);
        shown.fill(Qt::transparent);
        button->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        // The picture lies 4 logical pixels in on each side: a 64 × 64 button gives a 56 × 56
        // picture, 112 × 112 device pixels drawn from device (8, 8).
        const QSize inner = button->size() - QSize(8, 8);
        QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            QImage picture = PaintPicture(*button->picture(), inner, 2.0).toImage();
            // At ratio 1, and with expected still at ratio 1 while painting, the pixels are copied
            // one for one.
            picture.setDevicePixelRatio(1);
            p.drawImage(QPoint(8, 8), picture);
        }
        expected.setDevicePixelRatio(2);
        QVERIFY2(shown == expected, name);
        // The 1x drawing scaled up smoothly; what was shown at 2x must not equal it.
        QImage blurred = PaintPicture(*button->picture(), inner, 1.0)
                             .toImage()
                             .scaled(inner * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(shown.copy(QRect(QPoint(8, 8), inner * 2)).convertToFormat(blurred.format()) !=
                blurred);
    }
    // The icon carries pixels for 2x up to 128.
    const QIcon icon = AppIcon();
    for (int size : {16, 32, 48, 64, 128}) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size), 2.0);
        QCOMPARE(pixmap.width(), 2 * size);
        QImage pixels = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(1);
        QCOMPARE(pixels, PaintAppIcon(2 * size));
    }
}

// Rows name a control, its place at the designed size and its text as textOf reads it; the name
// serves both as row tag and as object name.
void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, QRect place, const QString& text) {
        QTest::newRow(name) << QString::fromUtf8(name) << place << text;
    };
    row("按钮粘贴", {16, 104, 192, 24}, "粘贴新闻地址列表");
    // The list starts with SampleAddressList as its text.
    row("编辑框列表", {16, 130, 192, 190}, MainWindow::SampleAddressList());
    row("标签2", {240, 104, 80, 24}, "保存模板：");
    row("按钮1", {321, 104, 60, 24}, "#评论#");
    row("按钮2", {382, 104, 60, 24}, "#时间#");
    row("按钮3", {443, 104, 60, 24}, "#昵称#");
    row("按钮5", {504, 104, 50, 24}, "#ID#");
    row("按钮4", {555, 104, 60, 24}, "#地方#");
    row("按钮6", {616, 104, 50, 24}, "#IP#");
    row("编辑框保存模板", {240, 130, 488, 48},
        "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#");
    row("标签6", {240, 189, 108, 24}, "评论最少字数：");
    row("编辑框评论最少字数", {349, 189, 40, 24}, "0");
    row("标签3", {421, 189, 72, 24}, "页延时秒：");
    row("编辑框页延时秒", {500, 189, 40, 24}, "0");
    row("按钮更多设置", {648, 189, 80, 24}, "更多设置…");
    row("标签7", {240, 221, 108, 24}, "评论最多字数：");
    row("编辑框评论最多字数", {349, 221, 40, 24}, "200");
    row("标签1", {421, 221, 80, 24}, "采集页数：");
    row("编辑框采集页数", {500, 221, 40, 24}, "全部");
    row("标签4", {566, 221, 121, 24}, "每文件几个评论：");
    row("编辑框几条保存", {688, 221, 40, 24}, "全部");
    row("标签5", {240, 256, 80, 24}, "保存目录：");
    row("编辑框保存目录", {320, 256, 408, 24}, "");
    // At x 320 + 408 − 1 − 33 = 694 and y 256 + 2 = 258, the same rule resizing checks.
    row("按钮选择保存目录", {694, 258, 32, 20}, "··");
    row("按钮开始采集", {240, 288, 488, 32}, "开始采集");
    row("进度条", {16, 328, 712, 24}, QString());
    row("透明标签", {32, 328, 680, 24}, QString());
    row("编辑框显示", {16, 361, 712, 265},
        "每采集一页的评论内容都在这里显示\n\n这里仅用于显示，方便了解采集情况\n\n"
        "软件已实时自动保存到设定的保存目录中");
    row("图片框1", {0, 0, 1000, 90}, QString());
    // The banner's controls, within the banner.
    row("标签10", {-1, 88, 1200, 2}, QString());
    row("图片保存配置", {15, 0, 64, 64}, QString());
    row("链接保存配置", {15, 64, 64, 24}, "保存配置");
    row("图片疑点说明", {90, 0, 64, 64}, QString());
    row("链接疑点说明", {90, 64, 64, 24}, "疑点说明");
    row("图片联系", {168, 0, 64, 64}, QString());
    row("链接联系", {168, 64, 64, 24}, "联系我们");
    row("图片软件主页", {245, 0, 64, 64}, QString());
    row("链接软件主页", {245, 64, 64, 24}, "软件主页");
    row("图片采集存档", {322, 0, 64, 64}, QString());
    row("链接采集存档", {322, 64, 64, 24}, "采集存档");
    // The logo's lane, from 20 pixels right of 图片采集存档 (less the pixel it turns on) to the
    // banner's end; the logo itself lies at {405, 12, 195, 64} on it.
    row("图片Brenvik软件", {405, 12, 1000 - 405, 64}, QString());
}

// Each control must exist, be visible and have its designed place and text.
void MainWindowTest::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(textOf(widget), text);
    QVERIFY(widget->isVisible());
}

// All 7 sample lines start with the news host; exactly two use the comment viewer page with
// &newsid=, and the others end in .html.
void MainWindowTest::sampleListNamesTheNewsHost() {
    const QStringList lines = MainWindow::SampleAddressList().split(u'\n');
    QCOMPARE(lines.size(), 7);
    const QString host = QStringLiteral("http://" TIDEWELL_NEWS_HOST "/");
    const QString viewer =
        QStringLiteral("http://" TIDEWELL_NEWS_HOST "/comment/skin/default.html?channel=");
    int viewers = 0;
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(host), qPrintable(line));
        if (line.startsWith(viewer)) {
            QVERIFY(line.contains(QStringLiteral("&newsid=")));
            ++viewers;
        } else {
            QVERIFY(line.endsWith(QStringLiteral(".html")));
        }
    }
    QCOMPARE(viewers, 2);
    // The run reads the list split at CR LF.
    const std::string list = window_->EditText("编辑框列表");
    // Seven lines joined with CR LF give six line feeds.
    QCOMPARE(std::count(list.begin(), list.end(), '\n'), 6);
    QCOMPARE(list.find("\r\n") != std::string::npos, true);
}

// SetEditText turns CR LF into the line breaks the widget shows, and EditText turns them back to
// CR LF in local encoding.
void MainWindowTest::editTextIsLocalTextWithCrLf() {
    window_->SetEditText("编辑框保存模板", local("第一行\r\n第二行 #评论#"));
    QCOMPARE(child<QPlainTextEdit>(*window_, "编辑框保存模板")->toPlainText(),
             QStringLiteral("第一行\n第二行 #评论#"));
    QCOMPARE(window_->EditText("编辑框保存模板"), local("第一行\r\n第二行 #评论#"));
    window_->SetEditText("编辑框保存目录", local("/数据/输出"));
    QCOMPARE(window_->EditText("编辑框保存目录"), local("/数据/输出"));
    // A name that matches no box gives an empty string.
    QCOMPARE(window_->EditText("没有这个"), std::string());
    // No box has a length limit.
    const std::string longPath = "/" + std::string(40000, 'a');
    window_->SetEditText("编辑框保存目录", longPath);
    window_->SetEditText("编辑框采集页数", longPath);
    QCOMPARE(window_->EditText("编辑框保存目录"), longPath);
    QCOMPARE(window_->EditText("编辑框采集页数"), longPath);
}

// The caret is put after the three characters before 说; each tag button types its tag there and
// leaves the caret after it, so #IP# follows #ID#.
void MainWindowTest::tagButtonsInsertAtTheCaret() {
    auto* box = child<QPlainTextEdit>(*window_, "编辑框保存模板");
    box->setPlainText(QStringLiteral("网友(说"));
    box->setFocus();
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(3);
    box->setTextCursor(cursor);
    QTest::mouseClick(child<QPushButton>(*window_, "按钮5"), Qt::LeftButton);
    QCOMPARE(box->toPlainText(), QStringLiteral("网友(#ID#说"));
    QTest::mouseClick(child<QPushButton>(*window_, "按钮6"), Qt::LeftButton);
    QCOMPARE(box->toPlainText(), QStringLiteral("网友(#ID##IP#说"));
}

// Positions 2 to 6 select XXXX; clicking 按钮2 replaces exactly that range with its tag.
void MainWindowTest::tagButtonsReplaceTheKeptSelection() {
    auto* box = child<QPlainTextEdit>(*window_, "编辑框保存模板");
    box->setPlainText(QStringLiteral("在 XXXX 说"));
    box->setFocus();
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    // The focus leaves the box for the button; the box keeps its selection.
    child<QPushButton>(*window_, "按钮2")->setFocus();
    QTest::mouseClick(child<QPushButton>(*window_, "按钮2"), Qt::LeftButton);
    QCOMPARE(box->toPlainText(), QStringLiteral("在 #时间# 说"));
}

// The list holds the sample text, so a question is asked and init's hook answers yes; the list
// then reads back with CR LF, and a cleared clipboard empties it.
void MainWindowTest::pasteReplacesTheList() {
    QGuiApplication::clipboard()->setText(QStringLiteral("http://a/1.html\nhttp://a/2.html"));
    QTest::mouseClick(child<QPushButton>(*window_, "按钮粘贴"), Qt::LeftButton);
    QCOMPARE(window_->EditText("编辑框列表"), std::string("http://a/1.html\r\nhttp://a/2.html"));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(child<QPushButton>(*window_, "按钮粘贴"), Qt::LeftButton);
    QCOMPARE(window_->EditText("编辑框列表"), std::string());
}

// The dialog opens at the box's text and the chosen folder is written into the box; an empty
// answer leaves the box as it was and launches nothing.
void MainWindowTest::folderButtonChoosesTheSaveDirectory() {
    auto* box = child<QLineEdit>(*window_, "编辑框保存目录");
    auto* button = child<QPushButton>(*window_, "按钮选择保存目录");
    box->setText(QStringLiteral("/tmp"));
    folderAnswer_ = QStringLiteral("/数据/评论");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(folderAsked_.initialFolder, QStringLiteral("/tmp"));
    QCOMPARE(folderAsked_.title, QStringLiteral("请选择一个文件夹"));
    QCOMPARE(box->text(), QStringLiteral("/数据/评论"));

    folderAnswer_.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(box->text(), QStringLiteral("/数据/评论"));
    QVERIFY(launched_.empty());
}

// A right press and release launches xdg-open on the program's folder while the box is empty; the
// folder dialog is not asked, so /不该选 never reaches the box, and the placeholder shows the program
// folder.
void MainWindowTest::folderButtonRightPressOpensTheSaveDirectory() {
    auto* box = child<QLineEdit>(*window_, "编辑框保存目录");
    auto* button = child<QPushButton>(*window_, "按钮选择保存目录");
    folderAnswer_ = QStringLiteral("/不该选");
    QTest::mousePress(button, Qt::RightButton);
    QTest::mouseRelease(button, Qt::RightButton);
    QCOMPARE(launched_.size(), std::size_t{1});
    QCOMPARE(launched_[0].program, QStringLiteral("xdg-open"));
    QCOMPARE(launched_[0].arguments, QStringList{QStringLiteral("/程序/保存目录")});
    QCOMPARE(box->text(), QString());
    QCOMPARE(box->placeholderText(), QStringLiteral("/程序/保存目录"));

    box->setText(QStringLiteral("/data/out"));
    // A press alone, without a release, launches again, now with the box's text.
    QTest::mousePress(button, Qt::RightButton);
    QCOMPARE(launched_.size(), std::size_t{2});
    QCOMPARE(launched_[1].arguments, QStringList{QStringLiteral("/data/out")});
}

// Text that is not an absolute path (placeholder text, empty, relative, a drive letter) falls back
// to the program folder; a final slash is dropped and ~ is the home folder.
void MainWindowTest::saveFolderToOpen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::newRow("design text") << "不填则当前程序目录"
                                 << "/程序/保存目录";
    QTest::newRow("empty") << ""
                           << "/程序/保存目录";
    QTest::newRow("relative") << "out/"
                              << "/程序/保存目录";
    QTest::newRow("Windows drive") << "D:\\out"
                                   << "/程序/保存目录";
    QTest::newRow("absolute") << "/data/评论"
                              << "/data/评论";
    QTest::newRow("final slash") << "/data/out/"
                                 << "/data/out";
    QTest::newRow("home") << "~/评论" << QDir::homePath() + QStringLiteral("/评论");
}

void MainWindowTest::saveFolderToOpen() {
    QFETCH(QString, text);
    QFETCH(QString, folder);
    // Text goes in and out through toLocal and fromLocal, as the window passes it.
    QCOMPARE(fromLocal(SaveFolderToOpen(toLocal(text), local("/程序/保存目录"))), folder);
}

// The timer is stopped and MoveLogo called by hand, so the logo's positions can be counted step by
// step.
void MainWindowTest::logoTravelsBetweenItsBounds() {
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("时钟官网"));
    QVERIFY(timer != nullptr);
    QVERIFY(timer->isActive());
    // 50 pixels a second.
    QCOMPARE(timer->interval(), MainWindow::kLogoTickMs);
    // 20 ms for each pixel, which is the 50 pixels a second above.
    QCOMPARE(MainWindow::kLogoTickMs / MainWindow::kLogoTickPixels, 20);
    timer->stop();

    auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
    QCOMPARE(logo->faceGeometry(), QRect(405, 12, 195, 64));
    QVERIFY(window_->logoMovingRight());
    // For a 744-wide window the bound is 724.
    const int rightBound = window_->width() - 20;
    // Right until the logo's right edge has passed the bound by one pixel.
    int ticks = 0;
    while (window_->logoMovingRight()) {
        window_->MoveLogo();
        ++ticks;
        QVERIFY(ticks < 2000);
    }
    QCOMPARE(logo->faceGeometry().x() + 195, rightBound + 1);
    // The face's right edge starts at 405 + 195 = 600 and stops at 725, one past the bound, after
    // 725 − 600 = 125 single steps.
    QCOMPARE(ticks, rightBound + 1 - (405 + 195));
    window_->MoveLogo();
    QCOMPARE(logo->faceGeometry().x() + 195, rightBound);
    // Left until it passes 20 pixels right of 图片采集存档 (322 + 64).
    while (!window_->logoMovingRight()) {
        window_->MoveLogo();
        QVERIFY(logo->faceGeometry().x() > 0);
    }
    // At the left end it turns at 405, the face's starting x, so the next step takes it to 406.
    QCOMPARE(logo->faceGeometry().x(), 322 + 64 + 20 - 1);
    window_->MoveLogo();
    QCOMPARE(logo->faceGeometry(), QRect(322 + 64 + 20, 12, 195, 64));
    // The logo travels within its lane: it never leaves the button that it is.
    QVERIFY(logo->rect().contains(logo->face()));

    // A tick of several pixels goes the way of that many single pixels, turns included.
    const auto travel = [&](int tickCount, int pixels) {
        QList<int> path;
        for (int tick = 0; tick < tickCount; ++tick) {
            window_->MoveLogo(pixels);
            path << logo->faceGeometry().x();
        }
        return path;
    };
    const QRect start = logo->faceGeometry();
    const bool startRight = window_->logoMovingRight();
    // Ticks of three for a whole way there and back.
    const int roundTrip = 2 * (rightBound - (322 + 64 + 20) - 195) / 3 + 2;
    const QList<int> byOnes = travel(3 * roundTrip, 1);
    const bool endRight = window_->logoMovingRight();
    // Back to the start by ticks of three.
    while (logo->faceGeometry() != start || window_->logoMovingRight() != startRight) {
        window_->MoveLogo();
    }
    const QList<int> byThrees = travel(roundTrip, 3);
    for (int tick = 0; tick < roundTrip; ++tick) {
        // Three single steps end where one step of three ends, the turns included: tick t of
        // threes matches single step 3t + 3, held at index 3t + 2.
        QCOMPARE(byThrees[tick], byOnes[3 * tick + 2]);
    }
    QCOMPARE(window_->logoMovingRight(), endRight);
}

// Each single step of the logo must repaint exactly the face's old and new rectangles and nothing
// else, and the result on screen must match a full repaint of the banner.
void MainWindowTest::logoStepRepaintsOnlyItsRectangle() {
    window_->findChild<QTimer*>(QStringLiteral("时钟官网"))->stop();
    auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
    auto* banner = child<QWidget>(*window_, "图片框1");
    auto inWindow = [](QWidget* widget, const QRect& rect) {
        return rect.translated(widget->mapTo(widget->window(), QPoint()));
    };
    // A first step, painted with whatever the window had still to paint since it was shown.
    {
        PaintRecorder recorder;
        window_->MoveLogo();
        // The first step is left out of the count, since its paint also carries what the window
        // had still to paint.
        QTRY_VERIFY(recorder.painted.count(logo) == 1);
    }
    const QPoint bannerAt = banner->mapTo(window_.get(), QPoint());
    // The list's blinking caret may paint at any time.
    const QWidget* caret = child<QPlainTextEdit>(*window_, "编辑框列表")->viewport();
    for (int step = 0; step < 3; ++step) {
        const QRect before = inWindow(logo, logo->face());
        const QPoint logoAt = logo->mapTo(window_.get(), QPoint());
        PaintRecorder recorder;
        window_->MoveLogo();
        const QRect after = inWindow(logo, logo->face());
        QCOMPARE(after, before.translated(1, 0));
        // No widget moves: the logo's rectangles before and after are painted, nothing else.
        QCOMPARE(logo->mapTo(window_.get(), QPoint()), logoAt);
        QCOMPARE(banner->mapTo(window_.get(), QPoint()), bannerAt);
        const QRegion logoRects = QRegion(before) + after;
        // QTRY because the paints arrive later through the event loop; the logo's recorded region
        // must be just the two rectangles.
        QTRY_VERIFY(recorder.painted.count(logo) == 1 && recorder.painted[logo] == logoRects);
        // The logo is opaque: nothing beneath it is painted either.
        for (const auto& [widget, region] : recorder.painted) {
            QVERIFY2(widget == logo || widget == caret,
                     qPrintable(QString::fromLatin1(widget->metaObject()->className()) +
                                QStringLiteral(" ") + widget->objectName() +
                                QStringLiteral(" painted too")));
        }
    }
    // What the steps left on the screen is what a whole repaint of the banner draws.
    const QRect bannerRect = inWindow(banner, banner->rect()) & window_->rect();
    const QImage onScreen = window_->screen()
                                ->grabWindow(window_->winId())
                                .toImage()
                                .copy(bannerRect)
                                .convertToFormat(QImage::Format_RGB32);
    const QImage repainted =
        window_->grab(bannerRect).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen, repainted);
}

// Minimizing stops the logo's timer and restoring starts it again; hide and show stop and start it
// at once, without waiting.
void MainWindowTest::logoRestsWhileTheWindowCannotBeSeen() {
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("时钟官网"));
    QVERIFY(timer->isActive());
    window_->showMinimized();
    QTRY_VERIFY(!timer->isActive());
    window_->showNormal();
    QTRY_VERIFY(timer->isActive());
    window_->hide();
    QVERIFY(!timer->isActive());
    window_->show();
    QVERIFY(timer->isActive());
    // The logo goes on from where it rested.
    auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
    const int rested = logo->faceGeometry().x();
    // The restarted timer moves the logo on from the x where it stopped.
    QTRY_VERIFY(logo->faceGeometry().x() != rested);
}

// Each row names a button and four parts its tooltip must hold in this order: left click, its
// action, right click, its action.
void MainWindowTest::tooltipsNameTheRightClick_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("start") << QStringLiteral("按钮开始采集")
                           << QStringList{QStringLiteral("左击"), QStringLiteral("开始采集"),
                                          QStringLiteral("右击"), QStringLiteral("预览一页")};
    QTest::newRow("folder") << QStringLiteral("按钮选择保存目录")
                            << QStringList{QStringLiteral("左击"), QStringLiteral("选择保存目录"),
                                           QStringLiteral("右击"), QStringLiteral("打开保存目录")};
}

void MainWindowTest::tooltipsNameTheRightClick() {
    QFETCH(QString, button);
    QFETCH(QStringList, named);
    const QString tip = window_->findChild<QPushButton*>(button)->toolTip();
    for (const QString& part : named) {
        QVERIFY2(tip.contains(part), qPrintable(tip + QStringLiteral(" lacks ") + part));
    }
    // Each action right after its click.
    QVERIFY(tip.indexOf(named[0]) < tip.indexOf(named[1]));
    QVERIFY(tip.indexOf(named[1]) < tip.indexOf(named[2]));
    QVERIFY(tip.indexOf(named[2]) < tip.indexOf(named[3]));
}

// Picture and link of the contact and home entries each open their address, and the logo opens the
// maker's home when clicked on its face; opened_ keeps them in click order.
void MainWindowTest::bannerOpensTheMakersAddresses() {
    QTest::mouseClick(child<QWidget>(*window_, "图片联系"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(*window_, "链接联系"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(*window_, "图片软件主页"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(*window_, "链接软件主页"), Qt::LeftButton);
    auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
    QTest::mouseClick(logo, Qt::LeftButton, {}, logo->face().center());
    // Links without an address open nothing.
    QTest::mouseClick(child<QWidget>(*window_, "链接保存配置"), Qt::LeftButton);
    QCOMPARE(
        opened_,
        (QStringList{QStringLiteral(TIDEWELL_MAKER_CONTACT), QStringLiteral(TIDEWELL_MAKER_CONTACT),
                     QStringLiteral(TIDEWELL_PRODUCT_PAGE), QStringLiteral(TIDEWELL_PRODUCT_PAGE),
                     QStringLiteral(TIDEWELL_MAKER_HOME)}));
    QCOMPARE(child<LinkLabel>(*window_, "链接联系")->address(),
             QStringLiteral(TIDEWELL_MAKER_CONTACT));
}

// The logo's widget is the whole lane, but clicks, the hand cursor, the tooltip and the accessible
// button belong only to the face it draws.
void MainWindowTest::logoIsAButtonOnlyWhereItIs() {
    window_->findChild<QTimer*>(QStringLiteral("时钟官网"))->stop();
    auto* logo = child<PictureButton>(*window_, "图片Brenvik软件");
    const QRect face = logo->face();
    const QPoint onFace = face.center();
    // 30 pixels past the face's right edge, still inside the lane.
    const QPoint beside(face.right() + 30, face.center().y());
    QVERIFY(logo->rect().contains(beside));

    // A click beside the logo, on its lane, opens nothing.
    QTest::mouseClick(logo, Qt::LeftButton, {}, beside);
    QCOMPARE(opened_, QStringList());
    QTest::mouseClick(logo, Qt::LeftButton, {}, onFace);
    QCOMPARE(opened_, QStringList{QStringLiteral(TIDEWELL_MAKER_HOME)});

    // The hand and the tooltip are the logo's only. (QTest moves the pointer without a move
    // event; the window system sends one to a button that tracks the mouse.)
    auto pointAt = [logo](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, logo->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(logo, &move);
    };
    QVERIFY(logo->hasMouseTracking());
    pointAt(beside);
    QCOMPARE(logo->cursor().shape(), Qt::ArrowCursor);
    pointAt(onFace);
    QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
    // The logo moving away from the resting pointer takes the hand with it.
    for (int step = 0; step < face.width() / 2 + 2; ++step) {
        window_->MoveLogo();
    }
    QVERIFY(!logo->face().contains(onFace));
    QCOMPARE(logo->cursor().shape(), Qt::ArrowCursor);

    auto askTip = [logo](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, logo->mapToGlobal(at));
        QApplication::sendEvent(logo, &help);
    };
    // 29 pixels right of where the face began, now left of it after 99 steps, so no tooltip may
    // show there.
    askTip(beside - QPoint(face.width(), 0));
    QVERIFY(!QToolTip::isVisible());
    askTip(logo->face().center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral(TIDEWELL_MAKER_HOME));
    QToolTip::hideText();

    // Assistive technology sees a button where the logo is, and can press it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(logo);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->rect(),
             QRect(logo->mapToGlobal(logo->face().topLeft()), logo->face().size()));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral(TIDEWELL_MAKER_HOME));
    QVERIFY(accessible->state().focusable);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The press action opens the address, a second entry in opened_.
    QCOMPARE(opened_.size(), 2);

    // Reached by Tab, it shows the focus on itself and Enter opens the address.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    const QImage unfocused = logo->grab(logo->face()).toImage();
    logo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(logo->hasFocus());
    QTRY_VERIFY(logo->grab(logo->face()).toImage() != unfocused);
    QTest::keyClick(logo, Qt::Key_Return);
    QCOMPARE(opened_.size(), 3);
}

// The picture acts on a left click, the link already on a left press, and a right press on the
// link does nothing.
void MainWindowTest::bannerSaveControlsAskForASave() {
    QSignalSpy saves(window_.get(), &MainWindow::saveRequested);
    QTest::mouseClick(child<QWidget>(*window_, "图片保存配置"), Qt::LeftButton);
    QCOMPARE(saves.count(), 1);
    // The link acts on the press of the left button.
    QTest::mousePress(child<QWidget>(*window_, "链接保存配置"), Qt::LeftButton);
    QCOMPARE(saves.count(), 2);
    QTest::mouseRelease(child<QWidget>(*window_, "链接保存配置"), Qt::LeftButton);
    QTest::mousePress(child<QWidget>(*window_, "链接保存配置"), Qt::RightButton);
    QCOMPARE(saves.count(), 2);
}

// The hook counts each explanation dialog, checks its title, parent and text, and closes it so the
// click returns.
void MainWindowTest::bannerShowsTheExplanation() {
    int shown = 0;
    dialogs_->setShownHook([&](TextDialogWindow& dialog) {
        ++shown;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("疑点说明"));
        QCOMPARE(dialog.parentWidget(), window_.get());
        QCOMPARE(child<QPlainTextEdit>(dialog, "编辑框正文")->toPlainText(),
                 MainWindow::ExplanationText());
        dialog.close();
    });
    QTest::mouseClick(child<QWidget>(*window_, "图片疑点说明"), Qt::LeftButton);
    QTest::mousePress(child<QWidget>(*window_, "链接疑点说明"), Qt::LeftButton);
    QCOMPARE(shown, 2);
    // params() holds the parameters of the last dialog shown: view-only and without a prompt.
    QVERIFY(dialogs_->params().viewOnly);
    QCOMPARE(dialogs_->params().prompt, QString());

    const QStringList paragraphs = MainWindow::ExplanationText().split(QStringLiteral("\n\n"));
    // Nine paragraphs separated by blank lines; the tests check paragraphs 1, 2, 7 and 8 by index.
    QCOMPARE(paragraphs.size(), 9);
    QCOMPARE(paragraphs[1],
             QStringLiteral("可以提供新闻地址或评论地址列表，软件将自动抓取评论保存到文本文件。"));
    QVERIFY(paragraphs[2].startsWith(QStringLiteral("新闻地址：http://" TIDEWELL_NEWS_HOST "/")));
    QVERIFY(paragraphs[2].contains(
        QStringLiteral("\n评论地址：http://" TIDEWELL_NEWS_HOST "/comment/")));
    // The folder opens in the file manager, not in a Windows "我的电脑".
    QCOMPARE(paragraphs[7], QStringLiteral("保存目录：右击“..”按钮可以在文件管理器里打开该目录。"));
    QVERIFY(!MainWindow::ExplanationText().contains(QStringLiteral("我的电脑")));
    QCOMPARE(paragraphs[8], QStringLiteral("开始采集：右击“开始采集”按钮可预览一页评论，"
                                           "左击则是正式采集并保存到文件。"));
}

// A left click emits startClicked once; a right press emits startRightPressed at the press, and
// its release adds no click.
void MainWindowTest::startButtonReportsBothButtons() {
    QSignalSpy clicks(window_.get(), &MainWindow::startClicked);
    QSignalSpy rightPresses(window_.get(), &MainWindow::startRightPressed);
    auto* start = child<QPushButton>(*window_, "按钮开始采集");
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(rightPresses.count(), 0);
    QTest::mousePress(start, Qt::RightButton);
    QCOMPARE(rightPresses.count(), 1);
    QTest::mouseRelease(start, Qt::RightButton);
    QCOMPARE(clicks.count(), 1);
}

// close() returns true, emits closing once and sets closed(); the window is then hidden.
void MainWindowTest::closeIsReportedAndNeverRefused() {
    QSignalSpy closing(window_.get(), &MainWindow::closing);
    QVERIFY(!window_->closed());
    QVERIFY(window_->close());
    QCOMPARE(closing.count(), 1);
    QVERIFY(window_->closed());
    QVERIFY(!window_->isVisible());
}

// QTEST_MAIN builds the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
