#include "lib/KNGDBControls.h"

#include "platform/db/DataSet.h"
#include "support/ScriptedPrompts.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vxlib;
using platform::TPromptKind;
using testsupport::Prompts;

namespace {

const TKNGNavBtnSet AllButtons = TKNGNavBtnSet::FromBits((1u << NavButtonCount) - 1);

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::MakeNumberedTable(FTable, 5);
        FBar.SetVisibleButtons(AllButtons);
        FBar.SetDataSource(&FSource);
        FBar.AfterAction = [this](TKNGDBNavigator&, TKNGNavBtns button) { FAfter.push_back(button); };
    }

    // The buttons of the list that are enabled, as a text of 0 and 1.
    std::string Enabled(std::initializer_list<TKNGNavBtns> buttons) const
    {
        std::string result;
        for (TKNGNavBtns button : buttons)
            result += FBar.Button(button).isEnabled() ? '1' : '0';
        return result;
    }

    dbtest::TMemDataSet FTable;
    platform::TDataSource FSource {&FTable};
    TKNGDBNavigator FBar;
    std::vector<TKNGNavBtns> FAfter;
};

TEST_F(NavigatorTest, ButtonsFollowTheDatasetsState)
{
    const auto moving = {nbFirst, nbPrior, nbNext, nbLast};
    const auto editing = {nbInsert, nbCopyRecord, nbEdit, nbPost, nbCancel, nbDelete};
    const auto printing = {nbPrintList, nbExport, nbSearch, nbProgEnde};
    EXPECT_EQ(Enabled(moving), "0011"); // on the first record
    EXPECT_EQ(Enabled(editing), "111001");
    EXPECT_EQ(Enabled(printing), "1111");
    FTable.Last();
    EXPECT_EQ(Enabled(moving), "1100");
    FTable.Edit();
    EXPECT_EQ(Enabled(editing), "100111");
    FTable.Cancel();
    EXPECT_TRUE(FBar.EnabledButtons().Contains(nbEdit));

    FTable.First();
    while (!FTable.IsEmpty())
        FTable.Delete();
    EXPECT_EQ(Enabled({nbDelete, nbPrintList, nbPrintrecord, nbEditReport, nbExport, nbSearch}), "000001");

    FTable.Close();
    EXPECT_TRUE(FBar.EnabledButtons().Empty());
    FTable.SetReadOnly(true);
    FTable.Open();
    EXPECT_EQ(Enabled(editing), "000000");
    FBar.setEnabled(false);
    EXPECT_TRUE(FBar.EnabledButtons().Empty());
}

TEST_F(NavigatorTest, ClicksRunBeforeTheActionThenAfter)
{
    // BeforeAction may change the button: First becomes Last.
    FBar.BeforeAction = [](TKNGDBNavigator&, TKNGNavBtns& button, bool&) {
        if (button == nbFirst)
            button = nbLast;
    };
    FBar.Click(nbFirst);
    EXPECT_EQ(FTable.FieldByName("ID").AsInteger(), 5);
    EXPECT_EQ(FAfter, std::vector<TKNGNavBtns> {nbLast});

    // ... or refuse it; AfterAction still runs.
    FBar.BeforeAction = [](TKNGDBNavigator&, TKNGNavBtns&, bool& process) { process = false; };
    FBar.Click(nbDelete);
    EXPECT_EQ(FTable.RecordCount(), 5);
    EXPECT_EQ(FAfter.back(), nbDelete);
    FBar.BeforeAction = nullptr;

    // Deleting asks first; "no" deletes nothing and skips InterAction.
    int inter = 0;
    FBar.InterAction = [&](TKNGDBNavigator&, TKNGNavBtns&) { ++inter; };
    Prompts().ExpectMessageBox("Möchten Sie die Datensätze löschen ?", platform::mrNo);
    FBar.Click(nbDelete);
    EXPECT_EQ(FTable.RecordCount(), 5);
    EXPECT_EQ(inter, 0);
    Prompts().ExpectMessageBox("Möchten Sie die Datensätze löschen ?", platform::mrYes);
    FBar.Click(nbDelete);
    EXPECT_EQ(FTable.RecordCount(), 4);
    EXPECT_EQ(inter, 1);

    // The set buttons jump MoveBySet records; less than 2 is refused.
    FBar.SetMoveBySet(2);
    FTable.First();
    FBar.Click(nbNextSet);
    EXPECT_EQ(FTable.RecNo(), 3);
    EXPECT_THROW(FBar.SetMoveBySet(1), platform::Exception);
    EXPECT_EQ(FBar.MoveBySet(), 2);

    // A cancel that must be confirmed.
    FBar.ConfirmCancel = true;
    FBar.Click(nbEdit);
    Prompts().ExpectMessageBox("Möchten Sie die Änderungen am Datensatz verwerfen ?", platform::mrNo);
    FBar.Click(nbCancel);
    EXPECT_EQ(FTable.State(), platform::dsEdit);
    FBar.Click(nbPost);
    EXPECT_EQ(FTable.State(), platform::dsBrowse);

    // Without an active data source only AfterAction runs.
    FTable.Close();
    FAfter.clear();
    FBar.Click(nbFirst);
    EXPECT_EQ(FAfter, std::vector<TKNGNavBtns> {nbFirst});
}

// Answers the bar's question "Ja" after something else ran while it was open, as a timer or
// another handler can.
struct TAnswerAfter : platform::TPromptService {
    std::function<void()> Meanwhile;
    std::vector<std::string> Asked;
    platform::TPromptAnswer Prompt(const platform::TPromptRequest& request) override
    {
        Asked.push_back(request.Text);
        if (Meanwhile)
            Meanwhile();
        return {platform::mrYes, {}};
    }
};

// The answer holds for the dataset and the record it was asked about: when they went or changed
// while the question was open, "Ja" does nothing.
TEST_F(NavigatorTest, AnAnswerActsOnlyOnWhatItWasAskedAbout)
{
    FBar.ConfirmCancel = true;
    auto table = std::make_unique<dbtest::TMemDataSet>();
    dbtest::TMemDataSet other;
    dbtest::MakeNumberedTable(other, 5);
    TAnswerAfter answer;
    platform::TPromptServiceScope scope(answer);
    struct TCase {
        const char* Name;
        TKNGNavBtns Button;
        std::function<void()> Meanwhile;
        int RecordsLeft; // -1: the dataset is gone
        bool Editing;
    };
    const TCase cases[] = {
        {"nothing", nbDelete, [] {}, 4, false},
        {"freed", nbDelete, [&] { table.reset(); }, -1, false},
        {"opened again", nbDelete, [&] { table->Close(); table->Open(); }, 5, false},
        {"moved", nbDelete, [&] { table->Prior(); }, 5, false},
        {"another dataset", nbDelete, [&] { FSource.SetDataSet(&other); }, 5, false},
        {"cancel, nothing", nbCancel, [] {}, 5, false},
        {"cancel, edits another", nbCancel, [&] { table->Post(); table->Prior(); table->Edit(); }, 5, true},
        {"cancel, freed", nbCancel, [&] { table.reset(); }, -1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        table = std::make_unique<dbtest::TMemDataSet>();
        dbtest::MakeNumberedTable(*table, 5);
        FSource.SetDataSet(table.get());
        table->MoveBy(3); // r4
        if (c.Button == nbCancel)
            FBar.Click(nbEdit);
        answer.Meanwhile = c.Meanwhile;
        FAfter.clear();
        FBar.Click(c.Button);
        ASSERT_EQ(answer.Asked.size(), 1u);
        answer.Asked.clear();
        EXPECT_EQ(FAfter, std::vector<TKNGNavBtns> {c.Button});
        EXPECT_EQ(other.RecordCount(), 5);
        if (c.RecordsLeft < 0) {
            EXPECT_EQ(FSource.DataSet(), nullptr);
            continue;
        }
        EXPECT_EQ(table->RecordCount(), c.RecordsLeft);
        if (c.RecordsLeft == 4) {
            table->First();
            for (int id : {1, 2, 3, 5}) {
                EXPECT_EQ(table->FieldByName("ID").AsInteger(), id);
                table->Next();
            }
        }
        EXPECT_EQ(table->State() == platform::dsEdit, c.Editing);
        table->Cancel();
    }

    // The bar itself freed while its question is open: it does nothing more.
    table = std::make_unique<dbtest::TMemDataSet>();
    dbtest::MakeNumberedTable(*table, 5);
    FSource.SetDataSet(table.get());
    auto* bar = new TKNGDBNavigator;
    bar->SetDataSource(&FSource);
    int after = 0;
    bar->AfterAction = [&](TKNGDBNavigator&, TKNGNavBtns) { ++after; };
    answer.Meanwhile = [bar] { delete bar; };
    bar->Click(nbDelete);
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(after, 0);
    FSource.SetDataSet(&FTable);
}

// A handler that runs before the action (BeforeAction, and InterAction before a delete) may let
// the dataset go, as a screen left from its question does: the built-in action is then not run,
// on nothing or on another dataset, and AfterAction still is.
TEST_F(NavigatorTest, AHandlerThatLetsTheDatasetGoStopsTheAction)
{
    FBar.ConfirmDelete = false;
    std::unique_ptr<dbtest::TMemDataSet> table;
    dbtest::TMemDataSet other;
    dbtest::MakeNumberedTable(other, 5);
    std::function<void()> meanwhile;
    struct TCase {
        const char* Name;
        std::function<void()> Meanwhile;
        bool Gone; // the dataset was freed
    };
    const TCase cases[] = {
        {"data source dropped", [&] { FBar.SetDataSource(nullptr); }, false},
        {"freed", [&] { table.reset(); }, true},
        {"closed", [&] { table->Close(); }, false},
        {"another dataset", [&] { FSource.SetDataSet(&other); }, false},
    };
    for (const bool inter : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (inter ? " in InterAction" : " in BeforeAction"));
            table = std::make_unique<dbtest::TMemDataSet>();
            dbtest::MakeNumberedTable(*table, 5);
            FSource.SetDataSet(table.get());
            FBar.SetDataSource(&FSource);
            FBar.BeforeAction = nullptr;
            FBar.InterAction = nullptr;
            if (inter)
                FBar.InterAction = [&](TKNGDBNavigator&, TKNGNavBtns&) { c.Meanwhile(); };
            else
                FBar.BeforeAction = [&](TKNGDBNavigator&, TKNGNavBtns&, bool&) { c.Meanwhile(); };
            FAfter.clear();
            FBar.Click(nbDelete);
            EXPECT_EQ(FAfter, std::vector<TKNGNavBtns> {nbDelete});
            EXPECT_EQ(other.RecordCount(), 5);
            if (c.Gone)
                continue;
            if (!table->Active())
                table->Open();
            EXPECT_EQ(table->RecordCount(), 5);
        }
    }

    // The bar itself freed by its handler: it does nothing more.
    FSource.SetDataSet(&FTable);
    auto* bar = new TKNGDBNavigator;
    bar->SetDataSource(&FSource);
    int after = 0;
    bar->AfterAction = [&](TKNGDBNavigator&, TKNGNavBtns) { ++after; };
    bar->BeforeAction = [bar](TKNGDBNavigator&, TKNGNavBtns&, bool&) { delete bar; };
    bar->Click(nbNext);
    EXPECT_EQ(FTable.RecNo(), 1);
    EXPECT_EQ(after, 0);
}

// A held moving button clicks again every 100 ms. Under the question its click opens (a modal
// window, which takes the mouse and its release) the repeat must not click again, nor go on
// once the question is answered; a refused click is not given again either.
TEST_F(NavigatorTest, AHeldButtonAsksOncePerPress)
{
    FBar.show();
    QToolButton& next = FBar.Button(nbNext);
    int asked = 0;
    bool downUnderQuestion = false;
    FBar.BeforeAction = [&](TKNGDBNavigator&, TKNGNavBtns&, bool&) {
        if (++asked > 1)
            return;
        QDialog question(&FBar);
        QTimer::singleShot(0, &question, [&] {
            emit next.clicked(); // the repeat's next tick
            downUnderQuestion = next.isDown();
            question.reject();
        });
        question.exec();
    };
    FTable.First();
    next.setDown(true); // held: the repeat runs
    emit next.clicked();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(downUnderQuestion);
    EXPECT_FALSE(next.isDown());
    EXPECT_EQ(FTable.RecNo(), 2);

    // Without a question the repeat goes on while the button is held, unless the click is refused.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "moved");
        FBar.BeforeAction = [refuse](TKNGDBNavigator&, TKNGNavBtns&, bool& process) { process = !refuse; };
        next.setDown(true);
        emit next.clicked();
        EXPECT_EQ(next.isDown(), !refuse);
        next.setDown(false);
    }
}

TEST_F(NavigatorTest, CopiesKeepNewRecordDefaultsAndBookmarksComeBack)
{
    dbtest::TMemDataSet orders;
    orders.AddTableField("Nr", platform::ftAutoInc);
    orders.AddTableField("Auftrag", platform::ftString, 20);
    orders.AddTableField("Status", platform::ftString, 1);
    orders.OnNewRecord = [](platform::TDataSet& d) { d.FieldByName("Status").SetAsString("0"); };
    orders.Open();
    orders.Append();
    orders.FieldByName("Nr").SetAsInteger(7);
    orders.FieldByName("Auftrag").SetAsString("A-7");
    orders.FieldByName("Status").SetAsString("1");
    orders.Post();
    platform::TDataSource source(&orders);
    FBar.SetDataSource(&source);
    FBar.Click(nbCopyRecord);
    EXPECT_EQ(orders.State(), platform::dsInsert);
    EXPECT_EQ(orders.FieldByName("Auftrag").AsString(), "A-7");
    EXPECT_EQ(orders.FieldByName("Status").AsString(), "0"); // the default stays
    EXPECT_TRUE(orders.FieldByName("Nr").IsNull()); // auto-increment not copied
    orders.Cancel();

    FBar.SetDataSource(&FSource);
    FTable.MoveBy(2);
    FBar.Click(nbSetBookmark);
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "011");
    FTable.Last();
    FBar.Click(nbGotoBookmark);
    EXPECT_EQ(FTable.RecNo(), 3);
    FBar.Click(nbClearBookmark);
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "100");

    // The bookmarked record deleted through the bar: the bookmark goes with it.
    FBar.ConfirmDelete = false;
    FTable.First();
    FBar.Click(nbSetBookmark);
    FBar.Click(nbDelete);
    EXPECT_FALSE(FBar.HasBookmark());
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "100");
    // Another record's bookmark stays; deleted elsewhere, "Gehe zu Merker" says so and forgets it.
    FTable.Last();
    FBar.Click(nbSetBookmark);
    FTable.First();
    FBar.Click(nbDelete);
    EXPECT_TRUE(FBar.HasBookmark());
    FTable.Last();
    FTable.Delete();
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Der gemerkte Datensatz existiert nicht mehr.");
    FBar.Click(nbGotoBookmark);
    EXPECT_FALSE(FBar.HasBookmark());
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "100");
    EXPECT_EQ(FTable.RecordCount(), 2);

    FTable.OnFilterRecord = [](platform::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() > 2; };
    FTable.SetFiltered(true);
    EXPECT_EQ(Enabled({nbEnterFilter, nbCancelFilter}), "01");
    FBar.Click(nbCancelFilter);
    EXPECT_FALSE(FTable.Filtered());
    EXPECT_EQ(Enabled({nbEnterFilter, nbCancelFilter}), "10");
}

// A bookmark whose record a filter or the master record hides is kept: "Gehe zu Merker" says so
// and goes there once the record shows again.
TEST_F(NavigatorTest, ABookmarkOfAHiddenRecordWaitsUntilItShows)
{
    dbtest::TMemDataSet master;
    dbtest::MakeNumberedTable(master, 2);
    platform::TDataSource masterSource(&master);
    FTable.SetMasterSource(&masterSource);
    FTable.SetMasterFields("ID");
    FTable.SetDetailFields("ID");
    enum THide { Filter, Master };
    for (THide hide : {Filter, Master}) {
        SCOPED_TRACE(hide);
        FTable.SetMasterSource(hide == Master ? &masterSource : nullptr);
        master.First();
        FTable.Last();
        if (hide == Master)
            master.Last(); // the detail shows ID 2
        FBar.Click(nbSetBookmark);
        const int marked = FTable.FieldByName("ID").AsInteger();
        if (hide == Filter) {
            FTable.OnFilterRecord = [](platform::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() == 1; };
            FTable.SetFiltered(true);
        } else {
            master.First();
        }
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Der gemerkte Datensatz ist durch den Filter ausgeblendet.");
        FBar.Click(nbGotoBookmark);
        EXPECT_TRUE(FBar.HasBookmark());
        EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "011");
        EXPECT_EQ(FTable.FieldByName("ID").AsInteger(), 1);
        if (hide == Filter)
            FBar.Click(nbCancelFilter);
        else
            master.Last();
        FTable.First();
        FBar.Click(nbGotoBookmark);
        EXPECT_EQ(FTable.FieldByName("ID").AsInteger(), marked);
        FBar.Click(nbClearBookmark);
    }
}

// The bookmark is a record id: it goes when its dataset closes (to be emptied, or opened on
// another table) or the data source shows another dataset, and while a record is being
// inserted there is none to set.
TEST_F(NavigatorTest, TheBookmarkGoesWithItsDatasetsOpening)
{
    FTable.MoveBy(2);
    FBar.Click(nbSetBookmark);
    FBar.setEnabled(false); // the bar alone: the dataset is watched still
    FBar.setEnabled(true);
    EXPECT_TRUE(FBar.HasBookmark());
    FTable.Close();
    FTable.Open();
    EXPECT_FALSE(FBar.HasBookmark());
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "100");
    // The data source given another dataset (it tells its links nothing while both are open).
    dbtest::TMemDataSet other;
    dbtest::MakeNumberedTable(other, 5);
    FTable.MoveBy(2);
    FBar.Click(nbSetBookmark);
    FSource.SetDataSet(&other);
    other.Last();
    FBar.Click(nbGotoBookmark);
    EXPECT_EQ(other.FieldByName("ID").AsInteger(), 5);
    EXPECT_FALSE(FBar.HasBookmark());
    FSource.SetDataSet(&FTable);

    FBar.Click(nbInsert);
    FBar.Click(nbSetBookmark);
    EXPECT_FALSE(FBar.HasBookmark());
    EXPECT_EQ(Enabled({nbSetBookmark, nbGotoBookmark, nbClearBookmark}), "100");
}

TEST_F(NavigatorTest, LayoutHintsAndKeyboard)
{
    // One gap before the editing group, two before the end button.
    FBar.SetVisibleButtons({nbFirst, nbInsert, nbProgEnde});
    EXPECT_EQ(FBar.MinimumBarSize().width(), 3 * 24 + 3 * FBar.GroupSpace() + 2);
    EXPECT_GE(FBar.width(), FBar.MinimumBarSize().width());
    const QRect first = FBar.Button(nbFirst).geometry();
    const QRect insert = FBar.Button(nbInsert).geometry();
    const QRect end = FBar.Button(nbProgEnde).geometry();
    EXPECT_EQ(insert.left() - first.right() - 1, FBar.GroupSpace());
    EXPECT_EQ(end.left() - insert.right() - 1, 2 * FBar.GroupSpace());
    FBar.SetOrientation(orVertical);
    EXPECT_GT(FBar.height(), FBar.width());

    std::vector<std::string> hints(3);
    hints[2] = "zurück";
    FBar.SetHints(hints);
    EXPECT_EQ(FBar.Button(nbFirst).toolTip(), QStringLiteral("Erster Datensatz"));
    EXPECT_EQ(FBar.Button(nbPrior).toolTip(), QStringLiteral("zurück"));

    // The arrow keys move the mark over the shown buttons only; Space clicks.
    FBar.SetOrientation(orHorizontal);
    FBar.SetVisibleButtons({nbFirst, nbNext, nbLast, nbProgEnde});
    uitest::PressKey(&FBar, Qt::Key_Right);
    EXPECT_EQ(FBar.FocusedButton(), nbNext);
    uitest::PressKey(&FBar, Qt::Key_Right);
    uitest::PressKey(&FBar, Qt::Key_Right);
    EXPECT_EQ(FBar.FocusedButton(), nbProgEnde);
    uitest::PressKey(&FBar, Qt::Key_Left);
    EXPECT_EQ(FBar.FocusedButton(), nbLast);
    uitest::PressKey(&FBar, Qt::Key_Space);
    EXPECT_EQ(FTable.RecNo(), 5);
    EXPECT_EQ(FAfter, std::vector<TKNGNavBtns> {nbLast});
    EXPECT_TRUE(FBar.Button(nbNext).autoRepeat());
    EXPECT_EQ(FBar.Button(nbNext).autoRepeatDelay(), 400);
}

// The control that takes the focus after insert and edit may go away before the bar does.
TEST_F(NavigatorTest, FocusesItsEditUntilTheEditGoesAway)
{
    QWidget form;
    FBar.setParent(&form);
    auto* edit = new QLineEdit(&form);
    FBar.FocusEditControl = edit;
    FBar.Click(nbEdit);
    EXPECT_EQ(form.focusWidget(), edit);
    FTable.Cancel();
    delete edit;
    EXPECT_EQ(FBar.FocusEditControl, nullptr);
    FBar.Click(nbInsert);
    EXPECT_EQ(FTable.State(), platform::dsInsert);
    FTable.Cancel();
    FBar.setParent(nullptr);
}

// Aligned to a side of its parent the bar turns to run along it, and follows the parent's size.
TEST_F(NavigatorTest, AlignmentTurnsTheBarAndFollowsTheParent)
{
    QWidget form;
    form.resize(400, 200);
    FBar.setParent(&form);
    FBar.SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
    form.show();
    const int thickness = FBar.height();

    FBar.SetAlign(alLeft);
    EXPECT_EQ(FBar.Orientation(), orVertical);
    EXPECT_EQ(FBar.geometry(), QRect(0, 0, thickness, 200));
    form.resize(400, 260);
    EXPECT_EQ(FBar.geometry(), QRect(0, 0, thickness, 260));
    EXPECT_EQ(FBar.Button(nbLast).geometry().bottom(), 260 - 2) << "the buttons share the whole height";

    FBar.SetAlign(alRight);
    EXPECT_EQ(FBar.geometry(), QRect(400 - thickness, 0, thickness, 260));
    FBar.SetAlign(alBottom);
    EXPECT_EQ(FBar.Orientation(), orHorizontal);
    EXPECT_EQ(FBar.geometry(), QRect(0, 260 - thickness, 400, thickness));
    FBar.SetAlign(alTop);
    EXPECT_EQ(FBar.Orientation(), orHorizontal);
    EXPECT_EQ(FBar.geometry(), QRect(0, 0, 400, thickness));

    // Not aligned, it takes the length its buttons need and stays where it is.
    FBar.SetAlign(alNone);
    const QRect unaligned = FBar.geometry();
    EXPECT_EQ(unaligned.width(), 4 * FBar.Button(nbFirst).width() + 2);
    form.resize(500, 300);
    EXPECT_EQ(FBar.geometry(), unaligned);
    FBar.setParent(nullptr);
}

} // namespace

namespace {

// Every button shows a picture of its own, drawn without any font (a symbol no installed font
// holds would come out as an empty box), and its hint.
TEST_F(NavigatorTest, EveryButtonShowsAPictureOfItsOwn)
{
    std::vector<QImage> pictures;
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto button = static_cast<TKNGNavBtns>(i);
        SCOPED_TRACE(DefaultNavHint(button));
        const QImage picture = FBar.Button(button).icon().pixmap(20, 20).toImage();
        ASSERT_FALSE(picture.isNull());
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                drawn += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GE(drawn, 12) << "an empty picture";
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << "two buttons look alike";
        pictures.push_back(picture);
        EXPECT_EQ(FBar.Button(button).toolTip().toStdString(), DefaultNavHint(button));
    }
}

} // namespace
