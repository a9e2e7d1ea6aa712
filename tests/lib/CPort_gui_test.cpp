#include "lib/CPort.h"

#include "CPortHarness.h"
#include "lib/CPortQtDispatch.h"
#include "sim/pty/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace vxlib;
using cporttest::Patience;

namespace {

// Runs the Qt event loop until the condition holds; false when the patience ran out.
bool SpinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > Patience)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

// The Qt hand-over, counting the wake-ups it carries.
class TCountingQtDispatcher : public TQtComDispatcher {
public:
    void Post(std::function<void()> task) override
    {
        ++Posted;
        TQtComDispatcher::Post(std::move(task));
    }
    // Waits, without running the event loop, until a wake-up was posted.
    bool WaitForPosted() const
    {
        QElapsedTimer clock;
        clock.start();
        while (Posted == 0 && clock.elapsed() < Patience)
            QThread::msleep(1);
        return Posted > 0;
    }
    std::atomic<int> Posted {0};
};

class CPortQtTest : public ::testing::Test {
protected:
    CPortQtTest()
        : FScope(FDispatcher)
    {
    }

    TCountingQtDispatcher FDispatcher;
    TComDispatcherScope FScope;
    sim::TPtyPair FPair;
};

} // namespace

TEST_F(CPortQtTest, RepliesArriveOnTheGuiThreadThroughTheEventLoop)
{
    sim::TScriptedPeer peer(FPair, ';');
    peer.Expect("V;", "V;ZG 2.10\r\n");
    cporttest::TReceived received;
    TComPort port("ZGCom");
    port.SetPort(FPair.SlavePath());
    received.Attach(port);
    port.Open();
    EXPECT_EQ(port.WriteStr("V;"), 2);
    ASSERT_TRUE(SpinUntil([&] { return received.Text == "V;ZG 2.10\r\n"; })) << received.Text;
    EXPECT_EQ(received.Total(), 11);
    const auto guiThread = std::this_thread::get_id();
    for (std::thread::id id : received.Threads)
        EXPECT_EQ(id, guiThread);
    port.Close();
}

TEST_F(CPortQtTest, CloseReturnsWhileTheEventThreadWaitsForTheGuiThread)
{
    int calls = 0;
    TComPort port("LV1Com");
    port.SetPort(FPair.SlavePath());
    port.OnRxChar = [&](TCustomComPort&, int) { ++calls; };
    port.Open();
    FPair.Write("TC1\r");
    // The event thread hands the delivery over and waits; the event loop does not run.
    ASSERT_TRUE(FDispatcher.WaitForPosted());
    EXPECT_TRUE(port.EventThread()->PendingEvents().Contains(evRxChar));
    {
        cporttest::THangGuard guard("Close while the event thread waits for the GUI thread");
        port.Close();
    }
    EXPECT_EQ(calls, 1) << "the delivery ran inside Close";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(CPortQtTest, AWakeUpForADestroyedPortDoesNothing)
{
    {
        TComPort port("LV2Com");
        port.SetPort(FPair.SlavePath());
        port.OnRxChar = [](TCustomComPort&, int) {};
        port.Open();
        FPair.Write("late\r");
        ASSERT_TRUE(FDispatcher.WaitForPosted());
    }
    // The queued wake-up runs after the port is gone (the sanitizer watches the memory).
    QCoreApplication::processEvents();
    EXPECT_EQ(FDispatcher.Posted, 1);
}
