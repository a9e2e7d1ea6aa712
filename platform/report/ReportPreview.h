#pragma once
// The report preview (object name "ReportPreview"): the prepared sheets in a page view, shown
// whole at first, with a tool row for zoom, view tools (one page, two pages, all pages), page
// set-up (paper, orientation and margins; the report is prepared anew on them), the outline
// (a list of the sheets beside the view), print, load and save of a prepared report
// (ReportTemplate.h, "*.prb"), find (the sheet whose texts hold a text, marked in the view),
// export (PDF), the page navigator and edit, which is always off: a preview is not editable.
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPageSetup.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TReportPreview;
}
class QPrinter;
class QPrintPreviewWidget;

namespace platform {

class TReportPreview : public QDialog {
    Q_OBJECT
public:
    // The preview's print button prints on `printer`, which must outlive the dialog. Page set-up
    // is offered when `repaper` can prepare the report anew.
    TReportPreview(
        TPreparedReport report, QPrinter& printer, QWidget* parent = nullptr, TReportRepaper repaper = {});
    ~TReportPreview() override;

    const TPreparedReport& Report() const { return FReport; }
    int PageCount() const { return static_cast<int>(FReport.Pages.size()); }
    // The sheet the view shows, from 1.
    int CurrentPage() const;
    void SetCurrentPage(int page);
    QPrintPreviewWidget* PageView() const { return FView; }

    // Raise EReportError.
    void ExportPdf(const std::string& fileName) const;
    void SaveToFile(const std::string& fileName) const;
    // Shows the report of the file instead of the one shown; its sheets are kept as they are
    // (no page set-up for it).
    void LoadFromFile(const std::string& fileName);
    // The paper the report is prepared on (page set-up).
    const TReportPaper& Paper() const { return FRepaper.Paper; }
    // Prepares the report anew on that paper and shows it; what is printed and exported from
    // here on has that paper. Raises EReportError (the report shown stays).
    void SetPaper(const TReportPaper& paper);
    // Goes to the next sheet (after the one of the last hit, else from the first) whose texts
    // hold `text`, ignoring case, and marks the text there; the sheet from 1, 0 when no sheet
    // holds it.
    int Find(const std::string& text);
    // The outline's entries, one per sheet; whether it is shown.
    std::vector<std::string> OutlineTexts() const;
    bool OutlineVisible() const;
    void SetOutlineVisible(bool visible);

    // The tool row's commands that ask the operator first (file names, text, printer).
    void ExportBtnClick();
    void SaveBtnClick();
    void LoadBtnClick();
    void FindBtnClick();
    void PrintBtnClick();
    void PageSetupBtnClick();
    // The paper in the printer's own dialog where the printer has one (a system printer), else
    // in TReportPageSetup; false when cancelled.
    bool AskPaper(TReportPaper& paper);

private:
    void Paint(QPrinter* printer);
    void ReportChanged();
    void ShowPageNumber();
    void ShowError(const std::string& text);

    std::unique_ptr<Ui::TReportPreview> FUi;
    TPreparedReport FReport;
    QPrinter& FPrinter;
    TReportRepaper FRepaper;
    QPrintPreviewWidget* FView = nullptr;
    std::string FFindText;
    int FFoundPage = -1; // index of the sheet of the last hit
    int FFoundItem = -1;
};

} // namespace platform
