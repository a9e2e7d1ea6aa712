#pragma once
// Texts for the operating system's error numbers.
#include <string>

namespace platform {

// The system's text for an error number (errno), followed by the number in parentheses.
std::string SysErrorMessage(int errorCode);

// Raises EOSError with context + ": " + SysErrorMessage(errorCode) and the error number.
[[noreturn]] void RaiseOSError(const std::string& context, int errorCode);
// RaiseOSError with errno.
[[noreturn]] void RaiseLastOSError(const std::string& context);

} // namespace platform
