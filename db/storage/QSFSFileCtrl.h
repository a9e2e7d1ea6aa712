#pragma once
// The container's byte stream over a chain of part files.
//
// A container is one logical stream of bytes. TQSFSHugeFile stores it in a chain of parts so
// that a container can outgrow the largest file its volume allows: every part starts with a
// 280-byte part header that names the next part, and carries at most DataPerPart stream
// bytes after it. The parts are raw files on disk (TQSFSDiskFile) or in memory
// (TQSFSMemoryFile); a container in memory is loaded from its disk files once and never
// written back.
//
// The first part may sit at an offset (Base) inside a larger file: the stream starts wherever
// the first part header followed by a container header is found.
//
// Two processes never write one container: the first part of a container opened for writing
// carries an exclusive whole-file lock, a read-only open a shared one.
//
// File names of parts are UTF-8 paths; the next-part names inside part headers are stored as
// Windows-1252 bytes.
//
// Every creation, write, size change, flush, delete and rename that the container's files on
// disk (its parts and its journal) and the files of a folder store receive passes one seam,
// TQSFSIOObserver, and so does every flush of their folder: a test installs an observer to
// record what reached the files and when it was handed to the device.
//
// A file's creation, rename or removal is durable only once its folder was handed to the
// device (QSFSSyncFolder); whoever relies on such a change syncs the folder first.
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TFileHandle;
}

namespace quill {

// A write that failed because the volume has no room left for it (or the file may grow no
// further there).
class EQSFSVolumeFull : public platform::EWriteError {
public:
    using EWriteError::EWriteError;
};

constexpr int32_t QSFSPartHeaderSize = 280;
// The smallest part size: a part header and 100 stream bytes.
constexpr int64_t QSFSMinPartSize = 380;
// Longest next-part name in a part header, without its terminator.
constexpr int32_t QSFSMaxPartNameLength = 260;
// Part size used when the volume's largest file size is unknown.
constexpr int64_t QSFSDefaultPartSize = 2147483647;
// Bytes copied per step by CopyFrom.
constexpr int32_t QSFSCopyChunkSize = 61440;

// Signatures: every part header begins with the first, the container header (page 0) with the
// second.
extern const char QSFSPartSignature[8];
extern const char QSFSContainerSignature[8];

// A part header as stored: signature, part size and the next part's file name.
struct TQSFSPartHeader {
    bool SignatureValid = false;
    int64_t PartSize = 0;
    std::string NextName; // UTF-8; empty in the last part

    // 280 bytes; raises platform::EEncodingError for a name without Windows-1252 form and
    // platform::Exception for a name longer than 260 bytes.
    static void Encode(int64_t partSize, const std::string& nextName, uint8_t* bytes);
    static TQSFSPartHeader Decode(const uint8_t* bytes);
};

// Sees what the container's disk files receive, in the order they receive it. File names are
// the full paths the files were opened with.
class TQSFSIOObserver {
public:
    virtual ~TQSFSIOObserver() = default;
    virtual void Written(const std::string& file, int64_t offset, const void* data, int64_t count) = 0;
    // The file got this size (an open that creates or empties a file reports size 0).
    virtual void Resized(const std::string& file, int64_t size) = 0;
    // The file's data and size are to be handed to the storage device. The answer says
    // whether the device must still be asked: an observer that stands in for the device
    // answers false.
    virtual bool Synced(const std::string& file) = 0;
    virtual void Deleted(const std::string& file) = 0;
    virtual void Renamed(const std::string& from, const std::string& to) = 0;
    // An open made a new file of that name (then Resized to 0 follows).
    virtual void Created(const std::string& file) = 0;
    // The folder's entries (new, renamed and deleted names) are to be handed to the storage
    // device; the answer as for Synced.
    virtual bool FolderSynced(const std::string& folder) = 0;
};

// The process-wide observer (none: nullptr). Installed by tests before containers open.
void SetQSFSIOObserver(TQSFSIOObserver* observer);
TQSFSIOObserver* QSFSIOObserver();
// Deleting and renaming the container's disk files, seen by the observer.
bool QSFSDeleteFile(const std::string& path);
bool QSFSRenameFile(const std::string& from, const std::string& to, bool replace = false);
// Hands the folder's entries to the storage device, seen by the observer; false when that
// fails.
bool QSFSSyncFolder(const std::string& folder);
// Whether a file or anything else of that name exists, links not followed: an open that
// creates tells the observer whether it made a new name.
bool QSFSNameExists(const std::string& path);
// Overwrites the file's bytes with zeros and hands them to the storage device: what it held
// is not left behind in its blocks when it is deleted. False when that fails.
bool QSFSScrubFile(const std::string& path);

// Seek origins of the raw files and the huge file.
enum : int32_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// One raw part file.
class TQSFSAbstractFile {
public:
    TQSFSAbstractFile(std::string fileName, bool exclusive, bool readOnly);
    virtual ~TQSFSAbstractFile();
    TQSFSAbstractFile(const TQSFSAbstractFile&) = delete;
    TQSFSAbstractFile& operator=(const TQSFSAbstractFile&) = delete;

    virtual void SetExclusive(bool value);
    virtual void SetPosition(int64_t position);
    virtual int64_t GetPosition();
    virtual void SetReadOnly(bool value);
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t GetSize();
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual bool Open(bool create) = 0;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual bool IsOpen() const = 0;
    // Starts handing the bytes at offset to the storage device without waiting for them: a
    // later flush then has less to wait for. It promises nothing about durability.
    virtual void StartWriteBack(int64_t, int64_t) { }
    // The last write failed for want of room on the volume.
    virtual bool OutOfSpace() const { return false; }

    // Exact transfers: raise platform::EStreamError when fewer bytes move (EQSFSVolumeFull
    // when a write found no room on the volume).
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from the source's position (0: the whole source from its start).
    int64_t CopyFrom(TQSFSAbstractFile& source, int64_t count);
    // Closes and opens the file again, without creating, at the same position.
    void Reopen();

    const std::string& FileName() const noexcept { return FFileName; }
    void SetFileName(std::string fileName) { FFileName = std::move(fileName); }
    bool Exclusive() const noexcept { return FExclusive; }
    bool ReadOnly() const noexcept { return FReadOnly; }

protected:
    std::string FFileName;
    bool FExclusive;
    bool FReadOnly;
};

class TQSFSDiskFile : public TQSFSAbstractFile {
public:
    // With lockFile, opening takes a whole-file lock (exclusive for writing, shared for
    // reading) and fails when another handle holds a conflicting one.
    TQSFSDiskFile(std::string fileName, bool exclusive, bool readOnly, bool lockFile = false);
    ~TQSFSDiskFile() override;

    void SetExclusive(bool value) override;
    void SetReadOnly(bool value) override;
    void SetSize(int64_t size) override;
    void Close() override;
    void Flush() override;
    bool Open(bool create) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool IsOpen() const override;
    void StartWriteBack(int64_t offset, int64_t count) override;
    bool OutOfSpace() const override;

    // Error number of the last failed open (platform::FileSharingViolation for a lock held
    // elsewhere).
    int LastOpenError() const noexcept { return FLastOpenError; }
    // Whether Flush (and closing) hands the data to the storage device (fsync).
    void SetSyncOnFlush(bool value) noexcept { FSyncOnFlush = value; }
    // Hands the data to the storage device whatever SetSyncOnFlush says; raises
    // platform::EWriteError when the device does not take it.
    void Sync();
    // A write that the process's file size limit cuts short stops at the last whole sector
    // before the limit, where the system would stop at the limit's byte: no sector is left
    // half old and half new (what the container's journal relies on).
    void SetWholeSectors(bool value) noexcept { FWholeSectors = value; }

private:
    std::unique_ptr<platform::TFileHandle> FHandle;
    bool FLockFile;
    bool FSyncOnFlush = true;
    bool FWholeSectors = false;
    bool FLimitReached = false;
    int FLastOpenError = 0;
};

// Overwrites an open disk file's bytes with zeros, hands them to the storage device and closes
// the file: QSFSScrubFile for a file that may have no name left. False when that fails.
bool QSFSScrubOpenFile(TQSFSDiskFile& file);

class TQSFSMemoryFile : public TQSFSAbstractFile {
public:
    TQSFSMemoryFile(std::string fileName, bool exclusive, bool readOnly);
    ~TQSFSMemoryFile() override;

    void SetSize(int64_t size) override;
    void Close() override;
    void Flush() override { }
    bool Open(bool create) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t Write(const void* buffer, int64_t count) override;
    bool IsOpen() const override { return FStream != nullptr; }

private:
    void CheckOpen(const char* method) const;

    std::unique_ptr<std::vector<uint8_t>> FStream;
    int64_t FPosition = 0;
};

// The container's logical stream over its chain of parts.
class TQSFSHugeFile {
public:
    // partSize -1 takes the volume's largest file size (or QSFSDefaultPartSize when unknown);
    // a part size below 380 raises platform::Exception. No file is touched yet. lockFirstPart
    // locks the first part while the stream is open (off only for quick header probes).
    TQSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory, int64_t partSize,
        bool lockFirstPart = true);
    ~TQSFSHugeFile();
    TQSFSHugeFile(const TQSFSHugeFile&) = delete;
    TQSFSHugeFile& operator=(const TQSFSHugeFile&) = delete;

    // Creates a new chain (deleting an old one of that name) or loads the existing chain;
    // with ignoreErrors a broken chain keeps the parts found before the break.
    bool Open(bool create, bool ignoreErrors);
    void Close();
    // Flushes every part (fsync for disk parts unless switched off).
    void Flush();

    int64_t Read(void* buffer, int64_t count);
    void ReadBuffer(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // Raises EQSFSVolumeFull when a write found no room on the volume.
    void WriteBuffer(const void* buffer, int64_t count);
    // The last write stopped for want of room on the volume.
    bool OutOfSpace() const noexcept { return FOutOfSpace; }
    // Starts handing the stream's bytes from position on to the device (TQSFSAbstractFile).
    void StartWriteBack(int64_t position, int64_t count);
    int64_t Seek(int32_t origin, int64_t offset);
    void SetPosition(int64_t position) { Seek(soFromBeginning, position); }
    int64_t GetPosition() const noexcept { return FPosition; }
    int64_t GetSize() const noexcept { return FSize; }
    void SetSize(int64_t size);

    bool AddPartFile();
    void DeleteLastPartFile();
    // Deletes the chain of parts named by the container file name. A part named by a header
    // is deleted only when it carries the part signature; a first part locked by another
    // process is left alone (false).
    bool DeleteAllParts();
    // Renames every part, first part to newName (in the first part's folder); the stream must
    // be closed.
    bool RenameFile(const std::string& newName);

    // The files of the closed chain that starts at first, in chain order (first included).
    static std::vector<std::string> ChainFiles(const std::string& first);
    // Copies the closed chain that starts at from to the files to, to + "1", to + "2" ...,
    // each part naming the next copy, and hands the copies to the storage device. A chain of
    // one part is linked rather than copied when the volume allows it.
    static bool CopyChain(const std::string& from, const std::string& to);
    // The same for a chain given by its parts (one that is open and locked).
    static bool CopyChain(const std::vector<std::string>& parts, const std::string& to);
    // Gives the closed chain that starts at from the name to and, for its later parts, free
    // names to + "1", to + "2" ... as a growing container takes them: a name that another file
    // holds is skipped unless it is one of replaceable. The first part takes its name last, in
    // one step; adopted gets the names taken, in chain order.
    static bool AdoptChain(const std::string& from, const std::string& to,
        const std::vector<std::string>& replaceable, std::vector<std::string>* adopted = nullptr);
    // Deletes the closed chain that starts at first, the last part first, and hands the folder
    // to the storage device; with scrub every part is overwritten with zeros (on the device)
    // before it goes. True when no part of it is left.
    static bool DeleteChain(const std::string& first, bool scrub);

    const std::string& FileName() const noexcept { return FFileName; }
    bool IsOpen() const noexcept { return FOpen; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    bool InMemory() const noexcept { return FInMemory; }
    int64_t PartSize() const noexcept { return FPartSize; }
    int64_t DataPerPart() const noexcept { return FDataPerPart; }
    // The lengths of the pieces of the stream range [position, position + count) that lie in
    // one part and one 512-byte sector of it each: what a power cut may leave old or new
    // independently of each other.
    std::vector<int32_t> SectorPieces(int64_t position, int32_t count) const;
    int64_t Base() const noexcept { return FBase; }
    int32_t PartCount() const noexcept { return static_cast<int32_t>(FParts.size()); }
    const TQSFSAbstractFile& Part(int32_t index) const { return *FParts[static_cast<size_t>(index)]; }
    // True when the last open failed because another process holds the container's lock.
    bool LockRefused() const noexcept { return FLockRefused; }
    // False when the last open could not follow the chain to its end (a part missing, or not
    // a part): the stream holds only the parts before it.
    bool ChainWhole() const noexcept { return FChainWhole; }
    void SetSyncOnFlush(bool value);

private:
    struct TLocation {
        int32_t Part;
        int64_t Offset; // data offset inside the part
    };

    bool InternalOpen(const std::string& name, bool create, bool ignoreErrors);
    void DropParts();
    bool LoadPartChain(const std::string& name);
    int64_t FindContainerStart(TQSFSAbstractFile& part);
    std::unique_ptr<TQSFSAbstractFile> NewPart(const std::string& fileName, bool first) const;
    TLocation Locate(int64_t position) const;
    // Physical file offset of a data offset in a part; the room left in the part from there.
    int64_t PhysicalOffset(int32_t part, int64_t offset) const;
    int64_t Room(int32_t part, int64_t offset) const;
    int64_t HeaderOffset(int32_t part) const { return part == 0 ? FBase : 0; }
    void SetPartFileSize(int32_t part, int64_t dataBytes);
    void WritePartHeader(int32_t part, const std::string& nextName);
    std::string Folder() const;

    std::string FFileName;
    bool FReadOnly;
    bool FExclusive;
    bool FInMemory;
    bool FLockFirstPart;
    bool FSyncOnFlush = true;
    bool FLockRefused = false;
    bool FChainWhole = true;
    bool FOutOfSpace = false;
    int64_t FPartSize;
    int64_t FDataPerPart;
    int64_t FBase = 0;
    std::vector<std::unique_ptr<TQSFSAbstractFile>> FParts;
    bool FOpen = false;
    int64_t FPosition = 0;
    int64_t FSize = 0;
};

} // namespace quill
