/*
 * Checks the multi-part container file. TQSFSHugeFile spreads one logical stream over part files
 * of a fixed size, and each part starts with a header that holds the part size and, at byte 16,
 * the name of the next part, so a reader follows that chain from the first file. The tests cover
 * the smallest part size, growing and shrinking across parts, zero-filled gaps, refused seeks, a
 * container found inside a larger file, renaming, guarded deletion, write locking and in-memory
 * parts. They then check the single-file TQSFSDiskFile and TQSFSMemoryFile.
 */
#include "db/storage/QSFSFileCtrl.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace quill;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Byte i is (i*7+seed) mod 251, so the pattern repeats every 251 bytes rather than at any part or
// data size used here, and bytes read from a wrong offset do not match.
std::string Pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return s;
}

std::string NextName(const std::string& fileBytes, size_t headerAt = 0)
{
    // The next part's name is a zero-ended string at byte 16 of a part header; an empty result
    // marks the last part.
    return std::string(fileBytes.c_str() + headerAt + 16);
}

// A file that starts like a container: part header and the container signature behind it.
std::string ContainerStart(int64_t partSize)
{
    uint8_t header[QSFSPartHeaderSize];
    TQSFSPartHeader::Encode(partSize, {}, header);
    std::string bytes(reinterpret_cast<char*>(header), QSFSPartHeaderSize);
    // The part header carries an empty next name, and the eight signature bytes follow it, which
    // is what Open looks for when the container sits after other bytes.
    return bytes + std::string(QSFSContainerSignature, 8);
}

} // namespace

TEST(QSFSFileCtrlHugeFile, PartSizeLimit)
{
    TempDir dir;
    // The constructor refuses a part size of 379 and accepts 380, the smallest allowed.
    EXPECT_THROW(TQSFSHugeFile(dir / "c.qdb", false, false, false, 379), platform::Exception);
    try {
        TQSFSHugeFile(dir / "c.qdb", false, false, false, 379);
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "File part size is too small. Minimal part size is 380");
    }
    TQSFSHugeFile file(dir / "c.qdb", false, false, false, 380);
    // A 380-byte part holds 100 data bytes, so the part header takes the other 280; every offset
    // of 280 below follows from this.
    EXPECT_EQ(file.DataPerPart(), 100);
}

TEST(QSFSFileCtrlHugeFile, StreamAcrossPartsGrowsAndShrinks)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::string data = Pattern(250);
    {
        TQSFSHugeFile file(name, false, false, false, 380);
        ASSERT_TRUE(file.Open(true, false));
        file.WriteBuffer(data.data(), 250);
        EXPECT_EQ(file.GetSize(), 250);
        // 250 bytes need 100 + 100 + 50, so three parts.
        EXPECT_EQ(file.PartCount(), 3);
        file.Close();
    }
    const std::string p0 = ReadFileBytes(name), p1 = ReadFileBytes(name + "1"),
                      p2 = ReadFileBytes(name + "2");
    EXPECT_EQ(p0.size(), 380u);
    EXPECT_EQ(p1.size(), 380u);
    // The last part is only as long as its data: 280 + 50 = 330.
    EXPECT_EQ(p2.size(), 330u);
    EXPECT_EQ(p0.substr(0, 8), "OBMVHFSS");
    EXPECT_EQ(NextName(p0), "c.qdb1");
    EXPECT_EQ(NextName(p1), "c.qdb2");
    EXPECT_EQ(NextName(p2), "");
    EXPECT_EQ(p0.substr(280) + p1.substr(280) + p2.substr(280), data);

    // A part size of -1 means the size is taken from the existing header, as the PartSize check
    // shows.
    TQSFSHugeFile file(name, false, false, false, -1);
    ASSERT_TRUE(file.Open(false, false));
    EXPECT_EQ(file.PartSize(), 380); // from the header, not the argument
    EXPECT_EQ(file.GetSize(), 250);
    std::string back(250, '\0');
    file.SetPosition(0);
    file.ReadBuffer(back.data(), 250);
    EXPECT_EQ(back, data);
    // Reading exactly at the end gives nothing, also at a part boundary.
    file.SetPosition(250);
    EXPECT_EQ(file.Read(back.data(), 10), 0);
    // After SetSize(200) the end falls on the boundary between the second and third parts: a read
    // there returns 0, while a read one byte past it throws.
    file.SetSize(200);
    file.SetPosition(200);
    EXPECT_EQ(file.Read(back.data(), 10), 0);
    file.SetPosition(201);
    EXPECT_THROW(file.Read(back.data(), 1), platform::Exception);

    // Shrinking to 150 leaves 100 + 50 bytes, so the third part file is deleted and the second
    // becomes the last, with an empty next name and a length of 280 + 50.
    file.SetSize(150);
    EXPECT_EQ(file.PartCount(), 2);
    file.Close();
    EXPECT_FALSE(platform::FileExists(name + "2"));
    EXPECT_EQ(ReadFileBytes(name + "1").size(), 330u);
    EXPECT_EQ(NextName(ReadFileBytes(name + "1")), "");
}

TEST(QSFSFileCtrlHugeFile, WriteBeyondEndFillsGapWithZeros)
{
    TempDir dir;
    TQSFSHugeFile file(dir / "c.qdb", false, false, false, 380);
    ASSERT_TRUE(file.Open(true, false));
    // Writing at 150 in an empty file spans the first two parts and leaves bytes 0 to 149 as
    // zeros.
    file.SetPosition(150);
    file.WriteBuffer("xyz", 3);
    EXPECT_EQ(file.GetSize(), 153);
    std::string back(153, '\1');
    file.SetPosition(0);
    file.ReadBuffer(back.data(), 153);
    EXPECT_EQ(back, std::string(150, '\0') + "xyz");
    EXPECT_THROW(file.Seek(soFromBeginning, -1), platform::Exception);
}

TEST(QSFSFileCtrlHugeFile, ASeekBeforeTheStartIsRefusedAndLeavesThePosition)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        TQSFSHugeFile file(name, false, false, false, 1000);
        ASSERT_TRUE(file.Open(true, false));
        file.WriteBuffer("hello", 5);
        const struct {
            int32_t Origin;
            int64_t Offset;
        } refused[] = {{soFromBeginning, -1}, {soFromCurrent, -6}, {soFromEnd, -6}, {soFromEnd, -285},
            {soFromCurrent, std::numeric_limits<int64_t>::min()}, {soFromCurrent, std::numeric_limits<int64_t>::max()}};
        for (const auto& r : refused) {
            SCOPED_TRACE(std::to_string(r.Origin) + " " + std::to_string(r.Offset));
            EXPECT_THROW(file.Seek(r.Origin, r.Offset), platform::Exception);
            // A refused seek keeps the position at 5, so the later write appends the "!".
            EXPECT_EQ(file.GetPosition(), 5);
        }
        // Seek returns the new position, counted from the start of the data.
        EXPECT_EQ(file.Seek(soFromEnd, -5), 0);
        EXPECT_EQ(file.Seek(soFromCurrent, 5), 5);
        file.WriteBuffer("!", 1);
    }
    // The part header is whole: the file opens with what was written.
    TQSFSHugeFile file(name, false, false, false, -1);
    ASSERT_TRUE(file.Open(false, false));
    std::string back(6, '\0');
    file.ReadBuffer(back.data(), 6);
    EXPECT_EQ(back, "hello!");
}

TEST(QSFSFileCtrlHugeFile, ContainerInsideLargerFileOpensAtItsBase)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    const std::string prefix = Pattern(1000, 3);
    // The container starts 1000 bytes into the file; its header states a part size of 1,000,000,
    // but only the signature and the payload follow it.
    ASSERT_TRUE(WriteFileBytes(name, prefix + ContainerStart(1000000) + "payload"));
    TQSFSHugeFile file(name, false, false, false, -1);
    ASSERT_TRUE(file.Open(false, false));
    // Base is where the container header starts in the file. Positions and GetSize count from
    // after that header, so the size is the 8 signature bytes plus 7 payload bytes.
    EXPECT_EQ(file.Base(), 1000);
    EXPECT_EQ(file.GetSize(), 8 + 7);
    std::string back(15, '\0');
    file.ReadBuffer(back.data(), 15);
    EXPECT_EQ(back, std::string(QSFSContainerSignature, 8) + "payload");
}

TEST(QSFSFileCtrlHugeFile, RenameRewritesEveryNextName)
{
    TempDir dir;
    {
        TQSFSHugeFile file(dir / "old.qdb", false, false, false, 380);
        ASSERT_TRUE(file.Open(true, false));
        const std::string data = Pattern(250);
        file.WriteBuffer(data.data(), 250);
        file.Close();
        // RenameFile runs after Close; it renames every part and rewrites each header's next name,
        // so the renamed chain still links.
        ASSERT_TRUE(file.RenameFile(dir / "new.qdb"));
    }
    EXPECT_FALSE(platform::FileExists(dir / "old.qdb"));
    EXPECT_FALSE(platform::FileExists(dir / "old.qdb1"));
    EXPECT_EQ(NextName(ReadFileBytes(dir / "new.qdb")), "new.qdb1");
    EXPECT_EQ(NextName(ReadFileBytes(dir / "new.qdb1")), "new.qdb2");
    TQSFSHugeFile file(dir / "new.qdb", false, false, false, -1);
    ASSERT_TRUE(file.Open(false, false));
    EXPECT_EQ(file.GetSize(), 250);
}

TEST(QSFSFileCtrlHugeFile, DeletingPartsNeverFollowsANameToAForeignFile)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        TQSFSHugeFile file(name, false, false, false, 380);
        ASSERT_TRUE(file.Open(true, false));
        const std::string data = Pattern(150);
        file.WriteBuffer(data.data(), 150);
    }
    // The second part is replaced by some other file of that name.
    ASSERT_TRUE(WriteFileBytes(name + "1", "not a container part"));
    TQSFSHugeFile file(name, false, false, false, 380);
    // DeleteAllParts returns false when the chain reaches a file that is not a part. The first
    // part is still removed, but the other file keeps every byte.
    EXPECT_FALSE(file.DeleteAllParts());
    EXPECT_FALSE(platform::FileExists(name));
    EXPECT_EQ(ReadFileBytes(name + "1"), "not a container part");

    // A next name that leaves the folder is not followed either.
    ASSERT_TRUE(platform::ForceDirectories(dir / "sub"));
    uint8_t header[QSFSPartHeaderSize];
    // The next name "../escape" points out of the folder, so deletion does not follow it and the
    // file there stays as written.
    TQSFSPartHeader::Encode(380, "../escape", header);
    ASSERT_TRUE(
        WriteFileBytes(dir / "sub/c.qdb", std::string(reinterpret_cast<char*>(header), QSFSPartHeaderSize)));
    ASSERT_TRUE(WriteFileBytes(dir / "escape", "keep"));
    TQSFSHugeFile nested(dir / "sub/c.qdb", false, false, false, 380);
    EXPECT_FALSE(nested.DeleteAllParts());
    EXPECT_EQ(ReadFileBytes(dir / "escape"), "keep");
}

TEST(QSFSFileCtrlHugeFile, SecondWriterIsRefused)
{
    TempDir dir;
    TQSFSHugeFile first(dir / "c.qdb", false, false, false, -1);
    ASSERT_TRUE(first.Open(true, false));
    first.WriteBuffer("data", 4);

    TQSFSHugeFile second(dir / "c.qdb", false, false, false, -1);
    // While first holds the file open for writing, a second writer fails and LockRefused reports
    // the lock. A reader, with the second constructor flag set, fails as well.
    EXPECT_FALSE(second.Open(false, false));
    EXPECT_TRUE(second.LockRefused());
    TQSFSHugeFile reader(dir / "c.qdb", true, false, false, -1);
    EXPECT_FALSE(reader.Open(false, false));
    // Creating over it must not cut the file in use either.
    TQSFSHugeFile creator(dir / "c.qdb", false, false, false, -1);
    EXPECT_FALSE(creator.Open(true, false));
    // An Open that would create over the locked file fails before cutting it short: the file keeps
    // its 280-byte header plus the 4 written bytes.
    EXPECT_EQ(ReadFileBytes(dir / "c.qdb").size(), 284u);

    first.Close();
    TQSFSHugeFile r1(dir / "c.qdb", true, false, false, -1);
    TQSFSHugeFile r2(dir / "c.qdb", true, false, false, -1);
    EXPECT_TRUE(r1.Open(false, false));
    // Once the writer has closed, two readers can open the file at the same time.
    EXPECT_TRUE(r2.Open(false, false)); // readers share
}

TEST(QSFSFileCtrlHugeFile, MemoryPartsNeverTouchTheDisk)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        TQSFSHugeFile file(name, false, false, false, 380);
        ASSERT_TRUE(file.Open(true, false));
        file.WriteBuffer(Pattern(150).data(), 150);
    }
    const std::string before = ReadFileBytes(name) + ReadFileBytes(name + "1");
    // With the fourth constructor flag set, the existing parts are read and later writes stay in
    // memory.
    TQSFSHugeFile memory(name, false, false, true, -1);
    ASSERT_TRUE(memory.Open(false, false));
    EXPECT_EQ(memory.GetSize(), 150);
    memory.SetPosition(150);
    memory.WriteBuffer(Pattern(200, 1).data(), 200);
    memory.Close();
    // A memory container survives a close of its stream.
    ASSERT_TRUE(memory.Open(false, false));
    EXPECT_EQ(memory.GetSize(), 350);
    EXPECT_EQ(ReadFileBytes(name) + ReadFileBytes(name + "1"), before);
    EXPECT_FALSE(platform::FileExists(name + "2"));

    TQSFSMemoryFile raw("m", false, false);
    // Opening a TQSFSMemoryFile without create throws, where a missing TQSFSDiskFile only returns
    // false.
    EXPECT_THROW(raw.Open(false), platform::Exception);
}

TEST(QSFSFileCtrlRawFiles, DiskFileTransfersAndCopies)
{
    TempDir dir;
    TQSFSDiskFile source(dir / "a", false, false);
    ASSERT_TRUE(source.Open(true));
    const std::string data = Pattern(70000);
    source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(source.GetSize(), 70000);
    source.SetPosition(100);
    // A zero-count Write cuts the file at the current position and returns 0; a negative count
    // throws.
    EXPECT_EQ(source.Write(nullptr, 0), 0); // a count of 0 ends the file here
    EXPECT_EQ(source.GetSize(), 100);
    EXPECT_THROW(source.Write(nullptr, -1), platform::Exception);

    TQSFSMemoryFile copy("m", false, false);
    copy.Open(true);
    // A count of 0 copies all 100 bytes of the source, even though its position is already at its
    // end.
    EXPECT_EQ(copy.CopyFrom(source, 0), 100);
    std::string back(100, '\0');
    copy.SetPosition(0);
    copy.ReadBuffer(back.data(), 100);
    EXPECT_EQ(back, data.substr(0, 100));
    // ReadBuffer throws when it cannot read the full count, here one byte past the end.
    EXPECT_THROW(copy.ReadBuffer(back.data(), 1), platform::Exception);

    TQSFSDiskFile missing(dir / "missing", false, false);
    EXPECT_FALSE(missing.Open(false));
}
