// The simulated bench's parsers: the ignition device's and the charge amplifiers' command
// input, the control commands and the shot text the instrument library reads. The first byte
// picks the parser, the rest is its input.
#include "fuzz/support/FuzzTarget.h"

#include "sim/benchsim/BenchCore.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

using namespace sim;

// Feeds the bytes to a device in the pieces between 0xFF bytes and runs its clock until it is
// idle; every reply it sends is whole lines of its protocol.
void Device(int device, std::string_view input)
{
    TBenchCore core {TBenchConfig {}};
    TSerialDevice& target = core.Device(device);
    TNs now = 0;
    std::string out;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\xFF', start), input.size());
        target.Receive(input.substr(start, end - start), now);
        now += NsPerMs;
        start = end + 1;
    }
    for (int round = 0; round < 100000; ++round) {
        const TNs next = target.Pump(now, out);
        if (next == NoEvent)
            break;
        now = std::max(now, next);
    }
    const std::string end = device == DevZG ? "\r\n" : "\r";
    PRV_FUZZ_CHECK(out.empty() || out.compare(out.size() - end.size(), end.size(), end) == 0);
}

void Control(std::string_view input)
{
    TBenchCore core {TBenchConfig {}};
    std::size_t start = 0;
    for (int line = 0; line < 64 && start <= input.size(); ++line) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string reply = core.Execute(input.substr(start, end - start), line * NsPerMs);
        PRV_FUZZ_CHECK(reply.rfind("OK", 0) == 0 || reply.rfind("ERR ", 0) == 0);
        PRV_FUZZ_CHECK(reply.find('\n') == std::string::npos);
        start = end + 1;
    }
}

void Shot(std::string_view input)
{
    TShotSpec spec;
    if (!TShotSpec::Parse(input, spec))
        return;
    TShotSpec back;
    PRV_FUZZ_CHECK(TShotSpec::Parse(spec.Format(), back));
    PRV_FUZZ_CHECK(back.Format() == spec.Format());
    ExpectedValues(spec);
}

} // namespace

PRV_FUZZ_TARGET(BenchSim)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: Device(DevZG, input); break;
    case 1: Device(DevLV1, input); break;
    case 2: Control(input); break;
    default: Shot(input); break;
    }
    return 0;
}
