// The event thread of the serial port component and the delivery of its events on the
// user-interface thread.
#include "lib/CPort.h"
#include "lib/CPortDispatch.h"
#include "lib/CPortPrivate.h"
#include "lib/vxlib_Logging.h"

#include "platform/rtl/Prompt.h"

#include <condition_variable>
#include <mutex>

namespace vxlib {

namespace {

constexpr std::pair<TComEvent, std::uint32_t> EventBits[] = {{evRxChar, platform::SerialEvRxChar},
    {evRxFlag, platform::SerialEvRxFlag}, {evTxEmpty, platform::SerialEvTxEmpty},
    {evCTS, platform::SerialEvCts}, {evDSR, platform::SerialEvDsr}, {evRLSD, platform::SerialEvRlsd},
    {evBreak, platform::SerialEvBreak}, {evError, platform::SerialEvError}, {evRing, platform::SerialEvRing},
    {evRx80Full, platform::SerialEvRx80Full}};

// The order in which the events of one wake-up are delivered.
constexpr TComEvent DispatchOrder[]
    = {evError, evRxChar, evTxEmpty, evBreak, evRing, evCTS, evDSR, evRxFlag, evRLSD, evRx80Full};

std::uint32_t MaskOf(TComEvents events)
{
    std::uint32_t mask = 0;
    for (const auto& [event, bit] : EventBits) {
        if (events.Contains(event))
            mask |= bit;
    }
    return mask;
}

TComEvents EventsOf(std::uint32_t mask)
{
    TComEvents events;
    for (const auto& [event, bit] : EventBits) {
        if (mask & bit)
            events.Include(event);
    }
    return events;
}

// The port whose event thread the calling thread is.
thread_local const TCustomComPort* eventThreadPort = nullptr;

// What the event thread does to the line when it ends: no more events, and what was received
// and not read or written and not sent is discarded.
void EndLineEvents(platform::TSerialLine& line)
{
    try {
        line.SetEventMask(0);
        line.Purge(platform::SerialPurgeRxClear | platform::SerialPurgeTxClear);
    } catch (const std::exception&) {
        // A line that failed cannot be purged; it is closed next.
    }
}

} // namespace

// What an event thread shares with its port, kept alive by both: the stop event, the events of
// the last wake-up, and the meeting point with the user-interface thread. The event thread
// leaves one delivery at a time and waits; the user-interface thread runs it when the
// dispatcher's wake-up arrives, or when the port stops the thread before that.
class TComHandOver : public std::enable_shared_from_this<TComHandOver> {
public:
    platform::TEvent StopEvent;
    std::atomic<std::uint32_t> PendingEvents {0};

    // Event thread: hands the task over and waits until it has run (or, with `untilStarted`,
    // until it has begun). False when the port is stopping.
    bool HandOver(std::function<void()> task, bool untilStarted)
    {
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(FLock);
            if (FStopping)
                return false;
            FTask = std::move(task);
            serial = ++FSerial;
        }
        ComDispatcher().Post([weak = weak_from_this()] {
            if (const std::shared_ptr<TComHandOver> self = weak.lock())
                self->RunPending();
        });
        std::unique_lock lock(FLock);
        // A task that Stop runs finds the line as it was: this thread waits until it is done.
        // A task that began before and then stopped the port (its handler closed it) is not
        // waited for: the close waits for this thread.
        FChanged.wait(lock, [&] {
            if (FDoneSerial >= serial)
                return true;
            if (FStartedSerial < serial || FStartedByStop)
                return false;
            return untilStarted || FStopping;
        });
        return !FStopping;
    }

    // User-interface thread: runs the task that waits, if any.
    void RunPending()
    {
        std::function<void()> task;
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(FLock);
            if (!FTask)
                return;
            task = std::move(FTask);
            FTask = nullptr;
            serial = FSerial;
            FStartedSerial = serial;
            FStartedByStop = FStopping;
            FRunningOn = std::this_thread::get_id();
        }
        FChanged.notify_all();
        try {
            task();
        } catch (...) {
            // The deliveries catch what their handlers raise; nothing gets here.
        }
        {
            std::lock_guard lock(FLock);
            FDoneSerial = serial;
            FRunningOn = {};
        }
        FChanged.notify_all();
    }

    // Whether the event thread waits for the end of a delivery that a stop began on the
    // calling thread and that still runs there: the thread cannot end before it returns.
    bool AwaitsDeliveryHere() const
    {
        std::lock_guard lock(FLock);
        return FStartedByStop && FDoneSerial < FStartedSerial && FRunningOn == std::this_thread::get_id();
    }

    void RequestStop()
    {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FChanged.notify_all();
    }

    bool Stopping() const
    {
        std::lock_guard lock(FLock);
        return FStopping;
    }

    // The thread has ended, or was stopped from a handler on itself: deliveries still running
    // stop at their next event, and the thread leaves the port alone.
    void Retire() { FRetired = true; }
    bool Retired() const { return FRetired; }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::function<void()> FTask;
    std::uint64_t FSerial = 0;
    std::uint64_t FStartedSerial = 0;
    std::uint64_t FDoneSerial = 0;
    bool FStopping = false;
    bool FStartedByStop = false;
    std::thread::id FRunningOn; // the thread of the delivery that runs
    std::atomic<bool> FRetired {false};
};

void ReportComPortException(const std::string& portName, const std::string& message)
{
    const std::string text = portName.empty() ? message : portName + ": " + message;
    Log("ComPort", text);
    try {
        platform::ShowMessageWindow(platform::TPromptKind::ErrorMessage, text);
    } catch (...) {
        // Reporting must not end the delivery of further events.
    }
}

TComThread::TComThread(TCustomComPort& port)
    : FPort(port)
    , FHandOver(std::make_shared<TComHandOver>())
{
    FPort.FLine.SetEventMask(MaskOf(FPort.FEvents));
    FThread = std::thread([&port, shared = FHandOver] { Execute(port, shared); });
}

TComThread::~TComThread()
{
    try {
        Stop();
    } catch (...) {
        if (FThread.joinable())
            FThread.detach();
    }
}

const platform::TEvent& TComThread::StopEvent() const noexcept
{
    return FHandOver->StopEvent;
}

TComEvents TComThread::PendingEvents() const
{
    return TComEvents::FromBits(FHandOver->PendingEvents.load());
}

void TComThread::Stop()
{
    if (FStopped)
        return;
    FHandOver->RequestStop();
    FHandOver->StopEvent.SetEvent();
    if (std::this_thread::get_id() == FThread.get_id() || FHandOver->AwaitsDeliveryHere()) {
        // A handler on this thread closes or frees the port, or a handler of the delivery that
        // a Stop runs frees it: the thread cannot be waited for, as it waits for this very
        // delivery. It ends when the delivery returns, without touching the port again, so its
        // end of the line's events is done here.
        FHandOver->Retire();
        FStopped = true;
        FThread.detach();
        EndLineEvents(FPort.FLine);
        return;
    }
    std::this_thread::yield();
    // A delivery already handed over runs now, while the port is still open.
    const std::shared_ptr<TComHandOver> handOver = FHandOver;
    handOver->RunPending();
    // Its handler freed the port, and this thread with it: nothing of either is left to touch.
    if (handOver->Retired())
        return;
    FThread.join();
    handOver->Retire();
    FStopped = true;
}

void TComThread::Execute(TCustomComPort& port, const std::shared_ptr<TComHandOver>& shared)
{
    eventThreadPort = &port;
    platform::TSerialWaitResult result;
    for (;;) {
        std::uint32_t mask = 0;
        result = port.FLine.WaitEvent(mask, shared->StopEvent);
        if (result != platform::TSerialWaitResult::Events)
            break;
        const TComEvents events = EventsOf(mask);
        shared->PendingEvents = events.Bits();
        if (events.Empty())
            continue;
        if (!Deliver(port, *shared, events))
            break;
    }
    // Stopped by a handler on this thread or by one of the delivery it waited for: the port
    // may be gone already.
    if (shared->Retired())
        return;
    if (result == platform::TSerialWaitResult::Failed && !shared->Stopping()) {
        // The log belongs to the user-interface thread.
        ComDispatcher().Post(
            [text = port.FName + ": the line failed, no further events until the port is reopened"] {
                Log("ComPort", text);
            });
    }
    EndLineEvents(port.FLine);
}

bool TComThread::Deliver(TCustomComPort& port, TComHandOver& shared, TComEvents events)
{
    TCustomComPort* const target = &port;
    TComHandOver* const handOver = &shared;
    switch (port.FSyncMethod) {
    case smNone:
        port.DispatchComEvents(events, shared, true);
        return !shared.Stopping();
    case smThreadSync:
        return shared.HandOver([=] { target->DispatchComEvents(events, *handOver, false); }, false);
    case smWindowSync:
        // One hand-over per event; the thread goes on as soon as the event's delivery begins.
        for (TComEvent event : DispatchOrder) {
            if (!events.Contains(event))
                continue;
            const TComEvents one {event};
            if (!shared.HandOver([=] { target->DispatchComEvents(one, *handOver, false); }, true))
                return false;
        }
        return true;
    }
    return true;
}

bool TCustomComPort::OnEventThread() const
{
    return eventThreadPort == this;
}

void TCustomComPort::DispatchComEvents(TComEvents events, const TComHandOver& handOver, bool onEventThread)
{
    // A handler may free the port; the report of a failure after that still names it.
    const std::string name = FName;
    for (TComEvent event : DispatchOrder) {
        if (!events.Contains(event))
            continue;
        if (handOver.Retired() || !FConnected)
            return;
        std::string failure;
        try {
            DispatchComEvent(event);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown exception";
        }
        if (failure.empty())
            continue;
        // A failing handler neither ends the delivery of the other events nor the thread.
        if (onEventThread)
            ComDispatcher().Post([name, failure] { ReportComPortException(name, failure); });
        else
            ReportComPortException(name, failure);
    }
}

void TCustomComPort::DispatchComEvent(TComEvent event)
{
    switch (event) {
    case evError: {
        const TComErrors errors = LineErrors();
        if (!errors.Empty())
            DoError(errors);
        break;
    }
    case evRxChar: {
        const std::int32_t count = BytesWaiting();
        if (count <= 0)
            break;
        if (FTriggersOnRxChar) {
            DoRxChar(count);
        } else {
            std::vector<char> buffer(static_cast<std::size_t>(count));
            const std::int32_t got = ReadBuffer(buffer.data(), count);
            if (got > 0)
                DoRxBuf(buffer.data(), got);
        }
        break;
    }
    case evTxEmpty:
        DoTxEmpty();
        break;
    case evBreak:
        DoBreak();
        break;
    case evRing:
        DoRing();
        break;
    case evCTS:
        DoCTSChange(LineSignals().Contains(csCTS));
        break;
    case evDSR:
        DoDSRChange(LineSignals().Contains(csDSR));
        break;
    case evRxFlag:
        DoRxFlag();
        break;
    case evRLSD:
        DoRLSDChange(LineSignals().Contains(csRLSD));
        break;
    case evRx80Full:
        DoRx80Full();
        break;
    }
}

} // namespace vxlib
