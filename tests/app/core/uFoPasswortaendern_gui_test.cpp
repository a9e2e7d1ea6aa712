#include "app/core/uFoPasswortaendern.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "lib/vxlib_msg.h"
#include "platform/ui/QtPromptService.h"
#include "support/OtherStation.h"
#include "tests/app/core/StationFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::TPromptKind;
using testsupport::Prompts;
using testsupport::AnotherStationWrites;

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
        {"", "Planen", {{"falsch", "Unzulässige Eingabe."}, {"del", ""}}, noRight, false, "Loeschen=1\r\n"},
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
        if (request.Kind == TPromptKind::Input) {
            EXPECT_TRUE(request.Secret);
        }
}

// An older settings file keeps the checksums, which ignore the order of the characters: a
// mistyped entry that shares one is let in, but never becomes the password, so that the
// password the operator has always used keeps working, also after a new start. The checksum
// gives way to a hash when the password is set anew.
TEST_F(RightsCheck, AnOlderChecksumStaysUntilThePasswordIsSetAnew)
{
    StartStation("AdminPasswort=344\r\nLoeschenPasswort=134\r\n"); // the checksums of "WEG42" and "AB"
    for (int start = 0; start < 2; ++start) {
        for (const auto& [mistyped, level, right] : {std::tuple {"GEW42", "Admin", "WEG42"}, std::tuple {"ba", "Loeschen", "ab"}}) {
            SCOPED_TRACE(mistyped);
            for (const char* entry : {mistyped, right}) {
                vxlib::RightsList().Clear();
                Prompts().ExpectInput(apptest::PasswortPrompt, entry);
                EXPECT_TRUE(BerechtigungPruefen(level));
                Prompts().VerifyAndClear();
            }
        }
        EXPECT_EQ(StoredValue("AdminPasswort"), "344");
        EXPECT_EQ(StoredValue("LoeschenPasswort"), "134");
        DonePasswoerter();
        InitPasswoerter();
    }

    TFoPasswortaendern form;
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdmin"), "WEG42");
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdminWdh"), "weg42");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Das neue Passwort ist gespeichert.");
    apptest::Child<QPushButton>(&form, "JvBitBtn1")->click();
    EXPECT_EQ(StoredValue("AdminPasswort").rfind("PBKDF2-SHA256$", 0), 0u);
    EXPECT_EQ(ReadSettings().find("=344"), std::string::npos);
    vxlib::RightsList().Clear();
    Prompts().ExpectInput(apptest::PasswortPrompt, "GEW42");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "weg42");
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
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
        // The form says which row is the administrator's; a deletion password alone is not
        // enough, and the note names the row that is missing.
        const QLabel* hinweis = apptest::Child<QLabel>(form, "LabelHinweis");
        EXPECT_TRUE(hinweis->isVisible());
        EXPECT_TRUE(hinweis->text().contains(QStringLiteral("\u201E+ Passwortverwaltung\u201C: das Passwort des Administrators")));
        apptest::Tippen(apptest::Child<QLineEdit>(form, "Editloeschen"), "del");
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditloeschenWdh"), "del");
        Prompts().ExpectNote("Zeile \u201E+ Passwortverwaltung\u201C:<BR>Bitte legen Sie das Passwort des Administrators fest.");
        apptest::Child<QPushButton>(form, "JvBitBtn1")->click();
        EXPECT_TRUE(form->isVisible());
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdmin"), "Neu");
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdminWdh"), "neu");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Die neuen Passwörter sind gespeichert.");
        Prompts().ExpectInput(apptest::PasswortPrompt, "NEU");
        apptest::Child<QPushButton>(form, "JvBitBtn1")->click();
    });
    EXPECT_TRUE(BerechtigungPruefen("Messen"));
    EXPECT_EQ(StoredValue("AdminPasswort").rfind("PBKDF2-SHA256$200000$", 0), 0u);
    EXPECT_NE(StoredValue("LoeschenPasswort"), "<none>");
    // Once set, the form no longer explains its rows.
    TFoPasswortaendern form;
    form.show();
    EXPECT_FALSE(apptest::Child<QLabel>(&form, "LabelHinweis")->isVisible());
}

TEST_F(RightsCheck, ThePasswordFormStoresOnlyWhatWasTypedTwiceAlike)
{
    StartWithPasswords();
    const std::string Verschieden = "Das Passwort zum Löschen und das des Administrators müssen verschieden sein.";
    const std::string oldAdmin = StoredValue("AdminPasswort");
    const std::string oldLoeschen = StoredValue("LoeschenPasswort");
    const struct {
        std::string Admin, AdminWdh, Loeschen, LoeschenWdh;
        std::string Note; // empty: accepted
    } cases[] = {
        {"neu", "neux", "", "", "Zeile \u201E+ Passwortverwaltung\u201C:<BR>Die Wiederholung stimmt nicht mit dem Passwort überein."},
        {"", "", "  ", "  ", "Zeile \u201ELöschen\u201C:<BR>Ein Passwort darf nicht leer sein."},
        {"neu", "NEU", "del2", "x", "Zeile \u201ELöschen\u201C:<BR>Die Wiederholung stimmt nicht mit dem Passwort überein."},
        // The two passwords differ, typed together or against the one stored.
        {"Neu", "neu", " NEU", "neu", "Zeile \u201ELöschen\u201C:<BR>" + Verschieden},
        {"", "", "admin", "ADMIN", "Zeile \u201ELöschen\u201C:<BR>" + Verschieden},
        {"Del", "del", "", "", "Zeile \u201E+ Passwortverwaltung\u201C:<BR>" + Verschieden},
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
    // The refusal that replaces the message at once names the wrong entry too.
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.<BR>Keine Berechtigung.");
    EXPECT_FALSE(BerechtigungPruefen("Messen"));
    EXPECT_TRUE(Rights().empty());
}

// A wrong entry as the operator sees it: the error stands in the message window beside the
// prompt, which comes again where it stood, wide enough for its whole title.
TEST_F(RightsCheck, AWrongEntryIsShownBesideThePromptThatStaysInPlace)
{
    StartWithPasswords();
    platform::TQtPromptService fenster;
    InstallPasswortEingabe(fenster);
    fenster.SetHandler(TPromptKind::ErrorMessage, vxlib::ShowMsgWindow);
    const platform::TPromptServiceScope scope(fenster);
    const QString nameVorher = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PRV 450 - Zünderprüfung"));

    std::vector<QRect> orte;
    auto eingeben = [&orte](QWidget* modal, const char* text) {
        auto* prompt = static_cast<QInputDialog*>(modal);
        orte.push_back(prompt->frameGeometry());
        const QString titel = prompt->windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
        EXPECT_GE(prompt->width(), prompt->fontMetrics().horizontalAdvance(titel)) << "the title is cut";
        prompt->setTextValue(QString::fromLatin1(text));
        prompt->accept();
    };
    QString gezeigt;
    bool verdeckt = true;
    uitest::WhenModal([&](QWidget* erster) {
        eingeben(erster, "falsch");
        uitest::WhenModal([&](QWidget* zweiter) {
            const vxlib::TFoMsg* meldung = vxlib::MessageWindow();
            if (meldung != nullptr && meldung->isVisible()) {
                gezeigt = uitest::Child<QLabel>(meldung, "MsgLabel")->text();
                verdeckt = zweiter->frameGeometry().intersects(meldung->frameGeometry())
                    || !meldung->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            }
            eingeben(zweiter, " admin ");
        });
    });
    EXPECT_TRUE(BerechtigungPruefen("Planen"));
    QGuiApplication::setApplicationDisplayName(nameVorher);
    EXPECT_EQ(gezeigt, QStringLiteral("Unzulässige Eingabe."));
    EXPECT_FALSE(verdeckt) << "the prompt or the windows behind it cover the message";
    // Only while the prompt is open.
    ASSERT_NE(vxlib::MessageWindow(), nullptr);
    EXPECT_FALSE(vxlib::MessageWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_EQ(orte.size(), 2u);
    EXPECT_EQ(orte[0].topLeft(), orte[1].topLeft()) << "the prompt moved";
    vxlib::HideMsgWindow();
}

// The check compares with the passwords the settings file holds at that moment: one changed
// at another station holds here at once, the old one no longer.
TEST_F(RightsCheck, PasswordsSetAtAnotherStationHoldHereAtOnce)
{
    StartWithPasswords();
    AnotherStationWrites(SettingsFile(), "Programm", "AdminPasswort", apptest::SchnellerHash("neu1"));
    Prompts().ExpectInput(apptest::PasswortPrompt, "admin");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "neu1");
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
}

// A station that started without passwords, and those set at another station meanwhile.
TEST_F(RightsCheck, PasswordsSetAtAnotherStationAreNotOfferedToBeSetHere)
{
    StartStation();
    ASSERT_FALSE(PasswortGesetzt(TPasswort::Admin));
    AnotherStationWrites(SettingsFile(), "Programm", "AdminPasswort", apptest::SchnellerHash("chef"));
    AnotherStationWrites(SettingsFile(), "Programm", "LoeschenPasswort", apptest::SchnellerHash("del"));
    Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
    EXPECT_TRUE(BerechtigungPruefen("Messen"));
    Prompts().VerifyAndClear();
    // The rule that the two differ is checked against the other as it is stored now.
    AnotherStationWrites(SettingsFile(), "Programm", "LoeschenPasswort", apptest::SchnellerHash("weg"));
    TFoPasswortaendern form;
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdmin"), "weg");
    apptest::Tippen(apptest::Child<QLineEdit>(&form, "EditAdminWdh"), "weg");
    Prompts().ExpectNote("Zeile \u201E+ Passwortverwaltung\u201C:<BR>"
                         "Das Passwort zum Löschen und das des Administrators müssen verschieden sein.");
    apptest::Child<QPushButton>(&form, "JvBitBtn1")->click();
    Prompts().VerifyAndClear();
}

// The set-up form, opened while no password was stored, stores nothing once another station
// has set the passwords meanwhile: theirs hold here.
TEST_F(RightsCheck, TheSetUpFormDoesNotOverwritePasswordsSetMeanwhile)
{
    StartStation();
    Prompts().ExpectNote(
        "Für diese Station sind noch keine Passwörter festgelegt.<BR>Bitte legen Sie die Passwörter jetzt fest.");
    const std::string chef = apptest::SchnellerHash("chef");
    uitest::WhenModal([&](QWidget* modal) {
        auto* form = static_cast<TFoPasswortaendern*>(modal);
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdmin"), "meins");
        apptest::Tippen(apptest::Child<QLineEdit>(form, "EditAdminWdh"), "meins");
        AnotherStationWrites(SettingsFile(), "Programm", "AdminPasswort", chef);
        Prompts().ExpectNote("Die Passwörter wurden inzwischen an einer anderen Station festgelegt.<BR>"
                             "Sie gelten auch hier; es wurde nichts geändert.");
        Prompts().ExpectInput(apptest::PasswortPrompt, "meins");
        Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
        Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
        apptest::Child<QPushButton>(form, "JvBitBtn1")->click();
    });
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
    EXPECT_EQ(StoredValue("AdminPasswort"), chef);
}

// A stored administrator's password that cannot be read is a password nobody knows, not a
// missing one: nobody is offered to set the passwords anew.
TEST_F(RightsCheck, AnUnreadableStoredPasswordIsNotOfferedToBeSet)
{
    StartStation("AdminPasswort=PBKDF2-SHA256$kaputt\r\nLoeschenPasswort=" + apptest::SchnellerHash("del") + "\r\n");
    EXPECT_TRUE(PasswortGesetzt(TPasswort::Admin));
    Prompts().ExpectInput(apptest::PasswortPrompt, "PBKDF2-SHA256$kaputt");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.<BR>Keine Berechtigung.");
    EXPECT_FALSE(BerechtigungPruefen("Admin"));
    EXPECT_EQ(StoredValue("AdminPasswort"), "PBKDF2-SHA256$kaputt");
}

// New passwords that the settings file does not take are not in force, here or anywhere: both
// stay as they were, and the form says so.
TEST_F(RightsCheck, PasswordsTheFileDoesNotTakeStayAsTheyWere)
{
    StartWithPasswords();
    libtest::SettingsWritesFail(Root() + "/Gesperrt");
    TFoPasswortaendern form;
    for (const char* edit : {"EditAdmin", "EditAdminWdh"})
        apptest::Tippen(apptest::Child<QLineEdit>(&form, edit), "neu");
    for (const char* edit : {"Editloeschen", "EditloeschenWdh"})
        apptest::Tippen(apptest::Child<QLineEdit>(&form, edit), "weg");
    Prompts().ExpectNote("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Die Passwörter bleiben, wie sie waren.");
    apptest::Child<QPushButton>(&form, "JvBitBtn1")->click();
    Prompts().VerifyAndClear();
    Prompts().ExpectInput(apptest::PasswortPrompt, "neu");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Unzulässige Eingabe.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "admin");
    EXPECT_TRUE(BerechtigungPruefen("Admin"));
}
