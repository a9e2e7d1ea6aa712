#include "app/core/uSampleInterval.h"

#include <cmath>
#include <cstdlib>

namespace prv {

const std::array<std::int64_t, 34> SampleIntervalle {20, 40, 80, 100, 200, 400, 500, 800, 1000, 2000, 4000,
    5000, 8000, 10000, 20000, 40000, 50000, 80000, 100000, 200000, 400000, 500000, 800000, 1000000, 2000000,
    4000000, 5000000, 8000000, 10000000, 20000000, 40000000, 50000000, 80000000, 100000000};

std::int64_t ChooseSampleInterval(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t wunschNs)
{
    constexpr std::size_t last = 32;
    // Record time with the pretrigger, rounded half to even; kept as a double so that no
    // duration can overflow it.
    const double record
        = std::nearbyint((std::fabs(pretriggerProz / 100.0) + 1.0) * static_cast<double>(dauerNs));
    std::size_t i = 0;
    while (i < last && SampleIntervalle[i] < wunschNs)
        ++i;
    if (SampleIntervalle[i] > wunschNs && i > 0)
        --i;
    while (record / static_cast<double>(SampleIntervalle[i]) > static_cast<double>(MaxRecorderSamples) && i < last)
        ++i;
    return SampleIntervalle[i];
}

} // namespace prv
