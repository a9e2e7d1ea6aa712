#pragma once
// Engine constants: the native error codes with their message formats, the exception that
// carries them, and the SQL reserved words.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quill {

// One pair of the code table: a native error code and the message slot it selects.
struct TQTblErrorCode {
    int32_t NativeError;
    int32_t MessageIndex;
};

// Message formats by slot; empty slots are never selected.
extern const std::array<const char*, 193> QTblErrorMessages;
// Native error codes in ascending order with their message slots.
extern const std::array<TQTblErrorCode, 344> QTblErrorCodes;

// The message slot of a native error code: the first pair of the code table with that code,
// slot 0 ("Unknown error") when there is none.
int32_t obErrorMessageIndex(int32_t nativeError);

// The engine's exception for table, dataset, session and SQL faults. Its message is the
// format of the native code's slot (filled from the arguments), preceded by "<component>: "
// when a component name is given, and followed by " - Native error: " and the code in five
// digits ("00007"). The component name and text arguments are UTF-8; engine text (Windows-1252)
// is converted before it is passed.
class QTblException : public platform::Exception {
public:
    explicit QTblException(int32_t nativeError, std::string_view componentName = {});
    QTblException(int32_t nativeError, std::string_view componentName,
        std::initializer_list<platform::TFormatArg> args);

    static QTblException Create(int32_t nativeError, std::string_view componentName = {})
    {
        return QTblException(nativeError, componentName);
    }
    static QTblException CreateFmt(
        int32_t nativeError, std::string_view componentName, std::initializer_list<platform::TFormatArg> args)
    {
        return QTblException(nativeError, componentName, args);
    }

    // An error of the code whose text is not the table's but given here; the native-error
    // suffix is added as for every engine error.
    static QTblException WithText(int32_t nativeError, std::string_view text);

    int32_t MessageIndex() const noexcept { return FMessageIndex; }
    int32_t NativeError() const noexcept { return FNativeError; }

private:
    int32_t FMessageIndex;
    int32_t FNativeError;
};

// The 272 reserved words of the SQL dialect, upper case; the position is the keyword id.
extern const std::array<const char*, 272> QTblReservedWords;

// The keyword id of a word (compared upper-cased with the reserved words in id order), or -1
// when the word is no keyword.
int32_t obFindReservedWord(std::string_view word);

} // namespace quill
