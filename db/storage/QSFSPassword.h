#pragma once
// The password block of a container and of an inner file with its own password.
//
// A password never enciphers pages itself: a random 32-byte master key does. The 172-byte
// block holds that master key enciphered under the password and the CRC-16 of the plain key,
// by which the right password is recognised. The page key is the master key followed by one
// zero byte (33 bytes, all of them key text for the cipher).
//
// Layout (little-endian): 0..31 master key enciphered under the password; 32..63 reserved
// for an enciphered copy of the password; 64..67 CRC-16 of the plain master key; 68..71
// reserved for the CRC of that copy; 72..171 reserved for a hint question. The reserved
// fields are always zero: the block keeps no form of the password that could be guessed
// from, and nothing reads a hint back.
//
// Passwords, questions and answers are Windows-1252 byte strings.
#include <array>
#include <cstdint>
#include <string>

namespace quill {

constexpr int32_t QSFSPasswordBlockSize = 172;
constexpr int32_t QSFSMasterKeySize = 32;
constexpr int32_t QSFSMaxPasswordLength = 32;
constexpr int32_t QSFSMaxQuestionLength = 100;

using TPasswordBlock = std::array<uint8_t, QSFSPasswordBlockSize>;

// A new block for the password with a new random master key. Raises platform::Exception for a
// password longer than 32 or a question longer than 100 characters.
void BuildPasswordBlock(TPasswordBlock& block, const std::string& password, const std::string& question,
    const std::string& answer);

// Derives the page key from the block and the password; true when the key's CRC-16 matches,
// that is when the password is right. An empty password gives false and leaves key alone;
// otherwise key receives the 33-byte key text in either case.
bool CheckPasswordBlock(const TPasswordBlock& block, const std::string& password, std::string& key);

// n characters of codes 1 to 255.
std::string RandomText(int32_t n);
// Random bytes from the operating system's random source.
void RandomBytes(void* buffer, int32_t size);

} // namespace quill
