// Conditions that an index search serves give exactly the rows a scan gives: the same rows of
// a table with indexes and of a copy without any, in the same order, for SELECT, UPDATE and
// DELETE.
#include "SqlDatabase.h"

#include <gtest/gtest.h>

#include <string>

using namespace sqltest;

namespace {

class QTblIndexSeek : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string table : {"r", "plain"}) {
            FDb.Exec("CREATE TABLE " + table
                + " (g INTEGER, k SMALLINT, w FLOAT, n LARGEINT, s STRING(10));"
                  "INSERT INTO "
                + table + " VALUES (1, 3, 1.5, 10, 'a');"
                + "INSERT INTO " + table + " VALUES (2, -2, 2, 20, 'b');"
                + "INSERT INTO " + table + " VALUES (1, 5, NULL, 30, 'c');"
                + "INSERT INTO " + table + " VALUES (1, NULL, -0.5, NULL, 'd');"
                + "INSERT INTO " + table + " VALUES (2, 3, 4, 5000000000, 'e');"
                + "INSERT INTO " + table + " VALUES (1, 2, 2.5, -7, 'f');"
                + "INSERT INTO " + table + " VALUES (1, 0, 2, 0, 'g');"
                + "INSERT INTO " + table + " VALUES (3, 4, 1E10, 4, 'h')");
        }
        FDb.Exec("CREATE INDEX gk ON r (g, k); CREATE INDEX k ON r (k); CREATE INDEX w ON r (w);"
                 "CREATE INDEX n ON r (n DESC)");
    }

    // The rows of the statement on the indexed table and on the plain one.
    void ExpectSameRows(const std::string& select)
    {
        std::string plain = select;
        plain.replace(plain.find(" r"), 2, " plain");
        EXPECT_EQ(FDb.Rows(select), FDb.Rows(plain)) << select;
    }

    TSqlDatabase FDb;
};

TEST_F(QTblIndexSeek, RangesAndEqualitiesGiveTheRowsOfAScan)
{
    const char* conditions[] = {
        "k > 2",
        "k >= 3",
        "k < 3",
        "k <= -2",
        "3 < k",
        "2 >= k",
        "k BETWEEN 2 AND 4",
        "k BETWEEN 4 AND 2",
        "k > 1 AND k < 5 AND k <> 3",
        // Bounds the field cannot hold exactly: the WHERE alone decides.
        "k > 2.5",
        "k < 2.5",
        "k > -0.5",
        "k < 100000",
        "k > -100000",
        "w > 1.5",
        "w <= 2",
        "w < 3 AND w > -1",
        "w >= 2",
        "w > 1E9",
        "n > 4",
        "n <= 10",
        // Runs of equal keys of every length, before and after the last entry.
        "g = 0",
        "g = 1",
        "g = 2",
        "g = 3",
        "g = 9",
        "k = 3",
        "g = 1 AND k = 3",
        "g = 1 AND k > 0",
        "g = 1 AND k BETWEEN 0 AND 3",
        "g = 2 AND k < 0",
        "g = 1 AND k IS NULL",
        "k > NULL",
        "k > 2 OR w > 3",
        "s > 'c'",
        // Parts the record test leaves to the expression tree, beside compiled comparisons.
        "g = 1 AND UPPER(s) > 'C'",
        "g = 1 AND (k + 1 > 3 OR s LIKE 'd%')",
        "k > 0 AND NOT (w * 2 > 4)",
    };
    for (const char* condition : conditions) {
        ExpectSameRows(std::string("SELECT * FROM r WHERE ") + condition);
        ExpectSameRows(std::string("SELECT s FROM r WHERE ") + condition + " ORDER BY k, s");
        ExpectSameRows(std::string("SELECT s, k FROM r WHERE ") + condition + " ORDER BY g, k");
        ExpectSameRows(std::string("SELECT TOP 2 s FROM r WHERE ") + condition);
        ExpectSameRows(std::string("SELECT COUNT(*), SUM(k) FROM r WHERE ") + condition);
    }
    // The searched index gives the order.
    ExpectSameRows("SELECT s, k FROM r WHERE g = 1 AND k > 0 ORDER BY k");
    ExpectSameRows("SELECT s, k FROM r WHERE g = 1 AND k <= 3 ORDER BY k");
    ExpectSameRows("SELECT TOP 2, 5 s FROM r WHERE w > -1 ORDER BY w");
}

TEST_F(QTblIndexSeek, ChangesThroughARangeMatchAScan)
{
    for (const std::string table : {"r", "plain"}) {
        // Each row once, also when the change moves it further along the searched index.
        EXPECT_EQ(FDb.Exec("UPDATE " + table + " SET k = k + 2 WHERE k BETWEEN 0 AND 4"), 5);
        EXPECT_EQ(FDb.Exec("UPDATE " + table + " SET w = w * 10 WHERE g = 1 AND k >= 4"), 3);
        EXPECT_EQ(FDb.Exec("DELETE FROM " + table + " WHERE w > 15"), 2);
        EXPECT_EQ(FDb.Exec("DELETE FROM " + table + " WHERE k < 0"), 1);
        EXPECT_EQ(FDb.Exec("INSERT INTO " + table + " SELECT * FROM " + table + " WHERE k < 3 AND k > 1"), 1);
    }
    ExpectSameRows("SELECT * FROM r");
    ExpectSameRows("SELECT * FROM r WHERE k > 4");
    EXPECT_EQ(FDb.Rows("SELECT s, k FROM r ORDER BY s"), "a|5; c|5; d|-; e|5; g|2; g|2");
}

} // namespace
