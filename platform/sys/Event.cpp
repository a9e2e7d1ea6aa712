/*
 * Backs TEvent with a non-blocking eventfd whose counter is nonzero while set: SetEvent adds one,
 * ResetEvent reads the counter back to zero, and waits poll for readability without consuming it.
 */
#include "platform/sys/Event.h"

#include "platform/sys/OSError.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

TEvent::TEvent(bool initiallySet)
{
    FFd = eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FFd < 0)
        RaiseLastOSError("TEvent.Create");
}

TEvent::~TEvent()
{
    if (FFd >= 0)
        close(FFd);
}

void TEvent::SetEvent()
{
    // The counter only grows; one pending set is enough, so an overflowing write (EAGAIN)
    // still leaves the event set.
    const std::uint64_t one = 1;
    while (write(FFd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void TEvent::ResetEvent()
{
    std::uint64_t value = 0;
    // On an unset event the read fails with EAGAIN and leaves it unset, so only interruptions are
    // retried.
    while (read(FFd, &value, sizeof value) < 0 && errno == EINTR) { }
}

bool TEvent::IsSet() const
{
    return WaitFor(0);
}

bool TEvent::WaitFor(int timeoutMs) const
{
    pollfd item {FFd, POLLIN, 0};
    for (;;) {
        // Any negative timeout becomes poll's wait without limit.
        const int result = poll(&item, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (result >= 0)
            return result > 0 && (item.revents & POLLIN) != 0;
        if (errno != EINTR)
            return false;
    }
}

} // namespace platform
