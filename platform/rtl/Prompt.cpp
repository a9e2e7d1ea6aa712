/*
 * Routes every operator prompt through one replaceable service held in an atomic pointer. The free
 * shorthands build a TPromptRequest and hand it to whatever PromptService() returns at that
 * moment; when nothing is installed, that is a built-in unattended service. The unattended service
 * throws for modal kinds and writes the others to stderr. TScriptedPromptService plays back a
 * queue of expectations in order and records every request. On a mismatch it reports through its
 * failure handler and returns the decline answer built by NegativeAnswer, with the button table
 * linking box buttons to results.
 */
#include "platform/rtl/Prompt.h"

#include "platform/rtl/Exceptions.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// The service in place while none is installed: there is nobody to answer.
class TUnattendedPromptService : public TPromptService {
public:
    TPromptAnswer Prompt(const TPromptRequest& request) override
    {
        // Modal kinds need an answer nobody here can give, so they throw, naming the kind and the
        // prompt text.
        if (IsModalPrompt(request.Kind))
            throw Exception(std::string("No operator can answer this ") + PromptKindName(request.Kind) + ": "
                + request.Text);
        std::fprintf(stderr, "%s: %s\n", PromptKindName(request.Kind), request.Text.c_str());
        // Message-window kinds get mrNone with an empty value, as the interface promises for them.
        return {};
    }
};

TUnattendedPromptService UnattendedService;
// Null means the unattended service is in effect; the atomic lets one thread install a service
// while another reads it.
std::atomic<TPromptService*> InstalledService {nullptr};

struct TButtonResult {
    TMsgDlgButtons Button;
    TModalResult Result;
};
// Offers and NegativeAnswer search this table in this order, so a box without Cancel or No
// declines with its first offered button here: mbAbortRetryIgnore gives mrAbort.
constexpr TButtonResult ButtonResults[] = {
    {mbYes, mrYes},
    {mbNo, mrNo},
    {mbOK, mrOk},
    {mbCancel, mrCancel},
    {mbAbort, mrAbort},
    {mbRetry, mrRetry},
    {mbIgnore, mrIgnore},
    {mbClose, mrClose},
};

bool Offers(TMsgDlgButtons buttons, TModalResult result)
{
    for (const auto& b : ButtonResults) {
        // Only the first entry with the result counts; a result missing from the table, such as
        // mrNone, is never offered.
        if (b.Result == result)
            return (buttons & b.Button) != 0;
    }
    return false;
}

// The answer of an operator who declines.
TPromptAnswer NegativeAnswer(const TPromptRequest& request)
{
    switch (request.Kind) {
    case TPromptKind::Question:
    case TPromptKind::Warning:
        return {mrNo, {}};
    case TPromptKind::Note:
        return {mrOk, {}};
    case TPromptKind::Input:
        return {mrCancel, {}};
    case TPromptKind::MessageBox:
        // Cancel is preferred over No: mbYesNoCancel declines with mrCancel, mbYesNo with mrNo.
        for (TModalResult result : {mrCancel, mrNo})
            if (Offers(request.Buttons, result))
                return {result, {}};
        for (const auto& b : ButtonResults)
            if ((request.Buttons & b.Button) != 0)
                return {b.Result, {}};
        // A box with no button bits set still declines with mrCancel.
        return {mrCancel, {}};
    default:
        // Message-window kinds get the empty answer, mrNone.
        return {};
    }
}

std::string Describe(TPromptKind kind, const std::string& text)
{
    return std::string(PromptKindName(kind)) + " \"" + text + "\"";
}

// Refuses a modal kind where a message-window kind is wanted.
void CheckMessageWindowKind(TPromptKind kind)
{
    if (IsModalPrompt(kind))
        throw Exception(std::string("Not a message window kind: ") + PromptKindName(kind));
}

// Asks a prompt that carries only its kind and text.
TModalResult Ask(TPromptKind kind, std::string_view text)
{
    TPromptRequest request;
    request.Kind = kind;
    request.Text = text;
    return PromptService().Prompt(request).Result;
}

} // namespace

const char* PromptKindName(TPromptKind kind) noexcept
{
    switch (kind) {
    case TPromptKind::Question:
        return "Question";
    case TPromptKind::Warning:
        return "Warning";
    case TPromptKind::Note:
        return "Note";
    case TPromptKind::Input:
        return "Input";
    case TPromptKind::MessageBox:
        return "MessageBox";
    case TPromptKind::ErrorMessage:
        return "ErrorMessage";
    case TPromptKind::InfoMessage:
        return "InfoMessage";
    case TPromptKind::SystemNote:
        return "SystemNote";
    case TPromptKind::EndingMessage:
        return "EndingMessage";
    }
    // Reached only for a value outside the enumerators.
    return "Prompt";
}

bool IsModalPrompt(TPromptKind kind) noexcept
{
    // The kinds are matched by exclusion, so any value not named here, even one outside the
    // enumerators, counts as modal.
    return kind != TPromptKind::ErrorMessage && kind != TPromptKind::InfoMessage
        && kind != TPromptKind::SystemNote && kind != TPromptKind::EndingMessage;
}

TPromptService::~TPromptService() = default;

TPromptService& PromptService()
{
    TPromptService* service = InstalledService.load();
    return service ? *service : UnattendedService;
}

TPromptService* SetPromptService(TPromptService* service)
{
    // The previous pointer comes back in the same atomic step; TPromptServiceScope keeps it and
    // restores it on exit.
    return InstalledService.exchange(service);
}

bool AskQuestion(std::string_view text)
{
    return Ask(TPromptKind::Question, text) == mrYes;
}

bool AskWarning(std::string_view text)
{
    return Ask(TPromptKind::Warning, text) == mrYes;
}

void ShowNote(std::string_view text)
{
    Ask(TPromptKind::Note, text);
}

bool InputText(std::string_view caption, std::string_view prompt, std::string& text)
{
    TPromptRequest request;
    request.Kind = TPromptKind::Input;
    request.Caption = caption;
    request.Text = prompt;
    request.Value = text;
    TPromptAnswer answer = PromptService().Prompt(request);
    // Any result but mrOk, including mrNone, leaves the caller's text untouched.
    if (answer.Result != mrOk)
        return false;
    text = std::move(answer.Value);
    return true;
}

TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    TPromptRequest request;
    request.Kind = TPromptKind::MessageBox;
    request.Text = text;
    request.DlgType = type;
    request.Buttons = buttons;
    return PromptService().Prompt(request).Result;
}

void ShowMessageWindow(TPromptKind kind, std::string_view text, bool stay, int position)
{
    CheckMessageWindowKind(kind);
    TPromptRequest request;
    request.Kind = kind;
    request.Text = text;
    request.Stay = stay;
    request.Position = position;
    PromptService().Prompt(request);
}

void HideMessageWindow()
{
    PromptService().HideMessages();
}

// --- TScriptedPromptService

TScriptedPromptService::TScriptedPromptService(TFailureHandler onFailure)
    : FOnFailure(std::move(onFailure))
{
}

TScriptedPromptService::~TScriptedPromptService() = default;

TScriptedPromptService& TScriptedPromptService::Expect(
    TPromptKind kind, std::string text, TModalResult result, std::string value)
{
    FExpected.push_back({kind, std::move(text), false, {result, std::move(value)}});
    return *this;
}

TScriptedPromptService& TScriptedPromptService::ExpectContaining(
    TPromptKind kind, std::string fragment, TModalResult result, std::string value)
{
    FExpected.push_back({kind, std::move(fragment), true, {result, std::move(value)}});
    return *this;
}

TScriptedPromptService& TScriptedPromptService::ExpectQuestion(std::string text, bool yes)
{
    return Expect(TPromptKind::Question, std::move(text), yes ? mrYes : mrNo);
}

TScriptedPromptService& TScriptedPromptService::ExpectWarning(std::string text, bool yes)
{
    return Expect(TPromptKind::Warning, std::move(text), yes ? mrYes : mrNo);
}

TScriptedPromptService& TScriptedPromptService::ExpectNote(std::string text)
{
    return Expect(TPromptKind::Note, std::move(text), mrOk);
}

TScriptedPromptService& TScriptedPromptService::ExpectInput(std::string prompt, std::string entered)
{
    return Expect(TPromptKind::Input, std::move(prompt), mrOk, std::move(entered));
}

TScriptedPromptService& TScriptedPromptService::ExpectInputCancelled(std::string prompt)
{
    return Expect(TPromptKind::Input, std::move(prompt), mrCancel);
}

TScriptedPromptService& TScriptedPromptService::ExpectMessageBox(std::string text, TModalResult result)
{
    return Expect(TPromptKind::MessageBox, std::move(text), result);
}

TScriptedPromptService& TScriptedPromptService::ExpectMessage(TPromptKind kind, std::string text)
{
    CheckMessageWindowKind(kind);
    return Expect(kind, std::move(text));
}

bool TScriptedPromptService::Matches(const TExpectation& expected, const TPromptRequest& request) const
{
    if (expected.Kind != request.Kind)
        return false;
    // With Contains an empty fragment matches any text of the right kind.
    return expected.Contains ? request.Text.find(expected.Text) != std::string::npos
                             : request.Text == expected.Text;
}

void TScriptedPromptService::Fail(const std::string& message)
{
    if (!FOnFailure)
        throw Exception(message);
    // When the handler returns instead of throwing, Prompt carries on and answers negatively.
    FOnFailure(message);
}

TPromptAnswer TScriptedPromptService::Prompt(const TPromptRequest& request)
{
    // The request is recorded before any check, so History also holds the prompts that failed.
    FHistory.push_back(request);
    if (FExpected.empty()) {
        Fail("Unexpected " + Describe(request.Kind, request.Text) + " (nothing expected)");
        return NegativeAnswer(request);
    }
    // On a mismatch the front expectation is not removed, so the next prompt is compared with it
    // again.
    if (!Matches(FExpected.front(), request)) {
        Fail("Unexpected " + Describe(request.Kind, request.Text) + "; expected "
            + Describe(FExpected.front().Kind, FExpected.front().Text));
        return NegativeAnswer(request);
    }
    // From here the expectation is consumed, even when the button check below fails.
    TPromptAnswer answer = std::move(FExpected.front().Answer);
    FExpected.pop_front();
    // A scripted result must be one of the box's buttons, so a MessageBox scripted with mrNone
    // always fails here.
    if (request.Kind == TPromptKind::MessageBox && !Offers(request.Buttons, answer.Result)) {
        Fail("The script answers " + Describe(request.Kind, request.Text)
            + " with a button it does not offer");
        return NegativeAnswer(request);
    }
    // For message-window kinds the scripted answer is dropped, so the caller sees mrNone.
    if (!IsModalPrompt(request.Kind))
        answer = {};
    return answer;
}

void TScriptedPromptService::VerifyAndClear()
{
    std::deque<TExpectation> pending;
    // The queue is emptied before reporting, so PendingCount is zero afterwards. A throwing
    // handler stops the reports after the first.
    pending.swap(FExpected);
    for (const auto& expected : pending)
        Fail("Expected " + Describe(expected.Kind, expected.Text) + " was never shown");
}

TScriptedPromptService& TScriptedPromptService::Current()
{
    // The cast gives null when the built-in service or any other kind of service is installed.
    auto* scripted = dynamic_cast<TScriptedPromptService*>(&PromptService());
    if (!scripted)
        throw Exception("The installed prompt service is not a scripted one");
    return *scripted;
}

} // namespace platform
