#include "lib/CPortPrivate.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

namespace vxlib {

namespace {

// Section names are written upper-cased (ASCII letters only); an existing section is found
// in any case.
std::string SectionName(const std::string& section)
{
    return platform::UpperCase(section);
}

// Reads on a file the caller opened: the value trimmed, a value equal to the default written
// back and the file written to disk (failures of that are ignored).
class TFileSettingsIO : public TComSettingsIO {
public:
    explicit TFileSettingsIO(platform::TMemIniFile& file)
        : FFile(file)
    {
    }

    std::string ReadString(
        const std::string& section, const std::string& key, const std::string& def) override
    {
        const std::string name = SectionName(section);
        const std::string text = FFile.ReadString(name, key, def);
        const std::string trimmed = platform::Trim(text);
        if (!text.empty() && platform::AnsiSameText(text, def))
            WriteBack(name, key, trimmed);
        return trimmed;
    }

    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) override
    {
        const std::string name = SectionName(section);
        const std::string defText = platform::IntToStr(def);
        std::string text = FFile.ReadString(name, key, defText);
        int value = 0;
        if (!platform::TryStrToInt(text, value)) {
            text = defText;
            value = def;
        }
        if (text == defText)
            WriteBack(name, key, text);
        return value;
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
    void WriteBack(const std::string& section, const std::string& key, const std::string& text)
    {
        try {
            FFile.WriteString(section, key, text);
            FFile.UpdateFile();
        } catch (const std::exception&) {
            // The value stays in memory; the file on disk keeps what it had.
        }
    }

    platform::TMemIniFile& FFile;
};

} // namespace

TComSettingsIO::~TComSettingsIO() = default;

std::unique_ptr<TComSettingsIO> MakeComSettingsIO(platform::TMemIniFile* file)
{
    if (file)
        return std::make_unique<TFileSettingsIO>(*file);
    throw platform::Exception("TComPort settings - no settings store");
}

} // namespace vxlib
