#include "lib/VXLIB_FIL.h"

#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <filesystem>
#include <system_error>

namespace vxlib {

namespace {

// Attribute bits as the note shows them; a missing file reads as all bits set.
std::uint16_t AttributeWord(const std::string& path)
{
    return static_cast<std::uint16_t>(platform::GetFileAttributes(path));
}

bool IsSymbolicLink(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(path, error);
}

void AddSubdirectories(
    platform::TStringList& list, const std::string& folder, const std::string& pattern, bool recursive)
{
    for (const platform::TSearchRec& entry : platform::FindEntries(folder, pattern, platform::fkFolders))
        list.Add(entry.Name);
    if (!recursive)
        return;
    for (const platform::TSearchRec& entry : platform::FindEntries(folder, "*.*", platform::fkFolders)) {
        const std::string sub = platform::JoinPath(folder, entry.Name);
        if (!IsSymbolicLink(sub))
            AddSubdirectories(list, sub, pattern, true);
    }
}

// The name with its placeholders expanded; false, with the reason, when it cannot be expanded
// (a folder variable that holds its own placeholder).
bool ExpandedName(std::string_view fileName, std::string& path, std::string* reason = nullptr)
{
    try {
        path = ExpandSettingsPath(fileName);
        return true;
    } catch (const std::exception& e) {
        if (reason)
            *reason = e.what();
        return false;
    }
}

} // namespace

bool DeleteFileRobust(std::string_view fileName)
{
    std::string path, reason;
    if (!ExpandedName(fileName, path, &reason)) {
        platform::ShowNote(std::string(fileName) + "<BR>konnte nicht gelöscht werden:<BR>" + reason);
        return false;
    }
    if (platform::DeleteFile(path))
        return true;

    const std::uint16_t attributes = AttributeWord(path);
    platform::ShowNote(
        path + "<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: " + WordToBits(attributes));
    const auto cleared = static_cast<std::uint16_t>(
        attributes & ~(platform::faReadOnly | platform::faHidden | platform::faSysFile));
    platform::SetFileAttributes(path, cleared);
    if (platform::DeleteFile(path))
        return true;

    platform::ShowNote(path + "<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: " + WordToBits(cleared));
    if (platform::DeleteFile(path))
        return true;

    platform::ShowNote(path + "<BR>konnte nicht gelöscht werden(V3)");
    return false;
}

void ListSubdirectories(platform::TStringList& list, std::string_view mask, bool recursive)
{
    const std::string path = platform::FromSettingsPath(mask);
    std::string folder = platform::ExtractFileDir(path);
    if (platform::ExtractFilePath(path).empty())
        folder = ".";
    AddSubdirectories(list, folder, platform::ExtractFileName(path), recursive);
}

bool LZCopyFile(std::string_view source, std::string_view dest)
{
    std::string from, to;
    return ExpandedName(source, from) && ExpandedName(dest, to) && platform::CopyFile(from, to, false);
}

bool DeleteDirectory(std::string_view dir)
{
    // An empty name would list the working folder, and a link is no folder of its own: the
    // files of neither are deleted.
    std::string folder = platform::FromSettingsPath(dir);
    if (folder.size() > 1)
        folder = platform::ExcludeTrailingPathDelimiter(folder);
    if (folder.empty() || IsSymbolicLink(folder))
        return false;
    // A file's own attributes do not keep it from being deleted here; what stands in a file's
    // place as a link is deleted as the link, and what it points to stays as it is.
    for (const platform::TSearchRec& entry : platform::FindEntries(folder, "*", platform::fkFiles))
        platform::DeleteFile(platform::JoinPath(folder, entry.Name));
    return platform::RemoveDir(folder);
}

} // namespace vxlib
