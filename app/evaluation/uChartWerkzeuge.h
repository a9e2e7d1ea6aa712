#pragma once
// The chart tools shared by the evaluation screens, without widgets: the list of named axis
// setups kept in the settings file, the display formats of the read-outs floating on the big
// chart, the state of the crosshair and line cursor with the two measuring points, and the
// point of a series nearest to the mouse pointer.
#include <span>
#include <string>
#include <string_view>

namespace prv {

// A setup name is usable when it is not blank and holds no double quote and no control
// character: the list is stored as quoted names, so such a name would break it.
bool GueltigerSetupName(std::string_view name);
// Why the name cannot be saved as a setup: it is not usable (above), or another listed setup
// (one not equal to it without regard to case) writes the same settings section, as "A B" and
// "AB" or "Setup 1" and "SETUP1" do, so that saving the one would overwrite the other. Empty
// when it can.
std::string SetupNameFehler(std::string_view name);
// The list as it is stored in Programm/Axissetups: each name in double quotes, joined by commas.
std::string AxisSetupListeText();
// Adds the name to AxisSetupListe unless a name equal to it without regard to case is there,
// and then writes the list to Programm/Axissetups. True when it was added; false (nothing
// written) for a name already listed or one SetupNameFehler refuses.
bool AxisSetupAufnehmen(std::string_view name);
// Removes the first name equal to it without regard to case and writes the list. True when
// one was removed. The chart sections of the setup stay in the settings file.
bool AxisSetupEntfernen(std::string_view name);

// FormatFloat patterns of the read-outs: x with three decimals and the bottom-axis title; y
// with the left-axis title, one decimal in the order evaluation when that title is exactly
// "bar", three otherwise.
struct TAblesFormate {
    std::string X;
    std::string Y;
};
TAblesFormate AblesFormate(std::string_view untenTitel, std::string_view linksTitel, bool auftragsAuswertung);

// Crosshair, line cursor (order evaluation only) and measuring points of a big chart.
class TMesswerkzeug {
public:
    explicit TMesswerkzeug(bool mitLiniencursor)
        : FMitLiniencursor(mitLiniencursor)
    {
    }

    bool Fadenkreuz() const { return FFadenkreuz; }
    bool Liniencursor() const { return FLiniencursor; }
    // The two read-outs (Mousex, Mousey) are visible.
    bool AnzeigeSichtbar() const { return FSichtbar; }
    double MausX() const { return FMausX; }
    double MausY() const { return FMausY; }

    // Switching one cursor on switches the other off; the read-outs show while either is on.
    void FadenkreuzUmschalten();
    void LiniencursorUmschalten();
    // After a mouse move: a value was shown (x, y) or not.
    void Ablesung(bool gezeigt, double x = 0, double y = 0);
    // Another chart became the big chart: what was read and measured on the old one is in its
    // units, so the read-out is hidden until the next move and both points start again at 0.
    // The cursors stay as they are.
    void ChartGewechselt();
    // Keys on the big chart: "0" both cursors off, "1"/"2" take the read-out as point 1/2
    // (only while it is visible), "F" toggles the crosshair, "S" the line cursor. True when the
    // key did something.
    bool Taste(char taste);

    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, DX = 0, DY = 0;

private:
    void Abstaende();

    bool FMitLiniencursor;
    bool FFadenkreuz = false;
    bool FLiniencursor = false;
    bool FSichtbar = false;
    double FMausX = 0;
    double FMausY = 0;
};

// Index of the point (pixel positions px, py) nearest to the pointer (x, y), distances
// rounded to whole pixels, the first of equally near points winning; -1 when none lies
// within 10000 pixels.
int NaechsterPunkt(std::span<const double> px, std::span<const double> py, double x, double y);

} // namespace prv
