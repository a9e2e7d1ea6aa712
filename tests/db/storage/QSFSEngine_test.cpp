#include "db/storage/QSFSEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quill;

namespace {

std::vector<int32_t> Items(const TIntegerArray& a)
{
    return std::vector<int32_t>(a.Data(), a.Data() + a.Count());
}

} // namespace

TEST(QSFSEngineArrays, IntegerArrayGrowthSteps)
{
    TIntegerArray a(0, 10, 100);
    a.SetSize(1);
    EXPECT_EQ(a.Capacity(), 20);
    a.SetSize(20);
    EXPECT_EQ(a.Capacity(), 20);
    a.SetSize(21);
    EXPECT_EQ(a.Capacity(), 60);
    a.SetSize(500); // n is larger than capacity + step
    EXPECT_EQ(a.Capacity(), 500);
    EXPECT_EQ(a.GrowStep(), 80);
    a.SetSize(501); // the step stops at the maximum
    EXPECT_EQ(a.GrowStep(), 100);
    EXPECT_EQ(a.Capacity(), 600);

    TIntegerArray flags(5, 1, 10);
    EXPECT_EQ(Items(flags), (std::vector<int32_t> {0, 0, 0, 0, 0}));
    EXPECT_EQ(flags.Capacity(), 5);
}

TEST(QSFSEngineArrays, IntegerArrayEditsAndSorts)
{
    TIntegerArray a(0, 10, 25);
    for (int32_t v : {5, -3, 12, 0, 7})
        a.Add(v);
    a.Move(0, 3);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 12, 5, 0, 7}));
    a.Insert(5, 1);
    a.Delete(1);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 5, 0, 7, 1}));
    a.Sort(true);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 0, 1, 5, 7}));
    a.Sort(false);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {7, 5, 1, 0, -3}));
}

TEST(QSFSEngineArrays, SortedPtrArray)
{
    int x = 1, y = 2, z = 3;
    TSortedPtrArray a(0, 10, 1000);
    EXPECT_EQ(a.FindPosition(42), 0);
    a.Add(20, &y);
    a.Add(10, &x);
    a.Add(30, &z);
    EXPECT_EQ(a.Key(0), 10);
    EXPECT_EQ(a.Find(30), &z);
    EXPECT_EQ(a.Find(25), nullptr);
    EXPECT_EQ(a.IndexOf(20), 1);
    EXPECT_EQ(a.IndexOf(21), -1);
    try {
        a.Delete(21);
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "TSortedPtrArray.Delete - element not found, key = 21, itemCount = 3!");
    }
    a.DeleteAt(0);
    a.Delete(30);
    a.Delete(-1); // the last element goes whatever key is passed
    EXPECT_EQ(a.Count(), 0);
    EXPECT_THROW(a.Delete(1), platform::Exception);

    EXPECT_EQ(a.NextID(), 0);
    EXPECT_EQ(a.NextID(), 1);
    a.Add(1, &x);
    a.Delete(1);
    EXPECT_EQ(a.NextID(), 2);
}
