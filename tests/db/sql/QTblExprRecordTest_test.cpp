// WHERE conditions compiled for a table's records: every compiled shape gives the rows the
// expression tree gives (TRUE, and through NOT also FALSE against NULL) and the same errors,
// and a condition that runs a sub-query never tests a record the sub-query can move.
#include "SqlDatabase.h"
#include "SqlTestSupport.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblExprRecordTest.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace quill;
using namespace sqltest;

namespace {

// The columns of an open table, as the table operator of a statement binds them.
class TTableColumns : public TQTblColumnSource {
public:
    explicit TTableColumns(TQuillTable& table)
        : FTable(table)
    {
    }
    int32_t FindFields(std::string_view name, std::string_view, bool, std::vector<int32_t>* result, bool) override
    {
        int32_t found = 0;
        const platform::TFieldDefs& defs = FTable.FieldDefs();
        for (int i = 0; i < defs.Count(); ++i) {
            if (platform::SameText(defs[i].Name(), name)) {
                ++found;
                if (result)
                    result->push_back(i);
            }
        }
        return found;
    }
    std::string GetFieldName(int32_t index, bool) override { return FTable.FieldDefs()[index].Name(); }
    void GetFieldValue(TQTblValue&, int32_t, bool, bool) override { throw std::logic_error("not a row source"); }
    int32_t GetFieldSize(int32_t index) override { return FTable.FieldDefs()[index].Size(); }
    uint8_t GetFieldType(int32_t index) override { return static_cast<uint8_t>(FTable.FieldDefs()[index].DataType()); }
    int32_t LastAutoInc(const std::string&, const std::string&, bool) override { return 0; }
    TQTblColumnSource* InputSource(int) const override { return nullptr; }
    bool IsOuterJoin() const override { return false; }
    bool IsGrouping() const override { return false; }
    void AddFilter(std::unique_ptr<TQTblExpression>) override { throw std::logic_error("no operator tree"); }

private:
    TQuillTable& FTable;
};

// The condition evaluated as a tree on a copy of each record.
class TTreeFilter : public TQTblSQLFilter {
public:
    using TQTblSQLFilter::TQTblSQLFilter;
    bool BeginPass(TQuillDataset&) override { return false; }
    int TestRecord(TQuillDataset& dataset, const uint8_t* record, int32_t errorCode) override
    {
        return TQuillSQLFilter::TestRecord(dataset, record, errorCode);
    }
};

// The K values of the records the filter shows, or the error its pass raised.
std::string Visible(TQuillTable& table, TQuillSQLFilter& filter)
{
    std::string out;
    const TError error = ErrorOf([&] {
        table.BeginVisibleRecordsUpdate();
        table.SetFilterExpression(&filter);
        table.EndVisibleRecordsUpdate(true);
        for (table.First(); !table.Eof(); table.Next())
            out += (out.empty() ? "" : ",") + table.FieldByName("K").AsString();
    });
    table.BeginVisibleRecordsUpdate();
    table.SetFilterExpression(nullptr);
    table.EndVisibleRecordsUpdate(true);
    if (error.Code != 0 || error.Message != "<no exception>")
        return "error " + std::to_string(error.Code) + ": " + error.Message;
    return out;
}

class QTblExprRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDb.Exec("CREATE TABLE mix (K INTEGER, N INTEGER, S SMALLINT, W WORD, L LARGEINT, F FLOAT, "
                 "T STRING(6), D DATE, TM TIME, DT DATETIME, M MEMO);"
                 "INSERT INTO mix VALUES (1, 0, 0, 0, 0, 0, 'abc', TODATE('10.03.2024', 'DD.MM.YYYY'), "
                 "'08:30:00', '10.03.2024 08:30:00', 'memo');"
                 "INSERT INTO mix VALUES (2, -2147483648, -32768, 65535, 9007199254740993, 900, 'ABC', "
                 "TODATE('01.01.1900', 'DD.MM.YYYY'), '00:00:00', '31.12.1899 23:59:59', NULL);"
                 "INSERT INTO mix VALUES (3, 2147483647, 32767, 1, -9007199254740992, 900.5, 'Abc', "
                 "TODATE('29.02.2024', 'DD.MM.YYYY'), '23:59:59', '10.03.2024 08:30:01', NULL);"
                 "INSERT INTO mix (K, T) VALUES (4, '');"
                 "INSERT INTO mix VALUES (5, 5, 1, 2, 9007199254740992, -1.5E300, 'abd', "
                 "TODATE('09.03.2024', 'DD.MM.YYYY'), '12:00:00', '09.03.2024 23:59:59', NULL);"
                 "INSERT INTO mix VALUES (6, -1, -1, 65534, -1, 1E-300, 'b', NULL, NULL, NULL, NULL);"
                 "INSERT INTO mix VALUES (7, 900, 900, 900, 900, 899.9999999, 'äbc', "
                 "TODATE('31.12.9999', 'DD.MM.YYYY'), '00:00:01', '02.01.1753 00:00:00', NULL)");
        FTable = FDb.Test().Table("mix");
        FTable->Open();
        FColumns = std::make_unique<TTableColumns>(*FTable);
    }
    void TearDown() override
    {
        if (FTable)
            FTable->Close();
    }

    TSqlDatabase FDb;
    std::unique_ptr<TQuillTable> FTable;
    std::unique_ptr<TTableColumns> FColumns;
};

TEST_F(QTblExprRecordTest, CompiledShapesGiveTheTreesRows)
{
    struct TCase {
        const char* Condition;
        bool Native; // compiles at least one native step
    };
    const TCase cases[] = {
        // Integers against integer and float constants, either side, at the type bounds.
        {"N > 5", true},
        {"N = -2147483648", true},
        {"2147483647 <= N", true},
        {"N <> 0", true},
        {"S < 3.5", true},
        {"S >= -32768", true},
        {"W > 65534", true},
        {"W = -1", true},
        {"L > 9007199254740992", true},
        {"L = 9007199254740992.0", true},
        {"-1 >= L", true},
        // Floats.
        {"F > 900", true},
        {"F = 0", true},
        {"F <= 0", true},
        {"900 < F", true},
        {"F < 900.0", true},
        {"F <> 1E-300", true},
        // Texts: case differences and the collation, the constant on either side.
        {"T = 'abc'", true},
        {"T > 'ABC'", true},
        {"T < 'Abc'", true},
        {"'abc' < T", true},
        {"T <> 'Abc'", true},
        {"T >= 'b'", true},
        {"T = ''", true},
        {"T > NULL", true},
        // Dates, times and time stamps against text constants converted once.
        {"D > '09.03.2024'", true},
        {"D <= '01.01.1900'", true},
        {"'10.03.2024' = D", true},
        {"TM >= '12:00:00'", true},
        {"TM < '00:00:01'", true},
        {"DT > '10.03.2024 08:30:00'", true},
        {"DT < '01.01.1900'", true},
        // IS NULL, BETWEEN and IN lists, with NULL bounds and items.
        {"T IS NULL", true},
        {"D IS NOT NULL", true},
        {"DT IS NULL", true},
        {"M IS NULL", false},
        {"F BETWEEN 0 AND 900", true},
        {"N NOT BETWEEN -1 AND 5", true},
        {"N BETWEEN NULL AND 5", true},
        {"N NOT BETWEEN 0 AND NULL", true},
        {"T BETWEEN 'ABC' AND 'abd'", true},
        {"D BETWEEN '01.01.2024' AND '31.12.2024'", true},
        {"N IN (0, 5, 900)", true},
        {"N IN (1, NULL)", true},
        {"N NOT IN (1, NULL)", true},
        {"N NOT IN (0, 5)", true},
        {"F IN (900.5, 0)", true},
        {"T IN ('ABC', 'b')", true},
        {"T NOT IN ('abc', NULL)", true},
        // NOT, AND and OR with NULL operands, and parts kept as tree nodes.
        {"N > 0 AND T IS NULL", true},
        // ANDs of integer comparisons alone, with NULL fields and constants on either side.
        {"N > -5 AND S < 900 AND 1 <= W", true},
        {"S = 1 AND W < 3", true},
        {"N <> 5 AND 0 < L", true},
        {"N > 0 AND L = NULL", true},
        {"F > 900 OR N IS NULL", true},
        {"NOT (N > 0 OR T = 'abc')", true},
        {"N > 0 AND NOT (F < 1 OR D IS NULL)", true},
        {"N > 0 AND UPPER(T) = 'ABC'", true},
        {"T LIKE 'a%' OR F > 1", true},
        {"N + 1 > 5", false},
        {"N = S OR W = 1", true},
        {"N IN (0, N)", false},
        {"D > DT", false},
        // The tree's conversion errors stay the tree's.
        {"D > 'no date'", false},
        {"N > 0 AND T > 5", true},
        {"N > 'x'", false},
    };
    for (const TCase& c : cases) {
        for (const std::string& text : {std::string(c.Condition), "NOT (" + std::string(c.Condition) + ")"}) {
            SCOPED_TRACE(text);
            TParsed parsed = ParseCondition(text);
            parsed.Expression->Bind(FColumns.get());
            TQTblRecordTest test;
            test.Compile(parsed.Expression->Root(), FTable->DataManager()->Layout());
            EXPECT_EQ(test.NativeStepCount() > 0, c.Native);
            TTreeFilter tree(*parsed.Expression);
            TQTblSQLFilter compiled(*parsed.Expression);
            const std::string expected = Visible(*FTable, tree);
            EXPECT_EQ(Visible(*FTable, compiled), expected);
        }
    }
}

TEST_F(QTblExprRecordTest, ReadsItsConstantsAgainAtEachPass)
{
    TParsed parsed = ParseCondition("N >= 5");
    parsed.Expression->Bind(FColumns.get());
    TQTblSQLFilter filter(*parsed.Expression);
    EXPECT_EQ(Visible(*FTable, filter), "3,5,7");
    // A statement run again with a new parameter value holds a new constant.
    TQTblValue limit;
    limit.SetInteger(900);
    parsed.Expression->Root()->Children()[1] = std::make_unique<TQTblExprNodeConst>(limit);
    EXPECT_EQ(Visible(*FTable, filter), "3,7");
}

// A pass tests records in the order of the active index, which jumps between the pages of the
// table's cache.
TEST(QTblExprRecordPages, TestsRecordsInIndexOrderAcrossCachePages)
{
    TSqlDatabase db;
    db.Exec("CREATE TABLE runs (K INTEGER, N INTEGER); CREATE INDEX ByN ON runs (N)");
    constexpr int Rows = 1000;
    std::string inserts;
    std::vector<std::pair<int, int>> expected; // (N, K) of the rows that pass
    for (int k = 1; k <= Rows; ++k) {
        const int n = (k * 7919) % Rows;
        inserts += "INSERT INTO runs VALUES (" + std::to_string(k) + ", " + std::to_string(n) + ");";
        if (k % 3 != 0 && n < 800)
            expected.emplace_back(n, k);
    }
    db.Exec(inserts);
    std::sort(expected.begin(), expected.end());
    std::string rows;
    for (const auto& [n, k] : expected)
        rows += (rows.empty() ? "" : ",") + std::to_string(k);
    auto table = db.Test().Table("runs");
    table->SetIndexName("ByN");
    table->Open();
    TTableColumns columns(*table);
    TParsed parsed = ParseCondition("K NOT IN (3, 6) AND N < 800 AND NOT (K - 3 * (K / 3) = 0)");
    parsed.Expression->Bind(&columns);
    TQTblSQLFilter filter(*parsed.Expression);
    EXPECT_EQ(Visible(*table, filter), rows);
    table->Close();
}

// A sub-query on the table being filtered reads the table through the same page cache. Without
// the cache a table keeps a few pages of one record each, and the sub-query's reads reuse the
// page of the record under test: a condition that read that record where it lies would see
// another record's fields after the sub-query ran.
TEST(QTblExprRecordCopy, ASubQueryOnTheSameTableCannotMoveTheRecordUnderTest)
{
    TSqlDatabase db;
    db.Exec("CREATE TABLE big (K INTEGER, N INTEGER)");
    std::string inserts;
    for (int i = 1; i <= 80; ++i)
        inserts += "INSERT INTO big VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ");";
    db.Exec(inserts);
    auto table = db.Test().Table("big");
    table->SetCacheEnabled(false);
    table->Open();
    TTableColumns columns(*table);
    for (const char* condition : {"80 = (SELECT COUNT(N) FROM big WHERE N > 0) AND N = 1",
             "N IN (SELECT N FROM big WHERE N > 0) AND N = 1"}) {
        SCOPED_TRACE(condition);
        TParsed parsed = ParseCondition(condition);
        parsed.Expression->Bind(&columns);
        TQTblSQLFilter filter(*parsed.Expression);
        EXPECT_EQ(Visible(*table, filter), "1");
    }
    table->Close();
}

} // namespace
