#pragma once

#include <QAbstractButton>
#include <QBrush>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/pictures.h"

// The banner and its two kinds of control: a button that is only a picture, and a hyperlink.
namespace tidewell::app {

// The banner across the top of the window: a shade from its top edge to its bottom edge.
class BannerPanel : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // The shade as a widget on the banner whose top edge lies at top sees it.
    QBrush shadeSeenFrom(int top) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that is only a picture, drawn at paint time so that it is sharp at the screen's pixel
// ratio. It takes the focus by Tab and shows it; Space, Enter and Return press it.
//
// Its face, where the picture lies, is the whole button unless set smaller. Only the face is the
// button: it alone takes clicks, shows the hover and the focus, carries the tooltip and is what
// assistive technology sees. A button as large as a picture's path moves its picture by moving
// its face, which repaints the face's rectangles before and after and moves no widget.
class PictureButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit PictureButton(QWidget* parent = nullptr);

    // The picture is drawn centred on the face, size pixels large.
    void setPicture(Picture picture, QSize size);
    // What lies under the button, in the button's coordinates. A button with an opaque backdrop
    // is opaque: what it covers is never painted for it, and a step of its face is a copy of
    // the face's pixels and a fill of the strip it uncovers.
    void setBackdrop(const QBrush& backdrop);
    std::optional<Picture> picture() const { return picture_; }
    // The face in the button's coordinates; empty means the whole button.
    void setFace(const QRect& face);
    QRect face() const;
    // The face in the parent's coordinates.
    QRect faceGeometry() const { return face().translated(pos()); }
    QSize sizeHint() const override;

  protected:
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // Follows the pointer, last seen at pointer_ (in the button's coordinates), onto and off
    // the face.
    void followPointer();
    // The picture at the pixel ratio asked for, drawn once.
    const QPixmap& pictureAt(qreal devicePixelRatio);
    static qreal pixelRatioOf(QPainter& p);
    // The hover, the picture and the focus, within the face.
    void paintFace(QPainter& p, const QRect& face);
    // The face over an opaque backdrop, drawn again only when what it shows changes.
    const QPixmap& composedFace(const QRect& face, qreal devicePixelRatio);

    // What the composed face shows: the backdrop under it, the pixels, the hover, the press and
    // the focus.
    struct ComposedKey {
        QRect under;
        qreal devicePixelRatio = 0;
        bool hovered = false;
        bool down = false;
        bool focused = false;
        bool operator==(const ComposedKey&) const = default;
    };

    std::optional<Picture> picture_;
    QSize pictureSize_;
    QRect face_;
    QPixmap drawn_;
    QBrush backdrop_;
    bool opaque_ = false;
    QPixmap composed_;
    ComposedKey composedKey_;
    std::optional<QPoint> pointer_;
    bool hovered_ = false;
};

// A hyperlink. One with an address asks for that address to be opened when clicked; one without
// only reports the press of the left mouse button.
class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    const QString& address() const { return address_; }
    void setAddress(const QString& address) { address_ = address; }

  signals:
    void pressed();
    void openRequested(const QString& address);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString address_;
    bool pressedInside_ = false;
};

}  // namespace tidewell::app
