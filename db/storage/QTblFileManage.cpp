#include "db/storage/QTblFileManage.h"

#include "db/storage/QSingleFileSystem.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {

namespace {

std::atomic<bool> SyncOnFlush {true};

constexpr int64_t CopyBlockSize = 61440;

// Where the file name of a store folder lies on disk: an existing file found without regard
// to case, else the path a new file of that name gets.
std::string DiskPathOf(const std::string& directory, const std::string& name)
{
    return platform::ResolvePathIgnoreCase(directory + name);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Open modes of inner files and of the container.
constexpr uint16_t ModeExclusiveRead = 0x10;
constexpr uint16_t ModeExclusiveReadWrite = 0x12;
constexpr uint16_t ModeSharedReadWrite = 0x22; // the container treats only 0x10 as exclusive
constexpr uint16_t ModeSharedRead = 0x40;
constexpr uint16_t ModeShared = 0x42;

// Whether another program keeps the file from being written, or its read-only attribute does.
bool RefusesWriting(const std::string& path)
{
    platform::TFileHandle probe;
    if (!probe.Open(path, platform::TFileAccess::ReadWrite, platform::TFileShare::Read,
            platform::TFileCreation::OpenExisting, platform::ffRegularOnly))
        return true;
    // The read-only attribute of the file the name opens: through a link, of the file it points
    // to, whose mode is only read here.
    struct stat st;
    return ::fstat(probe.Descriptor(), &st) != 0 || (st.st_mode & S_IWUSR) == 0;
}

// Holds the registry lock of a TPFSManager.
class TPFSLockGuard {
public:
    explicit TPFSLockGuard(TPFSManager& manager)
        : FManager(manager)
    {
        FManager.Lock();
    }
    ~TPFSLockGuard() { FManager.Unlock(); }
    TPFSLockGuard(const TPFSLockGuard&) = delete;
    TPFSLockGuard& operator=(const TPFSLockGuard&) = delete;

private:
    TPFSManager& FManager;
};

} // namespace

TDatabaseFileGeometry obDatabaseFileGeometry(TDatabaseFileMode mode)
{
    switch (mode) {
    case dfmCompact:
        return {544, 2};
    case dfmLarge:
        return {8192, 16};
    case dfmNormal:
    default:
        return {4096, 8};
    }
}

void obSetFileStoreSyncOnFlush(bool sync)
{
    SyncOnFlush = sync;
}

bool obFileStoreSyncOnFlush()
{
    return SyncOnFlush;
}

// ---------------------------------------------------------------------------------------------
// TAbstractFile

TAbstractFile::TAbstractFile(TAbstractPlainFileSystem* fileSystem, std::string name)
    : FName(std::move(name))
    , FFileSystem(fileSystem)
{
}

TAbstractFile::~TAbstractFile() = default;

void TAbstractFile::SetExclusive(bool exclusive)
{
    FExclusive = exclusive;
}

void TAbstractFile::SetPosition(int64_t offset)
{
    Seek(offset, soFromBeginning);
}

int64_t TAbstractFile::GetPosition()
{
    return Seek(0, soFromCurrent);
}

void TAbstractFile::SetReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    FForcedReadOnly = false;
}

int64_t TAbstractFile::GetSize()
{
    const int64_t position = GetPosition();
    const int64_t end = Seek(0, soFromEnd);
    SetPosition(position);
    return end;
}

void TAbstractFile::SetTemporary(bool temporary)
{
    FTemporary = temporary;
}

void TAbstractFile::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw platform::EReadError("TAbstractFile.ReadBuffer - Stream read error");
}

void TAbstractFile::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw platform::EWriteError("TAbstractFile.WriteBuffer - Stream write error");
}

void TAbstractFile::Reopen()
{
    const int64_t position = GetPosition();
    CloseForReopen();
    Open(false);
    SetPosition(position);
}

void TAbstractFile::ChangeFlagAndReopen(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    if (&flag == &FReadOnly)
        FForcedReadOnly = false;
    if (IsOpen())
        Reopen();
}

void TAbstractFile::OpenFallingBackToReadOnly(bool create, const std::string& shownName)
{
    if (TryOpen(create))
        return;
    if (create)
        throw platform::EFCreateError("Cannot create file " + Quoted(shownName));
    const std::string message = "Cannot open file " + Quoted(shownName);
    if (FReadOnly)
        throw platform::EFOpenError(message);
    FReadOnly = true;
    if (TryOpen(false)) {
        FForcedReadOnly = true;
        return;
    }
    FReadOnly = false;
    throw platform::EFOpenError(message);
}

int64_t TAbstractFile::CopyFrom(TAbstractFile& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    if (count <= 0)
        return 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, CopyBlockSize)));
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t block = std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), block);
        WriteBuffer(buffer.data(), block);
        remaining -= block;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// TDiskFile

TDiskFile::TDiskFile(TAbstractPlainFileSystem* fileSystem, std::string name, std::string directory)
    : TAbstractFile(fileSystem, std::move(name))
    , FDirectory(std::move(directory))
{
}

TDiskFile::~TDiskFile()
{
    try {
        Close();
    } catch (...) {
        // The handle is closed in every case; a failed flush cannot be reported from here.
    }
}

void TDiskFile::SetSize(int64_t size)
{
    // A size the file cannot be set to is refused, never taken as the current position.
    if (size < 0)
        throw platform::EStreamError("TDiskFile.SetSize - Invalid size.");
    if (FReadOnly || FHandle.Seek(size, platform::soBeginning) != size || !FHandle.SetEndOfFile()) {
        const int error = FReadOnly ? EBADF : FHandle.LastError();
        throw platform::EOSError(
            "TDiskFile.SetSize - Cannot set the size of file " + Quoted(FFullName), error);
    }
    if (TQSFSIOObserver* observer = QSFSIOObserver())
        observer->Resized(FFullName, size);
    if (FFileSystem != nullptr)
        FFileSystem->FileChanged(this);
}

void TDiskFile::CloseHandle()
{
    FHandle.Close();
}

void TDiskFile::Close()
{
    if (!IsOpen())
        return;
    // A temporary file is deleted right away: handing its data to the device is of no use.
    const bool synced = FTemporary || FReadOnly || !SyncOnFlush || SyncData();
    const int error = FHandle.LastError();
    CloseHandle();
    if (FTemporary)
        platform::DeleteFile(FFullName);
    if (!synced)
        throw platform::EOSError("TDiskFile.Close - Cannot flush file " + Quoted(FFullName), error);
}

void TDiskFile::CloseForReopen()
{
    // The content of a temporary file must survive the reopening.
    if (FTemporary) {
        CloseHandle();
        return;
    }
    Close();
}

bool TDiskFile::SyncData()
{
    if (TQSFSIOObserver* observer = QSFSIOObserver())
        if (!observer->Synced(FFullName))
            return true;
    return FHandle.Flush();
}

void TDiskFile::Flush()
{
    // A temporary file is deleted when it closes: handing it to the device is of no use.
    if (!IsOpen() || FReadOnly || FTemporary || !SyncOnFlush)
        return;
    if (!SyncData())
        throw platform::EOSError(
            "TDiskFile.Flush - Cannot flush file " + Quoted(FFullName), FHandle.LastError());
}

bool TDiskFile::TryOpen(bool create)
{
    using namespace platform;
    const TFileAccess access = FReadOnly ? TFileAccess::Read : TFileAccess::ReadWrite;
    const TFileShare share = FExclusive ? TFileShare::None : TFileShare::ReadWrite;
    const TFileCreation creation = create ? TFileCreation::CreateAlways : TFileCreation::OpenExisting;
    // A FIFO or a device in a table file's place is refused, never waited on or read.
    return FHandle.Open(FFullName, access, share, creation, ffRandomAccess | ffRegularOnly);
}

void TDiskFile::Open(bool create)
{
    FFullName = DiskPathOf(FDirectory, FName);
    const bool made = create && !QSFSNameExists(FFullName);
    OpenFallingBackToReadOnly(create, FFullName);
    if (!create)
        return;
    if (TQSFSIOObserver* observer = QSFSIOObserver()) {
        if (made)
            observer->Created(FFullName);
        observer->Resized(FFullName, 0);
    }
    // A table counts on its files once it is created: their names go to the device now.
    if (made && !FTemporary && SyncOnFlush && !QSFSSyncFolder(platform::ExtractFileDir(FFullName)))
        throw platform::EOSError(
            "TDiskFile.Open - Cannot flush the folder of file " + Quoted(FFullName), errno);
}

int64_t TDiskFile::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    return std::max<int64_t>(FHandle.Read(buffer, count), 0);
}

int64_t TDiskFile::Seek(int64_t offset, int origin)
{
    if (origin < soFromBeginning || origin > soFromEnd)
        return FHandle.Position();
    return FHandle.Seek(offset, static_cast<platform::TSeekOrigin>(origin));
}

int64_t TDiskFile::Write(const void* buffer, int64_t count)
{
    if (FReadOnly || count < 0)
        return 0;
    if (FFileSystem != nullptr)
        FFileSystem->FileChanged(this);
    TQSFSIOObserver* observer = QSFSIOObserver();
    if (count == 0) {
        // Writing nothing ends the file at the position.
        if (FHandle.SetEndOfFile() && observer != nullptr)
            observer->Resized(FFullName, FHandle.Position());
        return 0;
    }
    const int64_t at = FHandle.Position();
    const int64_t written = std::max<int64_t>(FHandle.Write(buffer, count), 0);
    if (written > 0 && observer != nullptr)
        observer->Written(FFullName, at, buffer, written);
    return written;
}

// ---------------------------------------------------------------------------------------------
// TMemoryFile

void TMemoryFile::SetSize(int64_t size)
{
    if (!FData)
        throw platform::EStreamError("TMemoryFile.SetSize - File " + Quoted(FName) + " is not open.");
    if (FReadOnly)
        throw platform::EStreamError("TMemoryFile.SetSize - File " + Quoted(FName) + " is read-only.");
    if (size < 0)
        throw platform::EStreamError("TMemoryFile.SetSize - Invalid size.");
    FData->resize(static_cast<size_t>(size));
    if (FPosition > size)
        FPosition = size;
}

void TMemoryFile::Close()
{
    FData.reset();
    FPosition = 0;
}

void TMemoryFile::Open(bool create)
{
    if (!create)
        throw platform::EFOpenError("TMemoryFile.Open - File cannot be open, only creation is available.");
    FData = std::make_unique<std::vector<uint8_t>>();
    FPosition = 0;
}

int64_t TMemoryFile::Read(void* buffer, int64_t count)
{
    if (!FData || count <= 0)
        return 0;
    const int64_t size = static_cast<int64_t>(FData->size());
    const int64_t n = std::min(count, size - FPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, FData->data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryFile::Seek(int64_t offset, int origin)
{
    if (!FData)
        return -1;
    int64_t base;
    switch (origin) {
    case soFromBeginning:
        base = 0;
        break;
    case soFromCurrent:
        base = FPosition;
        break;
    case soFromEnd:
        base = static_cast<int64_t>(FData->size());
        break;
    default:
        return FPosition;
    }
    int64_t position;
    if (__builtin_add_overflow(base, offset, &position) || position < 0)
        return -1;
    FPosition = position;
    return FPosition;
}

int64_t TMemoryFile::Write(const void* buffer, int64_t count)
{
    // A write that would end beyond the 64-bit range writes nothing.
    if (!FData || FReadOnly || count <= 0 || count > INT64_MAX - FPosition)
        return 0;
    const size_t at = static_cast<size_t>(FPosition);
    const size_t end = at + static_cast<size_t>(count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (at >= FData->size()) {
        // Past the end (appending, most of all): the gap reads as zeros, the bytes are copied
        // in once instead of over zeros.
        FData->resize(at);
        FData->insert(FData->end(), bytes, bytes + count);
    } else {
        if (end > FData->size())
            FData->resize(end);
        std::memcpy(FData->data() + at, buffer, static_cast<size_t>(count));
    }
    FPosition += count;
    return count;
}

void TMemoryFile::Reserve(int64_t size)
{
    // Growing step by step would copy the bytes at every step, each time into fresh memory. Only
    // a hint: without the room the writes grow the file as they come.
    if (!FData || size <= 0)
        return;
    try {
        FData->reserve(static_cast<size_t>(size));
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------------------------
// TQSFSFile

TQSFSFile::TQSFSFile(TAbstractPlainFileSystem* fileSystem, std::string name, TQSingleFileSystem* container)
    : TAbstractFile(fileSystem, std::move(name))
    , FContainer(container)
{
}

TQSFSFile::~TQSFSFile()
{
    try {
        Close();
    } catch (...) {
        // The handle is closed in every case; a failed flush cannot be reported from here.
    }
}

void TQSFSFile::SetSize(int64_t size)
{
    const int64_t result = FReadOnly ? -1 : FContainer->FileSetSize(FHandle, size);
    if (result < 0)
        throw platform::Exception("TQSFSFile.SetSize - Cannot set the size of file " + Quoted(FName)
            + ", error = " + std::to_string(FReadOnly ? 0 : FContainer->LastError()));
}

void TQSFSFile::Close()
{
    if (!IsOpen())
        return;
    const int32_t handle = FHandle;
    FHandle = -1;
    FContainer->FileClose(handle);
    if (!FReadOnly)
        FContainer->Flush();
}

void TQSFSFile::Flush()
{
    if (IsOpen() && !FReadOnly)
        FContainer->Flush();
}

bool TQSFSFile::TryOpen(bool create)
{
    uint16_t mode = QSFSModeCreate;
    if (!create && FExclusive)
        mode = FReadOnly ? ModeExclusiveRead : ModeExclusiveReadWrite;
    else if (!create)
        mode = FReadOnly ? ModeSharedRead : ModeShared;
    // Table files lie in the container's root: the name is the path.
    FHandle = std::max(FContainer->FileOpen(platform::Utf8ToCp1252(FName), mode, "", "", ""), -1);
    return FHandle >= 0;
}

void TQSFSFile::Open(bool create)
{
    if (FContainer->ReadOnly()) {
        if (create)
            throw platform::EFCreateError("Cannot create file " + Quoted(FName));
        if (!FReadOnly) {
            FReadOnly = true;
            FForcedReadOnly = true;
        }
    }
    OpenFallingBackToReadOnly(create, FName);
}

int64_t TQSFSFile::Read(void* buffer, int64_t count)
{
    if (!IsOpen() || count <= 0)
        return 0;
    return std::max<int64_t>(FContainer->FileRead(FHandle, buffer, count), 0);
}

int64_t TQSFSFile::Seek(int64_t offset, int origin)
{
    return FContainer->FileSeek(FHandle, origin, offset);
}

int64_t TQSFSFile::Write(const void* buffer, int64_t count)
{
    if (!IsOpen() || FReadOnly || count <= 0)
        return 0;
    return std::max<int64_t>(FContainer->FileWrite(FHandle, buffer, count), 0);
}

// ---------------------------------------------------------------------------------------------
// TAbstractPlainFileSystem

TAbstractPlainFileSystem::TAbstractPlainFileSystem(std::string path, TFileStoreMode mode)
    : FPath(std::move(path))
    , FStoreMode(mode)
{
}

TAbstractPlainFileSystem::~TAbstractPlainFileSystem()
{
    // Newest first, as each file leaves the list when it is destroyed.
    while (!FFiles.empty())
        FFiles.pop_back();
}

TAbstractFile* TAbstractPlainFileSystem::FindOpenFile(const std::string& name) const
{
    const std::string wanted = platform::AnsiLowerCase(name);
    for (const auto& file : FFiles)
        if (platform::AnsiLowerCase(file->Name()) == wanted)
            return file.get();
    return nullptr;
}

TAbstractFile* TAbstractPlainFileSystem::AddFile(std::unique_ptr<TAbstractFile> file)
{
    FFiles.push_back(std::move(file));
    return FFiles.back().get();
}

void TAbstractPlainFileSystem::DestroyFile(TAbstractFile* file)
{
    auto it
        = std::find_if(FFiles.begin(), FFiles.end(), [file](const auto& item) { return item.get() == file; });
    if (it == FFiles.end())
        return;
    // Out of the list first, so that a failing close leaves no dangling entry.
    FileDestroyed(file);
    std::unique_ptr<TAbstractFile> owned = std::move(*it);
    FFiles.erase(it);
    owned->Close();
}

void TAbstractPlainFileSystem::BeginGroup()
{
    if (FGroupDepth++ == 0)
        FGroupAborted = false;
}

void TAbstractPlainFileSystem::CommitGroup()
{
    if (FGroupDepth == 0)
        return;
    --FGroupDepth;
    if (FGroupAborted && FGroupDepth == 0) {
        FGroupAborted = false;
        throw platform::Exception("TAbstractPlainFileSystem.CommitGroup - The group was aborted.");
    }
}

void TAbstractPlainFileSystem::AbortGroup()
{
    if (FGroupDepth == 0)
        return;
    FGroupAborted = --FGroupDepth > 0;
}

void TAbstractPlainFileSystem::GroupBarrier()
{
}

TFileStoreGroup::TFileStoreGroup(TAbstractPlainFileSystem& store)
    : FStore(store)
{
    FStore.BeginGroup();
}

TFileStoreGroup::~TFileStoreGroup()
{
    if (!FOpen)
        return;
    try {
        FStore.AbortGroup();
    } catch (...) {
        // a destructor does not raise
    }
}

void TFileStoreGroup::Commit()
{
    FOpen = false;
    FStore.CommitGroup();
}

TAbstractFile* TAbstractPlainFileSystem::Rewind(TAbstractFile* file, bool empty, bool readOnly)
{
    if (empty) {
        file->SetReadOnly(false);
        file->SetSize(0);
    }
    file->SetPosition(0);
    file->SetReadOnly(readOnly);
    return file;
}

void TAbstractPlainFileSystem::CheckFileName(const std::string& name) const
{
    if (!platform::IsSafeFileName(name))
        throw platform::EInvalidFileName("TAbstractPlainFileSystem.CheckFileName - Invalid file name "
            + Quoted(name) + ": a file of the store cannot lie outside its folder.");
}

// ---------------------------------------------------------------------------------------------
// TDiskPlainFileSystem

TDiskPlainFileSystem::TDiskPlainFileSystem(std::string path, TFileStoreMode mode)
    : TAbstractPlainFileSystem(path, mode)
    , FDirectory(path.empty() ? std::string()
                              : platform::IncludeTrailingPathDelimiter(platform::FromSettingsPath(path)))
{
}

std::string TDiskPlainFileSystem::DiskPath(const std::string& name) const
{
    return DiskPathOf(FDirectory, name);
}

TAbstractFile* TDiskPlainFileSystem::OpenFile(
    const std::string& name, bool create, bool readOnly, bool exclusive)
{
    CheckFileName(name);
    if (FindOpenFile(name))
        throw platform::Exception(
            "TDiskPlainFileSystem.OpenFile - File " + Quoted(FDirectory + name) + " is already open.");
    auto file = std::make_unique<TDiskFile>(this, name, FDirectory);
    PrepareFile(file.get(), readOnly, exclusive, false);
    file->Open(create);
    return AddFile(std::move(file));
}

void TDiskPlainFileSystem::CloseFile(TAbstractFile* file)
{
    DestroyFile(file);
}

bool TDiskPlainFileSystem::DeleteFile(const std::string& name)
{
    // An open file stays: its object would go on writing into a file without a name.
    if (!platform::IsSafeFileName(name) || FindOpenFile(name))
        return false;
    const auto path = platform::FindPathIgnoreCase(FDirectory, name);
    return path && QSFSDeleteFile(*path) && SyncNames();
}

// A deleted or renamed table file stays so across a power cut once the caller hears of it.
bool TDiskPlainFileSystem::SyncNames() const
{
    return !SyncOnFlush || StoreMode() == fsmTemporary
        || QSFSSyncFolder(platform::ExcludeTrailingPathDelimiter(FDirectory));
}

void TDiskPlainFileSystem::FileChanged(TAbstractFile* file)
{
    if (FGroupDepth > 0 && std::find(FWritten.begin(), FWritten.end(), file) == FWritten.end())
        FWritten.push_back(file);
}

void TDiskPlainFileSystem::FileDestroyed(TAbstractFile* file)
{
    FWritten.erase(std::remove(FWritten.begin(), FWritten.end(), file), FWritten.end());
}

void TDiskPlainFileSystem::SyncWritten()
{
    std::vector<TAbstractFile*> written;
    written.swap(FWritten);
    for (TAbstractFile* file : written)
        file->Flush();
}

void TDiskPlainFileSystem::GroupBarrier()
{
    SyncWritten();
}

void TDiskPlainFileSystem::CommitGroup()
{
    if (FGroupDepth == 1 && !FGroupAborted)
        SyncWritten();
    if (FGroupDepth == 1)
        FWritten.clear();
    TAbstractPlainFileSystem::CommitGroup();
}

bool TDiskPlainFileSystem::RenameOnDisk(const std::string& oldName, const std::string& newName)
{
    const auto oldPath = platform::FindPathIgnoreCase(FDirectory, oldName);
    if (!oldPath || !platform::FileExists(*oldPath))
        return false;
    // A file whose name differs only in case would make the store's names ambiguous.
    const auto existing = platform::FindPathIgnoreCase(FDirectory, newName);
    if (existing && *existing != *oldPath)
        return false;
    const std::string newPath = platform::ExtractFilePath(*oldPath) + newName;
    if (newPath == *oldPath)
        return true;
    return QSFSRenameFile(*oldPath, newPath, false) && SyncNames();
}

bool TDiskPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName)
{
    if (!platform::IsSafeFileName(oldName) || !platform::IsSafeFileName(newName))
        return false;
    if (FindOpenFile(oldName) || FindOpenFile(newName))
        return false;
    return RenameOnDisk(oldName, newName);
}

// A hidden name of its own for every copy, short whatever the length of the name it stands in for
// (a long table name must not make its copy's name one the folder cannot hold).
std::string TDiskPlainFileSystem::AsideName(const std::string& name) const
{
    (void)name;
    static std::atomic<uint64_t> copies {0};
    return "." + std::to_string(::getpid()) + "-" + std::to_string(++copies) + ".tmp";
}

namespace {

// The file a save replaces: the stored name itself, or the file a link of that name leads to,
// so the link stays; empty for a link that leads nowhere.
std::string SavedPath(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Whether a copy in the folder can take the place of the file by a rename: both on one volume.
bool RenamesInto(const std::string& folder, const std::string& file)
{
    struct stat a;
    struct stat b;
    return !file.empty() && ::stat(folder.empty() ? "." : folder.c_str(), &a) == 0
        && ::stat(file.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

} // namespace

void TDiskPlainFileSystem::CheckWritable(const std::string& name)
{
    CheckFileName(name);
    const std::string path = DiskPath(name);
    const TAbstractFile* open = FindOpenFile(name);
    const bool exists = QSFSNameExists(path);
    // Replacing it would go past a read-only file, which writing in place never did; a link
    // whose file the copy cannot take the place of is refused as well.
    if ((open ? open->ReadOnly() : exists && RefusesWriting(path))
        || (exists && !RenamesInto(platform::ExcludeTrailingPathDelimiter(FDirectory), SavedPath(path))))
        throw platform::EFCreateError("Cannot create file " + Quoted(path));
}

void TDiskPlainFileSystem::ReplaceWithAside(const std::string& asideName, const std::string& name)
{
    const std::string from = DiskPath(asideName);
    const std::string to = SavedPath(DiskPath(name));
    if (to.empty())
        throw platform::EFCreateError("Cannot create file " + Quoted(DiskPath(name)));
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(from.c_str(), st.st_mode & 07777);
    if (!QSFSRenameFile(from, to, true))
        throw platform::EOSError(
            "TDiskPlainFileSystem.ReplaceWithAside - Cannot replace file " + Quoted(to), errno);
    const std::string folder = platform::ExcludeTrailingPathDelimiter(platform::ExtractFilePath(to));
    if (!SyncNames()
        || (SyncOnFlush && folder != platform::ExcludeTrailingPathDelimiter(FDirectory) && !QSFSSyncFolder(folder)))
        throw platform::EOSError(
            "TDiskPlainFileSystem.ReplaceWithAside - Cannot flush the folder of file " + Quoted(to), errno);
    // The object open on the name still reads the old file, which has no name any more.
    if (TAbstractFile* open = FindOpenFile(name))
        open->Reopen();
}

bool TDiskPlainFileSystem::FileExists(const std::string& name)
{
    if (!platform::IsSafeFileName(name))
        return false;
    const auto path = platform::FindPathIgnoreCase(FDirectory, name);
    return path && platform::FileExists(*path);
}

void TDiskPlainFileSystem::ListFiles(const std::string& extension, std::vector<std::string>& list)
{
    list.clear();
    const std::string folder = FDirectory.empty() ? std::string(".") : FDirectory;
    for (const auto& entry : platform::FindEntries(folder, "*" + extension, platform::fkFiles))
        list.push_back(platform::ChangeFileExt(entry.Name, ""));
}

// ---------------------------------------------------------------------------------------------
// TTemporaryPlainFileSystem

TTemporaryPlainFileSystem::TTemporaryPlainFileSystem(std::string path)
    : TDiskPlainFileSystem(std::move(path), fsmTemporary)
{
}

TAbstractFile* TTemporaryPlainFileSystem::OpenFile(
    const std::string& name, bool create, bool readOnly, bool exclusive)
{
    CheckFileName(name);
    if (TAbstractFile* open = FindOpenFile(name))
        return Rewind(open, create, readOnly);
    auto file = std::make_unique<TDiskFile>(this, name, FDirectory);
    PrepareFile(file.get(), readOnly, exclusive, true);
    file->Open(create);
    return AddFile(std::move(file));
}

void TTemporaryPlainFileSystem::CloseFile(TAbstractFile*)
{
    // Closing would delete the file: it stays open until it is deleted or the store ends.
}

bool TTemporaryPlainFileSystem::DeleteFile(const std::string& name)
{
    if (!platform::IsSafeFileName(name))
        return false;
    TAbstractFile* open = FindOpenFile(name);
    const bool existed = open || TDiskPlainFileSystem::FileExists(name);
    if (open)
        DestroyFile(open); // closing deletes it
    if (const auto path = platform::FindPathIgnoreCase(FDirectory, name))
        platform::DeleteFile(*path);
    return existed && !TDiskPlainFileSystem::FileExists(name);
}

bool TTemporaryPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName)
{
    if (!platform::IsSafeFileName(oldName) || !platform::IsSafeFileName(newName))
        return false;
    auto* open = static_cast<TDiskFile*>(FindOpenFile(oldName));
    TAbstractFile* target = FindOpenFile(newName);
    if (target && target != open)
        return false;
    if (!open)
        return RenameOnDisk(oldName, newName);
    // The open file is renamed in place and keeps its content.
    const auto existing = platform::FindPathIgnoreCase(FDirectory, newName);
    if (existing && *existing != open->FFullName)
        return false;
    const std::string newPath = platform::ExtractFilePath(open->FFullName) + newName;
    if (newPath != open->FFullName && !platform::RenameFile(open->FFullName, newPath, false))
        return false;
    open->FFullName = newPath;
    SetFileName(open, newName);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TMemoryPlainFileSystem

TMemoryPlainFileSystem::TMemoryPlainFileSystem(std::string path)
    : TAbstractPlainFileSystem(std::move(path), fsmMemory)
{
}

TAbstractFile* TMemoryPlainFileSystem::OpenFile(
    const std::string& name, bool create, bool readOnly, bool exclusive)
{
    CheckFileName(name);
    if (TAbstractFile* open = FindOpenFile(name))
        return Rewind(open, create, readOnly);
    auto file = std::make_unique<TMemoryFile>(this, name);
    file->Open(create);
    PrepareFile(file.get(), readOnly, exclusive, false);
    return AddFile(std::move(file));
}

void TMemoryPlainFileSystem::CloseFile(TAbstractFile*)
{
    // The data stays in memory as long as the store.
}

bool TMemoryPlainFileSystem::DeleteFile(const std::string& name)
{
    TAbstractFile* open = FindOpenFile(name);
    if (!open)
        return false;
    DestroyFile(open);
    return true;
}

bool TMemoryPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName)
{
    if (!platform::IsSafeFileName(newName))
        return false;
    TAbstractFile* open = FindOpenFile(oldName);
    TAbstractFile* target = FindOpenFile(newName);
    if (!open || (target && target != open))
        return false;
    SetFileName(open, newName);
    return true;
}

bool TMemoryPlainFileSystem::FileExists(const std::string& name)
{
    return FindOpenFile(name) != nullptr;
}

void TMemoryPlainFileSystem::ListFiles(const std::string& extension, std::vector<std::string>& list)
{
    list.clear();
    const std::string wanted = platform::AnsiLowerCase(extension);
    for (const auto& file : FFiles)
        if (platform::AnsiLowerCase(platform::ExtractFileExt(file->Name())) == wanted)
            list.push_back(platform::ChangeFileExt(file->Name(), ""));
}

TAbstractFile* TMemoryPlainFileSystem::OpenFileFrom(
    TAbstractPlainFileSystem& source, const std::string& name, bool readOnly, bool exclusive)
{
    CheckFileName(name);
    if (FindOpenFile(name))
        return OpenFile(name, false, readOnly, exclusive);
    TAbstractFile* file = OpenFile(name, true, false, exclusive);
    try {
        if (source.FileExists(name))
            obCopyStoreFile(source, *this, name);
    } catch (...) {
        DeleteFile(name);
        throw;
    }
    file->SetPosition(0);
    file->SetReadOnly(readOnly);
    return file;
}

// ---------------------------------------------------------------------------------------------
// TQSFSPlainFileSystem

TQSFSPlainFileSystem::TQSFSPlainFileSystem(const std::string& path, bool create, bool inMemory, bool readOnly,
    TDatabaseFileMode fileMode, const std::string& password)
    : TAbstractPlainFileSystem(path, fsmSingleFile)
    , FReadOnly(readOnly)
    , FInMemory(inMemory)
{
    const TDatabaseFileGeometry geometry = obDatabaseFileGeometry(fileMode);
    const uint16_t mode = create ? QSFSModeCreate : readOnly ? ModeSharedRead : ModeSharedReadWrite;
    FContainer = std::make_unique<TQSingleFileSystem>(
        path, mode, inMemory, password, "", "", geometry.PageSize, geometry.PagesPerExtent);
    FReadOnly = FContainer->ReadOnly();
}

TQSFSPlainFileSystem::~TQSFSPlainFileSystem()
{
    while (!FFiles.empty())
        FFiles.pop_back();
}

TAbstractFile* TQSFSPlainFileSystem::OpenFile(
    const std::string& name, bool create, bool readOnly, bool exclusive)
{
    CheckFileName(name);
    if (FindOpenFile(name))
        throw platform::Exception(
            "TQSFSPlainFileSystem.OpenFile - File " + Quoted(name) + " is already open.");
    auto file = std::make_unique<TQSFSFile>(this, name, FContainer.get());
    PrepareFile(file.get(), readOnly, exclusive, false);
    file->Open(create);
    return AddFile(std::move(file));
}

void TQSFSPlainFileSystem::CloseFile(TAbstractFile* file)
{
    DestroyFile(file);
}

void TQSFSPlainFileSystem::BeginGroup()
{
    TAbstractPlainFileSystem::BeginGroup();
    FContainer->BeginGroup();
}

void TQSFSPlainFileSystem::CommitGroup()
{
    if (FGroupDepth == 0)
        return;
    const bool landed = FContainer->CommitGroup();
    if (FGroupDepth == 1 && !landed)
        ForgetLostHandles();
    --FGroupDepth;
    if (!landed)
        throw platform::Exception("TQSFSPlainFileSystem.CommitGroup - The group could not be written, error = "
            + std::to_string(FContainer->LastError()));
}

void TQSFSPlainFileSystem::AbortGroup()
{
    if (FGroupDepth == 0)
        return;
    FContainer->AbortGroup();
    if (--FGroupDepth == 0)
        ForgetLostHandles();
}

void TQSFSPlainFileSystem::ForgetLostHandles()
{
    for (const auto& file : FFiles) {
        auto* inner = static_cast<TQSFSFile*>(file.get());
        if (inner->FHandle >= 0 && FContainer->Handle(inner->FHandle) == nullptr)
            inner->FHandle = -1;
    }
}

bool TQSFSPlainFileSystem::DeleteFile(const std::string& name)
{
    if (!platform::IsSafeFileName(name) || !platform::IsCp1252Text(name))
        return false;
    return FContainer->DeleteFile(platform::Utf8ToCp1252(name));
}

bool TQSFSPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName)
{
    for (const std::string* name : {&oldName, &newName})
        if (!platform::IsSafeFileName(*name) || !platform::IsCp1252Text(*name))
            return false;
    return FContainer->RenameFile(platform::Utf8ToCp1252(oldName), platform::Utf8ToCp1252(newName));
}

bool TQSFSPlainFileSystem::FileExists(const std::string& name)
{
    if (!platform::IsSafeFileName(name) || !platform::IsCp1252Text(name))
        return false;
    return FContainer->FileExists(platform::Utf8ToCp1252(name));
}

void TQSFSPlainFileSystem::ListFiles(const std::string& extension, std::vector<std::string>& list)
{
    list.clear();
    TSearchRec rec;
    int32_t result = FContainer->FindFirst("\\*" + platform::Utf8ToCp1252(extension), 0, rec);
    while (result == 0) {
        if ((rec.Attr & platform::faDirectory) == 0) {
            std::string name = platform::ChangeFileExt(platform::Cp1252ToUtf8(rec.Name), "");
            if (std::find(list.begin(), list.end(), name) == list.end())
                list.push_back(std::move(name));
        }
        result = FContainer->FindNext(rec);
    }
    FContainer->FindClose(rec);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Copies the whole content of the source's file name into the target's file toName, created
// there or written over in place.
void CopyInto(TAbstractPlainFileSystem& source, TAbstractPlainFileSystem& target, const std::string& name,
    const std::string& toName)
{
    TAbstractFile* from = source.FindOpenFile(name);
    const bool openedFrom = from == nullptr;
    if (openedFrom)
        from = source.OpenFile(name, false, true, false);
    TAbstractFile* to = nullptr;
    bool openedTo = false;
    try {
        const int64_t position = from->GetPosition();
        to = target.FindOpenFile(toName);
        if (to) {
            to->SetSize(0);
            to->SetPosition(0);
        } else {
            to = target.OpenFile(toName, true, false, false);
            openedTo = true;
        }
        to->CopyFrom(*from, 0);
        to->Flush();
        from->SetPosition(position);
    } catch (...) {
        if (openedTo)
            target.CloseFile(to);
        if (openedFrom)
            source.CloseFile(from);
        throw;
    }
    if (openedTo)
        target.CloseFile(to);
    if (openedFrom)
        source.CloseFile(from);
}

// The copies go beside the folder's files and take their places once every one is whole.
void CopyBeside(
    TAbstractPlainFileSystem& source, TDiskPlainFileSystem& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        folder.CheckWritable(name);
    std::vector<std::string> aside;
    try {
        for (const std::string& name : names) {
            aside.push_back(folder.AsideName(name));
            CopyInto(source, folder, name, aside.back());
        }
        for (size_t i = 0; i < names.size(); ++i)
            folder.ReplaceWithAside(aside[i], names[i]);
    } catch (...) {
        // The copies already in place are no longer there under their own names.
        for (const std::string& name : aside)
            folder.DeleteFile(name);
        throw;
    }
}

} // namespace

void obCopyStoreFiles(TAbstractPlainFileSystem& source, TAbstractPlainFileSystem& target,
    const std::vector<std::string>& names)
{
    if (target.StoreMode() == fsmDirectory) {
        CopyBeside(source, static_cast<TDiskPlainFileSystem&>(target), names);
        return;
    }
    // In a database file the group lands every copy or, when one fails, none of them.
    TFileStoreGroup group(target);
    for (const std::string& name : names)
        CopyInto(source, target, name, name);
    group.Commit();
}

void obCopyStoreFile(
    TAbstractPlainFileSystem& source, TAbstractPlainFileSystem& target, const std::string& name)
{
    obCopyStoreFiles(source, target, {name});
}

// ---------------------------------------------------------------------------------------------
// TPFSManager

TPFSManager::TPFSManager()
    : FLock(obNewCriticalSection())
{
    obInitCriticalSection(FLock);
}

TPFSManager::~TPFSManager()
{
    while (!FList.empty())
        FList.pop_back();
    obDeleteCriticalSection(FLock);
    obFreeCriticalSection(FLock);
}

void TPFSManager::Lock()
{
    obEnterCriticalSection(FLock);
    ++FLockDepth;
}

void TPFSManager::Unlock()
{
    --FLockDepth;
    obLeaveCriticalSection(FLock);
}

namespace {

// Whether the store's path names a place on disk: every store but a memory store named by a
// bare name (the "MEMORY" database). The memory copies of the tables of a folder or a database
// file are named by that folder or file.
bool NamesAPlace(const std::string& path, TFileStoreMode mode)
{
    return mode != fsmMemory || path.find_first_of("/\\") != std::string::npos;
}

// What identifies a store's path: a memory store's bare name without regard to case; the path
// of any other store as the file system resolves it (absolute, symbolic links followed),
// exactly, for two paths that differ in letter case are two folders on a case-sensitive file
// system.
std::string StoreKey(const std::string& path, TFileStoreMode mode)
{
    if (!NamesAPlace(path, mode))
        return platform::AnsiLowerCase(path);
    std::error_code error;
    const std::string expanded = platform::ExpandFileName(path);
    std::string resolved = std::filesystem::weakly_canonical(expanded, error).string();
    if (error || resolved.empty())
        resolved = expanded;
    return resolved.size() > 1 ? platform::ExcludeTrailingPathDelimiter(resolved) : resolved;
}

} // namespace

namespace {

// The same file or folder on disk, found through any link; false when either is missing.
bool SameDiskEntry(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

bool obSameStorePath(const std::string& a, const std::string& b, TFileStoreMode mode)
{
    return StoreKey(a, mode) == StoreKey(b, mode)
        || (NamesAPlace(a, mode) && NamesAPlace(b, mode) && SameDiskEntry(a, b));
}

std::string obMemoryStorePath(const std::string& path)
{
    return platform::ExpandFileName(path);
}

void TPFSManager::Register(std::unique_ptr<TAbstractPlainFileSystem> store)
{
    TRegistered entry;
    entry.Key = StoreKey(store->Path(), store->StoreMode());
    entry.Store = std::move(store);
    FList.push_back(std::move(entry));
}

TAbstractPlainFileSystem* TPFSManager::FindPFS(const std::string& path, TFileStoreMode mode, bool inMemory)
{
    TPFSLockGuard guard(*this);
    // A database file loaded into memory and the file itself are two containers: what is
    // written to one never reaches the other.
    const auto kind = [mode, inMemory](const TAbstractPlainFileSystem& store) {
        return store.StoreMode() == mode
            && (mode != fsmSingleFile || static_cast<const TQSFSPlainFileSystem&>(store).InMemory() == inMemory);
    };
    const std::string wanted = StoreKey(path, mode);
    for (auto it = FList.rbegin(); it != FList.rend(); ++it)
        if (kind(*it->Store) && it->Key == wanted)
            return it->Store.get();
    if (NamesAPlace(path, mode))
        for (auto it = FList.rbegin(); it != FList.rend(); ++it)
            if (kind(*it->Store) && NamesAPlace(it->Store->Path(), mode) && SameDiskEntry(it->Store->Path(), path))
                return it->Store.get();
    return nullptr;
}

TAbstractPlainFileSystem* TPFSManager::GetPFSHandle(const std::string& path, const std::string& password,
    TFileStoreMode mode, bool& readOnly, bool inMemory, TDatabaseFileMode fileMode)
{
    TPFSLockGuard guard(*this);
    if (TAbstractPlainFileSystem* found = FindPFS(path, mode, inMemory)) {
        if (mode == fsmSingleFile)
            readOnly = static_cast<TQSFSPlainFileSystem*>(found)->ReadOnly();
        return found;
    }
    std::unique_ptr<TAbstractPlainFileSystem> created;
    try {
        switch (mode) {
        case fsmDirectory:
            created = std::make_unique<TDiskPlainFileSystem>(path);
            break;
        case fsmMemory:
            created = std::make_unique<TMemoryPlainFileSystem>(path);
            break;
        case fsmTemporary:
            created = std::make_unique<TTemporaryPlainFileSystem>(path);
            break;
        case fsmSingleFile: {
            FRefused.erase(StoreKey(path, mode));
            if (!platform::FileExists(path))
                return nullptr;
            // A database that cannot be written is opened for reading, and says so; one loaded
            // into memory never writes to its file.
            const bool forced = !readOnly && !inMemory && RefusesWriting(path);
            readOnly = readOnly || forced;
            auto store
                = std::make_unique<TQSFSPlainFileSystem>(path, false, inMemory, readOnly, fileMode, password);
            store->FForcedReadOnly = forced || (store->ReadOnly() && !readOnly);
            readOnly = store->ReadOnly();
            created = std::move(store);
            break;
        }
        default:
            throw platform::Exception("TPFSManager.GetPFSHandle - Unsuuported file store mode.");
        }
    } catch (const EQSFSInUse&) {
        FRefused[StoreKey(path, mode)] = TOpenRefusal::InUse;
        return nullptr;
    } catch (const EQSFSVolumeFull&) {
        FRefused[StoreKey(path, mode)] = TOpenRefusal::VolumeFull;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
    Register(std::move(created));
    return FList.back().Store.get();
}

bool TPFSManager::Refused(const std::string& path, TOpenRefusal refusal)
{
    TPFSLockGuard guard(*this);
    const auto it = FRefused.find(StoreKey(path, fsmSingleFile));
    return it != FRefused.end() && it->second == refusal;
}

bool TPFSManager::InUseByAnotherProcess(const std::string& path)
{
    return Refused(path, TOpenRefusal::InUse);
}

bool TPFSManager::VolumeFull(const std::string& path)
{
    return Refused(path, TOpenRefusal::VolumeFull);
}

void TPFSManager::ReleasePFS(const std::string& path, bool inMemory)
{
    TPFSLockGuard guard(*this);
    TAbstractPlainFileSystem* found = FindPFS(path, fsmSingleFile, inMemory);
    if (!found)
        return;
    auto it
        = std::find_if(FList.begin(), FList.end(), [found](const auto& item) { return item.Store.get() == found; });
    std::unique_ptr<TAbstractPlainFileSystem> owned = std::move(it->Store);
    FList.erase(it);
}

bool TPFSManager::CreateDatabaseFile(
    const std::string& path, const std::string& password, TDatabaseFileMode fileMode, bool inMemory)
{
    TPFSLockGuard guard(*this);
    try {
        ReleasePFS(path, inMemory);
        Register(std::make_unique<TQSFSPlainFileSystem>(path, true, inMemory, false, fileMode, password));
        // A container on disk is closed at once, so that the new file is complete.
        if (!inMemory)
            ReleasePFS(path);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace quill
