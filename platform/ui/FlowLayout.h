#pragma once
// A layout that places its widgets in a row and wraps into further rows where the width runs
// out, each widget at its own size hint: a tool bar that stays whole on a narrow screen.
#include <QLayout>
#include <QList>

class QBoxLayout;

namespace platform {

class TFlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 4);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(FItems.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    // The height the rows take at that width; the widget of the layout is given that height
    // whenever it is laid out.
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int Arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> FItems;
};

// Moves the widgets of a row layout (its spacers and stretches dropped) into a flow layout on a
// widget of its own, which takes the row's place in its parent layout; returns that widget.
// `name` becomes its object name. A label is kept on one row with the control after it; the
// bar is as high as its rows need.
QWidget* WrapRowInFlow(QBoxLayout& row, const QString& name);
// The same for a widget whose own layout is the row.
void MakeFlow(QWidget& bar);

} // namespace platform
