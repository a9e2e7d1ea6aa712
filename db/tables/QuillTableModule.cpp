// The engine component module's process-wide objects: the session list with the default
// session "Default", the database-manager and data-manager list locks and lists, the engine
// lock and the file-store registry. They are made on first use and freed at the end of the
// process; the helpers of field lists, definitions and stored dates live here too.
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillDataset.h"
#include "db/tables/QuillSession.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace quill {

namespace {

struct TDataManagerEntry {
    TQuillDataManager* Manager;
    TQuillDatabaseManager* DatabaseManager;
    std::string LowerName;
};

struct TQuillTableModule {
    TQuillTableModule()
        : EngineLock(obNewCriticalSection())
        , DatabaseManagerLock(obNewCriticalSection())
        , DataManagerLock(obNewCriticalSection())
    {
        obInitCriticalSection(EngineLock);
        obInitCriticalSection(DatabaseManagerLock);
        obInitCriticalSection(DataManagerLock);
        Sessions = std::make_unique<TQuillSessionList>();
        PFSManager = std::make_unique<TPFSManager>();
    }

    ~TQuillTableModule()
    {
        try {
            Sessions->CloseAll();
            Sessions.reset();
            while (!DataManagers.empty()) {
                TDataManagerEntry entry = DataManagers.front();
                DataManagers.erase(DataManagers.begin());
                delete entry.Manager;
            }
            while (!DatabaseManagers.empty())
                delete DatabaseManagers.front();
            PFSManager.reset();
        } catch (...) {
            // The process ends; nothing is left to tell.
        }
        obFreeCriticalSection(DataManagerLock);
        obFreeCriticalSection(DatabaseManagerLock);
        obFreeCriticalSection(EngineLock);
    }

    TobCriticalSection* EngineLock;
    TobCriticalSection* DatabaseManagerLock;
    TobCriticalSection* DataManagerLock;
    std::unique_ptr<TQuillSessionList> Sessions;
    std::vector<TQuillDatabaseManager*> DatabaseManagers;
    std::vector<TDataManagerEntry> DataManagers;
    std::unique_ptr<TPFSManager> PFSManager;
    std::unique_ptr<TQuillSessionManager> GlobalSessionManager;
    TQuillSessionManager* CurrentSessionManager = nullptr;
    std::string TemporaryPath;
};

TQuillTableModule* GModule = nullptr;

// Made on first use: the module first, then the default session, which finds the module
// through GModule.
struct TModuleHolder {
    TModuleHolder()
    {
        GModule = new TQuillTableModule();
        GModule->Sessions->MakeDefaultSession();
    }
    ~TModuleHolder()
    {
        delete GModule;
        GModule = nullptr;
    }
};

TQuillTableModule& Module()
{
    if (GModule != nullptr)
        return *GModule;
    static TModuleHolder holder;
    return *GModule;
}

} // namespace

TQuillSessionList& obSessions()
{
    return *Module().Sessions;
}

TQuillSession& obGetDefaultSession()
{
    return *obSessions().FindSession({});
}

TobCriticalSection* obEngineLock()
{
    return Module().EngineLock;
}

TobCriticalSection* obDatabaseManagerListLock()
{
    return Module().DatabaseManagerLock;
}

TobCriticalSection* obDataManagerListLock()
{
    return Module().DataManagerLock;
}

std::vector<TQuillDatabaseManager*>& obDatabaseManagers()
{
    return Module().DatabaseManagers;
}

TPFSManager& obPFSManager()
{
    return *Module().PFSManager;
}

std::string obTemporaryStorePath()
{
    TQuillTableModule& module = Module();
    TobCriticalSectionGuard guard(module.DatabaseManagerLock);
    if (module.TemporaryPath.empty()) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        const std::filesystem::path folder = base / ("quill-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder, error);
        module.TemporaryPath = folder.string();
    }
    return module.TemporaryPath;
}

void obInitSessionManager()
{
    TQuillTableModule& module = Module();
    if (module.GlobalSessionManager)
        return;
    module.GlobalSessionManager = std::make_unique<TQuillSessionManager>();
    module.CurrentSessionManager = module.GlobalSessionManager.get();
}

void obDoneSessionManager()
{
    TQuillTableModule& module = Module();
    if (!module.GlobalSessionManager)
        return;
    if (module.CurrentSessionManager == module.GlobalSessionManager.get())
        module.CurrentSessionManager = nullptr;
    module.GlobalSessionManager.reset();
}

TQuillSessionManager* obGetSessionManager()
{
    TQuillTableModule& module = Module();
    if (!module.GlobalSessionManager)
        throw QTblException(1077);
    return module.GlobalSessionManager.get();
}

void obSetCurrentSessionManager(TQuillSessionManager* manager)
{
    Module().CurrentSessionManager = manager;
}

TQuillSessionManager* obCurrentSessionManager()
{
    return Module().CurrentSessionManager;
}

TQuillDataManager* obGetDataManager(
    const std::string& tableName, TQuillDatabaseManager* databaseManager, bool reuseParked)
{
    TQuillTableModule& module = Module();
    TobCriticalSectionGuard guard(module.DataManagerLock);
    if (databaseManager == nullptr)
        throw platform::Exception("obGetDataManager - nil pointer to DatabaseManager.");
    const std::string lower = platform::AnsiLowerCase(tableName);
    for (auto it = module.DataManagers.rbegin(); it != module.DataManagers.rend(); ++it) {
        // The same database, not the same path text: a folder named "MEMORY" is not the
        // memory database, and one database is shared however its components spell it.
        if (it->LowerName == lower && it->DatabaseManager == databaseManager) {
            if (!reuseParked)
                it->Manager->CloseParked();
            return it->Manager;
        }
    }
    auto* manager = new TQuillDataManager(tableName, databaseManager);
    module.DataManagers.push_back({manager, databaseManager, lower});
    return manager;
}

void obReleaseDataManager(TQuillDataManager*& dataManager)
{
    if (dataManager == nullptr)
        return;
    TQuillTableModule& module = Module();
    TobCriticalSectionGuard guard(module.DataManagerLock);
    TQuillDataManager* manager = dataManager;
    dataManager = nullptr;
    if (manager->DatasetCount() > 0 || manager->Parked())
        return;
    auto it = std::find_if(module.DataManagers.begin(), module.DataManagers.end(),
        [manager](const TDataManagerEntry& entry) { return entry.Manager == manager; });
    if (it == module.DataManagers.end())
        return;
    module.DataManagers.erase(it);
    delete manager;
}

void obCloseParkedTables(TQuillDatabaseManager* databaseManager)
{
    TQuillTableModule& module = Module();
    TobCriticalSectionGuard guard(module.DataManagerLock);
    for (auto it = module.DataManagers.begin(); it != module.DataManagers.end();) {
        TQuillDataManager* manager = it->Manager;
        if ((databaseManager != nullptr && it->DatabaseManager != databaseManager) || !manager->Parked()) {
            ++it;
            continue;
        }
        try {
            manager->CloseParked();
        } catch (...) {
            // A parked table has only its index arrays left to write, and <table>.idx is marked
            // stale until they are: a failure costs a rebuild at the next open. Its files are
            // closed all the same.
        }
        it = module.DataManagers.erase(it);
        delete manager;
    }
}

int32_t obDataManagerCount()
{
    TQuillTableModule& module = Module();
    TobCriticalSectionGuard guard(module.DataManagerLock);
    return static_cast<int32_t>(module.DataManagers.size());
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool obIsPathName(const std::string& name)
{
    // Windows-1252 has no multi-byte characters and UTF-8 continuation bytes never equal an
    // ASCII character, so a plain scan is exact; "/" separates folders here as well.
    return name.empty() || name.find_first_of(":\\/") != std::string::npos;
}

bool obFieldDefExists(const platform::TFieldDefs& defs, const std::string& name)
{
    for (int i = 0; i < defs.Count(); ++i)
        if (platform::AnsiSameText(defs[i].Name(), name))
            return true;
    return false;
}

void obEncodeDateTime(uint8_t fieldType, platform::TDateTime value, uint8_t* out)
{
    const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
    if (fieldType == platform::ftDate) {
        const int32_t date = stamp.Date;
        std::memcpy(out, &date, 4);
    } else if (fieldType == platform::ftTime) {
        const int32_t time = stamp.Time;
        std::memcpy(out, &time, 4);
    } else {
        const double msecs = platform::TimeStampToMSecs(stamp);
        std::memcpy(out, &msecs, 8);
    }
}

} // namespace quill
