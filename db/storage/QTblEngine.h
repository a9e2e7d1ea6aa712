#pragma once
// The table engine's growable arrays (record numbers, sorted page slots, BLOB headers and
// parts, data blocks, per-record flags) and its critical sections.
//
// Every array except TBitsArray follows one growth rule when its count is set to n:
//  - n = 0 frees the storage (some arrays also reset their steps);
//  - n above the capacity doubles the grow step (capped at the maximum step) and grows the
//    capacity by that step, or to n when n is larger;
//  - n below the count cuts the storage to exactly n only when more than the shrink step would
//    be free, doubling the shrink step (capped at the maximum step);
//  - elements past the count are always zero.
// Element access by index is unchecked, as positions below the count are the caller's duty;
// the operations that move elements check their positions and raise platform::EListError.
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill {

// Storage, count and steps of a growable array of T (value-initialised T counts as zero).
template<class T> class TobGrowableArray {
public:
    // growStep and shrinkStep are the initial steps; resetGrow / resetShrink, when not
    // negative, are the steps the array returns to when its count is set to 0.
    TobGrowableArray(const char* className, int32_t growStep, int32_t shrinkStep, int32_t maxStep,
        int32_t resetGrow = -1, int32_t resetShrink = -1)
        : FClassName(className)
        , FGrowStep(growStep)
        , FShrinkStep(shrinkStep)
        , FMaxStep(maxStep)
        , FResetGrow(resetGrow)
        , FResetShrink(resetShrink)
    {
    }

    int32_t Count() const noexcept { return FCount; }
    int32_t Capacity() const noexcept { return static_cast<int32_t>(FItems.size()); }
    int32_t GrowStep() const noexcept { return FGrowStep; }
    int32_t ShrinkStep() const noexcept { return FShrinkStep; }

    T& operator[](int32_t index) { return FItems[static_cast<size_t>(index)]; }
    const T& operator[](int32_t index) const { return FItems[static_cast<size_t>(index)]; }
    T* Data() noexcept { return FItems.data(); }
    const T* Data() const noexcept { return FItems.data(); }

    void SetSize(int32_t n)
    {
        if (n < 0)
            RaiseIndex("SetSize", n);
        if (n == 0) {
            std::vector<T>().swap(FItems);
            FCount = 0;
            if (FResetGrow >= 0)
                FGrowStep = FResetGrow;
            if (FResetShrink >= 0)
                FShrinkStep = FResetShrink;
            return;
        }
        const int32_t capacity = Capacity();
        if (capacity < n) {
            FGrowStep = std::min(Doubled(FGrowStep), FMaxStep);
            int64_t grown = static_cast<int64_t>(capacity) + FGrowStep;
            Reallocate(static_cast<size_t>(std::max<int64_t>(grown, n)));
        } else if (n < FCount && FShrinkStep < capacity - n) {
            FShrinkStep = std::min(Doubled(FShrinkStep), FMaxStep);
            Reallocate(static_cast<size_t>(n));
        }
        // Elements that leave the count become zero, so that a later growth shows zeros.
        for (int32_t i = n; i < std::min(FCount, Capacity()); ++i)
            FItems[static_cast<size_t>(i)] = T {};
        FCount = n;
    }

    // Count 0 as SetSize(0) (elements reset, steps back to their reset values), but the storage
    // stays for the next use unless the capacity is above keepCapacity.
    void Clear(int32_t keepCapacity)
    {
        if (Capacity() > keepCapacity) {
            SetSize(0);
            return;
        }
        for (int32_t i = 0; i < FCount; ++i)
            FItems[static_cast<size_t>(i)] = T {};
        FCount = 0;
        if (FResetGrow >= 0)
            FGrowStep = FResetGrow;
        if (FResetShrink >= 0)
            FShrinkStep = FResetShrink;
    }

protected:
    // Inserts at index, the elements from there on moving up one; an index at or past the
    // count appends.
    void InsertItem(int32_t index, T value)
    {
        if (index < 0)
            RaiseIndex("Insert", index);
        const int32_t count = FCount;
        SetSize(count + 1);
        if (index >= count)
            index = count;
        std::move_backward(FItems.begin() + index, FItems.begin() + count, FItems.begin() + count + 1);
        FItems[static_cast<size_t>(index)] = std::move(value);
    }

    // Removes the element at index, the following ones moving down one.
    void DeleteItem(int32_t index)
    {
        CheckIndex("Delete", index);
        std::move(FItems.begin() + index + 1, FItems.begin() + FCount, FItems.begin() + index);
        SetSize(FCount - 1);
    }

    // Takes the element at from out and puts it where the element at to stood before the
    // removal: at to - 1 when moving forward past a neighbour, at to when moving backward;
    // neighbours swap places. to may be the count (the element ends last).
    void MoveItemTo(int32_t from, int32_t to)
    {
        CheckIndex("Move", from);
        if (to < 0 || to > FCount)
            RaiseIndex("Move", to);
        auto at = [this](int32_t i) { return FItems.begin() + i; };
        if (from == to)
            return;
        if (to == from + 1 || to == from - 1) {
            if (to < FCount)
                std::swap(FItems[static_cast<size_t>(from)], FItems[static_cast<size_t>(to)]);
        } else if (to > from) {
            std::rotate(at(from), at(from + 1), at(to));
        } else {
            std::rotate(at(to), at(from), at(from + 1));
        }
    }

    void CheckIndex(const char* method, int32_t index) const
    {
        if (index < 0 || index >= FCount)
            RaiseIndex(method, index);
    }

    [[noreturn]] void RaiseIndex(const char* method, int64_t index) const
    {
        throw platform::EListError(std::string(FClassName) + "." + method + " - index out of bounds ("
            + std::to_string(index) + "), itemCount = " + std::to_string(FCount) + "!");
    }

    const char* FClassName;

private:
    static int32_t Doubled(int32_t step) { return step > INT32_MAX / 2 ? INT32_MAX : step * 2; }

    // The capacity the growth rule gives is what callers see; the storage behind it grows
    // geometrically, so that a long run of small steps costs linear time.
    void Reallocate(size_t capacity)
    {
        if (capacity > FItems.capacity())
            FItems.reserve(std::max(capacity, FItems.capacity() + FItems.capacity() / 2));
        FItems.resize(capacity);
        if (FItems.capacity() > 4 * capacity + 64)
            FItems.shrink_to_fit();
    }

    std::vector<T> FItems; // size() is the capacity
    int32_t FCount = 0;
    int32_t FGrowStep;
    int32_t FShrinkStep;
    int32_t FMaxStep;
    int32_t FResetGrow;
    int32_t FResetShrink;
};

// Growable array of 32-bit integers.
class TobIntArray : public TobGrowableArray<int32_t> {
public:
    TobIntArray(int32_t initialCount, int32_t maxStep, int32_t initialStep);

    void Assign(const TobIntArray& other);
    void Append(int32_t value) { InsertItem(Count(), value); }
    void Insert(int32_t index, int32_t value) { InsertItem(index, value); }
    void Delete(int32_t index) { DeleteItem(index); }
    void MoveItem(int32_t from, int32_t to) { MoveItemTo(from, to); }
    // Copies count elements from start into destination (nothing when the array is empty).
    void CopyTo(int32_t* destination, int32_t count, int32_t start) const;
    bool Contains(int32_t value) const;
};

// Key and value of a sorted array element.
template<class V> struct TobKeyedItem {
    int32_t Key = 0;
    V Value {};
};

// Array of values kept in ascending order of unique 32-bit keys.
template<class V> class TobSortedKeyArray : public TobGrowableArray<TobKeyedItem<V>> {
    using Base = TobGrowableArray<TobKeyedItem<V>>;

public:
    using Base::Base;
    using Base::Count;

    int32_t Key(int32_t index) const { return (*this)[index].Key; }
    V Value(int32_t index) const { return (*this)[index].Value; }

    // Bisection: the index of the element with that key, else the index at which the key keeps
    // the keys ascending (the count when it is larger than all).
    int32_t FindPosition(int32_t key) const
    {
        const TobKeyedItem<V>* first = this->Data();
        const TobKeyedItem<V>* last = first + Count();
        auto it = std::lower_bound(
            first, last, key, [](const TobKeyedItem<V>& item, int32_t k) { return item.Key < k; });
        return static_cast<int32_t>(it - first);
    }

    // The index of the key, -1 when absent.
    int32_t IndexOf(int32_t key) const
    {
        int32_t position = FindPosition(key);
        return position < Count() && Key(position) == key ? position : -1;
    }

    void InsertAt(int32_t index, int32_t key, V value)
    {
        this->InsertItem(index, TobKeyedItem<V> {key, value});
    }

    // Inserts in key order; an array of one element takes the key after it when the key is not
    // below its own.
    void InsertSorted(int32_t key, V value)
    {
        int32_t position;
        if (Count() == 0)
            position = 0;
        else if (Count() == 1)
            position = key >= Key(0) ? 1 : 0;
        else
            position = FindPosition(key);
        InsertAt(position, key, value);
    }

    void DeleteAt(int32_t index) { this->DeleteItem(index); }

    // Removes the element with the key; an array of one element loses it whatever the key.
    void DeleteKey(int32_t key)
    {
        const std::string name = this->FClassName;
        if (Count() == 0)
            throw platform::Exception(name + ".Delete - no elements in array!");
        if (Count() == 1) {
            this->SetSize(0);
            return;
        }
        int32_t index = IndexOf(key);
        if (index < 0)
            throw platform::Exception(name + ".Delete - element not found, key = " + std::to_string(key)
                + ", itemCount = " + std::to_string(Count()) + "!");
        DeleteAt(index);
    }
};

// Pairs of a 32-bit key and a 32-bit value in ascending key order (the record cache maps page
// numbers to slots with it).
class TobSortedIntArray : public TobSortedKeyArray<int32_t> {
public:
    explicit TobSortedIntArray(int32_t initialCount);

    // The index of the key or -1.
    int32_t Find(int32_t key) const { return IndexOf(key); }
    // The value stored with the key or -1.
    int32_t ValueOf(int32_t key) const;
    void Insert(int32_t key, int32_t value) { InsertSorted(key, value); }
    void Delete(int32_t key) { DeleteKey(key); }
};

// One run of blocks of a BLOB value in the table's BLOB data file.
struct BLOBPartType {
    int32_t FirstBlock;
    int32_t BlockCount;
};
static_assert(sizeof(BLOBPartType) == 8);

// The 32-byte header of one BLOB value (one record's BLOB field) in the BLOB map.
struct BLOBHeaderType {
    int32_t PartCount; // runs holding the value; 0 = no value
    int32_t PartsOffset; // offset of the part list in the plain map
    int32_t StoredSize; // bytes stored (after compression and enciphering)
    int32_t PlainSize; // bytes of the value
    uint8_t CRCText[13]; // short string: length byte and up to 12 characters
    uint8_t Reserved[3];
};
static_assert(sizeof(BLOBHeaderType) == 32);

// The list of block runs of one BLOB value.
class TobBLOBPartsArray : public TobGrowableArray<BLOBPartType> {
public:
    TobBLOBPartsArray()
        : TobBLOBPartsArray(0)
    {
    }
    explicit TobBLOBPartsArray(int32_t initialCount);

    void Delete(int32_t index) { DeleteItem(index); }
    // Appends the first n parts of the list (nothing when n <= 0).
    void AppendParts(const BLOBPartType* parts, int32_t n);
};

// One BLOB header with its part list.
struct TobBLOBHeaderItem {
    BLOBHeaderType Header {};
    TobBLOBPartsArray Parts;
};

// The BLOB headers of a table, record by record and field by field.
class TobBLOBHeadersArray : public TobGrowableArray<TobBLOBHeaderItem> {
public:
    explicit TobBLOBHeadersArray(int32_t initialCount = 0);

    // Zeroes the header and empties its part list.
    void ClearHeader(int32_t index);
};

// One data block of a TobBuffersArray.
struct TobBuffer {
    std::unique_ptr<uint8_t[]> Data;
    int32_t Size = 0;
};

// Data blocks with the total of their sizes; the array owns every block it holds.
class TobBuffersArray : public TobGrowableArray<TobBuffer> {
public:
    explicit TobBuffersArray(int32_t initialCount = 0);

    void SetSize(int32_t n);
    void Clear(int32_t keepCapacity);
    // Appends a copy of size bytes of data.
    void Add(const void* data, int32_t size);
    // Appends the block itself; the array frees it.
    void Add(std::unique_ptr<uint8_t[]> block, int32_t size);
    int64_t TotalSize() const noexcept { return FTotalSize; }

private:
    int64_t FTotalSize = 0;
};

// One flag byte per record (0 = not set): the result of filter evaluation and of the visible
// record computations.
class TBitsArray {
public:
    explicit TBitsArray(int32_t count = 0);

    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    // New flags are zero.
    void Resize(int32_t count);
    void SetItem(int32_t index, uint8_t value) { FItems[static_cast<size_t>(index)] = value; }
    uint8_t GetItem(int32_t index) const { return FItems[static_cast<size_t>(index)]; }
    void Fill(uint8_t value);
    // Every 0 becomes 1, every other value 0.
    void Invert();
    void AndWith(const TBitsArray& other);
    void OrWith(const TBitsArray& other);
    uint8_t* Data() noexcept { return FItems.data(); }

private:
    void CheckSameCount(const TBitsArray& other, const char* method) const;

    std::vector<uint8_t> FItems;
};

// A critical section of the engine: a re-entrant lock in a record of its own. The record is
// made by obNewCriticalSection, initialised, entered and left, deleted, and freed by
// obFreeCriticalSection.
struct TobCriticalSection {
    std::optional<std::recursive_mutex> Mutex;
};

TobCriticalSection* obNewCriticalSection();
void obInitCriticalSection(TobCriticalSection* section);
void obEnterCriticalSection(TobCriticalSection* section);
void obLeaveCriticalSection(TobCriticalSection* section);
void obDeleteCriticalSection(TobCriticalSection* section);
// Frees the record and clears the owner's reference.
void obFreeCriticalSection(TobCriticalSection*& section);

// Holds a critical section for the lifetime of the guard.
class TobCriticalSectionGuard {
public:
    explicit TobCriticalSectionGuard(TobCriticalSection* section)
        : FSection(section)
    {
        obEnterCriticalSection(section);
    }
    ~TobCriticalSectionGuard() { obLeaveCriticalSection(FSection); }
    TobCriticalSectionGuard(const TobCriticalSectionGuard&) = delete;
    TobCriticalSectionGuard& operator=(const TobCriticalSectionGuard&) = delete;

private:
    TobCriticalSection* FSection;
};

} // namespace quill
