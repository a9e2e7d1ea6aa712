// Names of axis setups as the user types them: a name taken into the list survives the trip
// through the quoted, comma-separated list of the settings file unchanged.
#include <string>

#include "app/evaluation/uChartWerkzeuge.h"
#include "fuzz/support/FuzzTarget.h"
#include "lib/VXLIB_STR.h"

PRV_FUZZ_TARGET(AxisSetupName)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!prv::GueltigerSetupName(name))
        return 0;
    const std::string liste = "\"" + name + "\",\"Standard\"";
    PRV_FUZZ_CHECK(vxlib::CSVToLines(liste) == name + "\r\nStandard");
    return 0;
}
