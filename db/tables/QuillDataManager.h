#pragma once
// TQuillDataManager: the one object per open table, shared by every dataset on that table. It
// owns the table's four inner files (<table>.dat, .idx, .bif, .bdf), the headers, the index
// arrays, the BLOB map, the record page cache and the write-behind log, and serialises all work
// on the table with its own re-entrant lock.
//
// Names handed in and out (table, field, index names, passwords) are UTF-8; inside, headers
// and records keep Windows-1252 bytes. Record buffers are in the table's record layout
// (Layout()): field values, the int32 record id, the null bitmap, the check text.
//
// Durability. Records and BLOB blocks are queued in the write-behind log and every change
// ends in a commit: the queued writes, the table header and the BLOB map are written as one
// group (through the file services' commit, which in the single-file container is one group
// commit), so that a post or delete that returned has handed its data to the operating system
// and the four files agree after a kill or a power cut. A dataset brackets one post with
// DisableAutoFlush / EnableAutoFlush(true) to make it one commit. The index arrays are a cache
// of the records: <table>.idx is written whole by FlushBuffers and at close; the first commit
// after that marks it out of date, so that an open after a crash rebuilds the arrays from the
// index definitions kept in the file.
//
// Failures raise the engine's exceptions: platform::Exception with "Error in
// TQuillDataManager.<Method> - ..." texts, QTblException for damaged files (native error
// obTableCorruptedError) and for refused index fields (1067). ActivateTable and
// ConnectDataset report open failures as result codes.
#include "db/storage/QTblCipher.h"
#include "db/storage/QTblEngine.h"
#include "db/storage/QTblFileManage.h"
#include "db/storage/QTblRecordCache.h"
#include "db/tables/QuillIndexArray.h"
#include "db/tables/QuillIndexKey.h"
#include "db/tables/QuillTableFormat.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"
#include "platform/rtl/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill {

// Store modes of a table: the database's own storage, memory, temporary files.
constexpr uint8_t tsmDatabase = 0;
constexpr uint8_t tsmMemory = 3;
constexpr uint8_t tsmTemporary = 4;

// Results of ActivateTable and ConnectDataset.
constexpr int32_t dmOpenOK = 0;
constexpr int32_t dmTableMissing = -1;
constexpr int32_t dmInvalidPassword = -3;
constexpr int32_t dmFilesMissing = -4;
constexpr int32_t dmBLOBMapDamaged = -5;

// What a dataset connected to a table gives its data manager.
class TQuillDataManagerClient {
public:
    virtual ~TQuillDataManagerClient() = default;
    // UTF-8; empty when none.
    virtual std::string GetTablePassword() const = 0;
    virtual bool GetReadOnly() const = 0;
    virtual void SetReadOnlyFromTable(bool readOnly) = 0;
    virtual bool GetInMemory() const = 0;
    virtual bool GetTemporary() const = 0;
    // The record-cache page setting (1000 unless the dataset gives another).
    virtual int32_t GetRecordCachePages() const { return 1000; }
    virtual bool GetCacheEnabled() const { return true; }
    // The dataset's Encrypted property as it reports it.
    virtual bool GetEncrypted() const = 0;
    // Index-build progress of the table (start, finish, percent 0 to 100).
    virtual void BuildIndexesProgress(bool start, bool finish, double percent)
    {
        (void)start;
        (void)finish;
        (void)percent;
    }
};

// The file services of a table's database (the database manager's OpenFile, CloseFile ...).
// File names are "<table>.dat" and the like, UTF-8.
class TQuillTableFileServices {
public:
    virtual ~TQuillTableFileServices() = default;
    // The open file; a failure raises the file store's exception.
    virtual TAbstractFile* OpenFile(const std::string& fileName, uint8_t storeMode, bool readOnly, bool create) = 0;
    virtual void CloseFile(TAbstractFile* file) = 0;
    virtual bool FileExists(const std::string& fileName, uint8_t storeMode) = 0;
    virtual bool DeleteFile(const std::string& fileName, uint8_t storeMode) = 0;
    virtual bool RenameFile(const std::string& oldName, const std::string& newName, uint8_t storeMode) = 0;
    // Copies the in-memory files into the database's own storage, as one: raises on failure,
    // and then the stored files are as they were.
    virtual void SaveFiles(const std::vector<std::string>& fileNames) = 0;
    // The database's own storage holds the file, and the memory store is another store: a
    // file of that name in memory is a copy of it (loaded at its first open).
    virtual bool HasMemorySource(const std::string& fileName) = 0;
    // Runs the writes of one commit of a table so that they land together: in the single-file
    // container as one group commit. The default runs them as they come. A failure raises; then
    // the group did not land (in a store that has groups).
    virtual void CommitGroup(uint8_t storeMode, const std::function<void()>& writes)
    {
        (void)storeMode;
        writes();
    }
    // Inside a commit: what was written so far reaches the storage before what follows (the
    // data before the header that names it), for stores without groups.
    virtual void CommitBarrier(uint8_t storeMode) { (void)storeMode; }
    // True when a table of the database's own store may stay open after its last dataset
    // left: only where no other process can change the files meanwhile, and the services
    // close such tables before they let anything else at them.
    virtual bool KeepsTablesOpen() const { return false; }
};

// File services over plain file systems of the file store: the database's own store, and a
// memory and a temporary store made on first use. A commit in a container store is one group
// commit of the container.
class TQuillPlainFileServices : public TQuillTableFileServices {
public:
    // The database's own store (not owned); temporaryPath: folder of the temporary store.
    explicit TQuillPlainFileServices(TAbstractPlainFileSystem* database, std::string temporaryPath = {});
    ~TQuillPlainFileServices() override;

    TAbstractFile* OpenFile(const std::string& fileName, uint8_t storeMode, bool readOnly, bool create) override;
    void CloseFile(TAbstractFile* file) override;
    bool FileExists(const std::string& fileName, uint8_t storeMode) override;
    bool DeleteFile(const std::string& fileName, uint8_t storeMode) override;
    bool RenameFile(const std::string& oldName, const std::string& newName, uint8_t storeMode) override;
    void SaveFiles(const std::vector<std::string>& fileNames) override;
    bool HasMemorySource(const std::string& fileName) override;
    // One group of the store (TFileStoreGroup): in the container the writes land together or
    // not at all; in a folder the barrier hands the data to the disk before the header.
    void CommitGroup(uint8_t storeMode, const std::function<void()>& writes) override;
    void CommitBarrier(uint8_t storeMode) override;

    TAbstractPlainFileSystem& Store(uint8_t storeMode);

private:
    TAbstractPlainFileSystem* FDatabase;
    std::unique_ptr<TMemoryPlainFileSystem> FMemory;
    std::unique_ptr<TTemporaryPlainFileSystem> FTemporary;
    std::string FTemporaryPath;
};

// The BLOB file header of the map.
struct BLOBFileHeaderType {
    int32_t BlockSize = 512;
    int32_t FreePartCount = 0;
    int32_t BLOBFieldCount = 0;
    int32_t RecordCount = 0;
    double Version = CurrentTableVersion;
};

// One index of an open table: its definition, its record-number array and whether the array
// is complete and in key order.
struct TQuillIndex {
    IndexHeaderType Header;
    TQuillIndexArray Records;
    bool Built = false;
};

// Compresses BLOB maps as compression mode 1 does, with one zlib stream kept for the table.
class TobMapDeflater {
public:
    TobMapDeflater();
    ~TobMapDeflater();
    TobMapDeflater(const TobMapDeflater&) = delete;
    TobMapDeflater& operator=(const TobMapDeflater&) = delete;
    // out: reserve bytes left for the caller, then the compressed data; the result is the
    // length of both (out itself keeps its size for the next map, so it is not filled again).
    size_t Compress(const uint8_t* data, size_t size, size_t reserve, std::vector<uint8_t>& out);
    // Buffers for the plain map and the file's bytes, kept from one map to the next unless large.
    std::vector<uint8_t> Plain;
    std::vector<uint8_t> Stored;
    void TrimBuffers();

private:
    struct TStream;
    std::unique_ptr<TStream> FStream;
};

// The engine's log: what the engine did on its own that someone may need to know later (an
// index file it replaced). The program sends the lines to its debug log; until it installs a
// sink they go to standard error. Texts are UTF-8.
void obSetEngineLogSink(std::function<void(const std::string& text)> sink);
void obEngineLog(const std::string& text);
// Logs a failure that cannot be raised where it happened (a destructor) as
// <what> "<table>": <message>. Never raises.
void obEngineLogFailure(const char* what, const std::string& table, const std::exception& failure) noexcept;

// Which end of a run of equal keys a key search returns.
enum class TQuillKeyBound : uint8_t { First, AfterLast };

class TQuillDataManager : public TobRecordStore {
public:
    // tableName: the table's path within its database, without extension (UTF-8).
    TQuillDataManager(std::string tableName, TQuillTableFileServices* services);
    ~TQuillDataManager() override;
    TQuillDataManager(const TQuillDataManager&) = delete;
    TQuillDataManager& operator=(const TQuillDataManager&) = delete;

    // --- Lock (re-entrant; every operation below takes it)
    void Lock();
    void Unlock();

    // --- The record store of the page cache
    int32_t GetRecordSize() const override { return FLayout.RecordSize; }
    int32_t GetRecordCount() const override { return FTableHeader.RecordCount; }
    int64_t GetHeaderSize() const override { return FLayout.HeaderSize; }
    int32_t GetRecordCachePages() const override
    {
        return FCacheGrowthPages > 0 ? FCacheGrowthPages : FRecordCachePages;
    }
    TAbstractFile* GetDataFile() override { return FDataFile; }
    TobBufferLogArray* GetBufferLog() override { return FBufferLog.get(); }
    void DecipherRecord(uint8_t* record) override;

    // --- Datasets
    // 0, or an open result code (dmTableMissing ...); the dataset is then not connected.
    int32_t ConnectDataset(TQuillDataManagerClient* dataset);
    // Removes the dataset; the last one closes the table and true comes back (its owner then
    // frees the data manager). A failed flush of that close is raised after the table closed.
    // The memory copy of a table of the database's own storage goes with the last dataset of
    // it in memory: what was not saved is dropped, and the next open in memory reads the table
    // as it is then.
    // Where the file services keep tables open, the last one instead commits and flushes as a
    // close does and leaves the table open, "parked", with its files, headers, page cache and
    // index arrays; true comes back and the owner keeps the data manager. The next dataset
    // that connects with the same settings takes the table as it is; one with other settings
    // closes it and opens it anew.
    bool DisconnectDataset(TQuillDataManagerClient* dataset);
    int32_t DatasetCount() const { return static_cast<int32_t>(FDatasets.size()); }
    bool Parked() const { return FParked; }
    // Closes a parked table (nothing is left to write); no effect on any other.
    void CloseParked();
    uint8_t DetectFileStoreMode() const;

    // --- Settings (taken from the first dataset, or set before CreateTable / ActivateTable)
    void SetPassword(const std::string& password); // UTF-8
    void SetEncryption(bool encrypted) { FEncryption = encrypted; }
    void SetBLOBCompression(uint8_t mode) { FBLOBCompression = mode; }
    void SetBLOBBlockSize(int32_t blockSize) { FBLOBBlockSize = blockSize; }
    void SetRecordCachePages(int32_t pages) { FRecordCachePages = pages; }
    void SetCacheDisabled(bool disabled) { FCacheDisabled = disabled; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    void SetStoreMode(uint8_t storeMode) { FStoreMode = storeMode; }
    void SetRepairMode(bool repair) { FRepairMode = repair; }
    void SetProgressReporting(bool on) { FProgress = on; }
    // A query's result table: in memory, read by its one dataset and dropped when that closes,
    // never recovered after a crash. Its appended records go straight into the memory file
    // instead of through the write-behind log (the log would only copy them there at commit).
    void SetScratchTable(bool scratch) { FScratchTable = scratch; }
    bool ScratchTable() const { return FScratchTable; }
    // A scratch table about to take count more records makes room for them in its memory file.
    void ReserveRecords(int32_t count);

    const std::string& TableName() const { return FTableName; }
    uint8_t StoreMode() const { return FStoreMode; }
    bool ReadOnly() const { return FReadOnly; }
    bool ForcedReadOnly() const { return FForcedReadOnly; }
    bool IsOpen() const { return FOpen; }
    bool InService() const { return FInService; }
    bool RepairMode() const { return FRepairMode; }

    // --- Headers and layout
    const TableHeaderType& TableHeader() const { return FTableHeader; }
    const std::vector<FieldHeaderType>& FieldHeaders() const { return FFieldHeaders; }
    const TobRecordLayout& Layout() const { return FLayout; }
    // The id field name (UTF-8).
    std::string IdFieldName() const;
    // The field number of a name (case-insensitive): -1 for the id field; a missing name
    // raises "Error in TQuillDataManager.InternalGetFieldNo - field "<name>" not found!" or
    // gives -2.
    int32_t InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const;
    // ftAutoInc for -1 and FieldCount (the record id), else the field's type.
    uint8_t GetFieldType(int32_t fieldNo) const;
    // Raises LastRecordId to id (the dataset's SetLastAutoInc gives value - 1) and counts a
    // change. LastRecordId never goes down here: it stays at or above every id the table holds
    // or has handed out, so that no new record takes such an id again.
    void SetLastRecordId(int32_t id);
    // The id a record begun now is given until it is stored: LastRecordId + 1, or LastRecordId
    // itself when that is the highest id there is (the store then refuses the record).
    int32_t ProposedRecordId() const
    {
        return FTableHeader.LastRecordId < INT32_MAX ? FTableHeader.LastRecordId + 1 : INT32_MAX;
    }

    // --- Records
    // The cached record (plain); valid until the next call on the data manager.
    const uint8_t* GetRecordPtr(int32_t recordNo);
    // Copies the record into buffer (RecordSize bytes).
    void ReadRecord(int32_t recordNo, uint8_t* buffer);
    // The cache page that holds a record: the address of the page's first record, its number
    // (first) and how many records lie there one after another, RecordSize bytes apart (count).
    // Valid as GetRecordPtr's address: until the next call on the data manager.
    const uint8_t* GetRecordPage(int32_t recordNo, int32_t& first, int32_t& count);
    // A zeroed record buffer of RecordSize + 8 bytes with every field NULL.
    std::vector<uint8_t> NewRecordBuffer() const;
    int32_t obAddRecord(const uint8_t* record, int32_t currentIndex);
    // Adds count records lying one after another, RecordSize bytes each, as obAddRecord adds
    // each in turn; a scratch table's are written into its memory file in one piece.
    void obAddRecords(const uint8_t* records, int32_t count, int32_t currentIndex);
    int32_t obModifyRecord(const uint8_t* record, int32_t currentIndex, int32_t recordNo);
    int32_t obDeleteRecord(int32_t currentIndex, int32_t recordNo);
    // Deletes the records in the order given, each as obDeleteRecord would (the last record
    // moves into the freed slot), but rewrites each index array once. Returns, for every record
    // number the table had, the record's new number, or -1 for a deleted record.
    std::vector<int32_t> obDeleteRecords(int32_t currentIndex, const std::vector<int32_t>& recordNos);
    void DisableAutoFlush();
    void EnableAutoFlush(bool flushNow);
    bool AutoFlushEnabled() const { return FAutoFlushDisabled == 0; }
    // Commits the queued changes unless auto flush is disabled or the table is read-only.
    // A commit that fails drops what did not land (DiscardChanges) before its failure is raised:
    // the table never keeps a change it could not write.
    void FlushIfDue();
    // Commits everything and hands the files to the device (the flush policy's Flush).
    void FlushBuffers();
    // Moves whenever an operation begins to change the table (records, BLOB values, the last
    // record id): a change that failed on its way tells by it whether it left anything behind.
    uint64_t ChangeMark() const { return FChangeMark; }
    // Ends a change that failed on its way, the counterpart of DisableAutoFlush: the flush
    // resumes without a commit, and when the table was changed since mark, everything that has
    // not landed is dropped. Never raises; what goes wrong here goes to the engine's log.
    void AbandonChange(uint64_t mark) noexcept;
    // Drops every change that has not landed: what the table holds is read again from its files,
    // as the last commit that landed left them. A table that cannot be read again is closed, and
    // that is raised.
    void DiscardChanges();

    // --- Indexes
    // Moves whenever what a dataset reads of the table's definitions may change: the field
    // headers, the record id's name and mode, the index list. A value is never used twice, in
    // any data manager: definitions read at one stamp are still current while it stands.
    uint64_t DefinitionsStamp() const { return FDefinitionsStamp; }
    int32_t IndexCount() const { return static_cast<int32_t>(FIndexes.size()); }
    // The index, built first when it is not.
    TQuillIndex& Index(int32_t indexNo);
    // The key description of the index, without building its array.
    const IndexHeaderType& IndexHeader(int32_t indexNo) const { return FIndexes.at(static_cast<size_t>(indexNo))->Header; }
    // The number of the index of that name (case-insensitive), -1 when none.
    int32_t FindIndex(const std::string& name) const;
    bool IndexExists(const std::string& name) const { return FindIndex(name) >= 0; }
    // The first index whose leading key field is the record id; -1 when none is left.
    int32_t FindIdIndex() const;
    void LoadIndexes();
    void SaveIndexes();
    void SaveIndexesIfChanged();
    // <table>.idx does not hold the index arrays as they are now.
    bool IndexFileDue();
    // Field lists separated by "," or ";"; options: TIndexOptions bits.
    void AddIndex(const std::string& name, const std::string& fields, bool doNotSave,
        const std::string& caseInsensitiveFields = {}, const std::string& descendingFields = {}, uint8_t options = 0);
    void InternalAddIndex(const std::string& name, const std::vector<std::string>& fields, bool descendingAll,
        bool caseInsensitiveAll, uint8_t options, const std::vector<std::string>& caseRules,
        const std::vector<std::string>& orders);
    // Adds an index "$_IDX_<n>" that is never saved; returns its name.
    std::string CreateTemporaryIndex(
        const std::string& fields, const std::string& descendingFields, const std::string& caseInsensitiveFields);
    // Removes the index and returns the number it had; the last index is refused.
    int32_t DeleteIndex(const std::string& name, bool doNotSave);
    void CreateDefaultIndexes(bool perField);
    void RebuildAllIndexes();
    void BuildAllIndexes();
    void BuildIndex(int32_t indexNo, int32_t indexesInPass = 1);
    // The position of the record number in the index array (first n entries), -1 when absent.
    int32_t FindRecordInIndex(int32_t indexNo, int32_t recordNo, int32_t n = -1);
    // The insertion point of a key (a record buffer) among the first n entries (n -1: all):
    // the first entry not before it, or the first entry after it. fieldCount limits the key.
    int32_t SearchKey(int32_t indexNo, const uint8_t* key, TQuillKeyBound bound, int32_t fieldCount = -1,
        int32_t n = -1);

    // --- BLOBs
    const BLOBFileHeaderType& BLOBFileHeader() const { return FBLOBFileHeader; }
    int32_t BLOBFieldCount() const { return FBLOBFileHeader.BLOBFieldCount; }
    void LoadBLOBMap();
    void SaveBLOBMap(bool force);
    void obAddBLOBRecord();
    void obDeleteBLOBRecord(int32_t recordNo);
    void DeleteBLOBValue(int32_t fieldNo, int32_t recordNo);
    void ReadBLOBValue(platform::TStream* stream, int32_t fieldNo, int32_t recordNo);
    void WriteBLOBValue(platform::TStream* stream, int32_t fieldNo, int32_t recordNo);
    // The BLOB header of a record's field (sizes and check text).
    const BLOBHeaderType& BLOBHeader(int32_t fieldNo, int32_t recordNo) const;
    int32_t FreeBLOBPartCount() const { return FFreeParts.Count(); }
    int32_t NextFreeBLOBBlock() const { return FNextFreeBlock; }
    static bool IsStreamGraphic(platform::TStream& stream);

    // --- Encryption
    // The check text of a buffer: CRC-32 as base64, at most 12 characters.
    static std::string CountBufferCrc(const void* buffer, int32_t length);
    static bool CheckBufferCrc(const void* buffer, int32_t length, std::string_view storedText);
    // direction 1 enciphers a record buffer in place (with its check text), 0 deciphers it.
    void ChangeBufferEncryption(uint8_t* record, int32_t direction);
    bool CheckPassword();
    bool IsTableEncrypted();

    // --- Life cycle and maintenance
    bool OpenFiles(bool create);
    bool OpenFilesForHeader();
    void CloseFiles();
    int32_t ActivateTable();
    // What made the last ActivateTable fail with a result code (the file store's or the
    // engine's message), empty after a successful one.
    const std::string& LastOpenError() const { return FLastOpenError; }
    // Whether a repair's open found the BLOB map damaged and read the table without its BLOB values.
    bool BLOBMapReset() const { return FBLOBMapReset; }
    // Flushes (unless read-only) and frees everything; a failed flush is raised after the
    // table closed.
    void CloseTable();
    // The part of a close that writes: commit what is queued (with the index arrays when
    // withIndexes) and flush.
    void CommitAndFlushForClose(bool withIndexes);
    // Every definition and setting is checked before a file is touched; a table whose files
    // could not be written whole is removed again.
    void CreateTable(const platform::TFieldDefs& fieldDefs, const platform::TIndexDefs& indexDefs,
        int32_t recordCachePages, bool autoIndexes);
    // Raises what CreateTable would refuse in these definitions with the settings handed over
    // (password, encryption, BLOB compression and block size); touches nothing.
    void CheckNewTable(const platform::TFieldDefs& fieldDefs, const platform::TIndexDefs& indexDefs) const;
    void DeleteTable();
    void EmptyTable();
    // All four files get the new name, or none.
    void RenameTable(const std::string& newName);
    // Refuses a table name that is empty, holds a path or has a blank at its start or end.
    static void CheckTableName(const char* method, const std::string& name);
    // Raises for a name with a blank at its start or end.
    static void CheckTableNameEdges(const char* method, const std::string& name);
    // Refuses an index name of the engine's own: "$" begins the temporary indexes, which never
    // reach the index file, and "@" the default ones, which a restructure or repair makes anew.
    static void CheckUserIndexName(const char* method, const std::string& name);
    // A definition of an index the engine makes itself: a default one ("@" or "@@" and the one
    // field it indexes) or a temporary one ("$_IDX_"), as the definitions of an open table list
    // them. A new table is given these by the engine, not by its definitions.
    static bool IsEngineIndexDef(const platform::TIndexDef& def);
    void SaveTable();
    void ConvertToCurrentTable();

private:
    // The stored arrays of indexes on date, time or time stamp fields of a table before 2.099
    // are not taken: those indexes are built anew (in memory; a conversion stores them).
    void KeyOldDatesAnew();
    // GetRecordPtr for a caller that holds the lock.
    const uint8_t* LockedRecordPtr(int32_t recordNo);
    // Deletes the table's files from the memory store where they are copies of the database's
    // own.
    void DropMemoryCopy();
    friend class TQuillDataManagerTestAccess;

    // Holds the data manager's lock for a scope.
    class TLockGuard {
    public:
        explicit TLockGuard(TQuillDataManager& owner)
            : FOwner(owner)
        {
            FOwner.Lock();
        }
        ~TLockGuard() { FOwner.Unlock(); }
        TLockGuard(const TLockGuard&) = delete;
        TLockGuard& operator=(const TLockGuard&) = delete;

    private:
        TQuillDataManager& FOwner;
    };

    // Table files and headers
    std::string FileName(const char* extension) const;
    void ResetHeaders();
    // The headers and layout of a new table, every definition checked.
    struct TNewTable {
        TableHeaderType Header;
        std::vector<FieldHeaderType> Fields;
        TobRecordLayout Layout;
    };
    TNewTable DefineNewTable(const platform::TFieldDefs& fieldDefs, const platform::TIndexDefs& indexDefs) const;
    void OpenTable();
    // probed: version was found where its layout keeps it, and the header must carry it.
    void ReadTableHeader(double version, bool probed);
    void SaveTableHeaders();
    void WriteTableHeader();
    void SetDataFileSize();
    void FreeTableState();
    // Takes a new DefinitionsStamp.
    void DefinitionsChanged();
    void CreateRecordCache();
    void GrowRecordCache();
    bool RoomForTwiceTheTable(int64_t records) const;
    TAbstractFile* OpenTableFile(const char* extension, bool create);
    void CloseTableFile(TAbstractFile*& file);
    void ReopenFilesWritable();

    // Commits
    // Runs writes as one group of the file services (nested runs join the outer group).
    void RunCommit(const std::function<void()>& writes);
    // Runs the action once the current group has landed (at once outside a group); a failed
    // group drops it.
    void WhenLanded(std::function<void()> action);
    void CommitChanges(bool withIndexes);
    // CommitChanges outside a commit; a failure drops what did not land before it is raised.
    void CommitOrDiscard();
    void DiscardAfterFailure(const std::string& failure) noexcept;
    void InvalidateIndexFile();
    void CountChange();
    // Puts a new record into the record cache and the indexes; its image is not yet written.
    int32_t AppendToCacheAndIndexes(const uint8_t* record, int32_t currentIndex);
    // Writes the images of count records appended from recordNo on: a scratch table's straight
    // into its memory file, any other table's into the write-behind log.
    void WriteAppendedImages(const uint8_t* images, int32_t recordNo, int32_t count);
    void FlushFiles();
    // A store without a journal (a folder): a write that fails half-way is not undone by the
    // store, so what it began to overwrite is put back from a copy (PutBackFile, which only
    // logs its own failure).
    bool StoreHasNoJournal() const;
    static std::vector<uint8_t> ReadWholeFile(TAbstractFile& file);
    void PutBackFile(TAbstractFile& file, const std::vector<uint8_t>& bytes) noexcept;
    // Writes the headers, the records (old images in oldLayout) and the index file of the
    // current layout, in one commit.
    void ConvertRecords(const std::vector<uint8_t>& records, const TobRecordLayout& oldLayout);

    // Records and indexes
    void BeginRecordOperation(const char* method, const uint8_t* record, int32_t recordNo);
    bool ShouldMaintainAllIndexes();
    void BuildIndexIfNeeded(int32_t indexNo);
    void QuickSort(const TQuillIndex& index, std::vector<int32_t>& records, int32_t lo, int32_t hi);
    int32_t CompareEntry(const TQuillIndex& index, int32_t recordNo, const uint8_t* target, int32_t fieldCount);
    int32_t SearchPosition(
        const TQuillIndex& index, const uint8_t* target, TQuillKeyBound bound, int32_t fieldCount, int32_t n);
    // What made <table>.idx unusable.
    struct TIndexFileDamage {
        std::string What; // empty: the file is missing or empty
        std::vector<uint8_t> Bytes;
        int32_t DefaultNames = 0; // definitions named "@..." read before the damage
    };
    bool LoadIndexFile(TIndexFileDamage& damage);
    // Raises what AddIndex refuses in the key fields of an index over these fields: a missing
    // field (1067), one that cannot be a key, and, unless the engine makes the index itself, a
    // field named twice.
    static void CheckIndexFields(const std::string& indexName, const std::vector<std::string>& fields,
        const TableHeaderType& table, const std::vector<FieldHeaderType>& fieldHeaders);
    // True when two records hold equal keys in the index.
    bool HoldsEqualKeys(int32_t indexNo);
    void KeepDamagedIndexFile(const TIndexFileDamage& damage);
    void WriteIndexFile();
    void ReserveIndexFile(int64_t size, size_t pieceBytes);
    // SaveIndexes after a change of the definitions; when it fails, undo takes the change back
    // before the error passes on.
    void SaveIndexesOrUndo(const std::function<void()>& undo);
    void DropLastIndex();
    bool CheckIndexArrays() const;
    bool WideKeysInOrder();
    void ReportProgress(bool start, bool finish, double percent);
    // The finish of a build that an error ends; never raises.
    void ReportFailedBuild(double percent) noexcept;
    std::vector<uint8_t> EncodeIndexHeader(const IndexHeaderType& header) const;

    // BLOBs
    int32_t BLOBHeaderIndex(int32_t fieldNo, int32_t recordNo, const char* method) const;
    void AllocateBLOBBlocks(TobBLOBHeaderItem& item, int32_t blocks);
    void ReleaseBLOBBlocks(TobBLOBHeaderItem& item);
    void WriteBLOBMap();
    void ResetBLOBMap();
    void RepairBLOBMap();
    void CheckBLOBMap() const;
    bool HasPendingBLOBWrites() const;

    // Encryption
    TCipher_Rijndael& Cipher();
    std::string PasswordCheckValue();
    bool PasswordCheckMatches(std::string_view check);

    std::string FTableName;
    TQuillTableFileServices* FServices;
    std::vector<TQuillDataManagerClient*> FDatasets;
    uint8_t FStoreMode = tsmDatabase;
    bool FReadOnly = false;
    bool FForcedReadOnly = false;
    bool FOpen = false;
    bool FInService = false;
    bool FRepairMode = false;
    bool FParked = false;
    bool FFilesReadOnly = false; // the read-only state the table's files were opened in
    std::string FLastOpenError;
    bool FBLOBMapReset = false;
    std::string FPassword; // Windows-1252
    bool FEncryption = false;
    uint8_t FBLOBCompression = 0;
    int32_t FBLOBBlockSize = 512;
    int32_t FRecordCachePages = 1000;
    bool FCacheDisabled = false;

    TableHeaderType FTableHeader;
    std::vector<FieldHeaderType> FFieldHeaders;
    TobRecordLayout FLayout;
    bool FHeadersRead = false;
    bool FRecordsCutOff = false; // <table>.dat ends inside its records (read in repair mode only)
    std::string FCheckValue; // password check kept in the header, empty when none
    int32_t FStoredChangeCounter = -1; // the counter last written to <table>.dat

    std::vector<std::unique_ptr<TQuillIndex>> FIndexes;

    uint64_t FDefinitionsStamp = 0;
    int32_t FIndexFileCounter = 0;
    double FIndexFileVersion = CurrentTableVersion;
    bool FIndexFileCurrent = false; // <table>.idx matches the records on file

    BLOBFileHeaderType FBLOBFileHeader;
    TobBLOBHeadersArray FBLOBHeaders;
    TobIntArray FBLOBMap {0, 1 << 20, 1024};
    TobBLOBPartsArray FFreeParts;
    TobBLOBPartsArray FReleasedParts; // freed since the last saved map; reusable after it
    int32_t FNextFreeBlock = 0;
    bool FBLOBMapChanged = false;
    // In a store without a journal: the map as it stands on file, put back when a write of a
    // new one fails half-way (empty where nothing is kept).
    std::vector<uint8_t> FMapOnFile;
    static constexpr int64_t KeptBLOBValueBytes = 1 << 20;
    std::vector<uint8_t> FBLOBValueBuffer; // the value being written, kept for the next

    TAbstractFile* FDataFile = nullptr;
    TAbstractFile* FIndexFile = nullptr;
    TAbstractFile* FBLOBIndexFile = nullptr;
    TAbstractFile* FBLOBDataFile = nullptr;
    std::unique_ptr<TobRecordsArray> FRecords;
    std::unique_ptr<TobBufferLogArray> FBufferLog;
    bool FCacheCreatedSmall = false;
    // The page setting the cache was last sized with, when the table outgrew the dataset's.
    int32_t FCacheGrowthPages = 0;

    uint32_t FLastChangeTick;
    int32_t FBurstCount = 0;
    int32_t FAutoFlushDisabled = 0;
    uint64_t FChangeMark = 0;
    bool FProgress = false;
    bool FScratchTable = false;
    bool FChanged = false; // header changes made since the last commit
    bool FRecordsChanged = false; // record changes made since the last commit
    bool FUnflushed = false; // commits not yet handed to the device
    int32_t FCommitDepth = 0;
    std::vector<std::function<void()>> FLandedActions;

    std::unique_ptr<TCipher_Rijndael> FCipher;
    std::unique_ptr<TobMapDeflater> FMapDeflater;
    TobCriticalSection* FLock;
};

// Reads records where they lie in the table's cache, a page at a time, for a pass over many
// records during which nothing else uses the cache (no sub-query, no BLOB read, no write). An
// address is valid until the next At or any other call on the data manager.
class TQuillCachedRecords {
public:
    explicit TQuillCachedRecords(TQuillDataManager& manager)
        : FManager(manager)
        , FRecordSize(static_cast<size_t>(manager.Layout().RecordSize))
    {
    }
    const uint8_t* At(int32_t recordNo)
    {
        if (recordNo < FFirst || recordNo - FFirst >= FCount)
            FPage = FManager.GetRecordPage(recordNo, FFirst, FCount);
        return FPage + static_cast<size_t>(recordNo - FFirst) * FRecordSize;
    }

private:
    TQuillDataManager& FManager;
    size_t FRecordSize;
    const uint8_t* FPage = nullptr;
    int32_t FFirst = 0;
    int32_t FCount = 0;
};

} // namespace quill
