/*
 * Runs the bench on real endpoints: the constructor checks the link names, takes the run folder,
 * opens the control socket, gives each device a pseudo-terminal reached through a link, and then
 * starts one worker thread. That thread polls the stop and wake events, the listener, each
 * device's master side and each client. It accepts clients of the same user, turns each received
 * line into a core command with a one-line reply, and moves bytes between the terminals and the
 * device models. FLock guards the core and the per-device terminals, pending output and event
 * times; SetPresence runs inside core commands while that lock is held. Destruction stops and
 * joins the thread, then removes the socket, the links, the terminals and the folder, in that
 * order.
 */
#include "sim/benchsim/BenchSim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/benchsim/model/BenchClient.h"

namespace sim {

namespace {

// Connections beyond this count are closed right after they are accepted.
constexpr std::size_t MaxClients = 32;
// A line longer than this, or unterminated input longer than this, gets an error reply and ends
// the connection.
constexpr std::size_t MaxCommandLine = 4096;
// Cap on device output the terminal has not taken yet; the oldest bytes are dropped first.
constexpr std::size_t MaxPendingOutput = 65536;

// Callers save errno before any cleanup call that could overwrite it, and pass the saved value
// here.
[[noreturn]] void Fail(const std::string& what, int error)
{
    throw EBenchError(what + ": " + std::strerror(error));
}

// The path needs room for its terminating zero, so a path of exactly sizeof sun_path bytes is
// refused.
sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw EBenchError("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A name must be a single path component other than the socket's name, so each link sits directly
// in the run folder and never takes the socket's place.
bool ValidLinkName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name != ControlSocketName
        && name.find('/') == std::string::npos && name.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

// The run folder: made with mode 0700 when missing (and then removed again when empty), or
// taken over when it is a folder of the current user.
class TBench::TFolder {
public:
    // A successful mkdir marks the folder as made here, so the destructor removes it. An existing
    // path is taken only when lstat shows a real directory owned by the effective user; a symbolic
    // link fails S_ISDIR under lstat. Any other mode is narrowed to 0700.
    explicit TFolder(const std::string& path)
        : FPath(path)
    {
        if (mkdir(path.c_str(), 0700) == 0) {
            FCreated = true;
            return;
        }
        if (errno != EEXIST)
            Fail("cannot create the run folder " + path, errno);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            Fail("cannot look at the run folder " + path, errno);
        if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
            throw EBenchError("the run folder " + path + " is no folder of this user");
        if ((info.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0)
            Fail("cannot restrict the run folder " + path, errno);
    }
    // rmdir removes only an empty folder, so a folder that still holds foreign files stays.
    ~TFolder()
    {
        if (FCreated)
            rmdir(FPath.c_str());
    }

private:
    std::string FPath;
    bool FCreated = false;
};

// A symbolic link to a device's terminal, replaced atomically and removed with the object.
class TBench::TLink {
public:
    // The link is made under a ".new" name and renamed over the final path, so that path never
    // dangles half made. A leftover ".new" is unlinked first. When the rename fails, the temporary
    // is removed and the rename's errno is reported.
    TLink(std::string path, const std::string& target)
        : FPath(std::move(path))
    {
        const std::string temporary = FPath + ".new";
        unlink(temporary.c_str());
        if (symlink(target.c_str(), temporary.c_str()) != 0)
            Fail("cannot create the link " + temporary, errno);
        if (rename(temporary.c_str(), FPath.c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            Fail("cannot create the link " + FPath, error);
        }
    }
    ~TLink() { unlink(FPath.c_str()); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // Removes what an earlier bench left at a link's place; refuses anything but a link.
    static void ClearStale(const std::string& path)
    {
        // A missing path is fine. lstat judges a link to a directory as a link, and only links are
        // removed.
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            return;
        if (!S_ISLNK(info.st_mode))
            throw EBenchError(path + " is in the way (no link)");
        unlink(path.c_str());
    }

private:
    std::string FPath;
};

// The listening control socket, readable and writable by the current user only.
class TBench::TListener {
public:
    // An existing socket is probed with a ping. An answer within 1000 ms means a bench owns the
    // folder; without one the socket is a leftover and is unlinked before bind. The client is
    // given the folder part of the path, up to its last slash.
    explicit TListener(std::string path)
        : FPath(std::move(path))
    {
        const sockaddr_un address = SocketAddress(FPath);
        struct stat info {};
        if (lstat(FPath.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode))
                throw EBenchError(FPath + " is in the way (no socket)");
            std::string reply;
            if (TBenchClient(FPath.substr(0, FPath.rfind('/'))).Request("ping", reply, 1000))
                throw EBenchError("a bench runs already in " + FPath.substr(0, FPath.rfind('/')));
            unlink(FPath.c_str());
        }
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (FFd < 0)
            Fail("cannot create the control socket", errno);
        if (bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            close(FFd);
            Fail("cannot bind the control socket " + FPath, error);
        }
        // Set only after bind succeeds, so Close unlinks the socket file only when this object
        // created it.
        FBound = true;
        // Mode 0600 leaves connecting to the owner. On failure Close also removes the freshly
        // bound socket file.
        if (chmod(FPath.c_str(), 0600) != 0 || listen(FFd, 16) != 0) {
            const int error = errno;
            Close();
            Fail("cannot open the control socket " + FPath, error);
        }
    }
    ~TListener() { Close(); }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }

private:
    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
        if (FBound)
            unlink(FPath.c_str());
        FBound = false;
    }

    std::string FPath;
    int FFd = -1;
    bool FBound = false;
};

// In collects received bytes until a newline; Out holds replies not yet sent.
struct TBench::TClient {
    int Fd = -1;
    std::string In;
    std::string Out;
    bool Closing = false; // close once the output is out
    bool Readable = false; // the last poll saw input or a hang-up
};

TBench::TBench(const TBenchOptions& options)
    : FFolder(options.Folder.empty() ? DefaultBenchFolder() : options.Folder)
    , FLinkNames(options.LinkNames)
    , FCore(options.Config)
{
    // Trailing slashes are trimmed so joined paths get one slash: "/tmp/b//" becomes "/tmp/b", and
    // a lone "/" stays.
    while (FFolder.size() > 1 && FFolder.back() == '/')
        FFolder.pop_back();
    for (std::size_t i = 0; i < FLinkNames.size(); ++i) {
        if (!ValidLinkName(FLinkNames[i]))
            throw EBenchError("bad link name \"" + FLinkNames[i] + "\"");
        for (std::size_t j = 0; j < i; ++j)
            if (FLinkNames[i] == FLinkNames[j])
                throw EBenchError("two devices cannot share the link name " + FLinkNames[i]);
    }
    // Checks only the length, so a path that is too long is refused before the folder is touched.
    SocketAddress(FFolder + "/" + ControlSocketName);
    // If a later step throws, the members' destructors undo what was made. The folder guard goes
    // last because it is declared first.
    FFolderGuard = std::make_unique<TFolder>(FFolder);
    FListener = std::make_unique<TListener>(FFolder + "/" + ControlSocketName);
    for (int device = 0; device < DeviceCount; ++device) {
        TLink::ClearStale(LinkPath(device));
        try {
            FPairs[static_cast<std::size_t>(device)] = std::make_unique<TPtyPair>();
        } catch (const std::exception& e) {
            throw EBenchError(std::string("no pseudo-terminal for ") + DeviceName(device) + ": " + e.what());
        }
        FLinks[static_cast<std::size_t>(device)]
            = std::make_unique<TLink>(LinkPath(device), FPairs[static_cast<std::size_t>(device)]->SlavePath());
    }
    // Both callbacks are set before the thread starts, so the worker never sees them unset.
    FCore.OnPresence = [this](int device, bool present) { return SetPresence(device, present); };
    FCore.OnInfo = [this] { return InfoWords(); };
    FThread = std::thread([this] { Run(); });
}

// The thread is joined before anything it uses is reset. Links go before their terminals, and the
// folder goes last so rmdir finds it empty.
TBench::~TBench()
{
    FStop.SetEvent();
    if (FThread.joinable())
        FThread.join();
    FListener.reset();
    for (auto& link : FLinks)
        link.reset();
    for (auto& pair : FPairs)
        pair.reset();
    FFolderGuard.reset();
}

std::string TBench::LinkPath(int device) const
{
    return FFolder + "/" + FLinkNames[static_cast<std::size_t>(device)];
}

std::string TBench::SocketPath() const
{
    return FFolder + "/" + ControlSocketName;
}

std::string TBench::InfoWords() const
{
    TKeyValues v;
    v.Add("folder", EscapeBytes(FFolder));
    v.Add("control", EscapeBytes(SocketPath()));
    for (int device = 0; device < DeviceCount; ++device)
        v.Add(DeviceName(device), EscapeBytes(LinkPath(device)));
    return v.Text();
}

// The wake comes after the lock is released, so the worker re-polls with any new pending output or
// event time.
std::string TBench::Execute(std::string_view line)
{
    std::string reply;
    {
        std::lock_guard lock(FLock);
        reply = FCore.Execute(line, MonotonicNs());
    }
    FWake.SetEvent();
    return reply;
}

// Runs under FLock from a core command. Pending output and the scheduled event are dropped in both
// directions.
bool TBench::SetPresence(int device, bool present)
{
    const auto index = static_cast<std::size_t>(device);
    FPending[index].clear();
    FNext[index] = NoEvent;
    if (!present) {
        // The device disappears: its link goes first, then its terminal.
        FLinks[index].reset();
        FPairs[index].reset();
        return true;
    }
    try {
        // The new terminal becomes current only once its link exists. Any failure leaves the
        // device absent and returns false, refusing the change.
        auto pair = std::make_unique<TPtyPair>();
        TLink::ClearStale(LinkPath(device));
        FLinks[index] = std::make_unique<TLink>(LinkPath(device), pair->SlavePath());
        FPairs[index] = std::move(pair);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TBench::Run()
{
    std::vector<TClient> clients;
    std::vector<pollfd> fds;
    std::array<int, DeviceCount> deviceSlot {};
    for (;;) {
        fds.clear();
        // Stop and wake are entries 0 and 1, and the listener is always entry 2, which the accept
        // check below relies on.
        fds.push_back({FStop.PollFd(), POLLIN, 0});
        fds.push_back({FWake.PollFd(), POLLIN, 0});
        // -1 blocks until an event, unless some device has a scheduled time.
        int timeout = -1;
        {
            std::lock_guard lock(FLock);
            fds.push_back({FListener->Fd(), POLLIN, 0});
            const TNs now = MonotonicNs();
            for (int device = 0; device < DeviceCount; ++device) {
                const auto index = static_cast<std::size_t>(device);
                deviceSlot[index] = -1;
                if (!FPairs[index])
                    continue;
                deviceSlot[index] = static_cast<int>(fds.size());
                // POLLOUT is requested only while output is pending; otherwise a writable terminal
                // would end every poll at once.
                const short events = static_cast<short>(POLLIN | (FPending[index].empty() ? 0 : POLLOUT));
                fds.push_back({FPairs[index]->MasterFd(), events, 0});
                if (FNext[index] != NoEvent) {
                    const TNs wait = std::max<TNs>(0, FNext[index] - now);
                    // Rounds up to whole milliseconds, capped at 1000. For example, 2.3 ms left
                    // gives 3, and an overdue event gives 0.
                    const int ms = static_cast<int>(std::min<TNs>((wait + NsPerMs - 1) / NsPerMs, 1000));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
        }
        const std::size_t firstClient = fds.size();
        for (const TClient& client : clients)
            fds.push_back({client.Fd, static_cast<short>(POLLIN | (client.Out.empty() ? 0 : POLLOUT)), 0});
        // EINTR falls through to a normal round; any other poll error ends the thread.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (FStop.IsSet())
            break;
        // The event is reset before the round does its work, so an Execute that arrives during the
        // work wakes the next poll again.
        FWake.ResetEvent();

        std::lock_guard lock(FLock);
        const TNs now = MonotonicNs();
        if (fds[2].revents & POLLIN) {
            for (;;) {
                // The listener is nonblocking, so this drains every waiting connection and stops
                // at EAGAIN.
                const int fd = accept4(FListener->Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                ucred peer {};
                socklen_t size = sizeof peer;
                // SO_PEERCRED keeps only peers running as the same effective user.
                const bool own = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
                if (!own || clients.size() >= MaxClients) {
                    close(fd);
                    continue;
                }
                clients.push_back({fd, {}, {}, false, false});
            }
        }
        // Clients accepted this round sit after the polled ones and have no poll entry, so they
        // stay unread until the next round.
        for (std::size_t i = 0; i < clients.size() && firstClient + i < fds.size(); ++i)
            clients[i].Readable = (fds[firstClient + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        // Commands run before bytes move, so their effect on the devices shows in the same round.
        ServeClients(clients, now);
        MoveBytes(now);
    }
    for (const TClient& client : clients)
        close(client.Fd);
}

// Lines received before a hang-up still run, and their replies are still attempted. A client is
// removed only once it is closing and its output is gone.
void TBench::ServeClients(std::vector<TClient>& clients, TNs now)
{
    for (TClient& client : clients) {
        if (client.Readable && !client.Closing) {
            client.Readable = false;
            char buffer[4096];
            for (;;) {
                const ssize_t got = recv(client.Fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    client.In.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                // Zero bytes or a hard error marks the client closing, EINTR retries, and EAGAIN
                // ends the read.
                if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    client.Closing = true;
                if (got < 0 && errno == EINTR)
                    continue;
                break;
            }
            bool tooLong = false;
            std::size_t end;
            // Every complete line of this round runs at the same `now`.
            while (!tooLong && (end = client.In.find('\n')) != std::string::npos) {
                tooLong = end > MaxCommandLine;
                if (tooLong)
                    break;
                std::string line = client.In.substr(0, end);
                client.In.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                client.Out += FCore.Execute(line, now) + "\n";
            }
            // This also catches unterminated input over 4096 bytes. The rest of the input is
            // discarded, and the connection closes after the error is sent.
            if (tooLong || client.In.size() > MaxCommandLine) {
                client.Out += "ERR command line too long\n";
                client.In.clear();
                client.Closing = true;
            }
        }
        while (!client.Out.empty()) {
            // MSG_NOSIGNAL makes a peer that has left yield EPIPE instead of SIGPIPE. A hard error
            // drops the output and closes the client.
            const ssize_t put = send(client.Fd, client.Out.data(), client.Out.size(), MSG_NOSIGNAL);
            if (put > 0) {
                client.Out.erase(0, static_cast<std::size_t>(put));
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                client.Out.clear();
                client.Closing = true;
            }
            break;
        }
    }
    std::erase_if(clients, [](const TClient& client) {
        if (!client.Closing || !client.Out.empty())
            return false;
        close(client.Fd);
        return true;
    });
}

// Each device reads all waiting input with the same `now`. Pump then appends its output to the
// pending bytes and returns the next event time, which Run turns into the poll timeout.
void TBench::MoveBytes(TNs now)
{
    for (int device = 0; device < DeviceCount; ++device) {
        const auto index = static_cast<std::size_t>(device);
        TPtyPair* pair = FPairs[index].get();
        if (!pair) {
            // An absent device gets no timer, so Run does not wake for it.
            FNext[index] = NoEvent;
            continue;
        }
        TSerialDevice& target = FCore.Device(device);
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pair->MasterFd(), buffer, sizeof buffer);
            if (got > 0) {
                target.Receive(std::string_view(buffer, static_cast<std::size_t>(got)), now);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        std::string& pending = FPending[index];
        FNext[index] = target.Pump(now, pending);
        // What the line does not take in time is lost, as on a wire nobody listens to.
        if (pending.size() > MaxPendingOutput)
            pending.erase(0, pending.size() - MaxPendingOutput);
        // Writes until the terminal is full; what is left waits for POLLOUT in a later round.
        while (!pending.empty()) {
            const ssize_t put = write(pair->MasterFd(), pending.data(), pending.size());
            if (put > 0) {
                pending.erase(0, static_cast<std::size_t>(put));
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            break;
        }
    }
}

} // namespace sim
