/*
 * Supplies the debug log's flush timers built on QTimer. The factory wraps each tick callback in
 * an adapter that owns its QTimer. SetEnabled starts or stops that timer.
 */
#include "lib/vxlib_QtTimers.h"

#include <QTimer>

namespace vxlib {

namespace {

class TQtLogFlushTimer : public TLogFlushTimer {
public:
    TQtLogFlushTimer(std::uint32_t intervalMs, std::function<void()> onTick)
    {
        FTimer.setInterval(static_cast<int>(intervalMs));
        // A flush need not be punctual, so a coarse timer lets Qt shift the ticks a little to save
        // wake-ups.
        FTimer.setTimerType(Qt::CoarseTimer);
        // The callback is moved into the connection, so the timer keeps it for its whole life.
        QObject::connect(&FTimer, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
    }

    void SetEnabled(bool enabled) override
    {
        if (enabled)
            FTimer.start();
        else
            FTimer.stop();
    }

private:
    QTimer FTimer;
};

} // namespace

TLogFlushTimerFactory QtLogFlushTimerFactory()
{
    return [](std::uint32_t intervalMs, std::function<void()> onTick) -> std::unique_ptr<TLogFlushTimer> {
        return std::make_unique<TQtLogFlushTimer>(intervalMs, std::move(onTick));
    };
}

} // namespace vxlib
