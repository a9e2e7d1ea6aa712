/*
 * Implements two seedable generators that serve both as random sources and as keystream stages in
 * a protection chain. TRandom keeps a 32-bit register that ScrambleBytes advances; TRandom_LFSR
 * keeps a byte register stepped through a 256-entry feedback table built from one LfsrRows row.
 * Construction runs Setup only after the object is complete, so the virtual ChooseSize and Reseed
 * reach the derived class. Saved states are salted, closed by a complemented CRC-16, optionally
 * ciphered by the chained protection, tagged by a flag word and written as MIME Base 64.
 * StartCoding and FinishCoding reseed around each coding run, so equal seed text gives equal
 * keystream.
 */
#include "db/storage/QSFSRng.h"

#include "db/storage/QTblCipher.h"
#include "platform/rtl/NumFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string.h>
#include <sys/random.h>

namespace quill {

namespace {

// Mixed into every seeding; the same in every build.
constexpr std::uint32_t ModuleBasicSeed = 0x7A3C59E1u;

// Flag word that ends a saved state; bit 0 marks a state ciphered by the chained protection.
constexpr std::uint16_t StateFlag = 256;
// OpenState accepts flag words 256 to 511 and reads only this bit, which tells whether the body
// was ciphered before the flag was appended in clear.
constexpr std::uint16_t StateFlagProtected = 1;

// CodeBlock builds keystream on the stack in pieces of this size, so a buffer of any length needs
// no larger allocation.
constexpr std::int32_t KeystreamPieceSize = 4096;
constexpr std::size_t StateLineLength = 64;

// A register of Bits bits uses Bits/8 bytes. Every size is a multiple of 8, and the largest, 2032
// bits, takes 254 of the 256 register bytes.
struct TLfsrRow {
    std::uint16_t Bits;
    std::uint8_t Feedback;
};

// Register sizes and feedback values. Each row's feedback, bit-reversed, gives the low terms of
// an irreducible polynomial x^Bits + r(x), so the register runs through a long period.
constexpr TLfsrRow LfsrRows[] = {
    {32, 0xF5},
    {40, 0x9C},
    {48, 0xED},
    {56, 0xA9},
    {64, 0xD8},
    {72, 0xFA},
    {80, 0xF5},
    {96, 0xBB},
    {120, 0xE7},
    {128, 0xE1},
    {144, 0xA9},
    {152, 0xB2},
    {160, 0xB4},
    {176, 0xBD},
    {200, 0xB4},
    {216, 0xD1},
    {304, 0xFC},
    {320, 0xD8},
    {336, 0xC9},
    {352, 0xBD},
    {400, 0xB4},
    {408, 0xFA},
    {440, 0xD8},
    {480, 0xBB},
    {488, 0xD8},
    {504, 0xFA},
    {536, 0x95},
    {672, 0xF6},
    {712, 0x9C},
    {728, 0xB8},
    {824, 0xFC},
    {1128, 0xD1},
    {1232, 0xF3},
    {2032, 0xA3},
};
static_assert(std::size(LfsrRows) == 34);

// The last row whose size is at most bits; the 128-bit row for sizes below every row and below 1.
const TLfsrRow& LfsrRowFor(std::int32_t bits)
{
    // Worked values: 100 picks the 96-bit row, 5000 picks the 2032-bit row, and 16 matches no row,
    // so the 128-bit row is returned.
    if (bits < 1)
        bits = 128;
    const TLfsrRow* row = nullptr;
    for (const TLfsrRow& candidate : LfsrRows) {
        if (candidate.Bits <= bits)
            row = &candidate;
    }
    if (row == nullptr) {
        row = std::find_if(
            std::begin(LfsrRows), std::end(LfsrRows), [](const TLfsrRow& r) { return r.Bits == 128; });
    }
    return *row;
}

// Bit i moves to bit 7-i; for example 0xF5 (11110101) becomes 0xAF (10101111).
constexpr std::uint8_t Reverse8(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<std::uint8_t>((r << 1) | ((b >> i) & 1));
    return r;
}

// Only the low bytes are written, lowest first: 0x01020304 with bytes 2 appends 04 03.
void AppendLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The callers check the data length before they read, in OpenState and in the LoadStateText
// methods.
std::uint32_t ReadLE(std::string_view data, std::size_t offset, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
    return value;
}

// Reads the fields of a saved state one after the other.
class TStateReader {
public:
    explicit TStateReader(std::string_view data, std::size_t offset)
        : FData(data)
        , FOffset(offset)
    {
    }
    std::uint32_t Next(int bytes)
    {
        const std::uint32_t value = ReadLE(FData, FOffset, bytes);
        FOffset += static_cast<std::size_t>(bytes);
        return value;
    }
    std::string_view NextBytes(std::size_t count)
    {
        const std::string_view bytes = FData.substr(FOffset, count);
        FOffset += count;
        return bytes;
    }

private:
    std::string_view FData;
    std::size_t FOffset;
};

// "TRandom_LFSR" -> "LFSR", "TRandom" -> "Random".
std::string StateName(const std::string& className)
{
    std::string name = className;
    if (!name.empty() && name.front() == 'T')
        name.erase(0, 1);
    const auto underscore = name.find('_');
    if (underscore != std::string::npos)
        name.erase(0, underscore + 1);
    return name;
}

// A short read yields a shorter string, and a failed read yields an empty one. The caller's
// comparison then fails instead of reading past the data.
std::string ReadChars(platform::TStream& stream, std::size_t count)
{
    std::string text(count, '\0');
    const std::int64_t got = stream.Read(text.data(), static_cast<std::int64_t>(count));
    text.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRandom

TRandom::TRandom(TDeferSetup, std::string_view seedText, TProtectionRef next)
    : TProtection(std::move(next))
    , FSeedText(seedText)
    , FBasicSeed(ModuleBasicSeed)
{
}

TRandom::TRandom(std::string_view seedText, std::int32_t size, bool randomize, TProtectionRef next)
    : TRandom(TDeferSetup {}, seedText, std::move(next))
{
    Setup(size, randomize);
}

// Resetting the register to the basic seed and zeroing the seed text leave no keystream state
// behind. A failure of the chained protection is swallowed, because a destructor must not throw.
TRandom::~TRandom()
{
    try {
        TRandom::Reseed(nullptr, 0);
    } catch (...) {
    }
    explicit_bzero(FSeedText.data(), FSeedText.size());
}

// With size 0 or below nothing is seeded here. TRandom_LFSR's ChooseSize still resets its register
// for such a size.
void TRandom::Setup(std::int32_t size, bool randomize)
{
    ChooseSize(size);
    if (size > 0) {
        if (randomize)
            Reseed(nullptr, -1);
        else
            Reseed(FSeedText.data(), static_cast<std::int32_t>(FSeedText.size()));
    }
}

// TRandom has a single fixed register size and ignores the size it is asked for.
void TRandom::ChooseSize(std::int32_t)
{
    FSize = 32;
}

void TRandom::Reseed(const void* data, std::int32_t length)
{
    // Each seed byte is added, modulo 256, into lane i mod 4. For "ABCDE", lane 0 is 'A'+'E' =
    // 0x86. The four lanes are copied into the register in host byte order.
    if (data != nullptr && length > 0) {
        std::uint8_t bytes[4] = {};
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::int32_t i = 0; i < length; ++i)
            bytes[i % 4] = static_cast<std::uint8_t>(bytes[i % 4] + p[i]);
        std::memcpy(&FRegister, bytes, 4);
    } else if (length < 0) {
        // Adding the byte count makes two clock seedings within one clock tick differ once any
        // output has been drawn.
        FRegister = TimeSeed() + FByteCount + 1u;
    } else {
        FRegister = FBasicSeed;
    }
    if (NextProtection())
        NextProtection()->ProcessBuffer(&FRegister, 4, caScramble);
}

void TRandom::FillRandom(void* buffer, std::int32_t size)
{
    if (buffer == nullptr || size <= 0)
        return;
    // The buffer is zeroed first so that ScrambleBytes fills it from the register alone. The value
    // it returns becomes the next register.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    FRegister = ScrambleBytes(FRegister, buffer, size);
    AddByteCount(size);
    if (NextProtection())
        NextProtection()->ProcessBuffer(buffer, size, caScramble);
}

std::int32_t TRandom::RandomInt(std::int32_t range)
{
    std::int32_t raw = 0;
    FillRandom(&raw, 4);
    // FillRandom has already counted these 4 bytes, so each call raises the byte count by 8.
    AddByteCount(4);
    if (range == 0 || raw == 0)
        return raw;
    // In 64 bits, so that negating the smallest int32 stays defined.
    std::int64_t r = raw;
    std::int64_t limit = range;
    // Example: with range 10 and raw -37, r becomes 37 and the result is 37 % 11 = 4. With range
    // -10, r stays -37 and C++ remainder gives -4, so the sign is kept.
    if (limit >= 0 && r < 0)
        r = -r;
    if (limit < 0)
        limit = -limit;
    return static_cast<std::int32_t>(r % (limit + 1));
}

std::string TRandom::StateSalt()
{
    std::uint8_t salt[2] = {};
    // The salt comes from the clock and leaves the register untouched. Two saves of the same state
    // therefore give different texts, and saving does not change the generator's output.
    ScrambleBytes(TimeSeed(), salt, 2);
    return std::string(reinterpret_cast<const char*>(salt), 2);
}

void TRandom::InvalidData()
{
    throw ERandom("Invalid Random Data detected.");
}

std::string TRandom::SealState(std::string state)
{
    // The check covers every byte before it, salt included. OpenState recomputes it only after it
    // has removed the flag and undone the chained cipher, in the reverse order of sealing.
    const auto check = static_cast<std::uint16_t>(
        ~UpdateCrc16(0xFFFF, state.data(), static_cast<std::int32_t>(state.size())));
    AppendLE(state, check, 2);
    std::uint16_t flag = StateFlag;
    if (NextProtection()) {
        state = NextProtection()->ProcessText(state, caEncode, fmtCOPY);
        flag |= StateFlagProtected;
    }
    AppendLE(state, flag, 2);
    return ToFormatText(state, fmtMIME64);
}

std::string TRandom::OpenState(std::string_view text)
{
    std::string data = FromFormatText(text, fmtMIME64);
    // Four bytes is the least that can hold a check and a flag word.
    if (data.size() < 4)
        InvalidData();
    const std::uint32_t flag = ReadLE(data, data.size() - 2, 2);
    if (flag < 256 || flag > 511)
        InvalidData();
    data.resize(data.size() - 2);
    if ((flag & StateFlagProtected) != 0) {
        if (!NextProtection())
            throw ERandom("Random Data are protected.");
        data = NextProtection()->ProcessText(data, caDecode, fmtCOPY);
    }
    const std::size_t bodySize = data.size() - 2;
    const std::uint32_t check = ReadLE(data, bodySize, 2);
    const auto expected
        = static_cast<std::uint16_t>(~UpdateCrc16(0xFFFF, data.data(), static_cast<std::int32_t>(bodySize)));
    if (check != expected)
        InvalidData();
    data.resize(bodySize);
    return data;
}

std::string TRandom::SaveStateText()
{
    // The saved body is 18 bytes: 2 salt, then size, basic seed, byte count and register, 4 bytes
    // each.
    std::string state = StateSalt();
    AppendLE(state, static_cast<std::uint32_t>(FSize), 4);
    AppendLE(state, FBasicSeed, 4);
    AppendLE(state, FByteCount, 4);
    AppendLE(state, FRegister, 4);
    return SealState(std::move(state));
}

void TRandom::LoadStateText(std::string_view text)
{
    const std::string data = OpenState(text);
    // salt, size, basic seed, byte count, register
    if (data.size() != 2 + 4 * 4)
        InvalidData();
    TStateReader reader(data, 2);
    ChooseSize(static_cast<std::int32_t>(reader.Next(4)));
    FBasicSeed = reader.Next(4);
    FByteCount = reader.Next(4);
    FRegister = reader.Next(4);
}

void TRandom::WriteState(platform::TStream& stream)
{
    const std::string text = SaveStateText();
    std::string wrapped;
    // The length written in the header counts the CR LF pairs added between lines. ReadState
    // therefore reads exactly the wrapped text and then strips the line breaks.
    for (std::size_t pos = 0; pos < text.size(); pos += StateLineLength) {
        if (pos > 0)
            wrapped += "\r\n";
        wrapped += text.substr(pos, StateLineLength);
    }
    // A state text is a few hundred characters: its length always fits four hex digits.
    std::string header = StateName(ClassName()) + platform::IntToHex(wrapped.size(), 4) + "\r\n";
    header += wrapped;
    stream.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
}

void TRandom::ReadState(platform::TStream& stream)
{
    const std::string name = StateName(ClassName());
    if (ReadChars(stream, name.size()) != name)
        platform::Abort();
    // Four hexadecimal digits, then CR LF.
    const int length = platform::StrToInt("$" + ReadChars(stream, 6).substr(0, 4));
    std::string text = ReadChars(stream, static_cast<std::size_t>(length));
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    LoadStateText(text);
}

void TRandom::StartCoding(TCodeAction action)
{
    // A wipe draws from the clock. Every other action restarts from the seed text, so encoding and
    // decoding produce the same keystream.
    if (action == caWipe)
        Reseed(nullptr, -1);
    else
        Reseed(FSeedText.data(), static_cast<std::int32_t>(FSeedText.size()));
    TProtection::StartCoding(action);
}

void TRandom::FinishCoding(TCodeAction action)
{
    TProtection::FinishCoding(action);
    // Reseeding again after the run leaves no trace of where the keystream stopped.
    if (action == caWipe)
        Reseed(nullptr, -1);
    else
        Reseed(FSeedText.data(), static_cast<std::int32_t>(FSeedText.size()));
}

void TRandom::CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action)
{
    // When encoding, the chained protection runs before the XOR; when decoding it runs after.
    // Decoding thus undoes the stages in reverse order.
    if (action != caDecode)
        ChainCodeBlock(buffer, size, action);
    if (HasAction(action) && size > 0) {
        std::array<std::uint8_t, KeystreamPieceSize> keystream;
        for (std::int32_t pos = 0; pos < size; pos += KeystreamPieceSize) {
            const std::int32_t piece = std::min(KeystreamPieceSize, size - pos);
            FillRandom(keystream.data(), piece);
            // caCalculate advances the generator by the block's length but leaves the buffer
            // unchanged.
            if (action != caCalculate)
                XorBytes(buffer + pos, keystream.data(), piece, buffer + pos);
        }
        explicit_bzero(keystream.data(), keystream.size());
    }
    if (action == caDecode)
        ChainCodeBlock(buffer, size, action);
}

// ---------------------------------------------------------------------------------------------
// TRandom_LFSR

TRandom_LFSR::TRandom_LFSR(std::string_view seedText, std::int32_t size, bool randomize, TProtectionRef next)
    : TRandom(TDeferSetup {}, seedText, std::move(next))
{
    Setup(size, randomize);
}

TRandom_LFSR::~TRandom_LFSR()
{
    try {
        TRandom_LFSR::Reseed(nullptr, 0);
    } catch (...) {
    }
}

void TRandom_LFSR::ChooseSize(std::int32_t bits)
{
    if (bits < 1)
        bits = 128;
    // Asking for the current size keeps the register and the position untouched.
    if (bits == Size())
        return;
    const TLfsrRow* row = &LfsrRowFor(bits);
    SetSize(row->Bits);
    // For example, 128 bits gives 16 bytes, so FLastIndex is 15.
    FLastIndex = row->Bits / 8 - 1;
    // Entry i is the carry-less product of i and the bit-reversed feedback value.
    const std::uint16_t feedback = Reverse8(row->Feedback);
    // For example, entry 1 is the feedback value and entry 2 is that value shifted left by one
    // bit. An 8-by-8-bit product fits in 15 bits.
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t entry = 0;
        for (int bit = 7; bit >= 0; --bit) {
            entry = static_cast<std::uint16_t>(entry << 1);
            if ((i >> bit) & 1)
                entry ^= feedback;
        }
        FTable[i] = entry;
    }
    // After a size change the old register content no longer matches the new length, so the
    // register starts again from the basic seed.
    Reseed(nullptr, 0);
}

std::uint8_t TRandom_LFSR::Step()
{
    const std::int32_t n = FLastIndex + 1;
    const std::int32_t p = FPosition;
    // The step emits the byte at the position and puts the low byte of its table entry there. It
    // XORs the high byte into the byte before it, wrapping from 0 to FLastIndex, then moves the
    // position on cyclically.
    const std::uint8_t output = FRegister[p];
    const std::uint16_t t = FTable[FRegister[p]];
    FRegister[p] = static_cast<std::uint8_t>(t);
    const std::int32_t previous = p == 0 ? n - 1 : p - 1;
    FRegister[previous] ^= static_cast<std::uint8_t>(t >> 8);
    FPosition = p + 1 == n ? 0 : p + 1;
    return output;
}

void TRandom_LFSR::FillRandom(void* buffer, std::int32_t size)
{
    if (buffer == nullptr || size <= 0)
        return;
    auto* p = static_cast<std::uint8_t*>(buffer);
    // The buffer fills from its end: the first byte stepped out lands at index size-1.
    for (std::int32_t i = size - 1; i >= 0; --i)
        p[i] = Step();
    if (NextProtection())
        NextProtection()->ProcessBuffer(buffer, size, caScramble);
    AddByteCount(size);
}

void TRandom_LFSR::Reseed(const void* data, std::int32_t length)
{
    FPosition = 0;
    if (data != nullptr && length > 0) {
        FRegister.fill(0);
        // Seed bytes are added into the register's Size/8 bytes in turn. With 128 bits, the 17th
        // seed byte adds into byte 0 again.
        const std::int32_t used = std::max(Size() / 8, 1);
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::int32_t i = 0; i < length; ++i)
            FRegister[i % used] = static_cast<std::uint8_t>(FRegister[i % used] + p[i]);
    } else if (length < 0) {
        ScrambleBytes(TimeSeed() + RawByteCount() + 1u, FRegister.data(), 256);
    } else {
        FRegister.fill(0);
    }
    // All 256 bytes pass through ScrambleBytes, including those beyond the register length that
    // Step never reads.
    ScrambleBytes(BasicSeed(), FRegister.data(), 256);
    if (NextProtection())
        NextProtection()->ProcessBuffer(FRegister.data(), 256, caScramble);
}

std::string TRandom_LFSR::SaveStateText()
{
    std::string state = StateSalt();
    AppendLE(state, static_cast<std::uint32_t>(Size()), 4);
    // The whole 256-byte array is saved, whatever the size, so the state body is always 2+4+256+16
    // = 278 bytes.
    state.append(reinterpret_cast<const char*>(FRegister.data()), FRegister.size());
    AppendLE(state, BasicSeed(), 4);
    AppendLE(state, RawByteCount(), 4);
    AppendLE(state, static_cast<std::uint32_t>(FPosition), 4);
    AppendLE(state, static_cast<std::uint32_t>(FLastIndex), 4);
    return SealState(std::move(state));
}

void TRandom_LFSR::LoadStateText(std::string_view text)
{
    const std::string data = OpenState(text);
    // salt, size, register bytes, basic seed, byte count, position, last index
    if (data.size() != 2 + 4 + FRegister.size() + 4 * 4)
        InvalidData();
    TStateReader reader(data, 2);
    const auto size = static_cast<std::int32_t>(reader.Next(4));
    const std::string_view registerBytes = reader.NextBytes(FRegister.size());
    const std::uint32_t basicSeed = reader.Next(4);
    const std::uint32_t byteCount = reader.Next(4);
    const auto position = static_cast<std::int32_t>(reader.Next(4));
    const auto lastIndex = static_cast<std::int32_t>(reader.Next(4));
    // The step works on the register length that the size implies; a state that disagrees with
    // it would step outside the register. It is refused before the generator changes.
    if (lastIndex != LfsrRowFor(size).Bits / 8 - 1 || position < 0 || position > lastIndex)
        InvalidData();
    // ChooseSize may reseed and reset the position, so the loaded register, counters and position
    // are set only after it.
    ChooseSize(size);
    std::memcpy(FRegister.data(), registerBytes.data(), FRegister.size());
    SetBasicSeed(basicSeed);
    SetByteCount(byteCount);
    FPosition = position;
    FLastIndex = lastIndex;
}

// ---------------------------------------------------------------------------------------------

void OSRandomBytes(void* buffer, std::int32_t size)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t remaining = size > 0 ? static_cast<std::size_t>(size) : 0;
    while (remaining > 0) {
        // getrandom may return fewer bytes than asked for; the loop continues until the buffer is
        // full, and it retries a call that a signal interrupted.
        const ssize_t got = getrandom(p, remaining, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ERandom(
                "The operating system's random source failed (error " + std::to_string(errno) + ").");
        }
        p += got;
        remaining -= static_cast<std::size_t>(got);
    }
}

} // namespace quill
