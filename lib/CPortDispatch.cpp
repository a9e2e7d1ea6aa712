/*
 * Carries tasks from any thread to the thread that plays the user-interface thread, through
 * whichever dispatcher is installed, and falls back to a built-in queue when none is. Post adds a
 * task under the mutex and wakes waiters. The owning thread drains the queue with ProcessPending,
 * ProcessUntil or WaitForPosted, taking one task at a time. The installed pointer is atomic, so
 * installing and reading may happen on different threads.
 */
#include "lib/CPortDispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vxlib {

namespace {

// nullptr means nothing is installed, and ComDispatcher then returns DefaultComQueue.
std::atomic<TComDispatcher*> installedDispatcher {nullptr};

} // namespace

TComDispatcher::~TComDispatcher() = default;

TComQueueDispatcher& DefaultComQueue()
{
    // A function-local static: it is built on first use, and C++ makes that initialization
    // thread-safe.
    static TComQueueDispatcher queue;
    return queue;
}

TComDispatcher& ComDispatcher()
{
    if (TComDispatcher* dispatcher = installedDispatcher.load())
        return *dispatcher;
    return DefaultComQueue();
}

TComDispatcher* SetComDispatcher(TComDispatcher* dispatcher)
{
    return installedDispatcher.exchange(dispatcher);
}

void TComQueueDispatcher::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(FLock);
        FTasks.push_back(std::move(task));
    }
    // Notifies after the lock is released, so a woken waiter can take the lock at once.
    FPosted.notify_all();
}

int TComQueueDispatcher::ProcessPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(FLock);
            if (FTasks.empty())
                return ran;
            // The task runs with the lock released, so a task may Post again without deadlock; a
            // task posted that way runs in this same loop.
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        task();
        ++ran;
    }
}

bool TComQueueDispatcher::ProcessUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ProcessPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The condition may also change without a task (a peer on another thread): look
        // again at least every few milliseconds.
        std::unique_lock lock(FLock);
        // The predicate is checked before waiting, so a task posted between ProcessPending and
        // here ends the wait at once.
        FPosted.wait_until(lock,
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
            [this] { return !FTasks.empty(); });
    }
}

bool TComQueueDispatcher::WaitForPosted(int timeoutMs)
{
    std::unique_lock lock(FLock);
    return FPosted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !FTasks.empty(); });
}

std::size_t TComQueueDispatcher::PendingCount() const
{
    std::lock_guard lock(FLock);
    return FTasks.size();
}

} // namespace vxlib
