/*
 * Holds the numeric model of the simulated bench: reproducible noise, igniter settings with
 * per-igniter scatter, the shot record with its key-value text form, and the signals the recorder
 * channels see. A shot's pressure is a sum of exponentials built by PressureCurve. It is scaled by
 * the amplifier gain and then passed through the amplifier's high-pass and low-pass filters, each
 * applied in closed form by TExpSum. The igniter current is a ramp-plateau-ramp computed directly
 * from the pulse. TChannelSignal picks one of these shapes for an instrument and channel from the
 * shot's switch digits and finds its extremes once when it is built. It also answers point values
 * and level crossings, and ExpectedValues gathers these into the values a shot should produce.
 */
#include "sim/benchsim/model/BenchModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace sim {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Adds, shifts, xors and multiplies, all wrapping modulo 2^64, so the same input always gives the
// same output; this keeps the noise reproducible from the seed.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Noise streams of the igniter draws lie far from those of the records.
constexpr std::uint64_t IgniterStreams = 0xF000000000000000ull;

// The rising part of the pressure: K (exp(-x/b) - exp(-x (1/a + 1/b))), K chosen so that the
// peak, at x = a ln(1 + b/a), is the peak pressure.
TExpSum PressureCurve(const TShotSpec& spec)
{
    TExpSum curve;
    // No shot, an igniter that does not fire, or a non-positive time constant gives an empty
    // curve, which callers check with Empty().
    if (spec.Kind == TShotKind::None || !spec.Fires || spec.RiseMs <= 0 || spec.DecayMs <= 0)
        return curve;
    const double a = spec.RiseMs / 1000, b = spec.DecayMs / 1000;
    // The shape's slope is zero where exp(-x/a) = a/(a+b), at x = a ln(1+b/a); a rise of 1 ms and
    // a decay of 10 ms put the peak at 1 ms * ln 11, about 2.40 ms.
    const double xPeak = a * std::log1p(b / a);
    // The shape's value at the peak is exp(-x/b)(1 - exp(-x/a)); expm1 keeps precision when x/a is
    // small.
    const double shapePeak = std::exp(-xPeak / b) * -std::expm1(-xPeak / a);
    const double k = spec.PeakPressure / shapePeak;
    curve.Add(k, 1 / b);
    curve.Add(-k, 1 / a + 1 / b);
    // The curve starts at the ignition delay, converted to seconds.
    curve.SetStart(spec.DelayMs / 1000);
    return curve;
}

// Minimises f over [a, b] by golden-section search (for maxima pass the negated function).
template<class F> double GoldenMinimum(F f, double a, double b)
{
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = f(c), fd = f(d);
    // Each step keeps the side with the smaller value and reuses one evaluation, shrinking the
    // interval by about 0.618. The search stops after 100 steps or at a width of 1e-12, and
    // assumes a single minimum in [a, b].
    for (int i = 0; i < 100 && b - a > 1e-12; ++i) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = f(d);
        }
    }
    return (a + b) / 2;
}

bool Crosses(double before, double after, double level, int kind)
{
    // Reaching the level counts as crossing it: with level 1, going from 0.5 to 1 is a rising
    // crossing. Kind 1 counts rising crossings only, 2 falling only, and any other value both.
    const bool up = before < level && after >= level;
    const bool down = before > level && after <= level;
    return kind == 1 ? up : kind == 2 ? down : (up || down);
}

} // namespace

std::int64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string DefaultBenchFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime directory is used; the temp-directory fallback appends the user id
    // so that users get separate folders.
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/prv450-bench";
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty())
        temp = "/tmp";
    // Trailing slashes are dropped, so "/tmp/" becomes "/tmp", and a lone "/" stays as it is.
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    return temp + "/prv450-bench-" + std::to_string(getuid());
}

std::string BenchFolderFromEnvironment()
{
    const char* folder = std::getenv("PRV_BENCH_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? std::string(folder) : DefaultBenchFolder();
}

// Picks the smallest range that holds the current: 500 gives 500, 501 gives 1000 and 2500 gives
// 5000.
int CurrentRangeMa(int currentMa)
{
    if (currentMa <= 500)
        return 500;
    if (currentMa <= 1000)
        return 1000;
    return 5000;
}

// Gives volts out per unit measured. Without a sensor value of its own, the sensor equals TS and
// the gain is 1/SC; TS 2, sensor 2.2 and SC 100 give 0.011.
double TAmplifierState::Gain() const
{
    if (TS <= 0 || SC <= 0)
        return 0;
    const double sensor = Sensor > 0 ? Sensor : TS;
    return sensor / TS / SC;
}

double TAmplifierState::HighPassS() const
{
    // TC 0 has no high pass (0 is ignored by HighPass); 1 and 2 give time constants of 0.1 s and 1
    // s.
    switch (TC) {
    case 1: return 0.1;
    case 2: return 1.0;
    default: return 0;
    }
}

double TAmplifierState::LowPassS() const
{
    static const double corner[] = {10, 30, 100, 300, 1000, 3000, 10000, 30000};
    if (LP < 1 || LP > 8)
        return 0;
    // Gives the time constant of a first-order low pass at the chosen corner; LP 5 (1000 Hz) gives
    // about 159 us. LP 0 or a value out of range gives 0, which LowPass ignores.
    return 1 / (2 * Pi * corner[LP - 1]);
}

const char* ShotKindName(TShotKind kind)
{
    switch (kind) {
    case TShotKind::Device: return "device";
    case TShotKind::External: return "external";
    default: return "none";
    }
}

// Writes every field under the keys Parse reads back; the amplifier fields carry the suffix 1 or
// 2.
std::string TShotSpec::Format() const
{
    TKeyValues v;
    v.Add("n", Number);
    v.Add("kind", ShotKindName(Kind));
    v.Add("t0", static_cast<std::int64_t>(StartNs));
    v.Add("seed", Seed);
    v.Add("noise", NoiseV);
    v.Add("i", Pulse.CurrentMa);
    v.Add("ramp", Pulse.Ramp);
    v.Add("ftest", Pulse.FTestRamp);
    v.Add("dur", Pulse.Duration);
    v.Add("rec", Pulse.RecordMs);
    std::string sw;
    for (int d : Switches)
        sw += static_cast<char>('0' + d);
    v.Add("sw", sw);
    v.Add("r", ROhm);
    v.Add("fires", Fires);
    v.Add("delay", DelayMs);
    v.Add("pmax", PeakPressure);
    v.Add("rise", RiseMs);
    v.Add("decay", DecayMs);
    v.Add("after", AfterOhm);
    for (int n = 0; n < 2; ++n) {
        const std::string s = std::to_string(n + 1);
        const TAmplifierState& a = Amp[static_cast<std::size_t>(n)];
        v.Add("op" + s, a.Operate);
        v.Add("tc" + s, a.TC);
        v.Add("lp" + s, a.LP);
        v.Add("ts" + s, a.TS);
        v.Add("sc" + s, a.SC);
        v.Add("sens" + s, a.Sensor);
        v.Add("zero" + s, a.ZeroV);
    }
    return v.Text();
}

// Parses into a local copy and assigns `spec` only when every key is present and valid, so a
// failure leaves `spec` unchanged. Once `ok` is false the helpers keep looking up keys, but none
// of them can set it back to true.
bool TShotSpec::Parse(std::string_view text, TShotSpec& spec)
{
    TKeyValues v;
    if (!TKeyValues::Parse(text, v))
        return false;
    TShotSpec s;
    bool ok = true;
    auto number = [&](const char* key, double& out) {
        const auto found = v.Find(key);
        ok = ok && found && ParseNumber(*found, out);
    };
    auto integer = [&](const char* key, auto& out, std::int64_t low, std::int64_t high) {
        const auto found = v.Find(key);
        std::int64_t value = 0;
        if (ok && found && ParseInteger(*found, value) && value >= low && value <= high)
            out = static_cast<std::remove_reference_t<decltype(out)>>(value);
        else
            ok = false;
    };
    auto flag = [&](const char* key, bool& out) {
        int value = 0;
        integer(key, value, 0, 1);
        out = value != 0;
    };
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const auto n = v.Find("n");
    // This assignment sets `ok` instead of and-ing into it, so it must stay the first check.
    ok = n && ParseUnsigned(*n, s.Number);
    const auto kind = v.Find("kind");
    if (kind && *kind == "device")
        s.Kind = TShotKind::Device;
    else if (kind && *kind == "external")
        s.Kind = TShotKind::External;
    else if (!kind || *kind != "none")
        ok = false;
    integer("t0", s.StartNs, -big, big);
    const auto seed = v.Find("seed");
    ok = ok && seed && ParseUnsigned(*seed, s.Seed);
    number("noise", s.NoiseV);
    integer("i", s.Pulse.CurrentMa, 0, 1000000);
    integer("ramp", s.Pulse.Ramp, 0, 1000000);
    integer("ftest", s.Pulse.FTestRamp, 0, 1000000);
    integer("dur", s.Pulse.Duration, 0, 100000000);
    // A record time of -1 is allowed, matching a pulse without a record field.
    integer("rec", s.Pulse.RecordMs, -1, 100000000);
    const auto sw = v.Find("sw");
    if (sw && sw->size() == 6 && sw->find_first_not_of("0123456789") == std::string_view::npos) {
        for (std::size_t i = 0; i < 6; ++i)
            s.Switches[i] = (*sw)[i] - '0';
    } else {
        ok = false;
    }
    number("r", s.ROhm);
    flag("fires", s.Fires);
    number("delay", s.DelayMs);
    number("pmax", s.PeakPressure);
    number("rise", s.RiseMs);
    number("decay", s.DecayMs);
    number("after", s.AfterOhm);
    for (int a = 0; a < 2; ++a) {
        const std::string suffix = std::to_string(a + 1);
        TAmplifierState& amp = s.Amp[static_cast<std::size_t>(a)];
        flag(("op" + suffix).c_str(), amp.Operate);
        integer(("tc" + suffix).c_str(), amp.TC, 0, 2);
        integer(("lp" + suffix).c_str(), amp.LP, 0, 8);
        number(("ts" + suffix).c_str(), amp.TS);
        number(("sc" + suffix).c_str(), amp.SC);
        number(("sens" + suffix).c_str(), amp.Sensor);
        number(("zero" + suffix).c_str(), amp.ZeroV);
    }
    // Values the curves divide by or take logarithms of stay in their domains.
    ok = ok && s.NoiseV >= 0 && s.ROhm >= 0 && s.DelayMs >= 0 && s.RiseMs > 0 && s.DecayMs > 0
        && s.PeakPressure >= 0;
    if (!ok)
        return false;
    spec = s;
    return true;
}

// The trigger source is the sixth switch digit. A device shot is seen only with source 0, an
// external shot with 1 or 2, and a shot of kind none never.
bool ExternalTriggerSees(const TShotSpec& spec)
{
    const int source = spec.Switches[5];
    if (spec.Kind == TShotKind::Device)
        return source == 0;
    if (spec.Kind == TShotKind::External)
        return source == 1 || source == 2;
    return false;
}

// Changes a copy and commits only if every item is valid, so one bad item leaves all settings as
// they were and names that key=value in `error`. Keys are matched with SameWord, and "after" also
// takes open (stored as -1) or same (stored as -2).
bool TIgniterSettings::Apply(const TKeyValues& values, std::string& error)
{
    TIgniterSettings next = *this;
    for (const auto& item : values.Items()) {
        const std::string& key = item.first;
        const std::string& text = item.second;
        double number = 0;
        // Text that is not a number makes `within` false for every range.
        const bool isNumber = ParseNumber(text, number);
        auto within = [&](double low, double high) { return isNumber && number >= low && number <= high; };
        auto is = [&](const char* name) { return SameWord(key, name); };
        if (is("r") && within(1e-6, 1e6)) {
            next.ROhm = number;
        } else if (is("fires") && (text == "0" || text == "1")) {
            next.Fires = text == "1";
        } else if (is("contact") && (text == "0" || text == "1")) {
            next.Contact = text == "1";
        } else if (is("delay") && within(0, 1e5)) {
            next.DelayMs = number;
        } else if (is("after") && (text == "open" || text == "same" || within(0, 1e6))) {
            next.AfterOhm = text == "open" ? -1 : text == "same" ? -2 : number;
        } else if (is("pmax") && within(0, 1e9)) {
            next.PeakPressure = number;
        } else if (is("rise") && within(1e-6, 1e5)) {
            next.RiseMs = number;
        } else if (is("decay") && within(1e-6, 1e6)) {
            next.DecayMs = number;
        } else if (is("scatter") && within(0, 0.5)) {
            next.Scatter = number;
        } else if (is("swap") && (text == "auto" || text == "manual")) {
            next.AutoSwap = text == "auto";
        } else {
            error = "bad igniter setting " + key + "=" + text;
            return false;
        }
    }
    *this = next;
    return true;
}

TKeyValues TIgniterSettings::Values() const
{
    TKeyValues v;
    v.Add("r", ROhm);
    v.Add("fires", Fires);
    v.Add("delay", DelayMs);
    // Turns the stored -1 and -2 back into the words Apply accepts.
    v.Add("after", AfterOhm == -1 ? std::string("open") : AfterOhm == -2 ? std::string("same") : NumberText(AfterOhm));
    v.Add("contact", Contact);
    v.Add("pmax", PeakPressure);
    v.Add("rise", RiseMs);
    v.Add("decay", DecayMs);
    v.Add("scatter", Scatter);
    v.Add("swap", AutoSwap ? "auto" : "manual");
    return v;
}

// Each of resistance, delay and peak pressure gets its own noise stream and is scaled by 1 +
// Scatter * g, floored at zero, so the same seed and index always give the same igniter. With
// scatter 0.1 and g = 0.5 the factor is 1.05. "same" gives this igniter's drawn resistance as its
// resistance after the shot.
TInstalledIgniter DrawIgniter(const TIgniterSettings& settings, std::uint64_t seed, std::uint64_t index)
{
    auto spread = [&](int which) {
        // Stream numbers are offset by IgniterStreams so they do not meet the record streams from
        // NoiseStream.
        const double g = NoiseSample(seed, IgniterStreams + static_cast<std::uint64_t>(which), static_cast<std::int64_t>(index));
        return std::max(0.0, 1 + settings.Scatter * g);
    };
    TInstalledIgniter igniter;
    igniter.Index = index;
    igniter.ROhm = settings.ROhm * spread(0);
    igniter.DelayMs = settings.DelayMs * spread(1);
    igniter.PeakPressure = settings.PeakPressure * spread(2);
    igniter.AfterOhm = settings.AfterOhm == -2 ? igniter.ROhm : settings.AfterOhm < 0 ? -1 : settings.AfterOhm;
    return igniter;
}

// Adds four uniform values in [0, 1), which have mean 2 and variance 1/3. Subtracting 2 and
// multiplying by sqrt 3 gives mean 0 and variance 1, always within about +-3.46.
double NoiseSample(std::uint64_t seed, std::uint64_t stream, std::int64_t index)
{
    const std::uint64_t h = Mix(seed ^ Mix(stream ^ Mix(static_cast<std::uint64_t>(index))));
    double sum = 0;
    for (std::uint64_t k = 0; k < 4; ++k)
        sum += static_cast<double>(Mix(h + k) >> 11) * 0x1.0p-53;
    return (sum - 2) * std::sqrt(3.0);
}

std::uint64_t NoiseStream(std::uint64_t record, int instrument, int channel)
{
    // Record 3, instrument 1, channel 0 gives 14; results are distinct while instrument and
    // channel are each 0 or 1.
    return record * 4 + static_cast<std::uint64_t>(instrument) * 2 + static_cast<std::uint64_t>(channel);
}

void TExpSum::Scale(double factor)
{
    for (TTerm& term : FTerms)
        term.C *= factor;
}

namespace {

// A filter time constant that no term's rate meets exactly (the formulas divide by 1 - l tau).
double SeparatedTau(double tau, const std::vector<double>& rates)
{
    // Raises tau by one part in a million, at most eight times, until no rate times tau lies
    // within 1e-9 of 1.
    for (int round = 0; round < 8; ++round) {
        bool clash = false;
        for (double rate : rates)
            clash = clash || std::abs(1 - rate * tau) < 1e-9;
        if (!clash)
            break;
        tau *= 1 + 1e-6;
    }
    return tau;
}

} // namespace

// Applies a first-order low pass to the curve, starting from rest. Each term C exp(-l x) is
// divided by 1 - l tau, and a new term at rate 1/tau cancels their sum, so the output is zero at
// the start. A tau of 0 or less, or an empty curve, leaves the curve unchanged.
void TExpSum::LowPass(double tau)
{
    if (tau <= 0 || FTerms.empty())
        return;
    std::vector<double> rates;
    for (const TTerm& term : FTerms)
        rates.push_back(term.L);
    tau = SeparatedTau(tau, rates);
    double sum = 0;
    for (TTerm& term : FTerms) {
        term.C /= 1 - term.L * tau;
        sum += term.C;
    }
    FTerms.push_back({-sum, 1 / tau});
}

// Relies on LowPass keeping the existing terms at their indices and adding exactly one term at the
// end.
void TExpSum::HighPass(double tau)
{
    if (tau <= 0 || FTerms.empty())
        return;
    // The high pass is the input minus its low pass; the low pass keeps the terms in their
    // order and adds its own term last.
    TExpSum low = *this;
    low.LowPass(tau);
    for (std::size_t k = 0; k < FTerms.size(); ++k)
        FTerms[k].C -= low.FTerms[k].C;
    // The low pass's own term enters with its sign reversed.
    FTerms.push_back({-low.FTerms.back().C, low.FTerms.back().L});
}

// The curve is zero before its start, and at the start it equals the sum of the coefficients.
double TExpSum::At(double t) const
{
    if (t < FStart)
        return 0;
    const double x = t - FStart;
    double value = 0;
    for (const TTerm& term : FTerms)
        value += term.C * std::exp(-term.L * x);
    return value;
}

double TExpSum::FastestS() const
{
    // Gives the shortest time constant 1/L among decaying terms, or 0 when there are none.
    double fastest = 0;
    for (const TTerm& term : FTerms)
        if (term.L > 0)
            fastest = fastest == 0 ? 1 / term.L : std::min(fastest, 1 / term.L);
    return fastest;
}

double TExpSum::SlowestS() const
{
    double slowest = 0;
    for (const TTerm& term : FTerms)
        if (term.L > 0)
            slowest = std::max(slowest, 1 / term.L);
    return slowest;
}

// The current rises at the ramp slope until it reaches the set current or the duration ends, then
// falls from the reached peak at the same slope. With 1 A/us, 2.5 A and 10 us, the current holds
// 2.5 A from 2.5 us to 10 us and is zero from 12.5 us.
double PulseCurrentA(const TPulse& pulse, double t)
{
    const double slope = pulse.RampAPerS(), duration = pulse.DurationS();
    if (t <= 0 || slope <= 0)
        return 0;
    if (t <= duration)
        return std::min(slope * t, pulse.CurrentA());
    return std::max(0.0, PulsePeakA(pulse) - slope * (t - duration));
}

double PulsePeakA(const TPulse& pulse)
{
    // The peak stays below the set current when the duration ends before the ramp reaches it.
    return std::min(pulse.CurrentA(), pulse.RampAPerS() * pulse.DurationS());
}

double PulseEnergyJ(const TPulse& pulse, double rOhm)
{
    const double slope = pulse.RampAPerS(), duration = pulse.DurationS();
    if (slope <= 0)
        return 0;
    const double peak = PulsePeakA(pulse);
    const double rise = peak / slope; // time to the peak, at most the duration
    // Integral of i squared over the three parts: rise slope^2 rise^3 / 3, plateau peak^2
    // (duration - rise), and fall peak^3 / (3 slope), since the fall mirrors the rise.
    const double integral = slope * slope * rise * rise * rise / 3 + peak * peak * std::max(0.0, duration - rise)
        + peak * peak * peak / (3 * slope);
    return rOhm * integral;
}

double PressureAt(const TShotSpec& spec, double t)
{
    return PressureCurve(spec).At(t);
}

double PressurePeakTime(const TShotSpec& spec)
{
    // Uses the same peak formula as PressureCurve, shifted by the delay, and returns 0 when there
    // is no curve.
    if (PressureCurve(spec).Empty())
        return 0;
    const double a = spec.RiseMs / 1000, b = spec.DecayMs / 1000;
    return spec.DelayMs / 1000 + a * std::log1p(b / a);
}

TChannelSignal::TChannelSignal(const TShotSpec& spec, int instrument, int channel)
{
    // Instrument 0, channel 0 or 1, is an amplifier output and follows the pressure only while
    // switch digit 1 or 2 is 0. Instrument 1 shows the pulse only for device shots with a positive
    // ramp and switch digit 3 or 4 at 0. Every other case stays constant.
    if (instrument == 0 && (channel == 0 || channel == 1)) {
        if (spec.Switches[static_cast<std::size_t>(1 + channel)] == 0) {
            const TAmplifierState& amp = spec.Amp[static_cast<std::size_t>(channel)];
            // An amplifier in reset still outputs its zero point, clamped to the output limit.
            FRest = std::clamp(amp.ZeroV, -AmplifierOutputLimitV, AmplifierOutputLimitV);
            FClip = AmplifierOutputLimitV;
            if (amp.Operate) {
                FCurve = PressureCurve(spec);
                if (!FCurve.Empty()) {
                    FShape = TShape::Pressure;
                    // The gain is applied first, then the high pass, then the low pass.
                    FCurve.Scale(amp.Gain());
                    FCurve.HighPass(amp.HighPassS());
                    FCurve.LowPass(amp.LowPassS());
                }
            }
        }
    } else if (instrument == 1 && (channel == 0 || channel == 1)) {
        if (spec.Switches[static_cast<std::size_t>(3 + channel)] == 0 && spec.Kind == TShotKind::Device
            && spec.Pulse.Ramp > 0) {
            FShape = TShape::Pulse;
            // Channel 0 scales the current by the igniter resistance (volts across it). Channel 1
            // scales it as 8 V at full range, so with the 5000 mA range a 5 A peak reads 8 V.
            FFactor = channel == 0 ? spec.ROhm : 8.0 / (CurrentRangeMa(spec.Pulse.CurrentMa) / 1000.0);
            FPulse = spec.Pulse;
        }
    }
    FindExtremes();
}

double TChannelSignal::At(double t) const
{
    switch (FShape) {
    case TShape::Pulse: return FRest + FFactor * PulseCurrentA(FPulse, t);
    case TShape::Pressure: {
        const double value = FRest + FCurve.At(t);
        // Only the pressure shape is clipped, and only when a clip level was set.
        return FClip > 0 ? std::clamp(value, -FClip, FClip) : value;
    }
    default: return FRest;
    }
}

double TChannelSignal::Horizon() const
{
    switch (FShape) {
    // The pulse ends when the falling ramp reaches zero.
    case TShape::Pulse: return FPulse.DurationS() + PulsePeakA(FPulse) / FPulse.RampAPerS();
    // After twelve of the slowest time constants, the slowest term has decayed to about exp(-12),
    // roughly 6e-6 of its size.
    case TShape::Pressure: return FCurve.Start() + 12 * FCurve.SlowestS();
    default: return 0;
    }
}

double TChannelSignal::Resolution() const
{
    // Uses twenty steps across the rise, with a floor of 1 ns.
    if (FShape == TShape::Pulse)
        return std::max(1e-9, PulsePeakA(FPulse) / FPulse.RampAPerS() / 20);
    // The fastest term of the pressure curve sets the step.
    return std::max(1e-9, FCurve.FastestS() / 20);
}

void TChannelSignal::FindExtremes()
{
    FPeak = FTrough = FRest;
    FPeakTime = 0;
    if (FShape == TShape::Pulse) {
        // The pulse's extremes follow in closed form from its peak.
        const double peak = FRest + FFactor * PulsePeakA(FPulse);
        FPeak = std::max(FRest, peak);
        FTrough = std::min(FRest, peak);
        FPeakTime = PulsePeakA(FPulse) / FPulse.RampAPerS();
        return;
    }
    if (FShape != TShape::Pressure)
        return;
    // Times spaced evenly on a log scale from 100 ns after the start to the horizon cover the
    // fast rise and the slow tail alike; the best point is then refined between its neighbours.
    const double start = FCurve.Start(), span = Horizon() - start;
    constexpr int points = 4000;
    std::vector<double> times(points);
    // For a span of 1 s, the ratio is (1e7)^(1/3999), about 1.004, so neighbouring samples lie
    // about 0.4% apart.
    const double first = 1e-7, ratio = std::pow(span / first, 1.0 / (points - 1));
    double offset = first;
    for (int i = 0; i < points; ++i, offset *= ratio)
        times[static_cast<std::size_t>(i)] = start + offset;
    std::size_t best = 0, worst = 0;
    double bestValue = -std::numeric_limits<double>::infinity(), worstValue = -bestValue;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double value = At(times[i]);
        if (value > bestValue) {
            bestValue = value;
            best = i;
        }
        if (value < worstValue) {
            worstValue = value;
            worst = i;
        }
    }
    auto bracket = [&](std::size_t i, double& low, double& high) {
        low = i > 0 ? times[i - 1] : start;
        // The first sample is bracketed from the curve start and the last sample by itself.
        high = i + 1 < times.size() ? times[i + 1] : times[i];
    };
    double low = 0, high = 0;
    bracket(best, low, high);
    FPeakTime = GoldenMinimum([this](double t) { return -At(t); }, low, high);
    // The golden search may land below the best sample, so the larger value is kept; the rest
    // level also counts.
    FPeak = std::max({FRest, bestValue, At(FPeakTime)});
    bracket(worst, low, high);
    FTrough = std::min({FRest, worstValue, At(GoldenMinimum([this](double t) { return At(t); }, low, high))});
}

// Steps at Resolution from the later of `from` and the curve start to the earlier of `until` and
// the horizon, with at most 4e6 steps. The first step where Crosses holds is bisected 80 times.
// The result is false when nothing crosses or when the crossing lies after `until`.
bool TChannelSignal::FindCrossing(double level, int kind, double from, double until, double& time) const
{
    if (FShape == TShape::Constant)
        return false;
    const double activity = FShape == TShape::Pulse ? 0 : FCurve.Start();
    const double end = std::min(until, Horizon());
    double t = std::max(from, activity);
    double before = At(std::min(from, t));
    // Before the curve starts the signal sits at rest, so the first comparison uses the rest
    // level.
    if (from < activity)
        before = FRest;
    double step = Resolution();
    constexpr double maxSteps = 4e6;
    if ((end - t) / step > maxSteps)
        step = (end - t) / maxSteps;
    // Runs one step past the end so that a crossing near it is still caught; a time beyond `until`
    // is refused below.
    for (; t <= end + step; t += step) {
        const double after = At(t);
        if (Crosses(before, after, level, kind)) {
            // Bisect between the last point before the crossing and this one.
            double low = std::max(from, t - step), high = t;
            for (int i = 0; i < 80; ++i) {
                const double mid = (low + high) / 2;
                if (Crosses(before, At(mid), level, kind))
                    high = mid;
                else
                    low = mid;
            }
            time = high;
            return high <= until;
        }
        before = after;
    }
    return false;
}

TKeyValues ExpectedValues(const TShotSpec& spec)
{
    const bool device = spec.Kind == TShotKind::Device;
    const bool fired = spec.Kind != TShotKind::None && spec.Fires;
    // p1 and p2 are the amplifier outputs, u the igniter voltage and i the current channel.
    const TChannelSignal p1(spec, 0, 0), p2(spec, 0, 1), u(spec, 1, 0), i(spec, 1, 1);
    TKeyValues v;
    v.Add("shot", spec.Number);
    v.Add("kind", ShotKindName(spec.Kind));
    v.Add("fired", fired);
    v.Add("r_ohm", spec.ROhm);
    v.Add("after_ohm", spec.AfterOhm < 0 ? std::string("open") : NumberText(spec.AfterOhm));
    v.Add("current_a", device ? PulsePeakA(spec.Pulse) : 0.0);
    v.Add("pulse_ms", device ? spec.Pulse.DurationS() * 1000 : 0.0);
    v.Add("energy_mj", device ? PulseEnergyJ(spec.Pulse, spec.ROhm) * 1000 : 0.0);
    v.Add("i_range_ma", CurrentRangeMa(spec.Pulse.CurrentMa));
    v.Add("u_peak_v", u.Peak());
    v.Add("i_peak_v", i.Peak());
    v.Add("ignition_ms", fired ? spec.DelayMs : 0.0);
    v.Add("p_peak", fired ? spec.PeakPressure : 0.0);
    v.Add("p_peak_ms", PressurePeakTime(spec) * 1000);
    v.Add("p1_peak_v", p1.Peak());
    v.Add("p1_peak_ms", p1.PeakTime() * 1000);
    // At -1 s, before a curve that starts at its non-negative delay, the channel shows its zero
    // point.
    v.Add("p1_zero_v", p1.At(-1));
    v.Add("p2_peak_v", p2.Peak());
    v.Add("p2_peak_ms", p2.PeakTime() * 1000);
    v.Add("p2_zero_v", p2.At(-1));
    v.Add("ext_trigger", ExternalTriggerSees(spec));
    return v;
}

// Maps volts to the nearest of 2^bits codes spanning the full range and back. With range 10 and 12
// bits, the step is 4.8828 mV, and 1.0 V becomes code floor(2252.8 + 0.5) = 2253, read back as
// 1.00098 V. Values outside the range take the end codes.
double Quantise(double volts, double range, int bits)
{
    const double levels = std::ldexp(1.0, bits);
    const double step = 2 * range / levels;
    const double code = std::clamp(std::floor((volts + range) / step + 0.5), 0.0, levels - 1);
    return code * step - range;
}

} // namespace sim
