// A child process posting rows with BLOB values into a table inside a container is killed at
// random moments: every post that returned before the kill reads back after reopening, the
// table opens every time, and its four files agree with each other.
#include "tests/db/tables/TablesTestSupport.h"

#include "db/storage/QTblCompress.h"
#include "platform/db/DBTypes.h"
#include "tests/support/RunBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quill;
using namespace tabletest;

namespace {

constexpr const char* Table = "Schuss";

// The BLOB value of the row with that id.
std::string CurveOf(int32_t id)
{
    std::string curve(static_cast<size_t>(200 + (id * 397) % 3000), '\0');
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<char>((id * 31 + static_cast<int32_t>(i) * 7) % 251);
    return curve;
}

// The child: posts rows until it is killed, telling the parent the id of every post that
// returned. Never returns.
[[noreturn]] void PostUntilKilled(const std::string& containerPath, int reportFd)
{
    try {
        TQSFSPlainFileSystem store(containerPath, false, false, false, dfmCompact, {});
        TQuillPlainFileServices services(&store);
        TQuillDataManager dm(Table, &services);
        TTestClient client;
        if (dm.ConnectDataset(&client) != dmOpenOK)
            _exit(3);
        for (int32_t id = dm.TableHeader().LastRecordId + 1;; ++id) {
            std::vector<uint8_t> record = dm.NewRecordBuffer();
            dm.Layout().SetRecordId(record.data(), id);
            SetInt(dm, record.data(), 0, id);
            dm.DisableAutoFlush();
            dm.obAddBLOBRecord();
            dm.obAddRecord(record.data(), 0);
            WriteBLOB(dm, 1, dm.TableHeader().RecordCount - 1, CurveOf(id));
            dm.EnableAutoFlush(true);
            if (write(reportFd, &id, sizeof id) != sizeof id)
                _exit(4);
        }
    } catch (...) {
        _exit(2);
    }
}

// The record counts of <table>.dat and of the BLOB map, read from the files themselves.
std::pair<int32_t, int32_t> StoredCounts(TTableStore& store)
{
    const std::string dat = store.ReadFile(std::string(Table) + ".dat");
    const std::string bif = store.ReadFile(std::string(Table) + ".bif");
    auto le32 = [](const std::string& bytes, size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8
            | static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    if (dat.size() < 284 || bif.size() < 4)
        return {-1, -2};
    const std::string plain = Inflate(bif.substr(4), static_cast<size_t>(le32(bif, 0)));
    if (plain.size() < 24)
        return {-1, -3};
    return {le32(dat, 264), le32(plain, 12)};
}

TEST(TableCrash, KilledPosterLosesNothingThatReturned)
{
    TTableStore store(TStoreKind::Container);
    std::mt19937 rng(4711);
    int32_t posted = 0; // ids up to this one returned
    int32_t checked = 0; // records whose values were read back
    int runs = 0;
    int killedInPost = 0;
    // Up to 200 kills; a loaded machine makes at least 40 of them.
    for (testsupport::TRunBudget budget(40, 200, std::chrono::seconds(60)); budget.Next(); ++runs) {
        if (runs % 40 == 0) {
            store.Services().DeleteFile(std::string(Table) + ".dat", tsmDatabase);
            CreateCurveTable(store, Table);
            posted = 0;
            checked = 0;
        }
        store.Close();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            PostUntilKilled(store.ContainerPath(), fds[1]);
        }
        close(fds[1]);
        // Let it post a few rows, then kill it a moment later.
        const unsigned waitFor = rng() % 6;
        unsigned seen = 0;
        int32_t id = 0;
        while (seen < waitFor && read(fds[0], &id, sizeof id) == sizeof id) {
            posted = std::max(posted, id);
            ++seen;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        while (read(fds[0], &id, sizeof id) == sizeof id)
            posted = std::max(posted, id);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status) << " in run " << runs;

        store.Reopen();
        const auto [datCount, mapCount] = StoredCounts(store);
        ASSERT_EQ(datCount, mapCount) << "run " << runs;
        TQuillDataManager dm(Table, &store.Services());
        TTestClient client;
        ASSERT_EQ(dm.ConnectDataset(&client), dmOpenOK) << "run " << runs;
        const int32_t count = dm.TableHeader().RecordCount;
        ASSERT_GE(count, posted) << "run " << runs;
        ASSERT_LE(count, posted + 1) << "run " << runs; // at most the post the kill interrupted
        killedInPost += count - posted;
        for (int32_t r = 0; r < count; ++r) {
            ASSERT_EQ(dm.Layout().RecordId(dm.GetRecordPtr(r)), r + 1) << "run " << runs;
            if (r >= checked) { // the values of earlier runs were read back before
                ASSERT_EQ(ReadBLOB(dm, 1, r), CurveOf(r + 1)) << "run " << runs << " record " << r;
            }
        }
        checked = count;
        ASSERT_EQ(IndexOrder(dm, 1).size(), static_cast<size_t>(count));
        posted = count;
        dm.DisconnectDataset(&client);
    }
    std::printf("%d kills, %d of them during a post that then landed whole\n", runs, killedInPost);
}

} // namespace
