// The program itself started as the operator starts it (offscreen), in situations where its
// start-up refuses or reports: the test reads the message boxes and the message window's
// messages the program shows (it echoes them, PRV_DIALOG_ECHO), when they come, and its exit.
#include "app/core/uPRVSchema.h"
#include "db/storage/QSingleFileSystem.h"
#include "lib/VXInit.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "support/FullVolume.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TRun {
    bool Finished = false;
    bool Crashed = false;
    int ExitCode = -1;
    std::vector<std::string> Dialogs; // the echoed lines, in order
    std::vector<qint64> Times; // when each echoed line came, in ms after the start
    qint64 EndTime = -1; // when the program had ended, in ms after the start
    std::string Errors; // the standard error stream

    // When the echoed line came; -1 when it did not.
    qint64 TimeOf(const std::string& line) const
    {
        for (std::size_t i = 0; i < Dialogs.size(); ++i)
            if (Dialogs[i] == line)
                return Times[i];
        return -1;
    }
};

class ProgramStart : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The instance lock file of each program name used; the lock itself ended with its run.
        for (const std::string& name : FProgramNames)
            platform::DeleteFile(platform::JoinPath(vxlib::MachineLockFolder(), name + ".lock"));
    }

    // The program under a name of its own (a hard link, else a copy), so that the instance
    // lock is this test's alone, whatever else runs on the machine.
    std::string Program(const std::string& name)
    {
        const std::string folder = FTemp / "bin";
        platform::ForceDirectories(folder);
        const std::string file = folder + "/" + name;
        if (!platform::FileExists(file) && ::link(PRV450_EXE, file.c_str()) != 0) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(PRV450_EXE), QString::fromStdString(file))) << file;
        }
        return file;
    }

    // The instance name of the program started as Program(name).
    std::string InstanceName(const std::string& name)
    {
        FProgramNames.push_back(name);
        return name;
    }

    // Starts the program in the folder with the arguments (and the environment, for the
    // simulated bench) and waits for its end, noting when each echoed line came.
    static TRun Run(const std::string& program, const std::string& workingDir,
        const QStringList& arguments = {}, const std::vector<std::pair<QString, QString>>& variables = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PRV_DIALOG_ECHO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(workingDir));
        QElapsedTimer clock;
        clock.start();
        process.start(QString::fromStdString(program), arguments);
        TRun run;
        QByteArray pending;
        const auto collect = [&] {
            pending += process.readAllStandardOutput();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("MessageDlg|") || line.startsWith("Dialog|") || line.startsWith("Msg|")) {
                    run.Dialogs.push_back(line.toStdString());
                    run.Times.push_back(clock.elapsed());
                }
            }
        };
        while (clock.elapsed() < 180000) {
            if ((run.Finished = process.waitForFinished(20)) || process.state() == QProcess::NotRunning)
                break;
            collect();
        }
        run.EndTime = clock.elapsed();
        if (!run.Finished) {
            process.kill(); // the program this test started
            process.waitForFinished(10000);
        }
        collect();
        run.Crashed = process.exitStatus() == QProcess::CrashExit;
        run.ExitCode = process.exitCode();
        run.Errors = process.readAllStandardError().toStdString();
        return run;
    }

    std::string Root() const { return FTemp.Path(); }

private:
    testsupport::TempDir FTemp;
    std::vector<std::string> FProgramNames;
};

// Each refusal and each reported failure of start-up reaches the operator as a message box;
// then the program ends by itself with exit code 1, or goes on where its start-up says so
// (the flush errors: it then stops at the missing database, which it reports as well).
TEST_F(ProgramStart, ShowsEveryStartupMessageAndEndsCleanly)
{
    const std::string pid = std::to_string(::getpid());
    const std::string name = "PRVSTART" + pid;
    platform::TFileHandle running; // the other instance of the second-copy case

    struct TCase {
        const char* Situation;
        std::string ProgramName;
        std::function<std::string()> Prepare; // returns the working folder
        std::vector<std::string> Dialogs;
        std::function<void()> Check = {}; // what else the run left
        // The program runs with a volume that takes no file beyond this size (-1: no limit).
        std::int64_t Platz = -1;
        QStringList Arguments = {};
    };
    const std::string station = Root() + "/Station/PRV450";
    const std::string settings = station + "/Config/KORVELIN.INI";
    const std::string database = station + "/Data/PRV450.qdb";
    std::unique_ptr<quill::TQSingleFileSystem> first; // the database as the first copy has it
    // The instance lock as the first copy holds it.
    const auto firstRuns = [&] {
        const std::string lock = platform::JoinPath(vxlib::MachineLockFolder(), InstanceName(name) + ".lock");
        EXPECT_TRUE(running.Open(lock, platform::TFileAccess::ReadWrite, platform::TFileShare::ReadWrite,
            platform::TFileCreation::OpenAlways));
        EXPECT_TRUE(running.LockFile(false));
    };
    const std::vector<TCase> cases = {
        {"a second copy without parameters", name,
            [&] {
                firstRuns();
                platform::ForceDirectories(station);
                return station;
            },
            {"MessageDlg||" + name + " läuft bereits auf diesem Rechner"}},
        {"a start from the desktop", name,
            [&] {
                running.Close();
                const std::string desktop = Root() + "/Desktop/PRV450";
                platform::ForceDirectories(desktop);
                return desktop;
            },
            {"MessageDlg||Startpfad (Desktop) nicht erlaubt"}},
        {"the settings file is a folder", name,
            [&] {
                platform::ForceDirectories(settings);
                return station;
            },
            {"MessageDlg|Bestätigen|Fehler in IniFile"}},
        {"a program file without a name", "---", [&] { return station; },
            {"MessageDlg|Bestätigen|Fehler in Programmname"}},
        {"the settings cannot be written (update merge and final flush)", name,
            [&] {
                platform::RemoveDir(settings);
                EXPECT_TRUE(testsupport::WriteFileBytes(settings, ""));
                EXPECT_TRUE(testsupport::WriteFileBytes(
                    station + "/Config/UPDATE.INI", "[PROGRAMM]\r\nTestmodus=ja\r\n"));
                return station;
            },
            {"MessageDlg|Information|Fehler beim Öffnen von " + settings,
                "MessageDlg|Bestätigen|Fehler beim Schliessen von " + settings,
                "MessageDlg|Fehler|Die Datenbank " + station + "/Data/PRV450.QDB fehlt."},
            {}, 16},
        {"no database", name,
            [&] {
                platform::DeleteFile(settings);
                platform::DeleteFile(station + "/Config/UPDATE.INI");
                return station;
            },
            {"MessageDlg|Fehler|Die Datenbank " + station + "/Data/PRV450.QDB fehlt."},
            [&] {
                // The message window's settings are read (their defaults written) as the
                // library starts, not at its first message.
                const std::string text = testsupport::ReadFileBytes(settings);
                for (const char* key : {"Fehlermeldezeit=2000\r\n", "FehlerAnzeige_X=0\r\n",
                         "FehlerAnzeige_Y=0\r\n", "FehlerAnzeige_X1=0\r\n", "FehlerAnzeige_X2=0\r\n"})
                    EXPECT_NE(text.find(key), std::string::npos) << key;
            }},
        // A second copy with a parameter is let through; the database it then meets is the
        // first copy's, which works on it and holds its lock.
        {"a second copy with a parameter while the first runs", name,
            [&] {
                firstRuns();
                prv::ErstelleDatenbankDatei(database);
                first
                    = std::make_unique<quill::TQSingleFileSystem>(database, 0x22, false, "", "", "", 544, 2);
                return station;
            },
            {"MessageDlg|Fehler|Die Datenbank " + database + " wird von einem anderen Programm benutzt."},
            [&] {
                first.reset();
                running.Close();
            },
            -1, {QStringLiteral("Pruefstand2")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Situation);
        const std::string program = Program(c.ProgramName);
        const std::string folder = c.Prepare();
        std::optional<testsupport::TFullVolume> voll;
        if (c.Platz >= 0)
            voll.emplace(c.Platz);
        const TRun run = Run(program, folder, c.Arguments);
        voll.reset();
        ASSERT_TRUE(run.Finished) << "the program still ran";
        EXPECT_FALSE(run.Crashed) << run.Errors;
        EXPECT_EQ(run.ExitCode, 1) << run.Errors;
        EXPECT_EQ(run.Dialogs, c.Dialogs) << run.Errors;
        if (c.Check)
            c.Check();
    }
}

// The demo station started without its simulated bench: the instrument library finds no
// instrument, the program says so and that it ends, leaves that message on the screen for 5 s
// and ends with exit code 1; no main window opens and nothing comes after the message.
TEST_F(ProgramStart, WithoutItsInstrumentsTheDemoStationEndsAfterItsMessage)
{
    const std::string name = InstanceName("PRVDEMO" + std::to_string(::getpid()));
    const std::string station = Root() + "/Demo/PRV450";
    const std::string bench = Root() + "/Demo/bench"; // the bench's folder, with no bench running
    ASSERT_TRUE(platform::ForceDirectories(station + "/Config"));
    ASSERT_TRUE(platform::ForceDirectories(station + "/Data"));
    ASSERT_TRUE(platform::ForceDirectories(bench));
    std::string settings = testsupport::ReadFileBytes(testsupport::SourceTree() + "/data/demo/KORVELIN.INI");
    ASSERT_NE(settings.find("@INSTRLIB@"), std::string::npos) << "the demo station's settings";
    settings = platform::StringReplace(settings, "@BENCH@", bench, platform::rfReplaceAll);
    settings = platform::StringReplace(settings, "@INSTRLIB@", PRV_INSTRSIM_LIB, platform::rfReplaceAll);
    ASSERT_TRUE(
        testsupport::WriteFileBytes(station + "/Config/KORVELIN.INI", platform::Utf8ToCp1252(settings)));
    prv::ErstelleDatenbankDatei(station + "/Data/PRV450.qdb");
    prv::ErstelleDemoDaten(station + "/Data/PRV450.qdb");

    const TRun run
        = Run(Program(name), station, {}, {{QStringLiteral("PRV_BENCH_DIR"), QString::fromStdString(bench)}});
    std::string shown;
    for (const std::string& line : run.Dialogs)
        shown += line + "\n";
    ASSERT_TRUE(run.Finished) << "the program still ran after showing:\n" << shown << run.Errors;
    EXPECT_FALSE(run.Crashed) << run.Errors;
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    const std::string ende = "Msg|Hinweis|Programm wird beendet";
    ASSERT_FALSE(run.Dialogs.empty()) << run.Errors;
    EXPECT_EQ(run.Dialogs.back(), ende);
    EXPECT_GE(run.EndTime - run.TimeOf(ende), 4500) << "the message stays readable before the end";
}

} // namespace
