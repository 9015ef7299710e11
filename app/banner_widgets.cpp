#include "app/banner_widgets.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QToolTip>

namespace tidewell::app {
namespace {

// What assistive technology sees of a picture button: a button where its face is. Without it
// a button as large as its picture's path would be announced with the path's rectangle.
class PictureButtonAccessible : public QAccessibleWidget {
  public:
    explicit PictureButtonAccessible(PictureButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QRect rect() const override {
        const QRect face = button()->face();
        return {button()->mapToGlobal(face.topLeft()), face.size()};
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

  private:
    PictureButton* button() const { return static_cast<PictureButton*>(widget()); }
};

bool sameAlongRows(const QBrush& brush) {
    if (brush.style() == Qt::SolidPattern) {
        return true;
    }
    if (brush.style() != Qt::LinearGradientPattern || !brush.transform().isIdentity()) {
        return false;
    }
    const auto* shade = static_cast<const QLinearGradient*>(brush.gradient());
    return shade->coordinateMode() == QGradient::LogicalMode &&
           qFuzzyIsNull(shade->start().x() - shade->finalStop().x());
}

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String(PictureButton::staticMetaObject.className())) {
        if (auto* button = qobject_cast<PictureButton*>(object)) {
            return new PictureButtonAccessible(button);
        }
    }
    return nullptr;
}

}  // namespace

QBrush BannerPanel::shadeSeenFrom(int top) const {
    QLinearGradient shade(0, -top, 0, height() - top);
    shade.setColorAt(0, QColor(0xf4, 0xfb, 0xfc));
    shade.setColorAt(1, QColor(0xcf, 0xe8, 0xec));
    return shade;
}

void BannerPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), shadeSeenFrom(0));
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    // Qt owns the interfaces the factory makes.
    static const bool accessible = (QAccessible::installFactory(&accessibleFor), true);
    Q_UNUSED(accessible);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, not taken by a mouse click, as the banner's links stay unfocused too.
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPicture(Picture picture, QSize size) {
    picture_ = picture;
    pictureSize_ = size;
    drawn_ = QPixmap();
    composed_ = QPixmap();
    update();
}

void PictureButton::setBackdrop(const QBrush& backdrop) {
    backdrop_ = backdrop;
    composed_ = QPixmap();
    opaque_ = backdrop.isOpaque();
    if (opaque_) {
        // The button fills it in itself, its face as one copy of pixels kept from the paint
        // before, and Qt paints nothing beneath it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
    } else {
        // Qt paints what lies beneath, then fills the backdrop in before each paint event.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Window, backdrop);
        setPalette(palette);
        setBackgroundRole(QPalette::Window);
        setAutoFillBackground(true);
    }
    update();
}

void PictureButton::setFace(const QRect& face) {
    const QRect before = this->face();
    face_ = face;
    if (!face_.isEmpty() && !hasMouseTracking()) {
        // The pointer may be on the button but off the face.
        setMouseTracking(true);
    }
    // Painted now rather than on a later pass of the event loop: a face moved by a timer then
    // costs the window one wake-up a step, not two.
    repaint(QRegion(before) + this->face());
    followPointer();
    if (QAccessible::isActive()) {
        QAccessibleEvent moved(this, QAccessible::LocationChanged);
        QAccessible::updateAccessibility(&moved);
    }
}

QRect PictureButton::face() const {
    return face_.isEmpty() ? rect() : face_;
}

QSize PictureButton::sizeHint() const {
    return pictureSize_;
}

bool PictureButton::hitButton(const QPoint& pos) const {
    return face().contains(pos);
}

bool PictureButton::event(QEvent* event) {
    if (event->type() == QEvent::Polish) {
        // Styles take the attribute from buttons when they polish them (they may draw them
        // with round corners); this one paints every pixel of an opaque backdrop itself.
        const bool handled = QAbstractButton::event(event);
        setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
        return handled;
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (face().contains(help->pos()) && !toolTip().isEmpty()) {
            // The tip goes once the pointer leaves the face where it was asked for.
            QToolTip::showText(help->globalPos(), toolTip(), this, face());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractButton::event(event);
}

const QPixmap& PictureButton::pictureAt(qreal devicePixelRatio) {
    if (drawn_.isNull() || !qFuzzyCompare(drawn_.devicePixelRatio(), devicePixelRatio)) {
        drawn_ = PaintPicture(*picture_, pictureSize_, devicePixelRatio);
    }
    return drawn_;
}

void PictureButton::paintEvent(QPaintEvent* event) {
    const QRect face = this->face();
    QPainter p(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        for (const QRect& bare : event->region() - face) {
            p.fillRect(bare, backdrop_);
        }
        if (event->rect().intersects(face)) {
            p.drawPixmap(face.topLeft(), composedFace(face, pixelRatioOf(p)));
        }
        return;
    }
    if (event->rect().intersects(face)) {
        paintFace(p, face);
    }
}

qreal PictureButton::pixelRatioOf(QPainter& p) {
    // A widget's painter names the widget as its device; its engine has the image really
    // painted, whose pixels may be finer (QWidget::render into a 2x image).
    return p.paintEngine()->paintDevice()->devicePixelRatio();
}

void PictureButton::paintFace(QPainter& p, const QRect& face) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 110 : 70));
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), 6, 6);
    }
    if (picture_.has_value()) {
        // Drawn once at the device's pixels, then copied.
        const QPointF corner(
            face.x() + (face.width() - pictureSize_.width()) / 2.0,
            face.y() + (face.height() - pictureSize_.height()) / 2.0 + (isDown() ? 1 : 0));
        p.drawPixmap(corner, pictureAt(pixelRatioOf(p)));
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(face).adjusted(1, 1, -1, -1), 6, 6);
    }
    p.restore();
}

const QPixmap& PictureButton::composedFace(const QRect& face, qreal devicePixelRatio) {
    // A backdrop that is the same all along each row looks the same under the face wherever on
    // its row the face lies: a face moving sideways keeps its pixels.
    const QRect under =
        sameAlongRows(backdrop_) ? QRect(0, face.y(), face.width(), face.height()) : face;
    const ComposedKey key{under, devicePixelRatio, hovered_, isDown(), hasFocus()};
    if (composed_.isNull() || !(key == composedKey_)) {
        composed_ = QPixmap(face.size() * devicePixelRatio);
        composed_.setDevicePixelRatio(devicePixelRatio);
        QPainter p(&composed_);
        p.translate(-face.topLeft());
        p.fillRect(face, backdrop_);
        paintFace(p, face);
        composedKey_ = key;
    }
    return composed_;
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::followPointer() {
    const bool onFace = pointer_.has_value() && face().contains(*pointer_);
    if (onFace != hovered_) {
        hovered_ = onFace;
        update(face());
    }
    const Qt::CursorShape shape = onFace ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (pointer_.has_value() && cursor().shape() != shape) {
        setCursor(shape);
    }
}

void PictureButton::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = event->position().toPoint();
    followPointer();
    QAbstractButton::mouseMoveEvent(event);
}

void PictureButton::enterEvent(QEnterEvent* event) {
    pointer_ = event->position().toPoint();
    followPointer();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    pointer_.reset();
    followPointer();
    QAbstractButton::leaveEvent(event);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0xcc));
    setPalette(palette);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedInside_ = true;
        emit pressed();
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressedInside_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressedInside_ = false;
    if (click && !address_.isEmpty()) {
        emit openRequested(address_);
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace tidewell::app
