#pragma once
// The station's side of the export layer: where export specifications live and what they are
// called, the starting values of a new one, running a specification into a file (offering the
// wizard when it is missing), the folder of an order export and the copy of an order's curve
// files.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/export/ExportSpec.h"
#include "platform/export/ExportWriters.h"

namespace prv {

// The hourglass cursor while it lives (export, archive and other long operations).
class TSanduhr {
public:
    TSanduhr();
    ~TSanduhr();
    TSanduhr(const TSanduhr&) = delete;
    TSanduhr& operator=(const TSanduhr&) = delete;
};

// One output format of the order export: its file extension, its setting (Export_TXT ...)
// and its three specifications (order, shots, values), run in this order, each into a file of
// its own (AuftragsExportDatei).
struct TAuftragsExportFormat {
    platform::TExportFormat Format;
    const char* Extension; // ".txt"
    const bool* Schalter; // the format's setting
    std::array<const char*, 3> Spezifikationen;
};
// Text, CSV, HTML, Excel, XML, in the order the order export runs them.
const std::array<TAuftragsExportFormat, 5>& AuftragsExportFormate();

// The file of table i (0 order, 1 shots, 2 values) of an order export:
// <basis>_Auftrag.txt, <basis>_Zuendungen.txt, <basis>_Messwerte.txt (the format's extension).
std::string AuftragsExportDatei(const std::string& basis, const TAuftragsExportFormat& format, std::size_t i);

// The format a file's extension names, `sonst` for any other extension.
platform::TExportFormat FormatDerDatei(const std::string& fileName, platform::TExportFormat sonst);

// Tag put before a specification's name in its Key.
inline constexpr std::string_view ExportSpecTag = "PRV450";

// <ScriptsPath>/<MakeIdentifier(name)>.sme ("Export txt Zündungen" gives EXPORTTXTZUENDUNGEN.sme),
// or the same in another folder.
std::string ExportSpecDatei(std::string_view name);
std::string ExportSpecDatei(std::string_view name, const std::string& ordner);

// A new specification as the wizard starts it: date "." and time ":" separators, two-digit
// year without leading zeros, thousands ".", decimal ",", currency "DM", "Wahr"/"Falsch",
// field separator ";", records ended by CR LF, a title row, header line "[AUFTRAG]".
platform::TExportSpec StandardExportSpec(std::string_view name, platform::TExportFormat format);

// The specifications a station starts with, so that its first order export writes at once:
// one for each table and format of the order export, each with every field of its table and
// the table's header line ("[AUFTRAG]", "[ZUENDUNGEN]", "[MESSWERTE]").
std::vector<platform::TExportSpec> StandardExportSpezifikationen();
// Writes those of them that the folder lacks; one that is there stays as it is. Returns the
// files written; raises when the folder cannot be made or a file cannot be written.
std::vector<std::string> ErstelleExportSpezifikationen(const std::string& ordner);

// The wizard: lets the user define the specification `name` for the dataset; on OK it is saved
// as `specFile` and the dataset's block goes into `document`. The GUI installs the wizard;
// without one nothing can be defined (false).
using TCreateExportSpec = std::function<bool(const std::string& name, platform::TDataSet& dataSet,
    const std::string& specFile, platform::TExportDocument& document)>;
extern TCreateExportSpec CreateExportSpecHook;

// Runs the specification `name` on the dataset into the document (the caller saves it), in the
// format that the document's extension names (".txt", ".csv", ".htm", ".xls", ".xml"), whatever
// the stored export specification names. A
// missing specification is offered for creation ("Spezifikation für "<name>"<BR>existiert noch
// nicht. Wizard starten ?"); declining gives false. False too when the specification cannot be
// read or the dataset cannot be exported with it (the document then stays as it was).
bool RunExportSpec(const std::string& name, platform::TDataSet& dataSet, platform::TExportDocument& document);

// A folder as chosen in the folder dialog, in our own form: "/" for "\", and without the
// parts "." and the delimiters at its end ("/export/ORD/." is "/export/ORD"). A leading "//"
// (a network path) stays; ".." parts stay for OrdnerFehler to refuse.
std::string GewaehlterOrdner(std::string_view gewaehlt);

// The folder an order export writes into when the user chose `gewaehlt` (GewaehlterOrdner):
// the chosen folder itself when its last name is the order identifier (without regard to
// case), else <gewaehlt>/<ident>, and then `neuerPfad` (the new export base folder) is the
// chosen one.
std::string AuftragsExportOrdner(std::string_view gewaehlt, std::string_view ident, std::string& neuerPfad);

// Why a folder chosen by the operator (export, backup, archive) cannot take data: a German
// message, or "" when it can. `was` names the folder ("Der Exportordner"). Refused: an empty or
// relative path, "." or ".." parts and control characters. (The folder itself may be a link:
// the operator chose it. Folders built below it from data are checked with VerweisFehler.)
std::string OrdnerFehler(std::string_view ordner, std::string_view was);
// "<path><BR>ist ein symbolischer Verweis" when a folder or file built from data is a link
// (nothing is written through it), else "".
std::string VerweisFehler(const std::string& pfad);

// Copies a regular file, or the regular file a link leads to, as a file to `ziel` (replacing
// what stands there, never writing through a link); a FIFO or device is not opened. Why it was
// not copied ("ist keine reguläre Datei", "ist ein Ordner", ...), or "" when it was.
std::string KopiereDatei(const std::string& quelle, const std::string& ziel);

// Both folders are the same place: where both exist, the same folder (through links); else
// their names, expanded, compared without regard to case.
bool GleicherOrdner(const std::string& a, const std::string& b);

// Renames the folder to the first free "<ordner>-alt<n>" (a name no order folder has: order
// identifiers hold no "-") and syncs that into its parent; the new name. Raises when it cannot.
// The archive and the export keep another order's files so, never replacing or joining them.
std::string BeiseiteLegen(const std::string& ordner);
// Puts a folder set aside back in its place; true when nothing was set aside or it is back.
bool Zuruecklegen(const std::string& beiseite, const std::string& ordner);
// What the operator is told of a folder kept beside (`wo`: "Archivordner", "Datenordner",
// "Exportordner"; `wer`: whose files they are), in short lines: the note does not widen for
// long ones.
std::string BeiseiteText(const char* wo, const std::string& ordner, const std::string& wer, const std::string& beiseite);
// A failure's addition when a folder set aside could not be put back: where the files lie now.
std::string NichtZurueckgelegtText(const std::string& ordner, const std::string& beiseite);
// The name is one BeiseiteLegen gives ("ORD-alt3").
bool IstBeiseiteName(std::string_view name);

// The files an order export of the identifier writes into its folder: each table in each
// format (AuftragsExportDatei) and the pictures of the pressure chart (<ident>.bmp, .jpg).
std::vector<std::string> AuftragsExportNamen(const std::string& ident);
// What a folder that an order export is to go into holds: nothing (or no folder), only files
// an order export of the identifier writes (AuftragsExportNamen and curve files Schuss_*.csv,
// as regular files), other entries, or a sub-folder.
enum class TExportOrdnerInhalt { Leer, Export, Anderes, Ordner };
TExportOrdnerInhalt ExportOrdnerInhalt(const std::string& ordner, const std::string& ident);

// Copies the curve files Schuss_*.csv of the order folder into the export folder (KopiereDatei:
// regular files only, a link as the file it leads to). Nothing when both are the same folder.
// Returns what it left out, each as the name and the reason ("Schuss_0001_K1.csv ist keine
// reguläre Datei").
std::vector<std::string> KopiereKurvendateien(const std::string& auftragsOrdner, const std::string& exportOrdner);

} // namespace prv
