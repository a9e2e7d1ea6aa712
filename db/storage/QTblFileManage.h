#pragma once
// The engine's file store: the files of the tables (<table>.dat, .idx, .bif, .bdf) live in a
// plain file system, a flat store of named files. Four stores exist: a folder on disk, the
// database's single-file container, memory, and a folder of temporary files that vanish when
// closed. One process-wide registry, TPFSManager, hands out one store per path and mode and
// creates container files.
//
// Names are UTF-8 texts (the container keeps them as Windows-1252) naming a file directly
// inside the store: a name that would leave its
// store (a path delimiter, "." or "..") is refused, by OpenFile with platform::EInvalidFileName,
// by the Boolean operations with false. Names are matched without regard to case in every
// store. Failures raise the platform's exceptions with texts "<Class>.<Method> - ...", never
// QTblException.
//
// A file that could only be opened for reading although writing was asked for is opened
// read-only and says so: ReadOnly() and ForcedReadOnly() are set, and writes to it fail. The
// same holds for a container store that could only be opened read-only.
//
// No locks of their own: the engine lock and the table locks serialise every use; only the
// registry guards its list.
//
// Groups: the changes a caller makes between BeginGroup and CommitGroup, to any files of one
// store, form one group (TFileStoreGroup does it for a scope). In the container store the group
// lands together or not at all, with one journal write and one flush by the container's flush
// policy; AbortGroup (or a failed change inside the group) discards all of it. A folder store
// has no such thing: there GroupBarrier hands everything written in the group so far to the
// storage device before anything after it is written (so a header written after the barrier
// never names data that is not there), CommitGroup does the same for the rest, and nothing can
// be discarded. Memory stores only count the levels.
#include "db/storage/QSFSFileCtrl.h"
#include "db/storage/QTblEngine.h"
#include "platform/sys/FileHandle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill {

class TAbstractPlainFileSystem;
class TQSingleFileSystem;

// Kind of a plain file system.
enum TFileStoreMode : uint8_t {
    fsmDirectory = 1, // a folder on disk
    fsmSingleFile = 2, // the database's single-file container
    fsmMemory = 3, // files in memory; the path is a name only
    fsmTemporary = 4 // a folder on disk for files deleted when closed
};

// Geometry of a new container (the database component's DatabaseFileMode).
enum TDatabaseFileMode : uint8_t { dfmCompact = 0, dfmNormal = 1, dfmLarge = 2 };

struct TDatabaseFileGeometry {
    int32_t PageSize;
    int32_t PagesPerExtent;
};

// 544 bytes and 2 pages per extent, 4096 and 8, 8192 and 16.
TDatabaseFileGeometry obDatabaseFileGeometry(TDatabaseFileMode mode);

// Whether Flush hands a disk file's data to the storage device (fsync). On by default; off,
// a returned write has still handed its data to the operating system.
void obSetFileStoreSyncOnFlush(bool sync);
bool obFileStoreSyncOnFlush();

// Seek origins of TAbstractFile::Seek: soFromBeginning, soFromCurrent, soFromEnd (the engine's
// own, shared with the container's files).

// One open file of a plain file system. The store creates it in OpenFile and owns it.
class TAbstractFile {
public:
    TAbstractFile(TAbstractPlainFileSystem* fileSystem, std::string name);
    virtual ~TAbstractFile();
    TAbstractFile(const TAbstractFile&) = delete;
    TAbstractFile& operator=(const TAbstractFile&) = delete;

    const std::string& Name() const noexcept { return FName; }
    bool Exclusive() const noexcept { return FExclusive; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    bool Temporary() const noexcept { return FTemporary; }
    // Opened for reading only because writing was refused.
    bool ForcedReadOnly() const noexcept { return FForcedReadOnly; }
    TAbstractPlainFileSystem* FileSystem() const noexcept { return FFileSystem; }

    virtual void SetExclusive(bool exclusive);
    virtual void SetPosition(int64_t offset);
    virtual int64_t GetPosition();
    virtual void SetReadOnly(bool readOnly);
    // Raises for a size below 0 and when the size cannot be set.
    virtual void SetSize(int64_t size) = 0;
    // The end offset; the position does not change.
    virtual int64_t GetSize();
    virtual void SetTemporary(bool temporary);
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual void Open(bool create) = 0;
    // Returns the bytes read (0 at the end or on an error).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Origin soFromBeginning, soFromCurrent or soFromEnd; returns the new position. A position
    // before the start or beyond the 64-bit range is refused: -1, the position stays.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // Returns the bytes written (0 for a read-only file or on an error).
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual bool IsOpen() const = 0;
    // Room for a file of size bytes made ahead, where the file lives in memory; nothing else.
    virtual void Reserve(int64_t size) { (void)size; }

    // Exactly count bytes, else "TAbstractFile.ReadBuffer - Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Exactly count bytes, else "TAbstractFile.WriteBuffer - Stream write error".
    void WriteBuffer(const void* buffer, int64_t count);
    // Closes and opens the file again at the same position.
    void Reopen();
    // Copies count bytes from the source's position (count 0: the whole source from its start)
    // in blocks of at most 61,440 bytes; returns the bytes copied.
    int64_t CopyFrom(TAbstractFile& source, int64_t count);

protected:
    // Close as Reopen needs it: the file itself stays (a temporary file is not deleted).
    virtual void CloseForReopen() { Close(); }
    // Stores a changed exclusive or read-only flag and reopens an open file with it.
    void ChangeFlagAndReopen(bool& flag, bool value);
    // Opens through TryOpen; a file that refuses writing is opened read-only (ForcedReadOnly).
    // Failures raise "Cannot create file" or "Cannot open file" with the shown name.
    void OpenFallingBackToReadOnly(bool create, const std::string& shownName);
    // One attempt to open with the current flags.
    virtual bool TryOpen(bool create)
    {
        (void)create;
        return false;
    }

    std::string FName;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FTemporary = false;
    bool FForcedReadOnly = false;
    TAbstractPlainFileSystem* FFileSystem;

    friend class TAbstractPlainFileSystem;
};

// A file on disk, in the folder of a disk or temporary store.
class TDiskFile : public TAbstractFile {
public:
    TDiskFile(TAbstractPlainFileSystem* fileSystem, std::string name, std::string directory);
    ~TDiskFile() override;

    void SetExclusive(bool exclusive) override { ChangeFlagAndReopen(FExclusive, exclusive); }
    void SetReadOnly(bool readOnly) override { ChangeFlagAndReopen(FReadOnly, readOnly); }
    void SetSize(int64_t size) override;
    void Close() override;
    void Flush() override;
    void Open(bool create) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool IsOpen() const override { return FHandle.IsOpen(); }

    // The path of the file on disk (as found without regard to case when it was opened).
    const std::string& FullName() const noexcept { return FFullName; }

protected:
    void CloseForReopen() override;
    bool TryOpen(bool create) override;

private:
    void CloseHandle();
    // Hands the data to the storage device; false when that fails.
    bool SyncData();

    platform::TFileHandle FHandle;
    std::string FDirectory;
    std::string FFullName;

    friend class TTemporaryPlainFileSystem;
};

// A file in memory; it exists only while open.
class TMemoryFile : public TAbstractFile {
public:
    using TAbstractFile::TAbstractFile;

    void SetSize(int64_t size) override;
    void Close() override;
    void Flush() override { }
    void Open(bool create) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool IsOpen() const override { return FData != nullptr; }
    void Reserve(int64_t size) override;

private:
    std::unique_ptr<std::vector<uint8_t>> FData;
    int64_t FPosition = 0;
};

// An inner file of the database's single-file container.
class TQSFSFile : public TAbstractFile {
public:
    TQSFSFile(TAbstractPlainFileSystem* fileSystem, std::string name, TQSingleFileSystem* container);
    ~TQSFSFile() override;

    void SetExclusive(bool exclusive) override { ChangeFlagAndReopen(FExclusive, exclusive); }
    void SetReadOnly(bool readOnly) override { ChangeFlagAndReopen(FReadOnly, readOnly); }
    void SetSize(int64_t size) override;
    void Close() override;
    void Flush() override;
    // In a container that is open for reading only, a file asked for writing is opened
    // read-only (ForcedReadOnly) and creating raises.
    void Open(bool create) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool IsOpen() const override { return FHandle >= 0; }

    // The container's handle, -1 while closed.
    int32_t Handle() const noexcept { return FHandle; }

protected:
    bool TryOpen(bool create) override;

private:
    friend class TQSFSPlainFileSystem;

    TQSingleFileSystem* FContainer;
    int32_t FHandle = -1;
};

// A flat store of named files.
class TAbstractPlainFileSystem {
public:
    TAbstractPlainFileSystem(std::string path, TFileStoreMode mode);
    // Destroys every open file (each closes).
    virtual ~TAbstractPlainFileSystem();
    TAbstractPlainFileSystem(const TAbstractPlainFileSystem&) = delete;
    TAbstractPlainFileSystem& operator=(const TAbstractPlainFileSystem&) = delete;

    const std::string& Path() const noexcept { return FPath; }
    TFileStoreMode StoreMode() const noexcept { return FStoreMode; }

    // The open file object; the store owns it until CloseFile, DeleteFile or its own end.
    virtual TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) = 0;
    virtual void CloseFile(TAbstractFile* file) = 0;
    virtual bool DeleteFile(const std::string& name) = 0;
    // Refused (false) when a file of the new name exists.
    virtual bool RenameFile(const std::string& oldName, const std::string& newName) = 0;
    virtual bool FileExists(const std::string& name) = 0;
    // Replaces the list by the names of the store's files with the extension (".dat"),
    // without the extension.
    virtual void ListFiles(const std::string& extension, std::vector<std::string>& list) = 0;

    // The first open file of that name (compared without regard to case), nullptr when none.
    TAbstractFile* FindOpenFile(const std::string& name) const;
    int32_t OpenFileCount() const noexcept { return static_cast<int32_t>(FFiles.size()); }

    // Groups (see above). They nest: only the outermost CommitGroup or AbortGroup ends the
    // group, and an inner AbortGroup makes the outer CommitGroup fail. CommitGroup raises
    // platform::Exception when the group did not land (in the container store nothing of it
    // did).
    virtual void BeginGroup();
    virtual void CommitGroup();
    virtual void AbortGroup();
    virtual void GroupBarrier();
    int32_t GroupDepth() const noexcept { return FGroupDepth; }

protected:
    friend class TDiskFile;
    // A file of the store was written to or sized; a file is about to be destroyed.
    virtual void FileChanged(TAbstractFile* file) { (void)file; }
    virtual void FileDestroyed(TAbstractFile* file) { (void)file; }

    TAbstractFile* AddFile(std::unique_ptr<TAbstractFile> file);
    // Removes the file from the list and destroys it (which closes it).
    void DestroyFile(TAbstractFile* file);
    // An open file handed out again: positioned at 0, emptied first when asked, with the
    // read-only flag given.
    static TAbstractFile* Rewind(TAbstractFile* file, bool empty, bool readOnly);
    // Raises platform::EInvalidFileName when name is no plain file name.
    void CheckFileName(const std::string& name) const;
    static void SetFileName(TAbstractFile* file, std::string name) { file->FName = std::move(name); }
    // The flags of a file object before it is first opened.
    static void PrepareFile(TAbstractFile* file, bool readOnly, bool exclusive, bool temporary)
    {
        file->FReadOnly = readOnly;
        file->FExclusive = exclusive;
        file->FTemporary = temporary;
    }

    std::vector<std::unique_ptr<TAbstractFile>> FFiles;
    std::string FPath;
    TFileStoreMode FStoreMode;
    int32_t FGroupDepth = 0;
    bool FGroupAborted = false;
};

// Store mode 1: the files of a folder on disk.
class TDiskPlainFileSystem : public TAbstractPlainFileSystem {
public:
    explicit TDiskPlainFileSystem(std::string path, TFileStoreMode mode = fsmDirectory);

    // The folder with a delimiter at its end ("" for the current folder).
    const std::string& Directory() const noexcept { return FDirectory; }

    // A file already open in this store raises "... is already open.".
    TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
    void CloseFile(TAbstractFile* file) override;
    // A file open in this store is neither deleted nor renamed (false).
    bool DeleteFile(const std::string& name) override;
    bool RenameFile(const std::string& oldName, const std::string& newName) override;
    bool FileExists(const std::string& name) override;
    void ListFiles(const std::string& extension, std::vector<std::string>& list) override;

    // Hands the files written in the group so far to the storage device (when the file store
    // syncs on flush).
    void GroupBarrier() override;
    void CommitGroup() override;

    // Writing files anew without emptying them first (obCopyStoreFiles): the hidden name the
    // new content of name is written under, beside it; the refusal of a file that may not be
    // written (read-only, open read-only); and putting a whole new content in the file's
    // place, with the old file's permissions. A file object open on name reads the new file
    // from then on.
    std::string AsideName(const std::string& name) const;
    void CheckWritable(const std::string& name);
    void ReplaceWithAside(const std::string& asideName, const std::string& name);

protected:
    // The path of the file name on disk: an existing file found without regard to case, else
    // where a new file of that name goes.
    std::string DiskPath(const std::string& name) const;
    bool RenameOnDisk(const std::string& oldName, const std::string& newName);
    // After a delete or rename: hands the folder's names to the device (when the file store
    // syncs on flush); false when that fails.
    bool SyncNames() const;
    void FileChanged(TAbstractFile* file) override;
    void FileDestroyed(TAbstractFile* file) override;
    void SyncWritten();

    std::string FDirectory;
    std::vector<TAbstractFile*> FWritten; // files changed in the group since the last barrier
};

// Store mode 4: temporary files in a folder on disk. CloseFile keeps a file open (and its
// content) until it is deleted or the store ends; every file is deleted when closed.
class TTemporaryPlainFileSystem : public TDiskPlainFileSystem {
public:
    explicit TTemporaryPlainFileSystem(std::string path);

    // A file already open is returned rewound (emptied when create is asked) with the
    // read-only flag given.
    TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
    void CloseFile(TAbstractFile* file) override;
    bool DeleteFile(const std::string& name) override;
    // An open file keeps its content and stays open under the new name.
    bool RenameFile(const std::string& oldName, const std::string& newName) override;
};

// Store mode 3: files in memory. CloseFile keeps the data; it lasts as long as the store.
class TMemoryPlainFileSystem : public TAbstractPlainFileSystem {
public:
    explicit TMemoryPlainFileSystem(std::string path);

    // A file already open is returned rewound (emptied when create is asked) with the
    // read-only flag given; a new one must be created.
    TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
    void CloseFile(TAbstractFile* file) override;
    bool DeleteFile(const std::string& name) override;
    bool RenameFile(const std::string& oldName, const std::string& newName) override;
    bool FileExists(const std::string& name) override;
    void ListFiles(const std::string& extension, std::vector<std::string>& list) override;

    // Opens a file of the memory store that copies a file of another store: a file not yet in
    // memory is created and, when source holds a file of that name, filled with its content.
    TAbstractFile* OpenFileFrom(
        TAbstractPlainFileSystem& source, const std::string& name, bool readOnly, bool exclusive);
};

// Store mode 2: the inner files of the database's single-file container, which the store owns.
class TQSFSPlainFileSystem : public TAbstractPlainFileSystem {
public:
    // Creates the container file (create) or opens it, read-only when asked. The geometry of
    // fileMode matters only when creating. Raises when the container cannot be made or opened.
    TQSFSPlainFileSystem(const std::string& path, bool create, bool inMemory, bool readOnly,
        TDatabaseFileMode fileMode, const std::string& password);
    // Destroys the open files, then closes the container.
    ~TQSFSPlainFileSystem() override;

    bool ReadOnly() const noexcept { return FReadOnly; }
    // Opened for reading only because writing was refused (by another program, or by the
    // file's read-only attribute).
    bool ForcedReadOnly() const noexcept { return FForcedReadOnly; }
    bool InMemory() const noexcept { return FInMemory; }
    TQSingleFileSystem& Container() noexcept { return *FContainer; }

    // A file already open in this store raises "... is already open.".
    TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly, bool exclusive) override;
    void CloseFile(TAbstractFile* file) override;
    // An open file is neither deleted nor renamed (false).
    bool DeleteFile(const std::string& name) override;
    bool RenameFile(const std::string& oldName, const std::string& newName) override;
    bool FileExists(const std::string& name) override;
    void ListFiles(const std::string& extension, std::vector<std::string>& list) override;

    // The container's group.
    void BeginGroup() override;
    void CommitGroup() override;
    void AbortGroup() override;
    void GroupBarrier() override { }

private:
    friend class TPFSManager;

    // Files whose container handle went with a discarded group count as closed.
    void ForgetLostHandles();

    bool FReadOnly;
    bool FForcedReadOnly = false;
    bool FInMemory;
    std::unique_ptr<TQSingleFileSystem> FContainer;
};

// A group of a store for one scope: Commit lands it; leaving the scope without Commit aborts it.
class TFileStoreGroup {
public:
    explicit TFileStoreGroup(TAbstractPlainFileSystem& store);
    ~TFileStoreGroup();
    TFileStoreGroup(const TFileStoreGroup&) = delete;
    TFileStoreGroup& operator=(const TFileStoreGroup&) = delete;

    void Barrier() { FStore.GroupBarrier(); }
    // Raises when the group did not land; the group is over either way.
    void Commit();

private:
    TAbstractPlainFileSystem& FStore;
    bool FOpen = true;
};

// Whether two paths name one store: the same memory store of a bare name (the "MEMORY"
// database; names compared without regard to case), or the same folder or file on disk,
// however spelled (relative or absolute, through "." and "..", symbolic or hard links), also
// for the memory store of the tables of a folder or database file, which is named by that
// folder's or file's path (obMemoryStorePath). Two paths that differ only in letter case name
// two files on a case-sensitive file system.
bool obSameStorePath(const std::string& a, const std::string& b, TFileStoreMode mode);

// The name of the memory store that holds the memory copies of the tables of the folder or
// database file at path: the path made absolute, so that a relative one ("data", "memory") is
// never taken for the bare name of the memory database.
std::string obMemoryStorePath(const std::string& path);

// Copies the whole content of the files names of source into target, creating them there or
// replacing what they held, as one: should a copy fail, every file of target stays as it was.
// In a folder each file is written beside its place and takes it once every copy is whole; in
// a database file the copies land in one group; a memory or temporary store is written in
// place. A file that either store has open is used as it is (the source's position is kept,
// an open target file reads the new content). A target file that may not be written refuses
// the copy before anything changed.
void obCopyStoreFiles(TAbstractPlainFileSystem& source, TAbstractPlainFileSystem& target,
    const std::vector<std::string>& names);
void obCopyStoreFile(
    TAbstractPlainFileSystem& source, TAbstractPlainFileSystem& target, const std::string& name);

// The process-wide registry of plain file systems. The engine's module start-up creates the
// one instance; destroying it destroys every store it holds.
class TPFSManager {
public:
    TPFSManager();
    ~TPFSManager();
    TPFSManager(const TPFSManager&) = delete;
    TPFSManager& operator=(const TPFSManager&) = delete;

    // The registry lock; nests.
    void Lock();
    void Unlock();
    int32_t LockDepth() const noexcept { return FLockDepth; }

    // The registered store of the path and mode, the most recently registered first; nullptr
    // when none. Paths are compared by what they name (obSameStorePath). A container store
    // (mode 2) is found only when it is in memory as asked.
    TAbstractPlainFileSystem* FindPFS(const std::string& path, TFileStoreMode mode, bool inMemory = false);
    // The store of the path and mode, created and registered when absent; nullptr when it
    // cannot be made. For a container store readOnly comes back set when the container could
    // only be opened for reading.
    TAbstractPlainFileSystem* GetPFSHandle(const std::string& path, const std::string& password,
        TFileStoreMode mode, bool& readOnly, bool inMemory, TDatabaseFileMode fileMode);
    // Whether the last attempt to open the container of the path found it held by another
    // process (the reason GetPFSHandle gave no store).
    bool InUseByAnotherProcess(const std::string& path);
    // Whether the last attempt to open the container of the path failed for want of room on
    // its volume (its journal could not be started).
    bool VolumeFull(const std::string& path);
    // Unregisters and destroys the container store of the path (the one in memory, or the
    // one on disk); nothing when absent.
    void ReleasePFS(const std::string& path, bool inMemory = false);
    // Creates a new, empty container file (replacing the store of that path that is in memory,
    // or on disk, as the new one); false on any failure. A container in memory stays registered, as it exists nowhere else.
    bool CreateDatabaseFile(
        const std::string& path, const std::string& password, TDatabaseFileMode fileMode, bool inMemory);

    int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }

private:
    // A registered store with the key of its path, worked out once when it was registered (a
    // relative path would name another place once the working folder changes).
    struct TRegistered {
        std::unique_ptr<TAbstractPlainFileSystem> Store;
        std::string Key;
    };
    std::vector<TRegistered> FList;
    void Register(std::unique_ptr<TAbstractPlainFileSystem> store);
    // Why the last open of a container failed, where that is worth telling: held by another
    // process, or no room on its volume.
    enum class TOpenRefusal { InUse, VolumeFull };
    std::map<std::string, TOpenRefusal> FRefused;
    bool Refused(const std::string& path, TOpenRefusal refusal);
    TobCriticalSection* FLock;
    int32_t FLockDepth = 0;
};

} // namespace quill
