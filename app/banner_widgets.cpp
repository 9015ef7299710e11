#include "app/banner_widgets.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tidewell::app {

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
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, not taken by a mouse click, as the banner's links stay unfocused too.
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPicture(Picture picture, QSize size) {
    picture_ = picture;
    pictureSize_ = size;
    update();
}

void PictureButton::setBackdrop(const QBrush& backdrop) {
    // Qt fills it in before each paint event, and knows the button is opaque when it is.
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, backdrop);
    setPalette(palette);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

QSize PictureButton::sizeHint() const {
    return pictureSize_;
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 110 : 70));
        p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 6, 6);
    }
    if (picture_.has_value()) {
        p.save();
        p.translate((width() - pictureSize_.width()) / 2.0,
                    (height() - pictureSize_.height()) / 2.0 + (isDown() ? 1 : 0));
        DrawPicture(p, *picture_, QSizeF(pictureSize_));
        p.restore();
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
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
