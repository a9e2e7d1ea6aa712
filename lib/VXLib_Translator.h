#pragma once
// The hook through which the formula editor and the about box pass their texts.
#include <string>
#include <string_view>

namespace vxlib {

// The text unchanged; `id` names the text for a translation.
std::string TranslateTextById(std::string_view text, int id);

} // namespace vxlib
