#pragma once
// A number field of the station's screens: shows its value with a fixed count of decimals in
// the program's number format, optionally followed by a blank and a unit ("2,500 bar/V"), and
// takes what the operator types with "," or "." as the decimal character. An entry that is no
// number, has more decimals than the field shows, or lies outside the field's limits is
// refused with a message when the field is left; the field then shows its last value again.
#include <QLineEdit>
#include <optional>
#include <string>
#include <string_view>

namespace prv {

// The number in a text as the station's number fields read it: the leading number ("," or "."
// as the decimal character, an optional sign) with at most `decimals` decimals; what follows
// must be blank or the unit. Nothing for any other text.
std::optional<double> LiesZahlText(std::string_view text, int decimals, std::string_view einheit = {});

class TZahlEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int nachkommastellen READ Nachkommastellen WRITE SetNachkommastellen)
    Q_PROPERTY(double minimum READ Minimum WRITE SetMinimum)
    Q_PROPERTY(double maximum READ Maximum WRITE SetMaximum)
    Q_PROPERTY(QString einheit READ EinheitQt WRITE SetEinheitQt)
public:
    explicit TZahlEdit(QWidget* parent = nullptr);

    // The limits of a field that was given none.
    static constexpr double OhneGrenze = 1e12;

    int Nachkommastellen() const { return FNachkommastellen; }
    void SetNachkommastellen(int n);
    double Minimum() const { return FMinimum; }
    void SetMinimum(double value) { FMinimum = value; }
    double Maximum() const { return FMaximum; }
    void SetMaximum(double value) { FMaximum = value; }
    const std::string& Einheit() const { return FEinheit; }
    void SetEinheit(std::string_view einheit);

    // Shows the value (rounded to the field's decimals) and keeps it as the field's value.
    void SetWert(double value);
    // Shows nothing; the field has no value.
    void Leeren();
    // The number shown, whether or not the field's limits take it.
    std::optional<double> Zahl() const;
    // The value shown, when the text is a number the field takes.
    std::optional<double> Wert() const;
    // The value, or `otherwise` when the text is none the field takes.
    double WertOder(double otherwise) const { return Wert().value_or(otherwise); }

signals:
    // The operator changed the value (the field was left with a new valid entry).
    void WertGeaendert(double value);

private:
    QString EinheitQt() const { return QString::fromStdString(FEinheit); }
    void SetEinheitQt(const QString& einheit) { SetEinheit(einheit.toStdString()); }
    void EingabeBeendet();

    int FNachkommastellen = 0;
    double FMinimum = -OhneGrenze;
    double FMaximum = OhneGrenze;
    std::string FEinheit;
    std::optional<double> FWert;
};

} // namespace prv
