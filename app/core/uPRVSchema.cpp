/*
 * Declares the station database's tables in code and turns that one list into an SQL script, into
 * engine field and index definitions for creating a fresh file, and into a yardstick for checking
 * and widening an existing database. The list is built once by BaueSchema from small field
 * builders and table functions, and every other routine reads it through PRVSchema. Checking runs
 * in two steps: SchemaAusDefinitionen brings an open table's definitions into the schema's form,
 * and TabellenAbweichungen compares the two by name without regard to case. The routines that work
 * on a live database hold the connection open across tables and skip tables the file lacks;
 * FehlendeSchemaTabelle reports those separately. ErstelleDatenbankDatei builds a new file under a
 * temporary name and renames it into place, and ErstelleDemoDaten then fills such a file with
 * setups, a plan and its characteristics.
 */
#include "app/core/uPRVSchema.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

namespace prv {

using namespace platform;

namespace {

// Short builders for the table list below.
TSchemaFeld S(const char* name, int groesse, bool pflicht = false) { return {name, ftString, groesse, pflicht}; }
// Only S carries a size and a NOT NULL flag; these builders give size 0 and an optional field,
// which is also what SchemaAusDefinitionen reports for any non-text field.
TSchemaFeld SI(const char* name) { return {name, ftSmallint, 0, false}; }
TSchemaFeld I(const char* name, bool pflicht = false) { return {name, ftInteger, 0, pflicht}; }
TSchemaFeld F(const char* name) { return {name, ftFloat, 0, false}; }
TSchemaFeld D(const char* name) { return {name, ftDate, 0, false}; }
TSchemaFeld DT(const char* name) { return {name, ftDateTime, 0, false}; }
TSchemaFeld AI(const char* name) { return {name, ftAutoInc, 0, false}; }
TSchemaFeld M(const char* name) { return {name, ftMemo, 0, false}; }

// Builds a numbered name, e.g. N("Ext", 2, "_") gives "Ext2_" and N("Scale", 3, "min") gives
// "Scale3min".
std::string N(const char* stamm, int n, const char* rest = "")
{
    return std::string(stamm) + std::to_string(n) + rest;
}

// Appends in list order, and that order becomes the column order of CREATE TABLE and of the
// created table.
void Add(std::vector<TSchemaFeld>& felder, std::initializer_list<TSchemaFeld> neu)
{
    felder.insert(felder.end(), neu);
}

TSchemaTabelle Auftraege()
{
    TSchemaTabelle t {"PA_auftraege", {}, {}};
    auto& f = t.Felder;
    // The field order follows the list, so the loops below add their numbered groups after these
    // fields and before the closing group ending in the AUTOINC record id.
    Add(f, {S("PruefauftragsID", 40), S("Standardreport", 80), S("Object", 80), S("Losnr", 80), D("Erstelldatum"),
               D("ErstePruefung"), D("LetztePruefung"), I("AnzahlGeprueft"), S("PruefplanIDVersion", 60), I("PPKey"),
               S("Pruefvorrichtung", 80), S("Pruef_TL", 80), S("GeraeteTyp", 80), S("Anzuendung", 80), S("Temp", 20),
               S("Messwandler", 80), S("Filter", 80), S("Verantwortlich", 80), S("Cal_Faktor", 80), SI("ZG_aktiv"),
               S("Memo", 240), F("Zuendstrom"), F("ZuendRampe"), F("Impulsdauer"), F("FTestRampe"),
               SI("MBZuendspannung"), SI("Triggerquelle"), SI("TTFGkanal"), F("Triggerlevel"), SI("Pretrigger"),
               F("Aufzeichnungsdauer_12"), F("Samplerate_12"), F("Aufzeichnungsdauer_34"), F("Samplerate_34")});
    for (int n = 1; n <= 4; ++n)
        f.push_back(SI(N("Kanal_", n).c_str()));
    for (int n = 1; n <= 2; ++n) {
        const std::string lv = N("LV", n, "_");
        Add(f, {SI((lv + "aktiv").c_str()), SI((lv + "TC").c_str()), SI((lv + "LP").c_str()), F((lv + "TS").c_str()),
                   F((lv + "SC").c_str()), S((lv + "MU").c_str(), 5)});
    }
    for (int n = 1; n <= 4; ++n) {
        const std::string ext = N("Ext", n, "_");
        // The first device's full range is spelled "EXt1_" in this table; field look-ups by
        // name ignore case, so the plan's "Ext1_Fullrange" still meets it.
        Add(f, {S((ext + "Title").c_str(), 40), S((n == 1 ? "EXt1_Fullrange" : ext + "Fullrange").c_str(), 20),
                   SI((ext + "ADCRange").c_str())});
    }
    Add(f, {S("Kennfeld_Title", 40), SI("Status"), SI("use_Kennung"), AI("Pakey")});
    // The first index is unique and primary, and it compares the text field PruefauftragsID
    // without regard to case; "Pakey" is a plain index on the record id.
    t.Indexe = {{"PAID_PaKey", "PruefauftragsID;Pakey", true, true, "PruefauftragsID"}, {"Pakey", "Pakey"}};
    return t;
}

TSchemaTabelle Plaene()
{
    TSchemaTabelle t {"pp_plaene", {}, {}};
    auto& f = t.Felder;
    // PruefplanID is the table's only field created NOT NULL.
    Add(f, {S("PruefplanID", 40, true), S("VersionID", 10), S("Planer", 80), S("Memo", 240), S("ZG_konfig", 80),
               SI("ZG_aktiv"), F("Zuendstrom"), F("ZuendRampe"), F("Impulsdauer"), F("FTestRampe"),
               SI("MBZuendspannung"), SI("TTFGKanal"), S("Tr_konfig", 80), F("Aufzeichnungsdauer_12"),
               F("Samplerate_12"), F("Aufzeichnungsdauer_34"), F("Samplerate_34"), SI("Triggerquelle"),
               F("Triggerlevel"), SI("Pretrigger")});
    for (int n = 1; n <= 4; ++n)
        f.push_back(SI(N("Kanal_", n).c_str()));
    for (int n = 1; n <= 2; ++n) {
        const std::string lv = N("LV", n, "_");
        Add(f, {SI((lv + "aktiv").c_str()), S((lv + "Konfig").c_str(), 40), SI((lv + "TC").c_str()),
                   SI((lv + "LP").c_str()), F((lv + "TS").c_str()), F((lv + "SC").c_str()), S((lv + "MU").c_str(), 5)});
    }
    for (int n = 1; n <= 4; ++n) {
        const std::string ext = N("Ext", n, "_");
        // The fourth device's ADC range is a text field in this table.
        Add(f, {S((ext + "Title").c_str(), 40), S((ext + "Fullrange").c_str(), 20),
                   n == 4 ? S("Ext4_ADCRange", 20) : SI((ext + "ADCRange").c_str())});
    }
    Add(f, {S("Kennfeld_title", 40), AI("PPKey")});
    // The unique primary key joins plan id, version and record id; id and version are compared
    // without regard to case.
    t.Indexe = {{"PPId_Vers_Ppkey", "PruefplanID;VersionID;PPKey", true, true, "PruefplanID;VersionID"}};
    return t;
}

std::vector<TSchemaFeld> MerkmalFelder()
{
    // pp_merkmale and pa_merkmale share this list after their own key field, so one change here
    // reaches both tables.
    return {SI("Merkmalnr"), S("Merkmalbez", 40), S("Messgroesse", MessgroesseLaenge), F("OT"), F("UT"), S("Formel", 255)};
}

TSchemaTabelle Zuendungen()
{
    TSchemaTabelle t {"Pa_Zuendungen", {}, {}};
    auto& f = t.Felder;
    Add(f, {I("Pakey", true), I("Schuss"), S("Kennung", 20), SI("Valid"), DT("Zeitpunkt"), F("R_vorher"),
               F("R_Nachher"), SI("Gezuendet"), S("Param", 20)});
    for (int n = 1; n <= 4; ++n)
        Add(f, {S(N("Label", n).c_str(), 20), F(N("Scale", n, "min").c_str()), F(N("Scale", n, "max").c_str()),
                   F(N("Ticks", n).c_str()), F(N("Max", n).c_str()), I(N("Anz", n).c_str()),
                   S(N("Format", n).c_str(), 10), S(N("Einheit", n).c_str(), 10)});
    for (int n = 1; n <= 4; ++n)
        f.push_back(SI(N("Overflow", n).c_str()));
    for (int n = 1; n <= 4; ++n)
        f.push_back(SI(N("Aktiv", n).c_str()));
    Add(f, {F("Zuendstrom"), F("Impulsdauer"), F("TTFG"), SI("TTFGKanal"), F("ZuendRampe"), F("FTestRampe")});
    // The third argument makes the index unique; it is not primary and compares case as stored.
    t.Indexe = {{"Pakey_Schuss", "Pakey;Schuss", true}};
    return t;
}

TSchemaTabelle FreiZuendungen()
{
    TSchemaTabelle t {"frei_zuendungen", {}, {}};
    auto& f = t.Felder;
    Add(f, {S("SchussID", 80), DT("Zeitpunkt"), F("R_vorher"), F("R_Nachher"), SI("Gezuendet"), S("Param", 20)});
    for (int n = 1; n <= 4; ++n)
        Add(f, {SI(N("Aktiv", n).c_str()), S(N("Label", n).c_str(), 20), F(N("Scale", n, "min").c_str()),
                   F(N("Scale", n, "max").c_str()), F(N("Ticks", n).c_str()), F(N("Max", n).c_str()),
                   I(N("Anz", n).c_str()), S(N("Format", n).c_str(), 10), S(N("Einheit", n).c_str(), 10),
                   SI(N("Overflow", n).c_str())});
    // The channels here are grouped per channel (Aktiv1, Label1 … Overflow1, then channel 2),
    // unlike Pa_Zuendungen, where Overflow and Aktiv follow as blocks of four.
    Add(f, {F("Zuendstrom"), F("Impulsdauer"), F("TTFG"), SI("TTFGKanal"), F("ZuendRampe"), F("FtestRampe")});
    t.Indexe = {{"Schuss", "SchussID", true}};
    return t;
}

std::vector<TSchemaTabelle> BaueSchema()
{
    // The vector's order is the creation order that ErstelleSchema, SchemaSQL and
    // FehlendeSchemaTabelle follow.
    std::vector<TSchemaTabelle> s;
    s.push_back(Auftraege());
    s.push_back(Plaene());

    // The unique index allows each characteristic number only once per plan; the pa_merkmale index
    // below is not unique.
    TSchemaTabelle ppm {"pp_merkmale", {I("Ppkey", true)}, {{"Ppkey_Merkmalnr", "Ppkey;Merkmalnr", true}}};
    for (auto& f : MerkmalFelder())
        ppm.Felder.push_back(f);
    s.push_back(ppm);

    TSchemaTabelle pam {"pa_merkmale", {I("PaKey", true)}, {{"Pakey_MMnr", "PaKey;Merkmalnr"}}};
    for (auto& f : MerkmalFelder())
        pam.Felder.push_back(f);
    // pa_merkmale holds MWTemp after the shared characteristic fields; pp_merkmale does not have
    // it.
    pam.Felder.push_back(S("MWTemp", 40));
    s.push_back(pam);

    s.push_back({"Pa_Messwerte",
        {I("Pakey", true), I("Schuss"), I("Merkmalnr"), S("Merkmalbez", 40), F("Wert"), S("Einheit", 20), SI("Valid"),
            SI("NIO"), S("Kennung", 20)},
        {{"Pakey_Schuss_MMnr", "Pakey;Schuss;Merkmalnr"}}});
    s.push_back(Zuendungen());
    s.push_back(FreiZuendungen());
    s.push_back({"frei_messwerte", {S("SchussID", 80), S("Merkmalbez", 40), F("Wert"), S("Einheit", 20), SI("NIO")},
        {{"Schuss_MM", "SchussID;Merkmalbez"}}});
    s.push_back({"frei_merkmale", {S("Merkmalbez", 40), S("Messgroesse", MessgroesseLaenge), S("Formel", 255)},
        {{"mmbez", "Merkmalbez"}}});
    s.push_back({"USCAR_messwerte", {S("Merkmalbez", 20), S("SchussID", 80), S("Wert", 10), S("Einheit", 10)},
        {{"Schuss_MM", "SchussID;Merkmalbez"}}});
    s.push_back({"USCAR_merkmale",
        {F("Nominal"), F("OT"), F("UT"), S("Merkmalbez", 8), S("Merkmalname", 20), SI("Punkte"), I("aktiv"),
            S("Param", 8)},
        {{"MMName", "Merkmalname"}}});
    s.push_back({"Setup_LV", {S("Title", 40), SI("TC"), SI("LP"), F("TS"), F("SC"), S("MU", 10)}, {{"Title", "Title"}}});
    s.push_back({"Setup_TR",
        {S("Title", 40), SI("Triggerquelle"), F("Triggerlevel_bar"), SI("PretriggerProz"), F("Aufzeichnungsdauer_12"),
            F("Aufzeichnungsdauer_34"), F("Samplerate_34"), F("Samplerate_12"), SI("TTFGkanal")},
        {{"Title", "Title"}}});
    s.push_back({"Setup_KLD",
        {S("Title", 40), F("Zuendstrom"), F("Impulsdauer"), SI("MB_Spannung"), F("Zuendrampe"), F("FTestRampe")},
        {{"Title", "Title"}}});
    s.push_back({"Setup_Ext", {S("Title", 40), S("Fullrange", 20), S("Beschreibung", 80), F("ADCSense")},
        {{"Title", "Title"}}});
    s.push_back({"Setup_KF", {S("Title", 40), M("Daten")}, {{"Title", "Title"}}});
    s.push_back({"setup_fo", {S("Merkmalbez", 40), S("Formel", 255), S("Messgroesse", MessgroesseLaenge)}, {{"Title", "Merkmalbez"}}});
    return s;
}

std::string SQLTyp(const TSchemaFeld& feld)
{
    // Text fields carry their size, e.g. S("Memo", 240) becomes "STRING(240)"; any type without a
    // case here raises, so a builder for a new type needs its case too.
    switch (feld.Typ) {
    case ftString: return "STRING(" + std::to_string(feld.Groesse) + ")";
    case ftSmallint: return "SMALLINT";
    case ftInteger: return "INTEGER";
    case ftFloat: return "FLOAT";
    case ftDate: return "DATE";
    case ftDateTime: return "DATETIME";
    case ftAutoInc: return "AUTOINC";
    case ftMemo: return "MEMO";
    default: throw Exception("SchemaSQL - field type " + std::to_string(feld.Typ) + " has no SQL name");
    }
}

std::vector<std::string> SplitString(const std::string& text, char trenner)
{
    std::vector<std::string> teile;
    size_t start = 0;
    // Running i up to text.size() closes the last piece at the end of the text. "a;b" gives
    // {"a","b"}, "a;" gives {"a",""}, and "" gives one empty piece; pieces are not trimmed.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == trenner) {
            teile.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return teile;
}

bool InListe(const std::string& liste, const std::string& name)
{
    // Matches whole pieces without regard to case, so "pruefauftragsid" is found in
    // "PruefauftragsID;Pakey", while " Pakey" with a leading space is not.
    for (const std::string& teil : SplitString(liste, ';'))
        if (SameText(teil, name))
            return true;
    return false;
}

} // namespace

const std::vector<TSchemaTabelle>& PRVSchema()
{
    // Built on the first call and shared by all callers; the static local is initialised only
    // once, even when threads call at the same time.
    static const std::vector<TSchemaTabelle> schema = BaueSchema();
    return schema;
}

std::string TabellenSQL(const TSchemaTabelle& tabelle)
{
    std::string sql = "CREATE TABLE " + tabelle.Name + " (\n";
    for (size_t i = 0; i < tabelle.Felder.size(); ++i) {
        const TSchemaFeld& f = tabelle.Felder[i];
        // The comma is left off after the last field, e.g. "  Pakey AUTOINC\n".
        sql += "  " + f.Name + " " + SQLTyp(f) + (f.Pflicht ? " NOT NULL" : "") + (i + 1 < tabelle.Felder.size() ? ",\n" : "\n");
    }
    sql += ");\n";
    for (const TSchemaIndex& ix : tabelle.Indexe) {
        // E.g. PAID_PaKey of PA_auftraege becomes "CREATE UNIQUE INDEX PAID_PaKey ON PA_auftraege
        // (PruefauftragsID NOCASE, Pakey);"; the primary flag does not appear in the SQL.
        sql += std::string("CREATE ") + (ix.Eindeutig ? "UNIQUE " : "") + "INDEX " + ix.Name + " ON " + tabelle.Name + " (";
        const auto felder = SplitString(ix.Felder, ';');
        for (size_t i = 0; i < felder.size(); ++i)
            sql += (i ? ", " : "") + felder[i] + (InListe(ix.OhneGrossKlein, felder[i]) ? " NOCASE" : "");
        sql += ");\n";
    }
    return sql;
}

std::string SchemaSQL()
{
    // The script starts with this comment block, and each table follows after an empty line.
    std::string sql = "-- The station database: orders, plans, characteristics, shots, values, the free and\n"
                      "-- USCAR evaluation tables and the master data. The table with an AUTOINC field gets\n"
                      "-- the unique index \"@<field>\" on it from the engine.\n";
    for (const TSchemaTabelle& t : PRVSchema())
        sql += "\n" + TabellenSQL(t);
    return sql;
}

void SchemaDefinitionen(const TSchemaTabelle& tabelle, TFieldDefs& felder, TIndexDefs& indexe)
{
    // Clearing first makes the definitions exactly the schema's, whatever the objects held before.
    felder.Clear();
    indexe.Clear();
    for (const TSchemaFeld& f : tabelle.Felder)
        felder.Add(f.Name, f.Typ, f.Groesse, f.Pflicht);
    for (const TSchemaIndex& ix : tabelle.Indexe) {
        TIndexOptions optionen;
        if (ix.Eindeutig)
            optionen.Include(ixUnique);
        if (ix.Primaer)
            optionen.Include(ixPrimary);
        TIndexDef& def = indexe.Add(ix.Name, ix.Felder, optionen);
        // The case-insensitive fields are handed over as the same ";" list the schema keeps.
        def.SetCaseInsFields(ix.OhneGrossKlein);
    }
}

TSchemaTabelle SchemaAusDefinitionen(const std::string& name, const TFieldDefs& felder, const TIndexDefs& indexe)
{
    TSchemaTabelle t {name, {}, {}};
    for (int i = 0; i < felder.Count(); ++i) {
        const TFieldDef& f = felder[i];
        // The size is kept only for text fields, so that a non-text field compares equal to the
        // builders' size 0.
        t.Felder.push_back({f.Name(), f.DataType(), f.DataType() == ftString ? f.Size() : 0, f.Required()});
    }
    for (int i = 0; i < indexe.Count(); ++i) {
        const TIndexDef& ix = indexe[i];
        // Indexes named with "@" or "$" are left out, so the AUTOINC index "@<field>" that the
        // engine adds never counts as a unique index the station does not know.
        if (StartsStr("@", ix.Name()) || StartsStr("$", ix.Name()))
            continue;
        t.Indexe.push_back({ix.Name(), ix.Fields(), ix.Options().Contains(ixUnique), ix.Options().Contains(ixPrimary),
            ix.Options().Contains(ixCaseInsensitive) ? ix.Fields() : ix.CaseInsFields()});
        t.Indexe.back().Absteigend = ix.Options().Contains(ixDescending) ? ix.Fields() : ix.DescFields();
    }
    return t;
}

namespace {

const TSchemaFeld* FeldNamens(const TSchemaTabelle& t, const std::string& name)
{
    // Returns the first match, compared without regard to case; the pointer points into t and is
    // valid only while t lives unchanged.
    for (const TSchemaFeld& f : t.Felder)
        if (SameText(f.Name, name))
            return &f;
    return nullptr;
}

const TSchemaIndex* IndexNamens(const TSchemaTabelle& t, const std::string& name)
{
    for (const TSchemaIndex& ix : t.Indexe)
        if (SameText(ix.Name, name))
            return &ix;
    return nullptr;
}

std::string TypText(const TSchemaFeld& f)
{
    // The size is added in parentheses only for text fields, so a message shows a narrower text as
    // a type difference.
    return FieldTypeName(f.Typ) + (f.Typ == ftString ? "(" + std::to_string(f.Groesse) + ")" : "");
}

// The fields of the list that name text fields of the table, as the list spells them.
std::vector<std::string> TextFelder(const TSchemaTabelle& t, const std::string& liste)
{
    std::vector<std::string> felder;
    for (const std::string& name : SplitString(liste, ';')) {
        const TSchemaFeld* f = FeldNamens(t, Trim(name));
        // Names the list does not hold among the table's fields, and non-text fields, are dropped;
        // the name goes on trimmed for the InListe checks.
        if (f != nullptr && f->Typ == ftString)
            felder.push_back(Trim(name));
    }
    return felder;
}

bool GleicheFelder(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = SplitString(a, ';');
    const std::vector<std::string> y = SplitString(b, ';');
    // Both lists must have the same count and order; pieces compare trimmed and without regard to
    // case, so "Pakey; Schuss" equals "pakey;Schuss", but "Schuss;Pakey" differs.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
        [](const std::string& p, const std::string& q) { return SameText(Trim(p), Trim(q)); });
}

} // namespace

std::vector<std::string> TabellenAbweichungen(const TSchemaTabelle& soll, const TSchemaTabelle& ist, bool schmaleTexte)
{
    std::vector<std::string> abweichungen;
    // Used for differences of a field that exists; a missing field gets its own shorter text.
    const auto spalte = [&](const std::string& feld, const std::string& text) {
        abweichungen.push_back("Spalte " + soll.Name + "." + feld + ": " + text);
    };
    for (const TSchemaFeld& f : soll.Felder) {
        const TSchemaFeld* i = FeldNamens(ist, f.Name);
        if (i == nullptr)
            abweichungen.push_back("Spalte " + soll.Name + "." + f.Name + " fehlt");
        else if (i->Typ != f.Typ || (schmaleTexte && f.Typ == ftString && i->Groesse < f.Groesse))
            spalte(f.Name, TypText(*i) + " statt " + TypText(f));
        else if (i->Pflicht && !f.Pflicht)
            spalte(f.Name, "NOT NULL, die Station speichert sie auch leer");
    }
    // Stored fields the schema lacks count only when they must not be empty, because the station's
    // inserts would leave them empty.
    for (const TSchemaFeld& i : ist.Felder)
        if (i.Pflicht && FeldNamens(soll, i.Name) == nullptr)
            spalte(i.Name, "NOT NULL, die Station kennt sie nicht");

    for (const TSchemaIndex& ix : soll.Indexe) {
        const std::string name = "Index " + soll.Name + "." + ix.Name;
        const TSchemaIndex* i = IndexNamens(ist, ix.Name);
        if (i == nullptr) {
            abweichungen.push_back(name + " fehlt");
            continue;
        }
        // When the fields differ, uniqueness, case and order are not checked, since they would
        // compare different columns.
        if (!GleicheFelder(i->Felder, ix.Felder)) {
            abweichungen.push_back(name + ": Felder " + i->Felder + " statt " + ix.Felder);
            continue;
        }
        if (i->Eindeutig != ix.Eindeutig)
            abweichungen.push_back(name + (i->Eindeutig ? ": eindeutig statt nicht eindeutig" : ": nicht eindeutig statt eindeutig"));
        // Case matters only for text fields.
        for (const std::string& feld : TextFelder(ist, i->Felder)) {
            const bool ohne = InListe(i->OhneGrossKlein, feld);
            if (ohne != InListe(ix.OhneGrossKlein, feld))
                abweichungen.push_back(name + ": " + feld + (ohne ? " ohne" : " mit") + " Groß-/Kleinschreibung verglichen");
        }
        // The schema sorts no index downwards, so any downward field counts as a difference.
        if (!Trim(i->Absteigend).empty())
            abweichungen.push_back(name + ": " + i->Absteigend + " absteigend sortiert");
    }
    // Stored indexes the schema does not name count only when they are unique, since only those
    // can refuse a row the schema takes.
    for (const TSchemaIndex& i : ist.Indexe)
        if (i.Eindeutig && IndexNamens(soll, i.Name) == nullptr)
            abweichungen.push_back("Index " + soll.Name + "." + i.Name + ": eindeutig, die Station kennt ihn nicht");
    return abweichungen;
}

namespace {

std::unique_ptr<quill::TQuillTable> SchemaTabelle(quill::TQuillDatabase& database, const std::string& name)
{
    // The table only names its session, database and table; it is neither created nor opened here.
    auto table = std::make_unique<quill::TQuillTable>();
    table->SetSessionName(database.SessionName());
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    return table;
}

} // namespace

void ErstelleSchema(quill::TQuillDatabase& database)
{
    // Raises at the first table the engine refuses; the tables created before it stay.
    for (const TSchemaTabelle& t : PRVSchema()) {
        auto table = SchemaTabelle(database, t.Name);
        SchemaDefinitionen(t, table->FieldDefs(), table->IndexDefs());
        // Automatic indexes are switched off before CreateTable, so the indexes come from the
        // definitions set just above.
        table->SetAutoIndexes(false);
        table->CreateTable();
    }
}

namespace {

// Keeps the database connected between the tables (a component that keeps no connection would
// drop it when a table closes), and as it was afterwards.
class TVerbunden {
public:
    explicit TVerbunden(quill::TQuillDatabase& database)
        : FDatenbank(database)
        , FHalten(database.KeepConnection())
    {
        // Keeping the connection is switched on before Open, so the connection lasts from the
        // first table to the last.
        FDatenbank.SetKeepConnection(true);
        FDatenbank.Open();
    }
    // Restores only the earlier keep-connection setting; the database itself is not closed here.
    ~TVerbunden() { FDatenbank.SetKeepConnection(FHalten); }
    TVerbunden(const TVerbunden&) = delete;
    TVerbunden& operator=(const TVerbunden&) = delete;

private:
    quill::TQuillDatabase& FDatenbank;
    const bool FHalten;
};

// Hands each schema table the database holds, opened, to `bearbeiten`, the database connected
// throughout.
void JedeSchemaTabelle(quill::TQuillDatabase& database,
    const std::function<void(const TSchemaTabelle&, quill::TQuillTable&)>& bearbeiten)
{
    // Declared before the loop, so its destructor restores the setting after the last table, also
    // when `bearbeiten` raises.
    const TVerbunden verbunden(database);
    for (const TSchemaTabelle& t : PRVSchema()) {
        auto table = SchemaTabelle(database, t.Name);
        // Tables the file lacks are skipped without a message; FehlendeSchemaTabelle is the
        // routine that reports them.
        if (!table->Exists())
            continue;
        table->Open();
        // The table is open when handed over; each callback here closes it itself, and the table
        // object is freed at the end of the iteration.
        bearbeiten(t, *table);
    }
}

} // namespace

std::vector<std::string> SchemaAbweichungen(quill::TQuillDatabase& database, bool schmaleTexte)
{
    std::vector<std::string> abweichungen;
    JedeSchemaTabelle(database, [&](const TSchemaTabelle& t, quill::TQuillTable& table) {
        // The index definitions are refreshed from the open table before they are read, so the
        // comparison sees its stored indexes.
        table.UpdateIndexDefs();
        const TSchemaTabelle ist = SchemaAusDefinitionen(t.Name, table.FieldDefs(), table.IndexDefs());
        // The table is closed once its definitions are copied; the comparison needs only the copy.
        table.Close();
        const std::vector<std::string> neu = TabellenAbweichungen(t, ist, schmaleTexte);
        abweichungen.insert(abweichungen.end(), neu.begin(), neu.end());
    });
    return abweichungen;
}

std::vector<std::string> SchemaTexteVerbreitern(quill::TQuillDatabase& database)
{
    std::vector<std::string> verbreitert;
    JedeSchemaTabelle(database, [&](const TSchemaTabelle& t, quill::TQuillTable& table) {
        TFieldDefs felder;
        // Works on a copy, so the open table's definitions stay unchanged until the rebuild.
        felder.Assign(table.FieldDefs());
        std::vector<std::string> breiter;
        for (int i = 0; i < felder.Count(); ++i) {
            TFieldDef& f = felder[i];
            // A stored text field is widened only up to the schema's size of the same-named text
            // field, e.g. a stored Messgroesse of 8 becomes MessgroesseLaenge (10) and
            // "pp_merkmale.Messgroesse" is recorded.
            for (const TSchemaFeld& soll : t.Felder)
                if (f.DataType() == ftString && soll.Typ == ftString && SameText(soll.Name, f.Name())
                    && soll.Groesse > f.Size()) {
                    f.SetSize(soll.Groesse);
                    breiter.push_back(t.Name + "." + f.Name());
                }
        }
        // Encryption and BLOB settings are read while the table is still open and are handed to
        // the rebuild unchanged.
        const bool verschluesselt = table.Encrypted();
        const int32_t blockgroesse = table.BLOBBlockSize();
        const uint8_t kompression = table.BLOBCompression();
        table.Close();
        // A table with nothing to widen is left closed and untouched.
        if (breiter.empty())
            return;
        // The table is rebuilt with its fields, its indexes as they are (none given) and its
        // storage settings, the texts wider. The container takes the whole rebuild as one group:
        // after any cut the table is the old one or the new one, with all its rows and keys.
        table.FieldDefs().Assign(felder);
        table.IndexDefs().Clear();
        quill::TQuillDatabaseManager* manager = database.Manager();
        // Raises before the rebuild, so the table stays as it was.
        if (manager == nullptr)
            throw Exception("SchemaTexteVerbreitern - the database " + database.DatabaseName() + " is not connected");
        manager->CommitGroup(0, [&] { table.RestructureTable(verschluesselt, table.Password(), blockgroesse, kompression); });
        // Fields are reported only after their table's rebuild returned, so a raise leaves out the
        // table that failed.
        verbreitert.insert(verbreitert.end(), breiter.begin(), breiter.end());
    });
    return verbreitert;
}

std::string FehlendeSchemaTabelle(quill::TQuillDatabase& database)
{
    // Tables are checked in creation order, so the first missing one by that order is returned.
    for (const TSchemaTabelle& t : PRVSchema())
        if (!SchemaTabelle(database, t.Name)->Exists())
            return t.Name;
    return {};
}

void ErstelleDatenbankDatei(const std::string& path)
{
    // An existing path is never overwritten or touched.
    if (FileExists(path))
        throw EInOutError("ErstelleDatenbankDatei - " + path + " exists already", errno);
    // Each call names its temporary database differently, e.g. "PRV_Schema_1" and then
    // "PRV_Schema_2", so calls never share a database name.
    static std::atomic<int> zaehler {0};
    const std::string temp = path + ".neu";
    // Removes any temporary file left by an earlier failed call before creating anew.
    DeleteFile(temp);
    try {
        {
            // The inner block destroys the database object before the file is reopened below.
            quill::TQuillDatabase database;
            database.SetDatabaseName("PRV_Schema_" + std::to_string(++zaehler));
            database.SetDatabaseFileMode(quill::dfmLarge);
            database.SetDatabaseFileName(temp);
            database.Open();
            ErstelleSchema(database);
            database.Close();
        }
        TFileHandle datei;
        // The file is flushed to disk before the rename, so the final path never names a file
        // whose contents are not yet written.
        if (!datei.Open(temp, TFileAccess::ReadWrite, TFileShare::None, TFileCreation::OpenExisting) || !datei.Flush())
            throw EInOutError("ErstelleDatenbankDatei - " + temp + ": " + datei.LastErrorText(), datei.LastError());
        datei.Close();
        if (!RenameFile(temp, path))
            throw EInOutError("ErstelleDatenbankDatei - " + temp + " cannot be renamed to " + path, errno);
        // Flushing the directory makes the rename itself durable.
        FlushDirectory(ExtractFileDir(path));
    } catch (...) {
        // On any failure the temporary file goes and the exception continues unchanged; the path
        // stays absent.
        DeleteFile(temp);
        throw;
    }
}

namespace {

// Appends rows of (field list, values) to a table of the database.
void Zeilen(const std::string& database, const char* tabelle, const char* felder, const std::vector<Variant>& zeilen)
{
    quill::TQuillTable t;
    t.SetDatabaseName(database);
    t.SetTableName(tabelle);
    t.Open();
    for (const Variant& werte : zeilen) {
        t.Append();
        // `werte` is a variant array with one value per field of the ";" list, in the same order.
        t.SetFieldValues(felder, werte);
        // Each row is posted on its own before the next is appended.
        t.Post();
    }
    t.Close();
}

} // namespace

void ErstelleDemoDaten(const std::string& path)
{
    quill::TQuillDatabase db;
    db.SetDatabaseName("PRV_Demo");
    db.SetDatabaseFileName(path);
    db.Open();
    const auto v = [](std::vector<Variant> w) { return platform::VarArrayOf(std::move(w)); };
    // Setups come first; the plan names them by Title ("Standard 1200 mA", "Standard 10 ms",
    // "Druck 250 bar").
    Zeilen("PRV_Demo", "Setup_KLD", "Title;Zuendstrom;Impulsdauer;MB_Spannung;Zuendrampe;FTestRampe",
        {v({"Standard 1200 mA", 1200.0, 2.0, 1, 1.0, 0.0})});
    Zeilen("PRV_Demo", "Setup_TR",
        "Title;Triggerquelle;PretriggerProz;Aufzeichnungsdauer_12;Samplerate_12;Aufzeichnungsdauer_34;Samplerate_34;TTFGkanal",
        {v({"Standard 10 ms", 0, 10, 10.0, 10.0, 10.0, 10.0, 1})});
    Zeilen("PRV_Demo", "Setup_LV", "Title;TC;LP;TS;SC;MU", {v({"Druck 250 bar", 1, 3, 2.5, 250.0, "bar"})});
    Zeilen("PRV_Demo", "pp_plaene",
        "PruefplanID;VersionID;Planer;ZG_konfig;ZG_aktiv;Zuendstrom;ZuendRampe;Impulsdauer;MBZuendspannung;"
        "TTFGKanal;Tr_konfig;Aufzeichnungsdauer_12;Samplerate_12;Aufzeichnungsdauer_34;Samplerate_34;"
        "Triggerquelle;Pretrigger;Kanal_1;Kanal_2;Kanal_3;Kanal_4;LV1_aktiv;LV1_Konfig;LV1_TC;LV1_LP;LV1_TS;"
        "LV1_SC;LV1_MU;LV2_aktiv",
        // The bench's own sources on every channel (amplifier 1 and 2, ignition voltage and current)
        // and the first voltage range, so an order made from the plan fires as it is.
        {v({"DEMO-ZUENDER", "1", "Demo", "Standard 1200 mA", 1, 1200.0, 1.0, 2.0, 1, 1, "Standard 10 ms", 10.0,
            10.0, 10.0, 10.0, 0, 10, 0, 0, 0, 0, 1, "Druck 250 bar", 1, 3, 2.5, 250.0, "bar", 0})});
    quill::TQuillTable plan;
    plan.SetDatabaseName("PRV_Demo");
    plan.SetTableName("pp_plaene");
    plan.Open();
    // The key is read from the row the freshly opened table stands on.
    const int32_t ppkey = plan.FieldByName("PPKey").AsInteger();
    plan.Close();
    // The plan's characteristics; the formula collection holds their formulas, so that the free
    // evaluation offers them.
    const struct {
        const char* Bez;
        const char* Einheit;
        double OT, UT;
        const char* Formel;
    } merkmale[] = {{"Pmax", "bar", 200.0, 20.0, "pr1(100)"}, {"t Pmax", "ms", 8.0, 0.5, "tpr1(100)"},
        {"t 50 %", "ms", 5.0, 0.1, "tpr1(50)"}};
    std::vector<Variant> planMerkmale, formeln;
    int nr = 0;
    for (const auto& m : merkmale) {
        // Characteristics are numbered from 1 in list order, e.g. "t 50 %" gets number 3.
        planMerkmale.push_back(v({ppkey, ++nr, m.Bez, m.Einheit, m.OT, m.UT, m.Formel}));
        formeln.push_back(v({m.Bez, m.Formel, m.Einheit}));
    }
    Zeilen("PRV_Demo", "pp_merkmale", "Ppkey;Merkmalnr;Merkmalbez;Messgroesse;OT;UT;Formel", planMerkmale);
    // The formula collection gets each characteristic's name, formula and unit under the same
    // name.
    Zeilen("PRV_Demo", "setup_fo", "Merkmalbez;Formel;Messgroesse", formeln);
    db.Close();
}



} // namespace prv
