#include "db/storage/QSingleFileSystem.h"

#include "db/storage/QTblCipher.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/FileSystem.h"
#include "tests/db/storage/QSFSTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <sys/resource.h>

using namespace quill;
using qsfstest::CheckContainer;
using qsfstest::ReadInner;
using qsfstest::WriteInner;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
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

    // An exclusive handle keeps every other open away.
    const int32_t exclusive = fs->FileOpen("a.dat", 0x12, "", "", "");
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(fs->FileOpen("a.dat", 0x22, "", "", ""), sfeFileInUse);
    fs->FileClose(exclusive);
    EXPECT_EQ(ReadInner(*fs, "a.dat"), "new");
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
    EXPECT_EQ(CheckContainer(*fs), "");
    fs.reset();
    fs = Open(dir / "c.qdb");
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, "plain"), "p");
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

    // The file size limit of the process stands in for a full volume.
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = static_cast<rlim_t>(fs->GetContainerSize() + 2000);
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string chunk(100000, 'b');
    const int64_t written = fs->FileWrite(h, chunk.data(), static_cast<int64_t>(chunk.size()));
    const int32_t error = fs->LastError();
    const int64_t sized = fs->FileSetSize(h, 200000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(written, 0);
    EXPECT_EQ(error, sfeDiskFull);
    EXPECT_EQ(sized, sfeDiskFull);
    EXPECT_GE(diskFull, 2);
    EXPECT_EQ(CheckContainer(*fs), "");
    ASSERT_EQ(fs->FileWrite(h, chunk.data(), 5000), 5000); // room again
    fs->FileClose(h);
    fs.reset();
    fs = Open(name);
    EXPECT_EQ(CheckContainer(*fs), "");
    EXPECT_EQ(ReadInner(*fs, "keep.dat"), std::string(3000, 'k'));
    EXPECT_EQ(ReadInner(*fs, "big.dat"), std::string(5000, 'b'));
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
}
