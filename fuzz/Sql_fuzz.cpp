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

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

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

// The text holds one of the words, in any case.
bool ContainsAnyWord(std::string_view text, std::initializer_list<const char*> words)
{
    std::string upper(text);
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (const char* word : words) {
        if (upper.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A text can change the fixture only through a statement that starts with one of these words
// (or a SELECT ... INTO); tokens are never glued across comments, so a text without any of
// them, in any case, leaves the database as it found it.
bool MayChangeData(std::string_view text)
{
    return ContainsAnyWord(text, {"INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "INTO"});
}

// The fixture database, made again before a text when the one before may have changed it.
class TFixture {
public:
    quill::TQuillDatabase& Database(bool changes)
    {
        if (!FDatabase || FDirty) {
            Drop();
            FDatabase = std::make_unique<quill::TQuillDatabase>();
            FDatabase->SetDatabaseName("SQLFUZZ");
            FDatabase->SetDatabaseFileName(FileName);
            FDatabase->SetInMemory(true);
            FDatabase->Open();
            quill::TQuillQuery setup;
            setup.SetDatabaseName(FDatabase->DatabaseName());
            setup.SetSQL(Fixture);
            setup.ExecSQL();
        }
        FDirty = changes;
        return *FDatabase;
    }

private:
    void Drop()
    {
        if (FDatabase)
            FDatabase->Close();
        FDatabase.reset();
        quill::obPFSManager().ReleasePFS(FileName, true);
    }

    static constexpr const char* FileName = "sqlfuzz.qdb";
    std::unique_ptr<quill::TQuillDatabase> FDatabase;
    bool FDirty = false;
};

// Texts whose rows may differ from one run to the next without any change of data.
bool IsDeterministic(std::string_view text)
{
    return !ContainsAnyWord(text, {"RAND", "NOW", "CURRENT", "SYSDATE"});
}

// The rows of an open (every value as text), or the error it ended in.
std::string Run(quill::TQuillQuery& query)
{
    std::string result;
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i) {
                result += query.Fields()[i].AsString();
                result += '|';
            }
            result += '\n';
        }
        query.Close();
    } catch (const platform::Exception& error) {
        result = std::string("error: ") + error.what();
    }
    query.Close();
    // Temporary result tables are numbered anew for every run.
    for (size_t at = result.find("@TABLE"); at != std::string::npos; at = result.find("@TABLE", at)) {
        at += 6;
        size_t end = at;
        while (end < result.size() && result[end] >= '0' && result[end] <= '9')
            ++end;
        result.erase(at, end - at);
    }
    return result;
}

void SetUp(quill::TQuillQuery& query, const std::string& database, std::string_view text, int32_t p1)
{
    query.SetDatabaseName(database);
    query.SetParamCheck(false);
    query.Params().CreateParam(platform::ftInteger, "p1", platform::ptInput).SetAsInteger(p1);
    query.Params().CreateParam(platform::ftString, "p2", platform::ptInput).SetAsString("x' OR 'a'='a");
    query.SetSQL(platform::Cp1252ToUtf8(text));
}

} // namespace

PRV_FUZZ_TARGET(Sql)
{
    // Kept for the whole process: the engine's module objects go at exit in their own order.
    static TFixture& fixture = *new TFixture;
    static const bool prepared = [] {
        // Statements may ask for any amount of work; the harness bounds it.
        quill::obSetMaterializeRowLimit(20000);
        quill::obRegisterQueryComponent();
        return true;
    }();
    (void)prepared;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quill::TQuillDatabase& database = fixture.Database(MayChangeData(text));

    quill::TQuillQuery query;
    SetUp(query, database.DatabaseName(), text, 1);
    Run(query);
    if (MayChangeData(text) || !IsDeterministic(text))
        return 0;
    // Reopened with a new value, the query gives what a new query with that value gives.
    query.Params().ParamByName("p1").SetAsInteger(2);
    const std::string again = Run(query);
    quill::TQuillQuery fresh;
    SetUp(fresh, database.DatabaseName(), text, 2);
    const std::string expected = Run(fresh);
    if (again != expected) {
        std::fprintf(stderr, "reopen gave\n%s\nbut a new query gave\n%s\n", again.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
