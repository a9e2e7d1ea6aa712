/*
 * Drives the Qt prompt service through real modal dialogs. The scope installs the service, so the
 * free functions InputText, ShowMessageWindow, HideMessageWindow and AskQuestion reach it. Because
 * Prompt and the input functions run a dialog's own event loop and block, each test queues its key
 * press with WhenModal first. The press then happens inside that loop. The last test replaces the
 * dialogs with handlers and asks from a worker thread.
 */
#include "platform/ui/QtPromptService.h"

#include "GuiDriver.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

namespace {

class QtPromptServiceTest : public ::testing::Test {
protected:
    TQtPromptService FService;
    // Declared after FService, so the scope is built after the service and ends before it.
    TPromptServiceScope FScope {FService};
};

TEST_F(QtPromptServiceTest, EnterAndEscapeAnswerEachKindOfQuestion)
{
    struct TCase {
        TPromptKind Kind;
        TMsgDlgButtons Buttons;
        int Key;
        TModalResult Expected;
    };
    const TCase cases[] = {
        {TPromptKind::Question, mbOK, Qt::Key_Return, mrYes},
        {TPromptKind::Question, mbOK, Qt::Key_Escape, mrNo},
        // The warning has "no" preselected: Enter answers no as well.
        {TPromptKind::Warning, mbOK, Qt::Key_Return, mrNo},
        {TPromptKind::Warning, mbOK, Qt::Key_Escape, mrNo},
        {TPromptKind::Note, mbOK, Qt::Key_Return, mrOk},
        {TPromptKind::Note, mbOK, Qt::Key_Escape, mrOk},
        {TPromptKind::MessageBox, mbYesNoCancel, Qt::Key_Return, mrYes},
        {TPromptKind::MessageBox, mbYesNoCancel, Qt::Key_Escape, mrCancel},
        {TPromptKind::MessageBox, mbAbortRetryIgnore, Qt::Key_Return, mrRetry},
        {TPromptKind::MessageBox, mbAbortRetryIgnore, Qt::Key_Escape, mrAbort},
        {TPromptKind::MessageBox, mbOK, Qt::Key_Escape, mrOk},
    };
    for (const TCase& c : cases) {
        TPromptRequest request;
        request.Kind = c.Kind;
        // The "<br>" must appear as a line break in the message box.
        request.Text = "Zeile 1<br>Zeile 2";
        request.Buttons = c.Buttons;
        QString shownText;
        // Queued before Prompt, because Prompt does not return until the dialog is answered.
        uitest::WhenModal([&](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                shownText = box->text();
            // The key goes to the focused button, as an operator's key would.
            uitest::PressKey(dialog->focusWidget() ? dialog->focusWidget() : dialog, c.Key);
        });
        EXPECT_EQ(FService.Prompt(request).Result, c.Expected)
            << PromptKindName(c.Kind) << " key " << std::hex << c.Key;
        EXPECT_EQ(shownText, QStringLiteral("Zeile 1\nZeile 2"));
    }
}

TEST_F(QtPromptServiceTest, TextEntryReturnsTheTextOnlyWhenConfirmed)
{
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Starts as "alt", so an Escape that discards the typed "neu" is visible.
        std::string text = "alt";
        uitest::WhenModal([key](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            edit->setText(QStringLiteral("neu"));
            uitest::PressKey(edit, key);
        });
        const bool confirmed = InputText("Eingabe", "Schuss-ID:", text);
        EXPECT_EQ(confirmed, key == Qt::Key_Return);
        EXPECT_EQ(text, key == Qt::Key_Return ? "neu" : "alt");
    }
}

TEST_F(QtPromptServiceTest, KindsCanBeTakenOverAndMessagesHidden)
{
    std::vector<std::string> shown;
    int hidden = 0;
    FService.SetHandler(TPromptKind::ErrorMessage, [&](const TPromptRequest& request) {
        shown.push_back(request.Text);
        // The text part of the answer plays no role in a message window.
        return TPromptAnswer {mrOk, "ignored"};
    });
    FService.SetHideHandler([&] { ++hidden; });
    ShowMessageWindow(TPromptKind::ErrorMessage, "Schussdaten konnten nicht gespeichert werden");
    HideMessageWindow();
    EXPECT_EQ(shown, std::vector<std::string> {"Schussdaten konnten nicht gespeichert werden"});
    EXPECT_EQ(hidden, 1);

    // A prompt asked from another thread is answered on the user-interface thread.
    FService.SetHandler(TPromptKind::Question, [](const TPromptRequest&) {
        // Runs on the user-interface thread even though the question is asked from the worker
        // thread.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        return TPromptAnswer {mrYes, {}};
    });
    std::atomic<bool> answer {false};
    // The worker blocks in AskQuestion, and the handler's mrYes answer makes it return true.
    std::thread asker([&] { answer = AskQuestion("Weiter?"); });
    // The event loop must keep running here, or the request from the worker could never be served.
    ASSERT_TRUE(uitest::SpinUntil([&] { return answer.load(); }));
    asker.join();
}

} // namespace
