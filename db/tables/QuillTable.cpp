#include "db/tables/QuillTable.h"

#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillDatasetSupport.h"
#include "db/tables/QuillSession.h"
#include "db/ui/QTblUICallbacks.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"

#include <cmath>

namespace quill {

using namespace platform;
using support::Quoted;
using support::Raise;

const char* const QuillCurrentVersion = "6.50 ";

TQuillTable::TQuillTable(TQuillOwner* owner)
    : TQuillDataset(owner)
{
}

TQuillTable::~TQuillTable()
{
    try {
        Close();
    } catch (...) {
    }
}

void TQuillTable::SetTableName(const std::string& value)
{
    if (value == TableNameValue())
        return;
    CheckInactive();
    SetTableNameValue(value);
    DataEvent(dePropertyChange, 0);
}

void TQuillTable::SetIndexName(const std::string& value)
{
    TQuillSessionLock lock(GetSession());
    const bool inForce = TableOpen() && ActiveIndex() >= 0 && ActiveIndex() < IndexDefs().Count()
        && AnsiSameText(IndexDefs()[ActiveIndex()].Name(), value);
    if (!inForce)
        PostBeforeOrderChange();
    const std::string oldName = IndexName();
    const std::string oldFields = IndexFieldNames();
    SetIndexNameValue(value);
    SetIndexFieldNamesValue({});
    if (!TableOpen() || inForce)
        return;
    if (value.empty()) {
        CheckMasterLinkOrRestore(0, oldName, oldFields);
        ResetIndex();
        return;
    }
    // The whole name: no index is named by a part of it.
    if (const int32_t index = DataManager()->FindIndex(value); index >= 0)
        CheckMasterLinkOrRestore(index, oldName, oldFields);
    BeginVisibleRecordsUpdate();
    try {
        ResetIndex();
        OpenIndex(value, -1);
    } catch (...) {
        RestoreIndexValues(oldName, oldFields);
        try {
            if (!oldName.empty())
                OpenIndex(oldName, -1);
            else if (!oldFields.empty())
                OpenIndex({}, FindIndexForFields(oldFields, "*", true));
        } catch (...) {
        }
        EndVisibleRecordsUpdate(false);
        throw;
    }
    EndVisibleRecordsUpdate(false);
    if (!IsVisibleRecordsUpdating() && Active()) {
        UpdateCursorPos();
        RefreshActiveRecord();
        Resync({});
    }
}

void TQuillTable::SetIndexFieldNames(const std::string& value)
{
    TQuillSessionLock lock(GetSession());
    PostBeforeOrderChange();
    const std::string oldName = IndexName();
    const std::string oldFields = IndexFieldNames();
    SetIndexFieldNamesValue(value);
    SetIndexNameValue({});
    if (!TableOpen())
        return;
    if (value.empty()) {
        CheckMasterLinkOrRestore(0, oldName, oldFields);
        ResetIndex();
        return;
    }
    const int32_t index = FindIndexForFields(value, "*", true);
    if (index < 0) {
        // The previous order stays in force, and its name, so that the next Open finds it.
        RestoreIndexValues(oldName, oldFields);
        Raise("Index for fields " + Quoted(value) + " does not exist.");
    }
    CheckMasterLinkOrRestore(index, oldName, oldFields);
    ResetIndexOrder();
    OpenIndex({}, index);
}

// Another order re-reads the current record: a record being edited or inserted is posted first,
// as a filter or range change does, and one that cannot be posted stops the change before it
// begins.
void TQuillTable::PostBeforeOrderChange()
{
    if (TableOpen() && Active())
        CheckBrowseMode();
}

// An index the master link cannot follow is refused before the order changes: the previous
// IndexName or IndexFieldNames stays in force.
void TQuillTable::CheckMasterLinkOrRestore(int32_t index, const std::string& oldName, const std::string& oldFields)
{
    try {
        CheckMasterLink(index);
    } catch (...) {
        RestoreIndexValues(oldName, oldFields);
        throw;
    }
}

void TQuillTable::RestoreIndexValues(const std::string& oldName, const std::string& oldFields)
{
    SetIndexNameValue(oldName);
    SetIndexFieldNamesValue(oldName.empty() ? oldFields : std::string());
}

void TQuillTable::SetReadOnly(bool value)
{
    Close();
    TQuillDataset::SetReadOnly(value);
}

void TQuillTable::SetInMemory(bool value)
{
    TQuillSessionLock lock(GetSession());
    if (!TableOpen()) {
        TQuillDataset::SetInMemory(value);
        return;
    }
    // The table reopens in the other mode only when no other dataset holds it in this one:
    // refused before anything is saved or closed.
    if (value != InMemory() && DataManager() != nullptr && DataManager()->DatasetCount() > 1)
        Raise("TQuillDataSet.SetInMemory - Table is busy, table " + TableName());
    // A database that is itself in memory (the memory database, or a database file loaded
    // into memory) keeps its tables in the very store an in-memory table uses: there is no
    // copy to save and none to drop, the table is the database's own.
    const bool leavingMemory = InMemory() && !value && !MemoryIsDatabaseStore();
    // The memory copy is saved first and dropped only once it is saved: a failed save leaves
    // the table open in memory and is reported.
    if (leavingMemory)
        InternalSaveTable();
    const bool active = Active();
    Close();
    if (leavingMemory)
        InternalDeleteTable();
    TQuillDataset::SetInMemory(value);
    if (active)
        Open();
}

bool TQuillTable::MemoryIsDatabaseStore() const
{
    TQuillDatabaseManager* manager = DatabaseManager();
    if (manager == nullptr)
        return false;
    const TAbstractPlainFileSystem* own = manager->GetFileStore(0);
    return own != nullptr && manager->GetFileStore(tsmMemory) == own;
}

// ---------------------------------------------------------------------------------------------
// Table operations

void TQuillTable::CreateTable()
{
    InternalCreateTable();
}

void TQuillTable::DeleteTable()
{
    InternalDeleteTable();
}

void TQuillTable::EmptyTable()
{
    InternalEmptyTable();
}

bool TQuillTable::ImportTable(TDataSource* source, const TIndexDefs* indexDefs, std::string& log)
{
    return InternalImportTable(source, indexDefs, log);
}

void TQuillTable::RestructureTable(bool encrypted, const std::string& password, int32_t blobBlockSize, uint8_t compression)
{
    InternalRestructureTable(encrypted, password, blobBlockSize, compression);
}

bool TQuillTable::RepairTable(std::string& log)
{
    return InternalRepairTable(log);
}

void TQuillTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
    const std::string& descFields, const std::string& caseInsFields)
{
    const bool active = Active();
    if (!active)
        Open();
    try {
        // From now on the table reports the progress of every index it builds.
        DataManager()->SetProgressReporting(true);
        InternalAddIndex(name, fields, options, descFields, caseInsFields);
    } catch (...) {
        if (!active)
            Close();
        throw;
    }
    if (!active)
        Close();
}

void TQuillTable::DeleteIndex(const std::string& name)
{
    // Deleting an index reads the current record anew (a deleted active index leaves the order
    // of the record ids).
    PostBeforeOrderChange();
    const bool active = Active();
    if (!active)
        Open();
    try {
        InternalDeleteIndex(name);
    } catch (...) {
        if (!active)
            Close();
        throw;
    }
    if (!active)
        Close();
}

void TQuillTable::GetTableNames(std::vector<std::string>& list)
{
    TQuillSessionLock lock(GetSession());
    if (DatabaseManager() != nullptr) {
        DatabaseManager()->GetTableNames(list);
        return;
    }
    SetDBFlag(dbfTable, true);
    try {
        DatabaseManager()->GetTableNames(list);
    } catch (...) {
        SetDBFlag(dbfTable, false);
        throw;
    }
    SetDBFlag(dbfTable, false);
}

// ---------------------------------------------------------------------------------------------
// Index-build window

void TQuillTable::DoBuildIndexesProgress(bool start, bool finish, double percent)
{
    if (OnBuildIndexesProgress) {
        OnBuildIndexesProgress(*this, percent, start, finish);
        return;
    }
    if (NoProgressWindow())
        return;
    platform::ProcessMessages();
    const int rounded = static_cast<int>(std::lround(percent));
    if (start) {
        DisableControls();
        EngineDialogs().BuildIndexesStart(TableName(), rounded);
    } else if (finish) {
        EngineDialogs().BuildIndexesFinish(rounded);
        EnableControls();
    } else {
        EngineDialogs().BuildIndexesStep(rounded);
    }
}

// ---------------------------------------------------------------------------------------------
// Provider overrides

void TQuillTable::PSSetCommandText(const std::string& commandText)
{
    if (!commandText.empty())
        SetTableName(commandText);
}

bool TQuillTable::AllFieldsPresent(const std::string& fields) const
{
    std::vector<std::string> names;
    obSplitFieldList(fields, names);
    for (const std::string& name : names)
        if (FindField(name) == nullptr)
            return false;
    return true;
}

std::string TQuillTable::PSGetKeyFields()
{
    std::string inherited = TQuillDataset::PSGetKeyFields();
    if (!inherited.empty() || !Exists())
        return inherited;
    UpdateIndexDefs();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs()[i];
        if (def.Options().Contains(ixUnique) && (FieldCount() == 0 || AllFieldsPresent(def.Fields())))
            return def.Fields();
    }
    return {};
}

std::unique_ptr<TIndexDef> TQuillTable::PSGetDefaultOrder()
{
    UpdateIndexDefs();
    const auto copy = [](const TIndexDef& def) {
        auto result = std::make_unique<TIndexDef>();
        result->Assign(def);
        return result;
    };
    if (!IndexName().empty()) {
        const int i = IndexDefs().IndexOf(IndexName());
        if (i >= 0 && AllFieldsPresent(IndexDefs()[i].Fields()))
            return copy(IndexDefs()[i]);
    } else if (!IndexFieldNames().empty()) {
        const int32_t i = FindIndexForFields(IndexFieldNames(), "*", true);
        if (i >= 0 && AllFieldsPresent(IndexDefs()[i].Fields()))
            return copy(IndexDefs()[i]);
    }
    for (TIndexOption option : {ixPrimary, ixUnique})
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            const TIndexDef& def = IndexDefs()[i];
            if (def.Options().Contains(option) && !StartsStr("@", def.Name()) && AllFieldsPresent(def.Fields()))
                return copy(def);
        }
    return nullptr;
}

void TQuillTable::PSSetParams(TParams* params)
{
    if (params != nullptr && params->Count() > 0) {
        Open();
        const auto setBound = [&]() {
            for (int i = 0; i < params->Count(); ++i) {
                const TParam& param = (*params)[i];
                TField* field = param.Name().empty() ? GetIndexField(i) : FindField(param.Name());
                if (field != nullptr)
                    field->SetAsVariant(param.Value());
            }
            Post();
        };
        SetRangeStart();
        setBound();
        SetRangeEnd();
        setBound();
        ApplyRange();
    } else if (Active()) {
        CancelRange();
    }
    PSReset();
}

} // namespace quill
