#include "platform/ui/DBControls.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <algorithm>
#include <limits>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& value)
{
    FFieldName = value;
    UpdateField();
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && FField != nullptr && FField->CanModify();
}

bool TFieldDataLink::EditField()
{
    if (!CanModify())
        return false;
    return Edit();
}

void TFieldDataLink::Reset()
{
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::UpdateField()
{
    TDataSet* dataSet = Active() ? DataSet() : nullptr;
    FField = dataSet != nullptr && !FFieldName.empty() ? dataSet->FindField(FFieldName) : nullptr;
    FModified = false;
    if (OnEditingChange)
        OnEditingChange();
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    if (field != nullptr && field != FField)
        return;
    Reset();
}

void TFieldDataLink::UpdateData()
{
    if (!FModified || FField == nullptr)
        return;
    if (OnUpdateData)
        OnUpdateData();
    FModified = false;
}

// ---------------------------------------------------------------------------------------------
// TDBControl

TDBControl::TDBControl()
{
    FLink.OnDataChange = [this] {
        FShowing = true;
        try {
            ShowValue();
        } catch (const std::exception&) {
            // A value that cannot be shown leaves the control as it was.
        }
        FShowing = false;
    };
    FLink.OnEditingChange = [this] { StateChanged(); };
    FLink.OnUpdateData = [this] {
        if (TField* field = FLink.Field())
            WriteValue(*field);
    };
}

TDBControl::~TDBControl()
{
    FLink.OnDataChange = nullptr;
    FLink.OnEditingChange = nullptr;
    FLink.OnUpdateData = nullptr;
    FLink.SetDataSource(nullptr);
}

bool TDBControl::UpdateRecord()
{
    if (!FLink.IsModified())
        return true;
    try {
        FLink.UpdateRecord();
    } catch (const std::exception& e) {
        ReportException(e);
        return false;
    }
    return true;
}

bool TDBControl::UserChanged()
{
    if (FShowing)
        return false;
    if (!FLink.Editing()) {
        bool editing = false;
        try {
            editing = FLink.EditField();
        } catch (const std::exception& e) {
            ReportException(e);
        }
        if (!editing) {
            FLink.Reset();
            return false;
        }
    }
    FLink.Modified();
    return true;
}

bool TDBControl::EscapeResets(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !FLink.IsModified())
        return false;
    FLink.Reset();
    event->accept();
    return true;
}

bool TDBControl::KeepUserValue(const std::function<void()>& keep)
{
    const bool wasEditing = FLink.Editing();
    if (!UserChanged())
        return false;
    if (!wasEditing) {
        FShowing = true;
        keep();
        FShowing = false;
        FLink.Modified();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text fields hold a number of characters: an editor takes no more, as the field would cut the
// rest when the value is written.

namespace {

// A line edit's limit follows its field (Qt's default where the field sets none).
void LimitLine(QLineEdit& edit, const TField* field)
{
    // Setting it puts the cursor at the end: only a change of the limit does.
    const int held = TextLimit(field);
    const int limit = held > 0 ? held : 32767;
    if (edit.maxLength() != limit)
        edit.setMaxLength(limit);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDBEdit

TDBEdit::TDBEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = cursorPosition();
        KeepUserValue([&] {
            setText(text);
            setCursorPosition(cursor);
        });
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (UpdateRecord())
            FLink.Reset();
    });
    StateChanged();
}

void TDBEdit::ShowValue()
{
    const TField* field = Field();
    LimitLine(*this, field);
    const QString value = field == nullptr ? QString() : ToQString(hasFocus() ? field->Text() : field->DisplayText());
    // While the user works in the edit, a value it shows already stays as it stands: a post
    // after each typed character leaves the cursor where the typing goes on.
    if (hasFocus() && value == text())
        return;
    setText(value);
    // A value wider than the field shows its beginning, as one reads it.
    if (!hasFocus())
        setCursorPosition(0);
}

void TDBEdit::WriteValue(TField& field)
{
    field.SetText(ToStdString(text()));
}

void TDBEdit::StateChanged()
{
    setReadOnly(!FLink.CanModify());
}

void TDBEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!FLink.IsModified())
        FLink.Reset(); // the edit text while focused
}

void TDBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (UpdateRecord() && !FLink.IsModified())
        FLink.Reset(); // the display text again
}

void TDBEdit::keyPressEvent(QKeyEvent* event)
{
    if (EscapeResets(event)) {
        selectAll();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TDBSpinEdit

namespace {

// The number part of a spin box text: without prefix, suffix and blanks.
QString NumberPart(QString text, const QString& prefix, const QString& suffix)
{
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

// Both "," and "." are read as the decimal separator.
bool ReadNumber(const QString& text, double& value)
{
    std::string number = ToStdString(text);
    const char separator = FormatSettings().DecimalSeparator;
    for (char& ch : number)
        if (ch == ',' || ch == '.')
            ch = separator;
    return TryStrToFloat(number, value);
}

} // namespace

TDBSpinEdit::TDBSpinEdit(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setRange(-1e9, 1e9);
    setDecimals(0);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        if (Showing())
            return;
        FNull = false;
        const QString typed = lineEdit()->text();
        const int cursor = lineEdit()->cursorPosition();
        KeepUserValue([&] {
            FNull = false;
            lineEdit()->setText(typed);
            lineEdit()->setCursorPosition(cursor);
        });
    });
    StateChanged();
}

QString TDBSpinEdit::textFromValue(double value) const
{
    if (FNull)
        return {};
    return ToQString(FloatToStrF(value, ffFixed, 15, decimals()));
}

double TDBSpinEdit::valueFromText(const QString& text) const
{
    double value = 0;
    ReadNumber(NumberPart(text, prefix(), suffix()), value);
    return value;
}

QValidator::State TDBSpinEdit::validate(QString& text, int& pos) const
{
    (void)pos;
    const QString number = NumberPart(text, prefix(), suffix());
    if (number.isEmpty())
        return QValidator::Intermediate;
    for (QChar ch : number)
        if (!ch.isDigit() && ch != QLatin1Char(',') && ch != QLatin1Char('.') && ch != QLatin1Char('-')
            && ch != QLatin1Char('+'))
            return QValidator::Invalid;
    // No more decimals than the box shows.
    const qsizetype separator = std::max(number.indexOf(QLatin1Char(',')), number.indexOf(QLatin1Char('.')));
    if (separator >= 0 && number.size() - separator - 1 > decimals())
        return QValidator::Invalid;
    double value = 0;
    if (!ReadNumber(number, value))
        return QValidator::Intermediate;
    return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TDBSpinEdit::ShowValue()
{
    const TField* field = Field();
    FNull = field == nullptr || field->IsNull();
    setValue(FNull ? 0.0 : field->AsFloat());
    // setValue leaves the text alone when the number stays: bring the empty state in as well.
    lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
}

void TDBSpinEdit::WriteValue(TField& field)
{
    // The text is what the user sees; the box's own value may lag behind it.
    const QString number = NumberPart(lineEdit()->text(), prefix(), suffix());
    double value = 0;
    if (number.isEmpty())
        field.Clear();
    else if (ReadNumber(number, value))
        field.SetAsFloat(value);
    else
        field.SetText(ToStdString(number));
}

void TDBSpinEdit::StateChanged()
{
    setReadOnly(!FLink.CanModify());
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusOutEvent(event);
    UpdateRecord();
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (EscapeResets(event))
        return;
    // Emptying the box makes the field empty.
    if (!FLink.IsModified() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        QDoubleSpinBox::keyPressEvent(event);
        if (NumberPart(lineEdit()->text(), prefix(), suffix()).isEmpty()) {
            const QString typed = lineEdit()->text();
            KeepUserValue([&] { lineEdit()->setText(typed); });
        }
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        UpdateRecord();
}

// ---------------------------------------------------------------------------------------------
// TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int item) {
        if (!KeepUserValue([&] { setCurrentIndex(item); }))
            return;
        if (!isEditable())
            UpdateRecord();
        emit Edited();
    });
    StateChanged();
}

void TDBComboBox::SetItems(const std::vector<std::string>& items, const std::vector<std::string>& values)
{
    clear();
    for (const std::string& item : items)
        addItem(ToQString(item));
    FValues = values;
    FValues.resize(values.empty() ? 0 : items.size());
    FLink.Reset();
}

void TDBComboBox::ShowValue()
{
    const TField* field = Field();
    // A list whose items stand for stored values shows texts of their own.
    if (QLineEdit* edit = lineEdit())
        LimitLine(*edit, FValues.empty() ? field : nullptr);
    if (field == nullptr) {
        setCurrentIndex(-1);
        if (isEditable())
            setEditText({});
        return;
    }
    const std::string value = field->AsString();
    // While the user types into the box, a value it shows already stays as it stands (as in
    // TDBEdit).
    if (isEditable() && hasFocus() && ToStdString(currentText()) == value)
        return;
    int item = -1;
    if (FValues.empty()) {
        item = findText(ToQString(value), Qt::MatchFixedString);
    } else {
        for (int i = 0; i < static_cast<int>(FValues.size()); ++i)
            if (SameText(FValues[static_cast<std::size_t>(i)], value)) {
                item = i;
                break;
            }
    }
    setCurrentIndex(item);
    if (isEditable() && item < 0)
        setEditText(ToQString(value));
}

void TDBComboBox::WriteValue(TField& field)
{
    const int item = isEditable() ? findText(currentText(), Qt::MatchFixedString) : currentIndex();
    // An item longer than the field holds is refused, not stored cut.
    if (!FValues.empty() && item >= 0 && item < static_cast<int>(FValues.size()))
        SetTextWhole(field, FValues[static_cast<std::size_t>(item)]);
    else
        SetTextWhole(field, ToStdString(currentText()));
}

void TDBComboBox::StateChanged()
{
    const bool writable = FLink.CanModify();
    if (QLineEdit* edit = lineEdit())
        edit->setReadOnly(!writable);
    if (isEditable() && lineEdit() != nullptr) {
        // What the user types is the value: no completion to a longer entry of the list (an
        // editable box completes by default, and Tab would take the completed text).
        setCompleter(nullptr);
        // Typing in an editable box changes the value as in an edit.
        disconnect(lineEdit(), &QLineEdit::textEdited, this, nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
            const int cursor = lineEdit()->cursorPosition();
            if (KeepUserValue([&] {
                    setEditText(text);
                    lineEdit()->setCursorPosition(cursor);
                }))
                emit Edited();
        });
    }
}

void TDBComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    UpdateRecord();
}

// ---------------------------------------------------------------------------------------------
// TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    StateChanged();
}

void TDBCheckBox::SetValueChecked(const std::string& value)
{
    FValueChecked = value;
    FLink.Reset();
}

void TDBCheckBox::SetValueUnchecked(const std::string& value)
{
    FValueUnchecked = value;
    FLink.Reset();
}

void TDBCheckBox::ShowValue()
{
    const TField* field = Field();
    bool checked = false;
    if (field != nullptr && !field->IsNull())
        checked = field->DataType() == ftBoolean ? field->AsBoolean() : SameText(field->AsString(), FValueChecked);
    setChecked(checked);
}

void TDBCheckBox::WriteValue(TField& field)
{
    if (field.DataType() == ftBoolean)
        field.SetAsBoolean(isChecked());
    else
        field.SetAsString(isChecked() ? FValueChecked : FValueUnchecked);
}

void TDBCheckBox::StateChanged()
{
}

void TDBCheckBox::nextCheckState()
{
    if (!UserChanged())
        return;
    QCheckBox::nextCheckState();
    UpdateRecord();
}

// ---------------------------------------------------------------------------------------------
// TDBMemo

namespace {

// The field holds CR LF line ends, the control LF.
QString MemoToControl(const std::string& text)
{
    return ToQString(StringReplace(text, "\r\n", "\n", rfReplaceAll));
}

std::string ControlToMemo(const QString& text)
{
    return StringReplace(ToStdString(text), "\n", "\r\n", rfReplaceAll);
}

} // namespace

TDBMemo::TDBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (Showing())
            return;
        KeepWithinField();
        const QString typed = toPlainText();
        const int cursor = textCursor().position();
        KeepUserValue([&] {
            setPlainText(typed);
            QTextCursor at = textCursor();
            at.setPosition(cursor);
            setTextCursor(at);
        });
    });
    StateChanged();
}

void TDBMemo::KeepWithinField()
{
    const int limit = TextLimit(Field());
    if (limit <= 0)
        return;
    // What was typed or pasted beyond the limit goes, from the cursor back (a line end takes
    // two characters in the field).
    const QSignalBlocker ruhe(this);
    QTextCursor at = textCursor();
    for (int over = ToQString(ControlToMemo(toPlainText())).size() - limit; over > 0 && at.position() > 0;
         over = ToQString(ControlToMemo(toPlainText())).size() - limit) {
        at.clearSelection();
        at.setPosition(std::max(0, at.position() - over), QTextCursor::KeepAnchor);
        at.removeSelectedText();
    }
    setTextCursor(at);
}

void TDBMemo::ShowValue()
{
    const TField* field = Field();
    setPlainText(field == nullptr ? QString() : MemoToControl(field->AsString()));
}

void TDBMemo::WriteValue(TField& field)
{
    field.SetAsString(ControlToMemo(toPlainText()));
}

void TDBMemo::StateChanged()
{
    setReadOnly(!FLink.CanModify());
}

void TDBMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    UpdateRecord();
}

void TDBMemo::keyPressEvent(QKeyEvent* event)
{
    if (EscapeResets(event))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace platform
