// Formula language: normalisation, evaluation and the operand registry.
#include "lib/VXLib_Rechnen.h"

#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace vxlib {

constinit TOperandList OperandList;
constinit platform::TStringList OperandHintList;
constinit TFormulaPreprocessHook FormulaPreprocessHook = nullptr;
constinit TShowFormulaErrorHook ShowFormulaErrorHook = nullptr;
// Not constinit: clang does not take std::string's constexpr constructor as a constant initializer.
std::string FormulaErrorText;
constinit int FormulaErrorPos = 0;
constinit bool FormulaEditorOpen = false;

namespace {

constexpr std::size_t npos = std::string_view::npos;

const std::array<std::string, 9> ErrorTexts = {
    "",
    "Fehler in Faktor",
    "Fehler in Term",
    "Fehler in Ausdruck",
    ") erwartet",
    "Fehler in Zahl",
    "unerwartetes Zeichen",
    "Division durch 0",
    "sqrt(0) nicht definiert",
};

// Built-in functions, tried in this order before any registered operand.
enum TBuiltin { bAbs, bSqrt, bSqr, bSin, bCos, bArcTan, bLn, bLog, bExp, bRound, bTrunc, bGleich };
constexpr std::array<std::string_view, 12> BuiltinNames
    = {"ABS", "SQRT", "SQR", "SIN", "COS", "ARCTAN", "LN", "LOG", "EXP", "ROUND", "TRUNC", "GLEICH"};

// True when text begins with name, a name of upper-case letters: the letters of text are compared
// without regard to their ASCII case. Inline, as every name in a formula is looked up with it.
inline bool BeginsWithName(std::string_view text, std::string_view name)
{
    if (text.size() < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != name[i])
            return false;
    }
    return true;
}

// The character that starts at byte index at, and the index of the one after it.
inline char32_t CharAt(std::string_view text, std::size_t at, std::size_t& next)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        next = at + 1;
        return lead;
    }
    next = at;
    return platform::DecodeUtf8Lenient(text, next);
}

constexpr char32_t NotEqualChar = 0x2021;
constexpr char32_t LessEqualChar = 0x00AB;
constexpr char32_t GreaterEqualChar = 0x00BB;

// ---------------------------------------------------------------------------------------------
// Normalisation

// Replaces every occurrence of from by to (left to right, without overlaps).
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (text.find(from) != npos)
        text = platform::StringReplace(text, from, to, platform::rfReplaceAll);
}

// Characters that may stand before and after an operator word.
bool IsWordDelimiter(char32_t c)
{
    switch (c) {
    case '\r':
    case ' ':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '\\':
    case NotEqualChar:
    case LessEqualChar:
    case GreaterEqualChar:
        return true;
    default:
        return false;
    }
}

// Whether the character that ends just before byte index at is a delimiter.
bool DelimiterBefore(std::string_view text, std::size_t at)
{
    if (at == 0)
        return true;
    for (std::string_view code : {FormulaNotEqualCode, FormulaLessEqualCode, FormulaGreaterEqualCode})
        if (text.substr(0, at).ends_with(code))
            return true;
    return static_cast<unsigned char>(text[at - 1]) < 0x80
        && IsWordDelimiter(static_cast<unsigned char>(text[at - 1]));
}

bool DelimiterAt(std::string_view text, std::size_t at)
{
    std::size_t next = 0;
    return at >= text.size() || IsWordDelimiter(CharAt(text, at, next));
}

// Turns the word into its operator code wherever it stands alone between delimiters.
void ReplaceOperatorWord(std::string& text, std::string_view word, char code)
{
    if (text.find(word) == npos)
        return;
    constexpr std::string_view placeholder = "$$$";
    text = platform::StringReplace(text, word, placeholder, platform::rfReplaceAll | platform::rfIgnoreCase);
    for (std::size_t at = text.find(placeholder); at != npos; at = text.find(placeholder, at)) {
        if (DelimiterBefore(text, at) && DelimiterAt(text, at + placeholder.size())) {
            text.replace(at, placeholder.size(), 1, code);
            at += 1;
        } else {
            text.replace(at, placeholder.size(), word);
            at += word.size();
        }
    }
}

// Rewrites 'a'='b' as GLEICH('a','b') and 'a'<>'b' as \GLEICH('a','b'). A pattern whose texts
// lack their outer quote cannot be rewritten; it stays as it is and only the patterns before it
// are looked at further, so the rewriting always ends (each step either removes one comparison
// or moves the search limit to the left).
void RewriteTextComparisons(std::string& text)
{
    constexpr std::string_view equalPattern = "'='";
    constexpr std::string_view notEqualPattern = "'\u2021'"; // quote, FormulaNotEqualCode, quote
    std::size_t limit = npos; // patterns are looked for only when they start before it
    for (;;) {
        std::size_t equalAt = text.find(equalPattern);
        std::size_t notEqualAt = text.find(notEqualPattern);
        if (equalAt != npos && equalAt >= limit)
            equalAt = npos;
        if (notEqualAt != npos && notEqualAt >= limit)
            notEqualAt = npos;
        if (equalAt == npos && notEqualAt == npos)
            return;
        const bool notEqual = notEqualAt != npos && (equalAt == npos || notEqualAt > equalAt);
        const std::size_t at = notEqual ? notEqualAt : equalAt;
        const std::size_t length = notEqual ? notEqualPattern.size() : equalPattern.size();
        const std::size_t open = at == 0 ? npos : text.rfind('\'', at - 1);
        const std::size_t close = text.find('\'', at + length);
        if (open == npos || close == npos) {
            limit = at;
            continue;
        }
        std::string replacement = notEqual ? "\\GLEICH(" : "GLEICH(";
        replacement.append(text, open, at - open + 1);
        replacement += ',';
        replacement.append(text, at + length - 1, close - (at + length - 1) + 1);
        replacement += ')';
        const std::size_t oldLength = close - open + 1;
        text.replace(open, oldLength, replacement);
        if (limit != npos)
            limit = close < limit ? limit - oldLength + replacement.size() : open + replacement.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Evaluation

// Floating-point faults (invalid operation, division by zero, overflow) end the computation as
// exceptions. They are told apart from infinite operands, which evaluate normally, by the
// exception flags; a finite result carries no fault that matters.
[[noreturn]] void RaiseFloatFault(int flags)
{
    if (flags & FE_INVALID)
        throw platform::EInvalidOp("Invalid floating point operation");
    if (flags & FE_DIVBYZERO)
        throw platform::EZeroDivide("Floating point division by zero");
    throw platform::EOverflow("Floating point overflow");
}

constexpr int FloatFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

void CheckFloatFaults()
{
    if (const int flags = std::fetestexcept(FloatFaults))
        RaiseFloatFault(flags);
}

inline double Checked(double value)
{
    if (!std::isfinite(value)) [[unlikely]]
        CheckFloatFaults();
    return value;
}

// Rounds to the nearest integer, halves to the even neighbour, as a 64-bit integer.
std::int64_t RoundToInt64(double value)
{
    if (std::isnan(value))
        throw platform::EInvalidOp("Invalid floating point operation");
    double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += std::copysign(1.0, value);
    if (!(whole >= -0x1p63 && whole < 0x1p63))
        throw platform::EInvalidOp("Invalid floating point operation");
    return static_cast<std::int64_t>(whole);
}

std::int64_t TruncToInt64(double value)
{
    const double whole = std::trunc(value);
    if (!(whole >= -0x1p63 && whole < 0x1p63))
        throw platform::EInvalidOp("Invalid floating point operation");
    return static_cast<std::int64_t>(whole);
}

// Deep nesting ends the computation like any other fault instead of exhausting the stack.
constexpr int MaxNesting = 500;

class TFormulaParser {
public:
    explicit TFormulaParser(std::string_view text)
        : FText(text)
    {
    }

    // Computes the whole formula from its first character.
    double Run()
    {
        FNext = 0;
        Advance();
        return Comparison();
    }

    int ErrorCode() const { return FErrorCode; }
    bool Failed() const { return FErrorAt != npos; }
    // The error position as a 1-based character position, 0 when none was recorded.
    int ErrorPosition() const
    {
        return Failed() ? static_cast<int>(platform::CharCount(FText.substr(0, FErrorAt))) + 1 : 0;
    }
    // Records the current position as the error position when none was recorded.
    void StopAtCurrent()
    {
        if (!Failed())
            FErrorAt = FPos;
    }
    bool StoppedBeyondEnd() const { return FErrorAt >= FText.size(); }

private:
    void Advance()
    {
        do {
            FPos = FNext;
            if (FPos >= FText.size()) {
                FPos = FText.size();
                FCh = '\r';
                return;
            }
            FCh = CharAt(FText, FPos, FNext);
        } while (FCh == ' ');
    }

    // The first error wins: later ones are not recorded.
    void Error(int code, std::size_t at)
    {
        if (!Failed()) {
            FErrorCode = code;
            FErrorAt = at;
        }
    }

    double Comparison()
    {
        const double left = Sum();
        if (Failed())
            return left;
        const char32_t op = FCh;
        switch (op) {
        case '<':
        case '=':
        case '>':
        case NotEqualChar:
        case LessEqualChar:
        case GreaterEqualChar:
            break;
        default:
            return left;
        }
        Advance();
        const double right = Sum();
        if (Failed())
            return left;
        // Quiet comparisons: a NaN compares unequal to everything and raises nothing.
        bool holds = false;
        switch (op) {
        case '<':
            holds = std::isless(left, right);
            break;
        case '=':
            holds = left == right;
            break;
        case '>':
            holds = std::isgreater(left, right);
            break;
        case NotEqualChar:
            holds = !(left == right);
            break;
        case LessEqualChar:
            holds = std::islessequal(left, right);
            break;
        default:
            holds = std::isgreaterequal(left, right);
            break;
        }
        return holds ? 1.0 : 0.0;
    }

    double Sum()
    {
        double result = Term();
        while (!Failed() && (FCh == '+' || FCh == '-' || FCh == FormulaOrCode)) {
            const char32_t op = FCh;
            Advance();
            const double right = Term();
            if (Failed())
                break;
            if (op == '+')
                result = Checked(result + right);
            else if (op == '-')
                result = Checked(result - right);
            else
                result = (result == 1.0 || right == 1.0) ? 1.0 : 0.0;
        }
        return result;
    }

    double Term()
    {
        double result = Factor();
        while (!Failed() && (FCh == '*' || FCh == '/' || FCh == FormulaAndCode)) {
            const char32_t op = FCh;
            Advance();
            const std::size_t divisorAt = FPos;
            const double right = Factor();
            if (Failed())
                break;
            if (op == '*') {
                result = Checked(result * right);
            } else if (op == '/') {
                if (right == 0.0) {
                    Error(feDivisionDurchNull, divisorAt);
                    break;
                }
                result = Checked(result / right);
            } else {
                result = (result == 1.0 && right == 1.0) ? 1.0 : 0.0;
            }
        }
        return result;
    }

    double Factor()
    {
        struct TNesting {
            int& Depth;
            explicit TNesting(int& depth)
                : Depth(depth)
            {
                if (++Depth > MaxNesting)
                    throw platform::EOverflow("Formula nested too deeply");
            }
            ~TNesting() { --Depth; }
        } nesting(FDepth);

        const char32_t c = FCh;
        if (c == '(') {
            Advance();
            const double result = Comparison();
            if (Failed())
                return result;
            if (FCh == ')')
                Advance();
            else
                Error(feKlammerErwartet, FPos);
            return result;
        }
        if (c == '-') {
            Advance();
            return -Factor();
        }
        if (c == static_cast<char32_t>(FormulaNotCode)) {
            Advance();
            return Factor() != 1.0 ? 1.0 : 0.0;
        }
        if (c >= '0' && c <= '9')
            return Number();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            return Name();
        Error(feUnerwartetesZeichen, FPos);
        return 0.0;
    }

    static bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

    // Digits, optionally followed by "." and digits; no sign, no exponent.
    double Number()
    {
        const std::size_t start = FPos;
        while (IsDigit(FCh))
            Advance();
        if (FCh == '.') {
            Advance();
            while (IsDigit(FCh))
                Advance();
        }
        // The scan skips blanks; the conversion refuses them and reports where.
        const std::string_view text = FText.substr(start, FPos - start);
        const std::size_t invalid = text.find_first_not_of("0123456789.");
        if (invalid != npos) {
            Error(feZahl, start + invalid);
            return 0.0;
        }
        // Digits with at most one point are left: only a value beyond the double range fails.
        double value = 0.0;
        if (!platform::TryStrToFloat(text, value, PointSettings()))
            throw platform::EOverflow("Floating point overflow");
        return value;
    }

    // Numbers in formulas always have "." as their decimal separator.
    static const platform::TFormatSettings& PointSettings()
    {
        static const platform::TFormatSettings settings = [] {
            platform::TFormatSettings s;
            s.DecimalSeparator = '.';
            s.ThousandSeparator = '\0';
            return s;
        }();
        return settings;
    }

    double Name()
    {
        const std::string_view rest = FText.substr(FPos);
        for (std::size_t i = 0; i < BuiltinNames.size(); ++i) {
            if (BeginsWithName(rest, BuiltinNames[i])) {
                SkipName(BuiltinNames[i].size());
                return Builtin(static_cast<TBuiltin>(i));
            }
        }
        std::size_t length = 0;
        const TRegisteredObject* operand = OperandList.Match(rest, length);
        if (!operand)
            return 0.0; // nothing consumed: the level that finds the name reports it
        SkipName(length);
        return Operand(*operand);
    }

    void SkipName(std::size_t length)
    {
        FNext = FPos + length;
        Advance();
    }

    double Builtin(TBuiltin function)
    {
        if (function == bGleich) {
            std::string left, right;
            StringArgument(left);
            StringArgument(right);
            return platform::SameText(left, right) ? 1.0 : 0.0;
        }
        const std::size_t argumentAt = FPos;
        const double x = Factor();
        if (Failed())
            return x;
        switch (function) {
        case bAbs:
            return std::fabs(x);
        case bSqrt:
            if (std::isless(x, 0.0)) {
                Error(feSqrtNegativ, argumentAt);
                return x;
            }
            return Checked(std::sqrt(x));
        case bSqr:
            return Checked(x * x);
        case bSin:
            return Checked(std::sin(x));
        case bCos:
            return Checked(std::cos(x));
        case bArcTan:
            return Checked(std::atan(x));
        case bLn:
            return Checked(std::log(x));
        case bLog:
            // In extended precision, so that powers of ten give whole numbers.
            return Checked(static_cast<double>(std::log(static_cast<long double>(x)) / std::log(10.0L)));
        case bExp:
            return Checked(std::exp(x));
        case bRound:
            return static_cast<double>(RoundToInt64(x));
        case bTrunc:
            return static_cast<double>(TruncToInt64(x));
        case bGleich:
            break;
        }
        return x;
    }

    template<typename T> static T Reference(const TOperandRef& ref, const TRegisteredObject& operand)
    {
        const T* value = std::get_if<T>(&ref);
        if (!value || !*value)
            throw platform::EInvalidOp("Operand " + operand.Name + " has no fitting reference");
        return *value;
    }

    double Operand(const TRegisteredObject& operand)
    {
        double result = 0.0;
        switch (operand.Kind) {
        case okConstant:
            return operand.Value;
        case okDoubleRef:
            return *Reference<const double*>(operand.Ref, operand);
        case okIntegerRef:
            return *Reference<const std::int32_t*>(operand.Ref, operand);
        case okRealFunction: {
            const double x = Factor();
            if (Failed())
                return x;
            result = Reference<TRealFunc>(operand.Func, operand)(x);
            break;
        }
        case okIntFunction: {
            const double x = Factor();
            if (Failed())
                return x;
            // The low 32 bits of the rounded value.
            const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(RoundToInt64(x)));
            result = Reference<TIntFunc>(operand.Func, operand)(static_cast<std::int32_t>(low));
            break;
        }
        case okStringFunction: {
            std::string argument;
            StringArgument(argument);
            // Called with the text read so far, also after an error.
            result = Reference<TStringFunc>(operand.Func, operand)(argument);
            break;
        }
        default:
            throw platform::EInvalidOp("Operand " + operand.Name + " has an unknown kind");
        }
        // A fault inside the function ends the computation as in our own operations.
        CheckFloatFaults();
        return result;
    }

    // A quoted text argument: GLEICH('a','b') reads a (ended by the comma) and then b (ended by
    // the closing parenthesis).
    void StringArgument(std::string& argument)
    {
        argument.clear();
        bool quoted = false;
        while (!Failed()) {
            if (FPos >= FText.size()) {
                Error(feUnerwartetesZeichen, FPos);
                break;
            }
            const char32_t c = FCh;
            bool ended = false;
            if (c == '\'') {
                if (FParentheses)
                    quoted = !quoted;
                else
                    Error(feUnerwartetesZeichen, FPos);
            } else if (!quoted && c == '(') {
                FParentheses = true;
            } else if (!quoted && c == ')') {
                FParentheses = false;
                ended = true;
            } else if (!quoted && c == ',') {
                ended = FParentheses;
            } else if (quoted) {
                if (c != ',')
                    argument.append(FText.substr(FPos, FNext - FPos));
            } else if (c != ' ') {
                argument = "Error";
                Error(feUnerwartetesZeichen, FPos);
            }
            Advance();
            if (ended)
                break;
        }
    }

    std::string_view FText;
    std::size_t FPos = 0; // byte index of the current character; FText.size() past the end
    std::size_t FNext = 0; // byte index of the character after it
    char32_t FCh = '\r';
    int FErrorCode = feNone;
    std::size_t FErrorAt = npos;
    bool FParentheses = false;
    int FDepth = 0;
};

} // namespace

const std::string& FormulaErrorMessage(int code)
{
    return (code > 0 && code < static_cast<int>(ErrorTexts.size()))
        ? ErrorTexts[static_cast<std::size_t>(code)]
        : ErrorTexts[0];
}

// ---------------------------------------------------------------------------------------------
// Operand registry

int TOperandList::IndexOf(std::string_view name) const
{
    const std::string key = platform::UpperCase(name);
    const auto it = std::lower_bound(FKeys.begin(), FKeys.end(), key);
    return (it != FKeys.end() && *it == key) ? static_cast<int>(it - FKeys.begin()) : -1;
}

void TOperandList::Clear()
{
    FItems.clear();
    FKeys.clear();
    for (auto& entries : FByFirstByte)
        entries.clear();
}

const TRegisteredObject* TOperandList::Match(std::string_view text, std::size_t& length) const
{
    if (text.empty())
        return nullptr;
    for (const int index : FByFirstByte[static_cast<unsigned char>(platform::UpCase(text[0]))]) {
        const std::string& key = FKeys[static_cast<std::size_t>(index)];
        if (BeginsWithName(text, key)) {
            length = key.size();
            return FItems[static_cast<std::size_t>(index)].get();
        }
    }
    return nullptr;
}

TRegisteredObject& AddOperand(TOperandList& list, const std::string& key)
{
    const auto it = std::lower_bound(list.FKeys.begin(), list.FKeys.end(), key);
    const auto index = it - list.FKeys.begin();
    list.FKeys.insert(it, key);
    list.FItems.insert(list.FItems.begin() + index, std::make_unique<TRegisteredObject>());
    for (auto& entries : list.FByFirstByte)
        entries.clear();
    for (int i = list.Count() - 1; i >= 0; --i) {
        const std::string& k = list.FKeys[static_cast<std::size_t>(i)];
        if (!k.empty())
            list.FByFirstByte[static_cast<unsigned char>(k[0])].push_back(i);
    }
    return *list.FItems[static_cast<std::size_t>(index)];
}

void RegisterOperand(TOperandList& list, const std::string& name, TOperandRef ref, double value,
    std::uint32_t kind, const std::string& hint)
{
    const int index = list.IndexOf(name);
    TRegisteredObject& operand
        = index >= 0 ? *list.Objects(index) : AddOperand(list, platform::UpperCase(name));
    operand.Name = name;
    operand.DisplayName = name;
    operand.Kind = kind;
    switch (kind) {
    case okConstant:
        operand.Value = value;
        break;
    case okDoubleRef:
    case okIntegerRef:
        operand.Ref = ref;
        break;
    case okRealFunction:
    case okIntFunction:
    case okStringFunction:
        operand.Func = ref;
        break;
    default:
        break;
    }
    if (kind > okStringFunction)
        return;
    const char* suffix = kind == okRealFunction ? "(r)"
        : kind == okIntFunction                 ? "(i)"
        : kind == okStringFunction              ? "(s)"
                                                : "";
    const std::string entry = name + suffix;
    if (OperandHintList.IndexOf(entry) < 0)
        OperandHintList.Add(hint.empty() ? entry : entry + "=" + hint);
    OperandHintList.Sort();
}

// ---------------------------------------------------------------------------------------------
// Normalisation and evaluation

void NormalizeFormula(std::string& formula)
{
    // 1. Blanks and control characters at both ends.
    const std::string trimmed = platform::Trim(formula);
    if (trimmed.empty()) {
        formula.clear();
        return;
    }
    std::string_view source = trimmed;
    std::string text;
    text.reserve(source.size() + 2);
    // 4. One blank in front.
    text += ' ';
    // 3. A leading point gets a zero, a leading plus sign goes.
    if (source.front() == '.')
        text += '0';
    else if (source.front() == '+')
        source.remove_prefix(1);
    // 2. and 5. Letters outside quotes in upper case; line breaks become blanks.
    bool quoted = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
            c = ' ', ++i;
        text += c;
    }
    // 6. Operator words.
    ReplaceOperatorWord(text, "AND", FormulaAndCode);
    ReplaceOperatorWord(text, "OR", FormulaOrCode);
    ReplaceOperatorWord(text, "NOT", FormulaNotCode);
    // 7. Two-character comparisons.
    if (text.find_first_of("<>") != npos) {
        ReplaceAll(text, "<>", FormulaNotEqualCode);
        ReplaceAll(text, "<=", FormulaLessEqualCode);
        ReplaceAll(text, "=<", FormulaLessEqualCode);
        ReplaceAll(text, ">=", FormulaGreaterEqualCode);
        ReplaceAll(text, "=>", FormulaGreaterEqualCode);
    }
    // 8. No blanks outside quotes.
    text = RemoveBlanksOutsideQuotes(text);
    // 9. Text comparisons.
    if (text.find('\'') != npos)
        RewriteTextComparisons(text);
    formula = std::move(text);
}

bool EvaluateFormula(
    std::string& formula, double& value, bool showEditor, std::string original, const std::string& title)
{
    bool result = false;
    // The source text matters only to the pre-processing hook and the error editor.
    if (original.empty() && (FormulaPreprocessHook || showEditor))
        original = formula;
    for (;;) {
        FormulaErrorText.clear();
        FormulaErrorPos = 0;
        if (FormulaPreprocessHook)
            FormulaPreprocessHook(original, formula);
        else
            NormalizeFormula(formula);
        if (formula.empty())
            return false;

        TFormulaParser parser(formula);
        if (std::fetestexcept(FloatFaults))
            std::feclearexcept(FloatFaults);
        try {
            const double computed = parser.Run();
            value = computed;
            parser.StopAtCurrent();
            result = parser.StoppedBeyondEnd() && parser.ErrorCode() == feNone;
        } catch (...) {
            result = false;
        }
        if (result)
            return true;

        const int code = parser.ErrorCode() == feNone ? feUnerwartetesZeichen : parser.ErrorCode();
        FormulaErrorText = FormulaErrorMessage(code);
        FormulaErrorPos = parser.ErrorPosition();
        if (FormulaEditorOpen)
            return false; // the open editor reports the error itself
        if (!showEditor) {
            platform::PromptService().PostNotice(FormulaFailureMessage);
            return false;
        }
        if (!ShowFormulaErrorHook)
            return false;
        const std::string before = original;
        ShowFormulaErrorHook(original, formula, title, FormulaErrorPos, FormulaErrorText);
        if (original == before)
            return false;
    }
}

} // namespace vxlib
