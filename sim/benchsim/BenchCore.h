#pragma once
// The simulated bench without its I/O: the shared world, the ignition device, the two charge
// amplifiers and the control commands. TBench (BenchSim.h) puts it on pseudo-terminals and a
// socket; tests and the fuzz target drive it directly.
//
// Control commands are one line each; every reply is one line, "OK" with words after it, or
// "ERR <reason>". Device names: zg, lv1, lv2.
//
//   ping | help | info | instruments
//   fire                                 external firing of the installed igniter
//   igniter [key=value ...] | igniter new
//   zg [ready=0|1] [safety=0|1] [reply=<ms>] [measure=<ms>]
//   amp <1|2> [sensor=<pC per unit>|matched] [zero=<V>]
//   noise [<V>]
//   shots | shot <n> | snapshot | expect [<n>]
//   sent <dev> [clear]
//   fault <dev> silent [<n>|on|off]
//   fault <dev> split [<n>|on|off [<pause ms>]]
//   fault <dev> gone|back|clear
//   fault zg code <M|Z|V|S|P|R> <E0..E9|F0..F9|B> [<n>]
//   fault <lv1|lv2> ce <bits>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sim/benchsim/BenchWorld.h"
#include "sim/benchsim/ChargeAmplifier.h"
#include "sim/benchsim/IgnitionDevice.h"

namespace sim {

enum TBenchDevice { DevZG = 0, DevLV1 = 1, DevLV2 = 2, DeviceCount = 3 };
const char* DeviceName(int device);
// The device of a name, -1 for none.
int DeviceByName(std::string_view name);

struct TBenchConfig {
    std::uint64_t Seed = 1;
    std::uint32_t Serial12 = 21012;
    std::uint32_t Serial34 = 21034;
};

class TBenchCore {
public:
    explicit TBenchCore(const TBenchConfig& config);

    // Runs one control command at `now`.
    std::string Execute(std::string_view line, TNs now);

    TSerialDevice& Device(int device);
    TBenchWorld& World() { return FWorld; }
    const TBenchConfig& Config() const { return FConfig; }
    bool Present(int device) const { return FPresent[static_cast<std::size_t>(device)]; }

    // Called when a device disappears (false) or comes back (true); the bench removes or
    // recreates its line. False refuses the change.
    std::function<bool(int device, bool present)> OnPresence;
    // Extra words for "info" (paths of the lines and the socket).
    std::function<std::string()> OnInfo;

private:
    std::string Fault(const std::vector<std::string_view>& words);
    bool SetPresent(int device, bool present);

    TBenchConfig FConfig;
    TBenchWorld FWorld;
    TIgnitionDevice FZG;
    TChargeAmplifier FLV1;
    TChargeAmplifier FLV2;
    std::array<bool, DeviceCount> FPresent {true, true, true};
};

} // namespace sim
