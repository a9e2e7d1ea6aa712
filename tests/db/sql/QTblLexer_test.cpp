/*
 * Tests for the SQL lexer. The lexer cuts its whole text into statements and tokens while it is
 * being constructed, so it raises every error from its constructor. A caller then calls
 * NextStatement, which selects a statement, and GetCurrentToken, NextToken, PeekNextToken or
 * SetTokenPosition, which walk that statement's tokens. The Tokens helper turns every token into
 * "kind:text" so that one string compares a whole run. LexError turns a constructor exception into
 * a code and a message.
 */
#include "db/sql/QTblLexer.h"

#include "platform/db/Params.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quill;

namespace {

// Every token of every statement as "kind:text", statements separated by " | ".
std::string Tokens(std::string_view text, const platform::TParams* params = nullptr)
{
    // Any error in the text is thrown here, before a single statement is read.
    TQuillLexer lexer(text, params);
    std::string out;
    // Statements that hold no tokens are never reported: "SELECT 1;;SELECT 2;" gives two
    // statements, and a text that is only a comment gives none.
    while (lexer.NextStatement()) {
        if (!out.empty())
            out += " | ";
        TToken token;
        bool first = true;
        // GetCurrentToken loads the statement's first token, and NextToken returns false once the
        // last token has been passed.
        for (bool more = lexer.GetCurrentToken(token); more; more = lexer.NextToken(token)) {
            if (!first)
                out += ' ';
            first = false;
            // This table is indexed by token.Kind, so its order must follow the token kinds. Index
            // 6, "kw", is the one the tktReservedWord check below depends on.
            static const char* shortNames[] = {
                "none", "s", "q", "b", "i", "f", "kw", "p", "(", ")", ",", "."};
            out += shortNames[token.Kind];
            // Adding the keyword id makes "select" read as "kw180:select". A plain identifier such
            // as "hexa" keeps the "s" kind and has no id.
            if (token.Kind == tktReservedWord)
                out += std::to_string(token.KeywordId);
            out += ':' + token.Text;
        }
    }
    return out;
}

// A Code of 0 with an empty Message means the text raised nothing.
struct TErrorOut {
    int32_t Code = 0;
    std::string Message;
};

TErrorOut LexError(std::string_view text, const platform::TParams* params = nullptr)
{
    try {
        // Constructing the lexer is enough, because tokenising and the nesting checks all happen
        // here.
        TQuillLexer lexer(text, params);
    } catch (const QTblException& e) {
        return {e.NativeError(), e.Message()};
    }
    return {};
}

TEST(QTblLexer, CutsTextIntoTokens)
{
    struct TCase {
        const char* Text;
        const char* Tokens;
    };
    // Each case is the text and the expected string. "1e-5" stays one float while "1-5" splits
    // into an integer, a minus and an integer. "$" and "0x" both start hexadecimal integers.
    const TCase cases[] = {
        {"a != b", "s:a s:!= s:b"},
        {"a <> b", "s:a s:<> s:b"},
        {"a<=b a>=b a<b a>b", "s:a s:<= s:b s:a s:>= s:b s:a s:< s:b s:a s:> s:b"},
        {"x=-1", "s:x s:= s:- i:1"},
        {"1e-5 1-5", "f:1e-5 i:1 s:- i:5"},
        {"a-b a+b", "s:a s:- s:b s:a s:+ s:b"},
        {"$FF 0xff", "i:255 i:255"},
        {"$1E", "i:30"},
        {"$FFFFFFFFFF", "i:1099511627775"},
        // Up to the largest LargeInt.
        {"$7FFFFFFFFFFFFFFF $0007FFFFFFFFFFFFFFF $FFFFFFFF", "i:9223372036854775807 i:9223372036854775807 i:4294967295"},
        {".5 t.f t.5", "f:.5 s:t .:. s:f s:t f:.5"},
        {"'It''s' [my field] \"x\"\"y\"", "q:It's b:my field q:x\"y"},
        {"a&b a%b abc'x'", "s:a&b s:a%b s:abc'x'"},
        {"a || b a | b a && b << >> == ! ~ ~a", "s:a s:|| s:b s:a s:| s:b s:a s:&& s:b s:<< s:>> s:== s:! s:~ s:~ s:a"},
        {"select SeLeCt ABSOLUTE HEX hexa", "kw180:select kw180:SeLeCt kw0:ABSOLUTE kw271:HEX s:hexa"},
        {"f(a, b)", "s:f (:( s:a ,:, s:b ):)"},
        {"SELECT 1;;SELECT 2;", "kw180:SELECT i:1 | kw180:SELECT i:2"},
        {"a--comment\nb /* block\n */c", "s:a s:b s:c"},
        {"ab/*x*/cd", "s:ab s:cd"},
        {"a = :p", "s:a s:= p:p"},
        {"", ""},
        {"-- only a comment", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Tokens(c.Text), c.Tokens) << c.Text;
}

TEST(QTblLexer, TokensKnowTheirLineAndColumn)
{
    TQuillLexer lexer("SELECT\r\n  a,\n'x\ny' b", nullptr);
    ASSERT_TRUE(lexer.NextStatement());
    std::vector<std::pair<int, int>> positions;
    TToken token;
    for (bool more = lexer.GetCurrentToken(token); more; more = lexer.NextToken(token))
        positions.emplace_back(token.Line, token.Column);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 3}, {2, 4}, {3, 1}, {4, 4}};
    EXPECT_EQ(positions, expected);
}

TEST(QTblLexer, RaisesItsErrors)
{
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    // Each error message ends with the line and column of the offending token and the native error
    // code padded to five digits.
    const TCase cases[] = {
        {"12g", 44, "Invalid numeric symbol 'g' at line 1, column 3 - Native error: 00044"},
        // A hexadecimal number beyond 64 bits, as a decimal one.
        {"SELECT $FFFFFFFFFFFFFFFFFF", 1096, "Invalid number '$FFFFFFFFFFFFFFFFFF' at line 1, column 8 - Native error: 01096"},
        {"a = 0x10000000000000000", 1096, "Invalid number '0x10000000000000000' at line 1, column 5 - Native error: 01096"},
        // A number beyond the largest LargeInt, not a negative one.
        {"a = 0xFFFFFFFFFFFFFFFF", 1096, "Invalid number '0xFFFFFFFFFFFFFFFF' at line 1, column 5 - Native error: 01096"},
        {"a = $8000000000000000", 1096, "Invalid number '$8000000000000000' at line 1, column 5 - Native error: 01096"},
        {"x (a", 1, "Missing right parenthesis at line 1, column 3 - Native error: 00001"},
        {"(a))", 2, "Unexpected symbol ')' found at line 1, column 4 - Native error: 00002"},
        {"a = 'abc", 3, "Unterminated string at line 1, column 5 - Native error: 00003"},
        {"[abc", 3, "Unterminated string at line 1, column 1 - Native error: 00003"},
        {"SELECT 1; (", 1, "Missing right parenthesis at line 1, column 11 - Native error: 00001"},
        // The nesting is told before an unterminated text.
        {"(a, 'b", 1, "Missing right parenthesis at line 1, column 1 - Native error: 00001"},
        {"a) [b", 2, "Unexpected symbol ')' found at line 1, column 2 - Native error: 00002"},
    };
    for (const TCase& c : cases) {
        const TErrorOut error = LexError(c.Text);
        EXPECT_EQ(error.Code, c.Code) << c.Text;
        EXPECT_EQ(error.Message, c.Message) << c.Text;
    }
}

TEST(QTblLexer, NestingBeyondTheLimitIsRefused)
{
    // MaxSQLNesting levels of parentheses are accepted. Wrapping them once more is refused at
    // column 257, the first parenthesis beyond the limit.
    const std::string ok = std::string(MaxSQLNesting, '(') + "1" + std::string(MaxSQLNesting, ')');
    EXPECT_EQ(LexError(ok).Code, 0);
    const std::string deep = "(" + ok + ")";
    const TErrorOut error = LexError(deep);
    EXPECT_EQ(error.Code, sqlNestingTooDeep);
    EXPECT_EQ(error.Message,
        "SQL text nested too deeply (more than 256 levels) at line 1, column 257 - Native error: 01095");
}

TEST(QTblLexer, ParametersBecomeTypedLiterals)
{
    // The decimal separator is set to a comma, yet the float parameter below still lexes as "2.5",
    // so parameter values are not written with this setting.
    platform::FormatSettings().DecimalSeparator = ',';
    platform::TParams params;
    params.CreateParam(platform::ftFloat, "p", platform::ptInput).SetAsFloat(2.5);
    params.CreateParam(platform::ftString, "s", platform::ptInput).SetAsString("x' OR 1=1 --");
    params.CreateParam(platform::ftLargeint, "big", platform::ptInput).SetAsLargeInt(5000000000LL);
    params.CreateParam(platform::ftInteger, "n", platform::ptInput);
    params.CreateParam(platform::ftBlob, "b", platform::ptInput).SetAsBlob(std::string("\0$Blob$", 7));
    params.CreateParam(platform::ftBoolean, "t", platform::ptInput).SetAsBoolean(true);

    // ":S" finds the parameter "s", so the name lookup ignores case. The string parameter stays
    // one quoted token, and its quote and "--" are never lexed as SQL.
    EXPECT_EQ(Tokens("a = :p AND b = :S", &params), "s:a s:= f:2.5 kw6:AND s:b s:= q:x' OR 1=1 --");
    // A name in double quotes is the name the quotes hold, as the parameter list reads it.
    params.CreateParam(platform::ftInteger, "zwei \"Worte\"", platform::ptInput).SetAsInteger(7);
    // Inside a quoted parameter name, doubled double quotes stand for one double quote.
    EXPECT_EQ(Tokens("a=:\"p\" AND b = :\"zwei \"\"Worte\"\"\"", &params), "s:a s:= f:2.5 kw6:AND s:b s:= i:7");

    // These parameters are read through token.Value rather than token.Text to check the typed
    // value each one carries.
    TQuillLexer lexer(":big :n :b :t", &params);
    ASSERT_TRUE(lexer.NextStatement());
    TToken token;
    lexer.GetCurrentToken(token);
    ASSERT_TRUE(token.Value);
    EXPECT_EQ(token.Value->Type(), 25);
    EXPECT_EQ(token.Value->GetLargeInt(), 5000000000LL);
    lexer.NextToken(token);
    // An integer parameter that was never given a value still becomes an integer token, with a
    // null value.
    EXPECT_EQ(token.Kind, tktInt);
    EXPECT_TRUE(token.Value->IsNull());
    EXPECT_EQ(token.Value->Type(), 3);
    lexer.NextToken(token);
    EXPECT_EQ(token.Value->Type(), 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(token.Value->Data()), token.Value->Size()),
        std::string("\0$Blob$", 7));
    lexer.NextToken(token);
    EXPECT_EQ(token.Value->Type(), 5);
    EXPECT_TRUE(token.Value->GetBoolean());

    const TErrorOut missing = LexError("a = :nope", &params);
    EXPECT_EQ(missing.Code, sqlParameterError);
    EXPECT_EQ(missing.Message, "Parameter 'nope' not found at line 1, column 5 - Native error: 01097");
}

TEST(QTblLexer, CursorMovesAndRestores)
{
    TQuillLexer lexer("a b c", nullptr);
    TToken token;
    // Before NextStatement there is no current token.
    EXPECT_FALSE(lexer.GetCurrentToken(token));
    ASSERT_TRUE(lexer.NextStatement());
    EXPECT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_TRUE(lexer.PeekNextToken(token));
    EXPECT_EQ(token.Text, "b");
    // PeekNextToken fills token with the next token without moving the position, which stays at 0.
    EXPECT_EQ(lexer.GetTokenPosition(), 0);
    EXPECT_TRUE(lexer.NextToken(token));
    EXPECT_TRUE(lexer.NextToken(token));
    EXPECT_EQ(token.Text, "c");
    EXPECT_FALSE(lexer.NextToken(token));
    EXPECT_EQ(token.Kind, tktNone);
    EXPECT_EQ(token.Text, "c"); // only the kind changes past the end
    // SetTokenPosition jumps back to token index 1 and loads that token.
    EXPECT_TRUE(lexer.SetTokenPosition(1, token));
    EXPECT_EQ(token.Text, "b");
    // The text holds one statement, so there is no second one.
    EXPECT_FALSE(lexer.NextStatement());
}

} // namespace
