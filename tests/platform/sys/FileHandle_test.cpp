/*
 * Tests TFileHandle, a file handle with share modes, positioned I/O, whole-file locks and
 * delete-on-close, and also tests TLockFile. Share and lock checks are repeated in a forked child,
 * so they are seen to hold between processes as well as between handles of one process. RunInChild
 * carries the child's result back as its exit code, and TryOpen folds an open into 0, 1 or 2 so
 * that parent and child report alike. Errors are read back from LastError as errno values or
 * FileSharingViolation.
 */
#include "platform/sys/FileHandle.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// Runs body in a forked child and returns its result (the child's exit code).
int RunInChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal yields 100, which no caller expects, so a crash fails the check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// 0 opened, 1 refused by a share mode, 2 other failure.
int TryOpen(const std::string& path, TFileAccess access, TFileShare share,
    TFileCreation creation = TFileCreation::OpenExisting)
{
    TFileHandle file;
    if (file.Open(path, access, share, creation))
        return 0;
    // Only FileSharingViolation counts as refused; any other error gives 2, which matches no
    // expected value below.
    return file.LastError() == FileSharingViolation ? 1 : 2;
}

constexpr auto R = TFileAccess::Read;
constexpr auto RW = TFileAccess::ReadWrite;

} // namespace

TEST(FileHandleTest, ShareModesKeepHandlesAndProcessesApart)
{
    testsupport::TempDir dir;
    const std::string path = dir / "PRV450.qdb";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "data"));
    struct Case {
        TFileAccess firstAccess;
        TFileShare firstShare;
        TFileAccess secondAccess;
        TFileShare secondShare;
        bool allowed;
    };
    // The second open succeeds only when each handle's access lies within the other's share. In
    // row 3 the second shares nothing, which would deny the first one's read. In row 6 the first
    // shares only reading, which refuses the second one's write.
    const Case cases[] = {
        {R, TFileShare::ReadWrite, RW, TFileShare::ReadWrite, true},
        {RW, TFileShare::None, R, TFileShare::ReadWrite, false},
        {R, TFileShare::ReadWrite, R, TFileShare::None, false}, // would deny the first one's reading
        {RW, TFileShare::Read, R, TFileShare::ReadWrite, true}, // a reader beside a writer
        {RW, TFileShare::Read, RW, TFileShare::ReadWrite, false}, // the first denies writing
        {R, TFileShare::Read, RW, TFileShare::ReadWrite, false},
        {R, TFileShare::Read, R, TFileShare::Read, true},
        {RW, TFileShare::ReadWrite, R, TFileShare::Read, false}, // would deny the first one's writing
        {R, TFileShare::ReadWrite, RW, TFileShare::Write, false}, // would deny the first one's reading
        {RW, TFileShare::ReadWrite, RW, TFileShare::ReadWrite, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        TFileHandle first;
        ASSERT_TRUE(first.Open(path, c.firstAccess, c.firstShare, TFileCreation::OpenExisting))
            << first.LastErrorText();
        const int expected = c.allowed ? 0 : 1;
        // The same answer is expected from a second handle in this process and from a forked
        // child, since the rule binds both.
        EXPECT_EQ(TryOpen(path, c.secondAccess, c.secondShare), expected) << "second handle, same process";
        EXPECT_EQ(RunInChild([&] { return TryOpen(path, c.secondAccess, c.secondShare); }), expected)
            << "second handle, other process";
        // Once the first handle is closed nothing stands in the way, so every second open must
        // pass.
        first.Close();
        EXPECT_EQ(TryOpen(path, c.secondAccess, c.secondShare), 0) << "after the first closed";
    }
}

TEST(FileHandleTest, RefusedCreateLeavesTheFileIntact)
{
    testsupport::TempDir dir;
    const std::string path = dir / "a.dat";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "precious"));
    TFileHandle holder;
    ASSERT_TRUE(holder.Open(path, RW, TFileShare::None, TFileCreation::OpenExisting));
    // CreateAlways would empty the file, so a refused create must leave it untouched, both from
    // another process and from this one.
    EXPECT_EQ(
        RunInChild([&] { return TryOpen(path, RW, TFileShare::None, TFileCreation::CreateAlways); }), 1);
    // Asking for full sharing on the second handle does not help, because the holder shares
    // nothing.
    EXPECT_EQ(TryOpen(path, RW, TFileShare::ReadWrite, TFileCreation::CreateAlways), 1);
    holder.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(path), "precious");

    TFileHandle creator;
    // With the holder closed, CreateAlways truncates the existing file to zero bytes.
    ASSERT_TRUE(creator.Open(path, RW, TFileShare::None, TFileCreation::CreateAlways));
    EXPECT_EQ(creator.Size(), 0);
}

TEST(FileHandleTest, OpenErrors)
{
    testsupport::TempDir dir;
    TFileHandle file;
    EXPECT_FALSE(file.Open(dir / "missing", R, TFileShare::ReadWrite, TFileCreation::OpenExisting));
    EXPECT_EQ(file.LastError(), ENOENT);
    EXPECT_FALSE(file.Open(dir.Path(), R, TFileShare::ReadWrite, TFileCreation::OpenExisting));
    EXPECT_EQ(file.LastError(), EISDIR);
    ASSERT_TRUE(file.Open(dir / "new", RW, TFileShare::ReadWrite, TFileCreation::CreateNew));
    file.Close();
    EXPECT_FALSE(file.Open(dir / "new", RW, TFileShare::ReadWrite, TFileCreation::CreateNew));
    EXPECT_EQ(file.LastError(), EEXIST);
    // OpenAlways creates a missing file even with read-only access, and that handle then refuses a
    // write with EBADF.
    EXPECT_TRUE(file.Open(dir / "other", R, TFileShare::ReadWrite, TFileCreation::OpenAlways));
    EXPECT_TRUE(FileExists(dir / "other"));
    EXPECT_EQ(file.Write("x", 1), -1);
    EXPECT_EQ(file.LastError(), EBADF);
}

TEST(FileHandleTest, PositionedReadsAndWrites)
{
    testsupport::TempDir dir;
    TFileHandle file;
    ASSERT_TRUE(file.Open(dir / "t.dat", RW, TFileShare::None, TFileCreation::CreateAlways, ffRandomAccess));
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    EXPECT_EQ(file.Position(), 6);
    // Seeking past the end and writing there leaves bytes 6 to 9 unwritten, so the size becomes
    // 12.
    EXPECT_EQ(file.Seek(10, soBeginning), 10);
    EXPECT_EQ(file.Write("XY", 2), 2);
    EXPECT_EQ(file.Size(), 12);
    // Going back 4 from the current position 12 gives 8.
    EXPECT_EQ(file.Seek(-4, soCurrent), 8);
    // Going back 13 from the end of 12 bytes would give -1, so Seek returns -1 and sets EINVAL.
    EXPECT_EQ(file.Seek(-13, soEnd), -1);
    EXPECT_EQ(file.LastError(), EINVAL);
    EXPECT_EQ(file.Position(), 8) << "a refused seek keeps the position";

    char buffer[16] = {};
    // Reading 16 bytes from position 8 stops at the end and gets 4 bytes: two zeros, then XY.
    EXPECT_EQ(file.Read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0\0XY", 4)) << "the gap reads as zeros";
    EXPECT_EQ(file.Read(buffer, 16), 0) << "end of file";
    EXPECT_EQ(file.ReadAt(2, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    // WriteAt replaces the first byte, so the file later starts with A.
    EXPECT_EQ(file.WriteAt(0, "A", 1), 1);
    EXPECT_EQ(file.Position(), 12) << "ReadAt and WriteAt leave the position";

    // Growing the file to 20000 bytes fills it with zeros, which the read at the last byte
    // confirms.
    EXPECT_TRUE(file.SetSize(20000));
    EXPECT_EQ(file.Size(), 20000);
    EXPECT_EQ(file.ReadAt(19999, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(file.Seek(3, soBeginning), 3);
    // SetEndOfFile cuts the file at the current position, 3, leaving Abc after the earlier
    // WriteAt.
    EXPECT_TRUE(file.SetEndOfFile());
    EXPECT_EQ(file.Size(), 3);
    EXPECT_TRUE(file.Flush());
    file.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "t.dat"), "Abc");
}

TEST(FileHandleTest, DeleteOnCloseRemovesTheFile)
{
    testsupport::TempDir dir;
    {
        TFileHandle file;
        ASSERT_TRUE(
            file.Open(dir / "t.tmp", RW, TFileShare::None, TFileCreation::CreateAlways, ffDeleteOnClose));
        EXPECT_TRUE(FileExists(dir / "t.tmp"));
    }
    EXPECT_FALSE(FileExists(dir / "t.tmp"));

    // A refused open does not delete the file another handle holds.
    TFileHandle holder;
    ASSERT_TRUE(holder.Open(dir / "held", RW, TFileShare::None, TFileCreation::CreateAlways));
    TFileHandle second;
    // The open fails because the holder shares nothing, and the delete-on-close flag of that
    // failed open must not remove the holder's file, even after Close.
    EXPECT_FALSE(
        second.Open(dir / "held", RW, TFileShare::None, TFileCreation::OpenExisting, ffDeleteOnClose));
    second.Close();
    EXPECT_TRUE(FileExists(dir / "held"));
}

TEST(FileHandleTest, WholeFileLockKeepsOneWriterAcrossProcesses)
{
    testsupport::TempDir dir;
    const std::string path = dir / "PRV450.qdb";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "data"));
    // childLocks opens the file in a child with full sharing. It returns 0 if the lock is taken, 1
    // if another lock refuses it, 2 if the open fails and 3 for any other error.
    auto childLocks = [&](TFileAccess access, bool exclusive) {
        return RunInChild([&] {
            TFileHandle file;
            if (!file.Open(path, access, TFileShare::ReadWrite, TFileCreation::OpenExisting))
                return 2;
            return file.LockFile(exclusive) ? 0 : (file.LastError() == FileSharingViolation ? 1 : 3);
        });
    };

    TFileHandle writer;
    ASSERT_TRUE(writer.Open(path, RW, TFileShare::ReadWrite, TFileCreation::OpenExisting));
    // While this handle holds the exclusive lock, both kinds of lock are refused in another
    // process, and a shared lock is refused to a second handle in this process.
    ASSERT_TRUE(writer.LockFile(true));
    EXPECT_EQ(childLocks(RW, true), 1);
    EXPECT_EQ(childLocks(R, false), 1);
    TFileHandle sameProcess;
    ASSERT_TRUE(sameProcess.Open(path, R, TFileShare::ReadWrite, TFileCreation::OpenExisting));
    EXPECT_FALSE(sameProcess.LockFile(false));
    EXPECT_EQ(sameProcess.LastError(), FileSharingViolation);

    // Dropping to a shared lock lets other readers in but still keeps writers out.
    ASSERT_TRUE(writer.UnlockFile());
    ASSERT_TRUE(writer.LockFile(false));
    EXPECT_EQ(childLocks(R, false), 0) << "readers share";
    EXPECT_EQ(childLocks(RW, true), 1);
    EXPECT_TRUE(sameProcess.LockFile(false));

    // Closing both handles releases their locks, so an exclusive lock succeeds afterward.
    writer.Close();
    sameProcess.Close();
    EXPECT_EQ(childLocks(RW, true), 0);

    TFileHandle reader;
    ASSERT_TRUE(reader.Open(path, R, TFileShare::ReadWrite, TFileCreation::OpenExisting));
    EXPECT_FALSE(reader.LockFile(true));
    EXPECT_EQ(reader.LastError(), EBADF) << "an exclusive lock needs write access";
}

TEST(FileHandleTest, LockFileIsFreedWhenItsHolderDies)
{
    testsupport::TempDir dir;
    // ready carries the child's acquire result to the parent. hold is never written and the parent
    // keeps its write end open, so the child's read blocks and the child keeps the lock until it
    // is killed.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        TLockFile lock;
        const char ok = lock.TryAcquire(dir.Path(), "PRV450.lock") ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(hold[0], &c, 1); // held until killed
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    TLockFile lock;
    // While the child holds the lock, acquiring it here fails with FileSharingViolation.
    EXPECT_FALSE(lock.TryAcquire(dir.Path(), "PRV450.lock"));
    EXPECT_EQ(lock.LastError(), FileSharingViolation);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid runs first, so the child is gone when the lock is tried again; its death alone
    // released the lock.
    EXPECT_TRUE(lock.TryAcquire(dir.Path(), "PRV450.lock"));
    EXPECT_TRUE(lock.Held());

    TLockFile second;
    EXPECT_FALSE(second.TryAcquire(dir.Path(), "PRV450.lock")) << "a second holder in the same process";
    lock.Release();
    EXPECT_TRUE(second.TryAcquire(dir.Path(), "PRV450.lock"));
    // The lock file's name must stay inside the folder, so a name climbing out with ../ throws
    // EInvalidFileName instead of returning false.
    EXPECT_THROW(second.TryAcquire(dir.Path(), "../PRV450.lock"), EInvalidFileName);
    for (int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
}
