#include "lib/VXInit.h"

#include <gtest/gtest.h>

#include "PrvVersion.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace vxlib;
using testsupport::Prompts;

namespace {

class VXInitTest : public libtest::TStartupTest {
protected:
    // The hand-written settings file of a first start, with @ROOT@ for the temporary folder.
    std::string GoldenSettings() const
    {
        const std::string golden = testsupport::SourceTree() + "/tests/lib/data/KORVELIN_first_start.INI";
        const std::string text = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(golden));
        EXPECT_FALSE(text.empty()) << golden;
        return platform::Utf8ToCp1252(
            platform::StringReplace(text, "@ROOT@", Root(), platform::rfReplaceAll));
    }

    std::string VariableText(const char* name) const
    {
        const TVarObject* variable = FindVariable(name);
        return variable ? platform::VarToStr(variable->Value) : std::string("<missing>");
    }
};

TEST_F(VXInitTest, FirstStartWritesTheDefaultSettingsAndCreatesTheFolders)
{
    ASSERT_TRUE(Start());

    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), GoldenSettings());
    EXPECT_FALSE(MainIniFileLoaded()) << "start-up ends by writing and dropping the image";

    EXPECT_EQ(ProgramName, "PRV450");
    EXPECT_EQ(AppPath, StationDir());
    EXPECT_EQ(VXSOFTPath, Root() + "/Prüfstand");
    EXPECT_EQ(ConfigPath, ConfigDir());
    EXPECT_EQ(IniFileName, SettingsFile());
    for (const std::string* folder : {&DataPath, &ExportPath, &CommonFilePath, &CommonAppPath, &HelpPath,
             &ReportsPath, &ScriptsPath, &TempPath, &DefaultsPath, &ResourcePath, &RamdiskPath, &ArchivPath})
        EXPECT_TRUE(platform::DirectoryExists(*folder)) << *folder;
    EXPECT_EQ(CommonAppPath, Root() + "/Prüfstand/Gemeinsame Dateien/PRV450");

    EXPECT_EQ(platform::FormatSettings().ThousandSeparator, '\0');
    EXPECT_EQ(platform::FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(platform::FormatSettings().ListSeparator, ';');
    EXPECT_TRUE(LocalizedBoolean);
    EXPECT_EQ(CsvExtension, ".csv");
    EXPECT_EQ(CustomerInfo, "");
    EXPECT_EQ(ScreenWidthMax, 1280);

    EXPECT_EQ(VariableText("PROGRAMM.AppName"), Root() + "/bin/PRV450");
    EXPECT_EQ(VariableText("path.datapath"), DataPath);
    EXPECT_EQ(VariableText("PATH.AppPath"), StationDir());
    EXPECT_EQ(VariableText("SystemPath.Current"), StationDir());
    EXPECT_EQ(VariableText("PROGRAMM.Buildinfo"),
        "build " + std::string(PRV_VERSION_TEXT) + "." + std::to_string(PRV_BUILD_NUMBER));
    EXPECT_EQ(VariableText("PROGRAMM.produkname"), "PRV450");
    EXPECT_EQ(VariableText("USER.Profil"), "STANDARD");
    EXPECT_EQ(VariableText("PROGRAMM.Hintdauer"), "5000");
    EXPECT_EQ(FindVariable("SystemPath.Windows")->Value.AsString(), "");

    // Booleans read after start-up are written in the localized words.
    EXPECT_FALSE(CheckDemoMode());
    EXPECT_NE(ReadSettings().find("Localized_Boolean=true\r\nDemobetrieb=nein\r\n"), std::string::npos);
}

TEST_F(VXInitTest, SecondStartWithoutParametersIsRefused)
{
    // Another instance, as a running program holds it.
    platform::TFileHandle running;
    ASSERT_TRUE(running.Open(InstanceLock(), platform::TFileAccess::ReadWrite,
        platform::TFileShare::ReadWrite, platform::TFileCreation::OpenAlways));
    ASSERT_TRUE(running.LockFile(false));

    Prompts().ExpectMessageBox("PRV450 läuft bereits auf diesem Rechner", platform::mrOk);
    EXPECT_FALSE(Start());
    EXPECT_FALSE(platform::DirectoryExists(ConfigDir())) << "the refused start touched the station";
    VXDone();

    // A start with a parameter runs beside it, and counts as running itself.
    ASSERT_TRUE(Start({"auto"}));
    running.Close();
    platform::TFileHandle third;
    ASSERT_TRUE(third.Open(InstanceLock(), platform::TFileAccess::ReadWrite,
        platform::TFileShare::ReadWrite, platform::TFileCreation::OpenAlways));
    EXPECT_FALSE(third.LockFile(true));
    third.Close();
    VXDone();

    // A run that has ended, in whatever way, leaves the next start free.
    EXPECT_TRUE(Start());
}

// A start with a parameter while another start is checking the lock (and holds it exclusively
// for that moment) waits for the check to end and then holds the lock itself, so that a later
// start without parameters is refused, whether the other start runs on or ends.
TEST_F(VXInitTest, StartDuringAnotherStartsCheckHoldsTheLock)
{
    using TCheckEnds = std::function<bool(platform::TFileHandle&)>;
    const std::vector<std::pair<const char*, TCheckEnds>> checks {
        {"runs on", [](platform::TFileHandle& lock) { return lock.LockFile(false); }},
        {"ends", [](platform::TFileHandle& lock) { return lock.UnlockFile(); }},
    };
    for (const auto& [what, checkEnds] : checks) {
        SCOPED_TRACE(what);
        platform::TFileHandle checking;
        ASSERT_TRUE(checking.Open(InstanceLock(), platform::TFileAccess::ReadWrite,
            platform::TFileShare::ReadWrite, platform::TFileCreation::OpenAlways));
        ASSERT_TRUE(checking.LockFile(true));
        std::thread other([&, &checkEnds = checkEnds] {
            platform::Sleep(300);
            EXPECT_TRUE(checkEnds(checking));
        });
        EXPECT_TRUE(Start({"auto"}));
        other.join();
        checking.Close();

        platform::TFileHandle later;
        ASSERT_TRUE(later.Open(InstanceLock(), platform::TFileAccess::ReadWrite,
            platform::TFileShare::ReadWrite, platform::TFileCreation::OpenAlways));
        EXPECT_FALSE(later.LockFile(true)) << "the start holds no lock";
        later.Close();
        VXDone();
    }
}

// A second copy is refused on the whole machine, also when started from another station
// folder; a run killed while it holds the lock leaves the next start free.
TEST_F(VXInitTest, ASecondCopyFromAnotherFolderIsRefusedUntilTheFirstEnds)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other run: a station of its own, started as the program starts, then waiting.
        vxlib::TStartupParams other = Params();
        other.WorkingDir = Root() + "/Andere Station/PRV450";
        const bool started = platform::ForceDirectories(other.WorkingDir) && VXInit(other);
        const char answer = started ? '1' : '0';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, '1');

    EXPECT_TRUE(platform::FileExists(Root() + "/Andere Station/PRV450/Config/KORVELIN.INI"));

    Prompts().ExpectMessageBox("PRV450 läuft bereits auf diesem Rechner", platform::mrOk);
    EXPECT_FALSE(Start());
    EXPECT_FALSE(platform::DirectoryExists(ConfigDir()));
    VXDone();

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(Start());
}

TEST_F(VXInitTest, StartPathOnTheDesktopIsRefused)
{
    vxlib::TStartupParams params = Params();
    params.WorkingDir = Root() + "/home/x/Desktop/PRV";
    platform::ForceDirectories(params.WorkingDir);
    Prompts().ExpectMessageBox("Startpfad (Desktop) nicht erlaubt", platform::mrOk);
    EXPECT_FALSE(VXInit(params));
    EXPECT_FALSE(platform::DirectoryExists(params.WorkingDir + "/Config"));
    VXDone();

    params.WorkingDir = Root() + "/home/x/desktop/PRV";
    platform::ForceDirectories(params.WorkingDir);
    EXPECT_TRUE(VXInit(params));
}

TEST_F(VXInitTest, ProgramNameAndFolderFromTheProgramFile)
{
    // Started from the root: the program file's folder is the base folder.
    vxlib::TStartupParams params = Params();
    params.ProgramFile = Root() + "/Werk/Prüf-Stand 2.exe";
    params.WorkingDir = "/";
    platform::ForceDirectories(Root() + "/Werk");
    ASSERT_TRUE(VXInit(params));
    EXPECT_EQ(ProgramName, "PRUEFSTAND2");
    EXPECT_EQ(AppPath, Root() + "/Werk");
    EXPECT_EQ(VXSOFTPath, Root());
    EXPECT_TRUE(platform::FileExists(Root() + "/PRUEFSTAND2.lock"));
    EXPECT_EQ(CommonAppPath, Root() + "/Gemeinsame Dateien/PRUEFSTAND2");

    const char* argv[] = {"prv450", "auto", "x"};
    const TStartupParams fromCommandLine = CommandLineParams(3, argv);
    EXPECT_EQ(fromCommandLine.Parameters, (std::vector<std::string> {"auto", "x"}));
    EXPECT_TRUE(fromCommandLine.ProgramFile.empty()) << "the running program's file is taken";
    EXPECT_EQ(fromCommandLine.Version.Build, PRV_BUILD_NUMBER);
    EXPECT_TRUE(fromCommandLine.InstanceLockFolder.empty()) << "the machine's lock folder";
    EXPECT_TRUE(platform::DirectoryExists(MachineLockFolder()));
}

// A folder on another machine ("\\server\share\..." or "//server/share/..."; here the server is
// named like the temporary folder, so that a mistake shows as a local folder there) is read as
// it is and never created, neither from the settings nor as the configuration folder of a
// program started from a share.
TEST_F(VXInitTest, NetworkFoldersAreReadButNeverCreated)
{
    const std::string share = "/" + Root() + "/Netz"; // "//tmp/.../Netz"
    WriteSettings("[PATH]\r\nExportpath=" + platform::StringReplace(share, "/", "\\", platform::rfReplaceAll)
        + "\\Export\r\nArchivpath=" + share + "/Archiv\r\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(ExportPath, share + "/Export");
    EXPECT_EQ(ArchivPath, share + "/Archiv");
    EXPECT_TRUE(platform::DirectoryExists(DataPath));
    EXPECT_FALSE(platform::DirectoryExists(Root() + "/Netz"));
    VXDone();

    vxlib::TStartupParams params = Params();
    params.ProgramFile = share + "/PRV450";
    params.WorkingDir = "/";
    // Here the share cannot be reached: its settings file cannot be written.
    Prompts().ExpectContaining(
        platform::TPromptKind::MessageBox, "Fehler beim Schliessen von " + share + "/Config/", platform::mrOk);
    VXInit(params);
    EXPECT_EQ(AppPath, share);
    EXPECT_EQ(ConfigPath, share + "/Config");
    EXPECT_FALSE(platform::DirectoryExists(Root() + "/Netz"));
}

TEST_F(VXInitTest, ExistingSettingsAreKeptAndFoundWithoutRegardToCase)
{
    WriteSettings("; Kommentar\r\n[Programm]\r\nDebugModus=ja\r\nCSV_Trennzeichen_Wert=9\r\n"
                  "CSV_Kommazeichen_Wert=46\r\nKundenProgrammHeader=Kunde Ä\r\n"
                  "[path]\r\nDatapath=$AppPath\\Daten\r\n",
        "korvelin.ini");
    ASSERT_TRUE(Start());
    EXPECT_EQ(IniFileName, ConfigDir() + "/korvelin.ini");
    EXPECT_TRUE(DebugMode);
    EXPECT_EQ(platform::FormatSettings().ListSeparator, '\t');
    EXPECT_EQ(platform::FormatSettings().DecimalSeparator, '.');
    EXPECT_EQ(CustomerInfo, "Kunde Ä");
    EXPECT_EQ(DataPath, StationDir() + "/DATEN");
    EXPECT_TRUE(platform::DirectoryExists(DataPath));

    const std::string text = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(IniFileName));
    EXPECT_EQ(text.find("Kommentar"), std::string::npos) << "comments vanish at the next write";
    EXPECT_NE(text.find("[Programm]\r\nDebugModus=ja\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Datapath=$AppPath\\Daten\r\n"), std::string::npos) << text;
    // The decimal point holds for every float default read after it.
    EXPECT_DOUBLE_EQ(IniReadFloat("Messung", "Faktor", 0, 1.5), 1.5);
    EXPECT_NE(platform::Cp1252ToUtf8(testsupport::ReadFileBytes(IniFileName)).find("Faktor=1.5\r\n"),
        std::string::npos);
}

// Word texts that are no true words ("oui", "vrai") leave every switch as it was written: the
// defaults of this start, a switch the settings dialog stores, the switches of the next start,
// read before the word texts (DebugModus) and after them, and the language switch itself.
TEST_F(VXInitTest, SwitchesKeepTheirValuesWhateverTheWordTexts)
{
    WriteSettings("[String_Constants]\r\nWahr_String=oui\r\nFalsch_String=non\r\n"
                  "True_String=vrai\r\nFalse_String=faux\r\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(LocalizedBoolean);
    for (int read = 0; read < 2; ++read)
        EXPECT_TRUE(IniReadBool("Programm", "DatensichernbeiProgrammende", true)) << read;
    ASSERT_TRUE(IniWriteBool("Programm", "Debugmodus", true));
    ASSERT_TRUE(IniWriteBool("Export", "Export_TXT", false));
    VXDone();

    // A new process starts with the built-in words.
    FalschWahrWords = {"nein", "ja"};
    FalseTrueWords = {"false", "true"};
    LocalizedBoolean = false;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(DebugMode);
    EXPECT_TRUE(LocalizedBoolean);
    EXPECT_TRUE(IniReadBool("Programm", "DatensichernbeiProgrammende", false));
    EXPECT_FALSE(IniReadBool("Export", "Export_TXT", true));
}

// A folder that holds its own placeholder, or one of a folder that has no value yet when it is
// read (a folder read after it, a system folder), ends the start with a message naming the
// setting, before any folder of it is made; one read before it is expanded.
TEST_F(VXInitTest, FolderNamingItselfOrALaterFolderIsRefused)
{
    const std::string selbst = "Pfadeinstellung verweist auf sich selbst:<BR>";
    const std::string spaeter = "Pfadeinstellung verweist auf einen erst danach gelesenen Ordner:<BR>";
    const struct {
        const char* Zeilen; // of [PATH]
        std::string Meldung;
    } faelle[] = {
        {"Datapath=$Datapath\\x\r\n", selbst + "[PATH] Datapath=$Datapath\\x"},
        {"Datapath=$Exportpath\\x\r\nExportpath=$datapath\\y\r\n", spaeter + "[PATH] Datapath=$Exportpath\\x"},
        {"Helppath=$ARCHIVPATH\\h\r\n", spaeter + "[PATH] Helppath=$ARCHIVPATH\\h"},
        {"Temppath=$Current\\t\r\n", spaeter + "[PATH] Temppath=$Current\\t"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Zeilen);
        WriteSettings(std::string("[PATH]\r\n") + fall.Zeilen);
        Prompts().ExpectMessageBox(fall.Meldung, platform::mrOk);
        EXPECT_FALSE(Start());
        VXDone();
    }
    for (const char* ordner : {"$DATAPATH", "$EXPORTPATH", "$ARCHIVPATH", "$CURRENT"})
        EXPECT_FALSE(platform::DirectoryExists(StationDir() + "/" + ordner)) << ordner;

    WriteSettings("[PATH]\r\nDatapath=$AppPath\\Daten\r\nArchivpath=$Datapath\\Archiv\r\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(ArchivPath, StationDir() + "/DATEN/ARCHIV");
    EXPECT_TRUE(platform::DirectoryExists(ArchivPath));
}

// The CSV extension is given with its dot or without; an empty one means none.
TEST_F(VXInitTest, CsvExtensionWithOrWithoutItsDot)
{
    for (const auto& [wert, erweiterung] : {std::pair {"csv", ".csv"}, std::pair {".csv", ".csv"},
             std::pair {"txt", ".txt"}, std::pair {"", ""}}) {
        SCOPED_TRACE(wert);
        WriteSettings(std::string("[Programm]\r\nCSV_Dateierweiterung=") + wert + "\r\n");
        ASSERT_TRUE(Start());
        EXPECT_EQ(CsvExtension, erweiterung);
        VXDone();
    }
}

// Separators with which curve files and stored values could not be read back as written end
// the start with a message that names both settings.
TEST_F(VXInitTest, SeparatorsThatNumbersCannotBeReadBackWithAreRefused)
{
    const struct {
        const char* Zeilen; // of [Programm]
        const char* Meldung;
    } faelle[] = {
        // The two codes swapped.
        {"CSV_Trennzeichen_Wert=44\r\nCSV_Kommazeichen_Wert=59\r\n",
            "Unzulässige Trennzeichen in [Programm]:<BR>CSV_Trennzeichen_Wert=44, CSV_Kommazeichen_Wert=59<BR>"
            "Das Dezimalzeichen ist weder Punkt noch Komma."},
        {"CSV_Trennzeichen_Wert=45\r\nCSV_Kommazeichen_Wert=46\r\n",
            "Unzulässige Trennzeichen in [Programm]:<BR>CSV_Trennzeichen_Wert=45, CSV_Kommazeichen_Wert=46<BR>"
            "Das Listentrennzeichen ist eine Ziffer, ein Minuszeichen oder ein Zeilenende."},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Zeilen);
        platform::FormatSettings() = platform::TFormatSettings::Default();
        WriteSettings(std::string("[Programm]\r\n") + fall.Zeilen);
        Prompts().ExpectMessageBox(fall.Meldung, platform::mrOk);
        EXPECT_FALSE(Start());
        VXDone();
    }
    // A list separator that is the decimal character too is taken: curve files tell the two
    // apart by their fixed decimals.
    for (const char* kommazeichen : {"46", "44"}) {
        SCOPED_TRACE(kommazeichen);
        platform::FormatSettings() = platform::TFormatSettings::Default();
        WriteSettings(std::string("[Programm]\r\nCSV_Trennzeichen_Wert=44\r\nCSV_Kommazeichen_Wert=") + kommazeichen + "\r\n");
        ASSERT_TRUE(Start());
        EXPECT_EQ(platform::FormatSettings().ListSeparator, ',');
        EXPECT_EQ(platform::FormatSettings().DecimalSeparator, kommazeichen[1] == '6' ? '.' : ',');
        VXDone();
    }
    platform::FormatSettings() = platform::TFormatSettings::Default();
}

TEST_F(VXInitTest, UpdateFileIsArchivedAndMerged)
{
    WriteSettings("[PROGRAMM]\r\nDebugModus=false\r\n");
    WriteSettings("[PROGRAMM]\r\nDebugModus=true\r\n[Neu]\r\nText=äöü\r\nohne Gleichheitszeichen\r\n"
                  "=leer\r\n[]\r\nVerloren=1\r\n",
        "UPDATE.INI");
    const std::string update = testsupport::ReadFileBytes(ConfigDir() + "/UPDATE.INI");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(DebugMode);
    EXPECT_FALSE(platform::FileExists(ConfigDir() + "/UPDATE.INI"));
    EXPECT_EQ(testsupport::ReadFileBytes(ConfigDir() + "/UPDATES/Update_001.INI"), update);
    EXPECT_EQ(IniReadString("NEU", "Text", ""), "äöü");
    EXPECT_EQ(ReadSettings().find("Verloren"), std::string::npos);

    // The next update is merged at the next access and takes the next number; blanks around
    // "=" make a key of their own, so the first DebugModus line still wins.
    WriteSettings("[PROGRAMM]\r\nDebugModus = false\r\n", "update.ini");
    EXPECT_TRUE(IniReadBool("PROGRAMM", "DebugModus", false));
    EXPECT_TRUE(platform::FileExists(ConfigDir() + "/UPDATES/Update_002.INI"));
    EXPECT_NE(ReadSettings().find("DebugModus=true\r\n"), std::string::npos);
    EXPECT_NE(ReadSettings().find("DebugModus = false\r\n"), std::string::npos);

    // The first free number is taken.
    ASSERT_TRUE(platform::DeleteFile(ConfigDir() + "/UPDATES/Update_001.INI"));
    WriteSettings("[PROGRAMM]\r\nTestmodus=ja\r\n", "UPDATE.INI");
    EXPECT_TRUE(IniReadBool("PROGRAMM", "Testmodus", false));
    EXPECT_TRUE(platform::FileExists(ConfigDir() + "/UPDATES/Update_001.INI"));
}

TEST_F(VXInitTest, UpdateThatCannotBeMergedStaysForTheNextStart)
{
    ASSERT_TRUE(Start());
    // The settings file turns into a folder: it can be neither read nor written.
    ASSERT_TRUE(platform::DeleteFile(SettingsFile()));
    platform::ForceDirectories(SettingsFile());
    WriteSettings("[PROGRAMM]\r\nProjekt=Neu\r\n", "UPDATE.INI");
    Prompts().ExpectMessageBox("Fehler beim Öffnen von " + SettingsFile(), platform::mrOk);
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "_");
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "_") << "tried, and reported, once per run";
    EXPECT_TRUE(platform::FileExists(ConfigDir() + "/UPDATE.INI"));
    EXPECT_FALSE(platform::FileExists(ConfigDir() + "/UPDATES/Update_001.INI"));
    VXDone();

    ASSERT_TRUE(platform::RemoveDir(SettingsFile()));
    ASSERT_TRUE(Start());
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "Neu");
    EXPECT_FALSE(platform::FileExists(ConfigDir() + "/UPDATE.INI"));
    EXPECT_TRUE(platform::FileExists(ConfigDir() + "/UPDATES/Update_001.INI"));
}

// An update file that cannot be read is reported once, by its own name, and the settings are
// read as they stand; once it has changed it is tried again.
TEST_F(VXInitTest, UnreadableUpdateFileIsReportedOnceByItsName)
{
    const std::string update = ConfigDir() + "/UPDATE.INI";
    using TMake = std::function<bool(const std::string&)>;
    const std::vector<std::pair<const char*, TMake>> unreadable {
        {"link to nowhere", [&](const std::string& name) {
             return ::symlink((Root() + "/nirgends").c_str(), name.c_str()) == 0;
         }},
        {"FIFO", [](const std::string& name) { return ::mkfifo(name.c_str(), 0644) == 0; }},
        {"beyond the size bound", [](const std::string& name) {
             return testsupport::WriteFileBytes(name, "[WERTE]\r\nName=gross\r\n")
                 && ::truncate(name.c_str(), platform::MaxFileBytes + 1) == 0;
         }},
    };
    for (const auto& [what, make] : unreadable) {
        SCOPED_TRACE(what);
        WriteSettings("[WERTE]\r\nName=x\r\n");
        ASSERT_TRUE(make(update));
        Prompts().ExpectMessageBox("Fehler beim Öffnen von " + update, platform::mrOk);
        ASSERT_TRUE(Start());
        for (int read = 0; read < 3; ++read)
            EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "x");
        EXPECT_TRUE(IniWriteString("WERTE", "Name", "y"));
        EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "y");

        // Another unreadable one in its place is reported again; a readable one is merged.
        ASSERT_TRUE(make(update + ".neu"));
        ASSERT_TRUE(platform::RenameFile(update + ".neu", update, true));
        Prompts().ExpectMessageBox("Fehler beim Öffnen von " + update, platform::mrOk);
        EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "y");
        ASSERT_EQ(::unlink(update.c_str()), 0);
        WriteSettings("[WERTE]\r\nName=neu\r\n", "UPDATE.INI");
        EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "neu");
        EXPECT_FALSE(platform::FileExists(update));
        VXDone();
        platform::DeleteFile(ConfigDir() + "/UPDATES/Update_001.INI");
    }
}

// A settings file that turns unreadable while the program runs is reported once for each
// version of it; the settings go on as they were loaded.
TEST_F(VXInitTest, UnreadableSettingsFileIsReportedOncePerVersion)
{
    WriteSettings("[WERTE]\r\nName=x\r\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "x");
    ASSERT_TRUE(platform::DeleteFile(SettingsFile()));
    ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0644), 0);
    Prompts().ExpectMessageBox("Fehler beim Öffnen von " + SettingsFile(), platform::mrOk);
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "x");
    EXPECT_FALSE(IniWriteString("WERTE", "Name", "y"));
    EXPECT_EQ(IniReadString("WERTE", "Name", "_"), "x");
}

TEST_F(VXInitTest, UpdateFileWithoutArchiveCopyIsKeptAndMergedOnce)
{
    ASSERT_TRUE(Start());
    // Every archive number taken.
    platform::ForceDirectories(ConfigDir() + "/UPDATES");
    for (int n = 1; n <= 999; ++n)
        ASSERT_TRUE(
            testsupport::WriteFileBytes(ConfigDir() + "/UPDATES/Update_" + IntToStrZero(n, 3) + ".INI", ""));
    WriteSettings("[PROGRAMM]\r\nProjekt=Neu\r\n", "UPDATE.INI");

    Prompts().ExpectMessageBox("Update_001.INI bis Update_999.INI sind vergeben, keine Archivkopie von "
            + ConfigDir() + "/UPDATE.INI",
        platform::mrOk);
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "Neu");
    EXPECT_TRUE(platform::FileExists(ConfigDir() + "/UPDATE.INI")) << "no copy, so the update file stays";

    // Merged once per run: a later change is not overwritten by the same update again.
    EXPECT_TRUE(IniWriteString("PROGRAMM", "Projekt", "Eigenes"));
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "Eigenes");

    // A changed update file is merged again (and reported again).
    WriteSettings("[PROGRAMM]\r\nProjekt=Zweites\r\n", "UPDATE.INI");
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "keine Archivkopie", platform::mrOk);
    EXPECT_EQ(IniReadString("PROGRAMM", "Projekt", "_"), "Zweites");
}

} // namespace
