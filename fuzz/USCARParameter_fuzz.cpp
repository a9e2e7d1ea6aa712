// The parameter text of a USCAR characteristic row, as the user types it: any text is read or
// refused, a read gives finite percentages, and the characteristic built from it is computed
// or marked as not computable on a small curve.
#include <cmath>
#include <string>
#include <vector>

#include "app/evaluation/uMMSumme.h"
#include "fuzz/support/FuzzTarget.h"

PRV_FUZZ_TARGET(USCARParameter)
{
    if (size == 0)
        return 0;
    static const char* const arten[] = {"TTFG", "PMAX", "TPMAX", "TT%", "P%", "SLOPE", "XYZ", "slope"};
    const std::string param(reinterpret_cast<const char*>(data) + 1, size - 1);
    double p1 = 1;
    double p2 = 2;
    if (prv::USCARParameter(param, p1, p2)) {
        PRV_FUZZ_CHECK(std::isfinite(p1) && std::isfinite(p2));
    } else {
        PRV_FUZZ_CHECK(p1 == 1 && p2 == 2);
    }

    prv::TUSCARKurve kurve;
    for (int i = 0; i < 50; ++i) {
        kurve.Zeiten.push_back(i * 0.1);
        kurve.Werte.push_back(i < 25 ? i : 50 - i);
    }
    kurve.Anzahl = 50;
    kurve.Maximum = 25;
    prv::AktUSCARKurve = &kurve;
    std::vector<prv::TUSCARMerkmalZeile> zeilen(1);
    zeilen[0].Merkmalbez = arten[data[0] % 8];
    zeilen[0].Param = param;
    zeilen[0].Nominal = 10;
    zeilen[0].OT = 5;
    zeilen[0].UT = -5;
    prv::TUSCARSummen summen;
    prv::TUSCARLauf lauf;
    prv::BerechneUSCARMerkmale("F_0001_P1", zeilen, (data[0] & 8) != 0, (data[0] & 16) != 0, summen, lauf);
    for (const auto& [schluessel, s] : summen)
        PRV_FUZZ_CHECK(s.AnzahlEintraege == 1 && s.Werte.size() == 1);
    prv::AktUSCARKurve = nullptr;
    return 0;
}
