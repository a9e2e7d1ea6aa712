#include "lib/KNGDBControls.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace vxlib {

using platform::ToQString;

namespace {

constexpr int MinButtonSize = 24;

struct TButtonInfo {
    const char* Name; // the glyph's name, as the original resources named them
    const char* Hint;
};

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
    return button <= nbLast ? 0 : button <= nbRefresh ? 1 : button <= nbSearchNext ? 2 : button <= nbExport ? 3 : 4;
}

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

// The glyph of a button: arrows for moving, a sign for the rest.
QIcon Glyph(TKNGNavBtns button)
{
    const int size = 20;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 128));
    switch (button) {
    case nbFirst:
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
    default: {
        static const char* const signs[NavButtonCount] = {"", "", "", "", "", "", "+", "\u29C9", "\u2212",
            "\u270E", "\u2713", "\u2717", "\u21BB", "\u2691", "\u2192", "\u2690", "F", "\u2205", "?", "?\u2192",
            "\u2399", "\u2637", "R", "\u21E5", "\u23FB"};
        painter.setPen(QColor(0, 0, 128));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(signs[button]));
        break;
    }
    }
    return QIcon(picture);
}

} // namespace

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
    setObjectName(QStringLiteral("KNGNB_") + QString::fromLatin1(ButtonInfo[index].Name));
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (index == nbPriorSet || index == nbPrior || index == nbNext || index == nbNextSet) {
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(100);
    }
}

void TKNGNavButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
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
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto button = static_cast<TKNGNavBtns>(i);
        FButtons[static_cast<std::size_t>(i)] = new TKNGNavButton(*this, button);
        TKNGNavButton* widget = FButtons[static_cast<std::size_t>(i)];
        widget->setAutoRaise(FFlat);
        widget->setVisible(FVisibleButtons.Contains(button));
        connect(widget, &QToolButton::clicked, this, [this, button] { ButtonClicked(button); });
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
    return FLink.Active() && FLink.DataSet() != nullptr;
}

void TKNGDBNavigator::SetDataSource(platform::TDataSource* value)
{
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
        const std::string& hint = index < FHints.size() && !FHints[index].empty()
            ? FHints[index]
            : DefaultNavHint(static_cast<TKNGNavBtns>(i));
        FButtons[index]->setToolTip(ToQString(hint));
    }
}

void TKNGDBNavigator::SetMoveBySet(int value)
{
    if (value <= 1)
        throw platform::Exception("MoveBy Menge muß mindestens 2 sein !");
    FMoveBySet = value;
}

void TKNGDBNavigator::SetGroupSpace(int value)
{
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
    for (TKNGNavButton* button : FButtons)
        button->setAutoRaise(value);
}

void TKNGDBNavigator::SetOrientation(TKNGNavOrientation value)
{
    if (value == FOrientation)
        return;
    FOrientation = value;
    // A horizontal bar is wider than high, a vertical one higher than wide.
    if ((value == orHorizontal) != (width() >= height()))
        resize(height(), width());
    LayOut();
}

void TKNGDBNavigator::SetImages(const std::vector<QIcon>& images)
{
    FImages = images;
    LoadGlyphs();
}

void TKNGDBNavigator::LoadGlyphs()
{
    for (int i = 0; i < NavButtonCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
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
    const int gaps = groups[1] + groups[2] + groups[3] + (groups[4] ? 2 : 0);
    const int side = frameWidth();
    const int length = 2 * side + std::max(count, 1) * MinButtonSize + gaps * FGroupSpace + 2;
    const int thickness = 2 * side + MinButtonSize + 2;
    return FOrientation == orHorizontal ? QSize(length, thickness) : QSize(thickness, length);
}

void TKNGDBNavigator::LayOut()
{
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
    const int buttonLength = (length - 2 * side - gaps * FGroupSpace - 2) / count;
    const int exact = 2 * side + count * buttonLength + gaps * FGroupSpace + 2;
    // A bar that no layout places takes exactly the length its buttons need.
    const bool aligned = parentWidget() != nullptr && parentWidget()->layout() != nullptr
        && parentWidget()->layout()->indexOf(this) >= 0;
    if (!aligned)
        length = exact;
    if (horizontal ? QSize(length, thickness) != size() : QSize(thickness, length) != size())
        resize(horizontal ? QSize(length, thickness) : QSize(thickness, length));
    const int leftover = length - exact;
    int counter = count / 2;
    int at = side + 1;
    std::array<bool, 5> started {};
    for (int i = 0; i < NavButtonCount; ++i) {
        TKNGNavButton* button = FButtons[static_cast<std::size_t>(i)];
        if (!FVisibleButtons.Contains(static_cast<TKNGNavBtns>(i))) {
            button->move(horizontal ? QPoint(length + 1, side + 1) : QPoint(side + 1, length + 1));
            continue;
        }
        const int group = GroupOf(i);
        if (group > 0 && !started[static_cast<std::size_t>(group)])
            at += group == 4 ? 2 * FGroupSpace : FGroupSpace;
        started[static_cast<std::size_t>(group)] = true;
        int extent = buttonLength;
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
    FButtons[button]->setEnabled(enabled);
    if (enabled)
        FEnabledButtons.Include(button);
    else
        FEnabledButtons.Exclude(button);
}

void TKNGDBNavigator::RecordEnabled()
{
    TKNGNavBtnSet enabled;
    for (int i = 0; i < NavButtonCount; ++i)
        if (!FButtons[static_cast<std::size_t>(i)]->testAttribute(Qt::WA_ForceDisabled))
            enabled.Include(static_cast<TKNGNavBtns>(i));
    FEnabledButtons = enabled;
}

void TKNGDBNavigator::ActiveChanged()
{
    if (isEnabled() && LinkActive()) {
        DataChanged();
        EditingChanged();
    } else {
        for (int i = 0; i < NavButtonCount; ++i)
            SetEnabled(static_cast<TKNGNavBtns>(i), false);
    }
    RecordEnabled();
}

void TKNGDBNavigator::DataChanged()
{
    const bool active = isEnabled() && LinkActive();
    platform::TDataSet* dataSet = FLink.DataSet();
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
    SetEnabled(nbSetBookmark, !HasBookmark());
    SetEnabled(nbGotoBookmark, HasBookmark());
    SetEnabled(nbClearBookmark, HasBookmark());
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
    if (event->type() == QEvent::EnabledChange)
        ActiveChanged();
}

// --- Actions

void TKNGDBNavigator::ButtonClicked(TKNGNavBtns button)
{
    try {
        Click(button);
    } catch (const std::exception& e) {
        // Stops an auto-repeat, then the program's error message.
        FButtons[button]->setDown(false);
        platform::ReportException(e);
    }
}

void TKNGDBNavigator::Click(TKNGNavBtns button)
{
    const platform::TDataSource* source = DataSource();
    if (source != nullptr && source->State() != platform::dsInactive) {
        bool process = true;
        if (BeforeAction)
            BeforeAction(*this, button, process);
        if (process)
            RunAction(button);
        RecordEnabled();
    }
    if (AfterAction)
        AfterAction(*this, button);
}

void TKNGDBNavigator::FocusEditor()
{
    if (FocusEditControl != nullptr && FocusEditControl->isEnabled() && FocusEditControl->focusPolicy() != Qt::NoFocus)
        FocusEditControl->setFocus(Qt::OtherFocusReason);
}

void TKNGDBNavigator::RunAction(TKNGNavBtns button)
{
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
        std::vector<platform::Variant> values;
        for (int i = 0; i < dataSet.Fields().Count(); ++i)
            values.push_back(dataSet.Fields()[i].AsVariant());
        dataSet.Insert();
        // Fields the new-record defaults filled keep their values.
        for (int i = 0; i < dataSet.Fields().Count(); ++i) {
            platform::TField& field = dataSet.Fields()[i];
            if (field.IsNull() && field.FieldKind() == platform::fkData && field.DataType() != platform::ftAutoInc
                && !values[static_cast<std::size_t>(i)].IsNull())
                field.SetAsVariant(values[static_cast<std::size_t>(i)]);
        }
        FocusEditor();
        break;
    }
    case nbDelete:
        if (ConfirmDelete
            && platform::MessageDlg(ConfirmDeleteText, platform::mtConfirmation, platform::mbYesNo) != platform::mrYes)
            return;
        if (InterAction)
            InterAction(*this, button);
        dataSet.Delete();
        break;
    case nbEdit:
        dataSet.Edit();
        FocusEditor();
        break;
    case nbPost:
        dataSet.Post();
        break;
    case nbCancel:
        if (ConfirmCancel
            && platform::MessageDlg(ConfirmCancelText, platform::mtConfirmation, platform::mbYesNo) != platform::mrYes)
            return;
        dataSet.Cancel();
        break;
    case nbRefresh: {
        const platform::TBookmark bookmark = dataSet.GetBookmark();
        dataSet.Refresh();
        if (!bookmark.empty() && dataSet.BookmarkValid(bookmark))
            dataSet.GotoBookmark(bookmark);
        break;
    }
    case nbSetBookmark:
        DropBookmark();
        FBookmark = dataSet.GetBookmark();
        SetEnabled(nbGotoBookmark, true);
        SetEnabled(nbClearBookmark, true);
        SetEnabled(nbSetBookmark, !HasBookmark());
        break;
    case nbGotoBookmark:
        if (HasBookmark())
            dataSet.GotoBookmark(FBookmark);
        break;
    case nbClearBookmark:
        DropBookmark();
        SetEnabled(nbSetBookmark, true);
        SetEnabled(nbGotoBookmark, false);
        SetEnabled(nbClearBookmark, false);
        break;
    case nbEnterFilter:
        SetEnabled(nbEnterFilter, false);
        SetEnabled(nbCancelFilter, true);
        break;
    case nbCancelFilter:
        dataSet.SetFiltered(false);
        SetEnabled(nbEnterFilter, true);
        SetEnabled(nbCancelFilter, dataSet.Filtered());
        break;
    case nbSearch:
    case nbSearchNext:
        SetEnabled(nbSearchNext, true);
        break;
    case nbPrintList:
    case nbPrintrecord:
    case nbEditReport:
    case nbExport:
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
        do {
            if (next < NavButtonCount - 1)
                ++next;
        } while (next < NavButtonCount - 1 && !FVisibleButtons.Contains(static_cast<TKNGNavBtns>(next)));
        break;
    case Qt::Key_Space:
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
    FButtons[FFocused]->update();
}

void TKNGDBNavigator::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    FButtons[FFocused]->update();
}

} // namespace vxlib
