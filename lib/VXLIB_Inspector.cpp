/*
 * Shows a QObject's published properties as rows of name and value, and lets the user edit them in
 * place. InspectObject fills FRows, which are kept index for index with the list items, and the
 * delegate paints each row split at FSeparator. Mouse and keys open a line editor, a drop-down of
 * enumeration names, or a color or font dialog. Edits go through WriteEditor, ChooseDropDown,
 * StepEnumeration, ToggleElement or EditFont into WriteProperty, then MarkChanged and
 * RefreshValues. FRowsGeneration grows whenever rows are freed, so code that lets events run
 * checks it before using a row pointer taken earlier.
 */
#include "lib/VXLIB_Inspector.h"

#include "lib/VXLIB_FormDesigner.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_SetupMarks.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

namespace vxlib {

namespace {

// Height in pixels of every row, as returned by sizeHint; OpenDropDown also uses it for the height
// of each entry in the drop-down.
constexpr int RowHeight = 18;
// Maximum number of characters of a value kept in ValueText for drawing; WholeValueText supplies
// the full text when editing.
constexpr int ValueTextLimit = 75;

} // namespace

// ---------------------------------------------------------------------------------------------
// In-place editors

TInplaceEdit::TInplaceEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
}

// Lets the OnGoingOff handler see the reason and the current text and veto leaving by clearing
// allowExit; with no handler set, leaving is always allowed.
void TInplaceEdit::DoGoingOff(TGoingOffReason reason, bool& allowExit)
{
    if (OnGoingOff)
        OnGoingOff(*this, reason, text().toStdString(), allowExit);
}

// A veto beeps, keeps the editor open and returns false. An allowed Escape also beeps, then
// WentOff closes the editor and true is returned.
bool TInplaceEdit::GoOff(TGoingOffReason reason)
{
    bool allowExit = true;
    DoGoingOff(reason, allowExit);
    if (!allowExit) {
        QApplication::beep();
        return false;
    }
    if (reason == goEscape)
        QApplication::beep();
    WentOff(reason);
    return true;
}

// Clearing Editing first means the focus-out caused by hide and the focus moving to the parent no
// longer counts as an edit ending.
void TInplaceEdit::WentOff(TGoingOffReason)
{
    Editing = false;
    hide();
    if (parentWidget())
        parentWidget()->setFocus();
}

bool TInplaceEdit::event(QEvent* event)
{
    // Tab and Backtab reach the editor instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both count as
            // leaving to the left.
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            GoOff(back ? goLTab : goRTab);
            // Returning true keeps the Tab from reaching the normal focus chain.
            return true;
        }
    }
    return QLineEdit::event(event);
}

// Maps keys to a reason for leaving; any key that maps to goNone stays with the line edit.
void TInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool nothingSelected = !hasSelectedText();
    TGoingOffReason reason = goNone;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: reason = goEnter; break;
    case Qt::Key_Escape: reason = goEscape; break;
    case Qt::Key_PageUp: reason = goPgUp; break;
    case Qt::Key_PageDown: reason = goPgDn; break;
    // Home and End without Ctrl only move the caret inside the text; with Ctrl they leave.
    case Qt::Key_Home: reason = ctrl ? goHome : goNone; break;
    case Qt::Key_End: reason = ctrl ? goEnd : goNone; break;
    case Qt::Key_Up: reason = goUp; break;
    case Qt::Key_Down: reason = goDown; break;
    case Qt::Key_Left:
        // Left leaves with Ctrl, or when the caret is already at the start with nothing selected
        // and no Shift. Example: with "abc" and the caret at 1, the first Left moves the caret to
        // 0 and the second one leaves.
        if (ctrl || (cursorPosition() == 0 && nothingSelected && !shift))
            reason = goLeft;
        break;
    case Qt::Key_Right:
        if (ctrl || (cursorPosition() == text().size() && nothingSelected && !shift))
            reason = goRight;
        break;
    default: break;
    }
    if (reason == goNone) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepted so the key is not passed on to the parent widget as well.
    event->accept();
    GoOff(reason);
}

void TInplaceEdit::focusInEvent(QFocusEvent* event)
{
    // Marks that a later focus-out ends an edit.
    Editing = true;
    QLineEdit::focusInEvent(event);
}

// Losing focus while editing and visible counts as leaving with goNone. A veto pulls the focus
// back. Otherwise the editor hides directly, not through WentOff, so the parent is not refocused.
// TEdControl writes the text in its own override.
void TInplaceEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A hidden editor, or one whose Editing was already cleared by WentOff, does nothing more
    // here.
    if (!Editing || !isVisible())
        return;
    bool allowExit = true;
    DoGoingOff(goNone, allowExit);
    if (!allowExit) {
        QApplication::beep();
        setFocus();
        return;
    }
    Editing = false;
    hide();
}

void TInplaceEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept(); // a double-click in the editor does nothing
}

void TEdControl::WentOff(TGoingOffReason reason)
{
    // Escape takes the typing back; every other way out writes it. A copy of the handler: the
    // write may let events run that give the editor another one.
    if (reason == goEscape)
        setModified(false);
    else if (const std::function<void()> write = OnWrite)
        write();
    // The write runs first, while Editing is still set and before the base hides the editor.
    TInplaceEdit::WentOff(reason);
}

// Writes only when the base focus-out really closed the editor, that is, it was editing and
// visible before and is hidden after. A vetoed exit leaves it visible, so nothing is written.
void TEdControl::focusOutEvent(QFocusEvent* event)
{
    // Taken before the base call, because the base clears Editing and hides the editor.
    const bool wasEditing = Editing && isVisible();
    TInplaceEdit::focusOutEvent(event);
    if (!wasEditing || isVisible())
        return;
    if (const std::function<void()> write = OnWrite)
        write();
}

// ---------------------------------------------------------------------------------------------
// Rows

struct TVXObjectInspector::TRow {
    int Kind = 0; // 0 property, 1 element of a set
    // Nesting depth below expanded rows; the delegate indents two spaces per level.
    int Level = 0;
    QPointer<QObject> Instance; // property rows: the object that owns the property
    const TRow* SetRow = nullptr; // element rows: the set's row
    const TRow* Parent = nullptr; // rows below an expanded row
    // Element rows hold a copy of their set's property, so reads and writes go to the set's owner.
    TPropInfo Prop;
    // The cut text that is drawn, filled by AddRow and RefreshValues.
    std::string ValueText;
    // The element's bit mask within the set's integer value, used both to test and to flip it.
    int ElementValue = 0;
    std::string ElementName;
    // True while this row's child rows sit directly below it.
    bool Expanded = false;

    // Element rows have no Instance of their own and reach the object through their set row.
    // Because Instance is a QPointer, the result becomes null once the object is destroyed, and
    // callers check for that.
    QObject* Owner() const { return Kind == 1 ? SetRow->Instance.data() : Instance.data(); }
};

// Draws a row: the name indented by its level (with + or - on rows that expand), the value
// in navy after the separator; the selected row's value area white with its drop-down
// button.
class TInspectorDelegate : public QStyledItemDelegate {
public:
    // Parented to the inspector, so it is deleted with it; it reads the inspector's rows and
    // separator at paint time.
    explicit TInspectorDelegate(TVXObjectInspector& inspector)
        : QStyledItemDelegate(&inspector)
        , FInspector(inspector)
    {
    }

    // Every row has the same fixed height, matching setUniformItemSizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 100, RowHeight }; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int i = index.row();
        // Items with no matching entry in FRows are not drawn.
        if (i < 0 || i >= FInspector.RowCount())
            return;
        const auto& row = *FInspector.FRows[static_cast<std::size_t>(i)];
        const QRect r = option.rect;
        const int sep = FInspector.FSeparator;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        painter->save();
        painter->fillRect(r, pal.color(QPalette::Button));
        // Two spaces per level plus a two-space slot for the marker. Example: a level 1 row gets
        // four spaces, and on an expandable row the last two become "+ " or "- ".
        std::string indent(static_cast<std::size_t>(row.Level) * 2 + 2, ' ');
        // The same rule mouseDoubleClickEvent uses to expand: set properties, and object
        // properties whose name does not contain FONT.
        const bool expandable = row.Kind == 0
            && (row.Prop.Kind == TPropKind::Set
                || (row.Prop.Kind == TPropKind::Object && !platform::ContainsText(row.Prop.Name, "FONT")));
        if (expandable)
            indent.replace(indent.size() - 2, 2, row.Expanded ? "- " : "+ ");
        painter->setPen(Qt::black);
        painter->drawText(QRect(r.left() + 2, r.top(), sep - 4, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QString::fromStdString(indent + (row.Kind == 1 ? row.ElementName : row.Prop.Name)));
        painter->setPen(pal.color(QPalette::Dark));
        // A dark line followed by a light line draws the separator as a groove.
        painter->drawLine(r.left() + sep, r.top(), r.left() + sep, r.bottom());
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(r.left() + sep + 1, r.top(), r.left() + sep + 1, r.bottom());
        QRect value(r.left() + sep + 2, r.top(), r.width() - sep - 2, r.height());
        if (selected) {
            painter->fillRect(value, Qt::white);
            painter->setPen(pal.color(QPalette::Dark));
            painter->drawRect(r.adjusted(0, 0, -1, -1));
            if (FInspector.HasDropDown(row)) {
                // A square of row height at the right end of the value area, the same place
                // SelectionChanged stores in FButtonRect, so clicks on it open the drop-down.
                const QRect button(value.right() - r.height() + 1, r.top(), r.height(), r.height());
                painter->fillRect(button, pal.color(QPalette::Button));
                painter->setPen(Qt::black);
                const QPoint c = button.center();
                const QPoint arrow[] = { { c.x() - 3, c.y() - 1 }, { c.x() + 3, c.y() - 1 }, { c.x(), c.y() + 2 } };
                painter->setBrush(Qt::black);
                painter->drawPolygon(arrow, 3);
                // The value text stops before the button.
                value.setRight(button.left() - 1);
            }
        } else {
            painter->setPen(pal.color(QPalette::Dark));
            painter->drawLine(r.bottomLeft(), r.bottomRight());
        }
        painter->setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::darkBlue));
        if (selected)
            painter->setPen(QColor(Qt::darkBlue));
        painter->drawText(value.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
            QString::fromStdString(row.ValueText));
        painter->restore();
    }

private:
    TVXObjectInspector& FInspector;
};

// ---------------------------------------------------------------------------------------------
// The inspector

TVXObjectInspector::TVXObjectInspector(QWidget* parent)
    : QListWidget(parent)
    , FEditor(new TEdControl(viewport()))
    , FColorButton(new QToolButton(viewport()))
    , FFontButton(new QToolButton(viewport()))
    , FDropDown(new QListWidget(this))
{
    // Editor, buttons and the drop-down are built in the initializer list. The editor and buttons
    // are viewport children, so their geometry uses the viewport coordinates that visualItemRect
    // returns.
    setItemDelegate(new TInspectorDelegate(*this));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own item editing is off; editing goes through FEditor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    FEditor->setObjectName(QStringLiteral("Editor"));
    // A text property may be longer than a line edit takes by default; it is edited whole.
    FEditor->setMaxLength(std::numeric_limits<int>::max());
    FEditor->hide();
    // WriteEditor runs whenever the editor closes with an edit, whether through a key or by losing
    // focus.
    FEditor->OnWrite = [this] { WriteEditor(); };
    FColorButton->setObjectName(QStringLiteral("ColorButton"));
    FFontButton->setObjectName(QStringLiteral("FontButton"));
    for (QToolButton* button : { FColorButton, FFontButton }) {
        button->setText(QStringLiteral("..."));
        button->hide();
    }
    connect(FColorButton, &QToolButton::clicked, this, [this] { EditColor(); });
    connect(FFontButton, &QToolButton::clicked, this, [this] { EditFont(); });
    FDropDown->setObjectName(QStringLiteral("DropDownList"));
    // As a popup it closes itself on a click outside; the event filter notices that through the
    // Hide event.
    FDropDown->setWindowFlags(Qt::Popup);
    FDropDown->setFrameShape(QFrame::Box);
    FDropDown->hide();
    FDropDown->installEventFilter(this);
    connect(FDropDown, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ChooseDropDown(item); });
    connect(this, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
    // Default choosers that other code may replace. On cancel, the dialog returns an invalid
    // color, which leaves color unchanged and returns false.
    ChooseColor = [this](QColor& color) {
        const QColor chosen = QColorDialog::getColor(color, this);
        if (!chosen.isValid())
            return false;
        color = chosen;
        return true;
    };
    ChooseFont = [this](QFont& font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, this);
        if (ok)
            font = chosen;
        return ok;
    };
}

TVXObjectInspector::~TVXObjectInspector()
{
    // Cleared so a focus-out while the child editor is destroyed does not call WriteEditor on the
    // inspector.
    FEditor->OnWrite = nullptr;
}

// With fewer than two fragments every name passes. Otherwise a name passes when it contains any
// fragment, as judged by ContainsText.
bool NameHasFragment(const std::vector<std::string>& fragments, std::string_view name)
{
    if (fragments.size() < 2)
        return true;
    for (const std::string& fragment : fragments)
        if (platform::ContainsText(name, fragment))
            return true;
    return false;
}

bool TVXObjectInspector::IsVisibleProperty(std::string_view name) const
{
    return NameHasFragment(VisibleProperties, name);
}

void TVXObjectInspector::ClearRows()
{
    // The handler is off while the editor is hidden, so the resulting focus change does not write
    // a pending edit into rows about to be freed. It is then restored.
    FEditor->OnWrite = nullptr;
    if (FEditor->hasFocus())
        setFocus();
    FEditor->hide();
    FEditor->OnWrite = [this] { WriteEditor(); };
    FColorButton->hide();
    FFontButton->hide();
    CloseDropDown();
    clear();
    FRows.clear();
    // A new generation invalidates FEditRow and any row pointer held across events.
    ++FRowsGeneration;
}

void TVXObjectInspector::AddRow(std::unique_ptr<TRow> row, int at)
{
    // ValueText is filled before insertion. The item and the row go in at the same index, keeping
    // FRows[i] matched with item i.
    row->ValueText = ValueText(*row);
    auto* item = new QListWidgetItem(QString::fromStdString(row->Kind == 1 ? row->ElementName : row->Prop.Name));
    insertItem(at, item);
    FRows.insert(FRows.begin() + at, std::move(row));
}

void TVXObjectInspector::InspectObject(QObject* object)
{
    ClearRows();
    FObject = object;
    // A null object leaves the inspector empty and hidden.
    if (!object) {
        hide();
        return;
    }
    show();
    // With AutoCalcSep the separator starts at 0 and grows to the widest shown name plus 10 px;
    // names 60 and 85 px wide give 95. Otherwise it is half the width.
    FSeparator = AutoCalcSep ? 0 : width() / 2;
    const QFontMetrics metrics(font());
    for (const TPropInfo& prop : PublishedProperties(object)) {
        if (!IsVisibleProperty(prop.Name))
            continue;
        auto row = std::make_unique<TRow>();
        row->Instance = object;
        row->Prop = prop;
        AddRow(std::move(row), RowCount());
        if (AutoCalcSep)
            FSeparator = std::max(FSeparator, metrics.horizontalAdvance(QString::fromStdString(prop.Name)) + 10);
    }
    // Selecting the first row fires currentRowChanged, which places the value area and buttons.
    if (RowCount() > 0)
        setCurrentRow(0);
    viewport()->update();
}

TVXObjectInspector::TRowView TVXObjectInspector::RowAt(int index) const
{
    // at() throws std::out_of_range for an index outside the rows.
    const TRow& row = *FRows.at(static_cast<std::size_t>(index));
    return { row.Kind, row.Level, row.Kind == 1 ? row.ElementName : row.Prop.Name, row.ValueText, row.Expanded };
}

// Returns the index of the first row whose shown name matches by SameText, or -1 if there is none.
int TVXObjectInspector::FindRow(std::string_view name) const
{
    for (int i = 0; i < RowCount(); ++i)
        if (platform::SameText(RowAt(i).Name, name))
            return i;
    return -1;
}

TVXObjectInspector::TRow* TVXObjectInspector::Current() const
{
    const int i = currentRow();
    // Null when no row is selected.
    return i >= 0 && i < RowCount() ? FRows[static_cast<std::size_t>(i)].get() : nullptr;
}

bool TVXObjectInspector::StillShown(const TRow* row, unsigned generation) const
{
    // True only if no ClearRows or Collapse has freed rows since the generation was taken, and the
    // row is still the current one.
    return row != nullptr && generation == FRowsGeneration && Current() == row;
}

TVXObjectInspector::TRow* TVXObjectInspector::EditRow() const
{
    // Rows are freed only with a new generation.
    return FEditGeneration == FRowsGeneration ? FEditRow : nullptr;
}

std::string TVXObjectInspector::ValueText(const TRow& row) const
{
    // The drawn value: WholeValueText cut by CharCopy from position 0 to ValueTextLimit.
    return platform::CharCopy(WholeValueText(row), 0, ValueTextLimit);
}

std::string TVXObjectInspector::WholeValueText(const TRow& row) const
{
    QObject* owner = row.Owner();
    if (!owner)
        return {};
    const QVariant value = ReadProperty(owner, row.Prop);
    if (row.Kind == 1)
        return (value.toInt() & row.ElementValue) ? "True" : "False";
    std::string text;
    switch (row.Prop.Kind) {
    case TPropKind::Integer: text = std::to_string(value.toLongLong()); break;
    case TPropKind::Float: text = platform::FloatToStrF(value.toDouble(), platform::ffNumber, 5, 10); break;
    case TPropKind::String: text = value.toString().toStdString(); break;
    case TPropKind::Enumeration: {
        // Booleans become 0 or 1, so they can match elements with those values. The number stays
        // as shown unless an element has that value; if several do, the last one listed wins.
        const int v = row.Prop.IsBoolean() ? (value.toBool() ? 1 : 0) : value.toInt();
        text = std::to_string(v);
        for (const auto& [name, element] : row.Prop.Elements())
            if (element == v)
                text = name;
        break;
    }
    case TPropKind::Set: text = "(Set...)"; break;
    case TPropKind::Color: text = std::to_string(ColorToNumber(value.value<QColor>())); break;
    case TPropKind::Font: text = "(QFont)"; break;
    case TPropKind::Object: {
        QObject* target = value.value<QObject*>();
        if (target && !target->objectName().isEmpty())
            text = target->objectName().toStdString();
        else {
            // With no target and no name, the type name is taken from the meta type without its
            // trailing '*'. A null QWidget* property therefore shows "(QWidget) (Nil)".
            std::string type = row.Prop.Meta.metaType().name();
            if (!type.empty() && type.back() == '*')
                type.pop_back();
            text = "(" + (target ? std::string(target->metaObject()->className()) : type) + ")";
        }
        if (!target)
            text += " (Nil)";
        break;
    }
    case TPropKind::Other: text = std::string("(") + row.Prop.Meta.metaType().name() + ")"; break;
    }
    return text;
}

void TVXObjectInspector::RefreshValues()
{
    // Every row is read again after any change, not only the row that changed.
    for (auto& row : FRows)
        row->ValueText = ValueText(*row);
    viewport()->update();
}

bool TVXObjectInspector::HasDropDown(const TRow& row) const
{
    return row.Kind == 0 && row.Prop.Kind == TPropKind::Enumeration;
}

bool TVXObjectInspector::HasColorButton(const TRow& row) const
{
    // Chosen by name, not by kind: the name contains COLOR but not PARENT, and the property is
    // writable.
    return row.Kind == 0 && platform::ContainsText(row.Prop.Name, "COLOR")
        && !platform::ContainsText(row.Prop.Name, "PARENT") && row.Prop.Writable;
}

bool TVXObjectInspector::HasFontButton(const TRow& row) const
{
    // Unlike the color case, the property must also be of Font kind.
    return row.Kind == 0 && platform::ContainsText(row.Prop.Name, "FONT")
        && !platform::ContainsText(row.Prop.Name, "PARENT") && row.Prop.Kind == TPropKind::Font && row.Prop.Writable;
}

// Recomputes FValueRect and FButtonRect in viewport coordinates for the current row. The mouse
// handlers test clicks against them, so this must run after any change of row, separator or width.
// Example: row right edge 299, separator 100, height 18 gives a value area of 102..299. A
// drop-down button then takes 282..299, leaving 102..281.
void TVXObjectInspector::SelectionChanged()
{
    FColorButton->hide();
    FFontButton->hide();
    FValueRect = FButtonRect = QRect();
    const TRow* row = Current();
    if (!row)
        return;
    const QRect r = visualItemRect(item(currentRow()));
    FValueRect = QRect(FSeparator + 2, r.top(), std::max(0, r.right() - FSeparator - 1), r.height());
    if (HasDropDown(*row)) {
        FButtonRect = QRect(FValueRect.right() - r.height() + 1, r.top(), r.height(), r.height());
        FValueRect.setRight(FButtonRect.left() - 1);
    }
    // The color and font buttons each take a square of row height from the right end of the value
    // area, which shrinks the area by that much.
    for (QToolButton* button : { FColorButton, FFontButton }) {
        if ((button == FColorButton && !HasColorButton(*row)) || (button == FFontButton && !HasFontButton(*row)))
            continue;
        const QRect place(FValueRect.right() - r.height() + 1, r.top(), r.height(), r.height());
        button->setGeometry(place);
        button->show();
        FValueRect.setRight(place.left() - 1);
    }
    viewport()->update();
}

void TVXObjectInspector::ShowEditor()
{
    TRow* row = Current();
    if (!row || FValueRect.isEmpty())
        return;
    // Read-only kinds still show their text in the editor, but typing does not change it.
    const bool readOnly = row->Kind == 0
        && (row->Prop.Kind == TPropKind::Enumeration || row->Prop.Kind == TPropKind::Set
            || row->Prop.Kind == TPropKind::Object || row->Prop.Kind == TPropKind::Font
            || row->Prop.Kind == TPropKind::Other || !row->Prop.Writable);
    FEditor->setReadOnly(readOnly);
    // The row and generation are recorded so the later write goes only to this row, and only while
    // it still exists.
    FEditRow = row;
    FEditGeneration = FRowsGeneration;
    FEditor->setGeometry(FValueRect);
    // Only the drawn value is cut: the editor holds the whole text, which it writes back.
    FEditor->setText(QString::fromStdString(WholeValueText(*row)));
    FEditor->setModified(false);
    FEditor->show();
    FEditor->setFocus();
    FEditor->Editing = true;
}

void TVXObjectInspector::WriteEditor()
{
    // The text goes to the row it was typed in; when that row is gone (another object is
    // shown, its row was collapsed) or its object went, the edit is dropped.
    TRow* row = EditRow();
    // Unchanged text writes nothing. The flag is cleared before any step that lets events run, so
    // a call made again from those events finds nothing to write. An edit whose row is gone is
    // dropped here as well.
    if (!FEditor->isModified())
        return;
    FEditor->setModified(false);
    if (!row || !row->Owner())
        return;
    QObject* owner = row->Owner();
    // Input is trimmed for every kind except String, which writes the untrimmed editor text.
    const std::string text = platform::Trim(FEditor->text().toStdString());
    bool written = false;
    if (row->Kind == 0 && owner) {
        QVariant value;
        switch (row->Prop.Kind) {
        case TPropKind::Integer: {
            // A number the property cannot hold is refused, not cut to its width.
            std::int64_t n = 0;
            if (platform::TryStrToInt64(text, n) && row->Prop.HoldsInteger(n))
                value = QVariant::fromValue<qlonglong>(n);
            break;
        }
        case TPropKind::Float: {
            double d = 0;
            if (platform::TryStrToFloat(text, d))
                value = d;
            break;
        }
        case TPropKind::String: value = QString::fromStdString(FEditor->text().toStdString()); break;
        // An element name is matched by SameText. When no name matches, value stays invalid and
        // the input is refused.
        case TPropKind::Enumeration:
            for (const auto& [name, element] : row->Prop.Elements())
                if (platform::SameText(name, text))
                    value = row->Prop.IsBoolean() ? QVariant(element != 0) : QVariant(element);
            break;
        case TPropKind::Color: {
            TColor color = 0;
            // Red, green and blue take the low three bytes; a number beyond them is refused, not
            // cut to them.
            if (TryStringToColor(text, color) && color >= 0 && color <= 0xFFFFFF)
                value = NumberToColor(color);
            break;
        }
        default: break;
        }
        // A failed WriteProperty also counts as refused.
        written = value.isValid() && WriteProperty(owner, row->Prop, value);
        // A place or size typed in keeps the control on its form (the form on the screen).
        if (written && row->Prop.Pseudo >= 1 && row->Prop.Pseudo <= 4)
            KeepInReach(qobject_cast<QWidget*>(owner));
    }
    // Marked first, its name taken before: the messages let events run, which may show another
    // object and free this row.
    const std::string name = row->Kind == 1 ? row->ElementName : row->Prop.Name;
    MarkChanged(*row);
    RefreshValues();
    if (!written)
        Refused(name, text);
}

// Beeps, then shows an error message that names both the rejected text and the property.
void TVXObjectInspector::Refused(const std::string& name, const std::string& text)
{
    QApplication::beep();
    platform::ShowMessageWindow(
        platform::TPromptKind::ErrorMessage, TranslateText("'" + text + "' ist kein gültiger Wert für " + name));
}

void TVXObjectInspector::MarkChanged(const TRow& row)
{
    // Values shown below an expanded object row belong to that object: it is marked, and the
    // property added, only when it takes part as a component of the form (has a Tag) - a
    // sub-object without one is left alone.
    QObject* owner = row.Owner();
    if (!owner)
        return;
    // Top-level rows always mark their owner. Rows at a deeper level mark it only if it has the
    // Tag property or is a widget.
    if (row.Level > 0 && !owner->property(TagProperty).isValid() && !owner->isWidgetType())
        return;
    MarkComponentChanged(owner);
    // The note lets events run, which may free the row: its name is taken first, and nothing
    // of it is used afterwards.
    ReportPropertiesNotConfigured(AddConfiguredProperties({ row.Prop.Name }));
}

// Moves to the first listed element whose value is above the current one, wrapping to the first
// element when none is. With elements 0, 1, 2 and current 2, it goes to 0.
void TVXObjectInspector::StepEnumeration(TRow& row)
{
    const auto elements = row.Prop.Elements();
    if (elements.empty() || !row.Instance)
        return;
    const QVariant value = ReadProperty(row.Instance, row.Prop);
    const int current = row.Prop.IsBoolean() ? (value.toBool() ? 1 : 0) : value.toInt();
    int next = elements.front().second;
    for (const auto& element : elements)
        if (element.second > current) {
            next = element.second;
            break;
        }
    WriteProperty(row.Instance, row.Prop, row.Prop.IsBoolean() ? QVariant(next != 0) : QVariant(next));
    MarkChanged(row);
}

// XOR flips only this element's bit; 5 ^ 4 gives 1.
void TVXObjectInspector::ToggleElement(TRow& row)
{
    QObject* owner = row.Owner();
    if (!owner)
        return;
    const int value = ReadProperty(owner, row.Prop).toInt() ^ row.ElementValue;
    WriteProperty(owner, row.Prop, QVariant(value));
    MarkChanged(row);
}

// Child rows go directly after the row, with Parent pointing at it. The TRow stays at the same
// address when FRows grows, because it is held by unique_ptr.
void TVXObjectInspector::ToggleExpanded(int index)
{
    TRow& row = *FRows[static_cast<std::size_t>(index)];
    if (row.Expanded) {
        Collapse(index);
        return;
    }
    int at = index + 1;
    if (row.Prop.Kind == TPropKind::Set) {
        for (const auto& [name, value] : row.Prop.Elements()) {
            auto element = std::make_unique<TRow>();
            element->Kind = 1;
            element->Level = row.Level + 1;
            element->SetRow = &row;
            element->Parent = &row;
            element->Prop = row.Prop;
            element->ElementName = name;
            element->ElementValue = value;
            AddRow(std::move(element), at++);
        }
    } else {
        QObject* target = row.Instance ? ReadProperty(row.Instance, row.Prop).value<QObject*>() : nullptr;
        // A null object property does not expand and stays marked as not expanded.
        if (!target)
            return;
        for (const TPropInfo& prop : PublishedProperties(target)) {
            auto sub = std::make_unique<TRow>();
            sub->Level = row.Level + 1;
            sub->Instance = target;
            sub->Parent = &row;
            sub->Prop = prop;
            AddRow(std::move(sub), at++);
        }
    }
    // A set with no elements is still marked expanded.
    row.Expanded = true;
}

void TVXObjectInspector::Collapse(int index)
{
    TRow* row = FRows[static_cast<std::size_t>(index)].get();
    // Rows below an expanded row follow it directly; sub-rows of those are collapsed first.
    for (int i = index + 1; i < RowCount() && FRows[static_cast<std::size_t>(i)]->Parent == row;) {
        if (FRows[static_cast<std::size_t>(i)]->Expanded)
            Collapse(i);
        delete takeItem(i);
        FRows.erase(FRows.begin() + i);
        // One generation per freed row, so any pointer to it is seen as stale.
        ++FRowsGeneration;
    }
    row->Expanded = false;
}

void TVXObjectInspector::OpenDropDown()
{
    TRow* row = Current();
    if (!row || !HasDropDown(*row) || FDropDownOpen)
        return;
    FDropDown->clear();
    for (const auto& element : row->Prop.Elements())
        FDropDown->addItem(QString::fromStdString(element.first));
    const int items = FDropDown->count();
    // At most six entries are visible: 4 elements give 76 px, and 10 elements give 112 px.
    const int height = (items < 7 ? items : 6) * RowHeight + 4;
    const QPoint origin = viewport()->mapToGlobal(FValueRect.bottomLeft() + QPoint(0, 1));
    // Spans the value area plus the button, directly below the row, in screen coordinates because
    // the list is a popup.
    FDropDown->setGeometry(origin.x(), origin.y(), FValueRect.width() + FButtonRect.width(), height);
    // The entry whose text equals the drawn value is preselected.
    for (int i = 0; i < items; ++i)
        if (FDropDown->item(i)->text().toStdString() == row->ValueText)
            FDropDown->setCurrentRow(i);
    FEditor->hide();
    FColorButton->hide();
    FFontButton->hide();
    FDropDownOpen = true;
    FDropDown->show();
    FDropDown->setFocus();
}

// Writes the element whose name equals the chosen text, then closes the drop-down, rereads the
// values, replaces the buttons and takes focus back.
void TVXObjectInspector::ChooseDropDown(QListWidgetItem* item)
{
    TRow* row = Current();
    if (row && item && row->Kind == 0 && row->Instance) {
        for (const auto& [name, value] : row->Prop.Elements())
            if (item->text().toStdString() == name)
                WriteProperty(row->Instance, row->Prop, row->Prop.IsBoolean() ? QVariant(value != 0) : QVariant(value));
        MarkChanged(*row);
    }
    CloseDropDown();
    RefreshValues();
    SelectionChanged();
    setFocus();
}

void TVXObjectInspector::CloseDropDown()
{
    FDropDown->hide();
    // The event filter also clears this when the popup hides itself.
    FDropDownOpen = false;
}

// The start color is parsed from the drawn number; if parsing fails it stays 0.
void TVXObjectInspector::EditColor()
{
    TRow* row = Current();
    if (!row || !HasColorButton(*row) || !row->Instance)
        return;
    int number = 0;
    platform::TryStrToInt(row->ValueText, number);
    QColor color = NumberToColor(number);
    const unsigned generation = FRowsGeneration;
    // The dialog lets events run: a choice for a row no longer shown is dropped.
    if (!ChooseColor || !ChooseColor(color) || !StillShown(row, generation) || !row->Instance)
        return;
    // Going through the editor means a chosen color gets the same range check, marking and refusal
    // message as a typed value.
    ShowEditor();
    FEditor->setText(QString::number(ColorToNumber(color)));
    FEditor->setModified(true);
    WriteEditor();
    FEditor->hide();
}

// The start font is read from the property. A chosen font is written directly, without the editor.
void TVXObjectInspector::EditFont()
{
    TRow* row = Current();
    if (!row || !HasFontButton(*row) || !row->Instance)
        return;
    QFont font = ReadProperty(row->Instance, row->Prop).value<QFont>();
    const unsigned generation = FRowsGeneration;
    if (!ChooseFont || !ChooseFont(font) || !StillShown(row, generation) || !row->Instance)
        return;
    WriteProperty(row->Instance, row->Prop, font);
    MarkChanged(*row);
    RefreshValues();
}

void TVXObjectInspector::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A left press within 3 px of the separator starts dragging it and is not passed to the list,
    // so the selection stays.
    if (event->button() == Qt::LeftButton && std::abs(pos.x() - FSeparator) <= 3) {
        FDraggingSeparator = true;
        return;
    }
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The base press may already have changed the current row, and with it the rectangles, so the
    // press is tested against the new ones.
    if (FButtonRect.contains(pos) && !FDropDownOpen)
        OpenDropDown();
    else if (FValueRect.contains(pos))
        ShowEditor();
}

void TVXObjectInspector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (FDraggingSeparator) {
        // The separator stays at least 20 px from each edge; with a width of 300 it ranges over
        // 20..280. On a viewport narrower than 40 px it stays at 20.
        FSeparator = std::clamp(pos.x(), 20, std::max(20, viewport()->width() - 20));
        SelectionChanged();
        return;
    }
    if (std::abs(pos.x() - FSeparator) <= 3)
        viewport()->setCursor(Qt::SplitHCursor);
    else if (FValueRect.contains(pos))
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
    QListWidget::mouseMoveEvent(event);
}

void TVXObjectInspector::mouseReleaseEvent(QMouseEvent* event)
{
    if (FDraggingSeparator) {
        FDraggingSeparator = false;
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

// To the right of the separator, a double-click toggles an element or steps an enumeration. To the
// left, it opens the color dialog on color rows or expands or collapses expandable rows. Values
// and rectangles are refreshed afterwards.
void TVXObjectInspector::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int index = indexAt(pos).row();
    if (index < 0 || index >= RowCount())
        return;
    setCurrentRow(index);
    TRow& row = *FRows[static_cast<std::size_t>(index)];
    if (pos.x() > FSeparator) {
        if (row.Kind == 1)
            ToggleElement(row);
        else if (row.Prop.Kind == TPropKind::Enumeration)
            StepEnumeration(row);
    } else if (row.Kind == 0 && platform::ContainsText(row.Prop.Name, "COLOR") && HasColorButton(row)) {
        EditColor();
    } else if (row.Kind == 0
        && (row.Prop.Kind == TPropKind::Set
            || (row.Prop.Kind == TPropKind::Object && !platform::ContainsText(row.Prop.Name, "FONT")))) {
        ToggleExpanded(index);
    }
    setFocus();
    RefreshValues();
    SelectionChanged();
}

void TVXObjectInspector::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Reported as itemClicked for the current item and not passed on.
        if (QListWidgetItem* current = currentItem())
            emit itemClicked(current);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QListWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Keys with no text, such as arrows or F-keys, and any key while no row is selected go to the
    // list.
    if (event->text().isEmpty() || !Current()) {
        QListWidget::keyPressEvent(event);
        return;
    }
    if (!FEditor->isVisible()) {
        // Only a character typed opens the editor for typing: a control character (Tab,
        // Backspace, Escape) or a key with Ctrl, Alt or Meta (Ctrl+C, Ctrl+A) would empty the
        // value with no text to take its place.
        const QList<uint> typed = event->text().toUcs4();
        const bool printable
            = std::all_of(typed.cbegin(), typed.cend(), [](uint c) { return QChar::isPrint(static_cast<char32_t>(c)); })
            && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
        if (!printable) {
            QListWidget::keyPressEvent(event);
            return;
        }
        // A read-only editor keeps its text, so the typed key changes nothing.
        ShowEditor();
        if (!FEditor->isReadOnly())
            FEditor->clear();
    }
    // A copy is sent so the typed character goes into the editor as its first input.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QApplication::sendEvent(FEditor, &copy);
}

void TVXObjectInspector::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    // The value area depends on the width, so it is recomputed after every resize.
    SelectionChanged();
}

bool TVXObjectInspector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FDropDown) {
        // Hide also covers the popup closing itself on an outside click, which keeps FDropDownOpen
        // in step.
        if (event->type() == QEvent::Hide)
            FDropDownOpen = false;
        else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                ChooseDropDown(FDropDown->currentItem());
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Escape closes the drop-down without writing anything.
                CloseDropDown();
                setFocus();
                return true;
            }
        }
    }
    return QListWidget::eventFilter(watched, event);
}

} // namespace vxlib
