// The blocked index array against a plain vector: random insertions, removals, moves, writes,
// renumbering and searches give the same entries and the same positions.
#include "db/tables/QuillIndexArray.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quill;

namespace {

// The plain form of MoveItem's rule.
void MoveInVector(std::vector<int32_t>& v, int32_t from, int32_t to)
{
    if (from == to)
        return;
    if (to == from + 1 || to == from - 1) {
        if (to < static_cast<int32_t>(v.size()))
            std::swap(v[static_cast<size_t>(from)], v[static_cast<size_t>(to)]);
        return;
    }
    const int32_t value = v[static_cast<size_t>(from)];
    v.erase(v.begin() + from);
    v.insert(v.begin() + (to > from ? to - 1 : to), value);
}

TEST(QuillIndexArray, RandomOperationsAgreeWithAPlainVector)
{
    for (const int32_t blockSize : {4, 8, 64, TQuillIndexArray::DefaultBlockSize}) {
        SCOPED_TRACE(blockSize);
        std::mt19937 rng(static_cast<uint32_t>(blockSize));
        TQuillIndexArray array(blockSize);
        std::vector<int32_t> model;
        // The entries are kept sorted by value, as an index keeps its key order, so that the
        // searches have an order to find; moves and writes break it only between searches.
        auto search = [&](int32_t n, int32_t key) {
            const int32_t expected = static_cast<int32_t>(
                std::lower_bound(model.begin(), model.begin() + std::min<size_t>(n, model.size()), key) - model.begin());
            ASSERT_EQ(array.PartitionPoint(n, [&](int32_t v) { return v < key; }), expected) << n << " " << key;
            // The look-ahead names only entries the search may go on to test.
            const auto end = model.begin() + std::min<size_t>(n, model.size());
            bool outside = false;
            ASSERT_EQ(array.PartitionPoint(
                          n, [&](int32_t v) { return v < key; },
                          [&](int32_t v) { outside = outside || !std::binary_search(model.begin(), end, v); }),
                expected);
            ASSERT_FALSE(outside) << n << " " << key;
        };
        for (int step = 0; step < 8000; ++step) {
            const auto count = static_cast<int32_t>(model.size());
            const uint32_t kind = rng() % 10;
            if (kind < 5 || count == 0) {
                // Inserting in order; a third of them appended (keys in ascending order).
                const int32_t key = rng() % 3 == 0 && count > 0 ? model.back() + 1 : static_cast<int32_t>(rng() % 5000);
                const auto position = static_cast<int32_t>(std::upper_bound(model.begin(), model.end(), key) - model.begin());
                array.Insert(position, key);
                model.insert(model.begin() + position, key);
            } else if (kind < 8) {
                const auto position = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
                array.Delete(position);
                model.erase(model.begin() + position);
            } else if (kind == 8) {
                search(static_cast<int32_t>(rng() % static_cast<uint32_t>(count + 2)), static_cast<int32_t>(rng() % 5200));
            } else {
                // A move or a write, undone by sorting both again.
                const auto from = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
                const auto to = static_cast<int32_t>(rng() % static_cast<uint32_t>(count + 1));
                array.MoveItem(from, to);
                MoveInVector(model, from, to);
                ASSERT_EQ(array.ToVector(), model);
                const auto at = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
                array.Set(at, 0);
                model[static_cast<size_t>(at)] = 0;
                ASSERT_EQ(array[at], 0);
                std::sort(model.begin(), model.end());
                array.Assign(model);
            }
            ASSERT_EQ(array.Count(), static_cast<int32_t>(model.size()));
            if (step % 500 == 0) {
                ASSERT_EQ(array.ToVector(), model) << step;
                for (int32_t p = 0; p < array.Count(); ++p)
                    ASSERT_EQ(array[p], model[static_cast<size_t>(p)]) << p;
                for (int32_t p = array.Count() - 1; p >= 0; p -= 7)
                    ASSERT_EQ(array[p], model[static_cast<size_t>(p)]) << p;
            }
        }
        ASSERT_EQ(array.ToVector(), model);
        // Renumbering drops the entries that map to -1 and keeps the others in place.
        std::vector<int32_t> numberOf(static_cast<size_t>(model.empty() ? 1 : model.back() + 1), -1);
        for (size_t i = 0; i < numberOf.size(); i += 3)
            numberOf[i] = static_cast<int32_t>(i / 3);
        ASSERT_TRUE(array.Renumber(numberOf));
        std::vector<int32_t> renumbered;
        for (int32_t v : model)
            if (numberOf[static_cast<size_t>(v)] >= 0)
                renumbered.push_back(numberOf[static_cast<size_t>(v)]);
        EXPECT_EQ(array.ToVector(), renumbered);
        // An entry out of the table's range leaves everything as it was.
        ASSERT_GT(renumbered.size(), 3u);
        EXPECT_FALSE(array.Renumber(std::vector<int32_t>(3, 0)));
        EXPECT_EQ(array.ToVector(), renumbered);
    }
}

TEST(QuillIndexArray, PositionsOutsideTheArrayAreRefused)
{
    TQuillIndexArray array(4);
    array.Insert(0, 7);
    EXPECT_THROW(array[1], platform::EListError);
    EXPECT_THROW(array.Insert(3, 1), platform::EListError);
    EXPECT_THROW(array.Delete(-1), platform::EListError);
    EXPECT_THROW(array.MoveItem(0, 2), platform::EListError);
    EXPECT_EQ(array.PartitionPoint(5, [](int32_t v) { return v < 100; }), 1);
    EXPECT_EQ(array.ToVector(), std::vector<int32_t> {7});
}

} // namespace
