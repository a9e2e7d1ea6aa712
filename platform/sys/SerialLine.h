#pragma once
// Serial lines on the terminal interface of the system (termios).
//
// TSerialLine gives a serial port the model the station's port component is written against:
// an input queue of limited size that the line fills from the device, line settings, read and
// write time-outs, a mask of line events and a wait for them that a stop event ends, the count
// of waiting bytes with the line errors seen since the last look, purging, break and the modem
// lines.
//
// Port names: "COM<n>" (any case) names /dev/ttyS<n-1>; every other name is a path and is
// opened as it stands.
//
// Threads: one thread may wait for events while another reads, writes and changes settings;
// reads, writes and setting changes belong to one thread at a time. Purge, Cancel and Close may
// come from any thread: they end the reads and writes in progress on the others, which return
// what they moved, and Close waits until those have returned before it lets the port go. Close
// only while no other thread waits for events.
//
// Lines without modem or error counters (pseudo-terminals, some adapters) report every modem
// line as off and never report line errors; setting DTR or RTS there does nothing.
#include "platform/sys/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Device path of a port name.
std::string SerialDevicePath(std::string_view portName);

enum class TSerialParity { None, Odd, Even, Mark, Space };
enum class TSerialStopBits { One, OneAndHalf, Two };
enum class TSerialDtrControl { Disable, Enable, Handshake };
enum class TSerialRtsControl { Disable, Enable, Handshake, Toggle };

struct TSerialLineSettings {
    std::int32_t BaudRate = 9600; // bits per second; any positive rate
    int DataBits = 8; // 5 to 8
    TSerialParity Parity = TSerialParity::None;
    TSerialStopBits StopBits = TSerialStopBits::One;
    // Check the parity of received characters; with ReplaceErrors a character received with a
    // parity or framing error is replaced by ErrorChar.
    bool ParityCheck = false;
    bool ReplaceErrors = false;
    char ErrorChar = 0;
    // Drop received NUL bytes.
    bool DiscardNull = false;
    // Output waits for CTS (hardware handshake; on this system it also drives RTS).
    bool OutCtsFlow = false;
    // Output waits for DSR; the terminal interface has no such handshake, it is not applied.
    bool OutDsrFlow = false;
    TSerialDtrControl DtrControl = TSerialDtrControl::Disable;
    TSerialRtsControl RtsControl = TSerialRtsControl::Disable;
    bool XonXoffOut = false; // output stops at XoffChar, resumes at XonChar
    bool XonXoffIn = false; // the line sends XoffChar/XonChar as its input fills and empties
    char XonChar = 17;
    char XoffChar = 19;
    // Received bytes are dropped while DSR is off.
    bool DsrSensitivity = false;
    // Kept for completeness; the terminal interface always goes on sending after an Xoff it
    // sent itself.
    bool TxContinueOnXoff = false;
    // Receiving this character raises SerialEvRxFlag.
    char EventChar = 0;
};

// The largest time-out value: "no limit" or, for ReadInterval, "return at once".
inline constexpr std::uint32_t SerialMaxTimeout = 0xFFFFFFFFu;

// Time-outs in milliseconds. A read of n bytes ends after ReadTotalMultiplier * n +
// ReadTotalConstant ms (0 for both: no total limit) or when ReadInterval ms pass between two
// bytes; ReadInterval SerialMaxTimeout with both totals 0 returns at once with the bytes
// already received, and with ReadTotalMultiplier SerialMaxTimeout waits up to
// ReadTotalConstant ms for the first byte and returns with what has arrived then. A write of
// n bytes may take WriteTotalMultiplier * n + WriteTotalConstant ms (0 for both: no limit).
struct TSerialTimeouts {
    std::uint32_t ReadInterval = SerialMaxTimeout;
    std::uint32_t ReadTotalMultiplier = 0;
    std::uint32_t ReadTotalConstant = 0;
    std::uint32_t WriteTotalMultiplier = 0;
    std::uint32_t WriteTotalConstant = 0;
};

// Line events (bits of an event mask).
enum TSerialEventBits : std::uint32_t {
    SerialEvRxChar = 0x0001, // bytes were received
    SerialEvRxFlag = 0x0002, // the event character was received
    SerialEvTxEmpty = 0x0004, // the output queue became empty
    SerialEvCts = 0x0008, // CTS changed
    SerialEvDsr = 0x0010, // DSR changed
    SerialEvRlsd = 0x0020, // carrier detect changed
    SerialEvBreak = 0x0040, // a break was received
    SerialEvError = 0x0080, // a line error occurred
    SerialEvRing = 0x0100, // the ring indicator was seen
    SerialEvRx80Full = 0x0400, // the input queue is 80 percent full
};

// Line errors (bits).
enum TSerialErrorBits : std::uint32_t {
    SerialErrRxOver = 0x0001, // the input queue overflowed
    SerialErrOverrun = 0x0002, // a character was lost in the hardware
    SerialErrRxParity = 0x0004, // parity error
    SerialErrFrame = 0x0008, // framing error
    SerialErrBreak = 0x0010, // break received
    SerialErrTxFull = 0x0100, // the output queue was full
    SerialErrIO = 0x0400, // input/output error on the device
    SerialErrMode = 0x8000, // the mode asked for is not supported
};

// Modem lines (bits).
enum TSerialModemBits : std::uint32_t {
    SerialModemCts = 0x0010,
    SerialModemDsr = 0x0020,
    SerialModemRing = 0x0040,
    SerialModemRlsd = 0x0080,
};

// What Purge does (bits): the abort flags end the writes (TxAbort) and reads (RxAbort) in
// progress on other threads at once, each returning the bytes it moved so far; the clear flags
// discard the queued bytes.
enum TSerialPurgeBits : std::uint32_t {
    SerialPurgeTxAbort = 0x0001,
    SerialPurgeRxAbort = 0x0002,
    SerialPurgeTxClear = 0x0004,
    SerialPurgeRxClear = 0x0008,
};

struct TSerialStatus {
    std::uint32_t Errors = 0; // TSerialErrorBits seen since the last look
    std::size_t InQueue = 0; // bytes received and not yet read
    std::size_t OutQueue = 0; // bytes written and not yet sent
};

enum class TSerialWaitResult { Events, Stopped, Failed };

// Removes the marks the terminal interface puts before a character received with an error
// ("\xFF\x00" + character): the character stays, or becomes `replacement` when `replace` is
// set; a doubled "\xFF" (a received 0xFF byte) becomes one. `carry` holds an incomplete mark
// from the end of the previous chunk and receives the one at the end of this chunk.
std::string UnmarkLineErrors(std::string_view chunk, bool replace, char replacement, std::string& carry);

class TSerialLine {
public:
    TSerialLine();
    ~TSerialLine();
    TSerialLine(const TSerialLine&) = delete;
    TSerialLine& operator=(const TSerialLine&) = delete;

    // Opens the port for reading and writing, for this process alone. Raises EOSError with
    // the system's error number (ENOENT for a port that does not exist, EBUSY for one that
    // is in use, ENOTTY for a file that is no terminal).
    void Open(std::string_view portName);
    // Ends the reads and writes in progress (as Cancel does), waits until they have returned and
    // closes the port; nothing when it is not open.
    void Close();
    bool IsOpen() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }
    // Whether the port name names the device that is open (another spelling, its path, a link
    // to it); false when the line is closed or the name names no device.
    bool IsDevice(std::string_view portName) const;

    // Size of the input queue (and, kept for the record, of the output queue). When the input
    // queue is full the line stops taking bytes from the device until some are read.
    void SetBufferSizes(std::int32_t inputSize, std::int32_t outputSize);
    void ApplySettings(const TSerialLineSettings& settings);
    const TSerialLineSettings& Settings() const noexcept { return FSettings; }
    void SetTimeouts(const TSerialTimeouts& timeouts);
    const TSerialTimeouts& Timeouts() const noexcept { return FTimeouts; }

    // Reads up to `count` bytes as the read time-outs say; returns the number read. When the
    // device goes away during the read, the bytes that came before are returned and the next
    // read fails (EOSError); a read that finds nothing on a failed line fails at once.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes `count` bytes within the write time-out; returns the number written.
    std::size_t Write(const void* data, std::size_t count);
    // Ends every read and write in progress, and has the ones that start later return at once
    // with what they move without waiting, until the line is closed: the first step of closing
    // a line that other threads use. Nothing when the line is not open.
    void Cancel();

    // Bytes waiting, output still queued and the line errors since the last call, which it
    // clears. A failed line still reports the bytes received before the failure; with none
    // left it raises EOSError.
    TSerialStatus ClearErrors();
    // TSerialModemBits of the lines that are on.
    std::uint32_t ModemStatus();
    void Purge(std::uint32_t purgeBits);
    void SetBreak(bool on);
    void SetDtr(bool on);
    void SetRts(bool on);

    // TSerialEventBits the wait reports; changing the mask ends a wait in progress without
    // events.
    void SetEventMask(std::uint32_t mask);
    std::uint32_t EventMask() const;
    // Waits until an event of the mask happens (Events, with the events in `events`), `stop`
    // is set (Stopped), or the line fails (Failed: the device went away).
    TSerialWaitResult WaitEvent(std::uint32_t& events, const TEvent& stop);

private:
    struct TCounters {
        int Cts = 0, Dsr = 0, Rng = 0, Dcd = 0, Frame = 0, Overrun = 0, Parity = 0, Brk = 0, BufOverrun = 0;
    };
    // A read or write in progress: Purge, Cancel and Close end its wait through Wake.
    struct TTransfer {
        bool Write = false;
        bool Aborted = false;
        TEvent Wake;
    };
    class TTransferScope;

    // With FLock held: raises EBADF when the line is not open.
    void RequireOpen(const char* operation) const;
    // With FLock held: ends the waits of the writes and/or reads in progress.
    void AbortLocked(bool writes, bool reads);
    // Forgets the bytes received and not read, and the events and errors not yet reported.
    void ForgetPendingLocked();
    // Takes what the device has into the input queue; false when the device failed.
    bool PullLocked();
    void SampleLocked();
    bool ReadCountersLocked(TCounters& counters);
    std::size_t TakeLocked(void* buffer, std::size_t count);
    std::size_t QueueLimit() const;
    bool ModemLineOn(std::uint32_t bit);
    void SetModemLine(int bit, bool on);

    std::atomic<int> FFd {-1};
    TSerialLineSettings FSettings;
    TSerialTimeouts FTimeouts;
    std::int32_t FInputSize = 4096;
    std::int32_t FOutputSize = 4096;

    mutable std::mutex FLock;
    std::deque<char> FQueue;
    std::string FMarkCarry;
    std::uint32_t FMask = 0;
    std::uint32_t FPendingEvents = 0;
    std::uint32_t FPendingErrors = 0;
    bool FTxPending = false;
    bool FFailed = false;
    int FFailError = 0;
    bool FHasCounters = true;
    bool FHasModemLines = true;
    TCounters FCounters;
    std::uint32_t FModemLevels = 0;
    TEvent FWake; // wakes the event wait: mask changed, queue read, output written
    std::vector<TTransfer*> FTransfers; // reads and writes in progress
    std::condition_variable FTransfersEnded;
    bool FCancelled = false; // transfers do not wait until the line is closed
};

} // namespace platform
