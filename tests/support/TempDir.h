#pragma once
// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes away.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// Whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// The source tree: PRV_SOURCE_DIR as the test run sets it, else the tree this support library
// was compiled from. A test's own __FILE__ may be relative to a folder other than the one it
// runs in.
std::string SourceTree();

} // namespace testsupport
