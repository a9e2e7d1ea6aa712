#pragma once
// Helpers for table tests: a store of table files (a folder or a container), a dataset stand-in
// that connects to a data manager, and typed access to fields of record buffers.
#include "db/storage/QSingleFileSystem.h"
#include "db/tables/QuillDataManager.h"
#include "support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabletest {

// A dataset as the data manager sees it.
class TTestClient : public quill::TQuillDataManagerClient {
public:
    std::string Password;
    bool ReadOnly = false;
    bool InMemory = false;
    bool Temporary = false;
    bool Encrypted = false;
    int32_t CachePages = 1000;
    bool CacheEnabled = true;
    std::vector<double> Progress; // every percent reported, start 0, finish 100

    std::string GetTablePassword() const override { return Password; }
    bool GetReadOnly() const override { return ReadOnly; }
    void SetReadOnlyFromTable(bool readOnly) override { ReadOnly = readOnly; }
    bool GetInMemory() const override { return InMemory; }
    bool GetTemporary() const override { return Temporary; }
    int32_t GetRecordCachePages() const override { return CachePages; }
    bool GetCacheEnabled() const override { return CacheEnabled; }
    bool GetEncrypted() const override { return Encrypted; }
    void BuildIndexesProgress(bool start, bool finish, double percent) override
    {
        (void)start;
        (void)finish;
        Progress.push_back(percent);
    }
};

enum class TStoreKind { Folder, Container };

// The store a database keeps its table files in, with direct access to those files' bytes.
// While it exists, flushes hand data to the operating system only (no fsync).
class TTableStore {
public:
    explicit TTableStore(TStoreKind kind, std::string containerPassword = {});
    ~TTableStore();

    TStoreKind Kind() const { return FKind; }
    quill::TQuillPlainFileServices& Services() { return *FServices; }
    quill::TAbstractPlainFileSystem& Store() { return *FStore; }
    const std::string& Folder() const { return FDir.Path(); }
    std::string ContainerPath() const { return FDir / "db.qdb"; }

    // Whole content of a file of the store; "<missing>" when there is none. A container's
    // file must not be open.
    std::string ReadFile(const std::string& name);
    // Replaces a file of the store by the bytes.
    void WriteFile(const std::string& name, const std::string& bytes);
    bool Exists(const std::string& name) { return FStore->FileExists(name); }
    // Closes and opens the store again (a container is closed and reopened).
    void Reopen();
    // Closes the store (a container file is then free for another process) until Reopen.
    void Close();

private:
    void Open(bool create);

    TStoreKind FKind;
    std::string FPassword;
    bool FSyncBefore;
    quill::TQSFSFlushPolicy FPolicyBefore;
    testsupport::TempDir FDir;
    std::unique_ptr<quill::TAbstractPlainFileSystem> FStore;
    std::unique_ptr<quill::TQuillPlainFileServices> FServices;
};

// Creates the table of the crash tests: an auto-increment id "ID", an Integer "Nr" (field 0)
// with a descending index "ByNr" (index 1), a BLOB "Kurve" (field 1), zlib compression.
void CreateCurveTable(TTableStore& store, const std::string& name);

// Field values in record buffers.
void SetInt(const quill::TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, int32_t value);
void SetLarge(const quill::TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, int64_t value);
void SetDouble(const quill::TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, double value);
// Windows-1252 bytes, cut to the field width.
void SetString(const quill::TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, const std::string& value);
void SetNull(const quill::TQuillDataManager& dm, uint8_t* record, int32_t fieldNo);
int32_t GetInt(const quill::TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo);
double GetDouble(const quill::TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo);
std::string GetString(const quill::TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo);
bool IsNull(const quill::TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo);

// The record numbers of an index array in order.
std::vector<int32_t> IndexOrder(quill::TQuillDataManager& dm, int32_t indexNo);

// Reads a BLOB value whole; writes one from bytes.
std::string ReadBLOB(quill::TQuillDataManager& dm, int32_t fieldNo, int32_t recordNo);
void WriteBLOB(quill::TQuillDataManager& dm, int32_t fieldNo, int32_t recordNo, const std::string& bytes);

// Little-endian bytes of integers and doubles, and a padded short string, for hand-built images.
std::string LE32(int32_t value);
std::string LE64(int64_t value);
std::string LEDouble(double value);
std::string ShortString(const std::string& text, size_t width);
std::string Zeros(size_t n);
// The check text of bytes: CRC-32 (zlib's) as base64 of its four little-endian bytes.
std::string CheckText(const std::string& bytes);
// Inflates a zlib stream; "<bad>" when it is none.
std::string Inflate(const std::string& stream, size_t expected);

// The message of the exception the action raises; "<no exception>" when none. For the
// engine's errors the native code is given as "[code] message".
std::string ErrorOf(const std::function<void()>& action);

} // namespace tabletest
