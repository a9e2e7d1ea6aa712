// Power cuts at any moment of a writer's work: every write, size change and flush that the
// container's files receive is recorded through the file layer's seam, and the files a cut
// can leave are built from the record: everything a flush handed to the device, and any
// subset of the later writes, some of them torn into 512-byte sectors. Each such state must
// open (for reading and for writing), pass the consistency check, show every operation that
// the flush policy made durable, and show each operation whole or not at all.
#include "db/storage/QSingleFileSystem.h"

#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "tests/db/storage/QSFSTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>

using namespace quill;
using qsfstest::TCrashOp;
using qsfstest::TModel;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr int64_t SectorSize = 512;

// The record of what the container's files received, and the states a power cut leaves.
class TPowerCutRecorder : public TQSFSIOObserver {
public:
    enum TKind { kWrite, kResize, kSync, kDelete, kRename, kState };

    struct TEvent {
        TKind Kind;
        std::string File;
        std::string To;
        int64_t At = 0;
        std::string Data;
        bool Durable = false; // kState: the state is durable by the flush policy
    };

    // Starts from the files of the folder as they are on the device (a closed container).
    explicit TPowerCutRecorder(const std::string& folder)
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
        return false; // the recorder is the device
    }
    void Deleted(const std::string& file) override { FEvents.push_back({kDelete, Name(file), {}, 0, {}}); }
    void Renamed(const std::string& from, const std::string& to) override
    {
        FEvents.push_back({kRename, Name(from), Name(to), 0, {}});
    }

    // The writer reached model state number state; durable when its flush policy says so.
    void State(int state, bool durable)
    {
        TEvent event {kState, {}, {}, 0, {}};
        event.At = state;
        event.Durable = durable;
        FEvents.push_back(std::move(event));
    }

    size_t Count() const noexcept { return FEvents.size(); }
    const TEvent& Event(size_t i) const { return FEvents[i]; }

    // The files a power cut just before event cut leaves behind.
    std::map<std::string, std::string> FilesAt(size_t cut, std::mt19937& rng) const
    {
        std::map<std::string, int64_t> lastSync;
        for (size_t i = 0; i < cut; ++i)
            if (FEvents[i].Kind == kSync)
                lastSync[FEvents[i].File] = static_cast<int64_t>(i);
        std::map<std::string, std::string> files = FStart;
        for (size_t i = 0; i < cut; ++i) {
            const TEvent& e = FEvents[i];
            const auto synced = lastSync.find(e.File);
            const bool durable = synced != lastSync.end() && synced->second > static_cast<int64_t>(i);
            switch (e.Kind) {
            case kDelete:
                files.erase(e.File);
                break;
            case kRename:
                files[e.To] = files[e.File];
                files.erase(e.File);
                break;
            case kResize:
                if (durable || rng() % 2 == 0)
                    files[e.File].resize(static_cast<size_t>(e.At), '\0');
                break;
            case kWrite:
                if (durable || rng() % 2 == 0)
                    Apply(files[e.File], e, !durable && rng() % 3 == 0, rng);
                break;
            default:
                break;
            }
        }
        return files;
    }

    // The last model state reached before the cut, and the last one durable by then.
    std::pair<int, int> ProgressAt(size_t cut) const
    {
        int reached = 0, durable = 0;
        for (size_t i = 0; i < cut; ++i)
            if (FEvents[i].Kind == kState) {
                reached = static_cast<int>(FEvents[i].At);
                if (FEvents[i].Durable)
                    durable = reached;
            }
        return {reached, durable};
    }

private:
    static std::string Name(const std::string& path) { return platform::ExtractFileName(path); }

    // A write that reached the device whole, or (torn) only in some of its sectors.
    static void Apply(std::string& file, const TEvent& e, bool torn, std::mt19937& rng)
    {
        const auto end = static_cast<size_t>(e.At) + e.Data.size();
        if (file.size() < end)
            file.resize(end, '\0');
        int64_t at = e.At;
        while (at < e.At + static_cast<int64_t>(e.Data.size())) {
            const int64_t next = std::min<int64_t>((at / SectorSize + 1) * SectorSize, e.At + static_cast<int64_t>(e.Data.size()));
            if (!torn || rng() % 2 == 0)
                std::copy(e.Data.begin() + (at - e.At), e.Data.begin() + (next - e.At), file.begin() + at);
            at = next;
        }
    }

    std::map<std::string, std::string> FStart;
    std::vector<TEvent> FEvents;
};

struct TWorkload {
    const char* Name;
    int32_t PageSize;
    int32_t PerExtent;
    const char* Password;
    int64_t PartSize;
    TQSFSFlushPolicy Policy;
    int Steps;
    int States; // crash states to check
};

struct TFigures {
    int States = 0, Operations = 0, Lost = 0, Inconsistent = 0;
};

class QSingleFileSystemPowerLoss : public ::testing::TestWithParam<TWorkload> { };

// The writer: random steps (creates, writes, size changes, renames, deletes), some of them as
// groups, with flushes, checkpoints and one close in between. Every model state it reaches is
// entered into the record.
std::vector<TModel> RunWriter(const TWorkload& w, const std::string& name, TPowerCutRecorder& recorder)
{
    const bool everyChange = w.Policy == TQSFSFlushPolicy::EveryChange;
    std::vector<TModel> states;
    TModel model;
    auto open = [&] {
        auto fs = std::make_unique<TQSingleFileSystem>(name, 0x22, false, w.Password, "", "", w.PageSize, w.PerExtent);
        fs->SetFlushPolicy(w.Policy);
        return fs;
    };
    {
        auto fs = open();
        model = qsfstest::ReadTree(*fs);
    }
    states.push_back(model);
    auto reached = [&](bool durable) {
        states.push_back(model);
        recorder.State(static_cast<int>(states.size()) - 1, durable || everyChange);
    };
    auto durableNow = [&] { recorder.State(static_cast<int>(states.size()) - 1, true); };
    std::mt19937 rng(static_cast<unsigned>(w.PageSize * 31 + w.Steps));
    auto fs = open();
    for (int step = 0; step < w.Steps; ++step) {
        if (step % 9 == 4) {
            // A group of steps lands as one state.
            TModel before = model;
            fs->BeginGroup();
            bool landed = true;
            for (int k = 0; k < 3; ++k) {
                const TCrashOp op = qsfstest::NextCrashOp(rng, model);
                landed = qsfstest::ApplyToContainer(*fs, op, &model) && landed;
            }
            landed = fs->CommitGroup() && landed;
            EXPECT_TRUE(landed) << w.Name << " group at step " << step;
            reached(false);
        } else {
            const TCrashOp op = qsfstest::NextCrashOp(rng, model);
            EXPECT_TRUE(qsfstest::ApplyToContainer(*fs, op, &model, [&] { reached(false); }))
                << w.Name << " step " << step << " kind " << op.Kind;
        }
        if (step % 7 == 6) {
            fs->Flush();
            durableNow();
        }
        if (step == w.Steps / 3) {
            fs->Checkpoint();
            durableNow();
        }
        if (step == 2 * w.Steps / 3) {
            fs.reset(); // a clean close in between
            durableNow();
            fs = open();
        }
    }
    fs.reset();
    durableNow();
    return states;
}

// The state a crash state shows, opened through mode; empty with the fault as text when it
// does not open or fails the check.
TModel Recovered(const std::string& name, const TWorkload& w, uint16_t mode, std::string& fault)
{
    try {
        TQSingleFileSystem fs(name, mode, false, w.Password, "", "", w.PageSize, w.PerExtent);
        fault = qsfstest::CheckContainer(fs);
        return fault.empty() ? qsfstest::ReadTree(fs) : TModel {};
    } catch (const std::exception& error) {
        fault = error.what();
        return {};
    }
}

TEST_P(QSingleFileSystemPowerLoss, EveryCrashStateShowsWholeOperationsAndLosesNothingDurable)
{
    const TWorkload& w = GetParam();
    TempDir dir;
    const std::string name = dir / "c.qdb";
    {
        TQSingleFileSystem fs(name, 0xFFFF, false, w.Password, "", "", w.PageSize, w.PerExtent, w.PartSize);
        ASSERT_TRUE(fs.ForceDirectories("D1"));
        ASSERT_TRUE(fs.ForceDirectories("D2"));
        std::mt19937 bytes(5);
        qsfstest::WriteInner(fs, "own.bdf", qsfstest::RandomBytes(bytes, 1500), "own");
    }
    TPowerCutRecorder recorder(dir.Path());
    std::vector<TModel> states;
    {
        SetQSFSIOObserver(&recorder);
        states = RunWriter(w, name, recorder);
        SetQSFSIOObserver(nullptr);
    }
    ASSERT_GT(states.size(), static_cast<size_t>(w.Steps));

    // Cuts right before and after flushes, and at random events; each cut keeps its own random
    // choice of the writes that were not flushed.
    std::mt19937 rng(static_cast<unsigned>(w.Steps * 7 + w.PageSize));
    std::vector<size_t> cuts;
    for (size_t i = 0; i < recorder.Count(); ++i)
        if (recorder.Event(i).Kind == TPowerCutRecorder::kSync && rng() % 4 == 0) {
            cuts.push_back(i);
            cuts.push_back(i + 1);
        }
    while (cuts.size() < static_cast<size_t>(w.States))
        cuts.push_back(rng() % (recorder.Count() + 1));

    const TQSFSFlushPolicy oldPolicy = DefaultQSFSFlushPolicy();
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::Never); // checking needs no device
    TempDir stateDir;
    const std::string stateName = stateDir / "c.qdb";
    TFigures figures;
    figures.Operations = static_cast<int>(states.size()) - 1;
    for (const size_t cut : cuts) {
        for (const auto& entry : platform::FindEntries(stateDir.Path(), "*", platform::fkFiles))
            platform::DeleteFile(stateDir / entry.Name);
        for (const auto& [file, bytes] : recorder.FilesAt(cut, rng))
            ASSERT_TRUE(WriteFileBytes(stateDir / file, bytes));
        const auto [reached, durable] = recorder.ProgressAt(cut);
        ++figures.States;
        std::string fault;
        const TModel read = Recovered(stateName, w, 0x40, fault);
        const TModel written = fault.empty() ? Recovered(stateName, w, 0x22, fault) : TModel {};
        int shown = -1;
        for (int s = std::min<int>(reached + 1, static_cast<int>(states.size()) - 1); s >= 0 && shown < 0; --s)
            if (fault.empty() && read == states[static_cast<size_t>(s)] && written == read)
                shown = s;
        if (shown < 0) {
            ++figures.Inconsistent;
            ADD_FAILURE() << w.Name << ": the cut at event " << cut << " (state " << reached << ") leaves "
                          << (fault.empty() ? std::string("a state no writer left") : fault);
        } else if (shown < durable) {
            ++figures.Lost;
            ADD_FAILURE() << w.Name << ": the cut at event " << cut << " shows state " << shown
                          << " although state " << durable << " was durable";
        }
    }
    SetDefaultQSFSFlushPolicy(oldPolicy);
    std::cout << "[power loss] " << w.Name << ": " << figures.States << " crash states over " << recorder.Count()
              << " recorded events, " << figures.Operations << " operations, " << figures.Lost << " lost, "
              << figures.Inconsistent << " inconsistent\n";
    RecordProperty("crash_states", figures.States);
    EXPECT_GE(figures.States, w.States);
}

INSTANTIATE_TEST_SUITE_P(Workloads, QSingleFileSystemPowerLoss,
    ::testing::Values(
        TWorkload {"EncryptedPartsEveryChange", 544, 2, "pw", 20000, TQSFSFlushPolicy::EveryChange, 70, 350},
        TWorkload {"PlainOnFlush", 4096, 8, "", -1, TQSFSFlushPolicy::OnFlush, 70, 350},
        TWorkload {"EncryptedLargePagesPartsOnFlush", 8192, 16, "geheim", 200000, TQSFSFlushPolicy::OnFlush, 60, 350}),
    [](const ::testing::TestParamInfo<TWorkload>& info) { return std::string(info.param.Name); });

} // namespace
