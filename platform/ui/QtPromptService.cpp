/*
 * Turns prompt requests into Qt dialogs on the user-interface thread. Prompt runs the request
 * directly when called on that thread and otherwise posts it there and waits; PromptOnGuiThread
 * then picks the kind's installed handler or BuiltIn. BuiltIn maps questions, warnings, notes and
 * message boxes to ShowQtMessageBox, text entry to a QInputDialog, and the message-window kinds to
 * one shared non-modal window that is reused for each later message. InstallQtPromptService and
 * RemoveQtPromptService keep one process-wide instance and the service it replaced in file-level
 * pointers.
 */
#include "platform/ui/QtPromptService.h"

#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <memory>

namespace platform {

namespace {

// One button of the set: its bit, the result a click returns, its German caption with the '&'
// mnemonic, and the role Qt uses to place it in the box.
struct TButtonInfo {
    TMsgDlgButtons Button;
    TModalResult Result;
    const char* Caption;
    QMessageBox::ButtonRole Role;
};

// In the order the buttons stand in the box.
constexpr TButtonInfo Buttons[] = {
    {mbYes, mrYes, "&Ja", QMessageBox::YesRole},
    {mbNo, mrNo, "&Nein", QMessageBox::NoRole},
    {mbOK, mrOk, "OK", QMessageBox::AcceptRole},
    {mbCancel, mrCancel, "Abbrechen", QMessageBox::RejectRole},
    {mbAbort, mrAbort, "&Abbrechen", QMessageBox::RejectRole},
    {mbRetry, mrRetry, "&Wiederholen", QMessageBox::AcceptRole},
    {mbIgnore, mrIgnore, "&Ignorieren", QMessageBox::AcceptRole},
    {mbClose, mrClose, "&Schließen", QMessageBox::RejectRole},
};

// Window title used when a request brings no caption; mtCustom and any value outside the switch
// give an empty title.
const char* TypeCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return "Warnung";
    case mtError:
        return "Fehler";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Bestätigen";
    case mtCustom:
        break;
    }
    return "";
}

// Sign of the box per type; mtCustom and unknown values show no icon.
QMessageBox::Icon TypeIcon(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The first button of the list that the set holds.
TMsgDlgButtons FirstOf(TMsgDlgButtons buttons, std::initializer_list<TMsgDlgButtons> candidates)
{
    // Returns 0 when the set holds none of the candidates; for example, with mbYes|mbNo and
    // candidates Cancel, No, Abort, the result is mbNo.
    for (TMsgDlgButtons candidate : candidates)
        if ((buttons & candidate) != 0)
            return candidate;
    return static_cast<TMsgDlgButtons>(0);
}

// Prefers the modal dialog now on screen, so a prompt asked from inside another dialog stays above
// it; the active window may be null as well, which leaves the box without a parent.
QWidget* DialogParent()
{
    QWidget* parent = QApplication::activeModalWidget();
    return parent != nullptr ? parent : QApplication::activeWindow();
}

// Created by the first InstallQtPromptService and freed by RemoveQtPromptService.
TQtPromptService* InstalledQtService = nullptr;
// The service SetPromptService returned at the first install; RemoveQtPromptService puts it back.
TPromptService* ServiceBeforeQt = nullptr;

// The line breaks of a prompt text: "<BR>" in any case and CR LF.
const QRegularExpression& PromptLineBreak()
{
    // Built once on first use and shared by both text converters.
    static const QRegularExpression lineBreak(QStringLiteral("<br>|\r\n"), QRegularExpression::CaseInsensitiveOption);
    return lineBreak;
}

} // namespace

QString PromptTextToQt(std::string_view text)
{
    // The length is passed explicitly, so the view needs no terminating NUL.
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(PromptLineBreak(), QStringLiteral("\n"));
    return result;
}

QString PromptTextToHtml(std::string_view text, bool trimmed)
{
    // Names, paths and error texts go into prompts as they are: everything but the line breaks
    // shows as written ("<Alt>", "a<b", "&", "A  B").
    const QString source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QStringList lines;
    qsizetype done = 0;
    // Each match ends one line; "a<br>b\r\n" gives the lines "a", "b" and "".
    for (QRegularExpressionMatchIterator breaks = PromptLineBreak().globalMatch(source); breaks.hasNext();) {
        const QRegularExpressionMatch lineBreak = breaks.next();
        lines << source.mid(done, lineBreak.capturedStart() - done);
        done = lineBreak.capturedEnd();
    }
    // The remainder is always appended, so lines holds at least one entry and front() and back()
    // are valid even for an empty text.
    lines << source.mid(done);
    if (trimmed) {
        const auto blank = [](QChar c) { return c.unicode() <= u' '; };
        QString& first = lines.front();
        // Every character up to U+0020 counts as blank, control characters included; " x " becomes
        // "x".
        first.remove(0, std::find_if_not(first.cbegin(), first.cend(), blank) - first.cbegin());
        QString& last = lines.back();
        // The reverse iterator's base() points one past the last kept character; a line of blanks
        // only gives base() == cbegin() and truncates to nothing.
        last.truncate(std::find_if_not(last.crbegin(), last.crend(), blank).base() - last.cbegin());
    }
    QString result;
    for (const QString& line : lines) {
        // Addresses are compared, not contents, so a later line equal to the first still gets its
        // separator.
        if (&line != &lines.front())
            result += QStringLiteral("<BR>");
        // Escaping comes first so the inserted "&nbsp;" is not escaped again; escaping never
        // yields a blank, so escaped[i - 1] still shows whether the preceding character was a
        // blank: "A   B" becomes "A &nbsp;&nbsp;B".
        const QString escaped = line.toHtmlEscaped();
        for (qsizetype i = 0; i < escaped.size(); ++i)
            if (escaped[i] == u' ' && (i == 0 || escaped[i - 1] == u' '))
                result += QStringLiteral("&nbsp;");
            else
                result += escaped[i];
    }
    return result;
}

TModalResult ShowQtMessageBox(const TPromptRequest& request, TMsgDlgButtons preselected)
{
    TMsgDlgButtons buttons = request.Buttons;
    // When the low eight bits name no button, the box shows OK alone.
    if ((buttons & 0xFF) == 0)
        buttons = mbOK;
    QMessageBox box(DialogParent());
    box.setObjectName(QStringLiteral("MessageDlg"));
    box.setIcon(TypeIcon(request.DlgType));
    box.setWindowTitle(request.Caption.empty() ? QString::fromUtf8(TypeCaption(request.DlgType))
                                               : QString::fromStdString(request.Caption));
    // Plain text, so names such as "<Alt>" show as written; line breaks come from PromptTextToQt.
    box.setTextFormat(Qt::PlainText);
    box.setText(PromptTextToQt(request.Text));
    // The preselected button counts only when the set holds it; the default preselected value is 0
    // and falls through to the list. For Warning, mbYesNo with mbNo preselected makes No the
    // default.
    const TMsgDlgButtons defaultButton = (buttons & preselected) != 0
        ? preselected
        : FirstOf(buttons, {mbYes, mbOK, mbRetry, mbClose, mbNo, mbCancel});
    const TMsgDlgButtons escapeButton = FirstOf(buttons, {mbCancel, mbNo, mbAbort, mbClose, mbOK});
    QPushButton* escape = nullptr;
    std::vector<std::pair<QAbstractButton*, TModalResult>> results;
    for (const TButtonInfo& info : Buttons) {
        if ((buttons & info.Button) == 0)
            continue;
        QPushButton* button = box.addButton(QString::fromUtf8(info.Caption), info.Role);
        // The object name is the caption without '&', so Cancel and Abort are both named
        // "Abbrechen".
        button->setObjectName(QString::fromUtf8(info.Caption).remove(QLatin1Char('&')));
        results.emplace_back(button, info.Result);
        if (info.Button == defaultButton)
            box.setDefaultButton(button);
        if (info.Button == escapeButton)
            escape = button;
    }
    // A box with a single button closes by Escape with it as well.
    box.setEscapeButton(escape != nullptr ? escape : static_cast<QPushButton*>(results.front().first));
    box.exec();
    // The answer is the result paired with the clicked button; if none of them was clicked, it is
    // mrCancel when the request's own set holds Cancel and mrNone otherwise.
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    return request.Buttons & mbCancel ? mrCancel : mrNone;
}

void ReportException(const std::exception& e)
{
    // EAbort ends the handler without a message.
    if (dynamic_cast<const EAbort*>(&e) != nullptr)
        return;
    MessageDlg(e.what(), mtError, mbOK);
}

TQtPromptService::TQtPromptService() = default;

TQtPromptService::~TQtPromptService()
{
    // The message window is created without a parent, so the service deletes it.
    delete FMessageWindow;
}

void TQtPromptService::SetHandler(TPromptKind kind, THandler handler)
{
    // The kind is the index; KindCount makes room for every kind up to EndingMessage.
    FHandlers[static_cast<std::size_t>(kind)] = std::move(handler);
}

void TQtPromptService::SetHideHandler(std::function<void()> handler)
{
    FHideHandler = std::move(handler);
}

TPromptAnswer TQtPromptService::Prompt(const TPromptRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or when already on its thread, the request runs here; a blocking
    // queued call from the user-interface thread itself would wait for itself.
    if (app == nullptr || QThread::currentThread() == app->thread())
        return PromptOnGuiThread(request);
    TPromptAnswer answer;
    // Blocks until the lambda has run on the application's thread, so the references to request
    // and answer stay valid while it runs.
    QMetaObject::invokeMethod(
        app, [&] { answer = PromptOnGuiThread(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

TPromptAnswer TQtPromptService::PromptOnGuiThread(const TPromptRequest& request)
{
    const THandler& handler = FHandlers[static_cast<std::size_t>(request.Kind)];
    TPromptAnswer answer = handler ? handler(request) : BuiltIn(request);
    // Kinds that are not modal answer empty, whatever their handler returned.
    if (!IsModalPrompt(request.Kind))
        answer = {};
    return answer;
}

void TQtPromptService::HideMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    auto hide = [this] {
        if (FHideHandler)
            FHideHandler();
        else if (FMessageWindow != nullptr)
            FMessageWindow->hide();
    };
    // Same thread rule as Prompt.
    if (app == nullptr || QThread::currentThread() == app->thread())
        hide();
    else
        QMetaObject::invokeMethod(app, hide, Qt::BlockingQueuedConnection);
}

TPromptAnswer TQtPromptService::BuiltIn(const TPromptRequest& request)
{
    // A copy, so caption, type and buttons can be set without changing the caller's request.
    TPromptRequest box = request;
    switch (request.Kind) {
    case TPromptKind::Question:
        box.Caption = request.Caption.empty() ? "Frage" : request.Caption;
        box.DlgType = mtConfirmation;
        box.Buttons = mbYesNo;
        // Every outcome other than Yes, including Escape, counts as No.
        return {ShowQtMessageBox(box) == mrYes ? mrYes : mrNo, {}};
    case TPromptKind::Warning:
        box.Caption = request.Caption.empty() ? "Achtung" : request.Caption;
        box.DlgType = mtWarning;
        box.Buttons = mbYesNo;
        // "No" is preselected: Enter answers no as well.
        return {ShowQtMessageBox(box, mbNo) == mrYes ? mrYes : mrNo, {}};
    case TPromptKind::Note:
        box.Caption = request.Caption.empty() ? "Hinweis" : request.Caption;
        box.DlgType = mtInformation;
        box.Buttons = mbOK;
        ShowQtMessageBox(box);
        // A note always answers OK.
        return {mrOk, {}};
    case TPromptKind::Input: {
        QInputDialog dialog(DialogParent());
        dialog.setObjectName(QStringLiteral("Eingabe"));
        dialog.setWindowTitle(request.Caption.empty() ? QStringLiteral("Eingabe") : QString::fromStdString(request.Caption));
        dialog.setLabelText(PromptTextToQt(request.Text));
        dialog.setTextValue(QString::fromStdString(request.Value));
        dialog.setOkButtonText(QStringLiteral("OK"));
        dialog.setCancelButtonText(QStringLiteral("ESC"));
        // Cancel or closing gives mrCancel with an empty value; OK returns the edited text as
        // UTF-8.
        if (dialog.exec() != QDialog::Accepted)
            return {mrCancel, {}};
        return {mrOk, dialog.textValue().toStdString()};
    }
    case TPromptKind::MessageBox:
        return {ShowQtMessageBox(request), {}};
    case TPromptKind::ErrorMessage:
    case TPromptKind::InfoMessage:
    case TPromptKind::SystemNote:
    case TPromptKind::EndingMessage:
        // These kinds share one non-modal window and return at once without an answer.
        ShowBuiltInMessage(request);
        return {};
    }
    // Reached only for a kind value outside the switch.
    return {};
}

void TQtPromptService::ShowBuiltInMessage(const TPromptRequest& request)
{
    // FMessageWindow is assigned only below, always to a QMessageBox.
    auto* box = static_cast<QMessageBox*>(FMessageWindow);
    if (box == nullptr) {
        // Created on the first message; later messages replace icon and text in the same window
        // instead of opening another.
        box = new QMessageBox();
        box->setObjectName(QStringLiteral("FoMsg"));
        box->setWindowTitle(QStringLiteral("Meldung"));
        box->setWindowModality(Qt::NonModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->setTextFormat(Qt::PlainText);
        FMessageWindow = box;
    }
    box->setIcon(request.Kind == TPromptKind::ErrorMessage ? QMessageBox::Critical : QMessageBox::Information);
    box->setText(PromptTextToQt(request.Text));
    // Showing and then raising brings a hidden or covered window to the front.
    box->show();
    box->raise();
}

TQtPromptService& InstallQtPromptService()
{
    if (InstalledQtService == nullptr) {
        InstalledQtService = new TQtPromptService();
        // Only the first install records the previous service.
        ServiceBeforeQt = SetPromptService(InstalledQtService);
    } else if (&PromptService() != InstalledQtService) {
        // A later call reinstalls the Qt service if another one replaced it, keeping the service
        // recorded at the first install.
        SetPromptService(InstalledQtService);
    }
    return *InstalledQtService;
}

void RemoveQtPromptService()
{
    if (InstalledQtService == nullptr)
        return;
    // The previous service comes back only while the Qt one is still current; a service installed
    // since then stays.
    if (&PromptService() == InstalledQtService)
        SetPromptService(ServiceBeforeQt);
    delete InstalledQtService;
    InstalledQtService = nullptr;
    ServiceBeforeQt = nullptr;
}

} // namespace platform
