/*
 * Builds the about dialog and turns labels into clickable links. A TLinkFilter installed on a
 * label handles its mouse releases by running a callback and, when asked, changes the label's text
 * colour on enter and leave. The filter's parent is the label, so it is deleted with the label.
 * The dialog draws its logo at run time. The logo and address labels open the home page, and the
 * product and version labels close the dialog. ShowAbout fills those two labels from ProductName
 * and BuildInfo, then runs the dialog modally.
 */
#include "lib/VXLIB_ABOUT_Korvelin.h"

#include "lib/VXLIB_INI.h"
#include "platform/ui/QtText.h"
#include "ui_VXLIB_ABOUT_Korvelin.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QUrl>

namespace vxlib {

using platform::ToQString;

namespace {

// Clicks and hovering over a label.
class TLinkFilter : public QObject {
public:
    TLinkFilter(QLabel* label, std::function<void()> onClick, bool hoverColours)
        : QObject(label)
        , FOnClick(std::move(onClick))
        , FHoverColours(hoverColours)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = static_cast<QLabel*>(watched);
        switch (event->type()) {
        // A release is consumed (true) even without a callback, so the label itself never receives
        // it.
        case QEvent::MouseButtonRelease:
            if (FOnClick)
                FOnClick();
            return true;
        case QEvent::Enter:
        case QEvent::Leave:
            if (FHoverColours) {
                QPalette palette = label->palette();
                // Enter takes the colour of the palette's Highlight role and Leave that of its
                // Text role; either is written into WindowText, the role the label's text uses.
                palette.setColor(QPalette::WindowText,
                    label->palette().color(event->type() == QEvent::Enter ? QPalette::Highlight : QPalette::Text));
                label->setPalette(palette);
            }
            break;
        default:
            break;
        }
        // Enter, Leave and every other event return false, so the label still handles them
        // normally.
        return false;
    }

private:
    std::function<void()> FOnClick;
    bool FHoverColours;
};

// The maker's logo: its name on a teal band.
QPixmap Logo(int width, int height)
{
    QPixmap picture(width, height);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 128, 128));
    painter.setPen(Qt::NoPen);
    // The band is inset 8 pixels at the sides and 12 at the top and bottom: at 300 by 82 it is 284
    // by 58.
    painter.drawRoundedRect(QRectF(8, 12, width - 16, height - 24), 8, 8);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Arial"), 22, QFont::Bold));
    painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("KORVELIN"));
    return picture;
}

} // namespace

void OpenHomepage()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(HomepageAddress)));
}

void MakeLinkLabel(QLabel* label, std::function<void()> onClick, bool hoverColours)
{
    label->setAttribute(Qt::WA_Hover);
    label->installEventFilter(new TLinkFilter(label, std::move(onClick), hoverColours));
}

TAboutKorvelinForm::TAboutKorvelinForm(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TAboutKorvelinForm>())
{
    FUi->setupUi(this);
    setFixedSize(319, 213);
    FUi->VXLabel->setPixmap(Logo(300, 82));
    MakeLinkLabel(FUi->VXLabel, OpenHomepage, false);
    MakeLinkLabel(FUi->AnschriftLabel, OpenHomepage, false);
    MakeLinkLabel(FUi->Produktlabel, [this] { accept(); }, true);
    MakeLinkLabel(FUi->VersionLabel, [this] { accept(); }, false);
}

TAboutKorvelinForm::~TAboutKorvelinForm() = default;

void ShowAbout()
{
    TAboutKorvelinForm about;
    about.Form().Produktlabel->setText(ToQString(ProductName));
    about.Form().VersionLabel->setText(ToQString(BuildInfo));
    about.exec();
}

} // namespace vxlib
