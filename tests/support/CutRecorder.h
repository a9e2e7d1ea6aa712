#pragma once
// Power cuts simulated over what a database container's files received: a recorder installed
// as the container's file seam keeps every write, size change, flush, delete and rename in
// order, and rebuilds the files a cut before any of them can leave: what a flush handed to
// the device is there, each later write or size change may be there or not, and some writes
// are torn into 512-byte sectors. Header only: include it where the container is linked.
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

class TContainerCutRecorder : public quill::TQSFSIOObserver {
public:
    enum TKind { kWrite, kResize, kSync, kDelete, kRename, kMark };
    struct TEvent {
        TKind Kind;
        std::string File;
        std::string To;
        int64_t At = 0;
        std::string Data;
        bool Durable = false; // kMark: what the mark stands for must survive any later cut
    };

    // Takes the files of the folder as they are before the record.
    explicit TContainerCutRecorder(const std::string& folder)
    {
        for (const auto& entry : platform::FindEntries(folder, "*", platform::fkFiles))
            FStart[entry.Name] = ReadFileBytes(platform::JoinPath(folder, entry.Name));
    }
    void Written(const std::string& file, int64_t offset, const void* data, int64_t count) override
    {
        FEvents.push_back({kWrite, Name(file), {}, offset, std::string(static_cast<const char*>(data), count)});
    }
    void Resized(const std::string& file, int64_t size) override { FEvents.push_back({kResize, Name(file), {}, size, {}}); }
    bool Synced(const std::string& file) override
    {
        FEvents.push_back({kSync, Name(file), {}, 0, {}});
        return false; // the recorder stands in for the device
    }
    void Deleted(const std::string& file) override { FEvents.push_back({kDelete, Name(file), {}, 0, {}}); }
    void Renamed(const std::string& from, const std::string& to) override
    {
        FEvents.push_back({kRename, Name(from), Name(to), 0, {}});
    }
    // Something the test follows happened here (a post returned, files outside the container
    // reached the device ...); `what` says which, in the test's own numbering. A durable mark
    // says that the writer's flush policy promises it from here on.
    void Mark(int64_t what, bool durable = false) { FEvents.push_back({kMark, {}, {}, what, {}, durable}); }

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

    // The files after a cut before event `cut`.
    std::map<std::string, std::string> FilesAt(size_t cut, std::mt19937& rng) const
    {
        std::map<std::string, size_t> lastSync;
        for (size_t i = 0; i < cut; ++i)
            if (FEvents[i].Kind == kSync)
                lastSync[FEvents[i].File] = i;
        std::map<std::string, std::string> files = FStart;
        for (size_t i = 0; i < cut; ++i) {
            const TEvent& e = FEvents[i];
            const auto synced = lastSync.find(e.File);
            const bool durable = synced != lastSync.end() && synced->second > i;
            if (e.Kind == kDelete) {
                files.erase(e.File);
            } else if (e.Kind == kRename) {
                files[e.To] = files[e.File];
                files.erase(e.File);
            } else if (e.Kind == kResize && (durable || rng() % 2 == 0)) {
                files[e.File].resize(static_cast<size_t>(e.At), '\0');
            } else if (e.Kind == kWrite && (durable || rng() % 2 == 0)) {
                std::string& content = files[e.File];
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
        return files;
    }

    // Writes the files a cut before event `cut` leaves into the folder.
    void WriteFilesAt(size_t cut, std::mt19937& rng, const std::string& folder) const
    {
        for (const auto& [name, bytes] : FilesAt(cut, rng))
            WriteFileBytes(platform::JoinPath(folder, name), bytes);
    }

private:
    static std::string Name(const std::string& path) { return platform::ExtractFileName(path); }

    std::map<std::string, std::string> FStart;
    std::vector<TEvent> FEvents;
};

// Installs the recorder as the container's file seam while it lives.
class TCutRecorderScope {
public:
    explicit TCutRecorderScope(quill::TQSFSIOObserver& observer) { quill::SetQSFSIOObserver(&observer); }
    ~TCutRecorderScope() { quill::SetQSFSIOObserver(nullptr); }
    TCutRecorderScope(const TCutRecorderScope&) = delete;
    TCutRecorderScope& operator=(const TCutRecorderScope&) = delete;
};

} // namespace testsupport
