// Sessions, the engine lock and the registries that share database and data managers.
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTableFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using namespace quill;
using namespace platform;
using comptest::ErrorOf;

namespace {

// Session lookup ignores case: the empty name and "default" both find the default session. An
// unknown name makes Open throw error 1072 and leaves the table inactive with no database.
TEST(QuillSessionTest, DefaultSessionAndUnknownNames)
{
    EXPECT_EQ(obGetDefaultSession().SessionName(), "Default");
    EXPECT_EQ(&obSessions().GetSession(""), &obGetDefaultSession());
    EXPECT_EQ(&obSessions().GetSession("default"), &obGetDefaultSession());
    comptest::TTestDatabase db;
    db.CreateOrders();
    auto table = db.Table("PA_auftraege");
    table->SetSessionName("Nope");
    EXPECT_EQ(ErrorOf([&] { table->Open(); }), "[1072] Invalid session name 'Nope' - Native error: 01072");
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);
}

// A dataset remembers the session it found for its name, but follows the name when sessions
// come, go or are renamed.
TEST(QuillSessionTest, ADatasetFollowsItsSessionNameThroughChanges)
{
    // No session named Alpha exists yet, so the lookup throws.
    TQuillTable table;
    table.SetSessionName("Alpha");
    EXPECT_EQ(ErrorOf([&] { table.GetSession(); }), "[1072] Invalid session name 'Alpha' - Native error: 01072");
    auto first = std::make_unique<TQuillSession>();
    first->SetSessionName("Alpha");
    EXPECT_EQ(&table.GetSession(), first.get());
    // Asking again returns the same session.
    EXPECT_EQ(&table.GetSession(), first.get());
    first.reset();
    TQuillSession second;
    second.SetSessionName("alpha");
    // The first session has been destroyed, and "alpha" is found by a lookup that ignores case.
    EXPECT_EQ(&table.GetSession(), &second);
    second.SetSessionName("Beta");
    // After the rename, the name no longer matches, even though the session object still exists.
    EXPECT_EQ(ErrorOf([&] { table.GetSession(); }), "[1072] Invalid session name 'Alpha' - Native error: 01072");
    TQuillSession third;
    third.SetSessionName("ALPHA");
    EXPECT_EQ(&table.GetSession(), &third);
    table.SetSessionName("Beta");
    // Changing the dataset's own name switches it to the session now called Beta.
    EXPECT_EQ(&table.GetSession(), &second);
    table.SetSessionName("");
    EXPECT_EQ(&table.GetSession(), &obGetDefaultSession());
}

// LockSession counts nested calls and makes the session active. Each UnlockSession lowers the
// count by one.
TEST(QuillSessionTest, EngineLockNestsPerSession)
{
    TQuillSession session;
    session.SetSessionName("Nesting");
    session.LockSession();
    session.LockSession();
    EXPECT_EQ(session.LockCount(), 2);
    EXPECT_TRUE(session.Active());
    session.UnlockSession();
    EXPECT_EQ(session.LockCount(), 1);
    // Another session of the same thread passes the engine lock too.
    TQuillSession other;
    other.SetSessionName("Nested");
    // The first session still holds its lock here, and this call on the same thread must not
    // block.
    other.LockSession();
    other.UnlockSession();
    session.UnlockSession();
    EXPECT_EQ(session.LockCount(), 0);
}

// Duplicate names are refused regardless of case. An active session cannot be renamed, and a
// session with no name cannot be made active.
TEST(QuillSessionTest, SessionNameRules)
{
    TQuillSession first;
    first.SetSessionName("Alpha");
    TQuillSession second;
    EXPECT_EQ(ErrorOf([&] { second.SetSessionName("alpha"); }), "[1075] Duplicate session name 'alpha' - Native error: 01075");
    second.SetSessionName("Beta");
    second.SetActive(true);
    EXPECT_EQ(ErrorOf([&] { second.SetSessionName("Gamma"); }),
        "[1073] Cannot perform this operation on an active session - Native error: 01073");
    second.SetActive(false);
    TQuillSession nameless;
    EXPECT_EQ(ErrorOf([&] { nameless.SetActive(true); }), "[1076] Session name missing - Native error: 01076");
}

TEST(QuillSessionTest, AutomaticSessionNames)
{
    TQuillOwner form("Form");
    TQuillSession session(&form);
    session.SetName("S");
    auto table = std::make_unique<TQuillTable>(&form);
    // The automatic name is the component name, "_" and a number. Tables owned by the same owner
    // take it, both the one created earlier and the one created later.
    session.SetAutoSessionName(true);
    EXPECT_EQ(session.SessionName(), "S_1");
    EXPECT_EQ(table->SessionName(), "S_1");
    auto later = std::make_unique<TQuillTable>(&form);
    EXPECT_EQ(later->SessionName(), "S_1");
    EXPECT_EQ(ErrorOf([&] { session.SetSessionName("X"); }),
        "[1074] S: Cannot modify SessionName while AutoSessionName is enabled - Native error: 01074");
    // While the automatic name is on, constructing a second session on the same owner throws.
    EXPECT_EQ(ErrorOf([&] { TQuillSession another(&form); }),
        "[1079] Cannot add a session to the form or data-module while session 'S' has AutoSessionName enabled - "
        "Native error: 01079");
    // The lowest free number is taken again.
    TQuillOwner other("Other");
    TQuillSession two(&other);
    two.SetName("T");
    two.SetAutoSessionName(true);
    // The number is shared across owners: S_1 holds 1, so T gets 2. Once S gives its automatic
    // name up and T drops and retakes its own, 1 is free again.
    EXPECT_EQ(two.SessionName(), "T_2");
    session.SetAutoSessionName(false);
    two.SetAutoSessionName(false);
    two.SetAutoSessionName(true);
    EXPECT_EQ(two.SessionName(), "T_1");
}

// a and b differ only in the case of the table name, and d names the database by its file path.
// All three share one data manager and one database manager, while c, in a folder database, has
// its own.
TEST(QuillSessionTest, ManagersAreSharedPerDatabaseAndTable)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    comptest::TTestDatabase otherDb(comptest::TDatabaseKind::Folder);
    otherDb.CreateOrders();
    auto a = db.Table("PA_auftraege");
    auto b = db.Table("pa_auftraege");
    auto c = otherDb.Table("PA_auftraege");
    // A dataset that names the file instead of the database component finds the same manager.
    auto d = std::make_unique<TQuillTable>();
    d->SetDatabaseFileName(db.FilePath());
    d->SetTableName("PA_AUFTRAEGE");
    for (auto* table : {a.get(), b.get(), c.get(), d.get()})
        table->Open();
    EXPECT_EQ(a->DataManager(), b->DataManager());
    EXPECT_EQ(a->DataManager(), d->DataManager());
    EXPECT_NE(a->DataManager(), c->DataManager());
    EXPECT_EQ(a->DatabaseManager(), d->DatabaseManager());
    EXPECT_NE(a->DatabaseManager(), c->DatabaseManager());
    const int32_t managers = obDataManagerCount();
    TQuillDataManager* shared = a->DataManager();
    b->Close();
    d->Close();
    // a still has the table open, so closing b and d removes no manager.
    EXPECT_EQ(obDataManagerCount(), managers);
    // The last dataset of a table in a database file leaves it open for the next; a table of
    // a folder database closes and its manager goes.
    a->Close();
    c->Close();
    // Only c's manager goes; a's manager stays, parked.
    EXPECT_EQ(obDataManagerCount(), managers - 1);
    EXPECT_TRUE(shared->Parked());
    a->Open();
    // Reopening reuses the parked manager instead of making a new one.
    EXPECT_EQ(a->DataManager(), shared);
    EXPECT_FALSE(shared->Parked());
    a->Close();
    // Closing the database closes its parked tables.
    db.Database().Close();
    // Closing the database removes the parked manager, so the count is now two below what it was
    // with all four open.
    EXPECT_EQ(obDataManagerCount(), managers - 2);
}

// A table left open after its last component closed it has its changes committed and flushed;
// its index arrays stay in memory and reach <table>.idx when it really closes.
TEST(QuillSessionTest, AParkedTableWritesItsIndexFileWhenItReallyCloses)
{
    // One record is added and the table closed, which leaves its manager parked. Closing the
    // database writes the index file, so the reopened manager has nothing due and still counts the
    // record.
    comptest::TTestDatabase db;
    db.CreateOrders();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    comptest::AddOrder(*orders, "x", 1);
    TQuillDataManager* manager = orders->DataManager();
    orders->Close();
    ASSERT_TRUE(manager->Parked());
    EXPECT_TRUE(manager->IndexFileDue()) << "the arrays on file are marked stale until the close";
    db.Database().Close();
    orders->Open();
    EXPECT_FALSE(orders->DataManager()->IndexFileDue()) << "the arrays were written and loaded again";
    EXPECT_EQ(orders->RecordCount(), 1);
    orders->Close();
}

TEST(QuillSessionTest, TwoThreadsWithTheirOwnSessionsLoseNothing)
{
    comptest::TTestDatabase db;
    {
        // The creating table lives only inside this block, so it is gone before the workers open
        // the file.
        auto table = db.Table("Items");
        table->FieldDefs().Add("Thread", ftInteger);
        table->FieldDefs().Add("N", ftInteger);
        table->IndexDefs().Add("Thread_N", "Thread;N", TIndexOptions {ixUnique});
        table->CreateTable();
    }
    // Each worker appends 150 records (Thread, N) under the unique index Thread_N.
    constexpr int perThread = 150;
    TQuillSession first;
    first.SetSessionName("Worker1");
    TQuillSession second;
    second.SetSessionName("Worker2");
    // Each thread builds and closes its own TQuillTable, bound to a session that was created and
    // named before the threads start.
    const auto work = [&](const std::string& session, int thread) {
        TQuillTable table;
        table.SetSessionName(session);
        table.SetDatabaseFileName(db.FilePath());
        table.SetTableName("Items");
        table.Open();
        for (int n = 0; n < perThread; ++n)
            table.AppendRecord({Variant(thread), Variant(n)});
        table.Close();
    };
    std::thread one(work, "Worker1", 1);
    std::thread two(work, "Worker2", 2);
    one.join();
    two.join();
    auto check = db.Table("Items");
    check->SetIndexName("Thread_N");
    check->Open();
    // 300 records are expected, 150 from each thread, and every (thread, n) pair must be found.
    ASSERT_EQ(check->RecordCount(), 2 * perThread);
    for (int thread : {1, 2})
        for (int n = 0; n < perThread; ++n)
            ASSERT_TRUE(check->Locate("Thread;N", VarArrayOf({Variant(thread), Variant(n)}), {})) << thread << "/" << n;
    // Every record got an id of its own (the record-id index is unique).
    EXPECT_EQ(check->GetLastAutoInc(), 2 * perThread);
}

} // namespace

namespace {

TEST(QuillTableModuleTest, Helpers)
{
    struct Case {
        uint8_t Type;
        double Value;
        double Stored;
    };
    // The date case stores the day count, 693596. Noon adds 12 × 3 600 000 = 43 200 000 ms, and
    // the date-time case stores days × 86 400 000 plus that time.
    const Case cases[] = {
        {ftDate, EncodeDate(1900, 1, 1), 693596},
        {ftTime, EncodeTime(12, 0, 0, 0), 43200000},
        {ftDateTime, EncodeDate(1900, 1, 1) + 0.5, 693596.0 * 86400000 + 43200000},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        obEncodeDateTime(c.Type, c.Value, out);
        // Date-time writes an 8-byte double, while date and time write a 4-byte integer.
        if (c.Type == ftDateTime) {
            double stored;
            std::memcpy(&stored, out, 8);
            EXPECT_EQ(stored, c.Stored);
        } else {
            int32_t stored;
            std::memcpy(&stored, out, 4);
            EXPECT_EQ(stored, c.Stored);
        }
    }
    TFieldDefs defs;
    defs.Add("PaKey", ftInteger);
    // Field names match regardless of case, and a prefix of a name does not match.
    EXPECT_TRUE(obFieldDefExists(defs, "pakey"));
    EXPECT_FALSE(obFieldDefExists(defs, "Pa"));
    for (const char* path : {"", "C:\\Daten", "/var/prv", "dir\\sub"})
        EXPECT_TRUE(obIsPathName(path)) << path;
    EXPECT_FALSE(obIsPathName("PRV_DB"));

    // Field lists: the words are appended to what the list holds already.
    const std::pair<const char*, std::vector<std::string>> lists[] = {
        {" a ; b,\tc ", {"a", "b", "c"}},
        {"a;;b", {"a", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {"", {}},
    };
    // Spaces and tabs around words are trimmed, and semicolons and commas both separate. A doubled
    // or trailing separator adds nothing, yet a leading one adds an empty word. The return value
    // counts only the words appended.
    for (const auto& [text, words] : lists) {
        std::vector<std::string> list = {"kept"};
        EXPECT_EQ(obSplitFieldList(text, list), static_cast<int32_t>(words.size())) << text;
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), words.begin(), words.end());
        EXPECT_EQ(list, expected) << text;
    }
}

} // namespace
