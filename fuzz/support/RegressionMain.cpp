// Runs every fuzz target of the test build over its seed corpus and its kept findings, one
// test per target, so that an input that once failed is checked by every test run.
#include "fuzz/support/FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/ScriptedPrompts.h"

namespace prvfuzz {

namespace {

// A function-local static, so registrations made by static initializers in other translation units
// find the map already constructed, whatever their order; being a map, tests run in name order,
// and emplace keeps the first body when a name repeats.
std::map<std::string, TFuzzBody>& Targets()
{
    static std::map<std::string, TFuzzBody> targets;
    return targets;
}

// Gathers inputs from both the corpus and the regressions directory of the target below the source
// root, searching subdirectories too and skipping a directory that is absent; sorting fixes the
// run order so a failure reproduces at the same point on every run.
std::vector<std::filesystem::path> InputsOf(const std::string& name)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const fs::path root = fs::path(PRV_FUZZ_SOURCE_DIR);
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = root / kind / name;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class TFuzzRegression : public ::testing::Test {
public:
    // Name and body are passed in by the factory in main, because RegisterTest builds fixtures
    // itself rather than through a default constructor.
    TFuzzRegression(std::string name, TFuzzBody body) : FName(std::move(name)), FBody(body) {}

    void TestBody() override
    {
        for (const auto& file : InputsOf(FName)) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            ASSERT_TRUE(in) << "cannot read " << file;
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            // Empty input too: libFuzzer always tries it.
            FBody(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
        FBody(nullptr, 0);
    }

private:
    std::string FName;
    TFuzzBody FBody;
};

} // namespace

bool RegisterTarget(const char* name, TFuzzBody body)
{
    Targets().emplace(name, body);
    return true;
}

} // namespace prvfuzz

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::InstallScriptedPrompts();
    // Tests are registered after InitGoogleTest and before RUN_ALL_TESTS; each factory lambda
    // captures copies of the name and body, so it holds no reference into the loop.
    for (const auto& [name, body] : prvfuzz::Targets()) {
        const std::string n = name;
        const prvfuzz::TFuzzBody b = body;
        ::testing::RegisterTest("FuzzRegression", n.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [n, b]() -> ::testing::Test* {
                                    return new prvfuzz::TFuzzRegression(n, b);
                                });
    }
    return RUN_ALL_TESTS();
}
