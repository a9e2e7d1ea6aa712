// Recomputing an order of 1,000 shots from their curve files (read and parse the curves,
// detect the time to first gas, derive resistance and energy, evaluate six characteristics)
// against only reading the bytes of the same files. Prints both times and their ratio.
//
//   Kurvendatei_bench [samples per channel, default 1000] [shots, default 1000]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;

prv::TSchuss MakeShot(int nr, int samples)
{
    prv::TSchuss shot;
    shot.Name = "BENCH_" + std::to_string(nr);
    shot.SchussNr = nr;
    shot.TTFGKanal = 1;
    const char* units[] = {"bar", "bar", "V", "mA"};
    for (int n = 1; n <= 4; ++n) {
        prv::TSchussKanal& k = shot.Kanal(n);
        k.Aktiv = true;
        k.Einheit = units[n - 1];
        k.Anz = samples;
        for (int i = 0; i < samples; ++i) {
            const double t = -1.0 + 0.01 * i;
            double v = 0;
            if (n <= 2)
                v = t < 1 ? 0.01 * std::sin(i) : 100 * (1 - std::exp(-(t - 1))) + nr % 7;
            else if (n == 3)
                v = t < 0 ? 0.05 : 2.0 + 0.5 * std::sin(t);
            else
                v = t < 0 ? 1 : (t < 2 ? 1200 : 5);
            k.Zeit.push_back(static_cast<float>(t));
            k.Wert.push_back(static_cast<float>(v));
        }
    }
    return shot;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int shots = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string folder = platform::CreateTempFile(platform::GetTempFolder(), "prv_kurven_bench", "") + ".d";
    platform::ForceDirectories(folder);
    std::printf("writing %d shots of 4 x %d samples into %s\n", shots, samples, folder.c_str());
    for (int nr = 1; nr <= shots; ++nr)
        prv::SaveSchussKurven(folder, MakeShot(nr, samples));

    prv::InitKurvenFunktionen();
    const char* formeln[] = {"tpr1(10)", "pr1(100)", "tpa2(50)", "ut(1.5)", "rr(100)", "et(0.5)"};
    double sink = 0;
    double readTime = 0;
    double recomputeTime = 0;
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
            const char* units[] = {"bar", "bar", "V", "mA"};
            for (int n = 1; n <= 4; ++n) {
                shot->Kanal(n).Aktiv = true;
                shot->Kanal(n).Einheit = units[n - 1];
            }
            prv::LoadSchussKurven(folder, *shot);
            for (const char* f : formeln) {
                prv::TMerkmalWert w;
                if (prv::BerechneMerkmal(shot, f, "bar", 100.0, 0.0, w))
                    sink += std::isfinite(w.Wert) ? w.Wert : 0;
            }
        }
        recomputeTime = Seconds(start);
        std::printf("pass %d: read %zu bytes in %.3f s, recompute in %.3f s\n", pass + 1, bytes, readTime,
            recomputeTime);
    }
    std::printf("recompute / read only = %.1f (checksum %.3f)\n", recomputeTime / readTime, sink);

    for (const platform::TSearchRec& r : platform::FindEntries(folder))
        platform::DeleteFile(folder + "/" + r.Name);
    platform::RemoveDir(folder);
    platform::DeleteFile(folder.substr(0, folder.size() - 2));
    return 0;
}
