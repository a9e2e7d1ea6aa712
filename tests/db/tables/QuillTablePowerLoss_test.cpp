// Power cuts while a table inside a container takes posts: everything the container's files
// receive is recorded through the file layer's seam, and the files a cut can leave are built
// from the record (what a flush handed to the device, any subset of the later writes, some torn
// into 512-byte sectors). In every such state the table opens, its four files agree, every post
// that returned under the EveryChange policy is there, and no post is there in part.
#include "tests/db/tables/TablesTestSupport.h"
#include "support/CutRecorder.h"
#include "support/RunBudget.h"

#include "db/storage/QSFSFileCtrl.h"
#include "platform/db/DBTypes.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace quill;
using namespace tabletest;

namespace {

constexpr const char* Table = "Messung";

struct TRow {
    int32_t Id;
    int32_t Nr;
    std::string Curve;
    bool operator==(const TRow&) const = default;
};
using TState = std::vector<TRow>; // the table's records in physical order

// What the container's files receive, with a mark where each post returned.
class TCutRecorder : public testsupport::TContainerCutRecorder {
public:
    using TContainerCutRecorder::TContainerCutRecorder;
    // A post returned; the model is now in state number state.
    void Posted(int state) { Mark(state); }
    // The last post that returned before the cut.
    int PostedBefore(size_t cut) const { return static_cast<int>(ProgressAt(cut).first); }
};

using TObserverScope = testsupport::TCutRecorderScope;

std::string CurveOf(int32_t id, int32_t version)
{
    std::string curve(static_cast<size_t>(100 + (id * 211 + version * 97) % 1400), '\0');
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<char>(id + version + static_cast<int32_t>(i) % 13);
    return curve;
}

TState ReadTable(TQuillDataManager& dm)
{
    TState state;
    for (int32_t r = 0; r < dm.TableHeader().RecordCount; ++r) {
        const uint8_t* record = dm.GetRecordPtr(r);
        TRow row {dm.Layout().RecordId(record), GetInt(dm, record, 0), {}};
        row.Curve = ReadBLOB(dm, 1, r);
        state.push_back(std::move(row));
    }
    return state;
}

TEST(TablePowerLoss, EveryCutLeavesAWholeTableWithEveryDurablePost)
{
    TTableStore store(TStoreKind::Container);
    CreateCurveTable(store, Table);
    store.Close();
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::EveryChange); // a returned post is on the device
    TCutRecorder recorder(store.Folder());
    std::vector<TState> states {TState {}};
    {
        TObserverScope scope(recorder);
        store.Reopen();
        TQuillDataManager dm(Table, &store.Services());
        TTestClient client;
        ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK);
        std::mt19937 rng(77);
        TState model;
        int32_t nextId = 1;
        for (int step = 0; step < 30; ++step) {
            const unsigned kind = model.size() < 3 ? 0 : rng() % 6;
            dm.DisableAutoFlush();
            if (kind < 3) { // add
                TRow row {nextId, static_cast<int32_t>(rng() % 20), CurveOf(nextId, 0)};
                ++nextId;
                std::vector<uint8_t> record = dm.NewRecordBuffer();
                dm.Layout().SetRecordId(record.data(), row.Id);
                SetInt(dm, record.data(), 0, row.Nr);
                dm.obAddBLOBRecord();
                dm.obAddRecord(record.data(), 0);
                WriteBLOB(dm, 1, static_cast<int32_t>(model.size()), row.Curve);
                model.push_back(row);
            } else if (kind < 5) { // change the number and the curve
                const auto r = static_cast<int32_t>(rng() % model.size());
                TRow& row = model[static_cast<size_t>(r)];
                row.Nr = static_cast<int32_t>(rng() % 20);
                row.Curve = CurveOf(row.Id, step);
                std::vector<uint8_t> record = dm.NewRecordBuffer();
                dm.Layout().SetRecordId(record.data(), row.Id);
                SetInt(dm, record.data(), 0, row.Nr);
                WriteBLOB(dm, 1, r, row.Curve);
                dm.obModifyRecord(record.data(), 0, r);
            } else { // delete: the last record takes the slot
                const auto r = static_cast<int32_t>(rng() % model.size());
                dm.obDeleteBLOBRecord(r);
                dm.obDeleteRecord(0, r);
                model[static_cast<size_t>(r)] = model.back();
                model.pop_back();
            }
            dm.EnableAutoFlush(true);
            states.push_back(model);
            recorder.Posted(static_cast<int>(states.size()) - 1);
        }
        dm.DisconnectDataset(&client);
        store.Close();
    }
    std::mt19937 rng(2024);
    for (const testsupport::TCutModel model :
        {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict}) {
        SCOPED_TRACE(testsupport::CutModelName(model));
        int checked = 0;
        // Up to 200 cuts; a loaded machine checks at least 50 of them.
        for (testsupport::TRunBudget budget(50, 200, std::chrono::seconds(40)); budget.Next();) {
            const int n = budget.Runs() - 1;
            const size_t cut = n == 0 ? recorder.Count() : rng() % (recorder.Count() + 1);
            const int durable = recorder.PostedBefore(cut);
            testsupport::TempDir dir;
            for (const auto& [name, bytes] : recorder.FilesAt(cut, rng, model))
                ASSERT_TRUE(testsupport::WriteFileBytes(dir / name, bytes));
            TQSFSPlainFileSystem cutStore(dir / "db.qdb", false, false, false, dfmCompact, {});
            TQuillPlainFileServices services(&cutStore);
            TQuillDataManager dm(Table, &services);
            TTestClient client;
            ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK) << "cut " << cut;
            ASSERT_EQ(dm.BLOBFileHeader().RecordCount, dm.TableHeader().RecordCount) << "cut " << cut;
            const TState found = ReadTable(dm);
            // The table shows the last durable post, or a later one whole.
            bool match = false;
            for (size_t s = static_cast<size_t>(durable); s < states.size() && !match; ++s)
                match = found == states[s];
            ASSERT_TRUE(match) << "cut " << cut << " of " << recorder.Count() << ", durable post " << durable;
            std::vector<int32_t> order = IndexOrder(dm, 1);
            for (size_t p = 1; p < order.size(); ++p)
                ASSERT_GE(
                    found[static_cast<size_t>(order[p - 1])].Nr, found[static_cast<size_t>(order[p])].Nr);
            dm.DisconnectDataset(&client);
            ++checked;
        }
        std::printf(
            "[power loss] table (%s): %d crash states over %zu recorded events of 30 posts, all whole\n",
            testsupport::CutModelName(model), checked, recorder.Count());
    }
}

// A table in a folder store counts on the names of its files: once creating, renaming or
// deleting a table returned, a power cut leaves the files as that operation left them, in both
// models of what happens to names.
TEST(TablePowerLoss, TableFilesOfAFolderStoreKeepTheirNamesAcrossACut)
{
    TTableStore store(TStoreKind::Folder);
    obSetFileStoreSyncOnFlush(true); // the recorder stands in for the device
    TCutRecorder recorder(store.Folder());
    auto names = [](const std::map<std::string, std::string>& files) {
        std::set<std::string> found;
        for (const auto& entry : files)
            found.insert(entry.first);
        return found;
    };
    auto tableFiles = [](std::initializer_list<const char*> tables) {
        std::set<std::string> files;
        for (const char* table : tables)
            for (const char* extension : {".dat", ".idx", ".bif", ".bdf"})
                files.insert(std::string(table) + extension);
        return files;
    };
    const std::vector<std::set<std::string>> expected {{}, tableFiles({"Neu"}), tableFiles({"Neu", "Alt"}),
        tableFiles({"Neu", "Umbenannt"}), tableFiles({"Umbenannt"})};
    {
        TObserverScope scope(recorder);
        CreateCurveTable(store, "Neu");
        recorder.Posted(1);
        CreateCurveTable(store, "Alt");
        recorder.Posted(2);
        {
            TQuillDataManager dm("Alt", &store.Services());
            dm.RenameTable("Umbenannt");
        }
        recorder.Posted(3);
        {
            TQuillDataManager dm("Neu", &store.Services());
            dm.DeleteTable();
        }
        recorder.Posted(4);
    }
    std::map<std::string, std::string> live;
    for (const auto& entry : platform::FindEntries(store.Folder(), "*", platform::fkFiles))
        live[entry.Name] = testsupport::ReadFileBytes(store.Folder() + "/" + entry.Name);
    ASSERT_EQ(names(live), expected.back());
    std::mt19937 rng(31);
    int checked = 0;
    for (const testsupport::TCutModel model : {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict})
        for (size_t cut = 0; cut <= recorder.Count(); ++cut) {
            // Right after an operation returned (and before the first one, and at the end).
            if (cut > 0 && cut < recorder.Count()
                && recorder.Event(cut - 1).Kind != testsupport::TContainerCutRecorder::kMark)
                continue;
            for (int variant = 0; variant < 10; ++variant, ++checked) {
                const auto files = recorder.FilesAt(cut, rng, model);
                const int returned = recorder.PostedBefore(cut);
                EXPECT_EQ(names(files), expected[static_cast<size_t>(returned)])
                    << testsupport::CutModelName(model) << " cut " << cut;
                if (cut == recorder.Count()) {
                    EXPECT_EQ(files, live) << testsupport::CutModelName(model);
                }
            }
        }
    std::printf(
        "[power loss] folder store: %d crash states after returned creates, renames and deletes\n", checked);
}

} // namespace
