/*
 * Checks the streams and the whole-file helpers. One shared routine runs the same seek, read,
 * write and resize checks on a memory stream and on a file stream. Further tests cover open
 * errors, CopyFrom, SaveFileBytes replacing a file, and LoadFileBytes refusing anything but a
 * regular file within its bound. Each test works in its own TempDir and checks results with the
 * support helpers ReadFileBytes and WriteFileBytes rather than with the streams under test. The
 * file tests rely on POSIX calls such as chmod, symlink, mkfifo, truncate and geteuid.
 */
#include "platform/rtl/Streams.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

std::string ReadAll(TStream& stream)
{
    // The byte count is Size() minus Position(), so the result holds everything from the current
    // position to the end; ReadBuffer throws if fewer bytes arrive.
    std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// The same checks on a stream in memory and on a file.
void ExerciseStream(TStream& s)
{
    // The position ends at 6 after the write. The seeks then trace soEnd -2 to 4, soCurrent -1
    // from 4 to 3, and soBeginning 1 to 1, each returning the new position.
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Seek(-2, soEnd), 4);
    EXPECT_EQ(s.Seek(-1, soCurrent), 3);
    EXPECT_EQ(s.Seek(1, soBeginning), 1);
    char buffer[8] = {};
    // Read returns how many bytes it got, so a short or empty read is not an error; ReadBuffer
    // below throws EReadError when it cannot fill the request.
    EXPECT_EQ(s.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(s.Read(buffer, 8), 2); // only what is left
    EXPECT_EQ(s.Read(buffer, 8), 0);
    EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);

    // Behind the end: nothing to read, a write fills the gap with zeros.
    s.SetPosition(8);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    // The size is 6 while the position is 8, so this write grows the stream to 9 and bytes 6 and 7
    // read back as zeros.
    s.WriteBuffer("Z", 1);
    s.SetPosition(0);
    EXPECT_EQ(ReadAll(s), std::string("abcdef\0\0Z", 9));

    // A seek that would land before the start throws EStreamError and leaves the position at 9,
    // where the write left it.
    EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
    EXPECT_THROW(s.Seek(-10, soEnd), EStreamError);
    EXPECT_EQ(s.Position(), 9);

    // Shrinking below the position pulls the position back to the new size, 4. Growing to 5 then
    // appends one zero byte.
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    s.SetSize(5);
    s.SetPosition(0);
    EXPECT_EQ(ReadAll(s), std::string("abcd\0", 5));
}

} // namespace

TEST(StreamsTest, MemoryStream)
{
    TMemoryStream s;
    ExerciseStream(s);
    // Bytes() returns the whole content, as the shared routine left it.
    EXPECT_EQ(s.Bytes(), std::string("abcd\0", 5));
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(StreamsTest, FileStream)
{
    testsupport::TempDir dir;
    const std::string path = dir / "daten.bin";
    {
        TFileStream s(path, fmCreate);
        ExerciseStream(s);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::string("abcd\0", 5));

    TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(reader.Size(), 5);
    // A stream opened for reading refuses writes with EWriteError.
    EXPECT_THROW(reader.WriteBuffer("x", 1), EWriteError);

    // fmOpenWrite keeps the existing five bytes, so writing after a seek to the end gives six.
    TFileStream writer(path, fmOpenWrite);
    writer.Seek(0, soEnd);
    writer.WriteBuffer("!", 1);
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::string("abcd\0!", 6));
}

TEST(StreamsTest, OpenErrorsNameTheFile)
{
    testsupport::TempDir dir;
    try {
        TFileStream s(dir / "fehlt.bin", fmOpenRead);
        ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
        // The message must contain the name of the missing file.
        EXPECT_NE(e.Message().find("fehlt.bin"), std::string::npos) << e.Message();
    }
    // A missing folder gives EFCreateError on create, a folder opened as a file gives EFOpenError,
    // and so does LoadFileBytes on a missing file.
    EXPECT_THROW(TFileStream(dir / "kein/Ordner.bin", fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);
    EXPECT_THROW(LoadFileBytes(dir / "fehlt.bin"), EFOpenError);
}

TEST(StreamsTest, CopyFrom)
{
    TMemoryStream source;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(7);

    TMemoryStream all;
    // Although the source sits at position 7, all ten bytes are copied.
    EXPECT_EQ(all.CopyFrom(source, 0), 10); // 0: the whole source from its start
    EXPECT_EQ(all.Bytes(), "0123456789");

    source.SetPosition(2);
    TMemoryStream part;
    // A positive count copies from the current position: starting at 2, three bytes give "234" and
    // leave the source at 5.
    EXPECT_EQ(part.CopyFrom(source, 3), 3);
    EXPECT_EQ(part.Bytes(), "234");
    EXPECT_EQ(source.Position(), 5);
    // Only five bytes remain after position 5, so asking for six throws EReadError.
    EXPECT_THROW(part.CopyFrom(source, 6), EReadError);

    // More than one chunk between files.
    testsupport::TempDir dir;
    std::string big(200000, '\0');
    // The i*7 pattern, truncated to a byte, makes the bytes vary, so a chunk written in the wrong
    // place would show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "gross.bin", big));
    TFileStream in(dir / "gross.bin", fmOpenRead);
    TFileStream out(dir / "kopie.bin", fmCreate);
    EXPECT_EQ(out.CopyFrom(in, 0), 200000);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "kopie.bin"), big);

    TMemoryStream loaded;
    // LoadFromFile takes the whole file and leaves the position at 0.
    loaded.LoadFromFile(dir / "kopie.bin");
    EXPECT_EQ(loaded.Size(), 200000);
    EXPECT_EQ(loaded.Position(), 0);
}

TEST(StreamsTest, SaveFileBytesReplacesTheWholeFile)
{
    testsupport::TempDir dir;
    const std::string path = dir / "KORVELIN.INI";
    SaveFileBytes(path, "erste Fassung, lang");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The second text is shorter, so a leftover tail of the first would show. The mode set in
    // between must survive the replacement.
    SaveFileBytes(path, "zweite");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "zweite");
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link in the name's place is replaced by the file; what it points to stays as it was.
    const std::string link = dir / "link.ini";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    SaveFileBytes(link, "dritte");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testsupport::ReadFileBytes(link), "dritte");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "zweite");

    // Nothing is left behind beside the file.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // The two entries are the file and the regular file now standing where the link was.
    EXPECT_EQ(files, 2);

    EXPECT_THROW(SaveFileBytes(dir / "kein/Ordner.ini", "x"), EFCreateError);
    // A folder standing in the name's place is not replaced either.
    EXPECT_THROW(SaveFileBytes(dir.Path(), "x"), EFCreateError);
}

// A file without write permission stays as it is, whoever writes (the superuser too), also
// where the folder would let a new file be renamed over it.
TEST(StreamsTest, SaveFileBytesLeavesAReadOnlyFileAsItIs)
{
    testsupport::TempDir dir;
    const std::string path = dir / "KORVELIN.INI";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "alt"));
    // None of the three modes has any write bit, so each save must throw and keep the old text,
    // even though the folder itself stays writable.
    for (const mode_t mode : {0444, 0555, 0440}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_THROW(SaveFileBytes(path, "neu"), EFCreateError) << std::oct << mode;
        EXPECT_EQ(testsupport::ReadFileBytes(path), "alt") << std::oct << mode;
    }
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1) << "nothing is left beside it";
    // With write permission back, the same save succeeds, so the refusals came from the file's
    // mode alone.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    SaveFileBytes(path, "neu");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "neu");
}

TEST(StreamsTest, SaveFileBytesWritesInPlaceInAFolderWithoutWriteRight)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder rights do not bind the superuser";
    testsupport::TempDir dir;
    const std::string folder = dir / "fest";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/Auftrag.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "alt"));
    // With the folder read-only, no new file can be created beside the target. The existing file
    // is still rewritten in place, while a new name in that folder fails.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    SaveFileBytes(path, "neu");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "neu");
    EXPECT_THROW(SaveFileBytes(folder + "/neu.ini", "x"), EFCreateError);
    // A link there cannot be replaced, and is not written through either.
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "ziel.ini", "ziel"));
    ASSERT_EQ(::symlink((dir / "ziel.ini").c_str(), (folder + "/link.ini").c_str()), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_THROW(SaveFileBytes(folder + "/link.ini", "x"), EFCreateError);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "ziel.ini"), "ziel");
    ::chmod(folder.c_str(), 0755);
}

TEST(StreamsTest, LoadFileBytesTakesOnlyARegularFileWithinItsBound)
{
    testsupport::TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir / "zero";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string gross = dir / "gross";
    ASSERT_TRUE(testsupport::WriteFileBytes(gross, ""));
    // The file is one byte over MaxFileBytes, so LoadFileBytes must refuse it by its size.
    ASSERT_EQ(::truncate(gross.c_str(), MaxFileBytes + 1), 0); // sparse: takes no room
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "echt", "12345"));
    // verweis is a link to the five-byte file echt and is loaded after the loop.
    ASSERT_EQ(::symlink((dir / "echt").c_str(), (dir / "verweis").c_str()), 0);

    // Grenze is the bound passed to LoadFileBytes. Regulaer marks the two regular files, which a
    // TFileStream may still open, so only the others are also tried with TFileStream.
    struct TFall {
        std::string Datei;
        std::int64_t Grenze;
        bool Regulaer;
    };
    // None of them waits for a writer or reads without end.
    for (const TFall& f : {TFall {fifo, MaxFileBytes, false}, TFall {zero, MaxFileBytes, false},
             TFall {dir.Path(), MaxFileBytes, false}, TFall {gross, MaxFileBytes, true}, TFall {dir / "echt", 4, true}}) {
        SCOPED_TRACE(f.Datei);
        const testsupport::TWatchdog watchdog("loading " + f.Datei);
        // Each case must raise EFOpenError within the watchdog that is held for it.
        EXPECT_THROW(LoadFileBytes(f.Datei, f.Grenze), EFOpenError);
        if (!f.Regulaer) {
            EXPECT_THROW(TFileStream(f.Datei, fmOpenRead), EFOpenError);
        }
    }
    // A link to a regular file is followed; the bound itself is allowed.
    EXPECT_EQ(LoadFileBytes(dir / "verweis", 5), "12345");
}
