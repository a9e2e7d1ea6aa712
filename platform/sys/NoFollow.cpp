/*
 * Removes entries without following symbolic links, using lstat, O_NOFOLLOW and fstatat, and
 * checks folder paths built from data.
 */
#include "platform/sys/NoFollow.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

namespace platform {

bool IsSymLink(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool EntryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool DeleteFolderNoFollow(const std::string& folder)
{
    const std::string path = ExcludeTrailingPathDelimiter(folder);
    struct stat st {};
    // A missing name counts as done and gives true; any other failure to examine it gives false.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    // O_NOFOLLOW refuses a link put in the folder's place after the lstat, so its target is never
    // emptied.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    // Names are gathered before anything is removed, so the folder is not changed while readdir
    // walks it; sub-folders are left out.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat es {};
        if (::fstatat(fd, name.c_str(), &es, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(es.st_mode))
            names.push_back(name);
    }
    // Failed removals are not reported here: any entry left makes the final rmdir fail, and that
    // result is the answer.
    for (const std::string& name : names)
        ::unlinkat(fd, name.c_str(), 0);
    ::fsync(fd);
    ::closedir(dir);
    return ::rmdir(path.c_str()) == 0;
}

TPathFault CheckFolderPath(std::string_view path) noexcept
{
    if (path.empty())
        return TPathFault::Empty;
    // Control characters are checked first, so "a" followed by a newline gives Control, not
    // Relative.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return TPathFault::Control;
    if (!IsPathDelimiter(path.front()))
        return TPathFault::Relative;
    std::size_t start = 0;
    // Each delimiter ends a part, so "/a//b/" yields "", "a", "", "b" and "", all accepted, while
    // "/a/../b" gives DotParts.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsPathDelimiter(path[end]))
            ++end;
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return TPathFault::DotParts;
        start = end + 1;
    }
    return TPathFault::None;
}

} // namespace platform
