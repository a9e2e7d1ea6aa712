/*
 * Implements the device-independent part of a simulated serial device. Receive cuts incoming bytes
 * into frames, and Pump hands queued frames one at a time to the subclass's Handle and releases
 * replies once they are due. Schedule turns each reply into one or two timed outputs. FBusyUntil
 * links these steps: a frame is handled only once the previous reply's due time has passed.
 */
#include "sim/benchsim/SerialDevice.h"

#include <algorithm>

namespace sim {

namespace {

// Frames waiting beyond this many are dropped: the device's input buffer is full.
constexpr std::size_t MaxQueuedFrames = 64;

} // namespace

TSerialDevice::TSerialDevice(char terminator, std::size_t maxFrame)
    : FTerminator(terminator)
    , FMaxFrame(maxFrame)
{
}

void TSerialDevice::Receive(std::string_view bytes, TNs now)
{
    // Every byte is recorded, including bytes of dropped frames, and only the newest SentLimit
    // bytes are kept.
    FSent.append(bytes);
    if (FSent.size() > SentLimit)
        FSent.erase(0, FSent.size() - SentLimit);
    for (const char ch : bytes) {
        if (ch == FTerminator) {
            // The terminator that ends a discarded frame queues nothing; a complete frame beyond
            // MaxQueuedFrames is lost without notice.
            if (!FDiscarding && FFrames.size() < MaxQueuedFrames)
                FFrames.push_back({FInput, now});
            FInput.clear();
            FDiscarding = false;
            continue;
        }
        if (FDiscarding)
            continue;
        // The first byte beyond FMaxFrame starts discarding. Later bytes skip this test until the
        // terminator, so Overflow is called once for each overlong frame.
        if (FInput.size() >= FMaxFrame) {
            FInput.clear();
            FDiscarding = true;
            Overflow(now);
            continue;
        }
        FInput += ch;
    }
}

void TSerialDevice::Schedule(std::string bytes, TNs due)
{
    if (bytes.empty())
        return;
    // Only replies of two or more bytes are split, and a count of -1 never runs out. For example,
    // "M;2346\r\n" goes out as 4 bytes when due and 4 bytes one pause later.
    if (FSplit != 0 && bytes.size() > 1) {
        if (FSplit > 0)
            --FSplit;
        const std::size_t half = bytes.size() / 2;
        FOutput.push_back({due, bytes.substr(0, half)});
        FOutput.push_back({due + FSplitPause, bytes.substr(half)});
        // The next frame waits for the second half as well.
        FBusyUntil = std::max(FBusyUntil, due + FSplitPause);
        return;
    }
    FOutput.push_back({due, std::move(bytes)});
}

TNs TSerialDevice::Pump(TNs now, std::string& out)
{
    while (!FFrames.empty() && FBusyUntil <= now) {
        TFrame frame = std::move(FFrames.front());
        FFrames.pop_front();
        // A silenced frame skips Handle and leaves FBusyUntil unchanged.
        if (FSilent != 0) {
            if (FSilent > 0)
                --FSilent;
            continue;
        }
        // Handling starts at the later of the free time and the arrival, so a frame that arrived
        // while the device was busy starts when it becomes free.
        const TNs start = std::max(FBusyUntil, frame.Arrived);
        TReply reply;
        Handle(frame.Text, start, reply);
        // A negative delay counts as zero.
        const TNs due = start + std::max<TNs>(0, reply.Delay);
        FBusyUntil = due;
        Schedule(std::move(reply.Bytes), due);
    }
    while (!FOutput.empty() && FOutput.front().Due <= now) {
        out += FOutput.front().Bytes;
        FOutput.pop_front();
    }
    TNs next = NoEvent;
    if (!FOutput.empty())
        next = FOutput.front().Due;
    // Waiting frames ask to be called again at the free time, or at `now` if the device is already
    // free.
    if (!FFrames.empty() && (next == NoEvent || FBusyUntil < next))
        next = std::max(FBusyUntil, now);
    return next;
}

void TSerialDevice::Reset()
{
    FInput.clear();
    FDiscarding = false;
    FFrames.clear();
    FOutput.clear();
    // The fault settings and the record of sent bytes survive a reset.
    FBusyUntil = 0;
}

} // namespace sim
