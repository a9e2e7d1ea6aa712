/*
 * Derives the resistance and shot description from the shared settings and records the shots
 * fired. The installed igniter is drawn from the settings, the seed and its number on every call
 * rather than stored. Fire appends a spec built by Describe and marks the igniter fired. From then
 * on, readings and specs use its after-firing resistance until InstallNext.
 */
#include "sim/benchsim/BenchWorld.h"

namespace sim {

TInstalledIgniter TBenchWorld::Installed() const
{
    return DrawIgniter(Igniter, Seed, InstalledIgniter);
}

double TBenchWorld::MeasuredOhm() const
{
    // With no contact the circuit is open, which is reported as -1.
    if (!Igniter.Contact)
        return -1;
    const TInstalledIgniter igniter = Installed();
    return InstalledFired ? igniter.AfterOhm : igniter.ROhm;
}

TShotSpec TBenchWorld::Describe(TShotKind kind, TNs now) const
{
    const TInstalledIgniter igniter = Installed();
    TShotSpec spec;
    // Numbers count from 1: with two shots recorded, the next is 3. The quiet spec gets 0.
    spec.Number = kind == TShotKind::None ? 0 : Shots.size() + 1;
    spec.Kind = kind;
    spec.StartNs = now;
    spec.Seed = Seed;
    spec.NoiseV = NoiseV;
    spec.Pulse = Pulse;
    spec.Switches = Switches;
    spec.ROhm = InstalledFired ? igniter.AfterOhm : igniter.ROhm;
    // A fired igniter does not fire again.
    spec.Fires = Igniter.Fires && !InstalledFired;
    spec.DelayMs = igniter.DelayMs;
    spec.PeakPressure = igniter.PeakPressure;
    spec.RiseMs = Igniter.RiseMs;
    spec.DecayMs = Igniter.DecayMs;
    spec.AfterOhm = igniter.AfterOhm;
    if (spec.ROhm < 0)
        spec.ROhm = 0;
    for (std::size_t n = 0; n < 2; ++n)
        spec.Amp[n] = Amp[n].State;
    return spec;
}

const TShotSpec& TBenchWorld::Fire(TShotKind kind, TNs start)
{
    Shots.push_back(Describe(kind, start));
    const TShotSpec& shot = Shots.back();
    // Beyond the output limit in either direction, the overload bit latches until the amplifier's
    // operate flag is switched off.
    for (int n = 0; n < 2; ++n) {
        const TChannelSignal output(shot, 0, n);
        if (output.Peak() >= AmplifierOutputLimitV || output.Trough() <= -AmplifierOutputLimitV)
            Amp[static_cast<std::size_t>(n)].Latched |= AmpErrOverload;
    }
    InstalledFired = true;
    if (Igniter.AutoSwap)
        InstallNext();
    return shot;
}

void TBenchWorld::InstallNext()
{
    ++InstalledIgniter;
    InstalledFired = false;
}

} // namespace sim
