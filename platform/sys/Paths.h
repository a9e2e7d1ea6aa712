#pragma once
// Path texts: building and taking apart file names, paths read from the settings file, names
// built from data that must stay inside their folder, masks with '*' and '?', and finding an
// existing file or folder whose name matches without regard to ASCII case.
//
// Our paths use '/'. The settings file holds paths written with '\'; FromSettingsPath turns
// them into ours. The functions that take a path apart accept both delimiters.
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

namespace platform {

constexpr char PathDelim = '/';

// A name built from data that would not name an entry inside its folder.
class EInvalidFileName : public Exception {
public:
    using Exception::Exception;
};

// A path from the settings file: every '\' becomes '/'.
std::string FromSettingsPath(std::string_view path);

// True for '/' and '\'.
bool IsPathDelimiter(char c) noexcept;
// A path that begins with two delimiters ("\\server\share", "//server/share") names a share on
// another machine. It is never a folder of this machine: it is not created, and its leading
// delimiters are never merged into one (which would make it a local folder below the root).
bool IsNetworkPath(std::string_view path) noexcept;

// The path with exactly one delimiter at its end (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(std::string_view path);
// The path without delimiters at its end; the root "/" stays "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Folder and name joined by one delimiter; an empty folder gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);

// The name after the last delimiter.
std::string ExtractFileName(std::string_view path);
// Everything up to and including the last delimiter ("" when there is none).
std::string ExtractFilePath(std::string_view path);
// The folder part without its trailing delimiter; "/" for a name directly in the root.
std::string ExtractFileDir(std::string_view path);
// The extension of the name part with its dot (".dat"), "" when the name has no dot.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by ext (which carries its dot, or is empty).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// An absolute path: a relative one is taken from the current folder; "." and ".."
// components are resolved textually (symbolic links are not followed).
std::string ExpandFileName(std::string_view path);

// True when name names an entry directly inside a folder: not empty, not "." or "..", and
// free of '/', '\' and NUL.
bool IsSafeFileName(std::string_view name) noexcept;
// Folder joined with a name built from data; raises EInvalidFileName when the name is unsafe.
std::string SafeJoinPath(std::string_view folder, std::string_view name);

// Mask match of a single name: '*' stands for any run of characters, '?' for exactly one
// character; letters match without regard to ASCII case. The mask "*.*" matches every name,
// also names without a dot.
bool MatchesMask(std::string_view name, std::string_view mask) noexcept;

// The existing file or folder whose path matches path component by component without regard
// to ASCII case; nullopt when there is none. A component that exists exactly as written is
// taken as it is; among several entries that differ only in case, the one that sorts first
// (by bytes) is chosen, so the answer is the same on every call.
std::optional<std::string> FindPathIgnoreCase(std::string_view path);
// The same for a name inside a folder (the folder itself is matched the same way).
std::optional<std::string> FindPathIgnoreCase(std::string_view folder, std::string_view name);
// The path of an existing entry as FindPathIgnoreCase finds it; when there is none, the path
// with its existing leading folders matched and the rest as given (where a new file of that
// name would be created).
std::string ResolvePathIgnoreCase(std::string_view path);

// Full path of the running program file.
std::string ProgramFileName();
// The current working folder ("" when it cannot be read).
std::string GetCurrentDir();
// Changes the current working folder; false on failure.
bool SetCurrentDir(const std::string& path);
// The folder for temporary files: $TMPDIR when that is a folder, else /tmp.
std::string GetTempFolder();

} // namespace platform
