/*
 * Checks the gauge widget's value rules, caption and fill, including ranges that span all of
 * int32. It also checks the engine dialogs: the build-index window that follows the start, step
 * and finish callbacks, and the modal password prompt, driven through GuiDriver. The dialog test
 * installs the dialogs and removes them at its end, so later tests again find none installed.
 */
#include "db/ui/QTblEngineDialogs.h"

#include "db/ui/QTblBuildIndex.h"
#include "db/ui/QTblGauge.h"
#include "db/ui/QtblPasswordDialog.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>
#include <gtest/gtest.h>

using namespace quill;

namespace {

TEST(QTGauge, ProgressSetsTheCaptionAndTheFilledPart)
{
    TQTGauge gauge;
    EXPECT_EQ(gauge.size(), QSize(200, 40));
    EXPECT_EQ(gauge.Caption(), QStringLiteral("QTGauge"));
    gauge.SetProgress(37);
    EXPECT_EQ(gauge.Caption(), QStringLiteral("37/100"));
    EXPECT_EQ(gauge.Percent(), 36); // round(36 / 99 * 100)
    // At 36 percent the filled part is 197 * 36 / 100 = 70 of the 197 pixels available.
    EXPECT_EQ(gauge.FilledWidth(), 197 * 36 / 100);

    // Values outside Min..Max and equal ones are ignored.
    gauge.SetProgress(0);
    EXPECT_EQ(gauge.Progress(), 37);
    gauge.SetMin(100);
    EXPECT_EQ(gauge.Min(), 1);
    gauge.SetProgress(100);
    // Progress at Max fills all 197 pixels.
    EXPECT_EQ(gauge.FilledWidth(), 197);
    gauge.SetMax(50);
    // Lowering Max below the progress pulls the progress down to the new Max.
    EXPECT_EQ(gauge.Progress(), 50);
    EXPECT_EQ(gauge.Caption(), QStringLiteral("100/100")); // no caption update without Autocaption
    gauge.SetAutocaption(true);
    // Turning Autocaption on refreshes the caption at once, and later range changes keep it
    // current.
    EXPECT_EQ(gauge.Caption(), QStringLiteral("50/50"));
    gauge.SetMax(80);
    EXPECT_EQ(gauge.Caption(), QStringLiteral("50/80"));

    // The gradient runs from Color1 at the top to Color2 at the bottom and keeps its size.
    gauge.SetColor1(Qt::white);
    gauge.SetColor2(Qt::blue);
    gauge.resize(300, 60);
    const QImage& gradient = gauge.Gradient();
    EXPECT_EQ(gradient.size(), QSize(200, 35));
    const QColor top = gradient.pixelColor(0, 0);
    const QColor bottom = gradient.pixelColor(0, 34);
    // With Color1 white and Color2 blue, red falls from about 255 in row 0 to about 0 in row 34
    // while blue stays at 255; the loop checks that red never rises from one row to the next.
    EXPECT_GE(top.red(), 250); // the bands of 256 steps over 35 rows
    EXPECT_EQ(top.blue(), 255);
    EXPECT_LE(bottom.red(), 5);
    EXPECT_EQ(bottom.blue(), 255);
    for (int row = 1; row < gradient.height(); ++row)
        EXPECT_LE(gradient.pixelColor(0, row).red(), gradient.pixelColor(0, row - 1).red()) << row;
    // MulDiv rounds the exact quotient: 7 * 3 / 2 = 10.5 becomes 11, and -10.5 becomes -11, so
    // halves go away from zero.
    EXPECT_EQ(MulDiv(7, 3, 2), 11);
    EXPECT_EQ(MulDiv(-7, 3, 2), -11);
}

TEST(QTGauge, RangesOverTheWholeInt32Fill)
{
    // These spans are wider than int32 can hold. INT_MIN..INT_MAX with progress 0 sits 2^31 steps
    // into a span of 2^32 - 1, giving 50 percent, and 1e9 in -2e9..2e9 is 3e9 of 4e9, giving 75.
    const struct {
        int Min, Max, Progress, Percent;
    } cases[] = {
        {INT_MIN, INT_MAX, 0, 50},
        {INT_MIN, INT_MAX, INT_MAX, 100},
        {INT_MIN, INT_MAX, INT_MIN, 0},
        {-2000000000, 2000000000, 1000000000, 75},
    };
    for (const auto& c : cases) {
        TQTGauge gauge;
        gauge.SetMin(c.Min);
        gauge.SetMax(c.Max);
        gauge.SetProgress(c.Progress);
        ASSERT_EQ(gauge.Progress(), c.Progress);
        EXPECT_EQ(gauge.Percent(), c.Percent) << c.Min << ".." << c.Max << ": " << c.Progress;
        // The fill follows the same 197-pixel rule, e.g. 197 * 75 / 100 = 147.
        EXPECT_EQ(gauge.FilledWidth(), 197 * c.Percent / 100);
    }
}

TEST(EngineDialogs, BuildWindowFollowsTheCallbacksAndPasswordsAreAsked)
{
    std::string none = "alt";
    EXPECT_FALSE(EngineDialogs().AskTablePassword("\"Pa_Zuendungen\"", none)); // nothing installed
    EXPECT_EQ(none, "alt");
    InstallEngineDialogs();
    TEngineDialogs& dialogs = EngineDialogs();

    // BuildIndexesStart shows the window with the table's name in lbTable.
    dialogs.BuildIndexesStart("Pa_Messwerte", 0);
    TFormBuildIndex* window = BuildIndexWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Building indexes..."));
    EXPECT_EQ(uitest::Child<QLabel>(window, "lbTable")->text(), QStringLiteral("Pa_Messwerte"));
    dialogs.BuildIndexesStep(40);
    EXPECT_EQ(window->Gauge().Caption(), QStringLiteral("40/100"));
    // Finish closes the window, and BuildIndexWindow returns null from then on.
    dialogs.BuildIndexesFinish(100);
    EXPECT_EQ(BuildIndexWindow(), nullptr);
    dialogs.BuildIndexesStep(50); // no window: nothing

    struct TCase {
        bool Ok;
        QString Typed;
        bool Result;
        QString Password;
    };
    // Each case types a password and presses OK or Cancel. OK returns true with the typed text,
    // and Cancel returns false and leaves the caller's value as it was. An entry of 300 characters
    // comes back as its first 255.
    const TCase cases[] = {
        {true, QStringLiteral("geheim"), true, QStringLiteral("geheim")},
        {false, QStringLiteral("geheim"), false, QStringLiteral("alt")},
        {true, QString(300, QChar(0x00E4)), true, QString(255, QChar(0x00E4))}, // 255 characters, not bytes
    };
    for (const TCase& c : cases) {
        // WhenModal runs the handler for the next modal dialog, so it runs inside
        // AskTablePassword's modal loop, fills the field and presses the button that ends it.
        uitest::WhenModal([&](QWidget* dialog) {
            auto& form = *qobject_cast<TPassDialog*>(dialog);
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Table authentication"));
            EXPECT_EQ(uitest::Child<QLabel>(&form, "lbName")->text(), QStringLiteral("\"Pa_Zuendungen\""));
            EXPECT_EQ(uitest::Child<QLineEdit>(&form, "Pass")->echoMode(), QLineEdit::Password);
            uitest::Child<QLineEdit>(&form, "Pass")->setText(c.Typed);
            (c.Ok ? uitest::Child<QPushButton>(&form, "cbOk") : uitest::Child<QPushButton>(&form, "cbCancel"))->click();
        });
        std::string password = "alt";
        EXPECT_EQ(dialogs.AskTablePassword("\"Pa_Zuendungen\"", password), c.Result);
        EXPECT_EQ(QString::fromStdString(password), c.Password);
    }
    // Removes the installed dialogs, so later tests start with none, as the first check here
    // expected.
    SetEngineDialogs(nullptr);
}

} // namespace
