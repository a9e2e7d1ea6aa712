/*
 * Implements the simulated ignition device's command handling on top of the serial framing in
 * TSerialDevice, which hands each frame that ends in ';' to Handle. Handle strips line ends, takes
 * the first letter as the command and the rest as its arguments, and writes one CR LF-ended reply
 * with its delay into `reply`. Queries and settings read or write the shared bench world
 * (switches, pulse, readiness, safety loop, measured resistance, version). A bare Z goes to Fire,
 * which has the world fire a shot and times the reply after the shot. Per-command queues filled by
 * InjectCode override the next matching reply, and ParsePulse and ParseSwitches check arguments
 * before they reach the world.
 */
#include "sim/benchsim/IgnitionDevice.h"

#include <cmath>

namespace sim {

namespace {

constexpr const char* LineEnd = "\r\n";

// Rounds to the nearest whole milliohm, so 2.3456 ohms becomes 2345.6 and then "2346".
std::string Milliohms(double ohms)
{
    return std::to_string(static_cast<std::int64_t>(std::llround(ohms * 1000)));
}

// Ranges the device accepts for the pulse values.
struct TRange {
    std::uint64_t Low, High;
};
// Indexed by field position in a pulse command, so the order must match the order in which
// ParsePulse copies the values into the pulse.
constexpr TRange PulseRanges[] = {
    {1, 10000}, // current in mA
    {1, 10000}, // firing ramp in 0.01 A/us
    {0, 1000}, // function-test ramp in 0.1 A/s
    {1, 1000000}, // duration in 0.1 us (up to 100 ms)
    {0, 100000}, // record time in ms
};

} // namespace

// Checks each field against its range as soon as it is split off, so a malformed or out-of-range
// field ends parsing at once. The pulse is written only after four or five fields have all passed,
// and a missing fifth field becomes a record time of -1; for example "2500,100,5,100" gives record
// time -1.
bool ParsePulse(std::string_view text, TPulse& pulse)
{
    int values[5] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the field is the rest of the text, so "1,2," ends with an empty
        // last field.
        const std::string_view field = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        std::uint64_t value = 0;
        // Testing count == 5 first rejects a sixth field before PulseRanges would be indexed past
        // its five entries.
        if (count == 5 || !ParseUnsigned(field, value) || value < PulseRanges[count].Low
            || value > PulseRanges[count].High)
            return false;
        // The cast keeps the value because the largest range ends at 1000000.
        values[count++] = static_cast<int>(value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Three fields or fewer, such as "2500,100,5", leave the duration unset and are rejected.
    if (count < 4)
        return false;
    pulse = {values[0], values[1], values[2], values[3], count == 5 ? values[4] : -1};
    return true;
}

bool ParseSwitches(std::string_view text, std::array<int, 6>& switches)
{
    // Exactly six ASCII digits are needed, so a sign, a space or a seventh digit fails; on failure
    // `switches` is left untouched.
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        switches[i] = text[i] - '0';
    return true;
}

// Frames end at ';' and the base class drops any frame longer than InputBuffer bytes.
TIgnitionDevice::TIgnitionDevice(TBenchWorld& world)
    : TSerialDevice(';', InputBuffer)
    , FWorld(world)
{
}

// Accepts "B" or E or F followed by one digit, such as "E7" or "F0"; "E10" and lowercase "e1"
// fail.
bool TIgnitionDevice::ValidCode(const std::string& code)
{
    if (code == "B")
        return true;
    return code.size() == 2 && (code[0] == 'E' || code[0] == 'F') && code[1] >= '0' && code[1] <= '9';
}

// Replaces any earlier injection for the command instead of adding to it. A count of zero or less
// leaves an empty queue, which Handle treats as no injection.
void TIgnitionDevice::InjectCode(char command, const std::string& code, int count)
{
    std::deque<std::string>& queue = FCodes[command];
    queue.clear();
    for (int i = 0; i < count; ++i)
        queue.push_back(code);
}

void TIgnitionDevice::Handle(std::string_view raw, TNs now, TReply& reply)
{
    // Line ends typed into a terminal are no part of a command.
    std::string frame;
    // Removes CR and LF anywhere in the frame, not only at its end.
    for (const char ch : raw)
        if (ch != '\r' && ch != '\n')
            frame += ch;
    // A frame of only line ends, or an empty frame, gets no reply at all, not even E0.
    if (frame.empty())
        return;
    const char letter = frame[0];
    const std::string_view args = std::string_view(frame).substr(1);
    // Default delay for every reply; only the measuring and firing paths replace it.
    reply.Delay = FWorld.ReplyNs;
    // Nothing after the letter makes the frame a query, so "M;" arrives here as "M" and counts as
    // a query.
    const bool query = args.empty();
    // An injected code replaces the reply of the next query, or of the next S or P command.
    std::string injected;
    // Only a query, or an S or P frame with arguments, uses up an injected code. A setting such as
    // "S123456" with an S injection queued takes the code and is answered with it, and the
    // switches are not stored.
    if (const auto found = FCodes.find(letter);
        found != FCodes.end() && !found->second.empty() && (query || letter == 'S' || letter == 'P')) {
        injected = found->second.front();
        found->second.pop_front();
    }
    auto answer = [&](const std::string& text) { reply.Bytes = text + LineEnd; };
    // Z goes to Fire even when a code was injected, so that an injected F code still fires. Z with
    // arguments takes no injection and ends up with E0.
    if (letter == 'Z' && query) {
        Fire(now, injected, reply);
        return;
    }
    // Any other injected code answers without touching the world; an injected M reply still waits
    // the measuring time.
    if (!injected.empty()) {
        if (letter == 'M')
            reply.Delay = FWorld.MeasureNs;
        answer(std::string(1, letter) + ";" + injected);
        return;
    }
    switch (letter) {
    case 'M':
        if (query) {
            reply.Delay = FWorld.MeasureNs;
            const double ohms = FWorld.MeasuredOhm();
            // A negative resistance from the world means no contact and is reported as E1.
            answer(ohms < 0 ? "M;E1" : "M;" + Milliohms(ohms));
            return;
        }
        break;
    case 'V':
        if (query) {
            answer("V;" + FWorld.Version);
            return;
        }
        break;
    case 'S': {
        if (query) {
            std::string state = "S;";
            for (int d : FWorld.Switches)
                state += static_cast<char>('0' + d);
            // The seventh digit is 1 only when the device is ready and the safety loop is closed.
            state += FWorld.Ready && FWorld.SafetyLoop ? '1' : '0';
            answer(state);
            return;
        }
        if (ParseSwitches(args, FWorld.Switches)) {
            // The accepted setting is echoed as received, without the ';', so "S012340;" is
            // answered with "S012340".
            answer(frame);
            return;
        }
        break;
    }
    case 'P':
        // ParsePulse writes the world's pulse only on success, so a rejected P keeps the previous
        // pulse.
        if (ParsePulse(args, FWorld.Pulse)) {
            answer(frame);
            return;
        }
        break;
    case 'R':
        if (query) {
            answer("R;");
            return;
        }
        break;
    default: break;
    }
    // A command the device does not know, or values it does not take.
    if (letter > ' ' && letter < 0x7F)
        answer(std::string(1, letter) + ";E0");
}

// Chooses the Z reply in priority order: an injected non-F code, an open safety loop (E3), then no
// contact (E1). Each of these answers after the normal reply delay without firing. Only after
// these checks does the world fire a shot. The code then comes from an injected F code, or else F2
// for fired but open, F1 for not fired but measurable, F3 for neither, and otherwise the
// resistance after the shot in milliohms.
void TIgnitionDevice::Fire(TNs now, const std::string& injected, TReply& reply)
{
    reply.Delay = FWorld.ReplyNs;
    std::string code;
    if (!injected.empty() && injected[0] != 'F') {
        code = injected;
    } else if (!FWorld.SafetyLoop) {
        code = "E3";
    } else if (FWorld.MeasuredOhm() < 0) {
        code = "E1";
    } else {
        const TShotSpec& shot = FWorld.Fire(TShotKind::Device, now);
        // A record time of -1 (not given) or 0 adds nothing; 10 ms adds 10 * NsPerMs ns.
        const TNs record = shot.Pulse.RecordMs > 0 ? shot.Pulse.RecordMs * NsPerMs : 0;
        // The reply comes out only after the pulse, the recording and a resistance measurement
        // have all passed.
        reply.Delay = static_cast<TNs>(std::llround(shot.Pulse.DurationS() * 1e9)) + record + FWorld.MeasureNs;
        // A negative resistance after the shot stands for an open bridge.
        const bool measurable = shot.AfterOhm >= 0;
        if (!injected.empty())
            code = injected;
        else if (shot.Fires && !measurable)
            code = "F2";
        else if (!shot.Fires)
            code = measurable ? "F1" : "F3";
        else
            code = Milliohms(shot.AfterOhm);
    }
    reply.Bytes = "Z;" + code + LineEnd;
}

} // namespace sim
