#pragma once
// Access levels and the station's two passwords.
//
// Every command that leads to planning, measuring, evaluation or administration first asks
// BerechtigungPruefen for an access level: Planen, Messen, Admin (covers every level) or
// Loeschen. A level that the logged-in rights do not cover asks for a password: the admin
// password grants Admin and Loeschen, the deletion password Loeschen alone, an empty entry
// empties the rights. The settings file (section Programm, keys AdminPasswort and
// LoeschenPasswort) keeps only salted hashes of the passwords (uPasswortHash); a station
// without an admin password asks the operator to set the passwords before anything is granted.
//
// TFoPasswortaendern ("Passwörter ändern") sets the passwords: each new password is typed
// twice, may not be empty and must differ from the other; a password whose edits are left
// untouched stays as it is. OK says in the message window what it stored.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/uPasswortHash.h"
#include "platform/rtl/Prompt.h"

namespace platform {
class TQtPromptService;
}

namespace Ui {
class TFoPasswortaendern;
}

namespace prv {

// The password prompt: asks through the prompt service for a text that is shown as "*".
class TPasswordDlg {
public:
    std::string Caption = "Eingabe des Passwortes";
    std::string Prompt = "Bitte Passwort eingeben:";
    // True and the entry when confirmed; false when cancelled.
    bool Execute(std::string& password) const;
};

class TFoPasswortaendern : public QDialog {
    Q_OBJECT
public:
    explicit TFoPasswortaendern(QWidget* parent = nullptr);
    ~TFoPasswortaendern() override;

    Ui::TFoPasswortaendern& Form() const { return *FUi; }

    // The prompt through which the rights check asks (of the instance created at start-up).
    TPasswordDlg PasswordDlg;
    // Set by editing the password (or its repetition); a password not touched stays.
    bool LoeschenGeaendert = false;
    bool AdminGeaendert = false;

public slots:
    // OK: checks both changed passwords first and stores them only when both are acceptable;
    // otherwise it explains why and the dialog stays open.
    void accept() override;

private:
    std::unique_ptr<Ui::TFoPasswortaendern> FUi;
    // Opened while no admin password was stored: it sets the passwords first.
    bool FEinrichten = false;
};

// The instance created at start-up, nullptr before and after.
extern QPointer<TFoPasswortaendern> FoPasswortaendern;

// Reads the stored passwords (AdminPasswort, LoeschenPasswort, SupervisorPasswort) from the
// settings file into memory (at start). Nothing is written: a station without passwords has
// none until they are set.
void InitPasswoerter();
void DonePasswoerter();
// Reads the stored passwords again from the settings file as it is now, so that passwords
// another station sharing the file has set or changed hold here at once. False when the file
// cannot be read: memory then keeps the passwords last read.
bool PasswoerterLesen();

// The third, the supervisor's, is read at start and kept in memory; nothing asks for it.
enum class TPasswort { Loeschen, Admin, Supervisor };
// The settings key of a password.
const char* PasswortSchluessel(TPasswort passwort);
// True when a usable password (hash or older checksum) is stored.
bool PasswortGesetzt(TPasswort passwort);
// Stores new passwords: their hashes are written to the settings file in one write, and then
// replace those in memory. Raises platform::Exception for an empty text; false when the
// settings file could not be written: every password then stays as it was.
bool PasswortSetzen(TPasswort passwort, std::string_view text);
bool PasswoerterSetzen(const std::vector<std::pair<TPasswort, std::string>>& neu);

// The window program's password entry: text entries marked Secret get a dialog that shows "*"
// for each character; every other entry stays with the handler installed before.
void InstallPasswortEingabe(platform::TQtPromptService& service);
platform::TPromptAnswer ShowPasswortEingabe(const platform::TPromptRequest& request);

// The rights check (see above). True when the level is covered, at once or after a password.
bool BerechtigungPruefen(std::string_view level);

} // namespace prv
