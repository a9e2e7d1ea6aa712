// Comparisons, the Boolean operators, IN lists, BETWEEN, LIKE, IS NULL and ISNULL, with SQL's
// three-valued logic.
#include "db/sql/QTblExprNode.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"

#include <cstring>

namespace quill {

namespace {

// The integer type holds every value of the other integer type unchanged.
bool HoldsIntegers(uint8_t common, uint8_t type)
{
    // The same type, or a LargeInt common type, takes either operand as it is.
    if (common == type || common == sqlLargeInt)
        return true;
    // An Integer or AutoInc common type takes the 16-bit and 32-bit integer types. Any other
    // pairing returns false, which sends the pair to the converting comparison.
    return (common == sqlInteger || common == sqlAutoInc)
        && (type == sqlSmallInt || type == sqlWord || type == sqlInteger || type == sqlAutoInc);
}

// Builds a three-way result from two tests. For doubles it is only reached once NaN has been
// excluded, because a NaN would fall through to cmpGreater.
template<class N> uint8_t Ordered(N a, N b)
{
    return a == b ? cmpEqual : a < b ? cmpLess : cmpGreater;
}

// Integers and floats (not NaN) that the common type holds exactly compare by value, which is
// what the converting comparison gives, without making converted copies. Everything else
// returns false.
bool CompareNumbersDirectly(const TQTblValue& a, const TQTblValue& b, uint8_t& result)
{
    // NULLs and non-numeric values are left to the converting comparison, which also produces the
    // NULL result codes.
    if (a.IsNull() || b.IsNull() || !obIsNumericType(a.Type()) || !obIsNumericType(b.Type()))
        return false;
    const uint8_t common = obCommonFieldType(a.Type(), b.Type());
    // Both operands must be integers that the common integer type holds. Otherwise converting
    // could change a value, so the pair goes to the slow path.
    if (obIsIntegerType(common)) {
        if (!obIsIntegerType(a.Type()) || !obIsIntegerType(b.Type()) || !HoldsIntegers(common, a.Type())
            || !HoldsIntegers(common, b.Type()))
            return false;
        result = Ordered(obIntegerValue(a), obIntegerValue(b));
        return true;
    }
    // Any common type other than Float, and Currency on either side, is left to
    // TQTblValue::Compare.
    if (common != sqlFloat || a.Type() == sqlCurrency || b.Type() == sqlCurrency)
        return false;
    // A whole number and a Float by their exact values (a LargeInt is no double).
    if (a.Type() != sqlFloat || b.Type() != sqlFloat) {
        // The integer operand always goes first to obCompareIntegerWithFloat. When that operand is
        // b, the order is swapped back: a = 2.5, b = 2 gives Less for (2, 2.5), and swapping turns
        // it into Greater.
        if (a.Type() != sqlFloat)
            result = obCompareIntegerWithFloat(obIntegerValue(a), b.GetFloat());
        else
            result = obSwappedOrder(obCompareIntegerWithFloat(obIntegerValue(b), a.GetFloat()));
        return true;
    }
    const double x = a.GetFloat();
    const double y = b.GetFloat();
    // x != x holds only for NaN. A NaN is left to the converting comparison.
    if (x != x || y != y)
        return false;
    result = Ordered(x, y);
    return true;
}

} // namespace

// Returns cmpLess, cmpEqual or cmpGreater, or a code at or above cmpFirstNull when a NULL is
// involved. The fast paths are tried cheapest first, and each covers only pairs that the
// converting comparison at the end would order the same way.
uint8_t CompareValues(const TQTblValue& first, const TQTblValue& second)
{
    // Two 32-bit integers, the most common join key, read where they are.
    if (first.Type() == sqlInteger && second.Type() == sqlInteger && !first.IsNull() && !second.IsNull()
        && first.Data() != nullptr && second.Data() != nullptr && first.Size() >= 4 && second.Size() >= 4) {
        // memcpy reads the four bytes without assuming alignment. The Data and Size checks above
        // guard the read.
        int32_t a;
        int32_t b;
        std::memcpy(&a, first.Data(), 4);
        std::memcpy(&b, second.Data(), 4);
        return Ordered(a, b);
    }
    // Two integers of one type, the usual join key: their common type is an integer type that
    // holds both.
    if (first.Type() == second.Type() && !first.IsNull() && !second.IsNull() && obIsIntegerType(first.Type()))
        return Ordered(obIntegerValue(first), obIntegerValue(second));
    uint8_t direct;
    if (CompareNumbersDirectly(first, second, direct))
        return direct;
    // Compare works on these locals, which ShareTo fills from the operands. Whatever Compare does
    // to its arguments therefore lands here, not on the children's results.
    TQTblValue a;
    TQTblValue b;
    first.ShareTo(a);
    second.ShareTo(b);
    return TQTblValue::Compare(a, b, false, false);
}

// Maps a value to 1, 0 or -1 (NULL). A non-Boolean value is cast to Boolean, and a cast that
// yields NULL counts as unknown.
int obTruthOf(const TQTblValue& value)
{
    if (value.IsNull())
        return -1;
    if (value.Type() == sqlBoolean)
        return value.GetBoolean() ? 1 : 0;
    // The cast is done on a shared copy, so the evaluated child's value keeps its own type.
    TQTblValue converted;
    value.ShareTo(converted);
    converted.CastTo(sqlBoolean);
    if (converted.IsNull())
        return -1;
    return converted.GetBoolean() ? 1 : 0;
}

namespace {

// 1 true, 0 false, -1 NULL into a Boolean result.
void SetTruth(TQTblValue& result, int truth)
{
    // -1 leaves the result a Boolean with no value, which is SQL NULL.
    if (truth < 0) {
        result.InitType(sqlBoolean);
        return;
    }
    // A result that holds a truth value already takes the new one in its own byte: a
    // condition is evaluated once per row, and a new block each time is most of its cost.
    if (result.Type() == sqlBoolean && !result.IsNull() && !result.IsBorrowed() && result.Size() == 1
        && result.Data() != nullptr) {
        // The byte is written in place only when the result owns a one-byte Boolean. A borrowed
        // buffer is excluded, so the write cannot reach data the result does not own.
        result.Data()[0] = truth == 1 ? 1 : 0;
        return;
    }
    result.SetBoolean(truth == 1);
}

// Returns nullptr for operators with no infix form. The callers then fall back to the base node's
// text.
const char* InfixText(uint8_t code)
{
    switch (code) {
    case opEqual:
        return " = ";
    case opNotEqual:
        return " <> ";
    case opGreater:
        return " > ";
    case opLess:
        return " < ";
    case opGreaterEqual:
        return " >= ";
    case opLessEqual:
        return " <= ";
    case opAnd:
        return " AND ";
    case opOr:
        return " OR ";
    case opLike:
        return " LIKE ";
    case opNotLike:
        return " NOT LIKE ";
    default:
        return nullptr;
    }
}

void InfixSQLText(TQTblExprNode& node, TQTblColumnSource* source, std::string& text, const char* infix)
{
    // A single operand is written bare, with no parentheses or operator.
    if (node.ChildCount() == 1) {
        node.Child(0)->GetSQLText(source, text);
        return;
    }
    // Three operands of AND come out as "(a AND b AND c)". The parentheses keep the group intact
    // inside any outer expression.
    text += '(';
    for (size_t i = 0; i < node.ChildCount(); ++i) {
        if (i > 0)
            text += infix;
        node.Child(i)->GetSQLText(source, text);
    }
    text += ')';
}

} // namespace

// --- TQTblExprNodeComparison

bool TQTblExprNodeComparison::IsJoinCondition(TQTblColumnSource* a, TQTblColumnSource* b)
{
    // Only an equality of two plain field references can be a join condition.
    if (FOperator != opEqual || FChildren.size() != 2)
        return false;
    auto* left = dynamic_cast<TQTblExprNodeField*>(FChildren[0].get());
    auto* right = dynamic_cast<TQTblExprNodeField*>(FChildren[1].get());
    if (!left || !right)
        return false;
    // Counts how many fields of the source match the field's name and table name.
    auto count = [](TQTblExprNodeField* field, TQTblColumnSource* source) {
        return source->FindFields(field->FieldName(), field->TableName(), false, nullptr, true);
    };
    const int32_t leftInA = count(left, a);
    const int32_t leftInB = count(left, b);
    // A name found more than once across the two sources is ambiguous and raises 1054. The right
    // side raises 1055 instead.
    if (leftInA + leftInB > 1)
        throw QTblException(1054, {}, {left->FieldName()});
    const int32_t rightInA = count(right, a);
    const int32_t rightInB = count(right, b);
    if (rightInA + rightInB > 1)
        throw QTblException(1055, {}, {right->FieldName()});
    // A side found in neither source is not a join condition.
    if (leftInA + leftInB != 1 || rightInA + rightInB != 1)
        return false;
    // True only when the two fields come from different sources: left in a with right in b, or the
    // reverse. Both sides in a gives false.
    return (leftInA == 1) != (rightInA == 1);
}

const TQTblValue& TQTblExprNodeComparison::Evaluate(TQTblEvalContext* context)
{
    const TQTblValue& left = FChildren[0]->Evaluate(context);
    const TQTblValue& right = FChildren[1]->Evaluate(context);
    const uint8_t result = CompareValues(left, right);
    // A NULL on either side makes every operator's result NULL, <> included.
    if (result >= cmpFirstNull) {
        FResult.InitType(sqlBoolean);
        return FResult;
    }
    bool truth = false;
    switch (FOperator) {
    case opEqual:
        truth = result == cmpEqual;
        break;
    case opNotEqual:
        truth = result != cmpEqual;
        break;
    case opGreater:
        truth = result == cmpGreater;
        break;
    case opLess:
        truth = result == cmpLess;
        break;
    case opGreaterEqual:
        // >= means "not less", so both Equal and Greater make it true.
        truth = result != cmpLess;
        break;
    case opLessEqual:
        truth = result != cmpGreater;
        break;
    default:
        throw platform::Exception("Unknown Operator");
    }
    SetTruth(FResult, truth ? 1 : 0);
    return FResult;
}

uint8_t TQTblExprNodeComparison::GetResultType()
{
    return sqlBoolean;
}

void TQTblExprNodeComparison::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    const char* infix = InfixText(FOperator);
    // With an unknown operator or any operand count other than two, the base node writes the text.
    if (!infix || FChildren.size() != 2) {
        TQTblExprNode::GetSQLText(source, text);
        return;
    }
    FChildren[0]->GetSQLText(source, text);
    text += infix;
    FChildren[1]->GetSQLText(source, text);
}

TQTblExprNodePtr TQTblExprNodeComparison::CopyNode() const
{
    // Copies only the operator. No children are created here.
    return std::make_unique<TQTblExprNodeComparison>(FOperator);
}

// --- TQTblExprNodeBoolean

const TQTblValue& TQTblExprNodeBoolean::Evaluate(TQTblEvalContext* context)
{
    switch (FOperator) {
    case opNot:
        // NOT takes obTruthOf of its single child, so a non-Boolean child is cast first.
        SetTruth(FResult, obNegatedTruth(obTruthOf(FChildren[0]->Evaluate(context))));
        break;
    case opAnd:
    case opOr:
        // obCombinedTruth asks for each child's truth through the callback, so it decides which
        // children get evaluated.
        SetTruth(FResult, obCombinedTruth(FOperator == opOr, FChildren.size(),
                              [&](size_t i) { return obTruthOf(FChildren[i]->Evaluate(context)); }));
        break;
    case opIn:
    case opNotIn: {
        const TQTblValue& value = FChildren[0]->Evaluate(context);
        int truth = 0;
        // A NULL tested value makes IN NULL whatever the list holds, and the list is not
        // evaluated.
        if (value.IsNull()) {
            truth = -1;
        } else {
            for (size_t i = 1; i < FChildren.size(); ++i) {
                const TQTblValue& item = FChildren[i]->Evaluate(context);
                // A NULL item only makes the result NULL if no later item matches. 3 IN (NULL, 3)
                // is TRUE, while 3 IN (NULL, 4) is NULL.
                if (item.IsNull()) {
                    truth = -1;
                } else if (CompareValues(value, item) == cmpEqual) {
                    truth = 1;
                    break;
                }
            }
        }
        SetTruth(FResult, FOperator == opIn ? truth : obNegatedTruth(truth));
        break;
    }
    case opBetween:
    case opNotBetween: {
        const TQTblValue& value = FChildren[0]->Evaluate(context);
        // A bound that is broken decides FALSE even when the other bound is NULL. 5 BETWEEN 7 AND
        // NULL is FALSE, while 5 BETWEEN 1 AND NULL is NULL.
        int truth = 1;
        if (value.IsNull()) {
            truth = -1;
        } else {
            const TQTblValue& low = FChildren[1]->Evaluate(context);
            const TQTblValue& high = FChildren[2]->Evaluate(context);
            if (!low.IsNull() && CompareValues(value, low) == cmpLess)
                truth = 0;
            if (!high.IsNull() && CompareValues(value, high) == cmpGreater)
                truth = 0;
            if (truth != 0 && (low.IsNull() || high.IsNull()))
                truth = -1;
        }
        SetTruth(FResult, FOperator == opBetween ? truth : obNegatedTruth(truth));
        break;
    }
    case opLike:
    case opNotLike: {
        // A NULL operand reads as the empty text: LIKE is never NULL.
        const TQTblValue& value = FChildren[0]->Evaluate(context);
        const TQTblValue& pattern = FChildren[1]->Evaluate(context);
        const bool like = TQTblValue::Like(value, pattern, false);
        // NOT LIKE flips the match, and the result is always 1 or 0.
        SetTruth(FResult, like == (FOperator == opLike) ? 1 : 0);
        break;
    }
    case opIsNull:
        // IS NULL and IS NOT NULL are never NULL themselves.
        FResult.SetBoolean(FChildren[0]->Evaluate(context).IsNull());
        break;
    case opIsNotNull:
        FResult.SetBoolean(!FChildren[0]->Evaluate(context).IsNull());
        break;
    default:
        throw platform::Exception("Unknown Operator");
    }
    return FResult;
}

uint8_t TQTblExprNodeBoolean::GetResultType()
{
    return sqlBoolean;
}

void TQTblExprNodeBoolean::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    switch (FOperator) {
    case opNot:
        text += "NOT ";
        FChildren[0]->GetSQLText(source, text);
        return;
    case opIsNull:
    case opIsNotNull:
        FChildren[0]->GetSQLText(source, text);
        text += FOperator == opIsNull ? " IS NULL" : " IS NOT NULL";
        return;
    case opBetween:
    case opNotBetween:
        // The parentheses keep BETWEEN's own AND apart from any AND around it.
        text += '(';
        FChildren[0]->GetSQLText(source, text);
        text += FOperator == opBetween ? " BETWEEN " : " NOT BETWEEN ";
        FChildren[1]->GetSQLText(source, text);
        text += " AND ";
        FChildren[2]->GetSQLText(source, text);
        text += ')';
        return;
    case opIn:
    case opNotIn:
        text += '(';
        FChildren[0]->GetSQLText(source, text);
        text += FOperator == opIn ? " IN (" : " NOT IN (";
        for (size_t i = 1; i < FChildren.size(); ++i) {
            if (i > 1)
                text += ", ";
            FChildren[i]->GetSQLText(source, text);
        }
        // Closes both the list and the outer parenthesis.
        text += "))";
        return;
    default:
        break;
    }
    // AND, OR, LIKE and the comparisons are written as an infix chain. Anything else uses the base
    // node's text.
    if (const char* infix = InfixText(FOperator))
        InfixSQLText(*this, source, text, infix);
    else
        TQTblExprNode::GetSQLText(source, text);
}

TQTblExprNodePtr TQTblExprNodeBoolean::CopyNode() const
{
    return std::make_unique<TQTblExprNodeBoolean>(FOperator);
}

// --- TQTblExprNodeIsNullFunction

const TQTblValue& TQTblExprNodeIsNullFunction::Evaluate(TQTblEvalContext* context)
{
    // With one argument, ISNULL(x) tests whether x is NULL.
    if (FChildren.size() < 2) {
        FResult.SetBoolean(FChildren[0]->Evaluate(context).IsNull());
        return FResult;
    }
    // With two arguments, the first value is returned when it is not NULL, and otherwise the
    // second.
    FChildren[0]->Evaluate(context).CopyTo(FResult);
    if (!FResult.IsNull())
        return FResult;
    // Zero in both fields means the types are not yet known. They are read once, on the first
    // NULL, and kept for later rows.
    if (FFirstType == 0 && FSecondType == 0) {
        FFirstType = FChildren[0]->GetResultType();
        FSecondType = FChildren[1]->GetResultType();
    }
    // Differing argument types raise error 68, and only when the first argument is NULL.
    if (FFirstType != FSecondType)
        throw QTblException(68, {}, {"ISNULL", static_cast<int>(FFirstType), static_cast<int>(FSecondType)});
    FChildren[1]->Evaluate(context).CopyTo(FResult);
    return FResult;
}

int32_t TQTblExprNodeIsNullFunction::GetResultSize()
{
    // The one-argument test is a Boolean with no size. Otherwise the size is the wider of the two
    // arguments.
    if (FChildren.size() < 2)
        return 0;
    return std::max(FChildren[0]->GetResultSize(), FChildren[1]->GetResultSize());
}

uint8_t TQTblExprNodeIsNullFunction::GetResultType()
{
    return FChildren.size() < 2 ? sqlBoolean : TQTblExprNode::GetResultType();
}

TQTblExprNodePtr TQTblExprNodeIsNullFunction::CopyNode() const
{
    // Copies only the operator. The children and the cached argument types are not set here.
    return std::make_unique<TQTblExprNodeIsNullFunction>(FOperator);
}

} // namespace quill
