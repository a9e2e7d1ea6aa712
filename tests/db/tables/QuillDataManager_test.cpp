// Record operations with index upkeep, index definitions and the index file, and the life
// cycle of a table: create, open, empty, rename, close.
#include "tests/db/tables/TablesTestSupport.h"

#include "db/storage/QTblRecordCache.h"
#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quill;
using namespace tabletest;

namespace quill {
// Reads the built flags without building.
class TQuillDataManagerTestAccess {
public:
    // Reads the Built flag directly, because IndexOrder would build the index first and hide
    // whether it was dropped.
    static bool Built(TQuillDataManager& dm, int32_t indexNo) { return dm.FIndexes[static_cast<size_t>(indexNo)]->Built; }
    static const TobRecordsArray& Cache(TQuillDataManager& dm) { return *dm.FRecords; }
};
} // namespace quill

namespace {

// A clock the tests set by hand; BurstOfChanges installs it and moves it forward to end a burst.
uint32_t FixedTick = 1000;
uint32_t FixedTickCount()
{
    return FixedTick;
}

class DataManager : public ::testing::Test {
protected:
    // The tick function and the log sink are process-wide hooks, so they are reset after every
    // test; a table left open is disconnected first.
    void TearDown() override
    {
        if (DM)
            DM->DisconnectDataset(&Client);
        obSetTickCountFunc(nullptr);
        obSetEngineLogSink(nullptr);
    }

    // "ID" auto-increment, "Wert" Integer, "Name" String(10); indexes ByWert, ByName (after the
    // per-field default indexes when asked for).
    void CreateAndOpen(const std::string& table = "T", bool autoIndexes = false)
    {
        // A separate manager writes the files; Open then makes a fresh one that reads them back,
        // as any later connection would.
        TQuillDataManager creator(table, &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("ID", platform::ftAutoInc);
        fields.Add("Wert", platform::ftInteger);
        fields.Add("Name", platform::ftString, 10);
        platform::TIndexDefs indexes;
        indexes.Add("ByWert", "Wert", {});
        indexes.Add("ByName", "Name", {});
        // Without per-field default indexes the index numbers are 0 for the ID index, 1 for ByWert
        // and 2 for ByName; the tests rely on index 1 sorting by Wert.
        creator.CreateTable(fields, indexes, 0, autoIndexes);
        Open(table);
    }
    void Open(const std::string& table = "T")
    {
        DM = std::make_unique<TQuillDataManager>(table, &Store.Services());
        ASSERT_EQ(DM->ConnectDataset(&Client), dmOpenOK);
    }
    void Close()
    {
        DM->DisconnectDataset(&Client);
        DM.reset();
    }
    std::vector<uint8_t> Row(int32_t id, int32_t wert, const std::string& name)
    {
        // Field numbers count the value fields only (0 Wert, 1 Name); the ID goes in through the
        // layout's record id.
        std::vector<uint8_t> record = DM->NewRecordBuffer();
        DM->Layout().SetRecordId(record.data(), id);
        SetInt(*DM, record.data(), 0, wert);
        SetString(*DM, record.data(), 1, name);
        return record;
    }
    // current is passed to obAddRecord unchanged; the tests leave it at 0.
    int32_t Add(int32_t id, int32_t wert, const std::string& name, int32_t current = 0)
    {
        return DM->obAddRecord(Row(id, wert, name).data(), current);
    }

    TTableStore Store {TStoreKind::Folder};
    TTestClient Client;
    std::unique_ptr<TQuillDataManager> DM;
};

// Bytes the record page cache holds in its pages.
int64_t CachedBytes(const TobRecordsArray& cache)
{
    // Slots without a page add nothing, so the sum is what the cache holds now, not what it could
    // hold.
    int64_t bytes = 0;
    for (int32_t slot = 0; slot < cache.SlotCount(); ++slot)
        if (const TRecordsPage* page = cache.Page(slot))
            bytes += static_cast<int64_t>(page->Capacity()) * page->RecordSize();
    return bytes;
}

// With the default page setting 1000 the cache holds a whole table in 50 pages of 334 records,
// 16,700 records. A table that grows beyond them, or opens larger, stays whole in the cache while
// a third of the free memory holds twice its records, so that searches, sorts and filters never
// read the file: a growing table gets more pages and keeps those it holds; without the cache
// (CacheEnabled false) it always gets 25 pages of one record.
TEST_F(DataManager, TheRecordCacheKeepsAGrowingTableWholeUnlessItIsDisabled)
{
    CreateAndOpen();
    // Automatic flushing is off during the fill so that the 16,700 additions are not committed one
    // by one.
    DM->DisableAutoFlush();
    for (int32_t i = 0; i < 16700; ++i)
        Add(i + 1, i % 97, "n" + std::to_string(i));
    DM->EnableAutoFlush(true);
    {
        // 16,700 records fill exactly 50 pages of 334 records each.
        const TobRecordsArray& cache = TQuillDataManagerTestAccess::Cache(*DM);
        EXPECT_TRUE(cache.WholeTable());
        EXPECT_EQ(cache.RecordsPerPage(), 334);
        EXPECT_EQ(cache.SlotCount(), 50);
    }
    // Two more records need room beyond 50 × 334.
    Add(16701, 1, "x");
    Add(16702, 2, "y");
    auto expectWhole = [&](const char* when) {
        const TobRecordsArray& cache = TQuillDataManagerTestAccess::Cache(*DM);
        EXPECT_TRUE(cache.WholeTable()) << when;
        EXPECT_GE(static_cast<int64_t>(cache.SlotCount()) * cache.RecordsPerPage(), 16702) << when;
    };
    expectWhole("grown");
    {
        // The pages it held are still there: nothing is read again.
        const TobRecordsArray& cache = TQuillDataManagerTestAccess::Cache(*DM);
        // The page map holds every page up to the one of the last record, so the pages of the
        // first fill were kept while the table grew.
        EXPECT_EQ(cache.PageMap().Count(), cache.PageOf(16701) + 1);
    }
    // Record r was added with i = r, so its Wert is r % 97; every seventh record is sampled.
    for (int32_t r = 0; r < 16700; r += 7)
        ASSERT_EQ(GetInt(*DM, DM->GetRecordPtr(r), 0), r % 97) << r;
    EXPECT_EQ(GetInt(*DM, DM->GetRecordPtr(5), 0), 5);
    // Record 16701 is the second one added after the fill, "y" with Wert 2.
    EXPECT_EQ(GetInt(*DM, DM->GetRecordPtr(16701), 0), 2);
    Close();
    Open();
    // After reopening, record 16700 is "x" with Wert 1, read from the file.
    EXPECT_EQ(GetInt(*DM, DM->GetRecordPtr(16700), 0), 1);
    expectWhole("opened");
    Close();
    // Only the next connection sees this, so the table is closed first.
    Client.CacheEnabled = false;
    Open();
    EXPECT_EQ(GetInt(*DM, DM->GetRecordPtr(16700), 0), 1);
    const TobRecordsArray& cache = TQuillDataManagerTestAccess::Cache(*DM);
    EXPECT_FALSE(cache.WholeTable());
    EXPECT_EQ(cache.RecordsPerPage(), 1);
    EXPECT_EQ(cache.SlotCount(), 25);
    // At most 25 pages of one record each.
    EXPECT_LE(CachedBytes(cache), 25LL * DM->Layout().RecordSize);
}

// A table read through the small cache, whose searches read records from the file: after additions,
// changes and deletions, after it was opened anew and in indexes built then (descending, case
// blind, of two fields), every index is in key order and every key search finds the first
// record of its key.
TEST_F(DataManager, SearchesOfATableBeyondTheCacheKeepTheirOrder)
{
    Client.CacheEnabled = false;
    CreateAndOpen();
    // A fixed seed makes the random names and values the same on every run.
    std::mt19937 rng(11);
    const std::string letters = "aAbBsS\xDF\xE4\xC4 -9";
    auto name = [&] {
        // About half the names share a common beginning, so many keys only differ late in the
        // text.
        std::string text = rng() % 2 ? "Pr\xFC" "fst" : "";
        for (uint32_t k = rng() % 6; k > 0; --k)
            text += letters[rng() % letters.size()];
        return text;
    };
    DM->DisableAutoFlush();
    for (int32_t i = 0; i < 18000; ++i)
        Add(i + 1, static_cast<int32_t>(rng() % 3000) - 1500, name());
    DM->EnableAutoFlush(true);
    // Makes sure the searches below really read records from the file.
    ASSERT_FALSE(TQuillDataManagerTestAccess::Cache(*DM).WholeTable());
    auto check = [&](const char* when) {
        // For every index: entries are in key order, every record appears exactly once, and a key
        // search lands on the first entry of the key.
        const int32_t count = DM->TableHeader().RecordCount;
        for (int32_t indexNo = 0; indexNo < DM->IndexCount(); ++indexNo) {
            const IndexHeaderType& header = DM->Index(indexNo).Header;
            std::vector<int32_t> order = IndexOrder(*DM, indexNo);
            ASSERT_EQ(static_cast<int32_t>(order.size()), count) << when;
            for (size_t p = 0; p + 1 < order.size(); ++p) {
                // The earlier record is copied so the comparison does not rely on its pointer
                // staying valid while the next record is read.
                const std::vector<uint8_t> a(DM->GetRecordPtr(order[p]), DM->GetRecordPtr(order[p]) + DM->Layout().RecordSize);
                ASSERT_LE(obCompareRecordKeys(header, DM->Layout(), a.data(), DM->GetRecordPtr(order[p + 1])), 0)
                    << when << ", index " << indexNo << " at " << p;
            }
            // Sorted record numbers must be exactly 0..count-1: none missing, none twice.
            std::sort(order.begin(), order.end());
            for (int32_t r = 0; r < count; ++r)
                ASSERT_EQ(order[static_cast<size_t>(r)], r) << when;
            for (int probe = 0; probe < 200; ++probe) {
                const int32_t recordNo = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
                const std::vector<uint8_t> key(DM->GetRecordPtr(recordNo), DM->GetRecordPtr(recordNo) + DM->Layout().RecordSize);
                // With TQuillKeyBound::First the search must return the first of equal keys; the
                // entry before it, if any, must compare strictly lower.
                const int32_t p = DM->SearchKey(indexNo, key.data(), TQuillKeyBound::First);
                ASSERT_LT(p, count);
                ASSERT_EQ(obCompareRecordKeys(header, DM->Layout(), DM->GetRecordPtr(DM->Index(indexNo).Records[p]), key.data()), 0)
                    << when << ", index " << indexNo;
                if (p > 0) {
                    ASSERT_LT(obCompareRecordKeys(header, DM->Layout(), DM->GetRecordPtr(DM->Index(indexNo).Records[p - 1]), key.data()), 0)
                        << when << ", index " << indexNo;
                }
            }
        }
    };
    check("filled");
    for (int i = 0; i < 300; ++i) {
        const int32_t count = DM->TableHeader().RecordCount;
        const auto recordNo = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
        // One step in three deletes, the others change Wert and Name through index 2.
        if (i % 3 == 0) {
            DM->obDeleteRecord(1, recordNo);
        } else {
            std::vector<uint8_t> record(DM->GetRecordPtr(recordNo), DM->GetRecordPtr(recordNo) + DM->Layout().RecordSize);
            SetInt(*DM, record.data(), 0, static_cast<int32_t>(rng() % 3000) - 1500);
            SetString(*DM, record.data(), 1, name());
            DM->obModifyRecord(record.data(), 2, recordNo);
        }
    }
    check("changed");
    Close();
    Open();
    check("opened");
    // Two indexes built after reopening; the trailing field lists set per-field options, the
    // second index uses only the last one.
    DM->AddIndex("NameWert", "Name;Wert", false, "Name", "Wert");
    DM->AddIndex("WertDown", "Wert", false, "", "Wert");
    // Three indexes from the file plus the two just added.
    ASSERT_EQ(DM->IndexCount(), 5);
    for (int32_t i = 0; i < 50; ++i)
        Add(100000 + i, static_cast<int32_t>(rng() % 3000) - 1500, name());
    check("built");
}

TEST_F(DataManager, DeleteMovesTheLastRecordIntoTheSlot)
{
    CreateAndOpen();
    // Slots 0, 1, 2 hold Wert 30, 10, 20, so ByWert lists them as {1, 2, 0}.
    Add(1, 30, "c");
    Add(2, 10, "a");
    Add(3, 20, "b");
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {1, 2, 0}));
    // Record 2 (Wert 20) sits at position 1 of ByWert; it takes slot 0.
    EXPECT_EQ(DM->obDeleteRecord(1, 0), 1);
    EXPECT_EQ(DM->TableHeader().RecordCount, 2);
    // Slot 0 now holds the record with id 3, moved there from the last slot.
    EXPECT_EQ(DM->Layout().RecordId(DM->GetRecordPtr(0)), 3);
    EXPECT_EQ(IndexOrder(*DM, 0), (std::vector<int32_t> {1, 0}));
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {1, 0}));
    const std::string before = Store.ReadFile("T.dat");
    EXPECT_EQ(DM->obDeleteRecord(1, 1), 0); // the last record: nothing moves
    const std::string after = Store.ReadFile("T.dat");
    // Deleting the last slot only shortens the file by one record; the bytes after offset 284 are
    // the old ones up to the new end.
    EXPECT_EQ(after.size(), before.size() - static_cast<size_t>(DM->Layout().RecordSize));
    EXPECT_EQ(after.substr(284), before.substr(284, after.size() - 284));
    Close();
    Open();
    EXPECT_EQ(DM->TableHeader().RecordCount, 1);
    // The one record left is id 3, Wert 20, which survived both deletions in slot 0.
    EXPECT_EQ(GetInt(*DM, DM->GetRecordPtr(0), 0), 20);
}

TEST_F(DataManager, ChangesMoveIndexEntriesAndReturnWhereTheRecordStands)
{
    CreateAndOpen();
    // Wert 0, 10, ..., 50 and names "a" to "f" in slots 0 to 5.
    for (int32_t i = 0; i < 6; ++i)
        Add(i + 1, i * 10, std::string(1, static_cast<char>('a' + i)));
    // Wert 0 -> 35: from the front to between 30 and 40.
    EXPECT_EQ(DM->obModifyRecord(Row(1, 35, "a").data(), 1, 0), 3);
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {1, 2, 3, 0, 4, 5}));
    // Wert 50 -> -1: to the front.
    EXPECT_EQ(DM->obModifyRecord(Row(6, -1, "f").data(), 1, 5), 0);
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {5, 1, 2, 3, 0, 4}));
    // Only a non-key field of ByName changes: the position found in place.
    const std::vector<int32_t> byName = IndexOrder(*DM, 2);
    // Record 2 keeps its name "c", so its ByName position 2 is returned and the order is
    // unchanged.
    EXPECT_EQ(DM->obModifyRecord(Row(3, 99, "c").data(), 2, 2), 2);
    EXPECT_EQ(IndexOrder(*DM, 2), byName);
}

// A batch deletes as single deletions in the same order do: the same records in the same
// slots (on file too), the same index arrays, and every record's new number.
TEST_F(DataManager, BatchDeleteAgreesWithSingleDeletions)
{
    struct TCase {
        const char* Name;
        int32_t Rows;
        std::vector<int32_t> Targets; // record numbers before the deletion, in deletion order
    };
    std::vector<TCase> cases = {
        {"every third, front first", 40, {}},
        {"the tail, last first", 40, {39, 38, 37, 30, 31, 0}},
        {"ends below the burst limit", 40, {}},
        {"all", 25, {}},
        {"scattered, ends at the limit", 30, {}},
    };
    // Records 0, 3, ..., 39: 14 targets, front first.
    for (int32_t i = 0; i < 40; i += 3)
        cases[0].Targets.push_back(i);
    // 17 and 40 share no factor, so 35 distinct record numbers come out in scattered order.
    for (int32_t i = 0; i < 35; ++i)
        cases[2].Targets.push_back((i * 17) % 40);
    for (int32_t i = 24; i >= 0; --i)
        cases[3].Targets.push_back(i);
    // 7 and 30 share no factor, so 20 distinct numbers out of 30.
    for (int32_t i = 0; i < 20; ++i)
        cases[4].Targets.push_back((i * 7 + 3) % 30);
    int32_t tableNo = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string batchName = "B" + std::to_string(tableNo);
        const std::string singleName = "S" + std::to_string(tableNo++);
        CreateAndOpen(singleName);
        // The first table is set aside as the one deleted record by record; DM then holds the
        // batch table.
        std::unique_ptr<TQuillDataManager> single = std::move(DM);
        CreateAndOpen(batchName);
        for (int32_t r = 0; r < c.Rows; ++r) {
            // Few distinct keys, so that entries of equal keys keep their order.
            Add(r + 1, r % 3, std::string(1, static_cast<char>('a' + r % 4)));
            // The same row goes into both tables by swapping which one DM points to.
            std::swap(DM, single);
            Add(r + 1, r % 3, std::string(1, static_cast<char>('a' + r % 4)));
            std::swap(DM, single);
        }
        // numberOf maps each record number before the batch to its slot afterwards, or -1 when it
        // was deleted.
        const std::vector<int32_t> numberOf = DM->obDeleteRecords(1, c.Targets);
        for (int32_t target : c.Targets) {
            const int32_t count = single->TableHeader().RecordCount;
            int32_t slot = 0;
            // Single deletions move records, so a target's current slot is found by its id, which
            // is its original number plus 1.
            while (slot < count && single->Layout().RecordId(single->GetRecordPtr(slot)) != target + 1)
                ++slot;
            ASSERT_LT(slot, count);
            single->obDeleteRecord(1, slot);
        }
        const int32_t left = single->TableHeader().RecordCount;
        ASSERT_EQ(DM->TableHeader().RecordCount, left);
        EXPECT_EQ(left, c.Rows - static_cast<int32_t>(c.Targets.size()));
        const auto size = static_cast<size_t>(DM->Layout().RecordSize);
        for (int32_t slot = 0; slot < left; ++slot) {
            const std::vector<uint8_t> expected(single->GetRecordPtr(slot), single->GetRecordPtr(slot) + size);
            EXPECT_EQ(std::vector<uint8_t>(DM->GetRecordPtr(slot), DM->GetRecordPtr(slot) + size), expected) << slot;
            const int32_t original = DM->Layout().RecordId(DM->GetRecordPtr(slot)) - 1;
            // Each surviving record's entry in numberOf must name the slot it ended in.
            EXPECT_EQ(numberOf[static_cast<size_t>(original)], slot);
        }
        EXPECT_EQ(std::count(numberOf.begin(), numberOf.end(), -1), static_cast<long>(c.Targets.size()));
        for (int32_t index = 0; index < DM->IndexCount(); ++index)
            EXPECT_EQ(IndexOrder(*DM, index), IndexOrder(*single, index)) << index;
        EXPECT_EQ(Store.ReadFile(batchName + ".dat").substr(284), Store.ReadFile(singleName + ".dat").substr(284));
        // Both ways must count the same number of changes.
        EXPECT_EQ(DM->TableHeader().ChangeCounter, single->TableHeader().ChangeCounter);
        single->DisconnectDataset(&Client);
        Close();
    }
}

TEST_F(DataManager, BatchDeleteRefusesABadListBeforeItChangesAnything)
{
    CreateAndOpen();
    for (int32_t r = 0; r < 20; ++r)
        Add(r + 1, r, "n");
    const std::vector<int32_t> byWert = IndexOrder(*DM, 1);
    // A repeated number, a number past the last record (20 of 20 records), and a negative one.
    for (const std::vector<int32_t>& bad : {std::vector<int32_t> {3, 5, 3}, {2, 20}, {-1}}) {
        EXPECT_THROW(DM->obDeleteRecords(1, bad), std::exception);
        EXPECT_EQ(DM->TableHeader().RecordCount, 20);
        // 20 is the count after the 20 additions, so an unchanged counter shows that no deletion
        // took place.
        EXPECT_EQ(DM->TableHeader().ChangeCounter, 20);
        EXPECT_EQ(IndexOrder(*DM, 1), byWert);
    }
}

TEST_F(DataManager, LastRecordIdFollowsTheLargestId)
{
    CreateAndOpen();
    Add(10, 1, "a");
    Add(4, 2, "b");
    EXPECT_EQ(DM->TableHeader().LastRecordId, 10);
    // Record 1 (id 4) gets id 12 through a change, which raises LastRecordId too.
    DM->obModifyRecord(Row(12, 2, "b").data(), 0, 1);
    EXPECT_EQ(DM->TableHeader().LastRecordId, 12);
    // Two additions and one change.
    EXPECT_EQ(DM->TableHeader().ChangeCounter, 3);
}

TEST_F(DataManager, BurstOfChangesOnASmallTableKeepsOnlyTheCurrentIndex)
{
    // With the clock frozen all 150 changes fall into one burst.
    obSetTickCountFunc(&FixedTickCount);
    CreateAndOpen();
    for (int32_t i = 0; i < 5; ++i)
        Add(i + 1, i, "n");
    for (int32_t n = 0; n < 150; ++n)
        DM->obModifyRecord(Row(1 + n % 5, (n * 7) % 13, "n").data(), 1, n % 5);
    // Only index 1, through which the changes were made, is still kept up to date; index 0 was
    // dropped.
    EXPECT_TRUE(TQuillDataManagerTestAccess::Built(*DM, 1));
    EXPECT_FALSE(TQuillDataManagerTestAccess::Built(*DM, 0));
    const std::vector<int32_t> byId = IndexOrder(*DM, 0); // built again when read
    EXPECT_EQ(byId, (std::vector<int32_t> {0, 1, 2, 3, 4}));
    // 1500 ticks after the burst the next change counts as after a pause.
    FixedTick += 1500; // after a pause every built index follows again
    DM->obModifyRecord(Row(1, 100, "n").data(), 1, 0);
    EXPECT_TRUE(TQuillDataManagerTestAccess::Built(*DM, 0));
    EXPECT_FALSE(TQuillDataManagerTestAccess::Built(*DM, 2)); // until it is read
    IndexOrder(*DM, 2);
    EXPECT_TRUE(TQuillDataManagerTestAccess::Built(*DM, 2));
}

TEST_F(DataManager, IndexDefinitionsAreCheckedAndTheLastIndexIsKept)
{
    CreateAndOpen();
    EXPECT_EQ(ErrorOf([&] { DM->AddIndex("X", "Nix", false); }),
        "[1067] Cannot add index. Field 'Nix' not found - Native error: 01067");
    // Index names are compared without case, so "bywert" collides with "ByWert".
    EXPECT_EQ(ErrorOf([&] { DM->AddIndex("bywert", "Name", false); }),
        "Error in TQuillDataManager.InternalAddIndex - index \"bywert\" already exists!");
    EXPECT_EQ(ErrorOf([&] { DM->DeleteIndex("Nope", false); }),
        "Error in TQuillDataManager.DeleteIndex - index \"Nope\" doesn't exist!");
    DM->DeleteIndex("ByWert", false);
    DM->DeleteIndex("ByName", false);
    EXPECT_EQ(ErrorOf([&] { DM->DeleteIndex("@ID", false); }), "TQuillDataManager.DeleteIndex - last index deleted!");
    EXPECT_EQ(DM->IndexCount(), 1);
    Close();
    Open();
    // The refused deletion left the file with the one index.
    EXPECT_EQ(DM->IndexCount(), 1);
}

TEST_F(DataManager, TemporaryIndexesNeverReachTheFile)
{
    CreateAndOpen();
    Add(1, 5, "b");
    Add(2, 3, "a");
    const std::string temporary = DM->CreateTemporaryIndex("Name", "Name", {});
    EXPECT_EQ(temporary.rfind("$_IDX_", 0), 0u);
    // The temporary index takes number 3 after the three on file; "b" in slot 0 comes before "a".
    EXPECT_EQ(IndexOrder(*DM, 3), (std::vector<int32_t> {0, 1})); // descending
    DM->AddIndex("Later", "Wert;Name", false);
    const std::string idx = Store.ReadFile("T.idx");
    // The index count written to the file leaves the temporary index out.
    EXPECT_EQ(idx.substr(4, 4), LE32(4)); // @ID, ByWert, ByName, Later
    EXPECT_EQ(idx.find("$_IDX_"), std::string::npos);
    // Reading the table again, as after a failed commit, keeps the temporary index and the one
    // after it at their numbers; the temporary one is built anew over the records on file.
    Add(3, 4, "c");
    // Record 3 was added after the temporary index, and DiscardChanges reads the table anew.
    DM->DiscardChanges();
    ASSERT_EQ(DM->IndexCount(), 5);
    EXPECT_EQ(DM->FindIndex(temporary), 3);
    EXPECT_EQ(DM->FindIndex("later"), 4);
    // Rebuilt over the three records, "c" comes first in descending order.
    EXPECT_EQ(IndexOrder(*DM, 3), (std::vector<int32_t> {2, 0, 1}));
    Close();
    Open();
    EXPECT_EQ(DM->IndexCount(), 4);
    // Without the temporary index, Later moves down to number 3.
    EXPECT_EQ(DM->FindIndex("later"), 3);
}

TEST_F(DataManager, NineKeyFieldsTakeTwoBitmapBytes)
{
    TQuillDataManager creator("Neun", &Store.Services());
    platform::TFieldDefs fields;
    std::string list;
    for (int i = 0; i < 9; ++i) {
        fields.Add("F" + std::to_string(i), platform::ftSmallint);
        list += (i ? ";" : "") + std::string("F") + std::to_string(i);
    }
    platform::TIndexDefs indexes;
    indexes.Add("Alle", list, {}).SetDescFields("F8");
    creator.CreateTable(fields, indexes, 0, false);
    const std::string idx = Store.ReadFile("Neun.idx");
    // 16 + 256 + 4 + 4 + 1 + 1 + 3 = 285 bytes.
    const size_t first = 16 + 256 + 4 + 4 + 1 + 1 + 3; // the "@id..." index header
    // 256 + 4 + 9 × 4 + 2 + 2 + 3 = 303 bytes: nine field entries where the first index has one.
    const size_t header = 256 + 4 + 9 * 4 + 2 + 2 + 3;
    ASSERT_EQ(idx.size(), first + header);
    // Checks the flag bytes that follow the nine 4-byte field entries of the second index.
    EXPECT_EQ(idx.substr(first + 256 + 4 + 36, 4), std::string("\xFF\x00\x00\x00", 4)); // F8 descending
}

TEST_F(DataManager, IndexFileThatDoesNotMatchIsRebuiltFromItsDefinitions)
{
    CreateAndOpen();
    for (int32_t i = 0; i < 20; ++i)
        Add(i + 1, (i * 7) % 20, std::string(1, static_cast<char>('a' + (i * 3) % 20)));
    Close();
    const std::string good = Store.ReadFile("T.idx");
    // The last 3 × 20 × 4 bytes are the arrays of the three indexes, 20 entries of 4 bytes each.
    const size_t arrays = good.size() - 3 * 20 * 4;
    std::vector<int32_t> byWert(20);
    for (int32_t i = 0; i < 20; ++i)
        byWert[static_cast<size_t>((i * 7) % 20)] = i;
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    std::string stale = good;
    // Replaces the 4-byte value at the start of the file with LE32(1).
    stale.replace(0, 4, LE32(1)); // an older counter
    std::string repeated = good;
    // The first array entry is overwritten with the second, so one record appears twice.
    repeated.replace(arrays, 4, good.substr(arrays + 4, 4)); // one record twice
    // Two array entries are cut off the end.
    std::string shortArrays = good.substr(0, good.size() - 8);
    for (const TCase& c : {TCase {"stale", stale}, TCase {"repeated", repeated}, TCase {"short", shortArrays}}) {
        Store.WriteFile("T.idx", c.Bytes);
        Open();
        EXPECT_EQ(DM->IndexCount(), 3) << c.What;
        EXPECT_EQ(DM->IndexCount() == 3 ? IndexOrder(*DM, 1) : std::vector<int32_t> {}, byWert) << c.What;
        Close();
        // Rebuilt from the definitions, the file written at close is byte for byte the original.
        EXPECT_EQ(Store.ReadFile("T.idx"), good) << c.What;
    }
}

// An index file written when letters outside the code page sorted by their code holds "Ωb"
// before "ωa"; ignoring case they sort as "ω": the array is rebuilt on open, so that searches
// find both records.
TEST_F(DataManager, WideTextIndexInAnOlderOrderIsRebuiltOnOpen)
{
    {
        TQuillDataManager creator("W", &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("N", platform::ftWideString, 20);
        platform::TIndexDefs indexes;
        indexes.Add("ByN", "N", {platform::ixCaseInsensitive});
        creator.CreateTable(fields, indexes, 0, false);
    }
    Open("W");
    // Each UTF-16 code unit becomes two bytes, low byte first.
    auto wide = [](std::u16string_view text) {
        std::string bytes;
        for (char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    };
    for (std::u16string_view name : {u"\u03A9b", u"\u03C9a", u"\u03C9c"}) {
        std::vector<uint8_t> record = DM->NewRecordBuffer();
        SetString(*DM, record.data(), 0, wide(name));
        DM->obAddRecord(record.data(), 0);
    }
    ASSERT_EQ(DM->IndexCount(), 2);
    // Ignoring case, "ωa", "Ωb", "ωc" give slots 1, 0, 2.
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {1, 0, 2}));
    Close();
    std::string older = Store.ReadFile("W.idx");
    // The last 12 bytes are the three entries of ByN; they are replaced by the order 0, 1, 2.
    older.replace(older.size() - 12, 12, LE32(0) + LE32(1) + LE32(2));
    Store.WriteFile("W.idx", older);
    Open("W");
    // The array does not match the current order and is rebuilt, giving {1, 0, 2} again.
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {1, 0, 2}));
}

TEST_F(DataManager, DamagedIndexFileIsReplacedByTheDefaultIndexesAndKept)
{
    std::vector<std::string> log;
    obSetEngineLogSink([&](const std::string& text) { log.push_back(text); });
    // Indexes "@ID", "@Wert", "@@Name", "@Name" (per field), then the user's.
    CreateAndOpen("T", true);
    for (int32_t i = 0; i < 12; ++i)
        Add(i + 1, (i * 5) % 12, std::string(1, static_cast<char>('a' + i)));
    Close();
    const std::string good = Store.ReadFile("T.idx");
    // 256 + 4 + 4 + 1 + 1 + 3 = 269 bytes per definition with one key field.
    const size_t definition = 256 + 4 + 4 + 1 + 1 + 3; // one key field
    std::vector<int32_t> byWert(12);
    for (int32_t i = 0; i < 12; ++i)
        byWert[static_cast<size_t>((i * 5) % 12)] = i;
    struct TCase {
        const char* What;
        std::string Bytes;
        std::vector<std::string> Indexes; // per-field defaults when two "@" names were read
    };
    std::string noName = good;
    // The first byte of the first index name is zeroed.
    noName[16] = 0;
    std::string noCount = good;
    // The index count at offset 4 is set to 0.
    noCount.replace(4, 4, LE32(0));
    const std::vector<std::string> idOnly {"@ID"};
    const std::vector<std::string> perField {"@ID", "@Wert", "@@Name", "@Name"};
    const TCase cases[] = {
        {"is cut short in index definition 1", good.substr(0, 16 + definition + 100), idOnly},
        {"is cut short in index definition 2", good.substr(0, 16 + 2 * definition + 10), perField},
        {"is shorter than its header", good.substr(0, 10), idOnly},
        {"holds no index definition", noCount, idOnly},
        {"has an invalid name in index definition 0", noName, idOnly},
    };
    int32_t kept = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        log.clear();
        Store.WriteFile("T.idx", c.Bytes);
        Open();
        std::vector<std::string> names;
        for (int32_t i = 0; i < DM->IndexCount(); ++i)
            names.push_back(DM->IndexHeader(i).Name);
        EXPECT_EQ(names, c.Indexes);
        ASSERT_EQ(DM->TableHeader().RecordCount, 12);
        EXPECT_EQ(GetString(*DM, DM->GetRecordPtr(11), 1), "l");
        if (c.Indexes.size() > 1) {
            EXPECT_EQ(IndexOrder(*DM, 1), byWert);
        }
        Close();
        // The damaged bytes are kept beside the table, every time under a new name.
        const std::string backup = "T.idx.bak" + (++kept > 1 ? std::to_string(kept) : std::string());
        EXPECT_EQ(Store.ReadFile(backup), c.Bytes);
        EXPECT_EQ(log, std::vector<std::string> {"Table 'T': <table>.idx " + std::string(c.What)
                           + "; it is replaced by the default indexes, rebuilt from the records; the damaged file "
                             "is kept as '" + backup + "'"});
        // The file written in its place opens as it is.
        log.clear();
        Open();
        EXPECT_EQ(DM->IndexCount(), static_cast<int32_t>(c.Indexes.size()));
        Close();
        EXPECT_TRUE(log.empty());
    }

    // A read-only table opens with the default indexes and leaves the files alone.
    Store.WriteFile("T.idx", noName);
    Client.ReadOnly = true;
    log.clear();
    Open();
    EXPECT_EQ(DM->IndexCount(), 1);
    Close();
    EXPECT_EQ(Store.ReadFile("T.idx"), noName);
    EXPECT_FALSE(Store.Exists("T.idx.bak6"));
    // The damage is still logged once, but neither a backup nor a new file is written.
    EXPECT_EQ(log.size(), 1u);
    Client.ReadOnly = false;

    // A missing file gives the default index without a word in the log.
    log.clear();
    // Deleted through the services, not directly in the folder.
    Store.Services().DeleteFile("T.idx", tsmDatabase);
    Open();
    EXPECT_EQ(DM->IndexCount(), 1);
    Close();
    // A new index file was written on open.
    EXPECT_NE(Store.ReadFile("T.idx"), "<missing>");
    EXPECT_TRUE(log.empty());
}

TEST_F(DataManager, CreateChecksNamesAndMakesTheDefaultIndexes)
{
    TQuillDataManager dm("Neu", &Store.Services());
    const std::string rules = ". Make sure that the name doen't contain a period (.),bracket ([]) leading or "
                              "trailing space, or non-printable character such as a carriage return";
    for (const char* bad : {"a.b", " a", "a]", "a\r"}) {
        platform::TFieldDefs fields;
        fields.Add(bad, platform::ftInteger);
        EXPECT_EQ(ErrorOf([&] { dm.CreateTable(fields, platform::TIndexDefs(), 0, false); }),
            "Invalid field name \"" + std::string(bad) + "\"" + rules);
    }
    platform::TFieldDefs fields;
    fields.Add("Text", platform::ftString, 5);
    fields.Add("Zahl", platform::ftInteger);
    fields.Add("Bild", platform::ftGraphic);
    dm.CreateTable(fields, platform::TIndexDefs(), 0, true);
    // The graphic field makes the table get a .bif file.
    EXPECT_TRUE(Store.Exists("Neu.bif"));
    ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
    // The hidden ID field is named "id" followed by at least one more character.
    const std::string id = dm.IdFieldName();
    EXPECT_EQ(id.rfind("id", 0), 0u);
    EXPECT_GT(id.size(), 2u);
    EXPECT_EQ(dm.TableHeader().IdMode, IdModeHidden);
    std::vector<std::string> names;
    for (int32_t i = 0; i < dm.IndexCount(); ++i)
        names.push_back(dm.Index(i).Header.Name);
    // The ID index, then per-field indexes; the string field gets two, "@@Text" and "@Text".
    EXPECT_EQ(names, (std::vector<std::string> {"@" + id, "@@Text", "@Text", "@Zahl"}));
    dm.DisconnectDataset(&Client);

    TQuillDataManager plain("Ohne", &Store.Services());
    platform::TFieldDefs one;
    one.Add("A", platform::ftInteger);
    plain.CreateTable(one, platform::TIndexDefs(), 0, false);
    // Without a BLOB field neither BLOB file is made.
    EXPECT_FALSE(Store.Exists("Ohne.bif"));
    EXPECT_FALSE(Store.Exists("Ohne.bdf"));
}

// Definitions that would give a table no one could open or use are refused before a file is
// written.
TEST_F(DataManager, CreateRefusesTablesThatCouldNotBeUsed)
{
    using platform::ftInteger;
    struct TCase {
        const char* What;
        std::function<void(platform::TFieldDefs&, platform::TIndexDefs&, TQuillDataManager&)> Define;
        std::string Error;
    };
    const std::string prefix = "Error in TQuillDataManager.CreateTable - ";
    const TCase cases[] = {
        {"a BCD field", [](auto& f, auto&, auto&) { f.Add("P", platform::ftBCD); }, prefix + "Unsupported DB type!"},
        {"a string of size -2", [](auto& f, auto&, auto&) { f.Add("S", platform::ftString, -2); },
            prefix + "illegal string size !"},
        {"a wide string of size -3", [](auto& f, auto&, auto&) { f.Add("W", platform::ftWideString, -3); },
            prefix + "illegal wide string size !"},
        // Sizes at the end of an integer: their widths lie beyond it.
        {"a string of the largest size", [](auto& f, auto&, auto&) { f.Add("S", platform::ftString, INT32_MAX); },
            prefix + "the record is larger than 1048576 bytes."},
        {"a wide string of the largest size but one",
            [](auto& f, auto&, auto&) { f.Add("W", platform::ftWideString, INT32_MAX - 1); },
            prefix + "the record is larger than 1048576 bytes."},
        {"bytes of the largest size", [](auto& f, auto&, auto&) { f.Add("B", platform::ftBytes, INT32_MAX); },
            prefix + "the record is larger than 1048576 bytes."},
        {"strings that together exceed a record",
            [](auto& f, auto&, auto&) {
                for (const char* name : {"A", "B", "C"})
                    f.Add(name, platform::ftString, 400000);
            },
            prefix + "the record is larger than 1048576 bytes."},
        {"two names in other case",
            [](auto& f, auto&, auto&) {
                f.Add("ID", platform::ftAutoInc);
                f.Add("Wert", ftInteger);
                f.Add("id", platform::ftString, 3);
            },
            prefix + "duplicate field name \"id\"."},
        {"a BLOB block larger than the reader takes",
            [](auto& f, auto&, auto& dm) {
                f.Add("M", platform::ftMemo);
                dm.SetBLOBBlockSize(100000000);
            },
            prefix + "the BLOB block size must not exceed 16777216 bytes."},
        {"BLOB compression 5",
            [](auto& f, auto&, auto& dm) {
                f.Add("M", platform::ftMemo);
                dm.SetBLOBCompression(5);
            },
            prefix + "invalid BLOB compression level 5."},
        {"an index on a missing field",
            [](auto& f, auto& i, auto&) {
                f.Add("A", ftInteger);
                i.Add("ByZ", "zz", {});
            },
            "[1067] Cannot add index. Field 'zz' not found - Native error: 01067"},
        {"an index naming a field twice",
            [](auto& f, auto& i, auto&) {
                f.Add("A", ftInteger);
                i.Add("ByA", "A;a", {});
            },
            "Error in TQuillDataManager.AddIndex - field \"a\" is named twice in index \"ByA\"."},
        {"two indexes of one name",
            [](auto& f, auto& i, auto&) {
                f.Add("A", ftInteger);
                i.Add("ix", "A", {});
                i.Add("IX", "A", {});
            },
            "Error in TQuillDataManager.InternalAddIndex - index \"IX\" already exists!"},
    };
    for (const TCase& c : cases) {
        TQuillDataManager dm("Neu", &Store.Services());
        platform::TFieldDefs fields;
        platform::TIndexDefs indexes;
        c.Define(fields, indexes, dm);
        // The check alone and a real create must refuse with the same text, and neither may leave
        // a file.
        EXPECT_EQ(ErrorOf([&] { dm.CheckNewTable(fields, indexes); }), c.Error) << c.What;
        EXPECT_EQ(ErrorOf([&] { dm.CreateTable(fields, indexes, 0, false); }), c.Error) << c.What;
        EXPECT_FALSE(Store.Exists("Neu.dat")) << c.What;
        EXPECT_FALSE(Store.Exists("Neu.idx")) << c.What;
    }
}

// The change counter goes on past the end of its range, and never takes the value that marks
// the index arrays on file as stale: the files a kill leaves after a change then rebuild their
// indexes when opened.
TEST_F(DataManager, TheChangeCounterGoesOnPastItsEndAndTheStaleMark)
{
    // INT32_MAX goes on to INT32_MIN; from -2 the next value is 0, skipping -1.
    for (const auto& [stored, next] : {std::pair {INT32_MAX, INT32_MIN}, std::pair {-2, 0}}) {
        SCOPED_TRACE(stored);
        const std::string table = "T" + std::to_string(next);
        CreateAndOpen(table);
        Add(1, 5, "a");
        Add(2, 3, "b");
        Close();
        std::string dat = Store.ReadFile(table + ".dat");
        // Writes the low byte of stored, then LE32(stored), over 5 bytes at offset 279 of the data
        // file.
        dat.replace(279, 5, std::string(1, static_cast<char>(stored & 0xFF)) + LE32(stored));
        Store.WriteFile(table + ".dat", dat);
        std::string idx = Store.ReadFile(table + ".idx");
        idx.replace(0, 4, LE32(stored));
        Store.WriteFile(table + ".idx", idx);
        Open(table);
        // One change advances the counter once from the stored value.
        ASSERT_GE(DM->obModifyRecord(Row(2, 9, "b").data(), 0, 1), 0);
        EXPECT_EQ(DM->TableHeader().ChangeCounter, next);
        // The files are copied while the table is still open, as a kill would leave them, then
        // reopened from that copy.
        TTableStore killed(TStoreKind::Folder);
        killed.WriteFile(table + ".dat", Store.ReadFile(table + ".dat"));
        killed.WriteFile(table + ".idx", Store.ReadFile(table + ".idx"));
        Close();
        TQuillDataManager reopened(table, &killed.Services());
        TTestClient client;
        ASSERT_EQ(reopened.ConnectDataset(&client), dmOpenOK);
        EXPECT_EQ(reopened.TableHeader().ChangeCounter, next);
        // ByWert holds Wert 5 (slot 0) and 9 (slot 1) after the change.
        EXPECT_EQ(IndexOrder(reopened, 1), (std::vector<int32_t> {0, 1})); // ByWert: 5, 9
        reopened.DisconnectDataset(&client);
    }
}

TEST_F(DataManager, EmptyTableRestartsIdsAndRenameMovesAllFourFilesOrNone)
{
    CreateAndOpen();
    Add(1, 1, "a");
    Add(2, 2, "b");
    Close();
    // EmptyTable runs on a manager with no dataset connected.
    DM = std::make_unique<TQuillDataManager>("T", &Store.Services());
    DM->EmptyTable();
    Open();
    EXPECT_EQ(DM->TableHeader().RecordCount, 0);
    EXPECT_EQ(DM->TableHeader().LastRecordId, 0);
    Close();

    TQuillDataManager other("U", &Store.Services());
    platform::TFieldDefs fields;
    fields.Add("A", platform::ftInteger);
    other.CreateTable(fields, platform::TIndexDefs(), 0, false);
    TQuillDataManager renaming("T", &Store.Services());
    // U already exists, so the rename is refused and T's files stay.
    EXPECT_EQ(ErrorOf([&] { renaming.RenameTable("U"); }),
        "Error in TQuillDataManager.RenameTable - T.idx file cannot be overwritten");
    EXPECT_TRUE(Store.Exists("T.dat"));
    EXPECT_TRUE(Store.Exists("T.idx"));
    for (const char* name : {"", "../escaped"}) {
        EXPECT_EQ(ErrorOf([&] { renaming.RenameTable(name); }), "Error in TQuillDataManager.RenameTable - invalid table name \""
                + std::string(name) + "\": a table name must not be empty or hold a path.");
        EXPECT_TRUE(Store.Exists("T.dat"));
    }
    // A name differing only in case is accepted.
    renaming.RenameTable("t");
    EXPECT_NE(Store.ReadFile("t.dat"), "<missing>");
    EXPECT_EQ(renaming.TableName(), "t");
}

// File services whose commits fail on demand.
class TFailingServices : public TQuillPlainFileServices {
public:
    using TQuillPlainFileServices::TQuillPlainFileServices;
    bool Fail = false;
    // Throws before the writes run, so nothing of the group reaches the store.
    void CommitGroup(uint8_t storeMode, const std::function<void()>& writes) override
    {
        if (Fail)
            throw platform::Exception("disk full");
        TQuillPlainFileServices::CommitGroup(storeMode, writes);
    }
};

// A table whose files cannot be written is not left behind half made.
TEST_F(DataManager, ACreateThatCannotBeWrittenLeavesNoTableBehind)
{
    TFailingServices services(&Store.Store());
    services.Fail = true;
    TQuillDataManager dm("Neu", &services);
    platform::TFieldDefs fields;
    fields.Add("A", platform::ftInteger);
    fields.Add("M", platform::ftMemo);
    EXPECT_EQ(ErrorOf([&] { dm.CreateTable(fields, platform::TIndexDefs(), 0, false); }), "disk full");
    for (const char* file : {"Neu.dat", "Neu.idx", "Neu.bif", "Neu.bdf"})
        EXPECT_FALSE(Store.Exists(file)) << file;
}

TEST_F(DataManager, AFailedFlushAtCloseIsRaisedAndTheTableStillCloses)
{
    CreateAndOpen();
    Close();
    TFailingServices services(&Store.Store());
    TQuillDataManager dm("T", &services);
    ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
    // With flushing off the added record is still unwritten when the table closes.
    dm.DisableAutoFlush();
    dm.obAddRecord(dm.NewRecordBuffer().data(), 0);
    services.Fail = true;
    EXPECT_EQ(ErrorOf([&] { dm.DisconnectDataset(&Client); }), "disk full");
    // The error is raised, yet the manager is closed all the same.
    EXPECT_FALSE(dm.IsOpen());
}

// A change that cannot land leaves nothing of itself in the table: a commit that fails drops
// what did not land before it is raised, and so does a change abandoned on its way once it has
// begun to change the table (one that changed nothing drops nothing).
TEST_F(DataManager, ChangesThatFailLeaveNothingBehind)
{
    CreateAndOpen();
    Add(1, 10, "a");
    Close();
    TFailingServices services(&Store.Store());
    DM = std::make_unique<TQuillDataManager>("T", &services);
    ASSERT_EQ(DM->ConnectDataset(&Client), dmOpenOK);
    std::vector<std::string> log;
    obSetEngineLogSink([&](const std::string& text) { log.push_back(text); });

    services.Fail = true;
    // With automatic flushing on, the addition commits at once and its commit fails.
    EXPECT_EQ(ErrorOf([&] { Add(2, 20, "b"); }), "disk full");
    services.Fail = false;
    EXPECT_EQ(DM->GetRecordCount(), 1);
    EXPECT_EQ(IndexOrder(*DM, 1), (std::vector<int32_t> {0}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Table \"T\": changes that had not been written are dropped after: disk full");

    DM->DisableAutoFlush(); // a statement's commit
    Add(3, 30, "c");
    DM->DisableAutoFlush();
    // The mark is taken after record 3 was added, so nothing lies after it and records 1 and 3
    // stay.
    DM->AbandonChange(DM->ChangeMark());
    EXPECT_EQ(DM->GetRecordCount(), 2);
    const uint64_t mark = DM->ChangeMark();
    DM->DisableAutoFlush();
    Add(4, 40, "d");
    // The mark predates record 4; the abandon drops both unwritten records 3 and 4, leaving record
    // 1.
    DM->AbandonChange(mark);
    EXPECT_EQ(DM->GetRecordCount(), 1);
    DM->EnableAutoFlush(true);
    EXPECT_TRUE(DM->AutoFlushEnabled());
    // Flushing is back on, so record 5 is committed; after reopening, ids 1 and 5 are on file.
    Add(5, 50, "e");
    Close();
    Open();
    ASSERT_EQ(DM->GetRecordCount(), 2);
    EXPECT_EQ(DM->Layout().RecordId(DM->GetRecordPtr(0)), 1);
    EXPECT_EQ(DM->Layout().RecordId(DM->GetRecordPtr(1)), 5);
}

TEST_F(DataManager, DatasetsOfOneTableMustAgree)
{
    CreateAndOpen();
    TTestClient memory;
    memory.InMemory = true;
    // Client already has the table open in the other mode, so an in-memory dataset is refused.
    EXPECT_EQ(ErrorOf([&] { DM->ConnectDataset(&memory); }),
        "TQuillDataManager.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
    TTestClient second;
    EXPECT_EQ(DM->ConnectDataset(&second), dmOpenOK);
    EXPECT_EQ(DM->DatasetCount(), 2);
    // Client is still connected, so the table stays open.
    EXPECT_FALSE(DM->DisconnectDataset(&second));
    EXPECT_TRUE(DM->IsOpen());
}

// Every notice of an index build in order: the start, each sorted range's upper end once both
// of its parts are sorted (so the gauge only rises), the finish; a single record sends no
// progress notice, an empty table nothing.
TEST_F(DataManager, IndexBuildReportsProgress)
{
    struct TCase {
        std::vector<int32_t> Werte;
        std::vector<double> Notices;
    };
    for (const TCase& c : {
             TCase {{}, {}},
             TCase {{7}, {0, 100}},
             // [0,4] splits into [0,2] (then [1,2]) and [3,4]: upper ends 2, 2, 4, 4 of 4.
             TCase {{5, 1, 4, 2, 3}, {0, 50, 50, 100, 100, 100}},
         }) {
        CreateAndOpen();
        int32_t id = 0;
        for (const int32_t wert : c.Werte)
            Add(++id, wert, "x");
        // Progress is reported to the connected client only once this is on.
        DM->SetProgressReporting(true);
        Client.Progress.clear();
        // The third argument asks for the index to be built now, which sends the notices.
        DM->AddIndex("Neu", "Wert", true);
        EXPECT_EQ(Client.Progress, c.Notices) << c.Werte.size();
        Close();
    }
}

} // namespace
