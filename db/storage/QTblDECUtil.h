#pragma once
// Base of the engine's cipher library: the protection chain that ciphers, hashes and random
// generators share, the numbered text formats that turn bytes into text and back, and a few
// byte routines.
//
// Texts handed to and returned by this library are byte containers: a key text, a digest or a
// decoded format text may hold any byte value, zero bytes included.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Errors of the protection chain.
class EProtection : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Errors of the text formats.
class EStringFormat : public platform::Exception {
public:
    using platform::Exception::Exception;
};

enum TCodeAction : std::uint8_t { caEncode = 0, caDecode = 1, caScramble = 2, caCalculate = 3, caWipe = 4 };

// A set of TCodeAction, one bit per ordinal.
using TCodeActions = std::uint8_t;
constexpr TCodeActions CodeActionBit(TCodeAction action)
{
    return static_cast<TCodeActions>(1u << action);
}
constexpr TCodeActions AllCodeActions = 0x1F;

class TProtection;
// Holding a reference keeps the object alive; an object goes when its last reference goes.
using TProtectionRef = std::shared_ptr<TProtection>;

// An object that applies one action to buffers, streams, files and texts and hands every piece
// on to the chained protection. Derived classes decide whether their own step comes before
// or after the chained one: for caDecode their own step comes first, otherwise the chained one.
class TProtection {
public:
    explicit TProtection(TProtectionRef next = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    const TProtectionRef& NextProtection() const { return FNextProtection; }
    // Raises EProtection when the new object's chain leads back to this object; this object
    // then keeps its old chain.
    void SetNextProtection(TProtectionRef next);

    TCodeActions Actions() const { return FActions; }
    void SetActions(TCodeActions actions) { FActions = actions; }
    bool HasAction(TCodeAction action) const;

    // The class name without namespace ("TCipher_Rijndael").
    virtual std::string ClassName() const { return "TProtection"; }

    virtual void StartCoding(TCodeAction action);
    virtual void FinishCoding(TCodeAction action);
    virtual void CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action);
    // Works in pieces of at most 4096 bytes. Without a destination the source is processed in
    // place. A size below 0 processes the whole source from position 0; otherwise size bytes
    // from the source's position.
    virtual void ProcessStream(
        platform::TStream* source, platform::TStream* dest, std::int32_t size, TCodeAction action);
    // Processes a file into another one, or in place when the destination name is empty or
    // reaches the source file itself (the same device and inode, however the name is spelled).
    virtual void ProcessFile(const std::string& sourceName, const std::string& destName, TCodeAction action);
    // caDecode: the text is converted from the format first and the result returned as bytes;
    // every other action processes the bytes and returns them in the format.
    virtual std::string ProcessText(const std::string& text, TCodeAction action, std::int32_t format);
    virtual std::int32_t ProcessBuffer(void* buffer, std::int32_t size, TCodeAction action);

protected:
    // Passes a block on to the chained protection, if there is one.
    void ChainCodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action);

private:
    TProtectionRef FNextProtection;
    TCodeActions FActions = AllCodeActions;
};

// ---------------------------------------------------------------------------------------------
// Text formats. Each format class is a stateless object with virtual class operations; a
// format is found by its number.

// Format numbers of the registered classes.
constexpr std::int32_t fmtCOPY = 1;
constexpr std::int32_t fmtHEX = 16;
constexpr std::int32_t fmtHEXL = 1016;
constexpr std::int32_t fmtMIME64 = 4196;
constexpr std::int32_t fmtUU = 21845;
constexpr std::int32_t fmtXX = 22616;
// -1 stands for the default format (MIME Base 64), 0 for no conversion.
constexpr std::int32_t fmtDEFAULT = -1;
constexpr std::int32_t fmtNONE = 0;

class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    virtual std::string TextToBytes(std::string_view text) const;
    virtual std::string BytesToText(std::string_view bytes) const;
    virtual std::string FormatName() const { return "copy Input to Output"; }
    virtual std::int32_t FormatId() const { return fmtCOPY; }
    virtual bool CanConvert(std::string_view input, bool toBytes) const;
    // The character table of the format; empty for formats without one.
    virtual std::string_view Alphabet() const { return {}; }
};

class TStringFormat_HEX : public TStringFormat {
public:
    std::string TextToBytes(std::string_view text) const override;
    std::string BytesToText(std::string_view bytes) const override;
    std::string FormatName() const override { return "Hexadecimal"; }
    std::int32_t FormatId() const override { return fmtHEX; }
    bool CanConvert(std::string_view input, bool toBytes) const override;
    std::string_view Alphabet() const override;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    std::string FormatName() const override { return "Hexadecimal lowercase"; }
    std::int32_t FormatId() const override { return fmtHEXL; }
    std::string_view Alphabet() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    std::string TextToBytes(std::string_view text) const override;
    std::string BytesToText(std::string_view bytes) const override;
    std::string FormatName() const override { return "MIME Base 64"; }
    std::int32_t FormatId() const override { return fmtMIME64; }
    std::string_view Alphabet() const override;
};

class TStringFormat_UU : public TStringFormat {
public:
    std::string TextToBytes(std::string_view text) const override;
    std::string BytesToText(std::string_view bytes) const override;
    std::string FormatName() const override { return "UU Coding"; }
    std::int32_t FormatId() const override { return fmtUU; }
    bool CanConvert(std::string_view input, bool toBytes) const override;
    std::string_view Alphabet() const override;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    std::string FormatName() const override { return "XX Coding"; }
    std::int32_t FormatId() const override { return fmtXX; }
    std::string_view Alphabet() const override;
};

using TStringFormatClass = const TStringFormat*;

// The single object of a format class.
template<typename T> TStringFormatClass StringFormat()
{
    static const T format;
    return &format;
}

// The registered class of a format number (-1: the default), or nullptr.
TStringFormatClass FindTextFormat(std::int32_t format);
// Replaces a registered class of the same number or appends it; null classes and classes with
// number -1 are skipped. Only for start-up: the list is not guarded against concurrent use.
void RegisterTextFormats(const std::vector<TStringFormatClass>& classes);

// Bytes to text in a format. A length below 0 takes the bytes up to the first zero byte. No
// input or format 0 gives an empty text; an unknown format or an input the format cannot take
// raises EStringFormat.
std::string ToFormatText(const void* bytes, std::int32_t length, std::int32_t format);
std::string ToFormatText(std::string_view bytes, std::int32_t format);
// Text in a format to bytes, with the same rules.
std::string FromFormatText(const void* text, std::int32_t length, std::int32_t format);
std::string FromFormatText(std::string_view text, std::int32_t format);

// ---------------------------------------------------------------------------------------------
// Byte routines.

// dest[i] := a[i] xor b[i] for i below size; dest may be a or b.
void XorBytes(const void* a, const void* b, std::int32_t size, void* dest);
// For each byte: state := ((state xor byte) * 134775813 + 1) mod 2^32 and the byte becomes the
// top 8 bits of the state. Returns the final state.
std::uint32_t ScrambleBytes(std::uint32_t state, void* buffer, std::int32_t size);
// A 32-bit value from the UTC time of day in milliseconds and the high-resolution clock.
std::uint32_t TimeSeed();

} // namespace quill
