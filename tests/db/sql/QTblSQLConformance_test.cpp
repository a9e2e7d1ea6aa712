// The SQL dialect on a small station-like fixture: every statement kind, join kind, set
// operation and function, and the errors of running statements.
#include "SqlDatabase.h"
#include "SqlTestSupport.h"

#include "platform/db/Params.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace sqltest;

namespace {

class QTblSQLConformance : public ::testing::Test {
protected:
    void SetUp() override { FDb.CreateStation(); }
    TSqlDatabase FDb;
};

TEST_F(QTblSQLConformance, SelectsRowsOfEveryShape)
{
    struct TCase {
        const char* SQL;
        const char* Rows;
    };
    const TCase cases[] = {
        // One table: filters, order, TOP, DISTINCT, computed columns.
        {"SELECT ID, Status FROM orders WHERE Status < 2 ORDER BY ID DESC", "B-2|1; A-1|0"},
        {"SELECT ID FROM orders WHERE Status IS NULL OR Strom >= 2.5", "A-1; D-4"},
        {"SELECT ID FROM orders WHERE ID LIKE '_-%' AND NOT ID LIKE 'c%'", "A-1; B-2; D-4"},
        {"SELECT ID FROM orders WHERE Status IN (0, 2) OR Pakey BETWEEN 4 AND 9", "A-1; c-3; D-4"},
        {"SELECT TOP 2 ID FROM orders ORDER BY ID", "A-1; B-2"},
        {"SELECT TOP 2, 2 ID FROM orders ORDER BY Pakey", "B-2; c-3"},
        // A WHERE on columns without an index, as the live cursor walks the table: the TOP
        // counts passing rows only, also when a failing or NULL row lies between them.
        {"SELECT TOP 2, 2 ID FROM orders WHERE Status >= 0", "B-2; c-3"},
        {"SELECT TOP 2 ID FROM orders WHERE 1 <> Status", "A-1; c-3"},
        {"SELECT TOP 5, 3 ID FROM orders WHERE Status < 9 OR Strom IS NULL", "c-3; D-4"},
        {"SELECT TOP 1, 4 ID FROM orders WHERE Status >= 0", ""},
        {"SELECT DISTINCT TOP 2 Name FROM vals ORDER BY Name", "P; T"},
        {"SELECT DISTINCT Pakey FROM shots", "1; 2; 5"},
        {"SELECT ID, Strom * 2 AS S, UPPER(ID) || '/' || Status FROM orders WHERE Pakey < 3",
            "A-1|5|A-1/0; B-2|3|B-2/1"},
        {"SELECT ID AS x FROM orders WHERE x = 'B-2'", "B-2"},
        // Joins.
        {"SELECT o.ID, s.Schuss FROM orders o, shots s WHERE o.Pakey = s.Pakey AND s.Valid = 1",
            "A-1|1; A-1|2; B-2|1"},
        {"SELECT o.ID, s.Schuss FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE s.Schuss > 1",
            "A-1|2; A-1|3"},
        {"SELECT o.ID, s.Kennung FROM orders o LEFT JOIN shots s ON o.Pakey = s.Pakey AND s.Valid = 0",
            "A-1|K3; B-2|-; c-3|-; D-4|-"},
        {"SELECT o.ID, s.Kennung FROM orders o LEFT JOIN shots s ON o.Pakey = s.Pakey WHERE s.Valid = 0",
            "A-1|K3"},
        {"SELECT o.ID, s.Kennung FROM orders o RIGHT JOIN shots s ON o.Pakey = s.Pakey WHERE s.Schuss = 1",
            "A-1|K1; B-2|L1; -|X1"},
        {"SELECT o.ID, s.Kennung FROM orders o FULL OUTER JOIN shots s ON o.Pakey = s.Pakey "
         "WHERE o.ID IS NULL OR s.Kennung IS NULL",
            "c-3|-; D-4|-; -|X1"},
        {"SELECT COUNT(*) FROM orders CROSS JOIN shots", "20"},
        {"SELECT s.Kennung, v.Wert FROM shots s, vals v WHERE s.Pakey = v.Pakey AND s.Schuss = v.Schuss "
         "AND s.Pakey = 1 AND v.Nr = 1",
            "K1|1.5; K2|3.5; K3|9"},
        {"SELECT s.Kennung, v.Wert FROM shots s JOIN vals v USING (Pakey, Schuss) WHERE v.Nr = 2",
            "K1|2; K2|4"},
        {"SELECT Kennung, Wert FROM shots NATURAL JOIN vals WHERE Nr = 1 AND Pakey = 2", "L1|5.5"},
        {"SELECT o.ID, s.Schuss, v.Wert FROM orders o JOIN shots s ON o.Pakey = s.Pakey "
         "JOIN vals v ON s.Pakey = v.Pakey AND s.Schuss = v.Schuss WHERE v.Name = 'T' ORDER BY v.Wert DESC",
            "A-1|2|4; A-1|1|2"},
        // Grouping.
        {"SELECT Pakey, COUNT(*), SUM(Valid), AVG(R) FROM shots GROUP BY Pakey", "1|3|2|2.2; 2|1|1|-; 5|1|1|9.9"},
        {"SELECT Pakey, COUNT(*) AS n FROM shots GROUP BY Pakey HAVING COUNT(*) > 1", "1|3"},
        {"SELECT Pakey, COUNT(*) AS n FROM shots GROUP BY Pakey HAVING n = 1 ORDER BY Pakey DESC", "5|1; 2|1"},
        {"SELECT Name, MIN(Wert), MAX(Wert), COUNT(DISTINCT Pakey) FROM vals WHERE Valid = 1 GROUP BY Name",
            "P|1.5|5.5|2; T|2|4|1"},
        {"SELECT COUNT(*), COUNT(Status), SUM(Strom) FROM orders", "4|3|4.5"},
        {"SELECT COUNT(*) FROM orders WHERE Pakey > 100", "0"},
        // A grouped query orders by a GROUP BY column it does not show.
        {"SELECT COUNT(*) FROM shots GROUP BY Pakey ORDER BY Pakey DESC", "1; 1; 3"},
        {"SELECT DISTINCT COUNT(*) FROM shots GROUP BY Pakey", "3; 1"},
        // Set operations.
        {"SELECT Pakey FROM orders UNION SELECT Pakey FROM shots", "1; 2; 3; 4; 5"},
        {"SELECT Pakey FROM shots WHERE Schuss = 1 UNION ALL SELECT Pakey FROM orders WHERE Pakey < 3",
            "1; 2; 5; 1; 2"},
        {"SELECT Pakey FROM orders INTERSECT SELECT Pakey FROM shots", "1; 2"},
        {"SELECT Pakey FROM orders EXCEPT SELECT Pakey FROM shots", "3; 4"},
        {"SELECT Pakey FROM orders MINUS SELECT Pakey FROM shots WHERE Valid = 1", "3; 4"},
        {"(SELECT Pakey FROM shots) UNION ALL (SELECT Pakey FROM orders) INTERSECT SELECT Pakey FROM vals",
            "1; 1; 1; 2; 5; 1; 2"},
        {"SELECT Pakey, Schuss FROM shots WHERE Pakey = 2 UNION CORRESPONDING BY (Pakey) "
         "SELECT Nr, Pakey FROM vals WHERE Pakey = 1",
            "2; 1"},
        // CORRESPONDING without BY pairs each left column with the right column of its name.
        {"SELECT Pakey, Schuss FROM shots WHERE Pakey = 2 UNION CORRESPONDING SELECT Nr, Pakey FROM vals "
         "WHERE Pakey = 1",
            "2; 1"},
        {"SELECT Schuss, Pakey FROM shots WHERE Pakey = 2 UNION ALL CORRESPONDING "
         "SELECT Pakey, Nr, Schuss FROM vals WHERE Pakey = 1 AND Nr = 1",
            "1|2; 1|1; 2|1; 3|1"},
        {"SELECT Pakey, Schuss FROM shots INTERSECT CORRESPONDING SELECT Schuss, Pakey FROM vals WHERE Nr = 2",
            "1|1; 1|2"},
        // Columns pair up to the narrower input; a BY name one side lacks forms no pair.
        {"SELECT Pakey, ID FROM orders WHERE Pakey < 3 UNION SELECT Pakey FROM shots WHERE Pakey = 5", "1; 2; 5"},
        {"SELECT Schuss FROM shots WHERE Pakey = 2 UNION ALL SELECT Nr, Wert FROM vals WHERE Pakey = 2", "1; 1"},
        {"SELECT Pakey, Schuss FROM shots WHERE Pakey = 2 UNION ALL CORRESPONDING BY (Schuss, Nope) "
         "SELECT Schuss FROM vals WHERE Pakey = 2",
            "1; 1"},
        // A memo column is kept and compared like any other: rows that differ only there differ.
        {"SELECT Pakey, Notes FROM orders INTERSECT SELECT Pakey, Notes FROM orders WHERE Pakey = 1", "1|first"},
        {"SELECT 0 AS k, Notes FROM orders WHERE Pakey = 1 EXCEPT SELECT 0 AS k, Notes FROM orders WHERE Pakey = 2",
            "0|first"},
        {"SELECT 0 AS k, Notes FROM orders WHERE Pakey = 1 INTERSECT SELECT 0 AS k, Notes FROM orders WHERE Pakey = 2",
            ""},
        {"SELECT Notes FROM orders UNION SELECT Notes FROM orders", "first; -"},
        {"SELECT DISTINCT Notes FROM orders", "first; -"},
        // An operand keeps its own TOP and ORDER BY.
        {"SELECT TOP 1 Pakey FROM orders ORDER BY Pakey DESC UNION ALL SELECT Pakey FROM shots WHERE Schuss = 1",
            "4; 1; 2; 5"},
        {"SELECT TOP 2, 2 Pakey FROM orders ORDER BY Pakey UNION ALL SELECT TOP 1 Pakey FROM shots", "2; 3; 1"},
        {"SELECT TOP 1 Pakey FROM orders ORDER BY Pakey DESC INTERSECT SELECT Pakey FROM orders", "4"},
        {"SELECT TOP 2 Pakey FROM orders EXCEPT SELECT Pakey FROM shots WHERE Pakey = 1", "2"},
        // Sub-queries.
        {"SELECT ID FROM orders WHERE Pakey IN (SELECT Pakey FROM shots WHERE Valid = 0)", "A-1"},
        {"SELECT ID FROM orders WHERE Pakey NOT IN (SELECT Pakey FROM shots)", "c-3; D-4"},
        // IN searches the sub-query's rows: a NULL on either side is not found, never unknown.
        {"SELECT ID FROM orders WHERE Status NOT IN (SELECT Valid FROM shots)", "c-3; D-4"},
        {"SELECT Kennung FROM shots WHERE Pakey NOT IN (SELECT R FROM shots)", "K1; K2; K3; L1; X1"},
        {"SELECT Kennung FROM shots WHERE R IN (SELECT R FROM shots WHERE Pakey = 2)", ""},
        {"SELECT ID FROM orders WHERE EXISTS (SELECT * FROM shots WHERE Pakey = 5) AND Pakey = 1", "A-1"},
        {"SELECT ID FROM orders WHERE Pakey = (SELECT MAX(Pakey) FROM orders)", "D-4"},
        {"SELECT o.ID FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE s.Schuss IN "
         "(SELECT Schuss FROM vals WHERE Wert > 3)",
            "A-1; A-1; A-1; B-2"},
        // Functions on columns.
        {"SELECT YEAR(Created), MONTHNAME(Created), DAYOFWEEK(Created), TOSTRING(Created, 'YYYY-MM-DD') "
         "FROM orders WHERE Created IS NOT NULL ORDER BY Created",
            "2024|January|7|2024-01-07; 2024|March|7|2024-03-10"},
        {"SELECT SUBSTRING(ID FROM 3), LENGTH(Notes), POSITION('-' IN ID), LOWER(ID), TRIM(' x ') FROM orders "
         "WHERE Pakey = 1",
            "1|5|2|a-1|x"},
        {"SELECT ISNULL(Strom, 9.5), CAST(Pakey AS STRING) || 'x', HEX(Pakey, 2), ABS(-Pakey), MOD(Pakey, 2) "
         "FROM orders WHERE Pakey > 2",
            "0.5|3x|0x00000003|3|1; 9.5|4x|0x00000004|4|0"},
        {"SELECT ROUND(Strom), TRUNCATE(Strom * 3.33, 1), POWER(Pakey, 2), SIGN(Strom - 1), FLOOR(Strom) "
         "FROM orders WHERE Strom IS NOT NULL ORDER BY Pakey",
            "3|8.3|1|1|2; 2|4.9|4|1|1; 1|1.6|9|-1|0"},
        {"SELECT LASTAUTOINC(orders) FROM orders WHERE Pakey = 1", "4"},
        {"SELECT Notes FROM orders WHERE Notes IS NOT NULL", "first"},
        // A NULL text is the empty text to LIKE.
        {"SELECT ID FROM orders WHERE Notes NOT LIKE 'f%'", "B-2; c-3; D-4"},
        {"SELECT COUNT(*) FROM orders WHERE Notes LIKE '%'", "4"},
    };
    for (const TCase& c : cases) {
        std::string rows;
        const TError error = ErrorOf([&] { rows = FDb.Rows(c.SQL); });
        EXPECT_EQ(error.Message, "<no exception>") << c.SQL;
        EXPECT_EQ(rows, c.Rows) << c.SQL;
    }
}

TEST_F(QTblSQLConformance, RunningStatementsRaiseTheirErrors)
{
    struct TCase {
        const char* SQL;
        int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"SELECT * FROM orders WHERE x.ID = 1", 1069, "Search condition 'x.ID = 1' is not applicable"},
        {"SELECT ID FROM orders ORDER BY Nope", 1051, "Column 'Nope' from ORDER BY clause not found"},
        {"SELECT ID, COUNT(*) FROM orders", 49,
            "Field is not included in GROUP BY list. Table name = '', Field name = 'ID', FieldNo = 0, Found field "
            "name = 'ID'"},
        {"SELECT Nope FROM orders", 33, "Field 'Nope' not found"},
        {"SELECT * FROM nothing", 4, "Cannot open table 'nothing'."},
        {"SELECT * FROM orders o, shots O", 1093, "Duplicate table pseudonym 'o'"},
        {"SELECT * FROM orders JOIN shots ON orders.Status > 1", 22, "Array is empty. ItemCount = 0"},
        {"SELECT * FROM orders o JOIN shots s ON o.Pakey + 0 > s.Pakey", 22, "Array is empty. ItemCount = 0"},
        {"SELECT Pakey, COUNT(*) FROM shots GROUP BY Pakey ORDER BY Kennung DESC", 1051,
            "Column 'Kennung' from ORDER BY clause not found"},
        {"SELECT orders.ID FROM orders, orders WHERE orders.Pakey = 1", 1093, "Duplicate table pseudonym 'orders'"},
        {"SELECT * FROM orders shots, shots", 1093, "Duplicate table pseudonym 'shots'"},
        {"SELECT Pakey FROM orders UNION CORRESPONDING BY (Nope) SELECT Pakey FROM shots", 36,
            "Array is empty. ItemCount = 0"},
        {"SELECT ID FROM orders WHERE Pakey = (SELECT Pakey FROM shots)", 57, "Sub-query returns multiple rows"},
        {"SELECT o.ID FROM orders o, shots s WHERE ISNULL(o.Status, s.Valid)", 47, "Filter expression should be Boolean"},
        {"CREATE TABLE orders (a INTEGER)", 2117, "Cannot create table. Table 'orders' already exists"},
        {"ALTER TABLE orders MODIFY (Nope INTEGER)", 2047, "Error modifying column(s): 'Field 'Nope' not found"},
        {"DROP TABLE nothing", 2033, "Error dropping table: 'TQuillDataset.OpenTable - table \"nothing\" does not exist.'"},
        {"DROP TABLE [./orders]", 2033, "table \"./orders\" does not exist."},
        {"DROP TABLE MEMORY orders", 2033, "table \"orders\" does not exist."},
        {"INSERT INTO orders (ID, Status) VALUES ('x')", 1098, "INSERT names 2 columns but gives 1 values"},
        // Without a column list the values fill the columns: no more values than columns (the
        // auto-increment column of orders counts, the hidden record id of shots does not).
        {"INSERT INTO shots VALUES (9, 1, 1, 'K', 1.5, 7)", 1098,
            "INSERT gives 6 values for the 5 columns of table 'shots'"},
        {"INSERT INTO orders VALUES ('x', 0, NULL, 1.5, 'n', 9, 9)", 1098,
            "INSERT gives 7 values for the 6 columns of table 'orders'"},
        {"INSERT INTO shots SELECT Pakey, Schuss, Valid, Kennung, R, R FROM shots", 1098,
            "INSERT gives 6 values for the 5 columns of table 'shots'"},
        {"INSERT INTO orders (Pakey, ID) VALUES (1, 'dup')", 2158,
            "AutoInc uniqueness violation. Update or insert of duplicate AutoInc value (1) failed "},
        {"DELETE FROM orders o, shots s WHERE o.Pakey = s.Pakey", 1099, "DELETE changes the rows of one stored table only"},
        {"UPDATE vals SET Wert = 'abc' WHERE Pakey = 1", 2093, "Can't convert data type from 'String' to 'Float'"},
        // "-" never joins texts.
        {"UPDATE orders SET ID = ID - 3 WHERE Pakey = 1", 2089, "Not numeric argument in numeric operator '-'"},
        // A column is given one value.
        {"INSERT INTO shots (Pakey, Schuss, pakey) VALUES (1, 2, 3)", sqlRepeatedColumn,
            "Column 'pakey' is assigned twice at line 1, column 35"},
        {"UPDATE shots SET R = 1, Schuss = 2, r = 3", sqlRepeatedColumn, "Column 'r' is assigned twice"},
        // A value of one row has no rows to aggregate.
        {"UPDATE shots SET R = MAX(R) WHERE Pakey = 1", sqlAggregateInValue,
            "Aggregate function in SET value 'MAX(R)' is not applicable"},
        {"UPDATE shots SET R = R + COUNT(*)", sqlAggregateInValue, "Aggregate function in SET value"},
        {"INSERT INTO shots (Pakey, R) VALUES (9, SUM(R))", sqlAggregateInValue, "Aggregate function in VALUES value"},
        // An aggregate is fed the rows of a group: no other aggregate feeds it, and the rows that
        // WHERE or ON test are not groups.
        {"SELECT SUM(SUM(Pakey)) FROM orders", sqlNestedAggregate,
            "Aggregate function in the argument of aggregate function 'SUM(SUM(Pakey))' is not applicable"},
        {"SELECT Pakey, MAX(COUNT(*)) FROM shots GROUP BY Pakey", sqlNestedAggregate, "'MAX(COUNT(*))'"},
        {"SELECT COUNT(DISTINCT 1 + MIN(R)) FROM shots", sqlNestedAggregate, "'COUNT(DISTINCT (1 + MIN(R)))'"},
        {"SELECT Pakey FROM shots GROUP BY Pakey HAVING AVG(SUM(R)) > 1", sqlNestedAggregate, "'AVG(SUM(R))'"},
        {"SELECT COUNT(*) FROM orders WHERE COUNT(*) > 10", 1069, "Search condition 'COUNT(*) > 10' is not applicable"},
        {"SELECT Pakey, COUNT(*) FROM shots WHERE COUNT(*) > 1 GROUP BY Pakey", 1069, "'COUNT(*) > 1'"},
        {"SELECT COUNT(*) FROM shots WHERE Pakey = 1 AND MAX(R) > 0", 1069, "'MAX(R) > 0'"},
        {"SELECT Pakey, COUNT(*) AS n FROM shots WHERE n > 1 GROUP BY Pakey", 1069, "'n > 1'"},
        {"SELECT o.ID, COUNT(*) FROM orders o LEFT JOIN shots s ON o.Pakey = s.Pakey AND COUNT(*) > 1 GROUP BY o.ID",
            1069, "'COUNT(*) > 1'"},
        {"DELETE FROM shots WHERE COUNT(*) > 100", 1069, "'COUNT(*) > 100'"},
        // HAVING reads columns the groups share, or aggregates.
        {"SELECT Pakey, COUNT(*) FROM shots GROUP BY Pakey HAVING R > 2", 49, "Field name = 'R'"},
        {"SELECT COUNT(*) FROM shots HAVING R > 2", 49, "Field name = 'R'"},
        // INTO makes a new table, as CREATE TABLE does.
        {"SELECT * INTO shots FROM orders", 2117, "Cannot create table. Table 'shots' already exists"},
        {"SELECT Pakey, R + 1 AS R INTO shots FROM shots", 2117, "Table 'shots' already exists"},
    };
    for (const TCase& c : cases) {
        // Statements without rows run through ExecSQL.
        const TError error = ErrorOf([&] { FDb.Rows(c.SQL); });
        const TError result = error.Code == 1088 ? ErrorOf([&] { FDb.Exec(c.SQL); }) : error;
        EXPECT_EQ(result.Code, c.Code) << c.SQL << ": " << result.Message;
        EXPECT_NE(result.Message.find(c.Message), std::string::npos) << c.SQL << ": " << result.Message;
    }
    // The refused statements wrote nothing.
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM orders"), "4");
    EXPECT_EQ(FDb.Rows("SELECT ID FROM orders WHERE Pakey = 1"), "A-1");
    EXPECT_EQ(FDb.Rows("SELECT Pakey, Schuss, R FROM shots"), "1|1|2.1; 1|2|2.2; 1|3|2.3; 2|1|-; 5|1|9.9");
    // HAVING on a grouped column, or on an aggregate.
    EXPECT_EQ(FDb.Rows("SELECT Pakey, COUNT(*) FROM shots GROUP BY Pakey HAVING Pakey > 1"), "2|1; 5|1");
    EXPECT_EQ(FDb.Rows("SELECT Pakey, COUNT(*) FROM shots GROUP BY Pakey HAVING COUNT(*) > 1"), "1|3");
    // WHERE on a grouped column, by its name or its alias, tests the rows.
    EXPECT_EQ(FDb.Rows("SELECT Pakey AS p, COUNT(*) AS n FROM shots WHERE p > 1 GROUP BY Pakey"), "2|1; 5|1");
    // INTO a new table.
    EXPECT_EQ(FDb.Exec("SELECT Pakey, R + 1 AS R INTO shots2 FROM shots WHERE Pakey = 5"), 0);
    EXPECT_EQ(FDb.Rows("SELECT * FROM shots2"), "5|10.9");
    // The INTO of a set operation's first SELECT takes the rows of the whole operation.
    FDb.Exec("SELECT Pakey INTO u1 FROM shots WHERE Pakey = 1 UNION SELECT Pakey FROM orders WHERE Pakey > 2");
    EXPECT_EQ(FDb.Rows("SELECT * FROM u1"), "1; 3; 4");
    FDb.Exec("(SELECT Pakey INTO MEMORY u2 FROM shots) EXCEPT SELECT Pakey FROM orders");
    EXPECT_EQ(FDb.Rows("SELECT * FROM MEMORY u2"), "5");
}

// A definition that a table could not keep is refused, and the tables stay as they were: no
// table is left behind by a refused CREATE TABLE, no index by a refused CREATE INDEX.
TEST_F(QTblSQLConformance, RefusedDefinitionsLeaveTheTablesAsTheyWere)
{
    FDb.Exec("CREATE TABLE t (a INTEGER, b STRING(5)); INSERT INTO t VALUES (1, 'x'); INSERT INTO t VALUES (1, 'y')");
    const std::string longPassword = std::string(255, 'a') + "X";
    struct TCase {
        std::string SQL;
        int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"CREATE UNIQUE INDEX ix ON t (a)", 0, "key violation: the records hold equal keys of the unique index \"ix\""},
        {"CREATE TABLE n (P BCD)", 2014, "Unsupported DB type!"},
        {"CREATE TABLE n (a INTEGER, A STRING(3))", 2014, "duplicate field name \"A\""},
        {"CREATE TABLE n (a INTEGER, m MEMO, BLOBBLOCKSIZE 100000000)", 2014, "BLOB block size must not exceed"},
        {"CREATE TABLE n (a INTEGER, b INTEGER, PRIMARY KEY (zz))", 2014, "Field 'zz' not found"},
        {"CREATE TABLE n (a INTEGER, PASSWORD '" + longPassword + "')", 2014,
            "a table password must not be longer than 255 characters"},
        {"CREATE INDEX ix ON t (a, A)", 0, "field \"A\" is named twice in index \"ix\""},
        {"ALTER TABLE t DROP (a, B)", 2047, "Error dropping column(s): 'Cannot drop every column of table 't''"},
        {"ALTER TABLE t ADD (A INTEGER)", 2047, "Error adding column(s): "},
        // A name with a blank at its edge would stand beside the table without it.
        {"CREATE TABLE [n ] (a INTEGER)", 2014, "\"n \": a table name must not begin or end with a blank"},
        {"CREATE TABLE [ t] (a INTEGER)", 2014, "must not begin or end with a blank"},
        // Nor is a name no file of its own could carry.
        {"CREATE TABLE [] (a INTEGER)", 2014, "\"\": a table name must not be empty or hold a path"},
        {"CREATE TABLE [.] (a INTEGER)", 2014, "\".\": a table name must not be empty or hold a path"},
        {"CREATE TABLE [..] (a INTEGER)", 2014, "\"..\": a table name must not be empty or hold a path"},
        {"CREATE TABLE MEMORY [..] (a INTEGER)", 2014, "\"..\": a table name must not be empty or hold a path"},
        // A text column holds at least one character.
        {"CREATE TABLE n (a STRING(0))", 2009, "Size of at least 1 expected, but '0' found at line 1, column 26"},
        {"ALTER TABLE t ADD (c WIDESTRING(0))", 2009, "Size of at least 1 expected"},
    };
    for (const TCase& c : cases) {
        const TError error = ErrorOf([&] { FDb.Exec(c.SQL); });
        EXPECT_EQ(error.Code, c.Code) << c.SQL << ": " << error.Message;
        EXPECT_NE(error.Message.find(c.Message), std::string::npos) << c.SQL << ": " << error.Message;
        EXPECT_EQ(FDb.Rows("SELECT * FROM t"), "1|x; 1|y") << c.SQL;
        EXPECT_EQ(ErrorOf([&] { FDb.Rows("SELECT * FROM n"); }).Code, 4) << c.SQL;
    }
    // The names are free for definitions that hold.
    FDb.Exec("CREATE TABLE n (a INTEGER, b INTEGER, PRIMARY KEY (a)); CREATE INDEX ix ON t (a)");
    // Index names are one in any case.
    EXPECT_NE(ErrorOf([&] { FDb.Exec("CREATE INDEX IX ON t (b)"); }).Message.find("index \"IX\" already exists"),
        std::string::npos);
    FDb.Exec("DROP INDEX t.IX");
    FDb.Exec("CREATE INDEX IX ON t (b)");
}

// Columns of two types meet in the type their values compare in: join keys and the rows of
// INTERSECT and EXCEPT are ordered and matched in that type, and a UNION column holds the
// values of both sides. An ON that equates expressions of both sides tests each pair.
TEST_F(QTblSQLConformance, ColumnsOfTwoTypesMeetInOneType)
{
    FDb.Exec("CREATE TABLE n (K INTEGER, Sm SMALLINT, W WORD, L LARGEINT, M MEMO, B BLOB);"
             "CREATE TABLE s (K STRING(10), F FLOAT, C CURRENCY, I INTEGER, M MEMO, B BLOB);"
             "INSERT INTO n VALUES (2, 1, 40000, 5000000000, 'm2', 'b2');"
             "INSERT INTO n VALUES (10, -1, 1, 1, 'm10', 'b10');"
             "INSERT INTO s VALUES ('2', 2.75, 2.5, 70000, 'x', 'y');"
             "INSERT INTO s VALUES ('10', -0.5, -1.25, 3, NULL, NULL)");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT n.K, s.K FROM n JOIN s ON n.K = s.K ORDER BY n.K", "2|2; 10|10"},
        {"SELECT n.K, s.K FROM n LEFT JOIN s ON n.K = s.K ORDER BY n.K", "2|2; 10|10"},
        {"SELECT n.K, s.K FROM s RIGHT JOIN n ON s.K = n.K ORDER BY n.K", "2|2; 10|10"},
        {"SELECT n.K FROM n, s WHERE s.K = n.K ORDER BY n.K", "2; 10"},
        {"SELECT K FROM n INTERSECT SELECT K FROM s", "10; 2"},
        {"SELECT K FROM n EXCEPT SELECT K FROM s", ""},
        {"SELECT K FROM s EXCEPT SELECT K FROM n WHERE K = 2", "10"},
        {"SELECT n.K, s.I FROM n JOIN s ON n.K + 1 = s.I", "2|3"},
        {"SELECT n.K, s.I FROM n LEFT JOIN s ON n.K * 35000 = s.I", "2|70000; 10|-"},
        {"SELECT n.K, s.I FROM n FULL JOIN s ON s.I = n.K + 1 ORDER BY s.I", "10|-; 2|3; -|70000"},
        {"SELECT n.K, s.I FROM n JOIN s ON n.K > 5 WHERE n.K * 7000 = s.I", "10|70000"},
        {"SELECT K FROM n UNION ALL SELECT F FROM s", "2; 10; 2.75; -0.5"},
        {"SELECT K FROM n WHERE K > 99 UNION ALL SELECT C FROM s", "2.5; -1.25"},
        {"SELECT F FROM s UNION SELECT K FROM n", "2.75; -0.5; 2; 10"},
        {"SELECT Sm FROM n UNION ALL SELECT I FROM s", "1; -1; 70000; 3"},
        {"SELECT W FROM n UNION ALL SELECT Sm FROM n", "40000; 1; 1; -1"},
        {"SELECT K FROM n UNION ALL SELECT L FROM n", "2; 10; 5000000000; 1"},
        {"SELECT M, B FROM n UNION ALL SELECT M, B FROM s", "m2|b2; m10|b10; x|y; -|-"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
}

// A column of a set operation holds the values of both sides, and rows of two number types
// compare, whatever the values: Float with Currency and LargeInt with Currency meet in Float
// (Currency's range is narrower), an Integer with a Date too (not every integer is a date).
TEST_F(QTblSQLConformance, ColumnsOfTwoTypesHoldEveryValueOfBoth)
{
    FDb.Exec("CREATE TABLE fl (v FLOAT); CREATE TABLE cu (v CURRENCY); CREATE TABLE li (v LARGEINT);"
             "CREATE TABLE it (v INTEGER); CREATE TABLE da (v DATE);"
             "INSERT INTO fl VALUES (1e15); INSERT INTO fl VALUES (-2e18); INSERT INTO cu VALUES (2.5);"
             "INSERT INTO li VALUES (9000000000000000000); INSERT INTO it VALUES (2000000000);"
             "INSERT INTO da VALUES (TODATE('10.03.2024', 'DD.MM.YYYY'))");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT v FROM fl UNION ALL SELECT v FROM cu", "1E15; -2E18; 2.5"},
        {"SELECT v FROM fl UNION SELECT v FROM cu", "1E15; -2E18; 2.5"},
        {"SELECT v FROM cu UNION ALL SELECT v FROM fl", "2.5; 1E15; -2E18"},
        {"SELECT v FROM cu UNION SELECT v FROM fl", "2.5; 1E15; -2E18"},
        {"SELECT v FROM li UNION ALL SELECT v FROM cu", "9E18; 2.5"},
        {"SELECT v FROM cu UNION SELECT v FROM li", "2.5; 9E18"},
        {"SELECT v FROM it UNION ALL SELECT v FROM da", "2000000000; 45361"},
        {"SELECT v FROM fl INTERSECT SELECT v FROM cu", ""},
        {"SELECT v FROM cu EXCEPT SELECT v FROM fl", "2.5"},
        {"SELECT v FROM li EXCEPT SELECT v FROM cu", "9000000000000000000"},
        {"SELECT fl.v FROM fl, cu WHERE fl.v > cu.v", "1E15"},
        {"SELECT cu.v FROM cu JOIN fl ON cu.v = fl.v", ""},
        {"SELECT li.v FROM li LEFT JOIN cu ON li.v = cu.v", "9000000000000000000"},
        {"SELECT it.v FROM it, da WHERE it.v > da.v", "2000000000"},
    };
    for (const auto& [sql, rows] : cases) {
        auto query = FDb.Query(sql);
        EXPECT_EQ(ErrorOf([&] { query->Open(); }).Message, "<no exception>") << sql;
        if (!query->Active())
            continue;
        EXPECT_EQ(TSqlDatabase::Rows(*query), rows) << sql;
        if (std::string(sql).find("UNION") != std::string::npos) {
            EXPECT_EQ(query->Fields()[0].DataType(), platform::ftFloat) << sql;
        }
    }
}

// A column the select list names twice is shown twice, under a name of its own; aliases that
// swap two column names show each column under the other's name. Alike on a live table, a
// join, computed columns and groups.
TEST_F(QTblSQLConformance, SelectListNamesAColumnTwiceOrSwapsNames)
{
    struct TCase {
        const char* SQL;
        const char* Names;
        const char* Rows;
    };
    const TCase cases[] = {
        {"SELECT ID, ID FROM orders WHERE Pakey < 3", "ID,ID_1", "A-1|A-1; B-2|B-2"},
        {"SELECT ID AS Status, Status AS ID FROM orders WHERE Pakey < 3", "Status,ID", "A-1|0; B-2|1"},
        {"SELECT ID AS a, Status, ID AS b FROM orders WHERE Pakey < 3", "a,Status,b", "A-1|0|A-1; B-2|1|B-2"},
        {"SELECT o.ID, o.ID, s.Schuss FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE s.Pakey = 2",
            "ID,ID_1,Schuss", "B-2|B-2|1"},
        {"SELECT o.ID AS Schuss, s.Schuss AS ID FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE s.Pakey = 2",
            "Schuss,ID", "B-2|1"},
        {"SELECT ID AS x, ID AS y, Pakey * 2 AS z FROM orders WHERE Pakey = 1", "x,y,z", "A-1|A-1|2"},
        {"SELECT Pakey, Pakey AS p, COUNT(*) AS n FROM shots GROUP BY Pakey", "Pakey,p,n", "1|1|3; 2|2|1; 5|5|1"},
        // The record id of orders (Pakey) likewise.
        {"SELECT Pakey, Pakey FROM orders WHERE Status < 2", "Pakey,Pakey_1", "1|1; 2|2"},
        {"SELECT ID AS Pakey, Pakey FROM orders WHERE Status < 2", "Pakey,Pakey_1", "A-1|1; B-2|2"},
        // A name made for a repeated column is never one a later column of the list has: that
        // column keeps its name, and its field is found by it (live, copied, joined, grouped).
        {"SELECT a, a, a_1 FROM g", "a,a_2,a_1", "1|1|99"},
        {"SELECT a, a, a_1, a_1 FROM g ORDER BY a", "a,a_2,a_1,a_1_1", "1|1|99|99"},
        {"SELECT DISTINCT a, a, a_1 FROM g", "a,a_2,a_1", "1|1|99"},
        {"SELECT a, a, a_1 FROM g GROUP BY a, a_1", "a,a_2,a_1", "1|1|99"},
        {"SELECT g.a, o.Pakey, g.a, g.a_1 FROM g, orders o WHERE o.Pakey = 1", "a,Pakey,a_2,a_1", "1|1|1|99"},
        {"SELECT * FROM h, g", "a,a_12,a_1", "7|1|99"},
    };
    FDb.Exec("CREATE TABLE g (a INTEGER, a_1 INTEGER); INSERT INTO g VALUES (1, 99);"
             "CREATE TABLE h (a INTEGER); INSERT INTO h VALUES (7)");
    for (const TCase& c : cases) {
        auto query = FDb.Query(c.SQL);
        EXPECT_EQ(ErrorOf([&] { query->Open(); }).Message, "<no exception>") << c.SQL;
        if (!query->Active())
            continue;
        EXPECT_EQ(TSqlDatabase::Names(*query), c.Names) << c.SQL;
        EXPECT_EQ(TSqlDatabase::Rows(*query), c.Rows) << c.SQL;
        if (query->FindField("a_1") != nullptr) {
            EXPECT_EQ(query->FieldByName("a_1").AsInteger(), 99) << c.SQL;
        }
    }
    // A name as long as a field's name may be gives way at its end to the number, and the
    // shortened name is again one of its own.
    const std::string longest(253, 'N');
    const std::string numbered = longest.substr(0, 251) + "_1";
    FDb.Exec("CREATE TABLE L1 (" + longest + " INTEGER); CREATE TABLE L2 (" + longest + " INTEGER, " + numbered
        + " INTEGER); INSERT INTO L1 VALUES (1); INSERT INTO L2 VALUES (2, 3)");
    // Characters are counted, not their bytes: a name of umlauts gives way by characters too.
    std::string umlauts;
    for (int i = 0; i < 253; ++i)
        umlauts += "\u00e4";
    const std::string umlautsNumbered = umlauts.substr(0, 2 * 251) + "_1";
    FDb.Exec("CREATE TABLE U (" + umlauts + " INTEGER); INSERT INTO U VALUES (5)");
    const std::pair<std::string, std::string> longCases[] = {
        {"SELECT * FROM L1, L2", longest + "," + longest.substr(0, 251) + "_2," + numbered},
        {"SELECT " + longest + ", " + longest + ", 1 AS c FROM L1", longest + "," + numbered + ",c"},
        {"SELECT L1." + longest + ", L1." + longest + " FROM L1", longest + "," + numbered},
        {"SELECT " + umlauts + ", " + umlauts + " FROM U", umlauts + "," + umlautsNumbered},
        {"SELECT * FROM U, U U2", umlauts + "," + umlautsNumbered},
    };
    for (const auto& [sql, names] : longCases) {
        auto query = FDb.Query(sql);
        EXPECT_EQ(ErrorOf([&] { query->Open(); }).Message, "<no exception>") << sql;
        if (query->Active()) {
            EXPECT_EQ(TSqlDatabase::Names(*query), names) << sql;
        }
    }
}

// Rows a one-table SELECT copies keep its TOP and its order; tables in memory are found by
// FROM MEMORY in the same script and in later ones.
TEST_F(QTblSQLConformance, CopiedRowsAndTablesInMemory)
{
    FDb.Exec("CREATE TABLE e (Pakey INTEGER, ID STRING(20))");
    const std::pair<const char*, const char*> cases[] = {
        {"INSERT INTO e SELECT TOP 2 Pakey, ID FROM orders ORDER BY Pakey DESC; SELECT * FROM e", "4|D-4; 3|c-3"},
        {"INSERT INTO e SELECT TOP 3, 2 Pakey, ID FROM orders; SELECT * FROM e", "2|B-2; 3|c-3; 4|D-4"},
        {"INSERT INTO e SELECT TOP 1 Pakey, ID FROM orders WHERE Status > 0 ORDER BY Strom; SELECT * FROM e",
            "3|c-3"},
        {"SELECT TOP 2 ID INTO t1 FROM orders ORDER BY Pakey DESC; SELECT * FROM t1", "D-4; c-3"},
        {"SELECT ID, Status INTO MEMORY m1 FROM orders WHERE Status < 2; SELECT * FROM MEMORY m1", "A-1|0; B-2|1"},
        {"SELECT TOP 1 Pakey INTO MEMORY m2 FROM orders ORDER BY Pakey DESC; SELECT * FROM MEMORY m2", "4"},
        {"SELECT o.ID, s.Schuss INTO MEMORY m3 FROM orders o, shots s WHERE o.Pakey = s.Pakey AND s.Valid = 0;"
         "SELECT * FROM MEMORY m3",
            "A-1|3"},
        {"CREATE TABLE MEMORY m4 (a INTEGER, b STRING(10)); INSERT INTO MEMORY m4 VALUES (1, 'x');"
         "INSERT INTO MEMORY m4 SELECT Pakey, ID FROM orders WHERE Pakey = 2; SELECT * FROM MEMORY m4",
            "1|x; 2|B-2"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        const TError error = ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); });
        EXPECT_EQ(error.Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
        FDb.Exec("DELETE FROM e");
    }
    // A later script finds the tables in memory; the database file holds none of them.
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM MEMORY m1"), "2");
    EXPECT_EQ(FDb.Rows("SELECT b FROM MEMORY m4 ORDER BY a DESC"), "B-2; x");
    EXPECT_EQ(ErrorOf([&] { FDb.Rows("SELECT * FROM m1"); }).Code, 4);
    // A query that names the database file reaches the same tables in memory.
    auto byFile = std::make_unique<TQuillQuery>();
    byFile->SetDatabaseFileName(FDb.Test().FilePath());
    byFile->SetSQL("INSERT INTO MEMORY m4 VALUES (3, 'y'); SELECT COUNT(*) FROM MEMORY m4");
    byFile->Open();
    EXPECT_EQ(TSqlDatabase::Rows(*byFile), "3");
    byFile->Close();
    EXPECT_EQ(FDb.Rows("SELECT b FROM MEMORY m4 WHERE a = 3"), "y");
    FDb.Exec("DROP TABLE MEMORY m1; DROP TABLE MEMORY m2; DROP TABLE MEMORY m3; DROP TABLE MEMORY m4");
    EXPECT_EQ(ErrorOf([&] { FDb.Rows("SELECT * FROM MEMORY m4"); }).Code, 4);
}

// The text functions give text columns whatever they are given.
// The whole numbers of ROUND, TRUNCATE, CEILING and FLOOR are columns that hold a whole number
// beyond an Integer; ROUND with 0 digits rounds as ROUND without.
TEST_F(QTblSQLConformance, WholeNumbersBeyondAnIntegerAreLargeInts)
{
    FDb.Exec("CREATE TABLE w (f FLOAT, l LARGEINT); INSERT INTO w VALUES (3000000000.4, 5000000000);"
             "INSERT INTO w VALUES (-3000000000.6, -5000000000); INSERT INTO w VALUES (0.49999999999999994, 1)");
    for (const char* from : {"FROM w", "FROM w, orders WHERE orders.Pakey = 1"}) {
        const std::string sql = std::string("SELECT ROUND(f), TRUNCATE(f), CEILING(f), FLOOR(f), ROUND(f, 0), "
                                            "ROUND(l), CEILING(l), FLOOR(l) ")
            + from;
        auto query = FDb.Query(sql);
        EXPECT_EQ(ErrorOf([&] { query->Open(); }).Message, "<no exception>") << sql;
        EXPECT_EQ(TSqlDatabase::Rows(*query),
            "3000000000|3000000000|3000000001|3000000000|3000000000|5000000000|5000000000|5000000000; "
            "-3000000001|-3000000000|-3000000000|-3000000001|-3000000001|-5000000000|-5000000000|-5000000000; "
            "0|0|1|0|0|1|1|1")
            << sql;
    }
}

// A computed column has the type its values are computed in: the difference and the negative
// of WORDs are Integers, an integer rounded to digits is that integer.
TEST_F(QTblSQLConformance, ComputedColumnsHoldTheValuesComputed)
{
    FDb.Exec("CREATE TABLE q2 (a WORD, b WORD, l LARGEINT); INSERT INTO q2 VALUES (1, 2, 9007199254740993)");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT a - b FROM q2", "-1"},
        {"SELECT -a FROM q2", "-1"},
        {"SELECT -a + b, a - b - b, 0 - a FROM q2", "1|-3|-1"},
        {"SELECT ROUND(l, 2), TRUNCATE(l, 1), ROUND(a, 1) FROM q2", "9007199254740993|9007199254740993|1"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
}

TEST_F(QTblSQLConformance, TextFunctionsGiveTextColumns)
{
    // Computed over one table and over a join.
    for (const char* sql : {"SELECT UPPER(12), LOWER(Pakey), TRIM(Strom), LTRIM(Created), RTRIM(Status) FROM orders "
                            "WHERE Pakey = 2",
             "SELECT UPPER(12), LOWER(o.Pakey), TRIM(o.Strom), LTRIM(o.Created), RTRIM(o.Status) FROM orders o, "
             "shots s WHERE o.Pakey = s.Pakey AND s.Pakey = 2"}) {
        auto query = FDb.Query(sql);
        query->Open();
        EXPECT_EQ(TSqlDatabase::Rows(*query), "12|2|1.5|07.01.2024|1") << sql;
        for (int i = 0; i < query->FieldCount(); ++i)
            EXPECT_EQ(query->Fields()[i].DataType(), platform::ftString) << sql << " column " << i;
    }
}

// Number columns sort on keys drawn from the cells, other columns on the cells: both give
// NULLs first, descending where asked, and rows of equal keys in the order they came.
TEST_F(QTblSQLConformance, SortsAndGroupsNumbersNullsAndTextsAlike)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT s.Kennung FROM shots s JOIN orders o ON s.Pakey = o.Pakey ORDER BY s.R", "L1; K1; K2; K3"},
        {"SELECT s.Kennung FROM shots s JOIN orders o ON s.Pakey = o.Pakey ORDER BY s.R DESC", "K3; K2; K1; L1"},
        {"SELECT s.Kennung FROM shots s JOIN orders o ON s.Pakey = o.Pakey ORDER BY s.Valid, s.Schuss DESC",
            "K3; K2; K1; L1"},
        {"SELECT s.Kennung FROM shots s JOIN orders o ON s.Pakey = o.Pakey ORDER BY s.Valid DESC, s.Kennung DESC",
            "L1; K2; K1; K3"},
        {"SELECT Valid, COUNT(*), SUM(Pakey), MAX(R) FROM shots GROUP BY Valid", "0|1|1|2.3; 1|4|9|9.9"},
        {"SELECT Pakey, SUM(Wert), AVG(Wert), MIN(Nr) FROM vals GROUP BY Pakey", "1|20|4|1; 2|5.5|5.5|1"},
        {"SELECT Name, SUM(Schuss) FROM vals GROUP BY Name", "P|7; T|3"},
        // NULL keys form one group, first; columns computed from the key read the group's row.
        {"SELECT Status, COUNT(*), COUNT(Strom), MAX(ID), Status * 10 FROM orders GROUP BY Status",
            "-|1|0|D-4|-; 0|1|1|A-1|0; 1|1|1|B-2|10; 2|1|1|c-3|20"},
        // Rows of the groups interleaved: each keeps its own DISTINCT values and sums.
        {"SELECT Nr, COUNT(DISTINCT Schuss), SUM(Wert), MIN(Name) FROM vals GROUP BY Nr HAVING SUM(Wert) > 7",
            "1|3|19.5|P"},
        {"SELECT Nr, COUNT(DISTINCT Schuss), SUM(Wert) FROM vals GROUP BY Nr", "1|3|19.5; 2|2|6"},
        {"SELECT Nr, COUNT(*) FROM vals WHERE Wert > 100 GROUP BY Nr", ""},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(FDb.Rows(sql), rows) << sql;
}

// An aggregate's alias names its result column in ORDER BY and HAVING of a grouped query, also
// where a column of the table has that name; the table's column itself (qualified, or not shown)
// stays out of ORDER BY.
TEST_F(QTblSQLConformance, AnAggregatesAliasNamesItsColumnAlsoWhereATableColumnHasTheName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT Pakey, MAX(Kennung) AS Kennung FROM shots GROUP BY Pakey ORDER BY Kennung DESC", "5|X1; 2|L1; 1|K3"},
        {"SELECT Pakey, MAX(Kennung) AS k FROM shots GROUP BY Pakey ORDER BY k DESC", "5|X1; 2|L1; 1|K3"},
        {"SELECT Pakey, MAX(R) AS R FROM shots GROUP BY Pakey ORDER BY R", "2|-; 1|2.3; 5|9.9"},
        {"SELECT Pakey, COUNT(*) AS Schuss FROM shots GROUP BY Pakey ORDER BY Schuss DESC, Pakey", "1|3; 2|1; 5|1"},
        {"SELECT COUNT(*) AS Pakey FROM shots ORDER BY Pakey", "5"},
        // HAVING filters the groups by the aggregate, not the rows by the column.
        {"SELECT Pakey, MIN(R) AS R FROM shots GROUP BY Pakey HAVING R > 2.15", "5|9.9"},
        {"SELECT Pakey, MIN(R) AS m FROM shots GROUP BY Pakey HAVING m > 2.15", "5|9.9"},
        {"SELECT Pakey, MIN(R) AS R FROM shots GROUP BY Pakey HAVING MIN(R) > 2.15 ORDER BY R DESC", "5|9.9"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
    for (const char* sql : {"SELECT Pakey, MAX(R) AS R FROM shots GROUP BY Pakey ORDER BY shots.R",
             "SELECT Pakey, MAX(R) AS R FROM shots GROUP BY Pakey ORDER BY Kennung"})
        EXPECT_EQ(ErrorOf([&] { FDb.Rows(sql); }).Code, 1051) << sql;
}

// A table's name written as a qualifier means the copy of the table the FROM holds without an
// alias; with one aliased copy it means that copy; with several, all aliased, it is refused. In
// a sub-query whose outer statement reads the table under that name it means the outer row,
// which a sub-query cannot read: refused, and no row changes. Alike in the select list, WHERE,
// ON, ORDER BY, GROUP BY and in sub-queries of SELECT, UPDATE and DELETE.
// A computed column's alias names that column in ORDER BY, also where a column of the table
// has the name (qualified, the name still means the table's); and the alias of a plain column
// does not hide the table's column of that name from the other items.
TEST_F(QTblSQLConformance, AComputedColumnsAliasNamesItsColumnAlsoWhereATableColumnHasTheName)
{
    FDb.Exec("CREATE TABLE e (id INTEGER, dept INTEGER, sal INTEGER); INSERT INTO e VALUES (1, 10, 300);"
             "INSERT INTO e VALUES (2, 20, 100); INSERT INTO e VALUES (3, 10, 200)");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT id, 1000 - sal AS sal FROM e ORDER BY sal", "1|700; 3|800; 2|900"},
        {"SELECT id, 1000 - sal AS sal FROM e ORDER BY sal DESC", "2|900; 3|800; 1|700"},
        {"SELECT id, 0 - id AS dept FROM e ORDER BY dept", "3|-3; 2|-2; 1|-1"},
        {"SELECT DISTINCT dept, 0 - dept AS sal FROM e ORDER BY sal", "20|-20; 10|-10"},
        {"SELECT e.id, 1000 - f.sal AS sal FROM e JOIN e f ON e.id = f.id ORDER BY sal", "1|700; 3|800; 2|900"},
        {"SELECT id, 1000 - sal AS sal FROM e ORDER BY e.sal", "2|900; 3|800; 1|700"},
        // A plain column shown under another column's name.
        {"SELECT id AS sal, sal AS x FROM e ORDER BY sal DESC", "3|200; 2|100; 1|300"},
        {"SELECT id AS sal, sal + 1 AS x FROM e ORDER BY id", "1|301; 2|101; 3|201"},
        {"SELECT dept AS sal, SUM(sal) AS s FROM e GROUP BY dept", "10|500; 20|100"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
}

// A name with a table part names that table's column, never a select-list alias, in WHERE, ON,
// GROUP BY, HAVING and ORDER BY; a bare name still means the alias.
TEST_F(QTblSQLConformance, AQualifiedNameMeansTheTablesColumnNotAnAlias)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ID AS Status FROM orders o WHERE o.Status = 1", "B-2"},
        {"SELECT ID AS Status FROM orders WHERE orders.Status = 1", "B-2"},
        {"SELECT ID AS Status FROM orders o WHERE Status = 'c-3'", "c-3"},
        {"SELECT ID AS Strom FROM orders o ORDER BY o.Strom", "D-4; c-3; B-2; A-1"},
        {"SELECT ID AS Strom FROM orders ORDER BY orders.Strom DESC", "A-1; B-2; c-3; D-4"},
        {"SELECT Pakey AS Valid, COUNT(*) FROM shots s GROUP BY s.Pakey, s.Valid", "1|1; 1|2; 2|1; 5|1"},
        {"SELECT Pakey AS Valid, COUNT(*) FROM shots s GROUP BY s.Pakey, s.Valid HAVING s.Valid = 0", "1|1"},
        {"SELECT Pakey AS Valid, COUNT(*) AS n FROM shots s GROUP BY Pakey HAVING Valid = 1 AND n > 0", "1|3"},
        // Two tables that both have the column.
        {"SELECT o.ID AS Pakey, s.Schuss FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE s.Pakey = 2",
            "B-2|1"},
        {"SELECT s.Kennung AS Pakey, o.ID FROM orders o JOIN shots s ON o.Pakey = s.Pakey WHERE o.Pakey = 2",
            "L1|B-2"},
        {"SELECT s.Kennung AS Pakey FROM orders o, shots s WHERE o.Pakey = s.Pakey AND s.Schuss = 1 "
         "ORDER BY s.Pakey DESC",
            "L1; K1"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
}

// The table's next id moves only with a record stored: a statement refused after it named an id
// (or a cancelled record) leaves the counter, and an UPDATE gives a record a free id.
TEST_F(QTblSQLConformance, ARefusedStatementLeavesTheNextAutoIncValue)
{
    FDb.Exec("CREATE TABLE t (id AUTOINC, a INTEGER NOT NULL, s SMALLINT); CREATE UNIQUE INDEX ua ON t (a);"
             "INSERT INTO t (a) VALUES (1)");
    const char* const refused[] = {
        "INSERT INTO t (id, a) VALUES (2147483647, NULL)",
        "INSERT INTO t (id, a, s) VALUES (2147483647, 5, 70000)",
        "INSERT INTO t (id, a) VALUES (2147483647, 1)",
        "INSERT INTO t (id, a) SELECT id + 2147483646, NULL FROM t WHERE id = 1",
        "UPDATE t SET id = 2147483647, a = NULL WHERE id = 1",
    };
    int32_t next = 2;
    for (const char* sql : refused) {
        EXPECT_NE(ErrorOf([&] { FDb.Exec(sql); }).Message, "<no exception>") << sql;
        FDb.Exec("DELETE FROM t WHERE id > 1");
        FDb.Exec("INSERT INTO t (a) VALUES (7)");
        EXPECT_EQ(FDb.Rows("SELECT id FROM t WHERE a = 7"), std::to_string(next++)) << sql;
    }
    auto table = FDb.Test().Table("t");
    table->Open();
    table->Insert();
    TQTblValue id;
    id.SetInteger(2147483647);
    table->SetFieldValue(id, -1);
    table->Cancel();
    table->Close();
    FDb.Exec("INSERT INTO t (a) VALUES (8)");
    EXPECT_EQ(FDb.Rows("SELECT id FROM t WHERE a = 8"), std::to_string(next++));

    // A free id, and the record's own.
    EXPECT_EQ(FDb.Exec("UPDATE t SET id = 50 WHERE id = 1"), 1);
    EXPECT_EQ(FDb.Exec("UPDATE t SET id = id, a = 2 WHERE id = 50"), 1);
    FDb.Exec("INSERT INTO t (a) VALUES (9)");
    EXPECT_EQ(FDb.Rows("SELECT id, a FROM t WHERE a < 3 OR a = 9"), "50|2; 51|9");
}

// IS TRUE, IS FALSE and their negations are never unknown.
TEST_F(QTblSQLConformance, ATruthTestOfAnUnknownIsTrueOrFalse)
{
    FDb.Exec("CREATE TABLE b (id INTEGER, x INTEGER); INSERT INTO b VALUES (1, 1); INSERT INTO b VALUES (2, 0);"
             "INSERT INTO b VALUES (3, NULL)");
    const std::pair<const char*, const char*> cases[] = {
        {"(x = 1) IS TRUE", "1"},
        {"(x = 1) IS NOT TRUE", "2; 3"},
        {"(x = 1) IS FALSE", "2"},
        {"(x = 1) IS NOT FALSE", "1; 3"},
        {"NOT ((x = 1) IS TRUE)", "2; 3"},
        {"NOT ((x = 1) IS FALSE)", "1; 3"},
        {"(x = 1) IS UNKNOWN", "3"},
    };
    for (const auto& [condition, rows] : cases)
        EXPECT_EQ(FDb.Rows(std::string("SELECT id FROM b WHERE ") + condition), rows) << condition;
}

// A LargeInt and a Float compare by their exact values, in the tree and in a condition tested
// on the records; a difference fits where the negated operand would not.
TEST_F(QTblSQLConformance, WholeNumbersAndFloatsCompareAndSubtractExactly)
{
    FDb.Exec("CREATE TABLE n (l LARGEINT, f FLOAT, s SMALLINT, i INTEGER);"
             "INSERT INTO n VALUES (9007199254740993, 9007199254740992, -32768, -2147483648);"
             "CREATE INDEX nl ON n (l)");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT COUNT(*) FROM n WHERE l = f", "0"},
        {"SELECT COUNT(*) FROM n WHERE l <> f", "1"},
        {"SELECT COUNT(*) FROM n WHERE l > f", "1"},
        {"SELECT COUNT(*) FROM n WHERE f < l", "1"},
        {"SELECT COUNT(*) FROM n WHERE l = 9007199254740992.0", "0"},
        {"SELECT COUNT(*) FROM n WHERE l > 9007199254740992.0", "1"},
        {"SELECT COUNT(*) FROM n WHERE 9007199254740992.0 < l", "1"},
        {"SELECT COUNT(*) FROM n WHERE f < 9007199254740993", "1"},
        {"SELECT COUNT(*) FROM n WHERE f + 0 < l + 0", "1"},
        {"SELECT -1 - s, -1 - i, 0x7FFFFFFFFFFFFFFF - 1 - l FROM n", "32767|2147483647|9214364837600034813"},
        {"SELECT 5 - 3 - 1, 1 - (0 - 2), 2.5 - 1 FROM n", "1|3|1.5"},
    };
    for (const auto& [sql, rows] : cases) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, rows) << sql;
    }
}

TEST_F(QTblSQLConformance, ATablesNameMeansTheCopyTheFromKnowsByIt)
{
    FDb.Exec("CREATE TABLE e (id INTEGER, sal INTEGER, dept INTEGER); INSERT INTO e VALUES (1, 10, 1);"
             "INSERT INTO e VALUES (2, 20, 1); INSERT INTO e VALUES (3, 30, 2)");
    const std::pair<const char*, const char*> rows[] = {
        {"SELECT x.id, e.id FROM e x, e WHERE x.id < 3 AND e.id > 1", "1|2; 1|3; 2|2; 2|3"},
        {"SELECT x.id, e.id FROM e, e x WHERE x.id = 1", "1|1; 1|2; 1|3"},
        {"SELECT x.id, e.id FROM e x JOIN e ON x.id + 1 = e.id", "1|2; 2|3"},
        {"SELECT x.id FROM e x, e WHERE e.id = 3 AND x.sal = e.sal", "3"},
        {"SELECT x.id FROM e x WHERE e.id > 1 ORDER BY e.id DESC", "3; 2"},
        {"SELECT e.dept, COUNT(*) FROM e x GROUP BY e.dept", "1|2; 2|1"},
        // An alias of another table is known by the name.
        {"SELECT e.id FROM e x, orders e WHERE x.id = 1 AND e.Pakey = 2", "B-2"},
        // Unqualified, the first table that holds the column.
        {"SELECT id FROM e x, e y WHERE y.id = 1", "1; 2; 3"},
        // Inside a sub-query its own copy of the table is known by the name.
        {"SELECT id FROM e WHERE sal IN (SELECT e.sal FROM e x, e WHERE x.id = 1 AND e.dept = 1)", "1; 2"},
        {"SELECT id FROM e z WHERE sal IN (SELECT y.sal FROM e y WHERE e.dept = 2)", "3"},
    };
    for (const auto& [sql, expected] : rows) {
        std::string result;
        EXPECT_EQ(ErrorOf([&, &sql = sql] { result = FDb.Rows(sql); }).Message, "<no exception>") << sql;
        EXPECT_EQ(result, expected) << sql;
    }
    const std::pair<const char*, int32_t> refused[] = {
        {"SELECT x.id, y.id FROM e x, e y WHERE e.id = 1", 1057},
        {"SELECT e.id FROM e x, e y", 1057},
        {"SELECT e.* FROM e x, e y", 1057},
        {"SELECT x.id FROM e x JOIN e y ON x.id = e.id", 1057},
        {"SELECT x.id FROM e x, e y WHERE x.id = y.id ORDER BY e.id", 1057},
        {"SELECT x.dept, COUNT(*) FROM e x, e y WHERE x.id = y.id GROUP BY e.dept", 1057},
        {"SELECT id FROM e WHERE sal = (SELECT MAX(y.sal) FROM e y WHERE y.dept = e.dept)", sqlOuterRow},
        {"SELECT (SELECT MAX(y.sal) FROM e y WHERE e.id = 1) FROM e", sqlOuterRow},
        {"SELECT id FROM e WHERE EXISTS (SELECT * FROM orders WHERE Pakey IN (SELECT y.id FROM e y WHERE e.id = 1))",
            sqlOuterRow},
        {"UPDATE e SET sal = (SELECT MAX(y.sal) FROM e y WHERE y.dept = e.dept)", sqlOuterRow},
        {"UPDATE e SET sal = 0 WHERE id IN (SELECT y.id FROM e y WHERE y.sal = e.sal)", sqlOuterRow},
        {"DELETE FROM e WHERE sal < (SELECT MAX(y.sal) FROM e y WHERE y.dept = e.dept)", sqlOuterRow},
    };
    for (const auto& [sql, code] : refused) {
        // A SELECT is read, and run without reading its rows; the other statements run.
        const TError error = ErrorOf([&, sql = std::string(sql)] {
            if (sql.rfind("SELECT", 0) == 0)
                FDb.Rows(sql);
            else
                FDb.Exec(sql);
        });
        EXPECT_EQ(error.Code, code) << sql << ": " << error.Message;
        if (std::string_view(sql).substr(0, 6) == "SELECT") {
            const TError run = ErrorOf([&, &sql = sql] { FDb.Exec(sql); });
            EXPECT_EQ(run.Code, code) << sql << ": " << run.Message;
            const TError script = ErrorOf([&, &sql = sql] { FDb.Exec(std::string(sql) + "; DELETE FROM e WHERE id = 0"); });
            EXPECT_EQ(script.Code, code) << sql << ": " << script.Message;
        }
        EXPECT_EQ(FDb.Rows("SELECT * FROM e"), "1|10|1; 2|20|1; 3|30|2") << sql;
    }
    EXPECT_EQ(ErrorOf([&] { FDb.Rows("SELECT e.id FROM e x, e y"); }).Message,
        "Ambiguous field reference to 'e.id' - Native error: 01057");

    // The sub-query's own unaliased copy: every id is in it, so every row changes.
    EXPECT_EQ(FDb.Exec("UPDATE e SET sal = 5 WHERE id IN (SELECT e.id FROM e x, e WHERE x.id = 1)"), 3);
    EXPECT_EQ(FDb.Rows("SELECT * FROM e"), "1|5|1; 2|5|1; 3|5|2");
    EXPECT_EQ(FDb.Exec("DELETE FROM e WHERE id IN (SELECT e.id FROM e x, e WHERE x.id = 1 AND e.dept = 2)"), 1);
    EXPECT_EQ(FDb.Rows("SELECT id FROM e"), "1; 2");
}

TEST_F(QTblSQLConformance, ChangesRowsAndTables)
{
    EXPECT_EQ(FDb.Exec("UPDATE vals SET Wert = Wert + 1, Nr = Nr * 10 WHERE Pakey = 1 AND Name = 'P'"), 3);
    EXPECT_EQ(FDb.Rows("SELECT Nr, Wert FROM vals WHERE Pakey = 1 ORDER BY Schuss, Nr"),
        "2|2; 10|2.5; 2|4; 10|4.5; 10|10");
    // Every assignment reads the row as it was.
    EXPECT_EQ(FDb.Exec("UPDATE vals SET Nr = Schuss, Schuss = Nr WHERE Pakey = 2"), 1);
    EXPECT_EQ(FDb.Rows("SELECT Schuss, Nr FROM vals WHERE Pakey = 2"), "1|1");
    // A change that moves a row in the index order still visits each row once.
    EXPECT_EQ(FDb.Exec("UPDATE shots SET Schuss = Schuss + 10 WHERE Pakey = 1"), 3);
    EXPECT_EQ(FDb.Rows("SELECT Schuss FROM shots WHERE Pakey = 1"), "11; 12; 13");

    EXPECT_EQ(FDb.Exec("DELETE FROM vals WHERE Pakey = 1 AND Valid = 1"), 4);
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM vals"), "2");
    EXPECT_EQ(FDb.Exec("INSERT INTO vals SELECT * FROM vals"), 2);
    EXPECT_EQ(FDb.Rows("SELECT COUNT(*) FROM vals"), "4");
    EXPECT_EQ(FDb.Exec("DELETE FROM vals"), 4);

    FDb.Exec("CREATE TABLE T (ID AUTOINC, NAME STRING(40) NOT NULL, PRIMARY KEY (ID), LASTAUTOINC 100);"
             "INSERT INTO T (NAME) VALUES ('a');"
             "CREATE UNIQUE INDEX IX ON T (NAME DESC NOCASE)");
    EXPECT_EQ(FDb.Rows("SELECT ID, NAME FROM T"), "101|a");
    // The AutoInc column is the table's record id, shown after the other columns.
    FDb.Exec("ALTER TABLE T ADD (X INTEGER); UPDATE T SET X = 7");
    EXPECT_EQ(FDb.Rows("SELECT * FROM T"), "a|7|101");
    FDb.Exec("ALTER TABLE T DROP (X, NOSUCH); DROP INDEX T.IX");
    EXPECT_EQ(FDb.Rows("SELECT * FROM T"), "a|101");
    // A column goes with the indexes on it; the others stay.
    FDb.Exec("ALTER TABLE T ADD (X INTEGER, Y INTEGER); CREATE INDEX IX ON T (X, NAME); CREATE INDEX IY ON T (Y)");
    FDb.Exec("ALTER TABLE T DROP (X)");
    EXPECT_EQ(FDb.Rows("SELECT NAME, ID FROM T"), "a|101");
    EXPECT_NE(ErrorOf([&] { FDb.Exec("DROP INDEX T.IX"); }).Message, "");
    FDb.Exec("DROP INDEX T.IY; ALTER TABLE T DROP (Y)");
    FDb.Exec("SELECT ID, NAME INTO T2 FROM T WHERE ID > 100");
    EXPECT_EQ(FDb.Rows("SELECT * FROM T2"), "101|a");
    FDb.Exec("DROP TABLE T; DROP TABLE T2");
    EXPECT_EQ(ErrorOf([&] { FDb.Rows("SELECT * FROM T"); }).Code, 4);
}

} // namespace

namespace {

// ALTER TABLE MODIFY keeps every stored value as it was or is refused, and the table then
// stays as it was; a value of another type that the new one holds exactly goes across. A
// currency column keeps the value it holds, all its decimals, through any later ALTER.
TEST_F(QTblSQLConformance, AlterTableModifyNeverChangesAStoredValue)
{
    struct TCase {
        const char* Column;
        const char* Value;
        const char* Modify;
        // Empty: the change is made and the column reads Rows.
        const char* Refusal;
        const char* Rows;
    };
    const TCase cases[] = {
        {"CHAR(10)", "'abcdefgh'", "CHAR(3)",
            "cannot keep the value \"abcdefgh\": it would be stored as \"abc\"", "abcdefgh"},
        {"FLOAT", "1e300", "CURRENCY", "cannot keep the value \"1E300\": it is out of the range of Currency",
            "1E300"},
        {"FLOAT", "2.5", "INTEGER", "cannot keep the value \"2.5\": it would be stored as \"2\"", "2.5"},
        {"FLOAT", "-2.7", "INTEGER", "cannot keep the value \"-2.7\": it would be stored as \"-3\"", "-2.7"},
        {"LARGEINT", "9007199254740993", "FLOAT",
            "cannot keep the value \"9007199254740993\": it would be stored as \"9.00719925474099E15\"",
            "9007199254740993"},
        {"FLOAT", "-2", "INTEGER", "", "-2"},
        {"CHAR(10)", "'abc'", "CHAR(3)", "", "abc"},
    };
    for (const TCase& c : cases) {
        const std::string trace = std::string(c.Column) + " " + c.Value + " to " + c.Modify;
        FDb.Exec(std::string("CREATE TABLE T (ID AUTOINC, V ") + c.Column + "); INSERT INTO T (V) VALUES ("
            + c.Value + ")");
        const TError error
            = ErrorOf([&] { FDb.Exec(std::string("ALTER TABLE T MODIFY (V ") + c.Modify + ")"); });
        if (*c.Refusal == 0) {
            EXPECT_EQ(error.Code, 0) << trace << ": " << error.Message;
        } else {
            EXPECT_EQ(error.Code, 2047) << trace;
            EXPECT_NE(error.Message.find(c.Refusal), std::string::npos) << trace << ": " << error.Message;
        }
        EXPECT_EQ(FDb.Rows("SELECT V FROM T"), c.Rows) << trace;
        FDb.Exec("INSERT INTO T (V) VALUES (1)");
        EXPECT_EQ(FDb.Rows("SELECT ID FROM T"), "1; 2") << trace;
        FDb.Exec("DROP TABLE T");
    }
    FDb.Exec("CREATE TABLE C (ID AUTOINC, M CURRENCY); INSERT INTO C (M) VALUES (1.23456)");
    FDb.Exec("ALTER TABLE C ADD (X INTEGER)");
    FDb.Exec("ALTER TABLE C MODIFY (M FLOAT)");
    EXPECT_EQ(FDb.Rows("SELECT M FROM C"), "1.23456");
    FDb.Exec("DROP TABLE C");
}

// INSERT and UPDATE store a text or bytes whole or refuse the row, as ALTER TABLE MODIFY refuses
// a column that would cut them: nothing of a refused row is stored, and its AutoInc value is
// given to the next row.
// Number operators and functions refuse a text or a date: an UPDATE never stores NULL over the
// column's value in their place. A NULL number still gives NULL.
TEST_F(QTblSQLConformance, NumberOperatorsRefuseTextsAndDates)
{
    FDb.Exec("CREATE TABLE N (ID AUTOINC, C STRING(5), M MEMO, D DATE, I INTEGER, F FLOAT, E FLOAT);"
             "INSERT INTO N (C, M, D, I, F) VALUES ('10', '4', '11.03.2024', 7, 2.5)");
    struct TCase {
        const char* SQL;
        const char* Operator;
    };
    const TCase cases[] = {
        {"UPDATE N SET I = C * 2", "*"},
        {"UPDATE N SET F = 2 * M", "*"},
        {"UPDATE N SET F = D * 2", "*"},
        {"UPDATE N SET F = C / 4", "/"},
        {"UPDATE N SET F = I / D", "/"},
        {"UPDATE N SET I = MOD(C, 3)", "MOD"},
        {"UPDATE N SET I = MOD(I, M)", "MOD"},
        {"UPDATE N SET F = POWER(C, 2)", "POWER"},
        {"UPDATE N SET I = ABS(C)", "ABS"},
        {"UPDATE N SET I = ABS(M)", "ABS"},
        {"UPDATE N SET I = SIGN(D)", "SIGN"},
        {"UPDATE N SET I = CEILING(C)", "CEILING"},
        {"UPDATE N SET I = FLOOR(D)", "FLOOR"},
        {"UPDATE N SET F = ROUND(C, 1)", "ROUND"},
        {"UPDATE N SET F = TRUNCATE(F, M)", "TRUNCATE"},
        {"UPDATE N SET I = I * 2, F = F * C", "*"},
        {"UPDATE N SET I = C SHL 1", "SHL"},
        {"UPDATE N SET I = I & F", "&"},
        {"UPDATE N SET C = HEX(D)", "HEX"},
    };
    for (const TCase& c : cases) {
        const TError error = ErrorOf([&] { FDb.Exec(c.SQL); });
        EXPECT_EQ(error.Code, std::string_view(c.Operator) == "*" ? 2091 : 2089) << c.SQL << ": " << error.Message;
        EXPECT_NE(error.Message.find(std::string("Not numeric argument in numeric operator '") + c.Operator + "'"),
            std::string::npos)
            << c.SQL << ": " << error.Message;
        EXPECT_EQ(FDb.Rows("SELECT C, M, D, I, F FROM N"), "10|4|11.03.2024|7|2.5") << c.SQL;
    }
    // A NULL number makes NULL.
    FDb.Exec("UPDATE N SET F = E * 2 + ABS(E)");
    EXPECT_EQ(FDb.Rows("SELECT I, F FROM N"), "7|-");
}

TEST_F(QTblSQLConformance, InsertAndUpdateNeverCutAValue)
{
    FDb.Exec("CREATE TABLE T (ID AUTOINC, S STRING(3), W WIDESTRING(4), B BYTES(3), N INTEGER);"
             "INSERT INTO T (S, N) VALUES ('abc', 1)");
    struct TCase {
        const char* SQL;
        const char* Refusal;
    };
    const TCase cases[] = {
        {"INSERT INTO T (N, S) VALUES (2, 'abcdef')",
            "Field \"S\" cannot keep the value \"abcdef\": it would be stored as \"abc\"."},
        {"INSERT INTO T (S, N) SELECT ID || 'xyz', Pakey FROM orders",
            "Field \"S\" cannot keep the value \"A-1xyz\": it would be stored as \"A-1\"."},
        {"UPDATE T SET N = 5, S = 'abcd'", "Field \"S\" cannot keep the value \"abcd\": it would be stored as \"abc\"."},
        {"INSERT INTO T (S) VALUES (12345)", "Field \"S\" cannot keep the value \"12345\": it would be stored as \"123\"."},
        {"INSERT INTO T (W) VALUES ('abc')", "Field \"W\" cannot keep the value \"abc\": it would be stored as \"ab\"."},
        {"UPDATE T SET W = 'abc'", "Field \"W\" cannot keep the value \"abc\": it would be stored as \"ab\"."},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf([&] { FDb.Exec(c.SQL); }).Message, c.Refusal) << c.SQL;
        EXPECT_EQ(FDb.Rows("SELECT ID, S, W, N FROM T"), "1|abc|-|1") << c.SQL;
    }
    auto bytes = FDb.Query("INSERT INTO T (B) VALUES (:B)");
    bytes->ParamByName("B").SetAsBlob("abcdef");
    bytes->ParamByName("B").SetDataType(platform::ftBytes);
    EXPECT_EQ(ErrorOf([&] { bytes->ExecSQL(); }).Message,
        "Field \"B\" cannot keep the value \"abcdef\": it would be stored as \"abc\".");
    // Values the fields hold go in whole.
    FDb.Exec("INSERT INTO T (S, W, N) VALUES ('xyz', 'ab', 2); UPDATE T SET S = 'x' WHERE N = 1");
    EXPECT_EQ(FDb.Rows("SELECT ID, S, W, N FROM T"), "1|x|-|1; 2|xyz|ab|2");

    // Numbers, truth values and time stamps alike: nothing rounded, taken for True or cut to a day.
    FDb.Exec("CREATE TABLE N (ID AUTOINC, S SMALLINT, W WORD, I INTEGER, L LARGEINT, F FLOAT, B BOOLEAN, D DATE,"
             " TM TIME); INSERT INTO N (I) VALUES (1)");
    const TCase numbers[] = {
        {"INSERT INTO N (I) VALUES (1.7)", "Field \"I\" cannot keep the value \"1.7\": it would be stored as \"2\"."},
        {"INSERT INTO N (S) VALUES (2.5)", "Field \"S\" cannot keep the value \"2.5\": it would be stored as \"2\"."},
        {"INSERT INTO N (W, L) VALUES (1, 2.5)",
            "Field \"L\" cannot keep the value \"2.5\": it would be stored as \"2\"."},
        {"INSERT INTO N (F) VALUES (9007199254740993)",
            "Field \"F\" cannot keep the value \"9007199254740993\": it would be stored as \"9.00719925474099E15\"."},
        {"INSERT INTO N (B) VALUES (5)", "Field \"B\" cannot keep the value \"5\": it would be stored as \"True\"."},
        {"INSERT INTO N (D) VALUES (TODATE('11.03.2024 12:00', 'DD.MM.YYYY HH:NN'))",
            "Field \"D\" cannot keep the value \"11.03.2024 12:00:00\": it would be stored as \"11.03.2024\"."},
        {"INSERT INTO N (TM) VALUES (TODATE('11.03.2024 12:00', 'DD.MM.YYYY HH:NN'))",
            "Field \"TM\" cannot keep the value \"11.03.2024 12:00:00\": it would be stored as \"12:00:00\"."},
        {"INSERT INTO N (I) SELECT Strom FROM orders WHERE Pakey = 1",
            "Field \"I\" cannot keep the value \"2.5\": it would be stored as \"2\"."},
        {"INSERT INTO N (ID) VALUES (1.5)", "Field \"ID\" cannot keep the value \"1.5\": it would be stored as \"2\"."},
        {"UPDATE N SET I = 2.9", "Field \"I\" cannot keep the value \"2.9\": it would be stored as \"3\"."},
        {"UPDATE N SET B = I + 1", "Field \"B\" cannot keep the value \"2\": it would be stored as \"True\"."},
        // A text for a truth value is one that names it.
        {"INSERT INTO N (B) VALUES ('yes')", "Field \"B\" cannot keep the value \"yes\": it would be stored as \"False\"."},
        {"INSERT INTO N (B) VALUES ('true ')",
            "Field \"B\" cannot keep the value \"true \": it would be stored as \"False\"."},
        {"INSERT INTO N (B) VALUES ('2')", "Field \"B\" cannot keep the value \"2\": it would be stored as \"False\"."},
        {"UPDATE N SET B = 'on'", "Field \"B\" cannot keep the value \"on\": it would be stored as \"False\"."},
    };
    for (const TCase& c : numbers) {
        EXPECT_EQ(ErrorOf([&] { FDb.Exec(c.SQL); }).Message, c.Refusal) << c.SQL;
        EXPECT_EQ(FDb.Rows("SELECT * FROM N"), "-|-|1|-|-|-|-|-|1") << c.SQL;
    }
    // Rows written before the refused one stay: there is no rollback.
    EXPECT_EQ(ErrorOf([&] { FDb.Exec("INSERT INTO N (F, I) SELECT Pakey, Strom * Status FROM orders"); }).Message,
        "Field \"I\" cannot keep the value \"1.5\": it would be stored as \"2\".");
    EXPECT_EQ(FDb.Rows("SELECT F, I FROM N"), "-|1; 1|0");
    // What the field holds unchanged goes in as before.
    FDb.Exec("DELETE FROM N; INSERT INTO N (I, F, B, D, TM) VALUES (1.0, 5, 1, TODATE('11.03.2024', 'DD.MM.YYYY'), '12:00');"
             "INSERT INTO N (I, B, D) VALUES ('12', 0, '11.03.2024'); INSERT INTO N (L, B) VALUES ('9007199254740993', -1);"
             "UPDATE N SET S = 2.0 WHERE I = 12");
    EXPECT_EQ(FDb.Rows("SELECT S, I, L, F, B, D, TM FROM N"),
        "-|1|-|5|True|11.03.2024|12:00:00; 2|12|-|-|False|11.03.2024|-; -|-|9007199254740993|-|True|-|-");
    FDb.Exec("DELETE FROM N; INSERT INTO N (I, B) VALUES (1, '1'); INSERT INTO N (I, B) VALUES (2, '0');"
             "INSERT INTO N (I, B) VALUES (3, 'TRUE'); INSERT INTO N (I, B) VALUES (4, 'False');"
             "UPDATE N SET B = 'true' WHERE I = 2");
    EXPECT_EQ(FDb.Rows("SELECT I, B FROM N"), "1|True; 2|True; 3|True; 4|False");
}

// ALTER TABLE keeps the last AutoInc value the table had handed out, or the one it was given;
// past the highest value an INSERT is refused, never numbered from the lowest.
TEST_F(QTblSQLConformance, AlterTableKeepsTheLastAutoIncValue)
{
    for (const char* alter : {"ALTER TABLE A ADD (X INTEGER)", "ALTER TABLE A MODIFY (N SMALLINT)",
             "ALTER TABLE A DROP (N)"}) {
        FDb.Exec("CREATE TABLE A (ID AUTOINC, N INTEGER, M INTEGER); INSERT INTO A (M) VALUES (1);"
                 "INSERT INTO A (M) VALUES (2); INSERT INTO A (M) VALUES (3); DELETE FROM A WHERE ID = 3");
        FDb.Exec(alter);
        FDb.Exec("INSERT INTO A (M) VALUES (4)");
        EXPECT_EQ(FDb.Rows("SELECT ID FROM A"), "1; 2; 4") << alter;
        FDb.Exec("DROP TABLE A");
    }
    FDb.Exec("CREATE TABLE A (ID AUTOINC, N INTEGER, LASTAUTOINC 50); ALTER TABLE A MODIFY (N SMALLINT);"
             "INSERT INTO A (N) VALUES (1)");
    EXPECT_EQ(FDb.Rows("SELECT ID FROM A"), "51");
    FDb.Exec("ALTER TABLE A ADD (X INTEGER, LASTAUTOINC 60); INSERT INTO A (N) VALUES (2)");
    EXPECT_EQ(FDb.Rows("SELECT ID FROM A"), "51; 61");
    FDb.Exec("DROP TABLE A");

    for (const auto& [last, first] : {std::pair {"2147483646", "2147483647"}, std::pair {"2147483647", ""}}) {
        FDb.Exec(std::string("CREATE TABLE W (ID AUTOINC, N INTEGER, LASTAUTOINC ") + last + ")");
        if (*first != 0)
            FDb.Exec("INSERT INTO W (N) VALUES (1)");
        const TError error = ErrorOf([&] { FDb.Exec("INSERT INTO W (N) VALUES (2)"); });
        EXPECT_NE(error.Message.find("no record id left: table \"W\" has given out the id 2147483647."),
            std::string::npos)
            << last << ": " << error.Message;
        EXPECT_EQ(FDb.Rows("SELECT ID FROM W"), first) << last;
        FDb.Exec("DROP TABLE W");
    }
}

} // namespace
