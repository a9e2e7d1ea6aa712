#pragma once
// Open files with access and share modes, positioned and direct reads and writes, size, end
// of file and flush; a whole-file lock for single-writer use; and a named lock file.
//
// Share modes work between processes and between two handles of one process: every open
// handle marks its access and the accesses it denies with open-file-description locks on
// bytes far beyond any data, and an open whose access or share mode conflicts with a handle
// already open fails with FileSharingViolation. The marks are advisory: they keep apart the
// handles of this layer, not programs that ignore them.
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/rtl/SeekOrigin.h"

namespace platform {

enum class TFileAccess { Read, ReadWrite };

// What other handles may do with the file while this one is open.
enum class TFileShare : unsigned { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

enum class TFileCreation {
    OpenExisting, // the file must exist
    CreateNew, // the file must not exist
    CreateAlways, // create, or empty an existing file (after the share check passed)
    OpenAlways // open, or create when missing
};

// Flags of TFileHandle::Open.
enum TFileFlag : unsigned {
    ffDeleteOnClose = 1, // the file is deleted when the handle closes
    ffRandomAccess = 2, // reads jump around: no read-ahead
    ffNoFollow = 4, // a symbolic link in the name's place is refused (ELOOP), never followed
    ffRegularOnly = 8 // opened without waiting; anything but a regular file (a FIFO, a device) is refused (EINVAL)
};

// Error number of an open refused because of another handle's share mode (or of a lock).
constexpr int FileSharingViolation = EBUSY;

class TFileHandle {
public:
    TFileHandle() = default;
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens (or creates) the file; false with LastError set on failure. A handle that is open
    // is closed first. Folders are refused (EISDIR). The position starts at 0.
    bool Open(const std::string& fileName, TFileAccess access, TFileShare share, TFileCreation creation,
        unsigned flags = 0);
    // Closes the handle (releasing its share marks and its lock) and, with ffDeleteOnClose,
    // deletes the file. Nothing when closed.
    void Close();

    bool IsOpen() const noexcept { return FDescriptor >= 0; }
    const std::string& FileName() const noexcept { return FFileName; }
    TFileAccess Access() const noexcept { return FAccess; }
    TFileShare Share() const noexcept { return FShare; }
    int Descriptor() const noexcept { return FDescriptor; }

    // Error number of the last failed operation (0 after a success), FileSharingViolation
    // for a share conflict; LastErrorText gives its text.
    int LastError() const noexcept { return FLastError; }
    std::string LastErrorText() const;

    // Reads up to count bytes at the position and advances it; fewer only at the end of the
    // file. Returns the bytes read, -1 when an error came before any byte.
    std::int64_t Read(void* buffer, std::int64_t count);
    // Writes count bytes at the position and advances it; short writes and interrupted calls
    // are continued. Returns the bytes written (fewer than count only on an error, which
    // LastError tells), -1 when an error came before any byte.
    std::int64_t Write(const void* buffer, std::int64_t count);
    // The same at an explicit offset; the position does not change.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
    std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);

    // Moves the position; a position beyond the end is allowed (a write there leaves a gap
    // that reads as zeros). Returns the new position, -1 (position unchanged) when it would
    // become negative or the size cannot be read.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    std::int64_t Position() const noexcept { return FPosition; }
    // The file's size, -1 on failure.
    std::int64_t Size();
    // Sets the file's size; the space of a growing file is reserved on the volume, so a full
    // disk shows here and not at a later write. The position does not change.
    bool SetSize(std::int64_t size);
    // Ends the file at the position.
    bool SetEndOfFile() { return SetSize(FPosition); }
    // Hands the file's data and size to the storage device (fsync).
    bool Flush();

    // A lock on the whole file, separate from the share marks: shared locks of several
    // handles go together, an exclusive one excludes every other lock. Never waits: false
    // with FileSharingViolation when another handle holds a conflicting lock. An exclusive
    // lock needs write access (EBADF otherwise). Closing the handle releases it.
    bool LockFile(bool exclusive);
    bool UnlockFile();

private:
    bool Fail(int error);
    bool PlaceShareMarks();
    std::int64_t TransferAt(std::int64_t offset, char* bytes, std::int64_t count, bool write);

    int FDescriptor = -1;
    std::string FFileName;
    TFileAccess FAccess = TFileAccess::Read;
    TFileShare FShare = TFileShare::ReadWrite;
    unsigned FFlags = 0;
    std::int64_t FPosition = 0;
    int FLastError = 0;
};

// A named lock in a folder, held by at most one handle on the machine at a time. The lock
// belongs to the open file: a process that ends in any way, a crash included, leaves it free.
// The file itself stays in the folder (removing it could let two processes lock two
// different files of one name).
class TLockFile {
public:
    TLockFile() = default;
    ~TLockFile();
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

    // Takes the lock folder/name, creating the file when missing; never waits. False when
    // another holder has it (LastError FileSharingViolation) or the file cannot be opened.
    // The name must be a plain file name (EInvalidFileName otherwise).
    bool TryAcquire(const std::string& folder, const std::string& name);
    void Release();
    bool Held() const noexcept { return FDescriptor >= 0; }
    // The lock file's descriptor while held, else -1.
    int Descriptor() const noexcept { return FDescriptor; }
    int LastError() const noexcept { return FLastError; }

private:
    int FDescriptor = -1;
    int FLastError = 0;
};

} // namespace platform
