// A child process stores shots over earlier ones (more, fewer and other channels each time)
// and is killed with SIGKILL at random moments. After each kill the station starts again on its
// data, and every shot of the order is wholly one version: its row, every curve file (and no
// file of a channel the row does not have) and its record in the snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/core/uDMPRV.h"
#include "app/core/uKurvendatei.h"
#include "lib/VXLIB_DB.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "support/RunBudget.h"
#include "support/TempDir.h"
#include "tests/app/core/DMPRVFixture.h"

using namespace prv;

namespace {

constexpr int Schuesse = 3;

// Version v of shot nr: its channels, sample count and first value follow from v.
TSchuss Version(std::int32_t nr, int v)
{
    TSchuss shot;
    shot.SchussNr = nr;
    shot.Kennung = "v" + std::to_string(v);
    shot.Valid = true;
    shot.Gezuendet = true;
    shot.Zeitpunkt = 46000.5 + v;
    const int maske = 1 + (v * 7 + nr) % 15;
    const int samples = 20 + v % 13;
    for (int n = 1; n <= KanalAnzahl; ++n) {
        if (!(maske & (1 << (n - 1))))
            continue;
        if (shot.TTFGKanal == 0)
            shot.TTFGKanal = n;
        TSchussKanal& k = shot.Kanal(n);
        k.Aktiv = true;
        k.Label = "K" + std::to_string(n);
        for (int i = 0; i < samples; ++i) {
            k.Zeit.push_back(0.01F * static_cast<float>(i));
            k.Wert.push_back(i == 0 ? static_cast<float>(v) : 0.5F * static_cast<float>(i));
        }
        k.Anz = samples;
    }
    return shot;
}

// The faults of the order's shots: each row against its curve files and its snapshot record.
std::vector<std::string> Pruefe(TDMPRV& dm, const std::string& ordner, std::int32_t pakey, int& geprueft)
{
    std::vector<std::string> fehler;
    platform::TMemIniFile snapshot(ordner + "/Zuendungen.ini");
    std::map<int, std::string> kennungImSnapshot;
    for (int r = 0; snapshot.SectionExists(vxlib::RecordSectionName(r)); ++r) {
        const std::string section = vxlib::RecordSectionName(r);
        kennungImSnapshot[std::stoi(snapshot.ReadString(section, "Schuss", "0"))]
            = snapshot.ReadString(section, "Kennung", "");
    }
    if (!dm.PA_.Active())
        dm.PA_.Open();
    dm.PA_.Locate("Pakey", platform::Variant(pakey), {});
    quill::TQuillTable& z = dm.PA_Zuendungen;
    z.Close();
    z.Open();
    int zeilen = 0;
    for (z.First(); !z.Eof(); z.Next()) {
        ++zeilen;
        ++geprueft;
        const int nr = z.FieldByName("Schuss").AsInteger();
        const std::string kennung = z.FieldByName("Kennung").AsString();
        const int v = std::stoi(kennung.substr(1));
        const std::string wer = "shot " + std::to_string(nr) + " " + kennung + ": ";
        if (kennungImSnapshot[nr] != kennung)
            fehler.push_back(wer + "snapshot holds " + kennungImSnapshot[nr]);
        for (int k = 1; k <= KanalAnzahl; ++k) {
            const std::string kn = std::to_string(k);
            const auto datei = platform::FindPathIgnoreCase(ordner, KurvendateiName(nr, k));
            if (z.FieldByName("Aktiv" + kn).AsInteger() != 1) {
                if (datei)
                    fehler.push_back(wer + "a file of inactive K" + kn);
                continue;
            }
            std::vector<float> zeit, wert;
            std::string warum;
            if (!datei || !LeseKurvendaten(testsupport::ReadFileBytes(*datei), ';', zeit, wert, warum)) {
                fehler.push_back(wer + "K" + kn + " missing or unreadable " + warum);
                continue;
            }
            if (static_cast<int>(wert.size()) != z.FieldByName("Anz" + kn).AsInteger() || wert.empty()
                || wert[0] != static_cast<float>(v))
                fehler.push_back(wer + "K" + kn + " is of another version");
        }
    }
    if (zeilen != static_cast<int>(kennungImSnapshot.size()))
        fehler.push_back("the snapshot holds " + std::to_string(kennungImSnapshot.size()) + " shots, the table "
            + std::to_string(zeilen));
    return fehler;
}

// Runs in the child: stores the shots over each other from version `v` on, one byte to the
// parent after the start and after each store, until it is killed.
[[noreturn]] void Speichere(apptest::TDatenStation& station, const std::string& ordner, std::int32_t pakey, int v,
    int meldung)
{
    try {
        TDMPRV& dm = station.Start();
        const char c = 'x';
        (void)!::write(meldung, &c, 1);
        for (;; ++v) {
            bool inserted = false;
            if (!dm.StoreSchuss(ordner, pakey, Version(1 + v % Schuesse, v), true, inserted))
                break;
            (void)!::write(meldung, &c, 1);
        }
    } catch (...) {
    }
    ::_exit(3);
}

// The station's folders on a memory file system where there is one: the test counts kills,
// not the disk's flushes.
class TSpeicherTemp {
public:
    TSpeicherTemp()
    {
        if (const char* t = std::getenv("TMPDIR"))
            FAlt = t;
        if (platform::DirectoryExists("/dev/shm") && ::access("/dev/shm", W_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~TSpeicherTemp()
    {
        if (FAlt)
            ::setenv("TMPDIR", FAlt->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> FAlt;
};

} // namespace

TEST(DMPRVKill, AShotStoredOverAnEarlierOneIsWhollyOneVersionAfterAKill)
{
    TSpeicherTemp speicher;
    apptest::TDatenStation station;
    const std::string ordner = station.Daten() + "/KILL";
    std::int32_t pakey = 0;
    {
        TDMPRV& dm = station.Start();
        pakey = station.Auftrag("KILL");
        bool inserted = false;
        for (int nr = 1; nr <= Schuesse; ++nr)
            ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, Version(nr, nr), false, inserted));
        station.Stop();
    }

    std::mt19937 rng(4711);
    // Up to 200 kills; a loaded machine makes at least 40 of them.
    testsupport::TRunBudget budget(40, 200, std::chrono::seconds(90));
    int geprueft = 0;
    int fehlschlaege = 0;
    std::chrono::microseconds proSpeicherung {0};
    for (int lauf = 0; budget.Next(); ++lauf) {
        int rohr[2];
        ASSERT_EQ(::pipe(rohr), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(rohr[0]);
            Speichere(station, ordner, pakey, 1000 * (lauf + 1), rohr[1]);
        }
        ::close(rohr[1]);
        char c = 0;
        ASSERT_EQ(::read(rohr[0], &c, 1), 1) << "the child did not start";
        if (lauf == 0) {
            // How long one store takes here, from ten of them after the first.
            ASSERT_EQ(::read(rohr[0], &c, 1), 1);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(::read(rohr[0], &c, 1), 1);
            proSpeicherung
                = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 10;
        }
        // Into a store of the running child: after 0 to 2 finished ones, at a random moment of
        // the next.
        for (int i = static_cast<int>(rng() % 3); i > 0; --i)
            ASSERT_EQ(::read(rohr[0], &c, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, proSpeicherung.count())(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(rohr[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "run " << lauf << ": the child ended by itself";

        TDMPRV& dm = station.Start();
        const std::vector<std::string> fehler = Pruefe(dm, ordner, pakey, geprueft);
        station.Stop();

        if (!fehler.empty())
            ++fehlschlaege;
        for (const std::string& f : fehler)
            ADD_FAILURE() << "run " << lauf << ": " << f;
    }
    const int laeufe = budget.Runs();
    std::cout << "kills: " << laeufe << ", shots checked: " << geprueft << ", failures: " << fehlschlaege
              << ", one store: " << proSpeicherung.count() << " us\n";
    EXPECT_GE(geprueft, laeufe * Schuesse);

    // The next store into the folder leaves nothing but curve files, snapshots and no marker.
    TDMPRV& dm = station.Start();
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, Version(1, 7), true, inserted));
    for (const platform::TSearchRec& r : platform::FindEntries(ordner, "*", platform::fkFiles))
        EXPECT_TRUE(platform::MatchesMask(r.Name, "Schuss_????_K?.csv") || platform::ExtractFileExt(r.Name) == ".ini")
            << r.Name;
    station.Stop();
}
