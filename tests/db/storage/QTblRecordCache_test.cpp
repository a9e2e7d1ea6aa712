/*
 * Tests the record cache (TobRecordsArray) and the write-behind log (TobBufferLogArray) against a
 * small table of numbered records. FakeTable writes a header and records into a store and plays
 * the data manager's part. It changes the cache and queues the same image in the log. Tests then
 * read back through the cache, through a fresh cache built over file and log, or straight from the
 * file. FakeEnvironment lets each test move the tick count and shrink free memory, and it resets
 * both and restores the real functions around every test.
 */
#include "db/storage/QTblRecordCache.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"
#include "tests/db/storage/CryptoTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quill;

namespace {

// Test time and memory: the cache and the log read these instead of the system's.
uint32_t FakeTick = 5000;
// 2^32 bytes of free memory is enough that the memory check never limits the cache unless a test
// lowers it.
uint64_t FakeMemory = uint64_t(1) << 32;

// Installs the fake tick and memory functions for its lifetime. It resets both globals first so
// one test's changes never reach the next, and its destructor puts back the functions that the
// setters returned.
class FakeEnvironment {
public:
    FakeEnvironment()
    {
        FakeTick = 5000;
        FakeMemory = uint64_t(1) << 32;
        FOldTick = obSetTickCountFunc([] { return FakeTick; });
        FOldMemory = obSetAvailMemoryFunc([] { return FakeMemory; });
    }
    ~FakeEnvironment()
    {
        obSetTickCountFunc(FOldTick);
        obSetAvailMemoryFunc(FOldMemory);
    }

private:
    TobTickCountFunc FOldTick;
    TobAvailMemoryFunc FOldMemory;
};

constexpr int32_t RecordSize = 36; // one integer field: 4 bytes of data and the 32-byte tail
// Byte offset of record 0 in t.dat. FileValue, the cache and the log all place record n at
// HeaderSize + n * RecordSize.
constexpr int64_t HeaderSize = 551;

// A table as the data manager keeps it: <table>.dat in a store, the record count, the log.
// Record n holds the value n * 10 in its first four bytes unless changed.
class FakeTable : public TobRecordStore {
public:
    // Writes 551 bytes of 0xEE and then the records, so every record starts past the header. The
    // log is made last and shares the same file and offset, so a flush writes exactly where
    // FileValue reads.
    explicit FakeTable(TAbstractPlainFileSystem& store, int32_t records, int32_t cachePages = 1000)
        : FStore(store)
        , FCachePages(cachePages)
    {
        FFile = store.OpenFile("t.dat", true, false, false);
        std::vector<uint8_t> header(HeaderSize, 0xEE);
        FFile->WriteBuffer(header.data(), HeaderSize);
        for (int32_t n = 0; n < records; ++n) {
            const auto record = Image(n * 10);
            FFile->WriteBuffer(record.data(), RecordSize);
        }
        FRecordCount = records;
        FLog = std::make_unique<TobBufferLogArray>(FFile, HeaderSize, 16, nullptr);
    }

    // Stores the value in the first four bytes in host order and its low byte in the last byte.
    // For example, Image(300) has 300 in bytes 0 to 3 and 44 in byte 35.
    static std::vector<uint8_t> Image(int32_t value)
    {
        std::vector<uint8_t> record(RecordSize, 0);
        std::memcpy(record.data(), &value, sizeof value);
        record[RecordSize - 1] = static_cast<uint8_t>(value);
        return record;
    }

    static int32_t ValueAt(const uint8_t* record)
    {
        int32_t value;
        std::memcpy(&value, record, sizeof value);
        return value;
    }

    // The value of record n in the file, without the cache.
    int32_t FileValue(int32_t n)
    {
        int32_t value = 0;
        // The int64_t cast keeps n * RecordSize from overflowing 32 bits for large record numbers.
        FFile->SetPosition(HeaderSize + int64_t(n) * RecordSize);
        FFile->ReadBuffer(&value, sizeof value);
        return value;
    }

    // The data manager's part of adding, changing and deleting a record.
    void Append(TobRecordsArray& cache, int32_t value)
    {
        const auto image = Image(value);
        cache.AppendRecord(image.data());
        // FRecordCount is still the old count here, so the entry is keyed by the new record's
        // number; the increment follows.
        FLog->AddEntry(lekRecord, image.data(), RecordSize, FRecordCount);
        ++FRecordCount;
    }
    void Change(TobRecordsArray& cache, int32_t n, int32_t value)
    {
        const auto image = Image(value);
        std::memcpy(cache.GetRecordPtr(n), image.data(), RecordSize);
        FLog->AddEntry(lekRecord, image.data(), RecordSize, n);
    }
    // Mirrors a delete that fills the gap with the last record. With 10 records, deleting 5 logs
    // record 9's image (value 90) under number 5. Deleting the last record logs nothing, because
    // the lower count already drops it. The count is lowered before DeleteRecord is called, so it
    // stays lowered even if that call throws.
    void Delete(TobRecordsArray& cache, int32_t n)
    {
        const int32_t last = FRecordCount - 1;
        const auto lastImage = Image(ValueAt(cache.GetRecordPtr(last)));
        --FRecordCount;
        if (n < last)
            FLog->AddEntry(lekRecord, lastImage.data(), RecordSize, n);
        cache.DeleteRecord(n);
    }

    int32_t GetRecordSize() const override { return RecordSize; }
    int32_t GetRecordCount() const override { return FRecordCount; }
    int64_t GetHeaderSize() const override { return HeaderSize; }
    int32_t GetRecordCachePages() const override { return FCachePages; }
    // Setting FUnreadable makes the cache see no data file, so any page it must read from disk
    // fails.
    TAbstractFile* GetDataFile() override { return FUnreadable ? nullptr : FFile; }
    TobBufferLogArray* GetBufferLog() override { return FLog.get(); }
    // Counts every call so tests can check how many records were read, and XORs only byte 0 with
    // FXorKey.
    void DecipherRecord(uint8_t* record) override
    {
        ++FDeciphered;
        record[0] ^= FXorKey;
    }

    TAbstractPlainFileSystem& FStore;
    TAbstractFile* FFile;
    std::unique_ptr<TobBufferLogArray> FLog;
    int32_t FRecordCount = 0;
    int32_t FCachePages;
    uint8_t FXorKey = 0;
    int32_t FDeciphered = 0;
    bool FUnreadable = false; // reads of the data file fail
};

using cryptotest::MessageOf;

// FEnvironment is declared first, so the fake functions are in place before the store exists and
// are restored only after the store is destroyed.
class QTblRecordCacheTest : public ::testing::Test {
protected:
    FakeEnvironment FEnvironment;
    TMemoryPlainFileSystem FStore {"MEMORY"};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Configurations

TEST_F(QTblRecordCacheTest, TheCacheHoldsTheWholeTableOnlyWhenItFitsFiftyPagesAndAThirdOfMemory)
{
    // Setting is the cache-pages value passed to FakeTable, Small is the cache's second
    // constructor argument, and Slots is the number of page slots.
    struct Case {
        int32_t Records;
        int32_t Setting;
        bool Small;
        uint64_t Memory;
        bool WholeTable;
        int32_t RecordsPerPage;
        int32_t Slots;
    };
    const uint64_t plenty = uint64_t(1) << 32;
    // The expectations fit records per page = setting / 3 + 1 (1000 gives 334, 30 gives 11, 0
    // gives 1), with -1 giving 1000. The whole table is cached only when the records fit in 50
    // such pages and memory allows it. Otherwise the cache uses 25 slots of one record each.
    // Memory of 3 * 36 * 99 bytes admits 99 records but not 100.
    const Case cases[] = {
        {20000, 1000, false, plenty, false, 1, 25}, // 50 * 334 = 16,700 < 20,000
        {16700, 1000, false, plenty, true, 334, 50},
        {100, -1, false, plenty, true, 1000, 50},
        {100, 30, false, plenty, true, 11, 50},
        {0, 0, false, plenty, true, 1, 50},
        {100, 1000, true, plenty, false, 1, 25}, // CacheEnabled false
        {100, 1000, false, 3 * RecordSize * 99, false, 1, 25}, // room for 99 records
        {99, 1000, false, 3 * RecordSize * 99, true, 334, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Records << " records, setting " << c.Setting);
        FakeMemory = c.Memory;
        FakeTable table(FStore, c.Records, c.Setting);
        TobRecordsArray cache(table, c.Small);
        EXPECT_EQ(cache.WholeTable(), c.WholeTable);
        EXPECT_EQ(cache.RecordsPerPage(), c.RecordsPerPage);
        EXPECT_EQ(cache.SlotCount(), c.Slots);
        EXPECT_EQ(cache.AppendSlot(), -1);
        EXPECT_FALSE(cache.Evicted());
    }
}

// The page of a record is its number divided by the records per page, for every size of page
// and up to the largest record number.
TEST_F(QTblRecordCacheTest, ThePageOfARecordIsItsNumberDividedByThePageSize)
{
    // Settings up to INT32_MAX give pages large enough that a multiply-based page number would
    // overflow.
    for (const int32_t setting : {-1, 3, 4, 30, 1000, 3 * 4095, 2000000000, INT32_MAX}) {
        FakeTable table(FStore, 0, setting);
        TobRecordsArray cache(table, false);
        const int32_t perPage = cache.RecordsPerPage();
        SCOPED_TRACE(testing::Message() << perPage << " records per page");
        std::vector<int64_t> numbers = {0, 1, INT32_MAX - 1, INT32_MAX};
        // Multiples near INT32_MAX / perPage probe the highest page boundaries; each is tried one
        // below, on and one above the boundary.
        for (const int64_t multiple : {int64_t {1}, int64_t {2}, int64_t {7}, INT32_MAX / int64_t {perPage}})
            for (const int64_t delta : {-1, 0, 1})
                numbers.push_back(multiple * perPage + delta);
        for (const int64_t n : numbers)
            if (n >= 0 && n <= INT32_MAX) {
                EXPECT_EQ(cache.PageOf(static_cast<int32_t>(n)), static_cast<int32_t>(n / perPage)) << n;
            }
    }
}

TEST_F(QTblRecordCacheTest, AWholeTableIsReadOncePageByPage)
{
    FakeTable table(FStore, 500, 30); // 11 records per page
    TobRecordsArray cache(table, false);
    for (int32_t n = 0; n < 500; ++n)
        ASSERT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), n * 10) << n;
    // 45 full pages of 11 hold 495 records, and a 46th holds the last 5.
    EXPECT_EQ(cache.PageMap().Count(), 46); // 500 records in pages of 11
    EXPECT_EQ(table.FDeciphered, 500) << "every record read once";
    EXPECT_FALSE(cache.Evicted());
    const TRecordsPage* last = cache.Page(cache.AppendSlot());
    EXPECT_EQ(last->PageNumber(), 45);
    EXPECT_EQ(last->FirstRecord(), 495);
    EXPECT_EQ(last->RecordCount(), 5);
    // Record 500 is one past the count, so no page holds it and the lookup throws.
    EXPECT_EQ(MessageOf([&] { cache.GetRecordPtr(500); }), "TRecordsPage.GetRecordPtr - Cannot find record");
}

TEST_F(QTblRecordCacheTest, SmallPagesReuseTheUnpinnedPageIdleLongest)
{
    FakeTable table(FStore, 100);
    // Small pages: 25 slots of one record each, and one slot is always the append page.
    TobRecordsArray cache(table, true);
    // The append page takes record 99; records 0 to 23 fill the other 24 slots.
    for (int32_t n = 0; n < 24; ++n) {
        FakeTick += 10;
        cache.GetRecordPtr(n);
    }
    // The 500-tick gap puts record 5's new use clearly after all the others.
    FakeTick += 500;
    cache.GetRecordPtr(5); // used again: no longer the oldest
    // Record 50 needs a 26th page, so the slot idle longest, record 0 (last used at tick 5010), is
    // taken over.
    cache.GetRecordPtr(50);
    EXPECT_EQ(cache.FindPage(0), -1) << "record 0 was idle longest";
    EXPECT_NE(cache.FindPage(5), -1);
    // The next miss takes record 1, now the oldest unpinned page.
    cache.GetRecordPtr(51);
    EXPECT_EQ(cache.FindPage(1), -1);
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(0)), 0) << "a reused page reads again";
    EXPECT_NE(cache.FindPage(99), -1) << "the append page is never reused";
}

TEST_F(QTblRecordCacheTest, AfterAReuseTheWholeTableCacheFallsBackToSmallPagesOnceNothingIsPinned)
{
    FakeTable table(FStore, 50, 2); // one record per page, 50 pages: the whole table fits
    TobRecordsArray cache(table, false);
    ASSERT_TRUE(cache.WholeTable());
    for (int32_t n = 0; n < 50; ++n)
        cache.GetRecordPtr(n);
    cache.LockRecordPage(3);
    // Appending record 50 needs a 51st page among 50 slots, so one loaded page is reused and the
    // cache marks itself Evicted.
    table.Append(cache, 777); // the append page moves on and reuses a page
    EXPECT_TRUE(cache.Evicted());
    table.Append(cache, 778);
    EXPECT_TRUE(cache.WholeTable()) << "a pinned page keeps the configuration";
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(3)), 30);
    cache.UnlockRecordPage(3);
    // With no page pinned, this append switches the cache to the small configuration.
    table.Append(cache, 779);
    EXPECT_FALSE(cache.WholeTable());
    EXPECT_EQ(cache.SlotCount(), 25);
    EXPECT_EQ(cache.RecordsPerPage(), 1);
    for (int32_t n : {0, 3, 49})
        EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), n * 10);
    for (int32_t n : {50, 51, 52})
        EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), 727 + n) << "appended records come from the log";
}

// ---------------------------------------------------------------------------------------------
// Appending, deleting, pinning

TEST_F(QTblRecordCacheTest, AppendingToAFullPageMovesToTheNextPageNumber)
{
    // A setting of 30 gives 11 records per page, so records 0 to 10 fill page 0.
    FakeTable table(FStore, 11, 30); // exactly one full page of 11
    TobRecordsArray cache(table, false);
    table.Append(cache, 110);
    const TRecordsPage* append = cache.Page(cache.AppendSlot());
    EXPECT_EQ(append->PageNumber(), 1);
    EXPECT_EQ(append->FirstRecord(), 11);
    EXPECT_EQ(append->RecordCount(), 1);
    EXPECT_EQ(cache.PageMap().Count(), 2);
    for (int32_t n = 12; n < 30; ++n)
        table.Append(cache, n * 10);
    for (int32_t n = 0; n < 30; ++n)
        EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), n * 10);
    // 30 records in pages of 11 put records 22 to 29 on page 2, which is still the append page.
    EXPECT_EQ(cache.Page(cache.AppendSlot())->PageNumber(), 2);
}

TEST_F(QTblRecordCacheTest, DeletingMovesTheLastRecordIntoTheGap)
{
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small pages" : "whole table");
        TMemoryPlainFileSystem store("MEMORY");
        // A setting of 9 gives 4 records per page: pages 0 to 3, 4 to 7 and 8 to 9.
        FakeTable table(store, 10, 9); // pages of 4 records in the whole-table configuration
        TobRecordsArray cache(table, small);
        for (int32_t n = 0; n < 10; ++n)
            cache.GetRecordPtr(n);

        table.Delete(cache, 5);
        EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(5)), 90);
        // After the first delete the count is 9, so record 8 is the last and no image moves.
        table.Delete(cache, 8); // the last record: only the append page shrinks
        const std::vector<int32_t> expected {0, 10, 20, 30, 40, 90, 60, 70};
        for (int32_t n = 0; n < 8; ++n)
            EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), expected[size_t(n)]) << n;

        // Emptying the last page moves appending back to the page before.
        table.Delete(cache, 7);
        // After four more deletes only records 0 to 3 remain, and page 1 holds nothing.
        table.Delete(cache, 6);
        table.Delete(cache, 5);
        table.Delete(cache, 4);
        // Records 4 and 5 go to page 1 again; the expected values show that this append lands at
        // record 4.
        table.Append(cache, 400);
        table.Append(cache, 500);
        const std::vector<int32_t> after {0, 10, 20, 30, 400, 500};
        for (int32_t n = 0; n < 6; ++n)
            EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), after[size_t(n)]) << n;

        // A fresh cache over the file and the log agrees.
        TobRecordsArray fresh(table, small);
        for (int32_t n = 0; n < 6; ++n)
            EXPECT_EQ(FakeTable::ValueAt(fresh.GetRecordPtr(n)), after[size_t(n)]) << n;
    }
}

// A delete that empties the last page and cannot read the page before leaves no append page
// chosen: later appends and reads find every record in its place.
TEST_F(QTblRecordCacheTest, AFailedReadOfThePageBeforeLeavesLaterAppendsInPlace)
{
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small pages" : "whole table");
        TMemoryPlainFileSystem store("MEMORY");
        FakeTable table(store, 10, 9); // pages of 4 records in the whole-table configuration
        TobRecordsArray cache(table, small);
        EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(0)), 0);
        // Deleting the last record, 9, needs no page read.
        table.Delete(cache, 9);
        table.FUnreadable = true;
        // Deleting record 8 empties its page, and reading the page before fails. FakeTable's count
        // has already dropped to 8, so the appends below take numbers 8, 9 and 10.
        EXPECT_THROW(table.Delete(cache, 8), platform::Exception);
        table.FUnreadable = false;

        for (int32_t value : {800, 900, 1000})
            table.Append(cache, value);
        const std::vector<int32_t> expected {0, 10, 20, 30, 40, 50, 60, 70, 800, 900, 1000};
        for (int32_t n = 0; n < 11; ++n)
            EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(n)), expected[size_t(n)]) << n;
        TobRecordsArray fresh(table, small);
        for (int32_t n = 0; n < 11; ++n)
            EXPECT_EQ(FakeTable::ValueAt(fresh.GetRecordPtr(n)), expected[size_t(n)]) << n;
    }
}

TEST_F(QTblRecordCacheTest, APinnedPageIsNeverReused)
{
    FakeTable table(FStore, 30);
    // Small pages again: 25 slots, and the append page holds record 29.
    TobRecordsArray cache(table, true);
    uint8_t* pinned = cache.GetRecordPtr(3);
    cache.LockRecordPage(3);
    for (int32_t n = 0; n < 30; ++n)
        cache.GetRecordPtr(n);
    // Touching all 30 records forces reuse, yet the pinned record keeps the same address.
    EXPECT_EQ(cache.GetRecordPtr(3), pinned);
    EXPECT_EQ(FakeTable::ValueAt(pinned), 30);

    // The append page (record 29) and 24 pinned pages leave nothing to reuse.
    for (int32_t n = 0; n < 24; ++n)
        cache.LockRecordPage(n);
    EXPECT_EQ(MessageOf([&] { cache.GetRecordPtr(25); }),
        "TobRecordsArray.GetPageToUse - There are no free pages.");
    cache.UnlockRecordPage(0);
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(25)), 250);
    // Once unlocked, record 0's page is the only one free and is taken for record 25.
    EXPECT_EQ(cache.FindPage(0), -1);
    // Unlocking a page that is no longer loaded throws.
    EXPECT_EQ(MessageOf([&] { cache.UnlockRecordPage(0); }),
        "TobRecordsArray.UnlockRecordPage - Page is already unloaded.");
}

// ---------------------------------------------------------------------------------------------
// The write-behind log

TEST_F(QTblRecordCacheTest, LoggedWritesReadBackBeforeAndAfterTheFlush)
{
    FakeTable table(FStore, 20);
    {
        TobRecordsArray cache(table, true);
        table.Change(cache, 4, 4444);
        table.Change(cache, 4, 4445); // the newest image counts
        table.Append(cache, 2000);
    }
    EXPECT_EQ(table.FileValue(4), 40) << "nothing written before the flush";
    // The file has not grown, so the appended record exists only in the log.
    EXPECT_EQ(table.FFile->GetSize(), HeaderSize + 20 * RecordSize);

    TobRecordsArray before(table, true);
    EXPECT_EQ(FakeTable::ValueAt(before.GetRecordPtr(4)), 4445);
    EXPECT_EQ(FakeTable::ValueAt(before.GetRecordPtr(20)), 2000);

    // The flush writes every entry at its record's offset and leaves the log with no entries and
    // no buffered bytes.
    table.FLog->FlushBuffers();
    EXPECT_EQ(table.FLog->Count(), 0);
    EXPECT_EQ(table.FLog->BufferedBytes(), 0);
    EXPECT_EQ(table.FileValue(4), 4445);
    EXPECT_EQ(table.FileValue(20), 2000);
    TobRecordsArray after(table, true);
    EXPECT_EQ(FakeTable::ValueAt(after.GetRecordPtr(4)), 4445);
    EXPECT_EQ(FakeTable::ValueAt(after.GetRecordPtr(20)), 2000);
}

TEST_F(QTblRecordCacheTest, TheLogFindsTheNewestImageQueuedBeforeTheLookUp)
{
    FakeTable table(FStore, 20);
    TobBufferLogArray& log = *table.FLog;
    auto find = [&](int32_t record) {
        const uint8_t* block = nullptr;
        int32_t size = 0;
        return log.FindRecord(record, block, size) ? FakeTable::ValueAt(block) : -1;
    };
    auto queue = [&](int32_t record, int32_t value) {
        const auto image = FakeTable::Image(value);
        log.AddEntry(lekRecord, image.data(), RecordSize, record);
    };
    queue(3, 30);
    queue(5, 50);
    EXPECT_EQ(find(3), 30);
    queue(3, 31); // queued after a look-up: the newer image counts
    queue(7, 70);
    EXPECT_EQ(find(3), 31);
    EXPECT_EQ(find(7), 70);
    EXPECT_EQ(find(4), -1);
    // Dropping the newest entries brings the older images back.
    log.SetCount(2);
    EXPECT_EQ(find(3), 30);
    EXPECT_EQ(find(7), -1);
    queue(7, 71);
    EXPECT_EQ(find(7), 71);
    log.FlushBuffers();
    // After a flush the log holds nothing, so lookups miss until a new entry is queued.
    EXPECT_EQ(find(3), -1);
    queue(3, 32);
    EXPECT_EQ(find(3), 32);
    EXPECT_EQ(find(5), -1);
}

TEST_F(QTblRecordCacheTest, RecordsFromFileAndLogAreDeciphered)
{
    FakeTable table(FStore, 3);
    table.FXorKey = 0x5A;
    // Log images are stored as they would be in the file, so they pass through DecipherRecord too.
    // 123 ^ 0x5A XORed again gives 123.
    const auto image = FakeTable::Image(123 ^ 0x5A);
    table.FLog->AddEntry(lekRecord, image.data(), RecordSize, 1);
    TobRecordsArray cache(table, true);
    // Record 0 holds 0 in the file, and deciphering XORs byte 0 with 0x5A.
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(0)), 0 ^ 0x5A);
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(1)), 123);
}

TEST_F(QTblRecordCacheTest, AClosedDataFileIsOpenedForTheReadOnly)
{
    testsupport::TempDir dir;
    TDiskPlainFileSystem disk(dir.Path());
    FakeTable table(disk, 5);
    table.FFile->Close();
    // The disk file system is used so that Close really closes. The cache opens the file to read
    // and leaves it closed again.
    TobRecordsArray cache(table, true);
    EXPECT_EQ(FakeTable::ValueAt(cache.GetRecordPtr(3)), 30);
    EXPECT_FALSE(table.FFile->IsOpen());
}

TEST_F(QTblRecordCacheTest, TheLogIsDueByAgeEntriesOrBytes)
{
    FakeTable table(FStore, 1);
    const auto image = FakeTable::Image(7);
    TobBufferLogArray& log = *table.FLog;
    EXPECT_FALSE(log.FlushIfDue()) << "an empty log is never due";

    log.AddEntry(lekRecord, image.data(), RecordSize, 0);
    // 1000 ticks are not yet due; the check at 1001 ticks is.
    FakeTick += 1000;
    EXPECT_FALSE(log.FlushIfDue());
    FakeTick += 1;
    EXPECT_TRUE(log.FlushIfDue());
    EXPECT_EQ(log.Count(), 0);

    // 9,999 entries are below the count threshold, and the 10,000th makes the log due.
    for (int32_t i = 0; i < 9999; ++i)
        log.AddEntry(lekRecord, image.data(), RecordSize, 0);
    EXPECT_FALSE(log.FlushIfDue()) << "9,999 young entries wait";
    log.AddEntry(lekRecord, image.data(), RecordSize, 0);
    EXPECT_TRUE(log.FlushIfDue());

    FakeMemory = 20 * 100; // at most 101 bytes
    TobBufferLogArray small(table.FFile, HeaderSize, 16, nullptr);
    EXPECT_EQ(small.MaxBytes(), 101);
    // Two 36-byte entries (72 bytes) fit under 101, but a third (108 bytes) exceeds it.
    small.AddEntry(lekRecord, image.data(), RecordSize, 0);
    small.AddEntry(lekRecord, image.data(), RecordSize, 0);
    EXPECT_FALSE(small.FlushIfDue());
    small.AddEntry(lekRecord, image.data(), RecordSize, 0);
    EXPECT_TRUE(small.FlushIfDue());
}

TEST_F(QTblRecordCacheTest, BLOBWritesGoRunByRunAndAFailedFlushKeepsEverythingQueued)
{
    TAbstractFile* blobs = FStore.OpenFile("t.bdf", true, false, false);
    // This log has no data file, only the BLOB file, and works in blocks of 4 bytes.
    TobBufferLogArray log(nullptr, HeaderSize, 4, blobs);
    // Three blocks of 4 bytes: one run at block 2, then two blocks from block 0.
    const std::string value = "AAAABBBBCCCC";
    // Each part is {first block, block count}. The value's bytes are used in order: AAAA goes to
    // block 2, then BBBBCCCC goes to blocks 0 and 1, which gives the stored BBBBCCCCAAAA.
    const BLOBPartType parts[] = {{2, 1}, {0, 2}};
    auto block = std::make_unique<uint8_t[]>(value.size());
    std::memcpy(block.get(), value.data(), value.size());
    log.AddEntry(lekBLOB, std::move(block), int32_t(value.size()), 99, parts, 2);
    EXPECT_EQ(log.Entry(0).PartCount, 2);
    log.FlushBuffers();
    std::string stored(12, '\0');
    blobs->SetPosition(0);
    blobs->ReadBuffer(stored.data(), 12);
    EXPECT_EQ(stored, "BBBBCCCCAAAA");

    // Runs past the block are refused when queued.
    const BLOBPartType tooLong[] = {{0, 4}};
    EXPECT_THROW(log.AddEntry(lekBLOB, value.data(), 12, 0, tooLong, 1), platform::Exception);
    EXPECT_EQ(log.Count(), 0);

    // A file that refuses the write: the flush raises and nothing leaves the log.
    log.AddEntry(lekBLOB, value.data(), 12, 0, parts, 2);
    blobs->SetReadOnly(true);
    EXPECT_EQ(MessageOf([&] { log.FlushBuffers(); }),
        "TobBufferLogArray.FlushBuffers - error writing data to blob file, xx = 0, bc = 4");
    // The failed write leaves the BLOB entry queued.
    EXPECT_EQ(log.Count(), 1);

    FakeTable table(FStore, 2);
    const auto image = FakeTable::Image(55);
    table.FLog->AddEntry(lekRecord, image.data(), RecordSize, 1);
    table.FFile->SetReadOnly(true);
    // A read-only data file makes the record flush throw as well, and the entry stays in the log
    // and can still be found.
    EXPECT_THROW(table.FLog->FlushBuffers(), platform::Exception);
    const uint8_t* queued;
    int32_t size;
    ASSERT_TRUE(table.FLog->FindRecord(1, queued, size));
    EXPECT_EQ(FakeTable::ValueAt(queued), 55);
}
