/*
 * Checks that a lamp widget's size hint leaves room for its caption. The drawn lamp must show a
 * dim shade while inactive, its full colour while active, and follow later colour changes.
 */
#include "platform/ui/Led.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// The colour in the middle of the lamp as drawn.
QColor LampColour(TLed& led)
{
    const QImage picture = led.grab().toImage();
    // Lamp size is font height plus 2. For a height of 16 the lamp is 18, and the sampled x is 1 +
    // 9 + 3 = 13, just right of centre.
    const int lamp = led.fontMetrics().height() + 2;
    return picture.pixelColor(1 + lamp / 2 + lamp / 5, picture.height() / 2 + lamp / 5);
}

TEST(Led, LitLampsShowTheirColourAndDarkOnesADimShade)
{
    TLed led;
    led.SetColor(Qt::green);
    led.SetCaption(QStringLiteral("Bereit"));
    led.resize(led.sizeHint());
    EXPECT_GT(led.sizeHint().width(), led.fontMetrics().horizontalAdvance(QStringLiteral("Bereit")));

    const QColor dark = LampColour(led);
    led.SetActive(true);
    const QColor lit = LampColour(led);
    EXPECT_GT(lit.green(), 200);
    EXPECT_LT(lit.red(), 120);
    EXPECT_LT(dark.green(), 100);
    led.SetColor(Qt::red);
    EXPECT_GT(LampColour(led).red(), 200);
    // The active state is also readable as a Qt property.
    EXPECT_EQ(led.property("active").toBool(), true);
}

} // namespace
