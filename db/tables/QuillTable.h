#pragma once
// TQuillTable: the table component, a TQuillDataset that names one stored table by TableName in
// a database (DatabaseName or DatabaseFileName). It adds the choice of the active index
// (IndexName, IndexFieldNames), the public table operations (create, delete, empty, import,
// restructure, repair, add and delete index, flush, list tables), the "Building indexes..."
// window while an index is built, and the provider overrides.
#include "db/tables/QuillDataset.h"

#include <memory>
#include <string>
#include <vector>

namespace quill {

// The version text CurrentVersion reads.
extern const char* const QuillCurrentVersion;

class TQuillTable : public TQuillDataset {
public:
    explicit TQuillTable(TQuillOwner* owner = nullptr);
    ~TQuillTable() override;

    const std::string& TableName() const { return TableNameValue(); }
    // The dataset must be inactive.
    void SetTableName(const std::string& value);
    std::string CurrentVersion() const { return QuillCurrentVersion; }
    void SetCurrentVersion(const std::string&) { }

    void SetIndexName(const std::string& value);
    // Names the index a table not yet open as a dataset opens with, without opening the index
    // now (a table only connected to has not read its index definitions).
    void NameIndexForOpen(const std::string& value)
    {
        SetIndexNameValue(value);
        SetIndexFieldNamesValue({});
    }
    void SetIndexFieldNames(const std::string& value);
    void SetIndexDefs(const platform::TIndexDefs& value) { IndexDefs().Assign(value); }
    // Closes an open table first.
    void SetReadOnly(bool value) override;
    // Saves an in-memory table before dropping its memory copy.
    void SetInMemory(bool value) override;

    // --- Table operations
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    bool ImportTable(platform::TDataSource* source, const platform::TIndexDefs* indexDefs, std::string& log);
    void RestructureTable(bool encrypted, const std::string& password, int32_t blobBlockSize, uint8_t compression);
    bool RepairTable(std::string& log);
    void RenameTable(const std::string& newName) { InternalRenameTable(newName, false); }
    void SaveTable() { InternalSaveTable(); }
    void AddIndex(const std::string& name, const std::string& fields, platform::TIndexOptions options,
        const std::string& descFields = {}, const std::string& caseInsFields = {});
    void DeleteIndex(const std::string& name);
    void FlushBuffers() { FlushTable(); }
    void GetTableNames(std::vector<std::string>& list);

    // --- Provider overrides
    std::string PSGetTableName() override { return TableName(); }
    void PSSetCommandText(const std::string& commandText) override;
    std::string PSGetKeyFields() override;
    std::unique_ptr<platform::TIndexDef> PSGetDefaultOrder() override;
    void PSSetParams(platform::TParams* params) override;

protected:
    void DoBuildIndexesProgress(bool start, bool finish, double percent) override;

private:
    bool AllFieldsPresent(const std::string& fields) const;
    void PostBeforeOrderChange();
    // The database keeps its tables in its memory store (nothing to save an in-memory table to).
    bool MemoryIsDatabaseStore() const;
    void CheckMasterLinkOrRestore(int32_t index, const std::string& oldName, const std::string& oldFields);
    // Puts back the IndexName or IndexFieldNames in force before a refused change.
    void RestoreIndexValues(const std::string& oldName, const std::string& oldFields);
};

} // namespace quill
