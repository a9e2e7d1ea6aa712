#pragma once
// The connection layer of the engine's components: sessions, the one global engine lock under
// which every dataset operation runs, and the registries that share one database manager per
// physical database and one data manager per open table.
//
// The application never makes a session of its own: every component whose SessionName is empty
// uses the default session "Default", made at the engine's start-up. A thread that works with
// the engine beside another one gives its components a session of its own: the engine lock is
// taken once per session (a nesting count per session), so one session must not be used by two
// threads at once.
//
// Components know their owner (TQuillOwner, the stand-in of a form or data module) only for
// automatic session naming; none of them is owned by it.
#include "db/storage/QTblEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill {

class TQuillDatabase;
class TQuillDatabaseManager;
class TQuillDataManager;
class TQuillDataset;
class TQuillSession;

// The owner of engine components: a name and the sessions, databases and datasets made with
// it.
class TQuillOwner {
public:
    explicit TQuillOwner(std::string name = {})
        : FName(std::move(name))
    {
    }
    TQuillOwner(const TQuillOwner&) = delete;
    TQuillOwner& operator=(const TQuillOwner&) = delete;

    const std::string& Name() const { return FName; }
    const std::vector<TQuillSession*>& Sessions() const { return FSessions; }
    const std::vector<TQuillDatabase*>& Databases() const { return FDatabases; }
    const std::vector<TQuillDataset*>& Datasets() const { return FDatasets; }

private:
    friend class TQuillSession;
    friend class TQuillDatabase;
    friend class TQuillDataset;

    void Insert(TQuillDatabase* database);
    void Insert(TQuillDataset* dataset);
    void Remove(TQuillSession* session);
    void Remove(TQuillDatabase* database);
    void Remove(TQuillDataset* dataset);

    std::string FName;
    std::vector<TQuillSession*> FSessions;
    std::vector<TQuillDatabase*> FDatabases;
    std::vector<TQuillDataset*> FDatasets;
};

// One session manager per active session (the default session's is the global one).
class TQuillSessionManager {
public:
    std::vector<std::string> Items;
};

// Database events a session reports through OnDBNotify.
enum TQuillDBEvent : uint8_t { dbOpen = 0, dbClose = 1, dbAdd = 2, dbRemove = 3 };

using TQTblPasswordEvent = std::function<void(TQuillSession& Sender, bool& Continue)>;
using TQuillSessionNotifyEvent = std::function<void(TQuillSession& Sender)>;
using TQuillDBNotifyEvent = std::function<void(TQuillDBEvent event, TQuillDatabase* database)>;

class TQuillSession {
public:
    // The owner may be none. A session of an owner that holds a session with AutoSessionName
    // on raises 1079.
    explicit TQuillSession(TQuillOwner* owner = nullptr);
    ~TQuillSession();
    TQuillSession(const TQuillSession&) = delete;
    TQuillSession& operator=(const TQuillSession&) = delete;

    // The component name (automatic session names are made from it).
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    TQuillOwner* Owner() const { return FOwner; }

    bool Active() const { return FSessionManager != nullptr; }
    void SetActive(bool value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool value);
    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool value) { FKeepConnections = value; }
    bool IsDefault() const { return FDefault; }

    TQTblPasswordEvent OnPassword;
    TQuillSessionNotifyEvent OnStartup;
    // Database added (dbAdd), removed (dbRemove), opened (dbOpen), closed (dbClose).
    TQuillDBNotifyEvent OnDBNotify;

    // --- The engine lock
    // Enters the global engine lock once per nesting of this session.
    void LockSession();
    void UnlockSession();
    int32_t LockCount() const { return FLockCount; }
    void MakeCurrent();
    TQuillSessionManager* GetSessionManager();

    // --- Databases
    // Finds or makes (a temporary one) the database and opens it; its reference count grows.
    TQuillDatabase* OpenDatabase(const std::string& name, const std::string& fileName, TQuillOwner* owner);
    void CloseDatabase(TQuillDatabase* database);
    TQuillDatabase* FindDatabase(const std::string& name, const std::string& fileName) const;
    TQuillDatabase* FindDatabaseForOwner(const std::string& name, const std::string& fileName, TQuillOwner* owner) const;
    TQuillDatabaseManager* FindDatabaseManager(const std::string& name) const;
    void AddDatabase(TQuillDatabase* database);
    void RemoveDatabase(TQuillDatabase* database);
    void DBNotification(TQuillDBEvent event, TQuillDatabase* database);
    const std::vector<TQuillDatabase*>& Databases() const { return FDatabases; }
    void CheckInactive() const;

private:
    friend class TQuillSessionList;
    friend class TQuillDatabase;
    friend class TQuillOwner;

    void StartSession(bool value);
    void NameAutomatically();
    void Notification(TQuillDataset* dataset);
    void Notification(TQuillDatabase* database);
    // Takes a temporary database made by OpenDatabase into the session's keeping.
    void AdoptDatabase(std::unique_ptr<TQuillDatabase> database);
    void FreeDatabase(TQuillDatabase* database);

    std::string FName;
    TQuillOwner* FOwner;
    std::string FSessionName;
    bool FAutoSessionName = false;
    bool FAutoNaming = false;
    int32_t FAutoSessionNumber = -1;
    bool FKeepConnections = true;
    bool FDefault = false;
    TQuillSessionManager* FSessionManager = nullptr;
    std::unique_ptr<TQuillSessionManager> FOwnSessionManager;
    int32_t FLockCount = 0;
    std::vector<TQuillDatabase*> FDatabases;
    std::vector<std::unique_ptr<TQuillDatabase>> FTemporaryDatabases;
};

// The sessions of the process; the first one added is the default session.
class TQuillSessionList {
public:
    TQuillSessionList();
    ~TQuillSessionList();
    TQuillSessionList(const TQuillSessionList&) = delete;
    TQuillSessionList& operator=(const TQuillSessionList&) = delete;

    void Add(TQuillSession* session);
    void Remove(TQuillSession* session);
    // Empty name: the default session; else the first session of that name (case-insensitive),
    // or none.
    TQuillSession* FindSession(const std::string& name) const;
    // As FindSession; an unknown name raises 1072.
    TQuillSession& GetSession(const std::string& name) const;
    int32_t Count() const;
    // Changes with every session added, removed or renamed: a session found for a name stays
    // the one for that name while this is unchanged.
    uint64_t Version() const noexcept { return FVersion.load(std::memory_order_acquire); }
    // Stops every session, last first, and frees the default session.
    void CloseAll();
    // Makes the default session "Default" (the engine's start-up).
    void MakeDefaultSession();

private:
    friend class TQuillSession;
    int32_t TakeAutoNumber();
    void ReleaseAutoNumber(int32_t number);

    std::vector<TQuillSession*> FSessions;
    std::vector<bool> FAutoNumbers;
    std::unique_ptr<TQuillSession> FDefaultSession;
    TobCriticalSection* FListLock;
    std::atomic<uint64_t> FVersion{1};
    void Changed() noexcept { FVersion.fetch_add(1, std::memory_order_acq_rel); }
};

// --- Engine globals (made by the engine's start-up on first use)
TQuillSessionList& obSessions();
TQuillSession& obGetDefaultSession();
// The global engine lock, the database-manager list lock and the data-manager list lock.
TobCriticalSection* obEngineLock();
TobCriticalSection* obDatabaseManagerListLock();
TobCriticalSection* obDataManagerListLock();

void obInitSessionManager();
void obDoneSessionManager();
// Raises 1077 while the engine's session manager is not made.
TQuillSessionManager* obGetSessionManager();
void obSetCurrentSessionManager(TQuillSessionManager* manager);
TQuillSessionManager* obCurrentSessionManager();

// True when the name is empty or holds ":" or "\" (a directory path, not an alias).
bool obIsPathName(const std::string& name);
// The first database of the list that is not temporary whose DatabaseName or DatabaseFileName
// equals the name (case-insensitive); none for an empty name.
TQuillDatabase* obFindDatabaseInList(const std::string& name, const std::vector<TQuillDatabase*>& list);
// Finds or makes the database manager of the database's physical database.
TQuillDatabaseManager* obGetDatabaseManager(TQuillDatabase& database);
// Finds or makes the data manager of a table of a database manager; released again by
// obReleaseDataManager. A table left open without datasets (parked) is closed first, so that
// the caller finds it as it is on file; only a dataset that connects takes a parked table as
// it is (reuseParked).
TQuillDataManager* obGetDataManager(
    const std::string& tableName, TQuillDatabaseManager* databaseManager, bool reuseParked = false);
// Frees the data manager when no dataset uses it and its table is not parked.
void obReleaseDataManager(TQuillDataManager*& dataManager);

// The data manager of a table for a scope (obGetDataManager, then obReleaseDataManager).
class TDataManagerScope {
public:
    TDataManagerScope(const std::string& tableName, TQuillDatabaseManager* databaseManager)
        : FManager(obGetDataManager(tableName, databaseManager))
    {
    }
    ~TDataManagerScope() { obReleaseDataManager(FManager); }
    TDataManagerScope(const TDataManagerScope&) = delete;
    TDataManagerScope& operator=(const TDataManagerScope&) = delete;
    TQuillDataManager& operator*() const { return *FManager; }
    TQuillDataManager* operator->() const { return FManager; }

private:
    TQuillDataManager* FManager;
};
// Closes and frees the parked tables of the database manager (nullptr: of every one).
void obCloseParkedTables(TQuillDatabaseManager* databaseManager);
int32_t obDataManagerCount();

// Holds a session's engine lock for a scope.
class TQuillSessionLock {
public:
    explicit TQuillSessionLock(TQuillSession& session)
        : FSession(session)
    {
        FSession.LockSession();
    }
    ~TQuillSessionLock() { FSession.UnlockSession(); }
    TQuillSessionLock(const TQuillSessionLock&) = delete;
    TQuillSessionLock& operator=(const TQuillSessionLock&) = delete;

private:
    TQuillSession& FSession;
};

} // namespace quill
