// TQuillDataset: field values in and out of the record buffers (for the field objects and, as
// value cells, for the SQL layer), field lists with display names, and the BLOB bridge: a
// per-field stream cache written to the table's BLOB files when a record is posted.
#include "db/tables/QuillDataset.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillDatasetSupport.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

using namespace platform;
using support::IsCalculated;
using support::Raise;

namespace {

// A Float field holds finite numbers, a Currency field the numbers of Currency's range: any other
// value is refused with the conversion's error, before anything is written.
void CheckNumberFits(uint8_t fieldType, uint8_t valueType, const void* data)
{
    // Only these two types hold a double; for any other field type the bytes at data are never
    // read, so callers may pass a buffer of any size.
    if (fieldType != ftFloat && fieldType != ftCurrency)
        return;
    double value;
    // A double is read here, so the caller must supply at least 8 bytes. StoreFieldValue checks
    // this first, and SetFieldData passes the native value of a Float or Currency field object.
    std::memcpy(&value, data, sizeof value);
    // A Float passes when it is finite, a Currency when FitsCurrency accepts it. Anything else
    // falls through to one of the two throws below.
    if (fieldType == ftFloat ? std::isfinite(value) : platform::FitsCurrency(value))
        return;
    // A Float is refused for what it is, not for a conversion that had nothing to convert.
    if (!std::isfinite(value)) {
        // A non-finite value gets its own message naming NaN, +INF or -INF. For example, a
        // negative infinity sent to a Currency field is reported as "-INF" together with both type
        // names.
        throw QTblException::WithText(2093,
            platform::Format("Can't convert data type from '%s' to '%s': %s is no finite number",
                {obFieldTypeName(valueType), obFieldTypeName(fieldType),
                    std::isnan(value) ? "NaN" : value > 0 ? "+INF" : "-INF"}));
    }
    // A finite value that only a Currency field refuses ends here, with the plain conversion error
    // naming the value's type and the field's type.
    throw QTblException(2093, {}, {obFieldTypeName(valueType), obFieldTypeName(fieldType)});
}

// Reads through memcpy, so the address need not be aligned. The bytes are taken in native byte
// order.
int32_t LoadInt32(const uint8_t* p)
{
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The native value a field object hands in stands for NULL (an empty text, a zero date).
bool IsEmptyNative(uint8_t type, const uint8_t* buffer)
{
    // A zero number or a false boolean is a value, not NULL. Only texts and dates have an empty
    // form here.
    switch (type) {
    case ftString:
        return buffer[0] == 0;
    // For wide strings the native buffer holds a pointer to the characters, as DataConvert writes
    // it, not the characters themselves. A null pointer counts as empty just like a text of length
    // zero.
    case ftWideString: {
        const char16_t* chars;
        std::memcpy(&chars, buffer, sizeof chars);
        return chars == nullptr || chars[0] == 0;
    }
    case ftDate:
    case ftDateTime:
        return obIsEmptyStoredDate(type, buffer);
    default:
        return false;
    }
}

// This relies on the declaration order of TDataSetState. Every state from dsEdit up to dsNewValue
// counts as a write state, plus dsInternalCalc.
bool IsWriteState(TDataSetState state)
{
    return (state >= dsEdit && state <= dsNewValue) || state == dsInternalCalc;
}

// Writes made while calculating, filtering or setting new values raise no deFieldChange. This
// keeps those passes from triggering field events of their own.
bool SendsFieldEvents(TDataSetState state)
{
    return state != dsCalcFields && state != dsFilter && state != dsNewValue;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Field numbers

int32_t TQuillDataset::FieldNoOfPosition(int32_t position) const
{
    // Without a field list, a position is already a table field number. With one, the map gives
    // the number, and -1 (the record id) becomes FieldCount. For example, with map {3,-1} and
    // FieldCount 5, position 1 gives 5 and position 2 gives -2.
    if (!FFieldListActive)
        return position;
    if (position < 0 || position >= static_cast<int32_t>(FFieldMap.size()))
        return -2;
    const int32_t fieldNo = FFieldMap[static_cast<size_t>(position)];
    return fieldNo < 0 ? FDataManager->Layout().FieldCount() : fieldNo;
}

int32_t TQuillDataset::MapFieldNo(const TField* field) const
{
    // Field objects number from 1, while positions and table field numbers start at 0.
    return FieldNoOfPosition(field->FieldNo() - 1);
}

TField* TQuillDataset::FieldOfTableField(int32_t fieldNo) const
{
    const int32_t fieldCount = FDataManager != nullptr ? FDataManager->Layout().FieldCount() : 0;
    // A negative number or FieldCount both name the record id.
    const bool id = fieldNo < 0 || fieldNo == fieldCount;
    // Without a list, the field object number is the table number plus 1, and the id follows the
    // last table field. With four fields, id -1 gives FieldByNumber(5).
    if (!FFieldListActive)
        return Fields().FieldByNumber((id ? fieldCount : fieldNo) + 1);
    // The first position showing the field wins. A table field that the list does not show yields
    // nullptr.
    for (size_t p = 0; p < FFieldMap.size(); ++p)
        if (FFieldMap[p] == (id ? -1 : fieldNo))
            return Fields().FieldByNumber(static_cast<int>(p) + 1);
    return nullptr;
}

uint8_t* TQuillDataset::GetActiveRecordBuffer()
{
    // The order of these checks sets priority. A direct append's private buffer comes first, then
    // a record under evaluation, and only then the buffer that the state selects.
    if (FDirectAppend && !FPrivateBuffer.empty())
        return FPrivateBuffer.data();
    if (FEvaluatedRecord != nullptr)
        return const_cast<uint8_t*>(FEvaluatedRecord);
    switch (State()) {
    case dsBrowse:
        if (FLookupRecord != nullptr)
            return FLookupRecord;
        // In browse state a lookup record takes precedence, and an empty dataset has no record at
        // all.
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return ActiveBuffer();
    case dsSetKey:
        // In dsSetKey, values go into the record of the current key buffer, unless no key buffers
        // exist.
        return FKeyBuffers.empty() ? nullptr : CurrentKey().Record.data();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer.empty() ? nullptr : FFilterBuffer.data();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Field objects

bool TQuillDataset::GetFieldData(TField* field, void* buffer)
{
    if (!FTableOpen || FDataManager == nullptr)
        return false;
    // A false result means NULL to the caller, so a missing table, layout or record all read as
    // NULL.
    uint8_t* record = GetActiveRecordBuffer();
    if (record == nullptr)
        return false;
    const TobRecordLayout& layout = FDataManager->Layout();
    if (IsCalculated(*field)) {
        // Calculated values live after the stored record and 8 more bytes. Each slot is one flag
        // byte followed by DataSize bytes, and a zero flag means NULL.
        const uint8_t* slot = record + layout.RecordSize + 8 + field->Offset();
        if (slot[0] != 0 && buffer != nullptr)
            std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
        return slot[0] != 0;
    }
    const int32_t fieldNo = MapFieldNo(field);
    // The record id has no null flag. Its 4 bytes at IdOffset are always handed out as a value.
    if (fieldNo == layout.FieldCount()) {
        if (buffer != nullptr)
            std::memcpy(buffer, record + layout.IdOffset, 4);
        return true;
    }
    if (fieldNo < 0 || fieldNo > layout.FieldCount())
        return false;
    if (layout.IsNull(record, fieldNo))
        return false;
    // A null buffer only asks whether the field holds a value.
    if (buffer == nullptr)
        return true;
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    // A BLOB's content is never copied here; only whether it is non-null is reported. The content
    // is read through the stream methods below.
    if (obIsBLOBFieldType(type))
        return true;
    const uint8_t* data = record + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    // The pointer to the characters inside the record is handed out, not the characters.
    // DataConvert reads them back, within the field's width.
    if (type == ftWideString) {
        const uint8_t* chars = data;
        std::memcpy(buffer, &chars, sizeof chars);
        return true;
    }
    std::memcpy(buffer, data, static_cast<size_t>(width));
    // The last byte of the field is forced to zero, so a text that fills the whole width still
    // ends inside the buffer.
    if (type == ftString)
        static_cast<uint8_t*>(buffer)[width - 1] = 0;
    // A Date whose stored day number is zero or less reads as NULL, even though its bytes were
    // already copied.
    if (type == ftDate)
        return LoadInt32(data) > 0;
    if (type == ftDateTime)
        return !obIsEmptyStoredDate(type, data);
    return true;
}

void TQuillDataset::DataConvert(TField* field, const void* source, void* dest, bool toNative)
{
    // Only wide strings need their own conversion here, because the native form is a pointer.
    if (field->DataType() != ftWideString) {
        TDataSet::DataConvert(field, source, dest, toNative);
        return;
    }
    if (toNative) {
        // The native form is a pointer to the std::u16string's own characters. It stays usable
        // only while that string is neither changed nor destroyed.
        const char16_t* chars = static_cast<const std::u16string*>(source)->c_str();
        std::memcpy(dest, &chars, sizeof chars);
        return;
    }
    // The characters stand in the record, not necessarily aligned: read them byte by byte,
    // never past the field.
    const uint8_t* bytes;
    // The source holds the pointer that GetFieldData handed out, which points into the record.
    std::memcpy(&bytes, source, sizeof bytes);
    std::u16string text;
    if (bytes != nullptr && FDataManager != nullptr) {
        const int32_t fieldNo = MapFieldNo(field);
        // The record id or an out-of-range number gives width 0, so no bytes are read and the text
        // stays empty.
        const int32_t width = fieldNo >= 0 && fieldNo < FDataManager->Layout().FieldCount()
            ? FDataManager->Layout().FieldWidths[static_cast<size_t>(fieldNo)]
            : 0;
        // Characters are read as little-endian byte pairs, stopping at a zero character. An odd
        // width leaves its last byte unread: width 5 reads the pairs at 0 and 2.
        for (int32_t i = 0; i + 1 < width; i += 2) {
            const auto c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
            if (c == 0)
                break;
            text.push_back(c);
        }
    }
    *static_cast<std::u16string*>(dest) = text;
}

// A wide string field's size counts bytes: one of size 5 holds 2 characters. A text that it
// cannot hold is refused, never cut without a word.
void TQuillDataset::CheckWideTextFits(const TField& field, int32_t fieldNo, const void* buffer) const
{
    const char16_t* chars;
    // The caller passes a buffer that IsEmptyNative found non-empty, so this pointer is not null
    // here.
    std::memcpy(&chars, buffer, sizeof chars);
    size_t length = 0;
    while (chars[length] != 0)
        ++length;
    const int32_t width = FDataManager->Layout().FieldWidths[static_cast<size_t>(fieldNo)];
    // Two bytes of the width are kept for the terminator. A layout width of 6 leaves room for 2
    // characters, and a width below 2 leaves none.
    const auto room = static_cast<size_t>(std::max(width - 2, 0) / 2);
    if (length > room)
        Raise("TQuillDataset.SetFieldData error - Cannot set wide string field " + support::Quoted(field.FieldName())
            + ": " + std::to_string(length) + " characters do not fit, the field holds " + std::to_string(room) + ".");
}

void TQuillDataset::SetFieldData(TField* field, const void* source)
{
    const TDataSetState state = State();
    // Outside the write states, every field write is refused with error 1085.
    if (!IsWriteState(state))
        throw QTblException(1085, Name());
    if (state == dsSetKey) {
        // While setting a key, only fields of the active index may be written. Calculated and
        // lookup fields (FieldNo below 1) never can. When the index lists no fields, any table
        // field is accepted.
        bool indexed = field->FieldNo() >= 1;
        if (indexed && GetActiveIndexFieldCount() > 0)
            indexed = GetIsIndexField(field);
        if (!indexed)
            throw QTblException(1086, Name(), {field->DisplayName()});
    }
    const auto* buffer = static_cast<const uint8_t*>(source);
    uint8_t* record = GetActiveRecordBuffer();
    // Calculated values are written to their slot only. They are not validated, and no table data
    // changes.
    if (IsCalculated(*field)) {
        if (record != nullptr) {
            uint8_t* slot = record + RecordSize() + 8 + field->Offset();
            // A null source clears the slot's flag and leaves its old bytes in place.
            slot[0] = buffer != nullptr ? 1 : 0;
            if (buffer != nullptr)
                std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
        }
        if (SendsFieldEvents(state))
            DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
        return;
    }
    const TobRecordLayout& layout = FDataManager->Layout();
    const int32_t fieldNo = MapFieldNo(field);
    if (fieldNo >= 0 && fieldNo < layout.FieldCount()) {
        // Validation runs before any byte is written, so a refused value leaves the record
        // unchanged.
        field->Validate(source);
        if (FTableOpen && record != nullptr) {
            const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
            // An empty native value stores NULL. The field's old bytes stay as they are, and only
            // the null flag changes.
            const bool empty = buffer == nullptr || IsEmptyNative(type, buffer);
            // Both checks can raise, and they run before the null flag or any byte changes.
            if (!empty && type == ftWideString)
                CheckWideTextFits(*field, fieldNo, buffer);
            // A field object hands in a Float or Currency value as a double, so the value type is
            // given as ftFloat.
            if (!empty)
                CheckNumberFits(type, ftFloat, buffer);
            // For a BLOB, only the null flag is set here. Its content goes through the BLOB cache
            // instead.
            layout.SetNull(record, fieldNo, empty);
            if (!empty && !obIsBLOBFieldType(type)) {
                uint8_t* data = record + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
                const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
                // The whole field is zeroed first, so a shorter value leaves no bytes of the old
                // one behind.
                std::memset(data, 0, static_cast<size_t>(width));
                if (type == ftString) {
                    // At most width-1 bytes are copied, so the zeroed last byte always ends the
                    // text.
                    const size_t length = strnlen(reinterpret_cast<const char*>(buffer), static_cast<size_t>(width - 1));
                    std::memcpy(data, buffer, length);
                } else if (type == ftWideString) {
                    const char16_t* chars;
                    std::memcpy(&chars, buffer, sizeof chars);
                    size_t length = 0;
                    while (chars[length] != 0)
                        ++length;
                    // The width minus its two terminator bytes is rounded down to an even count.
                    // CheckWideTextFits has already refused longer texts, so nothing is cut here.
                    // Characters are stored little-endian.
                    const size_t bytes = std::min(length * 2, static_cast<size_t>(std::max(width - 2, 0)) & ~size_t {1});
                    for (size_t i = 0; i < bytes / 2; ++i) {
                        data[2 * i] = static_cast<uint8_t>(chars[i] & 0xFF);
                        data[2 * i + 1] = static_cast<uint8_t>(chars[i] >> 8);
                    }
                } else {
                    // Every other type copies exactly the field's width from the source.
                    std::memcpy(data, buffer, static_cast<size_t>(width));
                }
            }
        }
    } else if (fieldNo == layout.FieldCount()) {
        // The id is written only into a key buffer or while copying records. Otherwise the value
        // is dropped.
        if ((state == dsSetKey || FCopyingRecords) && record != nullptr && buffer != nullptr)
            layout.SetRecordId(record, LoadInt32(buffer));
        // A change event for the id is sent only when the table exposes its id.
        if (FDataManager->TableHeader().IdMode != IdModeExposed)
            return;
    } else {
        Raise("Error in TQuillDataSet.SetFieldData - FieldNo > fieldCount.");
    }
    if (SendsFieldEvents(state))
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

bool TQuillDataset::GetIsIndexField(TField* field)
{
    if (field == nullptr || field->FieldNo() < 1 || !FTableOpen)
        return false;
    const int32_t fieldNo = MapFieldNo(field);
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    const int32_t fieldCount = FDataManager->Layout().FieldCount();
    // A negative number in the index header stands for the record id, which is compared as
    // FieldCount.
    for (int32_t i = 0; i < header.IndexFieldCount; ++i) {
        const int32_t indexField = header.FieldNumbers[static_cast<size_t>(i)];
        if ((indexField < 0 ? fieldCount : indexField) == fieldNo)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Value cells

void TQuillDataset::SetDirectRead(bool on, int32_t physRecNo)
{
    // A direct read serves values from a stored record chosen by its physical number, not from a
    // dataset buffer.
    FDirectRead = on;
    FDirectReadRecNo = physRecNo;
    // Turning direct reads off drops the cache mark, so the next direct read reads the record
    // again.
    if (!on)
        FDirectReadCachedRecNo = -1;
}

void TQuillDataset::CheckFieldNumber(int32_t fieldNo) const
{
    // FieldCount itself is accepted, because it names the record id.
    if (fieldNo < 0 || fieldNo > FDataManager->Layout().FieldCount())
        throw QTblException(9, {}, {FTableName, fieldNo});
}

const uint8_t* TQuillDataset::ValueRecord()
{
    if (FDirectRead) {
        // A record number outside the table gives nullptr, which GetFieldValue reports as error 8.
        if (FDirectReadRecNo < 0 || FDirectReadRecNo >= FDataManager->GetRecordCount())
            return nullptr;
        // A scan reads every field of one record in turn: the image is read once and kept
        // until another record is asked for or the table changes.
        const int32_t counter = FDataManager->TableHeader().ChangeCounter;
        if (FDirectReadCachedRecNo != FDirectReadRecNo || FDirectReadCachedCounter != counter) {
            FDirectReadBuffer.resize(static_cast<size_t>(RecordSize()));
            // The mark is cleared before reading, so a ReadRecord that throws cannot leave the
            // buffer claiming to hold a record it does not.
            FDirectReadCachedRecNo = -1;
            FDataManager->ReadRecord(FDirectReadRecNo, FDirectReadBuffer.data());
            FDirectReadCachedRecNo = FDirectReadRecNo;
            FDirectReadCachedCounter = counter;
        }
        return FDirectReadBuffer.data();
    }
    return GetActiveRecordBuffer();
}

void TQuillDataset::GetFieldValue(TQTblValue& value, int32_t fieldNo, bool copyData)
{
    if (FDataManager == nullptr)
        Raise("TQuillDataSet.GetFieldValue - DMHandle = nil");
    const TobRecordLayout& layout = FDataManager->Layout();
    // -1 is another way of naming the record id.
    if (fieldNo == -1)
        fieldNo = layout.FieldCount();
    // The value is cleared before any check can throw, so a failed call never leaves an old value
    // behind.
    value.Init();
    if (!FTableOpen)
        throw QTblException(7, {}, {FTableName});
    const uint8_t* record = ValueRecord();
    if (record == nullptr)
        throw QTblException(8, {}, {FTableName});
    if (fieldNo == layout.FieldCount()) {
        // copyData chooses between SetData and SetBorrowedData. The second is given a pointer into
        // the record buffer, including the direct-read buffer that the next record replaces.
        if (copyData)
            value.SetData(ftAutoInc, record + layout.IdOffset, 4);
        else
            value.SetBorrowedData(ftAutoInc, const_cast<uint8_t*>(record + layout.IdOffset), 4);
        return;
    }
    CheckFieldNumber(fieldNo);
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    // A NULL field still reports its type.
    if (layout.IsNull(record, fieldNo)) {
        value.InitType(type);
        return;
    }
    if (obIsBLOBFieldType(type)) {
        TMemoryStream stream;
        // A direct read always names a stored record, so only a buffer being inserted takes its
        // value from the cache.
        if (!FDirectRead && IsNewRecord(record)) {
            // A new record has no stored value: it holds what was written to it so far.
            const auto f = static_cast<size_t>(fieldNo);
            const TMemoryStream* written = f < FBlobCache.size() ? FBlobCache[f].Stream.get() : nullptr;
            if (written != nullptr && written->Size() > 0)
                value.SetData(type, written->Memory(), static_cast<int32_t>(written->Size()));
            else
                value.InitType(type);
            return;
        }
        // A direct read names the stored record itself; else the record is found by its id.
        const int32_t physRecNo = FDirectRead ? FDirectReadRecNo : FindRecordById(layout.RecordId(record), true, true);
        // A record that cannot be found reads as NULL, like an empty stored BLOB.
        if (physRecNo >= 0)
            FDataManager->ReadBLOBValue(&stream, fieldNo, physRecNo);
        if (stream.Size() > 0)
            value.SetData(type, stream.Memory(), static_cast<int32_t>(stream.Size()));
        else
            value.InitType(type);
        return;
    }
    const uint8_t* data = record + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    // A stored empty date reads as NULL, even though its null flag is clear.
    if (obIsEmptyStoredDate(type, data)) {
        value.InitType(type);
        return;
    }
    if (copyData)
        value.SetData(type, data, width);
    else
        value.SetBorrowedData(type, const_cast<uint8_t*>(data), width);
}

void TQuillDataset::GetMappedFieldValue(TQTblValue& value, int32_t position, bool copyData)
{
    int32_t fieldNo = position;
    // With a list active, the map may give -1, which GetFieldValue turns into the record id.
    // Without a list, the position is taken as a table field number directly.
    if (FFieldListActive) {
        if (position < 0 || position >= static_cast<int32_t>(FFieldMap.size()))
            throw QTblException(9, {}, {FTableName, position});
        fieldNo = FFieldMap[static_cast<size_t>(position)];
    }
    GetFieldValue(value, fieldNo, copyData);
}

void TQuillDataset::SetFieldValue(const TQTblValue& value, int32_t fieldNo)
{
    if (FDataManager == nullptr)
        Raise("TQuillDataSet.SetFieldValue - DMHandle = nil");
    const TobRecordLayout& layout = FDataManager->Layout();
    if (fieldNo == -1)
        fieldNo = layout.FieldCount();
    // Negative numbers other than -1 are ignored without an error.
    if (fieldNo < 0)
        return;
    // This may be nullptr when a field list does not show the field. In that case no validation
    // runs and no event is sent.
    TField* field = FieldOfTableField(fieldNo);
    uint8_t* record = GetActiveRecordBuffer();
    if (record == nullptr)
        throw QTblException(18, {}, {FTableName});
    if (fieldNo == layout.FieldCount()) {
        int32_t id = 0;
        // A NULL value stores id 0.
        if (!value.IsNull() && value.Data() != nullptr)
            std::memcpy(&id, value.Data(), 4);
        // The table's last id moves when the record is stored with it: a record refused or
        // cancelled leaves it where it was.
        layout.SetRecordId(record, id);
        return;
    }
    CheckFieldNumber(fieldNo);
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    // BLOB values are not validated through the field object.
    if (field != nullptr && !obIsBLOBFieldType(type))
        field->Validate(value.IsNull() ? nullptr : value.Data());
    if (!obIsBLOBFieldType(type)) {
        StoreFieldValue(record, fieldNo, value);
    } else if (value.IsNull()) {
        WriteBlobValue(fieldNo, nullptr, 0);
    } else {
        int32_t size = value.Size();
        // A text keeps its characters, not the terminator of the cell.
        if ((type == ftMemo || type == ftFmtMemo) && value.Data() != nullptr)
            size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(size)));
        WriteBlobValue(fieldNo, value.Data(), size);
    }
    // FQuietFieldWrites suppresses the change event, on top of the state rule.
    if (field != nullptr && !FQuietFieldWrites && SendsFieldEvents(State()))
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TQuillDataset::StoreFieldValue(uint8_t* record, int32_t fieldNo, const TQTblValue& value) const
{
    const TobRecordLayout& layout = FDataManager->Layout();
    const auto f = static_cast<size_t>(fieldNo);
    const uint8_t type = layout.FieldTypes[f];
    const uint8_t* data = value.Data();
    bool empty = value.IsNull();
    // An empty text counts as NULL: for a wide text, this means its first character is zero.
    if (!empty && value.Type() == ftString)
        empty = data == nullptr || data[0] == 0;
    else if (!empty && value.Type() == ftWideString)
        empty = data == nullptr || (data[0] == 0 && (value.Size() < 2 || data[1] == 0));
    // A date is only tested as empty when the value holds enough bytes for the stored form: 8 for
    // DateTime, 4 for Date.
    if (!empty && (type == ftDate || type == ftDateTime) && data != nullptr
        && value.Size() >= (type == ftDateTime ? 8 : 4))
        empty = obIsEmptyStoredDate(type, data);
    if (empty) {
        layout.SetNull(record, fieldNo, true);
        return;
    }
    if (data == nullptr)
        throw QTblException(19, {}, {FTableName});
    // Only values large enough to hold a double are range-checked.
    if (value.Size() >= 8)
        CheckNumberFits(type, value.Type(), data);
    const int32_t width = layout.FieldWidths[f];
    // A text keeps room for its terminator: 1 byte for a narrow string, 2 for a wide one.
    const int32_t limit = type == ftString ? width - 1 : (type == ftWideString ? width - 2 : width);
    uint8_t* target = record + layout.FieldOffsets[f];
    // Copying stops at the smaller of the value and the limit, and at the first zero byte for a
    // narrow string. For example, width 11 and a 20-byte cell holding "hello" gives limit 10, so 5
    // bytes are copied and 6 are zeroed.
    auto size = static_cast<size_t>(std::max(std::min(value.Size(), limit), 0));
    if (type == ftString)
        size = strnlen(reinterpret_cast<const char*>(data), size);
    std::memcpy(target, data, size);
    // The rest of the field is zeroed, so no bytes of an older, longer value remain.
    std::memset(target + size, 0, static_cast<size_t>(width) - size);
    layout.SetNull(record, fieldNo, false);
}

// ---------------------------------------------------------------------------------------------
// Field lists

void TQuillDataset::SetFieldList(
    const std::vector<std::string>& names, const std::vector<std::string>& displayNames, bool storeOnly)
{
    // The names are kept even when storeOnly is set, so that ReapplyFieldList can build the list
    // later.
    FFieldListNames = names;
    FFieldListDisplayNames = displayNames;
    if (storeOnly)
        return;
    TQuillSessionLock lock(GetSession());
    FieldDefs().Clear();
    FFullFieldDefs->Clear();
    FFieldMap.clear();
    // The table's field headers are needed for the mapping, so the table is opened if it is not
    // open yet.
    if (FDataManager == nullptr)
        OpenTable();
    const auto& headers = FDataManager->FieldHeaders();
    // The full definitions list every table field in table order under its table number.
    for (size_t f = 0; f < headers.size(); ++f)
        AddFieldDef(*FFullFieldDefs, Cp1252ToUtf8(headers[f].Name), static_cast<int32_t>(f));
    const std::string idName = FDataManager->IdFieldName();
    std::vector<std::string> shown;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        std::string display = i < displayNames.size() ? displayNames[i] : std::string();
        // Names are matched case-insensitively. A name equal to the table's id field name maps to
        // the record id.
        const bool isId = AnsiUpperCase(name) == AnsiUpperCase(idName);
        int32_t found = -1;
        // The first header with a matching name is used.
        for (size_t f = 0; !isId && f < headers.size() && found < 0; ++f)
            if (AnsiUpperCase(Cp1252ToUtf8(headers[f].Name)) == AnsiUpperCase(name))
                found = static_cast<int32_t>(f);
        // A name that is neither the id nor a table field stops the whole list with error 13. The
        // defs and map cleared above are left partly built.
        if (!isId && found < 0)
            throw QTblException(13, {}, {FTableName, name});
        // Without a display name, the id is shown under the table's own spelling of its name.
        shown.push_back(display.empty() ? (isId ? idName : name) : display);
        FFieldMap.push_back(isId ? -1 : found);
    }
    // A field shown twice, the record id too, or under a name shown already, gets a name of its
    // own, never one that a later field of the list is shown under.
    shown = obUniqueNames(shown);
    for (size_t i = 0; i < shown.size(); ++i) {
        // The record id is defined as an AutoInc field. Every other entry keeps its table field
        // number.
        if (FFieldMap[i] < 0)
            FieldDefs().Add(shown[i], ftAutoInc, 0, false);
        else
            AddFieldDef(FieldDefs(), shown[i], FFieldMap[i]);
    }
    // FReopenInProgress is held true for the close and reopen below.
    support::TRestoreValue<bool> reopen(FReopenInProgress, true);
    FieldListClose();
    // The flag is set between close and open, so the reopen builds its fields through the new map.
    FFieldListActive = true;
    FieldListOpen();
}

void TQuillDataset::ReapplyFieldList()
{
    // Nothing happens when no list was ever given.
    if (!FFieldListNames.empty())
        SetFieldList(FFieldListNames, FFieldListDisplayNames, false);
}

// ---------------------------------------------------------------------------------------------
// BLOBs

std::unique_ptr<TStream> TQuillDataset::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    // Only reads are allowed on a read-only dataset.
    if (mode != bmRead && FReadOnly)
        Raise("Error in TQuillDataset.CreateBlobStream - Dataset is read only!");
    return std::make_unique<TQuillBlobStream>(field, mode);
}

bool TQuillDataset::IsOtherRowWhileEditing(const uint8_t* record) const
{
    // While a record is edited, a buffer with another id is a different row, for example one drawn
    // by a grid. Direct appends and evaluations never count as such a row.
    return (State() == dsEdit || State() == dsInsert) && !FDirectAppend && FEvaluatedRecord == nullptr
        && BufferRecordId(record) != FEditRecordId;
}

bool TQuillDataset::IsNewRecord(const uint8_t* record) const
{
    return State() == dsInsert && FEvaluatedRecord == nullptr && !IsOtherRowWhileEditing(record);
}

void TQuillDataset::CloseBlob(TField* field)
{
    uint8_t* record = GetActiveRecordBuffer();
    const int32_t fieldNo = MapFieldNo(field);
    // Rows other than the edited one leave the edited record's null flags alone.
    if (record == nullptr || fieldNo < 0 || static_cast<size_t>(fieldNo) >= FBlobCache.size()
        || IsOtherRowWhileEditing(record))
        return;
    const TBlobCacheEntry& entry = FBlobCache[static_cast<size_t>(fieldNo)];
    // The null flag follows the cached stream: an empty stream makes the field NULL.
    if (entry.Stream)
        FDataManager->Layout().SetNull(record, fieldNo, entry.Stream->Size() == 0);
}

void TQuillDataset::FreeBlobCache()
{
    // The entries stay, so the cache keeps one per field, but their streams are released. A
    // TQuillBlobStream still holding one is no longer found by HoldsBlobStream.
    for (TBlobCacheEntry& entry : FBlobCache) {
        entry.Stream.reset();
        entry.Written = false;
    }
}

void TQuillDataset::LoadBlob(int32_t fieldNo, bool raw, int32_t physRecNo)
{
    // Numbers without a cache entry are ignored.
    if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= FBlobCache.size())
        return;
    int32_t record = physRecNo;
    if (!raw) {
        RefreshIfChanged();
        // A record being inserted has nothing stored yet, so the cache keeps whatever was written
        // to it.
        if (State() == dsInsert || FInsertPending)
            return;
        // Outside raw reads, the stored record is the one at the current position of the visible
        // list, or none when the position is out of range.
        record = FCurrentPos >= 0 && FCurrentPos < VisibleCount() ? FVisible[static_cast<size_t>(FCurrentPos)] : -1;
    }
    if (record < 0)
        return;
    TBlobCacheEntry& entry = FBlobCache[static_cast<size_t>(fieldNo)];
    // An existing stream object is reused and emptied, so every holder of it sees the reloaded
    // content.
    if (!entry.Stream)
        entry.Stream = std::make_shared<TMemoryStream>();
    entry.Stream->Clear();
    FDataManager->ReadBLOBValue(entry.Stream.get(), fieldNo, record);
    entry.Stream->SetPosition(0);
}

TMemoryStream* TQuillDataset::InternalCreateBLOBStream(TField* field, TBlobStreamMode mode)
{
    // The raw pointer stays valid while the cache entry or FOtherRowBlob keeps the stream.
    return BlobStreamOf(MapFieldNo(field), mode).get();
}

bool TQuillDataset::HoldsBlobStream(const TMemoryStream* stream) const
{
    if (stream == nullptr)
        return false;
    // The other-row stream counts too, so closing it still reaches CloseBlob, which ignores other
    // rows.
    if (FOtherRowBlob.get() == stream)
        return true;
    return std::any_of(FBlobCache.begin(), FBlobCache.end(),
        [stream](const TBlobCacheEntry& entry) { return entry.Stream.get() == stream; });
}

std::shared_ptr<TMemoryStream> TQuillDataset::BlobStreamOf(int32_t fieldNo, TBlobStreamMode mode)
{
    uint8_t* record = GetActiveRecordBuffer();
    if (record == nullptr)
        return nullptr;
    // The lock is held for the whole lookup and load.
    TQuillSessionLock lock(GetSession());
    if (IsOtherRowWhileEditing(record)) {
        // Another row (a grid drawing its rows) while a record is edited: its value comes
        // straight from the table and the edited record's streams stay as they are.
        if (mode != bmRead)
            Raise("Error in TQuillDataSet.InternalCreateBLOBStream - only the edited record's BLOB values can be "
                  "written.");
        // Each call for another row gets a fresh stream, replacing the previous other-row stream.
        FOtherRowBlob = std::make_shared<TMemoryStream>();
        const int32_t physRecNo = FindRecordById(BufferRecordId(record), false, true);
        if (physRecNo >= 0 && fieldNo >= 0 && static_cast<size_t>(fieldNo) < FBlobCache.size())
            FDataManager->ReadBLOBValue(FOtherRowBlob.get(), fieldNo, physRecNo);
        FOtherRowBlob->SetPosition(0);
        return FOtherRowBlob;
    }
    if (!IsNewRecord(record)) {
        // Another dataset's delete may have moved records since the list was built (an edit
        // does not rebuild it): the record is found by its id in a list brought up to date.
        RefreshIfChanged();
        const int32_t position = FindRecordById(BufferRecordId(record));
        // When the record has moved, the cached streams belong to the old position and are
        // dropped.
        if (position != FCurrentPos) {
            FCurrentPos = position;
            FreeBlobCache();
        }
    }
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.InternalCreateBLOBStream - table is not opened.");
    if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= FBlobCache.size())
        Raise("Error in TQuillDataSet.InternalCreateBLOBStream - the field has no BLOB value.");
    TBlobCacheEntry& entry = FBlobCache[static_cast<size_t>(fieldNo)];
    const bool editing = State() == dsEdit || State() == dsInsert;
    // Outside an edit, a cached stream is replaced by a new object and loaded again. Streams
    // handed out earlier no longer count as held.
    if (entry.Stream && !editing) {
        entry.Stream = std::make_shared<TMemoryStream>();
        entry.Written = false;
        if (mode != bmWrite)
            LoadBlob(fieldNo, false, -1);
    } else if (entry.Stream) {
        if (mode == bmWrite)
            entry.Stream->Clear();
    } else {
        entry.Stream = std::make_shared<TMemoryStream>();
        if (mode != bmWrite)
            LoadBlob(fieldNo, false, -1);
    }
    entry.Mode = mode;
    // Written marks the entry for WriteAllCachedBlobs when the record is posted.
    if (mode != bmRead)
        entry.Written = true;
    // Every caller starts at the beginning of the value.
    entry.Stream->SetPosition(0);
    return entry.Stream;
}

void TQuillDataset::WriteBlobValue(int32_t fieldNo, const void* data, int32_t size)
{
    // The stream is nullptr only when there is no active record buffer.
    const std::shared_ptr<TMemoryStream> stream = BlobStreamOf(fieldNo, bmWrite);
    if (stream == nullptr)
        throw QTblException(18, {}, {FTableName});
    // The whole earlier content is replaced; a size of zero or less leaves the stream empty.
    stream->SetSize(0);
    if (size > 0)
        stream->WriteBuffer(data, size);
    if (uint8_t* record = GetActiveRecordBuffer())
        FDataManager->Layout().SetNull(record, fieldNo, size <= 0);
}

void TQuillDataset::WriteCachedBlob(int32_t fieldNo)
{
    RefreshIfChanged();
    uint8_t* record = GetActiveRecordBuffer();
    int32_t physRecNo;
    // A record being inserted will take the next physical number, which equals the current record
    // count.
    if (FInsertPending) {
        physRecNo = FDataManager->GetRecordCount();
    } else {
        // The stored record of the buffer's id, also where another dataset's change hid it.
        physRecNo = record != nullptr ? FindRecordById(BufferRecordId(record), true, true) : -1;
        if (physRecNo < 0)
            Raise("Error in TQuillDataSet.obWriteBLOBValue - error while detecting physical position, tPos = "
                + std::to_string(physRecNo));
    }
    // The stream must exist; WriteAllCachedBlobs only calls this for entries that have one.
    TMemoryStream& stream = *FBlobCache[static_cast<size_t>(fieldNo)].Stream;
    // The write starts from the beginning of the stream.
    stream.SetPosition(0);
    FDataManager->WriteBLOBValue(&stream, fieldNo, physRecNo);
    if (record != nullptr)
        FDataManager->Layout().SetNull(record, fieldNo, stream.Size() == 0);
}

void TQuillDataset::WriteAllCachedBlobs()
{
    // Streams that were only read are not written back.
    for (size_t f = 0; f < FBlobCache.size(); ++f)
        if (FBlobCache[f].Stream && FBlobCache[f].Written)
            WriteCachedBlob(static_cast<int32_t>(f));
}

// ---------------------------------------------------------------------------------------------
// TQuillBlobStream

TQuillBlobStream::TQuillBlobStream(TField* field, TBlobStreamMode mode)
    : FField(field)
    , FDataset(dynamic_cast<TQuillDataset*>(field->DataSet()))
    , FMode(mode)
{
    // A field of any other dataset type cannot be served.
    if (FDataset == nullptr)
        Raise("Error in TQuillBlobStream.Create - the field belongs to no engine dataset.");
    // This is a handle whose expiry the destructor checks before touching the dataset.
    FDatasetAlive = FDataset->FAlive;
    if (mode != bmRead && FDataset->ReadOnly())
        Raise("Error in TQuillBlobStream.Create - Dataset is read only!");
    // Without a record, the stream stays unopened: reads, seeks and sizes give 0.
    if (FDataset->GetActiveRecordBuffer() == nullptr)
        return;
    // The dataset's own field of that name is preferred for the mapping.
    TField* own = FDataset->FindField(field->FieldName());
    FStream = FDataset->BlobStreamOf(FDataset->MapFieldNo(own != nullptr ? own : field), mode);
    FOpened = FStream != nullptr;
    // Truncating at position 0 empties the value and sets FModified. The destructor then reports a
    // change even when nothing is written.
    if (FOpened && mode == bmWrite)
        Truncate();
}

TQuillBlobStream::~TQuillBlobStream()
{
    // A stream whose value the cache let go of (another record, the dataset closed or gone)
    // leaves the dataset as it is: its field objects may be gone, and the record it was opened
    // on is not the current one any more.
    if (!FOpened || FDatasetAlive.expired() || !FDataset->HoldsBlobStream(FStream.get()))
        return;
    try {
        // A modified stream marks its BLOB field modified and sends a field change.
        if (FModified) {
            if (auto* blob = dynamic_cast<TBlobField*>(FField))
                blob->SetModified(true);
            FDataset->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
        }
        TField* own = FDataset->FindField(FField->FieldName());
        // CloseBlob brings the null flag in line with the stream's size.
        FDataset->CloseBlob(own != nullptr ? own : FField);
    } catch (...) {
        // A stream that goes away cannot report; the value stays in the cache.
    }
}

std::int64_t TQuillBlobStream::Read(void* buffer, std::int64_t count)
{
    // An unopened stream reads nothing.
    return FOpened ? FStream->Read(buffer, count) : 0;
}

std::int64_t TQuillBlobStream::Write(const void* buffer, std::int64_t count)
{
    // A read-only stream refuses writes even when it is unopened.
    if (FMode == bmRead)
        Raise("Error in TQuillBlobStream.Write - blob stream is read only!");
    // FModified is set before the write, so even an unopened stream reports a change on close.
    FModified = true;
    return FOpened ? FStream->Write(buffer, count) : 0;
}

std::int64_t TQuillBlobStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // An unopened stream reports position 0 for every seek.
    return FOpened ? FStream->Seek(offset, origin) : 0;
}

std::int64_t TQuillBlobStream::Size() const
{
    return FOpened ? FStream->Size() : 0;
}

void TQuillBlobStream::SetSize(std::int64_t size)
{
    if (FMode == bmRead)
        Raise("Error in TQuillBlobStream.Write - blob stream is read only!");
    if (FOpened) {
        // FModified is set only when the stream is open.
        FStream->SetSize(size);
        FModified = true;
    }
}

std::int64_t TQuillBlobStream::Position() const
{
    return FOpened ? FStream->Position() : 0;
}

void TQuillBlobStream::Truncate()
{
    if (!FOpened)
        return;
    // The value is cut at the current position: position 3 in a 10-byte value leaves 3 bytes.
    FStream->SetSize(FStream->Position());
    FModified = true;
}

} // namespace quill
