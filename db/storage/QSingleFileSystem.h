#pragma once
// The container as its users see it: a small file system inside one file. Inner files are
// opened by path and read, written, sized and positioned through integer handles; there are
// folders, search, delete and rename, and a repair that rebuilds the whole container.
//
// Paths use '\' or '/' and are always taken from the root. Paths, names and passwords are
// Windows-1252 byte strings; the container's own file name is a UTF-8 path.
//
// Operations report failures through negative results and LastError (codes in QSFSEngine.h);
// only structural faults raise exceptions, and only platform::Exception (with its subclasses)
// leaves the container, also for damaged or hostile files.
//
// Every operation is atomic: it lands whole or not at all, also across a power cut. A write or
// size change that returns less than asked has an error code in LastError and changed nothing.
// Its changes reach the operating system (the journal beside the container) before it
// returns, so a process that is killed loses nothing that returned. When they reach the
// storage device is the flush policy: EveryChange at the end of every operation or group,
// OnFlush at Flush, close and checkpoints.
//
// A group makes several operations, on any inner files, land together or not at all:
//
//     fs.BeginGroup();
//     ... FileWrite, FileSetSize, FileCreate, DeleteFile, RenameFile ...
//     if (!fs.CommitGroup()) ... nothing of the group landed; LastError says why
//
// (or TQSFSGroup, which aborts when it goes out of scope uncommitted). Groups nest: only the
// outermost CommitGroup lands the group, with one journal write and, under EveryChange, one
// flush. An operation of the group that fails after it began to change something spoils the
// group: later changing operations are refused with sfeGroupFailed, and CommitGroup discards
// the whole group and answers false; so does an AbortGroup at any level. Operations inside a
// group see the group's own changes. Discarding a group restores every inner file, folder and
// the free space as they were; handles opened inside the group are closed by it, handles opened
// before keep their positions.
#include "db/storage/QSFSEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace quill {

// One open inner file.
struct TUserFileHandle {
    int32_t ItemNo = -1;
    int64_t Position = 0;
    int32_t Mode = 0;
    std::string Key; // the file's own page key when it has its own password
    uint64_t Transaction = 0; // the transaction that opened it
};

// A code of LastError besides those of QSFSEngine.h: a changing operation inside a group
// that an earlier failure spoiled.
constexpr int32_t sfeGroupFailed = -20;
// A changing operation while the container is being rebuilt (from a progress handler).
constexpr int32_t sfeRepairRunning = -21;

class TQSingleFileSystem;

// Progress of a repair, 0 to 100; setting cancel ends it.
using TQSFSProgressEvent = std::function<void(TQSingleFileSystem& sender, bool& cancel, double percent)>;
// No page could be allocated (code -17).
using TQSFSDiskFullEvent = std::function<void(TQSingleFileSystem& sender)>;
// The password of a protected inner file is asked for; cancel stops asking.
using TQSFSPasswordEvent = std::function<void(
    TQSingleFileSystem& sender, const std::string& fileName, std::string& password, bool& cancel)>;

class TQSingleFileSystem {
public:
    // mode 0xFFFF creates the container (replacing one of that name; in memory an empty one,
    // whatever file of that name lies on disk), other modes open it (in memory: loaded from the
    // file): read-only when (mode and 3) = 0, exclusive when (mode and 0x10) <> 0. pageSize and
    // pagesPerExtent matter only when creating; partSize -1 takes the volume's largest file
    // size. Raises platform::Exception when the container cannot be created or opened (a wrong
    // password included).
    TQSingleFileSystem(const std::string& fileName, uint16_t mode, bool inMemory, const std::string& password,
        const std::string& question, const std::string& answer, int32_t pageSize, int32_t pagesPerExtent,
        int64_t partSize = -1);
    ~TQSingleFileSystem();
    TQSingleFileSystem(const TQSingleFileSystem&) = delete;
    TQSingleFileSystem& operator=(const TQSingleFileSystem&) = delete;

    // Opens a container only to repair it: directory pages, bitmap pages and page maps that
    // cannot be read are skipped (what is lost is noted in SalvageLog and opens the repair's
    // log), nothing is written to it, and RepairFile is the only useful operation. After a
    // successful repair the object works on the rebuilt container as usual.
    static std::unique_ptr<TQSingleFileSystem> OpenForRepair(
        const std::string& fileName, const std::string& password, bool inMemory = false);

    bool IsEncrypted() const;
    int64_t GetContainerSize() const;
    // Hands every landed operation to the storage device (unless the policy is Never). A group
    // that is still open is not part of it.
    void Flush();
    // Copies every landed operation into the container file itself and starts a new journal
    // generation (also done on its own when the journal grows, and on close).
    void Checkpoint();

    // Groups (see above). CommitGroup answers false, with LastError, when the group did not
    // land; then nothing of it did.
    void BeginGroup();
    bool CommitGroup();
    void AbortGroup();
    int32_t GroupDepth() const noexcept { return FGroupDepth; }
    bool GroupFailed() const noexcept { return FGroupFailed; }

    // Rebuilds the container into a copy without deleted items and free pages, then puts the
    // copy in its place. With strict, inner files whose pages cannot be read back exactly are
    // left out; otherwise they are copied as read. Every page that fails its check is named in
    // log, and every inner file or folder left out in LeftOut. Once the copy is in place the
    // old container is deleted, unless something was left out: then it is kept under a backup
    // name (LastBackupFileName), which log names too. The copy is locked before it takes the
    // container's name, so no other process opens it before this object has it again.
    // A container that is read-only, in memory, inside a group or being rebuilt already is not
    // rebuilt (false, log says why). While the rebuild runs (its OnProgress handler), changing
    // operations are refused with sfeRepairRunning and BeginGroup raises. Should the rebuilt
    // container, once in place, not open again, the answer is false and log says so; the
    // object is then closed, and every further call raises platform::Exception.
    bool RepairFile(std::string& log, bool strict);
    // The same with a new password (empty: the copy has none). The old container, which holds
    // the pages under the old key (or none), is never kept, whatever happens once the copy is
    // in place: it is overwritten and deleted. Something left out is then named in log and
    // LeftOut only.
    bool RepairFile(std::string& log, bool strict, bool changePassword, const std::string& newPassword,
        const std::string& newQuestion, const std::string& newAnswer);

    // Creates an inner file (deleting one of that path first): its item number, -16 when the
    // existing file cannot be deleted, or another negative code.
    int32_t FileCreate(const std::string& path, const std::string& password, const std::string& question,
        const std::string& answer);
    // Opens an inner file (mode 0xFFFF: creates it first): a handle >= 0, or a negative code.
    // Opening an existing file stores its access time without waiting for the device (also
    // under EveryChange): the time reaches it with the next change that waits.
    int32_t FileOpen(const std::string& path, int32_t mode, const std::string& password,
        const std::string& question, const std::string& answer);
    void FileClose(int32_t handle);
    int64_t FileRead(int32_t handle, void* buffer, int64_t count);
    int64_t FileWrite(int32_t handle, const void* buffer, int64_t count);
    // Origin 0 from the start, 1 from the position, 2 from the end. A position before the
    // start or beyond the 64-bit range is refused (-1, the position stays); 0 for a handle
    // that is not open.
    int64_t FileSeek(int32_t handle, int32_t origin, int64_t offset);
    // The size, or a negative code (-6: the handle is not open).
    int64_t FileSetSize(int32_t handle, int64_t size);
    bool DeleteFile(const std::string& path);
    bool RenameFile(const std::string& oldPath, const std::string& newPath);
    bool FileExists(const std::string& path) const;
    bool ForceDirectories(const std::string& path);
    bool DirectoryExists(const std::string& path);
    int32_t FindFirst(const std::string& path, int32_t attributes, TSearchRec& rec);
    int32_t FindNext(TSearchRec& rec);
    void FindClose(TSearchRec& rec);

    // Whether the password opens the container (true for a container without password). A
    // password is accepted when its key checksum matches and the first directory page reads
    // as a sane directory under the key.
    static bool CheckContainerPassword(const std::string& fileName, const std::string& password);
    // Whether the password opens this open container: it gives the container's own key (true
    // when the container has no password).
    bool PasswordOpens(const std::string& password) const;
    static bool IsContainerEncrypted(const std::string& fileName);

    int32_t LastError() const noexcept { return FLastError; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    bool Exclusive() const noexcept { return FExclusive; }
    bool InMemory() const noexcept { return FInMemory; }
    const std::string& FileName() const noexcept { return FFileName; }
    // The name the old container was kept under by the last repair; empty when none was kept.
    const std::string& LastBackupFileName() const noexcept { return FLastBackupFileName; }
    // The paths of the inner files and folders the last repair left out.
    const std::vector<std::string>& LeftOut() const noexcept { return FLeftOut; }
    // What a salvage open found missing.
    const std::string& SalvageLog() const noexcept { return FSalvageLog; }
    // The open handle's record, nullptr when the number is not open.
    const TUserFileHandle* Handle(int32_t handle) const;
    TQSFSFlushPolicy FlushPolicy() const noexcept { return FFlushPolicy; }
    void SetFlushPolicy(TQSFSFlushPolicy policy);
    // False once the object is closed (a rebuilt container that could not be opened again).
    bool IsOpen() const noexcept { return FPageManager != nullptr; }

    // The managers: each stays the same object from the opening of the container until it is
    // destroyed or a RepairFile answers true (the rebuilt container has managers of its own).
    // A change that fails and is discarded, or a group that is, reloads their state in place,
    // so a reference kept across it stays valid and shows what has landed. Page lists that
    // PageMapManager().GetMaps handed out end with every discarded change, as with Trim.
    // A closed object (IsOpen false) raises platform::Exception.
    TPageFileManager& PageManager();
    TFreeSpaceManager& FreeSpaceManager();
    TDIRManager& DIRManager();
    TUserFilePageMapManager& PageMapManager();

    TQSFSProgressEvent OnProgress;
    TQSFSDiskFullEvent OnDiskFull;
    TQSFSPasswordEvent OnPassword;

private:
    class TChange;
    struct TSalvage { };
    TQSingleFileSystem(TSalvage, const std::string& fileName, const std::string& password, bool inMemory);

    void Open(uint16_t mode, const std::string& question, const std::string& answer, int32_t pageSize,
        int32_t pagesPerExtent, int64_t partSize, bool salvage);
    void CreateManagers(bool salvage);
    void ReleaseManagers();
    // Raises platform::Exception, naming the method, when the object is closed.
    void CheckOpen(const char* method) const;
    // Closes the object for good: every further call raises, naming the reason.
    void Shut(const std::string& reason);
    void SalvageFreeSpace();
    TUserFileHandle* FindHandle(int32_t handle) const;
    const std::string& PageKey(const TUserFileHandle& handle, const TDIRItem& item) const;
    uint8_t PageEncryption(const TDIRItem& item) const;
    bool BeginChange();
    bool EndChange(bool succeeded, bool threw, bool wait = true);
    void DiscardChanges();
    bool Removable(int32_t itemNo) const;
    void RemoveItem(int32_t itemNo);
    int32_t CreateFileItem(const std::string& path, const std::string& password, const std::string& question,
        const std::string& answer);
    bool WriteGap(const TDIRItem& item, int32_t first, int32_t last);
    bool ZeroTail(const TUserFileHandle& handle, const TDIRItem& item, int64_t end);
    void AskPassword(const std::string& fileName, std::string& password, bool& cancel);
    void DiskFull();
    // The repair's copy ran out of space in a step that failed with code: the container's own
    // handler hears it, LastError keeps the code, and the run ends with "Not enough space".
    [[noreturn]] void CopyOutOfSpace(int32_t code);
    bool CopyFileItem(TQSingleFileSystem& copy, int32_t itemNo, const std::string& path, bool strict,
        bool changePassword, const std::string& newPassword, std::string& log);
    bool CopyParentFolder(TQSingleFileSystem& copy, int32_t folderNo, std::string& log);
    // With scrub, the old container's parts that the backup does not share come back open in
    // oldParts: the caller overwrites them once the new container is in place. On success lock
    // holds the lock of the copy, now under the container's name, for the caller to keep.
    bool ReplaceByCopy(TQSingleFileSystem& copy, const std::string& target, std::string& log, bool scrub,
        std::vector<std::unique_ptr<TQSFSDiskFile>>& oldParts, std::unique_ptr<TQSFSDiskFile>& lock);
    void LeaveOut(const std::string& path);
    static bool FirstDirectoryPageSane(TPageFileManager& pages, const std::string& key);
    static bool PasswordFits(TPageFileManager& pages, const std::string& password);

    // The lock of a rebuilt container, taken before it had its name: its page manager then
    // opens the file without a lock of its own.
    std::unique_ptr<TQSFSDiskFile> FLockHolder;
    std::unique_ptr<TPageFileManager> FPageManager;
    std::unique_ptr<TFreeSpaceManager> FFreeSpace;
    std::unique_ptr<TDIRManager> FDIR;
    std::unique_ptr<TUserFilePageMapManager> FPageMaps;
    TSortedPtrArray FHandles;
    bool FReadOnly = false;
    bool FExclusive = false;
    std::string FPassword;
    std::string FFileName;
    bool FInMemory = false;
    bool FCancel = false;
    bool FRepairing = false;
    std::string FShutReason;
    int32_t FLastError = 0;
    std::string FLastBackupFileName;
    std::vector<std::string> FLeftOut;
    std::string FSalvageLog;
    TQSFSFlushPolicy FFlushPolicy;
    std::vector<uint8_t> FPageBuffer;
    int32_t FGroupDepth = 0;
    bool FGroupFailed = false;
    uint64_t FTransaction = 0; // the open transaction's number, counted from 1
    uint64_t FChangeMark = 0;
};

// A group for one scope: Commit lands it; leaving the scope without Commit aborts it.
class TQSFSGroup {
public:
    explicit TQSFSGroup(TQSingleFileSystem& fs);
    ~TQSFSGroup();
    TQSFSGroup(const TQSFSGroup&) = delete;
    TQSFSGroup& operator=(const TQSFSGroup&) = delete;

    // CommitGroup's answer; the group is over either way.
    bool Commit();

private:
    TQSingleFileSystem& FFS;
    bool FOpen = true;
};

} // namespace quill
