/*
 * Checks event delivery through TQtApplication::Zustellen when the receiver's handler throws.
 * Delivery returns false and shows the exception's text: a fallback text for a thrown
 * non-exception, and nothing for EAbort. The next event on the same receiver still arrives.
 */
#include "platform/ui/QtApplication.h"

#include <QEvent>
#include <functional>
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "support/ScriptedPrompts.h"

using namespace platform;
using testsupport::Prompts;

namespace {

// An object whose handler runs the test's code for every event it gets.
class THandler : public QObject {
public:
    explicit THandler(std::function<void()> run)
        : FRun(std::move(run))
    {
    }
    bool event(QEvent* event) override
    {
        // Only User events run the test code, so events Qt sends on its own do not count towards
        // Aufrufe.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++Aufrufe;
        FRun();
        return true;
    }
    int Aufrufe = 0;

private:
    std::function<void()> FRun;
};

bool Zustellen(QObject& receiver)
{
    QEvent event(QEvent::User);
    // The running application instance is passed on as the QApplication the call expects.
    return TQtApplication::Zustellen(*qobject_cast<QApplication*>(QCoreApplication::instance()), &receiver, &event);
}

} // namespace

// A handler that raises ends its event with a message, and the program goes on.
TEST(QtApplication, AnExceptionInAHandlerBecomesAMessage)
{
    const struct {
        std::function<void()> Wirf;
        const char* Meldung; // nullptr: nothing shown
    } faelle[] = {
        {[] { throw EDatabaseError("PA_: Field 'PruefauftragsID' not found"); },
            "PA_: Field 'PruefauftragsID' not found"},
        {[] { throw 42; }, "Unbekannter Fehler"},
        {[] { throw EAbort("still"); }, nullptr},
    };
    for (const auto& fall : faelle) {
        bool werfen = true;
        THandler handler([&] {
            if (werfen)
                fall.Wirf();
        });
        if (fall.Meldung != nullptr)
            Prompts().ExpectMessageBox(fall.Meldung, mrOk);
        EXPECT_FALSE(Zustellen(handler));
        Prompts().VerifyAndClear();
        // The lambda captures werfen by reference, so the second delivery runs the handler without
        // throwing.
        werfen = false;
        EXPECT_TRUE(Zustellen(handler)) << "the next event is delivered as ever";
        // Two calls: the throwing delivery counted as well as the clean one.
        EXPECT_EQ(handler.Aufrufe, 2);
    }
}
