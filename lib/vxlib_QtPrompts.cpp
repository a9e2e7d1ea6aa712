/*
 * Routes the library's prompt kinds to its own dialogs in the Qt prompt service. For whole-program
 * tests it also echoes and answers dialogs. A 50 ms application timer looks at the top modal
 * dialog on each tick, writes one line to standard output and answers the dialog. The message
 * window's messages are echoed through a hook as they show. Line breaks in texts become "<BR>", so
 * each echo stays on one line of output.
 */
#include "lib/vxlib_QtPrompts.h"

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLib_RechnenEditor.h"
#include "lib/vxlib_msg.h"
#include "ui_vxlib_msg.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace vxlib {

namespace {

QString OneLine(QString text)
{
    // CR LF is replaced before a lone LF. In the other order a Windows break would leave a stray
    // CR in front of the "<BR>".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<BR>"));
    return text;
}

void Echo(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed after every line, so a test reading a buffered pipe sees each line while the program
    // goes on.
    std::fflush(stdout);
}

// Writes the dialog on top of the modal ones and answers it.
void AnswerModalDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // With no modal dialog, or one not yet visible, nothing happens; the next tick looks again.
    if (dialog == nullptr || !dialog->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        Echo(QStringLiteral("MessageDlg|%1|%2").arg(OneLine(box->windowTitle()), OneLine(box->text())));
        // The answer is chosen in this order: the default button, then the escape button, then the
        // first button. A box with no buttons at all is rejected.
        QAbstractButton* answer = box->defaultButton();
        if (answer == nullptr)
            answer = box->escapeButton();
        if (answer == nullptr && !box->buttons().isEmpty())
            answer = box->buttons().front();
        if (answer != nullptr)
            answer->click();
        else
            box->reject();
        return;
    }
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << OneLine(label->text());
    Echo(QStringLiteral("Dialog|%1|%2|%3")
             .arg(dialog->objectName(), OneLine(dialog->windowTitle()), texts.join(QStringLiteral("<BR>"))));
    // Any dialog that is not a message box is cancelled after its visible, non-empty label texts
    // have been echoed.
    dialog->reject();
}

} // namespace

platform::TQtPromptService& InstallQtPrompts()
{
    using platform::TPromptKind;
    platform::TQtPromptService& service = platform::InstallQtPromptService();
    // Questions, warnings, notes and text input go to the input dialog. The four message kinds go
    // to the message window.
    for (TPromptKind kind : {TPromptKind::Question, TPromptKind::Warning, TPromptKind::Note, TPromptKind::Input})
        service.SetHandler(kind, ShowInputDialog);
    for (TPromptKind kind :
        {TPromptKind::ErrorMessage, TPromptKind::InfoMessage, TPromptKind::SystemNote, TPromptKind::EndingMessage})
        service.SetHandler(kind, ShowMsgWindow);
    service.SetHideHandler(HideMsgWindow);
    InstallFormulaEditor();
    return service;
}

bool InstallDialogEcho()
{
    // Returns false and installs nothing when the variable is unset or empty, or when no
    // application exists yet.
    if (qEnvironmentVariableIsEmpty("PRV_DIALOG_ECHO") || QCoreApplication::instance() == nullptr)
        return false;
    // The timer lives with the application and ticks in the nested loops of modal dialogs too.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [] { AnswerModalDialog(); });
    timer->start();
    // The message window's messages, as they show.
    SetMessageShownHook([](TFoMsg& window) {
        QString caption = window.Form().Cappanel->text();
        // Blanks are stripped from the header before it is echoed, as the "Msg|" line format
        // expects.
        caption.remove(QLatin1Char(' '));
        Echo(QStringLiteral("Msg|%1|%2").arg(caption, OneLine(window.Form().MsgLabel->text())));
    });
    return true;
}

} // namespace vxlib
