/*
 * Builds and splits the shot IDs of the free evaluation, compares characteristic names with blanks
 * ignored, and smooths a curve with a moving average.
 */
#include "app/evaluation/uFreiAuswertung.h"

#include <algorithm>

#include "lib/VXLIB_STR.h"

namespace prv {

std::string FreiSchussID(const std::string& auftragsID, std::int32_t schuss)
{
    return auftragsID + "_" + vxlib::IntToStrZero(schuss, 4);
}

std::string FreiSchussAuftrag(const std::string& schussID)
{
    // Drops the last five characters (the "_" and four digits), so "A17_0003" gives "A17"; an ID
    // of five characters or fewer is returned unchanged.
    return schussID.size() > 5 ? schussID.substr(0, schussID.size() - 5) : schussID;
}

bool FreiMerkmalGleich(std::string_view a, std::string_view b)
{
    return vxlib::RemoveBlanks(a) == vxlib::RemoveBlanks(b);
}

// A trailing average over up to n values, with n below 1 taken as 1, written in place. The raw
// copy is needed because older raw values are still subtracted after werte has been overwritten.
// For example, n=3 and 3, 6, 9, 12 give 3, 4.5, 6, 9 and return 9. The maximum starts at 0, so an
// empty or all-negative curve returns 0.
double GleitenderMittelwert(std::vector<float>& werte, int n)
{
    const std::size_t laenge = static_cast<std::size_t>(std::max(n, 1));
    const std::vector<float> roh = werte;
    double summe = 0;
    std::size_t k = 0;
    double max = 0;
    for (std::size_t i = 0; i < roh.size(); ++i) {
        summe += roh[i];
        if (k < laenge)
            ++k;
        else
            summe -= roh[i - laenge];
        const double y = summe / static_cast<double>(k);
        werte[i] = static_cast<float>(y);
        max = std::max(max, y);
    }
    return max;
}

} // namespace prv
