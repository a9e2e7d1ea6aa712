#pragma once
// The container's collections: a growable array of 32-bit integers (page lists, index arrays,
// result lists) and an array of pointers in ascending order of a 32-bit key (page-map caches,
// the handle table). Both follow the engine arrays' growth rule.
#include "db/storage/QTblEngine.h"

namespace quill {

class TIntegerArray : public TobGrowableArray<int32_t> {
public:
    // Both steps start at initialStep.
    TIntegerArray(int32_t initialCount, int32_t initialStep, int32_t maxStep);

    void Add(int32_t value) { InsertItem(Count(), value); }
    void Insert(int32_t index, int32_t value) { InsertItem(index, value); }
    void Delete(int32_t index) { DeleteItem(index); }
    // Takes the item at from out and puts it where the item at to stood before: at to - 1 for
    // to > from + 1, at to for to < from; neighbours change places.
    void Move(int32_t from, int32_t to) { MoveItemTo(from, to); }
    // Sorts the values as signed integers, ascending or descending.
    void Sort(bool ascending);
};

// Pointers in strictly ascending order of their keys; the array does not own what they point
// to.
class TSortedPtrArray : public TobSortedKeyArray<void*> {
public:
    TSortedPtrArray(int32_t initialCount, int32_t initialStep, int32_t maxStep);

    // The pointer stored with the key, nullptr when absent.
    void* Find(int32_t key) const;
    void Add(int32_t key, void* value) { InsertSorted(key, value); }
    void Delete(int32_t key) { DeleteKey(key); }
    // A new identifier: 0, 1, 2 ... never reused.
    int32_t NextID() { return ++FLastID; }

private:
    int32_t FLastID = -1;
};

} // namespace quill
