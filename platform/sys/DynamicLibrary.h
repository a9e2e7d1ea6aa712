#pragma once
// Libraries loaded at run time by name, and the functions found in them.
#include <string>

#include "platform/rtl/Exceptions.h"

namespace platform {

// A library that cannot be loaded, or a function it lacks; the message names both.
class ELibraryError : public Exception {
public:
    using Exception::Exception;
};

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    // Loads the library (see Load).
    explicit TDynamicLibrary(const std::string& name);
    ~TDynamicLibrary();
    TDynamicLibrary(TDynamicLibrary&& other) noexcept;
    TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads the library: a name with a '/' is a path, a bare name is searched where the
    // system searches libraries. All its symbols are resolved now, so a library with a
    // missing dependency fails here and not at its first call. Raises ELibraryError with
    // 'Cannot load library "<name>": <reason>'. A library already loaded is unloaded first.
    void Load(const std::string& name);
    void Unload();
    bool Loaded() const noexcept { return FHandle != nullptr; }
    const std::string& Name() const noexcept { return FName; }

    // The address of a symbol; raises ELibraryError with
    // 'Function "<symbol>" not found in library "<name>": <reason>'.
    void* Symbol(const std::string& symbol) const;
    // The address of a symbol, nullptr when the library lacks it.
    void* FindSymbol(const std::string& symbol) const noexcept;

    // A function of the library as a pointer of type F.
    template<class F> F Function(const std::string& symbol) const
    {
        return reinterpret_cast<F>(Symbol(symbol));
    }

private:
    void* FHandle = nullptr;
    std::string FName;
};

} // namespace platform
