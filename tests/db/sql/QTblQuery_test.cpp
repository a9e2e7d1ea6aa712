// The query component: Open against ExecSQL, parameters, RowsAffected, a live cursor on one
// stored table against a temporary result, master parameters, and the station's order queries.
#include "SqlDatabase.h"
#include "SqlTestSupport.h"

#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblRecordCache.h"
#include "db/tables/QuillTable.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace quill;
using namespace sqltest;

namespace {

class QTblQueryTest : public ::testing::Test {
protected:
    void SetUp() override { FDb.CreateStation(); }

    bool TableExists(const std::string& name)
    {
        auto table = FDb.Test().Table(name);
        return table->Exists();
    }

    TSqlDatabase FDb;
};

TEST_F(QTblQueryTest, OpenShowsTheLastStatementExecSQLOnlyRuns)
{
    auto query = FDb.Query("DELETE FROM vals WHERE Pakey = 2; SELECT COUNT(*) FROM vals");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "5");
    query->Close();

    // The statements run before the result is looked for.
    auto remove = FDb.Query("SELECT * FROM orders; DELETE FROM vals WHERE Pakey = 1");
    const TError error = ErrorOf([&] { remove->Open(); });
    EXPECT_EQ(error.Message, "Error creating cursor handle. Try to use ExecSQL instead of Open method - Native error: 01088");
    EXPECT_FALSE(remove->Active());
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM vals"), "0");

    auto select = FDb.Query("SELECT * FROM orders");
    select->ExecSQL();
    EXPECT_FALSE(select->Active());
}

TEST_F(QTblQueryTest, RowsAffectedCountsTheChangedRows)
{
    auto query = FDb.Query("UPDATE shots SET Valid = 0 WHERE Pakey = 1");
    EXPECT_EQ(query->RowsAffected(), -1);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 3);
    query->SetSQL("UPDATE shots SET Valid = 1 WHERE Pakey = 99");
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 0);
    query->SetSQL("INSERT INTO shots SELECT * FROM shots WHERE Pakey = 1");
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 3);
    query->SetSQL("DELETE FROM shots WHERE Pakey = 1");
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 6);
}

TEST_F(QTblQueryTest, ParametersAreValuesNeverText)
{
    auto query = FDb.Query("SELECT ID FROM orders WHERE ID = :A OR Pakey = :B");
    ASSERT_EQ(query->Params().Count(), 2);
    EXPECT_EQ(query->Params()[0].Name(), "A");
    query->ParamByName("A").SetAsString("x' OR '1'='1");
    query->ParamByName("B").SetAsInteger(2);
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "B-2");
    query->Close();

    // A new text keeps the values of the parameters that keep their names.
    query->SetSQL("SELECT ID FROM orders WHERE Pakey = :B");
    ASSERT_EQ(query->Params().Count(), 1);
    EXPECT_EQ(query->ParamByName("B").AsInteger(), 2);
    query->SetParamCheck(false);
    query->SetSQL("SELECT ID FROM orders WHERE Created = :D");
    EXPECT_EQ(query->Params().Count(), 1);
    // A text without parameters leaves none.
    query->SetParamCheck(true);
    query->SetSQL("SELECT ID FROM orders WHERE Pakey = 2");
    EXPECT_EQ(query->Params().Count(), 0);

    auto dated = FDb.Query("SELECT ID FROM orders WHERE Created = :D; ");
    dated->ParamByName("D").SetAsDate(platform::EncodeDate(2024, 3, 10));
    dated->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*dated), "A-1");
    dated->Close();

    // A BLOB parameter stores its bytes as they are.
    auto blob = FDb.Query("INSERT INTO orders (ID, Notes) VALUES ('E-5', :N)");
    blob->ParamByName("N").SetAsMemo("$Blob$Marker$N and more");
    blob->ExecSQL();
    EXPECT_EQ(FDb.Rows("SELECT Notes FROM orders WHERE ID = 'E-5'"), "$Blob$Marker$N and more");

    auto missing = FDb.Query("SELECT ID FROM orders WHERE Pakey = :P");
    missing->SetParamCheck(false);
    missing->SetSQL("SELECT ID FROM orders WHERE Pakey = :Q");
    EXPECT_EQ(ErrorOf([&] { missing->Open(); }).Code, 1097);
}

// A value of another type sets the parameter's type: a 64-bit value given after SetAsInteger
// is bound as such.
TEST_F(QTblQueryTest, ANewValueSetsTheParametersType)
{
    auto query = FDb.Query("SELECT ID FROM orders WHERE Pakey = :B OR Pakey > :L");
    query->ParamByName("B").SetAsInteger(2);
    query->ParamByName("L").SetAsInteger(1);
    query->ParamByName("L").SetValue(platform::Variant(5000000000LL));
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "B-2");
}

TEST_F(QTblQueryTest, ReopenBindsTheCurrentParametersAndText)
{
    auto query = FDb.Query("SELECT ID FROM orders WHERE Pakey = :P");
    struct Case {
        std::function<void(platform::TParam&)> Set;
        std::string Rows;
    };
    const std::vector<Case> cases = {
        {[](platform::TParam& p) { p.SetAsInteger(1); }, "A-1"},
        {[](platform::TParam& p) { p.SetAsInteger(3); }, "c-3"},
        {[](platform::TParam& p) { p.SetAsFloat(2.0); }, "B-2"},
        {[](platform::TParam& p) { p.SetAsLargeInt(4); }, "D-4"},
        {[](platform::TParam& p) { p.Clear(); }, ""},
        {[](platform::TParam& p) { p.SetAsInteger(2); }, "B-2"},
    };
    for (const Case& c : cases) {
        c.Set(query->ParamByName("P"));
        query->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*query), c.Rows);
        query->Close();
    }
    // Text of the same length, other meaning.
    query->SetSQL("SELECT ID FROM orders WHERE Pakey > :P");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "c-3; D-4");
    query->Close();

    // A parameter fault before a fault of the text is the one reported, on every run.
    query->SetParamCheck(false);
    query->SetSQL("SELECT ID FROM orders WHERE Pakey = :Q AND ID = 'open");
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(ErrorOf([&] { query->Open(); }).Message, "Parameter 'Q' not found at line 1, column 37 - Native error: 01097");
    query->SetSQL("SELECT ID FROM orders WHERE ID = 'open AND Pakey = :Q");
    EXPECT_EQ(ErrorOf([&] { query->Open(); }).Code, 3);

    // A fault of a parameter's value leaves the kept text usable.
    query->SetParamCheck(true);
    query->SetSQL("UPDATE orders SET Status = 7 WHERE Pakey = :P");
    query->ParamByName("P").SetAsInteger(4);
    query->ParamByName("P").SetDataType(platform::ftGuid);
    EXPECT_EQ(ErrorOf([&] { query->ExecSQL(); }).Code, 1097);
    query->ParamByName("P").SetAsInteger(4);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 1);
    EXPECT_EQ(FDb.Rows("SELECT ID FROM orders WHERE Status = 7"), "D-4");
}

TEST_F(QTblQueryTest, ReopenSeesTheTableAsItIsNow)
{
    // A query reopened with new values runs its statement again: whatever happened to the
    // table in between (rows, indexes, the table made anew, other columns) shows, and the
    // closed query holds nothing that keeps the table from being dropped.
    auto query = FDb.Query("SELECT Nr, Wert FROM vals WHERE Pakey = :P AND Schuss = :S");
    struct Case {
        const char* Between;
        int32_t P;
        int32_t S;
        const char* Rows;
    };
    const std::vector<Case> cases = {
        {"", 1, 1, "1|1.5; 2|2"},
        {"", 1, 2, "1|3.5; 2|4"},
        {"INSERT INTO vals VALUES (1, 2, 3, 'X', 7, 1)", 1, 2, "1|3.5; 2|4; 3|7"},
        {"DELETE FROM vals WHERE Pakey = 1 AND Schuss = 2 AND Nr = 1", 1, 2, "2|4; 3|7"},
        {"UPDATE vals SET Schuss = 9 WHERE Nr = 3", 1, 2, "2|4"},
        {"DROP INDEX vals.Pakey_Nr", 1, 1, "1|1.5; 2|2"},
        {"CREATE INDEX Pakey_Nr ON vals (Pakey, Schuss, Nr)", 2, 1, "1|5.5"},
        {"CREATE INDEX ByWert ON vals (Wert)", 1, 9, "3|7"},
        {"DROP TABLE vals; CREATE TABLE vals (Pakey INTEGER, Schuss INTEGER, Nr INTEGER, Name STRING(20), "
         "Wert FLOAT, Valid SMALLINT); INSERT INTO vals VALUES (1, 1, 5, 'Q', 8, 1)",
            1, 1, "5|8"},
        {"DROP TABLE vals; CREATE TABLE vals (Wert STRING(10), Nr INTEGER, Schuss INTEGER, Pakey INTEGER); "
         "INSERT INTO vals VALUES ('abc', 4, 1, 1); INSERT INTO vals VALUES ('def', 6, 2, 1)",
            1, 1, "4|abc"},
        {"", 1, 2, "6|def"},
    };
    for (const Case& c : cases) {
        if (*c.Between != 0)
            FDb.Exec(c.Between);
        query->ParamByName("P").SetAsInteger(c.P);
        query->ParamByName("S").SetAsInteger(c.S);
        query->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*query), c.Rows) << c.Between;
        EXPECT_EQ(TSqlDatabase::Names(*query), "Nr,Wert");
        query->Close();
        // A new query of the same text, which reads no characters, sees the same.
        auto other = FDb.Query(query->SQL());
        other->SetParams(query->Params());
        other->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*other), c.Rows) << c.Between;
    }

    // A table gone is the error a new query reports; back again, the query runs.
    FDb.Exec("DROP TABLE vals");
    const TError kept = ErrorOf([&] { query->Open(); });
    auto fresh = FDb.Query(query->SQL());
    fresh->SetParams(query->Params());
    const TError first = ErrorOf([&] { fresh->Open(); });
    EXPECT_NE(kept.Code, 0);
    EXPECT_EQ(kept.Code, first.Code);
    EXPECT_EQ(kept.Message, first.Message);
    FDb.Exec("CREATE TABLE vals (Pakey INTEGER, Schuss INTEGER, Nr INTEGER, Wert FLOAT); "
             "INSERT INTO vals VALUES (1, 2, 3, 4.5)");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "3|4.5");
    query->Close();

    // The database closed and opened again between two opens.
    FDb.Test().Database().Close();
    FDb.Test().Database().Open();
    FDb.Exec("INSERT INTO vals VALUES (1, 2, 4, 5.5)");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "3|4.5; 4|5.5");
    query->Close();
}

TEST_F(QTblQueryTest, ReopenKeepsTheMeaningOfEveryParameter)
{
    // Parameters that change type, become NULL or stand where no plain value can be taken
    // (TOP, a sub-query) give what a new query with the same values gives.
    struct Case {
        const char* SQL;
        std::function<void(platform::TParams&)> Set;
        const char* Rows;
    };
    auto integer = [](const char* name, int32_t value) {
        return [=](platform::TParams& p) { p.ParamByName(name).SetAsInteger(value); };
    };
    const char* byKey = "SELECT Schuss, Kennung FROM shots WHERE Pakey = :P ORDER BY Schuss";
    const std::vector<Case> cases = {
        {byKey, integer("P", 1), "1|K1; 2|K2; 3|K3"},
        {byKey, integer("P", 2), "1|L1"},
        {byKey, [](platform::TParams& p) { p.ParamByName("P").SetAsFloat(1.0); }, "1|K1; 2|K2; 3|K3"},
        {byKey, [](platform::TParams& p) { p.ParamByName("P").SetAsFloat(1.5); }, ""},
        {byKey, [](platform::TParams& p) { p.ParamByName("P").SetAsString("5"); }, "1|X1"},
        {byKey, [](platform::TParams& p) { p.ParamByName("P").Clear(); }, ""},
        {byKey, integer("P", 5), "1|X1"},
        {"SELECT Schuss FROM shots WHERE Pakey = :P AND Schuss BETWEEN :A AND :B",
            [](platform::TParams& p) {
                p.ParamByName("P").SetAsInteger(1);
                p.ParamByName("A").SetAsInteger(2);
                p.ParamByName("B").SetAsInteger(3);
            },
            "2; 3"},
        {"SELECT Schuss FROM shots WHERE Pakey = :P AND Schuss BETWEEN :A AND :B",
            [](platform::TParams& p) { p.ParamByName("A").SetAsInteger(1); p.ParamByName("B").SetAsInteger(1); },
            "1"},
        {"SELECT Kennung FROM shots WHERE Kennung LIKE :K OR Kennung = :K", [](platform::TParams& p) {
             p.ParamByName("K").SetAsString("K%"); }, "K1; K2; K3"},
        {"SELECT Kennung FROM shots WHERE Kennung LIKE :K OR Kennung = :K", [](platform::TParams& p) {
             p.ParamByName("K").SetAsString("L1"); }, "L1"},
        {"SELECT TOP :N Schuss FROM shots WHERE Pakey = 1 ORDER BY Schuss", integer("N", 2), "1; 2"},
        {"SELECT TOP :N Schuss FROM shots WHERE Pakey = 1 ORDER BY Schuss", integer("N", 1), "1"},
        {"SELECT Schuss FROM shots WHERE Pakey IN (SELECT Pakey FROM orders WHERE ID = :I)", [](platform::TParams& p) {
             p.ParamByName("I").SetAsString("A-1"); }, "1; 2; 3"},
        {"SELECT Schuss FROM shots WHERE Pakey IN (SELECT Pakey FROM orders WHERE ID = :I)", [](platform::TParams& p) {
             p.ParamByName("I").SetAsString("B-2"); }, "1"},
    };
    auto query = FDb.Query("");
    for (const Case& c : cases) {
        query->SetSQL(c.SQL);
        c.Set(query->Params());
        query->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*query), c.Rows) << c.SQL;
        query->Close();
        auto fresh = FDb.Query(c.SQL);
        fresh->SetParams(query->Params());
        fresh->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*fresh), c.Rows) << c.SQL;
    }
}

// A Date, Time or DateTime parameter that stands for no calendar date (NaN, a day after
// 31.12.9999 or before 1.1.0001) is refused where it is bound, by every kind of statement and
// by a reopen through the kept plan; the stored values stay as they were.
TEST_F(QTblQueryTest, ADateParameterThatIsNoCalendarDateIsRefused)
{
    FDb.Exec("CREATE TABLE t (id INTEGER, d DATE, tm TIME, dt DATETIME);"
             "INSERT INTO t VALUES (1, TODATE('10.03.2024', 'DD.MM.YYYY'), TODATE('12:30', 'HH24:NN'), "
             "TODATE('10.03.2024 08:15', 'DD.MM.YYYY HH24:NN'))");
    const char* const stored = "1|10.03.2024|12:30:00|10.03.2024 08:15:00";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<const char*, std::function<void(platform::TParam&)>>> values = {
        {"Date after 31.12.9999", [](platform::TParam& p) { p.SetAsDate(3000000); }},
        {"Date before 1.1.0001", [](platform::TParam& p) { p.SetAsDate(-700000); }},
        {"DateTime NaN", [=](platform::TParam& p) { p.SetAsDateTime(nan); }},
        {"Time NaN", [=](platform::TParam& p) { p.SetAsTime(nan); }},
    };
    const char* const statements[] = {
        "SELECT MONTHNAME(:p) FROM t",
        "SELECT DAYNAME(:p), YEAR(:p), CAST(:p AS STRING) FROM t",
        "SELECT id FROM t WHERE d < :p",
        "SELECT id FROM t WHERE id IN (SELECT id FROM t WHERE dt < :p)",
        "UPDATE t SET d = :p WHERE id = 1",
        "UPDATE t SET tm = :p, dt = :p WHERE id = 1",
        "INSERT INTO t (id, d, tm, dt) VALUES (2, :p, :p, :p)",
        "DELETE FROM t WHERE dt <> :p",
    };
    for (const auto& [what, set] : values) {
        for (const char* sql : statements) {
            auto query = FDb.Query(sql);
            set(query->ParamByName("p"));
            const TError error = ErrorOf([&] { query->ExecSQL(); });
            EXPECT_EQ(error.Code, 1097) << what << ": " << sql << ": " << error.Message;
            EXPECT_NE(error.Message.find("Invalid date value for parameter 'p'"), std::string::npos) << error.Message;
        }
        EXPECT_EQ(FDb.Rows("SELECT * FROM t"), stored) << what;
    }

    // A kept plan binds the values again: the refused value leaves no plan behind that a
    // valid value could not use.
    auto lookup = FDb.Query("SELECT id FROM t WHERE d = :p");
    lookup->ParamByName("p").SetAsDate(platform::EncodeDate(2024, 3, 10));
    for (int run = 0; run < 2; ++run) {
        lookup->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*lookup), "1");
        lookup->Close();
    }
    lookup->ParamByName("p").SetAsDate(3000000);
    EXPECT_EQ(ErrorOf([&] { lookup->Open(); }).Code, 1097);
    EXPECT_FALSE(lookup->Active());
    lookup->ParamByName("p").SetAsDate(platform::EncodeDate(2024, 3, 10));
    lookup->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*lookup), "1");
}

// A Float parameter that is not a number is refused as a field refuses it: no row is
// changed or shown on a comparison with it. Infinities stay values.
TEST_F(QTblQueryTest, AFloatParameterThatIsNotANumberIsRefused)
{
    FDb.Exec("CREATE TABLE t (f FLOAT); INSERT INTO t VALUES (1.5); INSERT INTO t VALUES (-5); INSERT INTO t VALUES (0)");
    const char* const statements[] = {
        "DELETE FROM t WHERE f > :p",
        "UPDATE t SET f = 7 WHERE f >= :p",
        "SELECT f FROM t WHERE f < :p",
        "INSERT INTO t VALUES (:p)",
    };
    for (const char* sql : statements) {
        auto query = FDb.Query(sql);
        query->ParamByName("p").SetAsFloat(std::numeric_limits<double>::quiet_NaN());
        const TError error = ErrorOf([&] { query->ExecSQL(); });
        EXPECT_EQ(error.Code, 1097) << sql << ": " << error.Message;
        EXPECT_NE(error.Message.find("Invalid float value for parameter 'p'"), std::string::npos) << error.Message;
        EXPECT_EQ(FDb.Rows("SELECT f FROM t"), "1.5; -5; 0") << sql;
    }
    auto below = FDb.Query("SELECT f FROM t WHERE f < :p");
    below->ParamByName("p").SetAsFloat(std::numeric_limits<double>::infinity());
    below->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*below), "1.5; -5; 0");
    // A Float field holds finite numbers: an infinity is refused for what it is.
    auto insert = FDb.Query("INSERT INTO t VALUES (:p)");
    insert->ParamByName("p").SetAsFloat(std::numeric_limits<double>::infinity());
    EXPECT_EQ(ErrorOf([&] { insert->ExecSQL(); }).Message,
        "Can't convert data type from 'Float' to 'Float': +INF is no finite number - Native error: 02093");
    EXPECT_EQ(FDb.Rows("SELECT f FROM t"), "1.5; -5; 0");
}

TEST_F(QTblQueryTest, OneTableStaysLiveOtherResultsAreTemporary)
{
    auto live = FDb.Query("SELECT ID, Status AS S FROM orders WHERE Status < 2 ORDER BY ID DESC");
    live->SetRequestLive(true);
    live->Open();
    EXPECT_EQ(TSqlDatabase::Names(*live), "ID,S");
    EXPECT_EQ(TSqlDatabase::Rows(*live), "B-2|1; A-1|0");
    EXPECT_TRUE(live->CanModify());
    live->First();
    live->Edit();
    live->FieldByName("S").SetAsInteger(0);
    live->Post();
    live->Close();
    EXPECT_EQ(FDb.Rows("SELECT Status FROM orders WHERE ID = 'B-2'"), "0");

    auto joined = FDb.Query("SELECT o.ID, COUNT(*) AS n FROM orders o JOIN shots s ON o.Pakey = s.Pakey GROUP BY o.ID");
    joined->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*joined), "A-1|3; B-2|1");
    EXPECT_FALSE(joined->CanModify());
    const std::string temporary = joined->Processor()->GetResultDataset()->TableName();
    EXPECT_EQ(temporary.rfind("@TABLE", 0), 0u) << temporary;
    joined->Close();
    auto check = std::make_unique<TQuillTable>();
    check->SetDatabaseName(joined->DatabaseName());
    check->SetDatabaseFileName(joined->DatabaseFileName());
    check->SetInMemory(true);
    check->SetTableName(temporary);
    EXPECT_FALSE(check->Exists());

    auto computed = FDb.Query("SELECT ID, Strom * 2 FROM orders");
    computed->SetRequestLive(true);
    computed->Open();
    EXPECT_FALSE(computed->CanModify());
}

// Every temporary result table goes with the statement or query that made it, also where no
// query closes on it: ExecSQL of a SELECT, INSERT ... SELECT, an earlier SELECT of a script and
// an Open refused after one.
TEST_F(QTblQueryTest, TemporaryResultsGoWithTheirStatements)
{
    FDb.Exec("CREATE TABLE copy (ID VARCHAR(20), n INTEGER)");
    const std::string join = "SELECT o.ID, COUNT(*) AS n FROM orders o JOIN shots s ON o.Pakey = s.Pakey GROUP BY o.ID";
    auto open = FDb.Query(join);
    open->Open();
    // The tables beside the open query's result, where the results are kept.
    TQuillTable probe;
    probe.SetDatabaseName(open->Processor()->GetResultDataset()->DatabaseName());
    probe.SetDatabaseFileName(open->Processor()->GetResultDataset()->DatabaseFileName());
    probe.SetInMemory(true);
    auto temporaries = [&] {
        std::vector<std::string> names;
        probe.GetTableNames(names);
        return std::count_if(
            names.begin(), names.end(), [](const std::string& name) { return name.rfind("@TABLE", 0) == 0; });
    };
    ASSERT_EQ(temporaries(), 1);
    for (const std::string& sql : {join, "INSERT INTO copy " + join, join + "; DELETE FROM copy"}) {
        auto query = FDb.Query(sql);
        for (int i = 0; i < 3; ++i)
            query->ExecSQL();
        EXPECT_EQ(temporaries(), 1) << sql;
        if (sql.find("DELETE") != std::string::npos) {
            EXPECT_NE(ErrorOf([&] { query->Open(); }).Message, "<no exception>");
            EXPECT_EQ(temporaries(), 1) << sql;
        }
    }
    open->Close();
    EXPECT_EQ(temporaries(), 0);
}

// Whether a query can be changed depends on the statement of its open alone: one that ran a
// read-only result before leaves nothing behind.
TEST_F(QTblQueryTest, AReadOnlyResultLeavesTheNextStatementLive)
{
    auto query = FDb.Query({});
    query->SetRequestLive(true);
    for (const std::string before : {"SELECT COUNT(*) FROM orders", "SELECT DISTINCT Status FROM orders",
             "SELECT ID, Strom * 2 FROM orders"}) {
        query->SetSQL(before);
        query->Open();
        EXPECT_FALSE(query->CanModify()) << before;
        query->Close();
        query->SetSQL("SELECT ID, Status FROM orders WHERE ID = 'B-2'");
        query->Open();
        EXPECT_TRUE(query->CanModify()) << before;
        query->Edit();
        query->FieldByName("Status").SetAsInteger(7);
        query->Post();
        query->Close();
        EXPECT_EQ(FDb.Rows("SELECT Status FROM orders WHERE ID = 'B-2'"), "7") << before;
        FDb.Exec("UPDATE orders SET Status = 1 WHERE ID = 'B-2'");
    }
}

// DISTINCT over one table is shown by the table itself, read-only: a row there stands for
// every record of its values, so no change through it could say which record it means.
TEST_F(QTblQueryTest, DistinctOverOneTableStaysOnTheTableReadOnly)
{
    auto distinct = FDb.Query("SELECT DISTINCT Pakey FROM shots WHERE Schuss < 3 ORDER BY Pakey DESC");
    distinct->SetRequestLive(true);
    distinct->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*distinct), "5; 2; 1");
    EXPECT_EQ(distinct->Processor()->GetResultDataset()->TableName(), "shots");
    EXPECT_FALSE(distinct->CanModify());
    distinct->Last();
    EXPECT_NE(ErrorOf([&] { distinct->Delete(); }).Message, "<no exception>");
    EXPECT_NE(ErrorOf([&] { distinct->Edit(); }).Message, "<no exception>");
    distinct->Close();
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM shots WHERE Pakey = 1"), "3");
    // An index range of the WHERE still shows each value once; DISTINCT over every column too.
    for (const auto& [sql, rows] : std::vector<std::pair<std::string, std::string>> {
             {"SELECT DISTINCT Pakey, Valid FROM shots WHERE Pakey = 1", "1|1; 1|0"},
             {"SELECT DISTINCT * FROM vals WHERE Pakey = 1 AND Schuss = 1", "1|1|1|P|1.5|1; 1|1|2|T|2|1"},
             {"SELECT DISTINCT Name FROM vals", "P; T"}}) {
        auto query = FDb.Query(sql);
        query->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*query), rows) << sql;
        EXPECT_EQ(query->Processor()->GetResultDataset()->TemporaryTable(), false) << sql;
    }
}

// A SELECT over one table opened with its PASSWORD stays a cursor on that table in every form
// of the statement, also as a sub-query; a wrong or missing password is still refused.
TEST_F(QTblQueryTest, ATableOpenedWithItsPasswordStaysLive)
{
    FDb.Exec("CREATE TABLE p (a INTEGER, b STRING(10), PASSWORD 'pw');"
             "INSERT INTO p PASSWORD 'pw' VALUES (1, 'x'); INSERT INTO p PASSWORD 'pw' VALUES (2, 'x')");
    for (const auto& [sql, rows] : std::vector<std::pair<std::string, std::string>> {
             {"SELECT * FROM p PASSWORD 'pw'", "1|x; 2|x"},
             {"SELECT a FROM p PASSWORD 'pw' WHERE a = 2", "2"},
             {"SELECT a FROM p PASSWORD 'pw' ORDER BY a DESC", "2; 1"},
             {"SELECT DISTINCT b FROM p PASSWORD 'pw'", "x"},
             {"SELECT TOP 1 a FROM p PASSWORD 'pw'", "1"},
             {"SELECT ID FROM orders WHERE Pakey IN (SELECT a FROM p PASSWORD 'pw')", "A-1; B-2"}}) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
    auto live = FDb.Query("SELECT a FROM p PASSWORD 'pw' WHERE a = 2");
    live->SetRequestLive(true);
    live->Open();
    EXPECT_EQ(live->Processor()->GetResultDataset()->TableName(), "p");
    ASSERT_TRUE(live->CanModify());
    live->Edit();
    live->FieldByName("a").SetAsInteger(3);
    live->Post();
    live->Close();
    EXPECT_EQ(FDb.Rows("SELECT a FROM p PASSWORD 'pw' ORDER BY a"), "1; 3");
    for (const char* sql : {"SELECT * FROM p PASSWORD 'bad'", "SELECT * FROM p", "SELECT a FROM p WHERE a = 1"})
        EXPECT_EQ(ErrorOf([&] { FDb.Rows(sql); }).Code, 4) << sql;
}

// What a provider asks of the query's text: its table, its order, and a note of each change.
TEST_F(QTblQueryTest, ProviderReadsTableAndOrderFromTheText)
{
    struct TWatchedQuery : TQuillQuery {
        void DataEvent(platform::TDataEvent event, std::intptr_t info) override
        {
            Events.push_back(event);
            TQuillQuery::DataEvent(event, info);
        }
        std::vector<platform::TDataEvent> Events;
    };
    TWatchedQuery query;
    query.SetDatabaseName(FDb.Name());
    const struct {
        const char* SQL;
        const char* Table;
        const char* Fields;
        const char* Descending;
    } cases[] = {
        {"SELECT ID FROM orders o WHERE Pakey > :p ORDER BY o.Status DESC, ID", "orders", "Status;ID", "Status"},
        {"SELECT * FROM shots", "shots", nullptr, nullptr},
        {"SELECT o.ID FROM orders o JOIN shots s ON o.Pakey = s.Pakey ORDER BY o.ID", "", "ID", ""},
        {"SELECT Pakey FROM orders UNION SELECT Pakey FROM shots", "", nullptr, nullptr},
        {"DELETE FROM vals WHERE Pakey = 1", "vals", nullptr, nullptr},
        {"UPDATE shots SET Valid = 0", "shots", nullptr, nullptr},
        {"SELECT FROM", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        query.Events.clear();
        query.SetSQL(c.SQL);
        EXPECT_EQ(std::count(query.Events.begin(), query.Events.end(), platform::dePropertyChange), 1) << c.SQL;
        EXPECT_EQ(query.PSGetTableName(), c.Table) << c.SQL;
        const std::unique_ptr<platform::TIndexDef> order = query.PSGetDefaultOrder();
        ASSERT_EQ(order != nullptr, c.Fields != nullptr) << c.SQL;
        if (order) {
            EXPECT_EQ(order->Fields(), c.Fields) << c.SQL;
            EXPECT_EQ(order->DescFields(), c.Descending) << c.SQL;
        }
    }
}

TEST_F(QTblQueryTest, JoinedRowsKeepEveryFieldTypeAndNull)
{
    // A join copies its inputs' rows into memory: each field type, NULL and the empty values
    // must come out as the table itself shows them.
    FDb.Exec("CREATE TABLE typed (K AUTOINC, S STRING(12), W WIDESTRING(6), SI SMALLINT, WO WORD, I INTEGER, "
             "L LARGEINT, F FLOAT, C CURRENCY, B LOGICAL, D DATE, T TIME, DT DATETIME, M MEMO);"
             "INSERT INTO typed (S) VALUES (NULL)");
    FDb.Exec("INSERT INTO typed (S, I, B) VALUES ('x', 0, FALSE)");
    auto typed = FDb.Test().Table("typed");
    typed->Open();
    typed->Append();
    typed->FieldByName("S").SetAsString("abc");
    typed->FieldByName("W").SetAsString("wid"); // WIDESTRING(6): 6 bytes, 3 characters
    typed->FieldByName("SI").SetAsInteger(-7);
    typed->FieldByName("WO").SetAsInteger(65535);
    typed->FieldByName("I").SetAsInteger(-2147483647);
    typed->FieldByName("L").SetAsString("9000000000");
    typed->FieldByName("F").SetAsFloat(2.25);
    typed->FieldByName("C").SetAsFloat(1.5);
    typed->FieldByName("B").SetAsString("True");
    typed->FieldByName("D").SetAsDateTime(platform::EncodeDate(2024, 2, 29));
    typed->FieldByName("T").SetAsDateTime(platform::EncodeTime(13, 14, 15, 0));
    typed->FieldByName("DT").SetAsDateTime(platform::EncodeDate(2000, 1, 1) + platform::EncodeTime(0, 0, 1, 0));
    typed->FieldByName("M").SetAsString("memo");
    typed->Post();
    typed->Close();

    const std::vector<std::string> fields = {"S", "W", "SI", "WO", "I", "L", "F", "C", "B", "D", "T", "DT", "M"};
    std::string columns;
    std::string joinedColumns;
    for (const std::string& f : fields) {
        columns += ", " + f;
        joinedColumns += ", a." + f;
    }
    const std::string live = FDb.Rows("SELECT K" + columns + " FROM typed");
    ASSERT_EQ(std::count(live.begin(), live.end(), ';'), 2) << live;
    EXPECT_NE(live.find("abc|wid|-7|65535|-2147483647|9000000000|2.25|1.5|True|29.02.2024|13:14:15|01.01.2000 00:00:01|memo"),
        std::string::npos)
        << live;
    EXPECT_EQ(FDb.Rows("SELECT a.K" + joinedColumns + " FROM typed a JOIN typed b ON a.K = b.K"), live);
    EXPECT_EQ(
        FDb.Rows("SELECT a.K" + joinedColumns + " FROM typed a LEFT JOIN typed b ON a.I = b.I AND b.K > 1 ORDER BY a.K"),
        live);
    // Memo columns have no common type in a set operation.
    const std::string unionColumns = columns.substr(0, columns.size() - 3);
    EXPECT_EQ(FDb.Rows("SELECT K" + unionColumns + " FROM typed UNION ALL SELECT K" + unionColumns + " FROM typed WHERE K < 0"),
        FDb.Rows("SELECT K" + unionColumns + " FROM typed"));
}

// UPPER, LOWER and the TRIM functions keep wide text wide, whatever letters it holds; they
// refused a character without a Windows-1252 form.
TEST_F(QTblQueryTest, TextFunctionsWorkOnWideText)
{
    FDb.Exec("CREATE TABLE wide (W WIDESTRING(80))");
    auto wide = FDb.Test().Table("wide");
    wide->Open();
    wide->Append();
    wide->FieldByName("W").SetAsString("  Łukasz Ωmega čech Ärger  ");
    wide->Post();
    wide->Close();
    const std::pair<const char*, const char*> cases[] = {
        {"UPPER(W)", "  ŁUKASZ ΩMEGA ČECH ÄRGER  "},
        {"LOWER(W)", "  łukasz ωmega čech ärger  "},
        {"TRIM(W)", "Łukasz Ωmega čech Ärger"},
        {"LTRIM(W)", "Łukasz Ωmega čech Ärger  "},
        {"RTRIM(W)", "  Łukasz Ωmega čech Ärger"},
        {"LENGTH(TRIM(W))", "23"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(FDb.Rows(std::string("SELECT ") + expression + " FROM wide"), expected) << expression;
}

TEST_F(QTblQueryTest, ALargeJoinedResultReadsBackEveryRow)
{
    // 150 x 150 rows: more than the result table's record cache holds as whole pages, so rows
    // are read back from the table's memory file, where appends go without the write log;
    // with little free memory the cache keeps a few single records only, and with very little
    // the joined tables' records too are copied one by one instead of a page's run at a time.
    std::string script = "CREATE TABLE a (G INTEGER, N INTEGER); CREATE TABLE b (G INTEGER, M INTEGER, T STRING(8))";
    for (int i = 0; i < 150; ++i) {
        script += "; INSERT INTO a VALUES (1, " + std::to_string(i) + ")";
        script += "; INSERT INTO b VALUES (1, " + std::to_string(i) + ", 'm" + std::to_string(i) + "')";
    }
    FDb.Exec(script);
    static uint64_t freeMemory = 0;
    for (const uint64_t memory : {uint64_t(0), uint64_t(1) << 20, uint64_t(4096)}) {
        freeMemory = memory;
        const TobAvailMemoryFunc old
            = memory == 0 ? nullptr : obSetAvailMemoryFunc([] { return freeMemory; });
        auto query = FDb.Query("SELECT a.N, b.M, b.T FROM a JOIN b ON a.G = b.G");
        query->Open();
        std::vector<bool> seen(150 * 150, false);
        int64_t rows = 0;
        bool textsMatch = true;
        for (query->First(); !query->Eof(); query->Next()) {
            const int32_t n = query->Fields()[0].AsInteger();
            const int32_t m = query->Fields()[1].AsInteger();
            ASSERT_TRUE(n >= 0 && n < 150 && m >= 0 && m < 150) << n << " " << m;
            seen[static_cast<size_t>(n * 150 + m)] = true;
            textsMatch = textsMatch && query->Fields()[2].AsString() == "m" + std::to_string(m);
            ++rows;
        }
        if (memory != 0)
            obSetAvailMemoryFunc(old);
        EXPECT_EQ(rows, 150 * 150) << memory;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 150 * 150) << memory;
        EXPECT_TRUE(textsMatch) << memory;
        // Read again from the end, as a grid scrolling back does.
        query->Last();
        EXPECT_EQ(query->RecNo(), 150 * 150) << memory;
    }
}

TEST_F(QTblQueryTest, AJoinedResultKeepsItsRowsInOrderAcrossBatches)
{
    // 40 x 160 rows of a join in a given order: the result table takes them in batches of
    // records built in place, so every batch's rows, ids and NULLs (a NULL and an empty text
    // alike) must come back where the order puts them, read forwards and backwards.
    std::string script = "CREATE TABLE a (G INTEGER, N INTEGER, F FLOAT); CREATE TABLE b (G INTEGER, M INTEGER, T STRING(30))";
    for (int i = 0; i < 40; ++i)
        script += "; INSERT INTO a VALUES (1, " + std::to_string(i) + ", " + (i % 3 == 0 ? "NULL" : std::to_string(i) + ".5")
            + ")";
    for (int i = 0; i < 160; ++i)
        script += "; INSERT INTO b VALUES (1, " + std::to_string(i) + ", "
            + (i % 4 == 0 ? std::string("NULL") : i % 4 == 1 ? std::string("''") : "'text of " + std::to_string(i) + "'")
            + ")";
    FDb.Exec(script);
    auto expected = [](int row) {
        const int n = 39 - row / 160;
        const int m = row % 160;
        return std::to_string(n) + "|" + (n % 3 == 0 ? std::string("-") : std::to_string(n) + ".5") + "|"
            + std::to_string(m) + "|" + (m % 4 <= 1 ? std::string("-") : "text of " + std::to_string(m));
    };
    auto row = [](TQuillQuery& query) {
        std::string text;
        for (int i = 0; i < query.FieldCount(); ++i) {
            platform::TField& field = query.Fields()[i];
            text += (i > 0 ? "|" : "") + (field.IsNull() ? std::string("-") : field.AsString());
        }
        return text;
    };
    auto query = FDb.Query("SELECT a.N, a.F, b.M, b.T FROM a JOIN b ON a.G = b.G ORDER BY a.N DESC, b.M");
    for (int run = 0; run < 2; ++run) {
        query->Open();
        int mismatches = 0;
        std::string first;
        int rows = 0;
        for (query->First(); !query->Eof(); query->Next()) {
            if (row(*query) != expected(rows) && mismatches++ == 0)
                first = std::to_string(rows) + ": " + row(*query) + " not " + expected(rows);
            ++rows;
        }
        EXPECT_EQ(rows, 40 * 160);
        EXPECT_EQ(mismatches, 0) << first;
        for (query->Last(); !query->Bof(); query->Prior()) {
            --rows;
            if (row(*query) != expected(rows) && mismatches++ == 0)
                first = std::to_string(rows) + ": " + row(*query) + " not " + expected(rows);
        }
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(mismatches, 0) << first;
        query->Close();
    }
}

TEST_F(QTblQueryTest, MasterDataSourceSuppliesParameters)
{
    auto orders = FDb.Test().Table("orders");
    orders->Open();
    platform::TDataSource source;
    source.SetDataSet(orders.get());
    auto shots = FDb.Query("SELECT Schuss FROM shots WHERE Pakey = :Pakey ORDER BY Schuss");
    shots->SetDataSource(&source);
    shots->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*shots), "1; 2; 3");
    orders->Next();
    EXPECT_EQ(TSqlDatabase::Rows(*shots), "1");
    platform::TDataSource own;
    own.SetDataSet(shots.get());
    EXPECT_EQ(ErrorOf([&] { shots->SetDataSource(&own); }).Message,
        "Circular datalinks are not allowed - Native error: 01056");
}

// The order queries of the station's data module, and the delete of an order's values.
TEST_F(QTblQueryTest, StationOrderQueriesShowOneOrder)
{
    FDb.Exec("CREATE TABLE PA_Auftraege (PruefauftragsID STRING(40), Status SMALLINT, Pakey AUTOINC);"
             "CREATE TABLE PA_Zuendungen (Pakey INTEGER NOT NULL, Schuss INTEGER, Valid SMALLINT, Kennung STRING(20));"
             "CREATE TABLE PA_Messwerte (Pakey INTEGER NOT NULL, Schuss INTEGER, Merkmalnr INTEGER, Wert FLOAT, "
             "Valid SMALLINT);"
             "CREATE TABLE PA_merkmale (PaKey INTEGER NOT NULL, Merkmalnr SMALLINT, Merkmalbez STRING(40));"
             "INSERT INTO PA_Auftraege (PruefauftragsID, Status) VALUES ('A', 0);"
             "INSERT INTO PA_Auftraege (PruefauftragsID, Status) VALUES ('B', 0);"
             "INSERT INTO PA_Zuendungen VALUES (2, 2, 1, 'b2'); INSERT INTO PA_Zuendungen VALUES (2, 1, 1, 'b1');"
             "INSERT INTO PA_Zuendungen VALUES (2, 3, 0, 'b3'); INSERT INTO PA_Zuendungen VALUES (1, 1, 1, 'a1');"
             "INSERT INTO PA_Messwerte VALUES (2, 2, 1, 2.1, 1); INSERT INTO PA_Messwerte VALUES (2, 1, 2, 1.2, 1);"
             "INSERT INTO PA_Messwerte VALUES (2, 1, 1, 1.1, 1); INSERT INTO PA_Messwerte VALUES (2, 3, 1, 3.1, 0);"
             "INSERT INTO PA_Messwerte VALUES (1, 1, 1, 9.9, 1);"
             "INSERT INTO PA_merkmale VALUES (2, 2, 'T'); INSERT INTO PA_merkmale VALUES (2, 1, 'P');"
             "INSERT INTO PA_merkmale VALUES (1, 1, 'Q')");
    const int pakey = 2;
    auto open = [&](std::vector<std::string> lines) {
        auto query = FDb.Query("");
        for (const std::string& line : lines)
            query->SQLAdd(line);
        query->Open();
        return TSqlDatabase::Rows(*query);
    };
    const std::string key = std::to_string(pakey);
    EXPECT_EQ(open({"Select * from PA_Auftraege", "where pakey=" + key}), "B|0|2");
    EXPECT_EQ(open({"Select * from PA_Zuendungen", "where pakey=" + key + " and valid = 1", "order by schuss"}),
        "2|1|1|b1; 2|2|1|b2");
    EXPECT_EQ(open({"Select * from PA_Messwerte", "where pakey=" + key + " and valid = 1", "order by schuss,merkmalnr"}),
        "2|1|1|1.1|1; 2|1|2|1.2|1; 2|2|1|2.1|1");
    EXPECT_EQ(open({"Select * from PA_merkmale", "where pakey=" + key, "order by merkmalnr"}), "2|1|P; 2|2|T");
    EXPECT_EQ(open({"Select * from PA_Messwerte", "where pakey=99"}), "");
    EXPECT_EQ(FDb.Exec("delete from Pa_Messwerte where Pakey=" + key), 4);
    EXPECT_EQ(FDb.Rows("SELECT Pakey, Wert FROM PA_Messwerte"), "1|9.9");
}

// An index on the auto-increment key narrows a WHERE on the key to the records it finds; the
// rows are those of the same table without the index, also where the constant is no exact key.
TEST_F(QTblQueryTest, AWhereOnTheAutoIncKeyShowsTheRowsOfAFullScan)
{
    for (const char* table : {"keyed", "plain"}) {
        FDb.Exec(std::string("CREATE TABLE ") + table + " (Name STRING(10), Status SMALLINT, Notes MEMO, Pakey AUTOINC)");
        for (int i = 1; i <= 40; ++i) {
            FDb.Exec(std::string("INSERT INTO ") + table + " (Name, Status, Notes) VALUES ('n" + std::to_string(i)
                + "', " + std::to_string(i % 3) + ", 'memo " + std::to_string(i) + "')");
        }
    }
    FDb.Exec("CREATE INDEX Pakey ON keyed (Pakey)");
    FDb.Exec("CREATE INDEX Status ON keyed (Status)");
    const char* conditions[] = {"Pakey = 7", "7 = Pakey", "Pakey = 7.0", "Pakey = 7.5", "Pakey = 99", "Pakey = 0",
        "Pakey = -3", "Pakey = 3000000000", "Pakey = NULL", "Pakey = 8 AND Status = 2", "Pakey = 8 AND Status = 1",
        "Status = 1 AND Pakey = 10", "Pakey = 4 OR Pakey = 5", "Pakey >= 38", "Pakey = 12 ORDER BY Name"};
    for (const char* condition : conditions) {
        const std::string where = std::string(" WHERE ") + condition;
        EXPECT_EQ(FDb.Rows("SELECT * FROM keyed" + where), FDb.Rows("SELECT * FROM plain" + where)) << condition;
    }
    // Rows copied out of a range, memo text included (a memo is read from the record the range
    // found, while the table's list of visible records is not yet made).
    for (const char* condition : {"Pakey = 7", "Status = 2", "Pakey = 8 AND Status = 2"}) {
        const std::string where = std::string(" WHERE ") + condition;
        const auto copied = [&](const std::string& table) {
            return FDb.Rows("SELECT Pakey, Notes, LENGTH(Notes) FROM " + table + where
                + " INTERSECT SELECT Pakey, Notes, LENGTH(Notes) FROM " + table);
        };
        EXPECT_EQ(copied("keyed"), copied("plain")) << where;
        EXPECT_EQ(FDb.Rows("SELECT Name, UPPER(Notes) FROM keyed" + where),
            FDb.Rows("SELECT Name, UPPER(Notes) FROM plain" + where))
            << where;
    }
    // A kept plan runs again on the table as it is now.
    auto query = FDb.Query("SELECT Name FROM keyed WHERE Pakey = 41");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "");
    query->Close();
    FDb.Exec("INSERT INTO keyed (Name, Status) VALUES ('late', 0)");
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "late");
    query->Close();
    EXPECT_EQ(FDb.Exec("DELETE FROM keyed WHERE Pakey = 41"), 1);
    query->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*query), "");
}

// The shapes of the station's schema script: every column type it uses, named indexes with a
// case-insensitive key, and the order queries and deletes with their key as a parameter.
TEST_F(QTblQueryTest, StationSchemaAndParameterisedStatements)
{
    FDb.Exec("CREATE TABLE PA_auftraege (PruefauftragsID STRING(40), Erstelldatum DATE, AnzahlGeprueft INTEGER, "
             "Zuendstrom FLOAT, Status SMALLINT, Pakey AUTOINC);"
             "CREATE UNIQUE INDEX PAID_PaKey ON PA_auftraege (PruefauftragsID NOCASE, Pakey);"
             "CREATE INDEX Pakey ON PA_auftraege (Pakey);"
             "CREATE TABLE Pa_Zuendungen (Pakey INTEGER NOT NULL, Schuss SMALLINT, Valid SMALLINT, "
             "Zeitpunkt DATETIME, Bemerkung MEMO);"
             "CREATE INDEX Pakey_Schuss ON Pa_Zuendungen (Pakey, Schuss)");
    auto orders = FDb.Test().Table("PA_auftraege");
    orders->SetIndexName("PAID_PaKey");
    orders->Open();
    const platform::TIndexDefs& indexes = orders->IndexDefs();
    const int key = indexes.IndexOf("PAID_PaKey");
    ASSERT_GE(key, 0);
    EXPECT_TRUE(indexes[key].Options().Contains(platform::ixUnique));
    EXPECT_EQ(indexes[key].CaseInsFields(), "PruefauftragsID");
    EXPECT_GE(indexes.IndexOf("@Pakey"), 0);
    EXPECT_GE(indexes.IndexOf("Pakey"), 0);
    orders->Close();

    auto insertOrder = FDb.Query("INSERT INTO PA_auftraege (PruefauftragsID, Erstelldatum, Status) VALUES (:ID, :D, 0)");
    for (const char* id : {"A-1", "B-2"}) {
        insertOrder->ParamByName("ID").SetAsString(id);
        insertOrder->ParamByName("D").SetAsDate(platform::EncodeDate(2024, 5, 17));
        insertOrder->ExecSQL();
        EXPECT_EQ(insertOrder->RowsAffected(), 1);
    }

    auto insertShot = FDb.Query("INSERT INTO Pa_Zuendungen VALUES (:Pakey, :Schuss, :Valid, :T, :Text)");
    for (int pakey = 1; pakey <= 2; ++pakey) {
        for (int schuss = 3; schuss >= 1; --schuss) {
            insertShot->ParamByName("Pakey").SetAsInteger(pakey);
            insertShot->ParamByName("Schuss").SetAsInteger(schuss);
            insertShot->ParamByName("Valid").SetAsInteger(schuss == 2 ? 0 : 1);
            insertShot->ParamByName("T").SetAsDateTime(platform::EncodeDate(2024, 5, 17) + schuss / 24.0);
            insertShot->ParamByName("Text").SetAsMemo("Schuss ' " + std::to_string(schuss));
            insertShot->ExecSQL();
        }
    }

    auto shots = FDb.Query("Select Schuss, Bemerkung from PA_Zuendungen\r\nwhere pakey=:Pakey and valid = 1\r\n"
                           "order by schuss");
    shots->ParamByName("Pakey").SetAsInteger(2);
    shots->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*shots), "1|Schuss ' 1; 3|Schuss ' 3");
    shots->Close();
    auto order = FDb.Query("Select PruefauftragsID, Erstelldatum from PA_Auftraege where pakey=:Pakey");
    order->ParamByName("Pakey").SetAsInteger(2);
    order->Open();
    EXPECT_EQ(order->FieldByName("PruefauftragsID").AsString(), "B-2");
    EXPECT_EQ(order->FieldByName("Erstelldatum").AsDateTime(), platform::EncodeDate(2024, 5, 17));
    order->Close();

    auto remove = FDb.Query("delete from Pa_Zuendungen where Pakey=:Pakey and Schuss=:Schuss");
    remove->ParamByName("Pakey").SetAsInteger(1);
    remove->ParamByName("Schuss").SetAsInteger(2);
    remove->ExecSQL();
    EXPECT_EQ(remove->RowsAffected(), 1);
    remove->SetSQL("delete from Pa_Zuendungen where Pakey=:Pakey");
    remove->ExecSQL();
    EXPECT_EQ(remove->RowsAffected(), 2);
    EXPECT_EQ(FDb.Rows("SELECT Pakey, COUNT(*) FROM Pa_Zuendungen GROUP BY Pakey"), "2|3");
}

} // namespace
