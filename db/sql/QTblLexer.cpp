/*
 * Splits SQL text into statements of tokens and lets a parser walk through them. A private
 * tokenizer scans the text once, one character at a time, keeping line and column, quoted texts,
 * comments and parenthesis depth. CloseToken gives each finished token its final kind (hexadecimal
 * or float number, parameter, reserved word) and appends it to the current statement; that
 * statement is opened at its first token and ended at ';' or at the end of the text. When a
 * parameter list is given, parameter tokens become literal tokens holding typed values, and the
 * copying constructor binds an unbound token list to a list later. TQuillLexer keeps the index of
 * the current statement and a position inside each statement, and the TQuillParser helpers move
 * that position and raise errors that carry the token's place.
 */
#include "db/sql/QTblLexer.h"

#include "platform/db/Params.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {

// Printable names of the token kinds, twelve entries in the order listed.
const std::array<const char*, 12> TokenKindNames = {"tktNone", "tktString", "tktQuotedString",
    "tktBracketedString", "tktInt", "tktFloat", "tktReservedWord", "tktParam", "tktLeftParenthesis",
    "tktRightParenthesis", "tktComma", "tktDot"};

// Compares two names without regard to case, byte by byte through the ANSI upper-case table:
// "select" and "SELECT" are the same name. Names of different lengths differ at once, with no byte
// compared.
bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (platform::AnsiUpperByte(static_cast<unsigned char>(a[i]))
            != platform::AnsiUpperByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Copies the name and upper-cases each byte with the same table SameName uses, so two names
// SameName calls equal give the same text here.
std::string UpperName(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        c = static_cast<char>(platform::AnsiUpperByte(static_cast<unsigned char>(c)));
    return upper;
}

// Passing kwNone as the id accepts any reserved word; any other id must match the token's keyword
// id.
bool IsKeyword(const TToken& token, int16_t id) noexcept
{
    return token.Kind == tktReservedWord && (id == kwNone || token.KeywordId == id);
}

// Only a token still of kind tktString matches, and only on exactly the same text, so operator
// symbols such as "<=" are matched this way.
bool IsSymbol(const TToken& token, std::string_view text) noexcept
{
    return token.Kind == tktString && token.Text == text;
}

// The token's text is converted from CP1252 to UTF-8 for the message, and its line and column
// follow it.
void RaiseTokenError(int32_t code, const TToken& token)
{
    throw QTblException(code, {}, {platform::Cp1252ToUtf8(token.Text), token.Line, token.Column});
}

// The expected text goes before the token's text, line and column in the error's arguments.
void RaiseTokenError(int32_t code, std::string_view expected, const TToken& token)
{
    throw QTblException(
        code, {}, {std::string(expected), platform::Cp1252ToUtf8(token.Text), token.Line, token.Column});
}

void RaiseBlank(int32_t code)
{
    throw QTblException(code);
}

// Reports only the line of the last token, for errors raised when the statement ends before a
// token is found.
void RaiseEndError(int32_t code, const TToken& lastToken)
{
    throw QTblException(code, {}, {lastToken.Line});
}

void RaiseInvalidNumber(std::string_view text, int32_t line, int32_t column)
{
    throw QTblException::WithText(sqlInvalidNumber,
        platform::Format("Invalid number '%s' at line %d, column %d", {platform::Cp1252ToUtf8(text), line, column}));
}

void RaiseNestingError(int32_t limit, int32_t line, int32_t column)
{
    throw QTblException::WithText(sqlNestingTooDeep,
        platform::Format("SQL text nested too deeply (more than %d levels) at line %d, column %d",
            {limit, line, column}));
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsNumberKind(TTokenKind kind)
{
    return kind == tktInt || kind == tktFloat;
}

constexpr const char* HexDigits = "0123456789abcdefABCDEF";

// The value of a hexadecimal text, digit by digit from the left, as every other number: false
// when it is beyond the largest LargeInt (sixteen digits from 8 on would otherwise read as a
// negative number, while eight digits from 8 on read as a positive one).
bool HexTextToInt64(std::string_view text, int64_t& result)
{
    // Digits are shifted in four bits at a time as an unsigned value. A characters outside the hex
    // digits counts as 0 here, which is why CloseToken tests the text with find_first_not_of
    // first.
    uint64_t value = 0;
    for (char c : text) {
        // Any bit in the top four would be lost by the next shift, so the value is refused before
        // that happens: "1" followed by sixteen zeros reaches 1 << 60 after sixteen digits and
        // stops at the seventeenth.
        if (value >> 60 != 0)
            return false;
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        value = (value << 4) | digit;
    }
    // Sixteen digits fit the shifts, but "8000000000000000" is above the largest int64 and is
    // refused here rather than read as a negative number.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    result = static_cast<int64_t>(value);
    return true;
}

// The typed value of the parameter a token names (its text the name) and the kind of literal
// token it makes; text and wideText, where given, receive the literal's texts.
TTokenKind ParameterValue(const TToken& token, const platform::TParams& params, TQTblValue& value, std::string* text,
    std::u16string* wideText)
{
    const std::string& name = token.Text;
    platform::TParam* param = params.FindParam(platform::Cp1252ToUtf8(name));
    if (!param) {
        throw QTblException::WithText(sqlParameterError,
            platform::Format("Parameter '%s' not found at line %d, column %d",
                {platform::Cp1252ToUtf8(name), token.Line, token.Column}));
    }
    using namespace platform;
    // Setting a value without a type gives the parameter the type of the value.
    const TFieldType type = param->DataType();
    const bool null = param->IsNull();
    TTokenKind kind = tktQuotedString;
    // Only a token needs the literal's text.
    std::string ignoredText;
    // literal refers to the caller's text or to a local that is thrown away, so the cases below
    // can assign the literal text without checking for null each time.
    std::string& literal = text ? *text : ignoredText;
    switch (type) {
    case ftString:
    case ftFixedChar:
        kind = tktQuotedString;
        if (null)
            value.InitType(ftString);
        else
            value.SetString(literal = Utf8ToCp1252(param->AsString()));
        break;
    case ftWideString:
        kind = tktQuotedString;
        if (null) {
            value.InitType(ftWideString);
        } else {
            const std::u16string wide = param->AsWideString();
            if (text) {
                *text = param->AsString();
                if (wideText)
                    *wideText = wide;
            }
            value.SetWideString(wide);
        }
        break;
    case ftMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary: {
        // BLOB values travel as bytes of their own type, never inside a text.
        kind = tktQuotedString;
        std::string bytes;
        if (!null)
            bytes = (type == ftMemo || type == ftFmtMemo) ? Utf8ToCp1252(param->AsString()) : param->AsBlob();
        // A NULL parameter and an empty value both leave a value typed as the parameter's type but
        // holding no data.
        if (bytes.empty())
            value.InitType(static_cast<uint8_t>(type));
        else
            value.SetData(static_cast<uint8_t>(type), bytes.data(), static_cast<int32_t>(bytes.size()));
        break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
        kind = tktQuotedString;
        if (null) {
            value.InitType(static_cast<uint8_t>(type));
        } else {
            const TDateTime d = param->AsDateTime();
            // A value that is no calendar date (NaN, beyond 31.12.9999) is refused as a field
            // refuses it; it would read as day 0 and be stored as NULL.
            if (DateTimeToTimeStamp(d).Date == 0) {
                throw QTblException::WithText(sqlParameterError,
                    platform::Format("Invalid date value for parameter '%s' at line %d, column %d",
                        {platform::Cp1252ToUtf8(name), token.Line, token.Column}));
            }
            if (type == ftDate) {
                value.SetDate(d);
                if (text)
                    *text = Utf8ToCp1252(DateToStr(d));
            } else if (type == ftTime) {
                value.SetTime(d);
                if (text)
                    *text = Utf8ToCp1252(TimeToStr(d));
            } else {
                value.SetDateTime(d);
                if (text)
                    *text = Utf8ToCp1252(DateTimeToStr(d));
            }
        }
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        // Smallint, Word and AutoInc are all read through AsInteger, and a NULL among them is
        // typed ftInteger.
        kind = tktInt;
        if (null) {
            value.InitType(ftInteger);
        } else {
            value.SetInteger(param->AsInteger());
            if (text)
                *text = IntToStr(param->AsInteger());
        }
        break;
    case ftLargeint:
        kind = tktInt;
        if (null) {
            value.InitType(ftLargeint);
        } else {
            value.SetLargeInt(param->AsLargeInt());
            if (text)
                *text = IntToStr(param->AsLargeInt());
        }
        break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        // Currency and BCD values become doubles, and a NULL among them is typed ftFloat.
        kind = tktFloat;
        if (null) {
            value.InitType(ftFloat);
        } else {
            // Not a number is no value a field holds, and every comparison with it would
            // answer at random: refused, as a field refuses it.
            if (std::isnan(param->AsFloat())) {
                throw QTblException::WithText(sqlParameterError,
                    platform::Format("Invalid float value for parameter '%s' at line %d, column %d",
                        {platform::Cp1252ToUtf8(name), token.Line, token.Column}));
            }
            value.SetFloat(param->AsFloat());
            if (text)
                *text = FloatToStr(param->AsFloat(), TFormatSettings::Invariant());
        }
        break;
    case ftBoolean:
        // A Boolean becomes a quoted literal "True" or "False", while the value itself keeps the
        // Boolean type.
        kind = tktQuotedString;
        if (null) {
            value.InitType(ftBoolean);
        } else {
            value.SetBoolean(param->AsBoolean());
            literal = param->AsBoolean() ? "True" : "False";
        }
        break;
    default:
        // A parameter without a value reads as an untyped NULL; a value of a type SQL has no
        // literal for is refused rather than dropped.
        if (!null) {
            throw QTblException::WithText(sqlParameterError,
                platform::Format("Parameter '%s' has a type SQL cannot use at line %d, column %d",
                    {platform::Cp1252ToUtf8(name), token.Line, token.Column}));
        }
        value.Init();
        break;
    }
    return kind;
}

// Turns a parameter token into a literal token with the parameter's typed value.
void ReplaceParameter(TToken& token, const platform::TParams& params)
{
    // The parameter's name in Text is replaced by the literal's text, and WideText is filled only
    // for a wide-string value. The typed value is shared through the token.
    auto value = std::make_shared<TQTblValue>();
    std::string text;
    token.Kind = ParameterValue(token, params, *value, &text, &token.WideText);
    token.Text = std::move(text);
    token.Value = std::move(value);
}

// Fills the statement vector it is given with the tokens of one text; Run must be called once, and
// its state is not reset afterwards.
class TTokenizer {
public:
    TTokenizer(std::string_view text, const platform::TParams* params, std::vector<TSQLCommand>& statements)
        : FText(text)
        , FParams(params)
        , FStatements(statements)
    {
    }

    void Run()
    {
        const size_t n = FText.size();
        while (FPos < n) {
            const char c = FText[FPos];
            if (FOpen && FQuote != 0) {
                ContinueQuoted(c);
                continue;
            }
            if (c == ';') {
                // The statement ends before the ';' is passed over, and no token is made for the
                // ';' itself.
                EndStatement();
                Step(c);
                continue;
            }
            if (c == '-' && Next() == '-') {
                // A comment stands between tokens as white space does.
                CloseToken();
                while (FPos < n && FText[FPos] != '\n')
                    Step(FText[FPos]);
                if (FPos < n)
                    Step('\n');
                continue;
            }
            if (c == '/' && Next() == '*') {
                CloseToken();
                Step('/');
                Step('*');
                while (FPos < n && !(FText[FPos] == '*' && Next() == '/'))
                    Step(FText[FPos]);
                if (FPos < n) {
                    Step('*');
                    Step('/');
                }
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                CloseToken();
                Step(c);
                continue;
            }
            // An open token takes the character unless Breaks says it ends the token; otherwise
            // the token is closed and the character starts a new one.
            if (FOpen && !Breaks(c)) {
                Continue(c);
                continue;
            }
            CloseToken();
            Start(c);
        }
        EndStatement();
    }

private:
    // Gives '\0' past the end of the text, so a look-ahead at the last character never reads
    // outside the text.
    char Next() const { return FPos + 1 < FText.size() ? FText[FPos + 1] : '\0'; }

    // Moves past one character, keeping line and column.
    void Step(char c)
    {
        ++FPos;
        if (c == '\n') {
            ++FLine;
            FColumn = 1;
        } else if (c != '\r') {
            ++FColumn;
        }
    }

    // Decides whether c ends the open token: operator and punctuation characters always do, while
    // the rest depend on the kind of token that is open.
    bool Breaks(char c) const
    {
        switch (c) {
        case '>':
        case '<':
        case '=':
        case '(':
        case ')':
        case ',':
        case '/':
        case '*':
        case ':':
        case '|':
            return true;
        case '!':
            // "a!=b" compares, as "a != b" does.
            return Next() == '=';
        default:
            break;
        }
        const TTokenKind kind = FToken.Kind;
        // A dot splits "t.f" into t, ".", f but stays inside a number such as "1.5".
        if (c == '.' && !IsNumberKind(kind))
            return true;
        // After a lone dot, only a digit continues the token (".5"); anything else starts a new
        // token.
        if (kind == tktDot && !IsDigit(c))
            return true;
        if (c == '+' || c == '-') {
            if (kind == tktString)
                return true;
            // In a number, a sign continues the token only right after an exponent letter: "1e-5"
            // stays one token, while "1-2" splits into 1, "-", 2.
            if (IsNumberKind(kind)) {
                const char before = FText[FPos - 1];
                return before != 'e' && before != 'E';
            }
        }
        return false;
    }

    void Continue(char c)
    {
        // A parameter whose name stands in double quotes (:"name"): the name is what the
        // quotes hold, as the parameter list reads it.
        if (c == '"' && FToken.Kind == tktString && FToken.Text == ":") {
            FQuote = c;
            FQuoteLine = FLine;
            FQuoteColumn = FColumn;
            Step(c);
            return;
        }
        if (FToken.Kind == tktDot) {
            // ".5": a dot followed by a digit is a number.
            FToken.Kind = tktFloat;
            FToken.Text = ".";
        }
        // Inside a number only digits, hex letters, '.', signs and 'x' may follow; any other
        // character, as the g in "12g", raises error 44 with the character's place.
        if (IsNumberKind(FToken.Kind)) {
            const bool allowed = IsDigit(c) || c == '.' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')
                || c == '+' || c == '-' || c == 'x';
            if (!allowed) {
                throw QTblException(
                    44, {}, {platform::Cp1252ToUtf8(std::string(1, c)), FLine, FColumn});
            }
            // Only a lone leading zero makes "0x" the prefix of a hexadecimal number; an "x"
            // anywhere else stays in the text, which then reads as no number.
            if (c == 'x' && !FHex && FToken.Kind == tktInt && FToken.Text == "0") {
                // The text is cleared so that it holds only the hex digits; the prefix is kept for
                // the message if the number proves invalid.
                FHexPrefix = "0x";
                FToken.Text.clear();
                FHex = true;
                Step(c);
                return;
            }
        }
        FToken.Text += c;
        Step(c);
    }

    void ContinueQuoted(char c)
    {
        if (c == FQuote) {
            // A doubled closing character stands for one character of the text: 'it''s' reads as
            // it's, and "]]" inside brackets reads as "]".
            if (Next() == FQuote) {
                FToken.Text += c;
                Step(c);
                Step(c);
                return;
            }
            // The quote is cleared before CloseToken is called, because CloseToken leaves a token
            // alone while a quote is open.
            Step(c);
            FQuote = 0;
            CloseToken();
            return;
        }
        FToken.Text += c;
        Step(c);
    }

    void Start(char c)
    {
        // Each new token records the line and column of its first character, which every later
        // error about the token reports.
        FToken = TToken();
        FToken.Line = FLine;
        FToken.Column = FColumn;
        FOpen = true;
        FHex = false;
        switch (c) {
        case '\'':
        case '"':
            FToken.Kind = tktQuotedString;
            FQuote = c;
            FQuoteLine = FLine;
            FQuoteColumn = FColumn;
            Step(c);
            return;
        case '[':
            FToken.Kind = tktBracketedString;
            FQuote = ']';
            FQuoteLine = FLine;
            FQuoteColumn = FColumn;
            Step(c);
            return;
        case '$':
            FToken.Kind = tktInt;
            // A '$' starts an integer with empty text, which CloseToken reads as a hexadecimal
            // number.
            FHex = true;
            FHexPrefix = "$";
            Step(c);
            return;
        case '!':
            FToken.Kind = tktString;
            FToken.Text = "!";
            Step(c);
            if (FPos < FText.size() && FText[FPos] == '=') {
                FToken.Text = "!=";
                Step('=');
            }
            CloseToken();
            return;
        case '(':
            // Each '(' counts one level and raises an error once the depth passes MaxSQLNesting;
            // the place of the last '(' is kept for the error on an unclosed parenthesis.
            if (++FDepth > MaxSQLNesting)
                RaiseNestingError(MaxSQLNesting, FLine, FColumn);
            FOpenLine = FLine;
            FOpenColumn = FColumn;
            FToken.Kind = tktLeftParenthesis;
            FToken.Text = "(";
            Step(c);
            CloseToken();
            return;
        case ')':
            // The depth may drop below zero here; EndStatement reports that case with the place of
            // the last ')'.
            --FDepth;
            FCloseLine = FLine;
            FCloseColumn = FColumn;
            FToken.Kind = tktRightParenthesis;
            FToken.Text = ")";
            Step(c);
            CloseToken();
            return;
        case ',':
            FToken.Kind = tktComma;
            FToken.Text = ",";
            Step(c);
            CloseToken();
            return;
        case '.':
            FToken.Kind = tktDot;
            FToken.Text = ".";
            Step(c);
            // The dot is left open so that a following digit can make it a number.
            return;
        default:
            break;
        }
        // A digit opens a number and anything else opens a word or symbol; the single-character
        // operators below are closed at once, joined only to the characters listed.
        FToken.Kind = IsDigit(c) ? tktInt : tktString;
        FToken.Text = std::string(1, c);
        Step(c);
        const char next = FPos < FText.size() ? FText[FPos] : '\0';
        switch (c) {
        case '-':
        case '+':
        case '*':
        case '/':
        case '=':
        case '~':
            if (c == '=' && next == '=') {
                FToken.Text += '=';
                Step('=');
            }
            CloseToken();
            return;
        case '|':
        case '&':
            // Operator symbols end where they end: "a<3" reads as a, "<", 3.
            if (next == c) {
                FToken.Text += c;
                Step(c);
            }
            CloseToken();
            return;
        case '<':
            // "<=", "<>" and "<<" are each read as one token; a '<' followed by anything else
            // stands alone.
            if (next == '=' || next == '>' || next == '<') {
                FToken.Text += next;
                Step(next);
            }
            CloseToken();
            return;
        case '>':
            if (next == '=' || next == '>') {
                FToken.Text += next;
                Step(next);
            }
            CloseToken();
            return;
        // Any other character, such as a letter or ':', stays open and gathers the characters that
        // follow it into a word or a parameter name.
        default:
            return;
        }
    }

    void CloseToken()
    {
        // Does nothing when no token is open or when a quoted text is still open.
        if (!FOpen || FQuote != 0)
            return;
        FOpen = false;
        TToken& token = FToken;
        if (IsNumberKind(token.Kind)) {
            if (FHex) {
                token.Kind = tktInt;
                // "$" and "0x" need digits, and every character after them is one.
                int64_t value;
                // A hex number needs at least one digit, only hex digits and a value that fits:
                // "$FF" becomes the text "255", while "0x" alone raises an error showing "0x".
                if (token.Text.empty() || token.Text.find_first_not_of(HexDigits) != std::string::npos
                    || !HexTextToInt64(token.Text, value))
                    RaiseInvalidNumber(FHexPrefix + token.Text, token.Line, token.Column);
                // From here on the number is in decimal text, so later stages read it the same way
                // as any other integer.
                token.Text = platform::IntToStr(value);
            } else if (token.Text.find_first_of(".eE") != std::string::npos) {
                token.Kind = tktFloat;
            }
        } else if (token.Kind == tktString) {
            if (!token.Text.empty() && token.Text[0] == ':') {
                token.Kind = tktParam;
                // The ':' is removed, so the text is the parameter's name; without a parameter
                // list the token stays a tktParam for a later bind.
                token.Text.erase(0, 1);
                if (FParams)
                    ReplaceParameter(token, *FParams);
            } else {
                const int32_t id = obFindReservedWord(token.Text);
                // A word with no reserved-word id stays a tktString, as identifiers and symbols
                // do.
                if (id >= 0) {
                    token.Kind = tktReservedWord;
                    token.KeywordId = static_cast<int16_t>(id);
                }
            }
        }
        // A statement is made only when its first token closes, so ";;" or a text that is only
        // comments adds no empty statement.
        if (!FInStatement) {
            FStatements.emplace_back();
            // Room for the tokens of a short statement at once, rather than growing through
            // copies of the tokens read so far.
            FStatements.back().Tokens.reserve(std::min<size_t>(FText.size() - FPos, 64) / 3 + 4);
            FInStatement = true;
        }
        FStatements.back().Tokens.push_back(std::move(token));
        token = TToken();
    }

    void EndStatement()
    {
        // Tested before CloseToken, which keeps an open quoted text open; that text is never added
        // as a token.
        const bool unterminated = FOpen && FQuote != 0;
        CloseToken();
        // A parenthesis left open or closed too often is told before a text left open.
        if (FDepth > 0)
            throw QTblException(1, {}, {FOpenLine, FOpenColumn});
        if (FDepth < 0)
            throw QTblException(2, {}, {FCloseLine, FCloseColumn});
        if (unterminated)
            throw QTblException(3, {}, {FQuoteLine, FQuoteColumn});
        // Depth and statement state are reset only when no error was raised, so the next statement
        // starts at depth 0.
        FDepth = 0;
        FInStatement = false;
    }

    std::string_view FText;
    const platform::TParams* FParams;
    std::vector<TSQLCommand>& FStatements;
    size_t FPos = 0;
    int32_t FLine = 1;
    int32_t FColumn = 1;
    TToken FToken;
    bool FOpen = false;
    bool FHex = false;
    // What a hexadecimal number was written with before its digits ("$", "0x").
    std::string FHexPrefix;
    char FQuote = 0; // the closing character of an open quoted or bracketed text
    int32_t FQuoteLine = 0;
    int32_t FQuoteColumn = 0;
    int32_t FDepth = 0;
    int32_t FOpenLine = 0;
    int32_t FOpenColumn = 0;
    int32_t FCloseLine = 0;
    int32_t FCloseColumn = 0;
    bool FInStatement = false;
};

} // namespace

// Tokenizes at once; without params, parameter tokens stay of kind tktParam.
TQuillLexer::TQuillLexer(std::string_view ansiText, const platform::TParams* params)
    : FText(ansiText)
    , FParams(params)
{
    Tokenize();
}

// Copies the token lists, puts each statement back at position 0 and binds each tktParam token to
// params. Tokens that were already bound are no longer of kind tktParam, so only an unbound lexer
// gives tokens to bind here.
TQuillLexer::TQuillLexer(const TQuillLexer& unbound, const platform::TParams* params)
    : FText(unbound.FText)
    , FParams(params)
    , FStatements(unbound.FStatements)
{
    for (TSQLCommand& statement : FStatements) {
        statement.Position = 0;
        if (!FParams)
            continue;
        for (TToken& token : statement.Tokens) {
            if (token.Kind == tktParam)
                ReplaceParameter(token, *FParams);
        }
    }
}

void TQuillLexer::BindParameter(TToken& token, const platform::TParams& params)
{
    ReplaceParameter(token, params);
}

TTokenKind TQuillLexer::BindParameterValue(const TToken& token, const platform::TParams& params, TQTblValue& value)
{
    return ParameterValue(token, params, value, nullptr, nullptr);
}

void TQuillLexer::Tokenize()
{
    FStatements.clear();
    TTokenizer(FText, FParams, FStatements).Run();
    // -1 places the lexer before the first statement, so NextStatement must be called before
    // CurrentStatement.
    FCurrent = -1;
}

bool TQuillLexer::NextStatement()
{
    // The index stops at StatementCount, so each call after the last statement keeps returning
    // false.
    if (FCurrent < StatementCount())
        ++FCurrent;
    return FCurrent < StatementCount();
}

TSQLCommand& TQuillLexer::CurrentStatement()
{
    if (FCurrent < 0 || FCurrent >= StatementCount())
        throw platform::Exception("TQuillLexer.CurrentStatement - no current statement");
    return FStatements[static_cast<size_t>(FCurrent)];
}

TToken TQuillLexer::LastToken() const
{
    // Without a current statement or token, an empty token is returned, and RaiseEndError then
    // reports its line.
    TToken token;
    if (FCurrent >= 0 && FCurrent < StatementCount() && !FStatements[static_cast<size_t>(FCurrent)].Tokens.empty())
        token = FStatements[static_cast<size_t>(FCurrent)].Tokens.back();
    return token;
}

bool TQuillLexer::TokenAt(int32_t position, TToken& token) const
{
    if (FCurrent >= 0 && FCurrent < StatementCount()) {
        const TSQLCommand& statement = FStatements[static_cast<size_t>(FCurrent)];
        if (position >= 0 && position < static_cast<int32_t>(statement.Tokens.size())) {
            token = statement.Tokens[static_cast<size_t>(position)];
            return true;
        }
    }
    // Only the kind is reset on failure; the other fields of token keep what they held.
    token.Kind = tktNone;
    return false;
}

bool TQuillLexer::GetCurrentToken(TToken& token) const
{
    return TokenAt(GetTokenPosition(), token);
}

bool TQuillLexer::PeekNextToken(TToken& token) const
{
    return TokenAt(GetTokenPosition() + 1, token);
}

// The current token is the one at Position: NextToken returns the following token and moves
// Position onto it, moving past the last token too, after which lookups return false.
bool TQuillLexer::NextToken(TToken& token)
{
    const bool found = PeekNextToken(token);
    if (FCurrent >= 0 && FCurrent < StatementCount())
        ++FStatements[static_cast<size_t>(FCurrent)].Position;
    return found;
}

int32_t TQuillLexer::GetTokenPosition() const
{
    if (FCurrent < 0 || FCurrent >= StatementCount())
        return 0;
    return FStatements[static_cast<size_t>(FCurrent)].Position;
}

bool TQuillLexer::SetTokenPosition(int32_t position, TToken& token)
{
    // The position is not checked; a position outside the statement makes the lookup return false
    // with kind tktNone.
    if (FCurrent >= 0 && FCurrent < StatementCount())
        FStatements[static_cast<size_t>(FCurrent)].Position = position;
    return GetCurrentToken(token);
}

// --- TQuillParser

bool TQuillParser::LoadCurrentToken()
{
    return FLexer->GetCurrentToken(FToken);
}

// FToken takes the next token, or kind tktNone at the end of the statement.
bool TQuillParser::Advance()
{
    return FLexer->NextToken(FToken);
}

void TQuillParser::AdvanceOrRaise(int32_t code)
{
    if (!Advance())
        RaiseTokenError(code, FToken);
}

bool TQuillParser::ExpectNextToken(TTokenKinds kinds, int32_t code, bool raise)
{
    // When the statement has run out, error 1008 gives the line of the statement's last token.
    if (!Advance()) {
        if (raise)
            RaiseEndError(1008, FLexer->LastToken());
        return false;
    }
    // A kinds of 0 or a code of -1 accepts a token of any kind.
    if (kinds == 0 || code == -1)
        return true;
    if (InKinds(kinds, FToken.Kind))
        return true;
    if (raise)
        RaiseTokenError(code, FToken);
    return false;
}

} // namespace quill
