#include "lib/vxlib_systools.h"

#include "platform/rtl/Text.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/SystemInfo.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace vxlib;

namespace {

// Waits, at most a generous 20 s, until the condition holds.
bool WaitFor(const std::function<bool()>& condition)
{
    const std::uint64_t start = platform::GetTickCount64();
    while (!condition()) {
        if (platform::GetTickCount64() - start > 20000)
            return false;
        platform::Sleep(5);
    }
    return true;
}

// Process id of a running process of the program (exact file name), 0 when none runs.
int ProcessOf(const std::string& exeName)
{
    for (const platform::TProcessEntry& p : platform::EnumerateProcesses())
        if (p.ExeName == exeName)
            return p.ProcessId;
    return 0;
}

// A copy of the sleep program under a name no other process on the machine carries, so that
// ending it by name can only end the processes this test started. Exe starts it for a minute.
class vxlib_systoolsSleeper {
public:
    vxlib_systoolsSleeper()
    {
        std::random_device random;
        FName = "prvsleep" + std::to_string(random() % 1000000000u);
        EXPECT_TRUE(platform::CopyFile("/bin/sleep", FDir / FName, false));
        Exe.SetCMDLine(Folder() + FName);
        Exe.SetParameter("60");
    }
    ~vxlib_systoolsSleeper()
    {
        // Never leave a process behind, whatever the test did.
        while (const int pid = ProcessOf(FName)) {
            platform::TerminateProcess(pid);
            WaitFor([&] { return ProcessOf(FName) != pid; });
        }
    }
    const std::string& Name() const { return FName; }
    std::string Folder() const { return FDir.Path() + "/"; }

    TAEXE Exe;

private:
    testsupport::TempDir FDir;
    std::string FName;
};

} // namespace

TEST(vxlib_systoolsTest, NormalizeTimeText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"7", "07:00"},
        {"7.5", "07:05"},
        {"123:456", "23:45"},
        {"25:00", "00:00"},
        {"24:60", "24:60"},
        {"7:61", "07:00"},
        {"12/30", "12:30"},
        {"9\\15", "09:15"},
        {":5", "00:05"},
        {"", "00:00"},
        {"abc", "00:00"},
        {"ab:cd", "00:00"},
        {"1:2:3", "01:00"},
        {"23", "23:00"},
    };
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        NormalizeTimeText(text);
        EXPECT_EQ(text, expected) << "input " << input;
    }
}

TEST(vxlib_systoolsTest, PropertiesSplitAndJoinTheCommand)
{
    TAEXE exe;
    EXPECT_EQ(exe.CMDLine(), "");
    EXPECT_EQ(exe.EXEName(), "");
    EXPECT_EQ(exe.EXEPath(), "");
    EXPECT_EQ(exe.WorkDir(), "");
    // Without name and folder it names this program itself, which another copy may be running.

    exe.SetCMDLine("C:\\Tools\\calc.exe");
    EXPECT_EQ(exe.EXEName(), "calc.exe");
    EXPECT_EQ(exe.EXEPath(), "C:\\Tools\\");
    EXPECT_EQ(exe.WorkDir(), "C:\\Tools\\");

    exe.SetCMDLine("/opt/office/soffice");
    EXPECT_EQ(exe.EXEName(), "soffice");
    EXPECT_EQ(exe.EXEPath(), "/opt/office/");
    EXPECT_EQ(exe.WorkDir(), "C:\\Tools\\") << "a working folder once set is kept";

    exe.SetEXEName("scalc");
    EXPECT_EQ(exe.CMDLine(), "/opt/office/scalc");
    exe.SetEXEPath("/usr/bin");
    EXPECT_EQ(exe.EXEPath(), "/usr/bin/");
    EXPECT_EQ(exe.CMDLine(), "/usr/bin/scalc");

    TAEXE fresh;
    fresh.SetEXEPath("/srv/data");
    EXPECT_EQ(fresh.WorkDir(), "/srv/data/");

    exe.SetStartzeit("7.5");
    EXPECT_EQ(exe.Startzeit(), "07:05");
    exe.setProperty("Stopzeit", "123:456");
    EXPECT_EQ(exe.property("Stopzeit").toString(), "23:45");
    EXPECT_EQ(exe.property("CMDLine").toString(), "/usr/bin/scalc");
}

TEST(vxlib_systoolsTest, FolderWithoutNameIsRefused)
{
    TAEXE exe;
    exe.SetEXEPath("/usr/bin/");
    testsupport::Prompts().ExpectMessageBox(ExeNameUnknownText, platform::mrClose);
    EXPECT_FALSE(exe.StartEXE());
    testsupport::Prompts().ExpectMessageBox(ExeNameUnknownText, platform::mrClose);
    exe.KillEXE();
}

TEST(vxlib_systoolsTest, StartsProgramsWithoutShell)
{
    testsupport::TempDir dir;
    TAEXE exe;
    exe.SetCMDLine("/bin/true");
    EXPECT_TRUE(exe.StartEXE());

    TAEXE missing;
    missing.SetCMDLine(dir / "no-such-program");
    EXPECT_FALSE(missing.StartEXE());

    exe.SetWorkDir(dir / "no-such-folder");
    EXPECT_FALSE(exe.StartEXE()) << "a working folder that does not exist fails the start";

    // The parameter text is split at blanks, double quotes group, and shell syntax stays text:
    // touch creates exactly the files named, relative ones in the working folder.
    TAEXE touch;
    touch.SetCMDLine("/usr/bin/touch");
    touch.SetWorkDir(dir.Path());
    touch.SetParameter("plain \"with blank\" 'single' a;b $(echo x) `id` " + (dir / "abs"));
    ASSERT_TRUE(touch.StartEXE());
    const char* names[] = {"plain", "with blank", "'single'", "a;b", "$(echo", "x)", "`id`", "abs"};
    for (const char* name : names)
        EXPECT_TRUE(WaitFor([&] { return platform::FileExists(dir / name); })) << name;
    EXPECT_FALSE(platform::FileExists(dir / "b"));
    EXPECT_FALSE(platform::FileExists(dir / "x"));
}

TEST(vxlib_systoolsTest, StartsTellsAndEndsAProgram)
{
    vxlib_systoolsSleeper sleeper;
    TAEXE& exe = sleeper.Exe;
    EXPECT_FALSE(exe.Laeuft());

    ASSERT_TRUE(exe.StartEXE());
    EXPECT_TRUE(exe.Laeuft());
    const int pid = ProcessOf(sleeper.Name());
    ASSERT_NE(pid, 0);
    EXPECT_EQ(GetWindowExeName(pid), sleeper.Name());

    const int row = FindWindowIndexByExe(sleeper.Folder() + sleeper.Name());
    ASSERT_GE(row, 0);
    EXPECT_EQ(ProcessInfos[row].ProcessId, pid);
    EXPECT_EQ(ProcessInfos[row].ExeName, platform::UpperCase(sleeper.Name()));

    exe.KillEXE();
    EXPECT_TRUE(WaitFor([&] { return !exe.Laeuft(); }));
}

// Ends, at the end of a test, every process that runs one of the files.
class vxlib_systoolsReaper {
public:
    explicit vxlib_systoolsReaper(std::vector<std::string> files)
        : FFiles(std::move(files))
    {
    }
    ~vxlib_systoolsReaper()
    {
        for (const std::string& file : FFiles)
            for (const platform::TProcessEntry& p : platform::EnumerateProcesses())
                if (platform::ProcessRunsFile(p.ProcessId, file)) {
                    platform::TerminateProcess(p.ProcessId);
                    WaitFor([&] { return !platform::ProcessRunsFile(p.ProcessId, file); });
                }
    }

private:
    std::vector<std::string> FFiles;
};

TEST(vxlib_systoolsTest, TellsAndEndsOnlyTheProgramOfItsFolder)
{
    // Copies of one program in folders a and b, started in that order.
    vxlib_systoolsSleeper sleeper;
    const std::string a = sleeper.Folder() + "a/";
    const std::string b = sleeper.Folder() + "b/";
    for (const std::string& folder : {a, b}) {
        ASSERT_TRUE(platform::ForceDirectories(folder));
        ASSERT_TRUE(platform::CopyFile(sleeper.Folder() + sleeper.Name(), folder + sleeper.Name(), false));
    }
    vxlib_systoolsReaper reaper({a + sleeper.Name(), b + sleeper.Name()});
    TAEXE inA;
    inA.SetCMDLine(a + sleeper.Name());
    inA.SetParameter("60");
    TAEXE inB;
    inB.SetCMDLine(b + sleeper.Name());
    inB.SetParameter("60");

    ASSERT_TRUE(inA.StartEXE());
    EXPECT_TRUE(inA.Laeuft());
    EXPECT_FALSE(inB.Laeuft()) << "a namesake in another folder";
    EXPECT_FALSE(inB.KillEXE()) << "nothing of folder b runs";
    EXPECT_TRUE(inA.Laeuft());

    ASSERT_TRUE(inB.StartEXE());
    EXPECT_TRUE(inB.KillEXE());
    EXPECT_FALSE(inB.Laeuft());
    EXPECT_TRUE(inA.Laeuft()) << "b's end leaves a's running";

    // The name in another case is another file, which does not run.
    TAEXE upper;
    upper.SetCMDLine(a + platform::UpperCase(sleeper.Name()));
    EXPECT_FALSE(upper.Laeuft());
    EXPECT_FALSE(upper.KillEXE());
    EXPECT_TRUE(inA.Laeuft());

    // A component that started nothing ends the copy of its folder all the same.
    TAEXE alsoA;
    alsoA.SetCMDLine(a + sleeper.Name());
    EXPECT_TRUE(alsoA.KillEXE());
    EXPECT_FALSE(inA.Laeuft());
    EXPECT_FALSE(alsoA.KillEXE());
}

TEST(vxlib_systoolsTest, FindsAProgramStartedThroughALinkOrAsAScript)
{
    vxlib_systoolsSleeper sleeper;
    const std::string script = sleeper.Folder() + "folge.sh";
    // Runs until ended, in the interpreter its first line names, without children.
    ASSERT_TRUE(testsupport::WriteFileBytes(script, "#!/usr/bin/tail -fn0\n"));
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string program = sleeper.Folder() + sleeper.Name();
    ASSERT_EQ(::symlink(program.c_str(), (sleeper.Folder() + "schlaf").c_str()), 0);
    vxlib_systoolsReaper reaper({script, program});

    TAEXE link;
    link.SetCMDLine(sleeper.Folder() + "schlaf");
    link.SetParameter("60");
    TAEXE tail;
    tail.SetCMDLine(script);
    for (TAEXE* exe : {&link, &tail}) {
        SCOPED_TRACE(exe->CMDLine());
        ASSERT_TRUE(exe->StartEXE());
        EXPECT_TRUE(exe->Laeuft());
        EXPECT_TRUE(exe->KillEXE());
        EXPECT_FALSE(exe->Laeuft());
    }
}

TEST(vxlib_systoolsTest, KillByNameMatchesTheWholeName)
{
    vxlib_systoolsSleeper sleeper;
    ASSERT_TRUE(sleeper.Exe.StartEXE());
    ASSERT_TRUE(sleeper.Exe.StartEXE());
    const int first = ProcessOf(sleeper.Name());

    // A part of the name ends nothing.
    EXPECT_TRUE(KillProcessByExe(sleeper.Name().substr(0, sleeper.Name().size() - 1), true));
    EXPECT_EQ(ProcessOf(sleeper.Name()), first);

    EXPECT_TRUE(KillProcessByExe(platform::UpperCase(sleeper.Name()), false));
    EXPECT_NE(ProcessOf(sleeper.Name()), 0) << "only the first process is ended";
    EXPECT_NE(ProcessOf(sleeper.Name()), first);

    EXPECT_TRUE(KillProcessByExe("/elsewhere/" + sleeper.Name(), true));
    EXPECT_EQ(ProcessOf(sleeper.Name()), 0);
    EXPECT_FALSE(KillProcessByExe("", true));
}

TEST(vxlib_systoolsTest, VersionOfAnUnknownSystem)
{
    std::string text;
    EXPECT_EQ(GetWindowsVersion(text), wvUnknown);
    EXPECT_TRUE(text.starts_with("Version ")) << text;
    EXPECT_TRUE(text.ends_with(", Build ")) << text;
}
