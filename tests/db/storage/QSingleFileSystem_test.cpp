#include "db/storage/QSingleFileSystem.h"

#include "db/storage/QTblCipher.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "tests/db/storage/QSFSTestSupport.h"
#include "tests/support/CutRecorder.h"
#include "tests/support/FullVolume.h"
#include "tests/support/RunBudget.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quill;
using qsfstest::CheckContainer;
using qsfstest::ReadInner;
using qsfstest::WriteInner;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::TFullVolume;
using testsupport::WriteFileBytes;

namespace {

std::unique_ptr<TQSingleFileSystem> Create(
    const std::string& name, int32_t pageSize = 4096, int32_t perExtent = 8, const std::string& password = {})
{
    return std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, password, "", "", pageSize, perExtent);
}

std::unique_ptr<TQSingleFileSystem> Open(
    const std::string& name, const std::string& password = {}, uint16_t mode = 0x22)
{
    return std::make_unique<TQSingleFileSystem>(name, mode, false, password, "", "", 4096, 8);
}

std::string Content(char c, size_t n)
{
    std::string s(n, c);
    for (size_t i = 0; i < n; i += 97)
        s[i] = static_cast<char>(i / 97);
    return s;
}

// A container of volumes of 2000 bytes that holds "a.dat" with the content given, so that it
// grows into several parts; made and closed under the name given (a link too).
void CreateInParts(const std::string& name, const std::string& content)
{
    auto fs = std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, "", "", "", 544, 2, 2000);
    WriteInner(*fs, "a.dat", content);
}

} // namespace

TEST(QSingleFileSystemHandles, OpenReadWriteSeekAndSize)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb");
    const int32_t h = fs->FileOpen("t.dat", 0xFFFF, "", "", "");
    ASSERT_EQ(h, 0);
    ASSERT_EQ(fs->FileWrite(h, "hello world", 11), 11);
    EXPECT_EQ(fs->FileSeek(h, 1, 0), 11);
    EXPECT_EQ(fs->FileSeek(h, 2, -5), 6);
    char buffer[100] = {};
    EXPECT_EQ(fs->FileRead(h, buffer, 100), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(fs->FileSeek(h, 1, 0), 11);
    EXPECT_EQ(fs->FileSeek(h, 0, -1), -1); // refused, the position stays
    EXPECT_EQ(fs->FileSeek(h, 1, 0), 11);
    EXPECT_EQ(fs->FileSeek(42, 0, 3), 0);

    // Five bytes across a page boundary: two pages, each read before it is written.
    fs->FileSeek(h, 0, 4062);
    ASSERT_EQ(fs->FileWrite(h, "ABCDE", 5), 5);
    EXPECT_EQ(fs->FileSeek(h, 2, 0), 4067);
    fs->FileSeek(h, 0, 4057);
    EXPECT_EQ(fs->FileRead(h, buffer, 100), 10);
    EXPECT_EQ(std::string(buffer, 10), std::string(5, '\0') + "ABCDE");

    EXPECT_EQ(fs->FileSetSize(h, 3), 3);
    EXPECT_EQ(fs->FileSeek(h, 1, 0), 3);
    EXPECT_EQ(fs->FileSetSize(99, 3), sfeInvalidHandle);
    ASSERT_EQ(fs->FileSetSize(h, 0), 0);
    EXPECT_EQ(fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo).FirstMapPageNo, -1);
    ASSERT_EQ(fs->FileWrite(h, "x", 1), 1);
    EXPECT_NE(fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo).FirstMapPageNo, -1);

    // Handle numbers are never reused.
    fs->FileClose(h);
    EXPECT_EQ(fs->FileOpen("t.dat", 0x22, "", "", ""), 1);
    EXPECT_EQ(fs->FileOpen("missing", 0x22, "", "", ""), sfeFileOpen);
    EXPECT_EQ(fs->FileOpen("\\", 0x22, "", "", ""), sfeFileOpen);
    EXPECT_EQ(CheckContainer(*fs), "");
}

TEST(QSingleFileSystemHandles, CreateReplacesOnlyClosedFiles)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb");
    WriteInner(*fs, "a.dat", "old content");
    const int32_t h = fs->FileOpen("a.dat", 0xFFFF, "", "", "");
    ASSERT_GE(h, 0);
    EXPECT_EQ(fs->FileSeek(h, 2, 0), 0); // an empty file at position 0
    ASSERT_EQ(fs->FileWrite(h, "new", 3), 3);

    // While it is open, neither a create nor a delete touches it.
    EXPECT_EQ(fs->FileOpen("a.dat", 0xFFFF, "", "", ""), sfeFileInUse);
    EXPECT_EQ(fs->FileCreate("A.DAT", "", "", ""), sfeFileInUse);
    EXPECT_FALSE(fs->DeleteFile("a.dat"));
    EXPECT_FALSE(fs->RenameFile("a.dat", "b.dat"));
    fs->FileClose(h);
    EXPECT_EQ(ReadInner(*fs, "a.dat"), "new");

    // An exclusive handle shares its file with no other handle, whichever opened first.
    const int32_t exclusive = fs->FileOpen("a.dat", 0x12, "", "", "");
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(fs->FileOpen("a.dat", 0x22, "", "", ""), sfeFileInUse);
    fs->FileClose(exclusive);
    const int32_t shared = fs->FileOpen("a.dat", 0x42, "", "", "");
    ASSERT_GE(shared, 0);
    EXPECT_EQ(fs->FileOpen("a.dat", 0x12, "", "", ""), sfeFileInUse);
    EXPECT_EQ(fs->FileOpen("a.dat", 0x10, "", "", ""), sfeFileInUse);
    fs->FileClose(shared);
    EXPECT_EQ(ReadInner(*fs, "a.dat"), "new");
}

TEST(QSingleFileSystemHandles, AWriteAfterAHundredCachedFilesLandsWhole)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb", 544, 2);
    for (int i = 0; i < 100; ++i)
        WriteInner(*fs, "f" + std::to_string(i), "x");
    const std::string chunk = Content('w', 1000);
    const int32_t h = fs->FileOpen("new.dat", 0xFFFF, "", "", "");
    ASSERT_EQ(fs->FileWrite(h, chunk.data(), 1000), 1000) << fs->LastError();
    fs->FileClose(h);
    EXPECT_EQ(ReadInner(*fs, "new.dat"), chunk);
    EXPECT_EQ(CheckContainer(*fs), "");
}

TEST(QSingleFileSystemHandles, FoldersRenameAndDelete)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb");
    ASSERT_TRUE(fs->ForceDirectories("A\\B\\C"));
    EXPECT_TRUE(fs->DirectoryExists("a\\b"));
    WriteInner(*fs, "A\\B\\f.dat", "data");

    EXPECT_FALSE(fs->DeleteFile("A\\B")); // still holds items
    EXPECT_FALSE(fs->RenameFile("A", "A\\B\\C\\A")); // into its own subtree
    EXPECT_FALSE(fs->RenameFile("A\\B\\f.dat", "A\\B\\C")); // the target exists
    const int32_t items = fs->DIRManager().ItemCount();
    ASSERT_TRUE(fs->RenameFile("A\\B", "X\\Y\\B2")); // creates X\Y, moves the subtree
    EXPECT_EQ(ReadInner(*fs, "X\\Y\\B2\\f.dat"), "data");
    EXPECT_TRUE(fs->DirectoryExists("X\\Y\\B2\\C"));
    EXPECT_FALSE(fs->FileExists("A\\B"));
    EXPECT_EQ(fs->DIRManager().ItemCount(), items + 2); // only the two new folders were added
    ASSERT_TRUE(fs->RenameFile("X\\Y\\B2\\f.dat", "x\\y\\b2\\F.DAT")); // letter case only
    EXPECT_EQ(
        fs->DIRManager().GetFullPath(fs->DIRManager().ResolvePath("X\\Y\\B2\\f.dat")), "\\X\\Y\\B2\\F.DAT");

    EXPECT_TRUE(fs->DeleteFile("X\\Y\\B2\\C"));
    EXPECT_TRUE(fs->DeleteFile("X\\Y\\B2\\f.dat"));
    EXPECT_TRUE(fs->DeleteFile("X\\Y\\B2"));
    EXPECT_FALSE(fs->FileExists("X\\Y\\B2"));
    // A file is no folder: nothing can be created inside it.
    WriteInner(*fs, "plain", "p");
    EXPECT_LT(fs->FileCreate("plain\\inner", "", "", ""), 0);
    EXPECT_FALSE(fs->ForceDirectories("plain"));
    // A name with wildcards names only the folder of that name, never one that it matches.
    ASSERT_TRUE(fs->ForceDirectories("Archiv"));
    for (const std::string name : {"A*", "Arch?v", "*.*"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs->DirectoryExists(name));
        ASSERT_TRUE(fs->ForceDirectories(name));
        WriteInner(*fs, name + "\\f.dat", "in " + name);
        EXPECT_EQ(ReadInner(*fs, name + "\\f.dat"), "in " + name);
    }
    EXPECT_EQ(CheckContainer(*fs), "");
    fs.reset();
    fs = Open(dir / "c.qdb");
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, "plain"), "p");
}

// A name stored cut at a NUL, empty, "." or ".." could not be found again, or would stand twice
// in its folder once the container is read back: it is refused, and nothing changes.
TEST(QSingleFileSystemHandles, NamesThatCannotBeFoundAgainAreRefused)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    auto fs = Create(name);
    WriteInner(*fs, "x", "payload");
    ASSERT_TRUE(fs->ForceDirectories("sub"));
    WriteInner(*fs, "sub\\y", "moved?");
    // A name of the longest length a name is stored with; longer ones would be cut onto it.
    const std::string longest(QSFSMaxNameLength, 'l');
    WriteInner(*fs, longest, "longest");
    const int32_t items = fs->DIRManager().ItemCount();
    for (const std::string& bad : {std::string("x\0y", 3), std::string("\0a", 2), std::string(1, '\0'),
             std::string(".."), std::string("."), std::string("sub\\.."), std::string("sub\\."),
             std::string("sub\\x\0", 6), std::string("sub\\..\\"), std::string("new\\.."), longest + "TWO",
             "sub\\" + longest + "l", "sub\\" + longest + "l\\z"}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(fs->FileExists(bad));
        EXPECT_LT(fs->FileCreate(bad, "", "", ""), 0);
        EXPECT_LT(fs->FileOpen(bad, 0xFFFF, "", "", ""), 0);
        EXPECT_FALSE(fs->RenameFile("sub\\y", bad));
        EXPECT_EQ(fs->ForceDirectories(bad), bad == "."); // "." is the root, which is there
        EXPECT_EQ(fs->DIRManager().ItemCount(), items);
    }
    // A folder a path reaches through ".." is there; none is created on the way.
    EXPECT_TRUE(fs->ForceDirectories("sub\\..\\sub"));
    EXPECT_FALSE(fs->ForceDirectories("new\\..\\other"));
    EXPECT_EQ(fs->DIRManager().ItemCount(), items);
    EXPECT_EQ(CheckContainer(*fs), "");
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, "x"), "payload");
    EXPECT_EQ(ReadInner(*fs, "sub\\y"), "moved?");
    EXPECT_EQ(ReadInner(*fs, longest), "longest");
}

TEST(QSingleFileSystemPasswords, ContainerPassword)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name, 4096, 8, "geheim");
        EXPECT_TRUE(fs->IsEncrypted());
        WriteInner(*fs, "a.dat", std::string(5000, 'a'));
    }
    EXPECT_TRUE(TQSingleFileSystem::IsContainerEncrypted(name));
    EXPECT_TRUE(TQSingleFileSystem::CheckContainerPassword(name, "geheim"));
    EXPECT_FALSE(TQSingleFileSystem::CheckContainerPassword(name, "Geheim"));
    EXPECT_EQ(qsfstest::ErrorOf([&] { Open(name, "wrong"); }),
        "TQSingleFileSystem.Create - invalid password specified, file name = \"" + name + "\"");
    // Nothing of the content is stored in clear.
    EXPECT_EQ(ReadFileBytes(name).find(std::string(64, 'a')), std::string::npos);
    EXPECT_EQ(ReadInner(*Open(name, "geheim"), "a.dat"), std::string(5000, 'a'));

    // A wrong password whose key checksum happens to match is caught by the directory.
    std::string bytes = ReadFileBytes(name);
    TQSFSHeader header;
    std::memcpy(header.Bytes.data(), bytes.data() + 280, 256);
    std::string key;
    CheckPasswordBlock(header.PasswordBlock(), "wrong", key);
    header.Set32(52 + 64, UpdateCrc16(0, key.data(), 32));
    header.UpdateChecksum();
    std::memcpy(bytes.data() + 280, header.Bytes.data(), 256);
    ASSERT_TRUE(WriteFileBytes(name, bytes));
    std::string check;
    ASSERT_TRUE(CheckPasswordBlock(header.PasswordBlock(), "wrong", check));
    EXPECT_FALSE(TQSingleFileSystem::CheckContainerPassword(name, "wrong"));
}

TEST(QSingleFileSystemPasswords, InnerFilePasswordAsksThroughTheHandlerOrTheDialog)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb");
    WriteInner(*fs, "p.dat", "protected", "inner");
    EXPECT_EQ(ReadInner(*fs, "p.dat", "inner"), "protected");

    std::vector<std::string> asked;
    fs->OnPassword = [&](TQSingleFileSystem&, const std::string& file, std::string& password, bool& cancel) {
        asked.push_back(file);
        password = asked.size() == 1 ? "still wrong" : "inner";
        cancel = false;
    };
    EXPECT_EQ(ReadInner(*fs, "p.dat", "wrong"), "protected");
    EXPECT_EQ(asked, (std::vector<std::string> {"p.dat", "p.dat"}));

    fs->OnPassword = nullptr;
    platform::TScriptedPromptService prompts([](const std::string& failure) { ADD_FAILURE() << failure; });
    platform::TPromptServiceScope scope(prompts);
    prompts.ExpectInputCancelled("Enter password: ");
    EXPECT_EQ(fs->FileOpen("p.dat", 0x22, "wrong", "", ""), sfeFileOpen);
    ASSERT_EQ(prompts.History().size(), 1u);
    EXPECT_EQ(prompts.History()[0].Caption, "Password for \"p.dat\"");
    prompts.ExpectInput("Enter password: ", "inner");
    EXPECT_EQ(ReadInner(*fs, "p.dat", "wrong"), "protected");
    prompts.VerifyAndClear();
}

// Chunks of random size at random places in several inner files, compared with a model, also
// after the container was closed and opened again.
class QSingleFileSystemRandomChunks
    : public ::testing::TestWithParam<std::tuple<int32_t, int32_t, const char*>> { };

TEST_P(QSingleFileSystemRandomChunks, ReadBackIdenticalAfterReopen)
{
    const auto [pageSize, perExtent, password] = GetParam();
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::vector<std::string> paths = {"a.dat", "D\\b.idx", "D\\E\\c.bif", "own.bdf"};
    std::map<std::string, std::string> model;
    std::mt19937 rng(pageSize + perExtent);
    {
        auto fs = Create(name, pageSize, perExtent, password);
        ASSERT_TRUE(fs->ForceDirectories("D\\E"));
        std::map<std::string, int32_t> handles;
        for (const auto& path : paths)
            handles[path] = fs->FileOpen(path, 0xFFFF, path == "own.bdf" ? "own" : "", "", "");
        for (int step = 0; step < 300; ++step) {
            const std::string& path = paths[rng() % paths.size()];
            std::string& content = model[path];
            const int32_t h = handles[path];
            const int64_t position = static_cast<int64_t>(rng() % (content.size() + 3000));
            const int kind = static_cast<int>(rng() % 10);
            if (kind < 7) {
                const std::string chunk = qsfstest::RandomBytes(rng, rng() % 9000);
                fs->FileSeek(h, 0, position);
                ASSERT_EQ(fs->FileWrite(h, chunk.data(), static_cast<int64_t>(chunk.size())),
                    static_cast<int64_t>(chunk.size()));
                if (!chunk.empty()) {
                    if (content.size() < static_cast<size_t>(position) + chunk.size())
                        content.resize(static_cast<size_t>(position) + chunk.size(), '\0');
                    content.replace(static_cast<size_t>(position), chunk.size(), chunk);
                }
            } else if (kind < 9) {
                const int64_t length = static_cast<int64_t>(rng() % 5000);
                std::string back(static_cast<size_t>(length), '\0');
                fs->FileSeek(h, 0, position);
                const int64_t got = fs->FileRead(h, back.data(), length);
                const auto expected = std::min<int64_t>(
                    length, std::max<int64_t>(0, static_cast<int64_t>(content.size()) - position));
                ASSERT_EQ(got, expected);
                const size_t from
                    = static_cast<size_t>(std::min<int64_t>(position, static_cast<int64_t>(content.size())));
                ASSERT_TRUE(back.substr(0, static_cast<size_t>(got))
                    == content.substr(from, static_cast<size_t>(got)))
                    << path << " step " << step;
            } else {
                ASSERT_EQ(fs->FileSetSize(h, position), position);
                content.resize(static_cast<size_t>(position), '\0');
            }
        }
        EXPECT_EQ(CheckContainer(*fs), "");
    }
    auto fs = Open(name, password);
    EXPECT_EQ(CheckContainer(*fs), "");
    for (const auto& path : paths)
        EXPECT_TRUE(ReadInner(*fs, path, path == "own.bdf" ? "own" : "") == model[path]) << path;
}

INSTANTIATE_TEST_SUITE_P(QSingleFileSystemGeometries, QSingleFileSystemRandomChunks,
    ::testing::Values(
        std::make_tuple(4096, 8, ""), std::make_tuple(544, 2, "container"), std::make_tuple(8192, 16, "")));

TEST(QSingleFileSystemLimits, FullVolumeFailsCleanly)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    auto fs = Create(name, 544, 2);
    WriteInner(*fs, "keep.dat", std::string(3000, 'k'));
    int diskFull = 0;
    fs->OnDiskFull = [&](TQSingleFileSystem&) { ++diskFull; };
    const int32_t h = fs->FileOpen("big.dat", 0xFFFF, "", "", "");
    const std::string chunk(100000, 'b');
    int64_t written, sized;
    int32_t error;
    const int64_t fileSize = platform::GetFileSize(name);
    {
        TFullVolume full(fs->GetContainerSize() + 2000);
        written = fs->FileWrite(h, chunk.data(), static_cast<int64_t>(chunk.size()));
        error = fs->LastError();
        sized = fs->FileSetSize(h, 200000);
    }

    EXPECT_EQ(written, 0);
    EXPECT_EQ(error, sfeDiskFull);
    EXPECT_EQ(sized, sfeDiskFull);
    EXPECT_GE(diskFull, 2);
    // The refused growth gave its space back at once, not only when the container closes.
    EXPECT_EQ(platform::GetFileSize(name), fileSize);
    EXPECT_EQ(CheckContainer(*fs), "");
    ASSERT_EQ(fs->FileWrite(h, chunk.data(), 5000), 5000); // room again
    fs->FileClose(h);
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, "keep.dat"), std::string(3000, 'k'));
    EXPECT_EQ(ReadInner(*fs, "big.dat"), std::string(5000, 'b'));
}

// ---------------------------------------------------------------------------------------------
// Groups

namespace {

// Counts the journal's writes and flushes.
class TJournalCounter : public TQSFSIOObserver {
public:
    int Writes = 0;
    int Syncs = 0;

    void Written(const std::string& file, int64_t, const void*, int64_t) override { Writes += IsJournal(file); }
    void Resized(const std::string&, int64_t) override { }
    bool Synced(const std::string& file) override
    {
        Syncs += IsJournal(file);
        return true;
    }
    void Deleted(const std::string&) override { }
    void Renamed(const std::string&, const std::string&) override { }
    void Created(const std::string&) override { }
    bool FolderSynced(const std::string&) override
    {
        ++FolderSyncs;
        return true;
    }
    int FolderSyncs = 0;

private:
    static int IsJournal(const std::string& file)
    {
        return file.size() > 8 && file.compare(file.size() - 8, 8, "-journal") == 0 ? 1 : 0;
    }
};

class TObserverScope {
public:
    explicit TObserverScope(TQSFSIOObserver& observer) { SetQSFSIOObserver(&observer); }
    ~TObserverScope() { SetQSFSIOObserver(nullptr); }
};

} // namespace

TEST(QSingleFileSystemGroups, AGroupLandsWholeOrNotAtAll)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        TempDir dir;
        const std::string name = dir / "c.qdb";
        std::map<std::string, std::string> before, inside;
        {
            auto fs = Create(name, 544, 2);
            WriteInner(*fs, "a.dat", Content('a', 3000));
            WriteInner(*fs, "b.idx", Content('b', 2000));
            WriteInner(*fs, "d.dat", "gone");
            WriteInner(*fs, "e.dat", "moved");
            before = qsfstest::ReadTree(*fs);
            const int32_t early = fs->FileOpen("a.dat", 0x22, "", "", "");
            fs->BeginGroup();
            fs->FileSeek(early, 0, 100);
            ASSERT_EQ(fs->FileWrite(early, "record", 6), 6);
            const int32_t b = fs->FileOpen("b.idx", 0x22, "", "", "");
            ASSERT_EQ(fs->FileSetSize(b, 5000), 5000);
            fs->FileClose(b);
            const int32_t late = fs->FileOpen("c.bdf", 0xFFFF, "", "", "");
            ASSERT_EQ(fs->FileWrite(late, "blob", 4), 4);
            ASSERT_TRUE(fs->DeleteFile("d.dat"));
            ASSERT_TRUE(fs->RenameFile("e.dat", "F\\e.dat"));
            inside = qsfstest::ReadTree(*fs); // the group sees its own changes
            EXPECT_EQ(inside["\\a.dat"].substr(100, 6), "record");
            EXPECT_EQ(inside["\\F\\e.dat"], "moved");
            EXPECT_EQ(inside.count("\\d.dat"), 0u);
            if (!commit) {
                fs->AbortGroup();
                EXPECT_EQ(qsfstest::ReadTree(*fs), before);
                EXPECT_EQ(CheckContainer(*fs), "");
                // A handle of the group went with it; one opened before works on.
                EXPECT_EQ(fs->FileWrite(late, "x", 1), 0);
                EXPECT_EQ(fs->LastError(), sfeInvalidHandle);
                char head[3];
                fs->FileSeek(early, 0, 0);
                EXPECT_EQ(fs->FileRead(early, head, 3), 3);
            } else {
                ASSERT_TRUE(fs->CommitGroup());
                fs->FileClose(late);
            }
            fs->FileClose(early);
        }
        auto fs = Open(name);
        EXPECT_EQ(qsfstest::ReadTree(*fs), commit ? inside : before);
        EXPECT_EQ(CheckContainer(*fs), "");
    }
}

TEST(QSingleFileSystemGroups, NestedLevelsAndFailuresSpoilTheWholeGroup)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    auto fs = Create(name, 544, 2);
    WriteInner(*fs, "a.dat", "old");
    const auto before = qsfstest::ReadTree(*fs);
    const int32_t h = fs->FileOpen("a.dat", 0x22, "", "", "");
    auto write = [&](const std::string& text) {
        fs->FileSeek(h, 0, 0);
        return fs->FileWrite(h, text.data(), static_cast<int64_t>(text.size()));
    };

    // An inner abort spoils the group: later changes are refused, the outer commit lands nothing.
    fs->BeginGroup();
    fs->BeginGroup();
    ASSERT_EQ(write("new"), 3);
    fs->AbortGroup();
    EXPECT_EQ(fs->GroupDepth(), 1);
    EXPECT_EQ(write("again"), 0);
    EXPECT_EQ(fs->LastError(), sfeGroupFailed);
    EXPECT_FALSE(fs->CommitGroup());
    EXPECT_EQ(fs->LastError(), sfeGroupFailed);
    EXPECT_EQ(qsfstest::ReadTree(*fs), before);

    // A change that fails halfway spoils it too; one refused before it changed anything does not.
    fs->BeginGroup();
    EXPECT_FALSE(fs->DeleteFile("missing"));
    ASSERT_EQ(write("one"), 3);
    const int32_t big = fs->FileOpen("big.dat", 0xFFFF, "", "", "");
    const std::string chunk(100000, 'b');
    {
        TFullVolume full(fs->GetContainerSize() + 2000);
        EXPECT_EQ(fs->FileWrite(big, chunk.data(), 100000), 0);
        EXPECT_EQ(fs->LastError(), sfeDiskFull);
    }
    EXPECT_EQ(write("two"), 0);
    EXPECT_FALSE(fs->CommitGroup());
    EXPECT_EQ(qsfstest::ReadTree(*fs), before);
    EXPECT_EQ(CheckContainer(*fs), "");

    // A scope that ends without Commit aborts; the next group starts clean.
    {
        TQSFSGroup group(*fs);
        ASSERT_EQ(write("lost"), 4);
    }
    EXPECT_EQ(ReadInner(*fs, "a.dat"), "old");
    {
        TQSFSGroup group(*fs);
        ASSERT_EQ(write("kept"), 4);
        EXPECT_TRUE(group.Commit());
    }
    fs->FileClose(h);
    fs.reset();
    EXPECT_EQ(ReadInner(*Open(name), "a.dat"), "kept");
}

// References to the managers, taken once, outlive changes that fail and are discarded (a write
// the full volume stops halfway, an aborted group): they go on showing what has landed, and
// ASan sees no access to freed memory.
TEST(QSingleFileSystemGroups, ManagerReferencesOutliveDiscardedChanges)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    auto fs = Create(name, 544, 2);
    WriteInner(*fs, "a.dat", Content('a', 3000));
    TDIRManager& directory = fs->DIRManager();
    TUserFilePageMapManager& maps = fs->PageMapManager();
    TFreeSpaceManager& freeSpace = fs->FreeSpaceManager();
    TPageFileManager& pages = fs->PageManager();
    const int32_t extents = freeSpace.ExtentCount();
    auto landed = [&] {
        const int32_t itemNo = directory.ResolvePath("a.dat");
        ASSERT_GE(itemNo, 0);
        const TDIRItem item = directory.ReadItem(itemNo);
        EXPECT_EQ(item.Size, 3000);
        TIntegerArray* mapPages = nullptr;
        TIntegerArray* dataPages = nullptr;
        maps.GetMaps(item, mapPages, dataPages);
        EXPECT_EQ(dataPages->Count(), maps.PagesForSize(3000));
        EXPECT_EQ(directory.ResolvePath("b.dat"), sfeFolderNotFound);
        EXPECT_EQ(freeSpace.ExtentCount(), extents);
        EXPECT_EQ(&fs->DIRManager(), &directory);
        EXPECT_EQ(&fs->PageMapManager(), &maps);
        EXPECT_EQ(&fs->FreeSpaceManager(), &freeSpace);
        EXPECT_EQ(&fs->PageManager(), &pages);
    };
    // A write that grows the container until the volume is full, in a file made by the same
    // group: the group fails and is discarded.
    {
        fs->BeginGroup();
        const int32_t h = fs->FileOpen("b.dat", 0xFFFF, "", "", "");
        ASSERT_GE(h, 0);
        const std::string big(200000, 'b');
        TFullVolume full(fs->GetContainerSize() + 20000);
        EXPECT_LT(
            fs->FileWrite(h, big.data(), static_cast<int64_t>(big.size())), static_cast<int64_t>(big.size()));
        EXPECT_FALSE(fs->CommitGroup());
    }
    landed();
    // The same write alone fails and is discarded as well.
    {
        const int32_t h = fs->FileOpen("a.dat", 0x22, "", "", "");
        const std::string big(200000, 'c');
        TFullVolume full(fs->GetContainerSize() + 20000);
        fs->FileSeek(h, 0, 3000);
        EXPECT_EQ(fs->FileWrite(h, big.data(), static_cast<int64_t>(big.size())), 0);
        EXPECT_EQ(fs->LastError(), sfeDiskFull);
        fs->FileClose(h);
    }
    landed();
    // A group given up, after it made a folder and a file.
    fs->BeginGroup();
    ASSERT_TRUE(fs->ForceDirectories("X"));
    WriteInner(*fs, "b.dat", "in the group");
    fs->AbortGroup();
    landed();
    EXPECT_FALSE(directory.DirectoryExists("X"));
    EXPECT_EQ(CheckContainer(*fs), "");
}

// Opening files to read them never waits for the device, also under EveryChange: their access
// times go there with the next change, and a power cut after that change keeps them (in both
// models of what a cut does to names).
TEST(QSingleFileSystemGroups, ReadOpensNeverWaitForTheDevice)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name, 4096, 8);
        for (const char* file : {"a.dat", "b.dat", "c.dat"})
            WriteInner(*fs, file, file);
    }
    testsupport::TContainerCutRecorder recorder(dir.Path());
    uint64_t accessed = 0;
    size_t cutAt = 0;
    {
        testsupport::TCutRecorderScope scope(recorder);
        auto fs = Open(name);
        fs->SetFlushPolicy(TQSFSFlushPolicy::EveryChange);
        for (int i = 0; i < 3000; ++i) {
            const std::string file = std::string(1, static_cast<char>('a' + i % 3)) + ".dat";
            const int32_t h = fs->FileOpen(file, i % 2 == 0 ? 0x40 : 0x22, "", "", "");
            ASSERT_GE(h, 0);
            char bytes[5] = {};
            ASSERT_EQ(fs->FileRead(h, bytes, 5), 5);
            fs->FileClose(h);
        }
        EXPECT_EQ(recorder.Count(testsupport::TContainerCutRecorder::kSync), 0u);
        EXPECT_EQ(recorder.Count(testsupport::TContainerCutRecorder::kFolderSync), 0u);
        accessed = fs->DIRManager().ReadItem(fs->DIRManager().ResolvePath("c.dat")).LastAccessTime;
        WriteInner(*fs, "d.dat", "new"); // waits for the device
        cutAt = recorder.Count(); // the power goes here
    }
    EXPECT_GT(recorder.Count(testsupport::TContainerCutRecorder::kSync), 0u);
    std::mt19937 rng(3);
    for (const testsupport::TCutModel model :
        {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict}) {
        TempDir cut;
        recorder.WriteFilesAt(cutAt, rng, cut.Path(), model);
        auto fs = Open(cut / "c.qdb");
        EXPECT_EQ(ReadInner(*fs, "d.dat"), "new") << testsupport::CutModelName(model);
        EXPECT_EQ(fs->DIRManager().ReadItem(fs->DIRManager().ResolvePath("c.dat")).LastAccessTime, accessed)
            << testsupport::CutModelName(model);
    }
}

TEST(QSingleFileSystemGroups, AGroupIsOneJournalWriteAndOneFlush)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb", 4096, 8);
    fs->SetFlushPolicy(TQSFSFlushPolicy::EveryChange);
    TJournalCounter counter;
    TObserverScope scope(counter);
    auto work = [&] {
        WriteInner(*fs, "t.dat", Content('r', 500));
        WriteInner(*fs, "t.idx", Content('i', 300));
        WriteInner(*fs, "t.bdf", Content('b', 9000));
    };
    work(); // every operation lands and is flushed on its own: a create and a write per file
    EXPECT_EQ(counter.Syncs, 6);
    counter.Writes = counter.Syncs = 0;
    fs->BeginGroup();
    work();
    EXPECT_EQ(counter.Writes, 0);
    EXPECT_EQ(counter.Syncs, 0);
    ASSERT_TRUE(fs->CommitGroup());
    EXPECT_EQ(counter.Writes, 1);
    EXPECT_EQ(counter.Syncs, 1);
}

TEST(QSingleFileSystemLimits, PartFilesOfSmallVolumes)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, "", "", "", 544, 2, 2000);
        WriteInner(*fs, "a.dat", std::string(9000, 'a'));
        EXPECT_EQ(CheckContainer(*fs), "");
    }
    EXPECT_TRUE(platform::FileExists(name + "1"));
    EXPECT_EQ(ReadFileBytes(name).size(), 2000u);
    auto fs = Open(name);
    EXPECT_EQ(ReadInner(*fs, "a.dat"), std::string(9000, 'a'));
    // A second process (or object) cannot write the container meanwhile.
    EXPECT_THROW(Open(name), platform::Exception);

    // Rebuilt, its parts carry the container's own names, and the old chain is gone with
    // every part of it: no other file is left in the folder.
    ASSERT_GT(TQSFSHugeFile::ChainFiles(name).size(), 2u);
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true));
    EXPECT_EQ(log, "");
    EXPECT_EQ(fs->LastBackupFileName(), "");
    EXPECT_EQ(ReadInner(*fs, "a.dat"), std::string(9000, 'a'));
    fs.reset();
    std::set<std::string> expected;
    const std::vector<std::string> chain = TQSFSHugeFile::ChainFiles(name);
    ASSERT_GT(chain.size(), 2u);
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i], i == 0 ? name : name + std::to_string(i));
        expected.insert(platform::ExtractFileName(chain[i]));
    }
    std::set<std::string> present;
    for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
        present.insert(entry.Name);
    EXPECT_EQ(present, expected);
    EXPECT_EQ(ReadInner(*Open(name), "a.dat"), std::string(9000, 'a'));

    // A rebuilt container that needs fewer parts leaves none of the old ones behind.
    {
        auto shrunk = Open(name);
        ASSERT_TRUE(shrunk->DeleteFile("a.dat"));
        ASSERT_TRUE(shrunk->RepairFile(log, false));
    }
    EXPECT_EQ(TQSFSHugeFile::ChainFiles(name).size(), 1u);
    EXPECT_FALSE(platform::FileExists(name + "1"));
    EXPECT_FALSE(platform::FileExists(name + "2"));

}

// ---------------------------------------------------------------------------------------------
// A writer killed at random moments

namespace {

using qsfstest::ApplyToContainer;
using qsfstest::ApplyToModel;
using qsfstest::NextCrashOp;
using qsfstest::TCrashOp;
using qsfstest::TModel;

// Whether the container's files are a state the writer could have left: everything before
// the interrupted step, and that step not at all or wholly; a step that creates a file opens
// it first, so it may also have stopped with the file created and still empty.
bool PossibleState(const TModel& actual, const TModel& before, const TModel& after, const TCrashOp& op)
{
    if (actual == before || actual == after)
        return true;
    TModel created = before;
    created[op.Path] = "";
    return op.Kind == qsfstest::okCreate && actual == created;
}

} // namespace

TEST(QSingleFileSystemCrash, KilledWriterLosesNothingThatReturned)
{
    TempDir dir;
    const std::string name = dir / "crash.qdb";
    // Every few runs the writer starts over on a new container: each check reads every file, and
    // a container that only grew would make the later checks ever dearer without finding more.
    // Up to 150 kills; a loaded machine makes at least 50 of them.
    testsupport::TRunBudget budget(50, 150, std::chrono::seconds(60));
    constexpr int runsPerContainer = 25;
    constexpr int opsPerRun = 10;
    TModel model;
    std::mt19937 timing(7);
    // A kill loses nothing the operating system has: the storage device is not needed here.
    const TQSFSFlushPolicy oldPolicy = DefaultQSFSFlushPolicy();
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::Never);
    int interrupted = 0;
    for (int run = 0; budget.Next(); ++run) {
        if (run % runsPerContainer == 0) {
            auto fs = Create(name, 544, 2);
            ASSERT_TRUE(fs->ForceDirectories("D1"));
            ASSERT_TRUE(fs->ForceDirectories("D2"));
            model.clear();
        }
        const unsigned seed = 1000u + static_cast<unsigned>(run);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            try {
                TQSingleFileSystem fs(name, 0x22, false, "", "", "", 544, 2);
                std::mt19937 rng(seed);
                TModel mine = model;
                for (int k = 0; k < opsPerRun; ++k) {
                    const TCrashOp op = NextCrashOp(rng, mine);
                    if (!ApplyToContainer(fs, op))
                        _exit(2);
                    ApplyToModel(mine, op);
                    if (write(fds[1], &k, sizeof k) != sizeof k)
                        _exit(3);
                }
            } catch (...) {
                _exit(4);
            }
            _exit(0);
        }
        close(fds[1]);
        // Kill after a random number of reported operations and a few microseconds more.
        const unsigned wanted = timing() % (opsPerRun + 1);
        int completed = 0;
        int k;
        while (static_cast<unsigned>(completed) < wanted && read(fds[0], &k, sizeof k) == sizeof k)
            ++completed;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(timing() % 400);
        while (std::chrono::steady_clock::now() < until) { }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        while (read(fds[0], &k, sizeof k) == sizeof k)
            ++completed;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "run " << run << " child failed with " << WEXITSTATUS(status);
        interrupted += WIFSIGNALED(status) ? 1 : 0;

        std::mt19937 rng(seed);
        TModel before = model;
        for (int i = 0; i < completed; ++i)
            ApplyToModel(before, NextCrashOp(rng, before));
        TModel after = before;
        const TCrashOp inFlight = NextCrashOp(rng, after);
        ApplyToModel(after, inFlight);

        std::unique_ptr<TQSingleFileSystem> fs;
        ASSERT_NO_THROW(fs = Open(name)) << "run " << run;
        fs->SetFlushPolicy(TQSFSFlushPolicy::Never);
        const std::string faults = CheckContainer(*fs);
        ASSERT_EQ(faults, "") << "run " << run;
        const TModel actual = qsfstest::ReadAll(*fs);
        ASSERT_TRUE(PossibleState(actual, before, after, completed < opsPerRun ? inFlight : TCrashOp {}))
            << "run " << run << " after " << completed << " operations, interrupted kind " << inFlight.Kind
            << " on " << inFlight.Path;
        model = actual;
    }
    SetDefaultQSFSFlushPolicy(oldPolicy);
    EXPECT_GT(interrupted, budget.Runs() / 2);
}

// The files of a container as a killed writer leaves them: the container and its journal.
struct TLeftBehind {
    std::string Container;
    std::string Journal;

    static TLeftBehind Of(const std::string& name)
    {
        return {ReadFileBytes(name), ReadFileBytes(TPageFileManager::JournalName(name))};
    }
    void PutAt(const std::string& name) const
    {
        ASSERT_TRUE(WriteFileBytes(name, Container));
        ASSERT_TRUE(WriteFileBytes(TPageFileManager::JournalName(name), Journal));
    }
};

TEST(QSingleFileSystemJournal, PendingJournalIsReadThroughAndAppliedByTheNextWriter)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    TLeftBehind killed;
    {
        auto fs = Create(name, 544, 2, "pw");
        WriteInner(*fs, "a.dat", Content('a', 1500));
        fs.reset();
        fs = Open(name, "pw");
        WriteInner(*fs, "a.dat", Content('b', 700));
        WriteInner(*fs, "n.dat", "new");
        // Nothing of it is in the container file yet: a kill now leaves it in the journal.
        killed = TLeftBehind::Of(name);
    }
    EXPECT_FALSE(platform::FileExists(TPageFileManager::JournalName(name))); // a clean close leaves none
    killed.PutAt(name);
    {
        auto reader = Open(name, "pw", 0x40);
        EXPECT_EQ(ReadInner(*reader, "a.dat"), Content('b', 700));
        EXPECT_EQ(ReadInner(*reader, "n.dat"), "new");
        EXPECT_EQ(CheckContainer(*reader), "");
    }
    // Reading changed neither file.
    EXPECT_EQ(ReadFileBytes(name), killed.Container);
    EXPECT_EQ(ReadFileBytes(TPageFileManager::JournalName(name)), killed.Journal);
    auto writer = Open(name, "pw");
    EXPECT_GT(writer->PageManager().RecoveredTransactions(), 0);
    EXPECT_EQ(ReadInner(*writer, "a.dat"), Content('b', 700));
    writer.reset();
    EXPECT_EQ(ReadInner(*Open(name, "pw", 0x40), "n.dat"), "new");
}

// The journal belongs to the container file, whatever name opens it: a write through a link
// that a kill interrupts is found by the next open under the file's own name, and by the link.
TEST(QSingleFileSystemJournal, AJournalBelongsToTheFileWhateverNameOpensIt)
{
    TempDir dir;
    const std::string real = dir / "real.qdb";
    const std::string link = dir / "link.qdb";
    Create(real, 544, 2).reset();
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::string container;
    std::vector<std::pair<std::string, std::string>> journals;
    {
        auto fs = Open(link);
        WriteInner(*fs, "a.dat", "new");
        container = ReadFileBytes(real);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().string().ends_with("-journal"))
                journals.emplace_back(entry.path().string(), ReadFileBytes(entry.path().string()));
    }
    ASSERT_EQ(journals.size(), 1U);
    for (const std::string& opener : {real, link}) {
        SCOPED_TRACE(opener);
        ASSERT_TRUE(WriteFileBytes(real, container));
        ASSERT_TRUE(WriteFileBytes(journals[0].first, journals[0].second));
        auto fs = Open(opener);
        EXPECT_EQ(ReadInner(*fs, "a.dat"), "new");
    }
}

// A container past a MiB reserves its file ahead of its pages, in steps, instead of at every
// commit. The reserved bytes hold no page: a kill leaves a container and journal that the next
// writer recovers whole, and a clean close gives the reserved bytes back.
TEST(QSingleFileSystemJournal, AGrowingContainerReservesAheadAndGivesItBackAtClose)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::string chunk = Content('g', 64 * 1024);
    const int32_t files = 40;
    auto pagesBytes = [](TQSingleFileSystem& fs) { return static_cast<int64_t>(fs.PageManager().Header().TotalPages()) * 4096; };
    auto fs = Create(name);
    bool ahead = false;
    for (int32_t i = 0; i < files; ++i) {
        WriteInner(*fs, "g" + std::to_string(i) + ".dat", chunk);
        const int64_t used = pagesBytes(*fs);
        ahead = ahead || fs->GetContainerSize() > used;
        EXPECT_GE(fs->GetContainerSize(), used);
        EXPECT_LE(fs->GetContainerSize(), used + (int64_t {8} << 20));
    }
    EXPECT_TRUE(ahead);
    const TLeftBehind killed = TLeftBehind::Of(name);
    fs.reset();
    {
        auto reader = Open(name, "", 0x40);
        EXPECT_EQ(reader->GetContainerSize(), pagesBytes(*reader));
    }
    killed.PutAt(name);
    fs = Open(name);
    EXPECT_GT(fs->PageManager().RecoveredTransactions(), 0);
    for (int32_t i = 0; i < files; ++i)
        ASSERT_EQ(ReadInner(*fs, "g" + std::to_string(i) + ".dat"), chunk) << i;
    EXPECT_EQ(CheckContainer(*fs), "");
    WriteInner(*fs, "after.dat", "after");
    fs.reset();
    auto reader = Open(name, "", 0x40);
    EXPECT_EQ(reader->GetContainerSize(), pagesBytes(*reader));
    EXPECT_EQ(ReadInner(*reader, "after.dat"), "after");
    EXPECT_EQ(ReadInner(*reader, "g39.dat"), chunk);
    EXPECT_EQ(CheckContainer(*reader), "");
}

// A group larger than a MiB reaches the journal in several writes: a kill after any of them
// but the last leaves the state before the group, the last one the whole group.
TEST(QSingleFileSystemJournal, ALargeGroupCutBetweenItsWritesIsNotThere)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::string big = Content('g', 3 << 20);
    TLeftBehind killed;
    std::vector<std::pair<int64_t, int64_t>> writes;
    {
        auto fs = Create(name);
        WriteInner(*fs, "a.dat", Content('a', 5000));
        // Written where the generation began: its pages are read in place for their base.
        fs->PageManager().Checkpoint();
        WriteInner(*fs, "a.dat", Content('b', 6000));
        class TJournalWrites : public TJournalCounter {
        public:
            std::vector<std::pair<int64_t, int64_t>>* Into = nullptr;
            void Written(const std::string& file, int64_t at, const void*, int64_t count) override
            {
                if (file.size() > 8 && file.compare(file.size() - 8, 8, "-journal") == 0)
                    Into->emplace_back(at, count);
            }
        } observer;
        observer.Into = &writes;
        TObserverScope scope(observer);
        fs->BeginGroup();
        WriteInner(*fs, "big.dat", big);
        WriteInner(*fs, "a.dat", Content('c', 7000));
        ASSERT_TRUE(fs->CommitGroup());
        killed = TLeftBehind::Of(name);
    }
    ASSERT_GE(writes.size(), 3u);
    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].first, writes[i - 1].first + writes[i - 1].second);
    std::vector<int64_t> cuts;
    for (const auto& [at, count] : writes)
        cuts.push_back(at + count / 2);
    cuts.push_back(writes.back().first);
    cuts.push_back(writes.back().first + writes.back().second);
    for (const int64_t cut : cuts) {
        SCOPED_TRACE("journal cut at " + std::to_string(cut));
        TLeftBehind left = killed;
        ASSERT_LE(cut, static_cast<int64_t>(left.Journal.size()));
        left.Journal.resize(static_cast<size_t>(cut));
        left.PutAt(name);
        const bool whole = cut == writes.back().first + writes.back().second;
        auto fs = Open(name);
        EXPECT_EQ(ReadInner(*fs, "a.dat"), whole ? Content('c', 7000) : Content('b', 6000));
        EXPECT_EQ(fs->FileExists("big.dat"), whole);
        if (whole) {
            EXPECT_EQ(ReadInner(*fs, "big.dat"), big);
        }
        EXPECT_EQ(CheckContainer(*fs), "");
    }
}

TEST(QSingleFileSystemJournal, AJournalOfAnotherStateIsNeverApplied)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    TLeftBehind stale;
    {
        auto fs = Create(name, 4096, 8);
        WriteInner(*fs, "a.dat", Content('a', 9000));
        fs.reset();
        fs = Open(name);
        const int32_t h = fs->FileOpen("a.dat", 0x22, "", "", "");
        ASSERT_EQ(fs->FileSetSize(h, 20000), 20000);
        fs->FileClose(h);
        stale = TLeftBehind::Of(name);
    }
    {
        // Later sessions shrink the file; their work is in place and on the device.
        auto fs = Open(name);
        const int32_t h = fs->FileOpen("a.dat", 0x22, "", "", "");
        ASSERT_EQ(fs->FileSetSize(h, 100), 100);
        fs->FileClose(h);
    }
    ASSERT_TRUE(WriteFileBytes(TPageFileManager::JournalName(name), stale.Journal));
    {
        auto fs = Open(name);
        EXPECT_EQ(fs->PageManager().RecoveredTransactions(), 0);
        EXPECT_EQ(ReadInner(*fs, "a.dat"), Content('a', 9000).substr(0, 100));
        EXPECT_EQ(CheckContainer(*fs), "");
    }
    // A container restored to another file of the same geometry does not take it either.
    const std::string other = dir / "other.qdb";
    {
        auto fs = Create(other, 4096, 8);
        WriteInner(*fs, "a.dat", Content('z', 9000));
    }
    ASSERT_TRUE(WriteFileBytes(TPageFileManager::JournalName(other), stale.Journal));
    EXPECT_EQ(ReadInner(*Open(other), "a.dat"), Content('z', 9000));
}

// A journal left by the earlier form of the journal (CRC-32 checks, first images whole): read
// through, applied by the next writer, which goes on in the current form.
TEST(QSingleFileSystemJournal, AJournalOfTheEarlierFormIsStillApplied)
{
    const std::string left = testsupport::SourceTree() + "/tests/db/storage/data/journal-v1.qdb";
    TempDir dir;
    const std::string name = dir / "c.qdb";
    ASSERT_TRUE(WriteFileBytes(name, ReadFileBytes(left)));
    ASSERT_TRUE(WriteFileBytes(TPageFileManager::JournalName(name), ReadFileBytes(TPageFileManager::JournalName(left))));
    {
        auto reader = Open(name, "", 0x40);
        EXPECT_EQ(ReadInner(*reader, "a.dat"), std::string(700, 'b'));
        EXPECT_EQ(ReadInner(*reader, "n.dat"), "new");
        EXPECT_EQ(CheckContainer(*reader), "");
    }
    {
        auto writer = Open(name);
        EXPECT_GT(writer->PageManager().RecoveredTransactions(), 0);
        WriteInner(*writer, "m.dat", "more");
        const TLeftBehind killed = TLeftBehind::Of(name);
        writer.reset();
        killed.PutAt(name);
    }
    auto reader = Open(name, "", 0x40);
    EXPECT_EQ(ReadInner(*reader, "a.dat"), std::string(700, 'b'));
    EXPECT_EQ(ReadInner(*reader, "m.dat"), "more");
    EXPECT_EQ(CheckContainer(*reader), "");
}

// Committed page images beyond the resident limit are let go of and read back from the journal
// when they are needed: by readers, by a later change of the same page, and by the checkpoint,
// which puts every write in place. Memory holds no more images than the limit allows.
TEST(QSingleFileSystemJournal, ImagesBeyondTheResidentLimitAreReadBackFromTheJournal)
{
    struct TCase {
        const char* Name;
        int32_t PageSize;
        int32_t PerExtent;
        const char* Password;
        int64_t Limit;
        int32_t Frames = INT32_MAX; // frames of a page that may be read back
    };
    // With the default number of frames, pages changed often stay held and the rest is read back.
    for (const TCase& c : {TCase {"none held", 4096, 8, "", 0}, TCase {"three pages, enciphered", 544, 2, "pw", 3 * 544},
             TCase {"large pages", 8192, 16, "", 5 * 8192},
             TCase {"pages of few frames", 4096, 8, "", 0, TPageFileManager::DefaultFramesToRebuild}}) {
        TempDir dir;
        const std::string name = dir / "c.qdb";
        qsfstest::TModel model;
        {
            TQSingleFileSystem fs(name, 0xFFFF, false, c.Password, "", "", c.PageSize, c.PerExtent);
            fs.SetFlushPolicy(TQSFSFlushPolicy::OnFlush);
            TPageFileManager& pages = fs.PageManager();
            pages.SetResidentImageLimit(c.Limit, c.Frames);
            ASSERT_TRUE(fs.ForceDirectories("D1"));
            ASSERT_TRUE(fs.ForceDirectories("D2"));
            model = qsfstest::ReadTree(fs);
            std::mt19937 rng(static_cast<unsigned>(c.PageSize));
            for (int step = 0; step < 150; ++step) {
                if (step % 8 == 3) {
                    fs.BeginGroup();
                    for (int k = 0; k < 3; ++k)
                        qsfstest::ApplyToContainer(fs, qsfstest::NextCrashOp(rng, model), &model);
                    ASSERT_TRUE(fs.CommitGroup()) << c.Name << " step " << step;
                } else {
                    const qsfstest::TCrashOp op = qsfstest::NextCrashOp(rng, model);
                    ASSERT_TRUE(qsfstest::ApplyToContainer(fs, op, &model)) << c.Name << " step " << step;
                }
                if (c.Frames == INT32_MAX) {
                    ASSERT_LE(pages.ResidentImageBytes(), c.Limit) << c.Name << " step " << step;
                }
                if (step % 5 == 4) {
                    ASSERT_EQ(qsfstest::ReadTree(fs), model) << c.Name << " step " << step;
                }
                if (step == 100)
                    fs.Checkpoint();
            }
            EXPECT_EQ(qsfstest::ReadTree(fs), model) << c.Name;
        }
        TQSingleFileSystem fs(name, 0x40, false, c.Password, "", "", c.PageSize, c.PerExtent);
        EXPECT_EQ(CheckContainer(fs), "") << c.Name;
        EXPECT_EQ(qsfstest::ReadTree(fs), model) << c.Name;
    }
}

// ---------------------------------------------------------------------------------------------
// Repair and compaction

namespace {

// Flips one byte in the data of a data page of an inner file, with the container closed.
void DamageDataPage(
    const std::string& name, const std::string& path, int32_t index, const std::string& password = {})
{
    int32_t pageNo;
    int32_t pageSize;
    {
        auto fs = Open(name, password);
        const TDIRItem item = fs->DIRManager().ReadItem(fs->DIRManager().ResolvePath(path));
        TIntegerArray* maps = nullptr;
        TIntegerArray* data = nullptr;
        fs->PageMapManager().GetMaps(item, maps, data);
        pageNo = (*data)[index];
        pageSize = fs->PageManager().PageSize();
    }
    std::string bytes = ReadFileBytes(name);
    bytes[static_cast<size_t>(280 + static_cast<int64_t>(pageNo) * pageSize + 32 + 7)] ^= 0x40;
    ASSERT_TRUE(WriteFileBytes(name, bytes));
}

} // namespace

TEST(QSingleFileSystemRepair, CompactionKeepsLiveItemsOnly)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    auto fs = Create(name);
    ASSERT_TRUE(fs->ForceDirectories("T"));
    WriteInner(*fs, "T\\a.dat", Content('a', 20000));
    WriteInner(*fs, "b.dat", Content('b', 90000));
    WriteInner(*fs, "c.dat", Content('c', 50000));
    ASSERT_TRUE(fs->DeleteFile("b.dat"));
    const int64_t before = fs->GetContainerSize();
    std::vector<double> progress;
    fs->OnProgress = [&](TQSingleFileSystem&, bool&, double percent) { progress.push_back(percent); };
    std::string log = "old text";
    ASSERT_TRUE(fs->RepairFile(log, false));
    EXPECT_EQ(log, "");
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 100.0);
    EXPECT_EQ(fs->DIRManager().ItemCount(), 3);
    EXPECT_LT(fs->GetContainerSize(), before);
    EXPECT_EQ(ReadInner(*fs, "T\\a.dat"), Content('a', 20000));
    EXPECT_EQ(ReadInner(*fs, "c.dat"), Content('c', 50000));
    EXPECT_FALSE(fs->FileExists("b.dat"));
    EXPECT_EQ(CheckContainer(*fs), "");
    // The object goes on working on the rebuilt container; nothing was left out, so the old
    // one is gone: the folder holds the container and its journal.
    WriteInner(*fs, "d.dat", "new");
    EXPECT_EQ(fs->LastBackupFileName(), "");
    EXPECT_TRUE(fs->LeftOut().empty());
    std::set<std::string> present;
    for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
        present.insert(entry.Name);
    EXPECT_EQ(present, (std::set<std::string> {"c.qdb", "c.qdb-journal"}));
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(ReadInner(*fs, "d.dat"), "new");
    EXPECT_EQ(CheckContainer(*fs), "");
}

class QSingleFileSystemRepairDamage : public ::testing::TestWithParam<std::tuple<bool, const char*>> { };

TEST_P(QSingleFileSystemRepairDamage, DamagedPageIsNamedInEveryMode)
{
    const auto [strict, password] = GetParam();
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name, 4096, 8, password);
        WriteInner(*fs, "bad.dat", Content('x', 3 * 4064));
        WriteInner(*fs, "good.dat", Content('g', 9000));
        WriteInner(*fs, "own.dat", Content('o', 5000), "own");
        WriteInner(*fs, "gone.dat", "deleted");
        ASSERT_TRUE(fs->DeleteFile("gone.dat"));
    }
    DamageDataPage(name, "bad.dat", 1, password);
    auto fs = Open(name, password);
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, strict));
    EXPECT_NE(log.find("File \"\\bad.dat\": page 1 is damaged (error -11)"), std::string::npos) << log;
    EXPECT_EQ(log.find("good.dat"), std::string::npos);
    EXPECT_EQ(ReadInner(*fs, "good.dat"), Content('g', 9000));
    EXPECT_EQ(ReadInner(*fs, "own.dat", "own"), Content('o', 5000));
    if (strict) {
        // Left out, and named: the old container stays under its backup name, with the file.
        EXPECT_NE(log.find("File \"\\bad.dat\" deleted. \r\n"), std::string::npos);
        EXPECT_FALSE(fs->FileExists("bad.dat"));
        EXPECT_EQ(fs->LeftOut(), std::vector<std::string> {"\\bad.dat"});
        EXPECT_EQ(fs->LastBackupFileName(), name + ".bak0");
        EXPECT_NE(log.find("The old file is kept as \"c.qdb.bak0\".\r\n"), std::string::npos) << log;
        auto old = TQSingleFileSystem::OpenForRepair(name + ".bak0", password);
        EXPECT_TRUE(old->FileExists("bad.dat"));
    } else {
        // Nothing left out: no old container stays.
        EXPECT_TRUE(fs->LeftOut().empty());
        EXPECT_EQ(fs->LastBackupFileName(), "");
        EXPECT_FALSE(platform::FileExists(name + ".bak0"));
        // Copied as it was read: the damaged byte is there, the other pages are whole.
        const std::string copied = ReadInner(*fs, "bad.dat");
        const std::string original = Content('x', 3 * 4064);
        ASSERT_EQ(copied.size(), original.size());
        EXPECT_EQ(copied.substr(0, 4064), original.substr(0, 4064));
        EXPECT_EQ(copied.substr(2 * 4064), original.substr(2 * 4064));
        if (std::string(password).empty()) {
            EXPECT_NE(copied.substr(4064, 4064), original.substr(4064, 4064));
        }
    }
    EXPECT_EQ(CheckContainer(*fs), "");
}

INSTANTIATE_TEST_SUITE_P(QSingleFileSystemRepairModes, QSingleFileSystemRepairDamage,
    ::testing::Values(std::make_tuple(true, ""), std::make_tuple(false, ""), std::make_tuple(true, "pw"),
        std::make_tuple(false, "pw")));

TEST(QSingleFileSystemRepair, PasswordChange)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name, 544, 2, "alt");
        WriteInner(*fs, "a.dat", Content('a', 3000));
        WriteInner(*fs, "own.dat", Content('o', 2000), "own");
        // A gap that was never written reads as zeros, before and after.
        const int32_t h = fs->FileOpen("gap.dat", 0xFFFF, "", "", "");
        fs->FileSeek(h, 0, 2000);
        fs->FileWrite(h, "end", 3);
        fs->FileClose(h);
    }
    const std::string gap = std::string(2000, '\0') + "end";
    auto check = [&](TQSingleFileSystem& fs) {
        EXPECT_EQ(ReadInner(fs, "a.dat"), Content('a', 3000));
        EXPECT_EQ(ReadInner(fs, "own.dat", "own"), Content('o', 2000));
        EXPECT_EQ(ReadInner(fs, "gap.dat"), gap);
        EXPECT_EQ(CheckContainer(fs), "");
    };
    auto fs = Open(name, "alt");
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true)); // the same key
    check(*fs);
    ASSERT_TRUE(fs->RepairFile(log, true, true, "neu", "", ""));
    EXPECT_EQ(log, "");
    check(*fs);
    fs.reset();
    EXPECT_FALSE(TQSingleFileSystem::CheckContainerPassword(name, "alt"));
    fs = Open(name, "neu");
    check(*fs);
    ASSERT_TRUE(fs->RepairFile(log, false, true, "", "", ""));
    EXPECT_FALSE(fs->IsEncrypted());
    fs.reset();
    EXPECT_FALSE(TQSingleFileSystem::IsContainerEncrypted(name));
    fs = Open(name);
    check(*fs);
    EXPECT_NE(ReadFileBytes(name).find(Content('a', 3000).substr(0, 400)), std::string::npos);

    // From no password to one: every data page under the container's key is enciphered, and no
    // file of the folder holds the plain pages any more (the old container and its journal are
    // gone).
    ASSERT_TRUE(fs->RepairFile(log, true, true, "wieder", "", ""));
    EXPECT_EQ(fs->LastBackupFileName(), "");
    fs.reset();
    for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
        EXPECT_EQ(ReadFileBytes(dir / entry.Name).find(Content('a', 3000).substr(0, 400)), std::string::npos)
            << entry.Name;
    EXPECT_FALSE(platform::FileExists(name + ".bak0"));
    fs = Open(name, "wieder");
    check(*fs);
    for (const char* path : {"a.dat", "gap.dat", "own.dat"}) {
        const TDIRItem item = fs->DIRManager().ReadItem(fs->DIRManager().ResolvePath(path));
        TIntegerArray* maps = nullptr;
        TIntegerArray* data = nullptr;
        fs->PageMapManager().GetMaps(item, maps, data);
        TPageRecord page;
        for (int32_t i = 0; i < data->Count(); ++i) {
            ASSERT_TRUE(fs->PageManager().ReadPage(page, (*data)[i], true, {}, 0, ptData));
            EXPECT_EQ(page.EncryptionType, etRijndael) << path << " page " << i;
        }
    }
}

// A repair to a new password overwrites every part of the old container before it goes: no
// other name of a part (a hard link) keeps its plain pages.
TEST(QSingleFileSystemRepair, APasswordChangeOverwritesEveryOldPart)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::string content = Content('a', 6000);
    CreateInParts(name, content);
    const std::vector<std::string> parts = TQSFSHugeFile::ChainFiles(name);
    ASSERT_GT(parts.size(), 3u);
    ASSERT_TRUE(platform::ForceDirectories(dir / "links"));
    std::vector<std::string> links;
    for (size_t i = 0; i < parts.size(); ++i) {
        links.push_back(dir / ("links/part" + std::to_string(i)));
        ASSERT_EQ(::link(parts[i].c_str(), links.back().c_str()), 0);
    }
    // Runs of the plain content as the pages hold them.
    const auto plainRuns = [&](const std::string& file) {
        const std::string bytes = ReadFileBytes(file);
        int runs = 0;
        for (size_t at = 0; at + 48 <= content.size(); at += 97)
            runs += bytes.find(content.substr(at, 48)) != std::string::npos;
        return runs;
    };
    ASSERT_GT(std::count_if(links.begin(), links.end(), [&](const std::string& link) { return plainRuns(link) > 0; }),
        2);

    auto fs = Open(name);
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true, true, "neu", "", "")) << log;
    EXPECT_EQ(log, "");
    fs.reset();
    for (const std::string& link : links)
        EXPECT_EQ(plainRuns(link), 0) << link;
    for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
        if (entry.Name != "links") {
            EXPECT_EQ(plainRuns(dir / entry.Name), 0) << entry.Name;
        }
    fs = Open(name, "neu");
    EXPECT_EQ(ReadInner(*fs, "a.dat"), content);
}

// Reached through a link, the container is rebuilt in the place of the file the link names:
// the link stays a link, and what is written through it lands in that file. A link from
// another folder, which does not lead to the parts of the container, refuses the repair and
// changes nothing.
TEST(QSingleFileSystemRepair, ThroughALinkTheNamedFileIsRebuilt)
{
    for (const bool changePassword : {false, true}) {
        SCOPED_TRACE(changePassword);
        TempDir dir;
        ASSERT_TRUE(platform::ForceDirectories(dir / "share"));
        const std::string real = dir / "share/bench.qdb";
        const std::string link = dir / "bench.qdb";
        {
            auto fs = Create(real, 544, 2);
            WriteInner(*fs, "a.dat", Content('a', 3000));
        }
        ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
        const std::string password = changePassword ? "neu" : "";
        {
            auto fs = Open(link);
            ASSERT_TRUE(fs->DeleteFile("a.dat"));
            WriteInner(*fs, "b.dat", Content('b', 2000));
            std::string log;
            ASSERT_TRUE(fs->RepairFile(log, true, changePassword, password, "", "")) << log;
            WriteInner(*fs, "c.dat", "after");
        }
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        auto fs = Open(real, password);
        EXPECT_EQ(ReadInner(*fs, "a.dat"), "<missing>");
        EXPECT_EQ(ReadInner(*fs, "b.dat"), Content('b', 2000));
        EXPECT_EQ(ReadInner(*fs, "c.dat"), "after");
        EXPECT_EQ(CheckContainer(*fs), "");
        fs.reset();
        EXPECT_FALSE(platform::FileExists(link + "_new"));
        EXPECT_FALSE(platform::FileExists(link + ".bak0"));
    }

    TempDir dir;
    ASSERT_TRUE(platform::ForceDirectories(dir / "share"));
    const std::string real = dir / "share/bench.qdb";
    const std::string link = dir / "bench.qdb";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // Grown through the link, its parts lie beside the link.
    CreateInParts(link, Content('a', 6000));
    ASSERT_TRUE(platform::FileExists(link + "1"));
    const std::string before = ReadFileBytes(real);
    auto fs = Open(link);
    std::string log;
    EXPECT_FALSE(fs->RepairFile(log, true));
    EXPECT_NE(log.find("link"), std::string::npos) << log;
    EXPECT_EQ(ReadInner(*fs, "a.dat"), Content('a', 6000));
    fs.reset();
    EXPECT_EQ(ReadFileBytes(real), before);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The rebuilt container's parts take free names, as a growing container does: a file that
// holds a part's name and is not the container's stays as it is, and no old part stays behind.
TEST(QSingleFileSystemRepair, PartsNeverTakeTheNamesOfOtherFiles)
{
    TempDir dir;
    const std::string name = dir / "station.qdb";
    ASSERT_TRUE(WriteFileBytes(name + "1", "not the container's"));
    const std::string content = Content('a', 6000);
    CreateInParts(name, content);
    std::vector<std::string> chain = TQSFSHugeFile::ChainFiles(name);
    ASSERT_GT(chain.size(), 3u);
    ASSERT_EQ(chain[1], name + "2");
    for (const bool changePassword : {false, true}) {
        SCOPED_TRACE(changePassword);
        auto fs = Open(name);
        std::string log;
        ASSERT_TRUE(fs->RepairFile(log, true, changePassword, "", "", "")) << log;
        EXPECT_EQ(ReadInner(*fs, "a.dat"), content);
        fs.reset();
        EXPECT_EQ(ReadFileBytes(name + "1"), "not the container's");
        chain = TQSFSHugeFile::ChainFiles(name);
        std::set<std::string> expected {"station.qdb1"};
        for (const std::string& part : chain)
            expected.insert(platform::ExtractFileName(part));
        EXPECT_EQ(expected.size(), chain.size() + 1);
        std::set<std::string> present;
        for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
            present.insert(entry.Name);
        EXPECT_EQ(present, expected);
        EXPECT_EQ(ReadInner(*Open(name), "a.dat"), content);
    }
}

// A container whose chain of parts breaks off (a part moved away) opens read-only: nothing is
// written into a part that stands for another one. With its parts back in place it is whole
// again and writable.
TEST(QSingleFileSystemLimits, AContainerWithoutAllItsPartsIsNeverWritten)
{
    TempDir dir;
    const std::string name = dir / "bench.qdb";
    const std::string content = Content('a', 6000);
    CreateInParts(name, content);
    ASSERT_GE(TQSFSHugeFile::ChainFiles(name).size(), 4u);
    const std::string moved = dir / "moved";
    const std::string last = TQSFSHugeFile::ChainFiles(name).back();
    auto Swap = [&](const std::string& a, const std::string& b) {
        ASSERT_TRUE(platform::RenameFile(a, moved, false));
        ASSERT_TRUE(platform::RenameFile(b, a, false));
        ASSERT_TRUE(platform::RenameFile(moved, b, false));
    };
    struct TCase {
        const char* Name;
        std::function<void()> Break;
        std::function<void()> Mend;
    };
    const std::vector<TCase> cases {
        {"missing", [&] { ASSERT_TRUE(platform::RenameFile(name + "2", moved, false)); },
            [&] { ASSERT_TRUE(platform::RenameFile(moved, name + "2", false)); }},
        {"last missing", [&] { ASSERT_TRUE(platform::RenameFile(name + "3", moved, false)); },
            [&] { ASSERT_TRUE(platform::RenameFile(moved, name + "3", false)); }},
        // Two parts exchanged: the chain still ends, shorter and in another order.
        {"swapped", [&] { Swap(name + "2", name + "3"); }, [&] { Swap(name + "2", name + "3"); }},
        {"swapped with the last", [&] { Swap(name + "2", last); }, [&] { Swap(name + "2", last); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Break();
        // Either the open is refused (what it needs lies in the missing part), or the
        // container is read-only and refuses the write.
        int32_t created = -1;
        try {
            auto fs = Open(name);
            EXPECT_TRUE(fs->ReadOnly());
            created = fs->FileCreate("new.dat", "", "", "");
        } catch (const std::exception&) {
            // refused
        }
        EXPECT_LT(created, 0);
        c.Mend();
        auto fs = Open(name);
        EXPECT_FALSE(fs->ReadOnly());
        EXPECT_EQ(ReadInner(*fs, "a.dat"), content);
        EXPECT_EQ(ReadInner(*fs, "new.dat"), "<missing>");
        EXPECT_EQ(CheckContainer(*fs), "");
    }
}

// The old container keeps its lock until the rebuilt one has its name: no other opener gets
// the old file, whose writes would go with the backup.
TEST(QSingleFileSystemRepair, NoOtherOpenGetsInWhileTheRebuiltFileTakesTheName)
{
    for (const int64_t partSize : {int64_t(-1), int64_t(2000)}) {
        SCOPED_TRACE(partSize);
        TempDir dir;
        const std::string name = dir / "c.qdb";
        std::unique_ptr<TQSingleFileSystem> fs;
        std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, "", "", "", 544, 2, partSize).swap(fs);
        WriteInner(*fs, "a.dat", Content('a', 6000));
        fs.reset();
        fs = Open(name);
        // Another station tries to open the container at every step of the replacement, the
        // moments after a file took the container's name included.
        class TProbe : public TJournalCounter {
        public:
            explicit TProbe(std::string name)
                : FName(std::move(name))
            {
            }
            void Renamed(const std::string&, const std::string& to) override
            {
                if (to == FName) {
                    Named = true;
                    Probe();
                }
            }
            void Deleted(const std::string&) override { Probe(); }
            bool FolderSynced(const std::string&) override
            {
                Probe();
                return true;
            }
            int Probes = 0;
            int Opened = 0;
            bool Named = false;

        private:
            void Probe()
            {
                if (Inside)
                    return;
                Inside = true;
                ++Probes;
                try {
                    Open(FName);
                    ++Opened;
                } catch (const std::exception&) {
                    // refused: the container is locked
                }
                Inside = false;
            }
            std::string FName;
            bool Inside = false;
        } probe(name);
        {
            TObserverScope scope(probe);
            std::string log;
            ASSERT_TRUE(fs->RepairFile(log, true)) << log;
        }
        EXPECT_TRUE(probe.Named);
        EXPECT_GT(probe.Probes, 2);
        EXPECT_EQ(probe.Opened, 0);
        // The rebuilt container stays locked while the object has it, and works.
        EXPECT_ANY_THROW(Open(name));
        WriteInner(*fs, "b.dat", "after");
        EXPECT_EQ(ReadInner(*fs, "a.dat"), Content('a', 6000));
        fs.reset();
        EXPECT_EQ(ReadInner(*Open(name), "b.dat"), "after");
    }
}

TEST(QSingleFileSystemRepair, RunsThatChangeNothing)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name);
        WriteInner(*fs, "a.dat", Content('a', 9000));
    }
    std::string original = ReadFileBytes(name);
    auto fs = Open(name);
    fs->OnProgress = [](TQSingleFileSystem&, bool& cancel, double) { cancel = true; };
    std::string log;
    EXPECT_FALSE(fs->RepairFile(log, false));
    EXPECT_EQ(log, "RepairFile cancelled. Original file restored.\r\n");
    EXPECT_FALSE(platform::FileExists(name + "_new"));
    fs.reset();
    EXPECT_EQ(ReadFileBytes(name), original);
    // Reading stores the access time, so the bytes are taken again afterwards.
    EXPECT_EQ(ReadInner(*Open(name), "a.dat"), Content('a', 9000));
    original = ReadFileBytes(name);

    // What is not rebuilt says why.
    auto readOnly = Open(name, "", 0x40);
    EXPECT_FALSE(readOnly->RepairFile(log, false));
    EXPECT_EQ(log, "The file is read-only: it cannot be rebuilt.\r\n");
    readOnly.reset();
    auto memory = std::make_unique<TQSingleFileSystem>(name, 0x22, true, "", "", "", 4096, 8);
    WriteInner(*memory, "b.dat", "only in memory");
    EXPECT_FALSE(memory->RepairFile(log, false));
    EXPECT_EQ(log, "A container in memory is not rebuilt.\r\n");
    memory.reset();
    fs = Open(name);
    fs->BeginGroup();
    EXPECT_FALSE(fs->RepairFile(log, false));
    EXPECT_EQ(log, "A group of changes is open: the file cannot be rebuilt.\r\n");
    fs->AbortGroup();
    fs.reset();
    EXPECT_EQ(ReadFileBytes(name), original);
    EXPECT_FALSE(platform::FileExists(name + ".bak0"));

    // A copy left over from an earlier run is replaced.
    ASSERT_TRUE(WriteFileBytes(name + "_new", "leftover"));
    fs = Open(name);
    ASSERT_TRUE(fs->RepairFile(log, true));
    EXPECT_EQ(ReadInner(*fs, "a.dat"), Content('a', 9000));
    EXPECT_FALSE(platform::FileExists(name + "_new"));
}

namespace {

// Overwrites the start of the rebuilt file the moment it takes the container's name, so that
// it cannot be opened again.
class TSpoilOnRename : public TJournalCounter {
public:
    explicit TSpoilOnRename(std::string name)
        : FName(std::move(name))
    {
    }
    void Renamed(const std::string&, const std::string& to) override
    {
        if (to != FName || Spoiled)
            return;
        Spoiled = true;
        std::string bytes = ReadFileBytes(FName);
        std::fill_n(bytes.begin(), std::min<size_t>(bytes.size(), 600), '\0');
        WriteFileBytes(FName, bytes);
    }
    bool Spoiled = false;

private:
    std::string FName;
};

} // namespace

// The rebuilt file is in place but does not open: the object is closed, every call says so (no
// call reaches a manager that is gone), the log tells what happened, and after a password
// change no file keeps the pages in clear.
TEST(QSingleFileSystemRepair, ARebuiltFileThatDoesNotOpenLeavesAClosedObject)
{
    for (const bool changePassword : {false, true}) {
        SCOPED_TRACE(changePassword);
        TempDir dir;
        const std::string name = dir / "c.qdb";
        const std::string plain = Content('P', 20000);
        {
            auto fs = Create(name);
            WriteInner(*fs, "a.dat", plain);
        }
        auto fs = Open(name);
        TSearchRec rec;
        ASSERT_EQ(fs->FindFirst("*.*", 0x3F, rec), 0);
        TSpoilOnRename spoil(name);
        std::string log;
        bool repaired = true;
        {
            TObserverScope scope(spoil);
            repaired = fs->RepairFile(log, false, changePassword, changePassword ? "neu" : "", "", "");
        }
        ASSERT_TRUE(spoil.Spoiled);
        EXPECT_FALSE(repaired);
        EXPECT_NE(log.find("The file was rebuilt and is in place, but it cannot be opened again: "),
            std::string::npos)
            << log;
        EXPECT_FALSE(fs->IsOpen());
        const std::vector<std::pair<const char*, std::function<void()>>> calls {
            {"FileExists", [&] { fs->FileExists("a.dat"); }},
            {"FileOpen", [&] { fs->FileOpen("a.dat", 0x22, "", "", ""); }},
            {"FileCreate", [&] { fs->FileCreate("b.dat", "", "", ""); }},
            {"DeleteFile", [&] { fs->DeleteFile("a.dat"); }},
            {"FindNext", [&] { fs->FindNext(rec); }},
            {"BeginGroup", [&] { fs->BeginGroup(); }},
            {"GetContainerSize", [&] { fs->GetContainerSize(); }},
            {"DIRManager", [&] { fs->DIRManager(); }},
            {"RepairFile", [&] { fs->RepairFile(log, false); }},
        };
        for (const auto& [method, call] : calls) {
            try {
                call();
                ADD_FAILURE() << method << " answered on a closed object";
            } catch (const platform::Exception& error) {
                EXPECT_NE(std::string(error.what()).find(" is not open: it was rebuilt"), std::string::npos)
                    << method << ": " << error.what();
            }
        }
        fs->FindClose(rec);
        fs.reset();
        const auto entries = platform::FindEntries(dir.Path(), "*");
        bool kept = false;
        for (const auto& entry : entries) {
            kept = kept || entry.Name == "c.qdb.bak0";
            EXPECT_TRUE(!changePassword
                || ReadFileBytes(dir / entry.Name).find(plain.substr(1000, 2000)) == std::string::npos)
                << entry.Name << " keeps the pages in clear";
        }
        // Without a new password the old file is what still opens: it is kept, and the log
        // says where.
        EXPECT_EQ(kept, !changePassword);
        if (!changePassword) {
            EXPECT_NE(log.find("The old file is kept as \"c.qdb.bak0\"."), std::string::npos) << log;
            EXPECT_EQ(ReadInner(*Open(name + ".bak0"), "a.dat"), plain);
        }
    }
}

// While the rebuild runs, a progress handler changes nothing: every changing operation is
// refused, so nothing is written that the rebuilt file would lose.
TEST(QSingleFileSystemRepair, ChangesFromTheProgressHandlerAreRefused)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name);
        WriteInner(*fs, "a.dat", Content('a', 20000));
        WriteInner(*fs, "b.dat", Content('b', 20000));
    }
    auto fs = Open(name);
    const int32_t handle = fs->FileOpen("a.dat", 0x22, "", "", "");
    ASSERT_GE(handle, 0);
    std::map<std::string, std::string> refused;
    bool asked = false;
    fs->OnProgress = [&](TQSingleFileSystem& sender, bool&, double) {
        if (asked)
            return;
        asked = true;
        auto expect = [&](const char* what, bool done) {
            refused[what] = done ? "done" : std::to_string(sender.LastError());
        };
        expect("FileCreate", sender.FileCreate("new.dat", "", "", "") >= 0);
        expect("FileOpen", sender.FileOpen("new2.dat", 0xFFFF, "", "", "") >= 0);
        expect("FileWrite", sender.FileWrite(handle, "x", 1) == 1);
        expect("FileSetSize", sender.FileSetSize(handle, 10) == 10);
        expect("DeleteFile", sender.DeleteFile("b.dat"));
        expect("RenameFile", sender.RenameFile("b.dat", "c.dat"));
        expect("ForceDirectories", sender.ForceDirectories("folder"));
        EXPECT_THROW(sender.BeginGroup(), platform::Exception);
        std::string inner;
        EXPECT_FALSE(sender.RepairFile(inner, false));
        EXPECT_EQ(inner, "The file is being rebuilt already.\r\n");
    };
    std::string log;
    EXPECT_TRUE(fs->RepairFile(log, false)) << log;
    fs->OnProgress = nullptr;
    const std::string code = std::to_string(sfeRepairRunning);
    const std::map<std::string, std::string> expected {{"FileCreate", code}, {"FileOpen", code},
        {"FileWrite", code}, {"FileSetSize", code}, {"DeleteFile", code}, {"RenameFile", code},
        {"ForceDirectories", code}};
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(fs->GroupDepth(), 0);
    EXPECT_FALSE(fs->FileExists("new.dat"));
    EXPECT_EQ(ReadInner(*fs, "a.dat"), Content('a', 20000));
    EXPECT_EQ(ReadInner(*fs, "b.dat"), Content('b', 20000));
    // Once the rebuild is over, changes work again.
    WriteInner(*fs, "new.dat", "later");
    fs.reset();
    EXPECT_EQ(ReadInner(*Open(name), "new.dat"), "later");
}

// A copy that runs out of space ends the run: the container's own OnDiskFull hears it, LastError
// tells why, and the container stays as it was.
TEST(QSingleFileSystemRepair, ACopyOutOfSpaceEndsTheRun)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name, 544, 2);
        for (const char* path : {"a.dat", "b.dat", "c.dat"})
            WriteInner(*fs, path, Content(path[0], 20000));
    }
    const std::string original = ReadFileBytes(name);
    auto fs = Open(name);
    int diskFull = 0;
    fs->OnDiskFull = [&](TQSingleFileSystem&) { ++diskFull; };
    std::string log;
    bool repaired;
    {
        TFullVolume full(static_cast<int64_t>(original.size()) / 2);
        repaired = fs->RepairFile(log, false);
    }
    EXPECT_FALSE(repaired);
    EXPECT_EQ(diskFull, 1);
    EXPECT_EQ(fs->LastError(), sfeDiskFull);
    EXPECT_EQ(log, "Critical error occured. Original file restored.\r\nNot enough space");
    EXPECT_FALSE(platform::FileExists(name + "_new"));
    EXPECT_EQ(ReadInner(*fs, "c.dat"), Content('c', 20000));
    EXPECT_EQ(CheckContainer(*fs), "");

    // A copy that cannot even be set up leaves no file of its name either.
    {
        TFullVolume full(600);
        repaired = fs->RepairFile(log, false);
    }
    EXPECT_FALSE(repaired);
    EXPECT_EQ(log.rfind("Critical error occured. Original file restored.\r\n", 0), 0u) << log;
    EXPECT_FALSE(platform::FileExists(name + "_new"));
    EXPECT_EQ(ReadInner(*fs, "c.dat"), Content('c', 20000));
    EXPECT_EQ(CheckContainer(*fs), "");
}

TEST(QSingleFileSystemRepair, SalvagesDamagedDirectoryAndBitmapPages)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    int32_t lostPage, pfsPage;
    {
        auto fs = Create(name, 544, 2, "pw");
        ASSERT_TRUE(fs->ForceDirectories("A"));
        WriteInner(*fs, "A\\keep.dat", Content('k', 1500));
        WriteInner(*fs, "lost.dat", Content('l', 700));
        WriteInner(*fs, "also.dat", Content('s', 900));
        TDIRManager& d = fs->DIRManager();
        lostPage = d.DirPages()[d.ResolvePath("lost.dat")]; // one item per page
        pfsPage = fs->FreeSpaceManager().PFSPages()[0];
    }
    std::string bytes = ReadFileBytes(name);
    bytes[static_cast<size_t>(280 + lostPage * 544 + 40)] ^= 0x01;
    bytes[static_cast<size_t>(280 + pfsPage * 544 + 40)] ^= 0x01;
    ASSERT_TRUE(WriteFileBytes(name, bytes));
    EXPECT_THROW(Open(name, "pw"), platform::Exception);

    auto fs = TQSingleFileSystem::OpenForRepair(name, "pw");
    EXPECT_TRUE(fs->FreeSpaceManager().Damaged());
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true));
    EXPECT_NE(log.find("Directory page " + std::to_string(lostPage) + " cannot be read"), std::string::npos)
        << log;
    EXPECT_EQ(ReadInner(*fs, "A\\keep.dat"), Content('k', 1500));
    EXPECT_EQ(ReadInner(*fs, "also.dat"), Content('s', 900));
    EXPECT_FALSE(fs->FileExists("lost.dat"));
    EXPECT_EQ(CheckContainer(*fs), "");
    fs.reset();
    EXPECT_EQ(ReadInner(*Open(name, "pw"), "also.dat"), Content('s', 900));
    EXPECT_THROW(TQSingleFileSystem::OpenForRepair(name, "wrong"), platform::Exception);
}

// Items named ".." (left by an older build, which took such names) stand twice in the root, so
// the container no longer opens; the salvage gives them names a path reaches, and the repair
// keeps them with what they hold.
TEST(QSingleFileSystemRepair, ItemsNamedLikeTheParentFolderAreKeptUnderNamesThatReachThem)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        auto fs = Create(name);
        WriteInner(*fs, "a", "one");
        ASSERT_TRUE(fs->ForceDirectories("d"));
        WriteInner(*fs, "d\\f", "two");
        TDIRManager& d = fs->DIRManager();
        fs->BeginGroup();
        for (const char* path : {"a", "d"}) {
            const int32_t itemNo = d.ResolvePath(path);
            TDIRItem item = d.ReadItem(itemNo);
            item.Name = "..";
            d.WriteItem(itemNo, item);
        }
        ASSERT_TRUE(fs->CommitGroup());
    }
    EXPECT_THROW(Open(name), platform::Exception);
    auto fs = TQSingleFileSystem::OpenForRepair(name, "");
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true));
    EXPECT_NE(log.find("Item \"..\" is renamed \".._0\"."), std::string::npos) << log;
    EXPECT_EQ(ReadInner(*fs, ".._0"), "one");
    EXPECT_EQ(ReadInner(*fs, ".._1\\f"), "two");
    EXPECT_TRUE(fs->LeftOut().empty());
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, ".._1\\f"), "two");
}

// A "." or ".." that stands once in its folder (left by an older build) opens as it is; a
// compaction copies it, and a folder of such a name with what it holds, under the name a
// salvage gives it, where the copy dropped the file or put the folder's files into its parent.
TEST(QSingleFileSystemRepair, ItemsNamedLikeAFolderKeepTheirContentInACompaction)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    std::map<std::string, int32_t> numbers;
    {
        auto fs = Create(name);
        ASSERT_TRUE(fs->ForceDirectories("d\\e"));
        WriteInner(*fs, "d\\f", "two");
        WriteInner(*fs, "g", "three");
        WriteInner(*fs, "d\\e\\h", "four");
        WriteInner(*fs, "h", "root");
        TDIRManager& d = fs->DIRManager();
        fs->BeginGroup();
        for (const auto& [path, dots] : {std::pair {"d\\f", ".."}, std::pair {"g", "."}, std::pair {"d\\e", "."}}) {
            const int32_t itemNo = d.ResolvePath(path);
            numbers[path] = itemNo;
            TDIRItem item = d.ReadItem(itemNo);
            item.Name = dots;
            d.WriteItem(itemNo, item);
        }
        ASSERT_TRUE(fs->CommitGroup());
    }
    auto fs = Open(name);
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true)) << log;
    EXPECT_EQ(log.find("deleted"), std::string::npos) << log;
    const std::string f = "d\\.._" + std::to_string(numbers["d\\f"]);
    const std::string g = "._" + std::to_string(numbers["g"]);
    const std::string h = "d\\._" + std::to_string(numbers["d\\e"]) + "\\h";
    EXPECT_NE(log.find("Item \"..\" is renamed \".._" + std::to_string(numbers["d\\f"]) + "\"."), std::string::npos)
        << log;
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, f), "two");
    EXPECT_EQ(ReadInner(*fs, g), "three");
    EXPECT_EQ(ReadInner(*fs, h), "four");
    EXPECT_EQ(ReadInner(*fs, "h"), "root");
}

// A salvaged container in several parts: the copy is built as "<name>_new" with parts
// "<name>_new1" ..., the rebuilt container's parts take the container's own names, the damaged
// original stays whole under the backup name, and nothing else is left in the folder.
TEST(QSingleFileSystemRepair, SalvagedPartsTakeTheContainerNames)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    constexpr int64_t partSize = 2000;
    constexpr int64_t perPart = partSize - 280;
    int32_t lostPage;
    {
        auto fs = std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, "", "", "", 544, 2, partSize);
        WriteInner(*fs, "keep.dat", Content('k', 6000));
        WriteInner(*fs, "lost.dat", Content('l', 700));
        WriteInner(*fs, "also.dat", Content('s', 5000));
        TDIRManager& d = fs->DIRManager();
        lostPage = d.DirPages()[d.ResolvePath("lost.dat")]; // one item per page
    }
    const std::vector<std::string> oldChain = TQSFSHugeFile::ChainFiles(name);
    ASSERT_GT(oldChain.size(), 4u);
    const int64_t at = static_cast<int64_t>(lostPage) * 544 + 40;
    const std::string damaged = at / perPart == 0 ? name : name + std::to_string(at / perPart);
    std::string bytes = ReadFileBytes(damaged);
    bytes[static_cast<size_t>(280 + at % perPart)] ^= 0x01;
    ASSERT_TRUE(WriteFileBytes(damaged, bytes));
    EXPECT_THROW(Open(name), platform::Exception);

    auto fs = TQSingleFileSystem::OpenForRepair(name, "");
    std::set<std::string> copyParts; // the copy's files as the repair goes on
    fs->OnProgress = [&](TQSingleFileSystem&, bool&, double percent) {
        if (percent >= 100)
            return;
        copyParts.clear();
        for (const auto& entry : platform::FindEntries(dir.Path(), "c.qdb_new*"))
            copyParts.insert(entry.Name);
    };
    std::string log;
    ASSERT_TRUE(fs->RepairFile(log, true));
    EXPECT_NE(log.find("Directory page " + std::to_string(lostPage) + " cannot be read"), std::string::npos)
        << log;
    ASSERT_GT(copyParts.size(), 1u);
    std::set<std::string> copyNames;
    for (size_t i = 0; i < copyParts.size(); ++i)
        copyNames.insert("c.qdb_new" + (i == 0 ? std::string() : std::to_string(i)));
    EXPECT_EQ(copyParts, copyNames);
    EXPECT_EQ(ReadInner(*fs, "keep.dat"), Content('k', 6000));
    EXPECT_EQ(fs->LastBackupFileName(), name + ".bak0");
    fs.reset();

    std::set<std::string> expected;
    for (const std::string& first : {name, name + ".bak0"}) {
        const std::vector<std::string> chain = TQSFSHugeFile::ChainFiles(first);
        ASSERT_GT(chain.size(), 1u) << first;
        for (size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i], i == 0 ? first : first + std::to_string(i));
            expected.insert(platform::ExtractFileName(chain[i]));
        }
    }
    EXPECT_EQ(TQSFSHugeFile::ChainFiles(name + ".bak0").size(), oldChain.size());
    std::set<std::string> present;
    for (const auto& entry : platform::FindEntries(dir.Path(), "*"))
        present.insert(entry.Name);
    EXPECT_EQ(present, expected);
    auto rebuilt = Open(name);
    EXPECT_EQ(ReadInner(*rebuilt, "keep.dat"), Content('k', 6000));
    EXPECT_EQ(ReadInner(*rebuilt, "also.dat"), Content('s', 5000));
    EXPECT_FALSE(rebuilt->FileExists("lost.dat"));
    EXPECT_EQ(CheckContainer(*rebuilt), "");
    // The backup is the damaged original, all of it.
    EXPECT_THROW(Open(name + ".bak0"), platform::Exception);
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files

namespace {

// The bytes of a closed container, changed in place with the checksums made to fit again, so
// that only the field itself is wrong.
class TContainerBytes {
public:
    TContainerBytes(std::string name, int32_t pageSize)
        : FName(std::move(name))
        , FPageSize(pageSize)
        , FBytes(ReadFileBytes(FName))
    {
    }
    ~TContainerBytes() { EXPECT_TRUE(WriteFileBytes(FName, FBytes)); }

    TQSFSHeader Header() const
    {
        TQSFSHeader header;
        std::memcpy(header.Bytes.data(), FBytes.data() + 280, 256);
        return header;
    }
    void SetHeader(TQSFSHeader header)
    {
        header.UpdateChecksum();
        std::memcpy(FBytes.data() + 280, header.Bytes.data(), 256);
    }
    uint8_t* Page(int32_t pageNo) { return reinterpret_cast<uint8_t*>(FBytes.data()) + 280 + static_cast<int64_t>(pageNo) * FPageSize; }
    // Recomputes the XOR checksum of a page written with size data bytes.
    void Reseal(int32_t pageNo, int32_t size)
    {
        uint8_t* page = Page(pageNo);
        const uint32_t sum = XorChecksum(page + 32, size);
        std::memcpy(page + 4, &sum, 4);
    }

private:
    std::string FName;
    int32_t FPageSize;
    std::string FBytes;
};

} // namespace

TEST(QSingleFileSystemDamage, HostileFieldsAreRefusedQuicklyAndSalvaged)
{
    struct TCase {
        const char* Name;
        std::function<void(TContainerBytes&, TQSingleFileSystem&)> Damage;
        const char* OpenError; // part of the message of the refused open; nullptr: it opens
        std::vector<std::string> Salvaged; // files a salvage keeps
    };
    const std::vector<std::string> all = {"\\a.dat", "\\b.dat", "\\c.dat"};
    const std::vector<TCase> cases = {
        {"page size beyond 32 bits of bitmap arithmetic",
            [](TContainerBytes& b, TQSingleFileSystem&) {
                TQSFSHeader h = b.Header();
                h.Set32(16, 0x7FFFFFF0u);
                b.SetHeader(h);
            },
            "header is corrupted", {}},
        {"PFS page count far beyond the extents",
            [](TContainerBytes& b, TQSingleFileSystem&) {
                TQSFSHeader h = b.Header();
                h.SetPFSPageCount(100000);
                b.SetHeader(h);
            },
            "PFSPageCount", all},
        {"GAM page count far beyond the extents",
            [](TContainerBytes& b, TQSingleFileSystem&) {
                TQSFSHeader h = b.Header();
                h.SetGAMPageCount(100000);
                b.SetHeader(h);
            },
            "GAMPageCount", all},
        {"total pages far beyond the file",
            [](TContainerBytes& b, TQSingleFileSystem&) {
                TQSFSHeader h = b.Header();
                h.SetTotalPages(0x7FFFFFF0);
                h.SetPFSPageCount(0x7FFFFFF0 / 2 / 2048 + 1);
                h.SetGAMPageCount(0x7FFFFFF0 / 2 / 4096 + 1);
                b.SetHeader(h);
            },
            "beyond the end of the file", all},
        {"directory page count far beyond the file",
            [](TContainerBytes& b, TQSingleFileSystem&) {
                TQSFSHeader h = b.Header();
                h.SetDirPageCount(0x7FFFFFFF);
                h.SetDirItemCount(0x7FFFFFFF);
                b.SetHeader(h);
            },
            "directory page count exceeds the file", all},
        {"directory chain in a circle",
            [](TContainerBytes& b, TQSingleFileSystem& fs) {
                const TIntegerArray& pages = fs.DIRManager().DirPages();
                const int32_t first = pages[0];
                std::memcpy(b.Page(pages[1]), &first, 4); // the link lies outside the checksum
            },
            "chain is broken", all},
        {"unknown checksum kind",
            [](TContainerBytes& b, TQSingleFileSystem& fs) {
                const TDIRItem item = fs.DIRManager().ReadItem(fs.DIRManager().ResolvePath("b.dat"));
                TIntegerArray* maps = nullptr;
                TIntegerArray* data = nullptr;
                fs.PageMapManager().GetMaps(item, maps, data);
                b.Page((*data)[0])[10] = 2; // would switch the check off
            },
            nullptr, {"\\a.dat", "\\c.dat"}},
        {"two items of one name in one folder",
            [](TContainerBytes& b, TQSingleFileSystem& fs) {
                const int32_t page = fs.DIRManager().DirPages()[fs.DIRManager().ResolvePath("c.dat")];
                b.Page(page)[32 + 224] = 'a';
                b.Reseal(page, 512);
            },
            "stands twice", {"\\a.dat", "\\b.dat", "\\a.dat_2"}},
        {"two items of one name of the longest length",
            [](TContainerBytes& b, TQSingleFileSystem& fs) {
                for (const char* file : {"a.dat", "c.dat"}) {
                    const int32_t page = fs.DIRManager().DirPages()[fs.DIRManager().ResolvePath(file)];
                    std::memset(b.Page(page) + 32 + 224, 'l', QSFSMaxNameLength);
                    b.Reseal(page, 512);
                }
            },
            "stands twice",
            {"\\" + std::string(QSFSMaxNameLength, 'l'), "\\b.dat",
                "\\" + std::string(QSFSMaxNameLength - 2, 'l') + "_2"}},
        {"page map naming page 0",
            [](TContainerBytes& b, TQSingleFileSystem& fs) {
                const TDIRItem item = fs.DIRManager().ReadItem(fs.DIRManager().ResolvePath("a.dat"));
                std::memset(b.Page(item.FirstMapPageNo) + 32, 0, 4);
                b.Reseal(item.FirstMapPageNo, 512);
            },
            nullptr, {"\\b.dat", "\\c.dat"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string name = dir / "c.qdb";
        {
            auto fs = Create(name, 544, 2);
            WriteInner(*fs, "a.dat", Content('a', 700));
            WriteInner(*fs, "b.dat", Content('b', 900));
            WriteInner(*fs, "c.dat", Content('c', 300));
        }
        {
            auto fs = Open(name);
            TContainerBytes bytes(name, 544);
            c.Damage(bytes, *fs);
        }
        bool readFailed = false;
        const std::string error = qsfstest::ErrorOf([&] {
            auto fs = Open(name, "", 0x40);
            for (const auto& [path, content] : qsfstest::ReadAll(*fs))
                readFailed = readFailed || content.rfind("<read failed", 0) == 0;
        });
        if (c.OpenError != nullptr)
            EXPECT_NE(error.find(c.OpenError), std::string::npos) << error;
        else
            EXPECT_TRUE(error != "<no exception>" || readFailed) << "the damaged file must fail when read";
        if (c.Salvaged.empty()) {
            EXPECT_THROW(TQSingleFileSystem::OpenForRepair(name, ""), platform::Exception);
            continue;
        }
        std::unique_ptr<TQSingleFileSystem> fs;
        ASSERT_NO_THROW(fs = TQSingleFileSystem::OpenForRepair(name, ""));
        std::string log;
        ASSERT_TRUE(fs->RepairFile(log, true)) << log;
        EXPECT_EQ(CheckContainer(*fs), "");
        std::vector<std::string> kept;
        for (const auto& [path, content] : qsfstest::ReadAll(*fs))
            kept.push_back(path);
        std::vector<std::string> expected = c.Salvaged;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected) << log;
    }
}

TEST(QSingleFileSystemRepair, DamagedDirectoryPagesAreDamageNotAWrongPasswordAndSalvageReadsTheRest)
{
    // One item per directory page; the damaged page loses its item and its link on.
    for (const int32_t damaged : {0, 2}) {
        SCOPED_TRACE("directory page " + std::to_string(damaged));
        TempDir dir;
        const std::string name = dir / "c.qdb";
        std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"};
        int32_t pageNo = 0;
        {
            auto fs = Create(name, 544, 2, "pw");
            for (const std::string& file : names)
                WriteInner(*fs, file, Content(file[0], 600));
            pageNo = fs->DIRManager().DirPages()[damaged];
        }
        {
            TContainerBytes bytes(name, 544);
            std::memset(bytes.Page(pageNo), 0, 544);
        }
        EXPECT_TRUE(TQSingleFileSystem::CheckContainerPassword(name, "pw"));
        EXPECT_EQ(qsfstest::ErrorOf([&] { Open(name, "pw"); }),
            "TDIRManager.Load - can not load page, pageNo = " + std::to_string(pageNo));
        auto fs = TQSingleFileSystem::OpenForRepair(name, "pw");
        std::string log;
        ASSERT_TRUE(fs->RepairFile(log, true));
        names.erase(names.begin() + damaged);
        std::vector<std::string> kept;
        for (const auto& [path, content] : qsfstest::ReadAll(*fs)) {
            kept.push_back(path.substr(1));
            EXPECT_EQ(content, Content(path[1], 600)) << path;
        }
        EXPECT_EQ(kept, names) << log;
        EXPECT_EQ(CheckContainer(*fs), "");
    }
}

TEST(QSingleFileSystemLimits, SizeBeyondAnyContainerIsLackOfSpace)
{
    TempDir dir;
    auto fs = Create(dir / "c.qdb");
    const int32_t h = fs->FileOpen("f", 0xFFFF, "", "", "");
    EXPECT_EQ(fs->FileSetSize(h, int64_t {1} << 50), sfeDiskFull);
    EXPECT_EQ(fs->FileSeek(h, 2, 0), 0);
    EXPECT_EQ(CheckContainer(*fs), "");
}
