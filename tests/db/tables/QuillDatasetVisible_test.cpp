// The visible list kept up incrementally on the dataset's own inserts, posts and deletes must
// equal a fresh rebuild, and hold exactly the records that pass the conditions.
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace quill;
using namespace platform;

namespace {

// A randomized check that the visible list the Items dataset keeps up step by step after each
// insert, post and delete equals a list built from scratch. The list must also hold exactly the
// records that pass the conditions. The three flags of each parameter turn on a master link, a
// Filter text and a key range. Four hundred seeded steps append, insert, edit, delete or move the
// master. After each step the kept list and its current record are compared with a rebuild, and
// every 20 steps and at the end the walked records are compared with a hand-made selection. A
// second test checks that a text master value only matches detail values in the same case, under
// either index and with or without a filter.
struct TConditions {
    const char* Name;
    bool Master;
    bool Filter;
    bool Range;
};

class QuillVisibleListProperty : public ::testing::TestWithParam<TConditions> {
protected:
    void SetUp() override
    {
        auto master = Db.Table("Master");
        master->FieldDefs().Add("M", ftInteger);
        master->IndexDefs().Add("M", "M", {});
        master->CreateTable();
        auto items = Db.Table("Items");
        items->FieldDefs().Add("M", ftInteger);
        items->FieldDefs().Add("K", ftInteger);
        items->FieldDefs().Add("S", ftSmallint);
        items->FieldDefs().Add("T", ftString, 10);
        items->IndexDefs().Add("M_K", "M;K", {});
        items->CreateTable();
        Master = Db.Table("Master");
        Master->SetIndexName("M");
        Master->Open();
        for (int m = 0; m < 5; ++m)
            Master->AppendRecord({Variant(m)});
        // Master stands on M = 0, so a master link starts by showing the Items whose M is 0.
        Master->First();
        Items = Db.Table("Items");
        Items->SetIndexName("M_K");
        Items->Open();
    }

    // The records that pass, read through a plain dataset: (M, K, record id) in key order.
    std::vector<std::tuple<int, int, int>> Expected(const TConditions& conditions)
    {
        // A second dataset on Items with no master, Filter or range: it reads every stored record,
        // and the conditions are applied here by hand.
        auto plain = Db.Table("Items");
        plain->Open();
        std::vector<std::tuple<int, int, int>> result;
        // Read at call time, so the master's current record after the latest step decides.
        const int master = Master->FieldByName("M").AsInteger();
        for (plain->First(); !plain->Eof(); plain->Next()) {
            const int m = plain->FieldByName("M").AsInteger();
            const int k = plain->FieldByName("K").AsInteger();
            const TField& s = plain->FieldByName("S");
            if (conditions.Master && m != master)
                continue;
            // Mirrors the filter "S < 2" as the test takes it: a NULL S is kept, and an S of 2 or
            // 3 is dropped.
            if (conditions.Filter && !s.IsNull() && s.AsInteger() >= 2)
                continue;
            // Pairs compare lexicographically and both ends are inclusive: (0,4) is out, (0,5) and
            // (4,15) are in, (4,16) is out, and (2,19) is in because M lies strictly between.
            if (conditions.Range && (std::make_pair(m, k) < std::make_pair(0, 5) || std::make_pair(m, k) > std::make_pair(4, 15)))
                continue;
            result.emplace_back(m, k, plain->GetCurrentRecordId());
        }
        // Sorting makes the comparison independent of index order, and the record id orders equal
        // (M,K) pairs.
        std::sort(result.begin(), result.end());
        return result;
    }

    std::vector<std::tuple<int, int, int>> Shown()
    {
        std::vector<std::tuple<int, int, int>> result;
        // The walk leaves the cursor at Eof. The steps that follow only use RecordCount and
        // SetRecNo, so they do not depend on where it stands.
        Items->DisableControls();
        for (Items->First(); !Items->Eof(); Items->Next())
            result.emplace_back(Items->FieldByName("M").AsInteger(), Items->FieldByName("K").AsInteger(),
                Items->GetCurrentRecordId());
        Items->EnableControls();
        std::sort(result.begin(), result.end());
        return result;
    }

    comptest::TTestDatabase Db;
    std::unique_ptr<TQuillTable> Master;
    std::unique_ptr<TQuillTable> Items;
};

TEST_P(QuillVisibleListProperty, IncrementalListEqualsRebuild)
{
    const TConditions conditions = GetParam();
    // Always built, but linked only when the master condition is on.
    TDataSource masterSource(Master.get());
    if (conditions.Master) {
        Items->SetMasterSource(&masterSource);
        Items->SetMasterFields("M");
    }
    if (conditions.Filter) {
        Items->SetFilter("S < 2");
        Items->SetFiltered(true);
    }
    if (conditions.Range) {
        Items->SetRangeStart();
        Items->FieldByName("M").SetAsInteger(0);
        Items->FieldByName("K").SetAsInteger(5);
        Items->SetRangeEnd();
        Items->FieldByName("M").SetAsInteger(4);
        Items->FieldByName("K").SetAsInteger(15);
        // These bounds must match the pairs tested in Expected.
        Items->ApplyRange();
    }
    // A fixed seed makes a failing step reproduce with the same step and action numbers.
    std::mt19937 random(20261212);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // With all set, M, K and S are each written. Otherwise each is written with a chance of one
    // half. S is cleared one time in five, so NULLs reach the filter. T always changes, so every
    // post writes something.
    const auto setValues = [&](bool all) {
        if (all || pick(2) == 0)
            Items->FieldByName("M").SetAsInteger(pick(5));
        if (all || pick(2) == 0)
            Items->FieldByName("K").SetAsInteger(pick(20));
        if (all || pick(2) == 0) {
            if (pick(5) == 0)
                Items->FieldByName("S").Clear();
            else
                Items->FieldByName("S").SetAsInteger(pick(4));
        }
        Items->FieldByName("T").SetAsString("t" + std::to_string(pick(1000)));
    };
    for (int step = 0; step < 400; ++step) {
        // 0-3 adds (40%), 4-6 edits (30%), 7-8 deletes (20%) and 9 moves the master. An empty list
        // forces an add because SetRecNo needs a record.
        const int action = pick(10);
        const int count = Items->RecordCount();
        if (action < 4 || count == 0) {
            if (pick(2) == 0)
                Items->Append();
            else
                Items->Insert();
            setValues(true);
            Items->Post();
        } else if (action < 7) {
            // RecNo is 1-based, and 1 + pick(count) covers 1..count.
            Items->SetRecNo(1 + pick(count));
            Items->Edit();
            setValues(false);
            Items->Post();
        } else if (action < 9) {
            Items->SetRecNo(1 + pick(count));
            Items->Delete();
        } else if (Master->Eof()) {
            Master->First();
        } else {
            Master->Next();
        }
        const std::vector<int32_t> kept = Items->VisibleRecords();
        const int32_t position = Items->CurrentPosition();
        // The current record id is taken from the kept list before the rebuild. It is -1 when the
        // position lies outside the list, for example when the list is empty.
        const int32_t current = position >= 0 && position < static_cast<int32_t>(kept.size()) ? kept[position] : -1;
        Items->BuildVisibleRecords();
        ASSERT_EQ(kept, Items->VisibleRecords()) << "step " << step << ", action " << action;
        if (current >= 0) {
            // The rebuild must leave the cursor on the same record id, not merely at the same
            // position.
            ASSERT_EQ(Items->VisibleRecords()[static_cast<size_t>(Items->CurrentPosition())], current) << "step " << step;
        }
        if (step % 20 == 0) {
            // A full comparison walks both datasets, so it runs only every 20 steps.
            ASSERT_EQ(Shown(), Expected(conditions)) << "step " << step;
        }
    }
    EXPECT_EQ(Shown(), Expected(conditions));
}

// The parameter's Name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Conditions, QuillVisibleListProperty,
    ::testing::Values(TConditions {"MasterFilterRange", true, true, true}, TConditions {"Filter", false, true, false},
        TConditions {"None", false, false, false}),
    [](const ::testing::TestParamInfo<TConditions>& info) { return std::string(info.param.Name); });

// A master value shows the detail records holding it in the same case, whether the detail's index
// compares without regard to case or not and whether a Filter text is on; a record appended in
// another case stays out of the list kept up as out of a rebuild.
TEST(QuillVisibleMasterText, MasterMatchesCaseWithAnyIndexAndFilter)
{
    comptest::TTestDatabase db;
    auto masterDef = db.Table("M");
    masterDef->FieldDefs().Add("K", ftString, 10);
    masterDef->CreateTable();
    auto detailDef = db.Table("D");
    detailDef->FieldDefs().Add("K", ftString, 10);
    detailDef->FieldDefs().Add("N", ftInteger);
    TIndexOptions caseInsensitive;
    caseInsensitive.Include(ixCaseInsensitive);
    // Both indexes are on K: KCI ignores case and K does not, so the master match must not take
    // its case rule from the active index.
    detailDef->IndexDefs().Add("KCI", "K", caseInsensitive);
    detailDef->IndexDefs().Add("K", "K", {});
    detailDef->CreateTable();
    auto master = db.Table("M");
    master->Open();
    master->AppendRecord({Variant("AB")});
    TDataSource source(master.get());
    const auto shown = [](TQuillTable& table) {
        std::vector<std::string> values;
        for (table.First(); !table.Eof(); table.Next())
            values.push_back(table.FieldByName("K").AsString());
        return values;
    };
    for (const char* indexName : {"KCI", "K"}) {
        for (const bool filtered : {false, true}) {
            SCOPED_TRACE(std::string(indexName) + (filtered ? " filtered" : ""));
            auto fill = db.Table("D");
            // Each round starts from the same six rows. Only "AB" equals the master value in case.
            // "ab" and "Ab" would slip in under a case-blind compare, and "ABC" would under a
            // prefix compare.
            fill->EmptyTable();
            fill->Open();
            for (const char* value : {"A", "AB", "ab", "ABC", "Ab", "B"})
                fill->AppendRecord({Variant(value), Variant(1)});
            fill->Close();
            auto detail = db.Table("D");
            detail->SetIndexName(indexName);
            detail->SetMasterSource(&source);
            detail->SetMasterFields("K");
            detail->Open();
            if (filtered) {
                detail->SetFilter("N > 0");
                detail->SetFiltered(true);
            }
            EXPECT_EQ(shown(*detail), std::vector<std::string>({"AB"}));
            // The appended "ab" is stored but must stay out of both the kept list and the rebuilt
            // one.
            detail->AppendRecord({Variant("ab"), Variant(1)});
            const std::vector<int32_t> kept = detail->VisibleRecords();
            detail->BuildVisibleRecords();
            EXPECT_EQ(kept, detail->VisibleRecords());
            EXPECT_EQ(shown(*detail), std::vector<std::string>({"AB"}));
        }
    }
}

} // namespace
