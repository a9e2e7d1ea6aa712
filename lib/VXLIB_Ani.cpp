/*
 * Keeps the program's screen cursor number in Current and maps it to an application-wide override
 * cursor. SetScreenCursor pops the previous override only when the old number was not crDefault,
 * so at most one override from here stays on Qt's stack. Each animation cursor is drawn once and
 * then cached. TANIForm's timer fires every 100 ms, steps CursorStep through 1 to 10 and sets that
 * cursor.
 */
#include "lib/VXLIB_Ani.h"

#include "ui_VXLIB_Ani.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QPointer>
#include <map>

namespace vxlib {

namespace {

int Current = crDefault;
// A guarded pointer becomes null when the form is deleted, so ANIForm would then build a new one.
QPointer<TANIForm> Form;

// Cursor `step` (1 to 10) of the animation: a bar turning around the hot spot; 11 is blank.
QCursor AnimationCursor(int step)
{
    static std::map<int, QCursor> cursors;
    auto found = cursors.find(step);
    if (found != cursors.end())
        return found->second;
    QCursor cursor(Qt::BlankCursor);
    if (step >= 1 && step <= 10) {
        QPixmap picture(32, 32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(16, 16);
        // Each step turns the bar 36 degrees: step 6 turns 180, which draws the same symmetric bar
        // as step 1.
        painter.rotate(36.0 * (step - 1));
        painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(-11, 0), QPointF(11, 0));
        painter.end();
        cursor = QCursor(picture, 16, 16);
    }
    // Any step outside 1 to 10, 11 included, caches and returns the blank cursor.
    return cursors.emplace(step, cursor).first->second;
}

} // namespace

void SetScreenCursor(int cursor)
{
    // Setting the same number again pushes no second override.
    if (cursor == Current)
        return;
    // Without a window application (tools and tests below the windows) only the number is kept.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        Current = cursor;
        return;
    }
    // Pops only an override this function pushed; crDefault pushed none.
    if (Current != crDefault)
        QApplication::restoreOverrideCursor();
    Current = cursor;
    if (cursor == crHourGlass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (cursor != crDefault)
        QApplication::setOverrideCursor(AnimationCursor(cursor));
}

int ScreenCursor()
{
    return Current;
}

TANIForm::TANIForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , FUi(std::make_unique<Ui::TANIForm>())
{
    FUi->setupUi(this);
    setFixedSize(FUi->Player->size());
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, &TANIForm::CursortimerTimer);
}

TANIForm::~TANIForm() = default;

void TANIForm::CursortimerTimer()
{
    // From 0 or 10 the next step is 1, so the first tick shows step 1.
    CursorStep = CursorStep >= 10 ? 1 : CursorStep + 1;
    SetScreenCursor(CursorStep);
    // Lets the new cursor appear even while the caller keeps the event loop busy.
    QCoreApplication::processEvents();
}

TANIForm& ANIForm()
{
    if (Form == nullptr)
        Form = new TANIForm(); // lives to the end of the program
    return *Form;
}

} // namespace vxlib
