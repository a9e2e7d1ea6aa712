// Random mutations of valid statements, parsed and run on the small fixture: every text ends in
// rows or in an engine error, never in a crash, a hang or another kind of exception.
#include "SqlDatabase.h"
#include "SqlTestSupport.h"

#include "db/sql/QTblRelationalAlgebra.h"
#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblConst.h"
#include "platform/db/Params.h"
#include "platform/rtl/Codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quill;
using namespace sqltest;

namespace {

// Seed texts that cover joins, set operations, DDL, parameters, hex literals and operators. The
// loop takes them in turn by i % 10, so each seed yields 300 mutants over the 3000 iterations.
const std::vector<std::string> Statements = {
    "SELECT * FROM orders WHERE pakey=1",
    "Select * from vals where pakey=1 and valid = 1 order by schuss,nr",
    "SELECT s.Schuss, COUNT(*) AS n, AVG(v.Wert) FROM shots s LEFT JOIN vals v ON s.Pakey = v.Pakey AND "
    "s.Schuss = v.Schuss WHERE s.Valid = 1 GROUP BY s.Schuss HAVING COUNT(*) > 0 ORDER BY s.Schuss DESC",
    "DELETE FROM vals WHERE Pakey = :p1; INSERT INTO vals (Pakey, Schuss, Wert) VALUES (:p1, 2, 1.5e-3); "
    "SELECT * FROM vals",
    "UPDATE vals SET Wert = Wert * 2 WHERE Schuss IN (SELECT Schuss FROM shots WHERE Valid = 1); SELECT * FROM vals",
    "CREATE TABLE T (ID AUTOINC, NAME STRING(40) NOT NULL, PRIMARY KEY (ID), LASTAUTOINC 100); "
    "CREATE UNIQUE INDEX IX ON T (NAME DESC NOCASE); ALTER TABLE T ADD (X INTEGER); DROP INDEX T.IX; "
    "INSERT INTO T (NAME) SELECT ID FROM orders; SELECT * FROM T",
    "(SELECT Name FROM vals) UNION ALL SELECT Kennung FROM shots INTERSECT SELECT ID FROM orders "
    "EXCEPT SELECT 'x' || UPPER(TRIM(Name)) FROM vals",
    "SELECT DISTINCT TOP 5, 1 SUBSTRING(Kennung FROM 2 FOR 3), YEAR(o.Created), HEX(Schuss, 2), "
    "CAST(R AS STRING), ISNULL(Kennung, 'x'), TOSTRING(o.Created, 'DD.MM.YYYY HH24:NN') FROM "
    "shots s, orders o WHERE o.Pakey = s.Pakey AND Kennung LIKE 'K%' AND NOT (Schuss BETWEEN 5 AND 9) OR R IS NULL",
    "SELECT o.ID, s.Kennung FROM orders o NATURAL JOIN shots s CROSS JOIN vals v WHERE v.Nr = 1 AND "
    "EXISTS (SELECT * FROM vals) AND o.Pakey = (SELECT MIN(Pakey) FROM orders) AND "
    "POSITION('-' IN o.ID) > LENGTH(s.Kennung) - MOD(3, 2)",
    "SELECT ABS(-1) * POWER(2, 3) / ROUND(2.5, 1) + SIGN(Strom) - FLOOR(Strom) FROM orders WHERE ~Pakey & 1 | 2 "
    "<< 1 SHR 1 XOR 3 = $FF OR Created < CURRENT_DATE OR LASTAUTOINC(orders) > 0",
};

// Fragments inserted by the mutations and used as chain operators. They include unclosed quotes
// and comment openers, an integer too long for 64 bits, a single non-ASCII byte, and the parameter
// :nope, which is never bound.
const std::vector<std::string> Pieces = {"(", ")", ",", "'", "\"", "[", "]", ";", "--", "/*", "*/", "SELECT", "FROM",
    "WHERE", "AND", "OR", "NOT", "NULL", "*", "1e", "$", "0x", ":p1", ":p2", ":nope", "JOIN", "ON", "GROUP BY",
    "ORDER BY", "UNION", "IN", "BETWEEN", "LIKE", "IS", "EXISTS", "COUNT(", "CAST(", " AS ", "TOP", ".", "||",
    "=", "<>", "!", "~", "-", "+", "12345678901234567890", "\n", "\xE4", "INTO", "VALUES", "SET", "TABLE",
    "INDEX", "PRIMARY KEY", "MEMORY", "PASSWORD", "DISTINCT", "ALL", "CORRESPONDING BY", "EXTRACT(YEAR FROM"};

// Every 200th text gets nesting and chains beyond the limits; the others stay small so that
// the run takes seconds.
std::string Mutate(std::string text, std::mt19937& rng, bool huge)
{
    // Draws uniformly from [0, n-1]. For n == 0 it returns 0 instead of building a distribution
    // whose upper bound n - 1 would wrap around to the largest size_t.
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // Six chances in ten of a single mutation, otherwise two to four.
    const int count = pick(10) < 6 ? 1 : 2 + static_cast<int>(pick(3));
    for (int i = 0; i < count; ++i) {
        // The range includes text.size(), so insertions can also land at the very end.
        const size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0:
            // erase clamps at the end of the string, so at == size() removes nothing.
            text.erase(at, 1 + pick(6));
            break;
        case 1:
            text.insert(at, " " + Pieces[pick(Pieces.size())] + " ");
            break;
        case 2: {
            const size_t from = pick(text.size() + 1);
            // substr at from == size() returns an empty string, and a length past the end is
            // clamped, so this never throws.
            text.insert(at, text.substr(from, pick(30)));
            break;
        }
        case 3:
            if (!text.empty())
                text[pick(text.size())] = static_cast<char>(pick(256));
            break;
        case 4: {
            // Deep nesting around a part of the text.
            const size_t depth = 1 + pick(huge ? 300 : 20);
            // end lies in [at, size()], so the closing parentheses never come before the opening
            // ones. Inserting at end first leaves at still pointing at the same place.
            const size_t end = at + pick(text.size() - at + 1);
            text.insert(end, std::string(depth, ')'));
            text.insert(at, std::string(depth, '('));
            break;
        }
        default: {
            // Long chains of operators.
            std::string chain = "1";
            // Up to 1099 links for huge texts and up to 39 otherwise. Links 0, 7, 14 and so on end
            // in the chosen piece, and the rest end in OR x = 1.
            const size_t length = pick(huge ? 1100 : 40);
            const std::string op = Pieces[pick(Pieces.size())];
            for (size_t k = 0; k < length; ++k)
                chain += " * 1 " + (k % 7 == 0 ? op : std::string("OR x = 1"));
            text.insert(at, chain);
            break;
        }
        }
    }
    return text;
}

TEST(QTblSQLMutation, MutatedStatementsEndInEngineErrors)
{
    // The fixed seed makes the 3000 mutants the same on every run, so a reported text can be
    // reproduced.
    std::mt19937 rng(1403);
    platform::TParams params;
    params.CreateParam(platform::ftInteger, "p1", platform::ptInput).SetAsInteger(3);
    // Quote characters in p2 test a value bound through :p2 rather than pasted into the text.
    params.CreateParam(platform::ftString, "p2", platform::ptInput).SetAsString("x' OR 'a'='a");
    // The global limit is saved here and put back after the loop, so later tests see the old
    // value.
    const int64_t limitBefore = obMaterializeRowLimit();
    obSetMaterializeRowLimit(20000);
    std::unique_ptr<TSqlDatabase> database;
    int parsed = 0;
    int refused = 0;
    int withRows = 0;
    for (int i = 0; i < 3000; ++i) {
        // huge is true for i = 0, 200, 400 and so on, which is 15 of the 3000 texts.
        const std::string text = Mutate(Statements[static_cast<size_t>(i) % Statements.size()], rng, i % 200 == 0);
        try {
            // Building the processor parses the text. A QTblException counts as refused and must
            // carry a message, while any other std::exception fails the test.
            TSQLScriptProcessor processor(text, &params);
            ++parsed;
        } catch (const QTblException& e) {
            EXPECT_FALSE(e.Message().empty());
            ++refused;
            continue;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an engine error: " << e.what() << "\n  for: " << text;
            continue;
        }
        // What parses runs, on a fixture made again now and then (statements change it).
        if (!database || parsed % 150 == 0) {
            // The old fixture is destroyed before the new one is built, so two fixtures never
            // exist at once.
            database.reset();
            database = std::make_unique<TSqlDatabase>();
            database->CreateStation();
        }
        auto query = database->Query({});
        // With the query's parameter check off, the copied parameters go in as they are, and
        // mutants naming unknown parameters still reach Open.
        query->SetParamCheck(false);
        query->Params().Assign(params);
        // The mutated text is raw bytes, so it is converted from Cp1252 to UTF-8 for the query,
        // while the parse above took the bytes directly.
        query->SetSQL(platform::Cp1252ToUtf8(text));
        try {
            // A platform::Exception is an accepted engine error. Rows are counted only when Open
            // succeeds.
            query->Open();
            if (!TSqlDatabase::Rows(*query).empty())
                ++withRows;
        } catch (const platform::Exception&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an engine error: " << e.what() << "\n  for: " << text;
        }
    }
    // The fixture is released before the row limit is restored.
    database.reset();
    obSetMaterializeRowLimit(limitBefore);
    // Both outcomes occur: the mutations neither leave every text valid nor break every one.
    EXPECT_GT(parsed, 100);
    // These floors show that the mutations both leave many texts valid and break many of them, and
    // that enough valid ones return rows.
    EXPECT_GT(refused, 100);
    EXPECT_GT(withRows, 30);
}

} // namespace
