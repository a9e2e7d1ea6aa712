#pragma once
// The simulated ignition device: commands of one letter ended by ";", replies ended by CR LF.
//
//   "M;"               -> "M;<milliohms>" after the measuring time, "M;E1" without contact
//   "V;"               -> "V;<version text>"
//   "S;"               -> "S;<d0..d5><ready digit>"
//   "S<d0..d5>;"       -> "S<d0..d5>" (six digits kept; d1..d4 route the recorder channels:
//                         0 the amplifier or the device, any other digit the external input;
//                         d5 is the trigger source 0..6, any other digit triggers nothing)
//   "P<a>,<b>,<c>,<d>[,<e>];" -> "P<a>,<b>,<c>,<d>[,<e>]" (pulse kept: current mA, firing ramp
//                         0.01 A/us, function-test ramp 0.1 A/s, duration 0.1 us, record ms)
//   "Z;"               -> fires with the kept pulse; after the pulse, the record time and the
//                         measuring time: "Z;<milliohms after>" when the igniter fired and its
//                         bridge is still measurable, "Z;F1" not fired, "Z;F2" fired but open,
//                         "Z;F3" neither; "Z;E1" without contact and "Z;E3" with the safety
//                         loop open, both without firing
//   "R;"               -> "R;"
// Anything else, and values out of range, get "<letter>;E0"; a frame longer than the input
// buffer is dropped unanswered. Injected codes replace the next reply of a command by
// "<letter>;<code>" (an injected F code still fires).
#include <deque>
#include <map>
#include <string>

#include "sim/benchsim/BenchWorld.h"
#include "sim/benchsim/SerialDevice.h"

namespace sim {

class TIgnitionDevice : public TSerialDevice {
public:
    explicit TIgnitionDevice(TBenchWorld& world);

    // The next `count` replies to `command` (M, Z, V, S, P or R) become "<command>;<code>",
    // code E0..E9, F0..F9 or B. Count 0 drops the injection.
    void InjectCode(char command, const std::string& code, int count);
    void ClearCodes() { FCodes.clear(); }
    static bool ValidCode(const std::string& code);

    static constexpr std::size_t InputBuffer = 64;

protected:
    void Handle(std::string_view frame, TNs now, TReply& reply) override;

private:
    void Fire(TNs now, const std::string& injected, TReply& reply);

    TBenchWorld& FWorld;
    std::map<char, std::deque<std::string>> FCodes;
};

// Reads the values of a pulse command ("2500,100,5,100,10"); false when they are malformed
// or out of the device's ranges.
bool ParsePulse(std::string_view text, TPulse& pulse);
// Reads six switch digits; false when there are not exactly six digits.
bool ParseSwitches(std::string_view text, std::array<int, 6>& switches);

} // namespace sim
