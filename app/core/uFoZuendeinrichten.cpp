/*
 * Handles the igniter resistance window: LeseRwert turns typed text into a limit, the dialog's two
 * edits show and take RwertMin and RwertMax, and accept checks both before storing. Each showing
 * refills the edits from memory, so values typed and then cancelled are gone the next time.
 */
#include "app/core/uFoZuendeinrichten.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uZahlEdit.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "ui_uFoZuendeinrichten.h"

namespace prv {

QPointer<TFoZuendeinrichten> FoZuendeinrichten;

std::optional<double> LeseRwert(std::string_view text)
{
    // Text that does not parse, or lies outside the bounds, gives nothing: "0" (below 0.001) is
    // refused, as "999,5" would be.
    const std::optional<double> value = LiesZahlText(text, 3);
    if (!value || *value < RwertUntergrenze || *value > RwertObergrenze)
        return std::nullopt;
    return value;
}

TFoZuendeinrichten::TFoZuendeinrichten(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoZuendeinrichten>())
{
    FUi->setupUi(this);
    // Up to three digits and three decimals can be typed at all.
    const QRegularExpression pattern(QStringLiteral("^[0-9]{0,3}([.,][0-9]{0,3})?$"));
    // Each validator is owned by its edit and goes with it.
    for (QLineEdit* edit : {FUi->EditRmin, FUi->EditRmax})
        edit->setValidator(new QRegularExpressionValidator(pattern, edit));
    connect(FUi->OKBtn, &QPushButton::clicked, this, &TFoZuendeinrichten::accept);
    connect(FUi->CancelBtn, &QPushButton::clicked, this, &TFoZuendeinrichten::reject);
}

TFoZuendeinrichten::~TFoZuendeinrichten() = default;

void TFoZuendeinrichten::showEvent(QShowEvent* event)
{
    FUi->EditRmin->setText(QString::fromStdString(vxlib::FloatToStrDecimals(3, RwertMin)));
    FUi->EditRmax->setText(QString::fromStdString(vxlib::FloatToStrDecimals(3, RwertMax)));
    QDialog::showEvent(event);
}

void TFoZuendeinrichten::accept()
{
    const std::optional<double> rmin = LeseRwert(FUi->EditRmin->text().toStdString());
    const std::optional<double> rmax = LeseRwert(FUi->EditRmax->text().toStdString());
    const std::string bereich = "Erlaubt sind Werte von " + vxlib::FloatToStrDecimals(3, RwertUntergrenze) + " bis "
        + vxlib::FloatToStrDecimals(3, RwertObergrenze) + " Ohm mit höchstens 3 Nachkommastellen.";
    // The minimum is checked first, so the focus lands on the first wrong field.
    if (!rmin) {
        vxlib::Hinweis("Unzulässiger min. Wert für R.<BR>" + bereich);
        FUi->EditRmin->setFocus();
        return;
    }
    if (!rmax) {
        vxlib::Hinweis("Unzulässiger max. Wert für R.<BR>" + bereich);
        FUi->EditRmax->setFocus();
        return;
    }
    // A minimum above the maximum is taken as it is: no igniter is then fired.
    RwertMin = *rmin;
    RwertMax = *rmax;
    // Both writes are always attempted, since the maximum's result is taken before the minimum is
    // written; memory keeps the new values even if either write fails.
    const bool maxGeschrieben = vxlib::IniWriteFloat("Programm", "RwertMax", 3, RwertMax);
    if (!vxlib::IniWriteFloat("Programm", "RwertMin", 3, RwertMin) || !maxGeschrieben)
        EinstellungsdateiNichtGeschrieben("Der Zündbereich gilt nur bis zum Programmende.");
    QDialog::accept();
}

} // namespace prv
