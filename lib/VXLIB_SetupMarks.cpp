/*
 * Reads and writes the marks that the form tools keep on each component: its tag, whether it takes
 * part, and its changed mark. It also keeps the list of stored property names in section
 * "Properties" of the main settings file. A name is added only if the list lacks it, compared
 * without regard to case, and it goes under a free "PropertyN" key. Names that could not be
 * written can be reported together in one message.
 */
#include "lib/VXLIB_SetupMarks.h"

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

#include <QObject>
#include <QVariant>

namespace vxlib {

namespace {

constexpr const char* PropertiesSection = "Properties";

} // namespace

// A null component, or a tag that is missing or not an integer, counts as 0, so such a component
// takes part.
int ComponentTag(const QObject* component)
{
    if (!component)
        return 0;
    bool ok = false;
    const int tag = component->property(TagProperty).toInt(&ok);
    return ok ? tag : 0;
}

void SetComponentTag(QObject* component, int tag)
{
    component->setProperty(TagProperty, tag);
}

bool TakesPart(const QObject* component)
{
    return component && ComponentTag(component) >= 0;
}

bool IsMarkedChanged(const QObject* component)
{
    return component && component->property(ChangedMarkProperty).toBool();
}

bool MarkComponentChanged(QObject* component)
{
    if (!TakesPart(component))
        return false;
    component->setProperty(ChangedMarkProperty, true);
    return true;
}

void ClearChangedMark(QObject* component)
{
    // Setting an invalid QVariant removes the dynamic property instead of storing false; a
    // component never marked is left as it is.
    if (component && component->property(ChangedMarkProperty).isValid())
        component->setProperty(ChangedMarkProperty, QVariant());
}

std::vector<std::string> ConfiguredPropertyNames()
{
    // Only the values count, not the keys: a line without "=" or with an empty value is skipped.
    MergeUpdateIni();
    platform::TStringList lines;
    MainIniFile().ReadSectionValues(PropertiesSection, lines);
    std::vector<std::string> names;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string value = platform::Trim(std::string_view(line).substr(eq + 1));
        if (!value.empty())
            names.push_back(value);
    }
    return names;
}

namespace {

enum class TAdded { Added, There, NotTaken };

TAdded AddProperty(std::string_view name)
{
    // An empty name counts as already there, so it is neither written nor reported.
    if (name.empty())
        return TAdded::There;
    const std::vector<std::string> names = ConfiguredPropertyNames();
    for (const std::string& existing : names)
        if (platform::AnsiSameText(existing, name))
            return TAdded::There;
    platform::TStringList keys;
    MainIniFile().ReadSection(PropertiesSection, keys);
    // The search starts one past the key count. With keys Property1 and Property3 (count 2), it
    // tries Property3, finds it taken, and writes Property4; gaps are not refilled.
    int n = keys.Count() + 1;
    while (MainIniFile().ValueExists(PropertiesSection, "Property" + std::to_string(n)))
        ++n;
    return IniWriteString(PropertiesSection, "Property" + std::to_string(n), name) ? TAdded::Added : TAdded::NotTaken;
}

} // namespace

bool AddConfiguredProperty(std::string_view name)
{
    return AddProperty(name) == TAdded::Added;
}

std::vector<std::string> AddConfiguredProperties(const std::vector<std::string>& names)
{
    std::vector<std::string> notTaken;
    for (const std::string& name : names)
        if (AddProperty(name) == TAdded::NotTaken)
            notTaken.push_back(name);
    return notTaken;
}

void ReportPropertiesNotConfigured(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " und " : ", ") + names[i];
    EinstellungsdateiNichtGeschrieben(names.size() == 1 ? "Die Eigenschaft " + list + " wird nicht gespeichert."
                                                        : "Die Eigenschaften " + list + " werden nicht gespeichert.");
}

} // namespace vxlib
