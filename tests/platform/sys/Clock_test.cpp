/*
 * Checks the clock functions against each other. The 64-bit ticks and the performance counter
 * never decrease, the 32-bit tick agrees with the 64-bit one, and a short sleep shows up on both
 * clocks.
 */
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ClockTest, TicksNeverRunBackwards)
{
    std::uint64_t lastTick = GetTickCount64();
    std::int64_t lastCounter = PerformanceCounter();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t tick = GetTickCount64();
        const std::int64_t counter = PerformanceCounter();
        ASSERT_GE(tick, lastTick);
        ASSERT_GE(counter, lastCounter);
        lastTick = tick;
        lastCounter = counter;
    }
    const std::uint32_t low = GetTickCount();
    // Subtracting in 32 bits keeps the check right when the low half wraps: 5 minus 4294967295
    // gives 6.
    EXPECT_LE(static_cast<std::uint32_t>(low - static_cast<std::uint32_t>(lastTick)), 1000u);
}

TEST(ClockTest, CountersAgreeWithTheirFrequency)
{
    // A frequency of one million makes the counter count microseconds, so 3 ms is 3000 counts.
    EXPECT_EQ(PerformanceFrequency(), 1000000);
    const std::int64_t counterBefore = PerformanceCounter();
    const std::uint64_t tickBefore = GetTickCount64();
    Sleep(3);
    // A sleep lasts at least as long as asked; both clocks must have seen that.
    EXPECT_GE(PerformanceCounter() - counterBefore, 3 * PerformanceFrequency() / 1000);
    EXPECT_GE(GetTickCount64() - tickBefore, 2u);
}
