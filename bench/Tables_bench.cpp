// Tables through the data manager against SQLite 3 on the same rows, with the same indexes and
// the same durability, in one run; prints each time and the ratio engine / SQLite.
//
//   Tables_bench [rows [part]]   (default 100,000 rows; part: post, bulk, blob or device)
//
// Rows: an integer key, a string of up to 20 characters, a double and a date-time; a primary
// index on the key and a case-insensitive index on the string. Per post: every row is its own
// commit (the engine's group commit in the container, an SQLite transaction); bulk: one commit
// for all rows. Durability: a returned commit has reached the operating system (container
// flush policy OnFlush; SQLite WAL with synchronous=OFF); "on device" runs fsync every commit
// (container EveryChange; SQLite synchronous=FULL) on fewer rows.
#include "db/storage/QSingleFileSystem.h"
#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDataManager.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace quill;

namespace {

struct TRow {
    int32_t Key;
    std::string Name;
    double Wert;
    double Zeit; // stored time stamp (milliseconds)
};

std::vector<TRow> MakeRows(int32_t count)
{
    std::mt19937 rng(1234);
    std::vector<TRow> rows(static_cast<size_t>(count));
    const double start = platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(45000.0));
    for (int32_t i = 0; i < count; ++i) {
        TRow& row = rows[static_cast<size_t>(i)];
        row.Key = i + 1;
        row.Name.resize(6 + rng() % 14);
        for (char& c : row.Name)
            c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
        row.Wert = (rng() % 100000) / 7.0;
        row.Zeit = start + i * 1000.0;
    }
    return rows;
}

double Seconds(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* what, double engine, double sqlite)
{
    std::printf("%-44s engine %9.3f s   SQLite %9.3f s   ratio %6.2f\n", what, engine, sqlite, engine / sqlite);
    std::fflush(stdout);
}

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
    TEngine(const std::string& path, TQSFSFlushPolicy policy)
    {
        SetDefaultQSFSFlushPolicy(policy);
        FStore = std::make_unique<TQSFSPlainFileSystem>(path, true, false, false, dfmNormal, std::string());
        FServices = std::make_unique<TQuillPlainFileServices>(FStore.get());
    }
    ~TEngine()
    {
        if (FTable)
            FTable->DisconnectDataset(&FClient);
        if (FBLOBs)
            FBLOBs->DisconnectDataset(&FClient);
    }

    void CreateRowTable()
    {
        TQuillDataManager creator("Zeilen", FServices.get());
        platform::TFieldDefs fields;
        fields.Add("Schluessel", platform::ftInteger);
        fields.Add("Name", platform::ftString, 20);
        fields.Add("Wert", platform::ftFloat);
        fields.Add("Zeit", platform::ftDateTime);
        platform::TIndexDefs indexes;
        indexes.Add("PK", "Schluessel", platform::TIndexOptions {platform::ixPrimary, platform::ixUnique});
        indexes.Add("ByName", "Name", {}).SetCaseInsFields("Name");
        creator.CreateTable(fields, indexes, 0, false);
        FTable = std::make_unique<TQuillDataManager>("Zeilen", FServices.get());
        FTable->ConnectDataset(&FClient);
        FKeyIndex = FTable->FindIndex("PK");
    }

    void Append(const std::vector<TRow>& rows, bool bulk)
    {
        const TobRecordLayout& layout = FTable->Layout();
        std::vector<uint8_t> record = FTable->NewRecordBuffer();
        if (bulk)
            FTable->DisableAutoFlush();
        int32_t id = FTable->TableHeader().LastRecordId;
        for (const TRow& row : rows) {
            std::memset(record.data(), 0, record.size());
            layout.SetRecordId(record.data(), ++id);
            std::memcpy(record.data() + layout.FieldOffsets[0], &row.Key, 4);
            std::memcpy(record.data() + layout.FieldOffsets[1], row.Name.data(), row.Name.size());
            std::memcpy(record.data() + layout.FieldOffsets[2], &row.Wert, 8);
            std::memcpy(record.data() + layout.FieldOffsets[3], &row.Zeit, 8);
            FTable->obAddRecord(record.data(), FKeyIndex);
        }
        if (bulk)
            FTable->EnableAutoFlush(true);
    }

    double Seek(const std::vector<int32_t>& keys)
    {
        const TobRecordLayout& layout = FTable->Layout();
        std::vector<uint8_t> key = FTable->NewRecordBuffer();
        layout.SetNull(key.data(), 0, false);
        double sum = 0;
        for (int32_t k : keys) {
            std::memcpy(key.data() + layout.FieldOffsets[0], &k, 4);
            const int32_t position = FTable->SearchKey(FKeyIndex, key.data(), TQuillKeyBound::First, 1);
            const int32_t recordNo = FTable->Index(FKeyIndex).Records[position];
            const uint8_t* record = FTable->GetRecordPtr(recordNo);
            double wert;
            std::memcpy(&wert, record + layout.FieldOffsets[2], 8);
            sum += wert + static_cast<double>(std::strlen(reinterpret_cast<const char*>(record + layout.FieldOffsets[1])));
        }
        return sum;
    }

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
    TSQLite(const std::string& path, bool onDevice)
    {
        sqlite3_open(path.c_str(), &FDb);
        Exec("PRAGMA journal_mode=WAL");
        Exec(onDevice ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    ~TSQLite() { sqlite3_close(FDb); }

    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
            std::exit(1);
        }
    }

    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr);
        return statement;
    }

    void CreateRowTable()
    {
        Exec("CREATE TABLE zeilen (id INTEGER PRIMARY KEY, schluessel INTEGER, name TEXT, wert REAL, zeit REAL)");
        Exec("CREATE UNIQUE INDEX pk ON zeilen (schluessel)");
        Exec("CREATE INDEX byname ON zeilen (name COLLATE NOCASE)");
    }

    void Append(const std::vector<TRow>& rows, bool bulk)
    {
        sqlite3_stmt* insert = Prepare("INSERT INTO zeilen (schluessel, name, wert, zeit) VALUES (?, ?, ?, ?)");
        if (bulk)
            Exec("BEGIN");
        for (const TRow& row : rows) {
            sqlite3_bind_int(insert, 1, row.Key);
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

} // namespace

int main(int argc, char** argv)
{
    const int32_t count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const std::string only = argc > 2 ? argv[2] : "";
    auto runs = [&](const char* part) { return only.empty() || only == part; };
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("prv-tables-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<TRow> rows = MakeRows(count);
    std::vector<int32_t> keys(10000);
    std::mt19937 rng(99);
    for (int32_t& k : keys)
        k = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
    std::printf("Tables against SQLite %s, %d rows\n", sqlite3_libversion(), count);
    volatile double sink = 0;
    if (runs("post")) {
        TEngine engine((dir / "post.qdb").string(), TQSFSFlushPolicy::OnFlush);
        TSQLite sqlite((dir / "post.sqlite").string(), false);
        engine.CreateRowTable();
        sqlite.CreateRowTable();
        const double e = Seconds([&] { engine.Append(rows, false); });
        const double s = Seconds([&] { sqlite.Append(rows, false); });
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
        const double e = Seconds([&] { engine.Append(rows, true); });
        const double s = Seconds([&] { sqlite.Append(rows, true); });
        Report("append, one commit for all (bulk)", e, s);
    }
    if (runs("blob")) {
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
        const std::vector<TRow> few(rows.begin(), rows.begin() + std::min<int32_t>(count, 2000));
        TEngine engine((dir / "device.qdb").string(), TQSFSFlushPolicy::EveryChange);
        TSQLite sqlite((dir / "device.sqlite").string(), true);
        engine.CreateRowTable();
        sqlite.CreateRowTable();
        const double e = Seconds([&] { engine.Append(few, false); });
        const double s = Seconds([&] { sqlite.Append(few, false); });
        Report("append 2,000, one commit per post, on device", e, s);
    }
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::OnFlush);
    fs::remove_all(dir);
    return 0;
}
