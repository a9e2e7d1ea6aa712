#pragma once
// The station's passwords as the settings file keeps them: never the password itself, only a
// salted, slow hash of its trimmed, upper-cased text (PBKDF2 with HMAC-SHA-256):
//
//   PBKDF2-SHA256$<iterations>$<salt, 32 hex digits>$<key, 64 hex digits>
//
// Older settings files hold a plain number instead, the character-code checksum of the text
// (TextChecksum). Such a value is still accepted, so that a station keeps working after the
// update, and it stays until the password is set anew: an entry that matches it may be another
// text with the same checksum, which must never replace the password.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prv {

// Iterations of a new hash.
inline constexpr std::uint32_t PasswortIterationen = 200000;
// The iterations PasswortSetzen hashes with: PasswortIterationen, unless a test lowers it to
// keep its checks fast.
extern std::uint32_t PasswortIterationenNeu;
// Stored hashes outside these bounds are unreadable (a hostile file must not make a check
// run for hours).
inline constexpr std::uint32_t PasswortIterationenMin = 1000;
inline constexpr std::uint32_t PasswortIterationenMax = 10000000;

// The text a password is compared by: trimmed, every letter upper-cased (umlauts too).
std::string PasswortNormalform(std::string_view eingabe);

class TGespeichertesPasswort {
public:
    enum class TArt {
        Keins, // none stored
        Unlesbar, // a value is stored that is neither a checksum nor a hash: no entry matches
        Pruefsumme, // an older checksum, kept until the password is set anew
        Hash,
    };

    // Reads a stored value; never raises. An empty or zero value reads as Keins, any other
    // that cannot be read as Unlesbar.
    static TGespeichertesPasswort Lesen(std::string_view text);

    TArt Art() const noexcept { return FArt; }
    // True when a password is stored, also one that cannot be read: whoever may set the
    // passwords is then the one who knows the stored password, not the next to ask.
    bool Gesetzt() const noexcept { return FArt != TArt::Keins; }
    // True when the entry is the stored password. An empty (or blank) entry never matches.
    // Passwords stored before umlauts were folded match an entry with its umlauts in either
    // case, when the password had them in small letters.
    bool Passt(std::string_view eingabe) const;

private:
    TArt FArt = TArt::Keins;
    std::int32_t FPruefsumme = 0;
    std::uint32_t FIterationen = 0;
    std::vector<std::uint8_t> FSalz;
    std::vector<std::uint8_t> FSchluessel;
};

// The stored form of a new password with a fresh random salt. Raises platform::Exception
// when the text is empty or blank, or when the system cannot provide random bytes.
std::string PasswortHashText(std::string_view eingabe, std::uint32_t iterationen = PasswortIterationen);

} // namespace prv
