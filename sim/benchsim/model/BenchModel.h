#pragma once
// The physics of the simulated bench: one seeded model of a shot that the bench process (the
// ignition device and the charge amplifiers) and the instrument library share.
//
// A shot is described completely by a TShotSpec: the pulse the ignition device drove, its
// switch settings, the igniter that was fired (its drawn resistance, ignition delay and peak
// pressure), the two charge amplifiers' settings and the noise level. The bench records one
// spec per firing and hands it to the instrument library as text; the library computes the
// curves from it, so both sides agree on every value without sharing memory.
//
// Times of a shot are seconds after its start (the start of the current pulse, or the moment
// of an external firing); before the start every signal sits at its resting level.
//
// Signals at the instrument inputs, in volts:
//   instrument 0 (channels 1 and 2): the charge amplifiers' outputs, p * sensor / TS / SC,
//     high-passed by the time constant, low-passed by the filter, plus the amplifier's zero
//     level, clipped at +-10 V; 0 V while the amplifier is reset; 0 V on an external source.
//   instrument 1 (channels 3 and 4): the voltage over the igniter's bridge (I * R) and the
//     current monitor (8 V at the full scale of the current range: 500, 1000 or 5000 mA, the
//     smallest that holds the set current); 0 V on an external source or when the device did
//     not fire.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/benchsim/model/BenchText.h"

namespace sim {

// Nanoseconds of the system's monotonic clock, the time base shared by the bench process and
// the instrument library.
std::int64_t MonotonicNs();

// Default run folder of the bench: $XDG_RUNTIME_DIR/prv450-bench, else
// <temporary folder>/prv450-bench-<uid>.
std::string DefaultBenchFolder();
// The folder named by the environment variable PRV_BENCH_DIR, else DefaultBenchFolder().
std::string BenchFolderFromEnvironment();
// Name of the control socket inside the run folder.
inline constexpr const char* ControlSocketName = "control";

// Pulse parameters as the ignition device receives them.
struct TPulse {
    int CurrentMa = 1000; // mA
    int Ramp = 100; // firing ramp in 0.01 A/us
    int FTestRamp = 0; // function-test ramp in 0.1 A/s (kept, not used by the firing)
    int Duration = 20000; // pulse duration in 0.1 us
    int RecordMs = -1; // record time in ms; -1 when the command had four values

    double CurrentA() const { return CurrentMa / 1000.0; }
    double RampAPerS() const { return Ramp * 1e4; }
    double DurationS() const { return Duration * 1e-7; }
};

// Full scale in mA of the current monitor for a set current.
int CurrentRangeMa(int currentMa);

// Settings of one charge amplifier.
struct TAmplifierState {
    bool Operate = false;
    int TC = 0; // 0 DC (long), 1 short, 2 medium
    int LP = 0; // 0 off, 1..8: 10 Hz .. 30 kHz
    double TS = 1.0; // sensitivity set, pC per mechanical unit
    double SC = 1.0; // scale set, mechanical units per volt
    double Sensor = 0; // the sensor's true sensitivity, pC per unit; 0: the set TS
    double ZeroV = 0; // resting level of the output in volts

    // Output volts per mechanical unit.
    double Gain() const;
    // Time constant of the high pass in s; 0 for DC (long).
    double HighPassS() const;
    // Time constant of the low pass in s; 0 when off.
    double LowPassS() const;
};

inline constexpr double AmplifierOutputLimitV = 10.0;

enum class TShotKind { None, Device, External };

struct TShotSpec {
    std::uint64_t Number = 0; // 1 for the first shot; 0 for the quiet bench
    TShotKind Kind = TShotKind::None;
    std::int64_t StartNs = 0; // MonotonicNs() at the start
    std::uint64_t Seed = 0;
    double NoiseV = 0; // standard deviation of the input noise in volts
    TPulse Pulse;
    std::array<int, 6> Switches {}; // d0..d5
    // The igniter as fired.
    double ROhm = 0;
    bool Fires = false;
    double DelayMs = 0; // ignition delay after the start
    double PeakPressure = 0; // mechanical units
    double RiseMs = 0; // rise time constant of the pressure
    double DecayMs = 0; // decay time constant of the pressure
    double AfterOhm = 0; // resistance after the firing; negative: not measurable
    std::array<TAmplifierState, 2> Amp;

    std::string Format() const;
    static bool Parse(std::string_view text, TShotSpec& spec);
};

const char* ShotKindName(TShotKind kind);

// Whether the instruments' external trigger input sees this shot: the ignition device passes
// the start of its own firing with trigger source 0 (internal) and the start of an external
// firing with trigger sources 1 and 2 (external); sources 3 to 6 trigger on a pressure channel.
bool ExternalTriggerSees(const TShotSpec& spec);

// The igniter settings of the bench; each installed igniter is drawn from them with the seed.
struct TIgniterSettings {
    double ROhm = 2.0;
    bool Fires = true;
    double DelayMs = 1.5;
    double AfterOhm = -2; // resistance after firing: -2 the same as before, -1 not measurable
    bool Contact = true; // the igniter is connected
    double PeakPressure = 50;
    double RiseMs = 0.5;
    double DecayMs = 20;
    double Scatter = 0.02; // relative spread of resistance, delay and peak pressure
    bool AutoSwap = true; // a fresh igniter is installed after every firing

    // Applies key=value settings (r, fires, delay, after, contact, pmax, rise, decay, scatter,
    // swap); on a bad key or value nothing changes and `error` says why.
    bool Apply(const TKeyValues& values, std::string& error);
    TKeyValues Values() const;
};

// The igniter with number `index` as drawn from the settings and the seed.
struct TInstalledIgniter {
    std::uint64_t Index = 0;
    double ROhm = 0;
    double DelayMs = 0;
    double PeakPressure = 0;
    double AfterOhm = 0; // negative: not measurable
};
TInstalledIgniter DrawIgniter(const TIgniterSettings& settings, std::uint64_t seed, std::uint64_t index);

// Noise of unit standard deviation, bounded by +-2*sqrt(3), the same for the same arguments.
double NoiseSample(std::uint64_t seed, std::uint64_t stream, std::int64_t index);
// A stream number for the noise of one channel of one record.
std::uint64_t NoiseStream(std::uint64_t record, int instrument, int channel);

// A sum of decaying exponentials that starts at a time t0: sum c_k * exp(-l_k (t - t0)) for
// t >= t0, 0 before. The coefficients sum to 0, so the curve starts continuously at 0.
class TExpSum {
public:
    TExpSum() = default;
    void Add(double coefficient, double rate) { FTerms.push_back({coefficient, rate}); }
    void SetStart(double t0) { FStart = t0; }
    void Scale(double factor);
    // The response of a first-order low pass with time constant tau (a high pass for HighPass).
    void LowPass(double tau);
    void HighPass(double tau);
    double At(double t) const;
    bool Empty() const { return FTerms.empty(); }
    double Start() const { return FStart; }
    // The slowest and the fastest time constant of the terms in s (0 for none).
    double SlowestS() const;
    double FastestS() const;

private:
    struct TTerm {
        double C, L;
    };
    std::vector<TTerm> FTerms;
    double FStart = 0;
};

// The signal at one input of one instrument during a shot.
class TChannelSignal {
public:
    TChannelSignal(const TShotSpec& spec, int instrument, int channel);
    // Volts at time t (s after the shot start), noise-free.
    double At(double t) const;
    // Highest and lowest value after the start, noise-free.
    double Peak() const { return FPeak; }
    double PeakTime() const { return FPeakTime; }
    double Trough() const { return FTrough; }
    // The first time at or after `from` at which the signal crosses `level` upwards (kind 1),
    // downwards (kind 2) or either way (kind 0), looking no further than `until`.
    bool FindCrossing(double level, int kind, double from, double until, double& time) const;

private:
    enum class TShape { Constant, Pulse, Pressure };
    void FindExtremes();
    double Horizon() const;
    double Resolution() const;

    TShape FShape = TShape::Constant;
    double FRest = 0; // value before the start and while nothing happens
    double FFactor = 0; // volts per ampere (pulse)
    TPulse FPulse;
    TExpSum FCurve; // pressure channels, in volts
    double FClip = 0; // 0: no clipping
    double FPeak = 0, FPeakTime = 0, FTrough = 0;
};

// The pulse current in A at time t of a device shot.
double PulseCurrentA(const TPulse& pulse, double t);
// Peak current in A and energy in the bridge in J of a pulse through r ohms.
double PulsePeakA(const TPulse& pulse);
double PulseEnergyJ(const TPulse& pulse, double rOhm);
// The pressure in mechanical units at time t of a shot.
double PressureAt(const TShotSpec& spec, double t);
// Time of the pressure peak after the start, in s (0 when the igniter did not fire).
double PressurePeakTime(const TShotSpec& spec);

// What the station must measure for a shot, as key=value words.
TKeyValues ExpectedValues(const TShotSpec& spec);

// Quantises volts to the code of a `bits`-bit converter over +-range and back to volts.
double Quantise(double volts, double range, int bits);

} // namespace sim
