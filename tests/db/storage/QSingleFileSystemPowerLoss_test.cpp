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
#include "tests/support/CutRecorder.h"
#include "tests/support/RunBudget.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>

using namespace quill;
using qsfstest::TCrashOp;
using qsfstest::TModel;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using TPowerCutRecorder = testsupport::TContainerCutRecorder;

struct TWorkload {
    const char* Name;
    int32_t PageSize;
    int32_t PerExtent;
    const char* Password;
    int64_t PartSize;
    TQSFSFlushPolicy Policy;
    int Steps;
    int States; // crash states to check
    int64_t ResidentLimit = -1; // of committed images held in memory; -1: the container's own
};

struct TFigures {
    int States = 0, Operations = 0, Lost = 0, Inconsistent = 0, Reverted = 0;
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
        if (w.ResidentLimit >= 0)
            fs->PageManager().SetResidentImageLimit(w.ResidentLimit, INT32_MAX);
        return fs;
    };
    {
        auto fs = open();
        model = qsfstest::ReadTree(*fs);
    }
    states.push_back(model);
    auto reached = [&](bool durable) {
        states.push_back(model);
        recorder.Mark(static_cast<int64_t>(states.size()) - 1, durable || everyChange);
    };
    auto durableNow = [&] { recorder.Mark(static_cast<int64_t>(states.size()) - 1, true); };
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
        testsupport::TCutRecorderScope recording(recorder);
        states = RunWriter(w, name, recorder);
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
    for (const testsupport::TCutModel model :
        {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict}) {
        const std::string label = std::string(w.Name) + " (" + testsupport::CutModelName(model) + ")";
        TFigures figures;
        figures.Operations = static_cast<int>(states.size()) - 1;
        // Every cut on a calm machine; a loaded one checks at least the first ones, those at the
        // flushes among them.
        const int least = std::min<int>(120, static_cast<int>(cuts.size()));
        testsupport::TRunBudget budget(least, static_cast<int>(cuts.size()), std::chrono::seconds(40));
        for (const size_t cut : cuts) {
            if (!budget.Next())
                break;
            for (const auto& entry : platform::FindEntries(stateDir.Path(), "*", platform::fkFiles))
                platform::DeleteFile(stateDir / entry.Name);
            for (const auto& [file, bytes] : recorder.FilesAt(cut, rng, model))
                ASSERT_TRUE(WriteFileBytes(stateDir / file, bytes));
            const auto [reachedMark, durableMark] = recorder.ProgressAt(cut);
            const int reached = static_cast<int>(reachedMark);
            const int durable = static_cast<int>(durableMark);
            ++figures.States;
            std::string fault;
            const TModel read = Recovered(stateName, w, 0x40, fault);
            const TModel written = fault.empty() ? Recovered(stateName, w, 0x22, fault) : TModel {};
            int shown = -1;
            for (int s = std::min<int>(reached + 1, static_cast<int>(states.size()) - 1); s >= 0 && shown < 0;
                 --s)
                if (fault.empty() && read == states[static_cast<size_t>(s)] && written == read)
                    shown = s;
            if (shown < 0) {
                ++figures.Inconsistent;
                ADD_FAILURE() << label << ": the cut at event " << cut << " (state " << reached << ") leaves "
                              << (fault.empty() ? std::string("a state no writer left") : fault);
            } else if (shown < durable) {
                ++figures.Lost;
                // Back at the state before the writer began: a silent revert.
                if (shown == 0)
                    ++figures.Reverted;
                ADD_FAILURE() << label << ": the cut at event " << cut << " shows state " << shown
                              << " although state " << durable << " was durable";
            }
        }
        std::cout << "[power loss] " << label << ": " << figures.States << " crash states over "
                  << recorder.Count() << " recorded events ("
                  << recorder.Count(TPowerCutRecorder::kFolderSync) << " folder flushes), "
                  << figures.Operations << " operations, " << figures.Lost << " lost, "
                  << figures.Inconsistent << " inconsistent, " << figures.Reverted
                  << " reverted to the first state\n";
        RecordProperty(std::string("crash_states_") + testsupport::CutModelName(model), figures.States);
        EXPECT_GE(figures.States, least);
    }
    SetDefaultQSFSFlushPolicy(oldPolicy);
}

INSTANTIATE_TEST_SUITE_P(Workloads, QSingleFileSystemPowerLoss,
    ::testing::Values(
        TWorkload {"EncryptedPartsEveryChange", 544, 2, "pw", 20000, TQSFSFlushPolicy::EveryChange, 70, 350},
        TWorkload {"PlainOnFlush", 4096, 8, "", -1, TQSFSFlushPolicy::OnFlush, 70, 350},
        TWorkload {"EncryptedLargePagesPartsOnFlush", 8192, 16, "geheim", 200000, TQSFSFlushPolicy::OnFlush, 60, 350},
        // Every committed image read back from the journal.
        TWorkload {"EncryptedPartsImagesFromTheJournal", 544, 2, "pw", 20000, TQSFSFlushPolicy::OnFlush, 70, 350, 0}),
    [](const ::testing::TestParamInfo<TWorkload>& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// A checkpoint that cut the stream after freeing its last pages is itself cut short by the power
// cut, anywhere between cutting the stream and the next journal generation: the journal still
// holds images of pages that are gone from the file and that no state needs any more. Every
// such state shows the work of the generation whole.
TEST(QSingleFileSystemPowerLossCheckpoint, PagesCutOffByTheCheckpointAreNotNeeded)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    std::mt19937 bytes(7);
    const std::string before = qsfstest::RandomBytes(bytes, 3000);
    const std::string after = qsfstest::RandomBytes(bytes, 5000);
    {
        TQSingleFileSystem fs(name, 0xFFFF, false, "", "", "", 4096, 8);
        qsfstest::WriteInner(fs, "a.dat", before);
        qsfstest::WriteInner(fs, "big.dat", qsfstest::RandomBytes(bytes, 120000));
    }
    TPowerCutRecorder recorder(dir.Path());
    {
        testsupport::TCutRecorderScope recording(recorder);
        TQSingleFileSystem fs(name, 0x22, false, "", "", "", 4096, 8);
        fs.SetFlushPolicy(TQSFSFlushPolicy::OnFlush);
        // The generation changes pages at the end of the stream, then frees them.
        const int32_t h = fs.FileOpen("big.dat", 0x22, "", "", "");
        ASSERT_GE(h, 0);
        ASSERT_EQ(fs.FileSeek(h, 0, 100000), 100000);
        ASSERT_EQ(fs.FileWrite(h, after.data(), static_cast<int64_t>(after.size())), static_cast<int64_t>(after.size()));
        fs.FileClose(h);
        ASSERT_TRUE(fs.DeleteFile("big.dat"));
        qsfstest::WriteInner(fs, "a.dat", after);
        fs.Checkpoint();
    }
    size_t resize = 0;
    for (size_t i = 0; i < recorder.Count(); ++i)
        if (recorder.Event(i).Kind == TPowerCutRecorder::kResize && recorder.Event(i).File == "c.qdb")
            resize = i;
    ASSERT_GT(resize, 0u) << "the checkpoint did not cut the stream";

    const TQSFSFlushPolicy oldPolicy = DefaultQSFSFlushPolicy();
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::Never);
    std::mt19937 rng(8);
    for (size_t cut = resize + 1; cut < recorder.Count() && cut <= resize + 4; ++cut)
        for (int variant = 0; variant < 8; ++variant) {
            TempDir stateDir;
            recorder.WriteFilesAt(cut, rng, stateDir.Path(),
                variant % 2 == 0 ? testsupport::TCutModel::Strict : testsupport::TCutModel::Kind);
            for (const uint16_t mode : {uint16_t {0x40}, uint16_t {0x22}}) {
                TQSingleFileSystem fs(stateDir / "c.qdb", mode, false, "", "", "", 4096, 8);
                EXPECT_EQ(qsfstest::CheckContainer(fs), "") << "cut " << cut << " mode " << mode;
                EXPECT_EQ(qsfstest::ReadInner(fs, "a.dat"), after) << "cut " << cut << " mode " << mode;
                EXPECT_FALSE(fs.FileExists("big.dat")) << "cut " << cut << " mode " << mode;
            }
        }
    SetDefaultQSFSFlushPolicy(oldPolicy);
}

} // namespace
