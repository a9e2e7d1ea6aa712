// SQL texts run on a small database: any text ends in rows or in the engine's own error, never
// a crash, a hang or a stack overflow.
#include "fuzz/support/FuzzTarget.h"

#include "db/sql/QTblQuery.h"
#include "db/sql/QTblRelationalAlgebra.h"
#include "db/storage/QTblFileManage.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillDatabase.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"

#include <string>

namespace {

const char* const Fixture
    = "CREATE TABLE orders (Pakey AUTOINC, ID STRING(20) NOT NULL, Status SMALLINT, Created DATE, Strom FLOAT, "
      "Notes MEMO, PRIMARY KEY (Pakey));"
      "CREATE TABLE shots (Pakey INTEGER NOT NULL, Schuss INTEGER, Valid SMALLINT, Kennung STRING(20), R FLOAT);"
      "CREATE INDEX Pakey_Schuss ON shots (Pakey, Schuss);"
      "INSERT INTO orders (ID, Status, Created, Strom, Notes) VALUES ('A-1', 0, CURRENT_DATE, 2.5, 'first');"
      "INSERT INTO orders (ID, Status) VALUES ('B-2', 1);"
      "INSERT INTO orders (ID) VALUES ('c-3');"
      "INSERT INTO shots VALUES (1, 1, 1, 'K1', 2.1); INSERT INTO shots VALUES (1, 2, 0, 'K2', NULL);"
      "INSERT INTO shots VALUES (2, 1, 1, 'L1', 1.5); INSERT INTO shots VALUES (7, 1, 1, 'X1', 9.9)";

} // namespace

PRV_FUZZ_TARGET(Sql)
{
    static const bool prepared = [] {
        // Statements may ask for any amount of work; the harness bounds it.
        quill::obSetMaterializeRowLimit(20000);
        quill::obRegisterQueryComponent();
        return true;
    }();
    (void)prepared;

    // A fresh database file in memory for every text.
    const std::string file = "sqlfuzz.qdb";
    quill::obPFSManager().ReleasePFS(file);
    quill::TQuillDatabase database;
    database.SetDatabaseName("SQLFUZZ");
    database.SetDatabaseFileName(file);
    database.SetInMemory(true);
    database.Open();
    {
        quill::TQuillQuery setup;
        setup.SetDatabaseName(database.DatabaseName());
        setup.SetSQL(Fixture);
        setup.ExecSQL();
    }

    quill::TQuillQuery query;
    query.SetDatabaseName(database.DatabaseName());
    query.SetParamCheck(false);
    query.Params().CreateParam(platform::ftInteger, "p1", platform::ptInput).SetAsInteger(1);
    query.Params().CreateParam(platform::ftString, "p2", platform::ptInput).SetAsString("x' OR 'a'='a");
    query.SetSQL(platform::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i)
                (void)query.Fields()[i].AsString();
        }
        query.Close();
    } catch (const platform::Exception&) {
    }
    query.Close();
    database.Close();
    quill::obPFSManager().ReleasePFS(file);
    return 0;
}
