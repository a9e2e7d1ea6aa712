/*
 * Tests the Main* routines that forward to the global FoMain window. With no window they do
 * nothing, and with a window each call reaches the matching override. FoMain turns null by itself
 * once the window is destroyed. FormatCaptionPath is tested as well.
 */
#include "app/core/uPRVMainForm.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <vector>

using namespace prv;

namespace {

// Records each overridden call as text so that the order and arguments can be compared.
class TRecordingMainForm : public TPRVMainForm {
public:
    std::vector<std::string> Calls;
    void clearstatusanzeige() override { Calls.push_back("clear"); }
    void Statusanzeigen(const std::string& text) override { Calls.push_back("status " + text); }
    void leaveframe() override { Calls.push_back("leave"); }
    void Showframe(QWidget* frame, const std::string& captionPath) override
    {
        Calls.push_back("show " + frame->objectName().toStdString() + " " + captionPath);
    }
};

} // namespace

TEST(PRVMainForm, RoutinesReachTheWindowOnlyWhileItExists)
{
    QWidget frame;
    frame.setObjectName("FRPruefen");
    FoMain = nullptr;
    MainShowframe(&frame, "Messen Auftrag"); // nothing to route to yet
    MainStatusanzeige("x");
    MainLeaveframe();

    auto window = std::make_unique<TRecordingMainForm>();
    FoMain = window.get();
    MainShowframe(&frame, "Messen Auftrag");
    MainStatusanzeige("Daten werden geladen");
    // An empty status text reaches the window as clearstatusanzeige, not as a status line.
    MainStatusanzeige("");
    MainLeaveframe();
    EXPECT_EQ(window->Calls, (std::vector<std::string> {"show FRPruefen Messen Auftrag",
                                 "status Daten werden geladen", "clear", "leave"}));

    window.reset();
    EXPECT_TRUE(FoMain.isNull());
    MainStatusanzeige("after the window is gone");

    TPRVMainForm base; // the base's operations do nothing
    FoMain = &base;
    MainShowframe(&frame, "A");
    MainStatusanzeige("B");
    MainLeaveframe();
    FoMain = nullptr;
}

TEST(PRVMainForm, CaptionPathsShowInBrackets)
{
    // Each '/'-separated part goes into its own brackets with '&' removed, and a trailing '/'
    // gives an empty last part.
    EXPECT_EQ(FormatCaptionPath("A&b/C"), "[Ab][C]");
    EXPECT_EQ(FormatCaptionPath("Messen Auftrag"), "[Messen Auftrag]");
    EXPECT_EQ(FormatCaptionPath("Stammdaten/Zündgeräte/"), "[Stammdaten][Zündgeräte][]");
}
