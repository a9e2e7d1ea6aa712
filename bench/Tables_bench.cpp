// Tables through the data manager against SQLite 3 on the same rows, with the same indexes and
// the same durability, in one run; prints each time and the ratio engine / SQLite.
//
//   Tables_bench [rows [part]]   (default 100,000 rows; part: post, bulk, blob, device or scale)
//
// Rows: an integer key, a string of up to 20 characters, a double and a date-time; a primary
// index on the key and a case-insensitive index on the string. Per post: every row is its own
// commit (the engine's group commit in the container, an SQLite transaction); bulk: one commit
// for all rows. Durability: a returned commit has reached the operating system, and a
// checkpoint hands the log to the device before it writes the file in place and the file after
// (container flush policy OnFlush, which checkpoints at 32 MiB of committed pages; SQLite WAL
// with synchronous=NORMAL and its checkpoint at the same size); "on device" runs fsync every
// commit (container EveryChange; SQLite synchronous=FULL) on fewer rows.
//
// Scale: how the cost per row grows with the table, from 10,000 to 2 million rows. Each size is
// filled in commits of 10,000 rows; then 5,000 rows are appended (one commit per post), 5,000
// random keys sought and 5,000 rows found by key and deleted (one commit per post). Every size
// and side runs in a process of its own, whose peak resident memory is reported; the per-row
// ratio between the largest and the smallest size shows how each side's cost grows.
#include "db/storage/QSingleFileSystem.h"
#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDataManager.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace quill;

namespace {

// One benchmark row as both sides store it: Key is i + 1, Name has 6 to 19 letters, Wert lies
// between 0 and 99999 / 7 (about 14285.57), and Zeit grows by one second per row.
struct TRow {
    int32_t Key;
    std::string Name;
    double Wert;
    double Zeit; // stored time stamp (milliseconds)
};

// Row i of the benchmark's data, the same on every call: no side holds the rows in memory.
TRow RowAt(int32_t i)
{
    // Computed once, on the first call, from a fixed day value, and shared by every later call.
    // Row 3, for example, gets start + 3000 ms.
    static const double start = platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(45000.0));
    // The state is seeded from i alone, with no generator shared between calls. So RowAt(i) yields
    // the same row in any order of calls, on both sides and in every child process.
    uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1) + 1234;
    // Each draw advances the state by a fixed step and mixes it with shifts and multiplications.
    // It returns the 32 bits that sit 16 places up in the mixed value.
    auto next = [&state] {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    };
    TRow row;
    row.Key = i + 1;
    // next() % 14 gives 0 to 13, so names are 6 to 19 characters long, under the 20 declared for
    // the Name field.
    row.Name.resize(6 + next() % 14);
    for (char& c : row.Name)
        c = static_cast<char>((next() % 2 ? 'a' : 'A') + next() % 26);
    row.Wert = (next() % 100000) / 7.0;
    row.Zeit = start + i * 1000.0;
    return row;
}

// Wall time of work on the steady clock, in seconds. Everything work does is included, commits and
// flushes as well.
double Seconds(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A ratio above 1 means the engine took longer. For example, engine 2.0 s against SQLite 1.0 s
// prints 2.00.
void Report(const char* what, double engine, double sqlite)
{
    std::printf("%-44s engine %9.3f s   SQLite %9.3f s   ratio %6.2f\n", what, engine, sqlite, engine / sqlite);
    std::fflush(stdout);
}

// The dataset client both engine tables connect with: no password, writable, on disk, not
// temporary, not encrypted. A request from the table to become read-only is ignored.
class TClient : public TQuillDataManagerClient {
public:
    std::string GetTablePassword() const override { return {}; }
    bool GetReadOnly() const override { return false; }
    void SetReadOnlyFromTable(bool) override { }
    bool GetInMemory() const override { return false; }
    bool GetTemporary() const override { return false; }
    bool GetEncrypted() const override { return false; }
};

// ---------------------------------------------------------------------------------------------
// The engine

class TEngine {
public:
    // The flush policy is a global default, set before the store is made. It stays in force for
    // every later engine, which is why main sets it back to OnFlush after the device part.
    TEngine(const std::string& path, TQSFSFlushPolicy policy)
    {
        SetDefaultQSFSFlushPolicy(policy);
        // FServices works on FStore. Members are destroyed in reverse order of declaration, so the
        // services go before the store they use.
        FStore = std::make_unique<TQSFSPlainFileSystem>(path, true, false, false, dfmNormal, std::string());
        FServices = std::make_unique<TQuillPlainFileServices>(FStore.get());
    }
    // The body runs before any member is destroyed: the client is disconnected while both tables
    // still exist. Then the tables, the client, the services and the store are destroyed, in that
    // order.
    ~TEngine()
    {
        if (FTable)
            FTable->DisconnectDataset(&FClient);
        if (FBLOBs)
            FBLOBs->DisconnectDataset(&FClient);
    }

    // A temporary manager only creates the table. A second one, kept in FTable, opens it and is
    // used from then on. FKeyIndex holds the number of the PK index, which Append, Seek and Delete
    // need, so this call must come first.
    void CreateRowTable()
    {
        TQuillDataManager creator("Zeilen", FServices.get());
        platform::TFieldDefs fields;
        fields.Add("Schluessel", platform::ftInteger);
        fields.Add("Name", platform::ftString, 20);
        fields.Add("Wert", platform::ftFloat);
        fields.Add("Zeit", platform::ftDateTime);
        platform::TIndexDefs indexes;
        // PK is primary and unique on the key. ByName folds case on Name, to match SQLite's NOCASE
        // index on name.
        indexes.Add("PK", "Schluessel", platform::TIndexOptions {platform::ixPrimary, platform::ixUnique});
        indexes.Add("ByName", "Name", {}).SetCaseInsFields("Name");
        creator.CreateTable(fields, indexes, 0, false);
        FTable = std::make_unique<TQuillDataManager>("Zeilen", FServices.get());
        FTable->ConnectDataset(&FClient);
        FKeyIndex = FTable->FindIndex("PK");
    }

    // Rows first to first + count - 1; bulk: as one commit.
    void Append(int32_t first, int32_t count, bool bulk)
    {
        // One record buffer is reused for every row. It is zeroed each time, so bytes a shorter
        // name leaves unused are zero rather than left over from the previous row.
        const TobRecordLayout& layout = FTable->Layout();
        std::vector<uint8_t> record = FTable->NewRecordBuffer();
        // With auto flush off, every row goes into one commit, made at EnableAutoFlush(true).
        // Without it, per the header, each added row is its own commit.
        if (bulk)
            FTable->DisableAutoFlush();
        // Record ids continue from the table's last one, so successive calls keep numbering. With
        // LastRecordId 10000 and first 10000, the next row gets id 10001 and key 10001.
        int32_t id = FTable->TableHeader().LastRecordId;
        for (int32_t i = first; i < first + count; ++i) {
            const TRow row = RowAt(i);
            std::memset(record.data(), 0, record.size());
            layout.SetRecordId(record.data(), ++id);
            // Fields are copied raw at their offsets: a 4-byte key, the name's bytes without a
            // terminator, then two 8-byte doubles.
            std::memcpy(record.data() + layout.FieldOffsets[0], &row.Key, 4);
            std::memcpy(record.data() + layout.FieldOffsets[1], row.Name.data(), row.Name.size());
            std::memcpy(record.data() + layout.FieldOffsets[2], &row.Wert, 8);
            std::memcpy(record.data() + layout.FieldOffsets[3], &row.Zeit, 8);
            FTable->obAddRecord(record.data(), FKeyIndex);
        }
        if (bulk)
            FTable->EnableAutoFlush(true);
    }

    // Builds one key record with field 0 marked not null and places each key in it. SearchKey
    // gives the key's position in the PK index, and Records turns that position into a record
    // number. The sum of Wert and the name's length (read up to the first zero byte) keeps the
    // work observable, like the SQLite side's sum of wert and name bytes.
    double Seek(const std::vector<int32_t>& keys)
    {
        const TobRecordLayout& layout = FTable->Layout();
        std::vector<uint8_t> key = FTable->NewRecordBuffer();
        layout.SetNull(key.data(), 0, false);
        double sum = 0;
        for (int32_t k : keys) {
            std::memcpy(key.data() + layout.FieldOffsets[0], &k, 4);
            // Callers pass only keys of rows present: main draws from 1..count, and the scale run
            // seeks from 1..size before it deletes.
            const int32_t position = FTable->SearchKey(FKeyIndex, key.data(), TQuillKeyBound::First, 1);
            const int32_t recordNo = FTable->Index(FKeyIndex).Records[position];
            const uint8_t* record = FTable->GetRecordPtr(recordNo);
            double wert;
            std::memcpy(&wert, record + layout.FieldOffsets[2], 8);
            sum += wert + static_cast<double>(std::strlen(reinterpret_cast<const char*>(record + layout.FieldOffsets[1])));
        }
        return sum;
    }

    // Finds each key through the primary index and deletes its row, one commit each.
    void Delete(const std::vector<int32_t>& keys)
    {
        const TobRecordLayout& layout = FTable->Layout();
        std::vector<uint8_t> key = FTable->NewRecordBuffer();
        layout.SetNull(key.data(), 0, false);
        for (int32_t k : keys) {
            std::memcpy(key.data() + layout.FieldOffsets[0], &k, 4);
            const int32_t position = FTable->SearchKey(FKeyIndex, key.data(), TQuillKeyBound::First, 1);
            FTable->obDeleteRecord(FKeyIndex, FTable->Index(FKeyIndex).Records[position]);
        }
    }

    // Walks record numbers 0 to RecordCount - 1 directly, not through an index, and sums Wert. The
    // SQLite side fetches all four columns but sums only wert.
    double Scan()
    {
        const TobRecordLayout& layout = FTable->Layout();
        double sum = 0;
        for (int32_t r = 0; r < FTable->TableHeader().RecordCount; ++r) {
            const uint8_t* record = FTable->GetRecordPtr(r);
            double wert;
            std::memcpy(&wert, record + layout.FieldOffsets[2], 8);
            sum += wert;
        }
        return sum;
    }

    // No index at all. The 4096-byte BLOB block size is set on the creator before CreateTable, so
    // the table is made with it.
    void CreateBLOBTable()
    {
        TQuillDataManager creator("Kurven", FServices.get());
        platform::TFieldDefs fields;
        fields.Add("Nr", platform::ftInteger);
        fields.Add("Daten", platform::ftBlob);
        creator.SetBLOBBlockSize(4096);
        creator.CreateTable(fields, platform::TIndexDefs(), 0, false);
        FBLOBs = std::make_unique<TQuillDataManager>("Kurven", FServices.get());
        FBLOBs->ConnectDataset(&FClient);
    }

    // The 64 KiB value goes into the memory stream once and is reused for every record. For each
    // record, auto flush is turned off around adding the BLOB record, the row (id i + 1) and the
    // value in field 1 of record i, so those three steps form one commit per BLOB.
    void WriteBLOBs(int32_t count, const std::string& value)
    {
        std::vector<uint8_t> record = FBLOBs->NewRecordBuffer();
        platform::TMemoryStream stream;
        stream.WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
        for (int32_t i = 0; i < count; ++i) {
            FBLOBs->Layout().SetRecordId(record.data(), i + 1);
            FBLOBs->DisableAutoFlush();
            FBLOBs->obAddBLOBRecord();
            FBLOBs->obAddRecord(record.data(), 0);
            FBLOBs->WriteBLOBValue(&stream, 1, i);
            FBLOBs->EnableAutoFlush(true);
        }
    }

    // Reads field 1 of record i into one reused stream and adds up the stream's size after each
    // read.
    size_t ReadBLOBs(int32_t count)
    {
        size_t total = 0;
        platform::TMemoryStream stream;
        for (int32_t i = 0; i < count; ++i) {
            FBLOBs->ReadBLOBValue(&stream, 1, i);
            total += static_cast<size_t>(stream.Size());
        }
        return total;
    }

private:
    std::unique_ptr<TQSFSPlainFileSystem> FStore;
    std::unique_ptr<TQuillPlainFileServices> FServices;
    TClient FClient;
    std::unique_ptr<TQuillDataManager> FTable;
    std::unique_ptr<TQuillDataManager> FBLOBs;
    int32_t FKeyIndex = 0;
};

// ---------------------------------------------------------------------------------------------
// SQLite

class TSQLite {
public:
    // WAL journal. synchronous is FULL for the on-device part and NORMAL otherwise. The
    // autocheckpoint is 8192 pages, matching the engine's 32 MiB.
    TSQLite(const std::string& path, bool onDevice)
    {
        sqlite3_open(path.c_str(), &FDb);
        Exec("PRAGMA journal_mode=WAL");
        Exec(onDevice ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        Exec("PRAGMA wal_autocheckpoint=8192"); // 32 MiB of 4 KiB pages, as the container
    }
    ~TSQLite() { sqlite3_close(FDb); }

    // Any failure prints SQLite's message and ends the process with status 1. In a scale child,
    // that exit happens before the result is written, so the parent reads end of file and reports
    // zeros.
    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
            std::exit(1);
        }
    }

    // A length of -1 makes SQLite read the SQL text up to its terminating zero.
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr);
        return statement;
    }

    // id is the rowid. The benchmark key therefore lives in its own column, with a unique index to
    // stand for the engine's primary index. The name index uses NOCASE, like ByName.
    void CreateRowTable()
    {
        Exec("CREATE TABLE zeilen (id INTEGER PRIMARY KEY, schluessel INTEGER, name TEXT, wert REAL, zeit REAL)");
        Exec("CREATE UNIQUE INDEX pk ON zeilen (schluessel)");
        Exec("CREATE INDEX byname ON zeilen (name COLLATE NOCASE)");
    }

    // Without bulk, each INSERT runs in SQLite's autocommit, one transaction per row. Bulk wraps
    // all of them in one BEGIN/COMMIT.
    void Append(int32_t first, int32_t count, bool bulk)
    {
        sqlite3_stmt* insert = Prepare("INSERT INTO zeilen (schluessel, name, wert, zeit) VALUES (?, ?, ?, ?)");
        if (bulk)
            Exec("BEGIN");
        for (int32_t i = first; i < first + count; ++i) {
            const TRow row = RowAt(i);
            sqlite3_bind_int(insert, 1, row.Key);
            // SQLITE_STATIC is enough here: row lives through the step, and the next iteration
            // rebinds before it steps again.
            sqlite3_bind_text(insert, 2, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.Wert);
            sqlite3_bind_double(insert, 4, row.Zeit);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        if (bulk)
            Exec("COMMIT");
        sqlite3_finalize(insert);
    }

    // Adds wert plus the name's byte count for each key found. A key with no row adds nothing.
    double Seek(const std::vector<int32_t>& keys)
    {
        sqlite3_stmt* select = Prepare("SELECT name, wert, zeit FROM zeilen WHERE schluessel = ?");
        double sum = 0;
        for (int32_t k : keys) {
            sqlite3_bind_int(select, 1, k);
            if (sqlite3_step(select) == SQLITE_ROW)
                sum += sqlite3_column_double(select, 1) + sqlite3_column_bytes(select, 0);
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        return sum;
    }

    // Each DELETE is its own autocommit transaction, as on the engine side.
    void Delete(const std::vector<int32_t>& keys)
    {
        sqlite3_stmt* remove = Prepare("DELETE FROM zeilen WHERE schluessel = ?");
        for (int32_t k : keys) {
            sqlite3_bind_int(remove, 1, k);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
    }

    double Scan()
    {
        sqlite3_stmt* select = Prepare("SELECT schluessel, name, wert, zeit FROM zeilen");
        double sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            sum += sqlite3_column_double(select, 2);
        sqlite3_finalize(select);
        return sum;
    }

    void CreateBLOBTable() { Exec("CREATE TABLE kurven (id INTEGER PRIMARY KEY, nr INTEGER, daten BLOB)"); }

    // The id is given explicitly as i + 1, so ReadBLOBs can fetch by rowid. Each insert commits on
    // its own, and value outlives the statement, so a static bind holds.
    void WriteBLOBs(int32_t count, const std::string& value)
    {
        sqlite3_stmt* insert = Prepare("INSERT INTO kurven (id, nr, daten) VALUES (?, ?, ?)");
        for (int32_t i = 0; i < count; ++i) {
            sqlite3_bind_int(insert, 1, i + 1);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_bind_blob(insert, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    // Fetches each BLOB by rowid and adds up its byte count.
    size_t ReadBLOBs(int32_t count)
    {
        sqlite3_stmt* select = Prepare("SELECT daten FROM kurven WHERE id = ?");
        size_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            sqlite3_bind_int(select, 1, i + 1);
            if (sqlite3_step(select) == SQLITE_ROW)
                total += static_cast<size_t>(sqlite3_column_bytes(select, 0));
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        return total;
    }

private:
    sqlite3* FDb = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Scale

struct TScaleResult {
    // Sent raw through a pipe from the child to the parent. All times are microseconds per row. An
    // all-zero result stands for a child that delivered nothing.
    double Append = 0; // µs per row
    double Seek = 0;
    double Delete = 0;
    double PeakMB = 0;
};

// A line "<key>: <n> kB" of /proc/self/status, in MB.
double StatusMB(const char* key)
{
    // Scans every line, and the last match wins. A missing file or key gives 0. Example: "VmHWM:
    // 204800 kB" gives 204800 / 1024 = 200.
    double mb = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(key);
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, key, length) == 0 && line[length] == ':')
                mb = std::atof(line + length + 1) / 1024.0;
        std::fclose(status);
    }
    return mb;
}

// Starts the peak resident memory (VmHWM) anew from what the process holds now: a child keeps
// the parent's peak otherwise.
void ResetPeakMemory()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident size. If the file cannot be
    // opened, nothing changes and the peak keeps what came before.
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

// Runs one side at one size in a child process; the parent's memory does not count.
template<class Side> TScaleResult RunScaled(const std::string& path, int32_t size)
{
    // The pipe is made before the fork, so both processes hold both ends. The child writes one
    // TScaleResult into it, and the parent reads it.
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // If fork fails (-1), the parent skips the read and the wait, got is -1, and the result is all
    // zeros.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        TScaleResult result;
        // What the child shares with the parent when it starts is not the side's; the parent's
        // free heap goes back to the system first, or the side would fill it unseen.
        ::malloc_trim(0);
        ResetPeakMemory();
        // PeakMB is the peak minus this value: what the run adds above what the child holds after
        // the trim.
        const double startMB = StatusMB("VmRSS");
        {
            // The side lives in this block, so its teardown, closing files included, happens
            // before VmHWM is read, and anything it touches counts in the peak.
            Side side(path);
            side.CreateRowTable();
            constexpr int32_t chunk = 10000;
            // Untimed fill, one bulk commit per 10,000 rows. At 100,000 rows that is ten commits,
            // and keys 1..100000 exist afterwards.
            for (int32_t first = 0; first < size; first += chunk)
                side.Append(first, std::min(chunk, size - first), true);
            constexpr int32_t work = 5000;
            // Seeded with the size, so both sides at one size seek the same keys and delete the
            // same rows.
            std::mt19937 rng(static_cast<uint32_t>(size));
            std::vector<int32_t> keys(work);
            for (int32_t& k : keys)
                k = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(size));
            volatile double sink = 0;
            // Appends rows size..size+4999, with keys size+1..size+5000 after the fill. Seconds ×
            // 1e6 / 5000 gives µs per row: 0.1 s becomes 20 µs.
            result.Append = Seconds([&] { side.Append(size, work, false); }) * 1e6 / work;
            result.Seek = Seconds([&] { sink = sink + side.Seek(keys); }) * 1e6 / work;
            // A shuffled 1..size cut to 5000 gives distinct keys, all from the filled rows, so no
            // row is deleted twice. The size ints (8 MB at 2 million) count in both sides' peaks
            // alike.
            std::vector<int32_t> doomed(static_cast<size_t>(size));
            std::iota(doomed.begin(), doomed.end(), 1);
            std::shuffle(doomed.begin(), doomed.end(), rng);
            doomed.resize(work);
            result.Delete = Seconds([&] { side.Delete(doomed); }) * 1e6 / work;
        }
        result.PeakMB = StatusMB("VmHWM") - startMB;
        // The child exits with 0 only when the whole struct was written. _exit skips atexit
        // handlers and does not flush stdio buffers copied from the parent, so the parent's output
        // is not printed twice.
        const ssize_t written = ::write(fds[1], &result, sizeof result);
        ::_exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    ::close(fds[1]);
    TScaleResult result;
    const ssize_t got = child > 0 ? ::read(fds[0], &result, sizeof result) : -1;
    ::close(fds[0]);
    // The child is reaped before its files are removed, so the next size starts from fresh files
    // at the same path.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    // Removes the database and SQLite's -journal, -wal and -shm side files. A file that does not
    // exist is skipped without an error.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    return got == static_cast<ssize_t>(sizeof result) ? result : TScaleResult {};
}

// Gives RunScaled a constructor with one argument, using the OnFlush policy of the post part.
class TScaledEngine : public TEngine {
public:
    explicit TScaledEngine(const std::string& path)
        : TEngine(path, TQSFSFlushPolicy::OnFlush)
    {
    }
};

// The SQLite counterpart, with synchronous=NORMAL.
class TScaledSQLite : public TSQLite {
public:
    explicit TScaledSQLite(const std::string& path)
        : TSQLite(path, false)
    {
    }
};

// For each size, the engine runs first, then SQLite, each in its own child. One line per side is
// printed, then the engine / SQLite ratio.
void RunScale(const std::filesystem::path& dir)
{
    const int32_t sizes[] = {10000, 100000, 500000, 1000000, 2000000};
    std::printf("Scale: microseconds per row (append and delete one commit per post; seek by key) and peak "
                "resident memory of the process\n");
    std::printf("%10s  %-7s %9s %9s %9s %9s\n", "rows", "side", "append", "seek", "delete", "peak MB");
    std::vector<TScaleResult> engine;
    std::vector<TScaleResult> sqlite;
    for (const int32_t size : sizes) {
        engine.push_back(RunScaled<TScaledEngine>((dir / "scale.qdb").string(), size));
        sqlite.push_back(RunScaled<TScaledSQLite>((dir / "scale.sqlite").string(), size));
        for (const auto& [name, r] : {std::pair {"engine", engine.back()}, std::pair {"SQLite", sqlite.back()}})
            std::printf("%10d  %-7s %9.2f %9.2f %9.2f %9.1f\n", size, name, r.Append, r.Seek, r.Delete, r.PeakMB);
        const TScaleResult& e = engine.back();
        const TScaleResult& q = sqlite.back();
        std::printf("%10s  %-7s %9.2f %9.2f %9.2f %9.2f\n", "", "ratio", e.Append / q.Append, e.Seek / q.Seek,
            e.Delete / q.Delete, e.PeakMB / q.PeakMB);
        std::fflush(stdout);
    }
    // Per-row cost at the largest size divided by that at the smallest, selected through a member
    // pointer. Append at 4 µs and then 6 µs gives 1.50. A failed child's zeros print as inf or
    // nan.
    auto growth = [](const std::vector<TScaleResult>& r, double TScaleResult::*what) {
        return r.back().*what / r.front().*what;
    };
    std::printf("per-row cost at %d rows / at %d rows: engine append %.2f, seek %.2f, delete %.2f; "
                "SQLite append %.2f, seek %.2f, delete %.2f\n",
        sizes[std::size(sizes) - 1], sizes[0], growth(engine, &TScaleResult::Append),
        growth(engine, &TScaleResult::Seek), growth(engine, &TScaleResult::Delete),
        growth(sqlite, &TScaleResult::Append), growth(sqlite, &TScaleResult::Seek),
        growth(sqlite, &TScaleResult::Delete));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // A given row count is raised to at least 1000. A non-numeric argument reads as 0 and so
    // becomes 1000.
    const int32_t count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    // An empty part runs every part. Otherwise only the part named exactly that runs.
    const std::string only = argc > 2 ? argv[2] : "";
    auto runs = [&](const char* part) { return only.empty() || only == part; };
    namespace fs = std::filesystem;
    // The process id in the directory name keeps concurrent runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("prv-tables-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 10,000 keys in 1..count from a fixed seed. Both sides seek the same keys.
    std::vector<int32_t> keys(10000);
    std::mt19937 rng(99);
    for (int32_t& k : keys)
        k = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
    std::printf("Tables against SQLite %s, %d rows\n", sqlite3_libversion(), count);
    // Results are stored into a volatile, so the Seek, Scan and Read calls cannot be dropped as
    // unused.
    volatile double sink = 0;
    // Seek and Scan follow the appends, so every sought key exists. Each step times the engine
    // first, then SQLite.
    if (runs("post")) {
        TEngine engine((dir / "post.qdb").string(), TQSFSFlushPolicy::OnFlush);
        TSQLite sqlite((dir / "post.sqlite").string(), false);
        engine.CreateRowTable();
        sqlite.CreateRowTable();
        const double e = Seconds([&] { engine.Append(0, count, false); });
        const double s = Seconds([&] { sqlite.Append(0, count, false); });
        Report("append, one commit per post", e, s);
        const double es = Seconds([&] { sink = sink + engine.Seek(keys); });
        const double ss = Seconds([&] { sink = sink + sqlite.Seek(keys); });
        Report("seek 10,000 random keys", es, ss);
        const double ec = Seconds([&] { sink = sink + engine.Scan(); });
        const double sc = Seconds([&] { sink = sink + sqlite.Scan(); });
        Report("scan all records", ec, sc);
    }
    if (runs("bulk")) {
        TEngine engine((dir / "bulk.qdb").string(), TQSFSFlushPolicy::OnFlush);
        TSQLite sqlite((dir / "bulk.sqlite").string(), false);
        engine.CreateRowTable();
        sqlite.CreateRowTable();
        const double e = Seconds([&] { engine.Append(0, count, true); });
        const double s = Seconds([&] { sqlite.Append(0, count, true); });
        Report("append, one commit for all (bulk)", e, s);
    }
    if (runs("blob")) {
        // 64 KiB from a fixed-seed generator, each byte the low byte of one draw. Both sides write
        // the same value.
        const std::string value = [] {
            std::string v(64 * 1024, '\0');
            std::mt19937 bytes(7);
            for (char& c : v)
                c = static_cast<char>(bytes());
            return v;
        }();
        const int32_t blobs = 1000;
        TEngine engine((dir / "blob.qdb").string(), TQSFSFlushPolicy::OnFlush);
        TSQLite sqlite((dir / "blob.sqlite").string(), false);
        engine.CreateBLOBTable();
        sqlite.CreateBLOBTable();
        const double ew = Seconds([&] { engine.WriteBLOBs(blobs, value); });
        const double sw = Seconds([&] { sqlite.WriteBLOBs(blobs, value); });
        Report("write 1,000 BLOBs of 64 KiB, one post each", ew, sw);
        const double er = Seconds([&] { sink = sink + static_cast<double>(engine.ReadBLOBs(blobs)); });
        const double sr = Seconds([&] { sink = sink + static_cast<double>(sqlite.ReadBLOBs(blobs)); });
        Report("read 1,000 BLOBs of 64 KiB", er, sr);
    }
    if (runs("device")) {
        // At most 2,000 rows, fewer when the row count given is smaller.
        const int32_t few = std::min<int32_t>(count, 2000);
        // EveryChange becomes the global default here and stays until it is reset below.
        TEngine engine((dir / "device.qdb").string(), TQSFSFlushPolicy::EveryChange);
        TSQLite sqlite((dir / "device.sqlite").string(), true);
        engine.CreateRowTable();
        sqlite.CreateRowTable();
        const double e = Seconds([&] { engine.Append(0, few, false); });
        const double s = Seconds([&] { sqlite.Append(0, few, false); });
        Report("append 2,000, one commit per post, on device", e, s);
    }
    // Resets the default that the device part changed, before the scale run.
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::OnFlush);
    if (runs("scale"))
        RunScale(dir);
    // Deletes the directory with every file any part left in it.
    fs::remove_all(dir);
    return 0;
}
