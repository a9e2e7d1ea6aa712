/*
 * Builds the fixture that the SQL tests run against. The constructor saves the process-wide format
 * settings and forces a "." decimal separator, and the destructor puts the saved copy back. Query
 * makes an unopened query component bound to the test database by name. Exec and the string form
 * of Rows build on Query: Exec executes the text, while Rows opens it and renders the result.
 * CreateStation sends one script of several statements that creates three tables with indexes and
 * fills them.
 */
#include "SqlDatabase.h"

#include "platform/db/Fields.h"
#include "platform/rtl/FormatSettings.h"

using namespace quill;

namespace sqltest {

// FSettings copies the global settings before the body changes them, so the destructor can restore
// the values that were in force before this object existed.
TSqlDatabase::TSqlDatabase()
    : FSettings(platform::FormatSettings())
{
    // The global settings are changed, not a private copy, so every number read or printed during
    // the test uses ".", whatever the machine's locale is.
    platform::FormatSettings().DecimalSeparator = '.';
}

TSqlDatabase::~TSqlDatabase()
{
    // The whole saved object is assigned back, so any other change a test made to the global
    // settings is undone as well.
    platform::FormatSettings() = FSettings;
}

std::unique_ptr<TQuillQuery> TSqlDatabase::Query(const std::string& sql)
{
    auto query = std::make_unique<TQuillQuery>();
    // The query is bound through the database name only, so the test database must stay alive for
    // as long as the returned query is used.
    query->SetDatabaseName(FDb.Name());
    query->SetSQL(sql);
    return query;
}

int32_t TSqlDatabase::Exec(const std::string& sql)
{
    auto query = Query(sql);
    query->ExecSQL();
    return query->RowsAffected();
}

std::string TSqlDatabase::Rows(TQuillQuery& query)
{
    std::string out;
    // First() rewinds the query, so rows the caller has already stepped past are included. The
    // query must be open, and a query with no rows gives the empty string.
    for (query.First(); !query.Eof(); query.Next()) {
        if (!out.empty())
            out += "; ";
        for (int i = 0; i < query.FieldCount(); ++i) {
            if (i > 0)
                out += "|";
            platform::TField& field = query.Fields()[i];
            // A row holding 1, NULL and 'K1' renders as "1|-|K1". The "; " separator is added only
            // before the second and later rows.
            out += field.IsNull() ? std::string("-") : field.AsString();
        }
    }
    return out;
}

std::string TSqlDatabase::Rows(const std::string& sql)
{
    auto query = Query(sql);
    query->Open();
    return Rows(*query);
}

std::string TSqlDatabase::Names(TQuillQuery& query)
{
    std::string out;
    for (int i = 0; i < query.FieldCount(); ++i)
        out += (i > 0 ? "," : "") + query.Fields()[i].FieldName();
    return out;
}

void TSqlDatabase::CreateStation()
{
    // The rows cover NULL columns on purpose: 'c-3' has no Created or Notes, 'D-4' has only its
    // ID, and shot (2,1) has a NULL R. Shots and vals point at orders through Pakey.
    Exec("CREATE TABLE orders (Pakey AUTOINC, ID STRING(20) NOT NULL, Status SMALLINT, Created DATE, "
         "Strom FLOAT, Notes MEMO, PRIMARY KEY (Pakey));"
         "CREATE TABLE shots (Pakey INTEGER NOT NULL, Schuss INTEGER, Valid SMALLINT, Kennung STRING(20), R FLOAT);"
         "CREATE INDEX Pakey_Schuss ON shots (Pakey, Schuss);"
         "CREATE TABLE vals (Pakey INTEGER, Schuss INTEGER, Nr INTEGER, Name STRING(20), Wert FLOAT, Valid SMALLINT);"
         "CREATE INDEX Pakey_Nr ON vals (Pakey, Schuss, Nr);"
         "INSERT INTO orders (ID, Status, Created, Strom, Notes) VALUES ('A-1', 0, TODATE('10.03.2024', 'DD.MM.YYYY'), 2.5, 'first');"
         "INSERT INTO orders (ID, Status, Created, Strom) VALUES ('B-2', 1, TODATE('07.01.2024', 'DD.MM.YYYY'), 1.5);"
         "INSERT INTO orders (ID, Status, Strom) VALUES ('c-3', 2, 0.5);"
         "INSERT INTO orders (ID) VALUES ('D-4');"
         "INSERT INTO shots VALUES (1, 1, 1, 'K1', 2.1);"
         "INSERT INTO shots VALUES (1, 2, 1, 'K2', 2.2);"
         "INSERT INTO shots VALUES (1, 3, 0, 'K3', 2.3);"
         "INSERT INTO shots VALUES (2, 1, 1, 'L1', NULL);"
         "INSERT INTO shots VALUES (5, 1, 1, 'X1', 9.9);"
         "INSERT INTO vals VALUES (1, 1, 1, 'P', 1.5, 1);"
         "INSERT INTO vals VALUES (1, 1, 2, 'T', 2, 1);"
         "INSERT INTO vals VALUES (1, 2, 1, 'P', 3.5, 1);"
         "INSERT INTO vals VALUES (1, 2, 2, 'T', 4, 1);"
         "INSERT INTO vals VALUES (1, 3, 1, 'P', 9, 0);"
         "INSERT INTO vals VALUES (2, 1, 1, 'P', 5.5, 1)");
}

} // namespace sqltest
