/*
 * Checks the in-place trailing moving average, whose return value is the largest smoothed value
 * and never below 0, and the zero-padded shot IDs of free evaluation.
 */
#include "app/evaluation/uFreiAuswertung.h"

#include <gtest/gtest.h>

using namespace prv;

TEST(FreiAuswertung, MovingAverageAndItsMaximum)
{
    std::vector<float> w {3, 6, 9, 12};
    // With a window of 3, the last value becomes (6 + 9 + 12) / 3 = 9, which is the largest
    // smoothed value.
    EXPECT_EQ(GleitenderMittelwert(w, 3), 9);
    EXPECT_EQ(w, (std::vector<float> {3, 4.5f, 6, 9}));
    std::vector<float> negativ {-3, -1, -2};
    EXPECT_EQ(GleitenderMittelwert(negativ, 2), 0); // the maximum starts at 0
    EXPECT_EQ(negativ, (std::vector<float> {-3, -2, -1.5f}));
    std::vector<float> eins {5, 7};
    EXPECT_EQ(GleitenderMittelwert(eins, 0), 7); // no smoothing below 1
    std::vector<float> leer;
    EXPECT_EQ(GleitenderMittelwert(leer, 3), 0);
    EXPECT_EQ(FreiSchussID("A17", 3), "A17_0003");
}
