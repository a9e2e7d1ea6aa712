#pragma once
// The page set-up of the report preview (object name "ReportPageSetup"): the paper (a format of
// the list, or the template's own size), the orientation and the four margins of the sheets.
// The preview prepares its report anew on the paper chosen, so that the bands use the room the
// paper gives; what it then prints and exports has that paper.
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TReportPageSetup;
}

namespace platform {

// The paper and margins of a report's pages, in millimetres; a sheet wider than high lies in
// landscape.
struct TReportPaper {
    double Width = 210, Height = 297;
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;

    bool Landscape() const { return Width > Height; }
    bool operator==(const TReportPaper&) const = default;
};

// The paper of a template's page.
TReportPaper ReportPaperOf(const TReportPage& page);
// Gives every page of the template that paper.
void ApplyReportPaper(TReportTemplate& report, const TReportPaper& paper);

// What lets a preview prepare its report anew on other paper: the paper the report was prepared
// on, and the preparation (raising EReportError).
struct TReportRepaper {
    TReportPaper Paper;
    std::function<TPreparedReport(const TReportPaper& paper)> Prepare;
};

class TReportPageSetup : public QDialog {
    Q_OBJECT
public:
    explicit TReportPageSetup(const TReportPaper& paper, QWidget* parent = nullptr);
    ~TReportPageSetup() override;

    // The paper as the dialog shows it.
    TReportPaper Paper() const;

    // OK: refused with a message while the margins leave no room on the paper.
    void accept() override;

private:
    std::unique_ptr<Ui::TReportPageSetup> FUi;
};

} // namespace platform
