// Recomputing an order of 1,000 shots from their curve files (read and parse the curves,
// detect the time to first gas, derive resistance and energy, evaluate six characteristics)
// against only reading the bytes of the same files. Prints both times and their ratio.
//
//   Kurvendatei_bench [samples per channel, default 1000] [shots, default 1000]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "bench/support/BenchSchuss.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

using benchsupport::Clock;
using benchsupport::Seconds;

// Writes a synthetic order of curve files, then times two passes, each reading the files' bytes
// and then recomputing every shot from them; with no arguments both counts are 1000.
int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int shots = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The temporary file reserves a unique name, and the folder is that name plus ".d"; both are
    // removed at the end.
    const std::string folder = platform::CreateTempFile(platform::GetTempFolder(), "prv_kurven_bench", "") + ".d";
    platform::ForceDirectories(folder);
    std::printf("writing %d shots of 4 x %d samples into %s\n", shots, samples, folder.c_str());
    // The files are written once, before any timing, so both passes and both measurements work on
    // the same files.
    for (int nr = 1; nr <= shots; ++nr)
        prv::SaveSchussKurven(folder, benchsupport::BenchSchuss(nr, samples));

    prv::InitKurvenFunktionen();
    const char* formeln[] = {"tpr1(10)", "pr1(100)", "tpa2(50)", "ut(1.5)", "rr(100)", "et(0.5)"};
    double sink = 0;
    double readTime = 0;
    double recomputeTime = 0;
    // Each pass overwrites both times, so the ratio printed after the loop uses the second pass
    // only.
    for (int pass = 0; pass < 2; ++pass) {
        auto start = Clock::now();
        std::size_t bytes = 0;
        for (int nr = 1; nr <= shots; ++nr)
            for (int n = 1; n <= 4; ++n)
                bytes += platform::LoadFileBytes(folder + "/" + prv::KurvendateiName(nr, n)).size();
        readTime = Seconds(start);

        start = Clock::now();
        for (int nr = 1; nr <= shots; ++nr) {
            auto shot = std::make_shared<prv::TSchuss>();
            shot->SchussNr = nr;
            for (int n = 1; n <= 4; ++n) {
                // Channels 1 to 4 are marked active and given their units before loading, matching
                // the four files per shot read above.
                shot->Kanal(n).Aktiv = true;
                shot->Kanal(n).Einheit = benchsupport::KanalEinheiten[n - 1];
            }
            prv::LoadSchussKurven(folder, *shot);
            for (const char* f : formeln) {
                prv::TMerkmalWert w;
                // A characteristic that fails adds nothing, and a non-finite value adds 0, so the
                // checksum stays finite.
                if (prv::BerechneMerkmal(shot, f, "bar", 100.0, 0.0, w))
                    sink += std::isfinite(w.Wert) ? w.Wert : 0;
            }
        }
        recomputeTime = Seconds(start);
        std::printf("pass %d: read %zu bytes in %.3f s, recompute in %.3f s\n", pass + 1, bytes, readTime,
            recomputeTime);
    }
    // Printing the checksum keeps the recomputed values in use, so the evaluation cannot be
    // dropped as dead work.
    std::printf("recompute / read only = %.1f (checksum %.3f)\n", recomputeTime / readTime, sink);

    benchsupport::RemoveTree(folder);
    // Removes the reserved temporary file, whose name is the folder's without ".d".
    platform::DeleteFile(folder.substr(0, folder.size() - 2));
    return 0;
}
