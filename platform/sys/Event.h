#pragma once
// A manual-reset event that poll() can wait on together with file descriptors: set, it stays
// set (and its descriptor readable) until it is reset.

namespace platform {

class TEvent {
public:
    // Raises EOSError when the system refuses the descriptor.
    explicit TEvent(bool initiallySet = false);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Waits until the event is set or timeoutMs passed (negative: no limit); true when set.
    bool WaitFor(int timeoutMs) const;
    // The descriptor to hand to poll() with POLLIN; readable exactly while the event is set.
    int PollFd() const noexcept { return FFd; }

private:
    int FFd = -1;
};

} // namespace platform
