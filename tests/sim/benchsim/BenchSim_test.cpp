// The bench through its real pseudo-terminals, links and control socket.
#include "BenchFixture.h"

#include "sim/benchsim/model/BenchClient.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace benchtest;

namespace {

// One scripted step: an optional control command, the bytes to send, the exact reply expected, and
// a minimum delay before that reply.
struct TExchange {
    const char* Control; // run before sending, or null
    std::string Send;
    std::string Reply;
    int AtLeastMs = 0; // the reply may not come sooner
};

// Sends each frame and compares the complete reply; `end` ends a reply.
void Play(TTestBench& bench, TStationLine& line, const std::vector<TExchange>& steps, const std::string& end)
{
    // Steps run in order and share the device state, so each expected reply depends on the steps
    // before it.
    for (const TExchange& step : steps) {
        if (step.Control)
            bench.Ok(step.Control);
        // The clock starts before sending, so AtLeastMs covers the device's whole delay in
        // answering.
        const std::uint64_t start = platform::GetTickCount64();
        line.Send(step.Send);
        // EscapeBytes keeps control bytes in the sent frame readable in failure messages.
        EXPECT_EQ(line.ReadUntil(end), step.Reply) << "after " << sim::EscapeBytes(step.Send);
        EXPECT_GE(platform::GetTickCount64() - start, static_cast<std::uint64_t>(step.AtLeastMs))
            << sim::EscapeBytes(step.Send);
    }
}

std::size_t OpenDescriptors()
{
    // Counts this process's open descriptors by listing /proc/self/fd; the listing's own
    // descriptor is counted on every call alike, so two counts can be compared.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    // With an error code, a missing or unreadable folder gives an empty list instead of throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string());
    // The names are sorted so that whole lists can be compared against fixed expectations whatever
    // order the directory returns them in.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string Version = "V;KLD-4.50-sim\r\n";

} // namespace

TEST(BenchSimTest, IgnitionDeviceAnswersEveryCommand)
{
    TTestBench bench;
    // Scatter 0 keeps the installed igniter at exactly 2.5 ohm for this test.
    bench.Ok("igniter scatter=0 r=2.5");
    TStationLine zg(bench->LinkPath(sim::DevZG));
    // S001031 sets six switch digits, which the next S; reports back ahead of a final digit; the
    // two-digit S12 is refused with E0. P takes four or five numbers: six numbers, a zero first
    // value or a letter are all refused. M and Z must take at least 50 and 60 ms before answering.
    const std::vector<TExchange> steps = {
        {nullptr, "V;", Version},
        {nullptr, "S;", "S;0000001\r\n"},
        {nullptr, "S001031;", "S001031\r\n"},
        {nullptr, "S;", "S;0010311\r\n"},
        {nullptr, "S12;", "S;E0\r\n"},
        {nullptr, "P2500,100,5,100,10;", "P2500,100,5,100,10\r\n"},
        {nullptr, "P2500,100,5,100,10,1;", "P;E0\r\n"},
        {nullptr, "P0,100,5,100;", "P;E0\r\n"},
        {nullptr, "P2500,100,x,100;", "P;E0\r\n"},
        {nullptr, "M;", "M;2500\r\n", 50},
        // 10 us pulse, 10 ms record, 50 ms measurement.
        {nullptr, "Z;", "Z;2500\r\n", 60},
        {nullptr, "R;", "R;\r\n"},
        {nullptr, "X;", "X;E0\r\n"},
        {nullptr, "M1;", "M;E0\r\n"},
        // A line longer than the device's buffer is dropped unanswered.
        {nullptr, std::string(80, 'P') + ";V;", Version},
        {nullptr, "P1200,50,0,20000;", "P1200,50,0,20000\r\n"},
    };
    Play(bench, zg, steps, "\r\n");
    // The last P had four values, so the device state shows exactly those four.
    EXPECT_EQ(Word(bench.Ok("zg"), "pulse"), "1200,50,0,20000") << "four values: no record time";

    std::string sent;
    // Rebuilds everything sent, including the overlong line that was dropped, which the bench must
    // still have logged byte for byte.
    for (const TExchange& step : steps)
        sent += step.Send;
    // The clear option returns the log and then empties it, so the second query returns nothing.
    EXPECT_EQ(bench.Ok("sent zg clear"), sim::EscapeBytes(sent));
    EXPECT_EQ(bench.Ok("sent zg"), "");
}

TEST(BenchSimTest, ChargeAmplifiersAnswerEveryItem)
{
    TTestBench bench;
    // Both amplifiers run the same script on one bench, each on its own freshly opened line.
    for (int device : {sim::DevLV1, sim::DevLV2}) {
        TStationLine lv(bench->LinkPath(device));
        // Items are separated by colons and a frame ends at \r. Replies echo the items in request
        // order, lower-case items come back upper-case, and numbers come back with fixed decimals:
        // four for TS and three for SC. CE reads and clears the error bits, so the bad TC7 reads
        // as CE1 and then CE0. A frame whose every item is bad gets no reply at all, so only the
        // CE after it answers, and the settings stay as they were.
        const std::vector<TExchange> steps = {
            {nullptr, "CT1:CH1\r", "CT1:CH1\r"},
            {nullptr, "TS:RO:LP:TC:SC:CE:CV\r", "TS1.0000:RO0:LP0:TC0:SC1.000:CE0:CV2.10\r"},
            {nullptr, "TC0:LP3:TS0.0100:SC1.0000\r", "TC0:LP3:TS0.0100:SC1.000\r"},
            {nullptr, "RO1\r", "RO1\r"},
            {nullptr, "RO:CE:TC:LP:TS:SC\r", "RO1:CE0:TC0:LP3:TS0.0100:SC1.000\r"},
            {nullptr, "ro0:tc2\r", "RO0:TC2\r"},
            {nullptr, "TS12.5:SC250\r", "TS12.5000:SC250.000\r"},
            // Bad items are left out of the reply and leave the syntax bit, reported once.
            {nullptr, "TC7:LP2\r", "LP2\r"},
            {nullptr, "CE\r", "CE1\r"},
            {nullptr, "CE\r", "CE0\r"},
            {nullptr, "TS-1:SCx:QQ1:TS0\rCE\r", "CE1\r"},
            {nullptr, "RO:TC:LP:TS:SC\r", "RO0:TC2:LP2:TS12.5000:SC250.000\r"},
            // A frame longer than the buffer is dropped and leaves the overflow bit.
            {nullptr, std::string(80, 'T') + "\rCE\r", "CE2\r"},
            {nullptr, "CV\r", "CV2.10\r"},
        };
        Play(bench, lv, steps, "\r");
    }
}

TEST(BenchSimTest, InjectedFaultsShowOnTheWire)
{
    TTestBench bench;
    // Scatter 0 keeps the igniter at its set values, so the final plain Z reply is fixed.
    bench.Ok("igniter scatter=0");
    TStationLine zg(bench->LinkPath(sim::DevZG));
    TStationLine lv1(bench->LinkPath(sim::DevLV1));
    // Each injected code replaces one reply, and F codes still fire. With safety 0 the status is
    // blank and Z answers E3; with contact 0, M and Z answer E1. No firing, an open bridge
    // afterwards and a normal firing give F1, F3 and F2 in turn, and after=same brings back a
    // plain reading. The P fault with a count of 2 answers the next two P frames with E9, after
    // which P is served normally.
    const std::vector<TExchange> zgSteps = {
        {"fault zg code M E1", "M;", "M;E1\r\n"},
        {"fault zg code V E2", "V;", "V;E2\r\n"},
        {"fault zg code S E5", "S;", "S;E5\r\n"},
        {"fault zg code Z B", "Z;", "Z;B\r\n"},
        {"fault zg code Z E3", "Z;", "Z;E3\r\n"},
        {"fault zg code Z F4", "Z;", "Z;F4\r\n"}, // fires
        {"zg safety=0", "S;", "S;0000000\r\n"},
        {nullptr, "Z;", "Z;E3\r\n"},
        {"zg safety=1 ready=0", "S;", "S;0000000\r\n"},
        {"zg ready=1 version=ZG-2", "V;", "V;ZG-2\r\n"},
        {"igniter contact=0", "M;", "M;E1\r\n"},
        {nullptr, "Z;", "Z;E1\r\n"},
        {"igniter contact=1 fires=0", "Z;", "Z;F1\r\n"}, // fires
        {"igniter after=open", "Z;", "Z;F3\r\n"}, // fires
        {"igniter fires=1", "Z;", "Z;F2\r\n"}, // fires
        {"igniter after=same", "Z;", "Z;2000\r\n"}, // fires
        {"fault zg code P E9 2", "P2500,100,5,100;", "P;E9\r\n"},
        {nullptr, "P2500,100,5,100;", "P;E9\r\n"},
        {nullptr, "P2500,100,5,100;", "P2500,100,5,100\r\n"},
    };
    Play(bench, zg, zgSteps, "\r\n");
    // Worked: five steps fire (F4, F1, F3, F2 and the plain reading), so the bench counts 5 shots.
    EXPECT_EQ(Word(bench.Ok("shots"), "count"), "5");

    // Unlike the syntax bit, an injected CE value is not cleared by reading it; it stays until it
    // is set back to 0.
    const std::vector<TExchange> lvSteps = {
        {"fault lv1 ce 16", "CE\r", "CE16\r"},
        {nullptr, "RO0:CE\r", "RO0:CE16\r"},
        {"fault lv1 ce 0", "CE\r", "CE0\r"},
        // Driven beyond its 10 V output, the amplifier reports an overload until it is reset.
        {nullptr, "TS0.01:SC1:RO1\r", "TS0.0100:SC1.000:RO1\r"},
        {"fire", "CE\r", "CE8\r"},
        {nullptr, "CE\r", "CE8\r"},
        {nullptr, "RO0:CE\r", "RO0:CE0\r"},
    };
    Play(bench, lv1, lvSteps, "\r");
}

TEST(BenchSimTest, SilenceSplitRepliesAndLostDevicesShowOnTheWire)
{
    TTestBench bench;
    {
        TStationLine zg(bench->LinkPath(sim::DevZG));
        // Silence is set after the line is open and covers one frame: the first V; goes unanswered
        // and the second is answered normally.
        bench.Ok("fault zg silent 1");
        zg.Send("V;");
        // ReadFor waits the full 300 ms, so an empty result means no byte arrived in that time.
        EXPECT_EQ(zg.ReadFor(300), "") << "a silent device answers nothing";
        zg.Send("V;");
        EXPECT_EQ(zg.ReadUntil("\r\n"), Version);

        // The two parts of a split reply come in separate reads, the pause apart.
        bench.Ok("fault zg split 1 400");
        // The next reply comes in two halves, 400 ms apart; the check allows 300 ms, since the
        // moment of the first read is taken only after it returns.
        zg.Send("V;");
        const std::string first = zg.ReadOnce();
        const std::uint64_t firstAt = platform::GetTickCount64();
        EXPECT_EQ(first, Version.substr(0, Version.size() / 2));
        EXPECT_EQ(first + zg.ReadUntil("\r\n"), Version);
        EXPECT_GE(platform::GetTickCount64() - firstAt, 300u);
    }

    // A device that disappears takes its link and its terminal along; it comes back on a new one.
    TStationLine lv2(bench->LinkPath(sim::DevLV2));
    bench.Ok("fault lv2 gone");
    struct stat info {};
    // lstat failing shows that the link itself is gone, not just its target.
    EXPECT_NE(lstat(bench->LinkPath(sim::DevLV2).c_str(), &info), 0);
    EXPECT_THROW(TStationLine again(bench->LinkPath(sim::DevLV2)), std::exception);
    // The station's open line fails (the hang-up reaches it a moment later).
    bool failed = false;
    // Up to Patience/10 rounds of 10 ms each; the first throw ends the loop.
    for (int i = 0; i < Patience / 10 && !failed; ++i) {
        try {
            lv2.Line().ClearErrors();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const std::exception&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    bench.Ok("fault lv2 back");
    // A new line on the restored link is answered again, with RO0.
    TStationLine reopened(bench->LinkPath(sim::DevLV2));
    reopened.Send("RO\r");
    EXPECT_EQ(reopened.ReadUntil("\r"), "RO0\r");
}

TEST(BenchSimTest, RunFolderIsPrivateAndLinksLeadToTerminals)
{
    TTestBench bench;
    struct stat info {};
    // A 0700 folder and a 0600 socket restrict the bench to its owner; the links are checked with
    // lstat, so the symlink itself is tested, and then opened to show that they reach terminals.
    ASSERT_EQ(stat(bench->Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(bench->SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (int device = 0; device < sim::DeviceCount; ++device) {
        ASSERT_EQ(lstat(bench->LinkPath(device).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        // O_NOCTTY keeps the opened terminal from becoming the test's controlling terminal.
        const int fd = open(bench->LinkPath(device).c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isatty(fd));
        close(fd);
    }
    EXPECT_EQ(FolderEntries(bench->Folder()), (std::vector<std::string> {"control", "lv1", "lv2", "zg"}));

    // The socket speaks the control commands; an endless line is refused.
    const sim::TBenchClient client(bench->Folder());
    std::string reply;
    // Request returns true whenever a reply arrives, ERR replies included; the outcome is in the
    // reply text.
    ASSERT_TRUE(client.Request("ping", reply));
    EXPECT_EQ(reply, "OK benchsim");
    ASSERT_TRUE(client.Request("instruments", reply));
    EXPECT_EQ(reply, "OK sn12=21012 sn34=21034");
    ASSERT_TRUE(client.Request("shot 1", reply));
    EXPECT_EQ(reply.substr(0, 4), "ERR ");
    // 5000 bytes without a newline exceed the line limit, and the bench answers with an error
    // instead of dropping the connection.
    ASSERT_TRUE(client.Request(std::string(5000, 'x'), reply));
    EXPECT_EQ(reply, "ERR command line too long");
}

TEST(BenchSimTest, FolderOfALiveBenchIsRefusedAndLeftoversAreReplaced)
{
    testsupport::TempDir dir;
    sim::TBenchOptions options;
    options.Folder = dir / "run";
    {
        sim::TBench first(options);
        // A second bench on the folder of a live one must throw, and the first must keep
        // answering.
        EXPECT_THROW(sim::TBench second(options), sim::EBenchError);
        EXPECT_EQ(first.Execute("ping"), "OK benchsim") << "the running bench is untouched";
    }
    // What a bench that was killed leaves behind: its socket file and its links.
    ASSERT_EQ(mkdir(options.Folder.c_str(), 0755), 0);
    // A link to /dev/null plays a stale zg link, which the new bench must replace with one to its
    // own terminal.
    ASSERT_EQ(symlink("/dev/null", (dir / "run/zg").c_str()), 0);
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (dir / "run/control").c_str());
        // Binding creates the socket file; closing the descriptor leaves the file on disk with
        // nothing listening, as a killed bench would.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    {
        sim::TBench bench(options);
        EXPECT_NE(std::filesystem::read_symlink(bench.LinkPath(sim::DevZG)).string(), "/dev/null");
        struct stat info {};
        ASSERT_EQ(stat(options.Folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is made private";
    }
    // Because the folder existed before the bench, teardown empties it instead of removing it.
    EXPECT_EQ(FolderEntries(options.Folder), std::vector<std::string> {}) << "a folder it found stays, emptied";

    // Anything but a link where a link goes is not touched.
    std::ofstream(dir / "run/lv1") << "keep";
    // A regular file where the lv1 link belongs makes the bench refuse to start, and both that
    // file and the folder are left as they were.
    EXPECT_THROW(sim::TBench refused(options), sim::EBenchError);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "run/lv1"), "keep");
    EXPECT_EQ(FolderEntries(options.Folder), std::vector<std::string> {"lv1"});
}

TEST(BenchSimTest, StartsAndStopsAHundredTimesWithoutLeaks)
{
    testsupport::TempDir dir;
    sim::TBenchOptions options;
    options.Folder = dir / "run";
    // The count is taken before the first round, so any descriptor leaked by a start, a stop or a
    // client shows up as a difference.
    const std::size_t descriptors = OpenDescriptors();
    for (int round = 0; round < 100; ++round) {
        {
            sim::TBench bench(options);
            // Every tenth round adds a station line, a control client and a removed device, so
            // teardown also runs with those present.
            if (round % 10 == 0) {
                // Now and then with a station on a line and a client on the socket.
                TStationLine zg(bench.LinkPath(sim::DevZG));
                zg.Send("V;");
                ASSERT_EQ(zg.ReadUntil("\r\n"), Version);
                std::string reply;
                ASSERT_TRUE(sim::TBenchClient(options.Folder).Request("fault lv1 gone", reply));
            }
        }
        // The bench made this folder itself, so it must be gone after each stop.
        ASSERT_FALSE(std::filesystem::exists(options.Folder)) << "round " << round;
        ASSERT_EQ(OpenDescriptors(), descriptors) << "round " << round;
    }
}

TEST(BenchSimTest, CommandRunsUntilASignalAndCleansUp)
{
    testsupport::TempDir dir;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A separate folder per signal keeps one round's leftovers from affecting the next.
        const std::string folder = dir / ("run" + std::to_string(signal));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to the pipe, and the child closes the read end so that only the
        // parent holds it.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {PRV_BENCHSIM_EXE, "--dir", folder, "--seed", "7", "--zg", "COM1",
            "--die-with-parent"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, PRV_BENCHSIM_EXE, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that the read below sees end of file if the child
        // exits before printing its ready line.
        close(out[1]);
        std::string ready;
        char ch = 0;
        // Reads one byte at a time up to the first newline, so nothing after the ready line is
        // consumed; --zg COM1 shows up there as the renamed zg link.
        while (ready.find('\n') == std::string::npos && read(out[0], &ch, 1) == 1)
            ready += ch;
        close(out[0]);
        EXPECT_EQ(ready, "benchsim ready folder=" + folder + " control=" + folder + "/control zg=" + folder
                + "/COM1 lv1=" + folder + "/lv1 lv2=" + folder + "/lv2\n");
        const sim::TBenchClient client(folder);
        std::string reply;
        EXPECT_TRUE(client.Request("info", reply));
        // substr(3) drops the leading "OK " before the seed word is looked up.
        EXPECT_EQ(Word(reply.substr(3), "seed"), "7");
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Each of SIGTERM, SIGINT and SIGHUP must end in a normal exit with status 0 and a removed
        // folder.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal;
        EXPECT_FALSE(std::filesystem::exists(folder)) << "signal " << signal;
    }
}
