// Report templates: a file either reads as a template or is refused with EReportError; what
// reads is written back and reads again to the same file, and preparing it over variables
// alone (no datasets) ends with sheets or with EReportError.
#include "fuzz/support/FuzzTarget.h"

#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"

#include <string>
#include <string_view>

PRV_FUZZ_TARGET(ReportTemplate)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::TReportTemplate report;
    try {
        report = platform::ReadReportTemplate(bytes);
    } catch (const platform::EReportError&) {
        return 0;
    }
    const std::string written = platform::WriteReportTemplate(report);
    platform::TReportTemplate again;
    try {
        again = platform::ReadReportTemplate(written);
    } catch (const platform::EReportError&) {
        PRV_FUZZ_CHECK(!"a written template reads back");
    }
    PRV_FUZZ_CHECK(platform::WriteReportTemplate(again) == written);

    platform::TReportData reportData;
    reportData.Variables.Set("PATH.Datapath", platform::Variant("/daten"));
    reportData.Variables.Set("USER.Name", platform::Variant("O'Brien [x]"));
    reportData.Variables.Set("WERTE.Zahl", platform::Variant(2.5));
    try {
        const platform::TPreparedReport prepared = platform::PrepareReport(report, reportData);
        PRV_FUZZ_CHECK(!prepared.Pages.empty());
    } catch (const platform::EReportError&) {
    }
    return 0;
}
