/*
 * Builds the collector's main window at fixed design coordinates on a canvas inside a scroll area,
 * and lays it out again from those coordinates whenever the canvas changes size. place() records
 * each control's design rectangle with flags saying how it follows extra width and height;
 * layoutControls replays that list, and the window's event filter calls it on each canvas resize.
 * Setting boxes are named after their settings, so EditText and SetEditText find them by object
 * name. Actions leave the window as signals or go through Shell; runState_ gates the shortcuts,
 * and a timer moves the banner logo while the window is shown and not minimised.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "app/banner_widgets.h"
#include "app/edit_text.h"
#include "app/local_text.h"
#include "app/pictures.h"
#include "app/setting_controls.h"
#include "app/shell.h"
#include "app/text_dialog.h"
#include "app/window_font.h"
#include "collect/output_files.h"
#include "collect/settings_table.h"
#include "platform/encoding.h"
#include "tidewell_config.h"

namespace tidewell::app {
namespace {

// Builds the string from the view's pointer and length, so the view needs no terminating null.
QString name(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A setting's starting text, as its row in the settings table gives it in UTF-8.
QString designText(collect::Setting setting) {
    return name(collect::SettingRowFor(setting).designText);
}

QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, QRect place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(objectName));
    label->setGeometry(place);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text, QRect place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* makeLineBox(QWidget* parent, std::string_view objectName, const QString& text,
                       QRect place) {
    auto* edit = new QLineEdit(parent);
    // No box cuts what it is given (QLineEdit would stop at 32767 characters).
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(text);
    edit->setObjectName(name(objectName));
    edit->setGeometry(place);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

QPlainTextEdit* makeTextBox(QWidget* parent, std::string_view objectName, const QString& text,
                            QRect place, bool scrollBars) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(name(objectName));
    edit->setGeometry(place);
    if (scrollBars) {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return edit;
}

// A setting's edit box: named after the setting, holding its design text.
QLineEdit* settingLineBox(QWidget* parent, collect::Setting setting, QRect place) {
    return makeLineBox(parent, ControlOf(setting), designText(setting), place);
}

// A multi-line setting box without scroll bars; here only the template uses it.
QPlainTextEdit* settingTextBox(QWidget* parent, collect::Setting setting, QRect place) {
    return makeTextBox(parent, ControlOf(setting), designText(setting), place, false);
}

// Pictures other than the logo are drawn 8 pixels smaller than their place, for example 56x56 in a
// 64x64 button, which leaves 4 pixels round the centred picture inside the face.
PictureButton* makePicture(QWidget* parent, const char* objectName, Picture picture, QRect place) {
    auto* button = new PictureButton(parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setGeometry(place);
    button->setPicture(picture,
                       picture == Picture::Logo ? place.size() : place.size() - QSize(8, 8));
    return button;
}

// A link given an address shows it as its tooltip and asks for it to be opened on a click; one
// without only reports presses.
LinkLabel* makeLink(QWidget* parent, const char* objectName, const QString& text, QRect place,
                    const QString& address = {}) {
    auto* link = new LinkLabel(text, parent);
    link->setObjectName(QString::fromUtf8(objectName));
    link->setGeometry(place);
    link->setAddress(address);
    if (!address.isEmpty()) {
        link->setToolTip(address);
    }
    return link;
}

}  // namespace

// Works on the frame's top left corner and the content's size. Example: place 744x640 at y=100,
// frame 2/30/2/2, area 1280x700 at the origin: room is 1276x668, so the size stays 744x640, and
// the top is held to at most 700-640-32=28. Taking the smaller of minimum and room as clamp's low
// end keeps it at or below the high end even when the area is tiny.
QRect FitPlaceIntoArea(const QRect& place, const QMargins& frame, const QRect& area,
                       QSize minimum) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int roomWidth = std::max(1, area.width() - frameWidth);
    const int roomHeight = std::max(1, area.height() - frameHeight);
    const int width = std::clamp(place.width(), std::min(minimum.width(), roomWidth), roomWidth);
    const int height =
        std::clamp(place.height(), std::min(minimum.height(), roomHeight), roomHeight);
    // Where even the frame is larger than the area, its top left corner stays on the area.
    auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const int left = within(place.x(), area.x(), area.x() + area.width() - width - frameWidth);
    const int top = within(place.y(), area.y(), area.y() + area.height() - height - frameHeight);
    return {left, top, width, height};
}

// Drops one trailing slash but keeps a lone "/", so the root stays a path; "/home/a/out/" gives
// "/home/a/out".
std::string SaveFolderToOpen(std::string_view saveDirectoryText,
                             std::string_view defaultSaveFolder) {
    std::string folder = collect::SaveDirectory(saveDirectoryText, defaultSaveFolder);
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// Each sample is a pattern whose %1 becomes the configured news host; the result has one address a
// line and no trailing newline.
QString MainWindow::SampleAddressList() {
    const QString host = QStringLiteral(TIDEWELL_NEWS_HOST);
    const QStringList addresses = {
        QStringLiteral("http://%1/gn/2024-05-12/1-1-29894458.html"),
        QStringLiteral("http://%1/gj/2024-05-13/1-1-29895102.html"),
        QStringLiteral("http://%1/sh/2024-05-13/1-1-29895377.html"),
        QStringLiteral("http://%1/cj/2024-05-14/31-1-7820315.html"),
        QStringLiteral("http://%1/ty/2024-05-14/2-1-8845127.html"),
        QStringLiteral("http://%1/comment/skin/default.html?channel=gn&newsid=1-1-29894458"),
        QStringLiteral("http://%1/comment/skin/default.html?channel=yl&newsid=28-1-6612094"),
    };
    QStringList lines;
    for (const QString& address : addresses) {
        lines << address.arg(host);
    }
    return lines.join(u'\n');
}

QString MainWindow::ExplanationText() {
    const QString host = QStringLiteral(TIDEWELL_NEWS_HOST);
    // Paragraphs are joined with a blank line between them; the third fills the host into both
    // example addresses with one arg call, as both use %1.
    const QStringList paragraphs = {
        QStringLiteral("Brenvik·Tidewell 是 Brenvik 软件出品的新闻评论采集工具，可采集新闻门户"
                       "网站国内、国际、社会、财经、体育、娱乐、科技等各频道新闻的网友评论。"),
        QStringLiteral("可以提供新闻地址或评论地址列表，软件将自动抓取评论保存到文本文件。"),
        QStringLiteral(
            "新闻地址：http://%1/gn/2024-05-12/1-1-29894458.html\n"
            "评论地址：http://%1/comment/skin/default.html?channel=gn&newsid=1-1-29894458")
            .arg(host),
        QStringLiteral("保存模板：可以引用评论内容、评论的用户名等信息，自由组合。"),
        QStringLiteral("页延时秒：如果大量高速采集会被限制，可根据情况设定每采集一页等待的秒数。"
                       "通常情况可设置为0，就是不等待。"),
        QStringLiteral("采集页数：设置为0自动采集全部页评论，否则仅采集指定页数的评论。"),
        QStringLiteral("每文件几个评论：就是每几个评论保存为一个文件。设置为0则每个新闻的所有评论"
                       "保存为一个文件。"),
        QStringLiteral("保存目录：右击“..”按钮可以在文件管理器里打开该目录。"),
        QStringLiteral(
            "开始采集：右击“开始采集”按钮可预览一页评论，左击则是正式采集并保存到文件。"),
    };
    return paragraphs.join(QStringLiteral("\n\n"));
}

MainWindow::MainWindow(Shell& shell, TextDialogs& dialogs, std::string defaultSaveFolder,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      shell_(shell),
      dialogs_(dialogs),
      defaultSaveFolder_(std::move(defaultSaveFolder)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Brenvik·Tidewell v" TIDEWELL_VERSION));
    setFont(WindowFont(font()));
    // Window and canvas both start at kClientSize, the size the design coordinates are drawn for,
    // so layoutControls starts with no extra width or height.
    setMinimumSize(kMinimumContentSize);
    resize(kClientSize);
    move(kPlace);

    // The controls lie on a canvas as large as the window; only a window smaller than the
    // smallest layout shows scroll bars.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The scroll area sizes the canvas to its viewport, but not below the canvas's minimum size;
    // only then do scroll bars appear.
    scroll_->setWidgetResizable(true);
    scroll_->setGeometry(rect());
    canvas_ = new QWidget;
    canvas_->setMinimumSize(kMinimumContentSize);
    canvas_->resize(kClientSize);
    scroll_->setWidget(canvas_);
    // The window watches the canvas's resize events to lay the controls out again.
    canvas_->installEventFilter(this);
    QWidget* area = canvas_;

    // Built first: the tab chain at the end reads the banner's picture buttons from it.
    buildBanner();

    auto* paste =
        makeButton(area, "按钮粘贴", QStringLiteral("粘贴新闻地址列表"), {16, 104, 192, 24});
    // Named after its setting so EditText and SetEditText reach it by name; it opens holding the
    // sample addresses.
    list_ = makeTextBox(area, ControlOf(collect::Setting::AddressList), SampleAddressList(),
                        {16, 130, 192, 190}, true);
    moveFocusOnTab(*list_, true);
    connect(paste, &QPushButton::clicked, this, &MainWindow::pasteList);
    // The paste button narrows when the window is narrower than the design but never widens; the
    // list widens and takes half of any extra height.
    place(paste, kNoWiderThanList);
    place(list_, kWidens | kListHeight);

    QWidget* caption = makeLabel(area, "标签2", QStringLiteral("保存模板："), {240, 104, 80, 24});
    place(caption, kRightOfList);
    struct Tag {
        const char* name;
        const char* text;
        QRect place;
    };
    const Tag tags[] = {
        {"按钮1", "#评论#", {321, 104, 60, 24}}, {"按钮2", "#时间#", {382, 104, 60, 24}},
        {"按钮3", "#昵称#", {443, 104, 60, 24}}, {"按钮5", "#ID#", {504, 104, 50, 24}},
        {"按钮4", "#地方#", {555, 104, 60, 24}}, {"按钮6", "#IP#", {616, 104, 50, 24}},
    };
    std::vector<QWidget*> tagButtons;
    for (const Tag& tag : tags) {
        QPushButton* button = makeButton(area, tag.name, QString::fromUtf8(tag.text), tag.place);
        // Each tag button inserts its own text into the template.
        connect(button, &QPushButton::clicked, this, [this, button] { insertTag(*button); });
        place(button, kRightOfList);
        tagButtons.push_back(button);
    }
    // The template keeps its design size and only moves right with extra width.
    template_ = settingTextBox(area, collect::Setting::Template, {240, 130, 488, 48});
    moveFocusOnTab(*template_, true);
    QPalette green = template_->palette();
    green.setColor(QPalette::Text, QColor(0, 128, 0));
    template_->setPalette(green);
    place(template_, kRightOfList);

    place(makeLabel(area, "标签6", QStringLiteral("评论最少字数："), {240, 189, 108, 24}),
          kRightOfList);
    QLineEdit* minLength = settingLineBox(area, collect::Setting::MinLength, {349, 189, 40, 24});
    place(minLength, kRightOfList);
    place(makeLabel(area, "标签3", QStringLiteral("页延时秒："), {421, 189, 72, 24}), kRightOfList);
    QLineEdit* delay = settingLineBox(area, collect::Setting::PageDelay, {500, 189, 40, 24});
    // Digits with at most one decimal point, either side of which may be empty, so "", ".", "2."
    // and "0.5" match; a sign or a second point does not.
    delay->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), delay));
    place(delay, kRightOfList);
    // The row's free end holds the way to the settings the form has no room for.
    auto* more = makeButton(area, "按钮更多设置", QStringLiteral("更多设置…"), {648, 189, 80, 24});
    more->setToolTip(QStringLiteral("文件编码、同时采集、每秒请求、记录存档（Ctrl+,）"));
    connect(more, &QPushButton::clicked, this, &MainWindow::moreSettingsRequested);
    place(more, kRightOfList);
    place(makeLabel(area, "标签7", QStringLiteral("评论最多字数："), {240, 221, 108, 24}),
          kRightOfList);
    QLineEdit* maxLength = settingLineBox(area, collect::Setting::MaxLength, {349, 221, 40, 24});
    place(maxLength, kRightOfList);
    place(makeLabel(area, "标签1", QStringLiteral("采集页数："), {421, 221, 80, 24}), kRightOfList);
    QLineEdit* pageLimit = settingLineBox(area, collect::Setting::PageLimit, {500, 221, 40, 24});
    place(pageLimit, kRightOfList);
    place(makeLabel(area, "标签4", QStringLiteral("每文件几个评论："), {566, 221, 121, 24}),
          kRightOfList);
    QLineEdit* perFile = settingLineBox(area, collect::Setting::PerFile, {688, 221, 40, 24});
    place(perFile, kRightOfList);

    place(makeLabel(area, "标签5", QStringLiteral("保存目录："), {240, 256, 80, 24}), kRightOfList);
    // Empty stands for the default folder, which the box shows greyed.
    auto* saveDirectory = makeLineBox(area, ControlOf(collect::Setting::SaveDirectory), QString(),
                                      {320, 256, 408, 24});
    // The placeholder is the default folder in local form, the same folder SaveFolderToOpen gives
    // for an empty box.
    saveDirectory->setPlaceholderText(fromLocal(SaveFolderToOpen("", defaultSaveFolder_)));
    saveDirectory->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The folder button sits inside the box's right end; the text stops short of it.
    saveDirectory->setTextMargins(0, 0, 34, 0);
    place(saveDirectory, kRightOfList);
    folderButton_ = makeButton(area, "按钮选择保存目录", QStringLiteral("··"), {694, 258, 32, 20});
    folderButton_->setToolTip(QStringLiteral("左击选择保存目录，右击打开保存目录"));
    connect(folderButton_, &QPushButton::clicked, this, &MainWindow::chooseSaveDirectory);
    // Its right press and the menu key reach eventFilter, which opens the folder instead of
    // choosing one.
    folderButton_->installEventFilter(this);
    // Box and button both carry kRightOfList, so the button stays inside the box's right end as
    // they move together.
    place(folderButton_, kRightOfList);

    startButton_ =
        makeButton(area, "按钮开始采集", QStringLiteral("开始采集"), {240, 288, 488, 32});
    startButton_->setToolTip(
        QStringLiteral("左击或 Ctrl+Enter 开始采集，右击或 Ctrl+Shift+Enter 预览一页，"
                       "采集中按 Esc 停止"));
    connect(startButton_, &QPushButton::clicked, this, &MainWindow::startClicked);
    // Its right press and the menu key reach eventFilter, which asks for a one-page preview.
    startButton_->installEventFilter(this);
    // kBelowList moves it down by the list's growth; its design bottom and the list's both lie at
    // y=320, so they stay level.
    place(startButton_, kRightOfList | kBelowList);

    progressBar_ = new QProgressBar(area);
    progressBar_->setObjectName(QStringLiteral("进度条"));
    progressBar_->setGeometry(16, 328, 712, 24);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    // The label is not placed: layoutControls keeps it 16 pixels in from each end of the bar, and
    // raise() puts it above the bar, which was made before it. Mouse events pass through it to the
    // bar.
    place(progressBar_, kBelowList | kWidens);
    progressLabel_ = makeLabel(area, "透明标签", QString(), {32, 328, 680, 24});
    progressLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    progressLabel_->raise();

    display_ = makeTextBox(area, "编辑框显示",
                           QStringLiteral("每采集一页的评论内容都在这里显示\n\n"
                                          "这里仅用于显示，方便了解采集情况\n\n"
                                          "软件已实时自动保存到设定的保存目录中"),
                           {16, 361, 712, 265}, true);
    display_->setReadOnly(true);
    // Read-only, so the keyboard can still select and copy what it shows.
    display_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    moveFocusOnTab(*display_, false);
    // The display moves down by the list's growth and takes the rest of the extra height.
    place(display_, kBelowList | kWidens | kDisplayHeight);

    // Tab follows the reading order: the list, the template's row, the numbers, the folder, the
    // start button, the display box and then the banner's picture buttons.
    std::vector<QWidget*> chain = {paste, list_};
    chain.insert(chain.end(), tagButtons.begin(), tagButtons.end());
    chain.insert(chain.end(), {template_, minLength, delay, more, maxLength, pageLimit, perFile,
                               saveDirectory, folderButton_, startButton_, display_});
    // The banner's picture buttons, the logo among them, come in the order findChildren returns
    // them.
    for (auto* picture : banner_->findChildren<PictureButton*>()) {
        chain.push_back(picture);
    }
    // Each call ties a widget to the next, so focus runs along the vector in order.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
    // The window opens ready for addresses.
    list_->setFocus(Qt::OtherFocusReason);

    buildKeys();
}

void MainWindow::buildBanner() {
    // Design size 1000x90; layoutControls widens it with the canvas but never below 1000.
    auto* banner = new BannerPanel(canvas_);
    banner_ = banner;
    banner->setObjectName(QStringLiteral("图片框1"));
    banner->setGeometry(0, 0, 1000, 90);
    // The rule starts one pixel left of the banner; layoutControls keeps it at least 1200 wide and
    // 2 wider than the banner.
    auto* rule = makeLabel(banner, "标签10", QString(), {-1, 88, 1200, 2});
    rule_ = rule;
    rule->setAutoFillBackground(true);
    QPalette dark = rule->palette();
    dark.setColor(QPalette::Window, QColor(0x0a, 0x3d, 0x5c));
    rule->setPalette(dark);

    auto* savePicture = makePicture(banner, "图片保存配置", Picture::SaveSettings, {15, 0, 64, 64});
    savePicture->setToolTip(QStringLiteral("保存配置"));
    auto* saveLink = makeLink(banner, "链接保存配置", QStringLiteral("保存配置"), {15, 64, 64, 24});
    // The picture acts on a full click, the link on the press of its left button alone.
    connect(savePicture, &PictureButton::clicked, this, &MainWindow::saveRequested);
    connect(saveLink, &LinkLabel::pressed, this, &MainWindow::saveRequested);

    auto* helpPicture = makePicture(banner, "图片疑点说明", Picture::Explanation, {90, 0, 64, 64});
    helpPicture->setToolTip(QStringLiteral("疑点说明"));
    auto* helpLink = makeLink(banner, "链接疑点说明", QStringLiteral("疑点说明"), {90, 64, 64, 24});
    connect(helpPicture, &PictureButton::clicked, this, &MainWindow::showExplanation);
    connect(helpLink, &LinkLabel::pressed, this, &MainWindow::showExplanation);

    auto* contactPicture = makePicture(banner, "图片联系", Picture::Contact, {168, 0, 64, 64});
    contactPicture->setToolTip(QStringLiteral(TIDEWELL_MAKER_CONTACT));
    auto* contactLink = makeLink(banner, "链接联系", QStringLiteral("联系我们"), {168, 64, 64, 24},
                                 QStringLiteral(TIDEWELL_MAKER_CONTACT));
    // The picture opens the address its link holds, read at the time of the click.
    connect(contactPicture, &PictureButton::clicked, this,
            [this, contactLink] { shell_.openWithShell(contactLink->address()); });

    productPicture_ = makePicture(banner, "图片软件主页", Picture::ProductPage, {245, 0, 64, 64});
    productPicture_->setToolTip(QStringLiteral(TIDEWELL_PRODUCT_PAGE));
    auto* productLink = makeLink(banner, "链接软件主页", QStringLiteral("软件主页"),
                                 {245, 64, 64, 24}, QStringLiteral(TIDEWELL_PRODUCT_PAGE));
    connect(productPicture_, &PictureButton::clicked, this,
            [this, productLink] { shell_.openWithShell(productLink->address()); });

    archivePicture_ = makePicture(banner, "图片采集存档", Picture::Archive, {322, 0, 64, 64});
    archivePicture_->setToolTip(QStringLiteral("采集存档"));
    auto* archiveLink =
        makeLink(banner, "链接采集存档", QStringLiteral("采集存档"), {322, 64, 64, 24});
    connect(archivePicture_, &PictureButton::clicked, this, &MainWindow::archiveRequested);
    connect(archiveLink, &LinkLabel::pressed, this, &MainWindow::archiveRequested);

    // These two links carry addresses, so they also ask for them to be opened on a click released
    // inside them.
    for (LinkLabel* link : {contactLink, productLink}) {
        connect(link, &LinkLabel::openRequested, this,
                [this](const QString& address) { shell_.openWithShell(address); });
    }

    // The logo travels along a lane from 20 pixels right of 图片采集存档 to the banner's right
    // end. The lane is the button and the logo its face: a step repaints the logo's rectangle
    // and moves no widget, and the lane, filled with the shade under it, hides the banner there.
    const QRect logoPlace(405, 12, 195, 64);
    // At design size this is 322+64+20-1=405, the logo's own left edge, so the face starts at the
    // lane's left end and the lane is 1000-405=595 wide.
    const int laneLeft = archivePicture_->x() + archivePicture_->width() + 20 - 1;
    logo_ = new PictureButton(banner);
    logo_->setObjectName(QStringLiteral("图片Brenvik软件"));
    logo_->setGeometry(laneLeft, logoPlace.y(), banner->width() - laneLeft, logoPlace.height());
    logo_->setPicture(Picture::Logo, logoPlace.size());
    // From the banner's coordinates to the lane's: (405,12,195,64) becomes (0,0,195,64).
    logo_->setFace(logoPlace.translated(-logo_->pos()));
    logo_->setToolTip(QStringLiteral(TIDEWELL_MAKER_HOME));
    // The shade as seen from the lane's top, so its pixels match the banner behind it. The colours
    // are opaque, so the lane paints itself; the shade is a vertical gradient, the same along each
    // row, so the composed face survives sideways steps.
    logo_->setBackdrop(banner->shadeSeenFrom(logo_->y()));
    connect(logo_, &PictureButton::clicked, this,
            [this] { shell_.openWithShell(QStringLiteral(TIDEWELL_MAKER_HOME)); });

    logoTimer_ = new QTimer(this);
    logoTimer_->setObjectName(QStringLiteral("时钟官网"));
    // Not started here; followVisibility starts and stops it with the window's state.
    logoTimer_->setInterval(kLogoTickMs);
    connect(logoTimer_, &QTimer::timeout, this, [this] { MoveLogo(kLogoTickPixels); });
}

// Starts only a timer that is not running, since start() on an active timer would restart its
// interval and delay the next step.
void MainWindow::followVisibility() {
    if (isVisible() && !isMinimized()) {
        if (!logoTimer_->isActive()) {
            logoTimer_->start();
        }
    } else {
        logoTimer_->stop();
    }
}

// Multi-line boxes are looked for first and converted line by line; a name found nowhere gives an
// empty string, as an empty box does.
std::string MainWindow::EditText(std::string_view objectName) const {
    const QString key = name(objectName);
    if (const auto* box = findChild<QPlainTextEdit*>(key)) {
        return toLocalLines(editText(*box));
    }
    if (const auto* line = findChild<QLineEdit*>(key)) {
        return toLocal(line->text());
    }
    return {};
}

// setPlainText clears the box's undo history, unlike replaceEditText; a name found nowhere changes
// nothing.
void MainWindow::SetEditText(std::string_view objectName, std::string_view local) {
    const QString key = name(objectName);
    if (auto* box = findChild<QPlainTextEdit*>(key)) {
        box->setPlainText(fromLocalLines(local));
    } else if (auto* line = findChild<QLineEdit*>(key)) {
        line->setText(fromLocal(local));
    }
}

void MainWindow::insertTag(const QPushButton& tagButton) {
    // The box keeps its selection while the button has the focus, so the tag goes over it.
    template_->insertPlainText(tagButton.text());
}

// An empty answer from the folder chooser leaves the box as it was.
void MainWindow::chooseSaveDirectory() {
    auto* box = findChild<QLineEdit*>(name(ControlOf(collect::Setting::SaveDirectory)));
    const QString chosen = shell_.chooseFolder(box->text());
    if (!chosen.isEmpty()) {
        box->setText(chosen);
    }
}

// Empty or not, the box's text goes through SaveFolderToOpen, so an empty box opens the default
// folder.
void MainWindow::openSaveDirectory() {
    const std::string folder =
        SaveFolderToOpen(EditText(ControlOf(collect::Setting::SaveDirectory)), defaultSaveFolder_);
    shell_.openInFileManager(fromLocal(folder), true, true);
}

// Steps one pixel at a time and turns after the step that passes a bound. With a canvas 800 wide,
// rightBound is 780; a 195-wide face moving right reaches left 586, its right edge at 781, turns,
// and the next pixel takes it back to 585. A face left past a bound by a shrink turns on its next
// step and walks back one pixel a step.
void MainWindow::MoveLogo(int pixels) {
    const int rightBound = canvas_->width() - 20;
    const int leftBound = archivePicture_->x() + archivePicture_->width() + 20;
    const QRect place = logo_->faceGeometry();
    int left = place.x();
    for (int i = 0; i < pixels; ++i) {
        if (logoMovingRight_) {
            ++left;
            if (left + place.width() > rightBound) {
                logoMovingRight_ = false;
            }
        } else {
            --left;
            if (left < leftBound) {
                logoMovingRight_ = true;
            }
        }
    }
    // setFace repaints the face's old and new rectangles at once.
    logo_->setFace(logo_->face().translated(left - place.x(), 0));
}

void MainWindow::showExplanation() {
    TextDialogOptions options;
    options.title = QStringLiteral("疑点说明");
    options.owner = this;
    dialogs_.TextDialog(ExplanationText(), options);
}

// Records the widget's geometry as it stands now as its design rectangle, so it must come after
// the design geometry is set and before the canvas is resized.
void MainWindow::place(QWidget* widget, unsigned follow) {
    placed_.push_back({widget, widget->geometry(), follow});
}

// Every rectangle is derived afresh from its design one. Example: a canvas 40 wider and 101 taller
// than kClientSize gives listGrowth 50 and displayGrowth 51; the start button moves right 40 and
// down 50, the display moves down 50, widens by 40 and grows 51 taller. When the canvas is
// shorter, the list keeps its height and the display absorbs all the loss.
void MainWindow::layoutControls() {
    const QSize size = canvas_->size();
    const int extraWidth = size.width() - kClientSize.width();
    const int extraHeight = size.height() - kClientSize.height();
    const int listGrowth = extraHeight > 0 ? extraHeight / 2 : 0;
    const int displayGrowth = extraHeight - listGrowth;
    for (const Placed& placed : placed_) {
        QRect r = placed.design;
        if ((placed.follow & kRightOfList) != 0) {
            r.translate(extraWidth, 0);
        }
        if ((placed.follow & kBelowList) != 0) {
            r.translate(0, listGrowth);
        }
        if ((placed.follow & kWidens) != 0) {
            r.setWidth(r.width() + extraWidth);
        }
        if ((placed.follow & kListHeight) != 0) {
            r.setHeight(r.height() + listGrowth);
        }
        if ((placed.follow & kDisplayHeight) != 0) {
            r.setHeight(r.height() + displayGrowth);
        }
        if ((placed.follow & kNoWiderThanList) != 0 && extraWidth < 0) {
            r.setWidth(r.width() + extraWidth);
        }
        placed.widget->setGeometry(r);
    }
    // The progress text lies over the bar: on the canvas, or inside the bar once a run has put
    // it there.
    const QRect bar = progressBar_->geometry();
    if (progressLabel_->parentWidget() == progressBar_) {
        // Inside the bar it keeps its position and only follows the bar's size.
        progressLabel_->resize(bar.width() - 32, bar.height());
    } else {
        progressLabel_->setGeometry(bar.x() + 16, bar.y(), bar.width() - 32, bar.height());
    }
    banner_->resize(std::max(1000, size.width()), banner_->height());
    // The logo's lane runs to the banner's right end however wide the banner grows.
    logo_->resize(banner_->width() - logo_->x(), logo_->height());
    rule_->resize(std::max(1200, banner_->width() + 2), rule_->height());
}

void MainWindow::buildKeys() {
    auto bind = [this](QKeyCombination keys, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        // Active while the focus is anywhere in this window.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Both the main Return key and the keypad's Enter.
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        bind(Qt::ControlModifier | enter, [this] {
            // Only when idle: during a run Ctrl+Enter does nothing, and only Escape stops.
            if (runState_ == RunState::Idle) {
                emit startClicked();
            }
        });
        bind(Qt::ControlModifier | Qt::ShiftModifier | enter, [this] {
            if (runState_ == RunState::Idle) {
                emit startRightPressed();
            }
        });
    }
    bind(QKeyCombination(Qt::ControlModifier | Qt::Key_Comma),
         [this] { emit moreSettingsRequested(); });
    // A press of the start button during a run stops it; Escape is that press, and only that.
    bind(QKeyCombination(Qt::Key_Escape), [this] {
        if (runState_ != RunState::Idle) {
            emit startClicked();
        }
    });
}

void MainWindow::ShowRunState(RunState state) {
    // Kept for the shortcuts, which start only when idle and stop only when not.
    runState_ = state;
    switch (state) {
        case RunState::Idle:
            startButton_->setText(QStringLiteral("开始采集"));
            break;
        case RunState::Running:
            startButton_->setText(QStringLiteral("停止采集"));
            break;
        case RunState::Stopping:
            startButton_->setText(QStringLiteral("正在停止.."));
            break;
    }
}

void MainWindow::pasteList() {
    const QString text = shell_.clipboardText();
    const QString current = editText(*list_);
    QString incoming = text;
    // The box holds line feeds, so a clipboard in CRLF form that matches the list counts as the
    // same text.
    incoming.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An empty list, or a clipboard equal to it, is replaced without asking.
    if (!current.isEmpty() && incoming != current) {
        const QString question =
            text.isEmpty() ? QStringLiteral(
                                 "剪贴板里没有文字，粘贴将清空现有的地址列表。\n是否继续？"
                                 "（粘贴后可按 Ctrl+Z 撤销）")
                           : QStringLiteral(
                                 "剪贴板里的文字将替换现有的地址列表。\n是否继续？"
                                 "（粘贴后可按 Ctrl+Z 撤销）");
        // Any answer but Yes leaves the list untouched.
        if (shell_.messageBox(question, message::kYesNo + message::kIconQuestion) !=
            message::kIdYes) {
            return;
        }
    }
    replaceEditText(*list_, text);
    // Ctrl+Z undoes the paste at once.
    list_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::FitToScreen() {
    // The screen under the window's centre; a window off every screen falls back to the screen it
    // belongs to.
    QScreen* screen = QGuiApplication::screenAt(QRect(pos(), size()).center());
    if (screen == nullptr) {
        screen = this->screen();
    }
    if (screen == nullptr) {
        return;
    }
    QMargins frame;
    // Once the window is shown and has a native window, the real frame margins are known.
    if (isVisible() && windowHandle() != nullptr) {
        frame = windowHandle()->frameMargins();
    } else {
        // Before the window manager has framed the window its frame is unknown; a title bar
        // and thin borders is what most of them add. Title bars are often twice as high as a
        // line of text; a guess too high only costs the window a few pixels of height.
        constexpr int kBorder = 2;
        const int title = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this),
                                   2 * fontMetrics().height());
        frame = QMargins(kBorder, title + kBorder, kBorder, kBorder);
    }
    FitInto(screen->availableGeometry(), frame);
}

// Afterwards fittedPlace_ holds where the window ended up, or an empty rectangle for a maximised
// or full-screen window, which is left alone.
void MainWindow::FitInto(const QRect& available, const QMargins& frame) {
    // A screen that reports no area gives nothing to fit into.
    if (available.isEmpty()) {
        fittedPlace_ = QRect(pos(), size());
        return;
    }
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // Example: a 1024x600 area with frame 2/30/2/2 gives room 1020x568; the minimum shrinks to fit
    // that, never below 1x1.
    setMinimumSize(kMinimumContentSize.boundedTo(room).expandedTo(QSize(1, 1)));
    if (isMaximized() || isFullScreen()) {
        fittedPlace_ = QRect();
        return;
    }
    const QRect fitted = FitPlaceIntoArea(QRect(pos(), size()), frame, available, minimumSize());
    resize(fitted.size());
    move(fitted.topLeft());
    fittedPlace_ = QRect(pos(), size());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll area always fills the window; its resizing of the canvas then lays the controls
    // out through eventFilter.
    scroll_->setGeometry(rect());
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followVisibility();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Also when the window system unmaps the window (minimised, moved off to another desktop):
    // the window still counts as visible then.
    logoTimer_->stop();
}

// Minimising and restoring arrive as window state changes.
void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        followVisibility();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Emitted before closed_ is set; the close is always accepted.
    emit closing();
    closed_ = true;
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::Resize) {
        layoutControls();
        // Not consumed, so the canvas still handles its own resize.
        return false;
    }
    // The menu key (or Shift+F10) stands for the right mouse button.
    const bool menuKey =
        event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    const bool rightPress = event->type() == QEvent::MouseButtonPress &&
                            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    if (menuKey || rightPress) {
        if (watched == startButton_) {
            emit startRightPressed();
            // Consumed, so the button never sees the right press or the menu request.
            return true;
        }
        if (watched == folderButton_) {
            openSaveDirectory();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tidewell::app
