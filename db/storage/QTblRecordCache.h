#pragma once
// The record page cache and the write-behind log of one open table.
//
// Every read of a record of <table>.dat goes through the cache (TobRecordsArray), which keeps
// pages of consecutive records: the whole table in up to 50 pages when it fits, else 25 pages
// of one record each. Writes of records and of BLOB blocks are queued in the log
// (TobBufferLogArray) and written in one pass when they are due or when the owner flushes;
// reads look into the log first, so a queued record is read back as written.
//
// Record numbers count from 0; record n lies at header size + n * record size in <table>.dat.
// Neither class locks: the table's data manager holds its lock around every call.
#include "db/storage/QTblEngine.h"
#include "db/storage/QTblFileManage.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace quill {

class TobBufferLogArray;

// The millisecond tick and the free physical memory as the cache and the log read them.
// Replaceable, so that tests decide time and memory; nullptr restores the system's. Each
// setter returns the function it replaced.
using TobTickCountFunc = uint32_t (*)();
using TobAvailMemoryFunc = uint64_t (*)();
uint32_t obTickCount();
uint64_t obAvailPhysMemory();
TobTickCountFunc obSetTickCountFunc(TobTickCountFunc func);
TobAvailMemoryFunc obSetAvailMemoryFunc(TobAvailMemoryFunc func);

// What the record page cache needs of the table's data manager.
class TobRecordStore {
public:
    virtual ~TobRecordStore() = default;
    // Bytes of one record in <table>.dat.
    virtual int32_t GetRecordSize() const = 0;
    // Records of the table. Lowered before TobRecordsArray::DeleteRecord, raised after
    // TobRecordsArray::AppendRecord.
    virtual int32_t GetRecordCount() const = 0;
    // Offset of record 0 in <table>.dat.
    virtual int64_t GetHeaderSize() const = 0;
    // The record-cache page setting: -1, or the number the pages are sized from (1000 unless
    // a dataset gives another).
    virtual int32_t GetRecordCachePages() const = 0;
    // <table>.dat; a closed file is opened for the time of a read.
    virtual TAbstractFile* GetDataFile() = 0;
    // The write-behind log; nullptr while the table has none.
    virtual TobBufferLogArray* GetBufferLog() = 0;
    // Deciphers a record image, read from the file or the log, in place; nothing for a table
    // that is not enciphered.
    virtual void DecipherRecord(uint8_t* record) = 0;
};

// One page of consecutive records.
class TRecordsPage {
public:
    TRecordsPage(int32_t capacity, TobRecordStore& dataManager);

    int32_t Capacity() const noexcept { return FCapacity; }
    int32_t RecordSize() const noexcept { return FRecordSize; }
    int32_t FirstRecord() const noexcept { return FFirstRecord; }
    int32_t RecordCount() const noexcept { return FRecordCount; }
    // First record div capacity; -1 while the page is unassigned.
    int32_t PageNumber() const noexcept { return FPageNumber; }
    int32_t UseCount() const noexcept { return FUseCount; }
    uint32_t LastUse() const noexcept { return FLastUse; }
    int32_t LockCount() const noexcept { return FLockCount; }

    // Room for capacity records; "TRecordsPage.SetMaxRecordCount - Unable to realloc memory."
    void SetMaxRecordCount(int32_t capacity);
    void Touch();
    bool Contains(int32_t recordNo) const noexcept
    {
        return recordNo >= FFirstRecord && recordNo < FFirstRecord + FRecordCount;
    }
    // The record inside the page.
    uint8_t* GetRecordPtr(int32_t recordNo);
    // Where a record the page contains lies; notes no access.
    uint8_t* RecordAddress(int32_t recordNo) const noexcept
    {
        return FBuffer.get() + static_cast<size_t>(recordNo - FFirstRecord) * static_cast<size_t>(FRecordSize);
    }
    // Takes the next position, copies the image there (when given) and returns its address.
    uint8_t* AppendRecord(const uint8_t* image);
    void CopyRecords(int32_t startRecordNo, uint8_t* destination, int32_t count);
    void DeleteLastRecord();
    // Gives the page a number without reading anything; -1 leaves it unassigned.
    void AssignPage(int32_t pageNo);
    // Assigns the page and reads its records of the table.
    void LoadPage(int32_t pageNo) { LoadPage(pageNo, FDataManager.GetRecordCount()); }
    // The same for a table of recordCount records.
    void LoadPage(int32_t pageNo, int32_t recordCount);
    // Fills the page with count records from first on: queued writes of the log first, else
    // the file (records past its end read as zeros), each deciphered.
    void ReadRecords(int32_t first, int32_t count);

private:
    friend class TobRecordsArray;

    int32_t FCapacity = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
    size_t FBufferSize = 0;
    TobRecordStore& FDataManager;
    int32_t FRecordSize;
    int32_t FFirstRecord = 0;
    int32_t FRecordCount = 0;
    int32_t FPageNumber = -1;
    int32_t FUseCount = 0;
    uint32_t FLastUse;
    int32_t FLockCount = 0;
};

// The record page cache of one table.
class TobRecordsArray {
public:
    // smallCache: the table's CacheEnabled is false, the cache never holds the whole table.
    TobRecordsArray(TobRecordStore& dataManager, bool smallCache);

    int32_t SlotCount() const noexcept { return FSlotCount; }
    int32_t RecordsPerPage() const noexcept { return FRecordsPerPage; }
    bool WholeTable() const noexcept { return FWholeTable; }
    bool Evicted() const noexcept { return FEvicted; }
    bool SmallCache() const noexcept { return FSmallCache; }
    int32_t AppendSlot() const noexcept { return FAppendSlot; }
    // The page in a slot, nullptr for an empty slot.
    TRecordsPage* Page(int32_t slot) const { return FSlots[static_cast<size_t>(slot)].get(); }
    const TobSortedIntArray& PageMap() const noexcept { return FPageMap; }

    // Chooses whole-table or small pages for the table as it is now; empties the cache.
    void Configure();
    // Room for a growing table held whole: more pages of the same size, the pages held stay
    // as they are. False (nothing changed) when the cache does not hold the whole table.
    bool GrowSlots(int32_t slotCount);
    // Leaves whole-table mode once a page was reused and no page is pinned.
    void CheckWholeTable();
    // Chooses the page that takes appended records, when none is chosen yet.
    void EnsureAppendPage() { EnsureAppendPage(FDataManager.GetRecordCount()); }
    int32_t PageOf(int32_t recordNo) const noexcept
    {
        // A search asks at every step: a multiplication by the page size's reciprocal (exact
        // for every record number) costs less than a division.
        if (recordNo < 0 || FPageReciprocal == 0)
            return recordNo / FRecordsPerPage;
        return static_cast<int32_t>(
            (static_cast<unsigned __int128>(static_cast<uint32_t>(recordNo)) * FPageReciprocal) >> 64);
    }
    // The slot of a page number, -1 when not cached.
    int32_t FindPage(int32_t pageNo) const
    {
        // With every page from the first on cached (a table held whole), page n is entry n.
        if (pageNo >= 0 && pageNo < FPageMap.Count() && FPageMap.Key(pageNo) == pageNo)
            return FPageMap.Value(pageNo);
        return FPageMap.ValueOf(pageNo);
    }
    // Where a record lies when its page is cached, else nullptr; reads nothing and notes no
    // access: a hint for fetching memory ahead of a search, never a way to read a record.
    const uint8_t* CachedRecordPtr(int32_t recordNo) const
    {
        const int32_t slot = FindPage(PageOf(recordNo));
        if (slot < 0)
            return nullptr;
        const TRecordsPage& page = *FSlots[static_cast<size_t>(slot)];
        if (!page.Contains(recordNo))
            return nullptr;
        return page.RecordAddress(recordNo);
    }
    // A slot for the page number (an empty or unassigned page, else the unpinned page that was
    // idle longest); the page is assigned, not read.
    int32_t GetPageToUse(int32_t pageNo);
    // The address of a record in the cache, valid until a further call of the cache unless
    // its page is pinned.
    uint8_t* GetRecordPtr(int32_t recordNo);
    // Appends a record image; the caller then raises the table's record count.
    uint8_t* AppendRecord(const uint8_t* image);
    // Called after the table's record count was lowered: the last record (now numbered by the
    // record count) takes the place of recordNo, as it does in the file.
    void DeleteRecord(int32_t recordNo);
    // Pins and unpins the page of a record: a pinned page is never reused.
    void LockRecordPage(int32_t recordNo);
    void UnlockRecordPage(int32_t recordNo);

private:
    void EnsureAppendPage(int32_t recordCount);
    bool AnyPagePinned() const;
    // A slot for the page number, read when it had to be assigned.
    int32_t LoadedSlot(int32_t pageNo, int32_t recordCount);

    TobRecordStore& FDataManager;
    std::vector<std::unique_ptr<TRecordsPage>> FSlots;
    TobSortedIntArray FPageMap {0};
    int32_t FSlotCount = 0;
    int32_t FRecordsPerPage = 1;
    uint64_t FPageReciprocal = 0; // 2^64 / FRecordsPerPage rounded up; 0 for pages of one record
    int32_t FAppendSlot = -1;
    bool FWholeTable = true;
    bool FEvicted = false;
    bool FSmallCache;
};

// Kind of a write queued in the log.
enum TobLogEntryKind : uint8_t {
    lekRecord = 0, // a record image of <table>.dat
    lekBLOB = 1 // blocks of <table>.bdf
};

// One queued write.
struct TobBufferLogEntry {
    uint32_t Tick = 0; // when it was queued
    int32_t RecordNo = 0; // the record written; for a BLOB write the caller's key
    int32_t Size = 0; // bytes of its data block
    TobLogEntryKind Kind = lekRecord;
    bool Owned = false; // the block was taken over, not copied into the log's chunks
    int32_t FirstPart = 0; // BLOB write: its runs of blocks in the log's part list
    int32_t PartCount = 0;
    const uint8_t* Data = nullptr; // its data block, held by the log
};

// The write-behind log of one table.
//
// Record images are copied back to back into large chunks of memory, and entries go into
// blocks of a few thousand: queueing a record costs no allocation of its own, nothing queued
// is ever moved, and the log keeps a few chunks and blocks from one commit to the next (fresh
// memory costs a page fault per page when first touched). A BLOB write's block is taken over
// as it is.
class TobBufferLogArray {
public:
    static constexpr int32_t MaxEntries = 10000;
    static constexpr uint32_t MaxAgeMs = 1000;
    // Entries are kept in blocks of this many; an emptied log keeps the storage of KeptEntries.
    static constexpr int32_t EntryBlock = 4096;
    static constexpr int32_t KeptEntries = 4 * EntryBlock;
    // Bytes of one chunk of record images, and the chunks an emptied log keeps.
    static constexpr int32_t ChunkBytes = 256 * 1024;
    static constexpr int32_t KeptChunks = 16;

    // Records start at headerSize in dataFile; BLOB blocks of blockSize bytes in blobFile
    // (nullptr for a table without BLOB fields).
    TobBufferLogArray(
        TAbstractFile* dataFile, int64_t headerSize, int32_t blockSize, TAbstractFile* blobFile);

    void SetDataFile(TAbstractFile* file) noexcept { FDataFile = file; }
    void SetBLOBFile(TAbstractFile* file) noexcept { FBLOBFile = file; }
    void SetHeaderSize(int64_t headerSize) noexcept { FHeaderSize = headerSize; }
    void SetBlockSize(int32_t blockSize) noexcept { FBlockSize = blockSize; }

    int32_t Count() const noexcept { return FCount; }
    const TobBufferLogEntry& Entry(int32_t index) const
    {
        return FEntryBlocks[static_cast<size_t>(index / EntryBlock)][static_cast<size_t>(index % EntryBlock)];
    }
    // The runs of blocks of a BLOB write.
    const BLOBPartType* Parts(const TobBufferLogEntry& entry) const { return FParts.data() + entry.FirstPart; }
    int64_t BufferedBytes() const noexcept { return FBufferedBytes; }
    // A twentieth of the free physical memory, read when first asked for.
    int64_t MaxBytes() const;

    // Queues a copy of the block. A record write is one record image of size bytes; a BLOB
    // write holds the parts' blocks back to back.
    void AddEntry(TobLogEntryKind kind, const void* block, int32_t size, int32_t recordNo,
        const BLOBPartType* parts = nullptr, int32_t partCount = 0);
    // The same, taking over the block.
    void AddEntry(TobLogEntryKind kind, std::unique_ptr<uint8_t[]> block, int32_t size, int32_t recordNo,
        const BLOBPartType* parts = nullptr, int32_t partCount = 0);
    // The newest queued image of the record; false when none is queued.
    bool FindRecord(int32_t recordNo, const uint8_t*& block, int32_t& size) const;
    // Writes everything when the log holds too many bytes or entries or its oldest entry is
    // more than a second old; true when it wrote.
    bool FlushIfDue();
    // Writes every entry in queue order and empties the log. A failed write raises and leaves
    // every entry queued.
    void FlushBuffers();
    // Writes every entry in queue order and keeps them queued (the owner empties the log with
    // SetCount(0) once the writes are known to have landed).
    void WriteBuffers();
    // 0 empties the log; a smaller count drops the newest entries.
    void SetCount(int32_t n);

private:
    // One chunk of record images.
    struct TChunk {
        std::unique_ptr<uint8_t[]> Bytes;
        int32_t Size = 0;
    };
    // A slot of the look-up table from record number to its newest entry.
    struct TNewestSlot {
        int32_t RecordNo;
        int32_t Entry;
    };
    static constexpr int32_t NoRecord = INT32_MIN;

    // Room for size bytes in the chunks; the address they go to.
    uint8_t* Reserve(int32_t size);
    TobBufferLogEntry& Queue(TobLogEntryKind kind, int32_t size, int32_t recordNo,
        const BLOBPartType* parts, int32_t partCount);
    void CheckParts(int32_t size, const BLOBPartType* parts, int32_t partCount) const;
    // Takes the entries queued since the last look-up into the look-up table.
    void IndexNewEntries() const;
    void NoteNewest(int32_t recordNo, int32_t entry) const;
    void ForgetIndex() const;

    std::vector<std::unique_ptr<TobBufferLogEntry[]>> FEntryBlocks;
    int32_t FCount = 0;
    std::vector<BLOBPartType> FParts;
    std::vector<TChunk> FChunks;
    int32_t FChunk = 0; // the chunk being filled
    int32_t FChunkUsed = 0; // its bytes in use
    std::vector<std::unique_ptr<uint8_t[]>> FOwned; // blocks taken over
    int64_t FBufferedBytes = 0;
    mutable int64_t FMaxBytes = 0;
    TAbstractFile* FDataFile;
    TAbstractFile* FBLOBFile;
    int32_t FBlockSize;
    int64_t FHeaderSize;

    // The newest record write of each record number, of the first FIndexedEntries entries: an
    // open-addressed table whose size is a power of two.
    mutable std::vector<TNewestSlot> FNewest;
    mutable int32_t FNewestCount = 0;
    mutable int32_t FIndexedEntries = 0;
};

} // namespace quill
