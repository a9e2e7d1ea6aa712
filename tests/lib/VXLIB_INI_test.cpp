#include "lib/VXLIB_INI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "lib/VXInit.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "support/OtherStation.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"

using namespace vxlib;
using testsupport::AnotherStationWrites;
using testsupport::Prompts;

namespace {

class VXLIB_INITest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        WriteSettings("[WERTE]\r\n"
                      "Zahl=abc\r\n"
                      "Null=007\r\n"
                      "Schalter=Ja\r\n"
                      "Leer=\r\n"
                      "Kaputt=x1.2.3\r\n"
                      "Name=PRÜFSTAND\r\n"
                      "Farbe=255\r\n"
                      "Farbe2=grün\r\n");
        ASSERT_TRUE(Start());
    }

    bool SettingsHold(const std::string& line) const
    {
        return ReadSettings().find(line + "\r\n") != std::string::npos;
    }
};

TEST_F(VXLIB_INITest, TypedReadsWriteBackByTheirOwnRules)
{
    // Integers: an unreadable text is replaced by the default; "007" reads 7 and stays.
    EXPECT_EQ(IniReadInteger("Werte", "Zahl", 5), 5);
    EXPECT_TRUE(SettingsHold("Zahl=5"));
    EXPECT_EQ(IniReadInteger("werte", "Null", 7), 7);
    EXPECT_TRUE(SettingsHold("Null=007"));
    EXPECT_EQ(IniReadInteger("WERTE", "Fehlt", -3, 9), -3);
    EXPECT_TRUE(SettingsHold("Fehlt=-3"));
    EXPECT_EQ(FindVariable("WERTE.Fehlt")->Tag, 9);

    // Booleans: true words ignoring case; a default is written in the words of the moment.
    EXPECT_TRUE(IniReadBool("WERTE", "Schalter", false));
    EXPECT_TRUE(SettingsHold("Schalter=Ja"));
    EXPECT_FALSE(IniReadBool("WERTE", "NeuerSchalter", false));
    EXPECT_TRUE(SettingsHold("NeuerSchalter=nein"));

    // Floats: an empty value reads 0, an unreadable one the default and stays in the file.
    EXPECT_DOUBLE_EQ(IniReadFloat("WERTE", "Leer", 0, 2.5), 0);
    EXPECT_DOUBLE_EQ(IniReadFloat("WERTE", "Kaputt", 0, 2.5), 2.5);
    EXPECT_TRUE(SettingsHold("Kaputt=x1.2.3"));
    EXPECT_DOUBLE_EQ(IniReadFloat("WERTE", "Faktor", 0, 0.25), 0.25);
    EXPECT_TRUE(SettingsHold("Faktor=0,25"));
    // A number written with an exponent is read with it, whichever decimal character it has.
    for (const auto& [key, text, wert] : {std::tuple {"Grenze", "1E38", 1e38}, std::tuple {"Wert", "2,5E2", 250.0},
             std::tuple {"Klein", "1E-3", 1e-3}}) {
        IniWriteString("WERTE", key, text);
        EXPECT_DOUBLE_EQ(IniReadFloat("WERTE", key, 0, 7), wert) << text;
        EXPECT_TRUE(SettingsHold(std::string(key) + "=" + text));
    }
    // Large defaults and values are written with all their digits and read back as they were.
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(IniReadFloat("WERTE", "Gross", 0, 1e15), 1e15);
    EXPECT_TRUE(SettingsHold("Gross=1000000000000000"));
    EXPECT_TRUE(IniWriteFloat("WERTE", "Riesig", 2, -5e18));
    EXPECT_EQ(IniReadFloat("WERTE", "Riesig", 0, 0), -5e18);

    // Strings: the stored spelling wins over a default that differs in case; "" is never written.
    EXPECT_EQ(IniReadString("WERTE", "Name", "Prüfstand"), "PRÜFSTAND");
    EXPECT_TRUE(SettingsHold("Name=PRÜFSTAND"));
    EXPECT_EQ(IniReadString("WERTE", "Leerer", ""), "");
    EXPECT_EQ(ReadSettings().find("Leerer"), std::string::npos);

    // Colours: a number becomes its colour name, an unknown name the default.
    EXPECT_EQ(IniReadColor("WERTE", "Farbe", 0x0000FF), 0x0000FF);
    EXPECT_TRUE(SettingsHold("Farbe=clRed"));
    EXPECT_EQ(
        IniReadColor("WERTE", "Farbe2", static_cast<TColor>(0xFF00000F)), static_cast<TColor>(0xFF00000F));
    EXPECT_TRUE(SettingsHold("Farbe2=clBtnFace"));
    EXPECT_EQ(IniReadColor("WERTE", "Farbe3", 0x123456), 0x123456);
    EXPECT_TRUE(SettingsHold("Farbe3=$00123456"));

    // Every read is registered with the section upper-cased and the key as spelt.
    EXPECT_EQ(VariableStore().IndexOf("WERTE.Zahl") >= 0, true);
    EXPECT_EQ(FindVariable("werte.schalter")->Value.AsBoolean(), true);
    EXPECT_TRUE(FindVariable("WERTE.Name")->FromIni);
}

// A Boolean reads back as it was written, whatever the word texts: a word that would read
// otherwise is written as the built-in word, and reads made with the built-in words (as the first
// settings of the next start are) agree.
TEST_F(VXLIB_INITest, BooleansReadBackAsWrittenWhateverTheWordTexts)
{
    const TWordPair builtIn = FalschWahrWords;
    const struct {
        TWordPair Words; // Falsch_String, Wahr_String
        const char* WrittenFalse;
        const char* WrittenTrue;
    } faelle[] = {
        {{"non", "oui"}, "non", "ja"}, // "oui" is no true word
        {{"OK", "J"}, "nein", "ja"}, // "OK" is one, "J" is none
        {{"No", "Yes"}, "No", "Yes"}, // words that read back are written as they stand
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Words.True + "/" + fall.Words.False);
        FalschWahrWords = fall.Words;
        LocalizedBoolean = true;
        for (const bool wert : {false, true}) {
            const std::string gelesen = std::string("Gelesen") + fall.Words.True + (wert ? "1" : "0");
            const std::string geschrieben = std::string("Geschrieben") + fall.Words.True + (wert ? "1" : "0");
            EXPECT_EQ(IniReadBool("WERTE", gelesen, wert), wert);
            EXPECT_EQ(IniReadBool("WERTE", gelesen, wert), wert) << "the default's write-back read again";
            EXPECT_TRUE(SettingsHold(gelesen + "=" + (wert ? fall.WrittenTrue : fall.WrittenFalse)));
            ASSERT_TRUE(IniWriteBool("WERTE", geschrieben, wert));
            EXPECT_EQ(IniReadBool("WERTE", geschrieben, !wert), wert);
            EXPECT_TRUE(SettingsHold(geschrieben + "=" + (wert ? fall.WrittenTrue : fall.WrittenFalse)));

            FalschWahrWords = builtIn;
            LocalizedBoolean = false;
            EXPECT_EQ(IniReadBool("WERTE", gelesen, !wert), wert) << "with the built-in words";
            EXPECT_EQ(IniReadBool("WERTE", geschrieben, !wert), wert) << "with the built-in words";
            FalschWahrWords = fall.Words;
            LocalizedBoolean = true;
        }
    }

    // A word for true that is no true word, as an earlier write left it in the file, reads true
    // while it is a word for true, in either pair, and stays.
    ASSERT_TRUE(IniWriteString("WERTE", "Alt", "oui"));
    ASSERT_TRUE(IniWriteString("WERTE", "Alt2", " vrai "));
    FalschWahrWords = {"non", "oui"};
    FalseTrueWords = {"faux", "vrai"};
    LocalizedBoolean = false;
    EXPECT_TRUE(IniReadBool("WERTE", "Alt", false));
    EXPECT_TRUE(IniReadBool("WERTE", "Alt2", false));
    EXPECT_TRUE(SettingsHold("Alt=oui"));
    EXPECT_FALSE(IniReadBool("WERTE", "Leer", true)) << "an empty text is no word for true";
}

TEST_F(VXLIB_INITest, WritesReportWhetherTheFileWasWritten)
{
    EXPECT_TRUE(IniWriteFloat("Messung", "Grenze", 2, 1.006));
    EXPECT_TRUE(IniWriteBool("Messung", "Aktiv", true));
    EXPECT_TRUE(IniWriteInteger("Messung", "Anzahl", 12));
    EXPECT_TRUE(SettingsHold("[MESSUNG]\r\nGrenze=1,01\r\nAktiv=ja\r\nAnzahl=12"));
    EXPECT_EQ(FindVariable("MESSUNG.Anzahl"), nullptr) << "writes register nothing";
    EXPECT_FALSE(IniWriteString("Messung", "Zeichen", "Ω")) << "no Windows-1252 form";

    // The settings folder turns into a file: the write fails and is undone.
    ASSERT_TRUE(platform::DeleteFile(SettingsFile()));
    ASSERT_TRUE(platform::DeleteFile(SettingsFile() + ".lock"));
    ASSERT_TRUE(platform::RemoveDir(ConfigDir()));
    ASSERT_TRUE(testsupport::WriteFileBytes(ConfigDir(), "kein Ordner"));
    EXPECT_FALSE(IniWriteString("Messung", "Anzahl", "13"));
    EXPECT_EQ(IniReadString("Messung", "Anzahl", ""), "12");

    Prompts().ExpectMessageBox("Fehler beim Schliessen von " + SettingsFile(), platform::mrOk);
    FlushIni();
    EXPECT_TRUE(MainIniFileLoaded()) << "an image that could not be written stays";
}

TEST_F(VXLIB_INITest, FlushDropsTheImageAndTheNextAccessSeesEdits)
{
    EXPECT_EQ(IniReadString("WERTE", "Name", ""), "PRÜFSTAND");
    FlushIni();
    EXPECT_FALSE(MainIniFileLoaded());
    WriteSettings("[WERTE]\r\nName=Neu\r\n");
    EXPECT_EQ(IniReadString("WERTE", "Name", ""), "Neu");
    EXPECT_TRUE(MainIniFileLoaded());
}

TEST_F(VXLIB_INITest, WritesKeepWhatAnotherStationWroteMeanwhile)
{
    // This station has the file in memory; the other sets the administrator's password; then
    // this station writes in one of its ways.
    const struct {
        const char* Writer;
        std::function<void()> Before; // after this station read, before the other writes
        std::function<void()> After;
        const char* Line; // what this station's write leaves in the file
    } cases[] = {
        {"axis setup", nullptr, [] { IniWriteFloat("AxisSetup_Druck", "Chart.leftaxis.max", 3, 250); },
            "[AXISSETUP_DRUCK]\r\nChart.leftaxis.max=250,000"},
        {"default of a missing key", nullptr, [] { IniReadString("Werte", "Neu", "Vorgabe"); }, "Neu=Vorgabe"},
        {"unreadable integer", nullptr, [] { IniReadInteger("Werte", "Zahl", 5); }, "Zahl=5"},
        {"flush", nullptr, [] { FlushIni(); }, "Name=PRÜFSTAND"},
        {"deferred defaults and flush", [] {
             DeferSettingsWrites(true);
             IniReadBool("Werte", "Aufgeschoben", true);
         },
            [] {
                FlushIni();
                DeferSettingsWrites(false);
            },
            "Aufgeschoben=ja"},
        {"end of a deferral", [] {
             DeferSettingsWrites(true);
             IniWriteString("Werte", "Aufgeschoben", "x");
         },
            [] { DeferSettingsWrites(false); }, "Aufgeschoben=x"},
    };
    const std::string original = ReadSettings();
    for (const auto& c : cases) {
        FreeMainIniFile();
        platform::SaveFileBytes(SettingsFile(), platform::Utf8ToCp1252(original));
        EXPECT_EQ(IniReadString("Werte", "Name", ""), "PRÜFSTAND");
        if (c.Before)
            c.Before();
        AnotherStationWrites(SettingsFile(), "PROGRAMM", "AdminPasswort", "4711");
        c.After();
        EXPECT_TRUE(SettingsHold("AdminPasswort=4711")) << c.Writer << "\n" << ReadSettings();
        EXPECT_TRUE(SettingsHold(c.Line)) << c.Writer << "\n" << ReadSettings();
    }
}

// A write that failed never reaches the file later: the value another station writes after
// it stays, is read here, and the next write of this station keeps it.
TEST_F(VXLIB_INITest, FailedWriteNeverReachesTheFileLater)
{
    const std::string moved = ConfigDir() + ".weg";
    const struct {
        const char* Why;
        std::function<void()> Fail;
        std::function<void()> Heal;
    } cases[] = {
        {"read-only file", [&] { ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0); },
            [&] { ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0); }},
        {"settings folder gone for a while", [&] { ASSERT_TRUE(platform::RenameFile(ConfigDir(), moved)); },
            [&] { ASSERT_TRUE(platform::RenameFile(moved, ConfigDir())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        FreeMainIniFile();
        WriteSettings("[PROGRAMM]\r\nAdminPasswort=alt\r\n");
        EXPECT_EQ(IniReadString("Programm", "AdminPasswort", ""), "alt");
        c.Fail();
        EXPECT_FALSE(IniWriteString("Programm", "AdminPasswort", "eigen"));
        EXPECT_EQ(IniReadString("Programm", "AdminPasswort", ""), "alt") << "the failed write is undone";
        c.Heal();
        AnotherStationWrites(SettingsFile(), "PROGRAMM", "AdminPasswort", "fremd");
        EXPECT_EQ(IniReadString("Programm", "AdminPasswort", ""), "fremd");
        EXPECT_TRUE(IniWriteString("Programm", "Anderes", "1"));
        FlushIni();
        EXPECT_TRUE(SettingsHold("AdminPasswort=fremd")) << ReadSettings();
        EXPECT_TRUE(SettingsHold("Anderes=1"));
    }
}

// A settings file without write permission stays as it is, for the superuser too: writes
// report failure, a default's write-back waits in memory, and the flush says it failed. The
// lock file keeps the permissions the file had while it could be written, so that its writers
// can go on locking it when it can be written again.
TEST_F(VXLIB_INITest, ReadOnlySettingsFileStaysAsItIs)
{
    const std::string lockFile = SettingsFile() + ".lock";
    EXPECT_TRUE(IniWriteString("Werte", "Eigene", "1"));
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0666), 0);
    EXPECT_TRUE(IniWriteString("Werte", "Eigene", "2"));
    struct stat st { };
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0);
    const std::string before = ReadSettings();
    EXPECT_FALSE(IniWriteString("Werte", "Eigene", "3"));
    EXPECT_FALSE(IniWriteInteger("Werte", "Neu", 4));
    EXPECT_EQ(IniReadInteger("Werte", "Fehlt", 5), 5);
    Prompts().ExpectMessageBox("Fehler beim Schliessen von " + SettingsFile(), platform::mrOk);
    FlushIni();
    EXPECT_EQ(ReadSettings(), before);
    ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "the lock file lost no permission";

    // Writable again: the next write takes the default along, not the writes that failed.
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0);
    EXPECT_TRUE(IniWriteString("Werte", "Andere", "6"));
    EXPECT_TRUE(SettingsHold("Eigene=2"));
    EXPECT_TRUE(SettingsHold("Fehlt=5"));
    EXPECT_FALSE(SettingsHold("Neu=4"));
}

// A link in the lock file's place still locks, but the file it points to, outside the settings
// folder, keeps its mode.
TEST_F(VXLIB_INITest, ALinkedLockFileLeavesWhatItPointsTo)
{
    const std::string lockFile = SettingsFile() + ".lock";
    const std::string outside = Root() + "/outside.txt";
    ASSERT_TRUE(platform::DeleteFile(lockFile) || !platform::FileExists(lockFile));
    ASSERT_TRUE(testsupport::WriteFileBytes(outside, "x"));
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(outside.c_str(), lockFile.c_str()), 0);
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0666), 0);
    EXPECT_TRUE(IniWriteString("Werte", "Eigene", "1"));
    EXPECT_TRUE(SettingsHold("Eigene=1"));
    struct stat st { };
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Another writer that keeps the lock and never lets it go: a default's write-back does not wait
// for it, a write waits once and fails; later writes try once, until the lock is free again.
TEST_F(VXLIB_INITest, WritesDoNotWaitAgainForALockThatHangs)
{
    EXPECT_EQ(IniReadString("Werte", "Name", ""), "PRÜFSTAND");
    platform::TLockFile lock;
    ASSERT_TRUE(lock.TryAcquire(ConfigDir(), "KORVELIN.INI.lock"));
    // Lets the lock go a while after it was started, while a write that waited would still wait.
    const auto releaseLater = [&] {
        return std::thread([&] {
            platform::Sleep(2000);
            lock.Release();
        });
    };
    std::thread release = releaseLater();
    EXPECT_EQ(IniReadInteger("Werte", "Vorgabe", 7), 7);
    EXPECT_FALSE(SettingsHold("Vorgabe=7")) << "the write-back waited for the lock";
    release.join();
    ASSERT_TRUE(lock.TryAcquire(ConfigDir(), "KORVELIN.INI.lock"));

    EXPECT_FALSE(IniWriteString("Werte", "Erste", "1"));
    release = releaseLater();
    EXPECT_FALSE(IniWriteString("Werte", "Zweite", "2")) << "the write waited for the lock again";
    release.join();
    EXPECT_TRUE(IniWriteString("Werte", "Dritte", "3"));
    EXPECT_TRUE(SettingsHold("Dritte=3"));
    EXPECT_TRUE(SettingsHold("Vorgabe=7"));
    EXPECT_FALSE(SettingsHold("Erste=1"));
    EXPECT_FALSE(SettingsHold("Zweite=2"));
}

// The stored text of a key is what the file holds at this moment: another station's value at
// once, and not a default of this station's that waits in memory.
TEST_F(VXLIB_INITest, StoredStringIsWhatTheFileHoldsNow)
{
    EXPECT_EQ(IniReadStoredString("Werte", "Name"), "PRÜFSTAND");
    AnotherStationWrites(SettingsFile(), "WERTE", "Name", "Anderer");
    EXPECT_EQ(IniReadStoredString("werte", "Name"), "Anderer");
    DeferSettingsWrites(true);
    EXPECT_EQ(IniReadString("Werte", "Neu", "Vorgabe"), "Vorgabe");
    EXPECT_EQ(IniReadStoredString("Werte", "Neu"), std::nullopt);
    DeferSettingsWrites(false);
    EXPECT_EQ(IniReadStoredString("Werte", "Neu"), "Vorgabe");
}

TEST_F(VXLIB_INITest, ReadsSeeWhatAnotherStationWroteAndItsValueWins)
{
    EXPECT_EQ(IniReadString("Werte", "Name", ""), "PRÜFSTAND");
    AnotherStationWrites(SettingsFile(), "WERTE", "Name", "Anderer");
    EXPECT_EQ(IniReadString("Werte", "Name", ""), "Anderer");
    EXPECT_EQ(MainIniFile().ReadString("WERTE", "Name", ""), "Anderer");

    // A default this station read for a missing key waits in memory; the other station sets
    // the key meanwhile: its value stays.
    DeferSettingsWrites(true);
    EXPECT_EQ(IniReadInteger("Werte", "Takt", 10), 10);
    AnotherStationWrites(SettingsFile(), "WERTE", "Takt", "20");
    FlushIni();
    DeferSettingsWrites(false);
    EXPECT_TRUE(SettingsHold("Takt=20"));
    EXPECT_FALSE(SettingsHold("Takt=10"));
}

TEST_F(VXLIB_INITest, WriteWaitsForTheLockOfAnotherWriter)
{
    // Another writer holds the lock while it reads, changes and writes the file.
    EXPECT_EQ(IniReadString("Werte", "Name", ""), "PRÜFSTAND");
    platform::TLockFile lock;
    ASSERT_TRUE(lock.TryAcquire(ConfigDir(), "KORVELIN.INI.lock"));
    platform::TMemIniFile other(SettingsFile());
    std::atomic<bool> written {false};
    std::thread writer([&] {
        platform::Sleep(300);
        other.WriteString("PROGRAMM", "AdminPasswort", "4711");
        other.UpdateFile();
        written = true;
        lock.Release();
    });
    EXPECT_TRUE(IniWriteString("Werte", "Eigene", "1"));
    EXPECT_TRUE(written) << "the write went ahead beside the other writer";
    writer.join();
    EXPECT_TRUE(SettingsHold("AdminPasswort=4711"));
    EXPECT_TRUE(SettingsHold("Eigene=1"));
}

TEST_F(VXLIB_INITest, StationsWritingAtOnceLoseNothing)
{
    EXPECT_EQ(IniReadString("Werte", "Name", ""), "PRÜFSTAND");
    constexpr int Stations = 3;
    constexpr int Writes = 20;
    std::vector<pid_t> children;
    for (int station = 0; station < Stations; ++station) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < Writes; ++i)
                ok = IniWriteInteger("Station" + std::to_string(station), "Wert" + std::to_string(i), i) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    platform::TMemIniFile file(SettingsFile());
    for (int station = 0; station < Stations; ++station)
        for (int i = 0; i < Writes; ++i)
            EXPECT_EQ(file.ReadInteger("STATION" + std::to_string(station), "Wert" + std::to_string(i), -1), i)
                << station << " " << i;
    EXPECT_EQ(file.ReadString("WERTE", "Name", ""), "PRÜFSTAND");
}

TEST_F(VXLIB_INITest, ExpandPathReplacesFolderPlaceholders)
{
    EXPECT_EQ(ExpandPath("$Datapath\\test.csv"), DataPath + "\\TEST.CSV");
    EXPECT_EQ(ExpandPath("ohne Platzhalter\\x"), "ohne Platzhalter\\x");
    EXPECT_EQ(ExpandPath("$Unbekannt\\x"), "$UNBEKANNT\\X");
    // The longest placeholder first: $WINDOWS comes before $WINDOWSSYSTEM and $WINDOWSTEMP in
    // the store's order, and on this system it is empty.
    SetVariable("SystemPath.Windows", "", true, 0);
    SetVariable("SystemPath.WindowsSystem", "/sys", true, 0);
    SetVariable("SystemPath.WindowsTemp", "/tmp", true, 0);
    EXPECT_EQ(ExpandPath("$WindowsTemp\\x"), "/tmp\\X");
    EXPECT_EQ(ExpandPath("$WindowsSystem\\x"), "/sys\\X");
    SetVariable("SystemPath.Windows", "C:\\Win", true, 0);
    EXPECT_EQ(ExpandPath("$Windows\\$WindowsSystem"), "C:\\Win\\/SYS") << "an earlier value is upper-cased";
    // A value holding its own placeholder would be replaced without end: refused.
    SetVariable("PATH.Schleife", "$Schleife\\a", true, 0);
    EXPECT_THROW(ExpandPath("$Schleife"), EReplaceEndless);
    EXPECT_EQ(ExpandSettingsPath("$temppath\\Datei.TXT"), TempPath + "/DATEI.TXT");
    ASSERT_TRUE(testsupport::WriteFileBytes(TempPath + "/Datei.txt", "x"));
    EXPECT_EQ(ExpandSettingsPath("$temppath\\Datei.TXT"), TempPath + "/Datei.txt");
}

TEST_F(VXLIB_INITest, PathReadsExpandAndCreateFolders)
{
    ASSERT_TRUE(IniWriteString("Export", "Ziel", "$AppPath\\Ausgabe\\Neu"));
    const std::string path = IniReadPath("Export", "Ziel", "", true);
    EXPECT_EQ(path, StationDir() + "/AUSGABE/NEU");
    EXPECT_TRUE(platform::DirectoryExists(path));
    EXPECT_EQ(IniReadExpandedString("Export", "Ziel", ""), StationDir() + "\\AUSGABE\\NEU");
    EXPECT_EQ(IniReadPath("Export", "Standard", StationDir() + "/Std", false), StationDir() + "/Std");
    EXPECT_TRUE(SettingsHold("Standard=" + StationDir() + "/Std"));
}

TEST_F(VXLIB_INITest, VariablesAreOneNameWhateverTheCase)
{
    SetVariable("Maßeinheit.bar", 2, false, 1);
    SetVariable("MAßEINHEIT.BAR", 3, true, 4);
    SetVariable("maßeinheit.BAR", 5, true, 6);
    const TVarObject* variable = FindVariable("MAßEINHEIT.BAR");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->Value.AsInteger(), 5);
    EXPECT_EQ(variable->Tag, 6);
    EXPECT_FALSE(variable->FromIni) << "SetVariable keeps the flag of the first registration";
    EXPECT_EQ(VariableStore()[VariableStore().IndexOf("maßeinheit.bar")], "Maßeinheit.bar");
}

TEST_F(VXLIB_INITest, ReadsOnTheCallersFile)
{
    EXPECT_EQ(IniReadStringOf(nullptr, "A", "B", "def"), "def");
    EXPECT_EQ(IniReadIntegerOf(nullptr, "A", "B", 4), 4);

    const std::string name = Root() + "/eigene.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(name, "[ABSCHNITT]\r\nText=Wert\r\nZahl=x\r\n"));
    platform::TMemIniFile file(name);
    EXPECT_EQ(IniReadStringOf(&file, "Abschnitt", "Text", ""), "Wert");
    EXPECT_EQ(IniReadStringOf(&file, "Abschnitt", "Fehlt", "neu"), "neu");
    EXPECT_EQ(IniReadIntegerOf(&file, "Abschnitt", "Zahl", 8), 8);
    EXPECT_EQ(testsupport::ReadFileBytes(name), "[ABSCHNITT]\r\nText=Wert\r\nZahl=8\r\nFehlt=neu\r\n\r\n");
    EXPECT_EQ(FindVariable("ABSCHNITT.Text"), nullptr);
}

TEST_F(VXLIB_INITest, RightsAndDemoMode)
{
    struct {
        const char* Rights;
        std::vector<std::string> Asked;
        bool Expected;
    } cases[] = {
        {"Admin=ja", {"Planen"}, true},
        {"Planen=1\rMessen=0", {"Planen"}, true},
        {"Planen=1\rMessen=0", {"Planen", "Messen"}, false},
        {"Planen=1\rMessen=0", {}, true},
        {"planen=Wahr", {"Planen"}, true},
        {"Planen= 1", {"Planen"}, false},
        {"", {"Loeschen"}, false},
    };
    for (const auto& c : cases) {
        RightsList().SetText(c.Rights);
        EXPECT_EQ(HasRight(c.Asked), c.Expected) << c.Rights;
    }

    RightsList().Clear();
    EXPECT_TRUE(IniWriteBool("Programm", "Demobetrieb", true));
    EXPECT_TRUE(HasRight({"Admin"}));
    EXPECT_EQ(CurrentUser.Name, "DEMO");
    EXPECT_EQ(FindVariable("USER.Fullname")->Value.AsString(), "STANDARDBENUTZER");
}

TEST_F(VXLIB_INITest, ProfileFolderFollowsTheProfileName)
{
    CurrentUser.Profil = "Müller-A";
    EXPECT_EQ(GetProfilePath(), ConfigDir() + "/MUELLERA");
    EXPECT_TRUE(platform::DirectoryExists(ConfigDir() + "/MUELLERA"));
    CurrentUser.Profil.clear();
    EXPECT_EQ(GetProfilePath(), ConfigDir() + "/Standard");
    CurrentUser.Profil = "standard";
    EXPECT_EQ(GetProfilePath(), ConfigDir() + "/Standard") << "an existing folder in another case is taken";
    for (const char* nothingLeft : {"***", "<alt>", " "}) {
        CurrentUser.Profil = nothingLeft;
        EXPECT_EQ(GetProfilePath(), ConfigDir() + "/Standard") << nothingLeft;
    }
}

int messagesProcessed = 0;

TEST_F(VXLIB_INITest, WaitsProcessMessagesAndRunTheirTimeAlsoWhileTheProgramEnds)
{
    messagesProcessed = 0;
    platform::SetProcessMessagesHook([] { ++messagesProcessed; });
    DelayMs(0);
    EXPECT_EQ(messagesProcessed, 0);
    DelayMs(1);
    EXPECT_GE(messagesProcessed, 1);

    platform::SetProcessMessagesHook([] {
        ++messagesProcessed;
        platform::SetProgramEnding(true);
    });
    messagesProcessed = 0;
    const std::uint64_t start = platform::GetTickCount64();
    DelayMs(40);
    EXPECT_GE(platform::GetTickCount64() - start, 40U);
    EXPECT_GT(messagesProcessed, 1);
    platform::SetProcessMessagesHook(nullptr);
}

TEST_F(VXLIB_INITest, ExternalProgramsAreListedWhenSwitchedOn)
{
    EXPECT_EQ(ExternalPrograms, nullptr);
    ASSERT_TRUE(IniWriteBool("PROGRAMM", "UseExterneProgramme", true));
    InitPaths();
    ASSERT_NE(ExternalPrograms, nullptr);
    ASSERT_EQ(ExternalPrograms->Count(), 4);
    EXPECT_EQ(ExternalPrograms->Names(0), "MS-Word");
    EXPECT_EQ(ExternalPrograms->Values("MS-EXCEL_PATH"), "C:\\Programme\\Microsoft Office\\Office");
}

} // namespace
