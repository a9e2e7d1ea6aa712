#include "db/storage/QSFSJournal.h"

#include "db/storage/QTblByteOrder.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileSystem.h"

#include <chrono>
#include <cstring>
#include <random>
#include <zlib.h>

namespace quill {

namespace {

constexpr char JournalMagic[8] = {'Q', 'S', 'F', 'S', 'J', 'R', 'N', '2'};
constexpr char FrameMagic[4] = {'Q', 'S', 'F', 'F'};
constexpr uint32_t JournalVersion = 1;
constexpr uint32_t FrameCommit = 1;
constexpr uint32_t FrameBase = 2;
// The container header is the only image of page 0.
constexpr int32_t ContainerHeaderSize = 256;
constexpr int32_t PageHeaderSize = 32;

uint32_t Crc(uint32_t crc, const void* data, int64_t length)
{
    return static_cast<uint32_t>(
        crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(std::max<int64_t>(length, 0))));
}

uint32_t SaltCrc(uint64_t salt)
{
    uint8_t bytes[8];
    StoreLE64(bytes, salt);
    return Crc(0, bytes, 8);
}

uint64_t NewSalt()
{
    std::random_device device;
    const auto clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (static_cast<uint64_t>(device()) << 32 ^ device()) ^ clock * 0x9E3779B97F4A7C15u;
}

// Lays a later image over an earlier one of the same page: the bytes it wrote replace theirs,
// the rest of the earlier one stays.
void Overlay(std::vector<uint8_t>& image, const uint8_t* bytes, int32_t length)
{
    if (image.size() < static_cast<size_t>(length))
        image.resize(static_cast<size_t>(length));
    std::memcpy(image.data(), bytes, static_cast<size_t>(length));
}

} // namespace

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
    if (!file->Open(false) && !file->Open(true))
        return false;
    FFile = std::move(file);
    FEnd = std::max<int64_t>(FFile->GetSize(), HeaderSize);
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
    if (size < HeaderSize || FFile->Read(header, HeaderSize) != HeaderSize
        || std::memcmp(header, JournalMagic, 8) != 0 || LoadLE32(header + 8) != JournalVersion
        || static_cast<int32_t>(LoadLE32(header + 12)) != FPageSize
        || LoadLE32(header + HeaderSize - 4) != Crc(0, header, HeaderSize - 4))
        return content;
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
    uint32_t chain = SaltCrc(salt);
    uint64_t sequence = content.FirstSequence;
    int64_t position = HeaderSize;
    struct TPending {
        int32_t PageNo;
        int64_t At;
        int32_t Length;
        bool Base;
    };
    std::vector<TPending> pending;
    std::vector<uint8_t> data(static_cast<size_t>(FPageSize));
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
            : length > 0 && length <= FPageSize
                && (pageNo == 0 ? length == ContainerHeaderSize : length >= PageHeaderSize);
        const bool shapeValid = std::memcmp(frame, FrameMagic, 4) == 0
            && (flags & ~(FrameCommit | FrameBase)) == 0 && LoadLE64(frame + 8) == sequence && offset >= 0
            && offset % FPageSize == 0 && pageNo <= INT32_MAX && lengthValid
            && size - position - FrameHeaderSize >= length;
        if (!shapeValid)
            break;
        if (FFile->Read(data.data(), length) != length)
            break;
        uint32_t crc = Crc(chain, frame, FrameHeaderSize - 4);
        crc = Crc(crc, data.data(), length);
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
                Overlay(content.Images[frameOf.PageNo], data.data(), frameOf.Length);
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
    FFile->SetSize(HeaderSize);
    FSalt = salt;
    FChain = SaltCrc(salt);
    FNextSequence = firstSequence;
    FEnd = HeaderSize;
    FSynced = false;
    if (sync)
        Sync();
}

bool TQSFSJournal::Append(const std::vector<TQSFSJournalBase>& bases, const std::vector<TQSFSJournalImage>& images)
{
    if (images.empty())
        return true;
    int64_t total = 0;
    for (const TQSFSJournalBase& base : bases)
        total += FrameHeaderSize + 4 + 8 * static_cast<int64_t>(base.Print.PieceCrcs.size());
    for (const TQSFSJournalImage& image : images)
        total += FrameHeaderSize + image.Length;
    FBuffer.resize(static_cast<size_t>(total));
    uint8_t* p = FBuffer.data();
    uint32_t chain = FChain;
    auto frame = [&](int32_t pageNo, uint32_t flags, int32_t length) {
        std::memcpy(p, FrameMagic, 4);
        StoreLE32(p + 4, flags);
        StoreLE64(p + 8, FNextSequence);
        StoreLE64(p + 16, static_cast<uint64_t>(static_cast<int64_t>(pageNo) * FPageSize));
        StoreLE32(p + 24, static_cast<uint32_t>(length));
        chain = Crc(chain, p, FrameHeaderSize - 4);
        chain = Crc(chain, p + FrameHeaderSize, length);
        StoreLE32(p + 28, chain);
        p += FrameHeaderSize + length;
    };
    for (const TQSFSJournalBase& base : bases) {
        const auto length = static_cast<int32_t>(4 + 8 * base.Print.PieceCrcs.size());
        uint8_t* data = p + FrameHeaderSize;
        int32_t region = 0;
        for (size_t i = 0; i < base.Print.PieceCrcs.size(); ++i) {
            StoreLE32(data + 4 + 8 * i, static_cast<uint32_t>(base.Print.PieceLengths[i]));
            StoreLE32(data + 8 + 8 * i, base.Print.PieceCrcs[i]);
            region += base.Print.PieceLengths[i];
        }
        StoreLE32(data, static_cast<uint32_t>(region));
        frame(base.PageNo, FrameBase, length);
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const TQSFSJournalImage& image = images[i];
        std::memcpy(p + FrameHeaderSize, image.Bytes, static_cast<size_t>(image.Length));
        frame(image.PageNo, i + 1 == images.size() ? FrameCommit : 0, image.Length);
    }
    FFile->SetPosition(FEnd);
    if (FFile->Write(FBuffer.data(), total) != total) {
        try {
            FFile->SetSize(FEnd);
        } catch (const platform::Exception&) {
            // what was cut off never verifies: the next transaction takes the same sequence
        }
        return false;
    }
    FLastEnd = FEnd;
    FLastChain = FChain;
    FEnd += total;
    FChain = chain;
    ++FNextSequence;
    FSynced = false;
    return true;
}

void TQSFSJournal::CutLast()
{
    FFile->SetSize(FLastEnd);
    FEnd = FLastEnd;
    FChain = FLastChain;
    --FNextSequence;
}

void TQSFSJournal::Sync()
{
    FFile->Sync();
    FSynced = true;
}

void TQSFSJournal::Close(bool remove)
{
    if (!FFile)
        return;
    FFile->Close();
    FFile.reset();
    if (remove)
        QSFSDeleteFile(FFileName);
}

} // namespace quill
