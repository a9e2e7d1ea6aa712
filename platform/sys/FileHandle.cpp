#include "platform/sys/FileHandle.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"

namespace platform {

namespace {

// The bytes that carry the share marks and the whole-file lock: far beyond any data a file
// of ours holds. Locks there are advisory and never hinder reads and writes of the data.
constexpr off_t MarkBase = std::numeric_limits<off_t>::max() - 15;
constexpr off_t MarkRead = 0; // the handle reads
constexpr off_t MarkWrite = 1; // the handle writes
constexpr off_t MarkDenyRead = 2; // the handle lets nobody else read
constexpr off_t MarkDenyWrite = 3; // the handle lets nobody else write
constexpr off_t MarkLock = 4; // the whole-file lock of LockFile

// One call is never asked for more than this, so that the result fits its signed type.
constexpr std::int64_t MaxChunk = 1 << 30;

bool SetByteLock(int fd, short type, off_t start, off_t length)
{
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when a handle other than fd holds a mark on the byte.
bool MarkHeldElsewhere(int fd, off_t mark, bool& failed)
{
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkBase + mark;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        failed = true;
        return false;
    }
    return lock.l_type != F_UNLCK;
}

// Serialises placing and checking the marks between handles, so that two opens that meet
// cannot both fail because each saw the other's half-placed marks. flock works on read-only
// descriptors too. Held only for a few calls; when it cannot be had within about a second
// (a foreign program holding it, a file system without it), the open goes on unguarded,
// which is still safe: marks are placed before they are checked, so of two conflicting opens
// at least one always sees the other.
class TMarkGuard {
public:
    explicit TMarkGuard(int fd)
        : FDescriptor(fd)
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                FHeld = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            const struct timespec pause {
                0, 1000000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    ~TMarkGuard()
    {
        if (FHeld)
            ::flock(FDescriptor, LOCK_UN);
    }
    TMarkGuard(const TMarkGuard&) = delete;
    TMarkGuard& operator=(const TMarkGuard&) = delete;

private:
    int FDescriptor;
    bool FHeld = false;
};

bool Has(TFileShare share, TFileShare bit)
{
    return (static_cast<unsigned>(share) & static_cast<unsigned>(bit)) != 0;
}

} // namespace

TFileHandle::~TFileHandle()
{
    Close();
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : FDescriptor(std::exchange(other.FDescriptor, -1))
    , FFileName(std::move(other.FFileName))
    , FAccess(other.FAccess)
    , FShare(other.FShare)
    , FFlags(std::exchange(other.FFlags, 0u))
    , FPosition(other.FPosition)
    , FLastError(other.FLastError)
{
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        FDescriptor = std::exchange(other.FDescriptor, -1);
        FFileName = std::move(other.FFileName);
        FAccess = other.FAccess;
        FShare = other.FShare;
        FFlags = std::exchange(other.FFlags, 0u);
        FPosition = other.FPosition;
        FLastError = other.FLastError;
    }
    return *this;
}

bool TFileHandle::Fail(int error)
{
    FLastError = error;
    return false;
}

std::string TFileHandle::LastErrorText() const
{
    if (FLastError == FileSharingViolation)
        return "The file is in use by another handle (sharing violation)";
    return SysErrorMessage(FLastError);
}

bool TFileHandle::Open(
    const std::string& fileName, TFileAccess access, TFileShare share, TFileCreation creation, unsigned flags)
{
    Close();
    FLastError = 0;
    int openFlags = O_CLOEXEC | (access == TFileAccess::ReadWrite ? O_RDWR : O_RDONLY);
    switch (creation) {
    case TFileCreation::OpenExisting:
        break;
    case TFileCreation::CreateNew:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case TFileCreation::CreateAlways:
    case TFileCreation::OpenAlways:
        openFlags |= O_CREAT;
        break;
    }
    if (flags & ffNoFollow)
        openFlags |= O_NOFOLLOW;
    if (flags & ffRegularOnly)
        openFlags |= O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = ::open(fileName.c_str(), openFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno);
    struct stat st;
    const int error = ::fstat(fd, &st) != 0 ? errno
        : S_ISDIR(st.st_mode)                 ? EISDIR
        : (flags & ffRegularOnly) && !S_ISREG(st.st_mode) ? EINVAL
                                              : 0;
    if (error != 0) {
        ::close(fd);
        return Fail(error);
    }
    FDescriptor = fd;
    FFileName = fileName;
    FAccess = access;
    FShare = share;
    FFlags = 0; // no delete-on-close before the open has succeeded
    FPosition = 0;
    if (!PlaceShareMarks()) {
        Close();
        return false;
    }
    // An existing file is emptied only now that no other handle's share mode forbids it.
    if (creation == TFileCreation::CreateAlways && st.st_size > 0) {
        const int result
            = access == TFileAccess::ReadWrite ? ::ftruncate(fd, 0) : ::truncate(fileName.c_str(), 0);
        if (result != 0) {
            const int truncateError = errno;
            Close();
            return Fail(truncateError);
        }
    }
    if (flags & ffRandomAccess)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    FFlags = flags;
    return true;
}

bool TFileHandle::PlaceShareMarks()
{
    const bool writes = FAccess == TFileAccess::ReadWrite;
    const bool denyRead = !Has(FShare, TFileShare::Read);
    const bool denyWrite = !Has(FShare, TFileShare::Write);
    TMarkGuard guard(FDescriptor);
    // Every handle reads, and read locks are all that a read-only descriptor may place.
    if (!SetByteLock(FDescriptor, F_RDLCK, MarkBase + MarkRead, 1)
        || (writes && !SetByteLock(FDescriptor, F_RDLCK, MarkBase + MarkWrite, 1))
        || (denyRead && !SetByteLock(FDescriptor, F_RDLCK, MarkBase + MarkDenyRead, 1))
        || (denyWrite && !SetByteLock(FDescriptor, F_RDLCK, MarkBase + MarkDenyWrite, 1)))
        return Fail(errno);
    bool failed = false;
    const bool conflict = MarkHeldElsewhere(FDescriptor, MarkDenyRead, failed)
        || (writes && MarkHeldElsewhere(FDescriptor, MarkDenyWrite, failed))
        || (denyRead && MarkHeldElsewhere(FDescriptor, MarkRead, failed))
        || (denyWrite && MarkHeldElsewhere(FDescriptor, MarkWrite, failed));
    if (failed)
        return Fail(errno);
    if (conflict)
        return Fail(FileSharingViolation);
    return true;
}

void TFileHandle::Close()
{
    if (FDescriptor < 0)
        return;
    ::close(FDescriptor);
    FDescriptor = -1;
    if (FFlags & ffDeleteOnClose)
        ::unlink(FFileName.c_str());
    FFlags = 0;
    FPosition = 0;
}

std::int64_t TFileHandle::TransferAt(std::int64_t offset, char* bytes, std::int64_t count, bool write)
{
    if (FDescriptor < 0)
        return Fail(EBADF), -1;
    if (offset < 0 || count < 0 || count > std::numeric_limits<std::int64_t>::max() - offset)
        return Fail(EINVAL), -1;
    FLastError = 0;
    std::int64_t done = 0;
    while (done < count) {
        const auto chunk = static_cast<size_t>(std::min(count - done, MaxChunk));
        const auto at = static_cast<off_t>(offset + done);
        const ssize_t n = write ? ::pwrite(FDescriptor, bytes + done, chunk, at)
                                : ::pread(FDescriptor, bytes + done, chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n == 0 && write)) {
            // A regular file never takes nothing without an error; do not spin on it.
            Fail(n < 0 ? errno : EIO);
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break; // end of file
        done += n;
    }
    return done;
}

std::int64_t TFileHandle::ReadAt(std::int64_t offset, void* buffer, std::int64_t count)
{
    return TransferAt(offset, static_cast<char*>(buffer), count, false);
}

std::int64_t TFileHandle::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count)
{
    // pwrite only reads the bytes; the one transfer loop serves both directions.
    return TransferAt(offset, const_cast<char*>(static_cast<const char*>(buffer)), count, true);
}

std::int64_t TFileHandle::Read(void* buffer, std::int64_t count)
{
    const std::int64_t n = ReadAt(FPosition, buffer, count);
    if (n > 0)
        FPosition += n;
    return n;
}

std::int64_t TFileHandle::Write(const void* buffer, std::int64_t count)
{
    const std::int64_t n = WriteAt(FPosition, buffer, count);
    if (n > 0)
        FPosition += n;
    return n;
}

std::int64_t TFileHandle::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (FDescriptor < 0)
        return Fail(EBADF), -1;
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning:
        base = 0;
        break;
    case soCurrent:
        base = FPosition;
        break;
    case soEnd:
        base = Size();
        if (base < 0)
            return -1;
        break;
    }
    std::int64_t position;
    if (__builtin_add_overflow(base, offset, &position) || position < 0)
        return Fail(EINVAL), -1;
    FLastError = 0;
    FPosition = position;
    return position;
}

std::int64_t TFileHandle::Size()
{
    struct stat st;
    if (FDescriptor < 0)
        return Fail(EBADF), -1;
    if (::fstat(FDescriptor, &st) != 0)
        return Fail(errno), -1;
    FLastError = 0;
    return st.st_size;
}

bool TFileHandle::SetSize(std::int64_t size)
{
    if (size < 0)
        return Fail(EINVAL);
    const std::int64_t current = Size();
    if (current < 0)
        return false;
    int result;
    if (size > current) {
        do {
            result = ::fallocate(
                FDescriptor, 0, static_cast<off_t>(current), static_cast<off_t>(size - current));
        } while (result != 0 && errno == EINTR);
        // File systems that cannot reserve space get a plain size change.
        if (result != 0 && (errno == EOPNOTSUPP || errno == ENOSYS))
            result = ::ftruncate(FDescriptor, static_cast<off_t>(size));
    } else {
        result = ::ftruncate(FDescriptor, static_cast<off_t>(size));
    }
    if (result != 0)
        return Fail(errno);
    FLastError = 0;
    return true;
}

bool TFileHandle::Flush()
{
    if (FDescriptor < 0)
        return Fail(EBADF);
    int result;
    do {
        result = ::fsync(FDescriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return Fail(errno);
    FLastError = 0;
    return true;
}

bool TFileHandle::LockFile(bool exclusive)
{
    if (FDescriptor < 0)
        return Fail(EBADF);
    if (exclusive && FAccess != TFileAccess::ReadWrite)
        return Fail(EBADF);
    if (!SetByteLock(FDescriptor, exclusive ? F_WRLCK : F_RDLCK, MarkBase + MarkLock, 1))
        return Fail((errno == EAGAIN || errno == EACCES) ? FileSharingViolation : errno);
    FLastError = 0;
    return true;
}

bool TFileHandle::UnlockFile()
{
    if (FDescriptor < 0)
        return Fail(EBADF);
    if (!SetByteLock(FDescriptor, F_UNLCK, MarkBase + MarkLock, 1))
        return Fail(errno);
    FLastError = 0;
    return true;
}

TLockFile::~TLockFile()
{
    Release();
}

bool TLockFile::TryAcquire(const std::string& folder, const std::string& name)
{
    Release();
    const std::string path = SafeJoinPath(folder, name);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FLastError = errno;
        return false;
    }
    if (!SetByteLock(fd, F_WRLCK, 0, 0)) {
        FLastError = (errno == EAGAIN || errno == EACCES) ? FileSharingViolation : errno;
        ::close(fd);
        return false;
    }
    FDescriptor = fd;
    FLastError = 0;
    return true;
}

void TLockFile::Release()
{
    if (FDescriptor >= 0) {
        ::close(FDescriptor);
        FDescriptor = -1;
    }
}

} // namespace platform
