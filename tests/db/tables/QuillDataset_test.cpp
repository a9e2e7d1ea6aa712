// The dataset of the engine on tables shaped like the station's orders and shots: the visible
// list under Filter, range and master-detail, searches, bookmarks, editing and the value bridge.
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "db/sql/QTblQuery.h"
#include "db/tables/QuillSession.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/sys/FileSystem.h"
#include "tests/support/FullVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <random>
#include <tuple>

using namespace quill;
using namespace platform;
using comptest::AddOrder;
using comptest::AddShot;
using comptest::Column;
using comptest::ErrorOf;

namespace {

using Texts = std::vector<std::string>;

// A string lookup field: the dataset's keyFields looked up in lookupKeyFields of lookupDataSet.
TStringField& AddLookupField(TDataSet& dataSet, const std::string& name, TDataSet& lookupDataSet,
    const std::string& keyFields, const std::string& lookupKeyFields, const std::string& resultField)
{
    auto& field = dataSet.Fields().Add<TStringField>(name, fkLookup);
    field.SetSize(20);
    field.SetLookupDataSet(&lookupDataSet);
    field.SetKeyFields(keyFields);
    field.SetLookupKeyFields(lookupKeyFields);
    field.SetLookupResultField(resultField);
    return field;
}

class QuillDatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.CreateOrders();
        Orders = Db.Table("PA_auftraege");
        Orders->Open();
    }

    // Orders A-1 .. with the statuses given (-1: NULL).
    void AddOrders(const std::vector<int>& statuses)
    {
        for (size_t i = 0; i < statuses.size(); ++i)
            AddOrder(*Orders, "A-" + std::to_string(i + 1), statuses[i], static_cast<int>(i + 1) * 10);
    }

    comptest::TTestDatabase Db;
    std::unique_ptr<TQuillTable> Orders;
};

// --- Filter text

TEST_F(QuillDatasetTest, FilterStatusBelowTwoShowsNullsAndFollowsChanges)
{
    AddOrders({0, 2, 1, -1, 2});
    Orders->SetFilter("status<2");
    Orders->SetFilterOptions({foCaseInsensitive});
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-1", "A-3", "A-4"}));
    EXPECT_EQ(Orders->RecordCount(), 3);

    // A new record that fails the filter is stored, not shown; the position stays.
    Orders->Locate("PruefauftragsID", Variant("A-3"), {});
    Orders->Insert();
    Orders->FieldByName("PruefauftragsID").SetAsString("A-6");
    Orders->FieldByName("Status").SetAsInteger(2);
    Orders->Post();
    EXPECT_EQ(Orders->RecordCount(), 3);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-3");

    // A record changed so that it fails the filter leaves the list; the next one is current.
    Orders->Edit();
    Orders->FieldByName("Status").SetAsInteger(2);
    Orders->Post();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-1", "A-4"}));
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-4");

    Orders->SetFilter("Status = 2");
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2", "A-3", "A-5", "A-6"}));
    Orders->SetFiltered(false);
    EXPECT_EQ(Orders->RecordCount(), 6);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-1");
}

TEST_F(QuillDatasetTest, FilterTextCases)
{
    const std::vector<std::string> ids {"Ab", "Abc", "abd", "B", "aba", "aBa", "abz"};
    for (const std::string& id : ids)
        AddOrder(*Orders, id, 0);
    Orders->Append();
    Orders->FieldByName("Status").SetAsInteger(5);
    Orders->Post();
    struct Case {
        const char* Filter;
        TFilterOptions Options;
        Texts Expected;
    };
    const Case cases[] = {
        // A quoted value compares as a prefix unless no-partial-compare is asked.
        {"PruefauftragsID = 'Ab'", {}, {"Ab", "Abc"}},
        {"PruefauftragsID = 'Ab'", {foNoPartialCompare}, {"Ab"}},
        {"PruefauftragsID = 'ab'", {foCaseInsensitive}, {"Ab", "Abc", "abd", "aba", "aBa", "abz"}},
        // Prefix matches are not contiguous in index order: every one is found.
        {"PruefauftragsID = 'ab'", {}, {"abd", "aba", "abz"}},
        {"PruefauftragsID = ''", {}, {"<null>"}},
        {"PruefauftragsID like 'A%'", {}, {"Ab", "Abc"}},
        {"PruefauftragsID like 'A%'", {foCaseInsensitive}, {"Ab", "Abc", "abd", "aba", "aBa", "abz"}},
        {"PruefauftragsID not like 'A%'", {}, {"abd", "B", "aba", "aBa", "abz"}},
        {"not (Status = 0) or PruefauftragsID = 'B'", {foNoPartialCompare}, {"B", "<null>"}},
        {"PruefauftragsID is null", {}, {"<null>"}},
    };
    Orders->SetFiltered(true);
    for (const Case& c : cases) {
        Orders->SetFilterOptions(c.Options);
        Orders->SetFilter(c.Filter);
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), c.Expected) << c.Filter;
    }
    EXPECT_EQ(ErrorOf([&] { Orders->SetFilter("Status like '1%'"); }),
        "Error in TQuillDataSet.PrepareValueBuffer - 'like / not like' operation call with not AnsiString field!");
    // A date beyond the calendar is refused, never read as another date.
    Orders->SetFilter("");
    Orders->First();
    Orders->Edit();
    Orders->FieldByName("Erstelldatum").SetAsDateTime(EncodeDate(1000, 1, 1));
    Orders->Post();
    for (const std::string text : {"01.01.10000", "1.1.20201", "31.12.99999"}) {
        EXPECT_EQ(ErrorOf([&] { Orders->SetFilter("Erstelldatum = '" + text + "'"); }),
            "'" + text + "' is not a valid date and time");
        Orders->SetFilter("");
    }
}

// A closed dataset keeps its Filter text, never what the text was compiled to: each open reads
// the names against the table as it is then.
TEST_F(QuillDatasetTest, AFilterIsCompiledAgainstTheTableAsItIsAtEachOpen)
{
    struct Field {
        const char* Name;
        TFieldType Type;
        int32_t Size;
    };
    const auto create = [&](const std::vector<Field>& fields, const std::vector<std::vector<Variant>>& rows) {
        auto table = Db.Table("T1");
        if (table->Exists())
            table->DeleteTable();
        for (const Field& field : fields)
            table->FieldDefs().Add(field.Name, field.Type, field.Size);
        table->CreateTable();
        table->Open();
        for (const auto& row : rows) {
            table->Append();
            for (size_t i = 0; i < row.size(); ++i)
                table->Fields()[static_cast<int>(i)].SetAsVariant(row[i]);
            table->Post();
        }
        table->Close();
    };
    create({{"a", ftInteger, 0}, {"b", ftString, 5}}, {{Variant(1), Variant("x")}, {Variant(2), Variant("y")}});
    auto dataset = Db.Table("T1");
    dataset->SetFilter("b = 'y'");
    dataset->SetFilterOptions({foNoPartialCompare});
    dataset->SetFiltered(true);
    dataset->Open();
    EXPECT_EQ(Column(*dataset, "a"), (Texts {"2"}));
    ASSERT_TRUE(dataset->FindFirst());
    dataset->Close();

    // The same names at other places, with other widths.
    create({{"z", ftString, 30}, {"b", ftString, 12}, {"a", ftInteger, 0}},
        {{Variant("p"), Variant("x"), Variant(10)}, {Variant("q"), Variant("y"), Variant(20)},
            {Variant("r"), Variant("y"), Variant(30)}});
    dataset->Open();
    EXPECT_EQ(Column(*dataset, "a"), (Texts {"20", "30"}));
    // The find text as well.
    dataset->First();
    ASSERT_TRUE(dataset->FindNext());
    EXPECT_EQ(dataset->FieldByName("a").AsInteger(), 30);
    dataset->Close();

    // A field that is gone is refused, never read where it used to be.
    create({{"a", ftInteger, 0}, {"c", ftInteger, 0}}, {{Variant(1), Variant(5)}, {Variant(2), Variant(6)}});
    dataset->SetFilter("c = 5");
    dataset->Open();
    EXPECT_EQ(Column(*dataset, "a"), (Texts {"1"}));
    dataset->Close();
    create({{"a", ftInteger, 0}}, {{Variant(1)}, {Variant(2)}});
    EXPECT_EQ(ErrorOf([&] { dataset->Open(); }), "Error in TQuillDataManager.InternalGetFieldNo - field \"c\" not found!");
    EXPECT_FALSE(dataset->Active());

    // The same dataset pointed at another table.
    create({{"a", ftInteger, 0}, {"c", ftInteger, 0}}, {{Variant(12), Variant(5)}});
    auto other = Db.Table("T2");
    other->FieldDefs().Add("x", ftString, 40);
    other->FieldDefs().Add("a", ftInteger);
    other->FieldDefs().Add("c", ftInteger);
    other->CreateTable();
    other->Open();
    other->Append();
    other->FieldByName("x").SetAsString("wide");
    other->FieldByName("a").SetAsInteger(12);
    other->FieldByName("c").SetAsInteger(5);
    other->Post();
    other->Close();
    dataset->SetTableName("T2");
    dataset->Open();
    EXPECT_EQ(Column(*dataset, "a"), (Texts {"12"}));
}

// The only index on the field ignores case: a search that minds case cannot use it.
TEST_F(QuillDatasetTest, CaseSensitiveSearchDoesNotFollowACaseInsensitiveIndex)
{
    const std::vector<std::string> ids {"AB", "Ab", "aB", "ab", "AB", "c", "C", "d", "0", "1"};
    for (const std::string& id : ids)
        AddOrder(*Orders, id, 0);
    Orders->SetFilterOptions({foNoPartialCompare});
    Orders->SetFiltered(true);
    for (const std::string id : {"AB", "Ab", "aB", "ab", "c", "C"}) {
        Orders->SetFilter("PruefauftragsID = '" + id + "'");
        const Texts expected(id == "AB" ? 2 : 1, id);
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), expected) << id;
        Orders->SetFilter("PruefauftragsID >= '" + id + "' and PruefauftragsID <= '" + id + "'");
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), expected) << id;
    }
}

TEST_F(QuillDatasetTest, OnFilterRecordHidesRecordsFromFetches)
{
    AddOrders({0, 1, 0, 1, 0});
    Orders->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
        accept = dataSet.FieldByName("Status").AsInteger() == 0;
    };
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-1", "A-3", "A-5"}));
    EXPECT_FALSE(Orders->Locate("PruefauftragsID", Variant("A-2"), {}));
    EXPECT_TRUE(Orders->Locate("Status", Variant(0), {}));
}

// --- Locate, Lookup, FindFirst

TEST_F(QuillDatasetTest, LocateCases)
{
    AddOrders({0, 1, 0, 1, 0});
    AddOrder(*Orders, "Smith", 3, 7);
    struct Case {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        const char* Found; // PruefauftragsID, "" when nothing is found
    };
    const Case cases[] = {
        {"PruefauftragsID", Variant("a-4"), {loCaseInsensitive}, "A-4"},
        {"PruefauftragsID", Variant("a-4"), {}, ""},
        {"PruefauftragsID", Variant("Sm"), {}, ""},
        {"PruefauftragsID", Variant("Sm"), {loPartialKey}, "Smith"},
        {"PruefauftragsID", Variant::Null(), {}, ""},
        {"Status", Variant(1), {}, "A-2"},
        {" Status ; PPKey", VarArrayOf({Variant(1), Variant(40)}), {}, "A-4"},
        {"Status,PPKey", VarArrayOf({Variant(0), Variant(41)}), {}, ""},
        // Typed values: a float key is not turned into text.
        {"PPKey", Variant(7.0), {}, "Smith"},
        {"Pakey", Variant(3), {}, "A-3"},
    };
    for (const Case& c : cases) {
        Orders->First();
        const bool found = Orders->Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(found, *c.Found != '\0') << c.Fields;
        EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), found ? c.Found : "A-1") << c.Fields;
    }
    EXPECT_EQ(ErrorOf([&] { Orders->Locate("Status", Variant(), {}); }),
        "TQuillDataset.PrepareAndLocate - Unsupported variant type 0");
}

TEST_F(QuillDatasetTest, LocateFindsFirstMatchInVisibleOrderWithManyCandidates)
{
    for (int i = 0; i < 30; ++i)
        AddOrder(*Orders, "X" + std::to_string(100 - i), i % 3, i % 2);
    Orders->SetIndexName("PAID_PaKey");
    // PPKey has no index: a scan in visible order; Status has one: candidates ordered by the
    // visible list.
    ASSERT_TRUE(Orders->Locate("PPKey", Variant(1), {}));
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "X71");
    ASSERT_TRUE(Orders->Locate("Status;PPKey", VarArrayOf({Variant(2), Variant(0)}), {}));
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "X74");
}

TEST_F(QuillDatasetTest, LocateOnSeveralFieldsThroughACompositeIndex)
{
    AddOrders({0, 1, 0, 1, 0});
    AddOrder(*Orders, "D", 2, 5);
    AddOrder(*Orders, "D", 0, 5);
    // A longer run of one key, of which the filter shows only the last.
    for (int i = 0; i < 11; ++i)
        AddOrder(*Orders, "E", i == 10 ? 1 : 2, 7);
    // Case-sensitive, unlike PAID_PaKey (PruefauftragsID case-insensitive; Pakey).
    Orders->AddIndex("ID_PP", "PruefauftragsID;PPKey", {}, "", "");
    Orders->SetFilter("Status < 2");
    struct Case {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        const char* Found; // PruefauftragsID;Status under the filter, "" when nothing is found
        const char* FoundUnfiltered; // "?": found, the order of equal keys decides which
    };
    const Case cases[] = {
        {"PPKey;PruefauftragsID", VarArrayOf({Variant(30), Variant("A-3")}), {}, "A-3;0", "A-3;0"},
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("a-3"), Variant(30)}), {}, "", ""},
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("a-3"), Variant(30)}), {loCaseInsensitive}, "A-3;0", "A-3;0"},
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("A-3"), Variant(31)}), {}, "", ""},
        {"PruefauftragsID;Pakey", VarArrayOf({Variant("a-4"), Variant(4)}), {loCaseInsensitive}, "A-4;1", "A-4;1"},
        {"PruefauftragsID;Pakey", VarArrayOf({Variant("a-4"), Variant(4)}), {}, "", ""},
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("A-"), Variant(20)}), {loPartialKey}, "A-2;1", "A-2;1"},
        // Two records share the key; the one the filter hides is passed over.
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("D"), Variant(5)}), {}, "D;0", "?"},
        {"PruefauftragsID;PPKey;Status", VarArrayOf({Variant("D"), Variant(5), Variant(2)}), {}, "", "D;2"},
        {"PruefauftragsID;PPKey", VarArrayOf({Variant("E"), Variant(7)}), {}, "E;1", "?"},
    };
    // In the default order and in the order of the index that finds the candidates, with and
    // without the filter (which moves the records away from their places in the index).
    for (const char* indexName : {"", "ID_PP"}) {
        Orders->SetIndexName(indexName);
        for (const bool filtered : {true, false}) {
            Orders->SetFiltered(filtered);
            for (const Case& c : cases) {
                const std::string expected = filtered ? c.Found : c.FoundUnfiltered;
                const std::string where = std::string(indexName) + (filtered ? " filtered " : " ") + c.Fields;
                Orders->First();
                const bool found = Orders->Locate(c.Fields, c.Values, c.Options);
                EXPECT_EQ(found, !expected.empty()) << where << " " << expected;
                if (!found)
                    continue;
                const std::string id = Orders->FieldByName("PruefauftragsID").AsString();
                if (expected != "?") {
                    EXPECT_EQ(id + ";" + Orders->FieldByName("Status").AsString(), expected) << where;
                }
                // The record number is the record's own position.
                const int recNo = Orders->RecNo();
                Orders->First();
                Orders->SetRecNo(recNo);
                EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), id) << where;
            }
        }
    }
}

TEST_F(QuillDatasetTest, LookupLeavesPositionAndSendsNoScrollEvents)
{
    AddOrders({0, 1, 2});
    Orders->Locate("PruefauftragsID", Variant("A-2"), {});
    int scrolls = 0;
    Orders->AfterScroll = [&](TDataSet&) { ++scrolls; };
    const Variant one = Orders->Lookup("PruefauftragsID", Variant("A-3"), "Status");
    const Variant two = Orders->Lookup("PruefauftragsID", Variant("A-1"), "PPKey ; Status");
    EXPECT_EQ(one.AsInteger(), 2);
    ASSERT_EQ(two.ArrayLength(), 2);
    EXPECT_EQ(two[0].AsInteger(), 10);
    EXPECT_EQ(two[1].AsInteger(), 0);
    EXPECT_TRUE(Orders->Lookup("PruefauftragsID", Variant("none"), "Status").IsNull());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    EXPECT_EQ(Orders->RecNo(), 2);
    EXPECT_EQ(scrolls, 0);
}

// Lookup beside a pending edit reads the other record and leaves the edit pending: Cancel
// still undoes it, Post still stores it.
TEST_F(QuillDatasetTest, LookupLeavesAPendingEditPending)
{
    AddOrders({0, 1});
    Orders->First();
    for (const bool post : {false, true}) {
        Orders->Edit();
        Orders->FieldByName("Status").SetAsInteger(7);
        EXPECT_EQ(Orders->Lookup("PruefauftragsID", Variant("A-2"), "Status").AsInteger(), 1);
        EXPECT_EQ(Orders->State(), dsEdit);
        EXPECT_EQ(Orders->FieldByName("Status").AsInteger(), 7);
        if (post)
            Orders->Post();
        else
            Orders->Cancel();
        EXPECT_EQ(Column(*Orders, "Status"), (Texts {post ? "7" : "0", "1"}));
    }
}

TEST_F(QuillDatasetTest, FindFirstAndFindNextFollowTheFilterText)
{
    AddOrders({1, 0, 1, 0, 1});
    Orders->SetFilter("Status = 1");
    ASSERT_TRUE(Orders->FindFirst());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-1");
    ASSERT_TRUE(Orders->FindNext());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-3");
    ASSERT_TRUE(Orders->FindLast());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-5");
    EXPECT_FALSE(Orders->FindNext());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-5");
    ASSERT_TRUE(Orders->FindPrior());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-3");
    // A deleted match drops out of the find list.
    Orders->Locate("PruefauftragsID", Variant("A-3"), {});
    Orders->Delete();
    ASSERT_TRUE(Orders->FindFirst());
    ASSERT_TRUE(Orders->FindNext());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-5");
    // With BDELikeFilter and Filtered off the finds move plainly.
    Orders->SetBDELikeFilter(true);
    ASSERT_TRUE(Orders->FindFirst());
    ASSERT_TRUE(Orders->FindNext());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    // A find text of only blanks selects every record, as Filtered shows every record.
    Orders->SetBDELikeFilter(false);
    Orders->SetFilter("   ");
    ASSERT_TRUE(Orders->FindFirst());
    ASSERT_TRUE(Orders->FindNext());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    // Nothing matching: not found, never a position outside the list.
    Orders->SetFilter("Status = 9");
    EXPECT_FALSE(Orders->FindFirst());
    EXPECT_FALSE(Orders->Found());
}

// The finds decide for each quoted value on its own: one ending in "*" finds the values that
// begin with what stands before it, any other only equal values, wherever the value stands in
// the text and whatever follows it.
TEST_F(QuillDatasetTest, FindsTakeEachQuotedValueEndingInAnAsteriskAsAPrefix)
{
    for (auto [id, status] : std::vector<std::pair<const char*, int>> {{"ab", 2}, {"abc", 0}, {"x", 1}})
        AddOrder(*Orders, id, status);
    struct TCase {
        const char* Filter;
        TFilterOptions Options;
        Texts Found;
    };
    const TCase cases[] = {
        {"PruefauftragsID = 'ab*'", {}, {"ab", "abc"}},
        {"(PruefauftragsID = 'ab*')", {}, {"ab", "abc"}},
        {"PruefauftragsID = 'ab*' and Status < 5", {}, {"ab", "abc"}},
        {"PruefauftragsID = 'ab*' ", {}, {"ab", "abc"}},
        {"PruefauftragsID = 'ab'", {}, {"ab"}},
        {"PruefauftragsID = 'ab' or PruefauftragsID = 'x*'", {}, {"ab", "x"}},
        {"Status = 1 or PruefauftragsID = 'ab*'", {}, {"ab", "abc", "x"}},
        // With no-partial-compare the asterisk is a character of the value.
        {"PruefauftragsID = 'ab*'", {foNoPartialCompare}, {}},
        // '*' alone is the empty prefix: every record with a value, never one without.
        {"PruefauftragsID = '*'", {}, {"ab", "abc", "x"}},
        {"PruefauftragsID <> '*'", {}, {}},
        {"Notiz = '*'", {}, {"ab", "x"}},
        {"Notiz <> '*'", {}, {"abc"}},
    };
    for (const char* id : {"ab", "x"}) {
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant(id), {}));
        Orders->Edit();
        Orders->FieldByName("Notiz").SetAsString("n");
        Orders->Post();
    }
    for (const TCase& c : cases) {
        Orders->SetFilterOptions(c.Options);
        Orders->SetFilter(c.Filter);
        Texts found;
        for (bool ok = Orders->FindFirst(); ok; ok = Orders->FindNext())
            found.push_back(Orders->FieldByName("PruefauftragsID").AsString());
        EXPECT_EQ(found, c.Found) << c.Filter;
        // The Filtered view shows the same records for '*' alone.
        if (std::string(c.Filter).find("'*'") != std::string::npos) {
            Orders->SetFiltered(true);
            EXPECT_EQ(Orders->RecordCount(), static_cast<int32_t>(c.Found.size())) << c.Filter;
            Orders->SetFiltered(false);
        }
    }
}

// FindNext and FindPrior go on with the last find; with none before them they find nothing.
TEST_F(QuillDatasetTest, FindNextAndFindPriorWithoutAFindBeforeFindNothing)
{
    AddOrders({1, 1, 1});
    for (bool (TQuillTable::*find)() : {&TQuillTable::FindNext, &TQuillTable::FindPrior}) {
        auto orders = Db.Table("PA_auftraege");
        orders->Open();
        orders->SetFilter("Status = 1");
        orders->Locate("PruefauftragsID", Variant("A-2"), {});
        EXPECT_FALSE(((*orders).*find)());
        EXPECT_FALSE(orders->Found());
        EXPECT_EQ(orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    }
}

// A filter the parser refuses never comes into force, whether its text, its options or Filtered
// changed: the filter before stays, with the records it shows, and the dataset posts as before.
TEST_F(QuillDatasetTest, ARefusedFilterLeavesTheFilterInForce)
{
    AddOrders({0, 1, 2});
    struct TCase {
        const char* What;
        const char* Filter;
        bool Filtered;
        std::function<void(TQuillTable&)> Refused;
    };
    const TCase cases[] = {
        {"text", "Status < 2", true, [](TQuillTable& t) { t.SetFilter("Status <<< 5 ((("); }},
        // Without partial compare the asterisk stays in the value, which is no number.
        {"options", "Status < 1 or Status = '*'", true, [](TQuillTable& t) { t.SetFilterOptions({foNoPartialCompare}); }},
        {"Filtered", "Status <<< 5 (((", false, [](TQuillTable& t) { t.SetFiltered(true); }},
    };
    int added = 0;
    for (const TCase& c : cases) {
        auto orders = Db.Table("PA_auftraege");
        orders->Open();
        orders->SetFilter(c.Filter);
        orders->SetFiltered(c.Filtered);
        const Texts shown = Column(*orders, "PruefauftragsID");
        EXPECT_NE(ErrorOf([&] { c.Refused(*orders); }), "<no exception>") << c.What;
        EXPECT_EQ(orders->Filter(), c.Filter) << c.What;
        EXPECT_EQ(orders->Filtered(), c.Filtered) << c.What;
        EXPECT_TRUE(orders->FilterOptions() == TFilterOptions {}) << c.What;
        EXPECT_EQ(Column(*orders, "PruefauftragsID"), shown) << c.What;
        EXPECT_EQ(ErrorOf([&] { AddOrder(*orders, "N-" + std::to_string(++added), 0); }), "<no exception>") << c.What;
        EXPECT_EQ(orders->State(), dsBrowse) << c.What;
    }
}

// With Filtered on, the finds take only the records the dataset shows: a match that
// OnFilterRecord rejects is passed over, first, between and last.
TEST_F(QuillDatasetTest, FindsPassOverMatchesThatOnFilterRecordRejects)
{
    AddOrders({1, 0, 1, 1, 0, 1, 1});
    Orders->SetFilter("Status = 1");
    Orders->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
        const std::string id = dataSet.FieldByName("PruefauftragsID").AsString();
        accept = id != "A-1" && id != "A-4" && id != "A-7";
    };
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-3", "A-6"}));
    struct TStep {
        const char* What;
        bool (TQuillTable::*Find)();
        bool Found;
        const char* Current;
    };
    const TStep steps[] = {
        {"FindFirst", &TQuillTable::FindFirst, true, "A-3"},
        {"FindNext", &TQuillTable::FindNext, true, "A-6"},
        {"FindNext at the end", &TQuillTable::FindNext, false, "A-6"},
        {"FindLast", &TQuillTable::FindLast, true, "A-6"},
        {"FindPrior", &TQuillTable::FindPrior, true, "A-3"},
        {"FindPrior at the start", &TQuillTable::FindPrior, false, "A-3"},
    };
    for (const TStep& step : steps) {
        EXPECT_EQ(((*Orders).*step.Find)(), step.Found) << step.What;
        EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), step.Current) << step.What;
    }
    // The dataset stands on the record it shows: moving on goes from there.
    Orders->Next();
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-6");
}

// After records were deleted, changed or added, by this dataset or another, FindNext and
// FindPrior go on from the current record: to the first match after it or the last one before.
TEST_F(QuillDatasetTest, FindsAfterChangesGoOnFromTheCurrentRecord)
{
    AddOrders({1, 0, 1, 1, 1, 0, 1, 1});
    Orders->SetIndexName("PAID_PaKey");
    Orders->SetFilter("Status = 1");
    auto other = Db.Table("PA_auftraege");
    other->Open();
    const auto setStatus = [&](int status) {
        Orders->Edit();
        Orders->FieldByName("Status").SetAsInteger(status);
        Orders->Post();
    };
    struct TStep {
        const char* What;
        std::function<void()> Change;
        bool (TQuillTable::*Find)();
        const char* Found; // nullptr: not found
    };
    const TStep steps[] = {
        {"first", [] {}, &TQuillTable::FindFirst, "A-1"},
        {"the found match deleted", [&] { Orders->Delete(); }, &TQuillTable::FindNext, "A-3"},
        {"the found match changed to fail", [&] { setStatus(0); }, &TQuillTable::FindNext, "A-4"},
        {"no change", [] {}, &TQuillTable::FindNext, "A-5"},
        {"an earlier match deleted by another dataset",
            [&] {
                ASSERT_TRUE(other->Locate("PruefauftragsID", Variant("A-4"), {}));
                other->Delete();
            },
            &TQuillTable::FindNext, "A-7"},
        {"the last match moved into the deleted one's place", [] {}, &TQuillTable::FindNext, "A-8"},
        {"a match inserted before",
            [&] { AddOrder(*Orders, "A-0", 1); },
            &TQuillTable::FindNext, "A-5"},
        {"backwards after the found match deleted", [&] { Orders->Delete(); }, &TQuillTable::FindPrior, "A-0"},
        {"at the first match", [] {}, &TQuillTable::FindPrior, nullptr},
    };
    for (const TStep& step : steps) {
        step.Change();
        EXPECT_EQ(((*Orders).*step.Find)(), step.Found != nullptr) << step.What;
        if (step.Found != nullptr) {
            EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), step.Found) << step.What;
        }
    }
}

// --- Values the searched field cannot hold

// A table whose fields are narrower than some values searched for, with an index on each
// searched field (answered by index runs) or without (answered by scans).
class QuillSearchBeyondTheFieldTest : public QuillDatasetTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        QuillDatasetTest::SetUp();
        Narrow = Db.Table("Narrow");
        Narrow->FieldDefs().Add("N", ftInteger);
        Narrow->FieldDefs().Add("S", ftSmallint);
        Narrow->FieldDefs().Add("Wd", ftWord);
        Narrow->FieldDefs().Add("T", ftString, 5);
        Narrow->FieldDefs().Add("W", ftWideString, 10); // 10 bytes: 5 characters
        Narrow->FieldDefs().Add("L", ftLargeint);
        if (GetParam()) {
            for (const char* field : {"S", "Wd", "T", "W", "L"})
                Narrow->IndexDefs().Add(field, field, {});
        }
        Narrow->CreateTable();
        Narrow->Open();
        const Variant texts[] = {Variant("abcde"), Variant("abc"), Variant("b"), Variant::Null()};
        Narrow->AppendRecord({Variant(1), Variant(4464), Variant(65535), texts[0], texts[0], Variant(10)});
        Narrow->AppendRecord({Variant(2), Variant(-5), Variant(0), texts[1], texts[1], Variant(20)});
        Narrow->AppendRecord({Variant(3), Variant(100), Variant(7), texts[2], texts[2], Variant(30)});
        Narrow->AppendRecord({Variant(4), Variant::Null(), Variant::Null(), texts[3], texts[3], Variant::Null()});
    }

    // The N of the records the filter shows.
    Texts Filtered(const std::string& filter)
    {
        Narrow->SetFilter(filter);
        Narrow->SetFiltered(true);
        const Texts shown = Column(*Narrow, "N");
        Narrow->SetFiltered(false);
        return shown;
    }

    std::unique_ptr<TQuillTable> Narrow;
};

// A number beyond the field's range compares as what it is: no SmallInt equals 70000 (which
// cut to 16 bits is 4464), every SmallInt is below 40000, and no Word is -1. NULL comes before
// every value, as always.
TEST_P(QuillSearchBeyondTheFieldTest, NumbersBeyondTheFieldsRangeCompareAsTheyAre)
{
    const std::pair<const char*, Texts> filters[] = {
        {"S = 70000", {}},
        {"S > 40000", {}},
        {"S <> 70000", {"1", "2", "3", "4"}},
        {"S < 40000", {"1", "2", "3", "4"}},
        {"S >= -40000", {"1", "2", "3"}},
        {"S < -40000", {"4"}},
        {"S = 5000000000", {}},
        {"S = 4464", {"1"}},
        {"Wd = -1", {}},
        {"Wd > -1", {"1", "2", "3"}},
        {"Wd <= 65536", {"1", "2", "3", "4"}},
        {"Wd = 65535", {"1"}},
        // Beyond 64 bits as well.
        {"L < 99999999999999999999", {"1", "2", "3", "4"}},
        {"L >= 99999999999999999999", {}},
        {"L > -99999999999999999999", {"1", "2", "3"}},
        {"L = -99999999999999999999", {}},
        {"S <> 99999999999999999999", {"1", "2", "3", "4"}},
        {"N = -99999999999999999999", {}},
    };
    for (const auto& [filter, expected] : filters)
        EXPECT_EQ(Filtered(filter), expected) << filter;

    const std::pair<Variant, const char*> keys[] = {
        {Variant(70000), nullptr},
        {Variant(4464), "1"},
        {Variant(static_cast<int64_t>(5000000000)), nullptr},
    };
    for (const auto& [key, found] : keys) {
        Narrow->First();
        EXPECT_EQ(Narrow->Locate("S", key, {}), found != nullptr) << VarToStr(key);
        EXPECT_EQ(Narrow->Lookup("S", key, "N").IsNull(), found == nullptr) << VarToStr(key);
    }
    EXPECT_FALSE(Narrow->Locate("Wd", Variant(-1), {}));
    EXPECT_FALSE(Narrow->Locate("S;Wd", VarArrayOf({Variant(70000), Variant(65535)}), {}));
    EXPECT_TRUE(Narrow->Locate("S;Wd", VarArrayOf({Variant(100), Variant(7)}), {}));
    EXPECT_EQ(Narrow->FieldByName("N").AsInteger(), 3);

    // A master value beyond the detail's field: no detail record has it, also under a filter.
    if (!GetParam())
        return;
    Narrow->AppendRecord({Variant(5), Variant(0), Variant(0), Variant::Null(), Variant::Null()});
    AddOrder(*Orders, "M", 0, 70000);
    TDataSource master(Orders.get());
    Narrow->Close();
    Narrow->SetIndexName("S");
    Narrow->SetMasterSource(&master);
    Narrow->SetMasterFields("PPKey");
    Narrow->Open();
    EXPECT_EQ(Column(*Narrow, "N"), Texts {});
    EXPECT_EQ(Filtered("N > 0"), Texts {});
}

// A text longer than the field holds compares whole: no record equals it, "<>" takes every
// record, and "<" and ">" go by the whole text; a LIKE pattern is matched whole.
TEST_P(QuillSearchBeyondTheFieldTest, TextsLongerThanTheFieldCompareWhole)
{
    for (const std::string field : {"T", "W"}) {
        const std::pair<std::string, Texts> filters[] = {
            {field + " = 'abcdefg'", {}},
            {field + " <> 'abcdefg'", {"1", "2", "3", "4"}},
            {field + " >= 'abcdeZ'", {"3"}},
            {field + " < 'abcdeZ'", {"1", "2", "4"}},
            {field + " = 'abcde'", {"1"}},
            {field + " = 'ab'", {"1", "2"}},
            {field + " like 'abcde%X'", {}},
            {field + " like 'abcde%'", {"1"}},
        };
        for (const auto& [filter, expected] : filters)
            EXPECT_EQ(Filtered(filter), expected) << filter;
        Narrow->First();
        EXPECT_FALSE(Narrow->Locate(field, Variant("abcdeXYZ"), {})) << field;
        EXPECT_FALSE(Narrow->Locate(field, Variant("abcdeX"), {loPartialKey})) << field;
        EXPECT_TRUE(Narrow->Lookup(field, Variant("abcdefg"), "N").IsNull()) << field;
        EXPECT_EQ(Narrow->Lookup(field, Variant("abcde"), "N").AsInteger(), 1) << field;
    }
}

// Number texts with "." as their decimal separator while it lives.
class TPointAsDecimalSeparator {
public:
    TPointAsDecimalSeparator()
        : FSettings(FormatSettings())
    {
        FormatSettings().DecimalSeparator = '.';
    }
    ~TPointAsDecimalSeparator() { FormatSettings() = FSettings; }
    TPointAsDecimalSeparator(const TPointAsDecimalSeparator&) = delete;
    TPointAsDecimalSeparator& operator=(const TPointAsDecimalSeparator&) = delete;

private:
    TFormatSettings FSettings;
};

// A number with a fraction lies between two integers: no integer field's value equals it, as a
// Locate or Lookup key given as text or in a filter, and the comparisons take the values on
// its sides. A whole number still finds its record, a number beyond 64 bits compares as what
// it is.
TEST_P(QuillSearchBeyondTheFieldTest, NumbersWithAFractionEqualNoInteger)
{
    const TPointAsDecimalSeparator point;
    const std::pair<const char*, Texts> filters[] = {
        {"S = 100.5", {}},
        {"S < 100.5", {"2", "3", "4"}},
        {"S > 99.5", {"1", "3"}},
        {"S >= -5.5", {"1", "2", "3"}},
        {"S <> 100.5", {"1", "2", "3", "4"}},
        {"S = 100.0", {"3"}},
        {"L = 20.5", {}},
        {"L <= 20.5", {"1", "2", "4"}},
        {"N = 2.5", {}},
        {"N > 2.5", {"3", "4"}},
    };
    for (const auto& [filter, expected] : filters)
        EXPECT_EQ(Filtered(filter), expected) << filter;

    const std::tuple<const char*, Variant, const char*> keys[] = {
        {"N", Variant("1.5"), nullptr},
        {"N", Variant("2"), "2"},
        {"N", Variant("2.0"), "2"},
        {"N", Variant(1e20), nullptr},
        {"N", Variant(-1e20), nullptr},
        {"S", Variant("99.5"), nullptr},
        {"S", Variant("100.4"), nullptr},
        {"S", Variant("100"), "3"},
        {"S", Variant("4464"), "1"},
        {"L", Variant("29.9"), nullptr},
        {"L", Variant("30"), "3"},
        {"L", Variant(1e20), nullptr},
        {"Wd", Variant("6.5"), nullptr},
        {"Wd", Variant("7"), "3"},
    };
    for (const auto& [field, key, found] : keys) {
        Narrow->First();
        EXPECT_EQ(Narrow->Locate(field, key, {}), found != nullptr) << field << " " << VarToStr(key);
        if (found != nullptr) {
            EXPECT_EQ(Narrow->FieldByName("N").AsString(), found) << field << " " << VarToStr(key);
        }
        EXPECT_EQ(Narrow->Lookup(field, key, "N").IsNull(), found == nullptr) << field << " " << VarToStr(key);
    }
    // A number key with a fraction is refused, a text that is no number too.
    EXPECT_THROW(Narrow->Locate("N", Variant(1.5), {}), EConvertError);
    EXPECT_THROW(Narrow->Locate("N", Variant("zwei"), {}), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(IndexedOrScanned, QuillSearchBeyondTheFieldTest, ::testing::Bool());

// Keys a field cannot hold as they are find no record, with or without an index: a LargeInt
// key given as decimal text beside the integers a double cannot tell apart, a time key that is
// no time or carries a day, a date key with a time of day. A Boolean key "1" or "0" is true or
// false. A key equal to a value finds its record.
class QuillKeysOfEveryTypeTest : public QuillDatasetTest, public ::testing::WithParamInterface<bool> {
};

TEST_P(QuillKeysOfEveryTypeTest, OnlyAKeyHoldingTheSameValueFindsItsRecord)
{
    const TPointAsDecimalSeparator point;
    auto table = Db.Table("Keys");
    table->FieldDefs().Add("N", ftInteger);
    table->FieldDefs().Add("L", ftLargeint);
    table->FieldDefs().Add("T", ftTime);
    table->FieldDefs().Add("D", ftDate);
    table->FieldDefs().Add("B", ftBoolean);
    if (GetParam())
        for (const char* field : {"L", "T", "D", "B"})
            table->IndexDefs().Add(field, field, {});
    table->CreateTable();
    table->Open();
    const double day = EncodeDate(2024, 3, 1);
    table->AppendRecord({Variant(1), Variant(int64_t {9007199254740992}), Variant::FromDateTime(0.0),
        Variant::FromDateTime(day), Variant(false)});
    table->AppendRecord({Variant(2), Variant(int64_t {9007199254740994}), Variant::FromDateTime(0.5),
        Variant::FromDateTime(day + 1), Variant(true)});
    table->AppendRecord({Variant(3), Variant(std::numeric_limits<int64_t>::min()), Variant::Null(),
        Variant::Null(), Variant::Null()});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::tuple<const char*, Variant, const char*> keys[] = {
        {"L", Variant("9007199254740993.0"), nullptr},
        {"L", Variant("9007199254740992.5"), nullptr},
        {"L", Variant("90071992547409925e-1"), nullptr},
        {"L", Variant("-9223372036854775808.5"), nullptr},
        {"L", Variant("-9223372036854775807.5"), nullptr},
        {"L", Variant("9223372036854775808.0"), nullptr},
        {"L", Variant("9007199254740994"), "2"},
        {"L", Variant("9007199254740994.000"), "2"},
        {"L", Variant("900719925474099.4e1"), "2"},
        {"L", Variant("-9223372036854775808.0"), "3"},
        {"L", Variant("-9223372036854775808"), "3"},
        {"L", Variant(" 9007199254740994E0 "), "2"},
        {"L", Variant("0e999999999999999999"), nullptr},
        {"T", Variant::FromDateTime(nan), nullptr},
        {"T", Variant::FromDateTime(inf), nullptr},
        {"T", Variant::FromDateTime(-inf), nullptr},
        {"T", Variant::FromDateTime(1e7 + 0.5), nullptr},
        {"T", Variant::FromDateTime(day + 0.5), nullptr},
        {"T", Variant::FromDateTime(0.5), "2"},
        {"T", Variant::FromDateTime(0.0), "1"},
        {"D", Variant::FromDateTime(day + 0.75), nullptr},
        {"D", Variant::FromDateTime(nan), nullptr},
        {"D", Variant::FromDateTime(day + 1), "2"},
        {"B", Variant("1"), "2"},
        {"B", Variant("0"), "1"},
        {"B", Variant("TRUE"), "2"},
    };
    for (const auto& [field, key, found] : keys) {
        table->First();
        const std::string trace = std::string(field) + " " + VarToStr(key);
        EXPECT_EQ(table->Locate(field, key, {}), found != nullptr) << trace;
        if (found != nullptr) {
            EXPECT_EQ(table->FieldByName("N").AsString(), found) << trace;
        }
        const Variant looked = table->Lookup(field, key, "N");
        EXPECT_EQ(looked.IsNull() ? std::string() : VarToStr(looked), found ? found : "") << trace;
    }
    // The same keys in a filter.
    const std::pair<const char*, Texts> filters[] = {
        {"L = 9007199254740993.0", {}},
        {"L > 9007199254740992.5", {"2"}},
        {"L < -9223372036854775807.5", {"3"}},
        {"B = 1", {"2"}},
        {"B = 0", {"1"}},
    };
    for (const auto& [filter, expected] : filters) {
        table->SetFilter(filter);
        table->SetFiltered(true);
        EXPECT_EQ(Column(*table, "N"), expected) << filter;
        table->SetFiltered(false);
    }
}

INSTANTIATE_TEST_SUITE_P(IndexedOrScanned, QuillKeysOfEveryTypeTest, ::testing::Bool());


// A date key outside the calendar finds no record: not the first day of the calendar, which
// every date before it was taken as.
TEST_F(QuillDatasetTest, DateKeysOutsideTheCalendarFindNothing)
{
    AddOrders({0, 0});
    Orders->First();
    Orders->Edit();
    Orders->FieldByName("Erstelldatum").SetAsDateTime(EncodeDate(1, 1, 1));
    Orders->Post();
    Orders->Next();
    Orders->Edit();
    Orders->FieldByName("Erstelldatum").SetAsDateTime(EncodeDate(9999, 12, 31));
    Orders->Post();
    for (const bool indexed : {false, true}) {
        if (indexed)
            Orders->AddIndex("Erstelldatum", "Erstelldatum", {});
        for (const double day : {-700000.0, 3000000.0}) {
            Orders->First();
            EXPECT_FALSE(Orders->Locate("Erstelldatum", Variant::FromDateTime(day), {})) << day << indexed;
            EXPECT_TRUE(Orders->Lookup("Erstelldatum", Variant::FromDateTime(day), "PruefauftragsID").IsNull())
                << day << indexed;
        }
        EXPECT_TRUE(Orders->Locate("Erstelldatum", Variant::FromDateTime(EncodeDate(1, 1, 1)), {}));
        EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-1");
        EXPECT_TRUE(Orders->Locate("Erstelldatum", Variant::FromDateTime(EncodeDate(9999, 12, 31)), {}));
        EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    }
}

// --- Ranges and keys

TEST_F(QuillDatasetTest, RangeOnIntegerKey)
{
    AddOrders({0, 1, 2, 1, 3, 2, 0});
    Orders->SetIndexName("Status");
    struct Case {
        int Low;
        bool LowExclusive;
        int High;
        bool HighExclusive;
        Texts Expected;
    };
    const Case cases[] = {
        {1, false, 2, false, {"A-2", "A-4", "A-3", "A-6"}},
        {1, true, 2, false, {"A-3", "A-6"}},
        {1, false, 2, true, {"A-2", "A-4"}},
        {1, true, 2, true, {}},
        {3, false, 1, false, {}},
        {-5, false, 0, false, {"A-1", "A-7"}},
    };
    for (const Case& c : cases) {
        Orders->SetRangeStart();
        Orders->FieldByName("Status").SetAsInteger(c.Low);
        Orders->SetKeyExclusive(c.LowExclusive);
        Orders->SetRangeEnd();
        Orders->FieldByName("Status").SetAsInteger(c.High);
        Orders->SetKeyExclusive(c.HighExclusive);
        Orders->ApplyRange();
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), c.Expected) << c.Low << ".." << c.High;
    }
    Orders->CancelRange();
    EXPECT_EQ(Orders->RecordCount(), 7);
    // Key entry writes only index fields.
    Orders->SetKey();
    EXPECT_EQ(ErrorOf([&] { Orders->FieldByName("PPKey").SetAsInteger(1); }),
        "[1086] Field 'PPKey' is not indexed and cannot be modified - Native error: 01086");
    Orders->FieldByName("Status").SetAsInteger(2);
    EXPECT_TRUE(Orders->GotoKey());
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-3");
}

TEST_F(QuillDatasetTest, GotoKeyWithFewerFieldsMatchesLeadingFields)
{
    AddOrders({0, 1});
    AddOrder(*Orders, "a-1", 0);
    Orders->SetIndexName("PAID_PaKey");
    Orders->SetKey();
    Orders->FieldByName("PruefauftragsID").SetAsString("A-1");
    Orders->SetKeyFieldCount(1);
    ASSERT_TRUE(Orders->GotoKey());
    EXPECT_EQ(Orders->FieldByName("Pakey").AsInteger(), 1); // the case-insensitive key finds the first
    Orders->SetKey();
    Orders->FieldByName("PruefauftragsID").SetAsString("A-9");
    EXPECT_FALSE(Orders->GotoKey());
}

// --- Bookmarks and record numbers

TEST_F(QuillDatasetTest, BookmarksAndRecordNumbers)
{
    AddOrders({0, 1, 2, 3});
    Orders->Locate("PruefauftragsID", Variant("A-3"), {});
    const TBookmark third = Orders->GetBookmark();
    Orders->First();
    const TBookmark first = Orders->GetBookmark();
    EXPECT_EQ(Orders->CompareBookmarks(third, third), 0);
    EXPECT_EQ(Orders->CompareBookmarks(first, third), -1);
    EXPECT_EQ(Orders->CompareBookmarks(third, first), 1);
    EXPECT_EQ(Orders->CompareBookmarks({}, first), 1);
    EXPECT_EQ(Orders->CompareBookmarks(first, {}), -1);
    Orders->GotoBookmark(third);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-3");
    EXPECT_EQ(Orders->RecNo(), 3);
    Orders->SetRecNo(2);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    // Record numbers name visible records only.
    Orders->SetFilter("Status < 2");
    Orders->SetFiltered(true);
    Orders->SetRecNo(4);
    EXPECT_EQ(Orders->RecNo(), 1);
    Orders->SetRecNo(0);
    EXPECT_EQ(Orders->RecNo(), 1);
    EXPECT_FALSE(Orders->BookmarkValid(third));
    Orders->SetFiltered(false);
    EXPECT_TRUE(Orders->BookmarkValid(third));
    Orders->GotoBookmark(third);
    Orders->Delete();
    EXPECT_FALSE(Orders->BookmarkValid(third));
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-4");
}

// A bookmark whose record a filter, a range or OnFilterRecord hides is not valid (there is
// nothing to go to), but its record still exists; once the record is deleted it exists no more.
TEST_F(QuillDatasetTest, ABookmarkOfAHiddenRecordStillExists)
{
    AddOrders({0, 1, 2, 3});
    Orders->Locate("PruefauftragsID", Variant("A-3"), {});
    const TBookmark third = Orders->GetBookmark();
    const std::pair<std::function<void()>, std::function<void()>> hides[] = {
        {[&] {
             Orders->SetFilter("PruefauftragsID = 'A-1'");
             Orders->SetFiltered(true);
         },
            [&] { Orders->SetFiltered(false); }},
        {[&] {
             Orders->SetIndexName("Status");
             Orders->SetRangeStart();
             Orders->FieldByName("Status").SetAsInteger(0);
             Orders->SetRangeEnd();
             Orders->FieldByName("Status").SetAsInteger(1);
             Orders->ApplyRange();
         },
            [&] { Orders->CancelRange(); }},
        {[&] {
             Orders->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("Status").AsInteger() != 2; };
             Orders->SetFiltered(true);
         },
            [&] { Orders->SetFiltered(false); }},
    };
    for (const auto& [hide, show] : hides) {
        hide();
        EXPECT_FALSE(Orders->BookmarkValid(third));
        EXPECT_TRUE(Orders->BookmarkExists(third));
        show();
        EXPECT_TRUE(Orders->BookmarkValid(third));
    }
    Orders->GotoBookmark(third);
    Orders->Delete();
    EXPECT_FALSE(Orders->BookmarkExists(third));
    EXPECT_FALSE(Orders->BookmarkExists({}));
}

// Under OnFilterRecord a record number counts the records it lets through: a number past the
// last of them leaves the cursor where it stood, and a Delete then removes that record.
TEST_F(QuillDatasetTest, ARecordNumberPastTheRecordsOnFilterRecordShowsMovesNothing)
{
    AddOrders({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Orders->OnFilterRecord
        = [](TDataSet& dataSet, bool& accept) { accept = dataSet.FieldByName("Status").AsInteger() >= 8; };
    Orders->SetFiltered(true);
    const auto current = [&] { return Orders->FieldByName("PruefauftragsID").AsString(); };
    Orders->SetRecNo(2);
    EXPECT_EQ(current(), "A-9");
    for (const int past : {4, 5}) {
        Orders->SetRecNo(past);
        EXPECT_EQ(current(), "A-9") << past;
        EXPECT_FALSE(Orders->Eof()) << past;
    }
    Orders->SetFiltered(false);
    Orders->SetFiltered(true);
    Orders->SetRecNo(5);
    EXPECT_EQ(current(), "A-8");
    Orders->Delete();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-9", "A-10"}));
    Orders->SetFiltered(false);
    EXPECT_EQ(Orders->RecordCount(), 9);
}

// A wide string field's size counts bytes: one of size 5 holds 2 characters. A longer text is
// refused and the field keeps its value, never a cut text.
TEST_F(QuillDatasetTest, AWideTextThatTheFieldCannotHoldIsRefused)
{
    auto wide = Db.Table("Wide");
    wide->FieldDefs().Add("W", ftWideString, 5);
    wide->CreateTable();
    wide->Open();
    wide->Append();
    wide->FieldByName("W").SetAsString("ab");
    EXPECT_EQ(ErrorOf([&] { wide->FieldByName("W").SetAsString("abcde"); }),
        "TQuillDataset.SetFieldData error - Cannot set wide string field \"W\": 5 characters do not fit, the field "
        "holds 2.");
    wide->Post();
    EXPECT_EQ(Column(*wide, "W"), (Texts {"ab"}));
}

// Searches that ignore case fold every letter of a wide text, also those outside the code page:
// Locate with and without the case-blind index, and a unique case-blind index that takes no
// second spelling of a name.
TEST_F(QuillDatasetTest, CaseBlindSearchesOnWideTextFoldEveryLetter)
{
    auto names = Db.Table("Namen");
    names->FieldDefs().Add("W", ftWideString, 40);
    names->IndexDefs().Add("ByW", "W", {ixUnique, ixCaseInsensitive});
    names->CreateTable();
    names->Open();
    for (const char* name : {"Łukasz", "Ωmega", "Čech", "Ärger"}) {
        names->Append();
        names->FieldByName("W").SetAsString(name);
        names->Post();
    }
    names->Append();
    names->FieldByName("W").SetAsString("łukasz");
    EXPECT_NE(ErrorOf([&] { names->Post(); }).find("key violation"), std::string::npos);
    names->Cancel();
    const std::pair<const char*, const char*> keys[] = {
        {"łukasz", "Łukasz"}, {"ωMEGA", "Ωmega"}, {"čECH", "Čech"}, {"ärger", "Ärger"}};
    for (const char* index : {"", "ByW"}) {
        names->SetIndexName(index);
        for (const auto& [key, found] : keys) {
            names->First();
            EXPECT_TRUE(names->Locate("W", Variant(key), {loCaseInsensitive})) << key << " " << index;
            EXPECT_EQ(names->FieldByName("W").AsString(), found) << key << " " << index;
        }
    }
}

// --- Master-detail

class QuillMasterDetailTest : public QuillDatasetTest {
protected:
    void SetUp() override
    {
        QuillDatasetTest::SetUp();
        Db.CreateShots();
        Shots = Db.Table("Pa_Zuendungen");
        Shots->Open();
    }

    // The shots follow the orders by Pakey.
    void LinkShots()
    {
        Shots->Close();
        Shots->SetIndexName("Pakey_Schuss");
        Shots->SetMasterSource(&Master);
        Shots->SetMasterFields("Pakey");
        Shots->Open();
    }

    std::unique_ptr<TQuillTable> Shots;
    TDataSource Master {nullptr};
};

TEST_F(QuillMasterDetailTest, DetailFollowsTheMastersScrolling)
{
    const int32_t a = AddOrder(*Orders, "A-1", 0);
    const int32_t b = AddOrder(*Orders, "A-2", 0);
    AddOrder(*Orders, "A-3", 0);
    for (int32_t shot : {2, 1, 3})
        AddShot(*Shots, a, shot);
    AddShot(*Shots, b, 1);
    Master.SetDataSet(Orders.get());
    LinkShots();
    Orders->First();
    EXPECT_EQ(Column(*Shots, "Schuss"), (Texts {"1", "2", "3"}));
    EXPECT_EQ(Shots->MasterCondition(), "([Pakey] = 1)");
    Orders->Next();
    EXPECT_EQ(Column(*Shots, "Schuss"), (Texts {"1"}));
    Orders->Next();
    EXPECT_EQ(Shots->RecordCount(), 0);
    EXPECT_EQ(Shots->MasterCondition(), "([Pakey] = 3)");
    // A new detail record takes the master's key.
    Shots->Append();
    Shots->FieldByName("Schuss").SetAsInteger(1);
    Shots->Post();
    EXPECT_EQ(Shots->FieldByName("Pakey").AsInteger(), 3);
    EXPECT_EQ(Shots->RecordCount(), 1);
    Orders->First();
    EXPECT_EQ(Shots->RecordCount(), 3);
    TDataSource detail(Shots.get());
    EXPECT_EQ(ErrorOf([&] { Orders->SetMasterSource(&detail); }), "TQuillDataSet.SetDataSource - Invalid DataSource");
}

TEST_F(QuillMasterDetailTest, ClosingTheMasterShowsEveryDetail)
{
    const int32_t a = AddOrder(*Orders, "A-1", 0);
    AddShot(*Shots, a, 1);
    AddShot(*Shots, a + 1, 1);
    Master.SetDataSet(Orders.get());
    LinkShots();
    EXPECT_EQ(Shots->RecordCount(), 1);
    Orders->Close();
    EXPECT_EQ(Shots->RecordCount(), 2);
}

// --- Editing

TEST_F(QuillMasterDetailTest, RequiredFieldsAndKeyViolations)
{
    Shots->Append();
    Shots->FieldByName("Schuss").SetAsInteger(1);
    EXPECT_EQ(ErrorOf([&] { Shots->Post(); }), "Field 'Pakey' must have a value");
    Shots->FieldByName("Pakey").SetAsInteger(7);
    Shots->Post();
    AddShot(*Shots, 7, 2);
    Shots->Append();
    Shots->FieldByName("Pakey").SetAsInteger(7);
    Shots->FieldByName("Schuss").SetAsInteger(1);
    EXPECT_EQ(ErrorOf([&] { Shots->Post(); }),
        "TQuillDataSet.InternalPost - key violation.\r\nTable name = \"Pa_Zuendungen\".\r\n"
        "Unique index name = \"Pakey_Schuss\".");
    Shots->Cancel();
    EXPECT_EQ(Shots->RecordCount(), 2);
    // Editing a record without changing its key is no violation; changing it onto another is.
    Shots->Locate("Schuss", Variant(2), {});
    Shots->Edit();
    Shots->FieldByName("Valid").SetAsInteger(0);
    Shots->Post();
    Shots->Edit();
    Shots->FieldByName("Schuss").SetAsInteger(1);
    EXPECT_NE(ErrorOf([&] { Shots->Post(); }).find("key violation"), std::string::npos);
    Shots->Cancel();
    EXPECT_EQ(Column(*Shots, "Valid"), (Texts {"<null>", "0"}));
    // A table-level required field is checked for rows that bypass the field objects too.
    EXPECT_EQ(ErrorOf([&] { Shots->AppendRecord({Variant::Null(), Variant(5)}); }),
        "Field 'Pakey' must have a value");
    EXPECT_EQ(Shots->RecordCount(), 2);
}

// Every way of adding a record refuses a key that a primary or a unique index holds already, and
// the table keeps one row: Append and Insert with Post, AppendRecord, InsertRecord and SQL INSERT,
// on a primary index, a unique one and a primary index of two fields.
TEST(QuillDatasetKeysTest, EveryWayOfAddingARecordRefusesADuplicateKey)
{
    comptest::TTestDatabase db;
    struct Kind {
        const char* What;
        const char* Fields;
        TIndexOptions Options;
    };
    const Kind kinds[] = {
        {"primary", "K", {ixPrimary}},
        {"unique", "K", {ixUnique}},
        {"primary of two fields", "K;V", {ixPrimary}},
    };
    using TAdd = std::function<void(TQuillTable&, int, const char*)>;
    const auto post = [](bool append) {
        return [append](TQuillTable& t, int k, const char* v) {
            append ? t.Append() : t.Insert();
            t.FieldByName("K").SetAsInteger(k);
            t.FieldByName("V").SetAsString(v);
            try {
                t.Post();
            } catch (...) {
                t.Cancel();
                throw;
            }
        };
    };
    const std::pair<const char*, TAdd> ways[] = {
        {"Append", post(true)},
        {"Insert", post(false)},
        {"AppendRecord", [](TQuillTable& t, int k, const char* v) { t.AppendRecord({Variant(k), Variant(v)}); }},
        {"InsertRecord", [](TQuillTable& t, int k, const char* v) { t.InsertRecord({Variant(k), Variant(v)}); }},
        {"INSERT",
            [&db](TQuillTable& t, int k, const char* v) {
                TQuillQuery query;
                query.SetDatabaseName(db.Name());
                query.SetSQL("INSERT INTO " + t.TableName() + " (K, V) VALUES (" + std::to_string(k) + ", '" + v + "')");
                query.ExecSQL();
            }},
    };
    int n = 0;
    for (const Kind& kind : kinds) {
        for (const auto& [way, add] : ways) {
            const std::string name = "Keys" + std::to_string(++n);
            const std::string what = std::string(kind.What) + ", " + way;
            auto table = db.Table(name);
            table->FieldDefs().Add("K", ftInteger);
            table->FieldDefs().Add("V", ftString, 10);
            table->IndexDefs().Add("Key", kind.Fields, kind.Options);
            table->CreateTable();
            table->Open();
            add(*table, 1, "first");
            EXPECT_NE(ErrorOf([&, &add = add] { add(*table, 1, "first"); })
                          .find(" - key violation.\r\nTable name = \"" + name + "\".\r\nUnique index name = \"Key\"."),
                std::string::npos)
                << what;
            table->Refresh();
            EXPECT_EQ(table->RecordCount(), 1) << what;
            // A key that no record holds is taken.
            add(*table, 2, "first");
            if (std::string(kind.Fields) == "K;V")
                add(*table, 1, "second");
            table->Refresh();
            EXPECT_EQ(table->RecordCount(), std::string(kind.Fields) == "K;V" ? 3 : 2) << what;
        }
    }
}

TEST_F(QuillDatasetTest, InsertEditDeleteCancelKeepPositions)
{
    AddOrders({0, 0, 0});
    Orders->Last();
    Orders->Delete(); // the last record: the new last one becomes current
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    Orders->First();
    Orders->Delete(); // the table's last record moves into the freed slot
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2"}));
    Orders->Edit();
    Orders->FieldByName("PruefauftragsID").SetAsString("B");
    Orders->Cancel();
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    Orders->Insert();
    Orders->FieldByName("PruefauftragsID").SetAsString("C");
    Orders->Cancel();
    EXPECT_EQ(Orders->RecordCount(), 1);
    Orders->Delete();
    EXPECT_TRUE(Orders->IsEmpty());
    EXPECT_EQ(Orders->RecNo(), 0);
    EXPECT_EQ(ErrorOf([&] { Orders->Delete(); }), "Cannot perform this operation on an empty dataset");
    // Ids keep growing after deletes; the id of a new record never repeats one in use.
    EXPECT_EQ(AddOrder(*Orders, "D", 0), 4);
}

TEST_F(QuillDatasetTest, AppendedRecordNeverReusesAnExistingId)
{
    AddOrders({0, 0});
    Orders->SetCopyingRecords(true);
    Orders->AppendRecord({Variant("dup"), Variant(1), Variant(0), Variant::Null(), Variant::Null(), Variant::Null(),
        Variant(1)});
    Orders->SetCopyingRecords(false);
    EXPECT_EQ(Column(*Orders, "Pakey"), (Texts {"1", "2", "3"}));
}

TEST_F(QuillDatasetTest, MemoThroughBlobStream)
{
    AddOrders({0, 1});
    Orders->First();
    Orders->Edit();
    {
        std::unique_ptr<TStream> stream = Orders->CreateBlobStream(&Orders->FieldByName("Notiz"), bmWrite);
        const std::string text = "erste Zeile\r\nzweite Zeile";
        stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    Orders->Post();
    Orders->Next();
    Orders->Edit();
    Orders->FieldByName("Notiz").SetAsString("Prüfung ä");
    Orders->Post();
    EXPECT_EQ(Column(*Orders, "Notiz"), (Texts {"erste Zeile\r\nzweite Zeile", "Prüfung ä"}));
    Orders->Edit();
    Orders->FieldByName("Notiz").Clear();
    Orders->Post();
    EXPECT_TRUE(Orders->FieldByName("Notiz").IsNull());
    Orders->SetFilter("Notiz like '%zweite%'");
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-1"}));
    // A read-only dataset reads BLOBs and refuses to write them.
    Orders->Close();
    Orders->SetReadOnly(true);
    Orders->Open();
    EXPECT_EQ(Orders->FieldByName("Notiz").AsString(), "erste Zeile\r\nzweite Zeile");
    EXPECT_EQ(ErrorOf([&] { Orders->CreateBlobStream(&Orders->FieldByName("Notiz"), bmWrite); }),
        "Error in TQuillDataset.CreateBlobStream - Dataset is read only!");
}

// The comparisons on a memo compare its text, through Filter, Locate and the test of a record
// being posted: NULL before every text, a quoted value in a Filter as a prefix.
TEST_F(QuillDatasetTest, ComparisonsOnAMemoCompareItsText)
{
    AddOrders({0, 0});
    Orders->First();
    Orders->Edit();
    Orders->FieldByName("Notiz").SetAsString("hello");
    Orders->Post();
    struct TFilterCase {
        const char* Filter;
        TFilterOptions Options;
        Texts Shown;
    };
    const TFilterCase filters[] = {
        {"Notiz = 'zzz'", {}, {}},
        {"Notiz = 'hello'", {}, {"A-1"}},
        {"Notiz = 'hel'", {}, {"A-1"}},
        {"Notiz = 'hel'", {foNoPartialCompare}, {}},
        {"Notiz = 'HELLO'", {}, {}},
        {"Notiz = 'HELLO'", {foCaseInsensitive}, {"A-1"}},
        {"Notiz <> 'hello'", {foNoPartialCompare}, {"A-2"}},
        {"Notiz < 'i'", {foNoPartialCompare}, {"A-1", "A-2"}},
        {"Notiz > 'hello'", {foNoPartialCompare}, {}},
        {"Notiz >= 'hello'", {foNoPartialCompare}, {"A-1"}},
        {"Notiz is null", {}, {"A-2"}},
    };
    Orders->SetFiltered(true);
    for (const TFilterCase& c : filters) {
        Orders->SetFilterOptions(c.Options);
        Orders->SetFilter(c.Filter);
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), c.Shown) << c.Filter;
    }
    Orders->SetFiltered(false);
    struct TLocateCase {
        const char* Key;
        TLocateOptions Options;
        bool Found;
    };
    const TLocateCase locates[] = {
        {"nothing like it", {}, false},
        {"hello", {}, true},
        {"hel", {}, false},
        {"hel", {loPartialKey}, true},
        {"HELLO", {loCaseInsensitive}, true},
    };
    for (const TLocateCase& c : locates) {
        Orders->Last();
        EXPECT_EQ(Orders->Locate("Notiz", Variant(c.Key), c.Options), c.Found) << c.Key;
        EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), c.Found ? "A-1" : "A-2") << c.Key;
    }
    // A record posted under the filter is shown by its memo's text.
    Orders->SetFilterOptions({});
    Orders->SetFilter("Notiz = 'hello'");
    Orders->SetFiltered(true);
    for (const char* memo : {"bye", "hello again"}) {
        Orders->Append();
        Orders->FieldByName("PruefauftragsID").SetAsString(memo);
        Orders->FieldByName("Notiz").SetAsString(memo);
        Orders->Post();
    }
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-1", "hello again"}));
}

// A Locate or Lookup on a key field and a memo compares each candidate with its own memo,
// whatever record the dataset edits or appends meanwhile: that record lends its memo to none.
TEST_F(QuillDatasetTest, AMemoKeyComparesEachCandidatesOwnMemo)
{
    for (const char* memo : {"x", "y", "z"}) {
        Orders->Append();
        Orders->FieldByName("PruefauftragsID").SetAsString(std::string("A-") + memo);
        Orders->FieldByName("Notiz").SetAsString(memo);
        Orders->Post();
    }
    struct TStateCase {
        const char* Name;
        std::function<void()> Enter;
        TDataSetState State;
    };
    const TStateCase states[] = {
        {"browse", [&] { Orders->First(); }, dsBrowse},
        {"edit A-x", [&] { Orders->First(); Orders->Edit(); }, dsEdit},
        {"edit A-x, memo changed to y", [&] {
             Orders->First();
             Orders->Edit();
             Orders->FieldByName("Notiz").SetAsString("y");
         }, dsEdit},
        {"append", [&] { Orders->Append(); }, dsInsert},
    };
    // Key A-y with each memo: only its own finds it. Lookup leaves the edited record alone,
    // Locate posts it first (a changed memo then belongs to A-x).
    for (const TStateCase& c : states) {
        for (const char* memo : {"x", "y", "z"}) {
            SCOPED_TRACE(std::string(c.Name) + ", memo " + memo);
            const Variant key = VarArrayOf({Variant("A-y"), Variant(memo)});
            const bool own = std::string(memo) == "y";
            c.Enter();
            const Variant looked = Orders->Lookup("PruefauftragsID;Notiz", key, "PruefauftragsID");
            EXPECT_EQ(looked.IsNull() ? std::string("<null>") : looked.AsString(), own ? "A-y" : "<null>");
            EXPECT_EQ(Orders->State(), c.State);
            EXPECT_EQ(Orders->Locate("PruefauftragsID;Notiz", key, {}), own);
            if (own) {
                EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-y");
            }
            EXPECT_EQ(Orders->State(), dsBrowse);
        }
    }
    EXPECT_EQ(Column(*Orders, "Notiz"), (Texts {"y", "y", "z"}));
}

// A BLOB stream keeps the value of the record it was opened on while the field's cache moves
// on under it: the field opened again, read as text, the cursor moved, the dataset closed.
TEST_F(QuillDatasetTest, AnOpenBlobStreamKeepsItsRecordsValue)
{
    AddOrders({0, 1});
    Orders->First();
    for (const char* memo : {"erste Notiz", "zweite Notiz"}) {
        Orders->Edit();
        Orders->FieldByName("Notiz").SetAsString(memo);
        Orders->Post();
        Orders->Next();
    }
    TField& notiz = Orders->FieldByName("Notiz");
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"opened again", [&] { Orders->CreateBlobStream(&notiz, bmRead); }},
        {"read as text", [&] { EXPECT_EQ(notiz.AsString(), "erste Notiz"); }},
        {"next record", [&] { Orders->Next(); }},
        {"closed", [&] { Orders->Close(); }},
    };
    for (const auto& [move, action] : moves) {
        SCOPED_TRACE(move);
        Orders->Open();
        Orders->First();
        std::unique_ptr<TStream> stream = Orders->CreateBlobStream(&Orders->FieldByName("Notiz"), bmRead);
        char head[5] = {};
        ASSERT_EQ(stream->Read(head, 5), 5);
        action();
        std::string rest(32, '\0');
        rest.resize(static_cast<size_t>(stream->Read(rest.data(), 32)));
        EXPECT_EQ(rest, " Notiz");
        EXPECT_EQ(stream->Size(), 11);
    }
    Orders->Open();
    EXPECT_EQ(Column(*Orders, "Notiz"), (Texts {"erste Notiz", "zweite Notiz"}));
}

// A grid reads the rows around the edited record: their memos come from the table, and the
// edited record's new memo stays until it is posted.
TEST_F(QuillDatasetTest, ReadingOtherRowsKeepsTheEditedMemo)
{
    AddOrders({0, 1, 2});
    Orders->First();
    Orders->Next();
    Orders->Edit();
    Orders->FieldByName("Notiz").SetAsString("zweite");
    Orders->Post();
    class TGridLink : public TDataLink {
    } grid;
    TDataSource source(Orders.get());
    grid.SetDataSource(&source);
    grid.SetBufferCount(3);
    Orders->First();
    Orders->Edit();
    Orders->FieldByName("Notiz").SetAsString("erste");
    const int active = grid.ActiveRecord();
    for (int row = 0; row < grid.RecordCount(); ++row) {
        grid.SetActiveRecord(row);
        EXPECT_EQ(Orders->FieldByName("Notiz").AsString(), row == 0 ? "erste" : row == 1 ? "zweite" : "") << row;
    }
    grid.SetActiveRecord(active);
    Orders->Post();
    EXPECT_EQ(Column(*Orders, "Notiz"), (Texts {"erste", "zweite", "<null>"}));
}

// A table with a unique code and two memos, and two datasets on it.
class QuillMemoRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = Db.Table("Memos");
        A->FieldDefs().Add("code", ftInteger);
        A->FieldDefs().Add("m1", ftMemo);
        A->FieldDefs().Add("m2", ftMemo);
        A->IndexDefs().Add("Code", "code", {ixUnique});
        A->CreateTable();
        A->Open();
        for (int code = 1; code <= 3; ++code)
            Add(*A, code, "old" + std::to_string(code));
        B = Db.Table("Memos");
        B->Open();
    }

    static void Add(TQuillTable& table, int code, const std::string& m1)
    {
        table.Append();
        table.FieldByName("code").SetAsInteger(code);
        table.FieldByName("m1").SetAsString(m1);
        table.Post();
    }

    std::string ValueOf(const char* field)
    {
        TQTblValue value;
        A->GetFieldValue(value, A->FieldByName(field).FieldNo() - 1, true);
        return value.IsNull() ? "<null>" : std::string(reinterpret_cast<const char*>(value.Data()),
            static_cast<size_t>(value.Size()));
    }

    comptest::TTestDatabase Db;
    std::unique_ptr<TQuillTable> A;
    std::unique_ptr<TQuillTable> B;
};

// Asking for the record number while a record is edited or inserted leaves its written memo.
TEST_F(QuillMemoRecordTest, RecNoKeepsTheValuesOfTheRecordBeingWritten)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Edit", [&] { A->First(); A->Next(); A->Edit(); }},
        {"Insert", [&] { A->Insert(); A->FieldByName("code").SetAsInteger(4); }},
        {"Append", [&] { A->Append(); A->FieldByName("code").SetAsInteger(5); }},
    };
    int expectedRecNo[] = {2, 4, 5};
    int n = 0;
    for (const auto& [way, begin] : ways) {
        SCOPED_TRACE(way);
        begin();
        A->FieldByName("m1").SetAsString(std::string(way) + " memo");
        EXPECT_EQ(A->RecNo(), expectedRecNo[n++]);
        EXPECT_EQ(A->FieldByName("m1").AsString(), std::string(way) + " memo");
        A->Post();
    }
    EXPECT_EQ(Column(*A, "m1"), (Texts {"old1", "Edit memo", "old3", "Insert memo", "Append memo"}));
}

// A record being inserted keeps what was written to it while another dataset stores a record
// (which takes the id first proposed to the new one).
TEST_F(QuillMemoRecordTest, ANewRecordKeepsItsMemosWhileAnotherDatasetStoresOne)
{
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "Append" : "Insert");
        const int code = append ? 10 : 20;
        append ? A->Append() : A->Insert();
        A->FieldByName("code").SetAsInteger(code);
        A->FieldByName("m1").SetAsString("new memo");
        Add(*B, code + 1, "other memo");
        EXPECT_EQ(A->FieldByName("m1").AsString(), "new memo");
        EXPECT_EQ(ValueOf("m1"), "new memo");
        EXPECT_EQ(ValueOf("m2"), "<null>");
        EXPECT_EQ(A->RecNo(), A->RecordCount() + 1);
        A->FieldByName("m2").SetAsString("second memo");
        A->Post();
        EXPECT_EQ(A->FieldByName("m1").AsString(), "new memo");
        ASSERT_TRUE(B->Locate("code", Variant(code), {}));
        EXPECT_EQ(B->FieldByName("m1").AsString(), "new memo");
        EXPECT_EQ(B->FieldByName("m2").AsString(), "second memo");
        ASSERT_TRUE(B->Locate("code", Variant(code + 1), {}));
        EXPECT_EQ(B->FieldByName("m1").AsString(), "other memo");
    }
}

// A refused post leaves the new record as it was: its memo reads and takes a correction, and
// the next post stores the correction.
TEST_F(QuillMemoRecordTest, ANewRecordRefusedByAUniqueKeyKeepsItsMemo)
{
    A->Insert();
    Add(*B, 4, "other memo");
    A->FieldByName("code").SetAsInteger(1);
    A->FieldByName("m1").SetAsString("first text");
    EXPECT_NE(ErrorOf([&] { A->Post(); }).find("key violation"), std::string::npos);
    EXPECT_EQ(A->State(), dsInsert);
    EXPECT_EQ(A->FieldByName("m1").AsString(), "first text");
    A->FieldByName("m1").SetAsString("corrected text");
    A->FieldByName("code").SetAsInteger(5);
    A->Post();
    ASSERT_TRUE(B->Locate("code", Variant(5), {}));
    EXPECT_EQ(B->FieldByName("m1").AsString(), "corrected text");
    EXPECT_EQ(B->RecordCount(), 5);
}

// A BLOB stream released after its dataset is gone leaves it alone.
TEST_F(QuillMemoRecordTest, ABlobStreamOutlivesItsDataset)
{
    for (const TBlobStreamMode mode : {bmRead, bmWrite}) {
        SCOPED_TRACE(mode);
        auto table = Db.Table("Memos");
        table->Open();
        if (mode == bmWrite)
            table->Edit();
        std::unique_ptr<TStream> stream = table->CreateBlobStream(&table->FieldByName("m1"), mode);
        if (mode == bmWrite)
            stream->WriteBuffer("x", 1);
        table.reset();
        char text[4] = {};
        EXPECT_EQ(stream->Read(text, 4), mode == bmRead ? 4 : 0);
        stream.reset();
    }
    EXPECT_EQ(Column(*A, "m1"), (Texts {"old1", "old2", "old3"}));
}

TEST_F(QuillDatasetTest, DirectAppendAndTheValueBridge)
{
    AddOrders({0});
    Orders->BeginDirectAppend();
    TQTblValue value;
    value.SetString(Utf8ToCp1252("Größer als vierzig Zeichen ist dieser Auftragstext hier"));
    Orders->SetFieldValue(value, 0);
    value.SetSmallInt(1);
    Orders->SetFieldValue(value, 1);
    value.SetString(Utf8ToCp1252("Notiz über BLOB"));
    value.CastTo(ftMemo);
    Orders->SetFieldValue(value, 5);
    Orders->PostDirectAppend();
    EXPECT_EQ(Orders->State(), dsBrowse);
    EXPECT_EQ(Orders->RecordCount(), 2);
    Orders->Last();
    TQTblValue read;
    Orders->GetFieldValue(read, 0, false);
    EXPECT_TRUE(read.IsBorrowed());
    EXPECT_EQ(Cp1252ToUtf8(reinterpret_cast<const char*>(read.Data())), "Größer als vierzig Zeichen ist dieser Au");
    Orders->GetFieldValue(read, 5, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Data()), static_cast<size_t>(read.Size())),
        Utf8ToCp1252("Notiz über BLOB"));
    Orders->GetFieldValue(read, 3, true);
    EXPECT_TRUE(read.IsNull());
    Orders->GetFieldValue(read, -1, true);
    EXPECT_EQ(read.GetInteger(), Orders->FieldByName("Pakey").AsInteger());
    EXPECT_EQ(ErrorOf([&] { Orders->GetFieldValue(read, 40, true); }),
        "[9] Invalid field number. Table name = 'PA_auftraege', FieldNo = 40 - Native error: 00009");
    // An empty text stores NULL.
    Orders->Edit();
    Orders->FieldByName("PruefauftragsID").SetAsString("");
    Orders->Post();
    EXPECT_TRUE(Orders->FieldByName("PruefauftragsID").IsNull());

    // Direct reads address a stored record by number, and follow a change of that record.
    const auto status = [&](int32_t physRecNo) {
        Orders->SetDirectRead(true, physRecNo);
        TQTblValue cell;
        Orders->GetFieldValue(cell, 1, true);
        return cell.IsNull() ? -1 : static_cast<int>(cell.GetSmallInt());
    };
    EXPECT_EQ(status(1), 1);
    EXPECT_EQ(status(0), 0);
    ASSERT_TRUE(Orders->Locate("Status", 0, {}));
    Orders->Edit();
    Orders->FieldByName("Status").SetAsInteger(7);
    Orders->Post();
    EXPECT_EQ(status(0), 7);
    EXPECT_EQ(status(1), 1);
    Orders->SetDirectRead(false);
}

TEST_F(QuillDatasetTest, FieldListShowsChosenFieldsUnderUniqueNames)
{
    AddOrders({3});
    Orders->SetFieldList({"Status", "PruefauftragsID", "status", "Status", "Pakey"}, {"", "ID", "", "", "Nr"}, false);
    ASSERT_TRUE(Orders->Active());
    std::vector<std::string> names;
    for (int i = 0; i < Orders->FieldCount(); ++i)
        names.push_back(Orders->Fields()[i].FieldName());
    EXPECT_EQ(names, (Texts {"Status", "ID", "status_1", "Status_2", "Nr"}));
    EXPECT_EQ(Orders->FieldByName("ID").AsString(), "A-1");
    EXPECT_EQ(Orders->FieldByName("Status_2").AsInteger(), 3);
    TQTblValue value;
    Orders->GetMappedFieldValue(value, 1, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.Data())), "A-1");
    // The record id takes part in the renaming as any field does.
    Orders->SetFieldList({"Pakey", "pakey", "Status", "Pakey"}, {"", "", "Pakey", "Nr"}, false);
    names.clear();
    for (int i = 0; i < Orders->FieldCount(); ++i)
        names.push_back(Orders->Fields()[i].FieldName());
    EXPECT_EQ(names, (Texts {"Pakey", "Pakey_1", "Pakey_2", "Nr"}));
    EXPECT_EQ(Orders->FieldByName("Pakey_1").AsInteger(), Orders->FieldByName("Nr").AsInteger());
    EXPECT_EQ(Orders->FieldByName("Pakey_2").AsInteger(), 3);
    // A name made is never one that a later field of the list is shown under.
    Orders->SetFieldList({"Status", "Status", "PruefauftragsID", "Status"}, {"", "", "Status_1", "status_2"}, false);
    names.clear();
    for (int i = 0; i < Orders->FieldCount(); ++i)
        names.push_back(Orders->Fields()[i].FieldName());
    EXPECT_EQ(names, (Texts {"Status", "Status_3", "Status_1", "status_2"}));
    EXPECT_EQ(Orders->FieldByName("Status_1").AsString(), "A-1");
    EXPECT_EQ(ErrorOf([&] { Orders->SetFieldList({"Nope"}, {}, false); }),
        "[13] Field not found. Table name = 'PA_auftraege', Field name = 'Nope' - Native error: 00013");
}

// --- Calculated and lookup fields

// The orders A-1 .. A-4 (PPKey 10 .. 40, Status 0, 1, 2, 1) with persistent fields, a calculated
// field Doppelt (PPKey times two) and a lookup field StatusText from a table of status texts.
class QuillDatasetCalculated : public QuillDatasetTest {
protected:
    void SetUp() override
    {
        QuillDatasetTest::SetUp();
        AddOrders({0, 1, 2, 1});
        Orders->Close();
        Stati = Db.Table("Stati");
        Stati->FieldDefs().Add("Code", ftSmallint);
        Stati->FieldDefs().Add("Text", ftString, 20);
        Stati->IndexDefs().Add("Code", "Code", {ixUnique});
        Stati->CreateTable();
        Stati->Open();
        for (const auto& [code, text] : {std::pair {0, "neu"}, std::pair {1, "laufend"}, std::pair {2, "fertig"}})
            Stati->AppendRecord({Variant(code), Variant(text)});
        Orders->Fields().Add<TStringField>("PruefauftragsID").SetSize(40);
        Orders->Fields().Add<TSmallintField>("Status");
        Orders->Fields().Add<TIntegerField>("PPKey");
        auto& doppelt = Orders->Fields().Add<TIntegerField>("Doppelt", fkCalculated);
        AddLookupField(*Orders, "StatusText", *Stati, "Status", "Code", "Text");
        Orders->OnCalcFields = [&doppelt](TDataSet& d) { doppelt.SetAsInteger(d.FieldByName("PPKey").AsInteger() * 2); };
        Orders->Open();
    }

    std::unique_ptr<TQuillTable> Stati;
};

// OnFilterRecord reads calculated and lookup fields, in fetches and in Locate.
TEST_F(QuillDatasetCalculated, OnFilterRecordReadsCalculatedAndLookupFields)
{
    Orders->OnFilterRecord = [](TDataSet& d, bool& accept) {
        accept = d.FieldByName("Doppelt").AsInteger() > 40 && d.FieldByName("StatusText").AsString() != "fertig";
    };
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-4"}));
    EXPECT_FALSE(Orders->Locate("PruefauftragsID", Variant("A-3"), {}));
    EXPECT_TRUE(Orders->Locate("PruefauftragsID", Variant("A-4"), {}));
}

// Lookup gives calculated and lookup result fields their values and leaves the position, the
// current record's values and the scroll events as they were.
TEST_F(QuillDatasetCalculated, LookupGivesCalculatedAndLookupResultFields)
{
    Orders->Locate("PruefauftragsID", Variant("A-2"), {});
    int scrolls = 0;
    Orders->AfterScroll = [&](TDataSet&) { ++scrolls; };
    const Variant found = Orders->Lookup("PruefauftragsID", Variant("A-3"), "Doppelt;StatusText");
    ASSERT_EQ(found.ArrayLength(), 2);
    EXPECT_EQ(found[0].AsInteger(), 60);
    EXPECT_EQ(found[1].AsString(), "fertig");
    EXPECT_EQ(Orders->Lookup("PruefauftragsID", Variant("A-1"), "Doppelt").AsInteger(), 20);
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-2");
    EXPECT_EQ(Orders->FieldByName("Doppelt").AsInteger(), 40);
    EXPECT_EQ(Orders->FieldByName("StatusText").AsString(), "laufend");
    EXPECT_EQ(Orders->RecNo(), 2);
    EXPECT_EQ(scrolls, 0);
}

// A tree whose nodes name their parents, and a field with the parent's name read from the
// dataset's own table: a lookup field on it, or a calculated field whose OnCalcFields looks the
// parent up on its own dataset, there also with the node's path, which takes the parent's
// calculated path. Either runs Lookup while the dataset fetches a record.
class QuillDatasetOwnLookup : public ::testing::Test {
protected:
    enum TParentName { pnLookupField, pnOnCalcFields };

    void Open(TParentName kind)
    {
        Tree = Db.Table("Baum");
        Tree->FieldDefs().Add("Knoten", ftInteger);
        Tree->FieldDefs().Add("Name", ftString, 20);
        Tree->FieldDefs().Add("Eltern", ftInteger);
        Tree->IndexDefs().Add("Knoten", "Knoten", {ixPrimary, ixUnique});
        Tree->CreateTable();
        Tree->Open();
        const std::tuple<int, const char*, int> nodes[] = {
            {1, "Wurzel", 0}, {2, "Ast", 1}, {3, "Zweig", 2}, {4, "Blatt", 3}, {5, "Knospe", 2}};
        for (const auto& [node, name, parent] : nodes)
            Tree->AppendRecord({Variant(node), Variant(name), parent ? Variant(parent) : Variant::Null()});
        Tree->Close();
        Tree->Fields().Add<TIntegerField>("Knoten");
        Tree->Fields().Add<TStringField>("Name").SetSize(20);
        Tree->Fields().Add<TIntegerField>("Eltern");
        Tree->Fields().Add<TIntegerField>("Nummer", fkCalculated);
        if (kind == pnLookupField) {
            AddLookupField(*Tree, "ElternName", *Tree, "Eltern", "Knoten", "Name");
        } else {
            auto& parent = Tree->Fields().Add<TStringField>("ElternName", fkCalculated);
            parent.SetSize(20);
            auto& path = Tree->Fields().Add<TStringField>("Pfad", fkCalculated);
            path.SetSize(60);
            Tree->OnCalcFields = [&parent, &path](TDataSet& d) {
                const Variant key = d.FieldByName("Eltern").AsVariant();
                parent.SetAsVariant(d.Lookup("Knoten", key, "Name"));
                path.SetAsString(VarToStr(d.Lookup("Knoten", key, "Pfad")) + "/" + d.FieldByName("Name").AsString());
            };
        }
        Tree->Open();
    }

    // The nodes as "name<parent" from First by Next (or from Last by Prior) up to Eof (Bof).
    Texts Walk(bool forward)
    {
        Texts seen;
        forward ? Tree->First() : Tree->Last();
        for (int steps = 0; !(forward ? Tree->Eof() : Tree->Bof()) && steps < 10; ++steps) {
            seen.push_back(Tree->FieldByName("Name").AsString() + "<" + Tree->FieldByName("ElternName").AsString());
            forward ? Tree->Next() : Tree->Prior();
        }
        return seen;
    }

    comptest::TTestDatabase Db;
    std::unique_ptr<TQuillTable> Tree;
};

TEST_F(QuillDatasetOwnLookup, NextAndPriorWalkRecordsThatLookUpTheirOwnTable)
{
    const Texts forward {"Wurzel<", "Ast<Wurzel", "Zweig<Ast", "Blatt<Zweig", "Knospe<Ast"};
    const Texts backward(forward.rbegin(), forward.rend());
    for (const TParentName kind : {pnLookupField, pnOnCalcFields}) {
        Open(kind);
        EXPECT_EQ(Walk(true), forward) << kind;
        EXPECT_EQ(Walk(false), backward) << kind;
        EXPECT_EQ(Column(*Tree, "ElternName"), (Texts {"<null>", "Wurzel", "Ast", "Zweig", "Ast"})) << kind;
        if (kind == pnOnCalcFields) {
            EXPECT_EQ(Column(*Tree, "Pfad"),
                (Texts {"/Wurzel", "/Wurzel/Ast", "/Wurzel/Ast/Zweig", "/Wurzel/Ast/Zweig/Blatt", "/Wurzel/Ast/Knospe"}));
        }
        Tree->Close();
        Tree->DeleteTable();
        Tree.reset();
    }
}

// Lookup called by the application leaves the current record, its position and Eof and Bof as
// they were; while it reads, the found record is current, so that an OnCalcFields reading the
// record number sees that record's.
TEST_F(QuillDatasetOwnLookup, LookupLeavesTheCurrentRecordAndEofAndBof)
{
    Open(pnLookupField);
    Tree->OnCalcFields = [](TDataSet& d) { d.FieldByName("Nummer").SetAsInteger(d.RecNo()); };
    Tree->Last();
    Tree->Next();
    ASSERT_TRUE(Tree->Eof());
    EXPECT_EQ(VarToStr(Tree->Lookup("Knoten", Variant(2), "Name;ElternName")[1]), "Wurzel");
    EXPECT_EQ(Tree->Lookup("Knoten", Variant(3), "Nummer").AsInteger(), 3);
    EXPECT_TRUE(Tree->Eof());
    EXPECT_EQ(Tree->FieldByName("Name").AsString(), "Knospe");
    EXPECT_EQ(Tree->RecNo(), 5);
    Tree->Prior();
    EXPECT_EQ(Tree->FieldByName("Name").AsString(), "Blatt");
    Tree->First();
    ASSERT_TRUE(Tree->Bof());
    EXPECT_EQ(Tree->Lookup("Knoten", Variant(4), "Nummer").AsInteger(), 4);
    EXPECT_TRUE(Tree->Bof());
    EXPECT_EQ(Tree->FieldByName("Name").AsString(), "Wurzel");
    Tree->Next();
    EXPECT_EQ(Tree->FieldByName("Name").AsString(), "Ast");
}

// --- Sharing a table

TEST_F(QuillDatasetTest, TwoDatasetsShareOneDataManagerAndSeeEachOthersPosts)
{
    auto second = Db.Table("pa_AUFTRAEGE");
    second->Open();
    EXPECT_EQ(second->DataManager(), Orders->DataManager());
    AddOrder(*Orders, "A-1", 0);
    EXPECT_EQ(second->RecordCount(), 1);
    second->First();
    second->Edit();
    second->FieldByName("Status").SetAsInteger(2);
    second->Post();
    Orders->Refresh();
    EXPECT_EQ(Orders->FieldByName("Status").AsInteger(), 2);
    AddOrder(*second, "A-2", 0);
    Orders->SetFilter("Status = 0");
    Orders->SetFiltered(true);
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2"}));
}

// A delete through one dataset moves the table's last record into the freed place. A second
// dataset standing on that record edits and posts it, its memo too, found by its id: when the
// delete came before the edit, and when it came during the edit, after the memo was written.
TEST_F(QuillDatasetTest, ARecordMovedByAnotherDatasetsDeleteIsStillEdited)
{
    AddOrders({0, 0, 0, 0, 0, 0});
    auto second = Db.Table("PA_auftraege");
    second->Open();
    second->Last();
    const auto deleteOrder = [&](const char* id) {
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant(id), {}));
        Orders->Delete();
    };
    deleteOrder("A-2");
    second->Edit();
    second->FieldByName("Status").SetAsInteger(5);
    second->FieldByName("Notiz").SetAsString("before");
    second->Post();
    EXPECT_EQ(second->FieldByName("PruefauftragsID").AsString(), "A-6");

    ASSERT_TRUE(second->Locate("PruefauftragsID", Variant("A-5"), {}));
    second->Edit();
    second->FieldByName("Notiz").SetAsString("during");
    deleteOrder("A-1");
    second->FieldByName("Status").SetAsInteger(7);
    EXPECT_EQ(second->FieldByName("Notiz").AsString(), "during");
    second->Post();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-3", "A-4", "A-5", "A-6"}));
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"0", "0", "7", "5"}));
    EXPECT_EQ(Column(*Orders, "Notiz"), (Texts {"<null>", "<null>", "during", "before"}));
}

// Another dataset's delete moves the table's last record into the freed place. The record a
// second dataset shows is still the one it deletes, edits or moves from, found by its id: in
// record order, in index order, under a filter and under a range. A record deleted meanwhile is
// reported as gone, and no other record is touched.
TEST_F(QuillDatasetTest, TheRecordShownIsFoundByItsIdAfterAnotherDatasetsDelete)
{
    struct Order {
        const char* What;
        std::function<void(TQuillTable&)> Set;
    };
    const Order orders[] = {
        {"record order", [](TQuillTable&) {}},
        {"index order", [](TQuillTable& t) { t.SetIndexName("Status"); }},
        {"filter",
            [](TQuillTable& t) {
                t.SetFilter("Status < 9");
                t.SetFiltered(true);
            }},
        {"range",
            [](TQuillTable& t) {
                t.SetIndexName("Status");
                t.SetRangeStart();
                t.FieldByName("Status").SetAsInteger(0);
                t.SetRangeEnd();
                t.FieldByName("Status").SetAsInteger(5);
                t.ApplyRange();
            }},
    };
    for (const Order& order : orders) {
        const std::string name = std::string("Orders_") + std::to_string(&order - orders);
        Db.CreateOrders(name);
        Orders = Db.Table(name);
        Orders->Open();
        AddOrders({1, 2, 3, 4});
        auto second = Db.Table(name);
        second->Open();
        order.Set(*second);
        second->Last();
        ASSERT_EQ(second->FieldByName("PruefauftragsID").AsString(), "A-4") << order.What;
        Orders->First();
        Orders->Delete(); // A-4 moves into A-1's place
        second->Delete();
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2", "A-3"})) << order.What;
        EXPECT_EQ(second->FieldByName("PruefauftragsID").AsString(), "A-3") << order.What;

        // Moving on from a record that was moved.
        AddOrder(*Orders, "A-5", 5);
        second->First(); // A-2
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant("A-3"), {}));
        Orders->Delete(); // A-5 moves into A-3's place
        second->Next();
        EXPECT_EQ(second->FieldByName("PruefauftragsID").AsString(), "A-5") << order.What;

        // The record shown was deleted meanwhile: nothing else goes.
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant("A-5"), {}));
        Orders->Delete();
        EXPECT_EQ(ErrorOf([&] { second->Delete(); }),
            "Error in TQuillDataSet.InternalDelete - the record no longer exists: it was deleted meanwhile.")
            << order.What;
        EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2"})) << order.What;
        second->First();
        second->Edit();
        second->FieldByName("Status").SetAsInteger(7);
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant("A-2"), {}));
        Orders->Delete();
        EXPECT_EQ(ErrorOf([&] { second->Post(); }),
            "Error in TQuillDataSet.InternalPost - the record no longer exists: it was deleted meanwhile.")
            << order.What;
        second->Cancel();
        EXPECT_TRUE(Orders->IsEmpty()) << order.What;
    }
}

// A record that another dataset's change took out of a second dataset's filter is still the one
// the second dataset deletes or posts, and the records it does show stay as they were.
TEST_F(QuillDatasetTest, ARecordHiddenByAnotherDatasetsChangeIsStillDeletedOrPosted)
{
    AddOrders({1, 1, 1, 1});
    auto second = Db.Table("PA_auftraege");
    second->Open();
    second->SetFilter("Status < 9");
    second->SetFiltered(true);
    const auto hide = [&](const char* id) {
        ASSERT_TRUE(Orders->Locate("PruefauftragsID", Variant(id), {}));
        Orders->Edit();
        Orders->FieldByName("Status").SetAsInteger(9);
        Orders->Post();
    };
    second->First();
    hide("A-1");
    second->Delete();
    Orders->First();
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-2", "A-3", "A-4"}));
    EXPECT_EQ(Column(*second, "PruefauftragsID"), (Texts {"A-2", "A-3", "A-4"}));

    // The record posted whole passes the filter again and is shown where it belongs.
    ASSERT_TRUE(second->Locate("PruefauftragsID", Variant("A-3"), {}));
    second->Edit();
    second->FieldByName("Notiz").SetAsString("kept");
    hide("A-3");
    second->Post();
    EXPECT_EQ(second->FieldByName("PruefauftragsID").AsString(), "A-3");
    EXPECT_EQ(Column(*second, "Notiz"), (Texts {"<null>", "kept", "<null>"}));
    // Posted with a value the filter refuses, it stays hidden; the shown records stay.
    second->Edit();
    second->FieldByName("Status").SetAsInteger(9);
    hide("A-3");
    second->Post();
    EXPECT_EQ(Column(*second, "PruefauftragsID"), (Texts {"A-2", "A-4"}));
    Orders->First();
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"1", "9", "1"}));
}

// --- Float keys

// An index on a Float field: NaN is refused at post, so that every number is found where the
// index has it and a unique index takes every number no record holds. A NaN that an earlier
// version stored comes first and hides no number.
TEST(QuillDatasetFloatKeysTest, EveryNumberIsFoundInOrderAndNaNHasOnePlace)
{
    comptest::TTestDatabase db;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double posted[] = {9, 3, 7, nan, 1, 8, 2, 6, 4, 5, 11, 10, 0, 12, 13};
    for (const TIndexOptions options : {TIndexOptions {}, TIndexOptions {ixUnique}}) {
        const std::string name = options.Contains(ixUnique) ? "Unique" : "Plain";
        auto table = db.Table(name);
        table->FieldDefs().Add("F", ftFloat);
        table->IndexDefs().Add("F", "F", options);
        table->CreateTable();
        table->Open();
        table->SetIndexName("F");
        for (const double f : posted) {
            table->Append();
            if (std::isnan(f)) {
                EXPECT_THROW(table->FieldByName("F").SetAsFloat(f), ERangeError) << name;
                // Past the field object, the table refuses it too.
                EXPECT_EQ(ErrorOf([&] { table->FieldByName("F").SetData(&f); }),
                    "[2093] Can't convert data type from 'Float' to 'Float': NaN is no finite number - Native "
                    "error: 02093")
                    << name;
                table->Cancel();
                continue;
            }
            table->FieldByName("F").SetAsFloat(f);
            table->Post();
        }
        const Texts ordered {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
        EXPECT_EQ(Column(*table, "F"), ordered) << name;
        const auto everyNumberFound = [&] {
            for (int f = 0; f <= 13; ++f) {
                EXPECT_TRUE(table->Locate("F", Variant(double(f)), {})) << name << " " << f;
                table->SetKey();
                table->FieldByName("F").SetAsFloat(f);
                EXPECT_TRUE(table->GotoKey()) << name << " " << f;
                EXPECT_EQ(table->FieldByName("F").AsFloat(), f) << name;
            }
        };
        everyNumberFound();

        // A NaN stored by an earlier version (written past the dataset) stands first.
        ASSERT_TRUE(table->Locate("F", Variant(13.0), {}));
        TQuillDataManager& manager = *table->DataManager();
        std::vector<uint8_t> record(static_cast<size_t>(manager.Layout().RecordSize));
        const int32_t stored = manager.GetRecordCount() - 1;
        manager.ReadRecord(stored, record.data());
        std::memcpy(record.data() + manager.Layout().FieldOffsets[0], &nan, sizeof nan);
        manager.obModifyRecord(record.data(), 0, stored);
        table->Refresh();
        Texts withNaN = ordered;
        withNaN.pop_back();
        withNaN.insert(withNaN.begin(), "NAN");
        EXPECT_EQ(Column(*table, "F"), withNaN) << name;
        table->Append();
        table->FieldByName("F").SetAsFloat(13);
        table->Post();
        withNaN.push_back("13");
        EXPECT_EQ(Column(*table, "F"), withNaN) << name;
        everyNumberFound();
    }
}

// A Currency field holds the numbers of Currency's range, also where SQL computes them: a value
// beyond is refused (a computed one as the overflow it is, a given one with the conversion's
// error), and the row keeps its value.
TEST(QuillDatasetFloatKeysTest, CurrencyFieldsHoldTheCurrencyRangeWhereverTheyAreWritten)
{
    comptest::TTestDatabase db;
    auto table = db.Table("C");
    table->FieldDefs().Add("K", ftInteger);
    table->FieldDefs().Add("M", ftCurrency);
    table->CreateTable();
    table->Open();
    table->AppendRecord({Variant(1), Variant(9e14)});
    const auto exec = [&](const std::string& sql) {
        TQuillQuery query;
        query.SetDatabaseName(db.Name());
        query.SetSQL(sql);
        query.ExecSQL();
    };
    const std::string refused = "[2090] Numeric overflow in numeric operator '*' - Native error: 02090";
    EXPECT_EQ(ErrorOf([&] { exec("UPDATE C SET M = M * 1000"); }), refused);
    EXPECT_EQ(ErrorOf([&] { exec("INSERT INTO C (K, M) SELECT 2, M * 1000 FROM C"); }), refused);
    EXPECT_EQ(ErrorOf([&] { exec("INSERT INTO C (K, M) VALUES (2, 9E17)"); }),
        "[2093] Can't convert data type from 'Float' to 'Currency' - Native error: 02093");
    // The double nearest to the range's upper end lies beyond it.
    EXPECT_EQ(ErrorOf([&] { exec("INSERT INTO C (K, M) VALUES (2, 922337203685477.625)"); }),
        "[2093] Can't convert data type from 'Float' to 'Currency' - Native error: 02093");
    table->Refresh();
    EXPECT_EQ(Column(*table, "M"), (Texts {"900000000000000"}));
    table->Edit();
    EXPECT_THROW(table->FieldByName("M").SetAsFloat(1e300), ERangeError);
    const double beyond = 1e300;
    EXPECT_EQ(ErrorOf([&] { table->FieldByName("M").SetData(&beyond); }),
        "[2093] Can't convert data type from 'Float' to 'Currency' - Native error: 02093");
    table->Cancel();
    exec("UPDATE C SET M = M * 1.02");
    table->Refresh();
    EXPECT_EQ(Column(*table, "M"), (Texts {"918000000000000"}));
}

// --- Indexes

TEST_F(QuillDatasetTest, IndexDefinitionsAndDeletingIndexes)
{
    AddOrders({2, 1, 0});
    Orders->UpdateIndexDefs();
    std::vector<std::string> names;
    Orders->GetIndexNames(names);
    EXPECT_EQ(names, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey"}));
    const TIndexDef& primary = Orders->IndexDefs()[1];
    EXPECT_EQ(primary.Fields(), "PruefauftragsID;Pakey");
    EXPECT_EQ(primary.CaseInsFields(), "PruefauftragsID");
    EXPECT_TRUE(primary.Options().Contains(ixPrimary));
    EXPECT_EQ(Orders->UserIndexDefs().Count(), 3);
    // The active index keeps its index when one after it goes; one before it moves it down.
    Orders->SetIndexName("Status");
    Orders->DeleteIndex("Pakey");
    EXPECT_EQ(Orders->ActiveIndex(), 2);
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"0", "1", "2"}));
    Orders->DeleteIndex("PAID_PaKey");
    EXPECT_EQ(Orders->ActiveIndex(), 1);
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"0", "1", "2"}));
    Orders->DeleteIndex("Status");
    EXPECT_EQ(Orders->ActiveIndex(), 0);
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"2", "1", "0"}));
}

// An index deleted from an open table: the component keeps the order its IndexName or
// IndexFieldNames names, also when the first index (the record-id index) goes, and an order
// whose index went falls back to the first index and names none, so that the table reopens.
TEST(QuillDatasetIndexTest, DeletingAnIndexKeepsTheOrderTheComponentNames)
{
    struct TCase {
        const char* What;
        const char* IndexName;
        const char* IndexFieldNames;
        Texts Deleted;
        const char* NameAfter;
        const char* FieldNamesAfter;
        Texts Order; // after a new order A-4 with status -5
    };
    const TCase cases[] = {
        {"the first index under a later one", "Status", "", {"@Pakey"}, "Status", "", {"A-4", "A-2", "A-3", "A-1"}},
        {"the first index under the last", "Pakey", "", {"@Pakey"}, "Pakey", "", {"A-1", "A-2", "A-3", "A-4"}},
        {"every record-id index", "Status", "", {"Pakey", "@Pakey"}, "Status", "", {"A-4", "A-2", "A-3", "A-1"}},
        {"the first index under the record-id order", "", "", {"@Pakey"}, "", "", {"A-1", "A-2", "A-3", "A-4"}},
        {"the active index", "Status", "", {"Status"}, "", "", {"A-1", "A-2", "A-3", "A-4"}},
        {"the index of the active fields", "", "Status", {"Status"}, "", "", {"A-1", "A-2", "A-3", "A-4"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        comptest::TTestDatabase db;
        db.CreateOrders();
        auto orders = db.Table("PA_auftraege");
        orders->Open();
        for (auto [id, status] : std::vector<std::pair<const char*, int>> {{"A-1", 2}, {"A-2", 0}, {"A-3", 1}})
            AddOrder(*orders, id, status);
        if (*c.IndexName != 0)
            orders->SetIndexName(c.IndexName);
        if (*c.IndexFieldNames != 0)
            orders->SetIndexFieldNames(c.IndexFieldNames);
        ASSERT_TRUE(orders->Locate("PruefauftragsID", Variant("A-3"), {}));
        for (const std::string& name : c.Deleted)
            EXPECT_EQ(ErrorOf([&] { orders->DeleteIndex(name); }), "<no exception>");
        EXPECT_EQ(orders->FieldByName("PruefauftragsID").AsString(), "A-3");
        EXPECT_EQ(orders->IndexName(), c.NameAfter);
        EXPECT_EQ(orders->IndexFieldNames(), c.FieldNamesAfter);
        EXPECT_EQ(ErrorOf([&] { AddOrder(*orders, "A-4", -5); }), "<no exception>");
        EXPECT_EQ(Column(*orders, "PruefauftragsID"), c.Order);
        orders->Close();
        EXPECT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
        EXPECT_EQ(Column(*orders, "PruefauftragsID"), c.Order);
    }
}

// An index added or deleted while the index file cannot be written (the volume is full) is
// refused and changes nothing: the names, the active index and the order of the rows stay, in
// the open table and after the next open, and the same change goes through once there is room.
TEST(QuillDatasetIndexTest, AnIndexChangeWhoseIndexFileCannotBeWrittenChangesNothing)
{
    struct TCase {
        const char* What;
        std::function<void(TQuillTable&)> Change;
        Texts NamesAfterRetry;
    };
    const TCase cases[] = {
        {"add", [](TQuillTable& t) { t.AddIndex("Neu", "Zuendstrom", {}); },
            {"@Pakey", "PAID_PaKey", "Status", "Pakey", "Erst", "Neu"}},
        // An index before the active one: the active one would move down a number.
        {"delete", [](TQuillTable& t) { t.DeleteIndex("PAID_PaKey"); }, {"@Pakey", "Status", "Pakey", "Erst"}},
    };
    const Texts names {"@Pakey", "PAID_PaKey", "Status", "Pakey", "Erst"};
    const Texts order {"A-2", "A-3", "A-1"};
    for (const auto kind : {comptest::TDatabaseKind::Folder, comptest::TDatabaseKind::File}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (kind == comptest::TDatabaseKind::File ? " in a file" : " in a folder"));
            comptest::TTestDatabase db(kind);
            db.CreateOrders();
            auto orders = db.Table("PA_auftraege");
            ASSERT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
            for (auto [id, status] : std::vector<std::pair<const char*, int>> {{"A-1", 2}, {"A-2", 0}, {"A-3", 1}})
                AddOrder(*orders, id, status);
            orders->AddIndex("Erst", "Erstelldatum", {}); // the index file is written and current
            orders->SetIndexName("Status");
            std::string error;
            {
                testsupport::TFullVolume full(64);
                error = ErrorOf([&] { c.Change(*orders); });
            }
            EXPECT_NE(error, "<no exception>");
            std::vector<std::string> now;
            orders->GetIndexNames(now);
            EXPECT_EQ(now, names);
            EXPECT_EQ(orders->IndexName(), "Status");
            EXPECT_EQ(Column(*orders, "PruefauftragsID"), order);
            orders->Close();
            ASSERT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
            orders->GetIndexNames(now);
            EXPECT_EQ(now, names);
            EXPECT_EQ(Column(*orders, "PruefauftragsID"), order);
            EXPECT_EQ(ErrorOf([&] { c.Change(*orders); }), "<no exception>");
            orders->Close();
            ASSERT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
            orders->GetIndexNames(now);
            EXPECT_EQ(now, c.NamesAfterRetry);
            EXPECT_EQ(Column(*orders, "PruefauftragsID"), order);
        }
    }
}

// "$" begins the names of the engine's temporary indexes, which never reach the index file, and
// "@" those of its default indexes, which a restructure or repair makes anew: an index of such a
// name is refused, however it is given, rather than lost at the next open or restructure.
TEST(QuillDatasetIndexTest, AnIndexNamedLikeAnEngineOneIsRefused)
{
    struct TWay {
        const char* What;
        const char* Method; // where the refusal is raised, as the message begins
        std::function<void(TQuillTable&, const std::string&)> Add;
    };
    const TWay ways[] = {
        {"AddIndex", "Error in TQuillDataset.InternalAddIndex",
            [](TQuillTable& t, const std::string& name) { t.AddIndex(name, "PPKey", {}); }},
        {"CreateTable", "Error in TQuillDataManager.CreateTable",
            [](TQuillTable& t, const std::string& name) {
                t.Close();
                t.IndexDefs().Add(name, "PPKey", {});
                t.CreateTable();
            }},
        {"RestructureTable", "Error in TQuillDataset.RestructureTable - Error in TQuillDataManager.CreateTable",
            [](TQuillTable& t, const std::string& name) {
                t.Close();
                t.IndexDefs().Add(name, "PPKey", {});
                t.RestructureTable(false, "", 512, 0);
            }},
    };
    const std::pair<const char*, const char*> names[] = {
        {"$mine", "begins with \"$\", which marks a temporary index."},
        {"@mine", "begins with \"@\", which marks the default indexes."},
    };
    const Texts indexes {"@Pakey", "PAID_PaKey", "Status", "Pakey"};
    const Texts rows {"A-1", "A-2"};
    for (const TWay& way : ways) {
        for (const auto& [name, reason] : names) {
            SCOPED_TRACE(std::string(way.What) + " " + name);
            comptest::TTestDatabase db;
            db.CreateOrders();
            auto orders = db.Table("PA_auftraege");
            orders->Open();
            AddOrder(*orders, "A-1", 1);
            AddOrder(*orders, "A-2", 0);
            EXPECT_EQ(ErrorOf([&] { way.Add(*orders, name); }),
                std::string(way.Method) + " - index name \"" + name + "\" " + reason);
            if (orders->Active())
                orders->Close();
            orders->IndexDefs().Clear();
            ASSERT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
            std::vector<std::string> now;
            orders->GetIndexNames(now);
            EXPECT_EQ(now, indexes);
            EXPECT_EQ(Column(*orders, "PruefauftragsID"), rows);
        }
    }
}

// The definitions an open table lists name the engine's default and temporary indexes too: a
// restructure given them back makes the table with its defaults and its own indexes.
TEST(QuillDatasetIndexTest, ARestructureTakesTheDefinitionsAnOpenTableLists)
{
    comptest::TTestDatabase db;
    db.CreateOrders();
    auto orders = db.Table("PA_auftraege");
    orders->Open();
    AddOrder(*orders, "A-1", 1);
    // The engine's own temporary indexes are still made.
    EXPECT_EQ(orders->CreateTemporaryIndex("PPKey", "", "").rfind("$_IDX_", 0), 0u);
    orders->UpdateIndexDefs();
    TIndexDefs listed;
    listed.Assign(orders->IndexDefs());
    orders->Close();
    orders->IndexDefs().Assign(listed);
    EXPECT_EQ(ErrorOf([&] { orders->RestructureTable(false, "", 512, 0); }), "<no exception>");
    ASSERT_EQ(ErrorOf([&] { orders->Open(); }), "<no exception>");
    std::vector<std::string> now;
    orders->GetIndexNames(now);
    EXPECT_EQ(now, (Texts {"@Pakey", "PAID_PaKey", "Status", "Pakey"}));
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"A-1"}));
}

TEST_F(QuillDatasetTest, RowLimitsAndDistinctFields)
{
    AddOrders({1, 0, 1, 2, 0, 1, 3, 3, 0, 2});
    Orders->SetRowLimits(3, 2);
    Orders->SetDistinctFields({});
    EXPECT_EQ(Column(*Orders, "PruefauftragsID"), (Texts {"A-3", "A-4"}));
    Orders->SetRowLimits(-1, -1);
    Orders->SetDistinctFields("Status");
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"1", "0", "2", "3"}));
    // With distinct fields the list is rebuilt after a change instead of kept up.
    AddOrder(*Orders, "A-11", 4);
    EXPECT_EQ(Column(*Orders, "Status"), (Texts {"1", "0", "2", "3", "4"}));
    EXPECT_EQ(Orders->FieldByName("PruefauftragsID").AsString(), "A-11");
}

} // namespace

namespace {

// Runs a case on the orders table of a database file and of a folder database; closing and
// opening the database again then shows what reached the files.
class QuillDatasetStores : public ::testing::TestWithParam<comptest::TDatabaseKind> {
protected:
    void SetUp() override { Db.CreateOrders(); }
    void ReopenDatabase()
    {
        Db.Database().Close();
        Db.Database().Open();
    }

    comptest::TTestDatabase Db {GetParam()};
};

// A writable dataset that joins a table a read-only one holds open writes through to the
// table's files: an edit, an append and a delete are all there after the database reopens.
TEST_P(QuillDatasetStores, WritableDatasetJoiningAReadOnlyOneStoresItsChanges)
{
    {
        auto filler = Db.Table("PA_auftraege");
        filler->Open();
        AddOrder(*filler, "A-1", 0);
        AddOrder(*filler, "A-2", 0);
    }
    auto reader = Db.Table("PA_auftraege");
    reader->SetReadOnly(true);
    reader->Open();
    auto writer = Db.Table("PA_auftraege");
    writer->Open();
    EXPECT_FALSE(writer->ReadOnly());
    ASSERT_TRUE(writer->Locate("PruefauftragsID", Variant("A-1"), {}));
    writer->Edit();
    writer->FieldByName("Status").SetAsInteger(2);
    writer->FieldByName("Notiz").SetAsString("geändert");
    writer->Post();
    AddOrder(*writer, "A-3", 1);
    ASSERT_TRUE(writer->Locate("PruefauftragsID", Variant("A-2"), {}));
    writer->Delete();
    writer->Close();
    reader->Close();
    ReopenDatabase();
    auto check = Db.Table("PA_auftraege");
    check->Open();
    EXPECT_EQ(Column(*check, "PruefauftragsID"), (Texts {"A-1", "A-3"}));
    EXPECT_EQ(Column(*check, "Status"), (Texts {"2", "1"}));
    EXPECT_EQ(Column(*check, "Notiz"), (Texts {"geändert", "<null>"}));
}

// A post whose commit cannot be written (the volume is full) is raised to the caller; the
// table keeps nothing of it, neither at once nor after it reopens, and takes the next post.
TEST_P(QuillDatasetStores, APostThatCannotBeWrittenLeavesNothingBehind)
{
    auto orders = Db.Table("PA_auftraege");
    orders->Open();
    AddOrder(*orders, "A-1", 0);
    std::string error;
    {
        testsupport::TFullVolume full(1);
        orders->Append();
        orders->FieldByName("PruefauftragsID").SetAsString("A-2");
        orders->FieldByName("Notiz").SetAsString(std::string(5000, 'n'));
        error = ErrorOf([&] { orders->Post(); });
    }
    EXPECT_NE(error, "<no exception>");
    orders->Cancel();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"A-1"}));
    AddOrder(*orders, "A-3", 1);
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"A-1", "A-3"}));
    orders->Close();
    ReopenDatabase();
    orders->Open();
    EXPECT_EQ(Column(*orders, "PruefauftragsID"), (Texts {"A-1", "A-3"}));
    EXPECT_EQ(Column(*orders, "Notiz"), (Texts {"<null>", "<null>"}));
}

// A database file that stops taking writes past a point of it (a volume that is full where the
// file grew into holes): the post that fails raises, and once the file is writable again the
// table opens with every row whose post returned, memos and all. The container's writes in
// place stop at a whole sector, so that its journal, which holds the rows, still applies.
TEST(QuillDatasetFullVolumeTest, RowsPostedBeforeAWriteFailedKeepTheirMemos)
{
    comptest::TTestDatabase db;
    auto table = db.Table("t");
    table->FieldDefs().Add("Id", ftInteger);
    table->FieldDefs().Add("Name", ftString, 200);
    table->FieldDefs().Add("Memo", ftMemo);
    table->CreateTable();
    table->Open();
    const auto post = [&](int id) {
        table->AppendRecord({Variant(id), Variant("n" + std::to_string(id)), Variant(std::string(600, 'a' + id % 26))});
    };
    for (int id = 1; id <= 5; ++id)
        post(id);
    int posted = 5;
    {
        testsupport::TFullVolume full(platform::GetFileSize(db.FilePath()) * 86 / 100);
        std::string error;
        while (posted < 200 && (error = ErrorOf([&] { post(posted + 1); })) == "<no exception>")
            ++posted;
        EXPECT_NE(error, "<no exception>");
        if (table->State() != dsBrowse)
            table->Cancel();
        table->Close();
        db.Database().Close();
    }
    ASSERT_GT(posted, 5);
    db.Database().Open();
    table->Open();
    std::vector<std::string> memos;
    for (int id = 1; id <= posted; ++id)
        memos.push_back(std::string(600, 'a' + id % 26));
    EXPECT_EQ(Column(*table, "Memo"), memos);
}

// A folder database has no journal: a post whose BLOB map does not fit on the volume fails
// without taking the posted rows with it. The map, which grows fastest here (one-byte blocks,
// many memos), is the write that fails.
TEST(QuillDatasetFullVolumeTest, APostWhoseBLOBMapFailsLeavesAFolderTableWhole)
{
    comptest::TTestDatabase db(comptest::TDatabaseKind::Folder);
    auto table = db.Table("t");
    table->FieldDefs().Add("Id", ftInteger);
    constexpr int memoCount = 16;
    for (int m = 0; m < memoCount; ++m)
        table->FieldDefs().Add("M" + std::to_string(m), ftMemo);
    table->SetBLOBBlockSize(1);
    table->CreateTable();
    table->Open();
    const auto memo = [](int id, int m) { return std::string(1, static_cast<char>('a' + (id + m) % 26)); };
    const auto post = [&](int id) {
        table->Append();
        table->FieldByName("Id").SetAsInteger(id);
        for (int m = 0; m < memoCount; ++m)
            table->FieldByName("M" + std::to_string(m)).SetAsString(memo(id, m));
        table->Post();
    };
    int posted = 0;
    while (posted < 120)
        post(++posted);
    table->FlushBuffers();
    const std::string map = db.Folder() + "/t.bif";
    for (const char* file : {"t.dat", "t.bdf", "t.idx"})
        ASSERT_LT(platform::GetFileSize(db.Folder() + "/" + file), platform::GetFileSize(map)) << file;
    {
        testsupport::TFullVolume full(platform::GetFileSize(map) + 64);
        std::string error;
        while (posted < 200 && (error = ErrorOf([&] { post(posted + 1); })) == "<no exception>")
            ++posted;
        EXPECT_NE(error, "<no exception>");
        table->Cancel();
        table->Close();
    }
    table->Open();
    ASSERT_EQ(table->RecordCount(), posted);
    for (int m = 0; m < memoCount; ++m) {
        std::vector<std::string> expected;
        for (int id = 1; id <= posted; ++id)
            expected.push_back(memo(id, m));
        EXPECT_EQ(Column(*table, "M" + std::to_string(m)), expected) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(DatabaseKinds, QuillDatasetStores,
    ::testing::Values(comptest::TDatabaseKind::File, comptest::TDatabaseKind::Folder),
    [](const ::testing::TestParamInfo<comptest::TDatabaseKind>& info) {
        return info.param == comptest::TDatabaseKind::File ? std::string("DatabaseFile") : std::string("Folder");
    });

} // namespace
