#pragma once
// Expression nodes of the SQL layer: the node protocol and every node class (constants, field
// references, arithmetic and the math functions, predicates with three-valued logic, string,
// date, cast and system functions, aggregates and sub-queries).
//
// A node computes its value for the current row into its own result cell and hands out a
// reference to it; the value stays valid until the node is evaluated again. A caller that keeps
// a value copies it.
//
// Nodes reach the rest of the engine through two narrow interfaces:
//  - TQTblColumnSource, the relational operator a node is bound to (column names, types and
//    the current row's values);
//  - TQTblEvalContext, the dataset that evaluates an expression on its own records (a table
//    with an SQL filter, or the query component running an INSERT), which also runs
//    sub-queries against its database.
//
// Three-valued logic follows SQL: NULL AND FALSE is FALSE, TRUE OR NULL is TRUE, a comparison
// or LIKE with a NULL operand is NULL, and x NOT IN a list or sub-query holding NULL is NULL
// when x is not found.
#include "db/storage/QTblValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class TDateFormater;
class TQTblExpression;
struct TQTblSelectListItem;

// Operator codes of the nodes (the texts are obOperatorName's).
inline constexpr uint8_t opNone = 0;
inline constexpr uint8_t opEqual = 1;
inline constexpr uint8_t opNotEqual = 2;
inline constexpr uint8_t opGreater = 3;
inline constexpr uint8_t opLess = 4;
inline constexpr uint8_t opGreaterEqual = 5;
inline constexpr uint8_t opLessEqual = 6;
inline constexpr uint8_t opNot = 7;
inline constexpr uint8_t opAnd = 8;
inline constexpr uint8_t opOr = 9;
inline constexpr uint8_t opIn = 10;
inline constexpr uint8_t opNotIn = 11;
inline constexpr uint8_t opBetween = 12;
inline constexpr uint8_t opNotBetween = 13;
inline constexpr uint8_t opLike = 14;
inline constexpr uint8_t opNotLike = 15;
inline constexpr uint8_t opIsNullFunction = 16;
inline constexpr uint8_t opIsNull = 17;
inline constexpr uint8_t opIsNotNull = 18;
inline constexpr uint8_t opSum = 21;
inline constexpr uint8_t opNegate = 22;
inline constexpr uint8_t opMultiply = 23;
inline constexpr uint8_t opDivide = 24;
inline constexpr uint8_t opConcat = 26;
inline constexpr uint8_t opUpper = 27;
inline constexpr uint8_t opLower = 28;
inline constexpr uint8_t opTrim = 29;
inline constexpr uint8_t opLTrim = 30;
inline constexpr uint8_t opRTrim = 31;
inline constexpr uint8_t opLength = 32;
inline constexpr uint8_t opPos = 33;
inline constexpr uint8_t opSubstring = 34;
inline constexpr uint8_t opAggSum = 35;
inline constexpr uint8_t opAggAvg = 36;
inline constexpr uint8_t opAggMin = 37;
inline constexpr uint8_t opAggMax = 38;
inline constexpr uint8_t opAggCount = 39;
inline constexpr uint8_t opAggCountAll = 40;
inline constexpr uint8_t opNow = 41;
inline constexpr uint8_t opCurrentDate = 42;
inline constexpr uint8_t opCurrentTime = 43;
inline constexpr uint8_t opToDate = 44;
inline constexpr uint8_t opToString = 45;
inline constexpr uint8_t opYear = 46;
inline constexpr uint8_t opQuarter = 47;
inline constexpr uint8_t opMonth = 48;
inline constexpr uint8_t opDay = 49;
inline constexpr uint8_t opWeekday = 50;
inline constexpr uint8_t opDayOfWeek = 51;
inline constexpr uint8_t opDayName = 52;
inline constexpr uint8_t opMonthName = 53;
inline constexpr uint8_t opHour = 54;
inline constexpr uint8_t opMinute = 55;
inline constexpr uint8_t opSecond = 56;
inline constexpr uint8_t opMSecond = 57;
inline constexpr uint8_t opAbs = 58;
inline constexpr uint8_t opCeiling = 59;
inline constexpr uint8_t opFloor = 60;
inline constexpr uint8_t opMod = 61;
inline constexpr uint8_t opPower = 62;
inline constexpr uint8_t opRandom = 63;
inline constexpr uint8_t opRound = 64;
inline constexpr uint8_t opSign = 65;
inline constexpr uint8_t opTruncate = 66;
inline constexpr uint8_t opBitNot = 67;
inline constexpr uint8_t opBitAnd = 68;
inline constexpr uint8_t opBitOr = 69;
inline constexpr uint8_t opShl = 70;
inline constexpr uint8_t opShr = 71;
inline constexpr uint8_t opXor = 72;
inline constexpr uint8_t opHex = 73;
inline constexpr uint8_t opCast = 74;

// Field type codes used by the SQL layer.
inline constexpr uint8_t sqlUnknown = 0;
inline constexpr uint8_t sqlString = 1;
inline constexpr uint8_t sqlSmallInt = 2;
inline constexpr uint8_t sqlInteger = 3;
inline constexpr uint8_t sqlWord = 4;
inline constexpr uint8_t sqlBoolean = 5;
inline constexpr uint8_t sqlFloat = 6;
inline constexpr uint8_t sqlCurrency = 7;
inline constexpr uint8_t sqlBCD = 8;
inline constexpr uint8_t sqlDate = 9;
inline constexpr uint8_t sqlTime = 10;
inline constexpr uint8_t sqlDateTime = 11;
inline constexpr uint8_t sqlBytes = 12;
inline constexpr uint8_t sqlVarBytes = 13;
inline constexpr uint8_t sqlAutoInc = 14;
inline constexpr uint8_t sqlBlob = 15;
inline constexpr uint8_t sqlMemo = 16;
inline constexpr uint8_t sqlGraphic = 17;
inline constexpr uint8_t sqlFmtMemo = 18;
inline constexpr uint8_t sqlWideString = 24;
inline constexpr uint8_t sqlLargeInt = 25;

// The relational operator an expression is bound to, as its nodes see it.
class TQTblColumnSource {
public:
    virtual ~TQTblColumnSource() = default;
    // Columns named fieldName (or "*") under the qualifier (empty: any); their link indexes
    // are appended to result when given. Returns how many were found.
    virtual int32_t FindFields(std::string_view fieldName, std::string_view qualifier, bool mark,
        std::vector<int32_t>* result, bool probe)
        = 0;
    virtual std::string GetFieldName(int32_t index, bool deep) = 0;
    virtual void GetFieldValue(TQTblValue& value, int32_t index, bool force, bool copy) = 0;
    virtual int32_t GetFieldSize(int32_t index) = 0;
    virtual uint8_t GetFieldType(int32_t index) = 0;
    // The column of the select list shown under the name (an alias), -1 when there is none.
    virtual int32_t FindResultColumn(std::string_view name)
    {
        (void)name;
        return -1;
    }
    // The last AutoInc value of a table in the database of the operator's tables.
    virtual int32_t LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory) = 0;

    // What placing a condition in the operator tree needs: the inputs (0 left, 1 right), the
    // kind of operator, and handing a condition over (ANDed with one already there).
    virtual TQTblColumnSource* InputSource(int side) const = 0;
    virtual bool IsOuterJoin() const = 0;
    virtual bool IsGrouping() const = 0;
    virtual void AddFilter(std::unique_ptr<TQTblExpression> condition) = 0;
};

// What a sub-query delivered: its row count and the values of its first column (of the first
// row only, or of every row).
struct TQTblSubQueryRows {
    int64_t RowCount = 0;
    std::vector<TQTblValue> FirstColumn;
};

// A parameter value inside a sub-query's text (written there as ":name").
struct TQTblSubQueryParam {
    std::string Name;
    std::shared_ptr<const TQTblValue> Value;
};
using TQTblSubQueryParams = std::vector<TQTblSubQueryParam>;

// The dataset an expression is evaluated for: one that filters its own records (then field
// references read its current record), or the query component of a statement whose operators
// evaluate (then they read the operator they are bound to). Either runs sub-queries against its
// database.
class TQTblEvalContext {
public:
    virtual ~TQTblEvalContext() = default;
    // Field references read this dataset's current record (else their bound operator).
    virtual bool ProvidesFields() const { return true; }
    // The current record's value of a field (-1: the hidden record id).
    virtual void GetFieldValue(TQTblValue& value, int32_t fieldNo, bool copy) = 0;
    // Runs a SELECT (with the values of its parameters) against the dataset's database; the
    // outer names are the names under which the statements around it read their tables.
    virtual void RunSubQuery(const std::string& sql, const TQTblSubQueryParams& params,
        const std::vector<std::string>& outerNames, bool allRows, TQTblSubQueryRows& rows)
        = 0;
    virtual int32_t LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory) = 0;
};

using TQTblExprNodePtr = std::unique_ptr<class TQTblExprNode>;

class TQTblExprNode {
public:
    explicit TQTblExprNode(uint8_t code = opNone);
    TQTblExprNode(uint8_t code, TQTblExprNodePtr child);
    TQTblExprNode(uint8_t code, TQTblExprNodePtr first, TQTblExprNodePtr second);
    TQTblExprNode(uint8_t code, TQTblExprNodePtr first, TQTblExprNodePtr second, TQTblExprNodePtr third);
    virtual ~TQTblExprNode();
    TQTblExprNode(const TQTblExprNode&) = delete;
    TQTblExprNode& operator=(const TQTblExprNode&) = delete;

    uint8_t Operator() const noexcept { return FOperator; }
    const std::vector<TQTblExprNodePtr>& Children() const noexcept { return FChildren; }
    std::vector<TQTblExprNodePtr>& Children() noexcept { return FChildren; }
    TQTblExprNode* Child(size_t index) const { return FChildren[index].get(); }
    size_t ChildCount() const noexcept { return FChildren.size(); }
    void AddChild(TQTblExprNodePtr child);
    // 1 for a leaf, else one more than the deepest child.
    int32_t Height() const noexcept { return FHeight; }
    void UpdateHeight();
    const TQTblValue& Result() const noexcept { return FResult; }

    // --- The node protocol.
    virtual bool CanEvaluateOn(TQTblColumnSource* source);
    virtual void GetSQLText(TQTblColumnSource* source, std::string& text);
    virtual bool IsJoinCondition(TQTblColumnSource* a, TQTblColumnSource* b);
    virtual void ApplySelectAliases(const std::vector<TQTblSelectListItem>& items);
    virtual void Bind(TQTblColumnSource* source);
    virtual const TQTblValue& Evaluate(TQTblEvalContext* context) = 0;
    virtual void AggregateReset();
    virtual void AggregateAccumulate(TQTblEvalContext* context);
    virtual int32_t GetResultSize();
    virtual uint8_t GetResultType();
    virtual bool IsAggregated();
    virtual bool IsConstant();
    virtual void DumpTree(int32_t level, std::string& text);

    // A deep copy of the node and its children, not bound and with an empty result.
    TQTblExprNodePtr Clone() const;

protected:
    virtual TQTblExprNodePtr CopyNode() const = 0;
    virtual const char* ClassName() const = 0;
    // The indentation, "(", the operator name, ") " and the given text, then CR LF.
    void DumpLine(int32_t level, std::string_view tail, std::string& text) const;
    void DumpChildren(int32_t level, std::string& text);

    std::vector<TQTblExprNodePtr> FChildren;
    uint8_t FOperator;
    TQTblValue FResult;
    int32_t FHeight = 1;
};

// A literal. Without a value it is a NULL without a field type.
class TQTblExprNodeConst : public TQTblExprNode {
public:
    TQTblExprNodeConst();
    explicit TQTblExprNodeConst(const TQTblValue& value);

    bool CanEvaluateOn(TQTblColumnSource* source) override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;
    void DumpTree(int32_t level, std::string& text) override;

    // A literal made from a parameter knows the position of the parameter's token in its
    // statement (-1 for every other literal), so that a kept statement can take the
    // parameter's next value without being parsed again. Copies keep the position.
    int32_t ParamSlot() const noexcept { return FParamSlot; }
    void SetParamSlot(int32_t slot) noexcept { FParamSlot = slot; }
    void SetValue(const TQTblValue& value) { value.CopyTo(FResult); }

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeConst"; }

private:
    int32_t FParamSlot = -1;
};

// A column of the bound operator, or of the evaluating dataset's current record.
class TQTblExprNodeField : public TQTblExprNode {
public:
    TQTblExprNodeField(std::string fieldName, std::string tableName);

    const std::string& FieldName() const noexcept { return FFieldName; }
    const std::string& TableName() const noexcept { return FTableName; }
    int32_t FieldNo() const noexcept { return FFieldNo; }
    TQTblColumnSource* Source() const noexcept { return FSource; }
    // The reference names a column of the select list by its alias (a HAVING that names an
    // aggregate's alias): only the operator that shows that column can evaluate it.
    void SetResultColumn() noexcept { FResultColumn = true; }
    bool IsResultColumn() const noexcept { return FResultColumn; }

    bool CanEvaluateOn(TQTblColumnSource* source) override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;
    void ApplySelectAliases(const std::vector<TQTblSelectListItem>& items) override;
    void Bind(TQTblColumnSource* source) override;
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;
    bool IsConstant() override;
    void DumpTree(int32_t level, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeField"; }

private:
    TQTblColumnSource* FSource = nullptr;
    int32_t FFieldNo = -1;
    std::string FFieldName;
    std::string FTableName;
    bool FResultColumn = false;
};

// Arithmetic, the math functions and the bit operations.
class TQTblExprNodeArithmetic : public TQTblExprNode {
public:
    using TQTblExprNode::TQTblExprNode;

    void GetSQLText(TQTblColumnSource* source, std::string& text) override;
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeArithmetic"; }
};

// =, <>, >, <, >=, <=.
class TQTblExprNodeComparison : public TQTblExprNode {
public:
    using TQTblExprNode::TQTblExprNode;

    bool IsJoinCondition(TQTblColumnSource* a, TQTblColumnSource* b) override;
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeComparison"; }
};

// NOT, AND, OR, IN lists, BETWEEN, LIKE, IS NULL.
class TQTblExprNodeBoolean : public TQTblExprNode {
public:
    using TQTblExprNode::TQTblExprNode;

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeBoolean"; }
};

// ISNULL(x) and ISNULL(x, replacement).
class TQTblExprNodeIsNullFunction : public TQTblExprNode {
public:
    using TQTblExprNode::TQTblExprNode;

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeIsNullFunction"; }

private:
    uint8_t FFirstType = 0;
    uint8_t FSecondType = 0;
};

// Concatenation and the text functions.
class TQTblExprNodeStringFunction : public TQTblExprNode {
public:
    using TQTblExprNode::TQTblExprNode;

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;
    void DumpTree(int32_t level, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeStringFunction"; }
};

// The current date and time, TODATE, TOSTRING and the date parts.
class TQTblExprNodeDateFunction : public TQTblExprNode {
public:
    explicit TQTblExprNodeDateFunction(uint8_t code);
    // TODATE and TOSTRING with their format text.
    TQTblExprNodeDateFunction(uint8_t code, TQTblExprNodePtr argument, std::string_view format);
    ~TQTblExprNodeDateFunction() override;

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    int32_t GetResultSize() override;
    uint8_t GetResultType() override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeDateFunction"; }

private:
    std::string FFormat;
    std::unique_ptr<TDateFormater> FFormater;
};

class TQTblExprNodeCast : public TQTblExprNode {
public:
    TQTblExprNodeCast(uint8_t targetType, TQTblExprNodePtr child);

    uint8_t TargetType() const noexcept { return FTargetType; }
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeCast"; }

private:
    uint8_t FTargetType;
};

// LASTAUTOINC(table).
class TQTblExprNodeSystem : public TQTblExprNode {
public:
    TQTblExprNodeSystem(std::string tableName, std::string password, bool inMemory);

    void Bind(TQTblColumnSource* source) override;
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeSystem"; }

private:
    TQTblColumnSource* FSource = nullptr;
    std::string FTableName;
    std::string FPassword;
    bool FInMemory;
};

// SUM, AVG, MIN, MAX, COUNT and COUNT(*), each optionally DISTINCT.
class TQTblExprNodeAggregated : public TQTblExprNode {
public:
    TQTblExprNodeAggregated(uint8_t code, TQTblExprNodePtr argument, bool distinct);

    bool Distinct() const noexcept { return FDistinct; }
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    void AggregateReset() override;
    void AggregateAccumulate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;
    bool IsAggregated() override;
    void DumpTree(int32_t level, std::string& text) override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

    // Many groups accumulated side by side, each with a state of its own: StartGroups forgets
    // every group and makes group 0 current (reset); SelectGroup makes another group current, a
    // group not seen before starting reset. Reset, Accumulate and Evaluate act on the current
    // group.
    void StartGroups();
    void SelectGroup(size_t group);

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeAggregated"; }

private:
    // True when the value was not seen before in this group (and remembers it).
    bool FirstSeen(const TQTblValue& value);

    // The running state of one group: rows counted, the running SUM, MIN or MAX, the sum an
    // AVG divides, and the values a DISTINCT aggregate has seen (ascending).
    struct TGroupState {
        bool Started = false;
        int64_t RowCount = 0;
        TQTblValue Running;
        TQTblValue Accumulator;
        std::vector<TQTblValue> Seen;
    };
    TGroupState& Current() { return FGroups[FGroup]; }

    bool FDistinct;
    std::vector<TGroupState> FGroups = std::vector<TGroupState>(1);
    size_t FGroup = 0;
};

// A scalar sub-query; the base of the IN and EXISTS forms. The nested SELECT runs once, at the
// first evaluation, against the evaluating dataset's database.
class TQTblExprNodeSubQuery : public TQTblExprNode {
public:
    TQTblExprNodeSubQuery(std::string sql, TQTblSubQueryParams params, bool negated = false);

    const std::string& SQL() const noexcept { return FSQL; }
    const TQTblSubQueryParams& Params() const noexcept { return FParams; }
    bool Negated() const noexcept { return FNegated; }
    // The names under which the statements around the sub-query read their tables: there a
    // table's name means the outer row, which the sub-query cannot read.
    void SetOuterNames(std::vector<std::string> names) { FOuterNames = std::move(names); }
    const std::vector<std::string>& OuterNames() const noexcept { return FOuterNames; }
    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeSubQuery"; }
    // Runs the query at the first call; errCode is the error without a dataset.
    const TQTblSubQueryRows& Rows(TQTblEvalContext* context, bool allRows, int32_t errCode);

    std::string FSQL;
    TQTblSubQueryParams FParams;
    std::vector<std::string> FOuterNames;
    bool FNegated;
    bool FRan = false;
    TQTblSubQueryRows FRows;
};

// value [NOT] IN (SELECT ...); the tested value is the node's only child.
class TQTblExprNodeSubQueryIN : public TQTblExprNodeSubQuery {
public:
    TQTblExprNodeSubQueryIN(std::string sql, TQTblSubQueryParams params, bool negated, TQTblExprNodePtr tested);

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeSubQueryIN"; }
};

// [NOT] EXISTS (SELECT ...).
class TQTblExprNodeSubQueryExists : public TQTblExprNodeSubQuery {
public:
    using TQTblExprNodeSubQuery::TQTblExprNodeSubQuery;

    const TQTblValue& Evaluate(TQTblEvalContext* context) override;
    uint8_t GetResultType() override;
    void GetSQLText(TQTblColumnSource* source, std::string& text) override;

protected:
    TQTblExprNodePtr CopyNode() const override;
    const char* ClassName() const override { return "TQTblExprNodeSubQueryExists"; }
};

// Compares two values (TQTblValue::Compare, case-sensitive, whole texts) on borrowed views, so
// that neither changes and nothing is copied unless a type must be converted.
uint8_t CompareValues(const TQTblValue& first, const TQTblValue& second);

// Gives every sub-query of the tree (sub-queries nested in its text excepted) the outer names.
void obSetSubQueryOuterNames(TQTblExprNode* node, const std::vector<std::string>& names);

// The truth value of an operand of NOT, AND and OR: 1 TRUE, 0 FALSE, -1 NULL; a value of
// another type is converted to Boolean.
int obTruthOf(const TQTblValue& value);
// NOT of a truth value: NULL stays NULL.
inline int obNegatedTruth(int truth) noexcept
{
    return truth < 0 ? truth : 1 - truth;
}
// AND (isOr false) or OR of count operands, operand(i) giving the truth of each as it is
// needed: the deciding value (FALSE for AND, TRUE for OR) wins over NULL whatever the order of
// the operands, and ends the walk.
template<class F> int obCombinedTruth(bool isOr, size_t count, F&& operand)
{
    const int deciding = isOr ? 1 : 0;
    int truth = 1 - deciding;
    for (size_t i = 0; i < count; ++i) {
        const int value = operand(i);
        if (value == deciding)
            return deciding;
        if (value < 0)
            truth = -1;
    }
    return truth;
}

// The width of a value of the type as text (the width rule of computed text columns).
int32_t TextWidthOfType(uint8_t type, int32_t size);

} // namespace quill
