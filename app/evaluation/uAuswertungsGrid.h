#pragma once
// The value grid of the order and free evaluations over a string grid: one row per shot, one
// column per characteristic and four footer rows with the statistics of the values as shown.
// In the order evaluation each row carries a check box with the shot's Valid flag: unticking
// greys the row, leaves its values out of the footer and reports the change, so that the
// screen hides the shot's curves and stores the flag.
#include <QColor>
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/GridView.h"

namespace prv {

// One stored value (a row of Pa_Messwerte with its shot, or of frei_messwerte).
struct TGridMesswert {
    std::int32_t Schuss = 0; // shot number (order evaluation)
    std::string SchussID; // shot ID (free evaluation)
    std::string Kennung;
    bool Valid = true;
    std::string Merkmalbez;
    std::string Einheit;
    double Wert = 0;
    bool NIO = false;
};

// The header of a characteristic's column: its name without blanks, CR, its unit in brackets.
// Values of names that differ only in blanks ("Max P", "MaxP") stand in one column.
std::string MerkmalKopf(std::string_view merkmalbez, std::string_view einheit);

// A colour as the settings store it (red in the low byte) for Qt.
QColor ColorToQColor(std::int32_t color);

class TUSCARTabelle;
// Shows the USCAR acceptance table in the grid (one fixed column, nine footer rows, header 34
// pixels high, verdict colours); an empty table leaves an empty grid of two columns and rows.
void USCARTabelleZeigen(const TUSCARTabelle& tabelle, platform::TStringGrid& grid);

class TAuswertungsGrid : public QObject {
    Q_OBJECT
public:
    enum class TArt { Auftrag, Frei };

    TAuswertungsGrid(platform::TStringGrid& grid, TArt art, QObject* parent = nullptr);

    // Rewrites the whole grid from the values, in the order given (shots in shot order). The
    // order evaluation's column 1 shows the ID, 100 pixels wide, when `mitKennung`. False when
    // there is no value (the screen then hides the grid).
    bool Fuellen(const std::vector<TGridMesswert>& werte, bool mitKennung = false);
    // Recomputes the four footer rows from the cells and the ticks, greys unticked rows and
    // reports each order row's state through OnSchussSichtbar.
    void StatistikAktualisieren();

    // Data rows (without header and footer).
    int DatenZeilen() const;
    // The first characteristic column.
    int ErsteMerkmalSpalte() const { return FArt == TArt::Auftrag ? 2 : 1; }
    // Column sizing: automatic until the user resizes a column; a double click switches it on.
    bool SpaltenManuell = false;
    void SpaltenAnpassen(int rand);

    // Order evaluation: a row's shot is shown (ticked) or hidden (not ticked), after every fill
    // and tick.
    std::function<void(std::int32_t schuss, bool sichtbar)> OnSchussSichtbar;
    // Order evaluation: the user ticked or cleared a shot's box.
    std::function<void(std::int32_t schuss, bool valid)> OnValidGeaendert;

private:
    void CheckGeaendert(int col, int row);

    platform::TStringGrid& FGrid;
    TArt FArt;
    std::vector<int> FNachkommastellen; // per column
    std::vector<std::vector<QColor>> FWertFarben; // [row][column]: IO/NIO colour of a value cell
};

} // namespace prv
