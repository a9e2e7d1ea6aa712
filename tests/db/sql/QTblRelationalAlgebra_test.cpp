// The relational operators over small in-memory leaves: join kinds with NULL keys and the ON
// condition of outer joins, grouping, set operations, and the TOP, DISTINCT and ORDER BY of a
// root.
#include "SqlTestSupport.h"

#include "db/sql/QTblRelationalAlgebra.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quill;
using namespace sqltest;

namespace {

// A leaf over rows given by the test; it filters its rows itself as a table would.
class TTestTable : public TQuillAO {
public:
    struct TColumn {
        std::string Name;
        uint8_t Type;
    };

    // Each column becomes a field link whose FieldNo is its position in the list, so
    // ReadTableField can index a row's cells by that number; every row must have at least as many
    // cells as the columns that are read. Note that the alias is passed to the base before the
    // name.
    TTestTable(const std::string& name, const std::string& alias, std::vector<TColumn> columns,
        std::vector<std::vector<TQTblValue>> rows)
        : TQuillAO(nullptr, nullptr, alias, name)
        , FData(std::move(rows))
    {
        FTableOperator = true;
        FTableBacked = true;
        FMaterialized = true;
        for (size_t i = 0; i < columns.size(); ++i) {
            TQTblFieldLink link;
            link.Name = columns[i].Name;
            link.Type = columns[i].Type;
            link.FromTable = true;
            link.FieldNo = static_cast<int32_t>(i);
            FLinks.push_back(std::move(link));
        }
    }

    // The leaf has no auto-increment column, so it always reports 0.
    int32_t LastAutoInc(const std::string&, const std::string&, bool) override { return 0; }

protected:
    // The cursor is reset before Skip because Skip evaluates the filter on the row at the cursor;
    // the first row shown is then already one that passes.
    void DoFirst() override
    {
        FCursor = 0;
        Skip();
    }
    // Advancing first and then skipping means a row that fails the filter is never seen by the
    // caller.
    void DoNext() override
    {
        ++FCursor;
        Skip();
    }
    // With no rows, or with every row filtered out, the leaf is at its end right after DoFirst.
    bool DoEof() override { return FCursor >= FData.size(); }
    // Reads the cell of the current row, so it must only be called while DoEof is false.
    void ReadTableField(TQTblValue& value, int32_t fieldNo, bool) override
    {
        FData[FCursor][static_cast<size_t>(fieldNo)].ShareTo(value);
    }

private:
    // Moves past every row whose filter value is not true. With no filter nothing is skipped, and
    // the loop also stops at the end of the rows.
    void Skip()
    {
        while (FFilter && FCursor < FData.size() && !IsConditionTrue(FFilter->Evaluate(nullptr), 47))
            ++FCursor;
    }

    // The test's rows as given, each holding its cells in column order.
    std::vector<std::vector<TQTblValue>> FData;
    // Index of the current row in FData; a value equal to FData.size() means the end.
    size_t FCursor = 0;
};

TQTblValue I(int32_t n)
{
    TQTblValue v;
    v.SetInteger(n);
    return v;
}
TQTblValue S(const char* text)
{
    TQTblValue v;
    v.SetString(text);
    return v;
}
// A cell of a type that holds any bytes: a memo, a BLOB or a byte string.
TQTblValue Bytes(uint8_t type, const char* bytes)
{
    TQTblValue v;
    v.SetData(type, bytes, static_cast<int32_t>(std::strlen(bytes)));
    return v;
}
// A typed NULL: it has the integer type but no value, and Rows prints it as "-".
TQTblValue N()
{
    TQTblValue v;
    v.InitType(sqlInteger);
    return v;
}

// By default the leaf has an integer ID and a string V. The alias is left empty, so the table name
// is the one conditions and keys refer to.
std::unique_ptr<TQuillAO> Table(const std::string& name, std::vector<std::vector<TQTblValue>> rows,
    std::vector<TTestTable::TColumn> columns = {{"ID", sqlInteger}, {"V", sqlString}})
{
    return std::make_unique<TTestTable>(name, "", std::move(columns), std::move(rows));
}

// Takes the root out of the parsed tree so the returned expression alone owns it.
std::unique_ptr<TQTblExpression> Condition(const std::string& text)
{
    TParsed parsed = ParseCondition(text);
    return std::make_unique<TQTblExpression>(parsed.Expression->TakeRoot());
}

// "A.ID" splits into table A and field ID. A name whose field part has '(' or a space, such as
// "COUNT(*)" or "A.ID + 1", is instead parsed whole as an expression with alias E. An empty list
// gives an empty select list, which the tests use for SELECT *.
std::vector<TQTblSelectListItem> Columns(const std::vector<std::string>& names)
{
    std::vector<TQTblSelectListItem> items;
    for (const std::string& name : names) {
        TQTblSelectListItem item;
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            item.TableName = name.substr(0, dot);
            item.FieldName = name.substr(dot + 1);
        } else {
            item.FieldName = name;
        }
        if (item.FieldName.find('(') != std::string::npos || item.FieldName.find(' ') != std::string::npos) {
            item.IsExpression = true;
            item.Alias = "E";
            item.Expression = std::make_unique<TQTblExpression>(ParseValue(name).Expression->TakeRoot());
            item.FieldName.clear();
            item.TableName.clear();
        }
        item.AllFields = item.FieldName == "*";
        items.push_back(std::move(item));
    }
    return items;
}

// The root's rows after opening: values separated by "|", rows by "; ".
std::string Rows(TQuillAO& root, const std::vector<std::string>& select = {}, bool distinct = false)
{
    // The select list must be set before Open, since opening is what works out the output columns.
    std::vector<TQTblSelectListItem> items = Columns(select);
    root.SetSelectList(items, distinct);
    root.Open(true);
    std::string out;
    for (root.First(); !root.Eof(); root.Next()) {
        if (!out.empty())
            out += "; ";
        bool first = true;
        for (int32_t column : root.OutputColumns()) {
            if (!first)
                out += "|";
            first = false;
            TQTblValue value;
            root.GetFieldValue(value, column, true, false);
            // NULL prints as "-". BLOB and byte-string cells are copied as raw bytes. Every other
            // cell, memo included, is cast to a string and converted from Cp1252 to UTF-8.
            if (value.IsNull()) {
                out += "-";
            } else if (value.Type() == sqlBlob || value.Type() == sqlBytes) {
                out += std::string(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Size()));
            } else {
                TQTblValue text(value);
                text.CastTo(sqlString);
                out += platform::Cp1252ToUtf8(text.GetString());
            }
        }
    }
    return out;
}

// The output column names, comma-separated in output order.
std::string Names(TQuillAO& root)
{
    std::string out;
    for (int32_t column : root.OutputColumns())
        out += (out.empty() ? "" : ",") + root.OutputName(column);
    return out;
}

// A leaf showing all its columns, as the select list of SELECT * leaves it.
std::unique_ptr<TQuillAO> AllOf(std::unique_ptr<TQuillAO> table)
{
    std::vector<TQTblSelectListItem> all;
    table->SetSelectList(all, false);
    return table;
}

// A key list holding a single table-qualified field.
TQTblFields Keys(const std::string& table, const std::string& field)
{
    return {{table, field}};
}

// Joins leaf A and leaf B on A.ID = B.ID without a natural join. The expected rows below show the
// kinds: 0 crosses, 1 keeps only matches, 3 adds unmatched left rows, 4 unmatched right rows and 5
// both.
std::unique_ptr<TQuillAOJoin> Join(uint8_t kind, std::vector<std::vector<TQTblValue>> left,
    std::vector<std::vector<TQTblValue>> right)
{
    const TQTblFields l = Keys("A", "ID");
    const TQTblFields r = Keys("B", "ID");
    return std::make_unique<TQuillAOJoin>(
        Table("A", std::move(left)), &l, &r, false, kind, Table("B", std::move(right)));
}

// Two inputs with duplicate keys, a key only one side has and a NULL key each.
std::vector<std::vector<TQTblValue>> JoinLeftRows()
{
    // Key 2 has no partner in B, and key 1 appears twice, giving 2 x 2 = 4 pairs. The NULL key
    // matches nothing.
    return {{I(2), S("a2")}, {I(1), S("a1")}, {I(1), S("a1b")}, {N(), S("an")}};
}
std::vector<std::vector<TQTblValue>> JoinRightRows()
{
    // Key 3 has no partner in A; the two rows with key 1 and the NULL key mirror the left input.
    return {{I(3), S("b3")}, {I(1), S("b1")}, {I(1), S("b1b")}, {N(), S("bn")}};
}

TEST(QTblRelationalAlgebra, JoinsMergeOnTheirKeys)
{
    auto left = JoinLeftRows;
    auto right = JoinRightRows;
    struct TCase {
        uint8_t Kind;
        const char* Rows;
    };
    // Unmatched rows get NULLs on the other side. In these outputs NULL-key rows come first, then
    // rows by key, with B's unmatched 3 last in the full join.
    const TCase cases[] = {
        {1, "1|a1|1|b1; 1|a1|1|b1b; 1|a1b|1|b1; 1|a1b|1|b1b"},
        {3, "-|an|-|-; 1|a1|1|b1; 1|a1|1|b1b; 1|a1b|1|b1; 1|a1b|1|b1b; 2|a2|-|-"},
        {4, "-|-|-|bn; 1|a1|1|b1; 1|a1|1|b1b; 1|a1b|1|b1; 1|a1b|1|b1b; -|-|3|b3"},
        {5, "-|-|-|bn; -|an|-|-; 1|a1|1|b1; 1|a1|1|b1b; 1|a1b|1|b1; 1|a1b|1|b1b; 2|a2|-|-; -|-|3|b3"},
    };
    for (const TCase& c : cases) {
        auto join = Join(c.Kind, left(), right());
        EXPECT_EQ(Rows(*join), c.Rows) << "join kind " << int(c.Kind);
    }

    // Two ID columns: the second is named apart.
    auto join = Join(1, left(), right());
    std::vector<TQTblSelectListItem> all;
    join->SetSelectList(all, false);
    // Both leaves have ID and V, so the right side's columns get a "_1" suffix to keep the names
    // unique.
    EXPECT_EQ(Names(*join), "ID,V,ID_1,V_1");

    // The ON condition beyond the keys is part of an outer join: a left row whose partners all
    // fail it still comes, with NULLs, and WHERE-style filters apply after the join.
    auto outer = Join(3, left(), right());
    outer->SetJoinCondition(Condition("B.V = 'b1b'"));
    // a1 and a1b pair only with b1b. a2 has no key partner and an has a NULL key, so both still
    // come with NULLs on the right.
    EXPECT_EQ(Rows(*outer), "-|an|-|-; 1|a1|1|b1b; 1|a1b|1|b1b; 2|a2|-|-");
    auto filtered = Join(3, left(), right());
    filtered->AddFilter(Condition("B.V = 'b1b'"));
    // After the outer join, B.V is NULL for a2 and an, and NULL = 'b1b' is not true, so those rows
    // are dropped.
    EXPECT_EQ(Rows(*filtered), "1|a1|1|b1b; 1|a1b|1|b1b");

    const TQTblFields none;
    auto cross = std::make_unique<TQuillAOJoin>(
        Table("A", {{I(1), S("x")}, {I(2), S("y")}, {I(3), S("z")}}), nullptr, nullptr, false, 0,
        Table("B", {{I(7), S("p")}, {I(8), S("q")}}));
    // 3 x 2 = 6 rows, with the left input as the outer loop.
    EXPECT_EQ(Rows(*cross, {"A.ID", "B.ID"}), "1|7; 1|8; 2|7; 2|8; 3|7; 3|8");
    auto emptyCross = std::make_unique<TQuillAOJoin>(
        Table("A", {{I(1), S("x")}}), nullptr, nullptr, false, 0, Table("B", {}));
    // An empty right input gives no rows at all, even for a cross join with one left row.
    EXPECT_EQ(Rows(*emptyCross), "");

    // Without key columns the join needs a condition that equates its two inputs.
    auto keyless = std::make_unique<TQuillAOJoin>(Table("A", left()), &none, &none, false, 1, Table("B", right()));
    // Key lists that are given but empty, with no condition, fail when the join is run.
    EXPECT_EQ(ErrorOf([&] { Rows(*keyless); }).Message, "Array is empty. ItemCount = 0 - Native error: 00022");
    auto equated = std::make_unique<TQuillAOJoin>(Table("A", left()), &none, &none, false, 3, Table("B", right()));
    equated->SetJoinCondition(Condition("A.ID + 1 = B.ID + 1 AND B.V <> 'b1'"));
    // The condition equates expressions of both sides instead of key columns. B.V <> 'b1' leaves
    // only b1b for key 1, and the left join keeps a2 and an; the rows here follow the left input's
    // order.
    EXPECT_EQ(Rows(*equated), "2|a2|-|-; 1|a1|1|b1b; 1|a1b|1|b1b; -|an|-|-");
    const TQTblFields same1 = Keys("A", "ID");
    const TQTblFields same2 = Keys("A", "V");
    // Both key lists name table A, which fails while the join is being built, before anything is
    // opened.
    EXPECT_EQ(ErrorOf([&] {
        TQuillAOJoin(Table("A", {}), &same1, &same2, false, 1, Table("B", {}));
    }).Code,
        27);
    // USING names a column both inputs have: each key list means its own side.
    const TQTblFields usingKeys = {{"", "ID"}};
    auto usingJoin = std::make_unique<TQuillAOJoin>(
        Table("A", left()), &usingKeys, &usingKeys, false, 1, Table("B", right()));
    EXPECT_EQ(Rows(*usingJoin, {"A.V", "B.V"}), "a1|b1; a1|b1b; a1b|b1; a1b|b1b");

    // A natural join pairs the columns of the same name.
    auto natural = std::make_unique<TQuillAOJoin>(
        Table("A", left()), nullptr, nullptr, true, 1, Table("B", right(), {{"ID", sqlInteger}, {"W", sqlString}}));
    // B's columns are ID and W, so ID is the only shared name to pair on. V and W are unique, so
    // they need no table.
    EXPECT_EQ(Rows(*natural, {"A.ID", "V", "W"}), "1|a1|b1; 1|a1|b1b; 1|a1b|b1; 1|a1b|b1b");
}

// The rows the result writer reads: a root join opened as a cursor reads them through its
// inputs, any other root copies them into memory first. Both must give the same rows.
std::string ResultRows(TQuillAO& root)
{
    std::string out;
    const size_t count = root.ResultRowCount();
    for (size_t row = 0; row < count; ++row) {
        root.SeekResultRow(row);
        out += out.empty() ? "" : "; ";
        for (int32_t column : root.OutputColumns()) {
            TQTblValue value;
            root.GetFieldValue(value, column, true, false);
            TQTblValue text(value);
            if (!text.IsNull())
                text.CastTo(sqlString);
            out += (column == root.OutputColumns().front() ? "" : "|")
                + (value.IsNull() ? std::string("-") : platform::Cp1252ToUtf8(text.GetString()));
        }
    }
    return out;
}

TEST(QTblRelationalAlgebra, RootJoinReadThroughItsInputsGivesTheCopiedRows)
{
    auto left = JoinLeftRows;
    auto right = JoinRightRows;
    struct TCase {
        uint8_t Kind;
        const char* On;
        const char* Where;
        const char* Rows;
    };
    // In the last full-join case, a1 passes ON and matches b1 and b1b, so those B rows are not
    // unmatched. a1b fails ON and comes alone. WHERE then keeps only rows with a NULL key on
    // either side.
    const TCase cases[] = {
        {1, nullptr, nullptr, "1|a1|1|b1; 1|a1|1|b1b; 1|a1b|1|b1; 1|a1b|1|b1b"},
        {1, nullptr, "A.V <> 'a1' AND B.V <> 'b1'", "1|a1b|1|b1b"},
        {3, "B.V = 'b1b'", nullptr, "-|an|-|-; 1|a1|1|b1b; 1|a1b|1|b1b; 2|a2|-|-"},
        {3, nullptr, "B.V IS NULL", "-|an|-|-; 2|a2|-|-"},
        {4, nullptr, "A.ID IS NULL", "-|-|-|bn; -|-|3|b3"},
        {5, "A.V = 'a1'", "A.ID IS NULL OR B.ID IS NULL",
            "-|-|-|bn; -|an|-|-; 1|a1b|-|-; 2|a2|-|-; -|-|3|b3"},
        {5, nullptr, "B.V = 'nothing'", ""},
    };
    for (const TCase& c : cases) {
        auto make = [&] {
            auto join = Join(c.Kind, left(), right());
            if (c.On)
                join->SetJoinCondition(Condition(c.On));
            if (c.Where)
                join->AddFilter(Condition(c.Where));
            std::vector<TQTblSelectListItem> all;
            join->SetSelectList(all, false);
            return join;
        };
        // Opened as a cursor: per the comment above ResultRows, the root join reads its rows
        // through its inputs.
        auto streamed = make();
        streamed->Open(true);
        // RecordCount and the positional count must agree in streamed mode too.
        EXPECT_EQ(streamed->RecordCount(), static_cast<int64_t>(streamed->ResultRowCount())) << c.Rows;
        EXPECT_EQ(ResultRows(*streamed), c.Rows) << "join kind " << int(c.Kind);
        // Walking it as a cursor, or copying it into memory afterwards (INSERT ... SELECT),
        // keeps the rows.
        std::string walked;
        for (streamed->First(); !streamed->Eof(); streamed->Next())
            walked += "x";
        // A full cursor walk must visit exactly ResultRowCount rows, and it must leave the rows
        // readable by position afterwards.
        EXPECT_EQ(walked.size(), streamed->ResultRowCount());
        // Copying into memory after streaming must give the same number of rows and the same
        // cells.
        streamed->MaterializeInMemory();
        EXPECT_EQ(streamed->Rows().size(), streamed->ResultRowCount());
        EXPECT_EQ(ResultRows(*streamed), c.Rows);

        auto copied = make();
        // Opened without the cursor flag: the rows are copied into memory first, and the result
        // must match the streamed one.
        copied->Open(false);
        EXPECT_EQ(ResultRows(*copied), c.Rows) << "join kind " << int(c.Kind);
    }
}

// Rows in memory grow a block at a time: a join over many rows (texts, NULL keys, unsorted
// inputs), copied into memory, keeps every cell of every row.
TEST(QTblRelationalAlgebra, JoinOfManyRowsKeepsEveryCell)
{
    std::vector<std::vector<TQTblValue>> left;
    std::vector<std::vector<TQTblValue>> right;
    // 300 left rows. The 10 with i a multiple of 31 (0, 31 ... 279) get a NULL key, and the others
    // get (i * 7) % 40; for example, i = 3 gives key 21.
    for (int i = 0; i < 300; ++i)
        left.push_back({i % 31 == 0 ? N() : I((i * 7) % 40), S(("a" + std::to_string(i)).c_str())});
    // Only odd keys, in descending order: 39, 37 ... 1, which is 20 rows.
    for (int k = 39; k >= 0; k -= 2)
        right.push_back({I(k), S(("b" + std::to_string(k)).c_str())});
    std::string expected;
    // Even keys and NULL keys have no partner and drop out of the inner join. The expected rows
    // run by ascending key, then in left-input order within a key.
    for (int k = 1; k < 40; k += 2) {
        for (int i = 0; i < 300; ++i) {
            if (i % 31 != 0 && (i * 7) % 40 == k)
                expected += (expected.empty() ? "" : "; ") + std::to_string(k) + "|a" + std::to_string(i) + "|"
                    + std::to_string(k) + "|b" + std::to_string(k);
        }
    }
    auto join = Join(1, std::move(left), std::move(right));
    std::vector<TQTblSelectListItem> all;
    join->SetSelectList(all, false);
    // Open(false) copies every joined row into memory, so the copy must span many blocks.
    join->Open(false);
    EXPECT_EQ(ResultRows(*join), expected);
}

TEST(QTblRelationalAlgebra, GroupsFormOneRowPerKey)
{
    auto emp = [] {
        return Table("EMP",
            {{I(2), S("x")}, {I(1), S("y")}, {N(), S("z")}, {I(2), S("w")}, {N(), S("v")}},
            {{"DEPT", sqlInteger}, {"NAME", sqlString}});
    };
    // An empty table name resolves DEPT in the only input.
    const TQTblFields byDept = {{"", "DEPT"}};
    auto grouped = std::make_unique<TQuillAOGroupBy>(emp(), &byDept);
    // Both NULL departments (z, v) form one group, printed first; departments 1 and 2 follow in
    // ascending order.
    EXPECT_EQ(Rows(*grouped, {"DEPT", "COUNT(*)"}), "-|2; 1|1; 2|2");

    auto having = std::make_unique<TQuillAOGroupBy>(emp(), &byDept);
    // COUNT(*) > 1 keeps the NULL group and department 2. MIN(NAME) is 'v' for the NULL group but
    // 'w' for department 2, and 'w' < 'w' is false, so only the NULL group is left, with MAX(NAME)
    // 'z'.
    having->AddFilter(Condition("COUNT(*) > 1 AND MIN(NAME) < 'w'"));
    EXPECT_EQ(Rows(*having, {"DEPT", "MAX(NAME)"}), "-|z");

    // Grouping with no keys over an empty input still gives one row, with a count of 0.
    auto all = std::make_unique<TQuillAOGroupBy>(Table("EMP", {}, {{"DEPT", sqlInteger}}), nullptr);
    EXPECT_EQ(Rows(*all, {"COUNT(*)"}), "0");

    auto plain = std::make_unique<TQuillAOGroupBy>(emp(), nullptr);
    // Without group keys, a plain column next to an aggregate fails.
    EXPECT_EQ(ErrorOf([&] { Rows(*plain, {"NAME", "COUNT(*)"}); }).Code, 49);
    auto notKey = std::make_unique<TQuillAOGroupBy>(emp(), &byDept);
    EXPECT_EQ(ErrorOf([&] { Rows(*notKey, {"DEPT", "NAME"}); }).Message,
        "Field is not included in GROUP BY list. Table name = '', Field name = 'NAME', FieldNo = 1, "
        "Found field name = 'NAME' - Native error: 00049");
    // SELECT * over a grouping fails, since an empty select list reaches the group's own output.
    auto star = std::make_unique<TQuillAOGroupBy>(emp(), &byDept);
    EXPECT_EQ(ErrorOf([&] { Rows(*star); }).Code, 24);
    const TQTblFields unknown = {{"", "NOPE"}};
    // An unknown key field fails while the grouping is built.
    EXPECT_EQ(ErrorOf([&] { TQuillAOGroupBy(emp(), &unknown); }).Message,
        "Invalid field. Table name = '', FieldName = 'NOPE', i = 0, FieldExists = 0 - Native error: 00046");
}

TEST(QTblRelationalAlgebra, SetOperationsPairColumns)
{
    // A holds 2|y twice, and B holds it once, so duplicate handling shows in every case.
    auto a = [] { return AllOf(Table("A", {{I(1), S("x")}, {I(2), S("y")}, {I(2), S("y")}})); };
    auto b = [] { return AllOf(Table("B", {{I(2), S("y")}, {I(3), S("z")}})); };
    struct TCase {
        uint8_t Kind;
        bool Distinct;
        const char* Rows;
    };
    // Kind 0 gives A's rows then B's. Kind 1 keeps every A row that B also has, so both copies of
    // 2|y stay unless distinct. Kind 2 keeps the A rows that B lacks.
    const TCase cases[] = {
        {0, false, "1|x; 2|y; 2|y; 2|y; 3|z"},
        {0, true, "1|x; 2|y; 3|z"},
        {1, false, "2|y; 2|y"},
        {1, true, "2|y"},
        {2, false, "1|x"},
    };
    for (const TCase& c : cases) {
        TQuillAOUnion set(a(), nullptr, c.Distinct, false, c.Kind, b());
        EXPECT_EQ(Rows(set), c.Rows) << int(c.Kind) << c.Distinct;
    }
    // Intersecting with an empty input gives nothing. Taking an empty input away keeps A's
    // duplicates.
    TQuillAOUnion intersectEmpty(a(), nullptr, false, false, 1, AllOf(Table("B", {})));
    EXPECT_EQ(Rows(intersectEmpty), "");
    TQuillAOUnion exceptEmpty(a(), nullptr, false, false, 2, AllOf(Table("B", {})));
    EXPECT_EQ(Rows(exceptEmpty), "1|x; 2|y; 2|y");

    const std::vector<std::string> byV = {"V"};
    // Pairing by the listed name V takes each side's V wherever it stands, here B's first column.
    TQuillAOUnion corresponding(
        a(), &byV, false, true, 0, AllOf(Table("B", {{S("q"), I(9)}}, {{"V", sqlString}, {"ID", sqlInteger}})));
    EXPECT_EQ(Rows(corresponding), "x; y; y; q");

    // Columns pair up to the narrower input; a pair without a common type is left out, and a set
    // with no pair left fails.
    TQuillAOUnion narrower(a(), nullptr, false, false, 0, AllOf(Table("B", {{I(7)}}, {{"ID", sqlInteger}})));
    // B has one column, so only ID is paired and A's V is left out.
    EXPECT_EQ(Rows(narrower), "1; 2; 2; 7");
    // A memo column pairs with a string column, and distinct still keeps m and n apart.
    TQuillAOUnion memoWithText(AllOf(Table("A", {{I(1), S("m")}}, {{"ID", sqlInteger}, {"M", sqlMemo}})), nullptr,
        true, false, 0, AllOf(Table("B", {{I(1), S("n")}}, {{"ID", sqlInteger}, {"M", sqlString}})));
    EXPECT_EQ(Rows(memoWithText), "1|m; 1|n");
    EXPECT_EQ(ErrorOf([&] {
        // A Boolean column and a date column have no common type, and no other pair is left, so
        // building the set fails.
        TQuillAOUnion(AllOf(Table("A", {}, {{"B", sqlBoolean}})), nullptr, false, false, 0,
            AllOf(Table("B", {}, {{"D", sqlDate}})));
    }).Code,
        36);
}

// Memo, BLOB and byte-string columns are kept and compared: rows that differ only there are
// different rows.
TEST(QTblRelationalAlgebra, SetOperationsCompareMemoAndBlobColumns)
{
    // Runs the same cases for each of the three column types that hold arbitrary bytes.
    for (const uint8_t type : {sqlMemo, sqlBlob, sqlBytes}) {
        auto side = [type](const char* name, std::vector<const char*> values) {
            std::vector<std::vector<TQTblValue>> rows;
            for (const char* value : values)
                rows.push_back({I(1), Bytes(type, value)});
            return AllOf(Table(name, std::move(rows), {{"ID", sqlInteger}, {"X", type}}));
        };
        struct TCase {
            uint8_t Kind;
            bool Distinct;
            const char* Rows;
        };
        // "ab" and "abc" share a prefix but are different rows. Distinct union keeps each value's
        // first appearance, intersection keeps only ab, and except keeps every A row B lacks,
        // duplicates included.
        const TCase cases[] = {
            {0, true, "1|b; 1|ab; 1|abc; 1|c"},
            {1, false, "1|ab"},
            {2, false, "1|abc; 1|b; 1|b"},
        };
        for (const TCase& c : cases) {
            TQuillAOUnion set(side("A", {"b", "ab", "b", "abc"}), nullptr, c.Distinct, false, c.Kind,
                side("B", {"ab", "c"}));
            EXPECT_EQ(Rows(set), c.Rows) << int(type) << " " << int(c.Kind);
        }
    }
}

TEST(QTblRelationalAlgebra, RootAppliesDistinctOrderAndTop)
{
    auto rows = [] {
        return std::vector<std::vector<TQTblValue>> {{I(5), S("e")}, {I(1), S("a")}, {I(4), S("d")}, {I(1), S("a")},
            {I(3), S("c")}, {I(2), S("b")}, {N(), S("n")}};
    };
    struct TCase {
        int32_t First;
        int32_t Count;
        bool Distinct;
        bool Ordered;
        const char* Rows;
    };
    // First is a 1-based starting row and Count a number of rows, with -1 meaning no limit;
    // distinct and ordering apply before the limits. Distinct rows are 5e, 1a, 4d, 3c, 2b, n, so
    // from row 2, three rows are 1a, 4d, 3c. Sorted distinct rows put the NULL first, so rows 3
    // and 4 are 2b and 3c.
    const TCase cases[] = {
        {-1, 2, false, false, "5|e; 1|a"},
        {2, 3, false, false, "1|a; 4|d; 1|a"},
        {2, 3, true, false, "1|a; 4|d; 3|c"},
        {3, 2, false, true, "1|a; 2|b"},
        {3, 2, true, true, "2|b; 3|c"},
        {-1, 0, false, true, ""},
        {-1, -1, true, true, "-|n; 1|a; 2|b; 3|c; 4|d; 5|e"},
    };
    for (const TCase& c : cases) {
        TQuillAOTableExpr root(Table("T", rows()));
        root.SetRowLimits(c.First, c.Count);
        if (c.Ordered)
            root.SetOrderBy({"ID"}, {});
        EXPECT_EQ(Rows(root, {"ID", "V"}, c.Distinct), c.Rows)
            << c.First << "," << c.Count << " distinct " << c.Distinct << " ordered " << c.Ordered;
    }
    TQuillAOTableExpr descending(Table("T", rows()));
    // The second list names the columns that sort descending; here that puts the NULL in V first.
    descending.SetOrderBy({"V"}, {"V"});
    EXPECT_EQ(Rows(descending, {"V"}), "n; e; d; c; b; a; a");

    TQuillAOTableExpr notBoolean(Table("T", rows()));
    notBoolean.AddFilter(Condition("ID = 1"));
    // The filter is built as a Boolean condition and then given a numeric root, so opening fails.
    notBoolean.Filter()->SetRoot(ParseValue("ID + 1").Expression->TakeRoot());
    EXPECT_EQ(ErrorOf([&] { Rows(notBoolean); }).Message,
        "Filter expression should be Boolean. Filter type = 3 - Native error: 00047");

    TQuillAOTableExpr unknown(Table("T", rows()));
    EXPECT_EQ(ErrorOf([&] { Rows(unknown, {"NOPE"}); }).Message, "Field 'NOPE' not found - Native error: 00033");

    // Reading a field of a root that was never opened fails.
    TQuillAOTableExpr hidden(Table("T", rows()));
    EXPECT_EQ(ErrorOf([&] {
        TQTblValue value;
        hidden.GetFieldValue(value, 0, false, false);
    }).Code,
        16);
}

// ORDER BY over two numeric columns: rows already in order stay, rows out of order anywhere
// (in the second key only, in the last row, a NULL after values) are sorted, equal keys keep
// their order.
TEST(QTblRelationalAlgebra, OrderByNumbersSortsWhateverIsOutOfPlace)
{
    // A float cell.
    auto F = [](double d) {
        TQTblValue v;
        v.SetFloat(d);
        return v;
    };
    const std::vector<TTestTable::TColumn> columns = {{"A", sqlInteger}, {"B", sqlFloat}, {"V", sqlString}};
    struct TCase {
        std::vector<std::vector<TQTblValue>> Rows;
        std::vector<std::string> Descending;
        const char* Expected;
    };
    std::vector<TCase> cases;
    // Already in order, so the rows stay.
    cases.push_back({{{I(1), F(1.5), S("p")}, {I(1), F(2.5), S("q")}, {I(2), F(0.5), S("r")}}, {}, "p; q; r"});
    // Only the second key is out of order: p and q swap.
    cases.push_back({{{I(1), F(2.5), S("p")}, {I(1), F(1.5), S("q")}, {I(2), F(0.5), S("r")}}, {}, "q; p; r"});
    // Only the last row is out of place, and it moves to the front.
    cases.push_back({{{I(1), F(1), S("p")}, {I(2), F(1), S("q")}, {I(3), F(1), S("r")}, {I(0), F(1), S("s")}}, {},
        "s; p; q; r"});
    // The NULL in A comes after a value in the input but sorts first.
    cases.push_back({{{I(1), F(1), S("p")}, {N(), F(1), S("q")}}, {}, "q; p"});
    // Equal keys keep their input order: q before s, and p before r.
    cases.push_back({{{I(2), F(1), S("p")}, {I(1), F(1), S("q")}, {I(2), F(1), S("r")}, {I(1), F(1), S("s")}}, {},
        "q; s; p; r"});
    // B descending puts q (3) before p (1) within A = 1, while A stays ascending.
    cases.push_back({{{I(1), F(1), S("p")}, {I(1), F(3), S("q")}, {I(2), F(2), S("r")}}, {"B"}, "q; p; r"});
    cases.push_back({{{I(2), F(1), S("p")}, {I(1), F(1), S("q")}}, {"A"}, "p; q"});
    for (size_t i = 0; i < cases.size(); ++i) {
        TQuillAOTableExpr root(std::make_unique<TTestTable>("T", "", columns, std::move(cases[i].Rows)));
        root.SetOrderBy({"A", "B"}, cases[i].Descending);
        // V of each row, the columns sorted on shown behind it.
        std::string names;
        const std::string rows = Rows(root, {"V", "A", "B"});
        // Takes V's one letter at the start of each row. After the last row, find returns npos and
        // npos + 2 wraps to 1. No real row start can be 1, since a row start follows "; " and so
        // is at least 3, so this ends the loop.
        for (size_t at = 0; at != std::string::npos + 2; at = rows.find("; ", at) + 2)
            names += (names.empty() ? "" : "; ") + rows.substr(at, 1);
        EXPECT_EQ(names, cases[i].Expected) << "case " << i << ": " << rows;
    }
}

TEST(QTblRelationalAlgebra, TableAliasesMustDiffer)
{
    auto left = std::make_unique<TTestTable>("A", "x", std::vector<TTestTable::TColumn> {{"ID", sqlInteger}},
        std::vector<std::vector<TQTblValue>> {});
    auto right = std::make_unique<TTestTable>("B", "X", std::vector<TTestTable::TColumn> {{"ID", sqlInteger}},
        std::vector<std::vector<TQTblValue>> {});
    // The two leaves' aliases differ only in case.
    TQuillAOJoin join(std::move(left), nullptr, nullptr, false, 0, std::move(right));
    // The check rejects x and X as the same alias, naming the first.
    EXPECT_EQ(ErrorOf([&] { CheckTableAliases(join); }).Message,
        "Duplicate table pseudonym 'x' - Native error: 01093");
}

} // namespace
