#include "app/core/uFoPasswortaendern.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoPasswortaendern.h"

namespace prv {

QPointer<TFoPasswortaendern> FoPasswortaendern;

namespace {

constexpr std::string_view PasswortSektion = "Programm";

struct TPasswortSpeicher {
    TGespeichertesPasswort Loeschen;
    TGespeichertesPasswort Admin;
    TGespeichertesPasswort Supervisor;
};

TPasswortSpeicher& Speicher()
{
    static TPasswortSpeicher speicher;
    return speicher;
}

TGespeichertesPasswort& Gespeichert(TPasswort passwort)
{
    switch (passwort) {
    case TPasswort::Admin: return Speicher().Admin;
    case TPasswort::Supervisor: return Speicher().Supervisor;
    case TPasswort::Loeschen: break;
    }
    return Speicher().Loeschen;
}

// The window manager writes the application's name after a window's own title; room for it,
// for the frame's buttons and for a title font somewhat larger than the dialog's.
int TitelBreite(const QDialog& dialog)
{
    QString titel = dialog.windowTitle();
    const QString programm = QGuiApplication::applicationDisplayName();
    if (!programm.isEmpty() && !titel.contains(programm))
        titel += QStringLiteral(" \u2014 ") + programm;
    QFont schrift = dialog.font();
    schrift.setBold(true);
    schrift.setPointSizeF(schrift.pointSizeF() * 1.2);
    constexpr int Knoepfe = 160;
    return QFontMetrics(schrift).horizontalAdvance(titel) + Knoepfe;
}

// Where the prompt stands: wide enough for its whole title, in the middle of the screen but
// never over the place of the message window, whose error (a wrong entry) the operator must
// read while he types again. The place does not depend on whether a message is shown, so the
// prompt comes again where it was.
void PromptPlatzieren(QDialog& dialog)
{
    const QWidget* ueber = dialog.parentWidget();
    const QScreen* bildschirm = ueber != nullptr ? ueber->screen() : QGuiApplication::primaryScreen();
    if (bildschirm == nullptr)
        return;
    const QRect flaeche = bildschirm->availableGeometry();
    // The input dialog fixes its size by its layout: the width goes to its entry field.
    if (auto* feld = dialog.findChild<QLineEdit*>(); feld != nullptr) {
        constexpr int Raender = 24;
        feld->setMinimumWidth(std::min(TitelBreite(dialog), flaeche.width()) - Raender);
    }
    dialog.adjustSize();
    QRect r(QPoint(0, 0), dialog.frameGeometry().size().expandedTo(dialog.size()));
    r.moveCenter(flaeche.center());
    dialog.move(vxlib::PlaceBeside(r, vxlib::MessageArea(), flaeche).topLeft());
}

// The station has no admin password yet: the operator sets the passwords now.
bool PasswoerterEinrichten()
{
    vxlib::Hinweis("Für diese Station sind noch keine Passwörter festgelegt.<BR>Bitte legen Sie die Passwörter jetzt fest.");
    TFoPasswortaendern form;
    form.exec();
    return PasswortGesetzt(TPasswort::Admin);
}

void SetzeRechte(bool admin)
{
    platform::TStringList& rights = vxlib::RightsList();
    rights.Clear();
    rights.Add("Loeschen=1");
    if (admin)
        rights.Add("Admin=1");
}

} // namespace

bool TPasswordDlg::Execute(std::string& password) const
{
    platform::TPromptRequest request;
    request.Kind = platform::TPromptKind::Input;
    request.Caption = Caption;
    request.Text = Prompt;
    request.Secret = true;
    const platform::TPromptAnswer answer = platform::PromptService().Prompt(request);
    if (answer.Result != platform::mrOk)
        return false;
    password = answer.Value;
    return true;
}

platform::TPromptAnswer ShowPasswortEingabe(const platform::TPromptRequest& request)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PasswordDlg"));
    dialog.setWindowTitle(QString::fromStdString(request.Caption));
    dialog.setLabelText(platform::PromptTextToQt(request.Text));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    // A message shown before the prompt (a wrong entry) stays in front of it while it is open
    // (the message window sees to that).
    PromptPlatzieren(dialog);
    const int ergebnis = dialog.exec();
    if (ergebnis != QDialog::Accepted)
        return {platform::mrCancel, {}};
    return {platform::mrOk, dialog.textValue().toStdString()};
}

void InstallPasswortEingabe(platform::TQtPromptService& service)
{
    service.SetHandler(platform::TPromptKind::Input, [](const platform::TPromptRequest& request) {
        return request.Secret ? ShowPasswortEingabe(request) : vxlib::ShowInputDialog(request);
    });
}

void InitPasswoerter()
{
    PasswoerterLesen();
}

bool PasswoerterLesen()
{
    // Read without registering a variable: report templates see every registered variable.
    const auto lesen = [](TPasswort passwort) {
        return TGespeichertesPasswort::Lesen(
            vxlib::IniReadStoredString(PasswortSektion, PasswortSchluessel(passwort)).value_or(""));
    };
    TPasswortSpeicher gelesen;
    try {
        gelesen.Loeschen = lesen(TPasswort::Loeschen);
        gelesen.Admin = lesen(TPasswort::Admin);
        gelesen.Supervisor = lesen(TPasswort::Supervisor);
    } catch (const std::exception&) {
        return false;
    }
    Speicher() = std::move(gelesen);
    return true;
}

void DonePasswoerter()
{
    Speicher() = {};
}

const char* PasswortSchluessel(TPasswort passwort)
{
    switch (passwort) {
    case TPasswort::Admin: return "AdminPasswort";
    case TPasswort::Supervisor: return "SupervisorPasswort";
    case TPasswort::Loeschen: break;
    }
    return "LoeschenPasswort";
}

bool PasswortGesetzt(TPasswort passwort)
{
    return Gespeichert(passwort).Gesetzt();
}

bool PasswortSetzen(TPasswort passwort, std::string_view text)
{
    return PasswoerterSetzen({{passwort, std::string(text)}});
}

bool PasswoerterSetzen(const std::vector<std::pair<TPasswort, std::string>>& neu)
{
    std::vector<std::pair<std::string, std::string>> schluessel;
    for (const auto& [passwort, text] : neu)
        schluessel.emplace_back(PasswortSchluessel(passwort), PasswortHashText(text, PasswortIterationenNeu));
    if (!vxlib::IniWriteStrings(PasswortSektion, schluessel))
        return false;
    for (std::size_t i = 0; i < neu.size(); ++i)
        Gespeichert(neu[i].first) = TGespeichertesPasswort::Lesen(schluessel[i].second);
    return true;
}

bool BerechtigungPruefen(std::string_view level)
{
    if (level.empty())
        return true;
    const std::vector<std::string> levels {std::string(level)};
    if (vxlib::HasRight(levels))
        return true;
    vxlib::CurrentUser.Profil = "Standard";

    // The passwords as the settings file holds them now: another station may have set or
    // changed them. A file that cannot be read leaves the last ones read, and offers no one
    // to set them.
    const bool gelesen = PasswoerterLesen();
    if (!PasswortGesetzt(TPasswort::Admin) && (!gelesen || !PasswoerterEinrichten())) {
        vxlib::MsgError("Keine Berechtigung.");
        return false;
    }

    const TPasswordDlg defaultDlg;
    const TPasswordDlg& dlg = FoPasswortaendern ? FoPasswortaendern->PasswordDlg : defaultDlg;
    std::string eingabe;
    // The last entry was refused: a refusal that follows names it, since it takes its place in
    // the message window at once.
    bool unzulaessig = false;
    while (dlg.Execute(eingabe)) {
        unzulaessig = false;
        if (PasswortNormalform(eingabe).empty()) {
            vxlib::RightsList().Clear();
            break;
        }
        // What was stored while the prompt was open counts.
        PasswoerterLesen();
        // An older checksum stays as it is: an entry that merely shares it (the checksum ignores
        // the order of the characters) must never become the password.
        if (Gespeichert(TPasswort::Admin).Passt(eingabe)) {
            SetzeRechte(true);
            break;
        }
        if (Gespeichert(TPasswort::Loeschen).Passt(eingabe)) {
            SetzeRechte(false);
            break;
        }
        vxlib::MsgError("Unzulässige Eingabe.");
        unzulaessig = true;
        eingabe.clear();
    }

    if (vxlib::HasRight(levels))
        return true;
    vxlib::MsgError(unzulaessig ? "Unzulässige Eingabe.<BR>Keine Berechtigung." : "Keine Berechtigung.");
    return false;
}

TFoPasswortaendern::TFoPasswortaendern(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoPasswortaendern>())
{
    FUi->setupUi(this);
    auto markLoeschen = [this] { LoeschenGeaendert = true; };
    auto markAdmin = [this] { AdminGeaendert = true; };
    connect(FUi->Editloeschen, &QLineEdit::textEdited, this, markLoeschen);
    connect(FUi->EditloeschenWdh, &QLineEdit::textEdited, this, markLoeschen);
    connect(FUi->EditAdmin, &QLineEdit::textEdited, this, markAdmin);
    connect(FUi->EditAdminWdh, &QLineEdit::textEdited, this, markAdmin);
    connect(FUi->JvBitBtn1, &QPushButton::clicked, this, &TFoPasswortaendern::accept);
    connect(FUi->CancelBtn, &QPushButton::clicked, this, &TFoPasswortaendern::reject);
    // A station without passwords: the form says what each row is for.
    PasswoerterLesen();
    FEinrichten = !PasswortGesetzt(TPasswort::Admin);
    FUi->LabelHinweis->setVisible(FEinrichten);
}

TFoPasswortaendern::~TFoPasswortaendern() = default;

void TFoPasswortaendern::accept()
{
    struct TNeu {
        TPasswort Passwort;
        bool Geaendert;
        QLineEdit* Edit;
        QLineEdit* Wiederholung;
        const QLabel* Zeile; // the row's label, named in the notes
    };
    const TNeu neu[] = {
        {TPasswort::Loeschen, LoeschenGeaendert, FUi->Editloeschen, FUi->EditloeschenWdh, FUi->Label3},
        {TPasswort::Admin, AdminGeaendert, FUi->EditAdmin, FUi->EditAdminWdh, FUi->Label4},
    };
    auto zeile = [](const TNeu& n) { return "Zeile \u201E" + n.Zeile->text().toStdString() + "\u201C:<BR>"; };

    // The passwords as the settings file holds them now. Set at another station while this
    // form was open to set them first: they stay, and hold here too.
    PasswoerterLesen();
    if (FEinrichten && PasswortGesetzt(TPasswort::Admin)) {
        vxlib::Hinweis("Die Passwörter wurden inzwischen an einer anderen Station festgelegt.<BR>"
                       "Sie gelten auch hier; es wurde nichts geändert.");
        QDialog::reject();
        return;
    }
    if (!PasswortGesetzt(TPasswort::Admin) && !AdminGeaendert) {
        vxlib::Hinweis(zeile(neu[1]) + "Bitte legen Sie das Passwort des Administrators fest.");
        FUi->EditAdmin->setFocus();
        return;
    }
    for (const TNeu& n : neu) {
        if (!n.Geaendert)
            continue;
        const std::string text = n.Edit->text().toStdString();
        if (PasswortNormalform(text).empty()) {
            vxlib::Hinweis(zeile(n) + "Ein Passwort darf nicht leer sein.");
            n.Edit->setFocus();
            return;
        }
        if (PasswortNormalform(text) != PasswortNormalform(n.Wiederholung->text().toStdString())) {
            vxlib::Hinweis(zeile(n) + "Die Wiederholung stimmt nicht mit dem Passwort überein.");
            n.Wiederholung->clear();
            n.Wiederholung->setFocus();
            return;
        }
    }

    // The two passwords must differ: the check tries the administrator's first, so a deletion
    // password that the administrator's takes would grant Admin. A password left untouched is
    // compared as it is stored.
    const std::string admin = FUi->EditAdmin->text().toStdString();
    const std::string loeschen = FUi->Editloeschen->text().toStdString();
    const bool gleich = AdminGeaendert && LoeschenGeaendert
        ? PasswortNormalform(admin) == PasswortNormalform(loeschen)
        : LoeschenGeaendert ? Gespeichert(TPasswort::Admin).Passt(loeschen)
                            : AdminGeaendert && Gespeichert(TPasswort::Loeschen).Passt(admin);
    if (gleich) {
        const TNeu& n = LoeschenGeaendert ? neu[0] : neu[1];
        vxlib::Hinweis(zeile(n) + "Das Passwort zum Löschen und das des Administrators müssen verschieden sein.");
        n.Wiederholung->clear();
        n.Edit->selectAll();
        n.Edit->setFocus();
        return;
    }

    // Both are stored in one write of the settings file, or neither.
    std::vector<std::pair<TPasswort, std::string>> passwoerter;
    for (const TNeu& n : neu)
        if (n.Geaendert)
            passwoerter.emplace_back(n.Passwort, n.Edit->text().toStdString());
    bool gespeichert = true;
    try {
        gespeichert = passwoerter.empty() || PasswoerterSetzen(passwoerter);
    } catch (const std::exception& e) {
        vxlib::Hinweis(e.what());
        return;
    }
    for (const TNeu& n : neu) {
        n.Edit->clear();
        n.Wiederholung->clear();
    }
    if (!gespeichert)
        EinstellungsdateiNichtGeschrieben(passwoerter.size() == 1 ? "Das Passwort bleibt, wie es war."
                                                                  : "Die Passwörter bleiben, wie sie waren.");
    else if (passwoerter.empty())
        vxlib::MsgInfo("Es wurde kein Passwort geändert.");
    else
        vxlib::MsgInfo(passwoerter.size() == 1 ? "Das neue Passwort ist gespeichert." : "Die neuen Passwörter sind gespeichert.");
    LoeschenGeaendert = false;
    AdminGeaendert = false;
    QDialog::accept();
}

} // namespace prv
