#include "app/core/uFoPasswortaendern.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include "lib/vxlib_msg.h"
#include "tests/app/core/StationFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::TPromptKind;
using testsupport::Prompts;

namespace {

class RightsCheck : public apptest::TStationTest {
protected:
    void StartWithPasswords()
    {
        StartStation("AdminPasswort=" + apptest::SchnellerHash("Admin") + "\r\nLoeschenPasswort="
            + apptest::SchnellerHash("del") + "\r\n");
    }

    static std::string Rights()
    {
        return vxlib::RightsList().Text();
    }
};

} // namespace

TEST_F(RightsCheck, EachEntryGrantsItsRights)
{
    StartWithPasswords();
    const std::string noRight = "Keine Berechtigung.";
    struct TEntry {
        std::string Text; // "<cancel>" cancels the prompt
        std::string Message; // shown after the entry
    };
    const struct {
        std::string Before; // rights held before
        std::string Level;
        std::vector<TEntry> Entries;
        std::string FinalMessage;
        bool Granted;
        std::string After;
    } cases[] = {
        {"", "", {}, "", true, ""},
        {"", "Planen", {{"falsch", "Unzulässige Eingabe."}, {" admin ", ""}}, "", true, "Loeschen=1\r\nAdmin=1\r\n"},
        {"", "Messen", {{"  ", ""}}, noRight, false, ""},
        {"Loeschen=1\r\n", "Messen", {{"", ""}}, noRight, false, ""}, // an empty entry logs out
        {"", "Planen", {{"DEL", ""}}, noRight, false, "Loeschen=1\r\n"},
        {"", "Loeschen", {{"del", ""}}, "", true, "Loeschen=1\r\n"},
        {"", "Admin", {{"del", ""}}, noRight, false, "Loeschen=1\r\n"},
        {"Admin=1\r\n", "Messen", {}, "", true, "Admin=1\r\n"},
        {"Loeschen=1\r\n", "Planen", {{"<cancel>", ""}}, noRight, false, "Loeschen=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level + " after " + c.Before);
        vxlib::RightsList().SetText(c.Before);
        for (const TEntry& e : c.Entries) {
            if (e.Text == "<cancel>")
                Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
            else
                Prompts().ExpectInput(apptest::PasswortPrompt, e.Text);
            if (!e.Message.empty())
                Prompts().ExpectMessage(TPromptKind::ErrorMessage, e.Message);
        }
        if (!c.FinalMessage.empty())
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.FinalMessage);
        EXPECT_EQ(BerechtigungPruefen(c.Level), c.Granted);
        EXPECT_EQ(Rights(), c.After);
        Prompts().VerifyAndClear();
    }
    // The entry is asked as a password.
    for (const platform::TPromptRequest& request : Prompts().History())
        if (request.Kind == TPromptKind::Input)
            EXPECT_TRUE(request.Secret);
}

TEST_F(RightsCheck, AnOlderChecksumIsAcceptedOnceAndReplacedByAHash)
{
    StartStation("AdminPasswort=134\r\n"); // the checksum of "AB"
    Prompts().ExpectInput(apptest::PasswortPrompt, "ab");
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
    const std::string stored = StoredValue("AdminPasswort");
    EXPECT_EQ(stored.rfind("PBKDF2-SHA256$", 0), 0u) << stored;
    const std::string file = ReadSettings();
    EXPECT_EQ(file.find("=134"), std::string::npos);
    EXPECT_EQ(file.find("=AB"), std::string::npos);
    EXPECT_EQ(file.find("=ab"), std::string::npos);

    // "BA" has the same checksum, but not the same hash; also after a new start.
    DonePasswoerter();
    InitPasswoerter();
    vxlib::RightsList().Clear();
    Prompts().ExpectInput(apptest::PasswortPrompt, "BA");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "AB");
    EXPECT_TRUE(BerechtigungPruefen("Planen"));
}

TEST_F(RightsCheck, AStationWithoutPasswordsHasThemSetFirst)
{
    StartStation();
    PasswortIterationenNeu = PasswortIterationen;
    EXPECT_FALSE(PasswortGesetzt(TPasswort::Admin));
    const std::string note
        = "Für diese Station sind noch keine Passwörter festgelegt.<BR>Bitte legen Sie die Passwörter jetzt fest.";

    // Cancelling the set-up grants nothing, and nothing is written.
    Prompts().ExpectNote(note);
    uitest::WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Berechtigung.");
    EXPECT_FALSE(BerechtigungPruefen("Messen"));
    EXPECT_EQ(StoredValue("AdminPasswort"), "<none>");
    Prompts().VerifyAndClear();

    Prompts().ExpectNote(note);
    uitest::WhenModal([](QWidget* modal) {
        auto* form = static_cast<TFoPasswortaendern*>(modal);
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdmin"), "Neu");
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdminWdh"), "neu");
        apptest::Child<QPushButton>(form, "JvBitBtn1")->click();
    });
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Das neue Passwort ist gespeichert.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "NEU");
    EXPECT_TRUE(BerechtigungPruefen("Messen"));
    EXPECT_EQ(StoredValue("AdminPasswort").rfind("PBKDF2-SHA256$200000$", 0), 0u);
    EXPECT_EQ(StoredValue("LoeschenPasswort"), "<none>");
}

TEST_F(RightsCheck, ThePasswordFormStoresOnlyWhatWasTypedTwiceAlike)
{
    StartWithPasswords();
    const std::string oldAdmin = StoredValue("AdminPasswort");
    const std::string oldLoeschen = StoredValue("LoeschenPasswort");
    const struct {
        std::string Admin, AdminWdh, Loeschen, LoeschenWdh;
        std::string Note; // empty: accepted
    } cases[] = {
        {"neu", "neux", "", "", "Die Wiederholung stimmt nicht mit dem Passwort überein."},
        {"", "", "  ", "  ", "Ein Passwort darf nicht leer sein."},
        {"neu", "NEU", "del2", "x", "Die Wiederholung stimmt nicht mit dem Passwort überein."},
        {"", "", "", "", ""}, // nothing touched: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        TFoPasswortaendern form;
        apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdmin"), c.Admin);
        apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdminWdh"), c.AdminWdh);
        apptest::Tippen(apptest::Child<QLineEdit>(&form, "Editloeschen"), c.Loeschen);
        apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditloeschenWdh"), c.LoeschenWdh);
        if (!c.Note.empty())
            Prompts().ExpectNote(c.Note);
        else
            Prompts().ExpectMessage(TPromptKind::InfoMessage, "Es wurde kein Passwort geändert.");
        apptest::Child<QPushButton>(&form, "JvBitBtn1")->click();
        EXPECT_EQ(form.result() == QDialog::Accepted, c.Note.empty());
        EXPECT_EQ(StoredValue("AdminPasswort"), oldAdmin);
        EXPECT_EQ(StoredValue("LoeschenPasswort"), oldLoeschen);
        Prompts().VerifyAndClear();
    }

    // Changing the admin password alone leaves the deletion password as it was.
    TFoPasswortaendern form;
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdmin"), "Neu");
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdminWdh"), " neu");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Das neue Passwort ist gespeichert.");
    apptest::Child<QPushButton>(&form, "JvBitBtn1")->click();
    Prompts().VerifyAndClear();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_NE(StoredValue("AdminPasswort"), oldAdmin);
    EXPECT_EQ(StoredValue("LoeschenPasswort"), oldLoeschen);
    EXPECT_TRUE(apptest::Child<QLineEdit>(&form, "EditAdmin")->text().isEmpty());
    Prompts().ExpectInput(apptest::PasswortPrompt, "admin");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "del");
    EXPECT_TRUE(BerechtigungPruefen("Loeschen"));
    vxlib::RightsList().Clear();
    Prompts().ExpectInput(apptest::PasswortPrompt, "neu");
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
}

// The supervisor's password is read at start and kept; no entry of it grants anything.
TEST_F(RightsCheck, TheSupervisorPasswordIsReadButNeverGrantsAnything)
{
    StartStation("AdminPasswort=" + apptest::SchnellerHash("Admin") + "\r\nSupervisorPasswort="
        + apptest::SchnellerHash("CHEFIN") + "\r\n");
    EXPECT_TRUE(PasswortGesetzt(TPasswort::Supervisor));
    EXPECT_FALSE(PasswortGesetzt(TPasswort::Loeschen));
    Prompts().ExpectInput(apptest::PasswortPrompt, "chefin");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Berechtigung.");
    EXPECT_FALSE(BerechtigungPruefen("Messen"));
    EXPECT_TRUE(Rights().empty());
}

// After a wrong entry the prompt comes again beside the message window, not over it.
TEST_F(RightsCheck, ThePromptLeavesTheErrorMessageReadable)
{
    StartWithPasswords();
    platform::TPromptRequest fehler;
    fehler.Kind = TPromptKind::ErrorMessage;
    fehler.Text = "Unzulässige Eingabe.";
    fehler.Stay = true;
    vxlib::ShowMsgWindow(fehler);
    ASSERT_NE(vxlib::MessageWindow(), nullptr);
    ASSERT_TRUE(vxlib::MessageWindow()->isVisible());
    const QRect meldung = vxlib::MessageWindow()->frameGeometry();

    QRect prompt;
    uitest::WhenModal([&prompt](QWidget* modal) {
        prompt = modal->frameGeometry();
        static_cast<QDialog*>(modal)->reject();
    });
    platform::TPromptRequest eingabe;
    eingabe.Kind = TPromptKind::Input;
    eingabe.Text = apptest::PasswortPrompt;
    eingabe.Secret = true;
    EXPECT_EQ(ShowPasswortEingabe(eingabe).Result, platform::mrCancel);
    ASSERT_FALSE(prompt.isEmpty());
    EXPECT_FALSE(prompt.intersects(meldung)) << "prompt " << prompt.x() << "," << prompt.y() << " "
                                             << prompt.width() << "x" << prompt.height() << ", message "
                                             << meldung.x() << "," << meldung.y() << " " << meldung.width()
                                             << "x" << meldung.height();
    vxlib::HideMsgWindow();
}
