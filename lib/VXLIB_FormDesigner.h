#pragma once
// TVXUserFormDesigner: lets the operator move and resize the controls of a running form with
// the mouse while it is active. It is owned by the form it works on.
//
// While active it watches every mouse event of the application (an application-wide event
// filter) and acts only on the controls of its form, never on the form itself or on other
// windows:
//   - a press on a control takes the press (the control gets no click) and starts moving or
//     sizing it: within 8 pixels of an edge the edge or corner follows the mouse (corners
//     before edges, left before top), elsewhere the whole control; moving the mouse with the
//     button down changes its geometry, the release ends it;
//   - a label is dragged instead: it follows nothing while dragged, and the release over its
//     parent, or over another container of the form that holds labels, puts its top-left
//     corner at the drop point (in that container's coordinates; the label keeps its parent);
//   - moving over a control shows the cursor of the zone under the mouse (labels: the move
//     cursor).
// A control moved stays wholly on its parent, and one sized keeps its edges on the parent (the
// mouse may leave it): a control is never put out of the mouse's reach.
// Every control moved or resized is marked changed for the form setup (VXLIB_SetupMarks.h);
// a control whose Tag is negative is moved all the same but stays unmarked, and its Tag is
// never touched. Switching off (or destroying the designer) removes the filter and gives
// every control the cursor it had before. When the form itself dies, the designer (its child)
// switches off as the form starts to go and leaves the dying controls alone.
//
// A control that stands in a layout (a box, grid or form layout) has its place from the
// layout, which puts it back whenever it runs again. A control that the form tools move or
// size therefore leaves its layout first (PlaceControlFreely): a placeholder keeps its slot,
// with the control's size hints and visibility, so that the other controls keep their places,
// and the control stands where it was put, in front of the others, also when the form is
// resized. A check box or label taken out keeps only the size its content needs: the rest of
// the room its layout stretched it to would lie over the controls it is moved onto.
#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <vector>

class QLayout;
class QWidget;

namespace vxlib {

class TVXUserFormDesigner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    explicit TVXUserFormDesigner(QWidget* owner);
    ~TVXUserFormDesigner() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    // Where a press inside a control of that size starts (edge width 8 pixels).
    enum TZone { zMove, zLeft, zRight, zTop, zBottom, zTopLeft, zTopRight, zBottomLeft, zBottomRight };
    static TZone HitZone(const QSize& size, const QPoint& position);
    static Qt::CursorShape ZoneCursor(TZone zone);

    // The control of the form an event for `widget` concerns (the inner parts of composite
    // controls belong to their control); nullptr for the form itself and for other windows.
    QWidget* ControlOf(QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TOldCursor {
        QPointer<QWidget> Control;
        bool HadCursor;
        QCursor Cursor;
    };

    QWidget* Form() const;
    void SaveCursors();
    void RestoreCursors();
    void Drop(const QPoint& global);
    void FormDestroyed();

    bool FActive = false;
    bool FFormGone = false;
    std::vector<TOldCursor> FCursorList;
    QPointer<QWidget> FTarget; // the control being moved, sized or dragged
    TZone FZone = zMove;
    bool FDraggingLabel = false;
    QPoint FStartGlobal;
    QRect FStartGeometry;
};

// Labels are the form's graphic controls: dragged and dropped rather than moved.
bool IsGraphicControl(const QWidget* widget);

// The box, grid or form layout that places the control (its parent's layout or one nested in
// it); nullptr when the control stands where it is put.
QLayout* LayoutOf(const QWidget* control);
// The control was taken out of its layout by PlaceControlFreely.
bool IsPlacedFreely(const QWidget* control);
// Where a control that stands in a layout stands once it leaves it: at the place the layout
// gave it, where check boxes, radio buttons and labels (without word wrap) keep only the size
// their content needs (their size hint), where their alignment puts the content. The geometry
// of other controls.
QRect FreePlace(const QWidget* control);
// Takes a control that stands in a layout out of it, at its FreePlace (the layout runs first
// when it has not yet); a placeholder takes its slot. Nothing for other controls.
void PlaceControlFreely(QWidget* control);
// Puts a control that PlaceControlFreely took out back into its slot, and the layout runs.
void ReturnToLayout(QWidget* control);

// Keeps a widget within the mouse's reach: a control that stands where it is put lies wholly
// on its parent (no larger than the parent, moved in where it sticks out); a window's frame
// lies on the screens' available area (from its top-left corner on, where it is larger).
// Nothing for a control in its layout.
void KeepInReach(QWidget* widget);

} // namespace vxlib
