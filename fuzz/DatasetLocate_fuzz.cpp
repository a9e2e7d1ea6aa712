// Locate and Lookup key lists and key values over two tables that hold the same rows: one with
// indexes on the searched fields, one without any. The first input byte holds the locate
// options and the active order of the indexed table, the second the types the key values are
// given as; the rest is lines: the key field list, the result field list, then one key value per
// line. Whatever the input, the search ends in the engine's own exceptions or finds the same
// record on both tables (an index search must agree with the scan), Lookup leaves the position
// alone and finds what Locate finds.
#include "fuzz/support/FuzzTarget.h"

#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform;

constexpr int RowCount = 14;

void FillTable(quill::TQuillTable& table, const char* name, bool indexed)
{
    table.SetDatabaseName("FUZZLOCATE");
    table.SetTableName(name);
    TFieldDefs& fields = table.FieldDefs();
    fields.Add("Name", ftString, 8);
    fields.Add("Wide", ftWideString, 8);
    fields.Add("Count", ftInteger);
    fields.Add("Flag", ftBoolean);
    fields.Add("Value", ftFloat);
    fields.Add("Stamp", ftDateTime);
    fields.Add("Big", ftLargeint);
    fields.Add("Note", ftMemo);
    if (indexed) {
        table.IndexDefs().Add("Name", "Name", {});
        table.IndexDefs().Add("NameCI", "Name", {ixCaseInsensitive});
        table.IndexDefs().Add("Wide", "Wide", {});
        table.IndexDefs().Add("CountDown", "Count", {ixDescending});
        table.IndexDefs().Add("Value", "Value", {});
        table.IndexDefs().Add("Stamp", "Stamp;Count", {});
        table.IndexDefs().Add("Big", "Big", {});
    }
    table.CreateTable();
    table.Open();
    const char* names[] = {"Ab", "abc", "B", "", "\xC3\x9Fx", "ab", "A%b"};
    for (int i = 0; i < RowCount; ++i) {
        table.Append();
        if (i % 6 != 5) {
            table.FieldByName("Name").SetAsString(names[i % 7]);
            table.FieldByName("Wide").SetAsString(names[(i + 3) % 7]);
            table.FieldByName("Count").SetAsInteger(i % 4 - 1);
            table.FieldByName("Flag").SetAsBoolean(i % 3 == 0);
            table.FieldByName("Value").SetAsFloat((i % 5) * 0.25);
            table.FieldByName("Stamp").SetAsDateTime(45000.5 + i % 3);
            table.FieldByName("Big").SetAsLargeInt((int64_t {1} << (i * 3)) - 4);
            table.FieldByName("Note").SetAsString(names[(i + 1) % 7]);
        }
        table.Post();
    }
}

struct TLocateTables {
    TLocateTables()
    {
        // An in-memory container: nothing reaches the disk.
        Database.SetDatabaseName("FUZZLOCATE");
        Database.SetDatabaseFileName("FuzzLocate.qdb");
        Database.SetInMemory(true);
        Database.Open();
        FillTable(Indexed, "FuzzLocateIdx", true);
        FillTable(Plain, "FuzzLocatePlain", false);
    }
    quill::TQuillDatabase Database;
    quill::TQuillTable Indexed;
    quill::TQuillTable Plain;
};

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

Variant KeyValue(const std::string& text, unsigned kind)
{
    switch (kind & 3) {
    case 0:
        return Variant(Cp1252ToUtf8(text));
    case 1:
        return Variant(static_cast<long long>(std::strtoll(text.c_str(), nullptr, 10)));
    case 2:
        return Variant(std::strtod(text.c_str(), nullptr));
    default:
        return text.empty() ? Variant::Null() : Variant(text.size() % 2 == 1);
    }
}

// The record id of the record Locate moved to, 0 when nothing was found, -1 when the search
// was refused.
int64_t LocatedId(quill::TQuillTable& table, const std::string& fields, const Variant& values, TLocateOptions options)
{
    table.First();
    try {
        if (!table.Locate(fields, values, options))
            return 0;
    } catch (const platform::Exception&) {
        return -1;
    }
    PRV_FUZZ_CHECK(table.RecNo() >= 1 && table.RecNo() <= table.RecordCount());
    return table.GetCurrentRecordId();
}

} // namespace

PRV_FUZZ_TARGET(DatasetLocate)
{
    static TLocateTables* shared = new TLocateTables();
    if (size < 2)
        return 0;
    const unsigned kinds = data[1];
    TLocateOptions options;
    if (data[0] & 1)
        options.Include(loCaseInsensitive);
    if (data[0] & 2)
        options.Include(loPartialKey);
    const char* orders[] = {"", "Name", "NameCI", "CountDown"};
    std::vector<std::string> lines = Lines(data + 2, size - 2);
    const std::string fields = Cp1252ToUtf8(lines[0]);
    const std::string resultFields = lines.size() > 1 ? Cp1252ToUtf8(lines[1]) : std::string("Name");
    std::vector<Variant> items;
    for (std::size_t i = 2; i < lines.size() && items.size() < 8; ++i)
        items.push_back(KeyValue(lines[i], kinds >> (2 * ((i - 2) % 4))));
    const Variant values = items.size() == 1 ? items[0] : VarArrayOf(items);

    quill::TQuillTable& indexed = shared->Indexed;
    quill::TQuillTable& plain = shared->Plain;
    indexed.SetIndexName("");
    const int64_t byIndex = LocatedId(indexed, fields, values, options);
    const int64_t byScan = LocatedId(plain, fields, values, options);
    // Both tables are in record-id order here: an index search and a scan find the same record.
    if (byIndex >= 0 && byScan >= 0)
        PRV_FUZZ_CHECK(byIndex == byScan);

    // Another active order changes which match comes first, not whether there is one.
    try {
        indexed.SetIndexName(orders[(data[0] >> 2) & 3]);
        const int64_t inOrder = LocatedId(indexed, fields, values, options);
        if (inOrder >= 0 && byIndex >= 0)
            PRV_FUZZ_CHECK((inOrder > 0) == (byIndex > 0));
    } catch (const platform::Exception&) {
    }

    // Lookup neither moves the dataset nor finds other records than a whole-value Locate.
    try {
        indexed.First();
        indexed.MoveBy(static_cast<int>(data[0] >> 4) % RowCount);
        const int recNo = indexed.RecNo();
        const int64_t id = indexed.GetCurrentRecordId();
        const Variant found = indexed.Lookup(fields, values, "Name;Count");
        PRV_FUZZ_CHECK(indexed.RecNo() == recNo && indexed.GetCurrentRecordId() == id);
        const int64_t located = LocatedId(indexed, fields, values, {});
        if (located >= 0)
            PRV_FUZZ_CHECK(found.IsNull() == (located == 0));
    } catch (const platform::Exception&) {
    }
    try {
        (void)indexed.Lookup(fields, values, resultFields);
    } catch (const platform::Exception&) {
    }
    return 0;
}
