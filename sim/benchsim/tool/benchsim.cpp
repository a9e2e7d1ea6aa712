// benchsim: runs the simulated test bench until SIGINT, SIGTERM or SIGHUP, then removes its
// socket and links and ends with status 0.
//
//   benchsim [--dir <folder>] [--seed <n>] [--zg <name>] [--lv1 <name>] [--lv2 <name>]
//            [--sn12 <n>] [--sn34 <n>] [--die-with-parent]
//
// Once the bench is up it writes one line to standard output:
//   benchsim ready folder=<folder> control=<socket> zg=<link> lv1=<link> lv2=<link>
// (paths escaped as the control replies escape them: a blank is "\s").
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "sim/benchsim/BenchSim.h"

namespace {

int Usage(const char* problem)
{
    std::cerr << "benchsim: " << problem << "\n"
              << "usage: benchsim [--dir <folder>] [--seed <n>] [--zg <name>] [--lv1 <name>] [--lv2 <name>]\n"
                 "                [--sn12 <n>] [--sn34 <n>] [--die-with-parent]\n";
    return 2;
}

bool ReadNumber(const char* text, std::uint64_t limit, std::uint64_t& value)
{
    return sim::ParseUnsigned(text, value) && value <= limit;
}

} // namespace

int main(int argc, char** argv)
{
    sim::TBenchOptions options;
    bool dieWithParent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--die-with-parent") {
            dieWithParent = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        std::uint64_t number = 0;
        if (arg == "--dir")
            options.Folder = value;
        else if (arg == "--seed" && ReadNumber(value, UINT64_MAX, number))
            options.Config.Seed = number;
        else if (arg == "--sn12" && ReadNumber(value, UINT32_MAX, number))
            options.Config.Serial12 = static_cast<std::uint32_t>(number);
        else if (arg == "--sn34" && ReadNumber(value, UINT32_MAX, number))
            options.Config.Serial34 = static_cast<std::uint32_t>(number);
        else if (arg == "--zg")
            options.LinkNames[sim::DevZG] = value;
        else if (arg == "--lv1")
            options.LinkNames[sim::DevLV1] = value;
        else if (arg == "--lv2")
            options.LinkNames[sim::DevLV2] = value;
        else
            return Usage(("bad option " + arg + " " + value).c_str());
    }

    // The signals that end the bench are taken by sigwait below; every thread inherits the
    // mask, so none of them is interrupted by one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (dieWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0;
    }

    try {
        sim::TBench bench(options);
        std::string info = bench.Execute("info");
        std::printf("benchsim ready %s\n", info.substr(info.find("folder=")).c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        std::cerr << "benchsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
