/*
 * Answers free-space and largest-file questions for the volume of a path through statvfs and
 * statfs. Both calls go through OnNearestExisting, which retries on parent folders while the path
 * is missing, so a file not yet created is answered for its folder. GetMaxFileSize turns the
 * statfs type number into a size through MaxFileSizeOfType and asks for free space only for udf.
 */
#include "platform/sys/Volume.h"

#include <cerrno>
#include <limits>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include "platform/sys/Paths.h"

namespace platform {

namespace {

// File system type numbers as statfs reports them.
enum : std::uint64_t {
    TypeExt = 0xEF53,
    TypeXfs = 0x58465342,
    TypeBtrfs = 0x9123683E,
    TypeTmpfs = 0x01021994,
    TypeRamfs = 0x858458F6,
    TypeOverlay = 0x794C7630,
    TypeF2fs = 0xF2F52010,
    TypeExfat = 0x2011BAB0,
    TypeNtfs = 0x5346544E,
    TypeNtfs3 = 0x7366746E,
    TypeZfs = 0x2FC12FC1,
    TypeJfs = 0x3153464A,
    TypeReiserfs = 0x52654973,
    TypeBcachefs = 0xCA451A4E,
    TypeNfs = 0x6969,
    TypeCifs = 0xFF534D42,
    TypeSmb2 = 0xFE534D42,
    TypeMsdos = 0x4D44,
    TypeIso9660 = 0x9660,
    TypeUdf = 0x15013346,
};

// Runs query on path or, while that does not exist, on its nearest existing parent.
template<class Query> bool OnNearestExisting(const std::string& path, Query query)
{
    // Any error other than a missing path or folder, such as EACCES, stops the climb, and so does
    // a parent equal to the current path, such as "/" or ".". For "/data/new/f.txt" where only
    // /data exists, it tries the file, then "/data/new", then "/data".
    std::string current = path.empty() ? "." : path;
    for (;;) {
        if (query(current))
            return true;
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        std::string parent = ExtractFileDir(ExcludeTrailingPathDelimiter(current));
        if (parent.empty())
            parent = ".";
        if (parent == current)
            return false;
        current = parent;
    }
}

} // namespace

std::int64_t GetFreeDiskSpace(const std::string& path)
{
    struct statvfs st;
    if (!OnNearestExisting(path, [&st](const std::string& p) { return ::statvfs(p.c_str(), &st) == 0; }))
        return -1;
    // Blocks free to unprivileged callers times the fragment size. The 128-bit product cannot
    // overflow and is capped at the int64 maximum.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > limit ? limit : bytes);
}

std::int64_t MaxFileSizeOfType(std::uint64_t fileSystemType, std::int64_t freeBytes)
{
    switch (fileSystemType) {
    case TypeExt:
    case TypeXfs:
    case TypeBtrfs:
    case TypeTmpfs:
    case TypeRamfs:
    case TypeOverlay:
    case TypeF2fs:
    case TypeExfat:
    case TypeNtfs:
    case TypeNtfs3:
    case TypeZfs:
    case TypeJfs:
    case TypeReiserfs:
    case TypeBcachefs:
    case TypeNfs:
    case TypeCifs:
    case TypeSmb2:
        return UnlimitedFileSize;
    case TypeMsdos:
        return 4294967295;
    case TypeIso9660:
        return 0;
    case TypeUdf:
        // A failed free-space query (-1) gives 0.
        return freeBytes < 0 ? 0 : freeBytes;
    default:
        return 0;
    }
}

std::int64_t GetMaxFileSize(const std::string& path)
{
    struct statfs st;
    if (!OnNearestExisting(path, [&st](const std::string& p) { return ::statfs(p.c_str(), &st) == 0; }))
        return 0;
    // f_type is narrowed to 32 bits before widening, so a value sign-extended in a signed field
    // still matches the constants above 0x7FFFFFFF.
    const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(st.f_type));
    // Free space is asked for only for udf; every other type passes 0, which it does not use.
    return MaxFileSizeOfType(type, type == TypeUdf ? GetFreeDiskSpace(path) : 0);
}

} // namespace platform
