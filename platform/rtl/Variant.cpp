/*
 * Implements a tagged value. FType names the kind; integers, booleans and currencies live in FInt
 * (currencies as ten-thousandths), single, double and date values in FFloat, strings in FText, and
 * array elements in FItems. Constructors and the static From... factories set the tag and the
 * matching field. The As... accessors convert from whatever tag is stored, and a failed conversion
 * leaves through CastError or OverflowError, which throw EVariantError naming both types.
 * VarCompareValue reduces two values to one comparison kind and compares them through the As...
 * accessors; VarSameValue and operator== build on it and walk arrays element by element.
 */
#include "platform/rtl/Variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

namespace platform {

namespace {

// Currencies are kept as whole ten-thousandths, so 1.25 is stored as 12500.
constexpr double CurrencyScale = 10000;

bool IsIntegerType(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

bool IsTextType(TVarType t)
{
    return t == varString || t == varOleStr;
}

bool IsFloatType(TVarType t)
{
    return t == varSingle || t == varDouble || t == varCurrency;
}

// Integer digits and up to four decimals of a currency in ten-thousandths.
std::string CurrencyText(std::int64_t scaled)
{
    bool negative = scaled < 0;
    std::uint64_t magnitude
        = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string text = IntToStr(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        // Adding 10000 and dropping the leading 1 pads the fraction to four digits: 500 gives
        // "0500", trimmed to "05", so 10500 prints as 1, the separator, then 05.
        std::string digits = IntToStr(fraction + 10000).substr(1);
        // This cannot empty the digits, because the fraction is nonzero and so a nonzero digit
        // remains.
        while (digits.back() == '0')
            digits.pop_back();
        text += FormatSettings().DecimalSeparator + digits;
    }
    return negative ? "-" + text : text;
}

} // namespace

bool RoundHalfEven(double value, std::int64_t& result)
{
    // std::nearbyint rounds in the current floating-point rounding mode, which by default takes
    // ties to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The negated test also rejects NaN. 2^63 itself is excluded because it does not fit in int64,
    // while -2^63 does.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return false;
    result = static_cast<std::int64_t>(rounded);
    return true;
}

bool FitsCurrency(double value)
{
    std::int64_t scaled;
    // A value fits when its ten-thousandths round into int64, that is, roughly below 9.22e14 in
    // magnitude.
    return RoundHalfEven(value * CurrencyScale, scaled);
}

// ---------------------------------------------------------------------------------------------
// Construction

Variant::Variant(bool value)
    : FType(varBoolean)
    , FInt(value ? 1 : 0)
{
}
Variant::Variant(signed char value)
    : FType(varShortInt)
    , FInt(value)
{
}
Variant::Variant(unsigned char value)
    : FType(varByte)
    , FInt(value)
{
}
Variant::Variant(short value)
    : FType(varSmallint)
    , FInt(value)
{
}
Variant::Variant(unsigned short value)
    : FType(varWord)
    , FInt(value)
{
}
Variant::Variant(int value)
    : FType(varInteger)
    , FInt(value)
{
}
Variant::Variant(unsigned value)
    : FType(varLongWord)
    , FInt(value)
{
}
// long is stored as Int64 or Integer depending on its width on the platform.
Variant::Variant(long value)
    : FType(sizeof(long) > 4 ? varInt64 : varInteger)
    , FInt(value)
{
}
Variant::Variant(long long value)
    : FType(varInt64)
    , FInt(value)
{
}

Variant::Variant(unsigned long value)
    : Variant(static_cast<unsigned long long>(value))
{
}

Variant::Variant(unsigned long long value)
    : FType(varInt64)
{
    // Values above the int64 maximum cannot be held, so they throw instead of wrapping.
    if (value > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        throw EVariantError("Overflow while converting variant of type (UInt64) into type (Int64)");
    FInt = static_cast<std::int64_t>(value);
}

Variant::Variant(float value)
    : FType(varSingle)
    , FFloat(value)
{
}
Variant::Variant(double value)
    : FType(varDouble)
    , FFloat(value)
{
}
Variant::Variant(char value)
    : FType(varString)
    , FText(1, value)
{
}
// A null pointer gives an empty string.
Variant::Variant(const char* value)
    : FType(varString)
    , FText(value ? value : "")
{
}
Variant::Variant(std::string_view value)
    : FType(varString)
    , FText(value)
{
}
Variant::Variant(const std::string& value)
    : FType(varString)
    , FText(value)
{
}
Variant::Variant(std::string&& value)
    : FType(varString)
    , FText(std::move(value))
{
}

Variant Variant::Null()
{
    Variant v;
    v.FType = varNull;
    return v;
}

Variant Variant::FromDateTime(TDateTime value)
{
    Variant v;
    v.FType = varDate;
    v.FFloat = value;
    return v;
}

Variant Variant::FromCurrency(double value)
{
    Variant v;
    std::int64_t scaled;
    // The error is raised on a Double variant so the message names Double as the source type;
    // OverflowError throws, so v is never returned half-set.
    if (!RoundHalfEven(value * CurrencyScale, scaled))
        Variant(value).OverflowError(varCurrency);
    v.FType = varCurrency;
    v.FInt = scaled;
    return v;
}

Variant Variant::FromWideString(std::string value)
{
    Variant v(std::move(value));
    // Uses the same text storage as varString; only the tag differs.
    v.FType = varOleStr;
    return v;
}

Variant Null()
{
    return Variant::Null();
}

Variant Unassigned()
{
    return Variant();
}

Variant VarArrayOf(std::vector<Variant> items)
{
    Variant v;
    // Arrays are tagged as arrays of variants, which VarTypeAsText shows as Array Variant.
    v.FType = varArray | varVariant;
    v.FItems = std::move(items);
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> items)
{
    return VarArrayOf(std::vector<Variant>(items));
}

// ---------------------------------------------------------------------------------------------
// Conversion

void Variant::CastError(TVarType target) const
{
    // Always throws. Callers rely on this where control would otherwise fall off the end of a
    // function that returns a value.
    throw EVariantError("Could not convert variant of type (" + VarTypeAsText(FType) + ") into type ("
        + VarTypeAsText(target) + ")");
}

void Variant::OverflowError(TVarType target) const
{
    throw EVariantError("Overflow while converting variant of type (" + VarTypeAsText(FType) + ") into type ("
        + VarTypeAsText(target) + ")");
}

std::int64_t Variant::ToInt64(TVarType target) const
{
    // target only names the requested type in error messages.
    std::int64_t result = 0;
    switch (FType) {
    case varEmpty:
        return 0;
    case varBoolean:
        // True converts to -1, not 1.
        return FInt ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
        if (!RoundHalfEven(FFloat, result))
            OverflowError(target);
        return result;
    case varCurrency: {
        // Ten-thousandths to units, half to even.
        std::int64_t units = FInt / 10000;
        std::int64_t rest = FInt % 10000;
        std::int64_t half = rest < 0 ? -rest : rest;
        // Division truncates toward zero, so units and rest share the sign. Example: 25000 gives 2
        // rest 5000, a tie on even units, so it stays 2; 35000 gives 4; -25001 gives -2 rest -5001
        // and rounds to -3.
        if (half > 5000 || (half == 5000 && units % 2 != 0))
            units += rest < 0 ? -1 : 1;
        return units;
    }
    case varString:
    case varOleStr: {
        // Integer parsing comes first so large integers keep all their digits instead of passing
        // through double. A text such as "2.5" then goes through float parsing and rounds to 2.
        if (TryStrToInt64(FText, result))
            return result;
        double d;
        if (!TryStrToFloat(FText, d))
            CastError(target);
        if (!RoundHalfEven(d, result))
            OverflowError(target);
        return result;
    }
    default:
        if (IsIntegerType(FType))
            return FInt;
        CastError(target);
    }
}

std::int64_t Variant::AsInt64() const
{
    return ToInt64(varInt64);
}

int Variant::AsInteger() const
{
    std::int64_t v = ToInt64(varInteger);
    // The range check comes after the wide conversion, so 2^31 raises an overflow that names
    // Integer.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        OverflowError(varInteger);
    return static_cast<int>(v);
}

// The value of an empty, integer, floating-point, currency or date variant; other types raise.
double Variant::NumberOrCast(TVarType target) const
{
    switch (FType) {
    case varEmpty:
        return 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FFloat;
    // Divides the ten-thousandths back out: 12500 gives 1.25.
    case varCurrency:
        return double(FInt) / CurrencyScale;
    default:
        // Booleans and text are not handled here. AsDouble checks them first, while AsDateTime
        // lets a boolean end in CastError.
        if (IsIntegerType(FType))
            return double(FInt);
        CastError(target);
    }
}

double Variant::AsDouble() const
{
    if (IsTextType(FType)) {
        double d;
        if (!TryStrToFloat(FText, d))
            CastError(varDouble);
        return d;
    }
    // As in ToInt64, true gives -1.
    if (FType == varBoolean)
        return FInt ? -1 : 0;
    return NumberOrCast(varDouble);
}

double Variant::AsCurrency() const
{
    if (FType == varCurrency)
        return double(FInt) / CurrencyScale;
    double d;
    // A failed conversion to double is reported as one to Currency, so the message names the type
    // actually asked for.
    try {
        d = AsDouble();
    } catch (const EVariantError&) {
        CastError(varCurrency);
    }
    std::int64_t scaled;
    // Rounds to four decimals: 1.23456 gives 12345.6 ten-thousandths, rounded to 12346 and
    // returned as 1.2346.
    if (!RoundHalfEven(d * CurrencyScale, scaled))
        OverflowError(varCurrency);
    return double(scaled) / CurrencyScale;
}

bool Variant::AsBoolean() const
{
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
    case varCurrency:
        // Currency tests its stored ten-thousandths, so any nonzero amount is true.
        return FInt != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FFloat != 0;
    case varString:
    case varOleStr: {
        // The words true and false match with ASCII case ignored; other texts count by their
        // numeric value, so "0.0" is false.
        if (SameText(FText, "true"))
            return true;
        if (SameText(FText, "false"))
            return false;
        double d;
        if (TryStrToFloat(FText, d))
            return d != 0;
        std::int64_t i;
        if (TryStrToInt64(FText, i))
            return i != 0;
        CastError(varBoolean);
    }
    default:
        if (IsIntegerType(FType))
            return FInt != 0;
        CastError(varBoolean);
    }
}

TDateTime Variant::AsDateTime() const
{
    if (IsTextType(FType)) {
        TDateTime d;
        if (!TryStrToDateTime(FText, d))
            CastError(varDate);
        return d;
    }
    // Numbers give their value unchanged as a TDateTime.
    return NumberOrCast(varDate);
}

std::string Variant::AsString() const
{
    switch (FType) {
    case varEmpty:
        return "";
    case varBoolean:
        return FInt ? "True" : "False";
    case varSingle:
        // Single values print with 7 significant digits in general format.
        return FloatToStrF(FFloat, ffGeneral, 7, 0);
    case varDouble:
        return FloatToStr(FFloat);
    case varDate:
        return DateTimeToStr(FFloat);
    case varCurrency:
        return CurrencyText(FInt);
    case varString:
    case varOleStr:
        return FText;
    default:
        if (IsIntegerType(FType))
            return IntToStr(FInt);
        // Null and arrays reach this point and raise; VarToStr maps Null to empty text before
        // calling here.
        CastError(varString);
    }
}

std::string VarToStr(const Variant& v)
{
    return v.IsNull() ? std::string() : v.AsString();
}

std::string VarToStrDef(const Variant& v, std::string_view defaultValue)
{
    // Both Null and Empty take the default.
    return v.IsNull() || v.IsEmpty() ? std::string(defaultValue) : v.AsString();
}

// ---------------------------------------------------------------------------------------------
// Arrays

const Variant& Variant::Element(int index) const
{
    if (!IsArray())
        throw EVariantError("Variant is not an array");
    // Indexes are 0-based; negative or too large ones throw.
    if (index < 0 || index >= static_cast<int>(FItems.size()))
        throw EVariantError("Variant or safe array index out of bounds");
    return FItems[static_cast<size_t>(index)];
}

int Variant::ArrayLength() const
{
    if (!IsArray())
        throw EVariantError("Variant is not an array");
    return static_cast<int>(FItems.size());
}

const Variant& Variant::operator[](int index) const
{
    return Element(index);
}

Variant& Variant::operator[](int index)
{
    // Casting away const is sound here because this overload only runs on a non-const Variant.
    return const_cast<Variant&>(Element(index));
}

int VarArrayLowBound(const Variant& v)
{
    // Called only for the error it raises on a non-array; the low bound is always 0.
    v.ArrayLength();
    return 0;
}

int VarArrayHighBound(const Variant& v)
{
    return v.ArrayLength() - 1;
}

// ---------------------------------------------------------------------------------------------
// Type tests

TVarType VarType(const Variant& v)
{
    return v.Type();
}

bool VarIsEmpty(const Variant& v)
{
    return v.IsEmpty();
}

bool VarIsNull(const Variant& v)
{
    return v.IsNull();
}

bool VarIsArray(const Variant& v)
{
    return v.IsArray();
}

bool VarIsStr(const Variant& v)
{
    return IsTextType(v.Type());
}

bool VarIsOrdinal(const Variant& v)
{
    return IsIntegerType(v.Type()) || v.Type() == varBoolean;
}

bool VarIsFloat(const Variant& v)
{
    return IsFloatType(v.Type());
}

bool VarIsNumeric(const Variant& v)
{
    return VarIsOrdinal(v) || VarIsFloat(v);
}

std::string VarTypeAsText(TVarType type)
{
    // Array types print their element type after "Array", e.g. Array Variant.
    if (type & varArray)
        return "Array " + VarTypeAsText(type & varTypeMask);
    switch (type) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varSmallint:
        return "Smallint";
    case varInteger:
        return "Integer";
    case varSingle:
        return "Single";
    case varDouble:
        return "Double";
    case varCurrency:
        return "Currency";
    case varDate:
        return "Date";
    case varOleStr:
        return "OleStr";
    case varBoolean:
        return "Boolean";
    case varVariant:
        return "Variant";
    case varShortInt:
        return "ShortInt";
    case varByte:
        return "Byte";
    case varWord:
        return "Word";
    case varLongWord:
        return "LongWord";
    case varInt64:
        return "Int64";
    case varString:
        return "String";
    default:
        // Unknown codes print as $ followed by four hex digits.
        return "$" + IntToHex(type, 4);
    }
}

// ---------------------------------------------------------------------------------------------
// Comparison

namespace {

template<class T> TVariantRelationship Relate(T a, T b)
{
    if (a == b)
        return vrEqual;
    if (a < b)
        return vrLessThan;
    if (a > b)
        return vrGreaterThan;
    // Reached when no ordering holds, which for doubles means a NaN on either side.
    return vrNotEqual; // not-a-number
}

// Kind of comparison a value takes part in.
enum TCompareKind { ckText, ckBoolean, ckInteger, ckFloat, ckDate };

TCompareKind KindOf(const Variant& v)
{
    TVarType t = v.Type();
    if (IsTextType(t))
        return ckText;
    if (t == varBoolean)
        return ckBoolean;
    if (IsIntegerType(t))
        return ckInteger;
    if (t == varDate)
        return ckDate;
    // Single, double and currency land here, as would any other type not filtered out before
    // KindOf is called.
    return ckFloat;
}

} // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b)
{
    // Empty equals only Empty and Null only Null; either one against anything else is unequal, not
    // an error.
    if (a.IsEmpty())
        return b.IsEmpty() ? vrEqual : vrNotEqual;
    if (a.IsNull())
        return b.IsNull() ? vrEqual : vrNotEqual;
    if (b.IsEmpty() || b.IsNull())
        return vrNotEqual;
    if (a.IsArray() || b.IsArray())
        throw EVariantError("Invalid variant operation");
    TCompareKind ka = KindOf(a);
    TCompareKind kb = KindOf(b);
    if (ka == ckText && kb == ckText) {
        // Two texts compare case-sensitively in dictionary order, with the small letter first on a
        // case tie.
        int c = AnsiCompareStr(a.AsString(), b.AsString());
        return c == 0 ? vrEqual : (c < 0 ? vrLessThan : vrGreaterThan);
    }
    // A text takes the kind of the other value; against an integer it is read as a number that
    // may have decimals.
    TCompareKind k = ka == ckText ? kb : ka;
    // A text against an integer is read as a float, so "1.5" against 2 is less, instead of
    // rounding to 2 and tying.
    if (k == ckInteger && (ka == ckText || kb == ckText))
        k = ckFloat;
    // Without text, two booleans compare as booleans, and a boolean-integer mix compares as
    // integers with true as -1, so true is less than 1. Everything else, two dates included,
    // compares as doubles.
    if (ka != ckText && kb != ckText) {
        if (ka == ckBoolean && kb == ckBoolean)
            k = ckBoolean;
        else if ((ka == ckInteger || ka == ckBoolean) && (kb == ckInteger || kb == ckBoolean))
            k = ckInteger;
        else
            k = ckFloat;
    }
    switch (k) {
    case ckBoolean:
        // A text against a boolean is read by AsBoolean and against a date by AsDateTime; either
        // may throw.
        return Relate(int(a.AsBoolean()), int(b.AsBoolean()));
    case ckInteger:
        return Relate(a.AsInt64(), b.AsInt64());
    case ckDate:
        return Relate(a.AsDateTime(), b.AsDateTime());
    default:
        return Relate(a.AsDouble(), b.AsDouble());
    }
}

bool VarSameValue(const Variant& a, const Variant& b)
{
    if (a.IsArray() || b.IsArray()) {
        // An array against a non-array, or two arrays of different lengths, are unequal rather
        // than an error.
        if (!a.IsArray() || !b.IsArray() || a.ArrayLength() != b.ArrayLength())
            return false;
        for (int i = 0; i < a.ArrayLength(); ++i)
            if (!VarSameValue(a[i], b[i]))
                return false;
        return true;
    }
    // An Exception thrown during the comparison makes the values not the same instead of
    // propagating.
    try {
        return VarCompareValue(a, b) == vrEqual;
    } catch (const Exception&) {
        return false;
    }
}

bool operator==(const Variant& a, const Variant& b)
{
    // Equality is VarSameValue, so Null equals Null and values of different types can be equal,
    // e.g. 1 and "1".
    return VarSameValue(a, b);
}

} // namespace platform
