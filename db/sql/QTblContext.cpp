/*
 * Connects the expression engine to datasets. A dataset context reads fields from the dataset's
 * current record, runs sub-queries in a fresh query opened on the dataset's session, database and
 * file, and reads a table's last AutoInc value. The SQL filter evaluates its WHERE condition
 * against a dataset. BeginPass compiles that condition for the table's record layout, and
 * TestRecord then applies it to raw records. A thread-local counter bounds how deeply sub-queries
 * may nest.
 */
#include "db/sql/QTblContext.h"

#include "db/sql/QTblQuery.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"

namespace quill {

namespace {

// Sub-queries run queries that may hold sub-queries: a bound on how deep they go.
constexpr int MaxSubQueryDepth = 32;
// Each thread counts its own sub-queries running inside one another; TDepthGuard raises the count
// on entry and lowers it on exit.
thread_local int SubQueryDepth = 0;

class TDepthGuard {
public:
    TDepthGuard()
    {
        // The increment is undone before raising because a constructor that throws never reaches
        // its destructor. The 33rd nested sub-query moves the count to 33, puts it back to 32,
        // then fails.
        if (++SubQueryDepth > MaxSubQueryDepth) {
            --SubQueryDepth;
            RaiseNestingError(MaxSubQueryDepth, 0, 0);
        }
    }
    ~TDepthGuard() { --SubQueryDepth; }
};

} // namespace

void obAssignParam(platform::TParam& param, const TQTblValue& value)
{
    using namespace platform;
    const auto type = static_cast<TFieldType>(value.Type());
    // A null keeps its type and is marked bound, so the query sees a typed null rather than an
    // unset parameter.
    if (value.IsNull()) {
        param.Clear();
        param.SetDataType(type);
        param.SetBound(true);
        return;
    }
    // Narrow strings and memos are converted from Windows-1252 to UTF-8, wide strings pass
    // unchanged, and currency is read through the float getter.
    switch (value.Type()) {
    case sqlString:
        param.SetAsString(Cp1252ToUtf8(value.GetString()));
        break;
    case sqlWideString:
        param.SetAsWideString(value.GetWideString());
        break;
    case sqlSmallInt:
        param.SetAsSmallInt(value.GetSmallInt());
        break;
    case sqlWord:
        param.SetAsWord(value.GetWord());
        break;
    case sqlInteger:
    case sqlAutoInc:
        param.SetAsInteger(value.GetInteger());
        break;
    case sqlLargeInt:
        param.SetAsLargeInt(value.GetLargeInt());
        break;
    case sqlBoolean:
        param.SetAsBoolean(value.GetBoolean());
        break;
    case sqlFloat:
        param.SetAsFloat(value.GetFloat());
        break;
    case sqlCurrency:
        param.SetAsCurrency(value.GetFloat());
        break;
    case sqlDate:
        param.SetAsDate(value.GetDateTime());
        break;
    case sqlTime:
        param.SetAsTime(value.GetDateTime());
        break;
    case sqlDateTime:
        param.SetAsDateTime(value.GetDateTime());
        break;
    case sqlMemo:
    case sqlFmtMemo:
        param.SetAsMemo(Cp1252ToUtf8(std::string(reinterpret_cast<const char*>(value.Data()),
            static_cast<size_t>(value.Size()))));
        param.SetDataType(type);
        break;
    // Any type not listed goes over as raw bytes, with the engine's type code set back on the
    // parameter afterwards.
    default:
        param.SetAsBlob(std::string(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Size())));
        param.SetDataType(type);
        break;
    }
}

void TQTblDatasetContext::GetFieldValue(TQTblValue& value, int32_t fieldNo, bool copy)
{
    FDataset.GetFieldValue(value, fieldNo, copy);
}

void TQTblDatasetContext::RunSubQuery(const std::string& sql, const TQTblSubQueryParams& params,
    const std::vector<std::string>& outerNames, bool allRows, TQTblSubQueryRows& rows)
{
    TDepthGuard depth;
    TQuillQuery query;
    query.SetSessionName(FDataset.SessionName());
    query.SetDatabaseName(FDataset.DatabaseName());
    query.SetDatabaseFileName(FDataset.DatabaseFileName());
    // Parameters are created below from the sub-query's own values instead of being checked
    // against the text; the SQL text arrives in Windows-1252 and is converted.
    query.SetParamCheck(false);
    query.SetOuterNames(outerNames);
    query.SetSQL(platform::Cp1252ToUtf8(sql));
    for (const TQTblSubQueryParam& param : params)
        obAssignParam(query.Params().CreateParam(platform::ftUnknown, param.Name, platform::ptInput), *param.Value);
    query.Open();
    // RowCount is the full record count even when allRows is false and only the first row is read;
    // FirstColumn holds column 0 of each row read.
    rows.RowCount = query.RecordCount();
    for (query.First(); !query.Eof(); query.Next()) {
        TQTblValue value;
        query.GetMappedFieldValue(value, 0, true);
        rows.FirstColumn.push_back(std::move(value));
        if (!allRows)
            break;
    }
    query.Close();
}

int32_t obLastAutoIncOf(const std::string& sessionName, const std::string& databaseName,
    const std::string& databaseFileName, const std::string& tableName, const std::string& password, bool inMemory)
{
    TQuillTable table;
    table.SetSessionName(sessionName);
    // An in-memory table with an empty database name is looked up in the database named MEMORY.
    table.SetDatabaseName(inMemory && databaseName.empty() ? std::string("MEMORY") : databaseName);
    table.SetDatabaseFileName(databaseFileName);
    table.SetTableName(platform::Cp1252ToUtf8(tableName));
    table.SetPassword(platform::Cp1252ToUtf8(password));
    table.SetCacheEnabled(false);
    table.SetInMemory(inMemory);
    table.Open();
    const int32_t value = table.GetLastAutoInc();
    table.Close();
    return value;
}

int32_t TQTblDatasetContext::LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory)
{
    return obLastAutoIncOf(FDataset.SessionName(), FDataset.DatabaseName(), FDataset.DatabaseFileName(), tableName,
        password, inMemory);
}

const TQTblValue& TQTblSQLFilter::Evaluate(TQuillDataset& dataset)
{
    // A new context for each call, reading fields from the dataset's current record.
    TQTblDatasetContext context(dataset, true);
    return FCondition.Evaluate(&context);
}

bool TQTblSQLFilter::BeginPass(TQuillDataset& dataset)
{
    const TQuillDataManager* manager = dataset.DataManager();
    FPassDataset = nullptr;
    FPassContext.reset();
    // State from the previous pass is dropped first. With no data manager the test is compiled
    // empty and FPassDataset stays null, so TestRecord falls back to the base filter. The result
    // tells whether the condition reads only fields of the record.
    if (manager == nullptr) {
        FTest.Compile(nullptr, TobRecordLayout());
        return false;
    }
    const TobRecordLayout& layout = manager->Layout();
    FTest.Compile(FCondition.Root(), layout);
    FPassDataset = &dataset;
    FPassContext.emplace(dataset, true);
    return obReadsOnlyRecordFields(FCondition.Root(), layout);
}

int TQTblSQLFilter::TestRecord(TQuillDataset& dataset, const uint8_t* record, int32_t errorCode)
{
    // The compiled test is used only for the dataset of the last BeginPass; any other dataset, or
    // an uncompiled test, goes through the base class.
    if (!FTest.IsCompiled() || FPassDataset != &dataset)
        return TQuillSQLFilter::TestRecord(dataset, record, errorCode);
    return FTest.Test(record, &*FPassContext);
}

} // namespace quill
