#pragma once
// Exception kinds of the runtime. Every error the system raises derives from Exception and
// carries its text in Message (UTF-8).
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

#define PLATFORM_EXCEPTION(Name, Base)                                                                       \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    };

// A text that does not convert into the wanted type (number, date, Windows-1252 text ...).
PLATFORM_EXCEPTION(EConvertError, Exception)
// A character that has no Windows-1252 form, where text is about to be written as bytes.
PLATFORM_EXCEPTION(EEncodingError, EConvertError)
// Streams and files.
PLATFORM_EXCEPTION(EStreamError, Exception)
PLATFORM_EXCEPTION(EFOpenError, EStreamError)
PLATFORM_EXCEPTION(EFCreateError, EStreamError)
PLATFORM_EXCEPTION(EReadError, EStreamError)
PLATFORM_EXCEPTION(EWriteError, EStreamError)
// List index out of bounds, duplicates refused and the like.
PLATFORM_EXCEPTION(EListError, Exception)
// Variant type mismatches and invalid variant operations.
PLATFORM_EXCEPTION(EVariantError, Exception)
// Dataset framework errors (field not found, dataset not in edit mode ...).
PLATFORM_EXCEPTION(EDatabaseError, Exception)
// Arithmetic faults that the system reports instead of producing undefined results.
PLATFORM_EXCEPTION(EMathError, Exception)
PLATFORM_EXCEPTION(EZeroDivide, EMathError)
PLATFORM_EXCEPTION(EOverflow, EMathError)
PLATFORM_EXCEPTION(EInvalidOp, EMathError)
PLATFORM_EXCEPTION(EIntError, Exception)
PLATFORM_EXCEPTION(EDivByZero, EIntError)
PLATFORM_EXCEPTION(EIntOverflow, EIntError)
PLATFORM_EXCEPTION(ERangeError, EIntError)
// Out of memory while allocating a buffer the system sized itself.
PLATFORM_EXCEPTION(EOutOfMemory, Exception)
// A silent exception: ends the current operation without a message.
PLATFORM_EXCEPTION(EAbort, Exception)

#undef PLATFORM_EXCEPTION

// Input/output errors with the operating system's error number.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Errors of an operating-system call, with its error number.
class EOSError : public Exception {
public:
    EOSError(std::string message, int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Raises EAbort ("Operation aborted").
[[noreturn]] void Abort();

} // namespace platform
