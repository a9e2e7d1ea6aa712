// The formula language: any text evaluates to a value or to one of the language's errors at a
// position inside the text, the same on every evaluation (compiled afresh or kept), and comes
// back normalised. The first byte chooses whether a pre-processing hook keeps the text as it is
// (blanks and lower case included) and whether fault flags are left set before evaluating.
#include "fuzz/support/FuzzTarget.h"

#include "lib/VXLib_Rechnen.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Formulas read this value through the operand RV registered below, and Counter through N.
double Variable = 1.5;
std::int32_t Counter = 7;

double Twice(double x)
{
    return 2 * x;
}
double ByIndex(std::int32_t i)
{
    return i % 3 == 0 ? 2.15 : 2.2;
}
// The text "fehlt" throws the conversion error, so a string function that fails during a call is
// covered. Any other text gives its byte count, so "abc" gives 3.
double TextLength(const std::string& text)
{
    if (text == "fehlt")
        throw platform::EConvertError("no curve");
    return static_cast<double>(text.size());
}
double Infinite(double x)
{
    return x > 0 ? INFINITY : -INFINITY;
}
double NotANumber(double)
{
    return NAN;
}
// An argument above 100 throws instead of returning, so RA(101) fails while RA(100) gives 100.
double Raising(double x)
{
    if (x > 100)
        throw platform::EConvertError("no curve");
    return x;
}
// The division by a volatile zero happens at run time and sets the divide-by-zero flag, yet the
// value returned is x unchanged.
double HiddenFault(double x)
{
    volatile double zero = 0.0;
    volatile double ignored = x / zero;
    (void)ignored;
    return x;
}

// The static flag registers each name only once across all the inputs one process runs.
void RegisterOperands()
{
    using namespace vxlib;
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterOperand(OperandList, "K", nullptr, 2.5, okConstant);
    RegisterOperand(OperandList, "P1", nullptr, 1, okConstant);
    RegisterOperand(OperandList, "P1MAX", nullptr, 5, okConstant);
    RegisterOperand(OperandList, "RV", &Variable, 0, okDoubleRef);
    RegisterOperand(OperandList, "N", &Counter, 0, okIntegerRef);
    RegisterOperand(OperandList, "tpr1", Twice, 0, okRealFunction);
    RegisterOperand(OperandList, "r", ByIndex, 0, okIntFunction);
    RegisterOperand(OperandList, "txt", TextLength, 0, okStringFunction);
    RegisterOperand(OperandList, "INF", Infinite, 0, okRealFunction);
    RegisterOperand(OperandList, "NAN", NotANumber, 0, okRealFunction);
    RegisterOperand(OperandList, "RA", Raising, 0, okRealFunction);
    RegisterOperand(OperandList, "HID", HiddenFault, 0, okRealFunction);
    RegisterOperand(OperandList, "NOREF", nullptr, 0, okDoubleRef);
    RegisterOperand(OperandList, "ODD", nullptr, 0, 9);
}

void KeepText(const std::string& original, std::string& formula)
{
    formula = original;
}

// Everything one evaluation yields, compared whole between repeated evaluations of the same text.
struct TResult {
    bool Ok = false;
    double Value = 0;
    std::string Formula;
    std::string ErrorText;
    int ErrorPos = 0;

    bool operator==(const TResult& other) const
    {
        // NaN never equals itself, so two NaNs count as the same. Other values are compared bit
        // for bit, so 0.0 and -0.0 differ.
        const bool sameValue = (std::isnan(Value) && std::isnan(other.Value))
            || std::memcmp(&Value, &other.Value, sizeof Value) == 0;
        return Ok == other.Ok && sameValue && Formula == other.Formula && ErrorText == other.ErrorText
            && ErrorPos == other.ErrorPos;
    }
};

TResult Evaluate(const std::string& text, bool leaveFlags)
{
    // Flags are cleared first, and FE_INVALID and FE_OVERFLOW are then optionally raised, so stale
    // flags are present or absent by choice.
    std::feclearexcept(FE_ALL_EXCEPT);
    if (leaveFlags)
        std::feraiseexcept(FE_INVALID | FE_OVERFLOW);
    TResult result;
    result.Formula = text;
    // Every evaluation starts from the same value, so Value stays comparable whether or not a
    // failing evaluation writes it.
    result.Value = -7;
    result.Ok = vxlib::EvaluateFormula(result.Formula, result.Value, false);
    result.ErrorText = vxlib::FormulaErrorText;
    result.ErrorPos = vxlib::FormulaErrorPos;
    return result;
}

} // namespace

PRV_FUZZ_TARGET(Formula)
{
    RegisterOperands();
    if (size == 0)
        return 0;
    // A first byte of 3 sets both choices, and 2 leaves the flags only.
    const bool keepText = data[0] & 1;
    const bool leaveFlags = data[0] & 2;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The hook is global, so it is set on every run and cleared before returning.
    vxlib::FormulaPreprocessHook = keepText ? KeepText : nullptr;

    const TResult first = Evaluate(text, leaveFlags);
    if (first.Ok) {
        PRV_FUZZ_CHECK(first.ErrorText.empty() && first.ErrorPos == 0);
    } else if (!first.Formula.empty()) {
        bool known = false;
        for (int code = vxlib::feKlammerErwartet; code <= vxlib::feSqrtNegativ; ++code)
            known = known || first.ErrorText == vxlib::FormulaErrorMessage(code);
        PRV_FUZZ_CHECK(known);
        // The position may lie one past the last character, counted by CharCount. For "1+" that
        // allows 0 to 3.
        PRV_FUZZ_CHECK(first.ErrorPos >= 0
            && static_cast<std::size_t>(first.ErrorPos) <= platform::CharCount(first.Formula) + 1);
    }
    // Without the hook, NormalizeFormula alone must give the text that evaluation handed back.
    if (!keepText) {
        std::string normalised = text;
        vxlib::NormalizeFormula(normalised);
        PRV_FUZZ_CHECK(normalised == first.Formula);
    }
    // Kept or not, flags left or not: the same outcome.
    PRV_FUZZ_CHECK(Evaluate(text, !leaveFlags) == first);
    PRV_FUZZ_CHECK(Evaluate(text, leaveFlags) == first);

    vxlib::FormulaPreprocessHook = nullptr;
    // No flag raised here carries over to the next input.
    std::feclearexcept(FE_ALL_EXCEPT);
    return 0;
}
