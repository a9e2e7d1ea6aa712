/*
 * Creates and removes the per-test temporary folder, and reads and writes whole files as raw
 * bytes.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/prvtest-XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder, so base then holds its real
    // path.
    if (!mkdtemp(base.data()))
        throw std::runtime_error("cannot create temporary folder");
    FPath = base;
}

TempDir::~TempDir()
{
    // The error_code overload keeps remove_all from throwing out of the destructor; a folder that
    // cannot be removed stays behind.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string SourceTree()
{
    const char* tree = std::getenv("PRV_SOURCE_DIR");
    if (tree != nullptr && *tree != 0)
        return tree;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

} // namespace testsupport
