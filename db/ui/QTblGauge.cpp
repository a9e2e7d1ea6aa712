/*
 * Draws a progress bar whose filled part is a precomputed gradient image stretched to the filled
 * width, with the rest in the back colour and the caption centred on top. The colour setters
 * rebuild the gradient. The Min, Max and Progress setters keep Min below Max and Progress between
 * them. SetMax and SetAutocaption force a caption refresh through a shared flag that SetProgress
 * clears. MulDiv does the rounded integer scaling used for the gradient bands.
 */
#include "db/ui/QTblGauge.h"

#include <QPainter>
#include <cmath>
#include <cstdint>

namespace quill {

namespace {

// Set by Max and Autocaption, cleared by the next Progress: one flag for all gauges.
bool ForcedCaptionUpdate = false;

} // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits so a * b cannot overflow; rounding the magnitudes and then
    // restoring the sign sends halves away from zero, e.g. MulDiv(-1, 3, 2): (3 + 1) / 2 = 2,
    // returned as -2.
    std::int64_t product = static_cast<std::int64_t>(a) * b;
    std::int64_t divisor = c;
    const bool negative = (product < 0) != (divisor < 0);
    product = product < 0 ? -product : product;
    divisor = divisor < 0 ? -divisor : divisor;
    const std::int64_t rounded = (product + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

TQTGauge::TQTGauge(QWidget* parent)
    : QWidget(parent)
{
    resize(200, 40);
    // The image is sized only here, 5 pixels shorter than the widget; paintEvent stretches it to
    // the filled rectangle, so later resizes need no rebuild.
    FGradient = QImage(width(), height() - 5, QImage::Format_RGB32);
    PaintGradient();
}

void TQTGauge::PaintGradient()
{
    const int height = FGradient.height();
    QPainter painter(&FGradient);
    for (int band = 0; band < 256; ++band) {
        const QColor color(FColor1.red() + MulDiv(FColor2.red() - FColor1.red(), band, 255),
            FColor1.green() + MulDiv(FColor2.green() - FColor1.green(), band, 255),
            FColor1.blue() + MulDiv(FColor2.blue() - FColor1.blue(), band, 255));
        // Bands split the height by rounding, so on the 35-pixel image many are empty: bands 0 to
        // 2 have zero height and band 3 covers row 0 (MulDiv(3,35,256) = 0 to MulDiv(4,35,256) =
        // 1).
        const int top = MulDiv(band, height, 256);
        const int bottom = MulDiv(band + 1, height, 256);
        painter.fillRect(QRect(0, top, FGradient.width(), bottom - top), color);
    }
}

void TQTGauge::SetBackcolor(const QColor& value)
{
    if (value == FBackcolor)
        return;
    FBackcolor = value;
    update();
}

void TQTGauge::SetColor1(const QColor& value)
{
    if (value == FColor1)
        return;
    FColor1 = value;
    PaintGradient();
    update();
}

void TQTGauge::SetColor2(const QColor& value)
{
    if (value == FColor2)
        return;
    FColor2 = value;
    PaintGradient();
    update();
}

void TQTGauge::SetMin(int value)
{
    if (value == FMin || value >= FMax)
        return;
    FMin = value;
    if (FProgress < value)
        FProgress = value;
    update();
}

void TQTGauge::SetMax(int value)
{
    if (value == FMax || value <= FMin)
        return;
    FMax = value;
    if (FProgress > value)
        FProgress = value;
    if (FAutocaption) {
        ForcedCaptionUpdate = true;
        SetProgress(FProgress);
    }
    update();
}

void TQTGauge::SetProgress(int value)
{
    // The forced flag lets SetMax and SetAutocaption rebuild the caption even when Progress is
    // unchanged; the caption is always rewritten here, whatever Autocaption holds.
    if ((value == FProgress || value > FMax || value < FMin) && !ForcedCaptionUpdate)
        return;
    ForcedCaptionUpdate = false;
    FProgress = value;
    FCaption = QString::number(FProgress) + QLatin1Char('/') + QString::number(FMax);
    repaint();
}

void TQTGauge::SetCaption(const QString& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    repaint();
}

void TQTGauge::SetAutocaption(bool value)
{
    if (value == FAutocaption)
        return;
    FAutocaption = value;
    if (value) {
        ForcedCaptionUpdate = true;
        SetProgress(FProgress);
    }
    update();
}

int TQTGauge::Percent() const
{
    // In 64 bits: the span of a range over the whole int32 does not fit 32.
    const auto done = static_cast<std::int64_t>(FProgress) - FMin;
    const auto span = static_cast<std::int64_t>(FMax) - FMin;
    // The setters keep Min below Max, so span is at least 1; e.g. Min 1, Max 100, Progress 50
    // gives 49 / 99 * 100 = 49.49, rounded to 49.
    return static_cast<int>(std::nearbyint(static_cast<double>(done) / static_cast<double>(span) * 100.0));
}

int TQTGauge::FilledWidth() const
{
    // Three pixels go to the border: width 162 at 49 percent gives 159 * 49 / 100 = 77.
    return (width() - 3) * Percent() / 100;
}

void TQTGauge::paintEvent(QPaintEvent* event)
{
    (void)event;
    if (!isVisible())
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(1, 1, width() - 1, height() - 1));
    const int percent = Percent();
    const int filled = FilledWidth();
    if (filled > 0)
        painter.drawImage(QRect(QPoint(2, 2), QPoint(filled + 1, height() - 2)), FGradient);
    // At 100 percent the gradient reaches the right border, so the back fill is skipped.
    if (percent < 100)
        painter.fillRect(QRect(QPoint(filled + 2, 2), QPoint(width() - 2, height() - 2)), FBackcolor);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}

} // namespace quill
