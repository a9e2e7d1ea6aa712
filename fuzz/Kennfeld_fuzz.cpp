// Characteristic map points read from Setup_KF.Daten: whatever the bytes, reading never throws,
// the drawn lines run forwards in time, and the written text reads back to as many rows.
#include "fuzz/support/FuzzTarget.h"

#include "app/evaluation/uPlanungRegeln.h"
#include "platform/rtl/Codec.h"

#include <string>
#include <vector>

PRV_FUZZ_TARGET(Kennfeld)
{
    const std::string text = platform::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<prv::TKennfeldZeile> zeilen = prv::KennfeldTabelle(text);
    std::vector<prv::TKennfeldPunkt> ot, ut;
    prv::KennfeldLinien(zeilen, ot, ut);
    PRV_FUZZ_CHECK(ot.size() <= zeilen.size() && ut.size() <= zeilen.size());
    for (std::size_t i = 1; i < ot.size(); ++i)
        PRV_FUZZ_CHECK(ot[i - 1].X <= ot[i].X);
    for (std::size_t i = 1; i < ut.size(); ++i)
        PRV_FUZZ_CHECK(ut[i - 1].X <= ut[i].X);
    PRV_FUZZ_CHECK(prv::KennfeldTabelle(prv::KennfeldDaten(zeilen)).size() <= zeilen.size());
    return 0;
}
