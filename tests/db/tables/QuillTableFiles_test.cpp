// The bytes of a table's files, built by hand from the file layout, in a folder and inside a
// container; a reopen reads the same values back.
#include "tests/db/tables/TablesTestSupport.h"

#include "platform/db/DBTypes.h"
#include "tests/support/FullVolume.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace tabletest;

namespace {

class TableFiles : public ::testing::TestWithParam<TStoreKind> {
protected:
    TTableStore Store {GetParam()};
    TTestClient Client;
};

// An auto-increment id "ID", one Integer field "Wert", a second index on Wert descending.
void CreateIntegerTable(TQuillDataManager& dm)
{
    platform::TFieldDefs fields;
    fields.Add("ID", platform::ftAutoInc);
    fields.Add("Wert", platform::ftInteger);
    platform::TIndexDefs indexes;
    indexes.Add("ByWert", "Wert", {}).SetDescFields("Wert");
    dm.CreateTable(fields, indexes, 0, false);
}

std::string IndexHeaderBytes(const std::string& name, int32_t fieldNo, uint8_t ascending, uint8_t options)
{
    return ShortString(name, 256) + LE32(1) + LE32(fieldNo) + std::string(1, static_cast<char>(ascending))
        + std::string(1, '\0') + Zeros(2) + std::string(1, static_cast<char>(options));
}

TEST_P(TableFiles, IntegerTableBytes)
{
    {
        TQuillDataManager dm("Messung", &Store.Services());
        CreateIntegerTable(dm);
        ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
        EXPECT_EQ(dm.Layout().RecordSize, 36);
        EXPECT_EQ(dm.Layout().HeaderSize, 551);
        const int32_t values[] = {10, 0, 30};
        for (int32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> record = dm.NewRecordBuffer();
            dm.Layout().SetRecordId(record.data(), i + 1);
            if (i != 1)
                SetInt(dm, record.data(), 0, values[i]);
            dm.obAddRecord(record.data(), 0);
        }
        dm.DisconnectDataset(&Client);
    }
    const std::string header = LE32(3) + ShortString("ID", 256) + LE32(1) + LE32(3) + LEDouble(4.5)
        + "\xF0" + Zeros(2) + "\x03" + LE32(3);
    const std::string field = ShortString("Wert", 256) + "\x03" + Zeros(2) + LE32(4) + Zeros(4);
    auto record = [](int32_t value, int32_t id, uint8_t nulls) {
        return LE32(value) + LE32(id) + std::string(1, static_cast<char>(nulls)) + Zeros(27);
    };
    const std::string dat = header + field + record(10, 1, 0) + record(0, 2, 1) + record(30, 3, 0);
    ASSERT_EQ(header.size(), 284u);
    ASSERT_EQ(dat.size(), 551u + 3 * 36);
    EXPECT_EQ(dat.substr(623, 8), LE32(30) + LE32(3)); // record 2 at offset 623
    EXPECT_EQ(Store.ReadFile("Messung.dat"), dat);

    const std::string idx = LE32(3) + LE32(2) + LEDouble(4.5) + IndexHeaderBytes("@ID", -1, 1, 2)
        + IndexHeaderBytes("ByWert", 0, 0, 0) + LE32(0) + LE32(1) + LE32(2) // by id
        + LE32(2) + LE32(0) + LE32(1); // 30, 10, NULL last when descending
    EXPECT_EQ(Store.ReadFile("Messung.idx"), idx);
    EXPECT_FALSE(Store.Exists("Messung.bif"));
    EXPECT_FALSE(Store.Exists("Messung.bdf"));

    Store.Reopen();
    TQuillDataManager dm("Messung", &Store.Services());
    ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
    EXPECT_EQ(dm.IdFieldName(), "ID");
    EXPECT_EQ(dm.InternalGetFieldNo("id", true), -1);
    ASSERT_EQ(dm.TableHeader().RecordCount, 3);
    EXPECT_EQ(GetInt(dm, dm.GetRecordPtr(0), 0), 10);
    EXPECT_TRUE(IsNull(dm, dm.GetRecordPtr(1), 0));
    EXPECT_EQ(dm.Layout().RecordId(dm.GetRecordPtr(2)), 3);
    EXPECT_EQ(IndexOrder(dm, 1), (std::vector<int32_t> {2, 0, 1}));
    dm.DisconnectDataset(&Client);
}

TEST_P(TableFiles, BLOBFilesBytes)
{
    const std::string value = [] {
        std::string v;
        for (int i = 0; i < 600; ++i)
            v += static_cast<char>(i * 7);
        return v;
    }();
    {
        TQuillDataManager dm("Kurve", &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("Daten", platform::ftBlob);
        dm.CreateTable(fields, platform::TIndexDefs(), 0, false);
        ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
        std::vector<uint8_t> record = dm.NewRecordBuffer();
        dm.Layout().SetRecordId(record.data(), 1);
        dm.DisableAutoFlush();
        dm.obAddBLOBRecord();
        dm.obAddRecord(record.data(), 0);
        WriteBLOB(dm, 0, 0, value);
        dm.EnableAutoFlush(true);
        dm.DisconnectDataset(&Client);
    }
    const std::string bdf = Store.ReadFile("Kurve.bdf");
    EXPECT_EQ(bdf, value + Zeros(1024 - 600)); // two blocks of 512

    const std::string map = LE32(512) + LE32(0) + LE32(1) + LE32(1) + LEDouble(4.5) // file header
        + LE32(1) + LE32(56) + LE32(600) + LE32(600) + ShortString(CheckText(value), 13) + Zeros(3)
        + LE32(0) + LE32(2); // one run: blocks 0 and 1
    const std::string bif = Store.ReadFile("Kurve.bif");
    ASSERT_GE(bif.size(), 4u);
    EXPECT_EQ(bif.substr(0, 4), LE32(static_cast<int32_t>(map.size())));
    EXPECT_EQ(Inflate(bif.substr(4), map.size()), map);

    // The table header: a generated hidden id name, no fields but the BLOB of width 0.
    const std::string dat = Store.ReadFile("Kurve.dat");
    ASSERT_EQ(dat.size(), 284u + 267 + 32);
    EXPECT_EQ(static_cast<uint8_t>(dat[276]), IdModeHidden);
    EXPECT_EQ(dat.substr(284, 267), ShortString("Daten", 256) + "\x0F" + Zeros(2) + LE32(0) + Zeros(4));

    Store.Reopen();
    TQuillDataManager dm("Kurve", &Store.Services());
    ASSERT_EQ(dm.ConnectDataset(&Client), dmOpenOK);
    EXPECT_EQ(ReadBLOB(dm, 0, 0), value);
    dm.DisconnectDataset(&Client);
}

INSTANTIATE_TEST_SUITE_P(Stores, TableFiles, ::testing::Values(TStoreKind::Folder, TStoreKind::Container),
    [](const auto& info) { return info.param == TStoreKind::Folder ? "Folder" : "Container"; });

} // namespace

namespace {

// A table of the narrow layout, built by hand: a 56-byte header, 32-byte field headers.
std::string OldTable(double version, const std::vector<std::pair<std::string, int32_t>>& records)
{
    const std::string header = LE32(2) + ShortString("ID", 24) + LE32(2) + LE32(static_cast<int32_t>(records.size()))
        + Zeros(4) + LEDouble(version) + "\xF0" + Zeros(3) + LE32(7);
    const std::string fields = ShortString("Name", 21) + "\x01" + Zeros(2) + LE32(6) + Zeros(4) // String(5)
        + ShortString("Wert", 21) + "\x03" + Zeros(2) + LE32(4) + Zeros(4);
    const size_t bitmap = version < 1.24 ? 8 : 1;
    std::string out = header + fields;
    int32_t id = 0;
    for (const auto& [name, wert] : records) {
        std::string record = name + Zeros(6 - name.size()) + LE32(wert) + LE32(++id);
        record += std::string(1, static_cast<char>(wert < 0 ? 2 : 0)) + Zeros(bitmap - 1); // negative: NULL
        record += Zeros(10 + 32 - record.size());
        out += record;
    }
    return out;
}

TEST(OldTableFiles, NarrowLayoutIsReadAndOldVersionsAreConverted)
{
    const std::vector<std::pair<std::string, int32_t>> records = {{"abc", 5}, {"Xy", -1}};
    struct TCase {
        double Version;
        double VersionAfter;
        int32_t IndexesAfter; // "@ID", and "@@Name" added to tables before 2.099
    };
    // 1.0 to 1.11: neither probe names the layout; the version at offset 40 is read as such.
    for (const TCase c : {TCase {2.2, 2.2, 1}, TCase {1.5, 4.5, 2}, TCase {1.2, 4.5, 2}, TCase {1.11, 4.5, 2},
             TCase {1.05, 4.5, 2}, TCase {1.0, 4.5, 2}}) {
        TTableStore store(TStoreKind::Folder);
        store.WriteFile("Alt.dat", OldTable(c.Version, records));
        for (int open = 0; open < 2; ++open) {
            TQuillDataManager dm("Alt", &store.Services());
            TTestClient client;
            ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK) << c.Version;
            EXPECT_DOUBLE_EQ(dm.TableHeader().Version, c.VersionAfter);
            EXPECT_EQ(dm.IndexCount(), c.IndexesAfter);
            ASSERT_EQ(dm.TableHeader().RecordCount, 2);
            EXPECT_EQ(GetString(dm, dm.GetRecordPtr(0), 0), "abc");
            EXPECT_EQ(GetInt(dm, dm.GetRecordPtr(0), 1), 5);
            EXPECT_EQ(GetString(dm, dm.GetRecordPtr(1), 0), "Xy");
            EXPECT_TRUE(IsNull(dm, dm.GetRecordPtr(1), 1));
            EXPECT_EQ(dm.Layout().RecordId(dm.GetRecordPtr(1)), 2);
            dm.DisconnectDataset(&client);
        }
        if (c.VersionAfter == 4.5) {
            EXPECT_EQ(store.ReadFile("Alt.dat").size(), 284u + 2 * 267 + 2 * (10 + 32)) << c.Version;
        }
    }
}

// A table of 2.199 has index headers without the Options byte: it is read so, converted to the
// current format, and keeps its indexes over every later open.
TEST(OldTableFiles, IndexesOfTheLastVersionWithoutOptionsAreKept)
{
    TTableStore store(TStoreKind::Folder);
    store.WriteFile("Alt.dat", OldTable(2.199, {{"abc", 5}, {"Xy", -1}}));
    auto header = [](const std::string& name, int32_t fieldNo) {
        return ShortString(name, 21) + LE32(1) + LE32(fieldNo) + std::string("\x01\0\0\0", 4);
    };
    // A counter that is not the table's: the arrays are built from the records.
    store.WriteFile("Alt.idx", LE32(0) + LE32(3) + LEDouble(2.199) + header("@ID", -1) + header("ByName", 0)
            + header("ByWert", 1));
    for (int open = 0; open < 3; ++open) {
        TQuillDataManager dm("Alt", &store.Services());
        TTestClient client;
        ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK) << open;
        EXPECT_DOUBLE_EQ(dm.TableHeader().Version, 4.5) << open;
        ASSERT_EQ(dm.IndexCount(), 3) << open;
        EXPECT_EQ(dm.IndexHeader(1).Name, "ByName") << open;
        EXPECT_EQ(IndexOrder(dm, 1), (std::vector<int32_t> {0, 1})) << open; // "abc", "Xy"
        EXPECT_EQ(IndexOrder(dm, 2), (std::vector<int32_t> {1, 0})) << open; // NULL, 5
        dm.DisconnectDataset(&client);
    }
    EXPECT_FALSE(store.Exists("Alt.idx.bak"));
}

// A table of a version that is converted when opened is read as it stands by a reader that
// may not write it: nothing of its files changes, its indexes (those on dates of tables before
// 2.099 built anew) give the records in order. The first writer that joins converts it.
TEST(OldTableFiles, AnOldTableOpenedReadOnlyIsReadAsItStands)
{
    auto indexHeader = [](const std::string& name, int32_t fieldNo) {
        return ShortString(name, 21) + LE32(1) + LE32(fieldNo) + std::string("\x01\0\0\0", 4);
    };
    // One Date field; days 3, 1 and 2 in record order, the stored arrays in record order too.
    auto dateTable = [](double version) {
        std::string out = LE32(3) + ShortString("ID", 24) + LE32(1) + LE32(3) + Zeros(4) + LEDouble(version)
            + "\xF0" + Zeros(3) + LE32(7) + ShortString("Datum", 21) + "\x09" + Zeros(2) + LE32(8) + Zeros(4);
        int32_t id = 0;
        for (int32_t day : {738003, 738001, 738002})
            out += LE32(day) + Zeros(4) + LE32(++id) + Zeros(28);
        return out;
    };
    const std::string arrays = LE32(0) + LE32(1) + LE32(2);
    struct TCase {
        double Version;
        std::string Dat;
        std::string Idx;
        std::vector<int32_t> Order; // of index 1
    };
    const TCase cases[] = {
        {2.199, OldTable(2.199, {{"abc", 5}, {"Xy", -1}}),
            LE32(0) + LE32(2) + LEDouble(2.199) + indexHeader("@ID", -1) + indexHeader("ByWert", 1), {1, 0}},
        {1.5, dateTable(1.5),
            LE32(7) + LE32(2) + LEDouble(1.5) + indexHeader("@ID", -1) + indexHeader("ByDatum", 0) + arrays
                + arrays,
            {1, 2, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Version);
        TTableStore store(TStoreKind::Folder);
        store.WriteFile("Alt.dat", c.Dat);
        store.WriteFile("Alt.idx", c.Idx);
        TQuillDataManager dm("Alt", &store.Services());
        TTestClient reader;
        reader.ReadOnly = true;
        ASSERT_EQ(dm.ConnectDataset(&reader), dmOpenOK);
        EXPECT_DOUBLE_EQ(dm.TableHeader().Version, c.Version);
        EXPECT_EQ(dm.Layout().RecordId(dm.GetRecordPtr(1)), 2);
        EXPECT_EQ(IndexOrder(dm, 1), c.Order);
        EXPECT_EQ(store.ReadFile("Alt.dat"), c.Dat);
        EXPECT_EQ(store.ReadFile("Alt.idx"), c.Idx);
        TTestClient writer;
        ASSERT_EQ(dm.ConnectDataset(&writer), dmOpenOK);
        EXPECT_DOUBLE_EQ(dm.TableHeader().Version, 4.5);
        EXPECT_EQ(IndexOrder(dm, 1), c.Order);
        EXPECT_EQ(dm.Layout().RecordId(dm.GetRecordPtr(1)), 2);
        dm.DisconnectDataset(&writer);
        dm.DisconnectDataset(&reader);
        TQuillDataManager again("Alt", &store.Services());
        TTestClient client;
        ASSERT_EQ(again.ConnectDataset(&client), dmOpenOK);
        EXPECT_DOUBLE_EQ(again.TableHeader().Version, 4.5);
        EXPECT_EQ(IndexOrder(again, 1), c.Order);
        again.DisconnectDataset(&client);
    }
}

// A writer that cannot convert an old table (one before 1.249 with BLOB fields) is refused, and
// the table stays read-only for its readers: a later writer is refused as well, never handed
// the table in its old format.
TEST(OldTableFiles, AWriterThatCannotConvertLeavesTheTableReadOnly)
{
    TTableStore store(TStoreKind::Folder);
    const std::string dat = LE32(0) + ShortString("ID", 24) + LE32(1) + LE32(0) + Zeros(4) + LEDouble(1.2) + "\xF0"
        + Zeros(3) + LE32(7) + ShortString("Notiz", 21) + "\x10" + Zeros(2) + LE32(0) + Zeros(4);
    const std::string bif = LE32(512) + LE32(0) + LE32(1) + LE32(0) + LEDouble(1.2);
    store.WriteFile("Alt.dat", dat);
    store.WriteFile("Alt.bif", bif);
    store.WriteFile("Alt.bdf", "");
    store.WriteFile("Alt.idx",
        LE32(7) + LE32(1) + LEDouble(1.2) + ShortString("@ID", 21) + LE32(1) + LE32(-1) + std::string("\x01\0\0\0", 4));
    TQuillDataManager dm("Alt", &store.Services());
    TTestClient reader;
    reader.ReadOnly = true;
    ASSERT_EQ(dm.ConnectDataset(&reader), dmOpenOK);
    for (int attempt = 0; attempt < 2; ++attempt) {
        TTestClient writer;
        EXPECT_THROW(dm.ConnectDataset(&writer), platform::Exception) << attempt;
    }
    EXPECT_EQ(dm.TableHeader().RecordCount, 0);
    dm.DisconnectDataset(&reader);
    EXPECT_EQ(store.ReadFile("Alt.dat"), dat);
    EXPECT_EQ(store.ReadFile("Alt.bif"), bif);
}

// A conversion that fails on its way (the volume full) leaves an old table as it was: it opens
// with all its records once there is room, and a reader that the writer joined reads on.
TEST(OldTableFiles, AConversionThatFailsLeavesTheTableAsItWas)
{
    std::vector<std::pair<std::string, int32_t>> records;
    for (int32_t i = 0; i < 200; ++i)
        records.emplace_back("n" + std::to_string(i), i);
    const auto lastRecordReads = [](TQuillDataManager& dm) {
        ASSERT_EQ(dm.TableHeader().RecordCount, 200);
        EXPECT_EQ(GetString(dm, dm.GetRecordPtr(199), 0), "n199");
        EXPECT_EQ(GetInt(dm, dm.GetRecordPtr(199), 1), 199);
    };
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "a writer joins a reader" : "opened writable");
        TTableStore store(TStoreKind::Folder);
        const std::string dat = OldTable(2.1, records);
        store.WriteFile("Alt.dat", dat);
        const std::string idx
            = LE32(0) + LE32(1) + LEDouble(2.1) + ShortString("@ID", 21) + LE32(1) + LE32(-1) + std::string("\x01\0\0\0", 4);
        store.WriteFile("Alt.idx", idx);
        TQuillDataManager dm("Alt", &store.Services());
        TTestClient reader;
        reader.ReadOnly = true;
        if (joined) {
            ASSERT_EQ(dm.ConnectDataset(&reader), dmOpenOK);
        }
        {
            testsupport::TFullVolume full(static_cast<int64_t>(dat.size()) + 8);
            TTestClient writer;
            EXPECT_THROW(dm.ConnectDataset(&writer), platform::Exception);
        }
        EXPECT_TRUE(store.ReadFile("Alt.dat") == dat);
        EXPECT_EQ(store.ReadFile("Alt.idx"), idx);
        if (joined) {
            lastRecordReads(dm);
            dm.DisconnectDataset(&reader);
        }
        TQuillDataManager again("Alt", &store.Services());
        TTestClient client;
        ASSERT_EQ(again.ConnectDataset(&client), dmOpenOK);
        EXPECT_DOUBLE_EQ(again.TableHeader().Version, 4.5);
        lastRecordReads(again);
        again.DisconnectDataset(&client);
    }
}

// The double at offset 40 is the old layout's version, but inside the id field name of the
// current one: a long auto-increment name can read there as an old version. Such a table opens
// in the layout it was written in, and an old table keeps its layout whatever its records hold
// at offset 268.
TEST(OldTableFiles, TheLayoutIsToldApartFromAnIdNameOverTheOldVersion)
{
    // Characters 36 to 43 of these names read as a double of about 1.15 (\xF2 \x3F at the top).
    for (const std::string& idName : {std::string(41, 'a') + "\xC3\xB2?", std::string(41, 'a') + "\xC3\xB2?" + std::string(100, 'b')}) {
        TTableStore store(TStoreKind::Folder);
        {
            TQuillDataManager creator("T", &store.Services());
            platform::TFieldDefs fields;
            fields.Add(idName, platform::ftAutoInc);
            fields.Add("Wert", platform::ftInteger);
            creator.CreateTable(fields, platform::TIndexDefs(), 0, false);
        }
        TQuillDataManager dm("T", &store.Services());
        TTestClient client;
        int32_t result = -99;
        EXPECT_EQ(ErrorOf([&] { result = dm.ConnectDataset(&client); }), "<no exception>") << idName.size();
        ASSERT_EQ(result, dmOpenOK);
        EXPECT_EQ(dm.IdFieldName(), idName);
        EXPECT_DOUBLE_EQ(dm.TableHeader().Version, 4.5);
        EXPECT_EQ(dm.Layout().HeaderSize, 284 + 267);
        dm.DisconnectDataset(&client);
    }
    const std::vector<std::pair<std::string, int32_t>> rows = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}};
    std::string old = OldTable(2.2, rows);
    old.replace(268, 8, LEDouble(4.5)); // the padding of the fourth record's tail
    TTableStore store(TStoreKind::Folder);
    store.WriteFile("Alt.dat", old);
    TQuillDataManager dm("Alt", &store.Services());
    TTestClient client;
    ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK);
    EXPECT_DOUBLE_EQ(dm.TableHeader().Version, 2.2);
    ASSERT_EQ(dm.TableHeader().RecordCount, 5);
    EXPECT_EQ(GetString(dm, dm.GetRecordPtr(4), 0), "e");
    EXPECT_EQ(GetInt(dm, dm.GetRecordPtr(4), 1), 5);
    dm.DisconnectDataset(&client);
}

TEST(OldTableFiles, UnrecognisedVersionsAreRefused)
{
    // Tables with records: the bytes at offset 268 belong to them, not to a header.
    const std::vector<std::pair<std::string, int32_t>> rows = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}};
    ASSERT_GT(OldTable(0.95, rows).size(), 272u);
    // 4.49 to 4.499 keep their version at offset 36: a value in that range at offset 40 does
    // not name the layout the header is in (here the double at 36 reads 2.2).
    std::string misplaced = OldTable(2.2, rows);
    misplaced.replace(36, 12, LEDouble(2.2) + LE32(0x4011FAE1));
    // A current header whose version lies above 4.5 by less than the probe's tolerance.
    std::string newer;
    {
        TTableStore store(TStoreKind::Folder);
        TQuillDataManager dm("Alt", &store.Services());
        platform::TFieldDefs fields;
        fields.Add("Name", platform::ftString, 5);
        dm.CreateTable(fields, platform::TIndexDefs(), 0, false);
        newer = store.ReadFile("Alt.dat");
    }
    newer.replace(268, 8, LEDouble(4.5005));
    struct TCase {
        std::string Bytes;
        std::string Error;
    };
    for (const TCase& c : {
             TCase {OldTable(0.95, rows), "Error opening table - invalid version = 0,95"},
             TCase {OldTable(5.0, rows),
                 "Error in TQuillDataManager.OpenTable - Invalid db engine version in file Alt.dat (version = 5.00, "
                 "internalCurrentVersion = 4.50) !"},
             TCase {misplaced, "Error opening table - invalid version = 2,2"},
             TCase {newer,
                 "Error in TQuillDataManager.OpenTable - Invalid db engine version in file Alt.dat (version = 4.50, "
                 "internalCurrentVersion = 4.50) !"},
         }) {
        TTableStore store(TStoreKind::Folder);
        store.WriteFile("Alt.dat", c.Bytes);
        TQuillDataManager dm("Alt", &store.Services());
        TTestClient client;
        EXPECT_EQ(ErrorOf([&] { dm.ConnectDataset(&client); }), "[4] " + c.Error + " - Native error: 00004");
        EXPECT_EQ(store.ReadFile("Alt.dat"), c.Bytes);
    }
}

} // namespace
