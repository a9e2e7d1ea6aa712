#pragma once
// TVXObjectInspector: a property editor for a running form, in the manner of a form
// designer's object inspector. One row per published property of an object (see
// VXLIB_InspectorProps.h), a name column and a value column divided by a movable separator.
//
// Editing: a press in the value column of the selected row, or a key typed on the list, opens
// the in-place editor; leaving it (Enter, Tab, arrows at its ends, losing the focus) writes
// the value when it was changed: integers, numbers, texts, names of enumeration values, and
// colours as a number (red in the low byte) or a colour name. Escape leaves it and takes the
// typing back. A text that does not parse, or a number the property's type cannot hold, is
// refused: a beep and a message in the message window name it; the property keeps its value.
// Enumerations and Booleans have a drop-down list and step to the next value on a
// double-click in the value column (after the highest back to the lowest); sets (flags) show
// "(Set...)" and expand on a double-click in the name column into one row per element, which a
// double-click toggles; object rows expand into the object's properties. Rows named "...Color"
// and "...Font" (not "Parent...") have a "..." button for the colour and font dialogs.
//
// Every change is written to the object at once and reported to the form setup: the object is
// marked changed (VXLIB_SetupMarks.h) and the property's name is added to section
// "Properties" of the settings file, so that the next save of the form stores it. A refused
// text is reported so too, though nothing changed.
#include "lib/VXLIB_InspectorProps.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxlib {

enum TGoingOffReason { goNone, goLeft, goRight, goUp, goDown, goRTab, goLTab, goEnter, goEscape, goPgUp, goPgDn, goHome, goEnd };

// A line edit that reports the keys with which the operator leaves it.
class TInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TInplaceEdit(QWidget* parent = nullptr);

    // Set while the operator edits (from focus in until the editor hides).
    bool Editing = false;
    // Asked whenever the operator leaves the editor; clearing allowExit keeps him in it.
    std::function<void(TInplaceEdit& sender, TGoingOffReason reason, const std::string& value, bool& allowExit)>
        OnGoingOff;
    virtual void DoGoingOff(TGoingOffReason reason, bool& allowExit);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Leaving accepted: the editor hides.
    virtual void WentOff(TGoingOffReason reason);

private:
    bool GoOff(TGoingOffReason reason);
};

// The inspector's value editor: writes the value when the operator leaves it.
class TEdControl : public TInplaceEdit {
    Q_OBJECT
public:
    using TInplaceEdit::TInplaceEdit;
    std::function<void()> OnWrite;

protected:
    void WentOff(TGoingOffReason reason) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// True when fewer than two fragments are given, or one of them occurs in the name, ignoring case
// ("Auto" admits "AutoSize").
bool NameHasFragment(const std::vector<std::string>& fragments, std::string_view name);

class TVXObjectInspector : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(bool AutoCalcSep MEMBER AutoCalcSep)
public:
    explicit TVXObjectInspector(QWidget* parent = nullptr);
    ~TVXObjectInspector() override;

    // The separator follows the widest property name (else it stands in the middle).
    bool AutoCalcSep = true;
    // Names whose rows are shown: a property is listed when one of them occurs in its name,
    // ignoring case; fewer than two names show every property.
    std::vector<std::string> VisibleProperties;
    bool IsVisibleProperty(std::string_view name) const;

    // Shows the object's properties; nullptr hides the inspector.
    void InspectObject(QObject* object);
    QObject* InspectedObject() const { return FObject; }

    struct TRowView {
        int Kind; // 0 property, 1 element of a set
        int Level;
        std::string Name;
        std::string ValueText;
        bool Expanded;
    };
    int RowCount() const { return static_cast<int>(FRows.size()); }
    TRowView RowAt(int index) const;
    // Index of the first row of that name (ignoring case), -1 when there is none.
    int FindRow(std::string_view name) const;

    int Separator() const { return FSeparator; }
    // The value area and the drop-down button of the selected row (list coordinates).
    QRect ValueRect() const { return FValueRect; }
    QRect ButtonRect() const { return FButtonRect; }

    TEdControl* Editor() const { return FEditor; }
    QToolButton* ColorButton() const { return FColorButton; }
    QToolButton* FontButton() const { return FFontButton; }
    QListWidget* DropDownList() const { return FDropDown; }
    bool DropDownOpen() const { return FDropDownOpen; }

    // The dialogs, replaceable (tests answer them): true and the choice when accepted.
    std::function<bool(QColor& color)> ChooseColor;
    std::function<bool(QFont& font)> ChooseFont;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TInspectorDelegate;
    struct TRow;

    void ClearRows();
    void AddRow(std::unique_ptr<TRow> row, int at);
    // The value as drawn, cut to its first 75 characters, and as a whole.
    std::string ValueText(const TRow& row) const;
    std::string WholeValueText(const TRow& row) const;
    void RefreshValues();
    void SelectionChanged();
    void ShowEditor();
    void WriteEditor();
    void MarkChanged(const TRow& row);
    void Refused(const std::string& name, const std::string& text);
    // The row the editor was opened on, while it is still one of the rows shown.
    TRow* EditRow() const;
    // True while `row` (taken before a dialog or message let other events run) is still shown.
    bool StillShown(const TRow* row, unsigned generation) const;
    void ToggleExpanded(int index);
    void Collapse(int index);
    void StepEnumeration(TRow& row);
    void ToggleElement(TRow& row);
    void OpenDropDown();
    void ChooseDropDown(QListWidgetItem* item);
    void CloseDropDown();
    void EditColor();
    void EditFont();
    TRow* Current() const;
    bool HasColorButton(const TRow& row) const;
    bool HasFontButton(const TRow& row) const;
    bool HasDropDown(const TRow& row) const;

    QPointer<QObject> FObject;
    std::vector<std::unique_ptr<TRow>> FRows;
    // Counts the times rows were freed (another object, a collapse): a row taken before then is
    // gone.
    unsigned FRowsGeneration = 0;
    TRow* FEditRow = nullptr;
    unsigned FEditGeneration = 0;
    int FSeparator = 0;
    bool FDraggingSeparator = false;
    QRect FValueRect;
    QRect FButtonRect;
    bool FDropDownOpen = false;
    TEdControl* FEditor;
    QToolButton* FColorButton;
    QToolButton* FFontButton;
    QListWidget* FDropDown;
};

} // namespace vxlib
