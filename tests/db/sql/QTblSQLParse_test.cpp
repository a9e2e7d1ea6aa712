/*
 * Checks that the script parser rejects bad SQL with the right error and accepts every statement
 * kind. Parse turns UTF-8 test text into Cp1252 and builds a TSQLScriptProcessor with no
 * parameters, and building it is what parses the script. The first test runs a table of broken
 * statements through ErrorOf and compares each code and each full message. The message is the
 * parser's text followed by " - Native error: " and the code padded to five digits. The second
 * test parses one script of eleven statements, then casts each command to its concrete type and
 * checks the fields the parser filled in.
 */
#include "SqlTestSupport.h"

#include "db/sql/QTblSQLProcessor.h"
#include "platform/rtl/Codec.h"

#include <gtest/gtest.h>

#include <string>

using namespace quill;
using namespace sqltest;

namespace {

// Returns the processor so callers can inspect its commands; tests that only want the error drop
// it at once. The null parameter list means the text is parsed without any bound parameter values.
std::unique_ptr<TSQLScriptProcessor> Parse(const std::string& text)
{
    return std::make_unique<TSQLScriptProcessor>(platform::Utf8ToCp1252(text), nullptr);
}

TEST(QTblSQLParse, StatementsRaiseTheirParseErrors)
{
    // Text is the SQL fed to Parse, Code the expected error code, and Message the parser's text
    // without the native-error suffix that the loop appends.
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    // Columns are 1-based positions of the offending token, so in "SELECT a" the 'a' sits at
    // column 8, and errors at the end of input name only the line. The same text can carry
    // different codes depending on where the parser stops: "Blank SQL command" is 1001 for an
    // empty script, 1004 after CREATE TABLE and 2037 after DROP TABLE.
    const TCase cases[] = {
        // Script processor.
        {"", 1001, "Blank SQL command"},
        {"-- only a comment", 1001, "Blank SQL command"},
        {"ALTER INDEX i", 2035, "'TABLE' or 'INDEX' keyword expected, but 'INDEX' found at line 1, column 7"},
        {"CREATE VIEW v", 2002, "'TABLE' or 'INDEX' keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE", 2001, "Unexpected end of SQL command found at line 1"},
        {"DROP", 2036, "Unexpected end of SQL command found at line 1"},
        {"GRANT x", 1003, "SQL token expected, but 'GRANT' found at line 1, column 1"},
        {"foo bar", 1059, "SQL token expected, but 'foo' found at line 1, column 1"},
        {"DELETE FROM t WHERE a = 1 x", 2067, "Unexpected token 'x' found at line 1, column 27"},
        {"SELECT a FROM t x y", 1006, "Unexpected token 'y' found at line 1, column 19"},
        {"SELECT a FROM t;\nSELECT a FROM", 1015, "Table name expected, but 'FROM' found at line 2, column 10"},
        // SELECT.
        {"SELECT a", 1014, "FROM expected, but 'a' found at line 1, column 8"},
        {"SELECT a FROM t,", 1016, "Table name expected, but ',' found at line 1, column 16"},
        {"SELECT TOP x a FROM t", 1091, "Integer expected, but 'x' found at line 1, column 12"},
        {"SELECT TOP 5, x a FROM t", 1092, "Integer expected, but 'x' found at line 1, column 15"},
        {"SELECT , FROM t", 1090, "Expression expected, but ',' found at line 1, column 8"},
        {"SELECT a AS 1 FROM t", 1010, "Field pseudonym expected, but '1' found at line 1, column 13"},
        {"SELECT a INTO 5 FROM t", 1012, "Table name expected, but '5' found at line 1, column 15"},
        {"SELECT a FROM t GROUP a", 1063, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t GROUP BY a + 1", 1066, "Field name expected, but 'a' found at line 1, column 26"},
        {"SELECT a FROM t GROUP BY a, 5", 1046, "Unexpected token '5' found at line 1, column 29"},
        {"SELECT a FROM t ORDER a", 1045, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t ORDER BY 5", 1049, "Field name expected, but '5' found at line 1, column 26"},
        {"SELECT a FROM t ORDER BY t.,b", 1050, "Unexpected token ',' found at line 1, column 28"},
        {"SELECT a FROM t AS 5", 1018, "Field pseudonym expected, but '5' found at line 1, column 20"},
        {"SELECT a FROM t PASSWORD x", 1058,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 26"},
        {"SELECT a FROM t LEFT x", 1028, "Unexpected token 'x' found at line 1, column 22"},
        {"SELECT a FROM t LEFT OUTER u", 1031, "Unexpected token 'u' found at line 1, column 28"},
        {"SELECT a FROM t CROSS u", 1026, "Unexpected token 'u' found at line 1, column 23"},
        {"SELECT a FROM t NATURAL u", 1025, "Unexpected token 'u' found at line 1, column 25"},
        {"SELECT a FROM t INNER ON", 1024, "Token 'JOIN' expected, but 'ON' found at line 1, column 23"},
        {"SELECT a FROM t JOIN", 1032, "Table name expected, but 'JOIN' found at line 1, column 17"},
        {"SELECT a FROM t JOIN u USING a", 1033, "Token '(' expected, but 'a' found at line 1, column 30"},
        {"SELECT a FROM t JOIN u USING (5)", 1036, "Field name expected, but '5' found at line 1, column 31"},
        {"SELECT a FROM t JOIN u USING (a, 5)", 1034, "Unexpected token '5' found at line 1, column 34"},
        {"SELECT a FROM t UNION CORRESPONDING BY a", 1060,
            "Token '(' expected, but 'a' found at line 1, column 40"},
        {"SELECT a FROM t UNION 5", 1061, "Token 'SELECT' expected, but '5' found at line 1, column 23"},
        // Only the first SELECT of a set operation says where its rows go.
        {"SELECT a FROM t UNION ALL SELECT a INTO u FROM t", 1095,
            "Unexpected token 'INTO' found at line 1, column 36"},
        {"SELECT a INTO u FROM t EXCEPT (SELECT a FROM t INTERSECT SELECT a INTO v FROM t)", 1095,
            "Unexpected token 'INTO' found at line 1, column 67"},
        // Nor does a SELECT whose rows an expression or an INSERT takes.
        {"SELECT a FROM t WHERE a IN (SELECT b INTO u FROM t)", 1095,
            "Unexpected token 'INTO' found at line 1, column 38"},
        {"SELECT a FROM t WHERE EXISTS (SELECT b FROM t WHERE b IN (SELECT c INTO u FROM t))", 1095,
            "Unexpected token 'INTO' found at line 1, column 68"},
        {"SELECT (SELECT MAX(b) INTO u FROM t) FROM t", 1095, "Unexpected token 'INTO' found at line 1, column 23"},
        {"UPDATE t SET a = (SELECT MAX(b) INTO u FROM t)", 1095, "Unexpected token 'INTO' found at line 1, column 33"},
        {"DELETE FROM t WHERE a IN (SELECT b INTO u FROM t)", 1095,
            "Unexpected token 'INTO' found at line 1, column 36"},
        {"INSERT INTO t VALUES ((SELECT b INTO u FROM t))", 1095, "Unexpected token 'INTO' found at line 1, column 33"},
        {"INSERT INTO t (a) SELECT b INTO u FROM t", 1095, "Unexpected token 'INTO' found at line 1, column 28"},
        {"SELECT a FROM t WHERE", 1039, "Unexpected end of SQL command found at line 1"},
        // INSERT.
        {"INSERT t", 2071, "INTO keyword expected, but 't' found at line 1, column 8"},
        {"INSERT", 2071, "INTO keyword expected, but 'INSERT' found at line 1, column 1"},
        {"INSERT INTO 5", 2072, "Table name expected, but '5' found at line 1, column 13"},
        {"INSERT INTO MEMORY 5", 2150, "Table name expected, but '5' found at line 1, column 20"},
        {"INSERT INTO t", 2075, "Unexpected end of SQL command found at line 1"},
        {"INSERT INTO t PASSWORD x", 2080,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 24"},
        {"INSERT INTO t (5)", 2156, "Field name expected, but '5' found at line 1, column 16"},
        {"INSERT INTO t (a b)", 2074, "')' or ',' symbol expected, but 'b' found at line 1, column 18"},
        {"INSERT INTO t (a)", 2076, "Unexpected end of SQL command found at line 1"},
        {"INSERT INTO t VALUES 1", 2077, "'(' symbol expected, but '1' found at line 1, column 22"},
        {"INSERT INTO t VALUES (1, 2) x", 2068, "Unexpected token 'x' found at line 1, column 29"},
        // UPDATE.
        {"UPDATE", 2083, "Table name expected, but 'UPDATE' found at line 1, column 1"},
        {"UPDATE t x", 2085, "'SET' keyword expected, but 'x' found at line 1, column 10"},
        {"UPDATE t PASSWORD x", 2084,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 19"},
        {"UPDATE t SET a 1", 2086, "Token '=' expected, but '1' found at line 1, column 16"},
        {"UPDATE t SET a = 1 b = 2", 2088, "Token ',' expected, but 'b' found at line 1, column 20"},
        {"UPDATE t SET a = 1,", 2087, "Unexpected end of SQL command found at line 1"},
        {"UPDATE t SET a = 1 WHERE b = 2 c", 2069, "Unexpected token 'c' found at line 1, column 32"},
        // CREATE, DROP and ALTER TABLE.
        {"CREATE TABLE", 1004, "Blank SQL command"},
        {"CREATE TABLE 5", 2003, "Table name expected, but '5' found at line 1, column 14"},
        {"CREATE TABLE t a", 2004, "'(' symbol expected, but 'a' found at line 1, column 16"},
        {"CREATE TABLE t (5 INTEGER)", 2005, "Field name expected, but '5' found at line 1, column 17"},
        {"CREATE TABLE t (a 5)", 2006, "Field type expected, but '5' found at line 1, column 19"},
        {"CREATE TABLE t (a TEXT)", 2007, "Unknown field type 'TEXT' at line 1, column 19"},
        {"CREATE TABLE t (a STRING)", 2008, "'(' symbol expected, but ')' found at line 1, column 25"},
        {"CREATE TABLE t (a STRING(x))", 2009, "Decimal constant expected, but 'x' found at line 1, column 26"},
        {"CREATE TABLE t (a STRING(5 x))", 2010, "')' symbol expected, but 'x' found at line 1, column 28"},
        {"CREATE TABLE t (a INTEGER NOT TABLE)", 2011,
            "'NULL' expected (for NOT NULL), but 'TABLE' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER NOT 5)", 2012, "Unexpected end of SQL command found at line 1"},
        {"CREATE TABLE t (a INTEGER 5)", 2044, "')' or ',' symbol expected, but '5' found at line 1, column 27"},
        {"CREATE TABLE t (PASSWORD x)", 2016,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 26"},
        {"CREATE TABLE t (PASSWORD 'x' y)", 2017, "')' or ',' symbol expected, but 'y' found at line 1, column 30"},
        {"CREATE TABLE t (BLOBCOMPRESSIONLEVEL HIGH)", 2020,
            "Unknown compress level: 'HIGH' found at line 1, column 38"},
        {"CREATE TABLE t (BLOBCOMPRESSIONLEVEL 5)", 2019,
            "Blob Compression Level value expected, but '5' found at line 1, column 38"},
        {"CREATE TABLE t (BLOBBLOCKSIZE x)", 2023, "Decimal constant expected, but 'x' found at line 1, column 31"},
        {"CREATE TABLE t (LASTAUTOINC x)", 2026, "Decimal constant expected, but 'x' found at line 1, column 29"},
        {"CREATE TABLE t (PRIMARY KEY (5))", 2119, "Field name expected, but '5' found at line 1, column 30"},
        {"CREATE TABLE t (a INTEGER) x", 2015, "Unexpected token 'x' found at line 1, column 28"},
        {"DROP TABLE", 2037, "Blank SQL command"},
        {"DROP TABLE t x", 2015, "Unexpected token 'x' found at line 1, column 14"},
        {"ALTER TABLE", 2039, "Blank SQL command"},
        {"ALTER TABLE t FOO (a)", 2041, "ADD, DROP or MODIFY keyword expected, but 'FOO' found at line 1, column 15"},
        {"ALTER TABLE t SELECT (a)", 2040,
            "ADD, DROP or MODIFY keyword expected, but 'SELECT' found at line 1, column 15"},
        {"ALTER TABLE t ADD", 2042, "Unexpected end of SQL command found at line 1"},
        {"ALTER TABLE t ADD (NEW x)", 2016,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 24"},
        {"ALTER TABLE t ADD (a INTEGER) x", 2043, "Unexpected token 'x' found at line 1, column 31"},
        // CREATE and DROP INDEX.
        {"CREATE INDEX", 2053, "index name expected, but 'INDEX' found at line 1, column 8"},
        {"CREATE UNIQUE ix", 2052, "'INDEX' keyword expected, but 'ix' found at line 1, column 15"},
        {"CREATE INDEX ix t", 2054, "'ON' keyword expected, but 't' found at line 1, column 17"},
        {"CREATE INDEX ix ON 5", 2055, "Table name expected, but '5' found at line 1, column 20"},
        {"CREATE INDEX ix ON t a", 2056, "'(' symbol expected, but 'a' found at line 1, column 22"},
        {"CREATE INDEX ix ON t (5)", 2057, "Field name expected, but '5' found at line 1, column 23"},
        {"CREATE INDEX ix ON t (a) x", 2050, "Unexpected token 'x' found at line 1, column 26"},
        {"DROP INDEX", 2060, "Unexpected end of SQL command found at line 1"},
        {"DROP INDEX IX", 2063, "Unexpected end of SQL command found at line 1"},
        {"DROP INDEX IX x", 2064, "Token '.' expected, but 'x' found at line 1, column 15"},
        {"DROP INDEX t.", 2065, "Unexpected end of SQL command found at line 1"},
        {"DROP INDEX t.i PASSWORD x", 2066,
            "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 25"},
        {"DROP INDEX t.i x", 2061, "Unexpected token 'x' found at line 1, column 16"},
    };
    // Each case gets both checks even when the code differs, so one failing case reports its code
    // and its message together.
    for (const TCase& c : cases) {
        // ErrorOf runs the lambda and hands back the code and message of the error the parse
        // raised.
        const TError error = ErrorOf([&] { Parse(c.Text); });
        EXPECT_EQ(error.Code, c.Code) << c.Text << ": " << error.Message;
        // The code is left-padded with zeros to five digits, so code 1001 gives "Blank SQL command
        // - Native error: 01001".
        const std::string expected = std::string(c.Message) + " - Native error: "
            + std::string(5 - std::to_string(c.Code).size(), '0') + std::to_string(c.Code);
        EXPECT_EQ(error.Message, expected) << c.Text;
    }
}

TEST(QTblSQLParse, ParsesEveryStatementKind)
{
    // One script holds eleven statements separated by semicolons; the last one ends without a
    // semicolon, so the end of input also closes a statement.
    auto processor = Parse("SELECT DISTINCT TOP 10, 2 t.a AS x, b y, c + 1, u.* INTO MEMORY r FROM MEMORY db.t "
                           "AS t PASSWORD 'pw' LEFT OUTER JOIN u ON t.a = u.a NATURAL JOIN v CROSS JOIN w, z "
                           "WHERE x > 1 GROUP BY t.a, b HAVING COUNT(*) > 1 ORDER BY t.a DESC, b;"
                           "(SELECT a FROM t) UNION ALL CORRESPONDING BY (a) SELECT a FROM u INTERSECT "
                           "SELECT a FROM v MINUS SELECT a FROM w;"
                           "INSERT INTO MEMORY t PASSWORD 'p' (a, [b c]) VALUES (1, 'x' || 'y');"
                           "INSERT INTO t SELECT * FROM u;"
                           "UPDATE t SET a = a + 1, b = 'x' WHERE c = 2;"
                           "DELETE FROM t WHERE a IN (1, 2);"
                           "CREATE TABLE T (ID AUTOINC, NAME STRING(40) NOT NULL, PRIMARY KEY (ID), "
                           "LASTAUTOINC 100, PASSWORD 'pw', BLOBCOMPRESSIONLEVEL MAX, BLOBBLOCKSIZE 1024, "
                           "AUTOINDEXES);"
                           "ALTER TABLE T MODIFY (NAME STRING(80) NULL, NEW PASSWORD 'x');"
                           "DROP TABLE MEMORY T;"
                           "CREATE UNIQUE INDEX IX ON T (NAME DESC NOCASE, ID, PASSWORD 'pw');"
                           "DROP INDEX T.IX PASSWORD 'pw'");
    // Eleven commands: two SELECTs or set operations, two INSERTs, UPDATE, DELETE, CREATE TABLE,
    // ALTER TABLE, DROP TABLE, CREATE INDEX and DROP INDEX, in script order.
    ASSERT_EQ(processor->Count(), 11);

    // Even a plain SELECT comes back as a TQuillSQLUnion whose root holds the select. INTO and
    // MEMORY are read from the union, not from the select.
    auto* first = dynamic_cast<TQuillSQLUnion*>(processor->Command(0));
    ASSERT_TRUE(first);
    const TQuillSQLSelect& select = *first->Root()->Select;
    EXPECT_TRUE(select.Distinct());
    // "TOP 10, 2" sets the count from the first number and the start from the second.
    EXPECT_EQ(select.TopCount(), 10);
    EXPECT_EQ(select.TopFirst(), 2);
    // Four items: t.a AS x, then b with an alias given without AS, then the expression c + 1, then
    // u.*, which sets AllFields instead of naming a field.
    ASSERT_EQ(select.Items().size(), 4u);
    EXPECT_EQ(select.Items()[0].TableName + "." + select.Items()[0].FieldName + ":" + select.Items()[0].Alias, "t.a:x");
    EXPECT_EQ(select.Items()[1].Alias, "y");
    EXPECT_TRUE(select.Items()[2].IsExpression);
    EXPECT_TRUE(select.Items()[3].AllFields);
    EXPECT_EQ(first->IntoTableName(), "r");
    EXPECT_TRUE(first->InMemory());
    // Two references: the whole join chain, and z after the comma.
    ASSERT_EQ(select.Tables().size(), 2u);
    // t LEFT JOIN u NATURAL JOIN v CROSS JOIN w nests to the left.
    const TQTblTableReference& joins = *select.Tables()[0];
    EXPECT_TRUE(joins.IsJoin);
    // The outermost node is CROSS JOIN w. Its left side is NATURAL JOIN v, that node's left side
    // is the LEFT OUTER JOIN with u, and the leftmost leaf is t.
    EXPECT_EQ(joins.JoinKind, jkCross);
    EXPECT_TRUE(joins.Left->Natural);
    EXPECT_EQ(joins.Left->Left->JoinKind, jkLeft);
    const TQTblTableReference& leaf = *joins.Left->Left->Left;
    // The leaf keeps the database prefix, the table name, the AS alias and the PASSWORD text in
    // separate fields: db, t, t and pw.
    EXPECT_EQ(leaf.DatabaseName + "." + leaf.TableName + " " + leaf.Alias + " " + leaf.Password, "db.t t pw");
    EXPECT_TRUE(leaf.InMemory);
    // The WHERE alias x names the column t.a.
    EXPECT_EQ(Shape(select.Where()->Root()), ">(t.a,1)");
    // GROUP BY t.a, b gives two entries, and only the first ORDER BY entry, t.a DESC, is
    // descending.
    EXPECT_EQ(select.GroupBy().size(), 2u);
    ASSERT_EQ(select.OrderBy().size(), 2u);
    EXPECT_TRUE(select.OrderBy()[0].Descending);

    // INTERSECT binds tighter than UNION and EXCEPT.
    auto* second = dynamic_cast<TQuillSQLUnion*>(processor->Command(1));
    ASSERT_TRUE(second);
    // MINUS is read as EXCEPT, and the tree is ((t UNION ALL (u INTERSECT v)) EXCEPT w). The
    // CORRESPONDING BY list and the ALL flag sit on the UNION node.
    EXPECT_EQ(second->Root()->Kind, qkExcept);
    EXPECT_EQ(second->Root()->Left->Kind, qkUnion);
    EXPECT_TRUE(second->Root()->Left->All);
    EXPECT_EQ(second->Root()->Left->CorrespondingBy, std::vector<std::string>({"a"}));
    EXPECT_EQ(second->Root()->Left->Right->Kind, qkIntersect);

    auto* insert = dynamic_cast<TQuillSQLInsert*>(processor->Command(2));
    ASSERT_TRUE(insert);
    // The bracketed name [b c] comes back without its brackets, keeping the inner space.
    EXPECT_EQ(insert->Columns(), std::vector<std::string>({"a", "b c"}));
    // Two values: the literal 1 and the concatenation 'x' || 'y' as one expression.
    EXPECT_EQ(insert->Values().size(), 2u);
    // INSERT ... SELECT keeps its source query in Select instead of in Values.
    EXPECT_TRUE(dynamic_cast<TQuillSQLInsert*>(processor->Command(3))->Select());

    auto* update = dynamic_cast<TQuillSQLUpdate*>(processor->Command(4));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Columns(), std::vector<std::string>({"a", "b"}));
    // UPDATE holds its SET targets in Columns and their value expressions as the items of an
    // internal select. That select's Where holds the WHERE clause.
    EXPECT_EQ(update->Select()->Items().size(), 2u);
    EXPECT_EQ(Shape(update->Select()->Where()->Root()), "=(c,2)");

    auto* remove = dynamic_cast<TQuillSQLDelete*>(processor->Command(5));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->Select()->AllColumns());
    // DELETE is held as a select over all columns. The IN list renders through Shape as op10, with
    // the tested field followed by the listed values.
    EXPECT_EQ(Shape(remove->Select()->Where()->Root()), "op10(a,1,2)");

    auto* create = dynamic_cast<TQuillDDLCreateTable*>(processor->Command(6));
    ASSERT_TRUE(create);
    ASSERT_EQ(create->Columns().size(), 2u);
    // AUTOINC becomes sqlAutoInc and STRING(40) keeps its size. NOT NULL reads back as Nullability
    // 0, while the NULL in the ALTER below gives 1.
    EXPECT_EQ(create->Columns()[0].FieldType, sqlAutoInc);
    EXPECT_EQ(create->Columns()[1].Size, 40);
    EXPECT_EQ(create->Columns()[1].Nullability, 0);
    EXPECT_EQ(create->PrimaryKey(), std::vector<std::string>({"ID"}));
    EXPECT_EQ(create->LastAutoInc(), 100);
    // BLOBCOMPRESSIONLEVEL MAX reads back as level 4; LASTAUTOINC and BLOBBLOCKSIZE keep their
    // numbers, and AUTOINDEXES is a flag with no value.
    EXPECT_EQ(create->BlobCompressionLevel(), 4);
    EXPECT_EQ(create->BlobBlockSize(), 1024);
    EXPECT_TRUE(create->AutoIndexes());

    auto* alter = dynamic_cast<TQuillDDLAlterTable*>(processor->Command(7));
    ASSERT_TRUE(alter);
    // MODIFY reads back as Mode 2, and NEW PASSWORD inside the column list is stored apart as
    // NewPassword instead of as a column.
    EXPECT_EQ(alter->Mode(), 2);
    EXPECT_EQ(alter->Columns()[0].Size, 80);
    EXPECT_EQ(alter->Columns()[0].Nullability, 1);
    EXPECT_EQ(alter->NewPassword(), "x");
    // The MEMORY keyword of DROP TABLE sets InMemory on the drop command.
    EXPECT_TRUE(dynamic_cast<TQuillDDLDropTable*>(processor->Command(8))->InMemory());

    auto* index = dynamic_cast<TQuillDDLCreateIndex*>(processor->Command(9));
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->Unique());
    ASSERT_EQ(index->Columns().size(), 2u);
    // DESC and NOCASE both apply to NAME. The PASSWORD entry inside the column list is not
    // counted, which leaves two columns.
    EXPECT_TRUE(index->Columns()[0].Descending && index->Columns()[0].CaseInsensitive);
    // For DROP INDEX T.IX only the part after the dot is the index name.
    EXPECT_EQ(dynamic_cast<TQuillDDLDropIndex*>(processor->Command(10))->IndexName(), "IX");
}

} // namespace
