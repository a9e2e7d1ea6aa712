#pragma once
// The station's data module: the database PRV_DB with its seventeen tables, the order cursors
// of reports and export, and the operations the screens call to load and store shots, evaluate
// characteristics, write the order snapshots and maintain the data (export, backup, delete,
// compact, repair). One instance, DMPRV, lives from start-up to the end of the program; all of
// it runs on the user-interface thread.
//
// The database file must exist, hold every table of the schema and be free of other programs:
// a missing file or table, a field or index that differs from the schema so that a store would
// change a value or fail (SchemaAbweichungen: a missing index is refused, never built), a file
// in use, or a volume without room for the file's journal, stops the start (EDatenbankFehler
// saying which, with table and field or index); the module never creates an empty database.
//
// Storing a shot keeps its row and its curve files in step: a shot stored over an earlier one
// is, after any crash or power cut, wholly the earlier or wholly the new version (row, curve
// files, snapshots). The files go through the steps of TKurvenSpeicherung (uKurvendatei.h)
// around the post of the row; a store that a crash broke off is finished or taken back when the
// module starts and before the order's folder is written again, and the leftovers of stores
// that never began are removed then.
#include <QImage>

#include <array>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/core/uSchuss.h"
#include "app/core/uTabellenregeln.h"
#include "db/sql/QTblQuery.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "lib/vxlib_fr4.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/Exceptions.h"

namespace platform {
class TCurveSeries;
}

namespace prv {

// The station database is missing, lacks a table, another program has it open, or its volume
// is full: the message says which.
class EDatenbankFehler : public platform::Exception {
public:
    using Exception::Exception;
};

// Shows the folder-selection dialog (caption, starting folder) and returns the folder chosen,
// or "" when cancelled. The GUI installs it; without it every selection is cancelled.
using TOrdnerWahl = std::function<std::string(const std::string& caption, const std::string& start)>;
extern TOrdnerWahl OrdnerWahlHook;

// The key of the current order and of the current (or newly created) plan.
extern std::int32_t AktPakey;
extern std::int32_t AktPPKey;
// The folder the last order export wrote into: empty at start, from the start of each export
// until its folder is made, and after an export that was cancelled or refused.
extern std::string LetzterExportOrdner;

// Where an evaluation puts the characteristics' values: into the shot's value rows (a stored
// shot), or only where the testing screen shows them (MWTemp): a shot not yet accepted may
// carry the number of a stored shot, whose value rows it must never change.
enum class TMerkmalAusgabe { Messwerte, NurAnzeige };

class TDMPRV {
public:
    // Opens the database named by Path/PRVDatabaseFilename (default <Datapath>/PRV450.qdb).
    // Raises EDatenbankFehler when the file or a schema table is missing, when a table differs
    // from the schema, when another program has the file open, or when its volume is full.
    TDMPRV();
    ~TDMPRV();
    TDMPRV(const TDMPRV&) = delete;
    TDMPRV& operator=(const TDMPRV&) = delete;

    // --- Components
    quill::TQuillDatabase PRV_DB;
    quill::TQuillTable PA_, PP_, LV, TR, ZG, EX, KF, Fo, ppmerk_, PaMerk_, PA_Zuendungen, PA_Messwerte;
    quill::TQuillTable frei_zuendungen, frei_messwerte, frei_merkmale, USCAR_Messwerte, USCAR_Merkmale;
    // The statement query of the module's deletes and updates, and the order queries of reports
    // and export (OpenAuftragQueries): the order, its valid shots by number, its valid values
    // by shot and characteristic number, its characteristics by number.
    quill::TQuillQuery Q, QPa, QPazuendungen, QPamesswerte, QPaMerk;
    // The module's dataset components: every table and query above, in the order they are
    // named; the reports see each under its name.
    vxlib::TReportDataModule Komponenten;
    platform::TDataSource DSpp, dsppmerk, dslv, dstr, dszg, dsex, dskf, dsfo, DSPA, DSPa_Merk, DSPA_Zuendungen,
        DsPA_Messwerte, DSFreizuendungen, DSFreiMesswerte, DSUSCARMerkmale;

    // Set by the plan list while it copies a plan, and while characteristics are inserted by
    // drag and drop (no defaults for new rows; post errors of characteristics not shown).
    bool NoPlanDefaults = false;
    bool NoMerkmalDefaults = false;

    const std::string& DatabaseFileName() const { return FDatabaseFile; }

    void CloseAllTables();
    // Opens the four order queries on the order's rows (the key is their parameter "Pakey").
    void OpenAuftragQueries(std::int32_t pakey);

    // --- Shots
    // The shot of an order from the cache, or built from the current Pa_Zuendungen row when it
    // holds that shot number (nullptr otherwise) and its curve files in <Datapath>/<ident>.
    TSchussPtr LoadSchuss(const std::string& auftragsID, std::int32_t pakey, std::int32_t schussNr, bool& unvollstaendig);
    // A free-evaluation shot from the cache, or from its frei_zuendungen row (nullptr when none).
    // `unvollstaendig` is set when a curve the row names as recorded could not be read (its
    // file gone with the order's data, say): the shot's values are not to be computed from it.
    TSchussPtr LoadFreiSchuss(const std::string& schussID, bool& unvollstaendig);
    TSchussPtr LoadFreiSchuss(const std::string& schussID);
    // Stores the shot of the order: its Pa_Zuendungen row, its curve files and the snapshots
    // Zuendungen.ini, Auftrag.ini and Merkmale.ini. False, with nothing changed, when the order
    // is missing, the shot number has no curve file name (above 9999), the existing shot may
    // not be overwritten, or the curve files, the row or a snapshot cannot be written (a file
    // that is not a regular file or link in a snapshot's place is refused). `abgelehnt` (when given) tells the
    // operator's "no" to overwriting from the failures.
    // With `zaehlen` (the testing screen's accept) the order row takes the shot in the same
    // store, before Auftrag.ini is written (AuftragNachSchuss): an order row that cannot be
    // posted stores nothing. Its commit follows the shot's; when only that fails, the shot is
    // stored, a note says that the order's data are not, and the result is true.
    bool StoreSchuss(const std::string& ordner, std::int32_t pakey, const TSchuss& shot, bool overwrite, bool& inserted,
        bool* abgelehnt = nullptr, bool zaehlen = false);
    // Writes Auftrag.ini, Zuendungen.ini, Messwerte.ini and Merkmale.ini of the current order
    // into the folder. False when one could not be written (the status says so).
    bool SaveAuftragIni(const std::string& ordner);
    // Sets Valid of the shot and of its values; a loaded copy of the shot leaves the cache.
    // False when it could not be stored or no row of the shot was there.
    bool SetSchussValid(std::int32_t pakey, std::int32_t schussNr, bool valid);
    // Finishes a store that a crash broke off in the folder (its marker): the new version when
    // the shot's row holds it, the earlier one otherwise; then the order's snapshots are
    // written again. False when there was nothing to do or it failed (logged).
    bool SchussSpeicherungVollenden(const std::string& ordner);

    // --- Characteristics
    // Evaluates every characteristic of the current order on the shot: each last value goes to
    // the characteristic's MWTemp, and with TMerkmalAusgabe::Messwerte each value into the
    // shot's row of Pa_Messwerte (`geaendert` set when a row was added, deleted or its value changed).
    // A value row that cannot be stored or committed raises, after every characteristic was
    // evaluated; a formula that does not evaluate only shows in the status line.
    void EvaluateMerkmale(
        const TSchussPtr& shot, bool& geaendert, TMerkmalAusgabe ausgabe = TMerkmalAusgabe::Messwerte);
    void CompleteFreiMesswerte();

    // --- Maintenance
    // Asks for the folder (starting in <Pfad>/<ident> when that exists, else in <Pfad>) and
    // exports the order into it; LetzterExportOrdner names the folder it wrote into. `weitere`
    // writes a screen's own files into that folder as part of the export, adding what it left
    // out. Once everything is written, a note names every file left out and why, and
    // "Datenexport beendet" follows when the operator has closed it.
    using TWeitereExportDateien = std::function<void(const std::string& ordner, std::vector<std::string>& nichtExportiert)>;
    void ExportAuftrag(std::int32_t pakey, const TWeitereExportDateien& weitere = {});
    // Backup into a folder the user chooses; says what it did, or what it could not copy. Every
    // order gets its folder <SavePath>/<ident>, also one without a data folder.
    // `beimBeenden`: at the end of the program a backup that was cancelled or failed asks
    // whether to end without one (no: the folder is asked for again). True when it was made.
    bool Datensicherung(bool beimBeenden = false);
    // The backup into `ziel`: the names it could not copy go to `fehler`; `dateien` counts
    // the files copied.
    bool DatensicherungNach(const std::string& ziel, std::vector<std::string>& fehler, int* dateien = nullptr);
    // The order's shots, values and characteristics (and with `deleteOrder` its row), and its
    // folder when that lies directly in the data folder. The order's loaded shots are dropped,
    // and AktPakey is 0 when it named the order. With `deleteOrder` the row goes first: when it
    // cannot be deleted, nothing is, and platform::Exception says so.
    void DeleteAuftragData(std::int32_t pakey, const std::string& ordner, bool deleteOrder);
    // Whether PA_auftraege holds the order; true also when that cannot be read.
    bool AuftragVorhanden(std::int32_t pakey);
    // The values of the order's shot; shot number 0 stands for every shot of the order.
    bool DeleteMesswerte(std::int32_t pakey, std::int32_t schussNr);
    // The values of exactly that shot, a shot numbered 0 too; geloescht tells whether rows went.
    bool DeleteSchussMesswerte(std::int32_t pakey, std::int32_t schussNr, bool& geloescht);
    bool DeleteAuftragMerkmale(std::int32_t pakey);
    bool DeleteFreiData(const std::string& schussID, const std::string& merkmalbez);
    bool DeleteFreiSchuss(const std::string& schussID);
    bool DeleteFreiMesswerte(const std::string& schussID);
    bool ClearUSCARMesswerte();
    // A failed compaction or repair is said in a message that stays until the operator closes
    // it: what failed, in German, then the engine's text.
    bool Compact();
    bool CheckAndRepair();
    // "DB Check && Pack": repairs the database, then compacts it, and says what it did: the
    // sizes before and after, and what the repair reported (files it left out are named, and
    // the old database is then kept beside it); on failure "DB Check & Pack abgebrochen" with
    // the step that failed and the engine's text, in a message that stays.
    bool DBCheckAndPack();
    void PRV_DBProgress(double percent, quill::TobProgressProcess process);

    // --- Table rules and plan-to-order copy
    // Fills the order row being inserted or edited from the current plan and posts it, then
    // copies the plan's characteristics. A text composed for the row that its field cannot hold
    // whole raises before the post, naming the field; the row is then left to the caller.
    void CreateAuftragFromPlan();
    void CopyPlanMerkmale();
    bool GetExternSource(const std::string& title, std::string& fullrange, std::int32_t& adcSense);
    // Loads the characteristic map `title` of Setup_KF into two line series (KennfeldLaden).
    bool LoadKennfeld(const std::string& title, platform::TCurveSeries& serieOT, platform::TCurveSeries& serieUT);
    // The current plan's map as the reports show it (their picture PlanKennfeldBildName) in a
    // box of that size (millimetres): its two lines in a chart with the axes "ms" and "bar"; an
    // empty, clear picture when the plan has no map that loads.
    QImage PlanKennfeldBild(double breiteMm, double hoeheMm);
    // Asks whether a changed row is to be posted ("Änderungen übernehmen").
    static void ConfirmPostOrCancel(platform::TDataSet& dataSet);
    // How many stored rows of the table (a set-up table or Setup_KF) have a Title that
    // TitelGleich finds equal to `titel`; read through a cursor of its own, so that the table's
    // pending edit stays as it is.
    static int TitelAnzahl(const quill::TQuillTable& tabelle, const std::string& titel);
    // Puts PP_ on the plan the order form's text "<PruefplanID> Version: <VersionID>" names
    // (PlanWaehlen over every plan's MakeVersionString) and returns true; KeinPlan or
    // PlanMehrdeutig in `grund` and PP_ where it stood when it names none or several alike.
    bool PlanAufsuchen(const std::string& text, int& grund);

private:
    // A table of the module: named, on the database, and one of its components.
    void Komponente(quill::TQuillTable& table, const char* name, const char* tableName);
    void SetupTables();
    void SetupEvents();
    // Raises EDatenbankFehler naming what differs from the schema (at most ten lines), the
    // database closed; narrower texts count with `schmaleTexte`.
    void SchemaPruefen(bool schmaleTexte);
    static void Oeffnen(quill::TQuillTable& table);
    // ExportAuftrag's work, while the main window holds its commands off.
    void AuftragExportieren(std::int32_t pakey, const TWeitereExportDateien& weitere);
    // Runs a before-post check unless one is running already.
    void Pruefe(const std::function<void()>& pruefung);
    // Runs one statement through Q, its lines joined, every value as a parameter of that name
    // (never part of the text). False when it fails (the error goes to the log).
    using TSQLWert = std::variant<std::int32_t, std::string>;
    bool FuehreAus(std::initializer_list<const char*> zeilen, const std::vector<std::pair<const char*, TSQLWert>>& werte);
    bool LocateAuftrag(std::int32_t pakey);
    // The PruefauftragsID of the order with that key; nothing when there is none (or it cannot
    // be read).
    std::optional<std::string> AuftragsID(std::int32_t pakey);
    // The same; raises when it cannot be read.
    std::optional<std::string> LiesAuftragsID(std::int32_t pakey);
    // Before the order folder is written: a broken-off store finished, leftovers removed (once
    // per folder and run).
    void AuftragsordnerAufraeumen(const std::string& ordner);
    // How Zuendungen.ini is put back as it was when the store it was written for is taken back.
    struct TZuendungenRueckweg {
        std::string Ordner;
        std::string Datei; // the file written ("": none)
        std::int64_t Laenge = -1; // a record was appended: the length before
        std::string Alt; // written whole: the earlier file under a second name ("": there was none)
    };
    // The current order row (PA_, on the order `pakey`) after a shot stored into it, posted: a new
    // shot counts (the first one also sets ErstePruefung; the count stays at its field's
    // largest value), LetztePruefung is the shot's time and the order is released (Status 0).
    void AuftragNachSchuss(std::int32_t pakey, bool neu, double zeitpunkt);
    // Zuendungen.ini, Auftrag.ini and Merkmale.ini of the current order; false when one could
    // not be written (logged). `neuerSchuss`: the number of a shot just inserted (0: none),
    // whose record is appended to Zuendungen.ini when it comes after every shot that file
    // holds, the file is still as this run wrote it and the table's change count before the
    // insert (`aenderungenVorher`) is the one after that write. With `rueckweg` the earlier
    // Zuendungen.ini is kept until ZuendungenZuruecknehmen or ZuendungenBehalten.
    bool SchreibeSchussSnapshots(const std::string& ordner, std::int32_t neuerSchuss = 0,
        std::int32_t aenderungenVorher = -1, TZuendungenRueckweg* rueckweg = nullptr);
    bool ZuendungAnhaengen(const std::string& ordner, std::int32_t schussNr, std::int32_t aenderungenVorher,
        TZuendungenRueckweg* rueckweg);
    bool ZuendungenSchreiben(const std::string& ordner, TZuendungenRueckweg* rueckweg = nullptr);
    void ZuendungenZuruecknehmen(const TZuendungenRueckweg& rueckweg) noexcept;
    static void ZuendungenBehalten(const TZuendungenRueckweg& rueckweg) noexcept;
    // The change count of the shot table (every post and delete of any dataset or statement
    // counts); -1 when it is closed.
    std::int32_t ZuendungenAenderungen() const;

    std::string FDatabaseFile;
    bool FPruefungAktiv = false; // re-entry flag of the before-post checks
    std::set<std::string> FAufgeraeumt; // order folders cleared of leftovers in this run
    // Zuendungen.ini per order folder as this run last wrote it: its name, a fingerprint of the
    // file (device, inode, size, modification time), the shot table's change count then, its
    // records and its last shot number. A store appends the next shot's record to it, so that a
    // store costs the same however many shots the order holds; whatever else changed the file or
    // the table (a shot made invalid, a store into another order) makes the next store write it
    // whole. A record cut short by a crash is written whole when the broken-off store is
    // finished (its marker is still there while the record is appended).
    struct TZuendungenStand {
        std::string Datei;
        std::array<std::int64_t, 4> Abdruck {};
        std::int32_t Aenderungen = -1;
        int Zeilen = 0;
        std::int32_t LetzterSchuss = 0;
    };
    std::map<std::string, TZuendungenStand> FZuendungen;
};

// The data module of the running program (nullptr before start-up and after its end).
extern TDMPRV* DMPRV;

// Every screen draws a characteristic map through this: the map `title` of the open map table
// `kf` (Title, Daten), located exactly, goes into two line series: its upper line (x, OT) into
// `serieOT`, titled "<title>_OT", its lower line (x, UT) into `serieUT`, titled "<title>_UT",
// both lime; lines that do not convert are skipped. False, with both series as they were, for
// an empty title, a missing map or one without lines.
bool KennfeldLaden(platform::TDataSet& kf, const std::string& title, platform::TCurveSeries& serieOT,
    platform::TCurveSeries& serieUT);
// True when the error is the key violation of a unique index.
bool IstSchluesselverletzung(const std::exception& e);
// What the operator is told when a plan's characteristic takes a number the plan has already.
std::string MerkmalnrVergeben(const std::string& nummer);

// Every channel that the shot's row (Pa_Zuendungen or frei_zuendungen) names as recorded with
// samples was read with them: only then are the shot's values computed. A channel the row holds
// as active with no sample (the recorder stores the channels of a scope that recorded nothing
// so, and writes no curve file for them) has no curve to lose; the shot is computed from its
// other channels. False for no shot.
bool KurvenGelesen(platform::TDataSet& zeile, const TSchuss* geladen);
// What the operator is told of shots whose curves could not be read: "Schuss <schuesse>
// konnte nicht geladen werden" for one, the plural for more (`schuesse` lists them).
std::string NichtGeladenText(std::size_t anzahl, const std::string& schuesse);

// The name of the current plan's map picture in report templates.
inline constexpr const char* PlanKennfeldBildName = "PP_Kennfeld";
// The colour of both map lines (lime).
inline constexpr std::uint32_t KennfeldFarbe = 0x00FF00;
// Replaces the series' points by the map points.
void KennfeldPunkteSetzen(platform::TCurveSeries& serie, const std::vector<TKennfeldPunkt>& punkte);

} // namespace prv
