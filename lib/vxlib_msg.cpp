#include "lib/vxlib_msg.h"

#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/ui/QtText.h"
#include "ui_vxlib_msg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vxlib {

using platform::ToQString;

namespace {

QPointer<TFoMsg> Window;
bool SettingsRead = false;
int MessageTime = 2000;
int PositionX = 0;
int PositionY = 0;
int PositionX1 = 0;
int PositionX2 = 0;
std::string SystemNote;
std::function<void(TFoMsg&)> MessageShown;

// An error that stays until the operator clicks it away.
struct TStayingError {
    std::string Text;
    int Position;
};
// The errors that stay, the newest last; the window shows the newest again whenever a later
// message has had its time or the program hides its own message.
std::vector<TStayingError> Staying;
bool ShowingStaying = false; // the window shows Staying.back()
// Counts what the window was given to show: a message that another replaced while it was
// being shown starts no timer.
std::uint64_t Shown = 0;

struct TStyleInfo {
    const char* Caption;
    QColor From;
    QColor To;
    QColor Text;
    bool ErrorPicture;
    const char* Category;
};

const TStyleInfo& StyleInfo(TFoMsg::TStyle style)
{
    static const TStyleInfo styles[] = {
        {" F e h l e r ", QColor(255, 128, 128), QColor(255, 0, 0), Qt::red, true, "ErrInfo"},
        {" H i n w e i s ", QColor(0, 255, 128), QColor(0, 255, 0), Qt::black, false, "Info"},
        {" S Y S T E M - H i n w e i s ", QColor(255, 255, 255), QColor(0, 255, 255), Qt::black, false, "SysInfo"},
        {" H i n w e i s ", QColor(0, 255, 128), QColor(0, 255, 0), Qt::black, false, "SysInfo"},
    };
    return styles[style];
}

// The pictures of the window: a red cross for errors, a blue "i" for notes.
QPixmap Picture(bool error)
{
    QPixmap picture(48, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(error ? QColor(220, 0, 0) : QColor(0, 90, 200));
    painter.drawEllipse(QRectF(2, 10, 44, 44));
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    if (error) {
        painter.drawLine(QPointF(15, 23), QPointF(33, 41));
        painter.drawLine(QPointF(33, 23), QPointF(15, 41));
    } else {
        painter.drawPoint(QPointF(24, 21));
        painter.drawLine(QPointF(24, 29), QPointF(24, 44));
    }
    return picture;
}

// The size of the window as designed: its width always, its height for a short text.
constexpr QSize DesignSize(739, 171);

// The screen the point lies on (the primary one for a point on none), without its panels.
QRect ScreenArea(const QWidget& window, QPoint at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr)
        screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect ScreenArea(const QWidget& window)
{
    return ScreenArea(window, window.pos());
}

// Nothing reaches the window once the program is ending.
bool Silenced()
{
    return platform::ProgramEnding();
}

TFoMsg& TheWindow()
{
    if (Window == nullptr)
        Window = new TFoMsg(); // owned by the program for the rest of the run
    return *Window;
}

// The modal dialog that is open, nullptr when none.
QWidget* OpenModalDialog(const TFoMsg& window)
{
    QWidget* dialog = QApplication::activeModalWidget();
    return dialog != nullptr && dialog != &window && dialog->isVisible() ? dialog : nullptr;
}

// Shows the window on top of the others; an open modal dialog does not hide it.
void BringToFront(TFoMsg& window)
{
    if (window.isHidden())
        window.show();
    window.raise();
    if (QWidget* dialog = OpenModalDialog(window))
        window.StandBeside(*dialog);
}

void StartTimer(TFoMsg& window)
{
    window.Timer1().setInterval(std::max(0, MessageTime));
    window.Timer1().start();
}

void TellShown(TFoMsg& window)
{
    if (MessageShown)
        MessageShown(window);
}

void ShowSystemNote(const std::string& text)
{
    SystemNote = text;
    TFoMsg& window = TheWindow();
    ++Shown;
    ShowingStaying = false;
    window.Timer1().stop();
    window.ApplyStyle(TFoMsg::msSystemNote);
    const std::string logged = window.SetText(text, true, Qt::black);
    BringToFront(window);
    Log("SysInfo", logged);
    QCoreApplication::processEvents();
}

// The newest error that stays, shown again as it was shown (it is not logged again).
void ShowStayingAgain(TFoMsg& window)
{
    const TStayingError& error = Staying.back();
    ++Shown;
    ShowingStaying = true;
    window.Timer1().stop();
    window.Place(error.Position);
    window.ApplyStyle(TFoMsg::msError);
    window.SetText(error.Text, true, Qt::red);
    BringToFront(window);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations

void MsgError(std::string_view text, int position, bool stay)
{
    if (!Silenced())
        platform::ShowMessageWindow(platform::TPromptKind::ErrorMessage, text, stay, position);
}

void MsgInfo(std::string_view text, bool stay, int position)
{
    if (!Silenced())
        platform::ShowMessageWindow(platform::TPromptKind::InfoMessage, text, stay, position);
}

void MsgSystemNote(std::string_view text)
{
    if (!Silenced())
        platform::ShowMessageWindow(platform::TPromptKind::SystemNote, text);
}

void MsgHide()
{
    if (!Silenced())
        platform::HideMessageWindow();
}

void MsgProgramEnding()
{
    platform::SetProgramEnding(true);
    platform::ShowMessageWindow(platform::TPromptKind::EndingMessage, TranslateText("Programm wird beendet"), true);
}

void MsgInfos(const std::vector<std::string>& texts)
{
    if (texts.size() == 1) {
        MsgInfo(texts.front());
        return;
    }
    std::string text;
    for (const std::string& t : texts)
        text += (text.empty() ? "" : "<BR>") + t;
    if (!text.empty())
        platform::ShowNote(text);
}

TFoMsg* MessageWindow()
{
    return Window;
}

QRect MessageArea()
{
    const TFoMsg& window = TheWindow();
    return QRect(window.PlacePoint(0), window.frameGeometry().size().expandedTo(window.size()));
}

QRect PlaceBeside(QRect r, const QRect& obstacle, const QRect& area)
{
    constexpr int Gap = 8;
    if (r.intersects(obstacle)) {
        if (obstacle.bottom() + Gap + r.height() <= area.bottom())
            r.moveTop(obstacle.bottom() + Gap);
        else if (obstacle.top() - Gap - r.height() >= area.top())
            r.moveBottom(obstacle.top() - Gap);
        else if (obstacle.right() + Gap + r.width() <= area.right())
            r.moveLeft(obstacle.right() + Gap);
        else if (obstacle.left() - Gap - r.width() >= area.left())
            r.moveRight(obstacle.left() - Gap);
        // No room beside it: r stays where it is (in front of it, for a message).
    }
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
    return r;
}

const std::string& SystemNoteText()
{
    return SystemNote;
}

void InitMessageSettings()
{
    if (SettingsRead)
        return;
    SettingsRead = true;
    MessageTime = IniReadInteger("programm", "Fehlermeldezeit", 2000);
    PositionX = IniReadInteger("programm", "FehlerAnzeige_X", 0);
    PositionY = IniReadInteger("programm", "FehlerAnzeige_Y", 0);
    PositionX1 = IniReadInteger("programm", "FehlerAnzeige_X1", 0);
    PositionX2 = IniReadInteger("programm", "FehlerAnzeige_X2", 0);
}

void DoneMessageSettings()
{
    SettingsRead = false;
    MessageTime = 2000;
    PositionX = PositionY = PositionX1 = PositionX2 = 0;
    SystemNote.clear();
    Staying.clear();
    ShowingStaying = false;
    delete Window.data();
}

platform::TPromptAnswer ShowMsgWindow(const platform::TPromptRequest& request)
{
    using platform::TPromptKind;
    if (request.Kind == TPromptKind::EndingMessage) {
        TFoMsg& window = TheWindow();
        ++Shown;
        Staying.clear();
        ShowingStaying = false;
        window.Timer1().stop();
        window.ApplyStyle(TFoMsg::msProgramEnding);
        window.SetText(request.Text, false, Qt::black);
        BringToFront(window);
        TellShown(window);
        Log("SysInfo", request.Text);
        QCoreApplication::processEvents();
        return {};
    }
    if (Silenced())
        return {};
    if (request.Kind == TPromptKind::SystemNote) {
        ShowSystemNote(request.Text);
        TellShown(TheWindow());
        return {};
    }
    const bool error = request.Kind == TPromptKind::ErrorMessage;
    TFoMsg& window = TheWindow();
    const std::uint64_t serial = ++Shown;
    window.Place(request.Position);
    window.Timer1().stop();
    window.ApplyStyle(error ? TFoMsg::msError : TFoMsg::msNote);
    const std::string logged = window.SetText(request.Text, true, error ? Qt::red : Qt::black);
    ShowingStaying = error && request.Stay;
    if (ShowingStaying) {
        std::erase_if(Staying, [&](const TStayingError& e) { return e.Text == request.Text; });
        Staying.push_back({request.Text, request.Position});
    }
    BringToFront(window);
    TellShown(window);
    if (error)
        QCoreApplication::processEvents();
    Log(error ? "ErrInfo" : "Info", logged);
    QCoreApplication::processEvents();
    // A note that stays keeps the window on top for the rest of the run.
    if (request.Stay && !error)
        window.StayOnTopForGood();
    // Another message took the window while this one was being shown: its own time counts.
    if (serial != Shown)
        return {};
    if (!request.Stay)
        StartTimer(window);
    return {};
}

void SetMessageShownHook(std::function<void(TFoMsg&)> hook)
{
    MessageShown = std::move(hook);
}

void HideMsgWindow()
{
    if (Silenced() || Window == nullptr)
        return;
    Window->Timer1().stop();
    // The program hides its own message; an error that stays is left for the operator.
    if (!Staying.empty()) {
        if (!ShowingStaying || Window->isHidden())
            ShowStayingAgain(*Window);
        return;
    }
    ++Shown;
    ShowingStaying = false;
    Window->hide();
}

// ---------------------------------------------------------------------------------------------
// TFoMsg

TFoMsg::TFoMsg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , FUi(std::make_unique<Ui::TFoMsg>())
{
    FUi->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(DesignSize);
    move(237, 142); // as designed; placement kind 0 starts from here
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TFoMsg::TimerTick);
    Place(0);
    // Sees every modal dialog that opens while a message is shown.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TFoMsg::~TFoMsg() = default;

void TFoMsg::ApplyStyle(TStyle style)
{
    FStyle = style;
    const TStyleInfo& info = StyleInfo(style);
    FUi->Bild->setPixmap(Picture(info.ErrorPicture));
    FUi->Cappanel->setText(ToQString(TranslateText(info.Caption)));
    FUi->Cappanel->setStyleSheet(
        QStringLiteral("QLabel#Cappanel { color: black; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 %1, stop:1 %2); }")
            .arg(info.From.name(), info.To.name()));
}

void TFoMsg::Place(int position)
{
    move(PlacePoint(position));
}

QPoint TFoMsg::OnScreen(QPoint at) const
{
    const QRect area = ScreenArea(*this, at);
    const QSize size = frameGeometry().size().expandedTo(this->size());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}

QPoint TFoMsg::PlacePoint(int position) const
{
    QPoint at = pos();
    switch (position) {
    case 0:
        if (PositionX != 0 || PositionY != 0) {
            if (PositionX != 0)
                at.setX(PositionX);
            if (PositionY != 0)
                at.setY(PositionY);
        } else {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
            at = QPoint(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
        }
        break;
    case 1:
        at.setX(PositionX1);
        break;
    case 2:
        at.setX(PositionX2);
        break;
    default:
        break;
    }
    // A place kept from a larger screen, or beyond this one, is pulled onto the screen: the
    // window is always wholly on it.
    return OnScreen(at);
}

std::string TFoMsg::SetText(std::string_view text, bool convertBreaks, const QColor& color)
{
    const std::string shown = convertBreaks ? ReplaceAllText(text, "<BR>", "\r\n") : std::string(text);
    // The window keeps its designed width and grows downwards for a longer text, up to the
    // screen; a word wider than the window (a long path) breaks at its edge.
    QLabel* label = FUi->MsgLabel;
    const int textWidth = DesignSize.width() - FUi->Bild->minimumWidth();
    label->setText(platform::BreakLongWords(
        ToQString(platform::StringReplace(shown, "\r\n", "\n", platform::rfReplaceAll)), label->fontMetrics(),
        textWidth, false));
    const int needed = FUi->Cappanel->maximumHeight() + label->heightForWidth(textWidth);
    const int frame = std::max(0, frameGeometry().height() - height());
    const int highest = ScreenArea(*this).height() - frame;
    setFixedSize(DesignSize.width(), std::max(DesignSize.height(), std::min(needed, highest)));
    move(OnScreen(pos()));
    QPalette palette = FUi->MsgLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    FUi->MsgLabel->setPalette(palette);
    FUi->MsgLabel->repaint();
    return shown;
}

void TFoMsg::StayOnTopForGood()
{
    FOnTopForGood = true;
    SetOnTop(true);
}

void TFoMsg::SetOnTop(bool onTop)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown)
        show();
}

void TFoMsg::StandBeside(QWidget& dialog)
{
    const QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect here(pos(), frameGeometry().size().expandedTo(size()));
        const QRect there = PlaceBeside(here, dialog.frameGeometry(), screen->availableGeometry());
        if (there != here)
            move(there.topLeft());
    }
    // With a window manager the dialog comes to the front together with the window it belongs
    // to, which would cover the message.
    FDialog = &dialog;
    SetOnTop(true);
    raise();
}

bool TFoMsg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QWidget*>(watched);
        if (dialog != nullptr && dialog != this && dialog->isWindow() && dialog->isModal() && isVisible()) {
            // Once the dialog has taken its place.
            const QPointer<QWidget> opened = dialog;
            QMetaObject::invokeMethod(
                this,
                [this, opened] {
                    if (opened != nullptr && opened->isVisible() && isVisible())
                        StandBeside(*opened);
                },
                Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::Hide && watched == FDialog.data()) {
        FDialog = nullptr;
        // A question asked over another dialog: the window stays in front of that one, which
        // comes to the front now.
        if (QWidget* dialog = OpenModalDialog(*this); dialog != nullptr && isVisible())
            StandBeside(*dialog);
        else if (!FOnTopForGood)
            SetOnTop(false);
    }
    return QWidget::eventFilter(watched, event);
}

void TFoMsg::TimerTick()
{
    FTimer.stop();
    if (platform::ProgramEnding()) {
        close();
        return;
    }
    if (!Staying.empty()) {
        ShowStayingAgain(*this);
        return;
    }
    ++Shown;
    if (isVisible())
        hide();
    if (!SystemNote.empty())
        ShowSystemNote(SystemNote);
}

void TFoMsg::mousePressEvent(QMouseEvent* event)
{
    (void)event;
    // The operator has read what he clicked away; an error that stays and was shown over comes
    // back.
    if (ShowingStaying && !Staying.empty())
        Staying.pop_back();
    ++Shown;
    ShowingStaying = false;
    FTimer.stop();
    hide();
    if (!Staying.empty() && !platform::ProgramEnding())
        ShowStayingAgain(*this);
}

void TFoMsg::closeEvent(QCloseEvent* event)
{
    FTimer.stop();
    QWidget::closeEvent(event);
}

} // namespace vxlib
