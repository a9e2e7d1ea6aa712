/*
 * Tests the library's file helpers against real files in a temporary folder: deleting one file
 * with a note per failed stage, placeholder expansion in names, deleting a folder's files while
 * leaving subfolders and link targets alone, listing subfolders by pattern, and copying byte for
 * byte. Scripted prompts are given the notes a failing delete must show, in their order, before
 * the call that shows them. TUndeletableFolder makes a folder's entries undeletable for as long as
 * it lives, and the test that uses it skips when it cannot. Each test that sets a path variable
 * ends with DoneSettingsStore.
 */
#include "lib/VXLIB_FIL.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/VXLIB_INI.h"
#include "platform/sys/FileSystem.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace vxlib;
using testsupport::Prompts;

namespace {

TEST(VXLIB_FIL, DeleteFileRobustDeletesOrTellsWhyNot)
{
    testsupport::TempDir temp;
    const std::string file = temp / "Auftrag.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "x"));
    // An existing file is deleted with no note at all.
    EXPECT_TRUE(DeleteFileRobust(file));
    EXPECT_FALSE(platform::FileExists(file));

    // A file that cannot be deleted (here: a missing one, whose attributes read as all bits
    // set) goes through every stage with a note at each.
    Prompts()
        .ExpectNote(file + "<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: 1111111111111111")
        .ExpectNote(file + "<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: 0001111111111111")
        .ExpectNote(file + "<BR>konnte nicht gelöscht werden(V3)");
    EXPECT_FALSE(DeleteFileRobust(file));
}

// Keeps entries from being deleted from a folder while it lives: by its rights, or for the
// superuser, whom rights do not bind, by the immutable flag where the file system has one.
class TUndeletableFolder {
public:
    // Without superuser rights, taking write permission off the folder (0555) forbids removing its
    // entries. The superuser ignores that, so the immutable flag is set instead, after the old
    // flags are read into FFlags. FHeld is true only if the chosen step succeeded.
    explicit TUndeletableFolder(const std::string& folder)
    {
        if (::geteuid() != 0) {
            FHeld = ::chmod(folder.c_str(), 0555) == 0;
            FFolder = folder;
            return;
        }
        // If the open or either ioctl fails, FHeld stays false and nothing has to be undone.
        FDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FDescriptor >= 0 && ::ioctl(FDescriptor, FS_IOC_GETFLAGS, &FFlags) == 0) {
            int flags = FFlags | FS_IMMUTABLE_FL;
            FHeld = ::ioctl(FDescriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Undoes only what the constructor did. For the superuser it writes back the saved flags
    // through the descriptor. Otherwise it restores write permission (0755), so the folder's
    // entries can be deleted again.
    ~TUndeletableFolder()
    {
        if (FDescriptor >= 0) {
            if (FHeld)
                ::ioctl(FDescriptor, FS_IOC_SETFLAGS, &FFlags);
            ::close(FDescriptor);
        } else if (FHeld) {
            ::chmod(FFolder.c_str(), 0755);
        }
    }
    // A copy would undo the hold a second time and close the same descriptor twice.
    TUndeletableFolder(const TUndeletableFolder&) = delete;
    TUndeletableFolder& operator=(const TUndeletableFolder&) = delete;
    bool Held() const { return FHeld; }

private:
    std::string FFolder;
    // Stays -1 on the path without superuser rights or after a failed open; the destructor uses
    // this to choose how to undo the hold.
    int FDescriptor = -1;
    // The folder's flags from before the immutable bit was added.
    int FFlags = 0;
    bool FHeld = false;
};

// A link that cannot be deleted is reported with its own attributes, and the read-only file it
// points to, outside the folder, keeps its mode.
TEST(VXLIB_FIL, DeleteFileRobustLeavesWhatALinkPointsTo)
{
    testsupport::TempDir temp;
    const std::string target = temp / "outside.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "x"));
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::string folder = temp / "held";
    ASSERT_TRUE(platform::CreateDir(folder));
    const std::string link = folder + "/Auftrag.ini";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        // The hold ends with this block, so the checks after it see the folder as it was again.
        TUndeletableFolder held(folder);
        if (!held.Held())
            GTEST_SKIP() << "no way here to keep a file from being deleted";
        Prompts()
            .ExpectNote(link + "<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: 0000000100000000")
            .ExpectNote(link + "<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: 0000000100000000")
            .ExpectNote(link + "<BR>konnte nicht gelöscht werden(V3)");
        EXPECT_FALSE(DeleteFileRobust(link));
    }
    struct stat st;
    // stat is called on the target itself, so this reads its mode, not the link's.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(VXLIB_FIL, DeleteFileRobustExpandsPlaceholders)
{
    testsupport::TempDir temp;
    // With "PATH.Testordner" set, "$Testordner" in a name expands to the temporary path, and the
    // backslash after it is taken as a separator.
    SetVariable("PATH.Testordner", temp.Path(), true, 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(temp / "Schuss.bin", "x"));
    EXPECT_TRUE(DeleteFileRobust("$Testordner\\Schuss.bin"));
    EXPECT_FALSE(platform::FileExists(temp / "Schuss.bin"));
    DoneSettingsStore();
}

TEST(VXLIB_FIL, NamesThatCannotBeExpandedAnswerFalse)
{
    testsupport::TempDir temp;
    ASSERT_TRUE(testsupport::WriteFileBytes(temp / "a.txt", "x"));
    // The variable contains itself, so expanding it never ends. The copy then fails whether the
    // bad name is the source or the target, and no b.txt is made.
    SetVariable("PATH.Schleife", "$Schleife\\x", true, 0);
    Prompts().ExpectContaining(platform::TPromptKind::Note, "$Schleife\\a.txt<BR>konnte nicht gelöscht werden:<BR>Ersetzen ohne Ende");
    EXPECT_FALSE(DeleteFileRobust("$Schleife\\a.txt"));
    EXPECT_FALSE(LZCopyFile("$Schleife\\a.txt", temp / "b.txt"));
    EXPECT_FALSE(LZCopyFile(temp / "a.txt", "$Schleife\\b.txt"));
    EXPECT_FALSE(platform::FileExists(temp / "b.txt"));
    DoneSettingsStore();
}

TEST(VXLIB_FIL, DeleteDirectoryLeavesFoldersWithSubfolders)
{
    testsupport::TempDir temp;
    const std::string order = temp / "A1";
    // The subfolder makes DeleteDirectory answer false, even though every file is gone, including
    // the read-only and the hidden one.
    platform::ForceDirectories(order + "/Unter");
    for (const char* name : {"/a.csv", "/b.ini", "/.versteckt"})
        ASSERT_TRUE(testsupport::WriteFileBytes(order + name, "x"));
    platform::SetFileAttributes(order + "/b.ini", platform::faReadOnly);
    EXPECT_FALSE(DeleteDirectory(order));
    EXPECT_FALSE(platform::FileExists(order + "/a.csv"));
    EXPECT_FALSE(platform::FileExists(order + "/b.ini"));
    EXPECT_FALSE(platform::FileExists(order + "/.versteckt"));
    EXPECT_TRUE(platform::DirectoryExists(order + "/Unter"));

    ASSERT_TRUE(platform::RemoveDir(order + "/Unter"));
    // Without the subfolder the folder itself goes too; a second call on the folder, now missing,
    // answers false.
    EXPECT_TRUE(DeleteDirectory(order));
    EXPECT_FALSE(platform::DirectoryExists(order));
    EXPECT_FALSE(DeleteDirectory(order));
}

TEST(VXLIB_FIL, DeleteDirectoryTouchesNothingOutsideTheFolderNamed)
{
    testsupport::TempDir temp;
    const std::string ziel = temp / "Ziel";
    ASSERT_TRUE(platform::ForceDirectories(ziel));
    ASSERT_TRUE(testsupport::WriteFileBytes(ziel + "/Kurve.csv", "x"));
    ASSERT_EQ(::symlink(ziel.c_str(), (temp / "Verweis").c_str()), 0);

    // A link to a folder, and an empty name (the working folder), delete nothing.
    const std::string workingFolder = std::filesystem::current_path();
    // Makes ziel the working folder, so an empty name would point at it.
    std::filesystem::current_path(ziel);
    EXPECT_FALSE(DeleteDirectory(""));
    std::filesystem::current_path(workingFolder);
    // The same link written plainly, with a trailing slash, and with a backslash separator.
    for (const std::string& name : {temp / "Verweis", temp / "Verweis/", temp.Path() + "\\Verweis"})
        EXPECT_FALSE(DeleteDirectory(name)) << name;
    EXPECT_TRUE(platform::FileExists(ziel + "/Kurve.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "Verweis"));

    // A link among the files goes as a link; the read-only file it points to stays as it was.
    const std::string order = temp / "A1";
    ASSERT_TRUE(platform::ForceDirectories(order));
    ASSERT_TRUE(platform::SetFileAttributes(ziel + "/Kurve.csv", platform::faReadOnly));
    ASSERT_EQ(::symlink((ziel + "/Kurve.csv").c_str(), (order + "/Kurve.csv").c_str()), 0);
    EXPECT_TRUE(DeleteDirectory(order));
    EXPECT_FALSE(platform::DirectoryExists(order));
    EXPECT_EQ(platform::GetFileAttributes(ziel + "/Kurve.csv") & platform::faReadOnly, platform::faReadOnly);
}

TEST(VXLIB_FIL, ListSubdirectoriesOnOneOrAllLevels)
{
    testsupport::TempDir temp;
    for (const char* folder : {"/Data/A1/Archiv", "/Data/A2", "/Data/B1/A1"})
        platform::ForceDirectories(temp.Path() + folder);
    ASSERT_TRUE(testsupport::WriteFileBytes(temp / "Data/A3", "kein Ordner"));

    platform::TStringList list;
    // Not recursive: "A*" matches the folders A1 and A2, but not the file A3.
    ListSubdirectories(list, temp.Path() + "/Data/A*", false);
    EXPECT_EQ(list.Lines(), (std::vector<std::string> {"A1", "A2"}));

    list.Clear();
    // Recursive: first the three folders in Data, then the deeper ones, Archiv under A1 and A1
    // under B1.
    ListSubdirectories(list, temp.Path() + "\\Data\\*", true);
    EXPECT_EQ(list.Lines(), (std::vector<std::string> {"A1", "A2", "B1", "Archiv", "A1"}));
}

TEST(VXLIB_FIL, LZCopyFileCopiesByteForByte)
{
    testsupport::TempDir temp;
    // The explicit length of 10 keeps the NUL byte; CR LF, the high bytes and the NUL must arrive
    // unchanged, over the old "alt".
    const std::string bytes("Zeile\r\n\xE4\x00\xFF", 10);
    ASSERT_TRUE(testsupport::WriteFileBytes(temp / "Quelle.ini", bytes));
    ASSERT_TRUE(testsupport::WriteFileBytes(temp / "Ziel.ini", "alt"));
    EXPECT_TRUE(LZCopyFile(temp / "Quelle.ini", temp / "Ziel.ini"));
    EXPECT_EQ(testsupport::ReadFileBytes(temp / "Ziel.ini"), bytes);
    // A missing source makes the copy fail and creates no target file.
    EXPECT_FALSE(LZCopyFile(temp / "Fehlt.ini", temp / "Neu.ini"));
    EXPECT_FALSE(platform::FileExists(temp / "Neu.ini"));
}

} // namespace
