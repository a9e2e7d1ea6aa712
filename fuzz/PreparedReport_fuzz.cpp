// Saved prepared reports: a file either reads as sheets or is refused with EReportError; what
// reads is written back and reads again to the same file.
#include "fuzz/support/FuzzTarget.h"

#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"

#include <string>
#include <string_view>

PRV_FUZZ_TARGET(PreparedReport)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::TPreparedReport report;
    try {
        report = platform::ReadPreparedReport(bytes);
    } catch (const platform::EReportError&) {
        return 0;
    }
    PRV_FUZZ_CHECK(!report.Pages.empty());
    const std::string written = platform::WritePreparedReport(report);
    platform::TPreparedReport again;
    try {
        again = platform::ReadPreparedReport(written);
    } catch (const platform::EReportError&) {
        PRV_FUZZ_CHECK(!"a written report reads back");
    }
    PRV_FUZZ_CHECK(platform::WritePreparedReport(again) == written);
    return 0;
}
