#pragma once
// Data sources and data links: how controls, grids and detail datasets follow a dataset.
//
// A TDataSource connects one dataset to any number of data links. The dataset sends its
// events (TDataEvent) to its data sources, which pass them to their links; a link turns them
// into the calls a follower overrides: ActiveChanged, EditingChanged, DataSetChanged,
// DataSetScrolled, RecordChanged, LayoutChanged, UpdateData, CheckBrowseMode.
//
// Each link sees a window of BufferCount consecutive records of the dataset's buffer ring
// (a grid shows as many rows); ActiveRecord is the current record's row in that window.
#include "platform/db/DBTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

using TDataSourceNotifyEvent = std::function<void(TDataSource& Sender)>;
using TDataChangeEvent = std::function<void(TDataSource& Sender, TField* Field)>;

class TDataSource {
public:
    explicit TDataSource(TDataSet* dataSet = nullptr);
    virtual ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    // Raises EDatabaseError "Circular datalinks are not allowed" when the dataset follows
    // this data source itself.
    void SetDataSet(TDataSet* value);
    // A disabled data source shows its links an inactive dataset.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Links that begin editing put a browsing dataset into edit state (Edit).
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool value) { FAutoEdit = value; }
    // The dataset's state as the links see it (dsInactive while disabled or without dataset).
    TDataSetState State() const { return FState; }
    void Edit();
    // True when the dataset follows this data source, directly or through its masters.
    bool IsLinkedTo(const TDataSet* dataSet) const;
    int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

    TDataSourceNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TDataSourceNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void NotifyDataLinks(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FState = dsInactive;
    std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* value);
    // A fixed link refuses a change of its data source.
    bool DataSourceFixed() const { return FDataSourceFixed; }
    void SetDataSourceFixed(bool value) { FDataSourceFixed = value; }
    TDataSet* DataSet() const;
    // The data source has an active dataset.
    bool Active() const { return FActive; }
    // The dataset is in edit, insert or key entry state (and the link not read-only).
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // Puts the dataset into edit state through the data source; true when editing.
    bool Edit();
    // Writes the follower's pending changes (UpdateData), without echoing them back as
    // RecordChanged.
    void UpdateRecord();
    // Rows of the window and the current one.
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int value);
    int RecordCount() const;
    int ActiveRecord() const;
    // Makes the record of row `value` the dataset's active buffer (for reading its fields);
    // restore the previous row afterwards.
    void SetActiveRecord(int value);
    bool Bof() const;
    bool Eof() const;

protected:
    virtual void ActiveChanged() { }
    virtual void CheckBrowseMode() { }
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance);
    virtual void EditingChanged() { }
    virtual void FocusControl(TField** field) { (void)field; }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void UpdateData() { }

private:
    friend class TDataSource;
    friend class TDataSet;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void UpdateRange();
    void SetActive(bool value);
    void SetEditing(bool value);

    TDataSource* FDataSource = nullptr;
    bool FDataSourceFixed = false;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
    int FBufferCount = 1;
    int FFirstRecord = 0;
};

// A link that belongs to a detail: GetDetailDataSet names the dataset that follows.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The link through which a detail dataset follows a master: it keeps the master's fields named
// in FieldNames (";" list) and fires OnMasterChange when the master moves or one of those
// fields changes, OnMasterDisable when the link has no fields or goes inactive.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* dataSet);
    TDataSet* GetDetailDataSet() const override { return FDataSet; }
    const std::string& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const std::string& value);
    const std::vector<TField*>& Fields() const { return FFields; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override;

private:
    TDataSet* FDataSet;
    std::string FFieldNames;
    std::vector<TField*> FFields;
};

} // namespace platform
