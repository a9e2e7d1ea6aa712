/*
 * Tests the footer of one result column. BerechneStatistikFuss takes the column's cell texts and a
 * decimal count, and returns min/max, mean, spread and band as text, with CR between the two parts
 * of a cell. Cells that are not numbers, such as "NC", blanks or "1-2", are not counted.
 */
#include "app/evaluation/uStatistikFuss.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/VXLIB_STR.h"

using namespace prv;

namespace {

// One table row: cells and decimals go in, expected footer texts come out; a null MinMax skips
// that check.
struct TFall {
    const char* Name;
    std::vector<std::string> Zellen;
    int Stellen;
    const char* MinMax;
    const char* Mittel;
    const char* Streuung;
    const char* Band;
};

} // namespace

TEST(StatistikFuss, FooterCellsOfOneColumn)
{
    // Mean and spread take one decimal more than the column, the band the same as the column. For
    // 1, 2 and 3 at 0 decimals the spread is 1, so the band is 2 ± 3 × 1, which is -1 to 5.
    const TFall faelle[] = {
        {"one value", {"2,5"}, 1, "2,5\r2,5", "2,50", "", ""},
        {"three values", {"1", "2", "3"}, 0, "1\r3", "2,0", "1,0", "-1\r5"},
        {"equal values have no spread", {"1,1", "1,1", "1,1"}, 1, "1,1\r1,1", "1,10", "", ""},
        {"mean exactly zero", {"-1", "1"}, 0, "-1\r1", "", "1,4", "-4\r4"},
        {"values averaged as shown", {vxlib::FloatToStrDecimals(1, 1.04), vxlib::FloatToStrDecimals(1, 1.06)}, 1,
         "1,0\r1,1", "1,05", "0,07", "0,8\r1,3"},
        {"NC and blanks never count", {"  NC", " ", "", "3"}, 0, "3\r3", "3,0", "", ""},
        {"nothing counted leaves the footer empty", {"  NC", " "}, 1, "", "", "", ""},
        {"text that only looks numeric", {"1-2", "4"}, 0, "4\r4", "4,0", "", ""},
        {"large values keep their digits", {"1000000000000,1", "1000000000000,2"}, 1,
         "1000000000000,1\r1000000000000,2", "1000000000000,15", "0,07", "999999999999,9\r1000000000000,4"},
        {"a spread beyond any number is not one", {vxlib::FloatToStrDecimals(1, 1.7e308), vxlib::FloatToStrDecimals(1, -1.7e308)},
         1, nullptr, "", "  NC", "  NC\r  NC"},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        const TStatistikFuss fuss = BerechneStatistikFuss(f.Zellen, f.Stellen);
        // In the case whose spread overflows, MinMax is not checked, and the spread and both band
        // parts must read "  NC".
        if (f.MinMax != nullptr) {
            EXPECT_EQ(fuss.MinMax, f.MinMax);
        }
        EXPECT_EQ(fuss.Mittelwert, f.Mittel);
        EXPECT_EQ(fuss.Streuung, f.Streuung);
        EXPECT_EQ(fuss.Band, f.Band);
    }
}
