#pragma once
// The main window's base and the three routing routines through which screens and the data
// module reach the main window without knowing its class: host a screen, leave the hosted
// screen, show a text in the status line. Each routine does nothing while no main window is
// set (or after it is gone).
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <functional>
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
    // Runs an operation of a screen that lets the window's events through (entering another
    // screen, an export): the window may refuse it while another operation of its own runs.
    virtual void Ausfuehren(const std::function<void()>& operation) { operation(); }
};

// A screen of the station: a frame created once at start-up and hosted in the main window's
// panel one at a time. Its own open operation (Anzeigen) sets its open flag and calls
// MainShowframe with itself and its caption path before it opens any table, so that the screen
// hosted so far is left first. The main window calls Verlassen before it shows anything else:
// the screen stores its grid layouts, clears its open flag, closes its tables and hides
// itself, and never asks the operator anything.
//
// Before the main window leaves a screen (for another screen, "abmelden", a maintenance of the
// data, the program's end) it asks VerlassenVorbereiten: a screen that edits rows settles a
// change the operator has not stored yet (the data module's question "Änderungen übernehmen"),
// and answers false when the row could not be stored: the command then does nothing and the
// screen stays, with the reason shown.
//
// A screen may have to stay whatever would leave it, for as long as an operation runs on it (a
// shot being fired, the resistance measured): MussBleiben then tells the operator why and
// answers true, and the main window refuses the command before it asks for an access level or
// anything else.
//
// A maintenance of the data (backup, "DB Check && Pack", archive) closes every table of the
// data module: the main window leaves the hosted screen before and opens it again afterwards
// through Wiederanzeigen, which enters the screen as the operator had it (its order, its
// choice), opening its tables anew.
class TPRVFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    virtual void Verlassen() = 0;
    virtual void Wiederanzeigen() = 0;
    virtual bool VerlassenVorbereiten() { return true; }
    virtual bool MussBleiben() { return false; }
};

// The main window, set when it is created; empty until then and again once it is destroyed.
extern QPointer<TPRVMainForm> FoMain;

void MainShowframe(QWidget* frame, const std::string& captionPath);
void MainLeaveframe();
// An operation of a screen (an order handed to an evaluation, an export): through the main
// window's Ausfuehren, directly while there is none.
void MainAusfuehren(const std::function<void()>& operation);
// A non-empty text replaces the status line; an empty one clears it.
void MainStatusanzeige(const std::string& text);

// The caption path as the main panel shows it: every "&" removed, the whole in brackets and
// each "/" as "][" ("A&b/C" gives "[Ab][C]").
std::string FormatCaptionPath(std::string_view captionPath);

} // namespace prv
