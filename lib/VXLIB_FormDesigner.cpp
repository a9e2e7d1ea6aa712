#include "lib/VXLIB_FormDesigner.h"

#include "lib/VXLIB_SetupMarks.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace vxlib {

namespace {

constexpr int Edge = 8;

// The widgets of the form that hold labels: where a dragged label may be dropped.
std::vector<QWidget*> DropTargets(QWidget* form)
{
    std::vector<QWidget*> targets;
    for (QLabel* label : form->findChildren<QLabel*>()) {
        QWidget* parent = label->parentWidget();
        if (parent && std::find(targets.begin(), targets.end(), parent) == targets.end())
            targets.push_back(parent);
    }
    return targets;
}

// Keeps the slot of a control taken out of its layout: it answers the layout with the
// control's size hints and is there while the control is, so the layout places the other
// controls as before. It draws nothing and lets the mouse through.
class TLayoutPlaceholder : public QWidget {
public:
    explicit TLayoutPlaceholder(QWidget* control)
        : QWidget(control->parentWidget())
        , FControl(control)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(control->sizePolicy());
        setMinimumSize(control->minimumSize());
        setMaximumSize(control->maximumSize());
        setVisible(!control->isHidden());
        control->installEventFilter(this);
        // A control deleted on its own takes its slot with it.
        connect(control, &QObject::destroyed, this, &QObject::deleteLater);
    }

    QWidget* Control() const { return FControl; }
    QSize sizeHint() const override { return FControl ? FControl->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return FControl ? FControl->minimumSizeHint() : QSize(); }
    bool hasHeightForWidth() const override { return FControl && FControl->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return FControl ? FControl->heightForWidth(width) : -1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FControl) {
            switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent: setVisible(!FControl->isHidden()); break;
            case QEvent::FontChange:
            case QEvent::StyleChange: updateGeometry(); break;
            default: break;
            }
        }
        return false;
    }

private:
    QPointer<QWidget> FControl;
};

TLayoutPlaceholder* PlaceholderOf(const QWidget* control)
{
    if (!control || !control->parentWidget())
        return nullptr;
    for (QObject* child : control->parentWidget()->children())
        if (auto* placeholder = dynamic_cast<TLayoutPlaceholder*>(child); placeholder && placeholder->Control() == control)
            return placeholder;
    return nullptr;
}

// The layout, `layout` or one nested in it, that holds the widget.
QLayout* HoldingLayout(QLayout* layout, const QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        if (item->widget() == widget)
            return layout;
        if (QLayout* inner = item->layout())
            if (QLayout* found = HoldingLayout(inner, widget))
                return found;
    }
    return nullptr;
}

} // namespace

QLayout* LayoutOf(const QWidget* control)
{
    if (!control || control->isWindow() || !control->parentWidget() || !control->parentWidget()->layout())
        return nullptr;
    QLayout* layout = HoldingLayout(control->parentWidget()->layout(), control);
    // Stacked layouts (pages) and the like own their widgets' places entirely: they are left
    // to themselves.
    if (qobject_cast<QBoxLayout*>(layout) || qobject_cast<QGridLayout*>(layout) || qobject_cast<QFormLayout*>(layout))
        return layout;
    return nullptr;
}

QRect FreePlace(const QWidget* control)
{
    const QRect place = control->geometry();
    if (!LayoutOf(control))
        return place;
    // A check box, a radio button and a label show their content where their alignment puts it
    // in the room the layout stretched them to; the rest, moved over other controls, would hide
    // them from the mouse.
    Qt::Alignment side;
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        side = Qt::AlignLeft | Qt::AlignVCenter;
    else if (const auto* label = qobject_cast<const QLabel*>(control); label && !label->wordWrap())
        side = label->alignment();
    else
        return place;
    const QSize needed = control->sizeHint().expandedTo(control->minimumSize()).boundedTo(place.size());
    return QStyle::alignedRect(control->layoutDirection(), side, needed, place);
}

bool IsPlacedFreely(const QWidget* control)
{
    return PlaceholderOf(control) != nullptr;
}

void PlaceControlFreely(QWidget* control)
{
    if (!LayoutOf(control))
        return;
    QLayout* top = control->parentWidget()->layout();
    // The place the layout gives it is where it starts from (a form not yet shown has not been
    // laid out).
    top->activate();
    const QRect place = FreePlace(control);
    auto* placeholder = new TLayoutPlaceholder(control);
    QLayoutItem* item = top->replaceWidget(control, placeholder);
    if (!item) {
        delete placeholder; // a layout that cannot swap its items keeps the control
        return;
    }
    delete item;
    // A grid does not count the swap as a change of its own: it is told.
    top->invalidate();
    control->setGeometry(place);
    control->raise();
}

void ReturnToLayout(QWidget* control)
{
    TLayoutPlaceholder* placeholder = PlaceholderOf(control);
    if (!placeholder)
        return;
    control->removeEventFilter(placeholder);
    QLayout* top = control->parentWidget()->layout();
    if (top)
        delete top->replaceWidget(placeholder, control);
    delete placeholder;
    if (top) {
        top->invalidate();
        top->activate();
    }
}

namespace {

// The place of a thing of that size along one side of the room: inside it where it fits, else
// covering it.
int PlaceInside(int place, int size, int room)
{
    return size <= room ? std::clamp(place, 0, room - size) : std::clamp(place, room - size, 0);
}

} // namespace

void KeepInReach(QWidget* widget)
{
    if (!widget)
        return;
    if (widget->isWindow()) {
        // Its frame on the screens, from its top-left corner on where it is larger (its size is
        // left alone: the window system has its own say there).
        QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableVirtualGeometry();
        const QRect frame = widget->frameGeometry();
        auto inside = [](int place, int size, int start, int room) {
            return size <= room ? std::clamp(place, start, start + room - size) : start;
        };
        const QPoint place(inside(frame.left(), frame.width(), area.left(), area.width()),
            inside(frame.top(), frame.height(), area.top(), area.height()));
        if (place != frame.topLeft())
            widget->move(place);
        return;
    }
    QWidget* parent = widget->parentWidget();
    if (!parent || LayoutOf(widget))
        return;
    const QSize room = parent->size();
    const QSize size = widget->size().boundedTo(room).expandedTo(QSize(1, 1));
    const QRect kept(PlaceInside(widget->x(), size.width(), room.width()),
        PlaceInside(widget->y(), size.height(), room.height()), size.width(), size.height());
    if (kept != widget->geometry())
        widget->setGeometry(kept);
}

bool IsGraphicControl(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) != nullptr;
}

TVXUserFormDesigner::TVXUserFormDesigner(QWidget* owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("FormDesigner"));
    // A widget announces its end before it deletes its children, this designer among them:
    // from then on the form's child list holds controls already gone.
    if (owner)
        connect(owner, &QObject::destroyed, this, &TVXUserFormDesigner::FormDestroyed);
}

void TVXUserFormDesigner::FormDestroyed()
{
    FFormGone = true;
    SetActive(false);
}

TVXUserFormDesigner::~TVXUserFormDesigner()
{
    SetActive(false);
}

QWidget* TVXUserFormDesigner::Form() const
{
    if (FFormGone)
        return nullptr;
    return qobject_cast<QWidget*>(parent());
}

void TVXUserFormDesigner::SetActive(bool value)
{
    if (value == FActive)
        return; // switching on twice keeps the one filter
    FActive = value;
    if (value) {
        SaveCursors();
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        FTarget = nullptr;
        FDraggingLabel = false;
        RestoreCursors();
    }
}

void TVXUserFormDesigner::SaveCursors()
{
    FCursorList.clear();
    if (QWidget* form = Form())
        for (QWidget* control : form->findChildren<QWidget*>())
            FCursorList.push_back({ control, control->testAttribute(Qt::WA_SetCursor), control->cursor() });
}

void TVXUserFormDesigner::RestoreCursors()
{
    if (QWidget* form = Form()) {
        for (QWidget* control : form->findChildren<QWidget*>()) {
            auto old = std::find_if(FCursorList.begin(), FCursorList.end(),
                [control](const TOldCursor& entry) { return entry.Control == control; });
            if (old != FCursorList.end() && old->HadCursor)
                control->setCursor(old->Cursor);
            else
                control->unsetCursor();
        }
    }
    FCursorList.clear();
}

TVXUserFormDesigner::TZone TVXUserFormDesigner::HitZone(const QSize& size, const QPoint& p)
{
    const int w = size.width(), h = size.height();
    if (p.x() < Edge && p.y() < Edge)
        return zTopLeft;
    if (p.x() < Edge && p.y() > h - Edge)
        return zBottomLeft;
    if (p.x() < Edge)
        return zLeft;
    if (p.y() < Edge && p.x() > w - Edge)
        return zTopRight;
    if (p.y() < Edge)
        return zTop;
    if (p.x() > w - Edge && p.y() > h - Edge)
        return zBottomRight;
    if (p.x() > w - Edge)
        return zRight;
    if (p.y() > h - Edge)
        return zBottom;
    return zMove;
}

Qt::CursorShape TVXUserFormDesigner::ZoneCursor(TZone zone)
{
    switch (zone) {
    case zTopLeft:
    case zBottomRight: return Qt::SizeFDiagCursor;
    case zBottomLeft:
    case zTopRight: return Qt::SizeBDiagCursor;
    case zLeft:
    case zRight: return Qt::SizeHorCursor;
    case zTop:
    case zBottom: return Qt::SizeVerCursor;
    case zMove: break;
    }
    return Qt::SizeAllCursor;
}

QWidget* TVXUserFormDesigner::ControlOf(QWidget* widget) const
{
    QWidget* form = Form();
    // Inner parts of composite controls (a spin box's line edit, a scroll area's viewport)
    // have no name of their own, or one Qt gave them.
    while (widget && widget != form && (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")))
        widget = widget->parentWidget();
    if (!widget || !form || widget == form || !form->isAncestorOf(widget) || widget->isWindow())
        return nullptr;
    return widget;
}

bool TVXUserFormDesigner::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();

    if (FTarget) {
        // Moving, sizing or dragging: every mouse event belongs to it until the release.
        if (type == QEvent::MouseMove && !FDraggingLabel) {
            const QPoint d = global - FStartGlobal;
            QRect g = FStartGeometry;
            switch (FZone) {
            case zMove: g.translate(d); break;
            case zLeft: g.setLeft(g.left() + d.x()); break;
            case zRight: g.setRight(g.right() + d.x()); break;
            case zTop: g.setTop(g.top() + d.y()); break;
            case zBottom: g.setBottom(g.bottom() + d.y()); break;
            case zTopLeft: g.setTopLeft(g.topLeft() + d); break;
            case zTopRight: g.setTopRight(g.topRight() + d); break;
            case zBottomLeft: g.setBottomLeft(g.bottomLeft() + d); break;
            case zBottomRight: g.setBottomRight(g.bottomRight() + d); break;
            }
            if (QWidget* parent = FTarget->parentWidget()) {
                // The control stays on its parent: moved, it stops at the parent's edges; sized,
                // its edges do (where it stood out already, it may keep doing so).
                const QSize room = parent->size();
                if (FZone == zMove)
                    g.moveTo(PlaceInside(g.x(), g.width(), room.width()), PlaceInside(g.y(), g.height(), room.height()));
                else
                    g = g.intersected(parent->rect().united(FStartGeometry));
            }
            if (g.width() >= 1 && g.height() >= 1 && g != FTarget->geometry()) {
                PlaceControlFreely(FTarget);
                FTarget->setGeometry(g);
            }
        } else if (type == QEvent::MouseButtonRelease) {
            if (FDraggingLabel)
                Drop(global);
            FTarget = nullptr;
            FDraggingLabel = false;
        }
        return true;
    }

    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* control = widget ? ControlOf(widget) : nullptr;
    if (!control)
        return false;
    if (type == QEvent::MouseMove) {
        if (IsGraphicControl(control))
            control->setCursor(Qt::SizeAllCursor);
        else
            control->setCursor(ZoneCursor(HitZone(control->size(), control->mapFromGlobal(global))));
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        FTarget = control;
        FDraggingLabel = IsGraphicControl(control);
        FZone = FDraggingLabel ? zMove : HitZone(control->size(), control->mapFromGlobal(global));
        FStartGlobal = global;
        // A control in its layout starts from the place it takes when it leaves it.
        FStartGeometry = FreePlace(control);
        if (!FDraggingLabel)
            MarkComponentChanged(control);
        return true;
    }
    // Double-clicks on the form's controls are taken as well: the controls stay untouched.
    return type == QEvent::MouseButtonDblClick;
}

void TVXUserFormDesigner::Drop(const QPoint& global)
{
    QWidget* form = Form();
    if (!form || !FTarget)
        return;
    // The innermost container under the mouse that holds labels.
    QWidget* target = nullptr;
    for (QWidget* candidate : DropTargets(form)) {
        if (!candidate->isVisible() || !candidate->rect().contains(candidate->mapFromGlobal(global)))
            continue;
        if (!target || target->isAncestorOf(candidate))
            target = candidate;
    }
    if (!target)
        return;
    PlaceControlFreely(FTarget);
    FTarget->move(target->mapFromGlobal(global));
    // That place is taken on its own parent, where all of it stays.
    KeepInReach(FTarget);
    MarkComponentChanged(FTarget);
}

} // namespace vxlib
