/*
 * Passes every text through unchanged; the id is not used.
 */
#include "lib/VXLib_Translator.h"

namespace vxlib {

std::string TranslateTextById(std::string_view text, int /*id*/)
{
    return std::string(text);
}

} // namespace vxlib
