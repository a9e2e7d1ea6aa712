#pragma once
// TQuillDatabase: the component that names and opens one physical database of the engine: a
// folder of table files (DatabaseName a directory path), a single database file
// (DatabaseFileName), or a database in memory (DatabaseName "MEMORY"). Tables and queries find
// it through their session by DatabaseName; the session opens it on first use. It also runs
// the two maintenance operations of a database file, CompactDatabase and RepairDatabase, with
// a progress event that can cancel them.
//
// A database file that is missing is created empty on Open; one that cannot be written is
// opened read-only, and ReadOnly reads true on the component and on every table opened through
// it. Whether a missing file is acceptable is the application's decision (DatabaseExists before
// Open).
#include "db/storage/QTblFileManage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quill {

class TQuillDatabaseManager;
class TQuillDataManager;
class TQuillDataset;
class TQuillOwner;
class TQuillSession;

// Open found the database file held by another process (another program has it open).
class EQuillDatabaseInUse : public platform::Exception {
public:
    using Exception::Exception;
};

// Open found no room on the volume of the database file to start its journal.
class EQuillDatabaseVolumeFull : public platform::Exception {
public:
    using Exception::Exception;
};

// The operation a progress event reports.
enum TobProgressProcess : uint8_t {
    obppImport = 0,
    obppExport = 1,
    obppRestructure = 2,
    obppRepair = 3,
    obppChangeCompression = 4,
    obppCompactDB = 5,
    obppRepairDB = 6,
    obppChangeEncryption = 7,
    obppChangeEncryptionDB = 8,
    obppAddingRecords = 9
};

class TQuillDatabase;
// Progress of CompactDatabase and RepairDatabase; setting Cancel cancels them.
using TProgressEvent
    = std::function<void(TQuillDatabase& Sender, double PercentDone, TobProgressProcess ProgressProcess, bool& Cancel)>;

class TQuillDatabase {
public:
    // Belongs to the default session.
    explicit TQuillDatabase(TQuillOwner* owner = nullptr);
    // Belongs to the session (which frees it when the database is one of its temporary ones).
    explicit TQuillDatabase(TQuillSession& session, TQuillOwner* owner = nullptr);
    ~TQuillDatabase();
    TQuillDatabase(const TQuillDatabase&) = delete;
    TQuillDatabase& operator=(const TQuillDatabase&) = delete;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    TQuillOwner* Owner() const { return FOwner; }

    // --- Properties
    bool Connected() const { return FManager != nullptr; }
    void SetConnected(bool value);
    TDatabaseFileMode DatabaseFileMode() const { return FDatabaseFileMode; }
    void SetDatabaseFileMode(TDatabaseFileMode value) { FDatabaseFileMode = value; }
    const std::string& DatabaseFileName() const { return FDatabaseFileName; }
    // Disconnects first; a non-empty value clears Directory.
    void SetDatabaseFileName(const std::string& value);
    const std::string& DatabaseName() const { return FDatabaseName; }
    // Raises 1080 while connected; 1082 when another database of the session has the name.
    void SetDatabaseName(const std::string& value);
    bool Encrypted();
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool value);
    // UTF-8; never shown or logged.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value)
    {
        FReadOnly = value;
        FReadOnlyForced = false;
    }
    bool HandleShared() const { return FHandleShared; }
    void SetHandleShared(bool value) { FHandleShared = value; }
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    int32_t RefCount() const { return FRefCount; }

    TProgressEvent OnProgress;

    TQuillSession& Session() const { return *FSession; }
    TQuillDatabaseManager* Manager() const { return FManager; }
    const std::vector<TQuillDataset*>& DataSets() const { return FDataSets; }
    int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }

    // --- Operations
    // Raises EQuillDatabaseInUse when another process holds the database file,
    // EQuillDatabaseVolumeFull when its volume has no room left, a plain exception when the
    // file cannot be opened otherwise (wrong password, damaged file).
    void Open();
    void Close();
    void CloseDataSets();
    void CreateDatabase();
    bool DatabaseExists();
    // Rebuilds the database file without its free space; false on failure or cancel, with the
    // report in log.
    bool CompactDatabase(std::string& log);
    // Repairs the container and then every table.
    bool RepairDatabase(std::string& log, bool deleteCorruptedTables);
    // Attaches to an existing manager (none: only disconnects); the manager stays while this
    // component is connected.
    void SetHandle(TQuillDatabaseManager* manager);
    // Moves the database to the session its SessionName names; with activate, starts it.
    void ReattachSession(bool activate);

private:
    // The manager opens the database read-only (its file cannot be written, or another
    // component has it read-only); the next connection tries to write again.
    void ForceReadOnly()
    {
        if (!FReadOnly)
            FReadOnlyForced = true;
        FReadOnly = true;
    }

    friend class TQuillSession;
    friend class TQuillDataset;
    friend class TQuillDatabaseManager;

    void CheckDatabaseName();
    // The password as the container keys it: its Windows-1252 bytes. A password with a
    // character the code page has not, or longer than a container takes, is refused.
    std::string ContainerPassword(const char* method) const;
    void CheckSessionName(bool activate);
    void ValidateName(const std::string& name);
    void CheckInactive() const;
    // Connects to the manager of the database (shared: the manager another component lends,
    // HandleShared or SetHandle). A borrower is one of the manager's components like any other,
    // so that the manager lives on while it is connected, after its lender closed.
    void AttachManager(TQuillDatabaseManager* shared = nullptr);
    void ReleaseManager();
    void Report(TobProgressProcess process, double percent);
    TAbstractPlainFileSystem* FetchContainer(const char* method);
    bool RebuildContainer(const char* method, const char* noStoreText, TobProgressProcess process, double scale,
        bool strict, std::string& log);
    // Runs use on the data manager of a table of this database, connected for that time.
    bool WithDataManager(const std::string& tableName, const std::function<bool(TQuillDataManager&)>& use);
    void RepairTables(std::vector<std::string>& names, const std::string& databaseName, std::string& log,
        bool deleteCorruptedTables, double start, double span);

    std::string FName;
    TQuillOwner* FOwner;
    TQuillSession* FSession;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    std::string FDirectory;
    std::string FPassword;
    TDatabaseFileMode FDatabaseFileMode = dfmNormal;
    bool FInMemory = false;
    bool FReadOnly = false;
    // ReadOnly was forced by the manager (a file that could not be written), not set by the
    // user: it holds for this connection only.
    bool FReadOnlyForced = false;
    bool FHandleShared = false;
    bool FKeepConnection = true;
    bool FTemporary = false;
    bool FDestroying = false;
    int32_t FRefCount = 0;
    bool FCancel = false;
    TQuillDatabaseManager* FManager = nullptr;
    std::vector<TQuillDataset*> FDataSets;
};

} // namespace quill
