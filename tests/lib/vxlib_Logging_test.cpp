/*
 * Tests the debug-mode log. Log queues lines, and Flush, a flush timer or DoneLogging writes them
 * to a per-day file named after the program's first parameter, with a daily settings copy that
 * leaves out password keys. The fixture writes settings with debug mode on and fixes the log clock
 * to the field FNow, so each test moves time by assigning FNow. Start() must succeed before the
 * first Log. DoneLogging closes the file and writes a "Closed Logfile" line.
 */
#include "lib/vxlib_Logging.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/VXInit.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "tests/lib/StartupFixture.h"

using namespace vxlib;

namespace {

class vxlib_LoggingTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        // The settings hold one key spelled "Passwort" and one spelled "passwort", next to a user
        // name, so the settings-copy tests can see both spellings dropped while Benutzer stays.
        WriteSettings(
            "[PROGRAMM]\r\nDebugModus=ja\r\nAdminPasswort=204\r\n[Zugang]\r\npasswort_loeschen=999\r\n"
            "Benutzer=Meier\r\n");
        // The clock reads FNow at each call, so a later assignment changes the next stamps.
        // At(17,14,3,7,45) stamps "14:03:07:045" and gives the day "240517".
        SetLogClock([this] { return FNow; });
    }

    void TearDown() override
    {
        // The clock and the timer factory are cleared before the base teardown, so no lambda
        // capturing this fixture is called after the fixture is gone.
        SetLogClock({});
        SetLogFlushTimerFactory({});
        libtest::TStartupTest::TearDown();
    }

    static platform::TDateTime At(int day, int hour, int minute, int second, int msec)
    {
        // Year and month are fixed to May 2024, so day 17 yields the file stamp 240517 and day 18
        // yields 240518.
        return platform::EncodeDateTime(2024, 5, day, hour, minute, second, msec);
    }

    std::string LogText(const std::string& name) const
    {
        // The file's Windows-1252 bytes are turned into UTF-8, so expectations can use literals
        // such as "gelöscht".
        return platform::Cp1252ToUtf8(testsupport::ReadFileBytes(CommonAppPath + "/" + name));
    }

    platform::TDateTime FNow = At(17, 14, 3, 7, 45);
};

TEST_F(vxlib_LoggingTest, LinesAreQueuedAndWrittenInTheirFormat)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DebugMode);
    // The expected file shows the surrounding spaces trimmed and "DLG" padded to ten columns.
    Log("DLG", "  Frage Soll der Auftrag gelöscht werden?  ");
    Log("Info", "Frage Soll der Auftrag gelöscht werden?"); // the same text: dropped
    FNow = At(17, 14, 3, 8, 5);
    Log("ErrorMessage", "Zeile 1\r\nZeile 2 °C");
    ASSERT_NE(LogFile, nullptr);
    // The two queued lines are the DLG line and the ErrorMessage line.
    EXPECT_EQ(LogFile->QueueCount(), 2);
    // The name is "PRV450_", the two-digit year, month and day of FNow, then ".Log", inside
    // CommonAppPath.
    EXPECT_EQ(LogFile->FileName(), CommonAppPath + "/PRV450_240517.Log");
    // The hourglass while the lines are written, the cursor from before afterwards.
    static std::vector<int> cursors;
    // The vector is static so the capture-less hook lambda can reach it.
    cursors.clear();
    platform::SetProcessMessagesHook([] { cursors.push_back(ScreenCursor()); });
    SetScreenCursor(3);
    LogFile->Flush();
    platform::SetProcessMessagesHook(nullptr);
    // Both calls of the message hook made during Flush saw the hourglass.
    EXPECT_EQ(cursors, (std::vector<int> {crHourGlass, crHourGlass}));
    // After the flush the cursor set before it, 3, is back.
    EXPECT_EQ(ScreenCursor(), 3);
    SetScreenCursor(crDefault);
    EXPECT_EQ(LogFile->QueueCount(), 0);
    Log("DLG", "Frage Soll der Auftrag gelöscht werden?"); // after a flush: a line again
    // DoneLogging stamps its "Closed Logfile" line with the current FNow, 14:03:08:005.
    DoneLogging();

    const std::string file = CommonAppPath + "/PRV450_240517.Log";
    // A new file begins with "Create Logfile" and "Open Logfile" lines at the first line's time.
    // The category is cut to ten characters ("ErrorMessa"), and CR, LF and "°" each became one
    // space.
    EXPECT_EQ(LogText("PRV450_240517.Log"),
        "14:03:07:045;LOG       ;Create Logfile " + file
            + ";\r\n"
              "14:03:07:045;LOG       ;Open Logfile "
            + file
            + ";\r\n"
              "14:03:07:045;DLG       ;Frage Soll der Auftrag gelöscht werden?\r\n"
              "14:03:08:005;ErrorMessa;Zeile 1  Zeile 2  C\r\n"
              "14:03:08:005;DLG       ;Frage Soll der Auftrag gelöscht werden?\r\n"
              "14:03:08:005;LOG       ;Closed Logfile "
            + file + ";\r\n");
}

TEST_F(vxlib_LoggingTest, ALineWithACharacterOutsideTheCodePageIsWrittenBlankedAndHoldsNothingUp)
{
    ASSERT_TRUE(Start());
    // The file shows this character written as a blank, and the next line still reaches the file.
    Log("Info", "Datei a\u0080z.txt");
    Log("Info", "danach");
    ASSERT_NE(LogFile, nullptr);
    EXPECT_NO_THROW(LogFile->Flush());
    EXPECT_EQ(LogFile->QueueCount(), 0);
    const std::string text = LogText("PRV450_240517.Log");
    EXPECT_NE(text.find(";Info      ;Datei a z.txt\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";Info      ;danach\r\n"), std::string::npos) << text;
}

// The first line of the day writes the day's settings copy beside the log file.
TEST_F(vxlib_LoggingTest, SettingsCopyOfTheDayLeavesOutPasswords)
{
    ASSERT_TRUE(Start());
    Log("SysInfo", "Start");
    const std::string copy = LogText("PRV450_Korvelin_240517.ini");
    EXPECT_NE(copy.find("[PROGRAMM]\r\nDebugModus=ja\r\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("Benutzer=Meier\r\n"), std::string::npos);
    // Keys containing "Passwort" in either spelling are missing from the copy, while the settings
    // file itself keeps AdminPasswort.
    EXPECT_EQ(copy.find("Passwort"), std::string::npos);
    EXPECT_EQ(copy.find("passwort"), std::string::npos);
    // After the copy, the settings are flushed and no longer held in memory.
    EXPECT_FALSE(MainIniFileLoaded()) << "the copy ends with a flush of the settings";
    EXPECT_NE(ReadSettings().find("AdminPasswort=204"), std::string::npos);
}

TEST_F(vxlib_LoggingTest, SettingsCopyAndItsFlushKeepWhatAnotherStationWrote)
{
    ASSERT_TRUE(Start());
    // This read loads the settings into memory before the other station writes.
    EXPECT_EQ(IniReadString("Zugang", "Benutzer", ""), "Meier");
    // Another station sharing the settings sets its password and a user after this one read.
    platform::TMemIniFile other(SettingsFile());
    other.WriteString("PROGRAMM", "AdminPasswort", "4711");
    other.WriteString("Zugang", "Benutzer", "Schulze");
    other.UpdateFile();

    Log("SysInfo", "Start");
    // The copy is taken from the file as it is now, not from the older values read at start.
    EXPECT_NE(LogText("PRV450_Korvelin_240517.ini").find("Benutzer=Schulze\r\n"), std::string::npos);
    // Flushing the settings after the copy leaves the other station's values in the file.
    EXPECT_NE(ReadSettings().find("AdminPasswort=4711\r\n"), std::string::npos) << ReadSettings();
    EXPECT_NE(ReadSettings().find("Benutzer=Schulze\r\n"), std::string::npos);
}

TEST_F(vxlib_LoggingTest, MissingLogFolderIsTriedAgainWithTheNextLine)
{
    ASSERT_TRUE(Start());
    const std::string folder = CommonAppPath;
    // Without the folder the log cannot open its file, and the line logged meanwhile is lost.
    ASSERT_TRUE(platform::RemoveDir(folder));
    Log("Info", "ohne Ordner");
    ASSERT_NE(LogFile, nullptr);
    EXPECT_FALSE(LogFile->IsOpen());
    ASSERT_TRUE(platform::ForceDirectories(folder));
    // The next Log tries to open the file again and succeeds now that the folder exists.
    Log("Info", "mit Ordner");
    EXPECT_TRUE(LogFile->IsOpen());
    LogFile->Flush();
    std::string text = LogText("PRV450_240517.Log");
    EXPECT_EQ(text.find("ohne Ordner"), std::string::npos);
    EXPECT_NE(text.find("14:03:07:045;Info      ;mit Ordner\r\n"), std::string::npos) << text;

    // The new day's file cannot be opened at the first line of the day, but at the next.
    CommonAppPath = Root() + "/Neu";
    FNow = At(18, 8, 0, 0, 0);
    Log("Info", "erste Zeile");
    LogFile->Flush();
    ASSERT_TRUE(platform::ForceDirectories(CommonAppPath));
    Log("Info", "zweite Zeile");
    LogFile->Flush();
    text = LogText("PRV450_240518.Log");
    EXPECT_EQ(text.find("erste Zeile"), std::string::npos);
    EXPECT_NE(text.find("08:00:00:000;Info      ;zweite Zeile\r\n"), std::string::npos) << text;
}

TEST_F(vxlib_LoggingTest, LogFolderRemovedAndMadeAgainGetsTheNextLines)
{
    ASSERT_TRUE(Start());
    Log("Info", "vorher");
    LogFile->Flush();
    // The folder and its files are removed between two flushes, and the following lines go to a
    // new file in the recreated folder.
    std::filesystem::remove_all(CommonAppPath);
    ASSERT_TRUE(platform::ForceDirectories(CommonAppPath));
    FNow = At(17, 14, 5, 0, 0);
    Log("Info", "nachher");
    LogFile->Flush();
    Log("Info", "zuletzt");
    DoneLogging();
    const std::string text = LogText("PRV450_240517.Log");
    EXPECT_NE(text.find("14:05:00:000;Info      ;nachher\r\n14:05:00:000;Info      ;zuletzt\r\n"), std::string::npos)
        << text;
    // The settings copy is made again in the recreated folder.
    EXPECT_NE(LogText("PRV450_Korvelin_240517.ini").find("Benutzer=Meier"), std::string::npos);
}

TEST_F(vxlib_LoggingTest, SettingsCopyOfADayWithoutTheSettingsFolderIsMadeWhenItIsBack)
{
    ASSERT_TRUE(Start());
    Log("Info", "erster Tag");
    LogFile->Flush();
    const std::string settings = ReadSettings();
    // Without the settings folder the new day's copy cannot be made, and no empty file is left in
    // its place.
    std::filesystem::remove_all(ConfigDir());
    // The new day's first line: nothing is asked, and no empty copy is left.
    FNow = At(18, 8, 0, 0, 0);
    Log("Info", "zweiter Tag");
    LogFile->Flush();
    EXPECT_FALSE(platform::FileExists(CommonAppPath + "/PRV450_Korvelin_240518.ini"));
    WriteSettings(settings);
    // A later line of the same day makes the missing copy once the settings are back.
    FNow = At(18, 8, 1, 0, 0);
    Log("Info", "Einstellungen wieder da");
    LogFile->Flush();
    EXPECT_NE(LogText("PRV450_Korvelin_240518.ini").find("Benutzer=Meier"), std::string::npos);
    EXPECT_NE(LogText("PRV450_240518.Log").find("Einstellungen wieder da"), std::string::npos);
}

TEST_F(vxlib_LoggingTest, FirstLineOfANewDayOpensTheNewDaysFile)
{
    ASSERT_TRUE(Start());
    FNow = At(17, 23, 59, 59, 900);
    Log("Info", "vor Mitternacht");
    // Crossing midnight closes the old file with a stamp of the new time, 00:00:00:100, then
    // creates the new day's file and copy.
    FNow = At(18, 0, 0, 0, 100);
    Log("Info", "nach Mitternacht");
    LogFile->Flush();

    const std::string oldFile = CommonAppPath + "/PRV450_240517.Log";
    const std::string newFile = CommonAppPath + "/PRV450_240518.Log";
    EXPECT_EQ(LogText("PRV450_240517.Log"),
        "23:59:59:900;LOG       ;Create Logfile " + oldFile
            + ";\r\n"
              "23:59:59:900;LOG       ;Open Logfile "
            + oldFile
            + ";\r\n"
              "23:59:59:900;Info      ;vor Mitternacht\r\n"
              "00:00:00:100;LOG       ;Closed Logfile "
            + oldFile + ";\r\n");
    EXPECT_EQ(LogText("PRV450_240518.Log"),
        "00:00:00:100;LOG       ;Create Logfile " + newFile
            + ";\r\n"
              "00:00:00:100;LOG       ;Open Logfile "
            + newFile
            + ";\r\n"
              "00:00:00:100;Info      ;nach Mitternacht\r\n");
    EXPECT_TRUE(platform::FileExists(CommonAppPath + "/PRV450_Korvelin_240518.ini"));
    // DayStamp is the two-digit year, month and day of the open file.
    EXPECT_EQ(LogFile->DayStamp(), "240518");
}

TEST_F(vxlib_LoggingTest, ReopenedFileIsAppendedTo)
{
    ASSERT_TRUE(Start());
    Log("Info", "erster Lauf");
    DoneLogging();
    // A second run on the same day appends to the existing file: it gets an "Open" line but no
    // "Create" line.
    FNow = At(17, 15, 0, 0, 0);
    Log("Info", "zweiter Lauf");
    DoneLogging();
    const std::string text = LogText("PRV450_240517.Log");
    EXPECT_NE(text.find("erster Lauf\r\n"), std::string::npos);
    EXPECT_NE(text.find("15:00:00:000;LOG       ;Open Logfile"), std::string::npos);
    EXPECT_NE(text.find("zweiter Lauf\r\n"), std::string::npos);
    EXPECT_EQ(text.find("15:00:00:000;LOG       ;Create"), std::string::npos);
}

TEST_F(vxlib_LoggingTest, FirstParameterNamesTheFileInsideTheFolder)
{
    // The parameter keeps its case; only what a file name cannot hold is replaced.
    const struct {
        // Each case starts the program with the parameter and ends it with VXDone, so the next
        // Start begins fresh.
        const char *Parameter, *File;
    } cases[] = {
        {"  Test  ", "PRV450_Test_240517.Log"},
        {"../../etc/x", "PRV450_.._.._etc_x_240517.Log"},
        {"Prüf:Stand*2", "PRV450_Prüf_Stand_2_240517.Log"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Start({c.Parameter, "zweiter"}));
        Log("Info", "x");
        EXPECT_EQ(LogFile->FileName(), CommonAppPath + "/" + c.File);
        DoneLogging();
        EXPECT_TRUE(platform::FileExists(CommonAppPath + "/" + c.File));
        VXDone();
    }
}

TEST_F(vxlib_LoggingTest, NothingIsWrittenOutsideDebugMode)
{
    // These settings replace the fixture's before Start, switching debug mode off.
    WriteSettings("[PROGRAMM]\r\nDebugModus=nein\r\n");
    ASSERT_TRUE(Start());
    Log("Info", "x");
    // No log object is made and nothing is written into the folder.
    EXPECT_EQ(LogFile, nullptr);
    EXPECT_TRUE(platform::FindEntries(CommonAppPath).empty());
}

TEST_F(vxlib_LoggingTest, LogThatCannotOpenQueuesNothingAndCloseWritesNothing)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(testsupport::WriteFileBytes(Root() + "/Datei", "x"));
    // A folder below a plain file can never be created, so opening fails for good.
    CommonAppPath = Root() + "/Datei/Log";
    Log("Info", "x");
    ASSERT_NE(LogFile, nullptr);
    EXPECT_FALSE(LogFile->IsOpen());
    // A log that could not open queues nothing.
    EXPECT_EQ(LogFile->QueueCount(), 0);
    LogFile->Flush();
    DoneLogging();
    // Closing a log that never opened writes nothing and leaves LogOpened false.
    EXPECT_FALSE(LogOpened);
}

// The timer only records SetEnabled and keeps the tick, so the test decides when a tick happens.
class TManualTimer : public TLogFlushTimer {
public:
    explicit TManualTimer(std::function<void()> tick)
        : Tick(std::move(tick))
    {
    }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    std::function<void()> Tick;
    bool Enabled = false;
};

TEST_F(vxlib_LoggingTest, FlushTimerWritesTheQueueUntilTheProgramEnds)
{
    TManualTimer* timer = nullptr;
    std::uint32_t interval = 0;
    // The factory records the asked interval and keeps a raw pointer. The timer itself is returned
    // to the log, which keeps it alive for the rest of the test.
    SetLogFlushTimerFactory([&](std::uint32_t intervalMs, std::function<void()> tick) {
        interval = intervalMs;
        auto created = std::make_unique<TManualTimer>(std::move(tick));
        timer = created.get();
        return created;
    });
    ASSERT_TRUE(Start());
    Log("Info", "im Takt");
    ASSERT_NE(timer, nullptr);
    // The log asks for one minute, 60000 ms.
    EXPECT_EQ(interval, 60000u);
    EXPECT_TRUE(timer->Enabled);
    // A tick writes the queued lines and leaves the timer running.
    timer->Tick();
    EXPECT_NE(LogText("PRV450_240517.Log").find("im Takt\r\n"), std::string::npos);
    EXPECT_TRUE(timer->Enabled);

    // Once the program is ending, the next tick switches the timer off.
    platform::SetProgramEnding(true);
    timer->Tick();
    EXPECT_FALSE(timer->Enabled);
}

// A log made before the timer factory was installed (a start-up dialog in debug mode) gets its
// timer with the next line, and the timer writes the lines from before as well.
TEST_F(vxlib_LoggingTest, ALogMadeBeforeTheTimerFactoryGetsItsTimerWithTheNextLine)
{
    ASSERT_TRUE(Start());
    Log("DLG", "beim Start");
    ASSERT_NE(LogFile, nullptr);
    TManualTimer* timer = nullptr;
    SetLogFlushTimerFactory([&](std::uint32_t, std::function<void()> tick) {
        auto created = std::make_unique<TManualTimer>(std::move(tick));
        timer = created.get();
        return created;
    });
    // The next Log finds the factory installed and asks it for the missing timer. The first tick
    // then also writes the line queued before.
    Log("Info", "danach");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->Enabled);
    timer->Tick();
    const std::string text = LogText("PRV450_240517.Log");
    EXPECT_NE(text.find(";beim Start\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";danach\r\n"), std::string::npos) << text;
}

} // namespace
