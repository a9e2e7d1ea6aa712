/*
 * Tests the path helpers as string functions and, where they look at the disk, against a temporary
 * folder. Splitting accepts both slash and backslash, and names built from data are checked to
 * stay inside their folder. Masks match without regard to ASCII case, and case-insensitive lookup
 * returns the spelling found on disk.
 */
#include "platform/sys/Paths.h"

#include <gtest/gtest.h>

#include "platform/sys/FileSystem.h"
#include "tests/support/TempDir.h"

using namespace platform;

TEST(PathsTest, TakesPathsApartWithEitherDelimiter)
{
    struct Case {
        const char* path;
        const char* name;
        const char* filePath;
        const char* dir;
        const char* ext;
    };
    // A file at the root keeps / as its folder, and a name with no delimiter leaves path and
    // folder empty. A dot in a folder name is no extension, and a trailing delimiter leaves the
    // name empty.
    const Case cases[] = {
        {"/data/PRV450.qdb", "PRV450.qdb", "/data/", "/data", ".qdb"},
        {"Config\\KORVELIN.INI", "KORVELIN.INI", "Config\\", "Config", ".INI"},
        {"/PRV450.qdb", "PRV450.qdb", "/", "/", ".qdb"},
        {"Schuss_0001_K1.csv", "Schuss_0001_K1.csv", "", "", ".csv"},
        {"/data/archiv.2024/Auftrag", "Auftrag", "/data/archiv.2024/", "/data/archiv.2024", ""},
        {"/data/", "", "/data/", "/data", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(ExtractFileDir(c.path), c.dir);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    }
    // The dot in the folder a.b is not taken as an extension, so .dat is appended; an empty
    // extension strips the old one.
    EXPECT_EQ(ChangeFileExt("/a.b/table", ".dat"), "/a.b/table.dat");
    EXPECT_EQ(ChangeFileExt("/a/table.idx", ".dat"), "/a/table.dat");
    EXPECT_EQ(ChangeFileExt("/a/table.idx", ""), "/a/table");
    EXPECT_EQ(FromSettingsPath("D:\\Pruefstand\\PRV450\\Config"), "D:/Pruefstand/PRV450/Config");
    EXPECT_EQ(JoinPath("/data/", "x"), "/data/x");
    EXPECT_EQ(JoinPath("/data", "x"), "/data/x");
    EXPECT_EQ(JoinPath("", "x"), "x");
    // All trailing delimiters are removed, but the root alone stays /.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/data//"), "/data");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
    // Dot and dot-dot parts are resolved, and .. at the root stays at the root. A trailing slash
    // is kept, and a relative name is placed under the current folder.
    EXPECT_EQ(ExpandFileName("/data/./orders/../PRV450.qdb"), "/data/PRV450.qdb");
    EXPECT_EQ(ExpandFileName("/../x/"), "/x/");
    EXPECT_EQ(ExpandFileName("rel"), JoinPath(GetCurrentDir(), "rel"));
}

TEST(PathsTest, NamesBuiltFromDataMustStayInTheirFolder)
{
    // Every name here is refused: empty, dot, dot-dot, any name with either delimiter, an absolute
    // name and a name with an embedded NUL.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
             std::string("..\\x"), std::string("/etc"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsSafeFileName(bad));
        EXPECT_THROW(SafeJoinPath("/data", bad), EInvalidFileName);
    }
    EXPECT_EQ(SafeJoinPath("/data", "AUFTRAG_0815"), "/data/AUFTRAG_0815");
    // Names that merely start with dots, or hold non-ASCII letters and spaces, are accepted.
    EXPECT_EQ(SafeJoinPath("/data", "..hidden"), "/data/..hidden");
    EXPECT_EQ(SafeJoinPath("/data", "Prüfplan 1.ini"), "/data/Prüfplan 1.ini");
}

TEST(PathsTest, MasksMatchWithoutRegardToAsciiCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // For a*bc against abcbc, the star must stretch past the first bc. An empty mask matches
    // nothing while * matches the empty name. ? takes ü as one character, but case folding stops
    // at ASCII, so Ü and ü differ.
    const Case cases[] = {
        {"a.dat", "*.dat", true},
        {"B.DAT", "*.dat", true},
        {"a.idx", "*.dat", false},
        {"a.dat.bak", "*.dat", false},
        {"README", "*.*", true},
        {"README", "*", true},
        {"Schuss_0001_K1.csv", "Schuss_????_K?.csv", true},
        {"Schuss_01_K1.csv", "Schuss_????_K?.csv", false},
        {"abcbc", "a*bc", true},
        {"abcbd", "a*bc", false},
        {"", "*", true},
        {"x", "", false},
        {"ü.ini", "?.ini", true},
        {"Ü.ini", "ü.ini", false},
        {"Update_001.INI", "update_*.ini", true},
        {"axxbxxc", "a*b*c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.mask);
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    }
}

TEST(PathsTest, FindsExistingEntriesWithoutRegardToCase)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(ForceDirectories(dir / "Config/Standard"));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "Config/KORVELIN.INI", "x"));

    // The result is the spelling on disk, resolved at each folder level. A backslash in the query
    // works as a delimiter, and a missing file or folder gives nullopt.
    EXPECT_EQ(FindPathIgnoreCase(dir / "config/korvelin.ini"), dir / "Config/KORVELIN.INI");
    EXPECT_EQ(FindPathIgnoreCase(dir / "CONFIG", "Korvelin.Ini"), dir / "Config/KORVELIN.INI");
    EXPECT_EQ(FindPathIgnoreCase(dir / "config\\standard"), dir / "Config/Standard");
    EXPECT_EQ(FindPathIgnoreCase(dir / "config/missing.ini"), std::nullopt);
    EXPECT_EQ(FindPathIgnoreCase(dir / "nofolder/korvelin.ini"), std::nullopt);

    // A new file goes into the existing folder, under the name as given.
    EXPECT_EQ(ResolvePathIgnoreCase(dir / "CONFIG/Update.ini"), dir / "Config/Update.ini");
    EXPECT_EQ(ResolvePathIgnoreCase(dir / "config/NEU/x.ini"), dir / "Config/NEU/x.ini");

    // Names that differ only in case: the exact one wins, else the first in byte order.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "Config/korvelin.ini", "y"));
    EXPECT_EQ(FindPathIgnoreCase(dir / "Config/korvelin.ini"), dir / "Config/korvelin.ini");
    // With no exact match, KORVELIN.INI wins over korvelin.ini because upper-case letters sort
    // first by byte.
    EXPECT_EQ(FindPathIgnoreCase(dir / "Config/Korvelin.ini"), dir / "Config/KORVELIN.INI");
}

TEST(PathsTest, ProgramAndFolders)
{
    // ProgramFileName is expected to name this test binary.
    EXPECT_EQ(ExtractFileName(ProgramFileName()), "test_platform_unit");
    EXPECT_FALSE(GetCurrentDir().empty());
    EXPECT_TRUE(DirectoryExists(GetTempFolder()));
}
