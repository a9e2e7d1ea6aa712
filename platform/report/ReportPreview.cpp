/*
 * Runs the modal preview of one prepared report. The QPrintPreviewWidget gets its pages by
 * emitting paintRequested, which Paint answers from FReport, so a new report or a new find hit
 * shows only after updatePreview. ReportChanged is the shared step after the report is replaced
 * (construction, loading, new paper): it drops the find hit, gives the printer the first sheet's
 * layout, rebuilds the outline and the page spinner, and returns to sheet 1. ShowPageNumber keeps
 * the spinner, the outline and the navigation buttons in step with the view, blocking their
 * signals so that setting one does not move the view again. FPrinter is shared by the view,
 * printing and page set-up.
 */
#include "platform/report/ReportPreview.h"

#include "platform/report/ReportOutput.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"

#include "ui_ReportPreview.h"

#include <QFileDialog>

#include <functional>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QStyle>

namespace platform {

namespace {

// The name picks an icon among the preview images under Qt's resource path; "zoom-in" gives a path
// ending in "zoom-in-24.png".
QIcon QtPreviewIcon(const char* name)
{
    return QIcon(QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QLatin1String(name)));
}

constexpr const char* PreparedFilter = "Gespeicherter Bericht (*.prb)";

} // namespace

TReportPreview::TReportPreview(TPreparedReport report, QPrinter& printer, QWidget* parent, TReportRepaper repaper)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TReportPreview>())
    , FReport(std::move(report))
    , FPrinter(printer)
    , FRepaper(std::move(repaper))
{
    FUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    // Full page puts the painter's origin at the paper corner, so printer margins do not shift the
    // millimetre layout.
    FPrinter.setFullPage(true);
    // An empty report leaves the printer's layout as it was.
    if (!FReport.Pages.empty())
        FPrinter.setPageLayout(ReportSheetLayout(FReport.Pages.front()));
    // The panel owns the view through Qt's parent, which is why FView is a plain pointer.
    FView = new QPrintPreviewWidget(&FPrinter, FUi->PageViewPanel);
    FView->setObjectName(QStringLiteral("PageView"));
    FUi->PageViewLayout->addWidget(FView);
    FUi->Splitter->setStretchFactor(0, 0);
    FUi->Splitter->setStretchFactor(1, 1);
    FUi->Splitter->setSizes({ 140, 760 });
    // The outline starts hidden; the outline button shows it through SetOutlineVisible.
    FUi->OutlineTree->hide();

    QStyle* s = style();
    FUi->ZoomInBtn->setIcon(QtPreviewIcon("zoom-in"));
    FUi->ZoomOutBtn->setIcon(QtPreviewIcon("zoom-out"));
    FUi->ZoomBtn->setIcon(QtPreviewIcon("zoom-fit-page"));
    FUi->ToolsBtn->setIcon(QtPreviewIcon("view-pages-facing"));
    FUi->PageSetupBtn->setIcon(QtPreviewIcon("page-setup"));
    FUi->OutlineBtn->setIcon(s->standardIcon(QStyle::SP_FileDialogListView));
    FUi->PrintBtn->setIcon(QtPreviewIcon("printer"));
    FUi->LoadBtn->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    FUi->SaveBtn->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    FUi->FindBtn->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    FUi->ExportBtn->setIcon(s->standardIcon(QStyle::SP_DriveHDIcon));
    FUi->FirstBtn->setIcon(QtPreviewIcon("go-first"));
    FUi->PriorBtn->setIcon(QtPreviewIcon("go-previous"));
    FUi->NextBtn->setIcon(QtPreviewIcon("go-next"));
    FUi->LastBtn->setIcon(QtPreviewIcon("go-last"));
    FUi->EditBtn->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    FUi->CloseBtn->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    // This covers every tool button below the dialog, not only the ones given icons above.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(22, 22));
    }

    auto* zoomMenu = new QMenu(FUi->ZoomBtn);
    zoomMenu->addAction(QStringLiteral("Ganze Seite"), this, [this] { FView->fitInView(); });
    zoomMenu->addAction(QStringLiteral("Seitenbreite"), this, [this] { FView->fitToWidth(); });
    // A percentage becomes a zoom factor: 150 gives 1.5.
    for (int percent : { 50, 75, 100, 150, 200 })
        zoomMenu->addAction(QStringLiteral("%1 %").arg(percent), this, [this, percent] {
            FView->setZoomMode(QPrintPreviewWidget::CustomZoom);
            FView->setZoomFactor(percent / 100.0);
        });
    FUi->ZoomBtn->setMenu(zoomMenu);
    auto* toolsMenu = new QMenu(FUi->ToolsBtn);
    toolsMenu->addAction(QtPreviewIcon("view-pages-single"), QStringLiteral("Einzelseite"), this,
        [this] { FView->setViewMode(QPrintPreviewWidget::SinglePageView); });
    toolsMenu->addAction(QtPreviewIcon("view-pages-facing"), QStringLiteral("Zwei Seiten"), this,
        [this] { FView->setViewMode(QPrintPreviewWidget::FacingPagesView); });
    toolsMenu->addAction(QtPreviewIcon("view-pages-overview"), QStringLiteral("Alle Seiten"), this,
        [this] { FView->setViewMode(QPrintPreviewWidget::AllPagesView); });
    FUi->ToolsBtn->setMenu(toolsMenu);
    auto* exportMenu = new QMenu(FUi->ExportBtn);
    exportMenu->addAction(QStringLiteral("PDF-Datei ..."), this, [this] { ExportBtnClick(); });
    FUi->ExportBtn->setMenu(exportMenu);

    // The view asks for all its pages through paintRequested each time it updates, and Paint draws
    // them onto the printer it is given.
    connect(FView, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* target) { Paint(target); });
    connect(FView, &QPrintPreviewWidget::previewChanged, this, [this] { ShowPageNumber(); });
    connect(FUi->ZoomInBtn, &QToolButton::clicked, this, [this] { FView->zoomIn(); });
    connect(FUi->ZoomOutBtn, &QToolButton::clicked, this, [this] { FView->zoomOut(); });
    connect(FUi->PageSetupBtn, &QToolButton::clicked, this, [this] { PageSetupBtnClick(); });
    connect(FUi->OutlineBtn, &QToolButton::toggled, this, [this](bool on) { SetOutlineVisible(on); });
    connect(FUi->PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(FUi->LoadBtn, &QToolButton::clicked, this, [this] { LoadBtnClick(); });
    connect(FUi->SaveBtn, &QToolButton::clicked, this, [this] { SaveBtnClick(); });
    connect(FUi->FindBtn, &QToolButton::clicked, this, [this] { FindBtnClick(); });
    connect(FUi->FirstBtn, &QToolButton::clicked, this, [this] { SetCurrentPage(1); });
    connect(FUi->PriorBtn, &QToolButton::clicked, this, [this] { SetCurrentPage(CurrentPage() - 1); });
    connect(FUi->NextBtn, &QToolButton::clicked, this, [this] { SetCurrentPage(CurrentPage() + 1); });
    connect(FUi->LastBtn, &QToolButton::clicked, this, [this] { SetCurrentPage(PageCount()); });
    // Only a value that differs from the shown page moves the view. ShowPageNumber sets the
    // spinner with its signals blocked, so this handler does not run from there.
    connect(FUi->PageSpin, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != CurrentPage())
            SetCurrentPage(page);
    });
    // Outline items are in sheet order, so item index 2 goes to sheet 3.
    connect(FUi->OutlineTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            SetCurrentPage(FUi->OutlineTree->indexOfTopLevelItem(item) + 1);
    });
    connect(FUi->CloseBtn, &QToolButton::clicked, this, &QDialog::accept);
    // Page set-up needs a preparation; LoadFromFile turns it off again.
    FUi->PageSetupBtn->setEnabled(bool(FRepaper.Prepare));

    // As large as the screen allows, never larger.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        // A room of 1366 × 728 gives 1000 × 688; on a larger screen the dialog is at most 1000 ×
        // 900.
        resize(std::min(room.width() - 20, 1000), std::min(room.height() - 40, 900));
    }
    ReportChanged();
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::ReportChanged()
{
    // Hit indices of the old report mean nothing in the new one, so the mark is dropped; FFindText
    // is kept, so the find dialog still offers the last text.
    FFoundPage = FFoundItem = -1;
    if (!FReport.Pages.empty())
        FPrinter.setPageLayout(ReportSheetLayout(FReport.Pages.front()));
    FUi->OutlineTree->clear();
    for (int i = 1; i <= PageCount(); ++i)
        FUi->OutlineTree->addTopLevelItem(new QTreeWidgetItem({ QStringLiteral("Seite %1").arg(i) }));
    {
        // Blocked so that a change of the maximum, which can clamp the spinner's value, does not
        // move the view; the maximum stays at least 1 when there are no sheets.
        const QSignalBlocker block(FUi->PageSpin);
        FUi->PageSpin->setMaximum(std::max(1, PageCount()));
    }
    FUi->PageCountLabel->setText(QStringLiteral("von %1").arg(PageCount()));
    // The view rebuilds its pages from the new report before it is fitted and turned to sheet 1.
    FView->updatePreview();
    FView->fitInView();
    SetCurrentPage(1);
}

void TReportPreview::Paint(QPrinter* printer)
{
    QPainter painter;
    // Nothing is drawn for an empty report, or when the painter cannot start on the device.
    if (FReport.Pages.empty() || !painter.begin(printer))
        return;
    // Device dots per millimetre; at 300 dpi about 11.81, and item positions in millimetres are
    // multiplied by these.
    const double sx = printer->logicalDpiX() / 25.4;
    const double sy = printer->logicalDpiY() / 25.4;
    for (std::size_t i = 0; i < FReport.Pages.size(); ++i) {
        if (i > 0)
            printer->newPage(); // the preview keeps the size of its first sheet
        const TPreparedPage& page = FReport.Pages[i];
        PaintReportPage(painter, page);
        // The hit is marked only on its own sheet, and only while its item index lies inside that
        // sheet, as a translucent yellow box drawn over the item.
        if (static_cast<int>(i) == FFoundPage && FFoundItem >= 0
            && FFoundItem < static_cast<int>(page.Items.size())) {
            const TPreparedItem& item = page.Items[static_cast<std::size_t>(FFoundItem)];
            painter.fillRect(QRectF(item.Left * sx, item.Top * sy, item.Width * sx, item.Height * sy),
                QColor(255, 220, 0, 110));
        }
    }
}

int TReportPreview::CurrentPage() const
{
    return FView->currentPage();
}

void TReportPreview::SetCurrentPage(int page)
{
    // Clamped to 1 through PageCount, so 0 gives 1, 9 of 7 sheets gives 7, and no sheets gives 1.
    page = std::clamp(page, 1, std::max(1, PageCount()));
    FView->setCurrentPage(page);
    ShowPageNumber();
}

void TReportPreview::ShowPageNumber()
{
    const int page = CurrentPage();
    {
        const QSignalBlocker block(FUi->PageSpin);
        FUi->PageSpin->setValue(page);
    }
    const QSignalBlocker block(FUi->OutlineTree);
    // topLevelItem gives null outside the list, so with no sheets no outline item is selected.
    if (QTreeWidgetItem* item = FUi->OutlineTree->topLevelItem(page - 1))
        FUi->OutlineTree->setCurrentItem(item);
    FUi->FirstBtn->setEnabled(page > 1);
    FUi->PriorBtn->setEnabled(page > 1);
    FUi->NextBtn->setEnabled(page < PageCount());
    FUi->LastBtn->setEnabled(page < PageCount());
}

void TReportPreview::ExportPdf(const std::string& fileName) const
{
    SaveReportPdf(FReport, fileName);
}

void TReportPreview::SaveToFile(const std::string& fileName) const
{
    SavePreparedReport(FReport, fileName);
}

void TReportPreview::LoadFromFile(const std::string& fileName)
{
    // When loading raises, the assignment does not happen, and the report and page set-up stay as
    // they were.
    FReport = LoadPreparedReport(fileName);
    // The loaded sheets do not come from the preparation, so preparing them anew on other paper is
    // no longer offered.
    FRepaper.Prepare = nullptr;
    FUi->PageSetupBtn->setEnabled(false);
    ReportChanged();
}

void TReportPreview::SetPaper(const TReportPaper& paper)
{
    if (!FRepaper.Prepare)
        throw EReportError("Dieser Bericht lässt sich nicht neu einrichten");
    // Prepare runs before any member changes, so an EReportError leaves both the report and the
    // paper unchanged.
    FReport = FRepaper.Prepare(paper);
    FRepaper.Paper = paper;
    ReportChanged();
}

int TReportPreview::Find(const std::string& text)
{
    // The wanted text and each item's text are both lowered, so the search ignores case.
    const std::string wanted = AnsiLowerCase(text);
    // An empty text finds nothing and keeps the last hit and its mark.
    if (wanted.empty())
        return 0;
    // A new text starts again from the first item; the same text goes on after the last hit.
    if (wanted != FFindText) {
        FFindText = wanted;
        FFoundPage = FFoundItem = -1;
    }
    // From the item after the last hit on to the end, then from the start up to that hit.
    auto matches = [&](int p, int i) {
        const TPreparedItem& item = FReport.Pages[static_cast<std::size_t>(p)].Items[static_cast<std::size_t>(i)];
        return item.Kind == TPreparedKind::Text && AnsiLowerCase(item.Text).find(wanted) != std::string::npos;
    };
    // After a hit at page index 2, item 5, pass 0 searches from item 6 of that page to the end,
    // and pass 1 from the start up to item 5 of page 2 inclusive, so a single hit is found again.
    // Without a hit, pass 0 covers every item and pass 1 stops at once.
    const int fromPage = std::max(0, FFoundPage), fromItem = FFoundPage >= 0 ? FFoundItem + 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = pass == 0 ? fromPage : 0; p < PageCount(); ++p) {
            const int count = static_cast<int>(FReport.Pages[static_cast<std::size_t>(p)].Items.size());
            for (int i = (pass == 0 && p == fromPage) ? fromItem : 0; i < count; ++i) {
                if (pass == 1 && (p > fromPage || (p == fromPage && i >= fromItem)))
                    break;
                if (!matches(p, i))
                    continue;
                FFoundPage = p;
                FFoundItem = i;
                // The view is repainted so that Paint draws the mark at the new hit.
                FView->updatePreview();
                SetCurrentPage(p + 1);
                return p + 1;
            }
        }
    }
    // With no hit, the mark is cleared, and the next search starts from the first item.
    FFoundPage = FFoundItem = -1;
    FView->updatePreview();
    return 0;
}

std::vector<std::string> TReportPreview::OutlineTexts() const
{
    std::vector<std::string> texts;
    for (int i = 0; i < FUi->OutlineTree->topLevelItemCount(); ++i)
        texts.push_back(FUi->OutlineTree->topLevelItem(i)->text(0).toStdString());
    return texts;
}

bool TReportPreview::OutlineVisible() const
{
    // isHidden reads the tree's own flag, so the answer holds before the dialog itself is shown.
    return !FUi->OutlineTree->isHidden();
}

void TReportPreview::SetOutlineVisible(bool visible)
{
    FUi->OutlineTree->setVisible(visible);
    // Blocked so that setting the button does not emit toggled and call this again.
    const QSignalBlocker block(FUi->OutlineBtn);
    FUi->OutlineBtn->setChecked(visible);
}

void TReportPreview::ShowError(const std::string& text)
{
    MessageDlg(text, mtError, mbOK);
}

namespace {

// Asks for a file name to save under (the extension added when missing) and runs the saving;
// errors are shown.
void SaveAs(QWidget* parent, const char* caption, const char* filter, const QString& extension,
    const std::function<void(const std::string&)>& save)
{
    QString name = QFileDialog::getSaveFileName(parent, QString::fromUtf8(caption), QString(), QString::fromUtf8(filter));
    if (name.isEmpty())
        return;
    // The check ignores case: "bericht" becomes "bericht.pdf", while "Bericht.PDF" stays as it is.
    if (!name.endsWith(extension, Qt::CaseInsensitive))
        name += extension;
    // Only Exception is caught; the error is shown and the dialog stays open.
    try {
        save(name.toStdString());
    } catch (const Exception& e) {
        MessageDlg(e.Message(), mtError, mbOK);
    }
}

} // namespace

void TReportPreview::ExportBtnClick()
{
    SaveAs(this, "Bericht als PDF exportieren", "PDF-Datei (*.pdf)", QStringLiteral(".pdf"),
        [this](const std::string& name) { ExportPdf(name); });
}

void TReportPreview::SaveBtnClick()
{
    SaveAs(this, "Bericht speichern", PreparedFilter, QStringLiteral(".prb"),
        [this](const std::string& name) { SaveToFile(name); });
}

void TReportPreview::LoadBtnClick()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Gespeicherten Bericht öffnen"), QString(), QString::fromLatin1(PreparedFilter));
    if (name.isEmpty())
        return;
    try {
        LoadFromFile(name.toStdString());
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

void TReportPreview::FindBtnClick()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Suchen"), QStringLiteral("Text suchen:"),
        QLineEdit::Normal, QString::fromStdString(FFindText), &ok);
    if (!ok || text.isEmpty())
        return;
    if (Find(text.toStdString()) == 0)
        MessageDlg("\"" + text.toStdString() + "\" kommt im Bericht nicht vor.", mtInformation, mbOK);
}

void TReportPreview::PrintBtnClick()
{
    // The print dialog starts with every sheet selected.
    FPrinter.setFromTo(1, PageCount());
    QPrintDialog dialog(&FPrinter, this);
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    TReportPageRanges ranges;
    // A page range whose end is below its start prints the start only, so 5 to 3 gives 5–5. The
    // current page prints the sheet shown. Anything else leaves the ranges empty, which prints
    // every sheet.
    if (FPrinter.printRange() == QPrinter::PageRange && FPrinter.fromPage() > 0)
        ranges.emplace_back(FPrinter.fromPage(), std::max(FPrinter.fromPage(), FPrinter.toPage()));
    else if (FPrinter.printRange() == QPrinter::CurrentPage)
        ranges.emplace_back(CurrentPage(), CurrentPage());
    try {
        PrintReport(FReport, FPrinter, ranges);
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

void TReportPreview::PageSetupBtnClick()
{
    // The dialog starts from the paper the report was prepared on; cancelling leaves everything
    // unchanged.
    TReportPaper paper = FRepaper.Paper;
    if (!FRepaper.Prepare || !AskPaper(paper))
        return;
    try {
        SetPaper(paper);
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

bool TReportPreview::AskPaper(TReportPaper& paper)
{
    // Output other than native, such as PDF, uses TReportPageSetup.
    if (FPrinter.outputFormat() != QPrinter::NativeFormat) {
        // Qt's page set-up serves system printers only.
        TReportPageSetup dialog(paper, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        paper = dialog.Paper();
        return true;
    }
    // The paper goes to the printer upright, with FuzzyMatch so that a size close to a standard
    // format is taken as that format; the orientation and margins go with it.
    const QSizeF upright(std::min(paper.Width, paper.Height), std::max(paper.Width, paper.Height));
    FPrinter.setPageLayout(QPageLayout(QPageSize(upright, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
        paper.Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(paper.MarginLeft, paper.MarginTop, paper.MarginRight, paper.MarginBottom), QPageLayout::Millimeter));
    QPageSetupDialog dialog(&FPrinter, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The chosen layout is read before the printer gets the first sheet's layout back, because the
    // view and printing need that layout until the report is prepared anew.
    const QPageLayout chosen = FPrinter.pageLayout();
    if (!FReport.Pages.empty())
        FPrinter.setPageLayout(ReportSheetLayout(FReport.Pages.front()));
    if (!accepted)
        return false;
    // fullRect already follows the orientation, so A4 in landscape gives 297 × 210, as
    // TReportPaper expects.
    const QRectF sheet = chosen.fullRect(QPageLayout::Millimeter);
    const QMarginsF margins = chosen.margins(QPageLayout::Millimeter);
    paper = {sheet.width(), sheet.height(), margins.left(), margins.top(), margins.right(), margins.bottom()};
    return true;
}

} // namespace platform
