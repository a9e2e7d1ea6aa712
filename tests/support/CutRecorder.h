#pragma once
// Power cuts simulated over what a database's files received: a recorder installed as the
// engine's file seam keeps every creation, write, size change, flush, delete, rename and folder
// flush in order, and rebuilds the files a cut before any of them can leave: what a flush
// handed to the device is there, each later write or size change may be there or not, and some
// writes are torn into 512-byte sectors.
//
// Names (creations, renames, removals) follow one of two models:
// - strict (the POSIX rule): a name change survives a cut surely only when its folder was
//   flushed after it; of the later ones, the cut keeps the first few in order, or none;
// - kind (ext4 and XFS, whose journals commit in order): a flush of any file or folder makes
//   every earlier name change durable; of the later ones, the cut keeps the first few, or none.
// Data belongs to files, not names: a flush of a file keeps its data whatever name it has.
// Header only: include it where the engine is linked.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/storage/QSFSFileCtrl.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "support/TempDir.h"

namespace testsupport {

enum class TCutModel { Kind, Strict };

inline const char* CutModelName(TCutModel model)
{
    return model == TCutModel::Strict ? "strict" : "kind";
}

class TContainerCutRecorder : public quill::TQSFSIOObserver {
public:
    enum TKind { kWrite, kResize, kSync, kDelete, kRename, kMark, kCreate, kFolderSync };
    struct TEvent {
        TKind Kind;
        std::string File; // the name without folder; kFolderSync: the folder
        std::string To;
        int64_t At = 0;
        std::string Data;
        bool Durable = false; // kMark: what the mark stands for must survive any later cut
        std::string Folder; // of the file (name changes)
    };

    // Takes the files of the folder as they are before the record.
    explicit TContainerCutRecorder(const std::string& folder)
        : FFolder(FolderOf(folder + "/x"))
    {
        for (const auto& entry : platform::FindEntries(folder, "*", platform::fkFiles))
            FStart[entry.Name] = ReadFileBytes(platform::JoinPath(folder, entry.Name));
    }
    void Written(const std::string& file, int64_t offset, const void* data, int64_t count) override
    {
        FEvents.push_back(
            {kWrite, Name(file), {}, offset, std::string(static_cast<const char*>(data), count), false, {}});
    }
    void Resized(const std::string& file, int64_t size) override
    {
        FEvents.push_back({kResize, Name(file), {}, size, {}, false, {}});
    }
    bool Synced(const std::string& file) override
    {
        FEvents.push_back({kSync, Name(file), {}, 0, {}, false, {}});
        return false; // the recorder stands in for the device
    }
    void Deleted(const std::string& file) override
    {
        FEvents.push_back({kDelete, Name(file), {}, 0, {}, false, FolderOf(file)});
    }
    void Renamed(const std::string& from, const std::string& to) override
    {
        FEvents.push_back({kRename, Name(from), Name(to), 0, {}, false, FolderOf(from)});
    }
    void Created(const std::string& file) override
    {
        FEvents.push_back({kCreate, Name(file), {}, 0, {}, false, FolderOf(file)});
    }
    bool FolderSynced(const std::string& folder) override
    {
        FEvents.push_back({kFolderSync, FolderOf(folder + "/x"), {}, 0, {}, false, {}});
        return false;
    }
    // Something the test follows happened here (a post returned, files outside the container
    // reached the device ...); `what` says which, in the test's own numbering. A durable mark
    // says that the writer's flush policy promises it from here on.
    void Mark(int64_t what, bool durable = false)
    {
        FEvents.push_back({kMark, {}, {}, what, {}, durable, {}});
    }

    // The last mark before event `cut`, and the last durable one (0 where there is none).
    std::pair<int64_t, int64_t> ProgressAt(size_t cut) const
    {
        int64_t reached = 0, durable = 0;
        for (size_t i = 0; i < cut && i < FEvents.size(); ++i)
            if (FEvents[i].Kind == kMark) {
                reached = FEvents[i].At;
                if (FEvents[i].Durable)
                    durable = reached;
            }
        return {reached, durable};
    }

    size_t Count() const { return FEvents.size(); }
    const TEvent& Event(size_t i) const { return FEvents[i]; }
    // How many name changes the record holds, and how many folder flushes.
    size_t Count(TKind kind) const
    {
        return static_cast<size_t>(std::count_if(
            FEvents.begin(), FEvents.end(), [kind](const TEvent& e) { return e.Kind == kind; }));
    }

    // The files after a cut before event `cut`.
    std::map<std::string, std::string> FilesAt(
        size_t cut, std::mt19937& rng, TCutModel model = TCutModel::Strict) const
    {
        cut = std::min(cut, FEvents.size());
        // Files by number; names lead to them, as the live folder shows them while the writer
        // works and as the device has them after the cut.
        std::vector<std::string> contents;
        std::map<std::string, size_t> live;
        for (const auto& [name, bytes] : FStart) {
            live[name] = contents.size();
            contents.push_back(bytes);
        }
        std::map<std::string, size_t> names = live;
        auto fileOf = [&](const std::string& name) {
            const auto found = live.find(name);
            if (found != live.end())
                return found->second;
            // A file made behind the seam's back: its name counts as there.
            live[name] = names[name] = contents.size();
            contents.emplace_back();
            return contents.size() - 1;
        };
        // Pass 1: the file of every event, the last flush of every file, and the last flush
        // that makes name changes durable under the model.
        std::vector<size_t> file(cut, SIZE_MAX);
        std::map<size_t, size_t> lastSync;
        size_t namesDurableBefore = 0; // name changes before this event are durable
        std::vector<size_t> nameChanges;
        for (size_t i = 0; i < cut; ++i) {
            const TEvent& e = FEvents[i];
            switch (e.Kind) {
            case kCreate:
                live[e.File] = file[i] = contents.size();
                contents.emplace_back();
                nameChanges.push_back(i);
                break;
            case kDelete:
                live.erase(e.File);
                nameChanges.push_back(i);
                break;
            case kRename:
                if (live.count(e.File) != 0) {
                    live[e.To] = live[e.File];
                    live.erase(e.File);
                }
                nameChanges.push_back(i);
                break;
            case kWrite:
            case kResize:
                file[i] = fileOf(e.File);
                break;
            case kSync:
                lastSync[file[i] = fileOf(e.File)] = i;
                if (model == TCutModel::Kind)
                    namesDurableBefore = i;
                break;
            case kFolderSync:
                if (model == TCutModel::Kind || e.File == FFolder)
                    namesDurableBefore = i;
                break;
            case kMark:
                break;
            }
        }
        // Pass 2: the name changes that survive: the durable ones and, of the others, the first
        // few in order (none half of the time).
        size_t durableChanges = 0;
        while (durableChanges < nameChanges.size() && nameChanges[durableChanges] < namesDurableBefore)
            ++durableChanges;
        size_t kept = durableChanges;
        const size_t open = nameChanges.size() - durableChanges;
        if (open > 0 && rng() % 2 == 0)
            kept += 1 + rng() % open;
        for (size_t k = 0; k < kept; ++k) {
            const size_t i = nameChanges[k];
            const TEvent& e = FEvents[i];
            if (e.Kind == kCreate) {
                names[e.File] = file[i];
            } else if (e.Kind == kDelete) {
                names.erase(e.File);
            } else if (names.count(e.File) != 0) {
                names[e.To] = names[e.File];
                names.erase(e.File);
            }
        }
        // Pass 3: the data of every file.
        for (size_t i = 0; i < cut; ++i) {
            const TEvent& e = FEvents[i];
            if (e.Kind != kWrite && e.Kind != kResize)
                continue;
            const auto synced = lastSync.find(file[i]);
            const bool durable = synced != lastSync.end() && synced->second > i;
            std::string& content = contents[file[i]];
            if (e.Kind == kResize && (durable || rng() % 2 == 0)) {
                content.resize(static_cast<size_t>(e.At), '\0');
            } else if (e.Kind == kWrite && (durable || rng() % 2 == 0)) {
                const bool torn = !durable && rng() % 3 == 0;
                const int64_t end = e.At + static_cast<int64_t>(e.Data.size());
                for (int64_t sector = e.At / 512 * 512; sector < end; sector += 512) {
                    if (torn && rng() % 2 == 0)
                        continue;
                    const int64_t from = std::max(sector, e.At);
                    const int64_t to = std::min(sector + 512, end);
                    if (static_cast<int64_t>(content.size()) < to)
                        content.resize(static_cast<size_t>(to), '\0');
                    content.replace(static_cast<size_t>(from), static_cast<size_t>(to - from),
                        e.Data.substr(static_cast<size_t>(from - e.At), static_cast<size_t>(to - from)));
                }
            }
        }
        std::map<std::string, std::string> files;
        for (const auto& [name, number] : names)
            files[name] = contents[number];
        return files;
    }

    // Writes the files a cut before event `cut` leaves into the folder (which holds nothing
    // of an earlier state).
    void WriteFilesAt(
        size_t cut, std::mt19937& rng, const std::string& folder, TCutModel model = TCutModel::Strict) const
    {
        for (const auto& [name, bytes] : FilesAt(cut, rng, model))
            WriteFileBytes(platform::JoinPath(folder, name), bytes);
    }

private:
    static std::string Name(const std::string& path) { return platform::ExtractFileName(path); }
    static std::string FolderOf(const std::string& path)
    {
        const std::string folder = platform::ExcludeTrailingPathDelimiter(platform::ExtractFileDir(path));
        return folder.empty() ? std::string(".") : folder;
    }

    std::string FFolder;
    std::map<std::string, std::string> FStart;
    std::vector<TEvent> FEvents;
};

// Installs the recorder as the engine's file seam while it lives.
class TCutRecorderScope {
public:
    explicit TCutRecorderScope(quill::TQSFSIOObserver& observer) { quill::SetQSFSIOObserver(&observer); }
    ~TCutRecorderScope() { quill::SetQSFSIOObserver(nullptr); }
    TCutRecorderScope(const TCutRecorderScope&) = delete;
    TCutRecorderScope& operator=(const TCutRecorderScope&) = delete;
};

} // namespace testsupport
