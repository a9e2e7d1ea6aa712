#pragma once
// A fuzz target is written once and serves two builds:
//   - the `fuzz` preset (clang, libFuzzer): the file is its own executable, and the body is
//     the fuzzer's entry point;
//   - the test build: every target is compiled into one test executable that runs the body
//     over the target's seed corpus (fuzz/corpus/<Name>) and over every input that once
//     failed (fuzz/regressions/<Name>), so a finding stays a regression case for good.
//
//   PRV_FUZZ_TARGET(Container)
//   {
//       ... use data and size ...
//       return 0;
//   }
//
// A body may throw only what the code under test promises; anything else is a finding. Use
// PRV_FUZZ_CHECK for invariants (round trips, antisymmetry): it aborts, which both builds
// report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace prvfuzz {

using TFuzzBody = int (*)(const std::uint8_t* data, std::size_t size);

// Test build only: remembers a target for the regression runner.
bool RegisterTarget(const char* name, TFuzzBody body);

[[noreturn]] inline void CheckFailed(const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", expr, file, line);
    std::abort();
}

} // namespace prvfuzz

#define PRV_FUZZ_CHECK(expr) \
    ((expr) ? (void)0 : ::prvfuzz::CheckFailed(#expr, __FILE__, __LINE__))

#ifdef PRV_FUZZ_LIBFUZZER
#define PRV_FUZZ_TARGET(Name)                                                          \
    static int PrvFuzzBody_##Name(const std::uint8_t* data, std::size_t size);         \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)  \
    {                                                                                  \
        return PrvFuzzBody_##Name(data, size);                                         \
    }                                                                                  \
    static int PrvFuzzBody_##Name(const std::uint8_t* data, std::size_t size)
#else
#define PRV_FUZZ_TARGET(Name)                                                          \
    static int PrvFuzzBody_##Name(const std::uint8_t* data, std::size_t size);         \
    [[maybe_unused]] static const bool PrvFuzzRegistered_##Name =                      \
        ::prvfuzz::RegisterTarget(#Name, &PrvFuzzBody_##Name);                         \
    static int PrvFuzzBody_##Name(const std::uint8_t* data, std::size_t size)
#endif
