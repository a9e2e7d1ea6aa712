#include "platform/ui/DataSetModel.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtText.h"
#include "platform/ui/QtPromptService.h"

#include <QFont>
#include <QStringList>
#include <algorithm>

namespace platform {

namespace {

// The most rows a model shows; a larger dataset shows this many around its current record.
constexpr int MaxRows = 1 << 20;

bool IsNumeric(const TField* field)
{
    return dynamic_cast<const TNumericField*>(field) != nullptr;
}


} // namespace

class TDataSetModel::TLink : public TDataLink {
public:
    explicit TLink(TDataSetModel& model)
        : FModel(model)
    {
    }

protected:
    void ActiveChanged() override { FModel.Rebuild(); }
    void LayoutChanged() override { FModel.Rebuild(); }
    void DataSetChanged() override { FModel.DataChanged(); }
    void DataSetScrolled(int distance) override
    {
        if (distance == 0)
            FModel.Scrolled();
        else
            FModel.DataChanged();
    }
    void RecordChanged(TField* field) override { FModel.RecordChanged(field); }
    void EditingChanged() override { FModel.EditingChanged(); }

private:
    TDataSetModel& FModel;
};

TDataSetModel::TDataSetModel(QObject* parent)
    : QAbstractTableModel(parent)
    , FLink(std::make_unique<TLink>(*this))
{
}

TDataSetModel::~TDataSetModel()
{
    // The link leaves its data source without calling back a half-destroyed model.
    FLink->SetDataSource(nullptr);
}

TDataSource* TDataSetModel::DataSource() const
{
    return FLink->DataSource();
}

void TDataSetModel::SetDataSource(TDataSource* value)
{
    FLink->SetDataSource(value);
    Rebuild();
}

TDataSet* TDataSetModel::DataSet() const
{
    return FLink->DataSet();
}

void TDataSetModel::SetColumns(std::vector<TGridColumn> columns)
{
    FColumns = std::move(columns);
    Rebuild();
}

TField* TDataSetModel::ColumnField(int column) const
{
    if (column < 0 || column >= static_cast<int>(FFields.size()))
        return nullptr;
    return FFields[static_cast<std::size_t>(column)];
}

int TDataSetModel::ColumnOfField(std::string_view fieldName) const
{
    for (int i = 0; i < static_cast<int>(FShown.size()); ++i)
        if (SameText(FShown[static_cast<std::size_t>(i)].FieldName, fieldName))
            return i;
    return -1;
}

const TGridColumn& TDataSetModel::Column(int column) const
{
    return FShown.at(static_cast<std::size_t>(column));
}

void TDataSetModel::SetReadOnly(bool value)
{
    FReadOnly = value;
    if (FRowCount > 0 && !FShown.empty())
        emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FShown.size()) - 1));
}

bool TDataSetModel::CanRead() const
{
    if (!FLink->Active() || DataSet() == nullptr)
        return false;
    const TDataSetState state = DataSet()->State();
    return state == dsBrowse || state == dsEdit || state == dsInsert;
}

int TDataSetModel::CurrentRow() const
{
    if (!CanRead() || FLink->RecordCount() == 0)
        return -1;
    return FLink->ActiveRecord();
}

bool TDataSetModel::SetCurrentRow(int row)
{
    if (!CanRead() || row < 0 || row >= FLink->RecordCount())
        return false;
    const int current = CurrentRow();
    if (row == current)
        return true;
    TDataSet* dataSet = DataSet();
    try {
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
            // Giving up or posting the pending record moves the rows: the row's record is
            // found again by its bookmark.
            TBookmark target;
            WithRow(row, [&] { target = dataSet->GetBookmark(); });
            if (!target.empty()) {
                if (!FReadOnly)
                    CancelUntouchedNewRow();
                dataSet->GotoBookmark(target);
                return dataSet->CompareBookmarks(dataSet->GetBookmark(), target) == 0;
            }
        }
        dataSet->MoveBy(row - current);
    } catch (const std::exception& e) {
        ReportException(e);
        return false;
    }
    return CurrentRow() == row;
}

std::optional<std::vector<Variant>> TDataSetModel::RecordValues() const
{
    TDataSet* dataSet = DataSet();
    std::vector<Variant> values;
    try {
        for (int i = 0; i < dataSet->Fields().Count(); ++i) {
            const TField& field = dataSet->Fields()[i];
            if (field.FieldKind() == fkData)
                values.push_back(field.AsVariant());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return values;
}

void TDataSetModel::TakeNewRowValues()
{
    if (FInserting && !FNewRowValues && FLink->Active() && DataSet() != nullptr && DataSet()->State() == dsInsert)
        FNewRowValues = RecordValues();
}

bool TDataSetModel::NewRowUntouched() const
{
    TDataSet* dataSet = DataSet();
    if (!FInserting || !FLink->Active() || dataSet == nullptr || dataSet->State() != dsInsert)
        return false;
    // Before the values are taken only the program has written: its own writes count.
    if (!FNewRowValues)
        return !dataSet->Modified();
    const std::optional<std::vector<Variant>> now = RecordValues();
    return now && *now == *FNewRowValues;
}

bool TDataSetModel::CancelUntouchedNewRow()
{
    if (!NewRowUntouched())
        return false;
    DataSet()->Cancel();
    return true;
}

bool TDataSetModel::CancelRow()
{
    TDataSet* dataSet = FReadOnly || !CanRead() ? nullptr : DataSet();
    if (dataSet == nullptr || (dataSet->State() != dsEdit && dataSet->State() != dsInsert))
        return false;
    try {
        dataSet->Cancel();
    } catch (const std::exception& e) {
        ReportException(e);
    }
    return true;
}

void TDataSetModel::WithRow(int row, const std::function<void()>& action) const
{
    if (!CanRead() || row < 0 || row >= FLink->RecordCount())
        return;
    const int saved = FLink->ActiveRecord();
    FLink->SetActiveRecord(row);
    try {
        action();
    } catch (...) {
        FLink->SetActiveRecord(saved);
        throw;
    }
    FLink->SetActiveRecord(saved);
}

// --- Following the dataset

void TDataSetModel::ResolveFields()
{
    FShown.clear();
    FFields.clear();
    TDataSet* dataSet = FLink->Active() ? DataSet() : nullptr;
    if (!FColumns.empty()) {
        FShown = FColumns;
        for (const TGridColumn& column : FShown)
            FFields.push_back(dataSet != nullptr ? dataSet->FindField(column.FieldName) : nullptr);
        return;
    }
    if (dataSet == nullptr)
        return;
    for (int i = 0; i < dataSet->Fields().Count(); ++i) {
        TField& field = dataSet->Fields()[i];
        if (!field.Visible())
            continue;
        TGridColumn column;
        column.FieldName = field.FieldName();
        column.CheckBox = field.DataType() == ftBoolean;
        FShown.push_back(std::move(column));
        FFields.push_back(&field);
    }
}

void TDataSetModel::FitWindow()
{
    // The window is sized while browsing: an edit or insert in progress keeps its buffers.
    TDataSet* dataSet = DataSet();
    if (!FLink->Active() || dataSet == nullptr || dataSet->State() != dsBrowse)
        return;
    // One buffer more than the records, so an inserted record still fits.
    const int known = dataSet->RecordCount();
    if (known >= 0)
        FLink->SetBufferCount(std::min(known + 2, MaxRows));
    while (FLink->RecordCount() >= FLink->BufferCount() && FLink->BufferCount() < MaxRows)
        FLink->SetBufferCount(std::min(FLink->BufferCount() * 2, MaxRows));
}

void TDataSetModel::Rebuild()
{
    beginResetModel();
    ResolveFields();
    FitWindow();
    FRowCount = CanRead() ? FLink->RecordCount() : 0;
    FCurrentRow = CurrentRow();
    endResetModel();
    emit CurrentRowChanged(FCurrentRow);
}

void TDataSetModel::DataChanged()
{
    FitWindow();
    const int count = CanRead() ? FLink->RecordCount() : 0;
    if (count > FRowCount) {
        beginInsertRows({}, FRowCount, count - 1);
        FRowCount = count;
        endInsertRows();
    } else if (count < FRowCount) {
        beginRemoveRows({}, count, FRowCount - 1);
        FRowCount = count;
        endRemoveRows();
    }
    if (FRowCount > 0) {
        if (!FShown.empty())
            emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FShown.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, FRowCount - 1);
    }
    Scrolled();
}

void TDataSetModel::Scrolled()
{
    const int previous = FCurrentRow;
    FCurrentRow = CurrentRow();
    if (previous == FCurrentRow)
        return;
    for (int row : {previous, FCurrentRow})
        if (row >= 0 && row < FRowCount)
            emit headerDataChanged(Qt::Vertical, row, row);
    emit CurrentRowChanged(FCurrentRow);
}

void TDataSetModel::RecordChanged(TField* field)
{
    // The whole row: a calculated column or a cell style may depend on the changed field.
    (void)field;
    const int row = CurrentRow();
    if (row >= 0 && row < FRowCount && !FShown.empty())
        emit dataChanged(index(row, 0), index(row, static_cast<int>(FShown.size()) - 1));
}

void TDataSetModel::EditingChanged()
{
    const bool inserting = FLink->Editing() && DataSet() != nullptr && DataSet()->State() == dsInsert;
    if (inserting != FInserting) {
        FInserting = inserting;
        FNewRowValues.reset();
        if (inserting) {
            // The record's new-record rules run once the insert has begun: what it holds when
            // they are through is taken as its unchanged state.
            const int newRow = ++FNewRow;
            QMetaObject::invokeMethod(
                this, [this, newRow] {
                    if (newRow == FNewRow)
                        TakeNewRowValues();
                },
                Qt::QueuedConnection);
        }
    }
    const int row = CurrentRow();
    if (row >= 0 && row < FRowCount)
        emit headerDataChanged(Qt::Vertical, row, row);
}

// --- Cells

QString TDataSetModel::CellText(int column) const
{
    const TField* field = FFields[static_cast<std::size_t>(column)];
    if (field == nullptr)
        return {};
    const TGridColumn& settings = FShown[static_cast<std::size_t>(column)];
    if (!settings.NullText.empty() && field->IsNull())
        return ToQString(settings.NullText);
    if (!settings.DisplayFormat.empty() && !field->IsNull()) {
        if (IsNumeric(field))
            return ToQString(FormatFloat(settings.DisplayFormat, field->AsFloat()));
        if (dynamic_cast<const TDateTimeField*>(field) != nullptr)
            return ToQString(FormatDateTime(settings.DisplayFormat, field->AsDateTime()));
    }
    return ToQString(field->DisplayText());
}

bool TDataSetModel::CellChecked(int column) const
{
    const TField* field = FFields[static_cast<std::size_t>(column)];
    const TGridColumn& settings = FShown[static_cast<std::size_t>(column)];
    if (field == nullptr || field->IsNull())
        return false;
    if (settings.CheckedValue.empty() && settings.UncheckedValue.empty())
        return field->AsBoolean();
    return SameText(field->AsString(), settings.CheckedValue);
}

TCellStyle TDataSetModel::CellStyle(int row, int column) const
{
    TCellStyle style;
    if (OnGetCellStyle)
        OnGetCellStyle(row, column, FFields[static_cast<std::size_t>(column)], style);
    return style;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    if (!index.isValid() || row >= FRowCount || column >= static_cast<int>(FShown.size()))
        return {};
    const TGridColumn& settings = FShown[static_cast<std::size_t>(column)];
    const TField* field = FFields[static_cast<std::size_t>(column)];
    if (role == TextLimitRole) {
        const int limit = settings.CheckBox ? 0 : TextLimit(field);
        return limit > 0 ? QVariant(limit) : QVariant();
    }
    QVariant result;
    try {
        WithRow(row, [&] {
            switch (role) {
            case Qt::DisplayRole:
                if (!settings.CheckBox)
                    result = CellText(column);
                break;
            case Qt::EditRole:
                if (field != nullptr && !settings.CheckBox)
                    result = ToQString(field->Text());
                break;
            case PickListRole:
                if (!settings.PickList.empty()) {
                    QStringList items;
                    for (const std::string& item : settings.PickList)
                        items << ToQString(item);
                    result = items;
                }
                break;
            case Qt::CheckStateRole:
                if (settings.CheckBox)
                    result = CellChecked(column) ? Qt::Checked : Qt::Unchecked;
                break;
            case Qt::TextAlignmentRole: {
                Qt::Alignment alignment = CellStyle(row, column).Alignment;
                if (alignment == Qt::Alignment())
                    alignment = settings.Alignment;
                if (alignment == Qt::Alignment())
                    alignment = IsNumeric(field) ? Qt::AlignRight : Qt::AlignLeft;
                if ((alignment & Qt::AlignVertical_Mask) == 0)
                    alignment |= Qt::AlignVCenter;
                result = QVariant::fromValue(alignment);
                break;
            }
            case Qt::BackgroundRole: {
                const QColor color = CellStyle(row, column).Background;
                if (color.isValid())
                    result = color;
                break;
            }
            case Qt::ForegroundRole: {
                const QColor color = CellStyle(row, column).Foreground;
                if (color.isValid())
                    result = color;
                break;
            }
            case Qt::FontRole:
                if (CellStyle(row, column).Bold) {
                    QFont font;
                    font.setBold(true);
                    result = font;
                }
                break;
            default:
                break;
            }
        });
    } catch (const std::exception&) {
        // A value that cannot be shown leaves the cell empty.
        return {};
    }
    return result;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(FShown.size()))
            return {};
        const TGridColumn& settings = FShown[static_cast<std::size_t>(section)];
        if (role == ColumnKeyRole)
            return ToQString(settings.FieldName);
        if (role != Qt::DisplayRole)
            return {};
        if (!settings.Title.empty())
            return ToQString(settings.Title);
        const TField* field = FFields[static_cast<std::size_t>(section)];
        return ToQString(field != nullptr ? field->DisplayLabel() : settings.FieldName);
    }
    if (role != Qt::DisplayRole || section != FCurrentRow || !CanRead())
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    // The row indicator: the current record, being edited or inserted.
    switch (DataSet()->State()) {
    case dsEdit:
        return QStringLiteral("I");
    case dsInsert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid() || index.column() >= static_cast<int>(FShown.size()))
        return result;
    const TGridColumn& settings = FShown[static_cast<std::size_t>(index.column())];
    const TField* field = FFields[static_cast<std::size_t>(index.column())];
    const TDataSource* source = DataSource();
    const bool editable = !FReadOnly && !settings.ReadOnly && field != nullptr && source != nullptr
        && (source->AutoEdit() || FLink->Editing()) && field->CanModify();
    if (editable)
        result |= settings.CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return result;
}

std::string InputRefusalText(const TField& field, const std::string& title, const std::string& text, const std::exception& error)
{
    const std::string name = title.empty() ? field.DisplayName() : title;
    const std::string shown = "\u201E" + text + "\u201C";
    if (dynamic_cast<const EConvertError*>(&error) != nullptr) {
        std::string what = "kein gültiger Wert";
        if (dynamic_cast<const TIntegerField*>(&field) != nullptr || dynamic_cast<const TLargeintField*>(&field) != nullptr)
            what = "keine gültige ganze Zahl";
        else if (IsNumeric(&field))
            what = "keine gültige Zahl";
        else if (dynamic_cast<const TDateTimeField*>(&field) != nullptr)
            what = "kein gültiges Datum";
        else if (dynamic_cast<const TBooleanField*>(&field) != nullptr)
            what = "kein gültiger Wahrheitswert";
        return name + ": " + shown + " ist " + what + ".";
    }
    if (dynamic_cast<const ERangeError*>(&error) != nullptr)
        return name + ": " + shown + " liegt außerhalb des erlaubten Bereichs.";
    if (dynamic_cast<const ETextTooLong*>(&error) != nullptr)
        return name + ": " + shown + " ist länger als die " + std::to_string(TextLimit(&field)) + " Zeichen des Feldes.";
    return error.what();
}

bool TDataSetModel::EditCell(int row, int column, const std::string& text, const std::function<void(TField&)>& change)
{
    TField* field = ColumnField(column);
    if (field == nullptr || !(flags(index(row, column)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    if (!SetCurrentRow(row))
        return false;
    TDataSet* dataSet = DataSet();
    const bool wasEditing = FLink->Editing();
    // A new record typed into before its values were taken: they are taken before the change.
    TakeNewRowValues();
    try {
        if (!wasEditing && !FLink->Edit())
            return false;
        change(*field);
    } catch (const std::exception& e) {
        // A refused text changes nothing: an edit begun for it alone is taken back.
        if (!wasEditing && dataSet != nullptr && dataSet->State() == dsEdit && !dataSet->Modified()) {
            try {
                dataSet->Cancel();
            } catch (const std::exception&) {
            }
        }
        emit InputRefused(index(row, column),
            ToQString(InputRefusalText(*field, FShown[static_cast<std::size_t>(column)].Title, text, e)));
        return false;
    }
    return true;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= FRowCount || index.column() >= static_cast<int>(FShown.size()))
        return false;
    const TGridColumn& settings = FShown[static_cast<std::size_t>(index.column())];
    if (settings.CheckBox && role == Qt::CheckStateRole) {
        const bool checked = value.toInt() == Qt::Checked;
        return EditCell(index.row(), index.column(), {}, [&](TField& field) {
            if (settings.CheckedValue.empty() && settings.UncheckedValue.empty())
                field.SetAsBoolean(checked);
            else
                field.SetAsString(checked ? settings.CheckedValue : settings.UncheckedValue);
        });
    }
    if (settings.CheckBox || role != Qt::EditRole)
        return false;
    const std::string text = value.toString().toStdString();
    return EditCell(index.row(), index.column(), text, [&](TField& field) { SetTextWhole(field, text); });
}

} // namespace platform
