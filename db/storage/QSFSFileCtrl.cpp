/*
 * Presents a chain of part files as one seekable byte stream (TQSFSHugeFile). Each part starts
 * with a fixed-size header holding a signature, the part size and the file name of the next part.
 * The first part's header may sit after a prefix, at the container start found by a signature
 * scan. Parts are TQSFSDiskFile objects, which wrap an OS handle with optional locking and cut
 * writes at whole sectors, or TQSFSMemoryFile objects backed by a byte vector. Both derive
 * position, size and exact reads and writes from their Seek, Read and Write. An optional global
 * observer is told of creations, writes, resizes, syncs, deletions and renames, and static helpers
 * list, copy, adopt and delete whole chains by walking their headers.
 */
#include "db/storage/QSFSFileCtrl.h"

#include "db/storage/QTblByteOrder.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Volume.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {

// Every part header begins with QSFSPartSignature; the first part's header is recognised where
// QSFSContainerSignature follows it exactly QSFSPartHeaderSize bytes later.
const char QSFSPartSignature[8] = {'O', 'B', 'M', 'V', 'H', 'F', 'S', 'S'};
const char QSFSContainerSignature[8] = {'O', 'B', 'S', 'F', 'S', 'S', 'G', 'N'};

namespace {

// Held atomically so setting and reading the pointer from different threads does not race; nullptr
// means no notifications are sent.
std::atomic<TQSFSIOObserver*> GObserver {nullptr};

// A next-part name always names a file beside the first part, and no chain names a part twice.
bool AcceptNextName(std::set<std::string>& seen, const std::string& name)
{
    // The safety test runs first, so a rejected name never enters seen; insert reports false for a
    // name already taken, which stops a header cycle from looping forever.
    return platform::IsSafeFileName(name) && seen.insert(name).second;
}

// The part header at offset at of a part; one that cannot be read whole is not valid.
TQSFSPartHeader ReadPartHeader(TQSFSAbstractFile& part, int64_t at)
{
    uint8_t bytes[QSFSPartHeaderSize];
    // Moves the part's position, so callers that need their old position must restore it
    // themselves.
    part.SetPosition(at);
    if (part.Read(bytes, QSFSPartHeaderSize) != QSFSPartHeaderSize)
        return {};
    return TQSFSPartHeader::Decode(bytes);
}

// Rewrites the next-part name in the header of a part file (at the container start in a first
// part).
bool SetNextName(const std::string& file, bool first, const std::string& nextName)
{
    // Opened writable and not exclusive; the header is patched in place and the part's data is
    // left untouched.
    TQSFSDiskFile part(file, false, false);
    if (!part.Open(false))
        return false;
    const int64_t at = first ? [&] {
        // The header of a first part sits where the container starts.
        const int64_t size = part.GetSize();
        // Only the first 1 MiB is searched, so a container start further in is not found and
        // offset 0 is tried instead.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
        part.SetPosition(0);
        const int64_t got = part.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        // The bound keeps both the part signature and the container signature inside the bytes
        // actually read.
        for (int64_t i = 0; i + QSFSPartHeaderSize + 8 <= got; ++i)
            if (std::memcmp(&bytes[static_cast<size_t>(i)], QSFSPartSignature, 8) == 0
                && std::memcmp(&bytes[static_cast<size_t>(i + QSFSPartHeaderSize)], QSFSContainerSignature, 8) == 0)
                return i;
        // With no match, the header is read at 0 and the signature check below rejects a file that
        // is not a part.
        return int64_t {0};
    }()
                                 : 0;
    const TQSFSPartHeader header = ReadPartHeader(part, at);
    if (!header.SignatureValid)
        return false;
    uint8_t bytes[QSFSPartHeaderSize];
    // The stored part size is kept and only the name changes; Encode throws for a name that is too
    // long, and that exception leaves this function instead of becoming false.
    TQSFSPartHeader::Encode(header.PartSize, nextName, bytes);
    part.SetPosition(at);
    const bool written = part.Write(bytes, QSFSPartHeaderSize) == QSFSPartHeaderSize;
    // Sync runs before Close so the new name is on the device before success is reported; Sync can
    // throw on a failed flush.
    part.Sync();
    part.Close();
    return written;
}

} // namespace

void SetQSFSIOObserver(TQSFSIOObserver* observer)
{
    GObserver.store(observer);
}

TQSFSIOObserver* QSFSIOObserver()
{
    return GObserver.load();
}

bool QSFSDeleteFile(const std::string& path)
{
    const bool deleted = platform::DeleteFile(path);
    // The observer hears only of deletions and renames that succeeded.
    if (deleted)
        if (TQSFSIOObserver* observer = QSFSIOObserver())
            observer->Deleted(path);
    return deleted;
}

bool QSFSRenameFile(const std::string& from, const std::string& to, bool replace)
{
    const bool renamed = platform::RenameFile(from, to, replace);
    if (renamed)
        if (TQSFSIOObserver* observer = QSFSIOObserver())
            observer->Renamed(from, to);
    return renamed;
}

bool QSFSSyncFolder(const std::string& folder)
{
    // An empty folder stands for the current directory.
    const std::string path = folder.empty() ? std::string(".") : folder;
    if (TQSFSIOObserver* observer = QSFSIOObserver())
        if (!observer->FolderSynced(path))
            return true;
    return platform::FlushDirectory(path);
}

bool QSFSNameExists(const std::string& path)
{
    struct stat st;
    // lstat tests the name itself, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat(path.c_str(), &st) == 0;
}

bool QSFSScrubFile(const std::string& path)
{
    // Opened exclusive and writable, as the contents are overwritten in place.
    TQSFSDiskFile file(path, true, false);
    return file.Open(false) && QSFSScrubOpenFile(file);
}

bool QSFSScrubOpenFile(TQSFSDiskFile& file)
{
    try {
        const int64_t size = file.GetSize();
        // Zeros go out in pieces of at most 1 MiB; a 2.5 MiB file takes pieces of 1, 1 and 0.5
        // MiB, and an empty file writes nothing.
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)), 0);
        file.SetPosition(0);
        for (int64_t at = 0; at < size;) {
            const int64_t n = std::min<int64_t>(size - at, static_cast<int64_t>(zeros.size()));
            file.WriteBuffer(zeros.data(), n);
            at += n;
        }
        // Sync forces the zeros to the device before the file is closed; a platform::Exception
        // from writing, syncing or closing turns into false.
        file.Sync();
        file.Close();
    } catch (const platform::Exception&) {
        return false;
    }
    return true;
}

void TQSFSPartHeader::Encode(int64_t partSize, const std::string& nextName, uint8_t* bytes)
{
    // The name is stored in Windows-1252, so the length limit counts its bytes after conversion,
    // not the UTF-8 bytes.
    const std::string name = platform::Utf8ToCp1252(nextName);
    if (name.size() > static_cast<size_t>(QSFSMaxPartNameLength))
        throw platform::Exception("TQSFSHugeFile - part file name is too long: \"" + nextName + "\"");
    // Layout: signature in bytes 0 to 7, part size little-endian in bytes 8 to 15, name from byte
    // 16. Zeroing first leaves a zero byte after any shorter name, which Decode uses as the name's
    // end.
    std::memset(bytes, 0, QSFSPartHeaderSize);
    std::memcpy(bytes, QSFSPartSignature, 8);
    StoreLE64(bytes + 8, static_cast<uint64_t>(partSize));
    std::memcpy(bytes + 16, name.data(), name.size());
}

TQSFSPartHeader TQSFSPartHeader::Decode(const uint8_t* bytes)
{
    TQSFSPartHeader header;
    // A bad signature does not stop decoding; callers check SignatureValid before using the other
    // fields.
    header.SignatureValid = std::memcmp(bytes, QSFSPartSignature, 8) == 0;
    header.PartSize = static_cast<int64_t>(LoadLE64(bytes + 8));
    const auto* name = reinterpret_cast<const char*>(bytes + 16);
    // The name ends at its first zero byte, with the search bounded so a header without one stays
    // within a fixed length.
    header.NextName = platform::Cp1252ToUtf8(std::string(name, strnlen(name, QSFSMaxPartNameLength + 1)));
    return header;
}

// ---------------------------------------------------------------------------------------------
// TQSFSAbstractFile

TQSFSAbstractFile::TQSFSAbstractFile(std::string fileName, bool exclusive, bool readOnly)
    : FFileName(std::move(fileName))
    , FExclusive(exclusive)
    , FReadOnly(readOnly)
{
}

TQSFSAbstractFile::~TQSFSAbstractFile() = default;

void TQSFSAbstractFile::SetExclusive(bool value)
{
    // The base class only records the flag; TQSFSDiskFile reopens its handle so the change takes
    // effect.
    FExclusive = value;
}

void TQSFSAbstractFile::SetPosition(int64_t position)
{
    Seek(position, soFromBeginning);
}

int64_t TQSFSAbstractFile::GetPosition()
{
    return Seek(0, soFromCurrent);
}

void TQSFSAbstractFile::SetReadOnly(bool value)
{
    FReadOnly = value;
}

int64_t TQSFSAbstractFile::GetSize()
{
    // The current position is saved and restored, so asking for the size leaves the position where
    // it was.
    const int64_t position = Seek(0, soFromCurrent);
    const int64_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

void TQSFSAbstractFile::ReadBuffer(void* buffer, int64_t count)
{
    // A zero count never calls Read; any short read throws, so callers get all bytes or an
    // exception.
    if (count != 0 && Read(buffer, count) != count)
        throw platform::EReadError("TQSFSAbstractFile.ReadBuffer - Stream read error");
}

void TQSFSAbstractFile::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count) {
        // OutOfSpace separates a full volume or a hit size limit, reported as EQSFSVolumeFull,
        // from other write failures.
        if (OutOfSpace())
            throw EQSFSVolumeFull("TQSFSAbstractFile.WriteBuffer - No space left on the volume of \"" + FFileName + "\"");
        throw platform::EWriteError("TQSFSAbstractFile.WriteBuffer - Stream write error");
    }
}

int64_t TQSFSAbstractFile::CopyFrom(TQSFSAbstractFile& source, int64_t count)
{
    // A zero count means the whole source from its start; any other count copies from the source's
    // current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // The buffer is no larger than one chunk, and smaller for short copies: 10 bytes use a 10-byte
    // buffer.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, QSFSCopyChunkSize)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, QSFSCopyChunkSize);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

void TQSFSAbstractFile::Reopen()
{
    // The position survives the close and reopen; Open(false) never creates, so a file deleted
    // meanwhile makes this throw.
    const int64_t position = GetPosition();
    Close();
    if (!Open(false))
        throw platform::EFOpenError("Cannot open file \"" + FFileName + "\"");
    SetPosition(position);
}

// ---------------------------------------------------------------------------------------------
// TQSFSDiskFile

TQSFSDiskFile::TQSFSDiskFile(std::string fileName, bool exclusive, bool readOnly, bool lockFile)
    : TQSFSAbstractFile(std::move(fileName), exclusive, readOnly)
    , FHandle(std::make_unique<platform::TFileHandle>())
    , FLockFile(lockFile)
{
}

TQSFSDiskFile::~TQSFSDiskFile()
{
    try {
        // Close can throw through Flush and Sync when flushing fails.
        Close();
    } catch (...) {
        // a destructor does not raise; the handle is closed in any case
    }
}

bool TQSFSDiskFile::IsOpen() const
{
    return FHandle->IsOpen();
}

bool TQSFSDiskFile::OutOfSpace() const
{
    // FLimitReached is set by Write when the file size limit cut a write short; ENOSPC, EDQUOT and
    // EFBIG are the OS's full-device, quota and file-too-large errors.
    const int error = FHandle->LastError();
    return FLimitReached || error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void TQSFSDiskFile::SetExclusive(bool value)
{
    const bool changed = value != FExclusive;
    FExclusive = value;
    // Only an actual change on an open file reopens it, so the new share mode reaches the handle
    // while the position is kept.
    if (changed && IsOpen())
        Reopen();
}

void TQSFSDiskFile::SetReadOnly(bool value)
{
    const bool changed = value != FReadOnly;
    FReadOnly = value;
    // A change reopens the handle with the new access mode, keeping the position.
    if (changed && IsOpen())
        Reopen();
}

void TQSFSDiskFile::SetSize(int64_t size)
{
    if (!FHandle->SetSize(size))
        throw platform::EOSError("Cannot set the size of \"" + FFileName
                + "\": " + platform::SysErrorMessage(FHandle->LastError()),
            FHandle->LastError());
    // The observer hears of the new size only after the handle accepted it.
    if (TQSFSIOObserver* observer = QSFSIOObserver())
        observer->Resized(FFileName, size);
    // The position ends at the new end of file, whether the file grew or shrank.
    FHandle->Seek(size, platform::soBeginning);
}

void TQSFSDiskFile::Close()
{
    // Closing a closed file does nothing, so Close may be called more than once.
    if (!FHandle->IsOpen())
        return;
    // A read-only handle has nothing of its own to flush.
    if (!FReadOnly)
        Flush();
    FHandle->Close();
}

void TQSFSDiskFile::Flush()
{
    // Flushing writes to the device only when FSyncOnFlush is set; otherwise data stays in the OS
    // cache until the OS writes it.
    if (FSyncOnFlush)
        Sync();
}

void TQSFSDiskFile::StartWriteBack(int64_t offset, int64_t count)
{
    if (FHandle->IsOpen() && !FReadOnly && count > 0)
        ::sync_file_range(FHandle->Descriptor(), offset, count, SYNC_FILE_RANGE_WRITE);
}

void TQSFSDiskFile::Sync()
{
    if (!FHandle->IsOpen() || FReadOnly)
        return;
    TQSFSIOObserver* observer = QSFSIOObserver();
    // An observer answering false skips the real flush and no error is raised.
    if (observer != nullptr && !observer->Synced(FFileName))
        return;
    // The data and what is needed to find it (the size among it); times need not wait.
    int result;
    do {
        // fdatasync is retried when a signal interrupts it; any other failure throws with the OS
        // message.
        result = ::fdatasync(FHandle->Descriptor());
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw platform::EWriteError("Cannot flush \"" + FFileName + "\": " + platform::SysErrorMessage(errno));
}

bool TQSFSDiskFile::Open(bool create)
{
    using namespace platform;
    // Cleared so LastOpenError always describes this call.
    FLastOpenError = 0;
    // Creating always needs write access, even on a file flagged read-only.
    const TFileAccess access = FReadOnly && !create ? TFileAccess::Read : TFileAccess::ReadWrite;
    const TFileShare share = FExclusive ? TFileShare::None : TFileShare::ReadWrite;
    // A locked file is emptied only once the lock is held, so that creating never cuts a
    // container another process is working on.
    TFileCreation creation = TFileCreation::OpenExisting;
    if (create)
        creation = FLockFile ? TFileCreation::OpenAlways : TFileCreation::CreateAlways;
    // Checked before opening, because opening with create makes the name exist; only a name new to
    // this call is reported as Created.
    const bool made = create && !QSFSNameExists(FFileName);
    // Pages are mostly read in runs: the kernel's read-ahead is welcome. A FIFO or a device in
    // the container's place is refused, never waited on or read.
    if (!FHandle->Open(FFileName, access, share, creation, ffRegularOnly)) {
        FLastOpenError = FHandle->LastError();
        return false;
    }
    // The lock requested depends on whether the handle can write; when it is refused the handle is
    // closed and the OS error kept for the caller to check for a sharing violation.
    if (FLockFile && !FHandle->LockFile(access == TFileAccess::ReadWrite)) {
        FLastOpenError = FHandle->LastError();
        FHandle->Close();
        return false;
    }
    if (create && FLockFile && !FHandle->SetSize(0)) {
        FLastOpenError = FHandle->LastError();
        FHandle->Close();
        return false;
    }
    // Every create reports a size of zero, whether the file was new or emptied.
    if (create)
        if (TQSFSIOObserver* observer = QSFSIOObserver()) {
            if (made)
                observer->Created(FFileName);
            observer->Resized(FFileName, 0);
        }
    return true;
}

int64_t TQSFSDiskFile::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t n = FHandle->Read(buffer, count);
    // A failed OS read is reported as zero bytes, the same as end of file.
    return n < 0 ? 0 : n;
}

int64_t TQSFSDiskFile::Seek(int64_t offset, int32_t origin)
{
    // Any origin other than the two named ones counts from the beginning.
    platform::TSeekOrigin from = platform::soBeginning;
    if (origin == soFromCurrent)
        from = platform::soCurrent;
    else if (origin == soFromEnd)
        from = platform::soEnd;
    return FHandle->Seek(offset, from);
}

int64_t TQSFSDiskFile::Write(const void* buffer, int64_t count)
{
    if (count < 0)
        throw platform::ERangeError("TQSFSDiskFile.Write - negative count");
    TQSFSIOObserver* observer = QSFSIOObserver();
    // A zero-byte write cuts the file at the current position and reports the new size to the
    // observer.
    if (count == 0) {
        if (FHandle->SetEndOfFile() && observer != nullptr)
            observer->Resized(FFileName, FHandle->Position());
        return 0;
    }
    const int64_t at = FHandle->Position();
    FLimitReached = false;
    // When the soft RLIMIT_FSIZE would be crossed, the write is cut to end on the last 512-byte
    // boundary under the limit. With a limit of 10000 at position 9000 and 2000 bytes,
    // 10000/512*512 = 9728, so 728 bytes go. At 9800 nothing is written, and FLimitReached makes
    // OutOfSpace report true.
    if (FWholeSectors) {
        rlimit limit {};
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && at + count > static_cast<int64_t>(limit.rlim_cur)) {
            constexpr int64_t sector = 512;
            FLimitReached = true;
            count = std::max<int64_t>(static_cast<int64_t>(limit.rlim_cur) / sector * sector - at, 0);
            if (count == 0)
                return 0;
        }
    }
    // A negative OS result is counted as nothing written; the observer gets the original position
    // and only the bytes that landed.
    const int64_t n = std::max<int64_t>(FHandle->Write(buffer, count), 0);
    if (n > 0 && observer != nullptr)
        observer->Written(FFileName, at, buffer, n);
    return n;
}

// ---------------------------------------------------------------------------------------------
// TQSFSMemoryFile

TQSFSMemoryFile::TQSFSMemoryFile(std::string fileName, bool exclusive, bool readOnly)
    : TQSFSAbstractFile(std::move(fileName), exclusive, readOnly)
{
}

TQSFSMemoryFile::~TQSFSMemoryFile() = default;

void TQSFSMemoryFile::CheckOpen(const char* method) const
{
    // Every operation except Open and Close requires the vector to exist; it exists only between
    // Open(true) and Close.
    if (!FStream)
        throw platform::EStreamError(std::string("TQSFSMemoryFile.") + method + " - File is not open.");
}

void TQSFSMemoryFile::SetSize(int64_t size)
{
    CheckOpen("SetSize");
    if (size < 0)
        throw platform::ERangeError("TQSFSMemoryFile.SetSize - negative size");
    // Growth fills with zeros; a position past the new end is pulled back to it.
    FStream->resize(static_cast<size_t>(size));
    FPosition = std::min(FPosition, size);
}

void TQSFSMemoryFile::Close()
{
    // Closing discards the contents; an in-memory chain keeps its parts open to keep its data.
    FStream.reset();
    FPosition = 0;
}

bool TQSFSMemoryFile::Open(bool create)
{
    // A memory file has nothing to reopen, so opening is only ever creation of an empty buffer.
    if (!create)
        throw platform::EFOpenError(
            "TQSFSMemoryFile.Open - File cannot be open, only creation is available.");
    FStream = std::make_unique<std::vector<uint8_t>>();
    FPosition = 0;
    return true;
}

int64_t TQSFSMemoryFile::Read(void* buffer, int64_t count)
{
    CheckOpen("Read");
    const auto size = static_cast<int64_t>(FStream->size());
    // A position at or past the end, or a negative count, reads nothing; otherwise it reads up to
    // the bytes left.
    const int64_t n = std::clamp<int64_t>(size - FPosition, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, FStream->data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TQSFSMemoryFile::Seek(int64_t offset, int32_t origin)
{
    CheckOpen("Seek");
    int64_t base = 0;
    if (origin == soFromCurrent)
        base = FPosition;
    else if (origin == soFromEnd)
        base = static_cast<int64_t>(FStream->size());
    // A target before byte 0 returns -1 and leaves the position unchanged; positions past the end
    // are allowed.
    if (base + offset < 0)
        return -1;
    FPosition = base + offset;
    return FPosition;
}

int64_t TQSFSMemoryFile::Write(const void* buffer, int64_t count)
{
    CheckOpen("Write");
    if (count <= 0)
        return 0;
    const auto end = static_cast<size_t>(FPosition + count);
    // Writing past the end grows the vector and zero-fills the gap: at position 10 in a 4-byte
    // file, 2 bytes make it 12 bytes long with bytes 4 to 9 zero.
    if (FStream->size() < end)
        FStream->resize(end);
    std::memcpy(FStream->data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

// ---------------------------------------------------------------------------------------------
// TQSFSHugeFile

TQSFSHugeFile::TQSFSHugeFile(
    std::string fileName, bool readOnly, bool exclusive, bool inMemory, int64_t partSize, bool lockFirstPart)
    : FFileName(std::move(fileName))
    , FReadOnly(readOnly)
    , FExclusive(exclusive)
    , FInMemory(inMemory)
    , FLockFirstPart(lockFirstPart)
{
    // A part size of -1 takes the largest file the volume holds, or QSFSDefaultPartSize when that
    // is unknown; note readOnly precedes exclusive here, the reverse of the part classes.
    if (partSize == -1) {
        partSize = platform::GetMaxFileSize(FFileName);
        if (partSize <= 0)
            partSize = QSFSDefaultPartSize;
    }
    FPartSize = partSize;
    // Each part file carries one header, so it holds partSize minus the header size in data bytes.
    FDataPerPart = partSize - QSFSPartHeaderSize;
    if (partSize < QSFSMinPartSize)
        throw platform::Exception(
            "File part size is too small. Minimal part size is " + std::to_string(QSFSMinPartSize));
}

TQSFSHugeFile::~TQSFSHugeFile()
{
    try {
        Close();
    } catch (...) {
        // closing never raises out of a destructor
    }
    // Close keeps in-memory parts, so they are freed here.
    FParts.clear();
}

void TQSFSHugeFile::SetSyncOnFlush(bool value)
{
    FSyncOnFlush = value;
    // Open disk parts take the new setting now; parts made later get it from NewPart.
    for (auto& part : FParts)
        if (auto* disk = dynamic_cast<TQSFSDiskFile*>(part.get()))
            disk->SetSyncOnFlush(value);
}

std::string TQSFSHugeFile::Folder() const
{
    // Next-part names are appended directly to this result to form their paths.
    return platform::ExtractFilePath(FFileName);
}

std::unique_ptr<TQSFSAbstractFile> TQSFSHugeFile::NewPart(const std::string& fileName, bool first) const
{
    // Memory parts take neither locking nor the sync and sector settings.
    if (FInMemory)
        return std::make_unique<TQSFSMemoryFile>(fileName, FExclusive, FReadOnly);
    // Only the first part is locked, and only when FLockFirstPart is set; whole-sector writes keep
    // a cut write aligned at the size limit.
    auto part = std::make_unique<TQSFSDiskFile>(fileName, FExclusive, FReadOnly, first && FLockFirstPart);
    part->SetSyncOnFlush(FSyncOnFlush);
    part->SetWholeSectors(true);
    return part;
}

bool TQSFSHugeFile::Open(bool create, bool ignoreErrors)
{
    return InternalOpen(FFileName, create, ignoreErrors);
}

bool TQSFSHugeFile::InternalOpen(const std::string& name, bool create, bool ignoreErrors)
{
    if (FOpen)
        throw platform::Exception("TQSFSHugeFile.InternalOpen - File is already open.");
    FLockRefused = false;
    // An in-memory chain that was closed still holds its parts and size, so reopening without
    // create only rewinds.
    if (FInMemory && !FParts.empty() && !create) {
        FPosition = 0;
        FOpen = true;
        return true;
    }
    if (!FParts.empty())
        throw platform::Exception("TQSFSHugeFile.InternalOpen - File was not closed.");
    bool result;
    FChainWhole = true;
    if (create) {
        FBase = 0;
        // Creating replaces any chain already under the name before the first part is made.
        DeleteAllParts();
        result = AddPartFile();
        FSize = 0;
    } else {
        const bool loaded = LoadPartChain(name);
        // FChainWhole is false when the walk stopped early; with ignoreErrors the parts loaded so
        // far are still opened.
        FChainWhole = loaded;
        result = (loaded || ignoreErrors) && !FParts.empty();
        FSize = 0;
        // Data size is each part's length less its header, less the prefix before the container.
        // With a 16-byte prefix, a first part of 16+H+1000 bytes and a second of H+500 give
        // 1016+500-16 = 1500.
        for (size_t i = 0; result && i < FParts.size(); ++i)
            FSize += FParts[i]->GetSize() - QSFSPartHeaderSize;
        FSize -= FBase;
        if (FSize < 0)
            FSize = 0;
    }
    if (!result)
        DropParts();
    FPosition = 0;
    FOpen = result;
    return result;
}

bool TQSFSHugeFile::LoadPartChain(const std::string& name)
{
    std::set<std::string> seen;
    std::string path = name;
    for (;;) {
        const bool first = FParts.empty();
        std::unique_ptr<TQSFSAbstractFile> part;
        if (FInMemory) {
            // In memory, each part on disk is opened read-only and copied whole into a memory
            // part; the disk file is closed again.
            TQSFSDiskFile disk(path, FExclusive, true);
            if (!disk.Open(false))
                return false;
            part = NewPart(path, first);
            part->Open(true);
            part->CopyFrom(disk, 0);
            part->SetPosition(0);
            disk.Close();
        } else {
            part = NewPart(path, first);
            if (!part->Open(false)) {
                const auto* disk = static_cast<TQSFSDiskFile*>(part.get());
                // Only a sharing violation on the first part is reported as a refused lock,
                // letting callers tell a busy container from a missing or broken one.
                FLockRefused = first && disk->LastOpenError() == platform::FileSharingViolation;
                return false;
            }
        }
        FParts.push_back(std::move(part));
        TQSFSAbstractFile& current = *FParts.back();
        if (first)
            FBase = FindContainerStart(current);
        const TQSFSPartHeader header = ReadPartHeader(current, HeaderOffset(PartCount() - 1));
        bool valid = header.SignatureValid;
        if (valid && first) {
            // A part size that cannot carry data would make every position unreachable (and one
            // far below zero would not even leave room for the header).
            valid = header.PartSize >= QSFSMinPartSize;
            if (valid) {
                // The first header's part size replaces the one given to the constructor, so
                // positions follow the size the chain was written with.
                FPartSize = header.PartSize;
                FDataPerPart = FPartSize - QSFSPartHeaderSize;
            }
        }
        if (!valid) {
            FParts.back()->Close();
            FParts.pop_back();
            return false;
        }
        if (header.NextName.empty())
            return true;
        // Every part but the last must be full length, since Locate assumes each earlier part
        // holds a full data area.
        if (current.GetSize() < FPartSize)
            return false;
        if (!AcceptNextName(seen, header.NextName))
            return false;
        path = Folder() + header.NextName;
    }
}

int64_t TQSFSHugeFile::FindContainerStart(TQSFSAbstractFile& part)
{
    // Reads overlap by need bytes, so a signature pair crossing a window edge is still seen whole;
    // a match at 70000 is found in the second window at i = 4465.
    constexpr int64_t window = 65535;
    constexpr int64_t need = QSFSPartHeaderSize + 8;
    const int64_t size = part.GetSize();
    std::vector<uint8_t> buffer(static_cast<size_t>(window + need));
    int64_t result = 0;
    for (int64_t start = 0; start + need <= size; start += window) {
        part.SetPosition(start);
        const int64_t got = part.Read(buffer.data(), window + need);
        bool found = false;
        for (int64_t i = 0; i < window && i + need <= got; ++i) {
            if (std::memcmp(&buffer[static_cast<size_t>(i)], QSFSPartSignature, 8) == 0
                && std::memcmp(
                       &buffer[static_cast<size_t>(i + QSFSPartHeaderSize)], QSFSContainerSignature, 8)
                    == 0) {
                result = start + i;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    // The part is rewound whether or not a start was found; no match yields 0.
    part.SetPosition(0);
    return result;
}

TQSFSHugeFile::TLocation TQSFSHugeFile::Locate(int64_t position) const
{
    // The prefix is added so the first part's shorter data area shifts every later boundary. With
    // 1000 data bytes per part and a 100-byte prefix, position 850 is offset 850 of part 0 and
    // position 900 is offset 0 of part 1.
    const int64_t at = position + FBase;
    const auto part = static_cast<int32_t>(at / FDataPerPart);
    if (part == 0)
        return {0, position};
    return {part, at - static_cast<int64_t>(part) * FDataPerPart};
}

std::vector<int32_t> TQSFSHugeFile::SectorPieces(int64_t position, int32_t count) const
{
    constexpr int64_t sector = 512;
    std::vector<int32_t> pieces;
    pieces.reserve(static_cast<size_t>(std::max(count, 0)) / sector + 2);
    while (count > 0) {
        const TLocation at = Locate(position);
        const int64_t physical = PhysicalOffset(at.Part, at.Offset);
        // A room of at least 1 keeps the loop moving even at a part's end.
        const int64_t room = std::max<int64_t>(Room(at.Part, at.Offset), 1);
        const int64_t piece = std::min({static_cast<int64_t>(count), room, sector - physical % sector});
        pieces.push_back(static_cast<int32_t>(piece));
        position += piece;
        count -= static_cast<int32_t>(piece);
    }
    return pieces;
}

int64_t TQSFSHugeFile::PhysicalOffset(int32_t part, int64_t offset) const
{
    // The file offset of a data byte: past the header, and in the first part also past the prefix.
    return part == 0 ? FBase + QSFSPartHeaderSize + offset : QSFSPartHeaderSize + offset;
}

int64_t TQSFSHugeFile::Room(int32_t part, int64_t offset) const
{
    // Data bytes left in the part after offset; part 0 holds FBase fewer than the others.
    return part == 0 ? FDataPerPart - FBase - offset : FDataPerPart - offset;
}

void TQSFSHugeFile::SetPartFileSize(int32_t part, int64_t dataBytes)
{
    // The file length becomes header plus data, plus the prefix for part 0; a full part 0 comes
    // out at exactly FPartSize.
    FParts[static_cast<size_t>(part)]->SetSize(PhysicalOffset(part, dataBytes));
}

void TQSFSHugeFile::WritePartHeader(int32_t part, const std::string& nextName)
{
    uint8_t bytes[QSFSPartHeaderSize];
    TQSFSPartHeader::Encode(FPartSize, nextName, bytes);
    TQSFSAbstractFile& file = *FParts[static_cast<size_t>(part)];
    // The part's position is saved and restored so header rewrites do not disturb reads and writes
    // in progress.
    const int64_t position = file.GetPosition();
    file.SetPosition(HeaderOffset(part));
    file.WriteBuffer(bytes, QSFSPartHeaderSize);
    file.SetPosition(position);
}

bool TQSFSHugeFile::AddPartFile()
{
    std::string name = FFileName;
    if (!FParts.empty()) {
        // Later parts are named FFileName plus a number starting at the current count, skipping
        // names in use: with two parts, base name plus 2, or plus 3 if that exists.
        for (auto number = static_cast<int64_t>(FParts.size());; ++number) {
            name = FFileName + std::to_string(number);
            if (!platform::FileExists(name))
                break;
        }
    }
    const bool first = FParts.empty();
    auto part = NewPart(name, first);
    if (!part->Open(true)) {
        if (!FInMemory)
            FLockRefused = first
                && static_cast<TQSFSDiskFile*>(part.get())->LastOpenError() == platform::FileSharingViolation;
        return false;
    }
    FParts.push_back(std::move(part));
    const auto index = static_cast<int32_t>(FParts.size() - 1);
    try {
        // A new part starts as the chain's end, naming no successor.
        WritePartHeader(index, {});
        if (index > 0) {
            // The new part, its header and its name reach the device before the part before it
            // names it: a chain never names a part that a power cut can take away.
            const bool sync = !FInMemory && FSyncOnFlush;
            if (sync) {
                FParts.back()->Flush();
                if (!QSFSSyncFolder(platform::ExtractFileDir(name)))
                    throw platform::EWriteError(
                        "TQSFSHugeFile.AddPartFile - Cannot flush the folder of \"" + name + "\"");
            }
            WritePartHeader(index - 1, platform::ExtractFileName(name));
            if (sync)
                FParts[static_cast<size_t>(index - 1)]->Flush();
        }
        // Leaves the new part positioned at its first data byte.
        FParts.back()->SetPosition(PhysicalOffset(index, 0));
    } catch (const platform::Exception&) {
        FParts.back()->Close();
        FParts.pop_back();
        // A failed later part is removed from disk; the first part is the container itself and is
        // left in place.
        if (!FInMemory && index > 0)
            QSFSDeleteFile(name);
        return false;
    }
    return true;
}

void TQSFSHugeFile::DeleteLastPartFile()
{
    // The first part is never deleted here; at least two parts must be open.
    if (FParts.size() <= 1)
        throw platform::Exception("TQSFSHugeFile.DeleteLastPartFile - No parts to delete.");
    const std::string name = FParts.back()->FileName();
    FParts.back()->Close();
    FParts.pop_back();
    if (!FInMemory)
        QSFSDeleteFile(name);
    // The new last part's header is cleared so the chain ends there.
    WritePartHeader(static_cast<int32_t>(FParts.size() - 1), {});
}

bool TQSFSHugeFile::DeleteAllParts()
{
    if (FInMemory) {
        FParts.clear();
        return true;
    }
    std::set<std::string> seen;
    std::string path = FFileName;
    for (bool first = true;; first = false) {
        // The first part is the file being replaced; a part named by a header must prove
        // that it is one before it is deleted.
        TQSFSDiskFile part(path, false, !first, first && FLockFirstPart);
        if (!part.Open(false))
            return false;
        const TQSFSPartHeader header = ReadPartHeader(part, first ? FindContainerStart(part) : 0);
        part.Close();
        // A first part without a valid header is still deleted and ends the walk; a later part
        // without one stops the walk and survives.
        if (!first && !header.SignatureValid)
            return false;
        if (!QSFSDeleteFile(path))
            return false;
        if (!header.SignatureValid || header.NextName.empty())
            return true;
        if (!AcceptNextName(seen, header.NextName))
            return false;
        path = Folder() + header.NextName;
    }
}

std::vector<std::string> TQSFSHugeFile::ChainFiles(const std::string& first)
{
    std::vector<std::string> files;
    // A temporary read-only, unlocked disk chain opened with ignoreErrors, so a broken chain still
    // lists the parts that loaded, and a missing first part lists none.
    TQSFSHugeFile chain(first, true, false, false, -1, false);
    if (chain.Open(false, true))
        for (const auto& part : chain.FParts)
            files.push_back(part->FileName());
    return files;
}

bool TQSFSHugeFile::CopyChain(const std::string& from, const std::string& to)
{
    return CopyChain(ChainFiles(from), to);
}

bool TQSFSHugeFile::CopyChain(const std::vector<std::string>& parts, const std::string& to)
{
    if (parts.empty())
        return false;
    const std::string folder = platform::ExtractFileDir(to);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Copies are named to, then to plus 1, 2 and so on, whatever the source parts were called.
        const std::string target = i == 0 ? to : to + std::to_string(i);
        // A hard link shares its data with the source, so it is tried only for a one-part chain,
        // where no header needs rewriting; otherwise, or when linking fails, the file is copied.
        const bool linked = parts.size() == 1 && ::link(parts[i].c_str(), target.c_str()) == 0;
        if (!linked && !platform::CopyFile(parts[i], target, true))
            return false;
        // In a chain of several parts each copy's header is pointed at the next copy's name, and
        // the last copy's is cleared.
        if (parts.size() > 1
            && !SetNextName(target, i == 0,
                i + 1 < parts.size() ? platform::ExtractFileName(to + std::to_string(i + 1)) : std::string()))
            return false;
    }
    return QSFSSyncFolder(folder);
}

bool TQSFSHugeFile::AdoptChain(const std::string& from, const std::string& to,
    const std::vector<std::string>& replaceable, std::vector<std::string>* adopted)
{
    const std::vector<std::string> parts = ChainFiles(from);
    if (parts.empty())
        return false;
    std::vector<std::string> names {to};
    // Each later part gets the first free number not below its index, or one listed in
    // replaceable. With three parts and an existing to1 not in the list, the names become to, to2
    // and to3.
    for (size_t i = 1, number = 1; i < parts.size(); ++i, ++number) {
        for (number = std::max(number, i);; ++number) {
            const std::string name = to + std::to_string(number);
            if (!QSFSNameExists(name)
                || std::find(replaceable.begin(), replaceable.end(), name) != replaceable.end())
                break;
        }
        names.push_back(to + std::to_string(number));
    }
    // The later parts first, under their new names; each header names its successor's new
    // name before the successor takes it, so the chain is whole again once the first part has
    // its name.
    for (size_t i = parts.size(); i-- > 1;) {
        if (!SetNextName(parts[i - 1], i - 1 == 0, platform::ExtractFileName(names[i])))
            return false;
        if (!QSFSRenameFile(parts[i], names[i], true))
            return false;
    }
    if (!QSFSRenameFile(parts[0], to, true))
        return false;
    if (adopted != nullptr)
        *adopted = names;
    return QSFSSyncFolder(platform::ExtractFileDir(to));
}

bool TQSFSHugeFile::DeleteChain(const std::string& first, bool scrub)
{
    const std::vector<std::string> parts = ChainFiles(first);
    bool deleted = true;
    // Parts are removed last first, so the first part goes last. Each call comes before the && so
    // every part is still tried after an earlier failure.
    for (size_t i = parts.size(); i-- > 0;) {
        if (scrub)
            deleted = QSFSScrubFile(parts[i]) && deleted;
        deleted = QSFSDeleteFile(parts[i]) && deleted;
    }
    // Success also requires that nothing is left under the first part's name; the folder is synced
    // even when a deletion failed.
    deleted = !QSFSNameExists(first) && deleted;
    return QSFSSyncFolder(platform::ExtractFileDir(first)) && deleted;
}

void TQSFSHugeFile::DropParts()
{
    for (auto& part : FParts)
        part->Close();
    FParts.clear();
    FSize = 0;
}

void TQSFSHugeFile::Close()
{
    // In-memory parts stay in place so a later Open(false) finds their data again.
    if (!FInMemory)
        DropParts();
    FPosition = 0;
    FOpen = false;
}

void TQSFSHugeFile::Flush()
{
    for (auto& part : FParts)
        part->Flush();
}

// The argument order is origin then offset, the reverse of the part classes' Seek.
int64_t TQSFSHugeFile::Seek(int32_t origin, int64_t offset)
{
    int64_t position = FPosition;
    switch (origin) {
    case soFromBeginning:
        if (offset < 0)
            throw platform::Exception("TQSFSHugeFile.Seek - Offset < 0 from file beginning.");
        position = offset;
        break;
    case soFromCurrent:
    case soFromEnd:
        // A position before the stream's start would put a write into the part header.
        if (__builtin_add_overflow(origin == soFromCurrent ? FPosition : FSize, offset, &position))
            throw platform::Exception("TQSFSHugeFile.Seek - Position beyond the range of the stream.");
        if (position < 0)
            throw platform::Exception("TQSFSHugeFile.Seek - Position < 0 from file beginning.");
        break;
    // An unknown origin leaves the position unchanged.
    default:
        break;
    }
    // Reads and writes place the part themselves, so only the stream position is kept.
    FPosition = position;
    return FPosition;
}

int64_t TQSFSHugeFile::Read(void* buffer, int64_t count)
{
    if (FPosition > FSize)
        throw platform::EReadError("TQSFSHugeFile.Read - Stream read error.");
    if (FPosition == FSize || count <= 0)
        return 0;
    // Reads stop at the stream's end, so count larger than what is left returns fewer bytes
    // without error.
    int64_t left = std::min(count, FSize - FPosition);
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (left > 0) {
        const TLocation at = Locate(FPosition);
        if (at.Part >= PartCount())
            break;
        // Each pass reads at most to the end of one part's data area, then moves on to the next
        // part.
        const int64_t chunk = std::min(left, Room(at.Part, at.Offset));
        TQSFSAbstractFile& part = *FParts[static_cast<size_t>(at.Part)];
        part.SetPosition(PhysicalOffset(at.Part, at.Offset));
        const int64_t got = part.Read(bytes + done, chunk);
        FPosition += got;
        done += got;
        left -= got;
        // A short read from a part ends the call with what was read so far.
        if (got < chunk)
            break;
    }
    return done;
}

void TQSFSHugeFile::ReadBuffer(void* buffer, int64_t count)
{
    if (Read(buffer, count) != count)
        throw platform::EReadError("TQSFSHugeFile.ReadBuffer - Stream read error");
}

int64_t TQSFSHugeFile::Write(const void* buffer, int64_t count)
{
    // Cleared on every call so WriteBuffer sees only this write's out-of-space state.
    FOutOfSpace = false;
    if (count <= 0)
        return 0;
    // A position past the end first extends the stream to it, which zero-fills the gap in the part
    // files; if that fails nothing is written.
    if (FPosition > FSize) {
        const int64_t position = FPosition;
        try {
            SetSize(position);
        } catch (const platform::Exception&) {
            FPosition = position;
            return 0;
        }
        FPosition = position;
    }
    int64_t done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const TLocation at = Locate(FPosition);
        // A write reaching the end of the last part opens a new part here; when that fails the
        // bytes written so far are returned.
        if (at.Part >= PartCount() && !AddPartFile())
            break;
        const int64_t chunk = std::min(count - done, Room(at.Part, at.Offset));
        TQSFSAbstractFile& part = *FParts[static_cast<size_t>(at.Part)];
        part.SetPosition(PhysicalOffset(at.Part, at.Offset));
        const int64_t written = part.Write(bytes + done, chunk);
        FPosition += written;
        done += written;
        // The size follows every chunk, so a partial write still counts what landed.
        FSize = std::max(FSize, FPosition);
        if (written < chunk) {
            // Records why the part stopped short, so WriteBuffer can report a full volume.
            FOutOfSpace = part.OutOfSpace();
            break;
        }
    }
    return done;
}

void TQSFSHugeFile::StartWriteBack(int64_t position, int64_t count)
{
    // Only the range inside the stream is passed on, split at part boundaries into file offsets.
    while (count > 0 && position < FSize) {
        const TLocation at = Locate(position);
        if (at.Part >= PartCount())
            break;
        const int64_t chunk = std::min(count, Room(at.Part, at.Offset));
        if (chunk <= 0)
            break;
        FParts[static_cast<size_t>(at.Part)]->StartWriteBack(PhysicalOffset(at.Part, at.Offset), chunk);
        position += chunk;
        count -= chunk;
    }
}

void TQSFSHugeFile::WriteBuffer(const void* buffer, int64_t count)
{
    if (Write(buffer, count) != count) {
        if (FOutOfSpace)
            throw EQSFSVolumeFull("TQSFSHugeFile.WriteBuffer - No space left on the volume of \"" + FFileName + "\"");
        throw platform::EWriteError("TQSFSHugeFile.WriteBuffer - Stream write error");
    }
}

void TQSFSHugeFile::SetSize(int64_t size)
{
    if (size < 0)
        throw platform::ERangeError("TQSFSHugeFile.SetSize - negative size");
    const int64_t oldSize = FSize;
    const TLocation at = Locate(size);
    try {
        if (size > FSize) {
            // Growth fills each last part to its full length before adding the next. From one part
            // of 1000 data bytes, 2500 fills parts 0 and 1 and leaves part 2 with 500.
            while (PartCount() - 1 < at.Part) {
                const int32_t last = PartCount() - 1;
                SetPartFileSize(last, Room(last, 0));
                if (!AddPartFile())
                    throw platform::EWriteError("TQSFSHugeFile.SetSize - Cannot add a part file.");
            }
        } else {
            // Shrinking deletes whole trailing parts before cutting the one that holds the new
            // end.
            while (PartCount() - 1 > at.Part)
                DeleteLastPartFile();
        }
        SetPartFileSize(at.Part, at.Offset);
    } catch (...) {
        // Give back what a failed growth added, so that the parts still match the size.
        if (size > oldSize) {
            // Parts added during a failed growth are removed and the old last part cut back; a
            // failure here is dropped so the first error is rethrown.
            try {
                const TLocation old = Locate(oldSize);
                while (PartCount() - 1 > old.Part)
                    DeleteLastPartFile();
                SetPartFileSize(old.Part, old.Offset);
            } catch (...) {
                // the original error is the one to report
            }
        }
        throw;
    }
    FSize = size;
    // Like the disk part's SetSize, the position ends at the new end.
    FPosition = size;
}

bool TQSFSHugeFile::RenameFile(const std::string& newName)
{
    const std::string folder = Folder();
    const std::string oldFirst = platform::ExtractFileName(FFileName);
    // Only the file name part of newName is used; the chain stays in its current folder.
    const std::string newFirst = platform::ExtractFileName(newName);
    if (FInMemory) {
        if (FParts.empty())
            throw platform::Exception("TQSFSHugeFile.RenameFile - No memory files exist.");
    } else if (!QSFSRenameFile(FFileName, folder + newFirst)) {
        return false;
    }
    // Updated before walking the chain, so parts added later are numbered from the new name.
    FFileName = folder + newFirst;
    if (FInMemory)
        FParts.front()->SetFileName(FFileName);
    std::string path = FFileName;
    std::set<std::string> seen;
    for (size_t index = 0;; ++index) {
        std::unique_ptr<TQSFSAbstractFile> opened;
        TQSFSAbstractFile* part;
        if (FInMemory) {
            if (index >= FParts.size())
                return false;
            part = FParts[index].get();
        } else {
            // Each disk part is opened only for its header and closed when the next iteration
            // replaces it.
            opened = std::make_unique<TQSFSDiskFile>(path, false, false);
            if (!opened->Open(false))
                return false;
            part = opened.get();
        }
        const int64_t headerAt = index == 0 ? FindContainerStart(*part) : 0;
        const TQSFSPartHeader header = ReadPartHeader(*part, headerAt);
        if (!header.SignatureValid)
            return false;
        if (header.NextName.empty())
            return true;
        if (!AcceptNextName(seen, header.NextName))
            return false;
        // Later parts are named after the first one, so each occurrence of the old first name, in
        // any case, becomes the new one: renaming db to data turns db1 into data1.
        const std::string nextName = platform::StringReplace(
            header.NextName, oldFirst, newFirst, platform::rfReplaceAll | platform::rfIgnoreCase);
        if (FInMemory) {
            if (index + 1 >= FParts.size())
                return false;
            FParts[index + 1]->SetFileName(folder + nextName);
        } else if (nextName != header.NextName
            && !QSFSRenameFile(folder + header.NextName, folder + nextName)) {
            return false;
        }
        uint8_t bytes[QSFSPartHeaderSize];
        TQSFSPartHeader::Encode(header.PartSize, nextName, bytes);
        part->SetPosition(headerAt);
        // If the header cannot be rewritten, the next part takes its old name back so the stored
        // header still finds it.
        if (part->Write(bytes, QSFSPartHeaderSize) < QSFSPartHeaderSize) {
            if (!FInMemory)
                QSFSRenameFile(folder + nextName, folder + header.NextName);
            return false;
        }
        path = folder + nextName;
    }
}

} // namespace quill
