// TQuillDataManager: adding, changing and deleting records with index upkeep, and the
// enciphering of records with their check texts.
#include "db/tables/QuillDataManager.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblDECUtil.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <numeric>
#include <cstring>
#include <random>

namespace quill {

using namespace platform;

namespace {

// Throws a platform::Exception carrying the text and never returns, so callers such as
// CountBufferCrc may end in a call to it without a return statement.
[[noreturn]] void Raise(const std::string& text)
{
    throw platform::Exception(text);
}

// Tables with more than this many records keep every index in step on each change, and
// BeginRecordOperation builds any unbuilt index for them.
constexpr int32_t BurstTableLimit = 10;
// Two changes less than this many ticks apart count as part of one burst in
// ShouldMaintainAllIndexes.
constexpr uint32_t BurstWindowMs = 1000;
// Changes allowed in one burst on a small table before only the current index is kept up to date.
constexpr int32_t BurstChangeLimit = 100;
// Passed as the record number by operations that have no existing record to check, such as
// additions.
constexpr int32_t NoRecord = -1;

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

const uint8_t* TQuillDataManager::GetRecordPtr(int32_t recordNo)
{
    // Takes the lock only for the range check and the lookup in the record cache.
    TLockGuard guard(*this);
    return LockedRecordPtr(recordNo);
}

// The caller must already hold the lock. Raises when there is no record cache or the number is
// outside 0..RecordCount-1; for example, record 5 of a 5-record table raises.
const uint8_t* TQuillDataManager::LockedRecordPtr(int32_t recordNo)
{
    if (!FRecords || recordNo < 0 || recordNo >= FTableHeader.RecordCount)
        Raise("Error in TQuillDataManager.GetRecordPtr - invalid record number " + std::to_string(recordNo));
    return FRecords->GetRecordPtr(recordNo);
}

void TQuillDataManager::ReadRecord(int32_t recordNo, uint8_t* buffer)
{
    TLockGuard guard(*this);
    // The buffer must hold at least RecordSize bytes.
    std::memcpy(buffer, LockedRecordPtr(recordNo), static_cast<size_t>(FLayout.RecordSize));
}

// Returns a pointer to the first record of the cached page that holds recordNo, with that page's
// first record number and record count. If the page is not cached, does not hold the record, or
// uses a different record size, it returns just the one record (first = recordNo, count = 1).
const uint8_t* TQuillDataManager::GetRecordPage(int32_t recordNo, int32_t& first, int32_t& count)
{
    TLockGuard guard(*this);
    const uint8_t* record = LockedRecordPtr(recordNo);
    const int32_t slot = FRecords->FindPage(FRecords->PageOf(recordNo));
    const TRecordsPage* page = slot >= 0 ? FRecords->Page(slot) : nullptr;
    if (page == nullptr || !page->Contains(recordNo) || page->RecordSize() != FLayout.RecordSize) {
        first = recordNo;
        count = 1;
        return record;
    }
    first = page->FirstRecord();
    count = page->RecordCount();
    // Steps back from the record to the page start. For example, record 37 on a page whose first
    // record is 32, with a record size of 100, gives a pointer 500 bytes earlier.
    return record - static_cast<size_t>(recordNo - first) * static_cast<size_t>(FLayout.RecordSize);
}

std::vector<uint8_t> TQuillDataManager::NewRecordBuffer() const
{
    // Eight bytes of zero padding follow the record, and every field starts as null.
    std::vector<uint8_t> buffer(static_cast<size_t>(FLayout.RecordSize) + 8, 0);
    for (int32_t f = 0; f < FLayout.FieldCount(); ++f)
        FLayout.SetNull(buffer.data(), f, true);
    return buffer;
}

// Checks shared by the three record operations; a table of more than 10 records then builds
// every index that is not built, so that larger tables keep every index in order.
void TQuillDataManager::BeginRecordOperation(const char* method, const uint8_t* record, int32_t recordNo)
{
    // The message is put together only when it is raised: this runs for every record.
    auto fail = [method](const std::string& what) {
        // The text is built only on failure, so the checks below cost nothing when they pass.
        Raise(std::string("Error in TQuillDataManager.") + method + " - " + what);
    };
    if (!FOpen || !FRecords)
        fail("table is not opened.");
    if (FReadOnly)
        fail("table is read-only.");
    // Only deletions may come without a buffer; obDeleteRecords also identifies itself as
    // "obDeleteRecord".
    if (!record && std::string_view(method) != "obDeleteRecord")
        fail("record buffer is nil.");
    // NoRecord skips the range check, since an addition has no record number yet.
    if (recordNo != NoRecord && (recordNo < 0 || recordNo >= FTableHeader.RecordCount))
        fail("invalid record number " + std::to_string(recordNo));
    if (FTableHeader.RecordCount > BurstTableLimit)
        BuildAllIndexes();
    // Counted only after every check has passed, so a rejected operation leaves the mark
    // unchanged.
    ++FChangeMark;
}

// Decides whether every built index is updated or only the current one. Tables above 10 records
// always update all. Otherwise each change within 1000 ticks of the previous one raises
// FBurstCount, and a longer gap resets it to 0. After a reset, 100 quick changes still update all
// indexes, and the 101st quick one (count 101) returns false. The unsigned subtraction gives the
// right gap even when the tick counter wraps.
bool TQuillDataManager::ShouldMaintainAllIndexes()
{
    if (FTableHeader.RecordCount > BurstTableLimit)
        return true;
    const uint32_t now = obTickCount();
    bool all = true;
    if (now - FLastChangeTick < BurstWindowMs) {
        ++FBurstCount;
        all = FBurstCount <= BurstChangeLimit;
    } else {
        FBurstCount = 0;
    }
    // Updated on every call, so the window is measured from the latest change, not from the start
    // of the burst.
    FLastChangeTick = now;
    return all;
}

void TQuillDataManager::DecipherRecord(uint8_t* record)
{
    // Direction 0 deciphers in place and then checks the record's CRC text.
    if (FTableHeader.Encrypted)
        ChangeBufferEncryption(record, 0);
}

namespace {

// The record image that goes to the file: an enciphered copy for an enciphered table.
class TRecordImage {
public:
    // For a plain table, FData points at the caller's record and no copy is made, so that buffer
    // must outlive the image. For an enciphered table, a private copy is enciphered and the
    // caller's buffer stays plain.
    TRecordImage(TQuillDataManager& owner, const uint8_t* record, int32_t size, bool encrypted)
    {
        if (!encrypted) {
            FData = record;
            return;
        }
        FCopy.assign(record, record + size);
        owner.ChangeBufferEncryption(FCopy.data(), 1);
        FData = FCopy.data();
    }
    const uint8_t* Data() const { return FData; }

private:
    const uint8_t* FData;
    std::vector<uint8_t> FCopy;
};

} // namespace

int32_t TQuillDataManager::obAddRecord(const uint8_t* record, int32_t currentIndex)
{
    TLockGuard guard(*this);
    // Additions pass NoRecord, so only the open, writable and non-null buffer checks apply.
    BeginRecordOperation("obAddRecord", record, NoRecord);
    // Enciphering fails before anything changed.
    const TRecordImage image(*this, record, FLayout.RecordSize, FTableHeader.Encrypted != 0);
    // Read before the append, which raises RecordCount; this is the new record's number.
    const int32_t recordNo = FTableHeader.RecordCount;
    const int32_t result = AppendToCacheAndIndexes(record, currentIndex);
    WriteAppendedImages(image.Data(), recordNo, 1);
    FlushIfDue();
    // Returns the new record's position in the current index; it is 0 when that index is not
    // built.
    return result;
}

void TQuillDataManager::obAddRecords(const uint8_t* records, int32_t count, int32_t currentIndex)
{
    TLockGuard guard(*this);
    // A non-positive count returns before any check, so it succeeds even on a closed or read-only
    // table.
    if (count <= 0)
        return;
    // Only the first record's pointer is checked for null, and only once for the whole batch.
    BeginRecordOperation("obAddRecord", records, NoRecord);
    const int32_t size = FLayout.RecordSize;
    const int32_t first = FTableHeader.RecordCount;
    // Plain images of a table no other process reads go into its memory file together.
    const bool together = FTableHeader.Encrypted == 0 && FScratchTable && FStoreMode == tsmMemory;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* record = records + static_cast<size_t>(k) * static_cast<size_t>(size);
        const TRecordImage image(*this, record, size, FTableHeader.Encrypted != 0);
        const int32_t recordNo = FTableHeader.RecordCount;
        AppendToCacheAndIndexes(record, currentIndex);
        if (!together)
            WriteAppendedImages(image.Data(), recordNo, 1);
    }
    // The caller's own buffer goes out here, which is possible because the images of a plain table
    // are the records themselves.
    if (together)
        WriteAppendedImages(records, first, count);
    FlushIfDue();
}

// Appends the record to the cache and inserts its number into each index that is kept up to date.
// Returns the insertion position in currentIndex.
int32_t TQuillDataManager::AppendToCacheAndIndexes(const uint8_t* record, int32_t currentIndex)
{
    const int32_t id = FLayout.RecordId(record);
    // A scratch table's records take ids that only grow (nothing sets its next id): an index
    // that starts with the id takes a record of a new id at its end.
    const bool newestId = FScratchTable && id > FTableHeader.LastRecordId;
    // LastRecordId follows the largest id seen, and never goes down.
    if (id >= FTableHeader.LastRecordId)
        FTableHeader.LastRecordId = id;
    CountChange();
    const int32_t recordNo = FTableHeader.RecordCount;
    // Applies only when the cache holds the whole table. For example, 4 slots of 256 records hold
    // 1024; adding record 1024 needs 1025 and grows the cache first.
    if (FRecords->WholeTable()
        && static_cast<int64_t>(FRecords->SlotCount()) * FRecords->RecordsPerPage() < recordNo + 1)
        GrowRecordCache(); // before the table outgrows the pages
    FRecords->AppendRecord(record);
    ++FTableHeader.RecordCount;
    // Asked after RecordCount has grown, so a table that goes from 10 to 11 records already counts
    // as large.
    const bool all = ShouldMaintainAllIndexes();
    int32_t result = 0;
    for (int32_t i = 0; i < IndexCount(); ++i) {
        TQuillIndex& index = *FIndexes[static_cast<size_t>(i)];
        // A skipped index is marked unbuilt so it is built again later rather than left out of
        // order.
        if (!index.Built || (i != currentIndex && !all)) {
            index.Built = false;
            continue;
        }
        const bool idFirst = index.Header.IndexFieldCount > 0 && index.Header.FieldNumbers[0] == -1;
        // The record's number is also its position at the end, clamped to the list length.
        // Otherwise the record is placed after every equal key, and a negative search result is
        // clamped to 0.
        const int32_t p = newestId && idFirst
            ? std::min(recordNo, index.Records.Count())
            : std::max(SearchPosition(index, record, TQuillKeyBound::AfterLast, -1, recordNo), 0);
        index.Records.Insert(p, recordNo);
        if (i == currentIndex)
            result = p;
    }
    return result;
}

// Writes the images straight into the memory file of a scratch table when possible. Otherwise it
// queues one log entry per record, numbered recordNo, recordNo+1, and so on.
void TQuillDataManager::WriteAppendedImages(const uint8_t* images, int32_t recordNo, int32_t count)
{
    const int32_t size = FLayout.RecordSize;
    if (FScratchTable && FStoreMode == tsmMemory && FBufferLog->Count() == 0 && FDataFile) {
        // Only while nothing is queued: a queued older image of a record would be written over
        // this one at the next commit.
        const int64_t position = FLayout.HeaderSize + static_cast<int64_t>(recordNo) * size;
        // Consecutive appends leave the file at the right place, so they skip the seek.
        if (FDataFile->GetPosition() != position)
            FDataFile->Seek(position, soFromBeginning);
        const int64_t bytes = static_cast<int64_t>(size) * count;
        const int64_t written = FDataFile->Write(images, bytes);
        // A short write raises; by then the cache and indexes already contain the records.
        if (written != bytes)
            Raise("TQuillDataManager.obAddRecord - error writing data to table file, xx = " + std::to_string(written)
                + ", bc = " + std::to_string(bytes));
        return;
    }
    for (int32_t k = 0; k < count; ++k)
        FBufferLog->AddEntry(lekRecord, images + static_cast<size_t>(k) * static_cast<size_t>(size), size, recordNo + k);
}

// Grows the memory file of a scratch table ahead of time to fit count more records. For example,
// 10 records plus 5 more, with a 512-byte header and 100-byte records, reserve 2012 bytes.
void TQuillDataManager::ReserveRecords(int32_t count)
{
    TLockGuard guard(*this);
    if (!FScratchTable || FStoreMode != tsmMemory || !FDataFile || count <= 0)
        return;
    FDataFile->Reserve(
        FLayout.HeaderSize + (static_cast<int64_t>(FTableHeader.RecordCount) + count) * FLayout.RecordSize);
}

int32_t TQuillDataManager::obModifyRecord(const uint8_t* record, int32_t currentIndex, int32_t recordNo)
{
    TLockGuard guard(*this);
    BeginRecordOperation("obModifyRecord", record, recordNo);
    // Enciphering is done before any change, so a failure there leaves the table untouched.
    const TRecordImage image(*this, record, FLayout.RecordSize, FTableHeader.Encrypted != 0);
    const int32_t id = FLayout.RecordId(record);
    if (id >= FTableHeader.LastRecordId)
        FTableHeader.LastRecordId = id;
    CountChange();
    const uint8_t* cached = FRecords->GetRecordPtr(recordNo);
    // The old bytes are copied before the cache is overwritten, so each index can compare the new
    // keys with the old ones.
    const std::vector<uint8_t> old(cached, cached + FLayout.RecordSize);
    const bool all = ShouldMaintainAllIndexes();
    const int32_t count = FTableHeader.RecordCount;
    int32_t result = 0;
    for (int32_t i = 0; i < IndexCount(); ++i) {
        TQuillIndex& index = *FIndexes[static_cast<size_t>(i)];
        if (!index.Built || (i != currentIndex && !all)) {
            index.Built = false;
            continue;
        }
        int32_t position;
        // Equal keys keep the record's place in this index; the lookup only finds that position.
        if (obCompareRecordKeys(index.Header, FLayout, record, old.data()) == 0) {
            position = FindRecordInIndex(i, recordNo, count);
        } else {
            const int32_t from = FindRecordInIndex(i, recordNo, count);
            if (from < 0)
                Raise("TQuillDataManager.obModifyRecord - invalid record Number, recPos = " + std::to_string(recordNo));
            // The insertion point after every equal key, found while the list still holds the
            // record at from. A result of from or from+1 therefore means it is already in order.
            const int32_t to = SearchPosition(index, record, TQuillKeyBound::AfterLast, -1, count);
            position = from;
            if (to != from && to != from + 1) {
                index.Records.MoveItem(from, to);
                // Removing the entry at from shifts later entries down by one. For example, from 2
                // to 6 leaves the record at position 5.
                position = to > from ? to - 1 : to;
            }
        }
        if (i == currentIndex)
            result = position;
    }
    // The cache is given the new bytes only after every index has been placed. The log gets the
    // image, which is enciphered for an enciphered table.
    std::memcpy(FRecords->GetRecordPtr(recordNo), record, static_cast<size_t>(FLayout.RecordSize));
    FBufferLog->AddEntry(lekRecord, image.Data(), FLayout.RecordSize, recordNo);
    FlushIfDue();
    return result;
}

int32_t TQuillDataManager::obDeleteRecord(int32_t currentIndex, int32_t recordNo)
{
    TLockGuard guard(*this);
    // Checked before BeginRecordOperation so the message names the record position.
    if (recordNo < 0 || recordNo >= FTableHeader.RecordCount)
        Raise("TQuillDataManager.obDeleteRecord - invalid record Number, recPos = " + std::to_string(recordNo));
    BeginRecordOperation("obDeleteRecord", nullptr, recordNo);
    const int32_t n = FTableHeader.RecordCount;
    const int32_t last = n - 1;
    std::vector<uint8_t> lastRecord;
    // The last record will fill the freed slot, so its bytes are copied before anything changes.
    if (recordNo < last) {
        const uint8_t* cached = FRecords->GetRecordPtr(last);
        lastRecord.assign(cached, cached + FLayout.RecordSize);
    }
    // An image is enciphered only when a record actually moves. With no move, the image holds no
    // data and is not logged.
    const TRecordImage image(
        *this, lastRecord.empty() ? nullptr : lastRecord.data(), FLayout.RecordSize, FTableHeader.Encrypted && !lastRecord.empty());
    CountChange();
    const bool all = ShouldMaintainAllIndexes();
    int32_t result = 0;
    for (int32_t i = 0; i < IndexCount(); ++i) {
        TQuillIndex& index = *FIndexes[static_cast<size_t>(i)];
        if (!index.Built || (i != currentIndex && !all)) {
            index.Built = false;
            continue;
        }
        const int32_t position = FindRecordInIndex(i, recordNo, n);
        if (position < 0) {
            index.Built = false;
            Raise("TQuillDataManager.obDeleteRecord - invalid record Number, recPos = " + std::to_string(recordNo));
        }
        if (recordNo < last) {
            // The last record's entry now refers to its new number, recordNo. Its index position
            // is returned for currentIndex; it stays 0 when no record moves.
            const int32_t lastPosition = FindRecordInIndex(i, last, n);
            if (lastPosition < 0) {
                index.Built = false;
                // The index is marked unbuilt before raising, so the next use builds it again.
                Raise("TQuillDataManager.obDeleteRecord - invalid record Number, last = " + std::to_string(last));
            }
            index.Records.Set(lastPosition, recordNo);
            if (i == currentIndex)
                result = lastPosition;
        }
        index.Records.Delete(position);
    }
    --FTableHeader.RecordCount;
    if (recordNo < last)
        FBufferLog->AddEntry(lekRecord, image.Data(), FLayout.RecordSize, recordNo);
    FRecords->DeleteRecord(recordNo);
    FlushIfDue();
    return result;
}

// recordNos are numbers from before any deletion. Returns, for each of those old numbers, the
// record's new number, or -1 for a deleted one.
std::vector<int32_t> TQuillDataManager::obDeleteRecords(int32_t currentIndex, const std::vector<int32_t>& recordNos)
{
    TLockGuard guard(*this);
    const int32_t n = FTableHeader.RecordCount;
    std::vector<int32_t> numberOf(static_cast<size_t>(std::max(n, 0)));
    std::iota(numberOf.begin(), numberOf.end(), 0);
    for (int32_t recordNo : recordNos) {
        // Out-of-range and repeated numbers raise before anything changes.
        if (recordNo < 0 || recordNo >= n || numberOf[static_cast<size_t>(recordNo)] < 0)
            Raise("TQuillDataManager.obDeleteRecords - invalid record Number, recPos = " + std::to_string(recordNo));
        numberOf[static_cast<size_t>(recordNo)] = -1;
    }
    // An empty list returns the identity map without checking that the table is open or writable.
    if (recordNos.empty())
        return numberOf;
    BeginRecordOperation("obDeleteRecord", nullptr, NoRecord);
    // Where each deletion takes place: the record's number at that moment, after the moves of
    // the deletions before it. numberOf follows every record, holderOf every slot.
    std::iota(numberOf.begin(), numberOf.end(), 0);
    std::vector<int32_t> holderOf(numberOf);
    std::vector<int32_t> slots;
    slots.reserve(recordNos.size());
    int32_t count = n;
    // Worked example with n=5 and deletions {1,3}: record 1 frees slot 1, and record 4 moves into
    // it (numberOf[4]=1). Record 3 is then in the last slot, so nothing moves. The result is
    // [0,-1,2,-1,1] and the slots are [1,3].
    for (int32_t recordNo : recordNos) {
        const int32_t slot = numberOf[static_cast<size_t>(recordNo)];
        const int32_t last = --count;
        const int32_t moved = holderOf[static_cast<size_t>(last)];
        if (slot < last) {
            holderOf[static_cast<size_t>(slot)] = moved;
            numberOf[static_cast<size_t>(moved)] = slot;
        }
        numberOf[static_cast<size_t>(recordNo)] = -1;
        slots.push_back(slot);
    }
    // A table that ends small keeps the burst rules of single deletions.
    if (count < BurstTableLimit) {
        for (int32_t slot : slots)
            obDeleteRecord(currentIndex, slot);
        return numberOf;
    }
    // The same moves as obDeleteRecord, but leaving the index arrays alone until the end.
    try {
        for (int32_t slot : slots) {
            const int32_t last = FTableHeader.RecordCount - 1;
            std::vector<uint8_t> lastRecord;
            if (slot < last) {
                const uint8_t* cached = FRecords->GetRecordPtr(last);
                lastRecord.assign(cached, cached + FLayout.RecordSize);
            }
            const TRecordImage image(*this, lastRecord.empty() ? nullptr : lastRecord.data(), FLayout.RecordSize,
                FTableHeader.Encrypted && !lastRecord.empty());
            CountChange();
            --FTableHeader.RecordCount;
            if (slot < last)
                FBufferLog->AddEntry(lekRecord, image.Data(), FLayout.RecordSize, slot);
            FRecords->DeleteRecord(slot);
        }
    } catch (...) {
        // The arrays no longer match the records: they are built again when next used.
        for (auto& index : FIndexes)
            index->Built = false;
        // The exception is rethrown after every index has been marked unbuilt.
        throw;
    }
    // An entry keeps its place while its record moves, so each array loses the deleted
    // records' entries and renumbers the rest, in one pass.
    const int32_t removed = static_cast<int32_t>(recordNos.size());
    for (auto& index : FIndexes) {
        if (!index->Built)
            continue;
        // Each array must hold n entries before and n minus the deleted count after renumbering.
        // Anything else, or a false result from Renumber, marks the index unbuilt.
        if (index->Records.Count() != n || !index->Records.Renumber(numberOf)
            || index->Records.Count() != n - removed)
            index->Built = false;
    }
    FlushIfDue();
    return numberOf;
}

// ---------------------------------------------------------------------------------------------
// Encryption

std::string TQuillDataManager::CountBufferCrc(const void* buffer, int32_t length)
{
    // The CRC-32 text in the default format, cut to at most 12 characters. A hashing error is
    // raised again with this class's message.
    try {
        std::string text = THash::HashBuffer(THash_CRC32::Class(), buffer, length, nullptr, fmtDEFAULT);
        if (text.size() > 12)
            text.resize(12);
        return text;
    } catch (const platform::Exception&) {
        Raise("Error in TQuillDataManager.CountBufferCrc - crc calc error, encoding");
    }
}

bool TQuillDataManager::CheckBufferCrc(const void* buffer, int32_t length, std::string_view storedText)
{
    // An empty stored text never matches.
    if (storedText.empty())
        return false;
    const std::string text = CountBufferCrc(buffer, length);
    // Matches when the stored text is a prefix of the computed one, so a text shortened to fit its
    // field still matches. A stored text longer than the computed one never matches.
    return text.size() >= storedText.size() && text.compare(0, storedText.size(), storedText) == 0;
}

TCipher_Rijndael& TQuillDataManager::Cipher()
{
    // One keyed cipher started again from its initial vector for every value: the same bytes
    // as a fresh cipher per value, without the key set-up each time.
    if (!FCipher)
        FCipher = std::make_unique<TCipher_Rijndael>(FPassword);
    FCipher->ResetChain();
    return *FCipher;
}

// Direction 1 writes the CRC text into the record and then enciphers; any other value deciphers
// and checks. Only the first DataSize bytes are touched.
void TQuillDataManager::ChangeBufferEncryption(uint8_t* record, int32_t direction)
{
    if (!record)
        Raise("Error in TQuillDataManager.ChangeBufferEncryption - buffer 0 pointer.");
    const int32_t size = FLayout.DataSize;
    if (direction == 1) {
        const std::string crc = CountBufferCrc(record, size);
        // The whole field is cleared so no old bytes remain after a shorter text.
        std::memset(record + FLayout.CRCOffset, 0, CRCTextSize);
        obWriteShortString(record + FLayout.CRCOffset, CRCTextSize, crc);
        try {
            Cipher().EncryptBuffer(record, record, size);
        } catch (const platform::Exception&) {
            Raise("Error in TQuillDataManager.ChangeBufferEncryption - encoding error.");
        }
        return;
    }
    try {
        Cipher().DecryptBuffer(record, record, size);
    } catch (const platform::Exception&) {
        Raise("Error in TQuillDataManager.ChangeBufferEncryption - decoding error.");
    }
    bool ok = true;
    const std::string stored = obReadShortString(record + FLayout.CRCOffset, CRCTextSize, ok);
    // A field that cannot be read, or a CRC that does not match, is reported through obTableError
    // with the table name converted from CP-1252 to UTF-8.
    if (!ok || !CheckBufferCrc(record, size, stored))
        obTableError("Error in TQuillDataManager.ChangeBufferEncryption - crc calc error, decoding 2 (table '"
            + Cp1252ToUtf8(FTableName) + "')");
}

namespace {

constexpr char CheckMagic[] = "QK";
constexpr uint8_t CheckTag[4] = {'Q', 'T', 'B', 'L'};

} // namespace

// The password check of an enciphered table: "QK" and one cipher block holding eight random
// bytes, their CRC-32 and a tag, enciphered with the table password. A wrong password
// deciphers it to bytes whose CRC and tag do not match.
std::string TQuillDataManager::PasswordCheckValue()
{
    // Sixteen bytes, which is one Rijndael block.
    uint8_t block[16];
    std::random_device device;
    StoreLE32(block, device());
    StoreLE32(block + 4, device());
    // Standard CRC-32 of the eight random bytes: all-ones start and final inversion, stored
    // little-endian.
    StoreLE32(block + 8, UpdateCrc32(0xFFFFFFFFu, block, 8) ^ 0xFFFFFFFFu);
    std::memcpy(block + 12, CheckTag, 4);
    Cipher().EncryptBuffer(block, block, 16);
    // The result is the 2 magic bytes followed by the 16 enciphered bytes.
    std::string value(CheckMagic, 2);
    value.append(reinterpret_cast<const char*>(block), 16);
    return value;
}

bool TQuillDataManager::PasswordCheckMatches(std::string_view check)
{
    // Only the size is checked before deciphering; the two leading magic bytes are skipped, not
    // compared.
    if (check.size() != PasswordCheckSize)
        return false;
    uint8_t block[16];
    std::memcpy(block, check.data() + 2, 16);
    Cipher().DecryptBuffer(block, block, 16);
    return std::memcmp(block + 12, CheckTag, 4) == 0
        && LoadLE32(block + 8) == (UpdateCrc32(0xFFFFFFFFu, block, 8) ^ 0xFFFFFFFFu);
}

// Opens the table's files for a question about its header: a <table>.dat cut inside its records
// still answers, as the repair that is to follow reads it.
bool TQuillDataManager::OpenFilesForHeader()
{
    // The previous repair flag is restored on both the normal and the exception path.
    const bool repair = FRepairMode;
    FRepairMode = true;
    try {
        const bool found = OpenFiles(false);
        FRepairMode = repair;
        return found;
    } catch (...) {
        FRepairMode = repair;
        throw;
    }
}

bool TQuillDataManager::CheckPassword()
{
    TLockGuard guard(*this);
    // An empty password never passes.
    if (FPassword.empty())
        return false;
    // Files are opened only if none are open, and only those opened here are closed again.
    const bool opened = !FDataFile;
    if (opened) {
        try {
            if (!OpenFilesForHeader())
                return false;
        } catch (const platform::Exception&) {
            CloseFiles();
            return false;
        }
    }
    bool ok = true;
    try {
        // An unenciphered table accepts any non-empty password.
        if (FTableHeader.Encrypted) {
            // Tables with no check value skip this test and rely on the first record alone.
            if (!FCheckValue.empty() && !PasswordCheckMatches(FCheckValue))
                ok = false;
            if (ok && FTableHeader.RecordCount > 0) {
                std::vector<uint8_t> record(static_cast<size_t>(FLayout.RecordSize));
                // The first record's stored image is read from just past the header, deciphered,
                // and its CRC text is checked.
                FDataFile->Seek(FLayout.HeaderSize, soFromBeginning);
                FDataFile->ReadBuffer(record.data(), FLayout.RecordSize);
                Cipher().DecryptBuffer(record.data(), record.data(), FLayout.DataSize);
                bool read = true;
                const std::string stored = obReadShortString(record.data() + FLayout.CRCOffset, CRCTextSize, read);
                ok = read && CheckBufferCrc(record.data(), FLayout.DataSize, stored);
            }
        }
    } catch (const platform::Exception&) {
        // Any platform exception along the way counts as a wrong password, and the files are still
        // closed.
        ok = false;
    }
    if (opened)
        CloseFiles();
    return ok;
}

bool TQuillDataManager::IsTableEncrypted()
{
    TLockGuard guard(*this);
    // Answers from the header already read, without touching the files.
    if (FHeadersRead)
        return FTableHeader.Encrypted != 0;
    if (!OpenFilesForHeader())
        return false;
    const bool encrypted = FTableHeader.Encrypted != 0;
    CloseFiles();
    // Cleared after closing, so the next call opens the files and reads the header again.
    FHeadersRead = false;
    return encrypted;
}

} // namespace quill
