/*
 * Implements the owner lists, the session lifecycle, the nesting engine lock, automatic session
 * naming, reference-counted database opening and the process-wide session list. A session counts
 * as active exactly while it holds a session manager: the default session uses the global one, and
 * any other session first activates the default session and then makes a manager of its own.
 * Databases move between FDatabases, which lists them, and FTemporaryDatabases, which owns those
 * made by OpenDatabase. Changes to names and to membership bump the session list's version.
 * Automatic names take the lowest free slot from a shared number pool and spread to the owner's
 * datasets and databases.
 */
#include "db/tables/QuillSession.h"

#include "db/storage/QTblConst.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillDataset.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <exception>

namespace quill {

using platform::AnsiLowerCase;
using platform::AnsiSameText;
using platform::AnsiUpperCase;

namespace {

// Removes every occurrence of the item, duplicates included; an item that is not in the list
// leaves it unchanged.
template<class T> void Erase(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TQuillOwner

void TQuillOwner::Insert(TQuillDatabase* database)
{
    // Each session of the owner is told about the new database, so a session with AutoSessionName
    // on gives it its session name while it is not connected.
    FDatabases.push_back(database);
    for (TQuillSession* session : FSessions)
        session->Notification(database);
}

void TQuillOwner::Insert(TQuillDataset* dataset)
{
    FDatasets.push_back(dataset);
    for (TQuillSession* session : FSessions)
        session->Notification(dataset);
}

// Only drops the entry; no session is notified.
void TQuillOwner::Remove(TQuillSession* session)
{
    Erase(FSessions, session);
}

void TQuillOwner::Remove(TQuillDatabase* database)
{
    Erase(FDatabases, database);
}

void TQuillOwner::Remove(TQuillDataset* dataset)
{
    Erase(FDatasets, dataset);
}

// ---------------------------------------------------------------------------------------------
// TQuillSession

TQuillSession::TQuillSession(TQuillOwner* owner)
    : FOwner(owner)
{
    // A session with AutoSessionName on must be its owner's only session. The check runs before
    // the session is registered anywhere, so a 1079 leaves neither the owner list nor the session
    // list holding it.
    if (owner != nullptr) {
        for (TQuillSession* other : owner->FSessions)
            if (other->FAutoSessionName)
                throw QTblException(1079, {}, {other->Name()});
        owner->FSessions.push_back(this);
    }
    obSessions().Add(this);
}

TQuillSession::~TQuillSession()
{
    // Deactivation closes the databases; exceptions cannot leave a destructor, so any failure is
    // dropped.
    try {
        SetActive(false);
    } catch (...) {
        // Closing a database of a session that goes away: nothing can be reported any more.
    }
    // Databases of the user that remain follow the default session from now on.
    if (!FDefault) {
        // Iterates over a copy because RemoveDatabase erases from FDatabases. Each database is
        // closed, removed (dbRemove), stripped of its session name and added to the default
        // session (dbAdd there).
        std::vector<TQuillDatabase*> remaining = FDatabases;
        for (TQuillDatabase* database : remaining) {
            try {
                database->Close();
            } catch (...) {
            }
            RemoveDatabase(database);
            database->FSessionName.clear();
            database->FSession = &obGetDefaultSession();
            obGetDefaultSession().AddDatabase(database);
        }
    }
    // Destroying the owning pointers frees each temporary database the session still keeps.
    FTemporaryDatabases.clear();
    // Returns the slot, so the next session that turns on AutoSessionName can reuse this number.
    if (FAutoSessionNumber >= 0)
        obSessions().ReleaseAutoNumber(FAutoSessionNumber);
    obSessions().Remove(this);
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

// Renaming re-derives the automatic name: FName "Work" with auto number 0 gives session name
// "Work_1".
void TQuillSession::SetName(const std::string& value)
{
    FName = value;
    if (FAutoSessionName)
        NameAutomatically();
}

void TQuillSession::LockSession()
{
    // Nested calls only count. Only the outermost call enters the engine lock.
    if (FLockCount > 0) {
        ++FLockCount;
        return;
    }
    obEnterCriticalSection(obEngineLock());
    // The count is raised before MakeCurrent, so the UnlockSession in the handler sees 1, drops it
    // to 0 and leaves the lock: a failed first lock holds nothing.
    ++FLockCount;
    try {
        MakeCurrent();
    } catch (...) {
        UnlockSession();
        throw;
    }
}

void TQuillSession::UnlockSession()
{
    // An unlock without a matching lock is ignored. Only the step from 1 to 0 leaves the engine
    // lock.
    if (FLockCount <= 0)
        return;
    if (--FLockCount == 0)
        obLeaveCriticalSection(obEngineLock());
}

void TQuillSession::MakeCurrent()
{
    // An active session only becomes current. An inactive one is activated, and StartSession then
    // makes it current.
    if (FSessionManager != nullptr)
        obSetCurrentSessionManager(FSessionManager);
    else
        SetActive(true);
}

TQuillSessionManager* TQuillSession::GetSessionManager()
{
    // Activates the session if needed, so the result is non-null unless activation throws.
    MakeCurrent();
    return FSessionManager;
}

void TQuillSession::CheckInactive() const
{
    if (Active())
        throw QTblException(1073, FName);
}

void TQuillSession::SetActive(bool value)
{
    // StartSession runs only on a real change, so repeated calls do nothing.
    if (Active() != value)
        StartSession(value);
}

void TQuillSession::StartSession(bool value)
{
    TobCriticalSectionGuard guard(obEngineLock());
    if (value) {
        // OnStartup runs before the name check, so the handler can still set a session name. An
        // empty name raises 1076, and the session stays inactive.
        if (OnStartup)
            OnStartup(*this);
        if (FSessionName.empty())
            throw QTblException(1076, FName);
        if (!FDefault) {
            // A non-default session needs the default session active first, then gets a manager of
            // its own.
            obGetDefaultSession().SetActive(true);
            FOwnSessionManager = std::make_unique<TQuillSessionManager>();
            FSessionManager = FOwnSessionManager.get();
        } else {
            obInitSessionManager();
            FSessionManager = obGetSessionManager();
        }
        obSetCurrentSessionManager(FSessionManager);
        return;
    }
    // Closing runs with this session's manager current.
    obSetCurrentSessionManager(FSessionManager);
    // Every database closes, also after one whose close failed; the first failure is reported
    // once the session has ended.
    std::exception_ptr failure;
    // Walks from the end. The bounds check skips indexes left past the end when one close removed
    // more than one entry.
    for (size_t i = FDatabases.size(); i-- > 0;) {
        if (i >= FDatabases.size())
            continue;
        TQuillDatabase* database = FDatabases[i];
        try {
            // Temporary databases go through FreeDatabase, which destroys those the session owns.
            // Others are only closed and stay listed.
            if (database->Temporary())
                FreeDatabase(database);
            else
                database->Close();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // The default session shuts down the global manager. Any other session drops its own manager
    // and makes the default session's current again.
    if (FDefault) {
        obDoneSessionManager();
    } else {
        FOwnSessionManager.reset();
        TQuillSession& defaultSession = obGetDefaultSession();
        obSetCurrentSessionManager(defaultSession.FSessionManager);
    }
    // Cleared even after a failure, so the session always ends inactive before the first failure
    // is rethrown.
    FSessionManager = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void TQuillSession::SetSessionName(const std::string& value)
{
    // While automatic naming is on, only NameAutomatically may set the name; it opens this check
    // through FAutoNaming.
    if (FAutoSessionName && !FAutoNaming)
        throw QTblException(1074, FName);
    CheckInactive();
    // An empty name skips the duplicate check. Otherwise another session of the same name,
    // compared case-insensitively, raises 1075, while the session's own name passes.
    if (!value.empty()) {
        TQuillSession* other = obSessions().FindSession(value);
        if (other != nullptr && other != this)
            throw QTblException(1075, FName, {value});
    }
    FSessionName = value;
    // The version bump tells holders of earlier FindSession results to look again.
    obSessions().Changed();
}

void TQuillSession::SetAutoSessionName(bool value)
{
    if (value == FAutoSessionName)
        return;
    if (value) {
        // Turning automatic naming on requires an inactive session that is its owner's only
        // session (else 1078). It takes the lowest free number.
        CheckInactive();
        if (FOwner != nullptr)
            for (TQuillSession* other : FOwner->FSessions)
                if (other != this)
                    throw QTblException(1078, FName);
        {
            TobCriticalSectionGuard guard(obEngineLock());
            FAutoSessionNumber = obSessions().TakeAutoNumber();
        }
        FAutoSessionName = true;
        NameAutomatically();
        return;
    }
    {
        TobCriticalSectionGuard guard(obEngineLock());
        // Turning it off frees the slot and marks the session as holding none (-1).
        if (FAutoSessionNumber >= 0)
            obSessions().ReleaseAutoNumber(FAutoSessionNumber);
        FAutoSessionNumber = -1;
    }
    FAutoSessionName = false;
}

void TQuillSession::NameAutomatically()
{
    // The flag is reset on both paths, so a failed rename does not leave the SetSessionName guard
    // open.
    FAutoNaming = true;
    try {
        SetSessionName(FName + "_" + std::to_string(FAutoSessionNumber + 1));
    } catch (...) {
        FAutoNaming = false;
        throw;
    }
    FAutoNaming = false;
    if (FOwner == nullptr)
        return;
    // Only entries whose session name differs, compared case-insensitively, are set.
    for (TQuillDataset* dataset : FOwner->FDatasets)
        if (!AnsiSameText(dataset->SessionName(), FSessionName))
            dataset->SetSessionName(FSessionName);
    for (TQuillDatabase* database : FOwner->FDatabases)
        if (!AnsiSameText(database->SessionName(), FSessionName))
            database->SetSessionName(FSessionName);
}

void TQuillSession::Notification(TQuillDataset* dataset)
{
    // Only a dataset that is not active takes the name; likewise below, only a database that is
    // not connected.
    if (FAutoSessionName && !dataset->Active())
        dataset->SetSessionName(FSessionName);
}

void TQuillSession::Notification(TQuillDatabase* database)
{
    if (FAutoSessionName && !database->Connected())
        database->SetSessionName(FSessionName);
}

// --- Databases

void TQuillSession::AdoptDatabase(std::unique_ptr<TQuillDatabase> database)
{
    FTemporaryDatabases.push_back(std::move(database));
}

void TQuillSession::FreeDatabase(TQuillDatabase* database)
{
    auto it = std::find_if(FTemporaryDatabases.begin(), FTemporaryDatabases.end(),
        [database](const auto& item) { return item.get() == database; });
    // A database the session does not own is only closed.
    if (it == FTemporaryDatabases.end()) {
        database->Close();
        return;
    }
    // The owning pointer is taken out and erased from the list before the database is destroyed,
    // so the list no longer holds it during destruction.
    std::unique_ptr<TQuillDatabase> owned = std::move(*it);
    FTemporaryDatabases.erase(it);
    owned.reset();
}

TQuillDatabase* TQuillSession::OpenDatabase(const std::string& name, const std::string& fileName, TQuillOwner* owner)
{
    TQuillSessionLock lock(*this);
    // With an owner, that owner's shared-handle database of the same name wins; otherwise the
    // search is by name, or for an unnamed temporary database by file name.
    TQuillDatabase* database = FindDatabaseForOwner(name, fileName, owner);
    if (database == nullptr) {
        auto made = std::make_unique<TQuillDatabase>(*this);
        made->FDatabaseName = name;
        made->FDatabaseFileName = fileName;
        made->FKeepConnection = FKeepConnections;
        made->FTemporary = true;
        // The name "MEMORY", in any case, marks an in-memory database.
        made->FInMemory = AnsiUpperCase(name) == "MEMORY";
        // Open runs before adoption: if it throws, the unique_ptr destroys the new database and
        // the session never keeps it.
        made->Open();
        database = made.get();
        AdoptDatabase(std::move(made));
    } else {
        database->Open();
    }
    // Both found and newly made databases gain one reference per call.
    ++database->FRefCount;
    return database;
}

void TQuillSession::CloseDatabase(TQuillDatabase* database)
{
    if (database == nullptr)
        return;
    TQuillSessionLock lock(*this);
    // The count never goes below 0. At 0 a database with KeepConnection stays open.
    if (database->FRefCount > 0)
        --database->FRefCount;
    if (database->FRefCount == 0 && !database->FKeepConnection) {
        if (database->FTemporary) {
            // A temporary database already being destroyed is not freed a second time.
            if (!database->FDestroying)
                FreeDatabase(database);
        } else {
            database->Close();
        }
    }
}

TQuillDatabase* TQuillSession::FindDatabase(const std::string& name, const std::string& fileName) const
{
    for (TQuillDatabase* database : FDatabases) {
        // With a name, the first database matching it case-insensitively is returned, temporary or
        // not. With no name, only an unnamed temporary database whose file name is exactly equal
        // matches.
        if (!name.empty()) {
            if (AnsiSameText(database->DatabaseName(), name))
                return database;
        } else if (database->Temporary() && database->DatabaseName().empty()
            && database->DatabaseFileName() == fileName) {
            return database;
        }
    }
    return nullptr;
}

TQuillDatabase* TQuillSession::FindDatabaseForOwner(
    const std::string& name, const std::string& fileName, TQuillOwner* owner) const
{
    if (owner != nullptr)
        for (TQuillDatabase* database : FDatabases)
            if (database->Owner() == owner && database->HandleShared()
                && AnsiSameText(database->DatabaseName(), name))
                return database;
    return FindDatabase(name, fileName);
}

TQuillDatabaseManager* TQuillSession::FindDatabaseManager(const std::string& name) const
{
    // Only a database that has a manager and shares its handle lends its manager.
    for (TQuillDatabase* database : FDatabases)
        if (database->Manager() != nullptr && AnsiSameText(database->DatabaseName(), name) && database->HandleShared())
            return database->Manager();
    return nullptr;
}

void TQuillSession::AddDatabase(TQuillDatabase* database)
{
    // Duplicates are not checked; OnDBNotify gets dbAdd.
    FDatabases.push_back(database);
    DBNotification(dbAdd, database);
}

void TQuillSession::RemoveDatabase(TQuillDatabase* database)
{
    Erase(FDatabases, database);
    DBNotification(dbRemove, database);
}

void TQuillSession::DBNotification(TQuillDBEvent event, TQuillDatabase* database)
{
    if (OnDBNotify)
        OnDBNotify(event, database);
}

// ---------------------------------------------------------------------------------------------
// TQuillSessionList

TQuillSessionList::TQuillSessionList()
    : FListLock(obNewCriticalSection())
{
    obInitCriticalSection(FListLock);
}

TQuillSessionList::~TQuillSessionList()
{
    // CloseAll still takes the list lock, so it must run before the lock is freed.
    CloseAll();
    obFreeCriticalSection(FListLock);
}

void TQuillSessionList::MakeDefaultSession()
{
    FDefaultSession = std::make_unique<TQuillSession>();
    // Set directly, bypassing the inactivity and duplicate checks of SetSessionName.
    FDefaultSession->FSessionName = "Default";
    Changed();
}

void TQuillSessionList::Add(TQuillSession* session)
{
    // Only a session added while the list is empty becomes the default.
    TobCriticalSectionGuard guard(FListLock);
    if (FSessions.empty())
        session->FDefault = true;
    FSessions.push_back(session);
    Changed();
}

void TQuillSessionList::Remove(TQuillSession* session)
{
    TobCriticalSectionGuard guard(FListLock);
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
    Changed();
}

TQuillSession* TQuillSessionList::FindSession(const std::string& name) const
{
    TobCriticalSectionGuard guard(FListLock);
    // An empty name returns the session marked default, not a session with an empty name.
    if (name.empty()) {
        for (TQuillSession* session : FSessions)
            if (session->FDefault)
                return session;
        return nullptr;
    }
    for (TQuillSession* session : FSessions)
        if (AnsiSameText(session->SessionName(), name))
            return session;
    return nullptr;
}

TQuillSession& TQuillSessionList::GetSession(const std::string& name) const
{
    TQuillSession* session = FindSession(name);
    if (session == nullptr)
        throw QTblException(1072, {}, {name});
    return *session;
}

int32_t TQuillSessionList::Count() const
{
    TobCriticalSectionGuard guard(FListLock);
    return static_cast<int32_t>(FSessions.size());
}

void TQuillSessionList::CloseAll()
{
    std::vector<TQuillSession*> sessions;
    {
        TobCriticalSectionGuard guard(FListLock);
        // Snapshot taken under the lock; the sessions are then stopped with the lock released,
        // last added first. Failures are dropped so every session is stopped.
        sessions = FSessions;
    }
    for (size_t i = sessions.size(); i-- > 0;) {
        try {
            sessions[i]->SetActive(false);
        } catch (...) {
        }
    }
    FDefaultSession.reset();
}

int32_t TQuillSessionList::TakeAutoNumber()
{
    TobCriticalSectionGuard guard(FListLock);
    // The lowest free slot is reused: slots {taken, free, taken} return 1. When all slots are
    // taken, a new one is appended and its index returned.
    for (size_t i = 0; i < FAutoNumbers.size(); ++i) {
        if (!FAutoNumbers[i]) {
            FAutoNumbers[i] = true;
            return static_cast<int32_t>(i);
        }
    }
    FAutoNumbers.push_back(true);
    return static_cast<int32_t>(FAutoNumbers.size() - 1);
}

void TQuillSessionList::ReleaseAutoNumber(int32_t number)
{
    TobCriticalSectionGuard guard(FListLock);
    // Out-of-range numbers, -1 included, are ignored.
    if (number >= 0 && static_cast<size_t>(number) < FAutoNumbers.size())
        FAutoNumbers[static_cast<size_t>(number)] = false;
}

// ---------------------------------------------------------------------------------------------
// Registries

TQuillDatabase* obFindDatabaseInList(const std::string& name, const std::vector<TQuillDatabase*>& list)
{
    if (name.empty())
        return nullptr;
    // Both sides are lowercased, and a name matches either DatabaseName or DatabaseFileName.
    // Temporary databases are skipped.
    const std::string lower = AnsiLowerCase(name);
    for (TQuillDatabase* database : list)
        if (!database->Temporary()
            && (AnsiLowerCase(database->DatabaseName()) == lower || AnsiLowerCase(database->DatabaseFileName()) == lower))
            return database;
    return nullptr;
}

TQuillDatabaseManager* obGetDatabaseManager(TQuillDatabase& database)
{
    TobCriticalSectionGuard guard(obDatabaseManagerListLock());
    // The manager of the same physical database, by what the component names and not by how
    // it spells it.
    std::string path;
    const TFileStoreMode kind = TQuillDatabaseManager::AddressOf(database, path);
    const std::vector<TQuillDatabaseManager*>& managers = obDatabaseManagers();
    // Searches newest first. With no manager addressing the same physical database, a new one is
    // made for it.
    for (auto it = managers.rbegin(); it != managers.rend(); ++it)
        if ((*it)->Addresses(kind, path))
            return *it;
    return new TQuillDatabaseManager(database);
}

} // namespace quill
