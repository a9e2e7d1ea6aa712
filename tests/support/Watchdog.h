#pragma once
// Bounds a step that could hang or read without end (a FIFO opened for reading, a link to
// /dev/zero): while a TWatchdog lives, a step that takes longer than its time or makes the
// process grow by more than its memory ends the test process with a failure that names the
// step, instead of holding the run until the test driver's time-out or filling the machine.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace testsupport {

class TWatchdog {
public:
    explicit TWatchdog(std::string step, std::chrono::milliseconds time = std::chrono::seconds(30),
        std::int64_t growth = std::int64_t {1} << 30)
        : FStep(std::move(step))
        , FThread([this, time, growth] { Watch(time, growth); })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

    // The bytes the process holds in memory now.
    static std::int64_t Resident()
    {
        std::ifstream statm("/proc/self/statm");
        std::int64_t size = 0, pages = 0;
        statm >> size >> pages;
        return pages * ::sysconf(_SC_PAGESIZE);
    }

private:
    void Watch(std::chrono::milliseconds time, std::int64_t growth)
    {
        const std::int64_t start = Resident();
        const auto end = std::chrono::steady_clock::now() + time;
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FDone) {
            if (std::chrono::steady_clock::now() >= end)
                Fail("did not end within " + std::to_string(time.count()) + " ms");
            if (Resident() - start > growth)
                Fail("grew by more than " + std::to_string(growth >> 20) + " MiB");
            FWake.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    [[noreturn]] void Fail(const std::string& why) const
    {
        std::fprintf(stderr, "Failure: %s %s\n", FStep.c_str(), why.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string FStep;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FDone = false;
    std::thread FThread;
};

} // namespace testsupport
