/*
 * Converts between a template page's paper and TReportPaper, and runs the page set-up dialog that
 * edits one TReportPaper. The constructor fills the paper list, the orientation buttons and the
 * margin boxes from the given paper. Paper() reads them back, turning the list item's upright size
 * into width and height by the landscape button. accept() refuses margins that leave less than
 * MinContent millimetres on either side of the sheet. Each list item stores its size as item data,
 * so Paper() never has to parse the item text.
 */
#include "platform/report/ReportPageSetup.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Prompt.h"

#include "ui_ReportPageSetup.h"

#include <QLocale>
#include <QPageSize>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The formats of the list, upright.
constexpr QPageSize::PageSizeId Formats[]
    = {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::Letter, QPageSize::Legal};

// Puts the shorter side first, so 297 × 210 and 210 × 297 both give 210 × 297 and can be compared
// with the upright list formats.
QSizeF Upright(double width, double height)
{
    return QSizeF(std::min(width, height), std::max(width, height));
}

// Sides within half a millimetre of each other count as equal, so a template of 210.2 × 297 mm
// still matches A4.
bool SameSize(const QSizeF& a, const QSizeF& b)
{
    return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

// The smallest room the margins must leave for the content, in millimetres.
constexpr double MinContent = 20;

} // namespace

namespace {

// Pages and papers name their sides and margins alike.
template <typename From, typename To> void CopyPaper(const From& from, To& to)
{
    to.Width = from.Width;
    to.Height = from.Height;
    to.MarginLeft = from.MarginLeft;
    to.MarginTop = from.MarginTop;
    to.MarginRight = from.MarginRight;
    to.MarginBottom = from.MarginBottom;
}

} // namespace

TReportPaper ReportPaperOf(const TReportPage& page)
{
    TReportPaper paper;
    CopyPaper(page, paper);
    return paper;
}

void ApplyReportPaper(TReportTemplate& report, const TReportPaper& paper)
{
    for (TReportPage& page : report.Pages)
        CopyPaper(paper, page);
}

TReportPageSetup::TReportPageSetup(const TReportPaper& paper, QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TReportPageSetup>())
{
    FUi->setupUi(this);
    // The size is compared upright; the orientation is shown by the radio buttons, not by the
    // list.
    const QSizeF size = Upright(paper.Width, paper.Height);
    int current = -1;
    for (QPageSize::PageSizeId id : Formats) {
        const QSizeF format = QPageSize::size(id, QPageSize::Millimeter);
        // The index the item is about to get, since addItem appends at count().
        if (SameSize(format, size))
            current = FUi->PaperCombo->count();
        // Whole-millimetre sides are shown without decimals, others with one, so A4 reads "210 ×
        // 297 mm" and Letter "215.9 × 279.4 mm".
        FUi->PaperCombo->addItem(
            QStringLiteral("%1 (%2 × %3 mm)")
                .arg(QPageSize::name(id))
                .arg(format.width(), 0, 'f', format.width() == std::round(format.width()) ? 0 : 1)
                .arg(format.height(), 0, 'f', format.height() == std::round(format.height()) ? 0 : 1),
            format);
    }
    if (current < 0) {
        // The template's own size stays on offer.
        current = FUi->PaperCombo->count();
        FUi->PaperCombo->addItem(QStringLiteral("Eigenes Format (%1 × %2 mm)")
                                     .arg(size.width(), 0, 'g', 4)
                                     .arg(size.height(), 0, 'g', 4),
            size);
    }
    FUi->PaperCombo->setCurrentIndex(current);
    (paper.Landscape() ? FUi->LandscapeBtn : FUi->PortraitBtn)->setChecked(true);
    // Numbers as the program writes them.
    QLocale numbers = FormatSettings().DecimalSeparator == ',' ? QLocale(QLocale::German) : QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    for (QDoubleSpinBox* margin : {FUi->MarginLeft, FUi->MarginTop, FUi->MarginRight, FUi->MarginBottom})
        margin->setLocale(numbers);
    FUi->MarginLeft->setValue(paper.MarginLeft);
    FUi->MarginTop->setValue(paper.MarginTop);
    FUi->MarginRight->setValue(paper.MarginRight);
    FUi->MarginBottom->setValue(paper.MarginBottom);
    connect(FUi->OKBtn, &QPushButton::clicked, this, &TReportPageSetup::accept);
    connect(FUi->ESCBtn, &QPushButton::clicked, this, &TReportPageSetup::reject);
}

TReportPageSetup::~TReportPageSetup() = default;

TReportPaper TReportPageSetup::Paper() const
{
    // The item data holds the upright size, and landscape swaps the sides, so A4 in landscape
    // gives Width 297 and Height 210.
    const QSizeF size = FUi->PaperCombo->currentData().toSizeF();
    TReportPaper paper;
    const bool landscape = FUi->LandscapeBtn->isChecked();
    paper.Width = landscape ? size.height() : size.width();
    paper.Height = landscape ? size.width() : size.height();
    paper.MarginLeft = FUi->MarginLeft->value();
    paper.MarginTop = FUi->MarginTop->value();
    paper.MarginRight = FUi->MarginRight->value();
    paper.MarginBottom = FUi->MarginBottom->value();
    return paper;
}

void TReportPageSetup::accept()
{
    const TReportPaper paper = Paper();
    // For example, A5 is 148 mm wide; margins of 70 and 60 leave 18 mm, which is below 20, so the
    // message shows and the dialog stays open.
    if (paper.Width - paper.MarginLeft - paper.MarginRight < MinContent
        || paper.Height - paper.MarginTop - paper.MarginBottom < MinContent) {
        MessageDlg("Die Ränder lassen auf diesem Papier keinen Platz für den Bericht.", mtWarning, mbOK);
        return;
    }
    QDialog::accept();
}

} // namespace platform
