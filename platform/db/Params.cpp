/*
 * Keeps the parameters of an SQL text as TParam items in a TParams list, each with a name, field
 * type, parameter type, Bound flag and variant value. Typed setters fix the type and store the
 * value through StoreValue, while SetValue infers the type from the variant only when the current
 * type cannot hold the value as it is. ParseSQL scans a text, skips literals, bracketed names and
 * comments, creates a parameter for each new ":name" when asked, and returns the text with each
 * parameter turned into "?". Assign, AssignValues and IsEqual copy and compare whole lists by
 * position or by name.
 */
#include "platform/db/Params.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <cctype>

namespace platform {

namespace {

TFieldType FieldTypeOfVariant(TVarType type)
{
    // Only the base type is looked at; flag bits outside varTypeMask are dropped before the
    // switch.
    switch (type & varTypeMask) {
    case varSmallint:
        return ftSmallint;
    case varInteger:
    // Smaller signed and unsigned variant integers all map to ftInteger, and LongWord maps to
    // ftLargeint because it may exceed the 32-bit signed range.
    case varShortInt:
    case varByte:
        return ftInteger;
    case varWord:
        return ftWord;
    case varLongWord:
    case varInt64:
        return ftLargeint;
    case varSingle:
    case varDouble:
        return ftFloat;
    case varCurrency:
        return ftCurrency;
    case varDate:
        return ftDateTime;
    case varBoolean:
        return ftBoolean;
    case varString:
        return ftString;
    case varOleStr:
        return ftWideString;
    default:
        return ftUnknown;
    }
}

// Whether a parameter of the type holds the value as it is: a date type a date, a text type a
// text, an integer type an integer within its range, Float or Currency a number within its range.
bool TypeHolds(TFieldType type, const Variant& value)
{
    const TVarType varType = value.Type();
    switch (type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
        return varType == varDate;
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftGraphic:
        return varType == varString;
    case ftWideString:
        return varType == varOleStr;
    case ftBoolean:
        return varType == varBoolean;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
        // Any integer variant is accepted here, then checked against the parameter type's range:
        // e.g. 40000 fails for ftSmallint (above 32767) but passes for ftInteger.
        if (FieldTypeOfVariant(varType) != ftInteger && FieldTypeOfVariant(varType) != ftSmallint
            && FieldTypeOfVariant(varType) != ftWord && FieldTypeOfVariant(varType) != ftLargeint)
            return false;
        const std::int64_t v = value.AsInt64();
        if (type == ftSmallint)
            return v >= INT16_MIN && v <= INT16_MAX;
        if (type == ftWord)
            return v >= 0 && v <= UINT16_MAX;
        if (type == ftLargeint)
            return true;
        return v >= INT32_MIN && v <= INT32_MAX;
    }
    case ftFloat:
        // Single and Double both fit Float; no range test is made for them.
        return varType == varDouble || varType == varSingle;
    case ftCurrency:
        return varType == varCurrency;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TParam

TParam::TParam(TParams* owner, const std::string& name, TFieldType dataType, TParamType paramType)
    : FOwner(owner)
    , FName(name)
    , FDataType(dataType)
    , FParamType(paramType)
    , FValue(Null())
{
}

int TParam::Index() const
{
    return FOwner != nullptr ? FOwner->PositionOf(this) : -1;
}

void TParam::Clear()
{
    // Only the value is reset; the type, parameter type and Bound flag stay.
    FValue = Null();
}

void TParam::SetValue(const Variant& value)
{
    // A value sets the parameter's type, unless the type holds it as it is (a Date parameter
    // given a date stays Date); NULL keeps the type.
    if (!value.IsEmpty() && !value.IsNull() && !TypeHolds(FDataType, value)) {
        const TFieldType type = FieldTypeOfVariant(value.Type());
        if (type != ftUnknown)
            FDataType = type;
    }
    StoreValue(value);
}

void TParam::StoreValue(const Variant& value)
{
    // An empty variant means no value was given: the parameter becomes unbound and holds Null,
    // whereas an explicit Null keeps it bound.
    FBound = !value.IsEmpty();
    FValue = value.IsEmpty() ? Null() : value;
}

std::string TParam::AsString() const
{
    return VarToStr(FValue);
}

void TParam::SetAsString(const std::string& value)
{
    FDataType = ftString;
    StoreValue(Variant(value));
}

void TParam::SetAsMemo(const std::string& value)
{
    FDataType = ftMemo;
    StoreValue(Variant(value));
}

std::int32_t TParam::AsInteger() const
{
    // A Null value reads as 0 instead of being converted.
    return IsNull() ? 0 : FValue.AsInteger();
}

void TParam::SetAsInteger(std::int32_t value)
{
    FDataType = ftInteger;
    StoreValue(Variant(value));
}

void TParam::SetAsSmallInt(std::int32_t value)
{
    FDataType = ftSmallint;
    StoreValue(Variant(value));
}

void TParam::SetAsWord(std::int32_t value)
{
    FDataType = ftWord;
    StoreValue(Variant(value));
}

std::int64_t TParam::AsLargeInt() const
{
    return IsNull() ? 0 : FValue.AsInt64();
}

void TParam::SetAsLargeInt(std::int64_t value)
{
    FDataType = ftLargeint;
    // The cast picks the Variant constructor for a 64-bit integer.
    StoreValue(Variant(static_cast<long long>(value)));
}

double TParam::AsFloat() const
{
    return IsNull() ? 0 : FValue.AsDouble();
}

void TParam::SetAsFloat(double value)
{
    FDataType = ftFloat;
    StoreValue(Variant(value));
}

void TParam::SetAsCurrency(double value)
{
    FDataType = ftCurrency;
    // The currency and date setters build the variant through named factories so the variant gets
    // the currency or date type that TypeHolds checks.
    StoreValue(Variant::FromCurrency(value));
}

bool TParam::AsBoolean() const
{
    // Null reads as false.
    return !IsNull() && FValue.AsBoolean();
}

void TParam::SetAsBoolean(bool value)
{
    FDataType = ftBoolean;
    StoreValue(Variant(value));
}

TDateTime TParam::AsDateTime() const
{
    return IsNull() ? 0 : FValue.AsDateTime();
}

void TParam::SetAsDateTime(TDateTime value)
{
    FDataType = ftDateTime;
    StoreValue(Variant::FromDateTime(value));
}

void TParam::SetAsDate(TDateTime value)
{
    FDataType = ftDate;
    StoreValue(Variant::FromDateTime(value));
}

void TParam::SetAsTime(TDateTime value)
{
    FDataType = ftTime;
    StoreValue(Variant::FromDateTime(value));
}

std::string TParam::AsBlob() const
{
    // The bytes are returned unchanged from the string variant, the same conversion used by
    // AsString.
    return VarToStr(FValue);
}

void TParam::SetAsBlob(const std::string& bytes)
{
    FDataType = ftBlob;
    StoreValue(Variant(bytes));
}

std::u16string TParam::AsWideString() const
{
    return Utf8ToUtf16(AsString());
}

void TParam::SetAsWideString(const std::u16string& value)
{
    FDataType = ftWideString;
    // The value is kept as UTF-8 inside a wide-string variant and converted back to UTF-16 only
    // when read through AsWideString.
    StoreValue(Variant::FromWideString(Utf16ToUtf8(value)));
}

void TParam::AssignField(const TField& field)
{
    FName = field.FieldName();
    AssignFieldValue(field, field.AsVariant());
}

void TParam::AssignFieldValue(const TField& field, const Variant& value)
{
    // The field's type wins over the type the value would imply.
    FDataType = field.DataType();
    if (value.IsNull() || value.IsEmpty()) {
        Clear();
        // A Null field value still counts as given, so the parameter stays bound and is not
        // refilled from a master dataset.
        FBound = true;
    } else {
        StoreValue(value);
    }
}

void TParam::Assign(const TParam& source)
{
    FName = source.FName;
    FDataType = source.FDataType;
    FParamType = source.FParamType;
    FBound = source.FBound;
    // Owner is not copied, so the target stays in its own list.
    FValue = source.FValue;
}

// ---------------------------------------------------------------------------------------------
// TParams

TParams::~TParams() = default;

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType)
{
    // The list owns the new parameter; the returned reference is valid until the item is deleted
    // or the list cleared.
    return FItems.Add(std::make_unique<TParam>(this, name, dataType, paramType));
}

TParam& TParams::AddParam(const std::string& name)
{
    return CreateParam(ftUnknown, name, ptUnknown);
}

void TParams::Delete(int index)
{
    FItems.Delete(index);
}

void TParams::Clear()
{
    FItems.Clear();
}

TParam* TParams::FindParam(const std::string& name) const
{
    const int index = FItems.IndexOf(name);
    // The name match ignores case, so FindParam("ID") finds a parameter named "id".
    return index >= 0 ? &FItems.At(index) : nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const
{
    TParam* param = FindParam(name);
    if (param == nullptr)
        DatabaseError("Parameter '" + name + "' not found");
    return *param;
}

void TParams::Assign(const TParams& source)
{
    if (&source == this)
        return;
    FItems.Clear();
    for (int i = 0; i < source.Count(); ++i)
        FItems.Add(std::make_unique<TParam>(this, std::string())).Assign(source[i]);
}

void TParams::AssignValues(const TParams& source)
{
    for (int i = 0; i < source.Count(); ++i) {
        TParam* target = FindParam(source[i].Name());
        if (target == nullptr)
            continue;
        // The target's own spelling is kept, because the name match ignores case and Assign would
        // overwrite it with the source's spelling.
        const std::string name = target->Name();
        target->Assign(source[i]);
        target->SetName(name);
    }
}

bool TParams::IsEqual(const TParams& other) const
{
    // Lists are compared position by position, so equal parameters in another order count as
    // different; names are compared with case here.
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam& a = (*this)[i];
        const TParam& b = other[i];
        if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.ParamType() != b.ParamType()
            || a.Bound() != b.Bound() || !(a.Value() == b.Value()))
            return false;
    }
    return true;
}

std::string TParams::ParseSQL(const std::string& sql, bool doCreate)
{
    // Bytes at or above 0x80 count as name characters, so UTF-8 letters in a name are taken whole.
    auto isNameChar = [](unsigned char ch) { return std::isalnum(ch) != 0 || ch == '_' || ch >= 0x80; };
    std::string result;
    result.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char ch = sql[i];
        if (ch == '\'' || ch == '"' || ch == '[') {
            // A literal or a bracketed name: copied as it stands up to its closing character
            // (a doubled closing character stays inside).
            const char close = ch == '[' ? ']' : ch;
            std::size_t end = i + 1;
            while (end < n) {
                if (sql[end] == close) {
                    if (end + 1 < n && sql[end + 1] == close) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // An unclosed literal runs to the end of the text; otherwise the closing character is
            // copied too. Example: 'it''s' is copied whole, the doubled quote staying inside.
            end = end < n ? end + 1 : n;
            result.append(sql, i, end - i);
            i = end;
        } else if (ch == '-' && i + 1 < n && sql[i + 1] == '-') {
            // A line comment is copied up to, not including, the newline, which the next pass
            // copies as an ordinary character.
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string::npos ? n : end;
            result.append(sql, i, stop - i);
            i = stop;
        } else if (ch == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            // An unclosed block comment runs to the end of the text.
            const std::size_t stop = end == std::string::npos ? n : end + 2;
            result.append(sql, i, stop - i);
            i = stop;
        } else if (ch == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Example: "a::b" becomes "a:b", and the second colon is not taken as the start of a
            // parameter.
            result += ':';
            i += 2;
        } else if (ch == ':' && i + 1 < n
            && (sql[i + 1] == '"' || isNameChar(static_cast<unsigned char>(sql[i + 1])))) {
            std::string name;
            if (sql[i + 1] == '"') {
                std::size_t pos = i + 1;
                // pos ends after the closing quote, so scanning goes on past the quoted name.
                name = AnsiExtractQuotedStr(sql, pos, '"');
                i = pos;
            } else {
                std::size_t end = i + 1;
                while (end < n && isNameChar(static_cast<unsigned char>(sql[end])))
                    ++end;
                name = sql.substr(i + 1, end - i - 1);
                i = end;
            }
            // A name already in the list is not added twice, so ":x = :x" creates one parameter
            // but still yields two "?" marks.
            if (doCreate && FindParam(name) == nullptr)
                CreateParam(ftUnknown, name, ptInput);
            result += '?';
        } else {
            result += ch;
            ++i;
        }
    }
    return result;
}

} // namespace platform
