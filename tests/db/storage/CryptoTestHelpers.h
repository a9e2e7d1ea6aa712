#pragma once
// Small helpers shared by the tests of the cipher library.
#include "platform/rtl/Exceptions.h"

#include <cstddef>
#include <string>

namespace cryptotest {

// size bytes of a fixed pattern that runs through all byte values.
inline std::string Sequence(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    return s;
}

// The message of the platform exception that f raises, or "<no exception>".
template<typename F> std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

} // namespace cryptotest
