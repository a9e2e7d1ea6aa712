#pragma once
// The main window of the station: a tool bar with drop-down menus, one panel that hosts one
// screen at a time, and a status line.
//
// Every command that leads to a screen or a protected dialog first asks the rights check for
// its access level (CommandLevel) and does nothing when it is refused; a command that opens a
// screen does nothing either while that screen is hosted. The screens and dialogs of the other
// parts of the station are bound to their commands at start-up (SetCommand); a command without
// a binding stays disabled.
//
// The maintenance commands (backup, "DB Check && Pack", archive) close the data module's
// tables: the hosted screen is left for them and entered again afterwards, as the operator had
// it. Before any command leaves the hosted screen (another screen, "abmelden", maintenance, the
// exit), the testing screen is asked whether a shot not yet accepted may be discarded, and the
// hosted screen settles a row the operator changed and did not store; no, or a row that could
// not be stored: the command does nothing and the shot or the row stays on the screen. A screen
// that must stay (a shot is being fired on it) refuses all of these before anything is asked.
//
// A screen is entered, a maintenance or the exit runs, with waits that let the window's events
// through: a command, " Ende" or a close of the window that comes in meanwhile is refused, and
// "abmelden" is done once the running operation is over. So one screen at a time is hosted and
// every screen that was entered is left. While a maintenance runs (backup, pack, archive, the
// backup at the program's end) what is refused says why (WartungLaeuftText).
//
// The window sees every key press first: the lower-case "d" switches the debug mode, except
// while a text field has the focus (there it is a letter of the text).
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/uPRVMainForm.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QWidget;

namespace Ui {
class TFoMain;
}

namespace prv {

enum class TMainCommand {
    // "Stammdaten" menu
    Transientenrecorder,
    Zuendgeraet,
    Ladungsverstaerker,
    ExterneQuelle,
    Kennfelder,
    Formelsammlung,
    // tool bar
    Pruefplaene,
    Pruefauftraege,
    Messen,
    AuswertenFrei,
    AuswertenUSCAR,
    // "System" menu
    Passwortverwaltung,
    Datensicherung,
    Archivierung,
    DBCheckPack,
    MessgeraeteReset,
    Zuendbereich,
    Einstellungen,
    SchussCacheLoeschen,
    // "Reports bearbeiten" menu
    RepPruefplan,
    RepPruefplanliste,
    RepAuftrag,
    RepAuftragsliste,
    RepAuswertungAuftrag,
    RepAuswertungFrei,
    RepAuswertungUSCAR,
    FreieAuswahl,
    Count
};

// Why a command waits while a maintenance of the data runs.
inline constexpr const char* WartungLaeuftText
    = "Die Datenwartung läuft noch.<BR>Bitte warten, bis sie beendet ist.";

// The access level a command asks for ("" = none).
std::string_view CommandLevel(TMainCommand command);
// Whether a key typed with the focus on the control goes into a text: line, text and number
// edits, editable lists, and grid cells that typing starts to edit.
bool NimmtText(const QWidget* widget);

// The lock keys as the system reports them through the keyboard's lights (the LED class of
// the kernel, /sys/class/leds/<device>::capslock and so on). Gemeldet is false where the
// system reports none (no keyboard with lights, a virtual display).
struct TSperrtasten {
    bool Gemeldet = false;
    bool Num = false;
    bool Caps = false;
    bool Scroll = false;
};
TSperrtasten SperrtastenLesen(const std::string& ledOrdner = "/sys/class/leds");

// Where the main window stands when it is not maximised: the settings' Screen_Width_Max and
// Screen_Height_Max (by default the screen's work area), no smaller than the window's minimum
// and no larger than the work area, centred in it.
QRect FensterRechteck(const QRect& arbeitsflaeche, int breiteMax, int hoeheMax, const QSize& minimum);

class TFoMain : public TPRVMainForm {
    Q_OBJECT
public:
    explicit TFoMain(QWidget* parent = nullptr);
    ~TFoMain() override;

    Ui::TFoMain& Form() const { return *FUi; }

    void clearstatusanzeige() override;
    void Statusanzeigen(const std::string& text) override;
    void leaveframe() override;
    void Showframe(QWidget* frame, const std::string& captionPath) override;

    // The hosted screen, nullptr when none.
    QWidget* HostedFrame() const { return FHosted; }
    // The caption of the main panel as shown.
    std::string PanelCaption() const;
    std::string StatusText() const;

    // Binds a command to its action and enables it. For a command that opens a screen, pass
    // the screen: the command then does nothing while it is hosted.
    void SetCommand(TMainCommand command, std::function<void()> action, QWidget* screen = nullptr);
    bool CommandEnabled(TMainCommand command) const;
    // The control that runs a command (a tool button's or menu item's action).
    QAction* CommandAction(TMainCommand command) const;
    // Runs a command as its control does: level check, then the action. Refused while another
    // command, a screen change or the exit runs.
    void RunCommand(TMainCommand command);
    // Runs a screen's operation (entering another screen with an order, an export) as a
    // command runs: refused while a command, a screen change or the exit runs, and holding the
    // window's commands off while it runs.
    void Ausfuehren(const std::function<void()>& operation) override;
    // A command, a screen change or the exit runs.
    bool Beschaeftigt() const { return FBeschaeftigt > 0; }

    // Shows the window as the settings ask: maximised over the work area with Fullscreen, else
    // at the size of Screen_Width_Max and Screen_Height_Max (FensterRechteck); its smallest size
    // is 1024 x 768, or the work area where that is smaller.
    void Zeigen();
    // Shrinks the window's smallest size (and its size) where the screen's work area less the
    // window's frame is smaller.
    void InDenBildschirm();

    // "abmelden": the rights are cleared and the hosted screen is left (once an unaccepted shot
    // may be discarded and the screen's rows are settled).
    void Abmelden();
    // " Ende": when the testing screen may discard an unaccepted shot and the hosted screen's
    // rows are settled, the program-ending flag is set, the hosted screen left and the window
    // closed.
    void Beenden();

    // The question of the testing screen whether an unaccepted shot may be discarded (true
    // when there is none); asked by the exit and by every close of the window.
    std::function<bool()> ConfirmDiscardSchuss;
    // Runs at the end of the exit, before the window closes (the data module empties the free
    // evaluation's tables there).
    std::function<void()> OnBeenden;
    // Runs when the window has agreed to close (ports closed, backup at the program's end).
    std::function<void()> OnClose;
    // Runs after "Einstellungen", whether or not the level was granted (the device form's
    // window follows the debug mode).
    std::function<void()> AfterEinstellungen;

signals:
    // The window has closed (after OnClose): the program's event loop ends with it.
    void Geschlossen();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Holds off commands for as long as it lives.
    class TSperre {
    public:
        explicit TSperre(TFoMain& main);
        ~TSperre();
        TSperre(const TSperre&) = delete;
        TSperre& operator=(const TSperre&) = delete;

    private:
        TFoMain& FMain;
    };

    struct TCommand {
        QAction* Action = nullptr;
        std::function<void()> Run;
        QPointer<QWidget> Screen;
    };

    void BuildMenus();
    void BindBuiltInCommands();
    // Runs a command that closes the data module's tables (backup, pack, archive): the hosted
    // screen is left for it and entered again afterwards.
    void Wartung(TMainCommand command, const std::function<void()>& run);
    void EditReport(const std::string& fileName);
    // The tool bar's buttons that are drawn under the pointer but no longer have it over them
    // are left.
    void KnoepfeNachZeiger();
    void UpdateSystembar();
    // The hosted screen must stay (it has told the operator why).
    bool MussBleiben();
    // A command, a screen change or the exit runs, and what comes now is refused; while a
    // maintenance runs the operator is told why.
    bool HaeltAb();
    // The hosted screen need not stay, the testing screen may discard an unaccepted shot, and
    // the hosted screen's rows are settled.
    bool MayLeave();

    std::unique_ptr<Ui::TFoMain> FUi;
    std::array<TCommand, static_cast<std::size_t>(TMainCommand::Count)> FCommands;
    QMenu* FGeraeteMenu = nullptr;
    QMenu* FSystemMenu = nullptr;
    QMenu* FReportMenu = nullptr;
    QPointer<QWidget> FHosted;
    int FBeschaeftigt = 0;
    // Counts the maintenances that run.
    int FWartung = 0;
    struct TWartungLaeuft {
        explicit TWartungLaeuft(int& n) : FN(n) { ++FN; }
        ~TWartungLaeuft() { --FN; }
        TWartungLaeuft(const TWartungLaeuft&) = delete;
        TWartungLaeuft& operator=(const TWartungLaeuft&) = delete;
        int& FN;
    };
    // "abmelden" came while an operation ran: done once it is over.
    bool FAbmeldenWartet = false;
    // The exit closes the window itself.
    bool FBeendenSchliesst = false;
    QTimer* FSystembarTimer = nullptr;
    QLabel* FKeyPanel = nullptr;
    QLabel* FDatePanel = nullptr;
    QLabel* FMemoryPanel = nullptr;
    QLabel* FTimePanel = nullptr;
};

} // namespace prv
