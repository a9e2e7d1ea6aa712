#pragma once
// The SQL lexer and the token cursor of every SQL parser.
//
// TQuillLexer cuts an SQL text (Windows-1252 bytes; the query component converts its UTF-8
// text before it gets here) into statements separated by ";" and each statement into tokens.
// All character work happens once, at construction: comments, quoted and bracketed texts,
// numbers (also hexadecimal, "$FF" and "0xff"), the operator symbols, the reserved-word
// lookup, and the replacement of ":name" parameters by the values of a parameter list.
//
// A parameter becomes one token carrying its typed value (an Integer, LargeInt, Float, Date,
// Boolean, a text or the bytes of a BLOB): the value never turns into text that is read again,
// so no parameter value can change what a statement does.
//
// The parsers never see characters, only TToken records, which they walk through the cursor
// below with save and restore of the position for backtracking (TQuillParser).
#include "db/storage/QTblConst.h"
#include "db/storage/QTblValue.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TParams;
}

namespace quill {

enum TTokenKind : uint8_t {
    tktNone = 0,
    tktString = 1, // identifiers and every operator symbol
    tktQuotedString = 2,
    tktBracketedString = 3,
    tktInt = 4,
    tktFloat = 5,
    tktReservedWord = 6,
    tktParam = 7, // a parameter left in place because the lexer had no parameter list
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
};

extern const std::array<const char*, 12> TokenKindNames;

// A set of token kinds, bit n standing for kind n.
using TTokenKinds = uint16_t;
constexpr TTokenKinds TokenKinds(std::initializer_list<TTokenKind> kinds)
{
    TTokenKinds set = 0;
    for (TTokenKind kind : kinds)
        set = static_cast<TTokenKinds>(set | (1u << kind));
    return set;
}
constexpr bool InKinds(TTokenKinds set, TTokenKind kind)
{
    return (set >> kind) & 1u;
}
// The kinds a name may be written with.
inline constexpr TTokenKinds tkNames = TokenKinds({tktString, tktQuotedString, tktBracketedString});

// Keyword ids: positions in QTblReservedWords. kwNone stands for "any reserved word" in
// IsKeyword and is the id of every token that is no reserved word.
inline constexpr int16_t kwAdd = 2;
inline constexpr int16_t kwAll = 3;
inline constexpr int16_t kwAlter = 5;
inline constexpr int16_t kwAnd = 6;
inline constexpr int16_t kwAs = 9;
inline constexpr int16_t kwAsc = 10;
inline constexpr int16_t kwAvg = 14;
inline constexpr int16_t kwBetween = 16;
inline constexpr int16_t kwBy = 20;
inline constexpr int16_t kwCase = 23;
inline constexpr int16_t kwCast = 24;
inline constexpr int16_t kwCorresponding = 43;
inline constexpr int16_t kwCount = 44;
inline constexpr int16_t kwCreate = 45;
inline constexpr int16_t kwCross = 46;
inline constexpr int16_t kwCurrentDate = 48;
inline constexpr int16_t kwCurrentTime = 49;
inline constexpr int16_t kwCurrentTimestamp = 50;
inline constexpr int16_t kwDay = 54;
inline constexpr int16_t kwDefault = 59;
inline constexpr int16_t kwDelete = 62;
inline constexpr int16_t kwDesc = 63;
inline constexpr int16_t kwDistinct = 68;
inline constexpr int16_t kwDrop = 71;
inline constexpr int16_t kwExcept = 76;
inline constexpr int16_t kwExists = 80;
inline constexpr int16_t kwExtract = 82;
inline constexpr int16_t kwFalse = 83;
inline constexpr int16_t kwFor = 87;
inline constexpr int16_t kwFrom = 90;
inline constexpr int16_t kwFull = 91;
inline constexpr int16_t kwGroup = 97;
inline constexpr int16_t kwHaving = 98;
inline constexpr int16_t kwHour = 99;
inline constexpr int16_t kwIn = 102;
inline constexpr int16_t kwInner = 105;
inline constexpr int16_t kwInsert = 108;
inline constexpr int16_t kwIntersect = 111;
inline constexpr int16_t kwInto = 113;
inline constexpr int16_t kwIs = 114;
inline constexpr int16_t kwIsNull = 115;
inline constexpr int16_t kwJoin = 117;
inline constexpr int16_t kwKey = 118;
inline constexpr int16_t kwLeft = 122;
inline constexpr int16_t kwLike = 124;
inline constexpr int16_t kwLower = 126;
inline constexpr int16_t kwMax = 128;
inline constexpr int16_t kwMemory = 129;
inline constexpr int16_t kwMin = 130;
inline constexpr int16_t kwMinus = 131;
inline constexpr int16_t kwMinute = 132;
inline constexpr int16_t kwMonth = 134;
inline constexpr int16_t kwNatural = 137;
inline constexpr int16_t kwNot = 141;
inline constexpr int16_t kwNull = 142;
inline constexpr int16_t kwOn = 147;
inline constexpr int16_t kwOr = 151;
inline constexpr int16_t kwOrder = 152;
inline constexpr int16_t kwOuter = 153;
inline constexpr int16_t kwPosition = 158;
inline constexpr int16_t kwPrimary = 162;
inline constexpr int16_t kwRight = 173;
inline constexpr int16_t kwSecond = 178;
inline constexpr int16_t kwSelect = 180;
inline constexpr int16_t kwSet = 183;
inline constexpr int16_t kwSubstring = 192;
inline constexpr int16_t kwSum = 193;
inline constexpr int16_t kwTable = 195;
inline constexpr int16_t kwTop = 203;
inline constexpr int16_t kwTrim = 208;
inline constexpr int16_t kwTrue = 209;
inline constexpr int16_t kwUnion = 210;
inline constexpr int16_t kwUnique = 211;
inline constexpr int16_t kwUnknown = 212;
inline constexpr int16_t kwUpdate = 213;
inline constexpr int16_t kwUpper = 214;
inline constexpr int16_t kwUsing = 217;
inline constexpr int16_t kwValues = 219;
inline constexpr int16_t kwWhere = 225;
inline constexpr int16_t kwYear = 229;
inline constexpr int16_t kwPassword = 231;
inline constexpr int16_t kwBlobCompressionLevel = 232;
inline constexpr int16_t kwBlobBlockSize = 233;
inline constexpr int16_t kwLastAutoInc = 234;
inline constexpr int16_t kwModify = 235;
inline constexpr int16_t kwNew = 236;
inline constexpr int16_t kwIndex = 237;
inline constexpr int16_t kwNoCase = 238;
inline constexpr int16_t kwLTrim = 239;
inline constexpr int16_t kwRTrim = 240;
inline constexpr int16_t kwPos = 241;
inline constexpr int16_t kwLength = 242;
inline constexpr int16_t kwSysDate = 243;
inline constexpr int16_t kwNow = 244;
inline constexpr int16_t kwToDate = 245;
inline constexpr int16_t kwToString = 246;
inline constexpr int16_t kwAutoIndexes = 247;
inline constexpr int16_t kwNoAutoIndexes = 248;
inline constexpr int16_t kwQuarter = 249;
inline constexpr int16_t kwWeekday = 250;
inline constexpr int16_t kwDayOfWeek = 251;
inline constexpr int16_t kwDayName = 252;
inline constexpr int16_t kwMonthName = 253;
inline constexpr int16_t kwMSecond = 254;
inline constexpr int16_t kwAbs = 255;
inline constexpr int16_t kwCeiling = 256;
inline constexpr int16_t kwCeil = 257;
inline constexpr int16_t kwFloor = 258;
inline constexpr int16_t kwMod = 259;
inline constexpr int16_t kwPower = 260;
inline constexpr int16_t kwPow = 261;
inline constexpr int16_t kwRandom = 262;
inline constexpr int16_t kwRand = 263;
inline constexpr int16_t kwRound = 264;
inline constexpr int16_t kwSign = 265;
inline constexpr int16_t kwTruncate = 266;
inline constexpr int16_t kwTrunc = 267;
inline constexpr int16_t kwShl = 268;
inline constexpr int16_t kwShr = 269;
inline constexpr int16_t kwXor = 270;
inline constexpr int16_t kwHex = 271;
inline constexpr int16_t kwNone = 272;

// Native error codes of the SQL layer that the engine's code table has no entry for. Their
// texts are built here.
inline constexpr int32_t sqlNestingTooDeep = 1095;
inline constexpr int32_t sqlInvalidNumber = 1096;
inline constexpr int32_t sqlParameterError = 1097;
inline constexpr int32_t sqlInsertCountMismatch = 1098;
inline constexpr int32_t sqlNotSingleTable = 1099;
inline constexpr int32_t sqlTooManyRows = 1100;
inline constexpr int32_t sqlInvalidDateValue = 1101;
inline constexpr int32_t sqlOuterRow = 1102;
inline constexpr int32_t sqlRepeatedColumn = 1103;
inline constexpr int32_t sqlAggregateInValue = 1104;
inline constexpr int32_t sqlNestedAggregate = 1105;

// The deepest nesting of parentheses and of joined or combined queries that a statement may
// have, and the deepest expression tree (chains of OR and of "*" nest to the left); deeper
// texts raise sqlNestingTooDeep.
inline constexpr int32_t MaxSQLNesting = 256;
inline constexpr int32_t MaxExprHeight = 1000;

struct TToken {
    TTokenKind Kind = tktNone;
    int16_t KeywordId = kwNone;
    // Windows-1252 text; quoted and bracketed texts without their delimiters.
    std::string Text;
    // The text of a WideString parameter.
    std::u16string WideText;
    int32_t Line = 0;
    int32_t Column = 0;
    // The typed value of a parameter (none for every other token).
    std::shared_ptr<const TQTblValue> Value;
};

// The tokens of one statement and the cursor's position in them.
struct TSQLCommand {
    std::vector<TToken> Tokens;
    int32_t Position = 0;
};

class TQuillLexer {
public:
    // Cuts the text into statements and tokens, replacing the parameters by the values of the
    // list (which may be absent). Raises the lexer's errors (1, 2, 3, 44, the nesting limit,
    // an unknown parameter); no lexer exists then.
    TQuillLexer(std::string_view ansiText, const platform::TParams* params);
    // The tokens of a lexer made without a parameter list, with its parameters replaced by
    // the values of this list (the same tokens and errors as lexing the text with the list).
    // A query keeps the unbound tokens of its text, so that a reopen reads no characters.
    TQuillLexer(const TQuillLexer& unbound, const platform::TParams* params);

    int32_t StatementCount() const noexcept { return static_cast<int32_t>(FStatements.size()); }
    // Moves to the next statement; false after the last one. Callers start with it.
    bool NextStatement();
    int32_t CurrentStatementIndex() const noexcept { return FCurrent; }

    // The token at the current position; past the end only the kind of the out token becomes
    // tktNone (its other fields stay) and the result is false.
    bool GetCurrentToken(TToken& token) const;
    // The same for the next position, without moving.
    bool PeekNextToken(TToken& token) const;
    // PeekNextToken, then the position moves on whether or not there was a token.
    bool NextToken(TToken& token);
    int32_t GetTokenPosition() const;
    bool SetTokenPosition(int32_t position, TToken& token);
    // The last token of the current statement (for the errors at its end).
    TToken LastToken() const;
    // The current statement itself, for the statements that rewrite their tokens.
    TSQLCommand& CurrentStatement();
    const std::string& Text() const noexcept { return FText; }
    // The tokens of a statement (0 .. StatementCount() - 1).
    const std::vector<TToken>& StatementTokens(int32_t index) const
    {
        return FStatements[static_cast<size_t>(index)].Tokens;
    }
    // Gives a parameter token of a lexer made without a parameter list (kind tktParam, its text
    // the name) the value of the list, exactly as lexing with the list does.
    static void BindParameter(TToken& token, const platform::TParams& params);
    // The value BindParameter gives the token, and the kind it gives it; the token stays as it is.
    static TTokenKind BindParameterValue(const TToken& token, const platform::TParams& params, TQTblValue& value);

private:
    void Tokenize();
    bool TokenAt(int32_t position, TToken& token) const;

    std::string FText;
    const platform::TParams* FParams;
    std::vector<TSQLCommand> FStatements;
    int32_t FCurrent = -1;
};

// Names of tables, columns, aliases and keywords compare without regard to case (the case
// pairs of Windows-1252).
bool SameName(std::string_view a, std::string_view b) noexcept;
std::string UpperName(std::string_view name);

// A reserved word with that id (any reserved word for kwNone).
bool IsKeyword(const TToken& token, int16_t id) noexcept;
// A symbol token (tktString) with that text.
bool IsSymbol(const TToken& token, std::string_view text) noexcept;

// Raises the SQL error of the code with the token's text, line and column as its arguments.
[[noreturn]] void RaiseTokenError(int32_t code, const TToken& token);
// The same with a leading text argument ("Token '%s' expected, but '%s' found ...").
[[noreturn]] void RaiseTokenError(int32_t code, std::string_view expected, const TToken& token);
// An error whose message has no arguments ("Blank SQL command").
[[noreturn]] void RaiseBlank(int32_t code);
// Errors whose only argument is the line ("Unexpected end of SQL command found at line %d").
[[noreturn]] void RaiseEndError(int32_t code, const TToken& lastToken);
[[noreturn]] void RaiseNestingError(int32_t limit, int32_t line, int32_t column);
// sqlInvalidNumber for a number's text as written (Windows-1252) at its line and column.
[[noreturn]] void RaiseInvalidNumber(std::string_view text, int32_t line, int32_t column);

// The common base of the SQL parsers: a lexer (not owned) and a copy of the current token.
class TQuillParser {
public:
    explicit TQuillParser(TQuillLexer& lexer)
        : FLexer(&lexer)
    {
    }
    TQuillParser() = default;
    virtual ~TQuillParser() = default;
    TQuillParser(const TQuillParser&) = delete;
    TQuillParser& operator=(const TQuillParser&) = delete;

    virtual void Parse() = 0;

    TQuillLexer* Lexer() const noexcept { return FLexer; }
    const TToken& CurrentToken() const noexcept { return FToken; }

protected:
    bool LoadCurrentToken();
    bool Advance();
    // Advance; without a next token raises the code with the current token's arguments.
    void AdvanceOrRaise(int32_t code);
    // Advance. Without a token and with raise set: 1008 with the last token's line. With an
    // empty set or code -1 the result of Advance. Otherwise a token of a kind in the set gives
    // true; another raises the code (raise set) or gives false.
    bool ExpectNextToken(TTokenKinds kinds, int32_t code, bool raise);
    int32_t Position() const { return FLexer->GetTokenPosition(); }
    // Restores a remembered position and reloads the current token.
    void Restore(int32_t position) { FLexer->SetTokenPosition(position, FToken); }
    bool AtEnd() const noexcept { return FToken.Kind == tktNone; }

    TQuillLexer* FLexer = nullptr;
    TToken FToken;
};

} // namespace quill
