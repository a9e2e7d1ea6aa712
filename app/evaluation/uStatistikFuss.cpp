#include "app/evaluation/uStatistikFuss.h"

#include <cmath>

#include "lib/VXLIB_STR.h"

namespace prv {

TStatistikFuss BerechneStatistikFuss(std::span<const std::string> zellen, int nachkommastellen)
{
    TStatistikFuss fuss;
    int n = 0;
    long double summe = 0;
    long double quadratsumme = 0;
    double max = 0;
    double min = 0;
    for (const std::string& text : zellen) {
        if (!vxlib::IsNumericText(text))
            continue;
        double v = 0;
        try {
            v = vxlib::StrToFloatTolerant(text);
        } catch (...) {
            continue; // "1-2" and the like look numeric but are no number
        }
        if (!std::isfinite(v))
            continue;
        if (n == 0 || v > max)
            max = v;
        if (n == 0 || v < min)
            min = v;
        ++n;
        summe += v;
        quadratsumme += static_cast<long double>(v) * v;
    }
    fuss.Anzahl = n;
    if (n == 0)
        return fuss; // nothing counted: no extremes to show, and no mean
    const double mittel = static_cast<double>(summe / n);
    double s = 0;
    // Equal values have no spread; the running sums could leave a rounding residue.
    if (n > 1 && max != min)
        s = static_cast<double>(std::sqrt(std::fabs((quadratsumme - summe * summe / n) / (n - 1))));
    fuss.MinMax = vxlib::FloatToStrDecimals(nachkommastellen, min) + "\r" + vxlib::FloatToStrDecimals(nachkommastellen, max);
    if (mittel != 0)
        fuss.Mittelwert = vxlib::FloatToStrDecimals(nachkommastellen + 1, mittel);
    if (s != 0) {
        fuss.Streuung = vxlib::FloatToStrDecimals(nachkommastellen + 1, s);
        fuss.Band = vxlib::FloatToStrDecimals(nachkommastellen, mittel - 3 * s) + "\r"
            + vxlib::FloatToStrDecimals(nachkommastellen, mittel + 3 * s);
    }
    return fuss;
}

} // namespace prv
