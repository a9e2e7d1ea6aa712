// BLOB values: sizes around the block size and large ones in every compression mode, plain and
// enciphered, with their check texts; block reuse, graphic headers and the map's repair.
#include "tests/db/tables/TablesTestSupport.h"

#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

#include <random>

using namespace quill;
using namespace tabletest;

namespace {

// Create writes table B with an integer Nr and a Daten field through a short-lived manager, and
// records the password in Client. Open builds a new manager that reads what Create or an earlier
// Close left in Store, so Close must come before the next Open.
class TableBLOB : public ::testing::Test {
protected:
    void Create(uint8_t compression, const std::string& password, platform::TFieldType type = platform::ftBlob)
    {
        TQuillDataManager creator("B", &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("Nr", platform::ftInteger);
        fields.Add("Daten", type);
        creator.SetBLOBCompression(compression);
        creator.SetEncryption(!password.empty());
        creator.SetPassword(password);
        creator.CreateTable(fields, platform::TIndexDefs(), 0, false);
        Client.Password = password;
        Client.Encrypted = !password.empty();
    }
    void Open()
    {
        DM = std::make_unique<TQuillDataManager>("B", &Store.Services());
        ASSERT_EQ(DM->ConnectDataset(&Client), dmOpenOK);
    }
    void Close()
    {
        DM->DisconnectDataset(&Client);
        DM.reset();
    }
    // A record with a value (an empty value writes nothing).
    void AddRow(int32_t nr, const std::string& value)
    {
        // The record id and Nr both get nr. The BLOB record is added before the main record, and
        // the value goes to record RecordCount - 1, the one just added.
        std::vector<uint8_t> record = DM->NewRecordBuffer();
        DM->Layout().SetRecordId(record.data(), nr);
        SetInt(*DM, record.data(), 0, nr);
        DM->DisableAutoFlush();
        DM->obAddBLOBRecord();
        DM->obAddRecord(record.data(), 0);
        if (!value.empty())
            WriteBLOB(*DM, 1, DM->TableHeader().RecordCount - 1, value);
        DM->EnableAutoFlush(true);
    }
    std::string CheckTextOf(int32_t recordNo)
    {
        // CRCText holds its length in byte 0 and the text after it.
        const BLOBHeaderType& header = DM->BLOBHeader(1, recordNo);
        return std::string(reinterpret_cast<const char*>(header.CRCText + 1), header.CRCText[0]);
    }

    TTableStore Store {TStoreKind::Container};
    TTestClient Client;
    std::unique_ptr<TQuillDataManager> DM;
};

// Every seventh byte is random, and the others are letters that change every 64 bytes, so bytes 1
// to 6 are 'a' and byte 64 is 'b'. The same size and seed give the same string, which lets the
// checks rebuild the expected value.
std::string Value(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string value(size, '\0');
    for (size_t i = 0; i < size; ++i)
        value[i] = static_cast<char>(i % 7 == 0 ? rng() : 'a' + (i / 64) % 26); // partly compressible
    return value;
}

TEST_F(TableBLOB, SizesInEveryModePlainAndEnciphered)
{
    // In mode 0 without a password, 512 bytes take one block, 513 take two and 1 << 20 take 2048.
    // This is the 1 + 2 + 2048 checked below.
    const size_t sizes[] = {0, 512, 513, 1 << 20};
    for (const std::string password : {"", "Geheim"}) {
        for (uint8_t mode = 0; mode <= 3; ++mode) {
            if (!password.empty() && mode > 1)
                continue; // enciphering works on the stored bytes whatever made them
            SCOPED_TRACE("mode " + std::to_string(mode) + (password.empty() ? " plain" : " enciphered"));
            // The data file is deleted, so each mode and password combination starts from an empty
            // table.
            Store.Services().DeleteFile("B.dat", tsmDatabase);
            Create(mode, password);
            Open();
            for (size_t i = 0; i < 4; ++i)
                AddRow(static_cast<int32_t>(i), Value(sizes[i], static_cast<unsigned>(i + mode)));
            if (mode == 0 && password.empty()) {
                EXPECT_EQ(DM->BLOBHeader(1, 1).PartCount, 1);
                EXPECT_EQ(DM->NextFreeBLOBBlock(), 1 + 2 + 2048);
            }
            Close();
            Open();
            for (size_t i = 0; i < 4; ++i) {
                const std::string value = Value(sizes[i], static_cast<unsigned>(i + mode));
                EXPECT_EQ(ReadBLOB(*DM, 1, static_cast<int32_t>(i)), value) << "size " << sizes[i];
                EXPECT_EQ(DM->BLOBHeader(1, static_cast<int32_t>(i)).PlainSize, static_cast<int32_t>(sizes[i]));
                if (!value.empty()) {
                    EXPECT_EQ(CheckTextOf(static_cast<int32_t>(i)), CheckText(value)) << "size " << sizes[i];
                }
            }
            Close();
            if (!password.empty()) {
                // A password that differs only in case is refused.
                Client.Password = "geheim";
                DM = std::make_unique<TQuillDataManager>("B", &Store.Services());
                EXPECT_EQ(DM->ConnectDataset(&Client), dmInvalidPassword);
                DM.reset();
            }
        }
    }
}

TEST_F(TableBLOB, FreedBlocksAreReusedFromTheEndOfTheFreeList)
{
    // In mode 0 a value takes one 512-byte block for each started 512 bytes.
    Create(0, {});
    Open();
    AddRow(1, Value(3 * 512, 1)); // blocks 0-2
    AddRow(2, Value(100, 2)); // block 3
    WriteBLOB(*DM, 1, 0, {}); // an empty value releases the three blocks
    EXPECT_EQ(DM->BLOBHeader(1, 0).PartCount, 0);
    EXPECT_EQ(DM->FreeBLOBPartCount(), 1);
    WriteBLOB(*DM, 1, 0, Value(10, 3)); // one block from the start of the run
    EXPECT_EQ(DM->FreeBLOBPartCount(), 1);
    WriteBLOB(*DM, 1, 1, Value(1024, 4)); // replaces block 3, takes the remaining run 1-2
    EXPECT_EQ(DM->FreeBLOBPartCount(), 1); // block 3, free once the new map is on file
    EXPECT_EQ(DM->NextFreeBLOBBlock(), 4);
    WriteBLOB(*DM, 1, 1, Value(200, 5)); // takes block 3 again, frees 1-2
    EXPECT_EQ(DM->NextFreeBLOBBlock(), 4);
    Close();
    Open();
    // Values and the free list survive a close and reopen.
    EXPECT_EQ(ReadBLOB(*DM, 1, 0), Value(10, 3));
    EXPECT_EQ(ReadBLOB(*DM, 1, 1), Value(200, 5));
    EXPECT_EQ(DM->FreeBLOBPartCount(), 1);
}

TEST_F(TableBLOB, GraphicHeaderIsStrippedOnlyFromGraphicFields)
{
    // The value is eight leading bytes, then "BM", then data. A graphic field reads it back
    // without the eight bytes, while a BLOB field keeps them.
    const std::string bitmap = std::string("\x01\x00\x00\x01\x10\x20\x30\x40", 8) + "BM" + Value(300, 6);
    for (const platform::TFieldType type : {platform::ftGraphic, platform::ftBlob}) {
        Store.Services().DeleteFile("B.dat", tsmDatabase);
        Create(1, {}, type);
        Open();
        AddRow(1, bitmap);
        EXPECT_EQ(ReadBLOB(*DM, 1, 0), type == platform::ftGraphic ? bitmap.substr(8) : bitmap);
        Close();
    }
}

TEST_F(TableBLOB, MapOfAnEmptyTableAndSurplusRecordsOfTheMap)
{
    Create(0, {});
    Open();
    AddRow(1, Value(700, 1));
    AddRow(2, Value(700, 2));
    AddRow(3, Value(700, 3));
    Close();
    // The table is cut back to one record, as an interrupted delete of the old format left it.
    std::string dat = Store.ReadFile("B.dat");
    // Two records' bytes are dropped from the end, and 1 is written at offset 264, so that the
    // file holds one record.
    const int32_t recordSize = 4 + 32;
    dat.replace(264, 4, LE32(1));
    dat.resize(dat.size() - 2 * recordSize);
    Store.WriteFile("B.dat", dat);
    Open();
    EXPECT_EQ(DM->BLOBFileHeader().RecordCount, 1);
    // The blocks of the cut records come back as free parts.
    EXPECT_EQ(DM->FreeBLOBPartCount(), 2);
    EXPECT_EQ(ReadBLOB(*DM, 1, 0), Value(700, 1));
    DM->obDeleteBLOBRecord(0);
    DM->obDeleteRecord(0, 0);
    Close();
    const std::string bif = Store.ReadFile("B.bif");
    // The map file starts with a 4-byte length of 24 followed by a compressed body that inflates
    // to those 24 bytes. The block file ends up empty.
    EXPECT_EQ(bif.substr(0, 4), LE32(24));
    EXPECT_EQ(Inflate(bif.substr(4), 24), LE32(512) + LE32(0) + LE32(1) + LE32(0) + LEDouble(4.5));
    EXPECT_EQ(Store.ReadFile("B.bdf"), "");
}

TEST_F(TableBLOB, WritesThatCannotBeStoredRaise)
{
    Create(0, {});
    Open();
    // The table is still empty here, so record 0 does not exist.
    EXPECT_EQ(ErrorOf([&] { WriteBLOB(*DM, 1, 0, "x"); }),
        "Error in TQuillDataManager.obWriteBLOBValue - invalid record number 0.");
    AddRow(1, {});
    // Field 0 is the integer Nr, not a BLOB field.
    EXPECT_EQ(ErrorOf([&] { WriteBLOB(*DM, 0, 0, "x"); }),
        "Error in TQuillDataManager.obWriteBLOBValue - field 0 is no BLOB field.");
    EXPECT_EQ(ErrorOf([&] { DM->WriteBLOBValue(nullptr, 1, 0); }),
        "Error in TQuillDataManager.obWriteBLOBValue - stream is not opened.");
}

} // namespace
