#include "lib/vxlib_QtApplication.h"

#include "lib/VXLIB_INI.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vxlib;

namespace {

// The time a tool-tip stays: the setting's, unless it is 2500 or the control has its own.
TEST(vxlib_QtApplication, ToolTipsStayForTheSettingsTime)
{
    ApplyHintDuration();
    const int vorher = HintDuration;
    const struct {
        int Setting;
        int Own;
        int Shown;
    } cases[] = {{5000, -1, 5000}, {800, -1, 800}, {2500, -1, -1}, {5000, 1200, 1200}};
    for (const auto& c : cases) {
        HintDuration = c.Setting;
        QPushButton button(QStringLiteral("OK"));
        button.setToolTip(QStringLiteral("Daten übernehmen"));
        button.setToolTipDuration(c.Own);
        QHelpEvent hilfe(QEvent::ToolTip, QPoint(2, 2), QPoint(2, 2));
        QApplication::sendEvent(&button, &hilfe);
        EXPECT_EQ(button.toolTipDuration(), c.Shown) << c.Setting;
    }
    HintDuration = vorher;
}

// Qt's own dialogs speak German where Qt's translations are installed; without them nothing
// changes.
TEST(vxlib_QtApplication, QtsOwnTextsAreGermanWhereItsTranslationsAreInstalled)
{
    EXPECT_FALSE(LoadQtTranslations("/nicht/vorhanden"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
    ASSERT_TRUE(LoadQtTranslations()) << "qt6-translations-l10n is missing";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("Datei&name:"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

} // namespace
