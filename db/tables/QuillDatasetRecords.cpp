// TQuillDataset: fetching records for the framework, positions and bookmarks, keys and ranges,
// and the write paths (insert, post, delete, direct append) with required fields and key
// violations.
#include "db/tables/QuillDataset.h"

#include "db/tables/QuillDatasetSupport.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace quill {

using namespace platform;
using support::Quoted;
using support::Raise;

// ---------------------------------------------------------------------------------------------
// Fetching

TGetResult TQuillDataset::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck)
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.GetRecord - no table was opened.");
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    if (FVisible.empty())
        return grEOF;
    if (!FRefetchCurrent) {
        bool have = false;
        int32_t id = -1;
        if (Active() && ActiveBuffer() != nullptr && CurrentRecord() >= 0 && CurrentRecord() < BufferedRecordCount()) {
            id = BufferRecordId(Buffer(CurrentRecord()));
            have = true;
        }
        if (FRepositionId != -1) {
            id = FRepositionId;
            FRepositionId = -1;
            have = true;
        }
        // Most fetches continue from the record the position names already, mostly the one
        // read last.
        if (have && FCurrentPos >= 0 && FCurrentPos < VisibleCount()) {
            const int32_t recordNo = FVisible[static_cast<size_t>(FCurrentPos)];
            const int32_t stored = recordNo == FFetchedRecord
                    && FFetchedChange == FDataManager->TableHeader().ChangeCounter
                ? FFetchedId
                : BufferRecordId(FDataManager->GetRecordPtr(recordNo));
            if (stored == id)
                have = false;
        }
        if (have) {
            if (id <= FDataManager->TableHeader().LastRecordId) {
                const int32_t position = FindRecordById(id);
                if (position >= 0)
                    FCurrentPos = position;
            } else {
                FCurrentPos = VisibleCount();
            }
        }
    }
    FreeBlobCache();
    const int32_t recordSize = RecordSize();
    TGetResult result;
    bool rejected;
    do {
        rejected = false;
        const int32_t count = VisibleCount();
        switch (getMode) {
        case gmCurrent:
            result = FCurrentPos >= 0 && FCurrentPos < count ? grOK : grError;
            break;
        case gmNext:
            if (FCurrentPos < count - 1) {
                ++FCurrentPos;
                result = grOK;
            } else {
                result = grEOF;
            }
            break;
        default:
            if (FCurrentPos > 0) {
                --FCurrentPos;
                result = grOK;
            } else {
                FCurrentPos = -1;
                result = grBOF;
            }
            break;
        }
        if (result != grOK)
            break;
        // The stored record fills the whole record image: nothing to initialise first.
        FFetchedRecord = -1;
        FDataManager->ReadRecord(FVisible[static_cast<size_t>(FCurrentPos)], buffer);
        const int32_t id = BufferRecordId(buffer);
        FFetchedRecord = FVisible[static_cast<size_t>(FCurrentPos)];
        FFetchedId = id;
        FFetchedChange = FDataManager->TableHeader().ChangeCounter;
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
        std::memcpy(buffer + recordSize, &id, 4);
        buffer[recordSize + 4] = bfCurrent;
        if (Filtered() && OnFilterRecord && !RecordPassesFilterEvent(buffer, true)) {
            rejected = true;
            if (getMode == gmCurrent)
                result = grError;
        }
    } while (result == grOK && rejected);
    if (result == grError && doCheck)
        Raise("TQuillDataSet.GetRecord - No records");
    return result;
}

void TQuillDataset::InternalFirst()
{
    MoveToPosition(-1);
}

void TQuillDataset::InternalLast()
{
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    MoveToPosition(VisibleCount());
}

void TQuillDataset::InternalRefresh()
{
    if (FTableOpen && Active()) {
        DataEvent(deDataSetChange, 0);
        BuildVisibleRecords();
    }
}

void TQuillDataset::RefetchCurrent()
{
    if (ActiveBuffer() == nullptr)
        return;
    FRefetchCurrent = true;
    try {
        GetRecord(ActiveBuffer(), gmCurrent, false);
    } catch (...) {
        FRefetchCurrent = false;
        throw;
    }
    FRefetchCurrent = false;
}

void TQuillDataset::RefreshActiveRecord()
{
    if (!Active() || IsEmpty() || ActiveBuffer() == nullptr)
        return;
    const int32_t position = FindRecordById(BufferRecordId(ActiveBuffer()));
    if (position >= 0) {
        FCurrentPos = position;
        RefetchCurrent();
    }
}

// ---------------------------------------------------------------------------------------------
// Bookmarks and positions

void TQuillDataset::MoveToPosition(int32_t position)
{
    FCurrentPos = position;
    // A move made here overrides the record a bookmark move left pending.
    FRepositionId = -1;
}

void TQuillDataset::InternalSetToRecord(TRecordBuffer buffer)
{
    InternalGotoBookmark(buffer + RecordSize());
}

void TQuillDataset::InternalGotoBookmark(const void* bookmark)
{
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    if (bookmark == nullptr)
        Raise("Error in TQuillDataSet.InternalGoToBookmark - 0 pointer Bookmark");
    if (Bof() && Eof() && IsEmpty())
        return;
    int32_t id;
    std::memcpy(&id, bookmark, 4);
    FRepositionId = id;
    const int32_t old = FCurrentPos;
    const int32_t position = FindRecordById(id);
    FCurrentPos = position < 0 ? -1 : std::min(position, VisibleCount() - 1);
    if (FCurrentPos != old && State() != dsInsert)
        FreeBlobCache();
}

TBookmarkFlag TQuillDataset::GetBookmarkFlag(TRecordBuffer buffer)
{
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.GetBookmarkFlag - 0 pointer Buffer");
    return static_cast<TBookmarkFlag>(buffer[RecordSize() + 4]);
}

void TQuillDataset::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value)
{
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.SetBookmarkFlag - 0 pointer Buffer");
    buffer[RecordSize() + 4] = value;
}

void TQuillDataset::GetBookmarkData(TRecordBuffer buffer, void* data)
{
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.GetBookmarkData - 0 pointer Buffer");
    if (data == nullptr)
        Raise("Error in TQuillDataSet.GetBookmarkData - 0 pointer Data");
    std::memset(data, 0, static_cast<size_t>(BookmarkSize()));
    std::memcpy(data, buffer + RecordSize(), 4);
}

void TQuillDataset::SetBookmarkData(TRecordBuffer buffer, const void* data)
{
    if (data == nullptr)
        return;
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.SetBookmarkData - 0 pointer to Buffer.");
    std::memcpy(buffer + RecordSize(), data, 4);
}

int TQuillDataset::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2)
{
    if (bookmark1.empty() && bookmark2.empty())
        return 0;
    if (bookmark1.empty())
        return 1;
    if (bookmark2.empty())
        return -1;
    int32_t id1;
    int32_t id2;
    std::memcpy(&id1, bookmark1.data(), 4);
    std::memcpy(&id2, bookmark2.data(), 4);
    if (id1 == id2)
        return 0;
    TQuillSessionLock lock(GetSession());
    return FindRecordById(id1, true) > FindRecordById(id2, true) ? 1 : -1;
}

int32_t TQuillDataset::FindBookmarkRecord(const TBookmark& bookmark, bool physical)
{
    if (bookmark.size() < 4 || !FTableOpen)
        return -1;
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return FindRecordById(id, physical, physical);
}

bool TQuillDataset::BookmarkValid(const TBookmark& bookmark)
{
    TQuillSessionLock lock(GetSession());
    const int32_t position = FindBookmarkRecord(bookmark, false);
    return position >= 0 && position < VisibleCount();
}

bool TQuillDataset::BookmarkExists(const TBookmark& bookmark)
{
    return FindBookmarkRecord(bookmark, true) >= 0;
}

int TQuillDataset::GetRecNo()
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.GetRecNo - no table was opened.");
    CheckActive();
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    if (FVisible.empty())
        return 0;
    // While Lookup reads a record, that record is the current one.
    const uint8_t* record = FLookupRecord;
    if (record == nullptr && ActiveBuffer() != nullptr && !IsEmpty())
        record = ActiveBuffer();
    if (record == nullptr)
        return 1;
    // A new record comes after the stored ones: its proposed id may be one that another
    // dataset's record took meanwhile.
    if (IsNewRecord(record))
        return FDataManager->GetRecordCount() + 1;
    int result;
    const int32_t position = FindRecordById(BufferRecordId(record));
    if (position >= 0) {
        FCurrentPos = position;
        result = position + 1;
    } else {
        result = State() == dsInsert ? FDataManager->GetRecordCount() + 1 : 0;
    }
    // The values written to a record being edited stay until it is posted or cancelled.
    if (State() != dsEdit && State() != dsInsert)
        FreeBlobCache();
    return result;
}

void TQuillDataset::SetRecNo(int value)
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.SetRecNo - no table was opened.");
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    // The position must name a visible record.
    if (VisibleCount() == 0 || value < 1 || value > VisibleCount() || !Active() || value == GetRecNo())
        return;
    DoBeforeScroll();
    MoveToPosition(value - 1);
    if (Filtered() && OnFilterRecord
        && !RecordPassesFilterEvent(FDataManager->GetRecordPtr(FVisible[static_cast<size_t>(FCurrentPos)]))) {
        // The value counts the records OnFilterRecord lets through. A value past the last of
        // them names no record: the cursor goes back to the record it stood on.
        const TBookmark start = GetBookmark();
        DisableControls();
        try {
            First();
            int i = 1;
            for (; i < value && !Eof(); ++i)
                Next();
            if (i < value || Eof())
                GotoBookmark(start);
        } catch (...) {
            EnableControls();
            throw;
        }
        EnableControls();
        return;
    }
    CursorPosChanged();
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

// ---------------------------------------------------------------------------------------------
// Keys and ranges

TQuillKeyBuffer& TQuillDataset::SelectKeyBuffer(TQuillKeyIndex index, bool clear)
{
    CheckBrowseMode();
    if (FKeyBuffers.empty())
        Raise("Error in TQuillDataSet.SetKey - the dataset is not open.");
    FCurrentKey = index;
    TQuillKeyBuffer& key = FKeyBuffers[index];
    if (clear) {
        std::fill(key.Record.begin(), key.Record.end(), 0);
        InitRecordImage(key.Record.data());
        key.FieldCount = GetActiveIndexFieldCount();
        key.Exclusive = false;
        key.Modified = false;
    }
    SetState(dsSetKey);
    DataEvent(deDataSetChange, 0);
    return key;
}

void TQuillDataset::SetKey()
{
    SelectKeyBuffer(kiLookup, true);
}

void TQuillDataset::EditKey()
{
    SelectKeyBuffer(kiLookup, false);
}

void TQuillDataset::SetRangeStart()
{
    SelectKeyBuffer(kiRangeStart, true);
}

void TQuillDataset::SetRangeEnd()
{
    SelectKeyBuffer(kiRangeEnd, true);
}

bool TQuillDataset::KeyExclusive() const
{
    return CurrentKey().Exclusive;
}

void TQuillDataset::SetKeyExclusive(bool value)
{
    CurrentKey().Exclusive = value;
}

int32_t TQuillDataset::KeyFieldCount() const
{
    return CurrentKey().FieldCount;
}

void TQuillDataset::SetKeyFieldCount(int32_t value)
{
    CurrentKey().FieldCount = value;
}

void TQuillDataset::CommitKeyBuffer()
{
    DataEvent(deCheckBrowseMode, 0);
    CurrentKey().Modified = Modified();
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TQuillDataset::Post()
{
    TDataSet::Post();
    if (State() == dsSetKey)
        CommitKeyBuffer();
}

bool TQuillDataset::GotoKey()
{
    TQuillSessionLock lock(GetSession());
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    const TQuillKeyBuffer& key = FKeyBuffers[kiLookup];
    RefreshIfChanged();
    const int32_t position = FindKeyInVisible(key.Record.data(), key.FieldCount);
    if (position < 0)
        return false;
    MoveToPosition(position);
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

void TQuillDataset::SetRange(bool active)
{
    FRangeActive = active;
    BuildVisibleRecords();
    if (Active())
        RefetchCurrent();
}

void TQuillDataset::ApplyRange()
{
    TQuillSessionLock lock(GetSession());
    CheckBrowseMode();
    SetRange(true);
    First();
}

void TQuillDataset::CancelRange()
{
    TQuillSessionLock lock(GetSession());
    CheckBrowseMode();
    UpdateCursorPos();
    SetRange(false);
    Resync({});
}

// ---------------------------------------------------------------------------------------------
// Writing

void TQuillDataset::CheckRequiredTableFields(const uint8_t* buffer)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    const auto& headers = FDataManager->FieldHeaders();
    for (int32_t f = 0; f < layout.FieldCount(); ++f)
        if (headers[static_cast<size_t>(f)].Required != 0 && layout.IsNull(buffer, f))
            Raise("Field '" + Cp1252ToUtf8(headers[static_cast<size_t>(f)].Name) + "' must have a value");
}

namespace {

std::string KeyViolationText(const char* method, const std::string& tableName, const std::string& indexName)
{
    return std::string("TQuillDataSet.") + method + " - key violation.\r\nTable name = " + AnsiQuotedStr(tableName, '"')
        + ".\r\nUnique index name = " + AnsiQuotedStr(indexName, '"') + ".";
}

} // namespace

int32_t TQuillDataset::StoredRecordOf(int32_t recordId, const char* method)
{
    const int32_t stored = FindRecordById(recordId, true, true);
    if (stored < 0)
        Raise(std::string("Error in TQuillDataSet.") + method
            + " - the record no longer exists: it was deleted meanwhile.");
    return stored;
}

int32_t TQuillDataset::NextRecordId(const char* method, int32_t floor) const
{
    const int32_t last = std::max(FDataManager->TableHeader().LastRecordId, floor);
    if (last == INT32_MAX)
        Raise(std::string("Error in TQuillDataSet.") + method + " - no record id left: table " + Quoted(FTableName)
            + " has given out the id 2147483647.");
    return last + 1;
}

// Primary and unique indexes: a new record never takes an id that the table holds, nor one proposed to it
// that was handed out since (it gets the next one); any other equal key of another record is a
// key violation.
void TQuillDataset::CheckKeys(uint8_t* buffer, bool newRecord, uint8_t optionBits, const char* method)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    // The id proposed when the record was begun is fixed now, after whatever this dataset or
    // another stored in the meantime. An id given to the record (copied from elsewhere) stays
    // unless the table holds it.
    if (newRecord && layout.RecordId(buffer) == FEditRecordId)
        layout.SetRecordId(buffer, NextRecordId(method));
    for (int32_t i = 0; i < FDataManager->IndexCount(); ++i) {
        const TQuillIndex& index = FDataManager->Index(i);
        if ((index.Header.Options & optionBits) == 0)
            continue;
        const bool idIndex = index.Header.IndexFieldCount == 1 && index.Header.FieldNumbers[0] == -1;
        if (idIndex && newRecord) {
            // The index's far end holds the highest id: an id above it is free without a search.
            const int32_t count = index.Records.Count();
            if (count == 0)
                continue;
            const int32_t highest
                = layout.RecordId(FDataManager->GetRecordPtr(index.Records[index.Header.Descending(0) ? 0 : count - 1]));
            if (layout.RecordId(buffer) > highest || FindKeyInIndex(buffer, i, 1) < 0)
                continue;
            layout.SetRecordId(buffer, NextRecordId(method, highest));
            continue;
        }
        const int32_t position = FindKeyInIndex(buffer, i, index.Header.IndexFieldCount);
        if (position < 0)
            continue;
        const int32_t found = FDataManager->Index(i).Records[position];
        // An edited record is stored under the id it had when the edit began.
        if (layout.RecordId(FDataManager->GetRecordPtr(found)) != (newRecord ? layout.RecordId(buffer) : FEditRecordId))
            throw EDatabaseError(KeyViolationText(method, FTableName, Cp1252ToUtf8(index.Header.Name)));
    }
}

namespace {

// Suspends the table's automatic flush for one change. Commit resumes it with the change's one
// commit and raises its failure (the table has then dropped what did not land). Left without
// Commit, because the change failed on its way, it resumes the flush without a commit, and the
// table drops what the change had begun (TQuillDataManager::AbandonChange): a change is stored
// whole or not at all, and nothing is raised from here.
class TOneCommit {
public:
    explicit TOneCommit(TQuillDataManager& manager)
        : FManager(&manager)
        , FMark(manager.ChangeMark())
    {
        manager.DisableAutoFlush();
    }
    ~TOneCommit()
    {
        if (FManager != nullptr)
            FManager->AbandonChange(FMark);
    }
    TOneCommit(const TOneCommit&) = delete;
    TOneCommit& operator=(const TOneCommit&) = delete;
    void Commit()
    {
        std::exchange(FManager, nullptr)->EnableAutoFlush(true);
    }

private:
    TQuillDataManager* FManager;
    uint64_t FMark;
};

} // namespace

void TQuillDataset::ForgetFailedChange()
{
    FVisibleBuilt = false;
    FListChanged = true;
    FFindListStale = true;
    FRepositionId = -1;
}

void TQuillDataset::InternalPost()
{
    PostRecord(false);
}

void TQuillDataset::PostRecord(bool sessionLocked)
{
    if (!FDirectAppend)
        TDataSet::InternalPost();
    if (FReadOnly)
        Raise("Error in TQuillDataSet.InternalPost - table is read only.");
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.InternalPost - table is not open.");
    if (State() != dsEdit && State() != dsInsert)
        Raise("Error in TQuillDataSet.InternalPost - invalid state.");
    uint8_t* buffer = GetActiveRecordBuffer();
    if (buffer == nullptr)
        Raise("Error in TQuillDataSet.InternalPost - 0 pointer to buffer.");
    // The session's lock, unless the caller holds it already.
    std::optional<TQuillSessionLock> lock;
    if (!sessionLocked)
        lock.emplace(GetSession());
    RefreshIfChanged();
    if (FCurrentPos < 0)
        FCurrentPos = 0;
    if (FCurrentPos >= VisibleCount())
        FCurrentPos = VisibleCount() - 1;
    CheckRequiredTableFields(buffer);
    const bool inserting = State() == dsInsert;
    // A post refused or failed leaves the record as it was, its written BLOB values included:
    // a new record keeps the id it was begun with (and so stays the record being inserted).
    const int32_t idBefore = BufferRecordId(buffer);
    try {
        CheckKeys(buffer, inserting, ixPrimaryBit | ixUniqueBit, "InternalPost");
        const bool blobs = FDataManager->Layout().HasBLOBFields;
        try {
            // While a statement holds the table's flush (writing its result rows), the commit
            // lands with the statement's.
            TOneCommit commit(*FDataManager);
            FRepositionId = BufferRecordId(buffer);
            if (inserting) {
                if (blobs) {
                    FDataManager->obAddBLOBRecord();
                    WriteAllCachedBlobs();
                }
                InsertVisibleRecord(buffer);
            } else {
                // The record is stored under the id it had when the edit began; the edit may
                // give it another.
                const int32_t stored = StoredRecordOf(FEditRecordId, "InternalPost");
                const int32_t position = GetVisiblePosition(stored, FCurrentPos);
                if (position >= 0)
                    FCurrentPos = position;
                if (blobs)
                    WriteAllCachedBlobs();
                UpdateVisibleRecord(buffer, stored, position);
            }
            commit.Commit();
        } catch (...) {
            ForgetFailedChange();
            throw;
        }
    } catch (...) {
        SetBufferRecordId(buffer, idBefore);
        throw;
    }
    FreeBlobCache();
    FInsertPending = false;
    FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
}

void TQuillDataset::InternalAddRecord(const void* source, bool append)
{
    (void)append;
    if (source == nullptr)
        Raise("Error in TQuillDataSet.InternalAddRecord - 0 pointer to Buffer.");
    if (FReadOnly)
        Raise("Error in TQuillDataSet.InternalAddRecord - table is read only.");
    TQuillSessionLock lock(GetSession());
    auto* buffer = static_cast<uint8_t*>(const_cast<void*>(source));
    CheckRequiredTableFields(buffer);
    CheckKeys(buffer, true, ixPrimaryBit | ixUniqueBit, "InternalAddRecord");
    const bool blobs = FDataManager->Layout().HasBLOBFields;
    try {
        TOneCommit commit(*FDataManager);
        support::TRestoreValue<bool> pending(FInsertPending, true);
        if (blobs) {
            FDataManager->obAddBLOBRecord();
            // The values go to the record number the record will get, before it is added.
            WriteAllCachedBlobs();
            FreeBlobCache();
        }
        InsertVisibleRecord(buffer);
        FRepositionId = BufferRecordId(buffer);
        commit.Commit();
    } catch (...) {
        ForgetFailedChange();
        throw;
    }
    FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
}

void TQuillDataset::InternalDelete()
{
    if (FReadOnly)
        Raise("Error in TQuillDataSet.InternalDelete - table is read only.");
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.InternalDelete - table is not open.");
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    // The record shown is the one deleted, found by its id wherever it stands now.
    int32_t stored = -1;
    int32_t position = -1;
    if (ActiveBuffer() != nullptr && !FVisible.empty()) {
        stored = StoredRecordOf(BufferRecordId(ActiveBuffer()), "InternalDelete");
        position = GetVisiblePosition(stored, FCurrentPos);
        if (position >= 0)
            FCurrentPos = position;
    } else if (FCurrentPos >= 0 && FCurrentPos < VisibleCount()) {
        stored = FVisible[static_cast<size_t>(FCurrentPos)];
        position = FCurrentPos;
    }
    if (FVisible.empty() || stored < 0)
        Raise("Error in TQuillDataSet.InternalDelete - no records in table.");
    try {
        TOneCommit commit(*FDataManager);
        if (FDataManager->Layout().HasBLOBFields)
            FDataManager->obDeleteBLOBRecord(stored);
        DeleteVisibleRecord(stored, position);
        commit.Commit();
    } catch (...) {
        ForgetFailedChange();
        throw;
    }
    FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
    if (ActiveBuffer() != nullptr)
        RefetchCurrent();
}

void TQuillDataset::DeleteRecords(const std::vector<int32_t>& records)
{
    if (FReadOnly)
        Raise("Error in TQuillDataSet.DeleteRecords - table is read only.");
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.DeleteRecords - table is not open.");
    if (FDataManager->Layout().HasBLOBFields)
        Raise("Error in TQuillDataSet.DeleteRecords - the table has BLOB fields.");
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    std::vector<int32_t> numberOf;
    try {
        TOneCommit commit(*FDataManager);
        numberOf = FDataManager->obDeleteRecords(FActiveIndex, records);
        commit.Commit();
    } catch (...) {
        FListChanged = true;
        FFindListStale = true;
        BuildVisibleRecords();
        FCurrentPos = std::min(FCurrentPos, VisibleCount() - 1);
        FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
        throw;
    }
    FListChanged = true;
    FFindListStale = true;
    if (CanFollowIncrementally()) {
        // Entries keep their order: the deleted records leave the list, moved ones are renumbered.
        size_t kept = 0;
        for (int32_t record : FVisible) {
            const int32_t number = record >= 0 && static_cast<size_t>(record) < numberOf.size()
                ? numberOf[static_cast<size_t>(record)]
                : -1;
            if (number >= 0)
                FVisible[kept++] = number;
        }
        FVisible.resize(kept);
    } else {
        BuildVisibleRecords();
    }
    FCurrentPos = std::min(FCurrentPos, VisibleCount() - 1);
    if (FVisible.empty())
        FCurrentPos = -1;
    FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
    ResyncAfterListChange(true);
}

void TQuillDataset::InternalEdit()
{
    FEditRecordId = BufferRecordId(ActiveBuffer());
}

void TQuillDataset::InternalInsert()
{
    FInsertPending = true;
}

void TQuillDataset::InitRecord(TRecordBuffer buffer)
{
    TDataSet::InitRecord(buffer);
    FEditRecordId = BufferRecordId(buffer);
}

void TQuillDataset::InternalCancel()
{
    FreeBlobCache();
    FInsertPending = false;
    if (FDirectAppend) {
        FPrivateBuffer.clear();
        FDirectAppend = false;
    }
}

void TQuillDataset::BeginDirectAppend()
{
    TQuillSessionLock lock(GetSession());
    StartDirectAppend();
}

void TQuillDataset::StartDirectAppend()
{
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.BeginDirectAppend - table is not opened.");
    FPrivateBuffer.assign(static_cast<size_t>(std::max(FRecordBufferSize, RecordSize() + 8)), 0);
    // Every field holds zero data; the record takes the next record id like any new record.
    FEditRecordId = FDataManager->ProposedRecordId();
    SetBufferRecordId(FPrivateBuffer.data(), FEditRecordId);
    FInsertPending = true;
    FDirectAppend = true;
    SetState(dsInsert);
}

void TQuillDataset::PostDirectAppend()
{
    if (!FDirectAppend)
        return;
    TQuillSessionLock lock(GetSession());
    FinishDirectAppend();
}

void TQuillDataset::AppendDirect(const TQTblValue* const* values, int32_t count)
{
    TQuillSessionLock lock(GetSession());
    StartDirectAppend();
    try {
        support::TRestoreValue<bool> quiet(FQuietFieldWrites, true);
        for (int32_t i = 0; i < count; ++i)
            SetFieldValue(*values[i], i);
    } catch (...) {
        InternalCancel();
        SetState(dsBrowse);
        throw;
    }
    FinishDirectAppend();
}

namespace {

// The records AppendRow builds before they go to the table together.
constexpr size_t AppendBatchBytes = 16 * 1024;

} // namespace

void TQuillDataset::BeginAppendRows()
{
    FAppendBatch.clear();
    FAppendRows = false;
    if (!FTableOpen || FDataManager == nullptr || FReadOnly || !FDataManager->ScratchTable()
        || FDataManager->Layout().HasBLOBFields)
        return;
    for (const FieldHeaderType& header : FDataManager->FieldHeaders())
        if (header.Required != 0)
            return;
    // A new record's id is the next one: a key that starts with the id is never violated.
    for (int32_t i = 0; i < FDataManager->IndexCount(); ++i) {
        const IndexHeaderType& header = FDataManager->Index(i).Header;
        if ((header.Options & (ixPrimaryBit | ixUniqueBit)) != 0
            && !(header.IndexFieldCount > 0 && header.FieldNumbers[0] == -1))
            return;
    }
    for (int f = 0; f < Fields().Count(); ++f)
        if (Fields()[f].OnValidate)
            return;
    FAppendBatch.reserve(AppendBatchBytes + static_cast<size_t>(FDataManager->Layout().RecordSize));
    FAppendRows = true;
}

void TQuillDataset::AppendRow(const TQTblValue* const* values, int32_t count)
{
    if (!FAppendRows || count > FDataManager->Layout().FieldCount()) {
        AddAppendBatch();
        AppendDirect(values, count);
        return;
    }
    const TobRecordLayout& layout = FDataManager->Layout();
    const size_t size = static_cast<size_t>(layout.RecordSize);
    const size_t at = FAppendBatch.size();
    // Every field holds zero data and the record takes the next record id, as in AppendDirect.
    FAppendBatch.resize(at + size);
    uint8_t* record = FAppendBatch.data() + at;
    layout.SetRecordId(record, FDataManager->TableHeader().LastRecordId + 1 + static_cast<int32_t>(at / size));
    try {
        for (int32_t i = 0; i < count; ++i)
            StoreFieldValue(record, i, *values[i]);
    } catch (...) {
        FAppendBatch.resize(at);
        throw;
    }
    if (FAppendBatch.size() >= AppendBatchBytes)
        AddAppendBatch();
}

void TQuillDataset::EndAppendRows()
{
    AddAppendBatch();
    FAppendRows = false;
}

void TQuillDataset::AddAppendBatch()
{
    if (FAppendBatch.empty())
        return;
    TQuillSessionLock lock(GetSession());
    const auto count = static_cast<int32_t>(FAppendBatch.size() / static_cast<size_t>(FDataManager->Layout().RecordSize));
    // The list is built anew when it is next read.
    FListChanged = true;
    FVisibleBuilt = false;
    FRepositionId = -1;
    try {
        // While a statement holds the table's flush, the rows land with the statement's commit.
        TOneCommit commit(*FDataManager);
        FDataManager->obAddRecords(FAppendBatch.data(), count, FActiveIndex);
        commit.Commit();
    } catch (...) {
        FAppendBatch.clear();
        throw;
    }
    FAppendBatch.clear();
}

void TQuillDataset::FinishDirectAppend()
{
    try {
        PostRecord(true);
    } catch (...) {
        FPrivateBuffer.clear();
        FDirectAppend = false;
        FInsertPending = false;
        SetState(dsBrowse);
        throw;
    }
    SetState(dsBrowse);
    FPrivateBuffer.clear();
    FDirectAppend = false;
    // No framework record follows the appended one.
    FRepositionId = -1;
}

} // namespace quill
