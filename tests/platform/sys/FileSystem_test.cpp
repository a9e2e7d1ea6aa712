/*
 * Tests the file-system helpers on real files in a temporary folder: creating and removing
 * folders, renaming, attributes and times, listings with masks, copying and temporary files.
 * Failures come back as false, -1 or nullopt with errno set, and the tests check that a failed
 * call leaves existing files unchanged. Symbolic links, fifos and long names check that calls act
 * on the named entry itself and refuse sources that are not regular files.
 */
#include "platform/sys/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

TEST(FileSystemTest, FoldersAreCreatedWithTheirParents)
{
    testsupport::TempDir dir;
    // A trailing slash is accepted, and each missing parent is created on the way.
    EXPECT_TRUE(ForceDirectories(dir / "Daten/AUFTRAG_1/Sub/"));
    EXPECT_TRUE(DirectoryExists(dir / "Daten/AUFTRAG_1/Sub"));
    EXPECT_TRUE(ForceDirectories(dir / "Daten")) << "an existing folder";
    ASSERT_TRUE(WriteFileBytes(dir / "file", "x"));
    // A path running through a file fails, and so does asking for a folder where a file already
    // stands, with ENOTDIR.
    EXPECT_FALSE(ForceDirectories(dir / "file/below"));
    EXPECT_FALSE(ForceDirectories(dir / "file"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(ForceDirectories(""));
    // "//tmp/..." names a share on another machine, never this machine's /tmp.
    EXPECT_FALSE(ForceDirectories("/" + (dir / "Netz/Export")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(DirectoryExists(dir / "Netz"));

    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_FALSE(FileExists(dir / "Daten"));
    EXPECT_FALSE(DirectoryExists(dir / "file"));
    // RemoveDir takes only empty folders and DeleteFile only files, so each one refuses here.
    EXPECT_FALSE(RemoveDir(dir / "Daten")) << "not empty";
    EXPECT_FALSE(DeleteFile(dir / "Daten/AUFTRAG_1/Sub")) << "a folder is no file";
    EXPECT_TRUE(RemoveDir(dir / "Daten/AUFTRAG_1/Sub"));
    EXPECT_TRUE(DeleteFile(dir / "file"));
    EXPECT_FALSE(FileExists(dir / "file"));
    // Deleting a file that is already gone fails with ENOENT.
    EXPECT_FALSE(DeleteFile(dir / "file"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystemTest, RenameReplacesOnlyWhenAsked)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "new.qdb", "new"));
    ASSERT_TRUE(WriteFileBytes(dir / "PRV450.qdb", "old"));
    // Without the replace flag an existing target is kept, and the call fails with EEXIST.
    EXPECT_FALSE(RenameFile(dir / "new.qdb", dir / "PRV450.qdb"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir / "PRV450.qdb"), "old");
    EXPECT_TRUE(RenameFile(dir / "new.qdb", dir / "PRV450.qdb", true));
    EXPECT_EQ(ReadFileBytes(dir / "PRV450.qdb"), "new");
    EXPECT_FALSE(FileExists(dir / "new.qdb"));
    EXPECT_TRUE(FlushDirectory(dir.Path()));

    ASSERT_TRUE(ForceDirectories(dir / "A1"));
    // Folders are renamed the same way as files.
    EXPECT_TRUE(RenameFile(dir / "A1", dir / "A2"));
    EXPECT_TRUE(DirectoryExists(dir / "A2"));
    EXPECT_FALSE(RenameFile(dir / "missing", dir / "x"));
}

TEST(FileSystemTest, AttributesAndTimes)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "plain.ini", "12345"));
    ASSERT_TRUE(WriteFileBytes(dir / ".hidden", ""));
    // A leading dot alone gives faHidden; a plain file gives faNormal and a missing one gives -1.
    EXPECT_EQ(GetFileAttributes(dir / "plain.ini"), faNormal);
    EXPECT_EQ(GetFileAttributes(dir / ".hidden"), faHidden);
    EXPECT_EQ(GetFileAttributes(dir.Path()) & faDirectory, faDirectory);
    EXPECT_EQ(GetFileAttributes(dir / "missing"), -1);

    // faHidden is not kept by the setter: this name has no leading dot, so only faReadOnly reads
    // back.
    EXPECT_TRUE(SetFileAttributes(dir / "plain.ini", faReadOnly | faHidden));
    EXPECT_EQ(GetFileAttributes(dir / "plain.ini"), faReadOnly);
    struct stat st;
    ASSERT_EQ(::stat((dir / "plain.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only lets nobody write";
    // Clearing all attributes restores write access and faNormal.
    EXPECT_TRUE(SetFileAttributes(dir / "plain.ini", 0));
    EXPECT_EQ(GetFileAttributes(dir / "plain.ini"), faNormal);
    EXPECT_FALSE(SetFileAttributes(dir / "missing", 0));

    EXPECT_EQ(GetFileSize(dir / "plain.ini"), 5);
    EXPECT_EQ(GetFileSize(dir / "missing"), -1);
    // The 250 ms part checks that the time is set and read back to the millisecond, not only in
    // whole seconds.
    const TFileTime when = TFileTime(std::chrono::seconds(1700000000) + std::chrono::milliseconds(250));
    EXPECT_TRUE(SetFileModifiedTime(dir / "plain.ini", when));
    EXPECT_EQ(FileModifiedTime(dir / "plain.ini"), when);
    EXPECT_EQ(FileModifiedTime(dir / "missing"), std::nullopt);
}

// Attributes are read and set on the entry named: a link is never read-only itself, and what
// it points to keeps its mode whatever is asked of the link.
TEST(FileSystemTest, AttributesOfALinkAreItsOwn)
{
    struct TCase {
        mode_t target;
        int asked;
        bool answer;
    };
    // The first case asks a link to a read-only target to become writable and succeeds. The second
    // asks the link to become read-only and fails.
    for (const TCase& c : {TCase {0444, 0, true}, TCase {0644, faReadOnly, false}}) {
        SCOPED_TRACE(c.target);
        testsupport::TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "outside.ini", "x"));
        ASSERT_EQ(::chmod((dir / "outside.ini").c_str(), c.target), 0);
        ASSERT_EQ(::symlink((dir / "outside.ini").c_str(), (dir / "Auftrag.ini").c_str()), 0);
        EXPECT_EQ(GetFileAttributes(dir / "Auftrag.ini"), faNormal);
        EXPECT_EQ(SetFileAttributes(dir / "Auftrag.ini", c.asked), c.answer);
        struct stat st;
        ASSERT_EQ(::stat((dir / "outside.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.target);
    }
}

TEST(FileSystemTest, ListingsFilterByMaskAndKind)
{
    testsupport::TempDir dir;
    // The names differ in case and in how many dots they hold, to exercise mask matching.
    for (const char* name : {"b.DAT", "a.dat", "a.idx", "c.dat.bak"})
        ASSERT_TRUE(WriteFileBytes(dir / name, "xy"));
    ASSERT_TRUE(ForceDirectories(dir / "folder.dat"));
    auto names = [](const std::vector<TSearchRec>& entries) {
        std::vector<std::string> result;
        for (const TSearchRec& e : entries)
            result.push_back(e.Name);
        return result;
    };
    using Names = std::vector<std::string>;
    // Masks ignore ASCII case and results come sorted by byte. c.dat.bak is left out because *.dat
    // must match up to the end of the name.
    EXPECT_EQ(names(FindEntries(dir.Path(), "*.dat", fkFiles)), (Names {"a.dat", "b.DAT"}));
    EXPECT_EQ(names(FindEntries(dir.Path(), "*.dat", fkFolders)), (Names {"folder.dat"}));
    // Without a kind, both files and folders are listed.
    EXPECT_EQ(names(FindEntries(dir.Path(), "*.*")),
        (Names {"a.dat", "a.idx", "b.DAT", "c.dat.bak", "folder.dat"}));
    EXPECT_TRUE(FindEntries(dir / "missing").empty());

    // A.* matches a.dat and a.idx; a.dat, first in byte order, is the entry checked for size and
    // attribute.
    const std::vector<TSearchRec> entries = FindEntries(dir.Path(), "A.*", fkAll);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Size, 2);
    EXPECT_EQ(entries[0].Attr, faNormal);
    EXPECT_EQ(FindEntries(dir.Path(), "folder*")[0].Attr & faDirectory, faDirectory);
}

TEST(FileSystemTest, CopyWritesTheWholeFileOrNothing)
{
    testsupport::TempDir dir;
    // 3 << 20 gives 3 MiB of varied bytes, so a copy that dropped or reordered data would not
    // compare equal.
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(WriteFileBytes(dir / "source.csv", content));
    const TFileTime when = TFileTime(std::chrono::seconds(1600000000));
    ASSERT_TRUE(SetFileModifiedTime(dir / "source.csv", when));

    // A third argument of true refuses an existing target, and the copy takes over the source's
    // modification time.
    EXPECT_TRUE(CopyFile(dir / "source.csv", dir / "copy.csv", true));
    EXPECT_EQ(ReadFileBytes(dir / "copy.csv"), content);
    EXPECT_EQ(FileModifiedTime(dir / "copy.csv"), when);

    ASSERT_TRUE(WriteFileBytes(dir / "existing.csv", "keep"));
    EXPECT_FALSE(CopyFile(dir / "source.csv", dir / "existing.csv", true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir / "existing.csv"), "keep");
    // With false, the existing file is overwritten.
    EXPECT_TRUE(CopyFile(dir / "source.csv", dir / "existing.csv", false));
    EXPECT_EQ(ReadFileBytes(dir / "existing.csv"), content);

    EXPECT_FALSE(CopyFile(dir / "missing.csv", dir / "x.csv", false));
    EXPECT_FALSE(CopyFile(dir / "source.csv", dir / "nofolder/x.csv", false));
    EXPECT_EQ(FindEntries(dir.Path(), "*.part").size(), 0u) << "no temporary copy is left behind";
}

TEST(FileSystemTest, CopyTakesOnlyARegularSourceAndAnyNameThatFits)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    // Reading a fifo with no writer, or /dev/zero, would never end, so a watchdog guards each
    // attempt. Both sources are refused with EINVAL and no target is made.
    for (const char* quelle : {"fifo", "zero"}) {
        SCOPED_TRACE(quelle);
        const testsupport::TWatchdog watchdog(std::string("copying ") + quelle);
        EXPECT_FALSE(CopyFile(dir / quelle, dir / "kopie", false));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(EntryExists(dir / "kopie"));
    }
    // A link to a regular file is copied as that file; a name of 250 characters is copied too
    // (its temporary name must not grow beyond what a name can hold).
    ASSERT_TRUE(WriteFileBytes(dir / "echt", "12345"));
    ASSERT_EQ(::symlink((dir / "echt").c_str(), (dir / "verweis").c_str()), 0);
    const std::string lang(250, 'x');
    EXPECT_TRUE(CopyFile(dir / "verweis", dir / lang, false));
    // The copy is a regular file, not a second link.
    EXPECT_FALSE(IsSymLink(dir / lang));
    EXPECT_EQ(ReadFileBytes(dir / lang), "12345");
}

TEST(FileSystemTest, TemporaryFilesGetUniqueNames)
{
    testsupport::TempDir dir;
    // Two calls with one prefix must give different names, each an empty file in that folder named
    // PRV, then eight characters, then .tmp.
    const std::string a = CreateTempFile(dir.Path(), "PRV");
    const std::string b = CreateTempFile(dir.Path(), "PRV");
    EXPECT_NE(a, b);
    EXPECT_TRUE(FileExists(a));
    EXPECT_EQ(GetFileSize(a), 0);
    EXPECT_EQ(ExtractFilePath(a), dir.Path() + "/");
    EXPECT_TRUE(MatchesMask(ExtractFileName(a), "PRV????????.tmp"));
    // A missing folder throws EOSError, and a prefix reaching out of the folder throws
    // EInvalidFileName.
    EXPECT_THROW(CreateTempFile(dir / "missing", "PRV"), EOSError);
    EXPECT_THROW(CreateTempFile(dir.Path(), "../PRV"), EInvalidFileName);
}
