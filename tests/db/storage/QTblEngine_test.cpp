/*
 * Checks the table engine's dynamic arrays, its bit array and its critical-section helpers through
 * their public behaviour. The array tests cover how capacity grows and shrinks with the grow and
 * shrink steps, how those steps reset when an array is emptied, how vacated elements read back as
 * zero, and what each operation does at and beyond its bounds. Two local helpers build a 0..n-1
 * int array and copy its items into a vector, so most checks compare whole contents in one
 * assertion. The last test drives a critical section through init, reentrant entry, entry from
 * another thread, delete and free.
 */
#include "db/storage/QTblEngine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quill;

namespace {

// Copies exactly Count() items, not Capacity(), so spare storage never shows up in a comparison.
std::vector<int32_t> Items(const TobIntArray& a)
{
    return std::vector<int32_t>(a.Data(), a.Data() + a.Count());
}

// Uses the same constructor arguments as the growth test, so every caller starts from items
// 0..count-1 in a known layout.
TobIntArray Numbered(int32_t count)
{
    TobIntArray a(0, 16, 4);
    for (int32_t i = 0; i < count; ++i)
        a.Append(i);
    return a;
}

} // namespace

TEST(QTblEngineArrays, IntArrayGrowsInDoublingStepsUpToTheMaximum)
{
    TobIntArray a(0, 16, 4);
    EXPECT_EQ(a.Capacity(), 0);
    // Each pair is a count to reach by appending and the capacity expected right after it; from 24
    // on, each growth adds 16 (24→40→56).
    const std::vector<std::pair<int32_t, int32_t>> countToCapacity
        = {{1, 8}, {8, 8}, {9, 24}, {24, 24}, {25, 40}, {41, 56}};
    int32_t appended = 0;
    for (auto [count, capacity] : countToCapacity) {
        while (appended < count)
            a.Append(appended++);
        EXPECT_EQ(a.Capacity(), capacity) << "count " << count;
    }
    // Setting 0 frees the storage; the steps of a TobIntArray stay.
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.GrowStep(), 16);
    a.Append(7);
    // Because the step stays at 16, the first append after emptying reserves 16 slots, not the 8 a
    // fresh array got.
    EXPECT_EQ(a.Capacity(), 16);
}

TEST(QTblEngineArrays, ClearKeepsTheStorageUpToABound)
{
    TobBuffersArray buffers(300);
    buffers.Add("abc", 3);
    buffers.Add("de", 2);
    const int32_t capacity = buffers.Capacity();
    // A bound equal to the current capacity keeps the storage; the later Clear with capacity - 1
    // shows the storage goes as soon as it exceeds the bound.
    buffers.Clear(capacity);
    EXPECT_EQ(buffers.Count(), 0);
    EXPECT_EQ(buffers.TotalSize(), 0);
    EXPECT_EQ(buffers.Capacity(), capacity);
    // This is the same grow step that emptying with SetSize(0) gives a 300-element buffers array
    // in ArraysResetTheirStepsWhenEmptied.
    EXPECT_EQ(buffers.GrowStep(), 10);
    // The elements left behind are empty, as after SetSize(0), and growing shows them so.
    buffers.SetSize(2);
    EXPECT_EQ(buffers[0].Data, nullptr);
    EXPECT_EQ(buffers[1].Size, 0);
    // The add reuses a kept slot, so TotalSize counts only the 1 new byte and capacity does not
    // change.
    buffers.Add("f", 1);
    EXPECT_EQ(buffers.TotalSize(), 1);
    EXPECT_EQ(buffers.Capacity(), capacity);
    // Above the bound the storage goes.
    buffers.Clear(capacity - 1);
    EXPECT_EQ(buffers.Capacity(), 0);
    EXPECT_EQ(buffers.TotalSize(), 0);
}

TEST(QTblEngineArrays, SortedIntArrayShrinksOnlyWhenMoreThanAShrinkStepIsFree)
{
    TobSortedIntArray a(0);
    a.SetSize(3000);
    // ASSERT because the following shrink checks are only meaningful from exactly 3000.
    ASSERT_EQ(a.Capacity(), 3000);
    // 2500 leaves 500 slots free, fewer than the shrink step of 1000, so the storage stays at
    // 3000.
    a.SetSize(2500);
    EXPECT_EQ(a.Capacity(), 3000);
    EXPECT_EQ(a.ShrinkStep(), 1000);
    // 1500 leaves 1500 free, more than 1000, so the storage shrinks to exactly the count and the
    // shrink step doubles to 2000.
    a.SetSize(1500);
    EXPECT_EQ(a.Capacity(), 1500);
    EXPECT_EQ(a.ShrinkStep(), 2000);
    EXPECT_EQ(a.Count(), 1500);
}

TEST(QTblEngineArrays, ArraysResetTheirStepsWhenEmptied)
{
    TobBLOBHeadersArray headers(5000);
    TobBuffersArray buffers(300);
    TobBLOBPartsArray parts(3);
    // The starting size picks the initial steps: 5000 headers give a grow step of 2000, 300
    // buffers a capacity of 2000, and 3 parts exactly 3.
    EXPECT_EQ(headers.GrowStep(), 2000);
    EXPECT_EQ(buffers.Capacity(), 2000);
    EXPECT_EQ(parts.Capacity(), 3);
    parts.SetSize(4);
    // Parts grow one slot at a time, so a size of 4 gives a capacity of 4.
    EXPECT_EQ(parts.Capacity(), 4);
    headers.SetSize(0);
    buffers.SetSize(0);
    parts.SetSize(0);
    // After emptying, each array type goes back to its own base steps, whatever size it was built
    // with.
    EXPECT_EQ(headers.GrowStep(), 1000);
    EXPECT_EQ(headers.ShrinkStep(), 1000);
    EXPECT_EQ(buffers.GrowStep(), 10);
    EXPECT_EQ(buffers.ShrinkStep(), 10);
    EXPECT_EQ(parts.GrowStep(), 1);
    buffers.Add("x", 1);
    // The first Add after the reset reserves 20 slots.
    EXPECT_EQ(buffers.Capacity(), 20);
}

TEST(QTblEngineArrays, ElementsBeyondTheCountComeBackAsZero)
{
    TobIntArray a = Numbered(5);
    // Shrinking to 2 and growing back to 5 must not bring back the old 2, 3 and 4.
    a.SetSize(2);
    a.SetSize(5);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {0, 1, 0, 0, 0}));

    TobBLOBHeadersArray headers(2);
    // A header field and a nested parts list are both content that must be reset.
    headers[1].Header.PlainSize = 99;
    const BLOBPartType run[2] = {{4, 2}, {9, 1}};
    headers[1].Parts.AppendParts(run, 2);
    headers.SetSize(1);
    headers.SetSize(2);
    // The re-grown element is fully reset: PlainSize is back to 0 and its nested Parts array is
    // empty.
    EXPECT_EQ(headers[1].Header.PlainSize, 0);
    EXPECT_EQ(headers[1].Parts.Count(), 0);
}

TEST(QTblEngineArrays, IntArrayMoveItem)
{
    struct Case {
        int32_t from, to;
        std::vector<int32_t> expected;
    };
    // Moving down puts the item at index to (4→1). Moving up by more than one puts it just before
    // the item originally at to (2→5 ends at index 4, 0→6 at the end). Moving up by one swaps the
    // neighbours (2→3), and equal indices change nothing.
    const Case cases[] = {
        {2, 5, {0, 1, 3, 4, 2, 5}},
        {2, 3, {0, 1, 3, 2, 4, 5}},
        {4, 1, {0, 4, 1, 2, 3, 5}},
        {3, 2, {0, 1, 3, 2, 4, 5}},
        {1, 1, {0, 1, 2, 3, 4, 5}},
        {0, 6, {1, 2, 3, 4, 5, 0}},
        {5, 0, {5, 0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        TobIntArray a = Numbered(6);
        a.MoveItem(c.from, c.to);
        EXPECT_EQ(Items(a), c.expected) << c.from << "->" << c.to;
    }
    TobIntArray a = Numbered(6);
    // to may equal Count() (6) but not exceed it, and from must be an existing index.
    EXPECT_THROW(a.MoveItem(6, 0), platform::EListError);
    EXPECT_THROW(a.MoveItem(0, 7), platform::EListError);
}

TEST(QTblEngineArrays, IntArrayInsertDeleteCopyAndSearch)
{
    TobIntArray a = Numbered(3);
    a.Insert(1, 10);
    a.Insert(99, 20); // past the end: appends
    EXPECT_EQ(Items(a), (std::vector<int32_t> {0, 10, 1, 2, 20}));
    a.Delete(0);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {10, 1, 2, 20}));
    EXPECT_TRUE(a.Contains(20));
    EXPECT_FALSE(a.Contains(0));
    // After the deletion the valid indices are 0..3, so 4 throws.
    EXPECT_THROW(a.Delete(4), platform::EListError);

    int32_t out[2] = {};
    // Copies 2 items starting at index 1 of {10, 1, 2, 20}, giving 1 and 2.
    a.CopyTo(out, 2, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Starting at 3, two items would need index 4, which is past the last element.
    EXPECT_THROW(a.CopyTo(out, 2, 3), platform::EListError);

    TobIntArray b(0, 100, 1);
    // Assign replaces the content whatever arguments the target was built with.
    b.Assign(a);
    EXPECT_EQ(Items(b), Items(a));
    // Assigning an empty array empties the target.
    b.Assign(TobIntArray(0, 10, 1));
    EXPECT_EQ(b.Count(), 0);
}

TEST(QTblEngineArrays, SortedIntArrayKeepsKeysAscending)
{
    TobSortedIntArray a(0);
    // Keys are inserted out of order; the array keeps them ascending, each paired with its value.
    a.Insert(5, 50);
    a.Insert(1, 10);
    a.Insert(3, 30);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Key(0), 1);
    EXPECT_EQ(a.Key(1), 3);
    EXPECT_EQ(a.Key(2), 5);
    EXPECT_EQ(a.Value(1), 30);
    EXPECT_EQ(a.ValueOf(5), 50);
    // -1 marks a missing key for both ValueOf and Find.
    EXPECT_EQ(a.ValueOf(4), -1);
    EXPECT_EQ(a.Find(3), 1);
    EXPECT_EQ(a.Find(4), -1);
    // FindPosition gives the insertion index: 4 goes between 3 and 5 at index 2, 9 after all three
    // at 3, and -9 at the front at 0.
    EXPECT_EQ(a.FindPosition(4), 2);
    EXPECT_EQ(a.FindPosition(9), 3);
    EXPECT_EQ(a.FindPosition(-9), 0);
    try {
        a.Delete(4);
        FAIL();
    } catch (const platform::Exception& e) {
        // The message names the missing key and the current count.
        EXPECT_EQ(e.Message(), "TobSortedIntArray.Delete - element not found, key = 4, itemCount = 3!");
    }
    a.Delete(3);
    a.Delete(1);
    a.Delete(77); // the one element left goes whatever the key
    EXPECT_EQ(a.Count(), 0);
    try {
        a.Delete(1);
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "TobSortedIntArray.Delete - no elements in array!");
    }
}

TEST(QTblEngineArrays, BuffersArrayOwnsItsBlocksAndKeepsTheTotal)
{
    TobBuffersArray buffers(0);
    const char text[] = "abcdef";
    buffers.Add(text, 6);
    // Passing a unique_ptr hands the block over; the pointer check below confirms the array holds
    // that very block.
    auto block = std::make_unique<uint8_t[]>(4);
    uint8_t* own = block.get();
    buffers.Add(std::move(block), 4);
    EXPECT_EQ(buffers.Count(), 2);
    EXPECT_EQ(buffers.TotalSize(), 10);
    // Add from a raw pointer copies the bytes into a block of its own.
    EXPECT_NE(static_cast<void*>(buffers[0].Data.get()), static_cast<const void*>(text));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffers[0].Data.get()), 6), "abcdef");
    EXPECT_EQ(buffers[1].Data.get(), own);
    // Dropping elements subtracts their sizes from the total: 10 - 4 = 6.
    buffers.SetSize(1);
    EXPECT_EQ(buffers.TotalSize(), 6);
    buffers.SetSize(0);
    EXPECT_EQ(buffers.TotalSize(), 0);
}

TEST(QTblEngineArrays, BitsArrayFlagOperations)
{
    TBitsArray a(3);
    a.SetItem(1, 1);
    // Any nonzero value counts as set, so 7 becomes 0 after Invert just as 1 does, and GetItem
    // reports only 1 or 0.
    a.SetItem(2, 7);
    a.Invert();
    EXPECT_EQ(a.GetItem(0), 1);
    EXPECT_EQ(a.GetItem(1), 0);
    EXPECT_EQ(a.GetItem(2), 0);

    TBitsArray b(3);
    b.Fill(1);
    // ANDing all ones with a, which holds (1,0,0), gives (1,0,0).
    b.AndWith(a);
    EXPECT_EQ(b.GetItem(0), 1);
    EXPECT_EQ(b.GetItem(1), 0);
    b.SetItem(2, 1);
    a.OrWith(b);
    EXPECT_EQ(a.GetItem(2), 1);

    // After the resize the sizes are 5 and 3, so combining with b throws.
    a.Resize(5);
    EXPECT_EQ(a.GetItem(4), 0);
    EXPECT_THROW(a.AndWith(b), platform::EListError);
}

TEST(QTblEngineCriticalSections, ReentrantLockLifeCycle)
{
    TobCriticalSection* section = obNewCriticalSection();
    // Entering before obInitCriticalSection throws, so init must come between creation and first
    // use.
    EXPECT_THROW(obEnterCriticalSection(section), platform::Exception);
    obInitCriticalSection(section);
    {
        TobCriticalSectionGuard outer(section);
        TobCriticalSectionGuard inner(section); // the owning thread enters again
    }
    // Both levels are left: another thread can enter.
    bool entered = false;
    // The second thread can take the section only if both guard levels released it; otherwise its
    // guard would block and join would never return.
    std::thread other([&] {
        TobCriticalSectionGuard guard(section);
        entered = true;
    });
    other.join();
    EXPECT_TRUE(entered);
    obDeleteCriticalSection(section);
    // Leaving after obDeleteCriticalSection throws, and obFreeCriticalSection sets the caller's
    // pointer to nullptr.
    EXPECT_THROW(obLeaveCriticalSection(section), platform::Exception);
    obFreeCriticalSection(section);
    EXPECT_EQ(section, nullptr);
}
