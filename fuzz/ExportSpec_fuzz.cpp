// Export specification reader: any bytes give a specification or EExportSpecError, and a
// specification read writes a file that reads back to the same text.
#include "fuzz/support/FuzzTarget.h"

#include <string>
#include <string_view>

#include "platform/export/ExportSpec.h"

PRV_FUZZ_TARGET(ExportSpec)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::TExportSpec spec;
    try {
        spec = platform::TExportSpec::FromText(bytes);
    } catch (const platform::EExportSpecError&) {
        return 0;
    }
    PRV_FUZZ_CHECK(static_cast<int>(spec.Columns.size()) <= platform::MaxSpecColumns);
    const std::string text = spec.ToText();
    PRV_FUZZ_CHECK(platform::TExportSpec::FromText(text).ToText() == text);
    return 0;
}
