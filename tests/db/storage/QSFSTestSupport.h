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

// The password of an inner file in these tests: "own" for names that begin with "own".
std::string PasswordOf(const std::string& path);

// The whole content of an inner file ("<missing>" when it cannot be opened).
std::string ReadInner(
    quill::TQSingleFileSystem& fs, const std::string& path, const std::string& password = {});
// Creates (or replaces) an inner file with the content.
void WriteInner(quill::TQSingleFileSystem& fs, const std::string& path, const std::string& content,
    const std::string& password = {});
using TModel = std::map<std::string, std::string>;

// Every inner file (not folders) by full path, with its content.
TModel ReadAll(quill::TQSingleFileSystem& fs);
// What the users of a container see: every inner file with its content, and every folder
// (content "<folder>").
TModel ReadTree(quill::TQSingleFileSystem& fs);

// One step of a writer: creates, writes, size changes, renames and deletes of files in the
// root and in the folders D1 and D2 (which must exist).
enum TCrashOpKind { okCreate, okWrite, okSetSize, okRename, okDelete };

struct TCrashOp {
    TCrashOpKind Kind = okCreate;
    std::string Path;
    std::string Target;
    int64_t Offset = 0;
    std::string Data;
};

// A random step on the files of the model. Files with their own password are never renamed or
// deleted.
TCrashOp NextCrashOp(std::mt19937& rng, const TModel& model);
void ApplyToModel(TModel& model, const TCrashOp& op);
// Takes the step through the container's calls. With a model, the model follows each call
// that changes what users see, and changed() is called after it.
bool ApplyToContainer(quill::TQSingleFileSystem& fs, const TCrashOp& op, TModel* model = nullptr,
    const std::function<void()>& changed = {});

std::string RandomBytes(std::mt19937& rng, size_t n);
// The message of the platform::Exception the action raises; "<no exception>" when none.
std::string ErrorOf(const std::function<void()>& action);

} // namespace qsfstest
