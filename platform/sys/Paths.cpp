/*
 * String operations on paths that take both '/' and '\\' as delimiters, plus lookups that consult
 * the file system: case-insensitive resolution, the program's file, the current folder and the
 * temporary folder. Splitting, joining and extracting work on the text alone. The case-insensitive
 * lookups walk a path one component at a time, each step reading the folder reached so far, so a
 * component whose exact spelling exists costs one lstat and any other a full folder listing.
 */
#include "platform/sys/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl/Text.h"

namespace platform {

namespace {

// Bytes of the UTF-8 character that starts at position i (a stray continuation byte counts
// as a character of its own).
size_t CharLength(std::string_view s, size_t i) noexcept
{
    // The lead byte is not examined: any run of continuation bytes after it is counted, so a
    // two-byte character gives 2.
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

size_t LastDelimiter(std::string_view path) noexcept
{
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1]))
            return i - 1;
    return std::string_view::npos;
}

std::vector<std::string_view> SplitComponents(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs one past the end to emit the last part; empty parts from doubled, leading or
    // trailing delimiters are dropped, so "/a//b/" yields "a" and "b".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsPathDelimiter(path[i])) {
            if (i > start)
                parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool EntryExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The name of the entry in folder that equals name without regard to ASCII case: the exact
// name when it exists, else the first matching entry in byte order.
std::optional<std::string> MatchInFolder(const std::string& folder, std::string_view name)
{
    const std::string exact = folder.empty() ? std::string(name) : JoinPath(folder, name);
    // The exact spelling wins even when another spelling sorts earlier; lstat lets a dangling link
    // count.
    if (EntryExists(exact))
        return std::string(name);
    // "." and ".." are accepted only as given, never by a case search.
    if (name == "." || name == "..")
        return std::nullopt;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view candidate(entry->d_name);
        // The smallest matching name in byte order is kept, so the answer does not depend on
        // readdir's order.
        if (SameText(candidate, name) && (!best || candidate < *best))
            best = std::string(candidate);
    }
    ::closedir(dir);
    return best;
}

// Matches path component by component; complete tells whether every component was found.
// The components after the first one that is missing are kept as given.
std::string MatchComponents(std::string_view path, bool& complete)
{
    const bool absolute = !path.empty() && IsPathDelimiter(path.front());
    const bool trailing = path.size() > 1 && IsPathDelimiter(path.back());
    std::vector<std::string_view> parts = SplitComponents(path);
    // An absolute walk starts at "/"; JoinPath then gives "/usr", as "/" already ends in a
    // delimiter.
    std::string current = absolute ? "/" : "";
    complete = true;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::optional<std::string> match = MatchInFolder(current, parts[i]);
        if (!match) {
            complete = false;
            break;
        }
        current = current.empty() ? *match : JoinPath(current, *match);
    }
    // After the first miss the rest is appended unchanged: "/Usr/NoSuch/Bin" may become
    // "/usr/NoSuch/Bin" with complete false.
    for (; i < parts.size(); ++i)
        current = current.empty() ? std::string(parts[i]) : JoinPath(current, parts[i]);
    if (trailing && !current.empty() && current.back() != PathDelim)
        current += PathDelim;
    return current;
}

} // namespace

std::string FromSettingsPath(std::string_view path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool IsPathDelimiter(char c) noexcept
{
    return c == '/' || c == '\\';
}

bool IsNetworkPath(std::string_view path) noexcept
{
    return path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1]);
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    std::string result(path);
    if (!result.empty() && !IsPathDelimiter(result.back()))
        result += PathDelim;
    return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path)
{
    size_t end = path.size();
    // At least one character is kept, so "/" and "//" both give "/".
    while (end > 1 && IsPathDelimiter(path[end - 1]))
        --end;
    return std::string(path.substr(0, end));
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string result = IncludeTrailingPathDelimiter(folder);
    result += name;
    return result;
}

std::string ExtractFileName(std::string_view path)
{
    const size_t pos = LastDelimiter(path);
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ExtractFilePath(std::string_view path)
{
    const size_t pos = LastDelimiter(path);
    // The trailing delimiter is kept: "a/b/c" gives "a/b/", while ExtractFileDir gives "a/b".
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path)
{
    const size_t pos = LastDelimiter(path);
    if (pos == std::string_view::npos)
        return std::string();
    return ExcludeTrailingPathDelimiter(path.substr(0, pos + 1));
}

std::string ExtractFileExt(std::string_view path)
{
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const size_t delim = LastDelimiter(path);
    const size_t nameStart = delim == std::string_view::npos ? 0 : delim + 1;
    // A dot counts only inside the last name: "dir.x/file" with ".txt" gives "dir.x/file.txt", not
    // "dir.txt".
    const size_t dot = path.rfind('.');
    std::string result(
        path.substr(0, (dot != std::string_view::npos && dot >= nameStart) ? dot : path.size()));
    result += ext;
    return result;
}

std::string ExpandFileName(std::string_view path)
{
    std::string full(path);
    // When the current folder cannot be read, GetCurrentDir is empty and a relative path ends up
    // under the root, because the result always starts with a delimiter.
    if (full.empty() || !IsPathDelimiter(full.front()))
        full = JoinPath(GetCurrentDir(), full);
    const bool trailing = full.size() > 1 && IsPathDelimiter(full.back());
    std::vector<std::string_view> kept;
    for (std::string_view part : SplitComponents(full)) {
        if (part == ".")
            continue;
        // ".." above the root is dropped: "/a/../../b" gives "/b", and "/a/./b/../c/" gives
        // "/a/c/".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (std::string_view part : kept) {
        result += PathDelim;
        result += part;
    }
    if (result.empty() || trailing)
        result += PathDelim;
    return result;
}

bool IsSafeFileName(std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

std::string SafeJoinPath(std::string_view folder, std::string_view name)
{
    if (!IsSafeFileName(name)) {
        std::string shown;
        for (char c : name)
            shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        throw EInvalidFileName("Invalid file name \"" + shown
            + "\": a name must not be empty, \".\" or \"..\" "
              "and must not contain path delimiters");
    }
    return JoinPath(folder, name);
}

bool MatchesMask(std::string_view name, std::string_view mask) noexcept
{
    // "*.*" becomes "*" so that it also matches names without a dot.
    if (mask == "*.*")
        mask = "*";
    const size_t none = std::string_view::npos;
    size_t n = 0, m = 0, starMask = none, starName = 0;
    // One backtrack point: on a mismatch after a '*' the star takes one more character and
    // matching resumes after it. "ab.txt" against "*.TXT" grows the star to "ab", then ".txt"
    // matches with ASCII case ignored.
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
        } else if (m < mask.size() && mask[m] == '?') {
            // '?' consumes a whole UTF-8 character, not one byte.
            n += CharLength(name, n);
            ++m;
        } else if (m < mask.size() && UpCase(mask[m]) == UpCase(name[n])) {
            ++n;
            ++m;
        } else if (starMask != none) {
            starName += CharLength(name, starName);
            n = starName;
            m = starMask;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "a*" matches "a".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::optional<std::string> FindPathIgnoreCase(std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    bool complete = false;
    std::string result = MatchComponents(path, complete);
    if (!complete)
        return std::nullopt;
    return result;
}

std::optional<std::string> FindPathIgnoreCase(std::string_view folder, std::string_view name)
{
    return FindPathIgnoreCase(JoinPath(folder, name));
}

std::string ResolvePathIgnoreCase(std::string_view path)
{
    bool complete = false;
    return MatchComponents(path, complete);
}

std::string ProgramFileName()
{
    std::string buffer(256, '\0');
    for (;;) {
        // readlink adds no terminating zero and truncates silently; a result that fills the whole
        // buffer may be cut, so the buffer is doubled and the call repeated.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetCurrentDir()
{
    std::string buffer(256, '\0');
    for (;;) {
        // getcwd fails with ERANGE when the buffer is too small; on success the length is read up
        // to the zero it writes.
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentDir(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

std::string GetTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when set, non-empty and naming an existing folder, links followed;
    // otherwise "/tmp".
    if (tmp && *tmp) {
        struct stat st;
        if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode))
            return ExcludeTrailingPathDelimiter(tmp);
    }
    return "/tmp";
}

} // namespace platform
