#include "db/storage/QSingleFileSystem.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace quill {

namespace {

const char* const CRLF = "\r\n";

// Whether two names name one file (hard links of each other); links are not followed.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa;
    struct stat sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// The file a container name stands for: the name itself, or the file a link names, where the
// parts of the open chain are found through either; empty when they are not.
std::string LinkTarget(const std::string& name, const quill::TQSFSHugeFile& chain)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return name;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr), &std::free);
    if (!resolved)
        return {};
    const std::string target(resolved.get());
    const std::string folder = platform::ExtractFilePath(target);
    for (int32_t i = 1; i < chain.PartCount(); ++i) {
        const std::string& part = chain.Part(i).FileName();
        if (!SameFile(part, folder + platform::ExtractFileName(part)))
            return {};
    }
    return target;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Paths inside the engine are Windows-1252; messages are UTF-8.
std::string Shown(const std::string& bytes)
{
    return platform::Cp1252ToUtf8(bytes);
}

// The pages of a container opened read-only without its lock, for a look at the header and
// the first directory page (through the journal, when one is pending).
TPageFileManager ProbePages(const std::string& fileName)
{
    return TPageFileManager(fileName, 0, {}, {}, {}, false, MinPageSize(), 1, -1, false);
}

// Runs an action of the container so that only platform::Exception leaves it: a damaged or
// hostile file may make the runtime fail (memory, lengths), which is reported as what it is.
template<class Action> auto Guarded(const char* method, Action action) -> decltype(action())
{
    try {
        return action();
    } catch (const platform::Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw platform::Exception(std::string("TQSingleFileSystem.") + method + " - Out of memory.");
    } catch (const std::exception& error) {
        throw platform::Exception(std::string("TQSingleFileSystem.") + method + " - " + error.what());
    }
}

// Puts the state of fresh into object, which stays where it is: references to it go on
// naming it (with its new state).
template<class T> void ReplaceInPlace(T& object, T&& fresh) noexcept
{
    static_assert(std::is_nothrow_move_constructible_v<T>);
    std::destroy_at(&object);
    std::construct_at(&object, std::move(fresh));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One changing operation: outside a group a transaction of its own, landed at its end or
// rolled back when it fails; inside a group a part of the group's transaction.

class TQSingleFileSystem::TChange {
public:
    explicit TChange(TQSingleFileSystem& fs)
        : FFS(fs)
        , FStarted(fs.BeginChange())
    {
    }
    ~TChange()
    {
        if (FStarted && !FEnded) {
            try {
                FFS.EndChange(false, true);
            } catch (...) {
                // the exception that ends the operation is the one to report
            }
        }
    }
    TChange(const TChange&) = delete;
    TChange& operator=(const TChange&) = delete;

    // False when a spoiled group refuses the operation (LastError sfeGroupFailed).
    bool Started() const noexcept { return FStarted; }
    // The operation succeeded; false when it could not land (LastError tells why). Without
    // wait it does not wait for the device (see CommitTransaction).
    bool Done(bool wait = true)
    {
        FEnded = true;
        return FFS.EndChange(true, false, wait);
    }
    // The operation failed with the code; whatever it changed is undone (or spoils the group).
    void Failed(int32_t code)
    {
        FEnded = true;
        FFS.EndChange(false, false);
        FFS.FLastError = code;
    }

private:
    TQSingleFileSystem& FFS;
    bool FStarted;
    bool FEnded = false;
};

bool TQSingleFileSystem::BeginChange()
{
    // What a progress handler changes would not reach the rebuilt copy.
    if (FRepairing) {
        FLastError = sfeRepairRunning;
        return false;
    }
    if (FGroupDepth > 0 && FGroupFailed) {
        FLastError = sfeGroupFailed;
        return false;
    }
    if (FGroupDepth == 0) {
        FPageMaps->Trim();
        FPageManager->BeginTransaction();
        ++FTransaction;
    }
    FChangeMark = FPageManager->ChangeCount();
    return true;
}

bool TQSingleFileSystem::EndChange(bool succeeded, bool threw, bool wait)
{
    const bool changed = threw || FPageManager->ChangeCount() != FChangeMark;
    if (FGroupDepth > 0) {
        if (!succeeded && changed)
            FGroupFailed = true;
        return succeeded;
    }
    if (!succeeded) {
        if (changed)
            DiscardChanges();
        else
            FPageManager->RollbackTransaction();
        return false;
    }
    if (!FPageManager->CommitTransaction(wait)) {
        const int32_t code = FPageManager->LastError();
        DiscardChanges();
        FLastError = code;
        return false;
    }
    if (FPageManager->CheckpointDue()) {
        try {
            FPageManager->Checkpoint();
        } catch (const platform::Exception&) {
            // the journal keeps everything; the next checkpoint tries again
        }
    }
    return true;
}

// Forgets the open transaction and everything the managers hold of it: they are loaded again
// from what has landed, handles opened in the transaction are closed, and the others keep
// their files.
void TQSingleFileSystem::DiscardChanges()
{
    FPageManager->RollbackTransaction();
    for (int32_t i = FHandles.Count() - 1; i >= 0; --i) {
        auto* record = static_cast<TUserFileHandle*>(FHandles.Value(i));
        if (record->Transaction == FTransaction) {
            FHandles.DeleteAt(i);
            delete record;
        }
    }
    // The managers stay the same objects (references to them stay valid): each takes the
    // state loaded afresh, which is read completely before anything is replaced.
    TFreeSpaceManager freeSpace(*FPageManager);
    TDIRManager dir(*FPageManager, *FFreeSpace);
    ReplaceInPlace(*FFreeSpace, std::move(freeSpace));
    ReplaceInPlace(*FDIR, std::move(dir));
    FPageMaps->ClearCaches();
    for (int32_t i = 0; i < FHandles.Count(); ++i)
        FDIR->AddOpenCount(static_cast<TUserFileHandle*>(FHandles.Value(i))->ItemNo);
}

void TQSingleFileSystem::BeginGroup()
{
    CheckOpen("BeginGroup");
    if (FRepairing)
        throw platform::Exception("TQSingleFileSystem.BeginGroup - File "
            + Quoted(platform::ExtractFileName(FFileName)) + " is being rebuilt: nothing can be changed.");
    if (FGroupDepth == 0) {
        FGroupFailed = false;
        FPageMaps->Trim();
        FPageManager->BeginTransaction();
        ++FTransaction;
    }
    ++FGroupDepth;
}

bool TQSingleFileSystem::CommitGroup()
{
    if (FGroupDepth == 0)
        return true;
    CheckOpen("CommitGroup");
    if (--FGroupDepth > 0)
        return !FGroupFailed;
    FLastError = 0;
    if (FGroupFailed) {
        DiscardChanges();
        FGroupFailed = false;
        FLastError = sfeGroupFailed;
        return false;
    }
    FChangeMark = FPageManager->ChangeCount();
    return EndChange(true, false);
}

void TQSingleFileSystem::AbortGroup()
{
    // A closed object has no group left to discard.
    if (FGroupDepth == 0 || !IsOpen())
        return;
    FGroupFailed = true;
    if (--FGroupDepth > 0)
        return;
    DiscardChanges();
    FGroupFailed = false;
}

TQSFSGroup::TQSFSGroup(TQSingleFileSystem& fs)
    : FFS(fs)
{
    FFS.BeginGroup();
}

TQSFSGroup::~TQSFSGroup()
{
    if (!FOpen)
        return;
    try {
        FFS.AbortGroup();
    } catch (...) {
        // a destructor does not raise; the container discards the group when it closes
    }
}

bool TQSFSGroup::Commit()
{
    FOpen = false;
    return FFS.CommitGroup();
}

// ---------------------------------------------------------------------------------------------
// Construction

TQSingleFileSystem::TQSingleFileSystem(const std::string& fileName, uint16_t mode, bool inMemory,
    const std::string& password, const std::string& question, const std::string& answer, int32_t pageSize,
    int32_t pagesPerExtent, int64_t partSize)
    : FHandles(0, 10, 1000)
    , FPassword(password)
    , FFileName(fileName)
    , FInMemory(inMemory)
    , FFlushPolicy(DefaultQSFSFlushPolicy())
{
    Guarded("Create", [&] { Open(mode, question, answer, pageSize, pagesPerExtent, partSize, false); });
}

TQSingleFileSystem::TQSingleFileSystem(
    TSalvage, const std::string& fileName, const std::string& password, bool inMemory)
    : FHandles(0, 10, 1000)
    , FPassword(password)
    , FFileName(fileName)
    , FInMemory(inMemory)
    , FFlushPolicy(DefaultQSFSFlushPolicy())
{
    Guarded("Create", [&] {
        // The key checksum decides; the directory is only looked at when it can be read.
        TPageFileManager probe = ProbePages(fileName);
        if (probe.Header().Encrypted()) {
            std::string key;
            if (!CheckPasswordBlock(probe.Header().PasswordBlock(), password, key)
                || !FirstDirectoryPageSane(probe, key))
                throw platform::Exception(
                    "TQSingleFileSystem.Create - invalid password specified, file name = " + Quoted(fileName));
        }
        Open(2, {}, {}, MinPageSize(), 1, -1, true);
    });
}

std::unique_ptr<TQSingleFileSystem> TQSingleFileSystem::OpenForRepair(
    const std::string& fileName, const std::string& password, bool inMemory)
{
    return std::unique_ptr<TQSingleFileSystem>(
        new TQSingleFileSystem(TSalvage {}, fileName, password, inMemory));
}

void TQSingleFileSystem::Open(uint16_t mode, const std::string& question, const std::string& answer,
    int32_t pageSize, int32_t pagesPerExtent, int64_t partSize, bool salvage)
{
    // A rebuilt container's lock is held already (FLockHolder): a second one would be refused.
    FPageManager = std::make_unique<TPageFileManager>(FFileName, mode, FPassword, question, answer, FInMemory,
        pageSize, pagesPerExtent, partSize, FLockHolder == nullptr, salvage);
    // The password is checked on the container as its journal leaves it.
    if (mode != QSFSModeCreate && !salvage && !PasswordFits(*FPageManager, FPassword)) {
        FPageManager.reset();
        throw platform::Exception(
            "TQSingleFileSystem.Create - invalid password specified, file name = " + Quoted(FFileName));
    }
    FPageManager->SetFlushPolicy(FFlushPolicy);
    try {
        CreateManagers(salvage);
    } catch (...) {
        ReleaseManagers();
        throw;
    }
}

void TQSingleFileSystem::CreateManagers(bool salvage)
{
    FSalvageLog.clear();
    FFreeSpace = std::make_unique<TFreeSpaceManager>(*FPageManager, salvage);
    FDIR = std::make_unique<TDIRManager>(*FPageManager, *FFreeSpace, salvage, &FSalvageLog);
    FPageMaps = std::make_unique<TUserFilePageMapManager>(*FPageManager, *FFreeSpace);
    FPageManager->SetPagesInUse([this] { return FFreeSpace->HighestPageInUse() + 1; });
    FReadOnly = FPageManager->ReadOnly();
    FExclusive = FPageManager->Exclusive();
    if (!FPageManager->Header().Encrypted())
        FPassword.clear();
    if (salvage)
        SalvageFreeSpace();
}
// Marks every page the directory and the page maps name, and rebuilds the bitmaps from them.
void TQSingleFileSystem::SalvageFreeSpace()
{
    const int32_t total = FPageManager->Header().TotalPages();
    std::vector<bool> inUse(static_cast<size_t>(total), false);
    auto mark = [&inUse, total](int32_t page) {
        if (page > 0 && page < total)
            inUse[static_cast<size_t>(page)] = true;
    };
    const TIntegerArray& dirPages = FDIR->DirPages();
    for (int32_t i = 0; i < dirPages.Count(); ++i)
        mark(dirPages[i]);
    for (int32_t no = 0; no < FDIR->ItemCount(); ++no) {
        const TDIRItem item = FDIR->ReadItem(no);
        if (item.Deleted || item.IsDirectory || item.FirstMapPageNo == -1)
            continue;
        try {
            TIntegerArray* maps = nullptr;
            TIntegerArray* data = nullptr;
            FPageMaps->GetMaps(item, maps, data);
            for (int32_t i = 0; i < maps->Count(); ++i)
                mark((*maps)[i]);
            for (int32_t i = 0; i < data->Count(); ++i)
                mark((*data)[i]);
        } catch (const std::exception&) {
            FSalvageLog
                += "File " + Quoted(Shown(FDIR->GetFullPath(no))) + ": its page map cannot be read." + CRLF;
        }
    }
    FFreeSpace->Rebuild(inUse);
}

void TQSingleFileSystem::ReleaseManagers()
{
    for (int32_t i = 0; i < FHandles.Count(); ++i)
        delete static_cast<TUserFileHandle*>(FHandles.Value(i));
    FHandles.SetSize(0);
    FPageMaps.reset();
    FDIR.reset();
    FFreeSpace.reset();
    FPageManager.reset();
}

void TQSingleFileSystem::CheckOpen(const char* method) const
{
    if (!IsOpen())
        throw platform::Exception(std::string("TQSingleFileSystem.") + method + " - File "
            + Quoted(platform::ExtractFileName(FFileName)) + " is not open: " + FShutReason);
}

void TQSingleFileSystem::Shut(const std::string& reason)
{
    ReleaseManagers();
    FLockHolder.reset();
    FShutReason = reason;
    FGroupDepth = 0;
    FGroupFailed = false;
}

TPageFileManager& TQSingleFileSystem::PageManager()
{
    CheckOpen("PageManager");
    return *FPageManager;
}

TFreeSpaceManager& TQSingleFileSystem::FreeSpaceManager()
{
    CheckOpen("FreeSpaceManager");
    return *FFreeSpace;
}

TDIRManager& TQSingleFileSystem::DIRManager()
{
    CheckOpen("DIRManager");
    return *FDIR;
}

TUserFilePageMapManager& TQSingleFileSystem::PageMapManager()
{
    CheckOpen("PageMapManager");
    return *FPageMaps;
}

TQSingleFileSystem::~TQSingleFileSystem()
{
    try {
        if (FPageManager) {
            // A group still open is discarded; everything that landed goes into place.
            FPageManager->RollbackTransaction();
            FPageManager->CloseJournal();
        }
    } catch (...) {
        // the journal stays and is applied when the container opens again
    }
    ReleaseManagers();
}

void TQSingleFileSystem::SetFlushPolicy(TQSFSFlushPolicy policy)
{
    CheckOpen("SetFlushPolicy");
    FFlushPolicy = policy;
    FPageManager->SetFlushPolicy(policy);
}

bool TQSingleFileSystem::IsEncrypted() const
{
    CheckOpen("IsEncrypted");
    return FPageManager->Header().Encrypted();
}

int64_t TQSingleFileSystem::GetContainerSize() const
{
    CheckOpen("GetContainerSize");
    return FPageManager->File().GetSize();
}

void TQSingleFileSystem::Flush()
{
    CheckOpen("Flush");
    FPageManager->Flush();
}

void TQSingleFileSystem::Checkpoint()
{
    CheckOpen("Checkpoint");
    if (FGroupDepth == 0)
        FPageManager->Checkpoint();
}

void TQSingleFileSystem::DiskFull()
{
    if (OnDiskFull)
        OnDiskFull(*this);
}

// ---------------------------------------------------------------------------------------------
// Passwords

// Under a wrong key the deciphered first directory page is noise: the used slots do not hold
// items and the unused ones are not zero. A page that cannot be read says nothing about the
// password: that is damage, and the directory reports it.
bool TQSingleFileSystem::FirstDirectoryPageSane(TPageFileManager& pages, const std::string& key)
{
    const TQSFSHeader& header = pages.Header();
    if (header.DirPageCount() == 0)
        return true;
    const int32_t perPage = pages.PageDataSize() / QSFSDirItemSize;
    TPageRecord page;
    InitPageRecord(page, perPage * QSFSDirItemSize);
    bool read = false;
    try {
        read
            = pages.ReadPage(page, header.FirstDirPage(), false, key, perPage * QSFSDirItemSize, ptDirectory);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read)
        return true;
    const int32_t items = header.DirItemCount();
    for (int32_t s = 0; s < perPage; ++s) {
        const uint8_t* bytes = page.Data + static_cast<size_t>(s) * QSFSDirItemSize;
        if (s < items) {
            if (!TDIRItem::Plausible(bytes, items))
                return false;
        } else {
            for (int32_t i = 0; i < QSFSDirItemSize; ++i)
                if (bytes[i] != 0)
                    return false;
        }
    }
    return true;
}

bool TQSingleFileSystem::PasswordFits(TPageFileManager& pages, const std::string& password)
{
    if (!pages.Header().Encrypted())
        return true;
    std::string key;
    if (!CheckPasswordBlock(pages.Header().PasswordBlock(), password, key))
        return false;
    return FirstDirectoryPageSane(pages, key);
}

bool TQSingleFileSystem::CheckContainerPassword(const std::string& fileName, const std::string& password)
{
    return Guarded("CheckContainerPassword", [&] {
        TPageFileManager pages = ProbePages(fileName);
        return PasswordFits(pages, password);
    });
}

bool TQSingleFileSystem::PasswordOpens(const std::string& password) const
{
    if (FPageManager == nullptr)
        return false;
    if (!IsEncrypted())
        return true;
    std::string key;
    const bool opens
        = CheckPasswordBlock(FPageManager->Header().PasswordBlock(), password, key) && key == FPageManager->Key();
    std::fill(key.begin(), key.end(), '\0');
    return opens;
}

bool TQSingleFileSystem::IsContainerEncrypted(const std::string& fileName)
{
    return Guarded("IsContainerEncrypted", [&] { return ProbePages(fileName).Header().Encrypted(); });
}

void TQSingleFileSystem::AskPassword(const std::string& fileName, std::string& password, bool& cancel)
{
    if (OnPassword) {
        OnPassword(*this, fileName, password, cancel);
        return;
    }
    std::string text = Shown(password);
    cancel = !platform::InputText("Password for " + Quoted(Shown(fileName)), "Enter password: ", text);
    if (!cancel) {
        if (platform::IsCp1252Text(text))
            password = platform::Utf8ToCp1252(text);
        else
            cancel = true; // no such password can exist in the container
    }
}

// ---------------------------------------------------------------------------------------------
// Handles

TUserFileHandle* TQSingleFileSystem::FindHandle(int32_t handle) const
{
    return static_cast<TUserFileHandle*>(FHandles.Find(handle));
}

const TUserFileHandle* TQSingleFileSystem::Handle(int32_t handle) const
{
    return FindHandle(handle);
}

const std::string& TQSingleFileSystem::PageKey(const TUserFileHandle& handle, const TDIRItem& item) const
{
    static const std::string none;
    if (item.HasPassword)
        return handle.Key;
    return FPageManager->Header().Encrypted() ? FPageManager->Key() : none;
}

uint8_t TQSingleFileSystem::PageEncryption(const TDIRItem& item) const
{
    return item.HasPassword || FPageManager->Header().Encrypted() ? etRijndael : etNone;
}

// ---------------------------------------------------------------------------------------------
// Inner files

// An item that is not open, and a folder only when it holds nothing: its items would be left
// without a way to reach them.
bool TQSingleFileSystem::Removable(int32_t itemNo) const
{
    return FDIR->OpenCount(itemNo) == 0 && !(FDIR->ReadItem(itemNo).IsDirectory && FDIR->HasChildren(itemNo));
}

// Marks the item deleted and gives its pages back.
void TQSingleFileSystem::RemoveItem(int32_t itemNo)
{
    TDIRItem item = FDIR->ReadItem(itemNo);
    const uint64_t now = NowAsFileTime();
    item.Deleted = true;
    item.LastWriteTime = now;
    item.LastAccessTime = now;
    auto commit = [&](TDIRItem& changed) {
        changed.Size = 0;
        changed.FirstMapPageNo = -1;
        FDIR->WriteItem(itemNo, changed);
    };
    if (item.FirstMapPageNo != -1) {
        TIntegerArray* maps = nullptr;
        TIntegerArray* data = nullptr;
        FPageMaps->GetMaps(item, maps, data);
        FPageMaps->DeletePagesFromEOF(item, data->Count(), commit);
    } else {
        commit(item);
    }
}

// Creates the item of a new inner file, deleting an old one of that path first.
int32_t TQSingleFileSystem::CreateFileItem(const std::string& path, const std::string& password,
    const std::string& question, const std::string& answer)
{
    // A name the new file could not take leaves the file that path reaches as it is.
    if (!StorableLastName(path)) {
        FLastError = sfeFileOpen;
        return FLastError;
    }
    const int32_t existing = FDIR->ResolvePath(path);
    if (existing >= 0) {
        if (!Removable(existing))
            return sfeFileInUse;
        RemoveItem(existing);
    }
    const int32_t itemNo = FDIR->CreateFileItem(path, password, question, answer);
    if (itemNo < 0) {
        FLastError = FDIR->LastError() != 0 ? FDIR->LastError() : sfeFileOpen;
        if (FLastError == sfeDiskFull)
            DiskFull();
        return FLastError;
    }
    return itemNo;
}

int32_t TQSingleFileSystem::FileCreate(const std::string& path, const std::string& password,
    const std::string& question, const std::string& answer)
{
    CheckOpen("FileCreate");
    FLastError = 0;
    return Guarded("FileCreate", [&]() -> int32_t {
        TChange change(*this);
        if (!change.Started())
            return FLastError;
        const int32_t itemNo = CreateFileItem(path, password, question, answer);
        if (itemNo < 0) {
            change.Failed(itemNo);
            return itemNo;
        }
        if (!change.Done())
            return FLastError;
        return itemNo;
    });
}

int32_t TQSingleFileSystem::FileOpen(const std::string& path, int32_t mode, const std::string& password,
    const std::string& question, const std::string& answer)
{
    CheckOpen("FileOpen");
    FLastError = 0;
    return Guarded("FileOpen", [&]() -> int32_t {
        std::string given = password;
        TChange change(*this);
        if (!change.Started())
            return FLastError;
        if (mode == QSFSModeCreate) {
            // A file that cannot be replaced is not opened with its old content instead.
            const int32_t created = CreateFileItem(path, password, question, answer);
            if (created < 0) {
                change.Failed(created);
                return created;
            }
        } else {
            const int32_t itemNo = FDIR->ResolvePath(path);
            if (itemNo >= 0 && !FDIR->CheckItemPassword(path, given)) {
                bool cancel = true;
                do {
                    AskPassword(path, given, cancel);
                } while (!cancel && !FDIR->CheckItemPassword(path, given));
                if (!FDIR->CheckItemPassword(path, given)) {
                    change.Failed(sfeFileOpen);
                    return sfeFileOpen;
                }
            }
            // An exclusive handle shares its file with no other handle, whichever came first.
            const bool exclusive = (mode & QSFSModeExclusive) != 0;
            for (int32_t i = 0; itemNo >= 0 && i < FHandles.Count(); ++i) {
                const auto* other = static_cast<const TUserFileHandle*>(FHandles.Value(i));
                const bool otherExclusive = other->Mode != QSFSModeCreate && (other->Mode & QSFSModeExclusive) != 0;
                if (other->ItemNo == itemNo && (exclusive || otherExclusive)) {
                    change.Failed(sfeFileInUse);
                    return sfeFileInUse;
                }
            }
        }
        std::string key;
        const int32_t itemNo = FDIR->OpenFileItem(path, given, key);
        if (itemNo < 0) {
            change.Failed(sfeFileOpen);
            return sfeFileOpen;
        }
        auto* record = new TUserFileHandle {itemNo, 0, mode, std::move(key), FTransaction};
        const int32_t handle = FHandles.NextID();
        FHandles.Add(handle, record);
        // Opening an existing file changes its access time only: that goes to the device with
        // the next change that waits for it, an open never waits.
        if (!change.Done(mode == QSFSModeCreate))
            return FLastError; // the handle went with the transaction
        return handle;
    });
}

void TQSingleFileSystem::FileClose(int32_t handle)
{
    TUserFileHandle* record = FindHandle(handle);
    if (record == nullptr)
        return;
    FDIR->CloseFileItem(record->ItemNo);
    FHandles.Delete(handle);
    delete record;
}

int64_t TQSingleFileSystem::FileRead(int32_t handle, void* buffer, int64_t count)
{
    FLastError = 0;
    TUserFileHandle* record = FindHandle(handle);
    if (record == nullptr) {
        FLastError = sfeInvalidHandle;
        return 0;
    }
    return Guarded("FileRead", [&]() -> int64_t {
        TDIRItem item = FDIR->ReadItem(record->ItemNo);
        const int64_t n = std::min(count, item.Size - record->Position);
        if (n <= 0)
            return 0;
        FPageMaps->Trim();
        TIntegerArray pages(0, 10, 25);
        FPageMaps->GetPagesForRange(item, false, pages, n, record->Position);
        const int32_t d = FPageManager->PageDataSize();
        const int64_t needed = (record->Position + n - 1) / d - record->Position / d + 1;
        if (pages.Count() < needed)
            throw platform::Exception("TQSingleFileSystem.FileRead - no pages were found by UFM.");
        FPageBuffer.resize(static_cast<size_t>(d));
        const std::string& key = PageKey(*record, item);
        TPageRecord page;
        page.Data = FPageBuffer.data();
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        // The data pages of a file mostly follow each other: a read of several takes them in
        // few calls, and reads ahead no more bytes in all than its pages hold.
        std::optional<TPageReadAhead> ahead;
        const int64_t span = static_cast<int64_t>(pages.Count()) * FPageManager->PageSize();
        if (pages.Count() > 1)
            ahead.emplace(*FPageManager, std::min<int64_t>(span, 1 << 20), span);
        for (int32_t i = 0; i < pages.Count() && done < n; ++i) {
            const int64_t start = i == 0 ? record->Position % d : 0;
            const int64_t take = std::min(n - done, d - start);
            if (!FPageManager->ReadPage(page, pages[i], false, key, d, ptData)) {
                FLastError = FPageManager->LastError();
                break;
            }
            std::memcpy(out + done, page.Data + start, static_cast<size_t>(take));
            done += take;
        }
        record->Position += done;
        return done;
    });
}

// Writes zero pages for the data pages from index first to before last, which a growth added
// in front of the written range.
bool TQSingleFileSystem::WriteGap(const TDIRItem& item, int32_t first, int32_t last)
{
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    FPageMaps->GetMaps(item, maps, data);
    TPageRecord page;
    InitPageRecord(page, FPageManager->PageDataSize());
    for (int32_t i = first; i < last && i < data->Count(); ++i) {
        page.PageType = ptData;
        page.EncryptionType = etNone;
        std::fill(page.Buffer.begin(), page.Buffer.end(), 0);
        if (!FPageManager->WritePage(page, (*data)[i], {}, -1)) {
            FLastError = FPageManager->LastError();
            return false;
        }
    }
    return true;
}

// The bytes of the last page behind the end of the file may still hold what a shrink cut off;
// before the file grows over them they become zeros.
bool TQSingleFileSystem::ZeroTail(const TUserFileHandle& handle, const TDIRItem& item, int64_t end)
{
    const int32_t d = FPageManager->PageDataSize();
    const int64_t start = item.Size % d;
    if (start == 0 || end <= item.Size || item.FirstMapPageNo == -1)
        return true;
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    FPageMaps->GetMaps(item, maps, data);
    const auto index = static_cast<int32_t>(item.Size / d);
    if (index >= data->Count())
        return true;
    const std::string& key = PageKey(handle, item);
    FPageBuffer.resize(static_cast<size_t>(d));
    TPageRecord page;
    page.Data = FPageBuffer.data();
    const int32_t pageNo = (*data)[index];
    if (!FPageManager->ReadPage(page, pageNo, false, key, d, ptData)) {
        FLastError = FPageManager->LastError();
        return false;
    }
    const int64_t stop = std::min<int64_t>(d, start + (end - item.Size));
    std::memset(page.Data + start, 0, static_cast<size_t>(stop - start));
    page.EncryptionType = PageEncryption(item);
    if (!FPageManager->WritePage(page, pageNo, key, d)) {
        FLastError = FPageManager->LastError();
        return false;
    }
    return true;
}

int64_t TQSingleFileSystem::FileWrite(int32_t handle, const void* buffer, int64_t count)
{
    FLastError = 0;
    TUserFileHandle* record = FindHandle(handle);
    if (record == nullptr) {
        FLastError = sfeInvalidHandle;
        return 0;
    }
    if (count <= 0)
        return 0;
    return Guarded("FileWrite", [&]() -> int64_t {
        TChange change(*this);
        if (!change.Started())
            return 0;
        auto fail = [&](int32_t code) -> int64_t {
            if (code == sfeDiskFull)
                DiskFull();
            change.Failed(code != 0 ? code : sfeWriteData);
            return 0;
        };
        if (FReadOnly)
            return fail(sfeWriteHeader);
        TDIRItem item = FDIR->ReadItem(record->ItemNo);
        const int64_t position = record->Position;
        if (!ZeroTail(*record, item, position))
            return fail(FLastError);
        // Pages the growth adds are written here once, not zero-filled first: those this write
        // covers with their new content, those of a gap before it as zeros.
        TIntegerArray pages(0, 10, 25);
        int32_t firstNew = 0;
        if (!FPageMaps->GetPagesForRange(item, true, pages, count, position, false, &firstNew))
            return fail(FPageMaps->LastError() != 0 ? FPageMaps->LastError() : sfeDiskFull);
        const int32_t d = FPageManager->PageDataSize();
        const auto firstIndex = static_cast<int32_t>(position / d);
        const int64_t needed = (position + count - 1) / d - position / d + 1;
        if (pages.Count() != needed)
            return fail(sfeMapsFailed);
        if (firstNew < firstIndex && !WriteGap(item, firstNew, firstIndex))
            return fail(FLastError);
        FPageBuffer.resize(static_cast<size_t>(d));
        const std::string& key = PageKey(*record, item);
        TPageRecord page;
        page.Data = FPageBuffer.data();
        const auto* in = static_cast<const uint8_t*>(buffer);
        int64_t done = 0;
        for (int32_t i = 0; i < pages.Count(); ++i) {
            const int64_t start = i == 0 ? position % d : 0;
            const int64_t take = std::min(count - done, d - start);
            if (firstIndex + i >= firstNew) {
                if (start > 0 || take < d)
                    std::fill(FPageBuffer.begin(), FPageBuffer.end(), 0);
            } else if ((start > 0 || take < d) && !FPageManager->ReadPage(page, pages[i], false, key, d, ptData)) {
                return fail(FPageManager->LastError());
            }
            std::memcpy(page.Data + start, in + done, static_cast<size_t>(take));
            page.Link = -1;
            page.PageType = ptData;
            page.ChecksumType = ckXor;
            page.EncryptionType = PageEncryption(item);
            if (!FPageManager->WritePage(page, pages[i], key, d))
                return fail(FPageManager->LastError());
            done += take;
        }
        if (position + count > item.Size || item.Size == 0)
            item.Size = position + count;
        item.LastWriteTime = NowAsFileTime();
        FDIR->WriteItem(record->ItemNo, item);
        if (!change.Done())
            return 0;
        record->Position = position + count;
        return count;
    });
}

int64_t TQSingleFileSystem::FileSeek(int32_t handle, int32_t origin, int64_t offset)
{
    TUserFileHandle* record = FindHandle(handle);
    if (record == nullptr)
        return 0;
    int64_t base = 0;
    switch (origin) {
    case soFromBeginning:
        break;
    case soFromCurrent:
        base = record->Position;
        break;
    case soFromEnd:
        base = FDIR->ReadItem(record->ItemNo).Size;
        break;
    default:
        return record->Position;
    }
    // A position before the start or beyond the 64-bit range is refused.
    int64_t position;
    if (__builtin_add_overflow(base, offset, &position) || position < 0)
        return -1;
    record->Position = position;
    return position;
}

int64_t TQSingleFileSystem::FileSetSize(int32_t handle, int64_t size)
{
    FLastError = 0;
    TUserFileHandle* record = FindHandle(handle);
    if (record == nullptr) {
        FLastError = sfeInvalidHandle;
        return sfeInvalidHandle;
    }
    if (size < 0)
        throw platform::ERangeError("TQSingleFileSystem.FileSetSize - negative size");
    return Guarded("FileSetSize", [&]() -> int64_t {
        TChange change(*this);
        if (!change.Started())
            return FLastError;
        auto fail = [&](int32_t code) -> int64_t {
            if (code == sfeDiskFull)
                DiskFull();
            change.Failed(code != 0 ? code : sfeWriteData);
            return FLastError;
        };
        if (FReadOnly)
            return fail(sfeWriteHeader);
        const int32_t itemNo = record->ItemNo;
        TDIRItem item = FDIR->ReadItem(itemNo);
        if (!ZeroTail(*record, item, size))
            return fail(FLastError);
        bool written = false;
        auto commit = [&](TDIRItem& changed) {
            changed.Size = size;
            changed.LastWriteTime = NowAsFileTime();
            FDIR->WriteItem(itemNo, changed);
            written = true;
        };
        if (!FPageMaps->SetFileSize(item, true, size, commit))
            return fail(FPageMaps->LastError() != 0 ? FPageMaps->LastError() : sfeDiskFull);
        if (!written)
            commit(item);
        if (!change.Done())
            return FLastError;
        record->Position = size;
        return size;
    });
}

bool TQSingleFileSystem::DeleteFile(const std::string& path)
{
    CheckOpen("DeleteFile");
    FLastError = 0;
    return Guarded("DeleteFile", [&] {
        TChange change(*this);
        if (!change.Started())
            return false;
        const int32_t itemNo = FDIR->ResolvePath(path);
        if (itemNo < 0 || !Removable(itemNo)) {
            change.Failed(itemNo < 0 ? sfeFileOpen : sfeFileInUse);
            return false;
        }
        RemoveItem(itemNo);
        return change.Done();
    });
}

bool TQSingleFileSystem::RenameFile(const std::string& oldPath, const std::string& newPath)
{
    CheckOpen("RenameFile");
    FLastError = 0;
    return Guarded("RenameFile", [&] {
        TChange change(*this);
        if (!change.Started())
            return false;
        if (!FDIR->RenameItem(oldPath, newPath)) {
            change.Failed(sfeFileOpen);
            return false;
        }
        return change.Done();
    });
}

bool TQSingleFileSystem::FileExists(const std::string& path) const
{
    CheckOpen("FileExists");
    return FDIR->ResolvePath(path) >= 0;
}

bool TQSingleFileSystem::ForceDirectories(const std::string& path)
{
    CheckOpen("ForceDirectories");
    FLastError = 0;
    return Guarded("ForceDirectories", [&] {
        TChange change(*this);
        if (!change.Started())
            return false;
        if (!FDIR->ForceDirectories(path)) {
            const int32_t code = FDIR->LastError() != 0 ? FDIR->LastError() : sfeFileOpen;
            if (code == sfeDiskFull)
                DiskFull();
            change.Failed(code);
            return false;
        }
        return change.Done();
    });
}

bool TQSingleFileSystem::DirectoryExists(const std::string& path)
{
    CheckOpen("DirectoryExists");
    return FDIR->DirectoryExists(path);
}

int32_t TQSingleFileSystem::FindFirst(const std::string& path, int32_t attributes, TSearchRec& rec)
{
    CheckOpen("FindFirst");
    return FDIR->FindFirst(path, attributes, rec);
}

int32_t TQSingleFileSystem::FindNext(TSearchRec& rec)
{
    CheckOpen("FindNext");
    return FDIR->FindNext(rec);
}

void TQSingleFileSystem::FindClose(TSearchRec& rec)
{
    // A closed object holds no search any more.
    if (IsOpen())
        FDIR->FindClose(rec);
}

// ---------------------------------------------------------------------------------------------
// Repair and compaction

bool TQSingleFileSystem::RepairFile(std::string& log, bool strict)
{
    return RepairFile(log, strict, false, {}, {}, {});
}

void TQSingleFileSystem::LeaveOut(const std::string& path)
{
    const std::string shown = Shown(path);
    if (std::find(FLeftOut.begin(), FLeftOut.end(), shown) == FLeftOut.end())
        FLeftOut.push_back(shown);
}

bool TQSingleFileSystem::CopyParentFolder(TQSingleFileSystem& copy, int32_t folderNo, std::string& log)
{
    const std::string path = FDIR->GetFullPath(folderNo, true);
    try {
        copy.ForceDirectories(path);
    } catch (const std::exception& error) {
        log += "Directory #" + std::to_string(folderNo) + ": " + Quoted(Shown(path))
            + " deleted. Error: " + CRLF + error.what() + CRLF;
        LeaveOut(path);
        return false;
    }
    if (!copy.DirectoryExists(path)) {
        log += "Directory " + Quoted(Shown(path)) + " deleted. " + CRLF;
        LeaveOut(path);
        return false;
    }
    return true;
}

void TQSingleFileSystem::CopyOutOfSpace(int32_t code)
{
    FLastError = code != 0 ? code : sfeDiskFull;
    DiskFull();
    throw platform::Exception("Not enough space");
}

bool TQSingleFileSystem::CopyFileItem(TQSingleFileSystem& copy, int32_t itemNo, const std::string& path,
    bool strict, bool changePassword, const std::string& newPassword, std::string& log)
{
    const TDIRItem item = FDIR->ReadItem(itemNo);
    const std::string shown = Quoted(Shown(path));
    const int32_t copyNo = copy.FDIR->CreateFileItem(path, {}, {}, {});
    if (copyNo < 0) {
        if (copy.FDIR->LastError() == sfeDiskFull)
            CopyOutOfSpace(sfeDiskFull);
        log += "File " + shown + " deleted. " + CRLF;
        LeaveOut(path);
        return true;
    }
    TDIRItem target = copy.FDIR->ReadItem(copyNo);
    target.PasswordBlock = item.PasswordBlock;
    target.HasPassword = item.HasPassword;
    target.Attributes = item.Attributes;
    target.CreationTime = item.CreationTime;
    target.LastWriteTime = item.LastWriteTime;
    target.LastAccessTime = item.LastAccessTime;
    copy.FDIR->WriteItem(copyNo, target);

    const int32_t d = FPageManager->PageDataSize();
    const int32_t n = FPageMaps->PagesForSize(item.Size);
    // Pages travel as stored, with their own encryption byte, so the copy (which keeps the
    // master key) reads every page as the original did. Only a new password makes the pages
    // of the container's key pass through in clear.
    const bool rekey = changePassword && !item.HasPassword;
    const bool decipher = rekey && FPageManager->Header().Encrypted();
    const bool encipher = rekey && !newPassword.empty();
    TIntegerArray source(0, 10, 25);
    bool usable = true;
    if (n > 0) {
        try {
            TIntegerArray* maps = nullptr;
            TIntegerArray* data = nullptr;
            FPageMaps->GetMaps(item, maps, data);
            for (int32_t i = 0; i < std::min(n, data->Count()); ++i)
                source.Add((*data)[i]);
        } catch (const std::exception&) {
            usable = false;
        }
        if (source.Count() < n)
            usable = false;
    }
    TIntegerArray pages(0, 10, 25);
    if (usable && n > 0) {
        if (!copy.FPageMaps->SetFileSize(target, false, item.Size))
            CopyOutOfSpace(copy.FPageMaps->LastError());
        target.Size = item.Size;
        copy.FDIR->WriteItem(copyNo, target);
        TIntegerArray* maps = nullptr;
        TIntegerArray* data = nullptr;
        copy.FPageMaps->GetMaps(target, maps, data);
        for (int32_t i = 0; i < data->Count(); ++i)
            pages.Add((*data)[i]);
    }
    bool dropped = !usable;
    if (!usable)
        log += "File " + shown + ": its page map cannot be read. " + CRLF;
    std::vector<uint8_t> buffer(static_cast<size_t>(d));
    TPageRecord page;
    page.Data = buffer.data();
    for (int32_t i = 0; usable && i < n; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0);
        bool read = false;
        int32_t code = 0;
        try {
            read = FPageManager->ReadPage(page, source[i], !decipher, {}, d, ptData);
            code = FPageManager->LastError();
        } catch (const std::exception&) {
            code = sfeReadFailed;
        }
        // A page read as stored that names no known cipher, or a cipher without a key, cannot
        // be read back either.
        const bool keyless = page.EncryptionType == etRijndael && !item.HasPassword && !FPageManager->Header().Encrypted();
        if (read && (page.EncryptionType > etRijndael || keyless)) {
            read = false;
            code = sfeDecipher;
        }
        if (!read) {
            // The page is named in every mode: a damaged page never passes silently.
            log += "File " + shown + ": page " + std::to_string(i) + " is damaged (error "
                + std::to_string(code) + ")" + (strict ? "." : "; copied as read.") + " " + CRLF;
            if (strict) {
                dropped = true;
                break;
            }
            // Copied as read, it becomes a page the copy can read: its bytes as they are, under
            // the encryption its file's pages have (nothing read is zeros in clear).
            const bool nothingRead = code == sfeReadHeader || code == sfeReadFailed;
            page.EncryptionType = nothingRead || rekey ? static_cast<uint8_t>(etNone) : PageEncryption(item);
        }
        // With a new password every page under the container's key takes the copy's key (or
        // none): read in clear above, enciphered here.
        if (rekey && read) {
            page.EncryptionType = encipher ? etRijndael : etNone;
            if (encipher && !copy.FPageManager->EncodeBuffer(page.Data, d, copy.FPageManager->Key(), etRijndael))
                throw platform::Exception("TQSingleFileSystem.RepairFile - a page cannot be enciphered.");
        }
        page.Link = -1;
        page.PageType = ptData;
        page.ChecksumType = ckXor;
        if (!copy.FPageManager->WritePage(page, pages[i], {}, d, true))
            CopyOutOfSpace(copy.FPageManager->LastError());
    }
    if (dropped) {
        log += "File " + shown + " deleted. " + CRLF;
        LeaveOut(path);
        copy.DeleteFile(path);
        return true;
    }
    target.Size = item.Size;
    copy.FDIR->WriteItem(copyNo, target);
    if (strict && copy.FDIR->ReadItem(copyNo).Size != item.Size)
        throw platform::Exception("");
    return true;
}

bool TQSingleFileSystem::RepairFile(std::string& log, bool strict, bool changePassword,
    const std::string& newPassword, const std::string& newQuestion, const std::string& newAnswer)
{
    CheckOpen("RepairFile");
    const std::string currentDir = platform::GetCurrentDir();
    log.clear();
    const char* refusal = FRepairing ? "The file is being rebuilt already."
        : FInMemory                  ? "A container in memory is not rebuilt."
        : FReadOnly                  ? "The file is read-only: it cannot be rebuilt."
        : FGroupDepth > 0            ? "A group of changes is open: the file cannot be rebuilt."
                                     : nullptr;
    if (refusal != nullptr) {
        log = std::string(refusal) + CRLF;
        return false;
    }
    FCancel = false;
    const int64_t free = FPageManager->GetFreeSpace();
    if (free != 0 && free < GetContainerSize()) {
        log = "Not enough space.";
        try {
            DiskFull();
        } catch (...) {
            // the handler's failure changes nothing here
        }
        return false;
    }
    FLastError = 0;
    FLeftOut.clear();
    FLastBackupFileName.clear();
    log = FSalvageLog;
    // What a salvage open could not find is left out as well.
    const bool salvaged = !FSalvageLog.empty();
    // Reached through a link, the container is rebuilt in the place of the file the link
    // names; the link stays as it is.
    const std::string target = LinkTarget(FFileName, FPageManager->File());
    if (target.empty()) {
        log += std::string("The file is reached through a link that does not lead to all its parts: it cannot be rebuilt.")
            + CRLF;
        return false;
    }
    const std::string copyName = target + "_new";
    const int32_t pageSize = FPageManager->PageSize();
    const int32_t pagesPerExtent = FPageManager->PagesPerExtent();
    std::unique_ptr<TQSingleFileSystem> copy;
    // Until the rebuilt container is open, nothing else may change this one: it would not
    // reach the copy.
    FRepairing = true;
    struct TRepairing {
        bool& Flag;
        ~TRepairing() { Flag = false; }
    } repairing {FRepairing};
    // Also when the copy could not even be set up: its creation may have left its file.
    auto dropCopy = [&copy, &copyName] {
        if (copy)
            copy->ReleaseManagers();
        TQSFSHugeFile parts(copyName, false, false, false, -1);
        parts.DeleteAllParts();
        copy.reset();
    };
    try {
        const int32_t oldMinimum = MinPageSize();
        if (pageSize < oldMinimum)
            SetMinPageSize(pageSize);
        try {
            // A container kept in several parts keeps its part size.
            const int64_t partSize = FPageManager->File().PartCount() > 1 ? FPageManager->File().PartSize() : -1;
            copy = std::make_unique<TQSingleFileSystem>(copyName, QSFSModeCreate, false,
                changePassword ? newPassword : FPassword, changePassword ? newQuestion : std::string(),
                changePassword ? newAnswer : std::string(), pageSize, pagesPerExtent, partSize);
        } catch (...) {
            SetMinPageSize(oldMinimum);
            throw;
        }
        SetMinPageSize(oldMinimum);
        copy->SetFlushPolicy(
            FFlushPolicy == TQSFSFlushPolicy::Never ? TQSFSFlushPolicy::Never : TQSFSFlushPolicy::OnFlush);
        // The copy counts only once it is whole and in place: it needs no journal.
        copy->FPageManager->DropJournal();
        TQSFSHeader& copyHeader = copy->FPageManager->Header();
        if (!changePassword) {
            // The copy keeps the master key, so pages can travel as they are stored.
            copyHeader.SetPasswordBlock(FPageManager->Header().PasswordBlock());
            copyHeader.SetEncrypted(FPageManager->Header().Encrypted());
            copy->FPageManager->SetKey(FPageManager->Key());
        }
        copy->FPageManager->SaveHeader();

        const int32_t count = FDIR->ItemCount();
        for (int32_t e = 0; e < count; ++e) {
            if (OnProgress)
                OnProgress(*this, FCancel, static_cast<double>(e) / count * 100.0);
            if (FCancel) {
                dropCopy();
                log += std::string("RepairFile cancelled. Original file restored.") + CRLF;
                return false;
            }
            const TDIRItem item = FDIR->ReadItem(e);
            if (item.Deleted)
                continue;
            // An item whose name a path cannot take is copied under a name that reaches it.
            const std::string path = FDIR->GetFullPath(e, true);
            if (const std::string renamed = ReachableName(item.Name, e); renamed != item.Name)
                log += "Item " + Quoted(item.Name) + " is renamed " + Quoted(renamed) + "." + CRLF;
            if (item.IsDirectory) {
                CopyParentFolder(*copy, e, log);
                continue;
            }
            if (item.ParentID >= 0 && !CopyParentFolder(*copy, item.ParentID, log)) {
                LeaveOut(path);
                continue;
            }
            CopyFileItem(*copy, e, path, strict, changePassword, newPassword, log);
        }
    } catch (const std::exception& error) {
        log += std::string("Critical error occured. Original file restored.") + CRLF + error.what();
        dropCopy();
        return false;
    }
    std::vector<std::unique_ptr<TQSFSDiskFile>> oldParts;
    std::unique_ptr<TQSFSDiskFile> lock;
    bool replaced = false;
    try {
        replaced = ReplaceByCopy(*copy, target, log, changePassword, oldParts, lock);
    } catch (const std::exception& error) {
        // The old file is open again unless the failure came when it could not be.
        const bool restored = FPageManager->File().IsOpen();
        log += std::string("Critical error occured.") + (restored ? " Original file restored." : "") + CRLF
            + error.what();
        dropCopy();
        if (!restored)
            Shut(error.what());
        return false;
    }
    if (!replaced) {
        copy->ReleaseManagers();
        copy.reset();
        FLastError = sfeRenameCopy;
        return false;
    }
    copy.reset();
    if (changePassword)
        FPassword = newPassword;
    ReleaseManagers();
    // The rebuilt container is opened under the lock it had before it took the name.
    FLockHolder = std::move(lock);
    std::string reopenError;
    try {
        Open(2, {}, {}, MinPageSize(), 1, -1, false);
    } catch (const std::exception& error) {
        reopenError = error.what();
    }
    // The old container stays only as long as it holds something the new one lacks (or the
    // new one does not open), and never with its pages under a key (or none) that the
    // password change replaced: that is so whatever became of the reopening.
    const std::string backup = platform::ExtractFileName(FLastBackupFileName);
    if ((salvaged || !FLeftOut.empty() || !reopenError.empty()) && !changePassword) {
        log += "The old file is kept as " + Quoted(backup) + "." + CRLF;
    } else if (TQSFSHugeFile::DeleteChain(FLastBackupFileName, changePassword)) {
        FLastBackupFileName.clear();
    } else {
        log += "The old file " + Quoted(backup) + " cannot be deleted." + CRLF;
    }
    for (auto& part : oldParts)
        if (!QSFSScrubOpenFile(*part))
            log += "A part of the old file cannot be overwritten: " + Quoted(platform::ExtractFileName(part->FileName()))
                + "." + CRLF;
    platform::SetCurrentDir(currentDir);
    if (!reopenError.empty()) {
        log += "The file was rebuilt and is in place, but it cannot be opened again: " + reopenError + CRLF;
        Shut("it was rebuilt, but could not be opened again (" + reopenError + ")");
        FLastError = sfeFileOpen;
        return false;
    }
    FRepairing = false;
    if (OnProgress)
        OnProgress(*this, FCancel, 100.0);
    return true;
}

// Puts the flushed copy in the place of target, the container's file (the one a link names). The old container stays whole under a backup
// name ("<name>.bak<n>", its parts "<name>.bak<n>1" ...), the copy's parts take the container's
// own names, and at every moment the container's name names a whole container.
bool TQSingleFileSystem::ReplaceByCopy(TQSingleFileSystem& copy, const std::string& target, std::string& log,
    bool scrub, std::vector<std::unique_ptr<TQSFSDiskFile>>& oldParts, std::unique_ptr<TQSFSDiskFile>& lock)
{
    copy.FPageManager->Flush();
    copy.FPageManager->File().Close();
    // The copy is locked again at once, under its own name, which only this object uses: the
    // lock goes with it to the container's name, so that no other process opens the rebuilt
    // container before this object has it again.
    auto copyLock = std::make_unique<TQSFSDiskFile>(copy.FFileName, false, false, true);
    if (!copyLock->Open(false)) {
        log += "The rebuilt file " + Quoted(platform::ExtractFileName(copy.FFileName))
            + " cannot be locked. Original file restored." + CRLF;
        return false;
    }
    // Everything is in place and no journal is left: none can ever be applied to the new file.
    // The old file stays open, and so keeps its lock, until the new one has its name: another
    // process that opened it meanwhile would write into the backup.
    FPageManager->CloseJournal(scrub);
    // The file that holds the container's name between the old file and the copy.
    std::unique_ptr<TQSFSDiskFile> stagedLock;
    auto reopen = [this, &target, &stagedLock] {
        stagedLock.reset();
        FPageManager->File().Close();
        // A container that holds its lock apart holds it on the file its name names now.
        if (FLockHolder) {
            FLockHolder = std::make_unique<TQSFSDiskFile>(target, false, false, true);
            if (!FLockHolder->Open(false))
                throw platform::Exception(
                    "File " + platform::ExtractFileName(FFileName) + " cannot be locked again.");
        }
        if (!FPageManager->File().Open(false, true))
            throw platform::Exception(
                "File " + platform::ExtractFileName(FFileName) + " cannot be opened again.");
        FPageManager->ReopenJournal();
    };
    std::string backup;
    std::vector<std::string> partNames;
    std::vector<std::string> adopted;
    try {
        // "<name>.bak<n>", the first free n: a bare digit after the name would be the name of a
        // further part, which the container may need later.
        for (int number = 0;; ++number) {
            backup = target + ".bak" + std::to_string(number);
            if (!platform::FileExists(backup) && !platform::DirectoryExists(backup))
                break;
        }
        partNames.push_back(target);
        const TQSFSHugeFile& chain = FPageManager->File();
        for (int32_t i = 1; i < chain.PartCount(); ++i)
            partNames.push_back(
                platform::ExtractFilePath(target) + platform::ExtractFileName(chain.Part(i).FileName()));
        if (!TQSFSHugeFile::CopyChain(partNames, backup)) {
            for (const std::string& part : TQSFSHugeFile::ChainFiles(backup))
                QSFSDeleteFile(part);
            log += "The file cannot be kept under the backup name " + Quoted(backup)
                + ". Original file restored." + CRLF;
            reopen();
            return false;
        }
        // The old parts lose their names below, while other names (hard links) may keep them: they
        // are held open to be overwritten once the new file is in place. A part the backup shares is
        // overwritten with the backup.
        if (scrub) {
            const std::vector<std::string> backupParts = TQSFSHugeFile::ChainFiles(backup);
            for (const std::string& part : partNames) {
                if (std::any_of(backupParts.begin(), backupParts.end(),
                        [&](const std::string& kept) { return SameFile(part, kept); }))
                    continue;
                auto file = std::make_unique<TQSFSDiskFile>(part, false, false);
                if (file->Open(false))
                    oldParts.push_back(std::move(file));
                else
                    log += "A part of the old file cannot be overwritten: "
                        + Quoted(platform::ExtractFileName(part)) + "." + CRLF;
            }
        }
        // The container's name takes the backup's chain first, so that the old parts are free to be
        // replaced by the copy's.
        if (partNames.size() > 1) {
            const std::string swap = target + ".swap";
            QSFSDeleteFile(swap);
            bool staged
                = ::link(backup.c_str(), swap.c_str()) == 0 || platform::CopyFile(backup, swap, false);
            // Locked before it has the name, as the copy is: no other process opens it meanwhile.
            if (staged) {
                stagedLock = std::make_unique<TQSFSDiskFile>(swap, false, false, true);
                staged = stagedLock->Open(false);
            }
            if (!staged || !QSFSRenameFile(swap, target, true)) {
                log += "The rebuilt file cannot take the name " + Quoted(target) + ". Original file restored."
                    + CRLF;
                reopen();
                return false;
            }
        }
        // The copy's later parts take free names, or names of the old parts: never a name that
        // another file holds.
        if (!TQSFSHugeFile::AdoptChain(copy.FFileName, target, partNames, &adopted)) {
            log += "The rebuilt file cannot take the name " + Quoted(target) + ". Original file restored."
                + CRLF;
            reopen();
            return false;
        }
    } catch (const std::exception&) {
        // Once the copy's first part has the name, the copy is in place whatever failed after
        // (then the names its later parts took are not known: no old name is deleted).
        if (QSFSNameExists(copy.FFileName) || !QSFSNameExists(target)) {
            reopen();
            throw;
        }
        adopted = partNames;
    }
    for (size_t i = 1; i < partNames.size(); ++i)
        if (std::find(adopted.begin(), adopted.end(), partNames[i]) == adopted.end())
            QSFSDeleteFile(partNames[i]);
    copyLock->SetFileName(target);
    lock = std::move(copyLock);
    try {
        FPageManager->File().Close();
    } catch (const platform::Exception&) {
        // the old file is kept whole under the backup name already
    }
    FLastBackupFileName = backup;
    return true;
}

} // namespace quill
