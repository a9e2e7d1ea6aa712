#include "app/evaluation/uArchivierung.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <QScopedValueRollback>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenexport.h"
#include "app/core/uKurvendatei.h"
#include "app/evaluation/uFoNeuerAuftrag.h"
#include "db/storage/QSFSFileCtrl.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_FIL.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Progress.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Volume.h"

namespace prv {

namespace {

// The file `name` in the folder, found without regard to case; the name as given when none.
std::string Datei(const std::string& ordner, const std::string& name)
{
    return platform::ResolvePathIgnoreCase(platform::JoinPath(ordner, name));
}

bool DateiDa(const std::string& ordner, const std::string& name) { return platform::FileExists(Datei(ordner, name)); }

std::string Zeile(int n) { return "Zeile " + platform::IntToStr(n) + ": "; }

// The size of the file a copy reads (through a link); -1 when there is none.
std::int64_t DateiGroesse(const std::string& pfad)
{
    struct stat st { };
    return ::stat(pfad.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// The ending of the second name a file keeps while a copy replaces it ("~….vorher").
constexpr std::string_view VorherEndung = ".vorher";

// What an archive copy broken off left behind: a temporary copy ("~….kopie") or the second
// name of a file it replaced ("~….vorher").
bool IstKopieRest(std::string_view name)
{
    if (name.size() < 2 || name.front() != '~')
        return false;
    for (const std::string_view endung : {std::string_view(".kopie"), VorherEndung})
        if (name.size() > endung.size() + 1 && name.substr(name.size() - endung.size()) == endung)
            return true;
    return false;
}

// A second name for the file in its folder ("~….vorher"), the same file where the file
// system allows, else a copy; empty with the reason when neither could be made.
std::string VorherigeFassung(const std::string& datei, std::string& grund)
{
    std::string zweiter;
    try {
        zweiter = platform::CreateTempFile(platform::ExtractFileDir(datei), "~", std::string(VorherEndung));
    } catch (const std::exception& e) {
        grund = e.what();
        return {};
    }
    platform::DeleteFile(zweiter);
    if (::link(datei.c_str(), zweiter.c_str()) == 0 || platform::CopyFile(datei, zweiter, false))
        return zweiter;
    grund = platform::SysErrorMessage(errno);
    platform::DeleteFile(zweiter);
    return {};
}

// The insert events of a table switched off while a row is tried, so that trying changes
// nothing (no defaults read or written).
class TOhneEreignisse {
public:
    explicit TOhneEreignisse(platform::TDataSet& table)
        : FTable(table)
        , FBeforeInsert(std::move(table.BeforeInsert))
        , FAfterInsert(std::move(table.AfterInsert))
        , FOnNewRecord(std::move(table.OnNewRecord))
    {
        table.BeforeInsert = nullptr;
        table.AfterInsert = nullptr;
        table.OnNewRecord = nullptr;
        table.DisableControls();
    }
    ~TOhneEreignisse()
    {
        if (FTable.State() == platform::dsInsert)
            FTable.Cancel();
        FTable.BeforeInsert = std::move(FBeforeInsert);
        FTable.AfterInsert = std::move(FAfterInsert);
        FTable.OnNewRecord = std::move(FOnNewRecord);
        FTable.EnableControls();
    }
    TOhneEreignisse(const TOhneEreignisse&) = delete;
    TOhneEreignisse& operator=(const TOhneEreignisse&) = delete;

private:
    platform::TDataSet& FTable;
    platform::TDataSetNotifyEvent FBeforeInsert, FAfterInsert, FOnNewRecord;
};

// A value (Windows-1252) as the snapshot reader gives it: trimmed, one pair of enclosing double
// or single quotes removed, cut after the characters the reader takes.
std::string LeseWert(std::string_view roh)
{
    std::string wert = platform::Trim(roh);
    if (wert.size() >= 2 && (wert.front() == '"' || wert.front() == '\'') && wert.back() == wert.front())
        wert = wert.substr(1, wert.size() - 2);
    if (wert.size() > static_cast<std::size_t>(vxlib::SnapshotValueLimit))
        wert.resize(static_cast<std::size_t>(vxlib::SnapshotValueLimit));
    return wert;
}

struct TSnapshotFeld {
    std::string Name;
    std::string Wert; // Windows-1252 as in the file
    int Zeile = 0;
};

// A snapshot file read bounded (vxlib::ReadSnapshotBytes), its values as the import reads them.
vxlib::TSnapshotIni LeseSnapshot(const std::string& datei)
{
    return vxlib::TSnapshotIni(vxlib::ReadSnapshotBytes(datei));
}

// The order ID of the folder's Auftrag.ini as the import takes it (trimmed, unless the writer
// kept blanks at its edges in quotes); raises when the file cannot be read.
std::string LeseAuftragsID(const std::string& ordner)
{
    return LeseSnapshot(Datei(ordner, SnapshotAuftrag)).ReadString(vxlib::RecordSectionName(0), "PruefauftragsID", "");
}

// What the snapshots of an order folder say of its order: ID, creation date and the time of
// each shot by its number, as written.
struct TAuftragsStand {
    std::string ID, Erstellt;
    std::map<std::string, std::string> Schuesse;
};

// Nothing when the folder holds no Auftrag.ini that can be read.
std::optional<TAuftragsStand> LiesAuftragsStand(const std::string& ordner)
{
    const std::string auftrag = Datei(ordner, SnapshotAuftrag);
    if (!platform::FileExists(auftrag))
        return std::nullopt;
    try {
        TAuftragsStand stand;
        const vxlib::TSnapshotIni ini = LeseSnapshot(auftrag);
        const std::string erster = vxlib::RecordSectionName(0);
        if (!ini.SectionExists(erster))
            return std::nullopt;
        stand.ID = ini.ReadString(erster, "PruefauftragsID", "");
        stand.Erstellt = ini.ReadString(erster, "Erstelldatum", "");
        const std::string zuendungen = Datei(ordner, SnapshotZuendungen);
        if (platform::FileExists(zuendungen)) {
            const vxlib::TSnapshotIni z = LeseSnapshot(zuendungen);
            for (int r = 0; z.SectionExists(vxlib::RecordSectionName(r)); ++r) {
                const std::string abschnitt = vxlib::RecordSectionName(r);
                stand.Schuesse[z.ReadString(abschnitt, "Schuss", "")] = z.ReadString(abschnitt, "Zeitpunkt", "");
            }
        }
        return stand;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether `ziel` holds files that a copy of the order folder `quelle` must not be mixed with:
// another order's, or files of no order (no readable Auftrag.ini). An earlier state of the same
// order is no such thing: the same ID and creation date, and each of its shots in `quelle` with
// the same time. Leftovers of a broken-off copy or store do not count. `wer` says whose they are.
bool FremdeDaten(const std::string& quelle, const std::string& ziel, std::string& wer)
{
    wer.clear();
    if (!platform::DirectoryExists(ziel) || platform::IsSymLink(ziel))
        return false;
    bool dateien = false;
    for (const platform::TSearchRec& e : platform::FindEntries(ziel, "*", platform::fkFiles))
        dateien = dateien
            || !(IstKopieRest(e.Name) || IstSpeicherRest(e.Name) || platform::SameText(e.Name, SpeicherMarkeName));
    if (!dateien)
        return false;
    const std::optional<TAuftragsStand> alt = LiesAuftragsStand(ziel);
    if (!alt) {
        wer = "Dateien, die zu keinem Auftrag gehören";
        return true;
    }
    wer = "die Daten des Auftrags " + alt->ID + "<BR>" + (alt->Erstellt.empty() ? "" : "vom " + alt->Erstellt + " ")
        + "mit " + platform::IntToStr(static_cast<std::int64_t>(alt->Schuesse.size()))
        + (alt->Schuesse.size() == 1 ? " Schuss" : " Schüssen");
    const std::optional<TAuftragsStand> neu = LiesAuftragsStand(quelle);
    if (!neu || !platform::SameText(neu->ID, alt->ID) || neu->Erstellt != alt->Erstellt)
        return true;
    for (const auto& [schuss, zeit] : alt->Schuesse) {
        const auto it = neu->Schuesse.find(schuss);
        if (it == neu->Schuesse.end() || it->second != zeit)
            return true;
    }
    return false;
}

// Every order of the table, whatever its status.
std::vector<TAuftragsEintrag> Auftraege(TDMPRV& dm) { return AlleAuftraege(dm); }

void Verbinde(quill::TQuillTable& table, const quill::TQuillTable& wie)
{
    table.SetDatabaseName(wie.DatabaseName());
    table.SetTableName(wie.TableName());
    table.SetAutoIndexes(false);
}

// Why an order ID read from an archive cannot be taken; empty when it can. The order's folder
// in the data folder must be its own: an empty name would be the data folder itself. Control
// characters, which no order number may hold, would break the order's exports.
std::string AuftragsIDFehler(const std::string& id)
{
    std::string gezeigt;
    bool steuerzeichen = false;
    for (char c : id) {
        const bool steuer = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        steuerzeichen = steuerzeichen || steuer;
        gezeigt += steuer ? '?' : c;
    }
    if (steuerzeichen)
        return "Auftrag " + gezeigt + "<BR>enthält Steuerzeichen";
    if (vxlib::MakeIdentifier(id).empty())
        return "Auftrag " + id + "<BR>hat keinen gültigen Ordnernamen";
    return {};
}

// The snapshots of the folder checked against the tables they are imported into, as
// re-archiving takes them; the file and the reason when one is refused.
std::string SnapshotFehler(const std::string& ordner, platform::TDataSet& pa, platform::TDataSet& zuendungen,
    platform::TDataSet& messwerte, platform::TDataSet& merkmale)
{
    struct TImport {
        const char* Datei;
        platform::TDataSet* Tabelle;
        const char* Erzwungen;
    };
    const TImport importe[] = {{SnapshotAuftrag, &pa, "Status"}, {SnapshotZuendungen, &zuendungen, "pakey"},
        {SnapshotMesswerte, &messwerte, "pakey"}, {SnapshotMerkmale, &merkmale, "pakey"}};
    for (const TImport& imp : importe) {
        std::string fehler;
        if (!PruefeSnapshotDatei(*imp.Tabelle, platform::JoinPath(ordner, imp.Datei), imp.Erzwungen, fehler))
            return std::string(imp.Datei) + ": " + fehler;
    }
    if (LeseSnapshot(Datei(ordner, SnapshotAuftrag)).SectionExists(vxlib::RecordSectionName(1)))
        return std::string(SnapshotAuftrag) + " enthält mehr als einen Auftrag";
    return {};
}

} // namespace

bool PruefeSnapshotText(platform::TDataSet& table, std::string_view text, const std::string& ohne, std::string& fehler,
    int& datensaetze)
{
    datensaetze = 0;
    fehler.clear();
    if (!text.empty() && text.back() != '\n') {
        fehler = "die Datei endet mitten in einer Zeile";
        return false;
    }
    std::vector<std::vector<TSnapshotFeld>> records;
    std::size_t pos = 0;
    int nr = 0;
    // Lines end where the settings reader ends them: at CR, LF or CR LF. A file whose lines the
    // two read differently would import other records than were checked.
    while (pos < text.size()) {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
            ++pos;
        std::string_view line = text.substr(start, pos - start);
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
        ++nr;
        const std::string t = platform::Trim(line);
        if (t.empty())
            continue;
        if (t.front() == '[') {
            const std::string name = t.back() == ']' ? platform::Trim(t.substr(1, t.size() - 2)) : std::string();
            const std::string erwartet = vxlib::RecordSectionName(static_cast<int>(records.size()));
            if (!platform::SameText(name, erwartet)) {
                fehler = Zeile(nr) + "[" + erwartet + "] erwartet";
                return false;
            }
            records.emplace_back();
            continue;
        }
        const std::size_t gleich = t.find('=');
        if (gleich == std::string::npos || gleich == 0) {
            fehler = Zeile(nr) + "keine Angabe Feld=Wert";
            return false;
        }
        if (records.empty()) {
            fehler = Zeile(nr) + "Feld vor dem ersten Datensatz";
            return false;
        }
        const std::string name = platform::Trim(t.substr(0, gleich));
        if (table.FindField(platform::Cp1252ToUtf8(name)) == nullptr) {
            fehler = Zeile(nr) + "unbekanntes Feld " + platform::Cp1252ToUtf8(name);
            return false;
        }
        records.back().push_back({name, LeseWert(std::string_view(t).substr(gleich + 1)), nr});
    }

    // Every record carries the fields of the first: a record with fewer was cut short.
    auto schluessel = [](const std::vector<TSnapshotFeld>& felder) {
        std::set<std::string> namen;
        for (const TSnapshotFeld& f : felder)
            namen.insert(platform::UpperCase(f.Name));
        return namen;
    };
    std::set<std::string> erste;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::set<std::string> namen = schluessel(records[r]);
        if (namen.empty()) {
            fehler = vxlib::RecordSectionName(static_cast<int>(r)) + ": leerer Datensatz";
            return false;
        }
        if (namen.size() != records[r].size()) {
            fehler = vxlib::RecordSectionName(static_cast<int>(r)) + ": ein Feld steht doppelt";
            return false;
        }
        if (r == 0)
            erste = namen;
        else if (namen != erste) {
            fehler = vxlib::RecordSectionName(static_cast<int>(r)) + ": unvollständiger Datensatz";
            return false;
        }
    }

    // Each value must be taken by its field, as the import will set it.
    const std::string erzwungen = platform::UpperCase(ohne);
    TOhneEreignisse ruhe(table);
    for (std::size_t r = 0; r < records.size(); ++r) {
        table.Insert();
        for (const TSnapshotFeld& f : records[r]) {
            if (f.Wert.empty() || platform::UpperCase(f.Name) == erzwungen)
                continue;
            platform::TField& field = table.FieldByName(platform::Cp1252ToUtf8(f.Name));
            if (field.DataType() == platform::ftMemo)
                continue;
            const std::string wert = platform::Cp1252ToUtf8(f.Wert);
            // A text longer than its field would be imported cut without a word.
            if (field.DataType() == platform::ftString && static_cast<int>(f.Wert.size()) > field.Size()) {
                fehler = Zeile(f.Zeile) + "'" + wert + "' ist zu lang für " + field.FieldName() + " (höchstens "
                    + platform::IntToStr(field.Size()) + " Zeichen)";
                return false;
            }
            try {
                field.SetAsString(wert);
            } catch (const std::exception&) {
                fehler = Zeile(f.Zeile) + "'" + wert + "' ist kein gültiger Wert für " + field.FieldName();
                return false;
            }
        }
        table.Cancel();
    }
    datensaetze = static_cast<int>(records.size());
    return true;
}

bool PruefeSnapshotDatei(platform::TDataSet& table, const std::string& datei, const std::string& ohne,
    std::string& fehler)
{
    const std::string pfad = platform::ResolvePathIgnoreCase(datei);
    if (!platform::EntryExists(pfad))
        return true;
    std::string text;
    try {
        text = vxlib::ReadSnapshotBytes(pfad);
    } catch (const std::exception&) {
        fehler = "nicht lesbar";
        return false;
    }
    int n = 0;
    return PruefeSnapshotText(table, text, ohne, fehler, n);
}

std::string SchreibweisenFehler(const std::vector<std::string>& namen)
{
    std::map<std::string, std::string> schreibweisen;
    for (const std::string& name : namen) {
        const auto [it, neu] = schreibweisen.emplace(platform::UpperCase(name), name);
        if (!neu)
            return it->second + " und " + name + " unterscheiden sich nur in der Schreibweise";
    }
    return {};
}

std::string ArchivEintragFehler(const std::string& ordner)
{
    std::error_code ec;
    const std::filesystem::path basis = std::filesystem::canonical(ordner, ec);
    if (ec)
        return ordner + " ist nicht lesbar";
    std::vector<std::string> dateien;
    for (const platform::TSearchRec& e : platform::FindEntries(ordner, "*", platform::fkAll)) {
        const std::string pfad = platform::JoinPath(ordner, e.Name);
        struct stat st { };
        if (::lstat(pfad.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue; // folders are not copied; removed meanwhile: nothing to refuse
        dateien.push_back(e.Name);
        if (S_ISREG(st.st_mode))
            continue;
        if (!S_ISLNK(st.st_mode))
            return e.Name + " ist keine reguläre Datei";
        // A link may name another file of the same folder, nothing else.
        const std::filesystem::path ziel = std::filesystem::canonical(pfad, ec);
        if (ec || ziel.parent_path() != basis)
            return e.Name + " ist ein Verweis aus dem Archivordner hinaus";
        if (::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return e.Name + " ist keine reguläre Datei";
    }
    return SchreibweisenFehler(dateien);
}

bool KopierbareDateien(const std::string& ordner, std::vector<std::string>& namen, std::string& fehler)
{
    namen.clear();
    fehler.clear();
    for (const platform::TSearchRec& e : platform::FindEntries(ordner, "*", platform::fkAll)) {
        if (IstSpeicherRest(e.Name) || IstKopieRest(e.Name) || platform::SameText(e.Name, SpeicherMarkeName))
            continue;
        const std::string pfad = platform::JoinPath(ordner, e.Name);
        struct stat st { };
        if (::lstat(pfad.c_str(), &st) != 0)
            continue; // removed meanwhile
        if (S_ISDIR(st.st_mode)) {
            // Sub-folders are not copied; one in a curve file's place would leave its shot without it.
            if (!platform::MatchesMask(e.Name, "Schuss_*.csv"))
                continue;
            fehler = e.Name + " ist ein Ordner";
            return false;
        }
        if (::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fehler = e.Name + " ist keine reguläre Datei";
            return false;
        }
        // A curve file beyond what the reader takes would be copied only to leave its channel
        // unloadable.
        if (platform::MatchesMask(e.Name, "Schuss_*.csv") && static_cast<std::int64_t>(st.st_size) > MaxKurvendateiBytes) {
            fehler = e.Name + " ist größer als " + platform::IntToStr(MaxKurvendateiBytes >> 20) + " MB";
            return false;
        }
        namen.push_back(e.Name);
    }
    fehler = SchreibweisenFehler(namen);
    return fehler.empty();
}

bool KopiereOrdnerDateien(const std::string& quelle, const std::string& ziel, const std::string& titel,
    std::string& fehler)
{
    std::vector<std::string> dateien;
    if (!KopierbareDateien(quelle, dateien, fehler))
        return false;
    // Nothing is written through a link in the target's place.
    fehler = VerweisFehler(ziel);
    if (!fehler.empty())
        return false;
    const bool neu = !platform::DirectoryExists(ziel);
    // The copy's folder is in its parent before the files go in: the original is deleted only
    // when the copy surely survives.
    if (!OrdnerAnlegen(ziel)) {
        fehler = "Ordner " + ziel + " kann nicht angelegt werden";
        return false;
    }
    struct TKopie {
        std::string Temp, Ziel, Quelle;
    };
    std::vector<TKopie> kopien;
    bool ok = true;
    KurvenOrdnerVergessen(ziel); // names of other spelling may come in
    vxlib::ProgressShow(titel, 0, true);
    const vxlib::TProgressScope fortschritt;
    for (std::size_t i = 0; ok && i < dateien.size(); ++i) {
        const std::string& name = dateien[i];
        bool abbruch = false;
        vxlib::ProgressUpdate(titel + "<BR>" + name, static_cast<int>(i * 100 / dateien.size()), abbruch);
        const std::string quellDatei = platform::JoinPath(quelle, name);
        const std::string zielDatei = platform::JoinPath(ziel, name);
        if (abbruch) {
            fehler = "abgebrochen";
            ok = false;
            continue;
        }
        if (platform::DirectoryExists(zielDatei)) {
            fehler = zielDatei + " ist ein Ordner";
            ok = false;
            continue;
        }
        // A short temporary name: the file's own name may already take all a name can hold.
        std::string temp;
        try {
            temp = platform::CreateTempFile(ziel, "~", ".kopie");
        } catch (const std::exception& e) {
            fehler = name + " kann nicht nach " + ziel + " kopiert werden: " + e.what();
            ok = false;
            continue;
        }
        kopien.push_back({temp, zielDatei, quellDatei});
        // A link is copied as the file it leads to, so that the copy holds no link.
        if (!platform::CopyFile(quellDatei, temp, false)) {
            fehler = name + (errno == EINVAL ? " ist keine reguläre Datei" : " kann nicht nach " + ziel + " kopiert werden");
            ok = false;
        } else if (DateiGroesse(temp) != DateiGroesse(quellDatei)) {
            fehler = name + ": die Kopie ist unvollständig";
            ok = false;
        }
    }
    vxlib::ProgressClose();
    if (ok && kopien.size() != dateien.size()) {
        fehler = "nicht alle Dateien wurden kopiert";
        ok = false;
    }
    // A file of the target spelled in another case is the same file for the station: the copy
    // takes its place (in one step, under the name found first), and further spellings of it
    // go, so that what the station reads there is the copy.
    std::map<std::string, std::vector<std::string>> vorhanden;
    if (ok)
        for (const platform::TSearchRec& e : platform::FindEntries(ziel, "*", platform::fkAll))
            if (!IstKopieRest(e.Name))
                vorhanden[platform::UpperCase(e.Name)].push_back(e.Name);
    std::vector<std::string> ueberzaehlig;
    for (std::size_t i = 0; ok && i < kopien.size(); ++i) {
        const std::string name = platform::ExtractFileName(kopien[i].Ziel);
        const auto it = vorhanden.find(platform::UpperCase(name));
        if (it == vorhanden.end())
            continue;
        std::vector<std::string>& varianten = it->second;
        std::sort(varianten.begin(), varianten.end());
        // The spelling the station finds: the name as written, else the first of the others.
        const bool genau = std::find(varianten.begin(), varianten.end(), name) != varianten.end();
        const std::string gefunden = genau ? name : varianten.front();
        for (const std::string& v : varianten) {
            const std::string pfad = platform::JoinPath(ziel, v);
            struct stat st { };
            if (::lstat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                fehler = pfad + " ist ein Ordner";
                ok = false;
            } else if (v != gefunden) {
                ueberzaehlig.push_back(pfad);
            }
        }
        kopien[i].Ziel = platform::JoinPath(ziel, gefunden);
    }
    // Until every file is in place and checked, what the copy replaces or removes keeps a
    // second name, so that a failure puts the target back as it was.
    std::vector<std::string> vorher(kopien.size());
    for (std::size_t i = 0; ok && i < kopien.size(); ++i) {
        struct stat st { };
        if (::lstat(kopien[i].Ziel.c_str(), &st) != 0)
            continue;
        std::string grund;
        vorher[i] = VorherigeFassung(kopien[i].Ziel, grund);
        if (vorher[i].empty()) {
            fehler = platform::ExtractFileName(kopien[i].Ziel) + " kann nicht ersetzt werden: " + grund;
            ok = false;
        }
    }
    std::size_t eingesetzt = 0;
    for (; ok && eingesetzt < kopien.size(); ++eingesetzt) {
        if (!quill::QSFSRenameFile(kopien[eingesetzt].Temp, kopien[eingesetzt].Ziel, true)) {
            fehler = platform::ExtractFileName(kopien[eingesetzt].Ziel) + " kann nicht ersetzt werden";
            ok = false;
            break;
        }
    }
    std::vector<std::pair<std::string, std::string>> entfernt; // name, second name
    for (const std::string& weg : ueberzaehlig) {
        if (!ok)
            break;
        std::string zweiter;
        try {
            zweiter = platform::CreateTempFile(ziel, "~", std::string(VorherEndung));
        } catch (const std::exception&) {
        }
        if (!zweiter.empty() && quill::QSFSRenameFile(weg, zweiter, true)) {
            entfernt.emplace_back(weg, zweiter);
            continue;
        }
        const bool fort = !zweiter.empty() && errno == ENOENT; // gone meanwhile
        platform::DeleteFile(zweiter);
        if (!fort) {
            fehler = platform::ExtractFileName(weg) + " kann nicht gelöscht werden";
            ok = false;
        }
    }
    // What is in place now must be what was read.
    for (std::size_t i = 0; ok && i < kopien.size(); ++i) {
        struct stat st { };
        if (::lstat(kopien[i].Ziel.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
            || static_cast<std::int64_t>(st.st_size) != DateiGroesse(kopien[i].Quelle)) {
            fehler = platform::ExtractFileName(kopien[i].Ziel) + ": die Kopie ist unvollständig";
            ok = false;
        }
    }
    if (ok) {
        platform::FlushDirectory(ziel);
        for (const std::string& v : vorher)
            if (!v.empty())
                platform::DeleteFile(v);
        for (const auto& [weg, zweiter] : entfernt)
            platform::DeleteFile(zweiter);
        return true;
    }
    // Back as it was: the removed spellings, the replaced files, and no file of the copy.
    for (auto it = entfernt.rbegin(); it != entfernt.rend(); ++it)
        quill::QSFSRenameFile(it->second, it->first, true);
    for (std::size_t i = 0; i < kopien.size(); ++i) {
        if (i < eingesetzt) {
            if (vorher[i].empty())
                platform::DeleteFile(kopien[i].Ziel);
            else
                quill::QSFSRenameFile(vorher[i], kopien[i].Ziel, true);
        } else {
            platform::DeleteFile(kopien[i].Temp);
            if (!vorher[i].empty())
                platform::DeleteFile(vorher[i]);
        }
    }
    platform::FlushDirectory(ziel);
    if (neu)
        platform::RemoveDir(ziel);
    return false;
}

std::string FreierPlatzText(const std::string& ordner)
{
    if (platform::Trim(ordner).empty())
        return {};
    const std::int64_t frei = platform::GetFreeDiskSpace(ordner);
    if (frei < 0)
        return {};
    return platform::IntToStr(frei / 1024) + " Kbytes frei";
}

bool ImZeitraum(platform::TDateTime erste, platform::TDateTime letzte, platform::TDateTime von, platform::TDateTime bis)
{
    return std::floor(erste) >= std::floor(von) && std::floor(letzte) <= std::floor(bis);
}

std::string ArchivordnerFehler(const std::string& ordner)
{
    std::string fehler = OrdnerFehler(ordner, "Der Archivordner");
    if (fehler.empty() && GleicherOrdner(ordner, vxlib::DataPath))
        fehler = "Der Archivordner darf nicht der Datenordner sein.";
    return fehler;
}

TArchivierung::TArchivierung(TDMPRV& dm)
    : FDM(dm)
{
}

bool TArchivierung::NichtArchiviert(const std::string& grund)
{
    FGruende.push_back(grund);
    return false;
}

void TArchivierung::Melden(std::string_view grund)
{
    if (FSammeln)
        FGruende.emplace_back(grund);
    else
        vxlib::MsgError(grund);
}

void TArchivierung::GruendeZeigen(const std::string& titel) const
{
    if (FGruende.empty())
        return;
    // One reason a line (or two, where it names a folder on its own), so that the list reads
    // as a list.
    std::string text = titel;
    for (const std::string& g : FGruende)
        text += (text.empty() ? "" : "<BR>") + vxlib::ReplaceAllText(g, "<BR>", " ");
    vxlib::Hinweis(text);
}

int TArchivierung::Archivieren(const std::vector<std::int32_t>& keys, const std::string& archivPfad, bool lokalLoeschen,
    bool ausListeLoeschen)
{
    FGruende.clear();
    const std::string pfadFehler = ArchivordnerFehler(archivPfad);
    if (!pfadFehler.empty()) {
        NichtArchiviert(pfadFehler);
        GruendeZeigen("Nicht archiviert:");
        return 0;
    }
    TSanduhr sanduhr;
    vxlib::ArchivPath = archivPfad;
    quill::TQuillTable& pa = FDM.PA_;
    if (!pa.Active())
        pa.Open();
    const std::string aktuell = pa.IsEmpty() ? std::string() : pa.FieldByName("PruefauftragsID").AsString();
    int n = 0;
    for (std::int32_t key : keys)
        n += ArchiviereAuftrag(key, archivPfad, lokalLoeschen, ausListeLoeschen) ? 1 : 0;
    const bool pfadGeschrieben = vxlib::IniWriteString("Path", "Archivpath", vxlib::ArchivPath);
    try {
        if (!pa.Active())
            pa.Open();
        pa.Refresh();
        if (!aktuell.empty())
            pa.Locate("Pruefauftragsid", platform::Variant(aktuell), {platform::loCaseInsensitive});
    } catch (const std::exception&) {
    }
    GruendeZeigen("Nicht archiviert:");
    if (!pfadGeschrieben)
        EinstellungsdateiNichtGeschrieben("Der Archivordner " + vxlib::ArchivPath + " gilt nur bis zum Programmende.");
    return n;
}

bool TArchivierung::ArchiviereAuftrag(std::int32_t pakey, const std::string& archivPfad, bool lokalLoeschen,
    bool ausListeLoeschen)
{
    quill::TQuillTable& pa = FDM.PA_;
    std::string id;
    try {
        if (!pa.Active())
            pa.Open();
        if (!pa.Locate("pakey", platform::Variant(pakey), {}))
            return NichtArchiviert("Auftrag " + platform::IntToStr(pakey) + "<br>ist nicht mehr in der Liste");
        id = pa.FieldByName("PruefauftragsID").AsString();
        const std::string ident = vxlib::MakeIdentifier(id);
        if (ident.empty())
            return NichtArchiviert("Auftrag " + id + "<br>hat keinen gültigen Ordnernamen");
        const std::string ordner = platform::JoinPath(vxlib::DataPath, ident);
        const std::string ziel = platform::JoinPath(archivPfad, ident);
        if (!platform::DirectoryExists(ordner))
            return NichtArchiviert(vxlib::ShortenLeft(ordner, 20) + "<br>existiert nicht");
        // An order folder that is a link is neither read through nor deleted through.
        if (const std::string verweis = VerweisFehler(ordner); !verweis.empty())
            throw platform::Exception(verweis);
        // A store that a crash broke off is finished first; one that cannot be is not archived,
        // as the folder holds neither version whole.
        const std::string marke = platform::JoinPath(ordner, SpeicherMarkeName);
        if (platform::EntryExists(marke)) {
            FDM.SchussSpeicherungVollenden(ordner);
            if (platform::EntryExists(marke))
                throw platform::Exception(std::string(SpeicherMarkeName) + ": eine Schussspeicherung ist nicht abgeschlossen");
            if (!pa.Locate("pakey", platform::Variant(pakey), {}))
                return NichtArchiviert("Auftrag " + id + "<br>ist nicht mehr in der Liste");
        }
        // The copy holds what the database holds: the snapshots are written anew from the
        // order's rows, so that changes made since the last store (header, memo, validity of
        // shots) are archived and the copy can be re-archived.
        if (!FDM.SaveAuftragIni(ordner))
            throw platform::Exception("Die Auftragsdaten können nicht geschrieben werden");
        platform::ProcessMessages();
        // The archive copy of another order is neither replaced nor mixed with this one: it is
        // kept beside under a name of its own.
        std::string fremd, beiseite;
        if (FremdeDaten(ordner, ziel, fremd))
            beiseite = BeiseiteLegen(ziel);
        std::string fehler;
        if (!KopiereOrdnerDateien(ordner, ziel, "Archivierung " + id, fehler)) {
            if (!Zuruecklegen(beiseite, ziel))
                fehler += NichtZurueckgelegtText(ziel, beiseite);
            throw platform::Exception(fehler);
        }
        if (!beiseite.empty())
            vxlib::Hinweis(BeiseiteText("Archivordner", ziel, fremd, beiseite));
        platform::ProcessMessages();
        // The local data goes only when the copy brings this order back: it can be re-archived,
        // and what it names is this order, as re-archiving reads it.
        if (lokalLoeschen) {
            std::string f = RearchivFehler(ziel);
            if (f.empty()) {
                if (const std::string kopie = LeseAuftragsID(ziel); kopie != id)
                    f = std::string(SnapshotAuftrag) + " nennt den Auftrag '" + kopie + "' statt '" + id + "'";
            }
            if (!f.empty())
                throw platform::Exception("Die Archivkopie " + ziel + " ließe sich nicht rearchivieren:<br>" + f);
        }
        if (!pa.Locate("pakey", platform::Variant(pakey), {}))
            return NichtArchiviert("Auftrag " + id + "<br>ist nicht mehr in der Liste");
        StatusSetzen(pakey, lokalLoeschen ? 2 : 1);
        if (!lokalLoeschen)
            return true;
        try {
            try {
                FDM.DeleteAuftragData(pakey, ordner, ausListeLoeschen);
            } catch (const std::exception& e) {
                if (!ausListeLoeschen)
                    throw;
                // The row could not go: it stays, marked deleted, and the local data go as
                // without "Aufträge aus Liste löschen".
                FDM.DeleteAuftragData(pakey, ordner, false);
                FGruende.push_back("Auftrag " + id + " bleibt in der Liste:<br>" + e.what());
            }
        } catch (const std::exception& e) {
            // Its local data are still there, at least in part: the order is archived with
            // them kept, and the lists show it again.
            std::string grund = "Auftrag " + id + " ist archiviert, seine lokalen Daten wurden aber nicht gelöscht:<br>" + e.what();
            try {
                StatusSetzen(pakey, 1);
            } catch (const std::exception& s) {
                grund += "<br>Status nicht zurückgesetzt: " + std::string(s.what());
            }
            return NichtArchiviert(grund);
        }
        return true;
    } catch (const std::exception& e) {
        if (pa.Active() && (pa.State() == platform::dsEdit || pa.State() == platform::dsInsert))
            pa.Cancel();
        return NichtArchiviert("Auftrag " + id + " wurde nicht archiviert:<br>" + e.what());
    }
}

void TArchivierung::StatusSetzen(std::int32_t pakey, int status)
{
    quill::TQuillTable& pa = FDM.PA_;
    if (!pa.Active())
        pa.Open();
    if (!pa.Locate("pakey", platform::Variant(pakey), {}))
        return;
    pa.Edit();
    try {
        pa.FieldByName("Status").SetAsInteger(status);
        pa.Post();
    } catch (...) {
        pa.Cancel();
        throw;
    }
}

bool TArchivierung::Rearchivieren(const std::string& ordner)
{
    FGruende.clear();
    if (const std::string fehler = OrdnerFehler(ordner, "Der Archivordner"); !fehler.empty()) {
        vxlib::MsgError(fehler);
        return false;
    }
    TSanduhr sanduhr;
    const bool ok = Einlesen(ordner, true, true);
    GruendeZeigen({});
    return ok;
}

std::string TArchivierung::RearchivFehler(const std::string& ordner)
{
    if (!DateiDa(ordner, SnapshotAuftrag))
        return std::string(SnapshotAuftrag) + " fehlt";
    if (std::string fehler = ArchivEintragFehler(ordner); !fehler.empty())
        return fehler;
    std::string id;
    try {
        id = LeseAuftragsID(ordner);
    } catch (const std::exception& e) {
        return std::string(SnapshotAuftrag) + ": " + e.what();
    }
    if (id.empty())
        return std::string(SnapshotAuftrag) + " nennt keinen Auftrag";
    if (std::string fehler = AuftragsIDFehler(id); !fehler.empty())
        return fehler;
    quill::TQuillTable zuendungen, messwerte;
    Verbinde(zuendungen, FDM.PA_Zuendungen);
    Verbinde(messwerte, FDM.PA_Messwerte);
    FDM.PA_Zuendungen.Close();
    FDM.PA_Messwerte.Close();
    zuendungen.Open();
    messwerte.Open();
    if (!FDM.PaMerk_.Active())
        FDM.PaMerk_.Open();
    return SnapshotFehler(ordner, FDM.PA_, zuendungen, messwerte, FDM.PaMerk_);
}

int TArchivierung::AlleRegistrieren(const std::string& archivOrdner)
{
    FGruende.clear();
    const QScopedValueRollback sammeln(FSammeln, true);
    int n = 0;
    if (const std::string fehler = OrdnerFehler(archivOrdner, "Der Archivordner"); !fehler.empty()) {
        Melden(fehler);
    } else {
        TSanduhr sanduhr;
        platform::TStringList namen;
        vxlib::ListSubdirectories(namen, platform::JoinPath(archivOrdner, "*"), false);
        for (int i = 0; i < namen.Count(); ++i) {
            const std::string ordner = platform::JoinPath(archivOrdner, namen[i]);
            // A sub-folder that is a link may lead anywhere: it is not read.
            if (const std::string verweis = VerweisFehler(ordner); !verweis.empty()) {
                Melden("Archivdaten " + verweis);
                continue;
            }
            n += Einlesen(ordner, false, false) ? 1 : 0;
        }
    }
    GruendeZeigen("Nicht registriert:");
    return n;
}

bool TArchivierung::Einlesen(const std::string& ordner, bool fragen, bool zaehlen)
{
    const std::string unvollstaendig
        = fragen ? std::string(MeldungArchivUnvollstaendig) : "Archivdaten " + ordner + "<BR>sind unvollständig";
    if (!DateiDa(ordner, SnapshotAuftrag)) {
        Melden(unvollstaendig);
        return false;
    }
    // What is read or copied from an archive is a regular file of that folder.
    if (const std::string fehler = ArchivEintragFehler(ordner); !fehler.empty()) {
        Melden("Archivdaten " + ordner + "<BR>" + fehler);
        return false;
    }
    std::string id;
    try {
        id = LeseAuftragsID(ordner);
    } catch (const std::exception&) {
        Melden(unvollstaendig);
        return false;
    }
    if (id.empty()) {
        if (fragen)
            Melden(unvollstaendig);
        return false;
    }
    if (const std::string fehler = AuftragsIDFehler(id); !fehler.empty()) {
        Melden(fehler);
        return false;
    }
    const std::string ident = vxlib::MakeIdentifier(id);
    std::vector<std::int32_t> alt;
    for (const TAuftragsEintrag& a : Auftraege(FDM)) {
        if (platform::SameText(a.ID, id))
            alt.push_back(a.Pakey);
        else if (vxlib::MakeIdentifier(a.ID) == ident) {
            Melden("Auftrag " + a.ID + "<BR>hat schon den Ordner " + ident);
            return false;
        }
    }
    if (!alt.empty()) {
        if (!fragen) {
            Melden("Auftrag " + id + "<BR>existiert bereits");
            return false;
        }
        if (!vxlib::Frage(FrageUeberschreiben)) {
            Melden(MeldungExistiertBereits);
            return false;
        }
    }

    quill::TQuillTable& pa = FDM.PA_;
    quill::TQuillTable& merkmale = FDM.PaMerk_;
    quill::TQuillTable zuendungen, messwerte;
    Verbinde(zuendungen, FDM.PA_Zuendungen);
    Verbinde(messwerte, FDM.PA_Messwerte);
    FDM.PA_Zuendungen.Close();
    FDM.PA_Messwerte.Close();
    const std::string ziel = platform::JoinPath(vxlib::DataPath, ident);
    bool zielNeu = !platform::EntryExists(ziel);
    std::string beiseite;
    if (!fragen)
        vxlib::MsgInfo("Rearchiviere<BR>" + vxlib::ShortenLeft(ziel, 20));
    std::int32_t key = -1;
    try {
        if (!pa.Active())
            pa.Open();
        zuendungen.Open();
        messwerte.Open();
        if (!merkmale.Active())
            merkmale.Open();

        // Every snapshot is checked before anything is copied or inserted.
        if (const std::string fehler = SnapshotFehler(ordner, pa, zuendungen, messwerte, merkmale); !fehler.empty()) {
            Melden("Archivdaten " + ordner + "<BR>" + fehler);
            return false;
        }

        if (!GleicherOrdner(ordner, ziel)) {
            // Files of another order, or of none, in the order's folder are kept beside it: the
            // copy neither replaces nor joins them.
            std::string fremd;
            if (FremdeDaten(ordner, ziel, fremd)) {
                beiseite = BeiseiteLegen(ziel);
                zielNeu = true;
            }
            std::string fehler;
            if (!KopiereOrdnerDateien(ordner, ziel, "Rearchivierung " + (fragen ? id : ziel), fehler)) {
                if (!Zuruecklegen(beiseite, ziel))
                    fehler += NichtZurueckgelegtText(ziel, beiseite);
                Melden("Auftrag " + id + " wurde nicht rearchiviert:<BR>" + fehler);
                zuendungen.Close();
                messwerte.Close();
                merkmale.Close();
                return false;
            }
            if (!beiseite.empty())
                vxlib::Hinweis(BeiseiteText("Datenordner", ziel, fremd, beiseite));
        }
        // Shots loaded from that folder before are not the ones it now holds.
        SchussCache().Vergessen(ident);

        if (vxlib::ImportRecordsFromIni(pa, Datei(ziel, SnapshotAuftrag), "Status", "1", false) != 1
            || !platform::SameText(pa.FieldByName("PruefauftragsID").AsString(), id))
            throw platform::Exception(std::string(SnapshotAuftrag) + " wurde nicht gelesen");
        key = pa.FieldByName("Pakey").AsInteger();
        const std::string k = platform::IntToStr(key);
        const int schuesse = vxlib::ImportRecordsFromIni(zuendungen, Datei(ziel, SnapshotZuendungen), "pakey", k, false);
        vxlib::ImportRecordsFromIni(messwerte, Datei(ziel, SnapshotMesswerte), "pakey", k, false);
        vxlib::ImportRecordsFromIni(merkmale, Datei(ziel, SnapshotMerkmale), "pakey", k, false);
        if (zaehlen) {
            if (!pa.Locate("Pakey", platform::Variant(key), {}))
                throw platform::Exception("der neue Auftrag fehlt");
            pa.Edit();
            pa.FieldByName("AnzahlGeprueft").SetAsInteger(schuesse);
            pa.Post();
        }
    } catch (const std::exception& e) {
        if (pa.Active() && (pa.State() == platform::dsEdit || pa.State() == platform::dsInsert))
            pa.Cancel();
        if (key >= 0) {
            try {
                FDM.DeleteAuftragData(key, zielNeu ? ziel : std::string(), true);
            } catch (...) {
            }
        }
        const std::string liegt = Zuruecklegen(beiseite, ziel) ? std::string() : NichtZurueckgelegtText(ziel, beiseite);
        Melden("Auftrag " + id + " wurde nicht rearchiviert:<BR>" + e.what() + liegt);
        zuendungen.Close();
        messwerte.Close();
        merkmale.Close();
        return false;
    }
    // One order per ID: the order that was overwritten goes, its folder now holds the copy.
    for (std::int32_t k : alt) {
        try {
            FDM.DeleteAuftragData(k, "", true);
        } catch (const std::exception& e) {
            // The new order stands: what follows is the summary, which would replace a message.
            FGruende.push_back("Auftrag " + id + ": der alte Auftrag wurde nicht gelöscht:<BR>" + e.what());
        }
    }
    zuendungen.Close();
    messwerte.Close();
    merkmale.Close();
    try {
        if (!pa.Active())
            pa.Open();
        pa.Locate("Pakey", platform::Variant(key), {});
    } catch (const std::exception&) {
    }
    return true;
}

int TArchivierung::OhneDatenLoeschen()
{
    FGruende.clear();
    TSanduhr sanduhr;
    quill::TQuillTable& pa = FDM.PA_;
    quill::TQuillTable zuendungen;
    Verbinde(zuendungen, FDM.PA_Zuendungen);
    int n = 0;
    try {
        if (!pa.Active())
            pa.Open();
        pa.SetFiltered(false);
        zuendungen.Open();
        pa.First();
        while (!pa.Eof()) {
            std::int32_t key = -1;
            std::string id;
            try {
                key = pa.FieldByName("Pakey").AsInteger();
                id = pa.FieldByName("PruefauftragsID").AsString();
                const std::string ident = vxlib::MakeIdentifier(id);
                const std::string ordner = ident.empty() ? std::string() : platform::JoinPath(vxlib::DataPath, ident);
                const bool da = !ordner.empty() && platform::DirectoryExists(ordner);
                if (da && !platform::IsSymLink(ordner)) {
                    for (const char* name : {"Auftrag", "Zuendungen", "messwerte", "merkmale"}) {
                        const std::string ini = std::string(name) + ".ini";
                        const std::string csv = Datei(ordner, std::string(name) + ".csv");
                        if (!DateiDa(ordner, ini) && platform::FileExists(csv))
                            platform::RenameFile(csv, platform::JoinPath(ordner, ini));
                    }
                }
                const bool ohneDaten = !da || platform::IsSymLink(ordner) || !DateiDa(ordner, SnapshotAuftrag) || !DateiDa(ordner, SnapshotZuendungen);
                // An order whose shots are still in the database keeps them, files or not.
                const bool schussZeilen = zuendungen.Locate("Pakey", platform::Variant(key), {});
                if (!ohneDaten || schussZeilen) {
                    pa.Next();
                    continue;
                }
                vxlib::MsgInfo("Lösche <BR>" + vxlib::ShortenLeft(ordner, 20));
                // The row first (the next row becomes current): an order whose row could not be
                // deleted keeps what it has.
                pa.Delete();
                ++n;
                FDM.DeleteAuftragData(key, platform::EntryExists(ordner) ? ordner : std::string(), false);
                if (!pa.Active())
                    pa.Open();
            } catch (const std::exception& e) {
                FGruende.push_back("Auftrag " + id + ": " + e.what());
                if (!pa.Active())
                    break;
                if (key >= 0)
                    pa.Locate("Pakey", platform::Variant(key), {});
                pa.Next();
            }
        }
    } catch (const std::exception& e) {
        FGruende.push_back(e.what());
    }
    zuendungen.Close();
    try {
        if (pa.Active())
            pa.Refresh();
    } catch (const std::exception&) {
    }
    GruendeZeigen("Nicht gelöscht:");
    return n;
}

} // namespace prv
