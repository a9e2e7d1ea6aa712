// The scalar functions that are not arithmetic: text functions, the current date and time,
// date parts, date-text conversion by a format, CAST and LASTAUTOINC.
#include "db/sql/QTblExprNode.h"
#include "db/sql/QTblLexer.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/storage/QTblDateFormat.h"
#include "db/storage/QTblWideCase.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

namespace quill {

namespace {

// The 8-bit text types; wide text is tested apart from them.
bool IsTextType(uint8_t type)
{
    return type == sqlString || type == sqlMemo || type == sqlFmtMemo;
}

// The length in characters of a text value (Windows-1252 texts have a character per byte).
int32_t TextLength(const TQTblValue& value)
{
    // A non-text argument such as the number 12 raises rather than being converted.
    if (IsTextType(value.Type()))
        return static_cast<int32_t>(value.GetString().size());
    if (value.Type() == sqlWideString)
        return static_cast<int32_t>(value.GetWideString().size());
    throw QTblException(2121, {}, {"LENGTH"});
}

// The date-time of a date function's argument, which must stand for a calendar date (a cell
// can hold day numbers that stand for none).
platform::TDateTime CalendarDateTime(const TQTblValue& value, const char* function)
{
    const platform::TDateTime result = value.GetDateTime();
    // A timestamp with a zero date part is rejected, with the function's name in the message.
    if (platform::DateTimeToTimeStamp(result).Date == 0) {
        throw QTblException::WithText(
            sqlInvalidDateValue, platform::Format("Invalid date value in SQL function %s", {function}));
    }
    return result;
}

// Each byte goes through the code page's case tables, so the length never changes.
std::string CaseText(std::string_view text, bool upper)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? platform::AnsiUpperByte(byte) : platform::AnsiLowerByte(byte));
    }
    return out;
}

// Code units of the code page change case as in 8-bit text, the others through the engine's
// case tables.
std::u16string WideCaseText(std::u16string_view text, bool upper)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // ASCII code units are used directly; others are mapped into the code page, where a
        // negative result means there is no 8-bit form and the engine's wide tables are used. An
        // 'a' becomes 'A' through the byte tables and is mapped back to Unicode.
        const int byte = c < 0x80 ? c : platform::UnicodeToCp1252(c);
        if (byte >= 0) {
            const auto b = static_cast<unsigned char>(byte);
            c = platform::Cp1252ToUnicode(upper ? platform::AnsiUpperByte(b) : platform::AnsiLowerByte(b));
        } else {
            c = upper ? obWideUpper(c) : obWideLower(c);
        }
    }
    return out;
}

// Blank means any code unit up to the space, so tabs, line breaks and other control characters are
// trimmed too: trimming both sides of "\t ab \n" gives "ab".
template<class Char>
std::basic_string<Char> TrimText(std::basic_string_view<Char> text, bool left, bool right)
{
    const auto blank = [](Char c) { return static_cast<uint32_t>(c) <= ' '; };
    size_t first = 0;
    size_t last = text.size();
    if (left) {
        while (first < last && blank(text[first]))
            ++first;
    }
    if (right) {
        // The right scan stops at first, so an all-blank text gives an empty string, never a
        // negative length.
        while (last > first && blank(text[last - 1]))
            --last;
    }
    return std::basic_string<Char>(text.substr(first, last - first));
}

} // namespace

// --- TQTblExprNodeStringFunction

const TQTblValue& TQTblExprNodeStringFunction::Evaluate(TQTblEvalContext* context)
{
    switch (FOperator) {
    // The first argument's value is copied, and each further argument is appended to it by Add.
    case opConcat:
        FChildren[0]->Evaluate(context).CopyTo(FResult);
        for (size_t i = 1; i < FChildren.size(); ++i)
            FResult.Add(FChildren[i]->Evaluate(context), false);
        return FResult;
    case opUpper:
    case opLower:
    case opTrim:
    case opLTrim:
    case opRTrim: {
        FChildren[0]->Evaluate(context).CopyTo(FResult);
        const bool caseChange = FOperator == opUpper || FOperator == opLower;
        if (FResult.Type() == sqlWideString) {
            // Wide text stays wide: its characters need not have an 8-bit form.
            const std::u16string text = FResult.GetWideString();
            FResult.SetWideString(caseChange
                    ? WideCaseText(text, FOperator == opUpper)
                    : TrimText<char16_t>(text, FOperator != opRTrim, FOperator != opLTrim));
            return FResult;
        }
        // A non-text argument is cast first, so UPPER(12) works on "12". If the cast leaves
        // another type, the error number is offset by the operator's distance from opUpper.
        if (FResult.Type() != sqlString)
            FResult.CastTo(sqlString);
        if (FResult.Type() != sqlString)
            throw QTblException(2098 + (FOperator - opUpper), {}, {obOperatorName(FOperator)});
        const std::string text = FResult.GetString();
        // TRIM cuts both sides, LTRIM only the left (right is off when the operator is LTRIM) and
        // RTRIM only the right.
        FResult.SetString(caseChange ? CaseText(text, FOperator == opUpper)
                                     : TrimText<char>(text, FOperator != opRTrim, FOperator != opLTrim));
        return FResult;
    }
    case opLength: {
        const TQTblValue& text = FChildren[0]->Evaluate(context);
        const int32_t length = TextLength(text);
        // A NULL argument gives 0, not NULL.
        FResult.SetInteger(text.IsNull() ? 0 : length);
        return FResult;
    }
    case opPos: {
        // The searched text is copied because it may be cast. The haystack's type decides: a wide
        // needle becomes 8-bit against 8-bit text, and an 8-bit needle becomes wide against wide
        // text.
        TQTblValue searched(FChildren[0]->Evaluate(context));
        const TQTblValue& text = FChildren[1]->Evaluate(context);
        int32_t position = 0;
        if (text.Type() == sqlString) {
            if (searched.Type() == sqlWideString)
                searched.CastTo(sqlString);
            if (searched.Type() != sqlString)
                throw QTblException(2122, {}, {"POS"});
            position = static_cast<int32_t>(platform::Pos(searched.GetString(), text.GetString()));
        } else if (text.Type() == sqlWideString) {
            if (searched.Type() == sqlString)
                searched.CastTo(sqlWideString);
            if (searched.Type() != sqlWideString)
                throw QTblException(2123, {}, {"POS"});
            const std::u16string haystack = text.GetWideString();
            const std::u16string needle = searched.GetWideString();
            const size_t found = needle.empty() ? std::u16string::npos : haystack.find(needle);
            // Positions are 1-based, with 0 for no match: "lo" in "hello" is found at index 3 and
            // reported as 4, and an empty needle in wide text gives 0.
            position = found == std::u16string::npos ? 0 : static_cast<int32_t>(found + 1);
        } else {
            throw QTblException(2124, {}, {"POS"});
        }
        FResult.SetInteger(position);
        return FResult;
    }
    case opSubstring: {
        // The start is read before the text, and a missing length defaults to the whole text's
        // length; a start below 1 counts as 1.
        int64_t start = FChildren[1]->Evaluate(context).GetInteger();
        const TQTblValue& text = FChildren[0]->Evaluate(context);
        int64_t length = FChildren.size() > 2 ? FChildren[2]->Evaluate(context).GetInteger() : TextLength(text);
        if (start < 1)
            start = 1;
        if (text.Type() == sqlString) {
            const std::string whole = text.GetString();
            const auto size = static_cast<int64_t>(whole.size());
            // A start past the end, or a length of zero or less, gives a NULL of the text's type.
            // Otherwise the length is cut to what remains, so "hello" from 2 for 10 takes min(10,
            // 5 - 2 + 1) = 4 characters, "ello".
            if (start > size || length <= 0)
                FResult.InitType(sqlString);
            else
                FResult.SetString(whole.substr(static_cast<size_t>(start - 1),
                    static_cast<size_t>(std::min(length, size - start + 1))));
        } else if (text.Type() == sqlWideString) {
            const std::u16string whole = text.GetWideString();
            const auto size = static_cast<int64_t>(whole.size());
            if (start > size || length <= 0)
                FResult.InitType(sqlWideString);
            else
                FResult.SetWideString(whole.substr(static_cast<size_t>(start - 1),
                    static_cast<size_t>(std::min(length, size - start + 1))));
        } else {
            throw QTblException(2125, {}, {"SUBSTRING"});
        }
        return FResult;
    }
    default:
        throw platform::Exception("Unknown Operator");
    }
}

// Widths in characters: LENGTH and POS give numbers and report 0, and CONCAT sums its parts
// through the base rule. The case and trim functions take their argument's text width (11 for an
// Integer argument), and SUBSTRING reports its text argument's size as an upper bound.
int32_t TQTblExprNodeStringFunction::GetResultSize()
{
    switch (FOperator) {
    case opLength:
    case opPos:
        return 0;
    case opConcat:
        return TQTblExprNode::GetResultSize();
    case opUpper:
    case opLower:
    case opTrim:
    case opLTrim:
    case opRTrim:
        // The argument's value as text.
        return FChildren.empty() ? 0 : TextWidthOfType(FChildren[0]->GetResultType(), FChildren[0]->GetResultSize());
    default:
        return FChildren.empty() ? 0 : FChildren[0]->GetResultSize();
    }
}

uint8_t TQTblExprNodeStringFunction::GetResultType()
{
    switch (FOperator) {
    case opLength:
    case opPos:
        return sqlInteger;
    case opUpper:
    case opLower:
    case opTrim:
    case opLTrim:
    case opRTrim:
        // They convert their argument to text: UPPER(12) is the text "12"; wide text stays
        // wide.
        if (!FChildren.empty() && FChildren[0]->GetResultType() == sqlWideString)
            return sqlWideString;
        return sqlString;
    default:
        // Other operators, CONCAT and SUBSTRING among them, fall to the base rule: the common type
        // of all children.
        return TQTblExprNode::GetResultType();
    }
}

void TQTblExprNodeStringFunction::DumpTree(int32_t level, std::string& text)
{
    DumpLine(level, "  <string function>", text);
    DumpChildren(level, text);
}

TQTblExprNodePtr TQTblExprNodeStringFunction::CopyNode() const
{
    return std::make_unique<TQTblExprNodeStringFunction>(FOperator);
}

// --- TQTblExprNodeDateFunction

TQTblExprNodeDateFunction::TQTblExprNodeDateFunction(uint8_t code)
    : TQTblExprNode(code)
{
}

// The format text is kept beside its formatter so CopyNode can build a fresh formatter for the
// copy.
TQTblExprNodeDateFunction::TQTblExprNodeDateFunction(
    uint8_t code, TQTblExprNodePtr argument, std::string_view format)
    : TQTblExprNode(code, std::move(argument))
    , FFormat(format)
    , FFormater(std::make_unique<TDateFormater>(format))
{
}

TQTblExprNodeDateFunction::~TQTblExprNodeDateFunction() = default;

const TQTblValue& TQTblExprNodeDateFunction::Evaluate(TQTblEvalContext* context)
{
    switch (FOperator) {
    // The clock is read at every evaluation, so these values may differ between evaluations.
    case opNow:
        FResult.SetDateTime(platform::Now());
        return FResult;
    case opCurrentDate:
        FResult.SetDate(platform::Date());
        return FResult;
    case opCurrentTime:
        FResult.SetTime(platform::Time());
        return FResult;
    case opToDate: {
        // The argument is copied and cast to 8-bit text before parsing; a NULL gives a NULL
        // DateTime.
        TQTblValue text(FChildren[0]->Evaluate(context));
        if (text.IsNull()) {
            FResult.InitType(sqlDateTime);
            return FResult;
        }
        text.CastTo(sqlString);
        // A text that does not fit the format raises the formatter's own error.
        FResult.SetDateTime(FFormater->StrToDateTime(text.GetString()));
        return FResult;
    }
    case opToString: {
        const TQTblValue& value = FChildren[0]->Evaluate(context);
        // A NULL gives an untyped NULL here, unlike the typed NULL of TODATE.
        if (value.IsNull()) {
            FResult.Init();
            return FResult;
        }
        FResult.SetString(FFormater->DateTimeToStr(CalendarDateTime(value, "TOSTRING")));
        return FResult;
    }
    default:
        break;
    }
    // The remaining functions must lie in the operator range opYear to opMSecond and need one
    // argument; a NULL argument gives a NULL Word.
    if (FOperator < opYear || FOperator > opMSecond)
        throw platform::Exception("Unknown Operator");
    if (FChildren.empty())
        throw QTblException(70, {}, {obOperatorName(FOperator)});
    const TQTblValue& argument = FChildren[0]->Evaluate(context);
    if (argument.IsNull()) {
        FResult.InitType(GetResultType());
        return FResult;
    }
    const platform::TDateTime value = CalendarDateTime(argument, obOperatorName(FOperator));
    int year, month, day, hour, minute, second, msec;
    // Every date and time part is decoded once, whichever one the operator picks.
    platform::DecodeDate(value, year, month, day);
    platform::DecodeTime(value, hour, minute, second, msec);
    const int weekday = platform::DayOfWeek(value); // Sunday = 1
    int number = 0;
    switch (FOperator) {
    case opYear:
        number = year;
        break;
    case opQuarter:
        // Months 1 to 3 give quarter 1, so May, month 5, gives (5 - 1) / 3 + 1 = 2.
        number = (month - 1) / 3 + 1;
        break;
    case opMonth:
        number = month;
        break;
    case opDay:
        number = day;
        break;
    case opWeekday:
        number = weekday;
        break;
    case opDayOfWeek:
        // Moves Sunday from the start of the week to the end: Sunday 1 becomes 7 and Monday 2
        // becomes 1.
        number = weekday == 1 ? 7 : weekday - 1;
        break;
    case opDayName:
        // The name tables are indexed from 0, hence the minus one: weekday 1, Sunday, reads entry
        // 0.
        FResult.SetString(DayNames[static_cast<size_t>(weekday - 1)]);
        return FResult;
    case opMonthName:
        FResult.SetString(MonthNames[static_cast<size_t>(month - 1)]);
        return FResult;
    case opHour:
        number = hour;
        break;
    case opMinute:
        number = minute;
        break;
    case opSecond:
        number = second;
        break;
    // Any other operator in the range that is not named above yields the milliseconds.
    default:
        number = msec;
        break;
    }
    // Every numeric part is returned as a Word.
    FResult.SetWord(static_cast<uint16_t>(number));
    return FResult;
}

int32_t TQTblExprNodeDateFunction::GetResultSize()
{
    // The width of TOSTRING comes from the formatter, day and month names report a fixed 9, and
    // the numeric parts report 0.
    if (FOperator == opToString)
        return FFormater->GetTextLength();
    if (FOperator == opDayName || FOperator == opMonthName)
        return 9;
    return 0;
}

uint8_t TQTblExprNodeDateFunction::GetResultType()
{
    switch (FOperator) {
    case opNow:
    case opToDate:
        return sqlDateTime;
    case opCurrentDate:
        return sqlDate;
    case opCurrentTime:
        return sqlTime;
    case opToString:
    case opDayName:
    case opMonthName:
        return sqlString;
    default:
        if (FOperator >= opYear && FOperator <= opMSecond)
            return sqlWord;
        throw platform::Exception("Unknown Operator");
    }
}

TQTblExprNodePtr TQTblExprNodeDateFunction::CopyNode() const
{
    // A node built with a format gets a new formatter from the kept text; Clone supplies the
    // children.
    if (FFormater)
        return std::make_unique<TQTblExprNodeDateFunction>(FOperator, nullptr, FFormat);
    return std::make_unique<TQTblExprNodeDateFunction>(FOperator);
}

// --- TQTblExprNodeCast

TQTblExprNodeCast::TQTblExprNodeCast(uint8_t targetType, TQTblExprNodePtr child)
    : TQTblExprNode(opCast, std::move(child))
    , FTargetType(targetType)
{
}

const TQTblValue& TQTblExprNodeCast::Evaluate(TQTblEvalContext* context)
{
    // The child's value is copied and then cast, so any cast error comes from CastTo.
    FChildren[0]->Evaluate(context).CopyTo(FResult);
    FResult.CastTo(FTargetType);
    return FResult;
}

uint8_t TQTblExprNodeCast::GetResultType()
{
    return FTargetType;
}

TQTblExprNodePtr TQTblExprNodeCast::CopyNode() const
{
    return std::make_unique<TQTblExprNodeCast>(FTargetType, nullptr);
}

// --- TQTblExprNodeSystem

TQTblExprNodeSystem::TQTblExprNodeSystem(std::string tableName, std::string password, bool inMemory)
    : FTableName(std::move(tableName))
    , FPassword(std::move(password))
    , FInMemory(inMemory)
{
}

void TQTblExprNodeSystem::Bind(TQTblColumnSource* source)
{
    FSource = source;
}

const TQTblValue& TQTblExprNodeSystem::Evaluate(TQTblEvalContext* context)
{
    // A bound column source takes priority over the evaluation context; with neither, the error is
    // raised.
    if (FSource)
        FResult.SetInteger(FSource->LastAutoInc(FTableName, FPassword, FInMemory));
    else if (context)
        FResult.SetInteger(context->LastAutoInc(FTableName, FPassword, FInMemory));
    else
        throw QTblException(55);
    return FResult;
}

uint8_t TQTblExprNodeSystem::GetResultType()
{
    return sqlInteger;
}

TQTblExprNodePtr TQTblExprNodeSystem::CopyNode() const
{
    return std::make_unique<TQTblExprNodeSystem>(FTableName, FPassword, FInMemory);
}

} // namespace quill
