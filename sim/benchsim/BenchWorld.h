#pragma once
// The state of the simulated bench that its devices share: the installed igniter, the
// ignition device's pulse and switches, the charge amplifiers' settings and error bits, and
// every shot fired so far.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/benchsim/SerialDevice.h"
#include "sim/benchsim/model/BenchModel.h"

namespace sim {

// Error bits of a charge amplifier.
enum TAmplifierErrorBits : int {
    AmpErrSyntax = 1,
    AmpErrBufferOverflow = 2,
    AmpErrOverload = 8,
    AmpErrZero = 16,
};

struct TAmplifierDevice {
    TAmplifierState State;
    int Events = 0; // syntax and overflow bits, cleared when reported
    int Latched = 0; // overload, cleared by a reset
    int Injected = 0; // set from outside, kept until cleared from outside
    int CT = 0;
    int CH = 1;
    int ErrorBits() const { return Events | Latched | Injected; }
};

struct TBenchWorld {
    std::uint64_t Seed = 1;
    double NoiseV = 0.002;

    TIgniterSettings Igniter;
    std::uint64_t InstalledIgniter = 1; // number of the igniter in the holder
    bool InstalledFired = false; // it was fired and not yet replaced

    // Ignition device.
    TPulse Pulse;
    std::array<int, 6> Switches {};
    bool Ready = true;
    bool SafetyLoop = true;
    TNs ReplyNs = 5 * NsPerMs; // time to answer a plain command
    TNs MeasureNs = 50 * NsPerMs; // time to measure a resistance
    std::string Version = "KLD-4.50-sim";

    std::array<TAmplifierDevice, 2> Amp;

    std::vector<TShotSpec> Shots;

    // The igniter in the holder as drawn from the settings.
    TInstalledIgniter Installed() const;
    // The resistance the ignition device measures now in ohms; negative when the circuit is
    // open (no igniter, no contact, a burnt bridge).
    double MeasuredOhm() const;
    // The bench at `now` as a shot spec of the given kind (number 0 for the quiet bench).
    TShotSpec Describe(TShotKind kind, TNs now) const;
    // Fires the installed igniter at `start`: records the shot, latches the overload of an
    // amplifier driven beyond its output range, and installs a fresh igniter when the
    // settings say so.
    const TShotSpec& Fire(TShotKind kind, TNs start);
    // Installs a fresh igniter.
    void InstallNext();
};

} // namespace sim
