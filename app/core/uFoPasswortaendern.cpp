#include "app/core/uFoPasswortaendern.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Prompt.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoPasswortaendern.h"

namespace prv {

QPointer<TFoPasswortaendern> FoPasswortaendern;

namespace {

constexpr std::string_view PasswortSektion = "Programm";

struct TPasswortSpeicher {
    TGespeichertesPasswort Loeschen;
    TGespeichertesPasswort Admin;
};

TPasswortSpeicher& Speicher()
{
    static TPasswortSpeicher speicher;
    return speicher;
}

TGespeichertesPasswort& Gespeichert(TPasswort passwort)
{
    return passwort == TPasswort::Admin ? Speicher().Admin : Speicher().Loeschen;
}

// A correct entry of an older checksum replaces it by a hash of the entry.
void PruefsummeErsetzen(TPasswort passwort, std::string_view eingabe)
{
    if (Gespeichert(passwort).Art() != TGespeichertesPasswort::TArt::Pruefsumme)
        return;
    try {
        PasswortSetzen(passwort, eingabe);
    } catch (const std::exception&) {
        // The checksum stays; the entry was correct all the same.
    }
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
    if (dialog.exec() != QDialog::Accepted)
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
    vxlib::MergeUpdateIni();
    // Read without registering a variable: report templates see every registered variable.
    for (TPasswort passwort : {TPasswort::Loeschen, TPasswort::Admin})
        Gespeichert(passwort) = TGespeichertesPasswort::Lesen(
            vxlib::IniReadStringOf(&vxlib::MainIniFile(), PasswortSektion, PasswortSchluessel(passwort), ""));
}

void DonePasswoerter()
{
    Speicher() = {};
}

const char* PasswortSchluessel(TPasswort passwort)
{
    return passwort == TPasswort::Admin ? "AdminPasswort" : "LoeschenPasswort";
}

bool PasswortGesetzt(TPasswort passwort)
{
    return Gespeichert(passwort).Gesetzt();
}

bool PasswortSetzen(TPasswort passwort, std::string_view text)
{
    const std::string hash = PasswortHashText(text, PasswortIterationenNeu);
    Gespeichert(passwort) = TGespeichertesPasswort::Lesen(hash);
    return vxlib::IniWriteString(PasswortSektion, PasswortSchluessel(passwort), hash);
}

bool BerechtigungPruefen(std::string_view level)
{
    if (level.empty())
        return true;
    const std::vector<std::string> levels {std::string(level)};
    if (vxlib::HasRight(levels))
        return true;
    vxlib::CurrentUser.Profil = "Standard";

    if (!PasswortGesetzt(TPasswort::Admin) && !PasswoerterEinrichten()) {
        vxlib::MsgError("Keine Berechtigung.");
        return false;
    }

    const TPasswordDlg defaultDlg;
    const TPasswordDlg& dlg = FoPasswortaendern ? FoPasswortaendern->PasswordDlg : defaultDlg;
    std::string eingabe;
    while (dlg.Execute(eingabe)) {
        if (PasswortNormalform(eingabe).empty()) {
            vxlib::RightsList().Clear();
            break;
        }
        if (Gespeichert(TPasswort::Admin).Passt(eingabe)) {
            SetzeRechte(true);
            PruefsummeErsetzen(TPasswort::Admin, eingabe);
            break;
        }
        if (Gespeichert(TPasswort::Loeschen).Passt(eingabe)) {
            SetzeRechte(false);
            PruefsummeErsetzen(TPasswort::Loeschen, eingabe);
            break;
        }
        vxlib::MsgError("Unzulässige Eingabe.");
        eingabe.clear();
    }

    if (vxlib::HasRight(levels))
        return true;
    vxlib::MsgError("Keine Berechtigung.");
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
}

TFoPasswortaendern::~TFoPasswortaendern() = default;

void TFoPasswortaendern::accept()
{
    struct TNeu {
        TPasswort Passwort;
        bool Geaendert;
        QLineEdit* Edit;
        QLineEdit* Wiederholung;
    };
    const TNeu neu[] = {
        {TPasswort::Loeschen, LoeschenGeaendert, FUi->Editloeschen, FUi->EditloeschenWdh},
        {TPasswort::Admin, AdminGeaendert, FUi->EditAdmin, FUi->EditAdminWdh},
    };

    if (!PasswortGesetzt(TPasswort::Admin) && !AdminGeaendert) {
        vxlib::Hinweis("Bitte legen Sie das Passwort für die Passwortverwaltung fest.");
        FUi->EditAdmin->setFocus();
        return;
    }
    for (const TNeu& n : neu) {
        if (!n.Geaendert)
            continue;
        const std::string text = n.Edit->text().toStdString();
        if (PasswortNormalform(text).empty()) {
            vxlib::Hinweis("Ein Passwort darf nicht leer sein.");
            n.Edit->setFocus();
            return;
        }
        if (PasswortNormalform(text) != PasswortNormalform(n.Wiederholung->text().toStdString())) {
            vxlib::Hinweis("Die Wiederholung stimmt nicht mit dem Passwort überein.");
            n.Wiederholung->clear();
            n.Wiederholung->setFocus();
            return;
        }
    }

    bool gespeichert = true;
    for (const TNeu& n : neu) {
        if (!n.Geaendert)
            continue;
        try {
            gespeichert = PasswortSetzen(n.Passwort, n.Edit->text().toStdString()) && gespeichert;
        } catch (const std::exception& e) {
            vxlib::Hinweis(e.what());
            return;
        }
        n.Edit->clear();
        n.Wiederholung->clear();
    }
    if (!gespeichert)
        vxlib::Hinweis("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>"
                       "Die neuen Passwörter gelten nur bis zum Programmende.");
    LoeschenGeaendert = false;
    AdminGeaendert = false;
    QDialog::accept();
}

} // namespace prv
