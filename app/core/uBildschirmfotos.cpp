#include "app/core/uBildschirmfotos.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/uDMPRV.h"
#include "platform/rtl/Streams.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFrPruefen.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenfrei.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "app/evaluation/uFrPruefplaene.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/Chart.h"

namespace prv {

namespace {

// What a step does with the dialog in front once its picture is taken.
enum class TDanach { Nichts, Schliessen, Annehmen };

// One step of the round: an action (it may open a dialog and wait in it), then a picture of
// the screen (none for a step without a name), then what happens to the dialog in front.
struct TFotoSchritt {
    const char* Name = nullptr;
    std::function<void()> Aktion;
    TDanach Danach = TDanach::Nichts;
    // The picture only when a dialog is in front (one of a row of questions that may end early).
    bool NurDialog = false;
    // Every further dialog the action opens before it returns gets a picture and the same end
    // (a row of questions; at most Kette pictures, the rest are only ended).
    int Kette = 0;
};

QWidget* Modal() { return QApplication::activeModalWidget(); }

// A visible widget of the name: in the dialog in front, else in any window.
template <class T> T* Finde(const char* name)
{
    if (QWidget* modal = Modal())
        for (T* w : modal->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
    for (QWidget* fenster : QApplication::topLevelWidgets())
        for (T* w : fenster->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
    return nullptr;
}

void Klick(const char* name)
{
    if (auto* knopf = Finde<QAbstractButton>(name))
        knopf->click();
}

// Types into the field in focus of the dialog in front.
void Tippen(const QString& text)
{
    QWidget* modal = Modal();
    auto* feld = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (modal != nullptr && feld != nullptr && modal->isAncestorOf(feld))
        feld->setText(text);
    else if (auto* eingabe = qobject_cast<QInputDialog*>(modal))
        eingabe->setTextValue(text);
}

// The dialog in front as Enter would end it: its default button, else accept.
void Annehmen()
{
    auto* dialog = qobject_cast<QDialog*>(Modal());
    if (dialog == nullptr)
        return;
    for (QPushButton* knopf : dialog->findChildren<QPushButton*>())
        if (knopf->isDefault() && knopf->isVisible() && knopf->isEnabled()) {
            knopf->click();
            return;
        }
    dialog->accept();
}

// The dialog in front as Escape would end it.
void Schliessen()
{
    QWidget* modal = Modal();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else if (modal != nullptr)
        modal->close();
}

class TFotoRunde {
public:
    TFotoRunde(std::vector<TFotoSchritt> schritte, QString ordner)
        : FSchritte(std::move(schritte))
        , FOrdner(std::move(ordner))
    {
    }

    // The action runs from the event loop, so that a dialog it opens may wait while the
    // following steps work in it; the picture is taken once the action has returned or a
    // new dialog is in front (at most half a minute).
    void Weiter()
    {
        if (FNr >= FSchritte.size()) {
            // Dialogs still open end first, each returning to the one that opened it.
            if (Modal() != nullptr && FSchluss++ < 20) {
                Schliessen();
                QTimer::singleShot(300, qApp, [this] { Weiter(); });
                return;
            }
            QCoreApplication::exit(0);
            return;
        }
        const TFotoSchritt& schritt = FSchritte[FNr++];
        auto fertig = std::make_shared<bool>(false);
        QPointer<QWidget> vorher = Modal();
        if (schritt.Aktion)
            QTimer::singleShot(0, qApp, [aktion = schritt.Aktion, fertig] {
                aktion();
                *fertig = true;
            });
        else
            *fertig = true;
        Warten(schritt, fertig, vorher, 0, 0);
    }

private:
    void Warten(const TFotoSchritt& schritt, std::shared_ptr<bool> fertig, QPointer<QWidget> vorher, int runde, int glied)
    {
        QTimer::singleShot(runde == 0 ? 1200 : 200, qApp, [this, &schritt, fertig, vorher, runde, glied] {
            QWidget* modal = Modal();
            // In a row of dialogs whatever is in front after the last one ended is the next.
            const bool neu = modal != nullptr && (glied > 0 || modal != vorher.data());
            if (!*fertig && !neu && runde < 150) {
                Warten(schritt, fertig, vorher, runde + 1, glied);
                return;
            }
            if (glied > 0 && modal == nullptr) {
                Weiter();
                return;
            }
            if (schritt.Name != nullptr && (!schritt.NurDialog || modal != nullptr) && glied <= schritt.Kette) {
                ++FBild;
                QString name = QString::fromLatin1(schritt.Name);
                if (glied > 0)
                    name += QStringLiteral("_%1").arg(glied + 1);
                const QString datei
                    = QStringLiteral("%1/%2_%3.png").arg(FOrdner).arg(FBild, 2, 10, QLatin1Char('0')).arg(name);
                if (QScreen* screen = QGuiApplication::primaryScreen()) {
                    QByteArray bytes;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    if (screen->grabWindow(0).save(&buffer, "PNG"))
                        try {
                            platform::SaveFileBytes(datei.toStdString(),
                                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
                        } catch (const std::exception&) {
                        }
                }
            }
            if (schritt.Danach == TDanach::Schliessen)
                Schliessen();
            else if (schritt.Danach == TDanach::Annehmen)
                Annehmen();
            if (schritt.Kette > 0 && !*fertig && glied < 60) {
                Warten(schritt, fertig, modal, 0, glied + 1);
                return;
            }
            QTimer::singleShot(300, qApp, [this] { Weiter(); });
        });
    }

    std::vector<TFotoSchritt> FSchritte;
    QString FOrdner;
    std::size_t FNr = 0;
    int FBild = 0;
    int FSchluss = 0;
};

// The round's order: a new order made on the testing screen and fired on the bench.
constexpr const char* BildAuftrag = "BILD-0001";

// Makes the round's order the current row of the order list.
void AuftragWaehlen()
{
    if (DMPRV != nullptr && DMPRV->PA_.Active())
        DMPRV->PA_.Locate("PruefauftragsID", platform::Variant(std::string(BildAuftrag)), {});
}

template <class T> T* Gezeigt(TFoMain& main) { return dynamic_cast<T*>(main.HostedFrame()); }

} // namespace

void StarteBildschirmfotos(TFoMain& main, TFoHardware* hardware, const std::string& folder)
{
    QDir().mkpath(QString::fromStdString(folder));

    const auto befehl = [&main](TMainCommand c) { return [&main, c] { main.RunCommand(c); }; };
    using C = TMainCommand;
    using D = TDanach;
    const auto schuss = [] {
        if (FRPruefen) {
            FRPruefen->RMessenBtnClick();
            FRPruefen->zuendenBtnClick();
        }
    };
    const auto annehmen = [] {
        if (FRPruefen)
            FRPruefen->AcceptSchuss();
    };
    const auto auftragsAuswertung = [] { return FrAuswertenAuftrag; };

    std::vector<TFotoSchritt> schritte {
        {"Start", {}},
        {"Messen", befehl(C::Messen)},
        // A new order from the demo plan, activated on the testing screen, measured and fired
        // three times; the shots are accepted.
        {"Messen_NeuerAuftrag", [] {
             if (FRPruefen)
                 FRPruefen->NeuerAuftragBtnClick();
         }},
        {nullptr, [] { Tippen(QString::fromLatin1(BildAuftrag)); }, D::Annehmen},
        {"Messen_Auftrag", [] {
             if (FRPruefen)
                 FRPruefen->TimerTimer();
         }},
        {"Messen_Schuss", schuss},
        {nullptr, annehmen},
        {nullptr, schuss},
        {nullptr, annehmen},
        {nullptr, schuss},
        {"Messen_Schuss3", annehmen},

        {"Pruefplaene", befehl(C::Pruefplaene)},
        {"Pruefplan_Editor", [&main] {
             if (auto* plaene = Gezeigt<TFrPruefplaene>(main))
                 plaene->Bearbeiten();
         }, D::Schliessen},

        {"Pruefauftraege", [&main, befehl] {
             befehl(C::Pruefauftraege)();
             AuftragWaehlen();
         }},
        {"Pruefauftrag_Formular", [&main] {
             if (auto* auftraege = Gezeigt<TFrPruefauftraege>(main)) {
                 AuftragWaehlen();
                 auftraege->GridDoppelklick();
             }
         }, D::Schliessen},

        // The order's evaluation with its shots, its dialogs and its report.
        {"AuswertenAuftrag", [&main] {
             if (auto* auftraege = Gezeigt<TFrPruefauftraege>(main)) {
                 AuftragWaehlen();
                 auftraege->AuswertenBtnClick();
             }
         }},
        {"AuswertenAuftrag_Geladen", {}},
        {"AuswertenAuftrag_Charteditor", [auftragsAuswertung] {
             if (TFrAuswertenAuftrag* a = auftragsAuswertung())
                 a->ChDblClick(a->findChild<platform::TCurveChart*>(QStringLiteral("ChStrom")));
         }, D::Schliessen},
        {"AuswertenAuftrag_SetupSpeichern", [auftragsAuswertung] {
             if (TFrAuswertenAuftrag* a = auftragsAuswertung())
                 a->AuftragneuesSetupspeichernClick();
         }, D::Schliessen},
        {"AuswertenAuftrag_Reportwahl", [auftragsAuswertung] {
             if (TFrAuswertenAuftrag* a = auftragsAuswertung())
                 a->PrintAuftragBtnClick();
         }, D::Annehmen},
        {"AuswertenAuftrag_Vorschau", {}, D::Schliessen, true},
        {nullptr, {}, D::Schliessen},
        // The export: every question it asks, answered as offered.
        {"AuswertenAuftrag_Export", [auftragsAuswertung] {
             if (TFrAuswertenAuftrag* a = auftragsAuswertung())
                 a->Export_BtnClick();
         }, D::Annehmen, false, 8},

        // The free and the USCAR evaluation with the order taken over.
        {"AuswertenFrei", [&main, befehl] {
             befehl(C::Pruefauftraege)();
             AuftragWaehlen();
             if (auto* auftraege = Gezeigt<TFrPruefauftraege>(main))
                 auftraege->AuswertenFreiBtnClick();
         }},
        {"AuswertenFrei_Charteditor", [] {
             if (FrAuswertenfrei)
                 FrAuswertenfrei->ChDblClick(FrAuswertenfrei->findChild<platform::TCurveChart*>(QStringLiteral("ChStrom_Frei")));
         }, D::Schliessen},
        {"AuswertenFrei_Druck", [] { Klick("PrintBtn"); }, D::Annehmen},
        {"AuswertenFrei_Vorschau", {}, D::Schliessen, true},
        {nullptr, {}, D::Schliessen},
        {"AuswertenUSCAR", [&main, befehl] {
             befehl(C::Pruefauftraege)();
             AuftragWaehlen();
             if (auto* auftraege = Gezeigt<TFrPruefauftraege>(main))
                 auftraege->AuswertenUSCARBtnClick();
         }},
        {"AuswertenUSCAR_Druck", [] { Klick("PrintBtn"); }, D::Annehmen},
        {"AuswertenUSCAR_Vorschau", {}, D::Schliessen, true},
        {nullptr, {}, D::Schliessen},
        {"AuswertenUSCAR_Export", [] { Klick("ExportBtn"); }, D::Schliessen},
        {nullptr, {}, D::Schliessen},
        {"AuswertenFrei_leer", befehl(C::AuswertenFrei)},
        {"AuswertenUSCAR_leer", befehl(C::AuswertenUSCAR)},

        // Master data.
        {"Transientenrecorder", befehl(C::Transientenrecorder)},
        {"Zuendgeraet", befehl(C::Zuendgeraet)},
        {"Ladungsverstaerker", befehl(C::Ladungsverstaerker)},
        {"ExterneQuelle", befehl(C::ExterneQuelle)},
        {"Kennfelder", befehl(C::Kennfelder)},
        {"Formelsammlung", befehl(C::Formelsammlung)},

        // The system menu.
        {"Zuendbereich", befehl(C::Zuendbereich), D::Schliessen},
        {"Einstellungen", befehl(C::Einstellungen), D::Schliessen},
        {"Passwortverwaltung", befehl(C::Passwortverwaltung), D::Schliessen},
        {"Archivierung", befehl(C::Archivierung)},
        {"Archivierung_Auswahl", [] { Klick("BtnSelektieren"); }},
        {"Archivierung_Registrieren", [] { Klick("RegisterAll"); }, D::Schliessen},
        {"Archivierung_OhneDaten", [] { Klick("AuftraegeVerifizieren"); }, D::Schliessen},
        {"Archivierung_Archiviert", [] { Klick("archivbtn"); }},
        {nullptr, {}, D::Schliessen},
        {"Hardware", [hardware] {
             if (hardware != nullptr) {
                 vxlib::DebugMode = true;
                 hardware->StartHardware();
             }
         }},
        {"MessgeraeteReset", befehl(C::MessgeraeteReset)},
        {"Datensicherung", befehl(C::Datensicherung), D::Schliessen},
        {"Datensicherung_Ende", {}, D::Schliessen, true},
        {"DBCheckPack", befehl(C::DBCheckPack)},
        {"DBCheckPack_Ende", {}, D::Schliessen, true},

        // The password prompt, as a command with a level asks for it after "abmelden", and
        // its answer to a wrong password.
        {"Passwortabfrage", [&main, befehl] {
             // The demo mode grants every level: the round ends in normal operation.
             vxlib::IniWriteBool("PROGRAMM", "Demobetrieb", false);
             if (!PasswortGesetzt(TPasswort::Admin))
                 PasswortSetzen(TPasswort::Admin, "bild");
             main.Abmelden();
             befehl(C::Zuendbereich)();
         }},
        {"Passwortabfrage_falsch", [] {
             Tippen(QStringLiteral("falsch"));
             Annehmen();
         }, D::Schliessen},
        {"Passwortabfrage_Abbruch", {}},
    };
    auto runde = std::make_shared<TFotoRunde>(std::move(schritte), QString::fromStdString(folder));
    // The round lives as long as the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [runde] {});
    QTimer::singleShot(1500, qApp, [runde, &main] {
        // Without a window manager (Xvfb) "maximized" does nothing: the window takes the screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            main.setGeometry(screen->availableGeometry());
        runde->Weiter();
    });
}

} // namespace prv
