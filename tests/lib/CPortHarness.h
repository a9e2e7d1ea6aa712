#pragma once
// Shared helpers of the serial port tests: a guard that ends the test program when an
// operation that must return hangs, and the texts a port received through its events.
#include "lib/CPort.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cporttest {

// Generous limit for conditions that hold within moments.
inline constexpr int Patience = 5000;

// Ends the program with a message when the scope is not left within `seconds`: a deadlock
// would otherwise hold the test run until its overall time limit.
class THangGuard {
public:
    THangGuard(const char* what, int seconds = 20)
        : FThread([this, what, seconds] {
            std::unique_lock lock(FLock);
            if (!FDone.wait_for(lock, std::chrono::seconds(seconds), [this] { return FLeft; })) {
                std::cerr << "hang: " << what << " did not return\n";
                std::_Exit(3);
            }
        })
    {
    }
    ~THangGuard()
    {
        {
            std::lock_guard lock(FLock);
            FLeft = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FLeft = false;
    std::thread FThread;
};

// What a port's receive events delivered: each OnRxChar count and the text its handler read.
struct TReceived {
    std::vector<int> Counts;
    std::string Text;
    std::vector<std::thread::id> Threads;

    // Installs an OnRxChar handler that reads exactly the announced bytes.
    void Attach(vxlib::TCustomComPort& port)
    {
        port.OnRxChar = [this](vxlib::TCustomComPort& sender, int count) {
            Threads.push_back(std::this_thread::get_id());
            Counts.push_back(count);
            std::string part;
            const int got = sender.ReadStr(part, count);
            if (got != count)
                Text += "<short read>";
            Text += part;
        };
    }
    int Total() const
    {
        int total = 0;
        for (int count : Counts)
            total += count;
        return total;
    }
};

} // namespace cporttest
