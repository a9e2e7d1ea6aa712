#pragma once
// The message window: one non-modal window through which screens and device code report
// errors and notes without stopping the operator's work.
//
// The operations ask through the prompt service (tests script them); the window program shows
// them in TFoMsg, which the Qt prompts of vxlib_QtPrompts install. The window pops up over the
// others with a coloured header and a large text, writes the text to the debug log, and hides
// itself after "Fehlermeldezeit" milliseconds (section Programm, default 2000) unless asked to
// stay; each new message starts the time again. "<BR>" (any case) breaks lines. After
// MsgProgramEnding, which shows "Programm wird beendet" for good, every other operation does
// nothing and logs nothing.
//
// An error that stays (MsgError with stay) is there until the operator clicks it away: a later
// message shows over it for its own time, and when that time is up, or when the program hides
// its message (MsgHide), the error comes back; several such errors come back newest first, one
// click each. A message that a later one replaced while it was being shown starts no timer of
// its own.
//
// A message shown while a modal dialog is open (a question, a note, an entry, a message box)
// stands in front of it, beside it where it would cover it, until the dialog closes (and then in
// front of a modal dialog under it that is still open); so does a message that is shown when such
// a dialog opens.
//
// Placement kinds (Position): 0 the settings FehlerAnzeige_X / FehlerAnzeige_Y (an axis of 0
// keeps its coordinate; both 0 centre the window), 1 left edge FehlerAnzeige_X1, 2 left edge
// FehlerAnzeige_X2, any other kind leaves the window where it is; a place beyond the screen is
// pulled onto it, so the window is always wholly on the screen. The window keeps its designed
// width and grows downwards for a text longer than its designed height holds, up to the screen.
#include "platform/rtl/Prompt.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ui {
class TFoMsg;
}

namespace vxlib {

void MsgError(std::string_view text, int position = 0, bool stay = false);
// Stay also gives the window the stay-on-top style for the rest of the run.
void MsgInfo(std::string_view text, bool stay = false, int position = 0);
// A system note, remembered: the window shows it again whenever it hides after a message.
void MsgSystemNote(std::string_view text);
void MsgHide();
// Sets the program-ending flag and shows "Programm wird beendet" for good.
void MsgProgramEnding();
// The notes of one operation: one goes to the message window as MsgInfo shows it; several go
// together into a note that waits (Hinweis), as each message would replace the one before it.
void MsgInfos(const std::vector<std::string>& texts);

class TFoMsg : public QWidget {
    Q_OBJECT
public:
    explicit TFoMsg(QWidget* parent = nullptr);
    ~TFoMsg() override;

    Ui::TFoMsg& Form() const { return *FUi; }
    QTimer& Timer1() { return FTimer; }

    enum TStyle { msError, msNote, msSystemNote, msProgramEnding };
    void ApplyStyle(TStyle style);
    // Places the window by a placement kind.
    void Place(int position);
    // Where that placement kind puts the window's top left corner (the window stays), always
    // wholly on the screen.
    QPoint PlacePoint(int position) const;
    // The top left corner nearest to `at` that keeps the whole window on the screen.
    QPoint OnScreen(QPoint at) const;
    // The text shown, with "<BR>" turned into line breaks; returns the text as logged.
    std::string SetText(std::string_view text, bool convertBreaks, const QColor& color);
    TStyle Style() const { return FStyle; }

    // The stay-on-top style for the rest of the run (a note that stays).
    void StayOnTopForGood();
    // In front of the open modal dialog and out of its place, until it closes.
    void StandBeside(QWidget& dialog);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TimerTick();
    void SetOnTop(bool onTop);

    std::unique_ptr<Ui::TFoMsg> FUi;
    QTimer FTimer;
    TStyle FStyle = msNote;
    bool FOnTopForGood = false;
    QPointer<QWidget> FDialog; // the modal dialog the window stands in front of
};

// The window, nullptr before the first message.
TFoMsg* MessageWindow();
// The place on the screen that a message of placement kind 0 (errors and notes as the program
// shows them) takes, whether one is shown or not: dialogs that must leave such a message
// readable keep out of it.
QRect MessageArea();
// The rectangle r moved out of the obstacle where it overlaps it (below, above, right or left
// of it, the first of these that the area holds, a few pixels apart; where none does, it stays)
// and kept on the area.
QRect PlaceBeside(QRect r, const QRect& obstacle, const QRect& area);
// The remembered system note.
const std::string& SystemNoteText();

// Called with the window each time it shows a message it was asked for (the dialog echo of
// vxlib_QtPrompts reads it there); nullptr removes it.
void SetMessageShownHook(std::function<void(TFoMsg&)> hook);

// The window behind the prompt kinds ErrorMessage, InfoMessage, SystemNote and EndingMessage,
// and behind HideMessages.
platform::TPromptAnswer ShowMsgWindow(const platform::TPromptRequest& request);
void HideMsgWindow();

// The module's start: reads the five settings once (section Programm: Fehlermeldezeit,
// FehlerAnzeige_X, FehlerAnzeige_Y, FehlerAnzeige_X1, FehlerAnzeige_X2), writing missing keys
// with their defaults; the program calls it right after the library's start-up. Messages
// before it use the defaults. The module end forgets the settings and the system note and
// frees the window.
void InitMessageSettings();
void DoneMessageSettings();

} // namespace vxlib
