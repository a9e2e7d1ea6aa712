#pragma once
// Monotonic clocks: a millisecond tick count and a high-resolution performance counter.
// Both count from an arbitrary start and never jump when the wall clock is set.
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; wraps around after about 49.7 days, so compare two
// ticks by their unsigned difference.
std::uint32_t GetTickCount();
// Milliseconds since an arbitrary start, without wrapping.
std::uint64_t GetTickCount64();

// The performance counter: ticks of PerformanceFrequency() per second (microseconds).
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Sleeps ms milliseconds without processing messages.
void Sleep(std::uint32_t ms);

} // namespace platform
