#pragma once
// The SQL statements: SELECT and query expressions (UNION, INTERSECT, EXCEPT), INSERT, UPDATE,
// DELETE, and the data definition statements (CREATE/DROP/ALTER TABLE, CREATE/DROP INDEX).
//
// A statement object parses its tokens when the script processor builds it (Parse), so a whole
// SQL text is parsed before its first statement runs; Execute runs it for a query component.
// DELETE and UPDATE rewrite their tokens into the SELECT that finds their rows.
#include "db/sql/QTblExpr.h"
#include "db/sql/QTblLexer.h"
#include "db/sql/QTblRelationalAlgebra.h"
#include "db/tables/QuillDataManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill {

// One commit for all the changes a statement makes to a table: the commit the table makes
// after each change waits until Land, whose failure is raised, or until the end of the scope
// when the statement failed (the changes made until then still land, unless the table dropped
// them with a change that failed on its way).
class TStatementCommit {
public:
    explicit TStatementCommit(TQuillDataManager& manager)
        : FManager(manager)
    {
        FManager.DisableAutoFlush();
    }
    TStatementCommit(const TStatementCommit&) = delete;
    TStatementCommit& operator=(const TStatementCommit&) = delete;
    ~TStatementCommit()
    {
        if (FActive) {
            try {
                FManager.EnableAutoFlush(true);
            } catch (const std::exception& e) {
                // The failure that ends the statement is the one reported; this one is logged.
                obEngineLogFailure("Writing the rows of a failed statement to table", FManager.TableName(), e);
            } catch (...) {
            }
        }
    }
    void Land()
    {
        FActive = false;
        FManager.EnableAutoFlush(true);
    }

private:
    TQuillDataManager& FManager;
    bool FActive = true;
};

class TQuillSQLCommand : public TQuillParser {
public:
    explicit TQuillSQLCommand(TQuillLexer& lexer)
        : TQuillParser(lexer)
    {
    }

    bool InMemory() const noexcept { return FInMemory; }
    // Runs the statement for the query component.
    virtual void Execute(TQuillQuery& query, bool asCursor);
    // The table holding the statement's rows; none for statements without rows.
    virtual TQuillTable* GetResultDataset();

protected:
    // The current token names a table, a column or an alias.
    bool IsName(TTokenKinds kinds) const { return InKinds(kinds, FToken.Kind); }
    bool IsNameOrWord() const { return IsName(tkNames) || FToken.Kind == tktReservedWord; }
    // Advances; at the end of the statement raises the end error of the code.
    void AdvanceOrEnd(int32_t code);
    // A quoted text (a password) at the current token, which is passed; the code otherwise.
    std::string TakeQuoted(int32_t code);
    // Parses an expression at the current token and reloads the token after it.
    std::unique_ptr<TQTblExpression> ParseExpression(bool condition);

    bool FInMemory = false;
};

// --- SELECT

// One entry of a FROM clause, or a join of two entries.
struct TQTblTableReference {
    bool IsJoin = false;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    bool InMemory = false;
    bool Natural = false;
    uint8_t JoinKind = 0; // 0 cross, 1 inner, 3 left, 4 right, 5 full
    std::unique_ptr<TQTblTableReference> Left;
    std::unique_ptr<TQTblTableReference> Right;
    bool HasUsing = false;
    std::vector<std::string> Using;
    std::unique_ptr<TQTblExpression> On;
};

// A statement that yields rows.
class TQuillSQLCursorCommand : public TQuillSQLCommand {
public:
    explicit TQuillSQLCursorCommand(TQuillLexer& lexer);
    ~TQuillSQLCursorCommand() override;

    const std::string& IntoTableName() const noexcept { return FIntoTableName; }
    const std::string& IntoDatabaseFileName() const noexcept { return FIntoDatabaseFileName; }
    TQuillAO* GetAO() const noexcept { return FRoot.get(); }

    // Builds the operator tree, opens it and keeps its rows as the result.
    void Execute(TQuillQuery& query, bool asCursor) override;
    // The stored table of a single-table root, else the table the rows were written to.
    TQuillTable* GetResultDataset() override;
    // Tests the rows of a statement whose result no one shows, as showing them would: a
    // condition that cannot be evaluated raises here.
    void EvaluateRows();
    // The operator tree of the statement.
    virtual std::unique_ptr<TQuillAO> BuildAO(TQuillQuery& query) = 0;

    // A statement that ran as a live cursor on one stored table can run again with the same
    // operator tree: the leaf of that tree, else none.
    TQuillAOTable* RerunnableLeaf() const;
    // Closes the leaf's table until the next Rerun.
    void ReleaseTables();
    // Runs the kept operator tree again for the same query, opening its table anew (the index
    // range is planned again for the current values of its conditions). False, with nothing
    // shown, when the tree cannot be used any more (its table's columns changed).
    bool Rerun(TQuillQuery& query, bool asCursor);

protected:
    // Opens the built tree and keeps its rows as the result.
    void OpenRoot(TQuillQuery& query, bool asCursor);
    // The rows of a computed root into a new temporary table (or the INTO table).
    void WriteResult(TQuillQuery& query);

    TQuillQuery* FQuery = nullptr;
    std::unique_ptr<TQTblEvalContext> FContext;
    std::unique_ptr<TQuillAO> FRoot;
    std::unique_ptr<TQuillTable> FResult;
    std::string FIntoDatabaseFileName;
    std::string FIntoTableName;
};

class TQuillSQLSelect : public TQuillSQLCursorCommand {
public:
    explicit TQuillSQLSelect(TQuillLexer& lexer);
    ~TQuillSQLSelect() override;

    void Parse() override;
    std::unique_ptr<TQuillAO> BuildAO(TQuillQuery& query) override;

    bool Distinct() const noexcept { return FDistinct; }
    int32_t TopCount() const noexcept { return FTopCount; }
    int32_t TopFirst() const noexcept { return FTopFirst; }
    bool AllColumns() const noexcept { return FAllColumns; }
    const std::vector<TQTblSelectListItem>& Items() const noexcept { return FItems; }
    const std::vector<std::unique_ptr<TQTblTableReference>>& Tables() const noexcept { return FTables; }
    TQTblExpression* Where() const noexcept { return FWhere.get(); }
    const TQTblFields& GroupBy() const noexcept { return FGroupBy; }
    TQTblExpression* Having() const noexcept { return FHaving.get(); }
    const std::vector<TQTblSortSpecification>& OrderBy() const noexcept { return FOrderBy; }
    // After BuildAO: the names under which this statement and the statements around it read
    // their tables (the outer names of the sub-queries of its expressions).
    const std::vector<std::string>& ScopeNames() const noexcept { return FScopeNames; }
    // Refuses an INTO written in a SELECT whose rows go elsewhere (a later SELECT of a query
    // expression, the SELECT of an INSERT): its table would be written beside the statement.
    void RefuseInto() const;

private:
    std::unique_ptr<TQuillAO> BuildOperand(TQTblTableReference& reference, TQuillQuery& query);
    // How each table of the FROM answers to its table's name, and the names the statement's
    // sub-queries see around them.
    void ResolveTableNames(const std::vector<std::string>& outerNames);
    // Adds "b = constant" to the WHERE where "a = b" and "a = constant" hold over inner joins.
    void PropagateConstants();
    std::unique_ptr<TQTblTableReference> ParseTableReference(bool withJoins);
    std::unique_ptr<TQTblTableReference> ParseJoins(std::unique_ptr<TQTblTableReference> left);
    std::vector<std::string> ParseColumnList();
    // The token after the current one names a table.
    bool PeekIsName() const;
    // Field references naming a plain column's alias take that column.
    void ApplyAliases(TQTblExpression* condition);
    // Field references of a HAVING that name a computed column's alias (an aggregate's) read
    // that column, also where a column of the tables has the same name.
    void MarkResultColumns(TQTblExpression* condition);

    bool FDistinct = false;
    int32_t FTopCount = -1;
    int32_t FTopFirst = -1;
    bool FAllColumns = false;
    std::vector<TQTblSelectListItem> FItems;
    std::vector<std::unique_ptr<TQTblTableReference>> FTables;
    std::unique_ptr<TQTblExpression> FWhere;
    TQTblFields FGroupBy;
    std::unique_ptr<TQTblExpression> FHaving;
    std::vector<TQTblSortSpecification> FOrderBy;
    int32_t FJoinDepth = 0;
    std::map<const TQTblTableReference*, TTableNameUse> FNameUses;
    std::vector<std::string> FScopeNames;
    // The INTO keyword, where one was written.
    TToken FIntoToken;

    friend class TQuillSQLUnion;
};

// A node of a query expression.
struct TQTblQueryExprNode {
    uint8_t Kind = 0; // 0 a SELECT, 1 UNION, 2 EXCEPT (MINUS), 3 INTERSECT
    std::unique_ptr<TQTblQueryExprNode> Left;
    std::unique_ptr<TQTblQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::vector<std::string> CorrespondingBy;
    std::unique_ptr<TQuillSQLSelect> Select;
};

inline constexpr uint8_t qkSelect = 0;
inline constexpr uint8_t qkUnion = 1;
inline constexpr uint8_t qkExcept = 2;
inline constexpr uint8_t qkIntersect = 3;

// Every statement that yields rows: a query expression of one or more SELECTs.
class TQuillSQLUnion : public TQuillSQLCursorCommand {
public:
    explicit TQuillSQLUnion(TQuillLexer& lexer);
    ~TQuillSQLUnion() override;

    void Parse() override;
    std::unique_ptr<TQuillAO> BuildAO(TQuillQuery& query) override;
    const TQTblQueryExprNode* Root() const noexcept { return FRootNode.get(); }

private:
    std::unique_ptr<TQuillAO> BuildNode(TQTblQueryExprNode& node, TQuillQuery& query);
    std::unique_ptr<TQTblQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TQTblQueryExprNode> ParseTerm();
    std::unique_ptr<TQTblQueryExprNode> ParsePrimary();
    // Takes the INTO of the first SELECT for the whole expression and refuses one anywhere else.
    void TakeInto();
    // [ALL] [CORRESPONDING [BY (columns)]] after a set operator.
    void ParseSetOptions(TQTblQueryExprNode& node);

    std::unique_ptr<TQTblQueryExprNode> FRootNode;
    int32_t FSetOperations = 0;
};

// --- INSERT, UPDATE, DELETE

class TQuillSQLInsert : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;
    ~TQuillSQLInsert() override;

    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;

    const std::string& TableName() const noexcept { return FTableName; }
    const std::vector<std::string>& Columns() const noexcept { return FColumns; }
    const std::vector<std::unique_ptr<TQTblExpression>>& Values() const noexcept { return FValues; }
    TQuillSQLSelect* Select() const noexcept { return FSelect.get(); }

private:
    std::string FTableName;
    std::string FPassword;
    std::vector<std::string> FColumns;
    std::vector<std::unique_ptr<TQTblExpression>> FValues;
    std::unique_ptr<TQuillSQLSelect> FSelect;
};

class TQuillSQLDelete : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;
    ~TQuillSQLDelete() override;

    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;
    TQuillSQLSelect* Select() const noexcept { return FSelect.get(); }

private:
    std::unique_ptr<TQuillSQLSelect> FSelect;
};

class TQuillSQLUpdate : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;
    ~TQuillSQLUpdate() override;

    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;

    const std::string& TableName() const noexcept { return FTableName; }
    const std::vector<std::string>& Columns() const noexcept { return FColumns; }
    const std::vector<std::unique_ptr<TQTblExpression>>& Values() const noexcept { return FValues; }
    TQuillSQLSelect* Select() const noexcept { return FSelect.get(); }

private:
    std::string FTableName;
    std::string FPassword;
    std::vector<std::string> FColumns;
    std::vector<std::unique_ptr<TQTblExpression>> FValues;
    std::unique_ptr<TQuillSQLSelect> FSelect;
};

// --- Data definition

// A column of CREATE TABLE or ALTER TABLE.
struct TQuillFieldDef {
    std::string Name;
    uint8_t FieldType = 0; // 0: no type written
    int32_t Size = 0;
    uint8_t Nullability = 2; // 0 NOT NULL, 1 NULL, 2 not given
};

class TQuillDDLTableManipulation : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;

    const std::string& TableName() const noexcept { return FTableName; }
    const std::string& Password() const noexcept { return FPassword; }
    int32_t BlobBlockSize() const noexcept { return FBlobBlockSize; }
    int32_t BlobCompressionLevel() const noexcept { return FBlobCompressionLevel; }
    int32_t LastAutoInc() const noexcept { return FLastAutoInc; }
    const std::vector<TQuillFieldDef>& Columns() const noexcept { return FColumns; }
    const std::vector<std::string>& PrimaryKey() const noexcept { return FPrimaryKey; }
    bool AutoIndexes() const noexcept { return FAutoIndexes; }

protected:
    // [MEMORY] name; code is the error for a missing name.
    void ParseTableName(int32_t code);
    // "(" item {"," item} ")", leaving the current token after the ")".
    void ParseItems(bool alter);

    std::string FTableName;
    std::string FPassword;
    int32_t FBlobBlockSize = 0;
    int32_t FBlobCompressionLevel = 0;
    int32_t FLastAutoInc = 0;
    std::vector<TQuillFieldDef> FColumns;
    std::vector<std::string> FPrimaryKey;
    bool FAutoIndexes = false;
    bool FHasNewPassword = false;
    std::string FNewPassword;

private:
    // After an item: "," or ")" (the code otherwise).
    void ExpectItemEnd(int32_t code);
    void ParseColumn(bool alter);
    // A type name at the current token (and its size); false when it is none.
    bool ParseType(TQuillFieldDef& column, bool required);
};

class TQuillDDLCreateTable : public TQuillDDLTableManipulation {
public:
    using TQuillDDLTableManipulation::TQuillDDLTableManipulation;
    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;
};

class TQuillDDLDropTable : public TQuillDDLTableManipulation {
public:
    using TQuillDDLTableManipulation::TQuillDDLTableManipulation;
    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;
};

class TQuillDDLAlterTable : public TQuillDDLTableManipulation {
public:
    using TQuillDDLTableManipulation::TQuillDDLTableManipulation;
    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;

    uint8_t Mode() const noexcept { return FMode; } // 0 ADD, 1 DROP, 2 MODIFY
    bool HasNewPassword() const noexcept { return FHasNewPassword; }
    const std::string& NewPassword() const noexcept { return FNewPassword; }

private:
    uint8_t FMode = 0;
};

struct TQuillIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TQuillDDLCreateIndex : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;
    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;

    bool Unique() const noexcept { return FUnique; }
    const std::string& IndexName() const noexcept { return FIndexName; }
    const std::string& TableName() const noexcept { return FTableName; }
    const std::vector<TQuillIndexField>& Columns() const noexcept { return FColumns; }

private:
    bool FUnique = false;
    std::string FIndexName;
    std::string FTableName;
    std::string FPassword;
    std::vector<TQuillIndexField> FColumns;
};

class TQuillDDLDropIndex : public TQuillSQLCommand {
public:
    using TQuillSQLCommand::TQuillSQLCommand;
    void Parse() override;
    void Execute(TQuillQuery& query, bool asCursor) override;

    const std::string& TableName() const noexcept { return FTableName; }
    const std::string& IndexName() const noexcept { return FIndexName; }

private:
    std::string FTableName;
    std::string FIndexName;
    std::string FPassword;
};

} // namespace quill
