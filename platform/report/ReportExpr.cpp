/*
 * Parses report expressions into immutable shared node trees and evaluates them over Variants,
 * calling TReportScope for references, builtins and aggregate row walks. The parser is recursive
 * descent with a one-token lookahead; levels run from loose to tight: OR, AND, NOT, a single
 * comparison, + and -, * and /, unary minus, primaries. Depth is capped twice: by recursion
 * (Enter) and by the height of the built tree (Make). Null values pass through arithmetic as Null
 * and count as false in conditions. ParseReportText splits template text into literal and
 * [expression] parts, and ReportValueText formats results.
 */
#include "platform/report/ReportExpr.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

// Defined here, out of line, as the class's virtual destructor.
TReportScope::~TReportScope() = default;

namespace {

// Expressions nest at most this deep (parentheses, and chains of operators alike); deeper
// input is refused rather than recursed into.
constexpr int MaxDepth = 100;

enum class TTok { End, Number, String, Name, QuotedName, Op, LParen, RParen, LBracket, RBracket, Comma, Dot };

struct TToken {
    TTok Kind = TTok::End;
    std::string Text; // names and strings unquoted, operators upper-cased
    double Number = 0;
    std::size_t Offset = 0; // byte offset in the expression
};

// Any byte from 0x80 up counts, so UTF-8 letters such as umlauts can appear in unquoted names.
// Digits are name bytes too, but Next tests for numbers first, so a name never starts with one.
bool IsNameByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

class TParser {
public:
    explicit TParser(std::string_view text)
        : FText(text)
    {
        // Reading the first token here means FTok always holds the lookahead.
        Next();
    }

    TReportExpr ParseAll()
    {
        // Empty or whitespace-only text fails.
        if (FTok.Kind == TTok::End)
            Fail("leerer Ausdruck");
        TReportExpr e = ParseOr(0);
        // Leftover tokens fail: in "1 2", the second number is reported as unexpected.
        if (FTok.Kind != TTok::End)
            Fail("unerwartetes '" + FTok.Text + "'");
        return e;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        // The position is 1-based and counted in characters (CharCount), not bytes: in "1 + )" the
        // ')' at offset 4 is reported at position 5.
        const std::size_t position = CharCount(FText.substr(0, std::min(FTok.Offset, FText.size()))) + 1;
        throw EReportError(
            "Ausdruck '" + std::string(FText) + "': " + what + " an Position " + std::to_string(position));
    }

    void Next()
    {
        std::size_t i = FPos;
        while (i < FText.size() && (FText[i] == ' ' || FText[i] == '\t' || FText[i] == '\r' || FText[i] == '\n'))
            ++i;
        FTok = TToken();
        FTok.Offset = i;
        if (i >= FText.size()) {
            FPos = i;
            return;
        }
        const char c = FText[i];
        // Single quotes make string literals and double quotes make quoted names. A doubled quote
        // inside stands for one: 'it''s' gives it's.
        if (c == '\'' || c == '"') {
            std::string value;
            std::size_t j = i + 1;
            for (;;) {
                if (j >= FText.size()) {
                    FPos = j;
                    // The error is reported at the opening quote, since FTok.Offset still points
                    // there.
                    Fail(c == '\'' ? "Text ohne schließendes '" : "Name ohne schließendes \"");
                }
                if (FText[j] == c) {
                    if (j + 1 < FText.size() && FText[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += FText[j++];
            }
            FTok.Kind = c == '\'' ? TTok::String : TTok::QuotedName;
            FTok.Text = std::move(value);
            FPos = j;
            return;
        }
        // Digits and dots are gathered freely, so "1.2.3" is scanned but then rejected because
        // from_chars stops early. An exponent is only taken when a digit follows: "2e" reads as 2
        // and then a name e. A leading ".5" is a Dot token.
        if (c >= '0' && c <= '9') {
            std::size_t j = i;
            while (j < FText.size() && ((FText[j] >= '0' && FText[j] <= '9') || FText[j] == '.'))
                ++j;
            if (j < FText.size() && (FText[j] == 'e' || FText[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < FText.size() && (FText[k] == '+' || FText[k] == '-'))
                    ++k;
                if (k < FText.size() && FText[k] >= '0' && FText[k] <= '9') {
                    while (k < FText.size() && FText[k] >= '0' && FText[k] <= '9')
                        ++k;
                    j = k;
                }
            }
            FTok.Kind = TTok::Number;
            FTok.Text = std::string(FText.substr(i, j - i));
            const auto result = std::from_chars(FText.data() + i, FText.data() + j, FTok.Number);
            // Overflowing input such as 1e999 fails: from_chars reports it as out of range, and
            // isfinite also guards the value.
            if (result.ec != std::errc() || result.ptr != FText.data() + j || !std::isfinite(FTok.Number))
                Fail("ungültige Zahl '" + FTok.Text + "'");
            FPos = j;
            return;
        }
        if (IsNameByte(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < FText.size() && IsNameByte(static_cast<unsigned char>(FText[j])))
                ++j;
            FTok.Kind = TTok::Name;
            FTok.Text = std::string(FText.substr(i, j - i));
            FPos = j;
            return;
        }
        FPos = i + 1;
        switch (c) {
        case '(': FTok.Kind = TTok::LParen; FTok.Text = "("; return;
        case ')': FTok.Kind = TTok::RParen; FTok.Text = ")"; return;
        case '[': FTok.Kind = TTok::LBracket; FTok.Text = "["; return;
        case ']': FTok.Kind = TTok::RBracket; FTok.Text = "]"; return;
        case ',': FTok.Kind = TTok::Comma; FTok.Text = ","; return;
        case '.': FTok.Kind = TTok::Dot; FTok.Text = "."; return;
        case '+': case '-': case '*': case '/': case '=':
            FTok.Kind = TTok::Op;
            FTok.Text = std::string(1, c);
            return;
        case '<':
        case '>':
            FTok.Kind = TTok::Op;
            FTok.Text = std::string(1, c);
            // Makes the two-character operators <=, >= and <>. "=>" stays two tokens and then
            // fails.
            if (FPos < FText.size() && (FText[FPos] == '=' || (c == '<' && FText[FPos] == '>')))
                FTok.Text += FText[FPos++];
            return;
        default:
            break;
        }
        // The offending character as a whole, not one byte of it.
        std::size_t end = i + 1;
        // Skips UTF-8 continuation bytes, so the message quotes the whole character.
        while (end < FText.size() && (static_cast<unsigned char>(FText[end]) & 0xC0) == 0x80)
            ++end;
        FTok.Text = std::string(FText.substr(i, end - i));
        Fail("unerwartetes Zeichen '" + FTok.Text + "'");
    }

    bool IsKeyword(std::string_view word) const
    {
        // Keywords are matched without regard to case and only as unquoted names; a quoted "AND"
        // is a name.
        return FTok.Kind == TTok::Name && SameText(FTok.Text, word);
    }

    TReportExpr Make(TReportExprNode node) const
    {
        // A node is one deeper than its deepest argument. This catches long flat chains like
        // 1+1+1+..., which the loops build without recursing.
        for (const TReportExpr& arg : node.Args)
            node.Depth = std::max(node.Depth, arg->Depth + 1);
        if (node.Depth > MaxDepth)
            Fail("zu tief verschachtelt");
        return std::make_shared<const TReportExprNode>(std::move(node));
    }

    TReportExpr Binary(std::string op, TReportExpr a, TReportExpr b) const
    {
        TReportExprNode node;
        node.Kind = TReportExprKind::Binary;
        node.Op = std::move(op);
        node.Args = { std::move(a), std::move(b) };
        return Make(std::move(node));
    }

    // Guards recursion, separately from tree depth. A parenthesis level adds two (ParseOr, then
    // ParseNot one deeper), so 49 nested pairs around a literal parse and a 50th fails.
    void Enter(int depth) const
    {
        if (depth > MaxDepth)
            Fail("zu tief verschachtelt");
    }

    TReportExpr ParseOr(int depth)
    {
        Enter(depth);
        TReportExpr left = ParseAnd(depth + 1);
        while (IsKeyword("OR")) {
            Next();
            left = Binary("OR", left, ParseAnd(depth + 1));
        }
        return left;
    }

    // Keeps the depth unchanged; the loop makes AND left-associative.
    TReportExpr ParseAnd(int depth)
    {
        TReportExpr left = ParseNot(depth);
        while (IsKeyword("AND")) {
            Next();
            left = Binary("AND", left, ParseNot(depth));
        }
        return left;
    }

    TReportExpr ParseNot(int depth)
    {
        Enter(depth);
        if (IsKeyword("NOT")) {
            Next();
            TReportExprNode node;
            node.Kind = TReportExprKind::Unary;
            node.Op = "NOT";
            node.Args = { ParseNot(depth + 1) };
            return Make(std::move(node));
        }
        return ParseComparison(depth);
    }

    TReportExpr ParseComparison(int depth)
    {
        TReportExpr left = ParseSum(depth);
        // Only one comparison per level: in "a = b = c" the second "=" is left over and ParseAll
        // fails.
        if (FTok.Kind == TTok::Op
            && (FTok.Text == "=" || FTok.Text == "<>" || FTok.Text == "<" || FTok.Text == "<=" || FTok.Text == ">"
                || FTok.Text == ">=")) {
            std::string op = FTok.Text;
            Next();
            left = Binary(std::move(op), left, ParseSum(depth));
        }
        return left;
    }

    TReportExpr ParseSum(int depth)
    {
        TReportExpr left = ParseProduct(depth);
        // Left-associative: 10 - 4 - 3 is (10 - 4) - 3 = 3.
        while (FTok.Kind == TTok::Op && (FTok.Text == "+" || FTok.Text == "-")) {
            std::string op = FTok.Text;
            Next();
            left = Binary(std::move(op), left, ParseProduct(depth));
        }
        return left;
    }

    TReportExpr ParseProduct(int depth)
    {
        TReportExpr left = ParseUnary(depth);
        while (FTok.Kind == TTok::Op && (FTok.Text == "*" || FTok.Text == "/")) {
            std::string op = FTok.Text;
            Next();
            left = Binary(std::move(op), left, ParseUnary(depth));
        }
        return left;
    }

    TReportExpr ParseUnary(int depth)
    {
        Enter(depth);
        // Unary minus binds tighter than * and /, so -2 * 3 is (-2) * 3; "--1" is allowed, each
        // minus one level deeper.
        if (FTok.Kind == TTok::Op && FTok.Text == "-") {
            Next();
            TReportExprNode node;
            node.Kind = TReportExprKind::Unary;
            node.Op = "-";
            node.Args = { ParseUnary(depth + 1) };
            return Make(std::move(node));
        }
        return ParsePrimary(depth);
    }

    std::string ExpectName(const char* what)
    {
        if (FTok.Kind != TTok::Name && FTok.Kind != TTok::QuotedName)
            Fail(std::string(what) + " erwartet");
        std::string name = FTok.Text;
        // An empty quoted name "" is refused.
        if (name.empty())
            Fail(std::string(what) + " erwartet");
        Next();
        return name;
    }

    TReportExpr ParsePrimary(int depth)
    {
        TReportExprNode node;
        switch (FTok.Kind) {
        case TTok::Number:
            node.Kind = TReportExprKind::Literal;
            node.Value = FTok.Number;
            Next();
            return Make(std::move(node));
        case TTok::String:
            node.Kind = TReportExprKind::Literal;
            node.Value = FTok.Text;
            Next();
            return Make(std::move(node));
        case TTok::LParen:
        case TTok::LBracket: {
            // Brackets group like parentheses, so that conditions may bracket their names as
            // texts do: [Werte."Nr"] = [Auftraege."Nr"].
            const TTok close = FTok.Kind == TTok::LParen ? TTok::RParen : TTok::RBracket;
            Next();
            TReportExpr inner = ParseOr(depth + 1);
            // The closer must match the opener, so "(1]" fails.
            if (FTok.Kind != close)
                Fail(close == TTok::RParen ? "')' erwartet" : "']' erwartet");
            // The inner node is returned as it is; grouping adds no node of its own.
            Next();
            return inner;
        }
        case TTok::Name:
        case TTok::QuotedName: {
            // A quoted name is never a function or builtin, so "Page" in double quotes becomes a
            // reference.
            const bool quoted = FTok.Kind == TTok::QuotedName;
            std::string first = ExpectName("Name");
            if (FTok.Kind == TTok::Dot) {
                Next();
                node.Kind = TReportExprKind::Ref;
                node.Qualifier = std::move(first);
                node.Name = ExpectName("Feld- oder Variablenname");
                return Make(std::move(node));
            }
            if (!quoted && FTok.Kind == TTok::LParen)
                return ParseCall(UpperCase(first), depth);
            if (!quoted) {
                static const char* const builtins[] = { "Page", "TotalPages", "Line", "Date", "Time", "Now" };
                for (const char* builtin : builtins) {
                    if (SameText(first, builtin)) {
                        node.Kind = TReportExprKind::Builtin;
                        // Stores the canonical spelling, so "page" becomes "Page" and Builtin can
                        // compare exactly.
                        node.Name = builtin;
                        return Make(std::move(node));
                    }
                }
            }
            // A bare name: a dataset, which only COUNT takes.
            node.Kind = TReportExprKind::Ref;
            // CheckNoBareName refuses this node at evaluation, unless it is the argument of COUNT
            // handled in Aggregate.
            node.Qualifier = std::move(first);
            return Make(std::move(node));
        }
        default:
            break;
        }
        if (FTok.Kind == TTok::End)
            Fail("unerwartetes Ende");
        Fail("unerwartetes '" + FTok.Text + "'");
    }

    TReportExpr ParseCall(std::string name, int depth)
    {
        struct TFunction {
            const char* Name;
            int Arity;
        };
        static const TFunction functions[] = { { "SUM", 1 }, { "AVG", 1 }, { "MIN", 1 }, { "MAX", 1 }, { "COUNT", 1 },
            { "STDDEV", 1 }, { "IIF", 3 }, { "COPY", 3 }, { "FORMATFLOAT", 2 }, { "FORMATDATETIME", 2 },
            { "FORMATDECIMALS", 2 }, { "LOOKUP", 2 } };
        const TFunction* function = nullptr;
        for (const TFunction& f : functions)
            if (name == f.Name)
                function = &f;
        if (!function)
            Fail("unbekannte Funktion '" + name + "'");
        // Consumes the "(" that ParsePrimary saw.
        Next(); // "("
        TReportExprNode node;
        node.Kind = TReportExprKind::Call;
        node.Name = std::move(name);
        if (FTok.Kind != TTok::RParen) {
            for (;;) {
                node.Args.push_back(ParseOr(depth + 1));
                if (FTok.Kind != TTok::Comma)
                    break;
                Next();
            }
        }
        if (FTok.Kind != TTok::RParen)
            Fail("')' erwartet");
        // Arity is checked after all arguments are parsed; "SUM()" has zero and fails.
        if (static_cast<int>(node.Args.size()) != function->Arity)
            Fail(node.Name + " erwartet " + std::to_string(function->Arity) + " Argument(e)");
        Next();
        return Make(std::move(node));
    }

    std::string_view FText;
    std::size_t FPos = 0;
    TToken FTok;
};

void CheckNoBareName(const TReportExprNode& node)
{
    // A Ref without Name comes only from a bare name.
    if (node.Kind == TReportExprKind::Ref && node.Name.empty())
        throw EReportError("'" + node.Qualifier + "' ist kein Feld und keine Variable (Datenfeld: Datenmenge.\"Feld\")");
}

bool IsIntegerValue(const Variant& v)
{
    // Booleans are excluded, so TRUE + 1 takes the floating-point path.
    return VarIsOrdinal(v) && VarType(v) != varBoolean;
}

Variant Arithmetic(const std::string& op, const Variant& a, const Variant& b)
{
    // Null or empty on either side gives Null; Null + 1 is Null.
    if (VarIsNull(a) || VarIsNull(b) || VarIsEmpty(a) || VarIsEmpty(b))
        return Null();
    // With either side a string, + joins texts: 'A' + 1 gives "A1".
    if (op == "+" && (VarIsStr(a) || VarIsStr(b)))
        return Variant(VarToStr(a) + VarToStr(b));
    try {
        // Integers use checked 64-bit operations and fall back to double on overflow. Division
        // always takes the double path, so 7 / 2 gives 3.5.
        if (IsIntegerValue(a) && IsIntegerValue(b) && op != "/") {
            const std::int64_t x = a.AsInt64();
            const std::int64_t y = b.AsInt64();
            std::int64_t r = 0;
            const bool overflow = op == "+" ? __builtin_add_overflow(x, y, &r)
                : op == "-"                 ? __builtin_sub_overflow(x, y, &r)
                                            : __builtin_mul_overflow(x, y, &r);
            if (!overflow)
                return Variant(static_cast<long long>(r));
        }
        const double x = a.AsDouble();
        const double y = b.AsDouble();
        // Division by zero is refused; the integer path never divides.
        if (op == "/" && y == 0)
            throw EReportError("Division durch Null");
        const double r = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y;
        return Variant(r);
    } catch (const EVariantError&) {
        throw EReportError("'" + op + "' geht nicht mit " + VarTypeAsText(VarType(a)) + " und "
                           + VarTypeAsText(VarType(b)));
    } catch (const EConvertError&) {
        throw EReportError("'" + op + "' geht nicht mit '" + VarToStr(a) + "' und '" + VarToStr(b) + "'");
    }
}

Variant Compare(const std::string& op, const Variant& a, const Variant& b)
{
    // With Null involved: = holds only when both are null, <> holds when exactly one is, and every
    // ordering is false.
    if (VarIsNull(a) || VarIsNull(b))
        return Variant(op == "=" ? VarIsNull(a) && VarIsNull(b) : op == "<>" ? VarIsNull(a) != VarIsNull(b) : false);
    TVariantRelationship relation;
    try {
        relation = VarCompareValue(a, b);
    } catch (const Exception&) {
        throw EReportError("'" + VarToStr(a) + "' und '" + VarToStr(b) + "' lassen sich nicht vergleichen");
    }
    if (op == "=")
        return Variant(relation == vrEqual);
    if (op == "<>")
        return Variant(relation != vrEqual);
    // Incomparable values (vrNotEqual) make every ordering false.
    if (relation == vrNotEqual)
        return Variant(false);
    if (op == "<")
        return Variant(relation == vrLessThan);
    if (op == "<=")
        return Variant(relation != vrGreaterThan);
    if (op == ">")
        return Variant(relation == vrGreaterThan);
    return Variant(relation != vrLessThan); // ">="
}

bool Truth(const Variant& v)
{
    // Null and empty are false, never an error.
    if (VarIsNull(v) || VarIsEmpty(v))
        return false;
    try {
        return v.AsBoolean();
    } catch (const Exception&) {
        throw EReportError("'" + VarToStr(v) + "' ist kein Wahrheitswert");
    }
}

double Number(const Variant& v, const std::string& function)
{
    try {
        return v.AsDouble();
    } catch (const Exception&) {
        throw EReportError(function + ": '" + VarToStr(v) + "' ist keine Zahl");
    }
}

Variant Aggregate(const TReportExprNode& node, TReportScope& scope)
{
    const TReportExprNode& argument = *node.Args[0];
    // COUNT of a bare dataset name counts rows without evaluating anything; COUNT of an expression
    // counts its non-null values.
    if (node.Name == "COUNT" && argument.Kind == TReportExprKind::Ref && argument.Name.empty())
        return Variant(scope.ForEachRow(argument, [] { }));
    int count = 0;
    double sum = 0;
    std::vector<double> values;
    Variant best = Null();
    // Each row evaluates the argument afresh while the dataset stands on that row; null and empty
    // values are skipped for every aggregate.
    scope.ForEachRow(argument, [&] {
        const Variant value = EvaluateReportExpression(argument, scope);
        if (VarIsNull(value) || VarIsEmpty(value))
            return;
        ++count;
        if (node.Name == "SUM" || node.Name == "AVG")
            sum += Number(value, node.Name);
        else if (node.Name == "STDDEV")
            values.push_back(Number(value, node.Name));
        else if (node.Name == "MIN" || node.Name == "MAX") {
            if (VarIsNull(best))
                best = value;
            else {
                const Variant better = Compare(node.Name == "MIN" ? "<" : ">", value, best);
                if (better.AsBoolean())
                    best = value;
            }
        }
    });
    if (node.Name == "COUNT")
        return Variant(count);
    // SUM of no values is 0, while AVG, MIN, MAX and STDDEV are Null. Example: AVG over 2, 4 and
    // null gives count 2, sum 6, result 3.
    if (node.Name == "SUM")
        return Variant(sum);
    if (node.Name == "AVG")
        return count == 0 ? Null() : Variant(sum / count);
    if (node.Name == "STDDEV") {
        // The sample's standard deviation (divisor n - 1); none below two values.
        if (values.size() < 2)
            return Null();
        double mean = 0;
        for (double v : values)
            mean += v;
        mean /= static_cast<double>(values.size());
        double squares = 0;
        for (double v : values)
            squares += (v - mean) * (v - mean);
        // Values 2 and 4 give mean 3, squares 2, divided by 1, so sqrt(2) ≈ 1.414.
        return Variant(std::sqrt(squares / static_cast<double>(values.size() - 1)));
    }
    return best;
}

std::string TextArgument(const Variant& v, const std::string& function)
{
    // Only a string value is accepted, so a number given as a format fails.
    if (!VarIsStr(v))
        throw EReportError(function + ": das Format muss ein Text sein");
    return VarToStr(v);
}

} // namespace

TReportExpr ParseReportExpression(std::string_view text)
{
    return TParser(text).ParseAll();
}

Variant EvaluateReportExpression(const TReportExprNode& node, TReportScope& scope)
{
    switch (node.Kind) {
    case TReportExprKind::Literal:
        // Literal values are returned as stored at parse time.
        return node.Value;
    case TReportExprKind::Ref:
        CheckNoBareName(node);
        return scope.Reference(node.Qualifier, node.Name);
    case TReportExprKind::Builtin:
        return scope.Builtin(node.Name);
    case TReportExprKind::Unary: {
        const Variant v = EvaluateReportExpression(*node.Args[0], scope);
        // Truth makes null false, so NOT of null is true.
        if (node.Op == "NOT")
            return Variant(!Truth(v));
        if (VarIsNull(v) || VarIsEmpty(v))
            return Null();
        // Negation computed as 0 - v keeps integers integer and uses the same overflow fallback.
        return Arithmetic("-", Variant(0), v);
    }
    case TReportExprKind::Binary: {
        if (node.Op == "AND" || node.Op == "OR") {
            const bool left = Truth(EvaluateReportExpression(*node.Args[0], scope));
            // Short-circuit: AND stops at false and OR at true; the right side is then not
            // evaluated, and the result is always a boolean.
            if (node.Op == "AND" ? !left : left)
                return Variant(left);
            return Variant(Truth(EvaluateReportExpression(*node.Args[1], scope)));
        }
        const Variant a = EvaluateReportExpression(*node.Args[0], scope);
        const Variant b = EvaluateReportExpression(*node.Args[1], scope);
        if (node.Op == "+" || node.Op == "-" || node.Op == "*" || node.Op == "/")
            return Arithmetic(node.Op, a, b);
        return Compare(node.Op, a, b);
    }
    case TReportExprKind::Call:
        if (node.Name == "IIF")
            return EvaluateReportExpression(
                *node.Args[Truth(EvaluateReportExpression(*node.Args[0], scope)) ? 1 : 2], scope);
        if (node.Name == "COPY") {
            // COPY(text, first, count): characters from `first` (1-based) on, at most `count`.
            const Variant text = EvaluateReportExpression(*node.Args[0], scope);
            const double first = Number(EvaluateReportExpression(*node.Args[1], scope), node.Name);
            const double count = Number(EvaluateReportExpression(*node.Args[2], scope), node.Name);
            const std::u32string chars = ToUtf32(VarToStr(text));
            // Counted in characters through UTF-32. A start below 1 counts as 1 and both numbers
            // are floored. COPY('Häuser', 2, 3) gives start 1, length 3 and "äus"; a count below 1
            // gives "".
            const double from = std::max(1.0, std::floor(first)) - 1;
            if (from >= static_cast<double>(chars.size()) || count < 1)
                return Variant(std::string());
            const std::size_t start = static_cast<std::size_t>(from);
            const std::size_t length = static_cast<std::size_t>(
                std::min(std::floor(count), static_cast<double>(chars.size() - start)));
            return Variant(FromUtf32(chars.substr(start, length)));
        }
        if (node.Name == "FORMATDECIMALS") {
            const Variant decimals = EvaluateReportExpression(*node.Args[0], scope);
            const Variant value = EvaluateReportExpression(*node.Args[1], scope);
            // A null value gives an empty text, before the decimals are checked.
            if (VarIsNull(value) || VarIsEmpty(value))
                return Variant("");
            const double count
                = VarIsNull(decimals) || VarIsEmpty(decimals) ? 0 : Number(decimals, node.Name);
            // Decimals are floored and clamped to 0..15, with null or non-finite meaning 0. For 2
            // the pattern is "0.00".
            const int n = std::isfinite(count) ? static_cast<int>(std::clamp(std::floor(count), 0.0, 15.0)) : 0;
            try {
                return Variant(FormatFloat(n > 0 ? "0." + std::string(static_cast<std::size_t>(n), '0') : "0",
                    Number(value, node.Name)));
            } catch (const Exception& e) {
                throw EReportError(node.Name + ": " + e.Message());
            }
        }
        if (node.Name == "LOOKUP") {
            // Q.N from a text: the qualifier is what stands before the first ".".
            const std::string name = VarToStr(EvaluateReportExpression(*node.Args[0], scope));
            const std::size_t dot = name.find('.');
            // The text needs a dot with something on both sides; ".x", "x." and "x" go straight to
            // the default.
            if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
                try {
                    // Only EReportError is caught, so a missing field or variable yields the
                    // default while other exceptions propagate.
                    return scope.Reference(name.substr(0, dot), name.substr(dot + 1));
                } catch (const EReportError&) {
                    // neither a field nor a variable of that name
                }
            }
            return EvaluateReportExpression(*node.Args[1], scope);
        }
        if (node.Name == "FORMATFLOAT" || node.Name == "FORMATDATETIME") {
            // The format is evaluated and checked before the value, so a non-text format fails
            // even for a null value.
            const std::string format = TextArgument(EvaluateReportExpression(*node.Args[0], scope), node.Name);
            const Variant value = EvaluateReportExpression(*node.Args[1], scope);
            if (VarIsNull(value) || VarIsEmpty(value))
                return Variant("");
            try {
                if (node.Name == "FORMATFLOAT")
                    return Variant(FormatFloat(format, value.AsDouble()));
                return Variant(FormatDateTime(format, value.AsDateTime()));
            } catch (const Exception& e) {
                throw EReportError(node.Name + ": " + e.Message());
            }
        }
        // ParseCall's list leaves only the aggregates SUM, AVG, MIN, MAX, COUNT and STDDEV for
        // this call.
        return Aggregate(node, scope);
    }
    throw EReportError("unbekannter Ausdruck");
}

bool ReportExprUses(const TReportExprNode& node, std::string_view builtin)
{
    // Searches the whole tree depth-first and stops at the first match.
    if (node.Kind == TReportExprKind::Builtin && node.Name == builtin)
        return true;
    for (const TReportExpr& arg : node.Args)
        if (ReportExprUses(*arg, builtin))
            return true;
    return false;
}

void ReportExprQualifiers(const TReportExprNode& node, std::vector<std::string>& qualifiers)
{
    // Collects in tree order, keeping duplicates and the qualifiers of variables; ForEachRow sorts
    // out which ones are datasets.
    if (node.Kind == TReportExprKind::Ref)
        qualifiers.push_back(node.Qualifier);
    for (const TReportExpr& arg : node.Args)
        ReportExprQualifiers(*arg, qualifiers);
}

std::vector<TReportTextPart> ParseReportText(std::string_view text)
{
    std::vector<TReportTextPart> parts;
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "]" outside an expression stays literal text.
        if (text[i] != '[') {
            literal += text[i++];
            continue;
        }
        // "[[" stands for a literal "[".
        if (i + 1 < text.size() && text[i + 1] == '[') {
            literal += '[';
            i += 2;
            continue;
        }
        // Find the closing bracket outside quoted texts and names.
        std::size_t j = i + 1;
        char quote = 0;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            // Quotes toggle, so a doubled quote inside a string, as in 'it''s', toggles twice and
            // stays balanced; a "]" inside quotes does not close the expression.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"')
                quote = c;
            else if (c == ']')
                break;
        }
        if (j >= text.size())
            throw EReportError("'[' ohne ']' im Text '" + std::string(text) + "'");
        if (!literal.empty()) {
            // A literal part has only Literal set, with empty Source and no Expr; TextOf relies on
            // a null Expr.
            parts.push_back(TReportTextPart { std::move(literal), {}, {} });
            literal.clear();
        }
        TReportTextPart part;
        // Source keeps the raw text between the brackets. Example: "Summe: [SUM(A."x")] €" gives
        // literal "Summe: ", this expression and literal " €".
        part.Source = std::string(text.substr(i + 1, j - i - 1));
        part.Expr = ParseReportExpression(part.Source);
        parts.push_back(std::move(part));
        i = j + 1;
    }
    if (!literal.empty())
        parts.push_back(TReportTextPart { std::move(literal), {}, {} });
    return parts;
}

std::string ReportValueText(const Variant& value, const std::string& format)
{
    // Null and empty print as nothing.
    if (VarIsNull(value) || VarIsEmpty(value))
        return {};
    if (!format.empty()) {
        try {
            // Formats apply only to dates and to numbers other than booleans; anything else prints
            // through VarToStr unformatted.
            if (VarType(value) == varDate)
                return FormatDateTime(format, value.AsDateTime());
            if (VarIsNumeric(value) && VarType(value) != varBoolean)
                return FormatFloat(format, value.AsDouble());
        } catch (const Exception& e) {
            throw EReportError("Format '" + format + "': " + e.Message());
        }
    }
    return VarToStr(value);
}

} // namespace platform
