#pragma once
// Grids of the station's screens.
//
// TGridView shows a table model with two extras that the evaluation screens need:
//   frozen columns  the first FrozenColumns columns (in their shown order) stay in place while
//                   the others scroll sideways;
//   footer rows     the model's last FooterRows rows stand in a strip below the rows, always
//                   visible, scrolling sideways with them (statistics under the values).
// Its column layout (order, widths, visibility) is stored in and loaded from a section of an
// INI file; a value that is missing or does not parse keeps the grid's default for that value.
//
// TDBGrid is a grid over a TDataSetModel that keeps the grid's current row and the dataset's
// current record together; its layout names columns by field name. TStringGrid is a grid of
// texts that the screen fills cell by cell (row 0 holds the column headers), with check boxes,
// cell and font colours and alignments per cell.
#include "platform/ui/DataSetModel.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QTimer;

class QScrollBar;

namespace platform {

class TMemIniFile;

// One column that a stored grid layout names: its index among the grid's column keys, and the
// width and visibility when they parse.
struct TGridLayoutColumn {
    int Column = -1;
    std::optional<int> Width;
    std::optional<bool> Visible;
};

// The columns a layout section names (keys compared ignoring case, line breaks read as blanks),
// in the section's order and each at most once; widths from 0 to 10000 pixels, visibility "1"
// or "0". Anything else is passed over.
std::vector<TGridLayoutColumn> ReadGridLayout(
    const TMemIniFile& file, std::string_view section, const std::vector<std::string>& keys);

// A table view whose first columns can stand still while the others scroll sideways (an
// overlay view shows them).
class TGridTable : public QTableView {
    Q_OBJECT
public:
    explicit TGridTable(QWidget* parent = nullptr);
    ~TGridTable() override;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    using QTableView::edit;

    int FrozenColumns() const { return FFrozenCount; }
    void SetFrozenColumns(int count);
    // The overlay that shows the frozen columns; hidden while there are none.
    QTableView* FrozenView() const { return FFrozen; }
    // Brings the overlay's columns and rows in line with this view's.
    void SyncFrozen();
    // Width of the frozen columns in pixels.
    int FrozenWidth() const;
    // Width the column's shown cells need.
    int ContentWidth(int column) const { return sizeHintForColumn(column); }
    // The message of the last edit the model refused in this view (shown at the cell).
    const QString& LastRefusal() const { return FLastRefusal; }
    // Shows why an input was refused in a note just below the cell (above it in the last
    // rows), and keeps it as LastRefusal. The note stays while the editor closes, the focus
    // moves and the key is let go; it goes after some seconds, when another cell is edited or
    // when the rows scroll. The refusals of the grid's own model come here by themselves.
    void ShowRefusal(const QModelIndex& index, const QString& message);
    // The note (hidden while there is nothing to say).
    QWidget* RefusalNote() const;
    // Hands the text of the cell editor that is open to its cell and closes the editor, as
    // leaving the cell does; false when the model refused the text (the note says why).
    bool CommitEditor();
    // Called when the cursor would leave the last row downwards (Down, or Tab from the last
    // cell); true when it appended a row to go to.
    std::function<bool()> OnAppendRow;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    void UpdateFrozenGeometry();
    void HideRefusal();

    QTableView* FFrozen;
    int FFrozenCount = 0;
    QString FLastRefusal;
    QLabel* FRefusalNote = nullptr;
    QTimer* FRefusalTimer = nullptr;
};

class TGridView : public QWidget {
    Q_OBJECT
public:
    explicit TGridView(QWidget* parent = nullptr);
    ~TGridView() override;

    // The rows of the grid (without the footer), and the footer strip.
    TGridTable* Table() const { return FTable; }
    TGridTable* Footer() const { return FFooter; }

    QAbstractItemModel* Model() const { return FModel; }
    void SetModel(QAbstractItemModel* model);

    int FrozenColumns() const { return FTable->FrozenColumns(); }
    void SetFrozenColumns(int count);
    int FooterRows() const { return FFooterRows; }
    void SetFooterRows(int count);

    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    bool ColumnVisible(int column) const;
    void SetColumnVisible(int column, bool visible);
    // Height of a model row, wherever it stands (rows or footer), and of the header.
    void SetRowHeight(int row, int height);
    void SetHeaderHeight(int height);
    // As narrow as the rows can be: the footer strip follows the rows' width.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // Sizes every column to its contents (rows, footer and header) plus `margin` pixels.
    void AutoSizeColumns(int margin);
    // Column of the model with that layout key (ColumnKeyRole, else the header text; compared
    // ignoring case), or -1.
    // Several columns of one key are "<key>", "<key>#2" ...
    int ColumnOfKey(std::string_view key) const;

    // --- Column layout.
    // The INI section of the layout; empty: <form>_<grid>, from the object names of the form
    // that holds the grid (its window, or the nearest frame: a class named TFr...) and of the
    // grid.
    const std::string& SectionName() const { return FSectionName; }
    void SetSectionName(std::string value) { FSectionName = std::move(value); }
    std::string LayoutSection() const;
    // Reads the layout from the file's section; false when the file cannot be read (the grid
    // keeps its layout).
    bool LoadLayout(const std::string& fileName);
    // Writes the layout into the file's section, keeping every other section; false when the
    // file cannot be read or written (it is left as it was).
    bool StoreLayout(const std::string& fileName) const;
    void LoadLayout(const TMemIniFile& file, std::string_view section);
    void StoreLayout(TMemIniFile& file, std::string_view section) const;

signals:
    // The user ended resizing a column (not the program).
    void ColumnResizedByUser(int column);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitHeaders();
    void SyncColumns();
    void SyncRows();
    void UpdateFooterGeometry();
    void ColumnResized(int column, int oldSize, int newSize);
    void ColumnMoved();
    QString BaseKey(int column) const;
    QString ColumnKey(int column) const;

    TGridTable* FTable;
    TGridTable* FFooter;
    QScrollBar* FScrollBar;
    QAbstractItemModel* FModel = nullptr;
    int FFooterRows = 0;
    std::string FSectionName;
    // Widths of hidden columns, shown again at that width.
    std::map<int, int> FHiddenWidths;
    int FProgramResize = 0;
};

// A grid over the records of a data source. Escape in the rows (no cell being edited) takes
// back the current record's pending insert or edit; a new record nobody filled in is given up
// when the focus leaves the grid for another control of its window.
class TDBGrid : public TGridView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSetModel& DataModel() { return FDataModel; }
    TDataSource* DataSource() const { return FDataModel.DataSource(); }
    void SetDataSource(TDataSource* value) { FDataModel.SetDataSource(value); }
    void SetColumns(std::vector<TGridColumn> columns) { FDataModel.SetColumns(std::move(columns)); }
    // Off where the screen fills the new record in with controls beside the grid.
    bool CancelNewRowOnExit() const { return FCancelNewRowOnExit; }
    void SetCancelNewRowOnExit(bool value) { FCancelNewRowOnExit = value; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DataSetMoved(int row);
    void GridMoved(const QModelIndex& current, const QModelIndex& previous);
    void FocusChanged(QWidget* old, QWidget* now);

    TDataSetModel FDataModel;
    bool FFollowing = false;
    bool FCancelNewRowOnExit = true;
};

// Cells of a string grid: row 0 is the header row, the rows from 1 on are the model's rows
// (grid row r is model row r - 1). A CR in a text breaks the line where it is drawn.
class TStringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TCell {
        std::string Text;
        QColor Background; // invalid: the grid's own (the fixed columns: the button face)
        QColor Foreground;
        Qt::Alignment Alignment = {};
        bool HasCheckBox = false;
        bool Checked = false;
    };

    explicit TStringGridModel(QObject* parent = nullptr);

    // Shape of the grid, the header row included in RowCount; growing keeps the cells.
    int ColCount() const { return FColCount; }
    void SetColCount(int value);
    int RowCount() const { return static_cast<int>(FRows.size()) + 1; }
    void SetRowCount(int value);
    // Inserts an empty row at `row` (from 1; RowCount() appends); the rows from there move down.
    void InsertRow(int row);
    // Columns drawn as fixed (button face background unless a cell has its own colour).
    int FixedCols() const { return FFixedCols; }
    void SetFixedCols(int value);
    // The user may edit the texts of the columns that are not fixed (check boxes can always be
    // toggled).
    bool Editable() const { return FEditable; }
    void SetEditable(bool value) { FEditable = value; }
    // Checks a text the user typed into a cell (column, row with the header as row 0): an
    // empty answer takes it, a message refuses it (the cell keeps its text and the grid shows
    // the message at the cell).
    std::function<std::string(int col, int row, const std::string& text)> OnValidateText;
    // The text a cell shows for the text it holds (rows from 1; the editor gets the held text).
    // None: the held text.
    std::function<std::string(int col, int row, const std::string& text)> OnGetDisplayText;

    // Cells by column and row (row 0: header); out of range reads give an empty cell, writes
    // raise EListError.
    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);
    const TCell& Cell(int col, int row) const;
    void SetCellColor(int col, int row, const QColor& color);
    void SetFontColor(int col, int row, const QColor& color);
    void SetAlignment(int col, int row, Qt::Alignment alignment);
    void SetCheckBox(int col, int row, bool hasCheckBox, bool checked = false);
    bool Checked(int col, int row) const;
    // Empties every cell; the shape stays.
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The user ticked or cleared a check box.
    void CheckToggled(int col, int row);
    // A typed text was refused; `message` says why.
    void InputRefused(const QModelIndex& index, const QString& message);

private:
    TCell& At(int col, int row);
    void CellChanged(int col, int row);

    int FColCount = 0;
    int FFixedCols = 0;
    bool FEditable = false;
    std::vector<TCell> FHeader;
    std::vector<std::vector<TCell>> FRows;
};

class TStringGrid : public TGridView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    TStringGridModel& Cells() { return FCells; }
    // Frozen columns are drawn as fixed columns.
    void SetFixedCols(int count);

private:
    TStringGridModel FCells;
};

} // namespace platform
