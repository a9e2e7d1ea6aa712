#pragma once
// Questions and messages for the operator, asked by code that knows nothing of windows.
//
// Every question, note, text entry, message box and message-window text of the station goes
// through one process-wide TPromptService. The program installs one that shows dialogs; tests
// install a TScriptedPromptService that answers from a script and reports every question the
// script did not foresee. Texts are UTF-8 and break lines with "<BR>".
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Results of modal dialogs.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
};

// The kind of a message box: its sign and caption.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, as a set of bits.
enum TMsgDlgButtons : unsigned {
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
    mbClose = 0x80,
    mbYesNo = mbYes | mbNo,
    mbYesNoCancel = mbYes | mbNo | mbCancel,
    mbOKCancel = mbOK | mbCancel,
    mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore,
};
constexpr TMsgDlgButtons operator|(TMsgDlgButtons a, TMsgDlgButtons b)
{
    return static_cast<TMsgDlgButtons>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum class TPromptKind {
    Question, // modal yes/no question; Enter answers yes, Escape and closing answer no
    Warning, // modal yes/no question with a warning sign; "no" is preselected
    Note, // modal note that is only acknowledged
    Input, // modal text entry; confirmed (mrOk) or cancelled
    MessageBox, // modal message box with a sign and a set of buttons
    ErrorMessage, // the non-modal message window, error style
    InfoMessage, // the non-modal message window, note style
    SystemNote, // the non-modal message window, system note style
    EndingMessage, // the message window's last message while the program ends; it stays for good
};

// Name of a kind for messages ("Question", "ErrorMessage" ...).
const char* PromptKindName(TPromptKind kind) noexcept;
// True for the kinds that wait for the operator.
bool IsModalPrompt(TPromptKind kind) noexcept;

struct TPromptRequest {
    TPromptKind Kind = TPromptKind::Question;
    std::string Caption; // window caption; empty: the kind's own
    std::string Text; // the prompt or message
    std::string Value; // Input: the text the entry starts with
    TMsgDlgType DlgType = mtInformation; // MessageBox
    TMsgDlgButtons Buttons = mbOK; // MessageBox
    bool Stay = false; // message window: stay until hidden
    int Position = 0; // message window: placement kind (0 = settings)
    int Left = 0; // Input: requested place on the screen; 0 = centred
    int Top = 0;
    std::string BarcodePort; // Input: serial port of a barcode reader; empty = none
    bool Secret = false; // Input: a password, shown as "*" and never logged
};

struct TPromptAnswer {
    TModalResult Result = mrNone;
    std::string Value; // Input: the text entered when confirmed
};

class TPromptService {
public:
    virtual ~TPromptService();
    // Modal kinds return the operator's answer; the message-window kinds return at once with
    // mrNone.
    virtual TPromptAnswer Prompt(const TPromptRequest& request) = 0;
    // Hides the message window; nothing happens when none is shown.
    virtual void HideMessages() { }
    // Posts a notice to the application window that shows nothing and waits for nothing (such
    // as the formula language's notice of a failed evaluation); the default drops it.
    virtual void PostNotice(int /*message*/) { }
};

// The installed service. Without one, modal questions raise platform::Exception (nobody could
// answer) and messages are written to the standard error stream.
TPromptService& PromptService();
// Installs a service, which the caller keeps alive, and returns the one installed before
// (nullptr for the built-in one). nullptr restores the built-in one.
TPromptService* SetPromptService(TPromptService* service);

// Installs a service for the lifetime of the scope.
class TPromptServiceScope {
public:
    explicit TPromptServiceScope(TPromptService& service)
        : FPrevious(SetPromptService(&service))
    {
    }
    ~TPromptServiceScope() { SetPromptService(FPrevious); }
    TPromptServiceScope(const TPromptServiceScope&) = delete;
    TPromptServiceScope& operator=(const TPromptServiceScope&) = delete;

private:
    TPromptService* FPrevious;
};

// --- Shorthands on the installed service.
// Yes/no question; true for yes.
bool AskQuestion(std::string_view text);
// Yes/no question with the warning sign, "no" preselected; true for yes.
bool AskWarning(std::string_view text);
void ShowNote(std::string_view text);
// Text entry; true when confirmed, `text` then holding the entry (unchanged when cancelled).
bool InputText(std::string_view caption, std::string_view prompt, std::string& text);
TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons);
// Shows a text in the message window; `kind` is ErrorMessage, InfoMessage, SystemNote or
// EndingMessage.
void ShowMessageWindow(TPromptKind kind, std::string_view text, bool stay = false, int position = 0);
void HideMessageWindow();

// A service that answers from a script, for tests. Each prompt must match the next expected
// one (kind and text); a prompt that does not, or comes when nothing is expected, is reported
// to the failure handler and answered negatively (no, cancel, or the first button of a message
// box that has neither; notes are acknowledged), and the expectation stays in the queue.
class TScriptedPromptService : public TPromptService {
public:
    using TFailureHandler = std::function<void(const std::string&)>;

    // Without a handler a failure raises platform::Exception, which code under test might
    // swallow: tests pass a handler that fails the test.
    explicit TScriptedPromptService(TFailureHandler onFailure = {});
    ~TScriptedPromptService() override;

    // Expects a prompt of `kind` whose text equals `text`, answered with `result` (and, for
    // Input, `value`).
    TScriptedPromptService& Expect(
        TPromptKind kind, std::string text, TModalResult result = mrNone, std::string value = {});
    // The same, matching any text that contains `fragment`.
    TScriptedPromptService& ExpectContaining(
        TPromptKind kind, std::string fragment, TModalResult result = mrNone, std::string value = {});
    TScriptedPromptService& ExpectQuestion(std::string text, bool yes);
    TScriptedPromptService& ExpectWarning(std::string text, bool yes);
    TScriptedPromptService& ExpectNote(std::string text);
    // Input answered with `entered`, confirmed.
    TScriptedPromptService& ExpectInput(std::string prompt, std::string entered);
    TScriptedPromptService& ExpectInputCancelled(std::string prompt);
    TScriptedPromptService& ExpectMessageBox(std::string text, TModalResult result);
    // A text in the message window (ErrorMessage, InfoMessage, SystemNote or EndingMessage).
    TScriptedPromptService& ExpectMessage(TPromptKind kind, std::string text);

    TPromptAnswer Prompt(const TPromptRequest& request) override;
    void HideMessages() override { ++FHideCount; }

    // Every prompt shown, in order, expected or not.
    const std::vector<TPromptRequest>& History() const noexcept { return FHistory; }
    int HideCount() const noexcept { return FHideCount; }
    int PendingCount() const noexcept { return static_cast<int>(FExpected.size()); }
    // Reports each expectation not met to the failure handler and forgets them all.
    void VerifyAndClear();

    // The installed service when it is a scripted one; raises platform::Exception otherwise.
    static TScriptedPromptService& Current();

private:
    struct TExpectation {
        TPromptKind Kind;
        std::string Text;
        bool Contains;
        TPromptAnswer Answer;
    };

    bool Matches(const TExpectation& expected, const TPromptRequest& request) const;
    void Fail(const std::string& message);

    TFailureHandler FOnFailure;
    std::deque<TExpectation> FExpected;
    std::vector<TPromptRequest> FHistory;
    int FHideCount = 0;
};

} // namespace platform
