#pragma once
// Byte streams: the abstract TStream, a stream in memory and a stream on a file, and the two
// whole-file operations the text classes load and save with.
//
// Positions and sizes are 64-bit. A seek to a position before the start raises EStreamError; a
// position behind the end is allowed: reading there gives nothing, writing there fills the gap
// with zero bytes. Read and Write transfer what they can and return the count; an error of the
// operating system raises EReadError or EWriteError. ReadBuffer and WriteBuffer insist on the
// whole count and raise EReadError or EWriteError on a short transfer.
#include "platform/rtl/SeekOrigin.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TStream {
public:
    virtual ~TStream();

    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() const = 0;
    // Cuts or extends (with zero bytes) the stream; the position stays unless it was behind
    // the new end, then it moves to the end.
    virtual void SetSize(std::int64_t size) = 0;
    virtual std::int64_t Position() const = 0;
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies `count` bytes from the source's position; a count of 0 or less copies the whole source
    // from its start. Returns the number of bytes copied; a source that ends early raises
    // EReadError.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

protected:
    static std::int64_t SeekTarget(
        std::int64_t offset, TSeekOrigin origin, std::int64_t position, std::int64_t size);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t size) override;
    std::int64_t Position() const override { return FPosition; }

    // The stream's bytes; valid until the size changes.
    char* Memory() noexcept { return FData.data(); }
    const char* Memory() const noexcept { return FData.data(); }
    std::string_view Bytes() const noexcept { return {FData.data(), FData.size()}; }
    void Clear() noexcept;
    // Replaces the content by the whole other stream or file; the position is 0 afterwards.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content, whatever the position.
    void SaveToStream(TStream& target) const;
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<char> FData;
    std::int64_t FPosition = 0;
};

// Open modes of TFileStream. POSIX has no mandatory share locks: the share flags are taken for
// the callers' sake and change nothing.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00, // create or truncate, then read and write
};

// A stream on a regular file; a FIFO or device in the name's place is refused without waiting
// for a peer.
class TFileStream : public TStream {
public:
    // Raises EFCreateError (fmCreate) or EFOpenError with the file name and the system's reason.
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    std::int64_t Position() const override { return FPosition; }

    const std::string& FileName() const noexcept { return FFileName; }
    int Handle() const noexcept { return FHandle; }

private:
    std::string FFileName;
    int FHandle = -1;
    std::int64_t FPosition = 0;
};

// The bound of LoadFileBytes where the caller names none: far beyond any settings, template or
// text file of the station.
inline constexpr std::int64_t MaxFileBytes = std::int64_t {64} << 20;
// The whole content of a regular file (a symbolic link to one is followed), at most maxBytes.
// The file is opened without blocking, so that a FIFO or device in its place cannot hold the
// caller, and anything but a regular file is refused, as is a file larger than the bound (also
// one that grows beyond it while it is read). Raises EFOpenError (missing, no regular file, too
// large) or EReadError.
std::string LoadFileBytes(const std::string& fileName, std::int64_t maxBytes = MaxFileBytes);
// Replaces the content of a file: the one writer of the station's files. The bytes go to a
// fresh file beside it, which is flushed to the disk and then renamed over the name, and the
// folder is flushed, so that a crash leaves the old or the new content, never a part. A
// symbolic link of that name is replaced by the file, never written through. Where the folder
// does not allow a new file, a regular file of that name is overwritten in place (a link
// cannot be replaced then, and is refused). A regular file that may not be written (no write
// permission for the process, or none for anyone: a read-only file) is refused and stays as it
// is. Raises EFCreateError or EWriteError; the old content is then untouched (in place: may be
// cut).
void SaveFileBytes(const std::string& fileName, std::string_view bytes);

} // namespace platform
