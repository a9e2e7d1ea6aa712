// The simulated instrument library, loaded by file name and called through its function table
// as the station does, against a running bench.
#include "BenchFixture.h"

#include "platform/sys/DynamicLibrary.h"
#include "sim/instrsim/InstrumentApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace benchtest;

namespace {

// Each test gets a private copy of the instrument library in its own temporary folder, resolves
// the function table from that copy, and then drives the simulated instruments only through that
// table.
class InstrSimTest : public ::testing::Test {
protected:
    // Every test loads its own copy of the library, so each starts from a library that was
    // never initialised.
    void SetUp() override
    {
        // The copy lives in FDir, which belongs to this test, so no two tests load the same file.
        const std::string copy = FDir / "libinstrsim-copy.so";
        std::filesystem::copy_file(PRV_INSTRSIM_LIB, copy);
        FLibrary.Load(copy);
        // Each table entry is looked up by name in this copy of the library.
        ResolveInstrumentApi(Api, [this](const char* name) { return FLibrary.Symbol(name); });
    }

    // Points the library at the bench and opens both instruments.
    void Attach(TTestBench& bench)
    {
        // The variable must be set before LibInit and LstUpdate, which find the bench through it;
        // the overwrite flag replaces any value left by an earlier test.
        setenv("PRV_BENCH_DIR", bench->Folder().c_str(), 1);
        Api.LibInit();
        Api.LstUpdate();
        // 21012 and 21034 match the sn12 and sn34 the bench reports; both must open as distinct,
        // nonzero handles.
        H12 = Api.LstOpenOscilloscope(InstrIdKindSerialNumber, 21012);
        H34 = Api.LstOpenOscilloscope(InstrIdKindSerialNumber, 21034);
        ASSERT_NE(H12, 0u);
        ASSERT_NE(H34, 0u);
        ASSERT_NE(H12, H34);
    }

    // Block mode, both channels on their ranges, the external trigger input as the trigger.
    void Arrange(TInstrHandle h, double range0, double range1, double frequency, std::uint64_t length, double ratio,
        double timeOut = 5)
    {
        // Range, frequency and length must come back exactly as asked, and the status after the
        // final call must be success.
        Api.ScpSetMeasureMode(h, InstrMeasureModeBlock);
        Api.ScpSetResolution(h, 12);
        const double ranges[2] = {range0, range1};
        for (std::uint16_t ch = 0; ch < 2; ++ch) {
            Api.ScpChSetEnabled(h, ch, 1);
            Api.ScpChSetAutoRanging(h, ch, 0);
            EXPECT_EQ(Api.ScpChSetRange(h, ch, ranges[ch]), ranges[ch]);
            Api.ScpChSetCoupling(h, ch, InstrCouplingDC);
            // Channel triggers are switched off, so only the external input can start a record.
            Api.ScpChTrSetEnabled(h, ch, 0);
        }
        // The input's index is looked up by its id rather than assumed.
        const std::uint16_t ext = Api.DevTrGetInputIndexById(h, InstrTriggerInputExt1);
        Api.DevTrInSetEnabled(h, ext, 1);
        Api.DevTrInSetKind(h, ext, InstrTriggerRisingEdge);
        Api.ScpSetTriggerTimeOut(h, timeOut);
        EXPECT_EQ(Api.ScpSetSampleFrequency(h, frequency), frequency);
        EXPECT_EQ(Api.ScpSetRecordLength(h, length), length);
        Api.ScpSetPreSampleRatio(h, ratio);
        ASSERT_EQ(Api.LibGetLastStatus(), InstrStatusSuccess);
    }

    bool WaitReady(TInstrHandle h)
    {
        // Polls every 5 ms for about Patience ms in all; false means the record never became
        // ready.
        for (int i = 0; i < Patience / 5; ++i) {
            if (Api.ScpIsDataReady(h))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    struct TSamples {
        std::vector<float> Ch[2];
    };
    TSamples Read(TInstrHandle h, std::uint64_t count)
    {
        TSamples samples;
        // The buffers are filled with -99, a value outside the 8 V range, so any sample the
        // library did not write stands out.
        samples.Ch[0].assign(count, -99);
        samples.Ch[1].assign(count, -99);
        EXPECT_EQ(Api.ScpGetData2Ch(h, samples.Ch[0].data(), samples.Ch[1].data(), 0, count), count);
        EXPECT_EQ(Api.LibGetLastStatus(), InstrStatusSuccess);
        return samples;
    }

    // Sends a frame on a device line and returns the reply.
    static std::string Talk(TTestBench& bench, int device, const std::string& frame)
    {
        // Each call opens a new line, sends one frame and reads up to the device's terminator:
        // \r\n for the ignition device, \r for the amplifiers.
        TStationLine line(bench->LinkPath(device));
        line.Send(frame);
        return line.ReadUntil(device == sim::DevZG ? "\r\n" : "\r");
    }

    // Arms both instruments (1 MHz, 20000 samples, 10 % before the trigger), fires a 2.5 A,
    // 2 ms pulse through the device with amplifier 1 in operate, and reads both records.
    std::pair<TSamples, TSamples> FireAndRead(TTestBench& bench)
    {
        // TS0.0100 with SC10 and RO1 puts amplifier 1 in operate at 10 units per volt, so 50 units
        // read as 5 V; S000000 clears every switch before the pulse is set.
        Talk(bench, sim::DevLV1, "TC0:LP0:TS0.0100:SC10.0000:RO1\r");
        Talk(bench, sim::DevZG, "S000000;");
        Talk(bench, sim::DevZG, "P2500,100,0,20000,10;");
        Arrange(H12, 8, 8, 1e6, 20000, 0.1);
        Arrange(H34, 8, 8, 1e6, 20000, 0.1);
        // Both instruments are armed before firing, and neither may be ready while nothing has
        // fired.
        EXPECT_TRUE(Api.ScpStart(H12));
        EXPECT_TRUE(Api.ScpStart(H34));
        EXPECT_FALSE(Api.ScpIsDataReady(H12)) << "nothing fired yet";
        // Only the reply prefix is checked, because the rest depends on the igniter.
        EXPECT_EQ(Talk(bench, sim::DevZG, "Z;").substr(0, 2), "Z;");
        EXPECT_TRUE(WaitReady(H12));
        EXPECT_TRUE(WaitReady(H34));
        return {Read(H12, 20000), Read(H34, 20000)};
    }

    testsupport::TempDir FDir;
    platform::TDynamicLibrary FLibrary;
    TInstrumentApi Api;
    TInstrHandle H12 = 0, H34 = 0;
};

// Worked: an 8 V range spans 16 V, which 4096 codes divide into steps of about 3.9 mV.
constexpr double Step8V = 16.0 / 4096; // one step of a 12-bit sample on the 8 V range

} // namespace

TEST_F(InstrSimTest, FiringIsCapturedWithTimeZeroAtThePreSamplesAndThePeaksOfTheModel)
{
    TTestBench bench;
    // With scatter and noise off, the samples must match the model's exact values to within one
    // step.
    bench.Ok("igniter scatter=0");
    bench.Ok("noise 0");
    Attach(bench);
    const auto [pressure, ignition] = FireAndRead(bench);
    // expect returns the model's predicted values, which Number reads out by key.
    const std::string expected = bench.Ok("expect");
    const std::size_t pre = 2000; // 10 % of 20000

    // Current monitor and bridge voltage: 0 up to the trigger point, the plateau 3 us later
    // (2.5 us ramp), back to 0 after the 2 ms pulse.
    const std::vector<float>& u = ignition.Ch[0];
    const std::vector<float>& i = ignition.Ch[1];
    // At 1 MHz one sample is 1 us, so pre+3 is 3 us after the trigger point, past the 2.5 us ramp;
    // pre+1000 is 1 ms in; pre+2003 is after the 2 ms pulse and its fall.
    EXPECT_EQ(i[pre - 1], 0);
    EXPECT_EQ(i[pre], 0);
    EXPECT_GT(i[pre + 1], 0) << "the pulse starts at the trigger point";
    EXPECT_NEAR(i[pre + 3], Number(expected, "i_peak_v"), Step8V);
    EXPECT_NEAR(i[pre + 1000], 4.0, Step8V) << "2.5 A of 5 A full scale";
    EXPECT_NEAR(u[pre + 1000], Number(expected, "u_peak_v"), Step8V);
    EXPECT_NEAR(u[pre + 1000], 5.0, Step8V) << "2.5 A through 2 ohms";
    EXPECT_EQ(i[pre + 2003], 0);

    // Pressure: the highest sample is the model's peak, where the model puts it.
    const std::vector<float>& p1 = pressure.Ch[0];
    const auto peak = std::max_element(p1.begin(), p1.end());
    EXPECT_NEAR(*peak, Number(expected, "p1_peak_v"), Step8V);
    EXPECT_NEAR(*peak, 5.0, Step8V) << "50 units at 10 units per volt";
    // The peak time lies among the samples that reached the highest code.
    const auto lastPeak = std::find(p1.rbegin(), p1.rend(), *peak);
    // Converts the model's peak time into a sample index: at 1 MHz, 1 ms is 1000 samples.
    const double peakSample = pre + Number(expected, "p1_peak_ms") * 1000;
    EXPECT_LE(static_cast<double>(peak - p1.begin()), peakSample);
    EXPECT_GE(static_cast<double>(p1.rend() - lastPeak - 1), peakSample);
    // pre+1400 is 1.4 ms after the trigger, still before the 1.5 ms delay.
    EXPECT_EQ(p1[pre + 1400], 0) << "nothing before the ignition delay of 1.5 ms";
    EXPECT_TRUE(std::all_of(pressure.Ch[1].begin(), pressure.Ch[1].end(), [](float v) { return v == 0; }))
        << "amplifier 2 stayed in reset";
}

TEST_F(InstrSimTest, OneSeedGivesTheSameSamples)
{
    // Each capture builds its own bench with the given seed, attaches, fires, and joins all four
    // channels into one vector.
    auto capture = [&](std::uint64_t seed) {
        TTestBench bench(seed);
        Attach(bench);
        const auto [pressure, ignition] = FireAndRead(bench);
        std::vector<float> all = pressure.Ch[0];
        for (const std::vector<float>* ch : {&pressure.Ch[1], &ignition.Ch[0], &ignition.Ch[1]})
            all.insert(all.end(), ch->begin(), ch->end());
        return all;
    };
    const std::vector<float> first = capture(11);
    // The same seed must give identical samples, and a different seed must differ somewhere.
    EXPECT_EQ(capture(11), first);
    EXPECT_NE(capture(12), first);
    // The first 100 pressure samples lie well inside the 2000 taken before the trigger, so any
    // nonzero value there is noise.
    EXPECT_GT(std::count_if(first.begin(), first.begin() + 100, [](float v) { return v != 0; }), 10)
        << "the inputs carry noise";
}

TEST_F(InstrSimTest, PressureChannelTriggerAndTimeOutFollowTheTriggerSource)
{
    TTestBench bench;
    bench.Ok("igniter scatter=0");
    bench.Ok("noise 0");
    Attach(bench);
    Talk(bench, sim::DevLV1, "TC0:LP0:TS0.0100:SC10.0000:RO1\r");
    Talk(bench, sim::DevZG, "S000003;"); // trigger source LV 1 rising: nothing on the trigger input
    Arrange(H12, 8, 8, 1e6, 10000, 0.2);
    // Instrument 34 waits on its external input with a 0.2 s time-out, and 500 of its 1000 samples
    // come before the trigger.
    Arrange(H34, 8, 8, 1e6, 1000, 0.5, 0.2);
    // Index 0 is the external input, as the trigger input case in CallsReportTheirStatus shows; it
    // is switched off so that channel 0 crossing 2.5 V is the only trigger.
    Api.DevTrInSetEnabled(H12, 0, 0);
    Api.ScpChTrSetEnabled(H12, 0, 1);
    Api.ScpChTrSetKind(H12, 0, InstrTriggerRisingEdge);
    Api.ScpChTrSetLevelMode(H12, 0, InstrTriggerLevelAbsolute);
    // Level index 0 is the only one accepted; index 1 is refused with InstrStatusInvalidIndex.
    Api.ScpChTrSetLevel(H12, 0, 0, 2.5);
    ASSERT_TRUE(Api.ScpStart(H12));
    ASSERT_TRUE(Api.ScpStart(H34));
    Talk(bench, sim::DevZG, "Z;");
    ASSERT_TRUE(WaitReady(H12));
    ASSERT_TRUE(WaitReady(H34));
    const std::vector<float> p1 = Read(H12, 10000).Ch[0];
    // Worked: 0.2 of 10000 samples is 2000 before the trigger.
    const std::size_t pre = 2000;
    EXPECT_NEAR(p1[pre], 2.5, Step8V) << "time 0 is where the pressure crosses the level";
    // Samples 3 us to either side lie below and above 2.5 V, showing a rising crossing at pre.
    EXPECT_LT(p1[pre - 3], 2.5);
    EXPECT_GT(p1[pre + 3], 2.5);
    // Instrument 34 waited on its trigger input, which this source leaves quiet, and ran into
    // its time-out: it recorded the quiet bench.
    const TSamples quiet = Read(H34, 1000);
    EXPECT_TRUE(std::all_of(quiet.Ch[1].begin(), quiet.Ch[1].end(), [](float v) { return v == 0; }));
}

TEST_F(InstrSimTest, ForcedTriggerRecordsTheZeroLevelsOfTheAmplifiers)
{
    TTestBench bench;
    // Zero levels of 0.25 V and -0.5 V give the two channels distinct resting outputs to look for.
    bench.Ok("amp 1 zero=0.25");
    bench.Ok("amp 2 zero=-0.5");
    Attach(bench);
    // Ten samples, no pre-samples and an infinite time-out, so only the forced trigger can end the
    // wait; channel 1 is on the 2 V range.
    Arrange(H12, 8, 2, 1e6, 10, 0, InstrTimeOutInfinite);
    Api.ScpChSetCoupling(H12, 1, InstrCouplingAC);
    ASSERT_TRUE(Api.ScpStart(H12));
    EXPECT_FALSE(Api.ScpIsDataReady(H12));
    ASSERT_TRUE(Api.ScpForceTrigger(H12));
    ASSERT_TRUE(WaitReady(H12));
    const TSamples samples = Read(H12, 10);
    // Noise of 2 mV stays within 3.5 of its standard deviations.
    for (float v : samples.Ch[0])
        EXPECT_NEAR(v, 0.25, 0.007 + Step8V);
    // Worked: 3.5 × 2 mV = 7 mV of noise, plus one step: 16/4096 V on the 8 V range of channel 0,
    // 4/4096 V on the 2 V range of channel 1.
    for (float v : samples.Ch[1])
        EXPECT_NEAR(v, 0, 0.007 + 4.0 / 4096) << "AC coupling takes the resting level away";
}

TEST_F(InstrSimTest, CallsReportTheirStatus)
{
    // Called before Attach, so the library was never initialised: the call reports
    // InstrStatusNotInitialized and the version reads 0.
    Api.LstUpdate();
    EXPECT_EQ(Api.LibGetLastStatus(), InstrStatusNotInitialized);
    EXPECT_EQ(Api.LibGetVersion(), 0u);

    TTestBench bench;
    Attach(bench);
    EXPECT_EQ(Api.LibGetVersion(), 1ull << 48);
    // The name case below fills this buffer, which is checked after the loop.
    char name[64] = {};
    const TInstrHandle h = H12;
    struct TCase {
        const char* What;
        std::function<double()> Call;
        double Result;
        std::int32_t Status;
    };
    // Cases run in order on one handle and see each other's settings: range -1 reports the 80 left
    // by the clipped range 100, 0 Hz reports the 100 MHz left by 1 GHz, and length 0 the 262144
    // left by 300000. Verifying 3 MHz gives 100 MHz / 33 ≈ 3.03 MHz and keeps the 1 MHz set before
    // it; setting 3 MHz then yields that value with InstrStatusValueModified. Opening an open
    // serial again returns the existing handle.
    const TCase cases[] = {
        {"open unknown serial", [&] { return Api.LstOpenOscilloscope(InstrIdKindSerialNumber, 999); }, 0,
            InstrStatusInvalidSerialNumber},
        {"open by other id kind", [&] { return Api.LstOpenOscilloscope(3, 21012); }, 0, InstrStatusInvalidValue},
        {"open again", [&] { return Api.LstOpenOscilloscope(InstrIdKindSerialNumber, 21012); },
            static_cast<double>(H12), 0},
        {"serial number", [&] { return Api.LstDevGetSerialNumber(InstrIdKindSerialNumber, 21034); }, 21034, 0},
        {"name", [&] { return Api.LstDevGetName(InstrIdKindSerialNumber, 21012, name, sizeof name); },
            static_cast<double>(std::strlen("SIM2CH pressure")), 0},
        {"calibration date", [&] { return Api.LstDevGetCalibrationDate(InstrIdKindSerialNumber, 21012); },
            2024 << 16 | 3 << 8 | 15, 0},
        {"stream mode", [&] { return Api.ScpSetMeasureMode(h, InstrMeasureModeStream); }, 2, InstrStatusNotSupported},
        {"13 bits", [&] { return Api.ScpSetResolution(h, 13); }, 12, InstrStatusValueModified},
        {"range 8", [&] { return Api.ScpChSetRange(h, 0, 8); }, 8, 0},
        {"range 10", [&] { return Api.ScpChSetRange(h, 0, 10); }, 20, InstrStatusValueModified},
        {"range 100", [&] { return Api.ScpChSetRange(h, 0, 100); }, 80, InstrStatusValueClipped},
        {"range -1", [&] { return Api.ScpChSetRange(h, 0, -1); }, 80, InstrStatusInvalidValue},
        {"channel 2", [&] { return Api.ScpChSetRange(h, 2, 8); }, 0, InstrStatusInvalidChannel},
        {"coupling 3", [&] { return static_cast<double>(Api.ScpChSetCoupling(h, 0, 3)); }, 1, InstrStatusInvalidValue},
        {"1 MHz", [&] { return Api.ScpSetSampleFrequency(h, 1e6); }, 1e6, 0},
        {"verify 3 MHz", [&] { return Api.ScpVerifySampleFrequency(h, 3e6); }, 100e6 / 33, 0},
        {"frequency kept", [&] { return Api.ScpGetSampleFrequency(h); }, 1e6, 0},
        {"3 MHz", [&] { return Api.ScpSetSampleFrequency(h, 3e6); }, 100e6 / 33, InstrStatusValueModified},
        {"1 GHz", [&] { return Api.ScpSetSampleFrequency(h, 1e9); }, 100e6, InstrStatusValueClipped},
        {"0 Hz", [&] { return Api.ScpSetSampleFrequency(h, 0); }, 100e6, InstrStatusInvalidValue},
        {"maximum frequency", [&] { return Api.ScpGetSampleFrequencyMax(h); }, 100e6, 0},
        {"maximum length", [&] { return static_cast<double>(Api.ScpGetRecordLengthMax(h)); }, 262144, 0},
        {"length 300000", [&] { return static_cast<double>(Api.ScpSetRecordLength(h, 300000)); }, 262144,
            InstrStatusValueClipped},
        {"length 0", [&] { return static_cast<double>(Api.ScpSetRecordLength(h, 0)); }, 262144, InstrStatusInvalidValue},
        {"ratio 1.5", [&] { return Api.ScpSetPreSampleRatio(h, 1.5); }, 1, InstrStatusValueClipped},
        {"time-out -1", [&] { return Api.ScpSetTriggerTimeOut(h, -1); }, -1, 0},
        {"time-out -5", [&] { return Api.ScpSetTriggerTimeOut(h, -5); }, -1, InstrStatusValueModified},
        {"trigger input", [&] { return Api.DevTrGetInputIndexById(h, InstrTriggerInputExt1); }, 0, 0},
        {"unknown trigger input", [&] { return Api.DevTrGetInputIndexById(h, 0x123); }, InstrInvalidIndex,
            InstrStatusInvalidTriggerInput},
        {"enable input 1", [&] { return Api.DevTrInSetEnabled(h, 1, 1); }, 0, InstrStatusInvalidTriggerInput},
        {"trigger kind 7", [&] { return static_cast<double>(Api.ScpChTrSetKind(h, 0, 7)); }, 1, InstrStatusInvalidValue},
        {"level index 1", [&] { return Api.ScpChTrSetLevel(h, 0, 1, 0.5); }, 0, InstrStatusInvalidIndex},
        {"bad handle", [&] { return Api.ScpStart(7); }, 0, InstrStatusInvalidHandle},
        {"data before a start", [&] { return static_cast<double>(Api.ScpGetData2Ch(h, nullptr, nullptr, 0, 1)); }, 0,
            InstrStatusNotAvailableNow},
        {"force before a start", [&] { return Api.ScpForceTrigger(h); }, 0, InstrStatusNotAvailableNow},
        {"start", [&] { return Api.ScpStart(h); }, 1, 0},
        {"start while running", [&] { return Api.ScpStart(h); }, 0, InstrStatusMeasurementRunning},
    };
    // Results are compared as doubles, so handles and lengths are cast, and each status is read
    // right after its own call.
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Call(), c.Result) << c.What;
        EXPECT_EQ(Api.LibGetLastStatus(), c.Status) << c.What;
    }
    // The name case returned the length; this checks the text written into the buffer.
    EXPECT_STREQ(name, "SIM2CH pressure");

    // Without a bench there are no instruments.
    setenv("PRV_BENCH_DIR", (FDir / "nowhere").c_str(), 1);
    Api.LstUpdate();
    EXPECT_EQ(Api.LstOpenOscilloscope(InstrIdKindSerialNumber, 21012), 0u);
    EXPECT_EQ(Api.LibGetLastStatus(), InstrStatusInvalidSerialNumber);
}
