#pragma once
// An SQL expression: the tree of expression nodes of a search condition (WHERE, HAVING, ON) or
// of a value expression (a select-list item, an UPDATE or INSERT value), its parser and the
// services that place a condition in a tree of relational operators.
//
// The parser is a recursive descent with backtracking: a rule that does not apply yields no
// node and the position goes back; a construct that has begun and then breaks raises its
// numbered error with the token's text, line and column. The results of the value rules are
// remembered per token position while one expression is parsed, so that trying alternatives
// never parses a nested expression more than once (no exponential time on deep nesting).
#include "db/sql/QTblExprNode.h"
#include "db/sql/QTblLexer.h"

#include <memory>
#include <string>
#include <vector>

namespace quill {

// One item of a select list.
struct TQTblSelectListItem {
    std::string TableName; // the qualifier written before the field, may be empty
    bool AllFields = false; // "*" or table.*
    std::string FieldName;
    bool IsExpression = false; // a computed item
    std::unique_ptr<TQTblExpression> Expression; // handed to the operator link made for it
    std::string Alias;
};

// A list of column references (join keys, GROUP BY, CORRESPONDING BY): qualifier and name.
struct TQTblFieldRef {
    std::string TableName;
    std::string FieldName;
};
using TQTblFields = std::vector<TQTblFieldRef>;

// One ORDER BY item.
struct TQTblSortSpecification {
    std::string TableName;
    std::string FieldName;
    bool Descending = false;
};

class TQTblExpression : public TQuillParser {
public:
    // An expression over a lexer whose current statement and position are set; no root yet.
    explicit TQTblExpression(TQuillLexer& lexer);
    // An expression over a ready node.
    explicit TQTblExpression(TQTblExprNodePtr root);
    ~TQTblExpression() override;

    // Parsing goes through the two entry points below.
    void Parse() override;
    // Root := search condition, then nested ANDs flattened one level. Leaves the lexer at the
    // first token after the condition.
    void ParseSearchCondition();
    // Root := value expression. Leaves the lexer at the first token after it.
    void ParseValueExpression();

    TQTblExprNode* Root() const noexcept { return FRoot.get(); }
    TQTblExprNodePtr TakeRoot() noexcept { return std::move(FRoot); }
    void SetRoot(TQTblExprNodePtr root) { FRoot = std::move(root); }
    bool IsEmpty() const noexcept { return !FRoot; }

    // The root's value for the current row (1070 without a root).
    const TQTblValue& Evaluate(TQTblEvalContext* context);
    void Bind(TQTblColumnSource* source);
    void ApplySelectAliases(const std::vector<TQTblSelectListItem>& items);
    void AggregateReset();
    void AggregateAccumulate(TQTblEvalContext* context);
    std::string GetSQLText(TQTblColumnSource* source);
    uint8_t GetResultType();
    int32_t GetResultSize();
    bool IsAggregated();
    bool IsConstant();
    bool IsFieldReference() const;
    // 1062 when the root is no field reference.
    void GetFieldReference(std::string& tableName, std::string& fieldName) const;
    std::string DumpTree();

    // Places the condition in the operator tree, each conjunct on the deepest operator that can
    // evaluate it: never below an outer join, and a conjunct holding an aggregate only on the
    // grouping operator. What no operator takes stays the root.
    void PushDownConjuncts(TQTblColumnSource* source);
    // Takes the '=' conjuncts between a column of a and a column of b out of the condition as
    // join key pairs (the left field's reference to keys1); returns how many.
    int32_t ExtractJoinKeys(TQTblColumnSource* a, TQTblColumnSource* b, TQTblFields& keys1, TQTblFields& keys2);

private:
    TQTblExprNodePtr FRoot;
};

// Evaluates a condition for the current row: true only for a Boolean TRUE; NULL and FALSE
// reject the row; another type raises the code with "Filter expression should be Boolean".
bool IsConditionTrue(const TQTblValue& value, int32_t errorCode);

} // namespace quill
