// Aggregates (SUM, AVG, MIN, MAX, COUNT, COUNT(*), optionally DISTINCT) and sub-queries.
#include "db/sql/QTblExprNode.h"

#include "db/sql/QTblLexer.h"
#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quill {

namespace {

// Sums run in 64 bits for integers and as doubles for Float and Currency.
void AddToSum(TQTblValue& sum, const TQTblValue& value)
{
    // A running sum of the type the value adds in, in a cell of its own, takes the value in
    // place; an overflow takes the general way, which reports it.
    const bool inPlace = !sum.IsNull() && !sum.IsBorrowed() && sum.Size() == 8 && !value.IsNull();
    // A Float total is stored back into the sum's own 8 bytes only while it is finite, so 1.5 plus
    // 2.25 writes 3.75 in place. A reset sum is NULL, so each group's first value takes the
    // general way below.
    if (inPlace && sum.Type() == sqlFloat && value.Type() == sqlFloat) {
        const double total = sum.GetFloat() + value.GetFloat();
        if (std::isfinite(total)) {
            std::memcpy(sum.Data(), &total, sizeof total);
            return;
        }
    } else if (inPlace && sum.Type() == sqlLargeInt && obIsIntegerType(value.Type())) {
        int64_t total;
        // __builtin_add_overflow returns true when the 64-bit total wraps, so the int64 maximum
        // plus 1 skips the in-place store and reaches sum.Add, which reports the overflow.
        if (!__builtin_add_overflow(sum.GetLargeInt(), obIntegerValue(value), &total)) {
            std::memcpy(sum.Data(), &total, sizeof total);
            return;
        }
    }
    // An integer value is cast to LargeInt through a second value, wide, so integer sums grow in
    // 64 bits whatever the argument's width.
    if (obIsIntegerType(value.Type())) {
        TQTblValue wide;
        value.ShareTo(wide);
        wide.CastTo(sqlLargeInt);
        sum.Add(wide, true);
    } else {
        sum.Add(value, true);
    }
}

} // namespace

// --- TQTblExprNodeAggregated

TQTblExprNodeAggregated::TQTblExprNodeAggregated(uint8_t code, TQTblExprNodePtr argument, bool distinct)
    : TQTblExprNode(code, std::move(argument))
    , FDistinct(distinct)
{
    // Only the rows of a group feed an aggregate: one inside the argument of another would
    // never be fed and gives nothing.
    if (!FChildren.empty() && FChildren[0]->IsAggregated()) {
        std::string text;
        GetSQLText(nullptr, text);
        throw QTblException::WithText(sqlNestedAggregate,
            platform::Format("Aggregate function in the argument of aggregate function '%s' is not applicable",
                {platform::Cp1252ToUtf8(text)}));
    }
}

// Clears the selected group's state; Started keeps SelectGroup from resetting it again. SUM, MIN
// and MAX keep their result in Running, while AVG sums into Accumulator and divides by RowCount in
// Evaluate.
void TQTblExprNodeAggregated::AggregateReset()
{
    TGroupState& state = Current();
    state.Started = true;
    state.RowCount = 0;
    state.Running.Init();
    state.Accumulator.Init();
    FResult.Init();
    // No row gives a NULL of the declared type.
    if (FOperator != opAggAvg)
        state.Running.InitType(GetResultType());
    if (FDistinct) {
        if (FChildren.empty())
            throw QTblException(76);
        state.Seen.clear();
    }
}

void TQTblExprNodeAggregated::StartGroups()
{
    FGroups.clear();
    FGroups.resize(1);
    FGroup = 0;
    AggregateReset();
}

// Groups are made on demand and keep their totals while others are selected. With one group
// present, selecting group 3 grows the list to four; groups 1 and 2 are reset only when they are
// selected.
void TQTblExprNodeAggregated::SelectGroup(size_t group)
{
    if (group >= FGroups.size())
        FGroups.resize(group + 1);
    FGroup = group;
    if (!FGroups[group].Started)
        AggregateReset();
}

// Seen stays sorted by CompareValues, so a binary search finds the value or its insertion point.
// With Seen {1, 3}, 2 is inserted before 3 and true is returned; a second 3 compares equal and
// returns false.
bool TQTblExprNodeAggregated::FirstSeen(const TQTblValue& value)
{
    std::vector<TQTblValue>& seen = Current().Seen;
    auto less = [](const TQTblValue& a, const TQTblValue& b) { return CompareValues(a, b) == cmpLess; };
    auto at = std::lower_bound(seen.begin(), seen.end(), value, less);
    if (at != seen.end() && CompareValues(*at, value) == cmpEqual)
        return false;
    seen.insert(at, TQTblValue(value));
    return true;
}

void TQTblExprNodeAggregated::AggregateAccumulate(TQTblEvalContext* context)
{
    TGroupState& state = Current();
    if (FOperator == opAggCountAll) {
        ++state.RowCount;
        return;
    }
    if (FChildren.empty())
        throw QTblException(76);
    const TQTblValue& value = FChildren[0]->Evaluate(context);
    // Every other aggregate skips NULLs: they add nothing, count nothing and stay out of Seen.
    if (value.IsNull())
        return;
    switch (FOperator) {
    case opAggSum:
    case opAggAvg:
        // The type check comes before the DISTINCT check, so a non-numeric value raises even when
        // it repeats an earlier one.
        if (!obIsNumericType(value.Type()))
            throw QTblException(2109, {}, {FOperator == opAggSum ? "sum" : "avg"});
        if (FDistinct && !FirstSeen(value))
            return;
        AddToSum(FOperator == opAggSum ? state.Running : state.Accumulator, value);
        // Only values actually added are counted, so AVG(DISTINCT x) over 2, 2 and 4 divides 6 by
        // 2.
        ++state.RowCount;
        break;
    case opAggMin:
    case opAggMax:
        // The first non-NULL value is taken; a later one replaces it only when strictly smaller
        // for MIN or strictly greater for MAX, so the earliest of equal values stays.
        if (state.Running.IsNull()) {
            value.CopyTo(state.Running);
        } else {
            const uint8_t order = CompareValues(value, state.Running);
            if (order == (FOperator == opAggMin ? cmpLess : cmpGreater))
                value.CopyTo(state.Running);
        }
        break;
    case opAggCount:
        if (FDistinct && !FirstSeen(value))
            return;
        ++state.RowCount;
        break;
    default:
        throw platform::Exception("Unknown Operator");
    }
}

const TQTblValue& TQTblExprNodeAggregated::Evaluate(TQTblEvalContext*)
{
    TGroupState& state = Current();
    switch (FOperator) {
    case opAggCount:
    case opAggCountAll:
        // The 64-bit count is reported as an Integer, so a count past the int32 maximum raises
        // rather than wrapping.
        if (state.RowCount > std::numeric_limits<int32_t>::max())
            throw QTblException::WithText(2090, "Numeric overflow in numeric operator 'COUNT'");
        FResult.SetInteger(static_cast<int32_t>(state.RowCount));
        break;
    case opAggAvg:
        // No value added, or only NULLs, gives a NULL of the result type.
        if (state.Accumulator.IsNull() || state.RowCount == 0) {
            FResult.InitType(GetResultType());
        } else if (state.Accumulator.Type() == sqlLargeInt) {
            // Integers average as integers, the quotient truncated.
            FResult.SetLargeInt(state.Accumulator.GetLargeInt() / state.RowCount);
            // The quotient is cast back to the argument's type, which GetResultType gives AVG.
            // Division truncates toward zero, so a sum of -7 over 2 rows gives -3.
            FResult.CastTo(GetResultType());
        } else {
            state.Accumulator.CopyTo(FResult);
            TQTblValue count;
            count.SetLargeInt(state.RowCount);
            FResult.Divide(count);
        }
        break;
    default:
        // SUM, MIN and MAX return the group's Running value itself.
        return state.Running;
    }
    return FResult;
}

// COUNT is an Integer. SUM keeps Float or Currency and widens any other argument type to LargeInt,
// as AddToSum does; AVG, MIN and MAX take the argument's type.
uint8_t TQTblExprNodeAggregated::GetResultType()
{
    if (FOperator == opAggCount || FOperator == opAggCountAll)
        return sqlInteger;
    if (FChildren.empty())
        return sqlUnknown;
    const uint8_t argument = FChildren[0]->GetResultType();
    if (FOperator == opAggSum) {
        if (argument == sqlFloat || argument == sqlCurrency)
            return argument;
        return sqlLargeInt;
    }
    return argument;
}

bool TQTblExprNodeAggregated::IsAggregated()
{
    return true;
}

void TQTblExprNodeAggregated::DumpTree(int32_t level, std::string& text)
{
    DumpLine(level, "  <group function>", text);
    DumpChildren(level, text);
}

void TQTblExprNodeAggregated::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    if (FOperator == opAggCountAll) {
        text += "COUNT(*)";
        return;
    }
    text += obOperatorName(FOperator);
    text += FDistinct ? "(DISTINCT " : "(";
    if (!FChildren.empty())
        FChildren[0]->GetSQLText(source, text);
    text += ')';
}

TQTblExprNodePtr TQTblExprNodeAggregated::CopyNode() const
{
    // Only the operator and DISTINCT flag are copied; Clone appends the argument, and no group
    // state carries over.
    return std::make_unique<TQTblExprNodeAggregated>(FOperator, nullptr, FDistinct);
}

// --- Sub-queries

TQTblExprNodeSubQuery::TQTblExprNodeSubQuery(std::string sql, TQTblSubQueryParams params, bool negated)
    : FSQL(std::move(sql))
    , FParams(std::move(params))
    , FNegated(negated)
{
}

const TQTblSubQueryRows& TQTblExprNodeSubQuery::Rows(TQTblEvalContext* context, bool allRows, int32_t errCode)
{
    // The sub-query runs at most once while FRan stays set: FRows is cleared, filled by the
    // context's RunSubQuery and then reused. Without a context the caller's error code is raised.
    if (!FRan) {
        if (!context)
            throw QTblException(errCode);
        FRows = TQTblSubQueryRows();
        context->RunSubQuery(FSQL, FParams, FOuterNames, allRows, FRows);
        FRan = true;
    }
    return FRows;
}

const TQTblValue& TQTblExprNodeSubQuery::Evaluate(TQTblEvalContext* context)
{
    if (FRan)
        return FResult;
    const TQTblSubQueryRows& rows = Rows(context, false, 55);
    // An empty result or more than one row raises. FRan is cleared first, so a later evaluation
    // runs the query anew rather than returning a stale FResult.
    if (rows.RowCount <= 0 || rows.FirstColumn.empty()) {
        FRan = false;
        throw QTblException(56);
    }
    if (rows.RowCount > 1) {
        FRan = false;
        throw QTblException(57);
    }
    rows.FirstColumn[0].CopyTo(FResult);
    return FResult;
}

void TQTblExprNodeSubQuery::GetSQLText(TQTblColumnSource*, std::string& text)
{
    text += '(' + FSQL + ')';
}

TQTblExprNodePtr TQTblExprNodeSubQuery::CopyNode() const
{
    // The copy keeps the SQL, parameters, negation and outer names but no fetched rows, so it runs
    // its own query.
    auto copy = std::make_unique<TQTblExprNodeSubQuery>(FSQL, FParams, FNegated);
    copy->FOuterNames = FOuterNames;
    return copy;
}

TQTblExprNodeSubQueryIN::TQTblExprNodeSubQueryIN(
    std::string sql, TQTblSubQueryParams params, bool negated, TQTblExprNodePtr tested)
    : TQTblExprNodeSubQuery(std::move(sql), std::move(params), negated)
{
    AddChild(std::move(tested));
}

const TQTblValue& TQTblExprNodeSubQueryIN::Evaluate(TQTblEvalContext* context)
{
    if (FChildren.empty())
        throw QTblException(65);
    const TQTblValue& tested = FChildren[0]->Evaluate(context);
    const TQTblSubQueryRows& rows = Rows(context, true, 58);
    // The tested value is searched among the sub-query's values: found or not, never unknown.
    // A NULL is found nowhere and matches nothing.
    bool found = false;
    if (!tested.IsNull()) {
        found = std::any_of(rows.FirstColumn.begin(), rows.FirstColumn.end(),
            [&](const TQTblValue& item) { return !item.IsNull() && CompareValues(tested, item) == cmpEqual; });
    }
    // NOT IN inverts the match: 5 tested against {1, 5} gives TRUE for IN and FALSE for NOT IN,
    // and a NULL tested value gives FALSE and TRUE.
    FResult.SetBoolean(found != FNegated);
    return FResult;
}

void TQTblExprNodeSubQueryIN::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    if (!FChildren.empty())
        FChildren[0]->GetSQLText(source, text);
    text += FNegated ? " NOT IN " : " IN ";
    TQTblExprNodeSubQuery::GetSQLText(source, text);
}

uint8_t TQTblExprNodeSubQueryIN::GetResultType()
{
    return sqlBoolean;
}

TQTblExprNodePtr TQTblExprNodeSubQueryIN::CopyNode() const
{
    auto copy = std::make_unique<TQTblExprNodeSubQueryIN>(FSQL, FParams, FNegated, nullptr);
    copy->FOuterNames = FOuterNames;
    return copy;
}

const TQTblValue& TQTblExprNodeSubQueryExists::Evaluate(TQTblEvalContext* context)
{
    // The answer is fixed at the first evaluation and kept while FRan stays set.
    if (!FRan) {
        const TQTblSubQueryRows& rows = Rows(context, false, 59);
        FResult.SetBoolean((rows.RowCount > 0) != FNegated);
    }
    return FResult;
}

void TQTblExprNodeSubQueryExists::GetSQLText(TQTblColumnSource* source, std::string& text)
{
    text += FNegated ? "NOT EXISTS " : "EXISTS ";
    TQTblExprNodeSubQuery::GetSQLText(source, text);
}

uint8_t TQTblExprNodeSubQueryExists::GetResultType()
{
    return sqlBoolean;
}

TQTblExprNodePtr TQTblExprNodeSubQueryExists::CopyNode() const
{
    auto copy = std::make_unique<TQTblExprNodeSubQueryExists>(FSQL, FParams, FNegated);
    copy->FOuterNames = FOuterNames;
    return copy;
}

// Walks the whole tree, giving the names to every sub-query node it meets. It still descends into
// that node's children, such as the tested expression of IN; a null node ends the branch.
void obSetSubQueryOuterNames(TQTblExprNode* node, const std::vector<std::string>& names)
{
    if (node == nullptr)
        return;
    if (auto* subQuery = dynamic_cast<TQTblExprNodeSubQuery*>(node))
        subQuery->SetOuterNames(names);
    for (const TQTblExprNodePtr& child : node->Children())
        obSetSubQueryOuterNames(child.get(), names);
}

} // namespace quill
