/*
 * Implements the dataset framework's slots over rows kept in memory. Each stored row is a block of
 * bytes holding a null byte and a value for each table field, plus a map of BLOB bytes by field
 * index. FVisible lists the indexes of the rows that pass the master-detail condition and
 * OnFilterRecord; it is rebuilt whenever rows, filters or the master change, and FCursor is a
 * position in it, with −1 before the first row and the count after the last. A record buffer holds
 * the data area, an 8-byte bookmark area (row id and flag) and the calculated-field area. BLOB
 * writes wait in FPendingBlobs until Post moves them into the row or Cancel drops them.
 */
#include "MemDataSet.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>

namespace dbtest {

using namespace platform;

namespace {

// The row id sits at FDataSize, the bookmark flag at FDataSize + 4, and three bytes pad the area.
// Only the 4-byte id serves as the bookmark.
constexpr int BookmarkBytes = 8; // int32 id, flag byte, padding

// Returns the bytes a field's value takes in a row, not counting its null byte. A string of size
// 20 takes 21 bytes, with room for the terminator. A wide string of size 4 takes (4+1)·2 = 10
// bytes. BLOB types take none because their bytes live in the row's Blobs map. Every type not
// listed, such as Largeint, Float, Currency and the date types, takes 8 bytes.
int StoredWidth(TFieldType type, int size)
{
    switch (type) {
    case ftString:
        return size + 1;
    case ftWideString:
        return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftAutoInc:
        return 4;
    case ftBytes:
        return size;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
        return 0;
    default:
        return 8;
    }
}

// A BLOB value being read or written; a written value goes back to the dataset when the
// stream is released.
class TMemBlobStream : public TMemoryStream {
public:
    // Read and read-write streams start with the current BLOB bytes, rewound to position 0. A
    // write-only stream starts empty, so whatever is written replaces the value.
    TMemBlobStream(TMemDataSet& dataSet, TField* field, TBlobStreamMode mode)
        : FDataSet(dataSet)
        , FField(field)
        , FMode(mode)
    {
        if (mode != bmWrite) {
            const std::string bytes = dataSet.LoadBlob(field);
            Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            SetPosition(0);
        }
    }
    // Every mode except read hands the whole contents back through StoreBlob. StoreBlob raises
    // once the dataset has left edit or insert state, and an exception escaping a destructor would
    // terminate the program, so it is dropped here.
    ~TMemBlobStream() override
    {
        if (FMode == bmRead)
            return;
        try {
            FDataSet.StoreBlob(FField, std::string(Bytes()));
        } catch (...) {
        }
    }

private:
    TMemDataSet& FDataSet;
    TField* FField;
    TBlobStreamMode FMode;
};

} // namespace

TMemDataSet::TMemDataSet()
    : FMasterLink(this)
{
    // A master that moves to another record or is disabled changes which detail rows pass, so both
    // cases rebuild the visible rows.
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterChanged(); };
}

TMemDataSet::~TMemDataSet()
{
    Close();
    delete[] FFilterBuffer;
}

void TMemDataSet::AddTableField(const std::string& name, TFieldType type, int size, bool required)
{
    FTable.push_back({name, type, size, required});
}

void TMemDataSet::SetMasterSource(TDataSource* value)
{
    // A master source that already leads back to this dataset would form a loop of links, so it is
    // refused.
    if (value != nullptr && IsLinkedTo(value))
        DatabaseError("Circular datalinks are not allowed", this);
    FMasterLink.SetDataSource(value);
}

// --- Buffers

TRecordBuffer TMemDataSet::AllocRecordBuffer()
{
    // The zero-filled buffer holds the data area and bookmark area (FCalcStart bytes) followed by
    // the calculated fields. FCalcStart is only known after InternalOpen.
    return new std::uint8_t[static_cast<std::size_t>(FCalcStart + CalcFieldsSize())]();
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

std::int32_t TMemDataSet::BufferId(TRecordBuffer buffer) const
{
    std::int32_t id;
    std::memcpy(&id, buffer + FDataSize, 4);
    return id;
}

void TMemDataSet::SetBufferId(TRecordBuffer buffer, std::int32_t id) const
{
    std::memcpy(buffer + FDataSize, &id, 4);
}

// Picks the buffer that field reads and writes use in the current state. In browse state an empty
// dataset yields nullptr, so GetFieldData reports every field as null. In filter state the buffer
// is the one RowPasses has just filled.
TRecordBuffer TMemDataSet::RecordBuffer() const
{
    switch (State()) {
    case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer;
    default:
        return nullptr;
    }
}

int TMemDataSet::FieldOffset(const TField* field) const
{
    // FieldNo counts table fields from 1, so it selects the offset computed at open. Calculated
    // and lookup fields use their own area instead.
    return FOffsets[static_cast<std::size_t>(field->FieldNo() - 1)];
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    // Zeroing the data and bookmark areas makes every null byte 0, so each table field of a new
    // record is null. The calculated area is left to ClearCalcFields.
    std::memset(buffer, 0, static_cast<std::size_t>(FCalcStart));
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + FCalcStart, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// --- Opening

void TMemDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    for (const TTableField& field : FTable)
        FieldDefs().Add(field.Name, field.Type, field.Size, field.Required);
}

// The order matters: field definitions and fields must exist and be bound before offsets are
// computed. Each field takes one null byte plus its StoredWidth; for ID (integer) and NAME (string
// 20) the offsets are 0 and 5, FDataSize is 5+22 = 27, and FCalcStart is 35. Rows kept from an
// earlier open are resized to the new data size. The filter buffer is reallocated because the
// calculated area's size may differ.
void TMemDataSet::InternalOpen()
{
    SlotLog.push_back("InternalOpen");
    InternalInitFieldDefs();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    FOffsets.clear();
    FDataSize = 0;
    for (const TTableField& field : FTable) {
        FOffsets.push_back(FDataSize);
        FDataSize += 1 + StoredWidth(field.Type, field.Size);
    }
    FCalcStart = FDataSize + BookmarkBytes;
    SetBookmarkSize(4);
    for (TRow& row : FRows)
        row.Data.resize(static_cast<std::size_t>(FDataSize));
    delete[] FFilterBuffer;
    FFilterBuffer = AllocRecordBuffer();
    FOpen = true;
    // With the cursor at −1, Rebuild has no current row to follow, so the dataset opens before the
    // first row.
    FCursor = -1;
    Rebuild();
}

void TMemDataSet::InternalClose()
{
    SlotLog.push_back("InternalClose");
    // Only the cursor state is dropped; the rows stay in FRows and are shown again at the next
    // open.
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    FOpen = false;
    FVisible.clear();
}

// --- Visible rows

bool TMemDataSet::RowPasses(int rowIndex)
{
    // The row is copied into the filter buffer under dsFilter state, so field reads during the
    // checks see this row and not the active record.
    TRow& row = FRows[static_cast<std::size_t>(rowIndex)];
    std::memcpy(FFilterBuffer, row.Data.data(), static_cast<std::size_t>(FDataSize));
    SetBufferId(FFilterBuffer, row.Id);
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
        // Detail and master fields are compared pairwise as text, as far as the shorter list goes,
        // and any mismatch rejects the row.
        if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
            std::vector<TField*> detail;
            GetFieldList(detail, FDetailFields);
            for (std::size_t i = 0; i < detail.size() && i < FMasterLink.Fields().size(); ++i)
                if (detail[i]->AsString() != FMasterLink.Fields()[i]->AsString())
                    accept = false;
        }
        // OnFilterRecord runs only while Filtered is set and only for rows the master-detail check
        // kept.
        if (accept && Filtered() && OnFilterRecord)
            OnFilterRecord(*this, accept);
    } catch (...) {
        // The earlier state is restored whether the checks finish or throw.
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return accept;
}

void TMemDataSet::Rebuild()
{
    // The cursor follows the row it was on, by id, rather than keeping its position. If that row
    // no longer passes, or there was none, the cursor ends at −1, before the first row.
    std::int32_t currentId = -1;
    if (FCursor >= 0 && FCursor < static_cast<int>(FVisible.size()))
        currentId = FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(FCursor)])].Id;
    FVisible.clear();
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
        if (RowPasses(i))
            FVisible.push_back(i);
    const int position = currentId >= 0 ? VisiblePosition(currentId) : -1;
    FCursor = position;
}

int TMemDataSet::RowIndex(std::int32_t id) const
{
    // Linear search by id; −1 when no stored row has that id.
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
        if (FRows[static_cast<std::size_t>(i)].Id == id)
            return i;
    return -1;
}

int TMemDataSet::VisiblePosition(std::int32_t id) const
{
    // −1 when the row is hidden or missing. A missing id gives row −1, which never appears in
    // FVisible.
    const int row = RowIndex(id);
    for (int i = 0; i < static_cast<int>(FVisible.size()); ++i)
        if (FVisible[static_cast<std::size_t>(i)] == row)
            return i;
    return -1;
}

void TMemDataSet::MasterChanged()
{
    // While the dataset is closed the master's changes are ignored, and the next open rebuilds the
    // visible rows anyway.
    if (!Active())
        return;
    // Browse mode is reached before the visible rows change; then the cursor moves to the first
    // row that matches the new master record.
    CheckBrowseMode();
    Rebuild();
    First();
}

void TMemDataSet::SetFiltered(bool value)
{
    TDataSet::SetFiltered(value);
    if (Active()) {
        Rebuild();
        First();
    }
}

// --- Cursor

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck)
{
    SlotLog.push_back(getMode == gmNext ? "GetRecord(next)"
            : getMode == gmPrior        ? "GetRecord(prior)"
                                        : "GetRecord(current)");
    // With three visible rows, next moves −1→0→1→2 and then reports EOF with the cursor at 3.
    // Prior from 3 gives min(3,3)−1 = 2, and prior from 0 reports BOF at −1. The min also pulls
    // back a cursor left beyond the end after rows were hidden.
    const int count = static_cast<int>(FVisible.size());
    TGetResult result = grOK;
    switch (getMode) {
    case gmNext:
        if (FCursor < count - 1) {
            ++FCursor;
        } else {
            FCursor = count;
            result = grEOF;
        }
        break;
    case gmPrior:
        if (FCursor > 0 && count > 0) {
            FCursor = std::min(FCursor, count) - 1;
        } else {
            FCursor = -1;
            result = grBOF;
        }
        break;
    case gmCurrent:
        // There is no current row before the first or after the last; doCheck turns that into an
        // error.
        if (FCursor < 0 || FCursor >= count)
            result = grError;
        break;
    }
    // A fetched record carries its row id and the bfCurrent flag, and its calculated fields are
    // computed in the same buffer.
    if (result == grOK) {
        const TRow& row = FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(FCursor)])];
        std::memcpy(buffer, row.Data.data(), static_cast<std::size_t>(FDataSize));
        SetBufferId(buffer, row.Id);
        SetBookmarkFlag(buffer, bfCurrent);
        GetCalcFields(buffer);
    } else if (result == grError && doCheck) {
        DatabaseError("No current record", this);
    }
    return result;
}

void TMemDataSet::InternalFirst()
{
    // −1 places the cursor before the first row, so the framework's next fetch lands on position
    // 0. InternalLast likewise uses the count, just after the last row.
    FCursor = -1;
}

void TMemDataSet::InternalLast()
{
    FCursor = static_cast<int>(FVisible.size());
}

void TMemDataSet::InternalRefresh()
{
    Rebuild();
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    // A record buffer's bookmark area begins with the row id, so it can serve directly as the
    // bookmark.
    InternalGotoBookmark(buffer + FDataSize);
}

void TMemDataSet::InternalGotoBookmark(const void* bookmark)
{
    std::int32_t id;
    std::memcpy(&id, bookmark, 4);
    // An id that is hidden or gone leaves the cursor where it was.
    const int position = VisiblePosition(id);
    if (position >= 0)
        FCursor = position;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data)
{
    std::memcpy(data, buffer + FDataSize, 4);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data)
{
    std::memcpy(buffer + FDataSize, data, 4);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    return static_cast<TBookmarkFlag>(buffer[FDataSize + 4]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value)
{
    buffer[FDataSize + 4] = value;
}

int TMemDataSet::GetRecNo()
{
    // Record numbers count from 1 in the visible order; 0 means there is no stored current record,
    // for example while the active buffer is a record still being inserted.
    if (State() == dsInactive || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return 0;
    return VisiblePosition(BufferId(ActiveBuffer())) + 1;
}

int TMemDataSet::GetRecordCount()
{
    return static_cast<int>(FVisible.size());
}

void TMemDataSet::SetRecNo(int value)
{
    // Numbers outside 1..count, or the current number, are ignored without scroll events.
    if (value < 1 || value > static_cast<int>(FVisible.size()) || value == GetRecNo())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    FCursor = value - 1;
    // Refetches the buffers around the new cursor position, with the target record centred.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark)
{
    if (bookmark.size() < 4)
        return false;
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    // Valid means visible now. BookmarkExists below also accepts rows hidden by filters, but
    // returns false while the cursor is closed.
    return VisiblePosition(id) >= 0;
}

bool TMemDataSet::BookmarkExists(const TBookmark& bookmark)
{
    if (bookmark.size() < 4 || !FOpen)
        return false;
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return RowIndex(id) >= 0;
}

int TMemDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2)
{
    // Empty bookmarks are left to the framework's own ordering.
    if (bookmark1.empty() || bookmark2.empty())
        return TDataSet::CompareBookmarks(bookmark1, bookmark2);
    std::int32_t id1;
    std::int32_t id2;
    std::memcpy(&id1, bookmark1.data(), 4);
    std::memcpy(&id2, bookmark2.data(), 4);
    const int p1 = VisiblePosition(id1);
    const int p2 = VisiblePosition(id2);
    // Bookmarks compare by visible position. A hidden row's position is −1, so it sorts before
    // every visible row, and two hidden rows compare equal.
    return p1 == p2 ? 0 : p1 < p2 ? -1 : 1;
}

bool TMemDataSet::GetIsIndexField(TField* field)
{
    // The first table field counts as the index field.
    return field->FieldNo() == 1;
}

// --- Field data

bool TMemDataSet::GetFieldData(TField* field, void* buffer)
{
    TRecordBuffer record = RecordBuffer();
    if (record == nullptr)
        return false;
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
        // A calculated or lookup slot is a null byte followed by DataSize value bytes, at the
        // field's Offset inside the calculated area.
        const std::uint8_t* slot = record + FCalcStart + field->Offset();
        if (slot[0] == 0)
            return false;
        if (buffer != nullptr)
            std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        return true;
    }
    if (field->IsBlob())
        return !LoadBlob(field).empty();
    const std::uint8_t* slot = record + FieldOffset(field);
    if (slot[0] == 0)
        return false;
    if (buffer != nullptr) {
        // A wide-string field receives a pointer into the record buffer, not a copy of the
        // characters, so the text can only be read while that buffer holds this record.
        if (field->DataType() == ftWideString) {
            const auto* chars = reinterpret_cast<const char16_t*>(slot + 1);
            std::memcpy(buffer, &chars, sizeof chars);
        } else {
            std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        }
    }
    return true;
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer)
{
    const TDataSetState state = State();
    // Calculated and filter states may write too, so OnCalcFields and OnFilterRecord can set field
    // values.
    if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter)
        DatabaseError("Dataset not in edit or insert mode", this);
    TRecordBuffer record = RecordBuffer();
    // Validate runs before the slot is touched, so a value it refuses leaves the stored one as it
    // was.
    field->Validate(buffer);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
        std::uint8_t* slot = record + FCalcStart + field->Offset();
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr)
            std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    } else {
        std::uint8_t* slot = record + FieldOffset(field);
        const TTableField& def = FTable[static_cast<std::size_t>(field->FieldNo() - 1)];
        const int width = StoredWidth(def.Type, def.Size);
        // Clearing the null byte and the whole value first means a null leaves zeros, and a
        // shorter string leaves no stale bytes behind its terminator.
        std::memset(slot, 0, static_cast<std::size_t>(width) + 1);
        if (buffer != nullptr) {
            slot[0] = 1;
            if (field->DataType() == ftWideString) {
                const char16_t* chars;
                std::memcpy(&chars, buffer, sizeof chars);
                std::size_t length = 0;
                // The buffer holds a pointer to UTF-16 text. At most Size units are copied, and
                // the slot's remaining zero bytes end the string. With Size 4, "Ωmega€" keeps four
                // units, 8 of the 10 bytes.
                while (chars[length] != 0 && length < static_cast<std::size_t>(def.Size))
                    ++length;
                std::memcpy(slot + 1, chars, length * 2);
            } else {
                std::memcpy(slot + 1, buffer, static_cast<std::size_t>(width));
            }
        }
    }
    // Calculated and filter writes happen while records are being prepared, so they send no
    // field-change event.
    if (state != dsCalcFields && state != dsFilter)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::string TMemDataSet::LoadBlob(TField* field)
{
    const int fieldIndex = field->FieldNo() - 1;
    // During edit or insert a pending value wins over the stored one, so a stream opened after a
    // write reads the new bytes.
    if ((State() == dsEdit || State() == dsInsert) && FPendingBlobs.count(fieldIndex) != 0)
        return FPendingBlobs[fieldIndex];
    TRecordBuffer record = RecordBuffer();
    // A record being inserted has no stored row yet, so without a pending value its BLOBs are
    // empty.
    if (record == nullptr || State() == dsInsert)
        return {};
    const int row = RowIndex(BufferId(record));
    if (row < 0)
        return {};
    auto& blobs = FRows[static_cast<std::size_t>(row)].Blobs;
    auto it = blobs.find(fieldIndex);
    return it == blobs.end() ? std::string() : it->second;
}

void TMemDataSet::StoreBlob(TField* field, const std::string& bytes)
{
    if (State() != dsEdit && State() != dsInsert)
        DatabaseError("Dataset not in edit or insert mode", this);
    // The bytes stay pending until Post copies them into the row or Cancel drops them.
    FPendingBlobs[field->FieldNo() - 1] = bytes;
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    // Reading is allowed in any state; the modes that write need edit or insert state, because the
    // bytes are stored when the stream is released.
    if (mode != bmRead && State() != dsEdit && State() != dsInsert)
        DatabaseError("Dataset not in edit or insert mode", this);
    return std::make_unique<TMemBlobStream>(*this, field, mode);
}

// --- Editing

void TMemDataSet::InternalCancel()
{
    FPendingBlobs.clear();
}

void TMemDataSet::AddRow(const std::uint8_t* data, TBookmarkFlag flag, std::int32_t before)
{
    TRow row;
    // Ids only increase, so a deleted row's id is never given out again and old bookmarks cannot
    // point to a new row.
    row.Id = FNextId++;
    row.Data.assign(data, data + FDataSize);
    row.Blobs = FPendingBlobs;
    int at = static_cast<int>(FRows.size());
    // bfBOF inserts at the start; bfEOF, or no matching 'before' id, appends. Otherwise the row
    // goes before the stored row with that id. Ids start at 1, so −1 means there is no such row.
    if (flag == bfBOF)
        at = 0;
    else if (flag != bfEOF && before > 0 && RowIndex(before) >= 0)
        at = RowIndex(before);
    FRows.insert(FRows.begin() + at, row);
    FPendingBlobs.clear();
    Rebuild();
    // If filters hide the new row, the cursor stays where Rebuild left it.
    const int position = VisiblePosition(row.Id);
    if (position >= 0)
        FCursor = position;
}

void TMemDataSet::InternalPost()
{
    SlotLog.push_back("InternalPost");
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsInsert) {
        // The inserted buffer's bookmark flag and id decide where the new row goes.
        AddRow(buffer, GetBookmarkFlag(buffer), BufferId(buffer));
        return;
    }
    const int row = RowIndex(BufferId(buffer));
    if (row < 0)
        DatabaseError("Record not found", this);
    TRow& stored = FRows[static_cast<std::size_t>(row)];
    stored.Data.assign(buffer, buffer + FDataSize);
    for (auto& [field, bytes] : FPendingBlobs)
        stored.Blobs[field] = bytes;
    FPendingBlobs.clear();
    // The edited values may no longer pass the filter or master condition, so the visible rows are
    // recomputed.
    Rebuild();
}

void TMemDataSet::InternalAddRecord(const void* buffer, bool append)
{
    SlotLog.push_back(append ? "InternalAddRecord(append)" : "InternalAddRecord(insert)");
    const auto* record = static_cast<const std::uint8_t*>(buffer);
    std::int32_t before = -1;
    // Insert places the row before the current visible row; append puts it at the end.
    if (!append && FCursor >= 0 && FCursor < static_cast<int>(FVisible.size()))
        before = FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(FCursor)])].Id;
    AddRow(record, append ? bfEOF : bfCurrent, before);
}

void TMemDataSet::InternalDelete()
{
    SlotLog.push_back("InternalDelete");
    if (FCursor < 0 || FCursor >= static_cast<int>(FVisible.size()))
        DatabaseError("No current record", this);
    FRows.erase(FRows.begin() + FVisible[static_cast<std::size_t>(FCursor)]);
    const int cursor = FCursor;
    // After the erase the visible list holds stale row indexes, so the cursor must not follow a
    // row id through Rebuild.
    FCursor = -1;
    Rebuild();
    // The cursor keeps its position, clamped to the new last row. Deleting position 2 of three
    // leaves min(2,1) = 1, and deleting the only row leaves −1.
    FCursor = std::min(cursor, static_cast<int>(FVisible.size()) - 1);
}

void MakeNumberedTable(TMemDataSet& ds, int count, bool nameRequired)
{
    ds.AddTableField("ID", ftInteger);
    ds.AddTableField("NAME", ftString, 20, nameRequired);
    ds.Open();
    for (int id = 1; id <= count; ++id) {
        // Each row is appended and posted on its own, so ids 1..count match the ID values.
        ds.Append();
        ds.FieldByName("ID").SetAsInteger(id);
        ds.FieldByName("NAME").SetAsString("R" + std::to_string(id));
        ds.Post();
    }
    ds.First();
}

} // namespace dbtest
