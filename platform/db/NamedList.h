#pragma once
// The items of a definition or parameter list: owned by the list, kept in order, found by name
// without regard to case.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

template<typename T> class TNamedList {
public:
    // `itemKind` names the items in the out-of-bounds message ("Field definition" ...).
    explicit TNamedList(const char* itemKind)
        : FItemKind(itemKind)
    {
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    T& Add(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return *FItems.back();
    }
    // Raises EListError "<kind> index out of bounds (<index>)".
    T& At(int index) const
    {
        if (index < 0 || index >= Count())
            throw EListError(std::string(FItemKind) + " index out of bounds (" + std::to_string(index) + ")");
        return *FItems[static_cast<std::size_t>(index)];
    }
    void Delete(int index)
    {
        At(index);
        FItems.erase(FItems.begin() + index);
    }
    void Clear() { FItems.clear(); }
    // Position of the item of that name, -1 when there is none.
    int IndexOf(const std::string& name) const
    {
        for (int i = 0; i < Count(); ++i)
            if (AnsiSameText(FItems[static_cast<std::size_t>(i)]->Name(), name))
                return i;
        return -1;
    }
    int PositionOf(const T* item) const
    {
        for (int i = 0; i < Count(); ++i)
            if (FItems[static_cast<std::size_t>(i)].get() == item)
                return i;
        return -1;
    }

private:
    const char* FItemKind;
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace platform
