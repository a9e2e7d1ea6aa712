#pragma once
// The screen cursor and the busy-cursor animation.
//
// The screen cursor is the program-wide mouse cursor: the default, the hourglass, or one of the
// animation's cursors. The splash and the progress window switch it. TANIForm holds the
// animation (ten cursors turning, and a blank one); it is created at start and never shown, and
// nothing in the station starts its timer.
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class TANIForm;
}

namespace vxlib {

// Screen cursor numbers: the default, the hourglass, and the animation's 1 to 10 and 11 (blank).
inline constexpr int crDefault = 0;
inline constexpr int crHourGlass = -11;
inline constexpr int crBlank = 11;

void SetScreenCursor(int cursor);
int ScreenCursor();

class TANIForm : public QWidget {
    Q_OBJECT
public:
    explicit TANIForm(QWidget* parent = nullptr);
    ~TANIForm() override;

    Ui::TANIForm& Form() const { return *FUi; }
    QTimer& Cursortimer() { return FTimer; }
    int CursorStep = 0;

private:
    void CursortimerTimer();

    std::unique_ptr<Ui::TANIForm> FUi;
    QTimer FTimer;
};

// The form, created by the first call.
TANIForm& ANIForm();

} // namespace vxlib
