/*
 * Implements byte streams over memory and over POSIX file descriptors, plus whole-file load and
 * save. TStream supplies the checked ReadBuffer and WriteBuffer, the chunked CopyFrom and the
 * shared seek arithmetic in SeekTarget, while each concrete stream supplies Read, Write, Seek,
 * Size and SetSize. TMemoryStream keeps a vector and a position. TFileStream keeps a descriptor
 * and its own position, and transfers with pread and pwrite, so the descriptor's offset is never
 * used. LoadFileBytes reads through a TFileStream under a size bound, and SaveFileBytes writes a
 * temporary sibling file and renames it over the target, falling back to SaveInPlace when creating
 * that file is refused for permission.
 */
#include "platform/rtl/Streams.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The C library's text for an errno value, used as the reason part of file error messages.
std::string SystemReason(int error)
{
    return std::strerror(error);
}

// Builds messages such as: Cannot open file "a.ini". followed by the system text for the error
// number.
std::string FileMessage(const char* what, const std::string& fileName, int error)
{
    return std::string(what) + " \"" + fileName + "\". " + SystemReason(error);
}

// Picks the exception by the caller's intent, EFCreateError when creating and EFOpenError when
// opening. The error number is passed in and need not be the current errno: callers also pass
// EINVAL, EISDIR or EACCES themselves.
[[noreturn]] void RaiseOpen(const std::string& fileName, bool create, int error)
{
    if (create)
        throw EFCreateError(FileMessage("Cannot create file", fileName, error));
    throw EFOpenError(FileMessage("Cannot open file", fileName, error));
}

// Writes all bytes at the descriptor's current offset; returns 0 or the error number.
int WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop advances by what was taken until
    // everything is written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupting the call is not a failure; the same remainder is retried.
            if (errno == EINTR)
                continue;
            // Returned instead of thrown, so the caller can still sync and close the descriptor
            // before raising.
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Flushes the data to the disk before closing, so a later rename publishes complete content. The
// first failure wins: an fsync error is kept even when close fails too, and close is attempted in
// every case.
int SyncAndClose(int fd)
{
    int error = 0;
    if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// 0 when the process may write the regular file, else the reason. A file whose mode gives
// nobody write permission is read-only for every process, also for the superuser, whom the
// system would let write it.
int WriteRefusal(const std::string& fileName, const struct stat& st)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    // AT_EACCESS checks with the effective user and group ids, the ones open would use, rather
    // than the real ones.
    return ::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Writer used when the folder refuses a new file: it truncates and rewrites the existing file
// through its own descriptor, so the content is not replaced in one step and a failure partway can
// leave it cut.
void SaveInPlace(const std::string& fileName, std::string_view bytes)
{
    // Only the regular file of that name: a link put there meanwhile is not followed.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        RaiseOpen(fileName, true, errno);
    struct stat st { };
    // O_NONBLOCK lets a FIFO or device open without waiting; fstat on the opened descriptor then
    // refuses anything but a regular file, reported as EINVAL.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        RaiseOpen(fileName, true, EINVAL);
    }
    // A write error takes precedence over a close error, but the descriptor is synced and closed
    // either way.
    int error = WriteAll(fd, bytes);
    const int closeError = SyncAndClose(fd);
    if (error == 0)
        error = closeError;
    if (error != 0)
        throw EWriteError(FileMessage("Cannot write file", fileName, error));
}

// Flushes the folder's entries so that the rename survives a crash. The rename has already
// succeeded when this runs, so failing to open or sync the folder is ignored.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// --- TStream

TStream::~TStream() = default;

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    // A zero or negative count does nothing. Any shorter transfer raises: asking 10 bytes of a
    // memory stream with 4 left reads the 4, moving the position, and then throws.
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // A non-positive count means the whole source: it is rewound and its full size is taken.
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::int64_t ChunkSize = 64 * 1024;
    // The buffer holds at most 64 KiB and at least 1 byte, so a huge count does not allocate its
    // full size. A count of 100000 gives a 65536-byte buffer and two passes, of 65536 and 34464
    // bytes.
    std::vector<char> chunk(static_cast<std::size_t>(std::min(std::max<std::int64_t>(count, 1), ChunkSize)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min(left, static_cast<std::int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    // Equals the bytes copied, because any shortfall has already thrown in ReadBuffer or
    // WriteBuffer.
    return count;
}

// Shared by both streams. Only soEnd reads the size, which is why TFileStream passes 0 for the
// other origins.
std::int64_t TStream::SeekTarget(
    std::int64_t offset, TSeekOrigin origin, std::int64_t position, std::int64_t size)
{
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning:
        break;
    case soCurrent:
        base = position;
        break;
    case soEnd:
        base = size;
        break;
    }
    std::int64_t target;
    // Rejects a sum that overflows int64 and a target before the start, but allows one past the
    // end. Offset -5 from soCurrent at position 3 gives -2 and raises; offset 10 from soEnd with
    // size 4 gives 14.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw EStreamError(
            "Invalid stream position " + std::to_string(offset) + " from " + std::to_string(base));
    return target;
}

// --- TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    // A position at or past the end, which a seek beyond the end can leave, reads nothing.
    if (count <= 0 || FPosition >= Size())
        return 0;
    // Clamps to the bytes left: count 10 at position 6 of 8 copies 2.
    const std::int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end grows the vector, and resize zero-fills the gap. With size 4, position
    // 10 and count 2, the size becomes 12 and bytes 4 to 9 are zero.
    const std::int64_t end = FPosition + count;
    if (end > Size())
        FData.resize(static_cast<std::size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    FPosition = SeekTarget(offset, origin, FPosition, Size());
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    if (size < 0)
        throw EStreamError("Invalid stream size " + std::to_string(size));
    FData.resize(static_cast<std::size_t>(size));
    // Keeps the position inside shrunk data: position 9 with new size 5 gives 5. Growing leaves
    // the position alone.
    FPosition = std::min(FPosition, size);
}

void TMemoryStream::Clear() noexcept
{
    FData.clear();
    // Asks the vector to release its capacity too, not only its elements.
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // Reads into a separate vector, so the current content and position stay unchanged if the
    // source raises. The source's position ends at its end.
    std::vector<char> data(static_cast<std::size_t>(size));
    source.ReadBuffer(data.data(), size);
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // The file is read whole, bounded by MaxFileBytes, before any state of this stream changes.
    const std::string bytes = LoadFileBytes(fileName);
    FData.assign(bytes.begin(), bytes.end());
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const
{
    // With Size 0, WriteBuffer does nothing, so an empty stream writes no bytes.
    target.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    SaveFileBytes(fileName, Bytes());
}

// --- TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : FFileName(fileName)
{
    // fmCreate sets all bits 0xFF00, so it is tested as a full mask. It overrides the low access
    // bits and opens read-write with create and truncate.
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the low two bits choose the access, and the share flags play no part. The value 3
        // falls to read-only.
        switch (mode & 0x3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
    }
    // Without blocking: a FIFO would wait here for a writer.
    FHandle = ::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (FHandle < 0)
        RaiseOpen(fileName, create, errno);
    struct stat st { };
    // Checks what was actually opened through the descriptor, not through the name. A directory
    // gives EISDIR and any other non-regular type gives EINVAL.
    const int error = ::fstat(FHandle, &st) != 0 ? errno
        : S_ISDIR(st.st_mode)                    ? EISDIR
        : !S_ISREG(st.st_mode)                   ? EINVAL
                                                 : 0;
    if (error != 0) {
        ::close(FHandle);
        FHandle = -1;
        // EINVAL gets its own message instead of the system text, and it is raised as an open
        // error even under fmCreate.
        if (error == EINVAL)
            throw EFOpenError("Cannot open file \"" + fileName + "\". It is no regular file");
        RaiseOpen(fileName, create, error);
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        // pread at FPosition means the stream's own position decides where reading starts. Partial
        // reads are gathered by the loop, and end of file stops it with a short count, which
        // ReadBuffer turns into EReadError.
        const ssize_t n = ::pread(FHandle, bytes + done, static_cast<std::size_t>(count - done), FPosition);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(FileMessage("Cannot read file", FFileName, errno));
        }
        if (n == 0)
            break;
        done += n;
        FPosition += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        // pwrite at a position beyond the end extends the file, and the gap reads back as zero
        // bytes.
        const ssize_t n = ::pwrite(FHandle, bytes + done, static_cast<std::size_t>(count - done), FPosition);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(FileMessage("Cannot write file", FFileName, errno));
        }
        done += n;
        FPosition += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // The size is asked for only with soEnd, which spares an fstat for the other origins.
    FPosition = SeekTarget(offset, origin, FPosition, origin == soEnd ? Size() : 0);
    return FPosition;
}

std::int64_t TFileStream::Size() const
{
    struct stat st { };
    // Asked of the system on each call, so growth of the file through any descriptor is seen.
    if (::fstat(FHandle, &st) != 0)
        throw EStreamError(FileMessage("Cannot read the size of file", FFileName, errno));
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t size)
{
    if (size < 0)
        throw EStreamError("Invalid stream size " + std::to_string(size));
    // ftruncate cuts the file or extends it with zero bytes; the position is then clamped as in
    // TMemoryStream.
    if (::ftruncate(FHandle, size) != 0)
        throw EWriteError(FileMessage("Cannot change the size of file", FFileName, errno));
    FPosition = std::min(FPosition, size);
}

// --- Whole files

std::string LoadFileBytes(const std::string& fileName, std::int64_t maxBytes)
{
    // The stream opens without blocking and refuses a non-regular file before any byte is read.
    TFileStream stream(fileName, fmOpenRead);
    auto tooLarge = [&] {
        return EFOpenError("Cannot open file \"" + fileName + "\". It is larger than " + std::to_string(maxBytes)
            + " bytes");
    };
    // The fstat size serves only as a first check and as the reservation. The bound is enforced
    // again on the bytes actually read, because the file can grow meanwhile.
    const std::int64_t size = stream.Size();
    if (size > maxBytes)
        throw tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    for (;;) {
        const std::int64_t n = stream.Read(chunk, sizeof chunk);
        if (n == 0)
            break;
        // Compared as the room left rather than as a sum, so the check cannot overflow. With a
        // bound of 100 and 90 bytes read, a chunk of 11 is refused.
        if (n > maxBytes - static_cast<std::int64_t>(bytes.size()))
            throw tooLarge();
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

void SaveFileBytes(const std::string& fileName, std::string_view bytes)
{
    // The name is replaced, whatever it names: a symbolic link in its place is replaced by the
    // file and what it points to is never written.
    struct stat st { };
    // lstat examines the name itself, so a symbolic link is seen as a link and not as its target.
    const bool exists = ::lstat(fileName.c_str(), &st) == 0;
    const bool regular = exists && S_ISREG(st.st_mode);
    // Directories and special files are refused; a missing name or a link goes on to be replaced.
    if (exists && !regular && !S_ISLNK(st.st_mode))
        RaiseOpen(fileName, true, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A file without write permission stays as it is: the rename below would replace it all
    // the same.
    if (regular)
        if (const int refusal = WriteRefusal(fileName, st); refusal != 0)
            RaiseOpen(fileName, true, refusal);

    // Splits the path into folder and name: a.ini gives . and a.ini, /a.ini gives / and a.ini, and
    // d/a.ini gives d and a.ini.
    const std::size_t slash = fileName.rfind('/');
    const std::string folder
        = slash == std::string::npos ? "." : (slash == 0 ? "/" : fileName.substr(0, slash));
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // The pid and a per-process atomic counter keep temporary names apart across processes and
    // across concurrent calls, for example d/.a.ini.tmp4242-0.
    static std::atomic<unsigned> counter {0};
    const std::string temporary = folder + "/." + name + ".tmp" + std::to_string(::getpid()) + "-"
        + std::to_string(counter.fetch_add(1));

    // O_EXCL with O_NOFOLLOW refuses any existing entry of the temporary name, a link included.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // Only a permission refusal on a regular target falls back to writing in place; for a link
        // or a missing file the error is raised.
        if (regular && (error == EACCES || error == EPERM)) {
            SaveInPlace(fileName, bytes);
            return;
        }
        RaiseOpen(fileName, true, error);
    }
    // Carries the old file's permission bits over to the replacement; a new file keeps 0666 minus
    // the umask.
    if (regular)
        ::fchmod(fd, st.st_mode & 07777);
    int error = WriteAll(fd, bytes);
    const int closeError = SyncAndClose(fd);
    if (error == 0)
        error = closeError;
    // The rename runs only after the data has been synced, so the name shows either the old or the
    // new content.
    if (error == 0 && ::rename(temporary.c_str(), fileName.c_str()) != 0)
        error = errno;
    // The temporary file is removed on any failure, so no stray file stays beside the target.
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EWriteError(FileMessage("Cannot write file", fileName, error));
    }
    SyncFolder(folder);
}

} // namespace platform
