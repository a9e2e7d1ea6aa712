/*
 * Fills and maintains a string grid of measured values for the order and free evaluations, and
 * shows the USCAR acceptance table in a grid. Fuellen builds the whole layout from a flat list of
 * values: one row per shot, one column per distinct header, and the labels of the four footer
 * rows. It records each column's decimals in FNachkommastellen and each value cell's IO/NIO colour
 * in FWertFarben. It then calls StatistikAktualisieren, which reads those vectors, so Fuellen must
 * run before any statistics refresh. A tick in an order row arrives through CheckGeaendert, which
 * refreshes the statistics and then reports the shot through OnValidGeaendert.
 */
#include "app/evaluation/uAuswertungsGrid.h"

#include <QTableView>
#include <algorithm>

#include <cmath>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/evaluation/uStatistikFuss.h"
#include "app/evaluation/uUSCARAkzeptanz.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Text.h"

namespace prv {

namespace {

// The four footer rows at the bottom of the grid; DatenZeilen, Fuellen and StatistikAktualisieren
// all count them from the last row upwards.
constexpr int FussZeilen = 4;
const QColor Grau(128, 128, 128); // clGray
const QColor Tastenflaeche(240, 240, 240); // clBtnFace
const QColor Aqua(0, 255, 255);


} // namespace

QColor ColorToQColor(std::int32_t color)
{
    // Red sits in the low byte, green in the next and blue in the third; the high byte is dropped.
    // For example, 0x0000FF gives pure red and 0xFF0000 gives pure blue.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

namespace {

// The height of a header or cell of two lines ("Pmax" over "[bar]", "Min" over "Max") in the
// grid's font; at least the 34 pixels the screens were drawn with.
int ZweiZeilen(const QWidget& grid)
{
    // For example, a line spacing of 20 gives 48 pixels, while a spacing of 12 gives 32, which is
    // raised to 34.
    return std::max(34, 2 * grid.fontMetrics().lineSpacing() + 8);
}

} // namespace

void USCARTabelleZeigen(const TUSCARTabelle& tabelle, platform::TStringGrid& grid)
{
    platform::TStringGridModel& m = grid.Cells();
    m.Clear();
    grid.SetFixedCols(1);
    // The grid keeps at least two columns and two rows; cells outside the table take a
    // default-constructed TUSCARZelle.
    m.SetColCount(std::max(tabelle.Spalten(), 2));
    m.SetRowCount(std::max(tabelle.Zeilen(), 2));
    // A footer exists only when the table has more rows than USCARFussZeilen; otherwise every row
    // is body.
    grid.SetFooterRows(tabelle.Zeilen() > USCARFussZeilen ? USCARFussZeilen : 0);
    grid.SetHeaderHeight(ZweiZeilen(grid));
    for (int c = 0; c < m.ColCount(); ++c)
        for (int r = 0; r < m.RowCount(); ++r) {
            const bool da = c < tabelle.Spalten() && r < tabelle.Zeilen();
            const TUSCARZelle leer;
            const TUSCARZelle& z = da ? tabelle.Zelle(c, r) : leer;
            m.SetCells(c, r, z.Text);
            m.SetAlignment(c, r, (z.Rechts ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            // A negative Farbe stands for no colour, and the cell is given a default QColor.
            m.SetCellColor(c, r, z.Farbe >= 0 ? ColorToQColor(z.Farbe) : QColor());
        }
}

std::string MerkmalKopf(std::string_view merkmalbez, std::string_view einheit)
{
    // The CR puts the unit on the header's second line, so "Max P" with "bar" becomes
    // "MaxP\r[bar]".
    return vxlib::RemoveBlanks(merkmalbez) + "\r[" + std::string(einheit) + "]";
}

TAuswertungsGrid::TAuswertungsGrid(platform::TStringGrid& grid, TArt art, QObject* parent)
    : QObject(parent)
    , FGrid(grid)
    , FArt(art)
{
    // The order evaluation fixes the shot column and the ID column, and the free evaluation fixes
    // only the shot ID column, in line with ErsteMerkmalSpalte.
    FGrid.SetFixedCols(art == TArt::Auftrag ? 2 : 1);
    FGrid.SetFooterRows(FussZeilen);
    connect(&FGrid.Cells(), &platform::TStringGridModel::CheckToggled, this, &TAuswertungsGrid::CheckGeaendert);
    // A user resize stops the automatic sizing in Fuellen, and a double click on a cell sizes the
    // columns again (margin 3 or 10) and clears the flag.
    connect(&FGrid, &platform::TGridView::ColumnResizedByUser, this, [this](int) { SpaltenManuell = true; });
    connect(FGrid.Table(), &QTableView::doubleClicked, this, [this](const QModelIndex&) {
        SpaltenAnpassen(FArt == TArt::Auftrag ? 3 : 10);
        SpaltenManuell = false;
    });
}

int TAuswertungsGrid::DatenZeilen() const
{
    // The const_cast is needed to reach Cells(). The header row and the footer rows are
    // subtracted, and the result is floored at 0.
    return std::max(0, const_cast<platform::TStringGrid&>(FGrid).Cells().RowCount() - 1 - FussZeilen);
}

void TAuswertungsGrid::SpaltenAnpassen(int rand)
{
    FGrid.AutoSizeColumns(rand);
}

bool TAuswertungsGrid::Fuellen(const std::vector<TGridMesswert>& werte, bool mitKennung)
{
    platform::TStringGridModel& m = FGrid.Cells();
    const bool auftrag = FArt == TArt::Auftrag;
    const int erste = ErsteMerkmalSpalte();

    // Rows in the order their shots first appear, columns in the order of their headers.
    std::vector<const TGridMesswert*> zeilen;
    std::vector<std::string> koepfe;
    // FNachkommastellen is indexed by grid column, so the leading shot and ID columns get 0
    // placeholders. spalteVon then appends one entry per new header, which keeps the index equal
    // to erste plus the characteristic's column.
    FNachkommastellen.assign(static_cast<std::size_t>(erste), 0);
    // Linear search over the rows so far. The order evaluation matches shot numbers, and the free
    // evaluation matches shot IDs, ignoring blanks and case. A new shot is appended and is
    // represented by its first value.
    auto zeileVon = [&](const TGridMesswert& w) {
        for (std::size_t i = 0; i < zeilen.size(); ++i)
            if (auftrag ? zeilen[i]->Schuss == w.Schuss : platform::SameText(vxlib::RemoveBlanks(zeilen[i]->SchussID), vxlib::RemoveBlanks(w.SchussID)))
                return static_cast<int>(i);
        zeilen.push_back(&w);
        return static_cast<int>(zeilen.size()) - 1;
    };
    // Values with equal headers share a column; if one shot has two values there, the later one
    // overwrites the cell when the values are written.
    auto spalteVon = [&](const TGridMesswert& w) {
        const std::string kopf = MerkmalKopf(w.Merkmalbez, w.Einheit);
        for (std::size_t i = 0; i < koepfe.size(); ++i)
            if (koepfe[i] == kopf)
                return static_cast<int>(i);
        koepfe.push_back(kopf);
        FNachkommastellen.push_back(EinheitNachkommastellen(w.Einheit));
        return static_cast<int>(koepfe.size()) - 1;
    };
    struct TPlatz {
        int Zeile;
        int Spalte;
        const TGridMesswert* Wert;
    };
    std::vector<TPlatz> plaetze;
    for (const TGridMesswert& w : werte) {
        const int z = zeileVon(w);
        const int s = spalteVon(w);
        plaetze.push_back({z, s, &w});
    }

    m.Clear();
    // At least one characteristic column and one data row even when there are no values, so the
    // header and footer still have a place.
    m.SetColCount(erste + std::max<int>(static_cast<int>(koepfe.size()), 1));
    // For example, 3 shots give 1 + 3 + 4 = 8 rows, and the footer starts at row 4.
    m.SetRowCount(1 + std::max<int>(static_cast<int>(zeilen.size()), 1) + FussZeilen);
    for (int c = 0; c < m.ColCount(); ++c)
        for (int r = 0; r < m.RowCount(); ++r) {
            m.SetCheckBox(c, r, false);
            m.SetCellColor(c, r, QColor());
            m.SetFontColor(c, r, QColor());
        }
    FGrid.SetHeaderHeight(ZweiZeilen(FGrid));
    // Sized to the whole grid with default colours, so StatistikAktualisieren can index any cell.
    FWertFarben.assign(static_cast<std::size_t>(m.RowCount()), std::vector<QColor>(static_cast<std::size_t>(m.ColCount())));
    // The cleared, minimal grid stays when there are no values.
    if (werte.empty())
        return false;

    for (std::size_t i = 0; i < koepfe.size(); ++i)
        m.SetCells(erste + static_cast<int>(i), 0, koepfe[i]);
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        const TGridMesswert& w = *zeilen[i];
        if (auftrag) {
            m.SetCells(0, r, std::to_string(w.Schuss));
            // The tick and the Kennung of a row come from the shot's first value.
            m.SetCheckBox(0, r, true, w.Valid);
            m.SetCells(1, r, w.Kennung);
        } else {
            m.SetCells(0, r, vxlib::RemoveBlanks(platform::UpperCase(w.SchussID)));
        }
        m.SetAlignment(0, r, Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (const TPlatz& p : plaetze) {
        const int c = erste + p.Spalte;
        const int r = p.Zeile + 1;
        const double v = p.Wert->Wert;
        // In the order evaluation only infinities get KeinWertText and NaN goes to the formatter;
        // in the free evaluation every non-finite value gets KeinWertText.
        const bool zeigbar = auftrag ? !std::isinf(v) : std::isfinite(v);
        std::string text = " ";
        try {
            text = zeigbar ? vxlib::FloatToStrDecimals(FNachkommastellen[static_cast<std::size_t>(c)], v) : KeinWertText;
        } catch (...) {
            text.clear(); // a value that cannot be formatted leaves the cell blank
        }
        m.SetCells(c, r, text);
        m.SetAlignment(c, r, Qt::AlignRight | Qt::AlignVCenter);
        if (auftrag) {
            // The IO or NIO colour is kept in FWertFarben so that ticking a row again restores it
            // after it was greyed.
            const QColor farbe = ColorToQColor(p.Wert->NIO ? Farbe_NIO : Farbe_IO);
            FWertFarben[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = farbe;
            m.SetCellColor(c, r, farbe);
        }
    }
    const int fuss = m.RowCount() - FussZeilen;
    for (int j = 0; j < FussZeilen; ++j)
        m.SetCells(0, fuss + j, StatistikFussLabel[j]);
    // The last data row and the third footer row get the two-line height.
    FGrid.SetRowHeight(fuss - 1, ZweiZeilen(FGrid));
    FGrid.SetRowHeight(fuss + 2, ZweiZeilen(FGrid));
    StatistikAktualisieren();
    if (!SpaltenManuell)
        SpaltenAnpassen(3);
    if (auftrag)
        FGrid.SetColumnWidth(1, mitKennung ? 100 : 0);
    return true;
}

void TAuswertungsGrid::StatistikAktualisieren()
{
    platform::TStringGridModel& m = FGrid.Cells();
    const bool auftrag = FArt == TArt::Auftrag;
    const int zeilen = DatenZeilen();
    const int fuss = m.RowCount() - FussZeilen;
    // Each data row's shot number is parsed from column 0, with strtol giving 0 for text that is
    // not a number, and reported with its tick.
    if (auftrag && OnSchussSichtbar)
        for (int r = 1; r <= zeilen; ++r)
            OnSchussSichtbar(static_cast<std::int32_t>(std::strtol(m.Cells(0, r).c_str(), nullptr, 10)), m.Checked(0, r));
    for (int c = ErsteMerkmalSpalte(); c < m.ColCount(); ++c) {
        std::vector<std::string> gezaehlt;
        for (int r = 1; r <= zeilen; ++r) {
            const std::string text = m.Cells(c, r);
            if (auftrag) {
                // Only ticked rows feed the footer; unticked rows are greyed.
                if (m.Checked(0, r)) {
                    m.SetCellColor(c, r, FWertFarben[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
                    m.SetFontColor(c, r, Qt::black);
                    gezaehlt.push_back(text);
                } else {
                    m.SetCellColor(c, r, Tastenflaeche);
                    m.SetFontColor(c, r, Grau);
                }
            } else if (!platform::Trim(text).empty()) {
                m.SetCellColor(c, r, Aqua);
                m.SetFontColor(c, r, Qt::black);
                gezaehlt.push_back(text);
            } else {
                m.SetCellColor(c, r, Qt::white);
            }
        }
        const std::size_t sc = static_cast<std::size_t>(c);
        // Falls back to 0 decimals when FNachkommastellen is shorter than the column count.
        const TStatistikFuss f = BerechneStatistikFuss(gezaehlt, sc < FNachkommastellen.size() ? FNachkommastellen[sc] : 0);
        // The order must match the labels from StatistikFussLabel written by Fuellen.
        const std::string texte[FussZeilen] = {f.MinMax, f.Mittelwert, f.Streuung, f.Band};
        for (int j = 0; j < FussZeilen; ++j) {
            m.SetCells(c, fuss + j, texte[j]);
            m.SetAlignment(c, fuss + j, Qt::AlignRight | Qt::AlignVCenter);
            if (!auftrag)
                m.SetCellColor(c, fuss + j, Tastenflaeche);
        }
    }
}

void TAuswertungsGrid::CheckGeaendert(int col, int row)
{
    platform::TStringGridModel& m = FGrid.Cells();
    // Ignores toggles outside the shot check boxes, that is other columns, the header, the footer
    // and the free evaluation.
    if (FArt != TArt::Auftrag || col != 0 || row < 1 || row > DatenZeilen())
        return;
    // The shot and tick are read before the refresh, and the callback runs after the footer
    // already reflects the change.
    const auto schuss = static_cast<std::int32_t>(std::strtol(m.Cells(0, row).c_str(), nullptr, 10));
    const bool valid = m.Checked(0, row);
    StatistikAktualisieren();
    if (OnValidGeaendert)
        OnValidGeaendert(schuss, valid);
}

} // namespace prv
