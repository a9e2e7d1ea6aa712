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
