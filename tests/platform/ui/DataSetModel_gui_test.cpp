#include "platform/ui/DataSetModel.h"

#include "GuiDriver.h"
#include "platform/rtl/NumFormat.h"
#include "platform/ui/GridView.h"
#include "support/ScriptedPrompts.h"
#include "tests/platform/db/MemDataSet.h"

#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::Prompts;

namespace {

// Shots of an order: number, ID, a value and the valid flag as "1"/"0".
class DataSetModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FShots.AddTableField("Schuss", ftInteger);
        FShots.AddTableField("Kennung", ftString, 20);
        FShots.AddTableField("Wert", ftFloat);
        FShots.AddTableField("Valid", ftString, 1);
        FShots.Open();
        for (int shot = 1; shot <= 5; ++shot)
            FShots.AppendRecord({Variant(shot), Variant("K" + std::to_string(shot)), Variant(shot * 1.25),
                Variant(shot == 3 ? "0" : "1")});
        FShots.First();
        FShots.AfterScroll = [this](TDataSet&) { ++FScrolls; };
        FModel.SetDataSource(&FSource);
        FModel.SetColumns({
            {"Schuss"},
            {"Kennung", "ID"},
            {"Wert", "", "0.00 bar"},
            TGridColumn::CheckBoxColumn("Valid", "1", "0"),
        });
    }

    QString Text(int row, int column) const { return FModel.index(row, column).data().toString(); }

    // The grid shown on the shots with these columns, its window the active one.
    void Show(TDBGrid& grid, std::vector<TGridColumn> columns, int width = 400)
    {
        grid.resize(width, 300);
        grid.SetDataSource(&FSource);
        grid.SetColumns(std::move(columns));
        grid.show();
        QApplication::setActiveWindow(&grid);
    }

    dbtest::TMemDataSet FShots;
    TDataSource FSource {&FShots};
    TDataSetModel FModel;
    int FScrolls = 0;
};

TEST_F(DataSetModelTest, CellsShowEveryRecordWithoutMovingTheDataset)
{
    ASSERT_EQ(FModel.rowCount(), 5);
    ASSERT_EQ(FModel.columnCount(), 4);
    EXPECT_EQ(FModel.headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID"));
    EXPECT_EQ(FModel.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Wert"));
    EXPECT_EQ(FModel.headerData(2, Qt::Horizontal, ColumnKeyRole).toString(), QStringLiteral("Wert"));
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Text(row, 0), QString::number(row + 1));
        EXPECT_EQ(Text(row, 1), QStringLiteral("K%1").arg(row + 1));
        EXPECT_EQ(Text(row, 2), QString::fromStdString(FormatFloat("0.00", (row + 1) * 1.25)) + " bar");
        EXPECT_EQ(FModel.index(row, 3).data(Qt::CheckStateRole).toInt(), row == 2 ? Qt::Unchecked : Qt::Checked);
    }
    EXPECT_EQ(Text(1, 2), QStringLiteral("2,50 bar"));
    EXPECT_TRUE(FModel.index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_TRUE(FModel.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
    // Reading rows neither moved the dataset nor fired its scroll events.
    EXPECT_EQ(FShots.RecNo(), 1);
    EXPECT_EQ(FScrolls, 0);
}

TEST_F(DataSetModelTest, RowsFollowInsertsDeletesFiltersAndLargeDatasets)
{
    FShots.Last();
    FShots.Append();
    EXPECT_EQ(FModel.rowCount(), 6);
    FShots.FieldByName("Schuss").SetAsInteger(6);
    FShots.Post();
    EXPECT_EQ(FModel.rowCount(), 6);
    EXPECT_EQ(Text(5, 0), QStringLiteral("6"));
    FShots.First();
    FShots.Delete();
    EXPECT_EQ(FModel.rowCount(), 5);
    EXPECT_EQ(Text(0, 0), QStringLiteral("2"));

    FShots.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("Schuss").AsInteger() % 2 == 0; };
    FShots.SetFiltered(true);
    ASSERT_EQ(FModel.rowCount(), 3);
    EXPECT_EQ(Text(2, 0), QStringLiteral("6"));
    FShots.Close();
    EXPECT_EQ(FModel.rowCount(), 0);

    // More records than any first window: every one of them is a row.
    dbtest::TMemDataSet large;
    dbtest::MakeNumberedTable(large, 700);
    large.MoveBy(350);
    TDataSource source(&large);
    TDataSetModel model;
    model.SetDataSource(&source);
    ASSERT_EQ(model.rowCount(), 700);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(model.index(699, 1).data().toString(), QStringLiteral("R700"));
    EXPECT_EQ(model.CurrentRow(), 350);
}

TEST_F(DataSetModelTest, GridAndDatasetShareTheCurrentRecord)
{
    TDBGrid grid;
    grid.SetDataSource(&FSource);
    QItemSelectionModel* selection = grid.Table()->selectionModel();
    EXPECT_EQ(selection->currentIndex().row(), 0);
    FShots.MoveBy(3);
    EXPECT_EQ(selection->currentIndex().row(), 3);
    selection->setCurrentIndex(grid.DataModel().index(1, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(FShots.RecNo(), 2);
    EXPECT_EQ(FShots.FieldByName("Kennung").AsString(), "K2");
    EXPECT_EQ(FScrolls, 2);
}

TEST_F(DataSetModelTest, EditsGoThroughTheDatasetAndPostWhenTheRowIsLeft)
{
    ASSERT_TRUE(FModel.setData(FModel.index(2, 1), QStringLiteral("X3")));
    EXPECT_EQ(FShots.State(), dsEdit);
    EXPECT_EQ(FShots.RecNo(), 3);
    EXPECT_EQ(Text(2, 1), QStringLiteral("X3"));
    ASSERT_TRUE(FModel.setData(FModel.index(2, 3), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(FModel.SetCurrentRow(0));
    EXPECT_EQ(FShots.State(), dsBrowse);
    FShots.MoveBy(2);
    EXPECT_EQ(FShots.FieldByName("Kennung").AsString(), "X3");
    EXPECT_EQ(FShots.FieldByName("Valid").AsString(), "1");

    // A text the field refuses changes nothing, and the grid says why in German at the cell.
    TDBGrid grid;
    Show(grid, {{"Schuss", "Nr"}, {"Wert", "Wert"}});
    struct TCase {
        QString Text;
        int Column;
        const char* Message;
    };
    for (const TCase& c : {TCase {QStringLiteral("viel"), 1, "Wert: \u201Eviel\u201C ist keine gültige Zahl."},
             TCase {QStringLiteral("2,5"), 0, "Nr: \u201E2,5\u201C ist keine gültige ganze Zahl."},
             TCase {QStringLiteral("99999999999"), 0, "Nr: \u201E99999999999\u201C liegt außerhalb des erlaubten Bereichs."}}) {
        const QModelIndex cell = grid.DataModel().index(0, c.Column);
        const QString before = cell.data().toString();
        EXPECT_FALSE(grid.DataModel().setData(cell, c.Text)) << c.Message;
        EXPECT_EQ(cell.data().toString(), before);
        EXPECT_EQ(FShots.State(), dsBrowse) << "no edit was begun for it";
        EXPECT_EQ(grid.Table()->LastRefusal().toStdString(), c.Message);
    }

    // Read-only models and columns refuse edits without asking the dataset.
    FModel.SetReadOnly(true);
    EXPECT_FALSE(FModel.flags(FModel.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(FModel.setData(FModel.index(0, 1), QStringLiteral("Y")));
    EXPECT_EQ(FShots.State(), dsBrowse);
}

// What an operator sees after typing a refused value and pressing Return: the editor closes,
// the focus goes back to the table and the key is let go, and the message still stands at the
// cell until some seconds have passed or another cell is edited.
TEST_F(DataSetModelTest, ARefusalTypedWithTheKeyboardStaysInSightAtTheCell)
{
    TDBGrid grid;
    Show(grid, {{"Schuss", "Nr"}, {"Wert", "Wert"}});
    TGridTable* table = grid.Table();
    const auto shown = [](const QString& text) {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->isVisible() && label->text() == text)
                return label;
        return static_cast<QLabel*>(nullptr);
    };
    const auto type = [&](int row, int column, const QString& text) {
        uitest::TypeIntoCell(table, grid.DataModel().index(row, column), text);
    };
    const QString message = QString::fromUtf8("Wert: \u201Eviel\u201C ist keine gültige Zahl.");
    type(1, 1, QStringLiteral("viel"));
    QLabel* note = shown(message);
    ASSERT_NE(note, nullptr) << "the message went with the editor";
    EXPECT_EQ(table->LastRefusal(), message);
    EXPECT_EQ(FShots.FieldByName("Wert").AsFloat(), 2.5) << "nothing stored";
    // Below the cell, inside the table.
    const QRect cell = table->visualRect(grid.DataModel().index(1, 1));
    const QPoint at = note->mapToGlobal(QPoint(0, 0)) - table->viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(at.y(), cell.bottom() + 1);
    EXPECT_EQ(at.x(), cell.left());
    // The next edit takes it away.
    type(2, 1, QStringLiteral("3,5"));
    EXPECT_EQ(shown(message), nullptr);
    EXPECT_EQ(FShots.FieldByName("Wert").AsFloat(), 3.5);
}

// A key typed into a cell that is not being edited opens its editor and replaces the cell's
// text, whether the cell has a pick list or not; the value stored is what was typed.
TEST_F(DataSetModelTest, TypingIntoACellReplacesItsText)
{
    TDBGrid grid;
    TGridColumn liste("Kennung", "ID");
    liste.PickList = {"K2", "ms"};
    Show(grid, {std::move(liste), {"Valid", "Gültig"}});
    TGridTable* table = grid.Table();
    struct TCase {
        int Row;
        int Column;
        const char* Field;
        const char* Typed;
    };
    // K2 stands in the list, K4 does not; Valid has no list.
    for (const TCase& c : {TCase {1, 0, "Kennung", "ms"}, TCase {1, 0, "Kennung", "ab"}, TCase {3, 0, "Kennung", "ms"},
             TCase {3, 1, "Valid", "x"}}) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Typed);
        table->setFocus();
        table->setCurrentIndex(grid.DataModel().index(c.Row, c.Column));
        uitest::TypeKeys(&grid, QString::fromLatin1(c.Typed));
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, table) << "no editor opened";
        uitest::PressKey(editor, Qt::Key_Return);
        uitest::Spin(10);
        EXPECT_EQ(FShots.FieldByName(c.Field).AsString(), c.Typed);
    }
}

// A cell's editor takes no more characters than its field holds, with a pick list or without;
// a longer text set into the cell another way is refused whole rather than cut.
TEST_F(DataSetModelTest, ATextLongerThanItsFieldIsNeitherTypedNorCut)
{
    TDBGrid grid;
    TGridColumn liste("Kennung", "Liste");
    liste.PickList = {"K2", "ms"};
    Show(grid, {{"Kennung", "ID"}, std::move(liste), {"Valid", "Gültig"}, {"Wert"}}, 500);
    TGridTable* table = grid.Table();
    const QString lang = QStringLiteral("K123456789012345678901234");
    struct TCase {
        int Column;
        const char* Field;
        int Limit;
    };
    for (const TCase& c : {TCase {0, "Kennung", 20}, TCase {1, "Kennung", 20}, TCase {2, "Valid", 1}}) {
        SCOPED_TRACE(c.Column);
        QLineEdit* editor = nullptr;
        uitest::WriteIntoCellEditor(table, grid.DataModel().index(1, c.Column), lang, &editor);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), c.Limit);
        uitest::PressKey(editor, Qt::Key_Return);
        uitest::Spin(10);
        EXPECT_EQ(FShots.FieldByName(c.Field).AsString(), lang.left(c.Limit).toStdString());

        const QModelIndex cell = grid.DataModel().index(2, c.Column);
        ASSERT_TRUE(grid.DataModel().SetCurrentRow(2));
        const std::string before = FShots.FieldByName(c.Field).AsString();
        const QString over = lang.left(c.Limit + 1);
        EXPECT_FALSE(grid.DataModel().setData(cell, over));
        EXPECT_EQ(FShots.FieldByName(c.Field).AsString(), before);
        EXPECT_EQ(FShots.State(), dsBrowse);
        EXPECT_EQ(table->LastRefusal().toStdString(),
            grid.DataModel().headerData(c.Column, Qt::Horizontal).toString().toStdString() + ": \u201E"
                + over.toStdString() + "\u201C ist länger als die " + std::to_string(c.Limit) + " Zeichen des Feldes.");
        EXPECT_TRUE(grid.DataModel().setData(cell, lang.left(c.Limit)));
        EXPECT_EQ(FShots.FieldByName(c.Field).AsString(), lang.left(c.Limit).toStdString());
        FShots.Cancel();
    }
    // A field without such a limit keeps the editor's own.
    QLineEdit* editor = nullptr;
    uitest::WriteIntoCellEditor(table, grid.DataModel().index(0, 3), QStringLiteral("1"), &editor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 32767);
}

// A new record that nobody filled in is given up wherever the operator leaves it, also when a
// new-record rule gave it a value; one filled in is posted when another row is chosen, and the
// grid then stands on the record chosen although the rows moved. Escape takes back any pending
// change of an editable grid and is left to the window otherwise.
TEST_F(DataSetModelTest, ANewRecordNobodyFilledInIsGivenUpWhereverItIsLeft)
{
    FShots.AfterInsert = [](TDataSet& d) { d.FieldByName("Valid").SetAsString("1"); };
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new TDBGrid(&window);
    auto* beside = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(beside);
    grid->SetDataSource(&FSource);
    grid->SetColumns({{"Schuss"}, {"Kennung", "ID"}});
    window.show();
    QApplication::setActiveWindow(&window);
    TGridTable* table = grid->Table();
    QLineEdit elsewhere; // another window
    elsewhere.show();
    const auto kennung = [&] { return FShots.FieldByName("Kennung").AsString(); };
    // A new record before K2: the rows are K1, new, K2, K3, K4, K5.
    const auto insert = [&] {
        QApplication::setActiveWindow(&window);
        table->setFocus();
        FShots.First();
        FShots.Next();
        const int rows = grid->DataModel().rowCount();
        FShots.Insert();
        QApplication::processEvents();
        ASSERT_EQ(FShots.State(), dsInsert);
        ASSERT_EQ(grid->DataModel().rowCount(), rows + 1);
    };
    // A click on a row, as the mouse gives it.
    const auto klick = [&](int row) {
        const QPoint at = table->visualRect(grid->DataModel().index(row, 1)).center();
        const QPoint global = table->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &release);
        QApplication::processEvents();
    };
    struct TCase {
        const char* Leave;
        std::function<void()> Action;
        std::string Current;
    };
    const TCase cases[] = {
        {"Escape", [&] { uitest::PressKey(table, Qt::Key_Escape); }, "K2"},
        {"another row", [&] { klick(3); }, "K3"},
        {"another control", [&] { beside->setFocus(); }, "K2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Leave);
        insert();
        c.Action();
        EXPECT_EQ(FShots.State(), dsBrowse);
        EXPECT_EQ(FShots.RecordCount(), 5) << "nothing posted";
        EXPECT_EQ(kennung(), c.Current);
        EXPECT_EQ(table->currentIndex().row(), FShots.RecNo() - 1);
        EXPECT_EQ(table->selectionModel()->selectedIndexes(), (QModelIndexList {table->currentIndex()}))
            << "only the record's row is marked";
        EXPECT_TRUE(window.isVisible());
    }

    // Another window (a message, a dialog) leaves the new record as it is.
    insert();
    elsewhere.activateWindow();
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus();
    EXPECT_EQ(FShots.State(), dsInsert);
    QApplication::setActiveWindow(&window);
    table->setFocus();
    EXPECT_EQ(FShots.State(), dsInsert);

    // Filled in, it is posted when another row is chosen: the grid stands on that row's record.
    ASSERT_TRUE(grid->DataModel().setData(grid->DataModel().index(1, 1), QStringLiteral("NEU")));
    beside->setFocus();
    EXPECT_EQ(FShots.State(), dsInsert) << "filled in: left for the screen to post";
    table->setFocus();
    const QString chosen = grid->DataModel().index(4, 1).data().toString();
    table->selectionModel()->setCurrentIndex(grid->DataModel().index(4, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(FShots.State(), dsBrowse);
    EXPECT_EQ(FShots.RecordCount(), 6);
    EXPECT_EQ(QString::fromStdString(kennung()), chosen);
    EXPECT_EQ(table->currentIndex().row(), FShots.RecNo() - 1);

    // Escape takes back a filled-in record and an edit alike.
    insert();
    ASSERT_TRUE(grid->DataModel().setData(grid->DataModel().index(1, 1), QStringLiteral("WEG")));
    uitest::PressKey(table, Qt::Key_Escape);
    EXPECT_EQ(FShots.State(), dsBrowse);
    EXPECT_EQ(FShots.RecordCount(), 6);
    ASSERT_TRUE(grid->DataModel().setData(grid->DataModel().index(0, 1), QStringLiteral("X1")));
    uitest::PressKey(table, Qt::Key_Escape);
    EXPECT_EQ(FShots.State(), dsBrowse);
    FShots.First();
    EXPECT_EQ(kennung(), "K1");
    EXPECT_TRUE(window.isVisible());

    // With nothing pending, or in a read-only grid, Escape is the window's.
    grid->DataModel().SetReadOnly(true);
    FShots.Insert();
    uitest::PressKey(table, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(FShots.State(), dsInsert);
    FShots.Cancel();
}

TEST_F(DataSetModelTest, CellStylesReadTheRowsOwnRecord)
{
    FModel.OnGetCellStyle = [](int, int, TField* field, TCellStyle& style) {
        if (field->DataSet()->FieldByName("Valid").AsString() == "0") {
            style.Background = Qt::lightGray;
            style.Foreground = Qt::gray;
        }
    };
    for (int row = 0; row < 5; ++row) {
        const QVariant background = FModel.index(row, 1).data(Qt::BackgroundRole);
        EXPECT_EQ(background.isValid(), row == 2) << row;
        if (row == 2) {
            EXPECT_EQ(background.value<QColor>(), QColor(Qt::lightGray));
        }
    }
    EXPECT_EQ(FShots.RecNo(), 1);
}

} // namespace
