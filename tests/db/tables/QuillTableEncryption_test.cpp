// Enciphered tables: what is enciphered on file, the check texts, and the password check, also
// for a table without records.
#include "tests/db/tables/TablesTestSupport.h"

#include "db/storage/QTblCipher.h"
#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace tabletest;

namespace {

class TableEncryption : public ::testing::Test {
protected:
    // idName: the name of an AutoInc field ahead of Name (none when empty).
    void Create(const std::string& password, const std::string& idName = {})
    {
        TQuillDataManager creator(Table, &Store.Services());
        platform::TFieldDefs fields;
        if (!idName.empty())
            fields.Add(idName, platform::ftAutoInc);
        fields.Add("Name", platform::ftString, 11);
        creator.SetEncryption(true);
        creator.SetPassword(password);
        creator.CreateTable(fields, platform::TIndexDefs(), 0, false);
    }
    int32_t Connect(const std::string& password)
    {
        Client.Password = password;
        Client.Encrypted = true;
        DM = std::make_unique<TQuillDataManager>(Table, &Store.Services());
        const int32_t result = DM->ConnectDataset(&Client);
        if (result != dmOpenOK)
            DM.reset();
        return result;
    }
    void Close()
    {
        DM->DisconnectDataset(&Client);
        DM.reset();
    }
    void Add(int32_t id, const std::string& name)
    {
        std::vector<uint8_t> record = DM->NewRecordBuffer();
        DM->Layout().SetRecordId(record.data(), id);
        SetString(*DM, record.data(), 0, name);
        DM->obAddRecord(record.data(), 0);
    }

    std::string Table = "E";
    TTableStore Store {TStoreKind::Folder};
    TTestClient Client;
    std::unique_ptr<TQuillDataManager> DM;
};

TEST_F(TableEncryption, FieldDataIsEncipheredAndCarriesItsCheckText)
{
    Create("Kennwort");
    ASSERT_EQ(Connect("Kennwort"), dmOpenOK);
    Add(1, "Zuender");
    Add(2, "Zuender");
    Close();
    const std::string dat = Store.ReadFile("E.dat");
    const size_t header = 284 + 267;
    const size_t recordSize = 12 + 32;
    const std::string plain = std::string("Zuender") + Zeros(5);
    std::string enciphered = plain;
    TCipher_Rijndael cipher("Kennwort");
    cipher.EncryptBuffer(enciphered.data(), enciphered.data(), 12);
    for (size_t r = 0; r < 2; ++r) {
        const std::string record = dat.substr(header + r * recordSize, recordSize);
        EXPECT_EQ(record.substr(0, 12), enciphered) << "record " << r; // a fresh cipher per record
        EXPECT_EQ(record.substr(12, 4), LE32(static_cast<int32_t>(r + 1))); // id and bitmap stay plain
        EXPECT_EQ(record.substr(17, 13), ShortString(CheckText(plain), 13));
    }
    ASSERT_EQ(Connect("Kennwort"), dmOpenOK);
    EXPECT_EQ(GetString(*DM, DM->GetRecordPtr(1), 0), "Zuender");
    Close();
    EXPECT_EQ(Connect("kennwort"), dmInvalidPassword);
    EXPECT_EQ(Connect(""), dmInvalidPassword);
}

TEST_F(TableEncryption, AnEmptyTableRefusesAWrongPassword)
{
    Create("Erstes");
    const std::string dat = Store.ReadFile("E.dat");
    EXPECT_EQ(dat.substr(4 + 256 - 18, 2), "QK"); // the check value in the id name's padding
    EXPECT_EQ(Connect("Zweites"), dmInvalidPassword);
    ASSERT_EQ(Connect("Erstes"), dmOpenOK);
    Close();

    // An enciphered table needs a password to be made with.
    EXPECT_EQ(ErrorOf([&] { Create(""); }),
        "Error in TQuillDataManager.CreateTable - an enciphered table needs a password.");
    // A table without the check: the first writable open stores it.
    Store.WriteFile("E.dat", dat.substr(0, 4 + 256 - 18) + Zeros(18) + dat.substr(4 + 256));
    ASSERT_EQ(Connect("Erstes"), dmOpenOK);
    Close();
    EXPECT_EQ(Connect("Zweites"), dmInvalidPassword);
    ASSERT_EQ(Connect("Erstes"), dmOpenOK);
    Add(1, "a"); // later header writes keep the check
    Close();
    EXPECT_EQ(Store.ReadFile("E.dat").substr(4 + 256 - 18, 2), "QK");
}

// The check value lies behind the AutoInc field's name: a name that leaves it no room is refused
// for an enciphered table, which would otherwise open with any password while it is empty, and
// lock out the right one with the records written then.
TEST_F(TableEncryption, AnAutoIncNameLeavesRoomForThePasswordCheck)
{
    for (const size_t length : {10, 237, 238, 253}) {
        SCOPED_TRACE(length);
        Table = "E" + std::to_string(length);
        const std::string idName(length, 'i');
        if (length > 237) {
            EXPECT_EQ(ErrorOf([&] { Create("Richtig", idName); }),
                "Error in TQuillDataManager.CreateTable - the AutoInc field name of an enciphered table must have "
                "<= 237 chars. Please shorten field name \"" + idName + "\"");
            EXPECT_FALSE(Store.Exists(Table + ".dat"));
            continue;
        }
        Create("Richtig", idName);
        EXPECT_EQ(Connect("Falsch"), dmInvalidPassword);
        ASSERT_EQ(Connect("Richtig"), dmOpenOK);
        EXPECT_EQ(DM->IdFieldName(), idName);
        Add(1, "a");
        Close();
        EXPECT_EQ(Connect("Falsch"), dmInvalidPassword);
        ASSERT_EQ(Connect("Richtig"), dmOpenOK);
        Close();
    }
}

// The password is a short string: one that does not fit is refused, never cut, so that no
// longer password that begins alike opens the table.
TEST_F(TableEncryption, APasswordLongerThan255CharactersIsRefused)
{
    const std::string longest(255, 'a');
    const std::string refused = "Error in TQuillDataManager.SetPassword - a table password must not be longer than 255 characters.";
    EXPECT_EQ(ErrorOf([&] { Create(longest + "X"); }), refused);
    EXPECT_FALSE(Store.Exists("E.dat"));
    Create(longest);
    EXPECT_EQ(ErrorOf([&] { Connect(longest + "Y"); }), refused);
    ASSERT_EQ(Connect(longest), dmOpenOK);
    Close();
}

TEST_F(TableEncryption, DamagedRecordsAreRefused)
{
    Create("Kennwort");
    ASSERT_EQ(Connect("Kennwort"), dmOpenOK);
    Add(1, "eins");
    Add(2, "zwei");
    Close();
    std::string dat = Store.ReadFile("E.dat");
    dat[284 + 267 + 44 + 3] ^= 0x10; // the second record's data
    Store.WriteFile("E.dat", dat);
    ASSERT_EQ(Connect("Kennwort"), dmOpenOK);
    EXPECT_EQ(ErrorOf([&] { DM->GetRecordPtr(1); }),
        "[4] Error in TQuillDataManager.ChangeBufferEncryption - crc calc error, decoding 2 (table 'E') - Native "
        "error: 00004");
    Close();
    dat[284 + 267 + 2] ^= 0x01; // the first record: the password check fails
    Store.WriteFile("E.dat", dat);
    EXPECT_EQ(Connect("Kennwort"), dmInvalidPassword);
}

// A dataset joining the open table must present its password, also when its own Encrypted
// property is off.
TEST_F(TableEncryption, ASecondDatasetNeedsTheSamePassword)
{
    Create("Kennwort");
    ASSERT_EQ(Connect("Kennwort"), dmOpenOK);
    for (const bool encrypted : {true, false}) {
        TTestClient other;
        other.Password = "anders";
        other.Encrypted = encrypted;
        EXPECT_EQ(ErrorOf([&] { DM->ConnectDataset(&other); }),
            "TQuillDataManager.ConnectDataset - Inavlid password for table \"E\"")
            << encrypted;
        EXPECT_EQ(DM->DatasetCount(), 1);
        other.Password = "Kennwort";
        ASSERT_EQ(DM->ConnectDataset(&other), dmOpenOK);
        EXPECT_FALSE(DM->DisconnectDataset(&other));
    }
}

} // namespace
