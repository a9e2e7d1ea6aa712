#include "app/evaluation/uFoPruefAuftrag.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>

#include <tuple>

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

    // The operator's mouse on a control: pressed at `bei` inside it, moved by `um`, released.
    static void Ziehen(QWidget* w, QPoint bei, QPoint um)
    {
        const QPoint start = w->mapToGlobal(bei);
        for (auto [typ, wo, knopf, knoepfe] : { std::tuple { QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton },
                 std::tuple { QEvent::MouseMove, start + um, Qt::NoButton, Qt::LeftButton },
                 std::tuple { QEvent::MouseButtonRelease, start + um, Qt::LeftButton, Qt::NoButton } }) {
            QMouseEvent e(typ, w->mapFromGlobal(wo), wo, knopf, knoepfe, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
    }

    // The order form opened, shown at that size and laid out.
    static void Zeigen(TFoPruefAuftrag& form, QSize groesse)
    {
        form.show();
        form.resize(groesse);
        form.layout()->activate();
    }
    static QRect Platz(const TFoPruefAuftrag& form, const char* name) { return form.findChild<QWidget*>(name)->geometry(); }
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

// The administrator moves a field and sizes a button of the order form with the mouse, OK: at the
// next opening, a user's too, both stand where he put them, also when the form is resized; the
// other controls keep their layout.
TEST_F(FoPruefAuftragSetupTest, MovedAndSizedControlsStayWherePut)
{
    vxlib::RightsList().SetText("Admin=1");
    const QSize klein(820, 600), gross(1000, 700);
    std::vector<QRect> unberuehrt; // EditAuftragsnr and LabelObject of a form nobody customised
    {
        TFoPruefAuftrag form;
        for (QSize groesse : {klein, gross}) {
            Zeigen(form, groesse);
            unberuehrt.push_back(Platz(form, "EditAuftragsnr"));
            unberuehrt.push_back(Platz(form, "LabelObject"));
        }
        form.reject();
    }
    QRect object, merkmale;
    {
        TFoPruefAuftrag form;
        Zeigen(form, klein);
        vxlib::CustomiseForm(&form);
        auto* edit = form.findChild<QWidget*>("EditObject");
        auto* knopf = form.findChild<QWidget*>("BtnMerkmale");
        object = edit->geometry().translated(45, 0);
        merkmale = knopf->geometry().adjusted(-30, 0, 0, 12);
        Ziehen(edit, edit->rect().center(), {45, 0});
        Ziehen(knopf, {2, knopf->height() - 2}, {-30, 12}); // the bottom-left corner
        form.resize(gross);
        form.layout()->activate();
        EXPECT_EQ(Platz(form, "EditObject"), object);
        EXPECT_EQ(Platz(form, "BtnMerkmale"), merkmale);
        EXPECT_EQ(Platz(form, "EditAuftragsnr"), unberuehrt[2]);
        form.resize(klein);
        vxlib::SetupWindow->accept();
        form.reject();
    }
    vxlib::RightsList().Clear(); // the look is every user's
    TFoPruefAuftrag wieder;
    for (QSize groesse : {klein, gross}) {
        Zeigen(wieder, groesse);
        const std::size_t i = groesse == klein ? 0 : 2;
        EXPECT_EQ(Platz(wieder, "EditObject"), object) << groesse.width();
        EXPECT_EQ(Platz(wieder, "BtnMerkmale"), merkmale) << groesse.width();
        EXPECT_EQ(Platz(wieder, "EditAuftragsnr"), unberuehrt[i]) << groesse.width();
        EXPECT_EQ(Platz(wieder, "LabelObject"), unberuehrt[i + 1]) << groesse.width();
    }
    wieder.reject();
}

namespace {
using FoPruefAuftragTest = apptest::TPlanungTest;
}

// A header text the order cannot hold (a character without a Windows-1252 form) is said once when
// typed; the order's row goes back to what is stored, so that neither closing the form nor the
// next move in the order list posts it again.
TEST_F(FoPruefAuftragTest, AHeaderTextTheOrderRefusesIsSaidOnceAndNotKept)
{
    Zeile(DM().PA_, {{"PruefauftragsID", Variant("A-1")}, {"Status", Variant(0)}});
    quill::TQuillTable& pa = DM().PA_;
    for (const char* feld : {"Object", "Pruefvorrichtung", "Pruef_TL", "Temp", "Losnr", "Verantwortlich"}) {
        SCOPED_TRACE(feld);
        TFoPruefAuftrag form;
        auto* edit = form.findChild<QWidget*>(QStringLiteral("Edit") + feld);
        ASSERT_NE(edit, nullptr);
        auto* zeile = qobject_cast<QLineEdit*>(edit);
        if (auto* box = qobject_cast<QComboBox*>(edit))
            zeile = box->lineEdit();
        ASSERT_NE(zeile, nullptr);
        apptest::Tippen(zeile, "k");
        testsupport::Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "no Windows-1252 form", platform::mrOk);
        apptest::Tippen(zeile, "\xCE\xA9");
        testsupport::Prompts().VerifyAndClear();
        EXPECT_EQ(pa.State(), platform::dsBrowse);
        EXPECT_EQ(pa.FieldByName(feld).AsString(), "k");
        EXPECT_EQ(zeile->text(), QStringLiteral("k")) << "the field shows what is stored";
        form.reject();
        testsupport::Prompts().VerifyAndClear();
        EXPECT_EQ(pa.State(), platform::dsBrowse);
        pa.Next();
        EXPECT_EQ(pa.FieldByName(feld).AsString(), "k");
    }
}
