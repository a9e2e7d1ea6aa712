/*
 * Derives every clock from CLOCK_MONOTONIC nanoseconds: milliseconds for the tick counts,
 * microseconds for the performance counter, whose frequency is fixed at 1000000.
 */
#include "platform/sys/Clock.h"

#include <cerrno>
#include <time.h>

namespace platform {

namespace {

std::int64_t MonotonicNanoseconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

std::uint32_t GetTickCount()
{
    // Truncating to 32 bits gives the wrap-around, e.g. 2^32 + 5 ms reads as 5.
    return static_cast<std::uint32_t>(GetTickCount64());
}

std::uint64_t GetTickCount64()
{
    return static_cast<std::uint64_t>(MonotonicNanoseconds() / 1000000);
}

std::int64_t PerformanceCounter()
{
    return MonotonicNanoseconds() / 1000;
}

std::int64_t PerformanceFrequency()
{
    return 1000000;
}

void Sleep(std::uint32_t ms)
{
    struct timespec rest {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000
    };
    // nanosleep stores the time left in rest, so after a signal only the remainder is slept.
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) { }
}

} // namespace platform
