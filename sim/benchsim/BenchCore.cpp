/*
 * Runs the text command interface of a bench simulator. Execute splits a line into words, matches
 * the first one and answers with "OK ..." or "ERR reason". Commands read or change the shared
 * simulated world (igniter, ignition-unit settings, two amplifiers, noise, fired shots) and the
 * three serial devices built over it. Fault injection goes to Fault, which makes replies silent or
 * split, takes a line away or brings it back through SetPresent, or injects error codes. The zg
 * and amp commands check every key before applying any, so a rejected command leaves the world
 * unchanged.
 */
#include "sim/benchsim/BenchCore.h"

#include <cmath>

namespace sim {

namespace {

// Command-line names of the devices, looked up by position.
const char* const DeviceNames[DeviceCount] = {"zg", "lv1", "lv2"};

std::string Ok(const std::string& words = std::string())
{
    return words.empty() ? std::string("OK") : "OK " + words;
}

std::string Err(const std::string& reason)
{
    return "ERR " + reason;
}

// A count argument: a number of times, "on" for always (-1) or "off" (0); absent means once.
bool ParseCount(const std::vector<std::string_view>& words, std::size_t at, int& count)
{
    // No word gives 1 and extra words are rejected; "3" gives 3, "on" gives -1, "off" gives 0, and
    // anything above 1000000 is refused.
    if (words.size() <= at) {
        count = 1;
        return true;
    }
    if (words.size() > at + 1)
        return false;
    if (SameWord(words[at], "on")) {
        count = -1;
        return true;
    }
    if (SameWord(words[at], "off")) {
        count = 0;
        return true;
    }
    std::uint64_t value = 0;
    if (!ParseUnsigned(words[at], value) || value > 1000000)
        return false;
    count = static_cast<int>(value);
    return true;
}

// Key=value words after the command word(s).
bool ParseSettings(const std::vector<std::string_view>& words, std::size_t from, TKeyValues& values)
{
    // The words are joined again with blanks so TKeyValues::Parse sees one text.
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i) {
        text += words[i];
        text += ' ';
    }
    return TKeyValues::Parse(text, values);
}

bool MsToNs(std::string_view text, TNs& ns)
{
    double ms = 0;
    // Accepts 0 to 100000 ms; fractions are kept and rounded to whole nanoseconds.
    if (!ParseNumber(text, ms) || ms < 0 || ms > 100000)
        return false;
    ns = static_cast<TNs>(std::llround(ms * NsPerMs));
    return true;
}

std::string PulseText(const TPulse& pulse)
{
    std::string text = std::to_string(pulse.CurrentMa) + "," + std::to_string(pulse.Ramp) + ","
        + std::to_string(pulse.FTestRamp) + "," + std::to_string(pulse.Duration);
    // The record time is appended only when it is not negative.
    if (pulse.RecordMs >= 0)
        text += "," + std::to_string(pulse.RecordMs);
    return text;
}

} // namespace

const char* DeviceName(int device)
{
    // Out-of-range numbers give "?".
    return device >= 0 && device < DeviceCount ? DeviceNames[device] : "?";
}

int DeviceByName(std::string_view name)
{
    for (int device = 0; device < DeviceCount; ++device)
        if (SameWord(name, DeviceNames[device]))
            return device;
    // Callers take a negative result as an unknown device.
    return -1;
}

TBenchCore::TBenchCore(const TBenchConfig& config)
    : FConfig(config)
    , FZG(FWorld)
    , FLV1(FWorld, 0)
    , FLV2(FWorld, 1)
{
    // The devices already hold a reference to FWorld, so the seed they see is set here.
    FWorld.Seed = config.Seed;
}

TSerialDevice& TBenchCore::Device(int device)
{
    switch (device) {
    case DevZG: return FZG;
    case DevLV1: return FLV1;
    // Every other number maps to LV2; callers pass only non-negative results of DeviceByName.
    default: return FLV2;
    }
}

bool TBenchCore::SetPresent(int device, bool present)
{
    // An unchanged state answers true without asking OnPresence or resetting the device.
    if (FPresent[static_cast<std::size_t>(device)] == present)
        return true;
    // OnPresence can refuse; the state then stays as it was.
    if (OnPresence && !OnPresence(device, present))
        return false;
    FPresent[static_cast<std::size_t>(device)] = present;
    // Reset after the change so the device starts clean on the new line state.
    Device(device).Reset();
    return true;
}

std::string TBenchCore::Execute(std::string_view line, TNs now)
{
    const std::vector<std::string_view> words = SplitWords(line);
    // A blank line has no words.
    if (words.empty())
        return Err("empty command");
    const std::string_view command = words[0];
    auto is = [&](const char* name) { return SameWord(command, name); };
    TKeyValues values;

    if (is("ping"))
        return Ok("benchsim");
    if (is("help"))
        return Ok("ping help info instruments fire igniter zg amp noise shots shot snapshot expect sent fault");
    if (is("info")) {
        TKeyValues v;
        v.Add("seed", FConfig.Seed);
        v.Add("sn12", static_cast<std::uint64_t>(FConfig.Serial12));
        v.Add("sn34", static_cast<std::uint64_t>(FConfig.Serial34));
        std::string text = v.Text();
        if (OnInfo)
            text += " " + OnInfo();
        return Ok(text);
    }
    if (is("instruments")) {
        TKeyValues v;
        v.Add("sn12", static_cast<std::uint64_t>(FConfig.Serial12));
        v.Add("sn34", static_cast<std::uint64_t>(FConfig.Serial34));
        return Ok(v.Text());
    }
    // Fires an external shot at the given time; any argument is rejected.
    if (is("fire")) {
        if (words.size() != 1)
            return Err("fire takes no arguments");
        const TShotSpec& shot = FWorld.Fire(TShotKind::External, now);
        return Ok("shot=" + std::to_string(shot.Number));
    }
    if (is("igniter")) {
        // "igniter new" installs the next igniter; anything else is read as settings.
        if (words.size() == 2 && SameWord(words[1], "new")) {
            FWorld.InstallNext();
            return Ok("index=" + std::to_string(FWorld.InstalledIgniter));
        }
        std::string error;
        if (!ParseSettings(words, 1, values))
            return Err("igniter takes key=value settings");
        if (!FWorld.Igniter.Apply(values, error))
            return Err(error);
        return Ok(FWorld.Igniter.Values().Text());
    }
    if (is("zg")) {
        if (!ParseSettings(words, 1, values))
            return Err("zg takes key=value settings");
        // Works on copies: "zg ready=1 reply=abc" is rejected as a whole and leaves ready
        // unchanged.
        bool ready = FWorld.Ready, safety = FWorld.SafetyLoop;
        TNs reply = FWorld.ReplyNs, measure = FWorld.MeasureNs;
        std::string version = FWorld.Version;
        for (const auto& [key, text] : values.Items()) {
            // Only "0" and "1" are flags, so "ready=true" is an error.
            const bool flag = text == "0" || text == "1";
            if (SameWord(key, "ready") && flag)
                ready = text == "1";
            else if (SameWord(key, "safety") && flag)
                safety = text == "1";
            else if (SameWord(key, "reply") && MsToNs(text, reply))
                continue;
            else if (SameWord(key, "measure") && MsToNs(text, measure))
                continue;
            else if (SameWord(key, "version") && !text.empty() && text.find_first_of(";\r\n") == std::string::npos)
                version = text;
            else
                return Err("bad zg setting " + key + "=" + text);
        }
        FWorld.Ready = ready;
        FWorld.SafetyLoop = safety;
        FWorld.ReplyNs = reply;
        FWorld.MeasureNs = measure;
        FWorld.Version = version;
        TKeyValues v;
        v.Add("ready", FWorld.Ready);
        v.Add("safety", FWorld.SafetyLoop);
        // Times go back in milliseconds, the unit they were set in.
        v.Add("reply", static_cast<double>(FWorld.ReplyNs) / NsPerMs);
        v.Add("measure", static_cast<double>(FWorld.MeasureNs) / NsPerMs);
        v.Add("version", FWorld.Version);
        v.Add("pulse", PulseText(FWorld.Pulse));
        std::string sw;
        for (int d : FWorld.Switches)
            sw += static_cast<char>('0' + d);
        v.Add("switches", sw);
        v.Add("igniter", FWorld.InstalledIgniter);
        v.Add("fired", FWorld.InstalledFired);
        return Ok(v.Text());
    }
    if (is("amp")) {
        std::uint64_t number = 0;
        // The amplifier number is 1 or 2 and selects Amp[0] or Amp[1].
        if (words.size() < 2 || !ParseUnsigned(words[1], number) || number < 1 || number > 2)
            return Err("amp takes 1 or 2");
        TAmplifierDevice& amp = FWorld.Amp[number - 1];
        if (!ParseSettings(words, 2, values))
            return Err("amp takes key=value settings");
        TAmplifierState next = amp.State;
        for (const auto& [key, text] : values.Items()) {
            double x = 0;
            const bool isNumber = ParseNumber(text, x);
            // "matched" is stored as 0 and reported back as "matched".
            if (SameWord(key, "sensor") && text == "matched")
                next.Sensor = 0;
            else if (SameWord(key, "sensor") && isNumber && x > 0 && x < 1e6)
                next.Sensor = x;
            else if (SameWord(key, "zero") && isNumber && std::abs(x) <= AmplifierOutputLimitV)
                next.ZeroV = x;
            else
                return Err("bad amp setting " + key + "=" + text);
        }
        amp.State = next;
        TKeyValues v;
        v.Add("operate", amp.State.Operate);
        v.Add("tc", amp.State.TC);
        v.Add("lp", amp.State.LP);
        v.Add("ts", amp.State.TS);
        v.Add("sc", amp.State.SC);
        v.Add("sensor", amp.State.Sensor > 0 ? NumberText(amp.State.Sensor) : std::string("matched"));
        v.Add("zero", amp.State.ZeroV);
        v.Add("ce", amp.ErrorBits());
        v.Add("ct", amp.CT);
        v.Add("ch", amp.CH);
        return Ok(v.Text());
    }
    if (is("noise")) {
        if (words.size() > 2)
            return Err("noise takes one value");
        // Without a value the command only reports the present noise.
        if (words.size() == 2) {
            double volts = 0;
            if (!ParseNumber(words[1], volts) || volts < 0 || volts > 1)
                return Err("noise takes volts from 0 to 1");
            FWorld.NoiseV = volts;
        }
        return Ok("noise=" + NumberText(FWorld.NoiseV));
    }
    if (is("shots"))
        return Ok("count=" + std::to_string(FWorld.Shots.size()));
    if (is("shot") || is("expect")) {
        // The default is the latest shot; with no shots this is 0, which answers "no shot 0".
        std::uint64_t number = FWorld.Shots.size();
        if (words.size() > 2 || (words.size() == 2 && !ParseUnsigned(words[1], number)))
            return Err("which shot?");
        if (number < 1 || number > FWorld.Shots.size())
            return Err("no shot " + std::to_string(number));
        const TShotSpec& shot = FWorld.Shots[number - 1];
        return Ok(is("shot") ? shot.Format() : ExpectedValues(shot).Text());
    }
    if (is("snapshot"))
        return Ok(FWorld.Describe(TShotKind::None, now).Format());
    if (is("sent")) {
        const int device = words.size() >= 2 ? DeviceByName(words[1]) : -1;
        if (device < 0 || words.size() > 3 || (words.size() == 3 && !SameWord(words[2], "clear")))
            return Err("sent takes a device and an optional clear");
        // The text is taken before clearing, so the reply shows what was cleared.
        const std::string text = EscapeBytes(Device(device).Sent());
        if (words.size() == 3)
            Device(device).ClearSent();
        return Ok(text);
    }
    if (is("fault"))
        return Fault(words);
    // The echoed command is cut to 40 characters.
    return Err("unknown command " + std::string(command.substr(0, 40)));
}

std::string TBenchCore::Fault(const std::vector<std::string_view>& words)
{
    // The size check comes first, so words[2] exists below.
    const int device = words.size() >= 3 ? DeviceByName(words[1]) : -1;
    if (device < 0)
        return Err("fault takes a device and a kind");
    TSerialDevice& target = Device(device);
    const std::string_view kind = words[2];
    int count = 0;
    if (SameWord(kind, "silent")) {
        if (!ParseCount(words, 3, count))
            return Err("silent takes a count, on or off");
        target.SetSilent(count);
        return Ok();
    }
    if (SameWord(kind, "split")) {
        // An optional pause in ms between the two parts follows the count.
        TNs pause = TSerialDevice::DefaultSplitPauseNs;
        // The head holds at most four words so ParseCount sees the count as its last word; "fault
        // lv1 split 2 50" gives count 2 and a 50 ms pause.
        std::vector<std::string_view> head(words.begin(), words.begin() + std::min<std::size_t>(words.size(), 4));
        if (!ParseCount(head, 3, count) || words.size() > 5 || (words.size() == 5 && !MsToNs(words[4], pause)))
            return Err("split takes a count, on or off, and a pause in ms");
        target.SetSplit(count, pause);
        return Ok();
    }
    if (SameWord(kind, "gone") || SameWord(kind, "back")) {
        if (words.size() != 3)
            return Err("gone and back take nothing more");
        // "back" makes the line present and "gone" takes it away.
        return SetPresent(device, SameWord(kind, "back")) ? Ok() : Err("the line cannot be changed");
    }
    if (SameWord(kind, "clear")) {
        if (words.size() != 3)
            return Err("clear takes nothing more");
        // Clears silence, splitting and the device's injected codes or error bits, then brings the
        // line back.
        target.SetSilent(0);
        target.SetSplit(0);
        if (device == DevZG)
            FZG.ClearCodes();
        else
            FWorld.Amp[static_cast<std::size_t>(device - DevLV1)].Injected = 0;
        return SetPresent(device, true) ? Ok() : Err("the line cannot be changed");
    }
    if (SameWord(kind, "code") && device == DevZG) {
        // "on" (-1) is refused here, so an injected code always has a finite count; an absent
        // count means once.
        if (words.size() < 5 || words[3].size() != 1 || std::string_view("MZVSPR").find(words[3][0]) == std::string_view::npos
            || !TIgnitionDevice::ValidCode(std::string(words[4])) || !ParseCount(words, 5, count) || count < 0)
            return Err("code takes a command (M Z V S P R), a code (E0..E9 F0..F9 B) and a count");
        FZG.InjectCode(words[3][0], std::string(words[4]), count);
        return Ok();
    }
    if (SameWord(kind, "ce") && device != DevZG) {
        std::uint64_t bits = 0;
        // The bits are stored in that amplifier's Injected field.
        if (words.size() != 4 || !ParseUnsigned(words[3], bits) || bits > 255)
            return Err("ce takes error bits from 0 to 255");
        FWorld.Amp[static_cast<std::size_t>(device - DevLV1)].Injected = static_cast<int>(bits);
        return Ok();
    }
    // Also reached for a code fault on an amplifier or a ce fault on zg.
    return Err("unknown fault " + std::string(kind.substr(0, 40)));
}

} // namespace sim
