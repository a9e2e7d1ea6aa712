#pragma once
// The station's reports as an operator prints them: the print path opens the preview, which
// exports its report to a PDF file and closes.
#include <QApplication>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "platform/report/ReportPreview.h"

namespace apptest {

// Runs the print path; the preview it opens exports to `pdf` and closes. The report the
// preview showed; nothing when no preview opened.
inline std::optional<platform::TPreparedReport> VorschauAlsPdf(const std::function<void()>& pfad, const std::string& pdf)
{
    std::optional<platform::TPreparedReport> bericht;
    QTimer warten;
    warten.setInterval(20);
    QObject::connect(&warten, &QTimer::timeout, [&] {
        auto* vorschau = qobject_cast<platform::TReportPreview*>(QApplication::activeModalWidget());
        if (!vorschau)
            return;
        vorschau->ExportPdf(pdf);
        bericht = vorschau->Report();
        vorschau->close();
    });
    warten.start();
    pfad();
    warten.stop();
    return bericht;
}

} // namespace apptest
