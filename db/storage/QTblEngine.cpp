/*
 * Implements the out-of-line members of the engine's arrays and its critical-section functions.
 * Each array constructs its base with its own steps and then sets an initial count, so the growth
 * rule shapes its first storage. TobBuffersArray wraps the base's SetSize and Clear to keep its
 * byte total in step with the blocks it holds. TBitsArray works on a plain byte vector. A section
 * must be initialised before it is entered or left, as both raise on a record without a mutex.
 */
#include "db/storage/QTblEngine.h"

#include <cstring>

namespace quill {

TobIntArray::TobIntArray(int32_t initialCount, int32_t maxStep, int32_t initialStep)
    : TobGrowableArray("TobIntArray", initialStep, initialStep, maxStep)
{
    SetSize(initialCount);
}

void TobIntArray::Assign(const TobIntArray& other)
{
    // SetSize follows the growth rule, so the capacity may exceed the other's count; only the
    // counted elements are copied.
    SetSize(other.Count());
    if (other.Count() > 0)
        std::memcpy(Data(), other.Data(), static_cast<size_t>(other.Count()) * sizeof(int32_t));
}

void TobIntArray::CopyTo(int32_t* destination, int32_t count, int32_t start) const
{
    // An empty array returns before the range check, so any count and start pass without error.
    if (Count() == 0)
        return;
    // The sum is taken in 64 bits so it cannot overflow; e.g. count 3 from start 8 of 10 elements
    // raises with index 11.
    if (count < 0 || start < 0 || static_cast<int64_t>(start) + count > Count())
        RaiseIndex("CopyTo", static_cast<int64_t>(start) + count);
    if (count > 0)
        std::memcpy(destination, Data() + start, static_cast<size_t>(count) * sizeof(int32_t));
}

bool TobIntArray::Contains(int32_t value) const
{
    // Only counted elements are searched, so the zeros past the count never match.
    return std::find(Data(), Data() + Count(), value) != Data() + Count();
}

TobSortedIntArray::TobSortedIntArray(int32_t initialCount)
    : TobSortedKeyArray("TobSortedIntArray", 1000, 1000, 10000)
{
    SetSize(initialCount);
}

int32_t TobSortedIntArray::ValueOf(int32_t key) const
{
    int32_t index = IndexOf(key);
    return index < 0 ? -1 : Value(index);
}

TobBLOBPartsArray::TobBLOBPartsArray(int32_t initialCount)
    : TobGrowableArray("TobBLOBPartsArray", 1, 1, 1, 1, 1)
{
    SetSize(initialCount);
}

void TobBLOBPartsArray::AppendParts(const BLOBPartType* parts, int32_t n)
{
    if (n <= 0)
        return;
    // The old count is read before SetSize changes it; it is where the new parts start.
    const int32_t count = Count();
    SetSize(count + n);
    std::memcpy(Data() + count, parts, static_cast<size_t>(n) * sizeof(BLOBPartType));
}

TobBLOBHeadersArray::TobBLOBHeadersArray(int32_t initialCount)
    : TobGrowableArray("TobBLOBHeadersArray", 1000, 1000, 10000, 1000, 1000)
{
    SetSize(initialCount);
}

void TobBLOBHeadersArray::ClearHeader(int32_t index)
{
    TobBLOBHeaderItem& item = (*this)[index];
    // A value-initialised header has PartCount 0, meaning no value.
    item.Header = BLOBHeaderType {};
    item.Parts.SetSize(0);
}

TobBuffersArray::TobBuffersArray(int32_t initialCount)
    : TobGrowableArray("TobBuffersArray", 1000, 100, 10000, 10, 10)
{
    SetSize(initialCount);
}

void TobBuffersArray::SetSize(int32_t n)
{
    // Blocks at n and above leave the total before the base empties them; e.g. 5 blocks cut to 3
    // subtract blocks 3 and 4.
    for (int32_t i = std::max(n, 0); i < Count(); ++i)
        FTotalSize -= (*this)[i].Size;
    TobGrowableArray::SetSize(n);
}

void TobBuffersArray::Clear(int32_t keepCapacity)
{
    // Every block leaves, so the total is 0 whether or not the storage stays.
    FTotalSize = 0;
    TobGrowableArray::Clear(keepCapacity);
}

void TobBuffersArray::Add(const void* data, int32_t size)
{
    auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(size, 0)));
    if (size > 0)
        std::memcpy(block.get(), data, static_cast<size_t>(size));
    Add(std::move(block), size);
}

void TobBuffersArray::Add(std::unique_ptr<uint8_t[]> block, int32_t size)
{
    // An index at the count appends.
    InsertItem(Count(), TobBuffer {std::move(block), size});
    FTotalSize += size;
}

TBitsArray::TBitsArray(int32_t count)
    : FItems(static_cast<size_t>(std::max(count, 0)), 0)
{
}

void TBitsArray::Resize(int32_t count)
{
    FItems.resize(static_cast<size_t>(std::max(count, 0)), 0);
}

void TBitsArray::Fill(uint8_t value)
{
    std::fill(FItems.begin(), FItems.end(), value);
}

void TBitsArray::Invert()
{
    for (uint8_t& flag : FItems)
        flag = flag == 0 ? 1 : 0;
}

void TBitsArray::CheckSameCount(const TBitsArray& other, const char* method) const
{
    if (other.Count() != Count())
        throw platform::EListError(std::string("TBitsArray.") + method + " - different counts ("
            + std::to_string(Count()) + ", " + std::to_string(other.Count()) + ")!");
}

void TBitsArray::AndWith(const TBitsArray& other)
{
    CheckSameCount(other, "AndWith");
    // Bytes combine bitwise, so flags other than 0 and 1 mix by bits; e.g. 2 and 1 give 0.
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i] &= other.FItems[i];
}

void TBitsArray::OrWith(const TBitsArray& other)
{
    CheckSameCount(other, "OrWith");
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i] |= other.FItems[i];
}

namespace {

std::recursive_mutex& InitialisedMutex(TobCriticalSection* section, const char* operation)
{
    if (!section || !section->Mutex)
        throw platform::Exception(std::string(operation) + " - critical section not initialised");
    return *section->Mutex;
}

} // namespace

TobCriticalSection* obNewCriticalSection()
{
    return new TobCriticalSection();
}

void obInitCriticalSection(TobCriticalSection* section)
{
    section->Mutex.emplace();
}

void obEnterCriticalSection(TobCriticalSection* section)
{
    InitialisedMutex(section, "obEnterCriticalSection").lock();
}

void obLeaveCriticalSection(TobCriticalSection* section)
{
    InitialisedMutex(section, "obLeaveCriticalSection").unlock();
}

void obDeleteCriticalSection(TobCriticalSection* section)
{
    // Only the mutex goes; the record stays until obFreeCriticalSection, and entering it now
    // raises.
    if (section)
        section->Mutex.reset();
}

void obFreeCriticalSection(TobCriticalSection*& section)
{
    delete section;
    section = nullptr;
}

} // namespace quill
