/*
 * Turns a password into the text stored in the settings and checks an entry against such a text.
 * PasswortHashText normalizes the entry, draws a random salt and derives a key with PBKDF2-SHA256,
 * then writes identifier, iterations, salt and key joined by '$'. TGespeichertesPasswort::Lesen
 * parses that text, or an older plain checksum, into a kind plus its parts. Passt then recomputes
 * the stored kind from the entry's normal form and compares. The kinds Keins and Unlesbar never
 * match.
 */
#include "app/core/uPasswortHash.h"

#include <charconv>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "lib/VXLIB_STR.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

namespace prv {

std::uint32_t PasswortIterationenNeu = PasswortIterationen;

namespace {

constexpr std::string_view HashKennung = "PBKDF2-SHA256";
constexpr std::size_t SalzLaenge = 16;
constexpr std::size_t SchluesselLaenge = 32;

// Each byte becomes two lower-case digits, high nibble first: 0xA7 gives "a7", so 16 salt bytes
// give 32 characters.
std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Exactly `count` bytes of hexadecimal text, or false.
bool FromHex(std::string_view text, std::size_t count, std::vector<std::uint8_t>& bytes)
{
    // The length test comes first, so each pair read below lies inside the text. The end check
    // rejects a pair that from_chars reads only one digit of.
    if (text.size() != count * 2)
        return false;
    bytes.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const char* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
        if (error != std::errc() || end != first + 2)
            return false;
    }
    return true;
}

// Decimal digits only, within the bounds.
bool ParseIterationen(std::string_view text, std::uint32_t& value)
{
    // At most nine digits keep n below 10^9, so the uint32 never overflows before the bounds test.
    if (text.empty() || text.size() > 9)
        return false;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n < PasswortIterationenMin || n > PasswortIterationenMax)
        return false;
    value = n;
    return true;
}

std::vector<std::uint8_t> Ableiten(
    const std::string& normalform, const std::vector<std::uint8_t>& salz, std::uint32_t iterationen)
{
    std::vector<std::uint8_t> key(SchluesselLaenge);
    // The key is always SchluesselLaenge (32) bytes. A failing derivation raises instead of
    // returning an unfilled key.
    if (PKCS5_PBKDF2_HMAC(normalform.data(), static_cast<int>(normalform.size()), salz.data(),
            static_cast<int>(salz.size()), static_cast<int>(iterationen), EVP_sha256(),
            static_cast<int>(key.size()), key.data())
        != 1)
        throw platform::Exception("Passwort kann nicht verschlüsselt werden");
    return key;
}

} // namespace

std::string PasswortNormalform(std::string_view eingabe)
{
    return platform::AnsiUpperCase(platform::Trim(eingabe));
}

TGespeichertesPasswort TGespeichertesPasswort::Lesen(std::string_view text)
{
    TGespeichertesPasswort result;
    const std::string value = platform::Trim(text);
    // A value of "0" means no password, like an empty one. From here on anything not recognized
    // stays Unlesbar.
    if (value.empty() || value == "0")
        return result;
    result.FArt = TArt::Unlesbar;

    // An older checksum: a plain positive number.
    std::int64_t number = 0;
    // Ten digits still fit the int64: "3000000000" is above INT32_MAX and stays Unlesbar. "00"
    // sums to 0 and reads as Keins, and "12345" reads as checksum 12345.
    bool digitsOnly = value.size() <= 10;
    for (char c : value)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (digitsOnly) {
        for (char c : value)
            number = number * 10 + (c - '0');
        if (number == 0) {
            result.FArt = TArt::Keins;
        } else if (number <= INT32_MAX) {
            result.FArt = TArt::Pruefsumme;
            result.FPruefsumme = static_cast<std::int32_t>(number);
        }
        return result;
    }

    // PBKDF2-SHA256$<iterations>$<salt>$<key>
    std::vector<std::string_view> parts;
    std::string_view rest = value;
    // Splitting stops after a fifth part, so "A$B$C$D$E" yields five parts and fails the count
    // test below without scanning the rest.
    for (;;) {
        const std::size_t dollar = rest.find('$');
        parts.push_back(rest.substr(0, dollar));
        if (dollar == std::string_view::npos || parts.size() > 4)
            break;
        rest.remove_prefix(dollar + 1);
    }
    TGespeichertesPasswort hash;
    // Every part must pass, or the value stays Unlesbar. A valid hash therefore always holds 16
    // salt and 32 key bytes.
    if (parts.size() == 4 && parts[0] == HashKennung && ParseIterationen(parts[1], hash.FIterationen)
        && FromHex(parts[2], SalzLaenge, hash.FSalz) && FromHex(parts[3], SchluesselLaenge, hash.FSchluessel)) {
        hash.FArt = TArt::Hash;
        return hash;
    }
    return result;
}

bool TGespeichertesPasswort::Passt(std::string_view eingabe) const
{
    const std::string normalform = PasswortNormalform(eingabe);
    // A blank entry is refused before any hashing, so it cannot match a stored value.
    if (normalform.empty())
        return false;
    // Stored before umlauts were folded: only ASCII letters were upper-cased.
    std::vector<std::string> formen {normalform};
    // The second form lowers every letter and then upper-cases only ASCII ones. "MÜLLER" thus also
    // tries "MüLLER", which is how such a password was once stored.
    if (const std::string frueher = platform::UpperCase(platform::AnsiLowerCase(normalform)); frueher != normalform)
        formen.push_back(frueher);
    for (const std::string& form : formen) {
        // Keins and Unlesbar end the loop at once. The other kinds try each form in turn.
        switch (FArt) {
        case TArt::Keins:
        case TArt::Unlesbar:
            return false;
        case TArt::Pruefsumme:
            if (vxlib::TextChecksum(form) == FPruefsumme)
                return true;
            break;
        case TArt::Hash:
            // CRYPTO_memcmp takes the same time wherever the bytes differ. Both sides are 32
            // bytes, because Lesen accepted only a 32-byte key.
            if (const std::vector<std::uint8_t> key = Ableiten(form, FSalz, FIterationen);
                CRYPTO_memcmp(key.data(), FSchluessel.data(), key.size()) == 0)
                return true;
            break;
        }
    }
    return false;
}

std::string PasswortHashText(std::string_view eingabe, std::uint32_t iterationen)
{
    const std::string normalform = PasswortNormalform(eingabe);
    // The checks run in this order, so a blank password is reported even when the iterations are
    // also out of bounds.
    if (normalform.empty())
        throw platform::Exception("Ein leeres Passwort ist nicht erlaubt");
    if (iterationen < PasswortIterationenMin || iterationen > PasswortIterationenMax)
        throw platform::Exception("Unzulässige Anzahl von Iterationen");
    std::vector<std::uint8_t> salz(SalzLaenge);
    if (RAND_bytes(salz.data(), static_cast<int>(salz.size())) != 1)
        throw platform::Exception("Keine Zufallszahlen für das Passwort verfügbar");
    const std::vector<std::uint8_t> key = Ableiten(normalform, salz, iterationen);
    // For the default 200000 iterations the result is "PBKDF2-SHA256$200000$" followed by 32 hex
    // digits, '$' and 64 hex digits.
    return std::string(HashKennung) + "$" + std::to_string(iterationen) + "$" + ToHex(salz) + "$" + ToHex(key);
}

} // namespace prv
