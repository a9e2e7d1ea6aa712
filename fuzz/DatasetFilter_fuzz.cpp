// Filter texts of a dataset over a real table: the input is a Filter text (with the filter
// options and the active index in its first byte) applied to a table of every indexable field
// type and a memo. The visible records are walked, every record's membership must agree with the
// one-record test the list keeps itself up with, and the text drives FindFirst/FindNext. A text
// that does not compile or does not fit its fields ends in the engine's own exceptions.
#include "fuzz/support/FuzzTarget.h"

#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;

struct TFilterTable {
    TFilterTable()
    {
        Database.SetDatabaseName("MEMORY");
        Database.SetInMemory(true);
        Database.Open();
        Table.SetDatabaseName("MEMORY");
        Table.SetTableName("FuzzFilter");
        TFieldDefs& fields = Table.FieldDefs();
        fields.Add("Name", ftString, 12);
        fields.Add("Wide", ftWideString, 12);
        fields.Add("Count", ftInteger);
        fields.Add("Small", ftSmallint);
        fields.Add("Flag", ftBoolean);
        fields.Add("Value", ftFloat);
        fields.Add("Day", ftDate);
        fields.Add("Stamp", ftDateTime);
        fields.Add("Big", ftLargeint);
        fields.Add("Note", ftMemo);
        Table.IndexDefs().Add("Name", "Name", {});
        Table.IndexDefs().Add("Count", "Count", {ixDescending});
        Table.CreateTable();
        Table.Open();
        const char* names[] = {"Ab", "abc", "B", "", "ß*", "a%b"};
        for (int i = 0; i < 12; ++i) {
            Table.Append();
            if (i % 5 != 4) {
                Table.FieldByName("Name").SetAsString(names[i % 6]);
                Table.FieldByName("Wide").SetAsString(names[(i + 1) % 6]);
                Table.FieldByName("Count").SetAsInteger(i - 3);
                Table.FieldByName("Small").SetAsInteger(i % 3);
                Table.FieldByName("Flag").SetAsBoolean(i % 2 == 0);
                Table.FieldByName("Value").SetAsFloat(i * 0.5);
                Table.FieldByName("Day").SetAsDateTime(45000 + i);
                Table.FieldByName("Stamp").SetAsDateTime(45000.25 + i);
                Table.FieldByName("Big").SetAsLargeInt(int64_t {1} << (i * 4));
                Table.FieldByName("Note").SetAsString(names[(i + 2) % 6]);
            }
            Table.Post();
        }
    }

    quill::TQuillDatabase Database;
    quill::TQuillTable Table;
};

} // namespace

PRV_FUZZ_TARGET(DatasetFilter)
{
    static TFilterTable* shared = new TFilterTable();
    quill::TQuillTable& table = shared->Table;
    if (size < 1)
        return 0;
    TFilterOptions options;
    if (data[0] & 1)
        options.Include(foCaseInsensitive);
    if (data[0] & 2)
        options.Include(foNoPartialCompare);
    const std::string text = Cp1252ToUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    table.SetIndexName((data[0] & 4) ? "Name" : ((data[0] & 8) ? "Count" : ""));
    table.SetFiltered(false);
    try {
        table.SetFilterOptions(options);
        table.SetFilter(text);
        table.SetFiltered(true);
        int shown = 0;
        for (table.First(); !table.Eof(); table.Next())
            ++shown;
        PRV_FUZZ_CHECK(shown == table.RecordCount());
        PRV_FUZZ_CHECK(shown <= 12);
        quill::TQuillDataManager& manager = *table.DataManager();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(manager.Layout().RecordSize));
        for (std::int32_t r = 0; r < manager.GetRecordCount(); ++r) {
            manager.ReadRecord(r, record.data());
            PRV_FUZZ_CHECK(table.IsRecordVisible(record.data(), r, false) == (table.GetVisiblePosition(r) >= 0));
        }
    } catch (const platform::Exception&) {
    }
    try {
        table.SetFiltered(false);
        if (table.FindFirst())
            while (table.FindNext()) {
            }
    } catch (const platform::Exception&) {
    }
    return 0;
}
