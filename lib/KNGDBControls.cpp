/*
 * Implements a database navigator bar: a row or column of tool buttons, one per navigator action,
 * with vector-drawn glyphs and default tooltips. Buttons are placed in groups along the bar, and
 * their enabled state is derived from the linked dataset. Each click goes through ButtonClicked,
 * which blocks re-entry, and then through Click, which runs BeforeAction, RunAction and
 * AfterAction. ActiveChanged, DataChanged and EditingChanged recompute the buttons, and
 * FEnabledButtons records the result. A bookmark is kept with the dataset it was taken on and
 * dropped once the bar no longer shows that dataset. The keyboard mark is FFocused, and the
 * buttons draw it themselves.
 */
#include "lib/KNGDBControls.h"

#include "lib/VXLIB_INI.h"
#include "lib/vxlib_msg.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScopeGuard>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <cmath>

namespace vxlib {

using platform::ToQString;

namespace {

// Smallest extent of a button, both along the bar and across it, in pixels; MinimumBarSize builds
// the bar's minimum on it.
constexpr int MinButtonSize = 24;

// Name goes into the button's object name; Hint is the default tooltip that DefaultNavHint
// returns.
struct TButtonInfo {
    const char* Name; // the glyph's name, as the original resources named them
    const char* Hint;
};

// Indexed by TKNGNavBtns, so its order must follow that enumeration, one entry for each of the
// NavButtonCount buttons.
const TButtonInfo ButtonInfo[NavButtonCount] = {
    {"FIRST", "Erster Datensatz"},
    {"PRIORSET", "Sprung zurück"},
    {"PRIOR", "Vorheriger Datensatz"},
    {"NEXT", "Nächster Datensatz"},
    {"NEXTSET", "Sprung vorwärts"},
    {"LAST", "Letzter Datensatz"},
    {"INSERT", "Neuer Datensatz"},
    {"COPYRECORD", "Datensatz kopieren"},
    {"DELETE", "Datensatz löschen"},
    {"EDIT", "Bearbeiten"},
    {"POST", "Speichern"},
    {"CANCEL", "Abbrechen"},
    {"REFRESH", "Neu laden"},
    {"SETBOOKMARK", "Merker setzen"},
    {"GOTOBOOKMARK", "Gehe zu Merker"},
    {"CLEARBOOKMARK", "Lösche Marke"},
    {"ENTERFILTER", "Filter eingeben"},
    {"CANCELFILTER", "Filter löschen"},
    {"SEARCH", "Datensatz suchen"},
    {"SEARCHNEXT", "weitersuchen"},
    {"PRINTLIST", "Report drucken"},
    {"PRINTRECORD", "Report wählen"},
    {"EditReport", "Report bearbeiten"},
    {"EXPORT", "Datensätze exportieren"},
    {"Progende", "Ende"},
};

// Groups that stand apart: editing, bookmark-filter-search, printing-export; the end button
// stands apart twice.
int GroupOf(int button)
{
    // Buttons up to nbLast give 0, through nbRefresh 1, through nbSearchNext 2, through nbExport
    // 3, and nbProgEnde 4. For example nbSetBookmark, between nbRefresh and nbSearchNext, falls in
    // group 2.
    return button <= nbLast ? 0 : button <= nbRefresh ? 1 : button <= nbSearchNext ? 2 : button <= nbExport ? 3 : 4;
}

// Draws with the painter's current brush. The triangle runs from 5 pixels below the top to 5 above
// the bottom, and its width is half its height. For size 20 it spans y 5 to 15 and x to x + 5,
// pointing right or left.
void Triangle(QPainter& painter, double x, double size, bool right)
{
    const double top = 5;
    const double bottom = size - 5;
    const double middle = size / 2;
    const double width = (bottom - top) / 2;
    QPolygonF shape;
    if (right)
        shape << QPointF(x, top) << QPointF(x + width, middle) << QPointF(x, bottom);
    else
        shape << QPointF(x + width, top) << QPointF(x, middle) << QPointF(x + width, bottom);
    painter.drawPolygon(shape);
}

// The pictures are drawn from lines and shapes, never from characters of a font, so they look
// the same on every system. Each is a 20 x 20 picture in navy; Qt greys it for a disabled
// button.
const QColor GlyphColor(0, 0, 128);

// Outline mode: a navy pen with round ends and joins and no fill, so shapes show only their
// outline until a caller sets a brush.
void Stroke(QPainter& painter, double width)
{
    painter.setPen(QPen(GlyphColor, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// Solid mode: navy fill, no outline.
void Fill(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(GlyphColor);
}

// A sheet with a folded corner, its lines of text.
void Sheet(QPainter& painter, const QRectF& r, bool lines)
{
    Stroke(painter, 1.4);
    QPolygonF outline;
    outline << r.topLeft() << QPointF(r.right() - 4, r.top()) << QPointF(r.right(), r.top() + 4) << r.bottomRight()
            << r.bottomLeft() << r.topLeft();
    // The white brush covers whatever lies beneath, so the second sheet of nbCopyRecord hides part
    // of the first.
    painter.setBrush(Qt::white);
    painter.drawPolygon(outline);
    // Lines go every 3 pixels from 5 below the top while above bottom minus 1.5. The sheet at top
    // 5.5 and height 12 (bottom 17.5) gets lines at 10.5 and 13.5 only.
    if (lines)
        for (double y = r.top() + 5; y < r.bottom() - 1.5; y += 3)
            painter.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
}

// The pole is 13 long, starting at (x, y); the cloth is a triangle 9 wide and 6.5 high at its top.
// Without `filled` the brush stays empty from Stroke, so the cloth is only outlined.
void Flag(QPainter& painter, double x, double y, bool filled)
{
    Stroke(painter, 1.6);
    painter.drawLine(QPointF(x, y), QPointF(x, y + 13));
    QPolygonF cloth;
    cloth << QPointF(x, y) << QPointF(x + 9, y + 3) << QPointF(x, y + 6.5);
    if (filled)
        painter.setBrush(GlyphColor);
    painter.drawPolygon(cloth);
}

void Funnel(QPainter& painter)
{
    Stroke(painter, 1.4);
    QPolygonF shape;
    shape << QPointF(3, 4) << QPointF(17, 4) << QPointF(11.5, 10.5) << QPointF(11.5, 16.5) << QPointF(8.5, 14.5)
          << QPointF(8.5, 10.5);
    painter.drawPolygon(shape);
}

void Magnifier(QPainter& painter, double x, double y)
{
    Stroke(painter, 1.8);
    painter.drawEllipse(QPointF(x, y), 4.5, 4.5);
    painter.setPen(QPen(GlyphColor, 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x + 3.4, y + 3.4), QPointF(x + 7.5, y + 7.5));
}

// `from` and `to` must differ, as the direction is divided by their distance.
void Arrow(QPainter& painter, const QPointF& from, const QPointF& to)
{
    Stroke(painter, 1.8);
    painter.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    // d is the unit direction and n its normal. The tip lies 1.5 beyond `to`, and the base lies 3
    // behind it and is 6 wide.
    head << to + d * 1.5 << to - d * 3 + n * 3 << to - d * 3 - n * 3;
    Fill(painter);
    painter.drawPolygon(head);
}

void Cross(QPainter& painter, const QRectF& r)
{
    Stroke(painter, 2.2);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
}

void Printer(QPainter& painter)
{
    Stroke(painter, 1.4);
    painter.drawRect(QRectF(6, 2.5, 8, 5));
    painter.setBrush(GlyphColor);
    painter.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(6, 12, 8, 5.5));
}

// The pencil is drawn around the origin, then moved to (dx, dy) and turned 45 degrees. save and
// restore keep that transform from reaching the shapes drawn later.
void Pencil(QPainter& painter, double dx, double dy)
{
    painter.save();
    painter.translate(dx, dy);
    painter.rotate(-45);
    Fill(painter);
    painter.drawRect(QRectF(-1.5, -8, 3.2, 11));
    QPolygonF tip;
    tip << QPointF(-1.5, 3.5) << QPointF(1.7, 3.5) << QPointF(0.1, 7);
    painter.drawPolygon(tip);
    painter.restore();
}

// The picture of a button.
QIcon Glyph(TKNGNavBtns button)
{
    // Every glyph is drawn on a transparent 20 x 20 pixmap, so the coordinates below lie in that
    // square; the painter starts in fill mode.
    const int size = 20;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    Fill(painter);
    switch (button) {
    case nbFirst:
        // A 2-wide bar at x 4 from y 5 to 15, then the left-pointing triangle beside it from x 7.
        painter.drawRect(QRectF(4, 5, 2, size - 10));
        Triangle(painter, 7, size, false);
        break;
    case nbPriorSet:
        Triangle(painter, 3, size, false);
        Triangle(painter, 10, size, false);
        break;
    case nbPrior:
        Triangle(painter, 6, size, false);
        break;
    case nbNext:
        Triangle(painter, 8, size, true);
        break;
    case nbNextSet:
        Triangle(painter, 3, size, true);
        Triangle(painter, 10, size, true);
        break;
    case nbLast:
        Triangle(painter, 6, size, true);
        painter.drawRect(QRectF(size - 6, 5, 2, size - 10));
        break;
    case nbInsert:
        // A plus sign: two 3-wide bars crossing at the centre (10, 10).
        painter.drawRect(QRectF(8.5, 3, 3, 14));
        painter.drawRect(QRectF(3, 8.5, 14, 3));
        break;
    case nbCopyRecord:
        Sheet(painter, QRectF(2.5, 2.5, 10, 12), false);
        Sheet(painter, QRectF(7.5, 5.5, 10, 12), true);
        break;
    case nbDelete:
        painter.drawRect(QRectF(3, 8.5, 14, 3));
        break;
    case nbEdit:
        Pencil(painter, 9, 11);
        break;
    case nbPost: {
        painter.setPen(QPen(GlyphColor, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPolygonF check;
        check << QPointF(3.5, 10.5) << QPointF(8, 15) << QPointF(16.5, 4.5);
        painter.drawPolyline(check);
        break;
    }
    case nbCancel:
        painter.setPen(QPen(GlyphColor, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(15.5, 15.5));
        painter.drawLine(QPointF(15.5, 4.5), QPointF(4.5, 15.5));
        break;
    case nbRefresh: {
        Stroke(painter, 2);
        // Qt counts arc angles in sixteenths of a degree. The arc starts at the top and sweeps 270
        // degrees counter-clockwise, which leaves the top-right quarter open where the arrowhead
        // sits.
        painter.drawArc(QRectF(4, 4, 12, 12), 90 * 16, 270 * 16);
        QPolygonF head;
        head << QPointF(10, 0.5) << QPointF(14.5, 4) << QPointF(10, 7.5);
        Fill(painter);
        painter.drawPolygon(head);
        break;
    }
    case nbSetBookmark:
        Flag(painter, 6, 3, true);
        break;
    case nbGotoBookmark:
        Flag(painter, 12, 3, true);
        Arrow(painter, QPointF(1.5, 12), QPointF(8, 12));
        break;
    case nbClearBookmark:
        Flag(painter, 4, 3, false);
        Cross(painter, QRectF(11, 10, 6, 6));
        break;
    case nbEnterFilter:
        Funnel(painter);
        break;
    case nbCancelFilter:
        Funnel(painter);
        Cross(painter, QRectF(13, 12, 5, 5));
        break;
    case nbSearch:
        Magnifier(painter, 8, 8);
        break;
    case nbSearchNext:
        Magnifier(painter, 7, 7);
        Arrow(painter, QPointF(11, 17.5), QPointF(16.5, 17.5));
        break;
    case nbPrintList:
        Printer(painter);
        break;
    case nbPrintrecord:
        Sheet(painter, QRectF(4, 2, 12, 16), true);
        break;
    case nbEditReport:
        Sheet(painter, QRectF(2.5, 2, 11, 15), true);
        Pencil(painter, 13.5, 11.5);
        break;
    case nbExport:
        Sheet(painter, QRectF(2.5, 2, 10, 15), false);
        Arrow(painter, QPointF(7, 9.5), QPointF(16, 9.5));
        break;
    case nbProgEnde:
        // An open door with an arrow leaving through it.
        Stroke(painter, 1.6);
        painter.drawPolyline(QPolygonF() << QPointF(11, 5) << QPointF(11, 2.5) << QPointF(3, 2.5) << QPointF(3, 17.5)
                                         << QPointF(11, 17.5) << QPointF(11, 15));
        Arrow(painter, QPointF(6.5, 10), QPointF(16, 10));
        break;
    }
    return QIcon(picture);
}

} // namespace

// The hints are built once from ButtonInfo, on the first call. at throws std::out_of_range for an
// index of NavButtonCount or more.
const std::string& DefaultNavHint(TKNGNavBtns button)
{
    static const std::vector<std::string> hints = [] {
        std::vector<std::string> result;
        for (const TButtonInfo& info : ButtonInfo)
            result.emplace_back(info.Hint);
        return result;
    }();
    return hints.at(static_cast<std::size_t>(button));
}

// ---------------------------------------------------------------------------------------------
// TKNGNavButton

TKNGNavButton::TKNGNavButton(TKNGDBNavigator& bar, TKNGNavBtns index)
    : QToolButton(&bar)
    , FBar(bar)
    , FIndex(index)
{
    // The object name is KNGNB_ followed by the glyph's name, for example KNGNB_FIRST for nbFirst.
    setObjectName(QStringLiteral("KNGNB_") + QString::fromLatin1(ButtonInfo[index].Name));
    // Buttons never take focus themselves; the bar holds focus and draws the mark on the button
    // that FFocused names.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Only the four step buttons repeat while held: the first repeat comes after 400 ms, then one
    // every 100 ms, each repeat a further click.
    if (index == nbPriorSet || index == nbPrior || index == nbNext || index == nbNextSet) {
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(100);
    }
}

bool TKNGNavButton::event(QEvent* event)
{
    // When a modal window opened from a click blocks this one, the button is let up, so its
    // auto-repeat stops clicking behind the dialog.
    if (event->type() == QEvent::WindowBlocked && isDown())
        setDown(false);
    return QToolButton::event(event);
}

void TKNGNavButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    // Only the button the keyboard points at gets the mark, and only while the bar has focus.
    if (!FBar.hasFocus() || FBar.FocusedButton() != FIndex)
        return;
    // The keyboard's mark: a focus rectangle 3 pixels inside, shifted while pressed.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(3, 3, -3, -3);
    if (isDown())
        option.rect.translate(1, 1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

// ---------------------------------------------------------------------------------------------
// TKNGDBNavigator

TKNGDBNavigator::TKNGDBNavigator(QWidget* parent)
    : QFrame(parent)
    , FLink(*this)
    , FVisibleButtons {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh,
          nbProgEnde}
{
    setObjectName(QStringLiteral("KNGDBNavigator"));
    setFrameShape(QFrame::NoFrame);
    // All NavButtonCount buttons are created up front. Those outside FVisibleButtons are hidden,
    // and every button starts disabled until the state methods enable it.
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto button = static_cast<TKNGNavBtns>(i);
        FButtons[static_cast<std::size_t>(i)] = new TKNGNavButton(*this, button);
        TKNGNavButton* widget = FButtons[static_cast<std::size_t>(i)];
        widget->setAutoRaise(FFlat);
        widget->setVisible(FVisibleButtons.Contains(button));
        connect(widget, &QToolButton::clicked, this, [this, button] { ButtonClicked(button); });
        // A mouse press moves the keyboard mark to that button and takes focus if the bar accepts
        // focus. Every button repaints, so the old mark disappears.
        connect(widget, &QToolButton::pressed, this, [this, button] {
            FFocused = button;
            if (focusPolicy() != Qt::NoFocus && !hasFocus())
                setFocus(Qt::MouseFocusReason);
            update();
            for (TKNGNavButton* other : FButtons)
                other->update();
        });
        SetEnabled(button, false);
    }
    LoadGlyphs();
    ApplyHints();
    // A starting size only: LayOut then raises it to the minimum, or sets the length to exactly
    // what the buttons need.
    resize(150, 30);
    LayOut();
}

TKNGDBNavigator::~TKNGDBNavigator()
{
    DropBookmark();
    FLink.SetDataSource(nullptr);
}

bool TKNGDBNavigator::LinkActive() const
{
    // Needs both an active link and an attached dataset; StillShows and BookmarkIsOfDataSet build
    // on it.
    return FLink.Active() && FLink.DataSet() != nullptr;
}

void TKNGDBNavigator::SetDataSource(platform::TDataSource* value)
{
    // The bookmark belongs to the old dataset, so it goes before the switch; ActiveChanged then
    // recomputes every button for the new source.
    DropBookmark();
    FLink.SetDataSource(value);
    ActiveChanged();
}

void TKNGDBNavigator::SetVisibleButtons(TKNGNavBtnSet value)
{
    FVisibleButtons = value;
    for (int i = 0; i < NavButtonCount; ++i)
        FButtons[static_cast<std::size_t>(i)]->setVisible(value.Contains(static_cast<TKNGNavBtns>(i)));
    LayOut();
    update();
}

void TKNGDBNavigator::SetHints(const std::vector<std::string>& value)
{
    // A list equal to the defaults, entry for entry and NavButtonCount long, is stored as empty,
    // so FHints holds only real overrides. A list with even one changed entry is kept whole.
    bool defaults = value.size() == NavButtonCount;
    for (std::size_t i = 0; defaults && i < value.size(); ++i)
        defaults = value[i] == DefaultNavHint(static_cast<TKNGNavBtns>(i));
    FHints = defaults ? std::vector<std::string>() : value;
    ApplyHints();
}

void TKNGDBNavigator::ApplyHints()
{
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // Missing or empty entries fall back to the default, so a short list overrides only the
        // first buttons.
        const std::string& hint = index < FHints.size() && !FHints[index].empty()
            ? FHints[index]
            : DefaultNavHint(static_cast<TKNGNavBtns>(i));
        FButtons[index]->setToolTip(ToQString(hint));
    }
}

void TKNGDBNavigator::SetMoveBySet(int value)
{
    // Values of 1 or less raise an exception, and FMoveBySet keeps its old value.
    if (value <= 1)
        throw platform::Exception("MoveBy Menge muß mindestens 2 sein !");
    FMoveBySet = value;
}

void TKNGDBNavigator::SetGroupSpace(int value)
{
    // An unchanged value skips the new layout and repaint.
    if (value == FGroupSpace)
        return;
    FGroupSpace = value;
    LayOut();
    update();
}

void TKNGDBNavigator::SetFlat(bool value)
{
    if (value == FFlat)
        return;
    FFlat = value;
    // With autoRaise a button shows its frame only while the mouse is over it.
    for (TKNGNavButton* button : FButtons)
        button->setAutoRaise(value);
}

void TKNGDBNavigator::SetOrientation(TKNGNavOrientation value)
{
    if (value == FOrientation)
        return;
    FOrientation = value;
    // A horizontal bar is wider than high, a vertical one higher than wide; the smallest size
    // turns first, so that it does not hold the bar at its old shape.
    const QSize shape = size();
    setMinimumSize(MinimumBarSize());
    // For example, a 150 x 30 bar turned vertical: the target is not horizontal while width >=
    // height holds, so the two sides differ and the bar becomes 30 x 150. A bar already taller
    // than wide keeps its shape.
    resize((value == orHorizontal) == (shape.width() >= shape.height()) ? shape : shape.transposed());
    LayOut();
}

void TKNGDBNavigator::SetAlign(TAlign value)
{
    // Aligning to a side forces a vertical bar, and top or bottom a horizontal one; alClient and
    // alNone keep the orientation. The orientation changes before FAlign so that ApplyAlign uses
    // the new thickness.
    if ((value == alLeft || value == alRight) && FOrientation == orHorizontal)
        SetOrientation(orVertical);
    else if ((value == alTop || value == alBottom) && FOrientation == orVertical)
        SetOrientation(orHorizontal);
    FAlign = value;
    ApplyAlign();
    LayOut();
}

void TKNGDBNavigator::ApplyAlign()
{
    QWidget* parent = parentWidget();
    if (FAlign == alNone || parent == nullptr)
        return;
    // The filter follows the current parent; after a reparenting the old parent is unhooked, so
    // its resizes no longer move the bar.
    if (FAlignParent != parent) {
        if (FAlignParent)
            FAlignParent->removeEventFilter(this);
        FAlignParent = parent;
        parent->installEventFilter(this);
    }
    // A layout that holds the bar places it itself.
    if (parent->layout() != nullptr && parent->layout()->indexOf(this) >= 0)
        return;
    // alClient takes the whole room; a side keeps the bar's thickness across it.
    QRect place = parent->contentsRect();
    if (FAlign == alTop)
        place.setHeight(height());
    else if (FAlign == alBottom)
        place.setTop(place.bottom() + 1 - height());
    else if (FAlign == alLeft)
        place.setWidth(width());
    else if (FAlign == alRight)
        place.setLeft(place.right() + 1 - width());
    // setGeometry leads to a resizeEvent, which lays the buttons out again.
    setGeometry(place);
}

bool TKNGDBNavigator::eventFilter(QObject* watched, QEvent* event)
{
    // Each resize of the parent places the bar again; the event is passed on unchanged.
    if (watched == FAlignParent && event->type() == QEvent::Resize)
        ApplyAlign();
    return QFrame::eventFilter(watched, event);
}

void TKNGDBNavigator::SetImages(const std::vector<QIcon>& images)
{
    // The icons are stored and then applied to the buttons at once.
    FImages = images;
    LoadGlyphs();
}

void TKNGDBNavigator::LoadGlyphs()
{
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // An empty list brings back the drawn glyphs. A shorter list sets only its first buttons
        // and leaves the other icons as they were.
        if (FImages.empty())
            FButtons[index]->setIcon(Glyph(static_cast<TKNGNavBtns>(i)));
        else if (index < FImages.size())
            FButtons[index]->setIcon(FImages[index]);
    }
}

// --- Layout

QSize TKNGDBNavigator::MinimumBarSize() const
{
    int count = 0;
    std::array<bool, 5> groups {};
    for (int i = 0; i < NavButtonCount; ++i)
        if (FVisibleButtons.Contains(static_cast<TKNGNavBtns>(i))) {
            ++count;
            groups[static_cast<std::size_t>(GroupOf(i))] = true;
        }
    // Each shown group from 1 to 3 adds one gap, and the end button's group adds two. The default
    // buttons fill groups 0, 1 and 4, which gives 1 + 2 = 3 gaps.
    const int gaps = groups[1] + groups[2] + groups[3] + (groups[4] ? 2 : 0);
    const int side = frameWidth();
    // max(count, 1) keeps a bar with no shown button one button long. The extra 2 pixels are the
    // one-pixel margin at each end that LayOut leaves.
    const int length = 2 * side + std::max(count, 1) * MinButtonSize + gaps * FGroupSpace + 2;
    const int thickness = 2 * side + MinButtonSize + 2;
    return FOrientation == orHorizontal ? QSize(length, thickness) : QSize(thickness, length);
}

void TKNGDBNavigator::LayOut()
{
    // Guards against re-entry: the resize below raises a resizeEvent, which calls LayOut again.
    if (FLayingOut)
        return;
    FLayingOut = true;
    const bool horizontal = FOrientation == orHorizontal;
    const QSize minimum = MinimumBarSize();
    setMinimumSize(minimum);
    int count = 0;
    int gaps = 0;
    std::array<bool, 5> groups {};
    for (int i = 0; i < NavButtonCount; ++i)
        if (FVisibleButtons.Contains(static_cast<TKNGNavBtns>(i))) {
            ++count;
            groups[static_cast<std::size_t>(GroupOf(i))] = true;
        }
    gaps = groups[1] + groups[2] + groups[3] + (groups[4] ? 2 : 0);
    count = std::max(count, 1);
    const int side = frameWidth();
    int length = std::max(horizontal ? width() : height(), horizontal ? minimum.width() : minimum.height());
    const int thickness = std::max(horizontal ? height() : width(), horizontal ? minimum.height() : minimum.width());
    // Each button gets a whole-pixel share of what is left after frame, gaps and margins. With no
    // frame, length 300, 3 gaps of 6 and 11 buttons: (300 - 18 - 2) / 11 = 25, so exact is 295.
    const int buttonLength = (length - 2 * side - gaps * FGroupSpace - 2) / count;
    const int exact = 2 * side + count * buttonLength + gaps * FGroupSpace + 2;
    // A bar that neither its alignment nor a layout places takes exactly the length its
    // buttons need.
    const bool aligned = (FAlign != alNone && parentWidget() != nullptr)
        || (parentWidget() != nullptr && parentWidget()->layout() != nullptr
            && parentWidget()->layout()->indexOf(this) >= 0);
    if (!aligned)
        length = exact;
    if (horizontal ? QSize(length, thickness) != size() : QSize(thickness, length) != size())
        resize(horizontal ? QSize(length, thickness) : QSize(thickness, length));
    // The pixels the integer division lost; 0 when the length was set to exact. In the example,
    // 300 - 295 = 5.
    const int leftover = length - exact;
    int counter = count / 2;
    int at = side + 1;
    std::array<bool, 5> started {};
    for (int i = 0; i < NavButtonCount; ++i) {
        TKNGNavButton* button = FButtons[static_cast<std::size_t>(i)];
        if (!FVisibleButtons.Contains(static_cast<TKNGNavBtns>(i))) {
            // Hidden buttons are parked just past the bar's end, outside its visible area.
            button->move(horizontal ? QPoint(length + 1, side + 1) : QPoint(side + 1, length + 1));
            continue;
        }
        const int group = GroupOf(i);
        // The gap goes before the first shown button of each group, and group 4 gets a double gap.
        if (group > 0 && !started[static_cast<std::size_t>(group)])
            at += group == 4 ? 2 * FGroupSpace : FGroupSpace;
        started[static_cast<std::size_t>(group)] = true;
        int extent = buttonLength;
        // Spreads the leftover one pixel at a time. With count 11 and leftover 5, the counter
        // starts at 5 and goes 0, then -5 becomes 6 with one more pixel, and so on. The 2nd, 4th,
        // 6th, 8th and 10th buttons get 26, so the row fills exactly 280 pixels.
        counter -= leftover;
        if (counter < 0) {
            counter += count;
            ++extent;
        }
        const int across = thickness - 2 * side - 2;
        button->setGeometry(horizontal ? QRect(at, side + 1, extent, across) : QRect(side + 1, at, across, extent));
        at += extent;
    }
    FLayingOut = false;
}

void TKNGDBNavigator::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayOut();
}

// --- States

void TKNGDBNavigator::SetEnabled(TKNGNavBtns button, bool enabled)
{
    // Indexes the button array directly by the enum, and keeps FEnabledButtons in step with the
    // widget.
    FButtons[button]->setEnabled(enabled);
    if (enabled)
        FEnabledButtons.Include(button);
    else
        FEnabledButtons.Exclude(button);
}

void TKNGDBNavigator::RecordEnabled()
{
    // Reads each button's own setting (WA_ForceDisabled) instead of isEnabled. A button disabled
    // only because the bar or a parent is disabled still counts as enabled here.
    TKNGNavBtnSet enabled;
    for (int i = 0; i < NavButtonCount; ++i)
        if (!FButtons[static_cast<std::size_t>(i)]->testAttribute(Qt::WA_ForceDisabled))
            enabled.Include(static_cast<TKNGNavBtns>(i));
    FEnabledButtons = enabled;
}

void TKNGDBNavigator::ActiveChanged()
{
    // Each call while the link is inactive raises FWatchCount; Confirmed compares the count to
    // notice that the dataset went away while its question was open.
    if (!LinkActive())
        ++FWatchCount;
    // A bookmark is a record id, which the dataset opened again (on another table, or on its
    // table emptied meanwhile) may give to another record: it goes when the bar stops watching
    // its dataset.
    if (!BookmarkIsOfDataSet())
        DropBookmark();
    // A disabled bar or an inactive link turns every button off, even search and end, which
    // DataChanged otherwise always enables.
    if (isEnabled() && LinkActive()) {
        DataChanged();
        EditingChanged();
    } else {
        for (int i = 0; i < NavButtonCount; ++i)
            SetEnabled(static_cast<TKNGNavBtns>(i), false);
    }
    RecordEnabled();
}

bool TKNGDBNavigator::BookmarkIsOfDataSet() const
{
    return LinkActive() && FLink.DataSet() == FBookmarkDataSet;
}

void TKNGDBNavigator::ForgetBookmark()
{
    DropBookmark();
    SetEnabled(nbSetBookmark, true);
    SetEnabled(nbGotoBookmark, false);
    SetEnabled(nbClearBookmark, false);
}

void TKNGDBNavigator::DataChanged()
{
    if (HasBookmark() && !BookmarkIsOfDataSet())
        DropBookmark();
    const bool active = isEnabled() && LinkActive();
    platform::TDataSet* dataSet = FLink.DataSet();
    // With no dataset, the bar counts as both at the start and at the end, so it is empty: moves,
    // delete and the report buttons go off.
    const bool bof = dataSet == nullptr || dataSet->Bof();
    const bool eof = dataSet == nullptr || dataSet->Eof();
    const bool empty = bof && eof;
    const bool filtered = dataSet != nullptr && dataSet->Filtered();
    const bool canModify = dataSet != nullptr && dataSet->CanModify();
    for (TKNGNavBtns button : {nbFirst, nbPriorSet, nbPrior})
        SetEnabled(button, active && !bof);
    for (TKNGNavBtns button : {nbNext, nbNextSet, nbLast})
        SetEnabled(button, active && !eof);
    SetEnabled(nbDelete, active && canModify && !empty);
    // The bookmark buttons depend only on whether a bookmark exists, not on whether the bar is
    // active.
    SetEnabled(nbSetBookmark, !HasBookmark());
    SetEnabled(nbGotoBookmark, HasBookmark());
    SetEnabled(nbClearBookmark, HasBookmark());
    // The filter buttons follow the dataset's Filtered flag alone, with no active check: exactly
    // one of the two is on.
    SetEnabled(nbEnterFilter, !filtered);
    SetEnabled(nbCancelFilter, filtered);
    SetEnabled(nbSearch, true);
    SetEnabled(nbProgEnde, true);
    for (TKNGNavBtns button : {nbPrintList, nbPrintrecord, nbEditReport, nbExport})
        SetEnabled(button, active && !empty);
    RecordEnabled();
}

void TKNGDBNavigator::EditingChanged()
{
    const platform::TDataSet* dataSet = FLink.DataSet();
    const bool modifiable = isEnabled() && LinkActive() && dataSet->CanModify();
    const bool editing = FLink.Editing();
    // Insert works both in and out of edit state; copy and edit only outside it, post and cancel
    // only inside it.
    SetEnabled(nbInsert, modifiable);
    SetEnabled(nbCopyRecord, modifiable && !editing);
    SetEnabled(nbEdit, modifiable && !editing);
    SetEnabled(nbPost, modifiable && editing);
    SetEnabled(nbCancel, modifiable && editing);
    SetEnabled(nbRefresh, true);
    RecordEnabled();
}

void TKNGDBNavigator::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Enabling or disabling the bar, or a parent of it, recomputes every button through
    // ActiveChanged.
    if (event->type() == QEvent::EnabledChange)
        ActiveChanged();
}

// --- Actions

void TKNGDBNavigator::ButtonClicked(TKNGNavBtns button)
{
    // One press, one question: the auto-repeat (or another button) clicking again while a
    // click's question is open would ask again on top of it.
    if (FClicking > 0)
        return;
    // A QPointer, since the click's handlers may free the button along with the bar; it then reads
    // null and is left alone.
    const QPointer<TKNGNavButton> pressed(FButtons[button]);
    try {
        Click(button);
        // A refused click would be refused again at every repeat.
        if (pressed && FRefused)
            pressed->setDown(false);
    } catch (const std::exception& e) {
        // Stops an auto-repeat, then the program's error message.
        if (pressed)
            pressed->setDown(false);
        platform::ReportException(e);
    }
}

void TKNGDBNavigator::Click(TKNGNavBtns button)
{
    const QPointer<TKNGDBNavigator> self(this);
    ++FClicking;
    // The guard lowers FClicking on every exit, also on an exception, but only while the bar still
    // exists, as the counter lives in it.
    const auto done = qScopeGuard([this, &self] {
        if (self)
            --FClicking;
    });
    // Reset for each click, so an earlier refusal does not stop this click's repeats;
    // ButtonClicked reads it after Click returns.
    FRefused = false;
    const platform::TDataSource* source = DataSource();
    // With no source, or an inactive one, only AfterAction runs.
    if (source != nullptr && source->State() != platform::dsInactive) {
        platform::TDataSet* dataSet = FLink.DataSet();
        bool process = true;
        if (BeforeAction) {
            BeforeAction(*this, button, process);
            if (!self)
                return; // freed by the handler
            FRefused = !process;
        }
        // The handler's questions let other handlers run: the action is for the dataset the
        // click was given on, and only while the bar still shows it.
        if (process && StillShows(dataSet)) {
            RunAction(button);
            if (!self)
                return; // freed by a handler while its question was open
        }
        // Reads the buttons again after the action, whose own SetEnabled calls and handlers may
        // have changed them; this also runs when the action was refused.
        RecordEnabled();
    }
    if (AfterAction)
        AfterAction(*this, button);
}

void TKNGDBNavigator::FocusEditor()
{
    QWidget* edit = FocusEditControl.data();
    if (edit != nullptr && edit->isEnabled() && edit->focusPolicy() != Qt::NoFocus)
        edit->setFocus(Qt::OtherFocusReason);
}

bool TKNGDBNavigator::Confirmed(const std::string& text)
{
    // Timers and other handlers run while the question is open: they may free the bar or the
    // dataset, close and open it again, show another one or move to another record. The answer
    // holds only for the dataset and the record it was given about.
    const QPointer<TKNGDBNavigator> self(this);
    // Called only from RunAction, after StillShows has held, so a dataset is present here.
    platform::TDataSet* dataSet = FLink.DataSet();
    const unsigned watched = FWatchCount;
    const platform::TBookmark record = dataSet->GetBookmark();
    const platform::TDataSetState state = dataSet->State();
    if (platform::MessageDlg(text, platform::mtConfirmation, platform::mbYesNo) != platform::mrYes)
        return false;
    // Bookmark and state were taken before the question. After a yes, a change in either, in the
    // dataset shown or in FWatchCount turns the answer into a no.
    return self && FWatchCount == watched && LinkActive() && FLink.DataSet() == dataSet
        && dataSet->State() == state && dataSet->GetBookmark() == record;
}

bool TKNGDBNavigator::StillShows(const platform::TDataSet* dataSet) const
{
    return dataSet != nullptr && LinkActive() && FLink.DataSet() == dataSet;
}

void TKNGDBNavigator::RunAction(TKNGNavBtns button)
{
    // Click calls this only after StillShows, so the link has a dataset.
    platform::TDataSet& dataSet = *FLink.DataSet();
    switch (button) {
    case nbFirst:
        dataSet.First();
        break;
    case nbPrior:
        dataSet.Prior();
        break;
    case nbNext:
        dataSet.Next();
        break;
    case nbLast:
        dataSet.Last();
        break;
    case nbPriorSet:
        dataSet.MoveBy(-FMoveBySet);
        break;
    case nbNextSet:
        dataSet.MoveBy(FMoveBySet);
        break;
    case nbInsert:
        dataSet.Insert();
        FocusEditor();
        break;
    case nbCopyRecord: {
        // Every field of the current record is read before Insert moves to the new record.
        std::vector<platform::Variant> values;
        for (int i = 0; i < dataSet.Fields().Count(); ++i)
            values.push_back(dataSet.Fields()[i].AsVariant());
        dataSet.Insert();
        // Fields the new-record defaults filled keep their values.
        for (int i = 0; i < dataSet.Fields().Count(); ++i) {
            platform::TField& field = dataSet.Fields()[i];
            // Only data fields still null after Insert are filled. Auto-increment fields, fields
            // of any kind other than fkData, and null source values are never copied.
            if (field.IsNull() && field.FieldKind() == platform::fkData && field.DataType() != platform::ftAutoInc
                && !values[static_cast<std::size_t>(i)].IsNull())
                field.SetAsVariant(values[static_cast<std::size_t>(i)]);
        }
        FocusEditor();
        break;
    }
    case nbDelete:
        if (ConfirmDelete && !Confirmed(ConfirmDeleteText))
            return;
        // InterAction runs after the confirmation and may free the bar or change its dataset; the
        // delete goes ahead only if neither happened.
        if (InterAction) {
            const QPointer<TKNGDBNavigator> self(this);
            InterAction(*this, button);
            if (!self || !StillShows(&dataSet))
                return;
        }
        {
            // The bookmarked record itself goes: its bookmark goes with it.
            const bool bookmarked = HasBookmark() && BookmarkIsOfDataSet() && dataSet.GetBookmark() == FBookmark;
            dataSet.Delete();
            if (bookmarked)
                ForgetBookmark();
        }
        break;
    case nbEdit:
        dataSet.Edit();
        FocusEditor();
        break;
    case nbPost:
        dataSet.Post();
        break;
    case nbCancel:
        if (ConfirmCancel && !Confirmed(ConfirmCancelText))
            return;
        dataSet.Cancel();
        break;
    case nbRefresh: {
        // The current record's bookmark is taken before Refresh and gone back to afterwards if it
        // is still valid; an empty bookmark skips the return.
        const platform::TBookmark bookmark = dataSet.GetBookmark();
        dataSet.Refresh();
        if (!bookmark.empty() && dataSet.BookmarkValid(bookmark))
            dataSet.GotoBookmark(bookmark);
        break;
    }
    case nbSetBookmark:
        DropBookmark();
        FBookmark = dataSet.GetBookmark();
        // FBookmarkDataSet is kept only when a bookmark was taken.
        FBookmarkDataSet = HasBookmark() ? &dataSet : nullptr;
        // A record being inserted has no bookmark yet: then there is none to go to or clear.
        SetEnabled(nbGotoBookmark, HasBookmark());
        SetEnabled(nbClearBookmark, HasBookmark());
        SetEnabled(nbSetBookmark, !HasBookmark());
        break;
    case nbGotoBookmark:
        if (HasBookmark() && !BookmarkIsOfDataSet())
            ForgetBookmark(); // its data source shows another dataset now
        if (!HasBookmark())
            break;
        if (dataSet.BookmarkValid(FBookmark)) {
            dataSet.GotoBookmark(FBookmark);
        } else if (dataSet.BookmarkExists(FBookmark)) {
            // A filter, range or master record hides it now: kept for when it shows again.
            MsgInfo(TranslateText("Der gemerkte Datensatz ist durch den Filter ausgeblendet."));
        } else {
            // Deleted meanwhile, elsewhere than through this bar.
            ForgetBookmark();
            MsgInfo(TranslateText("Der gemerkte Datensatz existiert nicht mehr."));
        }
        break;
    case nbClearBookmark:
        ForgetBookmark();
        break;
    case nbEnterFilter:
        // No filter is set on the dataset here; only the two buttons swap.
        SetEnabled(nbEnterFilter, false);
        SetEnabled(nbCancelFilter, true);
        break;
    case nbCancelFilter:
        dataSet.SetFiltered(false);
        SetEnabled(nbEnterFilter, true);
        // Cancel filter stays on if the dataset still reports a filter after SetFiltered(false).
        SetEnabled(nbCancelFilter, dataSet.Filtered());
        break;
    case nbSearch:
    case nbSearchNext:
        // Only enables search-next; no search is made on the dataset here.
        SetEnabled(nbSearchNext, true);
        break;
    case nbPrintList:
    case nbPrintrecord:
    case nbEditReport:
    case nbExport:
    // No dataset work for these; only the handlers that Click runs around the action see them.
    case nbProgEnde:
        break;
    }
}

// --- Keyboard

void TKNGDBNavigator::keyPressEvent(QKeyEvent* event)
{
    const int old = FFocused;
    int next = old;
    switch (event->key()) {
    case Qt::Key_Left:
        // The search stops at the first button, shown or not.
        do {
            if (next > 0)
                --next;
        } while (next > 0 && !FVisibleButtons.Contains(static_cast<TKNGNavBtns>(next)));
        break;
    case Qt::Key_Right:
        // With the default buttons, Right from nbRefresh skips the hidden indexes 13 to 23 and
        // lands on nbProgEnde. At the last index it stays there.
        do {
            if (next < NavButtonCount - 1)
                ++next;
        } while (next < NavButtonCount - 1 && !FVisibleButtons.Contains(static_cast<TKNGNavBtns>(next)));
        break;
    case Qt::Key_Space:
        // Space clicks the focused button only while it is enabled; the key is accepted either
        // way, so it does not reach the parent.
        if (FButtons[FFocused]->isEnabled())
            FButtons[FFocused]->click();
        event->accept();
        return;
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    FFocused = static_cast<TKNGNavBtns>(next);
    if (next != old) {
        FButtons[static_cast<std::size_t>(old)]->update();
        FButtons[static_cast<std::size_t>(next)]->update();
    }
    event->accept();
}

void TKNGDBNavigator::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    // Focus in and focus out repaint the focused button, so its mark appears or disappears.
    FButtons[FFocused]->update();
}

void TKNGDBNavigator::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    FButtons[FFocused]->update();
}

} // namespace vxlib
