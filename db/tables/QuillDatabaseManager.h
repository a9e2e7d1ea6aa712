#pragma once
// TQuillDatabaseManager: one per physical database while anything uses it (a folder of table
// files, a single database file, or a memory database). Every database component that names
// the same physical database shares it, and every open table or query is registered with it.
// It decides the store mode, carries the read-only and in-memory state all users must agree
// on, hands out the file stores in which the table files live, and is the table files'
// service (TQuillTableFileServices): open, close, exist, delete, rename, copy from memory and
// the commit group of one table change.
//
// A manager frees itself when the last database component and the last dataset have left
// (under the database-manager list lock).
#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDataManager.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quill {

class TQuillDatabase;
class TQuillDataset;
class TQuillSessionManager;

class TQuillDatabaseManager : public TQuillTableFileServices {
public:
    // A manager for the database component, entered into the global list.
    explicit TQuillDatabaseManager(TQuillDatabase& database);
    ~TQuillDatabaseManager() override;
    TQuillDatabaseManager(const TQuillDatabaseManager&) = delete;
    TQuillDatabaseManager& operator=(const TQuillDatabaseManager&) = delete;

    const std::string& Path() const { return FPath; }
    TFileStoreMode StoreMode() const { return FStoreMode; }
    bool IsSingleFile() const { return FIsSingleFile; }
    bool ReadOnly() const { return FReadOnly; }
    bool InMemory() const { return FInMemory; }
    TDatabaseFileMode FileMode() const { return FFileMode; }
    TQuillSessionManager* SessionManager() const { return FSessionManager; }
    const std::vector<TQuillDatabase*>& Databases() const { return FDatabases; }
    const std::vector<TQuillDataset*>& DataSets() const { return FDataSets; }
    int32_t DatasetCount() const { return static_cast<int32_t>(FDataSets.size()); }

    // The name names this manager's database: the same folder or database file on disk,
    // however spelled (obSameStorePath), or "MEMORY" in any case for the memory database.
    bool MatchesName(const std::string& name) const { return Addresses(FKind, name); }
    // The physical database a component names, as a manager made for it stands for it: the
    // kind (fsmSingleFile, fsmDirectory or fsmMemory) and its path (empty: none that another
    // component could share).
    static TFileStoreMode AddressOf(const TQuillDatabase& database, std::string& path);
    // This manager stands for the database of that kind and path.
    bool Addresses(TFileStoreMode kind, const std::string& path) const;

    void ConnectDatabase(TQuillDatabase& database);
    // May free the manager.
    void DisconnectDatabase(TQuillDatabase& database);
    // A read-only manager makes the dataset read-only.
    void ConnectDataset(TQuillDataset& dataset);
    // Closes the dataset; may free the manager.
    void DisconnectDataset(TQuillDataset& dataset);
    // Frees the manager when no database component and no dataset uses it.
    void FreeWhenUnused();

    // The file store of this database in the store mode (0: the manager's own); none when it
    // cannot be opened.
    TAbstractPlainFileSystem* GetFileStore(uint8_t storeMode);
    // Names of all tables (files ".dat" of the own store, without extension).
    void GetTableNames(std::vector<std::string>& list);
    TAbstractFile* OpenTableFile(const std::string& fileName, uint8_t storeMode, bool create, bool exclusive, bool readOnly);
    void CloseTableFile(TAbstractFile* file);
    // Copies the table files from the memory store into the own store, as one; raises when
    // that fails, and then the stored files are as they were.
    void SaveFilesFromMemory(const std::vector<std::string>& fileNames);
    // Creates the database file for the component; raises when datasets or other components
    // are connected, or when it cannot be made.
    void CreateDatabase(const TQuillDatabase& creator);
    bool DatabaseExists();
    // The password of the store: that of the first connected, not temporary component naming
    // the path.
    std::string Password() const;

    // --- TQuillTableFileServices
    TAbstractFile* OpenFile(const std::string& fileName, uint8_t storeMode, bool readOnly, bool create) override;
    void CloseFile(TAbstractFile* file) override;
    bool FileExists(const std::string& fileName, uint8_t storeMode) override;
    bool DeleteFile(const std::string& fileName, uint8_t storeMode) override;
    bool RenameFile(const std::string& oldName, const std::string& newName, uint8_t storeMode) override;
    void SaveFiles(const std::vector<std::string>& fileNames) override;
    bool HasMemorySource(const std::string& fileName) override;
    void CommitGroup(uint8_t storeMode, const std::function<void()>& writes) override;
    void CommitBarrier(uint8_t storeMode) override;
    // A database file is this process's alone while it is open (its lock keeps every other
    // writer out), and every change of its tables passes through their data managers here:
    // its tables may stay open between uses.
    bool KeepsTablesOpen() const override { return FIsSingleFile && !FInMemory; }

private:
    // The store mode a request means: 0 the own mode; memory on an in-memory single file the
    // own mode too.
    uint8_t EffectiveMode(uint8_t storeMode) const;
    TAbstractPlainFileSystem& RequireStore(uint8_t storeMode, const char* method);
    void OpenContainer();

    std::vector<TQuillDatabase*> FDatabases;
    std::vector<TQuillDataset*> FDataSets;
    bool FReadOnly = false;
    bool FInMemory = false;
    TDatabaseFileMode FFileMode = dfmNormal;
    TQuillSessionManager* FSessionManager = nullptr;
    bool FIsSingleFile = false;
    std::string FPath;
    // What the manager was made for; StoreMode of a folder database follows its first dataset.
    TFileStoreMode FKind = fsmDirectory;
    TFileStoreMode FStoreMode = fsmDirectory;
    bool FInGlobalList = false;
    // The store found last per mode, taken again while no manager has released a store since:
    // finding it anew resolves its path on the file system, once per commit.
    struct TFoundStore {
        TAbstractPlainFileSystem* Store = nullptr;
        uint64_t Releases = 0;
        std::string Path;
    };
    std::array<TFoundStore, 8> FFoundStores;
    std::mutex FFoundStoresLock;
};

// The database managers of the process (guarded by the database-manager list lock).
std::vector<TQuillDatabaseManager*>& obDatabaseManagers();
// The file-store registry of the process.
TPFSManager& obPFSManager();
// The folder of the temporary store.
std::string obTemporaryStorePath();

} // namespace quill
