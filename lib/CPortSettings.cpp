#include "lib/CPortPrivate.h"

#include "lib/VXLIB_INI.h"
#include "platform/rtl/Text.h"

namespace vxlib {

namespace {

// The program's settings store: section names upper-cased, missing values filled in with their
// defaults, every value registered as a named variable.
class TStoreSettingsIO : public TComSettingsIO {
public:
    std::string ReadString(
        const std::string& section, const std::string& key, const std::string& def) override
    {
        return IniReadString(section, key, def, 0);
    }
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) override
    {
        return IniReadInteger(section, key, def, 0);
    }
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override
    {
        IniWriteString(section, key, value);
    }
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override
    {
        IniWriteInteger(section, key, value);
    }
};

// A file the caller gave the port: its values trimmed, defaults written back into it; writes
// through the file's own operations.
class TFileSettingsIO : public TComSettingsIO {
public:
    explicit TFileSettingsIO(platform::TMemIniFile& file)
        : FFile(file)
    {
    }
    std::string ReadString(
        const std::string& section, const std::string& key, const std::string& def) override
    {
        return IniReadStringOf(&FFile, section, key, def);
    }
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) override
    {
        return IniReadIntegerOf(&FFile, section, key, def);
    }
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override
    {
        FFile.WriteString(SectionName(section), key, value);
    }
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override
    {
        FFile.WriteInteger(SectionName(section), key, value);
    }

private:
    // Sections are written upper-cased, as the reads name them.
    static std::string SectionName(const std::string& section) { return platform::UpperCase(section); }

    platform::TMemIniFile& FFile;
};

} // namespace

TComSettingsIO::~TComSettingsIO() = default;

std::unique_ptr<TComSettingsIO> MakeComSettingsIO(platform::TMemIniFile* file)
{
    if (file)
        return std::make_unique<TFileSettingsIO>(*file);
    return std::make_unique<TStoreSettingsIO>();
}

} // namespace vxlib
