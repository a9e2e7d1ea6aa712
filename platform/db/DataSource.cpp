/*
 * Connects one TDataSet to its followers: the dataset sends events to each attached TDataSource,
 * which mirrors the dataset's state, forwards events to its TDataLinks and then runs its own
 * OnStateChange, OnDataChange and OnUpdateData handlers. Each TDataLink sees a window of
 * FBufferCount rows, starting at FFirstRecord, inside the dataset's buffer ring, and moves that
 * window so it always contains the active record. Adding or removing a link, or changing a link's
 * buffer count, makes the dataset recompute how many buffers it keeps. TMasterDataLink watches a
 * master's key fields and drives its detail dataset through OnMasterChange and OnMasterDisable.
 */
#include "platform/db/DataSource.h"

#include "platform/db/DataSet.h"

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TDataSet* dataSet)
{
    SetDataSet(dataSet);
}

TDataSource::~TDataSource()
{
    // Followers see the dataset go inactive, but the data source's own handlers no longer run.
    OnStateChange = nullptr;
    OnDataChange = nullptr;
    OnUpdateData = nullptr;
    SetDataSet(nullptr);
    // By now the deUpdateState sent by SetDataSet has made the links inactive; clearing their back
    // pointer stops their destructors and SetDataSource from reaching this freed source.
    for (TDataLink* link : FDataLinks)
        link->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TDataSet* value)
{
    if (value == FDataSet)
        return;
    // A dataset that already follows this source through its chain of masters would close a loop
    // of events, so attaching it raises and nothing changes.
    if (value != nullptr && IsLinkedTo(value))
        DatabaseError("Circular datalinks are not allowed", value);
    if (FDataSet != nullptr)
        FDataSet->RemoveDataSource(this);
    FDataSet = value;
    if (FDataSet != nullptr)
        FDataSet->AddDataSource(this);
    // Recomputes the state from the new dataset, or inactive for nullptr, and tells the links when
    // it differs.
    UpdateState();
}

void TDataSource::SetEnabled(bool value)
{
    FEnabled = value;
    UpdateState();
}

void TDataSource::Edit()
{
    if (FAutoEdit && FState == dsBrowse)
        FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const
{
    // Walk from the dataset up through its masters.
    for (int depth = 0; dataSet != nullptr && depth < 1000; ++depth) {
        const TDataSource* master = dataSet->GetDataSource();
        if (master == nullptr)
            return false;
        if (master == this)
            return true;
        dataSet = master->DataSet();
    }
    return false;
}

void TDataSource::UpdateState()
{
    TDataSetState newState = dsInactive;
    // While the dataset is opening, or the source is disabled, the links see dsInactive.
    if (FDataSet != nullptr && FEnabled && FDataSet->State() != dsOpening)
        newState = FDataSet->State();
    if (newState == FState)
        return;
    const TDataSetState prior = FState;
    FState = newState;
    NotifyDataLinks(deUpdateState, 0);
    if (OnStateChange)
        OnStateChange(*this);
    // Coming out of dsInactive also reports a data change, so the handler sees the first record
    // without waiting for a scroll.
    if (prior == dsInactive && OnDataChange)
        OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    // Every event except deUpdateState is dropped while inactive; links are notified before the
    // source's own handlers.
    if (FState == dsInactive)
        return;
    NotifyDataLinks(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(*this, reinterpret_cast<TField*>(info));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(*this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default:
        break;
    }
}

void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info)
{
    // A follower may detach itself or another link while it handles the event.
    const std::vector<TDataLink*> links = FDataLinks;
    for (TDataLink* link : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end())
            link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link)
{
    FDataLinks.push_back(link);
    link->FDataSource = this;
    // The ring is resized to include this link's request before the link turns active and computes
    // its window.
    if (FDataSet != nullptr)
        FDataSet->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link)
{
    link->FDataSource = nullptr;
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    // The link turns inactive before the dataset shrinks its buffers.
    link->UpdateState();
    if (FDataSet != nullptr)
        FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (FDataSource != nullptr) {
        TDataSource* source = FDataSource;
        // Detaches directly rather than through RemoveDataLink, so neither UpdateState nor
        // ActiveChanged runs on a link that is being destroyed.
        source->FDataLinks.erase(std::remove(source->FDataLinks.begin(), source->FDataLinks.end(), this),
            source->FDataLinks.end());
        if (source->FDataSet != nullptr)
            source->FDataSet->UpdateBufferCount();
    }
}

void TDataLink::SetDataSource(TDataSource* value)
{
    if (value == FDataSource)
        return;
    if (FDataSourceFixed)
        DatabaseError("The data source of this link cannot be changed");
    if (FDataSource != nullptr)
        FDataSource->RemoveDataLink(this);
    if (value != nullptr)
        value->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const
{
    return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value)
{
    if (FReadOnly == value)
        return;
    FReadOnly = value;
    UpdateState();
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource != nullptr)
        FDataSource->Edit();
    // Reports true only after the dataset's state change has reached this link through
    // deUpdateState.
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    // While FUpdating is set, RecordChanged is suppressed for the field changes UpdateData makes;
    // the flag is reset on exceptions as well.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::SetBufferCount(int value)
{
    if (value < 1)
        value = 1;
    if (FBufferCount == value)
        return;
    FBufferCount = value;
    if (FActive) {
        // The first call fits the window to the current ring; the second refits it after the
        // dataset changes its record count and active index.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::RecordCount() const
{
    if (!FActive)
        return 0;
    // Example: 5 buffered records, FFirstRecord 2, FBufferCount 10 gives min(3, 10) = 3 rows.
    return std::max(0, std::min(DataSet()->FRecordCount - FFirstRecord, FBufferCount));
}

int TDataLink::ActiveRecord() const
{
    if (!FActive || FDataSource->State() == dsSetKey)
        return 0;
    return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value)
{
    if (FActive && FDataSource->State() != dsSetKey)
        DataSet()->SetActiveRecord(value + FFirstRecord);
}

bool TDataLink::Bof() const
{
    return DataSet() == nullptr || DataSet()->Bof();
}

bool TDataLink::Eof() const
{
    return DataSet() == nullptr || DataSet()->Eof();
}

void TDataLink::DataSetScrolled(int distance)
{
    (void)distance;
    DataSetChanged();
}

void TDataLink::UpdateRange()
{
    TDataSet* dataSet = DataSet();
    const int active = dataSet->FActiveRecord;
    // Example: active 7, FBufferCount 5, FRecordCount 10 gives minFirst 3 and maxFirst 5;
    // FFirstRecord 0 becomes 3, so rows 3 to 7 end at the active record. The outer max keeps
    // clamp's upper bound from falling below the lower one.
    const int minFirst = std::max(0, active - FBufferCount + 1);
    const int maxFirst = std::max(0, std::min(active, dataSet->FRecordCount - FBufferCount));
    FFirstRecord = std::clamp(FFirstRecord, minFirst, std::max(minFirst, maxFirst));
}

void TDataLink::SetActive(bool value)
{
    if (FActive == value)
        return;
    FActive = value;
    if (value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (FEditing == value)
        return;
    FEditing = value;
    EditingChanged();
}

void TDataLink::UpdateState()
{
    const TDataSetState state = FDataSource != nullptr ? FDataSource->State() : dsInactive;
    SetActive(state != dsInactive);
    // Key entry counts as editing, just as edit and insert do, unless the link is read-only.
    SetEditing(FActive && !FReadOnly && (state == dsEdit || state == dsInsert || state == dsSetKey));
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        int scrolled = 0;
        if (FDataSource->State() != dsSetKey) {
            // Keep showing the same records after the ring moved by `info`, then bring the
            // active record into the window; what that takes is the link's own scroll.
            const int shifted = FFirstRecord + (event == deDataSetScroll ? static_cast<int>(info) : 0);
            // Example: FFirstRecord 2 and a ring shift of 1 give shifted 3; if UpdateRange then
            // moves the start to 4, the link reports a scroll of 1, and a scroll of 0 if it stays
            // at 3.
            FFirstRecord = shifted;
            UpdateRange();
            scrolled = FFirstRecord - shifted;
        }
        if (event == deDataSetChange)
            DataSetChanged();
        else if (event == deDataSetScroll)
            DataSetScrolled(scrolled);
        else
            LayoutChanged();
        break;
    }
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        // For deFocusControl, info holds the address of a TField pointer.
        FocusControl(reinterpret_cast<TField**>(info));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// TMasterDataLink

TMasterDataLink::TMasterDataLink(TDataSet* dataSet)
    : FDataSet(dataSet)
{
}

void TMasterDataLink::SetFieldNames(const std::string& value)
{
    if (FFieldNames == value)
        return;
    FFieldNames = value;
    // Rebuilds the key field list and tells the detail, just as a change of the link's active
    // state does.
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged()
{
    FFields.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(FFields, FFieldNames);
        } catch (...) {
            // A name the master lacks leaves the list empty before the error is passed on.
            FFields.clear();
            throw;
        }
    }
    // An inactive detail is not told; OnMasterDisable runs when the link is inactive or has no key
    // fields.
    if (FDataSet == nullptr || !FDataSet->Active())
        return;
    if (Active() && !FFields.empty()) {
        if (OnMasterChange)
            OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode()
{
    if (FDataSet != nullptr && FDataSet->Active())
        FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field)
{
    if (DataSource()->State() == dsSetKey || FDataSet == nullptr || !FDataSet->Active() || FFields.empty())
        return;
    // A change to a field outside the key fields is ignored; nullptr means the whole record
    // changed.
    if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end())
        return;
    if (OnMasterChange)
        OnMasterChange();
}

} // namespace platform
