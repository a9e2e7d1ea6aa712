/*
 * Turns the lexer's tokens into expression node trees by recursive descent, and wraps the
 * resulting root in TQTblExpression for binding, evaluation and rewriting. The parser moves the
 * caller's current token in place and addresses the lexer by token position, so a rule can try one
 * alternative and Restore to where it began before trying the next. Three rules remember their
 * result per position, so a retry reuses earlier work instead of parsing again. After parsing,
 * PushDownConjuncts hands AND-ed conditions to the column sources able to evaluate them, and
 * ExtractJoinKeys removes equi-join comparisons as key pairs.
 */
#include "db/sql/QTblExpr.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/NumFormat.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quill {

bool IsConditionTrue(const TQTblValue& value, int32_t errorCode)
{
    // The condition must be boolean typed, and a non-boolean raises errorCode with the type. A
    // null boolean reads as false, because an unknown result does not pass.
    if (value.Type() != sqlBoolean)
        throw QTblException(errorCode, {}, {static_cast<int>(value.Type())});
    return !value.IsNull() && value.GetBoolean();
}

namespace {

// Rules whose results are remembered per token position.
enum TMemoRule { mrValueExpression, mrNumericSum, mrStringExpression };

[[noreturn]] void RaiseArgument(int32_t code, std::string_view name, const TToken& token)
{
    // The message arguments are the function name and the line and column of the token where the
    // argument was expected.
    throw QTblException(code, {}, {std::string(name), token.Line, token.Column});
}

// An operator symbol written as a token of its own: never the name of a field.
bool IsOperatorSymbol(const TToken& token)
{
    // Only the first character is checked, so tokens such as "<>", "||" and "<<" count as operator
    // symbols too.
    if (token.Kind != tktString || token.Text.empty())
        return false;
    switch (token.Text[0]) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '|':
    case '&':
    case '%':
    case '^':
        return true;
    default:
        return false;
    }
}

bool IsNameKind(const TToken& token)
{
    // Tokens that already carry a value are excluded, because Literal turns them into constants.
    return (token.Kind == tktString || token.Kind == tktBracketedString || token.Kind == tktReservedWord)
        && !IsOperatorSymbol(token) && !token.Value;
}

bool IsAnyNameKind(const TToken& token)
{
    // Unlike IsNameKind, this also admits quoted strings, so LASTAUTOINC can take a quoted table
    // name or password.
    return token.Kind == tktString || token.Kind == tktQuotedString || token.Kind == tktBracketedString
        || token.Kind == tktReservedWord;
}

bool IsNonNumericConst(const TQTblExprNode* node)
{
    // SignedFactor uses this to reject a string or boolean constant. For example, in 'a' + 'b' the
    // arithmetic rules fail, and StringExpression reads the + as a concatenation.
    auto* constant = dynamic_cast<const TQTblExprNodeConst*>(node);
    return constant && !obIsNumericType(constant->Result().Type());
}

// The token it holds is the caller's own, so on return the caller's token sits at the first token
// the parser did not consume.
class TExprParser {
public:
    TExprParser(TQuillLexer& lexer, TToken& token)
        : FLexer(lexer)
        , FToken(token)
    {
    }

    // --- Search conditions

    TQTblExprNodePtr SearchCondition()
    {
        // OR nests to the left and each step is height-checked: a OR b OR c becomes OR(OR(a, b),
        // c). A missing term after OR raises 1037 at the token reached.
        TQTblExprNodePtr node = BooleanTerm();
        if (!node)
            return nullptr;
        while (IsKeyword(FToken, kwOr)) {
            const TToken orToken = FToken;
            Advance();
            TQTblExprNodePtr term = BooleanTerm();
            if (!term)
                RaiseTokenError(1037, FToken);
            node = CheckHeight(
                std::make_unique<TQTblExprNodeBoolean>(opOr, std::move(node), std::move(term)), orToken);
        }
        return node;
    }

    // --- Value expressions

    TQTblExprNodePtr ValueExpression()
    {
        // The order of the alternatives matters. NumericSum fails when "||" follows its terms,
        // which lets StringExpression take the whole concatenation. A NULL keyword becomes a
        // constant initialized to the integer type.
        return Memoized(mrValueExpression, [this]() -> TQTblExprNodePtr {
            if (TQTblExprNodePtr sum = NumericSum())
                return sum;
            if (TQTblExprNodePtr text = StringExpression())
                return text;
            if (TQTblExprNodePtr date = DateFunction())
                return date;
            if (TQTblExprNodePtr literal = BooleanLiteral())
                return literal;
            if (IsKeyword(FToken, kwNull)) {
                Advance();
                TQTblValue null;
                null.InitType(sqlInteger);
                return std::make_unique<TQTblExprNodeConst>(null);
            }
            return nullptr;
        });
    }

private:
    // --- Cursor

    bool Advance() { return FLexer.NextToken(FToken); }
    // Positions are lexer token indexes. Restore moves the lexer back and reloads the current
    // token from that index.
    int32_t Pos() const { return FLexer.GetTokenPosition(); }
    void Restore(int32_t position) { FLexer.SetTokenPosition(position, FToken); }
    bool AtEnd() const { return FToken.Kind == tktNone; }
    bool Is(int16_t keyword) const { return IsKeyword(FToken, keyword); }
    bool IsSym(std::string_view text) const { return IsSymbol(FToken, text); }
    bool IsKind(TTokenKind kind) const { return FToken.Kind == kind; }
    // Looks one token ahead without moving the lexer or the current token.
    TToken PeekNext() const
    {
        TToken next;
        FLexer.PeekNextToken(next);
        return next;
    }

    TQTblExprNodePtr CheckHeight(TQTblExprNodePtr node, const TToken& at)
    {
        // The error points at the operator token that made the tree too tall.
        if (node->Height() > MaxExprHeight)
            RaiseNestingError(MaxExprHeight, at.Line, at.Column);
        return node;
    }

    // The key is the start position and the rule. A remembered failure returns null without moving
    // the cursor, which still stands at start. A remembered success jumps to the stored end and
    // returns a clone, so each caller owns its tree and the stored node stays intact. On a miss
    // the rule runs: a failure rewinds to start and is stored, and a success stores its end
    // position with a clone.
    template<class F> TQTblExprNodePtr Memoized(TMemoRule rule, F parse)
    {
        const int32_t start = Pos();
        if (const TMemoEntry* found = FindMemo(start, rule)) {
            if (!found->Node)
                return nullptr;
            Restore(found->End);
            return found->Node->Clone();
        }
        TQTblExprNodePtr node = parse();
        if (!node) {
            Restore(start);
            AddMemo(start, rule, start, nullptr);
            return nullptr;
        }
        AddMemo(start, rule, Pos(), node->Clone());
        return node;
    }

    // --- Rules of search conditions

    TQTblExprNodePtr BooleanTerm()
    {
        // Every AND or && at this level is gathered into one n-ary AND node: a AND b AND c gives
        // AND(a, b, c). A single factor is returned without wrapping, and a missing factor after
        // AND raises 1038.
        TQTblExprNodePtr factor = BooleanFactor();
        if (!factor)
            return nullptr;
        if (!Is(kwAnd) && !IsSym("&&"))
            return factor;
        auto node = std::make_unique<TQTblExprNodeBoolean>(opAnd);
        node->AddChild(std::move(factor));
        while (Is(kwAnd) || IsSym("&&")) {
            Advance();
            TQTblExprNodePtr next = BooleanFactor();
            if (!next)
                RaiseTokenError(1038, FToken);
            node->AddChild(std::move(next));
        }
        return node;
    }

    TQTblExprNodePtr BooleanFactor()
    {
        // EXISTS is tried first, since ExistsPredicate reads its own NOT. Otherwise a leading NOT
        // or ! negates whatever BooleanTest returns.
        if (TQTblExprNodePtr exists = ExistsPredicate())
            return exists;
        const bool negated = Is(kwNot) || IsSym("!");
        if (negated)
            Advance();
        TQTblExprNodePtr test = BooleanTest();
        if (!test)
            RaiseTokenError(1040, FToken);
        if (negated)
            return std::make_unique<TQTblExprNodeBoolean>(opNot, std::move(test));
        return test;
    }

    TQTblExprNodePtr BooleanTest()
    {
        // A leading ISNULL is read as the ISNULL function and returned at once, without looking
        // for an IS clause after it.
        if (Is(kwIsNull))
            return IsNullFunction();
        TQTblExprNodePtr primary = BooleanPrimary();
        if (!primary)
            RaiseTokenError(1041, FToken);
        if (!Is(kwIs))
            return primary;
        Advance();
        // After IS only reserved words may follow: an optional NOT, then TRUE, FALSE or UNKNOWN.
        if (!IsKind(tktReservedWord))
            RaiseTokenError(1042, FToken);
        bool negated = false;
        if (Is(kwNot)) {
            negated = true;
            Advance();
            if (!IsKind(tktReservedWord))
                RaiseTokenError(1043, FToken);
        }
        if (!Is(kwTrue) && !Is(kwFalse) && !Is(kwUnknown))
            RaiseTokenError(1044, "TRUE, FALSE or UNKNOWN", FToken);
        const int16_t word = FToken.KeywordId;
        Advance();
        // x IS UNKNOWN is the same as x IS NULL, and x IS NOT UNKNOWN the same as x IS NOT NULL.
        if (word == kwUnknown)
            return std::make_unique<TQTblExprNodeBoolean>(negated ? opIsNotNull : opIsNull, std::move(primary));
        // A test is never unknown: an unknown value is neither true nor false. IS TRUE and
        // IS NOT FALSE keep a known value, IS FALSE and IS NOT TRUE negate it.
        const bool keeps = (word == kwTrue) != negated;
        // What an unknown value reads as before a negation.
        TQTblValue unknownAs;
        // Traced for x IS NOT TRUE: keeps = (true != true) = false and unknownAs = (false == true)
        // = false. This gives NOT ISNULL(x, false), so a null x yields NOT false = true, and a
        // true x yields false.
        unknownAs.SetBoolean(keeps == negated);
        TQTblExprNodePtr known = std::make_unique<TQTblExprNodeIsNullFunction>(
            opIsNullFunction, std::move(primary), std::make_unique<TQTblExprNodeConst>(unknownAs));
        if (keeps)
            return known;
        return std::make_unique<TQTblExprNodeBoolean>(opNot, std::move(known));
    }

    TQTblExprNodePtr BooleanPrimary()
    {
        // A parenthesized search condition. The closing parenthesis is skipped without being
        // checked.
        if (IsKind(tktLeftParenthesis)) {
            Advance();
            TQTblExprNodePtr condition = SearchCondition();
            // The closing parenthesis (the lexer has balanced them).
            Advance();
            return condition;
        }
        return Predicate();
    }

    TQTblExprNodePtr Predicate()
    {
        // After an operand, each rest rule is tried from the same position. A rest rule moves the
        // operand into its node only when it succeeds, so the next alternative still has it. A
        // bare operand with no comparison, LIKE, IS NULL, BETWEEN or IN is not a predicate, and
        // the cursor is rewound.
        if (TQTblExprNodePtr literal = BooleanLiteral())
            return literal;
        const int32_t start = Pos();
        TQTblExprNodePtr left = Operand();
        if (left) {
            const int32_t after = Pos();
            if (TQTblExprNodePtr node = ComparisonRest(left))
                return node;
            Restore(after);
            if (TQTblExprNodePtr node = LikeRest(left))
                return node;
            Restore(after);
            if (TQTblExprNodePtr node = IsNullRest(left))
                return node;
            Restore(after);
            if (TQTblExprNodePtr node = BetweenRest(left))
                return node;
            Restore(after);
            if (TQTblExprNodePtr node = InRest(left))
                return node;
        }
        Restore(start);
        if (TQTblExprNodePtr exists = ExistsPredicate())
            return exists;
        Restore(start);
        return nullptr;
    }

    TQTblExprNodePtr Operand()
    {
        // NULL here becomes a default-constructed constant, unlike the integer-typed NULL of
        // ValueExpression.
        if (Is(kwNull)) {
            Advance();
            return std::make_unique<TQTblExprNodeConst>();
        }
        return ValueExpression();
    }

    uint8_t ComparisonOperator() const
    {
        // Only tktString tokens can be operators, and each comparison has two spellings: "=" or
        // "==", "<>" or "!=".
        if (FToken.Kind != tktString)
            return opNone;
        const std::string& t = FToken.Text;
        if (t == "=" || t == "==")
            return opEqual;
        if (t == "<>" || t == "!=")
            return opNotEqual;
        if (t == ">")
            return opGreater;
        if (t == "<")
            return opLess;
        if (t == ">=")
            return opGreaterEqual;
        if (t == "<=")
            return opLessEqual;
        return opNone;
    }

    TQTblExprNodePtr ComparisonRest(TQTblExprNodePtr& left)
    {
        const uint8_t code = ComparisonOperator();
        if (code == opNone)
            return nullptr;
        Advance();
        TQTblExprNodePtr right = Operand();
        if (!right)
            return nullptr;
        return std::make_unique<TQTblExprNodeComparison>(code, std::move(left), std::move(right));
    }

    // Consumes NOT when the keyword follows it; false (nothing consumed) otherwise.
    bool NegatedBefore(int16_t keyword)
    {
        if (Is(kwNot) && IsKeyword(PeekNext(), keyword)) {
            Advance();
            return true;
        }
        return false;
    }

    TQTblExprNodePtr LikeRest(TQTblExprNodePtr& left)
    {
        const bool negated = NegatedBefore(kwLike);
        if (!Is(kwLike))
            return nullptr;
        Advance();
        TQTblExprNodePtr pattern = Operand();
        if (!pattern)
            return nullptr;
        return std::make_unique<TQTblExprNodeBoolean>(
            negated ? opNotLike : opLike, std::move(left), std::move(pattern));
    }

    TQTblExprNodePtr IsNullRest(TQTblExprNodePtr& left)
    {
        // Only NULL may follow IS [NOT] here. IS TRUE and the like make this return null, and
        // Predicate then rewinds to the position after the operand.
        if (!Is(kwIs))
            return nullptr;
        Advance();
        bool negated = false;
        if (Is(kwNot)) {
            negated = true;
            Advance();
        }
        if (!Is(kwNull))
            return nullptr;
        Advance();
        return std::make_unique<TQTblExprNodeBoolean>(negated ? opIsNotNull : opIsNull, std::move(left));
    }

    TQTblExprNodePtr BetweenRest(TQTblExprNodePtr& left)
    {
        // The AND read here belongs to the range. In x BETWEEN 1 AND 5 AND y = 2, the range is 1
        // to 5, and the second AND is left for BooleanTerm.
        const bool negated = NegatedBefore(kwBetween);
        if (!Is(kwBetween))
            return nullptr;
        Advance();
        TQTblExprNodePtr low = Operand();
        if (!low || !Is(kwAnd))
            return nullptr;
        Advance();
        TQTblExprNodePtr high = Operand();
        if (!high)
            return nullptr;
        return std::make_unique<TQTblExprNodeBoolean>(
            negated ? opNotBetween : opBetween, std::move(left), std::move(low), std::move(high));
    }

    TQTblExprNodePtr InRest(TQTblExprNodePtr& left)
    {
        // A sub-query after IN is tried first, then a parenthesized list. The comma is skipped
        // only when present, so (1 2) also reads two items, and () gives a node holding only the
        // tested operand.
        const bool negated = NegatedBefore(kwIn);
        if (!Is(kwIn))
            return nullptr;
        Advance();
        if (TQTblExprNodePtr sub = SubQuery(sqIn, negated, &left))
            return sub;
        if (!IsKind(tktLeftParenthesis))
            return nullptr;
        Advance();
        std::vector<TQTblExprNodePtr> items;
        for (;;) {
            if (IsKind(tktRightParenthesis)) {
                Advance();
                break;
            }
            TQTblExprNodePtr item = ValueExpression();
            if (!item)
                return nullptr;
            items.push_back(std::move(item));
            if (IsKind(tktComma))
                Advance();
        }
        auto node = std::make_unique<TQTblExprNodeBoolean>(negated ? opNotIn : opIn, std::move(left));
        for (TQTblExprNodePtr& item : items)
            node->AddChild(std::move(item));
        return node;
    }

    TQTblExprNodePtr ExistsPredicate()
    {
        // When no EXISTS sub-query follows, the cursor goes back to before any NOT, so
        // BooleanFactor can read that NOT itself.
        const int32_t start = Pos();
        bool negated = false;
        if (Is(kwNot)) {
            negated = true;
            Advance();
        }
        if (Is(kwExists)) {
            Advance();
            if (TQTblExprNodePtr sub = SubQuery(sqExists, negated, nullptr))
                return sub;
        }
        Restore(start);
        return nullptr;
    }

    // A sub-query used as a value, as the list of an IN, or as the test of an EXISTS.
    enum TSubQueryForm { sqScalar, sqIn, sqExists };

    // "(" SELECT ... ")": the tokens are written back as SQL text, which runs later. Parameter
    // values stay values: the text names them and the node keeps them.
    TQTblExprNodePtr SubQuery(TSubQueryForm form, bool negated, TQTblExprNodePtr* tested)
    {
        // The sub-query must be a parenthesis directly followed by SELECT. If the tokens run out
        // before the matching closing parenthesis, the cursor is rewound and null is returned.
        if (!IsKind(tktLeftParenthesis) || !IsKeyword(PeekNext(), kwSelect))
            return nullptr;
        const int32_t start = Pos();
        Advance();
        // The text starts with the SELECT token itself; every later token is appended to it until
        // the matching closing parenthesis.
        std::string text = FToken.Text;
        TQTblSubQueryParams params;
        bool blank = true;
        int32_t depth = 0;
        for (;;) {
            if (!Advance()) {
                Restore(start);
                return nullptr;
            }
            // A sub-query hands its rows to the expression; an INTO in it would write a table
            // beside the statement, even when the statement fails.
            if (IsKeyword(FToken, kwInto))
                RaiseTokenError(1095, FToken);
            // Nested parentheses are counted, so only the parenthesis that matches the opening one
            // ends the sub-query. That parenthesis is consumed, and it is not written into the
            // text.
            if (IsKind(tktLeftParenthesis)) {
                ++depth;
            } else if (IsKind(tktRightParenthesis)) {
                if (depth == 0) {
                    Advance();
                    break;
                }
                --depth;
            }
            // A dot joins its neighbours without spaces: the tokens t . a become "t.a", because
            // blank is false for the token after the dot.
            if (IsKind(tktDot)) {
                text += '.';
                blank = false;
                continue;
            }
            if (blank)
                text += ' ';
            blank = true;
            if (FToken.Value) {
                // Bound values are numbered in order of appearance: the second one is written as
                // ":QuillSubParam2", and the node keeps its value under that name.
                const std::string name = "QuillSubParam" + std::to_string(params.size() + 1);
                params.push_back({name, FToken.Value});
                text += ':' + name;
            } else if (IsKind(tktBracketedString)) {
                text += '[';
                for (char c : FToken.Text)
                    text += c == ']' ? std::string("]]") : std::string(1, c);
                text += ']';
            } else if (IsKind(tktQuotedString)) {
                text += '\'';
                for (char c : FToken.Text)
                    text += c == '\'' ? std::string("''") : std::string(1, c);
                text += '\'';
            } else if (IsKind(tktParam)) {
                text += ':' + FToken.Text;
            } else {
                text += FToken.Text;
            }
        }
        switch (form) {
        case sqIn:
            // The IN form takes ownership of the tested operand; the other forms leave it alone.
            return std::make_unique<TQTblExprNodeSubQueryIN>(
                std::move(text), std::move(params), negated, std::move(*tested));
        case sqExists:
            return std::make_unique<TQTblExprNodeSubQueryExists>(std::move(text), std::move(params), negated);
        default:
            return std::make_unique<TQTblExprNodeSubQuery>(std::move(text), std::move(params));
        }
    }

    // --- Rules of value expressions

    TQTblExprNodePtr BooleanLiteral()
    {
        // TRUE and FALSE become boolean constants.
        if (!Is(kwTrue) && !Is(kwFalse))
            return nullptr;
        TQTblValue value;
        value.SetBoolean(Is(kwTrue));
        Advance();
        return std::make_unique<TQTblExprNodeConst>(value);
    }

    TQTblExprNodePtr NumericSum()
    {
        // The terms form one n-ary sum. The loop does not consume the sign itself, because Term
        // reads it as part of the next factor: a - b is the sum of a and the negation of b. If a
        // term after a sign fails, or "||" follows, the whole sum fails and is rewound, leaving
        // text such as a + 'x' to StringExpression.
        return Memoized(mrNumericSum, [this]() -> TQTblExprNodePtr {
            TQTblExprNodePtr term = Term();
            if (!term)
                return nullptr;
            if (IsSym("+") || IsSym("-")) {
                auto sum = std::make_unique<TQTblExprNodeArithmetic>(opSum);
                sum->AddChild(std::move(term));
                while (IsSym("+") || IsSym("-")) {
                    // The sign is the next term's own: a - b is a + (-b).
                    TQTblExprNodePtr next = Term();
                    if (!next)
                        return nullptr;
                    sum->AddChild(std::move(next));
                }
                term = std::move(sum);
            }
            if (IsSym("||"))
                return nullptr;
            return term;
        });
    }

    uint8_t TermOperator() const
    {
        // Every operator here has the same precedence and groups to the left: a * b & c is (a * b)
        // & c. A single "|" is bitwise OR, while the "||" token means concatenation.
        if (IsSym("*"))
            return opMultiply;
        if (IsSym("/"))
            return opDivide;
        if (IsSym("%") || Is(kwMod))
            return opMod;
        if (IsSym("&"))
            return opBitAnd;
        if (IsSym("|"))
            return opBitOr;
        if (IsSym("<<") || Is(kwShl))
            return opShl;
        if (IsSym(">>") || Is(kwShr))
            return opShr;
        if (IsSym("^") || Is(kwXor))
            return opXor;
        return opNone;
    }

    TQTblExprNodePtr Term()
    {
        const int32_t start = Pos();
        // A prefix ! gives a boolean NOT and a prefix ~ a bitwise NOT. Either one applies to a
        // single signed factor, and the term ends there without reading further operators.
        if (IsSym("!") || IsSym("~")) {
            const bool logical = IsSym("!");
            Advance();
            if (TQTblExprNodePtr factor = SignedFactor()) {
                if (logical)
                    return std::make_unique<TQTblExprNodeBoolean>(opNot, std::move(factor));
                return std::make_unique<TQTblExprNodeArithmetic>(opBitNot, std::move(factor));
            }
            Restore(start);
            return nullptr;
        }
        TQTblExprNodePtr node = SignedFactor();
        if (!node)
            return nullptr;
        for (uint8_t code = TermOperator(); code != opNone; code = TermOperator()) {
            const TToken at = FToken;
            Advance();
            TQTblExprNodePtr factor = SignedFactor();
            // A missing factor after an operator rewinds the whole term to its start, so the
            // caller sees no term at all.
            if (!factor) {
                Restore(start);
                return nullptr;
            }
            node = CheckHeight(
                std::make_unique<TQTblExprNodeArithmetic>(code, std::move(node), std::move(factor)), at);
        }
        return node;
    }

    TQTblExprNodePtr SignedFactor()
    {
        const int32_t start = Pos();
        // A leading sign is consumed before the factor. A minus becomes a negation node, and a
        // plus is dropped.
        const bool negative = IsSym("-");
        if (negative || IsSym("+"))
            Advance();
        TQTblExprNodePtr factor = Primary();
        if (!factor)
            factor = FunctionCall();
        // A factor that turns out to be a string or boolean constant is rejected, so -'a' fails
        // here. Field references and sub-queries are accepted whatever their type.
        if (!factor || IsNonNumericConst(factor.get())) {
            Restore(start);
            return nullptr;
        }
        if (negative)
            return std::make_unique<TQTblExprNodeArithmetic>(opNegate, std::move(factor));
        return factor;
    }

    TQTblExprNodePtr Primary()
    {
        // The alternatives are tried in this order: literal, field, scalar sub-query, aggregate,
        // math function, parenthesized value, and CAST last.
        if (TQTblExprNodePtr literal = Literal())
            return literal;
        if (TQTblExprNodePtr field = FieldReference())
            return field;
        if (TQTblExprNodePtr sub = SubQuery(sqScalar, false, nullptr))
            return sub;
        if (TQTblExprNodePtr aggregate = Aggregate())
            return aggregate;
        if (TQTblExprNodePtr math = MathFunction())
            return math;
        if (IsKind(tktLeftParenthesis)) {
            const int32_t start = Pos();
            Advance();
            // If the inner value parses but no ")" follows, 2111 is raised. If the inner value
            // does not parse, the cursor goes back to before the parenthesis for CAST.
            if (TQTblExprNodePtr inner = ValueExpression()) {
                if (!IsKind(tktRightParenthesis))
                    RaiseTokenError(2111, FToken);
                Advance();
                return inner;
            }
            Restore(start);
        }
        return Cast();
    }

    TQTblExprNodePtr Literal()
    {
        // A token carrying a bound value becomes a constant that records its token position as its
        // parameter slot.
        if (FToken.Value) {
            auto node = std::make_unique<TQTblExprNodeConst>(*FToken.Value);
            node->SetParamSlot(Pos());
            Advance();
            return node;
        }
        TQTblValue value;
        switch (FToken.Kind) {
        case tktInt: {
            const std::string& text = FToken.Text;
            // An empty integer token becomes a constant initialized to the integer type.
            if (text.empty()) {
                value.InitType(sqlInteger);
                break;
            }
            int64_t number = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                RaiseInvalidNumber();
            // 2147483647 fits and becomes an Integer, while 2147483648 becomes a LargeInt. Text
            // beyond the int64 range, or with trailing characters, fails from_chars and raises an
            // invalid-number error.
            if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max())
                value.SetInteger(static_cast<int32_t>(number));
            else
                value.SetLargeInt(number);
            break;
        }
        case tktFloat: {
            const std::string& text = FToken.Text;
            double number = 0;
            // The whole text must parse as a double; from_chars does not depend on the locale.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                RaiseInvalidNumber();
            value.SetFloat(number);
            break;
        }
        case tktQuotedString:
            value.SetString(FToken.Text);
            break;
        default:
            return nullptr;
        }
        Advance();
        return std::make_unique<TQTblExprNodeConst>(value);
    }

    [[noreturn]] void RaiseInvalidNumber() const
    {
        quill::RaiseInvalidNumber(FToken.Text, FToken.Line, FToken.Column);
    }

    TQTblExprNodePtr FieldReference()
    {
        // Reads a name, or a table name and a field name joined by a dot; the part after the dot
        // may be a token of any kind. The rule rewinds when the field part is a reserved word or a
        // "(" follows, so keywords and calls such as UPPER(x) fall to later rules.
        if (!IsNameKind(FToken))
            return nullptr;
        const int32_t start = Pos();
        std::string table;
        std::string field = FToken.Text;
        bool reserved = IsKind(tktReservedWord);
        Advance();
        if (IsKind(tktDot)) {
            Advance();
            if (AtEnd()) {
                Restore(start);
                return nullptr;
            }
            table = std::move(field);
            field = FToken.Text;
            reserved = IsKind(tktReservedWord);
            Advance();
        }
        if (reserved || IsKind(tktLeftParenthesis)) {
            Restore(start);
            return nullptr;
        }
        return std::make_unique<TQTblExprNodeField>(std::move(field), std::move(table));
    }

    TQTblExprNodePtr Aggregate()
    {
        if (AtEnd())
            return nullptr;
        // The uppercased token text is matched whatever the token kind. Once a name matches, a "("
        // is required (2104), except for COUNT(*), which becomes a COUNT-all node with no
        // argument.
        const std::string name = UpperName(FToken.Text);
        uint8_t code;
        if (name == "COUNT")
            code = opAggCount;
        else if (name == "AVG")
            code = opAggAvg;
        else if (name == "MAX")
            code = opAggMax;
        else if (name == "MIN")
            code = opAggMin;
        else if (name == "SUM")
            code = opAggSum;
        else
            return nullptr;
        Advance();
        if (code == opAggCount && IsKind(tktLeftParenthesis) && IsSymbol(PeekNext(), "*")) {
            Advance();
            Advance();
            if (!IsKind(tktRightParenthesis))
                RaiseTokenError(2103, FToken);
            Advance();
            return std::make_unique<TQTblExprNodeAggregated>(opAggCountAll, nullptr, false);
        }
        bool distinct = false;
        // DISTINCT is accepted either before or after the opening parenthesis.
        if (Is(kwDistinct)) {
            distinct = true;
            Advance();
        }
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(2104, FToken);
        Advance();
        if (Is(kwDistinct)) {
            distinct = true;
            Advance();
        }
        TQTblExprNodePtr argument = ValueExpression();
        if (!argument)
            RaiseArgument(2105, obOperatorName(code), FToken);
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(2106, FToken);
        Advance();
        return std::make_unique<TQTblExprNodeAggregated>(code, std::move(argument), distinct);
    }

    TQTblExprNodePtr MathFunction()
    {
        uint8_t code;
        // Only reserved words name math functions. The name is read before advancing so that
        // argument errors can report it.
        switch (FToken.Kind == tktReservedWord ? FToken.KeywordId : kwNone) {
        case kwAbs:
            code = opAbs;
            break;
        case kwCeil:
        case kwCeiling:
            code = opCeiling;
            break;
        case kwFloor:
            code = opFloor;
            break;
        case kwMod:
            code = opMod;
            break;
        case kwPower:
        case kwPow:
            code = opPower;
            break;
        case kwRandom:
        case kwRand:
            code = opRandom;
            break;
        case kwRound:
            code = opRound;
            break;
        case kwSign:
            code = opSign;
            break;
        case kwTrunc:
        case kwTruncate:
            code = opTruncate;
            break;
        case kwHex:
            code = opHex;
            break;
        default:
            return nullptr;
        }
        const char* name = obOperatorName(code);
        Advance();
        // RANDOM or RAND without a parenthesis is a call with no argument; every other function
        // requires "(" and raises 78 without it.
        if (code == opRandom && !IsKind(tktLeftParenthesis))
            return std::make_unique<TQTblExprNodeArithmetic>(opRandom);
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(78, FToken);
        Advance();
        TQTblExprNodePtr first = ValueExpression();
        if (!first)
            RaiseArgument(79, name, FToken);
        TQTblExprNodePtr second;
        // MOD and POWER need a second argument after a comma. ROUND, TRUNCATE and HEX take a
        // second argument only when a comma follows the first.
        if (code == opMod || code == opPower) {
            if (!IsKind(tktComma))
                RaiseTokenError(81, ",", FToken);
            Advance();
            second = ValueExpression();
            if (!second)
                RaiseArgument(82, name, FToken);
        } else if ((code == opRound || code == opTruncate || code == opHex) && IsKind(tktComma)) {
            Advance();
            second = ValueExpression();
            if (!second)
                RaiseArgument(83, name, FToken);
        }
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(80, FToken);
        Advance();
        auto node = std::make_unique<TQTblExprNodeArithmetic>(code, std::move(first));
        node->AddChild(std::move(second));
        return node;
    }

    TQTblExprNodePtr Cast()
    {
        // CAST must be followed by "(". If no operand parses, or no AS or comma follows it, the
        // cursor goes back to the CAST keyword.
        if (!Is(kwCast) || PeekNext().Kind != tktLeftParenthesis)
            return nullptr;
        const int32_t start = Pos();
        Advance();
        Advance();
        TQTblExprNodePtr operand = Operand();
        if (!operand || !(Is(kwAs) || IsKind(tktComma))) {
            Restore(start);
            return nullptr;
        }
        Advance();
        // The target type is the single token after AS, so a size in parentheses after it raises
        // 2116. Any type outside the list below raises 2115 with the type's name.
        const uint8_t type = obSQLTypeToFieldType(FToken.Text);
        switch (type) {
        case sqlString:
        case sqlSmallInt:
        case sqlInteger:
        case sqlWord:
        case sqlBoolean:
        case sqlFloat:
        case sqlCurrency:
        case sqlDate:
        case sqlTime:
        case sqlDateTime:
        case sqlWideString:
        case sqlLargeInt:
            break;
        default:
            throw QTblException(2115, {}, {obFieldTypeName(type)});
        }
        Advance();
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(2116, FToken);
        Advance();
        return std::make_unique<TQTblExprNodeCast>(type, std::move(operand));
    }

    TQTblExprNodePtr StringExpression()
    {
        // Concatenation with "||" or "+" builds one n-ary concat node. A lone operand is returned
        // without wrapping.
        return Memoized(mrStringExpression, [this]() -> TQTblExprNodePtr {
            TQTblExprNodePtr operand = StringOperand();
            if (!operand)
                return nullptr;
            if (!IsSym("||") && !IsSym("+"))
                return operand;
            auto concat = std::make_unique<TQTblExprNodeStringFunction>(opConcat);
            concat->AddChild(std::move(operand));
            while (IsSym("||") || IsSym("+")) {
                Advance();
                // An operand missing after the operator is passed over.
                concat->AddChild(StringOperand());
            }
            return concat;
        });
    }

    TQTblExprNodePtr StringOperand()
    {
        // Primary is tried first, so numbers and fields can be concatenated too. After that come
        // the one-argument string functions, then SUBSTRING and TOSTRING.
        if (TQTblExprNodePtr primary = Primary())
            return primary;
        uint8_t code;
        switch (FToken.Kind == tktReservedWord ? FToken.KeywordId : kwNone) {
        case kwUpper:
            code = opUpper;
            break;
        case kwLower:
            code = opLower;
            break;
        case kwTrim:
            code = opTrim;
            break;
        case kwLTrim:
            code = opLTrim;
            break;
        case kwRTrim:
            code = opRTrim;
            break;
        case kwSubstring:
            return Substring();
        case kwToString:
            return ToStringFunction();
        default:
            return nullptr;
        }
        const char* name = obOperatorName(code);
        Advance();
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(2094, FToken);
        Advance();
        TQTblExprNodePtr argument = StringExpression();
        if (!argument)
            RaiseTokenError(2096, name, FToken);
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(2095, FToken);
        Advance();
        return std::make_unique<TQTblExprNodeStringFunction>(code, std::move(argument));
    }

    TQTblExprNodePtr Substring()
    {
        // Accepts SUBSTRING(text FROM start FOR length) or its comma form, and the two forms may
        // be mixed. Both start and length are numeric sums, and the length may be omitted.
        Advance();
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(2126, FToken);
        Advance();
        TQTblExprNodePtr text = StringExpression();
        if (!text)
            RaiseArgument(2127, "SUBSTRING", FToken);
        if (!Is(kwFrom) && !IsKind(tktComma))
            RaiseTokenError(2128, ",' or 'from", FToken);
        Advance();
        TQTblExprNodePtr start = NumericSum();
        if (!start)
            RaiseArgument(2129, "SUBSTRING", FToken);
        TQTblExprNodePtr length;
        if (Is(kwFor) || IsKind(tktComma)) {
            Advance();
            length = NumericSum();
            if (!length)
                RaiseArgument(2129, "SUBSTRING", FToken);
        } else if (!IsKind(tktRightParenthesis)) {
            RaiseTokenError(2130, ")' or ',' or 'FOR", FToken);
        }
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(2131, FToken);
        Advance();
        return std::make_unique<TQTblExprNodeStringFunction>(
            opSubstring, std::move(text), std::move(start), std::move(length));
    }

    // A quoted format text of TODATE and TOSTRING (2144 otherwise).
    std::string FormatText()
    {
        if (!IsKind(tktQuotedString))
            RaiseTokenError(2144, FToken);
        std::string format = FToken.Text;
        Advance();
        return format;
    }

    TQTblExprNodePtr ToStringFunction()
    {
        // Accepts TOSTRING(value, 'format') or TOSTRING(value FROM 'format'). The result is a
        // date-function node that holds the format text.
        Advance();
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(2147, FToken);
        Advance();
        TQTblExprNodePtr value = ValueExpression();
        if (!value)
            RaiseArgument(2148, "TOSTRING", FToken);
        if (!IsKind(tktComma) && !Is(kwFrom))
            RaiseTokenError(2149, ",", FToken);
        Advance();
        const std::string format = FormatText();
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(2131, FToken);
        Advance();
        return std::make_unique<TQTblExprNodeDateFunction>(opToString, std::move(value), format);
    }

    TQTblExprNodePtr FunctionCall()
    {
        // SignedFactor reaches this only when Primary failed. POS and POSITION take the searched
        // text, then a comma or IN, then the text to search.
        if (Is(kwPosition) || Is(kwPos)) {
            Advance();
            if (!IsKind(tktLeftParenthesis))
                RaiseTokenError(2132, FToken);
            Advance();
            TQTblExprNodePtr searched = StringExpression();
            if (!searched)
                RaiseArgument(2134, "POS", FToken);
            if (!IsKind(tktComma) && !Is(kwIn))
                RaiseTokenError(2135, ",' or 'IN", FToken);
            Advance();
            TQTblExprNodePtr text = StringExpression();
            if (!text)
                RaiseArgument(2136, "POS", FToken);
            if (!IsKind(tktRightParenthesis))
                RaiseTokenError(2133, FToken);
            Advance();
            return std::make_unique<TQTblExprNodeStringFunction>(opPos, std::move(searched), std::move(text));
        }
        if (Is(kwLength)) {
            Advance();
            if (!IsKind(tktLeftParenthesis))
                RaiseTokenError(2137, FToken);
            Advance();
            TQTblExprNodePtr text = StringExpression();
            if (!text)
                RaiseArgument(2138, "LENGTH", FToken);
            if (!IsKind(tktRightParenthesis))
                RaiseTokenError(2139, FToken);
            Advance();
            return std::make_unique<TQTblExprNodeStringFunction>(opLength, std::move(text));
        }
        if (Is(kwLastAutoInc))
            return LastAutoInc();
        if (Is(kwIsNull))
            return IsNullFunction();
        return nullptr;
    }

    TQTblExprNodePtr LastAutoInc()
    {
        // MEMORY before the table name marks an in-memory table, and PASSWORD may follow the name.
        // When the parentheses hold no name, the table name stays empty.
        Advance();
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(2155, FToken);
        Advance();
        std::string table;
        std::string password;
        bool inMemory = false;
        if (IsAnyNameKind(FToken)) {
            if (Is(kwMemory)) {
                inMemory = true;
                Advance();
                if (!IsAnyNameKind(FToken))
                    RaiseTokenError(2152, FToken);
            }
            // The names are the raw token text, so a quoted or bracketed name is kept without its
            // delimiters.
            table = FToken.Text;
            Advance();
            if (Is(kwPassword)) {
                Advance();
                if (!IsAnyNameKind(FToken))
                    RaiseTokenError(2153, FToken);
                password = FToken.Text;
                Advance();
            }
            if (!IsKind(tktRightParenthesis))
                RaiseTokenError(2154, FToken);
        }
        Advance();
        return std::make_unique<TQTblExprNodeSystem>(std::move(table), std::move(password), inMemory);
    }

    TQTblExprNodePtr IsNullFunction()
    {
        // Accepts ISNULL(value) or ISNULL(value, replacement).
        Advance();
        if (!IsKind(tktLeftParenthesis))
            RaiseTokenError(69, FToken);
        Advance();
        TQTblExprNodePtr first = ValueExpression();
        if (!first)
            RaiseArgument(66, "ISNULL", FToken);
        auto node = std::make_unique<TQTblExprNodeIsNullFunction>(opIsNullFunction, std::move(first));
        if (IsKind(tktComma)) {
            Advance();
            TQTblExprNodePtr second = ValueExpression();
            if (!second)
                RaiseArgument(66, "ISNULL", FToken);
            node->AddChild(std::move(second));
        }
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(67, FToken);
        Advance();
        return node;
    }

    TQTblExprNodePtr DateFunction()
    {
        if (FToken.Kind != tktReservedWord)
            return nullptr;
        // NOW, SYSDATE and CURRENT_TIMESTAMP take no parentheses; TODATE needs a string
        // expression, a comma and a quoted format.
        switch (FToken.KeywordId) {
        case kwSysDate:
        case kwNow:
        case kwCurrentTimestamp:
            Advance();
            return std::make_unique<TQTblExprNodeDateFunction>(opNow);
        case kwCurrentTime:
            Advance();
            return std::make_unique<TQTblExprNodeDateFunction>(opCurrentTime);
        case kwCurrentDate:
            Advance();
            return std::make_unique<TQTblExprNodeDateFunction>(opCurrentDate);
        case kwToDate: {
            Advance();
            if (!IsKind(tktLeftParenthesis))
                RaiseTokenError(2142, FToken);
            Advance();
            TQTblExprNodePtr text = StringExpression();
            if (!text)
                RaiseArgument(2141, "ToDate", FToken);
            if (!IsKind(tktComma))
                RaiseTokenError(2143, ",", FToken);
            Advance();
            const std::string format = FormatText();
            if (!IsKind(tktRightParenthesis))
                RaiseTokenError(2145, FToken);
            Advance();
            return std::make_unique<TQTblExprNodeDateFunction>(opToDate, std::move(text), format);
        }
        default:
            break;
        }
        const int32_t start = Pos();
        // EXTRACT(YEAR FROM d), EXTRACT(YEAR, d) and YEAR(d) all build the same node. A word that
        // is not a date part rewinds to before any EXTRACT and returns null.
        const bool extract = Is(kwExtract);
        if (extract) {
            Advance();
            if (!IsKind(tktLeftParenthesis))
                RaiseTokenError(74, FToken);
            Advance();
        }
        const uint8_t code = DatePart();
        if (code == opNone) {
            Restore(start);
            return nullptr;
        }
        Advance();
        if (extract) {
            if (!Is(kwFrom) && !IsKind(tktComma))
                RaiseTokenError(75, FToken);
        } else if (!IsKind(tktLeftParenthesis)) {
            RaiseTokenError(71, FToken);
        }
        Advance();
        TQTblExprNodePtr value = ValueExpression();
        if (!value)
            RaiseArgument(73, obOperatorName(code), FToken);
        if (!IsKind(tktRightParenthesis))
            RaiseTokenError(72, FToken);
        Advance();
        auto node = std::make_unique<TQTblExprNodeDateFunction>(code);
        node->AddChild(std::move(value));
        return node;
    }

    uint8_t DatePart() const
    {
        // Maps a date-part keyword to its operator, or to opNone for any other token.
        if (FToken.Kind != tktReservedWord)
            return opNone;
        switch (FToken.KeywordId) {
        case kwYear:
            return opYear;
        case kwQuarter:
            return opQuarter;
        case kwMonth:
            return opMonth;
        case kwDay:
            return opDay;
        case kwWeekday:
            return opWeekday;
        case kwDayOfWeek:
            return opDayOfWeek;
        case kwDayName:
            return opDayName;
        case kwMonthName:
            return opMonthName;
        case kwHour:
            return opHour;
        case kwMinute:
            return opMinute;
        case kwSecond:
            return opSecond;
        case kwMSecond:
            return opMSecond;
        default:
            return opNone;
        }
    }

    // What a rule parsed from a token position: where it ended and the node it made.
    struct TMemoEntry {
        int32_t Start;
        TMemoRule Rule;
        // The token position where the rule stopped; for a failure it is the start position.
        int32_t End;
        TQTblExprNodePtr Node; // none: the rule failed here
    };
    static bool MemoBefore(const TMemoEntry& entry, std::pair<int32_t, TMemoRule> key)
    {
        // Orders entries by start position, then by rule; FMemo is kept sorted this way for the
        // binary searches below.
        return entry.Start != key.first ? entry.Start < key.first : entry.Rule < key.second;
    }
    const TMemoEntry* FindMemo(int32_t start, TMemoRule rule) const
    {
        const auto found = std::lower_bound(FMemo.begin(), FMemo.end(), std::pair(start, rule), MemoBefore);
        return found != FMemo.end() && found->Start == start && found->Rule == rule ? &*found : nullptr;
    }
    // The first result of a rule at a position stays.
    void AddMemo(int32_t start, TMemoRule rule, int32_t end, TQTblExprNodePtr node)
    {
        // The entry is inserted at its sorted place. A second result for the same start position
        // and rule is dropped.
        const auto at = std::lower_bound(FMemo.begin(), FMemo.end(), std::pair(start, rule), MemoBefore);
        if (at == FMemo.end() || at->Start != start || at->Rule != rule)
            FMemo.insert(at, TMemoEntry {start, rule, end, std::move(node)});
    }

    // Both belong to the caller and must outlive the parser.
    TQuillLexer& FLexer;
    TToken& FToken;
    // By position, then rule: a parse moves forward, so entries are mostly added at the end.
    std::vector<TMemoEntry> FMemo;
};

} // namespace

// --- TQTblExpression

TQTblExpression::TQTblExpression(TQuillLexer& lexer)
    : TQuillParser(lexer)
{
}

// Wraps an existing node tree; PushDownConjuncts builds filters this way from the conjuncts it
// takes.
TQTblExpression::TQTblExpression(TQTblExprNodePtr root)
    : FRoot(std::move(root))
{
}

TQTblExpression::~TQTblExpression() = default;

void TQTblExpression::Parse()
{
    // Only the two Parse* methods below parse.
    throw platform::Exception("This Method is not supported");
}

void TQTblExpression::ParseSearchCondition()
{
    // Raises 1039 at the lexer's last token when there is no first token to read.
    if (!LoadCurrentToken())
        RaiseEndError(1039, FLexer->LastToken());
    FRoot = TExprParser(*FLexer, FToken).SearchCondition();
    // A top-level AND absorbs the children of any AND child, one level deep. These are appended
    // after the other children: (a AND b) AND c, built as AND(AND(a, b), c), becomes AND(c, a, b).
    // Flat conjuncts let PushDownConjuncts and ExtractJoinKeys take them one by one.
    if (FRoot && FRoot->Operator() == opAnd && dynamic_cast<TQTblExprNodeBoolean*>(FRoot.get())) {
        std::vector<TQTblExprNodePtr>& children = FRoot->Children();
        std::vector<TQTblExprNodePtr> kept;
        std::vector<TQTblExprNodePtr> moved;
        for (TQTblExprNodePtr& child : children) {
            if (child->Operator() == opAnd && dynamic_cast<TQTblExprNodeBoolean*>(child.get())) {
                for (TQTblExprNodePtr& grandChild : child->Children())
                    moved.push_back(std::move(grandChild));
            } else {
                kept.push_back(std::move(child));
            }
        }
        children = std::move(kept);
        for (TQTblExprNodePtr& node : moved)
            children.push_back(std::move(node));
        FRoot->UpdateHeight();
    }
}

void TQTblExpression::ParseValueExpression()
{
    if (!LoadCurrentToken())
        RaiseEndError(1039, FLexer->LastToken());
    FRoot = TExprParser(*FLexer, FToken).ValueExpression();
}

const TQTblValue& TQTblExpression::Evaluate(TQTblEvalContext* context)
{
    // The root can be null after the pushdown or key extraction took every conjunct; evaluating it
    // then raises 1070.
    if (!FRoot)
        throw QTblException(1070);
    return FRoot->Evaluate(context);
}

void TQTblExpression::Bind(TQTblColumnSource* source)
{
    // This and the following methods do nothing, or return an empty or zero result, when there is
    // no root.
    if (FRoot)
        FRoot->Bind(source);
}

void TQTblExpression::ApplySelectAliases(const std::vector<TQTblSelectListItem>& items)
{
    if (FRoot)
        FRoot->ApplySelectAliases(items);
}

void TQTblExpression::AggregateReset()
{
    if (FRoot)
        FRoot->AggregateReset();
}

void TQTblExpression::AggregateAccumulate(TQTblEvalContext* context)
{
    if (FRoot)
        FRoot->AggregateAccumulate(context);
}

std::string TQTblExpression::GetSQLText(TQTblColumnSource* source)
{
    std::string text;
    if (FRoot)
        FRoot->GetSQLText(source, text);
    return text;
}

uint8_t TQTblExpression::GetResultType()
{
    return FRoot ? FRoot->GetResultType() : sqlUnknown;
}

int32_t TQTblExpression::GetResultSize()
{
    return FRoot ? FRoot->GetResultSize() : 0;
}

bool TQTblExpression::IsAggregated()
{
    return FRoot && FRoot->IsAggregated();
}

bool TQTblExpression::IsConstant()
{
    return FRoot && FRoot->IsConstant();
}

bool TQTblExpression::IsFieldReference() const
{
    // True only when the root itself is a field node, not when a field appears deeper in the tree.
    return dynamic_cast<TQTblExprNodeField*>(FRoot.get()) != nullptr;
}

void TQTblExpression::GetFieldReference(std::string& tableName, std::string& fieldName) const
{
    auto* field = dynamic_cast<TQTblExprNodeField*>(FRoot.get());
    // Raises 1062 when the root is not a field reference.
    if (!field)
        throw QTblException(1062);
    tableName = field->TableName();
    fieldName = field->FieldName();
}

std::string TQTblExpression::DumpTree()
{
    std::string text;
    if (FRoot)
        FRoot->DumpTree(0, text);
    return text;
}

namespace {

bool IsAndNode(const TQTblExprNode* node)
{
    // Matches only boolean AND nodes; another node type that uses the same operator code is not an
    // AND.
    return node && node->Operator() == opAnd && dynamic_cast<const TQTblExprNodeBoolean*>(node);
}

// A conjunct the operator evaluates: one holding an aggregate only on a grouping operator,
// where the groups are formed.
bool Takes(TQTblColumnSource* source, TQTblExprNode& conjunct)
{
    if (conjunct.IsAggregated() && !source->IsGrouping())
        return false;
    return conjunct.CanEvaluateOn(source);
}

} // namespace

void TQTblExpression::PushDownConjuncts(TQTblColumnSource* source)
{
    // Inputs are handled first, so the deepest source takes a conjunct before the sources above
    // it. Inputs behind an outer join are skipped, so conditions stay above it. For a join of t1
    // and t2 under AND(t1.a = 1, t2.b = 2, t1.c = t2.d), each input takes its own conjunct, and
    // the join source may take the last one.
    if (!source || !FRoot)
        return;
    if (!source->IsOuterJoin()) {
        for (int side = 0; side < 2 && FRoot; ++side) {
            if (TQTblColumnSource* input = source->InputSource(side))
                PushDownConjuncts(input);
        }
    }
    if (!FRoot)
        return;
    TQTblExprNodePtr taken;
    if (IsAndNode(FRoot.get())) {
        std::vector<TQTblExprNodePtr>& conjuncts = FRoot->Children();
        std::vector<TQTblExprNodePtr> left;
        bool joined = false;
        for (TQTblExprNodePtr& conjunct : conjuncts) {
            if (!Takes(source, *conjunct)) {
                left.push_back(std::move(conjunct));
            } else if (!taken) {
                taken = std::move(conjunct);
            } else {
                if (!joined) {
                    // The first taken conjunct stays bare; a second one wraps it in a new AND so
                    // that all taken conjuncts form one filter.
                    taken = std::make_unique<TQTblExprNodeBoolean>(opAnd, std::move(taken));
                    joined = true;
                }
                taken->AddChild(std::move(conjunct));
            }
        }
        conjuncts = std::move(left);
        FRoot->UpdateHeight();
        // An AND with no conjuncts left is removed, so the expression then has no condition.
        if (conjuncts.empty())
            FRoot.reset();
    } else if (Takes(source, *FRoot)) {
        taken = std::move(FRoot);
    }
    if (taken)
        source->AddFilter(std::make_unique<TQTblExpression>(std::move(taken)));
}

int32_t TQTblExpression::ExtractJoinKeys(
    TQTblColumnSource* a, TQTblColumnSource* b, TQTblFields& keys1, TQTblFields& keys2)
{
    if (!FRoot)
        return 0;
    // The children are cast to field nodes without a check; only conjuncts that IsJoinCondition
    // accepted reach this lambda. Left children go to keys1 and right children to keys2, in
    // conjunct order.
    auto take = [&](TQTblExprNode& comparison) {
        auto* left = static_cast<TQTblExprNodeField*>(comparison.Child(0));
        auto* right = static_cast<TQTblExprNodeField*>(comparison.Child(1));
        keys1.push_back({left->TableName(), left->FieldName()});
        keys2.push_back({right->TableName(), right->FieldName()});
    };
    // Returns how many key pairs were taken, and removes those conjuncts from the condition; a
    // root that held only join keys is cleared.
    int32_t count = 0;
    if (IsAndNode(FRoot.get())) {
        std::vector<TQTblExprNodePtr>& conjuncts = FRoot->Children();
        std::vector<TQTblExprNodePtr> left;
        for (TQTblExprNodePtr& conjunct : conjuncts) {
            if (conjunct->IsJoinCondition(a, b)) {
                take(*conjunct);
                ++count;
            } else {
                left.push_back(std::move(conjunct));
            }
        }
        conjuncts = std::move(left);
        FRoot->UpdateHeight();
        if (conjuncts.empty())
            FRoot.reset();
    } else if (FRoot->IsJoinCondition(a, b)) {
        take(*FRoot);
        FRoot.reset();
        count = 1;
    }
    return count;
}

} // namespace quill
