/*
 * Draws the banner pictures, the logo and the program icon with QPainter paths. Each drawing
 * except the logo works in a 64-unit square. DrawPicture centres and scales that square into the
 * asked size; the logo is drawn at the full size, unscaled. PaintPicture and PaintAppIcon give the
 * painter a transparent pixmap or image. AppIcon collects the icon at eight pixel sizes.
 */
#include "app/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tidewell::app {
namespace {

const QColor kTeal(0x0e, 0x6b, 0x78);
const QColor kDeep(0x0a, 0x3d, 0x5c);
const QColor kFoam(0xe8, 0xf6, 0xf7);
const QColor kSand(0xf2, 0xb1, 0x3c);

// Everything is drawn on a 64-unit square, scaled to the asked size.
void drawDisk(QPainter& p) {
    // The outline is a square with its top-right corner cut off diagonally, from (46, 8) to (56,
    // 18).
    QPainterPath body;
    body.moveTo(10, 8);
    body.lineTo(46, 8);
    body.lineTo(56, 18);
    body.lineTo(56, 56);
    body.lineTo(10, 56);
    body.closeSubpath();
    p.setPen(QPen(kDeep, 2));
    p.setBrush(kTeal);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(kFoam);
    p.drawRect(QRectF(18, 8, 24, 15));
    p.setBrush(kDeep);
    p.drawRect(QRectF(33, 11, 6, 10));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(16, 32, 34, 20), 2, 2);
    // The two lines on the white label reuse the body colour, with the second one shorter.
    p.setPen(QPen(kTeal, 2));
    p.drawLine(QPointF(20, 38), QPointF(46, 38));
    p.drawLine(QPointF(20, 45), QPointF(40, 45));
}

void drawQuestion(QPainter& p) {
    p.setPen(QPen(kDeep, 2));
    p.setBrush(kSand);
    p.drawEllipse(QRectF(7, 7, 50, 50));
    QPainterPath hook;
    hook.moveTo(24, 25);
    // Two cubic curves make the hook, ending at (32, 39) above the dot at (32, 48).
    hook.cubicTo(24, 14, 41, 13, 41, 24);
    hook.cubicTo(41, 31, 32, 32, 32, 39);
    // Round caps and joins keep the 6-unit stroke's ends from looking square.
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 48), 3.5, 3.5);
}

void drawEnvelope(QPainter& p) {
    p.setPen(QPen(kDeep, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kFoam);
    p.drawRoundedRect(QRectF(7, 15, 50, 34), 3, 3);
    QPainterPath flap;
    flap.moveTo(8, 17);
    flap.lineTo(32, 36);
    flap.lineTo(56, 17);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    p.setPen(QPen(kTeal, 2, Qt::SolidLine, Qt::RoundCap));
    // The two lower lines run from the bottom corners toward the middle, under the flap.
    p.drawLine(QPointF(8, 48), QPointF(25, 32));
    p.drawLine(QPointF(56, 48), QPointF(39, 32));
}

void drawHouse(QPainter& p) {
    QPainterPath roof;
    roof.moveTo(5, 32);
    roof.lineTo(32, 8);
    roof.lineTo(59, 32);
    p.setPen(QPen(kDeep, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    p.setPen(QPen(kDeep, 2));
    p.setBrush(kTeal);
    p.drawRect(QRectF(14, 30, 36, 26));
    p.setBrush(kSand);
    p.drawRect(QRectF(27, 39, 10, 17));
    p.setBrush(kFoam);
    p.drawRect(QRectF(40, 36, 6, 6));
}

void drawArchive(QPainter& p) {
    p.setPen(QPen(kDeep, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(6, 24, 42, 32), 3, 3);
    p.setBrush(kFoam);
    // Two offset rectangles stack as cards; the second is drawn later and covers part of the
    // first.
    p.drawRect(QRectF(12, 12, 30, 16));
    p.drawRect(QRectF(15, 16, 30, 12));
    p.setBrush(kSand);
    p.drawRoundedRect(QRectF(20, 36, 14, 6), 2, 2);
    p.setPen(QPen(kDeep, 5, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so the lens covers its inner end. The lens fill has
    // alpha 200, so the cards show faintly through it.
    p.drawLine(QPointF(50, 50), QPointF(59, 59));
    p.setPen(QPen(kDeep, 3));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(44, 44), 10, 10);
}

void drawWave(QPainter& p, QRectF area, const QColor& color, qreal width) {
    QPainterPath wave;
    // Four cubic segments, each a quarter of the width, swing to the top and then the bottom of
    // the area. Example: a 48-unit width gives 12-unit segments.
    const qreal step = area.width() / 4;
    wave.moveTo(area.left(), area.center().y());
    for (int i = 0; i < 4; ++i) {
        const qreal x = area.left() + i * step;
        wave.cubicTo(x + step / 3, area.top(), x + 2 * step / 3, area.bottom(), x + step,
                     area.center().y());
    }
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

void drawLogo(QPainter& p, QSizeF size) {
    // The gradient runs over the whole height, from the top colour to the bottom one.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, kTeal);
    sky.setColorAt(1, kDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    // The wave takes a 10-unit band starting 18 units above the bottom, inset 8 on each side; the
    // text rect stops above it.
    drawWave(p, QRectF(8, size.height() - 18, size.width() - 16, 10), kSand, 3);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    // The font height follows the picture height; a 64-pixel-high logo gets 28-pixel text (0.45 ×
    // 64 = 28.8, truncated).
    font.setPixelSize(static_cast<int>(size.height() * 0.45));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 2, size.width(), size.height() - 18), Qt::AlignCenter,
               QStringLiteral("Brenvik"));
}

void drawIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(11, 10, 42, 28), 8, 8);
    QPainterPath tail;
    tail.moveTo(20, 36);
    tail.lineTo(17, 46);
    tail.lineTo(30, 37);
    tail.closeSubpath();
    p.setBrush(kFoam);
    // Uniting the bubble and the tail gives a single shape, so the join between them has no seam.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(kTeal, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 20), QPointF(45, 20));
    p.drawLine(QPointF(19, 28), QPointF(37, 28));
    drawWave(p, QRectF(8, 46, 48, 9), kSand, 3.5);
}

}  // namespace

void DrawPicture(QPainter& p, Picture picture, QSizeF size) {
    // save and restore keep the caller's painter state, including the transform added below, out
    // of the caller's later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (picture == Picture::Logo) {
        drawLogo(p, size);
        p.restore();
        return;
    }
    // Example: a 48×32 size gives a side of 32, a shift of (8, 0) and a scale of 0.5.
    const qreal side = qMin(size.width(), size.height());
    p.translate((size.width() - side) / 2, (size.height() - side) / 2);
    p.scale(side / 64.0, side / 64.0);
    switch (picture) {
        case Picture::SaveSettings:
            drawDisk(p);
            break;
        case Picture::Explanation:
            drawQuestion(p);
            break;
        case Picture::Contact:
            drawEnvelope(p);
            break;
        case Picture::ProductPage:
            drawHouse(p);
            break;
        case Picture::Archive:
            drawArchive(p);
            break;
        // The logo returned earlier; this case only keeps the switch covering every value.
        case Picture::Logo:
            break;
    }
    p.restore();
}

QPixmap PaintPicture(Picture picture, QSize size, qreal devicePixelRatio) {
    // The pixmap holds size × ratio device pixels but reports its size in logical units, so the
    // drawing fills it. Example: 32×32 at ratio 2 is 64×64 pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    DrawPicture(p, picture, QSizeF(size));
    return pixmap;
}

QImage PaintAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Example: size 16 gives a scale of 0.25.
    p.scale(size / 64.0, size / 64.0);
    drawIcon(p);
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(PaintAppIcon(size)));
    }
    return icon;
}

}  // namespace tidewell::app
