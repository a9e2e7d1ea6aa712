#pragma once
// Operations on files and folders by name: existence, folders, delete, rename, attributes,
// modification time, listing with masks, copy and temporary files. Functions that answer
// with a Boolean leave errno telling why they failed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using TFileTime = std::chrono::system_clock::time_point;

// Attribute bits of files and folders. Read-only: the owner may not write; hidden: the name
// begins with '.'; normal: a plain file without any other bit.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faNormal = 0x80;

// A file (anything but a folder; symbolic links followed) exists.
bool FileExists(const std::string& path);
// A folder exists (symbolic links followed).
bool DirectoryExists(const std::string& path);
// Creates the folder with all missing parent folders; true when it exists afterwards. A network
// path (IsNetworkPath) is never created: false with ENOENT.
bool ForceDirectories(const std::string& path);
// Creates one folder; its parent must exist.
bool CreateDir(const std::string& path);
// Removes an empty folder.
bool RemoveDir(const std::string& path);
// Deletes a file (not a folder).
bool DeleteFile(const std::string& path);

// Renames a file or folder. An existing target is an error (EEXIST) unless replace is set;
// with replace, an existing file of the new name is replaced in one step, so that the name
// always names either the old or the new file.
bool RenameFile(const std::string& oldPath, const std::string& newPath, bool replace = false);
// Hands the folder's entries (new, renamed and deleted names) to the storage device.
bool FlushDirectory(const std::string& folder);

// The attribute bits of the entry named, a symbolic link's own (never those of what it
// points to); -1 when it does not exist.
int GetFileAttributes(const std::string& path);
// Sets the read-only bit (the owner's write permission; with read-only set, nobody may
// write) of the entry named; the other bits cannot be set and are ignored. A symbolic link
// is never followed: it is never read-only, and making it so is refused (false).
bool SetFileAttributes(const std::string& path, int attributes);

// Size in bytes of a file; -1 when it does not exist.
std::int64_t GetFileSize(const std::string& path);
// Last modification time; nullopt when the entry does not exist.
std::optional<TFileTime> FileModifiedTime(const std::string& path);
bool SetFileModifiedTime(const std::string& path, TFileTime time);

// What tells one version of a file from another without reading it: the volume and file
// number (a file written under another name and renamed into place has a new one), the size
// and the modification time to the nanosecond. Symbolic links are followed.
struct TFileStamp {
    bool Exists = false; // false also when the entry cannot be examined (Error tells why)
    int Error = 0; // errno of a failed examination, ENOENT for a missing entry
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStamp(const std::string& path);

// One entry of a listing.
struct TSearchRec {
    std::string Name; // without folder
    int Attr = 0; // attribute bits as GetFileAttributes
    std::int64_t Size = 0;
    TFileTime Time;
};

// Kinds of entries a listing returns.
enum TFindKind : unsigned { fkFiles = 1, fkFolders = 2, fkAll = 3 };

// The entries of folder whose names match mask (MatchesMask: '*', '?', ASCII case ignored),
// without "." and "..", sorted by name in byte order. Empty when the folder cannot be read.
std::vector<TSearchRec> FindEntries(
    const std::string& folder, const std::string& mask = "*", unsigned kinds = fkAll);

// Copies a regular file (a symbolic link to one is followed) with its modification time and
// permissions; a FIFO or device is refused (EINVAL) without waiting for a peer. The copy is written under a
// temporary name in the target's folder and then renamed into place, so dest never holds a
// partial copy. With failIfExists an existing dest is left alone and the answer is false.
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists);

// Creates a new, empty file with a unique name prefix + random characters + extension in
// folder and returns its full name; raises EOSError when no file can be created there.
std::string CreateTempFile(
    const std::string& folder, const std::string& prefix, const std::string& extension = ".tmp");

} // namespace platform
