/*
 * Implements the protection chain, the numbered text formats and the byte routines. A TProtection
 * runs one action over a buffer, stream, file or text: ProcessBuffer, ProcessStream and
 * ProcessFile end in CodeBlock calls bracketed by StartCoding and FinishCoding. The base versions
 * of these three only forward to the next protection, so a bare TProtection passes data through
 * unchanged. Text formats are stateless singletons kept in one list and found by number;
 * ToFormatText and FromFormatText look a format up, check CanConvert and then convert. ProcessText
 * joins the two: it decodes from a format, codes the bytes in a memory stream, and encodes the
 * result again.
 */
#include "db/storage/QTblDECUtil.h"

#include "platform/rtl/Text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <sys/stat.h>

namespace quill {

namespace {

// ProcessStream reads and codes at most this many bytes at a time from a stack buffer, so
// CodeBlock never sees more than 4096 bytes in one call, and the last piece may be shorter.
constexpr std::int32_t ProcessPieceSize = 4096;

// Position of a character in a character table, -1 when absent.
int IndexIn(std::string_view table, char c)
{
    const auto pos = table.find(c);
    // The tables searched here are short, so the position always fits in an int.
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool AllCharactersIn(std::string_view input, std::string_view alphabet)
{
    // Empty input counts as convertible.
    return std::all_of(input.begin(), input.end(), [&](char c) { return IndexIn(alphabet, c) >= 0; });
}

// Runs work between StartCoding and FinishCoding. FinishCoding runs also when the work
// raises; the work's exception is then the one that leaves.
template<class Work> void WithinCoding(TProtection& protection, TCodeAction action, Work work)
{
    // FinishCoding runs only after StartCoding has returned; if StartCoding raises, neither the
    // work nor FinishCoding runs.
    protection.StartCoding(action);
    try {
        work();
    } catch (...) {
        // An error from FinishCoding is swallowed here so that the bare throw below rethrows the
        // work's own exception.
        try {
            protection.FinishCoding(action);
        } catch (...) {
        }
        throw;
    }
    protection.FinishCoding(action);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TProtection

TProtection::TProtection(TProtectionRef next)
{
    // Goes through the same cycle check as any later change of the chain.
    SetNextProtection(std::move(next));
}

TProtection::~TProtection() = default;

void TProtection::SetNextProtection(TProtectionRef next)
{
    // Setting the current object again, or null when there is none, changes nothing and skips the
    // walk.
    if (next == FNextProtection)
        return;
    // The chain of the new object is walked before anything is assigned, so a detected loop leaves
    // FNextProtection as it was. Without this check, StartCoding and CodeBlock would recurse
    // around the loop forever.
    for (const TProtection* p = next.get(); p != nullptr; p = p->FNextProtection.get()) {
        if (p == this)
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
    }
    FNextProtection = std::move(next);
}

bool TProtection::HasAction(TCodeAction action) const
{
    // Ordinals above 7 fall outside the 8-bit set and give false. For example, caWipe (4) tests
    // bit 0x10, which the default set 0x1F contains.
    return static_cast<unsigned>(action) <= 7 && (FActions & (1u << action)) != 0;
}

void TProtection::StartCoding(TCodeAction action)
{
    // Overrides reach the chained object only by calling this base version.
    if (FNextProtection)
        FNextProtection->StartCoding(action);
}

void TProtection::FinishCoding(TCodeAction action)
{
    if (FNextProtection)
        FNextProtection->FinishCoding(action);
}

// The base class adds no step of its own.
void TProtection::CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action)
{
    ChainCodeBlock(buffer, size, action);
}

void TProtection::ChainCodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action)
{
    if (FNextProtection)
        FNextProtection->CodeBlock(buffer, size, action);
}

std::int32_t TProtection::ProcessBuffer(void* buffer, std::int32_t size, TCodeAction action)
{
    // Coding works in place and keeps the length, so the returned count is always the size passed
    // in.
    WithinCoding(*this, action, [&] { CodeBlock(static_cast<std::uint8_t*>(buffer), size, action); });
    return size;
}

void TProtection::ProcessStream(
    platform::TStream* source, platform::TStream* dest, std::int32_t size, TCodeAction action)
{
    // No source means nothing is processed and nothing is written.
    if (source == nullptr)
        return;
    // For caCalculate each piece only goes through CodeBlock; the coded piece is never written
    // back.
    const bool calculate = action == caCalculate;
    if (dest == nullptr)
        dest = source;
    std::int64_t remaining;
    std::int64_t readPos;
    // With size 1000 and the source at position 200, bytes 200 to 1199 are processed. A size
    // beyond the data ends at the first empty read.
    if (size < 0) {
        remaining = source->Size();
        readPos = 0;
    } else {
        remaining = size;
        readPos = source->Position();
    }
    // When working in place, each piece is written back over the bytes it was read from.
    std::int64_t writePos = dest == source ? readPos : dest->Position();

    std::array<std::uint8_t, ProcessPieceSize> piece;
    WithinCoding(*this, action, [&] {
        while (remaining > 0) {
            const std::int64_t want = std::min<std::int64_t>(remaining, ProcessPieceSize);
            // Source and destination may be one stream, and a write moves its position. The read
            // position is therefore set again before every read.
            source->SetPosition(readPos);
            const std::int64_t got = source->Read(piece.data(), want);
            // A stream shorter than the requested size ends the loop without an error.
            if (got <= 0)
                break;
            readPos += got;
            // The piece is coded in the buffer itself, which is then written from that same
            // buffer.
            CodeBlock(piece.data(), static_cast<std::int32_t>(got), action);
            if (!calculate) {
                dest->SetPosition(writePos);
                dest->WriteBuffer(piece.data(), got);
                writePos += got;
            }
            remaining -= got;
        }
    });
}

namespace {

// Whether two names reach one file (the same device and inode): spelled another way ("./a",
// "b/../a"), through a link, or the same name. Names that the file system tells apart, such as
// two that differ only in letter case, are two files.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    // If either name cannot be stat'ed, for example a destination that does not exist yet, the
    // names count as two files.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace

void TProtection::ProcessFile(const std::string& sourceName, const std::string& destName, TCodeAction action)
{
    // A destination that is the source is coded in place: creating it would empty the source.
    const bool separate
        = action == caCalculate || (!platform::Trim(destName).empty() && !SameFile(sourceName, destName));
    // caCalculate never writes, so it reads the source even when the destination name is empty or
    // names the source.
    if (!separate) {
        // Opened for reading and writing, so that in-place coding writes each piece back over the
        // whole file, starting at 0.
        platform::TFileStream file(sourceName, platform::fmOpenReadWrite);
        ProcessStream(&file, nullptr, -1, action);
        return;
    }
    // fmShareDenyNone lets other handles keep the source open while it is read.
    platform::TFileStream source(sourceName, platform::fmOpenRead | platform::fmShareDenyNone);
    if (action == caCalculate) {
        ProcessStream(&source, nullptr, -1, action);
        return;
    }
    // fmCreate makes the destination or empties an existing one. That is why a destination that is
    // the source itself must never reach this line.
    platform::TFileStream dest(destName, platform::fmCreate);
    ProcessStream(&source, &dest, -1, action);
    // Cuts the destination at the last byte written.
    dest.SetSize(dest.Position());
}

std::string TProtection::ProcessText(const std::string& text, TCodeAction action, std::int32_t format)
{
    // An empty text returns at once, without StartCoding or any block reaching the chain.
    if (text.empty())
        return {};
    // For caDecode the input is format text and becomes raw bytes first. For every other action
    // the text is taken as raw bytes.
    const std::string bytes = action == caDecode ? FromFormatText(text, format) : text;
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    ProcessStream(&stream, nullptr, -1, action);
    std::string result(stream.Bytes());
    // For caCalculate the stream is left unchanged, so the input bytes come back, formatted. With
    // format 0 every action except caDecode returns an empty text.
    if (action == caDecode)
        return result;
    return ToFormatText(result, format);
}

// ---------------------------------------------------------------------------------------------
// Text formats

namespace {

// The characters that the hexadecimal decoder knows: the 16 digits, then "X" and "$", which
// both mark a prefix ("$12", "0x12"): the first one met discards what was decoded before it.
constexpr std::string_view HexDecodeTable = "0123456789ABCDEFX$";
// The first 16 characters are the digits that BytesToText writes. The rest are characters
// CanConvert accepts, which TextToBytes skips unless they are in HexDecodeTable. The lowercase
// table differs only in which case of the letters comes first; decoding upper-cases in both.
constexpr std::string_view HexAlphabet = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
constexpr std::string_view HexLAlphabet = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
// The first 64 characters are the Base 64 letters. "=" is the padding, and the rest are separators
// that decoding skips.
constexpr std::string_view Mime64Alphabet
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r";
// Index 0 to 63 are the digits, and a line's length character is the digit of its byte count. The
// four blanks and line breaks at the end are skipped.
constexpr std::string_view UUAlphabet
    = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r";
// Same layout as the UU table: 64 digits first, then separators.
constexpr std::string_view XXAlphabet
    = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r";

// These checks tie the tables to the lengths written in the code; each coder reads only the first
// 64 entries as digits.
static_assert(HexAlphabet.size() == 48 && HexLAlphabet.size() == 48);
static_assert(Mime64Alphabet.size() == 85);
static_assert(UUAlphabet.size() == 68 && XXAlphabet.size() == 74);

// A UU line carries at most 45 bytes, so its length character is the digit with index 45.
constexpr std::int32_t UULineBytes = 45;

std::string InvalidFormatMessage(const TStringFormat& format)
{
    return "Input is not an valid " + format.FormatName() + " Format.";
}

} // namespace

std::string_view TStringFormat_HEX::Alphabet() const
{
    return HexAlphabet;
}
std::string_view TStringFormat_HEXL::Alphabet() const
{
    return HexLAlphabet;
}
std::string_view TStringFormat_MIME64::Alphabet() const
{
    return Mime64Alphabet;
}
std::string_view TStringFormat_UU::Alphabet() const
{
    return UUAlphabet;
}
std::string_view TStringFormat_XX::Alphabet() const
{
    return XXAlphabet;
}

std::string TStringFormat::TextToBytes(std::string_view text) const
{
    return std::string(text);
}

std::string TStringFormat::BytesToText(std::string_view bytes) const
{
    return std::string(bytes);
}

bool TStringFormat::CanConvert(std::string_view, bool) const
{
    return true;
}

std::string TStringFormat_HEX::TextToBytes(std::string_view text) const
{
    std::string result;
    result.reserve(text.size() / 2);
    int highNibble = -1;
    bool prefixSeen = false;
    for (const char c : text) {
        // Index 0 to 15 is a digit's value, 16 is "X" and 17 is "$". Any other character is
        // skipped as a separator.
        const int value = IndexIn(HexDecodeTable, platform::UpCase(c));
        if (value < 0)
            continue;
        // For "0x12", the "0" is first taken as a high nibble, then "x" clears it, and "12" gives
        // the single byte 0x12. Without the clear the result would be 0x01 with a dangling "2".
        if (value >= 16) {
            if (!prefixSeen) {
                prefixSeen = true;
                result.clear();
                highNibble = -1;
            }
            continue;
        }
        // A final odd digit is dropped: "ABC" gives only 0xAB.
        if (highNibble < 0) {
            highNibble = value;
        } else {
            result.push_back(static_cast<char>((highNibble << 4) | value));
            highNibble = -1;
        }
    }
    return result;
}

std::string TStringFormat_HEX::BytesToText(std::string_view bytes) const
{
    // The format's own table picks the case: HEX writes "3C" for 0x3C, HEXL writes "3c".
    const std::string_view digits = Alphabet();
    std::string result;
    result.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        result.push_back(digits[b >> 4]);
        result.push_back(digits[b & 15]);
    }
    return result;
}

bool TStringFormat_HEX::CanConvert(std::string_view input, bool toBytes) const
{
    // Bytes can always become hex text. Text to bytes fails on any character outside the table,
    // such as "g".
    return !toBytes || AllCharactersIn(input, Alphabet());
}

std::string TStringFormat_MIME64::TextToBytes(std::string_view text) const
{
    const std::string_view letters = Mime64Alphabet.substr(0, 64);
    // Only the letters and "=" count: the line breaks and blanks between them are skipped, and
    // the last group is completed by the "=" that it lacks of them.
    std::string padded;
    padded.reserve(text.size() + 3);
    for (const char c : text)
        if (c == '=' || IndexIn(letters, c) >= 0)
            padded.push_back(c);
    // "QUI" becomes "QUI=". A text of letters only thus always ends in a whole group.
    while (padded.size() % 4 != 0)
        padded.push_back('=');

    std::string result;
    result.reserve(padded.size() / 4 * 3);
    std::uint32_t bits = 0;
    int accepted = 0;
    int padding = 0;
    for (const char c : padded) {
        int value;
        if (c == '=') {
            value = 0;
            ++padding;
        } else {
            value = IndexIn(letters, c);
        }
        // Four 6-bit values fill 24 bits; "=" adds zero bits.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++accepted == 4) {
            // Each "=" in a group removes one output byte. For "QUI=" the values 16, 20, 8 and 0
            // give 0x414200, so two bytes, "AB", are kept. "====" gives nothing.
            const int count = std::max(0, 3 - padding);
            for (int i = 0; i < count; ++i)
                result.push_back(static_cast<char>((bits >> (16 - 8 * i)) & 0xFF));
            bits = 0;
            accepted = 0;
            padding = 0;
        }
    }
    return result;
}

std::string TStringFormat_MIME64::BytesToText(std::string_view bytes) const
{
    const std::string_view letters = Mime64Alphabet;
    std::string result;
    result.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each three bytes become four letters, most significant six bits first.
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        result.push_back(letters[(group >> 18) & 63]);
        result.push_back(letters[(group >> 12) & 63]);
        result.push_back(letters[(group >> 6) & 63]);
        result.push_back(letters[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two letters and "==": "A" (0x41) gives "QQ==". Two leftover bytes
    // give three letters and "=".
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        result.push_back(letters[(group >> 18) & 63]);
        result.push_back(letters[(group >> 12) & 63]);
        result.push_back(rest == 2 ? letters[(group >> 6) & 63] : '=');
        result.push_back('=');
    }
    return result;
}

std::string TStringFormat_UU::TextToBytes(std::string_view text) const
{
    const std::string_view digits = Alphabet().substr(0, 64);
    std::string result;
    result.reserve(text.size() / 4 * 3);
    std::size_t i = 0;
    while (i < text.size()) {
        // Line breaks and blanks between the lines are skipped, as inside them.
        if (IndexIn(digits, text[i]) < 0 && IndexIn(Alphabet(), text[i]) >= 0) {
            ++i;
            continue;
        }
        const int count = IndexIn(digits, text[i++]);
        // A count above 45, or a character outside the digits, raises EStringFormat.
        if (count < 0 || count > UULineBytes)
            throw EStringFormat(InvalidFormatMessage(*this));
        int remaining = count;
        while (remaining > 0) {
            std::uint32_t group = 0;
            int accepted = 0;
            // Separators inside a line are skipped while the four digits of a group are collected.
            while (accepted < 4 && i < text.size()) {
                const int value = IndexIn(digits, text[i++]);
                if (value < 0)
                    continue;
                group = (group << 6) | static_cast<std::uint32_t>(value);
                ++accepted;
            }
            if (accepted == 0)
                break;
            // A group cut short by the end of the text is shifted left as if zero digits followed.
            group <<= 6 * (4 - accepted);
            // The last group of a line may carry filler bytes beyond the count; only the counted
            // bytes are kept. With count 1, one byte is taken from its four-digit group.
            const int take = std::min(remaining, 3);
            for (int k = 0; k < take; ++k)
                result.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
            remaining -= take;
            // An incomplete group means the text has ended, so the line ends here.
            if (accepted < 4)
                break;
        }
    }
    return result;
}

std::string TStringFormat_UU::BytesToText(std::string_view bytes) const
{
    const std::string_view digits = Alphabet();
    std::string result;
    result.reserve(bytes.size() / 3 * 4 + bytes.size() / UULineBytes + 8);
    // Lines are written back to back with no line break between them. The decoder splits them by
    // their length characters alone.
    for (std::size_t line = 0; line < bytes.size(); line += UULineBytes) {
        const std::size_t count = std::min<std::size_t>(UULineBytes, bytes.size() - line);
        result.push_back(digits[count]);
        for (std::size_t k = 0; k < count; k += 3) {
            std::uint32_t group = 0;
            for (std::size_t j = 0; j < 3; ++j) {
                const std::size_t at = line + k + j;
                // Bytes past the line's count are taken as zero, so a 4-byte line is its length
                // character followed by eight digits.
                const std::uint32_t b = (k + j < count) ? static_cast<unsigned char>(bytes[at]) : 0u;
                group = (group << 8) | b;
            }
            result.push_back(digits[(group >> 18) & 63]);
            result.push_back(digits[(group >> 12) & 63]);
            result.push_back(digits[(group >> 6) & 63]);
            result.push_back(digits[group & 63]);
        }
    }
    return result;
}

bool TStringFormat_UU::CanConvert(std::string_view input, bool toBytes) const
{
    if (!toBytes)
        return true;
    const std::string_view alphabet = Alphabet();
    if (!AllCharactersIn(input, alphabet))
        return false;
    const std::string_view digits = alphabet.substr(0, 64);
    int expected = 0; // data characters still due on the current line
    for (const char c : input) {
        const int value = IndexIn(digits, c);
        if (value < 0)
            continue;
        if (expected == 0) {
            if (value > UULineBytes)
                return false;
            // A length character of n announces (4n+2)/3 data characters: 45 gives 60, and 2 gives
            // 3.
            expected = (value * 4 + 2) / 3;
        } else {
            --expected;
        }
    }
    // Text that ends in the middle of an announced line is rejected.
    return expected == 0;
}

namespace {

std::vector<TStringFormatClass>& FormatList()
{
    // Built on first use; each entry is the single object of its class. Registration later
    // replaces entries or appends to them.
    static std::vector<TStringFormatClass> list {StringFormat<TStringFormat>(),
        StringFormat<TStringFormat_HEX>(), StringFormat<TStringFormat_HEXL>(),
        StringFormat<TStringFormat_MIME64>(), StringFormat<TStringFormat_UU>(),
        StringFormat<TStringFormat_XX>()};
    return list;
}

TStringFormatClass RequireFormat(std::int32_t format)
{
    const TStringFormatClass found = FindTextFormat(format);
    if (found == nullptr)
        throw EStringFormat("String Format \"" + std::to_string(format) + "\" not exists.");
    return found;
}

// The bytes of a pointer and length; a length below 0 runs up to the first zero byte.
std::string_view InputView(const void* data, std::int32_t length)
{
    // A null pointer or a length of 0 gives no input at all.
    if (data == nullptr || length == 0)
        return {};
    const auto* chars = static_cast<const char*>(data);
    return length < 0 ? std::string_view(chars) : std::string_view(chars, static_cast<std::size_t>(length));
}

} // namespace

TStringFormatClass FindTextFormat(std::int32_t format)
{
    // -1 stands for MIME Base 64. The first class in the list with the number wins.
    if (format == fmtDEFAULT)
        format = fmtMIME64;
    for (const TStringFormatClass cls : FormatList()) {
        if (cls->FormatId() == format)
            return cls;
    }
    return nullptr;
}

void RegisterTextFormats(const std::vector<TStringFormatClass>& classes)
{
    auto& list = FormatList();
    for (const TStringFormatClass cls : classes) {
        // -1 cannot be registered, since that number always means the default.
        if (cls == nullptr || cls->FormatId() == -1)
            continue;
        const auto same = std::find_if(list.begin(), list.end(),
            [&](TStringFormatClass known) { return known->FormatId() == cls->FormatId(); });
        // A class replacing one of the same number keeps that class's place in the list.
        if (same != list.end())
            *same = cls;
        else
            list.push_back(cls);
    }
}

std::string ToFormatText(const void* bytes, std::int32_t length, std::int32_t format)
{
    return ToFormatText(InputView(bytes, length), format);
}

std::string ToFormatText(std::string_view bytes, std::int32_t format)
{
    // Empty input returns before the lookup, so an unknown format number does not raise for it.
    if (bytes.empty() || format == fmtNONE)
        return {};
    const TStringFormatClass cls = RequireFormat(format);
    // For the registered classes, bytes to text is always accepted; the check matters only for
    // classes that override CanConvert.
    if (!cls->CanConvert(bytes, false))
        throw EStringFormat("Input can not be convert to " + cls->FormatName() + " Format.");
    return cls->BytesToText(bytes);
}

std::string FromFormatText(const void* text, std::int32_t length, std::int32_t format)
{
    return FromFormatText(InputView(text, length), format);
}

std::string FromFormatText(std::string_view text, std::int32_t format)
{
    if (text.empty() || format == fmtNONE)
        return {};
    const TStringFormatClass cls = RequireFormat(format);
    if (!cls->CanConvert(text, true))
        throw EStringFormat(InvalidFormatMessage(*cls));
    return cls->TextToBytes(text);
}

// ---------------------------------------------------------------------------------------------
// Byte routines

void XorBytes(const void* a, const void* b, std::int32_t size, void* dest)
{
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    auto* pd = static_cast<std::uint8_t*>(dest);
    // Each index is read before it is written, so dest may be a or b. A size of 0 or below writes
    // nothing.
    for (std::int32_t i = 0; i < size; ++i)
        pd[i] = static_cast<std::uint8_t>(pa[i] ^ pb[i]);
}

std::uint32_t ScrambleBytes(std::uint32_t state, void* buffer, std::int32_t size)
{
    // A null buffer leaves the state as passed in.
    if (buffer == nullptr)
        return state;
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < size; ++i) {
        // From state 0, a zero byte gives state 1 and output 0x00. A second zero byte gives state
        // 0x08088406 and output 0x08.
        state = (state ^ p[i]) * 134775813u + 1u;
        p[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return state;
}

std::uint32_t TimeSeed()
{
    timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    // Seconds since the epoch modulo a day give the UTC second of the day. The milliseconds of a
    // day reach at most 86,399,999, which fits 32 bits.
    const auto secondOfDay = static_cast<std::uint32_t>(wall.tv_sec % 86400);
    const std::uint32_t msOfDay = secondOfDay * 1000u + static_cast<std::uint32_t>(wall.tv_nsec / 1000000);
    timespec counter {};
    clock_gettime(CLOCK_MONOTONIC, &counter);
    const std::uint64_t ticks = static_cast<std::uint64_t>(counter.tv_sec) * 1000000000u
        + static_cast<std::uint64_t>(counter.tv_nsec);
    // The 64-bit count is folded into 32 bits by xoring its two halves with the time of day.
    return msOfDay ^ static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

} // namespace quill
