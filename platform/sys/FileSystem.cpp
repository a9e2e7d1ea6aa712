/*
 * Implements the by-name file and folder operations with POSIX calls. Boolean results report
 * failure through errno, and only CreateTempFile raises EOSError. Helpers in the unnamed namespace
 * turn stat results into attribute bits and clock time points, and keep a failure's errno across
 * clean-up calls. CopyFile uses most of the rest: it reads through TFileHandle, writes into a file
 * made by CreateTempFile, sets the mode and time, and publishes the copy with RenameFile, deleting
 * the temporary file on any failure after it exists.
 */
#include "platform/sys/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"

namespace platform {

namespace {

// stat that follows symbolic links, falling back to the link itself when it dangles.
bool StatEntry(const std::string& path, struct stat& st)
{
    // The lstat fallback makes a dangling link count as an existing entry with the link's own
    // mode, so FileExists and FindEntries report it instead of skipping it.
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

TFileTime ToFileTime(const struct timespec& ts)
{
    return TFileTime(std::chrono::duration_cast<TFileTime::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

int AttributesOf(const std::string& name, const struct stat& st)
{
    // Only the owner's write bit decides read-only. A bare "." fails the size check and ".." is
    // excluded by name, so neither is hidden. A writable plain file with no bit set gets faNormal
    // instead of 0.
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attr |= faHidden;
    return attr == 0 ? faNormal : attr;
}

// Keeps errno of the failure across the clean-up calls that follow it.
class TErrnoKeeper {
public:
    // Captures errno at construction, so it must be created right after the failing call and
    // before any clean-up; the destructor puts that value back when the scope ends.
    TErrnoKeeper()
        : FErrno(errno)
    {
    }
    ~TErrnoKeeper() { errno = FErrno; }
    TErrnoKeeper(const TErrnoKeeper&) = delete;
    TErrnoKeeper& operator=(const TErrnoKeeper&) = delete;

private:
    int FErrno;
};

// Lets a Boolean function fail with a chosen errno in one expression, also as the right side of ||
// after a check.
bool FailWith(int error)
{
    errno = error;
    return false;
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && StatEntry(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path)
{
    // Trailing slashes are dropped but a lone "/" is kept, so "/a/b//" becomes "/a/b" and "/"
    // stays the root, which DirectoryExists accepts.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return FailWith(EINVAL);
    if (IsNetworkPath(folder))
        return FailWith(ENOENT);
    if (DirectoryExists(folder))
        return true;
    // Parents are created first by recursion, and slash > 0 stops at the root: for "/a/b" with
    // neither folder present, "/a" is made and then "/a/b".
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(folder.substr(0, slash)))
        return false;
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // Another process may have created it meanwhile; a file of that name stays an error.
    return DirectoryExists(folder) || FailWith(ENOTDIR);
}

bool CreateDir(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool RemoveDir(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath, bool replace)
{
    if (replace)
        return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
    // Without replace the kernel itself refuses an existing target with EEXIST. Only EINVAL or
    // ENOSYS, meaning RENAME_NOREPLACE is not supported, lead to the lstat test below; any other
    // error is final.
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot refuse the replacement itself.
    struct stat st;
    if (::lstat(newPath.c_str(), &st) == 0)
        return FailWith(EEXIST);
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

bool FlushDirectory(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // close could overwrite the errno of a failed fsync, which the caller reads after a false
    // result.
    TErrnoKeeper keep;
    ::close(fd);
    return result == 0;
}

int GetFileAttributes(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return -1;
    // The name is taken after trailing delimiters are stripped, so "/home/u/.cache/" gives
    // ".cache" and is reported hidden.
    return AttributesOf(ExtractFileName(ExcludeTrailingPathDelimiter(path)), st);
}

bool SetFileAttributes(const std::string& path, int attributes)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    // Only permission bits are compared and written. Read-only clears the write bit of owner,
    // group and others, while clearing it adds back only the owner's, so 0444 becomes 0644.
    mode_t mode = st.st_mode & 07777;
    if (attributes & faReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // An unchanged mode succeeds without a call, so a link not asked to become read-only still
    // gives true.
    if (mode == (st.st_mode & 07777))
        return true;
    // A link's own mode cannot be changed, and the file it points to is not the entry named:
    // the change is refused, also for a link put in the entry's place meanwhile.
    if (S_ISLNK(st.st_mode))
        return FailWith(EOPNOTSUPP);
    return ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

std::int64_t GetFileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return st.st_size;
}

std::optional<TFileTime> FileModifiedTime(const std::string& path)
{
    struct stat st;
    if (path.empty() || !StatEntry(path, st))
        return std::nullopt;
    return ToFileTime(st.st_mtim);
}

TFileStamp FileStamp(const std::string& path)
{
    TFileStamp stamp;
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        // An empty path gives ENOENT without a system call; otherwise stat's own errno is kept,
        // telling a permission error from a missing file.
        stamp.Error = path.empty() ? ENOENT : errno;
        return stamp;
    }
    stamp.Exists = true;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    // 2 s and 5 ns give 2000000005.
    stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool SetFileModifiedTime(const std::string& path, TFileTime time)
{
    const auto since = time.time_since_epoch();
    // floor keeps tv_nsec within 0..999999999 as utimensat requires: 1.5 s before the epoch gives
    // tv_sec -2 and tv_nsec 500000000.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT keeps the access time, and flag 0 follows a symbolic link to set its target's
    // time.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[1].tv_nsec
        = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::vector<TSearchRec> FindEntries(const std::string& folder, const std::string& mask, unsigned kinds)
{
    std::vector<TSearchRec> result;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return result;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask))
            continue;
        struct stat st;
        // StatEntry follows links, so a link to a folder is listed and filtered as a folder.
        if (!StatEntry(JoinPath(folder, name), st))
            continue; // removed while we were listing
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!(kinds & (isFolder ? fkFolders : fkFiles)))
            continue;
        TSearchRec rec;
        rec.Name = name;
        rec.Attr = AttributesOf(name, st);
        rec.Size = isFolder ? 0 : st.st_size;
        rec.Time = ToFileTime(st.st_mtim);
        result.push_back(std::move(rec));
    }
    ::closedir(dir);
    // readdir returns entries in no set order; sorting gives byte order, so "B" comes before "a".
    std::sort(result.begin(), result.end(),
        [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    return result;
}

bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists)
{
    TFileHandle in;
    if (!in.Open(source, TFileAccess::Read, TFileShare::ReadWrite, TFileCreation::OpenExisting, ffRegularOnly))
        return FailWith(in.LastError());
    struct stat st;
    // fstat on the descriptor reads the mode and time of the file actually opened, even if the
    // name changes meanwhile.
    if (::fstat(in.Descriptor(), &st) != 0)
        return false;
    // This test only avoids making a temporary file; the no-replace rename at the end is what
    // protects a dest created in between.
    if (failIfExists && (FileExists(dest) || DirectoryExists(dest)))
        return FailWith(EEXIST);
    // The temporary file sits in dest's folder so the final rename stays on one volume; its name
    // is "." plus at most 200 bytes of dest's name, ".", 8 random characters and ".part", at most
    // 216 bytes.
    std::string folder = ExtractFileDir(dest);
    std::string temp;
    try {
        // The name shortened so that the temporary name stays within a name's 255 bytes.
        temp = CreateTempFile(folder.empty() ? "." : folder, "." + ExtractFileName(dest).substr(0, 200) + ".", ".part");
    } catch (const EOSError& e) {
        return FailWith(e.ErrorCode());
    }
    // abandon unlinks before FailWith sets errno, so unlink's own errno never replaces the
    // reported error.
    auto abandon = [&temp](int error) {
        ::unlink(temp.c_str());
        return FailWith(error);
    };
    TFileHandle out;
    // OpenExisting because CreateTempFile already made the file; share None keeps other handles of
    // this layer off it while it is written.
    if (!out.Open(temp, TFileAccess::ReadWrite, TFileShare::None, TFileCreation::OpenExisting))
        return abandon(out.LastError());
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::int64_t n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        if (n < 0)
            return abandon(in.LastError());
        if (n == 0)
            break;
        // Write continues short writes itself, so fewer than n bytes means an error.
        if (out.Write(buffer.data(), n) != n)
            return abandon(out.LastError());
    }
    // The fsync in Flush makes the data durable before the rename publishes it.
    if (::fchmod(out.Descriptor(), st.st_mode & 07777) != 0 || !out.Flush())
        return abandon(errno);
    out.Close();
    // The time is set after the last write through the handle, so no later write can change it.
    if (!SetFileModifiedTime(temp, ToFileTime(st.st_mtim)))
        return abandon(errno);
    if (!RenameFile(temp, dest, !failIfExists))
        return abandon(errno);
    return true;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix, const std::string& extension)
{
    // sizeof counts the terminating zero, so indexes 0..sizeof-2 cover exactly the 36 letters and
    // digits.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random {std::random_device {}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
    // Only EEXIST leads to another of at most 100 names; any other error stops at once. O_EXCL
    // guarantees the name was free.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i)
            name += Letters[pick(random)];
        name += extension;
        const std::string path = SafeJoinPath(folder, name);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    // After 100 taken names errno is EEXIST; otherwise it is the error that ended the loop.
    const int error = errno;
    RaiseOSError("Cannot create a temporary file in \"" + folder + "\"", error);
}

} // namespace platform
