#pragma once
// How the serial ports' event threads reach the user-interface thread.
//
// An event thread hands each delivery to the user-interface thread and waits for it there.
// The dispatcher only carries a wake-up: Post queues a task that the user-interface thread
// runs later, in order. The program installs the dispatcher of its window system
// (TQtComDispatcher); programs and tests without one run a TComQueueDispatcher themselves.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vxlib {

class TComDispatcher {
public:
    virtual ~TComDispatcher();
    // Queues a task for the user-interface thread; callable from any thread, never waits for
    // the task. A task may find that its port has gone and then does nothing.
    virtual void Post(std::function<void()> task) = 0;
};

// The installed dispatcher; without one, a process-wide TComQueueDispatcher that nothing runs
// until somebody asks for it through DefaultComQueue.
TComDispatcher& ComDispatcher();
// Installs a dispatcher, which the caller keeps alive, and returns the one installed before
// (nullptr for the built-in queue). nullptr restores the built-in queue.
TComDispatcher* SetComDispatcher(TComDispatcher* dispatcher);

// Tasks queued until the thread that plays the user-interface thread runs them.
class TComQueueDispatcher : public TComDispatcher {
public:
    void Post(std::function<void()> task) override;
    // Runs the queued tasks, also those queued meanwhile; returns how many ran.
    int ProcessPending();
    // Runs the queued tasks as they come until `done` holds; false when timeoutMs passed
    // first.
    bool ProcessUntil(const std::function<bool()>& done, int timeoutMs);
    // Waits until a task is queued; false when timeoutMs passed first.
    bool WaitForPosted(int timeoutMs);
    std::size_t PendingCount() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FTasks;
};

// The built-in queue that ComDispatcher falls back to.
TComQueueDispatcher& DefaultComQueue();

// Installs a dispatcher for the lifetime of the scope.
class TComDispatcherScope {
public:
    explicit TComDispatcherScope(TComDispatcher& dispatcher)
        : FPrevious(SetComDispatcher(&dispatcher))
    {
    }
    ~TComDispatcherScope() { SetComDispatcher(FPrevious); }
    TComDispatcherScope(const TComDispatcherScope&) = delete;
    TComDispatcherScope& operator=(const TComDispatcherScope&) = delete;

private:
    TComDispatcher* FPrevious;
};

} // namespace vxlib
