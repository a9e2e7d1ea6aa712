/*
 * Tests how a TDataSource passes dataset changes on to its attached TDataLink objects, and how a
 * detail dataset follows its master. TLogLink overrides each notification hook to add a word to a
 * shared log, so a test can compare the exact interleaving of link hooks, data source events and
 * dataset events in one vector. Its Rows method steps the link's active record over every buffered
 * row and then restores it, reading what a grid would draw. The tests cover notification order,
 * the buffer window following the cursor, detaching in any order of destruction, edit permissions,
 * and filtering the detail by master fields.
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

// Records what a follower is told, and what it reads when told.
class TLogLink : public TDataLink {
public:
    explicit TLogLink(std::vector<std::string>& log, int rows = 1)
        : FLog(log)
    {
        SetBufferCount(rows);
    }
    // Text that UpdateData writes into NAME when the link is asked for its data, as an editor with
    // unsaved input would.
    std::string PendingName;

    // The IDs of the rows of the window, as a grid draws them.
    std::vector<int> Rows()
    {
        std::vector<int> ids;
        // The active row is restored afterwards so the caller's current record, and what the
        // fields read, is unchanged.
        const int active = ActiveRecord();
        for (int row = 0; row < RecordCount(); ++row) {
            SetActiveRecord(row);
            ids.push_back(DataSet()->FieldByName("ID").AsInteger());
        }
        SetActiveRecord(active);
        return ids;
    }

protected:
    void ActiveChanged() override { FLog.push_back(Active() ? "active" : "inactive"); }
    void EditingChanged() override { FLog.push_back(Editing() ? "editing" : "not editing"); }
    void DataSetChanged() override { FLog.push_back("changed"); }
    void DataSetScrolled(int distance) override { FLog.push_back("scrolled " + std::to_string(distance)); }
    void RecordChanged(TField* field) override
    {
        // A null field means the whole record changed.
        FLog.push_back("record " + (field != nullptr ? field->FieldName() : std::string("-")));
    }
    void UpdateData() override
    {
        FLog.push_back("update");
        if (!PendingName.empty())
            DataSet()->FieldByName("NAME").SetAsString(PendingName);
    }
    void CheckBrowseMode() override { FLog.push_back("check"); }

private:
    std::vector<std::string>& FLog;
};

} // namespace

TEST(DataSourceLinks, NotifiedInOrderWithTheDataSetEvents)
{
    TMemDataSet ds;
    std::vector<std::string> log;
    TDataSource source;
    source.OnStateChange = [&](TDataSource& s) { log.push_back("state " + std::to_string(s.State())); };
    source.OnDataChange = [&](TDataSource&, TField* f) {
        log.push_back("data " + (f != nullptr ? f->FieldName() : std::string("-")));
    };
    TLogLink link(log);
    link.SetDataSource(&source);
    // The link is attached before the dataset, so it hears the dataset's first open.
    source.SetDataSet(&ds);
    ds.AfterOpen = [&](TDataSet&) { log.push_back("AfterOpen"); };
    ds.BeforePost = [&](TDataSet&) { log.push_back("BeforePost"); };
    ds.AfterPost = [&](TDataSet&) { log.push_back("AfterPost"); };
    MakeNumberedTable(ds, 2);
    log.clear();

    ds.Close();
    ds.Open();
    // Links and OnStateChange hear the close and the open before OnDataChange, and AfterOpen comes
    // last.
    EXPECT_EQ(
        log, (std::vector<std::string> {"inactive", "state 0", "active", "state 1", "data -", "AfterOpen"}));
    log.clear();

    ds.Edit();
    ds.FieldByName("NAME").SetAsString("x");
    link.PendingName = "from the editor";
    ds.Post();
    // The editor's pending text is written without being echoed back to it.
    EXPECT_EQ(log,
        (std::vector<std::string> {"check", "editing", "state 2", "record -", "data -", "record NAME",
            "data NAME", "update", "data NAME", "check", "BeforePost", "not editing", "state 1", "changed",
            "data -", "AfterPost"}));
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "from the editor");
    log.clear();

    ds.Next();
    // A one-record move reaches links as a scroll of 1, followed by a data change.
    EXPECT_EQ(log, (std::vector<std::string> {"check", "scrolled 1", "data -"}));
    log.clear();

    // Disabled controls hear nothing until they are enabled again, then one change.
    ds.DisableControls();
    ds.First();
    ds.Next();
    EXPECT_TRUE(log.empty());
    ds.EnableControls();
    // Re-enabling reports all the moves made while disabled as one change.
    EXPECT_EQ(log, (std::vector<std::string> {"changed", "data -"}));
    log.clear();

    // Disabling the source deactivates its links, and enabling it activates them again.
    source.SetEnabled(false);
    EXPECT_EQ(log, (std::vector<std::string> {"inactive", "state 0"}));
    EXPECT_FALSE(link.Active());
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
}

TEST(DataSourceLinks, WindowFollowsTheCurrentRecord)
{
    TMemDataSet ds;
    std::vector<std::string> log;
    TDataSource source(&ds);
    TLogLink grid(log, 3);
    grid.SetDataSource(&source);
    MakeNumberedTable(ds, 6);
    // The dataset buffers as many records as the largest window asks for. After opening, rows 1 to
    // 3 are shown with the first active.
    EXPECT_EQ(ds.BufferCount(), 3);
    EXPECT_EQ(grid.Rows(), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(grid.ActiveRecord(), 0);
    // A move inside the window changes only the active row, not the buffered rows.
    ds.MoveBy(2);
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
    log.clear();
    ds.Next();
    // Moving past the bottom row scrolls the window by one, giving rows 2 to 4 with the active row
    // still at the bottom.
    EXPECT_EQ(log, (std::vector<std::string> {"check", "scrolled 1"}));
    EXPECT_EQ(grid.Rows(), (std::vector<int> {2, 3, 4}));
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    ds.MoveBy(-2);
    EXPECT_EQ(grid.ActiveRecord(), 0);
    log.clear();
    ds.Prior();
    EXPECT_EQ(log, (std::vector<std::string> {"check", "scrolled -1"}));
    EXPECT_EQ(grid.Rows(), (std::vector<int> {1, 2, 3}));
    ds.Last();
    // Last fills the window so that it ends on the final record.
    EXPECT_EQ(grid.Rows(), (std::vector<int> {4, 5, 6}));
    EXPECT_EQ(grid.ActiveRecord(), 2);

    // A second, smaller window keeps its own rows; the larger one decides the buffer count.
    TLogLink editor(log, 1);
    editor.SetDataSource(&source);
    EXPECT_EQ(editor.Rows(), std::vector<int> {6});
    // Shrinking the grid to 2 sets the buffer count to 2, the larger of the two requests, and
    // keeps rows 5 and 6. Growing it to 5 refills earlier records, 2 to 6, with the current record
    // still 6 at row 4.
    grid.SetBufferCount(2);
    EXPECT_EQ(ds.BufferCount(), 2);
    EXPECT_EQ(grid.Rows(), (std::vector<int> {5, 6}));
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 6);
    grid.SetBufferCount(5);
    EXPECT_EQ(grid.Rows(), (std::vector<int> {2, 3, 4, 5, 6}));
    EXPECT_EQ(grid.ActiveRecord(), 4);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 6);
}

TEST(DataSourceLinks, DetachSafelyInAnyOrder)
{
    std::vector<std::string> log;
    auto ds = std::make_unique<TMemDataSet>();
    MakeNumberedTable(*ds, 2);
    auto source = std::make_unique<TDataSource>(ds.get());
    TLogLink link(log);
    link.SetDataSource(source.get());
    EXPECT_TRUE(link.Active());
    // Destroying the dataset deactivates the link and clears the source's dataset. Destroying the
    // source clears the link's source. Destroying a link removes it from its source.
    ds.reset();
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source->DataSet(), nullptr);
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
    {
        TDataSource other;
        auto temporary = std::make_unique<TLogLink>(log);
        temporary->SetDataSource(&other);
        EXPECT_EQ(other.DataLinkCount(), 1);
        temporary.reset();
        EXPECT_EQ(other.DataLinkCount(), 0);
    }
}

TEST(DataSourceLinks, AutoEditAndReadOnlyLinks)
{
    TMemDataSet ds;
    std::vector<std::string> log;
    TDataSource source(&ds);
    TLogLink link(log);
    link.SetDataSource(&source);
    MakeNumberedTable(ds, 1);
    link.SetReadOnly(true);
    // A read-only link cannot start editing, and neither can any link while AutoEdit is off. With
    // AutoEdit on, link.Edit puts the dataset into edit mode.
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), dsBrowse);
    link.SetReadOnly(false);
    source.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    source.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
}

TEST(DataSourceMasterDetail, DetailFollowsTheMaster)
{
    TMemDataSet orders;
    MakeNumberedTable(orders, 3);
    TDataSource ordersSource(&orders);

    TMemDataSet shots;
    shots.AddTableField("ORDERID", ftInteger);
    shots.AddTableField("SHOT", ftInteger);
    shots.Open();
    // Order n gets n shots numbered order*10+shot, so order 2 has 21 and 22, six shots in all.
    for (int order = 1; order <= 3; ++order)
        for (int shot = 1; shot <= order; ++shot) {
            shots.Append();
            shots.FieldByName("ORDERID").SetAsInteger(order);
            shots.FieldByName("SHOT").SetAsInteger(order * 10 + shot);
            shots.Post();
        }
    int changes = 0;
    shots.AfterScroll = [&](TDataSet&) { ++changes; };
    shots.SetDetailFields("ORDERID");
    shots.SetMasterFields("ID");
    shots.SetMasterSource(&ordersSource);
    // The detail's data source is its master source.
    EXPECT_EQ(shots.GetDataSource(), &ordersSource);

    auto detailShots = [&] {
        std::vector<int> result;
        for (shots.First(); !shots.Eof(); shots.Next())
            result.push_back(shots.FieldByName("SHOT").AsInteger());
        return result;
    };
    // The detail shows only the shots whose ORDERID equals the master's current ID.
    EXPECT_EQ(detailShots(), std::vector<int> {11});
    orders.Next();
    EXPECT_EQ(detailShots(), (std::vector<int> {21, 22}));
    changes = 0;
    // A master scroll refilters the detail with one AfterScroll, and order 3 has three shots.
    orders.Next();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shots.RecordCount(), 3);

    // Changing a master field that is not linked changes nothing in the detail.
    orders.Edit();
    changes = 0;
    orders.FieldByName("NAME").SetAsString("renamed");
    EXPECT_EQ(changes, 0);
    // Editing the linked ID refilters the detail at once, and Cancel restores it.
    orders.FieldByName("ID").SetAsInteger(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shots.RecordCount(), 1);
    orders.Cancel();
    EXPECT_EQ(shots.RecordCount(), 3);

    // A detail cannot become the master of its own master.
    TDataSource shotsSource(&shots);
    // A link loop is refused whichever side tries to make it.
    EXPECT_THROW(orders.SetMasterSource(&shotsSource), EDatabaseError);
    EXPECT_THROW(ordersSource.SetDataSet(&shots), EDatabaseError);

    // Closing the master disables the link: the detail shows every record.
    orders.Close();
    // With the master closed, all six shots show.
    EXPECT_EQ(shots.RecordCount(), 6);
    shots.SetMasterFields("NOPE");
    // A bad master field name makes the master's Open fail.
    EXPECT_THROW(orders.Open(), EDatabaseError);
}
