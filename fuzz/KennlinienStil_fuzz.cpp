// The chart style file of the map charts: whatever the bytes, reading never throws, never gives
// more series than allowed, and what is written reads back the same.
#include "fuzz/support/FuzzTarget.h"

#include "app/evaluation/uPlanungRegeln.h"

#include <string_view>
#include <vector>

PRV_FUZZ_TARGET(KennlinienStil)
{
    const std::vector<prv::TSerienStil> serien
        = prv::KennlinienStilLesen(std::string_view(reinterpret_cast<const char*>(data), size));
    PRV_FUZZ_CHECK(serien.size() <= static_cast<std::size_t>(prv::MaxStilSerien));
    for (const prv::TSerienStil& s : serien)
        PRV_FUZZ_CHECK(!s.Farbe || *s.Farbe <= 0xFFFFFF);
    PRV_FUZZ_CHECK(prv::KennlinienStilLesen(prv::KennlinienStilText(serien)) == serien);
    return 0;
}
