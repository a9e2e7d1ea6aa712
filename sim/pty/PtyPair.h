#pragma once
// Pseudo-terminal pairs that stand in for serial devices: the station opens the slave side by
// its path as a serial port, a simulated device speaks on the master side.
//
// The pair keeps a descriptor of its own on the slave side, in raw mode, for its whole life:
// the line stays up while the station opens and closes its port, and nothing the device sends
// before the port is opened is echoed back.
#include "platform/sys/Event.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

class TPtyPair {
public:
    // Opens a new pair; raises platform::EOSError when the system has none to give.
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    // Path of the slave side, to open as a serial port.
    const std::string& SlavePath() const noexcept { return FSlavePath; }
    int MasterFd() const noexcept { return FMasterFd; }
    // The pair's own slave descriptor (for looking at the line settings the port applied).
    int SlaveFd() const noexcept { return FSlaveFd; }

    // Sends bytes to the slave side as the device's output; raises platform::EOSError when they
    // cannot be written within timeoutMs.
    void Write(std::string_view bytes, int timeoutMs = 5000);
    // The bytes the slave side has sent, as far as they arrive within timeoutMs; empty when
    // none came.
    std::string Read(int timeoutMs);

private:
    int FMasterFd = -1;
    int FSlaveFd = -1;
    std::string FSlavePath;
};

// A device on the master side of a pair: a thread that collects what the station sends, cuts
// it into frames ending with the terminator, and answers each frame with the handler's reply
// (nothing for an empty reply).
class TPtyPeer {
public:
    using THandler = std::function<std::string(const std::string& frame)>;

    // Starts serving at once.
    TPtyPeer(TPtyPair& pair, char terminator, THandler handler);
    ~TPtyPeer();
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    // Ends the thread; nothing is answered afterwards.
    void Stop();
    // Sends bytes without being asked (from any thread).
    void Send(std::string_view bytes);

    // Every byte received so far.
    std::string Received() const;
    // The complete frames received so far, terminators included.
    std::vector<std::string> Frames() const;
    // Waits until at least `count` frames have arrived (and been answered); false when
    // timeoutMs passed first.
    bool WaitForFrames(std::size_t count, int timeoutMs) const;
    // Waits until at least `count` bytes have arrived; false when timeoutMs passed first.
    bool WaitForBytes(std::size_t count, int timeoutMs) const;
    // The failure that ended the thread (a write that did not go through); empty while none.
    std::string Failure() const;

private:
    void Run();

    TPtyPair& FPair;
    const char FTerminator;
    THandler FHandler;
    platform::TEvent FStop;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::mutex FWriteLock;
    std::string FReceived;
    std::string FPartial;
    std::vector<std::string> FFrames;
    std::size_t FAnswered = 0;
    std::string FFailure;
    std::thread FThread;
};

// A peer that follows a script: each frame received must be the next expected one and is
// answered with its reply. A frame that is not expected is recorded as a failure and left
// unanswered.
class TScriptedPeer {
public:
    TScriptedPeer(TPtyPair& pair, char terminator);
    ~TScriptedPeer();

    // Adds a step: when `frame` arrives, `reply` is sent (nothing for an empty reply).
    TScriptedPeer& Expect(std::string frame, std::string reply);
    // Waits until every step has been played; false when timeoutMs passed first.
    bool WaitUntilDone(int timeoutMs) const;
    // The frames that did not match the script, each with what was expected.
    std::vector<std::string> Failures() const;
    TPtyPeer& Peer() { return *FPeer; }

private:
    std::string Answer(const std::string& frame);

    struct TStep {
        std::string Frame;
        std::string Reply;
    };
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<TStep> FSteps;
    std::size_t FNext = 0;
    std::vector<std::string> FFailures;
    std::unique_ptr<TPtyPeer> FPeer;
};

} // namespace sim
