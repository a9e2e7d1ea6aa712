// The table component: choosing the index, table maintenance (create, empty, rename,
// restructure, import, repair), adding indexes with the index-build window, the master-detail
// condition and the provider operations.
#include "tests/db/sql/SqlDatabase.h"
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/tables/QuillSession.h"
#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace quill;
using namespace platform;
using comptest::AddOrder;
using comptest::Column;
using comptest::ErrorOf;

namespace {

using Texts = std::vector<std::string>;

class QuillTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.CreateOrders();
        Orders = Db.Table("PA_auftraege");
        Orders->Open();
        for (auto [id, status] : std::vector<std::pair<const char*, int>> {{"b", 2}, {"C", 0}, {"a", 1}})
            AddOrder(*Orders, id, status);
    }

    comptest::TTestDatabase Db;
    std::unique_ptr<TQuillTable> Orders;
};

TEST_F(QuillTableTest, IndexNameAndIndexFieldNames)
{
    Orders->SetIndexName("PAID_PaKey");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"a", "b", "C"}));
    Orders->SetIndexFieldNames("Status");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"C", "a", "b"}));
    EXPECT_EQ(Orders->IndexName(), "");
    EXPECT_EQ(ErrorOf([&] { Orders->SetIndexFieldNames("PPKey"); }), "Index for fields \"PPKey\" does not exist.");
    // The previous order stays in force, and the next Open takes it.
    EXPECT_EQ(Orders->IndexFieldNames(), "Status");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"C", "a", "b"}));
    Orders->Close();
    Orders->Open();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"C", "a", "b"}));
    Orders->SetIndexName("status");
    EXPECT_EQ(ErrorOf([&] { Orders->SetIndexName("Nope"); }),
        "Error in TQuillDataSet.OpenIndex - index \"Nope\" not found!");
    // The previous order stays in force.
    EXPECT_EQ(Orders->IndexName(), "status");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"C", "a", "b"}));
    Orders->SetIndexName("");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
    // An index name that the table does not have makes the open fail.
    Orders->Close();
    Orders->SetIndexName("Nope");
    EXPECT_EQ(ErrorOf([&] { Orders->Open(); }), "TQuillDataSet.InternalOpen - Invalid index name 'Nope'");
    // So does the name of an index dropped while the table was closed, the last one included.
    Orders->SetIndexName("Pakey");
    Orders->Open();
    Orders->Close();
    auto other = Db.Table("PA_auftraege");
    other->DeleteIndex("Pakey");
    EXPECT_EQ(ErrorOf([&] { Orders->Open(); }), "TQuillDataSet.InternalOpen - Invalid index name 'Pakey'");
    Orders->SetIndexName("");
    Orders->Open();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
}

// Another order re-reads the current record: a record being edited or appended is posted first,
// as it is before a filter or range change, never lost or replaced by a copy of another record.
// So does deleting an index, whose order may be the one in force.
TEST_F(QuillTableTest, AnOrderChangeWhileEditingPostsTheRecordFirst)
{
    const std::vector<std::pair<const char*, std::function<void(TQuillTable&)>>> changes {
        {"IndexName", [](TQuillTable& t) { t.SetIndexName("Status"); }},
        {"IndexFieldNames", [](TQuillTable& t) { t.SetIndexFieldNames("Status"); }},
        {"DeleteIndex", [](TQuillTable& t) { t.DeleteIndex("Pakey"); }},
    };
    for (const bool append : {false, true}) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(append ? "Append, " : "Edit, ") + name);
            Orders->SetIndexName("");
            Orders->First();
            if (append) {
                Orders->Append();
                Orders->FieldByName("PruefauftragsID").SetAsString("new");
            } else {
                Orders->Edit();
            }
            Orders->FieldByName("PPKey").SetAsInteger(77);
            change(*Orders);
            EXPECT_EQ(Orders->State(), dsBrowse);
            EXPECT_EQ(Orders->FieldByName("PPKey").AsInteger(), 77);
            Orders->SetIndexName("");
            EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (append ? Texts {"b", "C", "a", "new"} : Texts {"b", "C", "a"}));
            EXPECT_EQ(Column(*Orders, "PPKey"), (append ? Texts {"0", "0", "0", "77"} : Texts {"77", "0", "0"}));
            // Back as it was for the next case.
            if (std::string(name) == "DeleteIndex")
                Orders->AddIndex("Pakey", "Pakey", {});
            if (append) {
                Orders->Last();
                Orders->Delete();
            } else {
                Orders->First();
                Orders->Edit();
                Orders->FieldByName("PPKey").SetAsInteger(0);
                Orders->Post();
            }
        }
    }
}

// An index is opened by its whole name only: a longer name that begins with the name of an index
// is refused as unknown, and the order in force stays.
TEST_F(QuillTableTest, AnIndexIsFoundByItsWholeNameOnly)
{
    std::string stored;
    for (int i = 0; i < 127; ++i)
        stored += "\u00e4";
    stored += "x";
    ASSERT_EQ(stored.size(), 255U);
    Orders->AddIndex(stored, "PPKey", {});
    Orders->SetIndexName("Status");
    const std::string longer = stored + "y";
    EXPECT_EQ(ErrorOf([&] { Orders->SetIndexName(longer); }),
        "Error in TQuillDataSet.OpenIndex - index \"" + longer + "\" not found!");
    EXPECT_EQ(Orders->IndexName(), "Status");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"C", "a", "b"}));
    Orders->SetIndexName(stored);
    EXPECT_EQ(Orders->IndexName(), stored);
}

TEST_F(QuillTableTest, PropertiesOfAnOpenTable)
{
    EXPECT_EQ(Orders->CurrentVersion(), "6.50 ");
    EXPECT_FALSE(Orders->AutoIndexes());
    EXPECT_EQ(Orders->BLOBBlockSize(), 512);
    Orders->SetBLOBBlockSize(4096);
    EXPECT_EQ(Orders->BLOBBlockSize(), 512);
    EXPECT_FALSE(Orders->Encrypted());
    EXPECT_EQ(ErrorOf([&] { Orders->SetTableName("Other"); }), "Cannot perform this operation on an open dataset");
    std::vector<std::string> names;
    Orders->GetTableNames(names);
    EXPECT_EQ(names, (Texts {"PA_auftraege"}));
}

TEST_F(QuillTableTest, CreateEmptyAndRenameTables)
{
    // Creating over an open table is refused; over a closed one it replaces it.
    auto again = Db.Table("PA_auftraege");
    again->FieldDefs().Add("Only", ftInteger);
    EXPECT_EQ(ErrorOf([&] { again->CreateTable(); }), "TQuillDataSet.InternalCreateTable - Table is busy, table PA_auftraege");
    // Refused while another component has the table open, it leaves the caller's open.
    auto holder = Db.Table("PA_auftraege");
    holder->Open();
    EXPECT_EQ(ErrorOf([&] { Orders->EmptyTable(); }), "TQuillDataSet.InternalEmptyTable - Table is busy, table PA_auftraege");
    EXPECT_TRUE(Orders->Active());
    EXPECT_EQ(Orders->RecordCount(), 3);
    holder->Close();
    Orders->EmptyTable();
    EXPECT_TRUE(Orders->Active());
    EXPECT_EQ(Orders->RecordCount(), 0);
    AddOrder(*Orders, "x", 0);
    Orders->Close();
    auto copy = Db.Table("Copy");
    copy->FieldDefs().Add("Only", ftInteger);
    copy->CreateTable();
    // Renaming onto an existing table replaces it.
    Orders->RenameTable("Copy");
    EXPECT_EQ(Orders->TableName(), "Copy");
    EXPECT_FALSE(Db.Table("PA_auftraege")->Exists());
    Orders->Open();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"x"}));
    Orders->Close();
    again->CreateTable();
    again->Open();
    EXPECT_EQ(again->FieldCount(), 1);
    EXPECT_EQ(ErrorOf([&] { again->DeleteTable(); }), "Error in TQuillDataset.InternalDeleteTable - table is opened.");
    again->Close();
    again->DeleteTable();
    EXPECT_FALSE(again->Exists());
}

// Deleting a table that another dataset holds open is refused for a dataset of the temporary
// store as for any other: the holder keeps its table and rows, whether it works on the database
// or on a table of the temporary store.
TEST_F(QuillTableTest, DeletingATableHeldOpenIsRefusedForATemporaryDatasetToo)
{
    auto temporaryHolder = Db.Table("Scratch");
    temporaryHolder->SetTemporary(true);
    temporaryHolder->FieldDefs().Add("Wert", ftInteger);
    temporaryHolder->CreateTable();
    temporaryHolder->Open();
    temporaryHolder->AppendRecord({Variant(7)});
    for (TQuillTable* holder : {Orders.get(), temporaryHolder.get()}) {
        SCOPED_TRACE(holder->TableName());
        const std::string field = holder->Fields()[0].FieldName();
        const std::vector<std::string> rows = Column(*holder, field);
        auto deleter = Db.Table(holder->TableName());
        deleter->SetTemporary(true);
        EXPECT_EQ(ErrorOf([&] { deleter->DeleteTable(); }),
            "TQuillDataSet.InternalDeleteTable - Table is busy, table " + holder->TableName());
        EXPECT_TRUE(holder->Active());
        holder->Refresh();
        EXPECT_EQ(Column(*holder, field), rows);
        holder->Close();
        holder->Open();
        EXPECT_EQ(Column(*holder, field), rows);
    }
}

// A create or rename that is refused leaves the table as it was, with its rows.
TEST_F(QuillTableTest, ARefusedCreateOrRenameKeepsTheTable)
{
    Orders->Close();
    struct TCase {
        const char* What;
        std::function<void(TQuillTable&)> Define;
        std::string Error;
    };
    const TCase cases[] = {
        {"a BLOB block size of 0", [](TQuillTable& t) { t.SetBLOBBlockSize(0); },
            "TQuillDataSet.InternalCreateTable - BlobBlockSize must be > 0"},
        {"an index on a missing field", [](TQuillTable& t) { t.IndexDefs().Add("ByZ", "NoSuchField", {}); },
            "[1067] Cannot add index. Field 'NoSuchField' not found - Native error: 01067"},
        {"BLOB compression 5", [](TQuillTable& t) { t.SetBLOBCompression(5); },
            "Error in TQuillDataManager.CreateTable - invalid BLOB compression level 5."},
        {"encryption without a password", [](TQuillTable& t) { t.SetEncrypted(true); },
            "Error in TQuillDataManager.CreateTable - an enciphered table needs a password."},
    };
    for (const TCase& c : cases) {
        auto again = Db.Table("PA_auftraege");
        again->FieldDefs().Add("Only", ftInteger);
        c.Define(*again);
        EXPECT_EQ(ErrorOf([&] { again->CreateTable(); }), c.Error) << c.What;
        Orders->Open();
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"})) << c.What;
        EXPECT_TRUE(Orders->IndexDefs().IndexOf("Status") >= 0) << c.What;
        Orders->Close();
    }
    for (const char* name : {"", "../escaped", "sub/T"}) {
        EXPECT_EQ(ErrorOf([&] { Orders->RenameTable(name); }),
            "Error in TQuillDataset.InternalRenameTable - invalid table name \"" + std::string(name)
                + "\": a table name must not be empty or hold a path.");
        EXPECT_EQ(Orders->TableName(), "PA_auftraege");
    }
    for (const char* name : {"", ".", "..", "sub/T"}) {
        auto created = Db.Table(name);
        created->FieldDefs().Add("Only", ftInteger);
        EXPECT_EQ(ErrorOf([&] { created->CreateTable(); }),
            "Error in TQuillDataSet.InternalCreateTable - invalid table name \"" + std::string(name)
                + "\": a table name must not be empty or hold a path.");
    }
    Orders->Open();
    EXPECT_EQ(Orders->RecordCount(), 3);
}

// A table of a database file stays open after its last component closed it; whatever happens
// to the table meanwhile, the next open sees it.
TEST_F(QuillTableTest, ATableKeptOpenAfterItsLastCloseShowsEveryLaterChange)
{
    Orders->Close();
    auto other = Db.Table("PA_auftraege");
    struct Case {
        const char* What;
        std::function<void()> Change;
        Texts Ids;
    };
    const Case cases[] = {
        {"posted through another component",
            [&] {
                other->Open();
                AddOrder(*other, "d", 0);
                other->Close();
            },
            {"b", "C", "a", "d"}},
        {"emptied", [&] { other->EmptyTable(); }, {}},
        {"deleted and made anew",
            [&] {
                other->DeleteTable();
                Db.CreateOrders();
                other->Open();
                AddOrder(*other, "n", 1);
                other->Close();
            },
            {"n"}},
        {"renamed away and back",
            [&] {
                other->RenameTable("Moved");
                auto moved = Db.Table("Moved");
                moved->Open();
                AddOrder(*moved, "m", 1);
                moved->Close();
                moved->RenameTable("PA_auftraege");
            },
            {"n", "m"}},
    };
    for (const Case& c : cases) {
        c.Change();
        Orders->Open();
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), c.Ids) << c.What;
        Orders->Close();
    }
    // An encrypted table kept open still asks every new component for its password.
    Orders->RestructureTable(true, "geheim", 512, 0);
    Orders->SetPassword("geheim");
    Orders->Open();
    Orders->Close();
    other->SetTableName("PA_auftraege");
    other->SetPassword("falsch");
    EXPECT_EQ(ErrorOf([&] { other->Open(); }), "TQuillDataset.OpenTable - invalid password.");
    other->SetPassword("geheim");
    other->Open();
    EXPECT_EQ(Column(*other, "PruefauftragsID"), (Texts {"n", "m"}));
}

// Field and index definitions read at an open are read again when the table's definitions
// changed since, or when the component's own were changed: a reopen never shows stale ones.
TEST_F(QuillTableTest, ReopenedComponentsShowTheDefinitionsAsTheyAreNow)
{
    Orders->Close();
    auto other = Db.Table("PA_auftraege");
    other->Open();
    other->AddIndex("ByPPKey", "PPKey", {});
    Orders->Open();
    std::vector<std::string> indexes;
    Orders->GetIndexNames(indexes);
    EXPECT_EQ(indexes, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey", "ByPPKey"}));
    Orders->Close();
    other->DeleteIndex("Status");
    other->Close();
    Orders->Open();
    Orders->GetIndexNames(indexes);
    EXPECT_EQ(indexes, (Texts {"@Pakey", "PAID_PaKey", "Pakey", "ByPPKey"}));
    Orders->Close();
    // Definitions changed through the component itself are replaced by the table's.
    const int i = Orders->FieldDefs().IndexOf("PruefauftragsID");
    ASSERT_GE(i, 0);
    Orders->FieldDefs()[i].SetSize(3);
    Orders->IndexDefs()[0].SetName("Renamed");
    Orders->Open();
    EXPECT_EQ(Orders->FieldDefs()[i].Size(), 40);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").Size(), 40);
    EXPECT_EQ(Orders->IndexDefs()[0].Name(), "@Pakey");
}

TEST_F(QuillTableTest, RestructureKeepsTheRowsUnderNewSettings)
{
    Orders->First();
    Orders->Edit();
    Orders->FieldByName("Notiz").SetAsString(std::string(3000, 'n'));
    Orders->Post();
    Orders->Close();
    // A table of the first backup name stands in the way: the next numbered name is taken.
    auto blocker = Db.Table("PA_auftraege_backup");
    blocker->FieldDefs().Add("Only", ftInteger);
    blocker->CreateTable();
    std::vector<double> percents;
    Orders->OnProgress = [&](TQuillDataset&, double percent, TobProgressProcess process) {
        EXPECT_EQ(process, obppRestructure);
        percents.push_back(percent);
    };
    Orders->RestructureTable(true, "geheim", 1024, 1);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(Db.Table("PA_auftraege_backup0")->Exists());
    EXPECT_TRUE(blocker->Exists());
    Orders->SetPassword("geheim");
    Orders->Open();
    EXPECT_TRUE(Orders->Encrypted());
    EXPECT_EQ(Orders->BLOBBlockSize(), 1024);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
    EXPECT_EQ(Column(*Orders, "Pakey"), (Texts {"1", "2", "3"}));
    Orders->First();
    EXPECT_EQ(Orders->FieldByName("Notiz").AsString(), std::string(3000, 'n'));
    std::vector<std::string> indexes;
    Orders->GetIndexNames(indexes);
    EXPECT_EQ(indexes, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey"}));
}

TEST_F(QuillTableTest, ImportCopiesStructureRowsAndIds)
{
    Orders->Last();
    Orders->Delete(); // ids 1 and 2 stay, 3 is gone
    TDataSource source(Orders.get());
    auto copy = Db.Table("Imported");
    std::vector<double> percents;
    copy->OnProgress = [&](TQuillDataset&, double percent, TobProgressProcess) { percents.push_back(percent); };
    std::string log;
    ASSERT_TRUE(copy->ImportTable(&source, &Orders->IndexDefs(), log)) << log;
    EXPECT_TRUE(log.empty());
    copy->Open();
    EXPECT_EQ(Column(*copy, "PruefauftragsID"), (Texts {"b", "C"}));
    EXPECT_EQ(Column(*copy, "Pakey"), (Texts {"1", "2"}));
    EXPECT_EQ(percents, (std::vector<double> {0, 50, 100}));
    std::vector<std::string> indexes;
    copy->GetIndexNames(indexes);
    EXPECT_EQ(indexes, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey"}));
    // An empty source gives an empty table and reports 100.
    copy->Close();
    Orders->EmptyTable();
    percents.clear();
    auto empty = Db.Table("Empty");
    empty->OnProgress = [&](TQuillDataset&, double percent, TobProgressProcess) { percents.push_back(percent); };
    ASSERT_TRUE(empty->ImportTable(&source, nullptr, log));
    EXPECT_EQ(percents, (std::vector<double> {100}));
    EXPECT_EQ(ErrorOf([&] { empty->ImportTable(nullptr, nullptr, log); }),
        "Error in TQuillDataset.ImportTable - dataSource 0 pointer.");
}

// A restructure without index definitions keeps the table's own indexes, less those on a field
// it drops, which refused the drop.
TEST_F(QuillTableTest, RestructureLeavesOutTheIndexesOfADroppedField)
{
    Orders->Close();
    Orders->FieldDefs().Delete(Orders->FieldDefs().IndexOf("Status"));
    Orders->IndexDefs().Clear();
    Orders->RestructureTable(false, "", 512, 0);
    Orders->Open();
    std::vector<std::string> indexes;
    Orders->GetIndexNames(indexes);
    EXPECT_EQ(indexes, (Texts {"@Pakey", "PAID_PaKey", "Pakey"}));
    EXPECT_LT(Orders->FieldDefs().IndexOf("Status"), 0);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
}

// A change of the table through a read-only component or database is refused before anything
// changes: an index that could not be saved, or a table moved aside and rebuilt through a
// component that cannot post, would be lost (the rows stayed behind in "_backup").
TEST_F(QuillTableTest, ChangesThroughAReadOnlyComponentAreRefused)
{
    Db.CreateOrders("Quelle");
    auto sourceTable = Db.Table("Quelle");
    sourceTable->Open();
    AddOrder(*sourceTable, "q", 5);
    TDataSource source(sourceTable.get());
    std::string log;
    struct TCase {
        const char* Method;
        std::function<void()> Change;
    };
    const TCase cases[] = {
        {"InternalAddIndex", [&] { Orders->AddIndex("Neu", "PPKey", {}); }},
        {"InternalDeleteIndex", [&] { Orders->DeleteIndex("Status"); }},
        {"InternalRepairTable", [&] { Orders->RepairTable(log); }},
        {"InternalRestructureTable", [&] { Orders->RestructureTable(false, "", 1024, 0); }},
        {"InternalImportTable", [&] { Orders->ImportTable(&source, nullptr, log); }},
    };
    for (const bool database : {false, true}) {
        Orders->Close();
        if (database) {
            Orders->SetReadOnly(false);
            Db.Database().Close();
            Db.Database().SetReadOnly(true);
            Db.Database().Open();
        } else {
            Orders->SetReadOnly(true);
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(database ? "read-only database, " : "read-only component, ") + c.Method);
            for (const bool open : {false, true}) {
                if (open)
                    Orders->Open();
                EXPECT_EQ(ErrorOf(c.Change), std::string("Error in TQuillDataset.") + c.Method + " - table is read only.");
                Orders->Close();
                if (c.Method != std::string("InternalAddIndex") && c.Method != std::string("InternalDeleteIndex"))
                    break; // the others need a closed table
            }
            Orders->Open();
            EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
            std::vector<std::string> names;
            Orders->GetIndexNames(names);
            EXPECT_EQ(names, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey"}));
            Orders->GetTableNames(names);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (Texts {"PA_auftraege", "Quelle"}));
            Orders->Close();
        }
    }
}

TEST_F(QuillTableTest, RepairCopiesWhatCanBeRead)
{
    Orders->Close();
    std::vector<double> percents;
    Orders->OnProgress = [&](TQuillDataset&, double percent, TobProgressProcess process) {
        EXPECT_EQ(process, obppRepair);
        percents.push_back(percent);
    };
    std::string log = "old";
    EXPECT_TRUE(Orders->RepairTable(log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(Db.Table("PA_auftraege_backup")->Exists());
    Orders->Open();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"b", "C", "a"}));
    EXPECT_EQ(AddOrder(*Orders, "d", 0), 4);
    Orders->Close();
    auto missing = Db.Table("Missing");
    EXPECT_EQ(ErrorOf([&] { missing->RepairTable(log); }),
        "Error in TQuillDataset.InternalRepairTable - table \"Missing\" does not exist.");
}

// A <table>.dat cut inside its last record (as a copy cut short leaves it): the open refuses it
// and says to repair; the repair of the table, or of the database with every table, keeps every
// whole record with its values, BLOB values and id, leaves out the cut one, and the table takes
// new records again, never under the id of the record it lost. An enciphered table tells that
// it is and checks its password all the same.
TEST(QuillTableRepairTest, ADataFileCutInsideItsLastRecordKeepsItsWholeRecords)
{
    struct TCase {
        const char* What;
        bool Encrypted;
        std::function<bool(comptest::TTestDatabase&, TQuillTable&, std::string&)> Repair;
    };
    const auto repairTable = [](comptest::TTestDatabase& db, TQuillTable& table, std::string& log) {
        db.Database().Open();
        return table.RepairTable(log);
    };
    const auto repairDatabase = [](comptest::TTestDatabase& db, TQuillTable&, std::string& log) {
        const bool result = db.Database().RepairDatabase(log, false);
        db.Database().Open();
        return result;
    };
    const TCase cases[] = {
        {"table", false, repairTable},
        {"database", false, repairDatabase},
        {"database, enciphered table", true, repairDatabase},
    };
    for (const TCase& c : cases) {
        comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
        auto table = db.Table("Cut");
        table->FieldDefs().Add("Pakey", ftAutoInc);
        table->FieldDefs().Add("Name", ftString, 20);
        table->FieldDefs().Add("Notiz", ftMemo);
        table->IndexDefs().Add("Name", "Name", {});
        table->SetEncrypted(c.Encrypted);
        table->SetPassword(c.Encrypted ? "geheim" : "");
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= 5; ++i)
            table->AppendRecord({Variant("N-" + std::to_string(6 - i)), Variant("Notiz " + std::to_string(i))});
        table->Close();
        db.Database().Close();
        const std::string file = db.Folder() + "/Cut.dat";
        std::string bytes = testsupport::ReadFileBytes(file);
        bytes.resize(bytes.size() - 10);
        ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));
        if (!c.Encrypted) {
            db.Database().Open();
            EXPECT_EQ(ErrorOf([&] { table->Open(); }),
                "[4] Table 'Cut' is corrupted: the record count (5) does not fit <table>.dat of "
                    + std::to_string(bytes.size())
                    + " bytes; repair the table to keep its 4 whole records - Native error: 00004");
            db.Database().Close();
        }
        comptest::TRecordingDialogs dialogs;
        dialogs.Passwords = {"geheim"};
        std::string log;
        EXPECT_TRUE(c.Repair(db, *table, log)) << c.What;
        EXPECT_EQ(log, "") << c.What;
        EXPECT_EQ(dialogs.Calls, c.Encrypted ? Texts {"password \"Cut\""} : Texts {}) << c.What;
        EXPECT_FALSE(db.Table("Cut_backup")->Exists()) << c.What;
        table->Open();
        EXPECT_EQ(Column(*table, "Pakey"), (Texts {"1", "2", "3", "4"})) << c.What;
        EXPECT_EQ(Column(*table, "Name"), (Texts {"N-5", "N-4", "N-3", "N-2"})) << c.What;
        EXPECT_EQ(Column(*table, "Notiz"), (Texts {"Notiz 1", "Notiz 2", "Notiz 3", "Notiz 4"})) << c.What;
        table->SetIndexName("Name");
        EXPECT_EQ(Column(*table, "Name"), (Texts {"N-2", "N-3", "N-4", "N-5"})) << c.What;
        EXPECT_EQ(table->GetLastAutoInc(), 5) << c.What;
        table->AppendRecord({Variant("N-0")});
        EXPECT_EQ(table->FieldByName("Pakey").AsInteger(), 6) << c.What;
        table->Close();
    }
}

// A repair keeps every record's id, 0 and below too (SQL may give such an id), so detail rows
// still find their record; only a record whose id an earlier record took gets a new one above
// the highest, and the log of the table, and of the database repair, names it.
// A repair that cannot read the table's BLOB values (its BLOB file damaged) says so and keeps the
// original table as the backup that holds them, instead of emptying every memo without a word.
TEST(QuillTableRepairTest, ARepairThatLosesTheBlobValuesSaysSoAndKeepsTheBackup)
{
    comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
    const auto exec = [&](const std::string& sql) {
        TQuillQuery q;
        q.SetDatabaseName(db.Name());
        q.SetSQL(sql);
        q.ExecSQL();
    };
    exec("CREATE TABLE T (Pakey AUTOINC, Name STRING(10), Note MEMO)");
    exec("INSERT INTO T (Name, Note) VALUES ('b', 'short')");
    exec("INSERT INTO T (Name, Note) VALUES ('a', '" + std::string(5000, 'x') + "')");
    db.Database().Close();
    const std::string blobs = db.Folder() + "/T.bdf";
    std::filesystem::resize_file(blobs, std::filesystem::file_size(blobs) / 2);
    db.Database().Open();
    auto table = db.Table("T");
    std::string log;
    EXPECT_FALSE(table->RepairTable(log));
    EXPECT_NE(log.find("the BLOB values of table \"T\" could not be read"), std::string::npos) << log;
    EXPECT_NE(log.find("Original table is copied as \"T_backup\""), std::string::npos) << log;
    EXPECT_TRUE(db.Table("T_backup")->Exists());
}


TEST(QuillTableRepairTest, RecordsKeepTheirIdsAndARenumberedDuplicateIsLogged)
{
    struct TCase {
        const char* What;
        int32_t Id; // of the record "b"
        bool PrimaryKey;
        bool ThroughDatabase;
        const char* Rows;
        const char* Joined;
        std::string Log;
    };
    const std::string renumbered
        = "TQuillTable.RepairTable - record #2 has the record id 1 of an earlier record, new record id = 4\r\n";
    const TCase cases[] = {
        {"-5", -5, false, false, "1|a; -5|b; 2|c", "a|d1; b|dx", ""},
        {"-5, primary key", -5, true, false, "1|a; -5|b; 2|c", "a|d1; b|dx", ""},
        {"0, primary key, database", 0, true, true, "1|a; 0|b; 2|c", "a|d1; b|dx", ""},
        {"duplicate", 1, false, false, "1|a; 4|b; 3|c", "a|d1; a|dx", renumbered},
        {"duplicate, primary key, database", 1, true, true, "1|a; 4|b; 3|c", "a|d1; a|dx",
            "Table \"T\" repaired. Log:\r\n" + renumbered},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
        const auto query = [&](const std::string& sql) {
            auto q = std::make_unique<TQuillQuery>();
            q->SetDatabaseName(db.Name());
            q->SetSQL(sql);
            return q;
        };
        const auto rows = [&](const std::string& sql) {
            auto q = query(sql);
            q->Open();
            return sqltest::TSqlDatabase::Rows(*q);
        };
        query(std::string("CREATE TABLE T (Pakey AUTOINC, Name STRING(10)") + (c.PrimaryKey ? ", PRIMARY KEY (Pakey))" : ")"))
            ->ExecSQL();
        query("CREATE TABLE D (M INTEGER, X STRING(10))")->ExecSQL();
        query("INSERT INTO T (Name) VALUES ('a')")->ExecSQL();
        const bool duplicate = c.Id == 1;
        query(duplicate ? std::string("INSERT INTO T (Name) VALUES ('b')")
                        : "INSERT INTO T (Pakey, Name) VALUES (" + std::to_string(c.Id) + ", 'b')")
            ->ExecSQL();
        query("INSERT INTO T (Name) VALUES ('c')")->ExecSQL();
        query("INSERT INTO D VALUES (1, 'd1')")->ExecSQL();
        query("INSERT INTO D VALUES (" + std::to_string(c.Id) + ", 'dx')")->ExecSQL();
        auto table = db.Table("T");
        if (duplicate) {
            // The second record's id becomes 1, as a damaged file could hold it.
            table->Open();
            const TobRecordLayout layout = table->DataManager()->Layout();
            table->Close();
            db.Database().Close();
            const std::string file = db.Folder() + "/T.dat";
            std::string bytes = testsupport::ReadFileBytes(file);
            std::memcpy(&bytes[static_cast<size_t>(layout.HeaderSize + layout.RecordSize + layout.IdOffset)], &c.Id, 4);
            ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));
        }
        std::string log = "old";
        if (c.ThroughDatabase) {
            db.Database().Close();
            EXPECT_TRUE(db.Database().RepairDatabase(log, true));
        } else {
            db.Database().Open();
            EXPECT_TRUE(table->RepairTable(log));
        }
        EXPECT_EQ(log, c.Log);
        db.Database().Open();
        EXPECT_TRUE(table->Exists());
        EXPECT_FALSE(db.Table("T_backup")->Exists());
        EXPECT_EQ(rows("SELECT Pakey, Name FROM T ORDER BY Name"), c.Rows);
        EXPECT_EQ(rows("SELECT T.Name, D.X FROM T JOIN D ON T.Pakey = D.M ORDER BY D.X"), c.Joined);
    }
}

// A new record never takes an id that the table holds or has handed out: not after an import
// whose source came in another order, nor from a header whose last id fell behind the records
// (a file of an earlier program), nor when another dataset stored and deleted a record while
// this one was being filled. The last id never goes down, and past the highest id there is none.
TEST(QuillTableRecordIds, NewRecordsNeverTakeAnIdTheTableHoldsOrHasHandedOut)
{
    comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
    auto source = db.Table("Src");
    source->FieldDefs().Add("Pakey", ftAutoInc);
    source->FieldDefs().Add("Name", ftString, 10);
    source->IndexDefs().Add("Name", "Name", {});
    source->CreateTable();
    source->Open();
    for (const char* name : {"c", "b", "a"})
        source->AppendRecord({Variant(name)});
    // Imported in name order: ids 3, 2, 1.
    source->SetIndexName("Name");
    TDataSource link(source.get());
    auto copy = db.Table("Copy");
    std::string log;
    ASSERT_TRUE(copy->ImportTable(&link, &source->IndexDefs(), log)) << log;
    copy->Open();
    EXPECT_EQ(copy->GetLastAutoInc(), 3);
    copy->AppendRecord({Variant("d")});
    copy->AppendRecord({Variant("e")});
    EXPECT_EQ(Column(*copy, "Pakey"), (Texts {"1", "2", "3", "4", "5"}));
    copy->SetLastAutoInc(2);
    EXPECT_EQ(copy->GetLastAutoInc(), 5);
    copy->Close();
    source->Close();

    // A header whose last id says 1 while the records hold 1 to 3.
    std::string bytes = testsupport::ReadFileBytes(db.Folder() + "/Src.dat");
    bytes.replace(0, 4, std::string("\x01\0\0\0", 4));
    ASSERT_TRUE(testsupport::WriteFileBytes(db.Folder() + "/Src.dat", bytes));
    source->Open();
    ASSERT_EQ(source->GetLastAutoInc(), 1);
    source->AppendRecord({Variant("d")});
    source->AppendRecord({Variant("e")});
    source->SetIndexName("");
    EXPECT_EQ(Column(*source, "Pakey"), (Texts {"1", "2", "3", "4", "5"}));

    // Another dataset stores and deletes id 6 while this one fills a new record.
    source->Append();
    source->FieldByName("Name").SetAsString("f");
    auto other = db.Table("Src");
    other->Open();
    other->AppendRecord({Variant("g")});
    EXPECT_EQ(other->FieldByName("Pakey").AsInteger(), 6);
    other->Delete();
    other->Close();
    source->Post();
    EXPECT_EQ(source->FieldByName("Pakey").AsInteger(), 7);

    // The highest id is handed out once; after it a new record is refused and nothing is stored.
    source->SetLastAutoInc(2147483647);
    source->AppendRecord({Variant("h")});
    EXPECT_EQ(source->FieldByName("Pakey").AsInteger(), 2147483647);
    source->Append();
    source->FieldByName("Name").SetAsString("i");
    EXPECT_EQ(ErrorOf([&] { source->Post(); }),
        "Error in TQuillDataSet.InternalPost - no record id left: table \"Src\" has given out the id 2147483647.");
    source->Cancel();
    EXPECT_EQ(ErrorOf([&] { source->AppendRecord({Variant("j")}); }),
        "Error in TQuillDataSet.InternalAddRecord - no record id left: table \"Src\" has given out the id "
        "2147483647.");
    EXPECT_EQ(source->RecordCount(), 7);
    source->Close();
}

// A table rebuilt from its rows (restructured with the same or a wider structure, or imported
// into another) keeps the ids of its rows and goes on after the last id it handed out, also
// when the record of that id was deleted: detail rows that named it never attach to a new one.
TEST(QuillTableRecordIds, ATableRebuiltFromItsRowsGivesNoIdAgain)
{
    const auto restructure = [](int width, bool extraField) {
        return [=](comptest::TTestDatabase&, TQuillTable& table) {
            table.FieldDefs().Clear();
            table.FieldDefs().Add("V", ftString, width);
            if (extraField)
                table.FieldDefs().Add("W", ftInteger);
            table.FieldDefs().Add("Pakey", ftAutoInc);
            table.RestructureTable(false, "", 512, 0);
            return "T";
        };
    };
    struct TCase {
        const char* What;
        std::function<std::string(comptest::TTestDatabase&, TQuillTable&)> Rebuild;
    };
    const TCase cases[] = {
        {"restructure, same structure", restructure(10, false)},
        {"restructure, wider structure", restructure(20, true)},
        {"import", [](comptest::TTestDatabase& db, TQuillTable& table) {
             table.Open();
             TDataSource source(&table);
             auto copy = db.Table("Copy");
             std::string log;
             EXPECT_TRUE(copy->ImportTable(&source, nullptr, log)) << log;
             table.Close();
             return "Copy";
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
        auto table = db.Table("T");
        table->FieldDefs().Add("V", ftString, 10);
        table->FieldDefs().Add("Pakey", ftAutoInc);
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= 5; ++i)
            table->AppendRecord({Variant("v" + std::to_string(i))});
        table->Last();
        table->Delete();
        table->Close();
        auto rebuilt = db.Table(c.Rebuild(db, *table));
        rebuilt->Open();
        EXPECT_EQ(Column(*rebuilt, "Pakey"), (Texts {"1", "2", "3", "4"}));
        EXPECT_EQ(rebuilt->GetLastAutoInc(), 5);
        rebuilt->Append();
        rebuilt->FieldByName("V").SetAsString("new");
        rebuilt->Post();
        EXPECT_EQ(rebuilt->FieldByName("Pakey").AsInteger(), 6);
    }
}

// A restructure that changes a field's type or narrows it keeps every stored value as it was
// or is refused: the table stays as it was, with its rows, and no backup is left. A value the
// new type holds exactly goes across.
TEST(QuillTableRestructure, AChangeThatWouldAlterAStoredValueIsRefused)
{
    const TDateTime stamp = EncodeDate(2024, 3, 5) + EncodeTime(10, 30, 0, 0);
    struct TCase {
        TFieldType From;
        int FromSize;
        Variant Value;
        TFieldType To;
        int ToSize;
        // Empty: the value goes across, reading as Kept.
        std::string Refusal;
        std::string Kept = {};
    };
    const std::string aborted
        = "Error in TQuillDataset.RestructureTable - error while saving data. Restructure aborted. ";
    const TCase cases[] = {
        {ftString, 10, Variant("abcdefgh"), ftString, 3,
            "Field \"F\" cannot keep the value \"abcdefgh\": it would be stored as \"abc\"."},
        {ftMemo, 0, Variant("abcdefgh"), ftString, 4,
            "Field \"F\" cannot keep the value \"abcdefgh\": it would be stored as \"abcd\"."},
        {ftInteger, 0, Variant(12345), ftString, 3,
            "Field \"F\" cannot keep the value \"12345\": it would be stored as \"123\"."},
        {ftBytes, 4, Variant(std::string("\x01\x02\x03\x04")), ftBytes, 2,
            "Field \"F\" cannot keep the value \"\x01\x02\x03\x04\": it would be stored as \"\x01\x02\"."},
        {ftWideString, 20, Variant::FromWideString("abcdefgh"), ftWideString, 6,
            "TQuillDataset.SetFieldData error - Cannot set wide string field \"F\": 8 characters do not fit, "
            "the field "
            "holds 3."},
        {ftInteger, 0, Variant(70000), ftSmallint, 0,
            "70000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
        {ftFloat, 0, Variant(2.5), ftInteger, 0,
            "Field \"F\" cannot keep the value \"2,5\": it would be stored as \"2\"."},
        {ftFloat, 0, Variant(-2.7), ftLargeint, 0,
            "Field \"F\" cannot keep the value \"-2,7\": it would be stored as \"-3\"."},
        {ftLargeint, 0, Variant(9007199254740993LL), ftFloat, 0,
            "Field \"F\" cannot keep the value \"9007199254740993\": it would be stored as "
            "\"9,00719925474099E15\"."},
        {ftFloat, 0, Variant(1e300), ftCurrency, 0,
            "Field \"F\" cannot keep the value \"1E300\": it is out of the range of Currency."},
        {ftDateTime, 0, Variant::FromDateTime(stamp), ftDate, 0,
            "Field \"F\" cannot keep the value \"05.03.2024 10:30:00\": it would be stored as "
            "\"05.03.2024\"."},
        {ftInteger, 0, Variant(5), ftBoolean, 0,
            "Field \"F\" cannot keep the value \"5\": it would be stored as \"True\"."},
        {ftString, 10, Variant("abc"), ftString, 3, "", "abc"},
        {ftString, 10, Variant("12"), ftInteger, 0, "", "12"},
        {ftFloat, 0, Variant(2.0), ftSmallint, 0, "", "2"},
        {ftLargeint, 0, Variant(9007199254740992LL), ftFloat, 0, "", "9,00719925474099E15"},
        {ftFloat, 0, Variant(0.1 + 0.2), ftCurrency, 0, "", "0,3"},
        {ftDate, 0, Variant::FromDateTime(EncodeDate(2024, 3, 5)), ftDateTime, 0, "", "05.03.2024"},
        {ftInteger, 0, Variant(1), ftBoolean, 0, "", "True"},
        {ftBytes, 4, Variant(std::string("\x01\x02\0\0", 4)), ftBytes, 2, "", std::string("\x01\x02", 2)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.From) + "(" + std::to_string(c.FromSize) + ") " + c.Value.AsString()
            + " to " + FieldTypeName(c.To) + "(" + std::to_string(c.ToSize) + ")");
        comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
        auto table = db.Table("T");
        const auto define = [&](TFieldType type, int size) {
            table->FieldDefs().Clear();
            table->FieldDefs().Add("K", ftInteger);
            table->FieldDefs().Add("F", type, size);
        };
        define(c.From, c.FromSize);
        table->CreateTable();
        table->Open();
        table->AppendRecord({Variant(1), c.Value});
        table->AppendRecord({Variant(2), Null()});
        const std::string before = Column(*table, "F")[0];
        table->Close();
        define(c.To, c.ToSize);
        const std::string error = ErrorOf([&] { table->RestructureTable(false, "", 512, 0); });
        EXPECT_FALSE(db.Table("T_backup")->Exists());
        table->Open();
        if (c.Refusal.empty()) {
            EXPECT_EQ(error, "<no exception>");
            EXPECT_EQ(table->FieldByName("F").DataType(), c.To);
            EXPECT_EQ(Column(*table, "F"), (Texts {c.Kept, "<null>"}));
        } else {
            EXPECT_EQ(error, aborted + c.Refusal);
            EXPECT_EQ(table->FieldByName("F").DataType(), c.From);
            EXPECT_EQ(table->FieldByName("F").Size(), c.FromSize);
            EXPECT_EQ(Column(*table, "F"), (Texts {before, "<null>"}));
        }
        EXPECT_EQ(Column(*table, "K"), (Texts {"1", "2"}));
        table->Close();
    }
}

// An Integer field made AutoInc keeps its values as the records' ids, or the restructure is
// refused and the table stays as it was: a value held twice, 0 or below 0 is no id it can keep.
TEST(QuillTableRestructure, AnIntegerMadeAutoIncKeepsItsValuesOrIsRefused)
{
    const std::string aborted
        = "Error in TQuillDataset.RestructureTable - error while saving data. Restructure aborted. ";
    const std::pair<std::vector<int>, std::string> cases[] = {
        {{5, 5, 6}, "Field \"F\" cannot keep the value 5: an auto-increment field holds each value above 0 once."},
        {{7, 0}, "Field \"F\" cannot keep the value 0: an auto-increment field holds each value above 0 once."},
        {{-3}, "Field \"F\" cannot keep the value -3: an auto-increment field holds each value above 0 once."},
        {{5, 6, 9}, ""},
    };
    for (const auto& [values, refusal] : cases) {
        SCOPED_TRACE(refusal);
        comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
        auto table = db.Table("T");
        table->FieldDefs().Add("F", ftInteger);
        table->CreateTable();
        table->Open();
        Texts before;
        for (const int value : values) {
            table->AppendRecord({Variant(value)});
            before.push_back(std::to_string(value));
        }
        table->Close();
        table->FieldDefs().Clear();
        table->FieldDefs().Add("F", ftAutoInc);
        EXPECT_EQ(ErrorOf([&] { table->RestructureTable(false, "", 512, 0); }),
            refusal.empty() ? "<no exception>" : aborted + refusal);
        std::string log;
        EXPECT_TRUE(table->RepairTable(log)) << log;
        table->Open();
        EXPECT_EQ(table->FieldByName("F").DataType(), refusal.empty() ? ftAutoInc : ftInteger);
        EXPECT_EQ(Column(*table, "F"), before);
        table->Close();
    }
}

// A restructure that fails leaves the component as the caller set it up: the field
// definitions it was given, and the password of the table it puts back, which opens again.
TEST(QuillTableRestructure, AFailedRestructureKeepsTheCallersSettings)
{
    comptest::TTestDatabase db {comptest::TDatabaseKind::Folder};
    auto table = db.Table("T");
    table->FieldDefs().Add("F", ftInteger);
    table->SetEncrypted(true);
    table->SetPassword("alt");
    table->CreateTable();
    table->Open();
    table->AppendRecord({Variant(70000)});
    table->Close();
    table->FieldDefs().Clear();
    table->FieldDefs().Add("F", ftSmallint);
    EXPECT_NE(ErrorOf([&] { table->RestructureTable(true, "neu", 512, 0); }), "<no exception>");
    EXPECT_EQ(table->Password(), "alt");
    table->Open();
    EXPECT_EQ(Column(*table, "F"), (Texts {"70000"}));
    table->Close();
    // The table cannot be opened with the password given: the definitions stay.
    table->FieldDefs().Clear();
    table->FieldDefs().Add("F", ftSmallint);
    table->SetPassword("falsch");
    EXPECT_NE(ErrorOf([&] { table->RestructureTable(true, "neu", 512, 0); }), "<no exception>");
    ASSERT_EQ(table->FieldDefs().Count(), 1);
    EXPECT_EQ(table->FieldDefs()[0].DataType(), ftSmallint);
    table->SetPassword("alt");
    table->Open();
    EXPECT_EQ(Column(*table, "F"), (Texts {"70000"}));
}

// AddIndex shows every notice of the build in order, in the build window or to the handler;
// once an index was added through the table component, the table reports every later build too.
TEST_F(QuillTableTest, AddIndexShowsTheBuildWindowUnlessAHandlerIsSet)
{
    Orders->EmptyTable();
    for (int i = 0; i < 20; ++i)
        AddOrder(*Orders, "n" + std::to_string(i), i % 4, i);
    Orders->Close();
    comptest::TRecordingDialogs dialogs;
    Orders->AddIndex("ByPPKey", "PPKey", {});
    EXPECT_FALSE(Orders->Active());
    // PPKey in record order: the ranges end at 3, 3, 8, 8, 8, 13, 13, 16, 19 ... of 19.
    EXPECT_EQ(dialogs.Calls, (Texts {"start PA_auftraege 0", "step 16", "step 16", "step 42", "step 42", "step 42",
                                 "step 68", "step 68", "step 84", "step 100", "step 100", "step 100", "step 100",
                                 "finish 100"}));
    dialogs.Calls.clear();
    std::vector<std::string> events;
    Orders->OnBuildIndexesProgress = [&](TQuillDataset&, double percent, bool start, bool finish) {
        events.push_back(std::to_string(static_cast<int>(percent)) + (start ? " start" : "") + (finish ? " finish" : ""));
    };
    Orders->Open();
    Orders->AddIndex("ByPPKeyDown", "PPKey", {ixDescending});
    EXPECT_TRUE(dialogs.Calls.empty());
    // Descending over ascending keys: the ranges end at 3, 3, 6, 9, 9, 9, 13, 13, 16, 19 ... of 19.
    EXPECT_EQ(events, (Texts {"0 start", "15", "15", "31", "47", "47", "47", "68", "68", "84", "100", "100", "100",
                          "100", "100 finish"}));
    events.clear();
    Orders->DataManager()->RebuildAllIndexes();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "0 start");
    EXPECT_EQ(events.back(), "100 finish");
    Orders->SetIndexName("ByPPKeyDown");
    EXPECT_EQ(Column(*Orders, "PPKey").front(), "19");
}

// A build that an error ends sends its finish too: the build window closes and the controls
// its start disabled are enabled again; the build's error is what the caller gets.
TEST_F(QuillTableTest, ABuildThatFailsStillClosesItsWindow)
{
    Orders->EmptyTable();
    for (int i = 0; i < 20; ++i)
        AddOrder(*Orders, "n" + std::to_string(i), i % 4, i);
    Orders->Close();
    struct TFailingDialogs : comptest::TRecordingDialogs {
        void BuildIndexesStep(int percent) override
        {
            TRecordingDialogs::BuildIndexesStep(percent);
            throw platform::Exception("Error in build - record cannot be read");
        }
    } dialogs;
    EXPECT_EQ(ErrorOf([&] { Orders->AddIndex("ByPPKey", "PPKey", {}); }), "Error in build - record cannot be read");
    EXPECT_EQ(dialogs.Calls, (Texts {"start PA_auftraege 0", "step 16", "finish 0"}));
    EXPECT_FALSE(Orders->ControlsDisabled());
    Orders->Open();
    EXPECT_EQ(Orders->IndexDefs().IndexOf("ByPPKey"), -1);

    // The rebuild of all indexes, ended by its handler at the second index.
    std::vector<std::string> events;
    Orders->OnBuildIndexesProgress = [&](TQuillDataset&, double percent, bool start, bool finish) {
        events.push_back(std::to_string(static_cast<int>(percent)) + (start ? " start" : "") + (finish ? " finish" : ""));
        if (!start && !finish && events.size() == 3)
            throw platform::Exception("abgebrochen");
    };
    ASSERT_GE(Orders->DataManager()->IndexCount(), 3);
    EXPECT_EQ(ErrorOf([&] { Orders->DataManager()->RebuildAllIndexes(); }), "abgebrochen");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.front(), "0 start");
    EXPECT_EQ(events.back(), events[2] + " finish");
}

TEST_F(QuillTableTest, MasterConditionComparesMasterValuesExactly)
{
    auto details = Db.Table("Details");
    details->FieldDefs().Add("Auftrag", ftString, 10);
    details->FieldDefs().Add("Nr", ftInteger);
    details->IndexDefs().Add("Auftrag", "Auftrag", {});
    details->IndexDefs().Add("AuftragNr", "Auftrag;Nr", {});
    details->CreateTable();
    details->Open();
    for (const char* id : {"1", "10", "1", "b", "B"})
        details->AppendRecord({Variant(id), Variant(1)});
    details->AppendRecord({Variant::Null(), Variant(2)});
    details->Close();
    Orders->Close();
    Orders->SetIndexName("PAID_PaKey");
    Orders->Open();
    Orders->Append();
    Orders->FieldByName("PruefauftragsID").SetAsString("1");
    Orders->Post();
    TDataSource master(Orders.get());
    details->SetIndexName("Auftrag");
    details->SetMasterSource(&master);
    details->SetMasterFields("PruefauftragsID");
    details->Open();
    Orders->Locate("PruefauftragsID", Variant("1"), {});
    EXPECT_EQ(details->MasterCondition(), "([Auftrag] = '1')");
    EXPECT_EQ(Column(*details, "Auftrag"), (Texts {"1", "1"}));
    Orders->Locate("PruefauftragsID", Variant("b"), {});
    EXPECT_EQ(Column(*details, "Auftrag"), (Texts {"b"}));
    Orders->Edit();
    Orders->FieldByName("PruefauftragsID").Clear();
    Orders->Post();
    EXPECT_EQ(details->MasterCondition(), "([Auftrag] IS NULL )");
    EXPECT_EQ(Column(*details, "Nr"), (Texts {"2"}));

    // Another index of the detail refreshes the master and scrolls the detail to its rows.
    Orders->Locate("PruefauftragsID", Variant("1"), {});
    Texts events;
    details->BeforeScroll = [&](TDataSet&) { events.push_back("BeforeScroll"); };
    details->AfterScroll = [&](TDataSet&) { events.push_back("AfterScroll"); };
    master.OnDataChange = [&](TDataSource&, TField*) { events.push_back("Master"); };
    details->SetIndexFieldNames("Auftrag;Nr");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "BeforeScroll");
    EXPECT_EQ(events.back(), "AfterScroll");
    EXPECT_NE(std::find(events.begin(), events.end(), "Master"), events.end());
    EXPECT_EQ(details->MasterCondition(), "([Auftrag] = '1')");
    EXPECT_EQ(Column(*details, "Auftrag"), (Texts {"1", "1"}));
}

// A Float master value with a fraction is no value of an Integer detail field: the master moves
// onto it without an error and the detail shows no record; the next whole value shows its own.
TEST_F(QuillTableTest, AMasterValueTheDetailFieldCannotHoldShowsNoDetail)
{
    auto masters = Db.Table("Masters");
    masters->FieldDefs().Add("F", ftFloat);
    masters->CreateTable();
    masters->Open();
    for (const double value : {1.0, 1.5, 2.0})
        masters->AppendRecord({Variant(value)});
    auto details = Db.Table("Details");
    details->FieldDefs().Add("M", ftInteger);
    details->FieldDefs().Add("Nr", ftInteger);
    details->IndexDefs().Add("M", "M", {});
    details->CreateTable();
    details->Open();
    for (const int m : {1, 2, 2})
        details->AppendRecord({Variant(m), Variant(m * 10)});
    details->Close();
    TDataSource master(masters.get());
    details->SetIndexName("M");
    details->SetMasterSource(&master);
    details->SetMasterFields("F");
    details->Open();
    masters->First();
    EXPECT_EQ(Column(*details, "Nr"), (Texts {"10"}));
    EXPECT_EQ(ErrorOf([&] { masters->Next(); }), "<no exception>");
    EXPECT_EQ(masters->FieldByName("F").AsFloat(), 1.5);
    EXPECT_EQ(Column(*details, "Nr"), Texts {});
    masters->Next();
    EXPECT_EQ(Column(*details, "Nr"), (Texts {"20", "20"}));
}

// A new detail record takes the master's value only as its field holds it: a value the field
// would round or cut is refused, naming both fields, and nothing is posted under another master.
TEST_F(QuillTableTest, ANewDetailRecordTakesTheMastersValueWholeOrIsRefused)
{
    auto masters = Db.Table("Masters");
    masters->FieldDefs().Add("F", ftFloat);
    masters->FieldDefs().Add("S", ftString, 20);
    masters->CreateTable();
    masters->Open();
    masters->AppendRecord({Variant(1.5), Variant("ABCDEFGHIJKLMNO")});
    masters->AppendRecord({Variant(2.0), Variant("ABCDEFGHIJ")});
    auto details = Db.Table("Details");
    details->FieldDefs().Add("I", ftInteger);
    details->FieldDefs().Add("L", ftLargeint);
    details->FieldDefs().Add("K", ftString, 10);
    for (const char* field : {"I", "L", "K"})
        details->IndexDefs().Add(field, field, {});
    details->CreateTable();
    TDataSource master(masters.get());
    details->SetMasterSource(&master);
    struct TCase {
        const char* Index;
        const char* MasterField;
        const char* Refused;
        const char* Kept;
    };
    for (const TCase& c : {
             TCase {"I", "F", "Field \"I\" cannot keep the value \"1,5\" of master field \"F\": it would be stored as \"2\".", "2"},
             TCase {"L", "F", "Field \"L\" cannot keep the value \"1,5\" of master field \"F\": it would be stored as \"2\".", "2"},
             TCase {"K", "S",
                 "Field \"K\" cannot keep the value \"ABCDEFGHIJKLMNO\" of master field \"S\": it would be stored as "
                 "\"ABCDEFGHIJ\".",
                 "ABCDEFGHIJ"},
         }) {
        SCOPED_TRACE(c.Index);
        details->Close();
        details->SetIndexName(c.Index);
        details->SetMasterFields(c.MasterField);
        details->Open();
        masters->First();
        EXPECT_EQ(ErrorOf([&] { details->Append(); }), c.Refused);
        EXPECT_EQ(details->State(), dsBrowse);
        EXPECT_EQ(ErrorOf([&] { details->AppendRecord({}); }), c.Refused);
        // A value the field holds as it is makes the record, shown under its master.
        masters->Next();
        details->Append();
        details->Post();
        EXPECT_EQ(Column(*details, c.Index), (Texts {c.Kept}));
        masters->First();
        EXPECT_EQ(details->RecordCount(), 0);
    }
    details->SetMasterSource(nullptr);
    details->Close();
    details->Open();
    EXPECT_EQ(details->RecordCount(), 3);
}

// A change of the master link reads the detail's current record anew: a detail record being
// edited or appended is posted first, as before a scroll of the master.
TEST_F(QuillTableTest, AMasterLinkChangeWhileEditingTheDetailPostsItFirst)
{
    auto details = Db.Table("Details");
    details->FieldDefs().Add("M", ftInteger);
    details->FieldDefs().Add("V", ftInteger);
    details->IndexDefs().Add("M", "M", {});
    details->CreateTable();
    details->Open();
    details->AppendRecord({Variant(0), Variant(1)});
    details->Close();
    TDataSource master(Orders.get());
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        {"MasterFields", [&] { details->SetMasterFields("Status"); }},
        {"MasterSource", [&] { details->SetMasterSource(nullptr); }},
    };
    for (const bool append : {false, true}) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(append ? "Append, " : "Edit, ") + name);
            details->Close();
            details->SetIndexName("M");
            details->SetMasterSource(&master);
            details->SetMasterFields("PPKey");
            details->Open();
            Orders->First();
            append ? details->Append() : details->Edit();
            details->FieldByName("V").SetAsInteger(9);
            change();
            EXPECT_EQ(details->State(), dsBrowse);
            details->SetMasterSource(nullptr);
            EXPECT_EQ(Column(*details, "V"), (append ? Texts {"1", "9"} : Texts {"9"}));
            // Back as it was for the next case.
            details->Last();
            append ? details->Delete() : details->Edit();
            if (!append) {
                details->FieldByName("V").SetAsInteger(1);
                details->Post();
            }
        }
    }
}

// The master fields are compared with the leading fields of the detail's active index, one by
// one: an index that cannot serve them all is refused, never answered with the rows of every
// master.
TEST_F(QuillTableTest, MasterFieldsTheIndexCannotServeAreRefused)
{
    auto details = Db.Table("Details");
    details->FieldDefs().Add("K", ftString, 10);
    details->FieldDefs().Add("N", ftInteger);
    details->FieldDefs().Add("K2", ftString, 10);
    details->IndexDefs().Add("K", "K", {});
    details->IndexDefs().Add("KN", "K;N", {});
    details->IndexDefs().Add("N", "N", {});
    details->IndexDefs().Add("K2", "K2", {});
    details->CreateTable();
    details->Open();
    details->AppendRecord({Variant("a"), Variant(0), Variant("a")});
    details->AppendRecord({Variant("a"), Variant(7), Variant("x")});
    details->AppendRecord({Variant("b"), Variant(0), Variant("a")});
    details->Close();
    Orders->Locate("PruefauftragsID", Variant("a"), {});
    TDataSource master(Orders.get());
    details->SetMasterSource(&master);
    details->SetMasterFields("PruefauftragsID;PPKey");
    const std::string tooShort = "Error in TQuillDataSet.GetIndexField - invalid index, index = 1.";
    details->SetIndexName("K");
    EXPECT_EQ(ErrorOf([&] { details->Open(); }), tooShort);
    EXPECT_FALSE(details->Active());
    details->SetIndexName("KN");
    details->Open();
    EXPECT_EQ(details->MasterCondition(), "([K] = 'a') and ([N] = 0)");
    EXPECT_EQ(Column(*details, "K2"), (Texts {"a"}));

    // On the open detail such an index is refused and the previous one stays in force.
    EXPECT_EQ(ErrorOf([&] { details->SetIndexName("K"); }), tooShort);
    EXPECT_EQ(ErrorOf([&] { details->SetIndexFieldNames("K"); }), tooShort);
    EXPECT_EQ(ErrorOf([&] { details->SetIndexName(""); }), tooShort);
    EXPECT_EQ(details->IndexName(), "KN");
    EXPECT_EQ(details->MasterCondition(), "([K] = 'a') and ([N] = 0)");
    EXPECT_EQ(Column(*details, "K2"), (Texts {"a"}));
    // A number field of the index against a text field of the master.
    details->SetMasterFields("PruefauftragsID");
    EXPECT_EQ(ErrorOf([&] { details->SetIndexName("N"); }),
        "Error in TQuillDataSet.BuildMasterCondition - master field \"PruefauftragsID\" does not match index "
        "field \"N\".");
    EXPECT_EQ(Column(*details, "K2"), (Texts {"a", "x"}));

    // Another index gives its own condition; while the master is closed none is kept.
    details->SetIndexFieldNames("K2");
    EXPECT_EQ(details->MasterCondition(), "([K2] = 'a')");
    EXPECT_EQ(Column(*details, "K"), (Texts {"a", "b"}));
    Orders->Close();
    details->SetIndexName("K");
    EXPECT_EQ(details->MasterCondition(), "");
    EXPECT_EQ(Column(*details, "K2"), (Texts {"a", "x", "a"}));
}

class TRecordingQuery : public TQuillTable {
public:
    int32_t ExecuteStatement(const std::string& sql, const TParams* params) override
    {
        LastSQL = sql + (params != nullptr ? " (" + std::to_string(params->Count()) + ")" : "");
        LastDatabase = DatabaseName();
        return 3;
    }
    static std::string LastSQL;
    static std::string LastDatabase;
};
std::string TRecordingQuery::LastSQL;
std::string TRecordingQuery::LastDatabase;

TEST_F(QuillTableTest, ProviderOperations)
{
    EXPECT_EQ(Orders->PSGetQuoteChar(), "'");
    EXPECT_TRUE(Orders->PSIsSQLBased());
    EXPECT_EQ(Orders->PSGetTableName(), "PA_auftraege");
    EXPECT_FALSE(Orders->PSUpdateRecord(ukModify, nullptr));
    Orders->OnUpdateRecord = [](TDataSet*, TUpdateKind, TUpdateAction& action) { action = uaApplied; };
    EXPECT_TRUE(Orders->PSUpdateRecord(ukModify, nullptr));
    EXPECT_EQ(Orders->PSGetKeyFields(), "Pakey");
    const std::unique_ptr<TIndexDef> order = Orders->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "PAID_PaKey");
    // Statements run through the query component the SQL layer registers.
    const TQuillQueryFactory previous = obQueryFactory();
    obSetQueryFactory([]() -> std::unique_ptr<TQuillDataset> { return std::make_unique<TRecordingQuery>(); });
    TParams params;
    params.CreateParam(ftInteger, "p", ptInput);
    EXPECT_EQ(Orders->PSExecuteStatement("DELETE FROM PA_auftraege", &params, nullptr), 3);
    EXPECT_EQ(TRecordingQuery::LastSQL, "DELETE FROM PA_auftraege (1)");
    EXPECT_EQ(TRecordingQuery::LastDatabase, Db.Name());
    EXPECT_EQ(Orders->DBFlags() & (1u << dbfProvider), 0U);
    obSetQueryFactory(previous);
}

} // namespace
