// The bench's devices and control commands on a clock of the test's own.
#include "sim/benchsim/BenchCore.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

constexpr TNs Ms = NsPerMs;

class BenchCoreTest : public ::testing::Test {
protected:
    BenchCoreTest() { Control("igniter scatter=0"); }

    std::string Control(const std::string& line)
    {
        const std::string reply = FCore.Execute(line, FNow);
        EXPECT_EQ(reply.substr(0, 2), "OK") << line << " -> " << reply;
        return reply;
    }
    // Output of a device up to time `until` (ms), with the times at which pieces came out.
    std::string RunUntil(int device, TNs until, std::vector<TNs>* times = nullptr)
    {
        std::string out;
        TSerialDevice& target = FCore.Device(device);
        for (TNs next = target.Pump(FNow, out); next != NoEvent && next <= until; next = target.Pump(FNow, out)) {
            const std::size_t before = out.size();
            FNow = next;
            target.Pump(FNow, out);
            if (times && out.size() > before)
                times->push_back(FNow);
        }
        FNow = until;
        return out;
    }

    TBenchCore FCore {TBenchConfig {}};
    TNs FNow = 1000 * Ms;
};

} // namespace

TEST_F(BenchCoreTest, RepliesComeAfterTheDevicesWorkingTimesOneFrameAfterTheOther)
{
    TSerialDevice& zg = FCore.Device(DevZG);
    const TNs start = FNow;
    zg.Receive("P2500,100,5,20000,10;Z;M;", start);
    std::vector<TNs> times;
    const std::string out = RunUntil(DevZG, start + 1000 * Ms, &times);
    EXPECT_EQ(out, "P2500,100,5,20000,10\r\nZ;2000\r\nM;2000\r\n");
    // Pulse reply after 5 ms; the fire reply after the 2 ms pulse, the 10 ms record and the
    // 50 ms measurement; then the measurement of the next igniter.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0] - start, 5 * Ms);
    EXPECT_EQ(times[1] - times[0], (2 + 10 + 50) * Ms);
    EXPECT_EQ(times[2] - times[1], 50 * Ms);
    ASSERT_EQ(FCore.World().Shots.size(), 1u);
    EXPECT_EQ(FCore.World().Shots[0].StartNs, start + 5 * Ms) << "the pulse starts when Z is taken";

    // Without a record time the fire reply follows the pulse and the measurement.
    times.clear();
    zg.Receive("P2500,100,5,20000;Z;", FNow);
    const TNs second = FNow;
    RunUntil(DevZG, FNow + 1000 * Ms, &times);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - second, (5 + 2 + 50) * Ms);
}

TEST_F(BenchCoreTest, SilenceAndSplitRepliesCountDown)
{
    TSerialDevice& lv = FCore.Device(DevLV1);
    Control("fault lv1 silent 1");
    Control("fault lv1 split 1 100");
    lv.Receive("RO\rRO\rRO\r", FNow);
    const TNs start = FNow;
    std::vector<TNs> times;
    EXPECT_EQ(RunUntil(DevLV1, start + 1000 * Ms, &times), "RO0\rRO0\r");
    // The first frame went unanswered; the second came in two parts 100 ms apart.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0] - start, 5 * Ms);
    EXPECT_EQ(times[1] - times[0], 100 * Ms);
    EXPECT_EQ(times[2] - times[1], 5 * Ms);

    Control("fault lv1 silent on");
    lv.Receive("RO\rRO\r", FNow);
    EXPECT_EQ(RunUntil(DevLV1, FNow + 1000 * Ms), "");
    Control("fault lv1 clear");
    lv.Receive("RO\r", FNow);
    EXPECT_EQ(RunUntil(DevLV1, FNow + 1000 * Ms), "RO0\r");
}

TEST_F(BenchCoreTest, FiringRecordsTheShotTheInstrumentsWillSee)
{
    Control("igniter r=2.5 delay=2 pmax=40");
    Control("amp 1 zero=0.1");
    TSerialDevice& zg = FCore.Device(DevZG);
    TSerialDevice& lv = FCore.Device(DevLV1);
    lv.Receive("TC1:LP2:TS0.0100:SC5\rRO1\r", FNow);
    zg.Receive("S011020;P800,50,3,15000,20;", FNow);
    RunUntil(DevLV1, FNow + 100 * Ms);
    RunUntil(DevZG, FNow + 100 * Ms);
    EXPECT_EQ(Control("fire"), "OK shot=1");
    const TShotSpec& shot = FCore.World().Shots.at(0);
    EXPECT_EQ(shot.Kind, TShotKind::External);
    EXPECT_EQ(shot.StartNs, FNow);
    EXPECT_EQ(shot.Pulse.CurrentMa, 800);
    EXPECT_EQ(shot.Pulse.Duration, 15000);
    EXPECT_EQ(shot.Switches, (std::array<int, 6> {0, 1, 1, 0, 2, 0}));
    EXPECT_EQ(shot.ROhm, 2.5);
    EXPECT_EQ(shot.DelayMs, 2);
    EXPECT_EQ(shot.PeakPressure, 40);
    EXPECT_TRUE(shot.Amp[0].Operate);
    EXPECT_EQ(shot.Amp[0].TC, 1);
    EXPECT_EQ(shot.Amp[0].LP, 2);
    EXPECT_EQ(shot.Amp[0].SC, 5);
    EXPECT_EQ(shot.Amp[0].ZeroV, 0.1);
    EXPECT_FALSE(shot.Amp[1].Operate);
    EXPECT_FALSE(ExternalTriggerSees(shot)) << "trigger source 0 passes only the device's own firing";

    // The control commands hand out the same shot as text, and what the station must measure.
    TShotSpec back;
    ASSERT_TRUE(TShotSpec::Parse(Control("shot 1").substr(3), back));
    EXPECT_EQ(back.Format(), shot.Format());
    const std::string expected = Control("expect 1");
    EXPECT_NE(expected.find(" fired=1 "), std::string::npos) << expected;
    EXPECT_NE(expected.find(" i_range_ma=1000 "), std::string::npos) << expected;
    EXPECT_NE(expected.find(" ignition_ms=2 "), std::string::npos) << expected;

    // Manual swapping keeps the fired igniter in the holder: it measures as its bridge after
    // firing and does not fire again.
    Control("igniter swap=manual after=open");
    Control("fire");
    zg.Receive("M;Z;", FNow);
    EXPECT_EQ(RunUntil(DevZG, FNow + 1000 * Ms), "M;E1\r\nZ;E1\r\n");
    EXPECT_EQ(Control("igniter new"), "OK index=3");
    zg.Receive("M;", FNow);
    EXPECT_EQ(RunUntil(DevZG, FNow + 1000 * Ms), "M;2500\r\n");
}

TEST_F(BenchCoreTest, ControlCommandsRefuseWhatTheyCannotTake)
{
    const char* const refused[] = {
        "",
        "jump",
        "igniter r=-1",
        "igniter r=2 colour=red",
        "igniter swap=sometimes",
        "zg ready=2",
        "zg version=a;b",
        "amp 3 zero=0",
        "amp 1 zero=11",
        "noise 5",
        "shot 1",
        "expect",
        "shot x",
        "sent xy",
        "sent zg forget",
        "fault zg",
        "fault zg code Q E1",
        "fault zg code M E10",
        "fault zg code M B 2 3",
        "fault lv1 code M E1",
        "fault zg ce 8",
        "fault lv1 ce 256",
        "fault lv1 silent -1",
        "fault lv1 split 1 -5",
        "fault lv2 melt",
        "fire now",
    };
    for (const char* line : refused) {
        const std::string reply = FCore.Execute(line, FNow);
        EXPECT_EQ(reply.substr(0, 4), "ERR ") << "\"" << line << "\" -> " << reply;
    }
    EXPECT_EQ(FCore.World().Igniter.ROhm, 2) << "a refused setting changes nothing";
    EXPECT_EQ(FCore.World().Shots.size(), 0u);
}
