#include "app/core/uSampleInterval.h"

#include <gtest/gtest.h>

using namespace prv;

TEST(SampleInterval, TakesTheWishUnlessTheRecordWouldNotFit)
{
    struct Case {
        std::int32_t pre;
        std::int64_t dauerNs;
        std::int64_t wunschNs;
        std::int64_t interval;
    };
    const Case cases[] = {
        {10, 10'000'000, 1000, 1000}, // 11,000 samples
        {10, 1'000'000'000, 1000, 5000}, // 2000 ns would need 550,000
        {10, 10'000'000, 3000, 2000}, // the largest entry not above the wish
        {10, 10'000'000, 30, 80}, // 20 and 40 ns would need more than 262,144
        {10, 1'000'000, 30, 20},
        {10, 1'000'000, 5, 20}, // below the table: its smallest entry
        {-10, 1'000'000, 5, 20}, // the pretrigger counts by its size
        {0, 100'000'000'000'000, 20, 80'000'000}, // the choice stops at the 33rd entry
        {0, 1'000, 1'000'000'000, 80'000'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSampleInterval(c.pre, c.dauerNs, c.wunschNs), c.interval)
            << c.pre << " " << c.dauerNs << " " << c.wunschNs;
    EXPECT_EQ(SampleIntervalle.size(), 34u);
    EXPECT_EQ(SampleIntervalle.back(), 100'000'000);
}

// The choice reckons with the record the set-up takes (the duration and twice its pretrigger
// share), so that the record it fits is never cut before the duration after the trigger.
TEST(SampleInterval, TheRecordItFitsCoversTheDurationAfterTheTrigger)
{
    struct Case {
        std::int32_t pre;
        std::int64_t dauerNs;
        std::int64_t interval; // wished 1 µs
        std::int64_t laenge;
    };
    const Case cases[] = {
        {50, 170'000'000, 2000, 170'000}, // 1 µs would take 340,000 samples
        {30, 190'000'000, 2000, 152'000},
        {10, 250'000'000, 2000, 150'000},
        {10, 200'000'000, 1000, 240'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dauerNs);
        EXPECT_EQ(ChooseSampleInterval(c.pre, c.dauerNs, 1000), c.interval);
        const TRecordLaenge r = RecordLaenge(c.pre, c.dauerNs, c.interval);
        EXPECT_EQ(r.Laenge, c.laenge);
        EXPECT_GE(r.Nachlauf, r.Dauer);
        EXPECT_EQ(RecordFehler(c.pre, c.dauerNs, c.interval), "");
    }
    // Every pretrigger up to 50 % leaves the whole duration after the trigger, whatever the
    // rounding of its share.
    for (std::int32_t pre = 1; pre <= 50; ++pre)
        for (std::int64_t samples = 1; samples <= 2000; ++samples) {
            const TRecordLaenge r = RecordLaenge(pre, samples * 1000, 1000);
            ASSERT_EQ(r.Dauer, samples);
            ASSERT_GE(r.Nachlauf, samples) << pre << " % of " << samples;
        }
}

TEST(SampleInterval, ARecordThatCannotBeTakenWholeSaysWhy)
{
    struct Case {
        std::int32_t pre;
        std::int64_t dauerNs;
        std::int64_t interval;
        const char* fehler;
    };
    const Case cases[] = {
        {10, 30'000'000'000'000, 80'000'000, "mehr als 262144 Samples bei 80000,000 µs"},
        {60, 100'000'000, 1000, "Pretrigger 60 % lässt nach dem Trigger nur 88,000 von 100,000 ms"},
        {-60, 100'000'000, 1000, "Pretrigger 60 % lässt nach dem Trigger nur 88,000 von 100,000 ms"},
        {50, 100'000'000, 1000, ""},
        {1, 262'000'000, 1000, "mehr als 262144 Samples bei 1,000 µs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordFehler(c.pre, c.dauerNs, c.interval), c.fehler) << c.pre << " " << c.dauerNs;
    EXPECT_EQ(WirksamerPretrigger(0), 1);
    EXPECT_EQ(WirksamerPretrigger(-30), 30);
    EXPECT_EQ(MsInNs(1e300), 9'000'000'000'000'000'000) << "too long for any record, never 0";
}
