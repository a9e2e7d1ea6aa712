#pragma once
// Small helpers the component modules share (not part of their interface).
#include "db/storage/QTblStrFunc.h"
#include "db/tables/QTblSearchParser.h"
#include "db/tables/QuillIndexKey.h"
#include "platform/db/DBTypes.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <cstring>

#include <string>

namespace quill::support {

[[noreturn]] inline void Raise(const std::string& text)
{
    throw platform::Exception(text);
}

// A field whose value lives in the calculated part of a record buffer.
inline bool IsCalculated(const platform::TField& field)
{
    return field.FieldKind() == platform::fkCalculated || field.FieldKind() == platform::fkLookup;
}

inline std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Sets a value for a scope and restores the previous one when the scope ends, also by an
// exception.
template<typename T> class TRestoreValue {
public:
    TRestoreValue(T& target, T value)
        : FTarget(target)
        , FSaved(target)
    {
        target = value;
    }
    ~TRestoreValue() { FTarget = FSaved; }
    TRestoreValue(const TRestoreValue&) = delete;
    TRestoreValue& operator=(const TRestoreValue&) = delete;

private:
    T& FTarget;
    T FSaved;
};

// The text of a string field: the bytes up to the first zero within the width.
inline std::string FieldText(const uint8_t* p, int32_t width)
{
    const auto* chars = reinterpret_cast<const char*>(p);
    return std::string(chars, strnlen(chars, static_cast<size_t>(std::max(width, 0))));
}

inline std::u16string FieldWideText(const uint8_t* p, int32_t width)
{
    std::u16string text;
    for (int32_t i = 0; i + 1 < width; i += 2) {
        const auto c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

// The whole text of a WideString search value that the field cannot hold.
inline std::u16string WholeWideText(const TSearchOperation& operation)
{
    return FieldWideText(
        reinterpret_cast<const uint8_t*>(operation.WholeText.data()), static_cast<int32_t>(operation.WholeText.size()));
}

// Whether a comparison operator holds for the outcome of a comparison (negative: the record's
// value comes before the operation's).
inline bool SearchOperatorHolds(uint8_t searchOperator, int32_t c)
{
    switch (searchOperator) {
    case sopEqual:
        return c == 0;
    case sopNotEqual:
        return c != 0;
    case sopLessEqual:
        return c <= 0;
    case sopGreaterEqual:
        return c >= 0;
    case sopLess:
        return c < 0;
    case sopGreater:
        return c > 0;
    default:
        Raise("TQuillDataSet.IsRecordMatches - Unsupported search operation in TQuillDataSet.IsRecordMatches");
    }
}

// Compares the field of a record with the value of one operation: the key comparison on that
// field alone, ascending, with the case rule of the search; a partial text compares the
// record's value cut to the length of the operation's value.
class TSearchComparer {
public:
    TSearchComparer(const TobRecordLayout& layout, const TSearchOperation& operation, bool caseInsensitive)
        : FLayout(layout)
        , FValue(operation.Value.data())
        , FFieldNo(operation.FieldNo)
        , FBeyond(operation.Beyond)
        , FAbove(operation.Above != 0)
    {
        FHeader.IndexFieldCount = 1;
        FHeader.FieldNumbers = {operation.FieldNo};
        FHeader.AscendingBits = {1};
        FHeader.CaseInsensitiveBits = {static_cast<uint8_t>(caseInsensitive ? 1 : 0)};
        if (!operation.WholeText.empty() && FFieldNo >= 0 && FFieldNo < layout.FieldCount()) {
            FWhole = true;
            FWide = layout.FieldTypes[static_cast<size_t>(FFieldNo)] == platform::ftWideString;
            FWholeText = operation.WholeText;
            if (FWide)
                FWholeWide = WholeWideText(operation);
            return;
        }
        if (operation.Partial == 0 || FFieldNo < 0 || FFieldNo >= layout.FieldCount() || layout.IsNull(FValue, FFieldNo))
            return;
        const uint8_t type = layout.FieldTypes[static_cast<size_t>(FFieldNo)];
        const uint8_t* value = FValue + layout.FieldOffsets[static_cast<size_t>(FFieldNo)];
        const int32_t width = layout.FieldWidths[static_cast<size_t>(FFieldNo)];
        if (type == platform::ftString) {
            FPartial = true;
            FCut = static_cast<int32_t>(FieldText(value, width).size());
        } else if (type == platform::ftWideString) {
            FPartial = true;
            FCut = static_cast<int32_t>(FieldWideText(value, width).size()) * 2;
        }
        if (FPartial)
            FScratch.resize(static_cast<size_t>(layout.RecordSize));
    }

    // Negative when the record's value comes before the operation's value.
    int32_t Compare(const uint8_t* record)
    {
        const int32_t c = CompareValue(record);
        // A fraction above the integer that Value holds: that integer comes before it.
        return FAbove && c == 0 ? -1 : c;
    }

    int32_t CompareValue(const uint8_t* record)
    {
        if (FBeyond != 0) {
            // A number beyond the field's range: every value of the field lies on the other
            // side of it, and NULL comes first as always.
            const bool nullRecord = FFieldNo >= 0 && FFieldNo < FLayout.FieldCount() && FLayout.IsNull(record, FFieldNo);
            return nullRecord ? -1 : -FBeyond;
        }
        if (FWhole)
            return CompareWithWholeText(record);
        if (!FPartial) {
            // One ascending field of the record: the key rule without the key's frame.
            if (FFieldNo < 0 || FFieldNo >= FLayout.FieldCount())
                return obCompareRecordKeys(FHeader, FLayout, record, FValue, 1);
            const bool nullRecord = FLayout.IsNull(record, FFieldNo);
            const bool nullValue = FLayout.IsNull(FValue, FFieldNo);
            if (nullRecord || nullValue)
                return nullRecord == nullValue ? 0 : (nullRecord ? -1 : 1);
            return obCompareFieldValues(FLayout, FFieldNo, record, FValue, FHeader.CaseInsensitive(0));
        }
        if (FLayout.IsNull(record, FFieldNo))
            return obCompareRecordKeys(FHeader, FLayout, record, FValue, 1);
        std::memcpy(FScratch.data(), record, FScratch.size());
        const int32_t offset = FLayout.FieldOffsets[static_cast<size_t>(FFieldNo)];
        const int32_t width = FLayout.FieldWidths[static_cast<size_t>(FFieldNo)];
        const bool wide = FLayout.FieldTypes[static_cast<size_t>(FFieldNo)] == platform::ftWideString;
        for (int32_t i = FCut; i < width && i < FCut + (wide ? 2 : 1); ++i)
            FScratch[static_cast<size_t>(offset + i)] = 0;
        return obCompareRecordKeys(FHeader, FLayout, FScratch.data(), FValue, 1);
    }

    bool Matches(uint8_t searchOperator, const uint8_t* record)
    {
        return SearchOperatorHolds(searchOperator, Compare(record));
    }

    bool Partial() const { return FPartial; }

private:
    // The record's text against a whole text longer than the field holds, by the order of the
    // field's key (a prefix comparison gives the same: no text of the field is that long).
    int32_t CompareWithWholeText(const uint8_t* record) const
    {
        if (FLayout.IsNull(record, FFieldNo))
            return -1;
        const uint8_t* p = record + FLayout.FieldOffsets[static_cast<size_t>(FFieldNo)];
        const int32_t width = FLayout.FieldWidths[static_cast<size_t>(FFieldNo)];
        const bool caseInsensitive = FHeader.CaseInsensitive(0);
        int32_t r;
        if (FWide) {
            const std::u16string text = FieldWideText(p, width);
            r = obWideStrComp(text.data(), static_cast<int32_t>(text.size()), FWholeWide.data(),
                static_cast<int32_t>(FWholeWide.size()), caseInsensitive);
        } else {
            const std::string text = FieldText(p, width);
            r = obCollation().TextComp(
                text.data(), text.size(), FWholeText.data(), FWholeText.size(), caseInsensitive);
        }
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }

    const TobRecordLayout& FLayout;
    const uint8_t* FValue;
    int32_t FFieldNo;
    int8_t FBeyond;
    bool FAbove;
    bool FWhole = false;
    bool FWide = false;
    std::string FWholeText;
    std::u16string FWholeWide;
    IndexHeaderType FHeader;
    bool FPartial = false;
    int32_t FCut = 0;
    std::vector<uint8_t> FScratch;
};

} // namespace quill::support
