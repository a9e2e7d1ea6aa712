#pragma once
// The sample intervals the transient recorder can choose, and the choice of the interval for a
// record: the largest interval not above the wish (the smallest when the wish lies below it),
// made coarser until the record, pretrigger included, fits the recorder's 262,144 samples.
#include <array>
#include <cstdint>

namespace prv {

// Interval table in ns: 20, 40, 80, 100, 200, 400, 500, 800, then 1, 2, 4, 5, 8 times each
// power of ten from 1000 to 10,000,000, then 100,000,000. The choice uses the first 33 entries.
extern const std::array<std::int64_t, 34> SampleIntervalle;
inline constexpr std::int64_t MaxRecorderSamples = 262144;

// Interval in ns for a record of dauerNs with pretriggerProz % more before the trigger and a
// wished interval of wunschNs.
std::int64_t ChooseSampleInterval(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t wunschNs);

} // namespace prv
