#pragma once
// The serial ports' hand-over through the Qt event loop: posted tasks run in the thread of the
// context object (the application object, living in the user-interface thread), also inside
// the loops that waits run through ProcessMessages.
#include "lib/CPortDispatch.h"

class QObject;

namespace vxlib {

class TQtComDispatcher : public TComDispatcher {
public:
    // `context` must live in the user-interface thread; by default the application object.
    explicit TQtComDispatcher(QObject* context = nullptr);
    void Post(std::function<void()> task) override;

private:
    QObject* FContext;
};

} // namespace vxlib
