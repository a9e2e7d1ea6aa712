/*
 * Routes every event the application delivers through Zustellen, which runs QApplication's own
 * delivery and turns an exception escaping a handler into a reported error instead of letting it
 * unwind through the event loop.
 */
#include "platform/ui/QtApplication.h"

#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtPromptService.h"

namespace platform {

namespace {

// Reporting must not raise in its turn: a failing report ends only itself.
template <class F> void Melden(F melden)
{
    try {
        melden();
    } catch (...) {
    }
}

} // namespace

TQtApplication::TQtApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

TQtApplication::~TQtApplication() = default;

bool TQtApplication::notify(QObject* receiver, QEvent* event)
{
    return Zustellen(*this, receiver, event);
}

bool TQtApplication::Zustellen(QApplication& app, QObject* receiver, QEvent* event)
{
    try {
        // The qualified call skips the virtual notify, so delivery does not re-enter this
        // override.
        return app.QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Melden([&] { ReportException(e); });
    } catch (...) {
        Melden([] { ReportException(Exception("Unbekannter Fehler")); });
    }
    return false;
}

} // namespace platform
