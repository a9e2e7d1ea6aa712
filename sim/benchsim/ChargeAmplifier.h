#pragma once
// A simulated charge amplifier: frames of items joined by ":" and ended by CR; each item is a
// two-letter code (any case) with a value to set or without one to ask. The reply lists the
// items of the frame that the amplifier took, each with the value now in effect, joined by
// ":" and ended by CR:
//
//   TC<0..2>  time constant (0 DC long, 1 short, 2 medium)     -> "TC<d>"
//   LP<0..8>  low pass (0 off, 1 10 Hz .. 8 30 kHz)             -> "LP<d>"
//   TS<x>     sensitivity in pC per unit, 0 < x < 10000        -> "TS<x with 4 decimals>"
//   SC<x>     scale in units per volt, 0 < x < 1000000         -> "SC<x with 3 decimals>"
//   RO<0|1>   reset / operate (a reset clears the overload)     -> "RO<d>"
//   CE        error bits (1 syntax, 2 buffer overflow, 8 overload, 16 zero point); syntax
//             and overflow are cleared once reported            -> "CE<bits>"
//   CV        firmware version                                  -> "CV<version>"
//   CT<d>, CH<d>  control mode and channel                      -> "CT<d>", "CH<d>"
//
// An unknown code, a malformed value or a value out of range sets the syntax bit and is left
// out of the reply; a frame of nothing but such items gets no reply. A frame longer than the
// input buffer sets the overflow bit and is dropped.
#include "sim/benchsim/BenchWorld.h"
#include "sim/benchsim/SerialDevice.h"

namespace sim {

class TChargeAmplifier : public TSerialDevice {
public:
    TChargeAmplifier(TBenchWorld& world, int index);

    static constexpr std::size_t InputBuffer = 64;
    static constexpr const char* VersionText = "2.10";

protected:
    void Handle(std::string_view frame, TNs now, TReply& reply) override;
    void Overflow(TNs now) override;

private:
    // Handles one item; appends what it reports to `report` and returns false on an error.
    bool Item(std::string_view item, std::string& report);

    TBenchWorld& FWorld;
    const int FIndex;
};

} // namespace sim
