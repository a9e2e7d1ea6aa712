/*
 * Holds a sequence of 32-bit entries as a list of blocks of at most FBlockSize entries, next to a
 * vector holding the position at which each block starts. Insertion and removal therefore touch
 * one block and then adjust the later start positions. BlockOf maps a position to its block: it
 * tries the block of the previous lookup, kept in FLastBlock, before a binary search over the
 * starts. Locate, Set, Insert, Delete and the header's templates all go through BlockOf. Insert
 * splits full blocks and Delete merges blocks that run low, and every change keeps FStarts and
 * FCount in step with FBlocks.
 */
#include "db/tables/QuillIndexArray.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <string>

namespace quill {

// The floor of 4 keeps a split half (FBlockSize / 2) at two or more entries and keeps Delete's
// merge threshold (FBlockSize / 4) at one or more.
TQuillIndexArray::TQuillIndexArray(int32_t blockSize)
    : FBlockSize(std::max(blockSize, 4))
{
}

// FLastBlock is atomic and is not copied; the copy starts with its default hint of 0, which
// BlockOf checks before using it.
TQuillIndexArray::TQuillIndexArray(const TQuillIndexArray& other)
    : FBlockSize(other.FBlockSize)
    , FCount(other.FCount)
    , FBlocks(other.FBlocks)
    , FStarts(other.FStarts)
{
}

TQuillIndexArray& TQuillIndexArray::operator=(const TQuillIndexArray& other)
{
    if (this != &other) {
        FBlockSize = other.FBlockSize;
        FCount = other.FCount;
        FBlocks = other.FBlocks;
        FStarts = other.FStarts;
        // The hint indexed the old block list, so it goes back to 0.
        FLastBlock.store(0, std::memory_order_relaxed);
    }
    return *this;
}

void TQuillIndexArray::RaiseIndex(const char* method, int64_t position) const
{
    throw platform::EListError(std::string("TQuillIndexArray.") + method + " - index out of bounds ("
        + std::to_string(position) + "), itemCount = " + std::to_string(FCount) + "!");
}

// Precondition: 0 <= position < FCount, which every caller checks first. The hint is used only
// after its block is checked to hold the position, so a stale hint left by Insert costs a search
// and never gives a wrong block. Relaxed ordering is enough because the result never depends on
// the hint's value.
size_t TQuillIndexArray::BlockOf(int32_t position) const
{
    const size_t hint = FLastBlock.load(std::memory_order_relaxed);
    if (hint < FBlocks.size()) {
        const int32_t start = FStarts[hint];
        if (position >= start && position - start < static_cast<int32_t>(FBlocks[hint].size()))
            return hint;
        // A walk forward goes on in the next block.
        const size_t next = hint + 1;
        if (next < FBlocks.size() && position >= FStarts[next]
            && position - FStarts[next] < static_cast<int32_t>(FBlocks[next].size())) {
            FLastBlock.store(static_cast<uint32_t>(next), std::memory_order_relaxed);
            return next;
        }
    }
    // upper_bound finds the first block that starts after the position, and the block before it
    // holds the position. FStarts[0] stays 0, so the subtraction never drops below 0. Example:
    // starts 0, 4, 8 and position 5 give the iterator at 8 (index 2), so the result is block 1.
    const auto it = std::upper_bound(FStarts.begin(), FStarts.end(), position);
    const auto block = static_cast<size_t>(it - FStarts.begin()) - 1;
    FLastBlock.store(static_cast<uint32_t>(block), std::memory_order_relaxed);
    return block;
}

TQuillIndexArray::Location TQuillIndexArray::Locate(int32_t position) const
{
    // The message says Get because operator[] reaches this check through Locate.
    if (position < 0 || position >= FCount)
        RaiseIndex("Get", position);
    const size_t block = BlockOf(position);
    return {block, position - FStarts[block]};
}

void TQuillIndexArray::Set(int32_t position, int32_t value)
{
    if (position < 0 || position >= FCount)
        RaiseIndex("Set", position);
    const size_t block = BlockOf(position);
    FBlocks[block][static_cast<size_t>(position - FStarts[block])] = value;
}

// Called after one entry is added to or removed from a block, so that each later block starts one
// position further up or down; this loop is the cost that grows with the number of blocks.
void TQuillIndexArray::AddToStarts(size_t fromBlock, int32_t delta)
{
    for (size_t b = fromBlock; b < FStarts.size(); ++b)
        FStarts[b] += delta;
}

void TQuillIndexArray::Insert(int32_t position, int32_t value)
{
    if (position < 0 || position > FCount)
        RaiseIndex("Insert", position);
    // The first entry makes one block starting at 0.
    if (FBlocks.empty()) {
        FBlocks.emplace_back(1, value);
        FStarts.push_back(0);
        ++FCount;
        return;
    }
    // The block that takes the entry: the one holding the position, or the last for an append.
    size_t block = position == FCount ? FBlocks.size() - 1 : BlockOf(position);
    // An insertion at the very start of a block may as well end its predecessor when that
    // has room: appends in key order then keep filling one block.
    if (position == FStarts[block] && block > 0
        && static_cast<int32_t>(FBlocks[block - 1].size()) < FBlockSize)
        --block;
    // From here block and offset say where the entry goes; offset may equal the block's size,
    // which means an append at the block's end.
    std::vector<int32_t>* target = &FBlocks[block];
    int32_t offset = position - FStarts[block];
    if (static_cast<int32_t>(target->size()) >= FBlockSize) {
        if (offset == static_cast<int32_t>(target->size())) {
            // A full block that grows at its end: the entry starts a new block after it.
            FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::vector<int32_t>(1, value));
            // The new block starts at the inserted position, and the blocks after it start one
            // later.
            FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(block) + 1, position);
            AddToStarts(block + 2, 1);
            ++FCount;
            return;
        }
        // Split the full block in two halves.
        const int32_t half = FBlockSize / 2;
        std::vector<int32_t> upper(target->begin() + half, target->end());
        target->resize(static_cast<size_t>(half));
        const int32_t upperStart = FStarts[block] + half;
        FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
        FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(block) + 1, upperStart);
        // Example with FBlockSize 8, a full block starting at 16 and position 21: offset 5 is
        // above half 4, so the upper half, starting at 20, takes the entry at its offset 1. When
        // offset equals half, the entry ends the lower half instead, and AddToStarts below moves
        // the upper half's start up one.
        if (offset > half) {
            ++block;
            offset -= half;
        }
        // The pointer is taken again because inserting into FBlocks can move the inner vectors.
        target = &FBlocks[block];
    }
    target->insert(target->begin() + offset, value);
    AddToStarts(block + 1, 1);
    ++FCount;
}

void TQuillIndexArray::RemoveBlock(size_t block)
{
    FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(block));
    FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(block));
    // The hint is reset because the indexes of the blocks after the removed one shift down.
    FLastBlock.store(0, std::memory_order_relaxed);
}

void TQuillIndexArray::Delete(int32_t position)
{
    if (position < 0 || position >= FCount)
        RaiseIndex("Delete", position);
    size_t block = BlockOf(position);
    std::vector<int32_t>& target = FBlocks[block];
    target.erase(target.begin() + (position - FStarts[block]));
    AddToStarts(block + 1, -1);
    --FCount;
    // An emptied block is dropped so that no block is ever empty, which BlockOf and PartitionPoint
    // (FBlocks[0][0]) rely on.
    if (target.empty()) {
        RemoveBlock(block);
        return;
    }
    // A block that ran low joins a neighbour when both fit in one block.
    if (static_cast<int32_t>(target.size()) >= FBlockSize / 4)
        return;
    // Example with FBlockSize 4096: a block left with 1000 entries (below 1024) joins the next
    // block when that holds at most 3096 entries, else the previous block under the same bound;
    // otherwise it stays small. The surviving block keeps its start, so no start needs changing.
    if (block + 1 < FBlocks.size() && target.size() + FBlocks[block + 1].size() <= static_cast<size_t>(FBlockSize)) {
        std::vector<int32_t>& next = FBlocks[block + 1];
        target.insert(target.end(), next.begin(), next.end());
        RemoveBlock(block + 1);
    } else if (block > 0 && target.size() + FBlocks[block - 1].size() <= static_cast<size_t>(FBlockSize)) {
        std::vector<int32_t>& previous = FBlocks[block - 1];
        previous.insert(previous.end(), target.begin(), target.end());
        RemoveBlock(block);
    }
}

void TQuillIndexArray::MoveItem(int32_t from, int32_t to)
{
    if (from < 0 || from >= FCount)
        RaiseIndex("Move", from);
    if (to < 0 || to > FCount)
        RaiseIndex("Move", to);
    if (from == to)
        return;
    // Neighbouring positions are swapped in place rather than removed and reinserted. When to is
    // Count() (from is then the last entry), nothing changes.
    if (to == from + 1 || to == from - 1) {
        if (to < FCount) {
            const int32_t value = (*this)[from];
            Set(from, (*this)[to]);
            Set(to, value);
        }
        return;
    }
    const int32_t value = (*this)[from];
    Delete(from);
    // After Delete(from), the entries above from have moved down one, so a forward target becomes
    // to - 1. Example: from 2 and to 6 put the entry at 5, just in front of the entry that stood
    // at 6.
    Insert(to > from ? to - 1 : to, value);
}

void TQuillIndexArray::Assign(const std::vector<int32_t>& values)
{
    // Clear also resets the hint.
    Clear();
    const auto count = static_cast<int32_t>(values.size());
    // Example with FBlockSize 4 and 10 values: blocks of 4, 4 and 2 entries starting at 0, 4 and
    // 8; only the last block can be short.
    for (int32_t start = 0; start < count; start += FBlockSize) {
        const int32_t end = std::min(count, start + FBlockSize);
        FBlocks.emplace_back(values.begin() + start, values.begin() + end);
        FStarts.push_back(start);
    }
    FCount = count;
}

void TQuillIndexArray::Clear()
{
    FBlocks.clear();
    // shrink_to_fit gives back the storage as well as the entries.
    FBlocks.shrink_to_fit();
    FStarts.clear();
    FStarts.shrink_to_fit();
    FCount = 0;
    FLastBlock.store(0, std::memory_order_relaxed);
}

std::vector<int32_t> TQuillIndexArray::ToVector() const
{
    std::vector<int32_t> values;
    AppendTo(values);
    return values;
}

void TQuillIndexArray::AppendTo(std::vector<int32_t>& values) const
{
    // Reserves once for all blocks before copying them.
    values.reserve(values.size() + static_cast<size_t>(FCount));
    for (const std::vector<int32_t>& block : FBlocks)
        values.insert(values.end(), block.begin(), block.end());
}

bool TQuillIndexArray::Renumber(const std::vector<int32_t>& numberOf)
{
    // All entries are checked before anything changes, so a false result leaves the content
    // untouched.
    const auto limit = static_cast<uint32_t>(numberOf.size());
    for (const std::vector<int32_t>& block : FBlocks)
        for (int32_t entry : block)
            if (static_cast<uint32_t>(entry) >= limit)
                return false;
    std::vector<int32_t> kept;
    kept.reserve(static_cast<size_t>(FCount));
    for (const std::vector<int32_t>& block : FBlocks)
        for (int32_t entry : block) {
            // Example: entries 5, 2, 7 with numberOf[5] = 0, numberOf[2] = -1 and numberOf[7] = 1
            // give 0, 1.
            const int32_t number = numberOf[static_cast<size_t>(entry)];
            if (number >= 0)
                kept.push_back(number);
        }
    // The content is rebuilt from scratch into full blocks, not edited in place.
    Assign(kept);
    return true;
}

} // namespace quill
