/*
 * Test support for the table engine. TTableStore opens either a plain folder or a container file
 * with a password inside a test directory. While it lives it turns off device syncing and
 * flushing, and it hands out the file services that TQuillDataManager instances are built on. Free
 * functions create a sample table, read and write raw record fields through the manager's layout,
 * list an index's record order and move BLOB values. Others build or inspect the exact bytes that
 * tests compare against: little-endian numbers, length-prefixed strings, a CRC-32 text and a zlib
 * inflate. ErrorOf turns an engine failure into text a test can compare.
 */
#include "tests/db/tables/TablesTestSupport.h"

#include "db/storage/QTblConst.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Exceptions.h"

#include <zlib.h>

#include <cstring>
#include <functional>

using namespace quill;

namespace tabletest {

// The previous sync and flush settings are captured in the initialiser list, before the body
// changes them, so the destructor can put back exactly what was there.
TTableStore::TTableStore(TStoreKind kind, std::string containerPassword)
    : FKind(kind)
    , FPassword(std::move(containerPassword))
    , FSyncBefore(obFileStoreSyncOnFlush())
    , FPolicyBefore(DefaultQSFSFlushPolicy())
{
    // Nothing here needs the device: a flush hands the data to the operating system only.
    obSetFileStoreSyncOnFlush(false);
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::Never);
    // Open(true) lets the container be created on first use; Reopen later passes false to open the
    // existing one.
    Open(true);
}

TTableStore::~TTableStore()
{
    // The services hold a raw pointer to the store, so they go first; the process-wide settings
    // are restored only after both are closed.
    FServices.reset();
    FStore.reset();
    obSetFileStoreSyncOnFlush(FSyncBefore);
    SetDefaultQSFSFlushPolicy(FPolicyBefore);
}

// Both members are released before a new store is made, services first, so no services object ever
// points at a destroyed store. The folder kind ignores create; the container kind passes it on
// together with the password.
void TTableStore::Open(bool create)
{
    FServices.reset();
    FStore.reset();
    if (FKind == TStoreKind::Folder)
        FStore = std::make_unique<TDiskPlainFileSystem>(FDir.Path());
    else
        FStore = std::make_unique<TQSFSPlainFileSystem>(ContainerPath(), create, false, false, dfmCompact, FPassword);
    FServices = std::make_unique<TQuillPlainFileServices>(FStore.get(), FDir.Path());
}

void TTableStore::Reopen()
{
    Open(false);
}

void TTableStore::Close()
{
    FServices.reset();
    FStore.reset();
}

// The folder kind reads the file straight from disk, so its bytes can be seen even while a table
// keeps it open; the container kind must go through the store. A missing file yields the text
// "<missing>" instead of an error, so tests can compare it directly.
std::string TTableStore::ReadFile(const std::string& name)
{
    if (FKind == TStoreKind::Folder) // also while the table has the file open
        return FStore->FileExists(name) ? testsupport::ReadFileBytes(FDir / name) : "<missing>";
    if (!FStore->FileExists(name))
        return "<missing>";
    TAbstractFile* file = FStore->OpenFile(name, false, true, false);
    // The buffer is sized from GetSize and the position is reset to 0 before reading, so the whole
    // file is read whatever position the open left.
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->SetPosition(0);
    // An empty file skips ReadBuffer and gives an empty string.
    if (!bytes.empty())
        file->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStore->CloseFile(file);
    return bytes;
}

// SetSize(0) truncates first, so a shorter write leaves no tail of the old contents; an empty
// string leaves an empty file.
void TTableStore::WriteFile(const std::string& name, const std::string& bytes)
{
    TAbstractFile* file = FStore->OpenFile(name, true, false, false);
    file->SetSize(0);
    if (!bytes.empty())
        file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStore->CloseFile(file);
}

// Builds a table with an auto-increment ID, an integer Nr, a BLOB Kurve and one index ByNr over Nr
// in descending order; the BLOB compression level is set to 1 before CreateTable.
void CreateCurveTable(TTableStore& store, const std::string& name)
{
    TQuillDataManager dm(name, &store.Services());
    platform::TFieldDefs fields;
    fields.Add("ID", platform::ftAutoInc);
    fields.Add("Nr", platform::ftInteger);
    fields.Add("Kurve", platform::ftBlob);
    platform::TIndexDefs indexes;
    indexes.Add("ByNr", "Nr", {}).SetDescFields("Nr");
    dm.SetBLOBCompression(1);
    dm.CreateTable(fields, indexes, 0, false);
}

namespace {

// Both overloads find a field through its offset in the manager's record layout; at() throws
// std::out_of_range for a field number past the layout.
uint8_t* Field(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo)
{
    return record + dm.Layout().FieldOffsets.at(static_cast<size_t>(fieldNo));
}

const uint8_t* Field(const TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo)
{
    return record + dm.Layout().FieldOffsets.at(static_cast<size_t>(fieldNo));
}

} // namespace

// Each setter copies the value's bytes in host order to the field's offset and then clears the
// field's null flag, so a value written here reads back as not null.
void SetInt(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, int32_t value)
{
    std::memcpy(Field(dm, record, fieldNo), &value, 4);
    dm.Layout().SetNull(record, fieldNo, false);
}

void SetLarge(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, int64_t value)
{
    std::memcpy(Field(dm, record, fieldNo), &value, 8);
    dm.Layout().SetNull(record, fieldNo, false);
}

void SetDouble(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, double value)
{
    std::memcpy(Field(dm, record, fieldNo), &value, 8);
    dm.Layout().SetNull(record, fieldNo, false);
}

// The field is zeroed over its full width and at most width - 1 bytes are copied, so a terminating
// zero always remains. With a width of 20, a 30-character value keeps its first 19 characters.
void SetString(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo, const std::string& value)
{
    const auto width = static_cast<size_t>(dm.Layout().FieldWidths.at(static_cast<size_t>(fieldNo)));
    uint8_t* p = Field(dm, record, fieldNo);
    std::memset(p, 0, width);
    std::memcpy(p, value.data(), std::min(value.size(), width - 1));
    dm.Layout().SetNull(record, fieldNo, false);
}

// The whole field is zeroed as well as flagged null, so a later raw read gives 0 or an empty
// string.
void SetNull(const TQuillDataManager& dm, uint8_t* record, int32_t fieldNo)
{
    const auto width = static_cast<size_t>(dm.Layout().FieldWidths.at(static_cast<size_t>(fieldNo)));
    std::memset(Field(dm, record, fieldNo), 0, width);
    dm.Layout().SetNull(record, fieldNo, true);
}

int32_t GetInt(const TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo)
{
    int32_t value;
    std::memcpy(&value, Field(dm, record, fieldNo), 4);
    return value;
}

double GetDouble(const TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo)
{
    double value;
    std::memcpy(&value, Field(dm, record, fieldNo), 8);
    return value;
}

// strnlen stops at the field width, so a field filled to its width without a zero still ends
// there.
std::string GetString(const TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo)
{
    const auto width = static_cast<size_t>(dm.Layout().FieldWidths.at(static_cast<size_t>(fieldNo)));
    const char* p = reinterpret_cast<const char*>(Field(dm, record, fieldNo));
    return std::string(p, strnlen(p, width));
}

bool IsNull(const TQuillDataManager& dm, const uint8_t* record, int32_t fieldNo)
{
    return dm.Layout().IsNull(record, fieldNo);
}

// Copies the index's Records list as it stands: record numbers in the order the index keeps them.
std::vector<int32_t> IndexOrder(TQuillDataManager& dm, int32_t indexNo)
{
    TQuillIndex& index = dm.Index(indexNo);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < index.Records.Count(); ++i)
        order.push_back(index.Records[i]);
    return order;
}

// The value is read into a memory stream and returned as that stream's bytes; WriteBLOB hands over
// the bytes through a stream the same way.
std::string ReadBLOB(TQuillDataManager& dm, int32_t fieldNo, int32_t recordNo)
{
    platform::TMemoryStream stream;
    dm.ReadBLOBValue(&stream, fieldNo, recordNo);
    return std::string(stream.Bytes());
}

void WriteBLOB(TQuillDataManager& dm, int32_t fieldNo, int32_t recordNo, const std::string& bytes)
{
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    dm.WriteBLOBValue(&stream, fieldNo, recordNo);
}

// Byte i holds bits 8i to 8i+7 of the value, low byte first, so 0x01020304 gives 04 03 02 01. The
// cast to uint32_t makes a negative value's high bytes come out as 0xFF.
std::string LE32(int32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return out;
}

// The low 32 bits come first, then the high 32 bits shifted down, so 0x0000000100000002 gives 02
// 00 00 00 01 00 00 00.
std::string LE64(int64_t value)
{
    return LE32(static_cast<int32_t>(value)) + LE32(static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
}

// The double's bit pattern is copied into an integer, so the result is its eight IEEE bytes, low
// byte first; 1.0 gives six zero bytes followed by F0 3F.
std::string LEDouble(double value)
{
    int64_t bits;
    std::memcpy(&bits, &value, 8);
    return LE64(bits);
}

// Writes a length byte, then the text, padded with zeros to width; "AB" with width 5 gives 02 'A'
// 'B' 00 00. Text longer than width - 1 is cut off at width, while the length byte still gives its
// full length.
std::string ShortString(const std::string& text, size_t width)
{
    std::string out(width, '\0');
    out[0] = static_cast<char>(text.size());
    out.replace(1, text.size(), text);
    return out.substr(0, width);
}

std::string Zeros(size_t n)
{
    return std::string(n, '\0');
}

// Computes the CRC-32 of the bytes, takes its four bytes low byte first and writes them as Base64.
// That makes six characters from the 32 bits, the last carrying two bits and four zero bits, then
// "==" padding, eight characters in all.
std::string CheckText(const std::string& bytes)
{
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    const unsigned char b[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out += digits[b[0] >> 2];
    out += digits[((b[0] & 3) << 4) | (b[1] >> 4)];
    out += digits[((b[1] & 15) << 2) | (b[2] >> 6)];
    out += digits[b[2] & 63];
    out += digits[b[3] >> 2];
    out += digits[(b[3] & 3) << 4];
    out += "==";
    return out;
}

// expected is the buffer's capacity. A stream that inflates to more bytes than that, or is not a
// valid zlib stream, gives "<bad>"; otherwise the result is cut to the size uncompress reports.
std::string Inflate(const std::string& stream, size_t expected)
{
    std::string out(expected, '\0');
    uLongf size = static_cast<uLongf>(expected);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
            static_cast<uLong>(stream.size()))
        != Z_OK)
        return "<bad>";
    out.resize(size);
    return out;
}

// Runs the action and returns its failure as text. QTblException is tried first, so its native
// error code appears in brackets ahead of the message; other platform exceptions give the message
// only, and no exception gives "<no exception>". Exceptions of any other type pass through.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QTblException& e) {
        return "[" + std::to_string(e.NativeError()) + "] " + e.Message();
    } catch (const platform::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

} // namespace tabletest
