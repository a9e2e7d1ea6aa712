#pragma once
// A simulated serial device without I/O: bytes from the station go in with the time they
// arrived, the device cuts them into frames at its terminator and handles one frame after the
// other, and its replies come out when they are due. The bench moves the bytes between the
// device and its pseudo-terminal; tests can drive a device with any clock.
//
// The device works like a simple firmware: it takes the next frame only when the reply to the
// one before is out. Faults that the bench can inject: silence (frames are dropped unread) and
// split replies (a reply goes out in two parts with a pause between them).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace sim {

using TNs = std::int64_t;
inline constexpr TNs NsPerMs = 1000000;
// No event pending.
inline constexpr TNs NoEvent = -1;

class TSerialDevice {
public:
    TSerialDevice(char terminator, std::size_t maxFrame);
    virtual ~TSerialDevice() = default;
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    // Bytes the station sent, arrived at `now`.
    void Receive(std::string_view bytes, TNs now);
    // Handles the frames whose turn has come and appends the output due at `now` to `out`.
    // Returns the time of the next thing to do, or NoEvent.
    TNs Pump(TNs now, std::string& out);

    // Faults: the next `count` frames (-1: all, 0: none) are dropped unanswered, or answered
    // in two parts `pauseNs` apart.
    void SetSilent(int count) { FSilent = count; }
    void SetSplit(int count, TNs pauseNs = DefaultSplitPauseNs)
    {
        FSplit = count;
        FSplitPause = pauseNs;
    }
    int Silent() const { return FSilent; }
    int Split() const { return FSplit; }
    // Forgets input, frames and output not yet sent (the device was switched off).
    void Reset();

    // Everything the station sent (the last `SentLimit` bytes).
    const std::string& Sent() const { return FSent; }
    void ClearSent() { FSent.clear(); }

    static constexpr TNs DefaultSplitPauseNs = 20 * NsPerMs;
    static constexpr std::size_t SentLimit = 65536;

protected:
    struct TReply {
        std::string Bytes;
        TNs Delay = 0; // from the start of handling to the first byte going out
    };
    // Handles one frame (without its terminator) at time `now`.
    virtual void Handle(std::string_view frame, TNs now, TReply& reply) = 0;
    // A frame grew beyond the buffer; the device drops it up to its terminator.
    virtual void Overflow(TNs now) { (void)now; }

private:
    struct TFrame {
        std::string Text;
        TNs Arrived = 0;
    };
    struct TOutput {
        TNs Due = 0;
        std::string Bytes;
    };
    void Schedule(std::string bytes, TNs due);

    const char FTerminator;
    const std::size_t FMaxFrame;
    std::string FInput;
    bool FDiscarding = false;
    std::deque<TFrame> FFrames;
    std::deque<TOutput> FOutput;
    TNs FBusyUntil = 0;
    int FSilent = 0;
    int FSplit = 0;
    TNs FSplitPause = DefaultSplitPauseNs;
    std::string FSent;
};

} // namespace sim
