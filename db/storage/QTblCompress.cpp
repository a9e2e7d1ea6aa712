/*
 * Implements BLOB compression and decompression in four modes. obCompressBuffer copies the input,
 * deflates it as one zlib stream, or cuts it into PPMd blocks with a little-endian length in front
 * of each; obDecompressBuffer reverses the last two with InflateStream and DecompressBlocks.
 * TZStream pairs each zlib init with its end call, so a stream is released on every way out,
 * exceptions included. Both entry points catch everything the helpers throw and report it as false
 * with an empty output vector.
 */
#include "db/storage/QTblCompress.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblCompressPPMd.h"
#include "platform/rtl/Exceptions.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quill {

namespace {

// Cap for every output vector, because sizes are handed back through the int32 outSize.
constexpr std::int64_t MaxBufferSize = std::numeric_limits<std::int32_t>::max();

struct TPPMdLevel {
    int Order;
    int MemoryMB;
    std::int32_t BlockSize;
};

// clMax gets order 16, 50 MB and the larger block. Every other mode that reaches this function,
// which in practice is only clDefault, gets order 5, 20 MB and the default block.
TPPMdLevel PPMdLevel(std::uint8_t mode)
{
    return mode == clMax ? TPPMdLevel {16, 50, PPMdBlockSizeMax} : TPPMdLevel {5, 20, PPMdBlockSizeDefault};
}

[[noreturn]] void ZlibFault(const char* method, int code)
{
    throw platform::Exception(std::string(method) + " - zlib error " + std::to_string(code));
}

// A zlib stream that is ended however the operation leaves.
class TZStream {
public:
    // end must be the end function that matches the init the caller goes on to make: deflateEnd or
    // inflateEnd.
    explicit TZStream(int (*end)(z_streamp))
        : FEnd(end)
    {
    }
    TZStream(const TZStream&) = delete;
    TZStream& operator=(const TZStream&) = delete;
    // Only a stream whose init succeeded is ended; after a failed init there is nothing to
    // release.
    ~TZStream()
    {
        if (FStarted)
            FEnd(&Z);
    }
    // The started flag is set only after a successful init, so a failing init throws and the
    // destructor leaves the stream alone.
    void Started(int rc, const char* method)
    {
        if (rc != Z_OK)
            ZlibFault(method, rc);
        FStarted = true;
    }

    z_stream Z {};

private:
    int (*FEnd)(z_streamp);
    bool FStarted = false;
};

// Mode 1: one zlib stream of the whole input, deflate level 1.
void DeflateFastest(const std::uint8_t* in, std::int32_t inSize, std::vector<std::uint8_t>& out)
{
    TZStream stream(deflateEnd);
    z_stream& zs = stream.Z;
    stream.Started(deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), "obCompressBuffer");
    // deflateBound is the worst-case output for this input size, so one deflate call with Z_FINISH
    // has room to finish. Any result other than Z_STREAM_END is therefore treated as an error.
    out.assign(deflateBound(&zs, static_cast<uLong>(inSize)), 0);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inSize);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END)
        ZlibFault("obCompressBuffer", rc);
    // total_out is the number of bytes actually written; the rest of the bound is dropped.
    out.resize(zs.total_out);
}

// Mode 1: inflates one zlib stream; the buffer starts at the expected size and grows while the
// stream holds more.
void InflateStream(
    const std::uint8_t* in, std::int32_t inSize, std::int32_t expected, std::vector<std::uint8_t>& out)
{
    TZStream stream(inflateEnd);
    z_stream& zs = stream.Z;
    stream.Started(inflateInit(&zs), "obDecompressBuffer");
    // The buffer starts at the size the caller expects, so a stream of the expected size needs no
    // growth.
    out.assign(static_cast<std::size_t>(expected), 0);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inSize);
    std::size_t total = 0;
    for (;;) {
        if (total == out.size()) {
            // When the buffer is full it grows by half its size, but by at least 65,536 bytes, and
            // never past MaxBufferSize. Example: an expected size of 1,000 grows to 66,536, and
            // 200,000 grows to 300,000. Once the cap is reached no growth is possible and the call
            // throws.
            const std::int64_t grown = std::min<std::int64_t>(
                static_cast<std::int64_t>(out.size()) + std::max<std::int64_t>(out.size() / 2, 65536),
                MaxBufferSize);
            if (grown <= static_cast<std::int64_t>(out.size()))
                throw platform::Exception("obDecompressBuffer - inflated data too large");
            out.resize(static_cast<std::size_t>(grown));
        }
        zs.next_out = out.data() + total;
        zs.avail_out = static_cast<uInt>(out.size() - total);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out after the call tells how far inflate wrote, so total always marks the end of
        // the valid output.
        total = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK)
            ZlibFault("obDecompressBuffer", rc); // damaged, or Z_BUF_ERROR: truncated
    }
    out.resize(total);
}

// Modes 2 and 3: one block per chunk, each behind its int32 length.
void CompressBlocks(
    const std::uint8_t* in, std::int32_t inSize, std::uint8_t mode, std::vector<std::uint8_t>& out)
{
    const TPPMdLevel level = PPMdLevel(mode);
    // First guess is the input size plus 5% plus 50 bytes. It is only a starting size: the length
    // slot below and TByteSink both enlarge the vector when a block needs more room.
    out.assign(static_cast<std::size_t>(inSize) + static_cast<std::size_t>(inSize / 20) + 50, 0);
    std::size_t length = 0;
    for (std::int32_t pos = 0; pos < inSize;) {
        const std::int32_t chunk = std::min(level.BlockSize, inSize - pos);
        // Four bytes are reserved for the block length first. The length is only known after
        // coding, so it is filled in afterwards through length - 4.
        length += 4;
        if (out.size() < length)
            out.resize(length);
        const std::int32_t n = PPMdEncodeBlock(in + pos, chunk, level.Order, level.MemoryMB, out, length);
        // n counts the coder's header word and its output, which is exactly the bytes that follow
        // the length.
        StoreLE32(out.data() + length - 4, static_cast<std::uint32_t>(n));
        length += static_cast<std::size_t>(n);
        if (static_cast<std::int64_t>(length) > MaxBufferSize)
            throw platform::Exception("obCompressBuffer - compressed data too large");
        pos += chunk;
    }
    out.resize(length);
}

// Modes 2 and 3: decodes the blocks one after the other into at most `expected` bytes.
std::int32_t DecompressBlocks(
    const std::uint8_t* in, std::int32_t inSize, std::int32_t expected, std::vector<std::uint8_t>& out)
{
    out.assign(static_cast<std::size_t>(expected), 0);
    std::int32_t produced = 0;
    for (std::int32_t pos = 0; pos < inSize;) {
        if (inSize - pos < 4)
            throw EPPMdError("obDecompressBuffer - block length is truncated");
        const auto n = static_cast<std::int32_t>(LoadLE32(in + pos));
        pos += 4;
        // Each block holds at least the four-byte header word, so n below 4 is rejected, as is n
        // running past the input.
        if (n < 4 || n > inSize - pos)
            throw EPPMdError("obDecompressBuffer - invalid block length " + std::to_string(n));
        // The capacity passed is whatever room is left of expected, so the blocks together can
        // never write past it. A block whose header names an unknown variant returns 0 and adds
        // nothing.
        produced += PPMdDecodeBlock(in + pos, n, out.data() + produced, expected - produced);
        pos += n;
    }
    out.resize(static_cast<std::size_t>(produced));
    return produced;
}

} // namespace

bool obCompressBuffer(const void* inBuf, std::int32_t inSize, std::vector<std::uint8_t>& outBuf,
    std::int32_t& outSize, std::uint8_t mode)
{
    // This is raised before the try block, which makes it the one exception that leaves the
    // function.
    if (inBuf == nullptr)
        throw platform::Exception("obCompressBuffer - inBuf = nil");
    outSize = 0;
    // Returns before outBuf is touched, so the caller's vector keeps its content.
    if (mode > clMax)
        return false;
    try {
        if (inSize < 0)
            throw platform::Exception("obCompressBuffer - negative input size");
        const auto* in = static_cast<const std::uint8_t*>(inBuf);
        switch (mode) {
        // Mode 0 returns true even for an empty input.
        case clNone:
            outBuf.assign(in, in + inSize);
            outSize = inSize;
            return true;
        case clFastest:
            DeflateFastest(in, inSize, outBuf);
            break;
        default:
            CompressBlocks(in, inSize, mode, outBuf);
            break;
        }
        outSize = static_cast<std::int32_t>(outBuf.size());
    } catch (...) {
        outBuf.clear();
        outSize = 0;
        return false;
    }
    return outSize > 0;
}

bool obDecompressBuffer(const void* inBuf, std::int32_t inSize, std::vector<std::uint8_t>& outBuf,
    std::int32_t& outSize, std::uint8_t mode)
{
    // outSize is both input and output: on entry it holds the expected plain size.
    const std::int32_t expected = outSize;
    if (expected <= 0 || mode == clNone || mode > clMax)
        return false;
    try {
        if (inBuf == nullptr || inSize < 0)
            throw platform::Exception("obDecompressBuffer - no input");
        const auto* in = static_cast<const std::uint8_t*>(inBuf);
        if (mode == clFastest) {
            InflateStream(in, inSize, expected, outBuf);
            outSize = static_cast<std::int32_t>(outBuf.size());
        } else {
            outSize = 0;
            outSize = DecompressBlocks(in, inSize, expected, outBuf);
        }
    } catch (...) {
        outBuf.clear();
        outSize = 0;
        return false;
    }
    return outSize > 0;
}

} // namespace quill
