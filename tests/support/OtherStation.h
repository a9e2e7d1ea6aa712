#pragma once
// Another station that shares the settings folder: it loads the settings file as it is, changes
// one key and writes the file back, as its own store does.
#include <string>

#include "platform/rtl/IniFile.h"

namespace testsupport {

inline void AnotherStationWrites(const std::string& file, const std::string& section, const std::string& key,
    const std::string& value)
{
    platform::TMemIniFile other(file);
    other.WriteString(section, key, value);
    other.UpdateFile();
}

} // namespace testsupport
