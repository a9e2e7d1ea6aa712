#pragma once
// The container engine: its collections, and the managers of its pages, free-space maps,
// directory and page maps (below the collections).
//
// The collections: a growable array of 32-bit integers (page lists, index arrays, result
// lists) and an array of pointers in ascending order of a 32-bit key (page-map caches, the
// handle table). Both follow the engine arrays' growth rule.
#include "db/storage/QSFSFileCtrl.h"
#include "db/storage/QSFSJournal.h"
#include "db/storage/QSFSPassword.h"
#include "db/storage/QTblCipher.h"
#include "db/storage/QTblEngine.h"
#include "platform/rtl/Exceptions.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace quill {

class TIntegerArray : public TobGrowableArray<int32_t> {
public:
    // Both steps start at initialStep.
    TIntegerArray(int32_t initialCount, int32_t initialStep, int32_t maxStep);

    void Add(int32_t value) { InsertItem(Count(), value); }
    void Insert(int32_t index, int32_t value) { InsertItem(index, value); }
    void Delete(int32_t index) { DeleteItem(index); }
    // Takes the item at from out and puts it where the item at to stood before: at to - 1 for
    // to > from + 1, at to for to < from; neighbours change places.
    void Move(int32_t from, int32_t to) { MoveItemTo(from, to); }
    // Sorts the values as signed integers, ascending or descending.
    void Sort(bool ascending);
};

// Pointers in strictly ascending order of their keys; the array does not own what they point
// to.
class TSortedPtrArray : public TobSortedKeyArray<void*> {
public:
    // NextID counts on from lastID.
    TSortedPtrArray(int32_t initialCount, int32_t initialStep, int32_t maxStep, int32_t lastID = -1);

    // The pointer stored with the key, nullptr when absent.
    void* Find(int32_t key) const;
    void Add(int32_t key, void* value) { InsertSorted(key, value); }
    void Delete(int32_t key) { DeleteKey(key); }
    // A new identifier: 0, 1, 2 ... After the largest int32 the count starts at 0 again and
    // passes over the identifiers still in the array.
    int32_t NextID();

private:
    int32_t FLastID = -1;
    bool FWrapped = false;
};

} // namespace quill

// =============================================================================================
// The container's pages and managers.
//
// A container is a logical stream (TQSFSHugeFile) cut into pages of one size. Page 0 holds the
// 256-byte container header; every other page has a 32-byte page header and page data. All
// integers are little-endian; page numbers are 32-bit signed, stream sizes 64-bit.
//
//   TPageFileManager         the header, single page reads and writes, checksums, ciphering
//   TFreeSpaceManager        PFS, GAM and SGAM bitmaps, allocation of pages and extents
//   TDIRManager, TDIRArray   the directory of folders and inner files
//   TUserFilePageMapManager  the page maps of inner files
//
// Names, paths and passwords inside the container are Windows-1252 byte strings.

namespace quill {

constexpr int32_t QSFSHeaderSize = 256;
constexpr int32_t QSFSPageHeaderSize = 32;
constexpr int32_t QSFSDirItemSize = 512;
constexpr int32_t QSFSMaxNameLength = 259;
// The container's own minimum page size: one directory item per page.
constexpr int32_t QSFSDefaultMinPageSize = 544;
// Open modes of a container: create, or the bits read-write (any of 3) and exclusive (0x10).
constexpr uint16_t QSFSModeCreate = 0xFFFF;
constexpr uint16_t QSFSModeExclusive = 0x10;

// Page types.
enum : uint8_t {
    ptDirectory = 1,
    ptGAM = 2,
    ptSGAM = 3,
    ptPFS = 4,
    ptPageMap = 5,
    ptData = 6,
};

// Encryption and checksum kinds of a page.
enum : uint8_t { etNone = 0, etRijndael = 1 };
enum : uint8_t { ckXor = 0, ckCRC16 = 1 };

// Codes of LastError and negative results.
enum : int32_t {
    sfeFileOpen = -1,
    sfeFolderNotFound = -2,
    sfeNameNotInFolder = -3,
    sfeNoResultList = -4,
    sfeNoMoreResults = -5,
    sfeInvalidHandle = -6,
    sfeReadHeader = -7,
    sfeWriteHeader = -8,
    sfeReadData = -9,
    sfeWriteData = -10,
    sfeChecksum = -11,
    sfeDecipher = -12,
    sfeEncipher = -13,
    sfeNoMemory = -14,
    sfeRenameCopy = -15,
    sfeFileInUse = -16,
    sfeDiskFull = -17,
    sfeMapsFailed = -18,
    sfeReadFailed = -19,
};

// The page size every creation and open is checked against (process-wide, initially 544).
int32_t MinPageSize();
void SetMinPageSize(int32_t value);

// The current time as a file time (100 ns units since 1601, UTC), to 2 seconds, as the
// directory stores it.
uint64_t NowAsFileTime();
// A file time as a local DOS date (high 16 bits) and time (low 16 bits).
int32_t FileTimeToDosDateTime(uint64_t fileTime);

// XOR of the length div 4 little-endian 32-bit words of a buffer.
uint32_t XorChecksum(const void* buffer, int32_t length);

// The container header, the first 256 bytes of page 0, as stored.
class TQSFSHeader {
public:
    TQSFSHeader() { Bytes.fill(0); }

    std::array<uint8_t, QSFSHeaderSize> Bytes;

    bool SignatureValid() const;
    uint32_t StoredChecksum() const { return Get32(8); }
    // XOR of the 61 words at offsets 12 to 255.
    uint32_t ComputeChecksum() const;
    void UpdateChecksum() { Set32(8, ComputeChecksum()); }

    int32_t PageSize() const { return static_cast<int32_t>(Get32(16)); }
    int32_t PagesPerExtent() const { return static_cast<int32_t>(Get32(20)); }
    int32_t PagesBeforeFirstExtent() const { return static_cast<int32_t>(Get32(24)); }
    int32_t GAMPageCount() const { return static_cast<int32_t>(Get32(28)); }
    int32_t PFSPageCount() const { return static_cast<int32_t>(Get32(32)); }
    int32_t DirPageCount() const { return static_cast<int32_t>(Get32(36)); }
    int32_t FirstDirPage() const { return static_cast<int32_t>(Get32(40)); }
    int32_t DirItemCount() const { return static_cast<int32_t>(Get32(44)); }
    int32_t TotalPages() const { return static_cast<int32_t>(Get32(48)); }
    bool Encrypted() const { return Bytes[224] != 0; }
    TPasswordBlock PasswordBlock() const;

    void SetGAMPageCount(int32_t value) { Set32(28, static_cast<uint32_t>(value)); }
    void SetPFSPageCount(int32_t value) { Set32(32, static_cast<uint32_t>(value)); }
    void SetDirPageCount(int32_t value) { Set32(36, static_cast<uint32_t>(value)); }
    void SetFirstDirPage(int32_t value) { Set32(40, static_cast<uint32_t>(value)); }
    void SetDirItemCount(int32_t value) { Set32(44, static_cast<uint32_t>(value)); }
    void SetTotalPages(int32_t value) { Set32(48, static_cast<uint32_t>(value)); }
    void SetEncrypted(bool value) { Bytes[224] = value ? 1 : 0; }
    void SetPasswordBlock(const TPasswordBlock& block);
    // A new container's header: signature, version 2.8, geometry, one page.
    void InitNew(int32_t pageSize, int32_t pagesPerExtent);

    uint32_t Get32(int32_t offset) const;
    void Set32(int32_t offset, uint32_t value);
};

// The caller's record of one page operation: the page header's fields and the data buffer.
struct TPageRecord {
    int32_t Link = -1;
    uint32_t Checksum = 0;
    uint8_t PageType = 0;
    uint8_t EncryptionType = etNone;
    uint8_t ChecksumType = ckXor;
    uint8_t* Data = nullptr;
    // Storage that InitPageRecord provides for Data.
    std::vector<uint8_t> Buffer;

    void EncodeHeader(uint8_t* bytes) const;
    void DecodeHeader(const uint8_t* bytes);
};

// Link -1, plain, checksum kind 0, and a zero-filled data buffer of dataSize bytes.
void InitPageRecord(TPageRecord& page, int32_t dataSize);
void FreePageRecord(TPageRecord& page);

// When the container hands its changes to the storage device.
enum class TQSFSFlushPolicy {
    Never, // not even on Flush or close (scratch containers)
    OnFlush, // on Flush, on close and at every checkpoint
    EveryChange, // also at the end of every operation or group that changed the container
};

// The policy new containers start with (process-wide; initially OnFlush).
TQSFSFlushPolicy DefaultQSFSFlushPolicy();
void SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy policy);

// The largest page size a container may have.
constexpr int32_t QSFSMaxPageSize = 1 << 24;

// The container's lock is held by another process (another program works on the file).
class EQSFSInUse : public platform::Exception {
public:
    using Exception::Exception;
};

// Pages and the header as the container stores them, and the transactions that change them.
//
// Writes go to the open transaction (BeginTransaction); a write outside one is a transaction
// of its own. CommitTransaction appends the transaction's images to the journal
// (QSFSJournal.h); the container file itself changes only at a checkpoint, which copies the
// committed images into place once the journal is on the device and starts a new journal
// generation. Reads see the open transaction's images first, then the committed ones, then
// the container file. Growing the stream happens at once (the new pages lie beyond every
// state a power cut can leave, so they change nothing that counts); cutting it waits for a
// checkpoint.
//
// A container in memory, and a rebuilt copy before it takes the container's place, have no
// journal: their transactions go into place when they commit.
class TPageFileManager {
public:
    // Creates (mode 0xFFFF) or opens the container; see the open modes above. Raises
    // platform::Exception for bad arguments, a missing file and a damaged header, EQSFSInUse
    // for a container in use by another process. lockFile off opens without the container
    // lock, for a quick look at the header. Opening applies the committed transactions of the
    // container's journal: for reading (and salvage) in memory only, for writing by a
    // checkpoint. A salvage open writes nothing at all.
    TPageFileManager(const std::string& fileName, uint16_t mode, const std::string& password,
        const std::string& question, const std::string& answer, bool inMemory, int32_t pageSize,
        int32_t pagesPerExtent, int64_t partSize, bool lockFile = true, bool salvage = false);
    ~TPageFileManager();
    TPageFileManager(const TPageFileManager&) = delete;
    TPageFileManager& operator=(const TPageFileManager&) = delete;

    // Reads the header (through the journal) and checks it; raises on a bad header.
    void LoadHeader();
    // Writes the header with a fresh checksum; nothing in a read-only container.
    void SaveHeader();

    // Reads a page: size data bytes (negative: the page data size, 0: the header only). The
    // page must carry expectedType; a page of another type (an all-zero hole included) fails
    // like a checksum error, and so does an unknown checksum kind. raw skips deciphering; a
    // non-empty key replaces the container key. False with LastError on failure.
    bool ReadPage(TPageRecord& page, int32_t pageNo, bool raw, const std::string& key, int32_t size,
        uint8_t expectedType);
    // Writes the page header and size data bytes (size 0: the header alone, with the checksum
    // the record holds). Enciphers the caller's buffer in place, unless raw: then the bytes are
    // taken as already stored in the form the record's encryption byte names.
    bool WritePage(TPageRecord& page, int32_t pageNo, const std::string& key, int32_t size, bool raw = false);
    bool EncodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType);
    bool DecodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType);
    // Grows the stream by count pages and adds them to the total page count; the header is
    // written unless saveHeader is off (the caller then writes it once its own pages are out).
    bool AddPages(int32_t count, bool saveHeader = true);

    // Starts a transaction (none may be open).
    void BeginTransaction();
    bool InTransaction() const noexcept { return FInTransaction; }
    // Lands every write since BeginTransaction as one transaction. False with LastError when
    // it cannot (nothing of it landed, and it was rolled back). Without wait the transaction
    // reaches the operating system but does not wait for the device, whatever the policy: it
    // goes there with the next transaction that does (or a flush, or a checkpoint).
    bool CommitTransaction(bool wait = true);
    // Forgets every write since BeginTransaction and restores the header in memory.
    void RollbackTransaction();
    // Hands the committed transactions to the storage device (unless the policy is Never).
    void Flush();
    // Copies the committed images into place and starts a new journal generation; cuts the
    // stream after the pages in use when freed pages asked for it. Raises when the container
    // file cannot be written (the journal keeps everything then).
    void Checkpoint();
    // Whether the committed images grew past the point where a checkpoint is due.
    bool CheckpointDue() const;
    // Committed images beyond this many bytes are not held in memory: the least recently
    // committed ones are read back from the journal (which the system's file cache holds) when
    // they are needed, and by the checkpoint. Only images of pages with at most framesToRebuild
    // frames in the journal are let go of: a page that many small commits changed (a table's
    // records appended one by one) would cost a read of each of its frames when it changes
    // again, and stays held until the checkpoint.
    void SetResidentImageLimit(int64_t bytes, int32_t framesToRebuild = DefaultFramesToRebuild) noexcept
    {
        FResidentLimit = bytes;
        FFramesToRebuild = framesToRebuild;
    }
    static constexpr int32_t DefaultFramesToRebuild = 2;
    // The bytes of committed images held in memory.
    int64_t ResidentImageBytes() const noexcept { return FCommittedBytes - FReleasedBytes; }
    // Asks the next checkpoint to cut the stream after the last page in use.
    void RequestTruncation() noexcept { FTruncate = true; }
    // The number of pages the stream must keep when it is cut (set by the container's owner).
    void SetPagesInUse(std::function<int32_t()> pagesInUse) { FPagesInUse = std::move(pagesInUse); }
    TQSFSFlushPolicy FlushPolicy() const noexcept { return FPolicy; }
    void SetFlushPolicy(TQSFSFlushPolicy policy);
    // Checkpoints and deletes the journal (a clean close), with scrub overwritten with zeros
    // first. Nothing is in flight afterwards.
    void CloseJournal(bool scrub = false);
    // Opens a new journal again after CloseJournal.
    void ReopenJournal();
    // Without a journal: transactions go into place when they commit (a rebuilt copy).
    void DropJournal();
    // Committed transactions found in the journal when the container was opened.
    int32_t RecoveredTransactions() const noexcept { return FRecovered; }
    // Counts every change made in memory or handed to a transaction.
    uint64_t ChangeCount() const noexcept { return FChangeCount; }

    int64_t PageOffset(int32_t pageNo) const { return static_cast<int64_t>(pageNo) * FPageSize; }
    int32_t PageSize() const noexcept { return FPageSize; }
    int32_t PageDataSize() const noexcept { return FPageSize - QSFSPageHeaderSize; }
    int32_t PagesPerExtent() const noexcept { return FHeader.PagesPerExtent(); }
    // Bytes free for the container's growth.
    int64_t GetFreeSpace() const;
    // The pages the container holds: in its file, or in committed images beyond it.
    int64_t StoredPages() const;
    bool RenameFile(const std::string& newName);
    bool DeleteFile();

    TQSFSHeader& Header() noexcept { return FHeader; }
    const TQSFSHeader& Header() const noexcept { return FHeader; }
    TQSFSHugeFile& File() noexcept { return *FFile; }
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& Key() const noexcept { return FKey; }
    void SetKey(std::string key) { FKey = std::move(key); }
    const std::string& Password() const noexcept { return FPassword; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    bool Exclusive() const noexcept { return FExclusive; }
    bool InMemory() const noexcept { return FInMemory; }
    int32_t LastError() const noexcept { return FLastError; }
    void SetLastError(int32_t code) noexcept { FLastError = code; }
    // The journal beside a container: "<file name>-journal".
    static std::string JournalName(const std::string& fileName);
    // A write-protected manager writes nothing (pages and header), for containers opened to
    // salvage them.
    void SetWriteProtected(bool value) noexcept { FWriteProtected = value; }
    bool WriteProtected() const noexcept { return FWriteProtected; }
    // While on, a page read from the file comes with the pages behind it (window bytes in one
    // call), held until one of those is asked for: pages that mostly follow each other are read
    // in few calls. Budget bounds all the bytes so read, so that scattered pages cost no more
    // than that. Only while nothing is written in place; switching it off drops what is held.
    void SetReadAhead(bool value, int64_t window = 256 << 10, int64_t budget = INT64_MAX);

private:
    using TImages = std::unordered_map<int32_t, std::vector<uint8_t>>;

    // The stored bytes of a page as the transactions see them; returns the bytes there are.
    int64_t ReadStored(int32_t pageNo, uint8_t* bytes, int32_t length);
    bool StoreImage(int32_t pageNo, const uint8_t* head, int32_t headLength, const uint8_t* data, int32_t dataLength);
    // With writeBack the runs start on their way to the device as they are written.
    void WriteInPlace(const TImages& images, bool writeBack = false);
    void OpenJournal(bool create);
    // Whether the chain of parts reaches every page that the free-space maps count in use.
    bool ChainHoldsPagesInUse();
    bool JournalBelongs(TQSFSJournalContent& content);
    bool InPlaceAsBaseOrImage(const TQSFSRegionPrint& print, const std::vector<uint8_t>* image,
        const std::vector<uint8_t>* covered, uint32_t version);
    std::vector<TQSFSRegionPrint> BasePrint();
    void StartGeneration(uint64_t firstSequence, bool sync);
    std::vector<uint8_t> StreamBytes(int64_t offset, int32_t length, int64_t limit);
    void StreamBytes(int64_t offset, int32_t length, int64_t limit, std::vector<uint8_t>& bytes);
    // A committed image as the checkpoint and the readers see it: held, or read back from the
    // journal into FRestored.
    const std::vector<uint8_t>& CommittedImage(int32_t pageNo, const std::vector<uint8_t>& held);
    // Rebuilds a committed image that is not held from its base and its frames in the journal.
    void RebuildCommitted(int32_t pageNo, std::vector<uint8_t>& image);
    // Holds a committed image in memory again (before a transaction changes the page).
    void HoldCommitted(int32_t pageNo);
    // Lets go of the least recently committed images until the resident limit holds.
    void ReleaseCommitted();
    // Drops what FFrames holds (at a new generation).
    void ForgetFrames();
    // Page buffers of images gone into place or replaced, for the next images to take.
    void TakeSpare(std::vector<uint8_t>& image);
    void KeepSpares(TImages& images);
    // Ends the open transaction's images: their buffers are kept as spares.
    void ClearPending();
    static constexpr size_t PendingBucketsKept = 256;
    void KeepSpare(std::vector<uint8_t>& buffer);
    TQSFSRegionPrint RegionPrint(int64_t offset, int32_t length, int64_t limit, std::vector<uint8_t>* bytes = nullptr);
    bool RebuildFromPlace(TQSFSJournalContent& content);
    int32_t PrintLength(const TQSFSRegionPrint& print) const;
    TCipher_Rijndael& CipherFor(const std::string& key);
    bool CodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType, bool encipher);
    bool GrowAhead(int64_t size);

    std::unique_ptr<TQSFSHugeFile> FFile;
    std::unique_ptr<TQSFSJournal> FJournal;
    std::string FFileName;
    bool FInMemory;
    TQSFSHeader FHeader;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FWriteProtected = false;
    std::string FKey;
    int32_t FLastError = 0;
    std::string FPassword;
    int32_t FPageSize = 0;
    std::vector<uint8_t> FIOBuffer;
    std::vector<uint8_t> FPrintBuffer;
    std::vector<uint8_t> FRunBuffer;
    // Buffers of page size kept for new images (bounded by the images a checkpoint waits for):
    // a large commit or a checkpoint frees thousands of them, which the next ones take back.
    std::vector<std::vector<uint8_t>> FSpares;
    int64_t FSpareBytes = 0;
    // Pages the open transaction read from the file, as they are there: the base of a page it
    // then changes is taken from here rather than read again.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> FReadInPlace;
    bool FReadAhead = false;
    int64_t FAheadWindow = 0;
    int64_t FAheadBudget = 0;
    int64_t FAheadOffset = 0; // the stream bytes read ahead, from this offset
    std::vector<uint8_t> FAheadBytes;
    TQSFSFlushPolicy FPolicy;
    // The open transaction.
    bool FInTransaction = false;
    bool FHeaderDirty = false;
    TQSFSHeader FHeaderBefore;
    bool FTruncateBefore = false;
    int64_t FFileSizeBefore = 0;
    TImages FPending;
    // What the images of the open transaction are journalled against, where that is not their
    // previous image (kept for their buffers).
    std::vector<std::vector<uint8_t>> FReferences;
    // Committed, not yet in place. An image that is not held (ReleaseCommitted) stays here as
    // an empty buffer, and FFrames says where the journal holds it.
    TImages FCommitted;
    int64_t FCommittedBytes = 0;
    struct TCommittedFrames {
        std::vector<TQSFSFrameRef> Frames; // the page's frames in this generation, in order
        int32_t Length = 0; // of the committed image
        uint64_t Stamp = 0; // of its last commit
        bool Whole = false; // Frames are all the page's frames of the generation
        bool Released = false;
    };
    std::unordered_map<int32_t, TCommittedFrames> FFrames;
    // Committed pages in the order of their commits (page, stamp); older stamps are stale.
    std::deque<std::pair<int32_t, uint64_t>> FCommitOrder;
    uint64_t FCommitStamp = 0;
    int64_t FReleasedBytes = 0;
    int64_t FResidentLimit = int64_t {1} << 20;
    int32_t FFramesToRebuild = DefaultFramesToRebuild;
    std::vector<uint8_t> FRestored;
    std::vector<TQSFSFrameRef> FPlaced;
    // The journal generation: the stream's size when it began, and how far each page it
    // changed has its base recorded.
    int64_t FBaseSize = 0;
    std::unordered_map<int32_t, int32_t> FBased;
    bool FTruncate = false;
    std::function<int32_t()> FPagesInUse;
    int32_t FRecovered = 0;
    uint64_t FChangeCount = 0;
    std::unique_ptr<TCipher_Rijndael> FCipher;
    std::string FCipherKey;
};

// Read-ahead of a page manager for one scope.
class TPageReadAhead {
public:
    explicit TPageReadAhead(TPageFileManager& pages, int64_t window = 256 << 10, int64_t budget = INT64_MAX)
        : FPages(pages)
    {
        FPages.SetReadAhead(true, window, budget);
    }
    ~TPageReadAhead() { FPages.SetReadAhead(false); }
    TPageReadAhead(const TPageReadAhead&) = delete;
    TPageReadAhead& operator=(const TPageReadAhead&) = delete;

private:
    TPageFileManager& FPages;
};

// Free-space bitmaps: PFS (1 = page free), GAM (1 = extent wholly free) and SGAM (1 = extent
// mixed, with pages left for small allocations).
class TFreeSpaceManager {
public:
    // Loads the bitmaps. With salvage, bitmap pages that cannot be read are tolerated and the
    // bitmaps are left for Rebuild.
    explicit TFreeSpaceManager(TPageFileManager& pages, bool salvage = false);

    void LoadPFS();
    void LoadGAM();
    void SavePFS(const TIntegerArray& flags);
    void SaveGAM(const TIntegerArray& flags);
    // Allocates count pages into list. False when the container cannot grow; then nothing
    // has changed, in memory or on disk.
    bool GetPages(int32_t count, int32_t nearPage, TIntegerArray& list, bool wholeExtents);
    void FreePages(TIntegerArray& list);
    // Sets the bitmaps in memory from the pages known to be in use (indexed by page number),
    // the bitmap pages themselves counted in use.
    void Rebuild(const std::vector<bool>& inUse);

    bool PageFree(int32_t pageNo) const;
    // The highest page number in use, 0 when none is.
    int32_t HighestPageInUse() const;
    bool ExtentFree(int32_t extent) const { return Bit(1, extent); }
    bool ExtentMixed(int32_t extent) const { return Bit(2, extent); }
    int32_t ExtentCount() const noexcept { return FExtentCount; }
    int32_t FreeExtentCount() const noexcept { return FFreeExtents; }
    int32_t MixedExtentCount() const noexcept { return FMixedExtents; }
    const TIntegerArray& PFSPages() const noexcept { return FPFSPages; }
    const TIntegerArray& GAMPages() const noexcept { return FGAMPages; }
    // True when the bitmaps could not be loaded whole (salvage).
    bool Damaged() const noexcept { return FDamaged; }
    int32_t PFSBytesPerPage() const noexcept { return FPB; }
    int32_t ExtentsPerPFSPage() const noexcept { return FEP; }
    int32_t GAMBytesPerPage() const noexcept { return FGB; }
    int32_t ExtentsPerGAMPage() const noexcept { return FEG; }

private:
    struct TUndoByte {
        uint8_t Map;
        int64_t Index;
        uint8_t Old;
    };
    struct TUndo {
        bool Active = false;
        std::vector<TUndoByte> Bytes;
        size_t MapSizes[3] {};
        int32_t ExtentCount = 0, FreeExtents = 0, MixedExtents = 0;
        int32_t PFSPageCount = 0, GAMPageCount = 0, TotalPages = 0;
        int32_t PFSPagesCount = 0, GAMPagesCount = 0;
    };

    bool Bit(int map, int64_t n) const;
    void SetBit(int map, int64_t n, bool value);
    void BeginUndo();
    void Rollback();
    void CountExtents();
    void TakePages(int32_t extent, int32_t count, TIntegerArray& list, bool wholeExtents,
        TIntegerArray& pfsFlags, TIntegerArray& gamFlags);
    int32_t AddExtents(int32_t need, bool wholeExtents, TIntegerArray& pfsFlags, TIntegerArray& gamFlags);
    void SetupPageLists();

    TPageFileManager& FPages;
    int32_t FD, FE, FPB, FEP, FGB, FEG;
    int32_t FExtentCount = 0;
    std::vector<uint8_t> FMaps[3]; // PFS, GAM, SGAM
    TIntegerArray FPFSPages;
    TIntegerArray FGAMPages;
    int32_t FFreeExtents = 0;
    int32_t FMixedExtents = 0;
    // No extent below it is free or mixed.
    int32_t FFirstCandidate = 0;
    bool FDamaged = false;
    TUndo FUndo;
};

// One directory item: a folder or an inner file.
struct TDIRItem {
    int32_t FirstMapPageNo = -1;
    int64_t Size = 0;
    uint64_t CreationTime = 0;
    uint64_t LastWriteTime = 0;
    uint64_t LastAccessTime = 0;
    int32_t Attributes = 0;
    int32_t ParentID = -1;
    TPasswordBlock PasswordBlock {};
    bool IsDirectory = false;
    bool Deleted = false;
    bool HasPassword = false;
    std::string Name; // Windows-1252, at most 259 bytes

    void Encode(uint8_t* bytes) const;
    static TDIRItem Decode(const uint8_t* bytes);
    // Whether 512 stored bytes look like an item this engine wrote: flag bytes 0 or 1, a
    // terminated name, a parent inside the directory.
    static bool Plausible(const uint8_t* bytes, int32_t itemCount);
};

constexpr int32_t faQSFSDirectory = 16;

// Data of a found entry, as the platform's find data carries it.
struct TQSFSFindData {
    int32_t Attributes = 0;
    uint64_t CreationTime = 0;
    uint64_t LastAccessTime = 0;
    uint64_t LastWriteTime = 0;
    uint32_t SizeHigh = 0;
    uint32_t SizeLow = 0;
    std::string FileName;
};

// A directory search in progress.
struct TSearchRec {
    int32_t Time = 0; // local DOS date (high 16 bits) and time (low 16 bits) of the last write
    int32_t Size = 0; // low 32 bits of the size
    int32_t Attr = 0;
    std::string Name;
    int32_t ExcludeAttr = 0;
    int32_t FindHandle = -1;
    TQSFSFindData FindData;
};

// Splits a path at the last separator ('\' or '/') that is not its last character. Returns
// whether there is a folder part ("\" when the separator is the first character); name is the
// text after it without a trailing separator.
bool SplitPath(const std::string& path, std::string& folder, std::string& name);
// Whether a new item can take the last component of the path as its name and be found by it
// again: not empty, no NUL (the stored name ends at the first), neither "." nor "..", which a
// path takes as the folder itself and its parent, and at most QSFSMaxNameLength characters.
bool StorableLastName(const std::string& path);
// The name of item itemNo as a salvage or a rebuilt container gives it: "." and ".." (taken
// before such names were refused) become "<name>_<itemNo>", which a path reaches.
std::string ReachableName(const std::string& name, int32_t itemNo);
// Wildcard match of a name: '*' and '?', letters without regard to case.
bool MatchesMask(const std::string& name, const std::string& pattern);

// Elements in blocks of a fixed size: a new element never moves the ones before it, so that
// adding one costs the same however many there are.
template<class T> class TBlockStore {
public:
    size_t size() const noexcept { return FSize; }
    T& operator[](size_t index) { return FBlocks[index / BlockSize][index % BlockSize]; }
    const T& operator[](size_t index) const { return FBlocks[index / BlockSize][index % BlockSize]; }
    T& back() { return (*this)[FSize - 1]; }
    void push_back(T value)
    {
        if (FSize == FBlocks.size() * BlockSize)
            FBlocks.push_back(std::make_unique<T[]>(BlockSize));
        (*this)[FSize] = std::move(value);
        ++FSize;
    }
    void pop_back() { (*this)[--FSize] = T {}; }
    void resize(size_t size)
    {
        while (FSize > size)
            pop_back();
        while (FSize < size)
            push_back(T {});
    }
    void clear() noexcept
    {
        FBlocks.clear();
        FSize = 0;
    }

private:
    static constexpr size_t BlockSize = 512;
    std::vector<std::unique_ptr<T[]>> FBlocks;
    size_t FSize = 0;
};

// All directory items in memory, with an index by name and one by parent folder.
class TDIRArray {
public:
    TDIRArray();

    void SetSize(int32_t newSize);
    // Replaces every item at once (loading).
    void Assign(std::vector<TDIRItem> items);
    void AppendItem(const TDIRItem& item);
    // Drops the last slot (undoing an AppendItem).
    void RemoveLast();
    void UpdateItem(const TDIRItem& item, int32_t itemNo);
    const TDIRItem& ReadItem(int32_t itemNo) const;
    // First position in the name index whose name equals name ignoring case; -1 when none.
    int32_t FindPosition(const std::string& name) const;
    // The item a path names, taken from the root; -1 for the root itself, a negative code when
    // there is none.
    int32_t ResolvePath(const std::string& path) const;
    // With reachable, every name that a path cannot take is given as ReachableName gives it.
    std::string GetFullPath(int32_t itemNo, bool reachable = false) const;
    void FillSearchRec(TSearchRec& rec, int32_t itemNo) const;
    int32_t FindFirst(const std::string& pattern, int32_t attributes, TSearchRec& rec);
    int32_t FindNext(TSearchRec& rec);
    void FindClose(TSearchRec& rec);

    int32_t ItemCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
    int32_t LiveCount() const noexcept { return FLiveCount; }
    // Lowest deleted slot, -1 when none.
    int32_t FirstDeleted() const { return FDeleted.empty() ? -1 : *FDeleted.begin(); }
    // Item numbers of the live items directly in a folder.
    std::vector<int32_t> Children(int32_t folder) const;
    // The live items by name (equal names side by side), then folder.
    const TIntegerArray& NameIndex() const noexcept { return FNameIndex; }
    // Whether two live items have names equal without regard to case.
    bool SameName(int32_t a, int32_t b) const;

private:
    bool NameBefore(int32_t a, int32_t b) const;
    bool ParentBefore(int32_t a, int32_t b) const;
    // The first position of the name index at or after (key, parent).
    int32_t NameLowerBound(const std::string& key, int32_t parent) const;
    bool FindAnywhere(const std::string& key) const;
    int32_t ParentLowerBound(int32_t parent) const;
    int32_t IndexPosition(const TIntegerArray& index, int32_t itemNo, bool byName) const;
    void InsertIntoIndexes(int32_t itemNo);
    void RemoveFromIndexes(int32_t itemNo, const TDIRItem& old);

    // What a search found, and what it looked for: a slot freed and taken again by another
    // item meanwhile is not taken for a result.
    struct TSearchList {
        std::vector<int32_t> Items;
        size_t Next = 0;
        int32_t Folder = -1;
        std::string Pattern;
        int32_t ExcludeAttr = 0;
    };
    bool IsSearchResult(const TSearchList& list, int32_t itemNo) const;

    TBlockStore<TDIRItem> FItems;
    TBlockStore<std::string> FKeys; // the name key of every live item (empty for deleted ones)
    int32_t FLiveCount = 0;
    TIntegerArray FNameIndex;
    TIntegerArray FParentIndex;
    std::set<int32_t> FDeleted;
    std::vector<std::unique_ptr<TSearchList>> FSearches;
};

class TDIRManager {
public:
    // Loads the directory. With salvage, directory pages that cannot be read leave their
    // items deleted, and items whose folder is lost are moved to the root; what happened is
    // appended to salvageLog.
    TDIRManager(TPageFileManager& pages, TFreeSpaceManager& freeSpace, bool salvage = false,
        std::string* salvageLog = nullptr);

    void Load();
    // Adds an item (reusing the lowest deleted slot); itemNo receives its number. False with
    // LastError -17 when no directory page could be allocated.
    bool AddItem(const TDIRItem& item, int32_t& itemNo);
    void WriteItem(int32_t itemNo, const TDIRItem& item);
    TDIRItem ReadItem(int32_t itemNo) const;
    int32_t ResolvePath(const std::string& path) const;
    std::string GetFullPath(int32_t itemNo, bool reachable = false) const;
    int32_t CreateFileItem(const std::string& path, const std::string& password, const std::string& question,
        const std::string& answer);
    int32_t OpenFileItem(const std::string& path, const std::string& password, std::string& key);
    // The same for an item number (a live file).
    int32_t OpenFileItemNo(int32_t itemNo, const std::string& password, std::string& key);
    void CloseFileItem(int32_t itemNo);
    // Counts one more open handle of the item (restoring counts after a reload).
    void AddOpenCount(int32_t itemNo);
    int32_t OpenCount(int32_t itemNo) const;
    bool CheckItemPassword(const std::string& path, const std::string& password) const;
    bool RenameItem(const std::string& oldPath, const std::string& newPath);
    bool CreateDirectory(const std::string& path);
    bool ForceDirectories(const std::string& path);
    bool DirectoryExists(const std::string& path);
    int32_t FindFirst(const std::string& pattern, int32_t attributes, TSearchRec& rec);
    int32_t FindNext(TSearchRec& rec);
    void FindClose(TSearchRec& rec);

    int32_t ItemCount() const noexcept { return FArray.ItemCount(); }
    const TDIRArray& Items() const noexcept { return FArray; }
    const TIntegerArray& DirPages() const noexcept { return FDirPages; }
    int32_t ItemsPerPage() const noexcept { return FItemsPerPage; }
    int32_t LastError() const noexcept { return FLastError; }
    // True when the item is a live folder that holds live items.
    bool HasChildren(int32_t itemNo) const;
    // True when folder is item or lies below it.
    bool IsInSubtree(int32_t folder, int32_t item) const;

private:
    // Writes directory page index whole; failure raises the text followed by the page number.
    void WriteDirPage(int32_t index, const char* failure);
    TDIRItem NewItem(int32_t parent, const std::string& name) const;
    int32_t ParentOfNew(const std::string& path, std::string& name) const;
    void Note(const std::string& text);
    void Damage(const std::string& text);
    bool ReadDirPage(TPageRecord& page, int32_t pageNo, int32_t size);
    void AppendPageItems(const uint8_t* data, bool read, std::vector<TDIRItem>& items) const;
    void AddOrphanPages(const std::set<int32_t>& chain, bool broken, std::vector<TDIRItem>& items);
    void CheckItems(std::vector<TDIRItem>& items);
    void CheckNames();

    TPageFileManager& FPages;
    TFreeSpaceManager& FFreeSpace;
    bool FSalvage;
    std::string* FSalvageLog;
    TIntegerArray FDirPages;
    int32_t FItemsPerPage;
    int32_t FDirPageDataSize;
    TDIRArray FArray;
    std::vector<int32_t> FOpenCounts;
    int32_t FLastError = 0;
};

// The page maps of inner files: the chain of map pages that lists a file's data pages.
class TUserFilePageMapManager {
public:
    // Called when the item with its new size must be written: after the file's page lists
    // were cut, before the released pages go back to the free-space maps.
    using TCommitItem = std::function<void(TDIRItem& item)>;

    TUserFilePageMapManager(TPageFileManager& pages, TFreeSpaceManager& freeSpace);
    ~TUserFilePageMapManager();
    TUserFilePageMapManager(const TUserFilePageMapManager&) = delete;
    TUserFilePageMapManager& operator=(const TUserFilePageMapManager&) = delete;

    // The cached lists of the file. They stay valid until Trim or ClearCaches: a map chain
    // that leaves the container, runs in a circle or names a page outside it raises.
    void GetMaps(const TDIRItem& item, TIntegerArray*& mapPages, TIntegerArray*& dataPages);
    bool AppendPages(TDIRItem& item, int32_t count, bool initPages);
    void DeletePagesFromEOF(TDIRItem& item, int32_t count, const TCommitItem& commit = {});
    bool SetFileSize(TDIRItem& item, bool initPages, int64_t newSize, const TCommitItem& commit = {});
    // With initPages off, pages added by the growth are not written: the caller writes every
    // one of them (firstNew receives the index of the first added data page).
    bool GetPagesForRange(TDIRItem& item, bool grow, TIntegerArray& pages, int64_t count, int64_t position,
        bool initPages = true, int32_t* firstNew = nullptr);
    int32_t PagesForSize(int64_t size) const;
    // Forgets every cached list.
    void ClearCaches();
    // Forgets every cached list when more than 100 files are cached; called between
    // operations, never while one holds lists.
    void Trim();

    int32_t LastError() const noexcept { return FLastError; }
    int32_t EntriesPerMapPage() const noexcept { return FM; }

private:
    bool WriteMapPages(
        int32_t first, int32_t count, const TIntegerArray& dataPages, const TIntegerArray& mapPages);
    bool InitDataPages(const TIntegerArray& pages, int32_t from);
    void DropCached(int32_t firstMapPageNo);
    static void FreeCache(TSortedPtrArray& cache);

    TPageFileManager& FPages;
    TFreeSpaceManager& FFreeSpace;
    int32_t FM;
    TSortedPtrArray FMapCache; // first map page -> TIntegerArray* of map pages
    TSortedPtrArray FDataCache; // first map page -> TIntegerArray* of data pages
    TIntegerArray FWork;
    int32_t FLastError = 0;
};

} // namespace quill
