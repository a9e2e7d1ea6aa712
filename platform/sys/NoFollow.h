#pragma once
// File operations that never follow a symbolic link found in the place they work on: a link
// is removed as the link it is, never its target. Paths that data builds are
// checked here as well: only plain names inside their folder.
#include <string>
#include <string_view>

namespace platform {

// The entry itself (not what it points to) is a symbolic link.
bool IsSymLink(const std::string& path);
// Something (a file, folder, or link, even a dangling one) has this name.
bool EntryExists(const std::string& path);

// Removes a folder with the files directly in it; sub-folders are not touched, so a folder
// holding one stays (false). A symbolic link in the folder's place is removed itself and the
// folder it points to is left as it is; links inside the folder are removed as links. No mode
// of any entry is changed. True when nothing of that name is left.
bool DeleteFolderNoFollow(const std::string& folder);

// Why a path given by an operator or built from data is refused; TPathFault::None when it is
// fine. A folder must be absolute, free of "." and ".." parts and control characters.
enum class TPathFault { None, Empty, Relative, DotParts, Control };
TPathFault CheckFolderPath(std::string_view path) noexcept;

} // namespace platform
