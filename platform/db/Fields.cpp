/*
 * Implements the field objects through which a dataset's record values are read and written as
 * strings, numbers, booleans, dates, bytes or variants. Each typed accessor of the base class
 * raises an access error. A subclass overrides the accessors its type supports and converts the
 * others through them; for example, a string field parses its text to answer AsInteger. Reads and
 * writes go through GetData and SetData to the dataset, except while OnValidate runs, when GetData
 * reads the value about to be written. TFields owns a dataset's field objects and finds them by
 * name without regard to case, and CreateFieldOfType maps a field type to its class.
 */
#include "platform/db/Fields.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace platform {

// Types without a case here, such as ftFixedChar, give "Unknown".
std::string FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString:
        return "String";
    case ftSmallint:
        return "SmallInt";
    case ftInteger:
        return "Integer";
    case ftWord:
        return "Word";
    case ftBoolean:
        return "Boolean";
    case ftFloat:
        return "Float";
    case ftCurrency:
        return "Currency";
    case ftBCD:
        return "BCD";
    case ftDate:
        return "Date";
    case ftTime:
        return "Time";
    case ftDateTime:
        return "DateTime";
    case ftBytes:
        return "Bytes";
    case ftVarBytes:
        return "VarBytes";
    case ftAutoInc:
        return "AutoInc";
    case ftBlob:
        return "Blob";
    case ftMemo:
        return "Memo";
    case ftGraphic:
        return "Graphic";
    case ftFmtMemo:
        return "FmtMemo";
    case ftWideString:
        return "WideString";
    case ftLargeint:
        return "LargeInt";
    default:
        return "Unknown";
    }
}

namespace {

// Nearest integer of a double, ties to the even neighbour (as the variant conversions round);
// ERangeError when it does not fit.
std::int64_t RoundToInt64(double value, const TField& field)
{
    std::int64_t result;
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    if (!RoundHalfEven(value, result))
        throw ERangeError(
            FloatToStr(value) + " is not a valid value for field '" + field.DisplayName() + "'");
    return result;
}

std::int32_t CheckedInt32(std::int64_t value, const TField& field)
{
    // Used wherever a 64-bit or rounded value is handed out as a 32-bit integer. For example,
    // 3000000000 raises ERangeError naming the range -2147483648 to 2147483647.
    if (value < INT32_MIN || value > INT32_MAX)
        throw ERangeError(IntToStr(value) + " is not a valid value for field '" + field.DisplayName()
            + "'. The allowed range is " + IntToStr(INT32_MIN) + " to " + IntToStr(INT32_MAX));
    return static_cast<std::int32_t>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField() = default;

TField::TField(TFieldType dataType, int size)
    : FDataType(dataType)
    , FSize(size)
{
}

TField::~TField() = default;

void TField::CheckInactive() const
{
    // A field that has no dataset is never blocked; only an open dataset forbids the change.
    if (FDataSet != nullptr && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
}

void TField::SetFieldName(const std::string& value)
{
    // Setting the current name again returns before CheckInactive, so it succeeds even while the
    // dataset is open.
    if (value == FFieldName)
        return;
    if (FDataSet != nullptr) {
        CheckInactive();
        // FindField compares without regard to case. Renaming "Name" to "NAME" on the same field
        // passes because other == this, but a different field already called "name" raises.
        TField* other = FDataSet->FindField(value);
        if (other != nullptr && other != this)
            DatabaseError("Duplicate field name '" + value + "'", FDataSet);
    }
    FFieldName = value;
}

int TField::Index() const
{
    return FDataSet != nullptr ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetFieldKind(TFieldKind value)
{
    if (value == FFieldKind)
        return;
    CheckInactive();
    FFieldKind = value;
}

void TField::SetSize(int value)
{
    CheckInactive();
    FSize = value;
}

bool TField::IsIndexField() const
{
    // Only fields of kind fkData are passed to the dataset; calculated and lookup fields are never
    // index fields.
    return FDataSet != nullptr && FFieldKind == fkData
        && FDataSet->GetIsIndexField(const_cast<TField*>(this));
}

bool TField::CanModify() const
{
    // A field with no dataset or no positive field number (for example after Bind(false)) cannot
    // be modified.
    if (FDataSet == nullptr || FFieldNo <= 0)
        return false;
    // In key entry state only index fields are writable, whatever ReadOnly says. In every other
    // state both the field and the dataset must allow the change.
    if (FDataSet->State() == dsSetKey)
        return IsIndexField();
    return !FReadOnly && FDataSet->CanModify();
}

void TField::Bind(bool binding)
{
    // Binding leaves the number and offset as they are. Unbinding resets both to 0, which makes
    // CanModify return false.
    if (!binding) {
        FFieldNo = 0;
        FOffset = 0;
    }
}

bool TField::GetData(void* buffer, bool nativeFormat) const
{
    // The return value says whether the field has a value (false for NULL). With a null buffer,
    // the call only answers that question.
    if (FDataSet == nullptr)
        DatabaseError("Field '" + DisplayName() + "' has no dataset");
    if (!FValidating) {
        // Native data, or only whether there is a value: straight from the dataset's slot.
        if (nativeFormat || buffer == nullptr)
            return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
        // The three-argument overload passes nativeFormat on to the dataset, so it can convert
        // from its native layout into the caller's.
        return FDataSet->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
    }
    // While OnValidate runs, the field reads the data about to be written.
    if (FValueBuffer == nullptr)
        return false;
    if (buffer == nullptr)
        return true;
    // A pending string is copied up to its first NUL but never past FSize characters, then
    // terminated. The caller's buffer therefore needs Size()+1 bytes.
    if (FDataType == ftString) {
        const auto* chars = static_cast<const char*>(FValueBuffer);
        const std::size_t length = strnlen(chars, static_cast<std::size_t>(FSize));
        std::memcpy(buffer, chars, length);
        static_cast<char*>(buffer)[length] = '\0';
    } else if (nativeFormat) {
        std::memcpy(buffer, FValueBuffer, static_cast<std::size_t>(DataSize()));
    } else {
        // Other non-native reads convert the pending native value through the dataset, as the
        // dataset's own read would.
        FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, buffer, false);
    }
    return true;
}

void TField::SetData(const void* buffer, bool nativeFormat)
{
    if (FDataSet == nullptr)
        DatabaseError("Field '" + DisplayName() + "' has no dataset");
    // Clear reaches this method with a null buffer; the dataset decides how that is stored.
    FDataSet->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer)
{
    if (!OnValidate)
        return;
    // FValidating and FValueBuffer are set only while OnValidate runs. They are reset on both the
    // normal and the exceptional path, so a handler that throws does not leave GetData reading a
    // buffer that is gone.
    FValidating = true;
    FValueBuffer = buffer;
    try {
        OnValidate(*this);
    } catch (...) {
        FValidating = false;
        FValueBuffer = nullptr;
        throw;
    }
    FValidating = false;
    FValueBuffer = nullptr;
}

void TField::Clear()
{
    SetData(nullptr);
}

void TField::AccessError(const std::string& typeName) const
{
    DatabaseError("Cannot access field '" + DisplayName() + "' as type " + typeName, FDataSet);
}

void TField::ConvertError(const std::string& text, const std::string& what) const
{
    throw EConvertError("'" + text + "' is not a valid " + what + " value for field '" + DisplayName() + "'");
}

std::string TField::GetAsString() const
{
    // Each base accessor raises through AccessError, naming the type that was asked for.
    // Subclasses override the ones their data supports.
    AccessError("String");
}
void TField::SetAsString(const std::string&)
{
    AccessError("String");
}
std::int32_t TField::GetAsInteger() const
{
    AccessError("Integer");
}
void TField::SetAsInteger(std::int32_t)
{
    AccessError("Integer");
}
std::int64_t TField::GetAsLargeInt() const
{
    AccessError("LargeInt");
}
void TField::SetAsLargeInt(std::int64_t)
{
    AccessError("LargeInt");
}
double TField::GetAsFloat() const
{
    AccessError("Float");
}
void TField::SetAsFloat(double)
{
    AccessError("Float");
}
double TField::GetAsCurrency() const
{
    AccessError("Currency");
}
void TField::SetAsCurrency(double)
{
    AccessError("Currency");
}
bool TField::GetAsBoolean() const
{
    AccessError("Boolean");
}
void TField::SetAsBoolean(bool)
{
    AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const
{
    AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime)
{
    AccessError("DateTime");
}

Variant TField::AsVariant() const
{
    // A NULL value becomes a Null variant before GetAsVariant is called, so subclasses never have
    // to handle NULL there.
    return IsNull() ? Null() : GetAsVariant();
}

void TField::SetAsVariant(const Variant& value)
{
    // A Null or an Empty variant clears the field. Any other value goes to the subclass's
    // SetVarValue, which converts it for its type.
    if (value.IsNull() || value.IsEmpty())
        Clear();
    else
        SetVarValue(value);
}

Variant TField::GetAsVariant() const
{
    AccessError("Variant");
}

void TField::SetVarValue(const Variant&)
{
    AccessError("Variant");
}

void TField::Assign(const TField& source)
{
    // A non-NULL value is copied as the source's variant, so the target's own SetVarValue does
    // whatever conversion its type needs.
    if (source.IsNull())
        Clear();
    else
        SetVarValue(source.AsVariant());
}

void TField::CalcLookupValue()
{
    // Nothing happens without an open lookup dataset or without this field's own dataset.
    if (FLookupDataSet == nullptr || !FLookupDataSet->Active() || FDataSet == nullptr)
        return;
    // Reads this record's values of FKeyFields, finds the lookup row whose FLookupKeyFields match
    // them, and stores that row's FLookupResultField. The result passes through SetAsVariant, so a
    // Null result clears the field.
    SetAsVariant(
        FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->FieldValues(FKeyFields), FLookupResultField));
}

void TField::GetText(std::string& text, bool displayText) const
{
    (void)displayText;
    // The base class gives AsString for both edit and display text; numeric, date and blob fields
    // tell them apart.
    text = GetAsString();
}

std::string TField::Text() const
{
    std::string text;
    // A set OnGetText replaces GetText entirely. Text asks for edit text (false), and DisplayText
    // below asks for display text (true).
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, false);
    else
        GetText(text, false);
    return text;
}

std::string TField::DisplayText() const
{
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, true);
    else
        GetText(text, true);
    return text;
}

void TField::SetText(const std::string& value)
{
    // A set OnSetText replaces the type's own parsing in SetTextValue.
    if (OnSetText)
        OnSetText(*this, value);
    else
        SetTextValue(value);
}

// ---------------------------------------------------------------------------------------------
// TFields

TFields::TFields(TDataSet* dataSet)
    : FDataSet(dataSet)
{
}

TFields::~TFields() = default;

TField& TFields::Add(std::unique_ptr<TField> field)
{
    // A field can be added only while the dataset is closed, and only with a non-empty name that
    // no field already uses (compared without regard to case).
    if (FDataSet != nullptr && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
    if (field->FieldName().empty())
        DatabaseError("Field name missing", FDataSet);
    if (FindField(field->FieldName()) != nullptr)
        DatabaseError("Duplicate field name '" + field->FieldName() + "'", FDataSet);
    // The field is tied to this list's dataset and the list takes ownership. The returned
    // reference stays valid while the field remains in the list, since the item lives on the heap.
    field->FDataSet = FDataSet;
    FItems.push_back(std::move(field));
    return *FItems.back();
}

void TFields::Remove(TField* field)
{
    // Removing destroys the field. A pointer that is not in the list is ignored.
    if (FDataSet != nullptr && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == field) {
            FItems.erase(it);
            return;
        }
}

void TFields::Clear()
{
    // Destroys every field the list owns, so outside pointers to them dangle.
    FItems.clear();
}

TField& TFields::operator[](int index) const
{
    // An out-of-range index raises instead of returning null.
    if (index < 0 || index >= Count())
        DatabaseError("Field index out of range", FDataSet);
    return *FItems[static_cast<std::size_t>(index)];
}

int TFields::IndexOf(const TField* field) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == field)
            return i;
    return -1;
}

TField* TFields::FindField(const std::string& fieldName) const
{
    // Returns the first field whose name matches without regard to case, or null.
    for (const auto& field : FItems)
        if (AnsiSameText(field->FieldName(), fieldName))
            return field.get();
    return nullptr;
}

TField& TFields::FieldByName(const std::string& fieldName) const
{
    TField* field = FindField(fieldName);
    if (field == nullptr)
        DatabaseError("Field '" + fieldName + "' not found", FDataSet);
    return *field;
}

TField* TFields::FieldByNumber(int fieldNo) const
{
    // Returns the first field carrying that number, or null when there is none.
    for (const auto& field : FItems)
        if (field->FieldNo() == fieldNo)
            return field.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TStringField

TStringField::TStringField()
    : TField(ftString, 20)
{
}

TStringField::TStringField(TFieldType dataType)
    : TField(dataType, 20)
{
}

std::string TStringField::GetAsString() const
{
    // The data of a field of common width is read on the stack.
    const auto size = static_cast<std::size_t>(DataSize());
    // Data of up to 256 bytes is read into this stack array; a wider field gets a heap buffer of
    // DataSize bytes.
    char local[256];
    std::unique_ptr<char[]> wide;
    char* bytes = local;
    if (size > sizeof local) {
        wide = std::make_unique<char[]>(size);
        bytes = wide.get();
    }
    // Zero-filling means strnlen stops at the end of the value even when the dataset writes fewer
    // bytes than DataSize.
    std::memset(bytes, 0, size);
    if (!GetData(bytes))
        return {};
    // The length stops at the first NUL and never exceeds Size() or the buffer. The stored
    // Windows-1252 bytes are returned as UTF-8. For example, with Size 20 and stored "abc\0…", the
    // result is "abc".
    return Cp1252ToUtf8(std::string_view(bytes, strnlen(bytes, std::min(size, static_cast<std::size_t>(Size())))));
}

void TStringField::SetAsString(const std::string& value)
{
    // UTF-8 text becomes Windows-1252 bytes, cut at an embedded NUL and at Size() bytes, then
    // padded with NUL to Size()+1. For example, with Size 5, "abcdefg" is written as "abcde\0".
    std::string bytes = Utf8ToCp1252(value);
    const std::size_t end = bytes.find('\0');
    if (end != std::string::npos)
        bytes.resize(end);
    if (bytes.size() > static_cast<std::size_t>(Size()))
        bytes.resize(static_cast<std::size_t>(Size()));
    bytes.resize(static_cast<std::size_t>(Size()) + 1, '\0');
    SetData(bytes.data());
}

std::int32_t TStringField::GetAsInteger() const
{
    return StrToInt(GetAsString());
}

std::int64_t TStringField::GetAsLargeInt() const
{
    return StrToInt64(GetAsString());
}

double TStringField::GetAsFloat() const
{
    return StrToFloat(GetAsString());
}

bool TStringField::GetAsBoolean() const
{
    const std::string text = GetAsString();
    // Only the first character counts. "Yes" and "true" give true, while "1", "no" and empty text
    // give false.
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsInteger(std::int32_t value)
{
    SetAsString(IntToStr(value));
}

void TStringField::SetAsLargeInt(std::int64_t value)
{
    SetAsString(IntToStr(value));
}

void TStringField::SetAsFloat(double value)
{
    SetAsString(FloatToStr(value));
}

void TStringField::SetAsBoolean(bool value)
{
    // Booleans are written as "T" or "F", which GetAsBoolean reads back.
    SetAsString(value ? "T" : "F");
}

TDateTime TStringField::GetAsDateTime() const
{
    return StrToDateTime(GetAsString());
}

void TStringField::SetAsDateTime(TDateTime value)
{
    SetAsString(DateTimeToStr(value));
}

Variant TStringField::GetAsVariant() const
{
    return Variant(GetAsString());
}

void TStringField::SetVarValue(const Variant& value)
{
    SetAsString(value.AsString());
}

// ---------------------------------------------------------------------------------------------
// TWideStringField

TWideStringField::TWideStringField()
    : TStringField(ftWideString)
{
}

std::u16string TWideStringField::AsWideString() const
{
    std::u16string text;
    // The value travels as a std::u16string object on the non-native path, not as raw bytes. NULL
    // gives an empty string.
    if (!GetData(&text, false))
        return {};
    return text;
}

void TWideStringField::SetAsWideString(const std::u16string& value)
{
    SetData(&value, false);
}

std::string TWideStringField::GetAsString() const
{
    return Utf16ToUtf8(AsWideString());
}

void TWideStringField::SetAsString(const std::string& value)
{
    SetAsWideString(Utf8ToUtf16(value));
}

Variant TWideStringField::GetAsVariant() const
{
    // Builds a wide-string variant from the UTF-8 text.
    return Variant::FromWideString(GetAsString());
}

// ---------------------------------------------------------------------------------------------
// Numbers

void TNumericField::GetText(std::string& text, bool displayText) const
{
    text.clear();
    // NULL gives empty text.
    if (IsNull())
        return;
    // Edit text uses EditFormat when one is set and otherwise DisplayFormat. Display text always
    // uses DisplayFormat; an empty format gives plain digits.
    text = FormatValue(displayText || FEditFormat.empty() ? FDisplayFormat : FEditFormat);
}

void TNumericField::SetIntegerText(const std::string& value)
{
    // Empty text clears the field.
    if (value.empty()) {
        Clear();
        return;
    }
    std::int64_t number = 0;
    if (!TryStrToInt64(value, number))
        ConvertError(value, "integer");
    // The whole text must parse as a 64-bit integer, and the subclass's SetAsLargeInt then checks
    // the range. For example, "70000" in a smallint field raises ERangeError naming -32768 to
    // 32767.
    SetAsLargeInt(number);
}

TIntegerField::TIntegerField()
    : TIntegerField(ftInteger, INT32_MIN, INT32_MAX)
{
}

TIntegerField::TIntegerField(TFieldType dataType, std::int64_t minRange, std::int64_t maxRange)
    : TNumericField(dataType)
    , FMinRange(minRange)
    , FMaxRange(maxRange)
{
}

void TIntegerField::CheckRange(std::int64_t value) const
{
    std::int64_t low = FMinRange;
    std::int64_t high = FMaxRange;
    // MinValue and MaxValue replace the type's range only when at least one is non-zero. For
    // example, MinValue 0 and MaxValue 100 reject 101 even though it fits in 32 bits. A user range
    // of exactly 0 to 0 cannot be expressed.
    if (FMinValue != 0 || FMaxValue != 0) {
        low = FMinValue;
        high = FMaxValue;
    }
    if (value < low || value > high)
        throw ERangeError(IntToStr(value) + " is not a valid value for field '" + DisplayName()
            + "'. The allowed range is " + IntToStr(low) + " to " + IntToStr(high));
}

bool TIntegerField::ReadInteger(std::int32_t& value) const
{
    // Reads a 32-bit slot; the 16-bit subclasses override this. Returns false for NULL.
    return GetData(&value);
}

std::int32_t TIntegerField::GetAsInteger() const
{
    std::int32_t value = 0;
    // NULL reads as 0 here but as empty text in GetAsString.
    return ReadInteger(value) ? value : 0;
}

std::string TIntegerField::GetAsString() const
{
    std::int32_t value = 0;
    return ReadInteger(value) ? IntToStr(value) : std::string();
}

std::string TIntegerField::FormatValue(const std::string& format) const
{
    const std::int32_t value = GetAsInteger();
    return format.empty() ? IntToStr(value) : FormatFloat(format, value);
}

void TIntegerField::SetAsInteger(std::int32_t value)
{
    CheckRange(value);
    SetData(&value);
}

void TIntegerField::SetAsLargeInt(std::int64_t value)
{
    // The check runs on the 64-bit value before narrowing, so 5000000000 raises instead of
    // wrapping. The virtual SetAsInteger then stores it in the subclass's width.
    CheckRange(value);
    SetAsInteger(static_cast<std::int32_t>(value));
}

void TIntegerField::SetAsFloat(double value)
{
    // The float is rounded half to even before the range check: 2.5 stores 2 and 3.5 stores 4.
    SetAsLargeInt(RoundToInt64(value, *this));
}

void TIntegerField::SetAsString(const std::string& value)
{
    SetIntegerText(value);
}

Variant TIntegerField::GetAsVariant() const
{
    const std::int32_t value = GetAsInteger();
    // The variant's type follows the field's type, so 16-bit fields produce 16-bit variants.
    switch (DataType()) {
    case ftSmallint:
        return Variant(static_cast<short>(value));
    case ftWord:
        return Variant(static_cast<unsigned short>(value));
    default:
        return Variant(value);
    }
}

void TIntegerField::SetVarValue(const Variant& value)
{
    SetAsLargeInt(value.AsInt64());
}

namespace {

// A 16-bit value widened; false for NULL.
template<class T> bool ReadNarrowInteger(const TField& field, std::int32_t& value)
{
    T data = 0;
    // NULL leaves value untouched and returns false.
    if (!field.GetData(&data))
        return false;
    value = data;
    return true;
}

} // namespace

TSmallintField::TSmallintField()
    : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX)
{
}

bool TSmallintField::ReadInteger(std::int32_t& value) const
{
    return ReadNarrowInteger<std::int16_t>(*this, value);
}

void TSmallintField::SetAsInteger(std::int32_t value)
{
    CheckRange(value);
    // The slot holds 16 bits, so the checked value is narrowed before SetData.
    const auto data = static_cast<std::int16_t>(value);
    SetData(&data);
}

TWordField::TWordField()
    : TIntegerField(ftWord, 0, UINT16_MAX)
{
}

bool TWordField::ReadInteger(std::int32_t& value) const
{
    return ReadNarrowInteger<std::uint16_t>(*this, value);
}

void TWordField::SetAsInteger(std::int32_t value)
{
    CheckRange(value);
    // The slot holds an unsigned 16-bit value; the default range is 0 to 65535.
    const auto data = static_cast<std::uint16_t>(value);
    SetData(&data);
}

TAutoIncField::TAutoIncField()
    : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX)
{
}

TLargeintField::TLargeintField()
    : TNumericField(ftLargeint)
{
}

std::int64_t TLargeintField::GetAsLargeInt() const
{
    std::int64_t value = 0;
    return GetData(&value) ? value : 0;
}

std::int32_t TLargeintField::GetAsInteger() const
{
    // Values outside 32 bits raise: 3000000000 raises ERangeError.
    return CheckedInt32(GetAsLargeInt(), *this);
}

std::string TLargeintField::GetAsString() const
{
    // NULL gives empty text, while GetAsLargeInt gives 0.
    return IsNull() ? std::string() : IntToStr(GetAsLargeInt());
}

std::string TLargeintField::FormatValue(const std::string& format) const
{
    const std::int64_t value = GetAsLargeInt();
    // Formatted output passes through double, which represents integers exactly only up to 2^53.
    return format.empty() ? IntToStr(value) : FormatFloat(format, static_cast<double>(value));
}

void TLargeintField::SetAsLargeInt(std::int64_t value)
{
    // No range check here, since any int64 fits the slot.
    SetData(&value);
}

void TLargeintField::SetAsFloat(double value)
{
    SetAsLargeInt(RoundToInt64(value, *this));
}

void TLargeintField::SetAsString(const std::string& value)
{
    SetIntegerText(value);
}

Variant TLargeintField::GetAsVariant() const
{
    return Variant(static_cast<long long>(GetAsLargeInt()));
}

void TLargeintField::SetVarValue(const Variant& value)
{
    SetAsLargeInt(value.AsInt64());
}

TFloatField::TFloatField()
    : TNumericField(ftFloat)
{
}

TFloatField::TFloatField(TFieldType dataType)
    : TNumericField(dataType)
{
}

double TFloatField::GetAsFloat() const
{
    double value = 0;
    // NULL reads as 0.
    return GetData(&value) ? value : 0;
}

std::int32_t TFloatField::GetAsInteger() const
{
    // The value is rounded half to even, then checked against 32 bits: 2.5 gives 2, while 1e10
    // raises ERangeError.
    return CheckedInt32(RoundToInt64(GetAsFloat(), *this), *this);
}

std::int64_t TFloatField::GetAsLargeInt() const
{
    // Raises ERangeError when the rounded value does not fit in 64 bits.
    return RoundToInt64(GetAsFloat(), *this);
}

std::string TFloatField::GetAsString() const
{
    double value = 0;
    // NULL gives empty text; other values use FloatToStr without any format.
    return GetData(&value) ? FloatToStr(value) : std::string();
}

std::string TFloatField::FormatValue(const std::string& format) const
{
    const double value = GetAsFloat();
    // A given format always wins. Without one, currency fields use fixed notation with 2 decimals
    // and other fields use general notation, both limited to FPrecision digits.
    if (!format.empty())
        return FormatFloat(format, value);
    if (FCurrency)
        return FloatToStrF(value, ffFixed, FPrecision, 2);
    return FloatToStrF(value, ffGeneral, FPrecision, 0);
}

void TFloatField::SetAsFloat(double value)
{
    // A Float field holds finite numbers, a Currency field those of the currency range.
    if (!std::isfinite(value))
        throw ERangeError(FloatToStr(value) + " is not a valid value for field '" + DisplayName() + "'");
    if (DataType() == ftCurrency && !FitsCurrency(value))
        throw ERangeError(FloatToStr(value) + " is not a valid value for field '" + DisplayName()
            + "'. The allowed range is -922337203685477.5807 to 922337203685477.5807");
    // MinValue and MaxValue apply only when they differ, so equal values (both 0 by default) mean
    // no limit. For example, 0 and 100 reject 100.5.
    if (FMinValue != FMaxValue && (value < FMinValue || value > FMaxValue))
        throw ERangeError(FloatToStr(value) + " is not a valid value for field '" + DisplayName()
            + "'. The allowed range is " + FloatToStr(FMinValue) + " to " + FloatToStr(FMaxValue));
    SetData(&value);
}

void TFloatField::SetAsString(const std::string& value)
{
    // Empty text clears the field. Anything else must parse completely as a float and then passes
    // the checks in SetAsFloat.
    if (value.empty()) {
        Clear();
        return;
    }
    double number = 0;
    if (!TryStrToFloat(value, number))
        ConvertError(value, "floating point");
    SetAsFloat(number);
}

Variant TFloatField::GetAsVariant() const
{
    return Variant(GetAsFloat());
}

void TFloatField::SetVarValue(const Variant& value)
{
    SetAsFloat(value.AsDouble());
}

TCurrencyField::TCurrencyField()
    : TFloatField(ftCurrency)
{
    // The currency flag makes FormatValue use the fixed two-decimal form when no format is set.
    SetCurrency(true);
}

Variant TCurrencyField::GetAsVariant() const
{
    // Produces a currency variant instead of a double.
    return Variant::FromCurrency(GetAsFloat());
}

// ---------------------------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField()
    : TField(ftBoolean)
{
}

bool TBooleanField::GetAsBoolean() const
{
    // The slot is read into two zeroed bytes. Any non-zero first byte means true, and NULL reads
    // as false.
    std::uint8_t data[2] = {};
    return GetData(data) && data[0] != 0;
}

std::string TBooleanField::GetAsString() const
{
    std::uint8_t data[2] = {};
    if (!GetData(data))
        return {};
    // NULL gives empty text; otherwise "True" or "False", which SetAsString accepts back.
    return data[0] != 0 ? "True" : "False";
}

void TBooleanField::SetAsBoolean(bool value)
{
    // True is stored as 1 and false as 0, with a zero second byte.
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(value ? 1 : 0), 0};
    SetData(data);
}

void TBooleanField::SetAsString(const std::string& value)
{
    // Empty text clears before any matching, so an empty prefix never reaches StartsText. "False"
    // is tested before "True", and text matching neither raises EConvertError.
    if (value.empty()) {
        Clear();
        return;
    }
    if (StartsText(value, "False"))
        SetAsBoolean(false);
    else if (StartsText(value, "True"))
        SetAsBoolean(true);
    else
        ConvertError(value, "boolean");
}

Variant TBooleanField::GetAsVariant() const
{
    return Variant(GetAsBoolean());
}

void TBooleanField::SetVarValue(const Variant& value)
{
    SetAsBoolean(value.AsBoolean());
}

// ---------------------------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField()
    : TField(ftDateTime)
{
}

TDateTimeField::TDateTimeField(TFieldType dataType)
    : TField(dataType)
{
}

TDateTime TDateTimeField::GetAsDateTime() const
{
    TDateTime value = 0;
    // The dataset converts its native date storage into a TDateTime on the non-native path. NULL
    // reads as 0.
    return GetData(&value, false) ? value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value)
{
    SetData(&value, false);
}

std::string TDateTimeField::GetAsString() const
{
    std::string text;
    GetText(text, false);
    return text;
}

void TDateTimeField::GetText(std::string& text, bool displayText) const
{
    text.clear();
    TDateTime value = 0;
    if (!GetData(&value, false))
        return;
    // Display text uses DisplayFormat when one is set. Edit text and unformatted display text go
    // through PlainText, which date and time fields override to show only their part.
    text = displayText && !FDisplayFormat.empty() ? FormatDateTime(FDisplayFormat, value) : PlainText(value);
}

std::string TDateTimeField::PlainText(TDateTime value) const
{
    return DateTimeToStr(value);
}

void TDateTimeField::SetAsString(const std::string& value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    TDateTime result = 0;
    bool valid = false;
    // The parser follows the data type, so a date field accepts only a date and a time field only
    // a time. The error message says "date and time" for all three.
    switch (DataType()) {
    case ftDate:
        valid = TryStrToDate(value, result);
        break;
    case ftTime:
        valid = TryStrToTime(value, result);
        break;
    default:
        valid = TryStrToDateTime(value, result);
        break;
    }
    if (!valid)
        ConvertError(value, "date and time");
    SetAsDateTime(result);
}

Variant TDateTimeField::GetAsVariant() const
{
    return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetVarValue(const Variant& value)
{
    SetAsDateTime(value.AsDateTime());
}

TDateField::TDateField()
    : TDateTimeField(ftDate)
{
}

std::string TDateField::PlainText(TDateTime value) const
{
    return DateToStr(value);
}

TTimeField::TTimeField()
    : TDateTimeField(ftTime)
{
}

std::string TTimeField::PlainText(TDateTime value) const
{
    return TimeToStr(value);
}

// ---------------------------------------------------------------------------------------------
// TBytesField

TBytesField::TBytesField()
    : TField(ftBytes, 16)
{
}

std::string TBytesField::GetAsString() const
{
    // The buffer is exactly Size() bytes, so a non-NULL value always comes back with length
    // Size(), zero padding included.
    std::string bytes(static_cast<std::size_t>(Size()), '\0');
    if (!GetData(bytes.data()))
        return {};
    return bytes;
}

void TBytesField::SetAsString(const std::string& value)
{
    std::string bytes = value;
    // Shorter values are zero-padded and longer ones cut to Size() bytes.
    bytes.resize(static_cast<std::size_t>(Size()), '\0');
    SetData(bytes.data());
}

Variant TBytesField::GetAsVariant() const
{
    return Variant(GetAsString());
}

void TBytesField::SetVarValue(const Variant& value)
{
    SetAsString(value.AsString());
}

// ---------------------------------------------------------------------------------------------
// BLOB fields

TBlobField::TBlobField()
    : TField(ftBlob)
{
}

TBlobField::TBlobField(TFieldType dataType)
    : TField(dataType)
{
}

std::string TBlobField::AsBytes() const
{
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    // A dataset that gives no read stream yields empty bytes.
    if (!stream)
        return {};
    std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
    stream->SetPosition(0);
    // A read shorter than the stream's size shrinks the string to the bytes actually read.
    bytes.resize(
        static_cast<std::size_t>(stream->Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))));
    return bytes;
}

void TBlobField::SetAsBytes(const std::string& bytes)
{
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
    // Raises when the dataset gives no write stream.
    if (!stream)
        DatabaseError("Field '" + DisplayName() + "' cannot be modified", DataSet());
    // Truncating first makes the new bytes replace the old content instead of overwriting only its
    // beginning.
    stream->SetSize(0);
    stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

int TBlobField::BlobSize() const
{
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    // Returns 0 when the dataset gives no stream.
    return stream ? static_cast<int>(stream->Size()) : 0;
}

void TBlobField::Clear()
{
    // A blob is cleared by writing zero bytes through a write stream, not through SetData.
    SetAsBytes({});
}

void TBlobField::SetAsString(const std::string& value)
{
    SetAsBytes(value);
}

void TBlobField::LoadFromStream(TStream& stream)
{
    std::unique_ptr<TStream> target = DataSet()->CreateBlobStream(this, bmWrite);
    if (!target)
        DatabaseError("Field '" + DisplayName() + "' cannot be modified", DataSet());
    // The target is truncated first, so the stream's bytes replace the old content.
    target->SetSize(0);
    target->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const
{
    std::unique_ptr<TStream> source = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    // Nothing is written when there is no stream or the blob is empty.
    if (source && source->Size() > 0)
        stream.CopyFrom(*source, 0);
}

void TBlobField::Assign(const TField& source)
{
    // Blob to blob copies the raw bytes. Any other source is copied as its string text.
    if (source.IsNull())
        Clear();
    else if (const auto* blob = dynamic_cast<const TBlobField*>(&source))
        SetAsBytes(blob->AsBytes());
    else
        SetAsString(source.AsString());
}

Variant TBlobField::GetAsVariant() const
{
    return Variant(AsBytes());
}

void TBlobField::SetVarValue(const Variant& value)
{
    SetAsBytes(value.AsString());
}

void TBlobField::GetText(std::string& text, bool displayText) const
{
    (void)displayText;
    // The text is only a marker, "(blob)" for NULL and "(BLOB)" when there is data, never the
    // content itself.
    text = IsNull() ? "(blob)" : "(BLOB)";
}

TMemoField::TMemoField()
    : TBlobField(ftMemo)
{
}

TMemoField::TMemoField(TFieldType dataType)
    : TBlobField(dataType)
{
}

std::string TMemoField::GetAsString() const
{
    // Memo bytes are stored as Windows-1252 and handed out as UTF-8; SetAsString converts back.
    return Cp1252ToUtf8(AsBytes());
}

void TMemoField::SetAsString(const std::string& value)
{
    SetAsBytes(Utf8ToCp1252(value));
}

Variant TMemoField::GetAsVariant() const
{
    return Variant(GetAsString());
}

void TMemoField::SetVarValue(const Variant& value)
{
    SetAsString(value.AsString());
}

void TMemoField::GetText(std::string& text, bool displayText) const
{
    (void)displayText;
    // Unlike a binary blob, a memo shows its content as text.
    text = GetAsString();
}

TGraphicField::TGraphicField()
    : TBlobField(ftGraphic)
{
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType type)
{
    switch (type) {
    case ftString:
        return std::make_unique<TStringField>();
    case ftWideString:
        return std::make_unique<TWideStringField>();
    case ftSmallint:
        return std::make_unique<TSmallintField>();
    case ftInteger:
        return std::make_unique<TIntegerField>();
    case ftWord:
        return std::make_unique<TWordField>();
    case ftAutoInc:
        return std::make_unique<TAutoIncField>();
    case ftLargeint:
        return std::make_unique<TLargeintField>();
    case ftBoolean:
        return std::make_unique<TBooleanField>();
    case ftFloat:
        return std::make_unique<TFloatField>();
    case ftCurrency:
        return std::make_unique<TCurrencyField>();
    case ftDate:
        return std::make_unique<TDateField>();
    case ftTime:
        return std::make_unique<TTimeField>();
    case ftDateTime:
        return std::make_unique<TDateTimeField>();
    case ftBytes:
        return std::make_unique<TBytesField>();
    case ftBlob:
        return std::make_unique<TBlobField>();
    case ftMemo:
    // Memo and formatted memo share one class, which keeps the requested type.
    case ftFmtMemo:
        return std::make_unique<TMemoField>(type);
    case ftGraphic:
        return std::make_unique<TGraphicField>();
    default:
        // Types without a field class, such as ftBCD or ftVarBytes, give null, which
        // TFieldDef::CreateField turns into an error.
        return nullptr;
    }
}

int TextLimit(const TField* field)
{
    // Returns 0, meaning no limit, when the field is missing or OnGetText or OnSetText translate
    // its text, since the shown text then need not match what is stored.
    if (field == nullptr || field->OnGetText || field->OnSetText)
        return 0;
    const TFieldType type = field->DataType();
    // String types limit input to Size() characters; all other types are unlimited.
    return type == ftString || type == ftFixedChar || type == ftWideString ? field->Size() : 0;
}

void SetTextWhole(TField& field, const std::string& text)
{
    // Length is counted in characters with CharCount, not bytes, so "ä" counts once. Text over the
    // limit raises ETextTooLong instead of being cut, as SetAsString would cut it.
    if (const int limit = TextLimit(&field); limit > 0 && CharCount(text) > static_cast<std::size_t>(limit))
        throw ETextTooLong(field.DisplayName() + ": \u201E" + text + "\u201C ist länger als die " + std::to_string(limit)
            + " Zeichen des Feldes.");
    field.SetText(text);
}

} // namespace platform
