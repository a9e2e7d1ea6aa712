#pragma once
// Random generators of the cipher library: TRandom, a linear congruential generator, and
// TRandom_LFSR, a table-driven linear feedback shift register of up to 2032 bits. Both can save
// their state as text (MIME Base 64) or to a stream and can serve as a keystream in a
// protection chain.
//
// Key material for new containers and tables comes from OSRandomBytes, the operating system's
// random source.
#include "db/storage/QTblDECUtil.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

class ERandom : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class TRandom : public TProtection {
public:
    // Chooses the size and, for a size above 0, seeds from the clock (randomize) or from the
    // bytes of the seed text.
    TRandom(std::string_view seedText, std::int32_t size, bool randomize, TProtectionRef next = nullptr);
    ~TRandom() override;

    std::string ClassName() const override { return "TRandom"; }

    virtual void ChooseSize(std::int32_t bits);
    virtual std::string SaveStateText();
    // Raises ERandom for damaged or protected data it cannot read.
    virtual void LoadStateText(std::string_view text);
    // data and length > 0: seed from the bytes; length < 0: seed from the clock; otherwise:
    // seed from the basic seed alone.
    virtual void Reseed(const void* data, std::int32_t length);
    virtual void FillRandom(void* buffer, std::int32_t size);
    // A value from 0 to range for range > 0, one that keeps its sign for range < 0, the raw
    // 32 bits for range 0.
    virtual std::int32_t RandomInt(std::int32_t range);
    // The class name, the length of the wrapped state text in 4 hex digits, CR LF and the
    // state text in lines of 64 characters.
    virtual void WriteState(platform::TStream& stream);
    // Reads what WriteState wrote; a different class name ends the call with platform::EAbort.
    virtual void ReadState(platform::TStream& stream);

    std::int32_t Size() const { return FSize; }
    std::int32_t ByteCount() const { return static_cast<std::int32_t>(FByteCount); }
    std::uint32_t BasicSeed() const { return FBasicSeed; }

    void StartCoding(TCodeAction action) override;
    void FinishCoding(TCodeAction action) override;
    void CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action) override;

protected:
    struct TDeferSetup { };
    // For derived classes: their constructor calls Setup once the object is complete.
    TRandom(TDeferSetup, std::string_view seedText, TProtectionRef next);
    void Setup(std::int32_t size, bool randomize);

    // Appends the check and the flag word (ciphering the state through the chained protection
    // when there is one) and returns the state as MIME Base 64 text.
    std::string SealState(std::string state);
    // Decodes a state text, checks the flag word and the check and returns the state bytes.
    std::string OpenState(std::string_view text);
    // Two bytes of salt that start every saved state.
    static std::string StateSalt();
    [[noreturn]] static void InvalidData();

    void AddByteCount(std::int32_t count) { FByteCount += static_cast<std::uint32_t>(count); }
    void SetByteCount(std::uint32_t count) { FByteCount = count; }
    std::uint32_t RawByteCount() const { return FByteCount; }
    void SetBasicSeed(std::uint32_t seed) { FBasicSeed = seed; }
    void SetSize(std::int32_t size) { FSize = size; }
    const std::string& SeedText() const { return FSeedText; }

private:
    std::uint32_t FRegister = 0;
    std::string FSeedText;
    std::uint32_t FByteCount = 0; // counts modulo 2^32, stored as int32
    std::int32_t FSize = -1;
    std::uint32_t FBasicSeed;
};

class TRandom_LFSR : public TRandom {
public:
    TRandom_LFSR(std::string_view seedText, std::int32_t size, bool randomize, TProtectionRef next = nullptr);
    ~TRandom_LFSR() override;

    std::string ClassName() const override { return "TRandom_LFSR"; }

    void ChooseSize(std::int32_t bits) override;
    std::string SaveStateText() override;
    void LoadStateText(std::string_view text) override;
    void Reseed(const void* data, std::int32_t length) override;
    void FillRandom(void* buffer, std::int32_t size) override;

    std::int32_t Position() const { return FPosition; }
    std::int32_t LastIndex() const { return FLastIndex; }

private:
    std::uint8_t Step();

    std::int32_t FPosition = 0;
    std::int32_t FLastIndex = 0;
    std::array<std::uint16_t, 256> FTable {};
    std::array<std::uint8_t, 256> FRegister {};
};

// Fills a buffer from the operating system's random source; raises ERandom when it fails.
void OSRandomBytes(void* buffer, std::int32_t size);

} // namespace quill
