#include "app/core/uBildschirmfotos.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFrPruefen.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"

namespace prv {

namespace {

struct TFotoSchritt {
    const char* Name;
    std::function<void()> Oeffnen;
    // A dialog the step opens is accepted after its picture, not closed.
    bool Annehmen = false;
};

class TFotoRunde {
public:
    TFotoRunde(std::vector<TFotoSchritt> schritte, QString ordner)
        : FSchritte(std::move(schritte))
        , FOrdner(std::move(ordner))
    {
    }

    void Weiter()
    {
        if (FNr >= FSchritte.size()) {
            QCoreApplication::exit(0);
            return;
        }
        const TFotoSchritt schritt = FSchritte[FNr];
        const QString datei = QStringLiteral("%1/%2_%3.png").arg(FOrdner).arg(FNr + 1, 2, 10, QLatin1Char('0')).arg(
            QString::fromLatin1(schritt.Name));
        ++FNr;
        // The picture is taken once the step has opened its screen, or while a dialog it opened
        // waits (Oeffnen then returns only after the dialog is closed).
        struct TStand {
            bool Zurueck = false;
            bool Fotografiert = false;
        };
        auto stand = std::make_shared<TStand>();
        const bool annehmen = schritt.Annehmen;
        Pruefen(datei, stand, annehmen);
        schritt.Oeffnen();
        stand->Zurueck = true;
        if (stand->Fotografiert)
            QTimer::singleShot(300, qApp, [this] { Weiter(); });
    }

private:
    template <class TStandPtr> void Pruefen(const QString& datei, TStandPtr stand, bool annehmen)
    {
        QTimer::singleShot(1200, qApp, [this, datei, stand, annehmen] {
            if (!stand->Zurueck && QApplication::activeModalWidget() == nullptr) {
                Pruefen(datei, stand, annehmen);
                return;
            }
            Foto(datei);
            Schliessen(annehmen);
            stand->Fotografiert = true;
            if (stand->Zurueck)
                QTimer::singleShot(300, qApp, [this] { Weiter(); });
        });
    }

    static void Foto(const QString& datei)
    {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(datei);
    }
    // Closes (or accepts) the modal dialogs the step opened.
    static void Schliessen(bool annehmen)
    {
        for (int i = 0; i < 10; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                break;
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (annehmen && dialog != nullptr && i == 0) {
                // The field in focus (the new order's number) gets a name of the round's own.
                if (auto* feld = qobject_cast<QLineEdit*>(QApplication::focusWidget()); feld != nullptr && dialog->isAncestorOf(feld))
                    feld->setText(QStringLiteral("BILD-0001"));
                // Its default button, as Enter would press it.
                QPushButton* knopf = nullptr;
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->isDefault() && b->isVisible())
                        knopf = b;
                if (knopf != nullptr)
                    knopf->click();
                else
                    dialog->accept();
                continue;
            }
            else
                modal->close();
        }
    }

    std::vector<TFotoSchritt> FSchritte;
    QString FOrdner;
    std::size_t FNr = 0;
};

} // namespace

void StarteBildschirmfotos(TFoMain& main, TFoHardware* hardware, const std::string& folder)
{
    QDir().mkpath(QString::fromStdString(folder));

    const auto befehl = [&main](TMainCommand c) { return [&main, c] { main.RunCommand(c); }; };
    using C = TMainCommand;
    std::vector<TFotoSchritt> schritte {
        {"Start", [] {}},
        {"Messen", befehl(C::Messen)},
        // A new order from the demo plan, activated on the testing screen, measured and fired.
        {"Messen_NeuerAuftrag", [] {
             if (FRPruefen)
                 FRPruefen->NeuerAuftragBtnClick();
         }, true},
        {"Messen_Auftrag", [] {
             if (FRPruefen)
                 FRPruefen->TimerTimer();
         }},
        {"Messen_Schuss", [] {
             if (FRPruefen) {
                 FRPruefen->RMessenBtnClick();
                 FRPruefen->zuendenBtnClick();
             }
         }},
        {"Pruefplaene", befehl(C::Pruefplaene)},
        {"Pruefauftraege", befehl(C::Pruefauftraege)},
        {"AuswertenFrei", befehl(C::AuswertenFrei)},
        {"AuswertenUSCAR", befehl(C::AuswertenUSCAR)},
        {"Transientenrecorder", befehl(C::Transientenrecorder)},
        {"Zuendgeraet", befehl(C::Zuendgeraet)},
        {"Ladungsverstaerker", befehl(C::Ladungsverstaerker)},
        {"ExterneQuelle", befehl(C::ExterneQuelle)},
        {"Kennfelder", befehl(C::Kennfelder)},
        {"Formelsammlung", befehl(C::Formelsammlung)},
        {"Zuendbereich", befehl(C::Zuendbereich)},
        {"Einstellungen", befehl(C::Einstellungen)},
        {"Archivierung", befehl(C::Archivierung)},
        {"Passwortverwaltung", befehl(C::Passwortverwaltung)},
        {"Hardware", [hardware] {
             if (hardware != nullptr) {
                 vxlib::DebugMode = true;
                 hardware->StartHardware();
             }
         }},
        {"MessgeraeteReset", befehl(C::MessgeraeteReset)},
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
