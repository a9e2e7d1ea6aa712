/*
 * Draws a round lamp, bright when active and darkened when not, with an optional caption to its
 * right. Each setter returns early on an unchanged value, and only the caption changes the size,
 * so only it calls updateGeometry.
 */
#include "platform/ui/Led.h"

#include <QPainter>
#include <QRadialGradient>

namespace platform {

TLed::TLed(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TLed::SetColor(const QColor& color)
{
    if (color == FColor)
        return;
    FColor = color;
    update();
}

void TLed::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    update();
}

void TLed::SetCaption(const QString& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    updateGeometry();
    update();
}

QColor TLed::ShownColor() const
{
    // A factor of 350 divides the brightness by 3.5, so an inactive lamp keeps its hue but dims.
    return FActive ? FColor : FColor.darker(350);
}

int TLed::LampSize() const
{
    return fontMetrics().height() + 2;
}

QSize TLed::sizeHint() const
{
    const int lamp = LampSize();
    // The caption sits half a lamp from it: font height 14 gives lamp 16, gap 8, and a 40-pixel
    // caption makes the hint 66 by 18.
    const int text = FCaption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(FCaption) + lamp / 2;
    return {lamp + text + 2, lamp + 2};
}

QSize TLed::minimumSizeHint() const
{
    return sizeHint();
}

void TLed::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int lamp = LampSize();
    const QRectF circle(1, (height() - lamp) / 2.0, lamp, lamp);
    const QColor shown = ShownColor();
    // Shifting the centre a sixth of the lamp up and left puts the brightest point off-centre.
    QRadialGradient light(circle.center() - QPointF(lamp / 6.0, lamp / 6.0), lamp / 1.5);
    light.setColorAt(0, shown.lighter(FActive ? 170 : 130));
    light.setColorAt(1, shown);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.setBrush(light);
    painter.drawEllipse(circle);
    if (!FCaption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // Starts after the same half-lamp gap that sizeHint reserves.
        const QRectF text(circle.right() + lamp / 2.0, 0, width() - circle.right() - lamp / 2.0, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, FCaption);
    }
}

} // namespace platform
