#pragma once
// What the serial port component's modules share among themselves.
#include "platform/rtl/IniFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vxlib {

// Reads and writes of a port's settings: on the program's settings store, or on a file the
// caller gave the port. Reads return the stored value or the default and write the default
// back as the settings store does.
class TComSettingsIO {
public:
    virtual ~TComSettingsIO();
    virtual std::string ReadString(const std::string& section, const std::string& key, const std::string& def)
        = 0;
    virtual std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def)
        = 0;
    virtual void WriteString(const std::string& section, const std::string& key, const std::string& value)
        = 0;
    virtual void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) = 0;
};

// The caller's file when one is given, else the program's settings store.
std::unique_ptr<TComSettingsIO> MakeComSettingsIO(platform::TMemIniFile* file);

// An exception that no one handled on its way from a port's event or load: written to the
// debug log and shown in the message window. On the user-interface thread.
void ReportComPortException(const std::string& portName, const std::string& message);

} // namespace vxlib
