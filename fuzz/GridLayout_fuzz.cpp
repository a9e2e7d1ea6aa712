// Grid layouts read from forms.ini: whatever the bytes, the layout names only columns the grid
// has, each once, with widths in range, and reading never throws.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/GridView.h"

#include <set>
#include <string>
#include <vector>

PRV_FUZZ_TARGET(GridLayout)
{
    const std::string text = platform::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    platform::TStringList lines;
    lines.SetText(text);
    platform::TMemIniFile file;
    file.SetStrings(lines);
    const std::vector<std::string> keys {"PruefplanID", "VersionID", "Planer", "Memo", "PruefplanID#2"};
    for (const char* section : {"Pruefplaene", "FoMain_Grid"}) {
        const std::vector<platform::TGridLayoutColumn> layout = platform::ReadGridLayout(file, section, keys);
        std::set<int> seen;
        for (const platform::TGridLayoutColumn& entry : layout) {
            PRV_FUZZ_CHECK(entry.Column >= 0 && entry.Column < static_cast<int>(keys.size()));
            PRV_FUZZ_CHECK(seen.insert(entry.Column).second);
            PRV_FUZZ_CHECK(!entry.Width || (*entry.Width >= 0 && *entry.Width <= 10000));
        }
    }
    return 0;
}
