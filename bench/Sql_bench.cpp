// The station's SQL workloads on the engine against SQLite 3 on the same data with the same
// durability, in one run; prints each time and the ratio engine / SQLite.
//
//   Sql_bench [orders]      (default 100: 100 orders x 100 shots x 10 values = 100,000 values)
//   Sql_bench orders first N  runs only the first run of order query N (0-3) on each side, each
//                             started cold, prints its time and page faults and ends; under
//                             callgrind only those two runs are counted (--collect-atstart=no),
//                             each dumped on its own ("engine", "SQLite")
//
// Tables as the station's: orders (an index on Pakey, as the station's orders have and SQLite's
// primary key gives), shots (Pakey, Schuss) and values (Pakey, Schuss, Merkmalnr, Merkmalbez,
// Wert, Valid) with two indexes (Pakey;Schuss;Merkmalnr and Merkmalbez). Every
// inserted row and every statement is its own commit on both sides; a returned commit has
// reached the operating system, and a checkpoint hands the log to the device before and the
// file after it writes in place (container flush policy OnFlush, checkpoint at 32 MiB; SQLite
// WAL with synchronous=NORMAL and its checkpoint at the same size), except in the row marked
// "both synced", where the commit has reached the device.
#include "db/sql/QTblQuery.h"
#include "db/storage/QSingleFileSystem.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FormatSettings.h"

#include <sqlite3.h>
#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quill;

namespace {

struct TValue {
    int32_t Pakey;
    int32_t Schuss;
    int32_t Nr;
    std::string Name;
    double Wert;
    int32_t Valid;
};

int GOrders = 100;
int GFirstRunOnly = -1;
constexpr int ShotsPerOrder = 100;
constexpr int ValuesPerShot = 10;

std::vector<TValue> MakeValues()
{
    std::mt19937 rng(4711);
    std::vector<TValue> values;
    for (int o = 1; o <= GOrders; ++o) {
        for (int s = 1; s <= ShotsPerOrder; ++s) {
            for (int n = 1; n <= ValuesPerShot; ++n) {
                values.push_back({o, s, n, "Merkmal" + std::to_string(n), (rng() % 100000) / 100.0,
                    rng() % 20 == 0 ? 0 : 1});
            }
        }
    }
    return values;
}

double Seconds(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Walks a buffer far larger than the processor's own caches, so that what runs next starts
// with neither side's code or data in them: a first run is cold on both sides, whichever ran
// last.
void ColdCaches()
{
    static std::vector<uint64_t> sweep(size_t {64} << 17); // 64 MiB
    uint64_t sum = 0;
    for (uint64_t& word : sweep)
        sum += ++word;
    static volatile uint64_t sink;
    sink = sum;
}

void Report(const char* what, double engine, double sqlite)
{
    std::printf("%-52s engine %9.4f s   SQLite %9.4f s   ratio %7.2f\n", what, engine, sqlite, engine / sqlite);
    std::fflush(stdout);
}

// A run of a millisecond scatters with the machine's load: each side's run 21 times, in turn
// with the other's, and the median of each side.
std::pair<double, double> MediansOf21(const std::function<void()>& engineRun, const std::function<void()>& sqliteRun)
{
    std::vector<double> e;
    std::vector<double> s;
    for (int run = 0; run < 21; ++run) {
        e.push_back(Seconds(engineRun));
        s.push_back(Seconds(sqliteRun));
    }
    std::nth_element(e.begin(), e.begin() + 10, e.end());
    std::nth_element(s.begin(), s.begin() + 10, s.end());
    return {e[10], s[10]};
}

// --- The engine

class TEngine {
public:
    explicit TEngine(const std::string& path)
    {
        SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::OnFlush);
        FDatabase.SetDatabaseName("SQLBENCH");
        FDatabase.SetDatabaseFileName(path);
        FDatabase.Open();
        Exec("CREATE TABLE orders (ID STRING(40), Status SMALLINT, Pakey AUTOINC);"
             "CREATE INDEX Pakey ON orders (Pakey);"
             "CREATE TABLE shots (Pakey INTEGER NOT NULL, Schuss INTEGER, Valid SMALLINT, Kennung STRING(20), "
             "R FLOAT);"
             "CREATE UNIQUE INDEX Pakey_Schuss ON shots (Pakey, Schuss);"
             "CREATE TABLE vals (Pakey INTEGER NOT NULL, Schuss INTEGER, Merkmalnr INTEGER, Merkmalbez STRING(40), "
             "Wert FLOAT, Valid SMALLINT);"
             "CREATE INDEX Pakey_Schuss_Nr ON vals (Pakey, Schuss, Merkmalnr);"
             "CREATE INDEX Bez ON vals (Merkmalbez)");
    }

    std::unique_ptr<TQuillQuery> Query(const std::string& sql)
    {
        auto query = std::make_unique<TQuillQuery>();
        query->SetDatabaseName("SQLBENCH");
        query->SetSQL(sql);
        return query;
    }
    int32_t Exec(const std::string& sql)
    {
        auto query = Query(sql);
        query->ExecSQL();
        return query->RowsAffected();
    }
    std::unique_ptr<TQuillTable> Table(const std::string& name)
    {
        auto table = std::make_unique<TQuillTable>();
        table->SetDatabaseName("SQLBENCH");
        table->SetTableName(name);
        return table;
    }
    // Reads every field of every row; returns the number of rows.
    static int64_t ReadAll(TQuillQuery& query)
    {
        int64_t rows = 0;
        double sum = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            ++rows;
            for (int i = 0; i < query.FieldCount(); ++i) {
                platform::TField& field = query.Fields()[i];
                if (!field.IsNull())
                    sum += static_cast<double>(field.AsString().size());
            }
        }
        return rows + (sum < 0 ? 1 : 0);
    }
    int64_t Rows(const std::string& sql)
    {
        auto query = Query(sql);
        query->Open();
        return ReadAll(*query);
    }

private:
    TQuillDatabase FDatabase;
};

// --- SQLite

class TSQLite {
public:
    explicit TSQLite(const std::string& path)
    {
        sqlite3_open(path.c_str(), &FDb);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA wal_autocheckpoint=8192"); // 32 MiB of 4 KiB pages, as the container
        Exec("CREATE TABLE orders (id TEXT, status INTEGER, pakey INTEGER PRIMARY KEY);"
             "CREATE TABLE shots (pakey INTEGER NOT NULL, schuss INTEGER, valid INTEGER, kennung TEXT, r REAL);"
             "CREATE UNIQUE INDEX pakey_schuss ON shots (pakey, schuss);"
             "CREATE TABLE vals (pakey INTEGER NOT NULL, schuss INTEGER, merkmalnr INTEGER, merkmalbez TEXT, "
             "wert REAL, valid INTEGER);"
             "CREATE INDEX pakey_schuss_nr ON vals (pakey, schuss, merkmalnr);"
             "CREATE INDEX bez ON vals (merkmalbez)");
    }
    ~TSQLite() { sqlite3_close(FDb); }

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
            sqlite3_free(error);
            std::exit(1);
        }
    }
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(FDb));
            std::exit(1);
        }
        return statement;
    }
    // Steps through every row reading every column; returns the number of rows.
    static int64_t ReadAll(sqlite3_stmt* statement)
    {
        int64_t rows = 0;
        double sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                sum += sqlite3_column_bytes(statement, i);
        }
        sqlite3_reset(statement);
        return rows + (sum < 0 ? 1 : 0);
    }
    int64_t Rows(const std::string& sql)
    {
        sqlite3_stmt* statement = Prepare(sql);
        const int64_t rows = ReadAll(statement);
        sqlite3_finalize(statement);
        return rows;
    }
    int Changes() const { return sqlite3_changes(FDb); }

private:
    sqlite3* FDb = nullptr;
};

void Check(int64_t engine, int64_t sqlite, const char* what)
{
    if (engine != sqlite) {
        std::fprintf(stderr, "%s: engine %lld rows, SQLite %lld rows\n", what, static_cast<long long>(engine),
            static_cast<long long>(sqlite));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        GOrders = std::max(1, std::atoi(argv[1]));
    if (argc > 3 && std::string(argv[2]) == "first")
        GFirstRunOnly = std::max(0, std::atoi(argv[3]));
    platform::FormatSettings().DecimalSeparator = '.';
    obRegisterQueryComponent();
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("Sql_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<TValue> values = MakeValues();
    std::printf("%d orders, %d shots, %zu values\n", GOrders, GOrders * ShotsPerOrder, values.size());
    {
        TEngine engine((dir / "bench.qdb").string());
        TSQLite sqlite((dir / "bench.sqlite").string());

        // Orders and shots (not timed).
        {
            auto orders = engine.Table("orders");
            auto shots = engine.Table("shots");
            orders->Open();
            shots->Open();
            sqlite.Exec("BEGIN");
            for (int o = 1; o <= GOrders; ++o) {
                orders->Append();
                orders->FieldByName("ID").SetAsString("A-" + std::to_string(o));
                orders->FieldByName("Status").SetAsInteger(0);
                orders->Post();
                sqlite.Exec("INSERT INTO orders VALUES ('A-" + std::to_string(o) + "', 0, " + std::to_string(o) + ")");
                for (int s = 1; s <= ShotsPerOrder; ++s) {
                    shots->Append();
                    shots->FieldByName("Pakey").SetAsInteger(o);
                    shots->FieldByName("Schuss").SetAsInteger(s);
                    shots->FieldByName("Valid").SetAsInteger(s % 17 == 0 ? 0 : 1);
                    shots->FieldByName("Kennung").SetAsString("K" + std::to_string(s));
                    shots->FieldByName("R").SetAsFloat(2.0 + s / 100.0);
                    shots->Post();
                    sqlite.Exec("INSERT INTO shots VALUES (" + std::to_string(o) + ", " + std::to_string(s) + ", "
                        + (s % 17 == 0 ? "0" : "1") + ", 'K" + std::to_string(s) + "', "
                        + std::to_string(2.0 + s / 100.0) + ")");
                }
            }
            sqlite.Exec("COMMIT");
        }

        // Bulk insert of the values: every row its own commit.
        const double engineInsert = Seconds([&] {
            auto vals = engine.Table("vals");
            vals->Open();
            platform::TField& pakey = vals->FieldByName("Pakey");
            platform::TField& schuss = vals->FieldByName("Schuss");
            platform::TField& nr = vals->FieldByName("Merkmalnr");
            platform::TField& name = vals->FieldByName("Merkmalbez");
            platform::TField& wert = vals->FieldByName("Wert");
            platform::TField& valid = vals->FieldByName("Valid");
            for (const TValue& v : values) {
                vals->Append();
                pakey.SetAsInteger(v.Pakey);
                schuss.SetAsInteger(v.Schuss);
                nr.SetAsInteger(v.Nr);
                name.SetAsString(v.Name);
                wert.SetAsFloat(v.Wert);
                valid.SetAsInteger(v.Valid);
                vals->Post();
            }
        });
        const double sqliteInsert = Seconds([&] {
            sqlite3_stmt* insert = sqlite.Prepare("INSERT INTO vals VALUES (?, ?, ?, ?, ?, ?)");
            for (const TValue& v : values) {
                sqlite3_bind_int(insert, 1, v.Pakey);
                sqlite3_bind_int(insert, 2, v.Schuss);
                sqlite3_bind_int(insert, 3, v.Nr);
                sqlite3_bind_text(insert, 4, v.Name.data(), static_cast<int>(v.Name.size()), SQLITE_STATIC);
                sqlite3_bind_double(insert, 5, v.Wert);
                sqlite3_bind_int(insert, 6, v.Valid);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        });
        Report("insert values, a commit per row (table / SQL)", engineInsert, sqliteInsert);

        // Point lookups by key.
        std::mt19937 rng(99);
        std::vector<TValue> keys;
        for (int i = 0; i < 1000; ++i)
            keys.push_back(values[rng() % values.size()]);
        auto engineLocates = [&] {
            auto vals = engine.Table("vals");
            vals->SetIndexName("Pakey_Schuss_Nr");
            vals->Open();
            for (const TValue& k : keys) {
                if (!vals->Locate("Pakey;Schuss;Merkmalnr",
                        platform::VarArrayOf({platform::Variant(k.Pakey), platform::Variant(k.Schuss),
                            platform::Variant(k.Nr)}),
                        {}))
                    std::exit(2);
            }
        };
        const int lookups = 100;
        // Each statement opens the table, which loads its index file, unless a component holds it
        // open, as the station's data module holds its tables.
        auto engineSqlLookups = [&] {
            auto query = engine.Query("SELECT * FROM vals WHERE Pakey = :p AND Schuss = :s AND Merkmalnr = :n");
            for (int i = 0; i < lookups; ++i) {
                query->ParamByName("p").SetAsInteger(keys[static_cast<size_t>(i)].Pakey);
                query->ParamByName("s").SetAsInteger(keys[static_cast<size_t>(i)].Schuss);
                query->ParamByName("n").SetAsInteger(keys[static_cast<size_t>(i)].Nr);
                query->Open();
                Check(TEngine::ReadAll(*query), 1, "lookup");
                query->Close();
            }
        };
        const char* const lookupSql = "SELECT * FROM vals WHERE pakey = ? AND schuss = ? AND merkmalnr = ?";
        auto sqliteLookups = [&](sqlite3_stmt* lookup, int count) {
            for (int i = 0; i < count; ++i) {
                sqlite3_bind_int(lookup, 1, keys[static_cast<size_t>(i)].Pakey);
                sqlite3_bind_int(lookup, 2, keys[static_cast<size_t>(i)].Schuss);
                sqlite3_bind_int(lookup, 3, keys[static_cast<size_t>(i)].Nr);
                Check(TSQLite::ReadAll(lookup), 1, "lookup");
            }
        };
        // Locate compiles nothing: SQLite's statement is prepared before. The SQL runs compile
        // their statement as the engine's do: once per run, inside it.
        sqlite3_stmt* prepared = sqlite.Prepare(lookupSql);
        const auto [engineLocate, sqliteLocate]
            = MediansOf21(engineLocates, [&] { sqliteLookups(prepared, static_cast<int>(keys.size())); });
        sqlite3_finalize(prepared);
        auto sqliteSqlLookups = [&] {
            sqlite3_stmt* lookup = sqlite.Prepare(lookupSql);
            sqliteLookups(lookup, lookups);
            sqlite3_finalize(lookup);
        };
        const auto [engineSqlLookup, sqliteSqlLookup] = MediansOf21(engineSqlLookups, sqliteSqlLookups);
        double engineSqlLookupHeld = 0;
        double sqliteSqlLookupHeld = 0;
        {
            auto held = engine.Table("vals");
            held->Open();
            std::tie(engineSqlLookupHeld, sqliteSqlLookupHeld) = MediansOf21(engineSqlLookups, sqliteSqlLookups);
        }
        Report("point lookup by key, 1000 (Locate), median of 21", engineLocate, sqliteLocate);
        Report("point lookup by key, 100 (SQL), median of 21", engineSqlLookup, sqliteSqlLookup);
        Report("point lookup, 100 (SQL, table held), median of 21", engineSqlLookupHeld, sqliteSqlLookupHeld);

        // A filtered scan over all values.
        const std::string scan = "SELECT Pakey, Schuss, Wert FROM vals WHERE Wert > 900 AND Valid = 1";
        int64_t engineRows = 0;
        int64_t sqliteRows = 0;
        const double engineScan = Seconds([&] { engineRows = engine.Rows(scan); });
        const double sqliteScan = Seconds([&] { sqliteRows = sqlite.Rows(scan); });
        Check(engineRows, sqliteRows, "scan");
        Report("filtered scan of all values", engineScan, sqliteScan);

        // The order queries of the station, and a join of orders, shots and values.
        const int order = GOrders / 2;
        const std::string key = std::to_string(order);
        const std::vector<std::string> orderQueries = {"Select * from orders where pakey=" + key,
            "Select * from shots where pakey=" + key + " and valid = 1 order by schuss",
            "Select * from vals where pakey=" + key + " and valid = 1 order by schuss,merkmalnr",
            "SELECT o.ID, s.Schuss, s.Kennung, v.Merkmalnr, v.Wert FROM orders o JOIN shots s ON o.Pakey = s.Pakey "
            "JOIN vals v ON s.Pakey = v.Pakey AND s.Schuss = v.Schuss WHERE o.Pakey = "
                + key + " AND s.Valid = 1"};
        const char* names[] = {"order query: the order", "order query: its valid shots in order",
            "order query: its valid values in order", "order query: join of order, shots and values"};
        if (GFirstRunOnly >= 0) {
            const size_t i = std::min(static_cast<size_t>(GFirstRunOnly), orderQueries.size() - 1);
            auto faults = [] {
                rusage usage {};
                getrusage(RUSAGE_SELF, &usage);
                return usage.ru_minflt + usage.ru_majflt;
            };
            // One side's first run, cold, with the page faults it took.
            const auto coldRun = [&](const char* side, const std::function<void()>& run, long& taken) {
                ColdCaches();
                CALLGRIND_ZERO_STATS;
                CALLGRIND_TOGGLE_COLLECT;
                const long before = faults();
                const double seconds = Seconds(run);
                taken = faults() - before;
                CALLGRIND_TOGGLE_COLLECT;
                CALLGRIND_DUMP_STATS_AT(side);
                return seconds;
            };
            long engineFaults = 0;
            long sqliteFaults = 0;
            const double e = coldRun("engine", [&] { engineRows = engine.Rows(orderQueries[i]); }, engineFaults);
            const double s = coldRun("SQLite", [&] { sqliteRows = sqlite.Rows(orderQueries[i]); }, sqliteFaults);
            Check(engineRows, sqliteRows, orderQueries[i].c_str());
            std::printf("%s, first run: engine %.1f us, %ld page faults; SQLite %.1f us, %ld page faults; ratio %.2f\n",
                names[i], e * 1e6, engineFaults, s * 1e6, sqliteFaults, e / s);
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            std::exit(0);
        }
        for (size_t i = 0; i < orderQueries.size(); ++i) {
            ColdCaches();
            const double e = Seconds([&] { engineRows = engine.Rows(orderQueries[i]); });
            ColdCaches();
            const double s = Seconds([&] { sqliteRows = sqlite.Rows(orderQueries[i]); });
            Check(engineRows, sqliteRows, orderQueries[i].c_str());
            Report(names[i], e, s);
        }
        // Each query again, the median of 21 runs on each side.
        for (size_t i = 0; i < orderQueries.size(); ++i) {
            const auto [e, s] = MediansOf21([&] { engineRows = engine.Rows(orderQueries[i]); },
                [&] {
                    sqliteRows = sqlite.Rows(orderQueries[i]);
                    Check(engineRows, sqliteRows, orderQueries[i].c_str());
                });
            Report((std::string(names[i]).substr(13) + ", median of 21").c_str(), e, s);
        }

        // Statistics per characteristic.
        const std::string statistics
            = "SELECT Merkmalnr, COUNT(*), AVG(Wert), MIN(Wert), MAX(Wert) FROM vals WHERE Valid = 1 GROUP BY Merkmalnr";
        const double engineGroup = Seconds([&] { engineRows = engine.Rows(statistics); });
        const double sqliteGroup = Seconds([&] { sqliteRows = sqlite.Rows(statistics); });
        Check(engineRows, sqliteRows, "group");
        Report("GROUP BY statistics per characteristic", engineGroup, sqliteGroup);

        // DELETE of one order's values: one commit for the statement on both sides. The
        // statement's table closes at its end, and a close hands the table's files to the
        // device, so here the commit ends on the device on both sides: SQLite syncs its WAL at
        // this commit (synchronous=FULL for the statement alone).
        int32_t engineDeleted = 0;
        const double engineDelete
            = Seconds([&] { engineDeleted = engine.Exec("DELETE FROM vals WHERE Pakey = " + key); });
        sqlite.Exec("PRAGMA synchronous=FULL");
        const double sqliteDelete = Seconds([&] { sqlite.Exec("DELETE FROM vals WHERE pakey = " + key); });
        const int sqliteDeleted = sqlite.Changes();
        sqlite.Exec("PRAGMA synchronous=NORMAL");
        Check(engineDeleted, sqliteDeleted, "delete");
        Report("DELETE of one order's values (both synced)", engineDelete, sqliteDelete);
        // The station's data module holds its tables open, so its deletes end without that
        // flush: a commit that reached the operating system on both sides.
        // A run of a millisecond: 21 orders in turn, each deleted on both sides, and the median.
        {
            auto held = engine.Table("vals");
            held->Open();
            int next = order;
            std::string other;
            const auto [engineHeld, sqliteHeld] = MediansOf21(
                [&] {
                    next = next % GOrders + 1; // orders are numbered from 1
                    other = std::to_string(next);
                    engineDeleted = engine.Exec("DELETE FROM vals WHERE Pakey = " + other);
                },
                [&] {
                    sqlite.Exec("DELETE FROM vals WHERE pakey = " + other);
                    Check(engineDeleted, sqlite.Changes(), "delete, table held open");
                });
            Report("DELETE of an order's values, held, median of 21", engineHeld, sqliteHeld);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
