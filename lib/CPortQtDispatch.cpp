/*
 * Runs each posted task through Qt's queued invocation in the context object's thread; a null
 * context means the application object.
 */
#include "lib/CPortQtDispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vxlib {

TQtComDispatcher::TQtComDispatcher(QObject* context)
    : FContext(context ? context : QCoreApplication::instance())
{
}

void TQtComDispatcher::Post(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        FContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

} // namespace vxlib
