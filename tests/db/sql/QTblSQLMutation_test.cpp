// Random mutations of valid statements: every text ends in a parsed script or in an engine
// error with its code, never in a crash, a hang or another kind of exception.
#include "SqlTestSupport.h"

#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblConst.h"
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quill;

namespace {

const std::vector<std::string> Statements = {
    "SELECT * FROM PA_Auftraege WHERE pakey=1",
    "Select * from PA_Messwerte where pakey=3 and valid = 1 order by schuss,merkmalnr",
    "SELECT z.Schuss, COUNT(*) AS n, AVG(m.Wert) FROM Pa_Zuendungen z LEFT JOIN Pa_Messwerte m ON "
    "z.Pakey = m.Pakey AND z.Schuss = m.Schuss WHERE z.Valid = 1 GROUP BY z.Schuss HAVING COUNT(*) > 0 "
    "ORDER BY z.Schuss DESC",
    "DELETE FROM Pa_Messwerte WHERE Pakey = :p1; INSERT INTO Pa_Messwerte (Pakey, Schuss, Wert) VALUES "
    "(:p1, 2, 1.5e-3)",
    "UPDATE Pa_Messwerte SET Wert = Wert * 2 WHERE Schuss IN (SELECT Schuss FROM Pa_Zuendungen WHERE Valid = 1)",
    "CREATE TABLE T (ID AUTOINC, NAME STRING(40) NOT NULL, PRIMARY KEY (ID), LASTAUTOINC 100); "
    "CREATE UNIQUE INDEX IX ON T (NAME DESC NOCASE); ALTER TABLE T ADD (X INTEGER); DROP INDEX T.IX",
    "(SELECT Merkmalbez FROM pa_merkmale) UNION ALL SELECT Merkmalbez FROM pp_merkmale INTERSECT "
    "SELECT Merkmalbez FROM setup_fo EXCEPT SELECT 'x' || UPPER(TRIM(Formel)) FROM frei_merkmale",
    "SELECT DISTINCT TOP 5, 2 SUBSTRING(Kennung FROM 2 FOR 3), YEAR(Zeitpunkt), HEX(Schuss, 2), "
    "CAST(R_vorher AS STRING), ISNULL(Param, 'x'), TOSTRING(Zeitpunkt, 'DD.MM.YYYY HH24:NN') FROM "
    "Pa_Zuendungen WHERE Kennung LIKE 'A%' AND NOT (Schuss BETWEEN 1 AND 5) OR R_vorher IS NULL",
    "SELECT a.x, b.y FROM a NATURAL JOIN b CROSS JOIN c, d WHERE a.x = d.x AND EXISTS (SELECT * FROM e) "
    "AND a.z = (SELECT MAX(q) FROM f) AND POSITION('b' IN a.s) > LENGTH(b.s) - MOD(3, 2)",
    "SELECT ABS(-1) * POWER(2, 3) / ROUND(2.5, 1) + SIGN(x) - FLOOR(y) FROM t WHERE ~x & 1 | 2 << 1 SHR 1 XOR 3 = "
    "$FF AND TODATE('1.2.2024', 'D.M.YYYY') < CURRENT_DATE AND LASTAUTOINC(MEMORY t PASSWORD 'p') > 0",
};

const std::vector<std::string> Pieces = {"(", ")", ",", "'", "\"", "[", "]", ";", "--", "/*", "*/", "SELECT", "FROM",
    "WHERE", "AND", "OR", "NOT", "NULL", "*", "1e", "$", "0x", ":p1", ":p2", ":nope", "JOIN", "ON", "GROUP BY",
    "ORDER BY", "UNION", "IN", "BETWEEN", "LIKE", "IS", "EXISTS", "COUNT(", "CAST(", " AS ", "TOP", ".", "||",
    "=", "<>", "!", "~", "-", "+", "12345678901234567890", "\n", "\xE4", "INTO", "VALUES", "SET", "TABLE",
    "INDEX", "PRIMARY KEY", "MEMORY", "PASSWORD", "DISTINCT", "ALL", "CORRESPONDING BY", "EXTRACT(YEAR FROM"};

// Every 200th text gets nesting and chains beyond the limits; the others stay small so that
// the run takes seconds.
std::string Mutate(std::string text, std::mt19937& rng, bool huge)
{
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const int count = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < count; ++i) {
        const size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0:
            text.erase(at, 1 + pick(6));
            break;
        case 1:
            text.insert(at, " " + Pieces[pick(Pieces.size())] + " ");
            break;
        case 2: {
            const size_t from = pick(text.size() + 1);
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
            const size_t end = at + pick(text.size() - at + 1);
            text.insert(end, std::string(depth, ')'));
            text.insert(at, std::string(depth, '('));
            break;
        }
        default: {
            // Long chains of operators.
            std::string chain = "1";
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
    std::mt19937 rng(1403);
    platform::TParams params;
    params.CreateParam(platform::ftInteger, "p1", platform::ptInput).SetAsInteger(3);
    params.CreateParam(platform::ftString, "p2", platform::ptInput).SetAsString("x' OR 'a'='a");
    int parsed = 0;
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = Mutate(Statements[static_cast<size_t>(i) % Statements.size()], rng, i % 200 == 0);
        try {
            TSQLScriptProcessor processor(text, &params);
            ++parsed;
        } catch (const QTblException& e) {
            EXPECT_FALSE(e.Message().empty());
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an engine error: " << e.what() << "\n  for: " << text;
        }
    }
    // Both outcomes occur: the mutations neither leave every text valid nor break every one.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
