#pragma once
// Marks of the form tools (object inspector, form designer, form setup), on QObjects.
//
// Tag: Qt objects have no Tag of their own; the application gives one as the dynamic property
// "Tag" (an integer; none = 0), set in a form's .ui file or in code. A negative Tag keeps a
// component out of the stored form settings. The form tools only read it.
//
// Change mark: the form tools mark a component they changed (moved, resized, edited in the
// inspector, a grid's columns changed) with a dynamic property of their own,
// "FormSetupChanged" (true), and never touch Tag. Only components that take part (Tag 0 or
// more) are marked.
//
// Stored properties: the settings file's section "Properties" lists the names of the
// properties the form settings store, one a key ("Property1=Width" ...); only the values count.
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace vxlib {

inline constexpr const char* TagProperty = "Tag";
inline constexpr const char* ChangedMarkProperty = "FormSetupChanged";

// The component's Tag; 0 when it has none or it is no integer.
int ComponentTag(const QObject* component);
void SetComponentTag(QObject* component, int tag);
// Tag 0 or more.
bool TakesPart(const QObject* component);
bool IsMarkedChanged(const QObject* component);
// Marks the component changed when it takes part; false when it does not.
bool MarkComponentChanged(QObject* component);
void ClearChangedMark(QObject* component);

// The values of section "Properties" of the settings file, after the update merge, in order.
std::vector<std::string> ConfiguredPropertyNames();
// Adds a name to section "Properties" unless a value there equals it (ignoring case), under
// the key "Property" + n, n the number of entries + 1, or the next number free after it (an
// existing key is never overwritten). True when it was added; false also when the settings
// file could not be written (the name is then not configured).
bool AddConfiguredProperty(std::string_view name);
// Adds each name as AddConfiguredProperty does; answers those that are not configured
// afterwards because the settings file did not take them (changes of these are not stored).
std::vector<std::string> AddConfiguredProperties(const std::vector<std::string>& names);
// Says that the settings file could not be written and that changes of these properties are
// therefore not stored; nothing when there are none.
void ReportPropertiesNotConfigured(const std::vector<std::string>& names);

} // namespace vxlib
