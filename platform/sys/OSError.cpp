#include "platform/sys/OSError.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exceptions.h"

namespace platform {

std::string SysErrorMessage(int errorCode)
{
    char buffer[256];
    // The GNU form returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(errorCode, buffer, sizeof buffer);
    return std::string(text) + " (" + std::to_string(errorCode) + ")";
}

void RaiseOSError(const std::string& context, int errorCode)
{
    throw EOSError(context + ": " + SysErrorMessage(errorCode), errorCode);
}

void RaiseLastOSError(const std::string& context)
{
    RaiseOSError(context, errno);
}

} // namespace platform
