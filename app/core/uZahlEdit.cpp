/*
 * Reads number text the way the station's number fields take it, and implements the number field
 * on top of that reader. SetWert rounds a value to the field's decimals, keeps it in FWert and
 * shows it. When the field is left, EingabeBeendet checks the typed text against the decimals, the
 * unit and the limits, then either restores the last value or takes the new one.
 */
#include "app/core/uZahlEdit.h"

#include <cmath>

#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

namespace prv {

// Takes an optional sign, then digits with at most one "," or "."; the count after the separator
// is the decimals. Example: "2,50 bar" with 2 decimals and unit "bar" stops at 4 and leaves "bar",
// so the result is 2.5. With "1.2.3" the scan stops at the second ".", the rest ".3" is no unit,
// so nothing is returned.
std::optional<double> LiesZahlText(std::string_view text, int decimalsAllowed, std::string_view einheit)
{
    const std::string trimmed = platform::Trim(text);
    std::size_t end = 0;
    if (end < trimmed.size() && (trimmed[end] == '-' || trimmed[end] == '+'))
        ++end;
    std::size_t digits = 0;
    std::size_t decimals = 0;
    bool separator = false;
    for (; end < trimmed.size(); ++end) {
        const char c = trimmed[end];
        if (c >= '0' && c <= '9') {
            ++(separator ? decimals : digits);
        } else if ((c == ',' || c == '.') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    const std::string rest = platform::Trim(std::string_view(trimmed).substr(end));
    // A bare sign has no digits and is refused; a negative decimal count allows no decimals.
    if (digits + decimals == 0 || decimals > static_cast<std::size_t>(std::max(decimalsAllowed, 0))
        || !(rest.empty() || rest == platform::Trim(einheit)))
        return std::nullopt;
    // StrToFloatTolerant keeps the sign and digits and takes either decimal character.
    try {
        return vxlib::StrToFloatTolerant(trimmed.substr(0, end));
    } catch (const platform::Exception&) {
        return std::nullopt;
    }
}

TZahlEdit::TZahlEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &TZahlEdit::EingabeBeendet);
}

void TZahlEdit::SetNachkommastellen(int n)
{
    // Decimals are held to 0..9, and a kept value is shown again so its text matches.
    FNachkommastellen = std::max(0, std::min(n, 9));
    if (FWert)
        SetWert(*FWert);
}

void TZahlEdit::SetEinheit(std::string_view einheit)
{
    FEinheit = platform::Trim(einheit);
    if (FWert)
        SetWert(*FWert);
}

void TZahlEdit::SetWert(double value)
{
    const double scale = std::pow(10.0, FNachkommastellen);
    // With 2 decimals, 2.346 becomes 234.6, then 235, then 2.35; FWert holds this rounded value.
    FWert = std::round(value * scale) / scale;
    std::string text = vxlib::FloatToStrDecimals(FNachkommastellen, *FWert);
    if (!FEinheit.empty())
        text += " " + FEinheit;
    setText(QString::fromStdString(text));
}

void TZahlEdit::Leeren()
{
    FWert.reset();
    clear();
}

std::optional<double> TZahlEdit::Zahl() const
{
    return LiesZahlText(text().toStdString(), FNachkommastellen, FEinheit);
}

std::optional<double> TZahlEdit::Wert() const
{
    const std::optional<double> value = Zahl();
    if (!value || *value < FMinimum || *value > FMaximum)
        return std::nullopt;
    return value;
}

void TZahlEdit::EingabeBeendet()
{
    if (isReadOnly())
        return;
    // Leaving an empty field that has no value gives no message.
    if (text().trimmed().isEmpty() && !FWert)
        return;
    const std::optional<double> value = Wert();
    if (!value) {
        vxlib::MsgError("Unzulässiger Wert. Erlaubt sind Zahlen von " + vxlib::FloatToStrDecimals(FNachkommastellen, FMinimum)
            + " bis " + vxlib::FloatToStrDecimals(FNachkommastellen, FMaximum) + " mit höchstens "
            + std::to_string(FNachkommastellen) + " Nachkommastellen.");
        if (FWert)
            SetWert(*FWert);
        else
            clear();
        return;
    }
    // This is decided before SetWert overwrites FWert, so the signal goes out only on a real
    // change.
    const bool changed = !FWert || *FWert != *value;
    SetWert(*value);
    if (changed)
        emit WertGeaendert(*FWert);
}

} // namespace prv
