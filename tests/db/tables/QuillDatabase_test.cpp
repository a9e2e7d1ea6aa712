// The database component: opening a database file, a folder or memory, names, read-only
// files, compacting and repairing with progress and cancel.
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/storage/QSingleFileSystem.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "platform/sys/FileSystem.h"
#include "support/FullVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sys/stat.h>

using namespace quill;
using namespace platform;
using comptest::AddOrder;
using comptest::Column;
using comptest::ErrorOf;

namespace {

using Texts = std::vector<std::string>;

TEST(QuillDatabaseTest, OpenCreatesAMissingFileEmpty)
{
    testsupport::TempDir dir;
    TQuillDatabase database;
    database.SetDatabaseName("NEWDB");
    database.SetDatabaseFileName(dir / "PRV450.qdb");
    EXPECT_FALSE(database.DatabaseExists());
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_TRUE(database.DatabaseExists());
    EXPECT_FALSE(database.ReadOnly());
    TQuillTable table;
    table.SetDatabaseName("newdb");
    table.SetTableName("PA_auftraege");
    EXPECT_FALSE(table.Exists());
    EXPECT_EQ(ErrorOf([&] { table.Open(); }), "TQuillDataset.OpenTable - table \"PA_auftraege\" does not exist.");
    EXPECT_EQ(database.DataSetCount(), 0);
}

TEST(QuillDatabaseTest, NameAndConnectionRules)
{
    comptest::TTestDatabase db;
    TQuillDatabase& database = db.Database();
    EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("OTHER"); }),
        "[1080] Cannot perform this operation on an open database - Native error: 01080");
    TQuillDatabase second;
    EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName(db.Name()); }),
        "[1082] Duplicate database name '" + db.Name() + "' - Native error: 01082");
    EXPECT_EQ(ErrorOf([&] { second.Open(); }), "[1081] Database name missing - Native error: 01081");
    second.SetDatabaseName("/no/such/folder/prv");
    EXPECT_EQ(ErrorOf([&] { second.Open(); }), "TQuillDatabase.Open - Directory \"/no/such/folder/prv\" doesn't exist.");
    EXPECT_FALSE(second.Connected());
    // A new file name disconnects; tables of the database close with it.
    db.CreateOrders();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    database.SetDatabaseFileName(db.Folder() + "/other.qdb");
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(orders->Active());
    // A name that is a folder names it for as long as it is the name: the plain alias after it
    // is a database of its own (MEMORY here), not the folder still.
    second.SetDatabaseName(db.Folder());
    second.Open();
    EXPECT_EQ(second.Directory(), db.Folder());
    second.Close();
    second.SetDatabaseName("MEMORY");
    EXPECT_EQ(second.Directory(), "");
}

// A table opened by file name alone, once closed, leaves the file to a component that makes it
// anew; the database the session made for the table makes room.
TEST(QuillDatabaseTest, ATableByFileNameLeavesTheFileWhenItCloses)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    db.Database().Close();
    TQuillTable orders;
    orders.SetDatabaseFileName(db.FilePath());
    orders.SetTableName("PA_auftraege");
    orders.Open();
    AddOrder(orders, "F-1", 0);
    orders.Close();
    TQuillDatabase creator;
    creator.SetDatabaseName("NEUANLAGE");
    creator.SetDatabaseFileName(db.FilePath());
    creator.CreateDatabase();
    creator.Open();
    EXPECT_FALSE(db.Table("PA_auftraege")->Exists());
}

TEST(QuillDatabaseTest, MemoryDatabaseKeepsItsTablesWhileConnected)
{
    comptest::TTestDatabase db(comptest::TDatabaseKind::Memory);
    db.CreateOrders();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    AddOrder(*orders, "M-1", 0);
    EXPECT_TRUE(db.Database().DatabaseExists());
    EXPECT_EQ(orders->DatabaseManager()->StoreMode(), fsmMemory);
    auto again = db.Table("PA_auftraege");
    again->Open();
    EXPECT_EQ(Column(*again, "PruefauftragsID"), (Texts {"M-1"}));
}

// A database in memory named by a file on disk is that file's copy when it is opened, and an
// empty database when CreateDatabase makes it; the file on disk stays as it is.
TEST(QuillDatabaseTest, InMemoryDatabaseOverAFileOnDisk)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    {
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        AddOrder(*orders, "D-1", 0);
    }
    db.Database().Close();
    const std::string onDisk = testsupport::ReadFileBytes(db.FilePath());
    const auto tablesOf = [](TQuillDatabase& database) {
        TQuillTable table;
        table.SetDatabaseName(database.DatabaseName());
        std::vector<std::string> names;
        table.GetTableNames(names);
        return names;
    };
    TQuillDatabase memory;
    memory.SetDatabaseName("INMEMORY");
    memory.SetDatabaseFileName(db.FilePath());
    memory.SetInMemory(true);
    memory.Open();
    EXPECT_EQ(tablesOf(memory), (Texts {"PA_auftraege"}));
    memory.Close();
    memory.CreateDatabase();
    memory.Open();
    EXPECT_EQ(tablesOf(memory), Texts {});
    memory.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(db.FilePath()), onDisk);

    // The database in memory stays in memory after its component has gone; a component on the
    // file works on the file.
    db.Database().Open();
    EXPECT_EQ(tablesOf(db.Database()), (Texts {"PA_auftraege"}));
    {
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        AddOrder(*orders, "D-2", 0);
    }
    db.Database().Close();
    memory.Open();
    EXPECT_EQ(tablesOf(memory), Texts {});
    memory.Close();
    db.Database().Open();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"D-1", "D-2"}));
}

// A second component that names a connected database file, however spelled, cannot make it
// again: the first keeps its tables and rows, and what it stores reaches the file. On disk and
// in memory.
TEST(QuillDatabaseTest, CreatingAConnectedDatabaseAgainIsRefused)
{
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        testsupport::TempDir dir;
        TQuillDatabase first;
        first.SetDatabaseName("FIRST");
        first.SetDatabaseFileName(dir / "x.qdb");
        first.SetInMemory(inMemory);
        first.Open();
        const auto table = [&] {
            auto t = std::make_unique<TQuillTable>();
            t->SetDatabaseName("FIRST");
            t->SetTableName("t");
            return t;
        };
        {
            auto t = table();
            t->FieldDefs().Add("v", ftString, 10);
            t->CreateTable();
            t->Open();
            t->AppendRecord({Variant("old")});
        }
        TQuillDatabase second;
        second.SetDatabaseName("SECOND");
        second.SetDatabaseFileName(dir.Path() + "/./x.qdb");
        second.SetInMemory(inMemory);
        EXPECT_EQ(ErrorOf([&] { second.CreateDatabase(); }), "CreateDatabase error. Database is connected.");
        EXPECT_FALSE(second.Connected());
        std::string log;
        if (!inMemory) {
            EXPECT_TRUE(second.CompactDatabase(log)) << log;
            EXPECT_TRUE(second.RepairDatabase(log, false)) << log;
        }
        auto t = table();
        t->Open();
        t->AppendRecord({Variant("new")});
        EXPECT_EQ(Column(*t, "v"), (Texts {"old", "new"}));
        t->Close();
        if (!inMemory) {
            first.Close();
            first.Open();
            t->Open();
            EXPECT_EQ(Column(*t, "v"), (Texts {"old", "new"}));
            t->Close();
            // Opening makes a missing file, but not under a component that holds it open.
            ASSERT_EQ(std::remove((dir / "x.qdb").c_str()), 0);
            EXPECT_EQ(ErrorOf([&] { second.Open(); }), "CreateDatabase error. Database is connected.");
            t->Open();
            EXPECT_EQ(Column(*t, "v"), (Texts {"old", "new"}));
        }
    }
}

TEST(QuillDatabaseTest, UnwritableFileOpensReadOnlyVisibly)
{
    testsupport::TempDir dir;
    std::string path;
    {
        comptest::TTestDatabase db;
        db.CreateOrders();
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        AddOrder(*orders, "R-1", 0);
        orders->Close();
        db.Database().Close();
        path = dir / "copy.qdb";
        ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(db.FilePath())));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TQuillDatabase database;
    database.SetDatabaseName("READONLYDB");
    database.SetDatabaseFileName(path);
    database.Open();
    EXPECT_TRUE(database.ReadOnly());
    TQuillTable orders;
    orders.SetDatabaseName("READONLYDB");
    orders.SetTableName("PA_auftraege");
    orders.Open();
    EXPECT_TRUE(orders.ReadOnly());
    EXPECT_EQ(Column(orders, "PruefauftragsID"), (Texts {"R-1"}));
    EXPECT_EQ(ErrorOf([&] { orders.Edit(); }), "Cannot modify a read-only dataset");
    orders.Close();
    database.Close();
    // Compacting and repairing say why they cannot work on the file, and leave it as it is.
    const std::string before = testsupport::ReadFileBytes(path);
    std::string maintenanceLog;
    EXPECT_EQ(ErrorOf([&] { database.CompactDatabase(maintenanceLog); }),
        "TQuillDatabase.CompactDatabase - Database file is read-only.");
    EXPECT_EQ(ErrorOf([&] { database.RepairDatabase(maintenanceLog, false); }),
        "TQuillDatabase.RepairDatabase - Database file is read-only.");
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);
    // The read-only mode the file forced holds for that connection only: once the file can be
    // written, the next connection writes, and maintenance works on it again.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    database.Open();
    EXPECT_FALSE(database.ReadOnly());
    orders.Open();
    EXPECT_FALSE(orders.ReadOnly());
    AddOrder(orders, "R-2", 0);
    EXPECT_EQ(Column(orders, "PruefauftragsID"), (Texts {"R-1", "R-2"}));
    orders.Close();
    database.Close();
    std::string log;
    EXPECT_TRUE(database.CompactDatabase(log)) << log;
    // A read-only mode the user set stays.
    database.SetReadOnly(true);
    database.Open();
    database.Close();
    EXPECT_TRUE(database.ReadOnly());
}

// A database that goes away, or a session that frees the database it made for a table, takes
// every table off it, also one whose BeforeClose refuses; the table keeps no pointer to it.
TEST(QuillDatabaseTest, ADatabaseThatGoesTakesARefusingTableOffIt)
{
    comptest::TTestDatabase db(comptest::TDatabaseKind::Folder);
    db.CreateOrders();
    db.Database().Close();
    const auto refuse = [](TDataSet&) { throw std::runtime_error("refused"); };
    for (const bool bySession : {false, true}) {
        SCOPED_TRACE(bySession ? "temporary database of a session" : "database component");
        std::unique_ptr<TQuillSession> session;
        std::unique_ptr<TQuillDatabase> database;
        TQuillTable orders;
        orders.SetTableName("PA_auftraege");
        if (bySession) {
            session = std::make_unique<TQuillSession>();
            session->SetSessionName("ZWEITE");
            orders.SetSessionName("ZWEITE");
            orders.SetDatabaseName(db.Folder());
        } else {
            database = std::make_unique<TQuillDatabase>();
            database->SetDatabaseName("WEGDAMIT");
            database->SetDirectory(db.Folder());
            orders.SetDatabaseName("WEGDAMIT");
        }
        orders.Open();
        AddOrder(orders, bySession ? "S-1" : "D-1", 0);
        ASSERT_NE(orders.Database(), nullptr);
        orders.BeforeClose = refuse;
        if (bySession)
            session.reset();
        else
            database.reset();
        EXPECT_FALSE(orders.Active());
        EXPECT_EQ(orders.Database(), nullptr);
        orders.BeforeClose = nullptr;
        orders.Close();
    }
    db.Database().Open();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"D-1", "S-1"}));
}

// A database file that another process holds (its container lock taken) is reported as in use,
// and one whose volume has no room for its journal as such, apart from a wrong password and a
// damaged file; a failed open leaves the component disconnected, and once the holder lets go
// the file opens.
TEST(QuillDatabaseTest, OpenTellsAFileInUseOrAFullVolumeFromAWrongPasswordAndADamagedFile)
{
    testsupport::TempDir dir;
    const std::string plain = dir / "plain.qdb";
    const std::string secret = dir / "secret.qdb";
    const std::string damaged = dir / "damaged.qdb";
    for (const auto& [path, password] : {std::pair {plain, ""}, std::pair {secret, "geheim"}}) {
        TQuillDatabase maker;
        maker.SetDatabaseName("MAKER");
        maker.SetDatabaseFileName(path);
        maker.SetPassword(password);
        maker.Open();
        maker.Close();
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(damaged, std::string(8192, 'x')));
    // What another program does: it works on the container and keeps its lock.
    auto holder = std::make_unique<TQSingleFileSystem>(plain, 0x22, false, "", "", "", 544, 2);

    enum TKind { Other, InUse, VolumeFull };
    struct TCase {
        const char* Situation;
        std::string Path;
        std::string Password;
        TKind Kind;
        const char* Message;
        bool Full = false;
    };
    const TCase cases[] = {
        {"held by another program", plain, "", InUse,
            "TQuillDatabase.Open - Database file is in use by another process."},
        {"a wrong password", secret, "falsch", Other,
            "TQuillDatabase.Open - Invalid password or corrupted database file."},
        {"a damaged file", damaged, "", Other, "File damaged.qdb has corrupted header."},
        {"no room for the journal", secret, "geheim", VolumeFull,
            "TQuillDatabase.Open - No space left on the volume of the database file.", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Situation);
        TQuillDatabase database;
        database.SetDatabaseName("INUSE");
        database.SetDatabaseFileName(c.Path);
        database.SetPassword(c.Password);
        TKind kind = Other;
        std::string message;
        {
            std::optional<testsupport::TFullVolume> full;
            if (c.Full)
                full.emplace(0);
            try {
                database.Open();
            } catch (const EQuillDatabaseInUse& e) {
                kind = InUse;
                message = e.Message();
            } catch (const EQuillDatabaseVolumeFull& e) {
                kind = VolumeFull;
                message = e.Message();
            } catch (const platform::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(kind, c.Kind);
        EXPECT_EQ(message, c.Message);
        EXPECT_FALSE(database.Connected());
        if (c.Full) {
            // With room again, the file opens with its password.
            database.Open();
            EXPECT_TRUE(database.Connected());
            database.Close();
        }
    }

    holder.reset();
    TQuillDatabase database;
    database.SetDatabaseName("FREED");
    database.SetDatabaseFileName(plain);
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_FALSE(database.ReadOnly());
}

// An encrypted database opens only with its password, also while another component holds the
// file or the database in memory outlives its components: a wrong password and none are
// refused, and so are a compact and a repair with them. The right password shares the open
// container, and so does the database the session makes for a table that names the file.
TEST(QuillDatabaseTest, OnlyItsPasswordOpensAnEncryptedDatabaseAlsoWhileItIsOpen)
{
    testsupport::TempDir dir;
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        const std::string file = dir / (inMemory ? "memory.qdb" : "disk.qdb");
        const auto component = [&](const std::string& name, const std::string& password) {
            auto database = std::make_unique<TQuillDatabase>();
            database->SetDatabaseName(name);
            database->SetDatabaseFileName(file);
            database->SetInMemory(inMemory);
            database->SetPassword(password);
            return database;
        };
        const auto rows = [](const std::string& databaseName, const std::string& fileName) {
            TQuillTable table;
            table.SetDatabaseName(databaseName);
            table.SetDatabaseFileName(fileName);
            table.SetTableName("S");
            table.Open();
            return Column(table, "A");
        };
        auto holder = component("HOLDER", "geheim");
        holder->Open();
        {
            auto table = std::make_unique<TQuillTable>();
            table->SetDatabaseName("HOLDER");
            table->SetTableName("S");
            table->FieldDefs().Add("A", ftInteger);
            table->CreateTable();
            table->Open();
            table->AppendRecord({Variant(7)});
        }
        if (inMemory)
            holder->Close();
        else
            EXPECT_EQ(rows("", file), (Texts {"7"}));
        for (const char* password : {"falsch", ""}) {
            SCOPED_TRACE(password);
            auto other = component("OTHER", password);
            EXPECT_EQ(ErrorOf([&] { other->Open(); }), "TQuillDatabase.Open - Invalid password or corrupted database file.");
            EXPECT_FALSE(other->Connected());
            if (!inMemory) {
                std::string log;
                EXPECT_EQ(ErrorOf([&] { other->CompactDatabase(log); }), "TQuillDatabase.CompactDatabase - Invalid password.");
                EXPECT_EQ(ErrorOf([&] { other->RepairDatabase(log, false); }), "TQuillDatabase.RepairDatabase - Invalid password.");
            }
        }
        auto right = component("RIGHT", "geheim");
        right->Open();
        EXPECT_EQ(rows("RIGHT", ""), (Texts {"7"}));
    }
}

// The container keys a database password by its Windows-1252 bytes: a password with umlauts
// opens the file as that key, the length counts characters, and a character the code page has
// not is refused before a file is made.
TEST(QuillDatabaseTest, DatabasePasswordsAreKeyedByTheirWindows1252Bytes)
{
    testsupport::TempDir dir;
    std::string thirtyTwo, thirtyThree;
    for (int i = 0; i < 32; ++i)
        thirtyTwo += "\u00E4";
    thirtyThree = thirtyTwo + "\u00E4";
    struct Case {
        std::string password;
        std::string error; // empty: the database is made and opens again
    };
    const Case cases[] = {
        {"Pr\u00FCfger\u00E4t", ""},
        {thirtyTwo, ""},
        {thirtyThree, "Password length should be shorter then 32"},
        {"\u03A9mega", "TQuillDatabase.CreateDatabase - The password contains characters that a database password cannot hold."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string file = dir / ("db" + std::to_string(++n) + ".qdb");
        const auto open = [&] {
            TQuillDatabase db;
            db.SetDatabaseName("D" + std::to_string(n));
            db.SetDatabaseFileName(file);
            db.SetPassword(c.password);
            return ErrorOf([&] { db.Open(); });
        };
        EXPECT_EQ(open(), c.error.empty() ? "<no exception>" : c.error);
        EXPECT_EQ(platform::FileExists(file), c.error.empty());
        if (!c.error.empty())
            continue;
        EXPECT_TRUE(TQSingleFileSystem::CheckContainerPassword(file, platform::Utf8ToCp1252(c.password)));
        EXPECT_EQ(open(), "<no exception>");
    }
    // A password the code page cannot hold is refused also for a file that is there.
    TQuillDatabase other;
    other.SetDatabaseName("OTHER");
    other.SetDatabaseFileName(dir / "db1.qdb");
    other.SetPassword("\u03A9mega");
    EXPECT_EQ(ErrorOf([&] { other.Open(); }),
        "TQuillDatabase.Open - The password contains characters that a database password cannot hold.");
    std::string log;
    EXPECT_EQ(ErrorOf([&] { other.CompactDatabase(log); }),
        "TQuillDatabase.CompactDatabase - The password contains characters that a database password cannot hold.");
}

TEST(QuillDatabaseTest, CompactReportsProgressAndCanBeCancelled)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    {
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        for (int i = 0; i < 50; ++i)
            AddOrder(*orders, "C-" + std::to_string(i), i % 3);
        while (orders->RecordCount() > 10)
            orders->Delete();
    }
    TQuillDatabase& database = db.Database();
    std::string log;
    EXPECT_EQ(ErrorOf([&] { database.CompactDatabase(log); }), "TQuillDatabase.CompactDatabase -  Database is connected.");
    EXPECT_TRUE(log.empty());
    database.Close();
    std::vector<double> percents;
    database.OnProgress = [&](TQuillDatabase&, double percent, TobProgressProcess process, bool&) {
        EXPECT_EQ(process, obppCompactDB);
        percents.push_back(percent);
    };
    EXPECT_TRUE(database.CompactDatabase(log)) << log;
    ASSERT_GE(percents.size(), 2U);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    database.OnProgress = [&](TQuillDatabase&, double percent, TobProgressProcess, bool& cancel) {
        if (percent > 0 && percent < 100)
            cancel = true;
    };
    EXPECT_FALSE(database.CompactDatabase(log));
    EXPECT_NE(log.find("\r\nCompactDatabase cancelled. Original database file restored."), std::string::npos) << log;
    EXPECT_FALSE(database.Connected());
    // A cancel that comes after the file was rebuilt restores nothing, and the log does not
    // claim it did.
    database.OnProgress = [&](TQuillDatabase&, double percent, TobProgressProcess, bool& cancel) {
        if (percent >= 100)
            cancel = true;
    };
    const std::vector<std::pair<std::string, std::function<bool()>>> operations {
        {"CompactDatabase", [&] { return database.CompactDatabase(log); }},
        {"RepairDatabase", [&] { return database.RepairDatabase(log, false); }},
    };
    for (const auto& [name, run] : operations) {
        EXPECT_FALSE(run()) << name;
        EXPECT_TRUE(log.ends_with("\r\n" + name + " cancelled.")) << log;
    }
    database.OnProgress = nullptr;
    database.Open();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    EXPECT_EQ(orders->RecordCount(), 10);
}

class QuillSharedHandleTest : public ::testing::TestWithParam<comptest::TDatabaseKind> { };

// A component that borrows the manager of another (HandleShared, SetHandle) keeps it: when the
// lender closes, the borrower's tables stay usable, open or opened again, until the borrower
// closes too.
TEST_P(QuillSharedHandleTest, TheBorrowerKeepsWorkingAfterTheLenderCloses)
{
    comptest::TTestDatabase db(GetParam());
    TQuillDatabase& lender = db.Database();
    lender.Close();
    lender.SetHandleShared(true);
    lender.Open();
    db.CreateOrders();
    for (const bool viaSetHandle : {false, true}) {
        SCOPED_TRACE(viaSetHandle ? "SetHandle" : "HandleShared");
        lender.Open();
        TQuillOwner owner("Form");
        TQuillDatabase borrower(&owner);
        borrower.SetHandleShared(true);
        borrower.SetDatabaseName(db.Name());
        if (viaSetHandle)
            borrower.SetHandle(lender.Manager());
        else
            borrower.Open();
        ASSERT_EQ(borrower.Manager(), lender.Manager());
        TQuillTable open(&owner);
        open.SetDatabaseName(db.Name());
        open.SetTableName("PA_auftraege");
        open.Open();
        lender.Close();
        EXPECT_TRUE(borrower.Connected());
        EXPECT_TRUE(open.Active());
        AddOrder(open, viaSetHandle ? "H-1" : "S-1", 0);
        open.Close();
        TQuillTable later(&owner);
        later.SetDatabaseName(db.Name());
        later.SetTableName("PA_auftraege");
        later.Open();
        AddOrder(later, viaSetHandle ? "H-2" : "S-2", 0);
        EXPECT_EQ(later.RecordCount(), viaSetHandle ? 4 : 2);
        borrower.Close();
        EXPECT_FALSE(later.Active());
        EXPECT_FALSE(borrower.Connected());
    }
    lender.Open();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"S-1", "S-2", "H-1", "H-2"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuillSharedHandleTest,
    ::testing::Values(comptest::TDatabaseKind::File, comptest::TDatabaseKind::Folder));

// A folder database whose table holds two records with the same value of a unique index.
class QuillRepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto items = Db.Table("Items");
        items->FieldDefs().Add("K", ftInteger);
        items->FieldDefs().Add("Name", ftString, 20);
        items->IndexDefs().Add("UK", "K", TIndexOptions {ixUnique});
        items->CreateTable();
        items->Open();
        for (int k = 1; k <= 3; ++k)
            items->AppendRecord({Variant(k), Variant("n" + std::to_string(k))});
        const TobRecordLayout layout = items->DataManager()->Layout();
        items->Close();
        Db.Database().Close();
        // The third record's K becomes 1, as a damaged file could hold it.
        const std::string file = Db.Folder() + "/Items.dat";
        std::string bytes = testsupport::ReadFileBytes(file);
        const int32_t one = 1;
        std::memcpy(&bytes[static_cast<size_t>(layout.HeaderSize + 2 * layout.RecordSize + layout.FieldOffsets[0])], &one, 4);
        ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));
    }

    comptest::TTestDatabase Db {comptest::TDatabaseKind::Folder};
};

TEST_F(QuillRepairTest, RepairDatabaseLogsTablesRepairedWithErrors)
{
    std::vector<double> percents;
    Db.Database().OnProgress = [&](TQuillDatabase&, double percent, TobProgressProcess process, bool&) {
        EXPECT_EQ(process, obppRepairDB);
        percents.push_back(percent);
    };
    std::string log;
    EXPECT_TRUE(Db.Database().RepairDatabase(log, false));
    EXPECT_EQ(log,
        "Table \"Items\" repaired with errors. Error log:\r\n"
        "Error in TQuillTable.RepairTable - error while saving data. Invalid record #3\r\n"
        "Errors occured while repairing table. Original table is copied as \"Items_backup\"\r\n");
    EXPECT_EQ(percents.back(), 100);
    Db.Database().Open();
    auto items = Db.Table("Items");
    items->Open();
    EXPECT_EQ(Column(*items, "Name"), (Texts {"n1", "n2"}));
    auto backup = Db.Table("Items_backup");
    EXPECT_TRUE(backup->Exists());
}

TEST_F(QuillRepairTest, RepairDatabaseCanDeleteCorruptedTables)
{
    std::string log;
    EXPECT_TRUE(Db.Database().RepairDatabase(log, true));
    EXPECT_NE(log.find("Original table is copied as \"Items_backup\"\r\nTable deleted.\r\n"), std::string::npos) << log;
    Db.Database().Open();
    EXPECT_FALSE(Db.Table("Items")->Exists());
}

// The table "Secret", enciphered with the password "geheim", holding one row "vertraulich".
void MakeSecretTable(comptest::TTestDatabase& db)
{
    auto secret = db.Table("Secret");
    secret->FieldDefs().Add("Text", ftString, 20);
    secret->SetEncrypted(true);
    secret->SetPassword("geheim");
    secret->CreateTable();
    secret->Open();
    secret->AppendRecord({Variant("vertraulich")});
}

void ExpectSecretRows(comptest::TTestDatabase& db)
{
    auto secret = db.Table("Secret");
    secret->SetPassword("geheim");
    secret->Open();
    EXPECT_EQ(Column(*secret, "Text"), (Texts {"vertraulich"}));
}

TEST(QuillDatabaseRepairTest, EncryptedTablesAskForTheirPasswordUntilItIsRight)
{
    comptest::TTestDatabase db;
    MakeSecretTable(db);
    db.Database().Close();
    comptest::TRecordingDialogs dialogs;
    // A password with a character that no table password holds is wrong like any other.
    dialogs.Passwords = {"falsch", "Łódź", "geheim"};
    std::string log;
    EXPECT_TRUE(db.Database().RepairDatabase(log, false)) << log;
    EXPECT_EQ(dialogs.Calls, (Texts {"password \"Secret\"", "password \"Secret\"", "password \"Secret\""}));
    // Cancelling the question cancels the repair.
    dialogs.Calls.clear();
    EXPECT_FALSE(db.Database().RepairDatabase(log, false));
    EXPECT_EQ(dialogs.Calls, (Texts {"password \"Secret\""}));
    // The file was rebuilt before the question: the log claims no restore.
    EXPECT_TRUE(log.ends_with("\r\nRepairDatabase cancelled.")) << log;
    db.Database().Open();
    ExpectSecretRows(db);
}

// A database that does not keep its connection is let go by every table the repair opens and
// closes along the way: the repair still checks and repairs each table, the plain one and the
// one that asks for its password, and leaves their rows as they were.
TEST(QuillDatabaseRepairTest, ADatabaseThatDoesNotKeepItsConnectionIsRepairedTableByTable)
{
    for (const auto kind : {comptest::TDatabaseKind::File, comptest::TDatabaseKind::Folder}) {
        SCOPED_TRACE(kind == comptest::TDatabaseKind::File ? "file" : "folder");
        comptest::TTestDatabase db(kind);
        {
            auto plain = db.Table("Klar");
            plain->FieldDefs().Add("Text", ftString, 20);
            plain->CreateTable();
            plain->Open();
            plain->AppendRecord({Variant("offen")});
        }
        MakeSecretTable(db);
        db.Database().Close();
        db.Database().SetKeepConnection(false);
        comptest::TRecordingDialogs dialogs;
        dialogs.Passwords = {"geheim"};
        std::string log;
        bool repaired = false;
        EXPECT_EQ(ErrorOf([&] { repaired = db.Database().RepairDatabase(log, false); }), "<no exception>");
        EXPECT_TRUE(repaired) << log;
        EXPECT_EQ(dialogs.Calls, (Texts {"password \"Secret\""}));
        EXPECT_FALSE(db.Database().Connected());
        db.Database().SetKeepConnection(true);
        db.Database().Open();
        auto plain = db.Table("Klar");
        plain->Open();
        EXPECT_EQ(Column(*plain, "Text"), (Texts {"offen"}));
        ExpectSecretRows(db);
    }
}

// The repair of a read-only folder database refuses its tables before it moves one aside: it
// cannot post the rows into the table it makes, which stayed empty while the repair said true.
TEST(QuillDatabaseRepairTest, AReadOnlyDatabaseIsRefusedBeforeATableMoves)
{
    comptest::TTestDatabase db(comptest::TDatabaseKind::Folder);
    db.CreateOrders();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    AddOrder(*orders, "x", 1);
    orders->Close();
    db.Database().Close();
    db.Database().SetReadOnly(true);
    std::string log;
    EXPECT_EQ(ErrorOf([&] { db.Database().RepairDatabase(log, false); }),
        "Error in TQuillDataset.InternalRepairTable - table is read only.");
    db.Database().SetReadOnly(false);
    db.Database().Open();
    orders->Open();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"x"}));
    std::vector<std::string> names;
    orders->GetTableNames(names);
    EXPECT_EQ(names, (Texts {"PA_auftraege"}));
}

// A repair from a second component on a folder refuses a table that the first one holds open
// before it asks for its password: the open table keeps its password and its rows.
TEST(QuillDatabaseRepairTest, ATableHeldOpenIsRefusedBeforeItsPasswordIsAsked)
{
    comptest::TTestDatabase eins(comptest::TDatabaseKind::Folder);
    auto held = eins.Table("t");
    held->FieldDefs().Add("Text", ftString, 20);
    held->SetEncrypted(true);
    held->SetPassword("gut");
    held->CreateTable();
    held->Open();
    for (const char* text : {"a", "b", "c"})
        held->AppendRecord({Variant(text)});
    TQuillDatabase zwei;
    zwei.SetDatabaseName("ZWEI");
    zwei.SetDirectory(eins.Folder());
    comptest::TRecordingDialogs dialogs;
    dialogs.Passwords = {"falsch"};
    std::string log;
    EXPECT_EQ(ErrorOf([&] { zwei.RepairDatabase(log, false); }),
        "TQuillDataSet.InternalRepairTable - Table is busy, table t");
    EXPECT_TRUE(dialogs.Calls.empty());
    auto other = eins.Table("t");
    other->SetPassword("gut");
    other->Open();
    other->Close();
    held->AppendRecord({Variant("d")});
    held->Close();
    held->Open();
    EXPECT_EQ(Column(*held, "Text"), (Texts {"a", "b", "c", "d"}));
}

} // namespace
