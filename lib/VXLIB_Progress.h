#pragma once
// The progress window for long data operations: an HTML text, a bar from 0 to 100 and an
// optional "Abbrechen" button whose press every later ProgressUpdate reports. The hourglass is
// up while the window is.
//
// An operation that starts while another one's progress call processes events (a click, a
// timer) shows its own progress over the other's: its ProgressShow leaves the other's cancel
// press alone, and its ProgressClose shows the other's progress again instead of closing the
// window. An update whose window was closed meanwhile reports no cancel.
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class TProgressform;
}

namespace vxlib {

class TProgressform : public QWidget {
    Q_OBJECT
public:
    explicit TProgressform(QWidget* parent = nullptr);
    ~TProgressform() override;

    Ui::TProgressform& Form() const { return *FUi; }
    bool CancelPressed = false;

private:
    std::unique_ptr<Ui::TProgressform> FUi;
};

// Opens the window, or resets the open one: caption the product name, the text, the bar at
// `position`, the cancel button when asked; a cancel pressed before is forgotten.
void ProgressShow(std::string_view text, int position, bool withCancel);
// Updates the text (an empty one keeps the previous text) and the bar; `cancelled` tells
// whether the cancel button was pressed since ProgressShow.
void ProgressUpdate(std::string_view text, int position, bool& cancelled);
// Closes the window; the default cursor in any case.
void ProgressClose();

// Closes the progress window when the scope ends, also by an exception: an operation that
// shows it, or whose progress events show it, never leaves it standing over what follows.
class TProgressScope {
public:
    TProgressScope() = default;
    ~TProgressScope() { ProgressClose(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
};

// The open window, nullptr when none.
TProgressform* ProgressForm();

} // namespace vxlib
