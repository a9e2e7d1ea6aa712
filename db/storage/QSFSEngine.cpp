#include "db/storage/QSFSEngine.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblCipher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/sys/SystemInfo.h"
#include "platform/sys/Volume.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

namespace quill {

TIntegerArray::TIntegerArray(int32_t initialCount, int32_t initialStep, int32_t maxStep)
    : TobGrowableArray("TIntegerArray", initialStep, initialStep, maxStep)
{
    SetSize(initialCount);
}

void TIntegerArray::Sort(bool ascending)
{
    if (ascending)
        std::sort(Data(), Data() + Count());
    else
        std::sort(Data(), Data() + Count(), std::greater<int32_t>());
}

TSortedPtrArray::TSortedPtrArray(int32_t initialCount, int32_t initialStep, int32_t maxStep, int32_t lastID)
    : TobSortedKeyArray("TSortedPtrArray", initialStep, initialStep, maxStep)
    , FLastID(lastID)
{
    SetSize(initialCount);
}

int32_t TSortedPtrArray::NextID()
{
    do {
        if (FLastID == std::numeric_limits<int32_t>::max()) {
            FLastID = -1;
            FWrapped = true;
        }
        ++FLastID;
    } while (FWrapped && Find(FLastID) != nullptr);
    return FLastID;
}

void* TSortedPtrArray::Find(int32_t key) const
{
    int32_t index = IndexOf(key);
    return index < 0 ? nullptr : Value(index);
}

} // namespace quill

// =============================================================================================
// The container's pages and managers.

namespace quill {

namespace {

std::atomic<int32_t> GMinPageSize {QSFSDefaultMinPageSize};

[[noreturn]] void Raise(const std::string& message)
{
    throw platform::Exception(message);
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t FileTimeEpochSeconds = 11644473600;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string CutName(const std::string& name)
{
    return name.size() > static_cast<size_t>(QSFSMaxNameLength) ? name.substr(0, QSFSMaxNameLength) : name;
}

// Whether an item can take the name and be found by it again: not empty, no NUL (the stored name
// ends at the first), neither "." nor ".." (a path takes them as the folder itself and its
// parent), and not longer than a stored name, which would cut it onto another item's name.
bool StorableName(std::string_view name)
{
    return name.size() <= static_cast<size_t>(QSFSMaxNameLength) && platform::IsSafeFileName(name);
}

// The name followed by "_" and the item number, the name shortened so that the suffix is kept
// within the stored length.
std::string NumberedName(const std::string& name, int32_t itemNo)
{
    const std::string suffix = "_" + std::to_string(itemNo);
    return name.substr(0, static_cast<size_t>(QSFSMaxNameLength) - suffix.size()) + suffix;
}

// The key names are found by: equal exactly for names that differ in nothing but the case of
// their letters (Windows-1252). No other character is ignored or folded: "a", a soft hyphen
// and "b" is another name than "ab", as a no-break space is no blank and "²" no "2".
std::string NameKey(const std::string& name)
{
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(platform::AnsiLowerByte(static_cast<unsigned char>(c)));
    return key;
}

// Characters equal for wildcard matching: the same but for the case of a letter.
bool MaskCharEqual(unsigned char a, unsigned char b)
{
    return platform::AnsiLowerByte(a) == platform::AnsiLowerByte(b);
}

bool MaskMatch(const char* name, const char* pattern)
{
    for (;;) {
        if (pattern[0] == '*' && pattern[1] == '\0')
            return true;
        if (*name == '\0')
            return *pattern == '\0';
        if (*pattern == '\0')
            return false;
        if (*pattern == '*') {
            for (const char* tail = name; *tail != '\0'; ++tail)
                if (MaskMatch(tail, pattern + 1))
                    return true;
            return false;
        }
        if (*pattern != '?'
            && !MaskCharEqual(static_cast<unsigned char>(*pattern), static_cast<unsigned char>(*name)))
            return false;
        ++pattern;
        ++name;
    }
}

std::string PageNoText(int32_t pageNo)
{
    return std::to_string(pageNo);
}

} // namespace

int32_t MinPageSize()
{
    return GMinPageSize.load();
}

void SetMinPageSize(int32_t value)
{
    GMinPageSize.store(value);
}

uint64_t NowAsFileTime()
{
    // Local time cut to the 2-second steps of a DOS time, taken back to universal time: the
    // offset between the two is whole seconds, so the cut is the local second's parity.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const std::time_t utc = now - local.tm_sec % 2;
    return static_cast<uint64_t>(static_cast<int64_t>(utc) + FileTimeEpochSeconds) * 10000000u;
}

int32_t FileTimeToDosDateTime(uint64_t fileTime)
{
    const auto seconds
        = static_cast<std::time_t>(static_cast<int64_t>(fileTime / 10000000u) - FileTimeEpochSeconds);
    std::tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return 0;
    const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return static_cast<int32_t>(date << 16 | time);
}

uint32_t XorChecksum(const void* buffer, int32_t length)
{
    // Eight bytes at a time: the XOR of two little-endian words is the halves of their 64-bit
    // XOR folded together.
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint64_t wide = 0;
    int32_t i = 0;
    for (; i + 8 <= length; i += 8)
        wide ^= LoadLE64(p + i);
    uint32_t sum = static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
    if (i + 4 <= length)
        sum ^= LoadLE32(p + i);
    return sum;
}

namespace {

uint32_t PageChecksum(const uint8_t* data, int32_t size, uint8_t kind)
{
    switch (kind) {
    case ckXor:
        return XorChecksum(data, size);
    case ckCRC16:
        return UpdateCrc16(0, data, size);
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TQSFSHeader

bool TQSFSHeader::SignatureValid() const
{
    return std::memcmp(Bytes.data(), QSFSContainerSignature, 8) == 0;
}

uint32_t TQSFSHeader::ComputeChecksum() const
{
    return XorChecksum(Bytes.data() + 12, QSFSHeaderSize - 12);
}

uint32_t TQSFSHeader::Get32(int32_t offset) const
{
    return LoadLE32(Bytes.data() + offset);
}

void TQSFSHeader::Set32(int32_t offset, uint32_t value)
{
    StoreLE32(Bytes.data() + offset, value);
}

TPasswordBlock TQSFSHeader::PasswordBlock() const
{
    TPasswordBlock block;
    std::memcpy(block.data(), Bytes.data() + 52, QSFSPasswordBlockSize);
    return block;
}

void TQSFSHeader::SetPasswordBlock(const TPasswordBlock& block)
{
    std::memcpy(Bytes.data() + 52, block.data(), QSFSPasswordBlockSize);
}

void TQSFSHeader::InitNew(int32_t pageSize, int32_t pagesPerExtent)
{
    Bytes.fill(0);
    std::memcpy(Bytes.data(), QSFSContainerSignature, 8);
    const float version = 2.8f;
    uint32_t versionBits;
    std::memcpy(&versionBits, &version, 4);
    Set32(12, versionBits);
    Set32(16, static_cast<uint32_t>(pageSize));
    Set32(20, static_cast<uint32_t>(pagesPerExtent));
    Set32(24, 1);
    SetTotalPages(1);
    UpdateChecksum();
}

// ---------------------------------------------------------------------------------------------
// TPageRecord

void TPageRecord::EncodeHeader(uint8_t* bytes) const
{
    std::memset(bytes, 0, QSFSPageHeaderSize);
    StoreLE32(bytes, static_cast<uint32_t>(Link));
    StoreLE32(bytes + 4, Checksum);
    bytes[8] = PageType;
    bytes[9] = EncryptionType;
    bytes[10] = ChecksumType;
}

void TPageRecord::DecodeHeader(const uint8_t* bytes)
{
    Link = static_cast<int32_t>(LoadLE32(bytes));
    Checksum = LoadLE32(bytes + 4);
    PageType = bytes[8];
    EncryptionType = bytes[9];
    ChecksumType = bytes[10];
}

void InitPageRecord(TPageRecord& page, int32_t dataSize)
{
    page.Link = -1;
    page.Checksum = 0;
    page.PageType = 0;
    page.EncryptionType = etNone;
    page.ChecksumType = ckXor;
    page.Buffer.assign(static_cast<size_t>(dataSize), 0);
    page.Data = page.Buffer.data();
}

void FreePageRecord(TPageRecord& page)
{
    std::vector<uint8_t>().swap(page.Buffer);
    page.Data = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPageFileManager

namespace {

std::atomic<TQSFSFlushPolicy> GDefaultFlushPolicy {TQSFSFlushPolicy::OnFlush};

// A checkpoint is due when the committed images, or the journal, grow past these.
constexpr int64_t CheckpointImageBytes = int64_t {32} << 20;
constexpr int64_t CheckpointJournalBytes = int64_t {128} << 20;
// The first directory page is part of a journal's base up to this many bytes.
constexpr int32_t BaseDirectoryBytes = 8192;

// Lays a later image over an earlier one of the same page: the bytes it wrote replace theirs,
// the rest of the earlier one stays.
// Lays bytes (and after them more, where given) over the start of an image; an empty image
// becomes them.
void OverlayImage(std::vector<uint8_t>& image, const uint8_t* bytes, int32_t length, const uint8_t* more = nullptr,
    int32_t moreLength = 0)
{
    const auto total = static_cast<size_t>(length) + static_cast<size_t>(moreLength);
    if (image.empty()) {
        image.reserve(total);
        image.assign(bytes, bytes + length);
        if (moreLength > 0)
            image.insert(image.end(), more, more + moreLength);
        return;
    }
    if (image.size() < total)
        image.resize(total);
    std::memcpy(image.data(), bytes, static_cast<size_t>(length));
    if (moreLength > 0)
        std::memcpy(image.data() + length, more, static_cast<size_t>(moreLength));
}

// The print of a piece of the stream, as journals of the version record it.
uint32_t PieceCheck(const uint8_t* bytes, int64_t length, uint32_t version = TQSFSJournal::Version)
{
    return TQSFSJournal::Check(version, 0, bytes, length);
}

} // namespace

TQSFSFlushPolicy DefaultQSFSFlushPolicy()
{
    return GDefaultFlushPolicy.load();
}

void SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy policy)
{
    GDefaultFlushPolicy.store(policy);
}

namespace {

// The free-space maps of a page size and extent size: the bytes and extents of a PFS page and of
// a GAM page.
struct TBitmapGeometry {
    int64_t PB, EP, GB, EG;
};

TBitmapGeometry BitmapGeometry(int64_t pageSize, int64_t perExtent)
{
    const int64_t bits = 8 * (pageSize - QSFSPageHeaderSize);
    TBitmapGeometry g {};
    g.PB = (bits - bits % perExtent) / 8;
    g.EP = 8 * g.PB / perExtent;
    if (g.EP > 0) {
        g.GB = (bits - bits % g.EP) / 8;
        g.EG = 8 * g.GB;
    }
    return g;
}

// The maps are flat in memory and each bitmap page holds the next run of them, placed where its
// extents begin: that holds only when a PFS page's bits are exactly its extents' pages and a
// GAM page's extents end where a PFS page's do. Every geometry the file store uses does; for
// another one the allocation would mark pages in use on a map page it never writes.
void CheckBitmapGeometry(int64_t pageSize, int64_t perExtent)
{
    const TBitmapGeometry g = BitmapGeometry(pageSize, perExtent);
    if (g.EP <= 0 || 8 * g.PB != g.EP * perExtent || g.EG % g.EP != 0)
        Raise("TPageFileManager.Create - " + std::to_string(perExtent)
            + " pages per extent do not fit the free-space maps of " + std::to_string(pageSize)
            + "-byte pages.");
}

} // namespace

std::string TPageFileManager::JournalName(const std::string& fileName)
{
    return TQSFSJournal::NameOf(fileName);
}

TPageFileManager::TPageFileManager(const std::string& fileName, uint16_t mode, const std::string& password,
    const std::string& question, const std::string& answer, bool inMemory, int32_t pageSize,
    int32_t pagesPerExtent, int64_t partSize, bool lockFile, bool salvage)
    : FFileName(fileName)
    , FInMemory(inMemory)
    , FWriteProtected(salvage)
    , FPassword(password)
    , FPolicy(DefaultQSFSFlushPolicy())
{
    if (pageSize < MinPageSize())
        Raise(
            "TPageFileManager.Create - page size should be >= " + std::to_string(MinPageSize()) + "bytes .");
    if (pagesPerExtent <= 0)
        Raise("TPageFileManager.Create - extent page count should be >= 1 Page.");
    FReadOnly = (mode & 3) == 0;
    FExclusive = (mode & QSFSModeExclusive) != 0;
    const std::string shortName = platform::ExtractFileName(fileName);
    if (mode == QSFSModeCreate) {
        if (pageSize > QSFSMaxPageSize)
            Raise("TPageFileManager.Create - page size should be <= " + std::to_string(QSFSMaxPageSize)
                + "bytes .");
        CheckBitmapGeometry(pageSize, pagesPerExtent);
        FReadOnly = false;
        FExclusive = true;
        FWriteProtected = false;
        FFile = std::make_unique<TQSFSHugeFile>(fileName, false, true, inMemory, partSize, lockFile);
        FFile->SetSyncOnFlush(FPolicy != TQSFSFlushPolicy::Never);
        if (!FFile->Open(true, false)) {
            if (FFile->LockRefused())
                throw EQSFSInUse("File " + shortName + " is in use by another process.");
            throw platform::EFCreateError("Cannot create file \"" + fileName + "\"");
        }
        FHeader.InitNew(pageSize, pagesPerExtent);
        FPageSize = pageSize;
        if (!password.empty()) {
            TPasswordBlock block;
            BuildPasswordBlock(block, password, question, answer);
            FHeader.SetEncrypted(true);
            FHeader.SetPasswordBlock(block);
        }
        // A new container starts in place: its header is the base of its first journal.
        FHeader.UpdateChecksum();
        FFile->SetPosition(0);
        FFile->WriteBuffer(FHeader.Bytes.data(), QSFSHeaderSize);
        FFile->Flush();
        OpenJournal(true);
    } else {
        if (!platform::FileExists(fileName))
            Raise("File '" + fileName + "' not found");
        FFile = std::make_unique<TQSFSHugeFile>(fileName, FReadOnly, FExclusive, inMemory, -1, lockFile);
        FFile->SetSyncOnFlush(FPolicy != TQSFSFlushPolicy::Never);
        if (!FFile->Open(false, true)) {
            if (FFile->LockRefused())
                throw EQSFSInUse("File " + shortName + " is in use by another process.");
            Raise("File " + shortName + " has corrupted header.");
        }
        // A chain of parts that breaks off (a part missing, or one that is not a part) holds
        // less than the container: it is read as far as it goes, and never written, so that
        // nothing lands in a part made anew in place of the missing one.
        if (!FReadOnly && !FWriteProtected && !FFile->ChainWhole())
            FReadOnly = true;
        OpenJournal(false);
    }
    if (FHeader.Encrypted())
        CheckPasswordBlock(FHeader.PasswordBlock(), password, FKey);
}

TPageFileManager::~TPageFileManager()
{
    try {
        CloseJournal();
    } catch (...) {
        // the journal stays and is applied at the next open
    }
}

// The bytes of a region in place, zeros from limit on.
std::vector<uint8_t> TPageFileManager::StreamBytes(int64_t offset, int32_t length, int64_t limit)
{
    std::vector<uint8_t> bytes;
    StreamBytes(offset, length, limit, bytes);
    return bytes;
}

// The same into bytes, whose buffer is reused.
void TPageFileManager::StreamBytes(int64_t offset, int32_t length, int64_t limit, std::vector<uint8_t>& bytes)
{
    limit = std::min(limit, FFile->GetSize());
    const int64_t have = std::clamp<int64_t>(limit - offset, 0, length);
    bytes.resize(static_cast<size_t>(length));
    bool found = false;
    if (offset % FPageSize == 0)
        for (const auto& [pageNo, read] : FReadInPlace)
            if (PageOffset(pageNo) == offset && read.size() >= static_cast<size_t>(length)) {
                std::memcpy(bytes.data(), read.data(), static_cast<size_t>(have));
                found = true;
                break;
            }
    int64_t got = have;
    if (!found && have > 0) {
        FFile->SetPosition(offset);
        got = std::clamp<int64_t>(FFile->Read(bytes.data(), have), 0, have);
    }
    std::fill(bytes.begin() + got, bytes.end(), 0);
}

namespace {

// The print of a piece of zeros, which depends on its length only (a piece is one sector at most).
uint32_t ZeroPieceCheck(int32_t length)
{
    static const std::vector<uint32_t> checks = [] {
        const std::vector<uint8_t> zeros(513, 0);
        std::vector<uint32_t> crcs;
        for (int32_t n = 0; n <= 512; ++n)
            crcs.push_back(PieceCheck(zeros.data(), n));
        return crcs;
    }();
    return checks[static_cast<size_t>(std::clamp(length, 0, 512))];
}

} // namespace

// The print of a region as it is in place, zeros from limit on; with bytes, also its bytes.
TQSFSRegionPrint TPageFileManager::RegionPrint(int64_t offset, int32_t length, int64_t limit, std::vector<uint8_t>* bytes)
{
    TQSFSRegionPrint print;
    print.Offset = offset;
    print.PieceLengths = FFile->SectorPieces(offset, length);
    // A region behind the limit is zeros: nothing to read.
    if (offset >= limit || offset >= FFile->GetSize()) {
        for (const int32_t piece : print.PieceLengths)
            print.PieceCrcs.push_back(ZeroPieceCheck(piece));
        if (bytes != nullptr)
            bytes->assign(static_cast<size_t>(length), 0);
        return print;
    }
    std::vector<uint8_t>& inPlace = bytes != nullptr ? *bytes : FPrintBuffer;
    StreamBytes(offset, length, limit, inPlace);
    int32_t at = 0;
    for (const int32_t piece : print.PieceLengths) {
        print.PieceCrcs.push_back(PieceCheck(inPlace.data() + at, piece));
        at += piece;
    }
    return print;
}

// The container header and the first directory page as they are in place, piece by piece.
std::vector<TQSFSRegionPrint> TPageFileManager::BasePrint()
{
    std::vector<TQSFSRegionPrint> base;
    base.push_back(RegionPrint(0, QSFSHeaderSize, INT64_MAX));
    const int32_t first = FHeader.FirstDirPage();
    if (FHeader.DirPageCount() > 0 && first > 0) {
        const int32_t items = PageDataSize() / QSFSDirItemSize * QSFSDirItemSize;
        base.push_back(RegionPrint(PageOffset(first), std::min(QSFSPageHeaderSize + items, BaseDirectoryBytes), INT64_MAX));
    }
    return base;
}

void TPageFileManager::StartGeneration(uint64_t firstSequence, bool sync)
{
    FJournal->Reset(BasePrint(), firstSequence, sync);
    FBaseSize = FFile->GetSize();
    FBased.clear();
}

// The length of the region a print of a journal stands for; -1 when it does not fit this
// container: a page's start, at most a page, and the pieces the sectors make of it.
int32_t TPageFileManager::PrintLength(const TQSFSRegionPrint& print) const
{
    int64_t length = 0;
    for (const int32_t piece : print.PieceLengths)
        length += piece;
    if (print.Offset < 0 || print.Offset % FPageSize != 0 || length <= 0 || length > FPageSize
        || print.PieceLengths.size() != print.PieceCrcs.size()
        || FFile->SectorPieces(print.Offset, static_cast<int32_t>(length)) != print.PieceLengths)
        return -1;
    return static_cast<int32_t>(length);
}

// Whether each piece of a region is, in place, what the print says or what the image holds.
// An image rebuilt from the page in place (covered given) is only taken for a piece with bytes
// that its runs set: the rest of it is the place's own.
bool TPageFileManager::InPlaceAsBaseOrImage(const TQSFSRegionPrint& print, const std::vector<uint8_t>* image,
    const std::vector<uint8_t>* covered, uint32_t version)
{
    const int32_t length = PrintLength(print);
    if (length <= 0)
        return false;
    const std::vector<uint8_t> bytes = StreamBytes(print.Offset, static_cast<int32_t>(length), INT64_MAX);
    // A checkpoint may also have cut the stream before a page that the generation freed.
    const int64_t end = FFile->GetSize();
    int64_t at = 0;
    for (size_t i = 0; i < print.PieceLengths.size(); ++i) {
        const int32_t piece = print.PieceLengths[i];
        const uint32_t crc = PieceCheck(bytes.data() + at, piece, version);
        const bool asImage = image != nullptr && static_cast<int64_t>(image->size()) >= at + piece
            && std::memcmp(image->data() + at, bytes.data() + at, static_cast<size_t>(piece)) == 0
            && (covered == nullptr
                || (static_cast<int64_t>(covered->size()) >= at + piece
                    && std::find(covered->begin() + at, covered->begin() + at + piece, uint8_t {1})
                        != covered->begin() + at + piece));
        if (crc != print.PieceCrcs[i] && !asImage && print.Offset + at < end)
            return false;
        at += piece;
    }
    return true;
}

// Fills the bytes of each image that no run set from the page in place, which holds them: each
// piece of it is either the base or, after a checkpoint cut short, the image itself. A page
// wholly past the end of the stream, whose base was not zeros, is one that the checkpoint freed
// and cut off: it cannot be rebuilt and is left out. False when an image has no base.
bool TPageFileManager::RebuildFromPlace(TQSFSJournalContent& content)
{
    const int64_t end = FFile->GetSize();
    for (auto image = content.Images.begin(); image != content.Images.end();) {
        const int32_t pageNo = image->first;
        const auto base = content.PageBases.find(pageNo);
        const auto covered = content.Covered.find(pageNo);
        if (base == content.PageBases.end() || covered == content.Covered.end() || PrintLength(base->second) <= 0)
            return false;
        std::vector<uint8_t>& bytes = image->second;
        const int64_t offset = PageOffset(pageNo);
        if (offset >= end) {
            bool zeros = true;
            for (size_t i = 0; i < base->second.PieceCrcs.size(); ++i)
                zeros = zeros && base->second.PieceCrcs[i] == ZeroPieceCheck(base->second.PieceLengths[i]);
            if (!zeros) {
                content.Covered.erase(covered);
                content.PageBases.erase(base);
                image = content.Images.erase(image);
                continue;
            }
        }
        const std::vector<uint8_t> inPlace = StreamBytes(offset, static_cast<int32_t>(bytes.size()), INT64_MAX);
        const std::vector<uint8_t>& set = covered->second;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (i >= set.size() || set[i] == 0)
                bytes[i] = inPlace[i];
        ++image;
    }
    return true;
}

// A journal belongs to the container when every piece of its base is, in place, either what
// it was when the generation began or the journal's own image of it.
bool TPageFileManager::JournalBelongs(TQSFSJournalContent& content)
{
    if (content.Base.empty())
        return false;
    const bool rebuilt = content.Version >= 2;
    if (rebuilt && !RebuildFromPlace(content))
        return false;
    auto imageOf = [&](int64_t offset) -> const std::vector<uint8_t>* {
        const auto found = content.Images.find(static_cast<int32_t>(offset / FPageSize));
        return found == content.Images.end() ? nullptr : &found->second;
    };
    static const std::vector<uint8_t> noneCovered;
    auto coveredOf = [&](int64_t offset) -> const std::vector<uint8_t>* {
        if (!rebuilt)
            return nullptr;
        const auto found = content.Covered.find(static_cast<int32_t>(offset / FPageSize));
        return found == content.Covered.end() ? &noneCovered : &found->second;
    };
    for (const TQSFSRegionPrint& print : content.Base)
        if (!InPlaceAsBaseOrImage(print, imageOf(print.Offset), coveredOf(print.Offset), content.Version))
            return false;
    for (const auto& [pageNo, print] : content.PageBases)
        if (print.Offset != static_cast<int64_t>(pageNo) * FPageSize
            || !InPlaceAsBaseOrImage(print, imageOf(print.Offset), coveredOf(print.Offset), content.Version))
            return false;
    return true;
}

// Takes what the journal holds; for writing, starts the journal the container goes on with.
void TPageFileManager::OpenJournal(bool create)
{
    bool writing = !FReadOnly && !FWriteProtected && !FInMemory;
    if (!create) {
        // The page size is read before the header is trusted: a checkpoint cut short leaves a
        // header of two halves, both with the same page size.
        FFile->SetPosition(0);
        uint8_t raw[QSFSHeaderSize] = {};
        FFile->Read(raw, QSFSHeaderSize);
        FPageSize = static_cast<int32_t>(LoadLE32(raw + 16));
        TQSFSJournalContent content;
        std::unique_ptr<TQSFSJournal> journal;
        const bool journalExisted = platform::FileExists(JournalName(FFileName));
        if (FPageSize >= QSFSPageHeaderSize + QSFSDirItemSize && FPageSize <= QSFSMaxPageSize) {
            journal = std::make_unique<TQSFSJournal>(FFileName, FPageSize);
            if (writing ? journal->OpenForWriting() : journal->OpenForReading())
                content = journal->Load();
        }
        const bool belongs = content.Valid && JournalBelongs(content);
        if (belongs && content.Transactions > 0) {
            FRecovered = content.Transactions;
            for (auto& [pageNo, image] : content.Images) {
                FCommittedBytes += static_cast<int64_t>(image.size());
                FCommitted[pageNo] = std::move(image);
            }
        }
        LoadHeader();
        // A chain that ends before the container's pages in use (two parts exchanged: the chain
        // still ends, but early, and its later parts stand where others belong) is read as far
        // as it goes and never written, nor is its journal put into place.
        if (!FReadOnly && !FWriteProtected && !ChainHoldsPagesInUse()) {
            FReadOnly = true;
            writing = false;
        }
        if (!writing) {
            // A container read through its journal: the journal's file is not needed any more.
            if (journal)
                journal->Close(!journalExisted);
            if (FInMemory && !FReadOnly && !FWriteProtected) {
                WriteInPlace(FCommitted);
                FCommitted.clear();
                FCommittedBytes = 0;
            }
            return;
        }
        if (!journal || !journal->IsOpen())
            throw platform::EFCreateError("Cannot create file \"" + JournalName(FFileName) + "\"");
        FJournal = std::move(journal);
        FJournal->SetPrepareSpace(FPolicy == TQSFSFlushPolicy::EveryChange);
        FJournal->SetWriteBack(FPolicy != TQSFSFlushPolicy::Never);
        if (FRecovered > 0) {
            Checkpoint();
        } else if (!belongs || content.Version != TQSFSJournal::Version) {
            // A journal of another state (or none, or an empty one of an earlier version): a
            // new generation for this one. Frames it held are cut off by a reset that reaches
            // the device before anything follows.
            StartGeneration(content.NextSequence, FPolicy != TQSFSFlushPolicy::Never && content.Valid);
        } else {
            FBaseSize = FFile->GetSize();
        }
        return;
    }
    if (!writing)
        return;
    FJournal = std::make_unique<TQSFSJournal>(FFileName, FPageSize);
    FJournal->SetPrepareSpace(FPolicy == TQSFSFlushPolicy::EveryChange);
        FJournal->SetWriteBack(FPolicy != TQSFSFlushPolicy::Never);
    if (!FJournal->OpenForWriting())
        throw platform::EFCreateError("Cannot create file \"" + JournalName(FFileName) + "\"");
    StartGeneration(0, FPolicy != TQSFSFlushPolicy::Never);
}

bool TPageFileManager::ChainHoldsPagesInUse()
{
    try {
        const TFreeSpaceManager maps(*this, false);
        return static_cast<int64_t>(maps.HighestPageInUse()) < StoredPages();
    } catch (const platform::Exception&) {
        // Maps that do not load are the container's own load to report.
        return true;
    }
}

void TPageFileManager::SetFlushPolicy(TQSFSFlushPolicy policy)
{
    FPolicy = policy;
    FFile->SetSyncOnFlush(policy != TQSFSFlushPolicy::Never);
    if (FJournal) {
        FJournal->SetPrepareSpace(policy == TQSFSFlushPolicy::EveryChange);
        FJournal->SetWriteBack(policy != TQSFSFlushPolicy::Never);
    }
}

void TPageFileManager::CloseJournal(bool scrub)
{
    if (!FJournal)
        return;
    Checkpoint();
    // What the container grew ahead and did not fill (here, or in a process that was killed)
    // leaves the file again: no page lies there.
    const int64_t pages = static_cast<int64_t>(FHeader.TotalPages()) * FPageSize;
    if (!FReadOnly && !FWriteProtected && FFile->GetSize() > pages)
        FFile->SetSize(pages);
    FJournal->Close(true, scrub);
    FJournal.reset();
    std::vector<std::vector<uint8_t>>().swap(FSpares);
    FSpareBytes = 0;
    std::vector<uint8_t>().swap(FRunBuffer);
}

void TPageFileManager::ReopenJournal()
{
    if (!FJournal && !FInMemory && !FReadOnly && !FWriteProtected)
        OpenJournal(true);
}

void TPageFileManager::DropJournal()
{
    if (!FJournal)
        return;
    // Images the journal holds come back into memory before it goes.
    if (FReleasedBytes > 0)
        for (const auto& entry : FFrames)
            HoldCommitted(entry.first);
    ForgetFrames();
    FJournal->Close(true);
    FJournal.reset();
}

void TPageFileManager::LoadHeader()
{
    const int64_t got = ReadStored(0, FHeader.Bytes.data(), QSFSHeaderSize);
    if (got < QSFSHeaderSize)
        FHeader.Bytes.fill(0);
    // Beyond the checksum, the geometry must be one the managers can work with, in 64-bit
    // arithmetic: the bitmap sizes below hold 8 bits per data byte.
    const int64_t pageSize = FHeader.PageSize();
    const int64_t perExtent = FHeader.PagesPerExtent();
    const bool valid = got == QSFSHeaderSize && FHeader.SignatureValid()
        && FHeader.StoredChecksum() == FHeader.ComputeChecksum()
        && pageSize >= QSFSPageHeaderSize + QSFSDirItemSize && pageSize <= QSFSMaxPageSize && perExtent >= 1
        && perExtent <= 8 * (pageSize - QSFSPageHeaderSize) && FHeader.PagesBeforeFirstExtent() == 1
        && FHeader.TotalPages() >= 1 && FHeader.GAMPageCount() >= 0 && FHeader.PFSPageCount() >= 0
        && FHeader.DirPageCount() >= 0 && FHeader.DirItemCount() >= 0 && FHeader.Bytes[224] <= 1
        && (FHeader.DirPageCount() == 0 || FHeader.FirstDirPage() >= 1)
        && FHeader.FirstDirPage() < FHeader.TotalPages();
    if (!valid)
        Raise("TQSingleFileSystem.LoadHeader - Invalid QSFS file, header is corrupted.");
    CheckBitmapGeometry(pageSize, perExtent);
    FPageSize = FHeader.PageSize();
}

void TPageFileManager::SaveHeader()
{
    if (FReadOnly || FWriteProtected)
        return;
    FHeader.UpdateChecksum();
    ++FChangeCount;
    if (FInTransaction) {
        FHeaderDirty = true;
        return;
    }
    BeginTransaction();
    FHeaderDirty = true;
    if (!CommitTransaction())
        throw platform::EWriteError("TPageFileManager.SaveHeader - Stream write error");
}

int64_t TPageFileManager::ReadStored(int32_t pageNo, uint8_t* bytes, int32_t length)
{
    const std::vector<uint8_t>* image = nullptr;
    if (pageNo == 0 && FHeaderDirty && FInTransaction) {
        std::memcpy(bytes, FHeader.Bytes.data(), static_cast<size_t>(std::min(length, QSFSHeaderSize)));
        return std::min(length, QSFSHeaderSize);
    }
    auto found = FPending.find(pageNo);
    if (found != FPending.end()) {
        image = &found->second;
    } else if ((found = FCommitted.find(pageNo)) != FCommitted.end()) {
        image = &CommittedImage(pageNo, found->second);
    }
    const auto have = image == nullptr ? 0 : static_cast<int32_t>(std::min<size_t>(image->size(), length));
    int64_t got = have;
    if (have < length && FReadAhead) {
        const int64_t offset = PageOffset(pageNo);
        if (offset < FAheadOffset
            || offset + length > FAheadOffset + static_cast<int64_t>(FAheadBytes.size())) {
            const int64_t want = std::min(
                std::max<int64_t>(std::min(FAheadWindow, FAheadBudget), length), FFile->GetSize() - offset);
            FAheadBudget -= std::min(FAheadBudget, std::max<int64_t>(want, 0));
            FAheadOffset = offset;
            FAheadBytes.resize(static_cast<size_t>(std::max<int64_t>(want, 0)));
            FFile->SetPosition(offset);
            const int64_t read = FAheadBytes.empty() ? 0 : FFile->Read(FAheadBytes.data(), want);
            FAheadBytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
        }
        const int64_t available = FAheadOffset + static_cast<int64_t>(FAheadBytes.size()) - offset;
        got = std::max(
            std::min<int64_t>(length, std::max<int64_t>(available, 0)), static_cast<int64_t>(have));
        if (offset >= FAheadOffset && available > 0)
            std::memcpy(bytes, FAheadBytes.data() + (offset - FAheadOffset),
                static_cast<size_t>(std::min<int64_t>(length, available)));
    } else if (have < length) {
        FFile->SetPosition(PageOffset(pageNo));
        const int64_t read = FFile->Read(bytes, length);
        got = std::max(read, static_cast<int64_t>(have));
        if (FInTransaction && have == 0 && read == length && length <= FPageSize) {
            constexpr size_t kept = 4;
            if (FReadInPlace.size() == kept)
                FReadInPlace.erase(FReadInPlace.begin());
            FReadInPlace.emplace_back(pageNo, std::vector<uint8_t>(bytes, bytes + length));
        }
    }
    if (have > 0)
        std::memcpy(bytes, image->data(), static_cast<size_t>(have));
    return got;
}

void TPageFileManager::SetReadAhead(bool value, int64_t window, int64_t budget)
{
    FReadAhead = value;
    FAheadWindow = window;
    FAheadBudget = budget;
    FAheadOffset = 0;
    std::vector<uint8_t>().swap(FAheadBytes);
}

// The page's header and its data go into the image as they are, without a buffer between.
bool TPageFileManager::StoreImage(
    int32_t pageNo, const uint8_t* head, int32_t headLength, const uint8_t* data, int32_t dataLength)
{
    ++FChangeCount;
    const bool single = !FInTransaction;
    if (single)
        BeginTransaction();
    std::vector<uint8_t>& image = FPending[pageNo];
    if (image.capacity() == 0)
        TakeSpare(image);
    OverlayImage(image, head, headLength, data, dataLength);
    return single ? CommitTransaction() : true;
}

void TPageFileManager::TakeSpare(std::vector<uint8_t>& image)
{
    if (FSpares.empty())
        return;
    image.swap(FSpares.back());
    image.clear();
    FSpares.pop_back();
    FSpareBytes -= static_cast<int64_t>(image.capacity());
}

const std::vector<uint8_t>& TPageFileManager::CommittedImage(int32_t pageNo, const std::vector<uint8_t>& held)
{
    if (FReleasedBytes == 0)
        return held;
    const auto frames = FFrames.find(pageNo);
    if (frames == FFrames.end() || !frames->second.Released)
        return held;
    RebuildCommitted(pageNo, FRestored);
    return FRestored;
}

// The image is the page's base (what it is in place, zeros past the stream's size when the
// generation began), with the runs of each of its frames laid over it in order: what the
// journal itself holds for the page.
void TPageFileManager::RebuildCommitted(int32_t pageNo, std::vector<uint8_t>& image)
{
    const TCommittedFrames& frames = FFrames.at(pageNo);
    StreamBytes(PageOffset(pageNo), frames.Length, FBaseSize, image);
    for (const TQSFSFrameRef& frame : frames.Frames)
        FJournal->ApplyFrame(frame, PageOffset(pageNo), image);
    if (image.size() != static_cast<size_t>(frames.Length))
        throw platform::EReadError("TPageFileManager - the journal's image of a page has another length");
}

void TPageFileManager::HoldCommitted(int32_t pageNo)
{
    const auto frames = FFrames.find(pageNo);
    if (frames == FFrames.end() || !frames->second.Released)
        return;
    std::vector<uint8_t> image;
    TakeSpare(image);
    RebuildCommitted(pageNo, image);
    FCommitted[pageNo].swap(image);
    frames->second.Released = false;
    FReleasedBytes -= frames->second.Length;
}

void TPageFileManager::ReleaseCommitted()
{
    while (FCommittedBytes - FReleasedBytes > FResidentLimit && !FCommitOrder.empty()) {
        const auto [pageNo, stamp] = FCommitOrder.front();
        FCommitOrder.pop_front();
        const auto frames = FFrames.find(pageNo);
        const auto image = FCommitted.find(pageNo);
        if (frames == FFrames.end() || !frames->second.Whole || frames->second.Released
            || frames->second.Stamp != stamp
            || frames->second.Frames.size() > static_cast<size_t>(std::max(FFramesToRebuild, 0))
            || image == FCommitted.end() || image->second.size() != static_cast<size_t>(frames->second.Length))
            continue;
        frames->second.Released = true;
        FReleasedBytes += frames->second.Length;
        KeepSpare(image->second);
        std::vector<uint8_t>().swap(image->second);
    }
}

// Keeps the page-sized buffers of the images (which are left empty) for new images.
void TPageFileManager::KeepSpares(TImages& images)
{
    for (auto& entry : images)
        KeepSpare(entry.second);
}

void TPageFileManager::ClearPending()
{
    KeepSpares(FPending);
    // Clearing wipes every bucket the map ever had: after a transaction of thousands of pages
    // each later one of a few pages would pay for all of them (the table's whole size, once a
    // table was written in one transaction). The buckets go with a large transaction.
    if (FPending.bucket_count() > PendingBucketsKept)
        TImages().swap(FPending);
    else
        FPending.clear();
}

void TPageFileManager::KeepSpare(std::vector<uint8_t>& buffer)
{
    const auto capacity = static_cast<int64_t>(buffer.capacity());
    if (capacity < FPageSize || capacity > 2 * static_cast<int64_t>(FPageSize)
        || FSpareBytes + capacity > CheckpointImageBytes)
        return;
    FSpareBytes += capacity;
    FSpares.emplace_back().swap(buffer);
}

void TPageFileManager::BeginTransaction()
{
    if (FInTransaction)
        Raise("TPageFileManager.BeginTransaction - a transaction is open.");
    FInTransaction = true;
    FHeaderDirty = false;
    FHeaderBefore = FHeader;
    FTruncateBefore = FTruncate;
    FFileSizeBefore = FFile->GetSize();
}

void TPageFileManager::RollbackTransaction()
{
    if (!FInTransaction)
        return;
    ClearPending();
    FReadInPlace.clear();
    FHeader = FHeaderBefore;
    FTruncate = FTruncateBefore;
    FHeaderDirty = false;
    FInTransaction = false;
    // What the transaction grew the file by goes with it: a refused growth gives its space back
    // now, not when the container closes.
    const int64_t keep = std::max(FFileSizeBefore, static_cast<int64_t>(FHeader.TotalPages()) * FPageSize);
    if (!FReadOnly && !FWriteProtected && FFile->GetSize() > keep) {
        try {
            FFile->SetSize(keep);
        } catch (const std::exception&) {
            // the bytes stay until the container closes, as before
        }
    }
}

bool TPageFileManager::CommitTransaction(bool wait)
{
    if (!FInTransaction)
        return true;
    FLastError = 0;
    if (FHeaderDirty)
        OverlayImage(FPending[0], FHeader.Bytes.data(), QSFSHeaderSize);
    if (FPending.empty()) {
        FReadInPlace.clear();
        FInTransaction = false;
        return true;
    }
    try {
        if (FJournal) {
            // A page the transaction changes is journalled against its committed image.
            if (FReleasedBytes > 0)
                for (const auto& entry : FPending)
                    HoldCommitted(entry.first);
            std::vector<TQSFSJournalImage> images;
            images.reserve(FPending.size());
            for (const auto& [pageNo, image] : FPending)
                images.push_back({pageNo, image.data(), static_cast<int32_t>(image.size()), nullptr});
            // In page order: a checkpoint and a reader of the journal go forward through the file.
            std::sort(images.begin(), images.end(),
                [](const TQSFSJournalImage& a, const TQSFSJournalImage& b) { return a.PageNo < b.PageNo; });
            // A page the generation changes for the first time (or further than before) records
            // what it is in place: the journal then belongs to this state of the container only.
            // Only what differs from the page as the generation holds it is journalled: its
            // previous image over what is in place.
            std::vector<TQSFSJournalBase> bases;
            FReferences.resize(std::max(FReferences.size(), images.size()));
            for (size_t i = 0; i < images.size(); ++i) {
                TQSFSJournalImage& image = images[i];
                const auto based = FBased.find(image.PageNo);
                const auto previous = FCommitted.find(image.PageNo);
                if (based != FBased.end() && based->second >= image.Length && previous != FCommitted.end()
                    && previous->second.size() >= static_cast<size_t>(image.Length)) {
                    image.Previous = &previous->second;
                    continue;
                }
                // A page past the stream's size when the generation began is zeros in place:
                // nothing to read, and its runs are those of its bytes that are not zero.
                const int64_t offset = PageOffset(image.PageNo);
                if (previous == FCommitted.end() && offset >= std::min(FBaseSize, FFile->GetSize())) {
                    bases.push_back({image.PageNo, RegionPrint(offset, image.Length, FBaseSize)});
                    image.Previous = nullptr;
                    continue;
                }
                std::vector<uint8_t>& reference = FReferences[i];
                bases.push_back({image.PageNo, RegionPrint(offset, image.Length, FBaseSize, &reference)});
                if (previous != FCommitted.end())
                    OverlayImage(reference, previous->second.data(), static_cast<int32_t>(previous->second.size()));
                image.Previous = &reference;
            }
            const bool appended = FJournal->Append(bases, images, &FPlaced);
            // The buffers of a few pages are kept for the next transaction, not those of a large one.
            if (FReferences.size() > 16)
                FReferences.resize(16);
            if (!appended) {
                FLastError = sfeWriteData;
                RollbackTransaction();
                return false;
            }
            if (FPolicy == TQSFSFlushPolicy::EveryChange && wait) {
                try {
                    FJournal->Sync();
                } catch (const platform::Exception&) {
                    FJournal->CutLast();
                    throw;
                }
            }
            for (const TQSFSJournalBase& base : bases) {
                int32_t length = 0;
                for (const int32_t piece : base.Print.PieceLengths)
                    length += piece;
                FBased[base.PageNo] = length;
            }
            // Only a page whose every frame of the generation is known can be let go of (not one
            // that came from a journal read at the open).
            for (const auto& entry : FPending)
                if (!FFrames.contains(entry.first))
                    FFrames[entry.first].Whole = !FCommitted.contains(entry.first);
            for (auto& [pageNo, image] : FPending) {
                std::vector<uint8_t>& committed = FCommitted[pageNo];
                FCommittedBytes += static_cast<int64_t>(image.size()) - static_cast<int64_t>(committed.size());
                if (committed.size() <= image.size())
                    committed.swap(image);
                else
                    OverlayImage(committed, image.data(), static_cast<int32_t>(image.size()));
            }
            // Where the journal holds each page, so that its image need not stay in memory.
            ++FCommitStamp;
            for (size_t i = 0; i < images.size() && i < FPlaced.size(); ++i) {
                const int32_t pageNo = images[i].PageNo;
                TCommittedFrames& frames = FFrames[pageNo];
                frames.Frames.push_back(FPlaced[i]);
                frames.Length = static_cast<int32_t>(FCommitted[pageNo].size());
                frames.Stamp = FCommitStamp;
                FCommitOrder.emplace_back(pageNo, FCommitStamp);
            }
            ReleaseCommitted();
        } else {
            WriteInPlace(FPending);
        }
    } catch (const platform::Exception&) {
        FLastError = sfeWriteData;
        RollbackTransaction();
        return false;
    }
    ClearPending();
    FReadInPlace.clear();
    FHeaderDirty = false;
    FInTransaction = false;
    return true;
}

void TPageFileManager::WriteInPlace(const TImages& images, bool writeBack)
{
    FReadInPlace.clear();
    std::vector<int32_t> order;
    order.reserve(images.size());
    for (const auto& entry : images)
        order.push_back(entry.first);
    std::sort(order.begin(), order.end());
    // Whole pages that follow each other go in one write, from a buffer of a quarter MiB (its
    // memory is touched once); they start on their way to the device a MiB at a time.
    constexpr size_t runLimit = 256 << 10;
    constexpr int64_t writeBackLimit = 1 << 20;
    std::vector<uint8_t>& run = FRunBuffer;
    run.clear();
    int64_t runStart = 0;
    // The stretch written since the last start of write-back (the pages go in ascending order):
    // the flush that follows then finds most of it on the device already.
    int64_t backFrom = -1;
    int64_t backBytes = 0;
    auto startWriteBack = [&](int64_t end) {
        if (writeBack && backFrom >= 0)
            FFile->StartWriteBack(backFrom, end - backFrom);
        backFrom = -1;
        backBytes = 0;
    };
    auto writeRun = [&] {
        if (run.empty())
            return;
        const auto size = static_cast<int64_t>(run.size());
        FFile->SetPosition(runStart);
        FFile->WriteBuffer(run.data(), size);
        if (backFrom < 0)
            backFrom = runStart;
        backBytes += size;
        if (backBytes >= writeBackLimit)
            startWriteBack(runStart + size);
        run.clear();
    };
    for (const int32_t pageNo : order) {
        // The page's own bytes in place are not written yet: an image read back from the
        // journal finds its base there.
        const std::vector<uint8_t>& image
            = &images == &FCommitted ? CommittedImage(pageNo, images.at(pageNo)) : images.at(pageNo);
        const int64_t offset = PageOffset(pageNo);
        if (!run.empty() && (runStart + static_cast<int64_t>(run.size()) != offset || run.size() >= runLimit))
            writeRun();
        if (run.empty())
            runStart = offset;
        run.insert(run.end(), image.begin(), image.end());
        // A shorter image leaves the rest of its page as it is.
        if (image.size() != static_cast<size_t>(FPageSize))
            writeRun();
    }
    const int64_t end = runStart + static_cast<int64_t>(run.size());
    writeRun();
    if (backFrom >= 0)
        startWriteBack(end);
}

bool TPageFileManager::CheckpointDue() const
{
    return FCommittedBytes > CheckpointImageBytes
        || (FJournal && FJournal->FrameBytes() > CheckpointJournalBytes);
}

void TPageFileManager::Flush()
{
    if (FPolicy == TQSFSFlushPolicy::Never)
        return;
    if (FJournal) {
        if (!FJournal->Synced())
            FJournal->Sync();
    } else {
        FFile->Flush();
    }
}

void TPageFileManager::Checkpoint()
{
    if (FReadOnly || FWriteProtected)
        return;
    const bool sync = FPolicy != TQSFSFlushPolicy::Never;
    if (FJournal && FCommitted.empty() && !FTruncate)
        return;
    // The journal first: from here on the container's bytes may be anything between the
    // generation's base and its images.
    if (FJournal && sync && !FJournal->Synced())
        FJournal->Sync();
    WriteInPlace(FCommitted, sync);
    if (FTruncate && FPagesInUse) {
        const int64_t end = static_cast<int64_t>(std::max(FPagesInUse(), 1)) * FPageSize;
        if (end < FFile->GetSize())
            FFile->SetSize(end);
    }
    FTruncate = false;
    if (FJournal) {
        if (sync) {
            FFile->Flush();
            QSFSSyncFolder(platform::ExtractFileDir(FFileName));
        }
        StartGeneration(FJournal->NextSequence(), sync);
    }
    KeepSpares(FCommitted);
    FCommitted.clear();
    FCommittedBytes = 0;
    ForgetFrames();
}

void TPageFileManager::ForgetFrames()
{
    FFrames.clear();
    FCommitOrder.clear();
    FReleasedBytes = 0;
    std::vector<uint8_t>().swap(FRestored);
}

bool TPageFileManager::ReadPage(
    TPageRecord& page, int32_t pageNo, bool raw, const std::string& key, int32_t size, uint8_t expectedType)
{
    FLastError = 0;
    const std::string& keyText = key.empty() ? FKey : key;
    if (size < 0)
        size = PageDataSize();
    if (size > 0 && page.Data == nullptr)
        Raise("TPageFileManager.ReadPage - pData is nil.");
    if (size > PageDataSize() || pageNo <= 0) {
        FLastError = sfeReadHeader;
        return false;
    }
    const auto total = static_cast<size_t>(QSFSPageHeaderSize + size);
    if (FIOBuffer.size() < total)
        FIOBuffer.resize(total);
    const int64_t got = ReadStored(pageNo, FIOBuffer.data(), static_cast<int32_t>(total));
    if (got < QSFSPageHeaderSize) {
        FLastError = sfeReadHeader;
        return false;
    }
    page.DecodeHeader(FIOBuffer.data());
    if (size > 0) {
        if (got < static_cast<int64_t>(total)) {
            FLastError = sfeReadData;
            return false;
        }
        std::memcpy(page.Data, FIOBuffer.data() + QSFSPageHeaderSize, static_cast<size_t>(size));
        // An unknown checksum kind verifies nothing: such a page is damaged.
        if (page.ChecksumType > ckCRC16 || PageChecksum(page.Data, size, page.ChecksumType) != page.Checksum) {
            FLastError = sfeChecksum;
            return false;
        }
    }
    // A page of another kind, or a hole that was never written, is no page of this reader.
    if (page.PageType != expectedType) {
        FLastError = sfeChecksum;
        return false;
    }
    if (size > 0 && !raw && !DecodeBuffer(page.Data, size, keyText, page.EncryptionType)) {
        FLastError = sfeDecipher;
        return false;
    }
    return true;
}

bool TPageFileManager::WritePage(
    TPageRecord& page, int32_t pageNo, const std::string& key, int32_t size, bool raw)
{
    FLastError = 0;
    const std::string& keyText = key.empty() ? FKey : key;
    if (size < 0)
        size = PageDataSize();
    // Page 0 is the header, and pages past the total are not the container's: a damaged map
    // must never make a write land there.
    if (FReadOnly || FWriteProtected || pageNo <= 0 || pageNo >= FHeader.TotalPages() || size > PageDataSize()) {
        FLastError = sfeWriteHeader;
        return false;
    }
    const bool withData = page.Data != nullptr && size > 0;
    if (withData && !raw) {
        try {
            if (!EncodeBuffer(page.Data, size, keyText, page.EncryptionType)) {
                FLastError = sfeEncipher;
                return false;
            }
        } catch (const std::exception&) {
            FLastError = sfeEncipher;
            return false;
        }
    }
    if (withData)
        page.Checksum = PageChecksum(page.Data, size, page.ChecksumType);
    uint8_t head[QSFSPageHeaderSize];
    page.EncodeHeader(head);
    if (!StoreImage(pageNo, head, QSFSPageHeaderSize, withData ? page.Data : nullptr, withData ? size : 0)) {
        FLastError = withData ? sfeWriteData : sfeWriteHeader;
        return false;
    }
    return true;
}

TCipher_Rijndael& TPageFileManager::CipherFor(const std::string& key)
{
    // Each page is coded on its own from the start of the chain; only the key set-up is kept.
    if (!FCipher || FCipherKey != key) {
        FCipher = std::make_unique<TCipher_Rijndael>(key);
        FCipherKey = key;
    }
    FCipher->ResetChain();
    return *FCipher;
}

bool TPageFileManager::EncodeBuffer(
    uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType)
{
    if (encryptionType != etNone && encryptionType != etRijndael)
        Raise("TPageFileManager.EncodeBuffer - Unknown encryption type");
    return CodeBuffer(buffer, size, key, encryptionType, true);
}

bool TPageFileManager::DecodeBuffer(
    uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType)
{
    return CodeBuffer(buffer, size, key, encryptionType, false);
}

bool TPageFileManager::CodeBuffer(
    uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType, bool encipher)
{
    if (encryptionType == etNone)
        return true;
    if (encryptionType != etRijndael)
        return false;
    try {
        TCipher_Rijndael& cipher = CipherFor(key);
        if (encipher)
            cipher.EncryptBuffer(buffer, buffer, size);
        else
            cipher.DecryptBuffer(buffer, buffer, size);
        return true;
    } catch (const std::exception&) {
        FCipher.reset();
        return false;
    }
}

bool TPageFileManager::AddPages(int32_t count, bool saveHeader)
{
    const int64_t size = (static_cast<int64_t>(count) + FHeader.TotalPages()) * FPageSize;
    if (FReadOnly || FWriteProtected || count < 0
        || static_cast<int64_t>(count) + FHeader.TotalPages() > INT32_MAX)
        return false;
    try {
        // Growing ahead of the transaction reserves the space now, so that a full volume
        // shows here; the new pages belong to no state until the header that counts them lands.
        if (FFile->GetSize() < size && !GrowAhead(size)) {
            FFile->SetSize(size);
            if (FFile->GetSize() != size)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    FHeader.SetTotalPages(FHeader.TotalPages() + count);
    ++FChangeCount;
    if (saveHeader)
        SaveHeader();
    return true;
}

// A container that grows page by page (a table's records, BLOB blocks) would have its file
// reserved anew at every commit: past a MiB the file grows in steps of an eighth of the pages,
// at most 8 MiB. The bytes beyond the header's pages are zeros and belong to no page: every
// reader of the stream takes them as such (a page there is zeros in place, the free-space
// maps and the directory count only the header's pages), and the container is cut back to its
// pages when it closes. A step that the volume cannot take, or that would start another part
// file, is left for the exact growth.
bool TPageFileManager::GrowAhead(int64_t size)
{
    constexpr int64_t from = int64_t {1} << 20;
    constexpr int64_t most = int64_t {8} << 20;
    const int64_t have = FFile->GetSize();
    if (FInMemory || have < from)
        return false;
    const int64_t step = std::clamp(have / 8, from, most) / FPageSize * FPageSize;
    int64_t target = (size + step - 1) / step * step;
    int64_t parts = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(FFile->PartCount()), FFile->DataPerPart(), &parts))
        parts = INT64_MAX;
    parts -= FFile->Base();
    target = std::min(target, (parts - 1) / FPageSize * FPageSize);
    if (target <= size)
        return false;
    try {
        FFile->SetSize(target);
        if (FFile->GetSize() == target)
            return true;
    } catch (const std::exception&) {
        // the exact growth tries on its own
    }
    if (FFile->GetSize() != have)
        FFile->SetSize(have);
    return false;
}

int64_t TPageFileManager::GetFreeSpace() const
{
    if (FInMemory)
        return static_cast<int64_t>(platform::GetMemoryStatus().AvailPhys);
    const int64_t free = platform::GetFreeDiskSpace(FFileName);
    return free < 0 ? 0 : free;
}

int64_t TPageFileManager::StoredPages() const
{
    int64_t pages = (FFile->GetSize() + FPageSize - 1) / FPageSize;
    for (const TImages* images : {&FCommitted, &FPending})
        for (const auto& entry : *images)
            pages = std::max<int64_t>(pages, static_cast<int64_t>(entry.first) + 1);
    return pages;
}

bool TPageFileManager::RenameFile(const std::string& newName)
{
    return FFile->RenameFile(newName);
}

bool TPageFileManager::DeleteFile()
{
    return FFile->DeleteAllParts();
}

// ---------------------------------------------------------------------------------------------
// TFreeSpaceManager

enum { mapPFS = 0, mapGAM = 1, mapSGAM = 2 };

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& pages, bool salvage)
    : FPages(pages)
    , FPFSPages(0, 10, 10)
    , FGAMPages(0, 10, 10)
{
    TQSFSHeader& header = pages.Header();
    FD = pages.PageDataSize();
    FE = header.PagesPerExtent();
    CheckBitmapGeometry(pages.PageSize(), FE);
    const TBitmapGeometry geometry = BitmapGeometry(pages.PageSize(), FE);
    FPB = static_cast<int32_t>(geometry.PB);
    FEP = static_cast<int32_t>(geometry.EP);
    FGB = static_cast<int32_t>(geometry.GB);
    FEG = static_cast<int32_t>(geometry.EG);
    // The bitmap pages are placed as the extents need them, so their counts follow from the
    // extent count exactly, and the last of them lies inside what the container stores.
    auto pagesFor = [](int64_t extents, int64_t perPage) { return (extents + perPage - 1) / perPage; };
    auto lastBitmapPage = [&](int64_t extents) {
        if (extents == 0)
            return int64_t {0};
        const int64_t lastPFS = 1 + (pagesFor(extents, FEP) - 1) * FEP * FE;
        const int64_t lastSGAM = 3 + (pagesFor(extents, FEG) - 1) * FEG * FE;
        return std::max(lastPFS, lastSGAM);
    };
    const int64_t stored = pages.StoredPages();
    int64_t extents = (static_cast<int64_t>(header.TotalPages()) - 1) / FE;
    if (lastBitmapPage(extents) >= stored) {
        if (!salvage)
            Raise("TFreeSpaceManager.Create - the free-space maps lie beyond the end of the file.");
        // Only what the file holds can be salvaged: the extents up to its end.
        extents = std::max<int64_t>(0, (stored - 1 + FE - 1) / FE);
        while (extents > 0 && lastBitmapPage(extents) >= stored)
            --extents;
        header.SetTotalPages(static_cast<int32_t>(1 + extents * FE));
        FDamaged = true;
    }
    FExtentCount = static_cast<int32_t>(extents);
    if (header.PFSPageCount() != pagesFor(extents, FEP) || header.GAMPageCount() != pagesFor(extents, FEG)) {
        if (!salvage)
            Raise(header.PFSPageCount() != pagesFor(extents, FEP)
                    ? "TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!"
                    : "TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
        // The counts follow from the extents; Rebuild fills the bitmaps.
        header.SetPFSPageCount(static_cast<int32_t>(pagesFor(extents, FEP)));
        header.SetGAMPageCount(static_cast<int32_t>(pagesFor(extents, FEG)));
        FDamaged = true;
    }
    SetupPageLists();
    if (FDamaged)
        return;
    try {
        LoadPFS();
        LoadGAM();
    } catch (const platform::Exception&) {
        if (!salvage)
            throw;
        FDamaged = true;
    }
    CountExtents();
}

void TFreeSpaceManager::SetupPageLists()
{
    FFirstCandidate = 0;
    const TQSFSHeader& header = FPages.Header();
    FPFSPages.SetSize(0);
    FGAMPages.SetSize(0);
    for (int32_t k = 0; k < header.PFSPageCount(); ++k)
        FPFSPages.Add(static_cast<int32_t>(1 + static_cast<int64_t>(k) * FEP * FE));
    for (int32_t k = 0; k < header.GAMPageCount(); ++k)
        FGAMPages.Add(static_cast<int32_t>(2 + static_cast<int64_t>(k) * FEG * FE));
    FMaps[mapPFS].assign(static_cast<size_t>(header.PFSPageCount()) * static_cast<size_t>(FPB), 0xFF);
    FMaps[mapGAM].assign(static_cast<size_t>(header.GAMPageCount()) * static_cast<size_t>(FGB), 0xFF);
    FMaps[mapSGAM].assign(static_cast<size_t>(header.GAMPageCount()) * static_cast<size_t>(FGB), 0x00);
}

void TFreeSpaceManager::LoadPFS()
{
    TPageRecord page;
    for (int32_t k = 0; k < FPFSPages.Count(); ++k) {
        page.Data = FMaps[mapPFS].data() + static_cast<size_t>(k) * static_cast<size_t>(FPB);
        if (!FPages.ReadPage(page, FPFSPages[k], false, {}, FPB, ptPFS))
            Raise("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " + PageNoText(FPFSPages[k]));
    }
}

void TFreeSpaceManager::LoadGAM()
{
    TPageRecord page;
    for (int32_t k = 0; k < FGAMPages.Count(); ++k) {
        const int32_t g = FGAMPages[k];
        const size_t offset = static_cast<size_t>(k) * static_cast<size_t>(FGB);
        page.Data = FMaps[mapGAM].data() + offset;
        if (!FPages.ReadPage(page, g, false, {}, FGB, ptGAM))
            Raise("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " + PageNoText(g));
        page.Data = FMaps[mapSGAM].data() + offset;
        if (!FPages.ReadPage(page, g + 1, false, {}, FGB, ptSGAM))
            Raise("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " + PageNoText(g));
    }
}

void TFreeSpaceManager::SavePFS(const TIntegerArray& flags)
{
    if (flags.Count() != FPFSPages.Count())
        Raise("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
    TPageRecord page;
    std::vector<uint8_t> buffer(static_cast<size_t>(FPB));
    for (int32_t k = 0; k < flags.Count(); ++k) {
        if (flags[k] != 1)
            continue;
        std::memcpy(buffer.data(), FMaps[mapPFS].data() + static_cast<size_t>(k) * static_cast<size_t>(FPB),
            buffer.size());
        page.Link = -1;
        page.PageType = ptPFS;
        page.EncryptionType = etNone;
        page.ChecksumType = ckXor;
        page.Data = buffer.data();
        if (!FPages.WritePage(page, FPFSPages[k], {}, FPB))
            Raise("TFreeSpaceManager.SavePFS - can not save page, pageNo = " + PageNoText(FPFSPages[k]));
    }
}

void TFreeSpaceManager::SaveGAM(const TIntegerArray& flags)
{
    if (flags.Count() != FGAMPages.Count())
        Raise("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
    TPageRecord page;
    std::vector<uint8_t> buffer(static_cast<size_t>(FGB));
    for (int32_t k = 0; k < flags.Count(); ++k) {
        if (flags[k] != 1)
            continue;
        const int32_t g = FGAMPages[k];
        const size_t offset = static_cast<size_t>(k) * static_cast<size_t>(FGB);
        for (int map = mapGAM; map <= mapSGAM; ++map) {
            std::memcpy(buffer.data(), FMaps[map].data() + offset, buffer.size());
            page.Link = -1;
            page.PageType = map == mapGAM ? ptGAM : ptSGAM;
            page.EncryptionType = etNone;
            page.ChecksumType = ckXor;
            page.Data = buffer.data();
            if (!FPages.WritePage(page, map == mapGAM ? g : g + 1, {}, FGB))
                Raise(std::string(map == mapGAM
                              ? "TFreeSpaceManager.SaveGAM - can not save page, pageNo = "
                              : "TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = ")
                    + PageNoText(g));
        }
    }
}

bool TFreeSpaceManager::Bit(int map, int64_t n) const
{
    const auto byte = static_cast<size_t>(n >> 3);
    if (n < 0 || byte >= FMaps[map].size())
        return false;
    return (FMaps[map][byte] >> (n & 7) & 1) != 0;
}

void TFreeSpaceManager::SetBit(int map, int64_t n, bool value)
{
    const auto byte = static_cast<size_t>(n >> 3);
    if (n < 0 || byte >= FMaps[map].size())
        return;
    uint8_t& b = FMaps[map][byte];
    if (FUndo.Active && byte < FUndo.MapSizes[map])
        FUndo.Bytes.push_back({static_cast<uint8_t>(map), static_cast<int64_t>(byte), b});
    const auto mask = static_cast<uint8_t>(1u << (n & 7));
    b = value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    if (value && map != mapPFS && n < FFirstCandidate)
        FFirstCandidate = static_cast<int32_t>(n);
}

bool TFreeSpaceManager::PageFree(int32_t pageNo) const
{
    return Bit(mapPFS, static_cast<int64_t>(pageNo) - 1);
}

void TFreeSpaceManager::CountExtents()
{
    FFreeExtents = 0;
    FMixedExtents = 0;
    for (int32_t j = 0; j < FExtentCount; ++j) {
        FFreeExtents += Bit(mapGAM, j) ? 1 : 0;
        FMixedExtents += Bit(mapSGAM, j) ? 1 : 0;
    }
}

void TFreeSpaceManager::BeginUndo()
{
    const TQSFSHeader& header = FPages.Header();
    FUndo.Active = true;
    FUndo.Bytes.clear();
    for (int map = 0; map < 3; ++map)
        FUndo.MapSizes[map] = FMaps[map].size();
    FUndo.ExtentCount = FExtentCount;
    FUndo.FreeExtents = FFreeExtents;
    FUndo.MixedExtents = FMixedExtents;
    FUndo.PFSPageCount = header.PFSPageCount();
    FUndo.GAMPageCount = header.GAMPageCount();
    FUndo.TotalPages = header.TotalPages();
    FUndo.PFSPagesCount = FPFSPages.Count();
    FUndo.GAMPagesCount = FGAMPages.Count();
}

void TFreeSpaceManager::Rollback()
{
    if (!FUndo.Active)
        return;
    for (auto it = FUndo.Bytes.rbegin(); it != FUndo.Bytes.rend(); ++it)
        FMaps[it->Map][static_cast<size_t>(it->Index)] = it->Old;
    for (int map = 0; map < 3; ++map)
        FMaps[map].resize(FUndo.MapSizes[map]);
    FExtentCount = FUndo.ExtentCount;
    FFirstCandidate = 0;
    FFreeExtents = FUndo.FreeExtents;
    FMixedExtents = FUndo.MixedExtents;
    TQSFSHeader& header = FPages.Header();
    header.SetPFSPageCount(FUndo.PFSPageCount);
    header.SetGAMPageCount(FUndo.GAMPageCount);
    header.SetTotalPages(FUndo.TotalPages);
    FPFSPages.SetSize(FUndo.PFSPagesCount);
    FGAMPages.SetSize(FUndo.GAMPagesCount);
    FUndo.Active = false;
    FUndo.Bytes.clear();
}

void TFreeSpaceManager::TakePages(int32_t extent, int32_t count, TIntegerArray& list, bool wholeExtents,
    TIntegerArray& pfsFlags, TIntegerArray& gamFlags)
{
    const int64_t first = static_cast<int64_t>(extent) * FE;
    const int64_t last = first + FE - 1;
    for (int64_t s = first; s <= last && list.Count() < count; ++s) {
        if (!Bit(mapPFS, s))
            continue;
        pfsFlags[extent / FEP] = 1;
        SetBit(mapPFS, s, false);
        list.Add(static_cast<int32_t>(s + 1));
        if (s == first) {
            if (FFreeExtents > 0 && Bit(mapGAM, extent) && !Bit(mapSGAM, extent))
                --FFreeExtents;
            SetBit(mapGAM, extent, false);
            if (wholeExtents) {
                if (Bit(mapSGAM, extent))
                    --FMixedExtents;
                SetBit(mapSGAM, extent, false);
            } else if (!Bit(mapSGAM, extent)) {
                SetBit(mapSGAM, extent, true);
                ++FMixedExtents;
            }
            gamFlags[extent / FEG] = 1;
        }
        if (s == last) {
            if (Bit(mapSGAM, extent))
                --FMixedExtents;
            SetBit(mapGAM, extent, false);
            SetBit(mapSGAM, extent, false);
            gamFlags[extent / FEG] = 1;
        }
    }
}

int32_t TFreeSpaceManager::AddExtents(
    int32_t need, bool wholeExtents, TIntegerArray& pfsFlags, TIntegerArray& gamFlags)
{
    TQSFSHeader& header = FPages.Header();
    int64_t x = FExtentCount;
    int64_t gained = 0;
    do {
        const bool pfsFull = x == static_cast<int64_t>(FEP) * header.PFSPageCount();
        const bool gamFull = x == static_cast<int64_t>(FEG) * header.GAMPageCount();
        if (!pfsFull && !gamFull) {
            // Bits past the last extent may be left over from a growth that never reached the
            // header, so a new extent is set free explicitly.
            for (int64_t s = x * FE; s < x * FE + FE; ++s)
                SetBit(mapPFS, s, true);
            SetBit(mapGAM, x, true);
            SetBit(mapSGAM, x, false);
            pfsFlags[static_cast<int32_t>(x / FEP)] = 1;
            gamFlags[static_cast<int32_t>(x / FEG)] = 1;
            gained += FE;
            ++FFreeExtents;
            ++x;
            continue;
        }
        const int64_t c = x * FE;
        int32_t placed = 1;
        header.SetPFSPageCount(header.PFSPageCount() + 1);
        FMaps[mapPFS].resize(FMaps[mapPFS].size() + static_cast<size_t>(FPB), 0xFF);
        FPFSPages.Add(FPFSPages.Count() == 0 ? 1 : FPFSPages[FPFSPages.Count() - 1] + FEP * FE);
        pfsFlags.Add(1);
        SetBit(mapPFS, c, false);
        if (gamFull) {
            header.SetGAMPageCount(header.GAMPageCount() + 1);
            FMaps[mapGAM].resize(FMaps[mapGAM].size() + static_cast<size_t>(FGB), 0xFF);
            FMaps[mapSGAM].resize(FMaps[mapSGAM].size() + static_cast<size_t>(FGB), 0x00);
            SetBit(mapPFS, c + 1, false);
            SetBit(mapPFS, c + 2, false);
            FGAMPages.Add(FGAMPages.Count() == 0 ? 2 : FGAMPages[FGAMPages.Count() - 1] + FEG * FE);
            gamFlags.Add(1);
            placed = 3;
        }
        const int64_t n = placed / FE + (placed % FE > 0 ? 1 : 0);
        for (int64_t k = x; k <= x + n - 2; ++k) {
            SetBit(mapGAM, k, false);
            SetBit(mapSGAM, k, false);
        }
        const int64_t lastExtent = x + n - 1;
        SetBit(mapGAM, lastExtent, false);
        if (placed % FE == 0) {
            SetBit(mapSGAM, lastExtent, false);
        } else {
            SetBit(mapSGAM, lastExtent, true);
            ++FMixedExtents;
            if (!wholeExtents)
                gained += FE - placed % FE;
        }
        for (int64_t k = x; k <= lastExtent; ++k)
            gamFlags[static_cast<int32_t>(k / FEG)] = 1;
        x += n;
    } while (gained < need);
    const auto appended = static_cast<int32_t>(x - FExtentCount);
    FExtentCount = static_cast<int32_t>(x);
    return appended;
}

bool TFreeSpaceManager::GetPages(int32_t count, int32_t nearPage, TIntegerArray& list, bool wholeExtents)
{
    list.SetSize(0);
    if (count <= 0)
        return true;
    BeginUndo();
    try {
        TIntegerArray pfsFlags(FPFSPages.Count(), 1, 10);
        TIntegerArray gamFlags(FGAMPages.Count(), 1, 10);
        bool grown = false;
        int32_t j = nearPage >= 1 ? (nearPage - 1) / FE : 0;
        if (j < FExtentCount)
            TakePages(j, count, list, wholeExtents, pfsFlags, gamFlags);
        else
            j = 0;
        // Extents below the first candidate are neither free nor mixed: the scan that begins
        // at extent 0 may begin there, and passes over the extents it finds taken.
        auto scan = [&] {
            for (; j < FExtentCount && list.Count() < count; ++j) {
                const bool free = Bit(mapGAM, j);
                const bool mixed = Bit(mapSGAM, j);
                if (!free && !mixed && j == FFirstCandidate)
                    FFirstCandidate = j + 1;
                if (free || (mixed && !wholeExtents))
                    TakePages(j, count, list, wholeExtents, pfsFlags, gamFlags);
            }
        };
        if ((wholeExtents && FFreeExtents > 0)
            || (!wholeExtents && (FMixedExtents > 0 || FFreeExtents > 0))) {
            j = std::min(FFirstCandidate, FExtentCount);
            scan();
        }
        if (list.Count() < count) {
            const int32_t appended = AddExtents(count - list.Count(), wholeExtents, pfsFlags, gamFlags);
            if (appended == 0)
                Raise("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
            if (!FPages.AddPages(FE * appended, false)) {
                Rollback();
                return false;
            }
            grown = true;
            // The scan goes on from where it stood, or from the extent of NearPage when it did
            // not run; past the extents that are neither free nor mixed either way, or every
            // allocation that fills the last extent would walk all extents of the container.
            j = std::max(j, std::min(FFirstCandidate, FExtentCount));
            scan();
            if (list.Count() < count)
                Raise("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
        }
        int32_t highest = 0;
        for (int32_t i = 0; i < list.Count(); ++i)
            highest = std::max(highest, list[i]);
        const int32_t total = FPages.Header().TotalPages();
        if (highest >= total) {
            if (!FPages.AddPages(highest - total + 1, false)) {
                Rollback();
                return false;
            }
            grown = true;
        }
        // Bitmap pages first, the header last: a header never counts bitmap pages that are
        // not written yet.
        SaveGAM(gamFlags);
        SavePFS(pfsFlags);
        if (grown)
            FPages.SaveHeader();
        FUndo.Active = false;
        FUndo.Bytes.clear();
        return true;
    } catch (...) {
        Rollback();
        throw;
    }
}

void TFreeSpaceManager::FreePages(TIntegerArray& list)
{
    const int32_t total = FPages.Header().TotalPages();
    int32_t a = 0;
    for (int64_t s = static_cast<int64_t>(total) - 2; s >= 0; --s)
        if (!Bit(mapPFS, s)) {
            a = static_cast<int32_t>(s + 1);
            break;
        }
    list.Sort(false);
    int32_t b = a;
    TIntegerArray pfsFlags(FPFSPages.Count(), 1, 10);
    TIntegerArray gamFlags(FGAMPages.Count(), 1, 10);
    std::set<int32_t> touched;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const int32_t p = list[i];
        if (p >= b)
            b = p - 1;
        if (p >= total || p < 1)
            continue;
        SetBit(mapPFS, p - 1, true);
        const int32_t extent = (p - 1) / FE;
        touched.insert(extent);
        pfsFlags[extent / FEP] = 1;
    }
    for (const int32_t j : touched) {
        bool allFree = true;
        for (int64_t s = static_cast<int64_t>(j) * FE; allFree && s < static_cast<int64_t>(j) * FE + FE; ++s)
            allFree = Bit(mapPFS, s);
        if (!allFree)
            continue;
        if (Bit(mapSGAM, j))
            --FMixedExtents;
        if (!Bit(mapGAM, j))
            ++FFreeExtents;
        SetBit(mapGAM, j, true);
        SetBit(mapSGAM, j, false);
        gamFlags[j / FEG] = 1;
    }
    // Pages first, extents after: an extent is never marked free while its pages are not.
    SavePFS(pfsFlags);
    SaveGAM(gamFlags);
    // The freed pages at the end leave the file at the next checkpoint, when no state that a
    // power cut can bring back still names them.
    if (b < a)
        FPages.RequestTruncation();
}

int32_t TFreeSpaceManager::HighestPageInUse() const
{
    const int64_t area = static_cast<int64_t>(FExtentCount) * FE;
    const int64_t last = std::min<int64_t>(area, static_cast<int64_t>(FMaps[mapPFS].size()) * 8) - 1;
    for (int64_t s = last; s >= 0; --s) {
        // Whole bytes of free pages are passed over at once.
        if ((s & 7) == 7 && FMaps[mapPFS][static_cast<size_t>(s >> 3)] == 0xFF) {
            s -= 7;
            continue;
        }
        if (!Bit(mapPFS, s))
            return static_cast<int32_t>(s + 1);
    }
    return 0;
}

void TFreeSpaceManager::Rebuild(const std::vector<bool>& inUse)
{
    SetupPageLists();
    std::vector<bool> used = inUse;
    used.resize(static_cast<size_t>(FPages.Header().TotalPages()), false);
    auto mark = [&used](int32_t page) {
        if (page >= 0 && static_cast<size_t>(page) < used.size())
            used[static_cast<size_t>(page)] = true;
    };
    for (int32_t k = 0; k < FPFSPages.Count(); ++k)
        mark(FPFSPages[k]);
    for (int32_t k = 0; k < FGAMPages.Count(); ++k) {
        mark(FGAMPages[k]);
        mark(FGAMPages[k] + 1);
    }
    for (int64_t s = 0; s < static_cast<int64_t>(FExtentCount) * FE; ++s)
        SetBit(mapPFS, s, !used[static_cast<size_t>(s + 1)]);
    for (int32_t j = 0; j < FExtentCount; ++j) {
        int32_t free = 0;
        for (int64_t s = static_cast<int64_t>(j) * FE; s < static_cast<int64_t>(j) * FE + FE; ++s)
            free += Bit(mapPFS, s) ? 1 : 0;
        SetBit(mapGAM, j, free == FE);
        SetBit(mapSGAM, j, free > 0 && free < FE);
    }
    CountExtents();
}

// ---------------------------------------------------------------------------------------------
// TDIRItem

void TDIRItem::Encode(uint8_t* bytes) const
{
    std::memset(bytes, 0, QSFSDirItemSize);
    StoreLE32(bytes, static_cast<uint32_t>(FirstMapPageNo));
    StoreLE64(bytes + 4, static_cast<uint64_t>(Size));
    StoreLE64(bytes + 12, CreationTime);
    StoreLE64(bytes + 20, LastWriteTime);
    StoreLE64(bytes + 28, LastAccessTime);
    StoreLE32(bytes + 36, static_cast<uint32_t>(Attributes));
    StoreLE32(bytes + 40, static_cast<uint32_t>(ParentID));
    std::memcpy(bytes + 48, PasswordBlock.data(), QSFSPasswordBlockSize);
    bytes[220] = IsDirectory ? 1 : 0;
    bytes[221] = Deleted ? 1 : 0;
    bytes[222] = HasPassword ? 1 : 0;
    const std::string name = CutName(Name);
    std::memcpy(bytes + 224, name.data(), std::min(name.size(), std::strlen(name.c_str())));
}

TDIRItem TDIRItem::Decode(const uint8_t* bytes)
{
    TDIRItem item;
    item.FirstMapPageNo = static_cast<int32_t>(LoadLE32(bytes));
    item.Size = static_cast<int64_t>(LoadLE64(bytes + 4));
    item.CreationTime = LoadLE64(bytes + 12);
    item.LastWriteTime = LoadLE64(bytes + 20);
    item.LastAccessTime = LoadLE64(bytes + 28);
    item.Attributes = static_cast<int32_t>(LoadLE32(bytes + 36));
    item.ParentID = static_cast<int32_t>(LoadLE32(bytes + 40));
    std::memcpy(item.PasswordBlock.data(), bytes + 48, QSFSPasswordBlockSize);
    item.IsDirectory = bytes[220] != 0;
    item.Deleted = bytes[221] != 0;
    item.HasPassword = bytes[222] != 0;
    const auto* name = reinterpret_cast<const char*>(bytes + 224);
    item.Name.assign(name, strnlen(name, QSFSMaxNameLength));
    return item;
}

bool TDIRItem::Plausible(const uint8_t* bytes, int32_t itemCount)
{
    for (int i = 220; i <= 222; ++i)
        if (bytes[i] > 1)
            return false;
    const auto parent = static_cast<int32_t>(LoadLE32(bytes + 40));
    if (parent < -1 || parent >= itemCount || bytes[223] != 0 || LoadLE32(bytes + 44) != 0)
        return false;
    const auto* name = reinterpret_cast<const char*>(bytes + 224);
    const size_t length = strnlen(name, QSFSMaxNameLength + 1);
    if (length > static_cast<size_t>(QSFSMaxNameLength))
        return false;
    // Everything after the name's terminator is written as zeros.
    for (size_t i = 224 + length; i < static_cast<size_t>(QSFSDirItemSize); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Paths and masks

bool SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    size_t at = std::string::npos;
    for (size_t i = end; i-- > 0;)
        if (IsSeparator(path[i])) {
            at = i;
            break;
        }
    if (at == std::string::npos || end == 0) {
        folder.clear();
        name = path.substr(0, end);
        return false;
    }
    folder = at == 0 ? std::string(1, '\\') : path.substr(0, at);
    name = path.substr(at + 1, end - at - 1);
    return true;
}

bool StorableLastName(const std::string& path)
{
    std::string folder, name;
    SplitPath(path, folder, name);
    return StorableName(name);
}

std::string ReachableName(const std::string& name, int32_t itemNo)
{
    return StorableName(name) ? name : NumberedName(name, itemNo);
}

bool MatchesMask(const std::string& name, const std::string& pattern)
{
    if (pattern == "*.*")
        return true;
    return MaskMatch(name.c_str(), pattern.c_str());
}

// ---------------------------------------------------------------------------------------------
// TDIRArray

TDIRArray::TDIRArray()
    : FNameIndex(0, 10, 1000)
    , FParentIndex(0, 10, 1000)
{
}

void TDIRArray::SetSize(int32_t newSize)
{
    if (newSize < ItemCount())
        Raise("TDIRArray.SetSize - newSize < itemCount error.  newSize = " + std::to_string(newSize)
            + " itemCount = " + std::to_string(ItemCount()));
    if (newSize == 0) {
        FItems.clear();
        FKeys.clear();
        FNameIndex.SetSize(0);
        FParentIndex.SetSize(0);
        FDeleted.clear();
        FSearches.clear();
        FLiveCount = 0;
        return;
    }
    // The item storage grows by blocks of its own: nothing to reserve.
}

// The first position of an index at which before(item number) no longer holds.
template<class Before> int32_t IndexBound(const TIntegerArray& index, Before before)
{
    int32_t lo = 0, hi = index.Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (before(index[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The name index orders by name key, then folder, then item number; the folder index by
// folder, then item number: every live item has one exact place in each.
bool TDIRArray::NameBefore(int32_t a, int32_t b) const
{
    const int compared = FKeys[static_cast<size_t>(a)].compare(FKeys[static_cast<size_t>(b)]);
    if (compared != 0)
        return compared < 0;
    const int32_t pa = FItems[static_cast<size_t>(a)].ParentID;
    const int32_t pb = FItems[static_cast<size_t>(b)].ParentID;
    return pa < pb || (pa == pb && a < b);
}

bool TDIRArray::SameName(int32_t a, int32_t b) const
{
    return FKeys[static_cast<size_t>(a)] == FKeys[static_cast<size_t>(b)];
}

bool TDIRArray::ParentBefore(int32_t a, int32_t b) const
{
    const int32_t pa = FItems[static_cast<size_t>(a)].ParentID;
    const int32_t pb = FItems[static_cast<size_t>(b)].ParentID;
    return pa < pb || (pa == pb && a < b);
}

int32_t TDIRArray::NameLowerBound(const std::string& key, int32_t parent) const
{
    return IndexBound(FNameIndex, [&](int32_t no) {
        const int compared = FKeys[static_cast<size_t>(no)].compare(key);
        return compared < 0 || (compared == 0 && FItems[static_cast<size_t>(no)].ParentID < parent);
    });
}

int32_t TDIRArray::ParentLowerBound(int32_t parent) const
{
    return IndexBound(FParentIndex, [&](int32_t no) { return FItems[static_cast<size_t>(no)].ParentID < parent; });
}

int32_t TDIRArray::IndexPosition(const TIntegerArray& index, int32_t itemNo, bool byName) const
{
    const int32_t position = IndexBound(
        index, [&](int32_t no) { return byName ? NameBefore(no, itemNo) : ParentBefore(no, itemNo); });
    return position < index.Count() && index[position] == itemNo ? position : -1;
}

void TDIRArray::InsertIntoIndexes(int32_t itemNo)
{
    FNameIndex.Insert(IndexBound(FNameIndex, [&](int32_t no) { return NameBefore(no, itemNo); }), itemNo);
    FParentIndex.Insert(IndexBound(FParentIndex, [&](int32_t no) { return ParentBefore(no, itemNo); }), itemNo);
}

bool TDIRArray::FindAnywhere(const std::string& key) const
{
    const int32_t position = NameLowerBound(key, std::numeric_limits<int32_t>::min());
    return position < FNameIndex.Count() && FKeys[static_cast<size_t>(FNameIndex[position])] == key;
}

void TDIRArray::RemoveFromIndexes(int32_t itemNo, const TDIRItem& old)
{
    const int32_t namePosition = IndexPosition(FNameIndex, itemNo, true);
    if (namePosition < 0)
        Raise("TDIRArray.UpdateItem - old name position not found. Position = " + std::to_string(namePosition)
            + ", ItemCount = " + std::to_string(ItemCount()) + ", FileName = \"" + old.Name + "\"");
    const int32_t parentPosition = IndexPosition(FParentIndex, itemNo, false);
    if (parentPosition < 0)
        Raise("TDIRArray.UpdateItem - old parentID position not found. Position = "
            + std::to_string(parentPosition) + ", ItemCount = " + std::to_string(ItemCount())
            + ", ParentID = " + std::to_string(old.ParentID));
    FNameIndex.Delete(namePosition);
    FParentIndex.Delete(parentPosition);
}

void TDIRArray::Assign(std::vector<TDIRItem> items)
{
    SetSize(0);
    for (TDIRItem& item : items)
        FItems.push_back(std::move(item));
    FKeys.resize(FItems.size());
    std::vector<int32_t> live;
    live.reserve(FItems.size());
    for (int32_t no = 0; no < ItemCount(); ++no) {
        if (FItems[static_cast<size_t>(no)].Deleted) {
            FDeleted.insert(no);
        } else {
            live.push_back(no);
            FKeys[static_cast<size_t>(no)] = NameKey(FItems[static_cast<size_t>(no)].Name);
        }
    }
    FLiveCount = static_cast<int32_t>(live.size());
    for (TIntegerArray* index : {&FNameIndex, &FParentIndex}) {
        index->SetSize(FLiveCount);
        std::copy(live.begin(), live.end(), index->Data());
    }
    std::sort(FNameIndex.Data(), FNameIndex.Data() + FLiveCount,
        [this](int32_t a, int32_t b) { return NameBefore(a, b); });
    // The live items are already in item-number order; a stable sort by folder keeps it.
    std::stable_sort(FParentIndex.Data(), FParentIndex.Data() + FLiveCount,
        [this](int32_t a, int32_t b) { return FItems[static_cast<size_t>(a)].ParentID < FItems[static_cast<size_t>(b)].ParentID; });
}

void TDIRArray::AppendItem(const TDIRItem& item)
{
    FItems.push_back(item);
    FKeys.push_back(item.Deleted ? std::string() : NameKey(item.Name));
    const int32_t itemNo = ItemCount() - 1;
    if (item.Deleted) {
        FDeleted.insert(itemNo);
        return;
    }
    InsertIntoIndexes(itemNo);
    ++FLiveCount;
}

void TDIRArray::RemoveLast()
{
    const int32_t itemNo = ItemCount() - 1;
    if (itemNo < 0)
        return;
    const TDIRItem& item = FItems.back();
    if (item.Deleted) {
        FDeleted.erase(itemNo);
    } else {
        RemoveFromIndexes(itemNo, item);
        --FLiveCount;
    }
    FItems.pop_back();
    FKeys.pop_back();
}

void TDIRArray::UpdateItem(const TDIRItem& item, int32_t itemNo)
{
    if (itemNo < 0 || itemNo >= ItemCount())
        Raise("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(itemNo));
    TDIRItem& slot = FItems[static_cast<size_t>(itemNo)];
    const bool wasLive = !slot.Deleted;
    // An item that keeps its name and folder keeps its places in both indexes.
    if (wasLive && !item.Deleted && slot.ParentID == item.ParentID && slot.Name == item.Name) {
        slot = item;
        return;
    }
    if (wasLive)
        RemoveFromIndexes(itemNo, slot);
    slot = item;
    FKeys[static_cast<size_t>(itemNo)] = item.Deleted ? std::string() : NameKey(item.Name);
    if (!item.Deleted)
        InsertIntoIndexes(itemNo);
    if (wasLive && item.Deleted) {
        --FLiveCount;
        FDeleted.insert(itemNo);
    } else if (!wasLive && !item.Deleted) {
        ++FLiveCount;
        FDeleted.erase(itemNo);
    }
}

const TDIRItem& TDIRArray::ReadItem(int32_t itemNo) const
{
    if (itemNo < 0 || itemNo >= ItemCount())
        Raise("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(itemNo));
    return FItems[static_cast<size_t>(itemNo)];
}

int32_t TDIRArray::FindPosition(const std::string& name) const
{
    const std::string key = NameKey(name);
    const int32_t position = NameLowerBound(key, std::numeric_limits<int32_t>::min());
    if (position < FNameIndex.Count() && FKeys[static_cast<size_t>(FNameIndex[position])] == key)
        return position;
    return -1;
}

int32_t TDIRArray::ResolvePath(const std::string& path) const
{
    if (path.empty())
        return sfeFolderNotFound;
    if (path == "\\" || path == "/")
        return -1;
    int32_t current = -1;
    size_t i = IsSeparator(path[0]) ? 1 : 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsSeparator(path[j]))
            ++j;
        const std::string component = path.substr(i, j - i);
        if (component.empty())
            return sfeFolderNotFound;
        // No item bears a name longer than a stored one; cut, it would name another item.
        if (component.size() > static_cast<size_t>(QSFSMaxNameLength))
            return sfeFolderNotFound;
        if (component == "..") {
            if (current != -1) {
                if (current < 0 || current >= ItemCount())
                    return sfeNameNotInFolder;
                current = FItems[static_cast<size_t>(current)].ParentID;
            }
        } else {
            const std::string key = NameKey(component);
            const int32_t position = NameLowerBound(key, current);
            if (position >= FNameIndex.Count())
                return FindAnywhere(key) ? sfeNameNotInFolder : sfeFolderNotFound;
            const int32_t found = FNameIndex[position];
            if (FKeys[static_cast<size_t>(found)] != key
                || FItems[static_cast<size_t>(found)].ParentID != current)
                return FindAnywhere(key) ? sfeNameNotInFolder : sfeFolderNotFound;
            current = found;
        }
        i = j + 1;
    }
    return current;
}

std::string TDIRArray::GetFullPath(int32_t itemNo, bool reachable) const
{
    if (itemNo < 0 || itemNo >= ItemCount())
        return "\\";
    std::string path;
    int32_t current = itemNo;
    // A damaged directory could hold a loop of parents; no path is longer than the item count.
    for (int32_t steps = 0; current >= 0 && current < ItemCount() && steps <= ItemCount(); ++steps) {
        const TDIRItem& item = FItems[static_cast<size_t>(current)];
        path = "\\" + (reachable ? ReachableName(item.Name, current) : item.Name) + path;
        if (item.ParentID == current)
            break;
        current = item.ParentID;
    }
    return path;
}

void TDIRArray::FillSearchRec(TSearchRec& rec, int32_t itemNo) const
{
    const TDIRItem& item = FItems[static_cast<size_t>(itemNo)];
    rec.Time = FileTimeToDosDateTime(item.LastWriteTime);
    rec.Size = static_cast<int32_t>(static_cast<uint32_t>(item.Size));
    rec.Attr = item.Attributes;
    rec.Name = item.Name;
    rec.FindData.Attributes = item.Attributes;
    rec.FindData.CreationTime = item.CreationTime;
    rec.FindData.LastAccessTime = item.LastAccessTime;
    rec.FindData.LastWriteTime = item.LastWriteTime;
    rec.FindData.SizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(item.Size) >> 32);
    rec.FindData.SizeLow = static_cast<uint32_t>(item.Size);
    rec.FindData.FileName = item.Name;
}

int32_t TDIRArray::FindFirst(const std::string& pattern, int32_t attributes, TSearchRec& rec)
{
    size_t slot = 0;
    while (slot < FSearches.size() && FSearches[slot])
        ++slot;
    if (slot == FSearches.size())
        FSearches.emplace_back();
    FSearches[slot] = std::make_unique<TSearchList>();
    TSearchList& list = *FSearches[slot];
    rec.FindHandle = static_cast<int32_t>(slot);
    rec.ExcludeAttr = (attributes & 0x1E) ^ 0x1E;
    std::string folderPart, namePart;
    const int32_t folder = SplitPath(pattern, folderPart, namePart) ? ResolvePath(folderPart) : -1;
    if (folder < -1)
        return sfeFolderNotFound;
    list.Folder = folder;
    list.Pattern = namePart;
    list.ExcludeAttr = rec.ExcludeAttr;
    for (const int32_t itemNo : Children(folder))
        if (IsSearchResult(list, itemNo))
            list.Items.push_back(itemNo);
    if (list.Items.empty())
        return sfeNoMoreResults;
    FillSearchRec(rec, list.Items[0]);
    list.Next = 1;
    return 0;
}

int32_t TDIRArray::FindNext(TSearchRec& rec)
{
    if (rec.FindHandle < 0 || static_cast<size_t>(rec.FindHandle) >= FSearches.size())
        return sfeNoMoreResults;
    TSearchList* list = FSearches[static_cast<size_t>(rec.FindHandle)].get();
    if (list == nullptr)
        return sfeNoResultList;
    while (list->Next < list->Items.size()) {
        const int32_t itemNo = list->Items[list->Next++];
        if (IsSearchResult(*list, itemNo)) {
            FillSearchRec(rec, itemNo);
            return 0;
        }
    }
    return sfeNoMoreResults;
}

bool TDIRArray::IsSearchResult(const TSearchList& list, int32_t itemNo) const
{
    if (itemNo < 0 || itemNo >= ItemCount())
        return false;
    const TDIRItem& item = FItems[static_cast<size_t>(itemNo)];
    return !item.Deleted && item.ParentID == list.Folder && (item.Attributes & list.ExcludeAttr) == 0
        && MatchesMask(item.Name, list.Pattern);
}

void TDIRArray::FindClose(TSearchRec& rec)
{
    if (rec.FindHandle >= 0 && static_cast<size_t>(rec.FindHandle) < FSearches.size())
        FSearches[static_cast<size_t>(rec.FindHandle)].reset();
}

std::vector<int32_t> TDIRArray::Children(int32_t folder) const
{
    std::vector<int32_t> result;
    for (int32_t position = ParentLowerBound(folder); position < FParentIndex.Count(); ++position) {
        const int32_t itemNo = FParentIndex[position];
        if (FItems[static_cast<size_t>(itemNo)].ParentID != folder)
            break;
        result.push_back(itemNo);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// TDIRManager

TDIRManager::TDIRManager(
    TPageFileManager& pages, TFreeSpaceManager& freeSpace, bool salvage, std::string* salvageLog)
    : FPages(pages)
    , FFreeSpace(freeSpace)
    , FSalvage(salvage)
    , FSalvageLog(salvageLog)
    , FDirPages(0, 10, 100)
    , FItemsPerPage(pages.PageDataSize() / QSFSDirItemSize)
    , FDirPageDataSize(FItemsPerPage * QSFSDirItemSize)
{
    Load();
}

void TDIRManager::Note(const std::string& text)
{
    if (FSalvageLog != nullptr)
        *FSalvageLog += text + "\r\n";
}

// A fault of the directory: the container does not open, unless it is salvaged, which notes
// it and goes on.
void TDIRManager::Damage(const std::string& text)
{
    if (!FSalvage)
        Raise("TDIRManager.Load - " + text);
    Note(text);
}

bool TDIRManager::ReadDirPage(TPageRecord& page, int32_t pageNo, int32_t size)
{
    try {
        return FPages.ReadPage(page, pageNo, size == 0, {}, size, ptDirectory);
    } catch (const std::exception&) {
        return false;
    }
}

// The items of one directory page; those of a page that cannot be read, and (salvaging) those
// that do not look like items, stand as deleted slots, marked lost.
void TDIRManager::AppendPageItems(const uint8_t* data, bool read, std::vector<TDIRItem>& items) const
{
    for (int32_t s = 0; s < FItemsPerPage; ++s) {
        const uint8_t* bytes = data + static_cast<size_t>(s) * QSFSDirItemSize;
        bool bad = !read || bytes[220] > 1 || bytes[221] > 1 || bytes[222] > 1;
        TDIRItem item = bad ? TDIRItem {} : TDIRItem::Decode(bytes);
        if (!bad && FSalvage && !item.Deleted)
            bad = !TDIRItem::Plausible(bytes, INT32_MAX) || item.Name.empty();
        if (bad) {
            item = TDIRItem {};
            item.Deleted = true;
        }
        items.push_back(std::move(item));
    }
}

// Salvaging: directory pages that the chain does not reach are read as well. They follow the
// chain in the order of their own links; when that order is not certain, their items go to the
// root, as do items of the chain whose folder would lie in them.
void TDIRManager::AddOrphanPages(const std::set<int32_t>& chain, bool broken, std::vector<TDIRItem>& items)
{
    const int32_t total = FPages.Header().TotalPages();
    const int64_t stored = std::min<int64_t>(FPages.StoredPages(), total);
    TPageRecord page;
    std::vector<uint8_t> data(static_cast<size_t>(FDirPageDataSize));
    page.Data = data.data();
    std::map<int32_t, int32_t> links; // orphan page -> its link
    for (int32_t pageNo = 1; pageNo < stored; ++pageNo) {
        if (chain.count(pageNo) == 0 && ReadDirPage(page, pageNo, 0) && ReadDirPage(page, pageNo, FDirPageDataSize))
            links[pageNo] = page.Link;
    }
    if (links.empty())
        return;
    std::set<int32_t> linked;
    for (const auto& [pageNo, link] : links)
        if (links.count(link) > 0 && link != pageNo)
            linked.insert(link);
    std::vector<int32_t> order;
    std::set<int32_t> placed;
    int32_t fragments = 0;
    auto follow = [&](int32_t head) {
        ++fragments;
        for (int32_t at = head; links.count(at) > 0 && placed.insert(at).second; at = links[at])
            order.push_back(at);
    };
    for (const auto& entry : links)
        if (linked.count(entry.first) == 0)
            follow(entry.first);
    for (const auto& entry : links) // pages on a loop of links only
        if (placed.count(entry.first) == 0)
            follow(entry.first);
    const auto firstOrphanSlot = static_cast<int32_t>(items.size());
    const bool certain = broken && fragments == 1;
    for (const int32_t pageNo : order) {
        ReadDirPage(page, pageNo, FDirPageDataSize);
        Note("Directory page " + PageNoText(pageNo) + " lies outside the directory chain; its items are read.");
        FDirPages.Add(pageNo);
        AppendPageItems(data.data(), true, items);
    }
    if (certain)
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        TDIRItem& item = items[i];
        if (!item.Deleted && (static_cast<int32_t>(i) >= firstOrphanSlot || item.ParentID >= firstOrphanSlot))
            item.ParentID = -1;
    }
}

void TDIRManager::Load()
{
    const TQSFSHeader& header = FPages.Header();
    const int32_t total = header.TotalPages();
    int64_t pageCount = header.DirPageCount();
    int64_t itemCount = header.DirItemCount();
    // Every directory page is a page of its own inside the file.
    if (pageCount > FPages.StoredPages()) {
        Damage("the directory page count exceeds the file.");
        pageCount = FPages.StoredPages();
    }
    if (itemCount > pageCount * FItemsPerPage) {
        Damage("the item count exceeds the directory pages.");
        itemCount = pageCount * FItemsPerPage;
    }
    FDirPages.SetSize(0);
    std::vector<TDIRItem> items;
    items.reserve(static_cast<size_t>(pageCount * FItemsPerPage));
    // Directory pages mostly follow each other: read in runs, not page by page.
    const TPageReadAhead ahead(FPages);
    std::set<int32_t> chain;
    TPageRecord page;
    std::vector<uint8_t> data(static_cast<size_t>(FDirPageDataSize));
    page.Data = data.data();
    int32_t pageNo = header.FirstDirPage();
    bool broken = false;
    for (int64_t k = 0; k < pageCount; ++k) {
        // The chain is followed for exactly the pages the header counts, never in a circle.
        if (pageNo <= 0 || pageNo >= total || chain.count(pageNo) > 0) {
            Damage("the directory page chain is broken after " + std::to_string(k) + " pages.");
            broken = true;
            break;
        }
        const bool read = ReadDirPage(page, pageNo, FDirPageDataSize);
        if (!read && !FSalvage)
            Raise("TDIRManager.Load - can not load page, pageNo = " + PageNoText(pageNo));
        chain.insert(pageNo);
        FDirPages.Add(pageNo);
        if (!read) {
            Note("Directory page " + PageNoText(pageNo) + " cannot be read; its items are lost.");
            // The link lies outside the checksum: a page whose data is damaged may still lead on.
            if (!ReadDirPage(page, pageNo, 0))
                page.Link = -1;
        }
        AppendPageItems(data.data(), read, items);
        pageNo = page.Link;
    }
    if (FSalvage) {
        AddOrphanPages(chain, broken, items);
        itemCount = static_cast<int64_t>(items.size());
    }
    items.resize(static_cast<size_t>(std::min<int64_t>(itemCount, static_cast<int64_t>(items.size()))));
    CheckItems(items);
    FArray.Assign(std::move(items));
    CheckNames();
    FOpenCounts.assign(static_cast<size_t>(FArray.ItemCount()), 0);
}

// Every live item names a live folder as its parent, without a circle, and a file's map and
// size lie inside the container. A salvage moves an item without folder to the root and
// empties a file whose map cannot be right.
void TDIRManager::CheckItems(std::vector<TDIRItem>& items)
{
    const auto count = static_cast<int32_t>(items.size());
    const int32_t total = FPages.Header().TotalPages();
    const int64_t d = FPages.PageDataSize();
    for (int32_t i = 0; i < count; ++i) {
        TDIRItem& item = items[static_cast<size_t>(i)];
        if (item.Deleted)
            continue;
        const bool mapValid = item.FirstMapPageNo == -1 || (item.FirstMapPageNo > 0 && item.FirstMapPageNo < total);
        const bool sizeValid = item.Size >= 0 && (item.Size + d - 1) / d <= total;
        if (item.Name.empty() || !mapValid || !sizeValid || (item.IsDirectory && item.FirstMapPageNo != -1)
            || (item.FirstMapPageNo == -1 && item.Size != 0 && !item.IsDirectory)) {
            Damage("the directory item " + std::to_string(i) + " is damaged.");
            Note("File \"" + item.Name + "\" loses its content.");
            item.FirstMapPageNo = -1;
            item.Size = 0;
            if (item.Name.empty())
                item.Name = "item_" + std::to_string(i);
        }
        // "." and ".." (taken before such names were refused) lead a path elsewhere: a salvage
        // gives the item a name that reaches it.
        if (FSalvage && !StorableName(item.Name)) {
            const std::string renamed = ReachableName(item.Name, i);
            Note("Item \"" + item.Name + "\" is renamed \"" + renamed + "\".");
            item.Name = renamed;
        }
    }
    // Whether the folders above an item lead to the root; each folder is judged once.
    enum : int8_t { unknown, reaches, lost };
    std::vector<int8_t> folderState(static_cast<size_t>(count), unknown);
    std::vector<int32_t> path;
    auto reachesRoot = [&](int32_t parent) {
        path.clear();
        int8_t verdict = reaches;
        for (int32_t current = parent; current != -1;) {
            if (current < 0 || current >= count) {
                verdict = lost;
                break;
            }
            const auto at = static_cast<size_t>(current);
            if (folderState[at] != unknown) {
                verdict = folderState[at];
                break;
            }
            const TDIRItem& folder = items[at];
            if (folder.Deleted || !folder.IsDirectory || path.size() > static_cast<size_t>(count)) {
                verdict = lost;
                break;
            }
            folderState[at] = lost; // a circle back to it is no way to the root
            path.push_back(current);
            current = folder.ParentID;
        }
        for (const int32_t folder : path)
            folderState[static_cast<size_t>(folder)] = verdict;
        return verdict == reaches;
    };
    for (int32_t i = 0; i < count; ++i) {
        TDIRItem& item = items[static_cast<size_t>(i)];
        if (item.Deleted || reachesRoot(item.ParentID))
            continue;
        Damage("the directory item " + std::to_string(i) + " has no folder.");
        Note("Item \"" + item.Name + "\" lost its folder; it is moved to the root.");
        item.ParentID = -1;
        if (item.IsDirectory)
            folderState[static_cast<size_t>(i)] = reaches; // what lies in it comes along
    }
}

// One name names one item in a folder (letters without regard to case): the items of one name
// stand side by side in the name index. A salvage renames the later ones.
void TDIRManager::CheckNames()
{
    const TIntegerArray& index = FArray.NameIndex();
    for (int32_t start = 0; start < index.Count();) {
        int32_t end = start + 1;
        while (end < index.Count() && FArray.SameName(index[end], index[start]))
            ++end;
        std::vector<std::pair<int32_t, int32_t>> byFolder; // parent, item
        for (int32_t k = start; k < end; ++k)
            byFolder.emplace_back(FArray.ReadItem(index[k]).ParentID, index[k]);
        std::sort(byFolder.begin(), byFolder.end());
        std::vector<int32_t> twice;
        for (size_t k = 1; k < byFolder.size(); ++k)
            if (byFolder[k].first == byFolder[k - 1].first)
                twice.push_back(byFolder[k].second);
        for (const int32_t itemNo : twice) {
            TDIRItem item = FArray.ReadItem(itemNo);
            Damage("the name \"" + item.Name + "\" stands twice in one folder.");
            const std::string renamed = NumberedName(item.Name, itemNo);
            Note("Item \"" + item.Name + "\" is renamed \"" + renamed + "\".");
            item.Name = renamed;
            FArray.UpdateItem(item, itemNo);
        }
        start = end;
    }
}

void TDIRManager::WriteDirPage(int32_t index, const char* failure)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(FDirPageDataSize), 0);
    for (int32_t s = 0; s < FItemsPerPage; ++s) {
        const int32_t itemNo = index * FItemsPerPage + s;
        if (itemNo >= FArray.ItemCount())
            break;
        FArray.ReadItem(itemNo).Encode(buffer.data() + static_cast<size_t>(s) * QSFSDirItemSize);
    }
    TPageRecord page;
    page.Link = index + 1 < FDirPages.Count() ? FDirPages[index + 1] : -1;
    page.PageType = ptDirectory;
    page.EncryptionType = FPages.Header().Encrypted() ? etRijndael : etNone;
    page.ChecksumType = ckXor;
    page.Data = buffer.data();
    if (!FPages.WritePage(page, FDirPages[index], {}, FDirPageDataSize))
        Raise(failure + PageNoText(FDirPages[index]));
}

bool TDIRManager::AddItem(const TDIRItem& item, int32_t& itemNo)
{
    FLastError = 0;
    const int32_t deleted = FArray.FirstDeleted();
    if (deleted >= 0) {
        WriteItem(deleted, item);
        itemNo = deleted;
        return true;
    }
    TQSFSHeader& header = FPages.Header();
    const TQSFSHeader oldHeader = header;
    const int32_t count = FArray.ItemCount();
    const bool newPage = static_cast<int64_t>(FDirPages.Count()) * FItemsPerPage == count;
    if (newPage) {
        const int32_t nearPage
            = FDirPages.Count() > 0 ? FDirPages[FDirPages.Count() - 1] : header.PagesBeforeFirstExtent();
        TIntegerArray list(0, 10, 25);
        if (!FFreeSpace.GetPages(1, nearPage, list, FDirPages.Count() > header.PagesPerExtent())) {
            FLastError = sfeDiskFull;
            return false;
        }
        FDirPages.Add(list[0]);
    }
    FArray.AppendItem(item);
    FOpenCounts.push_back(0);
    try {
        // The new page first, then the link to it, then the header that counts both.
        WriteDirPage(count / FItemsPerPage, "TDIRManager.AddItem - can not save page, pageNo = ");
        if (newPage && FDirPages.Count() > 1)
            WriteDirPage(FDirPages.Count() - 2, "TDIRManager.AddItem - can not save last page, pageNo = ");
        if (newPage) {
            if (FDirPages.Count() == 1)
                header.SetFirstDirPage(FDirPages[0]);
            header.SetDirPageCount(FDirPages.Count());
        }
        header.SetDirItemCount(count + 1);
        FPages.SaveHeader();
    } catch (...) {
        FArray.RemoveLast();
        FOpenCounts.pop_back();
        header = oldHeader;
        if (newPage)
            FDirPages.Delete(FDirPages.Count() - 1);
        throw;
    }
    itemNo = count;
    return true;
}

void TDIRManager::WriteItem(int32_t itemNo, const TDIRItem& item)
{
    const TDIRItem old = FArray.ReadItem(itemNo);
    // An item stored as it is already (a write that neither grows the file nor moves its
    // time, to two seconds) leaves its page alone.
    uint8_t before[QSFSDirItemSize];
    uint8_t after[QSFSDirItemSize];
    old.Encode(before);
    item.Encode(after);
    if (std::memcmp(before, after, QSFSDirItemSize) == 0)
        return;
    FArray.UpdateItem(item, itemNo);
    try {
        WriteDirPage(itemNo / FItemsPerPage, "TDIRManager.WriteItem - can not save page, pageNo = ");
    } catch (...) {
        FArray.UpdateItem(old, itemNo);
        throw;
    }
    if (item.Deleted)
        FOpenCounts[static_cast<size_t>(itemNo)] = 0;
}

TDIRItem TDIRManager::ReadItem(int32_t itemNo) const
{
    return FArray.ReadItem(itemNo);
}

int32_t TDIRManager::ResolvePath(const std::string& path) const
{
    return FArray.ResolvePath(path);
}

std::string TDIRManager::GetFullPath(int32_t itemNo, bool reachable) const
{
    return FArray.GetFullPath(itemNo, reachable);
}

TDIRItem TDIRManager::NewItem(int32_t parent, const std::string& name) const
{
    TDIRItem item;
    item.ParentID = parent;
    item.FirstMapPageNo = -1;
    item.Name = name;
    const uint64_t now = NowAsFileTime();
    item.CreationTime = now;
    item.LastWriteTime = now;
    item.LastAccessTime = now;
    return item;
}

int32_t TDIRManager::ParentOfNew(const std::string& path, std::string& name) const
{
    std::string folder;
    const bool inFolder = SplitPath(path, folder, name);
    if (!StorableLastName(path))
        return sfeFolderNotFound;
    if (!inFolder)
        return -1;
    const int32_t parent = FArray.ResolvePath(folder);
    // Only a folder can hold items.
    if (parent >= 0 && !FArray.ReadItem(parent).IsDirectory)
        return sfeNameNotInFolder;
    return parent;
}

int32_t TDIRManager::CreateFileItem(const std::string& path, const std::string& password,
    const std::string& question, const std::string& answer)
{
    FLastError = 0;
    if (path.empty() || path == "\\" || path == "/")
        return -1;
    std::string name;
    const int32_t parent = ParentOfNew(path, name);
    if (parent < -1 || name.empty())
        return -1;
    TDIRItem item = NewItem(parent, name);
    if (!password.empty()) {
        item.HasPassword = true;
        BuildPasswordBlock(item.PasswordBlock, password, question, answer);
    }
    int32_t itemNo = -1;
    return AddItem(item, itemNo) ? itemNo : -1;
}

int32_t TDIRManager::OpenFileItem(const std::string& path, const std::string& password, std::string& key)
{
    const int32_t itemNo = ResolvePath(path);
    if (itemNo < 0)
        return -1;
    return OpenFileItemNo(itemNo, password, key);
}

int32_t TDIRManager::OpenFileItemNo(int32_t itemNo, const std::string& password, std::string& key)
{
    if (itemNo < 0 || itemNo >= FArray.ItemCount())
        return -1;
    TDIRItem item = FArray.ReadItem(itemNo);
    if (item.Deleted || item.IsDirectory)
        return -1;
    ++FOpenCounts[static_cast<size_t>(itemNo)];
    key.clear();
    if (item.HasPassword)
        CheckPasswordBlock(item.PasswordBlock, password, key);
    if (!FPages.ReadOnly() && !FPages.WriteProtected()) {
        item.LastAccessTime = NowAsFileTime();
        WriteItem(itemNo, item);
    }
    return itemNo;
}

void TDIRManager::CloseFileItem(int32_t itemNo)
{
    if (itemNo >= 0 && itemNo < FArray.ItemCount() && FOpenCounts[static_cast<size_t>(itemNo)] > 0)
        --FOpenCounts[static_cast<size_t>(itemNo)];
}

void TDIRManager::AddOpenCount(int32_t itemNo)
{
    if (itemNo >= 0 && itemNo < FArray.ItemCount())
        ++FOpenCounts[static_cast<size_t>(itemNo)];
}

int32_t TDIRManager::OpenCount(int32_t itemNo) const
{
    if (itemNo < 0 || itemNo >= FArray.ItemCount())
        return -1;
    return FOpenCounts[static_cast<size_t>(itemNo)];
}

bool TDIRManager::CheckItemPassword(const std::string& path, const std::string& password) const
{
    const int32_t itemNo = ResolvePath(path);
    if (itemNo < 0)
        return false;
    const TDIRItem& item = FArray.ReadItem(itemNo);
    std::string key;
    return !item.HasPassword || CheckPasswordBlock(item.PasswordBlock, password, key);
}

bool TDIRManager::HasChildren(int32_t itemNo) const
{
    return itemNo >= 0 && itemNo < FArray.ItemCount() && !FArray.Children(itemNo).empty();
}

bool TDIRManager::IsInSubtree(int32_t folder, int32_t item) const
{
    int32_t current = folder;
    for (int32_t steps = 0; current >= 0 && current < FArray.ItemCount() && steps <= FArray.ItemCount();
         ++steps) {
        if (current == item)
            return true;
        current = FArray.ReadItem(current).ParentID;
    }
    return false;
}

bool TDIRManager::RenameItem(const std::string& oldPath, const std::string& newPath)
{
    // A new name that is another item is refused; one that reaches the item itself (another
    // spelling, or other letter case) renames it.
    const int32_t oldNo = ResolvePath(oldPath);
    const int32_t existing = ResolvePath(newPath);
    if (existing >= 0 && existing != oldNo)
        return false;
    if (oldNo < 0 || OpenCount(oldNo) > 0 || !StorableLastName(newPath))
        return false;
    std::string folder, name;
    int32_t parent = -1;
    if (SplitPath(newPath, folder, name)) {
        parent = ResolvePath(folder);
        if (parent < -1) {
            try {
                if (!ForceDirectories(folder))
                    return false;
            } catch (const platform::Exception&) {
                return false;
            }
            parent = ResolvePath(folder);
            if (parent < -1)
                return false;
        }
    }
    if (name.empty() || (parent >= 0 && !FArray.ReadItem(parent).IsDirectory))
        return false;
    TDIRItem item = FArray.ReadItem(oldNo);
    // A folder cannot move into its own subtree: it would cut itself off from the root.
    if (item.IsDirectory && IsInSubtree(parent, oldNo))
        return false;
    item.ParentID = parent;
    item.Name = name;
    const uint64_t now = NowAsFileTime();
    item.LastWriteTime = now;
    item.LastAccessTime = now;
    WriteItem(oldNo, item);
    return true;
}

bool TDIRManager::CreateDirectory(const std::string& path)
{
    FLastError = 0;
    if (path.empty() || path == "\\" || path == "/" || DirectoryExists(path))
        return false;
    // One name names one item: a folder never shadows a file of the same path.
    if (ResolvePath(path) >= 0)
        return false;
    std::string name;
    const int32_t parent = ParentOfNew(path, name);
    if (parent < -1 || name.empty())
        return false;
    TDIRItem item = NewItem(parent, name);
    item.Attributes = faQSFSDirectory;
    item.IsDirectory = true;
    int32_t itemNo = -1;
    return AddItem(item, itemNo);
}

bool TDIRManager::ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    // No folder is created under a name it could not be found by again; one that such a path
    // reaches is there.
    for (size_t i = 0; i < path.size();) {
        size_t j = i;
        while (j < path.size() && !IsSeparator(path[j]))
            ++j;
        if (j > i && !StorableName(std::string_view(path).substr(i, j - i)))
            return DirectoryExists(path);
        i = j + 1;
    }
    std::string folder, name;
    if (!SplitPath(path, folder, name))
        return DirectoryExists(path) || CreateDirectory(path);
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        Raise("TDIRManager.ForceDirectories - ForceDirectories error!");
    const std::string joined = folder + (IsSeparator(folder.back()) ? "" : "\\") + name;
    return DirectoryExists(joined) || CreateDirectory(joined);
}

bool TDIRManager::DirectoryExists(const std::string& path)
{
    if (path == "\\" || path == "/" || path == ".")
        return true;
    // The folder of that very name: a search would take "*" and "?" as wildcards and answer for
    // any folder that matches.
    const int32_t itemNo = ResolvePath(path);
    return itemNo >= 0 && ReadItem(itemNo).IsDirectory;
}

int32_t TDIRManager::FindFirst(const std::string& pattern, int32_t attributes, TSearchRec& rec)
{
    return FArray.FindFirst(pattern, attributes, rec);
}

int32_t TDIRManager::FindNext(TSearchRec& rec)
{
    return FArray.FindNext(rec);
}

void TDIRManager::FindClose(TSearchRec& rec)
{
    FArray.FindClose(rec);
}

// ---------------------------------------------------------------------------------------------
// TUserFilePageMapManager

TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& pages, TFreeSpaceManager& freeSpace)
    : FPages(pages)
    , FFreeSpace(freeSpace)
    , FM(pages.PageDataSize() / 4)
    , FMapCache(0, 10, 25)
    , FDataCache(0, 10, 25)
    , FWork(0, 10, 25)
{
}

TUserFilePageMapManager::~TUserFilePageMapManager()
{
    ClearCaches();
}

void TUserFilePageMapManager::FreeCache(TSortedPtrArray& cache)
{
    for (int32_t i = 0; i < cache.Count(); ++i)
        delete static_cast<TIntegerArray*>(cache.Value(i));
    cache.SetSize(0);
}

void TUserFilePageMapManager::ClearCaches()
{
    FreeCache(FMapCache);
    FreeCache(FDataCache);
}

void TUserFilePageMapManager::DropCached(int32_t firstMapPageNo)
{
    for (TSortedPtrArray* cache : {&FMapCache, &FDataCache}) {
        const int32_t index = cache->IndexOf(firstMapPageNo);
        if (index >= 0) {
            delete static_cast<TIntegerArray*>(cache->Value(index));
            cache->DeleteAt(index);
        }
    }
}

int32_t TUserFilePageMapManager::PagesForSize(int64_t size) const
{
    const int64_t d = FPages.PageDataSize();
    return static_cast<int32_t>(size / d + (size % d > 0 ? 1 : 0));
}

void TUserFilePageMapManager::Trim()
{
    // Both caches always hold the same files, so they are emptied together.
    if (FMapCache.Count() > 100 || FDataCache.Count() > 100)
        ClearCaches();
}

void TUserFilePageMapManager::GetMaps(
    const TDIRItem& item, TIntegerArray*& mapPages, TIntegerArray*& dataPages)
{
    const int32_t first = item.FirstMapPageNo;
    if (first == -1)
        Raise("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
    mapPages = static_cast<TIntegerArray*>(FMapCache.Find(first));
    dataPages = static_cast<TIntegerArray*>(FDataCache.Find(first));
    if (mapPages == nullptr) {
        DropCached(first);
        const int32_t total = FPages.Header().TotalPages();
        auto inside = [total](int64_t pageNo) { return pageNo > 0 && pageNo < total; };
        // A file never has more data pages than the container has pages.
        if (item.Size < 0 || item.Size / FPages.PageDataSize() >= total)
            Raise("TUserFilePageMapManager.GetMaps - The file is larger than the container.");
        auto maps = std::make_unique<TIntegerArray>(0, 10, 25);
        auto data = std::make_unique<TIntegerArray>(0, 10, 25);
        const int32_t n = PagesForSize(item.Size);
        if (!inside(first))
            Raise("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
        if (n == 0) {
            maps->Add(first);
        } else {
            TPageRecord page;
            InitPageRecord(page, FPages.PageDataSize());
            std::set<int32_t> seen;
            int32_t pageNo = first;
            while (data->Count() < n) {
                if (!inside(pageNo) || !seen.insert(pageNo).second)
                    Raise("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
                bool read = false;
                try {
                    read = FPages.ReadPage(page, pageNo, false, {}, FPages.PageDataSize(), ptPageMap);
                } catch (const std::exception&) {
                    read = false;
                }
                if (!read)
                    Raise("TUserFilePageMapManager.GetMaps - Error on reading map page.");
                maps->Add(pageNo);
                const int32_t take = std::min(FM, n - data->Count());
                for (int32_t e = 0; e < take; ++e) {
                    const auto entry = static_cast<int32_t>(LoadLE32(page.Data + 4 * e));
                    if (!inside(entry))
                        Raise("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
                    data->Add(entry);
                }
                pageNo = page.Link;
            }
        }
        mapPages = maps.release();
        dataPages = data.release();
        FMapCache.Add(first, mapPages);
        FDataCache.Add(first, dataPages);
    }
    if (dataPages == nullptr)
        Raise("TUserFilePageMapManager.GetMaps - Cannot find user file page map");
    if (mapPages->Count() == 0 || (*mapPages)[0] != first)
        Raise("TUserFilePageMapManager.GetMaps - UFPMMap.Items[0] <> FirstMapPageNo");
}

bool TUserFilePageMapManager::WriteMapPages(
    int32_t first, int32_t count, const TIntegerArray& dataPages, const TIntegerArray& mapPages)
{
    TPageRecord page;
    InitPageRecord(page, FPages.PageDataSize());
    for (int32_t k = first; k < first + count; ++k) {
        std::fill(page.Buffer.begin(), page.Buffer.end(), 0);
        page.Link = k + 1 < mapPages.Count() ? mapPages[k + 1] : -1;
        page.PageType = ptPageMap;
        page.EncryptionType = etNone;
        page.ChecksumType = ckXor;
        const int32_t end = std::min((k + 1) * FM, dataPages.Count());
        for (int32_t e = k * FM; e < end; ++e)
            StoreLE32(page.Data + 4 * (e - k * FM), static_cast<uint32_t>(dataPages[e]));
        if (!FPages.WritePage(page, mapPages[k], {}, FPages.PageDataSize())) {
            FLastError = FPages.LastError();
            return false;
        }
    }
    return true;
}

bool TUserFilePageMapManager::InitDataPages(const TIntegerArray& pages, int32_t from)
{
    TPageRecord page;
    InitPageRecord(page, FPages.PageDataSize());
    for (int32_t i = from; i < pages.Count(); ++i) {
        page.Link = -1;
        page.PageType = ptData;
        page.EncryptionType = etNone;
        page.ChecksumType = ckXor;
        if (!FPages.WritePage(page, pages[i], {}, FPages.PageDataSize())) {
            FLastError = FPages.LastError();
            return false;
        }
    }
    return true;
}

bool TUserFilePageMapManager::AppendPages(TDIRItem& item, int32_t count, bool initPages)
{
    if (count <= 0)
        Raise("TUserFilePageMapManager.AppendPages - PageCount <= 0.");
    FLastError = 0;
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    const bool newFile = item.FirstMapPageNo == -1;
    int32_t oldMapCount = 0;
    int32_t firstWrite = 0;
    int32_t writeCount = 0;
    if (newFile) {
        const int32_t m = count / FM + (count % FM > 0 ? 1 : 0);
        if (!FFreeSpace.GetPages(m, 1, FWork, false)) {
            FLastError = sfeDiskFull;
            return false;
        }
        item.FirstMapPageNo = FWork[0];
        DropCached(item.FirstMapPageNo);
        auto newMaps = std::make_unique<TIntegerArray>(0, 10, 25);
        for (int32_t i = 0; i < FWork.Count(); ++i)
            newMaps->Add(FWork[i]);
        maps = newMaps.release();
        data = new TIntegerArray(0, 10, 25);
        FMapCache.Add(item.FirstMapPageNo, maps);
        FDataCache.Add(item.FirstMapPageNo, data);
        writeCount = m;
    } else {
        GetMaps(item, maps, data);
        oldMapCount = maps->Count();
        const int64_t total = static_cast<int64_t>(data->Count()) + count;
        const auto extra = static_cast<int32_t>(total / FM + (total % FM > 0 ? 1 : 0) - maps->Count());
        if (extra <= 0) {
            firstWrite = maps->Count() - 1;
            writeCount = 1;
        } else {
            if (!FFreeSpace.GetPages(extra, (*maps)[maps->Count() - 1] + 1, FWork, false)) {
                FLastError = sfeDiskFull;
                return false;
            }
            for (int32_t i = 0; i < FWork.Count(); ++i)
                maps->Add(FWork[i]);
            firstWrite = oldMapCount - 1;
            writeCount = extra + 1;
        }
    }
    const int32_t oldDataCount = data->Count();
    // What a failed step leaves behind is given back, so that the lists and the maps on disk
    // never name pages that are not the file's.
    auto giveBack = [&](int32_t code) {
        FLastError = code;
        TIntegerArray release(0, 10, 25);
        for (int32_t i = oldDataCount; i < data->Count(); ++i)
            release.Add((*data)[i]);
        for (int32_t i = newFile ? 0 : oldMapCount; i < maps->Count(); ++i)
            release.Add((*maps)[i]);
        data->SetSize(oldDataCount);
        maps->SetSize(newFile ? 0 : oldMapCount);
        if (newFile) {
            DropCached(item.FirstMapPageNo);
            item.FirstMapPageNo = -1;
        }
        try {
            FFreeSpace.FreePages(release);
        } catch (const std::exception&) {
            // the pages stay marked in use: lost space, never shared pages
        }
        return false;
    };
    const int32_t nearPage = data->Count() > 0 ? (*data)[data->Count() - 1] + 1 : 1;
    const bool whole = static_cast<int64_t>(data->Count()) + count > FPages.PagesPerExtent();
    bool allocated = false;
    try {
        allocated = FFreeSpace.GetPages(count, nearPage, FWork, whole);
    } catch (...) {
        giveBack(sfeDiskFull);
        throw;
    }
    if (!allocated)
        return giveBack(sfeDiskFull);
    for (int32_t i = 0; i < FWork.Count(); ++i)
        data->Add(FWork[i]);
    if (initPages && !InitDataPages(*data, oldDataCount))
        return giveBack(FLastError);
    if (!WriteMapPages(firstWrite, writeCount, *data, *maps))
        return giveBack(FLastError);
    return true;
}

void TUserFilePageMapManager::DeletePagesFromEOF(TDIRItem& item, int32_t count, const TCommitItem& commit)
{
    if (item.FirstMapPageNo == -1)
        Raise("TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    GetMaps(item, maps, data);
    count = std::clamp(count, 0, data->Count());
    const int32_t kept = data->Count() - count;
    const int32_t keepMaps = kept / FM + (kept % FM > 0 ? 1 : 0);
    TIntegerArray release(0, 10, 25);
    for (int32_t i = keepMaps; i < maps->Count(); ++i)
        release.Add((*maps)[i]);
    for (int32_t i = kept; i < data->Count(); ++i)
        release.Add((*data)[i]);
    const int32_t first = item.FirstMapPageNo;
    if (keepMaps == 0)
        item.FirstMapPageNo = -1;
    // The item with its new size is written before anything else changes: until then the
    // old size and the old chain stay valid together, afterwards the chain is only longer
    // than the size needs.
    if (commit) {
        try {
            commit(item);
        } catch (...) {
            item.FirstMapPageNo = first;
            throw;
        }
    }
    if (keepMaps == 0) {
        DropCached(first);
    } else {
        maps->SetSize(keepMaps);
        data->SetSize(kept);
        WriteMapPages(keepMaps - 1, 1, *data, *maps);
    }
    FFreeSpace.FreePages(release);
}

bool TUserFilePageMapManager::SetFileSize(
    TDIRItem& item, bool initPages, int64_t newSize, const TCommitItem& commit)
{
    // Page numbers are 32-bit: no container can hold more pages than that.
    const int64_t d = FPages.PageDataSize();
    if (newSize < 0 || newSize / d >= INT32_MAX / 2) {
        FLastError = sfeDiskFull;
        return false;
    }
    const int32_t need = PagesForSize(newSize);
    if (item.FirstMapPageNo == -1)
        return newSize == 0 ? true : AppendPages(item, need, initPages);
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    GetMaps(item, maps, data);
    if (newSize == item.Size)
        return true;
    const int32_t have = data->Count();
    if (newSize < item.Size) {
        if (have - need > 0)
            DeletePagesFromEOF(item, have - need, commit);
        return true;
    }
    return need - have > 0 ? AppendPages(item, need - have, initPages) : true;
}

bool TUserFilePageMapManager::GetPagesForRange(TDIRItem& item, bool grow, TIntegerArray& pages, int64_t count,
    int64_t position, bool initPages, int32_t* firstNew)
{
    // A range that ends beyond the 64-bit range is beyond every container, as SetFileSize says
    // of a size it cannot hold.
    int64_t end;
    if (position < 0 || __builtin_add_overflow(position, std::max<int64_t>(count, 0), &end)) {
        FLastError = sfeDiskFull;
        return false;
    }
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    int32_t before = 0;
    if (item.FirstMapPageNo != -1) {
        GetMaps(item, maps, data);
        before = data->Count();
    }
    if (firstNew != nullptr)
        *firstNew = before;
    if (grow && (item.FirstMapPageNo == -1 || item.Size < end) && !SetFileSize(item, initPages, end))
        return false;
    pages.SetSize(0);
    if (item.FirstMapPageNo == -1 || count <= 0)
        return true;
    GetMaps(item, maps, data);
    const int64_t d = FPages.PageDataSize();
    for (int64_t i = position / d; i <= (end - 1) / d; ++i)
        if (i < data->Count())
            pages.Add((*data)[static_cast<int32_t>(i)]);
    return true;
}

} // namespace quill
