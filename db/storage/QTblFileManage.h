#pragma once
// The engine's file store: the files of the tables (<table>.dat, .idx, .bif, .bdf) live in a
// plain file system, a flat store of named files. Four stores exist: a folder on disk, the
// database's single-file container, memory, and a folder of temporary files that vanish when
// closed. One process-wide registry, TPFSManager, hands out one store per path and mode and
// creates container files.
//
// Names are UTF-8 texts naming a file directly inside the store: a name that would leave its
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
#include "db/storage/QTblEngine.h"
#include "platform/sys/FileHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill {

class TAbstractPlainFileSystem;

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

// Seek origins of TAbstractFile::Seek.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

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
    virtual void SetSize(int64_t size) = 0;
    // The end offset; the position does not change.
    virtual int64_t GetSize();
    virtual void SetTemporary(bool temporary);
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual void Open(bool create) = 0;
    // Returns the bytes read (0 at the end or on an error).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Origin soFromBeginning, soFromCurrent or soFromEnd; returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // Returns the bytes written (0 for a read-only file or on an error).
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual bool IsOpen() const = 0;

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

    void SetExclusive(bool exclusive) override;
    void SetReadOnly(bool readOnly) override;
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

private:
    bool TryOpen(bool create);
    void CloseHandle();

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

private:
    std::unique_ptr<std::vector<uint8_t>> FData;
    int64_t FPosition = 0;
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

protected:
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

protected:
    // The path of the file name on disk: an existing file found without regard to case, else
    // where a new file of that name goes.
    std::string DiskPath(const std::string& name) const;
    bool RenameOnDisk(const std::string& oldName, const std::string& newName);

    std::string FDirectory;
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

// Copies the whole content of the file name of source into target, creating or emptying it
// there. A file that either store has open is used as it is (the source's position is kept).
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

    // The registered store of the path (compared without regard to case) and mode, the most
    // recently registered first; nullptr when none.
    TAbstractPlainFileSystem* FindPFS(const std::string& path, TFileStoreMode mode);
    // The store of the path and mode, created and registered when absent; nullptr when it
    // cannot be made. For a container store readOnly comes back set when the container could
    // only be opened for reading.
    TAbstractPlainFileSystem* GetPFSHandle(const std::string& path, const std::string& password,
        TFileStoreMode mode, bool& readOnly, bool inMemory, TDatabaseFileMode fileMode);
    // Unregisters and destroys the container store of the path; nothing when absent.
    void ReleasePFS(const std::string& path);

    int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }

private:
    std::vector<std::unique_ptr<TAbstractPlainFileSystem>> FList;
    TobCriticalSection* FLock;
    int32_t FLockDepth = 0;
};

} // namespace quill
