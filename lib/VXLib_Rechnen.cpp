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
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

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
// exceptions; infinite operands evaluate normally.
//
// The language's own operations find their faults by the rules of IEEE arithmetic, from the
// values: when a result is not finite, the operation faulted if an operand is a signalling NaN,
// if the result is a NaN made of numbers (inf - inf, 0 * inf, LN(-1)), or if it is infinite and
// made of finite numbers (an overflow, LN(0)).
//
// A registered function may fault inside and still return a number, which only the processor's
// exception flags tell; how they are read is told at TEvaluation.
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

bool IsSignallingNaN(double x)
{
    return std::isnan(x) && !(std::bit_cast<std::uint64_t>(x) & (std::uint64_t(1) << 51));
}

// Raises when an operation on x (and y) that gave a result that is not finite faulted.
[[gnu::noinline]] void CheckOperation(double result, double x, double y)
{
    if (IsSignallingNaN(x) || IsSignallingNaN(y) || (std::isnan(result) && !std::isnan(x) && !std::isnan(y)))
        RaiseFloatFault(FE_INVALID);
    if (!std::isnan(result) && std::isfinite(x) && std::isfinite(y))
        RaiseFloatFault(FE_OVERFLOW);
}

// The result of an operation on x (and y); raises when the operation faulted.
inline double Checked(double result, double x, double y = 0.0)
{
    if (!std::isfinite(result)) [[unlikely]]
        CheckOperation(result, x, y);
    return result;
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

// ---------------------------------------------------------------------------------------------
// Compiled formulas
//
// A formula text is compiled once into a tree of nodes that the evaluator walks directly. The
// compiler reads the text as the grammar says (the same positions, the same name lookup in the
// operand registry) and the evaluator computes in reading order and stops at the same points,
// so that values, error codes, positions and the calls of registered functions are exactly
// those of reading and computing the text in one pass:
//   - what the text alone decides (an unexpected character, a missing ")", a malformed
//     number, a bad string argument, a number beyond the double range, nesting too deep, an
//     operand of an unknown kind) becomes a node that records the error, or raises, when the
//     evaluation reaches it;
//   - what depends on values (division by zero, SQRT of a negative number, floating-point
//     faults, exceptions of registered functions) is found while evaluating.
// Every level returns as soon as an error is recorded, so nothing after the first error is
// computed and no function after it is called.
//
// A registered constant becomes its value, a variable or function its address; variables are
// read and functions called when the evaluation reaches them. A program belongs to one
// generation of the operand registry: registering an operand makes every program compiled
// before it stale.

enum class TNodeOp : std::uint8_t {
    Constant, // Value
    Error, // records the error (Code, Pos), gives Value
    ErrorAfter, // evaluates A, then records the error (Code, Pos): a missing ")"
    Raise, // raises the fault Code (TRaise)
    Chain, // A, then the links [B, B + C) from left to right: a sum or a term
    Compare, // A compared with B by the operator Code (TCompare)
    Negate, // -A
    Not, // NOT A
    Builtin, // the built-in function Code (TBuiltin) of A; Pos: the argument's position
    DoubleVariable, // the double at Target (an operand of kind 1)
    IntegerVariable, // the integer at Target (an operand of kind 2)
    Call, // the function Target (an operand of kind 3 or 4) applied to A
    TextCall, // the function Target (an operand of kind 5) applied to the text Texts[A], after
              // recording the error (Code, Pos) when there is one
};

enum TRaise : std::uint8_t { rsNumberTooLarge, rsNestedTooDeeply, rsUnknownKind, rsNoReference };

// What an operand's node reads or calls; taken from its record when the formula is compiled
// (a record changes only by a registration, which makes the program stale).
union TTarget {
    const double* Double;
    const std::int32_t* Integer;
    TRealFunc Real;
    TIntFunc Int;
    TStringFunc Text;
};

enum TCompare : std::uint8_t { cpLess, cpEqual, cpGreater, cpNotEqual, cpLessEqual, cpGreaterEqual };

struct TNode {
    TNodeOp Op = TNodeOp::Constant;
    std::uint8_t Code = 0;
    std::int32_t A = -1;
    std::int32_t B = 0;
    std::int32_t C = 0;
    std::int32_t Pos = 0; // 1-based character position in the text
    double Value = 0.0;
    TTarget Target {nullptr}; // nullptr: the operand's reference does not fit its kind
};

// One operator and right operand of a sum or a term.
struct TLink {
    char Op; // '+', '-', '~', '*', '/' or '&'
    std::int32_t Node;
    std::int32_t Pos; // the operand's first character (where a division by zero is reported)
};

struct TProgram {
    std::vector<TNode> Nodes;
    std::vector<TLink> Links;
    std::vector<std::string> Texts;
    std::int32_t Root = 0;
    // Where reading stopped when no error was recorded: the position reported when text is
    // left over, and whether the whole text was read.
    std::int32_t EndPos = 0;
    bool EndBeyond = false;
    std::uint64_t Generation = 0;
    std::uint64_t Revision = 0;
};

class TFormulaCompiler {
public:
    explicit TFormulaCompiler(std::string_view text)
        : FText(text)
    {
    }

    std::unique_ptr<TProgram> Compile()
    {
        FProgram = std::make_unique<TProgram>();
        FProgram->Generation = OperandList.Generation();
        FProgram->Revision = OperandList.Revision();
        FNext = 0;
        Advance();
        FProgram->Root = Comparison();
        FProgram->EndPos = Position();
        FProgram->EndBeyond = FPos >= FText.size();
        return std::move(FProgram);
    }

private:
    void Advance()
    {
        do {
            FChars += platform::CharCount(FText.substr(FPos, FNext - FPos));
            FPos = FNext;
            if (FPos >= FText.size()) {
                FPos = FText.size();
                FCh = '\r';
                return;
            }
            FCh = CharAt(FText, FPos, FNext);
        } while (FCh == ' ');
    }

    // The 1-based character position of the current character.
    std::int32_t Position() const { return static_cast<std::int32_t>(FChars) + 1; }

    std::int32_t Add(const TNode& node)
    {
        FProgram->Nodes.push_back(node);
        return static_cast<std::int32_t>(FProgram->Nodes.size() - 1);
    }

    // A node that ends the reading: an error or a fault. Nothing after it is read.
    std::int32_t Stop(const TNode& node)
    {
        FStopped = true;
        return Add(node);
    }

    std::int32_t StopWithError(int code, std::int32_t pos, double value = 0.0)
    {
        return Stop(
            {.Op = TNodeOp::Error, .Code = static_cast<std::uint8_t>(code), .Pos = pos, .Value = value});
    }

    std::int32_t StopWithRaise(TRaise fault) { return Stop({.Op = TNodeOp::Raise, .Code = fault}); }

    std::int32_t Comparison()
    {
        const std::int32_t left = Sum();
        if (FStopped)
            return left;
        TCompare op;
        switch (FCh) {
        case '<':
            op = cpLess;
            break;
        case '=':
            op = cpEqual;
            break;
        case '>':
            op = cpGreater;
            break;
        case NotEqualChar:
            op = cpNotEqual;
            break;
        case LessEqualChar:
            op = cpLessEqual;
            break;
        case GreaterEqualChar:
            op = cpGreaterEqual;
            break;
        default:
            return left;
        }
        Advance();
        const std::int32_t right = Sum();
        return Add({.Op = TNodeOp::Compare, .Code = op, .A = left, .B = right});
    }

    std::int32_t Sum() { return Chain(true); }
    std::int32_t Term() { return Chain(false); }

    // A sum (terms joined by "+", "-", OR) or a term (factors joined by "*", "/", AND).
    std::int32_t Chain(bool sum)
    {
        const std::int32_t first = sum ? Term() : Factor();
        std::vector<TLink> links;
        while (!FStopped
            && (sum ? (FCh == '+' || FCh == '-' || FCh == FormulaOrCode)
                    : (FCh == '*' || FCh == '/' || FCh == FormulaAndCode))) {
            const char op = static_cast<char>(FCh);
            Advance();
            const std::int32_t at = Position();
            const std::int32_t right = sum ? Term() : Factor();
            links.push_back({op, right, at});
        }
        if (links.empty())
            return first;
        const auto start = static_cast<std::int32_t>(FProgram->Links.size());
        FProgram->Links.insert(FProgram->Links.end(), links.begin(), links.end());
        return Add(
            {.Op = TNodeOp::Chain, .A = first, .B = start, .C = static_cast<std::int32_t>(links.size())});
    }

    std::int32_t Factor()
    {
        struct TNesting {
            int& Depth;
            explicit TNesting(int& depth)
                : Depth(depth)
            {
                ++Depth;
            }
            ~TNesting() { --Depth; }
        } nesting(FDepth);
        if (FDepth > MaxNesting)
            return StopWithRaise(rsNestedTooDeeply);

        const char32_t c = FCh;
        if (c == '(') {
            Advance();
            const std::int32_t inner = Comparison();
            if (FStopped)
                return inner;
            if (FCh == ')') {
                Advance();
                return inner;
            }
            return Stop(
                {.Op = TNodeOp::ErrorAfter, .Code = feKlammerErwartet, .A = inner, .Pos = Position()});
        }
        if (c == '-') {
            Advance();
            const std::int32_t operand = Factor();
            return Add({.Op = TNodeOp::Negate, .A = operand});
        }
        if (c == static_cast<char32_t>(FormulaNotCode)) {
            Advance();
            const std::int32_t operand = Factor();
            return Add({.Op = TNodeOp::Not, .A = operand});
        }
        if (c >= '0' && c <= '9')
            return Number();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            return Name();
        return StopWithError(feUnerwartetesZeichen, Position());
    }

    static bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

    // Digits, optionally followed by "." and digits; no sign, no exponent.
    std::int32_t Number()
    {
        const std::size_t start = FPos;
        const std::int32_t startPos = Position();
        while (IsDigit(FCh))
            Advance();
        if (FCh == '.') {
            Advance();
            while (IsDigit(FCh))
                Advance();
        }
        // The scan skips blanks; the conversion refuses them and reports where. The scanned
        // characters are all single bytes.
        const std::string_view text = FText.substr(start, FPos - start);
        const std::size_t invalid = text.find_first_not_of("0123456789.");
        if (invalid != npos)
            return StopWithError(feZahl, startPos + static_cast<std::int32_t>(invalid));
        // Digits with at most one point are left: only a value beyond the double range fails.
        double value = 0.0;
        if (!platform::TryStrToFloat(text, value, PointSettings()))
            return StopWithRaise(rsNumberTooLarge);
        return Add({.Op = TNodeOp::Constant, .Value = value});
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

    std::int32_t Name()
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
        if (!operand) // nothing consumed: the level that finds the name reports it
            return Add({.Op = TNodeOp::Constant, .Value = 0.0});
        SkipName(length);
        return Operand(*operand);
    }

    void SkipName(std::size_t length)
    {
        FNext = FPos + length;
        Advance();
    }

    std::int32_t Builtin(TBuiltin function)
    {
        if (function == bGleich) {
            // Both texts are in the formula: the comparison is decided here.
            std::string left, right;
            StringArgument(left);
            StringArgument(right);
            const double value = platform::SameText(left, right) ? 1.0 : 0.0;
            if (FStopped)
                return Add({.Op = TNodeOp::Error, .Code = FErrorCode, .Pos = FErrorPos, .Value = value});
            return Add({.Op = TNodeOp::Constant, .Value = value});
        }
        const std::int32_t argumentAt = Position();
        const std::int32_t argument = Factor();
        return Add({.Op = TNodeOp::Builtin,
            .Code = static_cast<std::uint8_t>(function),
            .A = argument,
            .Pos = argumentAt});
    }

    // The reference of an operand as its kind needs it, or nullptr.
    template<typename T> static T Reference(const TOperandRef& ref)
    {
        const T* value = std::get_if<T>(&ref);
        return value ? *value : nullptr;
    }

    // Registered operands. A constant becomes its value; a reference that does not fit the
    // operand's kind raises where it would be used.
    std::int32_t Operand(const TRegisteredObject& operand)
    {
        switch (operand.Kind) {
        case okConstant:
            return Add({.Op = TNodeOp::Constant, .Value = operand.Value});
        case okDoubleRef:
            if (const double* variable = Reference<const double*>(operand.Ref))
                return Add({.Op = TNodeOp::DoubleVariable, .Target = {.Double = variable}});
            return StopWithRaise(rsNoReference);
        case okIntegerRef:
            if (const std::int32_t* variable = Reference<const std::int32_t*>(operand.Ref))
                return Add({.Op = TNodeOp::IntegerVariable, .Target = {.Integer = variable}});
            return StopWithRaise(rsNoReference);
        case okRealFunction:
        case okIntFunction: {
            const std::int32_t argument = Factor();
            TNode node {.Op = TNodeOp::Call, .Code = static_cast<std::uint8_t>(operand.Kind), .A = argument};
            if (operand.Kind == okRealFunction)
                node.Target.Real = Reference<TRealFunc>(operand.Func);
            else
                node.Target.Int = Reference<TIntFunc>(operand.Func);
            return Add(node);
        }
        case okStringFunction: {
            std::string argument;
            StringArgument(argument);
            FProgram->Texts.push_back(std::move(argument));
            // The function is called with the text read so far, also after an error.
            TNode node {.Op = TNodeOp::TextCall,
                .A = static_cast<std::int32_t>(FProgram->Texts.size() - 1),
                .Target = {.Text = Reference<TStringFunc>(operand.Func)}};
            if (FStopped) {
                node.Code = FErrorCode;
                node.Pos = FErrorPos;
            }
            return Add(node);
        }
        default:
            return StopWithRaise(rsUnknownKind);
        }
    }

    // Records an error found in a string argument: the first one counts and ends the reading.
    void ArgumentError()
    {
        if (!FStopped) {
            FStopped = true;
            FErrorCode = feUnerwartetesZeichen;
            FErrorPos = Position();
        }
    }

    // A quoted text argument: GLEICH('a','b') reads a (ended by the comma) and then b (ended by
    // the closing parenthesis). The parentheses flag carries over from one argument to the next.
    void StringArgument(std::string& argument)
    {
        argument.clear();
        bool quoted = false;
        while (!FStopped) {
            if (FPos >= FText.size()) {
                ArgumentError();
                break;
            }
            const char32_t c = FCh;
            bool ended = false;
            if (c == '\'') {
                if (FParentheses)
                    quoted = !quoted;
                else
                    ArgumentError();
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
                ArgumentError();
            }
            Advance();
            if (ended)
                break;
        }
    }

    std::string_view FText;
    std::unique_ptr<TProgram> FProgram;
    std::size_t FPos = 0; // byte index of the current character; FText.size() past the end
    std::size_t FNext = 0; // byte index of the character after it
    std::size_t FChars = 0; // characters before FPos
    char32_t FCh = '\r';
    bool FStopped = false;
    std::uint8_t FErrorCode = feNone; // an error of a string argument
    std::int32_t FErrorPos = 0;
    bool FParentheses = false;
    int FDepth = 0;
};

// Evaluations running: more than one while a registered function evaluates formulas itself.
int EvaluationDepth = 0;

// True when a fault flag of the processor is set: a quick look for the common case that none
// is. Reading the flags waits for the arithmetic before it, so the quick look at the end of an
// evaluation reads only the flags of double arithmetic (on x86 the SSE unit's; those of long
// double arithmetic are the x87 unit's).
inline bool FaultFlagsSet(bool ofDoublesOnly) noexcept
{
#if defined(__x86_64__)
    constexpr unsigned faultBits = 0x01 | 0x04 | 0x08; // invalid, division by zero, overflow
    if (_mm_getcsr() & faultBits)
        return true;
    if (ofDoublesOnly)
        return false;
#endif
    return std::fetestexcept(FloatFaults) != 0;
}

// Raised inside a quick evaluation that cannot tell whether the fault flags it finds were set
// by its functions or were left from before: the evaluation is made again, watching each call.
struct TWatchEachCall { };

// One evaluation of a compiled formula, in one of two ways of finding the faults of registered
// functions:
//   - quick: the flags are left as they are and looked at where a fault could change the
//     outcome: where an error is about to be recorded, after a function result that is not
//     finite, and at the end, where only the flags of double arithmetic are read (a fault of a
//     function's long double arithmetic that leaves a finite result is not seen). No flag set:
//     no function faulted. A flag set: it may be left from before the evaluation, so the
//     evaluation raises TWatchEachCall and is made again;
//   - watching each call: the flags are cleared before the first call and read after each,
//     so that a fault ends the computation at the function that raised it.
// A function is thus called again only after a fault, or when flags were left set before.
class TEvaluation {
public:
    TEvaluation(const TProgram& program, bool watchEachCall)
        : FProgram(program)
        , FNodes(program.Nodes.data())
        , FWatchEachCall(watchEachCall)
    {
    }

    ~TEvaluation()
    {
        // An evaluation inside a registered function leaves the flags of the one that called
        // it as they were.
        if (FEarlierFaults && EvaluationDepth > 1)
            std::feraiseexcept(FEarlierFaults);
    }
    TEvaluation(const TEvaluation&) = delete;
    TEvaluation& operator=(const TEvaluation&) = delete;

    double Run()
    {
        const double value = Evaluate(FNodes[FProgram.Root]);
        CheckFunctionFaults(true);
        return value;
    }

    bool Failed() const { return FErrorCode != feNone; }
    int ErrorCode() const { return FErrorCode; }
    int ErrorPosition() const { return FErrorPos; }

private:
    // The first error wins: later ones are not recorded. A function that faulted before would
    // have ended the computation there.
    void Error(int code, std::int32_t pos)
    {
        if (!Failed()) {
            CheckFunctionFaults();
            FErrorCode = code;
            FErrorPos = pos;
        }
    }

    // Before a registered function runs. Watching each call, the flags left from before are
    // cleared before the first, so that those set later are faults of the functions.
    void BeforeCall()
    {
        if (!FCalled) [[unlikely]] {
            FCalled = true;
            if (FWatchEachCall) {
                FEarlierFaults = std::fetestexcept(FloatFaults);
                if (FEarlierFaults)
                    std::feclearexcept(FEarlierFaults);
            }
        }
    }

    // Where a fault of a function called before would have ended the computation.
    void CheckFunctionFaults(bool quickLook = false) const
    {
        if (!FCalled)
            return;
        if (FWatchEachCall)
            CheckFloatFaults();
        else if (FaultFlagsSet(quickLook)) [[unlikely]]
            throw TWatchEachCall();
    }

    // A registered function may register operands (or clear the registry) while it runs. A new
    // operand leaves the program as it is; once an operand's settings have changed, the rest of
    // the program would compute with settings that no longer hold, so the evaluation ends there.
    void CheckRegistry() const
    {
        if (OperandList.Revision() != FProgram.Revision) [[unlikely]]
            throw platform::EInvalidOp("Operands were registered while a formula was evaluated");
    }

    // The value of the node with this number; a constant without further ado.
    double Value(std::int32_t index)
    {
        const TNode& node = FNodes[index];
        if (node.Op == TNodeOp::Constant)
            return node.Value;
        if (node.Op == TNodeOp::DoubleVariable)
            return *node.Target.Double;
        return Evaluate(node);
    }

    double Evaluate(const TNode& node)
    {
        switch (node.Op) {
        case TNodeOp::Constant:
            return node.Value;
        case TNodeOp::Error:
            Error(node.Code, node.Pos);
            return node.Value;
        case TNodeOp::ErrorAfter: {
            const double value = Value(node.A);
            Error(node.Code, node.Pos);
            return value;
        }
        case TNodeOp::Raise:
            Raise(static_cast<TRaise>(node.Code));
        case TNodeOp::Chain:
            return Chain(node);
        case TNodeOp::Compare:
            return Compare(node);
        case TNodeOp::Negate:
            return -Value(node.A);
        case TNodeOp::Not:
            return Value(node.A) != 1.0 ? 1.0 : 0.0;
        case TNodeOp::Builtin:
            return Builtin(node);
        case TNodeOp::DoubleVariable:
            return *node.Target.Double;
        case TNodeOp::IntegerVariable:
            return *node.Target.Integer;
        case TNodeOp::Call:
            return Call(node);
        case TNodeOp::TextCall:
            return TextCall(node);
        }
        return 0.0;
    }

    [[noreturn]] static void Raise(TRaise fault)
    {
        switch (fault) {
        case rsNestedTooDeeply:
            throw platform::EOverflow("Formula nested too deeply");
        case rsUnknownKind:
            throw platform::EInvalidOp("Operand of an unknown kind");
        case rsNoReference:
            throw platform::EInvalidOp("Operand without a fitting reference");
        case rsNumberTooLarge:
            break;
        }
        throw platform::EOverflow("Floating point overflow");
    }

    [[gnu::noinline]] double Chain(const TNode& node)
    {
        double result = Value(node.A);
        const TLink* link = FProgram.Links.data() + node.B;
        for (const TLink* end = link + node.C; link != end && !Failed(); ++link) {
            const double right = Value(link->Node);
            if (Failed())
                break;
            switch (link->Op) {
            case '+':
                result = Checked(result + right, result, right);
                break;
            case '-':
                result = Checked(result - right, result, right);
                break;
            case FormulaOrCode:
                result = (result == 1.0 || right == 1.0) ? 1.0 : 0.0;
                break;
            case '*':
                result = Checked(result * right, result, right);
                break;
            case '/':
                if (right == 0.0) {
                    Error(feDivisionDurchNull, link->Pos);
                    return result;
                }
                result = Checked(result / right, result, right);
                break;
            default:
                result = (result == 1.0 && right == 1.0) ? 1.0 : 0.0;
                break;
            }
        }
        return result;
    }

    [[gnu::noinline]] double Compare(const TNode& node)
    {
        const double left = Value(node.A);
        if (Failed())
            return left;
        const double right = Value(node.B);
        if (Failed())
            return left;
        // Quiet comparisons: a NaN compares unequal to everything and raises nothing.
        bool holds = false;
        switch (static_cast<TCompare>(node.Code)) {
        case cpLess:
            holds = std::isless(left, right);
            break;
        case cpEqual:
            holds = left == right;
            break;
        case cpGreater:
            holds = std::isgreater(left, right);
            break;
        case cpNotEqual:
            holds = !(left == right);
            break;
        case cpLessEqual:
            holds = std::islessequal(left, right);
            break;
        case cpGreaterEqual:
            holds = std::isgreaterequal(left, right);
            break;
        }
        return holds ? 1.0 : 0.0;
    }

    [[gnu::noinline]] double Builtin(const TNode& node)
    {
        const double x = Value(node.A);
        if (Failed())
            return x;
        switch (static_cast<TBuiltin>(node.Code)) {
        case bAbs:
            return std::fabs(x);
        case bSqrt:
            if (std::isless(x, 0.0)) {
                Error(feSqrtNegativ, node.Pos);
                return x;
            }
            return Checked(std::sqrt(x), x);
        case bSqr:
            return Checked(x * x, x);
        case bSin:
            return Checked(std::sin(x), x);
        case bCos:
            return Checked(std::cos(x), x);
        case bArcTan:
            return Checked(std::atan(x), x);
        case bLn:
            return Checked(std::log(x), x);
        case bLog:
            // In extended precision, so that powers of ten give whole numbers.
            return Checked(static_cast<double>(std::log(static_cast<long double>(x)) / std::log(10.0L)), x);
        case bExp:
            return Checked(std::exp(x), x);
        case bRound:
            return static_cast<double>(RoundToInt64(x));
        case bTrunc:
            return static_cast<double>(TruncToInt64(x));
        case bGleich:
            break;
        }
        return x;
    }

    [[gnu::noinline]] double Call(const TNode& node)
    {
        const double x = Value(node.A);
        if (Failed())
            return x;
        const bool real = node.Code == okRealFunction;
        if (real ? !node.Target.Real : !node.Target.Int) [[unlikely]]
            Raise(rsNoReference);
        BeforeCall();
        double result;
        if (real) {
            result = node.Target.Real(x);
        } else {
            // The rounded value must fit the function's 32-bit argument: cut to its low 32 bits
            // it would be some other number (3000000000 as -1294967296, 2^32 as 0).
            const std::int64_t rounded = RoundToInt64(x);
            if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
                throw platform::EInvalidOp("Invalid floating point operation");
            result = node.Target.Int(static_cast<std::int32_t>(rounded));
        }
        return FunctionResult(result);
    }

    [[gnu::noinline]] double TextCall(const TNode& node)
    {
        if (node.Code != feNone)
            Error(node.Code, node.Pos);
        if (!node.Target.Text) [[unlikely]]
            Raise(rsNoReference);
        BeforeCall();
        return FunctionResult(node.Target.Text(FProgram.Texts[static_cast<std::size_t>(node.A)]));
    }

    double FunctionResult(double result) const
    {
        CheckRegistry();
        // A fault inside the function ends the computation as in our own operations.
        if (FWatchEachCall)
            CheckFloatFaults();
        else if (!std::isfinite(result)) [[unlikely]]
            CheckFunctionFaults();
        return result;
    }

    const TProgram& FProgram;
    const TNode* FNodes;
    int FErrorCode = feNone;
    std::int32_t FErrorPos = 0;
    const bool FWatchEachCall;
    bool FCalled = false; // a registered function was called
    int FEarlierFaults = 0; // the fault flags cleared before the first call
};

// ---------------------------------------------------------------------------------------------
// Normalisation of a whole text

std::string NormalisedText(std::string_view formula)
{
    // 1. Blanks and control characters at both ends.
    const std::string trimmed = platform::Trim(formula);
    if (trimmed.empty())
        return {};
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
    // 2. and 5. Letters outside quotes in upper case; a line end (CR LF, or a bare LF or CR, as
    // a formula pasted into an editor brings it) becomes a blank.
    bool quoted = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
            c = ' ';
        }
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
    return text;
}

// What an evaluation came to: success with the value, or the error code and position.
struct TOutcome {
    bool Succeeded = false;
    int ErrorCode = feNone;
    int ErrorPosition = 0;
};

TOutcome RunProgram(const TProgram& program, double& value)
{
    for (const bool watchEachCall : {false, true}) {
        TEvaluation evaluation(program, watchEachCall);
        bool completed = false;
        try {
            value = evaluation.Run();
            completed = true;
        } catch (const TWatchEachCall&) {
            continue;
        } catch (...) {
            // Any fault ends the computation: the formula fails.
        }
        if (completed && !evaluation.Failed() && program.EndBeyond)
            return {true, feNone, 0};
        // A failed evaluation may leave fault flags set; the next one would then find them left
        // from before. Inside a registered function they stay: they are a fault of that function.
        if (EvaluationDepth == 1)
            std::feclearexcept(FloatFaults);
        // Without an error of its own the formula failed at what was left over (or at no
        // position, after a fault).
        if (evaluation.Failed())
            return {false, evaluation.ErrorCode(), evaluation.ErrorPosition()};
        return {false, feUnerwartetesZeichen, completed ? program.EndPos : 0};
    }
    return {false, feUnerwartetesZeichen, 0};
}

// ---------------------------------------------------------------------------------------------
// Compiled forms kept for the next evaluation

// Texts longer than this are normalised and compiled for each call, never kept.
constexpr std::size_t MaxCachedText = 1024;
// Texts kept in each cache.
constexpr std::size_t CacheCapacity = 256;

// Programs dropped from a cache while an evaluation may still run them (a registered function
// that evaluates formulas itself) are freed when the outermost evaluation ends.
std::vector<std::unique_ptr<TProgram>>& RetiredPrograms()
{
    static std::vector<std::unique_ptr<TProgram>> retired;
    return retired;
}
bool ProgramsRetired = false;

void Retire(std::unique_ptr<TProgram> program)
{
    if (program && EvaluationDepth > 0) {
        RetiredPrograms().push_back(std::move(program));
        ProgramsRetired = true;
    }
}

struct TEvaluationScope {
    TEvaluationScope() { ++EvaluationDepth; }
    ~TEvaluationScope()
    {
        if (--EvaluationDepth == 0 && ProgramsRetired) [[unlikely]] {
            RetiredPrograms().clear();
            ProgramsRetired = false;
        }
    }
    TEvaluationScope(const TEvaluationScope&) = delete;
    TEvaluationScope& operator=(const TEvaluationScope&) = delete;
};

// The program of one text, compiled again when the operand registry has changed since.
class TCachedProgram {
public:
    TCachedProgram() = default;
    TCachedProgram(TCachedProgram&&) = default;
    TCachedProgram& operator=(TCachedProgram&& other)
    {
        Retire(std::move(FProgram));
        FProgram = std::move(other.FProgram);
        return *this;
    }
    ~TCachedProgram() { Retire(std::move(FProgram)); }

    const TProgram& For(std::string_view text)
    {
        if (!FProgram || FProgram->Generation != OperandList.Generation()) [[unlikely]] {
            Retire(std::move(FProgram));
            FProgram = TFormulaCompiler(text).Compile();
        }
        return *FProgram;
    }

private:
    std::unique_ptr<TProgram> FProgram;
};

// A formula text as given and its normalised form with that form's program.
struct TNormalisedFormula {
    std::string Text;
    TCachedProgram Program;
};

// Eight bytes of a text as a number.
inline std::uint64_t LoadWord(const char* p) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// A quick hash of short texts: every eight bytes multiplied on their own (the products do not
// wait for each other) and summed, then mixed. The caches are small and hold the station's own
// formulas, so this is enough.
std::uint64_t TextHash(std::string_view text) noexcept
{
    const char* p = text.data();
    const std::size_t size = text.size();
    std::uint64_t sum = size * 0x9E3779B97F4A7C15u;
    if (size >= 8) {
        std::uint64_t factor = 0xFF51AFD7ED558CCDu;
        for (std::size_t at = 0; at + 8 < size; at += 8, factor += 0x9E3779B97F4A7C16u)
            sum += (LoadWord(p + at) ^ (factor >> 7)) * factor;
        // The last eight bytes, overlapping those before when the size is no multiple of 8.
        sum += (LoadWord(p + size - 8) ^ 0x2545F4914F6CDD1Du) * 0xC4CEB9FE1A85EC53u;
    } else {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < size; ++i)
            word |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        sum += (word ^ 0x2545F4914F6CDD1Du) * 0xC4CEB9FE1A85EC53u;
    }
    sum ^= sum >> 32;
    sum *= 0xD6E8FEB86659FD93u;
    return sum ^ (sum >> 29);
}

// Whether two texts are equal, eight bytes at a time.
inline bool SameBytes(std::string_view a, std::string_view b) noexcept
{
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    if (size < 8)
        return std::memcmp(a.data(), b.data(), size) == 0;
    for (std::size_t at = 0; at + 8 < size; at += 8)
        if (LoadWord(a.data() + at) != LoadWord(b.data() + at))
            return false;
    return LoadWord(a.data() + size - 8) == LoadWord(b.data() + size - 8);
}

// Copies a text into a string whose buffer holds it already (a normalised text is seldom longer
// than the text it was made from), eight bytes at a time.
inline void CopyText(std::string& target, std::string_view source)
{
    const std::size_t size = source.size();
    if (size < 8 || size > target.size()) {
        target.assign(source);
        return;
    }
    target.resize(size);
    char* to = target.data();
    for (std::size_t at = 0; at + 8 < size; at += 8)
        std::memcpy(to + at, source.data() + at, 8);
    std::memcpy(to + size - 8, source.data() + size - 8, 8);
}

// Values kept by text, at most CacheCapacity of them. A full cache drops a value that was not
// asked for since the clock hand last passed it. Lookups probe an open-addressed table of
// entry numbers, rebuilt whenever an entry is replaced.
template<class TValue> class TTextCache {
public:
    // The value kept for the text, or nullptr. The text found last is tried first: the station
    // evaluates a formula for shot after shot.
    TValue* Find(std::string_view text)
    {
        if (FLast && SameBytes(FLast->Text, text)) {
            FLast->Used = true;
            return &FLast->Value;
        }
        const std::uint64_t hash = TextHash(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & SlotMask; FSlots[slot].Entry != 0; slot = (slot + 1) & SlotMask) {
            if (FSlots[slot].Tag != tag)
                continue;
            TEntry& entry = FEntries[FSlots[slot].Entry - 1u];
            if (SameBytes(entry.Text, text)) {
                entry.Used = true;
                FLast = &entry;
                return &entry.Value;
            }
        }
        return nullptr;
    }

    // Keeps a value for a text that has none.
    TValue& Add(std::string_view text, TValue value)
    {
        TEntry entry {std::string(text), TextHash(text), std::move(value), true};
        if (FEntries.capacity() < CacheCapacity)
            FEntries.reserve(CacheCapacity);
        if (FEntries.size() < CacheCapacity) {
            FEntries.push_back(std::move(entry));
            Enter(FEntries.size() - 1);
            FLast = &FEntries.back();
            return FLast->Value;
        }
        while (FEntries[FHand].Used) {
            FEntries[FHand].Used = false;
            FHand = (FHand + 1) % FEntries.size();
        }
        const std::size_t index = FHand;
        FHand = (FHand + 1) % FEntries.size();
        FEntries[index] = std::move(entry);
        FSlots.fill({});
        for (std::size_t i = 0; i < FEntries.size(); ++i)
            Enter(i);
        FLast = &FEntries[index];
        return FLast->Value;
    }

private:
    struct TEntry {
        std::string Text;
        std::uint64_t Hash;
        TValue Value;
        bool Used;
    };
    // An entry number (from 1; 0 for a free slot) with the high half of its text's hash.
    struct TSlot {
        std::uint32_t Tag = 0;
        std::uint16_t Entry = 0;
    };
    static constexpr std::size_t SlotMask = 2 * CacheCapacity - 1; // at most half full

    void Enter(std::size_t index)
    {
        const std::uint64_t hash = FEntries[index].Hash;
        std::size_t slot = hash & SlotMask;
        while (FSlots[slot].Entry != 0)
            slot = (slot + 1) & SlotMask;
        FSlots[slot] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint16_t>(index + 1)};
    }

    std::vector<TEntry> FEntries; // never more than reserved, so that values stay in place
    std::array<TSlot, SlotMask + 1> FSlots {};
    std::size_t FHand = 0;
    TEntry* FLast = nullptr;
};

// Formula texts as given to NormalizeFormula and EvaluateFormula.
constinit TTextCache<TNormalisedFormula> NormalisedFormulas;
// Texts as a pre-processing hook leaves them, to be evaluated as they are.
constinit TTextCache<TCachedProgram> EvaluatedTexts;

// The cache entry of a formula text, made when missing; nullptr for texts too long to keep.
TNormalisedFormula* NormalisedEntry(std::string_view formula)
{
    if (formula.size() > MaxCachedText)
        return nullptr;
    if (TNormalisedFormula* found = NormalisedFormulas.Find(formula))
        return found;
    return &NormalisedFormulas.Add(formula, {NormalisedText(formula), {}});
}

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
    ++FGeneration;
    ++FRevision;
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
    ++list.FGeneration;
    for (auto& entries : list.FByFirstByte)
        entries.clear();
    for (int i = list.Count() - 1; i >= 0; --i) {
        const std::string& k = list.FKeys[static_cast<std::size_t>(i)];
        if (!k.empty())
            list.FByFirstByte[static_cast<unsigned char>(k[0])].push_back(i);
    }
    return *list.FItems[static_cast<std::size_t>(index)];
}

namespace {

// The settings of a record that a compiled formula took from it: its kind and what the kind uses.
bool SameSettings(const TRegisteredObject& operand, std::uint32_t kind, const TOperandRef& ref, double value)
{
    if (operand.Kind != kind)
        return false;
    switch (kind) {
    case okConstant:
        return std::bit_cast<std::uint64_t>(operand.Value) == std::bit_cast<std::uint64_t>(value);
    case okDoubleRef:
    case okIntegerRef:
        return operand.Ref == ref;
    case okRealFunction:
    case okIntFunction:
    case okStringFunction:
        return operand.Func == ref;
    default:
        return true;
    }
}

// The operand name of an editor entry: the text before "=" without the kind's suffix.
std::string_view HintEntryName(std::string_view entry)
{
    entry = entry.substr(0, entry.find('='));
    for (const std::string_view suffix : {"(r)", "(i)", "(s)"})
        if (entry.ends_with(suffix))
            return entry.substr(0, entry.size() - suffix.size());
    return entry;
}

} // namespace

void RegisterOperand(TOperandList& list, const std::string& name, TOperandRef ref, double value,
    std::uint32_t kind, const std::string& hint)
{
    const int index = list.IndexOf(name);
    if (index >= 0 && !SameSettings(*list.FItems[static_cast<std::size_t>(index)], kind, ref, value))
        ++list.FRevision;
    TRegisteredObject& operand = index >= 0 ? *list.FItems[static_cast<std::size_t>(index)]
                                            : AddOperand(list, platform::UpperCase(name));
    ++list.FGeneration;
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
    // One entry per name: an entry of the name as another kind goes, one of this kind stays.
    const char* suffix = kind == okRealFunction ? "(r)"
        : kind == okIntFunction                 ? "(i)"
        : kind == okStringFunction              ? "(s)"
                                                : "";
    const std::string entry = name + suffix;
    bool listed = false;
    for (int i = OperandHintList.Count() - 1; i >= 0; --i) {
        const std::string_view line = OperandHintList[i];
        if (kind <= okStringFunction && platform::SameText(line.substr(0, line.find('=')), entry))
            listed = true;
        else if (platform::SameText(HintEntryName(line), name))
            OperandHintList.Delete(i);
    }
    if (kind <= okStringFunction && !listed)
        OperandHintList.Add(hint.empty() ? entry : entry + "=" + hint);
    OperandHintList.Sort();
}

// ---------------------------------------------------------------------------------------------
// Normalisation and evaluation

void NormalizeFormula(std::string& formula)
{
    if (const TNormalisedFormula* entry = NormalisedEntry(formula))
        formula = entry->Text;
    else
        formula = NormalisedText(formula);
}

bool EvaluateFormula(
    std::string& formula, double& value, bool showEditor, std::string original, const std::string& title)
{
    // The source text matters only to the pre-processing hook and the error editor.
    if (original.empty() && (FormulaPreprocessHook || showEditor))
        original = formula;
    for (;;) {
        FormulaErrorText.clear();
        FormulaErrorPos = 0;
        int code = feNone;
        int position = 0;
        {
            const TEvaluationScope scope;
            const TProgram* program = nullptr;
            if (FormulaPreprocessHook) {
                FormulaPreprocessHook(original, formula);
                if (formula.size() <= MaxCachedText) {
                    TCachedProgram* cached = EvaluatedTexts.Find(formula);
                    program = &(cached ? *cached : EvaluatedTexts.Add(formula, {})).For(formula);
                }
            } else if (TNormalisedFormula* entry = NormalisedEntry(formula)) {
                CopyText(formula, entry->Text);
                program = &entry->Program.For(formula);
            } else {
                formula = NormalisedText(formula);
            }
            if (formula.empty())
                return false;
            std::unique_ptr<TProgram> uncached;
            if (!program) {
                uncached = TFormulaCompiler(formula).Compile();
                program = uncached.get();
            }

            const TOutcome outcome = RunProgram(*program, value);
            if (outcome.Succeeded)
                return true;
            code = outcome.ErrorCode;
            position = outcome.ErrorPosition;
        }
        FormulaErrorText = FormulaErrorMessage(code);
        FormulaErrorPos = position;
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
