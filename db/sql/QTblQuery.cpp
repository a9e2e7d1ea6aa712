#include "db/sql/QTblQuery.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblExprNode.h"
#include "db/sql/QTblRelationalAlgebra.h"
#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace quill {

namespace {

// The unbound tokens of the texts queries lexed last, shared by every query of the same text,
// so that a new query of a known text reads no characters. Tokens depend on the text alone.
class TLexedTexts {
public:
    std::shared_ptr<const TQuillLexer> Find(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto found = FTexts.find(text);
        return found == FTexts.end() ? nullptr : found->second;
    }
    void Add(const std::string& text, const std::shared_ptr<const TQuillLexer>& lexer)
    {
        // Long texts are scripts, run once.
        if (text.size() > MaxTextSize)
            return;
        std::lock_guard<std::mutex> guard(FLock);
        if (FTexts.size() >= MaxTexts)
            FTexts.clear();
        FTexts.emplace(text, lexer);
    }

private:
    static constexpr size_t MaxTexts = 256;
    static constexpr size_t MaxTextSize = 4096;
    std::mutex FLock;
    std::unordered_map<std::string, std::shared_ptr<const TQuillLexer>> FTexts;
};

TLexedTexts& LexedTexts()
{
    static TLexedTexts texts;
    return texts;
}

// Restores a dataset's database settings at the end of a scope.
class TDatabaseSettings {
public:
    explicit TDatabaseSettings(TQuillDataset& dataset)
        : FDataset(dataset)
        , FName(dataset.DatabaseName())
        , FFileName(dataset.DatabaseFileName())
        , FInMemory(dataset.InMemory())
        , FPassword(dataset.Password())
    {
    }
    ~TDatabaseSettings()
    {
        FDataset.SetDatabaseName(FName);
        FDataset.SetDatabaseFileName(FFileName);
        FDataset.SetInMemory(FInMemory);
        FDataset.SetPassword(FPassword);
    }

private:
    TQuillDataset& FDataset;
    std::string FName;
    std::string FFileName;
    bool FInMemory;
    std::string FPassword;
};

std::unique_ptr<TQuillDataset> MakeQuery()
{
    return std::make_unique<TQuillQuery>();
}

// Collects the literals the parameters became, keyed by their token positions; false when
// the condition holds a sub-query (it runs once and keeps its rows and its own values).
bool CollectParamLiterals(TQTblExprNode* node, std::map<int32_t, std::vector<TQTblExprNodeConst*>>& literals)
{
    if (node == nullptr)
        return true;
    if (dynamic_cast<TQTblExprNodeSubQuery*>(node) != nullptr)
        return false;
    if (auto* constant = dynamic_cast<TQTblExprNodeConst*>(node)) {
        if (constant->ParamSlot() >= 0)
            literals[constant->ParamSlot()].push_back(constant);
    }
    for (const TQTblExprNodePtr& child : node->Children()) {
        if (!CollectParamLiterals(child.get(), literals))
            return false;
    }
    return true;
}

} // namespace

// One parameter of a kept plan: its token, what it was bound as when the plan was made, and
// the literals of the plan that carry its value.
struct TKeptParam {
    int32_t Position = 0;
    TTokenKind Kind = tktNone;
    uint8_t Type = 0;
    bool Null = false;
    std::vector<TQTblExprNodeConst*> Literals;
};

struct TQuillQuery::TKeptPlan {
    std::unique_ptr<TSQLScriptProcessor> Processor;
    std::string SessionName;
    std::string DatabaseName;
    std::string DatabaseFileName;
    bool InMemory = false;
    std::vector<TKeptParam> Params;
};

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
    // A query that goes away keeps no plan for a next open.
    FDestroying = true;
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
    FPlan.reset();
    SQLChanged();
}

void TQuillQuery::SQLAdd(const std::string& line)
{
    SetSQL(FSQL.empty() ? line : FSQL + "\r\n" + line);
}

void TQuillQuery::SQLChanged()
{
    FData.clear();
    if (FParamCheck && FSQL.find(':') == std::string::npos) {
        // A text without a colon names no parameter.
        FParams.Clear();
    } else if (FParamCheck) {
        platform::TParams rebuilt;
        rebuilt.ParseSQL(FSQL, true);
        rebuilt.AssignValues(FParams);
        FParams.Assign(rebuilt);
    }
    DataEvent(platform::dePropertyChange, 0);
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
        FUnboundLexer = LexedTexts().Find(text);
        if (!FUnboundLexer) {
            try {
                FUnboundLexer = std::make_shared<const TQuillLexer>(text, nullptr);
            } catch (...) {
                // A text the lexer refuses: lexing it with the values reports the first fault
                // in text order, a parameter's or the text's own.
                return std::make_unique<TSQLScriptProcessor>(text, &FParams);
            }
            LexedTexts().Add(text, FUnboundLexer);
        }
        FLexedSQL = FSQL;
    }
    return std::make_unique<TSQLScriptProcessor>(std::make_unique<TQuillLexer>(*FUnboundLexer, &FParams));
}

std::unique_ptr<TQuillQuery::TKeptPlan> TQuillQuery::KeepPlan(const std::string& sessionName,
    const std::string& databaseName, const std::string& databaseFileName, bool inMemory)
{
    // One SELECT that became a live cursor on one stored table: its tree holds no state of the
    // run but its table, and its parameters are literals of its WHERE (anything else, like a
    // parameter as the TOP count, leaves a parameter without a literal: no plan).
    if (!FProcessor || !FUnboundLexer || FLexedSQL != FSQL || FUnboundLexer->StatementCount() != 1
        || FProcessor->Count() != 1)
        return nullptr;
    auto* command = dynamic_cast<TQuillSQLCursorCommand*>(FProcessor->Command(0));
    TQuillAOTable* leaf = command != nullptr ? command->RerunnableLeaf() : nullptr;
    if (leaf == nullptr)
        return nullptr;
    std::map<int32_t, std::vector<TQTblExprNodeConst*>> literals;
    if (leaf->Filter() != nullptr && !CollectParamLiterals(leaf->Filter()->Root(), literals))
        return nullptr;
    auto plan = std::make_unique<TKeptPlan>();
    plan->SessionName = sessionName;
    plan->DatabaseName = databaseName;
    plan->DatabaseFileName = databaseFileName;
    plan->InMemory = inMemory;
    const std::vector<TToken>& tokens = FUnboundLexer->StatementTokens(0);
    for (size_t position = 0; position < tokens.size(); ++position) {
        if (tokens[position].Kind != tktParam)
            continue;
        auto found = literals.find(static_cast<int32_t>(position));
        if (found == literals.end())
            return nullptr;
        TKeptParam param;
        param.Position = static_cast<int32_t>(position);
        TToken bound = tokens[position];
        TQuillLexer::BindParameter(bound, FParams);
        param.Kind = bound.Kind;
        param.Type = bound.Value ? bound.Value->Type() : 0;
        param.Null = !bound.Value || bound.Value->IsNull();
        param.Literals = std::move(found->second);
        literals.erase(found);
        plan->Params.push_back(std::move(param));
    }
    if (!literals.empty())
        return nullptr;
    return plan;
}

std::unique_ptr<TSQLScriptProcessor> TQuillQuery::TakeKeptPlan()
{
    if (!FPlan || !FPlan->Processor)
        return nullptr;
    std::unique_ptr<TKeptPlan> plan = std::move(FPlan);
    if (!FUnboundLexer || FLexedSQL != FSQL || plan->SessionName != SessionName()
        || plan->DatabaseName != DatabaseName() || plan->DatabaseFileName != DatabaseFileName()
        || plan->InMemory != InMemory())
        return nullptr;
    const std::vector<TToken>& tokens = FUnboundLexer->StatementTokens(0);
    try {
        TQTblValue value;
        for (TKeptParam& param : plan->Params) {
            const TTokenKind kind
                = TQuillLexer::BindParameterValue(tokens[static_cast<size_t>(param.Position)], FParams, value);
            // Another kind or type of value may need another parse or plan (an index range
            // found for an integer, say).
            if (kind != param.Kind || value.Type() != param.Type || value.IsNull() != param.Null)
                return nullptr;
            for (TQTblExprNodeConst* literal : param.Literals)
                literal->SetValue(value);
        }
    } catch (...) {
        // A parameter that cannot be bound: the full road reports it as it always does.
        return nullptr;
    }
    FPlan = std::move(plan);
    return std::move(FPlan->Processor);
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
    const std::string sessionName = SessionName();
    const std::string databaseName = DatabaseName();
    const std::string databaseFileName = DatabaseFileName();
    const bool inMemory = InMemory();
    FProcessor = TakeKeptPlan();
    const bool kept = FProcessor != nullptr;
    if (!kept)
        FProcessor = NewProcessor();
    BeginVisibleRecordsUpdate();
    TDatabaseSettings settings(*this);
    try {
        bool ran = false;
        if (kept) {
            try {
                ran = FProcessor->Command(0) != nullptr
                    && static_cast<TQuillSQLCursorCommand*>(FProcessor->Command(0))->Rerun(*this, true);
            } catch (...) {
                // The full road below runs the statement and reports what fails.
                ran = false;
            }
            if (!ran) {
                FPlan.reset();
                FProcessor.reset();
                FProcessor = NewProcessor();
            }
        }
        if (!ran) {
            FProcessor->Execute(*this);
            try {
                FPlan = KeepPlan(sessionName, databaseName, databaseFileName, inMemory);
            } catch (...) {
                // Without a kept plan the next open takes the full road.
                FPlan.reset();
            }
        }
        TQuillTable* result = FProcessor->GetResultDataset();
        if (result == nullptr)
            throw QTblException(1088);
        SetDatabaseName(result->DatabaseName());
        SetDatabaseFileName(result->DatabaseFileName());
        SetInMemory(result->InMemory());
        // A stored table that the statement opened with its PASSWORD opens with it here too.
        SetPassword(result->Password());
        SetTableNameValue(result->TableName());
        FTemporaryResult = result->TemporaryTable();
        TQuillAO* root = FProcessor->GetAO();
        std::vector<std::string> fieldNames;
        std::vector<std::string> displayNames;
        // A live cursor on the stored table of a one-table SELECT (not the table its rows
        // were written to with INTO).
        TQuillAOTable* leaf = root->IsTableOperator() && result == &static_cast<TQuillAOTable*>(root)->TableComponent()
            ? static_cast<TQuillAOTable*>(root)
            : nullptr;
        // With an index range the visible list is made from the range's records after the
        // open; otherwise the dataset applies the WHERE (and DISTINCT) itself.
        const bool ranged = leaf && leaf->HasIndexRange() && (leaf->RangeGivesOrder() || root->OrderByFields().empty())
            && result->DistinctFields().empty();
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
            std::vector<int32_t> records = leaf->PassingRecords();
            SetFilterExpression(FFilter.get());
            SetRowLimits(root->FirstRow(), root->RowCountLimit());
            EndVisibleRecordsUpdateWith(std::move(records));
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
        FPlan.reset();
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
        if (FPlan && !failure && !FDestroying) {
            // The plan stays for the next open; its table closes now.
            try {
                static_cast<TQuillSQLCursorCommand*>(FProcessor->Command(0))->ReleaseTables();
                FPlan->Processor = std::move(FProcessor);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        FProcessor.reset();
        if (!FPlan || !FPlan->Processor)
            FPlan.reset();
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
        NewProcessor()->Execute(*this, false);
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

std::unique_ptr<TSQLScriptProcessor> TQuillQuery::ParsedText()
{
    try {
        std::unique_ptr<TSQLScriptProcessor> processor = NewProcessor();
        if (processor->Count() > 0)
            return processor;
    } catch (const platform::Exception&) {
        // A text that does not parse names no table and no order.
    }
    return nullptr;
}

namespace {

// The SELECT of a statement that reads one query expression of a single SELECT.
const TQuillSQLSelect* SingleSelectOf(TQuillSQLCommand* command)
{
    if (auto* cursor = dynamic_cast<TQuillSQLUnion*>(command))
        return cursor->Root() != nullptr && cursor->Root()->Kind == qkSelect ? cursor->Root()->Select.get() : nullptr;
    if (auto* remove = dynamic_cast<TQuillSQLDelete*>(command))
        return remove->Select();
    return nullptr;
}

} // namespace

std::string TQuillQuery::PSGetTableName()
{
    // The table the last statement reads or changes, when it names exactly one.
    std::unique_ptr<TSQLScriptProcessor> processor = ParsedText();
    if (!processor)
        return {};
    TQuillSQLCommand* last = processor->Command(processor->Count() - 1);
    if (auto* insert = dynamic_cast<TQuillSQLInsert*>(last))
        return platform::Cp1252ToUtf8(insert->TableName());
    if (auto* update = dynamic_cast<TQuillSQLUpdate*>(last))
        return platform::Cp1252ToUtf8(update->TableName());
    const TQuillSQLSelect* select = SingleSelectOf(last);
    if (select == nullptr || select->Tables().size() != 1 || select->Tables()[0]->IsJoin)
        return {};
    return platform::Cp1252ToUtf8(select->Tables()[0]->TableName);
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
    if (std::unique_ptr<platform::TIndexDef> inherited = TQuillDataset::PSGetDefaultOrder())
        return inherited;
    // The index over the columns of the ORDER BY, descending where it says so.
    std::unique_ptr<TSQLScriptProcessor> processor = ParsedText();
    const TQuillSQLSelect* select = processor ? SingleSelectOf(processor->Command(processor->Count() - 1)) : nullptr;
    if (select == nullptr || select->OrderBy().empty())
        return nullptr;
    std::string fields;
    std::string descending;
    for (const TQTblSortSpecification& item : select->OrderBy()) {
        const std::string name = platform::Cp1252ToUtf8(item.FieldName);
        fields += (fields.empty() ? "" : ";") + name;
        if (item.Descending)
            descending += (descending.empty() ? "" : ";") + name;
    }
    auto order = std::make_unique<platform::TIndexDef>();
    order->SetFields(fields);
    order->SetDescFields(descending);
    return order;
}

} // namespace quill
