/*
 * Seals a freshly drawn random master key under a password into a password block, and recovers it.
 * The block holds the key enciphered with Rijndael keyed by the password, plus a CRC-16 of the
 * plain key at offset 64 that tells a right password from a wrong one. Random text and bytes come
 * from the OS random source.
 */
#include "db/storage/QSFSPassword.h"

#include "db/storage/QSFSRng.h"
#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblCipher.h"

#include <cstring>

namespace quill {

namespace {

constexpr int32_t KeyCrcOffset = 64;

} // namespace

void BuildPasswordBlock(TPasswordBlock& block, const std::string& password, const std::string& question,
    const std::string& answer)
{
    (void)answer; // the hint is not kept, so the answer enciphers nothing
    if (password.size() > static_cast<size_t>(QSFSMaxPasswordLength))
        throw platform::Exception(
            "Password length should be shorter then " + std::to_string(QSFSMaxPasswordLength));
    if (question.size() > static_cast<size_t>(QSFSMaxQuestionLength))
        throw platform::Exception(
            "Question length should be shorter then " + std::to_string(QSFSMaxQuestionLength));
    uint8_t key[QSFSMasterKeySize];
    RandomBytes(key, QSFSMasterKeySize);
    block.fill(0);
    // The check is taken over the plain key before it is enciphered; CheckPasswordBlock compares
    // it after deciphering.
    StoreLE32(block.data() + KeyCrcOffset, UpdateCrc16(0, key, QSFSMasterKeySize));
    TCipher_Rijndael cipher(password);
    cipher.EncryptBuffer(key, block.data(), QSFSMasterKeySize);
    std::memset(key, 0, sizeof key);
}

bool CheckPasswordBlock(const TPasswordBlock& block, const std::string& password, std::string& key)
{
    if (password.empty())
        return false;
    uint8_t plain[QSFSMasterKeySize];
    TCipher_Rijndael cipher(password);
    cipher.DecryptBuffer(block.data(), plain, QSFSMasterKeySize);
    // key receives the deciphered bytes plus a terminating zero even when the password is wrong;
    // only the return value tells.
    key.assign(reinterpret_cast<const char*>(plain), QSFSMasterKeySize);
    key.push_back('\0');
    const bool right = UpdateCrc16(0, plain, QSFSMasterKeySize) == LoadLE32(block.data() + KeyCrcOffset);
    std::memset(plain, 0, sizeof plain);
    return right;
}

std::string RandomText(int32_t n)
{
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    for (char& c : text) {
        uint32_t value;
        OSRandomBytes(&value, sizeof value);
        // Each character falls in 1..255, so the text never holds a zero byte.
        c = static_cast<char>((value % 2147483647u) % 255 + 1);
    }
    return text;
}

void RandomBytes(void* buffer, int32_t size)
{
    // Zero or negative sizes leave the buffer untouched.
    if (size > 0)
        OSRandomBytes(buffer, size);
}

} // namespace quill
