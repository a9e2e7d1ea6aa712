/*
 * Sets up and tears down the component-level test fixtures declared in the header. TTestDatabase
 * saves the global flush settings, switches syncing off and opens a database of the chosen kind;
 * its destructor closes the database before it puts those settings back. The table helpers hand
 * out unopened TQuillTable components bound to that database by name, and CreateOrders and
 * CreateShots fill in their definitions and create the files. TRecordingDialogs installs itself as
 * the engine's dialogs for its lifetime and restores the dialogs it replaced. AddOrder, AddShot
 * and Column fill and read open datasets.
 */
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/storage/QTblConst.h"
#include "db/storage/QTblFileManage.h"
#include "platform/rtl/Exceptions.h"

#include <atomic>

using namespace quill;
using namespace platform;

namespace comptest {

namespace {

// Shared by all TTestDatabase instances in the process, so each File or Folder database gets its
// own name ("TESTDB1", "TESTDB2", ...); being atomic keeps two constructors from drawing the same
// number.
std::atomic<int> GDatabaseCounter {0};

} // namespace

// The previous sync flag and flush policy are read in the member initialisers, before the body
// changes them, so the destructor can restore exactly what was there.
TTestDatabase::TTestDatabase(TDatabaseKind kind)
    : FSyncBefore(obFileStoreSyncOnFlush())
    , FPolicyBefore(DefaultQSFSFlushPolicy())
{
    obSetFileStoreSyncOnFlush(false);
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::Never);
    FDatabase = std::make_unique<TQuillDatabase>();
    switch (kind) {
    case TDatabaseKind::File:
        FDatabase->SetDatabaseName("TESTDB" + std::to_string(++GDatabaseCounter));
        FDatabase->SetDatabaseFileName(FilePath());
        break;
    case TDatabaseKind::Folder:
        FDatabase->SetDatabaseName("TESTDB" + std::to_string(++GDatabaseCounter));
        FDatabase->SetDirectory(FDir.Path());
        break;
    case TDatabaseKind::Memory:
        FDatabase->SetDatabaseName("MEMORY");
        FDatabase->SetInMemory(true);
        break;
    }
    // The database is connected before any Table or Create call, since those only bind tables to
    // it by its name.
    FDatabase->Open();
}

TTestDatabase::~TTestDatabase()
{
    // The database is closed first, so the flushes it does while closing still run under the
    // no-sync settings; only then are the old settings restored.
    FDatabase.reset();
    obSetFileStoreSyncOnFlush(FSyncBefore);
    SetDefaultQSFSFlushPolicy(FPolicyBefore);
}

std::unique_ptr<TQuillTable> TTestDatabase::Table(const std::string& tableName)
{
    // The table is only named and bound to the database, not opened; CreateOrders and CreateShots
    // add definitions to it before CreateTable.
    auto table = std::make_unique<TQuillTable>();
    table->SetDatabaseName(FDatabase->DatabaseName());
    table->SetTableName(tableName);
    return table;
}

void TTestDatabase::CreateOrders(const std::string& tableName)
{
    auto table = Table(tableName);
    TFieldDefs& fields = table->FieldDefs();
    fields.Add("PruefauftragsID", ftString, 40);
    fields.Add("Status", ftSmallint);
    fields.Add("PPKey", ftInteger);
    fields.Add("Erstelldatum", ftDate);
    fields.Add("Zuendstrom", ftFloat);
    fields.Add("Notiz", ftMemo);
    fields.Add("Pakey", ftAutoInc);
    TIndexDefs& indexes = table->IndexDefs();
    // The primary index runs over two fields, and only PruefauftragsID compares without case, so
    // IDs differing only in case collide unless their Pakey differs.
    TIndexDef& id = indexes.Add("PAID_PaKey", "PruefauftragsID;Pakey", TIndexOptions {ixPrimary, ixUnique});
    id.SetCaseInsFields("PruefauftragsID");
    indexes.Add("Status", "Status", {});
    indexes.Add("Pakey", "Pakey", {});
    table->CreateTable();
}

void TTestDatabase::CreateShots(const std::string& tableName)
{
    auto table = Table(tableName);
    TFieldDefs& fields = table->FieldDefs();
    // The fourth argument marks Pakey as required.
    fields.Add("Pakey", ftInteger, 0, true);
    fields.Add("Schuss", ftInteger);
    fields.Add("Valid", ftSmallint);
    fields.Add("Zeitpunkt", ftDateTime);
    table->IndexDefs().Add("Pakey_Schuss", "Pakey;Schuss", TIndexOptions {ixUnique});
    table->CreateTable();
}

// SetEngineDialogs installs this object and returns the dialogs it replaced, which the destructor
// puts back; nested instances therefore have to end in reverse order of creation.
TRecordingDialogs::TRecordingDialogs()
    : FPrevious(SetEngineDialogs(this))
{
}

TRecordingDialogs::~TRecordingDialogs()
{
    SetEngineDialogs(FPrevious);
}

void TRecordingDialogs::BuildIndexesStart(const std::string& tableName, int percent)
{
    Calls.push_back("start " + tableName + " " + std::to_string(percent));
}

void TRecordingDialogs::BuildIndexesStep(int percent)
{
    Calls.push_back("step " + std::to_string(percent));
}

void TRecordingDialogs::BuildIndexesFinish(int percent)
{
    Calls.push_back("finish " + std::to_string(percent));
}

// The call is recorded even when it is cancelled. Scripted passwords are taken from the front:
// with {"a", "b"} the first ask gets "a" and leaves {"b"}, the third returns false.
bool TRecordingDialogs::AskTablePassword(const std::string& name, std::string& password)
{
    Calls.push_back("password " + name);
    if (Passwords.empty())
        return false;
    password = Passwords.front();
    Passwords.erase(Passwords.begin());
    return true;
}

// Status is only written when status is at least 0; for a negative value it is never assigned and
// so stays NULL in the posted record.
int32_t AddOrder(TQuillDataset& orders, const std::string& id, int status, int ppKey)
{
    orders.Append();
    orders.FieldByName("PruefauftragsID").SetAsString(id);
    if (status >= 0)
        orders.FieldByName("Status").SetAsInteger(status);
    orders.FieldByName("PPKey").SetAsInteger(ppKey);
    orders.Post();
    // Pakey is read only after Post, once the record has been stored with its auto-increment
    // value.
    return orders.FieldByName("Pakey").AsInteger();
}

void AddShot(TQuillDataset& shots, int32_t pakey, int32_t schuss, int valid)
{
    shots.Append();
    shots.FieldByName("Pakey").SetAsInteger(pakey);
    shots.FieldByName("Schuss").SetAsInteger(schuss);
    shots.FieldByName("Valid").SetAsInteger(valid);
    shots.Post();
}

// The current record is kept by bookmark and controls are disabled while the loop moves through
// the dataset, so callers see the same position afterwards.
std::vector<std::string> Column(TQuillDataset& dataset, const std::string& field)
{
    std::vector<std::string> values;
    const TBookmark bookmark = dataset.GetBookmark();
    dataset.DisableControls();
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        TField& f = dataset.FieldByName(field);
        values.push_back(f.IsNull() ? "<null>" : f.AsString());
    }
    // An empty bookmark, as on an empty dataset, is not restored.
    if (!bookmark.empty())
        dataset.GotoBookmark(bookmark);
    dataset.EnableControls();
    return values;
}

} // namespace comptest
