/*
 * Out-of-line constructors and destructor of the exception classes: each stores its message (and
 * error number) as given, and Abort throws EAbort.
 */
#include "platform/rtl/Exceptions.h"

namespace platform {

Exception::Exception(std::string message)
    : FMessage(std::move(message))
{
}

Exception::~Exception() = default;

EInOutError::EInOutError(std::string message, int errorCode)
    : Exception(std::move(message))
    , FErrorCode(errorCode)
{
}

EOSError::EOSError(std::string message, int errorCode)
    : Exception(std::move(message))
    , FErrorCode(errorCode)
{
}

void Abort()
{
    throw EAbort("Operation aborted");
}

} // namespace platform
