/*
 * Exercises TDynamicLibrary against the system zlib: loading by name, typed function lookup, null
 * for a missing symbol, ownership passing on move, and the text of ELibraryError when loading or
 * lookup fails. ErrorOf turns a thrown ELibraryError into its message, so each failure can be
 * compared as a string.
 */
#include "platform/sys/DynamicLibrary.h"

#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ELibraryError& e) {
        return e.Message();
    }
    // Returned when the action throws nothing, so a missing exception fails the prefix checks
    // below.
    return "no error";
}
} // namespace

TEST(DynamicLibraryTest, LoadsLibrariesAndFindsFunctions)
{
    TDynamicLibrary library("libz.so.1");
    EXPECT_TRUE(library.Loaded());
    using TVersion = const char* (*)();
    const std::string version = library.Function<TVersion>("zlibVersion")();
    EXPECT_EQ(version.substr(0, 2), "1.");
    EXPECT_EQ(library.FindSymbol("NoSuchFunction"), nullptr);

    TDynamicLibrary moved = std::move(library);
    // A moved-from library reports not loaded, and the loaded handle now belongs to moved.
    EXPECT_FALSE(library.Loaded());
    EXPECT_NE(moved.FindSymbol("zlibVersion"), nullptr);
    moved.Unload();
    EXPECT_FALSE(moved.Loaded());
}

TEST(DynamicLibraryTest, ErrorsNameTheLibraryAndTheFunction)
{
    const std::string missing = ErrorOf([] { TDynamicLibrary library("libNoSuchInstrument.so"); });
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the system's reason
    // follows it.
    EXPECT_EQ(missing.rfind("Cannot load library \"libNoSuchInstrument.so\": ", 0), 0u) << missing;

    TDynamicLibrary library("libz.so.1");
    const std::string noFunction = ErrorOf([&] { library.Symbol("LstOpenDevice"); });
    EXPECT_EQ(noFunction.rfind("Function \"LstOpenDevice\" not found in library \"libz.so.1\": ", 0), 0u)
        << noFunction;

    TDynamicLibrary empty;
    // Symbol throws where FindSymbol returns null, and on a default-constructed library its
    // message says nothing is loaded.
    EXPECT_NE(ErrorOf([&] { empty.Symbol("zlibVersion"); }).find("no library is loaded"), std::string::npos);
    EXPECT_NE(ErrorOf([] { TDynamicLibrary library(""); }).find("Cannot load library"), std::string::npos);
}
