#pragma once
// What the shot benchmarks share: the synthetic shot they store and re-read (two pressure
// channels rising after 1 ms, a voltage and a current pulse of 2 ms), the units of its
// channels, a stopwatch and the removal of the benchmark's folder.
#include <chrono>
#include <cmath>
#include <string>

#include "app/core/uSchuss.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline constexpr const char* KanalEinheiten[] = {"bar", "bar", "V", "mA"};

// Shot `nr` with `samples` samples per channel, 10 µs apart from -1 ms; the pressure's end
// value varies with the number, so the shots do not all evaluate alike.
inline prv::TSchuss BenchSchuss(int nr, int samples)
{
    prv::TSchuss shot;
    shot.Name = "BENCH_" + std::to_string(nr);
    shot.SchussNr = nr;
    shot.Kennung = "B" + std::to_string(nr);
    shot.Valid = true;
    shot.TTFGKanal = 1;
    for (int n = 1; n <= 4; ++n) {
        prv::TSchussKanal& k = shot.Kanal(n);
        k.Aktiv = true;
        k.Einheit = KanalEinheiten[n - 1];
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

inline double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Removes the folder with everything in it.
inline void RemoveTree(const std::string& folder)
{
    for (const platform::TSearchRec& r : platform::FindEntries(folder)) {
        const std::string path = platform::JoinPath(folder, r.Name);
        if (platform::DirectoryExists(path))
            RemoveTree(path);
        else
            platform::DeleteFile(path);
    }
    platform::RemoveDir(folder);
}

} // namespace benchsupport
