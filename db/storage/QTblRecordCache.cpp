#include "db/storage/QTblRecordCache.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sys/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <time.h>

namespace quill {

namespace {

// Pages note the time of every access. A coarse clock (a few milliseconds) serves the choice of
// the page to reuse and the age of the log as well as a precise one, at a fraction of the cost
// of reading it on every record access.
uint32_t CoarseTickCount()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

// The system's free memory sizes caches when a table opens. Reading it takes several files of
// /proc and /sys, which would cost more than a small table's open itself; a figure a fraction of
// a second old sizes a cache as well.
uint64_t SystemAvailMemory()
{
    constexpr uint32_t MaxAgeMs = 250;
    static std::atomic<uint64_t> cached {0};
    static std::atomic<uint32_t> readAt {0};
    const uint32_t now = CoarseTickCount();
    const uint64_t value = cached.load(std::memory_order_relaxed);
    if (value != 0 && now - readAt.load(std::memory_order_relaxed) < MaxAgeMs)
        return value;
    const uint64_t fresh = std::max<uint64_t>(platform::GetMemoryStatus().AvailPhys, 1);
    cached.store(fresh, std::memory_order_relaxed);
    readAt.store(now, std::memory_order_relaxed);
    return fresh;
}

std::atomic<TobTickCountFunc> TickCountFunc {&CoarseTickCount};
std::atomic<TobAvailMemoryFunc> AvailMemoryFunc {&SystemAvailMemory};

// Ticks wrap around: a is older than b when the signed difference is negative.
bool TickBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

[[noreturn]] void Raise(const std::string& message)
{
    throw platform::Exception(message);
}

} // namespace

uint32_t obTickCount()
{
    return TickCountFunc.load()();
}

uint64_t obAvailPhysMemory()
{
    return AvailMemoryFunc.load()();
}

TobTickCountFunc obSetTickCountFunc(TobTickCountFunc func)
{
    return TickCountFunc.exchange(func ? func : &CoarseTickCount);
}

TobAvailMemoryFunc obSetAvailMemoryFunc(TobAvailMemoryFunc func)
{
    return AvailMemoryFunc.exchange(func ? func : &SystemAvailMemory);
}

// ---------------------------------------------------------------------------------------------
// TRecordsPage

TRecordsPage::TRecordsPage(int32_t capacity, TobRecordStore& dataManager)
    : FDataManager(dataManager)
    , FRecordSize(dataManager.GetRecordSize())
    , FLastUse(obTickCount())
{
    SetMaxRecordCount(capacity);
}

void TRecordsPage::SetMaxRecordCount(int32_t capacity)
{
    // The buffer is not filled in advance: memory the system hands out is first touched by the
    // records that come into it, so a page sized for a growing table costs only what it holds.
    const size_t recordSize = static_cast<size_t>(std::max(FRecordSize, 0));
    const size_t bytes = static_cast<size_t>(std::max(capacity, 0)) * recordSize;
    if (bytes != FBufferSize) {
        std::unique_ptr<uint8_t[]> buffer;
        try {
            if (bytes > 0)
                buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        } catch (const std::bad_alloc&) {
            Raise("TRecordsPage.SetMaxRecordCount - Unable to realloc memory.");
        }
        const size_t kept = std::min(bytes, static_cast<size_t>(std::max(FRecordCount, 0)) * recordSize);
        if (kept > 0)
            std::memcpy(buffer.get(), FBuffer.get(), kept);
        FBuffer.swap(buffer);
        FBufferSize = bytes;
    }
    FCapacity = std::max(capacity, 0);
    FRecordCount = std::min(FRecordCount, FCapacity);
}

void TRecordsPage::Touch()
{
    ++FUseCount;
    FLastUse = obTickCount();
}

uint8_t* TRecordsPage::GetRecordPtr(int32_t recordNo)
{
    Touch();
    if (!Contains(recordNo))
        Raise("TRecordsPage.GetRecordPtr - Cannot find record");
    return RecordAddress(recordNo);
}

uint8_t* TRecordsPage::AppendRecord(const uint8_t* image)
{
    if (FRecordCount >= FCapacity)
        Raise("TRecordsPage.AppendRecord - Page overflow.");
    uint8_t* record = FBuffer.get() + static_cast<size_t>(FRecordCount) * static_cast<size_t>(FRecordSize);
    ++FRecordCount;
    if (image)
        std::memcpy(record, image, static_cast<size_t>(FRecordSize));
    else
        std::memset(record, 0, static_cast<size_t>(FRecordSize));
    Touch();
    return record;
}

void TRecordsPage::CopyRecords(int32_t startRecordNo, uint8_t* destination, int32_t count)
{
    if (!Contains(startRecordNo))
        Raise("TRecordsPage.CopyRecords - StartRecNo is not in this page.");
    if (count < 0 || startRecordNo - FFirstRecord + count > FRecordCount)
        Raise("TRecordsPage.CopyRecords - Copy more records than available.");
    std::memcpy(destination,
        FBuffer.get() + static_cast<size_t>(startRecordNo - FFirstRecord) * static_cast<size_t>(FRecordSize),
        static_cast<size_t>(count) * static_cast<size_t>(FRecordSize));
}

void TRecordsPage::DeleteLastRecord()
{
    if (FRecordCount <= 0)
        Raise("TRecordsPage.DeleteLastRecord - Page is already empty.");
    --FRecordCount;
    Touch();
}

void TRecordsPage::AssignPage(int32_t pageNo)
{
    FPageNumber = pageNo;
    FUseCount = 0;
    FLastUse = obTickCount();
    FFirstRecord = pageNo < 0 ? 0 : pageNo * FCapacity;
    FRecordCount = 0;
}

void TRecordsPage::LoadPage(int32_t pageNo, int32_t recordCount)
{
    FPageNumber = pageNo;
    FUseCount = 0;
    const int32_t first = pageNo * FCapacity;
    ReadRecords(first, std::clamp(recordCount - first, 0, FCapacity));
}

void TRecordsPage::ReadRecords(int32_t first, int32_t count)
{
    if (count < 0 || count > FCapacity)
        Raise("TRecordsPage.ReadRecords - Cannot read so many records.");
    FFirstRecord = first;
    FRecordCount = count;
    if (count == 0)
        return;
    TAbstractFile* file = FDataManager.GetDataFile();
    if (!file)
        Raise("TRecordsPage.ReadRecords - The table's data file is not available.");

    // A closed data file is opened for this read only.
    const bool opened = !file->IsOpen();
    if (opened)
        file->Open(false);
    struct TCloser {
        TAbstractFile* File;
        bool Active;
        ~TCloser()
        {
            if (Active)
                File->Close();
        }
    } closer {file, opened};

    // The records in one read; the log's queued images then take their places.
    const size_t recordSize = static_cast<size_t>(FRecordSize);
    const size_t bytes = static_cast<size_t>(count) * recordSize;
    const int64_t position = FDataManager.GetHeaderSize() + static_cast<int64_t>(first) * FRecordSize;
    if (file->GetPosition() != position)
        file->Seek(position, soFromBeginning);
    const int64_t got
        = std::clamp<int64_t>(file->Read(FBuffer.get(), static_cast<int64_t>(bytes)), 0, bytes);
    std::memset(FBuffer.get() + got, 0, bytes - static_cast<size_t>(got));

    const TobBufferLogArray* log = FDataManager.GetBufferLog();
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = FBuffer.get() + static_cast<size_t>(i) * recordSize;
        const uint8_t* image;
        int32_t size;
        if (log && log->FindRecord(first + i, image, size)) {
            const size_t n = std::min(recordSize, static_cast<size_t>(std::max(size, 0)));
            std::memcpy(record, image, n);
            std::memset(record + n, 0, recordSize - n);
        }
        FDataManager.DecipherRecord(record);
    }
}

// ---------------------------------------------------------------------------------------------
// TobRecordsArray

TobRecordsArray::TobRecordsArray(TobRecordStore& dataManager, bool smallCache)
    : FDataManager(dataManager)
    , FSmallCache(smallCache)
{
    Configure();
}

void TobRecordsArray::Configure()
{
    const int32_t recordCount = FDataManager.GetRecordCount();
    const uint64_t recordSize = static_cast<uint64_t>(std::max(FDataManager.GetRecordSize(), 1));
    // Records that fit into a third of the free physical memory; an empty table fits (reading
    // the free memory costs several files of the system).
    if (FSmallCache || (recordCount > 0 && obAvailPhysMemory() / 3 / recordSize < static_cast<uint64_t>(recordCount)))
        FWholeTable = false;
    if (FWholeTable) {
        const int32_t setting = FDataManager.GetRecordCachePages();
        FRecordsPerPage = setting == -1 ? 1000 : std::max(setting / 3 + 1, 1);
        FSlotCount = 50;
        if (static_cast<int64_t>(FSlotCount) * FRecordsPerPage < recordCount)
            FWholeTable = false;
    }
    if (!FWholeTable) {
        FRecordsPerPage = 1;
        FSlotCount = 25;
    }
    // With d below 2^31, 2^64 / d rounded up gives the quotient of every 32-bit number by d.
    FPageReciprocal = FRecordsPerPage > 1 ? ~uint64_t {0} / static_cast<uint64_t>(FRecordsPerPage) + 1 : 0;
    FPageMap.SetSize(0);
    FSlots.clear();
    FSlots.resize(static_cast<size_t>(FSlotCount));
    FAppendSlot = -1;
    FEvicted = false;
}

bool TobRecordsArray::GrowSlots(int32_t slotCount)
{
    if (!FWholeTable)
        return false;
    if (slotCount > FSlotCount) {
        FSlotCount = slotCount;
        FSlots.resize(static_cast<size_t>(FSlotCount));
    }
    return true;
}

bool TobRecordsArray::AnyPagePinned() const
{
    return std::any_of(
        FSlots.begin(), FSlots.end(), [](const auto& page) { return page && page->LockCount() > 0; });
}

void TobRecordsArray::CheckWholeTable()
{
    if (FEvicted && FWholeTable && !AnyPagePinned()) {
        FWholeTable = false;
        Configure();
    }
}

int32_t TobRecordsArray::GetPageToUse(int32_t pageNo)
{
    const uint32_t now = obTickCount();
    int32_t chosen = -1;
    int32_t candidate = -1;
    for (int32_t slot = 0; slot < FSlotCount; ++slot) {
        if (slot == FAppendSlot)
            continue;
        auto& page = FSlots[static_cast<size_t>(slot)];
        if (!page) {
            page = std::make_unique<TRecordsPage>(FRecordsPerPage, FDataManager);
            chosen = slot;
            break;
        }
        if (page->LockCount() > 0)
            continue;
        if (page->PageNumber() == -1) {
            chosen = slot;
            break;
        }
        if (candidate < 0) {
            candidate = slot;
        } else {
            const TRecordsPage& best = *FSlots[static_cast<size_t>(candidate)];
            if (now - page->LastUse() > 100 && TickBefore(page->LastUse(), best.LastUse()))
                candidate = slot;
        }
    }
    if (chosen < 0) {
        if (candidate < 0)
            Raise("TobRecordsArray.GetPageToUse - There are no free pages.");
        chosen = candidate;
    }
    TRecordsPage& page = *FSlots[static_cast<size_t>(chosen)];
    if (page.PageNumber() != -1) {
        FPageMap.Delete(page.PageNumber());
        FEvicted = true;
    }
    FPageMap.Insert(pageNo, chosen);
    page.AssignPage(pageNo);
    return chosen;
}

int32_t TobRecordsArray::LoadedSlot(int32_t pageNo, int32_t recordCount)
{
    int32_t slot = FindPage(pageNo);
    if (slot >= 0)
        return slot;
    slot = GetPageToUse(pageNo);
    TRecordsPage& page = *FSlots[static_cast<size_t>(slot)];
    try {
        page.LoadPage(pageNo, recordCount);
    } catch (...) {
        // A page that could not be read holds nothing and is free again.
        FPageMap.Delete(pageNo);
        page.AssignPage(-1);
        throw;
    }
    return slot;
}

void TobRecordsArray::EnsureAppendPage(int32_t recordCount)
{
    if (FAppendSlot != -1)
        return;
    if (static_cast<int64_t>(FSlotCount) * FRecordsPerPage < recordCount) {
        FEvicted = true;
        CheckWholeTable();
    }
    const int32_t lastPage = recordCount > 0 ? PageOf(recordCount - 1) : 0;
    if (recordCount > 0) {
        FAppendSlot = LoadedSlot(lastPage, recordCount);
    } else {
        const int32_t slot = FindPage(lastPage);
        FAppendSlot = slot >= 0 ? slot : GetPageToUse(lastPage);
    }
}

uint8_t* TobRecordsArray::GetRecordPtr(int32_t recordNo)
{
    const int32_t recordCount = FDataManager.GetRecordCount();
    if (FAppendSlot == -1)
        EnsureAppendPage(recordCount);
    const int32_t pageNo = PageOf(recordNo);
    int32_t slot;
    if (FPageMap.Count() == 1 && FPageMap.Key(0) == pageNo)
        slot = FPageMap.Value(0);
    else
        slot = LoadedSlot(pageNo, recordCount);
    TRecordsPage& page = *FSlots[static_cast<size_t>(slot)];
    // A cache that holds the whole table and never reused a page chooses no page by its last
    // use: the clock need not be read on every access (searches read records by the dozen).
    if (FWholeTable && !FEvicted && page.Contains(recordNo))
        return page.RecordAddress(recordNo);
    return page.GetRecordPtr(recordNo);
}

uint8_t* TobRecordsArray::AppendRecord(const uint8_t* image)
{
    CheckWholeTable();
    EnsureAppendPage(FDataManager.GetRecordCount());
    TRecordsPage* page = FSlots[static_cast<size_t>(FAppendSlot)].get();
    if (page->RecordCount() >= page->Capacity()) {
        FAppendSlot = GetPageToUse(page->PageNumber() + 1);
        page = FSlots[static_cast<size_t>(FAppendSlot)].get();
    }
    return page->AppendRecord(image);
}

void TobRecordsArray::DeleteRecord(int32_t recordNo)
{
    // The table's count is already lowered: the last record, about to go, is numbered by it.
    const int32_t last = FDataManager.GetRecordCount();
    EnsureAppendPage(last + 1);
    TRecordsPage* append = FSlots[static_cast<size_t>(FAppendSlot)].get();
    if (recordNo != last) {
        const uint8_t* lastRecord = append->GetRecordPtr(last);
        const int32_t slot = FindPage(PageOf(recordNo));
        if (slot >= 0 && FSlots[static_cast<size_t>(slot)]->Contains(recordNo))
            std::memcpy(FSlots[static_cast<size_t>(slot)]->GetRecordPtr(recordNo), lastRecord,
                static_cast<size_t>(append->RecordSize()));
    }
    append->DeleteLastRecord();
    if (append->RecordCount() == 0 && append->PageNumber() > 0) {
        const int32_t previous = append->PageNumber() - 1;
        FPageMap.Delete(append->PageNumber());
        append->AssignPage(-1);
        // Until the page before is read no append page is chosen: when the read fails, the
        // next operation chooses it again rather than appending to a page of no number.
        FAppendSlot = -1;
        FAppendSlot = LoadedSlot(previous, last);
    }
}

void TobRecordsArray::LockRecordPage(int32_t recordNo)
{
    GetRecordPtr(recordNo);
    const int32_t slot = FindPage(PageOf(recordNo));
    if (slot < 0)
        Raise("TobRecordsArray.LockRecordPage - Page is already unloaded.");
    ++FSlots[static_cast<size_t>(slot)]->FLockCount;
}

void TobRecordsArray::UnlockRecordPage(int32_t recordNo)
{
    const int32_t slot = FindPage(PageOf(recordNo));
    if (slot < 0)
        Raise("TobRecordsArray.UnlockRecordPage - Page is already unloaded.");
    TRecordsPage& page = *FSlots[static_cast<size_t>(slot)];
    if (page.FLockCount > 0)
        --page.FLockCount;
}

// ---------------------------------------------------------------------------------------------
// TobBufferLogArray

TobBufferLogArray::TobBufferLogArray(
    TAbstractFile* dataFile, int64_t headerSize, int32_t blockSize, TAbstractFile* blobFile)
    : FDataFile(dataFile)
    , FBLOBFile(blobFile)
    , FBlockSize(blockSize)
    , FHeaderSize(headerSize)
{
}

int64_t TobBufferLogArray::MaxBytes() const
{
    // Every table opens a log, most never grow near the limit: the free memory is read on the
    // first check, not at the open.
    if (FMaxBytes == 0)
        FMaxBytes = static_cast<int64_t>(std::min<uint64_t>(obAvailPhysMemory() / 20, INT64_MAX - 1)) + 1;
    return FMaxBytes;
}

void TobBufferLogArray::CheckParts(int32_t size, const BLOBPartType* parts, int32_t partCount) const
{
    // The runs must not reach past the block, else the flush would write foreign memory.
    if (partCount > 0 && !parts)
        Raise("TobBufferLogArray.AddEntry - Invalid BLOB part.");
    int64_t bytes = 0;
    for (int32_t i = 0; i < partCount; ++i) {
        if (parts[i].FirstBlock < 0 || parts[i].BlockCount < 0)
            Raise("TobBufferLogArray.AddEntry - Invalid BLOB part.");
        bytes += static_cast<int64_t>(parts[i].BlockCount) * FBlockSize;
    }
    if (bytes > size)
        Raise("TobBufferLogArray.AddEntry - BLOB parts exceed the data block.");
}

uint8_t* TobBufferLogArray::Reserve(int32_t size)
{
    // Images go back to back into the current chunk, else into the next one (kept from an
    // earlier commit when it is large enough).
    if (FChunk < static_cast<int32_t>(FChunks.size())
        && FChunks[static_cast<size_t>(FChunk)].Size - FChunkUsed >= size) {
        uint8_t* at = FChunks[static_cast<size_t>(FChunk)].Bytes.get() + FChunkUsed;
        FChunkUsed += size;
        return at;
    }
    const int32_t next = FChunk < static_cast<int32_t>(FChunks.size()) && FChunkUsed > 0 ? FChunk + 1 : FChunk;
    if (next == static_cast<int32_t>(FChunks.size()))
        FChunks.emplace_back();
    TChunk& chunk = FChunks[static_cast<size_t>(next)];
    if (chunk.Size < size) {
        const int32_t bytes = std::max(size, ChunkBytes);
        try {
            chunk.Bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bytes));
        } catch (const std::bad_alloc&) {
            Raise("TobBufferLogArray.AddEntry - Unable to allocate memory.");
        }
        chunk.Size = bytes;
    }
    FChunk = next;
    FChunkUsed = size;
    return chunk.Bytes.get();
}

TobBufferLogEntry& TobBufferLogArray::Queue(
    TobLogEntryKind kind, int32_t size, int32_t recordNo, const BLOBPartType* parts, int32_t partCount)
{
    if (FCount == static_cast<int32_t>(FEntryBlocks.size()) * EntryBlock)
        FEntryBlocks.push_back(std::make_unique<TobBufferLogEntry[]>(static_cast<size_t>(EntryBlock)));
    TobBufferLogEntry& entry = FEntryBlocks[static_cast<size_t>(FCount / EntryBlock)][static_cast<size_t>(FCount % EntryBlock)];
    entry = TobBufferLogEntry {};
    entry.Tick = obTickCount();
    entry.RecordNo = recordNo;
    entry.Kind = kind;
    entry.Size = std::max(size, 0);
    entry.FirstPart = static_cast<int32_t>(FParts.size());
    if (kind == lekBLOB && partCount > 0) {
        FParts.insert(FParts.end(), parts, parts + partCount);
        entry.PartCount = partCount;
    }
    ++FCount;
    FBufferedBytes += entry.Size;
    return entry;
}

void TobBufferLogArray::NoteNewest(int32_t recordNo, int32_t entry) const
{
    if (2 * (FNewestCount + 1) > static_cast<int32_t>(FNewest.size())) {
        // Twice the slots, the table filled anew.
        std::vector<TNewestSlot> old;
        old.swap(FNewest);
        FNewest.assign(std::max<size_t>(64, 2 * old.size()), TNewestSlot {NoRecord, 0});
        FNewestCount = 0;
        for (const TNewestSlot& slot : old)
            if (slot.RecordNo != NoRecord)
                NoteNewest(slot.RecordNo, slot.Entry);
    }
    const size_t mask = FNewest.size() - 1;
    for (size_t i = (static_cast<uint32_t>(recordNo) * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
        TNewestSlot& slot = FNewest[i];
        if (slot.RecordNo == recordNo) {
            slot.Entry = entry;
            return;
        }
        if (slot.RecordNo == NoRecord) {
            slot = {recordNo, entry};
            ++FNewestCount;
            return;
        }
    }
}

void TobBufferLogArray::ForgetIndex() const
{
    // A large table is given up rather than cleared slot by slot at every commit.
    if (FNewest.size() > 4 * static_cast<size_t>(KeptEntries))
        std::vector<TNewestSlot>().swap(FNewest);
    else if (FNewestCount > 0)
        std::fill(FNewest.begin(), FNewest.end(), TNewestSlot {NoRecord, 0});
    FNewestCount = 0;
    FIndexedEntries = 0;
}

void TobBufferLogArray::IndexNewEntries() const
{
    // Entries are indexed when a record is looked for, not as they are queued: most logs are
    // written out without a look-up.
    for (; FIndexedEntries < Count(); ++FIndexedEntries) {
        const TobBufferLogEntry& entry = Entry(FIndexedEntries);
        if (entry.Kind == lekRecord)
            NoteNewest(entry.RecordNo, FIndexedEntries);
    }
}

void TobBufferLogArray::AddEntry(TobLogEntryKind kind, const void* block, int32_t size, int32_t recordNo,
    const BLOBPartType* parts, int32_t partCount)
{
    if (kind == lekBLOB)
        CheckParts(size, parts, partCount);
    uint8_t* data = size > 0 ? Reserve(size) : nullptr;
    if (size > 0)
        std::memcpy(data, block, static_cast<size_t>(size));
    Queue(kind, size, recordNo, parts, partCount).Data = data;
}

void TobBufferLogArray::AddEntry(TobLogEntryKind kind, std::unique_ptr<uint8_t[]> block, int32_t size,
    int32_t recordNo, const BLOBPartType* parts, int32_t partCount)
{
    if (kind == lekBLOB)
        CheckParts(size, parts, partCount);
    FOwned.reserve(FOwned.size() + 1);
    TobBufferLogEntry& entry = Queue(kind, size, recordNo, parts, partCount);
    entry.Data = block.get();
    entry.Owned = true;
    FOwned.push_back(std::move(block));
}

bool TobBufferLogArray::FindRecord(int32_t recordNo, const uint8_t*& block, int32_t& size) const
{
    block = nullptr;
    size = 0;
    if (Count() == 0)
        return false;
    IndexNewEntries();
    if (FNewestCount == 0)
        return false;
    const size_t mask = FNewest.size() - 1;
    for (size_t i = (static_cast<uint32_t>(recordNo) * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
        const TNewestSlot& slot = FNewest[i];
        if (slot.RecordNo == NoRecord)
            return false;
        if (slot.RecordNo == recordNo) {
            const TobBufferLogEntry& entry = Entry(slot.Entry);
            block = entry.Data;
            size = entry.Size;
            return true;
        }
    }
}

bool TobBufferLogArray::FlushIfDue()
{
    if (Count() == 0)
        return false;
    const bool due = BufferedBytes() >= MaxBytes() || Count() >= MaxEntries
        || obTickCount() - Entry(0).Tick > MaxAgeMs;
    if (!due)
        return false;
    FlushBuffers();
    return true;
}

void TobBufferLogArray::FlushBuffers()
{
    WriteBuffers();
    SetCount(0);
}

void TobBufferLogArray::WriteBuffers()
{
    // Record writes that follow each other in the queue and in the file go out as one write:
    // straight from the log's chunks while they lie back to back there too, else gathered.
    const uint8_t* runData = nullptr;
    size_t runSize = 0;
    int64_t runPosition = 0;
    std::vector<uint8_t> gathered;
    auto writeRun = [&] {
        if (runSize == 0)
            return;
        if (!FDataFile)
            Raise("TobBufferLogArray.FlushBuffers - the table's data file is not open.");
        const uint8_t* bytes = gathered.empty() ? runData : gathered.data();
        if (FDataFile->GetPosition() != runPosition)
            FDataFile->Seek(runPosition, soFromBeginning);
        const int64_t written = FDataFile->Write(bytes, static_cast<int64_t>(runSize));
        if (written != static_cast<int64_t>(runSize))
            Raise("TobBufferLogArray.FlushBuffers - error writing data to table file, xx = "
                + std::to_string(written) + ", bc = " + std::to_string(runSize));
        runSize = 0;
        gathered.clear();
    };
    constexpr size_t MaxRun = 1 << 20;
    for (int32_t i = 0; i < FCount; ++i) {
        const TobBufferLogEntry& entry = Entry(i);
        // A write of nothing is skipped: a disk file takes it as the order to end the file.
        if (entry.Kind == lekRecord) {
            if (entry.Size <= 0)
                continue;
            const int64_t position = static_cast<int64_t>(entry.Size) * entry.RecordNo + FHeaderSize;
            if (runSize > 0 && (position != runPosition + static_cast<int64_t>(runSize) || runSize >= MaxRun))
                writeRun();
            if (runSize == 0) {
                runPosition = position;
                runData = entry.Data;
            } else if (gathered.empty() && entry.Data != runData + runSize) {
                gathered.assign(runData, runData + runSize);
            }
            if (!gathered.empty())
                gathered.insert(gathered.end(), entry.Data, entry.Data + entry.Size);
            runSize += static_cast<size_t>(entry.Size);
            continue;
        }
        writeRun();
        if (!FBLOBFile)
            Raise("TobBufferLogArray.FlushBuffers - the table's blob file is not open.");
        int64_t offset = 0;
        const BLOBPartType* parts = Parts(entry);
        for (int32_t p = 0; p < entry.PartCount; ++p) {
            const BLOBPartType& part = parts[p];
            const int64_t bytes = static_cast<int64_t>(part.BlockCount) * FBlockSize;
            if (bytes <= 0)
                continue;
            FBLOBFile->Seek(static_cast<int64_t>(part.FirstBlock) * FBlockSize, soFromBeginning);
            const int64_t written = FBLOBFile->Write(entry.Data + offset, bytes);
            if (written != bytes)
                Raise("TobBufferLogArray.FlushBuffers - error writing data to blob file, xx = "
                    + std::to_string(written) + ", bc = " + std::to_string(bytes));
            offset += bytes;
        }
    }
    writeRun();
}

void TobBufferLogArray::SetCount(int32_t n)
{
    if (n >= Count())
        return;
    n = std::max(n, 0);
    if (n == 0) {
        // The log is emptied at every commit: it keeps its storage for the next one, up to a
        // few thousand entries and a few chunks.
        FCount = 0;
        if (FEntryBlocks.size() > static_cast<size_t>(KeptEntries / EntryBlock))
            FEntryBlocks.resize(static_cast<size_t>(KeptEntries / EntryBlock));
        FParts.clear();
        if (FParts.capacity() > static_cast<size_t>(KeptEntries))
            std::vector<BLOBPartType>().swap(FParts);
        if (FChunks.size() > static_cast<size_t>(KeptChunks))
            FChunks.resize(static_cast<size_t>(KeptChunks));
        FChunk = 0;
        FChunkUsed = 0;
        FOwned.clear();
        FBufferedBytes = 0;
        ForgetIndex();
        return;
    }
    // The chunks are filled again from where the first dropped copy lies; blocks taken over
    // by dropped entries are freed.
    size_t owned = FOwned.size();
    bool chunkFound = false;
    for (int32_t i = n; i < FCount; ++i) {
        const TobBufferLogEntry& entry = Entry(i);
        FBufferedBytes -= entry.Size;
        if (entry.Owned) {
            --owned;
            continue;
        }
        for (size_t c = 0; !chunkFound && entry.Data && c < FChunks.size(); ++c) {
            const uint8_t* bytes = FChunks[c].Bytes.get();
            if (entry.Data >= bytes && entry.Data < bytes + FChunks[c].Size) {
                FChunk = static_cast<int32_t>(c);
                FChunkUsed = static_cast<int32_t>(entry.Data - bytes);
                chunkFound = true;
            }
        }
    }
    FOwned.resize(owned);
    FParts.resize(static_cast<size_t>(Entry(n).FirstPart));
    FCount = n;
    ForgetIndex();
}

} // namespace quill
