// Tables from mutated files: the input holds a table's four files (<table>.dat, .idx, .bif and
// .bdf); the table is opened, every record, index and BLOB value read, and a record added,
// changed and deleted. Damage must end in the engine's own exceptions or result codes.
//
// Input: three little-endian 16-bit lengths (.dat, .idx, .bif), then those files' bytes, then
// .bdf (the rest).
#include "fuzz/support/FuzzTarget.h"

#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDataManager.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

#include <cstring>
#include <string>

namespace {

class TFuzzClient : public quill::TQuillDataManagerClient {
public:
    std::string GetTablePassword() const override { return "Kennwort"; }
    bool GetReadOnly() const override { return false; }
    void SetReadOnlyFromTable(bool) override { }
    bool GetInMemory() const override { return false; }
    bool GetTemporary() const override { return false; }
    bool GetEncrypted() const override { return false; }
};

void Put(quill::TAbstractPlainFileSystem& store, const std::string& name, const std::uint8_t* data, std::size_t size)
{
    quill::TAbstractFile* file = store.OpenFile(name, true, false, false);
    if (size > 0)
        file->WriteBuffer(data, static_cast<std::int64_t>(size));
    store.CloseFile(file);
}

void Exercise(quill::TQuillDataManager& dm, TFuzzClient& client)
{
    if (dm.ConnectDataset(&client) != quill::dmOpenOK)
        return;
    const quill::TobRecordLayout& layout = dm.Layout();
    std::vector<std::uint8_t> key = dm.NewRecordBuffer();
    for (std::int32_t i = 0; i < dm.IndexCount(); ++i) {
        quill::TQuillIndex& index = dm.Index(i);
        PRV_FUZZ_CHECK(index.Records.Count() == dm.TableHeader().RecordCount);
        dm.SearchKey(i, key.data(), quill::TQuillKeyBound::First);
    }
    std::vector<std::int32_t> blobFields;
    for (std::int32_t f = 0; f < layout.FieldCount(); ++f)
        if (quill::obIsBLOBFieldType(layout.FieldTypes[static_cast<std::size_t>(f)]))
            blobFields.push_back(f);
    for (std::int32_t r = 0; r < dm.TableHeader().RecordCount; ++r) {
        dm.GetRecordPtr(r);
        for (std::int32_t f : blobFields) {
            platform::TMemoryStream stream;
            dm.ReadBLOBValue(&stream, f, r);
        }
    }
    // Writes on whatever was read.
    std::vector<std::uint8_t> record = dm.NewRecordBuffer();
    layout.SetRecordId(record.data(), dm.TableHeader().LastRecordId + 1);
    dm.DisableAutoFlush();
    if (!blobFields.empty())
        dm.obAddBLOBRecord();
    dm.obAddRecord(record.data(), 0);
    if (!blobFields.empty()) {
        platform::TMemoryStream stream;
        stream.WriteBuffer("value", 5);
        dm.WriteBLOBValue(&stream, blobFields[0], dm.TableHeader().RecordCount - 1);
    }
    dm.EnableAutoFlush(true);
    dm.obModifyRecord(record.data(), dm.IndexCount() - 1, 0);
    if (!blobFields.empty())
        dm.obDeleteBLOBRecord(0);
    dm.obDeleteRecord(0, 0);
    dm.DisconnectDataset(&client);
}

} // namespace

PRV_FUZZ_TARGET(Tables)
{
    if (size < 6)
        return 0;
    std::size_t lengths[3];
    for (int i = 0; i < 3; ++i)
        lengths[i] = static_cast<std::size_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::size_t at = 6;
    quill::TMemoryPlainFileSystem store("fuzz");
    const char* names[] = {"T.dat", "T.idx", "T.bif"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t n = std::min(lengths[i], size - at);
        Put(store, names[i], data + at, n);
        at += n;
    }
    Put(store, "T.bdf", data + at, size - at);
    quill::TQuillPlainFileServices services(&store);
    TFuzzClient client;
    quill::TQuillDataManager dm("T", &services);
    try {
        Exercise(dm, client);
    } catch (const platform::Exception&) {
        // The engine's errors: damage refused.
    }
    return 0;
}
