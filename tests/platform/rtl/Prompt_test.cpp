/*
 * Checks the prompt shorthands against a scripted prompt service. Each test queues expected
 * prompts with their answers, calls the shorthands in the same order, then checks the answers, the
 * recorded history, and what happens on an unscripted prompt or when no service is installed.
 * Prompts() reaches the scripted service already installed for the test. A TPromptServiceScope
 * installs another service for as long as it lives. SetPromptService swaps the installed pointer
 * and returns the one it replaced.
 */
#include "platform/rtl/Prompt.h"

#include "platform/rtl/Exceptions.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::Prompts;

TEST(PromptTest, ShorthandsAskTheInstalledService)
{
    // The expectations form one queue that is consumed in order. Each shorthand call below must
    // match the head of the queue by kind and text, and a second argument is the answer the script
    // gives.
    Prompts()
        .ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", true)
        .ExpectQuestion("Auftrag existiert bereits<BR>Überschreiben?", false)
        .ExpectWarning("Daten des letzten Schusses verwerfen?", true)
        .ExpectNote("Datei<BR>konnte nicht gelöscht werden")
        .ExpectInput("Geben Sie den Prozentwert für TTFG ein", "12,5")
        .ExpectInputCancelled("Geben Sie den Prozentwert für TTFG ein")
        .ExpectMessageBox("Fehler beim Schliessen von KORVELIN.INI", mrOk)
        .ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.")
        .ExpectMessage(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");

    EXPECT_TRUE(AskQuestion("Schussdaten existieren bereits<BR>Überschreiben ?"));
    EXPECT_FALSE(AskQuestion("Auftrag existiert bereits<BR>Überschreiben?"));
    EXPECT_TRUE(AskWarning("Daten des letzten Schusses verwerfen?"));
    ShowNote("Datei<BR>konnte nicht gelöscht werden");
    std::string text = "10,0";
    // InputText hands the caption and prompt to the service and replaces text with the scripted
    // answer only when it returns true; the cancelled input below keeps "12,5".
    EXPECT_TRUE(InputText("TTFG", "Geben Sie den Prozentwert für TTFG ein", text));
    EXPECT_EQ(text, "12,5");
    EXPECT_FALSE(InputText("TTFG", "Geben Sie den Prozentwert für TTFG ein", text));
    EXPECT_EQ(text, "12,5");
    EXPECT_EQ(MessageDlg("Fehler beim Schliessen von KORVELIN.INI", mtConfirmation, mbOK), mrOk);
    ShowMessageWindow(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    // The last two arguments are recorded as Stay and Position in the history entry checked below.
    ShowMessageWindow(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt", true, 2);
    // Hiding is counted by HideCount and adds no history entry, so nine prompts leave exactly nine
    // entries.
    HideMessageWindow();

    const auto& history = Prompts().History();
    ASSERT_EQ(history.size(), 9u);
    // Entry 4 is the first InputText; its Value is the text as it was before the answer, "10,0",
    // not the answer.
    EXPECT_EQ(history[4].Caption, "TTFG");
    EXPECT_EQ(history[4].Value, "10,0");
    EXPECT_EQ(history[6].DlgType, mtConfirmation);
    EXPECT_TRUE(history[8].Stay);
    EXPECT_EQ(history[8].Position, 2);
    EXPECT_EQ(Prompts().HideCount(), 1);
    EXPECT_EQ(Prompts().PendingCount(), 0);
    // Question is not a kind ShowMessageWindow accepts, so the call throws.
    EXPECT_THROW(ShowMessageWindow(TPromptKind::Question, "x"), Exception);
}

TEST(PromptTest, UnscriptedPromptsAreReportedAndDeclined)
{
    std::vector<std::string> failures;
    // With a handler, the service passes each mismatch to it as a message and declines the prompt
    // instead of raising.
    TScriptedPromptService script([&](const std::string& m) { failures.push_back(m); });
    TPromptServiceScope scope(script);

    // A declined question answers false, and the message names the kind, the text and the empty
    // queue.
    EXPECT_FALSE(AskQuestion("Löschen?"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Unexpected Question \"Löschen?\" (nothing expected)");

    script.ExpectWarning("Verwerfen?", true);
    std::string text = "alt";
    EXPECT_FALSE(InputText("Eingabe", "Wert", text)); // declined: cancelled
    EXPECT_EQ(text, "alt");
    // The message names both the prompt that was shown and the expectation at the head of the
    // queue.
    EXPECT_EQ(failures.back(), "Unexpected Input \"Wert\"; expected Warning \"Verwerfen?\"");
    EXPECT_TRUE(AskWarning("Verwerfen?")); // the expectation stayed in the queue

    // Declining a message box: cancel, else no, else the first button offered.
    struct Case {
        TMsgDlgButtons Buttons;
        TModalResult Declined;
    };
    // Nothing is queued, so each box is unexpected and declined. mbAbortRetryIgnore has neither
    // cancel nor no, so the rule falls to its first button, abort.
    for (const Case& c : {Case {mbYesNoCancel, mrCancel}, Case {mbYesNo, mrNo}, Case {mbOK, mrOk},
             Case {mbAbortRetryIgnore, mrAbort}})
        EXPECT_EQ(MessageDlg("?", mtWarning, c.Buttons), c.Declined);

    script.ExpectMessageBox("Weiter?", mrRetry);
    // Retry is not among yes/no, so this counts as a failure and the box is declined with no, the
    // best that yes/no offers.
    EXPECT_EQ(MessageDlg("Weiter?", mtWarning, mbYesNo), mrNo);
    EXPECT_NE(failures.back().find("does not offer"), std::string::npos);

    // ExpectContaining matches a message of that kind whose text contains the fragment, so the
    // full path text is accepted.
    script.ExpectContaining(TPromptKind::ErrorMessage, "existiert nicht");
    ShowMessageWindow(TPromptKind::ErrorMessage, "...\\Archiv\\A1<br>existiert nicht");
    const std::size_t before = failures.size();
    script.ExpectNote("nie gezeigt");
    // VerifyAndClear reports the expectation still queued as never shown and then empties the
    // queue.
    script.VerifyAndClear();
    ASSERT_EQ(failures.size(), before + 1);
    EXPECT_EQ(failures.back(), "Expected Note \"nie gezeigt\" was never shown");
    EXPECT_EQ(script.PendingCount(), 0);

    TScriptedPromptService strict; // without a handler a failure raises
    TPromptServiceScope inner(strict);
    EXPECT_THROW(AskQuestion("?"), Exception);
}

TEST(PromptTest, EveryTestFailsOnAnUnexpectedPrompt)
{
    // Nothing was scripted here, yet the default service turns the prompt into a nonfatal gtest
    // failure; EXPECT_NONFATAL_FAILURE requires exactly one such failure containing the text.
    EXPECT_NONFATAL_FAILURE(AskQuestion("Programm beenden?"), "Unexpected Question \"Programm beenden?\"");
    EXPECT_NONFATAL_FAILURE(ShowMessageWindow(TPromptKind::InfoMessage, "Info"), "Unexpected InfoMessage");
}

TEST(PromptTest, WithoutAServiceNobodyAnswers)
{
    // The returned service is put back at the end, so the service installed for the test is
    // restored.
    TPromptService* installed = SetPromptService(nullptr);
    // With no service a question has no one to answer it and throws, while a message window does
    // not throw.
    EXPECT_THROW(AskQuestion("Überschreiben?"), Exception);
    EXPECT_NO_THROW(ShowMessageWindow(TPromptKind::ErrorMessage, "kein Fenster: auf stderr"));
    // Current() throws while no service is installed; after the restore it returns the service
    // that was saved.
    EXPECT_THROW(TScriptedPromptService::Current(), Exception);
    SetPromptService(installed);
    EXPECT_EQ(&TScriptedPromptService::Current(), installed);
}
