/*
 * Parses the items an amplifier receives on its serial line and answers them from its entry in the
 * shared world. Items in a frame are separated by colons. Each is a two-letter code, in either
 * case, followed by a value to set or by nothing to query. The answers of accepted items are
 * joined with colons into one reply ending in a carriage return, due after the world's reply
 * delay. A rejected item sets the syntax bit and adds nothing, while the other items still apply.
 */
#include "sim/benchsim/ChargeAmplifier.h"

namespace sim {

namespace {

char Upper(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// A single digit from `low` to `high`; -1 otherwise.
int Digit(std::string_view value, int low, int high)
{
    if (value.size() != 1 || value[0] < '0' + low || value[0] > '0' + high)
        return -1;
    return value[0] - '0';
}

} // namespace

TChargeAmplifier::TChargeAmplifier(TBenchWorld& world, int index)
    : TSerialDevice('\r', InputBuffer)
    , FWorld(world)
    , FIndex(index)
{
}

// The bit stays until the next CE query reports it.
void TChargeAmplifier::Overflow(TNs now)
{
    (void)now;
    FWorld.Amp[static_cast<std::size_t>(FIndex)].Events |= AmpErrBufferOverflow;
}

void TChargeAmplifier::Handle(std::string_view frame, TNs now, TReply& reply)
{
    (void)now;
    reply.Delay = FWorld.ReplyNs;
    std::string report;
    std::size_t start = 0;
    // `<=` also handles the part after the last colon. Empty parts, as in "TC1::LP3" or a trailing
    // colon, are skipped.
    while (start <= frame.size()) {
        std::size_t end = frame.find(':', start);
        if (end == std::string_view::npos)
            end = frame.size();
        std::string item;
        // Line feeds and blanks typed into a terminal are no part of an item.
        for (const char ch : frame.substr(start, end - start))
            if (ch != '\n' && ch != ' ')
                item += ch;
        if (!item.empty() && !Item(item, report))
            FWorld.Amp[static_cast<std::size_t>(FIndex)].Events |= AmpErrSyntax;
        start = end + 1;
    }
    if (!report.empty())
        reply.Bytes = report + "\r";
}

bool TChargeAmplifier::Item(std::string_view item, std::string& report)
{
    TAmplifierDevice& amp = FWorld.Amp[static_cast<std::size_t>(FIndex)];
    TAmplifierState& state = amp.State;
    if (item.size() < 2)
        return false;
    const std::string code {Upper(item[0]), Upper(item[1])};
    const std::string_view value = item.substr(2);
    const bool query = value.empty();
    std::string said;
    auto digitItem = [&](int& field, int low, int high) {
        // A query gives back the current value; a value out of range, such as "LP9", is refused.
        const int digit = query ? field : Digit(value, low, high);
        if (digit < 0)
            return false;
        field = digit;
        said = code + std::to_string(field);
        return true;
    };
    auto numberItem = [&](double& field, double high, int decimals) {
        double number = field;
        // A value must lie strictly between 0 and `high`, so "TS0" and "SC1000000" are refused.
        if (!query && (!ParseNumber(value, number) || number <= 0 || number >= high))
            return false;
        field = number;
        said = code + FixedText(field, decimals);
        return true;
    };
    bool ok = false;
    if (code == "TC") {
        ok = digitItem(state.TC, 0, 2);
    } else if (code == "LP") {
        ok = digitItem(state.LP, 0, 8);
    } else if (code == "TS") {
        ok = numberItem(state.TS, 1e4, 4);
    } else if (code == "SC") {
        ok = numberItem(state.SC, 1e6, 3);
    } else if (code == "RO") {
        int operate = state.Operate ? 1 : 0;
        ok = digitItem(operate, 0, 1);
        if (ok && !query) {
            state.Operate = operate == 1;
            // Switching operate off is the only way this code clears a latched overload.
            if (!state.Operate)
                amp.Latched = 0;
        }
    } else if (code == "CT") {
        ok = digitItem(amp.CT, 0, 9);
    } else if (code == "CH") {
        ok = digitItem(amp.CH, 0, 9);
    } else if (code == "CE" && query) {
        said = "CE" + std::to_string(amp.ErrorBits());
        amp.Events = 0;
        ok = true;
    } else if (code == "CV" && query) {
        said = std::string("CV") + VersionText;
        ok = true;
    }
    if (!ok)
        return false;
    if (!report.empty())
        report += ':';
    report += said;
    return true;
}

} // namespace sim
