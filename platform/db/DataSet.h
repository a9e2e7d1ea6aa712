#pragma once
// TDataSet: the base of every dataset. It keeps the dataset's state, its fields and field and
// index definitions, a ring of record buffers that holds the current record and its
// neighbours, bookmarks and the events, and drives a cursor that a derived class provides
// through the virtual slots below (GetRecord, InternalOpen, InternalPost ...).
//
// The record buffers are raw bytes in the layout of the derived class: the base only
// allocates them through AllocRecordBuffer, hands them to GetRecord and asks the derived class
// for the bookmark and bookmark flag stored in them. Field values travel through GetFieldData
// and SetFieldData.
//
// Buffer window: FBuffers holds BufferCount buffers for records plus one spare at index
// BufferCount (used for fetching and for the record being inserted). The first RecordCount
// buffers hold consecutive records of the cursor; ActiveRecord indexes the current one. Data
// links that show several rows (grids) ask for more buffers; the dataset keeps as many as the
// largest request.
#include "platform/db/DBTypes.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/db/IndexDefs.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action)>;

class TDataSet {
public:
    TDataSet();
    // A derived class closes the dataset in its own destructor (Close runs virtual slots that
    // no longer exist once the base destructor runs).
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // --- Identity.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }

    // --- Opening and closing.
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    void SetActive(bool value);
    TDataSetState State() const { return FState; }

    // --- Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by up to `distance` records; the number of records actually moved (negative
    // backwards).
    int MoveBy(int distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    int RecNo() const { return const_cast<TDataSet*>(this)->GetRecNo(); }
    virtual void SetRecNo(int value);
    int RecordCount() const { return const_cast<TDataSet*>(this)->GetRecordCount(); }
    void Refresh();
    // Refetches the buffer window around the cursor's record. rmExact raises when the
    // current record is gone; rmCenter puts the current record in the middle of the window.
    virtual void Resync(TResyncMode mode);

    // --- Editing.
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Adds a record whose fields take the values in order (Null leaves a field empty), in
    // one step: the insert events, OnNewRecord, BeforePost, InternalAddRecord, AfterPost.
    void AppendRecord(const std::vector<Variant>& values) { InsertRecordValues(values, true); }
    void InsertRecord(const std::vector<Variant>& values) { InsertRecordValues(values, false); }
    // Posts a pending edit when the record was modified, cancels it otherwise; commits key
    // entry.
    void CheckBrowseMode();
    // Asks the data links to write their pending edits into the fields.
    void UpdateRecord();
    bool Modified() const { return FModified; }
    bool CanModify() const { return const_cast<TDataSet*>(this)->GetCanModify(); }

    // --- Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }

    // --- Fields.
    TFields& Fields() { return *FFields; }
    const TFields& Fields() const { return *FFields; }
    int FieldCount() const;
    TFieldDefs& FieldDefs() { return *FFieldDefs; }
    const TFieldDefs& FieldDefs() const { return *FFieldDefs; }
    TIndexDefs& IndexDefs() { return *FIndexDefs; }
    const TIndexDefs& IndexDefs() const { return *FIndexDefs; }
    TField* FindField(const std::string& fieldName) const;
    // Raises EDatabaseError "Field '<name>' not found" when the dataset has no such field.
    TField& FieldByName(const std::string& fieldName) const;
    // Fields named in a list separated by ";" (blanks around the names ignored); raises for a
    // name the dataset does not have.
    void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
    // The value of one field, or a variant array of the values of several fields named in a
    // ";" list.
    Variant FieldValues(const std::string& fieldNames) const;
    void SetFieldValues(const std::string& fieldNames, const Variant& value);
    // True when the dataset created its fields from FieldDefs at open (no persistent fields).
    bool DefaultFields() const { return FDefaultFields; }
    // Brings FieldDefs up to date (opening the cursor for the question when closed).
    void InitFieldDefs();
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
    int CalcFieldsSize() const { return FCalcFieldsSize; }

    // --- Bookmarks.
    int BookmarkSize() const { return FBookmarkSize; }
    // Bookmark of the current record; empty when there is none (empty dataset, inserting).
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    static void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // The record the bookmark names is still stored, whether the dataset shows it or a filter,
    // range or master-detail condition hides it now. The base knows no hidden records.
    virtual bool BookmarkExists(const TBookmark& bookmark) { return BookmarkValid(bookmark); }
    // 0 when both name the same position, negative when the first comes first.
    virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

    // --- Searching.
    // Moves to the first record whose fields (";" list) hold the values (a single value or a
    // variant array; Null matches an empty field); false, and the position unchanged, when
    // there is none. Texts compare as a whole unless loPartialKey, with case unless
    // loCaseInsensitive. The base implementation walks the cursor without scroll events for
    // the records it passes.
    virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
    // The value(s) of the result fields of the first record matching the key, or Null; the
    // current record stays.
    virtual Variant Lookup(
        const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);
    // Moves to the first, next, prior or last record that OnFilterRecord accepts (every record
    // without a handler), whether Filtered is on or not; Found tells whether one was found.
    bool FindFirst() { return FindRecord(true, true); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool FindLast() { return FindRecord(true, false); }
    bool Found() const { return FFound; }

    // --- Filtering.
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& value) { SetFilterText(value); }
    virtual void SetFilterText(const std::string& value);
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions value);

    // --- Buffers as the derived classes, fields and links see them.
    TRecordBuffer ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord]; }
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    int ActiveRecord() const { return FActiveRecord; }
    int BufferCount() const { return FBufferCount; }
    // Number of buffers in the window that hold records.
    int BufferedRecordCount() const { return FRecordCount; }

    // --- Field data.
    // Reads the field of the active record into Buffer (field data in the dataset's native
    // layout, or, with NativeFormat false, in the field's own layout: dates as TDateTime,
    // wide strings as std::u16string). False when the value is NULL.
    bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
    void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
    // The derived class's slots: native field data of the record field access addresses.
    // Buffer nullptr asks only whether the value is not NULL (get) or sets NULL (set).
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer);
    // Converts field data between the native layout and the field's own layout.
    virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    // Called when a BLOB stream of the field is released.
    virtual void CloseBlob(TField* field);
    // Sends an event to the dataset's own handling and to its data sources and their links.
    virtual void DataEvent(TDataEvent event, std::intptr_t info);
    // Moves the cursor to the active record when it stands elsewhere, and forgets the
    // position (so the next access repositions it).
    void UpdateCursorPos();
    void CursorPosChanged() { FCurrentRecord = -1; }

    // --- Master source and links.
    // The data source this dataset follows as a detail (none in the base).
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // True when the data source shows this dataset, directly or through the masters of the
    // dataset it shows (making the dataset follow it would close a circle).
    bool IsLinkedTo(const TDataSource* dataSource) const;
    virtual bool GetIsIndexField(TField* field);
    virtual void UpdateIndexDefs() { }

    // --- Provider interface: answers for a generic update provider.
    virtual void PSEndTransaction(bool commit);
    virtual int PSExecuteStatement(const std::string& sql, TParams* params, TDataSet** resultSet);
    virtual std::string PSGetQuoteChar() { return "\""; }
    virtual bool PSInTransaction() { return false; }
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    virtual void PSReset() { }
    virtual void PSStartTransaction() { }
    virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);
    virtual std::string PSGetTableName() { return {}; }
    virtual void PSSetCommandText(const std::string& commandText);
    virtual TParams* PSGetParams() { return nullptr; }
    virtual void PSSetParams(TParams* params);
    virtual void PSExecute();
    virtual std::string PSGetKeyFields();
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // Copies of the index definitions (brought up to date first) that have one of the index
    // types, or of all of them when no type is given.
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes);

    // --- Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;
    TDataSetErrorEvent OnPostError;

protected:
    // --- Record buffers.
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    // Fetches the current, next or prior record of the cursor into Buffer. With DoCheck an
    // error result raises instead.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
    virtual int GetRecordSize() { return 0; }
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void ClearCalcFields(TRecordBuffer buffer);
    // Fills the calculated and lookup fields of the record in Buffer (OnCalcFields runs in
    // state dsCalcFields with CalcBuffer = Buffer).
    virtual void CalculateFields(TRecordBuffer buffer);
    void GetCalcFields(TRecordBuffer buffer);

    // --- Cursor.
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalRefresh() { }
    virtual void InternalHandleException() { }

    // --- Positions and bookmarks.
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    virtual int GetRecNo() { return -1; }
    virtual int GetRecordCount() { return -1; }
    virtual bool FindRecord(bool restart, bool goForward);

    // --- Editing.
    virtual bool GetCanModify() { return true; }
    virtual void InternalEdit() { }
    virtual void InternalInsert() { }
    virtual void InternalCancel() { }
    // The base checks the required fields.
    virtual void InternalPost();
    virtual void InternalDelete() = 0;
    virtual void InternalAddRecord(const void* buffer, bool append) = 0;
    void CheckRequiredFields();

    // --- Events; derived classes may add to them.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoOnNewRecord();
    virtual void DoOnCalcFields();

    // --- Fields.
    void CreateFields();
    void DestroyFields();
    // Connects the fields to the field definitions (field numbers, calculated-field
    // offsets), or disconnects them.
    virtual void BindFields(bool binding);
    void SetDefaultFields(bool value) { FDefaultFields = value; }

    // --- Helpers for derived classes.
    void SetState(TDataSetState value);
    // Switches the state for an internal step without telling the data sources; RestoreState
    // returns to the state SetTempState reported.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { FModified = value; }
    void SetBookmarkSize(int value) { FBookmarkSize = value; }
    void SetFound(bool value) { FFound = value; }
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify();
    void ClearBuffers();
    void ActivateBuffers();
    // Positions the cursor on the record of buffer Index.
    void SetCurrentRecord(int index);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    TRecordBuffer Buffer(int index) const { return FBuffers[index]; }
    // Index of the buffer whose record the cursor stands on; -1 when not known.
    int CurrentRecord() const { return FCurrentRecord; }
    // Makes another buffer of the window active for field reads (grids draw their rows so).
    void SetActiveRecord(int index) { FActiveRecord = index; }

private:
    friend class TDataLink;
    friend class TDataSource;
    friend class TFieldDefs;

    void DoInternalOpen();
    void MoveToEnd(bool first);
    void SetBufListSize(int size);
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void MoveBuffer(int curIndex, int newIndex);
    void BeginInsertAppend();
    void EndInsertAppend();
    void InsertRecordValues(const std::vector<Variant>& values, bool append);
    void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
    void AddDataSource(TDataSource* dataSource);
    void RemoveDataSource(TDataSource* dataSource);
    void ShiftLinkWindows(int distance);
    // Walks the cursor to the first record matching the key; the spare buffer then holds it.
    bool SeekKey(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
    bool RecordMatches(
        const std::vector<TField*>& fields, const std::vector<Variant>& values, TLocateOptions options) const;

    std::string FName;
    TDataSetState FState = dsInactive;
    bool FModified = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FFound = false;
    bool FDefaultFields = false;
    bool FAutoCalcFields = true;
    bool FFiltered = false;
    std::string FFilterText;
    TFilterOptions FFilterOptions;
    std::unique_ptr<TFields> FFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    std::unique_ptr<TIndexDefs> FIndexDefs;
    int FCalcFieldsSize = 0;
    int FBookmarkSize = 0;
    std::vector<TRecordBuffer> FBuffers;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    TRecordBuffer FCalcBuffer = nullptr;
    int FDisableCount = 0;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    std::vector<TDataSource*> FDataSources;
};

} // namespace platform
