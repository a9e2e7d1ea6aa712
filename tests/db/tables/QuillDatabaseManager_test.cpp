// The database manager: one per physical database, shared by its components; the file
// services of its tables, in-memory tables of a disk database, creating database files.
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillSession.h"
#include "platform/sys/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill;
using namespace platform;
using comptest::AddOrder;
using comptest::Column;
using comptest::ErrorOf;

namespace {

using Texts = std::vector<std::string>;

bool Registered(TQuillDatabaseManager* manager)
{
    const auto& list = obDatabaseManagers();
    return std::find(list.begin(), list.end(), manager) != list.end();
}

TEST(QuillDatabaseManagerTest, ComponentsOfOneFileShareTheManagerUntilTheLastLeaves)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    TQuillDatabase second;
    second.SetDatabaseName("SECOND");
    second.SetDatabaseFileName(db.FilePath());
    second.Open();
    TQuillDatabaseManager* manager = second.Manager();
    EXPECT_EQ(manager, db.Database().Manager());
    // A manager is found by the file, never by a component's name.
    EXPECT_TRUE(manager->MatchesName(db.Folder() + "/./test.qdb"));
    EXPECT_FALSE(manager->MatchesName("second"));
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    second.Close();
    EXPECT_TRUE(orders->Active());
    AddOrder(*orders, "S-1", 0);
    db.Database().Close();
    EXPECT_FALSE(orders->Active());
    EXPECT_FALSE(Registered(manager));
    // An in-memory component cannot join a manager of the file on disk; refused, it is not made
    // read-only by the read-only manager.
    db.Database().SetReadOnly(true);
    db.Database().Open();
    TQuillDatabase memory;
    memory.SetDatabaseName("INMEM");
    memory.SetDatabaseFileName(db.FilePath());
    memory.SetInMemory(true);
    EXPECT_EQ(ErrorOf([&] { memory.Open(); }),
        "TQuillDatabaseManager.ConnectDatabase - database is already open with other in-memory mode value.");
    EXPECT_FALSE(memory.ReadOnly());
}

// The password of the container is that of a component naming the file, also after the one
// that made the manager has left and the others spell the file their own way.
TEST(QuillDatabaseManagerTest, ThePasswordStaysWhenTheFirstComponentLeaves)
{
    testsupport::TempDir dir;
    TQuillDatabase first;
    first.SetDatabaseName("FIRST");
    first.SetDatabaseFileName(dir / "secret.qdb");
    first.SetPassword("geheim");
    first.Open();
    TQuillDatabase second;
    second.SetDatabaseName("SECOND");
    second.SetDatabaseFileName(dir.Path() + "/./secret.qdb");
    second.SetPassword("geheim");
    second.Open();
    ASSERT_EQ(second.Manager(), first.Manager());
    first.Close();
    EXPECT_EQ(second.Manager()->Password(), "geheim");
}

// Components share a manager, and with it the container, exactly when they name the same file
// on disk: under any spelling the tables of one go on when the other closes; two files whose
// names differ only in case are two databases.
TEST(QuillDatabaseManagerTest, ComponentsShareTheManagerOfTheFileTheyName)
{
    const size_t managers = obDatabaseManagers().size();
    comptest::TTestDatabase db;
    db.CreateOrders();
    const std::string file = db.FilePath();
    ASSERT_EQ(::symlink(file.c_str(), (db.Folder() + "/symbolic.qdb").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (db.Folder() + "/hard.qdb").c_str()), 0);
    const std::string spellings[] = {db.Folder() + "/./test.qdb", std::filesystem::relative(file).string(),
        db.Folder() + "/symbolic.qdb", db.Folder() + "/hard.qdb"};
    int n = 0;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        db.Database().Open();
        TQuillDatabase other;
        other.SetDatabaseName("SPELLING");
        other.SetDatabaseFileName(spelling);
        other.Open();
        EXPECT_EQ(other.Manager(), db.Database().Manager());
        TQuillTable orders;
        orders.SetDatabaseName("SPELLING");
        orders.SetTableName("PA_auftraege");
        orders.Open();
        AddOrder(orders, "O-" + std::to_string(++n), 0);
        db.Database().Close();
        AddOrder(orders, "O-" + std::to_string(++n), 0);
    }
    EXPECT_EQ(obDatabaseManagers().size(), managers);

    TQuillDatabase upper;
    upper.SetDatabaseName("UPPER");
    upper.SetDatabaseFileName(db.Folder() + "/TEST.qdb");
    db.Database().Open();
    upper.Open();
    EXPECT_NE(upper.Manager(), db.Database().Manager());
    EXPECT_FALSE(db.Database().Manager()->MatchesName(db.Folder() + "/TEST.qdb"));
    TQuillTable made;
    made.SetDatabaseName("UPPER");
    made.SetTableName("Only");
    made.FieldDefs().Add("K", ftInteger);
    made.CreateTable();
    EXPECT_FALSE(db.Table("Only")->Exists());
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    EXPECT_EQ(orders->RecordCount(), 8);
    upper.Close();
    EXPECT_TRUE(made.Exists());
}

TEST(QuillDatabaseManagerTest, CreateDatabaseNeedsItsFolder)
{
    TQuillDatabase database;
    database.SetDatabaseName("NOFOLDER");
    database.SetDatabaseFileName("/no/such/folder/prv.qdb");
    EXPECT_EQ(ErrorOf([&] { database.CreateDatabase(); }),
        "TQuillDatabaseManager.CreateDatabase - Cannot create database file \"/no/such/folder/prv.qdb\" as the "
        "directory \"/no/such/folder/\" does not exist");
    EXPECT_FALSE(database.Connected());
    TQuillDatabase blank;
    EXPECT_EQ(ErrorOf([&] { blank.CreateDatabase(); }), "DatabaseFileName property is blank.");
}

class QuillInMemoryTableTest : public ::testing::TestWithParam<comptest::TDatabaseKind> { };

// An in-memory table of a disk database loads the stored table on open and writes it back
// when it leaves memory.
TEST_P(QuillInMemoryTableTest, LoadsFromDiskAndSavesBack)
{
    comptest::TTestDatabase db(GetParam());
    db.CreateOrders();
    {
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        AddOrder(*orders, "D-1", 0);
    }
    auto memory = db.Table("PA_auftraege");
    memory->SetInMemory(true);
    memory->Open();
    EXPECT_EQ(Column(*memory, "PruefauftragsID"), (Texts {"D-1"}));
    AddOrder(*memory, "M-2", 1);
    EXPECT_TRUE(memory->DatabaseManager()->FileExists("PA_auftraege.dat", tsmMemory));
    // A dataset of the same table on disk waits until the memory copy is saved.
    auto disk = db.Table("PA_auftraege");
    EXPECT_NE(ErrorOf([&] { disk->Open(); }), "<no exception>");
    memory->SetInMemory(false);
    EXPECT_TRUE(memory->Active());
    EXPECT_FALSE(memory->DatabaseManager()->FileExists("PA_auftraege.dat", tsmMemory));
    memory->Close();
    disk->Open();
    EXPECT_EQ(Column(*disk, "PruefauftragsID"), (Texts {"D-1", "M-2"}));
}

// A table's memory copy lasts while an in-memory dataset has it open: the next in-memory open
// reads the table as it is on disk then, so that a save never takes back rows written on disk
// meanwhile, and a table deleted from disk no longer opens.
TEST_P(QuillInMemoryTableTest, TheMemoryCopyGoesWithItsLastDataset)
{
    comptest::TTestDatabase db(GetParam());
    db.CreateOrders();
    auto disk = db.Table("PA_auftraege");
    disk->Open();
    for (const char* id : {"D-1", "D-2", "D-3"})
        AddOrder(*disk, id, 0);
    disk->Close();
    auto memory = db.Table("PA_auftraege");
    memory->SetInMemory(true);
    memory->Open();
    memory->Close();
    disk->Open();
    AddOrder(*disk, "D-4", 0);
    disk->Close();
    memory->Open();
    EXPECT_EQ(Column(*memory, "PruefauftragsID"), (Texts {"D-1", "D-2", "D-3", "D-4"}));
    AddOrder(*memory, "M-5", 0);
    memory->SaveTable();
    memory->Close();
    disk->Open();
    EXPECT_EQ(Column(*disk, "PruefauftragsID"), (Texts {"D-1", "D-2", "D-3", "D-4", "M-5"}));
    disk->Close();
    disk->DeleteTable();
    EXPECT_EQ(ErrorOf([&] { memory->Open(); }), "TQuillDataset.OpenTable - table \"PA_auftraege\" does not exist.");
}

// Runs in another working folder while it lives.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& path)
        : FBefore(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~TWorkingFolder() { std::filesystem::current_path(FBefore); }

private:
    std::filesystem::path FBefore;
};

// A folder database with table T holding one row; the table is set to open in memory.
struct TFolderTable {
    std::unique_ptr<TQuillDatabase> Database;
    std::unique_ptr<TQuillTable> Table;
};

TFolderTable FolderTable(const std::string& directory, const std::string& databaseName, const char* row)
{
    TFolderTable result;
    result.Database = std::make_unique<TQuillDatabase>();
    result.Database->SetDatabaseName(databaseName);
    result.Database->SetDirectory(directory);
    result.Database->Open();
    result.Table = std::make_unique<TQuillTable>();
    result.Table->SetDatabaseName(databaseName);
    result.Table->SetTableName("T");
    result.Table->FieldDefs().Add("Name", ftString, 20);
    result.Table->CreateTable();
    result.Table->Open();
    result.Table->AppendRecord({Variant(row)});
    result.Table->Close();
    result.Table->SetInMemory(true);
    return result;
}

// Two folders whose names differ only in letter case are two databases, however they are
// named: each table's memory copy is its own folder's.
TEST(QuillInMemoryTableFoldersTest, FoldersThatDifferInCaseKeepTheirOwnMemoryCopies)
{
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        testsupport::TempDir dir;
        TWorkingFolder working(dir.Path());
        std::vector<TFolderTable> folders;
        for (const auto& [name, row] : {std::pair {"DATA", "upper"}, std::pair {"data", "lower"}}) {
            ASSERT_TRUE(ForceDirectories(dir / name));
            folders.push_back(
                FolderTable(relative ? std::string(name) : dir / name, std::string("FOLDER_") + row, row));
        }
        for (auto& folder : folders)
            folder.Table->Open();
        EXPECT_EQ(Column(*folders[0].Table, "Name"), (Texts {"upper"}));
        EXPECT_EQ(Column(*folders[1].Table, "Name"), (Texts {"lower"}));
        folders[1].Table->AppendRecord({Variant("lower 2")});
        folders[1].Table->Close();
        EXPECT_EQ(Column(*folders[0].Table, "Name"), (Texts {"upper"}));
        folders[0].Table->Close();
        folders[0].Table->Open();
        EXPECT_EQ(Column(*folders[0].Table, "Name"), (Texts {"upper"}));
        folders[0].Table->Close();
    }
}

// A folder named "memory", in any case, is a folder like any other: its tables, on disk and
// their memory copies, are not the memory database's tables of the same names, and closing
// them leaves those alone.
TEST(QuillInMemoryTableFoldersTest, AFolderNamedMemoryIsNotTheMemoryDatabase)
{
    for (const char* name : {"memory", "MEMORY"}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        TWorkingFolder working(dir.Path());
        comptest::TTestDatabase memory(comptest::TDatabaseKind::Memory);
        auto held = memory.Table("T");
        held->FieldDefs().Add("Name", ftString, 20);
        held->CreateTable();
        held->Open();
        held->AppendRecord({Variant("memory database")});
        ASSERT_TRUE(ForceDirectories(dir / name));
        TFolderTable folder = FolderTable(name, "FOLDER_MEMORY", "folder");
        for (const bool inMemory : {false, true}) {
            folder.Table->SetInMemory(inMemory);
            folder.Table->Open();
            EXPECT_EQ(Column(*folder.Table, "Name"), (Texts {"folder"}));
            folder.Table->Close();
        }
        EXPECT_EQ(Column(*held, "Name"), (Texts {"memory database"}));
        held->AppendRecord({Variant("second")});
        EXPECT_EQ(Column(*held, "Name"), (Texts {"memory database", "second"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuillInMemoryTableTest,
    ::testing::Values(comptest::TDatabaseKind::File, comptest::TDatabaseKind::Folder));

TEST(QuillInMemoryTableSaveTest, AFailedSaveKeepsTheMemoryCopyAndIsReported)
{
    comptest::TTestDatabase db(comptest::TDatabaseKind::Folder);
    db.CreateOrders();
    auto memory = db.Table("PA_auftraege");
    memory->SetInMemory(true);
    memory->Open();
    AddOrder(*memory, "M-1", 0);
    // A folder stands where the copy must go.
    const std::string target = db.Folder() + "/PA_auftraege.dat";
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    // The table's other files, saved before it in the same save, stay as they were too.
    const auto otherFiles = [&] {
        std::vector<std::string> bytes;
        for (const char* extension : {".bdf", ".bif", ".idx"})
            bytes.push_back(testsupport::ReadFileBytes(db.Folder() + "/PA_auftraege" + extension));
        return bytes;
    };
    const std::vector<std::string> others = otherFiles();
    const std::string error = ErrorOf([&] { memory->SetInMemory(false); });
    ASSERT_EQ(::rmdir(target.c_str()), 0);
    EXPECT_TRUE(otherFiles() == others);
    EXPECT_NE(error.find("TQuillDatabaseManager.SaveFilesFromMemory - Cannot save the files \"PA_auftraege.bdf\", "
                         "\"PA_auftraege.bif\", \"PA_auftraege.idx\", \"PA_auftraege.dat\": Cannot create file \""
            + target + "\""),
        std::string::npos)
        << error;
    EXPECT_TRUE(memory->InMemory());
    EXPECT_TRUE(memory->Active());
    EXPECT_EQ(Column(*memory, "PruefauftragsID"), (Texts {"M-1"}));
    memory->SetInMemory(false);
    auto disk = db.Table("PA_auftraege");
    disk->Open();
    EXPECT_EQ(Column(*disk, "PruefauftragsID"), (Texts {"M-1"}));
}

// A database that is itself in memory keeps its tables in the store an in-memory table uses:
// leaving in-memory mode there has no copy to save or drop, and the table reopens with its rows.
TEST(QuillInMemoryTableSaveTest, LeavingMemoryKeepsATableOfADatabaseInMemory)
{
    for (const bool fileInMemory : {false, true}) {
        SCOPED_TRACE(fileInMemory ? "database file loaded into memory" : "memory database");
        comptest::TTestDatabase db(fileInMemory ? comptest::TDatabaseKind::File : comptest::TDatabaseKind::Memory);
        db.CreateOrders();
        TQuillDatabase loaded;
        std::string name = db.Name();
        if (fileInMemory) {
            db.Database().Close();
            loaded.SetDatabaseName("LOADED");
            loaded.SetDatabaseFileName(db.FilePath());
            loaded.SetInMemory(true);
            loaded.Open();
            name = "LOADED";
        }
        TQuillTable table;
        table.SetDatabaseName(name);
        table.SetTableName("PA_auftraege");
        table.SetInMemory(true);
        table.Open();
        AddOrder(table, "K-1", 1);
        EXPECT_EQ(ErrorOf([&] { table.SetInMemory(false); }), "<no exception>");
        EXPECT_TRUE(table.Active());
        EXPECT_FALSE(table.InMemory());
        EXPECT_EQ(Column(table, "PruefauftragsID"), (Texts {"K-1"}));
        table.Close();
        TQuillTable other;
        other.SetDatabaseName(name);
        other.SetTableName("PA_auftraege");
        other.Open();
        EXPECT_EQ(Column(other, "PruefauftragsID"), (Texts {"K-1"}));
    }
}

// A dataset cannot change its mode while another dataset holds the table in the present one: the
// change is refused before anything is saved or closed, and both go on as they were.
TEST(QuillInMemoryTableSaveTest, AModeChangeWhileAnotherDatasetHoldsTheTableIsRefused)
{
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "leaving memory" : "entering memory");
        comptest::TTestDatabase db(comptest::TDatabaseKind::Folder);
        db.CreateOrders();
        auto first = db.Table("PA_auftraege");
        auto second = db.Table("PA_auftraege");
        first->SetInMemory(inMemory);
        second->SetInMemory(inMemory);
        first->Open();
        second->Open();
        AddOrder(*first, "M-1", 1);
        EXPECT_EQ(ErrorOf([&] { first->SetInMemory(!inMemory); }),
            "TQuillDataSet.SetInMemory - Table is busy, table PA_auftraege");
        EXPECT_TRUE(first->Active());
        EXPECT_EQ(first->InMemory(), inMemory);
        AddOrder(*second, "M-2", 1);
        EXPECT_EQ(Column(*first, "PruefauftragsID"), (Texts {"M-1", "M-2"}));
        second->Close();
        first->SetInMemory(false);
        first->Close();
        auto disk = db.Table("PA_auftraege");
        disk->Open();
        EXPECT_EQ(Column(*disk, "PruefauftragsID"), (Texts {"M-1", "M-2"}));
    }
}

} // namespace
