/*
 * Wraps a pseudo-terminal whose constructor opens the master, unlocks and opens the slave in raw
 * mode, both non-blocking, and whose destructor closes both. TPtyPeer runs a thread that polls the
 * master together with a stop event, cuts incoming bytes into frames at the terminator and stores
 * them under FLock. It passes each frame to the handler and writes any reply back under a separate
 * write lock. TScriptedPeer supplies a handler that compares frames with its queued steps in
 * order. Waiters block on condition variables that are notified after each change.
 */
#include "sim/pty/PtyPair.h"

#include "platform/sys/Clock.h"
#include "platform/sys/OSError.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Writes every byte to a non-blocking descriptor, waiting for room up to timeoutMs.
void WriteAll(int fd, std::string_view bytes, int timeoutMs)
{
    // The start is taken once, so timeoutMs bounds the whole write over all retries, not each
    // wait.
    const std::uint64_t start = platform::GetTickCount64();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        // A zero write, EINTR or a full buffer (EAGAIN) falls through to waiting; any other error
        // raises at once.
        if (put < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            platform::RaiseOSError("TPtyPair.Write", errno);
        const std::uint64_t elapsed = platform::GetTickCount64() - start;
        if (elapsed >= static_cast<std::uint64_t>(timeoutMs))
            platform::RaiseOSError("TPtyPair.Write", ETIMEDOUT);
        pollfd item {fd, POLLOUT, 0};
        // The poll result is not checked; the loop retries the write and checks elapsed again.
        // With timeoutMs 5000 and 1200 ms elapsed, poll waits at most 3800 ms.
        poll(&item, 1, static_cast<int>(timeoutMs - elapsed));
    }
}

} // namespace

TPtyPair::TPtyPair()
{
    FMasterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMasterFd < 0)
        platform::RaiseOSError("TPtyPair.Create", errno);
    char name[128] = {};
    int error = 0;
    // On any failure here FSlaveFd is still -1, so the cleanup below closes only the master.
    if (grantpt(FMasterFd) < 0 || unlockpt(FMasterFd) < 0 || ptsname_r(FMasterFd, name, sizeof name) != 0)
        error = errno;
    else if (fcntl(FMasterFd, F_SETFL, fcntl(FMasterFd, F_GETFL) | O_NONBLOCK) < 0)
        error = errno;
    else if ((FSlaveFd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0)
        error = errno;
    if (error == 0) {
        termios settings {};
        if (tcgetattr(FSlaveFd, &settings) < 0)
            error = errno;
        else {
            // Raw mode passes bytes through unchanged, with no echo, line editing or newline
            // translation.
            cfmakeraw(&settings);
            if (tcsetattr(FSlaveFd, TCSANOW, &settings) < 0)
                error = errno;
        }
    }
    if (error != 0) {
        if (FSlaveFd >= 0)
            close(FSlaveFd);
        close(FMasterFd);
        platform::RaiseOSError("TPtyPair.Create", error);
    }
    // The path is stored only once every step has succeeded.
    FSlavePath = name;
}

TPtyPair::~TPtyPair()
{
    close(FSlaveFd);
    close(FMasterFd);
}

void TPtyPair::Write(std::string_view bytes, int timeoutMs)
{
    WriteAll(FMasterFd, bytes, timeoutMs);
}

std::string TPtyPair::Read(int timeoutMs)
{
    std::string out;
    pollfd item {FMasterFd, POLLIN, 0};
    // Returns empty when nothing arrives within timeoutMs or poll fails.
    if (poll(&item, 1, timeoutMs) <= 0)
        return out;
    char buffer[4096];
    // Only the first wait uses the timeout; after that it drains until the non-blocking read
    // returns 0 or EAGAIN.
    for (;;) {
        const ssize_t got = read(FMasterFd, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return out;
    }
}

TPtyPeer::TPtyPeer(TPtyPair& pair, char terminator, THandler handler)
    : FPair(pair)
    , FTerminator(terminator)
    , FHandler(std::move(handler))
{
    // FThread is the last member, so every field Run uses is already constructed when the thread
    // starts.
    FThread = std::thread([this] { Run(); });
}

TPtyPeer::~TPtyPeer()
{
    Stop();
}

void TPtyPeer::Stop()
{
    // A second call is harmless because the thread is no longer joinable.
    FStop.SetEvent();
    if (FThread.joinable())
        FThread.join();
}

void TPtyPeer::Send(std::string_view bytes)
{
    // Serialises handler replies with sends from other threads so their bytes do not interleave.
    std::lock_guard lock(FWriteLock);
    FPair.Write(bytes);
}

void TPtyPeer::Run()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{FStop.PollFd(), POLLIN, 0}, {FPair.MasterFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        const ssize_t got = read(FPair.MasterFd(), buffer, sizeof buffer);
        // A read of 0 or an error, such as EAGAIN after a spurious wakeup, just polls again.
        if (got <= 0)
            continue;
        std::vector<std::string> complete;
        {
            std::lock_guard lock(FLock);
            FReceived.append(buffer, static_cast<std::size_t>(got));
            FPartial.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            // With terminator '\r' and FPartial "AB\rC", this takes the frame "AB\r" and leaves
            // "C" until the rest arrives.
            while ((end = FPartial.find(FTerminator)) != std::string::npos) {
                complete.push_back(FPartial.substr(0, end + 1));
                FPartial.erase(0, end + 1);
            }
            FFrames.insert(FFrames.end(), complete.begin(), complete.end());
        }
        FChanged.notify_all();
        for (const std::string& frame : complete) {
            try {
                const std::string reply = FHandler ? FHandler(frame) : std::string();
                if (!reply.empty())
                    Send(reply);
            } catch (const std::exception& e) {
                std::lock_guard lock(FLock);
                // A throwing handler or Send records the message; the frame still counts as
                // answered and the thread keeps serving.
                FFailure = e.what();
            }
            {
                std::lock_guard lock(FLock);
                // Counted only after the reply was sent, so WaitForFrames returns after the answer
                // is written.
                ++FAnswered;
            }
            FChanged.notify_all();
        }
    }
}

std::string TPtyPeer::Received() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

std::vector<std::string> TPtyPeer::Frames() const
{
    std::lock_guard lock(FLock);
    return FFrames;
}

bool TPtyPeer::WaitForFrames(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FAnswered >= count; });
}

bool TPtyPeer::WaitForBytes(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return FReceived.size() >= count; });
}

std::string TPtyPeer::Failure() const
{
    std::lock_guard lock(FLock);
    return FFailure;
}

TScriptedPeer::TScriptedPeer(TPtyPair& pair, char terminator)
{
    // The peer is created in the body, and FPeer is the last member, so the handler's this sees
    // the steps, lock and condition variable already built.
    FPeer = std::make_unique<TPtyPeer>(
        pair, terminator, [this](const std::string& frame) { return Answer(frame); });
}

TScriptedPeer::~TScriptedPeer()
{
    // Joins the thread before any member goes away, so Answer cannot run on a half-destroyed
    // object.
    FPeer->Stop();
}

TScriptedPeer& TScriptedPeer::Expect(std::string frame, std::string reply)
{
    std::lock_guard lock(FLock);
    FSteps.push_back({std::move(frame), std::move(reply)});
    return *this;
}

std::string TScriptedPeer::Answer(const std::string& frame)
{
    std::string reply;
    {
        std::lock_guard lock(FLock);
        // A mismatch does not advance FNext, so later frames are still compared with the same
        // expected step.
        if (FNext < FSteps.size() && FSteps[FNext].Frame == frame) {
            reply = FSteps[FNext++].Reply;
        } else {
            FFailures.push_back("received \"" + frame + "\", expected "
                + (FNext < FSteps.size() ? "\"" + FSteps[FNext].Frame + "\"" : std::string("nothing")));
        }
    }
    FChanged.notify_all();
    return reply;
}

bool TScriptedPeer::WaitUntilDone(int timeoutMs) const
{
    std::unique_lock lock(FLock);
    // Returns true at once when no step was ever added.
    return FChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return FNext >= FSteps.size(); });
}

std::vector<std::string> TScriptedPeer::Failures() const
{
    std::lock_guard lock(FLock);
    return FFailures;
}

} // namespace sim
