/*
 * Tests the search and one-step record methods of the in-memory test dataset: AppendRecord and
 * InsertRecord, Locate, Lookup, FieldValues with lookup fields, and the Find family driven by
 * OnFilterRecord. Four of the five tests fill the same orders table through MakeOrders. Its rows
 * hold mixed-case names, the short name "Sm" and a null STATUS on ID 3, so each search case can
 * tell exact, partial, case-insensitive and null matches apart. The tests check where the cursor
 * ends up and how often AfterScroll fired, because Locate moves the cursor and Lookup must not.
 */
#include "MemDataSet.h"

#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;
using dbtest::TMemDataSet;

namespace {

// Orders with an ID, a NAME and a STATUS, filled through AppendRecord.
void MakeOrders(TMemDataSet& ds)
{
    ds.AddTableField("ID", ftInteger);
    ds.AddTableField("NAME", ftString, 20);
    ds.AddTableField("STATUS", ftSmallint);
    ds.Open();
    // Values map onto ID, NAME and STATUS by position, and Null() leaves STATUS null on ID 3.
    ds.AppendRecord({1, "Smith", 0});
    ds.AppendRecord({2, "smithers", 1});
    ds.AppendRecord({3, "Sm", Null()});
    ds.AppendRecord({4, "Jones", 1});
    // Callers rely on starting from ID 1.
    ds.First();
}

} // namespace

TEST(DataSetSearch, AppendAndInsertRecordPostInOneStep)
{
    TMemDataSet ds;
    std::vector<std::string> log;
    ds.BeforePost = [&](TDataSet& d) { log.push_back("BeforePost " + d.FieldByName("NAME").AsString()); };
    ds.AfterPost = [&](TDataSet&) { log.push_back("AfterPost"); };
    ds.OnNewRecord = [&](TDataSet& d) { d.FieldByName("STATUS").SetAsInteger(5); };
    MakeOrders(ds);
    EXPECT_EQ(ds.RecordCount(), 4);
    // Four appends each log BeforePost and AfterPost, giving 8 entries. The first entry shows the
    // appended values are already in the record when BeforePost runs.
    EXPECT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "BeforePost Smith");
    // Explicit values win over the OnNewRecord default of 5: ID 4 keeps 1, and ID 3 keeps the
    // Null() it was given.
    ds.Last();
    EXPECT_TRUE(ds.FieldByName("STATUS").AsInteger() == 1);
    ds.Prior();
    EXPECT_TRUE(ds.FieldByName("STATUS").IsNull());

    ds.First();
    ds.Next();
    // Inserted on ID 2 with only two values, so STATUS gets no value and keeps the OnNewRecord
    // default.
    ds.InsertRecord({9, "inserted"});
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 9);
    EXPECT_EQ(ds.FieldByName("STATUS").AsInteger(), 5); // OnNewRecord default kept
    // The new record takes the place of the record it was inserted before, so it becomes record 2.
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_NE(std::find(ds.SlotLog.begin(), ds.SlotLog.end(), "InternalAddRecord(insert)"), ds.SlotLog.end());
    // Four values for three fields is refused, and the dataset is back in browse mode with nothing
    // added. StoredCount is 5: the four appends plus the insert.
    EXPECT_THROW(ds.AppendRecord({1, 2, 3, 4}), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.StoredCount(), 5);
    ds.SetReadOnly(true);
    EXPECT_THROW(ds.AppendRecord({10}), EDatabaseError);
}

TEST(DataSetSearch, LocateByValuesAndOptions)
{
    TMemDataSet ds;
    MakeOrders(ds);
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    // One Locate call and the ID it should land on; a miss must leave the cursor on ID 2.
    struct Case {
        const char* fields;
        Variant values;
        TLocateOptions options;
        int id; // 0: not found
    };
    // "Sm" matches ID 3 exactly but ID 1 as a partial key, although the cursor starts on ID 2, so
    // the search runs from the first record. "smith" misses both "Smith" and "smithers" without
    // options. String "1" matches the integer STATUS of ID 2, and Null() matches the null on ID 3.
    // The lowercase "name" still resolves.
    const Case cases[] = {
        {"NAME", Variant("Sm"), {}, 3},
        {"NAME", Variant("Sm"), {loPartialKey}, 1},
        {"NAME", Variant("smith"), {}, 0},
        {"NAME", Variant("SMITH"), {loCaseInsensitive}, 1},
        {"NAME", Variant("SMITHE"), {loCaseInsensitive, loPartialKey}, 2},
        {"STATUS", Variant(1), {}, 2},
        {"STATUS", Variant("1"), {}, 2},
        {"STATUS", Null(), {}, 3},
        {"name;STATUS", VarArrayOf({"Jones", 1.0}), {}, 4},
        {"ID", Variant(7), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " expecting " + std::to_string(c.id));
        ds.First();
        // Starting on ID 2 lets a miss be told apart from a move to the first record.
        ds.Next();
        scrolls = 0;
        const bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.id != 0);
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), c.id != 0 ? c.id : 2);
        // A hit scrolls once; a miss neither moves the cursor nor fires AfterScroll.
        EXPECT_EQ(scrolls, found ? 1 : 0);
    }
    // Two field names with a single non-array value is an error, as is an unknown field.
    EXPECT_THROW(ds.Locate("ID;NAME", Variant(1), {}), EDatabaseError);
    EXPECT_THROW(ds.Locate("NOPE", Variant(1), {}), EDatabaseError);
}

TEST(DataSetSearch, LookupLeavesTheCursorWhereItWas)
{
    TMemDataSet ds;
    MakeOrders(ds);
    // The cursor is now on ID 3, and Lookup must leave it there.
    ds.Next();
    ds.Next();
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    EXPECT_EQ(VarToStr(ds.Lookup("ID", Variant(4), "NAME")), "Jones");
    // Several result fields, separated by ';' with spaces allowed, come back as a Variant array in
    // the order named.
    const Variant both = ds.Lookup("NAME", Variant("smithers"), "ID; STATUS");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both.ArrayLength(), 2);
    EXPECT_EQ(both[0].AsInteger(), 2);
    EXPECT_EQ(both[1].AsInteger(), 1);
    EXPECT_TRUE(ds.Lookup("ID", Variant(99), "NAME").IsNull());
    // Lookup fired no AfterScroll and left the cursor on ID 3, and the next Next carries on to ID
    // 4.
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
}

TEST(DataSetSearch, FieldValuesAndLookupFields)
{
    TMemDataSet status;
    status.AddTableField("CODE", ftSmallint);
    status.AddTableField("TEXT", ftString, 20);
    status.Open();
    status.AppendRecord({0, "freigegeben"});
    status.AppendRecord({1, "archiviert"});

    TMemDataSet orders;
    orders.AddTableField("ID", ftInteger);
    orders.AddTableField("NAME", ftString, 20);
    orders.AddTableField("STATUS", ftSmallint);
    // Persistent fields are declared before Open so that the calculated lookup field can be added
    // beside them.
    orders.Fields().Add<TIntegerField>("ID");
    orders.Fields().Add<TStringField>("NAME");
    orders.Fields().Add<TSmallintField>("STATUS");
    // STATUSTEXT gets its value by matching the order's STATUS against CODE in status and reading
    // TEXT from the matching row.
    auto& text = orders.Fields().Add<TStringField>("STATUSTEXT", fkLookup);
    text.SetLookupDataSet(&status);
    text.SetKeyFields("STATUS");
    text.SetLookupKeyFields("CODE");
    text.SetLookupResultField("TEXT");
    orders.Open();
    orders.AppendRecord({1, "A", 1});
    orders.AppendRecord({2, "B", 0});
    orders.AppendRecord({3, "C", Null()});
    orders.First();
    EXPECT_EQ(text.AsString(), "archiviert");
    orders.Next();
    EXPECT_EQ(text.AsString(), "freigegeben");
    orders.Next();
    // A null STATUS finds no CODE, so the lookup field is null.
    EXPECT_TRUE(text.IsNull());

    // FieldValues reads the current record, ID 3, and returns one array entry per listed name, in
    // order.
    const Variant values = orders.FieldValues("ID;NAME");
    EXPECT_EQ(values[0].AsInteger(), 3);
    EXPECT_EQ(values[1].AsString(), "C");
    orders.Edit();
    // Setting STATUS to 0 during the edit updates the lookup text at once, before Post.
    orders.SetFieldValues("NAME;STATUS", VarArrayOf({"changed", 0}));
    EXPECT_EQ(text.AsString(), "freigegeben");
    // A single field name takes a plain Variant rather than an array.
    orders.SetFieldValues("NAME", Variant("single"));
    orders.Post();
    EXPECT_EQ(orders.FieldByName("NAME").AsString(), "single");
}

TEST(DataSetSearch, FindMovesThroughTheAcceptedRecords)
{
    TMemDataSet ds;
    MakeOrders(ds);
    // Without a handler the finds are plain moves.
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    // FindNext on the last record fails, clears Found and leaves the cursor on ID 4.
    EXPECT_FALSE(ds.FindNext());
    EXPECT_FALSE(ds.Found());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);

    // Only records with STATUS 1 are accepted: IDs 2 and 4, as the expectations below show.
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("STATUS").AsInteger() == 1; };
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(ds.Found());
    // Filtered is never switched on here, so the handler steers the Find calls but hides no
    // records from RecordCount.
    EXPECT_EQ(ds.RecordCount(), 4);
}
