/*
 * Drives a serial device through the terminal interface, with read and write time-outs, an event
 * mask and a wait for events. Open locks the device and makes it raw, and ApplySettings maps the
 * line settings onto termios. PullLocked moves device input into an in-memory queue bounded by
 * QueueLimit, and Read takes bytes from that queue; reads, ClearErrors and WaitEvent all call
 * PullLocked. Each Read and Write registers a TTransferScope so that Cancel, Purge and Close can
 * abort it and wake its poll, and Close waits for every scope to end. Shared state is guarded by
 * FLock.
 */
#include "platform/sys/SerialLine.h"

#include "platform/rtl/Text.h"
#include "platform/sys/Clock.h"
#include "platform/sys/OSError.h"
#include "platform/sys/SerialBaud.h"
#include "platform/sys/SerialTermios.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Events found only by sampling the modem lines or counters; a wait that asks for any of
// CounterEvents polls every SampleIntervalMs instead of blocking.
constexpr std::uint32_t ModemEvents = SerialEvCts | SerialEvDsr | SerialEvRlsd | SerialEvRing;
constexpr std::uint32_t CounterEvents = ModemEvents | SerialEvBreak | SerialEvError;
// How often the wait looks at the modem lines, the error counters and the output queue while
// events of theirs are asked for: the terminal interface has no way to wait for them together
// with the input.
constexpr int SampleIntervalMs = 10;
// Lower bound of the input queue, so that an input size of 0 still lets bytes be taken from the
// device.
constexpr std::size_t MinQueueLimit = 16;

// The ioctl is not offered by this kind of device (a pseudo-terminal, an adapter without the
// lines).
bool NotSupported(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Milliseconds left of a limit that started at `start`; never negative.
std::int64_t Remaining(std::uint64_t start, std::uint64_t limit)
{
    const std::uint64_t elapsed = GetTickCount64() - start;
    // Unsigned arithmetic: start 1000, now 1250 and limit 200 give 0; limit 400 gives 150.
    return elapsed >= limit ? 0 : static_cast<std::int64_t>(limit - elapsed);
}

// Milliseconds a transfer of `count` bytes may take by its time-outs; -1 when they set no
// limit (both 0).
std::int64_t TotalLimit(std::uint32_t multiplier, std::uint32_t constant, std::size_t count)
{
    if (multiplier == 0 && constant == 0)
        return -1;
    // Capped at 0x7FFFFFFFFFFF so it fits the signed result; e.g. multiplier 2, constant 100 and
    // 50 bytes give 200 ms.
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(std::uint64_t {multiplier} * count + constant, 0x7FFFFFFFFFFFull));
}

int PollTimeout(std::int64_t ms)
{
    // -1 stays -1, poll's endless wait; longer waits are clamped to the largest int, and the
    // callers' loops compute the rest again.
    return ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(ms, 0x7FFFFFFF));
}

} // namespace

std::string SerialDevicePath(std::string_view portName)
{
    // "COMn" becomes /dev/ttyS(n-1), e.g. "COM3" gives /dev/ttyS2; any other name, "COM0"
    // included, is used as a path as it stands.
    if (portName.size() > 3 && StartsText("COM", portName)) {
        const std::string_view digits = portName.substr(3);
        // At most six digits keeps stol far from its range limit.
        if (digits.size() <= 6
            && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const long number = std::stol(std::string(digits));
            if (number >= 1)
                return "/dev/ttyS" + std::to_string(number - 1);
        }
    }
    return std::string(portName);
}

// Undoes PARMRK marking: a faulty byte arrives as 0xFF 0x00 byte and yields that byte or the
// replacement, and a doubled 0xFF yields one 0xFF. A mark cut off at the chunk's end waits in
// carry for the next chunk; e.g. a chunk ending in 0xFF 0x00 leaves those two bytes in carry.
std::string UnmarkLineErrors(std::string_view chunk, bool replace, char replacement, std::string& carry)
{
    std::string text = carry;
    text.append(chunk);
    carry.clear();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\xFF') {
            out += text[i++];
            continue;
        }
        if (i + 1 >= text.size()) {
            carry = text.substr(i);
            break;
        }
        if (text[i + 1] == '\xFF') {
            out += '\xFF';
            i += 2;
        } else if (text[i + 1] == '\0') {
            if (i + 2 >= text.size()) {
                carry = text.substr(i);
                break;
            }
            out += replace ? replacement : text[i + 2];
            i += 3;
        } else {
            // 0xFF followed by any other byte is passed on as data.
            out += text[i++];
        }
    }
    return out;
}

// Returns true when the rate has a fixed speed code; false leaves the speed untouched so that
// ApplySettings sets it as a free rate.
bool FillSerialTermios(termios& t, const TSerialLineSettings& s)
{
    // Every input conversion is cleared so bytes pass raw; IGNPAR stays off so faulty bytes are
    // marked rather than dropped.
    t.c_iflag &= ~(
        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    // Checked parity marks every faulty character so that the read can keep or replace it.
    if (s.ParityCheck)
        t.c_iflag |= INPCK | PARMRK;
    if (s.XonXoffOut)
        t.c_iflag |= IXON;
    if (s.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    // HUPCL is cleared so a close does not drop the modem lines; CLOCAL makes the line ignore
    // carrier.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // The clamp keeps the index within 0..3; ApplySettings has already refused other sizes.
    t.c_cflag |= sizes[std::clamp(s.DataBits, 5, 8) - 5];
    switch (s.Parity) {
    case TSerialParity::None:
        break;
    case TSerialParity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TSerialParity::Even:
        t.c_cflag |= PARENB;
        break;
    case TSerialParity::Mark:
        // Mark and space are sticky parity: with PARODD the parity bit is always 1, without it
        // always 0.
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TSerialParity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // One and a half stop bits exist only for five data bits, where the hardware gives them
    // for the two-stop-bit setting.
    if (s.StopBits != TSerialStopBits::One)
        t.c_cflag |= CSTOPB;
    // CRTSCTS governs CTS for output and RTS for input together, so either setting turns on both.
    if (s.OutCtsFlow || s.RtsControl == TSerialRtsControl::Handshake)
        t.c_cflag |= CRTSCTS;
    // Non-blocking reads that return what has arrived; the line's own time-outs do the rest.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);

    static constexpr std::pair<std::int32_t, speed_t> rates[]
        = {{50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300}, {600, B600},
            {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
            {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
            {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
            {1500000, B1500000}, {2000000, B2000000}};
    // Exact matches only: 9600 gets B9600, while 250000 falls through and is set later as a free
    // rate.
    for (const auto& [rate, code] : rates) {
        if (rate == s.BaudRate) {
            cfsetispeed(&t, code);
            cfsetospeed(&t, code);
            return true;
        }
    }
    return false;
}

TSerialLine::TSerialLine() = default;

// Close aborts running transfers and waits for them before the descriptor goes.
TSerialLine::~TSerialLine()
{
    Close();
}

void TSerialLine::Open(std::string_view portName)
{
    // A second Open fails with EBUSY instead of replacing the open descriptor.
    if (FFd >= 0)
        RaiseOSError("TSerialLine.Open " + std::string(portName), EBUSY);
    const std::string path = SerialDevicePath(portName);
    // O_NONBLOCK keeps open from waiting for carrier and lets every transfer wait through poll;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        RaiseOSError("TSerialLine.Open " + path, errno);
    int error = 0;
    termios settings {};
    if (!isatty(fd))
        error = ENOTTY;
    // The port belongs to this process alone: the exclusive mode keeps other programs from
    // opening it, the lock keeps out privileged ones and a second open in this process.
    else if (flock(fd, LOCK_EX | LOCK_NB) < 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(fd, TIOCEXCL) < 0 || tcgetattr(fd, &settings) < 0)
        error = errno;
    if (error == 0) {
        // Raw bytes in both directions from the start; the line settings follow.
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cflag &= ~HUPCL;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &settings) < 0)
            error = errno;
    }
    // On any failure the exclusive mode is dropped and the descriptor closed before raising, so
    // the device is not held.
    if (error != 0) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        RaiseOSError("TSerialLine.Open " + path, error);
    }

    // Shared state is touched only after the device is fully set up.
    std::lock_guard lock(FLock);
    FFd = fd;
    ForgetPendingLocked();
    FCancelled = false;
    FFailed = false;
    FFailError = 0;
    // Both kinds of sampling start as supported; a not-supported answer later turns each off until
    // the next Open.
    FHasCounters = true;
    FHasModemLines = true;
    TCounters counters;
    // Counters and line levels as of the open are the baseline from which SampleLocked detects
    // changes.
    if (ReadCountersLocked(counters))
        FCounters = counters;
    int levels = 0;
    if (ioctl(FFd, TIOCMGET, &levels) == 0)
        FModemLevels = static_cast<std::uint32_t>(levels);
    else
        FHasModemLines = false;
}

// True when portName names the device this line has open; false when closed or when either side
// cannot be examined.
bool TSerialLine::IsDevice(std::string_view portName) const
{
    const int fd = FFd;
    struct stat opened {};
    struct stat named {};
    if (fd < 0 || fstat(fd, &opened) != 0 || stat(SerialDevicePath(portName).c_str(), &named) != 0)
        return false;
    // A device has one number whatever node names it.
    if (S_ISCHR(opened.st_mode) && S_ISCHR(named.st_mode))
        return opened.st_rdev == named.st_rdev;
    // For other files, the same inode on the same filesystem.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The wait of one read or write, known to the line while it runs so that an abort can end it.
class TSerialLine::TTransferScope {
public:
    TTransferScope(TSerialLine& line, bool write, const char* operation)
        : FLine(line)
    {
        FTransfer.Write = write;
        std::lock_guard lock(line.FLock);
        // Raising here comes before registration, so a failed construction leaves FTransfers
        // unchanged.
        line.RequireOpen(operation);
        // A line being closed lets a new transfer move what it can, without waiting.
        FTransfer.Aborted = line.FCancelled;
        // Descriptor and time-outs are copied under the lock, so the transfer then uses them
        // without taking it.
        Fd = line.FFd;
        Timeouts = line.FTimeouts;
        line.FTransfers.push_back(&FTransfer);
    }
    ~TTransferScope()
    {
        std::lock_guard lock(FLine.FLock);
        std::erase(FLine.FTransfers, &FTransfer);
        // Close waits on this until the list is empty.
        FLine.FTransfersEnded.notify_all();
    }
    TTransferScope(const TTransferScope&) = delete;
    TTransferScope& operator=(const TTransferScope&) = delete;

    // With the line's lock held.
    bool AbortedLocked() const { return FTransfer.Aborted; }
    bool Aborted() const
    {
        std::lock_guard lock(FLine.FLock);
        return FTransfer.Aborted;
    }
    // Set by an abort or by input pulled in by another caller; its PollFd is polled beside the
    // device.
    TEvent& Wake() { return FTransfer.Wake; }

    int Fd = -1; // stays open while the transfer runs: Close waits for it
    TSerialTimeouts Timeouts;

private:
    TSerialLine& FLine;
    TTransfer FTransfer;
};

// Marks the matching transfers aborted and sets their wake events; writes and reads choose which
// kinds are hit.
void TSerialLine::AbortLocked(bool writes, bool reads)
{
    for (TTransfer* transfer : FTransfers) {
        if (transfer->Write ? writes : reads) {
            transfer->Aborted = true;
            transfer->Wake.SetEvent();
        }
    }
}

void TSerialLine::Cancel()
{
    std::lock_guard lock(FLock);
    if (FFd < 0)
        return;
    // Stays set until the next Open, so transfers started meanwhile begin aborted and return what
    // they can without waiting.
    FCancelled = true;
    AbortLocked(true, true);
}

void TSerialLine::Close()
{
    Cancel();
    std::unique_lock lock(FLock);
    // No transfer still polls or writes the descriptor when it is closed and its number can be
    // reused.
    FTransfersEnded.wait(lock, [this] { return FTransfers.empty(); });
    if (FFd < 0)
        return;
    // The exclusive mode belongs to the device, not to this descriptor: another holder of the
    // device would keep it after the close.
    ioctl(FFd, TIOCNXCL);
    close(FFd);
    FFd = -1;
    ForgetPendingLocked();
    // Wakes a WaitEvent in its poll; it then sees FFd < 0 and returns Failed.
    FWake.SetEvent();
}

void TSerialLine::ForgetPendingLocked()
{
    // Nothing queued or pending from an earlier opening is reported later.
    FQueue.clear();
    FMarkCarry.clear();
    FPendingEvents = 0;
    FPendingErrors = 0;
    FTxPending = false;
}

void TSerialLine::RequireOpen(const char* operation) const
{
    if (FFd < 0)
        RaiseOSError(std::string("TSerialLine.") + operation, EBADF);
}

std::size_t TSerialLine::QueueLimit() const
{
    // The input size, but at least MinQueueLimit: 0 gives 16, and 4096 gives 4096.
    return std::max<std::size_t>(
        MinQueueLimit, static_cast<std::size_t>(std::max<std::int32_t>(FInputSize, 0)));
}

void TSerialLine::SetBufferSizes(std::int32_t inputSize, std::int32_t outputSize)
{
    std::lock_guard lock(FLock);
    RequireOpen("SetBufferSizes");
    if (inputSize < 0 || outputSize < 0)
        RaiseOSError("TSerialLine.SetBufferSizes", EINVAL);
    FInputSize = inputSize;
    FOutputSize = outputSize;
    // Lets a running WaitEvent recompute whether the queue is full under the new limit.
    FWake.SetEvent();
}

void TSerialLine::ApplySettings(const TSerialLineSettings& s)
{
    std::lock_guard lock(FLock);
    RequireOpen("ApplySettings");
    // Checked before the device is touched, so a refused setting changes nothing.
    if (s.DataBits < 5 || s.DataBits > 8 || s.BaudRate <= 0)
        RaiseOSError("TSerialLine.ApplySettings", EINVAL);
    termios t {};
    if (tcgetattr(FFd, &t) < 0)
        RaiseOSError("TSerialLine.ApplySettings", errno);
    const bool fixedRate = FillSerialTermios(t, s);
    // A rate without a fixed code is set afterwards through the termios2 request, since tcsetattr
    // cannot carry it.
    if (tcsetattr(FFd, TCSANOW, &t) < 0 || (!fixedRate && !SetSerialDeviceBaudRate(FFd, s.BaudRate)))
        RaiseOSError("TSerialLine.ApplySettings", errno);

    // DTR is raised for every mode but Disable; under Handshake, RTS is left to the kernel.
    SetModemLine(TIOCM_DTR, s.DtrControl != TSerialDtrControl::Disable);
    if (s.RtsControl != TSerialRtsControl::Handshake)
        SetModemLine(TIOCM_RTS, s.RtsControl == TSerialRtsControl::Enable);

    FSettings = s;
    // A half-read error mark from the old settings is dropped with them.
    FMarkCarry.clear();
}

void TSerialLine::SetTimeouts(const TSerialTimeouts& timeouts)
{
    std::lock_guard lock(FLock);
    RequireOpen("SetTimeouts");
    FTimeouts = timeouts;
}

// Reads the kernel's per-port counters; a not-supported answer ends counter sampling for this
// opening, and any other failure skips only this sample.
bool TSerialLine::ReadCountersLocked(TCounters& counters)
{
    if (!FHasCounters || FFd < 0)
        return false;
    serial_icounter_struct icount {};
    if (ioctl(FFd, TIOCGICOUNT, &icount) < 0) {
        if (NotSupported(errno))
            FHasCounters = false;
        return false;
    }
    counters = {icount.cts, icount.dsr, icount.rng, icount.dcd, icount.frame, icount.overrun, icount.parity,
        icount.brk, icount.buf_overrun};
    return true;
}

// Comparing counters catches any change since the last sample, even one that reverted; without
// counters, line levels are compared instead, which misses changes that came and went between
// samples.
void TSerialLine::SampleLocked()
{
    std::uint32_t events = 0;
    TCounters now;
    if (ReadCountersLocked(now)) {
        const TCounters& was = FCounters;
        std::uint32_t errors = 0;
        if (now.Frame != was.Frame)
            errors |= SerialErrFrame;
        if (now.Parity != was.Parity)
            errors |= SerialErrRxParity;
        if (now.Overrun != was.Overrun)
            errors |= SerialErrOverrun;
        if (now.BufOverrun != was.BufOverrun)
            errors |= SerialErrRxOver;
        if (now.Brk != was.Brk) {
            errors |= SerialErrBreak;
            events |= SerialEvBreak;
        }
        // A break alone gives EvBreak but not EvError; a changed Frame count alone gives
        // SerialErrFrame and EvError.
        if (errors & ~SerialErrBreak)
            events |= SerialEvError;
        // Errors are kept whatever the mask, for ClearErrors; events are kept only when masked in.
        FPendingErrors |= errors;
        if (now.Cts != was.Cts)
            events |= SerialEvCts;
        if (now.Dsr != was.Dsr)
            events |= SerialEvDsr;
        if (now.Dcd != was.Dcd)
            events |= SerialEvRlsd;
        if (now.Rng != was.Rng)
            events |= SerialEvRing;
        FCounters = now;
    } else if (FHasModemLines && FFd >= 0) {
        int value = 0;
        if (ioctl(FFd, TIOCMGET, &value) < 0) {
            if (NotSupported(errno))
                FHasModemLines = false;
        } else {
            const auto levels = static_cast<std::uint32_t>(value);
            const std::uint32_t changed = levels ^ FModemLevels;
            if (changed & TIOCM_CTS)
                events |= SerialEvCts;
            if (changed & TIOCM_DSR)
                events |= SerialEvDsr;
            if (changed & TIOCM_CD)
                events |= SerialEvRlsd;
            // With levels compared, ring counts only when RI is newly on.
            if ((changed & TIOCM_RI) && (levels & TIOCM_RI))
                events |= SerialEvRing;
            FModemLevels = levels;
        }
    }
    FPendingEvents |= events & FMask;
}

// Moves what the device holds into FQueue up to QueueLimit without blocking; returns false once
// the line has failed.
bool TSerialLine::PullLocked()
{
    if (FFd < 0 || FFailed)
        return false;
    const std::size_t limit = QueueLimit();
    const std::size_t before = FQueue.size();
    bool flagSeen = false;
    char buffer[4096];
    while (FQueue.size() < limit) {
        // Reading at most the room left keeps the queue within its limit.
        const ssize_t got = read(FFd, buffer, std::min(sizeof buffer, limit - FQueue.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            // A terminal reads end of file only when the other side hung up.
            FFailed = true;
            FFailError = got == 0 ? EIO : errno;
            break;
        }
        std::string chunk(buffer, static_cast<std::size_t>(got));
        // Unmarking comes before the DSR check, so the carry stays in step with the byte stream
        // even for chunks that are dropped.
        if (FSettings.ParityCheck)
            chunk = UnmarkLineErrors(chunk, FSettings.ReplaceErrors, FSettings.ErrorChar, FMarkCarry);
        // Input that arrives while DSR is off is thrown away; a device without modem lines counts
        // as DSR off.
        if (FSettings.DsrSensitivity && !ModemLineOn(TIOCM_DSR))
            continue;
        if (FSettings.DiscardNull)
            std::erase(chunk, '\0');
        if (chunk.find(FSettings.EventChar) != std::string::npos)
            flagSeen = true;
        FQueue.insert(FQueue.end(), chunk.begin(), chunk.end());
    }
    if (FQueue.size() > before) {
        std::uint32_t events = SerialEvRxChar;
        if (flagSeen)
            events |= SerialEvRxFlag;
        // Rx80Full fires only when this pull crosses 80% of the input size; e.g. size 100: going
        // from 70 to 85 bytes fires, 85 to 90 does not.
        const std::size_t full = static_cast<std::size_t>(FInputSize) * 8 / 10;
        if (FInputSize > 0 && before < full && FQueue.size() >= full)
            events |= SerialEvRx80Full;
        FPendingEvents |= events & FMask;
        for (TTransfer* transfer : FTransfers) {
            if (!transfer->Write)
                transfer->Wake.SetEvent(); // a waiting read takes them
        }
        FWake.SetEvent();
    }
    return !FFailed;
}

bool TSerialLine::ModemLineOn(std::uint32_t bit)
{
    int value = 0;
    // Off also when the lines cannot be read.
    if (!FHasModemLines || ioctl(FFd, TIOCMGET, &value) < 0)
        return false;
    return (static_cast<std::uint32_t>(value) & bit) != 0;
}

void TSerialLine::SetModemLine(int bit, bool on)
{
    // Devices without modem lines ignore the request; other failures raise.
    if (ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bit) < 0 && !NotSupported(errno))
        RaiseOSError("TSerialLine.SetModemLine", errno);
}

std::size_t TSerialLine::TakeLocked(void* buffer, std::size_t count)
{
    // A full queue means WaitEvent had stopped polling for input; taking bytes lets it poll again.
    const bool wasFull = FQueue.size() >= QueueLimit();
    const std::size_t n = std::min(count, FQueue.size());
    std::copy_n(FQueue.begin(), n, static_cast<char*>(buffer));
    FQueue.erase(FQueue.begin(), FQueue.begin() + static_cast<std::ptrdiff_t>(n));
    if (wasFull && n > 0)
        FWake.SetEvent(); // the wait takes bytes from the device again
    return n;
}

std::size_t TSerialLine::Read(void* buffer, std::size_t count)
{
    TTransferScope transfer(*this, false, "Read");
    if (count == 0)
        return 0;
    const TSerialTimeouts to = transfer.Timeouts;
    // Interval at the maximum with both totals 0: return at once with whatever is queued, even
    // nothing.
    const bool atOnce
        = to.ReadInterval == SerialMaxTimeout && to.ReadTotalMultiplier == 0 && to.ReadTotalConstant == 0;
    // Interval and multiplier at the maximum with a constant in range: wait up to the constant for
    // the first byte, then return with what has come.
    const bool firstByte = to.ReadInterval == SerialMaxTimeout && to.ReadTotalMultiplier == SerialMaxTimeout
        && to.ReadTotalConstant > 0 && to.ReadTotalConstant < SerialMaxTimeout;
    const std::int64_t totalLimit
        = firstByte ? to.ReadTotalConstant : TotalLimit(to.ReadTotalMultiplier, to.ReadTotalConstant, count);
    // An interval of 0 or the maximum sets no gap limit; with 50, the read ends 50 ms after its
    // last byte.
    const std::int64_t interval
        = !firstByte && to.ReadInterval != SerialMaxTimeout && to.ReadInterval != 0 ? to.ReadInterval : -1;

    const std::uint64_t start = GetTickCount64();
    std::uint64_t lastByte = start;
    std::size_t done = 0;
    for (;;) {
        // Reset before pulling, so input or an abort that comes after the pull still wakes the
        // poll.
        transfer.Wake().ResetEvent();
        std::size_t got = 0;
        bool ended = false;
        {
            std::lock_guard lock(FLock);
            PullLocked();
            got = TakeLocked(static_cast<char*>(buffer) + done, count - done);
            // The bytes that came before a failure are the read's result; the next read fails.
            if (got == 0 && done == 0 && FFailed)
                RaiseOSError("TSerialLine.Read", FFailError);
            ended = FFailed || transfer.AbortedLocked();
        }
        done += got;
        if (got > 0)
            lastByte = GetTickCount64();
        if (ended || done == count || atOnce || (firstByte && done > 0))
            return done;
        std::int64_t wait = -1;
        if (totalLimit >= 0)
            wait = Remaining(start, static_cast<std::uint64_t>(totalLimit));
        // The gap limit starts with the first byte; e.g. 300 ms left of the total and 20 ms left
        // of the gap wait 20 ms.
        if (interval >= 0 && done > 0) {
            const std::int64_t gap = Remaining(lastByte, static_cast<std::uint64_t>(interval));
            wait = wait < 0 ? gap : std::min(wait, gap);
        }
        if (wait == 0)
            return done;
        // Waits for new device bytes, or for the wake event set by an abort or by another caller's
        // pull.
        pollfd fds[2] = {{transfer.Fd, POLLIN, 0}, {transfer.Wake().PollFd(), POLLIN, 0}};
        if (poll(fds, 2, PollTimeout(wait)) < 0 && errno != EINTR)
            RaiseOSError("TSerialLine.Read", errno);
    }
}

// Writes until every byte is taken, the total limit passes or an abort comes; the count returned
// may be short.
std::size_t TSerialLine::Write(const void* data, std::size_t count)
{
    TTransferScope transfer(*this, true, "Write");
    if (count == 0)
        return 0;
    const TSerialTimeouts to = transfer.Timeouts;
    const std::int64_t limit = TotalLimit(to.WriteTotalMultiplier, to.WriteTotalConstant, count);
    const std::uint64_t start = GetTickCount64();
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = write(transfer.Fd, bytes + done, count - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            RaiseOSError("TSerialLine.Write", errno);
        // Reset before the look, so that an abort after it still wakes the poll.
        transfer.Wake().ResetEvent();
        if (transfer.Aborted())
            break;
        // Without a limit the poll waits until the device takes more or an abort comes.
        const std::int64_t wait = limit < 0 ? -1 : Remaining(start, static_cast<std::uint64_t>(limit));
        if (wait == 0)
            break;
        pollfd fds[2] = {{transfer.Fd, POLLOUT, 0}, {transfer.Wake().PollFd(), POLLIN, 0}};
        if (poll(fds, 2, PollTimeout(wait)) < 0 && errno != EINTR)
            RaiseOSError("TSerialLine.Write", errno);
    }
    // Arms the TxEmpty watch, which WaitEvent checks every SampleIntervalMs until the output queue
    // drains.
    if (done > 0) {
        std::lock_guard lock(FLock);
        if (FMask & SerialEvTxEmpty) {
            FTxPending = true;
            FWake.SetEvent();
        }
    }
    return done;
}

TSerialStatus TSerialLine::ClearErrors()
{
    std::lock_guard lock(FLock);
    RequireOpen("ClearErrors");
    PullLocked();
    // A failed line that still has queued bytes answers, so those bytes can be read first.
    if (FFailed && FQueue.empty())
        RaiseOSError("TSerialLine.ClearErrors", FFailError);
    // Sampling first includes errors since the last wait; reading them clears them.
    SampleLocked();
    TSerialStatus status;
    status.Errors = FPendingErrors;
    FPendingErrors = 0;
    status.InQueue = FQueue.size();
    int queued = 0;
    // OutQueue is left as constructed when the count cannot be read.
    if (ioctl(FFd, TIOCOUTQ, &queued) == 0 && queued > 0)
        status.OutQueue = static_cast<std::size_t>(queued);
    return status;
}

std::uint32_t TSerialLine::ModemStatus()
{
    std::lock_guard lock(FLock);
    RequireOpen("ModemStatus");
    int value = 0;
    if (ioctl(FFd, TIOCMGET, &value) < 0) {
        // A device without modem lines reports every line off instead of raising.
        if (NotSupported(errno))
            return 0;
        RaiseOSError("TSerialLine.ModemStatus", errno);
    }
    std::uint32_t status = 0;
    if (value & TIOCM_CTS)
        status |= SerialModemCts;
    if (value & TIOCM_DSR)
        status |= SerialModemDsr;
    if (value & TIOCM_RI)
        status |= SerialModemRing;
    if (value & TIOCM_CD)
        status |= SerialModemRlsd;
    return status;
}

void TSerialLine::Purge(std::uint32_t purgeBits)
{
    std::lock_guard lock(FLock);
    RequireOpen("Purge");
    AbortLocked((purgeBits & SerialPurgeTxAbort) != 0, (purgeBits & SerialPurgeRxAbort) != 0);
    // Both the kernel's input buffer and the in-memory queue are emptied; the wake lets WaitEvent
    // poll for input again if the queue was full.
    if (purgeBits & SerialPurgeRxClear) {
        if (tcflush(FFd, TCIFLUSH) < 0)
            RaiseOSError("TSerialLine.Purge", errno);
        const bool wasFull = FQueue.size() >= QueueLimit();
        FQueue.clear();
        FMarkCarry.clear();
        if (wasFull)
            FWake.SetEvent();
    }
    if ((purgeBits & SerialPurgeTxClear) && tcflush(FFd, TCOFLUSH) < 0)
        RaiseOSError("TSerialLine.Purge", errno);
}

void TSerialLine::SetBreak(bool on)
{
    std::lock_guard lock(FLock);
    RequireOpen("SetBreak");
    // Devices without break support ignore the request.
    if (ioctl(FFd, on ? TIOCSBRK : TIOCCBRK) < 0 && !NotSupported(errno))
        RaiseOSError("TSerialLine.SetBreak", errno);
}

void TSerialLine::SetDtr(bool on)
{
    std::lock_guard lock(FLock);
    RequireOpen("SetDtr");
    SetModemLine(TIOCM_DTR, on);
}

void TSerialLine::SetRts(bool on)
{
    std::lock_guard lock(FLock);
    RequireOpen("SetRts");
    SetModemLine(TIOCM_RTS, on);
}

void TSerialLine::SetEventMask(std::uint32_t mask)
{
    std::lock_guard lock(FLock);
    FMask = mask;
    // Pending events outside the new mask are dropped; the wake makes a running WaitEvent choose
    // its poll timeout again.
    FPendingEvents &= mask;
    if (!(mask & SerialEvTxEmpty))
        FTxPending = false;
    FWake.SetEvent();
}

std::uint32_t TSerialLine::EventMask() const
{
    std::lock_guard lock(FLock);
    return FMask;
}

TSerialWaitResult TSerialLine::WaitEvent(std::uint32_t& events, const TEvent& stop)
{
    events = 0;
    for (;;) {
        // Reset before the state is checked, so a change after the check still ends the poll.
        FWake.ResetEvent();
        bool sample = false;
        bool txWatch = false;
        short readEvents = POLLIN;
        int fd = -1;
        {
            std::lock_guard lock(FLock);
            if (FFd < 0)
                return TSerialWaitResult::Failed;
            // Events already pending are returned without polling, and cleared.
            if (const std::uint32_t ready = FPendingEvents & FMask) {
                FPendingEvents &= ~ready;
                events = ready;
                return TSerialWaitResult::Events;
            }
            if (FFailed)
                return TSerialWaitResult::Failed;
            // Sampling runs only when counter or line events are asked for and some way to read
            // them remains.
            sample = (FMask & CounterEvents) && (FHasCounters || FHasModemLines);
            txWatch = FTxPending;
            if (FQueue.size() >= QueueLimit())
                readEvents = 0; // full: the device keeps the bytes until some are read
            fd = FFd;
        }
        // poll always reports hangup and error, even for a zero events mask, which is how a
        // hang-up is seen while the queue is full.
        pollfd fds[3] = {{stop.PollFd(), POLLIN, 0}, {FWake.PollFd(), POLLIN, 0}, {fd, readEvents, 0}};
        const int result = poll(fds, 3, sample || txWatch ? SampleIntervalMs : -1);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return TSerialWaitResult::Failed;
        }
        // Stop wins over anything else the poll reported.
        if (fds[0].revents & POLLIN)
            return TSerialWaitResult::Stopped;
        std::lock_guard lock(FLock);
        // The descriptor was closed during the wait.
        if (fds[2].revents & POLLNVAL)
            return TSerialWaitResult::Failed;
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (readEvents == 0) {
                // Hung up with a full queue: nothing more will come.
                FFailed = true;
                FFailError = EIO;
            } else {
                PullLocked();
            }
        }
        if (sample)
            SampleLocked();
        if (txWatch && FTxPending) {
            int queued = 0;
            // A failing TIOCOUTQ also ends the watch instead of sampling forever; the pending
            // event is returned on the next turn.
            if (ioctl(FFd, TIOCOUTQ, &queued) < 0 || queued == 0) {
                FTxPending = false;
                FPendingEvents |= SerialEvTxEmpty & FMask;
            }
        }
    }
}

} // namespace platform
