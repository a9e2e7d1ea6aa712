#include "app/core/uPRVSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <regex>

#include "db/sql/QTblQuery.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Text.h"
#include "db/storage/QSFSEngine.h"
#include "support/CutRecorder.h"
#include "support/TempDir.h"
#include "tests/app/core/FruehereDatenbank.h"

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
    // The start takes the script's database as it takes its own.
    {
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHEMA_SKRIPT_START");
        db.SetDatabaseFileName(skript);
        db.Open();
        EXPECT_EQ(SchemaAbweichungen(db, true), std::vector<std::string> {});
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

namespace {

// The orders of a database file: ID, plan text and key, one line each, in key order.
std::vector<std::string> Auftraege(const std::string& database)
{
    quill::TQuillTable t;
    t.SetDatabaseName(database);
    t.SetTableName("PA_auftraege");
    t.Open();
    std::vector<std::string> zeilen;
    for (t.First(); !t.Eof(); t.Next())
        zeilen.push_back(t.FieldByName("PruefauftragsID").AsString() + "|" + t.FieldByName("PruefplanIDVersion").AsString()
            + "|" + t.FieldByName("Pakey").AsString());
    t.Close();
    return zeilen;
}

// A station database of the earlier schema, whose PruefplanIDVersion held 50 characters, with
// three orders of which the last was deleted.
void AlteDatenbank(const std::string& datei, const std::string& name)
{
    ErstelleDatenbankDatei(datei);
    apptest::FruehereAuftragstabelle(datei, name, [](quill::TQuillTable& t) {
        for (const char* id : {"A-1", "B-2", "C-3"}) {
            t.Append();
            t.FieldByName("PruefauftragsID").SetAsString(id);
            t.FieldByName("PruefplanIDVersion").SetAsString(std::string(id) + " Version: 1");
            t.Post();
        }
        t.Last();
        t.Delete();
    });
}

} // namespace

// A database of the earlier schema is widened at the start: afterwards it is described as a new
// station database is, every order keeps its key, the next order gets a new one, and a plan of
// 40 characters with a version of 10 is stored whole. A database of this schema is left alone.
TEST(PRVSchemaTest, AnEarlierSchemasTextsAreWidenedWithEveryRowAndKey)
{
    testsupport::TempDir dir;
    const std::string neu = dir / "neu.qdb";
    const std::string alt = dir / "alt.qdb";
    ErstelleDatenbankDatei(neu);
    AlteDatenbank(alt, "SCHEMA_ALT_1");
    EXPECT_NE(Beschreibung(alt, true), Beschreibung(neu, true));

    quill::TQuillDatabase db;
    db.SetDatabaseName("SCHEMA_ALT_2");
    db.SetDatabaseFileName(alt);
    db.Open();
    const std::vector<std::string> vorher = Auftraege("SCHEMA_ALT_2");
    ASSERT_EQ(vorher.size(), 2U);
    // The start's check leaves the narrow text to the widening, and after it finds nothing.
    EXPECT_EQ(SchemaAbweichungen(db, false), std::vector<std::string> {});
    EXPECT_EQ(SchemaAbweichungen(db, true),
        std::vector<std::string> {"Spalte PA_auftraege.PruefplanIDVersion: String(50) statt String(60)"});
    EXPECT_EQ(SchemaTexteVerbreitern(db), std::vector<std::string> {"PA_auftraege.PruefplanIDVersion"});
    EXPECT_EQ(SchemaTexteVerbreitern(db), std::vector<std::string> {});
    EXPECT_EQ(SchemaAbweichungen(db, true), std::vector<std::string> {});
    EXPECT_EQ(Auftraege("SCHEMA_ALT_2"), vorher);
    const std::string plan = std::string(40, 'P') + " Version: " + std::string(10, 'V');
    {
        quill::TQuillTable t;
        t.SetDatabaseName("SCHEMA_ALT_2");
        t.SetTableName("PA_auftraege");
        t.Open();
        t.Append();
        t.FieldByName("PruefauftragsID").SetAsString("D-4");
        t.FieldByName("PruefplanIDVersion").SetAsString(plan);
        t.Post();
        EXPECT_EQ(t.FieldByName("Pakey").AsInteger(), 4) << "the deleted order's key is not given again";
        t.Close();
    }
    EXPECT_EQ(Auftraege("SCHEMA_ALT_2").back(), "D-4|" + plan + "|4");
    db.Close();
    EXPECT_EQ(Beschreibung(alt, true), Beschreibung(neu, true));
}

// Widening is one group of the container: a power cut anywhere in it leaves the order table
// as it was or widened, with every order and key, and the next start widens what is still
// narrow.
TEST(PRVSchemaTest, ACutWhileWideningLeavesTheOldOrTheNewTableWhole)
{
    testsupport::TempDir dir;
    const std::string alt = dir / "PRV450.qdb";
    AlteDatenbank(alt, "SCHNITT_ALT");
    const quill::TQSFSFlushPolicy politik = quill::DefaultQSFSFlushPolicy();
    quill::SetDefaultQSFSFlushPolicy(quill::TQSFSFlushPolicy::EveryChange);
    testsupport::TContainerCutRecorder recorder(dir.Path());
    std::vector<std::string> vorher;
    {
        testsupport::TCutRecorderScope scope(recorder);
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHNITT_VORHER");
        db.SetDatabaseFileName(alt);
        db.Open();
        vorher = Auftraege("SCHNITT_VORHER");
        ASSERT_EQ(SchemaTexteVerbreitern(db).size(), 1U);
        db.Close();
    }
    quill::SetDefaultQSFSFlushPolicy(politik);
    ASSERT_EQ(vorher.size(), 2U);

    std::mt19937 rng(4711);
    int alte = 0, neue = 0;
    for (const testsupport::TCutModel model : {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict})
        for (int n = 0; n < 40; ++n) {
            const size_t cut = n == 0 ? recorder.Count() : rng() % (recorder.Count() + 1);
            SCOPED_TRACE(std::string(testsupport::CutModelName(model)) + " cut " + std::to_string(cut));
            testsupport::TempDir nachher;
            recorder.WriteFilesAt(cut, rng, nachher.Path(), model);
            const std::string name = "SCHNITT_" + std::string(testsupport::CutModelName(model)) + std::to_string(n);
            quill::TQuillDatabase db;
            db.SetDatabaseName(name);
            db.SetDatabaseFileName(nachher / "PRV450.qdb");
            db.Open();
            std::vector<std::string> tabellen;
            quill::TQuillTable liste;
            liste.SetDatabaseName(name);
            liste.GetTableNames(tabellen);
            EXPECT_EQ(tabellen.size(), PRVSchema().size()) << "no table lost, no copy left";
            EXPECT_EQ(Auftraege(name), vorher);
            const std::vector<std::string> verbreitert = SchemaTexteVerbreitern(db);
            (verbreitert.empty() ? neue : alte)++;
            EXPECT_EQ(Auftraege(name), vorher);
            db.Close();
        }
    EXPECT_GT(alte, 0);
    EXPECT_GT(neue, 0);
}

// The comparison of a table with the schema, on the shot table: what would change a stored
// value or refuse a store differs; the spelling of names, wider texts, a missing NOT NULL, the
// primary flag and further fields and indexes that refuse nothing do not.
TEST(PRVSchemaTest, ATableDiffersWhereAStoreWouldChangeAValueOrFail)
{
    const TSchemaTabelle& soll = *std::find_if(
        PRVSchema().begin(), PRVSchema().end(), [](const TSchemaTabelle& t) { return t.Name == "Pa_Zuendungen"; });
    const auto feld = [](TSchemaTabelle& t, const char* name) -> TSchemaFeld& {
        return *std::find_if(
            t.Felder.begin(), t.Felder.end(), [&](const TSchemaFeld& f) { return platform::SameText(f.Name, name); });
    };
    const struct {
        const char* Was;
        std::function<void(TSchemaTabelle&)> Aendern;
        std::vector<std::string> Abweichungen;
    } faelle[] = {
        {"unchanged", [](TSchemaTabelle&) {}, {}},
        {"names in other case, wider text, no NOT NULL, primary",
            [&](TSchemaTabelle& t) {
                for (TSchemaFeld& f : t.Felder)
                    f.Name = platform::UpperCase(f.Name);
                feld(t, "KENNUNG").Groesse = 40;
                feld(t, "PAKEY").Pflicht = false;
                t.Indexe[0].Name = "pakey_schuss";
                t.Indexe[0].Felder = "PAKEY; schuss";
                t.Indexe[0].Primaer = true;
            },
            {}},
        {"further optional field and further indexes",
            [](TSchemaTabelle& t) {
                t.Felder.push_back({"Bemerkung", platform::ftMemo, 0, false});
                t.Indexe.push_back({"Zeit", "Zeitpunkt"});
            },
            {}},
        {"type, narrower text, NOT NULL",
            [&](TSchemaTabelle& t) {
                feld(t, "R_vorher").Typ = platform::ftInteger;
                feld(t, "Kennung").Groesse = 10;
                feld(t, "Param").Pflicht = true;
                t.Felder.push_back({"Pruefer", platform::ftString, 20, true});
            },
            {"Spalte Pa_Zuendungen.Kennung: String(10) statt String(20)",
                "Spalte Pa_Zuendungen.R_vorher: Integer statt Float",
                "Spalte Pa_Zuendungen.Param: NOT NULL, die Station speichert sie auch leer",
                "Spalte Pa_Zuendungen.Pruefer: NOT NULL, die Station kennt sie nicht"}},
        {"missing field and index",
            [](TSchemaTabelle& t) {
                t.Felder.erase(t.Felder.begin() + 2);
                t.Indexe.clear();
            },
            {"Spalte Pa_Zuendungen.Kennung fehlt", "Index Pa_Zuendungen.Pakey_Schuss fehlt"}},
        {"index fields and a further unique index",
            [](TSchemaTabelle& t) {
                t.Indexe[0].Felder = "Schuss;Pakey";
                t.Indexe.push_back({"Kennung", "Kennung", true});
            },
            {"Index Pa_Zuendungen.Pakey_Schuss: Felder Schuss;Pakey statt Pakey;Schuss",
                "Index Pa_Zuendungen.Kennung: eindeutig, die Station kennt ihn nicht"}},
        {"uniqueness, case of a text, order",
            [&](TSchemaTabelle& t) {
                feld(t, "Schuss").Typ = platform::ftString;
                feld(t, "Schuss").Groesse = 20;
                t.Indexe[0].Eindeutig = false;
                t.Indexe[0].OhneGrossKlein = "Pakey;Schuss";
                t.Indexe[0].Absteigend = "Pakey;Schuss";
            },
            {"Spalte Pa_Zuendungen.Schuss: String(20) statt Integer",
                "Index Pa_Zuendungen.Pakey_Schuss: nicht eindeutig statt eindeutig",
                "Index Pa_Zuendungen.Pakey_Schuss: Schuss ohne Groß-/Kleinschreibung verglichen",
                "Index Pa_Zuendungen.Pakey_Schuss: Pakey;Schuss absteigend sortiert"}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Was);
        TSchemaTabelle ist = soll;
        fall.Aendern(ist);
        std::vector<std::string> abweichungen = TabellenAbweichungen(soll, ist, true);
        std::sort(abweichungen.begin(), abweichungen.end());
        std::vector<std::string> erwartet = fall.Abweichungen;
        std::sort(erwartet.begin(), erwartet.end());
        EXPECT_EQ(abweichungen, erwartet);
    }
    // Narrower texts count only when asked (the start widens them first).
    TSchemaTabelle schmal = soll;
    feld(schmal, "Kennung").Groesse = 10;
    EXPECT_EQ(TabellenAbweichungen(soll, schmal, false), std::vector<std::string> {});
    // A text index compared with regard to case where the schema compares without.
    const TSchemaTabelle& auftraege = PRVSchema().front();
    TSchemaTabelle mitGross = auftraege;
    mitGross.Indexe[0].OhneGrossKlein.clear();
    EXPECT_EQ(TabellenAbweichungen(auftraege, mitGross, true),
        std::vector<std::string> {"Index PA_auftraege.PAID_PaKey: PruefauftragsID mit Groß-/Kleinschreibung verglichen"});

    // An index that compares every field without regard to case, or sorts every field down,
    // is described with each field.
    platform::TFieldDefs felder;
    platform::TIndexDefs indexe;
    SchemaDefinitionen(soll, felder, indexe);
    indexe[0].SetOptions(platform::TIndexOptions {platform::ixUnique, platform::ixCaseInsensitive, platform::ixDescending});
    const TSchemaTabelle gelesen = SchemaAusDefinitionen("Pa_Zuendungen", felder, indexe);
    EXPECT_EQ(gelesen.Indexe[0].OhneGrossKlein, "Pakey;Schuss");
    EXPECT_EQ(gelesen.Indexe[0].Absteigend, "Pakey;Schuss");
}
