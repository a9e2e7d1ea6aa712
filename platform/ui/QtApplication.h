#pragma once
// The window program's application object. A control's handler that raises an exception while
// an event is delivered (a click, a timer, a key) would otherwise unwind through Qt's event
// loop, which is not made for it, and end the process. Here it ends the one event instead: its
// text reaches the operator as an error message (ReportException) and the program goes on.
#include <QApplication>

namespace platform {

class TQtApplication : public QApplication {
    Q_OBJECT
public:
    TQtApplication(int& argc, char** argv);
    ~TQtApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Delivers the event through the application's own delivery; an exception raised on the
    // way is reported and the event counts as not handled (false).
    static bool Zustellen(QApplication& app, QObject* receiver, QEvent* event);
};

} // namespace platform
