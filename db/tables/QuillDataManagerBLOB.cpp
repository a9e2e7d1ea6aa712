// TQuillDataManager: the BLOB map (<table>.bif) and BLOB values in blocks of <table>.bdf.
#include "db/tables/QuillDataManager.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblCompress.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace quill {

using namespace platform;

namespace {

// Throws platform::Exception carrying the text; marked noreturn so the checks that call it need no
// code after the throw.
[[noreturn]] void Raise(const std::string& text)
{
    throw platform::Exception(text);
}

// The map's fixed header: block size, free part count, BLOB field count and record count as LE32
// at offsets 0, 4, 8 and 12, then the 8-byte version double at 16, for 24 bytes in all.
constexpr int32_t BLOBFileHeaderSize = 24;
// One value's header on file: four LE32 fields (16 bytes), the 13-byte CRC text at 16..28 and
// three zero bytes at 29..31, for 32 bytes.
constexpr int32_t BLOBHeaderSize = 32;
// Deflate never packs more than about 1032 bytes into one.
constexpr int64_t MaxDeflateRatio = 1032;

// Writes the 32-byte layout at p; the caller must give 32 writable bytes, and the three trailing
// bytes are always zeroed so the map bytes do not depend on leftover buffer contents.
void EncodeBLOBHeader(uint8_t* p, const BLOBHeaderType& header)
{
    StoreLE32(p, static_cast<uint32_t>(header.PartCount));
    StoreLE32(p + 4, static_cast<uint32_t>(header.PartsOffset));
    StoreLE32(p + 8, static_cast<uint32_t>(header.StoredSize));
    StoreLE32(p + 12, static_cast<uint32_t>(header.PlainSize));
    std::memcpy(p + 16, header.CRCText, 13);
    std::memset(p + 29, 0, 3);
}

// Reverse of EncodeBLOBHeader; the three padding bytes are not read, and the fields are not
// checked here (LoadBLOBMap checks them).
BLOBHeaderType DecodeBLOBHeader(const uint8_t* p)
{
    BLOBHeaderType header {};
    header.PartCount = static_cast<int32_t>(LoadLE32(p));
    header.PartsOffset = static_cast<int32_t>(LoadLE32(p + 4));
    header.StoredSize = static_cast<int32_t>(LoadLE32(p + 8));
    header.PlainSize = static_cast<int32_t>(LoadLE32(p + 12));
    std::memcpy(header.CRCText, p + 16, 13);
    return header;
}

std::string CRCTextOf(const BLOBHeaderType& header)
{
    // CRCText is length-prefixed: byte 0 holds the length and the text follows; capping at 12
    // keeps the copy inside the 13-byte field even when byte 0 is larger.
    const size_t length = std::min<size_t>(header.CRCText[0], 12);
    return std::string(reinterpret_cast<const char*>(header.CRCText + 1), length);
}

// Blocks of modes 2 and 3 each hold at most the mode's block of input; the most plain bytes
// a stored value of those modes can give, -1 when the block chain is broken.
int64_t MaxPPMdPlainSize(const uint8_t* stored, int32_t size, uint8_t mode)
{
    // Each block in the chain is a 4-byte LE length n followed by n bytes, with n at least 4; e.g.
    // size 20 with lengths 8 and 4 walks pos 0→12→20 and gives 2 blocks, so the limit is 2 *
    // perBlock.
    const int64_t perBlock = mode == clDefault ? PPMdBlockSizeDefault : PPMdBlockSizeMax;
    int64_t blocks = 0;
    for (int32_t pos = 0; pos < size;) {
        if (size - pos < 4)
            return -1;
        const auto n = static_cast<int32_t>(LoadLE32(stored + pos));
        pos += 4;
        if (n < 4 || n > size - pos)
            return -1;
        pos += n;
        ++blocks;
    }
    return blocks * perBlock;
}

} // namespace

// The map is written at every commit that changes it: one zlib stream kept for the table and
// reset for each map, with the parameters of compression mode 1 (level 1, 15-bit window,
// memory level 8), which gives the bytes obCompressBuffer gives without setting the stream up
// each time.
struct TobMapDeflater::TStream {
    // Zero-initialised so zalloc, zfree and opaque are null before deflateInit2, which then uses
    // zlib's default allocators.
    z_stream Z {};
};

TobMapDeflater::TobMapDeflater()
    : FStream(std::make_unique<TStream>())
{
    // When setup fails the stream is dropped so the destructor never calls deflateEnd on a stream
    // zlib did not set up.
    if (deflateInit2(&FStream->Z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        FStream.reset();
        Raise("Error in TQuillDataManager.SaveBLOBMap - the BLOB map cannot be compressed.");
    }
}

TobMapDeflater::~TobMapDeflater()
{
    if (FStream)
        deflateEnd(&FStream->Z);
}

// Compresses data into out after reserve bytes left for the caller's prefix and returns reserve
// plus the compressed length; out only grows, so bytes past the returned length are leftovers from
// earlier maps.
size_t TobMapDeflater::Compress(const uint8_t* data, size_t size, size_t reserve, std::vector<uint8_t>& out)
{
    z_stream& zs = FStream->Z;
    // Reset each call so the stream starts fresh and total_out counts only this map's bytes.
    if (deflateReset(&zs) != Z_OK)
        Raise("Error in TQuillDataManager.SaveBLOBMap - the BLOB map cannot be compressed.");
    // deflateBound is the worst case for this input, so one Z_FINISH call has room to end the
    // stream; e.g. reserve 4 gives 4 + bound bytes.
    const size_t room = reserve + deflateBound(&zs, static_cast<uLong>(size));
    if (out.size() < room)
        out.resize(room);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data() + reserve;
    zs.avail_out = static_cast<uInt>(out.size() - reserve);
    // With room for the worst case, anything but Z_STREAM_END here means zlib failed, not that
    // output ran short.
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        Raise("Error in TQuillDataManager.SaveBLOBMap - the BLOB map cannot be compressed.");
    return reserve + zs.total_out;
}

void TobMapDeflater::TrimBuffers()
{
    // Buffers above 1 MiB are released after a map; swapping with an empty vector frees the
    // capacity, which resize or clear would keep.
    constexpr size_t kept = size_t {1} << 20;
    for (std::vector<uint8_t>* buffer : {&Plain, &Stored})
        if (buffer->capacity() > kept)
            std::vector<uint8_t>().swap(*buffer);
}

bool TQuillDataManager::IsStreamGraphic(TStream& stream)
{
    // Matches bytes 1, 0, 0, 1 at 0..3 and the BMP signature "BM" at 8..9, an 8-byte prefix ahead
    // of bitmap data; WriteBLOBValue skips those 8 bytes when this is true.
    uint8_t head[10];
    bool graphic = false;
    if (stream.Size() >= 10) {
        stream.SetPosition(0);
        graphic = stream.Read(head, 10) == 10 && head[0] == 1 && head[1] == 0 && head[2] == 0 && head[3] == 1
            && head[8] == 'B' && head[9] == 'M';
    }
    // The stream is rewound in every case, also when it is shorter than 10 bytes or the read came
    // up short.
    stream.SetPosition(0);
    return graphic;
}

// ---------------------------------------------------------------------------------------------
// The map

void TQuillDataManager::ResetBLOBMap()
{
    // Empties the map and all part lists and takes the version from the table; the block size is
    // left as it is, and the BLOB field count is recomputed from the field headers.
    FBLOBFileHeader.FreePartCount = 0;
    FBLOBFileHeader.RecordCount = 0;
    FBLOBFileHeader.BLOBFieldCount = 0;
    FBLOBFileHeader.Version = FTableHeader.Version;
    for (const FieldHeaderType& field : FFieldHeaders)
        if (obIsBLOBFieldType(field.FieldType))
            ++FBLOBFileHeader.BLOBFieldCount;
    FBLOBHeaders.SetSize(0);
    FBLOBMap.SetSize(0);
    FFreeParts.SetSize(0);
    FReleasedParts.SetSize(0);
    // Marked changed so the next save writes the empty map.
    FBLOBMapChanged = true;
}

void TQuillDataManager::LoadBLOBMap()
{
    // Held for the whole load, since every map member and FNextFreeBlock is replaced here.
    TLockGuard guard(*this);
    const int64_t fileSize = FBLOBIndexFile->GetSize();
    // Reports through obTableCorrupted with the message prefixed by the map file's name.
    auto damaged = [&](const std::string& what) { obTableCorrupted(FTableName, "<table>.bif " + what); };
    const double version = FTableHeader.Version;
    // Below 1.249 the file is the plain map; from 2.199 it is an LE32 plain size followed by a
    // deflate stream; versions in between are refused.
    if (version >= 1.249 && version < 2.199)
        obTableError("Unsupported table format. The BLOB map of version " + std::to_string(version)
            + " cannot be read; convert the table with a program version of its time.");
    std::vector<uint8_t> plain;
    if (version < 1.249) {
        // A negative size reported by the file is treated as empty, which then fails the
        // header-length check below.
        plain.resize(static_cast<size_t>(std::max<int64_t>(fileSize, 0)));
        FBLOBIndexFile->Seek(0, soFromBeginning);
        FBLOBIndexFile->ReadBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    } else {
        if (fileSize < 4)
            damaged("is shorter than its size field");
        std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
        FBLOBIndexFile->Seek(0, soFromBeginning);
        FBLOBIndexFile->ReadBuffer(bytes.data(), fileSize);
        const auto plainSize = static_cast<int32_t>(LoadLE32(bytes.data()));
        int32_t outSize = plainSize;
        // The plain size is bounded by the deflate ratio before decompressing, so a damaged size
        // field cannot demand a huge buffer; e.g. a 104-byte file allows at most 100 * 1032 + 64 =
        // 103264 bytes.
        if (plainSize < BLOBFileHeaderSize || plainSize > (fileSize - 4) * MaxDeflateRatio + 64
            || !obDecompressBuffer(bytes.data() + 4, static_cast<int32_t>(fileSize - 4), plain, outSize, clFastest)
            || outSize != plainSize)
            obTableError("Table is corrupted - blob headers cannot be decompressed. TableName = "
                + Cp1252ToUtf8(FTableName));
        // Without a journal the bytes on file are kept, so WriteBLOBMap can put them back when a
        // later write fails.
        if (StoreHasNoJournal())
            FMapOnFile = std::move(bytes);
    }
    const auto plainSize = static_cast<int64_t>(plain.size());
    if (plainSize < BLOBFileHeaderSize)
        damaged("is shorter than its header");
    const uint8_t* p = plain.data();
    BLOBFileHeaderType header;
    header.BlockSize = static_cast<int32_t>(LoadLE32(p));
    header.FreePartCount = static_cast<int32_t>(LoadLE32(p + 4));
    header.BLOBFieldCount = static_cast<int32_t>(LoadLE32(p + 8));
    header.RecordCount = static_cast<int32_t>(LoadLE32(p + 12));
    uint64_t versionBits = LoadLE64(p + 16);
    // The version double is copied bit for bit from its LE64 form.
    std::memcpy(&header.Version, &versionBits, 8);
    int32_t blobFields = 0;
    for (const FieldHeaderType& field : FFieldHeaders)
        if (obIsBLOBFieldType(field.FieldType))
            ++blobFields;
    if (header.BlockSize <= 0 || header.BlockSize > MaxBLOBBlockSize)
        damaged("has an invalid block size " + std::to_string(header.BlockSize));
    if (header.BLOBFieldCount != blobFields)
        damaged("counts " + std::to_string(header.BLOBFieldCount) + " BLOB fields, the table has "
            + std::to_string(blobFields));
    if (header.RecordCount < 0 || header.FreePartCount < 0)
        damaged("has a negative record or free part count");
    // Headers start at 24, part lists follow, and the free list fills the last FreePartCount * 8
    // bytes; e.g. 10 records and 2 BLOB fields end the headers at 24 + 640 = 664. Computed in 64
    // bits so large counts cannot wrap.
    const int64_t headersEnd = BLOBFileHeaderSize + static_cast<int64_t>(header.RecordCount) * blobFields * BLOBHeaderSize;
    const int64_t freeStart = plainSize - static_cast<int64_t>(header.FreePartCount) * 8;
    if (headersEnd > freeStart)
        damaged("is shorter than its record and free part counts");
    const int32_t headerCount = header.RecordCount * blobFields;
    FBLOBHeaders.SetSize(0);
    FBLOBHeaders.SetSize(headerCount);
    FBLOBMap.SetSize(0);
    FBLOBMap.SetSize(header.RecordCount);
    // On file the headers are in record order, so record r's headers always start at r *
    // blobFields after a load.
    for (int32_t r = 0; r < header.RecordCount; ++r)
        FBLOBMap[r] = r * blobFields;
    for (int32_t h = 0; h < headerCount; ++h) {
        TobBLOBHeaderItem& item = FBLOBHeaders[h];
        item.Header = DecodeBLOBHeader(p + BLOBFileHeaderSize + static_cast<int64_t>(h) * BLOBHeaderSize);
        item.Parts.SetSize(0);
        const int32_t parts = item.Header.PartCount;
        // The CRC length limit matches the 12-byte cap CRCTextOf applies.
        if (parts < 0 || item.Header.StoredSize < 0 || item.Header.PlainSize < 0 || item.Header.CRCText[0] > 12)
            damaged("has an invalid BLOB header " + std::to_string(h));
        if (parts == 0)
            continue;
        const int64_t offset = item.Header.PartsOffset;
        // A part list must lie between the header area and the free list; lists of empty values
        // are not checked, since WriteBLOBMap gives them an offset too.
        if (offset < headersEnd || offset + static_cast<int64_t>(parts) * 8 > freeStart)
            damaged("has a part list outside the map in BLOB header " + std::to_string(h));
        std::vector<BLOBPartType> list(static_cast<size_t>(parts));
        for (int32_t i = 0; i < parts; ++i) {
            list[static_cast<size_t>(i)].FirstBlock = static_cast<int32_t>(LoadLE32(p + offset + 8LL * i));
            list[static_cast<size_t>(i)].BlockCount = static_cast<int32_t>(LoadLE32(p + offset + 8LL * i + 4));
        }
        item.Parts.AppendParts(list.data(), parts);
    }
    FFreeParts.SetSize(0);
    std::vector<BLOBPartType> freeList(static_cast<size_t>(header.FreePartCount));
    for (int32_t i = 0; i < header.FreePartCount; ++i) {
        freeList[static_cast<size_t>(i)].FirstBlock = static_cast<int32_t>(LoadLE32(p + freeStart + 8LL * i));
        freeList[static_cast<size_t>(i)].BlockCount = static_cast<int32_t>(LoadLE32(p + freeStart + 8LL * i + 4));
    }
    FFreeParts.AppendParts(freeList.data(), header.FreePartCount);
    FReleasedParts.SetSize(0);
    FBLOBFileHeader = header;
    // Only whole blocks of <table>.bdf count, capped at INT32_MAX; e.g. 10000 bytes with 4096-byte
    // blocks gives 2, so a partial trailing block is never named as used.
    FNextFreeBlock = static_cast<int32_t>(std::min<int64_t>(FBLOBDataFile->GetSize() / header.BlockSize, INT32_MAX));
    FBLOBMapChanged = false;
    // Checked only after every member is in place, since the check reads the installed map.
    CheckBLOBMap();
}

// Every value's runs lie inside <table>.bdf, fit its stored size, and no block belongs to two
// values or to a value and the free list.
void TQuillDataManager::CheckBLOBMap() const
{
    const int32_t blockSize = FBLOBFileHeader.BlockSize;
    // One flag per block below FNextFreeBlock; a block claimed twice, by values or the free list,
    // is reported.
    std::vector<uint8_t> used(static_cast<size_t>(FNextFreeBlock), 0);
    auto claim = [&](const BLOBPartType& part, const std::string& owner) {
        // The range is checked in 64 bits before the loop, so the flag index below always stays
        // inside the vector.
        if (part.FirstBlock < 0 || part.BlockCount <= 0
            || static_cast<int64_t>(part.FirstBlock) + part.BlockCount > FNextFreeBlock)
            obTableCorrupted(FTableName, owner + " names blocks outside <table>.bdf");
        for (int32_t b = part.FirstBlock; b < part.FirstBlock + part.BlockCount; ++b) {
            if (used[static_cast<size_t>(b)])
                obTableCorrupted(FTableName, owner + " names block " + std::to_string(b) + " that is used twice");
            used[static_cast<size_t>(b)] = 1;
        }
    };
    for (int32_t h = 0; h < FBLOBHeaders.Count(); ++h) {
        const TobBLOBHeaderItem& item = FBLOBHeaders[h];
        const std::string owner = "the BLOB value " + std::to_string(h);
        if (item.Header.PartCount == 0) {
            if (item.Header.StoredSize != 0)
                obTableCorrupted(FTableName, owner + " has a size but no blocks");
            continue;
        }
        int64_t blocks = 0;
        for (int32_t i = 0; i < item.Parts.Count(); ++i) {
            claim(item.Parts[i], owner);
            blocks += item.Parts[i].BlockCount;
        }
        const int64_t stored = item.Header.StoredSize;
        // The runs must hold the stored size with no spare block: with 512-byte blocks and 1000
        // stored bytes only 2 blocks pass, as 3 blocks give (3 - 1) * 512 >= 1000.
        if (stored <= 0 || blocks * blockSize < stored || (blocks - 1) * blockSize >= stored)
            obTableCorrupted(FTableName, owner + " does not fit its blocks");
    }
    for (int32_t i = 0; i < FFreeParts.Count(); ++i)
        claim(FFreeParts[i], "the free list");
}

void TQuillDataManager::WriteBLOBMap()
{
    const int32_t blobFields = FBLOBFileHeader.BLOBFieldCount;
    const int32_t records = FBLOBFileHeader.RecordCount;
    // Released parts are written as free on file, but in memory they stay apart until this map has
    // landed.
    const int32_t freeCount = FFreeParts.Count() + FReleasedParts.Count();
    if (!FMapDeflater)
        FMapDeflater = std::make_unique<TobMapDeflater>();
    // The buffers are the deflater's, kept from one map to the next.
    std::vector<uint8_t>& plain = FMapDeflater->Plain;
    // With no records the free lists are dropped and <table>.bdf is cut to zero, so the map is
    // only the 24-byte header filled in below.
    if (records <= 0) {
        FFreeParts.SetSize(0);
        FReleasedParts.SetSize(0);
        FBLOBFileHeader.FreePartCount = 0;
        FBLOBDataFile->SetSize(0);
        FNextFreeBlock = 0;
        plain.assign(BLOBFileHeaderSize, 0);
    } else {
        FBLOBFileHeader.FreePartCount = freeCount;
        int64_t partsTotal = 0;
        for (int32_t r = 0; r < records; ++r) {
            for (int32_t f = 0; f < blobFields; ++f) {
                TobBLOBHeaderItem& item = FBLOBHeaders[FBLOBMap[r] + f];
                // Values without stored bytes are brought to all-zero sizes with no parts before
                // the size is counted.
                if (item.Header.StoredSize <= 0) {
                    item.Header.StoredSize = 0;
                    item.Header.PlainSize = 0;
                    item.Header.PartCount = 0;
                    item.Parts.SetSize(0);
                }
                partsTotal += item.Parts.Count();
            }
        }
        const int64_t headersEnd = BLOBFileHeaderSize + static_cast<int64_t>(records) * blobFields * BLOBHeaderSize;
        const int64_t size = headersEnd + partsTotal * 8 + static_cast<int64_t>(freeCount) * 8;
        // The map uses 32-bit offsets and a 32-bit size prefix, so it cannot pass INT32_MAX bytes.
        if (size > INT32_MAX)
            Raise("Error in TQuillDataManager.SaveBLOBMap - the BLOB map is too large.");
        // The map grows by a record's headers at a time: room for more, so that it is not
        // allocated anew at every post.
        if (plain.capacity() < static_cast<size_t>(size))
            plain.reserve(static_cast<size_t>(size + size / 2));
        // Every byte is written below: the buffer is not cleared first.
        plain.resize(static_cast<size_t>(size));
        int64_t headerAt = BLOBFileHeaderSize;
        int64_t partsAt = headersEnd;
        for (int32_t r = 0; r < records; ++r) {
            for (int32_t f = 0; f < blobFields; ++f) {
                // Headers are written in record order through FBLOBMap, so on file the map is the
                // plain layout LoadBLOBMap rebuilds, however records were reordered by deletes in
                // memory.
                TobBLOBHeaderItem& item = FBLOBHeaders[FBLOBMap[r] + f];
                item.Header.PartCount = item.Parts.Count();
                // Every header gets the current offset, also one with no parts, whose offset then
                // equals the next value's.
                item.Header.PartsOffset = static_cast<int32_t>(partsAt);
                EncodeBLOBHeader(plain.data() + headerAt, item.Header);
                headerAt += BLOBHeaderSize;
                for (int32_t i = 0; i < item.Parts.Count(); ++i) {
                    StoreLE32(plain.data() + partsAt, static_cast<uint32_t>(item.Parts[i].FirstBlock));
                    StoreLE32(plain.data() + partsAt + 4, static_cast<uint32_t>(item.Parts[i].BlockCount));
                    partsAt += 8;
                }
            }
        }
        // Free parts first, then released ones; together they are the freeCount entries in the
        // header.
        for (const TobBLOBPartsArray* list : {&FFreeParts, &FReleasedParts}) {
            for (int32_t i = 0; i < list->Count(); ++i) {
                StoreLE32(plain.data() + partsAt, static_cast<uint32_t>((*list)[i].FirstBlock));
                StoreLE32(plain.data() + partsAt + 4, static_cast<uint32_t>((*list)[i].BlockCount));
                partsAt += 8;
            }
        }
    }
    // The file header is filled last in both branches, after the buffer has its final size.
    uint8_t* p = plain.data();
    StoreLE32(p, static_cast<uint32_t>(FBLOBFileHeader.BlockSize));
    StoreLE32(p + 4, static_cast<uint32_t>(FBLOBFileHeader.FreePartCount));
    StoreLE32(p + 8, static_cast<uint32_t>(blobFields));
    StoreLE32(p + 12, static_cast<uint32_t>(std::max(records, 0)));
    uint64_t versionBits;
    std::memcpy(&versionBits, &FBLOBFileHeader.Version, 8);
    StoreLE64(p + 16, versionBits);
    std::vector<uint8_t>& file = FMapDeflater->Stored;
    // Four bytes are reserved in front of the stream for the plain size, which LoadBLOBMap reads
    // first.
    const auto length = static_cast<int64_t>(FMapDeflater->Compress(plain.data(), plain.size(), 4, file));
    StoreLE32(file.data(), static_cast<uint32_t>(plain.size()));
    try {
        FBLOBIndexFile->Seek(0, soFromBeginning);
        FBLOBIndexFile->WriteBuffer(file.data(), length);
        // The file is cut only when its length differs, since an earlier, larger map may leave
        // bytes past the new end.
        if (FBLOBIndexFile->GetSize() != length)
            FBLOBIndexFile->SetSize(length);
    } catch (...) {
        // On a failed write the kept copy of the previous map is put back before the error is
        // passed on.
        if (!FMapOnFile.empty())
            PutBackFile(*FBLOBIndexFile, FMapOnFile);
        throw;
    }
    if (StoreHasNoJournal())
        FMapOnFile.assign(file.data(), file.data() + length);
    // Done after the bytes are written, since the stored buffer is the one just written.
    FMapDeflater->TrimBuffers();
    // Once this map has landed, the blocks released before it are named by no map on file.
    const int32_t released = FReleasedParts.Count();
    // Only the count captured now is moved: parts released after this write stay in FReleasedParts
    // and keep the map marked changed, so the next map names them as free. Deleting index 0 that
    // many times removes exactly the moved front entries.
    WhenLanded([this, released] {
        FFreeParts.AppendParts(FReleasedParts.Data(), released);
        for (int32_t i = 0; i < released; ++i)
            FReleasedParts.Delete(0);
        FBLOBMapChanged = FReleasedParts.Count() > 0;
    });
}

void TQuillDataManager::SaveBLOBMap(bool force)
{
    TLockGuard guard(*this);
    // force skips the read-only and no-BLOB-fields checks but not the check for open files below.
    if (!force && (FReadOnly || !FLayout.HasBLOBFields))
        return;
    if (!FBLOBIndexFile || !FBLOBDataFile)
        return;
    RunCommit([this] { WriteBLOBMap(); });
}

void TQuillDataManager::RepairBLOBMap()
{
    // Brings the BLOB record count to the table's record count: surplus records are deleted from
    // the end, releasing their blocks, and missing ones are added empty. obDeleteBLOBRecord lowers
    // the count, so the first loop ends.
    while (FBLOBFileHeader.RecordCount > FTableHeader.RecordCount && FBLOBFileHeader.RecordCount > 0)
        obDeleteBLOBRecord(FBLOBFileHeader.RecordCount - 1);
    while (FBLOBFileHeader.RecordCount < FTableHeader.RecordCount)
        obAddBLOBRecord();
    // The change counter is advanced and buffers flushed so the repaired map is written.
    FTableHeader.ChangeCounter = obNextChangeCounter(FTableHeader.ChangeCounter);
    FChanged = true;
    FlushBuffers();
}

// ---------------------------------------------------------------------------------------------
// BLOB records

int32_t TQuillDataManager::BLOBHeaderIndex(int32_t fieldNo, int32_t recordNo, const char* method) const
{
    // Checks that the field exists and is a BLOB field, and that the record is in the map, before
    // any header is touched.
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(FFieldHeaders.size())
        || !obIsBLOBFieldType(FFieldHeaders[static_cast<size_t>(fieldNo)].FieldType))
        Raise(std::string("Error in TQuillDataManager.") + method + " - field " + std::to_string(fieldNo)
            + " is no BLOB field.");
    if (recordNo < 0 || recordNo >= FBLOBMap.Count())
        Raise(std::string("Error in TQuillDataManager.") + method + " - invalid record number "
            + std::to_string(recordNo) + ".");
    // A record's headers hold only BLOB fields, so the position is the number of BLOB fields
    // before fieldNo; e.g. fields int, blob, string, blob with fieldNo 3 give FBLOBMap[r] + 1.
    int32_t before = 0;
    for (int32_t f = 0; f < fieldNo; ++f)
        if (obIsBLOBFieldType(FFieldHeaders[static_cast<size_t>(f)].FieldType))
            ++before;
    return FBLOBMap[recordNo] + before;
}

const BLOBHeaderType& TQuillDataManager::BLOBHeader(int32_t fieldNo, int32_t recordNo) const
{
    return FBLOBHeaders[BLOBHeaderIndex(fieldNo, recordNo, "BLOBHeader")].Header;
}

void TQuillDataManager::obAddBLOBRecord()
{
    TLockGuard guard(*this);
    ++FChangeMark;
    // The map and header record count must agree before one is added, or the new record's number
    // would not match.
    if (FBLOBMap.Count() != FBLOBFileHeader.RecordCount)
        Raise("TQuillDataManager.obAddBLOBRecord - blobMap.ItemCount <> blobFileHeader.RecordCount");
    // New headers go at the end of the header array; slots left behind by deleted records are not
    // reused here, and WriteBLOBMap writes only those reached through FBLOBMap.
    const int32_t first = FBLOBHeaders.Count();
    FBLOBMap.Append(first);
    FBLOBHeaders.SetSize(first + FBLOBFileHeader.BLOBFieldCount);
    for (int32_t h = first; h < FBLOBHeaders.Count(); ++h)
        FBLOBHeaders.ClearHeader(h);
    ++FBLOBFileHeader.RecordCount;
    FBLOBMapChanged = true;
}

void TQuillDataManager::obDeleteBLOBRecord(int32_t recordNo)
{
    TLockGuard guard(*this);
    ++FChangeMark;
    // Nothing to delete: returns without an error.
    if (FBLOBFileHeader.RecordCount <= 0)
        return;
    if (recordNo < 0 || recordNo >= FBLOBMap.Count())
        Raise("Error in TQuillDataManager.obDeleteBLOBRecord - invalid record number " + std::to_string(recordNo) + ".");
    const int32_t first = FBLOBMap[recordNo];
    // Only values with stored bytes give up blocks.
    for (int32_t f = 0; f < FBLOBFileHeader.BLOBFieldCount; ++f) {
        TobBLOBHeaderItem& item = FBLOBHeaders[first + f];
        if (item.Header.StoredSize > 0)
            ReleaseBLOBBlocks(item);
    }
    const int32_t last = FBLOBMap.Count() - 1;
    // The last record moves into the deleted number; e.g. of 5 records, deleting 1 makes the old
    // record 4 record 1 and leaves 4 records.
    FBLOBMap[recordNo] = FBLOBMap[last];
    FBLOBMap.Delete(last);
    --FBLOBFileHeader.RecordCount;
    FBLOBMapChanged = true;
}

// ---------------------------------------------------------------------------------------------
// Values

void TQuillDataManager::ReleaseBLOBBlocks(TobBLOBHeaderItem& item)
{
    // Blocks go to the released list, not the free list, so no new value reuses them while the map
    // on file still names them for this value.
    FReleasedParts.AppendParts(item.Parts.Data(), item.Parts.Count());
    item.Parts.SetSize(0);
    item.Header.PartCount = 0;
    item.Header.StoredSize = 0;
    item.Header.PlainSize = 0;
    FBLOBMapChanged = true;
}

void TQuillDataManager::AllocateBLOBBlocks(TobBLOBHeaderItem& item, int32_t blocks)
{
    item.Parts.SetSize(0);
    int32_t taken = 0;
    // Takes from the end of the free list. The first entry larger than the remainder is split from
    // its front; others are taken whole. E.g. needing 5 with {40,10} then {100,3} last gives
    // {100,3}, then {40,2}, and leaves {42,8}.
    for (int32_t i = FFreeParts.Count() - 1; i >= 0 && taken < blocks; --i) {
        BLOBPartType& entry = FFreeParts[i];
        const int32_t needed = blocks - taken;
        // An entry that fits exactly is not split: it is taken whole and deleted below, which also
        // brings taken to blocks.
        if (entry.BlockCount > needed) {
            const BLOBPartType part {entry.FirstBlock, needed};
            item.Parts.AppendParts(&part, 1);
            entry.FirstBlock += needed;
            entry.BlockCount -= needed;
            taken = blocks;
            break;
        }
        const BLOBPartType part = entry;
        item.Parts.AppendParts(&part, 1);
        taken += part.BlockCount;
        FFreeParts.Delete(i);
    }
    // Blocks the free list cannot give are taken at the end of <table>.bdf, moving FNextFreeBlock
    // past them.
    if (taken < blocks) {
        if (static_cast<int64_t>(FNextFreeBlock) + (blocks - taken) > INT32_MAX)
            Raise("Error in TQuillDataManager.obWriteBLOBValue - the BLOB file is full.");
        const BLOBPartType part {FNextFreeBlock, blocks - taken};
        item.Parts.AppendParts(&part, 1);
        FNextFreeBlock += blocks - taken;
    }
    // The header's free count is kept equal to the list after entries are split or removed.
    FBLOBFileHeader.FreePartCount = FFreeParts.Count();
    item.Header.PartCount = item.Parts.Count();
}

void TQuillDataManager::DeleteBLOBValue(int32_t fieldNo, int32_t recordNo)
{
    TLockGuard guard(*this);
    ++FChangeMark;
    TobBLOBHeaderItem& item = FBLOBHeaders[BLOBHeaderIndex(fieldNo, recordNo, "DeleteBLOBValue")];
    // A value without parts or stored bytes has nothing to release, and no flush is started.
    if (item.Parts.Count() > 0 || item.Header.StoredSize > 0) {
        ReleaseBLOBBlocks(item);
        FlushIfDue();
    }
}

void TQuillDataManager::WriteBLOBValue(TStream* stream, int32_t fieldNo, int32_t recordNo)
{
    TLockGuard guard(*this);
    ++FChangeMark;
    if (!stream)
        Raise("Error in TQuillDataManager.obWriteBLOBValue - stream is not opened.");
    if (FReadOnly)
        Raise("Error in TQuillDataManager.obWriteBLOBValue - table is read-only.");
    // The index is found first, so a bad field or record number fails before the stream is read.
    const int32_t headerIndex = BLOBHeaderIndex(fieldNo, recordNo, "obWriteBLOBValue");
    const int64_t size = stream->Size();
    // An empty stream deletes the value instead of storing zero bytes.
    if (size == 0) {
        DeleteBLOBValue(fieldNo, recordNo);
        return;
    }
    int32_t skip = 0;
    if (FFieldHeaders[static_cast<size_t>(fieldNo)].FieldType == ftGraphic && IsStreamGraphic(*stream))
        skip = 8;
    // Half of INT32_MAX leaves room for compressed output larger than its input within 32-bit
    // sizes.
    if (size - skip > INT32_MAX / 2)
        Raise("Error in TQuillDataManager.obWriteBLOBValue - the value is too large.");
    const auto plainSize = static_cast<int32_t>(size - skip);
    const int32_t blockSize = FBLOBFileHeader.BlockSize;
    int32_t storedSize = plainSize;
    int32_t blocks = 0;
    size_t padded = 0;
    // The stored bytes go straight into the block the log takes over, padded to whole blocks.
    auto newBlock = [&] {
        // Rounds up to whole blocks and zeroes only the padding; e.g. 1000 stored bytes with
        // 512-byte blocks gives 2 blocks, 1024 bytes, and 24 zeroed. It reads storedSize when
        // called, so the compressed branch sets the size first.
        blocks = static_cast<int32_t>((static_cast<int64_t>(storedSize) + blockSize - 1) / blockSize);
        padded = static_cast<size_t>(blocks) * static_cast<size_t>(blockSize);
        auto made = std::make_unique_for_overwrite<uint8_t[]>(padded);
        std::memset(made.get() + storedSize, 0, padded - static_cast<size_t>(storedSize));
        return made;
    };
    std::unique_ptr<uint8_t[]> block;
    std::string crc;
    const uint8_t mode = FTableHeader.BLOBCompression;
    if (mode == clNone) {
        // Stored as it is: read from the stream into the block, and checked there.
        block = newBlock();
        stream->SetPosition(skip);
        stream->ReadBuffer(block.get(), plainSize);
        // The CRC is always taken over the plain bytes after the skipped prefix, never over stored
        // or encrypted bytes.
        crc = CountBufferCrc(block.get(), plainSize);
    } else {
        // A value of up to a MiB is read into a buffer the table keeps (memory handed out
        // afresh costs a page fault per page at its first touch), then compressed.
        std::vector<uint8_t> large;
        // The kept buffer only grows and holds the whole stream, skipped prefix included; larger
        // values use a buffer freed when this branch ends.
        std::vector<uint8_t>& value = size <= KeptBLOBValueBytes ? FBLOBValueBuffer : large;
        if (value.size() < static_cast<size_t>(size))
            value.resize(static_cast<size_t>(size));
        stream->SetPosition(0);
        stream->ReadBuffer(value.data(), size);
        crc = CountBufferCrc(value.data() + skip, plainSize);
        std::vector<uint8_t> compressed;
        int32_t compressedSize = 0;
        if (!obCompressBuffer(value.data() + skip, plainSize, compressed, compressedSize, mode))
            Raise("Error in TQuillDataManager.obReadBLOBValue - decompressing error, mode=" + std::to_string(mode) + ".");
        storedSize = static_cast<int32_t>(compressed.size());
        block = newBlock();
        std::memcpy(block.get(), compressed.data(), static_cast<size_t>(storedSize));
    }
    if (FTableHeader.Encrypted) {
        if (FPassword.empty())
            Raise("Error in TQuillDataManager.obWriteBLOBValue - no password specified.");
        try {
            TCipher_Rijndael& cipher = Cipher();
            // Encrypted in place over the stored bytes only; the zeroed padding stays as it is.
            cipher.EncryptBuffer(block.get(), block.get(), storedSize);
        } catch (const platform::Exception&) {
            Raise("Error in TQuillDataManager.obWriteBLOBValue - decoding error.");
        }
    }

    TobBLOBHeaderItem& item = FBLOBHeaders[headerIndex];
    if (item.Parts.Count() > 0 || item.Header.StoredSize > 0)
        ReleaseBLOBBlocks(item); // the old blocks become free once the new map is on file
    item.Header.StoredSize = storedSize;
    item.Header.PlainSize = plainSize;
    // The field is zeroed so bytes past the new CRC text are zero on file.
    std::memset(item.Header.CRCText, 0, sizeof item.Header.CRCText);
    obWriteShortString(item.Header.CRCText, CRCTextSize, crc);
    AllocateBLOBBlocks(item, blocks);
    // The log takes the block and the run list, so its bytes land in exactly the blocks just
    // allocated.
    FBufferLog->AddEntry(lekBLOB, std::move(block), static_cast<int32_t>(padded), headerIndex, item.Parts.Data(),
        item.Parts.Count());
    FBLOBMapChanged = true;
    FlushIfDue();
}

void TQuillDataManager::ReadBLOBValue(TStream* stream, int32_t fieldNo, int32_t recordNo)
{
    TLockGuard guard(*this);
    // With no BLOB records the call returns without clearing the stream.
    if (FBLOBFileHeader.RecordCount <= 0)
        return;
    if (!stream)
        Raise("Error in TQuillDataManager.obReadBLOBValue - stream is not opened.");
    const int32_t headerIndex = BLOBHeaderIndex(fieldNo, recordNo, "obReadBLOBValue");
    // The stream is emptied before anything else is checked, so a value without parts reads back
    // as an empty stream.
    stream->SetSize(0);
    stream->SetPosition(0);
    if (FBLOBHeaders[headerIndex].Header.PartCount == 0)
        return;
    if (FBufferLog && FBufferLog->Count() > 0)
        CommitChanges(false); // the blocks on file must be current
    const TobBLOBHeaderItem& item = FBLOBHeaders[headerIndex];
    const BLOBHeaderType& header = item.Header;
    const int32_t blockSize = FBLOBFileHeader.BlockSize;
    int64_t total = 0;
    // Whole blocks are read, so total may pass the stored size by up to one block's padding.
    for (int32_t i = 0; i < item.Parts.Count(); ++i)
        total += static_cast<int64_t>(item.Parts[i].BlockCount) * blockSize;
    // Checked before the buffer is allocated, so damaged run lists cannot ask for more than
    // INT32_MAX bytes.
    if (header.StoredSize <= 0 || total < header.StoredSize || total > INT32_MAX)
        obTableCorrupted(FTableName, "a BLOB value does not fit its blocks");
    std::vector<uint8_t> stored(static_cast<size_t>(total));
    int64_t at = 0;
    for (int32_t i = 0; i < item.Parts.Count(); ++i) {
        const BLOBPartType& part = item.Parts[i];
        const int64_t bytes = static_cast<int64_t>(part.BlockCount) * blockSize;
        FBLOBDataFile->Seek(static_cast<int64_t>(part.FirstBlock) * blockSize, soFromBeginning);
        if (FBLOBDataFile->Read(stored.data() + at, bytes) != bytes)
            obTableCorrupted(FTableName, "<table>.bdf is shorter than its BLOB map says");
        at += bytes;
    }
    if (FTableHeader.Encrypted) {
        if (FPassword.empty())
            Raise("Error in TQuillDataManager.obReadBLOBValue - no password specified.");
        try {
            TCipher_Rijndael& cipher = Cipher();
            // Only the stored bytes are decrypted; the padding after them is not used.
            cipher.DecryptBuffer(stored.data(), stored.data(), header.StoredSize);
        } catch (const platform::Exception&) {
            Raise("Error in TQuillDataManager.obReadBLOBValue - decoding error.");
        }
    }
    const uint8_t mode = FTableHeader.BLOBCompression;
    const std::string decompressError
        = "Error in TQuillDataManager.obReadBLOBValue - decompressing error, mode=" + std::to_string(mode) + ".";
    std::vector<uint8_t> plain;
    const uint8_t* value = stored.data();
    if (mode == clNone) {
        if (header.PlainSize != header.StoredSize)
            obTableError(decompressError);
    } else {
        // Deflate output is bounded by the ratio and PPMd output by the block chain; a broken
        // chain gives -1, so every plain size fails the check below.
        const int64_t limit = mode == clFastest ? header.StoredSize * MaxDeflateRatio + 64
                                                : MaxPPMdPlainSize(stored.data(), header.StoredSize, mode);
        int32_t outSize = header.PlainSize;
        if (header.PlainSize > limit
            || !obDecompressBuffer(stored.data(), header.StoredSize, plain, outSize, mode)
            || outSize != header.PlainSize)
            obTableError(decompressError);
        value = plain.data();
    }
    // The value is in the stream before the CRC is checked, so the stream holds it even when the
    // CRC error is raised.
    stream->WriteBuffer(value, header.PlainSize);
    stream->SetPosition(0);
    const std::string crc = CountBufferCrc(value, header.PlainSize);
    const std::string storedCrc = CRCTextOf(header);
    // The stored text must begin with the computed CRC; CRCTextOf caps it at 12 characters, so a
    // longer computed CRC never matches.
    if (storedCrc.size() < crc.size() || storedCrc.compare(0, crc.size(), crc) != 0)
        obTableError("Error in TQuillDataManager.obReadBLOBValue - crc error (table '" + Cp1252ToUtf8(FTableName)
            + "', field " + std::to_string(fieldNo) + ", record " + std::to_string(recordNo) + ")");
}

} // namespace quill
