// Storing an order of 5,000 shots through the data module (row, curve files, snapshots): the
// mean time of a store among the last 500 against the first 500, which stays near 1 when a
// store costs the same however large the order is; in wall time and in processor time, as the
// flushes' waits for a disk that others share vary (with TMPDIR on a memory file system they
// drop out). Then re-evaluating the order through the
// data module (position the shot row, load the shot from the shot cache or its row and curve
// files, evaluate six characteristics and store their values) against only reading the bytes
// of the same curve files, twice: the second pass finds what the shot cache kept. Prints the
// times and their ratios.
//
//   DMPRV_bench [samples per channel, default 1000] [shots, default 5000]
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <time.h>

#include "app/core/uDMPRV.h"
#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVSchema.h"
#include "app/core/uSchussZeile.h"
#include "bench/support/BenchSchuss.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

using benchsupport::Clock;
using benchsupport::Seconds;

namespace {

double CpuSeconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int shots = argc > 2 ? std::atoi(argv[2]) : 5000;
    const std::string root = platform::CreateTempFile(platform::GetTempFolder(), "prv_dmprv_bench", "") + ".d";
    platform::ForceDirectories(root + "/Data");
    vxlib::IniFileName = root + "/KORVELIN.INI";
    vxlib::DataPath = root + "/Data";
    vxlib::TempPath = root;
    const std::string database = root + "/Data/PRV450.qdb";
    vxlib::IniWriteString("Path", "PRVDatabaseFilename", database);
    prv::ErstelleDatenbankDatei(database);
    prv::InitKurvenFunktionen();

    std::printf("storing an order of %d shots of 4 x %d samples in %s\n", shots, samples, root.c_str());
    const std::string ordner = root + "/Data/BENCH";
    double sink = 0;
    {
        prv::TDMPRV dm;
        dm.PA_.Open();
        dm.PA_.Append();
        dm.PA_.FieldByName("PruefauftragsID").SetAsString("Bench");
        dm.PA_.Post();
        const std::int32_t pakey = dm.PA_.FieldByName("Pakey").AsInteger();
        prv::AktPakey = pakey;
        dm.PaMerk_.Open();
        const char* formeln[] = {"tpr1(10)", "pr1(100)", "tpa2(50)", "ut(1.5)", "rr(100)", "et(0.5)"};
        int nr = 0;
        for (const char* f : formeln) {
            dm.PaMerk_.Append();
            dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(++nr);
            dm.PaMerk_.FieldByName("Merkmalbez").SetAsString(f);
            dm.PaMerk_.FieldByName("Messgroesse").SetAsString("bar");
            dm.PaMerk_.FieldByName("OT").SetAsFloat(100);
            dm.PaMerk_.FieldByName("UT").SetAsFloat(0);
            dm.PaMerk_.FieldByName("Formel").SetAsString(f);
            dm.PaMerk_.Post();
        }
        dm.PA_Zuendungen.Open();
        const int rand = std::min(500, shots / 2);
        // Wall time, and the processor time of the process: the flushes' waits for the disk
        // are in the first only, and vary with what else the machine writes.
        double ersteZeit = 0, letzteZeit = 0, ersteCpu = 0, letzteCpu = 0;
        for (int s = 1; s <= shots; ++s) {
            const prv::TSchuss shot = benchsupport::BenchSchuss(s, samples);
            bool inserted = false;
            const double cpu = CpuSeconds();
            const auto start = Clock::now();
            if (!dm.StoreSchuss(ordner, pakey, shot, false, inserted)) {
                std::printf("store of shot %d failed\n", s);
                return 1;
            }
            const double t = Seconds(start);
            const double c = CpuSeconds() - cpu;
            if (s <= rand) {
                ersteZeit += t;
                ersteCpu += c;
            } else if (s > shots - rand) {
                letzteZeit += t;
                letzteCpu += c;
            }
        }
        std::printf("store: first %d shots %.2f ms each, last %d shots %.2f ms each, last / first = %.2f\n", rand,
            ersteZeit * 1000 / rand, rand, letzteZeit * 1000 / rand, letzteZeit / ersteZeit);
        std::printf("store, processor time: first %d shots %.2f ms each, last %d shots %.2f ms each, last / first = %.2f\n",
            rand, ersteCpu * 1000 / rand, rand, letzteCpu * 1000 / rand, letzteCpu / ersteCpu);

        double readTime = 0;
        double recomputeTime = 0;
        for (int pass = 0; pass < 2; ++pass) {
            auto start = Clock::now();
            std::size_t bytes = 0;
            for (int s = 1; s <= shots; ++s)
                for (int n = 1; n <= 4; ++n)
                    bytes += platform::LoadFileBytes(ordner + "/" + prv::KurvendateiName(s, n)).size();
            readTime = Seconds(start);

            if (pass == 0)
                prv::SchussCache().Clear();
            start = Clock::now();
            bool geaendert = false;
            for (dm.PA_Zuendungen.First(); !dm.PA_Zuendungen.Eof(); dm.PA_Zuendungen.Next()) {
                bool unvollstaendig = false;
                const std::int32_t s = dm.PA_Zuendungen.FieldByName("Schuss").AsInteger();
                prv::TSchussPtr shot = dm.LoadSchuss("Bench", pakey, s, unvollstaendig);
                if (!shot)
                    continue;
                dm.EvaluateMerkmale(shot, geaendert);
                sink += shot->TTFG;
            }
            recomputeTime = Seconds(start);
            std::printf("pass %d: read %zu bytes in %.3f s, re-evaluate through the database in %.3f s\n", pass + 1,
                bytes, readTime, recomputeTime);
        }
        std::printf("re-evaluate (load, evaluate, store values) / read only = %.1f (checksum %.3f)\n",
            recomputeTime / readTime, sink);
    }
    benchsupport::RemoveTree(root);
    platform::DeleteFile(root.substr(0, root.size() - 2));
    return 0;
}
