/*
 * Tests TSerialLine and its helper functions against a pseudo-terminal pair: the line opens the
 * slave side, and the test reads and writes the master side as the peer device. The cases cover
 * port-name mapping, stripping of error marks, open errors, the conversion of settings to termios,
 * reads and writes under time-outs, event waits, a small receive queue, ending transfers from
 * another thread, and hang-ups. Every wait is bounded by Patience. WaitEvents arms a timer thread
 * that sets the stop event, and ReadUntil builds on WaitEvents. The fixture opens the line and
 * sets an event mask in SetUp, so each TEST_F starts with a line that is open and reports received
 * bytes.
 */
#include "platform/sys/SerialLine.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sys/SerialBaud.h"
#include "platform/sys/SerialTermios.h"
#include "sim/pty/PtyPair.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>

using namespace platform;

namespace {

constexpr int Patience = 5000; // ms; generous limit for conditions that hold within moments

// Returns the error code carried by the EOSError that Open throws, or 0 when Open succeeds.
int OpenErrorOf(const std::string& name)
{
    TSerialLine line;
    try {
        line.Open(name);
    } catch (const EOSError& e) {
        // A failed Open must leave the object closed, not half open.
        EXPECT_FALSE(line.IsOpen());
        return e.ErrorCode();
    }
    return 0;
}

// Waits for the line's next events; 0 when none came within the patience.
std::uint32_t WaitEvents(TSerialLine& line)
{
    // The timer thread sets stop once Patience has passed without stop being set, which ends
    // WaitEvent as Stopped.
    TEvent stop;
    std::thread timer([&stop] {
        if (!stop.WaitFor(Patience))
            stop.SetEvent();
    });
    std::uint32_t events = 0;
    const TSerialWaitResult result = line.WaitEvent(events, stop);
    // Setting stop here lets the timer's WaitFor return at once, so join does not sit out the rest
    // of the patience.
    stop.SetEvent();
    timer.join();
    // Stopped and Failed both give 0, so a caller cannot tell a time-out from a failure.
    return result == TSerialWaitResult::Events ? events : 0;
}

// Reads until `count` bytes came or no more arrive within the patience.
std::string ReadUntil(TSerialLine& line, std::size_t count)
{
    std::string text;
    // Each read asks for up to 64 bytes, so the text can grow past count. It waits for events only
    // after a read returns nothing, and then returns short if no event comes.
    while (text.size() < count) {
        char buffer[64];
        const std::size_t got = line.Read(buffer, sizeof buffer);
        text.append(buffer, got);
        if (got == 0 && WaitEvents(line) == 0)
            break;
    }
    return text;
}

// Each test gets a fresh pair and line; the mask set in SetUp includes the queue-full event that
// one test checks.
class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FLine.Open(FPair.SlavePath());
        FLine.SetEventMask(SerialEvRxChar | SerialEvRxFlag | SerialEvRx80Full);
    }

    std::uint32_t NextEvents() { return WaitEvents(FLine); }

    // FPair is declared before FLine, so it is built first (its slave path exists in SetUp) and
    // destroyed after the line.
    sim::TPtyPair FPair;
    TSerialLine FLine;
};

} // namespace

// COM plus a positive number maps, in any letter case, to /dev/ttyS with the number minus one; for
// example com12 becomes /dev/ttyS11. COM0, a bare COM, trailing characters and real paths pass
// through unchanged.
TEST(SerialLinePathTest, PortNamesMapToDevices)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},
        {"Com3", "/dev/ttyS2"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM1a", "COM1a"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SerialDevicePath(name), path) << name;
}

// The chunks follow the PARMRK convention. 0xFF 0x00 before a byte marks that byte as erroneous,
// and 0xFF 0xFF stands for one literal 0xFF. Without Replace, the marked byte is kept ("ax"); with
// Replace, it becomes the replacement character ("a?"). A mark cut off at the end of a chunk goes
// into carry instead of the output.
TEST(SerialLinePathTest, MarkedErrorsAreKeptOrReplaced)
{
    struct Case {
        std::string Chunk;
        bool Replace;
        std::string Expected;
        std::string Carry;
    } cases[] = {
        {"ab", false, "ab", ""},
        {std::string("a\xFF\0x", 4), false, "ax", ""},
        {std::string("a\xFF\0x", 4), true, "a?", ""},
        {"a\xFF\xFF"
         "b",
            true,
            "a\xFF"
            "b",
            ""},
        {"a\xFF", false, "a", "\xFF"},
        {std::string("a\xFF\0", 3), true, "a", std::string("\xFF\0", 2)},
    };
    // Every case starts from an empty carry, so no case depends on the one before it.
    for (const Case& c : cases) {
        std::string carry;
        EXPECT_EQ(UnmarkLineErrors(c.Chunk, c.Replace, '?', carry), c.Expected);
        EXPECT_EQ(carry, c.Carry);
    }
    // A mark cut between two chunks is completed by the next one.
    std::string carry;
    // Trace: "x\xFF" outputs "x" and carries 0xFF. "\0z" completes the mark, so z becomes '?'. "y"
    // passes through, giving "x?y" with nothing left over.
    std::string text = UnmarkLineErrors(std::string("x\xFF", 2), true, '?', carry);
    text += UnmarkLineErrors(std::string("\0z", 2), true, '?', carry);
    text += UnmarkLineErrors("y", true, '?', carry);
    EXPECT_EQ(text, "x?y");
    EXPECT_TRUE(carry.empty());
}

TEST(SerialLineOpenTest, OpenFailuresCarryTheSystemError)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "plain.txt", "x"));
    // A regular file is not a terminal, so opening it fails with ENOTTY rather than succeeding.
    EXPECT_EQ(OpenErrorOf(dir / "missing"), ENOENT);
    EXPECT_EQ(OpenErrorOf(dir / "plain.txt"), ENOTTY);

    sim::TPtyPair pair;
    TSerialLine first;
    first.Open(pair.SlavePath());
    // While first holds the port, a second Open fails with EBUSY.
    EXPECT_EQ(OpenErrorOf(pair.SlavePath()), EBUSY) << "a port belongs to one user";
    first.Close();
    EXPECT_EQ(OpenErrorOf(pair.SlavePath()), 0) << "free again after closing";
}

// CSIZE comes from the data bits. Mark parity sets PARODD plus CMSPAR and space parity sets CMSPAR
// alone. OneAndHalf stop bits set CSTOPB just as Two does.
TEST(SerialLineTermiosTest, SettingsBecomeTerminalSettings)
{
    struct Case {
        int DataBits;
        TSerialParity Parity;
        TSerialStopBits StopBits;
        tcflag_t Size;
        tcflag_t ParityFlags;
        bool TwoStops;
    } cases[] = {
        {8, TSerialParity::None, TSerialStopBits::One, CS8, 0, false},
        {7, TSerialParity::Even, TSerialStopBits::Two, CS7, PARENB, true},
        {6, TSerialParity::Odd, TSerialStopBits::One, CS6, PARENB | PARODD, false},
        {5, TSerialParity::Mark, TSerialStopBits::OneAndHalf, CS5, PARENB | PARODD | CMSPAR, true},
        {8, TSerialParity::Space, TSerialStopBits::One, CS8, PARENB | CMSPAR, false},
    };
    for (const Case& c : cases) {
        TSerialLineSettings s;
        s.DataBits = c.DataBits;
        s.Parity = c.Parity;
        s.StopBits = c.StopBits;
        termios t {};
        // The seeded ICANON, ECHO, HUPCL and PARENB flags show that FillSerialTermios clears what
        // it does not ask for: raw input, no hang-up on close, no leftover parity.
        t.c_lflag = ICANON | ECHO;
        t.c_cflag = HUPCL | PARENB;
        EXPECT_TRUE(FillSerialTermios(t, s));
        EXPECT_EQ(t.c_cflag & CSIZE, c.Size) << c.DataBits;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.ParityFlags) << c.DataBits;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.TwoStops) << c.DataBits;
        EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }

    // Unset fields give 9600 baud. XonXoffIn sets IXOFF but not IXON, and ParityCheck adds PARMRK,
    // whose marks UnmarkLineErrors removes.
    TSerialLineSettings s;
    s.OutCtsFlow = true;
    s.XonXoffIn = true;
    s.ParityCheck = true;
    termios t {};
    EXPECT_TRUE(FillSerialTermios(t, s));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | PARMRK), tcflag_t {IXOFF | INPCK | PARMRK});
    EXPECT_EQ(cfgetospeed(&t), speed_t {B9600});
    s.BaudRate = 256000;
    // For 256000, FillSerialTermios returns false instead of setting a speed.
    EXPECT_FALSE(FillSerialTermios(t, s)) << "a free rate is set apart";
}

TEST_F(SerialLineTest, SettingsReachTheDevice)
{
    TSerialLineSettings s;
    s.BaudRate = 57600;
    s.XonXoffOut = true;
    s.XonChar = 'Q';
    FLine.ApplySettings(s);
    termios t {};
    // The attributes are read through the pair's own slave descriptor, so the check does not
    // depend on the line's reporting.
    ASSERT_EQ(tcgetattr(FPair.SlaveFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t {B57600});
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(t.c_cc[VSTART], 'Q');

    // 14400 is set as a free rate and read back through SerialDeviceBaudRate rather than
    // cfgetospeed.
    s.BaudRate = 14400;
    FLine.ApplySettings(s);
    EXPECT_EQ(SerialDeviceBaudRate(FPair.SlaveFd()), 14400);

    s.DataBits = 9;
    // Nine data bits cannot be expressed, so ApplySettings throws EOSError.
    EXPECT_THROW(FLine.ApplySettings(s), EOSError);
}

TEST_F(SerialLineTest, WritesReachThePeerAndReadsReturnWhatArrived)
{
    EXPECT_EQ(FLine.Write("V;", 2), 2u);
    EXPECT_EQ(FPair.Read(Patience), "V;");

    char buffer[16];
    EXPECT_EQ(FLine.Read(buffer, sizeof buffer), 0u) << "default time-outs return at once";
    FPair.Write("abc");
    EXPECT_EQ(NextEvents() & SerialEvRxChar, SerialEvRxChar);
    // ClearErrors also reports the receive queue: the three bytes are waiting, and the two reads
    // below take 2 and then 1.
    EXPECT_EQ(FLine.ClearErrors().InQueue, 3u);
    EXPECT_EQ(FLine.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(FLine.Read(buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 'c');

    // A read with a total time-out waits for the rest and stops at the limit.
    TSerialTimeouts timeouts;
    // An interval of 0 with a total constant makes the read wait, up to Patience, for all 4
    // requested bytes. The peer may write before or after the read starts.
    timeouts.ReadInterval = 0;
    timeouts.ReadTotalConstant = Patience;
    FLine.SetTimeouts(timeouts);
    std::thread late([this] { FPair.Write("wxyz"); });
    EXPECT_EQ(FLine.Read(buffer, 4), 4u);
    late.join();
    EXPECT_EQ(std::string(buffer, 4), "wxyz");
    // With a 20 ms total, the read of 5 below returns the single byte that arrived once 20 ms have
    // passed.
    timeouts.ReadTotalConstant = 20;
    FLine.SetTimeouts(timeouts);
    FPair.Write("1");
    // Drains "1" first, so the next read sees only "2".
    EXPECT_EQ(ReadUntil(FLine, 1), "1");
    FPair.Write("2");
    EXPECT_NE(NextEvents() & SerialEvRxChar, 0u);
    EXPECT_EQ(FLine.Read(buffer, 5), 1u) << "the total time-out ends the read with what came";
}

TEST_F(SerialLineTest, EventsAndTheStopEvent)
{
    // This drops the queue-full event from the fixture's mask, so the exact event sets below can
    // be compared.
    FLine.SetEventMask(SerialEvRxChar | SerialEvRxFlag);
    TSerialLineSettings s;
    s.EventChar = '\n';
    FLine.ApplySettings(s);
    FPair.Write("ok");
    // "ok" holds no event character, so only SerialEvRxChar is reported; the '\n' in "line\n" adds
    // SerialEvRxFlag.
    EXPECT_EQ(NextEvents(), std::uint32_t {SerialEvRxChar});
    FPair.Write("line\n");
    EXPECT_EQ(NextEvents(), std::uint32_t {SerialEvRxChar | SerialEvRxFlag});
    EXPECT_EQ(ReadUntil(FLine, 7), "okline\n");

    // A stop event that is already set ends WaitEvent as Stopped before any waiting.
    TEvent stop(true);
    std::uint32_t events = 0;
    EXPECT_EQ(FLine.WaitEvent(events, stop), TSerialWaitResult::Stopped);

    // Bytes that a read takes from the device are still announced to the waiting thread.
    FPair.Write("late");
    char buffer[2];
    TSerialTimeouts timeouts;
    timeouts.ReadInterval = 0;
    timeouts.ReadTotalConstant = Patience;
    FLine.SetTimeouts(timeouts);
    // The read takes 2 of the 4 bytes.
    EXPECT_EQ(FLine.Read(buffer, 2), 2u);
    EXPECT_EQ(NextEvents() & SerialEvRxChar, SerialEvRxChar);

    // With only SerialEvTxEmpty in the mask, a written byte reaching the peer is the one event
    // reported.
    FLine.SetEventMask(SerialEvTxEmpty);
    FLine.Write("x", 1);
    EXPECT_EQ(NextEvents(), std::uint32_t {SerialEvTxEmpty});
}

TEST_F(SerialLineTest, AFullQueueHoldsTheDeviceBackWithoutLosingBytes)
{
    // A 20-byte queue with 50 bytes sent forces the line to stop taking bytes from the device
    // while the queue is full.
    FLine.SetBufferSizes(20, 20);
    std::string sent;
    // Letters cycling A to Z make any lost or reordered byte change the string.
    for (int i = 0; i < 50; ++i)
        sent += static_cast<char>('A' + i % 26);
    FPair.Write(sent);
    const std::uint32_t events = NextEvents();
    EXPECT_TRUE(events & SerialEvRx80Full);
    // At most 20 bytes are ever held, and ReadUntil still gets all 50 in order, so the surplus
    // waited in the device.
    EXPECT_LE(FLine.ClearErrors().InQueue, 20u);
    EXPECT_EQ(ReadUntil(FLine, sent.size()), sent);
}

TEST_F(SerialLineTest, NulBytesPurgeAndModemLines)
{
    TSerialLineSettings s;
    // With DiscardNull set, the NUL in "a\0b" is dropped and only 2 bytes arrive.
    s.DiscardNull = true;
    FLine.ApplySettings(s);
    FPair.Write(std::string("a\0b", 3));
    EXPECT_EQ(ReadUntil(FLine, 2), "ab");

    FPair.Write("discard me");
    // This only waits for the bytes to arrive; the events returned are not checked.
    NextEvents();
    EXPECT_GT(FLine.ClearErrors().InQueue, 0u);
    // Clearing the receive side empties the queue that ClearErrors reported as non-empty.
    FLine.Purge(SerialPurgeRxClear | SerialPurgeTxClear);
    EXPECT_EQ(FLine.ClearErrors().InQueue, 0u);

    // A pseudo-terminal has no modem lines: all off, and setting them does nothing.
    EXPECT_EQ(FLine.ModemStatus(), 0u);
    EXPECT_NO_THROW(FLine.SetDtr(true));
    EXPECT_NO_THROW(FLine.SetRts(true));
    EXPECT_EQ(FLine.ClearErrors().Errors, 0u);
}

// Destroying the pair closes the master side. The wait then ends as Failed even though stop was
// never set, and the read throws.
TEST(SerialLineHangupTest, ALostDeviceEndsTheWaitAndFailsTheRead)
{
    auto pair = std::make_unique<sim::TPtyPair>();
    TSerialLine line;
    line.Open(pair->SlavePath());
    line.SetEventMask(SerialEvRxChar);
    pair.reset();
    TEvent stop;
    std::uint32_t events = 0;
    EXPECT_EQ(line.WaitEvent(events, stop), TSerialWaitResult::Failed);
    char buffer[4];
    EXPECT_THROW(line.Read(buffer, sizeof buffer), EOSError);
    line.Close();
    EXPECT_THROW(line.Write("x", 1), EOSError) << "a closed line refuses";
}

namespace {

// Waits until the device side has bytes to read (the line's write has begun), without taking
// them.
bool PeerHasBytes(const sim::TPtyPair& pair)
{
    // poll only reports readiness, so the bytes stay at the master side.
    pollfd item {pair.MasterFd(), POLLIN, 0};
    return poll(&item, 1, Patience) > 0;
}

// Waits until the line has `count` bytes queued (the look takes what the device sent).
bool Queued(TSerialLine& line, std::size_t count)
{
    // Counts 1 ms sleeps rather than clock time, so the limit is at least Patience ms. Each
    // ClearErrors call both samples and moves the queue.
    for (int waited = 0; waited < Patience; ++waited) {
        if (line.ClearErrors().InQueue == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

// Each case starts a write or a read on another thread, then ends it from this thread with an
// abort purge, Cancel or Close.
TEST(SerialLineAbortTest, PurgeCancelAndCloseEndTheTransfersOfOtherThreads)
{
    enum TEnd { PurgeAbort, Cancel, Close };
    struct Case {
        const char* Name;
        bool Write;
        TEnd End;
    } cases[] = {
        {"purge ends a write", true, PurgeAbort},
        {"purge ends a read", false, PurgeAbort},
        {"cancel ends a write", true, Cancel},
        {"cancel ends a read", false, Cancel},
        {"close ends a write", true, Close},
        {"close ends a read", false, Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The watchdog bounds a case that would otherwise hang on join.
        testsupport::TWatchdog watchdog(c.Name);
        sim::TPtyPair pair;
        TSerialLine line;
        line.Open(pair.SlavePath());
        line.SetEventMask(SerialEvRxChar);
        // Writes without a time limit to a device that reads nothing; reads of 10 bytes with a
        // minute's limit where 3 came.
        TSerialTimeouts timeouts;
        // Only the read total is set, so a write has no limit. A read of 10 bytes then waits up to
        // 60 s for the 7 bytes that never come.
        timeouts.ReadTotalConstant = 60000;
        line.SetTimeouts(timeouts);
        // The write is large enough that it cannot finish while the peer reads nothing, which the
        // check moved < size relies on.
        const std::string big(100000, 'x');
        if (!c.Write) {
            pair.Write("abc");
            // The 3 bytes are queued before the read starts, so the read takes them at once and
            // then waits.
            ASSERT_TRUE(Queued(line, 3));
        }
        std::size_t moved = 0;
        std::string read(10, '\0');
        std::thread transfer([&] {
            moved = c.Write ? line.Write(big.data(), big.size()) : line.Read(read.data(), read.size());
        });
        if (c.Write)
            ASSERT_TRUE(PeerHasBytes(pair));
        else
            ASSERT_TRUE(Queued(line, 0)) << "the read took what came and waits for the rest";
        // A purge aborts only the direction under transfer: Tx for the write, Rx for the read.
        if (c.End == PurgeAbort)
            line.Purge(c.Write ? SerialPurgeTxAbort : SerialPurgeRxAbort);
        else if (c.End == Cancel)
            line.Cancel();
        else
            line.Close();
        transfer.join();
        // An ended write reports the part moved so far. An ended read returns the 3 bytes it had
        // already taken.
        if (c.Write) {
            EXPECT_GT(moved, 0u);
            EXPECT_LT(moved, big.size());
        } else {
            EXPECT_EQ(read.substr(0, moved), "abc");
        }
        if (c.End == Close)
            continue;
        // An abort ends only the transfers it found; a cancel holds until the line is closed.
        std::thread late([&] {
            if (c.End == PurgeAbort)
                pair.Write("wxyz");
        });
        char buffer[4];
        // Trace: after the purge, a new Read of 4 gets "wxyz" from the late thread. After Cancel,
        // it returns 0 without waiting the 60 s.
        EXPECT_EQ(line.Read(buffer, 4), c.End == PurgeAbort ? 4u : 0u);
        late.join();
    }
}

TEST(SerialLineHangupTest, BytesBeforeAHangUpAreReadAndTheNextReadFails)
{
    // The hang-up comes either while the read waits or before it starts; both must yield the 3
    // queued bytes.
    for (const bool duringTheRead : {true, false}) {
        SCOPED_TRACE(duringTheRead ? "hang-up during the read" : "hang-up before the read");
        auto pair = std::make_unique<sim::TPtyPair>();
        TSerialLine line;
        line.Open(pair->SlavePath());
        line.SetEventMask(SerialEvRxChar);
        TSerialTimeouts timeouts;
        // The 3000 ms limit is well above the 300 ms delay, so in the first order the read is
        // still waiting for bytes 4 to 10 when the hang-up comes.
        timeouts.ReadTotalConstant = 3000;
        line.SetTimeouts(timeouts);
        pair->Write("abc");
        ASSERT_TRUE(Queued(line, 3));
        // A jthread joins on destruction, so the thread is never left running if an ASSERT leaves
        // the loop body early.
        std::jthread hangUp([&] {
            if (duringTheRead)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pair.reset();
        });
        if (!duringTheRead) {
            hangUp.join();
            EXPECT_EQ(line.ClearErrors().InQueue, 3u) << "what came before is still there";
        }
        char buffer[10];
        EXPECT_EQ(line.Read(buffer, sizeof buffer), 3u);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        if (duringTheRead)
            hangUp.join();
        // Once the queued bytes are gone, the hang-up shows: both the read and the status query
        // throw.
        EXPECT_THROW(line.Read(buffer, sizeof buffer), EOSError);
        EXPECT_THROW(line.ClearErrors(), EOSError);
    }
}
