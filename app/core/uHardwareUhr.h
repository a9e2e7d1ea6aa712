#pragma once
// The one clock of the device layer: every pause (DelayMs) and every time-out of the ignition
// device, the charge amplifiers, the port supervision and the transient recorder reads the
// time and waits through it. The program uses the system's millisecond clock and DelayMs;
// tests install a clock of their own, so that a time-out of seconds costs them no real time.
#include <cstdint>

namespace prv {

class THardwareUhr {
public:
    virtual ~THardwareUhr();
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t Jetzt() = 0;
    // Pauses `ms` milliseconds while the application processes its messages; ends early when
    // the program is ending. 0 returns at once.
    virtual void Warte(std::uint32_t ms) = 0;
    // Pauses `ms` milliseconds while the application processes its messages, the full time
    // also when the program is ending: the last message stays readable before the end.
    virtual void WarteGanz(std::uint32_t ms) = 0;
};

// The system's clock: GetTickCount64 and DelayMs (longer pauses in several steps).
class TSystemUhr : public THardwareUhr {
public:
    std::uint64_t Jetzt() override;
    void Warte(std::uint32_t ms) override;
    void WarteGanz(std::uint32_t ms) override;
};

// The installed clock (the system's when none is installed).
THardwareUhr& HardwareUhr();
// Installs a clock, which the caller keeps alive, and returns the one installed before
// (nullptr for the system's). nullptr restores the system's clock.
THardwareUhr* SetHardwareUhr(THardwareUhr* uhr);

// The pause of the device layer: HardwareUhr().Warte(ms).
void HardwareDelayMs(std::uint32_t ms);

} // namespace prv
