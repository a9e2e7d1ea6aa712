#pragma once
// File operations of the library: a delete that tries hard and tells the operator what stands
// in its way, a listing of subfolders, a file copy, and the removal of a folder with its files.
// None of them raises; they answer false, also for a name whose placeholders cannot be
// expanded.
//
// Names may hold folder placeholders ($Datapath ...) where said; they are expanded with
// ExpandSettingsPath, so "\" reads as "/" and names are found without regard to case.
#include <string_view>

#include "platform/rtl/StringList.h"

namespace vxlib {

// Deletes a file: a plain delete; then, with a note to the operator, once more after clearing
// its read-only, hidden and system attributes; then, with a second note, a last attempt;
// a third note when that fails too. True when the file was deleted.
bool DeleteFileRobust(std::string_view fileName);
// Adds to `list` the bare names of the folders that match `mask` (a folder and a name pattern
// with "*" and "?"); with `recursive` also those of every folder below, at any depth (symbolic
// links to folders are listed but not entered). A name may appear several times.
void ListSubdirectories(platform::TStringList& list, std::string_view mask, bool recursive);
// Copies a file byte for byte, replacing `dest`; false when either file cannot be opened or
// the copy fails. `dest` never holds a partial copy.
bool LZCopyFile(std::string_view source, std::string_view dest);
// Deletes every file directly in the folder, whatever its attributes (errors ignored; subfolders
// stay), then removes the folder; true when it is gone. An empty name, or a symbolic link in the
// folder's place, deletes nothing and answers false.
bool DeleteDirectory(std::string_view dir);

} // namespace vxlib
