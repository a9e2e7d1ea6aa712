#include "lib/VXLIB_Progress.h"

#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"
#include "ui_VXLIB_Progress.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cstdint>
#include <vector>

namespace vxlib {

using platform::ToQString;

namespace {

QPointer<TProgressform> Progress;

// What one operation shows in the window. An operation that starts while another one's window
// processes events (a click, a timer) gets a level of its own over that one's: its cancel press
// is its own, and when it closes the window shows the outer operation's level again.
struct TProgressLevel {
    std::uint64_t Serial;
    int Depth; // the event processing of the progress calls it started in
    QString Caption;
    QString Text;
    int Position;
    bool WithCancel;
    bool CancelPressed;
};
std::vector<TProgressLevel> Levels;
std::uint64_t LevelSerial = 0;
// How many progress calls are processing events at the moment.
int EventDepth = 0;

void ProcessEvents()
{
    ++EventDepth;
    struct TLeave {
        ~TLeave() { --EventDepth; }
    } leave;
    QCoreApplication::processEvents();
}

// Levels of operations that ended inside the event processing that is over now without closing
// their window.
void ForgetEndedLevels()
{
    while (!Levels.empty() && Levels.back().Depth > EventDepth)
        Levels.pop_back();
}

TProgressform& TheForm()
{
    if (Progress == nullptr) {
        Progress = new TProgressform();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = Progress->frameGeometry();
            frame.moveCenter(screen->geometry().center());
            Progress->move(frame.topLeft());
        }
    }
    return *Progress;
}

// Shows the level in the window.
void ShowLevel(const TProgressLevel& level)
{
    TProgressform& form = TheForm();
    Ui::TProgressform& ui = form.Form();
    form.setWindowTitle(level.Caption);
    form.CancelPressed = level.CancelPressed;
    ui.Textfeld->setText(level.Text);
    ui.PBar->setValue(level.Position);
    ui.BESC->setVisible(level.WithCancel);
    const QWidget* last = level.WithCancel ? static_cast<QWidget*>(ui.BESC) : static_cast<QWidget*>(ui.PBar);
    form.setFixedSize(form.width(), last->y() + last->height() + 5);
    form.show();
}

TProgressLevel* FindLevel(std::uint64_t serial)
{
    for (TProgressLevel& level : Levels)
        if (level.Serial == serial)
            return &level;
    return nullptr;
}

} // namespace

TProgressform::TProgressform(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
    , FUi(std::make_unique<Ui::TProgressform>())
{
    FUi->setupUi(this);
    FUi->PBar->setRange(0, 100);
    connect(FUi->BESC, &QPushButton::clicked, this, [this] {
        CancelPressed = true;
        // The press belongs to the operation whose window it is.
        if (!Levels.empty())
            Levels.back().CancelPressed = true;
    });
}

TProgressform::~TProgressform() = default;

void ProgressShow(std::string_view text, int position, bool withCancel)
{
    SetScreenCursor(crHourGlass);
    ForgetEndedLevels();
    // Called again by the operation that shows the window, it resets that operation's level.
    if (Levels.empty() || Levels.back().Depth < EventDepth)
        Levels.push_back({++LevelSerial, EventDepth, {}, {}, 0, false, false});
    TProgressLevel& level = Levels.back();
    level = {level.Serial, level.Depth, ToQString(ProductName), platform::PromptTextToHtml(text), position,
        withCancel, false};
    ShowLevel(level);
    ProcessEvents();
}

void ProgressUpdate(std::string_view text, int position, bool& cancelled)
{
    SetScreenCursor(crHourGlass);
    ForgetEndedLevels();
    if (Levels.empty()) {
        // An update without a window opens one, which keeps what its design shows.
        const TProgressform& form = TheForm();
        Levels.push_back({++LevelSerial, EventDepth, form.windowTitle(), form.Form().Textfeld->text(), 0,
            !form.Form().BESC->isHidden(), false});
    }
    TProgressLevel& level = Levels.back();
    if (!text.empty())
        level.Text = platform::PromptTextToHtml(text);
    level.Position = position;
    const std::uint64_t serial = level.Serial;
    ShowLevel(level);
    ProcessEvents();
    // Its window may have been closed meanwhile, by another operation or with its own: a press
    // nobody made there is no cancel.
    const TProgressLevel* still = FindLevel(serial);
    cancelled = still != nullptr && still->CancelPressed;
}

void ProgressClose()
{
    ForgetEndedLevels();
    // The second close of an operation inside another one's event processing (its scope after
    // its own ProgressClose) leaves the outer operation's window alone.
    if (!Levels.empty() && Levels.back().Depth < EventDepth)
        return;
    if (!Levels.empty())
        Levels.pop_back();
    if (!Levels.empty()) {
        ShowLevel(Levels.back());
        return;
    }
    SetScreenCursor(crDefault);
    if (Progress == nullptr)
        return;
    delete Progress.data();
    ProcessEvents();
}

TProgressform* ProgressForm()
{
    return Progress;
}

} // namespace vxlib
