#include "app/core/uDMPRV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QXmlStreamReader>
#include <zlib.h>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenexport.h"
#include "app/core/uExportWizard.h"
#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "platform/rtl/FormatSettings.h"
#include "app/core/uPRVSchema.h"
#include "db/tables/QuillDataManager.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Progress.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"
#include "platform/ui/QtPromptService.h"
#include "support/FullVolume.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/lib/StartupFixture.h"
#include "tests/app/core/FruehereDatenbank.h"
#include "db/sql/QTblQuery.h"

using namespace prv;
using apptest::BeispielSchuss;
using platform::Variant;
using testsupport::Prompts;

namespace {

std::string Lies(const std::string& path)
{
    std::string bytes;
    if (!platform::FileExists(path))
        return "<missing>";
    return testsupport::ReadFileBytes(path);
}

std::vector<std::string> Dateien(const std::string& ordner)
{
    std::vector<std::string> namen;
    for (const auto& r : platform::FindEntries(ordner, "*", platform::fkFiles))
        namen.push_back(r.Name);
    std::sort(namen.begin(), namen.end());
    return namen;
}

// The rows of the table; a table of the data module stays open, any other is closed again.
int Zeilen(quill::TQuillTable& table, bool offenLassen = true)
{
    table.Close();
    table.SetFiltered(false);
    table.Open();
    const int n = table.RecordCount();
    if (!offenLassen)
        table.Close();
    return n;
}

class DMPRVTest : public ::testing::Test {
protected:
    apptest::TDatenStation FStation;
};

} // namespace

// --- Schema and start

TEST(PRVSchemaTest, ScriptInTheSourceTreeIsTheSchema)
{
    const auto datei = std::filesystem::path(testsupport::SourceTree()) / "data/schema.sql";
    EXPECT_EQ(Lies(datei.string()), SchemaSQL()) << "regenerate data/schema.sql with prvschema --sql";
}

TEST_F(DMPRVTest, NewDatabaseHoldsEveryTableFieldAndIndexOfTheSchema)
{
    quill::TQuillDatabase db;
    db.SetDatabaseName("SCHEMA_READER");
    db.SetDatabaseFileName(FStation.DatenbankDatei());
    db.Open();
    std::vector<std::string> tabellen;
    quill::TQuillTable liste;
    liste.SetDatabaseName("SCHEMA_READER");
    liste.GetTableNames(tabellen);
    EXPECT_EQ(tabellen.size(), PRVSchema().size());
    for (const TSchemaTabelle& soll : PRVSchema()) {
        quill::TQuillTable t;
        t.SetDatabaseName("SCHEMA_READER");
        t.SetTableName(soll.Name);
        t.Open();
        t.UpdateIndexDefs();
        const TSchemaTabelle ist = SchemaAusDefinitionen(soll.Name, t.FieldDefs(), t.IndexDefs());
        EXPECT_EQ(TabellenSQL(ist), TabellenSQL(soll));
        for (size_t i = 0; i < soll.Indexe.size() && i < ist.Indexe.size(); ++i)
            EXPECT_EQ(ist.Indexe[i].Primaer, soll.Indexe[i].Primaer) << soll.Indexe[i].Name;
        t.Close();
    }
    // The record id of the two tables with an AUTOINC field carries the engine's unique index.
    quill::TQuillTable pa;
    pa.SetDatabaseName("SCHEMA_READER");
    pa.SetTableName("PA_auftraege");
    pa.Open();
    pa.UpdateIndexDefs();
    EXPECT_GE(pa.IndexDefs().IndexOf("@Pakey"), 0);
    pa.Close();
    db.Close();

    EXPECT_THROW(ErstelleDatenbankDatei(FStation.DatenbankDatei()), platform::Exception);
}

TEST_F(DMPRVTest, UniqueIndexesRefuseASecondRowOfTheSameKey)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const struct {
        quill::TQuillTable* Table;
        const char* Felder;
        Variant Werte;
    } faelle[] = {{&dm.PA_Zuendungen, "Pakey;Schuss", platform::VarArrayOf({Variant(pakey), Variant(7)})},
        {&dm.frei_zuendungen, "SchussID", Variant("A1_0007")},
        {&dm.ppmerk_, "Ppkey;Merkmalnr", platform::VarArrayOf({Variant(3), Variant(1)})}};
    for (const auto& f : faelle) {
        quill::TQuillTable t;
        t.SetDatabaseName("PRV_DB");
        t.SetTableName(f.Table->TableName());
        t.Open();
        for (int i = 0; i < 2; ++i) {
            t.Append();
            t.SetFieldValues(f.Felder, f.Werte);
            if (i == 0)
                t.Post();
            else {
                EXPECT_THROW(t.Post(), std::exception) << f.Table->TableName();
                t.Cancel();
            }
        }
        t.Close();
    }
}

TEST_F(DMPRVTest, StartStopsOnAMissingDatabaseOrTableOrAFullVolume)
{
    const std::string datei = FStation.DatenbankDatei();
    {
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHEMA_CUT");
        db.SetDatabaseFileName(datei);
        db.Open();
        quill::TQuillTable fo;
        fo.SetDatabaseName("SCHEMA_CUT");
        fo.SetTableName("setup_fo");
        fo.DeleteTable();
        db.Close();
    }
    try {
        FStation.Start();
        FAIL() << "started without setup_fo";
    } catch (const EDatenbankFehler& e) {
        EXPECT_NE(std::string(e.what()).find("setup_fo"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(datei), std::string::npos) << e.what();
    }
    {
        // No room for the database's journal: the message says so, not that the file or its
        // password is wrong.
        std::optional<testsupport::TFullVolume> voll(0);
        try {
            FStation.Start();
            FAIL() << "started on a full volume";
        } catch (const EDatenbankFehler& e) {
            voll.reset();
            EXPECT_EQ(std::string(e.what()),
                "Die Datenbank " + datei + " kann nicht geöffnet werden: Der Datenträger ist voll.");
        }
    }
    platform::DeleteFile(datei);
    try {
        FStation.Start();
        FAIL() << "started without a database";
    } catch (const EDatenbankFehler& e) {
        EXPECT_NE(std::string(e.what()).find(datei), std::string::npos) << e.what();
    }
    EXPECT_FALSE(platform::FileExists(datei)) << "no empty container is made";
}

// A table whose fields or indexes would make a store change a value or fail stops the start,
// and the message names table and field or index. The check runs before the start widens the
// texts of an earlier schema (a refused database is left as it was) and after it (a widened
// database starts). Narrower texts are widened, not refused; wider ones and fields the station
// does not know that may stay empty are kept.
TEST_F(DMPRVTest, StartStopsOnATableThatWouldChangeOrRefuseWhatIsStored)
{
    const std::string datei = FStation.DatenbankDatei();
    const struct {
        const char* SQL;
        bool Frueher; // the order table of the earlier schema first
        const char* Zeile; // empty: the station starts
    } faelle[] = {
        {"ALTER TABLE Pa_Zuendungen MODIFY (R_vorher INTEGER)", false, "Spalte Pa_Zuendungen.R_vorher: Integer statt Float"},
        {"ALTER TABLE Pa_Zuendungen MODIFY (R_vorher INTEGER)", true, "Spalte Pa_Zuendungen.R_vorher: Integer statt Float"},
        {"ALTER TABLE pa_merkmale DROP (MWTemp)", false, "Spalte pa_merkmale.MWTemp fehlt"},
        {"ALTER TABLE Pa_Zuendungen MODIFY (Kennung STRING(20) NOT NULL)", false,
            "Spalte Pa_Zuendungen.Kennung: NOT NULL, die Station speichert sie auch leer"},
        {"ALTER TABLE Pa_Messwerte ADD (Pruefer STRING(20) NOT NULL)", false,
            "Spalte Pa_Messwerte.Pruefer: NOT NULL, die Station kennt sie nicht"},
        {"DROP INDEX Pa_Zuendungen.Pakey_Schuss", false, "Index Pa_Zuendungen.Pakey_Schuss fehlt"},
        {"DROP INDEX PA_auftraege.PAID_PaKey", false, "Index PA_auftraege.PAID_PaKey fehlt"},
        {"DROP INDEX Pa_Zuendungen.Pakey_Schuss; CREATE INDEX Pakey_Schuss ON Pa_Zuendungen (Pakey, Schuss)", false,
            "Index Pa_Zuendungen.Pakey_Schuss: nicht eindeutig statt eindeutig"},
        {"DROP INDEX frei_zuendungen.Schuss; CREATE UNIQUE INDEX Schuss ON frei_zuendungen (SchussID NOCASE)", false,
            "Index frei_zuendungen.Schuss: SchussID ohne Groß-/Kleinschreibung verglichen"},
        {"CREATE UNIQUE INDEX Kennung ON Pa_Zuendungen (Kennung)", false,
            "Index Pa_Zuendungen.Kennung: eindeutig, die Station kennt ihn nicht"},
        {"ALTER TABLE pa_merkmale MODIFY (Formel STRING(100))", true, ""},
        {"ALTER TABLE Setup_LV MODIFY (MU STRING(40)); ALTER TABLE Pa_Zuendungen ADD (Bemerkung STRING(40))", false, ""},
        {"CREATE INDEX Zeitpunkt ON Pa_Zuendungen (Zeitpunkt)", false, ""},
    };
    const auto sql = [&](const std::string& text) {
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHEMA_ABW");
        db.SetDatabaseFileName(datei);
        db.Open();
        quill::TQuillQuery q;
        q.SetDatabaseName("SCHEMA_ABW");
        q.SetSQL(text);
        q.ExecSQL();
        db.Close();
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(std::string(fall.SQL) + (fall.Frueher ? " (earlier schema)" : ""));
        FStation.Stop();
        platform::DeleteFile(datei);
        ErstelleDatenbankDatei(datei);
        if (fall.Frueher)
            apptest::FruehereAuftragstabelle(datei, "SCHEMA_ABW_ALT");
        sql(fall.SQL);
        if (*fall.Zeile == '\0') {
            ASSERT_NO_THROW(FStation.Start());
        } else {
            try {
                FStation.Start();
                ADD_FAILURE() << "started";
                continue;
            } catch (const EDatenbankFehler& e) {
                const std::string text = e.what();
                EXPECT_EQ(text.rfind("Die Datenbank " + datei + " passt nicht zu dieser Station:<BR>", 0), 0U) << text;
                EXPECT_NE(text.find("<BR>" + std::string(fall.Zeile)), std::string::npos) << text;
            }
        }
        // A refused database keeps its narrow plan text; one that starts has the schema's.
        quill::TQuillDatabase db;
        db.SetDatabaseName("SCHEMA_ABW_DANACH");
        db.SetDatabaseFileName(datei);
        db.Open();
        quill::TQuillTable pa;
        pa.SetDatabaseName("SCHEMA_ABW_DANACH");
        pa.SetTableName("PA_auftraege");
        pa.Open();
        EXPECT_EQ(pa.FieldDefs().Find("PruefplanIDVersion").Size(), fall.Frueher && *fall.Zeile != '\0' ? 50 : 60);
        pa.Close();
        db.Close();
    }
    // A table that differs in many places is described in ten lines and a count of the rest.
    FStation.Stop();
    sql("ALTER TABLE Pa_Zuendungen DROP (Label1, Label2, Label3, Label4, Format1, Format2, Format3, Format4, "
        "Einheit1, Einheit2, Einheit3, Einheit4)");
    try {
        FStation.Start();
        ADD_FAILURE() << "started";
    } catch (const EDatenbankFehler& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("<BR>Spalte Pa_Zuendungen.Label1 fehlt<BR>"), std::string::npos) << text;
        EXPECT_NE(text.find("<BR>und 2 weitere Abweichungen"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '<'), 11) << text;
    }
}

// --- Storing and loading shots

TEST_F(DMPRVTest, StoredShotLoadsBackWithItsCurvesAndSnapshots)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("Los 4711/A");
    const std::string ordner = FStation.Daten() + "/LOS4711A";
    const TSchuss shot = BeispielSchuss(12, {1, 3});
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, shot, false, inserted));
    EXPECT_TRUE(inserted);
    EXPECT_EQ(Dateien(ordner), (std::vector<std::string> {"Auftrag.ini", "Merkmale.ini", "Schuss_0012_K1.csv",
                                   "Schuss_0012_K3.csv", "Zuendungen.ini"}));
    EXPECT_NE(Lies(ordner + "/Zuendungen.ini").find("Kennung=K12"), std::string::npos);

    ASSERT_TRUE(dm.PA_Zuendungen.Locate("Schuss", Variant(12), {}));
    bool unvollstaendig = true;
    const TSchussPtr geladen = dm.LoadSchuss("Los 4711/A", pakey, 12, unvollstaendig);
    ASSERT_TRUE(geladen);
    EXPECT_FALSE(unvollstaendig);
    EXPECT_EQ(geladen->Name, "LOS4711A_0012");
    EXPECT_EQ(geladen->Kennung, "K12");
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(geladen->Kanal(n).Aktiv, n == 1 || n == 3) << n;
        ASSERT_EQ(geladen->Kanal(n).Count(), shot.Kanal(n).Count()) << n;
        for (size_t i = 0; i < shot.Kanal(n).Count(); ++i)
            EXPECT_NEAR(geladen->Kanal(n).Wert[i], shot.Kanal(n).Wert[i], 1e-5) << n << " " << i;
    }
    EXPECT_EQ(dm.LoadSchuss("los4711/a", pakey, 12, unvollstaendig), geladen) << "from the cache";
    EXPECT_EQ(dm.LoadSchuss("Los 4711/A", pakey, 13, unvollstaendig), nullptr) << "row holds another shot";
}

// A loaded shot is the stored one until it changes: storing it again, deleting its order (a new
// order of that name, in any case, has shots of its own) drop it; the free shot taken from the
// order's folder under the same name is an entry of its own and goes with it.
TEST_F(DMPRVTest, LoadedShotsFollowWhatIsStored)
{
    TDMPRV& dm = FStation.Start();
    SchussCache().Clear();
    const std::string ordner = FStation.Daten() + "/ORD";
    bool inserted = false;
    // The value of sample 4 of channel 1: the shot's factor.
    const auto geladen = [&](const std::string& id, std::int32_t pakey) {
        dm.PA_Zuendungen.Close();
        dm.PA_Zuendungen.Open();
        EXPECT_TRUE(dm.PA_Zuendungen.Locate("Pakey;Schuss", platform::VarArrayOf({Variant(pakey), Variant(1)}), {}));
        bool unvollstaendig = false;
        const TSchussPtr schuss = dm.LoadSchuss(id, pakey, 1, unvollstaendig);
        return schuss ? schuss->Kanal(1).Wert[4] : -1.0F;
    };
    const std::int32_t alt = FStation.Auftrag("ord");
    ASSERT_TRUE(dm.StoreSchuss(ordner, alt, BeispielSchuss(1, {1}, 1.0F), false, inserted));
    EXPECT_EQ(geladen("ord", alt), 1.0F);
    apptest::FreierSchuss(dm, "ORD_0001");
    const TSchussPtr frei = dm.LoadFreiSchuss("ORD_0001");
    ASSERT_TRUE(frei);
    EXPECT_EQ(frei->Kanal(1).Wert[4], 1.0F);
    EXPECT_NE(frei, SchussCache().Find("ORD_0001")) << "the order's shot is another entry";

    ASSERT_TRUE(dm.StoreSchuss(ordner, alt, BeispielSchuss(1, {1}, 2.0F), true, inserted));
    EXPECT_EQ(geladen("ord", alt), 2.0F) << "stored again";
    EXPECT_EQ(dm.LoadFreiSchuss("ORD_0001")->Kanal(1).Wert[4], 2.0F);

    dm.DeleteAuftragData(alt, ordner, true);
    const std::int32_t neu = FStation.Auftrag("ORD");
    ASSERT_TRUE(dm.StoreSchuss(ordner, neu, BeispielSchuss(1, {1}, 3.0F), false, inserted));
    EXPECT_EQ(geladen("ORD", neu), 3.0F) << "a new order of that name";
    EXPECT_EQ(SchussCache().Find("ORD_0001", TSchussArt::Frei), nullptr);
}

TEST_F(DMPRVTest, ShotNumbersWithoutACurveFileNameAreRefused)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = true;
    EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(12345, {1}), false, inserted));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(Zeilen(dm.PA_Zuendungen), 0);
    EXPECT_FALSE(platform::DirectoryExists(ordner));
    EXPECT_FALSE(dm.StoreSchuss(ordner, pakey + 1, BeispielSchuss(1, {1}), false, inserted)) << "no such order";
}

// A sample that is no number would give a curve file the reader refuses: such a shot is not
// stored, and what stood stays. A resistance that was not measured is stored empty, also over
// an earlier version's value.
TEST_F(DMPRVTest, CurvesThatCouldNotBeReadBackAreNotStoredAndUnmeasuredResistancesAreEmpty)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    TSchuss erster = BeispielSchuss(1, {1, 3});
    erster.R_vorher = 2.5;
    erster.R_Nachher = 3.5;
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, erster, false, inserted));
    const std::string k3 = Lies(ordner + "/Schuss_0001_K3.csv");
    const auto zeile = [&] {
        dm.PA_Zuendungen.Close();
        dm.PA_Zuendungen.Open();
        EXPECT_TRUE(dm.PA_Zuendungen.Locate("Schuss", Variant(1), {}));
        const platform::TField& vorher = dm.PA_Zuendungen.FieldByName("R_vorher");
        const platform::TField& nachher = dm.PA_Zuendungen.FieldByName("R_Nachher");
        return (vorher.IsNull() ? std::string("-") : vorher.AsString()) + "|"
            + (nachher.IsNull() ? std::string("-") : nachher.AsString()) + "|"
            + dm.PA_Zuendungen.FieldByName("Kennung").AsString();
    };
    const std::string gespeichert = zeile();

    const float unzahlen[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()};
    for (const float unzahl : unzahlen) {
        for (const bool zeit : {false, true}) {
            SCOPED_TRACE(std::to_string(unzahl) + (zeit ? " time" : " value"));
            TSchuss schuss = BeispielSchuss(1, {1, 3}, 2.0F);
            schuss.Kennung = "NEU";
            (zeit ? schuss.Kanal(3).Zeit : schuss.Kanal(3).Wert)[1] = unzahl;
            EXPECT_EQ(KurvenFehler(schuss), "Schuss_0001_K3.csv, Zeile 2: keine Zahl");
            EXPECT_THROW(KurvendateiText(schuss.Kanal(3), TKurvenFormat::Station()), platform::EConvertError);
            EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, schuss, true, inserted));
            EXPECT_EQ(zeile(), gespeichert);
            EXPECT_EQ(Lies(ordner + "/Schuss_0001_K3.csv"), k3);
        }
    }
    // Only the channels that are written count.
    TSchuss aus = BeispielSchuss(1, {1}, 2.0F);
    aus.Kanal(3).Wert.assign(40, std::numeric_limits<float>::quiet_NaN());
    aus.Kanal(3).Zeit.assign(40, 0.0F);
    EXPECT_EQ(KurvenFehler(aus), "");

    TSchuss ohneR = BeispielSchuss(1, {1, 3}, 2.0F);
    ohneR.R_vorher = std::numeric_limits<double>::quiet_NaN();
    ohneR.R_Nachher = std::numeric_limits<double>::infinity(); // a failed firing
    ohneR.Kennung = "OHNE_R";
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, ohneR, true, inserted));
    EXPECT_EQ(zeile(), "-|-|OHNE_R");
}

// A resistance stored empty (never measured, a failed firing) loads as no value, for the order
// shot and the free one: never 0 ohms.
TEST_F(DMPRVTest, AResistanceThatWasNeverMeasuredLoadsAsNoValue)
{
    TDMPRV& dm = FStation.Start();
    SchussCache().Clear();
    const std::int32_t pakey = FStation.Auftrag("ORD");
    TSchuss ohneR = BeispielSchuss(1, {1, 3});
    ohneR.R_vorher = std::numeric_limits<double>::quiet_NaN();
    ohneR.R_Nachher = std::numeric_limits<double>::infinity();
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/ORD", pakey, ohneR, false, inserted));
    dm.PA_Zuendungen.Close();
    dm.PA_Zuendungen.Open();
    ASSERT_TRUE(dm.PA_Zuendungen.Locate("Pakey;Schuss", platform::VarArrayOf({Variant(pakey), Variant(1)}), {}));
    bool unvollstaendig = false;
    const TSchussPtr schuss = dm.LoadSchuss("ORD", pakey, 1, unvollstaendig);
    apptest::FreierSchuss(dm, "ORD_0001");
    const TSchussPtr frei = dm.LoadFreiSchuss("ORD_0001");
    for (const TSchussPtr& s : {schuss, frei}) {
        ASSERT_TRUE(s);
        SCOPED_TRACE(s->Name);
        EXPECT_TRUE(std::isnan(s->R_vorher)) << s->R_vorher;
        EXPECT_TRUE(std::isnan(s->R_Nachher)) << s->R_Nachher;
    }
}

// An ID that the shot table's field cannot hold (characters without a Windows-1252 form, more
// characters than it has) stores no row at all: never one with its later values missing.
TEST_F(DMPRVTest, AShotWhoseIDItsFieldCannotHoldIsNotStored)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    std::string omega;
    for (int i = 0; i < 20; ++i)
        omega += "Ω";
    for (const std::string& kennung : {omega, std::string(21, 'x')}) {
        SCOPED_TRACE(kennung);
        TSchuss schuss = BeispielSchuss(1, {1, 3});
        schuss.Kennung = kennung;
        schuss.R_vorher = schuss.R_Nachher = 2.5;
        bool inserted = true;
        Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
        EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, schuss, false, inserted));
        EXPECT_FALSE(inserted);
        EXPECT_EQ(Zeilen(dm.PA_Zuendungen), 0);
        EXPECT_FALSE(platform::FileExists(ordner + "/Schuss_0001_K1.csv"));
    }
    // The same shot with an ID the field holds is stored whole.
    TSchuss schuss = BeispielSchuss(1, {1, 3});
    schuss.Kennung = std::string(20, 'x');
    schuss.R_vorher = schuss.R_Nachher = 2.5;
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, schuss, false, inserted));
    ASSERT_EQ(Zeilen(dm.PA_Zuendungen), 1);
    dm.PA_Zuendungen.First();
    EXPECT_EQ(dm.PA_Zuendungen.FieldByName("Kennung").AsString(), schuss.Kennung);
    EXPECT_DOUBLE_EQ(dm.PA_Zuendungen.FieldByName("R_Nachher").AsFloat(), 2.5);
}

TEST_F(DMPRVTest, FailedPostChangesNoRowAndNoFile)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1, 3}), false, inserted));
    const std::string k1 = Lies(ordner + "/Schuss_0001_K1.csv");
    const auto vorher = Dateien(ordner);

    dm.PA_Zuendungen.BeforePost = [](platform::TDataSet&) { throw platform::Exception("Platte voll"); };
    // A new shot: its files were in place before the post, and go again.
    Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
    EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(2, {1, 2}), false, inserted));
    // An overwritten shot: the old files stay as they were.
    Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
    EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1, 3}, 2.0F), true, inserted));
    EXPECT_EQ(Dateien(ordner), vorher);
    EXPECT_EQ(Lies(ordner + "/Schuss_0001_K1.csv"), k1);
    dm.PA_Zuendungen.BeforePost = nullptr;
    EXPECT_EQ(Zeilen(dm.PA_Zuendungen), 1);

    // Overwriting asks first; "no" keeps everything.
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", false);
    EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1, 3}, 2.0F), false, inserted));
    EXPECT_EQ(Lies(ordner + "/Schuss_0001_K1.csv"), k1);
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", true);
    EXPECT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1, 3}, 2.0F), false, inserted));
    EXPECT_FALSE(inserted);
    EXPECT_NE(Lies(ordner + "/Schuss_0001_K1.csv"), k1);
}

// A shot stored from the testing screen counts in its order row in the same store, and
// Auftrag.ini holds the row as it is after the shot: its count (also at the count's largest
// value), its first and last test.
TEST_F(DMPRVTest, AShotCountedInItsOrderIsInTheOrderSnapshot)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    const auto snapshot = [&](const char* feld) {
        return platform::TMemIniFile(ordner + "/Auftrag.ini").ReadString("RECORD_0000", feld, "-");
    };
    struct Fall {
        std::int32_t nr;
        bool overwrite;
        double zeit;
        std::optional<std::int32_t> anzahlVorher; // the count the row holds before the store
        std::int32_t anzahl;
    };
    const Fall faelle[] = {
        {1, false, 46000.25, std::nullopt, 1},
        {2, false, 46001.5, std::nullopt, 2},
        {2, true, 46002.5, std::nullopt, 2}, // stored again: counts once
        {3, false, 46003.5, std::nullopt, 3},
        {4, false, 46004.5, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
    };
    std::string erste;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::to_string(f.nr) + (f.overwrite ? " again" : ""));
        if (f.anzahlVorher) {
            dm.PA_.Edit();
            dm.PA_.FieldByName("AnzahlGeprueft").SetAsInteger(*f.anzahlVorher);
            dm.PA_.Post();
        }
        TSchuss schuss = BeispielSchuss(f.nr, {1});
        schuss.Zeitpunkt = f.zeit;
        bool inserted = false;
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, schuss, f.overwrite, inserted, nullptr, true));
        ASSERT_EQ(dm.PA_.FieldByName("Pakey").AsInteger(), pakey);
        EXPECT_EQ(dm.PA_.FieldByName("AnzahlGeprueft").AsInteger(), f.anzahl);
        EXPECT_EQ(snapshot("AnzahlGeprueft"), std::to_string(f.anzahl));
        EXPECT_EQ(dm.PA_.FieldByName("LetztePruefung").AsFloat(), std::floor(f.zeit));
        for (const char* feld : {"ErstePruefung", "LetztePruefung", "Status"})
            EXPECT_EQ(snapshot(feld), dm.PA_.FieldByName(feld).AsString()) << feld;
        if (erste.empty())
            erste = snapshot("ErstePruefung");
        EXPECT_EQ(snapshot("ErstePruefung"), erste) << "the first shot's date";
    }
    EXPECT_EQ(dm.PA_.FieldByName("ErstePruefung").AsFloat(), 46000);
}

TEST_F(DMPRVTest, SnapshotsAndValidityOfAnOrder)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    for (int nr = 3; nr >= 1; --nr)
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(nr, {1}), false, inserted));
    // Values and characteristics stored out of order, and a value of another order.
    quill::TQuillTable mw;
    mw.SetDatabaseName("PRV_DB");
    mw.SetTableName("Pa_Messwerte");
    mw.Open();
    for (int schuss : {3, 2, 1})
        for (int nr : {2, 1}) {
            mw.Append();
            mw.SetFieldValues("Pakey;Schuss;Merkmalnr;Valid",
                platform::VarArrayOf({Variant(pakey), Variant(schuss), Variant(nr), Variant(1)}));
            mw.Post();
        }
    mw.Append();
    mw.SetFieldValues("Pakey;Schuss;Merkmalnr;Valid", platform::VarArrayOf({Variant(pakey + 1), Variant(1), Variant(1), Variant(1)}));
    mw.Post();
    mw.Close();
    dm.PaMerk_.Open();
    for (int nr : {2, 1}) {
        dm.PaMerk_.Append();
        dm.PaMerk_.FieldByName("PaKey").SetAsInteger(pakey);
        dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(nr);
        dm.PaMerk_.Post();
    }
    dm.PaMerk_.Close();

    EXPECT_TRUE(dm.SetSchussValid(pakey, 2, false));
    EXPECT_FALSE(dm.SetSchussValid(pakey, 9, false));
    ASSERT_TRUE(dm.SaveAuftragIni(ordner));
    const std::string zuendungen = Lies(ordner + "/Zuendungen.ini");
    EXPECT_NE(zuendungen.find("[RECORD_0002]"), std::string::npos);
    EXPECT_EQ(zuendungen.find("Pakey="), std::string::npos);
    EXPECT_TRUE(platform::FileExists(ordner + "/Messwerte.ini"));

    // The order queries: valid shots and values only, in shot and characteristic order.
    const auto reihe = [](platform::TDataSet& ds, std::initializer_list<const char*> felder) {
        std::string text;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string zeile;
            for (const char* f : felder)
                zeile += (zeile.empty() ? "" : "/") + ds.FieldByName(f).AsString();
            text += (text.empty() ? "" : " ") + zeile;
        }
        return text;
    };
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(reihe(dm.QPa, {"PruefauftragsID"}), "A1");
    EXPECT_EQ(reihe(dm.QPazuendungen, {"Schuss"}), "1 3");
    EXPECT_EQ(reihe(dm.QPamesswerte, {"Schuss", "Merkmalnr"}), "1/1 1/2 3/1 3/2");
    EXPECT_EQ(reihe(dm.QPaMerk, {"Merkmalnr"}), "1 2");
    dm.OpenAuftragQueries(pakey + 100);
    for (platform::TDataSet* q : {&dm.QPa, &dm.QPazuendungen, &dm.QPamesswerte, &dm.QPaMerk})
        EXPECT_EQ(q->RecordCount(), 0) << q->Name();
    dm.CloseAllTables();
    dm.CloseAllTables();
}

TEST_F(DMPRVTest, AfterEveryStoreZuendungenIniIsTheWholeExportOfTheOrdersShots)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t a = FStation.Auftrag("A1");
    const std::int32_t b = FStation.Auftrag("B1");
    const std::string ordner = FStation.Daten() + "/A1";
    const std::string vergleich = FStation.Root() + "/Vergleich.ini";
    // Whatever happened to the rows or the file since the last store.
    const std::vector<std::pair<const char*, std::function<void()>>> faelle {
        {"nothing", [] {}},
        {"a shot made invalid", [&] { ASSERT_TRUE(dm.SetSchussValid(a, 2, false)); }},
        {"a shot of another order stored",
            [&] {
                bool inserted = false;
                ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/B1", b, BeispielSchuss(1, {1}), false, inserted));
            }},
        {"the file written by someone else",
            [&] { ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/Zuendungen.ini", "[RECORD_0000]\r\nSchuss=99\r\n")); }},
        {"the file removed", [&] { ASSERT_TRUE(platform::DeleteFile(ordner + "/Zuendungen.ini")); }},
    };
    // New shots in order (appended), one over an earlier shot, one below the last number.
    std::int32_t nr = 0;
    const auto speichern = [&](std::int32_t schuss, const char* wie) {
        SCOPED_TRACE(std::string(wie) + ", shot " + std::to_string(schuss));
        bool inserted = false;
        ASSERT_TRUE(dm.StoreSchuss(ordner, a, BeispielSchuss(schuss, {1}, static_cast<float>(schuss)), true, inserted));
        ASSERT_GT(vxlib::ExportRecordsToIni(dm.PA_Zuendungen, vergleich, "pakey", false, false), 0);
        const std::string ist = Lies(ordner + "/Zuendungen.ini"), soll = Lies(vergleich);
        const auto [i, s] = std::mismatch(ist.begin(), ist.end(), soll.begin(), soll.end());
        EXPECT_TRUE(ist == soll) << "from byte " << (i - ist.begin()) << ": " << std::string(i, std::min(i + 60, ist.end()))
                                 << "\ninstead of: " << std::string(s, std::min(s + 60, soll.end()));
    };
    const auto inode = [&] {
        struct stat st { };
        return ::stat((ordner + "/Zuendungen.ini").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (const auto& [wie, vorher] : faelle) {
        nr += 2;
        speichern(nr, "first store");
        vorher();
        const auto davor = inode();
        speichern(nr + 1, wie);
        if (std::string(wie) == "nothing") {
            EXPECT_EQ(inode(), davor) << "the next shot's record is appended, not the file written anew";
        }
    }
    speichern(3, "over an earlier shot");
    speichern(1, "below the last number");
    speichern(++nr, "after both");
}

// A store whose snapshots cannot be written says so and changes nothing: neither the row nor
// the curve files nor the snapshots; once the cause is gone, the same store goes through.
TEST_F(DMPRVTest, AStoreWhoseSnapshotsCannotBeWrittenFailsAndChangesNothing)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    const std::string datei = ordner + "/Zuendungen.ini";
    const std::string vergleich = FStation.Root() + "/Vergleich.ini";
    bool inserted = false;
    for (std::int32_t nr : {1, 2})
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(nr, {1}), false, inserted));
    // The files of the folder with their bytes, and the order's rows.
    const auto stand = [&] {
        std::string text;
        for (const std::string& name : Dateien(ordner))
            text += name + "\n" + Lies(ordner + "/" + name) + "\n";
        EXPECT_GE(vxlib::ExportRecordsToIni(dm.PA_Zuendungen, vergleich, "pakey", false, false), 0);
        return text + "rows:\n" + Lies(vergleich);
    };
    // A volume that fills up once the row is posted, at this size of any file.
    std::optional<testsupport::TFullVolume> voll;
    const auto vollAb = [&](std::function<std::int64_t()> groesse) {
        dm.PA_Zuendungen.AfterPost = [&voll, groesse](platform::TDataSet&) { voll.emplace(groesse()); };
    };
    // A FIFO in the place of a snapshot (the file is kept aside until it is gone again).
    const auto fifo = [&](const char* name) {
        const std::string pfad = ordner + "/" + name;
        ASSERT_TRUE(platform::RenameFile(pfad, FStation.Root() + "/beiseite"));
        ASSERT_EQ(::mkfifo(pfad.c_str(), 0600), 0);
    };
    const auto fifoWeg = [&](const char* name) {
        const std::string pfad = ordner + "/" + name;
        struct stat st { };
        EXPECT_TRUE(::lstat(pfad.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "refused, not replaced";
        ASSERT_EQ(::unlink(pfad.c_str()), 0);
        ASSERT_TRUE(platform::RenameFile(FStation.Root() + "/beiseite", pfad));
    };
    const struct {
        const char* Wie;
        bool Neu; // a new shot after the last (its record appended), else over shot 1 (written whole)
        std::function<void()> Vorher, Nachher;
    } faelle[] = {
        {"a full volume", true, [&] { vollAb([&] { return platform::GetFileSize(datei) + 300; }); }, {}},
        {"a full volume", false, [&] { vollAb([&] { return platform::GetFileSize(datei) / 2; }); }, {}},
        {"a volume that takes the snapshot but not the row", true,
            [&] {
                ASSERT_GT(platform::GetFileSize(FStation.DatenbankDatei()), platform::GetFileSize(datei) + 2048);
                vollAb([&] { return platform::GetFileSize(datei) + 2048; });
            },
            {}},
        {"a FIFO as Zuendungen.ini", true, [&] { fifo("Zuendungen.ini"); }, [&] { fifoWeg("Zuendungen.ini"); }},
        {"a FIFO as Zuendungen.ini", false, [&] { fifo("Zuendungen.ini"); }, [&] { fifoWeg("Zuendungen.ini"); }},
        {"a FIFO as Merkmale.ini", true, [&] { fifo("Merkmale.ini"); }, [&] { fifoWeg("Merkmale.ini"); }},
    };
    std::int32_t letzter = 2;
    for (const auto& fall : faelle) {
        const std::int32_t nr = fall.Neu ? letzter + 1 : 1;
        SCOPED_TRACE(std::string(fall.Wie) + ", shot " + std::to_string(nr));
        const TSchuss schuss = BeispielSchuss(nr, {1, 3}, 3.0F);
        const std::string vorher = stand();
        ASSERT_NO_FATAL_FAILURE(fall.Vorher());
        Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
        EXPECT_FALSE(dm.StoreSchuss(ordner, pakey, schuss, true, inserted));
        Prompts().VerifyAndClear();
        voll.reset();
        dm.PA_Zuendungen.AfterPost = nullptr;
        if (fall.Nachher) {
            ASSERT_NO_FATAL_FAILURE(fall.Nachher());
        }
        EXPECT_FALSE(inserted);
        EXPECT_EQ(stand(), vorher);

        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, schuss, true, inserted));
        EXPECT_EQ(inserted, fall.Neu);
        ASSERT_GT(vxlib::ExportRecordsToIni(dm.PA_Zuendungen, vergleich, "pakey", false, false), 0);
        EXPECT_EQ(Lies(datei), Lies(vergleich));
        letzter = std::max(letzter, nr);
    }
}

// The crash: after the next shot's record was appended in part, before its store ended (its
// marker is still there).
TEST_F(DMPRVTest, ARecordCutShortByACrashNeverStaysInZuendungenIni)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    const std::string datei = ordner + "/Zuendungen.ini";
    bool inserted = false;
    for (std::int32_t nr : {1, 2, 3, 4})
        ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(nr, {1}), false, inserted));
    const std::int64_t ohneFuenften = platform::GetFileSize(datei);
    std::string marke;
    SetKurvenBeobachter([&](bool, const std::vector<std::string>&) { marke = Lies(ordner + "/" + SpeicherMarkeName); });
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(5, {1}), false, inserted));
    SetKurvenBeobachter(nullptr);
    ASSERT_NE(marke, "<missing>");
    const std::string ganz = Lies(datei);
    FStation.Stop();
    ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/" + SpeicherMarkeName, marke));
    ASSERT_EQ(::truncate(datei.c_str(), (ohneFuenften + platform::GetFileSize(datei)) / 2), 0);

    FStation.Start();
    EXPECT_FALSE(platform::EntryExists(ordner + "/" + SpeicherMarkeName));
    EXPECT_EQ(Lies(datei), ganz);
}

TEST_F(DMPRVTest, LinksInAnOrderFolderAreReplacedAndWhatTheyNameStaysUntouched)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    platform::ForceDirectories(ordner);
    // Links of every spelling of the snapshots and of a curve file, to files of the station.
    const std::string einstellungen = FStation.Root() + "/Einstellungen.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(einstellungen, "[Passwort]\r\nAdmin=geheim\r\n"));
    for (const char* name : {"zuendungen.INI", "Auftrag.ini", "MERKMALE.ini", "Messwerte.ini", "Schuss_0001_K1.csv"})
        ASSERT_EQ(::symlink(einstellungen.c_str(), (ordner + "/" + name).c_str()), 0) << name;
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1}), false, inserted));
    ASSERT_TRUE(dm.SaveAuftragIni(ordner));
    EXPECT_EQ(Lies(einstellungen), "[Passwort]\r\nAdmin=geheim\r\n");
    for (const char* name : {"zuendungen.INI", "Auftrag.ini", "MERKMALE.ini", "Messwerte.ini", "Schuss_0001_K1.csv"}) {
        EXPECT_FALSE(platform::IsSymLink(ordner + "/" + name)) << name;
        EXPECT_NE(Lies(ordner + "/" + name), Lies(einstellungen)) << name;
    }
}

TEST_F(DMPRVTest, AMarkerThatIsAFIFOHoldsNeitherTheStartNorAStore)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1}), false, inserted));
    FStation.Stop();
    ASSERT_EQ(::mkfifo((ordner + "/" + SpeicherMarkeName).c_str(), 0600), 0);
    {
        const testsupport::TWatchdog watchdog("starting with a FIFO as marker");
        TDMPRV& wieder = FStation.Start();
        const testsupport::TWatchdog speichern("storing into the order with a FIFO as marker");
        EXPECT_TRUE(wieder.StoreSchuss(ordner, pakey, BeispielSchuss(2, {1}), false, inserted));
    }
    EXPECT_FALSE(platform::EntryExists(ordner + "/" + SpeicherMarkeName)) << "the store replaced it and ended";
    EXPECT_TRUE(platform::FileExists(ordner + "/Schuss_0002_K1.csv"));
}

TEST_F(DMPRVTest, TheStartThatFinishesABrokenStoreRemovesItsLeftovers)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    std::string marke;
    SetKurvenBeobachter([&](bool, const std::vector<std::string>&) { marke = Lies(ordner + "/" + SpeicherMarkeName); });
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1}), false, inserted));
    SetKurvenBeobachter(nullptr);
    ASSERT_NE(marke, "<missing>");
    const std::vector<std::string> vorher = Dateien(ordner);
    FStation.Stop();
    // The crash came after the new files were in place; a second store had begun to write.
    ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/" + SpeicherMarkeName, marke));
    for (const char* rest : {"Schuss_0002_K1.x7k2m9q1.tmp", "Schuss.neu.a8b7c6d5.tmp", ".Auftrag.ini.tmp4711-0"})
        ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/" + rest, "rest"));
    FStation.Start();
    EXPECT_EQ(Dateien(ordner), vorher);
}

TEST_F(DMPRVTest, ExportAndBackupCopyRegularFilesOnlyAndSayWhatTheyLeftOut)
{
    const std::string savedScripts = vxlib::ScriptsPath;
    const std::string savedPfad = ExportPfad;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    ExportPfad = FStation.Root() + "/Export";
    ErstelleExportSpezifikationen(vxlib::ScriptsPath);
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1}), false, inserted));
    // A FIFO and a link to a file outside in the places of curve files, and the leftover of a
    // store that a crash broke off.
    ASSERT_EQ(::mkfifo((ordner + "/Schuss_0002_K1.csv").c_str(), 0600), 0);
    const std::string aussen = FStation.Root() + "/aussen.csv";
    ASSERT_TRUE(testsupport::WriteFileBytes(aussen, "0,0;1,0;\r\n"));
    ASSERT_EQ(::symlink(aussen.c_str(), (ordner + "/Schuss_0003_K1.csv").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/Schuss_0004_K1.x7k2m9q1.tmp", "rest"));

    // In the export folder, a FIFO in the place of the order table's CSV file: it is kept
    // beside, never opened.
    ASSERT_TRUE(platform::ForceDirectories(ExportPfad + "/A1"));
    ASSERT_EQ(::mkfifo((ExportPfad + "/A1/A1_Auftrag.csv").c_str(), 0600), 0);
    // In the order's own folder, where an export drops only its earlier files, the same.
    ASSERT_EQ(::mkfifo((ordner + "/A1_Auftrag.csv").c_str(), 0600), 0);

    // What was left out is named once everything is written, in a note that waits for the
    // operator: every file, also the tables that did not follow the one that failed. The
    // closing message, which hides itself, comes when the note is closed.
    std::string gewaehlt = ExportPfad;
    OrdnerWahlHook = [&](const std::string&, const std::string&) { return gewaehlt; };
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectNote("Im Exportordner lagen unter A1<BR>Dateien, die nicht zu einem Export gehören.<BR>"
                         "Sie liegen jetzt unter A1-alt1.");
    Prompts().ExpectNote("Nicht exportiert:<BR>Schuss_0002_K1.csv ist keine reguläre Datei");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    {
        const testsupport::TWatchdog watchdog("exporting an order with a FIFO");
        dm.ExportAuftrag(pakey);
    }
    Prompts().VerifyAndClear();
    EXPECT_EQ(Dateien(ExportPfad + "/A1-alt1"), std::vector<std::string> {"A1_Auftrag.csv"});
    EXPECT_TRUE(platform::FileExists(ExportPfad + "/A1/A1_Auftrag.csv"));

    gewaehlt = ordner;
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectContaining(platform::TPromptKind::Note, "Nicht exportiert:");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    {
        const testsupport::TWatchdog watchdog("exporting an order into its folder with a FIFO");
        dm.ExportAuftrag(pakey);
    }
    Prompts().VerifyAndClear();
    const std::string note = Prompts().History()[Prompts().History().size() - 2].Text;
    const std::string erster = "Nicht exportiert:<BR>";
    const std::string rest = "<BR>A1_Zuendungen.csv nicht geschrieben<BR>A1_Messwerte.csv nicht geschrieben";
    EXPECT_EQ(note.rfind(erster, 0), 0u) << note;
    ASSERT_GT(note.size(), erster.size() + rest.size()) << note;
    EXPECT_EQ(note.substr(note.size() - rest.size()), rest) << note;
    // The table's file by its name, with the reason; the folder is the export's.
    const std::string tabelle = note.substr(erster.size(), note.size() - erster.size() - rest.size());
    EXPECT_NE(tabelle.find("A1_Auftrag.csv"), std::string::npos) << tabelle;
    EXPECT_EQ(tabelle.find(ordner), std::string::npos) << tabelle;
    for (const char* datei : {"A1_Auftrag.txt", "A1_Zuendungen.txt", "A1_Messwerte.htm"})
        EXPECT_TRUE(platform::FileExists(ordner + "/" + datei)) << datei << ": the other formats are written";
    ASSERT_TRUE(platform::DeleteFile(ordner + "/A1_Auftrag.csv"));
    OrdnerWahlHook = nullptr;
    vxlib::ScriptsPath = savedScripts;
    ExportPfad = savedPfad;

    const std::string sicherung = FStation.Root() + "/Sicherung";
    std::vector<std::string> fehler;
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
    {
        const testsupport::TWatchdog watchdog("backing up an order with a FIFO");
        EXPECT_FALSE(dm.DatensicherungNach(sicherung, fehler));
    }
    EXPECT_EQ(fehler, std::vector<std::string> {ordner + "/Schuss_0002_K1.csv ist keine reguläre Datei"});
    for (const std::string& kopie : {FStation.Root() + "/Export/A1", sicherung + "/A1"}) {
        SCOPED_TRACE(kopie);
        EXPECT_FALSE(platform::IsSymLink(kopie + "/Schuss_0003_K1.csv")) << "a link is copied as the file it names";
        EXPECT_EQ(Lies(kopie + "/Schuss_0003_K1.csv"), "0,0;1,0;\r\n");
        EXPECT_FALSE(platform::EntryExists(kopie + "/Schuss_0002_K1.csv"));
        EXPECT_FALSE(platform::EntryExists(kopie + "/Schuss_0004_K1.x7k2m9q1.tmp"));
    }
}

// --- Deleting

TEST_F(DMPRVTest, DeletesTakeOnlyTheirOwnRows)
{
    TDMPRV& dm = FStation.Start();
    quill::TQuillTable mw;
    mw.SetDatabaseName("PRV_DB");
    mw.SetTableName("Pa_Messwerte");
    mw.Open();
    for (int pakey : {5, 6})
        for (int schuss = 1; schuss <= 3; ++schuss) {
            mw.Append();
            mw.SetFieldValues("Pakey;Schuss;Merkmalnr", platform::VarArrayOf({Variant(pakey), Variant(schuss), Variant(1)}));
            mw.Post();
        }
    mw.Close();
    EXPECT_TRUE(dm.DeleteMesswerte(5, 3));
    EXPECT_EQ(Zeilen(mw, false), 5);
    EXPECT_TRUE(dm.DeleteMesswerte(5, 0));
    EXPECT_EQ(Zeilen(mw, false), 3);
    mw.Close();

    quill::TQuillTable fm;
    fm.SetDatabaseName("PRV_DB");
    fm.SetTableName("frei_merkmale");
    fm.Open();
    for (const char* bez : {"x' OR '1'='1", "Pmax", "x"}) {
        fm.Append();
        fm.FieldByName("Merkmalbez").SetAsString(bez);
        fm.Post();
    }
    fm.Close();
    EXPECT_TRUE(dm.DeleteFreiData("", "x' OR '1'='1"));
    EXPECT_EQ(Zeilen(fm, false), 2);
    EXPECT_TRUE(dm.DeleteFreiData("", ""));
    EXPECT_EQ(Zeilen(fm, false), 0);
    fm.Close();
}

// The deletes of the free evaluation take a shot ID with a quote as a plain value: only that
// shot's rows go, from the tables each delete names.
TEST_F(DMPRVTest, FreeShotDeletesTakeOnlyTheShotTheyName)
{
    TDMPRV& dm = FStation.Start();
    const std::string boese = "S' OR 'a'='a_0001";
    const auto fuelle = [&] {
        dm.DeleteFreiData("", "");
        for (const std::string& id : {boese, std::string("B_0001")}) {
            for (const char* tabelle : {"frei_zuendungen", "frei_messwerte", "USCAR_messwerte"}) {
                quill::TQuillTable t;
                t.SetDatabaseName("PRV_DB");
                t.SetTableName(tabelle);
                t.Open();
                t.Append();
                t.FieldByName("SchussID").SetAsString(id);
                if (std::string(tabelle) != "frei_zuendungen")
                    t.FieldByName("Merkmalbez").SetAsString("P");
                t.Post();
                t.Close();
            }
        }
    };
    // Rows left in frei_zuendungen, frei_messwerte, USCAR_messwerte.
    const struct {
        const char* Name;
        std::function<bool()> Loeschen;
        int Zuendungen, Messwerte, USCAR;
    } faelle[] = {{"DeleteFreiMesswerte", [&] { return dm.DeleteFreiMesswerte(boese); }, 2, 1, 2},
        {"DeleteFreiSchuss", [&] { return dm.DeleteFreiSchuss(boese); }, 1, 1, 1},
        {"DeleteFreiData", [&] { return dm.DeleteFreiData(boese, ""); }, 1, 2, 1},
        {"DeleteFreiData unknown", [&] { return dm.DeleteFreiData("B_0002", ""); }, 2, 2, 2}};
    for (const auto& f : faelle) {
        fuelle();
        EXPECT_TRUE(f.Loeschen()) << f.Name;
        EXPECT_EQ(Zeilen(dm.frei_zuendungen), f.Zuendungen) << f.Name;
        EXPECT_EQ(Zeilen(dm.frei_messwerte), f.Messwerte) << f.Name;
        EXPECT_EQ(Zeilen(dm.USCAR_Messwerte), f.USCAR) << f.Name;
    }
}

TEST_F(DMPRVTest, DeleteAuftragDataRemovesOnlyAnOrderFolderInsideTheDataFolder)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    const std::string ordner = FStation.Daten() + "/A1";
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(ordner, pakey, BeispielSchuss(1, {1}), false, inserted));
    const std::string draussen = FStation.Root() + "/Anderes";
    platform::ForceDirectories(draussen);
    testsupport::WriteFileBytes(draussen + "/wichtig.txt", "x");

    AktPakey = pakey + 1; // another order is the current one
    for (const std::string& weg : {FStation.Daten(), FStation.Daten() + "/", draussen, FStation.Daten() + "/../Anderes",
             FStation.Daten() + "/A1/.."}) {
        dm.DeleteAuftragData(pakey, weg, false);
        EXPECT_TRUE(platform::FileExists(draussen + "/wichtig.txt")) << weg;
        EXPECT_TRUE(platform::FileExists(FStation.DatenbankDatei())) << weg;
    }
    EXPECT_EQ(Zeilen(dm.PA_Zuendungen), 0) << "rows are deleted all the same";
    EXPECT_TRUE(platform::DirectoryExists(ordner));
    EXPECT_EQ(AktPakey, pakey + 1);
    AktPakey = pakey;
    dm.DeleteAuftragData(pakey, ordner, true);
    EXPECT_FALSE(platform::DirectoryExists(ordner));
    EXPECT_EQ(Zeilen(dm.PA_), 0);
    EXPECT_EQ(AktPakey, 0) << "the deleted order is no longer the current one";
}

// --- Backup, compaction, repair

TEST_F(DMPRVTest, BackupCopiesTheDatabaseAndEveryOrderFolder)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    FStation.Auftrag("B 2"); // no data folder yet
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(1, {1}), false, inserted));
    // The data of an earlier order A1, kept beside when the archive brought another one back;
    // a folder of another name that no order has is no data of the station's.
    ASSERT_TRUE(platform::ForceDirectories(FStation.Daten() + "/A1-alt1"));
    ASSERT_TRUE(testsupport::WriteFileBytes(FStation.Daten() + "/A1-alt1/Schuss_0007_K1.csv", "0,0;7,0;\r\n"));
    ASSERT_TRUE(platform::ForceDirectories(FStation.Daten() + "/A1-altx"));
    const std::string ziel = FStation.Root() + "/Sicherung";
    std::vector<std::string> fehler;
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
    ASSERT_TRUE(dm.DatensicherungNach(ziel, fehler));
    EXPECT_TRUE(fehler.empty());
    EXPECT_TRUE(Lies(ziel + "/A1/Schuss_0001_K1.csv") == Lies(FStation.Daten() + "/A1/Schuss_0001_K1.csv"));
    // Every order has its folder in the backup, and so has every folder kept beside.
    EXPECT_TRUE(platform::DirectoryExists(ziel + "/B2"));
    EXPECT_TRUE(Dateien(ziel + "/B2").empty());
    EXPECT_EQ(Lies(ziel + "/A1-alt1/Schuss_0007_K1.csv"), "0,0;7,0;\r\n");
    EXPECT_FALSE(platform::EntryExists(ziel + "/A1-altx"));
    {
        quill::TQuillDatabase kopie;
        kopie.SetDatabaseName("BACKUP_COPY");
        kopie.SetDatabaseFileName(ziel + "/PRV450.qdb");
        kopie.Open();
        quill::TQuillTable pa;
        pa.SetDatabaseName("BACKUP_COPY");
        pa.SetTableName("PA_auftraege");
        pa.Open();
        EXPECT_EQ(pa.RecordCount(), 2);
        pa.Close();
        kopie.Close();
    }
    EXPECT_EQ(vxlib::SavePath, ziel);

    // A backup into the data folder itself copies nothing onto itself.
    const std::string kurve = Lies(FStation.Daten() + "/A1/Schuss_0001_K1.csv");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
    EXPECT_TRUE(dm.DatensicherungNach(FStation.Daten(), fehler));
    EXPECT_TRUE(fehler.empty());
    EXPECT_TRUE(Lies(FStation.Daten() + "/A1/Schuss_0001_K1.csv") == kurve);
    EXPECT_EQ(Zeilen(dm.PA_), 2);
}

// At the program's end (the flag set, the message window silent) a backup that failed says
// why in a note that waits, before the question whether to end without it; so does a folder
// that is refused before it is asked for again.
// A backup folder that the settings file cannot keep, as it cannot be written or cannot hold
// the folder's name: the backup goes there all the same, and the operator learns that the
// folder holds only for this run.
TEST_F(DMPRVTest, ABackupFolderTheSettingsCannotKeepIsReported)
{
    TDMPRV& dm = FStation.Start();
    FStation.Auftrag("A1");
    for (const bool gesperrt : {false, true}) {
        SCOPED_TRACE(gesperrt);
        const std::string ziel = FStation.Root() + (gesperrt ? "/Sicherung" : "/Prüffeld Łódź");
        if (gesperrt)
            libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
        Prompts().ExpectNote("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Der Sicherungsordner " + ziel
            + " gilt nur bis zum Programmende.");
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
        std::vector<std::string> fehler;
        EXPECT_TRUE(dm.DatensicherungNach(ziel, fehler));
        Prompts().VerifyAndClear();
        EXPECT_EQ(vxlib::SavePath, ziel);
        EXPECT_TRUE(platform::DirectoryExists(ziel + "/A1"));
    }
}

TEST_F(DMPRVTest, AtTheEndWhatTheBackupLeftOutIsReadBeforeTheQuestion)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(1, {1}), false, inserted));
    ASSERT_EQ(::mkfifo((FStation.Daten() + "/A1/Schuss_0002_K1.csv").c_str(), 0600), 0);
    std::vector<std::string> ziele {"Sicherung", FStation.Root() + "/Sicherung"};
    OrdnerWahlHook = [&](const std::string&, const std::string&) {
        const std::string ziel = ziele.front();
        ziele.erase(ziele.begin());
        return ziel;
    };
    platform::SetProgramEnding(true);
    Prompts().ExpectNote("Der Sicherungsordner muss ein vollständiger Pfad sein:<BR>Sicherung");
    Prompts().ExpectNote("Nicht gesichert:<BR>" + FStation.Daten() + "/A1/Schuss_0002_K1.csv ist keine reguläre Datei");
    Prompts().ExpectQuestion("Programm ohne Datensicherung beenden ?", true);
    EXPECT_FALSE(dm.Datensicherung(true));
    platform::SetProgramEnding(false);
    OrdnerWahlHook = nullptr;
    Prompts().VerifyAndClear();
    EXPECT_TRUE(ziele.empty());
}

TEST_F(DMPRVTest, CompactAndRepairLeaveTheDataUsable)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    bool inserted = false;
    for (int nr = 1; nr <= 5; ++nr)
        ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(nr, {1}), false, inserted));
    dm.DeleteAuftragData(pakey, "", false);
    EXPECT_TRUE(dm.Compact());
    EXPECT_TRUE(dm.CheckAndRepair());
    EXPECT_EQ(Zeilen(dm.PA_Zuendungen), 0);
    EXPECT_EQ(Zeilen(dm.PA_), 1);
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(9, {1}), false, inserted));
}

// A maintenance run that the engine ends by an error before it reports its end: the progress
// window is gone when the message says why, and the tables open again once the file is sound.
// The message says in German what failed, the engine's text follows, and it stays until the
// operator closes it.
TEST_F(DMPRVTest, AFailedMaintenanceClosesItsProgressWindow)
{
    TDMPRV& dm = FStation.Start();
    dm.CloseAllTables();
    const std::string datei = FStation.DatenbankDatei();
    const std::string gesund = Lies(datei);
    std::string kaputt = gesund;
    std::fill_n(kaputt.begin(), 4096, '\xA5');
    const struct {
        const char* Name;
        std::function<bool()> Lauf;
        std::string Anfang;
    } laeufe[] = {
        {"DBCheckAndPack", [&] { return dm.DBCheckAndPack(); },
            "DB Check & Pack abgebrochen<BR>Die Datenbank konnte nicht geprüft und repariert werden.<BR>"},
        {"CheckAndRepair", [&] { return dm.CheckAndRepair(); },
            "Die Datenbank konnte nicht geprüft und repariert werden.<BR>"},
        {"Compact", [&] { return dm.Compact(); }, "Die Datenbank konnte nicht gepackt werden.<BR>"},
    };
    for (const auto& [name, lauf, anfang] : laeufe) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::WriteFileBytes(datei, kaputt));
        bool fortschrittOffen = true;
        platform::TPromptRequest gezeigt;
        platform::TScriptedPromptService& skript = Prompts();
        skript.ExpectContaining(platform::TPromptKind::ErrorMessage, "has corrupted header.");
        {
            // The message as the window shows it, with the progress window as it stands then.
            platform::TQtPromptService fenster;
            fenster.SetHandler(platform::TPromptKind::ErrorMessage, [&](const platform::TPromptRequest& r) {
                fortschrittOffen = vxlib::ProgressForm() != nullptr;
                gezeigt = r;
                return skript.Prompt(r);
            });
            platform::TPromptServiceScope scope(fenster);
            EXPECT_FALSE(lauf());
        }
        EXPECT_EQ(gezeigt.Text.rfind(anfang, 0), 0u) << gezeigt.Text;
        EXPECT_EQ(gezeigt.Text.find('\n'), std::string::npos) << gezeigt.Text;
        EXPECT_TRUE(gezeigt.Stay);
        EXPECT_FALSE(fortschrittOffen) << "the progress window stands over the message";
        EXPECT_EQ(vxlib::ProgressForm(), nullptr);
        skript.VerifyAndClear();
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(datei, gesund));
    EXPECT_EQ(Zeilen(dm.PA_), 0);
}

// Maintenance of a write-protected database file: the message says why nothing was done, and
// the file stays as it was.
TEST_F(DMPRVTest, MaintenanceOfAWriteProtectedDatabaseSaysWhy)
{
    TDMPRV& dm = FStation.Start();
    dm.CloseAllTables();
    const std::string datei = FStation.DatenbankDatei();
    const std::string vorher = Lies(datei);
    ASSERT_EQ(::chmod(datei.c_str(), 0444), 0);
    const struct {
        const char* Name;
        std::function<bool()> Lauf;
        std::string Text;
    } laeufe[] = {
        {"DBCheckAndPack", [&] { return dm.DBCheckAndPack(); },
            "DB Check & Pack abgebrochen<BR>Die Datenbank konnte nicht geprüft und repariert werden.<BR>"
            "TQuillDatabase.RepairDatabase - Database file is read-only."},
        {"Compact", [&] { return dm.Compact(); },
            "Die Datenbank konnte nicht gepackt werden.<BR>TQuillDatabase.CompactDatabase - Database file is "
            "read-only."},
    };
    for (const auto& [name, lauf, text] : laeufe) {
        SCOPED_TRACE(name);
        platform::TScriptedPromptService& skript = Prompts();
        skript.ExpectContaining(platform::TPromptKind::ErrorMessage, "read-only");
        platform::TPromptRequest gezeigt;
        {
            platform::TQtPromptService fenster;
            fenster.SetHandler(platform::TPromptKind::ErrorMessage, [&](const platform::TPromptRequest& r) {
                gezeigt = r;
                return skript.Prompt(r);
            });
            platform::TPromptServiceScope scope(fenster);
            EXPECT_FALSE(lauf());
        }
        EXPECT_EQ(gezeigt.Text, text);
        skript.VerifyAndClear();
    }
    EXPECT_EQ(Lies(datei), vorher);
    ASSERT_EQ(::chmod(datei.c_str(), 0644), 0);
}

// "DB Check && Pack" on a sound database: no old copy stays beside it, and the message window
// says it is done, naming the command as its menu item shows it (one "&").
TEST_F(DMPRVTest, DBCheckAndPackKeepsNoOldDatabaseAndSaysItIsDone)
{
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    bool inserted = false;
    for (int nr = 1; nr <= 3; ++nr)
        ASSERT_TRUE(
            dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(nr, {1}), false, inserted));
    dm.DeleteAuftragData(pakey, "", false);
    {
        platform::TQtPromptService fenster;
        fenster.SetHandler(platform::TPromptKind::InfoMessage, vxlib::ShowMsgWindow);
        platform::TPromptServiceScope scope(fenster);
        EXPECT_TRUE(dm.DBCheckAndPack());
    }
    ASSERT_NE(vxlib::MessageWindow(), nullptr);
    const QString gezeigt = vxlib::MessageWindow()->findChild<QLabel*>("MsgLabel")->text();
    EXPECT_TRUE(gezeigt.startsWith(QStringLiteral("DB Check & Pack beendet\nDatenbank geprüft und gepackt: ")))
        << gezeigt.toStdString();
    vxlib::MessageWindow()->hide();
    vxlib::DoneMessageSettings();
    for (const auto& entry :
        platform::FindEntries(platform::ExtractFileDir(FStation.DatenbankDatei()), "PRV450.qdb*"))
        EXPECT_TRUE(entry.Name == "PRV450.qdb" || entry.Name == "PRV450.qdb-journal") << entry.Name;
    EXPECT_EQ(Zeilen(dm.PA_), 1);
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(9, {1}), false, inserted));
}

// --- Characteristics

TEST_F(DMPRVTest, EvaluatedValuesFollowTheirToleranceBothWaysAndFailedFormulasLoseTheirRow)
{
    InitKurvenFunktionen();
    const platform::TFormatSettings vorher = platform::FormatSettings();
    platform::FormatSettings().DecimalSeparator = ',';
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    AktPakey = pakey;
    dm.PaMerk_.Open();
    const struct {
        int Nr;
        const char* Formel;
    } merkmale[] = {{1, "pr1(100)"}, {2, "pr1("}};
    for (const auto& m : merkmale) {
        dm.PaMerk_.Append();
        dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(m.Nr);
        dm.PaMerk_.FieldByName("Merkmalbez").SetAsString("M" + std::to_string(m.Nr));
        dm.PaMerk_.FieldByName("Messgroesse").SetAsString("bar");
        dm.PaMerk_.FieldByName("OT").SetAsFloat(5);
        dm.PaMerk_.FieldByName("Formel").SetAsString(m.Formel);
        dm.PaMerk_.Post();
    }
    bool inserted = false;
    auto shot = std::make_shared<TSchuss>(BeispielSchuss(1, {1}));
    shot->Kanal(1).Max = 9.7;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, *shot, false, inserted));

    const auto wert = [&](const char* feld) {
        EXPECT_TRUE(dm.PA_Messwerte.Locate("Merkmalnr", Variant(1), {}));
        return dm.PA_Messwerte.FieldByName(feld).AsString();
    };
    bool geaendert = false;
    dm.EvaluateMerkmale(shot, geaendert);
    EXPECT_TRUE(geaendert);
    EXPECT_EQ(dm.PA_Messwerte.RecordCount(), 1) << "the failed formula stores no value";
    EXPECT_EQ(wert("Wert"), "9,7");
    EXPECT_EQ(wert("NIO"), "1");
    dm.PaMerk_.First();
    EXPECT_EQ(dm.PaMerk_.FieldByName("MWTemp").AsString(), "9,7 bar");
    // The evaluation commits its rows as one group; afterwards every post commits again.
    EXPECT_TRUE(dm.PA_Messwerte.DataManager()->AutoFlushEnabled());
    EXPECT_TRUE(dm.PaMerk_.DataManager()->AutoFlushEnabled());

    // Inside a wider tolerance the stored flag goes back to 0; the value is unchanged.
    dm.PaMerk_.First();
    dm.PaMerk_.Edit();
    dm.PaMerk_.FieldByName("OT").SetAsFloat(20);
    dm.PaMerk_.Post();
    geaendert = false;
    dm.EvaluateMerkmale(shot, geaendert);
    EXPECT_FALSE(geaendert);
    EXPECT_EQ(wert("NIO"), "0");

    // A shot without an active channel only turns invalid.
    auto leer = std::make_shared<TSchuss>(BeispielSchuss(1, {}));
    dm.EvaluateMerkmale(leer, geaendert);
    EXPECT_FALSE(leer->Valid);
    EXPECT_EQ(dm.PA_Messwerte.RecordCount(), 1);

    // A formula that no longer evaluates takes its row away, and that is a change.
    dm.PaMerk_.First();
    dm.PaMerk_.Edit();
    dm.PaMerk_.FieldByName("Formel").SetAsString("pr1(");
    dm.PaMerk_.Post();
    geaendert = false;
    dm.EvaluateMerkmale(shot, geaendert);
    EXPECT_TRUE(geaendert);
    EXPECT_EQ(dm.PA_Messwerte.RecordCount(), 0);
    platform::FormatSettings() = vorher;
}

// A stored shot whose value rows cannot be committed (a full volume) is told to the caller,
// after every characteristic was evaluated; showing the values alone does not raise. Once the
// volume has room the shot is evaluated again and its value stays across a restart.
TEST_F(DMPRVTest, ValuesThatCannotBeStoredAreReportedAndGoInOnceThereIsRoom)
{
    InitKurvenFunktionen();
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    AktPakey = pakey;
    dm.PaMerk_.Open();
    dm.PaMerk_.Append();
    dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(1);
    dm.PaMerk_.FieldByName("Merkmalbez").SetAsString("M1");
    dm.PaMerk_.FieldByName("Messgroesse").SetAsString("bar");
    dm.PaMerk_.FieldByName("Formel").SetAsString("pr1(100)");
    dm.PaMerk_.Post();
    bool inserted = false;
    auto shot = std::make_shared<TSchuss>(BeispielSchuss(1, {1}));
    shot->Kanal(1).Max = 9.7;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, *shot, false, inserted));
    // What the store wrote is on disk, and the tables open, before the volume fills: on a slow
    // machine a write falling due inside the window failed the display-only evaluation's open.
    FStation.Stop();
    TDMPRV& dmv = FStation.Start();
    AktPakey = pakey;
    for (quill::TQuillTable* t : {&dmv.PaMerk_, &dmv.PA_Messwerte})
        t->Open();
    bool geaendert = false;
    {
        testsupport::TFullVolume voll(1);
        EXPECT_NO_THROW(dmv.EvaluateMerkmale(shot, geaendert, TMerkmalAusgabe::NurAnzeige));
        EXPECT_ANY_THROW(dmv.EvaluateMerkmale(shot, geaendert, TMerkmalAusgabe::Messwerte));
    }
    // The failed store leaves no table holding its changes back; a table the failure closed is
    // opened again to be asked.
    for (quill::TQuillTable* t : {&dmv.PA_Messwerte, &dmv.PaMerk_}) {
        if (!t->Active())
            t->Open();
        ASSERT_NE(t->DataManager(), nullptr) << t->TableName();
        EXPECT_TRUE(t->DataManager()->AutoFlushEnabled()) << t->TableName();
    }
    EXPECT_NO_THROW(dmv.EvaluateMerkmale(shot, geaendert, TMerkmalAusgabe::Messwerte));
    FStation.Stop();
    TDMPRV& dm2 = FStation.Start();
    dm2.PA_Messwerte.SetMasterSource(nullptr);
    dm2.PA_Messwerte.Open();
    EXPECT_EQ(dm2.PA_Messwerte.RecordCount(), 1);
}

TEST_F(DMPRVTest, DemoDataGiveAPlanWithItsCharacteristics)
{
    const std::string demo = FStation.Root() + "/Demo.qdb";
    ErstelleDatenbankDatei(demo);
    ErstelleDemoDaten(demo);
    vxlib::IniWriteString("Path", "PRVDatabaseFilename", demo);
    TDMPRV& dm = FStation.Start();
    dm.PP_.Open();
    ASSERT_TRUE(dm.PP_.Locate("PruefplanID", Variant("DEMO-ZUENDER"), {}));
    dm.ppmerk_.Open();
    EXPECT_EQ(dm.ppmerk_.RecordCount(), 3);
    // The formula collection offers the plan's formulas to the free evaluation.
    dm.Fo.Open();
    EXPECT_EQ(dm.Fo.RecordCount(), 3);
    for (dm.ppmerk_.First(); !dm.ppmerk_.Eof(); dm.ppmerk_.Next()) {
        const std::string bez = dm.ppmerk_.FieldByName("Merkmalbez").AsString();
        ASSERT_TRUE(dm.Fo.Locate("Merkmalbez", Variant(bez), {})) << bez;
        for (const char* feld : {"Formel", "Messgroesse"})
            EXPECT_EQ(dm.Fo.FieldByName(feld).AsString(), dm.ppmerk_.FieldByName(feld).AsString()) << bez;
    }
    for (quill::TQuillTable* t : {&dm.ZG, &dm.TR, &dm.LV}) {
        t->Open();
        EXPECT_EQ(t->RecordCount(), 1) << t->TableName();
    }
    std::string fullrange;
    std::int32_t adc = 0;
    EXPECT_FALSE(dm.GetExternSource("nichts", fullrange, adc));
}

// --- Export

namespace {

// The files of a zip archive (an Excel 2007 workbook), by name, inflated.
std::map<std::string, std::string> Entpacke(const std::string& zip)
{
    auto u16 = [&](std::size_t p) { return std::size_t(std::uint8_t(zip[p])) | std::size_t(std::uint8_t(zip[p + 1])) << 8; };
    auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
    std::map<std::string, std::string> dateien;
    const std::size_t ende = zip.rfind(std::string("PK\x05\x06", 4));
    if (ende == std::string::npos || ende + 22 > zip.size())
        return dateien;
    std::size_t p = u32(ende + 16);
    for (std::size_t i = 0, n = u16(ende + 10); i < n && p + 46 <= zip.size(); ++i) {
        const std::size_t methode = u16(p + 10), gepackt = u32(p + 20), groesse = u32(p + 24);
        const std::size_t nameLaenge = u16(p + 28), lokal = u32(p + 42);
        const std::string name = zip.substr(p + 46, nameLaenge);
        p += 46 + nameLaenge + u16(p + 30) + u16(p + 32);
        const std::size_t daten = lokal + 30 + u16(lokal + 26) + u16(lokal + 28);
        std::string inhalt(groesse, '\0');
        if (methode == 0)
            inhalt = zip.substr(daten, gepackt);
        else {
            z_stream z {};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + daten));
            z.avail_in = static_cast<uInt>(gepackt);
            z.next_out = reinterpret_cast<Bytef*>(inhalt.data());
            z.avail_out = static_cast<uInt>(groesse);
            const int ok = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (ok != Z_STREAM_END)
                inhalt = "<damaged>";
        }
        dateien[name] = inhalt;
    }
    return dateien;
}

std::size_t Zaehle(const std::string& text, const std::string& was)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(was); p != std::string::npos; p = text.find(was, p + 1))
        ++n;
    return n;
}

// The HTML's elements open and close in order.
bool HtmlGeschachtelt(const std::string& html)
{
    std::vector<std::string> offen;
    for (std::size_t p = html.find('<'); p != std::string::npos; p = html.find('<', p + 1)) {
        const std::size_t e = html.find('>', p);
        if (e == std::string::npos)
            return false;
        std::string tag = html.substr(p + 1, e - p - 1);
        if (tag.empty() || tag[0] == '!' || tag.rfind("meta", 0) == 0)
            continue;
        const bool zu = tag[0] == '/';
        tag = tag.substr(zu ? 1 : 0, tag.find(' ') == std::string::npos ? std::string::npos : tag.find(' ') - (zu ? 1 : 0));
        if (!zu)
            offen.push_back(tag);
        else if (offen.empty() || offen.back() != tag)
            return false;
        else
            offen.pop_back();
    }
    return offen.empty();
}

} // namespace

TEST_F(DMPRVTest, OrderExportWritesEachTableIntoAFileOfItsFormat)
{
    const std::string savedScripts = vxlib::ScriptsPath;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    platform::ForceDirectories(vxlib::ScriptsPath);
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("Los 4711/A");
    bool inserted = false;
    for (int nr = 1; nr <= 2; ++nr)
        ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/LOS4711A", pakey, BeispielSchuss(nr, {1, 4}), false, inserted));
    dm.PA_Messwerte.Open();
    for (int i = 1; i <= 3; ++i) {
        dm.PA_Messwerte.Append();
        dm.PA_Messwerte.FieldByName("Pakey").SetAsInteger(pakey);
        dm.PA_Messwerte.FieldByName("Schuss").SetAsInteger(1 + i % 2);
        dm.PA_Messwerte.FieldByName("Merkmalnr").SetAsInteger(i);
        dm.PA_Messwerte.FieldByName("Wert").SetAsFloat(40 + i + 0.25);
        dm.PA_Messwerte.FieldByName("Valid").SetAsInteger(1);
        dm.PA_Messwerte.Post();
    }
    std::string gefragt;
    OrdnerWahlHook = [&](const std::string& caption, const std::string&) {
        gefragt = caption;
        return FStation.Root() + "/Export";
    };
    // A station without specifications: every one is asked for once and defined in the wizard,
    // taken with its defaults.
    int wizard = 0;
    CreateExportSpecHook = [&](const std::string& name, platform::TDataSet& ds, const std::string& specFile,
                               platform::TExportDocument& doc) {
        ++wizard;
        QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
        return ShowExportWizard(name, ds, specFile, doc);
    };
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    for (const TAuftragsExportFormat& format : AuftragsExportFormate())
        for (const char* name : format.Spezifikationen)
            Prompts().ExpectQuestion(
                "Spezifikation für \"" + std::string(name) + "\"<BR>existiert noch nicht. Wizard starten ?", true);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    dm.ExportAuftrag(pakey);
    EXPECT_EQ(wizard, 15);
    // The next export asks for no specification, only whether it replaces the first.
    Prompts().ExpectQuestion(
        "Exportordner " + FStation.Root() + "/Export/LOS4711A<BR>enthält bereits einen Export<BR>Ersetzen?", true);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    dm.ExportAuftrag(pakey);
    OrdnerWahlHook = nullptr;
    CreateExportSpecHook = nullptr;
    vxlib::ScriptsPath = savedScripts;
    EXPECT_EQ(gefragt, "Pfad für Datenexport");
    EXPECT_EQ(ExportPfad, FStation.Root() + "/Export");

    const std::string ordner = FStation.Root() + "/Export/LOS4711A/";
    std::vector<std::string> erwartet {"Schuss_0001_K1.csv", "Schuss_0001_K4.csv", "Schuss_0002_K1.csv",
        "Schuss_0002_K4.csv"};
    for (const char* tabelle : {"_Auftrag", "_Zuendungen", "_Messwerte"})
        for (const char* ext : {".csv", ".htm", ".txt", ".xls", ".xml"})
            erwartet.push_back(std::string("LOS4711A") + tabelle + ext);
    std::sort(erwartet.begin(), erwartet.end());
    EXPECT_EQ(Dateien(ordner), erwartet);

    // Each table with every row of the database, in the format its extension says.
    const struct {
        const char* Tabelle;
        std::size_t Zeilen;
        std::string Wert;
    } tabellen[] = {{"_Auftrag", 1, "Los 4711/A"}, {"_Zuendungen", 2, "K2"}, {"_Messwerte", 3, "43,25"}};
    for (const auto& t : tabellen) {
        SCOPED_TRACE(t.Tabelle);
        const std::string basis = ordner + "LOS4711A" + t.Tabelle;
        for (const char* ext : {".txt", ".csv"}) {
            const std::string text = Lies(basis + ext);
            EXPECT_EQ(Zaehle(text, "\r\n"), t.Zeilen + 2) << ext << ": header, titles and the rows";
            EXPECT_NE(text.find(t.Wert), std::string::npos) << ext;
        }
        const std::string html = Lies(basis + ".htm");
        EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_TRUE(HtmlGeschachtelt(html));
        EXPECT_EQ(Zaehle(html, "<tr>"), t.Zeilen + 1);
        EXPECT_NE(html.find(t.Wert), std::string::npos);

        std::string xml = platform::Cp1252ToUtf8(Lies(basis + ".xml"));
        const std::size_t enc = xml.find("windows-1252");
        ASSERT_NE(enc, std::string::npos);
        xml.replace(enc, 12, "UTF-8");
        QXmlStreamReader reader(QByteArray::fromStdString(xml));
        std::size_t rows = 0;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("row"))
                ++rows;
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_EQ(rows, t.Zeilen);
        EXPECT_NE(xml.find(t.Wert), std::string::npos);

        const std::map<std::string, std::string> xlsx = Entpacke(Lies(basis + ".xls"));
        ASSERT_TRUE(xlsx.count("[Content_Types].xml") && xlsx.count("xl/workbook.xml")
            && xlsx.count("xl/worksheets/sheet1.xml"))
            << "an Excel workbook";
        const std::string& sheet = xlsx.at("xl/worksheets/sheet1.xml");
        EXPECT_EQ(Zaehle(sheet, "<row "), t.Zeilen + 1);
        const std::string strings = xlsx.count("xl/sharedStrings.xml") ? xlsx.at("xl/sharedStrings.xml") : "";
        EXPECT_TRUE(strings.find(t.Wert) != std::string::npos || sheet.find("43.25") != std::string::npos);
    }
}

// The specifications a station starts with: its first order export asks nothing and writes
// every file. The folder choice starts in the export folder, or in the order's folder there
// once it was exported; LetzterExportOrdner names the folder the export went to, and none after
// a cancelled choice.
TEST_F(DMPRVTest, WithTheStationsSpecificationsTheFirstExportWritesAtOnce)
{
    const std::string savedScripts = vxlib::ScriptsPath;
    const std::string savedPfad = ExportPfad;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    ExportPfad = FStation.Root() + "/Export";
    EXPECT_EQ(ErstelleExportSpezifikationen(vxlib::ScriptsPath).size(), 15u);
    // A specification the station changed stays as it is.
    const std::string txt = ExportSpecDatei("Export txt Auftrag");
    platform::TExportSpec eigene = platform::TExportSpec::LoadFromFile(txt);
    eigene.Columns = {{"PruefauftragsID", "Auftrag", 0}};
    eigene.SaveToFile(txt);
    EXPECT_TRUE(ErstelleExportSpezifikationen(vxlib::ScriptsPath).empty());

    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("Los 4711/A");
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/LOS4711A", pakey, BeispielSchuss(1, {1}), false, inserted));
    std::vector<std::string> starts;
    std::string antwort = ExportPfad;
    OrdnerWahlHook = [&](const std::string&, const std::string& start) {
        starts.push_back(start);
        return antwort;
    };
    const std::string ordner = ExportPfad + "/LOS4711A";
    const std::string ersetzen = "Exportordner " + ordner + "<BR>enthält bereits einen Export<BR>Ersetzen?";
    for (int i = 0; i < 2; ++i) {
        if (i > 0)
            Prompts().ExpectQuestion(ersetzen, true);
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
        dm.ExportAuftrag(pakey);
        EXPECT_EQ(LetzterExportOrdner, ordner);
    }
    EXPECT_EQ(starts, (std::vector<std::string> {ExportPfad, ordner}));
    // The order's folder chosen as "<folder>/." is that folder: the export goes into it, and
    // the export folder setting stays.
    antwort = ordner + "/.";
    Prompts().ExpectQuestion(ersetzen, true);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    dm.ExportAuftrag(pakey);
    EXPECT_EQ(LetzterExportOrdner, ordner);
    EXPECT_EQ(ExportPfad, FStation.Root() + "/Export");
    EXPECT_FALSE(platform::EntryExists(ordner + "/LOS4711A"));
    antwort = ExportPfad;
    EXPECT_EQ(Dateien(ordner).size(), 16u) << "three tables in five formats and the curve";
    EXPECT_EQ(Lies(ordner + "/LOS4711A_Auftrag.txt"), "[AUFTRAG]\r\nAuftrag\r\nLos 4711/A\r\n");
    EXPECT_EQ(Lies(ordner + "/LOS4711A_Zuendungen.csv").rfind("[ZUENDUNGEN]\r\n", 0), 0u);
    antwort.clear();
    dm.ExportAuftrag(pakey);
    EXPECT_EQ(LetzterExportOrdner, "");
    OrdnerWahlHook = nullptr;
    vxlib::ScriptsPath = savedScripts;
    ExportPfad = savedPfad;
}

// An export never mixes two orders in one folder, nor an order's exports: another order's
// export where it goes is kept beside unless the operator lets the new one replace it, an
// archive copy or other files are always kept beside, and an export into the order's own folder
// drops its earlier export's files, never its data.
TEST_F(DMPRVTest, AnExportNeverMixesTwoOrdersInOneFolder)
{
    using platform::TPromptKind;
    const std::string savedScripts = vxlib::ScriptsPath;
    const std::string savedPfad = ExportPfad;
    const bool savedXML = Export_XML;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    ExportPfad = FStation.Root() + "/Export";
    ErstelleExportSpezifikationen(vxlib::ScriptsPath);
    TDMPRV& dm = FStation.Start();
    const std::string daten = FStation.Daten() + "/ORD";
    const auto auftrag = [&](int schuesse) {
        const std::int32_t key = FStation.Auftrag("ORD");
        bool inserted = false;
        for (int nr = 1; nr <= schuesse; ++nr)
            EXPECT_TRUE(dm.StoreSchuss(daten, key, BeispielSchuss(nr, {1}), false, inserted));
        return key;
    };
    std::string gewaehlt = ExportPfad;
    OrdnerWahlHook = [&](const std::string&, const std::string&) { return gewaehlt; };
    const std::string ordner = ExportPfad + "/ORD";
    const std::string frage = "Exportordner " + ordner + "<BR>enthält bereits einen Export<BR>Ersetzen?";
    // The export's files for the shots, with the tables of the formats that are on.
    const auto export_ = [](std::initializer_list<const char*> kurven) {
        std::vector<std::string> namen(kurven.begin(), kurven.end());
        for (const TAuftragsExportFormat& format : AuftragsExportFormate())
            for (std::size_t i = 0; *format.Schalter && i < 3; ++i)
                namen.push_back(platform::ExtractFileName(AuftragsExportDatei("ORD", format, i)));
        std::sort(namen.begin(), namen.end());
        return namen;
    };
    const auto exportieren = [&](std::int32_t key, const std::function<void()>& dazwischen) {
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Datenexport läuft");
        if (dazwischen)
            dazwischen();
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Datenexport beendet");
        dm.ExportAuftrag(key);
        Prompts().VerifyAndClear();
    };

    // ORD with three shots exported, then removed; a new ORD with one shot exported there.
    const std::int32_t alt = auftrag(3);
    exportieren(alt, {});
    const std::vector<std::string> altExport = export_({"Schuss_0001_K1.csv", "Schuss_0002_K1.csv", "Schuss_0003_K1.csv"});
    ASSERT_EQ(Dateien(ordner), altExport);
    dm.DeleteAuftragData(alt, daten, true);
    const std::int32_t neu = auftrag(1);
    Prompts().ExpectQuestion(frage, false);
    exportieren(neu, [] {
        Prompts().ExpectNote("Im Exportordner lagen unter ORD<BR>die Dateien eines früheren Exports.<BR>"
                             "Sie liegen jetzt unter ORD-alt1.");
    });
    EXPECT_EQ(Dateien(ordner + "-alt1"), altExport);
    EXPECT_EQ(Dateien(ordner), export_({"Schuss_0001_K1.csv"}));

    // Again, into its own export, with XML switched off and a curve file of a shot that is gone:
    // replaced, nothing of the earlier export stays.
    Export_XML = false;
    ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/Schuss_0002_K1.csv", "0,0;1,0;\r\n"));
    Prompts().ExpectQuestion(frage, true);
    exportieren(neu, {});
    EXPECT_EQ(Dateien(ordner), export_({"Schuss_0001_K1.csv"}));
    EXPECT_FALSE(platform::EntryExists(ordner + "-alt2"));

    // Into the archive folder, where the old order's only copy lies: kept beside, unasked.
    const std::string archiv = FStation.Root() + "/Archiv";
    ASSERT_TRUE(platform::ForceDirectories(archiv + "/ORD"));
    ASSERT_TRUE(testsupport::WriteFileBytes(archiv + "/ORD/Auftrag.ini", "[RECORD_0000]\r\nPruefauftragsID=ORD\r\n"));
    ASSERT_TRUE(testsupport::WriteFileBytes(archiv + "/ORD/Schuss_0003_K1.csv", "0,0;3,0;\r\n"));
    gewaehlt = archiv;
    exportieren(neu, [] {
        Prompts().ExpectNote("Im Exportordner lagen unter ORD<BR>Dateien, die nicht zu einem Export gehören.<BR>"
                             "Sie liegen jetzt unter ORD-alt1.");
    });
    EXPECT_EQ(Dateien(archiv + "/ORD-alt1"), (std::vector<std::string> {"Auftrag.ini", "Schuss_0003_K1.csv"}));
    EXPECT_EQ(Lies(archiv + "/ORD-alt1/Schuss_0003_K1.csv"), "0,0;3,0;\r\n");
    EXPECT_EQ(Dateien(archiv + "/ORD"), export_({"Schuss_0001_K1.csv"}));

    // Into the order's own folder: an earlier export's file of a format now off goes, the
    // order's data stay.
    ASSERT_TRUE(testsupport::WriteFileBytes(daten + "/ORD_Auftrag.xml", "alt"));
    const std::string kurve = Lies(daten + "/Schuss_0001_K1.csv");
    gewaehlt = daten;
    exportieren(neu, {});
    EXPECT_FALSE(platform::EntryExists(daten + "/ORD_Auftrag.xml"));
    EXPECT_TRUE(platform::FileExists(daten + "/ORD_Auftrag.txt"));
    EXPECT_EQ(Lies(daten + "/Schuss_0001_K1.csv"), kurve);
    EXPECT_TRUE(platform::FileExists(daten + "/Zuendungen.ini"));

    // A folder that holds folders is no export's: refused, nothing moved or written.
    const std::string andere = FStation.Root() + "/Andere/ORD";
    ASSERT_TRUE(platform::ForceDirectories(andere + "/Unter"));
    gewaehlt = andere;
    Prompts().ExpectMessage(TPromptKind::ErrorMessage,
        "Der Exportordner " + andere + "<BR>enthält andere Ordner: ein Export braucht einen eigenen Ordner.");
    dm.ExportAuftrag(neu);
    EXPECT_TRUE(Dateien(andere).empty());
    EXPECT_FALSE(platform::EntryExists(andere + "-alt1"));

    OrdnerWahlHook = nullptr;
    vxlib::ScriptsPath = savedScripts;
    ExportPfad = savedPfad;
    Export_XML = savedXML;
}

// A new export folder that the settings file cannot keep, as it cannot be written or cannot
// hold the folder's name: the export goes there all the same, and the operator learns that the
// folder holds only for this run.
TEST_F(DMPRVTest, AnExportFolderTheSettingsCannotKeepIsReported)
{
    const std::string savedScripts = vxlib::ScriptsPath;
    const std::string savedPfad = ExportPfad;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    ErstelleExportSpezifikationen(vxlib::ScriptsPath);
    TDMPRV& dm = FStation.Start();
    const std::int32_t pakey = FStation.Auftrag("A1");
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(FStation.Daten() + "/A1", pakey, BeispielSchuss(1, {1}), false, inserted));
    std::string gewaehlt;
    OrdnerWahlHook = [&](const std::string&, const std::string&) { return gewaehlt; };
    for (const bool gesperrt : {false, true}) {
        SCOPED_TRACE(gesperrt);
        ExportPfad = FStation.Root() + "/Export";
        gewaehlt = FStation.Root() + (gesperrt ? "/Ausgabe" : "/Prüffeld Łódź");
        if (gesperrt)
            libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
        Prompts().ExpectNote("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Der Pfad für Datenexport "
            + gewaehlt + " gilt nur bis zum Programmende.");
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
        dm.ExportAuftrag(pakey);
        Prompts().VerifyAndClear();
        EXPECT_EQ(ExportPfad, gewaehlt);
        EXPECT_EQ(LetzterExportOrdner, gewaehlt + "/A1");
        EXPECT_TRUE(platform::FileExists(gewaehlt + "/A1/Schuss_0001_K1.csv"));
    }
    OrdnerWahlHook = nullptr;
    vxlib::ScriptsPath = savedScripts;
    ExportPfad = savedPfad;
}

TEST_F(DMPRVTest, CharacteristicMapsGiveTheirTwoLines)
{
    TDMPRV& dm = FStation.Start();
    dm.KF.Open();
    for (const auto& [titel, daten] : {std::pair {"KF1", "0;1;2\r\n10;1,5;2,5\r\n10;1.5;2.5\r\n;;;"}, {"Leer", ""}}) {
        dm.KF.Append();
        dm.KF.FieldByName("Title").SetAsString(titel);
        dm.KF.FieldByName("Daten").SetAsString(daten);
        dm.KF.Post();
    }
    dm.KF.Close();
    platform::TCurveChart chart;
    platform::TCurveSeries& ot = chart.AddSeries("OT", Qt::red);
    platform::TCurveSeries& ut = chart.AddSeries("UT", Qt::blue);
    ASSERT_TRUE(dm.LoadKennfeld("KF1", ot, ut));
    EXPECT_EQ(ot.Title(), "KF1_OT");
    EXPECT_EQ(ut.Title(), "KF1_UT");
    EXPECT_EQ(ot.Color(), QColor(0, 255, 0));
    EXPECT_EQ(ut.Color(), QColor(0, 255, 0));
    ASSERT_EQ(ot.Count(), 2);
    EXPECT_EQ(ot.XValue(1), 10);
    EXPECT_EQ(ot.YValue(1), 2.5);
    ASSERT_EQ(ut.Count(), 2);
    EXPECT_EQ(ut.YValue(1), 1.5);
    // A map that is missing, has no lines or is not named exactly leaves the series as they are.
    for (const char* titel : {"", "KF2", "Leer", "kf1"}) {
        SCOPED_TRACE(titel);
        EXPECT_FALSE(dm.LoadKennfeld(titel, ot, ut));
        EXPECT_EQ(ot.Title(), "KF1_OT");
        EXPECT_EQ(ot.Count(), 2);
    }
}

// --- Table rules

TEST_F(DMPRVTest, SetupTablesTakeTheirDefaultsAndCorrectTheirRowsBeforePosting)
{
    vxlib::IniWriteString("Defaultwerte_ZG", "Title", "Vorlage");
    vxlib::IniWriteString("Defaultwerte_ZG", "Impulsdauer", "20");
    TDMPRV& dm = FStation.Start();
    dm.ZG.Open();
    dm.ZG.Append();
    EXPECT_EQ(dm.ZG.FieldByName("Title").AsString(), "") << "a new row takes no title";
    EXPECT_EQ(dm.ZG.FieldByName("Impulsdauer").AsFloat(), 20);
    dm.ZG.FieldByName("Title").SetAsString("lang");
    dm.ZG.FieldByName("Zuendstrom").SetAsFloat(2500);
    dm.ZG.FieldByName("FTestRampe").SetAsFloat(3);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Zündstrom bei dieser Impulsdauer max. 2000 mA.");
    dm.ZG.Post();
    EXPECT_EQ(dm.ZG.FieldByName("Zuendstrom").AsFloat(), 2000);
    EXPECT_EQ(dm.ZG.FieldByName("FTestRampe").AsFloat(), 0);

    dm.TR.Open();
    dm.TR.Append();
    dm.TR.FieldByName("Title").SetAsString("Kanaltrigger");
    dm.TR.FieldByName("Triggerquelle").SetAsInteger(4);
    dm.TR.FieldByName("PretriggerProz").SetAsInteger(10);
    dm.TR.FieldByName("Aufzeichnungsdauer_12").SetAsFloat(10);
    dm.TR.FieldByName("Samplerate_12").SetAsFloat(10);
    dm.TR.FieldByName("Aufzeichnungsdauer_34").SetAsFloat(10);
    dm.TR.FieldByName("Samplerate_34").SetAsFloat(10);
    dm.TR.FieldByName("Triggerlevel_bar").SetAsFloat(5);
    dm.TR.Post();
    EXPECT_TRUE(dm.TR.FieldByName("Aufzeichnungsdauer_34").IsNull());
    EXPECT_TRUE(dm.TR.FieldByName("Samplerate_34").IsNull());
    EXPECT_EQ(dm.TR.FieldByName("Triggerlevel_bar").AsFloat(), 5);
    // Both channel pairs corrected: said together in a note that waits (the second message
    // would replace the first at once); one alone in the message window.
    dm.TR.Edit();
    dm.TR.FieldByName("Triggerquelle").SetAsInteger(1);
    dm.TR.FieldByName("Aufzeichnungsdauer_12").SetAsFloat(1000);
    dm.TR.FieldByName("Samplerate_12").SetAsFloat(1);
    dm.TR.FieldByName("Aufzeichnungsdauer_34").SetAsFloat(1000);
    dm.TR.FieldByName("Samplerate_34").SetAsFloat(1);
    const std::string note12 = "Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert";
    const std::string note34 = "Dauer und Samplerate für Kanäle 34 passen nicht zueinander<br>Samplerate34 wurde geändert";
    Prompts().ExpectNote(note12 + "<BR>" + note34);
    dm.TR.Post();
    dm.TR.Edit();
    dm.TR.FieldByName("Samplerate_12").SetAsFloat(1);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, note12);
    dm.TR.Post();

    // A failed post is shown with the table's name, unless characteristics are being dropped in.
    dm.PP_.Open();
    dm.PP_.Append();
    Prompts().ExpectContaining(platform::TPromptKind::Note, "PP_ ");
    EXPECT_ANY_THROW(dm.PP_.Post()) << "PruefplanID is required";
    dm.PP_.Cancel();
}
