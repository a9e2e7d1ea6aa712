// Power cuts while the station stores shots: everything the database container's files receive
// is recorded through the container's file seam, and so is every set of curve files renamed
// into place (or removed again) once its folder was flushed. From the record, the files a cut
// can leave are rebuilt (what a flush handed to the device, any subset of the later writes,
// some torn into 512-byte sectors). In every such state each shot row names only curve files
// that exist.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/core/uDMPRV.h"
#include "app/core/uKurvendatei.h"
#include "db/storage/QSFSEngine.h"
#include "support/CutRecorder.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tests/app/core/DMPRVFixture.h"

using namespace prv;

namespace {

// The curve files surely on the device at a cut: those renamed into place (their folder
// flushed) before it and not removed again; files there before the record count as there.
class TKurvenProtokoll {
public:
    // Registers a global curve observer. Each set of files renamed into place or removed is kept
    // with its flag and bare file names, and a mark carrying the set's index goes into the
    // recorder's event stream. That lets At tell which sets came before a given cut.
    explicit TKurvenProtokoll(testsupport::TContainerCutRecorder& recorder)
        : FRecorder(recorder)
    {
        SetKurvenBeobachter([this](bool inPlace, const std::vector<std::string>& files) {
            FSets.push_back({inPlace, {}});
            for (const std::string& f : files)
                FSets.back().second.push_back(platform::ExtractFileName(f));
            // The mark carries the index of the set just pushed, size minus one, so the first set
            // gets mark 0 and FSets[e.At] finds it again.
            FRecorder.Mark(static_cast<int64_t>(FSets.size()) - 1);
        });
    }
    // Clears the global observer so that the lambda, which captures this, is never called after
    // the protocol is gone.
    ~TKurvenProtokoll() { SetKurvenBeobachter(nullptr); }

    // Takes the files on disk before recording by value and replays, in event order, every mark
    // among the first cut events: in-place sets insert their names, the others erase them.
    // Example: with {Schuss_0001_K1.csv} and one in-place mark for {Schuss_0002_K1.csv} before the
    // cut, the result holds both. With cut 0 the starting set comes back unchanged.
    std::set<std::string> At(size_t cut, std::set<std::string> curves) const
    {
        for (size_t i = 0; i < cut; ++i) {
            const auto& e = FRecorder.Event(i);
            // The container's write and flush events are skipped here; only marks change the set
            // of curve files.
            if (e.Kind != testsupport::TContainerCutRecorder::kMark)
                continue;
            const auto& [inPlace, files] = FSets[static_cast<size_t>(e.At)];
            for (const std::string& f : files) {
                if (inPlace)
                    curves.insert(f);
                else
                    curves.erase(f);
            }
        }
        return curves;
    }

private:
    // Held by reference: the recorder must outlive the protocol.
    testsupport::TContainerCutRecorder& FRecorder;
    // Indexed by the value passed to Mark; pairs hold the in-place flag and the file names.
    std::vector<std::pair<bool, std::vector<std::string>>> FSets;
};

} // namespace

TEST(DMPRVPowerLoss, NoCutLeavesAShotRowNamingAMissingCurveFile)
{
    apptest::TDatenStation station;
    const std::string ordner = station.Daten() + "/A1";
    std::int32_t pakey = 0;
    {
        // Shot 1 is stored before recording starts, so its curve files form the starting set read
        // back below.
        station.Start();
        pakey = station.Auftrag("A1");
        bool inserted = false;
        ASSERT_TRUE(station.DM().StoreSchuss(ordner, pakey, apptest::BeispielSchuss(1, {1}), false, inserted));
        station.Stop();
    }
    std::set<std::string> vorher;
    for (const auto& r : platform::FindEntries(ordner, "Schuss_*.csv", platform::fkFiles))
        vorher.insert(r.Name);

    // Set before the station starts inside the recorder scope, so the container opened there takes
    // this policy.
    quill::SetDefaultQSFSFlushPolicy(quill::TQSFSFlushPolicy::EveryChange);
    testsupport::TContainerCutRecorder recorder(station.Daten());
    TKurvenProtokoll protokoll(recorder);
    // Where each new shot's store returned: from there on its row survives every cut.
    std::vector<std::pair<size_t, std::int32_t>> gespeichert {{0, 1}};
    {
        testsupport::TCutRecorderScope scope(recorder);
        TDMPRV& dm = station.Start();
        bool inserted = false;
        // New shots, overwrites with more and with fewer channels, and posts that fail.
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(2, {1, 3}), false, inserted));
        // The event count when this store returned. Any cut at or past it must keep the shot's
        // row; shot 1 has 0 because it was stored before recording.
        gespeichert.push_back({recorder.Count(), 2});
        // Overwrites of an existing shot add no entry: the shot's row already survives from its
        // first store.
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(1, {1, 2, 4}), true, inserted));
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(3, {2, 3, 4}), false, inserted));
        gespeichert.push_back({recorder.Count(), 3});
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(2, {3}), true, inserted));
        // Every post of the shot table throws from here on, so the next two stores fail and each
        // shows the expected note. The hook is cleared again before shot 5.
        dm.PA_Zuendungen.BeforePost = [](platform::TDataSet&) { throw platform::Exception("Platte voll"); };
        testsupport::Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
        EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(4, {1, 2}), false, inserted));
        testsupport::Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
        EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(3, {1}), true, inserted));
        dm.PA_Zuendungen.BeforePost = nullptr;
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(5, {4}), false, inserted));
        gespeichert.push_back({recorder.Count(), 5});
        station.Stop();
    }

    // Fixed seed: the same cuts and torn sectors on every run.
    std::mt19937 rng(4711);
    const int runs = 60;
    int rows = 0;
    int states = 0;
    for (const testsupport::TCutModel model : {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict})
        for (int n = 0; n < runs; ++n, ++states) {
            // The first run of each model keeps every event; the others cut anywhere in 0 through
            // Count, inclusive.
            const size_t cut = n == 0 ? recorder.Count() : rng() % (recorder.Count() + 1);
            testsupport::TempDir dir;
            recorder.WriteFilesAt(cut, rng, dir.Path(), model);
            // Built from the same cut as the files written into dir.
            const std::set<std::string> kurven = protokoll.At(cut, vorher);
            const std::string where
                = std::string(testsupport::CutModelName(model)) + " cut " + std::to_string(cut);

            quill::TQuillDatabase db;
            // states runs across both models, so no two opened databases share a name.
            db.SetDatabaseName("CUT_" + std::to_string(states));
            db.SetDatabaseFileName(dir / "PRV450.qdb");
            db.Open();
            quill::TQuillTable shots;
            shots.SetDatabaseName(db.DatabaseName());
            shots.SetTableName("Pa_Zuendungen");
            ASSERT_NO_THROW(shots.Open()) << where;
            std::set<std::int32_t> schuesse;
            for (shots.First(); !shots.Eof(); shots.Next()) {
                ++rows;
                const std::int32_t nr = shots.FieldByName("Schuss").AsInteger();
                schuesse.insert(nr);
                // A channel names a curve file only when it is active and has a positive count.
                for (int k = 1; k <= KanalAnzahl; ++k) {
                    const std::string kn = std::to_string(k);
                    if (shots.FieldByName("Aktiv" + kn).AsInteger() != 1
                        || shots.FieldByName("Anz" + kn).AsInteger() <= 0)
                        continue;
                    EXPECT_TRUE(kurven.count(KurvendateiName(nr, k)))
                        << where << " of " << recorder.Count() << ": shot " << nr << " names a missing K"
                        << k;
                }
            }
            // returned <= cut means every event of that store lies inside the cut, so its row must
            // be there.
            for (const auto& [returned, nr] : gespeichert)
                if (returned <= cut) {
                    EXPECT_TRUE(schuesse.count(nr))
                        << where << ": the returned store of shot " << nr << " is lost";
                }
            shots.Close();
            db.Close();
        }
    // states counts the runs of both models, so half of it is the number per model.
    std::printf("[power loss] shot store: %d crash states under each model (kind, strict) over %zu recorded events\n",
        states / 2, recorder.Count());
    // Guards against cuts that all left empty tables and so checked nothing.
    EXPECT_GT(rows, runs) << "the cuts left rows to check";
}

TEST(DMPRVPowerLoss, ANewOrdersFolderSurvivesWhereverItsShotRowDoes)
{
    apptest::TDatenStation station;
    const std::string ordner = station.Daten() + "/NEU";
    std::int32_t pakey = 0;
    {
        station.Start();
        pakey = station.Auftrag("NEU");
        station.Stop();
    }
    // The folder is made by the first store inside the recorded scope, not before.
    ASSERT_FALSE(platform::EntryExists(ordner));

    quill::SetDefaultQSFSFlushPolicy(quill::TQSFSFlushPolicy::EveryChange);
    testsupport::TContainerCutRecorder recorder(station.Daten());
    size_t gespeichert = 0;
    {
        testsupport::TCutRecorderScope scope(recorder);
        TDMPRV& dm = station.Start();
        bool inserted = false;
        // The order's first shot makes its folder.
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(1, {1, 3}), false, inserted));
        // Count after the first store: every cut from here on must keep its row.
        gespeichert = recorder.Count();
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, apptest::BeispielSchuss(2, {1}), false, inserted));
        station.Stop();
    }

    std::mt19937 rng(815);
    int states = 0, rows = 0;
    for (const testsupport::TCutModel model : {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict})
        for (int run = 0; run < 80; ++run, ++states) {
            // Most cuts fall into the first store, where the folder is made.
            const size_t cut = run == 0 ? recorder.Count() : rng() % (run % 4 == 0 ? recorder.Count() + 1 : gespeichert + 1);
            const auto files = recorder.FilesAt(cut, rng, model);
            const std::string where = std::string(testsupport::CutModelName(model)) + " cut " + std::to_string(cut);
            testsupport::TempDir dir;
            // The folder's own entry is not written as a file; its key in files only tells that
            // the folder was on the device at the cut.
            for (const auto& [name, bytes] : files) {
                if (name != "NEU")
                    testsupport::WriteFileBytes(dir / name, bytes);
            }
            quill::TQuillDatabase db;
            db.SetDatabaseName("NEU_" + std::to_string(states));
            db.SetDatabaseFileName(dir / "PRV450.qdb");
            db.Open();
            quill::TQuillTable shots;
            shots.SetDatabaseName(db.DatabaseName());
            shots.SetTableName("Pa_Zuendungen");
            ASSERT_NO_THROW(shots.Open()) << where;
            const int n = shots.RecordCount();
            rows += n;
            if (n > 0) {
                EXPECT_TRUE(files.count("NEU")) << where << ": a shot row without its order's folder";
            }
            // The first store returned, so at least its row must be there.
            if (cut >= gespeichert) {
                EXPECT_GT(n, 0) << where << ": the returned store is lost";
            }
            shots.Close();
            db.Close();
        }
    std::printf("[power loss] new order folder: %d crash states under each model (kind, strict) over %zu recorded events, "
                "%d rows\n",
        states / 2, recorder.Count(), rows);
    EXPECT_GT(rows, 0);
}
