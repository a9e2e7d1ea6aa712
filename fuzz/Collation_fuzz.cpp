// The engine's collation, in locale mode (German, the process collation) and table mode
// (Turkish): every comparison is antisymmetric, reflexive and transitive, also over a limited
// length and ignoring case, for 8-bit and 16-bit text; LIKE matches as a plain search with the
// collation's single-character equality does over the characters the comparison does not ignore,
// a text matches itself, and a match that respects
// case also holds ignoring it.
//
// Input: one byte of choices (collation, case, length limit), then three zero-terminated texts.
#include "fuzz/support/FuzzTarget.h"

#include "db/storage/QTblStrFunc.h"
#include "platform/rtl/Codec.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const quill::TCollation& German()
{
    return quill::obCollation();
}

const quill::TCollation& Turkish()
{
    static const quill::TCollation collation(quill::obTurkishLocale);
    return collation;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

using TCompare = std::function<int(const std::string&, const std::string&)>;

void CheckOrder(const TCompare& compare, const std::string& a, const std::string& b, const std::string& c)
{
    PRV_FUZZ_CHECK(compare(a, a) == 0);
    PRV_FUZZ_CHECK(Sign(compare(a, b)) == -Sign(compare(b, a)));
    PRV_FUZZ_CHECK(Sign(compare(b, c)) == -Sign(compare(c, b)));
    const int ab = Sign(compare(a, b));
    if (ab != 0 && ab == Sign(compare(b, c)))
        PRV_FUZZ_CHECK(Sign(compare(a, c)) == ab);
    if (ab == 0)
        PRV_FUZZ_CHECK(Sign(compare(a, c)) == Sign(compare(b, c)));
}

// LIKE as a search over all ways to match, for short texts: "%" takes any run, "_" one
// character, any other character one equal to it under the collation.
bool Like(std::string_view text, std::string_view pattern, const std::function<bool(char, char)>& equal)
{
    std::vector<char> matches((text.size() + 1) * (pattern.size() + 1), 0);
    auto at = [&](std::size_t t, std::size_t p) -> char& { return matches[t * (pattern.size() + 1) + p]; };
    at(text.size(), pattern.size()) = 1;
    for (std::size_t p = pattern.size(); p-- > 0;) {
        for (std::size_t t = text.size() + 1; t-- > 0;) {
            if (pattern[p] == '%')
                at(t, p) = at(t, p + 1) || (t < text.size() && at(t + 1, p));
            else
                at(t, p) = t < text.size() && (pattern[p] == '_' || equal(text[t], pattern[p]))
                    && at(t + 1, p + 1);
        }
    }
    return at(0, 0);
}

std::string Piece(std::string_view& rest)
{
    const std::size_t end = rest.find('\0');
    const std::string piece(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

} // namespace

PRV_FUZZ_TARGET(Collation)
{
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const quill::TCollation& collation = choice & 1 ? Turkish() : German();
    const bool ignoreCase = choice & 2;
    const std::int32_t maxLen = (choice >> 2) % 8;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string a = Piece(rest);
    const std::string b = Piece(rest);
    const std::string c = Piece(rest);

    CheckOrder(
        [&](const std::string& x, const std::string& y) { return collation.StrComp(x.c_str(), y.c_str()); },
        a, b, c);
    CheckOrder(
        [&](const std::string& x, const std::string& y) { return collation.StrIComp(x.c_str(), y.c_str()); },
        a, b, c);
    CheckOrder([&](const std::string& x,
                   const std::string& y) { return collation.StrLComp(x.c_str(), y.c_str(), maxLen); },
        a, b, c);
    CheckOrder([&](const std::string& x,
                   const std::string& y) { return collation.StrLIComp(x.c_str(), y.c_str(), maxLen); },
        a, b, c);
    CheckOrder(
        [&](const std::string& x, const std::string& y) {
            const std::u16string wx = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(x));
            const std::u16string wy = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(y));
            return collation.WideStrComp(wx.c_str(), static_cast<std::int32_t>(wx.size()), wy.c_str(),
                static_cast<std::int32_t>(wy.size()), ignoreCase);
        },
        a, b, c);

    const bool like = collation.StrLike(a.c_str(), b.c_str(), ignoreCase);
    PRV_FUZZ_CHECK(collation.StrLike(a.c_str(), a.c_str(), ignoreCase));
    PRV_FUZZ_CHECK(collation.StrLike(a.c_str(), "%", ignoreCase));
    if (like && !ignoreCase)
        PRV_FUZZ_CHECK(collation.StrLike(a.c_str(), b.c_str(), true));
    if (a.size() <= 24 && b.size() <= 24) {
        const auto equal = [&](char t, char p) {
            const char one[2] = {t, 0};
            const char other[2] = {p, 0};
            return (ignoreCase ? collation.StrLIComp(one, other, 1) : collation.StrLComp(one, other, 1)) == 0;
        };
        // LIKE passes over the characters the comparison ignores, in the text and the pattern.
        const auto kept = [&](const std::string& text) {
            std::string result;
            for (const char ch : text) {
                const char one[2] = {ch, 0};
                if (collation.StrComp(one, "") != 0)
                    result += ch;
            }
            return result;
        };
        PRV_FUZZ_CHECK(like == Like(kept(a), kept(b), equal));
    }
    const std::u16string wa = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(a));
    const std::u16string wb = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(b));
    const bool wideLike = collation.WideStrLike(wa.c_str(), wb.c_str(), ignoreCase);
    PRV_FUZZ_CHECK(collation.WideStrLike(wa.c_str(), wa.c_str(), ignoreCase));
    if (wideLike && !ignoreCase)
        PRV_FUZZ_CHECK(collation.WideStrLike(wa.c_str(), wb.c_str(), true));
    return 0;
}
