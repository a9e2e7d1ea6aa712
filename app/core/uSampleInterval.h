#pragma once
// The sample intervals the transient recorder can choose, the record it takes of an instrument,
// and the choice of the interval for a record: the largest interval not above the wish (the
// smallest when the wish lies below it), made coarser until the record, pretrigger included,
// fits the recorder's 262,144 samples.
#include <array>
#include <cstdint>
#include <string>

namespace prv {

// Interval table in ns: 20, 40, 80, 100, 200, 400, 500, 800, then 1, 2, 4, 5, 8 times each
// power of ten from 1000 to 10,000,000, then 100,000,000. The choice uses the first 33 entries.
extern const std::array<std::int64_t, 34> SampleIntervalle;
inline constexpr std::int64_t MaxRecorderSamples = 262144;

// The pretrigger the set-up works with: its size in %, at least 1 (and at most 1,000,000).
std::int32_t WirksamerPretrigger(std::int64_t pretriggerProz);

// The sample at which an instrument puts the trigger in a record of `laenge` samples with the
// pre-sample ratio `anteil` (0 to 1): the nearest, halves up.
std::int64_t TriggerSample(double anteil, std::int64_t laenge);

// The record the set-up asks of an instrument for dauerNs after the trigger at intervallNs: the
// samples of the duration, and the pretrigger's share of them (rounded up) twice more; the
// instrument puts the trigger at the pretrigger's share of the whole record. The samples from
// the trigger on then cover the duration for every pretrigger up to 50 %.
struct TRecordLaenge {
    std::int64_t Dauer = 0; // samples of the duration, Round(dauerNs / intervallNs)
    std::int64_t Laenge = 0; // samples asked for
    std::int64_t Nachlauf = 0; // samples from the trigger sample on
};
TRecordLaenge RecordLaenge(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t intervallNs);

// Why that record cannot be taken whole ("" when it can): more samples than the recorder
// holds, or a pretrigger that leaves less than the duration after the trigger.
std::string RecordFehler(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t intervallNs);

// Interval in ns for a record of dauerNs after the trigger with pretriggerProz % (its size
// counts) and a wished interval of wunschNs: the record as RecordLaenge reckons it.
std::int64_t ChooseSampleInterval(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t wunschNs);

// The nearest integer, halves to the even one, held inside the 64-bit range (0 for NaN).
std::int64_t RundeGerade64(double value);

// A duration in ms as whole ns, halves to the even one, held inside the 64-bit range (0 for
// NaN): a duration beyond it is still too long for any record.
std::int64_t MsInNs(double ms);

} // namespace prv
