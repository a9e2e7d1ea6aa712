#pragma once
// Data-aware editors: Qt controls that show one field of the current record of a data source
// and write what the user enters back into it.
//
// Each control holds a TFieldDataLink to its DataSource and DataField. It shows the field's
// display text (its edit text while the control has the focus), follows every move and change
// of the dataset, and is read-only when the field or the dataset cannot be modified. The first
// change the user makes puts the dataset into edit state (the data source must allow AutoEdit);
// the value is written into the field when the control loses the focus, when the user confirms
// (Enter), and when the dataset posts. Escape brings back the field's value. A value the field
// refuses (a text that is no number, a value out of range) is shown as an error message box and
// the control keeps the user's text.
//
// An edit, an editable list and a memo on a text field take no more characters than the field
// holds, so that writing the value never cuts it.
//
// Check boxes and lists without free text write at once when the user changes them.
#include "platform/db/DataSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>

class QKeyEvent;
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The link of a control to one field.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value);
    // The field while the dataset is active and has it; nullptr otherwise.
    TField* Field() const { return FField; }
    // The control may write: the link is not read-only and the field can be modified.
    bool CanModify() const;
    // Puts the dataset into edit state (through the data source); true when it is editing.
    bool EditField();
    // The control holds a value the field does not have yet.
    bool IsModified() const { return FModified; }
    void Modified() { FModified = true; }
    // Forgets the control's value and shows the field's again.
    void Reset();

    // Show the field's value (also after Reset and when the field changed).
    std::function<void()> OnDataChange;
    // The editing state or the writability changed.
    std::function<void()> OnEditingChange;
    // Write the control's value into the field.
    std::function<void()> OnUpdateData;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

private:
    void UpdateField();

    std::string FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
};

// What the data-aware controls share: the link and the writing of the control's value.
class TDBControl {
public:
    TDBControl();
    virtual ~TDBControl();
    TDBControl(const TDBControl&) = delete;
    TDBControl& operator=(const TDBControl&) = delete;

    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* value) { FLink.SetDataSource(value); }
    const std::string& DataField() const { return FLink.FieldName(); }
    void SetDataField(const std::string& value) { FLink.SetFieldName(value); }
    TField* Field() const { return FLink.Field(); }
    bool ReadOnly() const { return FLink.ReadOnly(); }
    void SetReadOnly(bool value)
    {
        FLink.SetReadOnly(value);
        StateChanged();
    }
    TFieldDataLink& DataLink() { return FLink; }

    // Writes a pending value into the field; false when the field refused it (shown).
    bool UpdateRecord();

protected:
    // Shows the field's value (nothing while there is no field).
    virtual void ShowValue() = 0;
    // Writes the control's value into the field.
    virtual void WriteValue(TField& field) = 0;
    // Adjusts read-only and enabled states.
    virtual void StateChanged() = 0;
    // The user changed the value: puts the dataset into edit state, or shows the field's value
    // again when that is not possible; true when the change may stand.
    bool UserChanged();
    // UserChanged for a control whose value the switch into edit state overwrites (it shows
    // the field's value again): `keep` puts the user's value back.
    bool KeepUserValue(const std::function<void()>& keep);
    bool Showing() const { return FShowing; }
    // Escape while the control holds a value of its own: the field's value comes back; true
    // when the key was used so.
    bool EscapeResets(QKeyEvent* event);

    TFieldDataLink FLink;

private:
    bool FShowing = false;
};

class TDBEdit : public QLineEdit, public TDBControl {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

protected:
    void ShowValue() override;
    void WriteValue(TField& field) override;
    void StateChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A number with Decimals decimals between Minimum and Maximum, an optional unit behind it, in
// the program's number notation. An empty field shows an empty box.
class TDBSpinEdit : public QDoubleSpinBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDBSpinEdit(QWidget* parent = nullptr);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

protected:
    void ShowValue() override;
    void WriteValue(TField& field) override;
    void StateChanged() override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FNull = true;
};

// A list of texts. Without Values the chosen text is the field's value; with Values (one per
// item) the item's value is stored and the item whose value the field holds is shown. An
// editable box takes free text as well and writes it like an edit.
class TDBComboBox : public QComboBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDBComboBox(QWidget* parent = nullptr);

    void SetItems(const std::vector<std::string>& items, const std::vector<std::string>& values = {});

signals:
    // The user picked or typed a value, and the box holds it (an editable box: as a pending
    // value that UpdateRecord writes; a list without free text: written already). Not sent for
    // what the box shows of the field.
    void Edited();

protected:
    void ShowValue() override;
    void WriteValue(TField& field) override;
    void StateChanged() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<std::string> FValues;
};

// A Boolean field, or a field holding ValueChecked / ValueUnchecked (texts compared ignoring
// case; any other value shows unchecked).
class TDBCheckBox : public QCheckBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* parent = nullptr);

    const std::string& ValueChecked() const { return FValueChecked; }
    void SetValueChecked(const std::string& value);
    const std::string& ValueUnchecked() const { return FValueUnchecked; }
    void SetValueUnchecked(const std::string& value);

protected:
    void ShowValue() override;
    void WriteValue(TField& field) override;
    void StateChanged() override;
    void nextCheckState() override;

private:
    std::string FValueChecked = "True";
    std::string FValueUnchecked = "False";
};

// The text of a memo or string field, several lines. On a string field it takes no more
// characters than the field holds.
class TDBMemo : public QPlainTextEdit, public TDBControl {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);

private:
    void KeepWithinField();

protected:
    void ShowValue() override;
    void WriteValue(TField& field) override;
    void StateChanged() override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace platform
