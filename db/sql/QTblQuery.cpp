#include "db/sql/QTblQuery.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblRelationalAlgebra.h"
#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"

namespace quill {

namespace {

// Restores a dataset's database settings at the end of a scope.
class TDatabaseSettings {
public:
    explicit TDatabaseSettings(TQuillDataset& dataset)
        : FDataset(dataset)
        , FName(dataset.DatabaseName())
        , FFileName(dataset.DatabaseFileName())
        , FInMemory(dataset.InMemory())
    {
    }
    ~TDatabaseSettings()
    {
        FDataset.SetDatabaseName(FName);
        FDataset.SetDatabaseFileName(FFileName);
        FDataset.SetInMemory(FInMemory);
    }

private:
    TQuillDataset& FDataset;
    std::string FName;
    std::string FFileName;
    bool FInMemory;
};

std::unique_ptr<TQuillDataset> MakeQuery()
{
    return std::make_unique<TQuillQuery>();
}

} // namespace

void obRegisterQueryComponent()
{
    obSetQueryFactory(&MakeQuery);
}

// --- TQuillQueryDataLink

platform::TDataSet* TQuillQueryDataLink::GetDetailDataSet() const
{
    return &FQuery;
}

void TQuillQueryDataLink::ActiveChanged()
{
    if (FQuery.Active())
        FQuery.RefreshParams();
}

void TQuillQueryDataLink::RecordChanged(platform::TField* field)
{
    if (field == nullptr && FQuery.Active())
        FQuery.RefreshParams();
}

void TQuillQueryDataLink::CheckBrowseMode()
{
    if (FQuery.Active())
        FQuery.CheckBrowseMode();
}

// --- TQuillQuery

TQuillQuery::TQuillQuery(TQuillOwner* owner)
    : TQuillDataset(owner)
    , FDataLink(std::make_unique<TQuillQueryDataLink>(*this))
{
}

TQuillQuery::~TQuillQuery()
{
    try {
        Close();
    } catch (...) {
        // A query that goes away cannot report a failed close any more.
    }
}

void TQuillQuery::SetSQL(const std::string& text)
{
    if (text == FSQL)
        return;
    Close();
    FSQL = text;
    FUnboundLexer.reset();
    SQLChanged();
}

void TQuillQuery::SQLAdd(const std::string& line)
{
    SetSQL(FSQL.empty() ? line : FSQL + "\r\n" + line);
}

void TQuillQuery::SQLChanged()
{
    FData.clear();
    if (!FParamCheck)
        return;
    platform::TParams rebuilt;
    rebuilt.ParseSQL(FSQL, true);
    rebuilt.AssignValues(FParams);
    FParams.Assign(rebuilt);
}

std::string TQuillQuery::EngineText() const
{
    return platform::Utf8ToCp1252(FSQL);
}

std::unique_ptr<TSQLScriptProcessor> TQuillQuery::NewProcessor()
{
    if (!FUnboundLexer || FLexedSQL != FSQL) {
        FUnboundLexer.reset();
        const std::string text = EngineText();
        try {
            FUnboundLexer = std::make_unique<TQuillLexer>(text, nullptr);
        } catch (...) {
            // A text the lexer refuses: lexing it with the values reports the first fault in
            // text order, a parameter's or the text's own.
            return std::make_unique<TSQLScriptProcessor>(text, &FParams);
        }
        FLexedSQL = FSQL;
    }
    return std::make_unique<TSQLScriptProcessor>(std::make_unique<TQuillLexer>(*FUnboundLexer, &FParams));
}

void TQuillQuery::SetDataSource(platform::TDataSource* value)
{
    if (value != nullptr && IsLinkedTo(value))
        throw QTblException(1056);
    FDataLink->SetDataSource(value);
}

void TQuillQuery::GetDetailLinkFields(
    std::vector<platform::TField*>& masterFields, std::vector<platform::TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
    platform::TDataSource* source = DataSource();
    if (source == nullptr || source->DataSet() == nullptr)
        return;
    platform::TDataSet& master = *source->DataSet();
    for (int i = 0; i < FParams.Count(); ++i) {
        platform::TField* field = master.FindField(FParams[i].Name());
        if (field == nullptr)
            continue;
        masterFields.push_back(field);
        if (platform::TField* own = FindField(FParams[i].Name()))
            detailFields.push_back(own);
    }
}

void TQuillQuery::SetParamsFromDataSource()
{
    platform::TDataSource* source = DataSource();
    if (source == nullptr || source->DataSet() == nullptr)
        return;
    platform::TDataSet& master = *source->DataSet();
    master.FieldDefs().Update();
    for (int i = 0; i < FParams.Count(); ++i) {
        platform::TParam& param = FParams[i];
        if (param.Bound())
            continue;
        param.AssignField(master.FieldByName(param.Name()));
        param.SetBound(false);
    }
}

void TQuillQuery::RefreshParams()
{
    platform::TDataSource* source = DataSource();
    if (source == nullptr || source->DataSet() == nullptr)
        return;
    platform::TDataSet& master = *source->DataSet();
    DisableControls();
    try {
        if (master.Active() && master.State() != platform::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TQuillQuery::InternalOpen()
{
    if (FProcessor)
        return;
    TQuillSessionLock lock(GetSession());
    FTemporaryResult = false;
    SetParamsFromDataSource();
    FProcessor = NewProcessor();
    BeginVisibleRecordsUpdate();
    TDatabaseSettings settings(*this);
    try {
        FProcessor->Execute(*this);
        TQuillTable* result = FProcessor->GetResultDataset();
        if (result == nullptr)
            throw QTblException(1088);
        SetDatabaseName(result->DatabaseName());
        SetDatabaseFileName(result->DatabaseFileName());
        SetInMemory(result->InMemory());
        SetTableNameValue(result->TableName());
        FTemporaryResult = result->TemporaryTable();
        TQuillAO* root = FProcessor->GetAO();
        std::vector<std::string> fieldNames;
        std::vector<std::string> displayNames;
        TQuillAOTable* leaf = root->IsTableOperator() ? static_cast<TQuillAOTable*>(root) : nullptr;
        // With an index range the visible list is made from the range's records after the
        // open; otherwise the dataset applies the WHERE itself.
        const bool ranged = leaf && leaf->HasIndexRange() && (leaf->RangeGivesOrder() || root->OrderByFields().empty());
        if (leaf) {
            if (leaf->Filter() && !leaf->Filter()->IsEmpty())
                FFilter = std::make_unique<TQTblSQLFilter>(*leaf->Filter());
            if (!ranged) {
                SetFilterExpression(FFilter.get());
                SetRowLimits(root->FirstRow(), root->RowCountLimit());
            }
            fieldNames = leaf->FieldListNames();
            displayNames = leaf->FieldListDisplayNames();
        }
        SetIndexNameValue(result->IndexName());
        SetDistinctFields(result->DistinctFields());
        SetDBFlag(dbfOpened, false);
        SetDBFlag(dbfOpened, true);
        SetSkipFieldBinding(!fieldNames.empty());
        try {
            TQuillDataset::InternalOpen();
        } catch (...) {
            TQuillDataset::InternalClose();
            throw;
        }
        SetSkipFieldBinding(false);
        if (!fieldNames.empty())
            SetFieldList(fieldNames, displayNames, false);
        if (ranged) {
            // The index search found the rows: they become the list as they are, with the WHERE
            // and TOP kept as conditions, so that a later rebuild gives the same rows.
            const std::vector<int32_t> records = leaf->PassingRecords();
            SetFilterExpression(FFilter.get());
            SetRowLimits(root->FirstRow(), root->RowCountLimit());
            EndVisibleRecordsUpdateWith(records);
        } else {
            EndVisibleRecordsUpdate(true);
        }
    } catch (...) {
        SetSkipFieldBinding(false);
        EndVisibleRecordsUpdate(true);
        SetFilterExpression(nullptr);
        FFilter.reset();
        if (FTemporaryResult) {
            if (TQuillTable* result = FProcessor->GetResultDataset())
                result->DropTemporaryTable();
            FTemporaryResult = false;
        }
        FProcessor.reset();
        throw;
    }
}

void TQuillQuery::InternalClose()
{
    SetFilterExpression(nullptr);
    std::exception_ptr failure;
    try {
        TQuillDataset::InternalClose();
    } catch (...) {
        failure = std::current_exception();
    }
    if (FProcessor) {
        if (FTemporaryResult) {
            if (TQuillTable* result = FProcessor->GetResultDataset()) {
                try {
                    result->DropTemporaryTable();
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        }
        FProcessor.reset();
    }
    FFilter.reset();
    FTemporaryResult = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillQuery::FieldListClose()
{
    TQuillDataset::InternalClose();
}

void TQuillQuery::FieldListOpen()
{
    TQuillDataset::InternalOpen();
}

void TQuillQuery::ExecSQL()
{
    FRowsAffected = 0;
    SetDBFlag(dbfExecSQL, true);
    try {
        SetParamsFromDataSource();
        NewProcessor()->Execute(*this);
    } catch (...) {
        SetDBFlag(dbfExecSQL, false);
        throw;
    }
    SetDBFlag(dbfExecSQL, false);
}

int32_t TQuillQuery::ExecuteStatement(const std::string& sql, const platform::TParams* params)
{
    SetSQL(sql);
    if (params != nullptr)
        FParams.AssignValues(*params);
    ExecSQL();
    return FRowsAffected;
}

std::string TQuillQuery::PSGetTableName()
{
    return TableNameValue();
}

void TQuillQuery::PSSetCommandText(const std::string& commandText)
{
    if (!commandText.empty())
        SetSQL(commandText);
}

void TQuillQuery::PSSetParams(platform::TParams* params)
{
    if (params != nullptr && params->Count() > 0)
        FParams.Assign(*params);
    Close();
}

std::unique_ptr<platform::TIndexDef> TQuillQuery::PSGetDefaultOrder()
{
    return nullptr;
}

} // namespace quill
