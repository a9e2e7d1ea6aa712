#pragma once
// Hashes, checksums and block ciphers of the engine's cipher library.
//
// The engine uses: THash_RipeMD256 to turn a key text into a cipher key, THash_CRC32 through
// HashBuffer for the check text of enciphered records and BLOB values, UpdateCrc16 for page and
// key checksums, and TCipher_Rijndael for every enciphered page, record and BLOB value:
//
//     TCipher_Rijndael cipher(keyText);
//     cipher.EncryptBuffer(buffer, buffer, size);
//
// Key texts are byte strings and may contain zero bytes; their whole length counts.
#include "db/storage/QTblDECUtil.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quill {

// ---------------------------------------------------------------------------------------------
// CRC routines (table-driven, reflected polynomials, no complement inside).

// CRC-16 with polynomial 0x8005 in its reflected form 0xA001; start value 0 gives CRC-16/ARC.
std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::int32_t length);
// CRC-32 with polynomial 0x04C11DB7 in its reflected form 0xEDB88320; long buffers are folded
// with the processor's carry-less multiplication where there is one.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, std::int32_t length);
// The same by table alone, on every processor (the reference the folded form is tested against).
std::uint32_t UpdateCrc32Portable(std::uint32_t crc, const void* data, std::int32_t length);

// ---------------------------------------------------------------------------------------------
// Hashes

class THash;
using THashRef = std::shared_ptr<THash>;

// What a class reference of a hash class offers: its name, digest size and a constructor.
struct THashClassInfo {
    const char* Name;
    std::int32_t DigestSize;
    THashRef (*Create)(TProtectionRef next);
};
using THashClass = const THashClassInfo*;

class THash : public TProtection {
public:
    explicit THash(TProtectionRef next = nullptr)
        : TProtection(std::move(next))
    {
    }

    static THashClass Class();
    virtual THashClass ClassType() const { return Class(); }
    std::string ClassName() const override { return ClassType()->Name; }
    std::int32_t DigestSize() const { return ClassType()->DigestSize; }

    virtual void HashStart();
    virtual void HashUpdate(const void* data, std::int32_t size);
    virtual void HashFinish();
    // The digest bytes (DigestSize of them); writable, so that a chained protection can work
    // on them in place. Empty for the base class.
    virtual std::uint8_t* Digest() { return nullptr; }

    void StartCoding(TCodeAction action) override;
    void FinishCoding(TCodeAction action) override;
    void CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action) override;

    // Hashes a buffer with a new object of the class and returns the digest in a text format
    // (-1: the default, MIME Base 64; 1: the raw bytes).
    static std::string HashBuffer(THashClass hashClass, const void* buffer, std::int32_t size,
        TProtectionRef protection, std::int32_t format);
    // The same over the bytes of a text.
    static std::string HashText(
        THashClass hashClass, std::string_view text, TProtectionRef protection, std::int32_t format);

protected:
    // Run at the end of HashStart (start) and of HashFinish (finish).
    void ChainHook(bool finish);
    // Overwrites the digest with zeros; called by the destructors of classes with a digest.
    void ClearDigest();
};

class THash_MD4 : public THash {
public:
    explicit THash_MD4(TProtectionRef next = nullptr)
        : THash(std::move(next))
    {
    }
    ~THash_MD4() override;

    static THashClass Class();
    THashClass ClassType() const override { return Class(); }

    void HashStart() override;
    void HashUpdate(const void* data, std::int32_t size) override;
    void HashFinish() override;
    std::uint8_t* Digest() override { return reinterpret_cast<std::uint8_t*>(FState.data()); }

protected:
    virtual void CompressBlock(const std::uint8_t* block);
    virtual void InitState();

    std::uint32_t FCount = 0; // bytes fed so far, modulo 2^32
    std::array<std::uint8_t, 64> FBuffer {};
    std::array<std::uint32_t, 10> FState {};
};

class THash_RipeMD256 : public THash_MD4 {
public:
    explicit THash_RipeMD256(TProtectionRef next = nullptr)
        : THash_MD4(std::move(next))
    {
    }

    static THashClass Class();
    THashClass ClassType() const override { return Class(); }

protected:
    void CompressBlock(const std::uint8_t* block) override;
    void InitState() override;
};

class TChecksum : public THash {
public:
    explicit TChecksum(TProtectionRef next = nullptr)
        : THash(std::move(next))
    {
    }
    static THashClass Class();
    THashClass ClassType() const override { return Class(); }
};

class THash_XOR32 : public TChecksum {
public:
    explicit THash_XOR32(TProtectionRef next = nullptr)
        : TChecksum(std::move(next))
    {
    }
    ~THash_XOR32() override;

    static THashClass Class();
    THashClass ClassType() const override { return Class(); }

    void HashStart() override;
    void HashUpdate(const void* data, std::int32_t size) override;
    void HashFinish() override;
    std::uint8_t* Digest() override { return reinterpret_cast<std::uint8_t*>(&FCheckSum); }

protected:
    std::uint32_t FCheckSum = 0;
};

class THash_CRC32 : public THash_XOR32 {
public:
    explicit THash_CRC32(TProtectionRef next = nullptr)
        : THash_XOR32(std::move(next))
    {
    }

    static THashClass Class();
    THashClass ClassType() const override { return Class(); }

    void HashStart() override;
    void HashUpdate(const void* data, std::int32_t size) override;
    void HashFinish() override;
};

// Keyed hash: chained behind a hash, it mixes its key text into the hash's starting state and
// passes the finished digest through its own chained protection.
class TMAC : public TProtection {
public:
    explicit TMAC(std::string keyText = {}, TProtectionRef next = nullptr);
    ~TMAC() override;

    std::string ClassName() const override { return "TMAC"; }
    const std::string& KeyText() const { return FKeyText; }
    void SetKeyText(std::string keyText);

    virtual void KeyHashState(THash& hash);
    virtual void SealDigest(THash& hash);

private:
    std::string FKeyText;
};

// ---------------------------------------------------------------------------------------------
// Block ciphers

class ECipherException : public platform::Exception {
public:
    ECipherException(std::int32_t errorCode, std::string message)
        : platform::Exception(std::move(message))
        , FErrorCode(errorCode)
    {
    }
    std::int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::int32_t FErrorCode;
};

// Error code of a cipher used before its key was set.
constexpr std::int32_t errCipherNotInitialized = 3;

enum TBlockChaining : std::uint8_t {
    bcXorChain = 0,
    bcCBC = 1,
    bcCFB8 = 2,
    bcOFB8 = 3,
    bcECB = 4,
    bcXorChainMAC = 5,
    bcCBCMAC = 6,
    bcCFB8MAC = 7,
};

class TCipher : public TProtection {
public:
    ~TCipher() override;

    std::string ClassName() const override { return "TCipher"; }

    TBlockChaining ChainMode() const { return FChainMode; }
    void SetChainMode(TBlockChaining mode) { FChainMode = mode; }
    std::int32_t BlockSize() const { return FBlockSize; }
    std::int32_t MaxKeySize() const { return FMaxKeySize; }
    bool Initialized() const { return (FFlags & 2) != 0; }

    // Derives the key from the bytes of a key text (its RIPEMD-256 digest) and sets it. iv
    // points to BlockSize bytes or is null for the cipher's own initial vector.
    void InitKey(std::string_view keyText, const void* iv);
    // Sets the key bytes directly.
    virtual void Init(const void* key, std::int32_t size, const void* iv);

    // Enciphers or deciphers size bytes in the current chaining mode, continuing from the
    // current feedback register. source and dest may be the same buffer.
    void EncryptBuffer(const void* source, void* dest, std::int32_t size);
    void DecryptBuffer(const void* source, void* dest, std::int32_t size);
    // Starts the chain again from the initial vector.
    virtual void ResetChain();

    // The feedback register (BlockSize bytes): the result of the MAC modes.
    const std::uint8_t* Feedback() const { return FFeedback.get(); }
    const std::uint8_t* InitVector() const { return FVector.get(); }
    // The expanded key as the cipher class lays it out, in 32-bit words.
    const std::uint32_t* KeySchedule() const { return FUser.get(); }

    void StartCoding(TCodeAction action) override;
    void FinishCoding(TCodeAction action) override;
    void CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action) override;

protected:
    TCipher(std::int32_t blockSize, std::int32_t maxKeySize, std::int32_t userSize, TProtectionRef next);

    virtual void SetStateFlag(std::int32_t index, bool value);
    virtual void FinishKeySetup(const void* iv);
    virtual void EncryptBlock(std::uint8_t* block);
    virtual void DecryptBlock(std::uint8_t* block);
    virtual void WipeState();
    // Clears the initialized flag, wipes the state and returns the key size cut to 0..maximum.
    std::int32_t BeginKeySetup(std::int32_t size);
    void CheckInitialized() const;

    std::uint32_t* User() { return FUser.get(); }
    std::int32_t UserSize() const { return FUserSize; }

private:
    void ProcessBlocks(const std::uint8_t* source, std::uint8_t* dest, std::int32_t size, bool encrypt);

    TBlockChaining FChainMode = bcXorChain;
    THashRef FKeyHash;
    THashClass FKeyHashClass;
    std::int32_t FMaxKeySize;
    std::int32_t FBlockSize;
    std::int32_t FUserSize;
    std::unique_ptr<std::uint8_t[]> FBuffer; // work block
    std::unique_ptr<std::uint8_t[]> FVector; // initial vector
    std::unique_ptr<std::uint8_t[]> FFeedback; // feedback register
    std::unique_ptr<std::uint32_t[]> FUser; // key schedule, UserSize bytes
    std::int32_t FFlags = 0;
};

class TCipher_Rijndael : public TCipher {
public:
    // With a non-empty key text the cipher is keyed at once (InitKey without initial vector).
    explicit TCipher_Rijndael(std::string_view keyText = {}, TProtectionRef next = nullptr);

    static constexpr std::int32_t RijndaelBlockSize = 16;
    static constexpr std::int32_t RijndaelMaxKeySize = 32;
    static constexpr std::int32_t RijndaelUserSize = 480;

    std::string ClassName() const override { return "TCipher_Rijndael"; }
    std::int32_t Rounds() const { return FRounds; }

    void Init(const void* key, std::int32_t size, const void* iv) override;

protected:
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

private:
    std::int32_t FRounds = 14;
};

} // namespace quill
