#include "db/storage/QSFSJournal.h"

#include "db/storage/QSFSCrc32C.h"
#include "db/storage/QTblByteOrder.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace quill {

namespace {

constexpr char JournalMagic[8] = {'Q', 'S', 'F', 'S', 'J', 'R', 'N', '2'};
constexpr char FrameMagic[4] = {'Q', 'S', 'F', 'F'};
constexpr uint32_t JournalVersion = TQSFSJournal::Version;
constexpr uint32_t FrameCommit = 1;
constexpr uint32_t FrameBase = 2;
// The container header is the only image of page 0.
constexpr int32_t ContainerHeaderSize = 256;
constexpr int32_t PageHeaderSize = 32;
// The journal's file grows in steps of this much prepared space, and a new generation cuts it
// back when it has grown beyond the limit.
constexpr int64_t SpaceStep = int64_t {1} << 20;
constexpr int64_t SpaceLimit = int64_t {64} << 20;
// A transaction's frames are written in pieces of about this much.
constexpr size_t SpillBytes = size_t {1} << 20;
// Frames start on their way to the device once this much has gathered.
constexpr int64_t WriteBackBytes = int64_t {4} << 20;

uint32_t Crc(uint32_t crc, const void* data, int64_t length)
{
    return TQSFSJournal::Check(JournalVersion, crc, data, length);
}

uint32_t SaltCrc(uint32_t version, uint64_t salt)
{
    uint8_t bytes[8];
    StoreLE64(bytes, salt);
    return TQSFSJournal::Check(version, 0, bytes, 8);
}

uint64_t NewSalt()
{
    std::random_device device;
    const auto clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (static_cast<uint64_t>(device()) << 32 ^ device()) ^ clock * 0x9E3779B97F4A7C15u;
}

// Runs closer than this are written as one: a run costs 8 bytes besides its own.
constexpr int32_t RunGap = 32;

// The most an image frame can hold: its length, and runs at least RunGap bytes apart.
int64_t MaxImageData(int32_t pageSize)
{
    return 4 + static_cast<int64_t>(pageSize) + 8 * (static_cast<int64_t>(pageSize) / (RunGap + 1) + 1);
}

// From at on, the first of the 32-byte stretches before length in which some 8-byte word
// equals the word of old (zeros without old): a page written anew (a BLOB's block, a page past
// the stream's end) differs in every word, and is passed over 32 bytes at a time.
uint32_t FirstEqualWord(const uint8_t* bytes, const uint8_t* old, int32_t at, int32_t length) noexcept
{
    for (; at + 32 <= length; at += 32) {
        for (int32_t w = at; w < at + 32; w += 8) {
            uint64_t now;
            uint64_t before = 0;
            std::memcpy(&now, bytes + w, 8);
            if (old != nullptr)
                std::memcpy(&before, old + w, 8);
            if (now == before)
                return static_cast<uint32_t>(at);
        }
    }
    return static_cast<uint32_t>(at);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) uint32_t FirstEqualWordAvx2(
    const uint8_t* bytes, const uint8_t* old, int32_t at, int32_t length) noexcept
{
    const __m256i zeros = _mm256_setzero_si256();
    for (; at + 32 <= length; at += 32) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const __m256i before = old != nullptr ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + at)) : zeros;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi64(now, before)) != 0)
            break;
    }
    return static_cast<uint32_t>(at);
}

const bool WideCompare = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

int32_t StretchesThatDiffer(const uint8_t* bytes, const uint8_t* old, int32_t at, int32_t length) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (WideCompare)
        return static_cast<int32_t>(FirstEqualWordAvx2(bytes, old, at, length));
#endif
    return static_cast<int32_t>(FirstEqualWord(bytes, old, at, length));
}

// The runs in which bytes differ from base (zeros past its end), appended to out as offset,
// length and bytes, after the length itself. The bytes are compared eight at a time, and
// stretches that are equal, or differ in every word, thirty-two at a time; a run ends where
// four equal words follow it.
void EncodeRuns(const uint8_t* bytes, int32_t length, const std::vector<uint8_t>* base,
    std::vector<uint8_t>& scratch, std::vector<uint8_t>& out)
{
    // No base: the bytes are compared with zeros.
    const uint8_t* old = nullptr;
    if (base != nullptr && base->size() >= static_cast<size_t>(length)) {
        old = base->data();
    } else if (base != nullptr) {
        scratch.assign(static_cast<size_t>(length), 0);
        std::memcpy(scratch.data(), base->data(), base->size());
        old = scratch.data();
    }
    const auto differ = [&](int32_t i) {
        uint64_t now;
        uint64_t before = 0;
        std::memcpy(&now, bytes + i, 8);
        if (old != nullptr)
            std::memcpy(&before, old + i, 8);
        return now ^ before;
    };
    const auto oldAt = [&](int32_t i) { return old != nullptr ? old[i] : uint8_t {0}; };
    // The first position from i on where the bytes differ from the base; length when none.
    const auto skipEqual = [&](int32_t i) {
        while (i + 32 <= length && (differ(i) | differ(i + 8) | differ(i + 16) | differ(i + 24)) == 0)
            i += 32;
        for (; i + 8 <= length; i += 8)
            if (const uint64_t x = differ(i); x != 0)
                return i + std::countr_zero(x) / 8;
        while (i < length && bytes[i] == oldAt(i))
            ++i;
        return i;
    };
    const auto put32 = [&](uint32_t value) {
        uint8_t word[4];
        StoreLE32(word, value);
        out.insert(out.end(), word, word + 4);
    };
    put32(static_cast<uint32_t>(length));
    for (int32_t start = skipEqual(0); start < length;) {
        int32_t end = start + 1;
        int32_t equalWords = 0;
        int32_t at = start;
        int32_t wideFrom = start; // where stretches are looked at again
        for (; at + 8 <= length && equalWords < RunGap / 8; at += 8) {
            // Stretches in which every word differs extend the run and leave no equal word.
            if (at >= wideFrom) {
                const int32_t past = StretchesThatDiffer(bytes, old, at, length);
                wideFrom = past + 32;
                if (past > at) {
                    equalWords = 0;
                    end = past;
                    at = past;
                    if (at + 8 > length)
                        break;
                }
            }
            if (differ(at) == 0) {
                ++equalWords;
            } else {
                equalWords = 0;
                end = at + 8;
            }
        }
        if (equalWords < RunGap / 8)
            for (; at < length; ++at)
                if (bytes[at] != oldAt(at))
                    end = length;
        end = std::min(end, length);
        put32(static_cast<uint32_t>(start));
        put32(static_cast<uint32_t>(end - start));
        out.insert(out.end(), bytes + start, bytes + end);
        start = skipEqual(end);
    }
}

// Applies an image frame's runs to the page's image, and marks the bytes they set in covered
// (when given); false when they do not fit the length.
bool ApplyRuns(const uint8_t* data, int32_t size, std::vector<uint8_t>& image, std::vector<uint8_t>* covered)
{
    if (size < 4)
        return false;
    const auto length = static_cast<int64_t>(LoadLE32(data));
    if (image.size() < static_cast<size_t>(length))
        image.resize(static_cast<size_t>(length), 0);
    if (covered != nullptr && covered->size() < image.size())
        covered->resize(image.size(), 0);
    int64_t at = 4;
    int64_t last = 0;
    while (at < size) {
        if (size - at < 8)
            return false;
        const auto offset = static_cast<int64_t>(LoadLE32(data + at));
        const auto count = static_cast<int64_t>(LoadLE32(data + at + 4));
        at += 8;
        if (offset < last || count <= 0 || offset + count > length || size - at < count)
            return false;
        std::memcpy(image.data() + offset, data + at, static_cast<size_t>(count));
        if (covered != nullptr)
            std::fill_n(covered->begin() + offset, count, uint8_t {1});
        at += count;
        last = offset + count;
    }
    return true;
}

} // namespace

uint32_t TQSFSJournal::Check(uint32_t version, uint32_t crc, const void* data, int64_t length) noexcept
{
    const auto size = static_cast<size_t>(std::max<int64_t>(length, 0));
    if (version == 1)
        return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
    return Crc32C(crc, data, size);
}

std::string TQSFSJournal::NameOf(const std::string& containerName)
{
    // A file not there yet is named as spelled; it is made under that name.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(containerName.c_str(), nullptr), &std::free);
    return (resolved ? std::string(resolved.get()) : containerName) + "-journal";
}

TQSFSJournal::TQSFSJournal(const std::string& containerName, int32_t pageSize)
    : FFileName(NameOf(containerName))
    , FPageSize(pageSize)
{
}

TQSFSJournal::~TQSFSJournal()
{
    try {
        Close(false);
    } catch (...) {
        // closing never raises out of a destructor
    }
}

bool TQSFSJournal::IsOpen() const
{
    return FFile && FFile->IsOpen();
}

bool TQSFSJournal::OpenForWriting()
{
    auto file = std::make_unique<TQSFSDiskFile>(FFileName, false, false);
    // The journal reaches the device exactly when Sync says so.
    file->SetSyncOnFlush(false);
    if (!file->Open(false)) {
        if (!file->Open(true))
            return false;
        FNameSynced = false;
    }
    FFile = std::move(file);
    FCapacity = FFile->GetSize();
    FEnd = std::max<int64_t>(FCapacity, HeaderSize);
    return true;
}

bool TQSFSJournal::OpenForReading()
{
    if (!platform::FileExists(FFileName))
        return false;
    auto file = std::make_unique<TQSFSDiskFile>(FFileName, false, true);
    if (!file->Open(false))
        return false;
    FFile = std::move(file);
    return true;
}

TQSFSJournalContent TQSFSJournal::Load()
{
    TQSFSJournalContent content;
    if (!IsOpen())
        return content;
    const int64_t size = FFile->GetSize();
    uint8_t header[HeaderSize];
    FFile->SetPosition(0);
    const bool read = size >= HeaderSize && FFile->Read(header, HeaderSize) == HeaderSize;
    const uint32_t version = read ? LoadLE32(header + 8) : 0;
    const auto check = [version](uint32_t crc, const void* data, int64_t length) {
        return Check(version, crc, data, length);
    };
    if (!read || std::memcmp(header, JournalMagic, 8) != 0 || (version != JournalVersion && version != 1)
        || static_cast<int32_t>(LoadLE32(header + 12)) != FPageSize
        || LoadLE32(header + HeaderSize - 4) != check(0, header, HeaderSize - 4))
        return content;
    content.Version = version;
    const uint64_t salt = LoadLE64(header + 16);
    content.FirstSequence = LoadLE64(header + 24);
    // The base: a count of regions, each an offset, a count of pieces and the pieces.
    const uint8_t* p = header + 36;
    const uint8_t* const end = header + HeaderSize - 4;
    const uint32_t regions = LoadLE32(header + 32);
    for (uint32_t r = 0; r < regions; ++r) {
        if (end - p < 12)
            return content;
        TQSFSRegionPrint print;
        print.Offset = static_cast<int64_t>(LoadLE64(p));
        const uint32_t pieces = LoadLE32(p + 8);
        p += 12;
        if (static_cast<uint64_t>(end - p) < static_cast<uint64_t>(pieces) * 8)
            return content;
        for (uint32_t i = 0; i < pieces; ++i, p += 8) {
            print.PieceLengths.push_back(static_cast<int32_t>(LoadLE32(p)));
            print.PieceCrcs.push_back(LoadLE32(p + 4));
        }
        content.Base.push_back(std::move(print));
    }
    content.Valid = true;
    FSalt = salt;

    // The frames: whole transactions only, each frame continuing the chain.
    uint32_t chain = SaltCrc(version, salt);
    uint64_t sequence = content.FirstSequence;
    int64_t position = HeaderSize;
    struct TPending {
        int32_t PageNo;
        int64_t At;
        int32_t Length;
        bool Base;
    };
    std::vector<TPending> pending;
    std::vector<uint8_t> data(static_cast<size_t>(MaxImageData(FPageSize)));
    FEnd = HeaderSize;
    FChain = chain;
    for (;;) {
        uint8_t frame[FrameHeaderSize];
        FFile->SetPosition(position);
        if (size - position < FrameHeaderSize || FFile->Read(frame, FrameHeaderSize) != FrameHeaderSize)
            break;
        const uint32_t flags = LoadLE32(frame + 4);
        const auto offset = static_cast<int64_t>(LoadLE64(frame + 16));
        const auto length = static_cast<int32_t>(LoadLE32(frame + 24));
        const int64_t pageNo = FPageSize > 0 ? offset / FPageSize : -1;
        const bool base = (flags & FrameBase) != 0;
        // A base holds a length and up to one piece per sector of a page, with one more where
        // a page crosses into the next part.
        const bool lengthValid = base
            ? length >= 4 && (length - 4) % 8 == 0 && (length - 4) / 8 <= FPageSize / 512 + 4
            : length >= 4 && length <= MaxImageData(FPageSize);
        if (!base && length >= 4 && lengthValid && size - position - FrameHeaderSize >= 4) {
            // The image's length: the header exactly, a page's header at least, a page at most.
            uint8_t word[4];
            FFile->SetPosition(position + FrameHeaderSize);
            const auto imageLength = FFile->Read(word, 4) == 4 ? static_cast<int64_t>(LoadLE32(word)) : -1;
            if (pageNo == 0 ? imageLength != ContainerHeaderSize
                            : imageLength < PageHeaderSize || imageLength > FPageSize)
                break;
            FFile->SetPosition(position + FrameHeaderSize);
        }
        const bool shapeValid = std::memcmp(frame, FrameMagic, 4) == 0
            && (flags & ~(FrameCommit | FrameBase)) == 0 && LoadLE64(frame + 8) == sequence && offset >= 0
            && offset % FPageSize == 0 && pageNo <= INT32_MAX && lengthValid
            && size - position - FrameHeaderSize >= length;
        if (!shapeValid)
            break;
        if (FFile->Read(data.data(), length) != length)
            break;
        uint32_t crc = check(chain, frame, FrameHeaderSize - 4);
        crc = check(crc, data.data(), length);
        if (crc != LoadLE32(frame + 28))
            break;
        chain = crc;
        pending.push_back({static_cast<int32_t>(pageNo), position + FrameHeaderSize, length, base});
        position += FrameHeaderSize + length;
        if ((flags & FrameCommit) == 0)
            continue;
        for (const TPending& frameOf : pending) {
            FFile->SetPosition(frameOf.At);
            FFile->ReadBuffer(data.data(), frameOf.Length);
            if (!frameOf.Base) {
                // The runs were checked by the CRC; lengths that do not fit end the journal here.
                std::vector<uint8_t>& image = content.Images[frameOf.PageNo];
                std::vector<uint8_t>* covered = version >= 2 ? &content.Covered[frameOf.PageNo] : nullptr;
                std::vector<uint8_t> before = image;
                std::vector<uint8_t> coveredBefore = covered != nullptr ? *covered : std::vector<uint8_t> {};
                if (!ApplyRuns(data.data(), frameOf.Length, image, covered)) {
                    image.swap(before);
                    if (covered != nullptr)
                        covered->swap(coveredBefore);
                    content.NextSequence = sequence;
                    FNextSequence = sequence;
                    return content;
                }
                continue;
            }
            TQSFSRegionPrint print;
            print.Offset = static_cast<int64_t>(frameOf.PageNo) * FPageSize;
            for (int32_t at = 4; at < frameOf.Length; at += 8) {
                print.PieceLengths.push_back(static_cast<int32_t>(LoadLE32(data.data() + at)));
                print.PieceCrcs.push_back(LoadLE32(data.data() + at + 4));
            }
            content.PageBases[frameOf.PageNo] = std::move(print);
        }
        pending.clear();
        ++content.Transactions;
        ++sequence;
        FEnd = position;
        FChain = chain;
    }
    content.NextSequence = sequence;
    FNextSequence = sequence;
    return content;
}

void TQSFSJournal::Reset(const std::vector<TQSFSRegionPrint>& base, uint64_t firstSequence, bool sync)
{
    uint8_t header[HeaderSize] = {};
    std::memcpy(header, JournalMagic, 8);
    StoreLE32(header + 8, JournalVersion);
    StoreLE32(header + 12, static_cast<uint32_t>(FPageSize));
    const uint64_t salt = NewSalt();
    StoreLE64(header + 16, salt);
    StoreLE64(header + 24, firstSequence);
    StoreLE32(header + 32, static_cast<uint32_t>(base.size()));
    uint8_t* p = header + 36;
    for (const TQSFSRegionPrint& print : base) {
        const size_t need = 12 + 8 * print.PieceCrcs.size();
        if (static_cast<size_t>(header + HeaderSize - 4 - p) < need)
            throw platform::Exception("TQSFSJournal.Reset - the base does not fit the journal header.");
        StoreLE64(p, static_cast<uint64_t>(print.Offset));
        StoreLE32(p + 8, static_cast<uint32_t>(print.PieceCrcs.size()));
        p += 12;
        for (size_t i = 0; i < print.PieceCrcs.size(); ++i, p += 8) {
            StoreLE32(p, static_cast<uint32_t>(print.PieceLengths[i]));
            StoreLE32(p + 4, print.PieceCrcs[i]);
        }
    }
    StoreLE32(header + HeaderSize - 4, Crc(0, header, HeaderSize - 4));
    FFile->SetPosition(0);
    FFile->WriteBuffer(header, HeaderSize);
    // The frames of the generation before stay where they are until new ones take their
    // place: under the new salt they never verify. A journal that gets synced keeps its
    // length: cutting it costs the sync of the new header a change of the file's size, and
    // frames written over old ones later sync without one.
    FCapacity = std::max<int64_t>(FCapacity, HeaderSize);
    if (FCapacity > SpaceLimit || (!FPrepareSpace && !FWriteBack)) {
        FFile->SetSize(HeaderSize);
        FCapacity = HeaderSize;
    }
    FSalt = salt;
    FChain = SaltCrc(JournalVersion, salt);
    FNextSequence = firstSequence;
    FEnd = HeaderSize;
    FWriteBackFrom = HeaderSize;
    FWindowSize = 0;
    FSynced = false;
    if (sync)
        Sync();
}

bool TQSFSJournal::Append(const std::vector<TQSFSJournalBase>& bases, const std::vector<TQSFSJournalImage>& images,
    std::vector<TQSFSFrameRef>* placed)
{
    if (placed != nullptr)
        placed->clear();
    if (images.empty())
        return true;
    FWindowSize = 0;
    FBuffer.clear();
    uint32_t chain = FChain;
    // A frame header, then its data appended behind it; frame() seals it.
    size_t at = 0;
    auto open = [&] {
        at = FBuffer.size();
        FBuffer.resize(at + FrameHeaderSize);
    };
    auto frame = [&](int32_t pageNo, uint32_t flags) {
        uint8_t* p = FBuffer.data() + at;
        const auto length = static_cast<int32_t>(FBuffer.size() - at - FrameHeaderSize);
        std::memcpy(p, FrameMagic, 4);
        StoreLE32(p + 4, flags);
        StoreLE64(p + 8, FNextSequence);
        StoreLE64(p + 16, static_cast<uint64_t>(static_cast<int64_t>(pageNo) * FPageSize));
        StoreLE32(p + 24, static_cast<uint32_t>(length));
        chain = Crc(chain, p, FrameHeaderSize - 4);
        chain = Crc(chain, p + FrameHeaderSize, length);
        StoreLE32(p + 28, chain);
    };
    for (const TQSFSJournalBase& base : bases) {
        open();
        const size_t pieces = base.Print.PieceCrcs.size();
        FBuffer.resize(FBuffer.size() + 4 + 8 * pieces);
        uint8_t* data = FBuffer.data() + at + FrameHeaderSize;
        int32_t region = 0;
        for (size_t i = 0; i < pieces; ++i) {
            StoreLE32(data + 4 + 8 * i, static_cast<uint32_t>(base.Print.PieceLengths[i]));
            StoreLE32(data + 8 + 8 * i, base.Print.PieceCrcs[i]);
            region += base.Print.PieceLengths[i];
        }
        StoreLE32(data, static_cast<uint32_t>(region));
        frame(base.PageNo, FrameBase);
    }
    // The frames go out whenever a piece of them is ready, so that the buffer stays small
    // however large the transaction; the commit mark comes with the last one.
    int64_t total = 0;
    const auto spill = [&]() -> bool {
        const auto count = static_cast<int64_t>(FBuffer.size());
        const int64_t end = FEnd + total + count;
        if (FPrepareSpace && end > FCapacity) {
            const int64_t capacity = (end + SpaceStep - 1) / SpaceStep * SpaceStep;
            const std::vector<uint8_t> zeros(static_cast<size_t>(SpaceStep), 0);
            FFile->SetPosition(FCapacity);
            for (int64_t at = FCapacity; at < capacity; at += SpaceStep) {
                const int64_t step = std::min(SpaceStep, capacity - at);
                if (FFile->Write(zeros.data(), step) != step)
                    return false;
            }
            FCapacity = capacity;
        }
        FFile->SetPosition(FEnd + total);
        if (FFile->Write(FBuffer.data(), count) != count)
            return false;
        total += count;
        FCapacity = std::max(FCapacity, end);
        FBuffer.clear();
        return true;
    };
    try {
        for (size_t i = 0; i < images.size(); ++i) {
            const TQSFSJournalImage& image = images[i];
            open();
            EncodeRuns(image.Bytes, image.Length, image.Previous, FScratch, FBuffer);
            if (placed != nullptr)
                placed->push_back({FEnd + total + static_cast<int64_t>(at),
                    static_cast<int32_t>(FBuffer.size() - at - FrameHeaderSize)});
            frame(image.PageNo, i + 1 == images.size() ? FrameCommit : 0);
            if ((FBuffer.size() >= SpillBytes || i + 1 == images.size()) && !spill()) {
                Unframe(FEnd);
                return false;
            }
        }
    } catch (...) {
        Unframe(FEnd);
        throw;
    }
    FLastEnd = FEnd;
    FLastChain = FChain;
    FEnd += total;
    if (FWriteBack && FEnd - FWriteBackFrom >= WriteBackBytes) {
        FFile->StartWriteBack(FWriteBackFrom, FEnd - FWriteBackFrom);
        FWriteBackFrom = FEnd;
    }
    FChain = chain;
    ++FNextSequence;
    FSynced = false;
    return true;
}

void TQSFSJournal::ApplyFrame(const TQSFSFrameRef& frame, int64_t offset, std::vector<uint8_t>& image)
{
    const int64_t need = FrameHeaderSize + static_cast<int64_t>(frame.Length);
    if (frame.At < HeaderSize || frame.Length < 4 || frame.At + need > FEnd)
        throw platform::EReadError("The journal \"" + FFileName + "\" holds no such frame");
    const int64_t windowEnd = FWindowAt + static_cast<int64_t>(FWindowSize);
    if (frame.At < FWindowAt || frame.At + need > windowEnd) {
        // A frame right where the last read ended starts a run of them (a checkpoint, a reader
        // going through a file): the quarter MiB behind it comes along. Any other frame, such
        // as the next frame of one page among those of other pages, is read alone.
        constexpr int64_t window = int64_t {256} << 10;
        const bool run = FWindowSize > 0 && frame.At == windowEnd;
        const auto size = static_cast<size_t>(std::min(run ? std::max(need, window) : need, FEnd - frame.At));
        if (size > FWindowRoom) {
            FWindow = std::make_unique_for_overwrite<uint8_t[]>(size);
            FWindowRoom = size;
        }
        FWindowSize = 0;
        FWindowAt = frame.At;
        FFile->SetPosition(frame.At);
        const int64_t read = FFile->Read(FWindow.get(), static_cast<int64_t>(size));
        FWindowSize = static_cast<size_t>(std::max<int64_t>(read, 0));
        if (read < need)
            throw platform::EReadError("Cannot read the journal \"" + FFileName + "\"");
    }
    const uint8_t* p = FWindow.get() + (frame.At - FWindowAt);
    if (std::memcmp(p, FrameMagic, 4) != 0 || (LoadLE32(p + 4) & FrameBase) != 0
        || static_cast<int64_t>(LoadLE64(p + 16)) != offset || LoadLE32(p + 24) != static_cast<uint32_t>(frame.Length)
        || !ApplyRuns(p + FrameHeaderSize, frame.Length, image, nullptr))
        throw platform::EReadError("The journal \"" + FFileName + "\" holds another frame than the page's");
}

// Makes the frame at the position fail, and so every frame after it.
void TQSFSJournal::Unframe(int64_t position)
{
    FWindowSize = 0;
    const uint8_t zeros[FrameHeaderSize] = {};
    try {
        FFile->SetPosition(position);
        FFile->Write(zeros, FrameHeaderSize);
    } catch (const platform::Exception&) {
        // a frame cut off by the failed write never verifies either
    }
}

void TQSFSJournal::CutLast()
{
    Unframe(FLastEnd);
    FEnd = FLastEnd;
    FChain = FLastChain;
    --FNextSequence;
}

void TQSFSJournal::Sync()
{
    FFile->Sync();
    FWriteBackFrom = FEnd;
    // What the journal holds counts only as long as its name does.
    if (!FNameSynced) {
        if (!QSFSSyncFolder(platform::ExtractFileDir(FFileName)))
            throw platform::EWriteError("Cannot flush the folder of \"" + FFileName + "\"");
        FNameSynced = true;
    }
    FSynced = true;
}

void TQSFSJournal::Close(bool remove, bool scrub)
{
    if (!FFile)
        return;
    FFile->Close();
    FFile.reset();
    FWindow.reset();
    FWindowRoom = 0;
    FWindowSize = 0;
    if (remove && scrub)
        QSFSScrubFile(FFileName);
    if (remove)
        QSFSDeleteFile(FFileName);
}

} // namespace quill
