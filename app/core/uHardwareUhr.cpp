/*
 * Supplies the device layer's clock: HardwareUhr returns the clock set by SetHardwareUhr, or a
 * static TSystemUhr when none is set, and HardwareDelayMs waits through it.
 */
#include "app/core/uHardwareUhr.h"

#include <algorithm>

#include "lib/VXLIB_INI.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"

namespace prv {

namespace {

// Not owned; null selects the system clock.
THardwareUhr* installedUhr = nullptr;

} // namespace

THardwareUhr::~THardwareUhr() = default;

std::uint64_t TSystemUhr::Jetzt()
{
    return platform::GetTickCount64();
}

void TSystemUhr::Warte(std::uint32_t ms)
{
    // Short steps: a wait of the library runs its full time, the device waits end with the
    // program.
    do {
        // Steps of at most 10 ms mean the program's end is checked at least every 10 ms; with ms 0
        // the loop runs once with a zero step.
        const std::uint32_t step = std::min<std::uint32_t>(ms, 10);
        vxlib::DelayMs(static_cast<std::uint16_t>(step));
        ms -= step;
    } while (ms > 0 && !platform::ProgramEnding());
}

void TSystemUhr::WarteGanz(std::uint32_t ms)
{
    while (ms > 0) {
        // Steps of at most 1000 fit DelayMs's 16-bit argument: 2500 ms runs as 1000, 1000, 500.
        const std::uint32_t step = std::min<std::uint32_t>(ms, 1000);
        vxlib::DelayMs(static_cast<std::uint16_t>(step));
        ms -= step;
    }
}

THardwareUhr& HardwareUhr()
{
    static TSystemUhr systemUhr;
    return installedUhr ? *installedUhr : systemUhr;
}

THardwareUhr* SetHardwareUhr(THardwareUhr* uhr)
{
    THardwareUhr* const previous = installedUhr;
    installedUhr = uhr;
    return previous;
}

void HardwareDelayMs(std::uint32_t ms)
{
    HardwareUhr().Warte(ms);
}

} // namespace prv
