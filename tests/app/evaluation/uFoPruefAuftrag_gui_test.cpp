#include "app/evaluation/uFoPruefAuftrag.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>

#include "app/core/uDMPRV.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Inspector.h"
#include "lib/VXLIB_Setup.h"
#include "platform/rtl/Codec.h"
#include "support/ScriptedPrompts.h"
#include "tests/app/evaluation/PlanungFixture.h"

using namespace prv;
using platform::Variant;

namespace {

class FoPruefAuftragSetupTest : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        ASSERT_TRUE(vxlib::IniWriteBool("Programm", "UseFormDesigner", true));
        vxlib::InitFormSetup();
        Zeile(DM().PA_, {{"PruefauftragsID", Variant("A-1")}, {"Status", Variant(0)}});
    }

    void TearDown() override
    {
        vxlib::DoneFormSetup();
        vxlib::RightsList().Clear();
        TPlanungTest::TearDown();
    }

    static QColor Farbe(const QWidget* w) { return w->palette().color(w->backgroundRole()); }
};

} // namespace

// An administrator changes a label of the order form through "Formular anpassen"; the next
// opening shows it so, for every user; only the administrator gets the menu.
TEST_F(FoPruefAuftragSetupTest, AChangedLabelComesBackAtTheNextOpening)
{
    vxlib::RightsList().SetText("Admin=1");
    {
        TFoPruefAuftrag form;
        auto* menu = form.findChild<QMenu*>(QStringLiteral("FormSetupMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->actions().isEmpty());
        QAction* anpassen = menu->actions().front();
        EXPECT_EQ(anpassen->text(), QStringLiteral("Formular anpassen"));
        anpassen->trigger();
        ASSERT_NE(vxlib::SetupWindow, nullptr);
        ASSERT_TRUE(vxlib::SetupWindow->isVisible());

        QComboBox* picker = vxlib::SetupWindow->Picker();
        const int label = picker->findText(QStringLiteral("LabelObject   (QLabel)"));
        ASSERT_GT(label, 0);
        picker->setCurrentIndex(label);
        vxlib::TVXObjectInspector* inspector = vxlib::SetupWindow->Inspector();
        inspector->ChooseColor = [](QColor& farbe) {
            farbe = QColor(255, 0, 0);
            return true;
        };
        inspector->setCurrentRow(inspector->FindRow("Color"));
        inspector->ColorButton()->click();
        EXPECT_EQ(Farbe(form.findChild<QLabel*>(QStringLiteral("LabelObject"))), QColor(255, 0, 0));
        vxlib::SetupWindow->accept();
        form.reject();
    }
    const std::string forms = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(vxlib::FormsIniFileName()));
    EXPECT_NE(forms.find("[FoPruefAuftrag]"), std::string::npos) << forms;
    EXPECT_NE(forms.find("LABELOBJECT_Color="), std::string::npos) << forms;

    TFoPruefAuftrag wieder;
    EXPECT_EQ(Farbe(wieder.findChild<QLabel*>(QStringLiteral("LabelObject"))), QColor(255, 0, 0));
    wieder.reject();

    vxlib::RightsList().Clear();
    TFoPruefAuftrag benutzer;
    EXPECT_EQ(Farbe(benutzer.findChild<QLabel*>(QStringLiteral("LabelObject"))), QColor(255, 0, 0));
    EXPECT_EQ(benutzer.findChild<QMenu*>(QStringLiteral("FormSetupMenu")), nullptr);
    for (const QAction* a : benutzer.findChildren<QAction*>())
        EXPECT_NE(a->text(), QStringLiteral("Formular anpassen"));
}
