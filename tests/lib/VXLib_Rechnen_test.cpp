#include "lib/VXLib_Rechnen.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Prompt.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vxlib;

namespace {

int NoticeCount = 0;

// Counts the notices of failed evaluations; the formula language asks nothing else.
class TNoticeCounter : public platform::TPromptService {
public:
    platform::TPromptAnswer Prompt(const platform::TPromptRequest& request) override
    {
        ADD_FAILURE() << "unexpected prompt: " << request.Text;
        return {};
    }
    void PostNotice(int message) override
    {
        EXPECT_EQ(message, FormulaFailureMessage);
        ++NoticeCount;
    }
};

// Every test starts with an empty registry, no hooks and the editor closed.
class VXLib_RechnenTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        OperandList.Clear();
        OperandHintList.Clear();
        FormulaPreprocessHook = nullptr;
        ShowFormulaErrorHook = nullptr;
        FormulaEditorOpen = false;
        NoticeCount = 0;
    }

    TNoticeCounter FNotices;
    platform::TPromptServiceScope FNoticeScope {FNotices};

    // Evaluates and expects success with the value.
    static void ExpectValue(const std::string& text, double expected)
    {
        SCOPED_TRACE(text);
        std::string formula = text;
        double value = -12345.0;
        ASSERT_TRUE(EvaluateFormula(formula, value, false)) << FormulaErrorText << " at " << FormulaErrorPos;
        EXPECT_EQ(value, expected);
        EXPECT_EQ(FormulaErrorText, "");
        EXPECT_EQ(FormulaErrorPos, 0);
    }

    // Evaluates and expects failure with the error code's text at the position.
    static void ExpectError(const std::string& text, int code, int position)
    {
        SCOPED_TRACE(text);
        std::string formula = text;
        double value = 0.0;
        EXPECT_FALSE(EvaluateFormula(formula, value, false));
        EXPECT_EQ(FormulaErrorText, FormulaErrorMessage(code));
        EXPECT_EQ(FormulaErrorPos, position);
    }

    static std::string Normalized(std::string text)
    {
        NormalizeFormula(text);
        return text;
    }
};

TEST_F(VXLib_RechnenTest, ArithmeticLogicAndComparisons)
{
    const struct {
        const char* Formula;
        double Value;
    } cases[] = {
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"-2*3", -6},
        {"2*-3", -6},
        {"7-2-1", 4},
        {"8/2/2", 2},
        {"1.5+2.25", 3.75},
        {"2 * 3", 6},
        {".5", 0.5},
        {"+3", 3},
        {"5.", 5},
        {"--2", 2},
        {"1 AND 2", 0},
        {"1 and 1", 1},
        {"1 OR 2", 1},
        {"0 or 0", 0},
        {"NOT 2", 1},
        {"NOT 1", 0},
        {"NOT 0", 1},
        {"not 1 = 0", 1},
        {"(1=1) AND (2=2)", 1},
        {"3=<4", 1},
        {"4=>3", 1},
        {"3<=4", 1},
        {"4>=5", 0},
        {"1<>2", 1},
        {"2<>2", 0},
        {"1<2", 1},
        {"2>1", 1},
        {"1=2", 0},
        {"1+1=2", 1},
        {"1\r\n+2", 3},
    };
    for (const auto& c : cases)
        ExpectValue(c.Formula, c.Value);
}

TEST_F(VXLib_RechnenTest, BuiltinFunctions)
{
    const struct {
        const char* Formula;
        double Value;
    } cases[] = {
        {"abs(-3)", 3},
        {"SQRT(16)", 4},
        {"SQRT(0)", 0},
        {"SQR(3)", 9},
        {"SQR2", 4},
        {"SIN(0)", 0},
        {"COS(0)", 1},
        {"SIN(0)*2+1", 1},
        {"ARCTAN(1)", std::atan(1.0)},
        {"LN(1)", 0},
        {"LOG(1000)", 3},
        {"LOG(0.001)", -3},
        {"EXP(0)", 1},
        {"ROUND(2.5)", 2},
        {"ROUND(3.5)", 4},
        {"ROUND(-2.5)", -2},
        {"ROUND(2.6)", 3},
        {"TRUNC(-2.7)", -2},
        {"TRUNC(2.7)", 2},
        {"GLEICH('a','A')", 1},
        {"GLEICH('a','b')", 0},
        {"'abc'='ABC'", 1},
        {"'abc'<>'abd'", 1},
        {"'abc'<>'ABC'", 0},
        {"GLEICH('a b','ab')", 1},
    };
    for (const auto& c : cases)
        ExpectValue(c.Formula, c.Value);
}

TEST_F(VXLib_RechnenTest, ErrorCodesAndPositions)
{
    RegisterOperand(OperandList, "A", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "B", nullptr, 2, okConstant);
    const struct {
        const char* Formula;
        int Code;
        int Position;
    } cases[] = {
        {"(1+2", feKlammerErwartet, 5}, // one past the end
        {"(XYZ)", feKlammerErwartet, 2}, // the unknown name is found instead of ")"
        {"5/(2-2)", feDivisionDurchNull, 3}, // at the divisor's "("
        {"1/0", feDivisionDurchNull, 3},
        {"SQRT(-4)", feSqrtNegativ, 5}, // at the argument's "("
        {"1<2<3", feUnerwartetesZeichen, 4}, // the second comparison is left over
        {"A=1 AND B=2", feUnerwartetesZeichen, 6},
        {"2*.5", feUnerwartetesZeichen, 3},
        {"+.5", feUnerwartetesZeichen, 1},
        {"XYZ", feUnerwartetesZeichen, 1},
        {"2+", feUnerwartetesZeichen, 3},
        {"2)", feUnerwartetesZeichen, 2},
        {"GLEICH('abc", feUnerwartetesZeichen, 12}, // the quote never closes
        {"GLEICH('a')", feUnerwartetesZeichen, 12}, // the second argument is missing
        {"GLEICH'a'", feUnerwartetesZeichen, 7}, // a quote outside parentheses
        {"GLEICH(a,'b')", feUnerwartetesZeichen, 8},
        {"LN(0)", feUnerwartetesZeichen, 0}, // floating-point faults end the computation
        {"LN(-1)", feUnerwartetesZeichen, 0},
        {"EXP(1000)", feUnerwartetesZeichen, 0},
        {"SQR(EXP(700))", feUnerwartetesZeichen, 0},
        {"ROUND(EXP(100))", feUnerwartetesZeichen, 0}, // beyond the 64-bit range
        {"TRUNC(0-EXP(100))", feUnerwartetesZeichen, 0},
    };
    for (const auto& c : cases)
        ExpectError(c.Formula, c.Code, c.Position);
    EXPECT_EQ(NoticeCount, static_cast<int>(std::size(cases)));
}

TEST_F(VXLib_RechnenTest, ErrorPositionsCountCharactersNotBytes)
{
    // Normalised: \GLEICH('äö','b')/0 - the divisor is the 19th character (the 21st byte).
    ExpectError("'äö'<>'b'/0", feDivisionDurchNull, 19);
    std::string formula = "'äö'<>'b'";
    double value = 0;
    ASSERT_TRUE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(formula, "\\GLEICH('äö','b')");
}

TEST_F(VXLib_RechnenTest, EmptyFormulaFailsWithoutErrorText)
{
    for (const char* text : {"", "   ", "\t\r\n", "+"}) {
        std::string formula = text;
        double value = 7;
        FormulaErrorText = "old";
        FormulaErrorPos = 3;
        EXPECT_FALSE(EvaluateFormula(formula, value, false)) << text;
        EXPECT_EQ(formula, "");
        EXPECT_EQ(FormulaErrorText, "");
        EXPECT_EQ(FormulaErrorPos, 0);
    }
    EXPECT_EQ(NoticeCount, 0);
}

TEST_F(VXLib_RechnenTest, NormalisedText)
{
    const struct {
        const char* Input;
        const char* Output;
    } cases[] = {
        {"a and b", "A&B"}, {"A AND NOT B", "A&\\B"}, {"BAND OR ORT", "BAND~ORT"}, // words inside names stay
        {"x or(not y)", "X~(\\Y)"}, {"NOTE+ANDY", "NOTE+ANDY"}, {"1 <> 2", "1\u20212"},
        {"3=<4 & 3<=4", "3\u00AB4&3\u00AB4"}, {"4=>3 & 4>=3", "4\u00BB3&4\u00BB3"},
        {"'a b' = 'c'", "GLEICH('a b','c')"}, // case and blanks inside quotes are kept
        {"'x'<>'Y'", "\\GLEICH('x','Y')"},
        {"'a'='b'<>'c'", "'a'=\\GLEICH('b','c')"}, // the later pattern first
        {".5", "0.5"}, {"+3", "3"}, {"+.5", ".5"}, {"  sin(x)\r\n+1 \t", "SIN(X)+1"},
        {"a\nor\nb", "A~B"}, {"2*\r3", "2*3"}, {"1\n\n+ 2", "1+2"}, // line ends of any kind
        {"X'='Y", "X'='Y"}, // no opening quote: left as it is
        {"'a'='b'&X'='Y", "GLEICH('a','b')&X'='Y"}, {"'a'='b", "'a'='b"}, // no closing quote
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalized(c.Input), c.Output) << c.Input;
}

TEST_F(VXLib_RechnenTest, UnrewritableTextComparisonEndsAndFails)
{
    ExpectError("X'='Y", feUnerwartetesZeichen, 1);
    ExpectError("'a'='b", feUnerwartetesZeichen, 1);
}

TEST_F(VXLib_RechnenTest, FormulaComesBackNormalised)
{
    RegisterOperand(OperandList, "A", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "B", nullptr, 1, okConstant);
    std::string formula = "a and b";
    double value = 0;
    ASSERT_TRUE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(formula, "A&B");

    formula = "(1+2";
    EXPECT_FALSE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(formula, "(1+2");
}

TEST_F(VXLib_RechnenTest, DeepNestingFailsInsteadOfOverflowingTheStack)
{
    ExpectValue(std::string(100, '(') + "1" + std::string(100, ')'), 1);
    ExpectError(std::string(100000, '(') + "1" + std::string(100000, ')'), feUnerwartetesZeichen, 0);
    ExpectError(std::string(100000, '-') + "1", feUnerwartetesZeichen, 0);
}

TEST_F(VXLib_RechnenTest, NumberConversion)
{
    // The scan skips blanks, the conversion refuses them: only a pre-processing hook that keeps
    // blanks can show this.
    FormulaPreprocessHook = [](const std::string& original, std::string& formula) { formula = original; };
    ExpectError("1 2", feZahl, 2);
    ExpectError("1 .5", feZahl, 2);
    ExpectError("1 + 2", feZahl, 2);
    ExpectValue("2* 3", 6);
    // Too large for a double: an overflow; too small: zero.
    ExpectError("1" + std::string(400, '0'), feUnerwartetesZeichen, 0);
    ExpectValue("0." + std::string(400, '0') + "1", 0);
}

// --- Registered operands

double Twice(double x)
{
    return 2 * x;
}
std::int32_t LastInt = 0;
double TakeInt(std::int32_t i)
{
    LastInt = i;
    return i;
}
std::string LastText;
double TakeText(const std::string& s)
{
    LastText = s;
    return static_cast<double>(s.size());
}
double Infinite(double)
{
    return std::numeric_limits<double>::infinity();
}
double Raises(double)
{
    throw platform::EConvertError("no curve");
}
double RaisesText(const std::string&)
{
    throw platform::EConvertError("no text");
}
double HiddenDivision(double x)
{
    volatile double zero = 0.0;
    volatile double ignored = x / zero;
    (void)ignored;
    return x;
}

TEST_F(VXLib_RechnenTest, OperandKinds)
{
    double d = 1.5;
    std::int32_t i = 7;
    RegisterOperand(OperandList, "K", nullptr, 2.5, okConstant, "Konstante");
    RegisterOperand(OperandList, "D", &d, 0, okDoubleRef);
    RegisterOperand(OperandList, "I", &i, 0, okIntegerRef);
    RegisterOperand(OperandList, "it", Twice, 0, okRealFunction, "Strom(A) zum Zeitpunkt t(ms)");
    RegisterOperand(OperandList, "r", TakeInt, 0, okIntFunction);
    RegisterOperand(OperandList, "txt", TakeText, 0, okStringFunction);

    ExpectValue("K*2", 5);
    ExpectValue("D", 1.5);
    d = -4; // variables are read at evaluation time
    ExpectValue("D", -4);
    ExpectValue("I+1", 8);
    ExpectValue("IT(3)", 6);
    ExpectValue("it(1+2)*2", 12); // the argument is the following factor
    ExpectValue("IT 3", 6);

    const struct {
        const char* Formula;
        std::int32_t Passed;
    } rounding[] = {
        {"R(2.5)", 2},
        {"R(3.5)", 4},
        {"R(-0.5)", 0},
        {"R(-1.5)", -2},
        {"R(2147483647)", 2147483647},
        {"R(-2147483648.5)", -2147483647 - 1},
    };
    for (const auto& c : rounding) {
        ExpectValue(c.Formula, c.Passed);
        EXPECT_EQ(LastInt, c.Passed) << c.Formula;
    }
    // An argument that rounds beyond the 32-bit range fails; the function is not called with
    // some other number.
    LastInt = 0;
    for (const char* beyond : {"R(2147483647.5)", "R(-2147483649)", "R(3000000000)", "R(4294967296)", "R(100000000000000000000)"})
        ExpectError(beyond, feUnerwartetesZeichen, 0);
    EXPECT_EQ(LastInt, 0);

    const struct {
        const char* Formula;
        const char* Passed;
    } texts[] = {{"TXT('abc')", "abc"}, {"txt('a b')", "ab"}, {"TXT('a(b)')", "a(b)"}, {"TXT('a,b')", "ab"},
        {"TXT('äx')", "äx"}};
    for (const auto& c : texts) {
        ExpectValue(c.Formula, static_cast<double>(std::string(c.Passed).size()));
        EXPECT_EQ(LastText, c.Passed) << c.Formula;
    }
    // The function is called with what was read before the error.
    LastText = "";
    ExpectError("TXT('ab", feUnerwartetesZeichen, 8);
    EXPECT_EQ(LastText, "ab");
    ExpectError("TXT(x)", feUnerwartetesZeichen, 5);
    EXPECT_EQ(LastText, "Error");
}

TEST_F(VXLib_RechnenTest, LongestNameFirstAndBuiltinsBeforeOperands)
{
    RegisterOperand(OperandList, "P1", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "P1MAX", nullptr, 5, okConstant);
    RegisterOperand(OperandList, "P", nullptr, 100, okConstant);
    RegisterOperand(OperandList, "X", nullptr, 0, okConstant);
    RegisterOperand(OperandList, "ABSOLUT", nullptr, 9, okConstant);
    ExpectValue("P1MAX", 5);
    ExpectValue("p1max+P1", 6);
    ExpectValue("P+P1", 101);
    ExpectValue("SINX", 0); // SIN applied to X
    // A name that begins with a built-in name can never be reached: ABS(OLUT?) leaves OLUT over.
    ExpectError("ABSOLUT", feUnerwartetesZeichen, 4);
    RegisterOperand(OperandList, "P1MAXIMUM", nullptr, 7, okConstant);
    ExpectValue("P1MAXIMUM", 7);
    ExpectValue("P1MAX", 5);
}

TEST_F(VXLib_RechnenTest, InfiniteOperandsEvaluateButFaultsFail)
{
    RegisterOperand(OperandList, "inf", Infinite, 0, okRealFunction);
    RegisterOperand(OperandList, "bad", Raises, 0, okRealFunction);
    RegisterOperand(OperandList, "hidden", HiddenDivision, 0, okRealFunction);
    const double inf = std::numeric_limits<double>::infinity();
    ExpectValue("INF(0)", inf);
    ExpectValue("INF(0)+1", inf);
    ExpectValue("0-INF(0)", -inf);
    ExpectValue("INF(0)>1", 1);
    ExpectValue("EXP(0-INF(0))", 0);
    ExpectValue("1/INF(0)", 0);
    ExpectError("INF(0)-INF(0)", feUnerwartetesZeichen, 0);
    ExpectError("INF(0)*0", feUnerwartetesZeichen, 0);
    ExpectError("SIN(INF(0))", feUnerwartetesZeichen, 0);
    ExpectError("BAD(1)", feUnerwartetesZeichen, 0);
    ExpectError("HIDDEN(1)", feUnerwartetesZeichen, 0);
    ExpectError("BAD(1", feKlammerErwartet, 6);
    // A fault after an error was recorded keeps that error.
    RegisterOperand(OperandList, "badtext", RaisesText, 0, okStringFunction);
    ExpectError("BADTEXT('a", feUnerwartetesZeichen, 11);
}

TEST_F(VXLib_RechnenTest, NotANumberIsUnequalToEverythingAndNeverTrue)
{
    RegisterOperand(OperandList, "NAN", nullptr, std::numeric_limits<double>::quiet_NaN(), okConstant);
    for (const char* text : {"NAN", "NAN+1", "SQRT(NAN)", "ABS(NAN)*2"}) {
        std::string formula = text;
        double value = 0;
        EXPECT_TRUE(EvaluateFormula(formula, value, false)) << text;
        EXPECT_TRUE(std::isnan(value)) << text;
    }
    const struct {
        const char* Formula;
        double Value;
    } cases[] = {{"NAN=NAN", 0}, {"NAN<>NAN", 1}, {"NAN<1", 0}, {"NAN>=1", 0}, {"NOT NAN", 1},
        {"NAN AND 1", 0}, {"NAN OR 1", 1}};
    for (const auto& c : cases)
        ExpectValue(c.Formula, c.Value);
    // Comparing with a NaN leaves no fault behind that would fail a later infinite result.
    RegisterOperand(OperandList, "inf", Infinite, 0, okRealFunction);
    ExpectValue("(NAN<1)+INF(0)", std::numeric_limits<double>::infinity());
}

TEST_F(VXLib_RechnenTest, OperandsWithoutFittingReferenceFail)
{
    RegisterOperand(OperandList, "NOREF", nullptr, 0, okDoubleRef);
    RegisterOperand(OperandList, "WRONG", TakeInt, 0, okRealFunction);
    RegisterOperand(OperandList, "ODD", nullptr, 3, 9);
    ExpectError("NOREF", feUnerwartetesZeichen, 0);
    ExpectError("WRONG(1)", feUnerwartetesZeichen, 0);
    ExpectError("ODD", feUnerwartetesZeichen, 0);
}

TEST_F(VXLib_RechnenTest, RegistrationKeepsOneRecordPerName)
{
    double d = 3;
    RegisterOperand(OperandList, "Wert", nullptr, 2, okConstant, "erst");
    RegisterOperand(OperandList, "WERT", &d, 0, okDoubleRef);
    ASSERT_EQ(OperandList.Count(), 1);
    EXPECT_EQ(OperandList.Strings(0), "WERT");
    const TRegisteredObject* record = OperandList.Objects(0);
    EXPECT_EQ(record->Name, "WERT");
    EXPECT_EQ(record->DisplayName, "WERT");
    EXPECT_EQ(record->Value, 2); // a field the new kind does not set stays
    ExpectValue("wert", 3);
    RegisterOperand(OperandList, "Wert", nullptr, 4, okConstant);
    ExpectValue("WERT", 4);
    EXPECT_EQ(OperandList.IndexOf("wErT"), 0);
    EXPECT_EQ(OperandList.IndexOf("WER"), -1);

    RegisterOperand(OperandList, "b", nullptr, 0, okConstant);
    RegisterOperand(OperandList, "a", nullptr, 0, okConstant);
    ASSERT_EQ(OperandList.Count(), 3);
    EXPECT_EQ(OperandList.Strings(0), "A");
    EXPECT_EQ(OperandList.Strings(1), "B");
    EXPECT_EQ(OperandList.Strings(2), "WERT");
}

TEST_F(VXLib_RechnenTest, HintList)
{
    RegisterOperand(OperandList, "tpr1", Twice, 0, okRealFunction, "Zeitpunkt(ms) bei prozentualem Druck");
    RegisterOperand(OperandList, "r", TakeInt, 0, okIntFunction, "Widerstand");
    RegisterOperand(OperandList, "Name", TakeText, 0, okStringFunction);
    RegisterOperand(OperandList, "K", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "k", nullptr, 2, okConstant); // same entry as "K": left out
    RegisterOperand(OperandList, "ODD", nullptr, 3, 6); // no entry for other kinds
    const std::vector<std::string> expected
        = {"K", "Name(s)", "r(i)=Widerstand", "tpr1(r)=Zeitpunkt(ms) bei prozentualem Druck"};
    EXPECT_EQ(OperandHintList.Lines(), expected);
    EXPECT_EQ(OperandHintList.Names(2), "r(i)");
    EXPECT_EQ(OperandHintList.ValueFromIndex(2), "Widerstand");

    // A name registered again keeps one entry: that of its kind now.
    RegisterOperand(OperandList, "tpr1", Twice, 0, okRealFunction, "Zeitpunkt(ms) bei prozentualem Druck");
    RegisterOperand(OperandList, "R", Twice, 0, okRealFunction, "Wert");
    RegisterOperand(OperandList, "k", TakeText, 0, okStringFunction);
    RegisterOperand(OperandList, "name", nullptr, 0, 6);
    const std::vector<std::string> again = {"k(s)", "R(r)=Wert", "tpr1(r)=Zeitpunkt(ms) bei prozentualem Druck"};
    EXPECT_EQ(OperandHintList.Lines(), again);
}

// --- Hooks: pre-processing, error editor, failure notice

// Rewrites an older name as the application's hook does.
void RenamingHook(const std::string& original, std::string& formula)
{
    formula = original;
    NormalizeFormula(formula);
    const std::string::size_type at = formula.find("RV");
    if (at != std::string::npos)
        formula.replace(at, 2, "r(0)");
}

TEST_F(VXLib_RechnenTest, PreprocessHookReplacesNormalisation)
{
    RegisterOperand(OperandList, "r", TakeInt, 0, okIntFunction);
    FormulaPreprocessHook = RenamingHook;
    std::string formula = "rv + 1";
    double value = 0;
    ASSERT_TRUE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(LastInt, 0);
    EXPECT_EQ(formula, "r(0)+1");

    // The hook gets the source text when one is given, and lower-case names still match.
    formula = "ignored";
    ASSERT_TRUE(EvaluateFormula(formula, value, false, "rv*5"));
    EXPECT_EQ(formula, "r(0)*5");
}

int EditorCalls = 0;
std::string EditorTitle;
int EditorPos = 0;
std::string EditorText;

void FixingEditor(std::string& original, std::string& formula, const std::string& title, int errorPos,
    const std::string& errorText)
{
    ++EditorCalls;
    EditorTitle = title;
    EditorPos = errorPos;
    EditorText = errorText;
    original = "1 + 1";
    formula = "1 + 1";
}

void CancellingEditor(std::string&, std::string&, const std::string&, int, const std::string&)
{
    ++EditorCalls;
}

TEST_F(VXLib_RechnenTest, ErrorEditorRetriesWithTheCorrectedFormula)
{
    EditorCalls = 0;
    ShowFormulaErrorHook = FixingEditor;
    std::string formula = "(1+";
    double value = 0;
    ASSERT_TRUE(EvaluateFormula(formula, value, true, "", "Merkmal 3"));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(formula, "1+1");
    EXPECT_EQ(EditorCalls, 1);
    EXPECT_EQ(EditorTitle, "Merkmal 3");
    EXPECT_EQ(EditorPos, 4);
    EXPECT_EQ(EditorText, "unerwartetes Zeichen");
    EXPECT_EQ(NoticeCount, 0);
}

TEST_F(VXLib_RechnenTest, CancelledOrOpenEditorEndsTheEvaluation)
{
    EditorCalls = 0;
    ShowFormulaErrorHook = CancellingEditor;
    std::string formula = "1/0";
    double value = 0;
    EXPECT_FALSE(EvaluateFormula(formula, value, true));
    EXPECT_EQ(EditorCalls, 1);
    EXPECT_EQ(NoticeCount, 0);

    // While the editor is open, neither a second editor nor a notice.
    FormulaEditorOpen = true;
    EXPECT_FALSE(EvaluateFormula(formula, value, true));
    EXPECT_FALSE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(EditorCalls, 1);
    EXPECT_EQ(NoticeCount, 0);
    EXPECT_EQ(FormulaErrorText, "Division durch 0");

    FormulaEditorOpen = false;
    EXPECT_FALSE(EvaluateFormula(formula, value, false));
    EXPECT_EQ(EditorCalls, 1);
    EXPECT_EQ(NoticeCount, 1);
}

// --- Compiled forms

int Calls = 0;
double Counted(double x)
{
    ++Calls;
    return x;
}

TEST_F(VXLib_RechnenTest, CompiledFormsFollowTheRegistry)
{
    RegisterOperand(OperandList, "K", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "P1", nullptr, 10, okConstant);
    ExpectValue("K*2", 2);
    ExpectError("P1MAX", feUnerwartetesZeichen, 3); // P1, then MAX left over
    RegisterOperand(OperandList, "K", nullptr, 5, okConstant);
    RegisterOperand(OperandList, "P1MAX", nullptr, 7, okConstant);
    ExpectValue("K*2", 10);
    ExpectValue("P1MAX", 7);
    RegisterOperand(OperandList, "K", Counted, 0, okRealFunction); // now a function of its factor
    ExpectValue("K(3)*2", 6);
    ExpectError("K*2", feUnerwartetesZeichen, 2);
    OperandList.Clear();
    ExpectError("K*2", feUnerwartetesZeichen, 1);
}

TEST_F(VXLib_RechnenTest, ManyAndLongFormulas)
{
    // More texts than are kept, and texts too long to keep, evaluate all the same.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 600; ++i)
            ExpectValue(std::to_string(i) + "+1", i + 1);
    std::string sum = "1";
    for (int i = 0; i < 700; ++i)
        sum += " + 1";
    ExpectValue(sum, 701);
    ExpectValue(sum, 701);
    ExpectError(sum + ")", feUnerwartetesZeichen, 1402); // the blanks are gone
}

TEST_F(VXLib_RechnenTest, FaultFlagsLeftFromBeforeFailNothing)
{
    RegisterOperand(OperandList, "C", Counted, 0, okRealFunction);
    RegisterOperand(OperandList, "hidden", HiddenDivision, 0, okRealFunction);
    for (const int flags : {0, FE_INVALID, FE_DIVBYZERO | FE_OVERFLOW}) {
        SCOPED_TRACE(flags);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(flags);
        Calls = 0;
        ExpectValue("C(2)*C(3)", 6);
        // Each function runs once (when flags were left set, the evaluation may run them again).
        if (flags == 0) {
            EXPECT_EQ(Calls, 2);
        }
        // A function that faults and returns a number fails the formula, also when functions
        // follow it, and leaves nothing behind that would fail the next one.
        std::feraiseexcept(flags);
        ExpectError("HIDDEN(1)+C(1)", feUnerwartetesZeichen, 0);
        ExpectError("C(1)/0+HIDDEN(1)", feDivisionDurchNull, 6);
        ExpectError("HIDDEN(1)+1/0", feUnerwartetesZeichen, 0);
        ExpectValue("C(1)", 1);
    }
}

TEST_F(VXLib_RechnenTest, SignallingNaNFaultsInArithmeticOnly)
{
    RegisterOperand(OperandList, "SN", nullptr, std::numeric_limits<double>::signaling_NaN(), okConstant);
    std::string formula = "SN";
    double value = 0;
    EXPECT_TRUE(EvaluateFormula(formula, value, false));
    EXPECT_TRUE(std::isnan(value));
    ExpectError("SN+1", feUnerwartetesZeichen, 0);
    ExpectError("ABS(SN)*2", feUnerwartetesZeichen, 0);
}

// A function that evaluates formulas itself, enough of them to push its caller's compiled form
// out of the cache.
double Nested(double x)
{
    double sum = 0;
    for (int i = 0; i < 300; ++i) {
        std::string formula = std::to_string(i) + "*" + std::to_string(x);
        double value = 0;
        if (!EvaluateFormula(formula, value, false))
            return -1;
        sum += value;
    }
    return sum;
}

// Registers LATE, and REG itself again as it is, at every call.
double Registering(double x);
double Registering(double x)
{
    RegisterOperand(OperandList, "LATE", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "REG", Registering, 0, okRealFunction);
    return x;
}

// Gives the constant K another value.
double Changing(double x)
{
    RegisterOperand(OperandList, "K", nullptr, x, okConstant);
    return x;
}

TEST_F(VXLib_RechnenTest, FunctionsThatEvaluateOrRegister)
{
    RegisterOperand(OperandList, "NESTED", Nested, 0, okRealFunction);
    RegisterOperand(OperandList, "REG", Registering, 0, okRealFunction);
    RegisterOperand(OperandList, "CHG", Changing, 0, okRealFunction);
    RegisterOperand(OperandList, "K", nullptr, 5, okConstant);
    ExpectValue("NESTED(2) + NESTED(1) * 2", 2 * 44850 + 2 * 44850);
    ExpectValue("NESTED(1)", 44850);
    // A new operand registered while a formula is evaluated leaves the formula as it is; the
    // next one sees the operand.
    ExpectValue("REG(1)+REG(2)", 3);
    ExpectValue("LATE+REG(1)", 2);
    // A formula that reads an operand whose settings change under it fails.
    ExpectValue("CHG(5)+K", 10);
    ExpectError("CHG(3)+K", feUnerwartetesZeichen, 0);
    ExpectValue("K", 3);
}

int HookCalls = 0;
void CountingHook(const std::string& original, std::string& formula)
{
    ++HookCalls;
    formula = original;
    NormalizeFormula(formula);
    // Every call may rewrite differently: here the calls so far stand for X.
    const std::string::size_type at = formula.find('X');
    if (at != std::string::npos)
        formula.replace(at, 1, std::to_string(HookCalls));
}

TEST_F(VXLib_RechnenTest, HookRunsAtEveryEvaluation)
{
    FormulaPreprocessHook = CountingHook;
    HookCalls = 0;
    for (int i = 1; i <= 3; ++i) {
        std::string formula = "x * 10";
        double value = 0;
        ASSERT_TRUE(EvaluateFormula(formula, value, false));
        EXPECT_EQ(value, 10 * i);
        EXPECT_EQ(formula, std::to_string(i) + "*10");
    }
    EXPECT_EQ(HookCalls, 3);
}

} // namespace
