#include "db/tables/QuillDatabase.h"

#include "db/storage/QSingleFileSystem.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTable.h"
#include "db/ui/QTblUICallbacks.h"
#include "db/tables/QuillDatasetSupport.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace quill {

using support::Quoted;
using support::Raise;
using support::TRestoreValue;
using platform::AnsiSameText;

namespace {

// Releases the database manager when the scope ends, also by an exception.
class TReleaseManagerGuard {
public:
    explicit TReleaseManagerGuard(std::function<void()> release)
        : FRelease(std::move(release))
    {
    }
    ~TReleaseManagerGuard()
    {
        try {
            FRelease();
        } catch (...) {
        }
    }
    TReleaseManagerGuard(const TReleaseManagerGuard&) = delete;
    TReleaseManagerGuard& operator=(const TReleaseManagerGuard&) = delete;

private:
    std::function<void()> FRelease;
};

// Whether the password opens the container of the store.
bool PasswordOpens(TAbstractPlainFileSystem* store, const std::string& password)
{
    auto* container = dynamic_cast<TQSFSPlainFileSystem*>(store);
    return container != nullptr && container->Container().PasswordOpens(password);
}

// The line a cancelled compact or repair ends its log with: the container puts the original
// file back only when the cancel came while it was rebuilt.
std::string CancelledText(const char* method, bool restored)
{
    return std::string("\r\n") + method + (restored ? " cancelled. Original database file restored." : " cancelled.");
}

} // namespace

TQuillDatabase::TQuillDatabase(TQuillOwner* owner)
    : TQuillDatabase(obGetDefaultSession(), owner)
{
}

TQuillDatabase::TQuillDatabase(TQuillSession& session, TQuillOwner* owner)
    : FOwner(owner)
    , FSession(&session)
{
    FSessionName = session.SessionName();
    session.AddDatabase(this);
    if (owner != nullptr)
        owner->Insert(this);
}

TQuillDatabase::~TQuillDatabase()
{
    FDestroying = true;
    try {
        Close();
    } catch (...) {
        // A database that goes away cannot report a failed close any more.
    }
    // No dataset keeps pointing at a database that is gone, connected or not.
    try {
        CloseDataSets();
    } catch (...) {
    }
    if (FSession != nullptr)
        FSession->RemoveDatabase(this);
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TQuillDatabase::CheckInactive() const
{
    if (Connected())
        throw QTblException(1080, FName);
}

void TQuillDatabase::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TQuillDatabase::SetDatabaseName(const std::string& value)
{
    if (value == FDatabaseName)
        return;
    CheckInactive();
    ValidateName(value);
    // The folder the old name named goes with it; one set on its own stays.
    if (!FDirectory.empty() && FDirectory == FDatabaseName)
        FDirectory.clear();
    FDatabaseName = value;
}

void TQuillDatabase::SetDatabaseFileName(const std::string& value)
{
    if (value == FDatabaseFileName)
        return;
    Close();
    FDatabaseFileName = value;
    if (!value.empty())
        FDirectory.clear();
}

void TQuillDatabase::SetDirectory(const std::string& value)
{
    if (value == FDirectory)
        return;
    CheckInactive();
    FDirectory = value;
    if (!value.empty())
        FDatabaseFileName.clear();
}

void TQuillDatabase::SetInMemory(bool value)
{
    if (value == FInMemory)
        return;
    CheckInactive();
    FInMemory = value;
}

void TQuillDatabase::SetKeepConnection(bool value)
{
    if (value == FKeepConnection)
        return;
    FKeepConnection = value;
    if (!value && FRefCount == 0)
        Close();
}

void TQuillDatabase::SetSessionName(const std::string& value)
{
    CheckInactive();
    if (value == FSessionName)
        return;
    FSessionName = value;
    if (!FDestroying)
        CheckSessionName(false);
}

// The name must not be another database's of the session, unless both share their handle; an
// unused temporary database of that name makes room.
void TQuillDatabase::ValidateName(const std::string& name)
{
    if (name.empty() || FSession == nullptr)
        return;
    TQuillDatabase* other = FSession->FindDatabase(name, {});
    if (other == nullptr || other == this || (other->FHandleShared && FHandleShared))
        return;
    if (other->FTemporary && other->FRefCount == 0) {
        FSession->FreeDatabase(other);
        return;
    }
    throw QTblException(1082, FName, {name});
}

void TQuillDatabase::CheckDatabaseName()
{
    if (FDatabaseName.empty() && !FTemporary)
        throw QTblException(1081, FName);
}

void TQuillDatabase::CheckSessionName(bool activate)
{
    TQuillSession& session = obSessions().GetSession(FSessionName);
    if (&session != FSession) {
        if (FSession != nullptr)
            FSession->RemoveDatabase(this);
        FSession = &session;
        session.AddDatabase(this);
        try {
            ValidateName(FDatabaseName);
        } catch (...) {
            FDatabaseName.clear();
            throw;
        }
    }
    if (activate)
        session.SetActive(true);
}

void TQuillDatabase::ReattachSession(bool activate)
{
    CheckSessionName(activate);
}

// ---------------------------------------------------------------------------------------------
// Connection

void TQuillDatabase::AttachManager(TQuillDatabaseManager* shared)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    TQuillDatabaseManager* manager = shared != nullptr ? shared : obGetDatabaseManager(*this);
    FManager = manager;
    try {
        manager->ConnectDatabase(*this);
    } catch (...) {
        FManager = nullptr;
        manager->FreeWhenUnused();
        throw;
    }
}

void TQuillDatabase::ReleaseManager()
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    TQuillDatabaseManager* manager = FManager;
    FManager = nullptr;
    if (FReadOnlyForced) {
        FReadOnly = false;
        FReadOnlyForced = false;
    }
    if (manager != nullptr)
        manager->DisconnectDatabase(*this);
}

std::string TQuillDatabase::ContainerPassword(const char* method) const
{
    if (!platform::IsCp1252Text(FPassword))
        Raise(std::string("TQuillDatabase.") + method
            + " - The password contains characters that a database password cannot hold.");
    std::string bytes = platform::Utf8ToCp1252(FPassword);
    if (bytes.size() > static_cast<std::size_t>(QSFSMaxPasswordLength))
        Raise("Password length should be shorter then " + std::to_string(QSFSMaxPasswordLength));
    return bytes;
}

TAbstractPlainFileSystem* TQuillDatabase::FetchContainer(const char* method)
{
    const std::string password = ContainerPassword(method);
    bool readOnly = FReadOnly;
    TAbstractPlainFileSystem* store
        = obPFSManager().GetPFSHandle(FDatabaseFileName, password, fsmSingleFile, readOnly, FInMemory, dfmNormal);
    return PasswordOpens(store, password) ? store : nullptr;
}

void TQuillDatabase::Open()
{
    if (Connected())
        return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (FHandleShared) {
        for (TQuillDatabase* other : FSession->Databases()) {
            if (other != this && other->Connected() && other->FHandleShared
                && AnsiSameText(other->FDatabaseName, FDatabaseName)) {
                AttachManager(other->FManager);
                return;
            }
        }
    }
    TQuillSessionLock lock(*FSession);
    if (FDatabaseName.find_first_of(":\\/") != std::string::npos)
        FDirectory = FDatabaseName;
    if (!FDirectory.empty()) {
        if (!platform::DirectoryExists(FDirectory))
            Raise("TQuillDatabase.Open - Directory " + Quoted(FDirectory) + " doesn't exist.");
        AttachManager();
    } else if (!FDatabaseFileName.empty()) {
        // A database in memory comes from its file on disk when there is one (the store loads
        // it); only without one is it made, empty.
        if (!platform::FileExists(FDatabaseFileName) && (!FInMemory || !DatabaseExists()))
            CreateDatabase();
        AttachManager();
        // A file that cannot be opened leaves the component disconnected.
        try {
            if (!FInMemory && !TQSingleFileSystem::IsContainerEncrypted(FDatabaseFileName))
                FPassword.clear();
            TAbstractPlainFileSystem* store = FManager->GetFileStore(fsmSingleFile);
            if (store == nullptr) {
                if (!FInMemory && obPFSManager().InUseByAnotherProcess(FDatabaseFileName))
                    throw EQuillDatabaseInUse(
                        "TQuillDatabase.Open - Database file is in use by another process.");
                if (!FInMemory && obPFSManager().VolumeFull(FDatabaseFileName))
                    throw EQuillDatabaseVolumeFull(
                        "TQuillDatabase.Open - No space left on the volume of the database file.");
            }
            // The container may have been opened by another component (or be a database in
            // memory that outlived its components): it is shared only with a password that
            // opens it. A database the session made for a dataset has no password of its own
            // and works with the container as it is open.
            if (store == nullptr || (!FTemporary && !PasswordOpens(store, ContainerPassword("Open"))))
                Raise("TQuillDatabase.Open - Invalid password or corrupted database file.");
        } catch (...) {
            ReleaseManager();
            throw;
        }
    } else {
        AttachManager();
    }
    FSession->DBNotification(dbOpen, this);
}

void TQuillDatabase::Close()
{
    if (!Connected())
        return;
    if (FSession != nullptr)
        FSession->DBNotification(dbClose, this);
    // A dataset that fails to close still lets go of the database; the database closes and the
    // failure is reported afterwards.
    std::exception_ptr failure;
    try {
        CloseDataSets();
    } catch (...) {
        failure = std::current_exception();
    }
    if (FManager != nullptr)
        obCloseParkedTables(FManager);
    ReleaseManager();
    FRefCount = 0;
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillDatabase::CloseDataSets()
{
    std::exception_ptr failure;
    while (!FDataSets.empty()) {
        TQuillDataset* dataset = FDataSets.back();
        try {
            dataset->Disconnect();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // Disconnect takes the dataset off the list; make sure of it.
        FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataset), FDataSets.end());
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillDatabase::SetHandle(TQuillDatabaseManager* manager)
{
    Close();
    if (manager == nullptr)
        return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (manager->SessionManager() != FSession->GetSessionManager())
        throw QTblException(1084, FName);
    AttachManager(manager);
    FSession->DBNotification(dbOpen, this);
}

bool TQuillDatabase::DatabaseExists()
{
    if (Connected())
        return FManager->DatabaseExists();
    if (FDatabaseFileName.empty())
        return !FDirectory.empty() ? platform::DirectoryExists(FDirectory)
                                   : (FDatabaseName.find_first_of(":\\/") != std::string::npos
                                           ? platform::DirectoryExists(FDatabaseName)
                                           : platform::AnsiUpperCase(FDatabaseName) == "MEMORY");
    if (FInMemory)
        return obPFSManager().FindPFS(FDatabaseFileName, fsmSingleFile, true) != nullptr;
    return platform::FileExists(FDatabaseFileName);
}

bool TQuillDatabase::Encrypted()
{
    if (Connected()) {
        if (FDatabaseFileName.empty())
            return false;
        if (auto* store = dynamic_cast<TQSFSPlainFileSystem*>(obPFSManager().FindPFS(FDatabaseFileName, fsmSingleFile, FInMemory)))
            return store->Container().IsEncrypted();
    }
    if (!FDatabaseFileName.empty() && platform::FileExists(FDatabaseFileName))
        return TQSingleFileSystem::IsContainerEncrypted(FDatabaseFileName);
    return false;
}

void TQuillDatabase::CreateDatabase()
{
    if (FDatabaseFileName.empty())
        Raise("DatabaseFileName property is blank.");
    if (Connected())
        Raise("CreateDatabase error. Database is connected.");
    ContainerPassword("CreateDatabase");
    AttachManager();
    TReleaseManagerGuard release([this] { ReleaseManager(); });
    // A database the session made for a table that has closed since holds the file for nobody:
    // it makes room, as for a name.
    std::vector<TQuillDatabase*> unused;
    for (TQuillDatabase* other : FManager->Databases())
        if (other != this && other->FTemporary && other->FRefCount == 0 && other->FSession != nullptr)
            unused.push_back(other);
    for (TQuillDatabase* other : unused)
        other->FSession->FreeDatabase(other);
    FManager->CreateDatabase(*this);
}

// ---------------------------------------------------------------------------------------------
// Maintenance

void TQuillDatabase::Report(TobProgressProcess process, double percent)
{
    if (OnProgress)
        OnProgress(*this, percent, process, FCancel);
}

bool TQuillDatabase::RebuildContainer(const char* method, const char* noStoreText, TobProgressProcess process,
    double scale, bool strict, std::string& log)
{
    if (FManager->DatasetCount() > 0)
        Raise(std::string("TQuillDatabase.") + method + " - Some datasets are connected.");
    obCloseParkedTables(FManager);
    auto* store = static_cast<TQSFSPlainFileSystem*>(FetchContainer(method));
    if (store == nullptr)
        Raise(Encrypted() ? std::string("TQuillDatabase.") + method + " - Invalid password." : std::string(noStoreText));
    TQSingleFileSystem& container = store->Container();
    // Opened read-only (a write-protected file), the database is rebuilt neither as a whole nor
    // table by table: the operator learns why at once.
    if (container.ReadOnly())
        Raise(std::string("TQuillDatabase.") + method + " - Database file is read-only.");
    container.OnProgress = [this, process, scale](TQSingleFileSystem&, bool& cancel, double percent) {
        FCancel = cancel;
        Report(process, percent * scale);
        cancel = FCancel;
    };
    bool result;
    try {
        result = container.RepairFile(log, strict);
    } catch (...) {
        container.OnProgress = nullptr;
        throw;
    }
    container.OnProgress = nullptr;
    return result;
}

bool TQuillDatabase::CompactDatabase(std::string& log)
{
    log.clear();
    bool result = true;
    FCancel = false;
    if (FDatabaseFileName.empty())
        Raise("TQuillDatabase.CompactDatabase - DatabaseFileName property is blank.");
    if (Connected())
        Raise("TQuillDatabase.CompactDatabase -  Database is connected.");
    Report(obppCompactDB, 0);
    AttachManager();
    TReleaseManagerGuard release([this] { ReleaseManager(); });
    if (!FManager->IsSingleFile())
        return true;
    result = RebuildContainer("CompactDatabase", "TQuillDatabase.CompactDatabase - PFSHandle = nil.", obppCompactDB, 1,
        false, log);
    const bool restored = FCancel && !result;
    Report(obppCompactDB, 100);
    if (FCancel) {
        result = false;
        log += CancelledText("CompactDatabase", restored);
    }
    return result;
}

bool TQuillDatabase::RepairDatabase(std::string& log, bool deleteCorruptedTables)
{
    log.clear();
    bool result = true;
    FCancel = false;
    if (Connected())
        Raise("TQuillDatabase.RepairDatabase -  Database is connected.");
    Report(obppRepairDB, 0);
    AttachManager();
    TReleaseManagerGuard release([this] { ReleaseManager(); });
    std::vector<std::string> names;
    std::string databaseName;
    bool restored = false;
    if (!FDatabaseFileName.empty()) {
        if (!FManager->IsSingleFile())
            return true;
        result = RebuildContainer("RepairDatabase", "TQuillDatabase.RepairDatabase -  PFSHandle = nil.", obppRepairDB,
            0.5, deleteCorruptedTables, log);
        restored = FCancel && !result;
        Report(obppRepairDB, 50);
        databaseName = FDatabaseName;
    } else {
        databaseName = FDirectory.empty() ? FDatabaseName : FDirectory;
    }
    if (!FCancel)
        RepairTables(names, databaseName, log, deleteCorruptedTables, 50, 50);
    Report(obppRepairDB, 100);
    if (FCancel) {
        result = false;
        log += CancelledText("RepairDatabase", restored);
    }
    return result;
}

bool TQuillDatabase::WithDataManager(const std::string& tableName, const std::function<bool(TQuillDataManager&)>& use)
{
    // The repair's table opens this database by its name and lets it go again when it closes,
    // which disconnects it unless it keeps its connection: the manager is attached again for
    // the time it is used, and released after it.
    std::optional<TReleaseManagerGuard> release;
    if (!Connected()) {
        AttachManager();
        release.emplace([this] { ReleaseManager(); });
    }
    TDataManagerScope manager(tableName, FManager);
    return use(*manager);
}

void TQuillDatabase::RepairTables(std::vector<std::string>& names, const std::string& databaseName, std::string& log,
    bool deleteCorruptedTables, double start, double span)
{
    TQuillTable table;
    table.SetSessionName(FSessionName);
    if (!databaseName.empty())
        table.SetDatabaseName(databaseName);
    else
        table.SetDatabaseFileName(FDatabaseFileName);
    table.GetTableNames(names);
    const size_t count = names.size();
    for (size_t i = 0; i < count && !FCancel; ++i) {
        const std::string& name = names[i];
        table.SetTableName(name);
        table.SetPassword({});
        if (table.Exists()) {
            // A table that datasets hold open is refused before its password is asked: a
            // password typed is tried on the table only while nobody works with it.
            if (WithDataManager(name, [](TQuillDataManager& manager) { return manager.DatasetCount() > 0; }))
                Raise("TQuillDataSet.InternalRepairTable - Table is busy, table " + name);
            if (table.IsTableEncrypted()) {
                WithDataManager(name, [&](TQuillDataManager& manager) {
                    std::string password;
                    bool accepted = false;
                    while (!accepted) {
                        if (!EngineDialogs().AskTablePassword(Quoted(name), password)) {
                            FCancel = true;
                            break;
                        }
                        // A character no table password can hold makes it a wrong password:
                        // asked again, like any other.
                        if (!platform::IsCp1252Text(password))
                            continue;
                        table.SetPassword(password);
                        manager.SetPassword(password);
                        accepted = manager.CheckPassword();
                    }
                    return accepted;
                });
            }
            if (FCancel)
                break;
            std::string tableLog;
            if (!table.RepairTable(tableLog)) {
                log += "Table " + Quoted(name) + " repaired with errors. Error log:\r\n" + tableLog + "\r\n";
                if (deleteCorruptedTables) {
                    table.DeleteTable();
                    log += "Table deleted.\r\n";
                }
            } else if (!tableLog.empty()) {
                log += "Table " + Quoted(name) + " repaired. Log:\r\n" + tableLog;
            }
        }
        Report(obppRepairDB, static_cast<double>(i + 1) / static_cast<double>(count) * span + start);
    }
}

} // namespace quill
