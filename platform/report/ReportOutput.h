#pragma once
// Putting prepared reports on paper, on the screen and into PDF files. Every sheet keeps the
// size its template page gives it; drawing works in millimetres on whatever resolution the
// device has, so preview, printer and PDF show the same layout.
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPageSetup.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPageLayout;
class QPainter;
class QPrinter;
class QWidget;

namespace platform {

// The page a device takes for a sheet: the sheet's size, upright or in landscape as the sheet
// lies, without margins.
QPageLayout ReportSheetLayout(const TPreparedPage& page);

// Paints one sheet with its top-left corner at the painter's origin.
void PaintReportPage(QPainter& painter, const TPreparedPage& page);
// One sheet as a picture of that resolution (white paper).
QImage RenderReportPage(const TPreparedPage& page, double dotsPerInch);

// Writes the report as a PDF file, one PDF page per sheet; the file is replaced whole or not
// at all. Raises EReportError.
void SaveReportPdf(const TPreparedReport& report, const std::string& fileName);

// Page ranges as the print dialog takes them: "1-8", "3", "2,5-7", "4-" (from 4 to the end);
// empty: every page. False for anything else.
using TReportPageRanges = std::vector<std::pair<int, int>>;
bool ParseReportPages(std::string_view text, TReportPageRanges& ranges);
bool ReportPageSelected(const TReportPageRanges& ranges, int pageNo);

// Prints the sheets the ranges select (empty: all) on the printer, paper corner as origin.
// Raises EReportError when the printer cannot be opened or nothing is selected.
void PrintReport(const TPreparedReport& report, QPrinter& printer, const TReportPageRanges& ranges);

// The print preview (ReportPreview.h), modal; its print button prints on the printer given.
// The preview shows every sheet on the paper of the first. With a preparation (TReportRepaper),
// its page set-up prepares the report anew on the paper chosen there.
void ShowReportPreview(
    const TPreparedReport& report, QPrinter& printer, QWidget* parent, TReportRepaper repaper = {});

} // namespace platform
