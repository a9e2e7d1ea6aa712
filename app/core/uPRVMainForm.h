#pragma once
// The main window's base and the three routing routines through which screens and the data
// module reach the main window without knowing its class: host a screen, leave the hosted
// screen, show a text in the status line. Each routine does nothing while no main window is
// set (or after it is gone).
#include <QMainWindow>
#include <QPointer>
#include <string>
#include <string_view>

namespace prv {

class TPRVMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TPRVMainForm(QWidget* parent = nullptr);
    ~TPRVMainForm() override;

    // Clears the status line.
    virtual void clearstatusanzeige() { }
    // Shows the text in the status line.
    virtual void Statusanzeigen(const std::string& /*text*/) { }
    // Leaves the hosted screen.
    virtual void leaveframe() { }
    // Hosts the screen under its caption path ("Stammdaten/Zündgerät").
    virtual void Showframe(QWidget* /*frame*/, const std::string& /*captionPath*/) { }
};

// The main window, set when it is created; empty until then and again once it is destroyed.
extern QPointer<TPRVMainForm> FoMain;

void MainShowframe(QWidget* frame, const std::string& captionPath);
void MainLeaveframe();
// A non-empty text replaces the status line; an empty one clears it.
void MainStatusanzeige(const std::string& text);

// The caption path as the main panel shows it: every "&" removed, the whole in brackets and
// each "/" as "][" ("A&b/C" gives "[Ab][C]").
std::string FormatCaptionPath(std::string_view captionPath);

} // namespace prv
