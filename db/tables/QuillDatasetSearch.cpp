// TQuillDataset: search operations (one field compared with one value) for the Filter text,
// the master-detail condition, FindFirst/FindNext, Locate and Lookup: value images, the test of
// one record, the records of the whole table that satisfy an operation (by an index run or a
// scan), and the choice of the record Locate moves to.
#include "db/tables/QuillDataset.h"

#include "db/storage/QTblConst.h"
#include "db/storage/QTblStrFunc.h"
#include "db/tables/QuillDatasetSupport.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace quill {

using namespace platform;
using support::FieldText;
using support::FieldWideText;
using support::IsCalculated;
using support::Raise;
using support::TSearchComparer;

namespace {

bool IsTextType(uint8_t type)
{
    return type == ftString || type == ftWideString;
}

bool IsMemoType(uint8_t type)
{
    return type == ftMemo || type == ftFmtMemo;
}

bool IsLike(uint8_t searchOperator)
{
    return searchOperator == sopLike || searchOperator == sopNotLike;
}

// The operation compares a text read for the record, never the record image alone.
bool ReadsText(const TSearchOperation& operation, const TobRecordLayout& layout)
{
    return IsLike(operation.Operator)
        || (operation.FieldNo >= 0 && IsMemoType(layout.FieldTypes[static_cast<size_t>(operation.FieldNo)]));
}

// The text of a memo's search value, which stands behind the value image.
std::string MemoValueText(const TSearchOperation& operation, const TobRecordLayout& layout)
{
    const size_t start = static_cast<size_t>(layout.RecordSize) + 8;
    if (operation.Value.size() <= start)
        return {};
    return reinterpret_cast<const char*>(operation.Value.data() + start);
}

// A text of a search (UTF-8) in the place of a String or WideString field: as much as the field
// holds, and a text the field cannot hold whole also whole beside it, to be compared as it is.
void WriteSearchText(TSearchOperation& operation, uint8_t type, uint8_t* p, int32_t width, const std::string& text)
{
    if (type == ftString) {
        const std::string bytes = Utf8ToCp1252(text);
        const size_t room = static_cast<size_t>(std::max(width - 1, 0));
        std::memcpy(p, bytes.data(), std::min(bytes.size(), room));
        if (bytes.size() > room)
            operation.WholeText = bytes;
        return;
    }
    const std::u16string units = Utf8ToUtf16(text);
    const size_t room = static_cast<size_t>(std::max(width - 2, 0)) / 2;
    std::string bytes(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    std::memcpy(p, bytes.data(), std::min(units.size(), room) * 2);
    if (units.size() > room)
        operation.WholeText = bytes;
}

template<class T> void Store(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

// Which side of the range of the integer type (SmallInt, Word, Integer, AutoInc, LargeInt, or
// the record id as AutoInc) the value lies on: 1 above, -1 below, 0 inside.
int8_t SideOfRange(uint8_t type, int64_t value)
{
    int64_t low = INT32_MIN;
    int64_t high = INT32_MAX;
    if (type == ftSmallint) {
        low = INT16_MIN;
        high = INT16_MAX;
    } else if (type == ftWord) {
        low = 0;
        high = UINT16_MAX;
    } else if (type == ftLargeint) {
        return 0;
    }
    return value > high ? 1 : (value < low ? -1 : 0);
}

// An integer value of a search in the field's place: in the field's width, or, for a value
// that the field cannot hold, nothing stored and the side of the range it lies on.
void StoreInteger(TSearchOperation& operation, uint8_t type, uint8_t* p, int64_t value)
{
    operation.Beyond = SideOfRange(type, value);
    if (operation.Beyond != 0)
        return;
    switch (type) {
    case ftSmallint:
        Store<int16_t>(p, static_cast<int16_t>(value));
        break;
    case ftWord:
        Store<uint16_t>(p, static_cast<uint16_t>(value));
        break;
    case ftLargeint:
        Store<int64_t>(p, value);
        break;
    default:
        Store<int32_t>(p, static_cast<int32_t>(value));
    }
}

// An integer search value, or where it lies when the field holds no integer equal to it.
struct TIntegerKey {
    int64_t Value = 0;
    int8_t Beyond = 0; // beyond the 64-bit range: 1 above, -1 below
    bool Above = false; // a fraction: just above Value
};

// A number beyond 64 bits lies on its side; a whole one is that integer; one with a fraction lies
// just above its whole part (rounded down).
TIntegerKey IntegerKeyOfNumber(double number)
{
    TIntegerKey key;
    const double whole = std::floor(number);
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
        key.Beyond = number < 0 ? -1 : 1;
        return key;
    }
    key.Value = static_cast<int64_t>(whole);
    key.Above = whole != number;
    return key;
}

// A decimal number text, as TryStrToFloat reads it (blanks, sign, digits with one decimal
// separator, exponent), as the integer key it is, exactly: never through a double, which holds
// no more than 53 bits. False when the text is no such number.
bool ExactIntegerKeyOfDecimal(const std::string& text, TIntegerKey& key)
{
    TDecimalText number;
    double inRange;
    if (!TryScanDecimalText(text, number, FormatSettings()) || !TryDecimalTextToFloat(number, inRange))
        return false;
    const bool negative = number.Negative;
    const std::string& digits = number.Digits;
    // The digits before the point once the exponent has moved it; zeros after the last digit.
    const int64_t whole = number.Point + number.Exponent;
    const auto digitAt = [&](int64_t k) { return k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0; };
    uint64_t magnitude = 0;
    bool beyond = false;
    // From the first digit that is not 0, which passes 64 bits within 20 places: a zero's
    // exponent may be as large as it likes.
    if (const size_t first = digits.find_first_not_of('0'); first != std::string::npos)
        for (auto k = static_cast<int64_t>(first); k < whole && !beyond; ++k) {
            const auto digit = static_cast<uint64_t>(digitAt(k));
            beyond = magnitude > (UINT64_MAX - digit) / 10;
            magnitude = magnitude * 10 + digit;
        }
    bool fraction = false;
    for (int64_t k = std::max<int64_t>(whole, 0); k < static_cast<int64_t>(digits.size()); ++k)
        fraction = fraction || digitAt(k) != 0;
    // A fraction lies just above the whole part rounded down: -2.5 just above -3.
    constexpr uint64_t lowest = uint64_t {1} << 63;
    if (!negative) {
        if (beyond || magnitude >= lowest) {
            key.Beyond = 1;
            return true;
        }
        key.Value = static_cast<int64_t>(magnitude);
    } else {
        if (beyond || magnitude > lowest || (fraction && magnitude == lowest)) {
            key.Beyond = -1;
            return true;
        }
        const uint64_t down = magnitude + (fraction ? 1 : 0);
        key.Value = down == lowest ? INT64_MIN : -static_cast<int64_t>(down);
    }
    key.Above = fraction;
    return true;
}

// A number text as an integer: as StrToInt reads it ("$" hexadecimal within 32 bits), a decimal
// text beyond 32 bits as the 64-bit number it is, and a decimal number with a fraction or beyond
// 64 bits as the number it is (never rounded to the nearest integer); any other text raises.
TIntegerKey IntegerKeyOfText(const std::string& text)
{
    TIntegerKey key;
    int value;
    if (TryStrToInt(text, value)) {
        key.Value = value;
        return key;
    }
    if (TryStrToInt64(text, key.Value))
        return key;
    if (!ExactIntegerKeyOfDecimal(text, key))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return key;
}

// The integer key in the field's place (the record id for a negative field number).
void StoreIntegerKey(TSearchOperation& operation, const TobRecordLayout& layout, int32_t fieldNo, uint8_t* image,
    const TIntegerKey& key)
{
    if (key.Beyond != 0) {
        operation.Beyond = key.Beyond;
        return;
    }
    if (fieldNo < 0) {
        operation.Beyond = SideOfRange(ftAutoInc, key.Value);
        if (operation.Beyond == 0)
            layout.SetRecordId(image, static_cast<int32_t>(key.Value));
    } else {
        const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
        StoreInteger(operation, type, image + layout.FieldOffsets[static_cast<size_t>(fieldNo)], key.Value);
    }
    if (operation.Beyond == 0 && key.Above)
        operation.Above = 1;
}

// A date key that is no date-time (NaN, infinite, outside the calendar) lies before or after
// every value; so does a time key with a day other than the one a Time field's values have. A
// date key with a time of day lies just above its day. Any other key is stored in the field's
// encoding: a key matches only a record holding that same value.
void StoreDateKey(TSearchOperation& operation, uint8_t type, uint8_t* p, TDateTime value)
{
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    if (stamp.Date == 0 || (type == ftTime && stamp.Date != DateDelta)) {
        operation.Beyond = value < 0 ? -1 : 1;
        return;
    }
    obEncodeDateTime(type, value, p);
    if (type == ftDate && stamp.Time != 0)
        operation.Above = 1;
}

} // namespace

namespace {

// A Boolean key given as text: "true" in any case and "1" are true, any other text false.
bool BooleanKeyOfText(const std::string& text)
{
    return AnsiSameText(text, "true") || text == "1";
}

// A prefix comparison of text does not follow the index order (the collation weighs accents
// and case after the letters of the whole text), so it is answered by a scan, and so is every
// comparison of a text that is read for the record.
bool IndexCanServe(const TSearchOperation& operation, const TobRecordLayout& layout)
{
    if (ReadsText(operation, layout))
        return false;
    if (operation.Partial == 0 || operation.FieldNo < 0)
        return true;
    return !IsTextType(layout.FieldTypes[static_cast<size_t>(operation.FieldNo)]);
}

// Several equalities whose fields lead one index: the index's key range holds exactly the
// records with those values (a text field only where the index compares case as the search
// does), so only they need testing. Takes the index with the most such leading fields, at least
// two; false when none has them.
// indexNo and first tell where the candidates stand in that index.
bool CompositeIndexCandidates(TQuillDataManager& manager, const std::vector<TSearchOperation>& operations,
    bool caseInsensitive, std::vector<int32_t>& candidates, int32_t& indexNo, int32_t& first)
{
    const TobRecordLayout& layout = manager.Layout();
    const auto operationFor = [&](int32_t fieldNo) -> const TSearchOperation* {
        for (const TSearchOperation& operation : operations)
            if (operation.FieldNo == fieldNo && operation.Operator == sopEqual && operation.ValueFits()
                && IndexCanServe(operation, layout))
                return &operation;
        return nullptr;
    };
    int32_t best = -1;
    int32_t bestFields = 1;
    for (int32_t i = 0; i < manager.IndexCount(); ++i) {
        const IndexHeaderType& header = manager.IndexHeader(i);
        int32_t k = 0;
        for (; k < header.IndexFieldCount; ++k) {
            const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(k)];
            if (operationFor(fieldNo) == nullptr)
                break;
            if (fieldNo >= 0 && IsTextType(layout.FieldTypes[static_cast<size_t>(fieldNo)])
                && header.CaseInsensitive(k) != caseInsensitive)
                break;
        }
        if (k > bestFields) {
            best = i;
            bestFields = k;
        }
    }
    if (best < 0)
        return false;
    // One key image holding the values of the leading fields.
    const IndexHeaderType& header = manager.IndexHeader(best);
    std::vector<uint8_t> key = operationFor(header.FieldNumbers[0])->Value;
    for (int32_t k = 1; k < bestFields; ++k) {
        const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(k)];
        const uint8_t* value = operationFor(fieldNo)->Value.data();
        if (fieldNo < 0) {
            layout.SetRecordId(key.data(), layout.RecordId(value));
            continue;
        }
        const size_t offset = static_cast<size_t>(layout.FieldOffsets[static_cast<size_t>(fieldNo)]);
        std::memcpy(key.data() + offset, value + offset, static_cast<size_t>(layout.FieldWidths[static_cast<size_t>(fieldNo)]));
    }
    indexNo = best;
    first = manager.SearchKey(best, key.data(), TQuillKeyBound::First, bestFields);
    const TQuillIndex& index = manager.Index(best);
    candidates.clear();
    // A key mostly names one record or a few: they are taken one by one while the key holds,
    // and the end of a longer run is searched for.
    const int32_t n = index.Records.Count();
    int32_t p = first;
    for (; p < n && p < first + 8; ++p) {
        const int32_t record = index.Records[p];
        if (obCompareRecordKeys(index.Header, layout, manager.GetRecordPtr(record), key.data(), bestFields) != 0)
            return true;
        candidates.push_back(record);
    }
    const int32_t after = p < n ? manager.SearchKey(best, key.data(), TQuillKeyBound::AfterLast, bestFields) : n;
    for (; p < after; ++p)
        candidates.push_back(index.Records[p]);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Value images

int32_t TQuillDataset::SearchFieldNo(const std::string& name)
{
    return FDataManager->InternalGetFieldNo(name, true);
}

int32_t TQuillDataset::SearchRecordCount()
{
    return FDataManager->GetRecordCount();
}

void TQuillDataset::PrepareValueBuffer(TSearchOperation& operation, const std::string* valueText)
{
    const int32_t fieldNo = operation.FieldNo;
    uint8_t& searchOperator = operation.Operator;
    std::vector<uint8_t>& value = operation.Value;
    operation.Beyond = 0;
    operation.WholeText.clear();
    operation.Above = 0;
    const TobRecordLayout& layout = FDataManager->Layout();
    const bool hasText = valueText != nullptr && !valueText->empty();
    if (value.empty())
        value.assign(static_cast<size_t>(layout.RecordSize) + 8, 0);
    uint8_t* image = value.data();
    const uint8_t type = fieldNo >= 0 ? FDataManager->GetFieldType(fieldNo) : static_cast<uint8_t>(ftAutoInc);
    if (hasText) {
        InitRecordImage(image);
        if (fieldNo >= 0 && IsLike(searchOperator) && !IsTextType(type) && !IsMemoType(type))
            Raise("Error in TQuillDataSet.PrepareValueBuffer - 'like / not like' operation call with not AnsiString "
                  "field!");
    }
    bool nulls = false;
    if (searchOperator == sopIsNull || (searchOperator == sopEqual && !hasText)) {
        searchOperator = sopEqual;
        nulls = true;
    } else if (searchOperator == sopIsNotNull || (searchOperator == sopNotEqual && !hasText)) {
        searchOperator = sopNotEqual;
        nulls = true;
    }
    for (int32_t f = 0; f < layout.FieldCount(); ++f)
        layout.SetNull(image, f, nulls);
    if (!hasText)
        return;
    const std::string& text = *valueText;
    if (fieldNo < 0) {
        StoreIntegerKey(operation, layout, fieldNo, image, IntegerKeyOfText(text));
        return;
    }
    uint8_t* p = image + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    switch (type) {
    case ftString:
    case ftWideString:
        WriteSearchText(operation, type, p, width, text);
        break;
    case ftMemo:
    case ftFmtMemo: {
        // A BLOB has no room in the record: the text stands behind the image.
        const std::string bytes = Utf8ToCp1252(text);
        value.resize(static_cast<size_t>(layout.RecordSize) + 8);
        value.insert(value.end(), bytes.begin(), bytes.end());
        value.push_back(0);
        break;
    }
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
        StoreIntegerKey(operation, layout, fieldNo, image, IntegerKeyOfText(text));
        break;
    case ftBoolean:
        p[0] = BooleanKeyOfText(text) ? 1 : 0;
        p[1] = 0;
        break;
    case ftFloat:
    case ftCurrency:
        Store<double>(p, StrToFloat(text));
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        StoreDateKey(operation, type, p, StrToDateTime(text));
        break;
    default:
        Raise("Error in TQuillDataSet.PrepareValueBuffer - unsupported field type!");
    }
}

// The typed value of a Locate key (no round trip through text).
void TQuillDataset::WriteKeyValue(TSearchOperation& operation, const Variant& key, bool fractionMatchesNone)
{
    const int32_t fieldNo = operation.FieldNo;
    std::vector<uint8_t>& value = operation.Value;
    operation.Beyond = 0;
    operation.WholeText.clear();
    operation.Above = 0;
    const TobRecordLayout& layout = FDataManager->Layout();
    // Zeros, every field not null, and the id a new record would get.
    value.assign(static_cast<size_t>(layout.RecordSize) + 8, 0);
    uint8_t* image = value.data();
    layout.SetRecordId(image, FDataManager->ProposedRecordId());
    // A number key with a fraction is refused; a text key is read as the number it is, so that
    // one with a fraction equals no integer.
    const auto integral = [&]() -> TIntegerKey {
        if (VarIsFloat(key)) {
            const double d = key.AsDouble();
            if (std::trunc(d) != d && !fractionMatchesNone)
                throw EConvertError("'" + VarToStr(key) + "' is not a valid integer value");
            return IntegerKeyOfNumber(d);
        }
        if (VarIsStr(key))
            return IntegerKeyOfText(key.AsString());
        TIntegerKey whole;
        whole.Value = key.AsInt64();
        return whole;
    };
    const auto text = [&]() -> std::string {
        if (VarType(key) == varBoolean)
            return key.AsBoolean() ? "true" : "false";
        return VarToStr(key);
    };
    if (fieldNo < 0) {
        StoreIntegerKey(operation, layout, fieldNo, image, integral());
        return;
    }
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    uint8_t* p = image + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    switch (type) {
    case ftString:
    case ftWideString:
        WriteSearchText(operation, type, p, width, text());
        break;
    case ftMemo:
    case ftFmtMemo: {
        const std::string bytes = Utf8ToCp1252(text());
        value.insert(value.end(), bytes.begin(), bytes.end());
        value.push_back(0);
        break;
    }
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
        StoreIntegerKey(operation, layout, fieldNo, image, integral());
        break;
    case ftBoolean:
        p[0] = (VarIsStr(key) ? BooleanKeyOfText(key.AsString()) : key.AsBoolean()) ? 1 : 0;
        p[1] = 0;
        break;
    case ftFloat:
    case ftCurrency:
        Store<double>(p, key.AsDouble());
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        StoreDateKey(operation, type, p, key.AsDateTime());
        break;
    default:
        Raise("Error in TQuillDataSet.PrepareValueBuffer - unsupported field type!");
    }
}

bool TQuillDataset::IsFieldNull(int32_t physRecNo, int32_t fieldNo)
{
    return FDataManager->Layout().IsNull(FDataManager->GetRecordPtr(physRecNo), fieldNo);
}

// ---------------------------------------------------------------------------------------------
// One record

// The text a LIKE compares: the stored text, or a memo's BLOB value; ok false when the value
// cannot be read.
std::string TQuillDataset::SearchText(const TSearchOperation& operation, const uint8_t* record, int32_t physRecNo, bool& ok)
{
    ok = true;
    const TobRecordLayout& layout = FDataManager->Layout();
    const int32_t fieldNo = operation.FieldNo;
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    if (!obIsBLOBFieldType(type))
        return FieldText(record + layout.FieldOffsets[static_cast<size_t>(fieldNo)],
            layout.FieldWidths[static_cast<size_t>(fieldNo)]);
    if (static_cast<size_t>(fieldNo) < FBlobCache.size() && FBlobCache[static_cast<size_t>(fieldNo)].Stream
        && record == GetActiveRecordBuffer()) {
        const TMemoryStream& stream = *FBlobCache[static_cast<size_t>(fieldNo)].Stream;
        return std::string(stream.Bytes());
    }
    if (physRecNo < 0) {
        ok = false;
        return {};
    }
    try {
        TMemoryStream stream;
        FDataManager->ReadBLOBValue(&stream, fieldNo, physRecNo);
        return std::string(stream.Bytes());
    } catch (const platform::Exception&) {
        ok = false;
        return {};
    }
}

bool TQuillDataset::MatchesReadText(
    const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    const int32_t fieldNo = operation.FieldNo;
    const bool caseInsensitive = (options & soCaseInsensitive) != 0;
    if (!IsLike(operation.Operator)) {
        // A memo compares its text as a String field does: NULL before every text, and a
        // partial value with the memo's text cut to its length.
        const bool nullRecord = layout.IsNull(record, fieldNo);
        const bool nullValue = layout.IsNull(operation.Value.data(), fieldNo);
        if (nullRecord || nullValue)
            return support::SearchOperatorHolds(operation.Operator, nullRecord == nullValue ? 0 : (nullRecord ? -1 : 1));
        bool ok;
        std::string text = SearchText(operation, record, physRecNo, ok);
        if (!ok)
            return false;
        const std::string value = MemoValueText(operation, layout);
        if (operation.Partial != 0 && text.size() > value.size())
            text.resize(value.size());
        const int32_t c = obCollation().TextComp(text.data(), text.size(), value.data(), value.size(), caseInsensitive);
        return support::SearchOperatorHolds(operation.Operator, c < 0 ? -1 : (c > 0 ? 1 : 0));
    }
    if (fieldNo < 0 || layout.IsNull(record, fieldNo))
        return false;
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    const bool notLike = operation.Operator == sopNotLike;
    if (type == ftWideString) {
        const int32_t offset = layout.FieldOffsets[static_cast<size_t>(fieldNo)];
        const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
        const std::u16string text = FieldWideText(record + offset, width);
        const std::u16string pattern = operation.WholeText.empty()
            ? FieldWideText(operation.Value.data() + offset, width)
            : support::WholeWideText(operation);
        return WideLikeMatch(text, pattern, caseInsensitive) != notLike;
    }
    bool ok;
    const std::string text = SearchText(operation, record, physRecNo, ok);
    if (!ok)
        return false;
    std::string pattern;
    if (obIsBLOBFieldType(type)) {
        pattern = MemoValueText(operation, layout);
        // An empty BLOB never matches.
        if (text.empty())
            return notLike;
    } else if (!operation.WholeText.empty()) {
        pattern = operation.WholeText;
    } else {
        pattern = FieldText(operation.Value.data() + layout.FieldOffsets[static_cast<size_t>(fieldNo)],
            layout.FieldWidths[static_cast<size_t>(fieldNo)]);
    }
    return AnsiLikeMatch(text, pattern, caseInsensitive) != notLike;
}

bool TQuillDataset::AnsiLikeMatch(const std::string& text, const std::string& pattern, bool caseInsensitive)
{
    return obAnsiStrLike(text.c_str(), pattern.c_str(), caseInsensitive);
}

bool TQuillDataset::WideLikeMatch(const std::u16string& text, const std::u16string& pattern, bool caseInsensitive)
{
    return obWideStrLike(text.c_str(), pattern.c_str(), caseInsensitive);
}

bool TQuillDataset::IsRecordMatches(
    const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    if (ReadsText(operation, layout)) {
        if (operation.FieldNo >= 0 && obIsBLOBFieldType(layout.FieldTypes[static_cast<size_t>(operation.FieldNo)])
            && FieldOfTableField(operation.FieldNo) == nullptr)
            throw QTblException(77, {}, {FTableName, operation.FieldName});
        return MatchesReadText(operation, options, record, physRecNo);
    }
    TSearchComparer comparer(layout, operation, (options & soCaseInsensitive) != 0);
    return comparer.Matches(operation.Operator, record);
}

// ---------------------------------------------------------------------------------------------
// The whole table

int32_t TQuillDataset::MatchIndex(const TSearchOperation& operation, uint8_t options)
{
    return IndexCanServe(operation, FDataManager->Layout())
        ? FindIndexForFields(operation.FieldName, {}, (options & soCaseInsensitive) == 0, true)
        : -1;
}

template<class Visit>
void TQuillDataset::ForEachMatchedRecord(const TSearchOperation& operation, uint8_t options, Visit visit, int32_t indexNo)
{
    TQuillDataManager& manager = *FDataManager;
    const TobRecordLayout& layout = manager.Layout();
    const int32_t records = manager.GetRecordCount();
    const bool caseInsensitive = (options & soCaseInsensitive) != 0;
    if (indexNo == MatchIndexUnknown)
        indexNo = MatchIndex(operation, options);
    if (indexNo < 0) {
        TSearchComparer comparer(layout, operation, caseInsensitive);
        std::vector<uint8_t> copy(static_cast<size_t>(layout.RecordSize));
        // A comparison reads nothing but the record: the records are compared where they lie.
        TQuillCachedRecords cached(manager);
        const bool readsText = ReadsText(operation, layout);
        for (int32_t r = 0; r < records; ++r) {
            bool matches;
            if (readsText) {
                std::memcpy(copy.data(), manager.GetRecordPtr(r), copy.size());
                matches = MatchesReadText(operation, options, copy.data(), r);
            } else {
                matches = comparer.Matches(operation.Operator, cached.At(r));
            }
            if (matches)
                visit(r);
        }
        return;
    }
    const TQuillIndex& index = manager.Index(indexNo);
    TSearchComparer comparer(layout, operation, caseInsensitive);
    const int32_t n = index.Records.Count();
    const auto bound = [&](bool upper) {
        int32_t lo = 0;
        int32_t hi = n;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int32_t c = comparer.Compare(manager.GetRecordPtr(index.Records[mid]));
            if (upper ? c <= 0 : c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // Only the bounds the operator needs; the end of a run of equal keys is searched only when
    // the run is longer than a few records (a lookup by a unique key finds one).
    const auto afterRun = [&](int32_t first) {
        constexpr int32_t walked = 4;
        int32_t end = first;
        while (end < n && end - first < walked && comparer.Compare(manager.GetRecordPtr(index.Records[end])) == 0)
            ++end;
        return end - first < walked ? end : bound(true);
    };
    const auto take = [&](int32_t from, int32_t to) { index.Records.ForEachIn(from, to, visit); };
    switch (operation.Operator) {
    case sopEqual: {
        const int32_t first = bound(false);
        take(first, afterRun(first));
        break;
    }
    case sopNotEqual: {
        const int32_t first = bound(false);
        take(0, first);
        take(afterRun(first), n);
        break;
    }
    case sopLess:
        take(0, bound(false));
        break;
    case sopLessEqual:
        take(0, bound(true));
        break;
    case sopGreater:
        take(bound(true), n);
        break;
    case sopGreaterEqual:
        take(bound(false), n);
        break;
    default:
        Raise("TQuillDataSet.GetMatchedRecordsArray - Like operator is not supported in GetMatchedRecordsArray "
              "procedure.");
    }
}

std::vector<int32_t> TQuillDataset::GetMatchedRecordsArray(
    const TSearchOperation& operation, uint8_t options, int32_t mode, int32_t& count, int32_t indexNo)
{
    std::vector<int32_t> result;
    count = 0;
    ForEachMatchedRecord(
        operation, options,
        [&](int32_t r) {
            ++count;
            if (mode == 0)
                result.push_back(r);
        },
        indexNo);
    return result;
}

void TQuillDataset::ApplySearchOperation(const TSearchOperation& operation, uint8_t options, TBitsArray& flags)
{
    if (FDataManager->GetRecordCount() == 0)
        return;
    // Straight into the flags: a list of the matches first would be fresh memory as large as
    // the table's record numbers.
    ForEachMatchedRecord(operation, options, [&flags](int32_t r) { flags.SetItem(r, 1); });
}

// ---------------------------------------------------------------------------------------------
// Locate

int32_t TQuillDataset::FindFirstVisibleMatch(const TSearchOperation& operation, uint8_t options)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    TSearchComparer comparer(layout, operation, (options & soCaseInsensitive) != 0);
    std::vector<uint8_t> copy(static_cast<size_t>(layout.RecordSize));
    // The records are compared where they lie, a cache page at a time; a filter event may touch
    // the table, so the page is looked up again after one.
    std::optional<TQuillCachedRecords> cached(std::in_place, *FDataManager);
    const bool readsText = ReadsText(operation, layout);
    for (size_t position = 0; position < FVisible.size(); ++position) {
        const int32_t r = FVisible[position];
        const uint8_t* record = cached->At(r);
        bool matches;
        if (readsText) {
            std::memcpy(copy.data(), record, copy.size());
            matches = MatchesReadText(operation, options, copy.data(), r);
            record = copy.data();
            // Reading the text is a call on the data manager: the page is looked up again.
            cached.emplace(*FDataManager);
        } else {
            matches = comparer.Matches(operation.Operator, record);
        }
        if (!matches)
            continue;
        if (RecordPassesFilterEvent(record)) {
            FLocatedPosition = static_cast<int32_t>(position);
            return r;
        }
        cached.emplace(*FDataManager);
    }
    return -1;
}

int32_t TQuillDataset::LocateRecord(const std::vector<TSearchOperation>& operations, uint8_t options)
{
    TQuillSessionLock lock(GetSession());
    FLocatedPosition = -1;
    EnsureVisibleRecordsCurrent();
    if (FVisible.empty() || operations.empty())
        return -1;
    const TobRecordLayout& layout = FDataManager->Layout();
    const bool caseInsensitive = (options & soCaseInsensitive) != 0;
    const size_t n = operations.size();
    // The index that serves a single operation, found once.
    const int32_t singleIndex = n == 1 ? MatchIndex(operations[0], options) : MatchIndexUnknown;
    if (n == 1 && singleIndex < 0)
        return FindFirstVisibleMatch(operations[0], options);
    std::vector<int32_t> candidates;
    // The operation the candidates already satisfy (n: none, every operation is tested).
    size_t driver = n;
    // Where candidate k stands in the active index when the candidates come from it in order:
    // a visible list that holds the whole index in order has it at the same position.
    int32_t candidateIndex = -1;
    int32_t candidateFirst = -1;
    if (n == 1
        || !CompositeIndexCandidates(
            *FDataManager, operations, caseInsensitive, candidates, candidateIndex, candidateFirst)) {
        candidateIndex = -1;
        // The operation with the fewest records drives; one that leaves a twentieth or less
        // is taken at once.
        driver = 0;
        const int32_t records = FDataManager->GetRecordCount();
        int32_t smallest = records;
        for (size_t i = 0; i < n && n > 1; ++i) {
            int32_t count;
            GetMatchedRecordsArray(operations[i], options, 1, count);
            if (count <= records / 20) {
                driver = i;
                break;
            }
            if (count < smallest) {
                smallest = count;
                driver = i;
            }
        }
        int32_t found;
        candidates = GetMatchedRecordsArray(operations[driver], options, 0, found, n == 1 ? singleIndex : MatchIndexUnknown);
    }
    std::vector<uint8_t> copy(static_cast<size_t>(layout.RecordSize));
    std::vector<int32_t> passing;
    std::vector<int32_t> hints;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const int32_t c = candidates[k];
        FDataManager->ReadRecord(c, copy.data());
        bool all = true;
        for (size_t i = 0; i < n && all; ++i)
            if (i != driver)
                all = IsRecordMatches(operations[i], options, copy.data(), c);
        if (all) {
            passing.push_back(c);
            hints.push_back(candidateIndex == FActiveIndex ? candidateFirst + static_cast<int32_t>(k) : -1);
        }
    }
    if (passing.empty())
        return -1;
    if (passing.size() >= 10) {
        TBitsArray flags(FDataManager->GetRecordCount());
        for (const int32_t c : passing)
            flags.SetItem(c, 1);
        for (size_t position = 0; position < FVisible.size(); ++position) {
            const int32_t r = FVisible[position];
            if (flags.GetItem(r) == 0)
                continue;
            FDataManager->ReadRecord(r, copy.data());
            if (RecordPassesFilterEvent(copy.data())) {
                FLocatedPosition = static_cast<int32_t>(position);
                return r;
            }
        }
        return -1;
    }
    int32_t best = -1;
    int32_t bestPosition = INT32_MAX;
    for (size_t k = 0; k < passing.size(); ++k) {
        const int32_t c = passing[k];
        const int32_t position = GetVisiblePosition(c, hints[k]);
        if (position < 0 || position >= bestPosition)
            continue;
        FDataManager->ReadRecord(c, copy.data());
        if (!RecordPassesFilterEvent(copy.data()))
            continue;
        best = c;
        bestPosition = position;
    }
    if (best >= 0)
        FLocatedPosition = bestPosition;
    return best;
}

int32_t TQuillDataset::PrepareAndLocate(
    const std::string& keyFields, const Variant& keyValues, uint8_t options, uint8_t searchOperator)
{
    TQuillSessionLock lock(GetSession());
    std::vector<std::string> names;
    obSplitFieldList(keyFields, names);
    std::vector<TSearchOperation> operations;
    bool anyNull = false;
    for (size_t i = 0; i < names.size(); ++i) {
        TSearchOperation operation;
        operation.FieldName = names[i];
        operation.FieldNo = FDataManager->InternalGetFieldNo(names[i], true);
        operation.Operator = searchOperator;
        operation.Partial = (options & soNoPartialCompare) == 0 ? 1 : 0;
        const Variant& value = keyValues.IsArray()
            ? (static_cast<int>(i) < keyValues.ArrayLength() ? keyValues[static_cast<int>(i)] : Variant::Null())
            : keyValues;
        switch (VarType(value)) {
        case varNull:
            anyNull = true;
            break;
        case varSmallint:
        case varInteger:
        case varByte:
        case varWord:
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
        case varOleStr:
        case varString:
        case varShortInt:
        case varInt64:
        case varBoolean:
            if (!anyNull)
                WriteKeyValue(operation, value);
            break;
        default:
            Raise("TQuillDataset.PrepareAndLocate - Unsupported variant type " + std::to_string(VarType(value)));
        }
        operations.push_back(std::move(operation));
    }
    if (anyNull)
        return -1;
    return LocateRecord(operations, options);
}

bool TQuillDataset::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    TQuillSessionLock lock(GetSession());
    CheckBrowseMode();
    if (GetRecordCount() == 0)
        return false;
    uint8_t searchOptions = 0;
    if (options.Contains(loCaseInsensitive))
        searchOptions |= soCaseInsensitive;
    if (!options.Contains(loPartialKey))
        searchOptions |= soNoPartialCompare;
    const int32_t physRecNo = PrepareAndLocate(keyFields, keyValues, searchOptions);
    if (physRecNo < 0)
        return false;
    const int32_t located = FLocatedPosition;
    DoBeforeScroll();
    SetTablePositionByPhysRecNo(physRecNo, located);
    MoveToPosition(FCurrentPos);
    if (Active()) {
        CursorPosChanged();
        Resync({rmExact, rmCenter});
    }
    DoAfterScroll();
    return true;
}

Variant TQuillDataset::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields)
{
    TQuillSessionLock lock(GetSession());
    // A pending edit stays pending: Lookup neither posts nor cancels it.
    if (GetRecordCount() == 0)
        return Variant::Null();
    // Lookup may run while a record is being fetched (from its calculated or lookup fields):
    // whatever the search and the reading change is put back, the calculation buffer of that
    // record too. The framework's buffers, and with them the current record and Eof and Bof,
    // are never touched.
    struct TCalcBufferBack {
        TQuillDataset& Dataset;
        const TRecordBuffer Buffer;
        ~TCalcBufferBack()
        {
            if (Dataset.CalcBuffer() != Buffer)
                Dataset.SetCalcBuffer(Buffer);
        }
    } calcBufferBack {*this, CalcBuffer()};
    const int32_t physRecNo = PrepareAndLocate(keyFields, keyValues, soNoPartialCompare);
    if (physRecNo < 0)
        return Variant::Null();
    std::vector<std::string> names;
    obSplitFieldList(resultFields, names);
    // The found record is current while its values are read: the position names it, and field
    // reads and RecNo address its image, whose calculated fields are computed when a result
    // field is one (never else: a lookup field on its own dataset would follow the chain of its
    // parents with every fetch).
    const int32_t position = FCurrentPos;
    const int32_t repositionId = FRepositionId;
    std::vector<TBlobCacheEntry> blobCache(FBlobCache.size());
    std::swap(blobCache, FBlobCache);
    std::vector<uint8_t> image(static_cast<size_t>(FRecordBufferSize), 0);
    const TRecordBuffer shown = FLookupRecord;
    const TDataSetState state = State();
    const auto putBack = [&] {
        RestoreState(state);
        FLookupRecord = shown;
        FBlobCache = std::move(blobCache);
        FCurrentPos = position;
        FRepositionId = repositionId;
    };
    Variant result;
    try {
        std::vector<TField*> fields;
        bool calculated = false;
        for (const std::string& name : names) {
            fields.push_back(&FieldByName(name));
            calculated = calculated || IsCalculated(*fields.back());
        }
        FCurrentPos = FLocatedPosition;
        FRepositionId = -1;
        FDataManager->ReadRecord(physRecNo, image.data());
        const int32_t id = BufferRecordId(image.data());
        std::memcpy(image.data() + RecordSize(), &id, 4);
        image[static_cast<size_t>(RecordSize()) + 4] = bfCurrent;
        FLookupRecord = image.data();
        if (calculated)
            GetCalcFields(image.data());
        SetTempState(dsBrowse);
        if (fields.size() == 1) {
            result = fields[0]->AsVariant();
        } else {
            std::vector<Variant> values;
            for (TField* field : fields)
                values.push_back(field->AsVariant());
            result = VarArrayOf(std::move(values));
        }
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
    return result;
}

// ---------------------------------------------------------------------------------------------
// FindFirst, FindNext, FindPrior, FindLast

int32_t TQuillDataset::BuildFindList(bool& currentListed)
{
    FindParser().Parse();
    const TBitsArray& flags = FindParser().Result();
    FFindList.clear();
    currentListed = false;
    int32_t beforeCurrent = 0;
    // Only records the dataset shows: with Filtered on, OnFilterRecord has its say as well.
    const bool filterEvent = Filtered() && OnFilterRecord;
    std::vector<uint8_t> copy(filterEvent ? static_cast<size_t>(RecordSize()) : 0);
    for (size_t position = 0; position < FVisible.size(); ++position) {
        const int32_t r = FVisible[position];
        if (r >= flags.Count() || flags.GetItem(r) == 0)
            continue;
        if (filterEvent) {
            FDataManager->ReadRecord(r, copy.data());
            if (!RecordPassesFilterEvent(copy.data()))
                continue;
        }
        if (static_cast<int32_t>(position) < FCurrentPos)
            ++beforeCurrent;
        else if (static_cast<int32_t>(position) == FCurrentPos)
            currentListed = true;
        FFindList.push_back(r);
    }
    FFindListStale = false;
    FFindChangeCounter = FDataManager->TableHeader().ChangeCounter;
    return beforeCurrent;
}

bool TQuillDataset::FindRecord(bool restart, bool goForward)
{
    TQuillSessionLock lock(GetSession());
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    RefreshIfChanged();
    bool result = false;
    // A blank find text selects every record, as a blank Filter shows every record.
    if (Trim(Filter()).empty() || (FBDELikeFilter && !Filtered())) {
        if (restart && goForward)
            First();
        else if (restart)
            Last();
        else if (goForward)
            Next();
        else
            Prior();
        result = goForward ? !Eof() : !Bof();
        SetFound(result);
        return result;
    }
    if (restart) {
        // Each quoted value on its own: one ending in "*" finds the values that begin with what
        // stands before it, any other only equal values.
        FindParser().SetFilterOptions(FilterOptionBits());
        FindParser().SetAsteriskPrefix(true);
        FFindCompiled = false;
        FindParser().SetExpression(Filter());
        FFindCompiled = true;
        bool currentListed;
        BuildFindList(currentListed);
    } else if (Trim(FindParser().Expression()).empty()) {
        // No find ran by this text: there is none to go on with.
        SetFound(false);
        return false;
    } else if (!FFindCompiled || FFindListStale || FListChanged
        || FFindChangeCounter != FDataManager->TableHeader().ChangeCounter) {
        // The text of the last find is compiled again against the table as it is now.
        if (!FFindCompiled) {
            FindParser().SetExpression(std::string(FindParser().Expression()));
            FFindCompiled = true;
        }
        // Records were added, changed or deleted since the list was built (their numbers may
        // have moved): the matches are found again, and the find goes on from the current record,
        // to the first match after it or the last one before it.
        FListChanged = false;
        bool currentListed;
        const int32_t beforeCurrent = BuildFindList(currentListed);
        FFindPosition = goForward ? beforeCurrent - (currentListed ? 0 : 1) : beforeCurrent;
    }
    const auto size = static_cast<int32_t>(FFindList.size());
    int32_t position = -1;
    if (restart) {
        if (size > 0) {
            FFindPosition = goForward ? 0 : size - 1;
            position = GetVisiblePosition(FFindList[static_cast<size_t>(FFindPosition)]);
            result = true;
        }
    } else if (goForward) {
        while (FFindPosition < size - 1) {
            ++FFindPosition;
            position = GetVisiblePosition(FFindList[static_cast<size_t>(FFindPosition)]);
            if (position >= 0) {
                result = true;
                break;
            }
        }
    } else {
        while (FFindPosition >= 1) {
            --FFindPosition;
            position = GetVisiblePosition(FFindList[static_cast<size_t>(FFindPosition)]);
            if (position >= 0) {
                result = true;
                break;
            }
        }
    }
    if (result && position < 0)
        result = false;
    if (result) {
        MoveToPosition(position);
        if (Active())
            Resync({rmExact, rmCenter});
    }
    SetFound(result);
    if (result)
        DoAfterScroll();
    return result;
}

} // namespace quill
