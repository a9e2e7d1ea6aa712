#include "app/core/uKurvendatei.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"
#include "platform/sys/FileSystem.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace prv;

namespace {

// Restores the process-wide separators.
class TFormatGuard {
public:
    ~TFormatGuard() { platform::FormatSettings() = FSaved; }

private:
    platform::TFormatSettings FSaved = platform::FormatSettings();
};

TSchussKanal Channel(std::vector<float> zeit, std::vector<float> wert, std::string einheit = "bar")
{
    TSchussKanal k;
    k.Aktiv = true;
    k.Einheit = std::move(einheit);
    k.Anz = static_cast<std::int32_t>(zeit.size());
    k.Zeit = std::move(zeit);
    k.Wert = std::move(wert);
    return k;
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const platform::TSearchRec& r : platform::FindEntries(folder, "*", platform::fkFiles))
        names.push_back(r.Name);
    return names;
}

} // namespace

TEST(Kurvendatei, LinesCarryTimeAndValueWithTheStationsSeparators)
{
    struct Case {
        float t;
        float v;
        TKurvenFormat format;
        const char* line;
    };
    const Case cases[] = {
        {-0.5f, 12.345678f, {',', ';'}, "-0,500000;12,34568;\r\n"},
        {-0.5f, 12.345678f, {'.', ','}, "-0.500000,12.34568,\r\n"},
        {0.0f, -0.000001f, {',', ';'}, "0,000000;0,00000;\r\n"}, // no minus on a zero
        {0.0078125f, 1e6f, {',', '\t'}, "0,007813\t1000000,00000\t\r\n"}, // a tie rounds away from 0
        {-0.5f, -2.0f, {',', ','}, "-0,500000,-2,00000,\r\n"}, // told apart by the fixed decimals
    };
    for (const Case& c : cases)
        EXPECT_EQ(KurvendateiText(Channel({c.t}, {c.v}), c.format), c.line);
    // Separators whose lines could not be read back as written.
    for (const TKurvenFormat format : {TKurvenFormat {';', ','}, TKurvenFormat {',', '-'}})
        EXPECT_THROW(KurvendateiText(Channel({0}, {0}), format), platform::EConvertError) << format.Dezimal << format.Liste;
}

// A file reads back as the samples that were written, whatever the list separator is when it
// is read: each line carries the separators it was written with.
TEST(Kurvendatei, FilesReadBackAsWrittenWhateverTheSeparatorIsNow)
{
    const TSchussKanal kanal = Channel({-0.5f, 0.0f, 0.25f}, {12.5f, -3.25f, 1000000.0f});
    std::vector<std::string> dateien;
    for (const TKurvenFormat format : {TKurvenFormat {',', ';'}, TKurvenFormat {'.', ','}, TKurvenFormat {',', '\t'},
             TKurvenFormat {',', '.'}, TKurvenFormat {'.', ' '}, TKurvenFormat {',', ','}, TKurvenFormat {'.', '.'}})
        dateien.push_back(KurvendateiText(kanal, format));
    // Written before the separators were checked: a decimal character that is neither point nor
    // comma.
    dateien.push_back("-0;500000,12;50000,\r\n0;000000,-3;25000,\r\n0;250000,1000000;00000,\r\n");
    for (const std::string& datei : dateien) {
        for (char jetzt : {';', ',', '\t', '.'}) {
            SCOPED_TRACE(datei.substr(0, 20) + " read with '" + jetzt + "'");
            std::vector<float> t;
            std::vector<float> v;
            std::string why;
            ASSERT_TRUE(LeseKurvendaten(datei, jetzt, t, v, why)) << why;
            EXPECT_EQ(t, kanal.Zeit);
            EXPECT_EQ(v, kanal.Wert);
        }
    }
}

TEST(Kurvendatei, NamesCarryFourDigitsAndRefuseLongerNumbers)
{
    EXPECT_EQ(KurvendateiName(12, 1), "Schuss_0012_K1.csv");
    EXPECT_EQ(KurvendateiName(9999, 4), "Schuss_9999_K4.csv");
    EXPECT_THROW(KurvendateiName(12345, 1), ESchussNrError);
    EXPECT_THROW(KurvendateiName(-1, 1), ESchussNrError);
}

// Folders are made with their parents, but in a network path ("//server/share/...") never the
// server or the share: one that is not there would become folders at the root of this machine.
TEST(Kurvendatei, FoldersAreMadeWithTheirParentsButNeverAServerOrShare)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(OrdnerAnlegen(dir / "Daten/Auftrag/"));
    EXPECT_TRUE(platform::DirectoryExists(dir / "Daten/Auftrag"));
    EXPECT_TRUE(OrdnerAnlegen(dir / "Daten/Auftrag"));

    // Below a share that is there, folders are made.
    ASSERT_EQ(dir.Path().rfind("/", 0), 0U);
    EXPECT_TRUE(OrdnerAnlegen("/" + dir.Path() + "/Netz/Daten/A1"));
    EXPECT_TRUE(platform::DirectoryExists(dir / "Netz/Daten/A1"));

    // A server or share that is not there is made nowhere.
    const std::string server = dir.Path().substr(1, dir.Path().find('/', 1) - 1);
    const std::string fremd = "prv-fehlt-" + std::to_string(::getpid());
    for (const std::string& netz : {"//" + fremd + "/share/Daten/A1", "\\\\" + fremd + "\\share\\Daten",
             "//" + server + "/" + fremd + "/Daten/A1", "//" + fremd}) {
        SCOPED_TRACE(netz);
        errno = 0;
        EXPECT_FALSE(OrdnerAnlegen(netz));
        EXPECT_EQ(errno, ENOENT);
    }
    for (const std::string& lokal : {"/" + fremd, "/" + server + "/" + fremd}) {
        EXPECT_FALSE(platform::DirectoryExists(lokal)) << lokal;
        // Made by a faulty run: taken away again.
        if (platform::DirectoryExists(lokal))
            std::system(("rm -rf '" + lokal + "'").c_str());
    }
}

TEST(Kurvendatei, ReaderTakesDotAndCommaDecimalsAndRefusesBadLines)
{
    std::vector<float> t;
    std::vector<float> v;
    std::string why;
    ASSERT_TRUE(LeseKurvendaten("-0,500000;12,34568;\r\n1.5;-2.25;\n2;3", ';', t, v, why));
    EXPECT_EQ(t, (std::vector<float> {-0.5f, 1.5f, 2.0f}));
    EXPECT_EQ(v, (std::vector<float> {12.34568f, -2.25f, 3.0f}));
    ASSERT_TRUE(LeseKurvendaten("", ';', t, v, why));
    EXPECT_TRUE(t.empty());

    struct Bad {
        std::string bytes;
        const char* reason;
    };
    const Bad cases[] = {
        {"0,1;x;\r\n", "Zeile 1: keine Zahl"},
        {"0,1;2;\r\n0,2\r\n", "Zeile 2: nur ein Feld"},
        {"0,1;;\r\n", "Zeile 1: leeres Feld"},
        {";5;\r\n", "Zeile 1: leeres Feld"},
        {"1;2;\r\n\r\n", "Zeile 2: nur ein Feld"},
        {"0;1,2,3;\r\n", "Zeile 1: keine Zahl"},
        // More fields than a time and a value: never two of them taken for the sample.
        {"0;1;2;\r\n", "Zeile 1: mehr als zwei Felder"},
        {"0,5,12,3,\r\n", "Zeile 1: mehr als zwei Felder"},
        {"0;" + std::string(2000, '1') + ";\r\n", "Zeile 1: Zeile zu lang"},
        {"0;1" + std::string(60, '0') + ";\r\n", "Zeile 1: keine Zahl"}, // beyond a float
    };
    for (const Bad& c : cases) {
        EXPECT_FALSE(LeseKurvendaten(c.bytes, ';', t, v, why)) << c.bytes.substr(0, 20);
        EXPECT_EQ(why, c.reason);
        EXPECT_TRUE(t.empty() && v.empty());
    }
}

TEST(Kurvendatei, TimeToFirstGasNeedsTenSamplesInARow)
{
    // 0.5, 1.2, 1.3, 0.9, then ten values of at least 1.0 from 4 ms.
    std::vector<float> zeit;
    std::vector<float> wert {0.5f, 1.2f, 1.3f, 0.9f, 1.0f, 2, 5, 10, 20, 40, 60, 80, 100, 100, 0.2f};
    for (std::size_t i = 0; i < wert.size(); ++i)
        zeit.push_back(static_cast<float>(i));
    EXPECT_DOUBLE_EQ(TTFGZeit(Channel(zeit, wert), 1.0), 4.0);
    EXPECT_DOUBLE_EQ(TTFGZeit(Channel(zeit, wert), 150.0), 0.0);
}

class KurvendateiStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::FormatSettings().DecimalSeparator = ',';
        platform::FormatSettings().ListSeparator = ';';
    }

    TSchuss Shot(std::int32_t nr)
    {
        TSchuss shot;
        shot.Name = "AUFTRAG_" + std::to_string(nr);
        shot.SchussNr = nr;
        shot.TTFGKanal = 1;
        shot.Kanal(1) = Channel({-0.5f, 0.0f, 0.5f}, {0.25f, 12.345678f, 100.0f});
        shot.Kanal(3) = Channel({-0.5f, 0.0f, 0.5f}, {0.05f, 2.0f, 3.0f}, "V");
        return shot;
    }

    TFormatGuard FGuard;
    testsupport::TempDir FDir;
};

TEST_F(KurvendateiStore, StoredCurvesLoadBackAsWritten)
{
    const TSchuss shot = Shot(12);
    SaveSchussKurven(FDir.Path(), shot);
    EXPECT_EQ(FileNames(FDir.Path()), (std::vector<std::string> {"Schuss_0012_K1.csv", "Schuss_0012_K3.csv"}));
    EXPECT_EQ(testsupport::ReadFileBytes(FDir / "Schuss_0012_K1.csv"),
        "-0,500000;0,25000;\r\n0,000000;12,34568;\r\n0,500000;100,00000;\r\n");

    TSchuss loaded;
    loaded.SchussNr = 12;
    loaded.Kanal(1).Aktiv = true;
    loaded.Kanal(3).Aktiv = true;
    TKurvenLadeBericht bericht;
    EXPECT_TRUE(LoadSchussKurven(FDir.Path(), loaded, &bericht));
    for (int n : {1, 3}) {
        EXPECT_EQ(loaded.Kanal(n).Zeit, shot.Kanal(n).Zeit);
        EXPECT_EQ(loaded.Kanal(n).Anz, 3);
    }
    EXPECT_EQ(loaded.Kanal(1).Wert, (std::vector<float> {0.25f, 12.34568f, 100.0f}));
    EXPECT_EQ(loaded.Kanal(3).Wert, shot.Kanal(3).Wert);
    EXPECT_DOUBLE_EQ(loaded.Kanal(1).Max, 100.0);
    EXPECT_DOUBLE_EQ(loaded.LaengsteZeit, 0.5);
    EXPECT_EQ(loaded.AnzRE, 0); // no current channel

    // A station with dot decimals reads the same file.
    platform::FormatSettings().DecimalSeparator = '.';
    TSchuss again;
    again.SchussNr = 12;
    again.Kanal(1).Aktiv = true;
    EXPECT_TRUE(LoadSchussKurven(FDir.Path(), again));
    EXPECT_EQ(again.Kanal(1).Wert, loaded.Kanal(1).Wert);

    TSchuss tooLarge = Shot(12345);
    EXPECT_THROW(SaveSchussKurven(FDir.Path(), tooLarge), ESchussNrError);
    EXPECT_EQ(FileNames(FDir.Path()).size(), 2u);
}

TEST_F(KurvendateiStore, MissingFilesTurnChannelsOffAndBadFilesSayWhy)
{
    SaveSchussKurven(FDir.Path(), Shot(7));
    testsupport::WriteFileBytes(FDir / "schuss_0007_k2.csv", "0;1;\r\n0,1;zwei;\r\n");

    TSchuss loaded;
    loaded.SchussNr = 7;
    for (int n = 1; n <= 4; ++n)
        loaded.Kanal(n).Aktiv = true;
    TKurvenLadeBericht bericht;
    EXPECT_TRUE(LoadSchussKurven(FDir.Path(), loaded, &bericht));
    EXPECT_TRUE(loaded.Kanal(1).Aktiv);
    EXPECT_TRUE(loaded.Kanal(3).Aktiv);
    for (int n : {2, 4}) {
        EXPECT_FALSE(loaded.Kanal(n).Aktiv);
        EXPECT_EQ(loaded.Kanal(n).Anz, 0);
        EXPECT_TRUE(loaded.Kanal(n).Wert.empty());
    }
    EXPECT_EQ(bericht.Fehler[1], "Schuss_0007_K2.csv, Zeile 2: keine Zahl");
    EXPECT_EQ(bericht.Fehler[3], "Schuss_0007_K4.csv fehlt");
    EXPECT_TRUE(bericht.Fehler[0].empty());

    // Without the TTFG channel's curve the load reports failure.
    TSchuss other;
    other.SchussNr = 7;
    other.TTFGKanal = 2;
    other.Kanal(2).Aktiv = true;
    EXPECT_FALSE(LoadSchussKurven(FDir.Path(), other));
    // A channel number from a row that no shot has falls back to the setting (channel 1).
    TSchuss odd;
    odd.SchussNr = 7;
    odd.TTFGKanal = 9;
    odd.Kanal(1).Aktiv = true;
    EXPECT_TRUE(LoadSchussKurven(FDir.Path(), odd));
    EXPECT_EQ(odd.TTFGKanal, 1);
}

TEST_F(KurvendateiStore, HostileCurveFilesAndMarkersAreRefusedWithoutWaitingOrReading)
{
    SaveSchussKurven(FDir.Path(), Shot(7)); // channels 1 and 3
    ASSERT_EQ(::mkfifo((FDir / "Schuss_0007_K2.csv").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (FDir / "Schuss_0007_K4.csv").c_str()), 0);
    // A link to a regular curve file is read as before.
    ASSERT_EQ(::rename((FDir / "Schuss_0007_K3.csv").c_str(), (FDir / "anderswo.csv").c_str()), 0);
    ASSERT_EQ(::symlink((FDir / "anderswo.csv").c_str(), (FDir / "Schuss_0007_K3.csv").c_str()), 0);
    TSchuss loaded;
    loaded.SchussNr = 7;
    for (int n = 1; n <= 4; ++n)
        loaded.Kanal(n).Aktiv = true;
    TKurvenLadeBericht bericht;
    {
        const testsupport::TWatchdog watchdog("loading curves from a FIFO and /dev/zero");
        EXPECT_TRUE(LoadSchussKurven(FDir.Path(), loaded, &bericht));
    }
    for (int n : {2, 4}) {
        EXPECT_FALSE(loaded.Kanal(n).Aktiv) << n;
        EXPECT_NE(bericht.Fehler[static_cast<std::size_t>(n - 1)].find("no regular file"), std::string::npos)
            << bericht.Fehler[static_cast<std::size_t>(n - 1)];
    }
    EXPECT_EQ(loaded.Kanal(3).Anz, 3);
    EXPECT_TRUE(bericht.Fehler[2].empty()) << bericht.Fehler[2];

    // A marker that is a FIFO is a marker that cannot be read, not a wait.
    ASSERT_EQ(::mkfifo((FDir / SpeicherMarkeName).c_str(), 0600), 0);
    TSpeicherMarke marke;
    std::string fehler;
    {
        const testsupport::TWatchdog watchdog("reading a marker that is a FIFO");
        EXPECT_FALSE(LeseSpeicherMarke(FDir.Path(), marke, fehler));
    }
    EXPECT_NE(fehler.find("no regular file"), std::string::npos) << fehler;
}

TEST_F(KurvendateiStore, StoredShotsTellWhetherAChannelCameEmpty)
{
    SaveSchussKurven(FDir.Path(), Shot(8)); // channels 1 and 3
    struct Case {
        const char* k3; // content of the channel-3 file; nullptr: no file
        bool aktiv3;
        bool unvollstaendig;
    };
    const Case cases[] = {{nullptr, false, false}, {"", false, true}, {"0;1;\r\n", true, false}};
    for (const Case& c : cases) {
        platform::DeleteFile(FDir / "Schuss_0008_K3.csv");
        if (c.k3)
            testsupport::WriteFileBytes(FDir / "Schuss_0008_K3.csv", c.k3);
        TSchuss loaded;
        loaded.SchussNr = 8;
        loaded.Kanal(1).Aktiv = true;
        loaded.Kanal(3).Aktiv = true;
        bool unvollstaendig = !c.unvollstaendig;
        EXPECT_TRUE(LadeGespeicherteKurven(FDir.Path(), loaded, unvollstaendig));
        EXPECT_EQ(loaded.Kanal(3).Aktiv, c.aktiv3) << (c.k3 ? c.k3 : "missing");
        EXPECT_EQ(unvollstaendig, c.unvollstaendig) << (c.k3 ? c.k3 : "missing");
    }
    // Without the TTFG channel's curve nothing is judged.
    platform::DeleteFile(FDir / "Schuss_0008_K1.csv");
    testsupport::WriteFileBytes(FDir / "Schuss_0008_K3.csv", "");
    TSchuss loaded;
    loaded.SchussNr = 8;
    loaded.Kanal(1).Aktiv = true;
    loaded.Kanal(3).Aktiv = true;
    bool unvollstaendig = true;
    EXPECT_FALSE(LadeGespeicherteKurven(FDir.Path(), loaded, unvollstaendig));
    EXPECT_FALSE(unvollstaendig);
    EXPECT_TRUE(loaded.Kanal(3).Aktiv);
}

TEST_F(KurvendateiStore, CurrentMaximumIgnoresThePretriggerAndDerivedCurvesFollow)
{
    TSchuss shot = Shot(3);
    shot.Kanal(4) = Channel({-0.5f, 0.0f, 0.5f}, {5000.0f, 1000.0f, 500.0f}, "mA");
    SaveSchussKurven(FDir.Path(), shot);
    TSchuss loaded;
    loaded.SchussNr = 3;
    loaded.Kanal(3).Aktiv = true;
    loaded.Kanal(3).Einheit = "V";
    loaded.Kanal(4).Aktiv = true;
    loaded.Kanal(4).Einheit = "mA";
    LoadSchussKurven(FDir.Path(), loaded);
    EXPECT_DOUBLE_EQ(loaded.Kanal(4).Max, 1000.0);
    EXPECT_EQ(loaded.AnzRE, 3);
    EXPECT_FLOAT_EQ(loaded.Widerstand[2], 6.0f);
}

TEST_F(KurvendateiStore, ReplacingStepsKeepTheEarlierVersionUntilTheEnd)
{
    const std::string f = FDir.Path();
    TSchuss alt = Shot(5); // K1, K3
    SaveSchussKurven(f, alt);
    const std::string k1Alt = testsupport::ReadFileBytes(FDir / "Schuss_0005_K1.csv");
    const std::string k3Alt = testsupport::ReadFileBytes(FDir / "Schuss_0005_K3.csv");
    TSchuss neu = Shot(5); // K1 with other values, K2; no K3
    neu.Kanal(1).Wert = {1, 2, 3};
    neu.Kanal(2) = neu.Kanal(1);
    neu.Kanal(3) = TSchussKanal {};
    const std::vector<std::string> vorher {"Schuss_0005_K1.csv", "Schuss_0005_K3.csv"};
    const std::vector<std::string> nachher {"Schuss_0005_K1.csv", "Schuss_0005_K2.csv"};
    auto earlier = [&] {
        EXPECT_EQ(FileNames(f), vorher);
        EXPECT_EQ(testsupport::ReadFileBytes(FDir / "Schuss_0005_K1.csv"), k1Alt);
        EXPECT_EQ(testsupport::ReadFileBytes(FDir / "Schuss_0005_K3.csv"), k3Alt);
    };

    { // prepared only: the destructor and Zuruecknehmen leave no trace
        TKurvenSpeicherung s;
        s.Vorbereiten(f, neu);
        EXPECT_EQ(FileNames(f).size(), 4u);
    }
    earlier();
    {
        TKurvenSpeicherung s;
        s.Vorbereiten(f, neu);
        s.Beginnen(1, "abc");
        s.Einsetzen();
        // The new files are in place, the earlier K1 kept, the dropped K3 still there.
        EXPECT_EQ(FileNames(f), (std::vector<std::string> {"Schuss.neu", "Schuss_0005_K1.csv",
                                    "Schuss_0005_K1.csv.alt", "Schuss_0005_K2.csv", "Schuss_0005_K3.csv"}));
        s.Zuruecknehmen();
    }
    earlier();

    // Broken off after Einsetzen: the marker finishes either version.
    for (bool zeileNeu : {false, true}) {
        {
            TKurvenSpeicherung s;
            s.Vorbereiten(f, neu);
            s.Beginnen(1, "abc");
            s.Einsetzen();
        }
        TSpeicherMarke marke;
        std::string fehler;
        ASSERT_TRUE(LeseSpeicherMarke(f, marke, fehler)) << fehler;
        EXPECT_EQ(marke.Pakey, 1);
        EXPECT_EQ(marke.SchussNr, 5);
        EXPECT_EQ(marke.Zeile, "abc");
        EXPECT_EQ(EntferneSpeicherReste(f), 0); // a waiting marker keeps its files
        VollendeSpeicherung(f, marke, zeileNeu);
        if (!zeileNeu)
            earlier();
    }
    EXPECT_EQ(FileNames(f), nachher);
    EXPECT_NE(testsupport::ReadFileBytes(FDir / "Schuss_0005_K1.csv"), k1Alt);

    // Completed: the earlier version's files go.
    SaveSchussKurven(f, alt);
    {
        TKurvenSpeicherung s;
        s.Vorbereiten(f, neu);
        s.Beginnen(1, "abc");
        s.Einsetzen();
        s.Abschliessen();
    }
    EXPECT_EQ(FileNames(f), (std::vector<std::string> {"Schuss_0005_K1.csv", "Schuss_0005_K2.csv"}));

    // Markers that are not whole are no markers.
    TSpeicherMarke marke;
    for (const std::string& text : {std::string(), marke.Text().substr(0, 20),
             std::string("Pakey=1\nSchuss=5\nZeile=x\nK1=../../etc/passwd|1|\nK2=a|0|\nK3=b|0|\nK4=c|0|\nEnde=1\n")})
        EXPECT_FALSE(TSpeicherMarke::AusText(text, marke)) << text;

    // Leftovers of stores that never began go; curve files and other files stay.
    for (const char* rest : {"Schuss_0005_K1.ab12cd34.tmp", "Schuss_0005_K3.csv.alt", "Schuss.neu.x1y2z3w4.tmp",
             ".Zuendungen.ini.tmp4711-3"})
        testsupport::WriteFileBytes(FDir / rest, "x");
    testsupport::WriteFileBytes(FDir / "Auftrag.ini", "x");
    EXPECT_EQ(EntferneSpeicherReste(f), 4);
    EXPECT_EQ(FileNames(f), (std::vector<std::string> {"Auftrag.ini", "Schuss_0005_K1.csv", "Schuss_0005_K2.csv"}));
    platform::DeleteFile(FDir / "Auftrag.ini");

    // An existing file of another case is replaced under its own name.
    platform::DeleteFile(FDir / "Schuss_0005_K1.csv");
    platform::DeleteFile(FDir / "Schuss_0005_K2.csv");
    testsupport::WriteFileBytes(FDir / "SCHUSS_0005_K1.CSV", "old");
    SaveSchussKurven(f, alt);
    EXPECT_EQ(FileNames(f), (std::vector<std::string> {"SCHUSS_0005_K1.CSV", "Schuss_0005_K3.csv"}));
    EXPECT_NE(testsupport::ReadFileBytes(FDir / "SCHUSS_0005_K1.CSV"), "old");
}
