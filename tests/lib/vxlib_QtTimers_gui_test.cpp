/*
 * Checks that the Qt flush timer from QtLogFlushTimerFactory writes queued log lines on its own.
 * The test wraps the factory, so the log still asks for 60000 ms but gets a 5 ms Qt timer, then
 * runs the Qt event loop until the queue is empty. SetUp turns debug mode on, and TearDown clears
 * the factory before the base teardown.
 */
#include "lib/vxlib_QtTimers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/rtl/Codec.h"
#include "tests/lib/StartupFixture.h"

using namespace vxlib;

namespace {

class vxlib_QtTimersTest : public libtest::TStartupTest {
protected:
    void SetUp() override { WriteSettings("[PROGRAMM]\r\nDebugModus=ja\r\n"); }

    void TearDown() override
    {
        SetLogFlushTimerFactory({});
        libtest::TStartupTest::TearDown();
    }
};

TEST_F(vxlib_QtTimersTest, QueuedLogLinesReachTheFileOnTheTimersTick)
{
    // The log asks for its minute; the test lets the same Qt timer tick every few milliseconds.
    std::uint32_t askedInterval = 0;
    const TLogFlushTimerFactory qtTimers = QtLogFlushTimerFactory();
    SetLogFlushTimerFactory([&](std::uint32_t intervalMs, std::function<void()> onTick) {
        askedInterval = intervalMs;
        // The asked interval is replaced by 5 ms.
        return qtTimers(5, std::move(onTick));
    });
    ASSERT_TRUE(Start());
    Log("SysInfo", "Zeitgeber schreibt");
    ASSERT_NE(LogFile, nullptr);
    EXPECT_EQ(askedInterval, 60000u);

    QElapsedTimer waited;
    waited.start();
    // Events are processed in 20 ms slices so the timer can fire, for at most 20 seconds. If the
    // queue is still full by then, the next expectation fails.
    while (LogFile->QueueCount() > 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(LogFile->QueueCount(), 0);
    const std::string text = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(LogFile->FileName()));
    EXPECT_NE(text.find(";SysInfo   ;Zeitgeber schreibt\r\n"), std::string::npos) << text;
}

} // namespace
