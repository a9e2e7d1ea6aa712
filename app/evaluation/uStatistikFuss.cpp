#include "app/evaluation/uStatistikFuss.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/VXLIB_STR.h"

namespace prv {

TStatistikFuss BerechneStatistikFuss(std::span<const std::string> zellen, int nachkommastellen)
{
    TStatistikFuss fuss;
    std::vector<double> werte;
    for (const std::string& text : zellen) {
        if (!vxlib::IsNumericText(text))
            continue;
        double v = 0;
        try {
            v = vxlib::StrToFloatTolerant(text);
        } catch (...) {
            continue; // "1-2" and the like look numeric but are no number
        }
        if (std::isfinite(v))
            werte.push_back(v);
    }
    const int n = static_cast<int>(werte.size());
    fuss.Anzahl = n;
    if (n == 0)
        return fuss; // nothing counted: no extremes to show, and no mean
    const auto [minIt, maxIt] = std::minmax_element(werte.begin(), werte.end());
    const double min = *minIt;
    const double max = *maxIt;
    // Two passes: the deviations from the mean keep the digits that a sum of squares of large
    // values (1000000000000,1 and 1000000000000,2) loses.
    long double summe = 0;
    for (double v : werte)
        summe += v;
    const double mittel = static_cast<double>(summe / n);
    long double s = 0;
    if (n > 1 && max != min) {
        long double abweichungen = 0;
        for (double v : werte)
            abweichungen += (static_cast<long double>(v) - mittel) * (static_cast<long double>(v) - mittel);
        s = std::sqrt(abweichungen / (n - 1));
    }
    // A spread or band beyond what a number holds (values near the end of the range) is shown
    // as a cell without a value is, never as "INF".
    const auto zahl = [](int stellen, long double wert) {
        const double d = static_cast<double>(wert);
        return std::isfinite(d) ? vxlib::FloatToStrDecimals(stellen, d) : std::string("  NC");
    };
    fuss.MinMax = vxlib::FloatToStrDecimals(nachkommastellen, min) + "\r" + vxlib::FloatToStrDecimals(nachkommastellen, max);
    if (mittel != 0)
        fuss.Mittelwert = vxlib::FloatToStrDecimals(nachkommastellen + 1, mittel);
    if (s != 0) {
        fuss.Streuung = zahl(nachkommastellen + 1, s);
        fuss.Band = zahl(nachkommastellen, mittel - 3 * s) + "\r" + zahl(nachkommastellen, mittel + 3 * s);
    }
    return fuss;
}

} // namespace prv
