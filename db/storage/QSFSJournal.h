#pragma once
// The container's journal: a file beside the container ("<container>-journal") that receives
// every change before the container itself does.
//
// A change of the container (one operation, or a group of them) is a transaction: the new
// images of the pages it wrote, and of the header, appended to the journal behind the frames
// before it, the last frame marked as the commit. The container's own bytes change only at a checkpoint,
// which copies the committed images into place once the journal is on the storage device, and
// then starts a new generation of the journal. So a power cut at any moment leaves a container
// that, with the committed transactions of its journal applied, shows every transaction whole
// or not at all.
//
// Layout (little-endian):
//   journal header, 1024 bytes: magic "QSFSJRN2", version, page size, salt, the sequence of the
//     generation's first transaction, the base (below), a CRC-32C of the header;
//   frames, each a 32-byte frame header (magic "QSFF", flags with bit 0 = the transaction's
//     last frame and bit 1 = a base, transaction sequence, stream offset, length, chained
//     CRC-32C) and its data. An image frame holds the length of the bytes stored at the page's
//     offset and the runs (offset, length, bytes) in which they differ from the page's
//     previous image in the generation, or, for its first one, from what the page holds in
//     place (its base; zeros past the stream's size when the generation began). Bytes that no
//     run of the generation set are the base's: the image is rebuilt from the page in place.
// Every frame's CRC continues the CRC of the frame before it, the first one the CRC of the
// salt: a frame of an earlier generation, a torn frame, or a frame after a torn one never
// verifies, and reading stops there.
//
// The base binds a generation to the state of the container it was started on: for the
// container header and the first directory page, and for every page the generation changes
// (recorded by the transaction that first changes it), the CRC-32C of every piece of it that
// one disk sector holds. A journal is applied only when each such piece of the container
// equals the base or the journal's own image of it (a checkpoint may have stopped anywhere in
// between); a container that was replaced or restored meanwhile never receives a journal that
// is not its own.
//
// Version 1 of the format checked everything with CRC-32 in place of CRC-32C, and the first
// image of a page in a generation was the runs in which it differs from zeros: whole in the
// journal. Such a journal is still read and applied; the next generation is of the current
// version.
#include "db/storage/QSFSFileCtrl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill {

// A region of the container's stream with the check (TQSFSJournal::Check) of each sector piece
// of it.
struct TQSFSRegionPrint {
    int64_t Offset = 0;
    std::vector<int32_t> PieceLengths;
    std::vector<uint32_t> PieceCrcs;
};

// One page image to journal: the bytes stored at the page's offset (page 0: the header), and
// what they are written against: the page as the generation holds it so far (its previous
// image over the page's base), at least as long as the image.
struct TQSFSJournalImage {
    int32_t PageNo = 0;
    const uint8_t* Bytes = nullptr;
    int32_t Length = 0;
    const std::vector<uint8_t>* Previous = nullptr;
};

// Where the journal holds one image frame of the current generation: the frame's position and
// the length of its data.
struct TQSFSFrameRef {
    int64_t At = 0;
    int32_t Length = 0;
};

// The base of one page, recorded with the transaction that first changes it.
struct TQSFSJournalBase {
    int32_t PageNo = 0;
    TQSFSRegionPrint Print;
};

// What a journal holds: its generation and the latest committed image of every page.
struct TQSFSJournalContent {
    bool Valid = false; // a journal header that verifies, for this page size
    uint32_t Version = 0; // of the journal's format; TQSFSJournal::Check of this version verifies it
    uint64_t FirstSequence = 0;
    uint64_t NextSequence = 0; // after the last committed transaction
    int32_t Transactions = 0; // committed transactions found
    std::vector<TQSFSRegionPrint> Base;
    std::map<int32_t, TQSFSRegionPrint> PageBases; // page number -> its base
    std::map<int32_t, std::vector<uint8_t>> Images; // page number -> bytes at its offset
    // From version 2: page number -> 1 for each byte of Images that a run set. The others are
    // zeros in Images and stand for the page's base: the page in place provides them.
    std::map<int32_t, std::vector<uint8_t>> Covered;
};

class TQSFSJournal {
public:
    static constexpr int32_t HeaderSize = 1024;
    static constexpr int32_t FrameHeaderSize = 32;

    // The journal belongs to the container file, not to the name that opened it: a link or
    // another spelling of the path names the same journal.
    static std::string NameOf(const std::string& containerName);
    // The check of a journal of the version, chained: CRC-32C for the current one, CRC-32 for
    // version 1. The bases of a journal's pages are prints of this check too.
    static uint32_t Check(uint32_t version, uint32_t crc, const void* data, int64_t length) noexcept;
    static constexpr uint32_t Version = 2;

    // The journal of the container file (not opened yet).
    TQSFSJournal(const std::string& containerName, int32_t pageSize);
    ~TQSFSJournal();
    TQSFSJournal(const TQSFSJournal&) = delete;
    TQSFSJournal& operator=(const TQSFSJournal&) = delete;

    // Opens the journal for writing, creating it when missing; false when it cannot. A journal
    // made here has its name handed to the device, with its folder, at its first Sync.
    bool OpenForWriting();
    // Opens an existing journal for reading; false when there is none (or it cannot be read).
    bool OpenForReading();
    // Reads the header and every committed transaction (bounded by the journal's size).
    TQSFSJournalContent Load();
    // Starts a new generation bound to base: a new salt, no frames. With sync the new header is
    // on the device before it returns. Raises platform::Exception when it cannot be written.
    void Reset(const std::vector<TQSFSRegionPrint>& base, uint64_t firstSequence, bool sync);
    // Appends one transaction (the bases of pages it changes first, then its images, the last
    // frame carrying the commit mark), written in pieces of about a MiB; false when a write
    // fails (what it wrote is cut off again, and never verifies anyway). placed, when given,
    // receives where each image's frame went, in the order of images.
    bool Append(const std::vector<TQSFSJournalBase>& bases, const std::vector<TQSFSJournalImage>& images,
        std::vector<TQSFSFrameRef>* placed = nullptr);
    // Lays the runs of an image frame of this generation over image (the page at offset as the
    // frames before it left it); raises platform::EReadError when the frame cannot be read or is
    // not the one of that page. Frames that follow each other are read a quarter MiB at a time.
    void ApplyFrame(const TQSFSFrameRef& frame, int64_t offset, std::vector<uint8_t>& image);
    // Takes the last appended transaction back out of the journal.
    void CutLast();
    // With prepared space the journal file is extended ahead of the frames, in whole steps of
    // zeros: frames then go into space that exists already, and a flush of the journal has
    // nothing to record but the frames themselves.
    void SetPrepareSpace(bool value) noexcept { FPrepareSpace = value; }
    // With write-back on, frames start on their way to the device every few MiB, so that the
    // sync of a checkpoint has little left to wait for (for journals that get synced).
    void SetWriteBack(bool value) noexcept { FWriteBack = value; }
    // Hands the journal to the storage device; raises when that fails.
    void Sync();
    // Closes the file; with remove it is deleted, with scrub overwritten with zeros first.
    void Close(bool remove, bool scrub = false);

    bool IsOpen() const;
    const std::string& FileName() const noexcept { return FFileName; }
    // Bytes after the journal header.
    int64_t FrameBytes() const noexcept { return FEnd - HeaderSize; }
    uint64_t NextSequence() const noexcept { return FNextSequence; }
    bool Synced() const noexcept { return FSynced; }

private:
    void Unframe(int64_t position);

    std::string FFileName;
    int32_t FPageSize;
    std::unique_ptr<TQSFSDiskFile> FFile;
    uint64_t FSalt = 0;
    uint32_t FChain = 0; // CRC of the last frame written
    int64_t FLastEnd = HeaderSize; // before the last append
    uint32_t FLastChain = 0;
    uint64_t FNextSequence = 0;
    int64_t FEnd = HeaderSize;
    int64_t FCapacity = 0; // the file's size
    bool FPrepareSpace = false;
    bool FWriteBack = false;
    int64_t FWriteBackFrom = HeaderSize; // frames before this are on their way to the device
    bool FSynced = true;
    bool FNameSynced = true; // the folder holds the journal's name durably
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FScratch;
    // Journal bytes read for ApplyFrame, from FWindowAt on; dropped whenever the journal is
    // written.
    std::unique_ptr<uint8_t[]> FWindow; // not filled in advance: every byte used is read
    size_t FWindowRoom = 0;
    size_t FWindowSize = 0;
    int64_t FWindowAt = 0;
};

} // namespace quill
