/*
 * Lays out a widget's children left to right, starting a new row wherever the next item would pass
 * the right edge, and gives the owning widget exactly the height those rows need. Arrange does the
 * single pass behind both heightForWidth and setGeometry: with place false it only measures, with
 * place true it also positions each item. The two free functions take the widgets out of an
 * existing row layout or a widget's own layout and refill them into a fresh TFlowLayout. Each
 * label is bound to the control that follows it, so the pair never wraps apart.
 */
#include "platform/ui/FlowLayout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace platform {

TFlowLayout::TFlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout()
{
    // takeAt returns null once FItems is empty, which ends the loop; only the layout items are
    // deleted here, not the widgets they hold.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* item)
{
    FItems.append(item);
}

QLayoutItem* TFlowLayout::itemAt(int index) const
{
    // An index past the end yields null, which is how QLayout callers iterating with itemAt find
    // the last item.
    return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

int TFlowLayout::heightForWidth(int width) const
{
    // With a top of 0 the value Arrange returns is the height itself; place false leaves every
    // item where it is.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
    // As narrow as the widest widget; as high as the rows need at that width.
    QSize size;
    // Unlike sizeHint and Arrange, empty items are counted here as well.
    for (const QLayoutItem* item : FItems)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    return size;
}

QSize TFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        // Every item adds one spacing, the last one too; items of 50 and 30 with spacing 4 give a
        // width of 88, the single-row width.
        width += item->sizeHint().width() + spacing();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int needed = Arrange(rect, true);
    // The bar takes the height of its rows at its width; a change lays its parent out again.
    QWidget* bar = parentWidget();
    // The height is set only when it differs, so a pass that yields the same height starts no new
    // layout of the parent; a zero width is skipped because it would wrap every item onto a row of
    // its own.
    if (bar != nullptr && rect.width() > 0 && (bar->minimumHeight() != needed || bar->maximumHeight() != needed))
        bar->setFixedHeight(needed);
}

int TFlowLayout::Arrange(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // The items of the current row, centred vertically once the row is complete.
    std::vector<std::pair<QLayoutItem*, QPoint>> row;
    // The lambda reads rowHeight by reference, so it must run before rowHeight is reset for the
    // next row.
    auto finishRow = [&] {
        if (place)
            for (const auto& [item, at] : row) {
                const QSize size = item->sizeHint();
                // The item is centred in its row: a row 24 high and an item 20 high put it 2
                // pixels down.
                item->setGeometry(QRect(QPoint(at.x(), at.y() + (rowHeight - size.height()) / 2), size));
            }
        row.clear();
    };
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A row is ended only if it already holds an item, so an item wider than the area still
        // gets a row of its own; right() + 1 is the first column outside the area, e.g. width 100
        // from x 0, x at 60 and an item 50 wide wraps because 110 > 100.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            finishRow();
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        row.emplace_back(item, QPoint(x, y));
        x += size.width() + spacing();
        rowHeight = std::max(rowHeight, size.height());
    }
    finishRow();
    // The top margin is already in y, since area starts below it; with no visible items the result
    // is just the top and bottom margins.
    return y + rowHeight - rect.y() + margins.bottom();
}

namespace {

// The widgets of a layout in order, taken out of it (spacers dropped, nested layouts opened).
void TakeWidgets(QLayout& layout, std::vector<QWidget*>& widgets)
{
    // For a nested layout the item is the layout itself, so it is emptied recursively and then
    // deleted with it; spacer items are deleted and add nothing.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget())
            widgets.push_back(widget);
        else if (QLayout* inner = item->layout())
            TakeWidgets(*inner, widgets);
        delete item;
    }
}

// Fills a flow layout: a label stays together with the control after it.
void Fill(QWidget& bar, TFlowLayout& flow, const std::vector<QWidget*>& widgets)
{
    // The height is fixed vertically because setGeometry sets it to the height the rows need.
    bar.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        QWidget* widget = widgets[i];
        // A label pairs only with a following non-label; a label before another label, or at the
        // end, stands alone.
        const bool paired = qobject_cast<QLabel*>(widget) != nullptr && i + 1 < widgets.size()
            && qobject_cast<QLabel*>(widgets[i + 1]) == nullptr;
        if (!paired) {
            widget->setParent(&bar);
            flow.addWidget(widget);
            continue;
        }
        // The pair widget holds label and control in a tight row, so the flow layout wraps them as
        // one item.
        auto* pair = new QWidget(&bar);
        pair->setObjectName(widget->objectName() + QStringLiteral("_Paar"));
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(widget);
        // Pre-increment moves past the control, so the loop does not add it a second time.
        row->addWidget(widgets[++i]);
        flow.addWidget(pair);
    }
}

} // namespace

QWidget* WrapRowInFlow(QBoxLayout& row, const QString& name)
{
    // The parent layout and owner are read before the row is emptied and deleted.
    auto* parentLayout = qobject_cast<QBoxLayout*>(row.parent());
    QWidget* owner = row.parentWidget();
    auto* bar = new QWidget(owner);
    bar->setObjectName(name);
    auto* flow = new TFlowLayout(bar);
    std::vector<QWidget*> widgets;
    TakeWidgets(row, widgets);
    Fill(*bar, *flow, widgets);
    if (parentLayout != nullptr) {
        // The bar goes in at the row's own index and the row is removed afterwards, so the bar
        // takes exactly the row's place.
        const int index = parentLayout->indexOf(&row);
        parentLayout->insertWidget(index, bar);
        parentLayout->removeItem(&row);
    }
    delete &row;
    return bar;
}

void MakeFlow(QWidget& bar)
{
    std::vector<QWidget*> widgets;
    // The old layout is deleted before the new one is made, since a widget takes only one layout.
    if (QLayout* old = bar.layout()) {
        TakeWidgets(*old, widgets);
        delete old;
    }
    auto* flow = new TFlowLayout(&bar);
    Fill(bar, *flow, widgets);
}

} // namespace platform
