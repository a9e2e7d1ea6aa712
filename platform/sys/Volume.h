#pragma once
// The volume that holds a path: free space and the largest file its file system allows.
// A path that does not exist yet is answered for its nearest existing parent folder.
#include <cstdint>
#include <string>

namespace platform {

// The largest file size the station counts as unlimited.
constexpr std::int64_t UnlimitedFileSize = 9223372036854775806;

// Bytes free for the caller on the volume of path; -1 when it cannot be asked.
std::int64_t GetFreeDiskSpace(const std::string& path);

// The largest file size of the file system that holds path, by file system type:
//   ext2/3/4, xfs, btrfs, tmpfs, ramfs, overlay, f2fs, exfat, ntfs, zfs, jfs, reiserfs,
//   bcachefs, nfs, cifs/smb                         UnlimitedFileSize
//   vfat (FAT12/16/32)                              4,294,967,295
//   iso9660 (read-only media)                       0
//   udf                                             the free space of the volume
//   any other type (fuse and the like), or failure  0, for which the caller picks its own
//                                                   default
std::int64_t GetMaxFileSize(const std::string& path);

// The table above for a file system type number (statfs f_type); freeBytes serves udf.
std::int64_t MaxFileSizeOfType(std::uint64_t fileSystemType, std::int64_t freeBytes);

} // namespace platform
