#include "app/core/uPRVSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "db/sql/QTblQuery.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Text.h"
#include "support/TempDir.h"

using namespace prv;

namespace {

// Every table of the database file as the engine reports it: per table its fields (name, type,
// size, required) and its indexes (name, fields, options, fields without case, descending
// fields), one line each, with the engine's own "@" indexes. Tables keyed by upper-case name.
std::map<std::string, std::vector<std::string>> Beschreibung(const std::string& datei, bool mitPrimaer)
{
    static int zaehler = 0;
    const std::string name = "SCHEMA_VERGLEICH_" + std::to_string(++zaehler);
    quill::TQuillDatabase db;
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(datei);
    db.Open();
    std::vector<std::string> tabellen;
    quill::TQuillTable liste;
    liste.SetDatabaseName(name);
    liste.GetTableNames(tabellen);
    std::map<std::string, std::vector<std::string>> ergebnis;
    for (const std::string& tabelle : tabellen) {
        quill::TQuillTable t;
        t.SetDatabaseName(name);
        t.SetTableName(tabelle);
        t.Open();
        t.UpdateIndexDefs();
        std::vector<std::string>& zeilen = ergebnis[platform::UpperCase(tabelle)];
        zeilen.push_back("table " + tabelle);
        for (int i = 0; i < t.FieldDefs().Count(); ++i) {
            const platform::TFieldDef& f = t.FieldDefs()[i];
            zeilen.push_back("field " + f.Name() + " type " + std::to_string(f.DataType()) + " size "
                + std::to_string(f.Size()) + (f.Required() ? " required" : ""));
        }
        std::vector<std::string> indexe;
        for (int i = 0; i < t.IndexDefs().Count(); ++i) {
            const platform::TIndexDef& ix = t.IndexDefs()[i];
            std::string optionen;
            for (const auto& [option, text] : {std::pair {platform::ixPrimary, "primary"},
                     {platform::ixUnique, "unique"}, {platform::ixDescending, "descending"},
                     {platform::ixCaseInsensitive, "nocase"}, {platform::ixExpression, "expression"}})
                if (ix.Options().Contains(option) && (mitPrimaer || option != platform::ixPrimary))
                    optionen += std::string(" ") + text;
            // A table without an AUTOINC field gets a hidden record id of a random name.
            static const std::regex verborgen("@?id[0-9]+");
            indexe.push_back(std::regex_replace("index " + ix.Name() + " on " + ix.Fields() + optionen + " caseins '"
                    + ix.CaseInsFields() + "' desc '" + ix.DescFields() + "'",
                verborgen, "<id>"));
        }
        std::sort(indexe.begin(), indexe.end());
        zeilen.insert(zeilen.end(), indexe.begin(), indexe.end());
        t.Close();
    }
    db.Close();
    return ergebnis;
}

} // namespace

// The schema script as a person would run it: through the SQL engine into a new, empty file.
// It must give the same tables, fields and indexes as the database the station creates. SQL
// cannot name a primary index, so the script's keys are unique indexes of the same fields;
// whether an index is primary is left out of this comparison (the station's own file keeps it).
TEST(PRVSchemaTest, ScriptRunThroughSQLGivesTheDatabaseTheStationCreates)
{
    testsupport::TempDir dir;
    const std::string station = dir / "station.qdb";
    const std::string skript = dir / "skript.qdb";
    ErstelleDatenbankDatei(station);
    {
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHEMA_SKRIPT");
        db.SetDatabaseFileMode(quill::dfmLarge);
        db.SetDatabaseFileName(skript);
        db.Open();
        quill::TQuillQuery q;
        q.SetDatabaseName("SCHEMA_SKRIPT");
        const auto datei = std::filesystem::path(testsupport::SourceTree()) / "data/schema.sql";
        const std::string text = testsupport::ReadFileBytes(datei.string());
        ASSERT_FALSE(text.empty()) << datei;
        q.SetSQL(text);
        q.ExecSQL();
        db.Close();
    }
    const auto soll = Beschreibung(station, false);
    const auto ist = Beschreibung(skript, false);
    ASSERT_EQ(soll.size(), PRVSchema().size());
    ASSERT_EQ(ist.size(), soll.size());
    for (const auto& [name, zeilen] : soll) {
        const auto gefunden = ist.find(name);
        ASSERT_NE(gefunden, ist.end()) << name;
        EXPECT_EQ(gefunden->second, zeilen) << name;
    }
    // The station's own file keeps the primary keys of the two tables that have one.
    const auto mitPrimaer = Beschreibung(station, true);
    int primaer = 0;
    for (const auto& [name, zeilen] : mitPrimaer)
        primaer += static_cast<int>(std::count_if(
            zeilen.begin(), zeilen.end(), [](const std::string& z) { return z.find(" primary") != std::string::npos; }));
    EXPECT_EQ(primaer, 2);
}
