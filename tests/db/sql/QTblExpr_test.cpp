/*
 * Tests the SQL expression layer: parsing search conditions and value expressions into trees
 * printed as text shapes, evaluating them with three-valued logic, binding field references to
 * column sources, accumulating aggregates, placing WHERE conjuncts on an operator tree, and
 * running sub-queries through an evaluation context. TFakeSource plays a relational operator with
 * fixed columns; a test sets its public Row, and every field bound to it then reads that row.
 * TFakeContext records each sub-query's text and parameters and answers with a fixed column.
 * Fixture tests run with '.' as decimal separator, and the previous format settings are put back
 * afterwards.
 */
#include "SqlTestSupport.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/db/Params.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace quill;
using namespace sqltest;

namespace {

class QTblExprTest : public ::testing::Test {
protected:
    // The format settings are process-wide. Forcing '.' makes texts such as '3.5' and '900.5'
    // parse, and float results print, the same whatever the platform's locale says.
    void SetUp() override
    {
        // FormatSettings() returns the settings themselves, so this copies them before the next
        // line changes them.
        FSaved = platform::FormatSettings();
        platform::FormatSettings().DecimalSeparator = '.';
    }
    // Restores the copy so tests that run later see the settings as they were before this fixture.
    void TearDown() override { platform::FormatSettings() = FSaved; }

private:
    // The settings as they were before SetUp changed the decimal separator.
    platform::TFormatSettings FSaved;
};

// Parses the text as a search condition and prints its tree. Nothing is bound, so fields appear as
// written, with their qualifier if one is given.
std::string ConditionShape(const std::string& text)
{
    TParsed parsed = ParseCondition(text);
    return Shape(parsed.Expression->Root());
}

// Same as ConditionShape, but for a value expression, which need not be Boolean.
std::string ValueShape(const std::string& text)
{
    TParsed parsed = ParseValue(text);
    return Shape(parsed.Expression->Root());
}

// Evaluates without a context (nullptr), so only constants, operators and functions give values. A
// sub-query raises an error here, as SubQueriesRunOnceAndKeepSQLSemantics checks. ValueText prints
// "Type:value" or "NULL:Type".
std::string EvaluateValue(const std::string& text)
{
    TParsed parsed = ParseValue(text);
    return ValueText(parsed.Expression->Evaluate(nullptr));
}

// Like EvaluateValue, but the text must parse as a Boolean search condition.
std::string EvaluateCondition(const std::string& text)
{
    TParsed parsed = ParseCondition(text);
    return ValueText(parsed.Expression->Evaluate(nullptr));
}

TEST_F(QTblExprTest, ParsesConditionsIntoTrees)
{
    struct TCase {
        const char* Text;
        const char* Shape;
    };
    // OR stays binary and nests to the left, while AND merges into one node that holds every
    // conjunct. When the left operand is a parenthesised AND, its conjuncts follow the right
    // operand's, as the fourth case shows: AND(=(c,3),=(a,1),=(b,2)). NOT IN and NOT EXISTS on a
    // sub-query print as one node with a NOT prefix. The sub-query text is kept re-tokenised
    // between brackets, e.g. "MAX ( x )". Operators that have no printed name show as "op"
    // followed by their code.
    const TCase cases[] = {
        {"a = 1 OR b = 2 OR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
        {"a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
        {"a = 1 && b = 2", "AND(=(a,1),=(b,2))"},
        {"(a = 1 AND b = 2) AND c = 3", "AND(=(c,3),=(a,1),=(b,2))"},
        {"(a = 1 AND b = 2) AND (c = 3 AND d = 4)", "AND(=(a,1),=(b,2),=(c,3),=(d,4))"},
        {"NOT a = 1", "NOT(=(a,1))"},
        {"! a <> 1", "NOT(<>(a,1))"},
        {"NOT EXISTS (SELECT x FROM t)", "NOT EXISTS[SELECT x FROM t]()"},
        {"x = NULL", "=(x,NULL)"},
        {"a+b>3", ">(+(a,b),3)"},
        {"a<3 AND b>=c AND d<=e AND f==g AND h!=i",
            "AND(<(a,3),>=(b,c),<=(d,e),=(f,g),<>(h,i))"},
        {"x IN (1, 2, 3)", "op10(x,1,2,3)"},
        {"x NOT IN (1)", "op11(x,1)"},
        {"x IN (SELECT name FROM t WHERE name = 'O''Brien')",
            "INSUB[SELECT name FROM t WHERE name = 'O''Brien'](x)"},
        {"x NOT IN (SELECT t.id FROM [my t] t)", "NOT INSUB[SELECT t.id FROM [my t] t](x)"},
        {"x = (SELECT MAX(x) FROM t)", "=(x,SUB[SELECT MAX ( x ) FROM t]())"},
        {"x NOT BETWEEN 1 AND 5", "op13(x,1,5)"},
        {"x BETWEEN 1 AND 5 AND y = 2", "AND(op12(x,1,5),=(y,2))"},
        {"t.a LIKE 'x%' OR b NOT LIKE 'y'", "OR(LIKE(t.a,'x%'),NOT LIKE(b,'y'))"},
        {"a IS NULL OR b IS NOT NULL", "OR(IS NULL(a),IS NOT NULL(b))"},
        {"COUNT(*) > 1", ">(COUNT(*)(),1)"},
        {"COUNT(DISTINCT a) > 1 AND COUNT DISTINCT (b) > 2",
            "AND(>(COUNT DISTINCT(a),1),>(COUNT DISTINCT(b),2))"},
        {"CAST(NULL AS INTEGER) IS NULL", "IS NULL(CAST:Integer(NULL))"},
        {"a = 1 IS NOT UNKNOWN", "IS NOT NULL(=(a,1))"},
        {"a = 1 IS UNKNOWN", "IS NULL(=(a,1))"},
        // A test is never unknown: an unknown comparison reads as the test's answer for it.
        {"a = 1 IS FALSE", "NOT(ISNULL(=(a,1),true))"},
        {"a = 1 IS NOT FALSE", "ISNULL(=(a,1),true)"},
        {"a = 1 IS TRUE", "ISNULL(=(a,1),false)"},
        {"a = 1 IS NOT TRUE", "NOT(ISNULL(=(a,1),false))"},
        {"YEAR(d) = 2024", "=(YEAR(d),2024)"},
        {"[count] > 1", ">(count,1)"},
        {"ISNULL(a)", "ISNULL(a)"},
        {"TRUE", "true"},
    };
    // Streaming the text names the failing case, since one test holds every case.
    for (const TCase& c : cases)
        EXPECT_EQ(ConditionShape(c.Text), c.Shape) << c.Text;
}

TEST_F(QTblExprTest, ParsesValueExpressionsIntoTrees)
{
    struct TCase {
        const char* Text;
        const char* Shape;
    };
    // Subtraction becomes addition of a negation, e.g. "a - b * c" gives +(a,*(-(b),c)). A '+'
    // with a text operand becomes '||', and chained '||' merges into one node, while '*' nests to
    // the left. TOSTRING and TODATE print only their first argument, whereas HEX keeps its second
    // as a child. Hexadecimal constants "$FF" and "0x10" are already decimal 255 and 16 in the
    // tree.
    const TCase cases[] = {
        {"a - b * c", "+(a,*(-(b),c))"},
        {"-2 * 3", "*(-(2),3)"},
        {"a * b * c", "*(*(a,b),c)"},
        {"'x' + name", "||('x',name)"},
        {"name || 'x' || 1", "||(name,'x',1)"},
        {"a + b", "+(a,b)"},
        {"(a + 1) * 2", "*(+(a,1),2)"},
        {"a MOD 3 % 2", "MOD(MOD(a,3),2)"},
        {"a & 1 | b << 2 SHR 1 XOR c", "XOR(SHR(SHL(op69(op68(a,1),b),2),1),c)"},
        {"~a", "op67(a)"},
        {"SUBSTRING(name FROM 2 FOR 3)", "op34(name,2,3)"},
        {"SUBSTRING(name, 2)", "op34(name,2)"},
        {"POSITION('b' IN name)", "op33('b',name)"},
        {"LENGTH(name)", "op32(name)"},
        {"UPPER(LOWER(TRIM(name)))", "UPPER(LOWER(TRIM(name)))"},
        {"TOSTRING(d, 'YYYY')", "op45(d)"},
        {"TODATE('1.2.2024', 'D.M.YYYY')", "op44('1.2.2024')"},
        {"EXTRACT(MONTH FROM d)", "MONTH(d)"},
        {"HEX(a, 2)", "HEX(a,2)"},
        {"RAND", "RANDOM()"},
        {"ROUND(x)", "ROUND(x)"},
        {"POW(2, 3)", "POWER(2,3)"},
        {"CURRENT_DATE", "op42()"},
        {"LASTAUTOINC(MEMORY t PASSWORD 'pw')", "LASTAUTOINC()"},
        {"ISNULL(a, 0)", "ISNULL(a,0)"},
        {"SUM(a * 2)", "SUM(*(a,2))"},
        {"NULL", "NULL"},
        {"t.*", "t.*"},
        {"$FF + 0x10", "+(255,16)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ValueShape(c.Text), c.Shape) << c.Text;
}

TEST_F(QTblExprTest, RaisesParseErrorsWithTokenAndPosition)
{
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    // Each case gives the expected code and message. Positions are one-based line and column of
    // the offending token's first character: in "(a + b) > 3" the 'a' is at column 2, and in "a =
    // 1 IS NULL" the NULL starts at column 10.
    const TCase cases[] = {
        {"(a + b) > 3", 1041, "Boolean expression expected, but 'a' found at line 1, column 2"},
        {"a = 1 IS NULL", 1044, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, column 10"},
        {"a = 1 IS MAYBE", 1042, "Unexpected token 'MAYBE' found at line 1, column 10"},
        {"a = 1 IS NOT 5", 1043, "Unexpected token '5' found at line 1, column 14"},
        {"a IS TRUE", 1041, "Boolean expression expected, but 'a' found at line 1, column 1"},
        {"a = :p", 1041, "Boolean expression expected, but 'a' found at line 1, column 1"},
        {"count > 1", 2104, "'(' symbol expected, but '>' found at line 1, column 7"},
        {"SUM(a b) > 1", 2106, "')' symbol expected, but 'b' found at line 1, column 7"},
        {"SUM() > 1", 2105, "Argument expected for function 'SUM' at line 1, column 5"},
        {"COUNT(* x) > 1", 2103, "')' symbol expected, but 'x' found at line 1, column 9"},
        {"CAST(a AS FOO) = 1", 2115, "Cannot convert an expression to specified type: 'unknown'"},
        {"CAST(a AS INTEGER x) = 1", 2116, "')' symbol expected, but 'x' found at line 1, column 19"},
        {"UPPER() = 'A'", 2096, "String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
        {"UPPER 'a' = 'A'", 2094, "'(' symbol expected, but 'a' found at line 1, column 7"},
        {"ROUND(a, ) = 1", 83, "Argument expected for function 'ROUND' at line 1, column 10"},
        {"MOD(a) = 1", 81, "Token ',' expected, but ')' found at line 1, column 6"},
        {"ABS a = 1", 78, "'(' symbol expected, but 'a' found at line 1, column 5"},
        {"ABS(a b) = 1", 80, "')' symbol expected, but 'b' found at line 1, column 7"},
        {"YEAR d = 1", 71, "'(' symbol expected, but 'd' found at line 1, column 6"},
        {"EXTRACT(YEAR d) = 1", 75, "FROM or ',' expected, but 'd' found at line 1, column 14"},
        {"YEAR(d x) = 1", 72, "')' symbol expected, but 'x' found at line 1, column 8"},
        {"TODATE(a, b) = 1", 2144, "Const DateFormat string expected, but 'b' found at line 1, column 11"},
        {"TODATE(a b) = 1", 2143, "Token ',' expected, but 'b' found at line 1, column 10"},
        {"SUBSTRING(a TO 1) = 'x'", 2128,
            "Token ',' or 'from' expected, but 'TO' found at line 1, column 13"},
        {"POS(a x) = 1", 2135, "Token ',' or 'IN' expected, but 'x' found at line 1, column 7"},
        {"LENGTH(a b) = 1", 2139, "')' symbol expected, but 'b' found at line 1, column 10"},
        {"ISNULL(a b)", 67, "')' symbol expected, but 'b' found at line 1, column 10"},
        {"LASTAUTOINC(MEMORY) = 1", 2152, "Table name expected, but ')' found at line 1, column 19"},
        {"a = (1 2)", 2111, "')' symbol expected, but '2' found at line 1, column 8"},
        {"a = 1 OR", 1041, "Boolean expression expected, but 'OR' found at line 1, column 7"},
        {"a = 12abc", 1096, "Invalid number '12abc' at line 1, column 5 - Native error: 01096"},
        // A hexadecimal number needs digits after "$" or "0x", and nothing else; "x" makes one
        // only behind a lone leading zero.
        {"a = 0x", 1096, "Invalid number '0x' at line 1, column 5"},
        {"a = $", 1096, "Invalid number '$' at line 1, column 5"},
        {"a = $ - 1", 1096, "Invalid number '$' at line 1, column 5"},
        {"a = 0x OR b = 1", 1096, "Invalid number '0x' at line 1, column 5"},
        {"a = 0x1.5", 1096, "Invalid number '0x1.5' at line 1, column 5"},
        {"a = $1e+5", 1096, "Invalid number '$1e+5' at line 1, column 5"},
        {"a = 0x1E-5", 1096, "Invalid number '0x1E-5' at line 1, column 5"},
        {"a = 0xx1", 1096, "Invalid number '0xx1' at line 1, column 5"},
        {"a = 12x34", 1096, "Invalid number '12x34' at line 1, column 5"},
        {"a = 00x1F", 1096, "Invalid number '00x1F' at line 1, column 5"},
        {"a = 1.5x2", 1096, "Invalid number '1.5x2' at line 1, column 5"},
    };
    for (const TCase& c : cases) {
        // ErrorOf runs the parse and returns the code and message of what it raised. The parsed
        // result is thrown away; only the error matters.
        const TError error = ErrorOf([&] { ParseCondition(c.Text); });
        EXPECT_EQ(error.Code, c.Code) << c.Text;
        // Both messages are cut before " - Native error", so an expectation may carry that suffix
        // or not. The code it repeats is checked on the line above.
        EXPECT_EQ(error.Message.substr(0, error.Message.find(" - Native error")),
            std::string(c.Message).substr(0, std::string(c.Message).find(" - Native error")))
            << c.Text;
    }
}

TEST_F(QTblExprTest, ComputesValuesOfFunctionsAndOperators)
{
    struct TCase {
        const char* Text;
        const char* Value;
    };
    // Integer division truncates, so 7 / 2 gives 3, while one float operand gives Float 3.5. '+'
    // with a NULL integer gives NULL, but '||' reads a NULL text as empty. UPPER('') gives a NULL
    // text. ROUND and TRUNC of a float without digits give LargeInt, and with digits give Float.
    // In "- 2147483648" the constant exceeds the Integer range before it is negated, so the result
    // is LargeInt. HEX's second argument selects the "0x" or "$" form. Date parts come back as
    // Word.
    const TCase cases[] = {
        {"7 / 2", "Integer:3"},
        {"7.0 / 2", "Float:3.5"},
        {"1 + CAST(NULL AS INTEGER)", "NULL:Integer"},
        {"'a' || CAST(NULL AS STRING)", "String:a"},
        {"CAST(NULL AS STRING) || 'a'", "String:a"},
        {"'ab' + 1", "String:ab1"},
        {"UPPER('abc')", "String:ABC"},
        {"UPPER(12)", "String:12"},
        {"UPPER('')", "NULL:String"},
        {"LOWER('ÄB')", "String:äb"},
        {"TRIM('  x  ') || '|'", "String:x|"},
        {"LTRIM('  x  ') || '|'", "String:x  |"},
        {"RTRIM('  x  ') || '|'", "String:  x|"},
        {"LENGTH('')", "Integer:0"},
        {"LENGTH('abc')", "Integer:3"},
        {"POSITION('b' IN 'abc')", "Integer:2"},
        {"POS('x', 'abc')", "Integer:0"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "String:bcd"},
        {"SUBSTRING('abc', 2)", "String:bc"},
        {"SUBSTRING('abc' FROM 0 FOR 2)", "String:ab"},
        {"SUBSTRING('abc' FROM 5)", "NULL:String"},
        {"HEX(255)", "String:000000FF"},
        {"HEX(255, 2)", "String:0x000000ff"},
        {"HEX(255, 1)", "String:$000000FF"},
        {"ROUND(2.5)", "LargeInt:3"},
        {"ROUND(3.14159, 2)", "Float:3.14"},
        {"ROUND(5)", "Integer:5"},
        {"TRUNCATE(2.789, 1)", "Float:2.7"},
        {"TRUNC(-2.7)", "LargeInt:-2"},
        {"MOD(-7, 3)", "LargeInt:-1"},
        {"POWER(2, 10)", "LargeInt:1024"},
        {"ABS(-3)", "Integer:3"},
        {"SIGN(-2.5)", "Integer:-1"},
        {"CEILING(2.1)", "Integer:3"},
        {"FLOOR(-2.1)", "Integer:-3"},
        {"5 & 3", "Integer:1"},
        {"5 | 3", "Integer:7"},
        {"5 XOR 3", "Integer:6"},
        {"1 << 4", "Integer:16"},
        {"256 >> 4", "Integer:16"},
        {"~0", "Integer:-1"},
        {"$FF + 1", "Integer:256"},
        {"5000000000 + 1", "LargeInt:5000000001"},
        {"- 2147483648", "LargeInt:-2147483648"},
        {"CAST('12' AS INTEGER)", "Integer:12"},
        {"CAST(NULL AS INTEGER)", "NULL:Integer"},
        {"CAST(1 AS BOOLEAN)", "Boolean:true"},
        {"ISNULL(5, 'x')", "Integer:5"},
        {"ISNULL(CAST(NULL AS INTEGER) + 1, 7)", "Integer:7"},
        {"YEAR(TODATE('10.03.2024', 'DD.MM.YYYY'))", "Word:2024"},
        {"QUARTER(TODATE('10.03.2024', 'DD.MM.YYYY'))", "Word:1"},
        {"MONTHNAME(TODATE('10.03.2024', 'DD.MM.YYYY'))", "String:March"},
        {"DAYNAME(TODATE('07.01.2024', 'DD.MM.YYYY'))", "String:Sunday"},
        {"WEEKDAY(TODATE('07.01.2024', 'DD.MM.YYYY'))", "Word:1"},
        {"DAYOFWEEK(TODATE('07.01.2024', 'DD.MM.YYYY'))", "Word:7"},
        {"HOUR(TODATE('07.01.2024 13:45:10', 'DD.MM.YYYY HH24:NN:SS'))", "Word:13"},
        {"TOSTRING(TODATE('10.03.2024', 'DD.MM.YYYY'), 'YYYY-MM-DD')", "String:2024-03-10"},
        {"TOSTRING(NULL, 'YYYY')", "NULL:unknown"},
        {"YEAR(NULL)", "NULL:Word"},
    };
    // Each case parses and evaluates a fresh expression, so no case sees another's state.
    for (const TCase& c : cases)
        EXPECT_EQ(EvaluateValue(c.Text), c.Value) << c.Text;

    // The result type of CURRENT_DATE is known from parsing alone. Its value is compared with the
    // platform's current date.
    TParsed today = ParseValue("CURRENT_DATE");
    EXPECT_EQ(today.Expression->GetResultType(), sqlDate);
    EXPECT_EQ(today.Expression->Evaluate(nullptr).GetDateTime(), platform::Date());
}

TEST_F(QTblExprTest, FunctionsRaiseTheirErrors)
{
    struct TCase {
        const char* Text;
        int32_t Code;
    };
    // Only codes are compared here. Code 0 marks errors raised outside the SQL layer that carry no
    // code, as the TODATE comment below says.
    const TCase cases[] = {
        {"LENGTH(12)", 2121},
        {"SUBSTRING('abc' FROM 1.5)", 2107},
        {"CAST('x' AS INTEGER)", 2093},
        {"ISNULL(CAST(NULL AS FLOAT), 5)", 68},
        // TODATE passes the date formatter's own errors on (0: the platform's conversion errors).
        {"TODATE('nonsense', 'DD.MM.YYYY')", 0},
        {"TODATE('32.01.2024', 'DD.MM.YYYY')", 0},
        {"TODATE('01:30 XM', 'HH12:NN AMPM')", 2146},
        {"TOSTRING(5, 'YYYY')", 2140},
        {"1 / 0", 2090},
        {"-'x'", 0}, // not an arithmetic expression: the text is left over
    };
    for (const TCase& c : cases) {
        const TError error = ErrorOf([&] { EvaluateValue(c.Text); });
        // The message is printed on failure so an unexpected code shows what was raised instead.
        EXPECT_EQ(error.Code, c.Code) << c.Text << ": " << error.Message;
    }

    // A Date cell whose day stands for no calendar date (as a damaged record may hold) is
    // refused by every function that takes a date, never read as month 0.
    TQTblValue noDate;
    // SetDate takes the raw day count. This one is the invalid day the comment above describes; no
    // calendar date is built from it.
    noDate.SetDate(3000000);
    // Tries each operator code from opYear through opMSecond. The empty third argument is the
    // format text, which these functions take without reading.
    for (uint8_t code = opYear; code <= opMSecond; ++code) {
        TQTblExprNodeDateFunction node(code, std::make_unique<TQTblExprNodeConst>(noDate), "");
        // obOperatorName names the function whose check failed.
        EXPECT_EQ(ErrorOf([&] { node.Evaluate(nullptr); }).Code, sqlInvalidDateValue) << obOperatorName(code);
    }
    // TOSTRING needs its format text to reach the date, so it is built on its own. Here the full
    // message, native code included, is checked.
    TQTblExprNodeDateFunction text(opToString, std::make_unique<TQTblExprNodeConst>(noDate), "DD MONTH YYYY");
    EXPECT_EQ(ErrorOf([&] { text.Evaluate(nullptr); }).Message,
        "Invalid date value in SQL function TOSTRING - Native error: 01101");
}

TEST_F(QTblExprTest, ConditionsFollowThreeValuedLogic)
{
    struct TCase {
        const char* Text;
        const char* Value;
    };
    // AND with a false operand is false whichever side the NULL is on, and OR with a true operand
    // is true. IN with a NULL item is NULL only when no item matches: 1 IN (1, NULL) is true.
    // BETWEEN with a NULL upper bound: 0 already fails 0 >= 1, so the result is false, while 5
    // passes the lower bound and the result is NULL. '2' IN (1, 2) compares the text with the
    // numbers and matches.
    const TCase cases[] = {
        {"NULL = NULL", "NULL:Boolean"},
        {"1 = NULL", "NULL:Boolean"},
        {"NULL <> 1", "NULL:Boolean"},
        {"NOT (1 = NULL)", "NULL:Boolean"},
        {"1 = NULL AND 1 = 2", "Boolean:false"},
        {"1 = 2 AND 1 = NULL", "Boolean:false"},
        {"1 = 1 AND 1 = NULL", "NULL:Boolean"},
        {"1 = 1 OR 1 = NULL", "Boolean:true"},
        {"1 = NULL OR 1 = 1", "Boolean:true"},
        {"1 = NULL OR 1 = 2", "NULL:Boolean"},
        {"(1 = NULL OR 1 = 2) AND 1 = 2", "Boolean:false"},
        {"1 = NULL OR (1 = 2 AND 1 = 3)", "NULL:Boolean"},
        {"2 IN (1, NULL)", "NULL:Boolean"},
        {"1 IN (1, NULL)", "Boolean:true"},
        {"NULL IN (1)", "NULL:Boolean"},
        {"2 NOT IN (1, NULL)", "NULL:Boolean"},
        {"3 NOT IN (1, 2)", "Boolean:true"},
        {"'2' IN (1, 2)", "Boolean:true"},
        {"5 BETWEEN 1 AND NULL", "NULL:Boolean"},
        {"0 BETWEEN 1 AND NULL", "Boolean:false"},
        {"2 BETWEEN 1 AND 3", "Boolean:true"},
        {"2 NOT BETWEEN 1 AND 3", "Boolean:false"},
        {"'abc' LIKE 'a%'", "Boolean:true"},
        {"'abc' LIKE 'A%'", "Boolean:false"},
        {"'abc' NOT LIKE '_b_'", "Boolean:false"},
        // A NULL operand of LIKE reads as the empty text.
        {"NULL LIKE '%'", "Boolean:true"},
        {"NULL NOT LIKE '%'", "Boolean:false"},
        {"NULL LIKE 'a%'", "Boolean:false"},
        {"'abc' NOT LIKE NULL", "Boolean:true"},
        {"CAST(NULL AS STRING) NOT LIKE 'a%'", "Boolean:true"},
        {"NULL IS NULL", "Boolean:true"},
        {"1 IS NOT NULL", "Boolean:true"},
        {"'b' > 'a' AND 'a' < 'B'", "Boolean:true"},
        {"5 = '5'", "Boolean:true"},
        {"1 <= 1 AND 2 >= 3", "Boolean:false"},
        {"ISNULL(CAST(NULL AS INTEGER) + 1)", "Boolean:true"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EvaluateCondition(c.Text), c.Value) << c.Text;

    TQTblValue number;
    number.SetInteger(1);
    // IsConditionTrue raises the code it is given (47 here) when the value is not Boolean. The
    // message carries the value's type number.
    const TError error = ErrorOf([&] { IsConditionTrue(number, 47); });
    EXPECT_EQ(error.Code, 47);
    EXPECT_EQ(error.Message, "Filter expression should be Boolean. Filter type = 3 - Native error: 00047");
}

// --- A relational operator of a few columns and rows, and operator trees of them.

class TFakeSource : public TQTblColumnSource {
public:
    // One column. Rows[i] is its value in row i, and a NULL is a value typed by Null(type).
    struct TColumn {
        std::string Name;
        uint8_t Type;
        std::vector<TQTblValue> Rows;
    };

    // With left and right set, the source is a join whose columns are the left input's followed by
    // the right input's. Owner relies on that order. The inputs are not owned and must outlive
    // this source. The outer and grouping flags are what IsOuterJoin and IsGrouping report to
    // PushDownConjuncts.
    TFakeSource(std::string table, std::vector<TColumn> columns, TFakeSource* left = nullptr,
        TFakeSource* right = nullptr, bool outer = false, bool grouping = false)
        : FTable(std::move(table))
        , FColumns(std::move(columns))
        , FLeft(left)
        , FRight(right)
        , FOuter(outer)
        , FGrouping(grouping)
    {
    }

    // The row that GetFieldValue reads for every column. Tests move it between evaluations. It
    // must stay below the row count of every column read.
    size_t Row = 0;
    // Shapes of the conditions AddFilter received, in the order they came.
    std::vector<std::string> Filters;

    // Counts the columns whose name matches, keeping only those owned by the qualifier's table
    // when a qualifier is given. The count lets the caller tell no match (0) from an ambiguous one
    // (more than 1). Indices go into result only when it is not null.
    int32_t FindFields(std::string_view name, std::string_view qualifier, bool, std::vector<int32_t>* result,
        bool) override
    {
        int32_t count = 0;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const std::string& owner = Owner(i);
            if ((qualifier.empty() || SameName(qualifier, owner)) && SameName(name, FColumns[i].Name)) {
                ++count;
                if (result)
                    result->push_back(static_cast<int32_t>(i));
            }
        }
        return count;
    }
    std::string GetFieldName(int32_t index, bool) override { return FColumns[static_cast<size_t>(index)].Name; }
    // Hands out the column's value at the current Row through ShareTo. Nothing checks the index or
    // the row, so both must exist.
    void GetFieldValue(TQTblValue& value, int32_t index, bool, bool) override
    {
        FColumns[static_cast<size_t>(index)].Rows[Row].ShareTo(value);
    }
    // Sizes are not modelled; every column reports 0.
    int32_t GetFieldSize(int32_t) override { return 0; }
    uint8_t GetFieldType(int32_t index) override { return FColumns[static_cast<size_t>(index)].Type; }
    int32_t LastAutoInc(const std::string&, const std::string&, bool) override { return 0; }
    // Side 0 is the left input and any other side is the right. A plain table has neither and
    // returns null.
    TQTblColumnSource* InputSource(int side) const override { return side == 0 ? FLeft : FRight; }
    bool IsOuterJoin() const override { return FOuter; }
    bool IsGrouping() const override { return FGrouping; }
    // Only the printed shape is kept, so tests can compare placement as text. The condition itself
    // is destroyed when this returns.
    void AddFilter(std::unique_ptr<TQTblExpression> condition) override
    {
        Filters.push_back(Shape(condition->Root()));
    }

private:
    // The table a column belongs to: a join's columns belong to its inputs' tables.
    std::string Owner(size_t index) const
    {
        // A plain table owns all its columns. In a join, indices below the left input's column
        // count belong to the left table and the rest to the right table. For a join of tables a
        // (x, z) and b (y), index 2 belongs to b.
        if (!FLeft)
            return FTable;
        return index < FLeft->FColumns.size() ? FLeft->FTable : FRight->FTable;
    }

    std::string FTable;
    std::vector<TColumn> FColumns;
    TFakeSource* FLeft;
    TFakeSource* FRight;
    bool FOuter;
    bool FGrouping;
};

// Helpers that build one typed value each; the setter chosen gives the value's type.
TQTblValue Int(int32_t n)
{
    TQTblValue v;
    v.SetInteger(n);
    return v;
}
TQTblValue Flt(double d)
{
    TQTblValue v;
    v.SetFloat(d);
    return v;
}
TQTblValue Str(const char* s)
{
    TQTblValue v;
    v.SetString(s);
    return v;
}
// InitType sets only the type, giving a typed NULL that ValueText prints as "NULL:Type".
TQTblValue Null(uint8_t type)
{
    TQTblValue v;
    v.InitType(type);
    return v;
}

// Table t, four rows: a = 1, 1, 2, NULL; f = 1, 2, NULL, 4; s = "bx", "ay", "bz", "c".
TFakeSource Numbers()
{
    return TFakeSource("t",
        {{"a", sqlInteger, {Int(1), Int(1), Int(2), Null(sqlInteger)}},
            {"f", sqlFloat, {Flt(1), Flt(2), Null(sqlFloat), Flt(4)}},
            {"s", sqlString, {Str("bx"), Str("ay"), Str("bz"), Str("c")}}});
}

TEST_F(QTblExprTest, FieldsReadTheBoundOperatorsCurrentRow)
{
    TFakeSource source = Numbers();
    TParsed parsed = ParseCondition("t.f * 2 > 3 AND s LIKE 'b%'");
    parsed.Expression->Bind(&source);
    std::string results;
    // Row 0: f * 2 = 2, not above 3, so false. Row 1: 4 > 3, but "ay" fails LIKE 'b%', so false.
    // Row 2: f is NULL and "bz" matches, and NULL AND true gives NULL. Row 3: 8 > 3, but "c"
    // fails, so false.
    for (source.Row = 0; source.Row < 4; ++source.Row)
        results += ValueText(parsed.Expression->Evaluate(nullptr)) + " ";
    EXPECT_EQ(results, "Boolean:false Boolean:false NULL:Boolean Boolean:false ");

    // Two columns named a in one table make FindFields return 2. Bind reports that with the same
    // code and message as no match, printing the empty qualifier as ".a".
    TFakeSource twice("t", {{"a", sqlInteger, {Int(1)}}, {"a", sqlInteger, {Int(2)}}});
    TParsed ambiguous = ParseCondition("a = 1");
    TError error = ErrorOf([&] { ambiguous.Expression->Bind(&twice); });
    EXPECT_EQ(error.Code, 2108);
    EXPECT_EQ(error.Message, "Field '.a' not found - Native error: 02108");

    // The qualifier x owns no column of t, so the field is not found even though t has a column a.
    TParsed unknown = ParseCondition("x.a = 1");
    error = ErrorOf([&] { unknown.Expression->Bind(&source); });
    EXPECT_EQ(error.Message, "Field 'x.a' not found - Native error: 02108");

    // Before Bind, a field has no type (sqlUnknown) and no size.
    TParsed unbound = ParseValue("a");
    EXPECT_EQ(unbound.Expression->GetResultType(), sqlUnknown);
    EXPECT_EQ(unbound.Expression->GetResultSize(), 0);
    // An expression built from nullptr has nothing to evaluate, and Evaluate raises 1070.
    EXPECT_EQ(ErrorOf([] { TQTblExpression(nullptr).Evaluate(nullptr); }).Code, 1070);
}

// The order is needed: Bind, then AggregateReset to start a group, then one AggregateAccumulate
// per row, with the source's Row set to the row to add. Evaluate then returns the aggregate over
// the first rows rows of the source.
std::string Aggregate(const std::string& text, TFakeSource& source, size_t rows)
{
    TParsed parsed = ParseValue(text);
    parsed.Expression->Bind(&source);
    parsed.Expression->AggregateReset();
    for (source.Row = 0; source.Row < rows; ++source.Row)
        parsed.Expression->AggregateAccumulate(nullptr);
    return ValueText(parsed.Expression->Evaluate(nullptr));
}

TEST_F(QTblExprTest, AggregatesAccumulateAGroup)
{
    TFakeSource source = Numbers();
    struct TCase {
        const char* Text;
        size_t Rows;
        const char* Value;
    };
    // Over Numbers(): COUNT(a) skips the NULL in row 3, giving 3. The distinct values of a are {1,
    // 2}. SUM(a) = 1 + 1 + 2 = 4. AVG(a) over 3 rows is 4 / 3, which truncates to 1. AVG(f) over 2
    // rows is (1 + 2) / 2 = 1.5. An empty group gives NULL of the aggregate's type. COUNT(*) * 2 +
    // SUM(a) = 4 * 2 + 4 = 12.
    const TCase cases[] = {
        {"COUNT(*)", 4, "Integer:4"},
        {"COUNT(a)", 4, "Integer:3"},
        {"COUNT(DISTINCT a)", 4, "Integer:2"},
        {"SUM(a)", 4, "LargeInt:4"},
        {"SUM(DISTINCT a)", 4, "LargeInt:3"},
        {"SUM(a)", 0, "NULL:LargeInt"},
        {"SUM(f)", 0, "NULL:Float"},
        {"SUM(f)", 4, "Float:7"},
        {"AVG(a)", 3, "Integer:1"},
        {"AVG(f)", 2, "Float:1.5"},
        {"AVG(a)", 0, "NULL:Integer"},
        {"MIN(a)", 4, "Integer:1"},
        {"MAX(s)", 4, "String:c"},
        {"MAX(f)", 0, "NULL:Float"},
        {"COUNT(*) * 2 + SUM(a)", 4, "LargeInt:12"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Aggregate(c.Text, source, c.Rows), c.Value) << c.Text << " over " << c.Rows;

    // SUM refuses a text column as soon as the first row is added.
    EXPECT_EQ(ErrorOf([&] { Aggregate("SUM(s)", source, 1); }).Message,
        "Not numeric argument in numeric operator 'sum' - Native error: 02109");

    // A second group starts with nothing seen.
    TParsed distinct = ParseValue("COUNT(DISTINCT a)");
    distinct.Expression->Bind(&source);
    for (int group = 0; group < 2; ++group) {
        distinct.Expression->AggregateReset();
        // Rows 0 to 2 hold a = 1, 1, 2, so each group sees two distinct values.
        for (source.Row = 0; source.Row < 3; ++source.Row)
            distinct.Expression->AggregateAccumulate(nullptr);
        EXPECT_EQ(ValueText(distinct.Expression->Evaluate(nullptr)), "Integer:2");
    }
}

// Values of a column type, its bounds among them.
std::vector<TQTblValue> SampleValues(uint8_t type)
{
    // Each call of add builds a value with the given setter and appends it. Types with no case
    // give an empty list, and a column of that type then has no rows.
    std::vector<TQTblValue> values;
    auto add = [&](auto set) {
        TQTblValue value;
        set(value);
        values.push_back(std::move(value));
    };
    switch (type) {
    case sqlSmallInt:
        for (int n : {0, 1, -1, 3, INT16_MAX, INT16_MIN})
            add([n](TQTblValue& v) { v.SetSmallInt(static_cast<int16_t>(n)); });
        break;
    case sqlWord:
        for (int n : {0, 1, 2, UINT16_MAX})
            add([n](TQTblValue& v) { v.SetWord(static_cast<uint16_t>(n)); });
        break;
    case sqlInteger:
    case sqlAutoInc:
        for (int32_t n : {0, 1, -1, 3, INT32_MAX, INT32_MIN})
            add([n, type](TQTblValue& v) {
                v.SetInteger(n);
                v.CastTo(type);
            });
        break;
    case sqlLargeInt:
        for (int64_t n : {int64_t(0), int64_t(1), int64_t(-1), int64_t(3), INT64_MAX, INT64_MIN})
            add([n](TQTblValue& v) { v.SetLargeInt(n); });
        break;
    case sqlFloat:
    case sqlCurrency:
        // Currency samples use the same numbers as Float but are stored through SetCurrency.
        for (double d : {0.0, 2.5, -0.5, 3.0})
            add([d, type](TQTblValue& v) { type == sqlFloat ? v.SetFloat(d) : v.SetCurrency(d); });
        break;
    case sqlBoolean:
        for (bool b : {false, true})
            add([b](TQTblValue& v) { v.SetBoolean(b); });
        break;
    case sqlDate:
    case sqlTime:
    case sqlDateTime:
        for (double d : {45000.75, 2.25})
            add([d, type](TQTblValue& v) {
                v.SetDateTime(d);
                v.CastTo(type);
            });
        break;
    default:
        break;
    }
    return values;
}

// A computed column is typed before any row is read; every value the expression gives must go
// into that type unchanged.
TEST_F(QTblExprTest, DeclaredTypeHoldsEveryComputedValue)
{
    const uint8_t types[] = {sqlSmallInt, sqlInteger, sqlWord, sqlBoolean, sqlFloat, sqlCurrency, sqlDate,
        sqlTime, sqlDateTime, sqlAutoInc, sqlLargeInt};
    const char* const expressions[] = {"a + b", "a - b", "-a", "-a + b", "a - b - b", "a * b", "a / b", "ABS(a)",
        "CEILING(a)", "FLOOR(a)", "MOD(a, b)", "POWER(a, b)", "ROUND(a)", "ROUND(a, b)", "TRUNCATE(a)",
        "TRUNCATE(a, b)", "SIGN(a)", "~a", "a & b", "a | b", "a XOR b", "a << b", "a >> b", "HEX(a)"};
    // Every ordered pair of types is tried, so mixed operands are tested from both sides.
    for (uint8_t typeA : types) {
        for (uint8_t typeB : types) {
            // Every pair of sample values, one row each.
            TFakeSource::TColumn a {"a", typeA, {}};
            TFakeSource::TColumn b {"b", typeB, {}};
            // Rows hold the cross product of the two sample lists: SmallInt (6 samples) with Word
            // (4) gives 24 rows, each a different pair.
            for (const TQTblValue& first : SampleValues(typeA)) {
                for (const TQTblValue& second : SampleValues(typeB)) {
                    a.Rows.push_back(first);
                    b.Rows.push_back(second);
                }
            }
            const size_t rows = a.Rows.size();
            TFakeSource source("t", {a, b});
            for (const char* text : expressions) {
                TParsed parsed = ParseValue(text);
                parsed.Expression->Bind(&source);
                // The declared type is read right after Bind, before any row, which is the order
                // in which a computed column gets its type.
                const uint8_t declared = parsed.Expression->GetResultType();
                for (source.Row = 0; source.Row < rows; ++source.Row) {
                    TQTblValue value;
                    try {
                        parsed.Expression->Evaluate(nullptr).CopyTo(value);
                    } catch (const std::exception&) {
                        continue; // an error of the operation itself, in any column type
                    }
                    // A NULL or a value already of the declared type fits. Any other value must
                    // pass the checks below.
                    if (value.IsNull() || value.Type() == declared)
                        continue;
                    const std::string where = std::string(text) + " over " + obFieldTypeName(typeA) + ", "
                        + obFieldTypeName(typeB) + ": " + ValueText(value) + " declared "
                        + obFieldTypeName(declared);
                    TQTblValue stored(value);
                    // AutoInc is cast as Integer, which is how such a column would store the
                    // value. The cast must raise nothing.
                    const TError error = ErrorOf([&] { stored.CastTo(declared == sqlAutoInc ? sqlInteger : declared); });
                    ASSERT_EQ(error.Message, "<no exception>") << where;
                    // The stored value must compare equal to the computed one, so a cast that
                    // rounds or wraps the value fails here. ASSERT stops the test at the first
                    // case that fails.
                    ASSERT_EQ(TQTblValue::Compare(value, stored, false, false), cmpEqual) << where << " stored as "
                                                                                          << ValueText(stored);
                }
            }
        }
    }
}

TEST_F(QTblExprTest, ConditionsArePlacedOnTheDeepestOperator)
{
    TFakeSource a("a", {{"x", sqlInteger, {}}, {"z", sqlInteger, {}}});
    TFakeSource b("b", {{"y", sqlInteger, {}}});
    // The join's columns are a's (x, z) followed by b's (y), the order Owner reads.
    TFakeSource join("", {{"x", sqlInteger, {}}, {"z", sqlInteger, {}}, {"y", sqlInteger, {}}}, &a, &b);

    TParsed where = ParseCondition("a.x = b.y AND a.z > 1 AND b.y < 5 AND a.z + b.y = 3");
    TQTblFields keys1;
    TQTblFields keys2;
    // Only a.x = b.y compares a column of one input with a column of the other, so exactly one key
    // pair comes back. The pair's first field is from the first source passed. The sum a.z + b.y =
    // 3 mixes both inputs but is no column equality.
    EXPECT_EQ(where.Expression->ExtractJoinKeys(&a, &b, keys1, keys2), 1);
    ASSERT_EQ(keys1.size(), 1u);
    EXPECT_EQ(keys1[0].TableName + "." + keys1[0].FieldName, "a.x");
    EXPECT_EQ(keys2[0].TableName + "." + keys2[0].FieldName, "b.y");
    where.Expression->PushDownConjuncts(&join);
    EXPECT_TRUE(where.Expression->IsEmpty());
    EXPECT_EQ(a.Filters, std::vector<std::string>({">(a.z,1)"}));
    EXPECT_EQ(b.Filters, std::vector<std::string>({"<(b.y,5)"}));
    EXPECT_EQ(join.Filters, std::vector<std::string>({"=(+(a.z,b.y),3)"}));

    // Nothing goes below an outer join; what no operator evaluates stays.
    TFakeSource outer("", {{"x", sqlInteger, {}}, {"z", sqlInteger, {}}, {"y", sqlInteger, {}}}, &a, &b, true);
    // Filters from the previous placement are cleared so that only this placement is checked.
    a.Filters.clear();
    TParsed rest = ParseCondition("a.z > 1 AND c.q = 2 AND b.y < 5");
    // Below an outer join nothing is pushed. The conjuncts whose columns the join has reach it as
    // one AND. c.q matches no column, so its conjunct stays in the condition, and GetSQLText
    // prints what is left.
    rest.Expression->PushDownConjuncts(&outer);
    EXPECT_TRUE(a.Filters.empty());
    EXPECT_EQ(outer.Filters, std::vector<std::string>({"AND(>(a.z,1),<(b.y,5))"}));
    EXPECT_EQ(Shape(rest.Expression->Root()), "AND(=(c.q,2))");
    EXPECT_EQ(rest.Expression->GetSQLText(&outer), "c.q = 2");

    // An aggregate is evaluated where the groups are formed, never below.
    TFakeSource group("", {{"x", sqlInteger, {}}, {"z", sqlInteger, {}}}, &a, nullptr, false, true);
    a.Filters.clear();
    // x = 2 names only a's column, so it goes below the grouping to a. The aggregates stay on the
    // grouping operator as one AND.
    TParsed having = ParseCondition("COUNT(*) > 1 AND x = 2 AND SUM(z) < 9");
    having.Expression->PushDownConjuncts(&group);
    EXPECT_EQ(a.Filters, std::vector<std::string>({"=(x,2)"}));
    EXPECT_EQ(group.Filters, std::vector<std::string>({"AND(>(COUNT(*)(),1),<(SUM(z),9))"}));

    TFakeSource twice("t", {{"id", sqlInteger, {}}});
    TFakeSource twice2("u", {{"id", sqlInteger, {}}});
    TParsed ambiguous = ParseCondition("id = u.id");
    // Unqualified id is a column of both t and u, which ExtractJoinKeys reports as ambiguous
    // instead of picking one.
    EXPECT_EQ(ErrorOf([&] { ambiguous.Expression->ExtractJoinKeys(&twice, &twice2, keys1, keys2); }).Message,
        "Ambiguous field reference to 'id' - Native error: 01054");
}

// --- Sub-queries run once through the evaluating dataset.

class TFakeContext : public TQTblEvalContext {
public:
    // The first column of every sub-query's rows, returned by RunSubQuery.
    std::vector<TQTblValue> Column;
    // Counts RunSubQuery calls. It is not reset between calls, so a test resets it before counting
    // again.
    int Runs = 0;
    std::string LastSQL;
    // The SQL text and parameters of the last RunSubQuery call.
    TQTblSubQueryParams LastParams;

    void GetFieldValue(TQTblValue& value, int32_t, bool) override { value.Init(); }
    // RowCount is the full size of Column even when allRows is false and only the first value is
    // copied. That lets a single-row sub-query see two rows, as the code 57 case needs.
    void RunSubQuery(const std::string& sql, const TQTblSubQueryParams& params, const std::vector<std::string>&,
        bool allRows, TQTblSubQueryRows& rows) override
    {
        ++Runs;
        LastSQL = sql;
        LastParams = params;
        rows.RowCount = static_cast<int64_t>(Column.size());
        for (const TQTblValue& value : Column) {
            rows.FirstColumn.push_back(value);
            if (!allRows)
                break;
        }
    }
    // A fixed value that LASTAUTOINC is expected to return through the context.
    int32_t LastAutoInc(const std::string&, const std::string&, bool) override { return 41; }
};

// Parses once and evaluates the same expression times times, so Runs shows whether a sub-query ran
// again. The last result is returned.
std::string EvaluateWith(TFakeContext& context, const std::string& text, int times = 1)
{
    TParsed parsed = ParseCondition(text);
    std::string result;
    for (int i = 0; i < times; ++i)
        result = ValueText(parsed.Expression->Evaluate(&context));
    return result;
}

TEST_F(QTblExprTest, SubQueriesRunOnceAndKeepSQLSemantics)
{
    TFakeContext context;
    context.Column = {Int(1), Int(2)};
    // Three evaluations of one expression, but the sub-query runs once: its rows are kept by the
    // expression.
    EXPECT_EQ(EvaluateWith(context, "2 IN (SELECT a FROM t)", 3), "Boolean:true");
    EXPECT_EQ(context.Runs, 1);
    EXPECT_EQ(EvaluateWith(context, "3 NOT IN (SELECT a FROM t)"), "Boolean:true");
    // The tested value is found among the rows or not: a NULL matches nothing, never unknown.
    EXPECT_EQ(EvaluateWith(context, "NULL IN (SELECT a FROM t)"), "Boolean:false");
    EXPECT_EQ(EvaluateWith(context, "NULL NOT IN (SELECT a FROM t)"), "Boolean:true");
    context.Column = {Int(1), Null(sqlInteger)};
    // Unlike the list form, where 2 NOT IN (1, NULL) is NULL, a NULL among a sub-query's rows does
    // not make NOT IN unknown.
    EXPECT_EQ(EvaluateWith(context, "3 NOT IN (SELECT a FROM t)"), "Boolean:true");
    EXPECT_EQ(EvaluateWith(context, "3 IN (SELECT a FROM t)"), "Boolean:false");
    EXPECT_EQ(EvaluateWith(context, "NULL IN (SELECT a FROM t)"), "Boolean:false");
    EXPECT_EQ(EvaluateWith(context, "1 NOT IN (SELECT a FROM t)"), "Boolean:false");
    context.Column.clear();
    EXPECT_EQ(EvaluateWith(context, "3 NOT IN (SELECT a FROM t)"), "Boolean:true");
    EXPECT_EQ(EvaluateWith(context, "NULL IN (SELECT a FROM t)"), "Boolean:false");
    EXPECT_EQ(EvaluateWith(context, "EXISTS (SELECT a FROM t)"), "Boolean:false");
    EXPECT_EQ(EvaluateWith(context, "NOT EXISTS (SELECT a FROM t)"), "Boolean:true");

    // Runs counted the earlier sub-queries too, so it is reset before counting again.
    context.Runs = 0;
    context.Column = {Int(7)};
    EXPECT_EQ(EvaluateWith(context, "7 = (SELECT MAX(a) FROM t)", 4), "Boolean:true");
    EXPECT_EQ(context.Runs, 1);
    context.Column = {Int(7), Int(8)};
    // Two rows for a single value raise 57, and no rows raise 56. Without a context, the scalar,
    // IN and EXISTS forms raise 55, 58 and 59.
    EXPECT_EQ(ErrorOf([&] { EvaluateWith(context, "7 = (SELECT a FROM t)"); }).Code, 57);
    context.Column.clear();
    EXPECT_EQ(ErrorOf([&] { EvaluateWith(context, "7 = (SELECT a FROM t)"); }).Code, 56);
    EXPECT_EQ(ErrorOf([&] { ParseCondition("7 = (SELECT a FROM t)").Expression->Evaluate(nullptr); }).Code, 55);
    EXPECT_EQ(ErrorOf([&] { ParseCondition("1 IN (SELECT a FROM t)").Expression->Evaluate(nullptr); }).Code, 58);
    EXPECT_EQ(ErrorOf([&] { ParseCondition("EXISTS (SELECT a FROM t)").Expression->Evaluate(nullptr); }).Code, 59);

    // Parameter values travel beside the text, never inside it.
    platform::TParams params;
    // The value holds quote characters and an OR, so the SQL text would change if it were pasted
    // into it.
    params.CreateParam(platform::ftString, "p", platform::ptInput).SetAsString("x' OR ''='");
    // The lexer is given the parameter list, so :p in the sub-query resolves to this parameter.
    TQuillLexer lexer("a IN (SELECT a FROM t WHERE s = :p)", &params);
    lexer.NextStatement();
    TQTblExpression expression(lexer);
    expression.ParseSearchCondition();
    context.Column = {Int(1)};
    TFakeSource source = Numbers();
    // Row 0 of Numbers() has a = 1 and s = "bx".
    source.Row = 0;
    expression.Bind(&source);
    EXPECT_EQ(ValueText(expression.Evaluate(&context)), "Boolean:false");
    // The parameter appears in the sub-query's text only under a generated name. Its value travels
    // in LastParams.
    EXPECT_EQ(context.LastSQL, "SELECT a FROM t WHERE s = :QuillSubParam1");
    ASSERT_EQ(context.LastParams.size(), 1u);
    EXPECT_EQ(context.LastParams[0].Value->GetString(), "x' OR ''='");

    // LASTAUTOINC asks the context, which returns 41.
    EXPECT_EQ(ValueText(ParseValue("LASTAUTOINC(t)").Expression->Evaluate(&context)), "Integer:41");
}

TEST_F(QTblExprTest, DeepTextsEndInTheNestingErrorOrParseQuickly)
{
    // Nested parentheses around a text used to be parsed again for every alternative tried.
    std::string nested = "'x'";
    // 200 levels of parentheses around one text constant.
    for (int i = 0; i < 200; ++i)
        nested = "(" + nested + ")";
    // The time is measured around both parses below.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EvaluateValue("UPPER(" + nested + ")"), "String:X");
    EXPECT_EQ(EvaluateCondition("UPPER(" + nested + ") = 'X'"), "Boolean:true");
    // Generous bound: exponential backtracking would take longer than the age of the universe.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    // The chain has MaxExprHeight + 1 factors. Since '*' nests to the left, its tree is one level
    // deeper than the limit, and parsing raises sqlNestingTooDeep.
    std::string chain = "1";
    for (int i = 0; i < MaxExprHeight; ++i)
        chain += " * 1";
    const TError error = ErrorOf([&] { ParseValue(chain); });
    EXPECT_EQ(error.Code, sqlNestingTooDeep);
    EXPECT_NE(error.Message.find("SQL text nested too deeply (more than 1000 levels)"), std::string::npos);

    // 901 terms, and OR nests to the left like '*', so the tree stays below the 1000-level limit.
    // The condition parses, and row 0's a = 1 makes it true.
    std::string ors = "a = 1";
    for (int i = 0; i < 900; ++i)
        ors += " OR a = 1";
    TFakeSource source = Numbers();
    TParsed parsed = ParseCondition(ors);
    parsed.Expression->Bind(&source);
    EXPECT_EQ(ValueText(parsed.Expression->Evaluate(nullptr)), "Boolean:true");
}

} // namespace
