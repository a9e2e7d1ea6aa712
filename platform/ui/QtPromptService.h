#pragma once
// The prompt service of the window program: every question, note, text entry and message box
// that code below the windows asks through platform::PromptService() becomes a Qt dialog, and
// every message-window text goes to the program's message window.
//
// Each kind of prompt has a handler. The built-in handlers are plain Qt dialogs (a message box
// with German buttons, a text entry dialog, a small non-modal message window); the library
// replaces them with its own forms (the input dialog, the message window) when it installs its
// dialogs. Prompts asked from another thread are handed to the user-interface thread and wait
// there for the answer.
//
// Texts are UTF-8 and break lines with "<BR>" (any case).
#include "platform/rtl/Prompt.h"

#include <QString>
#include <array>
#include <exception>
#include <functional>

class QWidget;

namespace platform {

// "<BR>" in any case and CR LF become line breaks of a plain Qt text.
QString PromptTextToQt(std::string_view text);
// The text as Qt rich text that shows it as written: "<BR>" in any case and CR LF become "<BR>",
// every other "<", ">" and "&" is escaped, and blanks at the start of a line or after another
// blank are non-breaking, so runs of blanks keep their width. With trimmed, the characters up to
// the blank at either end of the text are dropped first (line breaks stay).
QString PromptTextToHtml(std::string_view text, bool trimmed = false);

class TQtPromptService : public TPromptService {
public:
    using THandler = std::function<TPromptAnswer(const TPromptRequest& request)>;

    TQtPromptService();
    ~TQtPromptService() override;

    // Replaces the dialog of one kind; an empty handler restores the built-in one.
    void SetHandler(TPromptKind kind, THandler handler);
    // Replaces what HideMessages does; an empty function restores the built-in one.
    void SetHideHandler(std::function<void()> handler);

    TPromptAnswer Prompt(const TPromptRequest& request) override;
    void HideMessages() override;

private:
    TPromptAnswer PromptOnGuiThread(const TPromptRequest& request);
    TPromptAnswer BuiltIn(const TPromptRequest& request);
    void ShowBuiltInMessage(const TPromptRequest& request);

    static constexpr std::size_t KindCount = static_cast<std::size_t>(TPromptKind::EndingMessage) + 1;
    std::array<THandler, KindCount> FHandlers;
    std::function<void()> FHideHandler;
    QWidget* FMessageWindow = nullptr;
};

// The built-in message box: the sign and caption of its type, the buttons of the set with
// German captions; Enter takes the preselected button when the set holds it, else the first of
// Yes, OK, Retry, Close; Escape takes the first of Cancel, No, Abort, Close (or the only button).
TModalResult ShowQtMessageBox(const TPromptRequest& request, TMsgDlgButtons preselected = {});

// What the window program does with an exception that reaches a control's handler: an error
// message box with its text through the installed prompt service; EAbort shows nothing.
void ReportException(const std::exception& e);

// The process's Qt prompt service, created on the first call, installed in place of any other
// service; returns it so that the library can install its dialogs into it. Call after the
// QApplication exists; the service stays installed until RemoveQtPromptService.
TQtPromptService& InstallQtPromptService();
// Restores the service that was installed before InstallQtPromptService and frees the Qt one.
void RemoveQtPromptService();

} // namespace platform
