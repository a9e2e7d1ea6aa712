#pragma once
// Variant: a value of one of a fixed set of types, with the type numbers the dataset layer and the
// engine use (field values, Locate and Lookup keys, settings variables). Texts are UTF-8; a wide
// string (varOleStr) holds UTF-8 as well and differs only in its type number.
//
// Conversions (As...): Empty reads as 0, false, "" or day 0; Null converts to nothing and raises;
// a Boolean reads as -1 (true) or 0 as a number; floating-point values round to integers half to
// even; texts convert through StrToInt, StrToFloat and StrToDateTime with the process-wide
// FormatSettings, and numbers and dates to texts through FloatToStr and DateTimeToStr. A
// conversion that cannot be made raises EVariantError "Could not convert variant of type (<from>)
// into type (<to>)", a value out of the target's range "Overflow while converting variant of type
// (<from>) into type (<to>)".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace platform {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varTypeMask = 0x0FFF;

class Variant {
public:
    Variant() = default; // Empty
    Variant(bool value);
    Variant(signed char value);
    Variant(unsigned char value);
    Variant(short value);
    Variant(unsigned short value);
    Variant(int value);
    Variant(unsigned value);
    Variant(long value);
    Variant(long long value);
    // Unsigned 64-bit values become varInt64; above its range they raise EVariantError.
    Variant(unsigned long value);
    Variant(unsigned long long value);
    Variant(float value);
    Variant(double value);
    // A character is a text of one character.
    Variant(char value);
    Variant(const char* value);
    Variant(std::string_view value);
    Variant(const std::string& value);
    Variant(std::string&& value);
    // Pointers other than texts are no values.
    template<class T> Variant(const T*) = delete;

    static Variant Null();
    // varDate.
    static Variant FromDateTime(TDateTime value);
    // varCurrency: a fixed-point number with four decimals (rounded half to even); out of its
    // range (about ±9.2E14) raises EVariantError.
    static Variant FromCurrency(double value);
    // varOleStr.
    static Variant FromWideString(std::string value);

    // The type number; an array reports varArray | varVariant.
    TVarType Type() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsArray() const { return (FType & varArray) != 0; }

    int AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    // The value of a currency (or of any number) as a double with at most four decimals.
    double AsCurrency() const;
    // Texts: "true"/"false" in any case, or a number (non-zero is true).
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // Booleans as "True"/"False"; Null raises (VarToStr gives "" for it).
    std::string AsString() const;

    // Elements of an array, indexed from 0; a bad index or a non-array raises EVariantError.
    int ArrayLength() const;
    const Variant& operator[](int index) const;
    Variant& operator[](int index);

    // Equality as VarSameValue; arrays are equal element by element.
    friend bool operator==(const Variant& a, const Variant& b);

private:
    friend Variant VarArrayOf(std::vector<Variant> items);
    std::int64_t ToInt64(TVarType target) const;
    double NumberOrCast(TVarType target) const;
    [[noreturn]] void CastError(TVarType target) const;
    [[noreturn]] void OverflowError(TVarType target) const;
    const Variant& Element(int index) const;

    TVarType FType = varEmpty;
    std::int64_t FInt = 0; // integers, Booleans (0/1), currency in ten-thousandths
    double FFloat = 0; // single, double, date
    std::string FText;
    std::vector<Variant> FItems;
};

// The nearest 64-bit integer, a tie going to the even neighbour, as the conversions above
// round; false for not-a-number and for values out of range.
bool RoundHalfEven(double value, std::int64_t& result);
// A number a Currency value holds: its count of ten-thousandths lies within 64 bits (from
// -922337203685477.5808 to 922337203685477.5807).
bool FitsCurrency(double value);

// The Null and Empty variants.
Variant Null();
Variant Unassigned();

// An array with bounds 0 .. n - 1 of the given elements.
Variant VarArrayOf(std::vector<Variant> items);
Variant VarArrayOf(std::initializer_list<Variant> items);
int VarArrayLowBound(const Variant& v);
int VarArrayHighBound(const Variant& v);

TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsArray(const Variant& v);
// Texts (varString, varOleStr).
bool VarIsStr(const Variant& v);
// Integers of every width and Booleans.
bool VarIsOrdinal(const Variant& v);
// Single, double, currency.
bool VarIsFloat(const Variant& v);
bool VarIsNumeric(const Variant& v);
// Name of a type number: "Integer", "String", "Array Variant" ...
std::string VarTypeAsText(TVarType type);

// The text of a variant; Null and Empty give "".
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, std::string_view defaultValue);

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Empty equals only Empty and Null only Null; either against any other value is vrNotEqual.
// Two texts compare with AnsiCompareStr; a text against a number, Boolean or date is converted to
// that kind first (EVariantError when it cannot be); numbers compare by value (as 64-bit integers
// when both are integers or Booleans, else as doubles; not-a-number is vrNotEqual); two Booleans
// order false before true. Arrays have no order (EVariantError).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// VarCompareValue gives vrEqual; values that cannot be compared are not the same.
bool VarSameValue(const Variant& a, const Variant& b);

} // namespace platform
