#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;

// The banner's pictures and the program's icon, drawn with QPainter so the program carries no
// image files and needs no image plug-ins.
namespace tidewell::app {

enum class Picture {
    SaveSettings,  // a disk
    Explanation,   // a question mark in a ring
    Contact,       // an envelope
    ProductPage,   // a house
    Archive,       // a drawer of cards under a magnifying glass
    Logo,          // the maker's word mark over a wave
};

// Draws the picture into the rectangle (0, 0, size) of the painter's coordinates. As vectors it
// is sharp at any device pixel ratio the painter brings.
void DrawPicture(QPainter& painter, Picture picture, QSizeF size);

QPixmap PaintPicture(Picture picture, QSize size, qreal devicePixelRatio = 1.0);

// The program's icon: a speech bubble over a tide line. The same drawing as icons/tidewell.svg;
// no text in it, so it can be drawn without fonts (the build renders PNG sizes from it).
QImage PaintAppIcon(int size);

// The icon in every size a desktop asks for, up to the pixels of 128 at 2x.
QIcon AppIcon();

}  // namespace tidewell::app
