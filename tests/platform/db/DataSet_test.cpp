/*
 * Tests core dataset behaviour on the in-memory dataset: opening and closing with default and
 * persistent fields, navigation, editing and its events, bookmarks, calculated fields, filtering
 * and field events. Forward and Backward walk the whole dataset through First/Next/Eof and
 * Last/Prior/Bof and return the IDs seen, so each ordering check is a single vector comparison.
 * Some tests attach a TWindowLink through a TDataSource to set a buffer window of a given size,
 * then repeat the same checks for each size, so the results must not depend on how many records
 * are buffered. The tables from MakeNumberedTable hold ID and NAME, with names such as "R6" for ID
 * 6.
 */
#include "MemDataSet.h"

#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;
using dbtest::MakeNumberedTable;
using dbtest::TMemDataSet;

namespace {

// The loop ends only when Next fails past the last record, so the cursor is left on the last
// record with Eof set.
std::vector<int> Forward(TMemDataSet& ds)
{
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next())
        ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
}

// Ends on the first record with Bof set, mirroring Forward.
std::vector<int> Backward(TMemDataSet& ds)
{
    std::vector<int> ids;
    for (ds.Last(); !ds.Bof(); ds.Prior())
        ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
}

// A link that asks for a window of `rows` records, as a grid does.
class TWindowLink : public TDataLink {
public:
    // The requested row count becomes the dataset's buffer window once the link is attached, as
    // the DataSource tests check.
    explicit TWindowLink(int rows) { SetBufferCount(rows); }
};

} // namespace

TEST(DataSetOpenClose, EventsStateAndDefaultFields)
{
    TMemDataSet ds;
    std::vector<std::string> log;
    ds.BeforeOpen = [&](TDataSet&) { log.push_back("BeforeOpen"); };
    ds.AfterOpen = [&](TDataSet& d) { log.push_back("AfterOpen " + std::to_string(d.State())); };
    ds.AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
    ds.BeforeClose = [&](TDataSet&) { log.push_back("BeforeClose"); };
    ds.AfterClose = [&](TDataSet& d) { log.push_back("AfterClose " + std::to_string(d.State())); };
    // Building the table already opens the dataset and fires events. The close and the clear make
    // the log cover only the second open and close.
    MakeNumberedTable(ds, 2);
    ds.Close();
    log.clear();

    ds.Open();
    EXPECT_TRUE(ds.Active());
    // With no persistent fields, Open makes one default field per definition, in order. FieldNo
    // counts from 1 and FieldByName ignores case.
    EXPECT_TRUE(ds.DefaultFields());
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields()[1].FieldName(), "NAME");
    EXPECT_EQ(ds.Fields()[1].Size(), 20);
    EXPECT_EQ(ds.FieldByName("id").FieldNo(), 1);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // Closing drops the default fields, so none are left.
    EXPECT_EQ(ds.FieldCount(), 0);
    // A field added while closed is persistent, and updating the definitions keeps it. It is
    // removed again before the final checks.
    auto& persistent = ds.Fields().Add<TIntegerField>("ID");
    ds.FieldDefs().Update();
    EXPECT_EQ(ds.FindField("ID"), &persistent);
    ds.Fields().Remove(&persistent);
    // Opening fires a single AfterScroll for landing on the first record. The state is already set
    // when AfterOpen runs and already reset when AfterClose runs.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "BeforeOpen", "AfterOpen 1", "AfterScroll", "BeforeClose", "AfterClose 0"}));
    // Navigating a closed dataset throws.
    EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(DataSetOpenClose, PersistentFieldsStayAndMustMatchTheDefinitions)
{
    TMemDataSet ds;
    ds.AddTableField("ID", ftInteger);
    ds.AddTableField("NAME", ftString, 20);
    // Only ID gets a persistent field. Open binds it to the first definition and adds no field for
    // NAME.
    auto& id = ds.Fields().Add<TIntegerField>("ID");
    ds.Open();
    EXPECT_FALSE(ds.DefaultFields());
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(id.FieldNo(), 1);
    // Fields cannot be added while the dataset is open.
    EXPECT_THROW(ds.Fields().Add<TStringField>("X"), EDatabaseError);
    ds.Close();
    // Closing keeps persistent fields as the same objects.
    EXPECT_EQ(&ds.FieldByName("ID"), &id);

    // Fields added after a close are persistent: bringing the definitions up to date keeps them.
    ds.FieldDefs().Update();
    EXPECT_EQ(ds.FieldDefs().Count(), 2);
    EXPECT_EQ(ds.FindField("ID"), &id);

    // A Float field over a String definition makes Open fail with this exact message and leaves
    // the dataset closed.
    ds.Fields().Add<TFloatField>("NAME");
    try {
        ds.Open();
        FAIL() << "type mismatch not reported";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Type mismatch for field 'NAME', expecting: Float actual: String");
    }
    EXPECT_FALSE(ds.Active());
}

TEST(DataSetNavigation, WalksEveryRecordWhateverTheWindowSize)
{
    // Window sizes below, equal to and above the 7 records.
    for (int rows : {1, 2, 3, 7, 12}) {
        SCOPED_TRACE("window of " + std::to_string(rows));
        TMemDataSet ds;
        TDataSource source(&ds);
        TWindowLink link(rows);
        link.SetDataSource(&source);
        MakeNumberedTable(ds, 7);
        EXPECT_EQ(Forward(ds), (std::vector<int> {1, 2, 3, 4, 5, 6, 7}));
        EXPECT_TRUE(ds.Eof());
        EXPECT_FALSE(ds.Bof());
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
        EXPECT_EQ(Backward(ds), (std::vector<int> {7, 6, 5, 4, 3, 2, 1}));
        EXPECT_TRUE(ds.Bof());
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);

        ds.First();
        // MoveBy returns the distance actually moved. From ID 5, +10 reaches only ID 7 and returns
        // 2 with Eof set. From ID 4, -10 moves three records to ID 1 and returns -3 with Bof set.
        EXPECT_EQ(ds.MoveBy(4), 4);
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 5);
        EXPECT_EQ(ds.RecNo(), 5);
        EXPECT_EQ(ds.MoveBy(10), 2);
        EXPECT_TRUE(ds.Eof());
        EXPECT_EQ(ds.MoveBy(-3), -3);
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
        EXPECT_EQ(ds.MoveBy(-10), -3);
        EXPECT_TRUE(ds.Bof());
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
        // Record numbers count from 1.
        ds.SetRecNo(6);
        EXPECT_EQ(ds.FieldByName("NAME").AsString(), "R6");
        EXPECT_EQ(ds.RecordCount(), 7);
    }
}

TEST(DataSetNavigation, EmptyDataSetIsAtBothEnds)
{
    TMemDataSet ds;
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    MakeNumberedTable(ds, 0);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    scrolls = 0;
    // On an empty dataset MoveBy moves nothing, returns 0 and fires no AfterScroll.
    EXPECT_EQ(ds.MoveBy(1), 0);
    EXPECT_EQ(ds.MoveBy(-1), 0);
    EXPECT_EQ(scrolls, 0);
    // With no record, fields read as null and strings as empty, there is no bookmark, and Delete
    // throws.
    EXPECT_TRUE(ds.FieldByName("ID").IsNull());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "");
    EXPECT_TRUE(ds.GetBookmark().empty());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    // Edit on an empty dataset inserts.
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
    EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetEditing, EditPostAndCancel)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 3);
    ds.Next();
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    // Entering edit mode alone does not mark the record modified; the field write below does.
    EXPECT_FALSE(ds.Modified());
    ds.FieldByName("NAME").SetAsString("changed");
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");

    ds.Edit();
    ds.FieldByName("NAME").SetAsString("dropped");
    // Cancel restores the posted value and keeps the cursor on record 2.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");
    EXPECT_EQ(ds.RecNo(), 2);

    // Leaving the record posts a modified edit and cancels an unmodified one.
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("kept");
    // Leaving the record posted the modified edit, which Prior then reads back as "kept".
    ds.Next();
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "kept");
    ds.Edit();
    // This edit has no changes, so First cancels it.
    ds.First();
    EXPECT_EQ(ds.State(), dsBrowse);

    // Field writes outside edit state are refused.
    EXPECT_THROW(ds.FieldByName("NAME").SetAsString("x"), EDatabaseError);
    // A read-only dataset refuses Edit and Insert and stays in browse mode.
    ds.SetReadOnly(true);
    EXPECT_FALSE(ds.CanModify());
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Insert(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendToTheEnd)
{
    for (int rows : {1, 3, 10}) {
        SCOPED_TRACE("window of " + std::to_string(rows));
        TMemDataSet ds;
        TDataSource source(&ds);
        TWindowLink link(rows);
        link.SetDataSource(&source);
        MakeNumberedTable(ds, 4);
        // Insert puts the new record before ID 3, and its fields start null.
        ds.MoveBy(2); // on 3
        ds.Insert();
        EXPECT_EQ(ds.State(), dsInsert);
        EXPECT_TRUE(ds.FieldByName("ID").IsNull());
        ds.FieldByName("ID").SetAsInteger(30);
        ds.Post();
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 30);
        EXPECT_EQ(Forward(ds), (std::vector<int> {1, 2, 30, 3, 4}));

        // Append ignores the cursor, which is on ID 2, and adds at the end. It then lands on the
        // new record, number 6 of 6.
        ds.MoveBy(1); // on 2
        ds.Append();
        ds.FieldByName("ID").SetAsInteger(50);
        ds.Post();
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 50);
        EXPECT_EQ(ds.RecNo(), 6);
        EXPECT_EQ(Forward(ds), (std::vector<int> {1, 2, 30, 3, 4, 50}));

        // A cancelled insert leaves the cursor where it was.
        ds.First();
        ds.Next();
        ds.Insert();
        ds.FieldByName("ID").SetAsInteger(99);
        // Cancelling stores nothing and returns to ID 2. StoredCount stays 6: the four records
        // plus 30 and 50.
        ds.Cancel();
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
        EXPECT_EQ(ds.StoredCount(), 6);
    }
}

TEST(DataSetEditing, DeleteMovesToTheNextRecordOrTheNewLast)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 3);
    // Deleting ID 2 moves to the next record, ID 3. Deleting ID 3, now the last record, moves to
    // the new last, ID 1. The third Delete empties the dataset.
    ds.Next();
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.StoredCount(), 0);
    // Delete while inserting cancels the insert.
    ds.Insert();
    ds.Delete();
    EXPECT_EQ(ds.State(), dsBrowse);
    // Cancelling the insert stored nothing.
    EXPECT_EQ(ds.StoredCount(), 0);
}

TEST(DataSetEditing, EventOrderOfInsertPostEditCancelDelete)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 2);
    std::vector<std::string> log;
    // Each handler keeps the pointer to its literal name and appends it to the log.
    auto logger = [&](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    ds.BeforeInsert = logger("BeforeInsert");
    ds.AfterInsert = logger("AfterInsert");
    ds.OnNewRecord = logger("OnNewRecord");
    ds.BeforeEdit = logger("BeforeEdit");
    ds.AfterEdit = logger("AfterEdit");
    ds.BeforePost = logger("BeforePost");
    ds.AfterPost = logger("AfterPost");
    ds.BeforeCancel = logger("BeforeCancel");
    ds.AfterCancel = logger("AfterCancel");
    ds.BeforeDelete = logger("BeforeDelete");
    ds.AfterDelete = logger("AfterDelete");
    ds.BeforeScroll = logger("BeforeScroll");
    ds.AfterScroll = logger("AfterScroll");

    ds.Insert();
    ds.FieldByName("ID").SetAsInteger(7);
    ds.Post();
    ds.Edit();
    ds.Cancel();
    ds.Delete();
    // Insert scrolls onto the new record between BeforeInsert and OnNewRecord. Post and Cancel
    // fire no scroll events, and Delete scrolls to the record that takes the deleted one's place.
    EXPECT_EQ(log,
        (std::vector<std::string> {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
            "AfterScroll", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel",
            "AfterCancel", "BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    // A failing OnNewRecord drops the new record.
    ds.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no defaults"); };
    // The exception from OnNewRecord reaches the caller, the state returns to browse, and the two
    // records remain (7 was inserted, then deleted).
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 2);
    // OnNewRecord fills defaults without marking the record modified.
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("NAME").SetAsString("default"); };
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "default");
    // Values written by OnNewRecord do not count as modifications.
    EXPECT_FALSE(ds.Modified());
    ds.Cancel();
}

TEST(DataSetEditing, RequiredFieldsAndPostErrors)
{
    TMemDataSet ds;
    // With the third argument set, posting without a NAME fails, as the message below shows.
    MakeNumberedTable(ds, 1, true);
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(2);
    try {
        ds.Post();
        FAIL() << "missing value accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
    }
    // The failed Post keeps the record in insert mode and stores nothing.
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.StoredCount(), 1);

    // The handler may repair the record and retry, or abort silently.
    int calls = 0;
    // Setting daRetry makes Post try again after the handler has filled in NAME. It runs once, and
    // the record is stored.
    ds.OnPostError = [&](TDataSet& d, EDatabaseError&, TDataAction& action) {
        ++calls;
        d.FieldByName("NAME").SetAsString("fixed");
        action = daRetry;
    };
    ds.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.StoredCount(), 2);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "fixed");

    ds.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
    ds.Append();
    // daAbort turns the failure into EAbort, and the record stays in insert mode until Cancel
    // drops it.
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
}

TEST(DataSetBookmarks, GoBackCompareAndGoStale)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 5);
    // Moves from ID 1 to ID 4; this dataset's bookmarks are 4 bytes long.
    ds.MoveBy(3);
    const TBookmark fourth = ds.GetBookmark();
    ASSERT_EQ(fourth.size(), 4u);
    ds.First();
    const TBookmark first = ds.GetBookmark();
    std::vector<std::string> scrolls;
    ds.AfterScroll = [&](TDataSet& d) { scrolls.push_back(d.FieldByName("NAME").AsString()); };
    // Jumping to a bookmark fires AfterScroll once, already positioned on the target record.
    ds.GotoBookmark(fourth);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(scrolls, std::vector<std::string> {"R4"});
    EXPECT_EQ(ds.CompareBookmarks(first, fourth), -1);
    EXPECT_EQ(ds.CompareBookmarks(fourth, first), 1);
    EXPECT_EQ(ds.CompareBookmarks(fourth, ds.GetBookmark()), 0);
    // An empty bookmark sorts after any real one and equals another empty one.
    EXPECT_EQ(ds.CompareBookmarks({}, fourth), 1);
    EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
    EXPECT_TRUE(ds.BookmarkValid(fourth));
    // Deleting ID 4 invalidates only its own bookmark.
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(fourth));
    EXPECT_TRUE(ds.BookmarkValid(first));
    // Inserting has no bookmark yet.
    ds.Insert();
    EXPECT_TRUE(ds.GetBookmark().empty());
    ds.Cancel();
}

TEST(DataSetCalcFields, ComputedOnFetchAndOnChange)
{
    TMemDataSet ds;
    ds.AddTableField("ID", ftInteger);
    ds.AddTableField("NAME", ftString, 20);
    ds.Fields().Add<TIntegerField>("ID");
    ds.Fields().Add<TStringField>("NAME");
    // Calculated fields have no definition behind them, so their FieldNo is -1.
    auto& twice = ds.Fields().Add<TIntegerField>("TWICE", fkCalculated);
    auto& label = ds.Fields().Add<TStringField>("LABEL", fkCalculated);
    int calcs = 0;
    // The handler runs in dsCalcFields state, the only state in which the calculated fields accept
    // writes.
    ds.OnCalcFields = [&](TDataSet& d) {
        ++calcs;
        EXPECT_EQ(d.State(), dsCalcFields);
        if (!d.FieldByName("ID").IsNull())
            twice.SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
        label.SetAsString("#" + d.FieldByName("NAME").AsString());
    };
    ds.Open();
    EXPECT_EQ(twice.FieldNo(), -1);
    // The calculated buffer holds each calculated field's data plus one byte per field.
    EXPECT_EQ(ds.CalcFieldsSize(), twice.DataSize() + 1 + label.DataSize() + 1);
    for (int id = 1; id <= 3; ++id) {
        ds.Append();
        ds.FieldByName("ID").SetAsInteger(id);
        ds.FieldByName("NAME").SetAsString("N" + std::to_string(id));
        ds.Post();
    }
    ds.First();
    std::vector<std::string> seen;
    for (; !ds.Eof(); ds.Next())
        seen.push_back(twice.AsString() + label.AsString());
    // Each fetched record is calculated: ID 1 and N1 give 2 and "#N1".
    EXPECT_EQ(seen, (std::vector<std::string> {"2#N1", "4#N2", "6#N3"}));
    EXPECT_FALSE(twice.CanModify());
    // Outside calculation, writing a calculated field throws.
    EXPECT_THROW(twice.SetAsInteger(1), EDatabaseError);

    ds.First();
    ds.Edit();
    // With AutoCalcFields on, each write recalculates at once: ID 21 gives 42. With it off, ID 5
    // leaves 42 until Post recalculates to 10.
    ds.FieldByName("ID").SetAsInteger(21);
    EXPECT_EQ(twice.AsInteger(), 42);
    ds.SetAutoCalcFields(false);
    ds.FieldByName("ID").SetAsInteger(5);
    EXPECT_EQ(twice.AsInteger(), 42);
    ds.Post();
    EXPECT_EQ(twice.AsInteger(), 10);
    EXPECT_GT(calcs, 0);
}

TEST(DataSetFilter, OnFilterRecordHidesRecords)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 6);
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
        // The handler runs in dsFilter state, with the candidate record in the fields.
        EXPECT_EQ(d.State(), dsFilter);
        accept = d.FieldByName("ID").AsInteger() % 2 == 0;
    };
    EXPECT_EQ(Forward(ds).size(), 6u);
    // Switching the filter on moves to the first accepted record, ID 2, and RecordCount counts
    // only accepted records. Switching it off returns to ID 1.
    ds.SetFiltered(true);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(Forward(ds), (std::vector<int> {2, 4, 6}));
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.SetFiltered(false);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(DataSetFilter, RefreshRefetchesWhatTheCursorShows)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 5);
    int limit = 5;
    // The handler reads limit by reference, so a change takes effect only at the next Refresh.
    ds.OnFilterRecord = [&](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() <= limit; };
    ds.SetFiltered(true);
    // With the cursor on ID 3, limit 3 keeps it there. Limit 1 drops ID 3, so the cursor falls
    // back to ID 1. Limit 0 empties the view.
    ds.MoveBy(2);
    limit = 3;
    ds.Refresh();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(ds.RecordCount(), 3);
    limit = 1;
    ds.Refresh();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    limit = 0;
    ds.Refresh();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
}

TEST(DataSetFields, ChangeAndValidateEvents)
{
    TMemDataSet ds;
    MakeNumberedTable(ds, 1);
    TField& name = ds.FieldByName("NAME");
    std::vector<std::string> log;
    name.OnValidate = [&](TField& f) {
        // The value about to be written is visible while validating.
        log.push_back("validate " + f.AsString());
        if (f.AsString() == "bad")
            throw EDatabaseError("refused");
    };
    name.OnChange = [&](TField& f) { log.push_back("change " + f.AsString()); };
    ds.Edit();
    name.SetAsString("good");
    // The refused value is not stored, and OnChange does not run for it.
    EXPECT_THROW(name.SetAsString("bad"), EDatabaseError);
    EXPECT_EQ(name.AsString(), "good");
    ds.Post();
    EXPECT_EQ(log, (std::vector<std::string> {"validate good", "change good", "validate bad"}));
}

TEST(DataSetFields, FieldListsAndLookupErrors)
{
    TMemDataSet ds;
    ds.SetName("Orders");
    MakeNumberedTable(ds, 1);
    std::vector<TField*> list;
    // Names are trimmed and matched regardless of case. The list keeps the order given and holds
    // the fields under their defined names.
    ds.GetFieldList(list, " name ; ID");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->FieldName(), "NAME");
    EXPECT_EQ(list[1]->FieldName(), "ID");
    EXPECT_EQ(ds.FindField("nope"), nullptr);
    try {
        ds.FieldByName("nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        // The error names the dataset first.
        EXPECT_EQ(e.Message(), "Orders: Field 'nope' not found");
    }
    // One unknown name in the list is enough to throw.
    EXPECT_THROW(ds.GetFieldList(list, "ID;nope"), EDatabaseError);
}
