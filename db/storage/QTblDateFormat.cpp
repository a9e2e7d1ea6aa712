#include "db/storage/QTblDateFormat.h"

#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

#include <algorithm>

namespace quill {

const std::array<const char*, 7> DayNames
    = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const std::array<const char*, 12> MonthNames = {"January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

namespace {

struct TTokenSpec {
    const char* Text;
    int32_t Width;
};

// Token texts and widths by kind; matched without regard to case, the longest first.
constexpr std::array<TTokenSpec, dfkLiteral> TokenSpecs = {{
    {"YYYY", 4},
    {"YY", 2},
    {"YEAR", 4},
    {"Q", 1},
    {"MONTH", 9},
    {"MON", 3},
    {"MM", 2},
    {"M", 2},
    {"RM", 4},
    {"DDD", 3},
    {"DD", 2},
    {"DAY", 12},
    {"DY", 3},
    {"DW", 2},
    {"D", 2},
    {"HH12", 2},
    {"HH24", 2},
    {"HH", 2},
    {"H12", 2},
    {"H24", 2},
    {"H", 2},
    {"NN", 2},
    {"N", 2},
    {"SS", 2},
    {"S", 2},
    {"ZZZ", 3},
    {"Z", 3},
    {"AMPM", 2},
}};

constexpr size_t LongestToken = 5;

constexpr std::array<const char*, 12> RomanMonths
    = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// value with at least `digits` digits.
std::string Padded(int value, int digits)
{
    std::string text = platform::IntToStr(value < 0 ? -value : value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return value < 0 ? "-" + text : text;
}

// A name of the format settings as engine text; empty for an index out of range.
template<size_t N> std::string NameOf(const std::array<std::string, N>& names, int oneBased)
{
    if (oneBased < 1 || oneBased > static_cast<int>(N))
        return std::string();
    return platform::Utf8ToCp1252(names[static_cast<size_t>(oneBased - 1)]);
}

// Hours on a 12-hour clock: noon and midnight are 12.
int Hour12(int hour)
{
    int h = hour % 12;
    return h == 0 ? 12 : h;
}

// Reads a text by a pattern's tokens.
class TDateReader {
public:
    explicit TDateReader(std::string_view text)
        : FText(text)
    {
    }

    // The first character is always taken, then up to maxDigits - 1 further digits; a sign
    // raises, as no part of a date or time is signed.
    int Number(int maxDigits)
    {
        if (FPos < FText.size() && (FText[FPos] == '-' || FText[FPos] == '+'))
            RaiseNotValid("date and time");
        size_t length = FPos < FText.size() ? 1 : 0;
        while (length < static_cast<size_t>(maxDigits) && FPos + length < FText.size()
            && FText[FPos + length] >= '0' && FText[FPos + length] <= '9')
            ++length;
        return ToInt(Take(length));
    }

    // Exactly `count` digits; fewer characters, a sign or any other non-digit raises.
    int Fixed(int count, const char* what)
    {
        const size_t length = static_cast<size_t>(count);
        if (FText.size() - FPos < length)
            RaiseNotValid(what);
        for (size_t i = 0; i < length; ++i)
            if (FText[FPos + i] < '0' || FText[FPos + i] > '9')
                RaiseNotValid(what);
        return ToInt(Take(length));
    }

    std::string_view Take(size_t count)
    {
        count = std::min(count, FText.size() - FPos);
        std::string_view taken = FText.substr(FPos, count);
        FPos += count;
        return taken;
    }

    // The 1-based index of the longest of the names that stands at the read position (compared
    // without regard to case), the read position moving behind it; 0 when none stands there.
    template<size_t N> int Name(const std::array<std::string, N>& names)
    {
        std::array<std::string, N> engineNames;
        for (size_t i = 0; i < N; ++i)
            engineNames[i] = platform::Utf8ToCp1252(names[i]);
        return Longest(engineNames, true);
    }

    // The month of the longest Roman numeral at the read position, 0 when none.
    int RomanMonth() { return Longest(RomanMonths, false); }

    // Whether a digit stands at the read position.
    bool DigitNext() const { return FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'; }

    [[noreturn]] void RaiseNotValid(const char* what) const
    {
        throw platform::EConvertError(
            "'" + platform::Cp1252ToUtf8(FText.substr(FPos)) + "' is not a valid " + what);
    }

private:
    template<class Words> int Longest(const Words& words, bool ignoreCase)
    {
        int found = 0;
        size_t foundLength = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            std::string_view word = words[i];
            if (word.size() > foundLength && StandsHere(word, ignoreCase)) {
                found = static_cast<int>(i) + 1;
                foundLength = word.size();
            }
        }
        FPos += foundLength;
        return found;
    }

    static int ToInt(std::string_view chunk) { return platform::StrToInt(platform::Cp1252ToUtf8(chunk)); }

    bool StandsHere(std::string_view word, bool ignoreCase) const
    {
        if (FText.size() - FPos < word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i) {
            auto a = static_cast<unsigned char>(FText[FPos + i]);
            auto b = static_cast<unsigned char>(word[i]);
            if (ignoreCase ? platform::AnsiUpperByte(a) != platform::AnsiUpperByte(b) : a != b)
                return false;
        }
        return true;
    }

    std::string_view FText;
    size_t FPos = 0;
};

} // namespace

TDateFormater::TDateFormater(std::string_view pattern)
{
    std::string pending;
    auto flushLiteral = [&] {
        if (!pending.empty()) {
            FTokens.push_back({dfkLiteral, pending});
            pending.clear();
        }
    };
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            // A quoted section, taken as it stands up to the same quote (or the end).
            flushLiteral();
            size_t close = pattern.find(c, i + 1);
            size_t end = close == std::string_view::npos ? pattern.size() : close;
            FTokens.push_back({dfkLiteral, std::string(pattern.substr(i + 1, end - i - 1))});
            i = close == std::string_view::npos ? pattern.size() : close + 1;
            continue;
        }
        bool matched = false;
        for (size_t length = std::min(LongestToken, pattern.size() - i); length >= 1 && !matched; --length) {
            std::string candidate = platform::UpperCase(pattern.substr(i, length));
            for (size_t kind = 0; kind < TokenSpecs.size(); ++kind) {
                if (candidate == TokenSpecs[kind].Text) {
                    flushLiteral();
                    FTokens.push_back(
                        {static_cast<TDateFormatKind>(kind), std::string(pattern.substr(i, length))});
                    i += length;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            pending += pattern[i++];
    }
    flushLiteral();
}

std::string TDateFormater::DateTimeToStr(platform::TDateTime value) const
{
    // No text stands for a value that is no date (NaN, an infinity, a day before 1 January 0001
    // or after 31 December 9999), whatever the tokens.
    if (platform::DateTimeToTimeStamp(value).Date <= 0)
        throw platform::EConvertError("Invalid argument to date encode");
    int year, month, day, hour, minute, second, msec;
    platform::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    const platform::TFormatSettings& settings = platform::FormatSettings();
    std::string result;
    for (const TDateFormatToken& token : FTokens) {
        switch (token.Kind) {
        case dfkYYYY:
        case dfkYEAR:
            result += Padded(year, 4);
            break;
        case dfkYY:
            result += Padded(year % 100, 2);
            break;
        case dfkQ:
            result += platform::IntToStr((month - 1) / 3 + 1);
            break;
        case dfkMONTH:
            result += NameOf(settings.LongMonthNames, month);
            break;
        case dfkMON:
            result += NameOf(settings.ShortMonthNames, month);
            break;
        case dfkMM:
            result += Padded(month, 2);
            break;
        case dfkM:
            result += platform::IntToStr(month);
            break;
        case dfkRM:
            if (month >= 1 && month <= 12)
                result += RomanMonths[static_cast<size_t>(month - 1)];
            break;
        case dfkDDD:
            result += Padded(DayNumberInYear(value), 3);
            break;
        case dfkDD:
            result += Padded(day, 2);
            break;
        case dfkDAY:
            result += NameOf(settings.LongDayNames, WeekdaySundayFirst(value));
            break;
        case dfkDY:
            result += NameOf(settings.ShortDayNames, WeekdaySundayFirst(value));
            break;
        case dfkDW:
            result += platform::IntToStr(IsoWeekday(value));
            break;
        case dfkD:
            result += platform::IntToStr(day);
            break;
        case dfkHH12:
        case dfkHH:
            result += Padded(Hour12(hour), 2);
            break;
        case dfkHH24:
            result += Padded(hour, 2);
            break;
        case dfkH12:
        case dfkH:
            result += platform::IntToStr(Hour12(hour));
            break;
        case dfkH24:
            result += platform::IntToStr(hour);
            break;
        case dfkNN:
            result += Padded(minute, 2);
            break;
        case dfkN:
            result += platform::IntToStr(minute);
            break;
        case dfkSS:
            result += Padded(second, 2);
            break;
        case dfkS:
            result += platform::IntToStr(second);
            break;
        case dfkZZZ:
            result += Padded(msec, 3);
            break;
        case dfkZ:
            result += platform::IntToStr(msec);
            break;
        case dfkAMPM:
            result += hour >= 12 ? "PM" : "AM";
            break;
        case dfkLiteral:
            result += token.Text;
            break;
        default:
            throw platform::Exception("Unknown DateFormatType");
        }
    }
    return result;
}

namespace {

// Whether the token reads its value from digits of the text.
bool ReadsDigits(uint8_t kind)
{
    switch (kind) {
    case dfkMONTH:
    case dfkMON:
    case dfkRM:
    case dfkDAY:
    case dfkDY:
    case dfkAMPM:
    case dfkLiteral:
        return false;
    default:
        return kind < dfkLiteral;
    }
}

[[noreturn]] void RaiseNotValid(std::string_view text)
{
    throw platform::EConvertError("'" + platform::Cp1252ToUtf8(text) + "' is not a valid date and time");
}

} // namespace

platform::TDateTime TDateFormater::StrToDateTime(std::string_view text) const
{
    const platform::TFormatSettings& settings = platform::FormatSettings();
    TDateReader reader(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Which parts of the date the pattern gives: a month or day that is not given is the first,
    // a pattern without any of them reads a time-only value.
    bool yearGiven = false, monthGiven = false, dayGiven = false;
    // The day of the year and the quarter, 0 when the text gives none.
    int dayOfYear = 0, quarter = 0;
    for (size_t i = 0; i < FTokens.size(); ++i) {
        const TDateFormatToken& token = FTokens[i];
        // A number that runs on past its field where no number follows in the pattern is
        // longer than the field holds: the year 10000 is no year 1000 with a digit left over.
        if (i > 0 && ReadsDigits(FTokens[i - 1].Kind) && !ReadsDigits(token.Kind) && reader.DigitNext())
            RaiseNotValid(text);
        switch (token.Kind) {
        case dfkYYYY:
        case dfkYEAR:
            year = reader.Fixed(4, "year");
            yearGiven = true;
            break;
        case dfkYY:
            year = reader.Fixed(2, "year");
            year += year < 30 ? 2000 : 1900;
            yearGiven = true;
            break;
        case dfkQ:
            quarter = reader.Number(1);
            if (quarter < 1 || quarter > 4)
                throw platform::EConvertError("'" + platform::IntToStr(quarter) + "' is not a valid quarter");
            break;
        case dfkMONTH:
        case dfkMON: {
            int found
                = reader.Name(token.Kind == dfkMONTH ? settings.LongMonthNames : settings.ShortMonthNames);
            if (found == 0)
                reader.RaiseNotValid("month name");
            month = found;
            monthGiven = true;
            break;
        }
        case dfkDAY:
        case dfkDY:
            if (reader.Name(token.Kind == dfkDAY ? settings.LongDayNames : settings.ShortDayNames) == 0)
                reader.RaiseNotValid("day name");
            break;
        case dfkDDD:
            dayOfYear = reader.Number(3);
            if (dayOfYear == 0)
                RaiseNotValid(text);
            break;
        case dfkDW:
            reader.Number(1); // so does the day of the week
            break;
        case dfkMM:
        case dfkM:
            month = reader.Number(2);
            monthGiven = true;
            break;
        case dfkRM:
            month = reader.RomanMonth();
            if (month == 0)
                reader.RaiseNotValid("Roman month");
            monthGiven = true;
            break;
        case dfkDD:
        case dfkD:
            day = reader.Number(2);
            dayGiven = true;
            break;
        case dfkHH12:
        case dfkHH24:
        case dfkHH:
        case dfkH12:
        case dfkH24:
        case dfkH:
            hour = reader.Number(2);
            break;
        case dfkNN:
        case dfkN:
            minute = reader.Number(2);
            break;
        case dfkSS:
        case dfkS:
            second = reader.Number(2);
            break;
        case dfkZZZ:
        case dfkZ:
            msec = reader.Number(3);
            break;
        case dfkAMPM: {
            std::string_view word = reader.Take(2);
            std::string upper = platform::UpperCase(word);
            // A 12-hour clock has no hour 13 before or after noon.
            if ((upper == "PM" || upper == "AM") && hour > 12)
                RaiseNotValid(text);
            if (upper == "PM") {
                if (hour != 12)
                    hour += 12;
            } else if (upper == "AM") {
                if (hour == 12)
                    hour = 0;
            } else {
                throw QTblException(2146, {}, {platform::Cp1252ToUtf8(word)});
            }
            break;
        }
        case dfkLiteral:
            reader.Take(token.Text.size());
            break;
        default:
            throw platform::Exception("Unknown DateFormatType");
        }
    }
    if (!FTokens.empty() && ReadsDigits(FTokens.back().Kind) && reader.DigitNext())
        RaiseNotValid(text);
    if (!yearGiven) {
        // A month, day or quarter without a year names no date.
        if (monthGiven || dayGiven || dayOfYear != 0 || quarter != 0)
            RaiseNotValid(text);
        return platform::EncodeTime(hour, minute, second, msec);
    }
    if (dayOfYear != 0) {
        // The day of the year names the date; a month, day or quarter given as well must agree.
        if (dayOfYear > (platform::IsLeapYear(year) ? 366 : 365))
            RaiseNotValid(text);
        int y, m, d;
        platform::DecodeDate(platform::EncodeDate(year, 1, 1) + (dayOfYear - 1), y, m, d);
        if ((monthGiven && month != m) || (dayGiven && day != d) || (quarter != 0 && quarter != (m - 1) / 3 + 1))
            RaiseNotValid(text);
        month = m;
        day = d;
        monthGiven = dayGiven = true;
    }
    // A quarter stands for its first month unless the text gave a month.
    if (quarter != 0 && !monthGiven) {
        month = (quarter - 1) * 3 + 1;
        monthGiven = true;
    }
    return platform::EncodeDateTime(
        year, monthGiven ? month : 1, dayGiven ? day : 1, hour, minute, second, msec);
}

int32_t TDateFormater::GetTextLength() const
{
    int32_t width = 0;
    for (const TDateFormatToken& token : FTokens) {
        if (token.Kind == dfkLiteral)
            width += static_cast<int32_t>(token.Text.size());
        else if (token.Kind < TokenSpecs.size())
            width += TokenSpecs[token.Kind].Width;
        else
            throw platform::Exception("Unknown DateFormatType");
    }
    return width;
}

int YearOfDate(platform::TDateTime value)
{
    int year, month, day;
    platform::DecodeDate(value, year, month, day);
    return year;
}

platform::TDateTime FirstDayOfYear(platform::TDateTime value)
{
    return platform::EncodeDate(YearOfDate(value), 1, 1);
}

int DayNumberInYear(platform::TDateTime value)
{
    int year, month, day;
    platform::DecodeDate(value, year, month, day);
    platform::TDateTime date = platform::EncodeDate(year, month, day);
    return static_cast<int>(date - platform::EncodeDate(year, 1, 1)) + 1;
}

int MonthOfDate(platform::TDateTime value)
{
    int year, month, day;
    platform::DecodeDate(value, year, month, day);
    return month;
}

int IsoWeekday(platform::TDateTime value)
{
    return platform::DayOfTheWeek(value);
}

int WeekdaySundayFirst(platform::TDateTime value)
{
    return platform::DayOfWeek(value);
}

int HourOfTime(platform::TDateTime value)
{
    int hour, minute, second, msec;
    platform::DecodeTime(value, hour, minute, second, msec);
    return hour;
}

} // namespace quill
