#pragma once
// Helpers of the bench tests: a bench in a temporary folder, the station's side of a serial
// line opened by its link, and reading values out of control replies.
#include "platform/sys/Clock.h"
#include "platform/sys/SerialLine.h"
#include "sim/benchsim/BenchSim.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace benchtest {

// Generous limit for things that happen within moments.
inline constexpr int Patience = 5000;

// A bench in a fresh temporary folder.
class TTestBench {
public:
    explicit TTestBench(std::uint64_t seed = 1)
    {
        sim::TBenchOptions options;
        options.Folder = FDir / "run";
        options.Config.Seed = seed;
        FBench = std::make_unique<sim::TBench>(options);
    }
    sim::TBench& operator*() { return *FBench; }
    sim::TBench* operator->() { return FBench.get(); }
    const std::string& TempPath() const { return FDir.Path(); }

    // Runs a control command that must succeed; returns the words after "OK".
    std::string Ok(const std::string& command)
    {
        const std::string reply = FBench->Execute(command);
        EXPECT_EQ(reply.substr(0, 2), "OK") << command << " -> " << reply;
        return reply.size() > 3 ? reply.substr(3) : std::string();
    }

private:
    testsupport::TempDir FDir;
    std::unique_ptr<sim::TBench> FBench;
};

// The value of `key` in key=value words, as text ("" when missing) or as a number.
inline std::string Word(const std::string& words, const std::string& key)
{
    sim::TKeyValues values;
    if (!sim::TKeyValues::Parse(words, values) || !values.Find(key))
        return std::string();
    return std::string(*values.Find(key));
}
inline double Number(const std::string& words, const std::string& key)
{
    double value = 0;
    EXPECT_TRUE(sim::ParseNumber(Word(words, key), value)) << key << " in " << words;
    return value;
}

// The station's end of a device line, opened by path as the station opens its ports.
class TStationLine {
public:
    explicit TStationLine(const std::string& path)
    {
        FLine.Open(path);
        platform::TSerialLineSettings settings;
        settings.BaudRate = 57600;
        FLine.ApplySettings(settings);
    }

    void Send(const std::string& bytes) { FLine.Write(bytes.data(), bytes.size()); }

    // Everything that arrives within `ms`.
    std::string ReadFor(int ms)
    {
        std::string text;
        char buffer[256];
        const std::uint64_t start = platform::GetTickCount64();
        for (;;) {
            const std::uint64_t spent = platform::GetTickCount64() - start;
            if (spent >= static_cast<std::uint64_t>(ms))
                return text;
            SetWait(static_cast<int>(ms - spent));
            text.append(buffer, FLine.Read(buffer, sizeof buffer));
        }
    }
    // Reads until the text ends with `end` or the patience runs out.
    std::string ReadUntil(const std::string& end, int ms = Patience)
    {
        std::string text;
        char buffer[256];
        const std::uint64_t start = platform::GetTickCount64();
        while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
            const std::uint64_t spent = platform::GetTickCount64() - start;
            if (spent >= static_cast<std::uint64_t>(ms))
                break;
            SetWait(static_cast<int>(ms - spent));
            text.append(buffer, FLine.Read(buffer, 1));
        }
        return text;
    }
    // The bytes that arrive in the first read after the first byte came.
    std::string ReadOnce(int ms = Patience)
    {
        SetWait(ms);
        char buffer[256];
        return std::string(buffer, FLine.Read(buffer, sizeof buffer));
    }
    platform::TSerialLine& Line() { return FLine; }

private:
    void SetWait(int ms)
    {
        platform::TSerialTimeouts timeouts;
        timeouts.ReadInterval = platform::SerialMaxTimeout;
        timeouts.ReadTotalMultiplier = platform::SerialMaxTimeout;
        timeouts.ReadTotalConstant = static_cast<std::uint32_t>(ms);
        FLine.SetTimeouts(timeouts);
    }

    platform::TSerialLine FLine;
};

} // namespace benchtest
