#include "db/storage/QSFSEngine.h"

#include <functional>

namespace quill {

TIntegerArray::TIntegerArray(int32_t initialCount, int32_t initialStep, int32_t maxStep)
    : TobGrowableArray("TIntegerArray", initialStep, initialStep, maxStep)
{
    SetSize(initialCount);
}

void TIntegerArray::Sort(bool ascending)
{
    if (ascending)
        std::sort(Data(), Data() + Count());
    else
        std::sort(Data(), Data() + Count(), std::greater<int32_t>());
}

TSortedPtrArray::TSortedPtrArray(int32_t initialCount, int32_t initialStep, int32_t maxStep)
    : TobSortedKeyArray("TSortedPtrArray", initialStep, initialStep, maxStep)
{
    SetSize(initialCount);
}

void* TSortedPtrArray::Find(int32_t key) const
{
    int32_t index = IndexOf(key);
    return index < 0 ? nullptr : Value(index);
}

} // namespace quill
