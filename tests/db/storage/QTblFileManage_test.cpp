/*
 * Exercises the plain file stores behind the table engine: a folder on disk, memory, temporary
 * files and a single database container. It also covers the registry that hands the stores out and
 * the routines that copy table files from one store to another. A parameterised fixture runs one
 * set of file checks against each store mode. Later tests cover what differs between modes, write
 * groups, how the registry keys stores by path and mode, and saving memory tables over stored
 * ones. Small helpers create, fill and read whole files through a store, and the save tests fork a
 * child under a file-size limit to force a failure half-way.
 */
#include "db/storage/QTblFileManage.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "tests/db/storage/CryptoTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quill;
using testsupport::TempDir;

namespace {

// Sizes the string from GetSize, rewinds and reads everything, which leaves the position at the
// end; ReadBuffer raises on a short read, so a wrong size fails loudly.
std::string ReadAll(TAbstractFile& file)
{
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    file.SetPosition(0);
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

void WriteAll(TAbstractFile& file, const std::string& bytes)
{
    // Uses the exact-transfer form, which raises when not every byte lands, as the read-only test
    // shows.
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Creates name in the store with the given content and leaves it closed.
void Store(TAbstractPlainFileSystem& store, const std::string& name, const std::string& bytes)
{
    // The second argument creates the file, emptying it if it exists; the third opens it
    // read-only.
    TAbstractFile* file = store.OpenFile(name, true, false, false);
    WriteAll(*file, bytes);
    store.CloseFile(file);
}

std::string Fetch(TAbstractPlainFileSystem& store, const std::string& name)
{
    // Opens read-only so fetching also works on files and containers that refuse writes.
    TAbstractFile* file = store.OpenFile(name, false, true, false);
    std::string bytes = ReadAll(*file);
    store.CloseFile(file);
    return bytes;
}

// Each byte depends only on its index, so Pattern(n) is the first n bytes of any longer Pattern;
// the memory-store test relies on this when it expects Pattern(3) after cutting a file to 3 bytes.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

using cryptotest::MessageOf;

} // namespace

// ---------------------------------------------------------------------------------------------
// The same behaviour in every store mode.

class QTblFileManageStores : public ::testing::TestWithParam<TFileStoreMode> {
protected:
    // Memory mode gets the MEMORY path, the other modes the temporary folder, and single-file mode
    // also needs its container created before a store can be fetched.
    void SetUp() override
    {
        bool readOnly = false;
        std::string path = GetParam() == fsmMemory ? std::string("MEMORY") : FDir.Path();
        if (GetParam() == fsmSingleFile) {
            path = FDir / "PRV450.qdb";
            // CreateDatabaseFile leaves the container unregistered, so the GetPFSHandle below
            // opens it.
            ASSERT_TRUE(FManager.CreateDatabaseFile(path, "", dfmCompact, false));
        }
        // readOnly is passed by reference and receives whether the store ended up read-only.
        FStore = FManager.GetPFSHandle(path, "", GetParam(), readOnly, false, dfmNormal);
        ASSERT_NE(FStore, nullptr);
        ASSERT_EQ(FStore->StoreMode(), GetParam());
    }

    // Declared before the manager and the store pointer, so it is destroyed after them.
    TempDir FDir;
    TPFSManager FManager;
    TAbstractPlainFileSystem* FStore = nullptr;
};

TEST_P(QTblFileManageStores, WrittenFileReadsBackUnderAnyLetterCase)
{
    Store(*FStore, "Orders.dat", "hello world");
    EXPECT_TRUE(FStore->FileExists("Orders.dat"));
    EXPECT_TRUE(FStore->FileExists("ORDERS.DAT"));
    EXPECT_FALSE(FStore->FileExists("Orders.idx"));

    // A third spelling shows that lookup ignores case on open as well as in FileExists.
    TAbstractFile* file = FStore->OpenFile("orders.DAT", false, false, false);
    EXPECT_EQ(file->GetSize(), 11);
    EXPECT_EQ(file->GetPosition(), 0);
    EXPECT_EQ(ReadAll(*file), "hello world");
    // Seek returns the new position: 11 - 5 = 6.
    EXPECT_EQ(file->Seek(-5, soFromEnd), 6);
    char tail[5];
    file->ReadBuffer(tail, 5);
    EXPECT_EQ(std::string(tail, 5), "world");
    // Read reports a short transfer through its count, whereas ReadBuffer raises.
    EXPECT_EQ(file->Read(tail, 5), 0) << "nothing after the end";
    EXPECT_THROW(file->ReadBuffer(tail, 1), platform::EReadError);
    FStore->CloseFile(file);
}

TEST_P(QTblFileManageStores, CreatingEmptiesAnExistingFile)
{
    Store(*FStore, "t.dat", "0123456789");
    TAbstractFile* file = FStore->OpenFile("t.dat", true, false, false);
    EXPECT_EQ(file->GetSize(), 0);
    FStore->CloseFile(file);
    // The emptying lasts beyond the close; it is not only the open handle's view.
    EXPECT_EQ(Fetch(*FStore, "t.dat"), "");
}

TEST_P(QTblFileManageStores, OpeningAMissingFileWithoutCreateRaises)
{
    // A failed open leaves no file counted as open and creates nothing.
    EXPECT_THROW(FStore->OpenFile("missing.dat", false, false, false), platform::Exception);
    EXPECT_EQ(FStore->OpenFileCount(), 0);
    EXPECT_FALSE(FStore->FileExists("missing.dat"));
}

TEST_P(QTblFileManageStores, SizeAndPositionFollowWritesSeeksAndCuts)
{
    TAbstractFile* file = FStore->OpenFile("s.dat", true, false, false);
    // A position past the end is allowed; the write at 10 makes the file fill the gap.
    file->SetPosition(10);
    WriteAll(*file, "abc");
    EXPECT_EQ(file->GetPosition(), 13);
    EXPECT_EQ(file->GetSize(), 13);
    EXPECT_EQ(ReadAll(*file), std::string(10, '\0') + "abc") << "a gap reads as zeros";
    // A seek that would go below 0 returns -1 and does not move.
    EXPECT_EQ(file->Seek(-1, soFromBeginning), -1) << "no position before the start";

    file->SetSize(4);
    EXPECT_EQ(file->GetSize(), 4);
    // Growing back to 6 fills with zeros; the bytes cut by SetSize(4) do not return.
    file->SetSize(6);
    EXPECT_EQ(ReadAll(*file), std::string(6, '\0'));
    file->SetPosition(4);
    // Writing 3 bytes at 4 in a 6-byte file overwrites 2 and extends by 1; the next write then
    // appends at 7, giving 8 bytes.
    WriteAll(*file, "xyz");
    WriteAll(*file, "!");
    EXPECT_EQ(ReadAll(*file), std::string(4, '\0') + "xyz!") << "over the end, then at it";

    // A size below 0 and a position beyond the 64-bit range are refused; nothing moves.
    file->SetPosition(3);
    // Even this failed SetSize must leave the size at 8 and the position at 3.
    EXPECT_THROW(file->SetSize(-1), platform::Exception);
    EXPECT_EQ(file->GetSize(), 8);
    // From position 3, adding INT64_MAX overflows, so both seeks return -1 and the position stays
    // at 3.
    EXPECT_EQ(file->Seek(INT64_MAX, soFromCurrent), -1);
    EXPECT_EQ(file->Seek(INT64_MAX, soFromEnd), -1);
    EXPECT_EQ(file->GetPosition(), 3);
    // From the beginning INT64_MAX is representable and is accepted as a position.
    EXPECT_EQ(file->Seek(INT64_MAX, soFromBeginning), INT64_MAX);
    std::string error;
    int64_t written = -1;
    try {
        // The write there must return 0 without raising; if it raises, written stays -1 and the
        // caught message explains the failure.
        written = file->Write("x", 1);
    } catch (const platform::Exception& e) {
        error = e.Message();
    }
    EXPECT_EQ(written, 0) << error;
    EXPECT_EQ(file->GetSize(), 8);
    FStore->CloseFile(file);
}

TEST_P(QTblFileManageStores, RenameMovesTheContentAndRefusesToReplace)
{
    Store(*FStore, "a.dat", "first");
    Store(*FStore, "c.dat", "other");
    EXPECT_TRUE(FStore->RenameFile("a.dat", "b.dat"));
    EXPECT_FALSE(FStore->FileExists("a.dat"));
    EXPECT_EQ(Fetch(*FStore, "b.dat"), "first");

    // Names compare without regard to case, so C.DAT is the existing c.dat.
    EXPECT_FALSE(FStore->RenameFile("b.dat", "C.DAT")) << "an existing file is never replaced";
    EXPECT_EQ(Fetch(*FStore, "b.dat"), "first");
    EXPECT_EQ(Fetch(*FStore, "c.dat"), "other");
    EXPECT_FALSE(FStore->RenameFile("missing.dat", "d.dat"));

    // Only the letter case changes.
    EXPECT_TRUE(FStore->RenameFile("b.dat", "B.dat"));
    // ListFiles shows the new spelling B, so the stored name itself changed.
    std::vector<std::string> names;
    FStore->ListFiles(".dat", names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"B", "c"}));
}

TEST_P(QTblFileManageStores, DeleteRemovesTheFileOnce)
{
    Store(*FStore, "d.dat", "x");
    EXPECT_TRUE(FStore->DeleteFile("D.dat"));
    EXPECT_FALSE(FStore->FileExists("d.dat"));
    EXPECT_FALSE(FStore->DeleteFile("d.dat"));
    EXPECT_THROW(FStore->OpenFile("d.dat", false, false, false), platform::Exception);
}

TEST_P(QTblFileManageStores, ListFilesGivesTheNamesWithTheExtensionWithoutIt)
{
    Store(*FStore, "a.dat", "");
    Store(*FStore, "a.idx", "");
    Store(*FStore, "b.DAT", "");
    // The pre-filled entry shows that ListFiles clears the vector before filling it.
    std::vector<std::string> names {"stale"};
    FStore->ListFiles(".dat", names);
    std::sort(names.begin(), names.end());
    // The extension match ignores case (b.DAT is listed), names come back without the extension,
    // and a.idx is left out.
    EXPECT_EQ(names, (std::vector<std::string> {"a", "b"}));
    FStore->ListFiles(".bif", names);
    // No match yields an empty vector, which also clears the earlier result.
    EXPECT_TRUE(names.empty());
}

TEST_P(QTblFileManageStores, NamesThatLeaveTheStoreAreRefused)
{
    Store(*FStore, "ok.dat", "x");
    // Covers separators of both kinds, the parent and current folder names, and the empty name.
    for (const std::string name : {"../x.dat", "sub/x.dat", "sub\\x.dat", "..", ".", ""}) {
        SCOPED_TRACE(name);
        // Opening raises EInvalidFileName, while the query and change calls just answer false.
        EXPECT_THROW(FStore->OpenFile(name, true, false, false), platform::EInvalidFileName);
        EXPECT_FALSE(FStore->FileExists(name));
        EXPECT_FALSE(FStore->DeleteFile(name));
        EXPECT_FALSE(FStore->RenameFile("ok.dat", name));
    }
    EXPECT_EQ(Fetch(*FStore, "ok.dat"), "x");
    // The ../ name must not have created anything beside the store folder.
    EXPECT_FALSE(platform::FileExists(platform::ExtractFileDir(FDir.Path()) + "/x.dat"));
}

TEST_P(QTblFileManageStores, AReadOnlyFileRefusesWrites)
{
    Store(*FStore, "r.dat", "keep");
    TAbstractFile* file = FStore->OpenFile("r.dat", false, true, false);
    // ForcedReadOnly stays false because read-only was asked for, not imposed.
    EXPECT_TRUE(file->ReadOnly());
    EXPECT_FALSE(file->ForcedReadOnly());
    // Write reports the refusal as 0 bytes, while WriteBuffer raises EWriteError and SetSize
    // raises as well.
    EXPECT_EQ(file->Write("xx", 2), 0);
    EXPECT_THROW(WriteAll(*file, "xx"), platform::EWriteError);
    EXPECT_THROW(file->SetSize(0), platform::Exception);
    EXPECT_EQ(ReadAll(*file), "keep");
    FStore->CloseFile(file);
}

TEST_P(QTblFileManageStores, SwitchingReadOnlyKeepsPositionAndContent)
{
    TAbstractFile* file = FStore->OpenFile("p.dat", true, false, false);
    WriteAll(*file, Pattern(100));
    file->SetPosition(40);
    // Switching the mode keeps the handle's position at 40.
    file->SetReadOnly(true);
    EXPECT_TRUE(file->ReadOnly());
    EXPECT_EQ(file->GetPosition(), 40);
    char byte;
    file->ReadBuffer(&byte, 1);
    EXPECT_EQ(byte, Pattern(100)[40]);
    EXPECT_EQ(file->Write("z", 1), 0);

    file->SetReadOnly(false);
    // SetExclusive keeps the position too: 41, one past the byte read.
    file->SetExclusive(true);
    EXPECT_EQ(file->GetPosition(), 41);
    WriteAll(*file, "z");
    std::string expected = Pattern(100);
    expected[41] = 'z';
    EXPECT_EQ(ReadAll(*file), expected);
    FStore->CloseFile(file);
}

TEST_P(QTblFileManageStores, CopyFromWithCountZeroCopiesTheWholeSourceInBlocks)
{
    const std::string bytes = Pattern(150000); // three blocks of at most 61,440 bytes
    Store(*FStore, "src.dat", bytes);
    TAbstractFile* source = FStore->OpenFile("src.dat", false, true, false);
    // A non-zero source position shows that count 0 copies from the start anyway.
    source->SetPosition(777);
    TAbstractFile* target = FStore->OpenFile("dst.dat", true, false, false);
    // CopyFrom returns the number of bytes copied.
    EXPECT_EQ(target->CopyFrom(*source, 0), 150000);
    EXPECT_EQ(ReadAll(*target), bytes);

    // A count copies from the source's position.
    target->SetSize(0);
    source->SetPosition(100);
    // Count 5 at position 100 copies bytes 100..104 and returns 5.
    EXPECT_EQ(target->CopyFrom(*source, 5), 5);
    EXPECT_EQ(ReadAll(*target), bytes.substr(100, 5));
    FStore->CloseFile(source);
    FStore->CloseFile(target);
}

INSTANTIATE_TEST_SUITE_P(Modes, QTblFileManageStores,
    ::testing::Values(fsmDirectory, fsmMemory, fsmTemporary, fsmSingleFile), [](const auto& info) {
        // Names each instance after its mode; the default branch covers fsmSingleFile, the only
        // other value listed.
        switch (info.param) {
        case fsmDirectory:
            return std::string("Directory");
        case fsmMemory:
            return std::string("Memory");
        case fsmTemporary:
            return std::string("Temporary");
        default:
            return std::string("SingleFile");
        }
    });

// ---------------------------------------------------------------------------------------------
// What sets the stores apart.

TEST(QTblFileManageDisk, OpeningAnOpenFileRaisesWhileMemoryAndTemporaryStoresRewindIt)
{
    TempDir dir;
    TDiskPlainFileSystem disk(dir.Path());
    // The disk store keeps t.dat open, so a second open under any spelling raises, and the message
    // quotes the path as the second call spelled it.
    disk.OpenFile("t.dat", true, false, false);
    EXPECT_EQ(MessageOf([&] { disk.OpenFile("T.dat", false, false, false); }),
        "TDiskPlainFileSystem.OpenFile - File \"" + dir.Path() + "/T.dat\" is already open.");

    TMemoryPlainFileSystem memory("MEMORY");
    TTemporaryPlainFileSystem temporary(dir / "");
    for (TAbstractPlainFileSystem* store : std::vector<TAbstractPlainFileSystem*> {&memory, &temporary}) {
        // Memory and temporary stores hand back the same open object, rewound to 0, instead of
        // raising.
        TAbstractFile* file = store->OpenFile("m.dat", true, false, false);
        WriteAll(*file, "content");
        store->CloseFile(file);
        TAbstractFile* again = store->OpenFile("M.DAT", false, true, false);
        EXPECT_EQ(again, file);
        EXPECT_EQ(again->GetPosition(), 0);
        EXPECT_EQ(ReadAll(*again), "content");
        // An open with create still empties the shared object.
        EXPECT_EQ(store->OpenFile("m.dat", true, false, false)->GetSize(), 0) << "create empties it";
    }
}

TEST(QTblFileManageDisk, FilesAreFoundWithoutRegardToCaseAndNeverDoubled)
{
    TempDir dir;
    // The mixed-case file is written straight to disk before the store exists.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "Tab.DAT", "old"));
    TDiskPlainFileSystem disk(dir.Path());
    EXPECT_EQ(Fetch(disk, "tab.dat"), "old");
    // Creating under another spelling reuses the existing entry: one file, its original name, the
    // new content.
    Store(disk, "TAB.dat", "new");
    const auto entries = platform::FindEntries(dir.Path(), "*");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "Tab.DAT");
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Tab.DAT"), "new");
}

TEST(QTblFileManageDisk, AnOpenFileIsNeitherDeletedNorRenamed)
{
    TempDir dir;
    TPFSManager manager;
    ASSERT_TRUE(manager.CreateDatabaseFile(dir / "db.qdb", "", dfmCompact, false));
    TDiskPlainFileSystem disk(dir.Path());
    TQSFSPlainFileSystem container(dir / "db.qdb", false, false, false, dfmCompact, "");
    for (TAbstractPlainFileSystem* store : std::vector<TAbstractPlainFileSystem*> {&disk, &container}) {
        // The file stays open through both refusals; after the close its content is intact.
        TAbstractFile* file = store->OpenFile("o.dat", true, false, false);
        EXPECT_FALSE(store->DeleteFile("o.dat"));
        EXPECT_FALSE(store->RenameFile("o.dat", "p.dat"));
        WriteAll(*file, "still here");
        store->CloseFile(file);
        EXPECT_EQ(Fetch(*store, "o.dat"), "still here");
    }
}

TEST(QTblFileManageDisk, AFileThatRefusesWritingOpensReadOnlyAndSaysSo)
{
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "w.dat", "data"));
    // Another program holds the file and lets others only read it.
    platform::TFileHandle other;
    // The other handle shares only reading, which keeps writers out.
    ASSERT_TRUE(other.Open(dir / "w.dat", platform::TFileAccess::Read, platform::TFileShare::Read,
        platform::TFileCreation::OpenExisting));

    TDiskPlainFileSystem disk(dir.Path());
    TAbstractFile* file = disk.OpenFile("w.dat", false, false, false);
    EXPECT_TRUE(file->ReadOnly());
    // ForcedReadOnly tells the caller that read-only was imposed because writing was refused.
    EXPECT_TRUE(file->ForcedReadOnly());
    EXPECT_EQ(file->Write("x", 1), 0);
    EXPECT_EQ(ReadAll(*file), "data");
    disk.CloseFile(file);

    // Creating needs write access, so it fails with the create message while the other handle
    // holds the file.
    EXPECT_EQ(MessageOf([&] { disk.OpenFile("w.dat", true, false, false); }),
        "Cannot create file \"" + dir.Path() + "/w.dat\"");
    other.Close();
    // With the other handle closed, a missing file opened without create fails with the open
    // message.
    EXPECT_EQ(MessageOf([&] { disk.OpenFile("none.dat", false, false, false); }),
        "Cannot open file \"" + dir.Path() + "/none.dat\"");
}

TEST(QTblFileManageDisk, WritingNothingEndsTheFileAtThePosition)
{
    TempDir dir;
    TDiskPlainFileSystem disk(dir.Path());
    TAbstractFile* file = disk.OpenFile("e.dat", true, false, false);
    WriteAll(*file, "0123456789");
    file->SetPosition(4);
    // On disk a zero-byte Write cuts the file at the position: 10 bytes become 4.
    EXPECT_EQ(file->Write("", 0), 0);
    EXPECT_EQ(file->GetSize(), 4);
    file->WriteBuffer("", 0); // the exact-transfer form transfers nothing and cuts nothing
    EXPECT_EQ(file->GetSize(), 4);
}

TEST(QTblFileManageMemory, AFileNeverCreatedCannotBeOpened)
{
    TMemoryPlainFileSystem memory("MEMORY");
    // A memory store knows only files created in it, so opening without create raises this
    // message.
    EXPECT_EQ(MessageOf([&] { memory.OpenFile("t.dat", false, false, false); }),
        "TMemoryFile.Open - File cannot be open, only creation is available.");
}

TEST(QTblFileManageMemory, FirstOpenCopiesTheFileOfTheDatabasesOwnStore)
{
    TempDir dir;
    TDiskPlainFileSystem disk(dir.Path());
    Store(disk, "Shots.dat", Pattern(70000));
    TMemoryPlainFileSystem memory("MEMORY");

    // The first open loads the disk file of the same name, matched without regard to case; the
    // third argument makes the memory file read-only.
    TAbstractFile* file = memory.OpenFileFrom(disk, "shots.dat", true, false);
    EXPECT_TRUE(file->ReadOnly());
    EXPECT_EQ(file->GetPosition(), 0);
    EXPECT_EQ(ReadAll(*file), Pattern(70000));
    EXPECT_EQ(disk.OpenFileCount(), 0) << "the source is closed again";

    // Later opens keep what memory holds.
    file->SetReadOnly(false);
    file->SetSize(3);
    Store(disk, "Shots.dat", "changed on disk");
    // The second open keeps what memory holds (3 bytes) and ignores the changed disk file.
    EXPECT_EQ(ReadAll(*memory.OpenFileFrom(disk, "SHOTS.DAT", false, false)), Pattern(3));

    // A file the source lacks starts empty in memory.
    EXPECT_EQ(memory.OpenFileFrom(disk, "new.idx", false, false)->GetSize(), 0);
    // The missing file is created in memory only, not on disk.
    EXPECT_FALSE(disk.FileExists("new.idx"));

    // Saving back writes the whole content, also into a file the target has open.
    TAbstractFile* open = disk.OpenFile("Shots.dat", false, false, false);
    // obCopyStoreFile writes the memory content over the disk file, and the handle already open on
    // disk reads the new 3 bytes.
    obCopyStoreFile(memory, disk, "shots.dat");
    EXPECT_EQ(ReadAll(*open), Pattern(3));
}

TEST(QTblFileManageTemporary, FilesLiveUntilDeletedOrTheStoreEnds)
{
    TempDir dir;
    auto store = std::make_unique<TTemporaryPlainFileSystem>(dir.Path());
    Store(*store, "a.dat", "temporary");
    Store(*store, "b.dat", "deleted");
    EXPECT_TRUE(platform::FileExists(dir / "a.dat")) << "closing keeps a temporary file";
    EXPECT_TRUE(store->FileExists("a.dat"));

    // Deleting removes the disk file at once, and a second delete answers false.
    EXPECT_TRUE(store->DeleteFile("b.dat"));
    EXPECT_FALSE(platform::FileExists(dir / "b.dat"));
    EXPECT_FALSE(store->DeleteFile("b.dat"));

    // Renaming renames the disk file and keeps its content.
    EXPECT_TRUE(store->RenameFile("a.dat", "c.dat"));
    EXPECT_FALSE(platform::FileExists(dir / "a.dat"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "c.dat"), "temporary");

    // Destroying the store deletes every file it still holds, leaving the folder empty.
    store.reset();
    EXPECT_TRUE(platform::FindEntries(dir.Path(), "*").empty());
}

TEST(QTblFileManageSingleFile, TheContainerKeepsItsFilesAcrossCloseAndReopen)
{
    TempDir dir;
    const std::string path = dir / "PRV450.qdb";
    TPFSManager manager;
    bool readOnly = false;
    // Without a container file the manager returns nullptr rather than creating one.
    EXPECT_EQ(manager.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmNormal), nullptr)
        << "no container, no store";

    ASSERT_TRUE(manager.CreateDatabaseFile(path, "", dfmNormal, false));
    EXPECT_EQ(manager.Count(), 0) << "the new file is closed at once";
    auto* store = dynamic_cast<TQSFSPlainFileSystem*>(
        manager.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmNormal));
    ASSERT_NE(store, nullptr);
    // A writable container gives readOnly false and no forced read-only.
    EXPECT_FALSE(readOnly);
    EXPECT_FALSE(store->ForcedReadOnly());
    TAbstractFile* file = store->OpenFile("shots.dat", true, false, false);
    WriteAll(*file, Pattern(10000));
    // The container refuses a second open of an open file and quotes the name as given.
    EXPECT_EQ(MessageOf([&] { store->OpenFile("Shots.dat", false, false, false); }),
        "TQSFSPlainFileSystem.OpenFile - File \"Shots.dat\" is already open.");
    // The store is released while shots.dat is still open; the reopen below shows the data was
    // kept.
    manager.ReleasePFS(path);
    EXPECT_EQ(manager.Count(), 0);

    // A fresh manager opens the container from disk, so the check reads what was persisted.
    TPFSManager later;
    TAbstractPlainFileSystem* reopened
        = later.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmNormal);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(Fetch(*reopened, "SHOTS.DAT"), Pattern(10000));
}

TEST(QTblFileManageSingleFile, AContainerThatCannotBeWrittenOpensReadOnlyAndSaysSo)
{
    TempDir dir;
    const std::string path = dir / "PRV450.qdb";
    {
        TPFSManager manager;
        ASSERT_TRUE(manager.CreateDatabaseFile(path, "", dfmCompact, false));
        bool readOnly = false;
        Store(*manager.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmCompact), "t.dat", "rows");
    }
    // By the read-only attribute (also of the file a link names), and because another program
    // keeps writers out.
    const std::string link = dir / "Verweis.qdb";
    // The link lets the third way open the container through a path that is not the file itself.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "attribute" : way == 1 ? "other program" : "attribute behind a link");
        platform::TFileHandle other;
        // Way 1 holds a handle that shares only reading; ways 0 and 2 set the read-only attribute
        // on the container file itself.
        if (way == 1)
            ASSERT_TRUE(other.Open(path, platform::TFileAccess::Read, platform::TFileShare::Read,
                platform::TFileCreation::OpenExisting));
        else
            ASSERT_TRUE(platform::SetFileAttributes(path, platform::faReadOnly));
        const std::string opened = way == 2 ? link : path;
        TPFSManager manager;
        bool readOnly = false;
        auto* store = dynamic_cast<TQSFSPlainFileSystem*>(
            manager.GetPFSHandle(opened, "", fsmSingleFile, readOnly, false, dfmCompact));
        ASSERT_NE(store, nullptr);
        // All three ways report read-only through the out parameter, the store and the forced
        // flag.
        EXPECT_TRUE(readOnly);
        EXPECT_TRUE(store->ReadOnly());
        EXPECT_TRUE(store->ForcedReadOnly());

        TAbstractFile* file = store->OpenFile("t.dat", false, false, false);
        EXPECT_TRUE(file->ReadOnly());
        // A file opened for writing in a forced read-only container is forced read-only as well.
        EXPECT_TRUE(file->ForcedReadOnly());
        EXPECT_EQ(file->Write("x", 1), 0);
        EXPECT_EQ(ReadAll(*file), "rows");
        // Creating fails with the create message, which names the file inside the container.
        EXPECT_EQ(MessageOf([&] { store->OpenFile("new.dat", true, false, false); }),
            "Cannot create file \"new.dat\"");

        bool again = false;
        // Asking again returns the registered store and still sets the out parameter.
        EXPECT_EQ(manager.GetPFSHandle(opened, "", fsmSingleFile, again, false, dfmCompact), store);
        EXPECT_TRUE(again) << "a registered store tells its read-only state";
        // Clears the attribute so the next way starts from a writable file.
        platform::SetFileAttributes(path, 0);
    }
}

TEST(QTblFileManageSingleFile, PasswordAndMemoryArePassedToTheContainer)
{
    TempDir dir;
    TPFSManager manager;
    bool readOnly = false;
    ASSERT_TRUE(manager.CreateDatabaseFile(dir / "secret.qdb", "geheim", dfmCompact, false));
    // A wrong password yields nullptr instead of a store.
    EXPECT_EQ(manager.GetPFSHandle(dir / "secret.qdb", "falsch", fsmSingleFile, readOnly, false, dfmCompact),
        nullptr);
    TAbstractPlainFileSystem* store
        = manager.GetPFSHandle(dir / "secret.qdb", "geheim", fsmSingleFile, readOnly, false, dfmCompact);
    ASSERT_NE(store, nullptr);
    Store(*store, "a.dat", "hidden");
    manager.ReleasePFS(dir / "secret.qdb");
    // The stored content must not show up as plain bytes in the container file.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "secret.qdb").find("hidden"), std::string::npos);

    // A container in memory stays registered: it exists nowhere else.
    ASSERT_TRUE(manager.CreateDatabaseFile(dir / "mem.qdb", "", dfmCompact, true));
    // Count 1: only the memory container is registered, since secret.qdb was released.
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_FALSE(platform::FileExists(dir / "mem.qdb"));
    auto* memory = dynamic_cast<TQSFSPlainFileSystem*>(
        manager.GetPFSHandle(dir / "mem.qdb", "", fsmSingleFile, readOnly, true, dfmCompact));
    ASSERT_NE(memory, nullptr);
    // InMemory confirms the container was opened with the fifth argument true.
    EXPECT_TRUE(memory->InMemory());
    Store(*memory, "m.dat", "in memory");
    EXPECT_EQ(Fetch(*memory, "m.dat"), "in memory");
}

// ---------------------------------------------------------------------------------------------
// Groups.

TEST(QTblFileManageGroups, TheContainerStoreLandsAGroupWholeOrNotAtAll)
{
    // Runs the same group twice: once discarded at the end of its scope without Commit, once
    // committed.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        TempDir dir;
        const std::string path = dir / "PRV450.qdb";
        TPFSManager manager;
        ASSERT_TRUE(manager.CreateDatabaseFile(path, "", dfmCompact, false));
        bool readOnly = false;
        TAbstractPlainFileSystem* store = manager.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmCompact);
        ASSERT_NE(store, nullptr);
        Store(*store, "t.dat", "header+records");
        TAbstractFile* data = store->OpenFile("t.dat", false, false, false);
        TAbstractFile* blobs = nullptr;
        {
            // The group starts at construction and, without Commit, is discarded when it leaves
            // the scope.
            TFileStoreGroup group(*store);
            // 14 is the length of header+records, so this write appends.
            data->SetPosition(14);
            WriteAll(*data, "+one more");
            blobs = store->OpenFile("t.bdf", true, false, false);
            WriteAll(*blobs, "blob");
            group.Barrier(); // nothing to order inside the container
            data->SetPosition(0);
            // Overwrites the first 6 bytes; inside the group the handle already reads the combined
            // result.
            WriteAll(*data, "HEADER");
            EXPECT_EQ(ReadAll(*data), "HEADER+records+one more");
            if (commit)
                group.Commit();
        }
        if (commit) {
            EXPECT_EQ(ReadAll(*data), "HEADER+records+one more");
            EXPECT_EQ(ReadAll(*blobs), "blob");
        } else {
            EXPECT_EQ(ReadAll(*data), "header+records");
            EXPECT_FALSE(store->FileExists("t.bdf"));
            EXPECT_FALSE(blobs->IsOpen()) << "a file opened by the discarded group is closed with it";
        }
        store->CloseFile(blobs);
        store->CloseFile(data);
        manager.ReleasePFS(path);
        // Releasing and reopening reads what the container holds on disk, not the handle's view.
        store = manager.GetPFSHandle(path, "", fsmSingleFile, readOnly, false, dfmCompact);
        EXPECT_EQ(Fetch(*store, "t.dat"), commit ? "HEADER+records+one more" : "header+records");
    }
}

TEST(QTblFileManageGroups, AFolderStoreOrdersButCannotDiscard)
{
    TempDir dir;
    TPFSManager manager;
    bool readOnly = false;
    TAbstractPlainFileSystem* store = manager.GetPFSHandle(dir.Path(), "", fsmDirectory, readOnly, false, dfmNormal);
    TAbstractFile* file = store->OpenFile("t.dat", true, false, false);
    // Groups nest: two begins give a depth of 2.
    store->BeginGroup();
    store->BeginGroup();
    WriteAll(*file, "data");
    store->GroupBarrier();
    store->AbortGroup(); // an inner abort makes the group fail
    // The inner abort leaves only one level and marks the outer group as failed.
    EXPECT_EQ(store->GroupDepth(), 1);
    // Committing the failed outer group raises and still ends it, leaving depth 0.
    EXPECT_THROW(store->CommitGroup(), platform::Exception);
    EXPECT_EQ(store->GroupDepth(), 0);
    EXPECT_EQ(ReadAll(*file), "data") << "a folder store keeps what was written";
    {
        TFileStoreGroup group(*store);
        WriteAll(*file, "+more");
        group.Commit();
    }
    store->CloseFile(file);
    // Both writes reached the file: the one from the failed group and the one from the committed
    // group.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "t.dat"), "data+more");
}

// ---------------------------------------------------------------------------------------------
// The registry.

TEST(QTblFileManageRegistry, OneStorePerPathAndMode)
{
    TempDir dir;
    TPFSManager manager;
    bool readOnly = false;
    TAbstractPlainFileSystem* first
        = manager.GetPFSHandle(dir.Path(), "", fsmDirectory, readOnly, false, dfmNormal);
    // One folder however its path is written; two folders whose names differ only in letter
    // case are two folders.
    ASSERT_TRUE(platform::ForceDirectories(dir / "db"));
    ASSERT_TRUE(platform::ForceDirectories(dir / "DB"));
    ASSERT_EQ(symlink((dir / "db").c_str(), (dir / "link").c_str()), 0);
    // A trailing slash and a .. detour resolve to the same folder and return the first store.
    EXPECT_EQ(manager.GetPFSHandle(dir.Path() + "/", "", fsmDirectory, readOnly, false, dfmNormal), first);
    EXPECT_EQ(manager.GetPFSHandle(dir / "db/../", "", fsmDirectory, readOnly, false, dfmNormal), first);
    TAbstractPlainFileSystem* lower = manager.GetPFSHandle(dir / "db", "", fsmDirectory, readOnly, false, dfmNormal);
    // A link to db resolves to db's store.
    EXPECT_EQ(manager.GetPFSHandle(dir / "link", "", fsmDirectory, readOnly, false, dfmNormal), lower);
    EXPECT_NE(manager.GetPFSHandle(dir / "DB", "", fsmDirectory, readOnly, false, dfmNormal), lower);
    // Memory paths compare without regard to case.
    EXPECT_EQ(manager.GetPFSHandle("Memory", "", fsmMemory, readOnly, false, dfmNormal),
        manager.GetPFSHandle("MEMORY", "", fsmMemory, readOnly, false, dfmNormal));
    // Four stores: the temporary folder, db, DB and the one memory store.
    EXPECT_EQ(manager.Count(), 4);
    TAbstractPlainFileSystem* temporary
        = manager.GetPFSHandle(dir.Path(), "", fsmTemporary, readOnly, false, dfmNormal);
    // The same path in another mode is a separate store, so Count reaches 5.
    EXPECT_NE(temporary, first);
    EXPECT_EQ(manager.Count(), 5);
    // FindPFS looks up by path and mode without creating; memory mode has no store for this
    // folder.
    EXPECT_EQ(manager.FindPFS(dir.Path(), fsmTemporary), temporary);
    EXPECT_EQ(manager.FindPFS(dir.Path(), fsmMemory), nullptr);

    // An unknown mode value yields nullptr and registers nothing.
    EXPECT_EQ(
        manager.GetPFSHandle(dir.Path(), "", static_cast<TFileStoreMode>(7), readOnly, false, dfmNormal),
        nullptr);
    EXPECT_EQ(manager.Count(), 5);
    // The memory copies of a folder's tables are the folder's, as its files are.
    TAbstractPlainFileSystem* memory = manager.GetPFSHandle(dir / "db", "", fsmMemory, readOnly, false, dfmNormal);
    // In memory mode a folder path is keyed by the folder it resolves to, as in directory mode.
    EXPECT_EQ(manager.GetPFSHandle(dir / "link", "", fsmMemory, readOnly, false, dfmNormal), memory);
    EXPECT_EQ(manager.GetPFSHandle(dir / "db/", "", fsmMemory, readOnly, false, dfmNormal), memory);
    EXPECT_NE(manager.GetPFSHandle(dir / "DB", "", fsmMemory, readOnly, false, dfmNormal), memory);
    EXPECT_TRUE(obSameStorePath(dir / "db", dir / "link", fsmMemory));
    EXPECT_FALSE(obSameStorePath(dir / "db", dir / "DB", fsmMemory));
    EXPECT_TRUE(obSameStorePath("memory", "MEMORY", fsmMemory));

    // The registry lock counts its depth, and this thread can still call GetPFSHandle while
    // holding it.
    manager.Lock();
    manager.Lock();
    EXPECT_EQ(manager.LockDepth(), 2);
    EXPECT_EQ(manager.GetPFSHandle(dir.Path(), "", fsmDirectory, readOnly, false, dfmNormal), first);
    manager.Unlock();
    manager.Unlock();
    EXPECT_EQ(manager.LockDepth(), 0);
}

TEST(QTblFileManageRegistry, TheEndOfTheRegistryClosesEveryStore)
{
    TempDir dir;
    {
        TPFSManager manager;
        bool readOnly = false;
        auto* temporary = manager.GetPFSHandle(dir.Path(), "", fsmTemporary, readOnly, false, dfmNormal);
        auto* disk = manager.GetPFSHandle(dir.Path(), "", fsmDirectory, readOnly, false, dfmNormal);
        // Both files are still open when the manager is destroyed.
        WriteAll(*temporary->OpenFile("t.dat", true, false, false), "t");
        WriteAll(*disk->OpenFile("d.dat", true, false, false), "kept");
    }
    // Ending the temporary store deletes its file, while the folder store's file keeps its
    // content.
    EXPECT_FALSE(platform::FileExists(dir / "t.dat"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "d.dat"), "kept");
}

TEST(QTblFileManageRegistry, DatabaseFileModesGiveTheContainerGeometry)
{
    // Each mode maps to a page size and a number of pages per extent.
    EXPECT_EQ(obDatabaseFileGeometry(dfmCompact).PageSize, 544);
    EXPECT_EQ(obDatabaseFileGeometry(dfmCompact).PagesPerExtent, 2);
    EXPECT_EQ(obDatabaseFileGeometry(dfmNormal).PageSize, 4096);
    EXPECT_EQ(obDatabaseFileGeometry(dfmNormal).PagesPerExtent, 8);
    EXPECT_EQ(obDatabaseFileGeometry(dfmLarge).PageSize, 8192);
    EXPECT_EQ(obDatabaseFileGeometry(dfmLarge).PagesPerExtent, 16);
}

// A FIFO or a device in the place of a table file or of the database file is refused at once:
// opening it must neither wait for a writer nor read from it without end.
TEST(QTblFileManageDisk, AFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "f.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "PRV450.qdb").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "z.dat").c_str()), 0);
    // Fails the run rather than hanging if an open blocks on a FIFO or reads without end.
    testsupport::TWatchdog watchdog("opening files that are no regular files");

    TDiskPlainFileSystem disk(dir.Path());
    // A FIFO and a link to an endless device both fail with the plain open message, for read-write
    // and for read-only opens.
    for (const char* name : {"f.dat", "z.dat"}) {
        EXPECT_EQ(MessageOf([&] { disk.OpenFile(name, false, false, false); }),
            "Cannot open file \"" + dir.Path() + "/" + name + "\"")
            << name;
        EXPECT_EQ(MessageOf([&] { disk.OpenFile(name, false, true, false); }),
            "Cannot open file \"" + dir.Path() + "/" + name + "\"")
            << name << " read-only";
    }

    TPFSManager manager;
    bool readOnly = false;
    // Any message will do; the point is that the call comes back with an error.
    EXPECT_NE(MessageOf([&] {
        manager.GetPFSHandle(dir / "PRV450.qdb", "", fsmSingleFile, readOnly, false, dfmNormal);
    }),
        "");
    // Nor is a FIFO in the place of a container's journal taken for one.
    const std::string other = dir / "other.qdb";
    ASSERT_TRUE(manager.CreateDatabaseFile(other, "", dfmCompact, false));
    // The journal sits beside the container under the container's name plus -journal.
    ASSERT_EQ(::mkfifo((other + "-journal").c_str(), 0600), 0);
    EXPECT_NE(MessageOf([&] { manager.GetPFSHandle(other, "", fsmSingleFile, readOnly, false, dfmNormal); }), "");
}

// ---------------------------------------------------------------------------------------------
// Saving the files of a memory table over those stored in a folder or a database file.

namespace {

// One save scenario: whether the target is a container or a folder.
struct TSaveCase {
    const char* Name;
    bool Container;
    bool TargetOpen; // the target store has t.dat open throughout
};

// Every combination of folder or container target with t.dat held open or not.
const TSaveCase SaveCases[] = {
    {"folder", false, false},
    {"folder, file open", false, true},
    {"database file", true, false},
    {"database file, file open", true, true},
};

// The target of a case: the folder, or the database file in it.
std::unique_ptr<TAbstractPlainFileSystem> SaveTarget(const TempDir& dir, bool container, bool create = false)
{
    if (!container)
        return std::make_unique<TDiskPlainFileSystem>(dir.Path());
    // create is passed on to the container constructor; a folder store has no use for it.
    return std::make_unique<TQSFSPlainFileSystem>(dir / "PRV450.qdb", create, false, false, dfmNormal, "");
}

// The target of the case holding the table's stored files t.idx and t.dat.
void StoreTable(const TempDir& dir, bool container, const std::string& idx, const std::string& dat)
{
    // Called with create true, so the container comes into being here.
    auto target = SaveTarget(dir, container, true);
    Store(*target, "t.idx", idx);
    Store(*target, "t.dat", dat);
}

// Lists every entry of the folder, sorted, so that any file left beside the table shows up.
std::vector<std::string> FolderEntries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The two files of table t that each save copies.
const std::vector<std::string> TableFiles {"t.idx", "t.dat"};

} // namespace

// A save that fails half-way (the file-size limit stops the new t.dat) leaves every stored file
// of the table as it was, also one the target has open, and nothing beside them.
TEST(QTblFileManageSave, ASaveThatFailsHalfWayLeavesTheStoredTableAsItWas)
{
    const std::string oldIdx = Pattern(3000);
    const std::string oldDat(100000, 'o');
    for (const TSaveCase& c : SaveCases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        StoreTable(dir, c.Container, oldIdx, oldDat);
        // The save runs in a child, so the file-size limit and the failure it causes stay out of
        // the test process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child, the outcome is turned into an exit code, and _exit leaves without running
        // exit handlers or test-framework teardown in the copy.
        if (child == 0) {
            // Ignoring SIGXFSZ makes a write beyond the limit fail with an error instead of ending
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // 150000 bytes admits the new t.idx (4000) but stops the new t.dat (300000) half-way,
            // while the old t.dat is only 100000.
            const rlimit limit {150000, 150000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Exit codes: 1 the save reported no failure, 2 an error other than a platform
            // exception, 3 the failure was reported and any open file is unchanged, 4 the open
            // file changed.
            int code = 1; // saved
            try {
                auto target = SaveTarget(dir, c.Container);
                TMemoryPlainFileSystem memory("MEMORY");
                Store(memory, "t.idx", std::string(4000, 'n'));
                Store(memory, "t.dat", std::string(300000, 'n'));
                TAbstractFile* open = c.TargetOpen ? target->OpenFile("t.dat", false, false, false) : nullptr;
                try {
                    obCopyStoreFiles(memory, *target, TableFiles);
                } catch (const platform::Exception&) {
                    // With t.dat open in the target, that handle must still read the old data
                    // after the failed save.
                    code = open == nullptr || ReadAll(*open) == oldDat ? 3 : 4;
                }
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << "1: not reported, 2: the store failed, 4: the open file changed";
        auto target = SaveTarget(dir, c.Container);
        // EXPECT_TRUE keeps the long strings out of the failure output; the next check prints the
        // size and first byte instead.
        EXPECT_TRUE(Fetch(*target, "t.idx") == oldIdx);
        const std::string dat = Fetch(*target, "t.dat");
        EXPECT_TRUE(dat == oldDat) << dat.size() << " bytes, the first '" << dat.substr(0, 1) << "'";
        if (!c.Container) {
            // No file made by the save may remain beside the table in the folder.
            EXPECT_EQ(FolderEntries(dir), (std::vector<std::string> {"t.dat", "t.idx"}));
        }
    }
}

// A save that succeeds replaces every file, a longer and a shorter one alike; a file the target
// has open reads the new content, and a stored file keeps its permissions.
TEST(QTblFileManageSave, ASaveReplacesEveryFileOfTheTable)
{
    for (const TSaveCase& c : SaveCases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        StoreTable(dir, c.Container, Pattern(3000), "old");
        if (!c.Container) {
            // The non-default mode must survive the replacement.
            ASSERT_EQ(::chmod((dir / "t.dat").c_str(), 0640), 0);
        }
        auto target = SaveTarget(dir, c.Container);
        TMemoryPlainFileSystem memory("MEMORY");
        Store(memory, "t.idx", "idx");
        Store(memory, "t.dat", Pattern(70000));
        // Opened under another spelling and held across the save.
        TAbstractFile* open = c.TargetOpen ? target->OpenFile("T.DAT", false, false, false) : nullptr;
        obCopyStoreFiles(memory, *target, TableFiles);
        if (open) {
            // The open handle reads the new 70000 bytes after the save.
            EXPECT_EQ(ReadAll(*open), Pattern(70000));
            target->CloseFile(open);
        }
        EXPECT_EQ(Fetch(*target, "t.idx"), "idx");
        EXPECT_EQ(Fetch(*target, "t.dat"), Pattern(70000));
        if (!c.Container) {
            EXPECT_EQ(FolderEntries(dir), (std::vector<std::string> {"t.dat", "t.idx"}));
            struct stat st;
            ASSERT_EQ(::stat((dir / "t.dat").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
}

// A stored file that is a link stays a link: the save replaces the file it leads to. A link that
// leads nowhere refuses the save before anything changed. A table whose name fills what the
// folder holds saves like any other.
TEST(QTblFileManageSave, ASaveKeepsLinksAndTakesNamesOfAnyLength)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "store"));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "elsewhere"));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "store/t.idx", "old idx"));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "elsewhere/real.dat", "old dat"));
    // t.dat in the store is a relative link to a file in another folder.
    std::filesystem::create_symlink("../elsewhere/real.dat", dir / "store/t.dat");
    TDiskPlainFileSystem target(dir / "store");
    TMemoryPlainFileSystem memory("MEMORY");
    Store(memory, "t.idx", "new idx");
    Store(memory, "t.dat", "new dat");
    obCopyStoreFiles(memory, target, TableFiles);
    // The link itself survives, and the bytes land in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "store/t.dat"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "elsewhere/real.dat"), "new dat");
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "store/t.idx"), "new idx");

    // Removing the link's target leaves a link that leads nowhere.
    std::filesystem::remove(dir / "elsewhere/real.dat");
    Store(memory, "t.idx", "newer idx");
    // The save fails on t.dat, and t.idx keeps the previous save's content rather than newer idx.
    EXPECT_EQ(MessageOf([&] { obCopyStoreFiles(memory, target, TableFiles); }),
        "Cannot create file \"" + (dir / "store/t.dat") + "\"");
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "store/t.idx"), "new idx");

    // 251 letters plus .dat make a name of 255 characters.
    const std::string longest = std::string(251, 't') + ".dat";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / ("store/" + longest), "old"));
    Store(memory, longest, "new");
    obCopyStoreFiles(memory, target, {longest});
    EXPECT_EQ(testsupport::ReadFileBytes(dir / ("store/" + longest)), "new");
}

// A stored file of the table that may not be written (without write permission, whoever
// saves, or open read-only) refuses the save before any file of the table changed.
TEST(QTblFileManageSave, AFileThatMayNotBeWrittenRefusesTheSaveBeforeAnythingChanged)
{
    for (const bool openReadOnly : {false, true}) {
        SCOPED_TRACE(openReadOnly ? "open read-only" : "read-only file");
        TempDir dir;
        StoreTable(dir, false, "old idx", "old dat");
        TDiskPlainFileSystem target(dir.Path());
        // Either the store holds t.dat open read-only, or the file has no write bits.
        if (openReadOnly) {
            target.OpenFile("t.dat", false, true, false);
        } else {
            ASSERT_EQ(::chmod((dir / "t.dat").c_str(), 0444), 0);
        }
        TMemoryPlainFileSystem memory("MEMORY");
        Store(memory, "t.idx", "new idx");
        Store(memory, "t.dat", "new dat");
        // The save is refused with the create message for t.dat, and t.idx, t.dat and the folder
        // listing stay as they were.
        EXPECT_EQ(MessageOf([&] { obCopyStoreFiles(memory, target, TableFiles); }),
            "Cannot create file \"" + dir.Path() + "/t.dat\"");
        EXPECT_EQ(Fetch(target, "t.idx"), "old idx");
        EXPECT_EQ(testsupport::ReadFileBytes(dir / "t.dat"), "old dat");
        EXPECT_EQ(FolderEntries(dir), (std::vector<std::string> {"t.dat", "t.idx"}));
    }
}
