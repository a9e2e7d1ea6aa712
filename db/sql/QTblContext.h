#pragma once
// The datasets expressions are evaluated for, and the SQL filter a dataset applies per record.
#include "db/sql/QTblExpr.h"
#include "db/sql/QTblExprRecordTest.h"
#include "db/tables/QuillDataset.h"

#include <optional>
#include <string>

namespace quill {

// A dataset as the context of an expression: with providesFields the expression reads the
// dataset's current record (a table's SQL filter, the values of an INSERT); without, the
// operators it is bound to (the statements of a query component). Sub-queries and LASTAUTOINC
// run against the dataset's database.
class TQTblDatasetContext : public TQTblEvalContext {
public:
    TQTblDatasetContext(TQuillDataset& dataset, bool providesFields)
        : FDataset(dataset)
        , FProvidesFields(providesFields)
    {
    }

    bool ProvidesFields() const override { return FProvidesFields; }
    void GetFieldValue(TQTblValue& value, int32_t fieldNo, bool copy) override;
    void RunSubQuery(const std::string& sql, const TQTblSubQueryParams& params,
        const std::vector<std::string>& outerNames, bool allRows, TQTblSubQueryRows& rows) override;
    int32_t LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory) override;

private:
    TQuillDataset& FDataset;
    bool FProvidesFields;
};

// A WHERE condition as the SQL filter of a dataset (the dataset does not own it). A pass over
// the table tests records with the condition compiled for the table's record layout.
class TQTblSQLFilter : public TQuillSQLFilter {
public:
    explicit TQTblSQLFilter(TQTblExpression& condition)
        : FCondition(condition)
    {
    }
    const TQTblValue& Evaluate(TQuillDataset& dataset) override;
    bool BeginPass(TQuillDataset& dataset) override;
    int TestRecord(TQuillDataset& dataset, const uint8_t* record, int32_t errorCode) override;

private:
    TQTblExpression& FCondition;
    TQTblRecordTest FTest;
    // The dataset of the pass begun last, as the context of the parts kept as tree nodes.
    TQuillDataset* FPassDataset = nullptr;
    std::optional<TQTblDatasetContext> FPassContext;
};

// The last AutoInc value of a table (names of SQL text, Windows-1252) in a database.
int32_t obLastAutoIncOf(const std::string& sessionName, const std::string& databaseName,
    const std::string& databaseFileName, const std::string& tableName, const std::string& password, bool inMemory);

// A parameter takes a value of the engine.
void obAssignParam(platform::TParam& param, const TQTblValue& value);

} // namespace quill
