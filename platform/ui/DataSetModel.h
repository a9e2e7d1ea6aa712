#pragma once
// TDataSetModel: a Qt table model over the dataset behind a TDataSource.
//
// One row per record the dataset shows, one column per field (all visible fields, or the
// columns the screen lists). The model follows the dataset through a data link whose window of
// record buffers covers every record, so rows are read from the dataset's own buffers and
// reading a cell never moves the dataset or fires its scroll events. Moving the current row
// (SetCurrentRow, which the grid view calls when the user selects a row) moves the dataset;
// the dataset's moves come back as CurrentRowChanged.
//
// Editing goes through the dataset: setData moves to the row, puts the dataset into edit state
// (through the data source, which must allow AutoEdit) and sets the field from the text; the
// record is posted when the dataset leaves the row or the screen posts it. A text that does not
// convert, or that the field or the dataset refuses, changes nothing (a dataset that was put
// into edit for it goes back to browsing) and is announced by InputRefused with a German
// message, which the grid shows at the cell.
//
// A new record that nobody has filled in is given up, never posted, wherever it is left: for
// another row of the grid, with Escape, for another control or another screen. What the
// dataset's new-record rules put into it (defaults, keys) does not count as filled in: the
// record counts as changed only once a value differs from what it held when it was begun.
//
// Cells show the field's display text, or the column's display format (FormatFloat for numbers,
// FormatDateTime for dates); check-box columns show a check state from the column's checked and
// unchecked values. Screens colour cells through OnGetCellStyle, which runs with the row's
// record made the dataset's active buffer, so it can read any field of that row.
#include "platform/rtl/Variant.h"

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TDataSource;
class TDataSet;
class TField;

// Model roles beyond Qt's.
enum TGridRole : int {
    // The key by which grid layouts name a column (a field name, or a header text).
    ColumnKeyRole = Qt::UserRole + 1,
    // The values a cell's editor offers (a QStringList); none: free text.
    PickListRole = Qt::UserRole + 2,
    // The characters a cell's text may have (an int); none: no limit.
    TextLimitRole = Qt::UserRole + 3,
};

// One column of a data grid.
struct TGridColumn {
    TGridColumn(std::string fieldName = {}, std::string title = {}, std::string displayFormat = {})
        : FieldName(std::move(fieldName))
        , Title(std::move(title))
        , DisplayFormat(std::move(displayFormat))
    {
    }
    // A check-box column over a field holding `checked` or `unchecked`.
    static TGridColumn CheckBoxColumn(
        std::string fieldName, std::string checked, std::string unchecked, std::string title = {})
    {
        TGridColumn column(std::move(fieldName), std::move(title));
        column.CheckBox = true;
        column.CheckedValue = std::move(checked);
        column.UncheckedValue = std::move(unchecked);
        return column;
    }

    std::string FieldName;
    std::string Title; // empty: the field's display label
    std::string DisplayFormat; // empty: the field's display text
    Qt::Alignment Alignment = {}; // none: numbers right, other values left
    bool ReadOnly = false;
    // A check box instead of text: the field holds CheckedValue or UncheckedValue (texts,
    // compared ignoring case). Both empty on a Boolean field: its own value.
    bool CheckBox = false;
    std::string CheckedValue;
    std::string UncheckedValue;
    // Values the cell editor offers (a pick list); empty: free text.
    std::vector<std::string> PickList;
    // What an empty (null) value shows.
    std::string NullText;
};

// The operator's message for a text the field refused (the field's own conversion and range
// errors in German, any other refusal with its own text).
std::string InputRefusalText(const TField& field, const std::string& title, const std::string& text, const std::exception& error);

// The look of one cell; invalid colours and no alignment keep the grid's own.
struct TCellStyle {
    QColor Background;
    QColor Foreground;
    bool Bold = false;
    Qt::Alignment Alignment = {};
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* value);
    TDataSet* DataSet() const;

    // The columns; empty: every field whose Visible is set, in field order.
    const std::vector<TGridColumn>& Columns() const { return FColumns; }
    void SetColumns(std::vector<TGridColumn> columns);
    // The field shown in a column; nullptr while the dataset is closed or has no such field.
    TField* ColumnField(int column) const;
    // Index of the column of that field (names compared ignoring case), or -1.
    int ColumnOfField(std::string_view fieldName) const;
    // The column's settings (a column of its own for the all-fields default).
    const TGridColumn& Column(int column) const;

    // A read-only model refuses every edit.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

    // The row of the dataset's current record; -1 when there is none.
    int CurrentRow() const;
    // Moves the dataset to the record of the row (giving up a new record nobody filled in,
    // posting any other pending edit first); false when the dataset refused (the error has been
    // shown).
    bool SetCurrentRow(int row);

    // The dataset holds a new record that nobody has changed since it was begun.
    bool NewRowUntouched() const;
    // Gives up such a record; true when it did.
    bool CancelUntouchedNewRow();
    // Takes back the pending insert or edit of an editable grid (Escape); true when there was
    // one.
    bool CancelRow();

    // Runs `action` with the row's record as the dataset's active buffer (fields read that
    // row); nothing when the row does not exist.
    void WithRow(int row, const std::function<void()>& action) const;

    using TGetCellStyleEvent = std::function<void(int row, int column, TField* field, TCellStyle& style)>;
    TGetCellStyleEvent OnGetCellStyle;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void CurrentRowChanged(int row);
    // An edit of the cell was refused; `message` says why, in words for the operator.
    void InputRefused(const QModelIndex& index, const QString& message);

private:
    class TLink;
    friend class TLink;

    // The link's notifications.
    void Rebuild();
    void DataChanged();
    void Scrolled();
    void RecordChanged(TField* field);
    void EditingChanged();

    void ResolveFields();
    void FitWindow();
    bool CanRead() const;
    QString CellText(int column) const;
    bool CellChecked(int column) const;
    TCellStyle CellStyle(int row, int column) const;
    bool EditCell(int row, int column, const std::string& text, const std::function<void(TField&)>& change);
    std::optional<std::vector<Variant>> RecordValues() const;
    void TakeNewRowValues();

    std::unique_ptr<TLink> FLink;
    std::vector<TGridColumn> FColumns;
    // What the model shows: the listed columns, or one per visible field.
    std::vector<TGridColumn> FShown;
    std::vector<TField*> FFields;
    int FRowCount = 0;
    int FCurrentRow = -1;
    bool FReadOnly = false;
    // The new record being inserted: counted up for each one; what it held once its
    // new-record rules had run (none yet: the dataset's Modified stands in).
    int FNewRow = 0;
    bool FInserting = false;
    std::optional<std::vector<Variant>> FNewRowValues;
};

} // namespace platform
