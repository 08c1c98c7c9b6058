/*
 * Draws the program's banner and icon into QImages with QPainter, sharing three colors, a font
 * helper and a helper that paints a document sheet with a folded corner and a red band. Each
 * public function first checks for a GUI application and returns a null image without one. It then
 * makes its own painter, fills the background, draws the sheets over it (the banner also adds
 * text) and ends the painter before returning the image.
 */
#include "Artwork.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDeepBlue(18, 52, 98);
const QColor kLightBlue(58, 128, 196);
const QColor kMarkRed(173, 10, 0);

// Text needs the font database of a GUI application. A program started
// without a display has none; nothing could show the pictures there anyway.
bool CanDraw()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The family is asked for by name; the sans-serif style hint guides Qt's choice when that family
// is missing.
QFont KoreanFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// A sheet of paper with a folded corner and a red "PDF" band, in the
// rectangle `box`.
void DrawDocument(QPainter& p, const QRectF& box)
{
    // The fold is 30% of the width: 13.2 pixels for the 44-pixel banner sheets.
    const qreal fold = box.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(box.left(), box.top());
    sheet.lineTo(box.right() - fold, box.top());
    sheet.lineTo(box.right(), box.top() + fold);
    sheet.lineTo(box.right(), box.bottom());
    sheet.lineTo(box.left(), box.bottom());
    sheet.closeSubpath();
    // The pen grows with the box but never drops below one pixel: 44/24 gives about 1.83, while
    // the icon's 16/24 is raised to 1.
    p.setPen(QPen(QColor(90, 90, 90), qMax<qreal>(1.0, box.width() / 24)));
    p.setBrush(Qt::white);
    p.drawPath(sheet);

    QPainterPath corner;
    corner.moveTo(box.right() - fold, box.top());
    corner.lineTo(box.right() - fold, box.top() + fold);
    corner.lineTo(box.right(), box.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(210, 210, 210));
    p.drawPath(corner);

    // The band starts 12% of the width left of the sheet, so it sticks out past its edge, and
    // covers 55% to 85% of the height: 17.4 pixels on a 58-pixel sheet.
    QRectF band(box.left() - box.width() * 0.12, box.top() + box.height() * 0.55,
                box.width() * 0.95, box.height() * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(kMarkRed);
    p.drawRoundedRect(band, band.height() * 0.15, band.height() * 0.15);
    // The text is 80% of the band's height, at least 6 pixels: a 17.4 band gives 13, and the
    // icon's 6.6 band gives 5, raised to 6.
    QFont font = KoreanFont(qMax(6, int(band.height() * 0.8)), true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, QStringLiteral("PDF"));
}

}  // namespace

QImage DrawBannerPicture()
{
    if (!CanDraw())
        return QImage();
    // This format has no alpha, and the gradient fill below sets every pixel of the new image.
    QImage image(512, 100, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 512, 100);
    sky.setColorAt(0.0, kDeepBlue);
    sky.setColorAt(1.0, kLightBlue);
    p.fillRect(image.rect(), sky);

    // Soft rings on the right, behind the documents.
    p.setPen(QPen(QColor(255, 255, 255, 40), 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(450, 50), 70, 70);
    p.drawEllipse(QPointF(450, 50), 40, 40);

    // The second sheet is drawn later, so it overlaps the first.
    DrawDocument(p, QRectF(392, 14, 44, 58));
    DrawDocument(p, QRectF(440, 26, 44, 58));

    p.setPen(Qt::white);
    p.setFont(KoreanFont(40, true));
    p.drawText(QRectF(24, 8, 340, 52), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumetra"));
    p.setFont(KoreanFont(15, false));
    p.setPen(QColor(225, 236, 250));
    p.drawText(QRectF(26, 60, 360, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("오피스 문서를 PDF로 쉽고 빠르게"));
    p.end();
    return image;
}

QImage DrawProgramIcon()
{
    if (!CanDraw())
        return QImage();
    QImage image(32, 32, QImage::Format_ARGB32);
    // Transparent fill keeps the area outside the rounded square see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeepBlue);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    DrawDocument(p, QRectF(9, 4, 16, 22));
    p.end();
    return image;
}
