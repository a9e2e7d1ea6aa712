// A randomised model test: thousands of adds, changes and deletes (with BLOB values) on a table
// with a case-insensitive string index and a descending integer index; after every step every
// index array holds each record once in key order and the records equal the model; closing and
// reopening keeps all four files in agreement.
#include "tests/db/tables/TablesTestSupport.h"

#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

using namespace quill;
using namespace tabletest;

namespace {

// One expected record: Memo is what field 2 must read back as (empty when none was written), and
// when ZahlNull is set the Zahl value is ignored and the field must read as NULL.
struct TModelRow {
    int32_t Id = 0;
    std::string Name;
    bool ZahlNull = false;
    int32_t Zahl = 0;
    std::string Memo;
};

// Reference orders written without the engine's comparison: names of ASCII letters compared
// ignoring case, numbers descending with NULL last.
int CompareNames(const std::string& a, const std::string& b)
{
    // Compares only up to the shorter length, so a common prefix is decided by size: "ab" vs "AB"
    // gives 0, "a" vs "Ab" gives -1. The cast to unsigned char keeps tolower defined for bytes
    // above 127.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareZahlDescending(const TModelRow& a, const TModelRow& b)
{
    // NULL sorts after every number: a NULL and b = 7 gives 1, and two NULLs tie.
    if (a.ZahlNull || b.ZahlNull)
        return a.ZahlNull == b.ZahlNull ? 0 : (a.ZahlNull ? 1 : -1);
    // Larger numbers come first: 5 against 3 gives -1.
    return a.Zahl == b.Zahl ? 0 : (a.Zahl > b.Zahl ? -1 : 1);
}

// Runs every test once per store kind listed in INSTANTIATE_TEST_SUITE_P.
class TableModel : public ::testing::TestWithParam<TStoreKind> {
protected:
    void SetUp() override
    {
        // This manager only creates the files and is gone before Open connects the one the test
        // uses. In the helper calls below, Name is field 0, Zahl field 1 and Notiz field 2, while
        // ID is set through SetRecordId.
        TQuillDataManager dm("Modell", &Store.Services());
        platform::TFieldDefs fields;
        fields.Add("ID", platform::ftAutoInc);
        fields.Add("Name", platform::ftString, 12);
        fields.Add("Zahl", platform::ftInteger);
        fields.Add("Notiz", platform::ftMemo);
        platform::TIndexDefs indexes;
        // Together with the ID order these make three indexes; CheckAgainstModel expects index 0
        // by Id, 1 by Name and 2 by Zahl.
        indexes.Add("ByName", "Name", {}).SetCaseInsFields("Name");
        indexes.Add("ByZahl", "Zahl", {}).SetDescFields("Zahl");
        dm.SetBLOBCompression(1);
        dm.CreateTable(fields, indexes, 0, false);
        Open();
    }

    void Open()
    {
        Client.CachePages = 9; // pages of 4 records: the cache outgrows them and is sized anew
        DM = std::make_unique<TQuillDataManager>("Modell", &Store.Services());
        ASSERT_EQ(DM->ConnectDataset(&Client), dmOpenOK);
    }

    void Close()
    {
        DM->DisconnectDataset(&Client);
        DM.reset();
    }

    std::vector<uint8_t> Buffer(const TModelRow& row)
    {
        // Zahl is written only when it is not NULL, so a NULL row relies on the fresh buffer
        // reading as NULL, which CheckAgainstModel asserts through IsNull.
        std::vector<uint8_t> record = DM->NewRecordBuffer();
        DM->Layout().SetRecordId(record.data(), row.Id);
        SetString(*DM, record.data(), 0, row.Name);
        if (!row.ZahlNull)
            SetInt(*DM, record.data(), 1, row.Zahl);
        return record;
    }

    void CheckAgainstModel(const std::string& step)
    {
        // Physical record r must equal Rows[r], so the model has to mirror every change of
        // position the engine makes.
        ASSERT_EQ(DM->TableHeader().RecordCount, static_cast<int32_t>(Rows.size())) << step;
        for (size_t r = 0; r < Rows.size(); ++r) {
            const uint8_t* record = DM->GetRecordPtr(static_cast<int32_t>(r));
            ASSERT_EQ(DM->Layout().RecordId(record), Rows[r].Id) << step;
            ASSERT_EQ(GetString(*DM, record, 0), Rows[r].Name) << step;
            ASSERT_EQ(IsNull(*DM, record, 1), Rows[r].ZahlNull) << step;
            if (!Rows[r].ZahlNull) {
                ASSERT_EQ(GetInt(*DM, record, 1), Rows[r].Zahl) << step;
            }
        }
        // One comparison per index number; ties compare as 0, so equal keys may appear in either
        // order.
        const std::vector<std::function<int(int32_t, int32_t)>> orders = {
            [&](int32_t a, int32_t b) { return Rows[a].Id == Rows[b].Id ? 0 : (Rows[a].Id < Rows[b].Id ? -1 : 1); },
            [&](int32_t a, int32_t b) { return CompareNames(Rows[a].Name, Rows[b].Name); },
            [&](int32_t a, int32_t b) { return CompareZahlDescending(Rows[a], Rows[b]); },
        };
        ASSERT_EQ(DM->IndexCount(), 3) << step;
        for (int32_t i = 0; i < 3; ++i) {
            // Neighbours must never be out of order, and once sorted the array must be exactly
            // 0..n-1. For example, [2,0,1] sorts to [0,1,2] and passes, while [2,0,0] fails,
            // catching both lost and duplicated entries.
            std::vector<int32_t> order = IndexOrder(*DM, i);
            ASSERT_EQ(order.size(), Rows.size()) << step << " index " << i;
            for (size_t p = 1; p < order.size(); ++p)
                ASSERT_LE(orders[static_cast<size_t>(i)](order[p - 1], order[p]), 0) << step << " index " << i;
            std::sort(order.begin(), order.end());
            for (size_t p = 0; p < order.size(); ++p)
                ASSERT_EQ(order[p], static_cast<int32_t>(p)) << step << " index " << i;
        }
    }

    TTableStore Store {GetParam()};
    TTestClient Client;
    std::unique_ptr<TQuillDataManager> DM;
    std::vector<TModelRow> Rows;
};

TEST_P(TableModel, RandomOperationsKeepIndexesAndFilesInAgreement)
{
    // A fixed seed makes every failing step reproducible.
    std::mt19937 rng(20240611);
    auto randomName = [&] {
        // Names are 1 to 6 letters drawn from mixed-case pairs, so names equal except for case,
        // which the case-insensitive index must treat as ties, turn up often.
        std::string name(1 + rng() % 6, ' ');
        for (char& c : name)
            c = "aAbBcCdDxXyYzZ"[rng() % 14];
        return name;
    };
    auto randomRow = [&](int32_t id) {
        TModelRow row;
        row.Id = id;
        row.Name = randomName();
        // One row in eight has a NULL Zahl; the others range from -25 to 24.
        row.ZahlNull = rng() % 8 == 0;
        row.Zahl = static_cast<int32_t>(rng() % 50) - 25;
        if (rng() % 3 == 0)
            row.Memo = std::string(rng() % 1500, static_cast<char>('a' + rng() % 26));
        return row;
    };
    int32_t nextId = 1;
    const int steps = 2000;
    for (int step = 0; step < steps; ++step) {
        const std::string where = "step " + std::to_string(step);
        // Below 5 rows every step adds; otherwise kinds 0-3 add, 4-6 change and 7-9 delete.
        const unsigned kind = Rows.size() < 5 ? 0 : rng() % 10;
        // The cursor's current index, 0 to 2, varies which index the position arguments and
        // results refer to.
        const int32_t current = static_cast<int32_t>(rng() % 3);
        if (kind < 4) { // add
            TModelRow row = randomRow(nextId++);
            std::vector<uint8_t> record = Buffer(row);
            DM->DisableAutoFlush();
            // The new record will sit at position Rows.size(), before push_back, which is why
            // WriteBLOB uses that number.
            DM->obAddBLOBRecord();
            DM->obAddRecord(record.data(), current);
            if (!row.Memo.empty())
                WriteBLOB(*DM, 2, static_cast<int32_t>(Rows.size()), row.Memo);
            DM->EnableAutoFlush(true);
            Rows.push_back(row);
        } else if (kind < 7) { // change
            const auto r = static_cast<int32_t>(rng() % Rows.size());
            TModelRow row = randomRow(Rows[static_cast<size_t>(r)].Id);
            if (rng() % 2)
                row.Name = Rows[static_cast<size_t>(r)].Name; // only some key fields change
            std::vector<uint8_t> record = Buffer(row);
            // The returned position refers to index current, and the assertion below requires that
            // slot to point back at record r.
            const int32_t position = DM->obModifyRecord(record.data(), current, r);
            // Written even when empty, so a memo from the earlier version of the row is replaced.
            WriteBLOB(*DM, 2, r, row.Memo);
            Rows[static_cast<size_t>(r)] = row;
            ASSERT_EQ(DM->Index(current).Records[position], r) << where;
        } else { // delete: the last record takes the slot
            const auto r = static_cast<int32_t>(rng() % Rows.size());
            DM->DisableAutoFlush();
            DM->obDeleteBLOBRecord(r);
            DM->obDeleteRecord(current, r);
            DM->EnableAutoFlush(true);
            // When r is the last row this assigns the row to itself and then removes it.
            Rows[static_cast<size_t>(r)] = Rows.back();
            Rows.pop_back();
        }
        ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(where));
        // Steps 299, 899 and 1499 reconnect only; steps 599, 1199 and 1799 also reopen the store
        // between Close and Open.
        if (step % 300 == 299) {
            Close();
            if (step % 600 == 599)
                Store.Reopen();
            Open();
            ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(where + " after reopen"));
        }
    }
    Close();
    Store.Reopen();
    // After a close the index file is current: same counter as the table, nothing to rebuild.
    const std::string dat = Store.ReadFile("Modell.dat");
    const std::string idx = Store.ReadFile("Modell.idx");
    EXPECT_EQ(dat.substr(280, 4), idx.substr(0, 4));
    Open();
    ASSERT_NO_FATAL_FAILURE(CheckAgainstModel("final reopen"));
    // One BLOB record per table record, and each memo must read back whole, empty for rows without
    // one.
    EXPECT_EQ(DM->BLOBFileHeader().RecordCount, static_cast<int32_t>(Rows.size()));
    for (size_t r = 0; r < Rows.size(); ++r)
        ASSERT_EQ(ReadBLOB(*DM, 2, static_cast<int32_t>(r)), Rows[r].Memo) << "record " << r;
    Close();
}

// The name generator gives each instantiation a readable suffix instead of its number.
INSTANTIATE_TEST_SUITE_P(Stores, TableModel, ::testing::Values(TStoreKind::Folder, TStoreKind::Container),
    [](const auto& info) { return info.param == TStoreKind::Folder ? "Folder" : "Container"; });

} // namespace
