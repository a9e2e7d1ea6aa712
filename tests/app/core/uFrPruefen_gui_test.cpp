// The testing screen's layout: at the smallest screen the station supports every operating
// group lies inside the screen's width and can be scrolled to, and the divides are kept.
#include "app/core/uFrPruefen.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QScrollArea>
#include <QSplitter>
#include <gtest/gtest.h>

#include "lib/VXInit.h"
#include "platform/rtl/IniFile.h"
#include "tests/app/core/StationFixture.h"
#include "tests/support/ScriptedPrompts.h"

using namespace prv;
using testsupport::Prompts;

namespace {

// Fixture for the testing screen's layout tests: each test starts the station before it builds a
// screen.
class PruefenLayout : public apptest::TStationTest {
protected:
    void SetUp() override { StartStation(); }
};

} // namespace

TEST_F(PruefenLayout, EveryOperatingGroupFitsTheWidthAndCanBeScrolledTo)
{
    // The main window's panel at 1024 x 768 and at 1600 x 1000.
    for (const QSize panel : {QSize(1016, 600), QSize(1592, 830)}) {
        SCOPED_TRACE(panel.width());
        TFRPruefen screen;
        screen.resize(panel);
        screen.show();
        // Lets the resize and show take effect so the geometry read below is the laid-out one.
        QApplication::processEvents();
        auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("BedienScroll"));
        ASSERT_NE(scroll, nullptr);
        QWidget* bedien = scroll->widget();
        for (const char* name : {"Grouplv1", "Grouplv2", "Grouptr", "GroupExt4", "groupBtn", "Groupzg"}) {
            auto* group = screen.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(group, nullptr) << name;
            // Maps the group's top-left into the scrolled content's coordinates, so its rectangle
            // compares directly with the viewport width and the content height.
            const QRect r(group->mapTo(bedien, QPoint(0, 0)), group->size());
            EXPECT_LE(r.right(), scroll->viewport()->width()) << name << " lies outside the width";
            // A bottom edge within the content height means vertical scrolling can reach the
            // group.
            EXPECT_LE(r.bottom(), bedien->height()) << name << " cannot be scrolled to";
        }
        for (const char* name : {"ChDruck1_Messen", "ChEnergie_Messen"}) {
            auto* chart = screen.findChild<QWidget*>(QString::fromLatin1(name));
            // Charts are measured against the screen itself, not the scroll area, so only their
            // right edge must lie within the panel width.
            const QRect r(chart->mapTo(&screen, QPoint(0, 0)), chart->size());
            EXPECT_LE(r.right(), panel.width()) << name;
            EXPECT_GE(chart->height(), 100) << name;
        }
        // With horizontal scrolling off, the width check above is the only way a group stays
        // reachable.
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

TEST_F(PruefenLayout, TheDividesAreKeptInTheLayoutFile)
{
    const std::string forms = vxlib::ConfigPath + "/forms.ini";
    {
        TFRPruefen screen;
        screen.resize(1200, 700);
        screen.show();
        QApplication::processEvents();
        auto* links = screen.findChild<QSplitter*>(QStringLiteral("SplitterLinks"));
        links->setSizes({400, 800});
        SpeichereSplitter(*links, forms, "Pruefen_Splitter");
    }
    platform::TMemIniFile datei(forms);
    // The stored second size is what the splitter actually granted within the 1200 px width, 794
    // rather than the 800 requested.
    EXPECT_EQ(datei.ReadString("Pruefen_Splitter", "SplitterLinks", ""), "400,794");
    TFRPruefen screen;
    screen.resize(1200, 700);
    screen.show();
    QApplication::processEvents();
    auto* links = screen.findChild<QSplitter*>(QStringLiteral("SplitterLinks"));
    // True means sizes were stored for this splitter and have been applied.
    EXPECT_TRUE(LadeSplitter(*links, forms, "Pruefen_Splitter"));
    EXPECT_EQ(links->sizes().front(), 400);
    // No key exists for this splitter in the section, so loading reports false.
    EXPECT_FALSE(LadeSplitter(*screen.findChild<QSplitter*>(QStringLiteral("SplitterRechts")), forms, "Pruefen_Splitter"))
        << "nothing stored for it";
}

// A setup chosen on the screen that the settings file does not take is said; the setup is in
// use all the same.
TEST_F(PruefenLayout, ASetupChoiceTheSettingsFileDoesNotTakeIsSaid)
{
    TFRPruefen screen;
    auto* pick = screen.findChild<QComboBox*>(QStringLiteral("PickSetup"));
    ASSERT_NE(pick, nullptr);
    // The entry is added only when missing, so the selection below always finds it.
    if (pick->findText("Standard") < 0)
        pick->addItem("Standard");
    pick->setCurrentText("Standard");
    libtest::SettingsWritesFail(Root() + "/Gesperrt");
    // The note is expected before the handler runs, so it is matched when the failed write raises
    // it.
    Prompts().ExpectNote(
        "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Die Wahl des Setups Standard wurde nicht gespeichert.");
    screen.PickSetupSelectionChange();
    Prompts().VerifyAndClear();
}
