// The simulated instrument library: two two-channel instruments of the simulated bench.
//
// The instruments are the bench's: LstUpdate asks the bench (its run folder from the
// environment variable PRV_BENCH_DIR, else the default folder) for their serial numbers, and a
// started measurement asks it for the shots fired since the start. The samples are computed
// here from the shot's description with the same model the bench uses, so they agree with the
// bench's expected values.
//
// Instrument "12" (the bench's first serial number) carries the two charge amplifier outputs,
// instrument "34" the ignition voltage and the current monitor. The external trigger input of
// both sees the start of every shot that the ignition device's trigger source passes on;
// channel triggers look at the noise-free signal. A trigger time-out without a trigger, and a
// forced trigger, record the quiet bench.
#define PRV_INSTRUMENT_LIBRARY
#include "sim/instrsim/InstrumentApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/benchsim/model/BenchClient.h"
#include "sim/benchsim/model/BenchModel.h"

namespace {

using sim::TShotSpec;

// The base of every sample frequency: Achievable divides it by a whole number, so a wish of 1e6 Hz
// is met exactly with divider 100.
constexpr double MaxFrequency = 100e6;
constexpr double MaxDivider = 1e9; // the lowest frequency is 0.1 Hz
// ScpSetRecordLength clips longer record lengths to this.
constexpr std::uint64_t MaxRecordLength = 262144;
// Must stay in ascending order: ScpChSetRange takes the first range at or above the wish, and the
// last entry when none is.
constexpr double Ranges[] = {0.2, 0.4, 0.8, 2, 4, 8, 20, 40, 80};
// ScpSetResolution picks the nearest entry, and a tie keeps the earlier, lower one. For example,
// 10 bits is 2 away from both 8 and 12, so it becomes 8.
constexpr std::uint8_t Resolutions[] = {8, 12, 14, 16};
// Passed to every bench request as its time limit in milliseconds.
constexpr int BenchTimeoutMs = 2000;
// Noise records of the quiet bench lie apart from those of the shots.
constexpr std::uint64_t QuietRecords = 1ull << 62;

// One channel's settings. By default the channel is enabled with the 8 V range, DC coupling, a
// rising edge at an absolute 0 V, and its trigger off.
struct TChannel {
    bool Enabled = true;
    double Range = 8;
    std::uint64_t Coupling = InstrCouplingDC;
    bool TriggerEnabled = false;
    std::uint64_t TriggerKind = InstrTriggerRisingEdge;
    std::uint32_t LevelMode = InstrTriggerLevelAbsolute;
    double Level = 0;

    // A relative level maps 0..1 onto -Range..+Range. For example, 0.75 with range 8 gives (1.5 -
    // 1) * 8 = 4 V. Changing the level mode does not convert Level, so the same number is read the
    // new way.
    double LevelVolts() const { return LevelMode == InstrTriggerLevelAbsolute ? Level : (2 * Level - 1) * Range; }
};

// The settings the setters change. ScpStart copies them into TInstrument::Armed, so a change made
// during a measurement applies only to the next one.
struct TSetup {
    std::uint32_t Mode = InstrMeasureModeBlock;
    std::uint8_t Bits = 12;
    std::uint64_t Length = 5000;
    double Frequency = 1e6;
    double PreRatio = 0;
    double TimeOut = InstrTimeOutInfinite;
    TChannel Channel[2];
    bool ExtEnabled = false;
    std::uint64_t ExtKind = InstrTriggerRisingEdge;

    // Rounds half up and caps at Length. For example, ratio 0.25 with 5000 samples gives 1250
    // pre-samples, the index of the trigger point.
    std::uint64_t PreSamples() const
    {
        return std::min<std::uint64_t>(Length, static_cast<std::uint64_t>(std::floor(PreRatio * static_cast<double>(Length) + 0.5)));
    }
    // The time the samples after the trigger point take. For example, 5000 samples, ratio 0 and 1
    // MHz give 5000 / 1e6 s = 5,000,000 ns.
    std::int64_t PostNs() const { return std::llround(static_cast<double>(Length - PreSamples()) / Frequency * 1e9); }
};

// Idle until the first ScpStart. Armed while waiting for a shot, the time-out or a forced trigger.
// Triggered once the trigger time is fixed; the data is ready when ReadyNs has passed.
enum class TRun { Idle, Armed, Triggered };

struct TInstrument {
    int Index = 0; // 0: channels 1 and 2, 1: channels 3 and 4
    // Zero until a successful LstUpdate; Listed matches serial numbers against it.
    std::uint32_t Serial = 0;
    // Set by LstOpenOscilloscope. In this file only LstUpdate's reset, on a changed serial number,
    // clears it.
    bool Open = false;
    TSetup Setup;
    TRun Run = TRun::Idle;
    TSetup Armed; // the setup of the running or last measurement
    // Monotonic ns at ScpStart. With the deadline, it bounds the window in which channel triggers
    // are searched.
    std::int64_t ArmNs = 0;
    std::uint64_t NextShot = 0; // the first shot not yet looked at
    // Monotonic ns when the samples after the trigger are complete: the trigger time plus
    // Armed.PostNs().
    std::int64_t ReadyNs = 0;
    TShotSpec Spec; // what was recorded
    double TriggerAt = 0; // s after the shot's start
    // Selects the noise: the shot's number for a shot, or QuietRecords plus a count for a quiet
    // record.
    std::uint64_t NoiseRecord = 0;
    // Incremented per quiet record, so successive quiet records get different noise records.
    std::uint64_t QuietCount = 0;
};

// The one process-wide state. Every access goes through Lock.
struct TLibrary {
    std::mutex Lock;
    bool Initialised = false;
    // What LibGetLastStatus reports. Call resets it to success before each function body, so it
    // describes only the latest call.
    std::int32_t Status = InstrStatusSuccess;
    // Replaced by each LstUpdate; every bench request goes to this folder.
    std::string Folder;
    bool Listed = false; // the bench answered the last device list update
    TInstrument Instrument[2];
};

// A function-local static, so it is constructed on first use, and that construction is
// thread-safe.
TLibrary& Lib()
{
    static TLibrary library;
    return library;
}

// Runs `body` under the library's lock with the status reset, after checking initialisation.
template<class R, class F> R Call(R failed, F body)
{
    TLibrary& lib = Lib();
    std::lock_guard lock(lib.Lock);
    if (!lib.Initialised) {
        lib.Status = InstrStatusNotInitialized;
        return failed;
    }
    // The body may overwrite this with a failure or an adjustment. The body runs with the
    // non-recursive lock held, so it must not call an exported function.
    lib.Status = InstrStatusSuccess;
    return body(lib);
}

// Handles 1 and 2 map to Instrument[0] and Instrument[1]. Any other handle, or a closed
// instrument, fails with InstrStatusInvalidHandle.
template<class R, class F> R WithInstrument(TInstrHandle handle, R failed, F body)
{
    return Call(failed, [&](TLibrary& lib) {
        if (handle < 1 || handle > 2 || !lib.Instrument[handle - 1].Open) {
            lib.Status = InstrStatusInvalidHandle;
            return failed;
        }
        return body(lib, lib.Instrument[handle - 1]);
    });
}

// Channels 0 and 1 only. The body gets the channel in Setup, not the armed copy.
template<class R, class F> R WithChannel(TInstrHandle handle, std::uint16_t channel, R failed, F body)
{
    return WithInstrument(handle, failed, [&](TLibrary& lib, TInstrument& instrument) {
        if (channel > 1) {
            lib.Status = InstrStatusInvalidChannel;
            return failed;
        }
        return body(lib, instrument, instrument.Setup.Channel[channel]);
    });
}

// Takes a value when it is one the instrument knows; returns the value in effect.
template<class T> T Choose(TLibrary& lib, T& field, T value, bool known)
{
    if (known)
        field = value;
    else
        lib.Status = InstrStatusInvalidValue;
    return field;
}

// The instrument listed under a serial number, or null (status set).
TInstrument* Listed(TLibrary& lib, std::uint32_t idKind, std::uint32_t id)
{
    // Only look-ups by serial number are supported.
    if (idKind != InstrIdKindSerialNumber) {
        lib.Status = InstrStatusInvalidValue;
        return nullptr;
    }
    // While the last LstUpdate failed, every serial number fails here, even one listed before.
    // Handles that are already open keep working.
    for (TInstrument& instrument : lib.Instrument)
        if (lib.Listed && instrument.Serial == id)
            return &instrument;
    lib.Status = InstrStatusInvalidSerialNumber;
    return nullptr;
}

// Builds a client for the current folder for each request; `words` receives the answer.
bool Ask(const TLibrary& lib, const std::string& command, std::string& words)
{
    return sim::TBenchClient(lib.Folder).RequestOk(command, words, BenchTimeoutMs);
}

// False when the request fails or the answer does not parse as a shot description.
bool AskSpec(const TLibrary& lib, const std::string& command, TShotSpec& spec)
{
    std::string words;
    return Ask(lib, command, words) && TShotSpec::Parse(words, spec);
}

// Expects the answer to carry the key "count".
bool ShotCount(const TLibrary& lib, std::uint64_t& count)
{
    std::string words;
    sim::TKeyValues values;
    return Ask(lib, "shots", words) && sim::TKeyValues::Parse(words, values) && values.Find("count")
        && sim::ParseUnsigned(*values.Find("count"), count);
}

// The frequency the instrument makes of a wish: the maximum divided by a whole number.
double Achievable(double wish, std::int32_t& status)
{
    // Written as !(wish > 0) so that NaN fails too.
    if (!(wish > 0)) {
        status = InstrStatusInvalidValue;
        return 0;
    }
    // Examples: 3e6 Hz gives 33.33, rounded to 33, which yields 3.0303e6 Hz (modified). 300e6 Hz
    // gives 0.33, rounded to 0, clamped to 1 (clipped, 100e6 Hz). 0.05 Hz gives 2e9, clamped to
    // 1e9 (clipped, 0.1 Hz).
    double divider = std::round(MaxFrequency / wish);
    if (divider < 1 || divider > MaxDivider) {
        divider = std::clamp(divider, 1.0, MaxDivider);
        status = InstrStatusValueClipped;
    }
    const double frequency = MaxFrequency / divider;
    // Reports a modification only when nothing was clipped, within a relative tolerance of 1e-9.
    if (status == InstrStatusSuccess && std::abs(frequency - wish) > 1e-9 * wish)
        status = InstrStatusValueModified;
    return frequency;
}

// Records the bench at rest with the trigger point at t = 0. ReadyNs counts from the given trigger
// time: the deadline for a time-out, or now for a forced trigger.
void RecordQuiet(TLibrary& lib, TInstrument& instrument, std::int64_t triggerNs)
{
    TShotSpec quiet;
    if (!AskSpec(lib, "snapshot", quiet))
        quiet = TShotSpec {}; // the bench is gone: nothing on the inputs
    instrument.Spec = quiet;
    instrument.TriggerAt = 0;
    instrument.NoiseRecord = QuietRecords + instrument.QuietCount++;
    instrument.ReadyNs = triggerNs + instrument.Armed.PostNs();
    instrument.Run = TRun::Triggered;
}

// The trigger time of a shot in ns, or -1 when no enabled source sees it before `untilNs`.
std::int64_t TriggerOf(const TInstrument& instrument, const TShotSpec& shot, std::int64_t untilNs)
{
    // Uses the armed copy, so settings changed since ScpStart do not affect this measurement.
    const TSetup& setup = instrument.Armed;
    double best = -1;
    // The external input sees the shot at its start, offset 0.
    if (setup.ExtEnabled && sim::ExternalTriggerSees(shot))
        best = 0;
    // The search window runs from the arm time to the deadline, both in seconds relative to the
    // shot's start.
    const double from = static_cast<double>(instrument.ArmNs - shot.StartNs) / 1e9;
    // With no deadline, 1e9 s stands in for an open end.
    const double until = untilNs < 0 ? 1e9 : static_cast<double>(untilNs - shot.StartNs) / 1e9;
    for (int channel = 0; channel < 2; ++channel) {
        const TChannel& ch = setup.Channel[channel];
        if (!ch.Enabled || !ch.TriggerEnabled)
            continue;
        const sim::TChannelSignal signal(shot, instrument.Index, channel);
        double at = 0;
        // The earliest time among the external input and the enabled channel triggers wins.
        if (signal.FindCrossing(ch.LevelVolts(), static_cast<int>(ch.TriggerKind), from, until, at)
            && (best < 0 || at < best))
            best = at;
    }
    if (best < 0)
        return -1;
    const std::int64_t ns = shot.StartNs + std::llround(best * 1e9);
    // Also rejects the external trigger at the shot's start when that start falls after the
    // deadline.
    return untilNs >= 0 && ns > untilNs ? -1 : ns;
}

// Looks at the shots fired since the start and at the time-out.
void Watch(TLibrary& lib, TInstrument& instrument)
{
    // Does nothing unless armed, so a finished measurement keeps its record.
    if (instrument.Run != TRun::Armed)
        return;
    const std::int64_t now = sim::MonotonicNs();
    const double timeOut = instrument.Armed.TimeOut;
    // A deadline of -1 means no time-out.
    const std::int64_t deadline = timeOut < 0 ? -1 : instrument.ArmNs + std::llround(timeOut * 1e9);
    std::uint64_t count = 0;
    if (ShotCount(lib, count)) {
        // Looks at shots NextShot..count inclusive. A failed request breaks out and leaves
        // NextShot at that shot, so it is asked again on the next poll.
        for (; instrument.NextShot <= count; ++instrument.NextShot) {
            TShotSpec shot;
            if (!AskSpec(lib, "shot " + std::to_string(instrument.NextShot), shot))
                break;
            const std::int64_t trigger = TriggerOf(instrument, shot, deadline);
            if (trigger >= 0) {
                instrument.Spec = shot;
                instrument.TriggerAt = static_cast<double>(trigger - shot.StartNs) / 1e9;
                instrument.NoiseRecord = shot.Number;
                instrument.ReadyNs = trigger + instrument.Armed.PostNs();
                instrument.Run = TRun::Triggered;
                ++instrument.NextShot;
                return;
            }
        }
    } else {
        // Falls through to the time-out check, so a gone bench still ends a timed measurement with
        // a quiet record.
        lib.Status = InstrStatusObjectGone;
    }
    // Shots are checked before the time-out, so a shot that triggered before the deadline wins
    // even when polled late. The quiet record uses the deadline, not now, as its trigger time.
    if (deadline >= 0 && now >= deadline)
        RecordQuiet(lib, instrument, deadline);
}

// Polls Watch first, so asking for readiness is what moves a measurement forward.
bool DataReady(TLibrary& lib, TInstrument& instrument)
{
    Watch(lib, instrument);
    return instrument.Run == TRun::Triggered && sim::MonotonicNs() >= instrument.ReadyNs;
}

// Returns 0, with Listed's status, for an unknown serial number.
std::uint32_t ListValue(std::uint32_t idKind, std::uint32_t id, std::uint32_t (*value)(const TInstrument&))
{
    return Call<std::uint32_t>(0, [&](TLibrary& lib) -> std::uint32_t {
        const TInstrument* instrument = Listed(lib, idKind, id);
        return instrument ? value(*instrument) : 0;
    });
}

std::uint64_t ListVersion(std::uint32_t idKind, std::uint32_t id, std::uint64_t version)
{
    return Call<std::uint64_t>(0, [&](TLibrary& lib) -> std::uint64_t { return Listed(lib, idKind, id) ? version : 0; });
}

// Four 16-bit parts: Version(1, 2, 0, 0) is 0x0001000200000000.
constexpr std::uint64_t Version(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    return a << 48 | b << 32 | c << 16 | d;
}

} // namespace

extern "C" {

// Bypasses Call because it is what sets Initialised. A repeated call keeps the instruments' state.
void LibInit(void)
{
    TLibrary& lib = Lib();
    std::lock_guard lock(lib.Lock);
    lib.Initialised = true;
    lib.Status = InstrStatusSuccess;
    lib.Instrument[0].Index = 0;
    lib.Instrument[1].Index = 1;
}

// Returns 0 before LibInit.
std::uint64_t LibGetVersion(void)
{
    return Call<std::uint64_t>(0, [](TLibrary&) { return Version(1, 0, 0, 0); });
}

// Bypasses Call, so reading the status neither resets it nor needs LibInit.
std::int32_t LibGetLastStatus(void)
{
    TLibrary& lib = Lib();
    std::lock_guard lock(lib.Lock);
    return lib.Status;
}

void LstUpdate(void)
{
    Call(0, [](TLibrary& lib) {
        // The folder is read again on each update.
        lib.Folder = sim::BenchFolderFromEnvironment();
        std::string words;
        sim::TKeyValues values;
        std::uint64_t sn12 = 0, sn34 = 0;
        // Every step must succeed. Otherwise Listed becomes false and the instruments' state is
        // left as it was.
        lib.Listed = Ask(lib, "instruments", words) && sim::TKeyValues::Parse(words, values) && values.Find("sn12")
            && values.Find("sn34") && sim::ParseUnsigned(*values.Find("sn12"), sn12)
            && sim::ParseUnsigned(*values.Find("sn34"), sn34);
        if (lib.Listed) {
            for (TInstrument& instrument : lib.Instrument) {
                // Index 0 takes the value under sn12 and index 1 the value under sn34, narrowed to
                // 32 bits.
                const std::uint32_t serial = static_cast<std::uint32_t>(instrument.Index == 0 ? sn12 : sn34);
                // An instrument whose serial number changed is another instrument.
                if (instrument.Serial != serial) {
                    const int index = instrument.Index;
                    // Drops the open flag, the settings and any measurement. An unchanged serial
                    // number keeps all of them.
                    instrument = TInstrument();
                    instrument.Index = index;
                    instrument.Serial = serial;
                }
            }
        }
        return 0;
    });
}

std::uint32_t LstDevGetName(std::uint32_t idKind, std::uint32_t id, char* buffer, std::uint32_t length)
{
    return Call<std::uint32_t>(0, [&](TLibrary& lib) -> std::uint32_t {
        const TInstrument* instrument = Listed(lib, idKind, id);
        if (!instrument)
            return 0;
        const std::string name = instrument->Index == 0 ? "SIM2CH pressure" : "SIM2CH ignition";
        if (buffer && length > 0) {
            // Leaves room for the zero. For example, length 8 with "SIM2CH pressure" (15
            // characters) copies 7 bytes plus the zero, sets InstrStatusValueClipped and returns
            // 15.
            const std::size_t copied = std::min<std::size_t>(name.size(), length - 1);
            std::memcpy(buffer, name.data(), copied);
            buffer[copied] = '\0';
            if (copied < name.size())
                lib.Status = InstrStatusValueClipped;
        }
        return static_cast<std::uint32_t>(name.size());
    });
}

std::uint32_t LstDevGetSerialNumber(std::uint32_t idKind, std::uint32_t id)
{
    return ListValue(idKind, id, [](const TInstrument& instrument) { return instrument.Serial; });
}

std::uint32_t LstDevGetVendorId(std::uint32_t idKind, std::uint32_t id)
{
    return ListValue(idKind, id, [](const TInstrument&) { return std::uint32_t {0x5349}; });
}

std::uint32_t LstDevGetProductId(std::uint32_t idKind, std::uint32_t id)
{
    return ListValue(idKind, id, [](const TInstrument&) { return std::uint32_t {0x0002}; });
}

std::uint64_t LstDevGetDriverVersion(std::uint32_t idKind, std::uint32_t id)
{
    return ListVersion(idKind, id, Version(1, 0, 0, 0));
}

std::uint64_t LstDevGetFirmwareVersion(std::uint32_t idKind, std::uint32_t id)
{
    return ListVersion(idKind, id, Version(1, 2, 0, 0));
}

std::uint32_t LstDevGetCalibrationDate(std::uint32_t idKind, std::uint32_t id)
{
    return ListValue(idKind, id, [](const TInstrument&) { return std::uint32_t {2024u << 16 | 3u << 8 | 15u}; });
}

TInstrHandle LstOpenOscilloscope(std::uint32_t idKind, std::uint32_t id)
{
    return Call<TInstrHandle>(0, [&](TLibrary& lib) -> TInstrHandle {
        TInstrument* instrument = Listed(lib, idKind, id);
        if (!instrument)
            return 0;
        // Opening an open instrument hands out the same handle again.
        instrument->Open = true;
        // The handle is Index + 1, so 1 or 2, matching WithInstrument.
        return static_cast<TInstrHandle>(instrument->Index + 1);
    });
}

std::uint32_t ScpSetMeasureMode(TInstrHandle handle, std::uint32_t mode)
{
    return WithInstrument<std::uint32_t>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        if (mode == InstrMeasureModeStream)
            lib.Status = InstrStatusNotSupported;
        else if (mode != InstrMeasureModeBlock)
            lib.Status = InstrStatusInvalidValue;
        // Mode is never changed, so block mode is always returned. Stream mode gives
        // InstrStatusNotSupported, and any other mode gives InstrStatusInvalidValue.
        return instrument.Setup.Mode;
    });
}

std::uint8_t ScpSetResolution(TInstrHandle handle, std::uint8_t bits)
{
    return WithInstrument<std::uint8_t>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        if (bits == 0) {
            lib.Status = InstrStatusInvalidValue;
            return instrument.Setup.Bits;
        }
        // For example, 13 bits gives 12 (the first of two equally near entries) with
        // InstrStatusValueModified.
        std::uint8_t best = Resolutions[0];
        for (std::uint8_t r : Resolutions)
            if (std::abs(r - bits) < std::abs(best - bits))
                best = r;
        if (best != bits)
            lib.Status = InstrStatusValueModified;
        instrument.Setup.Bits = best;
        return best;
    });
}

std::uint64_t ScpGetRecordLengthMax(TInstrHandle handle)
{
    return WithInstrument<std::uint64_t>(handle, 0, [](TLibrary&, TInstrument&) { return MaxRecordLength; });
}

double ScpGetSampleFrequencyMax(TInstrHandle handle)
{
    return WithInstrument<double>(handle, 0, [](TLibrary&, TInstrument&) { return MaxFrequency; });
}

double ScpVerifySampleFrequency(TInstrHandle handle, double frequency)
{
    return WithInstrument<double>(handle, 0, [&](TLibrary& lib, TInstrument&) {
        std::int32_t status = InstrStatusSuccess;
        const double result = Achievable(frequency, status);
        // Copies only failures, so unlike ScpSetSampleFrequency it does not report clipping or
        // modification. Nothing is stored.
        if (status < 0)
            lib.Status = status;
        return result;
    });
}

std::uint16_t DevTrGetInputIndexById(TInstrHandle handle, std::uint32_t id)
{
    return WithInstrument<std::uint16_t>(handle, InstrInvalidIndex, [&](TLibrary& lib, TInstrument&) {
        // Only the external input's identifier maps, to index 0.
        if (id == InstrTriggerInputExt1)
            return std::uint16_t {0};
        lib.Status = InstrStatusInvalidTriggerInput;
        return InstrInvalidIndex;
    });
}

TInstrBool ScpChSetEnabled(TInstrHandle handle, std::uint16_t channel, TInstrBool enable)
{
    return WithChannel<TInstrBool>(handle, channel, 0, [&](TLibrary&, TInstrument&, TChannel& ch) {
        // A disabled channel neither triggers nor fills its buffer in ScpGetData2Ch.
        ch.Enabled = enable != 0;
        return TInstrBool(ch.Enabled);
    });
}

TInstrBool ScpChSetAutoRanging(TInstrHandle handle, std::uint16_t channel, TInstrBool enable)
{
    return WithChannel<TInstrBool>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel&) {
        // A block measurement keeps its range; automatic ranging is not offered.
        if (enable)
            lib.Status = InstrStatusNotSupported;
        // Always returns 0, whatever was asked.
        return TInstrBool {0};
    });
}

double ScpChSetRange(TInstrHandle handle, std::uint16_t channel, double range)
{
    return WithChannel<double>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel& ch) {
        if (!(range > 0)) {
            lib.Status = InstrStatusInvalidValue;
            return ch.Range;
        }
        // Examples: 3 V gives 4 V (modified); 100 V gives 80 V (clipped); 8.0000000001 V is within
        // tolerance and gives 8 V with no status.
        double chosen = Ranges[std::size(Ranges) - 1];
        for (double r : Ranges) {
            if (r >= range * (1 - 1e-9)) {
                chosen = r;
                break;
            }
        }
        if (range > chosen * (1 + 1e-9))
            lib.Status = InstrStatusValueClipped;
        else if (std::abs(chosen - range) > 1e-9 * range)
            lib.Status = InstrStatusValueModified;
        ch.Range = chosen;
        return chosen;
    });
}

std::uint64_t ScpChSetCoupling(TInstrHandle handle, std::uint16_t channel, std::uint64_t coupling)
{
    return WithChannel<std::uint64_t>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel& ch) {
        // Only DC and AC are accepted. AC subtracts the signal's rest value in ScpGetData2Ch.
        return Choose(lib, ch.Coupling, coupling, coupling == InstrCouplingDC || coupling == InstrCouplingAC);
    });
}

TInstrBool ScpChTrSetEnabled(TInstrHandle handle, std::uint16_t channel, TInstrBool enable)
{
    return WithChannel<TInstrBool>(handle, channel, 0, [&](TLibrary&, TInstrument&, TChannel& ch) {
        ch.TriggerEnabled = enable != 0;
        return TInstrBool(ch.TriggerEnabled);
    });
}

std::uint64_t ScpChTrSetKind(TInstrHandle handle, std::uint16_t channel, std::uint64_t kind)
{
    return WithChannel<std::uint64_t>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel& ch) {
        // Kinds 0 to 2 are accepted: any, rising and falling edge.
        return Choose(lib, ch.TriggerKind, kind, kind <= InstrTriggerFallingEdge);
    });
}

std::uint32_t ScpChTrSetLevelMode(TInstrHandle handle, std::uint16_t channel, std::uint32_t mode)
{
    return WithChannel<std::uint32_t>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel& ch) {
        return Choose(lib, ch.LevelMode, mode, mode == InstrTriggerLevelRelative || mode == InstrTriggerLevelAbsolute);
    });
}

double ScpChTrSetLevel(TInstrHandle handle, std::uint16_t channel, std::uint32_t index, double level)
{
    return WithChannel<double>(handle, channel, 0, [&](TLibrary& lib, TInstrument&, TChannel& ch) {
        if (index != 0) {
            lib.Status = InstrStatusInvalidIndex;
            return ch.Level;
        }
        if (!std::isfinite(level)) {
            lib.Status = InstrStatusInvalidValue;
            return ch.Level;
        }
        // The clip depends on the current mode, so the mode should be set before the level. An
        // absolute level accepts any finite value.
        if (ch.LevelMode == InstrTriggerLevelRelative && (level < 0 || level > 1)) {
            level = std::clamp(level, 0.0, 1.0);
            lib.Status = InstrStatusValueClipped;
        }
        ch.Level = level;
        return level;
    });
}

TInstrBool DevTrInSetEnabled(TInstrHandle handle, std::uint16_t input, TInstrBool enable)
{
    return WithInstrument<TInstrBool>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        // Input 0 is the only trigger input.
        if (input != 0) {
            lib.Status = InstrStatusInvalidTriggerInput;
            return TInstrBool {0};
        }
        instrument.Setup.ExtEnabled = enable != 0;
        return TInstrBool(instrument.Setup.ExtEnabled);
    });
}

std::uint64_t DevTrInSetKind(TInstrHandle handle, std::uint16_t input, std::uint64_t kind)
{
    return WithInstrument<std::uint64_t>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        if (input != 0) {
            lib.Status = InstrStatusInvalidTriggerInput;
            return instrument.Setup.ExtKind;
        }
        return Choose(lib, instrument.Setup.ExtKind, kind, kind <= InstrTriggerFallingEdge);
    });
}

double ScpSetTriggerTimeOut(TInstrHandle handle, double seconds)
{
    return WithInstrument<double>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        if (std::isnan(seconds)) {
            lib.Status = InstrStatusInvalidValue;
            return instrument.Setup.TimeOut;
        }
        // Any negative value means waiting for ever; only exactly -1 gives no status. Zero is
        // kept, and the first poll after ScpStart then records the quiet bench.
        if (seconds < 0) {
            if (seconds != InstrTimeOutInfinite)
                lib.Status = InstrStatusValueModified;
            seconds = InstrTimeOutInfinite;
        } else if (seconds > 1e6) {
            seconds = 1e6;
            lib.Status = InstrStatusValueClipped;
        }
        instrument.Setup.TimeOut = seconds;
        return seconds;
    });
}

double ScpSetSampleFrequency(TInstrHandle handle, double frequency)
{
    return WithInstrument<double>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        std::int32_t status = InstrStatusSuccess;
        const double result = Achievable(frequency, status);
        // Copies clipped and modified statuses too. When the wish fails, the previous frequency
        // stays.
        lib.Status = status;
        if (status >= 0)
            instrument.Setup.Frequency = result;
        return instrument.Setup.Frequency;
    });
}

double ScpGetSampleFrequency(TInstrHandle handle)
{
    return WithInstrument<double>(handle, 0, [](TLibrary&, TInstrument& instrument) { return instrument.Setup.Frequency; });
}

std::uint64_t ScpSetRecordLength(TInstrHandle handle, std::uint64_t samples)
{
    return WithInstrument<std::uint64_t>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        // Zero fails and keeps the previous length.
        if (samples == 0) {
            lib.Status = InstrStatusInvalidValue;
            return instrument.Setup.Length;
        }
        if (samples > MaxRecordLength) {
            samples = MaxRecordLength;
            lib.Status = InstrStatusValueClipped;
        }
        instrument.Setup.Length = samples;
        return samples;
    });
}

double ScpSetPreSampleRatio(TInstrHandle handle, double ratio)
{
    return WithInstrument<double>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        if (std::isnan(ratio)) {
            lib.Status = InstrStatusInvalidValue;
            return instrument.Setup.PreRatio;
        }
        // Clamped to 0..1. For example, 1.5 gives 1, so every sample is a pre-sample.
        if (ratio < 0 || ratio > 1) {
            ratio = std::clamp(ratio, 0.0, 1.0);
            lib.Status = InstrStatusValueClipped;
        }
        instrument.Setup.PreRatio = ratio;
        return ratio;
    });
}

TInstrBool ScpStart(TInstrHandle handle)
{
    return WithInstrument<TInstrBool>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        // Watch first, so a measurement that has just triggered or timed out is seen as finished.
        Watch(lib, instrument);
        // A triggered measurement whose samples are complete may be replaced, even if its data was
        // never read.
        if (instrument.Run == TRun::Armed
            || (instrument.Run == TRun::Triggered && sim::MonotonicNs() < instrument.ReadyNs)) {
            lib.Status = InstrStatusMeasurementRunning;
            return TInstrBool {0};
        }
        // Shots fired from now on count.
        const std::int64_t armNs = sim::MonotonicNs();
        std::uint64_t count = 0;
        if (!ShotCount(lib, count)) {
            lib.Status = InstrStatusObjectGone;
            return TInstrBool {0};
        }
        // Freezes the settings for this measurement.
        instrument.Armed = instrument.Setup;
        instrument.ArmNs = armNs;
        instrument.NextShot = count + 1;
        instrument.Run = TRun::Armed;
        return TInstrBool {1};
    });
}

TInstrBool ScpForceTrigger(TInstrHandle handle)
{
    return WithInstrument<TInstrBool>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) {
        // Watch first, so a shot that has already triggered wins over forcing.
        Watch(lib, instrument);
        if (instrument.Run != TRun::Armed) {
            lib.Status = InstrStatusNotAvailableNow;
            return TInstrBool {0};
        }
        RecordQuiet(lib, instrument, sim::MonotonicNs());
        return TInstrBool {1};
    });
}

TInstrBool ScpIsDataReady(TInstrHandle handle)
{
    return WithInstrument<TInstrBool>(
        handle, 0, [&](TLibrary& lib, TInstrument& instrument) { return TInstrBool(DataReady(lib, instrument)); });
}

std::uint64_t ScpGetData2Ch(TInstrHandle handle, float* channel0, float* channel1, std::uint64_t start, std::uint64_t count)
{
    return WithInstrument<std::uint64_t>(handle, 0, [&](TLibrary& lib, TInstrument& instrument) -> std::uint64_t {
        if (!DataReady(lib, instrument)) {
            lib.Status = InstrStatusNotAvailableNow;
            return 0;
        }
        const TSetup& setup = instrument.Armed;
        // Checked against the armed length, not the current setting.
        if (start >= setup.Length) {
            lib.Status = InstrStatusInvalidValue;
            return 0;
        }
        // Clips the count to the samples left. The return value is this count even when neither
        // buffer is written.
        count = std::min(count, setup.Length - start);
        const auto pre = static_cast<std::int64_t>(setup.PreSamples());
        float* buffers[2] = {channel0, channel1};
        for (int channel = 0; channel < 2; ++channel) {
            const TChannel& ch = setup.Channel[channel];
            if (!buffers[channel] || !ch.Enabled)
                continue;
            const sim::TChannelSignal signal(instrument.Spec, instrument.Index, channel);
            // AC coupling subtracts the signal's value at t = -1e9 s.
            const double rest = ch.Coupling == InstrCouplingAC ? signal.At(-1e9) : 0;
            // The noise is keyed on the record, the instrument index and the channel.
            const std::uint64_t stream = sim::NoiseStream(instrument.NoiseRecord, instrument.Index, channel);
            for (std::uint64_t i = 0; i < count; ++i) {
                // The trigger point is sample `pre`. For example, with pre 1250 at 1 MHz, sample 0
                // lies at TriggerAt - 1.25 ms.
                const std::int64_t offset = static_cast<std::int64_t>(start + i) - pre;
                const double t = instrument.TriggerAt + static_cast<double>(offset) / setup.Frequency;
                const double noise = instrument.Spec.NoiseV * sim::NoiseSample(instrument.Spec.Seed, stream, offset);
                // Quantised to the armed channel's range and the armed resolution.
                buffers[channel][i] = static_cast<float>(sim::Quantise(signal.At(t) + noise - rest, ch.Range, setup.Bits));
            }
        }
        return count;
    });
}

} // extern "C"
