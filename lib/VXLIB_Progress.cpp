#include "lib/VXLIB_Progress.h"

#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/QtText.h"
#include "ui_VXLIB_Progress.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace vxlib {

using platform::ToQString;

namespace {

QPointer<TProgressform> Progress;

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

} // namespace

TProgressform::TProgressform(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
    , FUi(std::make_unique<Ui::TProgressform>())
{
    FUi->setupUi(this);
    FUi->PBar->setRange(0, 100);
    connect(FUi->BESC, &QPushButton::clicked, this, [this] { CancelPressed = true; });
}

TProgressform::~TProgressform() = default;

void ProgressShow(std::string_view text, int position, bool withCancel)
{
    SetScreenCursor(crHourGlass);
    TProgressform& form = TheForm();
    Ui::TProgressform& ui = form.Form();
    form.setWindowTitle(ToQString(ProductName));
    form.CancelPressed = false;
    ui.Textfeld->setText(ToQString(text));
    ui.PBar->setValue(position);
    ui.BESC->setVisible(withCancel);
    const QWidget* last = withCancel ? static_cast<QWidget*>(ui.BESC) : static_cast<QWidget*>(ui.PBar);
    form.setFixedSize(form.width(), last->y() + last->height() + 5);
    form.show();
    QCoreApplication::processEvents();
}

void ProgressUpdate(std::string_view text, int position, bool& cancelled)
{
    SetScreenCursor(crHourGlass);
    TProgressform& form = TheForm();
    if (!text.empty())
        form.Form().Textfeld->setText(ToQString(text));
    form.Form().PBar->setValue(position);
    form.show();
    QCoreApplication::processEvents();
    cancelled = form.CancelPressed;
}

void ProgressClose()
{
    SetScreenCursor(crDefault);
    if (Progress == nullptr)
        return;
    delete Progress.data();
    QCoreApplication::processEvents();
}

TProgressform* ProgressForm()
{
    return Progress;
}

} // namespace vxlib
