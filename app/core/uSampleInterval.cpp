/*
 * Works out how many samples a record takes at a given interval and picks the interval from the
 * fixed table. RecordLaenge does the reckoning; RecordFehler turns its result into an operator
 * message, and ChooseSampleInterval calls it for each candidate until one fits MaxRecorderSamples.
 * The pretrigger always enters as its capped magnitude.
 */
#include "app/core/uSampleInterval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib/VXLIB_STR.h"

namespace prv {

const std::array<std::int64_t, 34> SampleIntervalle {20, 40, 80, 100, 200, 400, 500, 800, 1000, 2000, 4000,
    5000, 8000, 10000, 20000, 40000, 50000, 80000, 100000, 200000, 400000, 500000, 800000, 1000000, 2000000,
    4000000, 5000000, 8000000, 10000000, 20000000, 40000000, 50000000, 80000000, 100000000};

namespace {

constexpr std::int64_t MaxPretrigger = 1000000;

std::int64_t Betrag(std::int64_t pretriggerProz)
{
    // Clamping the negative side before negating keeps the most negative int64 from overflowing:
    // -5 gives 5, -2,000,000 gives 1,000,000.
    return std::min(pretriggerProz < 0 ? -std::max(pretriggerProz, -MaxPretrigger) : pretriggerProz, MaxPretrigger);
}

} // namespace

std::int32_t WirksamerPretrigger(std::int64_t pretriggerProz)
{
    return static_cast<std::int32_t>(std::max<std::int64_t>(Betrag(pretriggerProz), 1));
}

std::int64_t TriggerSample(double anteil, std::int64_t laenge)
{
    return std::llround(std::clamp(anteil, 0.0, 1.0) * static_cast<double>(laenge));
}

TRecordLaenge RecordLaenge(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t intervallNs)
{
    TRecordLaenge r;
    // A non-positive duration or interval leaves all three counts 0, so such a record always fits.
    if (dauerNs <= 0 || intervallNs <= 0)
        return r;
    r.Dauer = RundeGerade64(static_cast<double>(dauerNs) / static_cast<double>(intervallNs));
    if (r.Dauer > MaxRecorderSamples) {
        // Too long whatever the pretrigger adds.
        r.Laenge = r.Dauer;
        return r;
    }
    const std::int64_t p = Betrag(pretriggerProz);
    // Example: 1 ms at 1000 ns gives Dauer 1000; at 10 % vorlauf is 100, Laenge 1200, the trigger
    // at 120 and Nachlauf 1080. At 60 % Laenge is 2200, the trigger at 1320, and Nachlauf 880
    // falls short.
    const std::int64_t vorlauf = (r.Dauer * p + 99) / 100;
    r.Laenge = r.Dauer + 2 * vorlauf;
    r.Nachlauf = r.Laenge - TriggerSample(static_cast<double>(p) / 100.0, r.Laenge);
    return r;
}

std::string RecordFehler(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t intervallNs)
{
    const TRecordLaenge r = RecordLaenge(pretriggerProz, dauerNs, intervallNs);
    const double us = static_cast<double>(intervallNs) / 1000.0;
    if (r.Laenge > MaxRecorderSamples)
        return "mehr als " + std::to_string(MaxRecorderSamples) + " Samples bei " + vxlib::FloatToStrDecimals(3, us) + " µs";
    if (r.Nachlauf < r.Dauer)
        return "Pretrigger " + std::to_string(Betrag(pretriggerProz)) + " % lässt nach dem Trigger nur "
            + vxlib::FloatToStrDecimals(3, static_cast<double>(r.Nachlauf) * us / 1000.0) + " von "
            + vxlib::FloatToStrDecimals(3, static_cast<double>(dauerNs) / 1e6) + " ms";
    return {};
}

std::int64_t ChooseSampleInterval(std::int32_t pretriggerProz, std::int64_t dauerNs, std::int64_t wunschNs)
{
    constexpr std::size_t last = 32;
    std::size_t i = 0;
    // Stops at the first entry not below the wish, else at index 32; the next step goes one entry
    // finer unless the wish matched: 300 stops at 400 and takes 200, 10 keeps 20.
    while (i < last && SampleIntervalle[i] < wunschNs)
        ++i;
    if (SampleIntervalle[i] > wunschNs && i > 0)
        --i;
    // Index 32 is returned even when the record still exceeds the limit there.
    while (i < last && RecordLaenge(pretriggerProz, dauerNs, SampleIntervalle[i]).Laenge > MaxRecorderSamples)
        ++i;
    return SampleIntervalle[i];
}

std::int64_t RundeGerade64(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double grenze = 9.0e18;
    // The clamp keeps the cast defined; nearbyint rounds in the current mode, halves to even by
    // default.
    return static_cast<std::int64_t>(std::nearbyint(std::clamp(value, -grenze, grenze)));
}

std::int64_t MsInNs(double ms)
{
    return RundeGerade64(ms * 1e6);
}

} // namespace prv
