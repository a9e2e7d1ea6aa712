// TQuillDataset: construction, properties, attachment to the database, opening and closing,
// field definitions, record buffers, index maintenance, temporary tables, master-detail and the
// provider operations.
#include "db/tables/QuillDataset.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "db/tables/QuillDatasetSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>

namespace quill {

using support::Quoted;
using support::Raise;
using support::TRestoreValue;
using namespace platform;

namespace {

// The factory that PSExecuteStatement uses to make a query component; it stays null until
// obSetQueryFactory sets it.
TQuillQueryFactory GQueryFactory = nullptr;

} // namespace

void obSetQueryFactory(TQuillQueryFactory factory)
{
    GQueryFactory = factory;
}

TQuillQueryFactory obQueryFactory()
{
    return GQueryFactory;
}

TQuillMasterDataLink::TQuillMasterDataLink(TQuillDataset* detail)
    : TMasterDataLink(detail)
    , FDetail(detail)
{
}

// ---------------------------------------------------------------------------------------------
// Construction

TQuillDataset::TQuillDataset(TQuillOwner* owner)
    : FOwner(owner)
    , FFullFieldDefs(std::make_unique<TFieldDefs>())
    , FUserIndexDefs(std::make_unique<TIndexDefs>())
    , FMasterLink(std::make_unique<TQuillMasterDataLink>(this))
{
    // The master link calls back into this dataset; the destructor clears both callbacks before
    // the link is released.
    FMasterLink->OnMasterChange = [this] { MasterChanged(); };
    FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
    if (owner != nullptr)
        owner->Insert(this);
}

// The filter parser is made on first use and kept afterwards.
TSearchParser& TQuillDataset::FilterParser()
{
    if (!FFilterParser)
        FFilterParser = std::make_unique<TSearchParser>(this);
    return *FFilterParser;
}

// The find parser is made on first use and kept separately from the filter parser.
TSearchParser& TQuillDataset::FindParser()
{
    if (!FFindParser)
        FFindParser = std::make_unique<TSearchParser>(this);
    return *FFindParser;
}

TQuillDataset::~TQuillDataset()
{
    try {
        // Close, the temporary-table drop and the flag clearing each run in their own try block,
        // so a failure in one never skips the others or lets an exception leave the destructor.
        Close();
    } catch (const std::exception& e) {
        // A dataset that goes away cannot report a failed close any more.
        obEngineLogFailure("Closing a dataset of table", FTableName, e);
    } catch (...) {
    }
    // A temporary table made for this dataset (a statement's result) goes with it, whether a
    // query closed on it or not.
    try {
        DropTemporaryTable();
    } catch (const std::exception& e) {
        obEngineLogFailure("Dropping the temporary table", FTableName, e);
    } catch (...) {
    }
    try {
        // Clearing the last flag detaches the dataset from its database and closes it through the
        // session. The loop stops early once no flag is left.
        for (int32_t flag = 0; flag < 16 && FDBFlags != 0; ++flag)
            SetDBFlag(flag, false);
    } catch (...) {
    }
    // The dataset is taken off its database's list even if the flag clearing failed part-way.
    if (FDatabase != nullptr) {
        auto& list = FDatabase->FDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // The callbacks are cleared before the data source is dropped, so unhooking cannot call into a
    // dataset being destroyed.
    FMasterLink->OnMasterChange = nullptr;
    FMasterLink->OnMasterDisable = nullptr;
    FMasterLink->SetDataSource(nullptr);
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

// ---------------------------------------------------------------------------------------------
// Properties

TQuillSession& TQuillDataset::GetSession() const
{
    // Every record read asks for the session: the one found last serves while no session
    // came, went or was renamed since.
    TQuillSessionList& sessions = obSessions();
    // The session list version changes whenever sessions are added, removed or renamed. A matching
    // version lets the cached pointer be reused without a lookup.
    const uint64_t version = sessions.Version();
    if (FSession != nullptr && FSessionVersion == version)
        return *FSession;
    TQuillSession& session = sessions.GetSession(FSessionName);
    FSession = &session;
    FSessionVersion = version;
    return session;
}

void TQuillDataset::SetSessionName(const std::string& value)
{
    CheckInactive();
    FSessionName = value;
    // Clearing the pointer forces the next GetSession to look the new name up.
    FSession = nullptr;
    DataEvent(dePropertyChange, 0);
}

void TQuillDataset::SetDatabaseName(const std::string& value)
{
    // An unchanged value does not close the dataset.
    if (value == FDatabaseName)
        return;
    Close();
    FDatabaseName = value;
    // A name and a file name are never both kept: setting a non-empty one clears the other.
    if (!value.empty())
        FDatabaseFileName.clear();
}

void TQuillDataset::SetDatabaseFileName(const std::string& value)
{
    if (value == FDatabaseFileName)
        return;
    Close();
    FDatabaseFileName = value;
    if (!value.empty())
        FDatabaseName.clear();
}

void TQuillDataset::SetInMemory(bool value)
{
    if (value == FInMemory)
        return;
    const bool active = Active();
    Close();
    FInMemory = value;
    if (value)
        FTemporary = false;
    // The dataset is reopened only if it was open before, now in the new mode.
    if (active)
        Open();
}

void TQuillDataset::SetTemporary(bool value)
{
    // An open table is closed and reopened so the new store mode takes effect. Temporary and
    // in-memory are never both set.
    TQuillSessionLock lock(GetSession());
    if (FTableOpen) {
        CloseTable();
        FTemporary = value;
        if (value)
            FInMemory = false;
        OpenTable();
        return;
    }
    FTemporary = value;
    if (value)
        FInMemory = false;
}

void TQuillDataset::SetExclusive(bool value)
{
    CheckInactive();
    FExclusive = value;
}

bool TQuillDataset::Encrypted() const
{
    // While the table is open the table header answers; otherwise the value set on the dataset
    // does.
    if (FTableOpen && FDataManager != nullptr)
        return FDataManager->TableHeader().Encrypted != 0;
    return FEncrypted;
}

bool TQuillDataset::AutoIndexes() const
{
    if (!Active() || FDataManager == nullptr)
        return FAutoIndexes;
    // Counts index definitions whose names begin with "@". Indexes "@a", "@b" and "x" give 2,
    // which counts as automatic indexes; a single "@" index does not.
    int32_t count = 0;
    for (int i = 0; i < IndexDefs().Count(); ++i)
        if (StartsStr("@", IndexDefs()[i].Name()))
            ++count;
    return count > 1;
}

uint8_t TQuillDataset::BLOBCompression() const
{
    if (FTableOpen && FDataManager != nullptr)
        return FDataManager->TableHeader().BLOBCompression;
    return FBLOBCompression;
}

void TQuillDataset::SetBLOBCompression(uint8_t value)
{
    // Ignored while the table is open, because the value comes from the table's header then.
    if (!FTableOpen)
        FBLOBCompression = value;
}

int32_t TQuillDataset::BLOBBlockSize() const
{
    if (FTableOpen && FDataManager != nullptr)
        return FDataManager->BLOBFileHeader().BlockSize;
    return FBLOBBlockSize;
}

void TQuillDataset::SetBLOBBlockSize(int32_t value)
{
    // Ignored while the table is open, because the block size comes from the BLOB file header
    // then.
    if (!FTableOpen)
        FBLOBBlockSize = value;
}

uint8_t TQuillDataset::GetStoreMode() const
{
    // Temporary takes precedence over in-memory.
    if (FTemporary)
        return tsmTemporary;
    return FInMemory ? tsmMemory : tsmDatabase;
}

bool TQuillDataset::IsSupportedFieldType(int32_t fieldType)
{
    return std::any_of(SQLFieldTypes.begin(), SQLFieldTypes.end(),
        [fieldType](const TSQLFieldType& entry) { return entry.FieldType == fieldType; });
}

int32_t TQuillDataset::GetLastAutoInc() const
{
    // A closed table reports 0 without taking the session lock.
    if (!FTableOpen || FDataManager == nullptr)
        return 0;
    TQuillSessionLock lock(GetSession());
    return FDataManager->TableHeader().LastRecordId;
}

void TQuillDataset::SetLastAutoInc(int64_t value)
{
    TQuillSessionLock lock(GetSession());
    if (FDataManager == nullptr)
        Raise("Error in TQuillDataSet.SetLastAutoInc - table is not opened.");
    // Whether the visible list matched the table is checked before the change, since
    // SetLastRecordId moves the change counter.
    const bool current = FVisibleBuilt && FSeenChangeCounter == FDataManager->TableHeader().ChangeCounter;
    // Stores the value minus one, clamped to the int32 range: 100 stores 99, and values at or
    // below INT32_MIN store INT32_MIN.
    FDataManager->SetLastRecordId(static_cast<int32_t>(std::clamp<int64_t>(value - 1, INT32_MIN, INT32_MAX)));
    // The change counter moved, the records did not: a visible list that was current stays so
    // (a repair sets the next id before every record it posts).
    if (current)
        FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
}

// ---------------------------------------------------------------------------------------------
// Attachment to the database

std::string TQuillDataset::GetDatabasePath() const
{
    // The file name wins when both are set.
    return !FDatabaseFileName.empty() ? FDatabaseFileName : FDatabaseName;
}

void TQuillDataset::OpenDatabase()
{
    // The session is looked up by name directly here, not through the GetSession cache.
    TQuillSession& session = obSessions().GetSession(FSessionName);
    FDatabase = session.OpenDatabase(FDatabaseName, FDatabaseFileName, FOwner);
}

void TQuillDataset::FixDatabaseSession()
{
    // Only a dataset with both a session name and a database name is checked.
    if (FSessionName.empty() || FDatabaseName.empty())
        return;
    TQuillSession* session = obSessions().FindSession(FSessionName);
    // Nothing is done when the named session is unknown or already holds the database.
    if (session == nullptr || session->FindDatabase(FDatabaseName, FDatabaseFileName) != nullptr)
        return;
    // A database that only the default session holds is moved over so the named session can find
    // it.
    if (TQuillDatabase* database = obGetDefaultSession().FindDatabase(FDatabaseName, FDatabaseFileName))
        database->ReattachSession(true);
}

void TQuillDataset::SetDBFlag(int32_t flag, bool value)
{
    // Flags outside 0 to 15 are ignored.
    if (flag < 0 || flag > 15)
        return;
    const auto bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if ((FDBFlags & bit) != 0)
            return;
        // Setting the first flag opens the database, registers the dataset with it and takes its
        // manager. Later flags only add bits. For example, with dbfOpened set, setting dbfTable
        // reuses the same database.
        if (FDBFlags == 0) {
            FDBManager = nullptr;
            FixDatabaseSession();
            OpenDatabase();
            FDatabase->FDataSets.push_back(this);
            FDBManager = FDatabase->Manager();
        }
        FDBFlags = static_cast<uint16_t>(FDBFlags | bit);
        return;
    }
    if ((FDBFlags & bit) == 0)
        return;
    FDBFlags = static_cast<uint16_t>(FDBFlags & ~bit);
    // The database stays open while any other flag remains.
    if (FDBFlags != 0)
        return;
    // The fields are cleared before the session closes the database, so a failure there leaves no
    // stale pointers.
    TQuillDatabase* database = FDatabase;
    FDatabase = nullptr;
    FDBManager = nullptr;
    if (database == nullptr)
        return;
    auto& list = database->FDataSets;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    database->Session().CloseDatabase(database);
}

void TQuillDataset::Disconnect()
{
    TQuillSessionLock lock(GetSession());
    // The database is going: a handler that refuses the close, or a close that fails part-way,
    // does not keep the dataset on it. The first failure is reported once the dataset let go.
    std::exception_ptr failure;
    if (Active()) {
        try {
            Close();
        } catch (...) {
            failure = std::current_exception();
        }
        // If Close was refused or failed and left the dataset active, the state is forced to
        // inactive and the cursor closed, ignoring any error from that.
        if (Active()) {
            try {
                SetState(dsInactive);
                CloseCursor();
            } catch (...) {
            }
        }
    }
    // Whatever the dataset still held of the database goes with it.
    if (FTableOpen) {
        try {
            CloseTable();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (FDatabase != nullptr) {
        auto& list = FDatabase->FDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FDatabase = nullptr;
    FDBManager = nullptr;
    // All flags are dropped together without closing the database through the session, unlike
    // SetDBFlag.
    FDBFlags = 0;
    // The first failure is rethrown only after the dataset has let go of everything.
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillDataset::RegisterWithManager()
{
    // The database must already be attached, either by a flag or by the caller.
    if (FDBManager == nullptr)
        Raise("TQuillDataset.OpenTable - the database of the table is not connected.");
    FDBManager->ConnectDataset(*this);
    FRegistered = true;
}

void TQuillDataset::UnregisterFromManager()
{
    if (!FRegistered)
        return;
    FRegistered = false;
    // FRegistered is cleared before disconnecting, so a throw from DisconnectDataset cannot cause
    // a second disconnect.
    if (FDBManager != nullptr)
        FDBManager->DisconnectDataset(*this);
}

void TQuillDataset::ReleaseTableOnError()
{
    // Undoes whatever part of OpenTable had already succeeded.
    UnregisterFromManager();
    if (FDataManager != nullptr)
        obReleaseDataManager(FDataManager);
    FDataManager = nullptr;
    FFetchedRecord = -1;
    FTableOpen = false;
}

void TQuillDataset::OpenTable()
{
    TQuillSessionLock lock(GetSession());
    if (FTableOpen)
        return;
    // The dataset attaches itself to the database only if nothing had attached it yet, and then it
    // owns that flag.
    const bool tookFlag = FDBManager == nullptr;
    if (tookFlag)
        SetDBFlag(dbfOpened, true);
    int32_t result;
    try {
        RegisterWithManager();
        FDataManager = obGetDataManager(FTableName, FDBManager, true);
        FDataManager->SetRepairMode(FRepairOpen);
        // The data manager reports success or a failure code instead of throwing for known
        // failures.
        result = FDataManager->ConnectDataset(this);
    } catch (...) {
        ReleaseTableOnError();
        if (tookFlag)
            SetDBFlag(dbfOpened, false);
        throw;
    }
    if (result != dmOpenOK) {
        ReleaseTableOnError();
        if (tookFlag)
            SetDBFlag(dbfOpened, false);
        // Each known code gets its own message; any other code gives the generic error.
        switch (result) {
        case dmTableMissing:
            Raise("TQuillDataset.OpenTable - table " + Quoted(FTableName) + " does not exist.");
        case -2:
            Raise("TQuillDataset.OpenTable - no password specified.");
        case dmInvalidPassword:
            Raise("TQuillDataset.OpenTable - invalid password.");
        case dmFilesMissing:
            Raise("TQuillDataset.OpenTable - table " + Quoted(FTableName)
                + " does not exist or some files of table are missed or locked.");
        case dmBLOBMapDamaged:
            Raise("TQuillDataset.OpenTable - table " + Quoted(FTableName) + " has a corrupted blob headers.");
        default:
            Raise("TQuillDataset.OpenTable - error.");
        }
    }
    FTableOpen = true;
    // Records whether CloseTable must drop the dbfOpened flag again.
    FTableFlagTaken = tookFlag;
    if (FTemporaryTable && FDropOnClose && FInMemory)
        FDataManager->SetScratchTable(true);
    SetBookmarkSize(8);
    FVisibleBuilt = false;
    FVisible.clear();
    FCurrentPos = -1;
    FInsertPending = false;
    FRefetchCurrent = false;
    FBlobCache.clear();
    // The BLOB cache gets one slot per field, and only for tables with BLOB fields.
    if (FDataManager->Layout().HasBLOBFields)
        FBlobCache.resize(static_cast<size_t>(FDataManager->Layout().FieldCount()));
    if (FRefreshIndexDefs)
        UpdateIndexDefsFromHeaders();
}

void TQuillDataset::CloseTable()
{
    TQuillSessionLock lock(GetSession());
    FBlobCache.clear();
    std::exception_ptr failure;
    if (FDataManager != nullptr) {
        try {
            // The data manager is released even when disconnect fails, and the close continues.
            FDataManager->DisconnectDataset(this);
        } catch (...) {
            // A failed flush of the last close: the table is closed; report it at the end.
            failure = std::current_exception();
        }
        obReleaseDataManager(FDataManager);
    }
    FDataManager = nullptr;
    FFetchedRecord = -1;
    UnregisterFromManager();
    // State cleanup follows so the dataset is fully closed even when a failure is pending.
    FOpenedOnce = false;
    FTableOpen = false;
    FFilterCompiled = false;
    FFindCompiled = false;
    FVisible.clear();
    FCurrentPos = -1;
    FFindList.clear();
    FDirectReadCachedRecNo = -1;
    // Read-only forced by a read-only manager lasts only for this open.
    if (FReadOnlyForced) {
        FReadOnly = false;
        FReadOnlyForced = false;
    }
    // The flag is dropped only if this open took it.
    if (FTableFlagTaken) {
        FTableFlagTaken = false;
        SetDBFlag(dbfOpened, false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillDataset::FlushTable()
{
    TQuillSessionLock lock(GetSession());
    if (FDataManager != nullptr)
        FDataManager->FlushBuffers();
}

bool TQuillDataset::IsTableEncrypted()
{
    // An open table answers directly.
    if (Active() && FDataManager != nullptr) {
        TQuillSessionLock lock(GetSession());
        return FDataManager->IsTableEncrypted();
    }
    try {
        TQuillSessionLock lock(GetSession());
        // A closed dataset attaches to its database only for the check and detaches on every path.
        // Any failure, including one when attaching, reports the table as encrypted.
        SetDBFlag(dbfTable, true);
        bool encrypted = true;
        try {
            TDataManagerScope manager(FTableName, FDBManager);
            encrypted = manager->IsTableEncrypted();
        } catch (...) {
            SetDBFlag(dbfTable, false);
            throw;
        }
        SetDBFlag(dbfTable, false);
        return encrypted;
    } catch (...) {
        return true;
    }
}

bool TQuillDataset::Exists()
{
    // An open dataset exists without a check.
    if (Active())
        return true;
    TQuillSession& session = GetSession();
    TQuillSessionLock lock(session);
    const std::string fileName = FTableName + ".dat";
    auto ask = [&](TQuillDatabaseManager& manager) {
        // The memory store is asked only for an in-memory dataset with no database file. Otherwise
        // mode 0 asks the manager's own store.
        const uint8_t mode = FInMemory && FDatabaseFileName.empty() ? tsmMemory : 0;
        return manager.FileExists(fileName, mode);
    };
    if (TQuillDatabase* database = session.FindDatabase(FDatabaseName, FDatabaseFileName)) {
        // A connected database is asked directly. A closed one is opened only for the check and
        // closed again, also when the check throws.
        if (database->Connected())
            return ask(*database->Manager());
        if (!database->DatabaseExists())
            return false;
        database->Open();
        bool exists = false;
        try {
            exists = ask(*database->Manager());
        } catch (...) {
            database->Close();
            throw;
        }
        database->Close();
        return exists;
    }
    // With no database found, a temporary component with a random name is made for this check. The
    // database name is used as its directory when it is a path.
    TQuillDatabase temporary(session);
    temporary.SetDatabaseName(obRandomName("temp"));
    temporary.SetDatabaseFileName(FDatabaseFileName);
    if (FDatabaseFileName.empty() && obIsPathName(FDatabaseName) && !FDatabaseName.empty())
        temporary.SetDirectory(FDatabaseName);
    temporary.SetKeepConnection(true);
    temporary.SetTemporary(true);
    if (!temporary.DatabaseExists())
        return false;
    temporary.Open();
    const bool exists = ask(*temporary.Manager());
    temporary.Close();
    return exists;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TQuillDataset::OpenCursor(bool infoQuery)
{
    // The database is attached before the framework opens the cursor, so InternalOpen finds a
    // manager.
    SetDBFlag(dbfOpened, true);
    TDataSet::OpenCursor(infoQuery);
}

void TQuillDataset::CloseCursor()
{
    std::exception_ptr failure;
    try {
        TDataSet::CloseCursor();
    } catch (...) {
        failure = std::current_exception();
    }
    // During a reopen with the table still open, the flag is kept so the database stays attached.
    if (!FReopenInProgress || !FTableOpen)
        SetDBFlag(dbfOpened, false);
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillDataset::InternalOpen()
{
    TQuillSessionLock lock(GetSession());
    FRepositionId = -1;
    BeginVisibleRecordsUpdate();
    try {
        // A reopen keeps the open table and its change counter; only a real open reads the counter
        // afresh.
        if (!FReopenInProgress) {
            OpenTable();
            FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
        }
        FTableOpen = true;
        InternalInitFieldDefs();
        if (DefaultFields())
            CreateFields();
        if (!FSkipFieldBinding)
            BindFields(true);
        // The buffer holds the record, 8 more bytes, then the calculated fields. RecordSize 120
        // and CalcFieldsSize 16 give 144; a negative calculated size counts as 0.
        FRecordBufferSize = RecordSize() + 8 + std::max(CalcFieldsSize(), 0);
        FOpenedOnce = true;
        // The index number kept from before the close names no index when the table lost
        // indexes meanwhile.
        if (FActiveIndex >= FDataManager->IndexCount())
            FActiveIndex = 0;
        // IndexName is compared without regard to case and takes precedence over IndexFieldNames.
        // With neither set, the first index is used.
        if (!FIndexName.empty()) {
            bool found = false;
            for (int i = 0; i < IndexDefs().Count() && !found; ++i)
                found = AnsiLowerCase(IndexDefs()[i].Name()) == AnsiLowerCase(FIndexName);
            if (!found)
                Raise("TQuillDataSet.InternalOpen - Invalid index name '" + FIndexName + "'");
            OpenIndex(FIndexName, -1);
        } else if (!FIndexFieldNames.empty()) {
            const int32_t index = FindIndexForFields(FIndexFieldNames, "*", true);
            if (index < 0)
                Raise("Index for fields " + Quoted(FIndexFieldNames) + " does not exist.");
            OpenIndex({}, index);
        } else {
            FActiveIndex = 0;
            FIndexOpened = true;
        }
        // Key buffers come after the index choice, because their field count is that of the active
        // index.
        AllocKeyBuffers();
        FRangeActive = false;
    } catch (...) {
        // The error that ended the open is the one reported, not one of the rebuild after it.
        try {
            EndVisibleRecordsUpdate(true);
        } catch (...) {
        }
        throw;
    }
    // The visible list is rebuilt only now that the index is chosen.
    EndVisibleRecordsUpdate(false);
    // The framework fetches from before the first record.
    FCurrentPos = -1;
}

void TQuillDataset::InternalClose()
{
    TQuillSessionLock lock(GetSession());
    FreeKeyBuffers();
    // Fields are unbound before default fields are destroyed, then the table is closed unless a
    // reopen keeps it.
    if (!FSkipFieldBinding)
        BindFields(false);
    if (DefaultFields())
        DestroyFields();
    if (FTableOpen && !FReopenInProgress)
        CloseTable();
    FFieldListActive = false;
}

int32_t TQuillDataset::FieldDefSize(const FieldHeaderType& header)
{
    // A string loses one byte of its width, a wide string two, and bytes keep it all. A string of
    // width 21 gives size 20, and other types give 0.
    if (header.FieldType == ftString)
        return header.Width - 1;
    if (header.FieldType == ftWideString)
        return header.Width - 2;
    if (header.FieldType == ftBytes)
        return header.Width;
    return 0;
}

void TQuillDataset::AddFieldDef(TFieldDefs& defs, const std::string& name, int32_t tableFieldNo)
{
    const FieldHeaderType& header = FDataManager->FieldHeaders()[static_cast<size_t>(tableFieldNo)];
    defs.Add(name, static_cast<TFieldType>(header.FieldType), FieldDefSize(header), header.Required != 0);
}

void TQuillDataset::WithTableOpen(const std::function<void()>& work)
{
    TQuillSessionLock lock(GetSession());
    // The table is opened only if it is not open, and then closed again afterwards, including when
    // the work throws.
    const bool opened = !FTableOpen || FDataManager == nullptr;
    if (opened)
        OpenTable();
    try {
        work();
    } catch (...) {
        if (opened)
            CloseTable();
        throw;
    }
    if (opened)
        CloseTable();
}

void TQuillDataset::InternalInitFieldDefs()
{
    if (FFieldListActive)
        return;
    WithTableOpen([this] {
        // Definitions read from the same state of the table and not changed since stay.
        const uint64_t stamp = FDataManager->DefinitionsStamp();
        // A stamp of 0 never counts as a match, so the definitions are rebuilt.
        if (FieldDefs().Updated() && stamp != 0 && stamp == FFieldDefsStamp)
            return;
        FieldDefs().Clear();
        FFullFieldDefs->Clear();
        const auto& headers = FDataManager->FieldHeaders();
        for (size_t f = 0; f < headers.size(); ++f) {
            // Stored names are converted from code page 1252 to UTF-8, and both lists receive the
            // same definitions.
            const std::string name = Cp1252ToUtf8(headers[f].Name);
            AddFieldDef(FieldDefs(), name, static_cast<int32_t>(f));
            AddFieldDef(*FFullFieldDefs, name, static_cast<int32_t>(f));
        }
        // An exposed record id is added last as an auto-increment field that is not required.
        if (FDataManager->TableHeader().IdMode == IdModeExposed) {
            FieldDefs().Add(FDataManager->IdFieldName(), ftAutoInc, 0, false);
            FFullFieldDefs->Add(FDataManager->IdFieldName(), ftAutoInc, 0, false);
        }
        FieldDefs().SetUpdated(true);
        FFieldDefsStamp = stamp;
    });
}

// ---------------------------------------------------------------------------------------------
// Record buffers

int32_t TQuillDataset::RecordSize() const
{
    return FDataManager != nullptr ? FDataManager->Layout().RecordSize : 0;
}

int32_t TQuillDataset::BufferRecordId(const uint8_t* buffer) const
{
    return FDataManager->Layout().RecordId(buffer);
}

void TQuillDataset::SetBufferRecordId(uint8_t* buffer, int32_t id) const
{
    FDataManager->Layout().SetRecordId(buffer, id);
}

void TQuillDataset::InitRecordImage(uint8_t* record) const
{
    const TobRecordLayout& layout = FDataManager->Layout();
    // The image is zeroed, every field is marked null, and the record gets the id the data manager
    // proposes next.
    std::memset(record, 0, static_cast<size_t>(layout.RecordSize));
    for (int32_t f = 0; f < layout.FieldCount(); ++f)
        layout.SetNull(record, f, true);
    layout.SetRecordId(record, FDataManager->ProposedRecordId());
}

TRecordBuffer TQuillDataset::AllocRecordBuffer()
{
    // At least 8 bytes are allocated, zero-filled, and an allocation failure is raised instead of
    // returning null.
    auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(std::max(FRecordBufferSize, 8))]();
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.AllocRecordBuffer - AllocMem returns 0 pointer.");
    return buffer;
}

void TQuillDataset::FreeRecordBuffer(TRecordBuffer& buffer)
{
    delete[] buffer;
    // The caller's pointer is set to null after the buffer is freed.
    buffer = nullptr;
}

int TQuillDataset::GetRecordSize()
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.GetRecordSize - no table was opened.");
    return FRecordBufferSize;
}

int TQuillDataset::GetRecordCount()
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.GetRecordCount - no table was opened.");
    TQuillSessionLock lock(GetSession());
    // Before counting, the visible list is brought up to date with the table's changes.
    RefreshIfChanged();
    return VisibleCount();
}

void TQuillDataset::InternalInitRecord(TRecordBuffer buffer)
{
    InitRecordImage(buffer);
}

void TQuillDataset::ClearCalcFields(TRecordBuffer buffer)
{
    // The calculated fields start after the record and the 8 extra bytes, the same layout as
    // FRecordBufferSize.
    if (CalcFieldsSize() > 0)
        std::memset(buffer + RecordSize() + 8, 0, static_cast<size_t>(CalcFieldsSize()));
}

// The framework takes the buffer and calculates nothing in its internal-calculation state.
void TQuillDataset::SetCalcBuffer(TRecordBuffer buffer)
{
    // The previous state is restored after the calculation.
    const TDataSetState state = SetTempState(dsInternalCalc);
    TDataSet::CalculateFields(buffer);
    RestoreState(state);
}

void TQuillDataset::AllocKeyBuffers()
{
    // The blocks of the last open are taken again: a query opened for each lookup allocates
    // none.
    FKeyBuffers = std::move(FSpareKeyBuffers);
    // There are always four key buffers. Each starts as a copy of the first one's initialized
    // record image and uses the active index's field count.
    FKeyBuffers.resize(4);
    TQuillKeyBuffer& first = FKeyBuffers[0];
    first.Record.assign(static_cast<size_t>(FRecordBufferSize), 0);
    InitRecordImage(first.Record.data());
    const int32_t fieldCount = GetActiveIndexFieldCount();
    for (TQuillKeyBuffer& key : FKeyBuffers) {
        key.Modified = false;
        key.Exclusive = false;
        key.FieldCount = fieldCount;
        if (&key != &first)
            key.Record = first.Record;
    }
    // The lookup key is made current.
    FCurrentKey = kiLookup;
}

void TQuillDataset::FreeKeyBuffers()
{
    // The buffers are kept for the next open instead of freed.
    FSpareKeyBuffers = std::move(FKeyBuffers);
    FKeyBuffers.clear();
}

TQuillKeyBuffer& TQuillDataset::CurrentKey() const
{
    if (FKeyBuffers.empty())
        Raise("Error in TQuillDataSet - the key buffers are not allocated (the dataset is closed).");
    // The buffers are indexed by FCurrentKey, which AllocKeyBuffers resets to kiLookup.
    return const_cast<TQuillKeyBuffer&>(FKeyBuffers[FCurrentKey]);
}

// ---------------------------------------------------------------------------------------------
// Index maintenance on an open table

void TQuillDataset::InternalAddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
    const std::string& descFields, const std::string& caseInsFields)
{
    TQuillSessionLock lock(GetSession());
    if (!FTableOpen)
        Raise("Error in TQuillDataset.InternalAddIndex - table is not opened.");
    // The index file of a read-only table is never written: the index would be gone at the next open.
    CheckWritable("InternalAddIndex");
    // An index of a name the engine keeps for its own would be gone at the next open or restructure.
    TQuillDataManager::CheckUserIndexName("TQuillDataset.InternalAddIndex", name);
    // Each index option maps to its own header bit; options with no bit are not passed on.
    uint8_t bits = 0;
    if (options.Contains(ixPrimary))
        bits |= ixPrimaryBit;
    if (options.Contains(ixUnique))
        bits |= ixUniqueBit;
    if (options.Contains(ixDescending))
        bits |= ixDescendingBit;
    if (options.Contains(ixCaseInsensitive))
        bits |= ixCaseInsensitiveBit;
    FDataManager->AddIndex(name, fields, false, caseInsFields, descFields, bits);
    UpdateIndexDefsFromHeaders();
    // The index change moves the change counter, and the visible list is marked as still current.
    FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
}

std::string TQuillDataset::CreateTemporaryIndex(
    const std::string& fields, const std::string& descFields, const std::string& caseInsFields)
{
    TQuillSessionLock lock(GetSession());
    if (!FTableOpen)
        Raise("Error in TQuillDataset.CreateTemporaryIndex - table is not opened.");
    // A temporary index is not checked for writability.
    return FDataManager->CreateTemporaryIndex(fields, descFields, caseInsFields);
}

void TQuillDataset::InternalDeleteIndex(const std::string& name)
{
    TQuillSessionLock lock(GetSession());
    if (!FTableOpen)
        Raise("Error in TQuillDataset.InternalDeleteIndex - table is not opened.");
    CheckWritable("InternalDeleteIndex");
    // An index cannot be deleted while another dataset shares the table's data manager.
    if (FDataManager->DatasetCount() > 1)
        Raise("TQuillDataSet.InternalDeleteIndex - Table is busy, table " + FTableName);
    const int32_t deleted = FDataManager->DeleteIndex(name, false);
    // Indexes after the deleted one move down by one. If the active index is 3 and index 1 is
    // deleted, the active index becomes 2.
    if (deleted == FActiveIndex) {
        // The order the dataset was set to is gone: it runs on the first index, and its
        // IndexName or IndexFieldNames no longer name an order that the next open could take.
        ForgetMasterCondition();
        ResetIndexOrder();
        FIndexName.clear();
        FIndexFieldNames.clear();
    } else if (deleted < FActiveIndex) {
        // The indexes after the deleted one moved down by one number.
        --FActiveIndex;
    }
    // The distinct index number is dropped, since index numbers may have shifted.
    FDistinctIndex = -1;
    UpdateIndexDefsFromHeaders();
    BuildVisibleRecords();
    // The current record is repositioned only for an open dataset that is not in a batched update.
    if (Active() && !IsVisibleRecordsUpdating()) {
        RefreshActiveRecord();
        ResyncAfterListChange(true);
    }
}

void TQuillDataset::UpdateIndexDefs()
{
    TQuillSessionLock lock(GetSession());
    UpdateIndexDefsFromHeaders();
}

void TQuillDataset::GetIndexNames(std::vector<std::string>& list)
{
    // The definitions are refreshed from the table headers before the names are listed.
    UpdateIndexDefs();
    list.clear();
    for (int i = 0; i < IndexDefs().Count(); ++i)
        list.push_back(IndexDefs()[i].Name());
}

// ---------------------------------------------------------------------------------------------
// Temporary tables

void TQuillDataset::CreateTemporaryTable(int32_t recordsPerCachePage)
{
    Close();
    FRecordsPerCachePage = recordsPerCachePage;
    FInMemory = true;
    FTemporary = false;
    FAutoIndexes = false;
    FDatabaseName.clear();
    // Random names are drawn until one names no existing table. Since FInMemory is already set and
    // there is no file name, Exists checks the memory store.
    do {
        FTableName = obRandomName("@TABLE");
    } while (Exists());
    InternalCreateTable();
    // The table is marked for dropping only after it was created, so a failed create leaves
    // nothing to drop.
    FDropOnClose = true;
    FTemporaryTable = true;
    FNoProgressWindow = true;
}

void TQuillDataset::DropTemporaryTable()
{
    // Only a table this dataset created with CreateTemporaryTable is dropped.
    if (!FDropOnClose)
        return;
    Close();
    InternalDeleteTable();
    FDropOnClose = false;
}

// ---------------------------------------------------------------------------------------------
// Master-detail

TDataSource* TQuillDataset::GetDataSource() const
{
    return FMasterLink->DataSource();
}

void TQuillDataset::SetMasterSource(TDataSource* value)
{
    // A source linked back to this dataset is refused.
    if (value != nullptr && IsLinkedTo(value))
        Raise("TQuillDataSet.SetDataSource - Invalid DataSource");
    FMasterLink->SetDataSource(value);
}

const std::string& TQuillDataset::MasterFields() const
{
    return FMasterLink->FieldNames();
}

void TQuillDataset::SetMasterFields(const std::string& value)
{
    FMasterLink->SetFieldNames(value);
}

const std::string& TQuillDataset::MasterCondition() const
{
    return FMasterCondition;
}

void TQuillDataset::MasterChanged()
{
    TQuillSessionLock lock(GetSession());
    // The current record is read anew under the other master: a record being edited or
    // inserted is posted first, as before a scroll of the master.
    if (Active()) {
        // An edit or insert in progress is posted before the detail follows the new master.
        CheckBrowseMode();
        DoBeforeScroll();
    }
    if (!FTableOpen || !Active() || !IsMasterDetailActive())
        BuildMasterCondition();
    // The visible list and current record are rebuilt only while the table is open and the dataset
    // is active.
    if (FTableOpen && Active()) {
        BuildVisibleRecords();
        RefetchCurrent();
        Resync({});
        DoAfterScroll();
    }
}

void TQuillDataset::MasterDisabled()
{
    TQuillSessionLock lock(GetSession());
    // With the table closed, there is nothing to rebuild.
    if (!FTableOpen)
        return;
    if (Active())
        CheckBrowseMode();
    BuildVisibleRecords();
    if (Active()) {
        RefetchCurrent();
        Resync({});
    }
}

bool TQuillDataset::MasterRefresh()
{
    // False when the link is inactive or has no fields; nothing is refreshed then.
    if (!FMasterLink->Active() || FMasterLink->Fields().empty())
        return false;
    const bool active = Active();
    if (active)
        DoBeforeScroll();
    // The master is refreshed first, so the condition is built from its current values.
    if (TDataSet* master = FMasterLink->DataSet())
        master->Refresh();
    BuildMasterCondition();
    BuildVisibleRecords();
    if (active) {
        RefreshActiveRecord();
        ResyncAfterListChange(true);
        DoAfterScroll();
    }
    return true;
}

void TQuillDataset::DoOnNewRecord()
{
    // Master values are copied into the detail's index fields by position; a missing index field
    // at a position is skipped.
    if (FMasterLink->Active() && !FMasterLink->Fields().empty() && IsMasterDetailActive()) {
        const auto& masters = FMasterLink->Fields();
        for (size_t i = 0; i < masters.size(); ++i) {
            TField* detail = GetIndexField(static_cast<int32_t>(i));
            if (detail == nullptr)
                continue;
            TField* master = masters[i];
            // The new record stands under this master only with its value as it is: one the
            // detail field would round, cut or not hold at all is refused, never stored as the
            // value of another master or of none.
            std::string reason;
            try {
                // Large integers are copied as 64-bit values, and a null master clears the detail
                // field.
                if (detail->DataType() == ftLargeint) {
                    if (master->IsNull())
                        detail->Clear();
                    else
                        detail->SetAsLargeInt(master->AsLargeInt());
                } else {
                    detail->Assign(*master);
                }
            } catch (const ERangeError&) {
                reason = std::string("it is out of the range of ") + obFieldTypeName(detail->DataType());
            }
            if (reason.empty() && !master->IsNull())
                obHoldsValueOf(*master, *detail, reason);
            if (!reason.empty())
                Raise("Field " + Quoted(detail->FieldName()) + " cannot keep the value " + Quoted(master->AsString())
                    + " of master field " + Quoted(master->FieldName()) + ": " + reason + ".");
        }
    }
    // The framework's new-record handling runs after the master values are in place.
    TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------------------------------------
// Progress

void TQuillDataset::DoProgress(double percent)
{
    // Nothing happens unless a handler is set.
    if (OnProgress)
        OnProgress(*this, percent, FProgressProcess);
}

void TQuillDataset::BuildIndexesProgress(bool start, bool finish, double percent)
{
    DoBuildIndexesProgress(start, finish, percent);
}

void TQuillDataset::DoBuildIndexesProgress(bool start, bool finish, double percent)
{
    if (OnBuildIndexesProgress)
        OnBuildIndexesProgress(*this, percent, start, finish);
}

// ---------------------------------------------------------------------------------------------
// Provider operations

int TQuillDataset::PSExecuteStatement(const std::string& sql, TParams* params, TDataSet** resultSet)
{
    if (resultSet != nullptr)
        *resultSet = nullptr;
    // A provider flag that was already held is left in place; only a flag taken here is dropped
    // again, on success or failure.
    const bool had = (FDBFlags & (1u << dbfProvider)) != 0;
    SetDBFlag(dbfProvider, true);
    int32_t rows = 0;
    try {
        TQuillQueryFactory factory = obQueryFactory();
        if (factory == nullptr)
            Raise("TQuillDataset.PSExecuteStatement - no query component is available.");
        // The query is made by the registered factory and gets this dataset's database, session
        // and in-memory settings.
        std::unique_ptr<TQuillDataset> query = factory();
        query->SetInMemory(FInMemory);
        query->SetDatabaseName(FDatabaseName);
        query->SetDatabaseFileName(FDatabaseFileName);
        query->SetSessionName(FSessionName);
        rows = query->ExecuteStatement(sql, params);
    } catch (...) {
        if (!had)
            SetDBFlag(dbfProvider, false);
        throw;
    }
    if (!had)
        SetDBFlag(dbfProvider, false);
    return rows;
}

int32_t TQuillDataset::ExecuteStatement(const std::string& sql, const TParams* params)
{
    (void)sql;
    (void)params;
    // A plain dataset always raises here.
    Raise("TQuillDataset.ExecuteStatement - this dataset does not run SQL statements.");
}

bool TQuillDataset::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta)
{
    if (!OnUpdateRecord)
        return false;
    // The handler starts with uaFail, and only uaApplied counts as done.
    TUpdateAction action = uaFail;
    OnUpdateRecord(delta, updateKind, action);
    return action == uaApplied;
}

// ---------------------------------------------------------------------------------------------
// Free helpers

int32_t obFindIndexDef(
    TQuillDataset& dataset, const std::string& fields, const std::string& descFields, const std::string& caseInsFields)
{
    // All three field lists are compared without regard to case. The first matching definition's
    // position is returned, or -1 if none matches.
    const std::string upperFields = AnsiUpperCase(fields);
    const std::string upperDesc = AnsiUpperCase(descFields);
    const std::string upperCase = AnsiUpperCase(caseInsFields);
    const TIndexDefs& defs = dataset.IndexDefs();
    for (int i = 0; i < defs.Count(); ++i)
        if (AnsiUpperCase(defs[i].Fields()) == upperFields && AnsiUpperCase(defs[i].CaseInsFields()) == upperCase
            && AnsiUpperCase(defs[i].DescFields()) == upperDesc)
            return i;
    return -1;
}

} // namespace quill
