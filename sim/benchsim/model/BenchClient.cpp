/*
 * Sends one command line to the bench's Unix-domain control socket and reads back one reply line,
 * with the whole exchange limited to a single time budget. Request checks the socket path and its
 * owner and connects. It writes the command and a newline with poll-guarded sends, then reads
 * until the first newline. Every failure returns false with a short reason in the reply. RequestOk
 * builds on Request and separates an "OK" reply from everything else. TFd closes the socket on
 * every return path.
 */
#include "sim/benchsim/model/BenchClient.h"

#include "sim/benchsim/model/BenchModel.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

class TFd {
public:
    explicit TFd(int fd)
        : FFd(fd)
    {
    }
    // A negative descriptor, as socket returns on failure, is not closed.
    ~TFd()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Milliseconds left of a budget that started at `start`.
int Remaining(std::int64_t start, int timeoutMs)
{
    // Counts whole milliseconds spent, rounded down; a 3000 ms budget with 2500.7 ms spent leaves
    // 500. A result of 0 makes poll return at once, and the callers treat that as a timeout.
    const std::int64_t spent = (MonotonicNs() - start) / 1000000;
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

} // namespace

TBenchClient::TBenchClient(std::string folder)
    : FSocketPath(std::move(folder) + "/" + ControlSocketName)
{
}

bool TBenchClient::Request(std::string_view command, std::string& reply, int timeoutMs) const
{
    const std::int64_t start = MonotonicNs();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The copy below also needs room for the terminating zero, hence >=.
    if (FSocketPath.size() >= sizeof address.sun_path) {
        reply = "socket path too long";
        return false;
    }
    // Talk only to a socket of our own user.
    struct stat info {};
    // lstat does not follow symbolic links, so a link is refused, as is a socket of another user.
    if (lstat(FSocketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
        reply = "no bench at " + FSocketPath;
        return false;
    }
    std::memcpy(address.sun_path, FSocketPath.c_str(), FSocketPath.size() + 1);
    const TFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0 || connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reply = "bench not reachable: " + std::string(std::strerror(errno));
        return false;
    }
    // The bench reads one command per line.
    std::string out(command);
    out += '\n';
    std::size_t done = 0;
    while (done < out.size()) {
        pollfd item {fd.Get(), POLLOUT, 0};
        if (poll(&item, 1, Remaining(start, timeoutMs)) <= 0) {
            reply = "bench does not take the command";
            return false;
        }
        const ssize_t put = send(fd.Get(), out.data() + done, out.size() - done, MSG_NOSIGNAL);
        // EINTR and EAGAIN go back through poll with the remaining budget; MSG_NOSIGNAL turns a
        // closed peer into an error instead of a signal.
        if (put < 0 && errno != EINTR && errno != EAGAIN) {
            reply = "bench closed the connection";
            return false;
        }
        if (put > 0)
            done += static_cast<std::size_t>(put);
    }
    std::string in;
    for (;;) {
        // The buffer is checked before each poll, and only the first line counts; anything after
        // it is ignored.
        const std::size_t end = in.find('\n');
        if (end != std::string::npos) {
            reply = in.substr(0, end);
            return true;
        }
        pollfd item {fd.Get(), POLLIN, 0};
        const int ready = poll(&item, 1, Remaining(start, timeoutMs));
        // An interrupted poll retries with what is left of the budget.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            reply = "no reply from the bench";
            return false;
        }
        char buffer[4096];
        const ssize_t got = recv(fd.Get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the bench closed before a full line came.
        if (got <= 0) {
            reply = "bench closed the connection";
            return false;
        }
        in.append(buffer, static_cast<std::size_t>(got));
    }
}

bool TBenchClient::RequestOk(std::string_view command, std::string& words, int timeoutMs) const
{
    std::string reply;
    // Accepts "OK" alone or "OK" followed by a space; "OKAY" and "ERR x" fail, and `words` then
    // holds the whole reply or Request's reason.
    if (!Request(command, reply, timeoutMs) || reply.compare(0, 2, "OK") != 0
        || (reply.size() > 2 && reply[2] != ' ')) {
        words = reply;
        return false;
    }
    // Skips "OK ", so "OK 12 shots" gives "12 shots", and "OK" or "OK " gives an empty string.
    words = reply.size() > 3 ? reply.substr(3) : std::string();
    return true;
}

} // namespace sim
