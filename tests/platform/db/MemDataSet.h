#pragma once
// A small dataset that keeps its rows in memory, for the tests of the dataset framework. It
// implements the framework's slots the way a table does: a cursor over the rows that pass the
// master-detail condition and OnFilterRecord, record buffers with a null byte per field, a
// bookmark (the row id) and a calculated-field area, BLOBs beside the rows.
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dbtest {

class TMemDataSet : public platform::TDataSet {
public:
    TMemDataSet();
    ~TMemDataSet() override;

    // The table's structure; FieldDefs take it at open.
    void AddTableField(
        const std::string& name, platform::TFieldType type, int size = 0, bool required = false);
    // Stored rows, whatever the filters.
    int StoredCount() const { return static_cast<int>(FRows.size()); }
    void SetReadOnly(bool value) { FReadOnly = value; }

    // Master-detail: the detail shows the rows whose DetailFields equal the master's
    // MasterFields (";" lists, compared as texts).
    void SetMasterSource(platform::TDataSource* value);
    void SetMasterFields(const std::string& value) { FMasterLink.SetFieldNames(value); }
    void SetDetailFields(const std::string& value) { FDetailFields = value; }
    platform::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

    void SetFiltered(bool value) override;
    void SetRecNo(int value) override;
    bool BookmarkValid(const platform::TBookmark& bookmark) override;
    bool BookmarkExists(const platform::TBookmark& bookmark) override;
    int CompareBookmarks(const platform::TBookmark& bookmark1, const platform::TBookmark& bookmark2) override;
    bool GetFieldData(platform::TField* field, void* buffer) override;
    using TDataSet::GetFieldData;
    void SetFieldData(platform::TField* field, const void* buffer) override;
    using TDataSet::SetFieldData;
    std::unique_ptr<platform::TStream> CreateBlobStream(
        platform::TField* field, platform::TBlobStreamMode mode) override;

    // Call log of the cursor slots, for tests of the order of calls.
    std::vector<std::string> SlotLog;

    // Raw access used by the BLOB stream.
    void StoreBlob(platform::TField* field, const std::string& bytes);
    std::string LoadBlob(platform::TField* field);

protected:
    platform::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
    platform::TGetResult GetRecord(
        platform::TRecordBuffer buffer, platform::TGetMode getMode, bool doCheck) override;
    int GetRecordSize() override { return FDataSize; }
    void InternalInitRecord(platform::TRecordBuffer buffer) override;
    void ClearCalcFields(platform::TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() override { return FOpen; }
    void InternalFirst() override;
    void InternalLast() override;
    void InternalRefresh() override;
    void InternalSetToRecord(platform::TRecordBuffer buffer) override;
    void InternalGotoBookmark(const void* bookmark) override;
    void GetBookmarkData(platform::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(platform::TRecordBuffer buffer, const void* data) override;
    platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
    void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag value) override;
    int GetRecNo() override;
    int GetRecordCount() override;
    bool GetCanModify() override { return !FReadOnly; }
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(const void* buffer, bool append) override;
    bool GetIsIndexField(platform::TField* field) override;

private:
    struct TRow {
        std::int32_t Id;
        std::vector<std::uint8_t> Data;
        std::map<int, std::string> Blobs;
    };

    platform::TRecordBuffer RecordBuffer() const;
    std::int32_t BufferId(platform::TRecordBuffer buffer) const;
    void SetBufferId(platform::TRecordBuffer buffer, std::int32_t id) const;
    int FieldOffset(const platform::TField* field) const;
    int RowIndex(std::int32_t id) const;
    int VisiblePosition(std::int32_t id) const;
    bool RowPasses(int rowIndex);
    void Rebuild();
    void MasterChanged();
    void AddRow(const std::uint8_t* data, platform::TBookmarkFlag flag, std::int32_t before);

    struct TTableField {
        std::string Name;
        platform::TFieldType Type;
        int Size;
        bool Required;
    };
    std::vector<TTableField> FTable;
    std::vector<TRow> FRows;
    std::vector<int> FVisible;
    std::vector<int> FOffsets;
    int FDataSize = 0;
    int FCalcStart = 0;
    int FCursor = -1;
    std::int32_t FNextId = 1;
    bool FOpen = false;
    bool FReadOnly = false;
    std::map<int, std::string> FPendingBlobs;
    platform::TRecordBuffer FFilterBuffer = nullptr;
    platform::TMasterDataLink FMasterLink;
    std::string FDetailFields;
};

// Opens a table ID (integer), NAME (string 20, required when asked) with the rows 1..count
// named "R<id>", positioned on the first.
void MakeNumberedTable(TMemDataSet& ds, int count, bool nameRequired = false);

} // namespace dbtest
