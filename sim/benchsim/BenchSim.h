#pragma once
// The simulated test bench as a running thing: the ignition device and the two charge
// amplifiers on pseudo-terminals, reachable under stable names (symbolic links in the run
// folder), and the control socket in the same folder.
//
// Run folder (mode 0700, created when missing, kept when it was there before):
//   <folder>/control   Unix-domain socket (mode 0600) for the control commands (BenchCore.h)
//   <folder>/zg, lv1, lv2 (names configurable)  links to the devices' terminals
// A folder in which a bench still answers is refused; the leftovers of one that ended without
// cleaning up (its socket, its links) are replaced. Everything is removed again when the
// bench is destroyed.
#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sys/Event.h"
#include "sim/benchsim/BenchCore.h"
#include "sim/pty/PtyPair.h"

namespace sim {

class EBenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TBenchOptions {
    std::string Folder; // empty: DefaultBenchFolder()
    TBenchConfig Config;
    std::array<std::string, DeviceCount> LinkNames {"zg", "lv1", "lv2"};
};

class TBench {
public:
    // Starts the bench; raises EBenchError when the folder, a link, a terminal or the socket
    // cannot be had.
    explicit TBench(const TBenchOptions& options);
    // Stops the bench and removes its socket, its links and the folder when it made it.
    ~TBench();
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;

    // Runs a control command as if it came through the socket.
    std::string Execute(std::string_view line);

    const std::string& Folder() const { return FFolder; }
    std::string LinkPath(int device) const;
    std::string SocketPath() const;

private:
    class TFolder;
    class TLink;
    class TListener;
    struct TClient;

    void Run();
    void ServeClients(std::vector<TClient>& clients, TNs now);
    void MoveBytes(TNs now);
    bool SetPresence(int device, bool present);
    std::string InfoWords() const;

    std::unique_ptr<TFolder> FFolderGuard;
    std::string FFolder;
    std::array<std::string, DeviceCount> FLinkNames;
    mutable std::mutex FLock;
    TBenchCore FCore;
    std::array<std::unique_ptr<TPtyPair>, DeviceCount> FPairs;
    std::array<std::unique_ptr<TLink>, DeviceCount> FLinks;
    std::array<std::string, DeviceCount> FPending; // output the terminal did not take yet
    std::array<TNs, DeviceCount> FNext {NoEvent, NoEvent, NoEvent};
    std::unique_ptr<TListener> FListener;
    platform::TEvent FStop;
    platform::TEvent FWake;
    std::thread FThread;
};

} // namespace sim
