/*
 * Table views for record and string grids. TGridTable is a QTableView with three additions: an
 * overlay view that keeps the leading columns in place while the rest scrolls sideways, a
 * pick-list delegate, and a note that shows refused input. TGridView stacks a rows table over a
 * footer table that shows the model's last rows. Both tables use one model and one selection
 * model, and one outer horizontal scroll bar moves them together; columns are mirrored from rows
 * to footer after every resize, move or reshape. TDBGrid keeps the selection and the dataset's
 * current record in step both ways. TStringGridModel stores cells with grid row 0 as the header.
 * Column layouts are read from and written to INI sections.
 */
#include "platform/ui/GridView.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace platform {

namespace {

// Widths a stored layout may set; anything else keeps the default.
constexpr int MaxColumnWidth = 10000;
// Column entries read from a layout section at the most.
constexpr int MaxLayoutColumns = 1000;


// A column key as it can stand in an INI value: line breaks become blanks.
QString KeyText(QString key)
{
    // Only the ends are trimmed: "Min\r\nMax" becomes "Min  Max" with two blanks.
    key.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return key.trimmed();
}

// Cells with a pick list are edited with a drop-down list of its values, in which any other
// value can be typed as well; a typed text is taken as typed. The editor opens on the cell's
// value (the list entry of its stored or its shown text, else the text itself), selected, so
// that the key that opened it replaces the value as in every other cell; a value the user left
// as it was is not written back.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A cell without a pick list gets the standard editor.
        const QStringList items = index.data(PickListRole).toStringList();
        if (items.isEmpty()) {
            QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
            if (auto* line = qobject_cast<QLineEdit*>(editor))
                LimitText(*line, index);
            return editor;
        }
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("PickList"));
        combo->setEditable(true);
        // A typed text is not added to the list as a new entry.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The typed text stays as typed: no completion to a longer entry ("bar" to "bar/ms").
        combo->setCompleter(nullptr);
        combo->addItems(items);
        if (QLineEdit* line = combo->lineEdit())
            LimitText(*line, index);
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // The property is unset only on the first fill of this editor, so a later refill keeps
            // the user's selection as it is.
            const bool opening = !combo->property(OpenedWith).isValid();
            const QString stored = index.data(Qt::EditRole).toString();
            // The stored text is tried first, then the shown text; a value in neither is set as
            // the edit text.
            int at = combo->findText(stored);
            if (at < 0)
                at = combo->findText(index.data(Qt::DisplayRole).toString());
            if (at >= 0)
                combo->setCurrentIndex(at);
            else
                combo->setEditText(stored);
            // The text shown on opening is kept; setModelData compares the final text against it.
            combo->setProperty(OpenedWith, combo->currentText());
            // The view selects the text of a line edit it opens, not that of a combo box's.
            if (opening && combo->lineEdit() != nullptr)
                combo->lineEdit()->selectAll();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // An unchanged value calls no setData, so a cell only opened and left is neither
            // validated nor written.
            if (combo->currentText() != combo->property(OpenedWith).toString())
                model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // The cell's editor takes no more characters than its field holds.
    static void LimitText(QLineEdit& line, const QModelIndex& index)
    {
        const int limit = index.data(TextLimitRole).toInt();
        // A missing or zero limit leaves the editor unlimited.
        if (limit > 0)
            line.setMaxLength(limit);
    }

    static constexpr const char* OpenedWith = "OpenedWith";
};

// A cell text as drawn: a CR (alone or before LF) breaks the line, as the screens write
// "Min" CR "Max".
QString ShownText(const std::string& text)
{
    QString shown = ToQString(text);
    // CRLF is replaced first so that it gives one break rather than two: "Min\r\nMax" becomes
    // "Min\nMax".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Gives `to` the column order, visibility and widths of `from`; with a limit only the columns
// shown at the first `limit` places stay visible.
void MirrorColumns(const QTableView& from, QTableView& to, int limit)
{
    const QHeaderView* header = from.horizontalHeader();
    QHeaderView* target = to.horizontalHeader();
    const int columns = from.model() != nullptr ? from.model()->columnCount() : 0;
    for (int visual = 0; visual < columns; ++visual) {
        // Places are fixed from left to right, so each move only takes a section from a later
        // place.
        const int column = header->logicalIndex(visual);
        const int at = target->visualIndex(column);
        // A negative visual index means the target header has no such column.
        if (at != visual && at >= 0)
            target->moveSection(at, visual);
        // A negative limit shows every column that is shown in `from`; the widths of hidden
        // columns are left untouched.
        const bool shown = !from.isColumnHidden(column) && (limit < 0 || visual < limit);
        to.setColumnHidden(column, !shown);
        if (shown)
            to.setColumnWidth(column, from.columnWidth(column));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TGridTable

TGridTable::TGridTable(QWidget* parent)
    : QTableView(parent)
    , FFrozen(new QTableView(this))
{
    setItemDelegate(new TGridDelegate(this));
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    FFrozen->setObjectName(QStringLiteral("FrozenColumns"));
    // The overlay never takes keyboard focus, and with no scroll bars of its own it follows the
    // table through the connections below.
    FFrozen->setFocusPolicy(Qt::NoFocus);
    FFrozen->verticalHeader()->hide();
    FFrozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollMode(ScrollPerPixel);
    FFrozen->setFrameShape(QFrame::NoFrame);
    // A delegate of its own: a view takes every commit and close of its delegate's editors as
    // its own, so a shared delegate would hand the overlay the table's editors and back.
    FFrozen->setItemDelegate(new TGridDelegate(FFrozen));
    FFrozen->hide();
    // The overlay paints over the frozen columns' cells of the table's own viewport.
    viewport()->stackUnder(FFrozen);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { SyncFrozen(); });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { SyncFrozen(); });
    // A hidden row reports size 0, which is not copied.
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        if (FFrozenCount > 0 && size > 0)
            FFrozen->setRowHeight(row, size);
    });
    // Each bar sets the other; setValue with an unchanged value emits nothing, so the pair does
    // not loop.
    connect(FFrozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, FFrozen->verticalScrollBar(), &QAbstractSlider::setValue);
}

TGridTable::~TGridTable() = default;

void TGridTable::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    FFrozen->setModel(model);
    // Sharing the selection model marks the same cells in both views.
    FFrozen->setSelectionModel(selectionModel());
    if (auto* records = qobject_cast<TDataSetModel*>(model))
        connect(records, &TDataSetModel::InputRefused, this, &TGridTable::ShowRefusal);
    else if (auto* cells = qobject_cast<TStringGridModel*>(model))
        connect(cells, &TStringGridModel::InputRefused, this, &TGridTable::ShowRefusal);
    if (model != nullptr) {
        // Any change in the model's shape mirrors columns and rows to the overlay again.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { SyncFrozen(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { SyncFrozen(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { SyncFrozen(); });
        connect(model, &QAbstractItemModel::columnsInserted, this, [this] { SyncFrozen(); });
    }
    SyncFrozen();
}

void TGridTable::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // While the view takes a new model the overlay still has the old one; setModel passes the
    // selection on then.
    if (selectionModel != nullptr && FFrozen->model() == selectionModel->model())
        FFrozen->setSelectionModel(selectionModel);
}

void TGridTable::ShowRefusal(const QModelIndex& index, const QString& message)
{
    // The footer strip and the rows share the model: the view that shows the row speaks.
    if (!index.isValid() || index.model() != model() || isRowHidden(index.row()))
        return;
    // The last message is kept after the note is hidden.
    FLastRefusal = message;
    // A child of the table, not a tool tip: a tip goes with the next key release, focus change
    // or click, which every commit of an editor brings.
    if (FRefusalNote == nullptr) {
        FRefusalNote = new QLabel(this);
        FRefusalNote->setObjectName(QStringLiteral("RefusalNote"));
        FRefusalNote->setForegroundRole(QPalette::ToolTipText);
        FRefusalNote->setBackgroundRole(QPalette::ToolTipBase);
        FRefusalNote->setAutoFillBackground(true);
        FRefusalNote->setFrameShape(QFrame::Box);
        FRefusalNote->setMargin(3);
        FRefusalNote->setTextFormat(Qt::PlainText);
        FRefusalNote->setAttribute(Qt::WA_TransparentForMouseEvents);
        FRefusalTimer = new QTimer(this);
        FRefusalTimer->setSingleShot(true);
        connect(FRefusalTimer, &QTimer::timeout, this, [this] { HideRefusal(); });
    }
    FRefusalNote->setText(message);
    // The note is first measured unwrapped; only if that is wider than the viewport is it wrapped
    // at the viewport width (at least 80), otherwise any fixed width from an earlier wrapped note
    // is lifted.
    FRefusalNote->setWordWrap(false);
    FRefusalNote->adjustSize();
    const QRect area = viewport()->geometry();
    if (FRefusalNote->width() > area.width()) {
        FRefusalNote->setWordWrap(true);
        FRefusalNote->setFixedWidth(std::max(area.width(), 80));
        FRefusalNote->adjustSize();
    } else {
        FRefusalNote->setMinimumWidth(0);
        FRefusalNote->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // visualRect is in viewport coordinates; the offset of the viewport moves it into the table's,
    // where the note lives.
    const QRect cell = visualRect(index).translated(area.topLeft());
    const QSize size = FRefusalNote->size();
    int y = cell.bottom() + 1;
    // The note goes below the cell unless it would pass the bottom and fits above it.
    if (y + size.height() > area.bottom() && cell.top() - size.height() >= area.top())
        y = cell.top() - size.height();
    // x is clamped so that the note stays within the viewport; where the note is wider than the
    // viewport, the left edge wins.
    const int x = std::max(area.left(), std::min(cell.left(), area.right() - size.width()));
    FRefusalNote->move(x, y);
    FRefusalNote->show();
    FRefusalNote->raise();
    FRefusalTimer->start(8000);
}

QWidget* TGridTable::RefusalNote() const
{
    return FRefusalNote;
}

void TGridTable::HideRefusal()
{
    if (FRefusalNote != nullptr) {
        FRefusalTimer->stop();
        FRefusalNote->hide();
    }
}

bool TGridTable::CommitEditor()
{
    // Only an open editor on the current cell is committed; with none there is nothing to refuse
    // and the result is true.
    QWidget* editor = state() == EditingState ? indexWidget(currentIndex()) : nullptr;
    if (editor == nullptr)
        return true;
    bool refused = false;
    QMetaObject::Connection refusal;
    // The temporary connection catches an InputRefused that the model emits while commitData runs,
    // and it is disconnected before the editor closes.
    if (auto* records = qobject_cast<TDataSetModel*>(model()))
        refusal = connect(records, &TDataSetModel::InputRefused, this, [&refused] { refused = true; });
    else if (auto* cells = qobject_cast<TStringGridModel*>(model()))
        refusal = connect(cells, &TStringGridModel::InputRefused, this, [&refused] { refused = true; });
    commitData(editor);
    disconnect(refusal);
    // The editor is closed whether or not the value was taken; the result tells the caller which.
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return !refused;
}

bool TGridTable::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool editing = QTableView::edit(index, trigger, event);
    // The note goes only once an editor has actually opened.
    if (editing)
        HideRefusal();
    return editing;
}

void TGridTable::scrollContentsBy(int dx, int dy)
{
    // The note is placed at a cell, so scrolling would leave it over the wrong one.
    HideRefusal();
    QTableView::scrollContentsBy(dx, dy);
}

void TGridTable::SetFrozenColumns(int count)
{
    // A negative count is taken as 0, which hides the overlay.
    FFrozenCount = std::max(0, count);
    SyncFrozen();
}

int TGridTable::FrozenWidth() const
{
    int width = 0;
    const QHeaderView* header = horizontalHeader();
    // Frozen width counts only the first FFrozenCount visual places and skips hidden columns:
    // widths 80 and 60 under a count of 2 give 140.
    for (int visual = 0; visual < FFrozenCount && visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!isColumnHidden(column))
            width += columnWidth(column);
    }
    return width;
}

void TGridTable::SyncFrozen()
{
    QAbstractItemModel* source = model();
    // Without frozen columns or a model the overlay is just hidden.
    if (FFrozenCount == 0 || source == nullptr) {
        FFrozen->hide();
        return;
    }
    MirrorColumns(*this, *FFrozen, FFrozenCount);
    const int rows = source->rowCount();
    for (int row = 0; row < rows; ++row) {
        // Hidden rows, such as footer rows in the rows table, are hidden in the overlay too, so
        // the two stay row for row.
        const bool hidden = isRowHidden(row);
        FFrozen->setRowHidden(row, hidden);
        if (!hidden)
            FFrozen->setRowHeight(row, rowHeight(row));
    }
    const QHeaderView* header = horizontalHeader();
    FFrozen->horizontalHeader()->setVisible(header->isVisible());
    if (header->isVisible())
        FFrozen->horizontalHeader()->setFixedHeight(header->height());
    FFrozen->show();
    UpdateFrozenGeometry();
}

void TGridTable::UpdateFrozenGeometry()
{
    if (FFrozenCount == 0)
        return;
    // The overlay starts right of the vertical header inside the frame and covers the header strip
    // and the viewport, as wide as the frozen columns.
    const int left = frameWidth() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
    const int headerHeight = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    FFrozen->setGeometry(left, frameWidth(), FrozenWidth(), viewport()->height() + headerHeight);
    // After a resize the overlay takes the table's vertical position again.
    FFrozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TGridTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    UpdateFrozenGeometry();
}

void TGridTable::updateGeometries()
{
    QTableView::updateGeometries();
    // Header size changes reach this method, and the overlay is fitted to them.
    UpdateFrozenGeometry();
}

QModelIndex TGridTable::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // OnAppendRow is asked only when the cursor would leave the last row by Down or by Next from
    // the last visible column.
    if (OnAppendRow && model() != nullptr && currentIndex().isValid()) {
        const QModelIndex at = currentIndex();
        const int last = model()->rowCount() - 1;
        const QHeaderView* header = horizontalHeader();
        int lastColumn = -1;
        // The last visible column in visual order, which is not always the last logical one.
        for (int visual = header->count() - 1; visual >= 0 && lastColumn < 0; --visual)
            if (!isColumnHidden(header->logicalIndex(visual)))
                lastColumn = header->logicalIndex(visual);
        const bool down = cursorAction == MoveDown && at.row() == last;
        const bool next = cursorAction == MoveNext && at.row() == last && at.column() == lastColumn;
        // The row count is read again after the callback; the cursor goes to the new row only if
        // it grew, otherwise the table moves as usual.
        if ((down || next) && OnAppendRow() && model()->rowCount() > last + 1) {
            int column = at.column();
            // Next on a new row starts at its first visible column; Down keeps the column.
            if (next)
                for (int visual = 0; visual < header->count(); ++visual)
                    if (!isColumnHidden(header->logicalIndex(visual))) {
                        column = header->logicalIndex(visual);
                        break;
                    }
            return model()->index(last + 1, column);
        }
    }
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Moving left onto a column hidden under the frozen ones scrolls it into view.
    if (FFrozenCount > 0 && cursorAction == MoveLeft && current.isValid()
        && horizontalHeader()->visualIndex(current.column()) >= FFrozenCount) {
        const int x = visualRect(current).topLeft().x();
        // x is relative to the viewport; a cell starting left of the frozen width lies under the
        // overlay, so the view scrolls back by the difference, e.g. x 30 with a frozen width of
        // 140 scrolls 110 to the left.
        if (x < FrozenWidth())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - FrozenWidth());
    }
    return current;
}

void TGridTable::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // A frozen column never needs sideways scrolling.
    if (FFrozenCount > 0 && index.isValid() && horizontalHeader()->visualIndex(index.column()) < FFrozenCount) {
        // The vertical scroll still happens; only the horizontal value is put back.
        const int sideways = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    QTableView::scrollTo(index, hint);
}

// ---------------------------------------------------------------------------------------------
// TGridView

TGridView::TGridView(QWidget* parent)
    : QWidget(parent)
    , FTable(new TGridTable(this))
    , FFooter(new TGridTable(this))
    , FScrollBar(new QScrollBar(Qt::Horizontal, this))
{
    FTable->setObjectName(QStringLiteral("Rows"));
    FFooter->setObjectName(QStringLiteral("Footer"));
    FScrollBar->setObjectName(QStringLiteral("FooterScrollBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The footer strip takes the rows' width (UpdateFooterGeometry): its width is no least
    // width of the grid, also where the grid is a window of its own.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(FTable, 1);
    // Left alignment lets footer and bar keep the fixed width UpdateFooterGeometry gives them
    // instead of stretching.
    layout->addWidget(FFooter, 0, Qt::AlignLeft);
    layout->addWidget(FScrollBar, 0, Qt::AlignLeft);

    FFooter->horizontalHeader()->hide();
    FFooter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFooter->setFocusPolicy(Qt::NoFocus);
    // The footer shows totals only: its cells open no editor.
    FFooter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FFooter->hide();
    FScrollBar->hide();

    QScrollBar* rowsBar = FTable->horizontalScrollBar();
    // While a footer is shown the rows' own bar is off, and the outer bar takes over its range and
    // steps.
    connect(rowsBar, &QScrollBar::rangeChanged, FScrollBar, [this, rowsBar](int min, int max) {
        FScrollBar->setRange(min, max);
        FScrollBar->setPageStep(rowsBar->pageStep());
        FScrollBar->setSingleStep(rowsBar->singleStep());
    });
    // Rows and outer bar set each other; the footer only follows the rows.
    connect(rowsBar, &QScrollBar::valueChanged, FScrollBar, &QScrollBar::setValue);
    connect(FScrollBar, &QScrollBar::valueChanged, rowsBar, &QScrollBar::setValue);
    connect(rowsBar, &QScrollBar::valueChanged, FFooter->horizontalScrollBar(), &QScrollBar::setValue);
    connect(FTable->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateFooterGeometry(); });
    connect(FTable->horizontalHeader(), &QHeaderView::sectionResized, this, &TGridView::ColumnResized);
    connect(FTable->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { ColumnMoved(); });
    connect(FTable->verticalHeader(), &QHeaderView::sectionResized, this, [this] { UpdateFooterGeometry(); });
}

TGridView::~TGridView() = default;

void TGridView::SetModel(QAbstractItemModel* model)
{
    // Only the old model's connections to this grid are dropped.
    if (FModel != nullptr)
        disconnect(FModel, nullptr, this, nullptr);
    FModel = model;
    FTable->setModel(model);
    FFooter->setModel(model);
    // The footer uses the rows' selection model, so the current cell is the same in both.
    FFooter->setSelectionModel(FTable->selectionModel());
    if (model != nullptr) {
        auto reshaped = [this] {
            FitHeaders();
            SyncColumns();
            SyncRows();
        };
        connect(model, &QAbstractItemModel::modelReset, this, reshaped);
        connect(model, &QAbstractItemModel::layoutChanged, this, reshaped);
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { SyncRows(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { SyncRows(); });
        connect(model, &QAbstractItemModel::columnsInserted, this, [this] {
            FitHeaders();
            SyncColumns();
        });
        connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { SyncColumns(); });
    }
    SyncColumns();
    SyncRows();
}

void TGridView::SetFrozenColumns(int count)
{
    FTable->SetFrozenColumns(count);
    FFooter->SetFrozenColumns(count);
}

void TGridView::SetFooterRows(int count)
{
    FFooterRows = std::max(0, count);
    const bool footer = FFooterRows > 0;
    FFooter->setVisible(footer);
    FScrollBar->setVisible(footer);
    // With a footer the rows' own scroll bar would sit between rows and footer, so the outer bar
    // below the footer replaces it.
    FTable->setHorizontalScrollBarPolicy(footer ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    SyncColumns();
    SyncRows();
}

int TGridView::ColumnWidth(int column) const
{
    // A hidden column's width lives in FHiddenWidths, so a stored layout keeps the width it had
    // when shown.
    const auto hidden = FHiddenWidths.find(column);
    if (hidden != FHiddenWidths.end() && FTable->isColumnHidden(column))
        return hidden->second;
    return FTable->columnWidth(column);
}

void TGridView::SetColumnWidth(int column, int width)
{
    // The counter marks program resizes, so ColumnResized does not report them as the user's; it
    // is a count because LoadLayout raises it around calls that raise it again.
    ++FProgramResize;
    if (FTable->isColumnHidden(column))
        FHiddenWidths[column] = width;
    else
        FTable->setColumnWidth(column, width);
    --FProgramResize;
}

bool TGridView::ColumnVisible(int column) const
{
    return !FTable->isColumnHidden(column);
}

void TGridView::SetColumnVisible(int column, bool visible)
{
    if (visible == ColumnVisible(column))
        return;
    ++FProgramResize;
    if (!visible) {
        // The width is saved before hiding, since the table keeps none for a hidden column.
        FHiddenWidths[column] = FTable->columnWidth(column);
        FTable->setColumnHidden(column, true);
    } else {
        FTable->setColumnHidden(column, false);
        const auto width = FHiddenWidths.find(column);
        if (width != FHiddenWidths.end()) {
            FTable->setColumnWidth(column, width->second);
            FHiddenWidths.erase(width);
        }
    }
    --FProgramResize;
    SyncColumns();
}

void TGridView::SetRowHeight(int row, int height)
{
    FTable->setRowHeight(row, height);
    FFooter->setRowHeight(row, height);
    // Both overlays and the footer height follow the new row height.
    FTable->SyncFrozen();
    FFooter->SyncFrozen();
    UpdateFooterGeometry();
}

void TGridView::SetHeaderHeight(int height)
{
    FTable->horizontalHeader()->setFixedHeight(height);
    FTable->SyncFrozen();
    FTable->updateGeometry();
}

void TGridView::FitHeaders()
{
    // A column is at least as wide as its caption, so that no caption is cut.
    if (FModel == nullptr)
        return;
    // Resizes made here are not reported as the user's.
    ++FProgramResize;
    QHeaderView* header = FTable->horizontalHeader();
    for (int column = 0; column < FModel->columnCount(); ++column)
        if (!FTable->isColumnHidden(column) && FTable->columnWidth(column) < header->sectionSizeHint(column))
            FTable->setColumnWidth(column, header->sectionSizeHint(column));
    --FProgramResize;
}

QSize TGridView::minimumSizeHint() const
{
    // The footer strip and its scroll bar take the rows' width whatever it is: they set no
    // least width of their own.
    QSize size = QWidget::minimumSizeHint();
    size.setWidth(FTable->minimumSizeHint().width());
    return size;
}

QSize TGridView::sizeHint() const
{
    QSize size = QWidget::sizeHint();
    size.setWidth(FTable->sizeHint().width());
    return size;
}

void TGridView::AutoSizeColumns(int margin)
{
    if (FModel == nullptr)
        return;
    ++FProgramResize;
    const int columns = FModel->columnCount();
    for (int column = 0; column < columns; ++column) {
        if (FTable->isColumnHidden(column))
            continue;
        // A column takes the wider of its content and its caption, and of the footer's content
        // where there is a footer, plus the margin.
        int width = std::max(FTable->ContentWidth(column), FTable->horizontalHeader()->sectionSizeHint(column));
        if (FFooterRows > 0)
            width = std::max(width, FFooter->ContentWidth(column));
        FTable->setColumnWidth(column, width + margin);
    }
    --FProgramResize;
}

void TGridView::ColumnResized(int column, int oldSize, int newSize)
{
    (void)oldSize;
    SyncColumns();
    // Hiding a column resizes it to 0, which is not reported.
    if (FProgramResize == 0 && newSize > 0)
        emit ColumnResizedByUser(column);
}

void TGridView::ColumnMoved()
{
    SyncColumns();
}

void TGridView::SyncColumns()
{
    // Without a footer there is nothing to mirror.
    if (FModel == nullptr || FFooterRows == 0) {
        UpdateFooterGeometry();
        return;
    }
    MirrorColumns(*FTable, *FFooter, -1);
    FFooter->SyncFrozen();
    UpdateFooterGeometry();
}

void TGridView::SyncRows()
{
    if (FModel == nullptr)
        return;
    const int rows = FModel->rowCount();
    // With 10 rows and 2 footer rows, rows 8 and 9 go to the footer; with fewer rows than footer
    // rows, first is negative and every row goes there.
    const int first = rows - FFooterRows;
    // Without a footer only rows a footer hid before need showing again.
    if (FFooterRows > 0 || FTable->verticalHeader()->hiddenSectionCount() > 0) {
        for (int row = 0; row < rows; ++row) {
            const bool inFooter = FFooterRows > 0 && row >= first;
            // The rows table hides the footer rows and the footer shows only those.
            FTable->setRowHidden(row, inFooter);
            FFooter->setRowHidden(row, !inFooter);
        }
    }
    FTable->SyncFrozen();
    FFooter->SyncFrozen();
    UpdateFooterGeometry();
}

void TGridView::UpdateFooterGeometry()
{
    if (FFooterRows == 0 || FModel == nullptr)
        return;
    // Equal vertical header widths make the footer's columns start where the rows' do.
    FFooter->verticalHeader()->setVisible(FTable->verticalHeader()->isVisible());
    FFooter->verticalHeader()->setFixedWidth(FTable->verticalHeader()->width());
    // The footer is as high as its frame plus the heights of the model's last FFooterRows rows.
    int height = 2 * FFooter->frameWidth();
    const int rows = FModel->rowCount();
    for (int row = std::max(0, rows - FFooterRows); row < rows; ++row)
        height += FFooter->rowHeight(row);
    FFooter->setFixedHeight(height);
    // The strip is as wide as the rows' area left of their scroll bar, so that the columns
    // line up and scroll alike.
    const QScrollBar* vertical = FTable->verticalScrollBar();
    const int width = FTable->width() - (vertical->isVisible() ? vertical->width() : 0);
    FFooter->setFixedWidth(std::max(0, width));
    FScrollBar->setFixedWidth(std::max(0, width));
    FFooter->horizontalScrollBar()->setValue(FTable->horizontalScrollBar()->value());
}

void TGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateFooterGeometry();
}

QString TGridView::BaseKey(int column) const
{
    // A column's key is its ColumnKeyRole data, or its caption where that is missing or empty;
    // FModel must be set.
    QVariant key = FModel->headerData(column, Qt::Horizontal, ColumnKeyRole);
    if (!key.isValid() || key.toString().isEmpty())
        key = FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole);
    return KeyText(key.toString());
}

QString TGridView::ColumnKey(int column) const
{
    // A second column of the same key is "<key>#2", and so on.
    const QString key = BaseKey(column);
    int occurrence = 1;
    // Earlier columns of the same key are counted case-insensitively: two columns "Name" give
    // "Name" and "Name#2".
    for (int before = 0; before < column; ++before)
        if (BaseKey(before).compare(key, Qt::CaseInsensitive) == 0)
            ++occurrence;
    return occurrence == 1 ? key : key + QLatin1Char('#') + QString::number(occurrence);
}

int TGridView::ColumnOfKey(std::string_view key) const
{
    if (FModel == nullptr)
        return -1;
    // The key is normalized as stored keys are, so a key with line breaks still matches; an empty
    // key matches no column.
    const std::string wanted = ToStdString(KeyText(ToQString(key)));
    if (wanted.empty())
        return -1;
    for (int column = 0; column < FModel->columnCount(); ++column)
        if (SameText(ToStdString(ColumnKey(column)), wanted))
            return column;
    return -1;
}

// --- Layout

std::string TGridView::LayoutSection() const
{
    // A section name set on the grid wins.
    if (!FSectionName.empty())
        return FSectionName;
    const QWidget* form = parentWidget();
    // The walk stops at a window or at a widget whose class name, without its namespace, starts
    // with "TFr".
    while (form != nullptr && !form->isWindow()
        && !QString::fromLatin1(form->metaObject()->className()).section(QStringLiteral("::"), -1).startsWith(
            QStringLiteral("TFr")))
        form = form->parentWidget();
    const std::string grid = objectName().toStdString();
    // A grid inside a named form gets "<form>_<grid>", otherwise just its own name.
    if (form == nullptr || form->objectName().isEmpty())
        return grid;
    return form->objectName().toStdString() + "_" + grid;
}

std::vector<TGridLayoutColumn> ReadGridLayout(
    const TMemIniFile& file, std::string_view section, const std::vector<std::string>& keys)
{
    std::vector<TGridLayoutColumn> result;
    const int columns = static_cast<int>(keys.size());
    int count = file.ReadInteger(section, "Count", -1);
    // A missing or out-of-range Count falls back to scanning 2 × columns + 8 entries, at most
    // MaxLayoutColumns.
    if (count < 0 || count > MaxLayoutColumns)
        count = std::min(MaxLayoutColumns, 2 * columns + 8); // look for what entries there are
    std::set<int> placed;
    for (int n = 1; n <= count; ++n) {
        const std::string prefix = "Column" + IntToStr(n);
        const std::string key = ToStdString(KeyText(ToQString(file.ReadString(section, prefix, ""))));
        int column = -1;
        // An empty key matches no column.
        for (int c = 0; c < columns && column < 0 && !key.empty(); ++c)
            if (SameText(keys[static_cast<std::size_t>(c)], key))
                column = c;
        // Unknown keys are skipped, and so is a later entry for a column already placed: the first
        // entry wins.
        if (column < 0 || !placed.insert(column).second)
            continue;
        TGridLayoutColumn entry;
        entry.Column = column;
        int width = 0;
        // A width that is not a number or lies outside 0 to MaxColumnWidth stays unset, and the
        // column keeps its own.
        if (TryStrToInt(Trim(file.ReadString(section, prefix + ".Width", "")), width) && width >= 0
            && width <= MaxColumnWidth)
            entry.Width = width;
        const std::string visible = Trim(file.ReadString(section, prefix + ".Visible", ""));
        // Anything but "1" or "0" leaves the visibility unset.
        if (visible == "1" || visible == "0")
            entry.Visible = visible == "1";
        result.push_back(entry);
    }
    return result;
}

// Keys of a layout section, for each column in shown order (n from 1):
//   Count            number of columns written
//   Column<n>        the column's key (field name or header text)
//   Column<n>.Width  width in pixels
//   Column<n>.Visible 1 or 0
void TGridView::LoadLayout(const TMemIniFile& file, std::string_view section)
{
    if (FModel == nullptr)
        return;
    std::vector<std::string> keys;
    for (int column = 0; column < FModel->columnCount(); ++column)
        keys.push_back(ToStdString(ColumnKey(column)));
    const std::vector<TGridLayoutColumn> layout = ReadGridLayout(file, section, keys);
    // Widths and visibility set here are not reported as the user's.
    ++FProgramResize;
    for (const TGridLayoutColumn& entry : layout) {
        if (entry.Width)
            SetColumnWidth(entry.Column, *entry.Width);
        if (entry.Visible)
            SetColumnVisible(entry.Column, *entry.Visible);
    }
    // The columns named in the file first, in its order; the others keep theirs behind them.
    QHeaderView* header = FTable->horizontalHeader();
    // The index runs over the columns read, not the file's entry numbers, so skipped entries leave
    // no gaps.
    for (int visual = 0; visual < static_cast<int>(layout.size()); ++visual) {
        const int from = header->visualIndex(layout[static_cast<std::size_t>(visual)].Column);
        if (from != visual)
            header->moveSection(from, visual);
    }
    --FProgramResize;
    SyncColumns();
}

void TGridView::StoreLayout(TMemIniFile& file, std::string_view section) const
{
    if (FModel == nullptr)
        return;
    // The section is erased first, so entries for columns no longer present do not remain.
    file.EraseSection(section);
    const QHeaderView* header = FTable->horizontalHeader();
    const int columns = FModel->columnCount();
    file.WriteInteger(section, "Count", columns);
    for (int visual = 0; visual < columns; ++visual) {
        const int column = header->logicalIndex(visual);
        const std::string prefix = "Column" + IntToStr(visual + 1);
        file.WriteString(section, prefix, ColumnKey(column).toStdString());
        // A hidden column stores the width it had when shown.
        file.WriteInteger(section, prefix + ".Width", ColumnWidth(column));
        file.WriteString(section, prefix + ".Visible", ColumnVisible(column) ? "1" : "0");
    }
}

bool TGridView::LoadLayout(const std::string& fileName)
{
    // Any exception while reading, such as a file that cannot be opened, gives false.
    try {
        const TMemIniFile file(fileName);
        LoadLayout(file, LayoutSection());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TGridView::StoreLayout(const std::string& fileName) const
{
    try {
        TMemIniFile file(fileName);
        StoreLayout(file, LayoutSection());
        // The entries reach the disk only with UpdateFile.
        file.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TDBGrid

TDBGrid::TDBGrid(QWidget* parent)
    : TGridView(parent)
{
    SetModel(&FDataModel);
    connect(&FDataModel, &TDataSetModel::CurrentRowChanged, this, &TDBGrid::DataSetMoved);
    connect(Table()->selectionModel(), &QItemSelectionModel::currentChanged, this, &TDBGrid::GridMoved);
    // The filter sees the rows table's keys for Escape.
    Table()->installEventFilter(this);
    // Focus changes of the whole application are watched, so a move out of the grid is seen.
    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::FocusChanged);
}

TDBGrid::~TDBGrid()
{
    // The connections end in the destructor's body, before the grid's members are destroyed.
    if (qApp != nullptr)
        disconnect(qApp, nullptr, this, nullptr);
    disconnect(&FDataModel, nullptr, this, nullptr);
    disconnect(Table()->selectionModel(), nullptr, this, nullptr);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A cell's editor takes its own Escape (the cell keeps its value); without one the key
    // reaches the rows.
    if (watched == Table() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The key is taken only when CancelRow reports that it cancelled something; otherwise it
        // passes on.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && FDataModel.CancelRow())
            return true;
    }
    return TGridView::eventFilter(watched, event);
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    // Another window (a message, a dialog, a list that drops down) leaves the record to the
    // grid; so does a window that loses the focus.
    if (!FCancelNewRowOnExit || FDataModel.ReadOnly() || old == nullptr || now == nullptr
        || now->window() != window() || !isAncestorOf(old) || isAncestorOf(now))
        return;
    try {
        FDataModel.CancelUntouchedNewRow();
    } catch (const std::exception& e) {
        // An exception is reported here rather than passed out of the signal handler.
        ReportException(e);
    }
}

void TDBGrid::DataSetMoved(int row)
{
    // FFollowing stops the loop between this and GridMoved, each of which moves the other side.
    if (FFollowing)
        return;
    FFollowing = true;
    QItemSelectionModel* selection = Table()->selectionModel();
    if (row < 0) {
        selection->clearCurrentIndex();
    } else {
        // The current column is kept unless the model now has fewer columns.
        int column = selection->currentIndex().isValid() ? selection->currentIndex().column() : 0;
        if (column >= FDataModel.columnCount())
            column = 0;
        selection->setCurrentIndex(FDataModel.index(row, column), QItemSelectionModel::ClearAndSelect);
    }
    FFollowing = false;
}

void TDBGrid::GridMoved(const QModelIndex& current, const QModelIndex& previous)
{
    (void)previous;
    if (FFollowing || !current.isValid() || current.row() == FDataModel.CurrentRow())
        return;
    FFollowing = true;
    const TDataSet* dataSet = FDataModel.DataSet();
    // The state is read before SetCurrentRow, which may post or cancel the record and change it.
    const bool pending = dataSet != nullptr && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
    FDataModel.SetCurrentRow(current.row());
    // The grid shows the dataset's record: the one chosen, found again when the rows moved
    // under it, or the one the dataset stayed on.
    const int row = FDataModel.CurrentRow();
    if (row >= 0 && row != Table()->selectionModel()->currentIndex().row())
        Table()->selectionModel()->setCurrentIndex(
            FDataModel.index(row, current.column()), QItemSelectionModel::ClearAndSelect);
    FFollowing = false;
    // A pending record given up or posted may move the rows under a click, whose marking
    // follows once this returns: the record's row is marked again after it.
    if (pending)
        QMetaObject::invokeMethod(
            this, [this] { DataSetMoved(FDataModel.CurrentRow()); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// TStringGridModel

TStringGridModel::TStringGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TStringGridModel::SetColCount(int value)
{
    value = std::max(0, value);
    if (value == FColCount)
        return;
    const bool growing = value > FColCount;
    // The views are told of the added or removed column range before and after the change.
    if (growing)
        beginInsertColumns({}, FColCount, value - 1);
    else
        beginRemoveColumns({}, value, FColCount - 1);
    FColCount = value;
    // The header row is resized along with every data row.
    FHeader.resize(static_cast<std::size_t>(value));
    for (auto& row : FRows)
        row.resize(static_cast<std::size_t>(value));
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
}

void TStringGridModel::SetRowCount(int value)
{
    // The count includes the header row: a value of 5 gives 4 data rows, and 0 or 1 gives none.
    const int rows = std::max(0, value - 1);
    const int current = static_cast<int>(FRows.size());
    if (rows == current)
        return;
    if (rows > current) {
        beginInsertRows({}, current, rows - 1);
        // New rows get as many cells as there are columns.
        FRows.resize(static_cast<std::size_t>(rows), std::vector<TCell>(static_cast<std::size_t>(FColCount)));
        endInsertRows();
    } else {
        beginRemoveRows({}, rows, current - 1);
        FRows.resize(static_cast<std::size_t>(rows));
        endRemoveRows();
    }
}

void TStringGridModel::InsertRow(int row)
{
    // Row 1 is the first data row; a value below 1 inserts at the front.
    const int at = std::clamp(row, 1, RowCount()) - 1;
    beginInsertRows({}, at, at);
    FRows.insert(FRows.begin() + at, std::vector<TCell>(static_cast<std::size_t>(FColCount)));
    endInsertRows();
}

void TStringGridModel::SetFixedCols(int value)
{
    FFixedCols = std::max(0, value);
    // Background and editability depend on the fixed columns, so the whole data area is marked
    // changed.
    if (!FRows.empty() && FColCount > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, FColCount - 1));
}

TStringGridModel::TCell& TStringGridModel::At(int col, int row)
{
    // An index outside the grid throws rather than creating cells.
    if (col < 0 || col >= FColCount || row < 0 || row >= RowCount())
        throw EListError("Grid index out of range (" + IntToStr(col) + ", " + IntToStr(row) + ")");
    // Grid row 0 is the header; row n is data row n − 1.
    return row == 0 ? FHeader[static_cast<std::size_t>(col)]
                    : FRows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col)];
}

const TStringGridModel::TCell& TStringGridModel::Cell(int col, int row) const
{
    // Reading outside the grid yields a shared empty cell instead of throwing.
    static const TCell empty;
    if (col < 0 || col >= FColCount || row < 0 || row >= RowCount())
        return empty;
    return row == 0 ? FHeader[static_cast<std::size_t>(col)]
                    : FRows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col)];
}

void TStringGridModel::CellChanged(int col, int row)
{
    // A header cell changes the header, any other cell its data row one above.
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    else
        emit dataChanged(index(row - 1, col), index(row - 1, col));
}

std::string TStringGridModel::Cells(int col, int row) const
{
    return Cell(col, row).Text;
}

void TStringGridModel::SetCells(int col, int row, const std::string& text)
{
    At(col, row).Text = text;
    CellChanged(col, row);
}

void TStringGridModel::SetCellColor(int col, int row, const QColor& color)
{
    At(col, row).Background = color;
    CellChanged(col, row);
}

void TStringGridModel::SetFontColor(int col, int row, const QColor& color)
{
    At(col, row).Foreground = color;
    CellChanged(col, row);
}

void TStringGridModel::SetAlignment(int col, int row, Qt::Alignment alignment)
{
    At(col, row).Alignment = alignment;
    CellChanged(col, row);
}

void TStringGridModel::SetCheckBox(int col, int row, bool hasCheckBox, bool checked)
{
    TCell& cell = At(col, row);
    cell.HasCheckBox = hasCheckBox;
    // Without a check box the cell is never checked.
    cell.Checked = hasCheckBox && checked;
    CellChanged(col, row);
}

bool TStringGridModel::Checked(int col, int row) const
{
    const TCell& cell = Cell(col, row);
    return cell.HasCheckBox && cell.Checked;
}

void TStringGridModel::Clear()
{
    // Clear keeps the grid's size and empties every cell, header included.
    for (TCell& cell : FHeader)
        cell = {};
    for (auto& row : FRows)
        for (TCell& cell : row)
            cell = {};
    if (FColCount > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, FColCount - 1);
        if (!FRows.empty())
            emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, FColCount - 1));
    }
}

int TStringGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TStringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FColCount;
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The view's row 0 is grid row 1, below the header.
    const TCell& cell = Cell(index.column(), index.row() + 1);
    switch (role) {
    case Qt::DisplayRole:
        // The callback may replace the text that is shown; the edit text stays the stored one.
        if (OnGetDisplayText)
            return ShownText(OnGetDisplayText(index.column(), index.row() + 1, cell.Text));
        return ShownText(cell.Text);
    case Qt::EditRole:
        return ToQString(cell.Text);
    case Qt::CheckStateRole:
        if (cell.HasCheckBox)
            return cell.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole: {
        // A cell without an alignment is left-aligned, and one without a vertical part is centred
        // vertically.
        Qt::Alignment alignment = cell.Alignment == Qt::Alignment() ? Qt::AlignLeft : cell.Alignment;
        if ((alignment & Qt::AlignVertical_Mask) == 0)
            alignment |= Qt::AlignVCenter;
        return QVariant::fromValue(alignment);
    }
    case Qt::BackgroundRole:
        if (cell.Background.isValid())
            return cell.Background;
        // A fixed column without a colour of its own takes the button colour.
        if (index.column() < FFixedCols)
            return QApplication::palette().color(QPalette::Button);
        return {};
    case Qt::ForegroundRole:
        if (cell.Foreground.isValid())
            return cell.Foreground;
        return {};
    default:
        return {};
    }
}

QVariant TStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers exist; a vertical one gets no data.
    if (orientation != Qt::Horizontal || section < 0 || section >= FColCount)
        return {};
    const TCell& cell = FHeader[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return ShownText(cell.Text);
    case Qt::BackgroundRole:
        return cell.Background.isValid() ? QVariant(cell.Background) : QVariant();
    case Qt::ForegroundRole:
        return cell.Foreground.isValid() ? QVariant(cell.Foreground) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid())
        return result;
    if (Cell(index.column(), index.row() + 1).HasCheckBox)
        result |= Qt::ItemIsUserCheckable;
    // Fixed columns are never editable, even on an editable grid.
    if (FEditable && index.column() >= FFixedCols)
        result |= Qt::ItemIsEditable;
    return result;
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A cell that is neither editable nor checkable takes nothing.
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const int col = index.column();
    const int row = index.row() + 1;
    TCell& cell = At(col, row);
    if (role == Qt::CheckStateRole && cell.HasCheckBox) {
        // Toggling a check box needs only the checkable flag, so it works on a grid that is not
        // editable.
        cell.Checked = value.toInt() == Qt::Checked;
        CellChanged(col, row);
        emit CheckToggled(col, row);
        return true;
    }
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const std::string text = value.toString().toStdString();
    if (OnValidateText) {
        // A non-empty answer refuses the text: the cell keeps its value, and InputRefused lets the
        // table show the message and CommitEditor report failure.
        const std::string refusal = OnValidateText(col, row, text);
        if (!refusal.empty()) {
            emit InputRefused(index, ToQString(refusal));
            return false;
        }
    }
    cell.Text = text;
    CellChanged(col, row);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TStringGrid

TStringGrid::TStringGrid(QWidget* parent)
    : TGridView(parent)
{
    // A string grid shows no row numbers.
    Table()->verticalHeader()->hide();
    SetModel(&FCells);
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::SetFixedCols(int count)
{
    FCells.SetFixedCols(count);
    // Fixed columns are frozen as well, so they stay in place while the rest scrolls sideways.
    SetFrozenColumns(count);
}

} // namespace platform
