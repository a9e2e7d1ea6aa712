// Damaged table files: truncated, bit-flipped and inconsistent files each give the engine's
// error or result code with a clear text; nothing crashes, hangs or reads past a buffer.
#include "tests/db/tables/TablesTestSupport.h"

#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

#include <map>

#include <zlib.h>

using namespace quill;
using namespace tabletest;

namespace {

// The table's four files; SetUp saves each of them, and Restore writes them all back so that every
// damage case starts from the same bytes.
const char* const Extensions[] = {".dat", ".idx", ".bif", ".bdf"};

// Builds table "D" with three records, a case-insensitive index on Name and compressed memos,
// saves the closed files in Original, and collects engine log text in EngineLog until TearDown
// clears the sink.
class TableDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this, so TearDown must clear it before EngineLog is destroyed with the
        // fixture.
        obSetEngineLogSink([this](const std::string& text) { EngineLog.push_back(text); });
        TQuillDataManager dm("D", &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("ID", platform::ftAutoInc);
        fields.Add("Name", platform::ftString, 8);
        fields.Add("Zahl", platform::ftInteger);
        fields.Add("Notiz", platform::ftMemo);
        platform::TIndexDefs indexes;
        indexes.Add("ByName", "Name", {}).SetCaseInsFields("Name");
        // Memos are compressed in mode 1, the mode named in the "BLOB bytes" case's expected
        // error.
        dm.SetBLOBCompression(1);
        dm.CreateTable(fields, indexes, 0, false);
        ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
        const char* names[] = {"Karl", "anna", "Bert"};
        for (int32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> record = dm.NewRecordBuffer();
            dm.Layout().SetRecordId(record.data(), i + 1);
            SetString(dm, record.data(), 0, names[i]);
            SetInt(dm, record.data(), 1, i * 100);
            // With auto-flush off, the BLOB record, the row and its memo are posted as one step
            // before flushing is turned back on.
            dm.DisableAutoFlush();
            dm.obAddBLOBRecord();
            dm.obAddRecord(record.data(), 0);
            // Record 1 gets a 20-byte memo, records 0 and 2 get 600 bytes each, filled with 'x',
            // 'y' and 'z' by record.
            WriteBLOB(dm, 2, i, std::string(i == 1 ? 20 : 600, static_cast<char>('x' + i)));
            dm.EnableAutoFlush(true);
        }
        dm.DisconnectDataset(&Client);
        // The files are read only after DisconnectDataset, so Original holds them as a closed
        // table leaves them.
        for (const char* extension : Extensions)
            Original[extension] = Store.ReadFile(std::string("D") + extension);
    }

    void Restore()
    {
        for (const char* extension : Extensions)
            Store.WriteFile(std::string("D") + extension, Original[extension]);
    }

    // Opens the table and reads everything; returns what stopped it ("ok", a result code with
    // its reason, or an exception's message).
    std::string OpenAndReadAll()
    {
        TQuillDataManager dm("D", &Store.Services());
        // ErrorOf turns an exception into its message and gives "<no exception>" when the lambda
        // runs through.
        std::string outcome = ErrorOf([&] {
            const int32_t result = dm.ConnectDataset(&Client);
            // A non-OK open result is rethrown as "result N: reason", so result codes and
            // exceptions compare as one string.
            if (result != dmOpenOK)
                throw platform::Exception("result " + std::to_string(result) + ": " + dm.LastOpenError());
            // Walks every index, every record and its memo (field 2), to reach damage that opening
            // alone does not read.
            for (int32_t i = 0; i < dm.IndexCount(); ++i)
                IndexOrder(dm, i);
            for (int32_t r = 0; r < dm.TableHeader().RecordCount; ++r) {
                dm.GetRecordPtr(r);
                ReadBLOB(dm, 2, r);
            }
            dm.DisconnectDataset(&Client);
        });
        return outcome == "<no exception>" ? "ok" : outcome;
    }

    void TearDown() override { obSetEngineLogSink(nullptr); }

    TTableStore Store {TStoreKind::Folder};
    TTestClient Client;
    std::map<std::string, std::string> Original;
    std::vector<std::string> EngineLog;
};

TEST_F(TableDamage, NamedDamageGivesClearErrors)
{
    struct TCase {
        const char* What;
        const char* Extension;
        std::function<void(std::string&)> Damage;
        const char* Expected;
    };
    const std::string dat = Original[".dat"];
    // In "records cut off" the file shrinks from 1220 to 1210 bytes. With 284 + 3 × 267 = 1085
    // header bytes, 125 bytes are left, room for two whole records of 45. In "field width", 284 +
    // 267 is the second field header (Zahl, type 3), and +259 is its width after the 256-byte
    // name, the type byte and two pad bytes. In "index field", 16 + 256 + 4 is the field number of
    // the first index header.
    const TCase cases[] = {
        {"records cut off", ".dat", [](std::string& b) { b.resize(b.size() - 10); },
            "[4] Table 'D' is corrupted: the record count (3) does not fit <table>.dat of 1210 bytes; repair the table "
            "to keep its 2 whole records - Native error: 00004"},
        {"too short for a header", ".dat", [](std::string& b) { b.resize(40); },
            "[4] Table 'D' is corrupted: <table>.dat is shorter than a table header (40 bytes) - Native error: 00004"},
        // A version at offset 268 that names no layout: the header is read in the old layout,
        // whose version at offset 40 (inside the id field's name here) is 0.
        {"unknown version", ".dat", [](std::string& b) { b.replace(268, 8, LEDouble(0.5)); },
            "[4] Error opening table - invalid version = 0 - Native error: 00004"},
        {"newer version", ".dat", [](std::string& b) { b.replace(268, 8, LEDouble(5.25)); },
            "[4] Error opening table - invalid version = 0 - Native error: 00004"},
        {"field count", ".dat", [](std::string& b) { b.replace(260, 4, LE32(0x7FFFFFFF)); },
            "[4] Table 'D' is corrupted: the field count (2147483647) does not fit <table>.dat - Native error: 00004"},
        {"record count", ".dat", [](std::string& b) { b.replace(264, 4, LE32(-2)); },
            "[4] Table 'D' is corrupted: negative field or record count in the table header - Native error: 00004"},
        {"field width", ".dat", [](std::string& b) { b.replace(284 + 267 + 259, 4, LE32(5)); },
            "[4] Table 'D' is corrupted: field header 1 is invalid (type 3, width 5) - Native error: 00004"},
        // A damaged index file is replaced by the default indexes.
        {"index definitions cut", ".idx", [](std::string& b) { b.resize(100); }, "ok"},
        {"index field", ".idx", [](std::string& b) { b.replace(16 + 256 + 4, 4, LE32(7)); }, "ok"},
        {"BLOB map cut", ".bif", [](std::string& b) { b.resize(b.size() / 2); },
            "result -5: Table is corrupted - blob headers cannot be decompressed. TableName = D - Native error: "
            "00004"},
        {"BLOB blocks cut", ".bdf", [](std::string& b) { b.resize(600); },
            "result -5: Table 'D' is corrupted: the BLOB value 1 names blocks outside <table>.bdf - Native "
            "error: 00004"},
        {"BLOB bytes", ".bdf", [](std::string& b) { b[3] ^= 0x40; },
            "[4] Error in TQuillDataManager.obReadBLOBValue - decompressing error, mode=1. - Native error: 00004"},
    };
    for (const TCase& c : cases) {
        Restore();
        // Each case damages a copy of the saved bytes, so exactly one change is seen per case.
        std::string bytes = Original[c.Extension];
        c.Damage(bytes);
        Store.WriteFile(std::string("D") + c.Extension, bytes);
        EXPECT_EQ(OpenAndReadAll(), c.Expected) << c.What;
    }
}

TEST_F(TableDamage, BLOBMapNamingOneBlockTwiceOrLoopingIsRefused)
{
    // The plain map: file header, three BLOB headers, their part lists; make the third value's
    // run start where the first one's lies.
    const std::string bif = Original[".bif"];
    // Only the low two bytes of the size prefix are read; the plain map's 144 bytes fit in them.
    const int32_t plainSize = static_cast<int32_t>(static_cast<uint8_t>(bif[0]) | static_cast<uint8_t>(bif[1]) << 8);
    std::string plain = Inflate(bif.substr(4), static_cast<size_t>(plainSize));
    // The plain map holds a 24-byte file header, three 32-byte BLOB headers, and one 8-byte run
    // (start block, block count) per value.
    ASSERT_EQ(plain.size(), 24u + 3 * 32 + 3 * 8);
    // The runs start at 24 + 96, so +16 is the third value's run start. It is set to block 0,
    // where the first value's run already begins.
    plain.replace(24 + 96 + 16, 4, LE32(0));
    std::string stream(plain.size() + 64, '\0');
    uLongf size = static_cast<uLongf>(stream.size());
    // The map is compressed at level 1 into a buffer 64 bytes larger than the plain map.
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                  static_cast<uLong>(plain.size()), 1),
        Z_OK);
    // The stream is trimmed to its compressed length and written after the plain size, the same
    // shape the engine inflates.
    stream.resize(size);
    Store.WriteFile("D.bif", LE32(plainSize) + stream);
    EXPECT_EQ(OpenAndReadAll(),
        "result -5: Table 'D' is corrupted: the BLOB value 2 names block 0 that is used twice - Native error: "
        "00004");
}

TEST_F(TableDamage, BytesOfEveryFileFlipped)
{
    // Every byte of the BLOB map and the start of each file, and every seventeenth byte elsewhere
    // (the fuzz target mutates them all).
    for (const char* extension : Extensions) {
        const std::string original = Original[extension];
        for (size_t at = 0; at < original.size(); ++at) {
            // Past byte 32, only offsets divisible by 17 are flipped (34, 51, 68, ...), except in
            // the BLOB map, where every byte is flipped.
            if (at >= 32 && at % 17 != 0 && std::string(extension) != ".bif")
                continue;
            Restore();
            std::string bytes = original;
            // Odd offsets get every bit inverted and even offsets only the lowest one, e.g. byte 3
            // is XORed with 0xFF and byte 4 with 0x01.
            bytes[at] = static_cast<char>(bytes[at] ^ (at % 2 ? 0xFF : 0x01));
            Store.WriteFile(std::string("D") + extension, bytes);
            // Only the engine's exceptions come out (anything else fails the test).
            const std::string outcome = OpenAndReadAll();
            (void)outcome;
        }
    }
    // The undamaged files must still open cleanly, so the failures above come from the damage and
    // not from the fixture.
    Restore();
    EXPECT_EQ(OpenAndReadAll(), "ok");
}

} // namespace
