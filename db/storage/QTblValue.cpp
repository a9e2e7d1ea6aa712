#include "db/storage/QTblValue.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/storage/QTblStrFunc.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace quill {

namespace {

// Field type codes the cell computes with.
constexpr uint8_t ftUnknown = 0;
constexpr uint8_t ftString = 1;
constexpr uint8_t ftSmallint = 2;
constexpr uint8_t ftInteger = 3;
constexpr uint8_t ftWord = 4;
constexpr uint8_t ftBoolean = 5;
constexpr uint8_t ftFloat = 6;
constexpr uint8_t ftCurrency = 7;
constexpr uint8_t ftDate = 9;
constexpr uint8_t ftTime = 10;
constexpr uint8_t ftDateTime = 11;
constexpr uint8_t ftAutoInc = 14;
constexpr uint8_t ftMemo = 16;
constexpr uint8_t ftFmtMemo = 18;
constexpr uint8_t ftWideString = 24;
constexpr uint8_t ftLargeint = 25;

// Native error for division by zero and results outside their type.
constexpr int32_t ArithmeticFault = 2090;

// ---------------------------------------------------------------------------------------------
// Errors

[[noreturn]] void RaiseCode(int32_t code)
{
    throw QTblException(code);
}

[[noreturn]] void RaiseConversion(int32_t code, uint8_t from, uint8_t to)
{
    throw QTblException(code, {}, {obFieldTypeName(from), obFieldTypeName(to)});
}

[[noreturn]] void RaiseNotNumeric(int32_t code, const char* operatorName)
{
    throw QTblException(code, {}, {operatorName});
}

// A fault of the arithmetic itself: the engine error with its native code and a text that
// says what went wrong.
[[noreturn]] void RaiseArithmetic(const char* what, const char* operatorName)
{
    throw QTblException::WithText(
        ArithmeticFault, std::string(what) + " in numeric operator '" + operatorName + "'");
}

[[noreturn]] void RaiseOverflow(const char* operatorName)
{
    RaiseArithmetic("Numeric overflow", operatorName);
}

[[noreturn]] void RaiseDivisionByZero(const char* operatorName)
{
    RaiseArithmetic("Division by zero", operatorName);
}

// Failure inside a conversion rule; CastTo reports it as 2093.
[[noreturn]] void RuleFails()
{
    throw platform::EConvertError("conversion failed");
}

// ---------------------------------------------------------------------------------------------
// Small helpers

template<class T> T ReadRaw(const uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool IsDateType(uint8_t type)
{
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// Range of the integer types.
bool FitsIntegerType(uint8_t type, int64_t value)
{
    switch (type) {
    case ftSmallint:
        return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
    case ftWord:
        return value >= 0 && value <= std::numeric_limits<uint16_t>::max();
    case ftInteger:
    case ftAutoInc:
        return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

// A whole double that a 64-bit integer can hold.
bool FitsInt64(double value)
{
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// A date-time number that stands for a date from 1 January 0001 to 31 December 9999.
bool ValidDateTime(double value)
{
    return std::isfinite(value) && platform::DateTimeToTimeStamp(value).Date != 0;
}

std::u16string WidenAnsi(std::string_view ansi)
{
    std::u16string result;
    result.reserve(ansi.size());
    for (char c : ansi)
        result += static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return result;
}

// The character at position i of UTF-16 text (a surrogate pair combined; a lone surrogate
// as itself), moving i behind it.
char32_t NextUnit(std::u16string_view text, size_t& i)
{
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c;
}

// Windows-1252 text of UTF-16 text; a character the code page lacks makes the rule fail.
std::string NarrowToAnsi(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int byte = platform::UnicodeToCp1252(NextUnit(text, i));
        if (byte < 0)
            RuleFails();
        result += static_cast<char>(byte);
    }
    return result;
}

// Texts of numbers and dates come from the formatting functions as UTF-8; inside the engine
// they are Windows-1252.
std::string EngineText(const std::string& utf8)
{
    return platform::Utf8ToCp1252(utf8);
}

// ---------------------------------------------------------------------------------------------
// The process's pseudo-random generator (RANDOM and obRandomName)

std::mutex RandomLock;

std::mt19937_64& Generator()
{
    static std::mt19937_64 generator {std::random_device {}()};
    return generator;
}

double RandomFloat()
{
    std::lock_guard<std::mutex> lock(RandomLock);
    return static_cast<double>(Generator()() >> 11) * 0x1.0p-53;
}

int32_t RandomBelow(int32_t limit)
{
    std::lock_guard<std::mutex> lock(RandomLock);
    return std::uniform_int_distribution<int32_t>(0, limit - 1)(Generator());
}

int64_t RandomBelow64(int64_t limit)
{
    std::lock_guard<std::mutex> lock(RandomLock);
    return std::uniform_int_distribution<int64_t>(0, limit - 1)(Generator());
}

// ---------------------------------------------------------------------------------------------
// Common type table

// Row and column of a type in the table; -1 for a type not in it.
int CommonTypeIndex(uint8_t type)
{
    switch (type) {
    case ftString:
        return 0;
    case ftSmallint:
        return 1;
    case ftInteger:
        return 2;
    case ftWord:
        return 3;
    case ftBoolean:
        return 4;
    case ftFloat:
        return 5;
    case ftCurrency:
        return 6;
    case ftDate:
        return 7;
    case ftTime:
        return 8;
    case ftDateTime:
        return 9;
    case ftAutoInc:
        return 10;
    case ftMemo:
        return 11;
    case ftFmtMemo:
        return 12;
    case ftWideString:
        return 13;
    case ftLargeint:
        return 14;
    default:
        return -1;
    }
}

constexpr uint8_t S = ftString, Sml = ftSmallint, I = ftInteger, W = ftWord, B = ftBoolean, F = ftFloat,
                  C = ftCurrency, D = ftDate, T = ftTime, DT = ftDateTime, WS = ftWideString, LI = ftLargeint,
                  x = ftUnknown;

// Rows: the first operand's type; columns: the second's. Word meets SmallInt, Integer and
// AutoInc in Integer, which holds every value of both.
// clang-format off
constexpr uint8_t CommonTypes[15][15] = {
    //         Str  Sml  Int  Wrd  Bool Flt  Cur  Dat  Tim  DT   AI   Mem  FMm  WSt  LI
    /* Str */ {S,   S,   S,   S,   S,   S,   S,   S,   S,   S,   S,   S,   S,   WS,  S},
    /* Sml */ {S,   Sml, I,   I,   Sml, F,   C,   DT,  DT,  DT,  I,   x,   x,   WS,  LI},
    /* Int */ {S,   I,   I,   I,   I,   F,   C,   DT,  DT,  DT,  I,   x,   x,   WS,  LI},
    /* Wrd */ {S,   I,   I,   W,   W,   F,   C,   DT,  DT,  DT,  I,   x,   x,   WS,  LI},
    /* Bool*/ {S,   Sml, I,   W,   B,   F,   x,   x,   x,   x,   I,   x,   x,   WS,  LI},
    /* Flt */ {S,   F,   F,   F,   F,   F,   C,   DT,  DT,  DT,  F,   x,   x,   WS,  F},
    /* Cur */ {S,   C,   C,   C,   C,   C,   C,   x,   x,   x,   C,   x,   x,   WS,  C},
    /* Dat */ {S,   DT,  DT,  DT,  DT,  DT,  x,   D,   DT,  DT,  DT,  x,   x,   WS,  DT},
    /* Tim */ {S,   DT,  DT,  DT,  DT,  DT,  x,   DT,  T,   DT,  DT,  x,   x,   WS,  DT},
    /* DT  */ {S,   DT,  DT,  DT,  DT,  DT,  x,   DT,  DT,  DT,  DT,  x,   x,   WS,  DT},
    /* AI  */ {S,   I,   I,   I,   I,   F,   C,   DT,  DT,  DT,  I,   x,   x,   WS,  LI},
    /* Mem */ {S,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   WS,  x},
    /* FMm */ {S,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   x,   WS,  x},
    /* WSt */ {WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS,  WS},
    /* LI  */ {S,   LI,  LI,  LI,  LI,  F,   C,   DT,  DT,  DT,  LI,  x,   x,   WS,  LI},
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Reading values

// The value of an integer cell, widened to 64 bits (the getters check type and size).
int64_t IntegerValue(const TQTblValue& value)
{
    switch (value.Type()) {
    case ftSmallint:
        return value.GetSmallInt();
    case ftWord:
        return value.GetWord();
    case ftInteger:
    case ftAutoInc:
        return value.GetInteger();
    default:
        return value.GetLargeInt();
    }
}

// The value of a numeric cell as a double.
double NumberValue(const TQTblValue& value)
{
    if (value.Type() == ftFloat || value.Type() == ftCurrency)
        return value.GetFloat();
    return static_cast<double>(IntegerValue(value));
}

// A number of another type takes the type two values compare in without a conversion failing
// for its value (a Float beyond Currency's range, an Integer that stands for no date).
bool FitsCompareType(const TQTblValue& value, uint8_t common)
{
    const uint8_t type = value.Type();
    if (type == common)
        return true;
    if (common == ftCurrency && (type == ftFloat || type == ftLargeint))
        return platform::FitsCurrency(NumberValue(value));
    if (IsDateType(common) && obIsNumericType(type) && type != ftCurrency)
        return ValidDateTime(NumberValue(value));
    if (obIsIntegerType(common) && obIsIntegerType(type))
        return FitsIntegerType(common, IntegerValue(value));
    return true;
}

// Zero-terminated text of a String cell: its own data when a zero byte ends it in the block,
// else a terminated copy in buffer.
const char* TextOf(const TQTblValue& value, std::string& buffer)
{
    const uint8_t* data = value.Data();
    if (!value.IsNull() && data && value.Size() > 0
        && std::memchr(data, 0, static_cast<size_t>(value.Size())))
        return reinterpret_cast<const char*>(data);
    buffer = value.GetString();
    return buffer.c_str();
}

// The data of a non-NULL cell of the right type with at least the bytes of T; else the
// getter's error.
template<class T> T ReadChecked(const TQTblValue& value, bool typeMatches, int32_t code)
{
    if (value.IsNull() || !typeMatches || !value.Data() || value.Size() < static_cast<int32_t>(sizeof(T)))
        RaiseCode(code);
    return ReadRaw<T>(value.Data());
}

// The 32-bit word of a Date (day number) or Time (milliseconds of the day) cell.
int32_t StoredInt32(const TQTblValue& value)
{
    return ReadChecked<int32_t>(value, true, 2140);
}

// The milliseconds of a DateTime cell, rounded to whole milliseconds.
int64_t DateTimeMSecs(const TQTblValue& value)
{
    return obRoundedMSecs(ReadChecked<double>(value, true, 2140));
}


// ---------------------------------------------------------------------------------------------
// Operands and results of the arithmetic

bool IsTextType(uint8_t type)
{
    return obIsStringType(type) || type == ftMemo || type == ftFmtMemo;
}

// An operand of a type the operator does not take is refused, never made NULL (which an
// UPDATE would store over the column's value): a text or a time stamp, also a NULL one, for its
// type is what its column holds, and any other value of such a type. A NULL of a number type or
// of none is taken.
void RefuseOperand(const TQTblValue& value, bool (*takes)(uint8_t) noexcept, int32_t code, const char* operatorName)
{
    const uint8_t type = value.Type();
    if (takes(type))
        return;
    if (!value.IsNull() || IsTextType(type) || type == ftDate || type == ftTime || type == ftDateTime)
        RaiseNotNumeric(code, operatorName);
}

// A number operator takes numbers only.
void RefuseNonNumeric(const TQTblValue& value, int32_t code, const char* operatorName)
{
    RefuseOperand(value, obIsNumericType, code, operatorName);
}

// A non-numeric operand is refused; a NULL one makes the cell NULL, keeping its type (true).
bool NullForNullOperand(TQTblValue& value, const TQTblValue& second, int32_t code, const char* operatorName)
{
    RefuseNonNumeric(value, code, operatorName);
    RefuseNonNumeric(second, code, operatorName);
    if (!value.IsNull() && !second.IsNull())
        return false;
    value.InitType(value.Type());
    return true;
}

// A copy of second; when the types differ, the cell and the copy converted to their common type.
TQTblValue InCommonType(TQTblValue& value, const TQTblValue& second)
{
    TQTblValue other(second);
    if (value.Type() != other.Type()) {
        uint8_t common = obCommonFieldType(value.Type(), other.Type());
        value.CastTo(common);
        other.CastTo(common);
    }
    return other;
}

// An integer result in the cell's integer type; one that overflowed on the way or does not
// fit the type raises.
void StoreIntegerResult(TQTblValue& value, int64_t result, bool overflowed, const char* operatorName)
{
    uint8_t type = value.Type();
    if (overflowed || !FitsIntegerType(type, result))
        RaiseOverflow(operatorName);
    value.SetLargeInt(result);
    value.CastTo(type);
}

// The result of a Float or Currency operation in the cell's type; an infinite result of
// finite operands raises.
void StoreFloatResult(TQTblValue& value, double a, double b, double result, const char* operatorName)
{
    if (!std::isfinite(result) && std::isfinite(a) && std::isfinite(b))
        RaiseOverflow(operatorName);
    // A Currency result holds the numbers of Currency's range.
    if (value.Type() == ftCurrency && !platform::FitsCurrency(result))
        RaiseOverflow(operatorName);
    if (value.Type() == ftFloat)
        value.SetFloat(result);
    else
        value.SetCurrency(result);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Type sets and names

uint8_t obCommonFieldType(uint8_t first, uint8_t second) noexcept
{
    int row = CommonTypeIndex(first);
    int column = CommonTypeIndex(second);
    if (row < 0 || column < 0)
        return ftUnknown;
    return CommonTypes[row][column];
}

uint8_t obCompareFieldType(uint8_t first, uint8_t second) noexcept
{
    // A text compared with a date is read as a date.
    if (first == ftString && IsDateType(second))
        return second;
    if (second == ftString && IsDateType(first))
        return first;
    return obCommonFieldType(first, second);
}

uint8_t obNegatedFieldType(uint8_t type) noexcept
{
    return type == ftWord ? ftInteger : type;
}

uint8_t obCompareIntegerWithFloat(int64_t a, double b) noexcept
{
    if (std::isnan(b))
        return cmpGreater;
    // 2^63 and beyond, and below -2^63, lie past every whole number of 64 bits.
    constexpr double Bound = 9223372036854775808.0;
    if (b >= Bound)
        return cmpLess;
    if (b < -Bound)
        return cmpGreater;
    const double whole = std::trunc(b);
    const auto truncated = static_cast<int64_t>(whole);
    if (a != truncated)
        return a < truncated ? cmpLess : cmpGreater;
    const double fraction = b - whole;
    return fraction > 0 ? cmpLess : fraction < 0 ? cmpGreater : cmpEqual;
}

bool obIsNumericType(uint8_t type) noexcept
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftFloat || type == ftCurrency
        || type == ftAutoInc || type == ftLargeint;
}

int64_t obIntegerValue(const TQTblValue& value)
{
    return IntegerValue(value);
}

bool obIsIntegerType(uint8_t type) noexcept
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc
        || type == ftLargeint;
}

bool obIsStringType(uint8_t type) noexcept
{
    return type == ftString || type == ftWideString;
}

int64_t obRoundedMSecs(double msecs) noexcept
{
    if (FitsInt64(msecs))
        return std::llround(msecs);
    return msecs < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::string obRandomName(std::string_view prefix)
{
    return std::string(prefix) + platform::IntToStr(RandomBelow(std::numeric_limits<int32_t>::max()));
}

// ---------------------------------------------------------------------------------------------
// Life

TQTblValue::TQTblValue(const TQTblValue& other)
{
    other.CopyTo(*this);
}

TQTblValue& TQTblValue::operator=(const TQTblValue& other)
{
    if (this != &other) {
        TQTblValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TQTblValue::TQTblValue(TQTblValue&& other) noexcept
    : FData(other.FData)
    , FSize(other.FSize)
    , FType(other.FType)
    , FNull(other.FNull)
    , FBorrowed(other.FBorrowed)
    , FGrown(other.FGrown)
{
    other.FData = nullptr;
    other.Init();
}

TQTblValue& TQTblValue::operator=(TQTblValue&& other) noexcept
{
    if (this != &other) {
        Init();
        FType = other.FType;
        FSize = other.FSize;
        FNull = other.FNull;
        FData = other.FData;
        FBorrowed = other.FBorrowed;
        FGrown = other.FGrown;
        other.FData = nullptr;
        other.Init();
    }
    return *this;
}

void TQTblValue::InitType(uint8_t type) noexcept
{
    Clear();
    FType = type;
}

uint8_t* TQTblValue::Allocate(uint8_t type, int32_t size)
{
    // A cell set again and again to values of one size (a parameter, a field read row by row)
    // keeps its block.
    if (ReusableFor(size)) {
        std::memset(FData, 0, static_cast<size_t>(size));
        FType = type;
        FNull = false;
        return FData;
    }
    Clear();
    FBorrowed = false;
    if (size > 0)
        FData = new uint8_t[static_cast<size_t>(size)]();
    FType = type;
    FSize = size > 0 ? size : 0;
    FNull = false;
    return FData;
}

void TQTblValue::CopyTo(TQTblValue& target) const
{
    if (&target == this) {
        // A copy onto itself keeps the value and takes ownership of it.
        if (FBorrowed) {
            TQTblValue copy(*this);
            target = std::move(copy);
        }
        return;
    }
    if (FData && FSize > 0 && target.ReusableFor(FSize)) {
        std::memmove(target.FData, FData, static_cast<size_t>(FSize));
    } else {
        // The bytes are copied before the target lets its block go: this cell may be a view
        // of that block.
        uint8_t* block = nullptr;
        if (FData && FSize > 0) {
            block = new uint8_t[static_cast<size_t>(FSize)];
            std::memcpy(block, FData, static_cast<size_t>(FSize));
        }
        target.Init();
        target.FData = block;
    }
    target.FType = FType;
    target.FSize = FSize;
    target.FNull = FNull;
}

void TQTblValue::ShareTo(TQTblValue& target) const noexcept
{
    if (&target == this)
        return;
    target.Init();
    target.FType = FType;
    target.FSize = FSize;
    target.FNull = FNull;
    target.FData = FData;
    target.FBorrowed = true;
}

bool TQTblValue::InOwnBlock(const void* bytes) const noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(FData);
    return FData != nullptr && FSize > 0 && at >= start && at - start < static_cast<std::uintptr_t>(FSize);
}

void TQTblValue::SetData(uint8_t type, const void* data, int32_t size)
{
    // Bytes of the cell's own value are taken out before its block is refilled or freed.
    if (size > 0 && InOwnBlock(data)) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const std::vector<uint8_t> copy(bytes, bytes + size);
        SetData(type, copy.data(), size);
        return;
    }
    uint8_t* block = Allocate(type, size);
    if (block && data)
        std::memcpy(block, data, static_cast<size_t>(size));
}

// ---------------------------------------------------------------------------------------------
// Setters

void TQTblValue::SetString(std::string_view ansiText)
{
    if (ansiText.empty()) {
        Init();
        FType = ftString;
        return;
    }
    if (InOwnBlock(ansiText.data())) {
        SetString(std::string(ansiText));
        return;
    }
    uint8_t* block = Allocate(ftString, static_cast<int32_t>(ansiText.size() + 1));
    std::memcpy(block, ansiText.data(), ansiText.size());
}

void TQTblValue::SetWideString(std::u16string_view text)
{
    if (text.empty()) {
        Init();
        FType = ftWideString;
        return;
    }
    if (InOwnBlock(text.data())) {
        SetWideString(std::u16string(text));
        return;
    }
    uint8_t* block = Allocate(ftWideString, static_cast<int32_t>(2 * (text.size() + 1)));
    std::memcpy(block, text.data(), 2 * text.size());
}

void TQTblValue::SetSmallInt(int16_t value)
{
    std::memcpy(Allocate(ftSmallint, 2), &value, 2);
}

void TQTblValue::SetWord(uint16_t value)
{
    std::memcpy(Allocate(ftWord, 2), &value, 2);
}

void TQTblValue::SetInteger(int32_t value)
{
    std::memcpy(Allocate(ftInteger, 4), &value, 4);
}

void TQTblValue::SetLargeInt(int64_t value)
{
    std::memcpy(Allocate(ftLargeint, 8), &value, 8);
}

void TQTblValue::SetBoolean(bool value)
{
    Allocate(ftBoolean, 1)[0] = value ? 1 : 0;
}

void TQTblValue::SetFloat(double value)
{
    std::memcpy(Allocate(ftFloat, 8), &value, 8);
}

void TQTblValue::SetCurrency(double value)
{
    std::memcpy(Allocate(ftCurrency, 8), &value, 8);
}

void TQTblValue::SetDate(platform::TDateTime d)
{
    int32_t day = platform::DateTimeToTimeStamp(d).Date;
    std::memcpy(Allocate(ftDate, 8), &day, 4);
}

void TQTblValue::SetTime(platform::TDateTime d)
{
    int32_t msecs = platform::DateTimeToTimeStamp(d).Time;
    std::memcpy(Allocate(ftTime, 8), &msecs, 4);
}

void TQTblValue::SetDateTime(platform::TDateTime d)
{
    double msecs = platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(d));
    std::memcpy(Allocate(ftDateTime, 8), &msecs, 8);
}

// ---------------------------------------------------------------------------------------------
// Getters

int32_t TQTblValue::GetInteger() const
{
    return ReadChecked<int32_t>(*this, FType == ftInteger || FType == ftAutoInc, 2107);
}

double TQTblValue::GetFloat() const
{
    return ReadChecked<double>(*this, FType == ftFloat || FType == ftCurrency, 60);
}

int16_t TQTblValue::GetSmallInt() const
{
    return ReadChecked<int16_t>(*this, FType == ftSmallint, 61);
}

uint16_t TQTblValue::GetWord() const
{
    return ReadChecked<uint16_t>(*this, FType == ftWord, 63);
}

int64_t TQTblValue::GetLargeInt() const
{
    return ReadChecked<int64_t>(*this, FType == ftLargeint, 62);
}

bool TQTblValue::GetBoolean() const
{
    return ReadChecked<uint8_t>(*this, FType == ftBoolean, 2113) != 0;
}

platform::TDateTime TQTblValue::GetDateTime() const
{
    switch (FType) {
    case ftDate:
        return platform::TimeStampToDateTime({0, StoredInt32(*this)});
    case ftTime:
        return platform::TimeStampToDateTime({StoredInt32(*this), platform::DateDelta});
    case ftDateTime:
        return platform::TimeStampToDateTime(
            platform::MSecsToTimeStamp(static_cast<double>(DateTimeMSecs(*this))));
    default:
        RaiseCode(2140);
    }
}

std::string TQTblValue::GetString() const
{
    if (FNull)
        return {};
    switch (FType) {
    case ftString:
    case ftMemo:
    case ftFmtMemo: {
        if (!FData)
            return {};
        const void* zero = std::memchr(FData, 0, static_cast<size_t>(FSize));
        size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - FData)
                             : static_cast<size_t>(FSize);
        return std::string(reinterpret_cast<const char*>(FData), length);
    }
    case ftInteger:
        return FData && FSize >= 4 ? platform::IntToStr(ReadRaw<int32_t>(FData)) : std::string();
    case ftFloat:
        return FData && FSize >= 8 ? EngineText(platform::FloatToStr(ReadRaw<double>(FData))) : std::string();
    default:
        return {};
    }
}

std::u16string TQTblValue::GetWideString() const
{
    std::u16string result;
    if (FNull || !FData)
        return result;
    for (int32_t i = 0; i + 1 < FSize; i += 2) {
        char16_t unit = ReadRaw<char16_t>(FData + i);
        if (unit == 0)
            break;
        result += unit;
    }
    return result;
}

platform::Variant TQTblValue::GetVariant() const
{
    if (FNull)
        return platform::Null();
    switch (FType) {
    case ftString:
        return platform::Variant(platform::Cp1252ToUtf8(GetString()));
    case ftSmallint:
        return platform::Variant(static_cast<short>(GetSmallInt()));
    case ftInteger:
    case ftAutoInc:
        return platform::Variant(static_cast<int>(GetInteger()));
    case ftWord:
        return platform::Variant(static_cast<unsigned short>(GetWord()));
    case ftLargeint:
        return platform::Variant(static_cast<long long>(GetLargeInt()));
    case ftBoolean:
        return platform::Variant(GetBoolean());
    case ftFloat:
    case ftCurrency:
        return platform::Variant(GetFloat());
    case ftDate:
    case ftTime:
    case ftDateTime:
        return platform::Variant::FromDateTime(GetDateTime());
    case ftWideString:
        return platform::Variant::FromWideString(platform::Utf16ToUtf8(GetWideString()));
    default:
        return platform::Null();
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion

void TQTblValue::CastTo(uint8_t targetType)
{
    if (FNull) {
        InitType(targetType);
        return;
    }
    if (targetType == FType)
        return;
    uint8_t sourceType = FType;
    try {
        ConvertByRule(targetType);
    } catch (const platform::Exception&) {
        RaiseConversion(2093, sourceType, targetType);
    }
    if (FType != targetType)
        RaiseConversion(2092, FType, targetType);
}

void TQTblValue::ConvertByRule(uint8_t target)
{
    // Stores an integer in a target integer type, when it fits.
    auto setInteger = [this, target](int64_t value) {
        if (!FitsIntegerType(target, value))
            RuleFails();
        switch (target) {
        case ftSmallint:
            SetSmallInt(static_cast<int16_t>(value));
            break;
        case ftWord:
            SetWord(static_cast<uint16_t>(value));
            break;
        case ftInteger:
        case ftAutoInc:
            SetInteger(static_cast<int32_t>(value));
            FType = target;
            break;
        default:
            SetLargeInt(value);
            break;
        }
    };
    // Stores a date-time number in a target date type, when it is a valid date.
    auto setDate = [this, target](double value) {
        if (!ValidDateTime(value))
            RuleFails();
        if (target == ftDate)
            SetDate(value);
        else if (target == ftTime)
            SetTime(value);
        else
            SetDateTime(value);
    };
    // Stores a text in String or WideString.
    auto setText = [this, target](const std::string& ansi) {
        if (target == ftString)
            SetString(ansi);
        else if (target == ftWideString)
            SetWideString(WidenAnsi(ansi));
    };
    // Stores a number in Boolean, Float or Currency (when it lies in Currency's range).
    auto setNumber = [this, target](double value) {
        if (target == ftBoolean)
            SetBoolean(value != 0);
        else if (target == ftFloat)
            SetFloat(value);
        else if (target == ftCurrency) {
            if (!platform::FitsCurrency(value))
                RuleFails();
            SetCurrency(value);
        }
    };
    auto roundInto = [&setInteger](double value) {
        int64_t whole;
        if (!platform::RoundHalfEven(value, whole))
            RuleFails();
        setInteger(whole);
    };

    switch (FType) {
    case ftString:
    case ftWideString: {
        std::string text;
        if (FType == ftWideString) {
            text = NarrowToAnsi(GetWideString());
            if (target == ftString || target == ftMemo || target == ftFmtMemo) {
                SetString(text);
                FType = target;
                return;
            }
        } else {
            if (target == ftMemo || target == ftFmtMemo) {
                FType = target;
                return;
            }
            text = GetString();
            if (target == ftWideString) {
                SetWideString(WidenAnsi(text));
                return;
            }
        }
        std::string utf8 = platform::Cp1252ToUtf8(text);
        switch (target) {
        // Blanks about a number are no part of it, as for a Float.
        case ftSmallint:
        case ftInteger:
        case ftAutoInc:
        case ftWord:
            setInteger(platform::StrToInt(platform::Trim(utf8)));
            break;
        case ftLargeint:
            setInteger(platform::StrToInt64(platform::Trim(utf8)));
            break;
        case ftBoolean:
            // "1" is true as for a key given as text.
            SetBoolean(platform::SameText(utf8, "true") || utf8 == "1");
            break;
        case ftFloat:
            SetFloat(platform::StrToFloat(utf8));
            break;
        case ftCurrency:
            setNumber(platform::StrToFloat(utf8));
            break;
        case ftDate:
            SetDate(platform::StrToDate(utf8));
            break;
        case ftTime:
            SetTime(platform::StrToTime(utf8));
            break;
        case ftDateTime:
            SetDateTime(platform::StrToDateTime(utf8));
            break;
        default:
            break;
        }
        return;
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftLargeint: {
        int64_t value = IntegerValue(*this);
        if (target == ftString || target == ftWideString)
            setText(platform::IntToStr(value));
        else if (obIsIntegerType(target))
            setInteger(value);
        else if (IsDateType(target))
            setDate(static_cast<double>(value));
        else
            setNumber(static_cast<double>(value));
        return;
    }
    case ftBoolean: {
        bool value = GetBoolean();
        if (target == ftString || target == ftWideString)
            setText(value ? "true" : "false");
        else if (obIsIntegerType(target))
            setInteger(value ? 1 : 0);
        else if (target == ftFloat)
            SetFloat(value ? 1 : 0);
        else if (target == ftCurrency || IsDateType(target))
            RuleFails();
        return;
    }
    case ftFloat:
    case ftCurrency: {
        double value = GetFloat();
        if (target == ftString || target == ftWideString)
            setText(EngineText(platform::FloatToStr(value)));
        else if (obIsIntegerType(target))
            roundInto(value);
        else if (IsDateType(target)) {
            if (FType == ftCurrency)
                RuleFails();
            setDate(value);
        } else
            setNumber(value);
        return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        bool isTime = FType == ftTime;
        double value = GetDateTime();
        if (target == ftString || target == ftWideString)
            setText(EngineText(isTime ? platform::TimeToStr(value) : platform::DateTimeToStr(value)));
        else if (obIsIntegerType(target)) {
            if (isTime)
                setInteger(0);
            else
                roundInto(value);
        } else if (IsDateType(target))
            setDate(value);
        else
            setNumber(value);
        return;
    }
    case ftMemo:
    case ftFmtMemo: {
        std::string text = GetString();
        if (target == ftString) {
            if (text.empty()) {
                SetString({});
                return;
            }
            std::string bytes(reinterpret_cast<const char*>(FData), static_cast<size_t>(FSize));
            uint8_t* block = Allocate(ftString, FSize + 1);
            std::memcpy(block, bytes.data(), bytes.size());
        } else if (target == ftWideString)
            SetWideString(WidenAnsi(text));
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Comparison and LIKE

uint8_t TQTblValue::Compare(TQTblValue& first, TQTblValue& second, bool caseInsensitive, bool partial)
{
    if (first.FNull && second.FNull)
        return cmpBothNull;
    if (first.FNull)
        return cmpFirstNull;
    if (second.FNull)
        return cmpSecondNull;

    uint8_t common = obCompareFieldType(first.FType, second.FType);
    if (common == ftUnknown)
        RaiseCode(25);
    // A whole number and a Float compare by their exact values, not through a double.
    if (common == ftFloat && obIsIntegerType(first.FType) && second.FType == ftFloat)
        return obCompareIntegerWithFloat(IntegerValue(first), second.GetFloat());
    if (common == ftFloat && first.FType == ftFloat && obIsIntegerType(second.FType))
        return obSwappedOrder(obCompareIntegerWithFloat(IntegerValue(second), first.GetFloat()));
    // Numbers and dates that their common type cannot hold compare as numbers (a date as its
    // date-time number): a Float beyond Currency's range with a Currency, say.
    if (first.FType != second.FType && (!FitsCompareType(first, common) || !FitsCompareType(second, common)))
        common = ftFloat;
    first.CastTo(common);
    second.CastTo(common);

    switch (common) {
    case ftString: {
        std::string buffer1, buffer2;
        const char* s1 = TextOf(first, buffer1);
        const char* s2 = TextOf(second, buffer2);
        int32_t result;
        if (partial) {
            auto n = static_cast<int32_t>(std::strlen(s2));
            result = caseInsensitive ? obAnsiStrLIComp(s1, s2, n) : obAnsiStrLComp(s1, s2, n);
        } else
            result = caseInsensitive ? obAnsiStrIComp(s1, s2) : obAnsiStrComp(s1, s2);
        return obCompareNumbers(result, 0);
    }
    case ftWideString: {
        std::u16string s1 = first.GetWideString();
        std::u16string s2 = second.GetWideString();
        auto length1 = static_cast<int32_t>(s1.size());
        auto length2 = static_cast<int32_t>(s2.size());
        if (partial && length2 < length1)
            length1 = length2;
        return obCompareNumbers(obWideStrComp(s1.c_str(), length1, s2.c_str(), length2, caseInsensitive), 0);
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftLargeint:
        return obCompareNumbers(IntegerValue(first), IntegerValue(second));
    case ftFloat:
    case ftCurrency:
        return obCompareNumbers(first.GetFloat(), second.GetFloat());
    case ftBoolean: {
        bool a = first.GetBoolean();
        second.GetBoolean();
        if (first.FData[0] == second.FData[0])
            return cmpEqual;
        return a ? cmpGreater : cmpLess;
    }
    case ftDate:
        return obCompareNumbers(std::max(StoredInt32(first), 1), std::max(StoredInt32(second), 1));
    case ftTime:
        return obCompareNumbers(StoredInt32(first), StoredInt32(second));
    case ftDateTime:
        return obCompareNumbers(DateTimeMSecs(first), DateTimeMSecs(second));
    default:
        RaiseCode(28);
    }
}

bool TQTblValue::Like(const TQTblValue& value, const TQTblValue& pattern, bool caseInsensitive)
{
    // A NULL of no type reads as an empty text.
    uint8_t valueType = value.FNull && value.FType == ftUnknown ? ftString : value.FType;
    uint8_t patternType = pattern.FNull && pattern.FType == ftUnknown ? ftString : pattern.FType;
    uint8_t common = obCommonFieldType(valueType, patternType);
    if (!obIsStringType(common))
        throw QTblException(2114, {}, {"LIKE"});
    TQTblValue text(value);
    TQTblValue mask(pattern);
    text.CastTo(common);
    mask.CastTo(common);
    if (common == ftWideString)
        return obWideStrLike(text.GetWideString().c_str(), mask.GetWideString().c_str(), caseInsensitive);
    return obAnsiStrLike(text.GetString().c_str(), mask.GetString().c_str(), caseInsensitive);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

void TQTblValue::Add(const TQTblValue& second, bool accumulate)
{
    if (FNull || second.FNull) {
        if (accumulate) {
            if (FNull)
                second.CopyTo(*this);
            else
                MakeNull();
            return;
        }
        // A NULL of no type takes the other operand's type.
        uint8_t firstType = FNull && FType == ftUnknown ? second.FType : FType;
        uint8_t secondType = second.FNull && second.FType == ftUnknown ? firstType : second.FType;
        uint8_t common = obCommonFieldType(firstType, secondType);
        if (obIsStringType(common)) {
            // Concatenation: NULL is the empty text.
            if (FNull && !second.FNull)
                second.CopyTo(*this);
            CastTo(common);
        } else
            InitType(common != ftUnknown ? common : FType);
        return;
    }

    TQTblValue other = InCommonType(*this, second);
    switch (FType) {
    case ftString:
        AppendString(other.GetString());
        break;
    case ftWideString:
        SetWideString(GetWideString() + other.GetWideString());
        break;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
        int64_t sum;
        bool overflowed = __builtin_add_overflow(IntegerValue(*this), IntegerValue(other), &sum);
        StoreIntegerResult(*this, sum, overflowed, "+");
        break;
    }
    case ftFloat:
    case ftCurrency: {
        double a = GetFloat();
        double b = other.GetFloat();
        StoreFloatResult(*this, a, b, a + b, "+");
        break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        double sum = GetDateTime() + other.GetDateTime();
        if (!ValidDateTime(sum))
            RaiseOverflow("+");
        if (FType == ftDate)
            SetDate(sum);
        else if (FType == ftTime)
            SetTime(sum);
        else
            SetDateTime(sum);
        break;
    }
    default:
        RaiseNotNumeric(2091, "+");
    }
}

void TQTblValue::AppendString(std::string_view ansiText)
{
    const auto length = static_cast<size_t>(
        FData == nullptr ? 0 : strnlen(reinterpret_cast<const char*>(FData), static_cast<size_t>(FSize)));
    const size_t size = length + ansiText.size() + 1;
    if (size == 1 || size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        std::string text(length > 0 ? reinterpret_cast<const char*>(FData) : "", length);
        SetString(text.append(ansiText));
        return;
    }
    // A chain of appends takes time in proportion to the text it builds: the block grows by
    // doubling and the text so far stays where it is.
    if (FBorrowed || !FGrown || size > std::bit_ceil(static_cast<size_t>(FSize))) {
        const size_t room = std::bit_ceil(size);
        auto* block = new uint8_t[room];
        if (length > 0)
            std::memcpy(block, FData, length);
        if (!FBorrowed)
            delete[] FData;
        FData = block;
        FBorrowed = false;
        FGrown = true;
    }
    std::memcpy(FData + length, ansiText.data(), ansiText.size());
    FData[size - 1] = 0;
    FSize = static_cast<int32_t>(size);
}

void TQTblValue::Negate()
{
    if (FNull)
        return;
    switch (FType) {
    case ftSmallint:
        if (GetSmallInt() == std::numeric_limits<int16_t>::min())
            RaiseOverflow("-");
        SetSmallInt(static_cast<int16_t>(-GetSmallInt()));
        break;
    case ftWord:
        // The negative of an unsigned value is an Integer (obNegatedFieldType).
        SetInteger(-static_cast<int32_t>(GetWord()));
        break;
    case ftInteger:
    case ftAutoInc: {
        uint8_t type = FType;
        if (GetInteger() == std::numeric_limits<int32_t>::min())
            RaiseOverflow("-");
        SetInteger(-GetInteger());
        FType = type;
        break;
    }
    case ftLargeint:
        if (GetLargeInt() == std::numeric_limits<int64_t>::min())
            RaiseOverflow("-");
        SetLargeInt(-GetLargeInt());
        break;
    case ftFloat:
        SetFloat(-GetFloat());
        break;
    case ftCurrency:
        SetCurrency(-GetFloat());
        break;
    default:
        RaiseNotNumeric(2089, "-");
    }
}

void TQTblValue::Subtract(const TQTblValue& second)
{
    // A difference is a number or a time, never texts joined: a text operand is refused, also a
    // NULL one, whose empty text would otherwise be joined with the other operand.
    if (IsTextType(FType) || IsTextType(second.FType))
        RaiseNotNumeric(2089, "-");
    if (!FNull && !second.FNull && obIsIntegerType(FType) && obIsIntegerType(second.FType)) {
        TQTblValue other = InCommonType(*this, second);
        int64_t difference;
        const bool overflowed = __builtin_sub_overflow(IntegerValue(*this), IntegerValue(other), &difference);
        // Word minus Word may be negative, as its negation makes it an Integer.
        CastTo(obNegatedFieldType(FType));
        StoreIntegerResult(*this, difference, overflowed, "-");
        return;
    }
    TQTblValue negated(second);
    negated.Negate();
    Add(negated, false);
}

void TQTblValue::Multiply(const TQTblValue& second)
{
    if (NullForNullOperand(*this, second, 2091, "*"))
        return;
    TQTblValue other = InCommonType(*this, second);
    if (obIsIntegerType(FType)) {
        int64_t product;
        bool overflowed = __builtin_mul_overflow(IntegerValue(*this), IntegerValue(other), &product);
        StoreIntegerResult(*this, product, overflowed, "*");
    } else if (FType == ftFloat || FType == ftCurrency) {
        double a = GetFloat();
        double b = other.GetFloat();
        StoreFloatResult(*this, a, b, a * b, "*");
    } else
        RaiseNotNumeric(2091, "*");
}

void TQTblValue::Divide(const TQTblValue& second)
{
    if (NullForNullOperand(*this, second, 2089, "/"))
        return;
    auto isInteger32 = [](uint8_t type) { return type == ftInteger || type == ftAutoInc; };
    if (isInteger32(FType) && isInteger32(second.FType)) {
        int32_t a = GetInteger();
        int32_t b = second.GetInteger();
        if (b == 0)
            RaiseDivisionByZero("/");
        if (a == std::numeric_limits<int32_t>::min() && b == -1)
            RaiseOverflow("/");
        uint8_t type = FType;
        SetInteger(a / b);
        FType = type;
        return;
    }
    double a = NumberValue(*this);
    double b = NumberValue(second);
    if (b == 0)
        RaiseDivisionByZero("/");
    double quotient = a / b;
    // Only a quotient too large for the type overflows; one of not a number stays so.
    if (std::isinf(quotient) && std::isfinite(a) && std::isfinite(b))
        RaiseOverflow("/");
    SetFloat(quotient);
}

void TQTblValue::Abs()
{
    RefuseNonNumeric(*this, 2089, "ABS");
    if (FNull) {
        MakeNull();
        return;
    }
    switch (FType) {
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
        int64_t value = IntegerValue(*this);
        if (value >= 0)
            return;
        int64_t negated;
        bool overflowed = __builtin_sub_overflow(int64_t {0}, value, &negated);
        StoreIntegerResult(*this, negated, overflowed, "ABS");
        break;
    }
    case ftFloat:
        SetFloat(std::fabs(GetFloat()));
        break;
    case ftCurrency:
        SetCurrency(std::fabs(GetFloat()));
        break;
    default: // a Word is never negative
        break;
    }
}

void TQTblValue::Ceil()
{
    ToWholeNumber(std::ceil, "CEILING");
}

void TQTblValue::Floor()
{
    ToWholeNumber(std::floor, "FLOOR");
}

void TQTblValue::ToWholeNumber(double (*whole)(double), const char* operatorName)
{
    RefuseNonNumeric(*this, 2089, operatorName);
    if (FNull) {
        MakeNull();
        return;
    }
    if (obIsIntegerType(FType))
        return;
    double value = whole(GetFloat());
    // An Integer where the whole number fits one, else a LargeInt.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        SetInteger(static_cast<int32_t>(value));
    else if (FitsInt64(value))
        SetLargeInt(static_cast<int64_t>(value));
    else
        RaiseOverflow(operatorName);
}

void TQTblValue::Modulo(const TQTblValue& second)
{
    if (NullForNullOperand(*this, second, 2089, "MOD"))
        return;
    TQTblValue divisor(second);
    CastTo(ftLargeint);
    divisor.CastTo(ftLargeint);
    int64_t a = GetLargeInt();
    int64_t b = divisor.GetLargeInt();
    if (b == 0)
        RaiseDivisionByZero("MOD");
    SetLargeInt(b == -1 ? 0 : a % b);
}

void TQTblValue::Sign()
{
    RefuseNonNumeric(*this, 2089, "SIGN");
    if (FNull) {
        MakeNull();
        return;
    }
    int32_t sign;
    if (obIsIntegerType(FType)) {
        int64_t value = IntegerValue(*this);
        sign = value > 0 ? 1 : (value < 0 ? -1 : 0);
    } else {
        double value = GetFloat();
        sign = value > 0 ? 1 : (value < 0 ? -1 : 0);
    }
    SetInteger(sign);
}

void TQTblValue::Random(bool withLimit)
{
    if (!withLimit) {
        SetFloat(RandomFloat());
        return;
    }
    if (FNull) {
        MakeNull();
        return;
    }
    CastTo(ftLargeint);
    // The whole limit: a LargeInt beyond 32 bits is no other, smaller limit.
    const int64_t limit = GetLargeInt();
    SetLargeInt(limit > 0 ? RandomBelow64(limit) : 0);
}

void TQTblValue::Power(const TQTblValue& second)
{
    if (NullForNullOperand(*this, second, 2089, "POWER"))
        return;
    TQTblValue exponent(second);
    bool integral = obIsIntegerType(FType);
    uint8_t type = integral ? ftLargeint : ftFloat;
    CastTo(type);
    exponent.CastTo(type);
    if (integral && exponent.GetLargeInt() >= 0) {
        // A whole power of a whole number is computed exactly: a double has only 53 bits.
        int64_t base = GetLargeInt();
        int64_t count = exponent.GetLargeInt();
        int64_t result = 1;
        bool overflowed = false;
        while (count > 0 && !overflowed) {
            if (count & 1)
                overflowed = __builtin_mul_overflow(result, base, &result);
            count >>= 1;
            if (count > 0 && !overflowed)
                overflowed = __builtin_mul_overflow(base, base, &base);
        }
        if (overflowed)
            RaiseOverflow("POWER");
        SetLargeInt(result);
        return;
    }
    double a = NumberValue(*this);
    double b = NumberValue(exponent);
    double result = std::pow(a, b);
    if (std::isnan(result))
        RaiseArithmetic("Invalid argument", "POWER");
    if (integral) {
        int64_t whole;
        if (!platform::RoundHalfEven(result, whole))
            RaiseOverflow("POWER");
        SetLargeInt(whole);
    } else
        StoreFloatResult(*this, a, b, result, "POWER");
}

namespace {

// ROUND (half away from zero) and TRUNCATE of a double: to digits n (none for n below 1), or
// to a whole number.
double RoundOrTruncateNumber(double value, bool round, bool withDigits, int32_t digits)
{
    const double magnitude = std::fabs(value);
    // Digits below 0 round to tens, hundreds ...: to more places than a double has, every
    // number is 0.
    if (withDigits && digits < 0 && std::isfinite(magnitude)) {
        if (digits < -std::numeric_limits<double>::max_exponent10)
            return 0;
        const double scale = std::pow(10.0, -digits);
        const double places = round ? std::round(magnitude / scale) : std::trunc(magnitude / scale);
        return places == 0 ? 0 : (value < 0 ? -places * scale : places * scale);
    }
    // std::round rounds the exact value: adding 0.5 first would round up a value just below a
    // half (0.49999999999999994 + 0.5 is 1 in doubles).
    if (!withDigits || digits < 1 || !std::isfinite(magnitude)) {
        const double whole = round ? std::round(magnitude) : std::trunc(magnitude);
        return whole == 0 ? 0 : (value < 0 ? -whole : whole);
    }
    // To digits, the number is rounded or cut as the decimal it reads as (its shortest text that
    // reads back as the same double): 2.675 rounds to 2.68 and 0.29 cuts to 0.29, where the
    // product with 10^n (267.49999999999997, 28.999999999999996) went the other way. A value
    // just below a half keeps its digits in that text (0.49999999999999994), so it rounds as it
    // does without digits.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    const std::string_view shortest(text, static_cast<size_t>(written.ptr - text));
    const size_t e = shortest.find('e');
    std::string mantissa;
    for (char c : shortest.substr(0, e))
        if (c != '.')
            mantissa += c;
    int exponent = 0;
    std::from_chars(shortest.data() + e + 1 + (shortest[e + 1] == '+'), shortest.data() + shortest.size(), exponent);
    // Digits of the mantissa that stand before the n-th decimal place (included).
    const int64_t keep = int64_t{exponent} + 1 + digits;
    if (keep >= static_cast<int64_t>(mantissa.size()))
        return value; // no digit beyond the n-th decimal place
    uint64_t kept = 0;
    for (int64_t i = 0; i < keep; ++i)
        kept = kept * 10 + static_cast<uint64_t>(mantissa[static_cast<size_t>(i)] - '0');
    if (round && keep >= 0 && mantissa[static_cast<size_t>(keep)] >= '5')
        kept += 1;
    if (kept == 0)
        return 0;
    // kept * 10^-n, read as one decimal so that it is the double nearest to it.
    const std::string decimal = std::to_string(kept) + "e-" + std::to_string(digits);
    double result = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), result);
    return value < 0 ? -result : result;
}

} // namespace

void TQTblValue::Round(const TQTblValue& second, bool withDigits)
{
    RoundOrTruncate(second, withDigits, true);
}

void TQTblValue::Truncate(const TQTblValue& second, bool withDigits)
{
    RoundOrTruncate(second, withDigits, false);
}

void TQTblValue::RoundOrTruncate(const TQTblValue& second, bool withDigits, bool round)
{
    const char* operatorName = round ? "ROUND" : "TRUNCATE";
    RefuseNonNumeric(*this, 2089, operatorName);
    if (withDigits)
        RefuseNonNumeric(second, 2089, operatorName);
    if (FNull || (withDigits && second.FNull)) {
        MakeNull();
        return;
    }
    if (obIsIntegerType(FType))
        return;
    int32_t digits = 0;
    if (withDigits) {
        TQTblValue count(second);
        count.CastTo(ftInteger);
        digits = count.GetInteger();
    }
    double result = RoundOrTruncateNumber(NumberValue(*this), round, withDigits, digits);
    if (withDigits)
        SetFloat(result);
    else {
        if (!std::isfinite(result) || !FitsInt64(result))
            RaiseOverflow(operatorName);
        SetLargeInt(static_cast<int64_t>(result));
    }
}

// ---------------------------------------------------------------------------------------------
// Bit operations

namespace {

enum class TBitOperation { And, Or, Xor, ShiftLeft, ShiftRight };

const char* BitOperatorName(TBitOperation operation)
{
    switch (operation) {
    case TBitOperation::And:
        return "&";
    case TBitOperation::Or:
        return "|";
    case TBitOperation::Xor:
        return "XOR";
    case TBitOperation::ShiftLeft:
        return "SHL";
    default:
        return "SHR";
    }
}

void CombineBits(TQTblValue& value, const TQTblValue& second, TBitOperation operation)
{
    RefuseOperand(value, obIsIntegerType, 2089, BitOperatorName(operation));
    RefuseOperand(second, obIsIntegerType, 2089, BitOperatorName(operation));
    if (value.IsNull() || second.IsNull()) {
        value.InitType(value.Type());
        return;
    }
    TQTblValue other(second);
    uint8_t common = obCommonFieldType(value.Type(), other.Type());
    value.CastTo(common);
    other.CastTo(common);
    const bool shift = operation == TBitOperation::ShiftLeft || operation == TBitOperation::ShiftRight;
    const char* shiftName = BitOperatorName(operation);
    if (shift && IntegerValue(other) < 0)
        RaiseArithmetic("Negative shift count", shiftName);
    // A left shift doubles the value for each place, and overflows as a product would: bits
    // shifted out of the type are not dropped silently.
    if (operation == TBitOperation::ShiftLeft) {
        const int64_t number = IntegerValue(value);
        const int64_t count = IntegerValue(other);
        int64_t result = 0;
        const bool overflowed
            = number != 0 && (count >= 63 || __builtin_mul_overflow(number, int64_t {1} << count, &result));
        StoreIntegerResult(value, result, overflowed, shiftName);
        return;
    }
    auto a = static_cast<uint64_t>(IntegerValue(value));
    auto b = static_cast<uint64_t>(IntegerValue(other));
    uint64_t result;
    if (common == ftLargeint) {
        switch (operation) {
        case TBitOperation::And:
            result = a & b;
            break;
        case TBitOperation::Or:
            result = a | b;
            break;
        case TBitOperation::Xor:
            result = a ^ b;
            break;
        default:
            result = b >= 64 ? 0 : a >> b;
            break;
        }
        value.SetLargeInt(static_cast<int64_t>(result));
        return;
    }
    // 16- and 32-bit values work in a 32-bit register; a SmallInt carries its sign into it. A
    // right shift past the register's bits leaves none.
    auto register32 = static_cast<uint32_t>(a);
    const unsigned count = static_cast<unsigned>(std::min<uint64_t>(b, 31));
    if (operation == TBitOperation::ShiftRight && b > 31)
        register32 = 0;
    switch (operation) {
    case TBitOperation::And:
        register32 &= static_cast<uint32_t>(b);
        break;
    case TBitOperation::Or:
        register32 |= static_cast<uint32_t>(b);
        break;
    case TBitOperation::Xor:
        register32 ^= static_cast<uint32_t>(b);
        break;
    default:
        register32 >>= count;
        break;
    }
    switch (common) {
    case ftSmallint:
        value.SetSmallInt(static_cast<int16_t>(register32 & 0xFFFF));
        break;
    case ftWord:
        value.SetWord(static_cast<uint16_t>(register32 & 0xFFFF));
        break;
    default:
        value.SetInteger(static_cast<int32_t>(register32));
        if (common == ftAutoInc)
            value.CastTo(ftAutoInc);
        break;
    }
}

} // namespace

void TQTblValue::BitAnd(const TQTblValue& second)
{
    CombineBits(*this, second, TBitOperation::And);
}

void TQTblValue::BitOr(const TQTblValue& second)
{
    CombineBits(*this, second, TBitOperation::Or);
}

void TQTblValue::BitXor(const TQTblValue& second)
{
    CombineBits(*this, second, TBitOperation::Xor);
}

void TQTblValue::ShiftLeft(const TQTblValue& second)
{
    CombineBits(*this, second, TBitOperation::ShiftLeft);
}

void TQTblValue::ShiftRight(const TQTblValue& second)
{
    CombineBits(*this, second, TBitOperation::ShiftRight);
}

void TQTblValue::BitNot()
{
    RefuseOperand(*this, obIsIntegerType, 2089, "~");
    if (FNull) {
        MakeNull();
        return;
    }
    switch (FType) {
    case ftSmallint:
        SetSmallInt(static_cast<int16_t>(~GetSmallInt()));
        break;
    case ftWord:
        SetWord(static_cast<uint16_t>(~GetWord()));
        break;
    case ftInteger:
    case ftAutoInc: {
        uint8_t type = FType;
        SetInteger(~GetInteger());
        FType = type;
        break;
    }
    default:
        SetLargeInt(~GetLargeInt());
        break;
    }
}

void TQTblValue::ToHex(const TQTblValue& second, bool withPrefix)
{
    RefuseOperand(
        *this, [](uint8_t type) noexcept { return obIsStringType(type) || obIsIntegerType(type); }, 2089, "HEX");
    if (FNull) {
        MakeNull();
        return;
    }
    int32_t prefixKind = withPrefix ? second.GetInteger() : 0;
    std::string digits;
    auto appendByte = [&digits](uint8_t byte) { digits += platform::IntToHex(byte, 2); };
    switch (FType) {
    case ftString:
        for (char c : GetString())
            appendByte(static_cast<uint8_t>(c));
        break;
    case ftWideString:
        for (char16_t unit : GetWideString()) {
            appendByte(static_cast<uint8_t>(unit & 0xFF));
            appendByte(static_cast<uint8_t>(unit >> 8));
        }
        break;
    case ftSmallint:
        digits = platform::IntToHex(static_cast<int32_t>(GetSmallInt()), 4);
        break;
    case ftWord:
        digits = platform::IntToHex(GetWord(), 4);
        break;
    case ftInteger:
    case ftAutoInc:
        digits = platform::IntToHex(GetInteger(), 8);
        break;
    default:
        digits = platform::IntToHex(GetLargeInt(), 16);
        break;
    }
    if (prefixKind == 1)
        SetString("$" + digits);
    else if (prefixKind == 2)
        SetString(platform::LowerCase("0x" + digits));
    else
        SetString(digits);
}

} // namespace quill
