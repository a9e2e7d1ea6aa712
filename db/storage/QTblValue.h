#pragma once
// The engine's typed value cell and the operations of the QTblCommon unit on it: the common
// type of two field types, conversion, comparison, arithmetic and the numeric built-in
// functions of the SQL dialect.
//
// A cell holds one value of a field type (the field type ordinal of the dataset layer: 1
// String, 2 SmallInt, 3 Integer, 4 Word, 5 Boolean, 6 Float, 7 Currency, 9 Date, 10 Time, 11
// DateTime, 14 AutoInc, 16 Memo, 18 FmtMemo, 24 WideString, 25 LargeInt), a NULL flag and a
// data block in the layout a record stores:
//
//   String          Windows-1252 bytes and one zero byte        length + 1
//   SmallInt, Word  16-bit integer                               2
//   Integer,AutoInc 32-bit integer                               4
//   Boolean         one byte, 0 or 1                             1
//   Float, Currency IEEE double                                  8
//   Date            32-bit day number (1 January 0001 = day 1)   8 (4 used)
//   Time            32-bit milliseconds since midnight           8 (4 used)
//   DateTime        double: day number * 86,400,000 + ms of day  8
//   Memo, FmtMemo   the bytes as stored                          as stored
//   WideString      UTF-16 units and one zero unit               2 * (length + 1)
//   LargeInt        64-bit integer                               8
//
// Text. Inside the engine text is Windows-1252, so a String cell holds Windows-1252 bytes:
// SetString takes them, GetString returns them, and records, index keys and collation
// comparisons use them unchanged. Text leaves the engine's byte form only through
// GetVariant, whose string variants are UTF-8 (and where a WideString's UTF-16 becomes UTF-8
// too); whoever fills a cell from outside text converts it first (platform::Utf8ToCp1252).
// Converting a WideString to String narrows through Windows-1252 and refuses a character the
// code page lacks (a failed conversion, never a replaced character).
//
// Dates enter and leave a cell as TDateTime numbers (days since 30 December 1899).
//
// Numbers and dates become text, and text becomes numbers and dates, through the process-wide
// FormatSettings (decimal separator, ShortDateFormat, LongTimeFormat).
//
// Ownership. A cell owns its data block unless it is borrowed: then the block belongs to
// somebody else (a record buffer, an expression node) and the cell never frees it. Setters,
// conversions and operations always leave an owned block. Copying a cell (copy constructor,
// CopyTo) copies the data; ShareTo hands out a borrowed view of the same block.
//
// Faults. Every failure raises QTblException: a getter on a value of another type or on NULL
// (60, 61, 62, 63, 2107, 2113, 2140), a conversion (2092 when no rule leads to the target, 2093
// when a rule fails: a text that does not parse, a number outside the target's range, a pair
// that cannot convert), comparison (25 no common type, 28 a type without order), arithmetic
// on unsuitable types (2089 and 2091 "Not numeric argument in numeric operator '%s'"), and
// native error 2090 for division or remainder by zero, for a result that does not fit its type
// and for a power without a real value ("Division by zero in numeric operator '/'", "Numeric
// overflow in numeric operator '+'", "Invalid argument in numeric operator 'POWER'"): integers
// never wrap around and no result is undefined.
//
// NULL. Arithmetic with a NULL operand gives NULL; concatenation (Add on a text type) reads
// NULL as the empty text, so 'a' + NULL and NULL + 'a' both give 'a'.
//
// Cells are not shared between threads; the engine runs them under its engine lock.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// Results of TQTblValue::Compare.
inline constexpr uint8_t cmpEqual = 0;
inline constexpr uint8_t cmpGreater = 1;
inline constexpr uint8_t cmpLess = 2;
inline constexpr uint8_t cmpFirstNull = 3;
inline constexpr uint8_t cmpSecondNull = 4;
inline constexpr uint8_t cmpBothNull = 5;

class TQTblValue {
public:
    // An empty cell: no data, NULL, type 0, size 0, not borrowed.
    TQTblValue() noexcept = default;
    ~TQTblValue() { Clear(); }
    // Deep copies (as CopyTo); a copy is never borrowed.
    TQTblValue(const TQTblValue& other);
    TQTblValue& operator=(const TQTblValue& other);
    // Moves take the block and its borrowed flag; the source becomes empty.
    TQTblValue(TQTblValue&& other) noexcept;
    TQTblValue& operator=(TQTblValue&& other) noexcept;

    // --- Plain access
    uint8_t Type() const noexcept { return FType; }
    int32_t Size() const noexcept { return FSize; }
    bool IsNull() const noexcept { return FNull; }
    bool IsBorrowed() const noexcept { return FBorrowed; }
    const uint8_t* Data() const noexcept { return FData; }
    uint8_t* Data() noexcept { return FData; }

    // --- Life
    // Frees an owned block and makes the cell empty and not borrowed.
    void Init() noexcept
    {
        Clear();
        FBorrowed = false;
    }
    // Frees the block unless borrowed; then no data, NULL, type 0, size 0 (borrowed unchanged).
    void Clear() noexcept
    {
        if (!FBorrowed)
            delete[] FData;
        FData = nullptr;
        FNull = true;
        FType = 0;
        FSize = 0;
        FGrown = false;
    }
    // Clear, then the type; the cell stays NULL with size 0.
    void InitType(uint8_t type) noexcept;
    // A deep copy into target (type, size, NULL flag and a new block with the bytes); the
    // target is not borrowed afterwards.
    void CopyTo(TQTblValue& target) const;
    // A borrowed view of this cell's block in target (type, size, NULL flag, data pointer):
    // valid while this cell keeps its block.
    void ShareTo(TQTblValue& target) const noexcept;
    // An owned, non-NULL copy of size bytes of the given data (a field value read from a
    // record).
    void SetData(uint8_t type, const void* data, int32_t size);
    // A borrowed, non-NULL view of size bytes at data (a field value inside a record buffer).
    void SetBorrowedData(uint8_t type, void* data, int32_t size) noexcept
    {
        Init();
        FType = type;
        FSize = size > 0 ? size : 0;
        FData = static_cast<uint8_t*>(data);
        FNull = false;
        FBorrowed = true;
    }

    // --- Setters: each clears the cell first and leaves it owned and not NULL, except that an
    // empty text makes a NULL cell of the text type.
    void SetString(std::string_view ansiText);
    void SetWideString(std::u16string_view text);
    void SetSmallInt(int16_t value);
    void SetWord(uint16_t value);
    void SetInteger(int32_t value);
    void SetLargeInt(int64_t value);
    void SetBoolean(bool value);
    void SetFloat(double value);
    void SetCurrency(double value);
    // The day number of d; the time of day of d; d as day number and milliseconds (the
    // fraction rounded to whole milliseconds).
    void SetDate(platform::TDateTime d);
    void SetTime(platform::TDateTime d);
    void SetDateTime(platform::TDateTime d);

    // --- Getters: raise QTblException when the cell is NULL or of another type.
    int32_t GetInteger() const; // Integer, AutoInc (2107)
    double GetFloat() const; // Float, Currency (60)
    int16_t GetSmallInt() const; // SmallInt (61)
    uint16_t GetWord() const; // Word (63)
    int64_t GetLargeInt() const; // LargeInt (62)
    bool GetBoolean() const; // Boolean (2113)
    // Date, Time, DateTime (2140): a Date at midnight, a Time on 30 December 1899, a DateTime
    // rounded to whole milliseconds.
    platform::TDateTime GetDateTime() const;

    // --- Text and variant views, which never raise.
    // Windows-1252 text: String, Memo and FmtMemo up to the first zero byte; Integer (type 3
    // only) as decimal text; Float as the shortest text of up to 15 significant digits; every
    // other type and NULL the empty text.
    std::string GetString() const;
    // The UTF-16 units of the data up to the first zero unit, whatever the type.
    std::u16string GetWideString() const;
    // Null for NULL; String as a UTF-8 string variant; SmallInt, Integer and AutoInc, Word,
    // LargeInt as integer variants of their width; Boolean; Float and Currency as doubles; the
    // date types as dates (GetDateTime); WideString as a wide-string variant (UTF-8); any other
    // type Null.
    platform::Variant GetVariant() const;

    // --- Conversion and comparison
    // Converts the cell in place to the target type; a NULL cell only takes the type.
    void CastTo(uint8_t targetType);
    // Compares two cells (cmpEqual ... cmpBothNull). Both may be converted in place to their
    // common type; a caller that needs an operand unchanged compares a copy. Strings compare
    // through the engine's collation, case-insensitively when asked; partial compares only as
    // many characters as the second text has, so a first text beginning with the second
    // compares equal.
    static uint8_t Compare(TQTblValue& first, TQTblValue& second, bool caseInsensitive, bool partial);
    // SQL LIKE of a value against a pattern ("%" any run, "_" one character, no escape). Their
    // common type must be String or WideString (else 2114 with "LIKE"); a NULL operand reads
    // as the empty text. Neither cell changes.
    static bool Like(const TQTblValue& value, const TQTblValue& pattern, bool caseInsensitive);

    // --- Arithmetic and built-in functions. The cell holds the first operand and receives the
    // result; a second operand is never changed.
    // "+" (accumulate off) and the SUM and AVG aggregates (accumulate on: a NULL cell takes a
    // copy of second, a NULL second makes the cell NULL). Texts are concatenated.
    void Add(const TQTblValue& second, bool accumulate);
    // Same type, except that the negative of a Word is an Integer.
    void Negate();
    // This value minus second: integers by their difference (overflow only where the
    // difference does not fit), anything else as the sum with second negated.
    void Subtract(const TQTblValue& second);
    void Multiply(const TQTblValue& second);
    // Integer or AutoInc by Integer or AutoInc: the 32-bit quotient truncated toward zero;
    // everything else as Float.
    void Divide(const TQTblValue& second);
    void Abs();
    void Ceil();
    void Floor();
    // The LargeInt remainder of the truncating division (the sign of the first operand).
    void Modulo(const TQTblValue& second);
    void Sign();
    // Without a limit a Float in [0, 1); with one (held by the cell) a LargeInt from 0 to
    // limit - 1 (0 for a limit below 1).
    void Random(bool withLimit);
    void Power(const TQTblValue& second);
    // Half away from zero; to a LargeInt, or with digits (second) to a Float. An integer stays
    // as it is.
    void Round(const TQTblValue& second, bool withDigits);
    void Truncate(const TQTblValue& second, bool withDigits);
    void BitAnd(const TQTblValue& second);
    void BitOr(const TQTblValue& second);
    void BitXor(const TQTblValue& second);
    void BitNot();
    void ShiftLeft(const TQTblValue& second);
    void ShiftRight(const TQTblValue& second);
    // Upper-case hexadecimal text of a text's bytes or of an integer; with a prefix the second
    // operand (Integer) selects 1 "$" or 2 "0x" (the whole text then in lower case).
    void ToHex(const TQTblValue& second, bool withPrefix);

private:
    // Clears the cell and gives it a fresh zero-filled owned block of size bytes.
    uint8_t* Allocate(uint8_t type, int32_t size);
    // The cell becomes NULL, keeping its type.
    void MakeNull() noexcept { InitType(FType); }
    // Appends the text to a String cell that is not NULL.
    void AppendString(std::string_view ansiText);
    // The conversion rules; the result may still differ from the target (checked by CastTo).
    void ConvertByRule(uint8_t targetType);
    // ROUND or TRUNCATE; CEILING or FLOOR (whole: std::ceil or std::floor).
    void RoundOrTruncate(const TQTblValue& second, bool withDigits, bool round);
    void ToWholeNumber(double (*whole)(double), const char* operatorName);

    // The pointer first and the small fields packed behind it: a cell takes 16 bytes, and rows
    // in memory hold many cells.
    uint8_t* FData = nullptr;
    int32_t FSize = 0;
    uint8_t FType = 0;
    bool FNull = true;
    bool FBorrowed = false;
    // The owned block of a text that grew by appending has room for the power of two at or
    // above its size, so that texts built by appending grow in place.
    bool FGrown = false;

    // Whether bytes lie in the cell's own value (a view of it handed back to a setter).
    bool InOwnBlock(const void* bytes) const noexcept;
    // An owned block of exactly size bytes, which a new value of that size may take over.
    bool ReusableFor(int32_t size) const noexcept
    {
        return FData != nullptr && !FBorrowed && !FGrown && size > 0 && FSize == size;
    }
};

// The type two operands are converted to before they are compared or combined; 0 when there
// is none. The table is not symmetric.
uint8_t obCommonFieldType(uint8_t first, uint8_t second) noexcept;
// The type Compare compares two operands of these types in: their common type, except that a
// text compared with a date type is read as that date type; 0 when there is none.
uint8_t obCompareFieldType(uint8_t first, uint8_t second) noexcept;
// The type Negate gives a value of this type: the negative of a Word is an Integer, every
// other type keeps its own.
uint8_t obNegatedFieldType(uint8_t type) noexcept;
// SmallInt, Integer, Word, Float, Currency, AutoInc, LargeInt.
bool obIsNumericType(uint8_t type) noexcept;
// SmallInt, Integer, Word, AutoInc, LargeInt.
bool obIsIntegerType(uint8_t type) noexcept;
// The value of a cell of one of those types, widened to 64 bits.
int64_t obIntegerValue(const TQTblValue& value);
// String, WideString.
bool obIsStringType(uint8_t type) noexcept;
// Orders a whole number and a float by their exact values (a LargeInt beyond 2^53 is no
// double), as obCompareNumbers does.
uint8_t obCompareIntegerWithFloat(int64_t a, double b) noexcept;
// The order of b and a from the order of a and b.
inline uint8_t obSwappedOrder(uint8_t order) noexcept
{
    return order == cmpLess ? cmpGreater : order == cmpGreater ? cmpLess : order;
}
// Orders two numbers as cmpEqual, cmpGreater or cmpLess; not-a-number sorts before every
// number and equals itself.
template<class N> uint8_t obCompareNumbers(N a, N b) noexcept
{
    if (a == b)
        return cmpEqual;
    if (a > b)
        return cmpGreater;
    if (a < b)
        return cmpLess;
    const bool aNaN = a != a;
    const bool bNaN = b != b;
    if (aNaN && bNaN)
        return cmpEqual;
    return aNaN ? cmpLess : cmpGreater;
}
// Milliseconds rounded to a whole number, clamped to the 64-bit range outside it.
int64_t obRoundedMSecs(double msecs) noexcept;
// The prefix followed by the decimal text of a pseudo-random integer from 0 to 2,147,483,646
// (names of temporary tables and indexes).
std::string obRandomName(std::string_view prefix);

} // namespace quill
