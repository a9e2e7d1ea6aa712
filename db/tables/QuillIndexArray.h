#pragma once
// TQuillIndexArray: the record numbers of one index, in key order.
//
// A table of millions of records gains and loses entries in the middle of its index arrays
// on every post and delete. The entries are therefore kept in blocks of at most a few
// thousand: an insertion or removal moves the entries of one block and counts one more or one
// fewer in the blocks' start positions, so that its cost grows with the number of blocks, not
// with the number of entries. A position is found from the blocks' start positions; the block
// of the last access is tried first, so that a walk through the array costs no search.
//
// The entries are what <table>.idx stores for the index, in the same order; how they are held
// in memory is not visible to the file.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace quill {

class TQuillIndexArray {
public:
    // Blocks hold at most blockSize entries (at least 4).
    explicit TQuillIndexArray(int32_t blockSize = DefaultBlockSize);
    TQuillIndexArray(const TQuillIndexArray& other);
    TQuillIndexArray& operator=(const TQuillIndexArray& other);

    static constexpr int32_t DefaultBlockSize = 4096;

    int32_t Count() const noexcept { return FCount; }
    // The entry at a position (0 to Count() - 1); a position outside raises EListError.
    int32_t operator[](int32_t position) const
    {
        const Location at = Locate(position);
        return FBlocks[at.Block][static_cast<size_t>(at.Offset)];
    }
    void Set(int32_t position, int32_t value);
    // Inserts at a position from 0 to Count(); the entries from there on move up one.
    void Insert(int32_t position, int32_t value);
    // Removes the entry at a position; the entries after it move down one.
    void Delete(int32_t position);
    // Takes the entry at from out and puts it where the entry at to stood before the removal:
    // at to - 1 when moving forward, at to when moving backward; to = from + 1 swaps the two
    // neighbours. to may be Count().
    void MoveItem(int32_t from, int32_t to);
    // Replaces the whole content.
    void Assign(const std::vector<int32_t>& values);
    void Clear();
    // The entries in order.
    std::vector<int32_t> ToVector() const;
    // The entries in order, appended to values (whose storage is kept where it has room).
    void AppendTo(std::vector<int32_t>& values) const;
    // Calls visit(entry) for every entry in order.
    template<class Visit> void ForEach(Visit visit) const
    {
        for (const std::vector<int32_t>& block : FBlocks)
            for (int32_t entry : block)
                visit(entry);
    }

    // Calls visit(entry) for the entries at the positions from to to - 1, in order.
    template<class Visit> void ForEachIn(int32_t from, int32_t to, Visit visit) const
    {
        from = from < 0 ? 0 : from;
        to = to > FCount ? FCount : to;
        if (from >= to)
            return;
        size_t block = BlockOf(from);
        size_t offset = static_cast<size_t>(from - FStarts[block]);
        for (int32_t left = to - from; left > 0; ++block, offset = 0) {
            const std::vector<int32_t>& entries = FBlocks[block];
            const size_t end = std::min(entries.size(), offset + static_cast<size_t>(left));
            for (size_t i = offset; i < end; ++i)
                visit(entries[i]);
            left -= static_cast<int32_t>(end - offset);
        }
    }

    // Every entry r becomes numberOf[r]; entries that become negative are removed. False, with
    // the content left as it was, when an entry is not below limit (numberOf's size).
    bool Renumber(const std::vector<int32_t>& numberOf);

    // The first position among the first n (0 to n) whose entry does not satisfy before, for a
    // test that holds for a leading run of entries and for none after it (a binary search,
    // block by block).
    template<class Test> int32_t PartitionPoint(int32_t n, Test before) const
    {
        return PartitionPoint(n, before, [](int32_t) { });
    }

    // The same; ahead(entry) is told of the two entries the next step inside a block may test,
    // while the current one is tested (so that what they refer to can be fetched meanwhile).
    template<class Test, class Ahead> int32_t PartitionPoint(int32_t n, Test before, Ahead ahead) const
    {
        if (n > FCount)
            n = FCount;
        if (n <= 0)
            return 0;
        // The last block, among those that start below n, whose first entry passes.
        size_t lo = 0;
        size_t hi = BlockOf(n - 1) + 1;
        if (!before(FBlocks[0][0]))
            return 0;
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(FBlocks[mid][0]))
                lo = mid;
            else
                hi = mid;
        }
        const std::vector<int32_t>& block = FBlocks[lo];
        const int32_t start = FStarts[lo];
        int32_t first = 1;
        int32_t last = static_cast<int32_t>(block.size());
        if (start + last > n)
            last = n - start;
        while (first < last) {
            const int32_t mid = first + (last - first) / 2;
            if (mid > first)
                ahead(block[static_cast<size_t>(first + (mid - first) / 2)]);
            if (mid + 1 < last)
                ahead(block[static_cast<size_t>(mid + 1 + (last - mid - 1) / 2)]);
            if (before(block[static_cast<size_t>(mid)]))
                first = mid + 1;
            else
                last = mid;
        }
        return start + first;
    }

private:
    struct Location {
        size_t Block;
        int32_t Offset;
    };
    Location Locate(int32_t position) const;
    // The block that holds a position below the count.
    size_t BlockOf(int32_t position) const;
    void RaiseIndex(const char* method, int64_t position) const;
    void AddToStarts(size_t fromBlock, int32_t delta);
    void RemoveBlock(size_t block);

    int32_t FBlockSize;
    int32_t FCount = 0;
    std::vector<std::vector<int32_t>> FBlocks; // never empty ones
    std::vector<int32_t> FStarts; // position of each block's first entry
    mutable std::atomic<uint32_t> FLastBlock {0};
};

} // namespace quill
