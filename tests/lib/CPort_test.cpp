/*
 * Exercises TComPort against pseudo-terminal pairs that stand in for the station's serial devices.
 * The fixture routes event deliveries to a queue that the test thread runs in WaitFor, so handlers
 * normally run on the test thread; some tests switch to window or no synchronisation. The tests
 * cover transfers and error codes, both raised and handed to OnException, and closing or freeing a
 * port from its own handlers or while a delivery or transfer waits. They also cover line settings
 * and nested updates, the text forms of settings, and storing and loading settings, in an ini file
 * or, through a started station, in its settings file and debug log.
 */
#include "lib/CPort.h"

#include "CPortHarness.h"
#include "lib/CPortDispatch.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/SerialBaud.h"
#include "sim/pty/PtyPair.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "tests/lib/StartupFixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace vxlib;
using cporttest::Patience;

namespace {

// A port named as the ignition device's, on a fresh pseudo-terminal, with the test thread
// as its user-interface thread.
class CPortTest : public ::testing::Test {
protected:
    // Unexpected prompts become test failures, and the dispatcher scope sends the port's
    // deliveries to FQueue, so they run only when the test thread processes the queue.
    CPortTest()
        : FPrompts([](const std::string& failure) { ADD_FAILURE() << failure; })
        , FPromptScope(FPrompts)
        , FDispatcherScope(FQueue)
    {
        FPort.SetPort(FPair.SlavePath());
    }
    ~CPortTest() override
    {
        // The handlers of a test refer to its locals, which are gone by now.
        FPort.OnRxChar = nullptr;
        FPort.OnBeforeClose = FPort.OnAfterClose = nullptr;
        FPort.OnCTSChange = FPort.OnDSRChange = FPort.OnRLSDChange = nullptr;
        // Closing here, with every handler cleared, stops the port before the pair, queue and
        // scopes declared above it are destroyed.
        FPort.Close();
        FPrompts.VerifyAndClear();
    }

    // Runs the user-interface thread's queue until the condition holds.
    bool WaitFor(const std::function<bool()>& condition) { return FQueue.ProcessUntil(condition, Patience); }

    // Waits until the device's bytes have reached the line of the port (before it is opened).
    void WaitUntilQueued(int count)
    {
        // FIONREAD on the slave descriptor counts the bytes the terminal holds for reading; the
        // wait ends only at exactly count.
        EXPECT_TRUE(WaitFor([&] {
            int waiting = 0;
            return ioctl(FPair.SlaveFd(), FIONREAD, &waiting) == 0 && waiting == count;
        }));
    }

    platform::TScriptedPromptService FPrompts;
    platform::TPromptServiceScope FPromptScope;
    TComQueueDispatcher FQueue;
    TComDispatcherScope FDispatcherScope;
    sim::TPtyPair FPair;
    // Declared last, the port is destroyed first, while its pair, queue and scopes still exist.
    TComPort FPort {"ZGCom"};
};

// The code and text of the EComPort that `action` raises.
template<class F> std::pair<int, std::string> PortErrorOf(F action, int* winCode = nullptr)
{
    // Returns the code and message of an EComPort, or {0, "no error"} when nothing is thrown;
    // winCode is written only when a pointer is passed. Other exception types pass through.
    try {
        action();
    } catch (const EComPort& e) {
        if (winCode)
            *winCode = e.WinCode();
        return {e.Code(), e.Message()};
    }
    return {0, "no error"};
}

} // namespace

TEST_F(CPortTest, CommandReachesThePeerAndTheReplyArrivesOnTheUserInterfaceThread)
{
    // The peer answers each command ending in ';' with its scripted reply, in the order given.
    sim::TScriptedPeer peer(FPair, ';');
    peer.Expect("V;", "V;ZG 2.10\r\n").Expect("S;", "S;0010311\r\n");
    cporttest::TReceived received;
    received.Attach(FPort);
    FPort.Open();
    // Opening with the default events starts the event thread.
    EXPECT_TRUE(FPort.ThreadCreated());

    EXPECT_EQ(FPort.WriteStr("V;"), 2);
    ASSERT_TRUE(WaitFor([&] { return received.Text == "V;ZG 2.10\r\n"; })) << received.Text;
    EXPECT_EQ(FPort.WriteStr("S;"), 2);
    // 22 bytes are the two 11-byte replies.
    ASSERT_TRUE(WaitFor([&] { return received.Text.size() == 22; })) << received.Text;
    EXPECT_EQ(received.Text, "V;ZG 2.10\r\nS;0010311\r\n");
    EXPECT_TRUE(peer.Failures().empty());
    // Received holds everything the peer got: here both commands back to back.
    EXPECT_EQ(peer.Peer().Received(), "V;S;");

    // Every count announced what the handler then found, and all ran on this thread.
    EXPECT_EQ(received.Total(), 22);
    for (std::thread::id id : received.Threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(CPortTest, FiveBytesArriveAsOneEventOrOneBuffer)
{
    // The bytes are on the line before the port opens, so the first wake-up finds all five.
    FPair.Write("12345");
    WaitUntilQueued(5);
    cporttest::TReceived received;
    received.Attach(FPort);
    FPort.Open();
    ASSERT_TRUE(WaitFor([&] { return !received.Counts.empty(); }));
    // A single event with a count of 5, not several smaller ones.
    EXPECT_EQ(received.Counts, std::vector<int> {5});
    EXPECT_EQ(received.Text, "12345");
    FPort.Close();

    FPair.Write("abcde");
    WaitUntilQueued(5);
    std::vector<std::string> buffers;
    // With RxChar triggering off, the data goes to OnRxBuf as one buffer; the OnRxChar handler
    // stays attached, which the last check relies on.
    FPort.SetTriggersOnRxChar(false);
    FPort.OnRxBuf = [&](TCustomComPort&, const void* buffer, int count) {
        buffers.emplace_back(static_cast<const char*>(buffer), count);
    };
    FPort.Open();
    ASSERT_TRUE(WaitFor([&] { return !buffers.empty(); }));
    EXPECT_EQ(buffers, std::vector<std::string> {"abcde"});
    EXPECT_EQ(received.Counts.size(), 1u) << "no OnRxChar while the data goes to OnRxBuf";
}

TEST_F(CPortTest, TransfersOnAClosedPortOrAMissingDevice)
{
    int winCode = 0;
    // A write on a closed port raises code 24, "Port Not Open", with a WinCode of -1.
    auto [code, text] = PortErrorOf([&] { FPort.WriteStr("V;"); }, &winCode);
    EXPECT_EQ(code, 24);
    EXPECT_EQ(text, "Port Not Open");
    EXPECT_EQ(winCode, -1);
    std::string reply;
    EXPECT_EQ(PortErrorOf([&] { FPort.ReadStr(reply, 10); }).first, 24);
    // StartWrite with a null async parameter raises code 4, whose text is checked next.
    EXPECT_EQ(PortErrorOf([&] { FPort.StartWrite("x", 1, nullptr); }).first, 4);
    EXPECT_EQ(ComErrorText(4), "Invalid Async parameter");

    testsupport::TempDir dir;
    std::vector<std::string> fired;
    FPort.OnBeforeOpen = [&](TCustomComPort&) { fired.push_back("BeforeOpen"); };
    FPort.OnAfterOpen = [&](TCustomComPort&) { fired.push_back("AfterOpen"); };
    // The name points into an empty temporary directory, so the open fails with system error 2 (no
    // such file). Only OnBeforeOpen fires, and the handle stays -1.
    FPort.SetPort(dir / "COM9");
    std::tie(code, text) = PortErrorOf([&] { FPort.Open(); }, &winCode);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(winCode, 2);
    EXPECT_EQ(text, "Unable to open com port (Error: 2)");
    EXPECT_EQ(fired, std::vector<std::string> {"BeforeOpen"});
    EXPECT_FALSE(FPort.Connected());
    EXPECT_EQ(FPort.Handle(), -1);

    // With an error handler nothing is raised, and the port stays closed.
    std::vector<std::string> handled;
    // With OnException set, errors reach the handler instead of being raised. The open failure
    // arrives as kind 0 with error 2, and a write on the closed port as kind 23 with -24, after
    // which WriteStr returns 0. Each kind is its code minus 1.
    FPort.OnException = [&](TCustomComPort&, TComExceptions kind, const std::string& message,
                            std::int64_t winError, const std::string& winMessage) {
        handled.push_back(std::to_string(kind) + " " + message + " " + std::to_string(winError));
        // A system message comes with exactly the positive system errors.
        EXPECT_EQ(winMessage.empty(), winError <= 0);
    };
    FPort.Open();
    EXPECT_EQ(handled, std::vector<std::string> {"0 Unable to open com port 2"});
    EXPECT_FALSE(FPort.Connected());
    EXPECT_EQ(FPort.WriteStr("V;"), 0);
    EXPECT_EQ(handled.back(), "23 Port Not Open -24");
}

TEST_F(CPortTest, EmptyTransfersAndAPortWithoutEvents)
{
    // With no events the port opens without an event thread, so received bytes stay until ReadStr
    // takes them.
    FPort.SetEvents({});
    FPort.Open();
    EXPECT_FALSE(FPort.ThreadCreated());
    EXPECT_EQ(FPort.EventThread(), nullptr);
    // Empty transfers return 0, and a read of 0 bytes empties the target string.
    EXPECT_EQ(FPort.WriteStr(""), 0);
    std::string text = "old";
    EXPECT_EQ(FPort.ReadStr(text, 0), 0);
    EXPECT_EQ(text, "");

    EXPECT_EQ(FPort.WriteStr("M;"), 2);
    ASSERT_TRUE(FPair.Read(Patience).starts_with("M"));
    FPair.Write("M;2500\r\n");
    // A BytesWaiting of 8 means the whole reply is there before ReadStr asks for up to 100.
    ASSERT_TRUE(WaitFor([&] { return FPort.BytesWaiting() == 8; }));
    EXPECT_EQ(FPort.ReadStr(text, 100), 8);
    EXPECT_EQ(text, "M;2500\r\n");
    EXPECT_EQ(FPort.BytesWaiting(), 0);

    // Text is Windows-1252 on the line.
    EXPECT_EQ(FPort.WriteStr("µ°"), 2);
    std::string bytes;
    // The two bytes may arrive in several reads; an empty read ends the loop.
    while (bytes.size() < 2) {
        const std::string part = FPair.Read(Patience);
        if (part.empty())
            break;
        bytes += part;
    }
    EXPECT_EQ(bytes, "\xB5\xB0");
    EXPECT_THROW(FPort.WriteStr("\xE2\x82\xAC\xE2\x88\x9E"), platform::EEncodingError) << "∞ has no byte";
}

TEST_F(CPortTest, ClosingWhileTheEventThreadWaitsForTheUserInterfaceThread)
{
    std::vector<std::string> fired;
    // The handler records the count and whether the port was still connected when it ran.
    FPort.OnRxChar = [&](TCustomComPort& sender, int count) {
        fired.push_back("RxChar " + std::to_string(count) + (sender.Connected() ? " open" : " closed"));
    };
    FPort.OnAfterClose = [&](TCustomComPort&) { fired.push_back("AfterClose"); };
    FPort.Open();
    FPair.Write("abc");
    // The event thread has handed the delivery over and waits; this thread does not run it.
    ASSERT_TRUE(FQueue.WaitForPosted(Patience));
    {
        cporttest::THangGuard guard("Close while a delivery waits");
        FPort.Close();
    }
    // The delivery ran inside Close, while the port was still open.
    EXPECT_EQ(fired, (std::vector<std::string> {"RxChar 3 open", "AfterClose"}));
    // Runs the wake-up left in the queue, which finds its delivery already done.
    FQueue.ProcessPending();
    EXPECT_EQ(fired.size(), 2u) << "the late wake-up finds nothing to do";

    // Unread input went with the close.
    FPort.SetEvents({});
    FPort.Open();
    EXPECT_EQ(FPort.BytesWaiting(), 0);
}

TEST_F(CPortTest, AHandlerThatClosesItsPortWhileCloseRunsItsDelivery)
{
    std::vector<std::string> fired;
    // The handler closes its port from inside the delivery that the outer Close is running; the
    // nested Close must neither hang nor fire OnAfterClose a second time.
    FPort.OnRxChar = [&](TCustomComPort& sender, int) {
        fired.push_back("RxChar");
        sender.Close();
    };
    FPort.OnAfterClose = [&](TCustomComPort&) { fired.push_back("AfterClose"); };
    FPort.Open();
    FPair.Write("abc");
    ASSERT_TRUE(FQueue.WaitForPosted(Patience));
    {
        cporttest::THangGuard guard("Close whose pending delivery closes the port again");
        FPort.Close();
    }
    EXPECT_FALSE(FPort.Connected());
    EXPECT_EQ(fired, (std::vector<std::string> {"RxChar", "AfterClose"}));
    // Runs the queued wake-up of the delivery that has already finished.
    FQueue.ProcessPending();
}

TEST_F(CPortTest, AHandlerThatClosesItsPortAndAPortDestroyedWithAWakeUpQueued)
{
    int calls = 0;
    // Here the delivery runs through the queue in WaitFor, and the handler closes its own port
    // from inside it; the guard ends the program if that Close never returns.
    FPort.OnRxChar = [&](TCustomComPort& sender, int) {
        ++calls;
        cporttest::THangGuard guard("Close from the port's own handler");
        sender.Close();
    };
    FPort.Open();
    FPair.Write("x");
    // The wait ends once the handler's Close has taken effect.
    ASSERT_TRUE(WaitFor([&] { return !FPort.Connected(); }));
    EXPECT_EQ(calls, 1);

    // The port reopens and receives again.
    cporttest::TReceived received;
    received.Attach(FPort);
    FPort.Open();
    FPair.Write("again");
    ASSERT_TRUE(WaitFor([&] { return received.Text == "again"; }));

    {
        // A second port on its own pair is destroyed while its wake-up is still queued.
        sim::TPtyPair pair;
        TComPort port("LV1Com");
        port.SetPort(pair.SlavePath());
        port.OnRxChar = [](TCustomComPort&, int) {};
        port.Open();
        pair.Write("late");
        ASSERT_TRUE(FQueue.WaitForPosted(Patience));
    }
    // ProcessPending returns how many queued tasks it ran; the destroyed port's wake-up is among
    // them and must do nothing.
    EXPECT_GE(FQueue.ProcessPending(), 1) << "the wake-up of a destroyed port does nothing";
}

TEST_F(CPortTest, CloseAndFreeingEndATransferThatWaits)
{
    // A handler writes 100,000 bytes to a device that reads nothing (a write time-out of
    // about 10,000 s), or reads 10 bytes where 3 came under a read time-out of a minute.
    struct Case {
        const char* Name;
        TSyncMethod Sync;
        bool Write;
        bool Free;
    } cases[] = {
        {"smNone, Close ends a write", smNone, true, false},
        {"smNone, freeing ends a write", smNone, true, true},
        {"smNone, Close ends a read", smNone, false, false},
        {"smNone, freeing ends a read", smNone, false, true},
        {"smThreadSync, a read that Close delivers", smThreadSync, false, false},
        {"smThreadSync, a write delivered while the port is freed", smThreadSync, true, true},
        {"smWindowSync, a write that Close delivers", smWindowSync, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TWatchdog watchdog(c.Name);
        sim::TPtyPair pair;
        auto port = std::make_unique<TComPort>("ZGCom");
        port->SetPort(pair.SlavePath());
        port->SetSyncMethod(c.Sync);
        port->Timeouts().SetReadTotalConstant(60000);
        std::atomic<bool> started {false};
        bool done = false;
        std::int32_t moved = -1;
        std::string text;
        port->OnRxChar = [&](TCustomComPort& sender, int) {
            // exchange makes only the first delivery transfer; later deliveries return at once.
            if (started.exchange(true))
                return;
            // moved records how much the transfer did before Close or freeing ended it.
            moved = c.Write ? sender.WriteStr(std::string(100000, 'x')) : sender.ReadStr(text, 10);
            // Closing after a transfer that came back short leaves the closing to the Close
            // under way.
            sender.Close();
            done = true;
        };
        port->Open();
        pair.Write("abc");
        // Each branch waits until the transfer is surely under way or the delivery is queued. In
        // the sync modes the event thread has posted and waits. With smNone, a write shows as
        // bytes readable on the master side, and a read as the started flag.
        if (c.Sync != smNone) {
            // The delivery waits for this thread and runs inside the Close.
            ASSERT_TRUE(FQueue.WaitForPosted(Patience));
        } else if (c.Write) {
            pollfd peer {pair.MasterFd(), POLLIN, 0};
            ASSERT_EQ(poll(&peer, 1, Patience), 1) << "the write has begun";
        } else {
            ASSERT_TRUE(WaitFor([&] { return started.load(); }));
        }
        // Either call must end the blocked transfer and return; the watchdog guards against a
        // hang.
        if (c.Free)
            port.reset();
        else
            port->Close();
        // done shows the handler ran to its end, its own Close included, before Close or the reset
        // returned.
        EXPECT_TRUE(done);
        if (c.Write) {
            // The write came back short: fewer than all 100,000 bytes.
            EXPECT_GE(moved, 0);
            EXPECT_LT(moved, 100000);
        } else {
            // The read returns the 3 bytes that had come.
            EXPECT_EQ(moved, 3);
            EXPECT_EQ(text, "abc");
        }
        if (port) {
            EXPECT_FALSE(port->Connected());
        }
        // Runs any wake-up left behind before the next case makes its port.
        FQueue.ProcessPending();
    }
}

TEST_F(CPortTest, AHandlerClosesOrFreesItsOwnPortInEveryDeliveryMode)
{
    for (const TSyncMethod sync : {smThreadSync, smWindowSync, smNone}) {
        for (const bool free : {false, true}) {
            SCOPED_TRACE(std::string(free ? "free" : "close") + " in mode " + std::to_string(sync));
            testsupport::TWatchdog watchdog("a port closed or freed by its handler");
            sim::TPtyPair pair;
            auto port = std::make_unique<TComPort>("ZGCom");
            port->SetPort(pair.SlavePath());
            port->SetSyncMethod(sync);
            std::atomic<bool> handled {false};
            // port is captured by reference, so the handler can reset the unique_ptr that owns the
            // port and, with it, this handler.
            port->OnRxChar = [&port, &handled, free](TCustomComPort& sender, int) {
                // Freeing the port frees this handler too: nothing of it is used afterwards.
                std::atomic<bool>* const flag = &handled;
                if (free)
                    port.reset();
                else
                    sender.Close();
                // flag points at the test's local variable, which outlives the handler.
                flag->store(true);
            };
            port->Open();
            pair.Write("x");
            ASSERT_TRUE(WaitFor([&] { return handled.load(); }));
            // A freed port leaves nothing to check; the queue is drained before the next case.
            if (free) {
                FQueue.ProcessPending();
                continue;
            }
            EXPECT_FALSE(port->Connected());
            // Closing from the handler also ends the event thread.
            EXPECT_FALSE(port->ThreadCreated());

            // The port opens again and receives.
            std::mutex lock;
            std::string text;
            port->OnRxChar = [&](TCustomComPort& sender, int count) {
                std::string part;
                sender.ReadStr(part, count);
                std::lock_guard guard(lock);
                text += part;
            };
            port->Open();
            pair.Write("again");
            EXPECT_TRUE(WaitFor([&] {
                std::lock_guard guard(lock);
                return text == "again";
            }));
            port->Close();
        }
    }
}

TEST_F(CPortTest, AHandlerFreesItsPortInTheDeliveryThatCloseRuns)
{
    for (const TSyncMethod sync : {smThreadSync, smWindowSync}) {
        SCOPED_TRACE("mode " + std::to_string(sync));
        sim::TPtyPair pair;
        auto port = std::make_unique<TComPort>("ZGCom");
        port->SetPort(pair.SlavePath());
        port->SetSyncMethod(sync);
        bool freed = false;
        // In both sync modes the Close below runs this delivery, and the handler frees the port
        // from inside it.
        port->OnRxChar = [&port, &freed](TCustomComPort&, int) {
            // done keeps a pointer to the local flag, which outlives the lambda that the reset
            // frees.
            bool* const done = &freed;
            port.reset();
            *done = true;
        };
        port->Open();
        pair.Write("x");
        // The event thread has handed the delivery over and waits for it.
        ASSERT_TRUE(FQueue.WaitForPosted(Patience));
        {
            cporttest::THangGuard guard("Close whose delivery frees the port");
            port->Close();
        }
        EXPECT_TRUE(freed);
        // After Close returns, the unique_ptr is empty: the port was freed during its own Close.
        EXPECT_EQ(port, nullptr);
        FQueue.ProcessPending();

        // The device was released: another port opens it and receives.
        TComPort second("LV1Com");
        second.SetPort(pair.SlavePath());
        cporttest::TReceived received;
        received.Attach(second);
        second.Open();
        pair.Write("again");
        EXPECT_TRUE(WaitFor([&] { return received.Text == "again"; })) << received.Text;
    }
}

TEST_F(CPortTest, AHandlerThatFreesOrClosesItsPortEndsTheOpenOrCloseThatFiredIt)
{
    // stOpen fires the hook during Open, stClose during Close, and stNewPort during SetPort to
    // another device, which closes and reopens the port.
    enum TStep { stOpen, stClose, stNewPort };
    using THook = void (*)(TComPort&, const std::function<void()>&);
    // Each hook gives the port a handler for one event that calls act. The handlers hold act by
    // reference, and act lives to the end of its case.
    const THook beforeOpen = [](TComPort& p, const std::function<void()>& act) {
        p.OnBeforeOpen = [&act](TCustomComPort&) { act(); };
    };
    const THook afterOpen = [](TComPort& p, const std::function<void()>& act) {
        p.OnAfterOpen = [&act](TCustomComPort&) { act(); };
    };
    const THook ctsChange = [](TComPort& p, const std::function<void()>& act) {
        p.OnCTSChange = [&act](TCustomComPort&, bool) { act(); };
    };
    const THook dsrChange = [](TComPort& p, const std::function<void()>& act) {
        p.OnDSRChange = [&act](TCustomComPort&, bool) { act(); };
    };
    const THook beforeClose = [](TComPort& p, const std::function<void()>& act) {
        p.OnBeforeClose = [&act](TCustomComPort&) { act(); };
    };
    const THook afterClose = [](TComPort& p, const std::function<void()>& act) {
        p.OnAfterClose = [&act](TCustomComPort&) { act(); };
    };
    struct Case {
        const char* Name;
        TStep Step;
        THook Hook;
        bool Free;
    } cases[] = {
        {"OnBeforeOpen frees", stOpen, beforeOpen, true},
        {"OnAfterOpen frees", stOpen, afterOpen, true},
        {"OnAfterOpen closes", stOpen, afterOpen, false},
        {"OnDSRChange of the open frees", stOpen, dsrChange, true},
        {"OnCTSChange of the close frees", stClose, ctsChange, true},
        {"OnBeforeClose frees", stClose, beforeClose, true},
        {"OnAfterClose frees", stClose, afterClose, true},
        {"OnAfterClose of a reopen on a new name frees", stNewPort, afterClose, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TWatchdog watchdog(c.Name);
        sim::TPtyPair pair;
        sim::TPtyPair other;
        auto port = std::make_unique<TComPort>("ZGCom");
        port->SetPort(pair.SlavePath());
        // For the close and new-port steps the port opens before the hook is installed, so that
        // open fires nothing.
        if (c.Step != stOpen)
            port->Open();
        int calls = 0;
        const std::function<void()> act = [&] {
            // Once: the port's own close fires the signal events again.
            if (++calls > 1)
                return;
            if (c.Free)
                port.reset();
            else
                port->Close();
        };
        c.Hook(*port, act);
        // target is taken before the step, since act may reset port during it.
        TComPort* const target = port.get();
        switch (c.Step) {
        case stOpen:
            EXPECT_NO_THROW(target->Open());
            break;
        case stClose:
            EXPECT_NO_THROW(target->Close());
            break;
        case stNewPort:
            EXPECT_NO_THROW(target->SetPort(other.SlavePath()));
            break;
        }
        // At least one call shows that the hook fired.
        EXPECT_GE(calls, 1);
        // A free leaves the unique_ptr empty. A close leaves the port disconnected without an
        // event thread, and the port is then freed here.
        if (c.Free) {
            EXPECT_EQ(port, nullptr);
        } else {
            EXPECT_FALSE(port->Connected());
            EXPECT_FALSE(port->ThreadCreated());
            port.reset();
        }
        // The device was released.
        TComPort second("LV1Com");
        second.SetPort(pair.SlavePath());
        EXPECT_NO_THROW(second.Open());
        EXPECT_TRUE(second.Connected());
        // Drains the wake-ups of the freed port before the next case.
        FQueue.ProcessPending();
    }
}

TEST_F(CPortTest, AnOpenWhoseSettingsFailLeavesThePortClosed)
{
    // Each case spoils one setting. Open must then fail with the case's code and leave nothing
    // running, whether the error is raised or handed to OnException.
    struct Case {
        const char* Name;
        void (*Spoil)(TComPort&);
        int Code;
    } cases[] = {
        {"a custom rate of 0", [](TComPort& p) { p.SetBaudRate(brCustom), p.SetCustomBaudRate(0); }, 7},
        {"a negative input queue", [](TComPort& p) { p.Buffer().SetInputSize(-2); }, 9},
    };
    for (const Case& c : cases) {
        for (const bool handler : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (handler ? " with an error handler" : " raised"));
            TComPort port("ZGCom");
            port.SetPort(FPair.SlavePath());
            c.Spoil(port);
            bool opened = false;
            port.OnAfterOpen = [&](TCustomComPort&) { opened = true; };
            std::vector<std::string> handled;
            if (handler) {
                port.OnException = [&](TCustomComPort&, TComExceptions kind, const std::string& message,
                                       std::int64_t winError, const std::string&) {
                    // The kind is the code minus 1, so kind + 1 gives back the case's code; both
                    // cases come with system error 22 (invalid argument).
                    handled.push_back(std::to_string(kind + 1) + " " + message + " " + std::to_string(winError));
                };
                EXPECT_NO_THROW(port.Open());
                EXPECT_EQ(handled,
                    std::vector<std::string> {std::to_string(c.Code) + " " + ComErrorText(c.Code) + " 22"});
            } else {
                // Raised, the same failure carries the code and its text with the system error
                // appended.
                EXPECT_EQ(PortErrorOf([&] { port.Open(); }),
                    (std::pair<int, std::string> {c.Code, ComErrorText(c.Code) + " (Error: 22)"}));
            }
            EXPECT_FALSE(port.Connected());
            EXPECT_EQ(port.Handle(), -1);
            EXPECT_FALSE(port.ThreadCreated());
            // OnAfterOpen never fired.
            EXPECT_FALSE(opened);
        }
    }
}

TEST_F(CPortTest, AnotherNameOfTheOpenDeviceKeepsItOpenWithItsInput)
{
    testsupport::TempDir dir;
    const std::string link = dir / "zg";
    // A symbolic link in a temporary directory gives the open device a second name.
    ASSERT_EQ(symlink(FPair.SlavePath().c_str(), link.c_str()), 0);
    std::vector<std::string> fired;
    FPort.OnBeforeClose = [&](TCustomComPort&) { fired.push_back("BeforeClose"); };
    FPort.SetEvents({});
    FPort.Open();
    FPair.Write("abc");
    ASSERT_TRUE(WaitFor([&] { return FPort.BytesWaiting() == 3; }));

    // Both the link and a path through "/dev/.." resolve to the open device. SetPort then changes
    // only the stored name, without reopening: no OnBeforeClose, and the 3 unread bytes stay.
    for (const std::string& name : {link, "/dev/.." + FPair.SlavePath()}) {
        SCOPED_TRACE(name);
        FPort.SetPort(name);
        EXPECT_EQ(FPort.Port(), name);
        EXPECT_TRUE(FPort.Connected());
        EXPECT_EQ(FPort.BytesWaiting(), 3) << "unread input stays";
    }
    EXPECT_TRUE(fired.empty());

    // Another device reopens the port on it.
    sim::TPtyPair other;
    FPort.SetPort(other.SlavePath());
    // Only BeforeClose is recorded, as no other handler is set; the new device has nothing
    // waiting.
    EXPECT_EQ(fired, std::vector<std::string> {"BeforeClose"});
    EXPECT_TRUE(FPort.Connected());
    EXPECT_EQ(FPort.BytesWaiting(), 0);
}

TEST_F(CPortTest, CloseWaitsForTheEventThreadThatClosesThePort)
{
    platform::TEvent closing;
    platform::TEvent closedHere;
    // With smNone the handler runs on the event thread and closes the port there.
    FPort.SetSyncMethod(smNone);
    FPort.OnRxChar = [](TCustomComPort& sender, int) { sender.Close(); };
    // OnBeforeClose signals the test thread, then holds the event thread's Close for up to 500 ms.
    FPort.OnBeforeClose = [&](TCustomComPort&) {
        closing.SetEvent();
        // The Close of the other thread must not return while this one is under way.
        closedHere.WaitFor(500);
    };
    FPort.Open();
    FPair.Write("x");
    ASSERT_TRUE(closing.WaitFor(Patience));
    // This Close starts while the event thread's Close is inside OnBeforeClose. Connected is read
    // before that Close is released, so a Close that returned early would show the port still
    // connected.
    FPort.Close();
    const bool connected = FPort.Connected();
    // Released only after Connected was read.
    closedHere.SetEvent();
    EXPECT_FALSE(connected);
}

TEST_F(CPortTest, BytesBeforeAHangUpReachTheReader)
{
    // A read that the hang-up ends gives what came before it; the next read fails.
    auto pair = std::make_unique<sim::TPtyPair>();
    FPort.SetPort(pair->SlavePath());
    FPort.SetEvents({});
    // A read time-out of 3,000 ms, well beyond the 300 ms after which the hang-up comes.
    FPort.Timeouts().SetReadTotalConstant(3000);
    FPort.Open();
    pair->Write("abc");
    ASSERT_TRUE(WaitFor([&] { return FPort.BytesWaiting() == 3; }));
    // Destroys the pair after 300 ms, while the ReadStr below waits for 10 bytes.
    std::jthread hangUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pair.reset();
    });
    std::string text;
    EXPECT_EQ(FPort.ReadStr(text, 10), 3);
    hangUp.join();
    EXPECT_EQ(text, "abc");
    // After the hang-up a read raises code 3 with system error 5 (input/output error).
    EXPECT_EQ(PortErrorOf([&] { FPort.ReadStr(text, 10); }),
        (std::pair<int, std::string> {3, "ReadFile function failed (Error: 5)"}));
    FPort.Close();

    // The event thread announces what came before the hang-up, and the handler reads it.
    pair = std::make_unique<sim::TPtyPair>();
    FPort.SetPort(pair->SlavePath());
    FPort.SetEvents(AllComEvents);
    cporttest::TReceived received;
    received.Attach(FPort);
    FPort.Open();
    pair->Write("abc");
    // The wake-up is posted before the hang-up, so the handler reads the bytes after the pair is
    // gone.
    ASSERT_TRUE(FQueue.WaitForPosted(Patience));
    pair.reset();
    EXPECT_TRUE(WaitFor([&] { return received.Text == "abc"; })) << received.Text;
}

TEST_F(CPortTest, OtherDeliveryModes)
{
    std::vector<std::thread::id> threads;
    std::string text;
    auto handler = [&](TCustomComPort& sender, int count) {
        threads.push_back(std::this_thread::get_id());
        std::string part;
        sender.ReadStr(part, count);
        text += part;
    };
    FPort.OnRxChar = handler;
    // With smWindowSync, deliveries still come through the queue and run on this thread.
    FPort.SetSyncMethod(smWindowSync);
    FPort.Open();
    // The sync method cannot change while the port is connected: code 14, and the setting stays.
    EXPECT_EQ(PortErrorOf([&] { FPort.SetSyncMethod(smNone); }),
        (std::pair<int, std::string> {14, "Cannot set property while connected"}));
    EXPECT_EQ(FPort.SyncMethod(), smWindowSync);
    FPair.Write("window");
    ASSERT_TRUE(WaitFor([&] { return text == "window"; }));
    EXPECT_EQ(threads.back(), std::this_thread::get_id());
    FPort.Close();

    // Without synchronisation the handler runs on the event thread itself.
    std::mutex lock;
    std::condition_variable changed;
    // The handler runs on the event thread, and the test thread waits on the condition variable
    // without running the queue, so the handler takes the lock and notifies.
    FPort.OnRxChar = [&](TCustomComPort& sender, int count) {
        std::lock_guard guard(lock);
        handler(sender, count);
        changed.notify_all();
    };
    FPort.SetSyncMethod(smNone);
    text.clear();
    FPort.Open();
    FPair.Write("none");
    std::unique_lock wait(lock);
    ASSERT_TRUE(changed.wait_for(wait, std::chrono::milliseconds(Patience), [&] { return text == "none"; }));
    // Under smNone the last delivery ran on a thread other than this one.
    EXPECT_NE(threads.back(), std::this_thread::get_id());
}

TEST_F(CPortTest, OpenAndCloseFireTheirEventsAndReportTheLineSignals)
{
    std::vector<std::string> fired;
    FPort.OnBeforeOpen = [&](TCustomComPort&) { fired.push_back("BeforeOpen"); };
    FPort.OnAfterOpen = [&](TCustomComPort&) { fired.push_back("AfterOpen"); };
    FPort.OnBeforeClose = [&](TCustomComPort&) { fired.push_back("BeforeClose"); };
    FPort.OnAfterClose = [&](TCustomComPort&) { fired.push_back("AfterClose"); };
    FPort.OnCTSChange = [&](TCustomComPort&, bool on) { fired.push_back(on ? "CTS on" : "CTS off"); };
    FPort.OnDSRChange = [&](TCustomComPort&, bool on) { fired.push_back(on ? "DSR on" : "DSR off"); };
    FPort.OnRLSDChange = [&](TCustomComPort&, bool on) { fired.push_back(on ? "RLSD on" : "RLSD off"); };
    FPort.Open();
    EXPECT_TRUE(FPort.LineSignals().Empty()) << "a pseudo-terminal has no modem lines";
    // A new name reopens the port on it.
    sim::TPtyPair other;
    FPort.SetPort(other.SlavePath());
    EXPECT_TRUE(FPort.Connected());
    FPort.WriteStr("P;");
    EXPECT_TRUE(other.Read(Patience).starts_with("P"));
    // Each open fires BeforeOpen and AfterOpen, then the three signal events reporting off. Each
    // close fires the signal events first, then BeforeClose and AfterClose. The change of name
    // gave open, close, open.
    const std::vector<std::string> open = {"BeforeOpen", "AfterOpen", "CTS off", "DSR off", "RLSD off"};
    const std::vector<std::string> close = {"CTS off", "DSR off", "RLSD off", "BeforeClose", "AfterClose"};
    std::vector<std::string> expected = open;
    expected.insert(expected.end(), close.begin(), close.end());
    expected.insert(expected.end(), open.begin(), open.end());
    EXPECT_EQ(fired, expected);
    FPort.Close();
    FPort.Close();
    // The first Close adds its five events; the second adds none.
    EXPECT_EQ(fired.size(), expected.size() + 5) << "a second Close does nothing";

    // A port loaded with Connected set opens when loading ends; a failure is reported.
    TComPort loaded("LV2Com");
    // Between BeginLoading and Loaded, SetConnected(true) is only noted: the handle stays -1 until
    // Loaded opens the port.
    loaded.BeginLoading();
    loaded.SetPort(FPair.SlavePath());
    loaded.SetConnected(true);
    EXPECT_EQ(loaded.Handle(), -1);
    loaded.Loaded();
    EXPECT_TRUE(loaded.Connected());
    TComPort missing("LV1Com");
    missing.BeginLoading();
    // This path cannot be opened (system error 20, not a directory). Loaded reports the failure as
    // an error prompt prefixed with the port's name instead of raising it, and the port stays
    // closed.
    missing.SetPort("/dev/null/none");
    missing.SetConnected(true);
    FPrompts.ExpectMessage(
        platform::TPromptKind::ErrorMessage, "LV1Com: Unable to open com port (Error: 20)");
    missing.Loaded();
    EXPECT_FALSE(missing.Connected());
}

TEST_F(CPortTest, LineSettingsReachTheDeviceWhenOpenAndAtTheLastEndUpdate)
{
    FPort.SetBaudRate(br57600);
    FPort.Open();
    termios t {};
    ASSERT_EQ(tcgetattr(FPair.SlaveFd(), &t), 0);
    // The device's output speed shows the rate applied at open.
    EXPECT_EQ(cfgetospeed(&t), speed_t {B57600});

    FPort.SetBaudRate(br19200);
    // A rate change on the open port reaches the device at once.
    EXPECT_EQ(platform::SerialDeviceBaudRate(FPair.SlaveFd()), 19200);

    // Two nested BeginUpdate calls. The first EndUpdate leaves the changes pending, and only the
    // second applies rate, flow control and time-outs together.
    FPort.BeginUpdate();
    FPort.BeginUpdate();
    FPort.SetBaudRate(brCustom);
    FPort.SetCustomBaudRate(250000);
    FPort.FlowControl().SetFlowControl(fcSoftware);
    FPort.Timeouts().SetReadTotalConstant(40);
    FPort.EndUpdate();
    EXPECT_EQ(platform::SerialDeviceBaudRate(FPair.SlaveFd()), 19200) << "still inside an update";
    EXPECT_FALSE(FPort.Line().Settings().XonXoffIn);
    FPort.EndUpdate();
    EXPECT_EQ(platform::SerialDeviceBaudRate(FPair.SlaveFd()), 250000);
    EXPECT_TRUE(FPort.Line().Settings().XonXoffIn);
    EXPECT_TRUE(FPort.Line().Settings().XonXoffOut);
    EXPECT_EQ(FPort.Line().Timeouts().ReadTotalConstant, 40u);
    EXPECT_EQ(FPort.Line().Timeouts().ReadInterval, platform::SerialMaxTimeout);

    FPort.Parity().SetCheck(true);
    FPort.Parity().SetReplaceChar('?');
    // Check and a replacement char alone do not turn on error replacement; only SetReplace does,
    // and then the error char is the replacement char.
    EXPECT_FALSE(FPort.Line().Settings().ReplaceErrors);
    FPort.Parity().SetReplace(true);
    EXPECT_TRUE(FPort.Line().Settings().ReplaceErrors);
    EXPECT_EQ(FPort.Line().Settings().ErrorChar, '?');
}

TEST(CPortGroupTest, FlowControlKindsAndGroupCopies)
{
    TComFlowControl flow;
    EXPECT_EQ(flow.FlowControl(), fcNone);
    flow.SetOutDSRFlow(true);
    flow.SetControlDTR(dtrEnable);
    // Hardware flow control sets RTS to handshake and keeps the OutDSRFlow and DTR values set
    // before; turning on XonXoffIn alone makes the kind custom.
    flow.SetFlowControl(fcHardware);
    EXPECT_EQ(flow.FlowControl(), fcHardware);
    EXPECT_EQ(flow.ControlRTS(), rtsHandshake);
    flow.SetXonXoffIn(true);
    EXPECT_EQ(flow.FlowControl(), fcCustom);
    flow.SetFlowControl(fcCustom);
    EXPECT_TRUE(flow.XonXoffIn()) << "Custom changes nothing";
    flow.SetFlowControl(fcSoftware);
    EXPECT_EQ(flow.FlowControl(), fcSoftware);
    // Choosing none still leaves OutDSRFlow and the DTR mode set earlier.
    flow.SetFlowControl(fcNone);
    EXPECT_EQ(flow.FlowControl(), fcNone);
    EXPECT_TRUE(flow.OutDSRFlow());
    EXPECT_EQ(flow.ControlDTR(), dtrEnable);

    TComBuffer buffer;
    buffer.SetInputSize(1025);
    // An input size of 1025 is stored as 1024.
    EXPECT_EQ(buffer.InputSize(), 1024);
    TComPort port("X");
    // SetBuffer copies the values into the port's own buffer group, which refers back to the port.
    port.SetBuffer(buffer);
    EXPECT_EQ(port.Buffer().InputSize(), 1024);
    EXPECT_EQ(port.Buffer().ComPort(), &port);
    port.SetFlowControl(flow);
    EXPECT_TRUE(port.FlowControl().OutDSRFlow());
    // Assigning a flow-control group to a buffer group raises EConvertError.
    EXPECT_THROW(port.Buffer().Assign(flow), platform::EConvertError);
}

TEST(CPortValueTextTest, CharactersAndValuesReadAsTheSettingsWriteThem)
{
    // "#n" gives the character with decimal code n, and a lone "#" stays '#'. "#x" and the empty
    // string give 0, longer plain text gives its first character, and UTF-8 text gives its
    // single-byte form.
    const std::pair<const char*, char> chars[] = {{"#32", ' '}, {"A", 'A'}, {"#", '#'}, {"#x", 0}, {"", 0},
        {"#17", 17}, {"Ab", 'A'}, {"#255", '\xFF'}, {"\xC3\xA4", '\xE4'}};
    for (const auto& [text, code] : chars)
        EXPECT_EQ(ComStrToChar(text), code) << text;
    // Space, control characters and codes from 128 up are written as "#n"; other characters, 127
    // included, are written as themselves.
    EXPECT_EQ(CharToComStr(' '), "#32");
    EXPECT_EQ(CharToComStr(17), "#17");
    EXPECT_EQ(CharToComStr('A'), "A");
    EXPECT_EQ(CharToComStr('\x7F'), "\x7F");
    EXPECT_EQ(CharToComStr('\x80'), "#128");

    // Unknown texts fall back to defaults: the baud rate to 9600, flow control "?" to custom, DTR
    // to disable and data bits "9" to eight. "TOGGLE" matches in capitals, and ComStrToBool takes
    // "yes" but not "Ja".
    EXPECT_EQ(StrToBaudRate("abc"), br9600);
    EXPECT_EQ(StrToBaudRate("custom"), brCustom);
    EXPECT_EQ(StrToBaudRate("57600"), br57600);
    EXPECT_EQ(StrToParity("even"), prEven);
    EXPECT_EQ(StrToStopBits("1.5"), sbOne5StopBits);
    EXPECT_EQ(StrToDataBits("9"), dbEight);
    EXPECT_EQ(StrToFlowControl("?"), fcCustom);
    EXPECT_EQ(StrToRTS("TOGGLE"), rtsToggle);
    EXPECT_EQ(StrToDTR("x"), dtrDisable);
    EXPECT_TRUE(ComStrToBool("yes"));
    EXPECT_FALSE(ComStrToBool("Ja"));
}

namespace {

// Ports with the device form's values, named as the station's three device ports.
struct TDevicePorts {
    TComPort ZG {"ZGCom"};
    TComPort LV1 {"LV1Com"};
    TComPort LV2 {"LV2Com"};

    // Each port gets its device name, 57600 baud and the given settings file; null leaves each
    // port on the settings file it would use otherwise.
    explicit TDevicePorts(platform::TMemIniFile* file = nullptr)
    {
        const std::pair<TComPort*, const char*> ports[] = {{&ZG, "COM1"}, {&LV1, "COM3"}, {&LV2, "COM2"}};
        for (const auto& [port, name] : ports) {
            port->SetPort(name);
            port->SetBaudRate(br57600);
            port->SetSettingsFile(file);
        }
    }
};

} // namespace

TEST(CPortSettingsTest, InstalledValuesAreReadAndMissingOnesFilledIn)
{
    testsupport::TempDir dir;
    sim::TPtyPair pair;
    // The section names differ in case from the port names. The ZG section asks for a custom rate
    // without giving one and has an invalid DataBits, and NoConTimeout is a key the ports do not
    // use.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "KORVELIN.INI",
        "[zgcom]\r\nPort=" + pair.SlavePath()
            + "\r\nBaudRate=Custom\r\nStopBits=2\r\nDataBits=abc\r\nParity=even\r\nFlowControl=Custom\r\n"
              "NoConTimeout=60000\r\n\r\n"
              "[LV1COM]\r\nBaudRate=abc\r\nFlowControl=None\r\nBuffer.InputSize=1025\r\n\r\n"));
    platform::TMemIniFile file(dir / "KORVELIN.INI");
    TDevicePorts ports(&file);
    ports.ZG.FlowControl().SetOutCTSFlow(true);
    // Pointed at the pty, so the port can be opened before the settings are loaded into it.
    ports.ZG.SetPort(pair.SlavePath());
    ports.ZG.SetEvents({});
    ports.ZG.Open();
    // Loading into the open port applies the values at once: the absent custom rate becomes 9600,
    // and DataBits "abc" gives eight.
    ports.ZG.LoadSettings();
    EXPECT_EQ(ports.ZG.BaudRate(), brCustom);
    EXPECT_EQ(ports.ZG.CustomBaudRate(), 9600);
    EXPECT_EQ(platform::SerialDeviceBaudRate(pair.SlaveFd()), 9600) << "applied at once to the open port";
    EXPECT_EQ(ports.ZG.StopBits(), sbTwoStopBits);
    EXPECT_EQ(ports.ZG.DataBits(), dbEight);
    EXPECT_EQ(ports.ZG.Parity().Bits(), prEven);
    EXPECT_TRUE(ports.ZG.FlowControl().OutCTSFlow()) << "Custom leaves the flags";

    // LV1 stores only the basic and buffer groups. Its BaudRate "abc" gives 9600, and
    // FlowControl=None clears OutCTSFlow while the OutDSRFlow set here stays.
    ports.LV1.FlowControl().SetOutCTSFlow(true);
    ports.LV1.FlowControl().SetOutDSRFlow(true);
    ports.LV1.SetStoredProps({spBasic, spBuffer});
    ports.LV1.LoadSettings();
    EXPECT_EQ(ports.LV1.BaudRate(), br9600);
    EXPECT_FALSE(ports.LV1.FlowControl().OutCTSFlow());
    EXPECT_TRUE(ports.LV1.FlowControl().OutDSRFlow());
    // 1025 is stored as 1024, just as with TComBuffer directly.
    EXPECT_EQ(ports.LV1.Buffer().InputSize(), 1024);

    // A fresh read of the file shows what loading wrote back: the absent keys filled in with the
    // values in use, the application's keys kept, and the sections under their existing names.
    platform::TMemIniFile written(dir / "KORVELIN.INI");
    EXPECT_EQ(written.ReadString("ZGCOM", "CustomBaudRate", ""), "9600");
    EXPECT_EQ(written.ReadString("ZGCOM", "NoConTimeout", ""), "60000") << "the application's own keys stay";
    EXPECT_EQ(written.ReadString("LV1COM", "Buffer.OutputSize", ""), "1024");
    platform::TStringList sections;
    written.ReadSections(sections);
    EXPECT_EQ(sections.Text(), "zgcom\r\nLV1COM\r\n") << "an existing section keeps its name";
}

TEST(CPortSettingsTest, EveryGroupRoundTripsAndAFailedLoadRaisesItsCode)
{
    testsupport::TempDir dir;
    platform::TMemIniFile file(dir / "ports.ini");
    const TStoredProps all {spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers};
    TComPort stored("LV2Com");
    stored.SetSettingsFile(&file);
    stored.SetStoredProps(all);
    stored.SetPort("/dev/ttyUSB1");
    stored.SetBaudRate(brCustom);
    stored.SetCustomBaudRate(31250);
    stored.SetStopBits(sbOne5StopBits);
    stored.SetDataBits(dbSeven);
    stored.SetEventChar(' ');
    stored.SetDiscardNull(true);
    stored.Parity().SetBits(prSpace);
    stored.Parity().SetCheck(true);
    stored.Parity().SetReplaceChar('#');
    stored.Buffer().SetInputSize(4096);
    stored.Timeouts().SetReadInterval(20);
    stored.Timeouts().SetWriteTotalConstant(-1);
    stored.FlowControl().SetControlRTS(rtsToggle);
    stored.FlowControl().SetControlDTR(dtrHandshake);
    stored.FlowControl().SetXonChar('\x80');
    stored.FlowControl().SetTxContinueOnXoff(true);
    // StoreToSettings writes every group; a space is written as "#32", while '#' is written as
    // itself.
    stored.StoreToSettings();
    EXPECT_EQ(file.ReadString("LV2COM", "EventChar", ""), "#32");
    EXPECT_EQ(file.ReadString("LV2COM", "Parity.ReplaceChar", ""), "#");

    TComPort loaded("LV2Com");
    loaded.SetSettingsFile(&file);
    loaded.SetStoredProps(all);
    loaded.LoadSettings();
    EXPECT_EQ(loaded.Port(), "/dev/ttyUSB1");
    EXPECT_EQ(loaded.BaudRate(), brCustom);
    EXPECT_EQ(loaded.CustomBaudRate(), 31250);
    EXPECT_EQ(loaded.StopBits(), sbOne5StopBits);
    EXPECT_EQ(loaded.DataBits(), dbSeven);
    EXPECT_EQ(loaded.EventChar(), ' ');
    EXPECT_TRUE(loaded.DiscardNull());
    EXPECT_EQ(loaded.Parity().Bits(), prSpace);
    EXPECT_TRUE(loaded.Parity().Check());
    EXPECT_FALSE(loaded.Parity().Replace());
    EXPECT_EQ(loaded.Parity().ReplaceChar(), '#');
    EXPECT_EQ(loaded.Buffer().InputSize(), 4096);
    EXPECT_EQ(loaded.Timeouts().ReadInterval(), 20);
    EXPECT_EQ(loaded.Timeouts().WriteTotalConstant(), -1);
    EXPECT_EQ(loaded.FlowControl().ControlRTS(), rtsToggle);
    EXPECT_EQ(loaded.FlowControl().ControlDTR(), dtrHandshake);
    EXPECT_EQ(loaded.FlowControl().XonChar(), '\x80');
    EXPECT_TRUE(loaded.FlowControl().TxContinueOnXoff());
    // XoffChar was never set and loads as 19.
    EXPECT_EQ(loaded.FlowControl().XoffChar(), 19);

    // A load that fails (here: the port cannot be reopened on the stored name) raises error 17
    // and leaves no update pending.
    sim::TPtyPair pair;
    // This test has no fixture, so a local queue and scope take the port's deliveries once it
    // opens.
    TComQueueDispatcher queue;
    TComDispatcherScope scope(queue);
    loaded.SetPort(pair.SlavePath());
    loaded.SetBaudRate(br9600);
    loaded.Open();
    EXPECT_EQ(PortErrorOf([&] { loaded.LoadSettings(); }),
        (std::pair<int, std::string> {17, "Failed to load settings"}));
    // The update that the load began was ended despite the failure.
    EXPECT_EQ(loaded.UpdateCount(), 0);
}

namespace {

// The station's library started in debug mode, with the test thread as the user-interface
// thread: ports without a settings file of their own use the station's settings file.
class CPortStationTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        // The settings turn on debug mode before the station starts. The prompt scope is installed
        // only after a successful start, and TearDown removes it and checks the prompts before the
        // base class's TearDown runs.
        WriteSettings("[PROGRAMM]\r\nDebugModus=ja\r\n");
        ASSERT_TRUE(Start());
        FPromptScope.emplace(FPrompts);
    }
    void TearDown() override
    {
        FPromptScope.reset();
        FPrompts.VerifyAndClear();
        libtest::TStartupTest::TearDown();
    }

    bool WaitFor(const std::function<bool()>& condition) { return FQueue.ProcessUntil(condition, Patience); }

    // The debug log's lines of the serial ports, as written to the day's file.
    std::vector<std::string> ComLogLines() const
    {
        std::vector<std::string> lines;
        if (!LogFile)
            return lines;
        LogFile->Flush();
        const std::string text = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(LogFile->FileName()));
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            if (line.size() > 13 && line.compare(13, 11, "ComPort   ;") == 0)
                lines.push_back(line.substr(24));
        }
        return lines;
    }

    platform::TScriptedPromptService FPrompts {[](const std::string& failure) { ADD_FAILURE() << failure; }};
    std::optional<platform::TPromptServiceScope> FPromptScope;
    TComQueueDispatcher FQueue;
    TComDispatcherScope FDispatcherScope {FQueue};
    sim::TPtyPair FPair;
};

} // namespace

TEST_F(CPortStationTest, SettingsRoundTripThroughTheStationsSections)
{
    {
        // These ports have no settings file of their own, so they load from the station's file and
        // write the absent keys into sections named in capitals.
        TDevicePorts ports;
        ports.LV1.LoadSettings();
        ports.LV2.LoadSettings();
        ports.ZG.LoadSettings();
        EXPECT_EQ(ports.ZG.BaudRate(), br57600);
        EXPECT_EQ(ports.ZG.UpdateCount(), 0);
    }
    // Each port's section must appear with its basic keys in exactly this order.
    const std::string text = ReadSettings();
    for (const auto& [section, port] :
        {std::pair {"LV1COM", "COM3"}, {"LV2COM", "COM2"}, {"ZGCOM", "COM1"}}) {
        const std::string expected = std::string("[") + section + "]\r\nPort=" + port
            + "\r\nBaudRate=57600\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=None\r\n";
        EXPECT_NE(text.find(expected), std::string::npos) << section << "\n" << text;
    }

    // What one port stores, another one with the same name loads.
    const TStoredProps all {spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers};
    TComPort stored("LV2Com");
    stored.SetStoredProps(all);
    stored.SetPort(FPair.SlavePath());
    stored.SetBaudRate(br115200);
    stored.Parity().SetBits(prOdd);
    stored.FlowControl().SetFlowControl(fcHardware);
    stored.Timeouts().SetReadTotalConstant(250);
    stored.SetEventChar('\n');
    // Stored in the station's file, since the port has no file of its own.
    stored.StoreToSettings();
    TComPort loaded("LV2Com");
    loaded.SetStoredProps(all);
    loaded.LoadSettings();
    EXPECT_EQ(loaded.Port(), FPair.SlavePath());
    EXPECT_EQ(loaded.BaudRate(), br115200);
    EXPECT_EQ(loaded.Parity().Bits(), prOdd);
    EXPECT_EQ(loaded.FlowControl().FlowControl(), fcHardware);
    EXPECT_EQ(loaded.Timeouts().ReadTotalConstant(), 250);
    EXPECT_EQ(loaded.EventChar(), '\n');
    EXPECT_NE(ReadSettings().find("[LV2COM]\r\nPort=" + FPair.SlavePath() + "\r\nBaudRate=115200\r\n"),
        std::string::npos);
    // '\n' is stored as "#10".
    EXPECT_EQ(IniReadString("LV2Com", "EventChar", ""), "#10");
}

TEST_F(CPortStationTest, AThrowingHandlerIsReportedAndReceptionGoesOn)
{
    TComPort port("ZGCom");
    port.SetPort(FPair.SlavePath());
    int calls = 0;
    std::string text;
    port.OnRxChar = [&](TCustomComPort& sender, int count) {
        std::string part;
        sender.ReadStr(part, count);
        text += part;
        // Only the first call throws, after it has read its bytes.
        if (++calls == 1)
            throw platform::Exception("Antwort kaputt");
    };
    // The failure is expected as an error prompt prefixed with the port's name.
    FPrompts.ExpectMessage(platform::TPromptKind::ErrorMessage, "ZGCom: Antwort kaputt");
    port.Open();
    FPair.Write("first;");
    // Waits until the handler has run and the prompt has been shown.
    ASSERT_TRUE(WaitFor([&] { return calls == 1 && FPrompts.PendingCount() == 0; }));
    // The same message goes to the debug log's ComPort lines.
    EXPECT_EQ(ComLogLines(), std::vector<std::string> {"ZGCom: Antwort kaputt"});

    FPair.Write("second;");
    // Reception goes on after the exception; calls can exceed 2 when the bytes arrive in parts.
    ASSERT_TRUE(WaitFor([&] { return text == "first;second;"; })) << text;
    EXPECT_GE(calls, 2);
    port.Close();
}

TEST_F(CPortStationTest, ALostDeviceEndsTheEventsWithALogLineAndFailsTheTransfers)
{
    auto pair = std::make_unique<sim::TPtyPair>();
    TComPort port("LV1Com");
    port.SetPort(pair->SlavePath());
    port.Open();
    // Destroying the pair hangs up the line under the open port's event thread.
    pair.reset();
    ASSERT_TRUE(WaitFor([&] { return !ComLogLines().empty(); }));
    EXPECT_EQ(ComLogLines(),
        std::vector<std::string> {"LV1Com: the line failed, no further events until the port is reopened"});
    // After the loss, a write raises code 2 with system error 5, and BytesWaiting raises code 10.
    EXPECT_EQ(PortErrorOf([&] { port.WriteStr("RO1\r"); }),
        (std::pair<int, std::string> {2, "WriteFile function failed (Error: 5)"}));
    EXPECT_EQ(PortErrorOf([&] { port.BytesWaiting(); }).first, 10);
    port.Close();
    EXPECT_FALSE(port.Connected());
}
