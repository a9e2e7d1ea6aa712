/*
 * Holds the expression-tree base node and three node kinds built on it: constants, column
 * references and arithmetic. Each node owns its children and tracks its height. The base methods
 * pass alias rewriting, binding and aggregate reset and accumulation down to every child, answer
 * CanEvaluateOn and IsConstant only when all children do, and answer IsAggregated when any child
 * does. Field nodes look up their column number in Bind and then fetch values from the evaluation
 * context or the bound source. Clone rebuilds a tree from each node's CopyNode plus recursively
 * cloned children.
 */
#include "db/sql/QTblExprNode.h"

#include "db/sql/QTblExpr.h"
#include "db/sql/QTblLexer.h"
#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"

#include <typeinfo>

namespace quill {

// The number of characters a value of the type needs when shown as text. Text types keep their
// declared size, each other listed type has a fixed width, such as 11 for Integer, and any
// unlisted type gives 0.
int32_t TextWidthOfType(uint8_t type, int32_t size)
{
    switch (type) {
    case sqlString:
    case sqlBytes:
    case sqlWideString:
        return size;
    case sqlSmallInt:
        return 6;
    case sqlInteger:
    case sqlAutoInc:
        return 11;
    case sqlWord:
    case sqlBoolean:
        return 5;
    case sqlFloat:
    case sqlDate:
    case sqlTime:
    case sqlDateTime:
        return 26;
    case sqlCurrency:
        return 21;
    case sqlLargeInt:
        return 20;
    default:
        return 0;
    }
}

// --- TQTblExprNode

TQTblExprNode::TQTblExprNode(uint8_t code)
    : FOperator(code)
{
}

// AddChild skips null pointers, so nodes can be built without children for Clone to fill.
TQTblExprNode::TQTblExprNode(uint8_t code, TQTblExprNodePtr child)
    : FOperator(code)
{
    AddChild(std::move(child));
}

TQTblExprNode::TQTblExprNode(uint8_t code, TQTblExprNodePtr first, TQTblExprNodePtr second)
    : FOperator(code)
{
    AddChild(std::move(first));
    AddChild(std::move(second));
}

TQTblExprNode::TQTblExprNode(
    uint8_t code, TQTblExprNodePtr first, TQTblExprNodePtr second, TQTblExprNodePtr third)
    : FOperator(code)
{
    AddChild(std::move(first));
    AddChild(std::move(second));
    AddChild(std::move(third));
}

TQTblExprNode::~TQTblExprNode() = default;

void TQTblExprNode::AddChild(TQTblExprNodePtr child)
{
    if (!child)
        return;
    // The height is one more than the tallest child's: adding a child of height 3 to a node whose
    // children have height 1 makes the node 4.
    FHeight = std::max(FHeight, child->Height() + 1);
    FChildren.push_back(std::move(child));
}

void TQTblExprNode::UpdateHeight()
{
    // Recomputes the height from scratch after the children change: 1 for a leaf, otherwise one
    // more than the tallest child.
    FHeight = 1;
    for (const TQTblExprNodePtr& child : FChildren)
        FHeight = std::max(FHeight, child->Height() + 1);
}

bool TQTblExprNode::CanEvaluateOn(TQTblColumnSource* source)
{
    // Under this base rule, a node can be evaluated on a source only when every child can, and a
    // node without children always can.
    for (const TQTblExprNodePtr& child : FChildren) {
        if (!child->CanEvaluateOn(source))
            return false;
    }
    return true;
}

void TQTblExprNode::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    // The default text is function-call form, NAME(a, b).
    text += obOperatorName(FOperator);
    text += '(';
    for (size_t i = 0; i < FChildren.size(); ++i) {
        if (i > 0)
            text += ", ";
        FChildren[i]->GetSQLText(source, text);
    }
    text += ')';
}

bool TQTblExprNode::IsJoinCondition(TQTblColumnSource*, TQTblColumnSource*)
{
    return false;
}

// This and the following base methods pass their call to every child, so aggregates and fields
// anywhere below are reached.
void TQTblExprNode::ApplySelectAliases(const std::vector<TQTblSelectListItem>& items)
{
    for (const TQTblExprNodePtr& child : FChildren)
        child->ApplySelectAliases(items);
}

void TQTblExprNode::Bind(TQTblColumnSource* source)
{
    for (const TQTblExprNodePtr& child : FChildren)
        child->Bind(source);
}

void TQTblExprNode::AggregateReset()
{
    for (const TQTblExprNodePtr& child : FChildren)
        child->AggregateReset();
}

void TQTblExprNode::AggregateAccumulate(TQTblEvalContext* context)
{
    for (const TQTblExprNodePtr& child : FChildren)
        child->AggregateAccumulate(context);
}

int32_t TQTblExprNode::GetResultSize()
{
    // Only text results of SUM, CONCAT, MIN, MAX and CAST get a width: the sum of their children's
    // text widths, doubled for wide text. CONCAT of a 10-character String and an Integer gives 10
    // + 11 = 21.
    const uint8_t type = GetResultType();
    if (type != sqlString && type != sqlBytes && type != sqlWideString)
        return 0;
    switch (FOperator) {
    case opSum:
    case opConcat:
    case opAggMin:
    case opAggMax:
    case opCast:
        break;
    default:
        return 0;
    }
    int32_t width = 0;
    for (const TQTblExprNodePtr& child : FChildren)
        width += TextWidthOfType(child->GetResultType(), child->GetResultSize());
    return type == sqlWideString ? 2 * width : width;
}

uint8_t TQTblExprNode::GetResultType()
{
    if (FChildren.empty())
        return sqlUnknown;
    // The type is folded left to right through obCommonFieldType, starting from the first child's
    // type.
    uint8_t type = FChildren[0]->GetResultType();
    for (size_t i = 1; i < FChildren.size(); ++i)
        type = obCommonFieldType(type, FChildren[i]->GetResultType());
    return type;
}

bool TQTblExprNode::IsAggregated()
{
    for (const TQTblExprNodePtr& child : FChildren) {
        if (child->IsAggregated())
            return true;
    }
    return false;
}

bool TQTblExprNode::IsConstant()
{
    // A node without children counts as constant; leaves that are not constant, such as fields,
    // override this.
    for (const TQTblExprNodePtr& child : FChildren) {
        if (!child->IsConstant())
            return false;
    }
    return true;
}

void TQTblExprNode::DumpLine(int32_t level, std::string_view tail, std::string& text) const
{
    // Two spaces per level, then the operator's name in parentheses, the tail and a CRLF.
    text.append(static_cast<size_t>(2 * level), ' ');
    text += '(';
    text += obOperatorName(FOperator);
    text += ") ";
    text += tail;
    text += "\r\n";
}

void TQTblExprNode::DumpChildren(int32_t level, std::string& text)
{
    for (const TQTblExprNodePtr& child : FChildren)
        child->DumpTree(level + 1, text);
}

void TQTblExprNode::DumpTree(int32_t level, std::string& text)
{
    DumpLine(level, ClassName(), text);
    DumpChildren(level, text);
}

TQTblExprNodePtr TQTblExprNode::Clone() const
{
    // CopyNode gives a childless node with the node's own fields. The cloned children are appended
    // directly, bypassing AddChild, so the height is copied rather than recomputed.
    TQTblExprNodePtr copy = CopyNode();
    for (const TQTblExprNodePtr& child : FChildren)
        copy->FChildren.push_back(child->Clone());
    copy->FHeight = FHeight;
    return copy;
}

// --- TQTblExprNodeConst

TQTblExprNodeConst::TQTblExprNodeConst() = default;

TQTblExprNodeConst::TQTblExprNodeConst(const TQTblValue& value)
{
    value.CopyTo(FResult);
}

bool TQTblExprNodeConst::CanEvaluateOn(TQTblColumnSource*)
{
    return true;
}

namespace {

// The value as text on a copy; empty when it has no text form.
std::string ValueText(const TQTblValue& value)
{
    if (value.IsNull())
        return {};
    // The cast runs on a copy, and a value that cannot be cast gives empty text instead of an
    // exception.
    try {
        TQTblValue copy(value);
        copy.CastTo(sqlString);
        return copy.GetString();
    } catch (const platform::Exception&) {
        return {};
    }
}

} // namespace

void TQTblExprNodeConst::GetSQLText(TQTblColumnSource*, std::string& text)
{
    if (FResult.IsNull()) {
        text += "NULL";
        return;
    }
    const std::string value = ValueText(FResult);
    // Text constants are quoted with inner quotes doubled, so it's prints as 'it''s'; other values
    // print their text form unquoted.
    if (FResult.Type() == sqlString || FResult.Type() == sqlWideString) {
        text += '\'';
        for (char c : value) {
            if (c == '\'')
                text += '\'';
            text += c;
        }
        text += '\'';
    } else {
        text += value;
    }
}

const TQTblValue& TQTblExprNodeConst::Evaluate(TQTblEvalContext*)
{
    return FResult;
}

int32_t TQTblExprNodeConst::GetResultSize()
{
    // Only an 8-bit text constant reports a width, its length.
    return FResult.Type() == sqlString ? static_cast<int32_t>(FResult.GetString().size()) : 0;
}

uint8_t TQTblExprNodeConst::GetResultType()
{
    return FResult.Type();
}

void TQTblExprNodeConst::DumpTree(int32_t level, std::string& text)
{
    text.append(static_cast<size_t>(2 * level), ' ');
    text += '(';
    text += ValueText(FResult);
    text += ")  ";
    text += obFieldTypeName(FResult.Type());
    text += "  <const>\r\n";
}

TQTblExprNodePtr TQTblExprNodeConst::CopyNode() const
{
    // The copy keeps FParamSlot along with the value.
    auto copy = std::make_unique<TQTblExprNodeConst>(FResult);
    copy->FParamSlot = FParamSlot;
    return copy;
}

// --- TQTblExprNodeField

TQTblExprNodeField::TQTblExprNodeField(std::string fieldName, std::string tableName)
    : FFieldName(std::move(fieldName))
    , FTableName(std::move(tableName))
{
}

bool TQTblExprNodeField::CanEvaluateOn(TQTblColumnSource* source)
{
    // In result-column mode the name must be found among the source's result columns. Otherwise
    // FindFields must report exactly one match, so a missing or ambiguous name cannot be evaluated
    // there.
    if (FResultColumn)
        return source && source->FindResultColumn(FFieldName) >= 0;
    return source && source->FindFields(FFieldName, FTableName, false, nullptr, true) == 1;
}

void TQTblExprNodeField::GetSQLText(TQTblColumnSource*, std::string& text)
{
    // The name as written: the text only explains a condition in a message.
    if (!FTableName.empty())
        text += FTableName + '.';
    if (FFieldName.find(' ') != std::string::npos)
        text += '[' + FFieldName + ']';
    else
        text += FFieldName;
}

void TQTblExprNodeField::ApplySelectAliases(const std::vector<TQTblSelectListItem>& items)
{
    // A name with a table part names that table's column; only a bare name can be an alias.
    if (!FTableName.empty())
        return;
    // Only plain-column items with an alias are matched, and the first matching alias wins: a bare
    // N meeting the item a.Name AS N becomes a.Name.
    for (const TQTblSelectListItem& item : items) {
        if (!item.IsExpression && !item.Alias.empty() && SameName(item.Alias, FFieldName)) {
            FFieldName = item.FieldName;
            FTableName = item.TableName;
            return;
        }
    }
}

void TQTblExprNodeField::Bind(TQTblColumnSource* source)
{
    FSource = source;
    if (!source)
        return;
    if (FResultColumn) {
        FFieldNo = source->FindResultColumn(FFieldName);
        if (FFieldNo < 0)
            throw QTblException(2108, {}, {platform::Cp1252ToUtf8('.' + FFieldName)});
        return;
    }
    // Outside result-column mode the name must resolve to exactly one field. Its number is kept
    // for Evaluate, and the error names it as table.field in UTF-8.
    std::vector<int32_t> found;
    if (source->FindFields(FFieldName, FTableName, true, &found, true) != 1 || found.size() != 1)
        throw QTblException(2108, {}, {platform::Cp1252ToUtf8(FTableName + '.' + FFieldName)});
    FFieldNo = found[0];
}

const TQTblValue& TQTblExprNodeField::Evaluate(TQTblEvalContext* context)
{
    // FResult is cleared first. A context that provides fields takes priority over the bound
    // source, and with neither the field's name is reported.
    FResult.Init();
    if (context && context->ProvidesFields())
        context->GetFieldValue(FResult, FFieldNo, false);
    else if (FSource)
        FSource->GetFieldValue(FResult, FFieldNo, true, false);
    else
        throw QTblException(2108, {}, {platform::Cp1252ToUtf8(FTableName + '.' + FFieldName)});
    return FResult;
}

int32_t TQTblExprNodeField::GetResultSize()
{
    // An unbound field reports size 0 and, below, type unknown.
    return FSource && FFieldNo >= 0 ? FSource->GetFieldSize(FFieldNo) : 0;
}

uint8_t TQTblExprNodeField::GetResultType()
{
    return FSource && FFieldNo >= 0 ? FSource->GetFieldType(FFieldNo) : sqlUnknown;
}

bool TQTblExprNodeField::IsConstant()
{
    return false;
}

void TQTblExprNodeField::DumpTree(int32_t level, std::string& text)
{
    text.append(static_cast<size_t>(2 * level), ' ');
    text += '(';
    if (!FTableName.empty())
        text += FTableName + '.';
    text += FFieldName;
    text += ")  [field]\r\n";
}

TQTblExprNodePtr TQTblExprNodeField::CopyNode() const
{
    // The copy carries the names and result-column mode but not the source or field number.
    auto copy = std::make_unique<TQTblExprNodeField>(FFieldName, FTableName);
    copy->FResultColumn = FResultColumn;
    return copy;
}

// --- TQTblExprNodeArithmetic

void TQTblExprNodeArithmetic::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    // Sums, products and quotients print infix inside one pair of parentheses, such as (a + b +
    // c). Negation prints as a prefix minus, and other operators print in function form.
    const char* symbol = nullptr;
    switch (FOperator) {
    case opSum:
        symbol = " + ";
        break;
    case opMultiply:
        symbol = " * ";
        break;
    case opDivide:
        symbol = " / ";
        break;
    case opNegate:
        text += '-';
        FChildren[0]->GetSQLText(source, text);
        return;
    default:
        TQTblExprNode::GetSQLText(source, text);
        return;
    }
    text += '(';
    for (size_t i = 0; i < FChildren.size(); ++i) {
        if (i > 0)
            text += symbol;
        FChildren[i]->GetSQLText(source, text);
    }
    text += ')';
}

const TQTblValue& TQTblExprNodeArithmetic::Evaluate(TQTblEvalContext* context)
{
    // Only RANDOM may have no argument and calls Random(false); with an argument it calls
    // Random(true) on that value.
    if (FChildren.empty()) {
        if (FOperator != opRandom)
            throw QTblException(76);
        FResult.Init();
        FResult.Random(false);
        return FResult;
    }
    // The first argument is copied into FResult, and every operator then works on it in place.
    FChildren[0]->Evaluate(context).CopyTo(FResult);
    // Binary operators fetch their second argument through this, which raises when it is missing.
    auto second = [&]() -> const TQTblValue& {
        if (FChildren.size() < 2)
            throw QTblException(76);
        return FChildren[1]->Evaluate(context);
    };
    const bool hasSecond = FChildren.size() > 1;
    switch (FOperator) {
    case opSum:
        for (size_t i = 1; i < FChildren.size(); ++i) {
            // a - b is the sum with -b: b itself is subtracted, so a difference that fits is
            // no overflow where -b would be one.
            TQTblExprNode& term = *FChildren[i];
            // The typeid must match exactly, so only a plain arithmetic negation is taken as a
            // subtraction: a - b arrives as SUM(a, NEGATE(b)) and becomes a.Subtract(b).
            if (typeid(term) == typeid(TQTblExprNodeArithmetic) && term.Operator() == opNegate && term.ChildCount() == 1)
                FResult.Subtract(term.Child(0)->Evaluate(context));
            else
                FResult.Add(term.Evaluate(context), false);
        }
        break;
    case opNegate:
        FResult.Negate();
        break;
    case opMultiply:
        FResult.Multiply(second());
        break;
    case opDivide:
        FResult.Divide(second());
        break;
    case opAbs:
        FResult.Abs();
        break;
    case opCeiling:
        FResult.Ceil();
        break;
    case opFloor:
        FResult.Floor();
        break;
    case opMod:
        FResult.Modulo(second());
        break;
    case opPower:
        FResult.Power(second());
        break;
    case opRandom:
        FResult.Random(true);
        break;
    case opRound:
    case opTruncate: {
        // Without a digits argument, an empty value is passed with false, so the operation knows
        // none was given.
        const TQTblValue none;
        const TQTblValue& digits = hasSecond ? second() : none;
        if (FOperator == opRound)
            FResult.Round(digits, hasSecond);
        else
            FResult.Truncate(digits, hasSecond);
        break;
    }
    case opSign:
        FResult.Sign();
        break;
    case opBitNot:
        FResult.BitNot();
        break;
    case opBitAnd:
        FResult.BitAnd(second());
        break;
    case opBitOr:
        FResult.BitOr(second());
        break;
    case opShl:
        FResult.ShiftLeft(second());
        break;
    case opShr:
        FResult.ShiftRight(second());
        break;
    case opXor:
        FResult.BitXor(second());
        break;
    case opHex: {
        const TQTblValue none;
        FResult.ToHex(hasSecond ? second() : none, hasSecond);
        break;
    }
    default:
        throw platform::Exception("Unknown Operator");
    }
    return FResult;
}

uint8_t TQTblExprNodeArithmetic::GetResultType()
{
    // Division is always Float, so 7 / 2 is a Float. MOD is LargeInt and HEX is text; RANDOM is
    // Float without an argument and LargeInt with one; POWER of an integer is LargeInt. Other
    // operators fall to the children's common type.
    const uint8_t first = FChildren.empty() ? sqlUnknown : FChildren[0]->GetResultType();
    switch (FOperator) {
    case opDivide:
        return sqlFloat;
    case opMod:
        return sqlLargeInt;
    case opHex:
        return sqlString;
    case opRound:
    case opTruncate:
        // An integer is returned as it is, also to digits: a LargeInt beyond 2^53 is no double.
        if (FChildren.size() > 1 && !obIsIntegerType(first))
            return sqlFloat;
        [[fallthrough]];
    case opCeiling:
    case opFloor:
        // An integer is returned as it is; the whole number of another value may be beyond an
        // Integer.
        return obIsIntegerType(first) ? first : sqlLargeInt;
    case opRandom:
        return FChildren.empty() ? sqlFloat : sqlLargeInt;
    case opPower:
        return obIsIntegerType(first) ? sqlLargeInt : sqlFloat;
    case opSign:
        return sqlInteger;
    case opNegate:
        return obNegatedFieldType(first);
    default:
        return TQTblExprNode::GetResultType();
    }
}

int32_t TQTblExprNodeArithmetic::GetResultSize()
{
    // The width of HEX is two digits per text character or a fixed width per integer type. An
    // Integer second argument of 1 or 2 adds that many: HEX of an Integer with 2 gives 9 + 2 = 11.
    if (FOperator != opHex)
        return TQTblExprNode::GetResultSize();
    if (FChildren.empty())
        return 0;
    int32_t width = 0;
    switch (FChildren[0]->GetResultType()) {
    case sqlString:
    case sqlWideString:
        width = 2 * FChildren[0]->GetResultSize();
        break;
    case sqlSmallInt:
    case sqlWord:
        width = 5;
        break;
    case sqlInteger:
    case sqlAutoInc:
        width = 9;
        break;
    case sqlLargeInt:
        width = 17;
        break;
    default:
        break;
    }
    if (FChildren.size() > 1) {
        TQTblExprNode* prefix = FChildren[1].get();
        // The second argument is evaluated without a context only when it is constant; otherwise
        // its last computed result is read.
        const TQTblValue& value = prefix->IsConstant() ? prefix->Evaluate(nullptr) : prefix->Result();
        if (!value.IsNull() && (value.Type() == sqlInteger || value.Type() == sqlAutoInc)) {
            const int32_t kind = value.GetInteger();
            if (kind == 1 || kind == 2)
                width += kind;
        }
    }
    return width;
}

TQTblExprNodePtr TQTblExprNodeArithmetic::CopyNode() const
{
    // Only the operator is copied; Clone supplies the children.
    return std::make_unique<TQTblExprNodeArithmetic>(FOperator);
}

} // namespace quill
