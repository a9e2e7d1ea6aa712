// The engine's dataset against SQLite 3 on the same rows in one run: Locate by an indexed and by
// an unindexed field, a filtered scan, and a master-detail scroll against a join fetch; prints
// each time and the ratio engine / SQLite.
//
//   Components_bench [rows [part]]   (default 100,000 rows; part: compare or repair)
//
// Repair: a table of 100,000 and one of 1,000,000 records repaired through the table
// component; every 1,000th record repeats the id of the one before it, so the repair gives it a
// new one. The time per record of both and its growth show whether the repair stays linear in
// the records.
//
// Rows: Key integer (indexed), Grp integer (the master key; index on Grp;Key), Name string(20)
// (no index), Status smallint, Wert float. Masters: one row per group, 100 rows per group.
// Both databases are files in a temporary folder; the rows are loaded in one commit each.
#include "db/storage/QSFSEngine.h"
#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/db/DataSource.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quill;
using namespace platform;

namespace {

// Rows per master record. MakeRows derives Grp from it, so with the default 100,000 rows the
// groups run from 0 to 999 and each holds 100 consecutive keys.
constexpr int32_t RowsPerGroup = 100;

// One generated row. It is written unchanged into both databases, so their query results can be
// compared through the checksum.
struct TRow {
    int32_t Key;
    int32_t Grp;
    std::string Name;
    int16_t Status;
    double Wert;
};

std::vector<TRow> MakeRows(int32_t count)
{
    // The fixed seed makes every run produce the same rows, so times from separate runs compare on
    // equal data.
    std::mt19937 rng(4711);
    std::vector<TRow> rows(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TRow& row = rows[static_cast<size_t>(i)];
        // Keys run from 1 to count without gaps. The indexed lookups in main rely on this: every
        // key they draw exists.
        row.Key = i + 1;
        // Integer division groups consecutive rows: rows 0 to 99 get group 0, and row 100 starts
        // group 1.
        row.Grp = i / RowsPerGroup;
        // At most seven characters ("N" and up to six digits), well within the string(20) field.
        // Names can repeat between rows.
        row.Name = "N" + std::to_string(rng() % 1000000);
        // Status takes the values 0 to 3, so the filter "Status < 2" keeps about half the rows.
        row.Status = static_cast<int16_t>(rng() % 4);
        row.Wert = (rng() % 100000) / 7.0;
    }
    return rows;
}

// Measures the wall time of work on the steady clock, which changes to the system clock cannot
// move.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double engine, double sqlite)
{
    // The ratio is engine time over SQLite time, so it is above 1 where the engine is slower. It
    // shows 0 when the SQLite time is 0 instead of dividing by zero.
    std::printf("%-44s engine %9.1f ms   SQLite %9.1f ms   ratio %6.2f\n", what, engine * 1000, sqlite * 1000,
        sqlite > 0 ? engine / sqlite : 0.0);
}

// --- The engine

void LoadEngine(const std::string& folder, const std::vector<TRow>& rows)
{
    // Creates both tables in the database named BENCH, which main opens before calling this. Key
    // is unique, and Grp_Key orders by group and then key for the master-detail test.
    TQuillTable items;
    items.SetDatabaseName("BENCH");
    items.SetTableName("Items");
    TFieldDefs& fields = items.FieldDefs();
    fields.Add("Key", ftInteger);
    fields.Add("Grp", ftInteger);
    fields.Add("Name", ftString, 20);
    fields.Add("Status", ftSmallint);
    fields.Add("Wert", ftFloat);
    items.IndexDefs().Add("Key", "Key", {ixUnique});
    items.IndexDefs().Add("Grp_Key", "Grp;Key", {});
    items.CreateTable();
    TQuillTable groups;
    groups.SetDatabaseName("BENCH");
    groups.SetTableName("Groups");
    groups.FieldDefs().Add("Grp", ftInteger);
    groups.IndexDefs().Add("Grp", "Grp", {ixUnique});
    groups.CreateTable();
    (void)folder;

    // Rows are written as raw records through the data manager rather than through the table's
    // fields. Each field is copied to its offset in the layout, and auto flush stays off until the
    // last record is added.
    items.Open();
    TQuillDataManager& manager = *items.DataManager();
    const TobRecordLayout& layout = manager.Layout();
    manager.DisableAutoFlush();
    std::vector<uint8_t> record = manager.NewRecordBuffer();
    int32_t id = 0;
    for (const TRow& row : rows) {
        // Zeroing each record clears the bytes after a shorter name and any bytes left over from
        // the previous row.
        std::fill(record.begin(), record.end(), 0);
        std::memcpy(record.data() + layout.FieldOffsets[0], &row.Key, 4);
        std::memcpy(record.data() + layout.FieldOffsets[1], &row.Grp, 4);
        // Copies only the name's characters; the zeroed rest of the 20-byte field follows them.
        std::memcpy(record.data() + layout.FieldOffsets[2], row.Name.data(), row.Name.size());
        std::memcpy(record.data() + layout.FieldOffsets[3], &row.Status, 2);
        std::memcpy(record.data() + layout.FieldOffsets[4], &row.Wert, 8);
        // Record ids start at 1 and rise by one per row, so each record gets an id of its own.
        layout.SetRecordId(record.data(), ++id);
        manager.obAddRecord(record.data(), 0);
    }
    manager.EnableAutoFlush(true);
    items.Close();
    groups.Open();
    TQuillDataManager& groupManager = *groups.DataManager();
    groupManager.DisableAutoFlush();
    std::vector<uint8_t> group = groupManager.NewRecordBuffer();
    // Adds one group record per group number from 0 to the last row's group. With 100,000 rows
    // that is 1,000 records, with ids g + 1 running from 1 to 1,000.
    for (int32_t g = 0; g <= rows.back().Grp; ++g) {
        std::fill(group.begin(), group.end(), 0);
        std::memcpy(group.data() + groupManager.Layout().FieldOffsets[0], &g, 4);
        groupManager.Layout().SetRecordId(group.data(), g + 1);
        groupManager.obAddRecord(group.data(), 0);
    }
    groupManager.EnableAutoFlush(true);
}

// --- SQLite

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    // Any SQLite error ends the program with its message, so a failed statement cannot produce a
    // misleading time.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", error != nullptr ? error : "?");
        std::exit(1);
    }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // The length -1 tells SQLite to read the statement up to its terminating zero.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return statement;
}

sqlite3* LoadSQLite(const std::string& path, const std::vector<TRow>& rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // WAL with synchronous NORMAL. The larger autocheckpoint lets the WAL grow to 8192 pages
    // before SQLite checkpoints it.
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=8192;");
    // The same tables and indexes as LoadEngine: a unique key index, a composite group-and-key
    // index, and a unique group index.
    Exec(db, "CREATE TABLE items (key INTEGER, grp INTEGER, name TEXT, status INTEGER, wert REAL);"
             "CREATE UNIQUE INDEX items_key ON items(key); CREATE INDEX items_grp_key ON items(grp, key);"
             "CREATE TABLE groups (grp INTEGER); CREATE UNIQUE INDEX groups_grp ON groups(grp);");
    // All inserts into both tables go into one transaction committed at the end, matching the
    // engine's single load.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO items VALUES (?, ?, ?, ?, ?)");
    for (const TRow& row : rows) {
        sqlite3_bind_int(insert, 1, row.Key);
        sqlite3_bind_int(insert, 2, row.Grp);
        // SQLITE_STATIC tells SQLite not to copy the name; the row's string stays alive until
        // after the step.
        sqlite3_bind_text(insert, 3, row.Name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, row.Status);
        sqlite3_bind_double(insert, 5, row.Wert);
        sqlite3_step(insert);
        // Reset makes the prepared insert reusable for the next row, whose binds replace the old
        // values.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_stmt* group = Prepare(db, "INSERT INTO groups VALUES (?)");
    for (int32_t g = 0; g <= rows.back().Grp; ++g) {
        sqlite3_bind_int(group, 1, g);
        sqlite3_step(group);
        sqlite3_reset(group);
    }
    sqlite3_finalize(group);
    Exec(db, "COMMIT");
    // The handle stays open for the comparisons and is closed by main.
    return db;
}

// --- Repair

// Seconds to repair a table of count records in a database file of its own.
double RepairSeconds(const std::filesystem::path& folder, int32_t count)
{
    // Each size gets its own database name and file, e.g. REPAIR100000.qdb, so the two repairs
    // never share a file.
    const std::string name = "REPAIR" + std::to_string(count);
    TQuillDatabase database;
    database.SetDatabaseName(name);
    database.SetDatabaseFileName((folder / (name + ".qdb")).string());
    database.Open();
    TQuillTable table;
    table.SetDatabaseName(name);
    table.SetTableName("Items");
    table.FieldDefs().Add("Key", ftInteger);
    table.FieldDefs().Add("Name", ftString, 20);
    table.FieldDefs().Add("Wert", ftFloat);
    // The Key index is not unique. The keys are i and all differ; only the record ids repeat.
    table.IndexDefs().Add("Key", "Key", {});
    table.CreateTable();
    table.Open();
    TQuillDataManager& manager = *table.DataManager();
    const TobRecordLayout& layout = manager.Layout();
    manager.DisableAutoFlush();
    std::vector<uint8_t> record = manager.NewRecordBuffer();
    for (int32_t i = 0; i < count; ++i) {
        std::fill(record.begin(), record.end(), 0);
        const std::string text = "N" + std::to_string(i);
        const double wert = i / 7.0;
        std::memcpy(record.data() + layout.FieldOffsets[0], &i, 4);
        std::memcpy(record.data() + layout.FieldOffsets[1], text.data(), text.size());
        std::memcpy(record.data() + layout.FieldOffsets[2], &wert, 8);
        // For i = 998 the id is 999, and for i = 999 it is again 999. Then i = 1000 gets 1001, so
        // id 1000 is skipped. In 100,000 records this makes 100 repeated ids.
        layout.SetRecordId(record.data(), i % 1000 == 999 ? i : i + 1);
        manager.obAddRecord(record.data(), 0);
    }
    manager.EnableAutoFlush(true);
    // The table is closed before the repair, and only RepairTable itself falls inside the timed
    // part, so loading is not counted.
    table.Close();
    std::string log;
    bool repaired = false;
    // RepairTable reports success through its result and writes its messages into log, which is
    // printed when it fails.
    const double seconds = Seconds([&] { repaired = table.RepairTable(log); });
    if (!repaired)
        std::printf("repair of %d records failed: %s\n", count, log.c_str());
    return seconds;
}

void RunRepair(const std::filesystem::path& folder)
{
    std::printf("Repair through the table component, microseconds per record\n");
    const int32_t sizes[] = {100000, 1000000};
    double perRecord[2] = {};
    for (size_t k = 0; k < 2; ++k) {
        // Converts to microseconds per record: 0.5 s for 100,000 records gives 5 us per record.
        perRecord[k] = RepairSeconds(folder, sizes[k]) * 1e6 / sizes[k];
        std::printf("%10d records  %8.2f us per record\n", sizes[k], perRecord[k]);
        std::fflush(stdout);
    }
    // A ratio near 1 means the time per record did not grow with ten times the records, so the
    // repair stays linear. It prints 0 if the first time is 0.
    std::printf("per-record time at %d records / at %d records: %.2f\n", sizes[1], sizes[0],
        perRecord[0] > 0 ? perRecord[1] / perRecord[0] : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    // Fewer than 1,000 rows, or a first argument that is not a number (atoi gives 0), is raised to
    // 1,000.
    const int32_t count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const std::string part = argc > 2 ? argv[2] : "";
    // The process id in the folder name keeps parallel runs apart. The whole folder is removed at
    // the end.
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("components-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The default flush policy is set before any container is opened, so both the comparison and
    // the repair use it.
    SetDefaultQSFSFlushPolicy(TQSFSFlushPolicy::OnFlush);
    const std::vector<TRow> rows = MakeRows(count);
    // A second generator, separate from the one in MakeRows, draws the lookup keys and names. Its
    // fixed seed gives the same draws on every run.
    std::mt19937 rng(99);

    double engineSeconds = 0;
    double sqliteSeconds = 0;
    if (part.empty() || part == "compare") {
        // Opened first because the tables name their database as BENCH, and LoadEngine creates its
        // tables there.
        TQuillDatabase database;
        database.SetDatabaseName("BENCH");
        database.SetDatabaseFileName((folder / "bench.qdb").string());
        database.Open();
        LoadEngine(folder.string(), rows);
        sqlite3* lite = LoadSQLite((folder / "bench.sqlite").string(), rows);
        std::printf("Components_bench: %d rows, %d per master record\n", count, RowsPerGroup);

        TQuillTable items;
        items.SetDatabaseName("BENCH");
        items.SetTableName("Items");
        items.Open();
        // Engine results are added and SQLite results subtracted. When both sides return the same
        // values, the sum ends at 0, which is checked after the last test.
        long checksum = 0;

        // Locate by an indexed field.
        constexpr int lookups = 5000;
        std::vector<int32_t> keys(lookups);
        for (int32_t& key : keys)
            key = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(count));
        // Both sides time the same 5,000 keys in the same order.
        engineSeconds = Seconds([&] {
            for (int32_t key : keys)
                if (items.Locate("Key", Variant(key), {}))
                    checksum += items.FieldByName("Status").AsInteger();
        });
        sqlite3_stmt* byKey = Prepare(lite, "SELECT status FROM items WHERE key = ?");
        sqliteSeconds = Seconds([&] {
            for (int32_t key : keys) {
                sqlite3_bind_int(byKey, 1, key);
                if (sqlite3_step(byKey) == SQLITE_ROW)
                    checksum -= sqlite3_column_int(byKey, 0);
                sqlite3_reset(byKey);
            }
        });
        sqlite3_finalize(byKey);
        Report("Locate by an indexed field (5,000)", engineSeconds, sqliteSeconds);

        // Locate by a field without index: a scan.
        constexpr int scans = 40;
        std::vector<std::string> names(scans);
        for (std::string& name : names)
            name = rows[rng() % rows.size()].Name;
        engineSeconds = Seconds([&] {
            for (const std::string& name : names)
                if (items.Locate("Name", Variant(name), {}))
                    checksum += items.FieldByName("Key").AsInteger();
        });
        // When a name repeats, ORDER BY rowid LIMIT 1 returns the earliest inserted of the
        // matching rows, so each search yields a single key.
        sqlite3_stmt* byName = Prepare(lite, "SELECT key FROM items WHERE name = ? ORDER BY rowid LIMIT 1");
        sqliteSeconds = Seconds([&] {
            for (const std::string& name : names) {
                sqlite3_bind_text(byName, 1, name.c_str(), -1, SQLITE_STATIC);
                if (sqlite3_step(byName) == SQLITE_ROW)
                    checksum -= sqlite3_column_int(byName, 0);
                sqlite3_reset(byName);
            }
        });
        sqlite3_finalize(byName);
        Report("Locate by an unindexed field (40)", engineSeconds, sqliteSeconds);

        // A filtered scan: the Filter text against a WHERE scan.
        long engineRows = 0;
        // The filter is set and cleared inside the timed part, so its setup counts toward the
        // engine time, just as the prepare counts on the SQLite side.
        engineSeconds = Seconds([&] {
            items.SetFilter("Status < 2");
            items.SetFiltered(true);
            // Fields are looked up once, outside the loop. The loop then reads the current record
            // through these references.
            TField& key = items.FieldByName("Key");
            TField& wert = items.FieldByName("Wert");
            for (items.First(); !items.Eof(); items.Next()) {
                checksum += key.AsInteger();
                // Counts rows whose Wert has an odd integer part. The count is compared with
                // sqliteRows at the end.
                engineRows += static_cast<long>(wert.AsFloat()) & 1;
            }
            items.SetFiltered(false);
        });
        long sqliteRows = 0;
        sqliteSeconds = Seconds([&] {
            sqlite3_stmt* scan = Prepare(lite, "SELECT key, wert FROM items WHERE status < 2");
            while (sqlite3_step(scan) == SQLITE_ROW) {
                checksum -= sqlite3_column_int(scan, 0);
                sqliteRows += static_cast<long>(sqlite3_column_double(scan, 1)) & 1;
            }
            sqlite3_finalize(scan);
        });
        Report("Filtered scan (Status < 2)", engineSeconds, sqliteSeconds);
        // Items is closed so its index and master link can be changed before it is reopened as the
        // detail table.
        items.Close();

        // A master-detail scroll over every master record against a join fetch.
        TQuillTable groups;
        groups.SetDatabaseName("BENCH");
        groups.SetTableName("Groups");
        // Groups scrolls in Grp order.
        groups.SetIndexName("Grp");
        groups.Open();
        TDataSource master(&groups);
        // Grp_Key leads with Grp, the master field, so each master record's details form one range
        // ordered by Key.
        items.SetIndexName("Grp_Key");
        items.SetMasterSource(&master);
        items.SetMasterFields("Grp");
        items.Open();
        engineSeconds = Seconds([&] {
            TField& key = items.FieldByName("Key");
            // With the master link in place, the inner loop visits the items of the current group
            // only.
            for (groups.First(); !groups.Eof(); groups.Next())
                for (items.First(); !items.Eof(); items.Next())
                    checksum += key.AsInteger();
        });
        sqliteSeconds = Seconds([&] {
            sqlite3_stmt* join = Prepare(
                lite, "SELECT i.key FROM groups g JOIN items i ON i.grp = g.grp ORDER BY g.grp, i.key");
            while (sqlite3_step(join) == SQLITE_ROW)
                checksum -= sqlite3_column_int(join, 0);
            sqlite3_finalize(join);
        });
        Report("Master-detail scroll / join fetch", engineSeconds, sqliteSeconds);
        items.Close();
        groups.Close();
        sqlite3_close(lite);
        // Differences are printed but do not end the run; the times are still shown.
        if (checksum != 0 || engineRows != sqliteRows)
            std::printf("results differ: checksum %ld, rows %ld / %ld\n", checksum, engineRows, sqliteRows);
    }
    if (part.empty() || part == "repair")
        RunRepair(folder);
    std::error_code error;
    // The error_code form means a failed removal does not throw.
    std::filesystem::remove_all(folder, error);
    return 0;
}
