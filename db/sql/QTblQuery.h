#pragma once
// TQuillQuery: the dataset component that runs SQL against the engine. Open runs the SQL text
// and shows the rows of its last statement: a SELECT over one stored table stays a live cursor
// on that table (its WHERE as the dataset's SQL filter, its ORDER BY as the active index);
// every other result is a temporary in-memory table ("@TABLE" and a number) that the query
// deletes when it closes. ExecSQL runs the text without a result and leaves in RowsAffected
// the rows the INSERT, UPDATE and DELETE statements changed.
//
// The SQL text and parameter names are UTF-8 at this API; the engine reads them as
// Windows-1252 and refuses a character that code page has no form for.
#include "db/tables/QuillDataset.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"

#include <memory>
#include <string>
#include <vector>

namespace quill {

class TSQLScriptProcessor;
class TQuillLexer;
class TQuillQuery;

// The link through which a query takes parameter values from a master dataset.
class TQuillQueryDataLink : public platform::TDetailDataLink {
public:
    explicit TQuillQueryDataLink(TQuillQuery& query)
        : FQuery(query)
    {
    }
    platform::TDataSet* GetDetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void RecordChanged(platform::TField* field) override;
    void CheckBrowseMode() override;

private:
    TQuillQuery& FQuery;
};

class TQuillQuery : public TQuillDataset {
public:
    explicit TQuillQuery(TQuillOwner* owner = nullptr);
    ~TQuillQuery() override;

    // --- SQL text: a change closes the query and, with ParamCheck, rebuilds Params from the
    // text, keeping the values of parameters that keep their names.
    const std::string& SQL() const noexcept { return FSQL; }
    void SetSQL(const std::string& text);
    void SQLClear() { SetSQL({}); }
    // Appends one line (the text's lines are joined by CR LF).
    void SQLAdd(const std::string& line);

    platform::TParams& Params() noexcept { return FParams; }
    // Copies parameter values by name; the list itself stays.
    void SetParams(const platform::TParams& values) { FParams.AssignValues(values); }
    platform::TParam& ParamByName(const std::string& name) { return FParams.ParamByName(name); }
    bool ParamCheck() const noexcept { return FParamCheck; }
    void SetParamCheck(bool value) { FParamCheck = value; }
    bool RequestLive() const noexcept { return FRequestLive; }
    void SetRequestLive(bool value) { FRequestLive = value; }

    // Runs the text without a result cursor.
    void ExecSQL();
    // Rows changed by the INSERT, UPDATE and DELETE statements of the last ExecSQL (-1 before
    // any; every ExecSQL starts it at 0).
    int32_t RowsAffected() const noexcept { return FRowsAffected; }
    void SetRowsAffected(int32_t value) noexcept { FRowsAffected = value; }

    // The master dataset that supplies values of parameters not bound (1056 for a circular link).
    platform::TDataSource* DataSource() const { return FDataLink->DataSource(); }
    void SetDataSource(platform::TDataSource* value);
    void GetDetailLinkFields(std::vector<platform::TField*>& masterFields, std::vector<platform::TField*>& detailFields);

    // The "Data" buffer a form stream carries; the query does not use it.
    const std::vector<uint8_t>& Data() const noexcept { return FData; }
    void SetData(std::vector<uint8_t> data) { FData = std::move(data); }

    // A query that runs a sub-query: the names under which the statements around it read their
    // tables (Windows-1252 names of SQL text).
    void SetOuterNames(std::vector<std::string> names) { FOuterNames = std::move(names); }
    const std::vector<std::string>& OuterNames() const noexcept { return FOuterNames; }

    // The processor of the open query (its last statement keeps the result).
    TSQLScriptProcessor* Processor() const noexcept { return FProcessor.get(); }

    // --- Provider operations
    int32_t ExecuteStatement(const std::string& sql, const platform::TParams* params) override;
    void PSExecute() override { ExecSQL(); }
    platform::TParams* PSGetParams() override { return &FParams; }
    std::string PSGetTableName() override;
    void PSSetCommandText(const std::string& commandText) override;
    void PSSetParams(platform::TParams* params) override;
    std::unique_ptr<platform::TIndexDef> PSGetDefaultOrder() override;

    // Parameters not bound take the values of the master's fields of the same name.
    void SetParamsFromDataSource();
    // Closes and reopens an active query with the master's new values.
    void RefreshParams();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void FieldListClose() override;
    void FieldListOpen() override;

private:
    void SQLChanged();
    // The text as the engine reads it.
    std::string EngineText() const;
    // A processor for the text with the current parameter values. The text's tokens are kept
    // between runs; only the parameters are bound again.
    std::unique_ptr<TSQLScriptProcessor> NewProcessor();
    // The text parsed (not run) with the current parameter values; none when it does not parse.
    std::unique_ptr<TSQLScriptProcessor> ParsedText();
    // The plan of the text as it ran for the settings the open began with, when a reopen can
    // run it again with new parameter values; none otherwise.
    struct TKeptPlan;
    std::unique_ptr<TKeptPlan> KeepPlan(const std::string& sessionName, const std::string& databaseName,
        const std::string& databaseFileName, bool inMemory);
    // The kept plan's processor with the current parameter values bound, when the plan still
    // fits the text, the settings and the parameters' types; none (and no plan kept) otherwise.
    std::unique_ptr<TSQLScriptProcessor> TakeKeptPlan();

    std::string FSQL;
    platform::TParams FParams;
    bool FParamCheck = true;
    bool FRequestLive = false;
    int32_t FRowsAffected = -1;
    std::unique_ptr<TQuillQueryDataLink> FDataLink;
    std::vector<uint8_t> FData;
    std::unique_ptr<TSQLScriptProcessor> FProcessor;
    // The tokens of FLexedSQL, lexed without parameter values (shared with other queries of
    // the same text).
    std::string FLexedSQL;
    std::shared_ptr<const TQuillLexer> FUnboundLexer;
    // The parsed statement and operator tree of the last open, kept for the next (its
    // processor is here while the query is closed, in FProcessor while it is open).
    std::unique_ptr<TKeptPlan> FPlan;
    std::unique_ptr<TQuillSQLFilter> FFilter;
    bool FTemporaryResult = false;
    bool FDestroying = false;
    std::vector<std::string> FOuterNames;
};

// Registers the query component as the one the table layer makes for SQL statements.
void obRegisterQueryComponent();

} // namespace quill
