/*
 * Keeps one shared record per physical database and hands out the file stores that its table files
 * live in. A manager is entered into the process-wide manager list under the list lock when it is
 * built, and taken out when it is destroyed. Database components and datasets connect to it, and
 * when the last of them disconnects it deletes itself. It looks up stores in the registry by an
 * effective mode and a path, and keeps the last store found for each mode. That kept store is
 * reused only while the global release counter has not moved. Table-file requests (open, exist,
 * delete, rename, save from memory, commit groups) all reach a store through GetFileStore.
 */
#include "db/tables/QuillDatabaseManager.h"

#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillDataset.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillDatasetSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <atomic>

namespace quill {

namespace {

// Stores the database managers have released from the registry, so far.
std::atomic<uint64_t> GStoreReleases {0};

} // namespace

using support::Quoted;
using support::Raise;
using support::TRestoreValue;
using platform::AnsiUpperCase;

namespace {

} // namespace

// A non-empty file name wins over the name. Otherwise "MEMORY", in any letter case, means the
// memory database and any other name means the component's directory. For example, name "memory"
// with no file name gives fsmMemory and the path "memory".
TFileStoreMode TQuillDatabaseManager::AddressOf(const TQuillDatabase& database, std::string& path)
{
    if (!database.DatabaseFileName().empty()) {
        path = database.DatabaseFileName();
        return fsmSingleFile;
    }
    if (AnsiUpperCase(database.DatabaseName()) != "MEMORY") {
        path = database.Directory();
        return fsmDirectory;
    }
    path = database.DatabaseName();
    return fsmMemory;
}

// The list lock is held for the whole constructor, so the manager enters the list with its kind
// and path already set.
TQuillDatabaseManager::TQuillDatabaseManager(TQuillDatabase& database)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    FKind = AddressOf(database, FPath);
    FStoreMode = FKind;
    FIsSingleFile = FKind == fsmSingleFile;
    // A folder database takes its file mode from its first component in ConnectDatabase instead.
    if (FKind != fsmDirectory)
        FFileMode = database.DatabaseFileMode();
    obDatabaseManagers().push_back(this);
    FInGlobalList = true;
    FReadOnly = database.ReadOnly();
    FInMemory = database.InMemory();
    // The manager is already in the global list. If the session lookup throws, it is removed again
    // so the list holds no pointer to an object that was never built.
    try {
        FSessionManager = database.Session().GetSessionManager();
    } catch (...) {
        auto& managers = obDatabaseManagers();
        managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
        throw;
    }
}

TQuillDatabaseManager::~TQuillDatabaseManager()
{
    // Parked tables are handled before the manager leaves the list, while the lock still keeps
    // other threads from finding or using it.
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    obCloseParkedTables(this);
    auto& managers = obDatabaseManagers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    FInGlobalList = false;
    if (FIsSingleFile && !FInMemory) {
        obPFSManager().ReleasePFS(FPath);
        // Counted after the release, so that a store found before it is never taken again.
        ++GStoreReleases;
    }
}

// Only managers of the same kind can match, and an empty path on either side never matches.
bool TQuillDatabaseManager::Addresses(TFileStoreMode kind, const std::string& path) const
{
    if (kind != FKind || path.empty() || FPath.empty())
        return false;
    if (kind == fsmMemory)
        return platform::AnsiSameText(path, FPath);
    // Never the text alone: two spellings of one file share its container, and on Linux two
    // names that differ only in case are two files.
    return obSameStorePath(FPath, path, kind);
}

// The password is looked up by the manager's own path among the connected components.
std::string TQuillDatabaseManager::Password() const
{
    const TQuillDatabase* database = obFindDatabaseInList(FPath, FDatabases);
    // The component that made the manager may have left: another one naming the file in its
    // own spelling ("./db.qdb") holds the password as well.
    if (database == nullptr && FIsSingleFile) {
        // Temporary components are skipped, and Addresses compares store paths, not spellings.
        auto it = std::find_if(FDatabases.begin(), FDatabases.end(), [this](const TQuillDatabase* d) {
            return !d->Temporary() && Addresses(fsmSingleFile, d->DatabaseFileName());
        });
        database = it != FDatabases.end() ? *it : nullptr;
    }
    // With no component found the password is empty.
    return database != nullptr ? database->ContainerPassword("Open") : std::string();
}

// Only a single database file on disk is opened eagerly; folders and in-memory files get their
// stores on first use.
void TQuillDatabaseManager::OpenContainer()
{
    if (FIsSingleFile && !FInMemory)
        GetFileStore(fsmSingleFile);
}

// The first component sets the manager's read-only, in-memory and file-mode state. Later ones must
// agree on in-memory mode and inherit read-only.
void TQuillDatabaseManager::ConnectDatabase(TQuillDatabase& database)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    if (FDatabases.empty()) {
        FReadOnly = database.ReadOnly();
        FInMemory = database.InMemory();
        FFileMode = database.DatabaseFileMode();
        FDatabases.push_back(&database);
        try {
            OpenContainer();
        } catch (...) {
            // The component's Open finds no container and reports it. It stays connected until
            // then, so that its release frees the manager with it.
        }
        // Read-only spreads both ways for the first component: a read-only manager forces the
        // component read-only, and a read-only component makes the manager read-only.
        if (FReadOnly)
            database.ForceReadOnly();
        if (database.ReadOnly())
            FReadOnly = true;
        return;
    }
    // A component that is already connected is ignored, so connecting twice never adds it twice.
    if (std::find(FDatabases.begin(), FDatabases.end(), &database) != FDatabases.end())
        return;
    // A refused component keeps its own ReadOnly.
    if (database.InMemory() != FInMemory)
        Raise("TQuillDatabaseManager.ConnectDatabase - database is already open with other in-memory mode value.");
    // A later component only inherits read-only; its own read-only never makes the manager
    // read-only.
    if (FReadOnly)
        database.ForceReadOnly();
    FDatabases.push_back(&database);
}

void TQuillDatabaseManager::DisconnectDatabase(TQuillDatabase& database)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    auto it = std::find(FDatabases.begin(), FDatabases.end(), &database);
    if (it == FDatabases.end())
        return;
    FDatabases.erase(it);
    // The manager may be deleted by this call, so the caller must not use it afterwards.
    // FreeWhenUnused takes the same list lock while it is held here.
    FreeWhenUnused();
}

void TQuillDatabaseManager::FreeWhenUnused()
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    // Deletion happens only while the manager is still in the global list. The destructor clears
    // FInGlobalList, so a second delete is not reached through this path.
    if (FDatabases.empty() && FDataSets.empty() && FInGlobalList)
        delete this;
}

void TQuillDatabaseManager::ConnectDataset(TQuillDataset& dataset)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    if (FReadOnly)
        dataset.SetReadOnlyFromTable(true);
    // A directory database keeps its folder as its own store: an in-memory table loads its
    // files from there and saves them back there.
    if (FDataSets.empty() && !FIsSingleFile)
        FInMemory = dataset.InMemory();
    // A dataset that is already connected is not added twice.
    if (std::find(FDataSets.begin(), FDataSets.end(), &dataset) == FDataSets.end())
        FDataSets.push_back(&dataset);
}

void TQuillDatabaseManager::DisconnectDataset(TQuillDataset& dataset)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    auto it = std::find(FDataSets.begin(), FDataSets.end(), &dataset);
    if (it == FDataSets.end())
        return;
    FDataSets.erase(it);
    dataset.Close();
    FreeWhenUnused();
}

// Zero means the manager's own mode. A memory request on an in-memory single file also maps to the
// own mode, so memory and own store are the same store.
uint8_t TQuillDatabaseManager::EffectiveMode(uint8_t storeMode) const
{
    if (storeMode == 0 || (storeMode == fsmMemory && FIsSingleFile && FInMemory))
        return FStoreMode;
    return storeMode;
}

TAbstractPlainFileSystem* TQuillDatabaseManager::GetFileStore(uint8_t storeMode)
{
    const uint8_t mode = EffectiveMode(storeMode);
    // The memory copies of a folder's tables are named by that folder, never by a bare name.
    const std::string path = mode == fsmTemporary ? obTemporaryStorePath()
        : mode == fsmMemory && FKind != fsmMemory ? obMemoryStorePath(FPath)
                                                  : FPath;
    // Modes beyond the eight cache slots are looked up every time and never kept.
    if (mode >= FFoundStores.size()) {
        return obPFSManager().GetPFSHandle(
            path, Password(), static_cast<TFileStoreMode>(mode), FReadOnly, FInMemory, dfmNormal);
    }
    // The cache mutex guards only FFoundStores; it is separate from the list lock.
    std::lock_guard<std::mutex> guard(FFoundStoresLock);
    TFoundStore& found = FFoundStores[mode];
    const uint64_t releases = GStoreReleases.load();
    // A kept store is reused only if no store has been released since it was found and the path is
    // unchanged. Any release anywhere in the process makes every manager look up again.
    if (found.Store != nullptr && found.Releases == releases && found.Path == path) {
        // As the registry answers for a store it has.
        if (mode == fsmSingleFile)
            FReadOnly = static_cast<TQSFSPlainFileSystem*>(found.Store)->ReadOnly();
        return found.Store;
    }
    // The current release count is recorded before the lookup, so a release that happens during it
    // makes the next call look up again.
    TAbstractPlainFileSystem* store = obPFSManager().GetPFSHandle(
        path, Password(), static_cast<TFileStoreMode>(mode), FReadOnly, FInMemory, dfmNormal);
    found = {store, releases, path};
    return store;
}

// Turns a missing store into an error that names the calling method and the database path.
TAbstractPlainFileSystem& TQuillDatabaseManager::RequireStore(uint8_t storeMode, const char* method)
{
    TAbstractPlainFileSystem* store = GetFileStore(storeMode);
    if (store == nullptr)
        Raise(std::string("TQuillDatabaseManager.") + method + " - Cannot open the file store of the database "
            + Quoted(FPath) + ".");
    return *store;
}

// The list is cleared first, so it comes back empty when the own store cannot be opened.
void TQuillDatabaseManager::GetTableNames(std::vector<std::string>& list)
{
    list.clear();
    if (TAbstractPlainFileSystem* store = GetFileStore(0))
        store->ListFiles(".dat", list);
}

TAbstractFile* TQuillDatabaseManager::OpenTableFile(
    const std::string& fileName, uint8_t storeMode, bool create, bool exclusive, bool readOnly)
{
    const uint8_t mode = EffectiveMode(storeMode);
    TAbstractPlainFileSystem& store = RequireStore(mode, "OpenTableFile");
    // A memory store on a database that is not itself in memory is filled on demand. An existing
    // table file not yet in memory is loaded from the own store instead of being reported missing.
    if (mode == fsmMemory && !create && FStoreMode != fsmMemory && !store.FileExists(fileName)) {
        TAbstractPlainFileSystem& own = RequireStore(0, "OpenTableFile");
        // OpenFileFrom takes readOnly before exclusive, while OpenFile takes create, readOnly,
        // exclusive.
        return static_cast<TMemoryPlainFileSystem&>(store).OpenFileFrom(own, fileName, readOnly, exclusive);
    }
    return store.OpenFile(fileName, create, readOnly, exclusive);
}

void TQuillDatabaseManager::CloseTableFile(TAbstractFile* file)
{
    // A null file is ignored. Otherwise the file is closed by the store that opened it, not by a
    // store of this manager.
    if (file != nullptr)
        file->FileSystem()->CloseFile(file);
}

TAbstractFile* TQuillDatabaseManager::OpenFile(const std::string& fileName, uint8_t storeMode, bool readOnly, bool create)
{
    // Exclusive is always false on this path, and the argument order is rearranged into
    // OpenTableFile's order.
    return OpenTableFile(fileName, storeMode, create, false, readOnly);
}

void TQuillDatabaseManager::CloseFile(TAbstractFile* file)
{
    CloseTableFile(file);
}

bool TQuillDatabaseManager::FileExists(const std::string& fileName, uint8_t storeMode)
{
    // Zero is replaced by FStoreMode before the lookup.
    TAbstractPlainFileSystem* store = GetFileStore(storeMode == 0 ? static_cast<uint8_t>(FStoreMode) : storeMode);
    return store != nullptr && store->FileExists(fileName);
}

bool TQuillDatabaseManager::DeleteFile(const std::string& fileName, uint8_t storeMode)
{
    TAbstractPlainFileSystem* store = GetFileStore(storeMode);
    return store != nullptr && store->DeleteFile(fileName);
}

bool TQuillDatabaseManager::RenameFile(const std::string& oldName, const std::string& newName, uint8_t storeMode)
{
    TAbstractPlainFileSystem* store = GetFileStore(storeMode);
    return store != nullptr && store->RenameFile(oldName, newName);
}

void TQuillDatabaseManager::SaveFilesFromMemory(const std::vector<std::string>& fileNames)
{
    TAbstractPlainFileSystem& memory = RequireStore(fsmMemory, "SaveFilesFromMemory");
    TAbstractPlainFileSystem& own = RequireStore(0, "SaveFilesFromMemory");
    // When both modes resolve to one store (an in-memory single file), there is nothing to copy.
    if (&memory == &own)
        return;
    try {
        obCopyStoreFiles(memory, own, fileNames);
    } catch (const platform::Exception& e) {
        std::string names;
        // The failed names are joined with ", " into the message: files a.dat and b.dat give
        // "a.dat", "b.dat" as each name is quoted.
        for (const std::string& name : fileNames)
            names += (names.empty() ? "" : ", ") + Quoted(name);
        Raise("TQuillDatabaseManager.SaveFilesFromMemory - Cannot save the files " + names + ": " + e.Message());
    }
}

void TQuillDatabaseManager::SaveFiles(const std::vector<std::string>& fileNames)
{
    SaveFilesFromMemory(fileNames);
}

bool TQuillDatabaseManager::HasMemorySource(const std::string& fileName)
{
    TAbstractPlainFileSystem* memory = GetFileStore(fsmMemory);
    TAbstractPlainFileSystem* own = GetFileStore(0);
    // True only when there is a separate memory store and the file exists in the own store, so it
    // can be loaded from there.
    return memory != nullptr && own != nullptr && memory != own && own->FileExists(fileName);
}

void TQuillDatabaseManager::CommitGroup(uint8_t storeMode, const std::function<void()>& writes)
{
    TAbstractPlainFileSystem* store = GetFileStore(storeMode);
    // With no store the writes still run, only without a group around them.
    if (store == nullptr) {
        writes();
        return;
    }
    TFileStoreGroup group(*store);
    // Commit is reached only when the writes return normally. If they throw, the group is left to
    // its destructor.
    writes();
    group.Commit();
}

void TQuillDatabaseManager::CommitBarrier(uint8_t storeMode)
{
    if (TAbstractPlainFileSystem* store = GetFileStore(storeMode))
        store->GroupBarrier();
}

void TQuillDatabaseManager::CreateDatabase(const TQuillDatabase& creator)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    // Connected datasets block re-creation in every mode, even before the folder check.
    if (!FDataSets.empty())
        Raise("TQuillDatabaseManager.CreateDatabase - Some datasets are connected.");
    // A folder database has no file to create, so this returns without doing anything.
    if (!FIsSingleFile)
        return;
    // Another component connected to the database works on its container (its tables may stay
    // open between uses): making the file again would free that container under it and empty
    // its data.
    if (std::any_of(
            FDatabases.begin(), FDatabases.end(), [&](const TQuillDatabase* d) { return d != &creator; }))
        Raise("CreateDatabase error. Database is connected.");
    std::string directory = platform::ExtractFilePath(FPath);
    // An empty directory part means a bare file name, which is not checked here.
    if (!directory.empty() && !platform::DirectoryExists(directory))
        Raise("TQuillDatabaseManager.CreateDatabase - Cannot create database file " + Quoted(FPath)
            + " as the directory " + Quoted(directory) + " does not exist");
    const bool created = obPFSManager().CreateDatabaseFile(FPath, Password(), FFileMode, FInMemory);
    // The store of the path was released and made anew: no store found before is taken again.
    ++GStoreReleases;
    if (!created)
        Raise("TQuillDatabaseManager.CreateDatabase - Cannot create database file " + Quoted(FPath));
}

bool TQuillDatabaseManager::DatabaseExists()
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    if (FIsSingleFile)
        return FInMemory ? GetFileStore(fsmSingleFile) != nullptr : platform::FileExists(FPath);
    // An in-memory folder or a memory database always counts as existing.
    return FInMemory || FStoreMode == fsmMemory || platform::DirectoryExists(FPath);
}

} // namespace quill
