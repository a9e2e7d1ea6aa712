/*
 * Runs a dataset's record window over a cursor that derived classes supply through virtual hooks
 * such as InternalOpen, GetRecord and InternalSetToRecord. FBuffers holds FBufferCount buffers for
 * the visible window plus one spare at index FRecordCount. Fetches, inserts and searches fill the
 * spare before MoveBuffer rotates it into place. FActiveRecord marks the current row in the
 * window, and FCurrentRecord marks the buffer the underlying cursor stands on; SetCurrentRecord
 * brings the cursor back there before each fetch. State changes pass through SetState and
 * DataEvent, which fan out to the attached data sources unless DisableControls is counting.
 * Editing calls run a Before hook, the derived Internal step, SetState, a Resync that rebuilds the
 * window, and then the After hook.
 */
#include "platform/db/DataSet.h"

#include "platform/db/DataSource.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Restores a value when the scope ends, also by an exception.
template<typename T> class TRestore {
public:
    // Copies the target's old value first and then assigns the new one. Two TRestore on the same
    // target unwind in reverse order, so the target ends with the value saved by the outer one.
    TRestore(T& target, T value)
        : FTarget(target)
        , FSaved(target)
    {
        target = value;
    }
    ~TRestore() { FTarget = FSaved; }
    // Copying is deleted because each copy would write the saved value back again when it is
    // destroyed.
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FTarget;
    T FSaved;
};

// Lists the states in which a record buffer may be written, and UpdateRecord refuses to run
// outside them. dsBrowse and dsInactive reach the default case and give false.
bool IsWriteState(TDataSetState state)
{
    switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
        return true;
    default:
        return false;
    }
}

} // namespace

// Prefixes the message with the dataset's name when the dataset is given and its name is nonempty,
// so name "Orders" and message "x" throw "Orders: x". The function never returns, since both paths
// throw.
void DatabaseError(const std::string& message, const TDataSet* dataSet)
{
    if (dataSet != nullptr && !dataSet->Name().empty())
        throw EDatabaseError(dataSet->Name() + ": " + message);
    throw EDatabaseError(message);
}

// Fields, field definitions and index definitions are owned by the dataset through unique_ptr, and
// each one gets this dataset as its owner when it is built.
TDataSet::TDataSet()
    : FFields(std::make_unique<TFields>(this))
    , FFieldDefs(std::make_unique<TFieldDefs>(this))
    , FIndexDefs(std::make_unique<TIndexDefs>(this))
{
}

// FDataSources is moved out before the loop, so UpdateState on a source finds the dataset's own
// list already empty. The fields are cleared last.
TDataSet::~TDataSet()
{
    // The derived part is gone: detach the data sources without calling back into it.
    const std::vector<TDataSource*> sources = std::move(FDataSources);
    // A moved-from vector is valid but unspecified, so clear makes it certainly empty.
    FDataSources.clear();
    for (TDataSource* dataSource : sources) {
        // The back pointer is nulled first so that the source sees no dataset when it recomputes
        // its state.
        dataSource->FDataSet = nullptr;
        dataSource->UpdateState();
    }
    FFields->Clear();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool value)
{
    // Opening an open dataset or closing a closed one does nothing, so no Before or After hook
    // fires twice.
    if (Active() == value)
        return;
    if (value) {
        DoBeforeOpen();
        try {
            // If the derived open throws, the state is forced inactive and the cursor is closed,
            // which frees the buffers before the exception goes on. The After hooks are skipped.
            OpenCursor(false);
        } catch (...) {
            SetState(dsInactive);
            CloseCursor();
            throw;
        }
        SetState(dsBrowse);
        DoAfterOpen();
        // AfterScroll fires only when the first fill found at least one record.
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        DoBeforeClose();
        // Listeners receive deUpdateState while the buffers still exist, because CloseCursor frees
        // them only afterwards.
        SetState(dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

// An info query only loads the field definitions, while a real open also builds the buffer window.
void TDataSet::OpenCursor(bool infoQuery)
{
    if (infoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen()
{
    // Becomes true when the dataset has no fields at the moment of opening, and CloseCursor sets
    // it back to false.
    FDefaultFields = FFields->Count() == 0;
    InternalOpen();
    // ClearBuffers empties the window, and UpdateBufferCount then sizes and fills it through
    // SetBufferCount. The fill starts at the first record, so FBOF is set again after
    // ActivateBuffers cleared it.
    ClearBuffers();
    UpdateBufferCount();
    FBOF = true;
}

// Every record buffer is freed and the window counters zeroed before the derived close.
// FCalcBuffer is nulled so that it keeps no pointer to a freed buffer.
void TDataSet::CloseCursor()
{
    ClearBuffers();
    SetBufListSize(0);
    FBufferCount = 0;
    FCalcBuffer = nullptr;
    InternalClose();
    // The derived class destroyed the default fields in InternalClose; fields added from now
    // on are persistent.
    FDefaultFields = false;
}

// When the cursor is already open, the definitions are read in place. Otherwise a temporary
// info-only open is made and then closed again, and the close also runs when reading throws.
void TDataSet::InitFieldDefs()
{
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    try {
        OpenCursor(true);
    } catch (...) {
        CloseCursor();
        throw;
    }
    CloseCursor();
}

void TDataSet::CheckActive() const
{
    if (FState == dsInactive)
        DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const
{
    if (Active())
        DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify()
{
    if (!GetCanModify())
        DatabaseError("Cannot modify a read-only dataset", this);
}

// A real state change clears FModified and sends deUpdateState. Setting the same state again does
// neither.
void TDataSet::SetState(TDataSetState value)
{
    if (FState == value)
        return;
    FState = value;
    FModified = false;
    DataEvent(deUpdateState, 0);
}

// Unlike SetState, this function and RestoreState change FState without clearing FModified and
// without sending an event. The caller keeps the returned old state to pass to RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    const TDataSetState old = FState;
    FState = value;
    return old;
}

void TDataSet::RestoreState(TDataSetState value)
{
    FState = value;
}

// ---------------------------------------------------------------------------------------------
// Buffer window

void TDataSet::SetBufListSize(int size)
{
    // Shrinking frees the buffers past the new size through FreeRecordBuffer before truncating.
    // Growing appends newly allocated buffers. Either way the order is kept, so the surviving
    // buffers stay at their indexes.
    const int current = static_cast<int>(FBuffers.size());
    if (size < current) {
        for (int i = size; i < current; ++i)
            FreeRecordBuffer(FBuffers[i]);
        FBuffers.resize(size);
    } else {
        FBuffers.reserve(size);
        while (static_cast<int>(FBuffers.size()) < size)
            FBuffers.push_back(AllocRecordBuffer());
    }
}

void TDataSet::ClearBuffers()
{
    // Marks the window empty without freeing any buffer. FCurrentRecord of -1 never equals a
    // buffer index, so the next SetCurrentRecord always repositions the cursor.
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

void TDataSet::ActivateBuffers()
{
    // Sets up the window for exactly one record, held in buffer 0, which is also where the cursor
    // stands.
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Rotates one buffer pointer from curIndex to newIndex and shifts the buffers between them one
// place toward curIndex. With A B C D, MoveBuffer(0, 3) gives B C D A and MoveBuffer(3, 0) gives D
// A B C. No buffer is freed or copied.
void TDataSet::MoveBuffer(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    TRecordBuffer buffer = FBuffers[curIndex];
    if (curIndex < newIndex)
        std::move(
            FBuffers.begin() + curIndex + 1, FBuffers.begin() + newIndex + 1, FBuffers.begin() + curIndex);
    else
        std::move_backward(
            FBuffers.begin() + newIndex, FBuffers.begin() + curIndex, FBuffers.begin() + curIndex + 1);
    FBuffers[newIndex] = buffer;
}

// The window takes the largest buffer count asked for by any link of any attached source, with a
// minimum of one. Nothing happens while the cursor is closed.
void TDataSet::UpdateBufferCount()
{
    if (!IsCursorOpen())
        return;
    int wanted = 1;
    for (TDataSource* dataSource : FDataSources)
        for (TDataLink* link : dataSource->FDataLinks)
            wanted = std::max(wanted, link->FBufferCount);
    SetBufferCount(wanted);
}

// Moves the first visible row of each active link by distance, clamped at zero, so a record keeps
// its row in the link after the ring rotates.
void TDataSet::ShiftLinkWindows(int distance)
{
    for (TDataSource* dataSource : FDataSources)
        for (TDataLink* link : dataSource->FDataLinks)
            if (link->FActive)
                link->FFirstRecord = std::max(0, link->FFirstRecord + distance);
}

void TDataSet::SetBufferCount(int value)
{
    if (value == FBufferCount)
        return;
    // Shrinking: drop records from the front while the active one stays in the window, then
    // from the end.
    while (FRecordCount > value) {
        // The front buffer is rotated to the very end, past the spare, so that SetBufListSize
        // frees it. With 5 records, active row 3 and a new count of 2, three front drops leave the
        // old rows 3 and 4, with the active record at row 0.
        if (FActiveRecord > 0) {
            MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
            --FActiveRecord;
            ShiftLinkWindows(-1);
        }
        --FRecordCount;
        // The window changed under the cursor, so CursorPosChanged is called after each drop.
        CursorPosChanged();
    }
    // One buffer more than the window is allocated: the spare at index FRecordCount.
    SetBufListSize(value + 1);
    FBufferCount = value;
    // Growing (and the first fill after opening): records after the window, then before it.
    GetNextRecords();
    // Records fetched before the window push the existing rows down, so the link windows shift by
    // the number fetched.
    if (FRecordCount > 0)
        ShiftLinkWindows(GetPriorRecords());
}

// Moves the underlying cursor to the record in buffer index according to its bookmark flag. A
// current or inserted record is reached through its own data, and a BOF or EOF placeholder by
// going to the first or last record. Nothing happens if the cursor already stands there.
void TDataSet::SetCurrentRecord(int index)
{
    if (FCurrentRecord == index)
        return;
    TRecordBuffer buffer = FBuffers[index];
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(buffer);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    }
    FCurrentRecord = index;
}

// Puts the cursor back on the active record before an operation that depends on the cursor's
// position. With an empty window it does nothing.
void TDataSet::UpdateCursorPos()
{
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

// Fetches the record after the window's last one into the spare and adds it to the window. The
// first record activates the window, a window that is not full grows by one, and a full window
// rotates its front buffer into the spare slot, dropping its first record. It returns false at the
// end of data and leaves the window unchanged.
bool TDataSet::GetNextRecord()
{
    TGetMode mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // An inserted record at the end is not in the cursor yet: the cursor stands on the
        // record it was inserted before, which is the next one to show.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord
            && GetBookmarkFlag(FBuffers[FActiveRecord]) == bfInserted)
            mode = gmCurrent;
    }
    // The fetch goes into the spare slot, and on failure the recorded cursor position is given up.
    if (GetRecord(FBuffers[FRecordCount], mode, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (FRecordCount == 0)
        ActivateBuffers();
    else if (FRecordCount < FBufferCount)
        ++FRecordCount;
    else
        MoveBuffer(0, FRecordCount);
    // The cursor now stands on the last buffer, which holds the record just fetched.
    FCurrentRecord = FRecordCount - 1;
    return true;
}

// Works like GetNextRecord at the front of the window. The spare is rotated to index 0, so every
// other record shifts up one row. In a full window the last record falls into the spare slot, and
// the active index follows its record unless it is already the last row.
bool TDataSet::GetPriorRecord()
{
    if (FRecordCount > 0)
        SetCurrentRecord(0);
    if (GetRecord(FBuffers[FRecordCount], gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount == 0) {
        ActivateBuffers();
    } else if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
    } else if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
    }
    FCurrentRecord = 0;
    return true;
}

// Fetches records after the window until it is full or the cursor runs out, and returns how many
// were fetched.
int TDataSet::GetNextRecords()
{
    int count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++count;
    return count;
}

// Fetches records before the window until it is full or the cursor runs out, and returns how many
// were fetched.
int TDataSet::GetPriorRecords()
{
    int count = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++count;
    return count;
}

// Refetches the active record into the spare and rebuilds the window around it. With rmExact the
// record must still exist, or an error is raised. Otherwise the current, next or prior record is
// taken in that order, and if none exists the window is emptied.
void TDataSet::Resync(TResyncMode mode)
{
    TRecordBuffer spare = FBuffers[FRecordCount];
    if (mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK)
            DatabaseError("Record not found or changed by another user", this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK
        && GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // With rmCenter the record is placed in the middle of the window, so a buffer count of 7 gives
    // 3 records before it. Otherwise it keeps its old row.
    int before = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The refetched record becomes buffer 0 and the only record. Prior records are then fetched
    // until it reaches its row, the rest of the window is filled after it, and any room still left
    // is filled before it, as happens near the end of data.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        // Listeners hear of the change even when a fetch throws, since the window is already
        // partly rebuilt.
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::First()
{
    MoveToEnd(true);
}

void TDataSet::Last()
{
    MoveToEnd(false);
}

// Empties the window and rebuilds it from one end, either forward from the first record or
// backward from the last. The flag for that end is set only afterwards, because ActivateBuffers
// cleared it during the fetch. Listeners are told of the change even on failure.
void TDataSet::MoveToEnd(bool first)
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        if (first) {
            InternalFirst();
            GetNextRecord();
            GetNextRecords();
        } else {
            InternalLast();
            GetPriorRecord();
            GetPriorRecords();
        }
    } catch (...) {
        (first ? FBOF : FEOF) = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    (first ? FBOF : FEOF) = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Moves the active record by distance and returns how far it really moved, negative when moving
// backward. It returns 0 without moving when distance is 0 or when the data is already at the end
// the move points to. Moves inside the window only change FActiveRecord, and records are fetched
// only past the window's edges.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    if (!((distance > 0 && !FEOF) || (distance < 0 && !FBOF)))
        return 0;
    DoBeforeScroll();
    FBOF = false;
    FEOF = false;
    const int oldRecordCount = FRecordCount;
    // Records of the window keep their rows in the links' windows: `scroll` counts by how many
    // buffers the records moved (negative when the ring dropped records at its front).
    int scroll = 0;
    int moved = 0;
    auto notify = [&] {
        // When the move grew the window, rows cannot be followed as a plain scroll, so a full
        // change event is sent instead.
        if (FRecordCount != oldRecordCount)
            DataEvent(deDataSetChange, 0);
        else
            DataEvent(deDataSetScroll, scroll);
    };
    try {
        while (distance > 0) {
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else {
                // Fullness is read before the fetch, because a fetch into a full window drops the
                // front record and shifts every row up.
                const bool full = FRecordCount >= FBufferCount;
                if (!GetNextRecord()) {
                    FEOF = true;
                    break;
                }
                // In a full window of 5 with the active row at 4, MoveBy(2) makes two fetches that
                // each drop a front record, so scroll is -2 and the links' rows move up by two.
                if (full)
                    --scroll;
                FActiveRecord = FRecordCount - 1;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else {
                if (!GetPriorRecord()) {
                    FBOF = true;
                    break;
                }
                // Each backward fetch shifts the window's records down one row, whether or not the
                // window was full.
                ++scroll;
                FActiveRecord = 0;
            }
            ++distance;
            --moved;
        }
    } catch (...) {
        notify();
        throw;
    }
    notify();
    DoAfterScroll();
    return moved;
}

void TDataSet::SetRecNo(int value)
{
    (void)value;
}

// The cursor is placed on the active record before the derived refresh, so the following Resync
// finds the same record, or a neighbour if that record is gone.
void TDataSet::Refresh()
{
    CheckBrowseMode();
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
}

// ---------------------------------------------------------------------------------------------
// Editing

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent)
{
    // Runs operation and retries it while the error handler answers with an action other than
    // daFail or daAbort. daFail rethrows the original error and daAbort calls Abort. Without a
    // handler the action stays daFail, so the first error propagates. Only EDatabaseError is
    // caught, and UpdateCursorPos runs before each attempt.
    for (;;) {
        try {
            UpdateCursorPos();
            (this->*operation)();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (errorEvent)
                errorEvent(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                Abort();
        }
    }
}

// The derived class initialises the buffer, the calculated part is cleared, and the record is
// flagged as inserted, so SetCurrentRecord positions the cursor through its data.
void TDataSet::InitRecord(TRecordBuffer buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

// Edit on an empty window becomes Insert, and Edit during an edit or insert does nothing.
// Calculated fields are recomputed for the active buffer before the state changes, so listeners
// see them up to date.
void TDataSet::Edit()
{
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    UpdateCursorPos();
    InternalEdit();
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

// This is the common first step of Insert and Append: it ends any pending change, checks that the
// dataset may be modified, and fires BeforeInsert and then BeforeScroll.
void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

// dsInsert is entered before OnNewRecord so that the handler can assign fields. FModified is
// cleared afterwards, so CheckBrowseMode cancels a record that only holds those defaults instead
// of posting it.
void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // The new record is dropped: the derived class hears it as a cancel.
        UpdateCursorPos();
        InternalCancel();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

// The spare is rotated into the active row, which pushes the active record and those after it
// down; in a full window the last record falls into the spare slot. The new buffer carries the
// current record's bookmark, or a BOF flag when the window was empty.
void TDataSet::Insert()
{
    BeginInsertAppend();
    // The bookmark is taken before MoveBuffer, while the active buffer still holds the current
    // record.
    const TBookmark current = GetBookmark();
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else if (!current.empty())
        SetBookmarkData(buffer, current.data());
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    FBOF = false;
    FEOF = false;
    InternalInsert();
    EndInsertAppend();
}

// The window is rebuilt with the new record alone in buffer 0, flagged EOF. SetCurrentRecord on
// that flag calls InternalLast, so the prior fetches bring in the last records of the data and the
// new record shows as the last row.
void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    // GetPriorRecord raises FActiveRecord for each record it adds in front, so the new record
    // stays active.
    GetPriorRecords();
    FEOF = false;
    InternalInsert();
    EndInsertAppend();
}

// At this level a post only checks the required fields.
void TDataSet::InternalPost()
{
    CheckRequiredFields();
}

// A field needs a value only when it is required, writable and a data field, and a null one stops
// the post with its display name.
void TDataSet::CheckRequiredFields()
{
    for (int i = 0; i < FFields->Count(); ++i) {
        TField& field = (*FFields)[i];
        if (field.Required() && !field.ReadOnly() && field.FieldKind() == fkData && field.IsNull())
            DatabaseError("Field '" + field.DisplayName() + "' must have a value", this);
    }
}

// UpdateRecord raises outside the write states, and the test after it passes only dsEdit and
// dsInsert, so dsSetKey returns with nothing posted. The post goes through CheckOperation with
// OnPostError, so a handler can retry it, and on success the window is resynced.
void TDataSet::Post()
{
    UpdateRecord();
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    SetState(dsBrowse);
    Resync({});
    DoAfterPost();
}

// Leaving dsSetKey only returns to browse mode. An edit or insert is undone by InternalCancel and
// the window is resynced. The scroll hooks fire only for an insert, since the inserted row
// disappears and the active record changes.
void TDataSet::Cancel()
{
    if (FState == dsSetKey) {
        SetState(dsBrowse);
        DataEvent(deDataSetChange, 0);
        return;
    }
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    const bool scrolls = FState == dsInsert;
    if (scrolls)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync({});
    DoAfterCancel();
    if (scrolls)
        DoAfterScroll();
}

// Deleting an unposted insert or a key cancels it instead. The delete runs through CheckOperation
// without a handler, so its first database error propagates.
void TDataSet::Delete()
{
    CheckActive();
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0)
        DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation(&TDataSet::InternalDelete, nullptr);
    SetState(dsBrowse);
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

// Ends any pending change before the cursor moves. An edited or inserted record is posted if a
// field changed and cancelled otherwise, and a key is posted. Listeners receive deCheckBrowseMode,
// and UpdateRecord sends deUpdateRecord, before FModified is read.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsWriteState(FState))
        DatabaseError("Dataset not in edit or insert mode", this);
    DataEvent(deUpdateRecord, 0);
}

// ---------------------------------------------------------------------------------------------
// Calculated fields

void TDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    (void)buffer;
}

// Fields are calculated only when BindFields gave the dataset calculated storage, that is, a
// nonzero FCalcFieldsSize.
void TDataSet::GetCalcFields(TRecordBuffer buffer)
{
    if (FCalcFieldsSize > 0)
        CalculateFields(buffer);
}

// Records buffer as the target of calculated fields, and in dsInternalCalc does only that.
// Otherwise the state stays dsCalcFields for the whole calculation, with lookups first and
// OnCalcFields last, and it is restored even if a handler throws.
void TDataSet::CalculateFields(TRecordBuffer buffer)
{
    FCalcBuffer = buffer;
    if (FState == dsInternalCalc)
        return;
    TRestore<TDataSetState> state(FState, dsCalcFields);
    ClearCalcFields(buffer);
    for (int i = 0; i < FFields->Count(); ++i)
        if ((*FFields)[i].FieldKind() == fkLookup)
            (*FFields)[i].CalcLookupValue();
    DoOnCalcFields();
}

// ---------------------------------------------------------------------------------------------
// Controls and events

void TDataSet::DisableControls()
{
    // Nested calls are counted. The first call records the state and sets deDataSetChange as the
    // event that EnableControls sends at the end.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    // Only the call that brings the count to zero sends anything: deUpdateState if the state
    // changed meanwhile, then the stored event unless the dataset was or is inactive. Calls made
    // while the count is already zero are ignored.
    if (FDisableCount == 0)
        return;
    if (--FDisableCount != 0)
        return;
    if (FDisableState != FState)
        DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive)
        DataEvent(FEnableEvent, 0);
}

// A field change carries the field's address in info. Only data and internal-calc fields mark the
// record modified, the field's OnChange runs, and calculated fields are refreshed when automatic
// calculation is on.
void TDataSet::DataEvent(TDataEvent event, std::intptr_t info)
{
    if (event == deFieldChange) {
        TField* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)
            FModified = true;
        if (field->OnChange)
            field->OnChange(*field);
        if (FState != dsSetKey && FAutoCalcFields && FCalcFieldsSize > 0 && FRecordCount > 0)
            CalculateFields(ActiveBuffer());
    }
    if (FDisableCount == 0) {
        // A handler may detach a data source; work on a copy of the list.
        const std::vector<TDataSource*> sources = FDataSources;
        for (TDataSource* dataSource : sources)
            if (std::find(FDataSources.begin(), FDataSources.end(), dataSource) != FDataSources.end())
                dataSource->DataEvent(event, info);
    } else if ((event == deUpdateState && FState == dsInactive) || event == deLayoutChange) {
        // While controls are disabled, events are dropped, but closing or a layout change turns
        // the final event into deLayoutChange.
        FEnableEvent = deLayoutChange;
    }
}

// Each Do hook calls its event only when the event is assigned.
void TDataSet::DoBeforeOpen()
{
    if (BeforeOpen)
        BeforeOpen(*this);
}
void TDataSet::DoAfterOpen()
{
    if (AfterOpen)
        AfterOpen(*this);
}
void TDataSet::DoBeforeClose()
{
    if (BeforeClose)
        BeforeClose(*this);
}
void TDataSet::DoAfterClose()
{
    if (AfterClose)
        AfterClose(*this);
}
void TDataSet::DoBeforeInsert()
{
    if (BeforeInsert)
        BeforeInsert(*this);
}
void TDataSet::DoAfterInsert()
{
    if (AfterInsert)
        AfterInsert(*this);
}
void TDataSet::DoBeforeEdit()
{
    if (BeforeEdit)
        BeforeEdit(*this);
}
void TDataSet::DoAfterEdit()
{
    if (AfterEdit)
        AfterEdit(*this);
}
void TDataSet::DoBeforePost()
{
    if (BeforePost)
        BeforePost(*this);
}
void TDataSet::DoAfterPost()
{
    if (AfterPost)
        AfterPost(*this);
}
void TDataSet::DoBeforeCancel()
{
    if (BeforeCancel)
        BeforeCancel(*this);
}
void TDataSet::DoAfterCancel()
{
    if (AfterCancel)
        AfterCancel(*this);
}
void TDataSet::DoBeforeDelete()
{
    if (BeforeDelete)
        BeforeDelete(*this);
}
void TDataSet::DoAfterDelete()
{
    if (AfterDelete)
        AfterDelete(*this);
}
void TDataSet::DoBeforeScroll()
{
    if (BeforeScroll)
        BeforeScroll(*this);
}
void TDataSet::DoAfterScroll()
{
    if (AfterScroll)
        AfterScroll(*this);
}
void TDataSet::DoOnNewRecord()
{
    if (OnNewRecord)
        OnNewRecord(*this);
}
void TDataSet::DoOnCalcFields()
{
    if (OnCalcFields)
        OnCalcFields(*this);
}

// ---------------------------------------------------------------------------------------------
// Fields

int TDataSet::FieldCount() const
{
    return FFields->Count();
}

TField* TDataSet::FindField(const std::string& fieldName) const
{
    return FFields->FindField(fieldName);
}

TField& TDataSet::FieldByName(const std::string& fieldName) const
{
    return FFields->FieldByName(fieldName);
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const
{
    // Splits a semicolon-separated list, trims each name and skips empty ones, so "A; ;B;" gives A
    // and B. FieldByName raises for an unknown name. The test start <= size still reads the
    // segment after the last ';', and the loop ends once start passes the size.
    list.clear();
    std::size_t start = 0;
    while (start <= fieldNames.size()) {
        std::size_t end = fieldNames.find(';', start);
        if (end == std::string::npos)
            end = fieldNames.size();
        const std::string name = Trim(std::string_view(fieldNames).substr(start, end - start));
        if (!name.empty())
            list.push_back(&FieldByName(name));
        start = end + 1;
    }
}

void TDataSet::CreateFields()
{
    // Creates a field for each definition whose type is known.
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        const TFieldDef& def = (*FFieldDefs)[i];
        if (def.DataType() != ftUnknown)
            def.CreateField(*this);
    }
}

void TDataSet::DestroyFields()
{
    FFields->Clear();
}

void TDataSet::BindFields(bool binding)
{
    // The calculated storage is counted again from zero on every bind and every unbind.
    FCalcFieldsSize = 0;
    // Fields made from the definitions stand in their order: while every field so far has the
    // name of the definition at its own position, the next one's definition is tried there
    // first. No earlier definition can have its name then, as no two fields share a name.
    bool inDefOrder = true;
    for (int i = 0; i < FFields->Count(); ++i) {
        TField& field = (*FFields)[i];
        if (!binding) {
            field.Bind(false);
            continue;
        }
        if (field.FieldKind() == fkData || field.FieldKind() == fkInternalCalc) {
            const TFieldDef* def = nullptr;
            inDefOrder
                = inDefOrder && i < FFieldDefs->Count() && AnsiSameText((*FFieldDefs)[i].Name(), field.FieldName());
            const int index = inDefOrder ? i : FFieldDefs->IndexOf(field.FieldName());
            if (index >= 0)
                def = &(*FFieldDefs)[index];
            if (def == nullptr)
                DatabaseError("Field '" + field.DisplayName() + "' not found", this);
            // Types must match exactly, except that a blob field accepts any definition in the
            // ftBlob to ftTypedBinary range.
            if (def->DataType() != field.DataType()
                && !(field.IsBlob() && def->DataType() >= ftBlob && def->DataType() <= ftTypedBinary))
                DatabaseError("Type mismatch for field '" + field.DisplayName() + "', expecting: "
                        + FieldTypeName(field.DataType()) + " actual: " + FieldTypeName(def->DataType()),
                    this);
            // A data field takes its number from its definition, and its offset in calculated
            // storage stays zero.
            field.FFieldNo = def->FieldNo();
            field.FOffset = 0;
        } else {
            // A calculated or lookup field breaks the definition order, so all later fields are
            // looked up by name.
            inDefOrder = false;
            field.FFieldNo = -1;
            // Each calculated field takes DataSize bytes plus one after the previous field, so
            // sizes 4 and 8 give offsets 0 and 5 and a total of 14.
            field.FOffset = FCalcFieldsSize;
            FCalcFieldsSize += field.DataSize() + 1;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Field data

namespace {

// Only these types pass through DataConvert between the caller's form and the native form.
bool NeedsConversion(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftWideString;
}

} // namespace

// Without conversion the two-argument overload reads straight into buffer. Otherwise the native
// value is read into a zeroed local buffer and converted, and a failed read leaves buffer
// untouched.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat)
{
    if (nativeFormat || buffer == nullptr || !NeedsConversion(field->DataType()))
        return GetFieldData(field, buffer);
    alignas(8) std::uint8_t native[16] = {};
    if (!GetFieldData(field, native))
        return false;
    DataConvert(field, native, buffer, false);
    return true;
}

// The value is converted first and its native form is handed to the two-argument overload. A null
// buffer passes through unconverted.
void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat)
{
    if (nativeFormat || buffer == nullptr || !NeedsConversion(field->DataType())) {
        SetFieldData(field, buffer);
        return;
    }
    alignas(8) std::uint8_t native[16] = {};
    DataConvert(field, buffer, native, true);
    SetFieldData(field, native);
}

// This overload raises for every field, so field data cannot be written unless a derived class
// overrides it.
void TDataSet::SetFieldData(TField* field, const void* buffer)
{
    (void)buffer;
    DatabaseError("Field '" + field->DisplayName() + "' cannot be modified", this);
}

// In native form a date is a day number, a time is the stamp's time part, and a date-time is
// milliseconds held in a double, converted through TTimeStamp in both directions. A wide string's
// native form is a pointer to its characters. Other types are copied byte for byte over DataSize
// bytes.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative)
{
    switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (toNative) {
            TDateTime value;
            std::memcpy(&value, source, sizeof value);
            const TTimeStamp stamp = DateTimeToTimeStamp(value);
            // A value whose stamp has a zero date part is rejected with EConvertError.
            if (stamp.Date == 0)
                throw EConvertError("Invalid date value for field '" + field->DisplayName() + "'");
            std::uint8_t out[8] = {};
            if (field->DataType() == ftDate) {
                const std::int32_t date = stamp.Date;
                std::memcpy(out, &date, 4);
            } else if (field->DataType() == ftTime) {
                const std::int32_t time = stamp.Time;
                std::memcpy(out, &time, 4);
            } else {
                const double msecs = TimeStampToMSecs(stamp);
                std::memcpy(out, &msecs, 8);
            }
            // In this direction eight bytes are written for each of the three types, and the
            // unused tail is zeroed.
            std::memcpy(dest, out, 8);
        } else {
            TTimeStamp stamp;
            if (field->DataType() == ftDate) {
                std::int32_t date;
                std::memcpy(&date, source, 4);
                stamp.Date = date;
            } else if (field->DataType() == ftTime) {
                std::int32_t time;
                std::memcpy(&time, source, 4);
                stamp.Time = time;
                stamp.Date = DateDelta;
            } else {
                double msecs;
                std::memcpy(&msecs, source, 8);
                stamp = MSecsToTimeStamp(msecs);
            }
            const TDateTime value = TimeStampToDateTime(stamp);
            std::memcpy(dest, &value, sizeof value);
        }
        break;
    case ftWideString:
        if (toNative) {
            // The pointer refers to the caller's string, so the native value stays valid only as
            // long as that string lives. Converting back copies the characters, and a null pointer
            // gives an empty string.
            const char16_t* chars = static_cast<const std::u16string*>(source)->c_str();
            std::memcpy(dest, &chars, sizeof chars);
        } else {
            const char16_t* chars;
            std::memcpy(&chars, source, sizeof chars);
            *static_cast<std::u16string*>(dest) = chars != nullptr ? std::u16string(chars) : std::u16string();
        }
        break;
    default:
        std::memcpy(dest, source, static_cast<std::size_t>(field->DataSize()));
        break;
    }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    (void)mode;
    DatabaseError("Field '" + field->DisplayName() + "' has no BLOB stream", this);
}

void TDataSet::CloseBlob(TField* field)
{
    (void)field;
}

bool TDataSet::GetIsIndexField(TField* field)
{
    (void)field;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

TBookmark TDataSet::GetBookmark() const
{
    // Gives an empty bookmark when the dataset is closed or empty, when the bookmark size is zero,
    // or when the active buffer is not a current record, such as an inserted or BOF placeholder.
    // The const_cast reaches the non-const flag and data readers, which are only used here to
    // read.
    if (!Active() || IsEmpty() || FBookmarkSize <= 0)
        return {};
    TDataSet* self = const_cast<TDataSet*>(this);
    if (self->GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return {};
    TBookmark bookmark(static_cast<std::size_t>(FBookmarkSize));
    self->GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

// An empty bookmark does nothing. Otherwise the cursor moves to the bookmark and the window is
// rebuilt with the record centred, and Resync raises if the record is gone.
void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.empty())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

// Checks only that the bookmark is nonempty and the dataset is open, not that its record still
// exists.
bool TDataSet::BookmarkValid(const TBookmark& bookmark)
{
    return !bookmark.empty() && Active();
}

// Empty bookmarks equal each other and sort after nonempty ones, and nonempty ones are compared
// with the container's == and <.
int TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2)
{
    if (bookmark1.empty() || bookmark2.empty())
        return bookmark1.empty() == bookmark2.empty() ? 0 : bookmark1.empty() ? 1 : -1;
    return bookmark1 == bookmark2 ? 0 : bookmark1 < bookmark2 ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Field values and searching

Variant TDataSet::FieldValues(const std::string& fieldNames) const
{
    // A single field gives its own variant, while several fields, or none, give a variant array of
    // their values in list order.
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    if (fields.size() == 1)
        return fields[0]->AsVariant();
    std::vector<Variant> values;
    values.reserve(fields.size());
    for (TField* field : fields)
        values.push_back(field->AsVariant());
    return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const Variant& value)
{
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    // A single field takes the value whole, and several fields take one element each, by position.
    if (fields.size() == 1) {
        fields[0]->SetAsVariant(value);
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetAsVariant(value[static_cast<int>(i)]);
}

// Builds and adds a record in one step. Controls stay disabled throughout, so listeners see only
// the final resync. The spare stands in the active row while fields are set and is rotated back on
// success and on failure, so Resync starts from the old window.
void TDataSet::InsertRecordValues(const std::vector<Variant>& values, bool append)
{
    BeginInsertAppend();
    // Insert places the record at the cursor, so the cursor first moves to the active record,
    // while append needs no position.
    if (!append)
        UpdateCursorPos();
    DisableControls();
    try {
        // The spare buffer stands in the active place while the record is built, so that the
        // fields address it.
        MoveBuffer(FRecordCount, FActiveRecord);
        try {
            TRecordBuffer buffer = ActiveBuffer();
            InitRecord(buffer);
            // FState is set directly, not through SetState, so no state event goes out, and
            // FModified is cleared by hand afterwards.
            FState = dsInsert;
            try {
                DoOnNewRecord();
                DoAfterInsert();
                for (std::size_t i = 0; i < values.size(); ++i)
                    (*FFields)[static_cast<int>(i)].SetAsVariant(values[i]);
                DoBeforePost();
                InternalAddRecord(buffer, append);
            } catch (...) {
                FState = dsBrowse;
                FModified = false;
                throw;
            }
            FState = dsBrowse;
            FModified = false;
        } catch (...) {
            MoveBuffer(FActiveRecord, FRecordCount);
            throw;
        }
        MoveBuffer(FActiveRecord, FRecordCount);
        DoAfterPost();
    } catch (...) {
        EnableControls();
        Resync({});
        throw;
    }
    EnableControls();
    Resync({});
    DoAfterScroll();
}

namespace {

// Fields of these types are compared as strings in RecordMatches.
bool IsTextField(const TField& field)
{
    switch (field.DataType()) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
        return true;
    default:
        return false;
    }
}

// The key values as one variant per key field.
std::vector<Variant> KeyValueList(const Variant& keyValues, std::size_t fieldCount)
{
    // An array gives one key per element and any other variant gives a single key, so two key
    // fields with a scalar value raise the count error.
    std::vector<Variant> values;
    if (keyValues.IsArray()) {
        for (int i = 0; i < keyValues.ArrayLength(); ++i)
            values.push_back(keyValues[i]);
    } else {
        values.push_back(keyValues);
    }
    if (values.size() != fieldCount)
        throw EDatabaseError("The number of key values (" + std::to_string(values.size())
            + ") differs from the number of key fields (" + std::to_string(fieldCount) + ")");
    return values;
}

} // namespace

// A null or empty key matches only a null field, and a null field matches no other key. Text
// fields or string keys are compared as strings, lowercased for loCaseInsensitive and by prefix
// for loPartialKey. Other values are compared with VarSameValue.
bool TDataSet::RecordMatches(
    const std::vector<TField*>& fields, const std::vector<Variant>& values, TLocateOptions options) const
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TField& field = *fields[i];
        const Variant& value = values[i];
        if (value.IsNull() || value.IsEmpty()) {
            if (!field.IsNull())
                return false;
            continue;
        }
        if (field.IsNull())
            return false;
        if (IsTextField(field) || VarIsStr(value)) {
            std::string text = field.AsString();
            std::string key = VarToStr(value);
            if (options.Contains(loCaseInsensitive)) {
                text = AnsiLowerCase(text);
                key = AnsiLowerCase(key);
            }
            if (options.Contains(loPartialKey) ? !StartsStr(key, text) : text != key)
                return false;
        } else if (!VarSameValue(field.AsVariant(), value)) {
            return false;
        }
    }
    return true;
}

namespace {

// Makes the spare buffer the active one for field reads while a search visits records.
class TSpareAsActive {
public:
    // FActive is built first and takes the old count, which is the spare's index, as the active
    // row. FCount then raises the count by one so the spare lies inside the window, and both
    // values come back when the object ends.
    TSpareAsActive(int& activeRecord, int& recordCount)
        : FActive(activeRecord, recordCount)
        , FCount(recordCount, recordCount + 1)
    {
    }

private:
    TRestore<int> FActive;
    TRestore<int> FCount;
};

} // namespace

// Scans from the first record into the spare, reads each record through TSpareAsActive, and stops
// at the first match with the cursor on it. The window's other buffers are not touched, so the
// caller either resyncs to show the match or gives up the position.
bool TDataSet::SeekKey(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    const std::vector<Variant> values = KeyValueList(keyValues, fields.size());
    UpdateCursorPos();
    CursorPosChanged();
    InternalFirst();
    while (GetRecord(FBuffers[FRecordCount], gmNext, false) == grOK) {
        TSpareAsActive spare(FActiveRecord, FRecordCount);
        if (RecordMatches(fields, values, options))
            return true;
    }
    return false;
}

// A found record is shown by rebuilding the window with the record centred. When nothing matches,
// no scroll hook fires.
bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    if (!SeekKey(keyFields, keyValues, options))
        return false;
    DoBeforeScroll();
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

// The result fields are read from the spare while it still counts as active, and the cursor
// position is then given up so the window does not move. The result is Null when nothing matches.
Variant TDataSet::Lookup(
    const std::string& keyFields, const Variant& keyValues, const std::string& resultFields)
{
    Variant result = Null();
    if (SeekKey(keyFields, keyValues, {})) {
        TSpareAsActive spare(FActiveRecord, FRecordCount);
        result = FieldValues(resultFields);
    }
    CursorPosChanged();
    return result;
}

// Searches forward or backward from the active record, or from the first or last record when
// restart is set. Each fetched record is offered to OnFilterRecord, and without a handler the
// first fetched one is accepted. BeforeScroll fires even when nothing is found, but AfterScroll
// only on a find.
bool TDataSet::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    FFound = false;
    UpdateCursorPos();
    CursorPosChanged();
    if (restart) {
        if (goForward)
            InternalFirst();
        else
            InternalLast();
    }
    const TGetMode mode = goForward ? gmNext : gmPrior;
    while (GetRecord(FBuffers[FRecordCount], mode, false) == grOK) {
        bool accept = true;
        if (OnFilterRecord) {
            TSpareAsActive spare(FActiveRecord, FRecordCount);
            OnFilterRecord(*this, accept);
        }
        if (accept) {
            FFound = true;
            break;
        }
    }
    if (FFound) {
        Resync({rmExact, rmCenter});
        DoAfterScroll();
    } else {
        CursorPosChanged();
    }
    return FFound;
}

// ---------------------------------------------------------------------------------------------
// Filtering

void TDataSet::SetFilterText(const std::string& value)
{
    // Changing the filter on an open dataset first ends any pending change. The value is only
    // stored here; the same holds for the two setters below.
    if (Active())
        CheckBrowseMode();
    FFilterText = value;
}

void TDataSet::SetFiltered(bool value)
{
    if (Active())
        CheckBrowseMode();
    FFiltered = value;
}

void TDataSet::SetFilterOptions(TFilterOptions value)
{
    if (Active())
        CheckBrowseMode();
    FFilterOptions = value;
}

// ---------------------------------------------------------------------------------------------
// Data sources

void TDataSet::AddDataSource(TDataSource* dataSource)
{
    // Attaching or detaching a source can change the largest link window, so the buffer count is
    // recomputed each time.
    FDataSources.push_back(dataSource);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource)
{
    // Removes every occurrence of the source from the list.
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), dataSource), FDataSources.end());
    UpdateBufferCount();
}

// Returns true when this dataset is the source's own dataset or a master reached by following
// GetDataSource upward. The walk stops at a null source or dataset, or after 1000 steps.
bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const
{
    // Walk from the data source up through the masters of its datasets.
    for (int depth = 0; dataSource != nullptr && depth < 1000; ++depth) {
        const TDataSet* dataSet = dataSource->DataSet();
        if (dataSet == nullptr)
            return false;
        if (dataSet == this)
            return true;
        dataSource = dataSet->GetDataSource();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Provider interface

void TDataSet::PSEndTransaction(bool commit)
{
    (void)commit;
}

int TDataSet::PSExecuteStatement(const std::string& sql, TParams* params, TDataSet** resultSet)
{
    (void)sql;
    (void)params;
    (void)resultSet;
    DatabaseError("Executing statements is not supported by this dataset", this);
}

bool TDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta)
{
    (void)updateKind;
    (void)delta;
    // The base applies no update itself and reports this with false.
    return false;
}

void TDataSet::PSSetCommandText(const std::string& commandText)
{
    (void)commandText;
}

void TDataSet::PSSetParams(TParams* params)
{
    (void)params;
}

void TDataSet::PSExecute()
{
    DatabaseError("Executing is not supported by this dataset", this);
}

// Refreshes the index definitions and returns a new list holding copies of those that share at
// least one option with indexTypes, or of all of them when indexTypes is empty. The caller owns
// the result.
std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions indexTypes)
{
    FIndexDefs->Update();
    auto result = std::make_unique<TIndexDefs>();
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        const TIndexDef& def = (*FIndexDefs)[i];
        if (indexTypes.Empty() || !(indexTypes * def.Options()).Empty())
            result->AddIndexDef().Assign(def);
    }
    return result;
}

std::string TDataSet::PSGetKeyFields()
{
    // The base knows no key of its records.
    return {};
}

} // namespace platform
