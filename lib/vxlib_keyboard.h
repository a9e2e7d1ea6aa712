#pragma once
// The pop-up on-screen keyboard for the text field of a dialog.
//
// It is governed by KeyboardEnabled and the layout names KeyboardLayout and
// AlternateKeyboardLayout (VXLIB_INI.h), which start-up sets off and empty; while they are, the
// operations here show nothing. A layout file (in the resource folder, named by the layout)
// holds one line of keys per row, separated by blanks; "{BS}", "{ENTER}", "{ESC}" and
// "{SPACE}" name the special keys. Enter clicks the OKBtn of the control's form, Escape its
// ESCBtn (and empties the control); both close the keyboard.
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

namespace vxlib {

// Pops up the keyboard for `control` near (x, y) on the screen (nothing while switched off).
void ShowKeyboard(QWidget* control, int x, int y);
// The same with the alternate layout and the simpler placement.
void ShowAlternateKeyboard(QWidget* control, int x, int y);
// Closes the keyboard (when switched on and one is open).
void HideKeyboard();

// Where a keyboard of `keyboard` size lands for a control of `controlHeight` at (x, y) on a
// screen of `screen` size.
QPoint KeyboardPlace(QSize screen, QSize keyboard, int x, int y, int controlHeight, bool alternate);

class TFoKb : public QWidget {
    Q_OBJECT
public:
    // Raises platform::Exception "File <name> not found!" when the layout file is missing.
    TFoKb(QWidget* control, const std::string& layoutFile, QWidget* parent);

    // The hint line above the keys; empty hides it.
    void SetHint(const std::string& text);
    QWidget* Control() const { return FControl; }
    // A key of the panel: a character, or "{BS}", "{ENTER}", "{ESC}", "{SPACE}".
    void PressKey(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ClickFormButton(const char* name);

    QWidget* FControl;
    QWidget* FHint;
    QWidget* FPanel;
    std::vector<QString> FKeys;
};

} // namespace vxlib
