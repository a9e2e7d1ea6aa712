#pragma once
// Helpers for container tests: whole inner files in and out, and a check of everything a
// container's structures must agree on.
#include "db/storage/QSingleFileSystem.h"

#include <functional>
#include <map>
#include <random>
#include <string>

namespace qsfstest {

// Describes every fault found in the container's directory, page maps and free-space maps;
// empty when it is consistent. Pages that are in use without belonging to anything (space
// lost by an interrupted operation) are no fault.
std::string CheckContainer(quill::TQSingleFileSystem& fs);

// The whole content of an inner file ("<missing>" when it cannot be opened).
std::string ReadInner(
    quill::TQSingleFileSystem& fs, const std::string& path, const std::string& password = {});
// Creates (or replaces) an inner file with the content.
void WriteInner(quill::TQSingleFileSystem& fs, const std::string& path, const std::string& content,
    const std::string& password = {});
// Every inner file (not folders) by full path, with its content.
std::map<std::string, std::string> ReadAll(quill::TQSingleFileSystem& fs);

std::string RandomBytes(std::mt19937& rng, size_t n);
// The message of the platform::Exception the action raises; "<no exception>" when none.
std::string ErrorOf(const std::function<void()>& action);

} // namespace qsfstest
