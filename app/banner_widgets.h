#pragma once

#include <QAbstractButton>
#include <QBrush>
#include <QLabel>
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
class PictureButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit PictureButton(QWidget* parent = nullptr);

    // The picture is drawn centred, size pixels large.
    void setPicture(Picture picture, QSize size);
    // What lies under the button, in the button's coordinates. A button with an opaque backdrop
    // is opaque: moving it copies its pixels instead of repainting the widgets beneath it and
    // the button itself.
    void setBackdrop(const QBrush& backdrop);
    std::optional<Picture> picture() const { return picture_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::optional<Picture> picture_;
    QSize pictureSize_;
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
