/*
 * Keeps the shared list of axis setup names, checks new names against it and writes the whole list
 * to Programm/Axissetups after each change. It also builds the FormatFloat patterns of the
 * read-outs and keeps the cursor state of TMesswerkzeug, where the two toggles keep at most one
 * cursor on and the read-out's visibility follows them. Taste maps keys onto those toggles and the
 * measuring points, and NaechsterPunkt picks the point nearest to the pointer.
 */
#include "app/evaluation/uChartWerkzeuge.h"

#include <algorithm>
#include <cmath>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Codec.h"

namespace prv {

namespace {



// Linear search, case ignored; the first match wins, and -1 means none.
int SucheOhneGross(std::string_view name)
{
    for (int i = 0; i < AxisSetupListe.Count(); ++i)
        if (platform::SameText(AxisSetupListe[i], name))
            return i;
    return -1;
}

// The list in use stays as it is when the file does not take it; that is said.
void ListeSchreiben()
{
    // The whole list is rewritten on every change, never a single entry.
    if (!vxlib::IniWriteString("Programm", "Axissetups", AxisSetupListeText()))
        EinstellungsdateiNichtGeschrieben("Die Liste der Setups gilt nur bis zum Programmende.");
}

} // namespace

// Bytes of 128 and above are cast to unsigned first so that they do not count as control
// characters; a name of only blanks, such as "   ", is refused because no visible character was
// seen.
bool GueltigerSetupName(std::string_view name)
{
    bool sichtbar = false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 32 || u == 127)
            return false;
        if (c != ' ')
            sichtbar = true;
    }
    return sichtbar && platform::IsCp1252Text(name);
}

std::string SetupNameFehler(std::string_view name)
{
    if (!GueltigerSetupName(name))
        return "Ungültiger Setupname: " + std::string(name);
    // Entries equal to the name without regard to case are skipped, so the name never collides
    // with itself.
    const std::string sektion = AxisSetupSection(name);
    for (int i = 0; i < AxisSetupListe.Count(); ++i)
        if (!platform::SameText(AxisSetupListe[i], name) && platform::SameText(AxisSetupSection(AxisSetupListe[i]), sektion))
            return "Setup " + std::string(name) + "<br>nicht möglich: das Setup " + AxisSetupListe[i]
                + " steht unter demselben Namen";
    return {};
}

std::string AxisSetupListeText()
{
    // Example: names A and B give "A","B" with each name in quotes; an empty list gives "".
    std::string text;
    for (int i = 0; i < AxisSetupListe.Count(); ++i) {
        if (i > 0)
            text += ",";
        text += "\"" + AxisSetupListe[i] + "\"";
    }
    return text;
}

bool AxisSetupAufnehmen(std::string_view name)
{
    // The duplicate check comes first, so an already listed name returns false without writing the
    // file.
    if (SucheOhneGross(name) >= 0 || !SetupNameFehler(name).empty())
        return false;
    AxisSetupListe.Add(std::string(name));
    ListeSchreiben();
    return true;
}

bool AxisSetupEntfernen(std::string_view name)
{
    const int i = SucheOhneGross(name);
    if (i < 0)
        return false;
    AxisSetupListe.Delete(i);
    ListeSchreiben();
    return true;
}

TAblesFormate AblesFormate(std::string_view untenTitel, std::string_view linksTitel, bool auftragsAuswertung)
{
    TAblesFormate f;
    const std::string t(untenTitel);
    const std::string l(linksTitel);
    // The part after ";" is the pattern for negative values; with bottom title "ms", X becomes
    // ",0.000 ms;-,0.000 ms".
    f.X = ",0.000 " + t + ";-,0.000 " + t;
    // The title is compared exactly, so "Bar" keeps three decimals; "bar" in the order evaluation
    // gives ",0.0 bar;-,0.0 bar".
    const std::string vorne = auftragsAuswertung && linksTitel == "bar" ? ",0.0 " : ",0.000 ";
    f.Y = vorne + l + ";-" + vorne + l;
    return f;
}

void TMesswerkzeug::FadenkreuzUmschalten()
{
    FFadenkreuz = !FFadenkreuz;
    if (FFadenkreuz)
        FLiniencursor = false;
    FSichtbar = FFadenkreuz || FLiniencursor;
}

void TMesswerkzeug::LiniencursorUmschalten()
{
    // Without a line cursor this toggle changes nothing.
    if (!FMitLiniencursor)
        return;
    FLiniencursor = !FLiniencursor;
    if (FLiniencursor)
        FFadenkreuz = false;
    FSichtbar = FFadenkreuz || FLiniencursor;
}

void TMesswerkzeug::Ablesung(bool gezeigt, double x, double y)
{
    // A hidden read-out keeps its last x and y, which keys 1 and 2 cannot take while it is hidden.
    FSichtbar = gezeigt;
    if (gezeigt) {
        FMausX = x;
        FMausY = y;
    }
}

void TMesswerkzeug::ChartGewechselt()
{
    FSichtbar = false;
    FMausX = 0;
    FMausY = 0;
    X1 = Y1 = X2 = Y2 = DX = DY = 0;
}

void TMesswerkzeug::Abstaende()
{
    DX = X2 - X1;
    DY = Y2 - Y1;
}

bool TMesswerkzeug::Taste(char taste)
{
    switch (taste) {
    case '0':
        FFadenkreuz = false;
        FLiniencursor = false;
        FSichtbar = false;
        return true;
    case '1':
    case '2':
        // Example: key 1 at (2.5, 10), then key 2 at (4, 13) gives DX 1.5 and DY 3.
        if (!FSichtbar)
            return false;
        (taste == '1' ? X1 : X2) = FMausX;
        (taste == '1' ? Y1 : Y2) = FMausY;
        Abstaende();
        return true;
    case 'F':
    case 'f':
        FadenkreuzUmschalten();
        return true;
    case 'S':
    case 's':
        // Returning false leaves the key unhandled where there is no line cursor.
        if (!FMitLiniencursor)
            return false;
        LiniencursorUmschalten();
        return true;
    default:
        return false;
    }
}

int NaechsterPunkt(std::span<const double> px, std::span<const double> py, double x, double y)
{
    int bester = -1;
    double abstand = 10000;
    // Spans of different lengths are read only as far as the shorter one.
    const std::size_t n = std::min(px.size(), py.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Rounding makes 3.4 and 2.6 pixels both count as 3, and the strict comparison keeps the
        // earlier point; a point exactly 10000 pixels away is never chosen.
        const double d = std::round(std::hypot(px[i] - x, py[i] - y));
        if (d < abstand) {
            abstand = d;
            bester = static_cast<int>(i);
        }
    }
    return bester;
}

} // namespace prv
