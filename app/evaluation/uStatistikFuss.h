#pragma once
// The statistics footer of the evaluation value grids: per characteristic column the minimum
// and maximum, the mean, the standard deviation and the mean +/- 3 s band of the values as
// the grid shows them (rounded to the decimals of the column's unit).
#include <span>
#include <string>

namespace prv {

// The label texts of the four footer rows (column 0), top to bottom.
inline constexpr const char* StatistikFussLabel[4] = {"Min\rMax", "\xC2\xB5", "s", "\xC2\xB5 - 3s\r\xC2\xB5 + 3s"};

struct TStatistikFuss {
    std::string MinMax; // minimum CR maximum, with the column's decimals
    std::string Mittelwert; // decimals + 1; empty when the mean is exactly 0
    std::string Streuung; // decimals + 1; empty when it is exactly 0
    std::string Band; // mean - 3 s CR mean + 3 s, with the column's decimals; empty when s is 0
    int Anzahl = 0; // cells counted
};

// The footer of one column from the texts of the cells to count (the rows that take part).
// Only texts that are numbers count ("  NC" and blank cells never do); a column without any
// counted cell gets four empty cells.
TStatistikFuss BerechneStatistikFuss(std::span<const std::string> zellen, int nachkommastellen);

} // namespace prv
