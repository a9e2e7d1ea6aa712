/*
 * Tests the bench model's pure functions against hand-worked numbers: shot spec text, the pressure
 * curve, amplifier filtering and clipping, switch routing, pulse current and energy, current
 * ranges, quantising, and seeded random draws. Most tests start from DeviceShot and change one or
 * two fields, so each expected value can be traced back to its 2 ohm igniter, 50 unit peak and 10
 * units per volt. NumericLowPass integrates the filter equation step by step. The closed-form
 * channel signal is checked against that independent result.
 */
#include "sim/benchsim/model/BenchModel.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace sim;

namespace {

// A device shot of a 2 ohm igniter with the amplifier in operate and matched.
TShotSpec DeviceShot()
{
    // Every field the tests rely on is set explicitly, so their expected values (a 5 V pressure
    // peak, a 4 V current plateau) follow from these numbers alone.
    TShotSpec spec;
    spec.Number = 1;
    spec.Kind = TShotKind::Device;
    spec.Seed = 9;
    spec.NoiseV = 0.002;
    spec.Pulse = {2500, 100, 5, 20000, 10};
    spec.ROhm = 2;
    spec.Fires = true;
    spec.DelayMs = 1.5;
    spec.PeakPressure = 50;
    spec.RiseMs = 0.5;
    spec.DecayMs = 20;
    spec.AfterOhm = 2;
    // Both amplifiers get the same settings; with SC 10 the tests divide pressure by 10 to get
    // volts, so the 50 unit peak becomes 5 V.
    for (TAmplifierState& amp : spec.Amp) {
        amp.Operate = true;
        amp.TS = 0.01;
        amp.SC = 10;
    }
    return spec;
}

// Integrates y' = (x - y) / tau step by step (each step exact for the input at its middle):
// the low pass the closed form must match.
double NumericLowPass(const TShotSpec& spec, double tau, double until)
{
    // decay is 1 - exp(-step/tau), computed with expm1 to keep its precision when step/tau is
    // tiny; with this factor each step solves the equation exactly for an input held constant over
    // the step.
    const double step = 1e-7, decay = -std::expm1(-step / tau);
    double y = 0;
    // Rounding instead of truncating keeps until/step from losing a step to floating error; 2.5e-3
    // s gives 25000 steps.
    const long steps = std::lround(until / step);
    for (long i = 0; i < steps; ++i)
        y += (PressureAt(spec, (static_cast<double>(i) + 0.5) * step) - y) * decay;
    return y;
}

} // namespace

TEST(BenchModelTest, ShotSpecTextRoundTripsAndRefusesDamagedText)
{
    TShotSpec spec = DeviceShot();
    // A negative start, nonzero switches, an unset after-resistance and long decimals test the
    // formatter on signs, digit strings and precision.
    spec.StartNs = -123456789;
    spec.Switches = {0, 0, 1, 0, 3, 1};
    spec.AfterOhm = -1;
    spec.Amp[1] = {false, 2, 8, 0.0123456789, 12345.5, 0.02, -0.25};
    TShotSpec back;
    // Comparing the formatted text checks every field at once; the TS check adds that decimals
    // survive bit for bit.
    ASSERT_TRUE(TShotSpec::Parse(spec.Format(), back));
    EXPECT_EQ(back.Format(), spec.Format());
    EXPECT_EQ(back.Amp[1].TS, 0.0123456789) << "numbers travel exactly";

    const std::string text = spec.Format();
    // Each pair swaps an intact fragment for a damaged one: an unknown kind, a short switch
    // string, a zero rise time, a bad amplifier value, negative noise, trailing junk on a number,
    // and a missing field.
    const std::pair<std::string, std::string> damages[] = {
        {"kind=device", "kind=other"},
        {"sw=001031", "sw=00103"},
        {"rise=0.5", "rise=0"},
        {"tc2=2", "tc2=3"},
        {"noise=0.002", "noise=-1"},
        {"r=2 ", "r=2x "},
        {"seed=9 ", ""},
    };
    for (const auto& [from, to] : damages) {
        std::string damaged = text;
        // Asserting that the fragment exists keeps a changed format from turning the damage into a
        // silent no-op.
        ASSERT_NE(damaged.find(from), std::string::npos) << from;
        damaged.replace(damaged.find(from), from.size(), to);
        EXPECT_FALSE(TShotSpec::Parse(damaged, back)) << damaged;
    }
}

TEST(BenchModelTest, PressurePeaksAtThePeakPressureAfterTheIgnitionDelay)
{
    const TShotSpec spec = DeviceShot();
    const double peakTime = PressurePeakTime(spec);
    // Worked: 1.5 ms + 0.5 ms · ln(1 + 20/0.5) = 1.5 ms + 0.5 ms · ln 41 ≈ 3.357 ms.
    EXPECT_NEAR(peakTime, 1.5e-3 + 0.5e-3 * std::log(1 + 20 / 0.5), 1e-12);
    EXPECT_NEAR(PressureAt(spec, peakTime), 50, 1e-9);
    // Samples 10 us to either side must both be lower, so the peak time is a true maximum.
    EXPECT_LT(PressureAt(spec, peakTime - 1e-5), 50);
    EXPECT_LT(PressureAt(spec, peakTime + 1e-5), 50);
    EXPECT_EQ(PressureAt(spec, 1.499e-3), 0) << "nothing before the ignition";

    // Channel (0, 0) goes through Amp[0], whose SC of 10 turns the 50 unit peak into 5 V.
    const TChannelSignal p1(spec, 0, 0);
    EXPECT_NEAR(p1.Peak(), 5.0, 1e-9) << "50 units at 10 units per volt";
    // A tolerance of 1e-7 s lets the signal's own peak time differ from the closed form by up to
    // 0.1 us.
    EXPECT_NEAR(p1.PeakTime(), peakTime, 1e-7);

    TShotSpec dud = spec;
    dud.Fires = false;
    EXPECT_EQ(TChannelSignal(dud, 0, 0).Peak(), 0);
}

TEST(BenchModelTest, AmplifierFiltersFollowTheirDifferentialEquations)
{
    TShotSpec spec = DeviceShot(); // 10 units per volt
    // The low pass of 1 kHz and the short time constant, against step-by-step integration.
    spec.Amp[0].LP = 5;
    const double tau = spec.Amp[0].LowPassS();
    const double t = 2.5e-3;
    // Channel volts are pressure over 10, so the reference integral is divided by 10 as well; 1e-4
    // V is the allowed gap.
    EXPECT_NEAR(TChannelSignal(spec, 0, 0).At(t), NumericLowPass(spec, tau, t) / 10, 1e-4);

    spec.Amp[0].LP = 0;
    spec.Amp[0].TC = 1; // high pass of 0.1 s: x minus its low pass
    // With the low pass off, TC 1 alone is active; its reference is the input minus a 0.1 s low
    // pass of that input.
    EXPECT_NEAR(TChannelSignal(spec, 0, 0).At(t), (PressureAt(spec, t) - NumericLowPass(spec, 0.1, t)) / 10, 1e-4);

    // Filters lower and delay the peak; the high pass swings below zero on the way back.
    spec.Amp[0].TC = 1;
    spec.Amp[0].LP = 3;
    const TChannelSignal filtered(spec, 0, 0);
    EXPECT_LT(filtered.Peak(), 5);
    EXPECT_GT(filtered.PeakTime(), PressurePeakTime(spec));
    // A trough below zero shows the high pass undershooting once the pressure decays.
    EXPECT_LT(filtered.Trough(), 0);
}

TEST(BenchModelTest, OutputsClipAtTheAmplifierLimitAndFollowTheSwitches)
{
    TShotSpec spec = DeviceShot();
    // SC 1 means one unit per volt, so the 50 unit peak asks for 50 V, and the output must stop at
    // AmplifierOutputLimitV.
    spec.Amp[0].SC = 1; // 50 V wanted
    spec.Amp[0].ZeroV = 0.5;
    EXPECT_EQ(TChannelSignal(spec, 0, 0).Peak(), AmplifierOutputLimitV);
    // At time 0 nothing has ignited yet (the delay is 1.5 ms), so the output is just ZeroV.
    EXPECT_EQ(TChannelSignal(spec, 0, 0).At(0), 0.5) << "resting level before the ignition";
    spec.Amp[0].Operate = false;
    EXPECT_EQ(TChannelSignal(spec, 0, 0).Peak(), 0.5) << "a reset amplifier keeps its resting level";

    spec = DeviceShot();
    spec.Switches = {0, 1, 0, 1, 0, 0}; // channels 1 and 3 on their external inputs
    EXPECT_EQ(TChannelSignal(spec, 0, 0).Peak(), 0);
    EXPECT_NEAR(TChannelSignal(spec, 0, 1).Peak(), 5, 1e-9);
    EXPECT_EQ(TChannelSignal(spec, 1, 0).Peak(), 0);
    EXPECT_NEAR(TChannelSignal(spec, 1, 1).Peak(), 4, 1e-12) << "2.5 A of 5 A full scale on 8 V";
    spec.Kind = TShotKind::External;
    EXPECT_EQ(TChannelSignal(spec, 1, 1).Peak(), 0) << "the device did not fire";
}

TEST(BenchModelTest, PulseShapeEnergyAndCurrentRanges)
{
    // 2.5 A at 1 A/us for 2 ms: 2.5 us up, plateau, 2.5 us down.
    const TPulse pulse {2500, 100, 0, 20000, -1};
    EXPECT_NEAR(PulseCurrentA(pulse, 1e-6), 1.0, 1e-12);
    EXPECT_NEAR(PulseCurrentA(pulse, 1e-3), 2.5, 1e-12);
    // One microsecond into the 1 A/us fall from 2.5 A leaves 1.5 A; 3 us after the end, the 2.5 us
    // fall is over and the current is 0.
    EXPECT_NEAR(PulseCurrentA(pulse, 2e-3 + 1e-6), 1.5, 1e-9);
    EXPECT_EQ(PulseCurrentA(pulse, 2e-3 + 3e-6), 0);
    double numeric = 0;
    const double step = 1e-9;
    // The reference energy sums R·I²·dt with R = 2 ohm over 1 ns steps, running 10 us past the
    // pulse so that the falling ramp is included.
    for (double t = 0; t < 2.01e-3; t += step)
        numeric += 2 * PulseCurrentA(pulse, t) * PulseCurrentA(pulse, t) * step;
    EXPECT_NEAR(PulseEnergyJ(pulse, 2), numeric, 1e-6 * numeric);
    // A pulse too short to reach its current peaks at ramp times duration.
    EXPECT_NEAR(PulsePeakA({2500, 1, 0, 100, -1}), 1e4 * 1e-5, 1e-12);

    // Worked choices: 50 and 500 mA fit in 500; 501 and 800 need 1000; 1001 needs 5000; 6000
    // exceeds every range and gets the top one, 5000.
    const std::pair<int, int> ranges[] = {{50, 500}, {500, 500}, {501, 1000}, {800, 1000}, {1001, 5000}, {6000, 5000}};
    for (const auto& [current, range] : ranges)
        EXPECT_EQ(CurrentRangeMa(current), range) << current;
}

TEST(BenchModelTest, CrossingsAreFoundByDirectionWithinTheirWindow)
{
    const TShotSpec spec = DeviceShot();
    const TChannelSignal p1(spec, 0, 0);
    double rising = 0, falling = 0, any = 0;
    // Direction 1 asks for a rising crossing, 2 for a falling one and 0 for either; -1 and 10 are
    // the start and end of the searched window in seconds.
    ASSERT_TRUE(p1.FindCrossing(2.5, 1, -1, 10, rising));
    ASSERT_TRUE(p1.FindCrossing(2.5, 2, -1, 10, falling));
    ASSERT_TRUE(p1.FindCrossing(2.5, 0, -1, 10, any));
    EXPECT_NEAR(p1.At(rising), 2.5, 1e-9);
    EXPECT_NEAR(p1.At(falling), 2.5, 1e-9);
    EXPECT_LT(rising, p1.PeakTime());
    EXPECT_GT(falling, p1.PeakTime());
    // A search in either direction returns the earliest crossing, which is the rising one.
    EXPECT_EQ(any, rising);
    EXPECT_FALSE(p1.FindCrossing(2.5, 1, -1, rising - 1e-6, any)) << "beyond the window";
    EXPECT_FALSE(p1.FindCrossing(6, 1, -1, 10, any)) << "above the peak";
    double later = 0;
    // Starting the window just after the rising crossing makes the either-direction search land on
    // the falling one.
    ASSERT_TRUE(p1.FindCrossing(2.5, 0, rising + 1e-6, 10, later));
    EXPECT_NEAR(later, falling, 1e-9);

    const TChannelSignal current(spec, 1, 1);
    ASSERT_TRUE(current.FindCrossing(2, 1, -1, 10, rising));
    // Worked: 2 V is half of the 4 V plateau, reached halfway up the 2.5 us ramp, at 1.25 us.
    EXPECT_NEAR(rising, 2.0 / 4 * 2.5e-6, 1e-12) << "half of the 4 V monitor plateau on a 2.5 us ramp";
}

TEST(BenchModelTest, QuantisingUsesTheStepOfTheResolution)
{
    struct {
        double Volts, Range;
        int Bits;
        double Expected;
    } const cases[] = {
        {0, 8, 12, 0},
        {1.0, 8, 12, 256 * 16.0 / 4096},
        {0.0019, 8, 12, 0},
        {0.0020, 8, 12, 16.0 / 4096},
        {100, 8, 12, 8 - 16.0 / 4096},
        {-100, 8, 12, -8},
        {0.3, 0.8, 8, 48 * 1.6 / 256},
    };
    // Worked, with a 12-bit step on 8 V of 16/4096 ≈ 3.906 mV: 1 V is exactly 256 steps; 1.9 mV is
    // under half a step and gives 0, while 2.0 mV is over half and gives one step; +100 V stops at
    // the top code, 8 V minus one step, and -100 V at -8 V. On 0.8 V with 8 bits the step is 6.25
    // mV, and 0.3 V is 48 steps.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Quantise(c.Volts, c.Range, c.Bits), c.Expected) << c.Volts << " on " << c.Range;
}

TEST(BenchModelTest, NoiseAndIgnitersAreRepeatableForASeed)
{
    double sum = 0, squares = 0, largest = 0;
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        // Each sample is requested twice with the same arguments, and both answers must match
        // exactly.
        const double x = NoiseSample(5, NoiseStream(3, 1, 0), i);
        EXPECT_EQ(x, NoiseSample(5, NoiseStream(3, 1, 0), i));
        sum += x;
        squares += x * x;
        largest = std::max(largest, std::abs(x));
    }
    // Over 100000 samples the mean must lie near 0 and the root mean square near 1, with no sample
    // beyond 2√3 ≈ 3.46.
    EXPECT_NEAR(sum / count, 0, 0.02);
    EXPECT_NEAR(std::sqrt(squares / count), 1, 0.02);
    EXPECT_LE(largest, 2 * std::sqrt(3.0));
    // Changing only the seed, or only the last stream argument, must change sample 7.
    EXPECT_NE(NoiseSample(5, NoiseStream(3, 1, 0), 7), NoiseSample(6, NoiseStream(3, 1, 0), 7));
    EXPECT_NE(NoiseSample(5, NoiseStream(3, 1, 0), 7), NoiseSample(5, NoiseStream(3, 1, 1), 7));

    TIgniterSettings settings;
    const TInstalledIgniter a = DrawIgniter(settings, 5, 1), b = DrawIgniter(settings, 5, 2);
    EXPECT_EQ(a.ROhm, DrawIgniter(settings, 5, 1).ROhm);
    EXPECT_NE(a.ROhm, b.ROhm);
    // Worked: 2 ohm ± 2 · 0.02 · 3.5 = ± 0.14 ohm, so the draw lies between 1.86 and 2.14 ohm.
    EXPECT_NEAR(a.ROhm, 2, 2 * 0.02 * 3.5);
    EXPECT_EQ(a.AfterOhm, a.ROhm) << "the bridge is measured unchanged after firing";
    // With Scatter 0 the draw returns the settings exactly, and an AfterOhm of -1 comes through as
    // a negative after-resistance.
    settings.Scatter = 0;
    settings.AfterOhm = -1;
    const TInstalledIgniter exact = DrawIgniter(settings, 5, 2);
    EXPECT_EQ(exact.ROhm, 2);
    EXPECT_EQ(exact.DelayMs, 1.5);
    EXPECT_EQ(exact.PeakPressure, 50);
    EXPECT_LT(exact.AfterOhm, 0);
}
