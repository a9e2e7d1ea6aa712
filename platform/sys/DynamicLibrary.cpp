/*
 * Wraps dlopen, dlsym and dlclose in an owning handle: Load replaces any loaded library, the
 * destructor and move assignment unload it, and lookups turn loader failures into ELibraryError
 * messages quoting dlerror.
 */
#include "platform/sys/DynamicLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

namespace {

// dlerror gives null when no error is pending, hence the fallback text.
std::string LastLoaderError()
{
    const char* text = ::dlerror();
    return text ? text : "unknown reason";
}

} // namespace

TDynamicLibrary::TDynamicLibrary(const std::string& name)
{
    Load(name);
}

TDynamicLibrary::~TDynamicLibrary()
{
    Unload();
}

TDynamicLibrary::TDynamicLibrary(TDynamicLibrary&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr))
    , FName(std::move(other.FName))
{
}

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        FHandle = std::exchange(other.FHandle, nullptr);
        FName = std::move(other.FName);
    }
    return *this;
}

void TDynamicLibrary::Load(const std::string& name)
{
    Unload();
    ::dlerror();
    // The dlerror call before it clears any stale message, so the reason reported belongs to this
    // load; an empty name is refused without calling dlopen.
    void* handle = name.empty() ? nullptr : ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw ELibraryError("Cannot load library \"" + name
            + "\": " + (name.empty() ? std::string("no name given") : LastLoaderError()));
    FHandle = handle;
    FName = name;
}

void TDynamicLibrary::Unload()
{
    if (FHandle) {
        ::dlclose(FHandle);
        FHandle = nullptr;
    }
    // Cleared even when nothing was loaded, so Name is empty whenever Loaded is false.
    FName.clear();
}

void* TDynamicLibrary::FindSymbol(const std::string& symbol) const noexcept
{
    if (!FHandle)
        return nullptr;
    return ::dlsym(FHandle, symbol.c_str());
}

void* TDynamicLibrary::Symbol(const std::string& symbol) const
{
    if (!FHandle)
        throw ELibraryError("Function \"" + symbol + "\" not found: no library is loaded");
    ::dlerror();
    // dlerror was cleared just before, so the reason after a null result is this lookup's own.
    void* address = ::dlsym(FHandle, symbol.c_str());
    if (!address)
        throw ELibraryError(
            "Function \"" + symbol + "\" not found in library \"" + FName + "\": " + LastLoaderError());
    return address;
}

} // namespace platform
