#pragma once
// TQuillDataset: the dataset through which every table of the engine is read and written. It
// binds one open table (its TQuillDataManager) to the platform's dataset framework: record
// buffers, field objects, states, data links and events. TQuillTable adds the table's own
// properties; the query component of the SQL layer derives from it as well.
//
// The dataset never walks the table file: it walks its visible list, the physical record
// numbers of the records it shows, in the order of its active index, after the master-detail
// condition, the Filter text, the range, the SQL filter, the distinct fields and the row limits.
// Positions and searches refer to that list; a bookmark is the record's record id. The list is
// rebuilt when the table's change counter moved (another dataset changed the table) and kept
// up incrementally on the dataset's own inserts, posts and deletes.
//
// Every operation that touches the table runs under the engine lock of the dataset's session
// (TQuillSession::LockSession).
//
// Record buffer: RecordSize bytes of the stored record (field values, record id, null bitmap,
// check text), then the bookmark (record id, int32) and the bookmark flag at RecordSize + 4,
// then the calculated-field area at RecordSize + 8.
#include "db/storage/QTblValue.h"
#include "db/tables/QTblSearchParser.h"
#include "db/tables/QuillDataManager.h"
#include "db/tables/QuillDatabase.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill {

class TQuillDataset;
class TQuillDatabaseManager;
class TQuillOwner;
class TQuillSession;

using TobProgressEvent = std::function<void(TQuillDataset& Sender, double PercentDone, TobProgressProcess ProgressProcess)>;
using TBuildIndexesProgressEvent
    = std::function<void(TQuillDataset& Sender, double PercentDone, bool Start, bool Finish)>;
using TUpdateRecordEvent = std::function<void(
    platform::TDataSet* Delta, platform::TUpdateKind UpdateKind, platform::TUpdateAction& UpdateAction)>;

// Database-use flags of a dataset (SetDBFlag).
constexpr int32_t dbfOpened = 0;
constexpr int32_t dbfExecSQL = 2;
constexpr int32_t dbfTable = 3;
constexpr int32_t dbfProvider = 10;
constexpr int32_t dbfDeleteTable = 12;

// Search options of Locate and the search operations: bit 0 case-insensitive, bit 1 whole
// values (no partial key).
constexpr uint8_t soCaseInsensitive = 1;
constexpr uint8_t soNoPartialCompare = 2;

// The WHERE condition of an SQL statement, evaluated per record while the visible list is
// built. During Evaluate the condition reads the record through GetFieldValue (field numbers
// are table field numbers, -1 the record id). A Boolean result is expected; NULL and false
// reject the record.
class TQuillSQLFilter {
public:
    virtual ~TQuillSQLFilter() = default;
    virtual const TQTblValue& Evaluate(TQuillDataset& dataset) = 0;

    // Readies the filter for testing the table's records one after another (constants are read
    // now). Returns true when the condition reads nothing but the fields of the record it tests:
    // a record may then be tested where it lies in the table's cache. Otherwise the record is
    // copied out first, since a sub-query or a BLOB read on the same table can replace the
    // cached record while the condition runs.
    virtual bool BeginPass(TQuillDataset& dataset);
    // The condition's truth for the dataset's evaluated record (record) during a pass: 1 TRUE,
    // 0 FALSE, -1 NULL. This one evaluates through Evaluate; a result that is not Boolean
    // raises errorCode.
    virtual int TestRecord(TQuillDataset& dataset, const uint8_t* record, int32_t errorCode);
};

// Makes a query component (the SQL layer registers it at start); used by PSExecuteStatement.
using TQuillQueryFactory = std::unique_ptr<TQuillDataset> (*)();
void obSetQueryFactory(TQuillQueryFactory factory);
TQuillQueryFactory obQueryFactory();

// The link through which a dataset follows its master (MasterSource, MasterFields).
class TQuillMasterDataLink : public platform::TMasterDataLink {
public:
    explicit TQuillMasterDataLink(TQuillDataset* detail);
    TQuillDataset* Detail() const { return FDetail; }

private:
    TQuillDataset* FDetail;
};

// A key buffer: Modified, Exclusive (range bounds), the number of leading index fields the key
// holds, and the record that carries the key values.
struct TQuillKeyBuffer {
    bool Modified = false;
    bool Exclusive = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Record;
};

enum TQuillKeyIndex : uint8_t { kiLookup = 0, kiRangeStart = 1, kiRangeEnd = 2, kiSave = 3 };

class TQuillDataset : public platform::TDataSet, public TQuillDataManagerClient, public TSearchParserHost {
public:
    explicit TQuillDataset(TQuillOwner* owner = nullptr);
    ~TQuillDataset() override;

    TQuillOwner* Owner() const { return FOwner; }

    // --- Properties (see the table component for what each means)
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& value);
    const std::string& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const std::string& value);
    bool InMemory() const { return FInMemory; }
    virtual void SetInMemory(bool value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value);
    bool ReadOnly() const { return FReadOnly; }
    virtual void SetReadOnly(bool value)
    {
        FReadOnly = value;
        FReadOnlyForced = false;
    }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool value) { FStoreDefs = value; }
    bool BDELikeFilter() const { return FBDELikeFilter; }
    void SetBDELikeFilter(bool value) { FBDELikeFilter = value; }
    bool CacheEnabled() const { return !FCacheDisabled; }
    void SetCacheEnabled(bool value) { FCacheDisabled = !value; }
    int32_t RecordsPerCachePage() const { return FRecordsPerCachePage; }
    void SetRecordsPerCachePage(int32_t value) { FRecordsPerCachePage = value; }
    // The stored settings, or the open table's values.
    virtual bool Encrypted() const;
    void SetEncrypted(bool value) { FEncrypted = value; }
    virtual bool AutoIndexes() const;
    void SetAutoIndexes(bool value) { FAutoIndexes = value; }
    virtual uint8_t BLOBCompression() const;
    void SetBLOBCompression(uint8_t value);
    virtual int32_t BLOBBlockSize() const;
    void SetBLOBBlockSize(int32_t value);
    const std::string& IndexName() const { return FIndexName; }
    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    // The full field definitions (also the fields a field list hides) and the indexes whose
    // names begin with neither "@" nor "$".
    platform::TFieldDefs& FullFieldDefs() { return *FFullFieldDefs; }
    platform::TIndexDefs& UserIndexDefs() { return *FUserIndexDefs; }

    TobProgressEvent OnProgress;
    TBuildIndexesProgressEvent OnBuildIndexesProgress;
    TUpdateRecordEvent OnUpdateRecord;

    // --- Session, database and table
    TQuillSession& GetSession() const;
    TQuillDatabase* Database() const { return FDatabase; }
    TQuillDatabaseManager* DatabaseManager() const { return FDBManager; }
    TQuillDataManager* DataManager() const { return FDataManager; }
    bool TableOpen() const { return FTableOpen; }
    uint16_t DBFlags() const { return FDBFlags; }
    virtual void SetDBFlag(int32_t flag, bool value);
    virtual void Disconnect();
    void OpenTable();
    // Whether connecting to the table (OpenTable) fills IndexDefs from the index headers (on by
    // default); a caller that works on the data manager's indexes itself can leave it off.
    void SetRefreshIndexDefs(bool value) { FRefreshIndexDefs = value; }
    // The Size of the field definition a stored field gets (text widths without terminator).
    static int32_t FieldDefSize(const FieldHeaderType& header);
    void CloseTable();
    // GetStoreMode: 4 temporary, 3 in memory, 0 the database's own storage.
    uint8_t GetStoreMode() const;
    void FlushTable();
    bool IsTableEncrypted();
    // The table's files exist in its database.
    bool Exists();
    int32_t GetLastAutoInc() const;
    // The next record id becomes value (LastRecordId value - 1), unless the table holds or has
    // handed out a higher id: LastRecordId never goes down. Value may be 2147483648, the end of
    // the ids: the next new record is then refused.
    void SetLastAutoInc(int64_t value);
    // The type has an entry in the engine's SQL type table.
    static bool IsSupportedFieldType(int32_t fieldType);

    // --- Visible list
    void BuildVisibleRecords();
    void RefreshIfChanged();
    void EnsureVisibleRecordsCurrent() { RefreshIfChanged(); }
    void BeginVisibleRecordsUpdate() { ++FSuspendCount; }
    void EndVisibleRecordsUpdate(bool reset);
    bool IsVisibleRecordsUpdating() const { return FSuspendCount > 0; }
    int32_t VisibleCount() const { return static_cast<int32_t>(FVisible.size()); }
    const std::vector<int32_t>& VisibleRecords() const { return FVisible; }
    int32_t CurrentPosition() const { return FCurrentPos; }
    // The physical record number at a visible position (builds the list when needed); -1
    // outside the list.
    int32_t GetVisibleRecordNumber(int32_t position);
    // The visible list becomes the records.
    void SetVisibleRecords(std::vector<int32_t> records);
    // Ends every level of a visible-list update and shows the records (in the active index's
    // order, passing the conditions set) without a rebuild: for callers that found the passing
    // records themselves, e.g. by an index search.
    void EndVisibleRecordsUpdateWith(std::vector<int32_t> records);
    // Deletes the records (physical numbers, in the order given) in one commit, as a Delete of
    // each in turn would, for a table without BLOB fields; the visible list follows.
    void DeleteRecords(const std::vector<int32_t>& records);
    // The record, the image of the stored record physRecNo, passes the record filters
    // (master-detail, range, Filter, SQL filter; with callFilterEvent also OnFilterRecord).
    bool IsRecordVisible(const uint8_t* record, int32_t physRecNo, bool callFilterEvent);
    bool IsAnyRecordFilterActive() const;
    bool IsFilterTextActive() const;
    // The master link is active with fields; raises when the active index cannot serve them.
    bool IsMasterDetailActive();

    // --- Index orders and key search
    int32_t ActiveIndex() const { return FActiveIndex; }
    void OpenIndex(const std::string& indexName, int32_t indexNo);
    void ResetIndex();
    void EnsureIndexBuilt(int32_t indexNo);
    int32_t GetActiveIndexFieldCount() const;
    int32_t CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t indexNo, int32_t fieldCount);
    int32_t CompareKeyWithIndexEntry(const uint8_t* key, int32_t indexNo, int32_t fieldCount, int32_t position);
    // Position in the index array: the first (last) entry equal to the key, else -1 with exact,
    // or the insertion point (N - 1 past the end).
    int32_t SearchIndex(const uint8_t* key, int32_t indexNo, int32_t fieldCount, bool last, bool exact);
    int32_t SearchVisibleRecords(const uint8_t* key, int32_t fieldCount, bool last, bool exact);
    // An index whose leading fields are the list; descFields "*" accepts any order. With
    // searchOrder the index must also sort its first field ascending with the case rule asked.
    int32_t FindIndexForFields(const std::string& fields, const std::string& descFields, bool caseSensitive,
        bool searchOrder = false);
    void UpdateIndexDefsFromHeaders();
    // Visible position of the record with the id (physical record number when physical);
    // negative when absent.
    int32_t FindRecordById(int32_t recordId, bool forceIdIndex = false, bool physical = false);
    // FindRecordById of a bookmark's record id; -1 for a bookmark too short or no open table.
    int32_t FindBookmarkRecord(const platform::TBookmark& bookmark, bool physical);
    int32_t FindKeyInIndex(const uint8_t* record, int32_t indexNo, int32_t fieldCount);
    int32_t FindKeyInVisible(const uint8_t* record, int32_t fieldCount);
    // The dataset's field of the active index's field i (nullptr for a record id the dataset
    // does not show).
    platform::TField* GetIndexField(int32_t i);
    void InternalAddIndex(const std::string& name, const std::string& fields, platform::TIndexOptions options,
        const std::string& descFields, const std::string& caseInsFields);
    void InternalDeleteIndex(const std::string& name);
    std::string CreateTemporaryIndex(
        const std::string& fields, const std::string& descFields, const std::string& caseInsFields);
    void GetIndexNames(std::vector<std::string>& list);
    void UpdateIndexDefs() override;

    // --- Positions
    // hint: a position where the record may stand, tried first.
    void SetTablePositionByPhysRecNo(int32_t physRecNo, int32_t hint = -1);
    void MoveToPosition(int32_t position);
    int32_t GetVisiblePosition(int32_t physRecNo, int32_t hint = -1);
    int32_t FindVisiblePosition(int32_t physRecNo);
    int32_t GetCurrentRecordId();
    std::vector<uint8_t> GetCurrentStoredRecord();

    // --- Keys and ranges
    void SetKey();
    void EditKey();
    void SetRangeStart();
    void SetRangeEnd();
    bool GotoKey();
    void ApplyRange();
    void CancelRange();
    // Exclusive bound and the key's number of fields, of the key buffer being edited.
    bool KeyExclusive() const;
    void SetKeyExclusive(bool value);
    int32_t KeyFieldCount() const;
    void SetKeyFieldCount(int32_t value);
    bool RangeActive() const { return FRangeActive; }

    // --- Searching
    bool Locate(const std::string& keyFields, const platform::Variant& keyValues, platform::TLocateOptions options) override;
    platform::Variant Lookup(
        const std::string& keyFields, const platform::Variant& keyValues, const std::string& resultFields) override;
    // The physical record number of the first visible record matching the key, or -1.
    int32_t PrepareAndLocate(const std::string& keyFields, const platform::Variant& keyValues, uint8_t options,
        uint8_t searchOperator = sopEqual);
    int32_t LocateRecord(const std::vector<TSearchOperation>& operations, uint8_t options);
    int32_t FindFirstVisibleMatch(const TSearchOperation& operation, uint8_t options);
    // The records satisfying the operation; mode 1 counts only. indexNo: the index that serves
    // the operation when the caller found it already (-1 none), MatchIndexUnknown to find it.
    static constexpr int32_t MatchIndexUnknown = -2;
    std::vector<int32_t> GetMatchedRecordsArray(const TSearchOperation& operation, uint8_t options, int32_t mode,
        int32_t& count, int32_t indexNo = MatchIndexUnknown);
    // The index that serves the operation, -1 when none does.
    int32_t MatchIndex(const TSearchOperation& operation, uint8_t options);
    // Calls visit(record number) for each record satisfying the operation: in index order when
    // an index serves it, else in record order.
    template<class Visit>
    void ForEachMatchedRecord(
        const TSearchOperation& operation, uint8_t options, Visit visit, int32_t indexNo = MatchIndexUnknown);
    bool IsFieldNull(int32_t physRecNo, int32_t fieldNo);
    // The record image satisfies the operation; every record that does gets its flag set. A memo
    // is compared as stored in physRecNo, the record the image stands for (the active buffer's
    // memo as it is being edited).
    bool IsRecordMatches(const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo);
    void ApplySearchOperation(const TSearchOperation& operation, uint8_t options, TBitsArray& flags);

    // --- TSearchParserHost (the parser's names for the two above)
    int32_t SearchFieldNo(const std::string& name) override;
    void PrepareValueBuffer(TSearchOperation& operation, const std::string* valueText) override;
    int32_t SearchRecordCount() override;
    void MarkMatchingRecords(const TSearchOperation& operation, uint8_t options, TBitsArray& flags) override
    {
        ApplySearchOperation(operation, options, flags);
    }
    bool RecordMatchesOperation(
        const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo) override
    {
        return IsRecordMatches(operation, options, record, physRecNo);
    }

    // --- What the SQL layer shapes the visible list with
    void SetFilterExpression(TQuillSQLFilter* filter) { FSQLFilter = filter; }
    TQuillSQLFilter* FilterExpression() const { return FSQLFilter; }
    void SetRowLimits(int32_t firstRow, int32_t rowCount);
    void SetDistinctFields(const std::string& fields);
    const std::string& DistinctFields() const { return FDistinctFields; }

    // --- Editing
    void BeginDirectAppend();
    void PostDirectAppend();
    // One record with these values of the first fields (the rest NULL), as BeginDirectAppend,
    // SetFieldValue for each and PostDirectAppend give it, under one session look-up and
    // without field change events (for a table no control shows, such as a statement's result).
    void AppendDirect(const TQTblValue* const* values, int32_t count);
    bool DirectAppend() const { return FDirectAppend; }
    // Rows of a scratch table (a statement's result, which this dataset alone writes) appended
    // in batches: each row's record is built in place from its values as AppendDirect builds
    // it and a batch goes to the table in one step, without the record buffer and the checks
    // of a posted record. A table with BLOB fields, required fields, a unique key other than
    // the record id or a field check takes each row through AppendDirect instead. The rows
    // are in the table once EndAppendRows returns.
    void BeginAppendRows();
    void AppendRow(const TQTblValue* const* values, int32_t count);
    void EndAppendRows();
    void RefetchCurrent();
    void RefreshActiveRecord();
    void CheckRequiredTableFields(const uint8_t* buffer);
    void Post() override;

    // --- Field values, field lists, BLOBs
    // The record field access works on (nullptr when none).
    uint8_t* GetActiveRecordBuffer();
    bool GetFieldData(platform::TField* field, void* buffer) override;
    using TDataSet::GetFieldData;
    void SetFieldData(platform::TField* field, const void* buffer) override;
    using TDataSet::SetFieldData;
    void DataConvert(platform::TField* field, const void* source, void* dest, bool toNative) override;
    std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field, platform::TBlobStreamMode mode) override;
    void CloseBlob(platform::TField* field) override;
    // The value bridge of the SQL layer: field numbers are table field numbers, -1 the record
    // id. Without copy the cell borrows the record's bytes.
    void GetFieldValue(TQTblValue& value, int32_t fieldNo, bool copyData);
    void GetMappedFieldValue(TQTblValue& value, int32_t position, bool copyData);
    void SetFieldValue(const TQTblValue& value, int32_t fieldNo);
    // Projects the dataset onto the named fields (";" or "," separated) with display names.
    void SetFieldList(const std::vector<std::string>& names, const std::vector<std::string>& displayNames, bool storeOnly);
    void ReapplyFieldList();
    bool FieldListActive() const { return FFieldListActive; }
    const std::vector<int32_t>& FieldMap() const { return FFieldMap; }
    void SetSkipFieldBinding(bool value) { FSkipFieldBinding = value; }
    // Field values are read from the stored record physRecNo instead of the current buffer.
    void SetDirectRead(bool on, int32_t physRecNo = -1);
    void SetCopyingRecords(bool value) { FCopyingRecords = value; }
    void LoadBlob(int32_t fieldNo, bool raw, int32_t physRecNo);
    void WriteCachedBlob(int32_t fieldNo);
    void WriteAllCachedBlobs();
    void FreeBlobCache();
    platform::TMemoryStream* InternalCreateBLOBStream(platform::TField* field, platform::TBlobStreamMode mode);

    // --- Table maintenance
    void InternalCreateTable();
    void InternalDeleteTable();
    void InternalEmptyTable();
    void InternalRenameTable(const std::string& newName, bool force);
    void InternalSaveTable();
    bool InternalImportTable(platform::TDataSource* source, const platform::TIndexDefs* indexDefs, std::string& log);
    void InternalRestructureTable(bool encrypted, const std::string& password, int32_t blobBlockSize, uint8_t compression);
    bool InternalRepairTable(std::string& log);
    void CreateTemporaryTable(int32_t recordsPerCachePage);
    void DropTemporaryTable();
    bool TemporaryTable() const { return FTemporaryTable; }
    // The progress window is not shown for this dataset.
    bool NoProgressWindow() const { return FNoProgressWindow; }
    void SetNoProgressWindow(bool value) { FNoProgressWindow = value; }

    // --- Master-detail
    TQuillMasterDataLink& MasterLink() { return *FMasterLink; }
    platform::TDataSource* GetDataSource() const override;
    platform::TDataSource* MasterSource() const { return GetDataSource(); }
    void SetMasterSource(platform::TDataSource* value);
    const std::string& MasterFields() const;
    void SetMasterFields(const std::string& value);
    // The master-detail condition text of the master's current values.
    void BuildMasterCondition();
    const std::string& MasterCondition() const;
    // Refreshes the master and shows the details of its current record again (with the scroll
    // events when active); false, with nothing done, without an active master link.
    bool MasterRefresh();

    // --- Progress
    void DoProgress(double percent);
    TobProgressProcess ProgressProcess() const { return FProgressProcess; }

    // --- Framework slots that are public in the base
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& value) override;
    void SetFilterOptions(platform::TFilterOptions value) override;
    void SetRecNo(int value) override;
    bool BookmarkValid(const platform::TBookmark& bookmark) override;
    // The bookmark's record id is a record of the table, visible or not.
    bool BookmarkExists(const platform::TBookmark& bookmark) override;
    int CompareBookmarks(const platform::TBookmark& bookmark1, const platform::TBookmark& bookmark2) override;
    bool GetIsIndexField(platform::TField* field) override;

    // --- Provider interface
    void PSEndTransaction(bool commit) override { (void)commit; }
    int PSExecuteStatement(const std::string& sql, platform::TParams* params, platform::TDataSet** resultSet) override;
    std::string PSGetQuoteChar() override { return "'"; }
    bool PSInTransaction() override { return false; }
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    void PSStartTransaction() override { }
    bool PSUpdateRecord(platform::TUpdateKind updateKind, platform::TDataSet* delta) override;
    // Runs an SQL text with parameters and returns the rows it affected: the query component
    // overrides it; the base raises.
    virtual int32_t ExecuteStatement(const std::string& sql, const platform::TParams* params);

    // --- TQuillDataManagerClient
    std::string GetTablePassword() const override { return FPassword; }
    bool GetReadOnly() const override { return FReadOnly; }
    // The table or its database could not be opened for writing: read-only for this open only.
    void SetReadOnlyFromTable(bool readOnly) override
    {
        FReadOnlyForced = readOnly && (FReadOnly ? FReadOnlyForced : true);
        FReadOnly = readOnly;
    }
    bool GetInMemory() const override { return FInMemory; }
    bool GetTemporary() const override { return FTemporary; }
    int32_t GetRecordCachePages() const override { return FRecordsPerCachePage; }
    bool GetCacheEnabled() const override { return !FCacheDisabled; }
    bool GetEncrypted() const override { return FEncrypted; }
    void BuildIndexesProgress(bool start, bool finish, double percent) override;

protected:
    // --- Framework slots
    platform::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
    platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode getMode, bool doCheck) override;
    int GetRecordSize() override;
    void InternalInitRecord(platform::TRecordBuffer buffer) override;
    void ClearCalcFields(platform::TRecordBuffer buffer) override;
    // Points CalcBuffer at the buffer without calculating anything.
    void SetCalcBuffer(platform::TRecordBuffer buffer);
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() override { return FTableOpen; }
    void InternalFirst() override;
    void InternalLast() override;
    void InternalRefresh() override;
    void InternalHandleException() override { }
    void InternalSetToRecord(platform::TRecordBuffer buffer) override;
    void InternalGotoBookmark(const void* bookmark) override;
    void GetBookmarkData(platform::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(platform::TRecordBuffer buffer, const void* data) override;
    platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
    void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag value) override;
    int GetRecNo() override;
    int GetRecordCount() override;
    bool FindRecord(bool restart, bool goForward) override;
    bool GetCanModify() override { return !FReadOnly; }
    void InternalEdit() override;
    void InitRecord(platform::TRecordBuffer buffer) override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    // InternalPost; sessionLocked: the caller holds the session's lock.
    void PostRecord(bool sessionLocked);
    // The parts of BeginDirectAppend and PostDirectAppend under the session's lock.
    void StartDirectAppend();
    void FinishDirectAppend();
    void InternalDelete() override;
    void InternalAddRecord(const void* buffer, bool append) override;
    void DoOnNewRecord() override;

    // The index-build window of a table (the table component shows it); the base only calls
    // OnBuildIndexesProgress.
    virtual void DoBuildIndexesProgress(bool start, bool finish, double percent);
    // How SetFieldList closes and reopens the dataset; the query component runs only its own
    // InternalClose and InternalOpen.
    virtual void FieldListClose() { Close(); }
    virtual void FieldListOpen() { Open(); }

    // With the master link active, raises when the index cannot serve its fields.
    void CheckMasterLink(int32_t indexNo);
    // The record-id order without a range, as ResetIndex sets it, the visible list not yet
    // rebuilt: for a caller that opens another index next.
    void ResetIndexOrder();

    void SetTableNameValue(const std::string& value) { FTableName = value; }
    const std::string& TableNameValue() const { return FTableName; }
    void SetIndexNameValue(const std::string& value) { FIndexName = value; }
    void SetIndexFieldNamesValue(const std::string& value) { FIndexFieldNames = value; }
    bool ReopenInProgress() const { return FReopenInProgress; }

private:
    friend class TQuillBlobStream;

    // A cached value is shared with the BLOB streams opened on it: a stream keeps the value of
    // the record it was opened on after the cache moved on (another record, the field opened
    // again, the dataset closed).
    struct TBlobCacheEntry {
        std::shared_ptr<platform::TMemoryStream> Stream;
        platform::TBlobStreamMode Mode = platform::bmRead;
        bool Written = false;
    };

    // Attachment
    // Runs the work with the table open, opening it for the call (and closing it again) when
    // it is closed.
    void WithTableOpen(const std::function<void()>& work);
    void OpenDatabase();
    void FixDatabaseSession();
    void RegisterWithManager();
    void UnregisterFromManager();
    void ReleaseTableOnError();
    std::string GetDatabasePath() const;

    // Buffers
    int32_t RecordSize() const;
    int32_t BufferRecordId(const uint8_t* buffer) const;
    void SetBufferRecordId(uint8_t* buffer, int32_t id) const;
    void InitRecordImage(uint8_t* record) const;
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    TQuillKeyBuffer& SelectKeyBuffer(TQuillKeyIndex index, bool clear);
    void CommitKeyBuffer();
    TQuillKeyBuffer& CurrentKey() const;

    // Visible list
    void EnsureFilterCompiled();
    // Compiles the filter after a change of its text, options or Filtered; a refusal puts back
    // the filter that was in force before the change, and passes on.
    void CompileFilterOrPutBack(const std::string& text, platform::TFilterOptions options, bool filtered);
    uint8_t FilterOptionBits() const;
    // Sign of the stored record against a key under an index header (first fieldCount fields).
    int32_t CompareStored(int32_t physRecNo, const uint8_t* key, const IndexHeaderType& header, int32_t fieldCount);
    // First visible position whose record is not before (upper: is after) the key.
    int32_t VisibleBound(const uint8_t* key, int32_t fieldCount, bool upper);
    bool CanFollowIncrementally() const;
    void RangeBounds(int32_t& start, int32_t& end);
    void MasterRun(int32_t& start, int32_t& end);
    void ApplyFilterExpression(TBitsArray& flags, int32_t start, int32_t end);
    // Tests the SQL filter on the records of the active index's positions start..end:
    // tested(r, nullptr) says whether record r takes part, tested(r, &passes) gets its result.
    template<class F> void TestFilterIn(int32_t start, int32_t end, F&& tested);
    void ApplyDistinctFields(TBitsArray& flags);
    bool EvaluateSQLFilter(const uint8_t* record, int32_t errorCode);
    bool RecordInRange(const uint8_t* record);
    // OnFilterRecord's answer for a record image; calculated: the image is a whole record
    // buffer whose calculated fields are computed already (else they are computed here).
    bool RecordPassesFilterEvent(const uint8_t* record, bool calculated = false);
    void CheckKeys(uint8_t* buffer, bool newRecord, uint8_t optionBits, const char* method);
    // The id for a new record: one above LastRecordId and above floor. A table that has handed
    // out the highest id has none left: that is raised.
    int32_t NextRecordId(const char* method, int32_t floor = INT32_MIN) const;
    // After a change that failed: the table may have dropped what did not land, so the visible
    // list is built anew when next used.
    void ForgetFailedChange();
    // The stored record number of the record with that id: another dataset's delete may have
    // moved the record this dataset shows or edits to another place of the table. A record
    // deleted meanwhile is raised as such, for the method named.
    int32_t StoredRecordOf(int32_t recordId, const char* method);
    // The dataset's own changes to the table, with the upkeep of the visible list: a new record
    // (it becomes current), a record changed, a record deleted. The changed or deleted record is
    // the stored record physRecNo, at visible position position, or -1 when the list does not
    // show it (another dataset's change hid it); a shown one becomes (or leaves) the current.
    void InsertVisibleRecord(const uint8_t* record);
    void UpdateVisibleRecord(const uint8_t* record, int32_t physRecNo, int32_t position);
    void DeleteVisibleRecord(int32_t physRecNo, int32_t position);
    void SetRange(bool active);
    void ResyncAfterListChange(bool refresh);

    // Searching
    // The operations that compare a text read for the record: LIKE and NOT LIKE, and every
    // comparison on a memo, whose text lies in its BLOB.
    bool MatchesReadText(const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo);
    // LIKE of a text against a pattern ("%" any run, "_" one character).
    static bool AnsiLikeMatch(const std::string& text, const std::string& pattern, bool caseInsensitive);
    static bool WideLikeMatch(const std::u16string& text, const std::u16string& pattern, bool caseInsensitive);
    std::string SearchText(const TSearchOperation& operation, const uint8_t* record, int32_t physRecNo, bool& ok);
    // The key's value for the operation's field (Value, or Beyond for a number the field
    // cannot hold).
    // A number key with a fraction on an integer field is refused, or, with fractionMatchesNone,
    // taken as the number it is, which no record holds (a master value).
    void WriteKeyValue(TSearchOperation& operation, const platform::Variant& key, bool fractionMatchesNone = false);
    // Finds the matches of the find text among the visible records; returns how many stand
    // before the current record, and whether it is one.
    int32_t BuildFindList(bool& currentListed);

    // Field values
    int32_t MapFieldNo(const platform::TField* field) const;
    int32_t FieldNoOfPosition(int32_t position) const;
    platform::TField* FieldOfTableField(int32_t fieldNo) const;
    void CheckFieldNumber(int32_t fieldNo) const;
    const uint8_t* ValueRecord();
    std::shared_ptr<platform::TMemoryStream> BlobStreamOf(int32_t fieldNo, platform::TBlobStreamMode mode);
    // The cache still holds the stream (it was not replaced or freed since it was handed out).
    bool HoldsBlobStream(const platform::TMemoryStream* stream) const;
    // The record is not the one being edited or inserted (a grid reading its rows meanwhile).
    bool IsOtherRowWhileEditing(const uint8_t* record) const;
    // The record is the new one being inserted: not stored yet, its id only proposed (a record
    // another dataset stores meanwhile may take that id).
    bool IsNewRecord(const uint8_t* record) const;
    void WriteBlobValue(int32_t fieldNo, const void* data, int32_t size);
    // Raises when the wide text (a pointer to its characters in buffer) does not fit the field.
    void CheckWideTextFits(const platform::TField& field, int32_t fieldNo, const void* buffer) const;
    void AddFieldDef(platform::TFieldDefs& defs, const std::string& name, int32_t tableFieldNo);

    // Maintenance
    void HandOverSettings(TQuillDataManager& manager);
    void CheckNotBusy(const char* method);
    // Refuses a change of the table through a read-only component, table or database.
    void CheckWritable(const char* method) const;
    std::string BackupName();
    std::unique_ptr<TQuillDataset> MakeBackupDataset(const std::string& name);
    // The auto-increment fields given a value of a field of another type, with that value: the
    // post must keep it.
    using TGivenIds = std::vector<std::pair<platform::TField*, int32_t>>;
    TGivenIds CopyFieldValues(platform::TDataSet& source, bool byPosition);
    // After rows were copied from a table: its last id stays handed out here too.
    void KeepLastAutoInc(int32_t sourceLast);
    void PutBackupBack(TQuillDataset& backup);

    // Master
    void MasterChanged();
    void MasterDisabled();
    // Raises when the index cannot serve the master link's fields.
    void CheckMasterIndex(int32_t indexNo);
    void ForgetMasterCondition();
    std::string IndexFieldName(int32_t fieldNo) const;

    TQuillOwner* FOwner;
    // Settings
    std::string FSessionName;
    // The session FSessionName named at the session list's version (GetSession).
    mutable TQuillSession* FSession = nullptr;
    mutable uint64_t FSessionVersion = 0;
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    std::string FTableName;
    std::string FPassword;
    std::string FIndexName;
    std::string FIndexFieldNames;
    bool FInMemory = false;
    bool FTemporary = false;
    bool FReadOnly = false;
    // FReadOnly was forced by the table's open, not set by the user; the next open tries to
    // write again.
    bool FReadOnlyForced = false;
    bool FExclusive = false;
    bool FStoreDefs = false;
    bool FBDELikeFilter = false;
    bool FCacheDisabled = false;
    bool FEncrypted = false;
    bool FAutoIndexes = false;
    uint8_t FBLOBCompression = 0;
    int32_t FBLOBBlockSize = 512;
    int32_t FRecordsPerCachePage = 1000;
    bool FDropOnClose = false;
    bool FTemporaryTable = false;
    bool FNoProgressWindow = false;
    bool FRepairOpen = false;
    TobProgressProcess FProgressProcess = obppImport;

    // Attachment
    uint16_t FDBFlags = 0;
    TQuillDatabase* FDatabase = nullptr;
    TQuillDatabaseManager* FDBManager = nullptr;
    TQuillDataManager* FDataManager = nullptr;
    bool FTableOpen = false;
    bool FOpenedOnce = false;
    bool FRegistered = false;
    bool FTableFlagTaken = false;

    // Buffers and fields
    int32_t FRecordBufferSize = 0;
    bool FSkipFieldBinding = false;
    bool FFieldListActive = false;
    std::vector<int32_t> FFieldMap;
    std::vector<std::string> FFieldListNames;
    std::vector<std::string> FFieldListDisplayNames;
    bool FCopyingRecords = false;
    bool FReopenInProgress = false;
    bool FDirectRead = false;
    int32_t FDirectReadRecNo = -1;
    std::vector<uint8_t> FDirectReadBuffer;
    int32_t FDirectReadCachedRecNo = -1;
    int32_t FDirectReadCachedCounter = 0;
    std::vector<TBlobCacheEntry> FBlobCache;
    std::shared_ptr<platform::TMemoryStream> FOtherRowBlob;
    // Lives as long as the dataset: a BLOB stream released after its dataset knows it by this.
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
    // The table's DefinitionsStamp when FieldDefs and IndexDefs were read from it.
    uint64_t FFieldDefsStamp = 0;
    uint64_t FIndexDefsStamp = 0;
    // The id of the record being edited; for a new record, the id proposed when it was begun.
    int32_t FEditRecordId = -1;
    std::vector<uint8_t> FPrivateBuffer;
    bool FDirectAppend = false;
    // The records of AppendRow not yet handed to the table, and whether rows go that way.
    std::vector<uint8_t> FAppendBatch;
    bool FAppendRows = false;
    void AddAppendBatch();
    // Stores a value of field fieldNo, not a BLOB field, in a record of the table's layout: an
    // empty text or date as NULL.
    void StoreFieldValue(uint8_t* record, int32_t fieldNo, const TQTblValue& value) const;
    // AppendDirect writes its values without field change events.
    bool FQuietFieldWrites = false;
    std::vector<uint8_t> FFilterBuffer;
    const uint8_t* FEvaluatedRecord = nullptr;
    // The record Lookup reads: field reads in browse state and RecNo address it.
    uint8_t* FLookupRecord = nullptr;
    std::unique_ptr<platform::TFieldDefs> FFullFieldDefs;
    std::unique_ptr<platform::TIndexDefs> FUserIndexDefs;
    bool FRefreshIndexDefs = true;

    // Visible list and positions
    std::vector<int32_t> FVisible;
    int32_t FCurrentPos = -1;
    bool FVisibleBuilt = false;
    bool FListChanged = false;
    int32_t FSeenChangeCounter = -1;
    // The visible position of the record the last LocateRecord returned (-1 when not known).
    int32_t FLocatedPosition = -1;
    // The stored id of the record a fetch read last, for the record number and the table's
    // change counter of then: the next fetch knows the current record without reading it again.
    int32_t FFetchedRecord = -1;
    int32_t FFetchedId = -1;
    int32_t FFetchedChange = -1;
    int32_t FSuspendCount = 0;
    int32_t FRepositionId = -1;
    bool FRefetchCurrent = false;
    bool FInsertPending = false;

    // Index and keys
    int32_t FActiveIndex = 0;
    bool FIndexOpened = false;
    std::vector<TQuillKeyBuffer> FKeyBuffers;
    std::vector<TQuillKeyBuffer> FSpareKeyBuffers; // those of the last open, kept for the next
    TQuillKeyIndex FCurrentKey = kiLookup;
    bool FRangeActive = false;

    // SQL shaping
    TQuillSQLFilter* FSQLFilter = nullptr;
    int32_t FFirstRow = -1;
    int32_t FRowLimit = -1;
    std::string FDistinctFields;
    int32_t FDistinctIndex = -1;

    // Searching
    // The parsers of the filter text and of the Find text, made when first needed.
    std::unique_ptr<TSearchParser> FFilterParser;
    std::unique_ptr<TSearchParser> FFindParser;
    TSearchParser& FilterParser();
    TSearchParser& FindParser();
    // What the parsers compiled holds field numbers and value images of the table as it was
    // when they compiled: closing the table forgets it.
    bool FFilterCompiled = false;
    bool FFindCompiled = false;
    std::string FCompiledFilter;
    uint8_t FCompiledFilterOptions = 0;
    // The master-detail condition: one exact equality per master field, on typed values.
    std::string FMasterCondition;
    std::vector<TSearchOperation> FMasterOps;
    std::vector<int32_t> FFindList;
    int32_t FFindPosition = 0;
    bool FFindListStale = false;
    // The table's change counter when the find list was built.
    int32_t FFindChangeCounter = -1;

    std::unique_ptr<TQuillMasterDataLink> FMasterLink;
};

// A BLOB value of a field as a stream over the dataset's cache of that field. Released, it
// marks the field modified (when written) and sets or clears its null bit by size.
class TQuillBlobStream : public platform::TStream {
public:
    TQuillBlobStream(platform::TField* field, platform::TBlobStreamMode mode);
    ~TQuillBlobStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    std::int64_t Position() const override;
    void Truncate();

private:
    bool FOpened = false;
    platform::TField* FField;
    TQuillDataset* FDataset;
    std::weak_ptr<const bool> FDatasetAlive;
    platform::TBlobStreamMode FMode;
    std::shared_ptr<platform::TMemoryStream> FStream;
    bool FModified = false;
};

// Index definitions: the number of the entry whose Fields, CaseInsFields and DescFields equal
// the texts (compared upper-cased); -1 when none.
int32_t obFindIndexDef(TQuillDataset& dataset, const std::string& fields, const std::string& descFields,
    const std::string& caseInsFields);
// The field to holds the value of the field from, put into it, unchanged: a text is not cut, a
// number neither rounded nor out of its type's range, a time stamp keeps its date and time, a
// truth value stands for 0, 1 or -1. Otherwise reason says what the value would become.
bool obHoldsValueOf(const platform::TField& from, const platform::TField& to, std::string& reason);
// A text or byte field keeps the value given to it: the text it stores (UTF-8; for a byte
// field its bytes, trailing zeros aside) is the text given. Else reason says what it would
// store instead.
bool obKeepsText(std::string given, std::string stored, bool bytes, std::string& reason);
// The value as a field of its type shows it (UTF-8; a byte value its bytes).
std::string obValueText(const TQTblValue& value);
// A field keeps the value given to it, by the check ALTER TABLE makes when a column changes
// its type: stored is what the field reads back after converted (given in the field's type)
// was written. A text given for a number, truth value or time stamp counts as the value it
// reads as. Else reason says what the field would store instead.
bool obKeepsValue(const TQTblValue& given, const TQTblValue& converted, const TQTblValue& stored, std::string& reason);
// Raises "Field "name" cannot keep the value "value": reason." (UTF-8 texts).
[[noreturn]] void obRaiseValueNotKept(const std::string& fieldName, const std::string& value, const std::string& reason);
// A definition of that name exists (case-insensitive).
bool obFieldDefExists(const platform::TFieldDefs& defs, const std::string& name);
// The stored form of a date-time value of the field type (ftDate: day number; ftTime:
// milliseconds of the day; else milliseconds as a double) into out (4 or 8 bytes).
void obEncodeDateTime(uint8_t fieldType, platform::TDateTime value, uint8_t* out);

} // namespace quill
