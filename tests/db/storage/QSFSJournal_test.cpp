#include "db/storage/QSFSJournal.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quill;
using testsupport::TempDir;

namespace {

constexpr int32_t PageSize = 4096;

std::vector<uint8_t> Noise(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24) | 1; // no zero byte: every word differs from zeros
    }
    return bytes;
}

} // namespace

// An image frame holds the runs in which a page differs from what it was: laid over the earlier
// bytes they give the page back, whatever the pattern of equal and different words (stretches
// that differ in every word are passed over whole, and a run still ends at four equal words).
TEST(QSFSJournalFrames, RunsGiveThePageBackForEveryPattern)
{
    struct TCase {
        const char* Name;
        int32_t Length;
        bool WithPrevious;
        std::function<void(std::vector<uint8_t>& image, std::vector<uint8_t>& previous)> Change;
    };
    const auto other = Noise(PageSize, 99);
    const std::vector<TCase> cases = {
        {"new page against zeros", PageSize, false, [&](auto& image, auto&) { image = Noise(PageSize, 1); }},
        {"every byte changed", PageSize, true, [&](auto& image, auto&) { image = other; }},
        {"nothing changed", PageSize, true, [](auto&, auto&) { }},
        {"one byte in the middle", PageSize, true, [](auto& image, auto&) { image[2049] ^= 0x40; }},
        {"last byte of an odd length", PageSize - 3, true, [](auto& image, auto&) { image.back() ^= 1; }},
        {"every other word", PageSize, true,
            [&](auto& image, auto&) {
                for (int32_t w = 0; w < PageSize; w += 16)
                    std::memcpy(image.data() + w, other.data() + w, 8);
            }},
        {"three equal words in a changed stretch", PageSize, true,
            [&](auto& image, auto& previous) {
                image = other;
                std::memcpy(image.data() + 1000, previous.data() + 1000, 24);
            }},
        {"four equal words split a run", PageSize, true,
            [&](auto& image, auto& previous) {
                image = other;
                std::memcpy(image.data() + 1024, previous.data() + 1024, 32);
            }},
        {"changed stretches between equal ones", PageSize, true,
            [&](auto& image, auto&) {
                for (int32_t at = 37; at + 200 <= PageSize; at += 700)
                    std::memcpy(image.data() + at, other.data() + at, 200);
            }},
        {"longer than the previous image", PageSize, true,
            [&](auto& image, auto& previous) {
                previous.resize(1500);
                image = other;
            }},
    };
    TempDir dir;
    TQSFSJournal journal(dir / "c.qdb", PageSize);
    ASSERT_TRUE(journal.OpenForWriting());
    journal.Reset({}, 1, false);
    int32_t pageNo = 1;
    for (const TCase& c : cases) {
        std::vector<uint8_t> previous = Noise(PageSize, 7);
        std::vector<uint8_t> image = previous;
        c.Change(image, previous);
        image.resize(static_cast<size_t>(c.Length));
        const std::vector<TQSFSJournalImage> images
            = {{pageNo, image.data(), c.Length, c.WithPrevious ? &previous : nullptr}};
        std::vector<TQSFSFrameRef> placed;
        ASSERT_TRUE(journal.Append({}, images, &placed)) << c.Name;
        ASSERT_EQ(placed.size(), 1u) << c.Name;
        // What the page was when the frame was written, zeros past its end.
        std::vector<uint8_t> rebuilt(static_cast<size_t>(c.Length), 0);
        if (c.WithPrevious)
            std::memcpy(rebuilt.data(), previous.data(), std::min(previous.size(), rebuilt.size()));
        journal.ApplyFrame(placed[0], static_cast<int64_t>(pageNo) * PageSize, rebuilt);
        EXPECT_EQ(rebuilt, image) << c.Name;
        // A page that does not change much journals little of it.
        if (std::string(c.Name) == "one byte in the middle") {
            EXPECT_LT(placed[0].Length, 64) << c.Name;
        }
        ++pageNo;
    }
    journal.Close(true);
}
