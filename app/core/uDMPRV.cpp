#include "app/core/uDMPRV.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenexport.h"
#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVMainForm.h"
#include "app/core/uPRVSchema.h"
#include "app/core/uSchussZeile.h"
#include "app/core/uTabellenregeln.h"
#include "app/core/uUSCARKurve.h"
#include "db/tables/QuillDataManager.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Progress.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"

namespace prv {

using platform::Variant;

TOrdnerWahl OrdnerWahlHook;
std::int32_t AktPakey = 0;
std::int32_t AktPPKey = 0;
std::string LetzterExportOrdner;
TDMPRV* DMPRV = nullptr;

namespace {

constexpr const char* DatenbankName = "PRV_DB";

void Fehlerlog(const std::string& text)
{
    vxlib::Log("ErrInfo", text);
}

void Verbinde(quill::TQuillTable& table, const char* name, const char* tableName)
{
    table.SetName(name);
    table.SetDatabaseName(DatenbankName);
    table.SetTableName(tableName);
    table.SetAutoIndexes(false);
}

void Detail(quill::TQuillTable& table, platform::TDataSource& master, const char* fields)
{
    table.SetMasterSource(&master);
    table.SetMasterFields(fields);
}

std::string OrdnerDerDaten(const std::string& name)
{
    return platform::SafeJoinPath(vxlib::DataPath, name);
}

// True when both paths name the same existing file or folder.
bool GleicherOrt(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TDMPRV::TDMPRV()
    : DSpp(&PP_)
    , dsppmerk(&ppmerk_)
    , dslv(&LV)
    , dstr(&TR)
    , dszg(&ZG)
    , dsex(&EX)
    , dskf(&KF)
    , dsfo(&Fo)
    , DSPA(&PA_)
    , DSPa_Merk(&PaMerk_)
    , DSPA_Zuendungen(&PA_Zuendungen)
    , DsPA_Messwerte(&PA_Messwerte)
    , DSFreizuendungen(&frei_zuendungen)
    , DSFreiMesswerte(&frei_messwerte)
    , DSUSCARMerkmale(&USCAR_Merkmale)
{
    // What the engine repairs on its own (a replaced index file) goes to the debug log.
    quill::obSetEngineLogSink([](const std::string& text) { Fehlerlog("Datenbank: " + text); });
    PRV_DB.SetDatabaseName(DatenbankName);
    PRV_DB.SetDatabaseFileMode(quill::dfmLarge);
    PRV_DB.SetKeepConnection(false);
    PRV_DB.OnProgress = [this](quill::TQuillDatabase&, double percent, quill::TobProgressProcess process, bool&) {
        PRV_DBProgress(percent, process);
    };
    FDatabaseFile = vxlib::IniReadPath("Path", "PRVDatabaseFilename", "$Datapath\\PRV450.qdb", false);
    // A missing file would be created empty by the engine, and every table would then fail
    // later: the station refuses to start instead.
    if (!platform::FileExists(FDatabaseFile))
        throw EDatenbankFehler("Die Datenbank " + FDatabaseFile + " fehlt.");
    PRV_DB.SetDatabaseFileName(FDatabaseFile);
    try {
        PRV_DB.Open();
    } catch (const quill::EQuillDatabaseInUse&) {
        // Another copy of the station (started with a parameter) or another program has it.
        throw EDatenbankFehler(
            "Die Datenbank " + FDatabaseFile + " wird von einem anderen Programm benutzt.");
    } catch (const quill::EQuillDatabaseVolumeFull&) {
        throw EDatenbankFehler(
            "Die Datenbank " + FDatabaseFile + " kann nicht geöffnet werden: Der Datenträger ist voll.");
    }
    const std::string fehlt = FehlendeSchemaTabelle(PRV_DB);
    if (!fehlt.empty()) {
        PRV_DB.Close();
        throw EDatenbankFehler("In der Datenbank " + FDatabaseFile + " fehlt die Tabelle " + fehlt + ".");
    }
    // Fields and indexes that would store other values than the station means, or refuse what
    // it stores, stop the start before the first shot is fired: first those the widening below
    // does not mend (the database stays untouched), then, once a database of an earlier schema
    // has the wider text fields of this one, all.
    SchemaPruefen(false);
    try {
        for (const std::string& feld : SchemaTexteVerbreitern(PRV_DB))
            vxlib::Log("Info", "Datenbank umgestellt: " + feld + " verbreitert");
    } catch (const std::exception& e) {
        PRV_DB.Close();
        throw EDatenbankFehler("Die Datenbank " + FDatabaseFile + " kann nicht umgestellt werden:<BR>" + e.what());
    }
    SchemaPruefen(true);
    SetupTables();
    SetupEvents();
    DMPRV = this;
    vxlib::RegisterReportDrawing(PlanKennfeldBildName,
        [this](double breiteMm, double hoeheMm) { return PlanKennfeldBild(breiteMm, hoeheMm); });
    // Stores that a crash broke off are finished or taken back before anything reads them, and
    // their leftovers go.
    for (const platform::TSearchRec& r : platform::FindEntries(vxlib::DataPath, "*", platform::fkFolders)) {
        const std::string ordner = platform::JoinPath(vxlib::DataPath, r.Name);
        if (platform::EntryExists(platform::JoinPath(ordner, SpeicherMarkeName)) && !platform::IsSymLink(ordner))
            AuftragsordnerAufraeumen(ordner);
    }
}

void TDMPRV::SchemaPruefen(bool schmaleTexte)
{
    std::vector<std::string> abweichungen = SchemaAbweichungen(PRV_DB, schmaleTexte);
    if (abweichungen.empty())
        return;
    PRV_DB.Close();
    constexpr std::size_t Zeilen = 10;
    std::string text = "Die Datenbank " + FDatabaseFile + " passt nicht zu dieser Station:";
    for (std::size_t i = 0; i < abweichungen.size() && i < Zeilen; ++i)
        text += "<BR>" + abweichungen[i];
    if (abweichungen.size() > Zeilen)
        text += "<BR>und " + std::to_string(abweichungen.size() - Zeilen) + " weitere Abweichungen";
    throw EDatenbankFehler(text);
}

TDMPRV::~TDMPRV()
{
    if (DMPRV == this) {
        DMPRV = nullptr;
        vxlib::RegisterReportDrawing(PlanKennfeldBildName, {});
    }
    try {
        CloseAllTables();
    } catch (const std::exception& e) {
        Fehlerlog(std::string("TDMPRV: ") + e.what());
    }
}

void TDMPRV::Komponente(quill::TQuillTable& table, const char* name, const char* tableName)
{
    Verbinde(table, name, tableName);
    Komponenten.AddComponent(table);
}

void TDMPRV::SetupTables()
{
    Komponente(PA_, "PA_", "PA_auftraege");
    PA_.SetIndexName("PAID_PaKey");
    PA_.SetExclusive(true);
    PA_.SetFilter("status<2");
    PA_.SetFilterOptions(platform::TFilterOptions {platform::foCaseInsensitive});
    PA_.SetBDELikeFilter(true);
    Komponente(PP_, "PP_", "pp_plaene");
    PP_.SetIndexName("PPId_Vers_Ppkey");
    Komponente(LV, "LV", "Setup_LV");
    Komponente(TR, "TR", "Setup_TR");
    Komponente(ZG, "ZG", "Setup_KLD");
    Komponente(EX, "EX", "Setup_Ext");
    Komponente(KF, "KF", "Setup_KF");
    Komponente(Fo, "Fo", "setup_fo");
    for (quill::TQuillTable* t : {&LV, &TR, &ZG, &EX, &KF, &Fo})
        t->SetIndexName("Title");
    Komponente(ppmerk_, "ppmerk_", "pp_merkmale");
    ppmerk_.SetIndexFieldNames("Ppkey;Merkmalnr");
    Detail(ppmerk_, DSpp, "Ppkey");
    ppmerk_.SetBDELikeFilter(true);
    Komponente(PaMerk_, "PaMerk_", "pa_merkmale");
    PaMerk_.SetIndexName("Pakey_MMnr");
    PaMerk_.SetExclusive(true);
    PaMerk_.SetCacheEnabled(false);
    Detail(PaMerk_, DSPA, "PaKey");
    PaMerk_.SetBDELikeFilter(true);
    Komponente(PA_Zuendungen, "PA_Zuendungen", "Pa_Zuendungen");
    PA_Zuendungen.SetIndexName("Pakey_Schuss");
    Detail(PA_Zuendungen, DSPA, "PaKey");
    PA_Zuendungen.SetBDELikeFilter(true);
    Komponente(PA_Messwerte, "PA_Messwerte", "Pa_Messwerte");
    PA_Messwerte.SetIndexFieldNames("Pakey;Schuss");
    Detail(PA_Messwerte, DSPA_Zuendungen, "PaKey;Schuss");
    PA_Messwerte.SetBDELikeFilter(true);
    Komponente(frei_zuendungen, "frei_zuendungen", "frei_zuendungen");
    frei_zuendungen.SetIndexName("Schuss");
    frei_zuendungen.SetBDELikeFilter(true);
    Komponente(frei_messwerte, "frei_messwerte", "frei_messwerte");
    frei_messwerte.SetIndexName("Schuss_MM");
    frei_messwerte.SetBDELikeFilter(true);
    Komponente(frei_merkmale, "frei_merkmale", "frei_merkmale");
    frei_merkmale.SetIndexName("mmbez");
    frei_merkmale.SetBDELikeFilter(true);
    Komponente(USCAR_Messwerte, "USCAR_Messwerte", "USCAR_messwerte");
    USCAR_Messwerte.SetIndexName("Schuss_MM");
    Komponente(USCAR_Merkmale, "USCAR_Merkmale", "USCAR_merkmale");
    USCAR_Merkmale.SetIndexName("MMName");

    // The order queries: fixed texts, the order key their only parameter.
    const struct {
        quill::TQuillQuery* Query;
        const char* Name;
        std::initializer_list<const char*> Zeilen;
    } abfragen[] = {{&Q, "Q", {}}, {&QPa, "QPa", {"Select * from PA_Auftraege", "where pakey=:Pakey"}},
        {&QPazuendungen, "QPazuendungen",
            {"Select * from PA_Zuendungen", "where pakey=:Pakey and valid = 1", "order by schuss"}},
        {&QPamesswerte, "QPamesswerte",
            {"Select * from PA_Messwerte", "where pakey=:Pakey and valid = 1", "order by schuss,merkmalnr"}},
        {&QPaMerk, "QPaMerk", {"Select * from PA_merkmale", "where pakey=:Pakey", "order by merkmalnr"}}};
    for (const auto& a : abfragen) {
        a.Query->SetName(a.Name);
        Komponenten.AddComponent(*a.Query);
        a.Query->SetDatabaseName(DatenbankName);
        for (const char* zeile : a.Zeilen)
            a.Query->SQLAdd(zeile);
    }
}

namespace {

void LadeDefaults(platform::TDataSet& table, const char* section, const char* leeresFeld)
{
    vxlib::LoadRecordFromIni(table, section);
    if (leeresFeld)
        table.FieldByName(leeresFeld).Clear();
}

std::optional<double> Wert(const platform::TField& field)
{
    if (field.IsNull())
        return std::nullopt;
    return field.AsFloat();
}

void Setze(platform::TField& field, const std::optional<double>& wert)
{
    if (wert)
        field.SetAsFloat(*wert);
    else
        field.Clear();
}

bool FeldIstEins(const platform::TDataSet& ds, const char* feld)
{
    const platform::TField* f = ds.FindField(feld);
    return f != nullptr && !f->IsNull() && platform::Trim(f->AsString()) == "1";
}

// A field's display text: its value in the format (or as it is without one) while `zeigen`
// holds for the row, else nothing. The edit text stays the plain value, so that the shown text
// never changes what is stored.
void Anzeigetext(platform::TDataSet& ds, const char* feld, std::string format,
    std::function<bool(const platform::TDataSet&)> zeigen)
{
    platform::TField* f = ds.FindField(feld);
    if (f == nullptr)
        return;
    platform::TDataSet* tabelle = &ds;
    f->OnGetText = [tabelle, format = std::move(format), zeigen = std::move(zeigen)](
                       platform::TField& field, std::string& text, bool displayText) {
        if (field.IsNull()) {
            text.clear();
            return;
        }
        if (!displayText) {
            text = field.AsString();
            return;
        }
        if (!zeigen(*tabelle)) {
            text.clear();
            return;
        }
        text = format.empty() ? field.AsString() : platform::FormatFloat(format, field.AsFloat());
    };
}

// The plan's device fields show only while their device is in use.
void PlanAnzeigetexte(platform::TDataSet& ds)
{
    const auto aktiv = [](const char* schalter) {
        return [schalter](const platform::TDataSet& t) { return FeldIstEins(t, schalter); };
    };
    Anzeigetext(ds, "ZG_konfig", {}, aktiv("ZG_aktiv"));
    Anzeigetext(ds, "Zuendstrom", ",0.0 mA;", aktiv("ZG_aktiv"));
    Anzeigetext(ds, "Impulsdauer", ",0.000 ms;", aktiv("ZG_aktiv"));
    Anzeigetext(ds, "ZuendRampe", ",0.00 A/µs;", aktiv("ZG_aktiv"));
    Anzeigetext(ds, "FTestRampe", ",0.0 A/s;", aktiv("ZG_aktiv"));
    Anzeigetext(ds, "LV1_Konfig", {}, aktiv("LV1_aktiv"));
    Anzeigetext(ds, "LV2_Konfig", {}, aktiv("LV2_aktiv"));
}

// The recorder's channel-3/4 timing shows for the device triggers (sources 0 to 2), the
// trigger level for the channel triggers.
void RecorderAnzeigetexte(platform::TDataSet& ds)
{
    const auto quelle = [](const platform::TDataSet& t) {
        const platform::TField* f = t.FindField("Triggerquelle");
        return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
    };
    Anzeigetext(ds, "Triggerlevel_bar", ",0.0 bar;", [quelle](const platform::TDataSet& t) { return quelle(t) >= 3; });
    Anzeigetext(ds, "Aufzeichnungsdauer_34", ",0.000 ms;", [quelle](const platform::TDataSet& t) { return quelle(t) < 3; });
    Anzeigetext(ds, "Samplerate_34", ",0.000 µs;", [quelle](const platform::TDataSet& t) { return quelle(t) < 3; });
    Anzeigetext(ds, "Samplerate_12", ",0.000 µs;", [](const platform::TDataSet&) { return true; });
}

} // namespace

void TDMPRV::Pruefe(const std::function<void()>& pruefung)
{
    if (FPruefungAktiv)
        return;
    FPruefungAktiv = true;
    try {
        pruefung();
    } catch (...) {
        FPruefungAktiv = false;
        throw;
    }
    FPruefungAktiv = false;
}

void TDMPRV::SetupEvents()
{
    PA_.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_PruefAuftrag", "PruefauftragsID"); };
    PP_.AfterInsert = [this](platform::TDataSet& ds) {
        if (!NoPlanDefaults)
            vxlib::LoadRecordFromIni(ds, "Defaultwerte_Pruefplan");
        ds.FieldByName("PruefplanID").Clear();
    };
    ppmerk_.AfterInsert = [this](platform::TDataSet& ds) {
        if (!NoMerkmalDefaults)
            vxlib::LoadRecordFromIni(ds, "Defaultwerte_PPMerkmal");
        if (PP_.Active() && !PP_.IsEmpty())
            ds.FieldByName("Ppkey").SetAsInteger(PP_.FieldByName("PPKey").AsInteger());
    };
    PaMerk_.AfterInsert = [](platform::TDataSet& ds) { ds.FieldByName("PaKey").SetAsInteger(AktPakey); };
    LV.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_LV", "Title"); };
    TR.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_TR", "Title"); };
    ZG.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_ZG", "Title"); };
    EX.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_Extern", "Title"); };
    KF.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_KF", "Title"); };
    Fo.AfterInsert = [](platform::TDataSet& ds) { LadeDefaults(ds, "Defaultwerte_FO", "Merkmalbez"); };

    ZG.BeforePost = [this](platform::TDataSet& ds) {
        Pruefe([&] {
            TZuendgeraetWerte w {ds.FieldByName("Impulsdauer").AsFloat(), ds.FieldByName("Zuendstrom").AsFloat(),
                ds.FieldByName("FTestRampe").AsFloat()};
            const std::string hinweis = PruefeZuendgeraet(w);
            if (!hinweis.empty()) {
                ds.FieldByName("Zuendstrom").SetAsFloat(w.Zuendstrom);
                ds.FieldByName("FTestRampe").SetAsFloat(w.FTestRampe);
                vxlib::MsgInfo(hinweis);
            }
        });
    };
    TR.BeforePost = [this](platform::TDataSet& ds) {
        Pruefe([&] {
            TRecorderWerte w;
            w.PretriggerProz = ds.FieldByName("PretriggerProz").AsFloat();
            w.Aufzeichnungsdauer_12 = ds.FieldByName("Aufzeichnungsdauer_12").AsFloat();
            w.Samplerate_12 = ds.FieldByName("Samplerate_12").AsFloat();
            w.Aufzeichnungsdauer_34 = Wert(ds.FieldByName("Aufzeichnungsdauer_34"));
            w.Samplerate_34 = Wert(ds.FieldByName("Samplerate_34"));
            w.Triggerquelle = ds.FieldByName("Triggerquelle").AsInteger();
            w.Triggerlevel_bar = Wert(ds.FieldByName("Triggerlevel_bar"));
            const std::vector<std::string> hinweise = PruefeRecorder(w);
            ds.FieldByName("Samplerate_12").SetAsFloat(w.Samplerate_12);
            Setze(ds.FieldByName("Aufzeichnungsdauer_34"), w.Aufzeichnungsdauer_34);
            Setze(ds.FieldByName("Samplerate_34"), w.Samplerate_34);
            Setze(ds.FieldByName("Triggerlevel_bar"), w.Triggerlevel_bar);
            vxlib::MsgInfos(hinweise);
        });
    };

    PP_.AfterOpen = [](platform::TDataSet& ds) { PlanAnzeigetexte(ds); };
    PA_Messwerte.AfterOpen = [](platform::TDataSet& ds) {
        if (auto* wert = dynamic_cast<platform::TNumericField*>(ds.FindField("Wert")))
            wert->SetDisplayFormat("#0.0000");
    };
    TR.AfterOpen = [](platform::TDataSet& ds) { RecorderAnzeigetexte(ds); };
    USCAR_Merkmale.BeforePost = [](platform::TDataSet& ds) {
        // The kind is stored as it is read: a blank typed at its edge goes.
        platform::TField& bez = ds.FieldByName("Merkmalbez");
        if (const std::string art = platform::Trim(bez.AsString()); art != bez.AsString())
            bez.SetAsString(art);
        ds.FieldByName("Merkmalname").SetAsString(USCARMerkmalName(bez.AsString(), ds.FieldByName("Param").AsString()));
    };

    const platform::TDataSetErrorEvent postError = [this](platform::TDataSet& ds, platform::EDatabaseError& e,
                                                       platform::TDataAction& action) {
        if (NoMerkmalDefaults)
            return;
        // A characteristic number the plan uses already is said once, in the operator's words;
        // the post then ends without a second message from its caller.
        if (&ds == &ppmerk_ && IstSchluesselverletzung(e)) {
            vxlib::Hinweis(MerkmalnrVergeben(ds.FieldByName("Merkmalnr").AsString()));
            action = platform::daAbort;
            return;
        }
        vxlib::Hinweis(ds.Name() + " " + e.what());
    };
    for (quill::TQuillTable* t : {&PA_, &PP_, &LV, &TR, &ZG, &EX, &Fo, &ppmerk_, &PaMerk_, &PA_Zuendungen, &PA_Messwerte})
        t->OnPostError = postError;
}

// ---------------------------------------------------------------------------------------------
// Tables and order cursors

void TDMPRV::Oeffnen(quill::TQuillTable& table)
{
    if (!table.Active())
        table.Open();
}

void TDMPRV::CloseAllTables()
{
    for (quill::TQuillTable* t : {&LV, &TR, &ZG, &Fo, &EX, &KF, &PP_, &ppmerk_, &PA_, &PaMerk_, &PA_Messwerte,
             &PA_Zuendungen, &frei_zuendungen, &frei_messwerte, &frei_merkmale, &USCAR_Messwerte, &USCAR_Merkmale})
        t->Close();
    for (quill::TQuillQuery* q : {&Q, &QPa, &QPazuendungen, &QPamesswerte, &QPaMerk})
        q->Close();
    PRV_DB.CloseDataSets();
    PRV_DB.Close();
}

void TDMPRV::OpenAuftragQueries(std::int32_t pakey)
{
    for (quill::TQuillQuery* query : {&QPa, &QPazuendungen, &QPamesswerte, &QPaMerk}) {
        query->Close();
        query->ParamByName("Pakey").SetAsInteger(pakey);
        query->Open();
        platform::ProcessMessages();
    }
}

bool TDMPRV::LocateAuftrag(std::int32_t pakey)
{
    Oeffnen(PA_);
    return PA_.Locate("Pakey", Variant(pakey), {});
}

std::optional<std::string> TDMPRV::LiesAuftragsID(std::int32_t pakey)
{
    try {
        Q.Close();
        Q.SQLClear();
        Q.SQLAdd("select PruefauftragsID from pa_auftraege");
        Q.SQLAdd("where pakey=:Pakey");
        Q.ParamByName("Pakey").SetAsInteger(pakey);
        Q.Open();
        std::optional<std::string> id;
        if (!Q.Eof())
            id = Q.FieldByName("PruefauftragsID").AsString();
        Q.Close();
        return id;
    } catch (...) {
        Q.Close();
        throw;
    }
}

std::optional<std::string> TDMPRV::AuftragsID(std::int32_t pakey)
{
    try {
        return LiesAuftragsID(pakey);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("AuftragsID: ") + e.what());
        return std::nullopt;
    }
}

bool TDMPRV::AuftragVorhanden(std::int32_t pakey)
{
    try {
        return LiesAuftragsID(pakey).has_value();
    } catch (const std::exception& e) {
        Fehlerlog(std::string("AuftragVorhanden: ") + e.what());
        return true;
    }
}

bool TDMPRV::FuehreAus(
    std::initializer_list<const char*> zeilen, const std::vector<std::pair<const char*, TSQLWert>>& werte)
{
    try {
        Q.Close();
        Q.SQLClear();
        for (const char* zeile : zeilen)
            Q.SQLAdd(zeile);
        for (const auto& [name, wert] : werte) {
            if (const auto* zahl = std::get_if<std::int32_t>(&wert))
                Q.ParamByName(name).SetAsInteger(*zahl);
            else
                Q.ParamByName(name).SetAsString(std::get<std::string>(wert));
        }
        Q.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        Fehlerlog(Q.SQL() + ": " + e.what());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Shots

TSchussPtr TDMPRV::LoadSchuss(const std::string& auftragsID, std::int32_t, std::int32_t schussNr, bool& unvollstaendig)
{
    unvollstaendig = false;
    const std::string key = SchussCacheKey(auftragsID, schussNr);
    if (TSchussPtr cached = SchussCache().Find(key))
        return cached;
    try {
        if (!PA_Zuendungen.Active() || PA_Zuendungen.IsEmpty()
            || PA_Zuendungen.FieldByName("Schuss").AsInteger() != schussNr)
            return nullptr;
        auto shot = std::make_shared<TSchuss>();
        SchussAusZuendung(PA_Zuendungen, key, *shot);
        LadeGespeicherteKurven(OrdnerDerDaten(vxlib::MakeIdentifier(auftragsID)), *shot, unvollstaendig);
        SchussCache().Add(key, shot);
        return shot;
    } catch (const std::exception& e) {
        Fehlerlog(std::string("LoadSchuss: ") + e.what());
        vxlib::Hinweis("Fehler bei locate");
        return nullptr;
    }
}

TSchussPtr TDMPRV::LoadFreiSchuss(const std::string& schussID, bool& unvollstaendig)
{
    unvollstaendig = false;
    TSchussPtr shot = SchussCache().Find(schussID, TSchussArt::Frei);
    try {
        Oeffnen(frei_zuendungen);
        if (!frei_zuendungen.Locate("SchussID", Variant(schussID), {}))
            return shot;
        if (!shot) {
            auto neu = std::make_shared<TSchuss>();
            SchussAusFreiZuendung(frei_zuendungen, *neu);
            bool ohneWerte = false;
            LadeGespeicherteKurven(
                OrdnerDerDaten(StripSchussNr(vxlib::MakeIdentifier(schussID))), *neu, ohneWerte);
            SchussCache().Add(schussID, neu, TSchussArt::Frei);
            shot = std::move(neu);
        }
        // A shot from the cache is held against its row as well: it may have been read while
        // its curves were already gone.
        unvollstaendig = !KurvenGelesen(frei_zuendungen, shot.get());
        return shot;
    } catch (const std::exception& e) {
        Fehlerlog(std::string("LoadFreiSchuss: ") + e.what());
        return nullptr;
    }
}

TSchussPtr TDMPRV::LoadFreiSchuss(const std::string& schussID)
{
    bool unvollstaendig = false;
    return LoadFreiSchuss(schussID, unvollstaendig);
}

bool TDMPRV::StoreSchuss(const std::string& ordner, std::int32_t pakey, const TSchuss& shot, bool overwrite,
    bool& inserted, bool* abgelehnt, bool zaehlen)
{
    inserted = false;
    if (abgelehnt != nullptr)
        *abgelehnt = false;
    try {
        SchussNummerText(shot.SchussNr); // no curve file name: refused before anything is written
        // Curve files the reader would refuse (a sample that is not a number) are never written.
        if (const std::string fehler = KurvenFehler(shot); !fehler.empty())
            throw platform::EConvertError(fehler);
        AuftragsordnerAufraeumen(ordner);
        if (!LocateAuftrag(pakey))
            return false;
    } catch (const std::exception& e) {
        MainStatusanzeige(e.what());
        return false;
    }
    if (vxlib::DebugMode)
        WriteSchussDump(vxlib::TempPath, shot);

    bool vorhanden = false;
    try {
        PA_Zuendungen.Close();
        PA_Zuendungen.Open();
        vorhanden = PA_Zuendungen.Locate("Pakey;Schuss", platform::VarArrayOf({Variant(pakey), Variant(shot.SchussNr)}), {});
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
    }
    if (vorhanden && !overwrite && !vxlib::Frage("Schussdaten existieren bereits<BR>Überschreiben ?")) {
        if (abgelehnt != nullptr)
            *abgelehnt = true;
        return false;
    }

    // Loaded shots of this number in that folder are no longer what is stored.
    SchussCache().Vergessen(platform::ExtractFileName(platform::ExcludeTrailingPathDelimiter(ordner)), shot.SchussNr);

    // The curve files first go to temporary names, flushed to the disk.
    TKurvenSpeicherung kurven;
    try {
        MainStatusanzeige("Daten werden gespeichert");
        kurven.Vorbereiten(ordner, shot);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
        MainStatusanzeige({}); // nothing is being stored any more
        // An order folder that cannot be made (a network share that is not there) is named:
        // the operator can mend that and store the shot again.
        vxlib::Hinweis(platform::DirectoryExists(ordner) ? std::string("Fehler beim Abspeichern der Werte")
                                                         : std::string("Fehler beim Abspeichern der Werte<BR>") + e.what());
        return false;
    }

    // Row and files change as one: the marker names the row's new values, the new files go in
    // place with the earlier ones kept, the row is posted and the snapshots take it; only then
    // is the row committed and made durable. A snapshot that cannot be written takes the whole
    // store back, as a row that cannot be posted does. The order row that counts the shot is
    // posted before the snapshots, so that Auftrag.ini holds it, and goes back with the shot.
    const std::int32_t aenderungenVorher = ZuendungenAenderungen();
    TZuendungenRueckweg rueckweg;
    quill::TQuillDataManager* manager = PA_Zuendungen.DataManager();
    const std::uint64_t stand = manager != nullptr ? manager->ChangeMark() : 0;
    quill::TQuillDataManager* auftrag = zaehlen ? PA_.DataManager() : nullptr;
    const std::uint64_t auftragStand = auftrag != nullptr ? auftrag->ChangeMark() : 0;
    if (manager != nullptr)
        manager->DisableAutoFlush();
    if (auftrag != nullptr)
        auftrag->DisableAutoFlush();
    std::string auftragFehler; // why the order row could not be posted
    // The order row as the table holds it (the shot's counting undone).
    const auto auftragNeuLesen = [this] {
        try {
            PA_.Cancel();
            PA_.Refresh();
        } catch (const std::exception& e) {
            Fehlerlog(std::string("StoreSchuss: ") + e.what());
        }
    };
    try {
        if (vorhanden)
            PA_Zuendungen.Edit();
        else
            PA_Zuendungen.Insert();
        ZuendungAusSchuss(PA_Zuendungen, pakey, shot);
        kurven.Beginnen(pakey, ZuendungsKennwert(PA_Zuendungen));
        kurven.Einsetzen();
        PA_Zuendungen.Post();
        if (zaehlen) {
            try {
                AuftragNachSchuss(pakey, !vorhanden, shot.Zeitpunkt);
            } catch (const std::exception& e) {
                auftragFehler = e.what();
                throw;
            }
        }
        if (!SchreibeSchussSnapshots(ordner, vorhanden ? 0 : shot.SchussNr, aenderungenVorher, &rueckweg))
            throw platform::EInOutError("die Auftragsdaten in " + ordner + " können nicht geschrieben werden", EIO);
        if (manager != nullptr)
            std::exchange(manager, nullptr)->EnableAutoFlush(true);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
        // The rows go as if they had never been posted.
        if (manager != nullptr)
            manager->AbandonChange(stand);
        if (auftrag != nullptr)
            auftrag->AbandonChange(auftragStand);
        try {
            PA_Zuendungen.Cancel();
            PA_Zuendungen.Refresh();
        } catch (...) {
        }
        if (auftrag != nullptr)
            auftragNeuLesen();
        ZuendungenZuruecknehmen(rueckweg);
        kurven.Zuruecknehmen();
        MainStatusanzeige({});
        vxlib::Hinweis(auftragFehler.empty()
                ? std::string("Fehler beim Abspeichern der Werte")
                : "Fehler beim Abspeichern der Werte<BR>Auftragsdaten konnten nicht gespeichert werden: " + auftragFehler);
        return false;
    }
    inserted = !vorhanden;
    // The shot is stored; the order row that counts it is committed after it. Where that fails
    // the shot stays stored, the row is as it was, and Auftrag.ini is written again to hold it.
    if (auftrag != nullptr) {
        try {
            auftrag->EnableAutoFlush(true);
        } catch (const std::exception& e) {
            Fehlerlog(std::string("StoreSchuss: ") + e.what());
            auftragNeuLesen();
            try {
                vxlib::ExportRecordsToIni(PA_, platform::JoinPath(ordner, "Auftrag.ini"), "pakey", true, false);
            } catch (const std::exception& e2) {
                Fehlerlog(std::string("StoreSchuss: ") + e2.what());
            }
            vxlib::Hinweis("Schussdaten gespeichert<BR>Auftragsdaten konnten nicht gespeichert werden: "
                + std::string(e.what()));
        }
    }
    try {
        PA_Zuendungen.FlushBuffers();
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
    }
    ZuendungenBehalten(rueckweg);
    MainStatusanzeige("Daten sind gespeichert");
    // The earlier version's files go last; a failure here leaves the marker, and the next
    // write of the folder or start finishes it.
    try {
        kurven.Abschliessen();
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
    }
    KurvenOrdnerGesehen(ordner);
    return true;
}

void TDMPRV::AuftragNachSchuss(std::int32_t pakey, bool neu, double zeitpunkt)
{
    if (PA_.FieldByName("Pakey").AsInteger() != pakey && !LocateAuftrag(pakey))
        throw platform::Exception("Auftrag " + platform::IntToStr(pakey) + " nicht gefunden");
    PA_.Edit();
    if (neu) {
        const std::int32_t geprueft = PA_.FieldByName("AnzahlGeprueft").AsInteger();
        if (geprueft < 1) {
            PA_.FieldByName("ErstePruefung").SetAsFloat(zeitpunkt);
            PA_.FieldByName("AnzahlGeprueft").SetAsInteger(1);
        } else if (geprueft < std::numeric_limits<std::int32_t>::max()) {
            PA_.FieldByName("AnzahlGeprueft").SetAsInteger(geprueft + 1);
        }
    }
    PA_.FieldByName("LetztePruefung").SetAsFloat(zeitpunkt);
    PA_.FieldByName("Status").SetAsString("0");
    PA_.Post();
}

namespace {

std::array<std::int64_t, 4> Abdruck(const struct stat& st)
{
    return {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

std::int32_t TDMPRV::ZuendungenAenderungen() const
{
    const quill::TQuillDataManager* manager = PA_Zuendungen.DataManager();
    return PA_Zuendungen.Active() && manager != nullptr ? manager->TableHeader().ChangeCounter : -1;
}

bool TDMPRV::ZuendungAnhaengen(
    const std::string& ordner, std::int32_t schussNr, std::int32_t aenderungenVorher, TZuendungenRueckweg* rueckweg)
{
    const auto it = FZuendungen.find(ordner);
    // The file holds the rows as they are, this shot's excepted: no other change of the table
    // came between the last write and this store.
    if (schussNr <= 0 || it == FZuendungen.end() || aenderungenVorher < 0
        || aenderungenVorher != it->second.Aenderungen || schussNr <= it->second.LetzterSchuss
        || PA_Zuendungen.IsEmpty() || PA_Zuendungen.FieldByName("Schuss").AsInteger() != schussNr)
        return false;
    TZuendungenStand& stand = it->second;
    std::string text;
    try {
        text = platform::Utf8ToCp1252(vxlib::SnapshotRecordText(PA_Zuendungen, stand.Zeilen, "pakey", false));
    } catch (const std::exception&) {
        return false;
    }
    // Only the file this run wrote, never through a link that took its place.
    const int fd = ::open(stand.Datei.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FZuendungen.erase(it);
        return false;
    }
    struct stat st { };
    const bool unveraendert = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Abdruck(st) == stand.Abdruck;
    bool ok = unveraendert;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fdatasync(fd) == 0 && ::fstat(fd, &st) == 0;
    // A record that did not go in whole leaves nothing behind the earlier ones (a full volume).
    if (unveraendert && !ok && ::ftruncate(fd, static_cast<off_t>(stand.Abdruck[2])) == 0)
        ::fdatasync(fd);
    ::close(fd);
    if (!ok) {
        FZuendungen.erase(it); // written whole now
        return false;
    }
    if (rueckweg != nullptr)
        *rueckweg = {ordner, stand.Datei, stand.Abdruck[2], {}};
    stand.Abdruck = Abdruck(st);
    stand.Aenderungen = ZuendungenAenderungen();
    ++stand.Zeilen;
    stand.LetzterSchuss = schussNr;
    return true;
}

bool TDMPRV::ZuendungenSchreiben(const std::string& ordner, TZuendungenRueckweg* rueckweg)
{
    FZuendungen.erase(ordner);
    const std::string datei = platform::ResolvePathIgnoreCase(platform::JoinPath(ordner, "Zuendungen.ini"));
    // The earlier file keeps a second name until the store is committed or taken back (a name
    // that a crash leaves is removed with the folder's other leftovers).
    std::string alt;
    if (rueckweg != nullptr && platform::EntryExists(datei)) {
        alt = platform::JoinPath(ordner, ".Zuendungen.ini.tmp-alt");
        platform::DeleteFile(alt);
        if (::link(datei.c_str(), alt.c_str()) != 0 && !platform::CopyFile(datei, alt, false)) {
            Fehlerlog("StoreSchuss: " + datei + " kann nicht gesichert werden");
            return false;
        }
    }
    const int zeilen = vxlib::ExportRecordsToIni(PA_Zuendungen, datei, "pakey", false, false);
    if (zeilen < 0) {
        Fehlerlog("StoreSchuss: " + datei + " kann nicht geschrieben werden");
        if (!alt.empty())
            platform::DeleteFile(alt);
        return false;
    }
    if (rueckweg != nullptr)
        *rueckweg = {ordner, datei, -1, alt};
    struct stat st { };
    if (::lstat(datei.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::int32_t letzter = 0;
        if (!PA_Zuendungen.IsEmpty()) {
            PA_Zuendungen.Last();
            letzter = PA_Zuendungen.FieldByName("Schuss").AsInteger();
        }
        FZuendungen[ordner] = {datei, Abdruck(st), ZuendungenAenderungen(), zeilen, letzter};
    }
    return true;
}

bool TDMPRV::SchreibeSchussSnapshots(const std::string& ordner, std::int32_t neuerSchuss,
    std::int32_t aenderungenVorher, TZuendungenRueckweg* rueckweg)
{
    try {
        Oeffnen(PaMerk_);
        Oeffnen(PA_Zuendungen);
        if (!ZuendungAnhaengen(ordner, neuerSchuss, aenderungenVorher, rueckweg) && !ZuendungenSchreiben(ordner, rueckweg))
            return false;
        const struct {
            platform::TDataSet* Table;
            const char* Datei;
            bool NurAktuelle;
        } snapshots[] = {{&PA_, "Auftrag.ini", true}, {&PaMerk_, "Merkmale.ini", false}};
        for (const auto& s : snapshots)
            if (vxlib::ExportRecordsToIni(*s.Table, platform::JoinPath(ordner, s.Datei), "pakey", s.NurAktuelle, false)
                < 0) {
                Fehlerlog("StoreSchuss: " + platform::JoinPath(ordner, s.Datei) + " kann nicht geschrieben werden");
                return false;
            }
        return true;
    } catch (const std::exception& e) {
        Fehlerlog(std::string("StoreSchuss: ") + e.what());
        return false;
    }
}

void TDMPRV::ZuendungenZuruecknehmen(const TZuendungenRueckweg& rueckweg) noexcept
{
    if (rueckweg.Datei.empty())
        return;
    FZuendungen.erase(rueckweg.Ordner); // written whole next time
    bool ok = true;
    if (rueckweg.Laenge >= 0) {
        const int fd = ::open(rueckweg.Datei.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(rueckweg.Laenge)) == 0 && ::fdatasync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    } else {
        ok = rueckweg.Alt.empty() ? platform::DeleteFile(rueckweg.Datei)
                                  : platform::RenameFile(rueckweg.Alt, rueckweg.Datei, true);
        platform::FlushDirectory(rueckweg.Ordner);
    }
    // The next store into the order writes the file whole.
    if (!ok)
        Fehlerlog("StoreSchuss: " + rueckweg.Datei + " kann nicht zurückgesetzt werden");
}

void TDMPRV::ZuendungenBehalten(const TZuendungenRueckweg& rueckweg) noexcept
{
    if (!rueckweg.Alt.empty())
        platform::DeleteFile(rueckweg.Alt);
}

bool TDMPRV::SchussSpeicherungVollenden(const std::string& ordner)
{
    TSpeicherMarke marke;
    std::string fehler;
    if (!LeseSpeicherMarke(ordner, marke, fehler)) {
        if (!fehler.empty())
            Fehlerlog("Schussspeicherung: " + fehler);
        return false;
    }
    try {
        bool neu = false;
        const bool auftrag = LocateAuftrag(marke.Pakey);
        if (auftrag) {
            PA_Zuendungen.Close();
            PA_Zuendungen.Open();
            neu = PA_Zuendungen.Locate(
                      "Pakey;Schuss", platform::VarArrayOf({Variant(marke.Pakey), Variant(marke.SchussNr)}), {})
                && ZuendungsKennwert(PA_Zuendungen) == marke.Zeile;
        }
        VollendeSpeicherung(ordner, marke, neu);
        if (auftrag)
            SchreibeSchussSnapshots(ordner);
        Fehlerlog("Schussspeicherung in " + ordner + ": Schuss " + platform::IntToStr(marke.SchussNr)
            + (neu ? " vollendet" : " zurückgenommen"));
        return true;
    } catch (const std::exception& e) {
        Fehlerlog("Schussspeicherung in " + ordner + ": " + e.what());
        return false;
    }
}

void TDMPRV::AuftragsordnerAufraeumen(const std::string& ordner)
{
    SchussSpeicherungVollenden(ordner);
    // Not while a marker waits that could not be finished: its files are still needed.
    if (!platform::EntryExists(platform::JoinPath(ordner, SpeicherMarkeName)) && FAufgeraeumt.insert(ordner).second)
        EntferneSpeicherReste(ordner);
}

bool TDMPRV::SaveAuftragIni(const std::string& ordner)
{
    bool ok = false;
    try {
        if (!OrdnerAnlegen(ordner))
            throw platform::EInOutError("Ordner " + ordner + " kann nicht angelegt werden", errno);
        Oeffnen(PA_);
        Oeffnen(PA_Zuendungen);
        Oeffnen(PA_Messwerte);
        Oeffnen(PaMerk_);
        ok = vxlib::ExportRecordsToIni(PA_, platform::JoinPath(ordner, "Auftrag.ini"), "pakey", true, false) >= 0
            && vxlib::ExportRecordsToIni(PA_Zuendungen, platform::JoinPath(ordner, "Zuendungen.ini"), "pakey", false, false)
                >= 0;
        if (ok) {
            PA_Messwerte.SetMasterFields("Pakey");
            ok = vxlib::ExportRecordsToIni(PA_Messwerte, platform::JoinPath(ordner, "Messwerte.ini"), "pakey", false, false)
                >= 0;
            PA_Messwerte.SetMasterFields("PaKey;Schuss");
        }
        ok = ok
            && vxlib::ExportRecordsToIni(PaMerk_, platform::JoinPath(ordner, "Merkmale.ini"), "pakey", false, false) >= 0;
    } catch (const std::exception& e) {
        Fehlerlog(std::string("SaveAuftragIni: ") + e.what());
        ok = false;
    }
    MainStatusanzeige(ok ? "Daten wurden gespeichert" : "Auftragsdaten konnten nicht gespeichert werden: " + ordner);
    return ok;
}

bool TDMPRV::SetSchussValid(std::int32_t pakey, std::int32_t schussNr, bool valid)
{
    bool ok = true;
    bool geschrieben = false;
    for (const char* zeile : {"update pa_zuendungen", "update pa_messwerte"}) {
        if (!FuehreAus({zeile, "set valid=:Valid", "where pakey=:Pakey and schuss=:Schuss"},
                {{"Valid", valid ? 1 : 0}, {"Pakey", pakey}, {"Schuss", schussNr}}))
            ok = false;
        else if (Q.RowsAffected() > 0)
            geschrieben = true;
    }
    for (quill::TQuillTable* t : {&PA_Zuendungen, &PA_Messwerte})
        if (t->Active())
            t->Refresh();
    // A shot loaded before carries the flag it was loaded with.
    if (geschrieben)
        if (const std::optional<std::string> id = AuftragsID(pakey))
            SchussCache().Vergessen(vxlib::MakeIdentifier(*id), schussNr);
    return ok && geschrieben;
}

// ---------------------------------------------------------------------------------------------
// Characteristics

namespace {

// While it lives, the posts and deletes to the tables are queued and land as one commit per
// table at its end (also when an exception leaves early: the rows done until then land).
class TEinCommit {
public:
    TEinCommit(std::initializer_list<quill::TQuillTable*> tabellen)
    {
        for (quill::TQuillTable* t : tabellen)
            if (quill::TQuillDataManager* dm = t->DataManager()) {
                dm->DisableAutoFlush();
                FManager.push_back(dm);
            }
    }
    ~TEinCommit() { Abschliessen(); }
    // Commits every table now; the text of the first commit that failed (logged), empty when
    // all went in.
    std::string Abschliessen()
    {
        std::string fehler;
        for (quill::TQuillDataManager* dm : std::exchange(FManager, {}))
            try {
                dm->EnableAutoFlush(true);
            } catch (const std::exception& e) {
                Fehlerlog(std::string("EvaluateMerkmale: ") + e.what());
                if (fehler.empty())
                    fehler = e.what();
            }
        return fehler;
    }
    TEinCommit(const TEinCommit&) = delete;
    TEinCommit& operator=(const TEinCommit&) = delete;

private:
    std::vector<quill::TQuillDataManager*> FManager;
};

// Keeps the controls bound to the dataset still while it walks its rows.
class TOhneAnzeige {
public:
    explicit TOhneAnzeige(platform::TDataSet& ds)
        : FDataSet(ds)
    {
        FDataSet.DisableControls();
    }
    ~TOhneAnzeige() { FDataSet.EnableControls(); }
    TOhneAnzeige(const TOhneAnzeige&) = delete;
    TOhneAnzeige& operator=(const TOhneAnzeige&) = delete;

private:
    platform::TDataSet& FDataSet;
};

} // namespace

void TDMPRV::EvaluateMerkmale(const TSchussPtr& shot, bool& geaendert, TMerkmalAusgabe ausgabe)
{
    bool aktiv = false;
    for (int n = 1; n <= KanalAnzahl; ++n)
        aktiv = aktiv || shot->Kanal(n).Aktiv;
    if (!aktiv) {
        shot->Valid = false;
        return;
    }
    const bool werte = ausgabe == TMerkmalAusgabe::Messwerte;
    AktSchuss = shot;
    Oeffnen(PaMerk_);
    Oeffnen(PA_Messwerte);
    // The shot's values and the characteristics' last values are committed once, at the end.
    // A value row that cannot be stored is reported to the caller once every characteristic
    // has been evaluated; a formula that does not evaluate is not such a failure.
    TEinCommit merkmaleCommit {&PaMerk_};
    TEinCommit werteCommit {&PA_Messwerte};
    std::string nichtGespeichert;
    const auto wertFehler = [&nichtGespeichert](const std::exception& e) {
        Fehlerlog(std::string("EvaluateMerkmale: ") + e.what());
        if (nichtGespeichert.empty())
            nichtGespeichert = e.what();
    };
    // Positions PA_Messwerte on the first row it shows that holds characteristic nr of the
    // shot. Under the link to Pa_Zuendungen the table shows one shot's few rows; a Locate on
    // three fields would compare every row of the whole table, for every characteristic.
    const platform::TField& wertPakey = PA_Messwerte.FieldByName("Pakey");
    const platform::TField& wertSchuss = PA_Messwerte.FieldByName("Schuss");
    const platform::TField& wertNr = PA_Messwerte.FieldByName("Merkmalnr");
    const auto gleich = [](const platform::TField& f, std::int32_t wert) { return !f.IsNull() && f.AsInteger() == wert; };
    // A stored shot whose row the link does not show (the shot table stands on another row) has
    // its values outside the link's view: they are looked up in the whole table then, so that
    // evaluating the shot again replaces its rows instead of adding rows.
    // Without value rows nothing is looked up.
    const bool verknuepft = !werte
        || (PA_Zuendungen.Active() && !PA_Zuendungen.IsEmpty() && gleich(PA_Zuendungen.FieldByName("Pakey"), AktPakey)
            && gleich(PA_Zuendungen.FieldByName("Schuss"), shot->SchussNr));
    struct TOhneVerknuepfung {
        quill::TQuillTable& Tabelle;
        platform::TDataSource* Master = nullptr;
        ~TOhneVerknuepfung()
        {
            if (Master != nullptr) {
                try {
                    Tabelle.SetMasterSource(Master);
                } catch (const std::exception& e) {
                    Fehlerlog(std::string("EvaluateMerkmale: ") + e.what());
                }
            }
        }
    } ohneVerknuepfung {PA_Messwerte};
    if (!verknuepft && PA_Messwerte.MasterSource() != nullptr) {
        ohneVerknuepfung.Master = PA_Messwerte.MasterSource();
        PA_Messwerte.SetMasterSource(nullptr);
    }
    const auto findeWert = [&](std::int32_t nr) {
        if (!verknuepft)
            return PA_Messwerte.Locate(
                "Pakey;Schuss;Merkmalnr", platform::VarArrayOf({Variant(AktPakey), Variant(shot->SchussNr), Variant(nr)}), {});
        TOhneAnzeige ohneAnzeige(PA_Messwerte);
        for (PA_Messwerte.First(); !PA_Messwerte.Eof(); PA_Messwerte.Next())
            if (gleich(wertPakey, AktPakey) && gleich(wertSchuss, shot->SchussNr) && gleich(wertNr, nr))
                return true;
        return false;
    };
    // The characteristic's last value as the testing screen shows it.
    const auto mwTempSetzen = [this](const std::string& text) {
        try {
            if (PaMerk_.FieldByName("MWTemp").AsString() == text)
                return;
            PaMerk_.Edit();
            PaMerk_.FieldByName("MWTemp").SetAsString(text);
            PaMerk_.Post();
        } catch (const std::exception& e) {
            Fehlerlog(std::string("EvaluateMerkmale: ") + e.what());
            if (PaMerk_.State() == platform::dsEdit)
                PaMerk_.Cancel();
        }
    };
    for (PaMerk_.First(); !PaMerk_.Eof(); PaMerk_.Next()) {
        try {
            const std::int32_t nr = PaMerk_.FieldByName("Merkmalnr").AsInteger();
            const std::string einheit = PaMerk_.FieldByName("Messgroesse").AsString();
            TMerkmalWert w;
            if (!BerechneMerkmal(shot, PaMerk_.FieldByName("Formel").AsString(), einheit,
                    Wert(PaMerk_.FieldByName("OT")), Wert(PaMerk_.FieldByName("UT")), w)) {
                MainStatusanzeige("Merkmal konnte nicht berechnet werden");
                // A value row taken away is a change as much as one written.
                try {
                    if (werte && findeWert(nr)) {
                        PA_Messwerte.Delete();
                        geaendert = true;
                    }
                } catch (const std::exception& e) {
                    wertFehler(e);
                }
                // The characteristic has no value on this shot: the last shot's value is not
                // shown as this one's.
                mwTempSetzen("");
                continue;
            }
            mwTempSetzen(w.Vorhanden() ? w.WertText + " " + einheit : KeinWertText);
            if (!werte)
                continue;
            try {
                if (findeWert(nr))
                    PA_Messwerte.Edit();
                else {
                    PA_Messwerte.Insert();
                    geaendert = true;
                }
                PA_Messwerte.FieldByName("Pakey").SetAsInteger(AktPakey);
                PA_Messwerte.FieldByName("Schuss").SetAsInteger(shot->SchussNr);
                PA_Messwerte.FieldByName("Kennung").SetAsString(shot->Kennung);
                PA_Messwerte.FieldByName("Merkmalnr").SetAsInteger(nr);
                PA_Messwerte.FieldByName("Merkmalbez").SetAsString(PaMerk_.FieldByName("Merkmalbez").AsString());
                PA_Messwerte.FieldByName("Einheit").SetAsString(einheit);
                PA_Messwerte.FieldByName("Valid").SetAsString(shot->Valid ? "1" : "0");
                const std::string alt = PA_Messwerte.FieldByName("Wert").AsString();
                // A value that does not exist (the wanted point of a curve is not there) is
                // stored as no value, so that nobody reads it as a number.
                if (w.Vorhanden())
                    PA_Messwerte.FieldByName("Wert").SetAsString(w.WertText);
                else
                    PA_Messwerte.FieldByName("Wert").Clear();
                PA_Messwerte.FieldByName("NIO").SetAsString(w.NIO ? "1" : "0");
                if (alt != PA_Messwerte.FieldByName("Wert").AsString())
                    geaendert = true;
                PA_Messwerte.Post();
            } catch (const std::exception& e) {
                wertFehler(e);
                if (PA_Messwerte.State() == platform::dsEdit || PA_Messwerte.State() == platform::dsInsert)
                    PA_Messwerte.Cancel();
            }
        } catch (const std::exception& e) {
            Fehlerlog(std::string("EvaluateMerkmale: ") + e.what());
            MainStatusanzeige("Merkmal konnte nicht berechnet werden");
            mwTempSetzen("");
        }
    }
    const std::string commitFehler = werteCommit.Abschliessen();
    if (nichtGespeichert.empty())
        nichtGespeichert = commitFehler;
    if (werte && !nichtGespeichert.empty())
        throw platform::Exception(nichtGespeichert);
}

void TDMPRV::CompleteFreiMesswerte()
{
    try {
        frei_zuendungen.Close();
        frei_zuendungen.Open();
        frei_messwerte.Close();
        frei_messwerte.Open();
        Oeffnen(frei_merkmale);
        for (frei_zuendungen.First(); !frei_zuendungen.Eof(); frei_zuendungen.Next()) {
            const std::string id = frei_zuendungen.FieldByName("SchussID").AsString();
            for (frei_merkmale.First(); !frei_merkmale.Eof(); frei_merkmale.Next()) {
                const std::string bez = frei_merkmale.FieldByName("Merkmalbez").AsString();
                if (frei_messwerte.Locate("SchussID;Merkmalbez", platform::VarArrayOf({Variant(id), Variant(bez)}), {}))
                    continue;
                frei_messwerte.Insert();
                try {
                    frei_messwerte.FieldByName("Merkmalbez").SetAsString(bez);
                    frei_messwerte.FieldByName("Einheit").SetAsString(frei_merkmale.FieldByName("Messgroesse").AsString());
                    frei_messwerte.FieldByName("SchussID").SetAsString(id);
                    frei_messwerte.Post();
                } catch (const std::exception&) {
                    frei_messwerte.Cancel();
                }
            }
        }
    } catch (const std::exception& e) {
        Fehlerlog(std::string("CompleteFreiMesswerte: ") + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Export and backup

namespace {

// Removes the files of an earlier export of the order from its own folder (AuftragsExportNamen,
// as regular files or links; its curve files are its data). What stays is said in `fehler`.
void EntferneExportDateien(const std::string& ordner, const std::string& ident, std::vector<std::string>& fehler)
{
    const std::vector<std::string> namen = AuftragsExportNamen(ident);
    for (const platform::TSearchRec& e : platform::FindEntries(ordner, "*", platform::fkAll)) {
        if (std::none_of(namen.begin(), namen.end(), [&](const std::string& n) { return platform::SameText(n, e.Name); }))
            continue;
        const std::string pfad = platform::JoinPath(ordner, e.Name);
        struct stat st { };
        if (::lstat(pfad.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        if (!platform::DeleteFile(pfad) && errno != ENOENT)
            fehler.push_back(e.Name + " des früheren Exports kann nicht gelöscht werden");
    }
}

} // namespace

void TDMPRV::ExportAuftrag(std::int32_t pakey, const TWeitereExportDateien& weitere)
{
    LetzterExportOrdner.clear();
    // The export lets the window's events through (its message, between its files): a command
    // given meanwhile would close the tables it reads (a maintenance) or leave its screen.
    MainAusfuehren([&] { AuftragExportieren(pakey, weitere); });
}

void TDMPRV::AuftragExportieren(std::int32_t pakey, const TWeitereExportDateien& weitere)
{
    if (!LocateAuftrag(pakey))
        return;
    const std::string ident = vxlib::MakeIdentifier(PA_.FieldByName("PruefauftragsID").AsString());
    // The order's folder of an earlier export, else the export folder itself.
    const std::string frueher = platform::JoinPath(ExportPfad, ident);
    const std::string start = platform::DirectoryExists(frueher) ? frueher : ExportPfad;
    const std::string gewaehlt
        = GewaehlterOrdner(OrdnerWahlHook ? OrdnerWahlHook("Pfad für Datenexport", start) : std::string());
    if (gewaehlt.empty())
        return;
    if (const std::string fehler = OrdnerFehler(gewaehlt, "Der Exportordner"); !fehler.empty()) {
        vxlib::MsgError(fehler);
        return;
    }
    std::string neuerPfad;
    const std::string ordner = AuftragsExportOrdner(gewaehlt, ident, neuerPfad);
    if (const std::string verweis = VerweisFehler(ordner); !verweis.empty()) {
        vxlib::MsgError(verweis);
        return;
    }
    // The export folder holds one export of one order. In the order's own folder the files of
    // its earlier export go (its data stay); anything else that lies where the export goes is
    // kept beside under a name of its own, an earlier export (of this order or another one of
    // that number) unless the operator lets this one replace it.
    const bool eigenerOrdner = GleicherOrdner(ordner, OrdnerDerDaten(ident));
    std::string beiseite, wer;
    bool ersetzen = false;
    if (!eigenerOrdner) {
        switch (ExportOrdnerInhalt(ordner, ident)) {
        case TExportOrdnerInhalt::Leer:
            break;
        case TExportOrdnerInhalt::Ordner:
            vxlib::MsgError("Der Exportordner " + ordner + "<BR>enthält andere Ordner: ein Export braucht einen eigenen Ordner.");
            return;
        case TExportOrdnerInhalt::Export:
            wer = "die Dateien eines früheren Exports";
            ersetzen = vxlib::Frage("Exportordner " + ordner + "<BR>enthält bereits einen Export<BR>Ersetzen?");
            break;
        case TExportOrdnerInhalt::Anderes:
            wer = "Dateien, die nicht zu einem Export gehören";
            break;
        }
        if (!wer.empty()) {
            try {
                beiseite = BeiseiteLegen(ordner);
            } catch (const std::exception& e) {
                vxlib::MsgError(e.what());
                return;
            }
        }
    }
    if (!neuerPfad.empty()) {
        ExportPfad = neuerPfad;
        if (!vxlib::IniWriteString("Export", "Pfad", neuerPfad))
            EinstellungsdateiNichtGeschrieben(
                "Der Pfad für Datenexport " + neuerPfad + " gilt nur bis zum Programmende.");
    }
    // What the export left out, each with why; it is named once the export has ended, in a
    // note that stays until the operator has read it.
    std::vector<std::string> nichtExportiert;
    {
        TSanduhr sanduhr;
        try {
            if (!platform::ForceDirectories(ordner)) {
                const int fehler = errno;
                const std::string liegt = Zuruecklegen(beiseite, ordner) ? std::string() : NichtZurueckgelegtText(ordner, beiseite);
                beiseite.clear();
                throw platform::EInOutError("Ordner " + ordner + " kann nicht angelegt werden" + liegt, fehler);
            }
            if (eigenerOrdner)
                EntferneExportDateien(ordner, ident, nichtExportiert);
            LetzterExportOrdner = ordner;
            vxlib::MsgInfo("Datenexport läuft");
            platform::ProcessMessages();
            OpenAuftragQueries(pakey);
            const std::string basis = platform::JoinPath(ordner, ident);
            // Each table into a file of its own, in the format its extension names.
            platform::TDataSet* tabellen[] = {&QPa, &QPazuendungen, &QPamesswerte};
            for (const TAuftragsExportFormat& format : AuftragsExportFormate()) {
                if (!*format.Schalter)
                    continue;
                std::size_t i = 0;
                try {
                    for (; i < 3; ++i) {
                        platform::TExportDocument doc(AuftragsExportDatei(basis, format, i));
                        if (!RunExportSpec(format.Spezifikationen[i], *tabellen[i], doc))
                            break;
                        doc.Save();
                        platform::ProcessMessages();
                    }
                } catch (const std::exception& e) {
                    Fehlerlog(std::string("ExportAuftrag: ") + e.what());
                    // The format's later tables follow only a table that was written.
                    const auto name = [&](std::size_t t) {
                        return platform::ExtractFileName(AuftragsExportDatei(basis, format, t));
                    };
                    // The note names the file as it lies in the export folder, also where the
                    // reason gives its whole path.
                    const std::string datei = AuftragsExportDatei(basis, format, i);
                    std::string grund = e.what();
                    if (const std::size_t pos = grund.find(datei); pos != std::string::npos)
                        grund.replace(pos, datei.size(), name(i));
                    else
                        grund = name(i) + ": " + grund;
                    nichtExportiert.push_back(grund);
                    for (std::size_t j = i + 1; j < 3; ++j)
                        nichtExportiert.push_back(name(j) + " nicht geschrieben");
                }
                platform::ProcessMessages();
            }
            for (const std::string& f : KopiereKurvendateien(OrdnerDerDaten(ident), ordner)) {
                Fehlerlog("ExportAuftrag: " + f + ", nicht kopiert");
                nichtExportiert.push_back(f);
            }
            if (weitere)
                weitere(ordner, nichtExportiert);
        } catch (const std::exception& e) {
            Fehlerlog(std::string("ExportAuftrag: ") + e.what());
            nichtExportiert.push_back(e.what());
        }
        QPa.Close();
        QPazuendungen.Close();
        QPamesswerte.Close();
    }
    // The earlier export that this one replaces goes; a folder kept beside is said.
    if (!beiseite.empty()) {
        if (!ersetzen)
            vxlib::Hinweis(BeiseiteText("Exportordner", ordner, wer, beiseite));
        else if (!platform::DeleteFolderNoFollow(beiseite))
            nichtExportiert.push_back("Der frühere Export liegt noch unter " + platform::ExtractFileName(beiseite));
    }
    // The note first: the closing message, which hides itself, would stand behind it and be
    // gone before the operator could read it.
    if (!nichtExportiert.empty()) {
        std::string text = "Nicht exportiert:";
        for (const std::string& f : nichtExportiert)
            text += "<BR>" + f;
        vxlib::Hinweis(text);
    }
    vxlib::MsgInfo("Datenexport beendet");
}

bool TDMPRV::Datensicherung(bool beimBeenden)
{
    for (;;) {
        const std::string ziel
            = GewaehlterOrdner(OrdnerWahlHook ? OrdnerWahlHook("Pfad für Datensicherung", vxlib::SavePath) : std::string());
        std::vector<std::string> fehler;
        int dateien = 0;
        if (!ziel.empty()) {
            // Why the folder or the backup failed is read before the choice or the question
            // comes again (the message window, which hides itself, would stand behind it; at
            // the program's end it shows nothing at all).
            if (const std::string falsch = OrdnerFehler(ziel, "Der Sicherungsordner"); !falsch.empty()) {
                vxlib::Hinweis(falsch);
                continue;
            }
            if (DatensicherungNach(ziel, fehler, &dateien)) {
                vxlib::MsgInfo("Datensicherung beendet:<BR>" + platform::IntToStr(dateien) + " Dateien nach " + ziel
                    + " gesichert");
                return true;
            }
            std::string t;
            for (const std::string& f : fehler)
                t += (t.empty() ? "" : "<BR>") + f;
            vxlib::Hinweis("Nicht gesichert:<BR>" + t);
        }
        // At the end of the program a backup that did not happen is never silent.
        if (!beimBeenden || vxlib::Frage("Programm ohne Datensicherung beenden ?"))
            return false;
    }
}

bool TDMPRV::DatensicherungNach(const std::string& ziel, std::vector<std::string>& fehler, int* dateien)
{
    if (!platform::ForceDirectories(ziel)) {
        fehler.push_back(ziel);
        return false;
    }
    vxlib::SavePath = ziel;
    if (!vxlib::IniWriteString("Path", "SavePath", ziel))
        EinstellungsdateiNichtGeschrieben("Der Sicherungsordner " + ziel + " gilt nur bis zum Programmende.");
    vxlib::MsgInfo("Datensicherung läuft");
    MainLeaveframe();
    CloseAllTables();
    vxlib::ProgressShow("Datensicherung Tabellen", 0, true);
    const vxlib::TProgressScope fortschritt;
    int kopiert = 0;

    // Copies one file unless it would be its own target: regular files only, a link as the
    // file it leads to; what is left out is said with its reason.
    const auto kopiere = [&](const std::string& quelle, const std::string& zielOrdner) {
        const std::string nach = platform::JoinPath(zielOrdner, platform::ExtractFileName(quelle));
        if (GleicherOrt(quelle, nach))
            return;
        if (const std::string grund = KopiereDatei(quelle, nach); grund.empty())
            ++kopiert;
        else
            fehler.push_back(quelle + " " + grund);
    };
    for (const char* muster : {"*.db", "*.px", "*.fam"})
        for (const platform::TSearchRec& r : platform::FindEntries(vxlib::DataPath, muster, platform::fkFiles))
            kopiere(platform::JoinPath(vxlib::DataPath, r.Name), ziel);
    // The station database itself, wherever its setting puts it (the tables are closed).
    kopiere(FDatabaseFile, ziel);

    // Copies the data folder's sub-folder `name` into the backup.
    const auto sichereOrdner = [&](const std::string& name) {
        const std::string quelle = OrdnerDerDaten(name);
        const std::string nach = platform::SafeJoinPath(ziel, name);
        // Neither read nor written through a link that stands for an order folder.
        const std::string verweis = !VerweisFehler(quelle).empty() ? VerweisFehler(quelle) : VerweisFehler(nach);
        if (!verweis.empty()) {
            fehler.push_back(verweis);
            return;
        }
        // Every order has its folder in the backup, also one without data yet.
        if (!platform::ForceDirectories(nach)) {
            fehler.push_back(nach);
            return;
        }
        if (!platform::DirectoryExists(quelle))
            return;
        // Leftovers of a store that a crash broke off stay behind, unless a marker that could
        // not be finished still needs them.
        const bool marke = platform::EntryExists(platform::JoinPath(quelle, SpeicherMarkeName));
        for (const platform::TSearchRec& r : platform::FindEntries(quelle, "*", platform::fkAll))
            if (marke || !IstSpeicherRest(r.Name))
                kopiere(platform::JoinPath(quelle, r.Name), nach);
    };

    bool abbruch = false;
    try {
        PA_.Open();
        // The folders kept beside ("<ident>-alt<n>", another order's data) belong to no order
        // row and are backed up after the orders.
        std::vector<std::string> beiseite;
        for (const platform::TSearchRec& r : platform::FindEntries(vxlib::DataPath, "*", platform::fkFolders))
            if (IstBeiseiteName(r.Name))
                beiseite.push_back(r.Name);
        std::sort(beiseite.begin(), beiseite.end());
        const int anzahl = PA_.RecordCount() + static_cast<int>(beiseite.size());
        vxlib::ProgressShow("Datensicherung Aufträge", 0, true);
        int n = 0;
        const auto weiter = [&](const std::string& was) {
            ++n;
            vxlib::ProgressUpdate(was + " (" + std::to_string(n) + "/" + std::to_string(anzahl) + ")",
                static_cast<int>(std::lround(n * 100.0 / std::max(anzahl, 1))), abbruch);
        };
        for (PA_.First(); !PA_.Eof() && !abbruch; PA_.Next()) {
            const std::string ident = vxlib::MakeIdentifier(PA_.FieldByName("PruefauftragsID").AsString());
            if (ident.empty())
                continue;
            weiter("Auftrag " + ident);
            sichereOrdner(ident);
        }
        for (std::size_t i = 0; i < beiseite.size() && !abbruch; ++i) {
            weiter("Ordner " + beiseite[i]);
            sichereOrdner(beiseite[i]);
        }
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Datensicherung: ") + e.what());
        fehler.push_back(e.what());
    }
    if (abbruch)
        fehler.push_back("Datensicherung abgebrochen");
    vxlib::ProgressClose();
    PA_.Close();
    if (dateien)
        *dateien = kopiert;
    return fehler.empty();
}

// ---------------------------------------------------------------------------------------------
// Deleting

void TDMPRV::DeleteAuftragData(std::int32_t pakey, const std::string& ordner, bool deleteOrder)
{
    const std::optional<std::string> id = AuftragsID(pakey);
    // The row goes first: an order whose row could not be deleted keeps its data.
    if (deleteOrder) {
        PA_.Close();
        const bool geloescht = FuehreAus({"delete from pa_Auftraege", "where pakey=:Pakey"}, {{"Pakey", pakey}});
        try {
            PA_.Open();
            PA_.Locate("Pakey", Variant(pakey), {});
        } catch (const std::exception& e) {
            Fehlerlog(std::string("DeleteAuftragData: ") + e.what());
        }
        if (!geloescht)
            throw platform::Exception("Auftrag " + id.value_or(platform::IntToStr(pakey)) + " kann nicht gelöscht werden");
    }
    // Shots loaded from the order go with it: a new order of that name has shots of its own.
    if (id)
        SchussCache().Vergessen(vxlib::MakeIdentifier(*id));
    if (!ordner.empty())
        SchussCache().Vergessen(platform::ExtractFileName(platform::ExcludeTrailingPathDelimiter(ordner)));
    // An order whose data are gone is no longer the one the screens work on.
    if (AktPakey == pakey)
        AktPakey = 0;
    PA_Zuendungen.Close();
    PA_Messwerte.Close();
    PaMerk_.Close();
    for (const char* zeile : {"delete from pa_zuendungen", "delete from pa_messwerte", "delete from pa_merkmale"})
        FuehreAus({zeile, "where pakey=:Pakey"}, {{"Pakey", pakey}});
    // Only an order folder directly inside the data folder is ever deleted, and never through a
    // symbolic link: a link in its place is removed itself, links in it as links.
    if (ordner.empty() || !platform::EntryExists(platform::ExcludeTrailingPathDelimiter(ordner)))
        return;
    const std::string daten = platform::ExpandFileName(platform::ExcludeTrailingPathDelimiter(vxlib::DataPath));
    const std::string weg = platform::ExpandFileName(platform::ExcludeTrailingPathDelimiter(ordner));
    const std::string name = platform::ExtractFileName(weg);
    if (!platform::IsSafeFileName(name) || !GleicherOrt(platform::ExtractFileDir(weg), daten)) {
        Fehlerlog("DeleteAuftragData: " + weg + " liegt nicht im Datenordner");
        return;
    }
    if (!platform::DeleteFolderNoFollow(weg))
        Fehlerlog("DeleteAuftragData: " + weg + " wurde nicht ganz gelöscht");
}

bool TDMPRV::DeleteMesswerte(std::int32_t pakey, std::int32_t schussNr)
{
    bool geloescht = false;
    if (schussNr > 0)
        return DeleteSchussMesswerte(pakey, schussNr, geloescht);
    PA_Messwerte.Close();
    const bool ok = FuehreAus({"delete from pa_messwerte", "where pakey=:Pakey"}, {{"Pakey", pakey}});
    PA_Messwerte.Open();
    return ok;
}

bool TDMPRV::DeleteSchussMesswerte(std::int32_t pakey, std::int32_t schussNr, bool& geloescht)
{
    PA_Messwerte.Close();
    const bool ok = FuehreAus({"delete from pa_messwerte", "where pakey=:Pakey", " and schuss=:Schuss"},
        {{"Pakey", pakey}, {"Schuss", schussNr}});
    geloescht = ok && Q.RowsAffected() > 0;
    PA_Messwerte.Open();
    return ok;
}

bool TDMPRV::DeleteAuftragMerkmale(std::int32_t pakey)
{
    PaMerk_.Close();
    const bool ok = FuehreAus({"delete from pa_merkmale", "where pakey=:Pakey"}, {{"Pakey", pakey}});
    PaMerk_.Open();
    return ok;
}

namespace {

bool Leeren(quill::TQuillTable& table)
{
    try {
        table.Close();
        table.EmptyTable();
        return true;
    } catch (const std::exception& e) {
        Fehlerlog(std::string("EmptyTable: ") + e.what());
        return false;
    }
}

} // namespace

bool TDMPRV::DeleteFreiData(const std::string& schussID, const std::string& merkmalbez)
{
    quill::TQuillTable* tabellen[] = {&frei_zuendungen, &frei_messwerte, &frei_merkmale, &USCAR_Messwerte};
    for (quill::TQuillTable* t : tabellen)
        t->Close();
    bool ok = true;
    if (schussID.empty() && merkmalbez.empty()) {
        for (quill::TQuillTable* t : tabellen)
            ok = Leeren(*t) && ok;
        SchussCache().VergessenFrei({});
    }
    if (!merkmalbez.empty()) {
        const std::vector<std::pair<const char*, TSQLWert>> wert {{"Merkmalbez", merkmalbez}};
        ok = FuehreAus({"delete from frei_merkmale", "where merkmalbez =:Merkmalbez"}, wert);
        ok = FuehreAus({"delete from frei_messwerte", "where merkmalbez =:Merkmalbez"}, wert) && ok;
        ok = FuehreAus({"delete from Uscar_messwerte", "where merkmalbez=:Merkmalbez"}, wert) && ok;
    }
    if (!schussID.empty()) {
        const std::vector<std::pair<const char*, TSQLWert>> wert {{"SchussID", schussID}};
        ok = FuehreAus({"delete from frei_zuendungen", "where schussid=:SchussID"}, wert) && ok;
        ok = FuehreAus({"delete from Uscar_messwerte", "where schussid=:SchussID"}, wert) && ok;
        SchussCache().VergessenFrei(schussID);
    }
    for (quill::TQuillTable* t : {&frei_merkmale, &frei_zuendungen, &frei_messwerte, &USCAR_Messwerte})
        t->Open();
    return ok;
}

bool TDMPRV::DeleteFreiSchuss(const std::string& schussID)
{
    quill::TQuillTable* tabellen[] = {&frei_zuendungen, &frei_messwerte, &USCAR_Messwerte};
    for (quill::TQuillTable* t : tabellen)
        t->Close();
    bool ok = true;
    if (schussID.empty())
        for (quill::TQuillTable* t : tabellen)
            ok = Leeren(*t) && ok;
    else
        for (const char* zeile : {"delete from frei_zuendungen", "delete from frei_messwerte", "delete from Uscar_messwerte"})
            ok = FuehreAus({zeile, "where schussid=:SchussID"}, {{"SchussID", schussID}}) && ok;
    SchussCache().VergessenFrei(schussID);
    for (quill::TQuillTable* t : tabellen)
        t->Open();
    return ok;
}

bool TDMPRV::DeleteFreiMesswerte(const std::string& schussID)
{
    frei_messwerte.Close();
    const bool ok = schussID.empty()
        ? Leeren(frei_messwerte)
        : FuehreAus({"delete from frei_messwerte", "where schussid=:SchussID"}, {{"SchussID", schussID}});
    frei_messwerte.Open();
    return ok;
}

bool TDMPRV::ClearUSCARMesswerte()
{
    const bool ok = Leeren(USCAR_Messwerte);
    USCAR_Messwerte.Open();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Compact and repair

namespace {

// Runs a maintenance operation of the closed database under the hourglass; its report, or its
// error, is shown when it fails: `was` says in German what failed, the engine's text follows,
// and the message stays until the operator closes it. The report of a run that succeeded goes
// to bericht, when asked for. The hosted screen is left first: it loses its tables (the main
// window enters it again). The progress window closes when the operation ends, also when it
// fails before it reports its end: it would stand over the message that says why.
bool Wartung(TDMPRV& dm, std::string_view was, const std::function<bool(std::string& log)>& operation,
    std::string* bericht = nullptr)
{
    vxlib::SetScreenCursor(vxlib::crHourGlass);
    bool ok = false;
    std::string log;
    std::string fehler;
    try {
        const vxlib::TProgressScope fortschritt;
        MainLeaveframe();
        dm.CloseAllTables();
        ok = operation(log);
        if (!ok)
            fehler = log;
        else if (bericht != nullptr)
            *bericht += log;
    } catch (const std::exception& e) {
        fehler = e.what();
    }
    if (!ok) {
        std::string text(was);
        if (!fehler.empty())
            text += "<BR>" + platform::StringReplace(fehler, "\r\n", "<BR>", platform::rfReplaceAll);
        vxlib::MsgError(text, 0, true);
    }
    vxlib::SetScreenCursor(vxlib::crDefault);
    return ok;
}

constexpr std::string_view NichtGeprueft = "Die Datenbank konnte nicht geprüft und repariert werden.";
constexpr std::string_view NichtGepackt = "Die Datenbank konnte nicht gepackt werden.";

std::string Kilobytes(std::int64_t bytes)
{
    return std::to_string((std::max<std::int64_t>(bytes, 0) + 1023) / 1024) + " kB";
}

} // namespace

bool TDMPRV::Compact()
{
    return Wartung(*this, NichtGepackt, [this](std::string& log) { return PRV_DB.CompactDatabase(log); });
}

bool TDMPRV::CheckAndRepair()
{
    return Wartung(*this, NichtGeprueft, [this](std::string& log) { return PRV_DB.RepairDatabase(log, false); });
}

bool TDMPRV::DBCheckAndPack()
{
    const std::string datei = PRV_DB.DatabaseFileName();
    const std::int64_t vorher = platform::GetFileSize(datei);
    std::string bericht;
    // Named as its menu item shows it ("&&" there is one "&"); the message window shows every
    // character as it is.
    const std::string abgebrochen = "DB Check & Pack abgebrochen<BR>";
    const bool ok = Wartung(*this, abgebrochen + std::string(NichtGeprueft),
                        [this](std::string& log) { return PRV_DB.RepairDatabase(log, false); }, &bericht)
        && Wartung(*this, abgebrochen + std::string(NichtGepackt),
            [this](std::string& log) { return PRV_DB.CompactDatabase(log); }, &bericht);
    if (!ok)
        return false;
    std::string text = "DB Check & Pack beendet<BR>Datenbank geprüft und gepackt: " + Kilobytes(vorher)
        + " vorher, " + Kilobytes(platform::GetFileSize(datei)) + " jetzt";
    if (bericht.empty()) {
        vxlib::MsgInfo(text);
        return true;
    }
    // What the repair left out or found damaged stays on screen until the operator goes on.
    bericht = platform::StringReplace(bericht, "\r\n", "<BR>", platform::rfReplaceAll);
    vxlib::MsgError(text + "<BR>" + bericht, 0, true);
    return true;
}

void TDMPRV::PRV_DBProgress(double percent, quill::TobProgressProcess process)
{
    const char* text = "";
    switch (process) {
    case quill::obppImport: text = "DB Datenimport"; break;
    case quill::obppExport: text = "DB Datenexport"; break;
    case quill::obppRestructure: text = "Restrukturieren"; break;
    case quill::obppRepair: text = "Table Repair"; break;
    case quill::obppChangeCompression: text = "Change compression"; break;
    case quill::obppCompactDB: text = "DB Compact"; break;
    case quill::obppRepairDB: text = "DB Check and Repair"; break;
    case quill::obppAddingRecords: text = "neuer Satz"; break;
    default: break;
    }
    if (percent > 99)
        vxlib::ProgressClose();
    else
        vxlib::ProgressShow(text, static_cast<int>(std::lround(percent)), false);
}

// ---------------------------------------------------------------------------------------------
// Plan to order

namespace {

TLadungsverstaerker Verstaerker(platform::TDataSet& auftrag, platform::TDataSet& plan, int n)
{
    const std::string lv = "LV" + std::to_string(n) + "_";
    TLadungsverstaerker v;
    v.Aktiv = vxlib::IsTrueWord(auftrag.FieldByName(lv + "aktiv").AsString());
    v.TS = auftrag.FieldByName(lv + "TS").AsString();
    v.MU = auftrag.FieldByName(lv + "MU").AsString();
    v.LP = auftrag.FieldByName(lv + "LP").AsInteger();
    v.Konfig = plan.FieldByName(lv + "Konfig").AsString();
    return v;
}

} // namespace

void TDMPRV::CreateAuftragFromPlan()
{
    // The plan's settings and the texts composed from them go into the row in one post. A text
    // the row cannot hold whole refuses the whole copy before anything is stored (the caller
    // cancels the row): cut, it would name no report or only half the amplifiers.
    vxlib::CopyRecord(PP_, PA_, false, false);
    const TLadungsverstaerker lv1 = Verstaerker(PA_, PP_, 1);
    const TLadungsverstaerker lv2 = Verstaerker(PA_, PP_, 2);
    PA_.FieldByName("Status").SetAsInteger(0);
    SetzeText(PA_.FieldByName("GeraeteTyp"), Geraetetyp);
    SetzeText(PA_.FieldByName("Anzuendung"),
        AnzuendungText(PA_.FieldByName("Zuendstrom").DisplayText(), PA_.FieldByName("Impulsdauer").DisplayText(),
            PA_.FieldByName("FTestRampe").AsFloat(), PA_.FieldByName("FTestRampe").DisplayText()));
    SetzeText(PA_.FieldByName("Messwandler"), MesswandlerText(lv1, lv2));
    SetzeText(PA_.FieldByName("Cal_Faktor"), CalFaktorText(lv1, lv2));
    SetzeText(PA_.FieldByName("Filter"), FilterText(lv1, lv2));
    PA_.FieldByName("Erstelldatum").SetAsDateTime(platform::Date());
    // Stored as the order form stores a chosen template: in the reports folder by its name.
    SetzeText(PA_.FieldByName("Standardreport"), StandardreportWert(StdReportAuswertungAuftrag));
    PA_.Post();
    AktPakey = PA_.FieldByName("Pakey").AsInteger();
    DeleteAuftragMerkmale(AktPakey);
    Oeffnen(ppmerk_);
    Oeffnen(PaMerk_);
    PaMerk_.DisableControls();
    ppmerk_.DisableControls();
    try {
        for (ppmerk_.First(); !ppmerk_.Eof(); ppmerk_.Next())
            vxlib::CopyRecord(ppmerk_, PaMerk_, true, true);
    } catch (...) {
        PaMerk_.EnableControls();
        ppmerk_.EnableControls();
        throw;
    }
    PaMerk_.EnableControls();
    ppmerk_.EnableControls();
    ppmerk_.Close();
    PaMerk_.Close();
}

void TDMPRV::CopyPlanMerkmale()
{
    quill::TQuillTable ziel;
    Verbinde(ziel, "", "pp_merkmale");
    Oeffnen(ppmerk_);
    ziel.Open();
    for (ppmerk_.First(); !ppmerk_.Eof(); ppmerk_.Next()) {
        vxlib::CopyRecord(ppmerk_, ziel, false, true);
        ziel.FieldByName("Ppkey").SetAsInteger(AktPPKey);
    }
    ppmerk_.Close();
    if (ziel.State() == platform::dsInsert)
        ziel.Post();
    ziel.Close();
}

int TDMPRV::TitelAnzahl(const quill::TQuillTable& tabelle, const std::string& titel)
{
    quill::TQuillTable t;
    Verbinde(t, "", tabelle.TableName().c_str());
    t.SetReadOnly(true);
    t.Open();
    int anzahl = 0;
    for (t.First(); !t.Eof(); t.Next())
        if (TitelGleich(t.FieldByName("Title").AsString(), titel))
            ++anzahl;
    t.Close();
    return anzahl;
}

bool TDMPRV::PlanAufsuchen(const std::string& text, int& grund)
{
    std::vector<std::string> texte;
    std::vector<std::int32_t> keys;
    {
        quill::TQuillTable t;
        Verbinde(t, "", "pp_plaene");
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            texte.push_back(MakeVersionString(t.FieldByName("PruefplanID").AsString(), t.FieldByName("VersionID").AsString()));
            keys.push_back(t.FieldByName("PPKey").AsInteger());
        }
        t.Close();
    }
    const int i = PlanWaehlen(texte, text);
    grund = i < 0 ? i : 0;
    if (i < 0)
        return false;
    Oeffnen(PP_);
    if (PP_.Locate("PPKey", Variant(keys[static_cast<std::size_t>(i)]), {}))
        return true;
    grund = KeinPlan;
    return false;
}

bool TDMPRV::GetExternSource(const std::string& title, std::string& fullrange, std::int32_t& adcSense)
{
    Oeffnen(EX);
    if (!EX.Locate("Title", Variant(title), {}))
        return false;
    // The range is the value taken toward zero; one that no integer holds names no range.
    const double sense = std::trunc(EX.FieldByName("ADCSense").AsFloat());
    if (!(sense >= std::numeric_limits<std::int32_t>::min() && sense <= std::numeric_limits<std::int32_t>::max()))
        throw platform::EConvertError("Externe Quelle " + title + ": ADCSense " + EX.FieldByName("ADCSense").AsString()
            + " ist kein gültiger Messbereich");
    fullrange = EX.FieldByName("Fullrange").AsString();
    adcSense = static_cast<std::int32_t>(sense);
    return true;
}

bool TDMPRV::LoadKennfeld(const std::string& title, platform::TCurveSeries& serieOT, platform::TCurveSeries& serieUT)
{
    if (title.empty())
        return false;
    Oeffnen(KF);
    return KennfeldLaden(KF, title, serieOT, serieUT);
}

bool IstSchluesselverletzung(const std::exception& e)
{
    return dynamic_cast<const platform::EDatabaseError*>(&e) != nullptr
        && std::string_view(e.what()).find("key violation") != std::string_view::npos;
}

bool KurvenGelesen(platform::TDataSet& zeile, const TSchuss* geladen)
{
    if (geladen == nullptr)
        return false;
    for (int n = 1; n <= KanalAnzahl; ++n) {
        const TSchussKanal& k = geladen->Kanal(n);
        const std::string kanal = std::to_string(n);
        if (!(k.Aktiv && k.Count() > 0) && vxlib::IsTrueWord(zeile.FieldByName("Aktiv" + kanal).AsString())
            && zeile.FieldByName("Anz" + kanal).AsInteger() > 0)
            return false;
    }
    return true;
}

std::string NichtGeladenText(std::size_t anzahl, const std::string& schuesse)
{
    return anzahl == 1 ? "Schuss " + schuesse + " konnte nicht geladen werden"
                       : "Schüsse " + schuesse + " konnten nicht geladen werden";
}

std::string MerkmalnrVergeben(const std::string& nummer)
{
    return "Die Merkmal-Nr. " + nummer + " ist in diesem Prüfplan schon vergeben.";
}

QImage TDMPRV::PlanKennfeldBild(double breiteMm, double hoeheMm)
{
    platform::TCurveChart chart;
    chart.SetZoomEnabled(false);
    chart.BottomAxis().SetTitle("ms");
    chart.LeftAxis().SetTitle("bar");
    platform::TCurveSeries& ot = chart.AddSeries("OT", QColor::fromRgb(KennfeldFarbe));
    platform::TCurveSeries& ut = chart.AddSeries("UT", QColor::fromRgb(KennfeldFarbe));
    if (!PP_.Active() || PP_.IsEmpty() || !LoadKennfeld(PP_.FieldByName("Kennfeld_title").AsString(), ot, ut)) {
        QImage leer(1, 1, QImage::Format_ARGB32);
        leer.fill(Qt::transparent);
        return leer;
    }
    chart.FitAutomaticAxes();
    return vxlib::PrintedChart(chart, breiteMm, hoeheMm);
}

void KennfeldPunkteSetzen(platform::TCurveSeries& serie, const std::vector<TKennfeldPunkt>& punkte)
{
    std::vector<double> x, y;
    x.reserve(punkte.size());
    y.reserve(punkte.size());
    for (const TKennfeldPunkt& p : punkte) {
        x.push_back(p.X);
        y.push_back(p.Y);
    }
    serie.SetData(x, y);
}

bool KennfeldLaden(platform::TDataSet& kf, const std::string& title, platform::TCurveSeries& serieOT,
    platform::TCurveSeries& serieUT)
{
    if (title.empty() || !kf.Active() || !kf.Locate("Title", Variant(title), {}))
        return false;
    std::vector<TKennfeldPunkt> ot, ut;
    if (!ParseKennfeld(kf.FieldByName("Daten").AsString(), ot, ut))
        return false;
    const auto linie = [&title](platform::TCurveSeries& serie, const char* endung, const std::vector<TKennfeldPunkt>& punkte) {
        serie.SetTitle(title + endung);
        serie.SetColor(QColor::fromRgb(KennfeldFarbe));
        KennfeldPunkteSetzen(serie, punkte);
    };
    linie(serieOT, "_OT", ot);
    linie(serieUT, "_UT", ut);
    return true;
}

void TDMPRV::ConfirmPostOrCancel(platform::TDataSet& dataSet)
{
    if (dataSet.State() != platform::dsEdit && dataSet.State() != platform::dsInsert)
        return;
    platform::TPromptRequest frage;
    frage.Kind = platform::TPromptKind::Warning;
    frage.Caption = "Achtung : Datenänderung";
    frage.Text = "Änderungen übernehmen";
    if (platform::PromptService().Prompt(frage).Result == platform::mrYes)
        dataSet.Post();
    else
        dataSet.Cancel();
}

} // namespace prv
