// Running INSERT, UPDATE, DELETE and the data definition statements.
#include "db/sql/QTblSQLCommand.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblQuery.h"
#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTableFormat.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"

#include <algorithm>

namespace quill {

namespace {

std::string Utf8(std::string_view ansi)
{
    return platform::Cp1252ToUtf8(ansi);
}

bool IsBlobType(uint8_t type)
{
    return type == sqlBlob || type == sqlMemo || type == sqlGraphic || type == sqlFmtMemo;
}

// A table component for a statement's table in the query's database.
std::unique_ptr<TQuillTable> MakeTable(TQuillQuery& query, const std::string& tableName, bool memoryKeyword)
{
    auto table = std::make_unique<TQuillTable>();
    // A table in memory is the one FROM MEMORY reads, whether the query names its database or
    // its database file.
    obSetTableDatabase(
        *table, query.SessionName(), query.DatabaseName(), query.DatabaseFileName(), memoryKeyword || query.InMemory());
    table->SetTableName(Utf8(tableName));
    return table;
}

// The table's field number of a column name (the record id field reads -1).
int32_t FieldNumber(TQuillTable& table, const std::string& column)
{
    return table.DataManager()->InternalGetFieldNo(Utf8(column), true);
}

uint8_t FieldTypeOf(TQuillTable& table, int32_t fieldNo)
{
    return static_cast<uint8_t>(table.DataManager()->GetFieldType(fieldNo));
}

// A value in the form a field of the type stores: converted, and a text for a BLOB field
// without its terminating zero. BLOB values (parameters, columns) keep their bytes.
TQTblValue ForField(const TQTblValue& value, uint8_t fieldType)
{
    TQTblValue converted(value);
    if (converted.IsNull()) {
        converted.InitType(fieldType);
        return converted;
    }
    if (IsBlobType(fieldType)) {
        if (converted.Type() == sqlString) {
            const std::string text = converted.GetString();
            converted.SetData(fieldType, text.data(), static_cast<int32_t>(text.size()));
        } else if (!IsBlobType(converted.Type()) && converted.Type() != sqlBytes) {
            converted.CastTo(sqlString);
            const std::string text = converted.GetString();
            converted.SetData(fieldType, text.data(), static_cast<int32_t>(text.size()));
        }
        return converted;
    }
    converted.CastTo(fieldType == sqlAutoInc ? sqlAutoInc : fieldType);
    return converted;
}

// The name of a field (UTF-8); the record id field's after the stored fields.
std::string FieldNameOf(TQuillTable& table, int32_t fieldNo)
{
    const TQuillDataManager& manager = *table.DataManager();
    if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= manager.FieldHeaders().size())
        return manager.IdFieldName();
    return Utf8(manager.FieldHeaders()[static_cast<size_t>(fieldNo)].Name);
}

// Writes a value, converted to the field's form, into the record being inserted or edited. A
// value the field cannot hold unchanged (a text cut, a number rounded, a time of day dropped,
// a number other than 0, 1 or -1 as a truth value) is refused with the record: nothing of it
// is stored.
void WriteField(TQuillTable& table, const TQTblValue& given, const TQTblValue& converted, int32_t fieldNo)
{
    table.SetFieldValue(converted, fieldNo);
    if (given.IsNull())
        return;
    TQTblValue stored;
    table.GetFieldValue(stored, fieldNo, true);
    std::string reason;
    if (!obKeepsValue(given, converted, stored, reason)) {
        table.Cancel();
        obRaiseValueNotKept(FieldNameOf(table, fieldNo), obValueText(given), reason);
    }
}

// An explicit AutoInc value must not repeat a record id of the table (other than ownId, the
// id of the record an UPDATE changes).
void CheckAutoInc(TQuillTable& table, const TQTblValue& value, int32_t code, int32_t ownId = -1)
{
    if (value.IsNull() || value.Type() != sqlAutoInc)
        return;
    const int32_t id = value.GetInteger();
    if (id != ownId && table.FindRecordById(id, true, true) >= 0) {
        table.Cancel();
        throw QTblException(code, {}, {id});
    }
}

[[noreturn]] void RaiseCountMismatch(size_t columns, size_t values)
{
    throw QTblException::WithText(sqlInsertCountMismatch,
        platform::Format("INSERT names %d columns but gives %d values", {static_cast<int>(columns), static_cast<int>(values)}));
}

// Without a column list the values fill the table's columns in order: the stored fields, then
// the auto-increment field where the table shows one. More values than columns are refused.
void CheckValueCount(TQuillTable& table, size_t values)
{
    const TQuillDataManager& manager = *table.DataManager();
    const size_t columns = static_cast<size_t>(manager.Layout().FieldCount())
        + (manager.TableHeader().IdMode == IdModeExposed ? 1 : 0);
    if (values > columns) {
        throw QTblException::WithText(sqlInsertCountMismatch,
            platform::Format("INSERT gives %d values for the %d columns of table '%s'",
                {static_cast<int>(values), static_cast<int>(columns), table.TableName()}));
    }
}

// The stored table a DELETE or UPDATE changes: its SELECT must end in one stored table.
TQuillAOTable& StoredTableOf(TQuillSQLSelect& select, const char* statement)
{
    TQuillAO* root = select.GetAO();
    if (root == nullptr || !root->IsTableOperator()) {
        throw QTblException::WithText(sqlNotSingleTable,
            platform::Format("%s changes the rows of one stored table only", {statement}));
    }
    return *static_cast<TQuillAOTable*>(root);
}

// The record ids of the rows that pass the WHERE, collected before any of them changes.
std::vector<int32_t> PassingRecordIds(TQuillAOTable& leaf)
{
    TQuillTable& table = leaf.Table();
    const std::vector<int32_t> records = leaf.PassingRecords();
    std::vector<int32_t> ids;
    ids.reserve(records.size());
    for (int32_t record : records) {
        table.SetDirectRead(true, record);
        TQTblValue id;
        table.GetFieldValue(id, -1, false);
        ids.push_back(id.GetInteger());
    }
    table.SetDirectRead(false);
    // The table now shows just these rows, so that each is found by its id; changes keep the
    // list up without a rebuild.
    leaf.ShowRecords(records);
    return ids;
}

// Makes the visible record with the id the current one; false when it no longer shows.
bool MoveToRecord(TQuillTable& table, int32_t id)
{
    const int32_t position = table.FindRecordById(id);
    if (position < 0)
        return false;
    table.SetRecNo(position + 1);
    return true;
}

// Runs the change on each row that passes the WHERE, once, under the session lock, and counts
// the changed rows in the query's RowsAffected.
template<class F> void ChangePassingRows(TQuillAOTable& leaf, TQuillQuery& query, F change)
{
    TQuillTable& table = leaf.Table();
    TQuillSessionLock lock(table.GetSession());
    int32_t count = 0;
    query.SetRowsAffected(0);
    const std::vector<int32_t> ids = PassingRecordIds(leaf);
    if (ids.empty())
        return;
    // All rows of the statement are one commit; rows changed before a failure still land.
    TStatementCommit commit(*table.DataManager());
    for (int32_t id : ids) {
        if (!MoveToRecord(table, id))
            continue;
        change(table);
        query.SetRowsAffected(++count);
    }
    commit.Land();
}

} // namespace

// --- INSERT

void TQuillSQLInsert::Execute(TQuillQuery& query, bool asCursor)
{
    std::unique_ptr<TQuillTable> target = MakeTable(query, FTableName, FInMemory);
    target->SetPassword(Utf8(FPassword));
    target->SetCacheEnabled(false);
    // Rows are only added: the target lists just them, not the rows it had already.
    target->BeginVisibleRecordsUpdate();
    target->Open();
    target->EndVisibleRecordsUpdateWith({});
    std::vector<int32_t> fields;
    auto targetField = [&](size_t i) {
        if (!FColumns.empty() && !FColumns[i].empty())
            return FieldNumber(*target, FColumns[i]);
        return static_cast<int32_t>(i);
    };
    if (FSelect) {
        // The rows are read into memory first, so a table can take rows selected from itself.
        FSelect->Execute(query, asCursor);
        TQuillAO& root = *FSelect->GetAO();
        root.MaterializeInMemory();
        const std::vector<int32_t> columns = root.OutputColumns();
        if (!FColumns.empty() && FColumns.size() != columns.size())
            RaiseCountMismatch(FColumns.size(), columns.size());
        if (FColumns.empty())
            CheckValueCount(*target, columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            fields.push_back(targetField(i));
        int32_t count = 0;
        TStatementCommit commit(*target->DataManager());
        const TQTblRows& rows = root.Rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            const TQTblRows::TConstRow row = rows[r];
            target->Insert();
            for (size_t i = 0; i < columns.size(); ++i) {
                const TQTblValue& value = row[static_cast<size_t>(root.Link(columns[i]).FieldNo)];
                const TQTblValue stored = ForField(value, FieldTypeOf(*target, fields[i]));
                WriteField(*target, value, stored, fields[i]);
                CheckAutoInc(*target, stored, 2159);
            }
            target->Post();
            query.SetRowsAffected(++count);
        }
        commit.Land();
    } else {
        if (!FColumns.empty() && FColumns.size() != FValues.size())
            RaiseCountMismatch(FColumns.size(), FValues.size());
        if (FColumns.empty())
            CheckValueCount(*target, FValues.size());
        TQTblDatasetContext context(query, true);
        std::vector<TQTblValue> values;
        for (const std::unique_ptr<TQTblExpression>& value : FValues)
            obSetSubQueryOuterNames(value->Root(), query.OuterNames());
        for (size_t i = 0; i < FValues.size(); ++i) {
            fields.push_back(targetField(i));
            values.push_back(FValues[i]->Evaluate(&context));
        }
        target->Insert();
        for (size_t i = 0; i < values.size(); ++i) {
            const TQTblValue stored = ForField(values[i], FieldTypeOf(*target, fields[i]));
            WriteField(*target, values[i], stored, fields[i]);
            CheckAutoInc(*target, stored, 2158);
        }
        target->Post();
        query.SetRowsAffected(1);
    }
    target->Close();
}

// --- DELETE

void TQuillSQLDelete::Execute(TQuillQuery& query, bool asCursor)
{
    FSelect->Execute(query, asCursor);
    TQuillAOTable& leaf = StoredTableOf(*FSelect, "DELETE");
    TQuillTable& table = leaf.Table();
    if (table.DataManager()->Layout().HasBLOBFields) {
        // BLOBs leave with their record, one record at a time.
        ChangePassingRows(leaf, query, [](TQuillTable& current) { current.Delete(); });
        return;
    }
    // Without BLOBs the passing records go in one batch: each index array is rewritten once.
    TQuillSessionLock lock(table.GetSession());
    query.SetRowsAffected(0);
    const std::vector<int32_t> records = leaf.PassingRecords();
    if (records.empty())
        return;
    leaf.ShowRecords(records);
    TStatementCommit commit(*table.DataManager());
    table.DeleteRecords(records);
    query.SetRowsAffected(static_cast<int32_t>(records.size()));
    commit.Land();
}

// --- UPDATE

void TQuillSQLUpdate::Execute(TQuillQuery& query, bool asCursor)
{
    FSelect->Execute(query, asCursor);
    TQuillAOTable& leaf = StoredTableOf(*FSelect, "UPDATE");
    TQuillTable& table = leaf.Table();
    TQuillAO* root = FSelect->GetAO();
    TQTblDatasetContext context(query, false);
    for (std::unique_ptr<TQTblExpression>& value : FValues) {
        // A sub-query of a value sees the table being changed around it.
        obSetSubQueryOuterNames(value->Root(), FSelect->ScopeNames());
        value->Bind(root);
    }
    std::vector<int32_t> fields;
    for (const std::string& column : FColumns)
        fields.push_back(FieldNumber(table, column));
    ChangePassingRows(leaf, query, [&](TQuillTable&) {
        // Every value is computed from the row as it was before any assignment.
        std::vector<TQTblValue> given;
        std::vector<TQTblValue> values;
        for (size_t i = 0; i < FValues.size(); ++i) {
            given.push_back(FValues[i]->Evaluate(&context));
            values.push_back(ForField(given.back(), FieldTypeOf(table, fields[i])));
        }
        TQTblValue id;
        table.GetFieldValue(id, -1, false);
        table.Edit();
        for (size_t i = 0; i < values.size(); ++i) {
            WriteField(table, given[i], values[i], fields[i]);
            try {
                CheckAutoInc(table, values[i], 2157, id.GetInteger());
            } catch (...) {
                query.SetRowsAffected(-1);
                throw;
            }
        }
        table.Post();
    });
}

// --- Data definition

namespace {

// "PK_" and the first column's name with a random number, not yet an index of the table.
void AddPrimaryIndex(TQuillTable& table, const std::vector<std::string>& columns)
{
    if (columns.empty())
        return;
    std::string fields;
    for (const std::string& column : columns)
        fields += (fields.empty() ? "" : ",") + Utf8(column);
    std::string name;
    do {
        name = obRandomName("PK_" + Utf8(columns[0]));
    } while (table.IndexDefs().IndexOf(name) >= 0);
    table.IndexDefs().Add(name, fields, platform::TIndexOptions({platform::ixPrimary}));
}

void RemovePrimaryIndex(TQuillTable& table)
{
    platform::TIndexDefs& defs = table.IndexDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        if (defs[i].Options().Contains(platform::ixPrimary)) {
            defs.Delete(i);
            return;
        }
    }
}

void ApplyLastAutoInc(TQuillTable& table, int32_t value)
{
    if (value >= 0 && value == table.GetLastAutoInc())
        return;
    table.Open();
    table.SetLastAutoInc(int64_t {value} + 1);
    table.Close();
}

// Wraps any failure into the statement's own error with the failure's text; format, when
// given, stands for the code's own text.
template<class F> void Wrapped(int32_t code, F action, const char* format = nullptr)
{
    auto wrap = [&](const std::string& message) {
        if (format == nullptr)
            return QTblException(code, {}, {message});
        return QTblException::WithText(code, platform::Format(format, {message}));
    };
    try {
        action();
    } catch (const QTblException& e) {
        if (e.NativeError() == code)
            throw;
        throw wrap(e.Message());
    } catch (const platform::Exception& e) {
        throw wrap(e.Message());
    }
}

// ALTER TABLE raises code 2047 in every mode, with a text that names what it was doing.
const char* const AlterTableErrors[] = {
    "Error adding column(s): '%s'", "Error dropping column(s): '%s'", "Error modifying column(s): '%s'"};

} // namespace

void TQuillDDLCreateTable::Execute(TQuillQuery& query, bool)
{
    std::unique_ptr<TQuillTable> table = MakeTable(query, FTableName, FInMemory);
    if (!FPassword.empty()) {
        table->SetPassword(Utf8(FPassword));
        table->SetEncrypted(true);
    }
    table->SetAutoIndexes(FAutoIndexes);
    if (FBlobCompressionLevel > 0)
        table->SetBLOBCompression(static_cast<uint8_t>(FBlobCompressionLevel - 1));
    if (FBlobBlockSize > 0)
        table->SetBLOBBlockSize(FBlobBlockSize);
    table->FieldDefs().Clear();
    for (const TQuillFieldDef& column : FColumns) {
        table->FieldDefs().Add(
            Utf8(column.Name), static_cast<platform::TFieldType>(column.FieldType), column.Size, column.Nullability == 0);
    }
    if (table->Exists())
        throw QTblException(2117, {}, {Utf8(FTableName)});
    Wrapped(2014, [&] {
        AddPrimaryIndex(*table, FPrimaryKey);
        table->CreateTable();
        ApplyLastAutoInc(*table, FLastAutoInc);
    });
}

void TQuillDDLDropTable::Execute(TQuillQuery& query, bool)
{
    std::unique_ptr<TQuillTable> table = MakeTable(query, FTableName, FInMemory);
    Wrapped(2033, [&] {
        // A name that names no table (also one spelled as a path) drops nothing: refused.
        if (!table->Exists())
            throw platform::Exception(
                "TQuillDataset.OpenTable - table \"" + Utf8(FTableName) + "\" does not exist.");
        table->DeleteTable();
    });
}

void TQuillDDLAlterTable::Execute(TQuillQuery& query, bool)
{
    std::unique_ptr<TQuillTable> table = MakeTable(query, FTableName, FInMemory);
    Wrapped(2047, [&] {
        if (!FPassword.empty()) {
            table->SetPassword(Utf8(FPassword));
            table->SetEncrypted(true);
        }
        table->Open();
        platform::TFieldDefs fields;
        fields.Assign(table->FullFieldDefs());
        platform::TIndexDefs indexes;
        indexes.Assign(table->UserIndexDefs());
        // The restructured table numbers its ids from the rows it copies: the last value the
        // table had handed out (or the one written) is applied to it again.
        const int32_t lastAutoInc = FLastAutoInc != 0 ? FLastAutoInc : table->GetLastAutoInc();
        const int32_t blockSize = FBlobBlockSize > 0 ? FBlobBlockSize : table->BLOBBlockSize();
        const uint8_t compression = FBlobCompressionLevel > 0 ? static_cast<uint8_t>(FBlobCompressionLevel - 1)
                                                               : table->BLOBCompression();
        table->Close();
        table->FieldDefs().Assign(fields);
        table->IndexDefs().Assign(indexes);
        auto find = [&](const std::string& name) {
            platform::TFieldDefs& defs = table->FieldDefs();
            for (int i = 0; i < defs.Count(); ++i) {
                if (platform::AnsiSameText(defs[i].Name(), Utf8(name)))
                    return i;
            }
            return -1;
        };
        switch (FMode) {
        case 0:
            for (const TQuillFieldDef& column : FColumns) {
                table->FieldDefs().Add(Utf8(column.Name), static_cast<platform::TFieldType>(column.FieldType),
                    column.Size, column.Nullability == 0);
            }
            break;
        case 1:
            for (const TQuillFieldDef& column : FColumns) {
                const int i = find(column.Name);
                if (i >= 0)
                    table->FieldDefs().Delete(i);
            }
            // An index goes with its columns: the primary key only when one of its columns
            // goes, like any other index.
            for (int k = table->IndexDefs().Count() - 1; k >= 0; --k) {
                if (obIndexUsesDroppedField(table->IndexDefs()[k].Fields(), fields, table->FieldDefs()))
                    table->IndexDefs().Delete(k);
            }
            break;
        default:
            for (const TQuillFieldDef& column : FColumns) {
                const int i = find(column.Name);
                if (i < 0)
                    throw QTblException(2048, {}, {Utf8(column.Name)});
                platform::TFieldDef& def = table->FieldDefs()[i];
                if (column.FieldType != 0) {
                    def.SetDataType(static_cast<platform::TFieldType>(column.FieldType));
                    def.SetSize(column.Size);
                }
                if (column.Nullability != 2)
                    def.SetRequired(column.Nullability == 0);
            }
            break;
        }
        // A restructure without field definitions would keep the table's own.
        if (table->FieldDefs().Count() == 0)
            throw platform::Exception("Cannot drop every column of table '" + Utf8(FTableName) + "'");
        if (!FPrimaryKey.empty())
            RemovePrimaryIndex(*table);
        if (FMode != 1)
            AddPrimaryIndex(*table, FPrimaryKey);
        const std::string password = FHasNewPassword ? FNewPassword : FPassword;
        table->SetAutoIndexes(FAutoIndexes);
        table->RestructureTable(!password.empty(), Utf8(password), blockSize, compression);
        table->SetPassword(Utf8(password));
        if (lastAutoInc != 0)
            ApplyLastAutoInc(*table, lastAutoInc);
    }, AlterTableErrors[std::min<size_t>(FMode, 2)]);
}

void TQuillDDLCreateIndex::Execute(TQuillQuery& query, bool)
{
    std::unique_ptr<TQuillTable> table = MakeTable(query, FTableName, FInMemory);
    table->SetPassword(Utf8(FPassword));
    std::string fields;
    std::string descending;
    std::string caseInsensitive;
    for (const TQuillIndexField& column : FColumns) {
        fields += (fields.empty() ? "" : ";") + Utf8(column.Name);
        if (column.Descending)
            descending += (descending.empty() ? "" : ";") + Utf8(column.Name);
        if (column.CaseInsensitive)
            caseInsensitive += (caseInsensitive.empty() ? "" : ";") + Utf8(column.Name);
    }
    table->Open();
    platform::TIndexOptions options;
    if (FUnique)
        options = platform::TIndexOptions({platform::ixUnique});
    table->AddIndex(Utf8(FIndexName), fields, options, descending, caseInsensitive);
    table->Close();
}

void TQuillDDLDropIndex::Execute(TQuillQuery& query, bool)
{
    std::unique_ptr<TQuillTable> table = MakeTable(query, FTableName, FInMemory);
    table->SetPassword(Utf8(FPassword));
    table->Open();
    table->DeleteIndex(Utf8(FIndexName));
    table->Close();
}

} // namespace quill
