/*
 * Provides the order export's format table, file names and specification files, and the folder
 * handling around an export run. RunExportSpec adds a stored specification to a document; when
 * none exists, it can start the wizard through CreateExportSpecHook. The folder helpers normalize
 * the chosen folder and derive the order's folder from it, word path faults, set an existing
 * folder aside as "-alt<n>" and restore it. They also classify what a folder holds and copy the
 * shot curve files into the export folder.
 */
#include "app/core/uDatenexport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/core/uDMPRVSettings.h"
#include "db/storage/QSFSFileCtrl.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"

namespace prv {

// Until it is set, RunExportSpec returns false wherever the wizard would be needed.
TCreateExportSpec CreateExportSpecHook;

// Shows the hourglass for the object's lifetime; the destructor restores the default cursor even
// when the scope ends with an exception.
TSanduhr::TSanduhr()
{
    vxlib::SetScreenCursor(vxlib::crHourGlass);
}

TSanduhr::~TSanduhr()
{
    vxlib::SetScreenCursor(vxlib::crDefault);
}

const std::array<TAuftragsExportFormat, 5>& AuftragsExportFormate()
{
    using platform::TExportFormat;
    // Five formats, each with its extension, a pointer to its settings switch and three
    // specification names, one per table: order, shots and measured values. Because the switch is
    // read through the pointer, its current value applies.
    static const std::array<TAuftragsExportFormat, 5> formate {{
        {TExportFormat::Text, ".txt", &Export_TXT,
            {"Export txt Auftrag", "Export txt Zündungen", "Export txt Messwerte"}},
        {TExportFormat::CSV, ".csv", &Export_CSV,
            {"Export csv Auftrag", "Export csv Zündungen", "Export csv Messwerte"}},
        {TExportFormat::HTML, ".htm", &Export_HTM,
            {"Export htm Auftrag", "Export htm Zündungen", "Export htm Messwerte"}},
        {TExportFormat::Excel, ".xls", &Export_XLS,
            {"Export xls Auftrag", "Export xls Zündungen", "Export xls Messwerte"}},
        {TExportFormat::XML, ".xml", &Export_XML,
            {"Export xlm Auftrag", "Export xlm Zündungen", "Export xlm Messwerte"}},
    }};
    return formate;
}

std::string AuftragsExportDatei(const std::string& basis, const TAuftragsExportFormat& format, std::size_t i)
{
    // Indexes 0..2 pick the suffix, and larger ones clamp to the last. With basis "A1" and CSV, 1
    // gives "A1_Zuendungen.csv" and 7 gives "A1_Messwerte.csv".
    static constexpr const char* Tabellen[] = {"_Auftrag", "_Zuendungen", "_Messwerte"};
    return basis + Tabellen[std::min<std::size_t>(i, 2)] + format.Extension;
}

platform::TExportFormat FormatDerDatei(const std::string& fileName, platform::TExportFormat sonst)
{
    platform::TExportFormat format = sonst;
    const std::string ext = platform::ExtractFileExt(fileName);
    // The extension without its dot names the format. No extension, a lone "." or an unknown name
    // gives sonst.
    if (ext.size() > 1 && platform::ExportFormatFromName(std::string_view(ext).substr(1), format))
        return format;
    return sonst;
}

std::string ExportSpecDatei(std::string_view name)
{
    return ExportSpecDatei(name, vxlib::ScriptsPath);
}

std::string ExportSpecDatei(std::string_view name, const std::string& ordner)
{
    // Names that differ only in what MakeIdentifier changes share one ".sme" file.
    return platform::ResolvePathIgnoreCase(platform::JoinPath(ordner, vxlib::MakeIdentifier(name) + ".sme"));
}

platform::TExportSpec StandardExportSpec(std::string_view name, platform::TExportFormat format)
{
    // The layer's defaults are the station's starting values; a new specification adds its
    // name, key, format and the header line.
    platform::TExportSpec spec;
    spec.Name = std::string(name);
    spec.Key = std::string(ExportSpecTag) + " " + std::string(name);
    spec.Format = format;
    spec.Header = "[AUFTRAG]";
    return spec;
}

std::vector<platform::TExportSpec> StandardExportSpezifikationen()
{
    // 5 formats × 3 tables give 15 specifications; the table index picks the header, replacing
    // StandardExportSpec's "[AUFTRAG]".
    static constexpr const char* Kopf[] = {"[AUFTRAG]", "[ZUENDUNGEN]", "[MESSWERTE]"};
    std::vector<platform::TExportSpec> specs;
    for (const TAuftragsExportFormat& format : AuftragsExportFormate())
        for (std::size_t i = 0; i < format.Spezifikationen.size(); ++i) {
            platform::TExportSpec spec = StandardExportSpec(format.Spezifikationen[i], format.Format);
            spec.Header = Kopf[i];
            specs.push_back(std::move(spec));
        }
    return specs;
}

std::vector<std::string> ErstelleExportSpezifikationen(const std::string& ordner)
{
    // The folder must exist before any file is written; if it cannot be created, an exception
    // carrying errno is thrown.
    if (!platform::ForceDirectories(ordner))
        throw platform::EInOutError("Ordner " + ordner + " kann nicht angelegt werden", errno);
    std::vector<std::string> geschrieben;
    for (const platform::TExportSpec& spec : StandardExportSpezifikationen()) {
        const std::string datei = ExportSpecDatei(spec.Name, ordner);
        // Existing files are left untouched, so edited specifications survive. Only newly written
        // paths are returned, so a repeated call returns an empty list.
        if (platform::EntryExists(datei))
            continue;
        spec.SaveToFile(datei);
        geschrieben.push_back(datei);
    }
    return geschrieben;
}

bool RunExportSpec(const std::string& name, platform::TDataSet& dataSet, platform::TExportDocument& document)
{
    const std::string specFile = ExportSpecDatei(name);
    // A stored specification wins. Its key is reset, and its format follows the document's file
    // extension, falling back to the stored format.
    if (platform::FileExists(specFile)) {
        try {
            platform::TExportSpec spec = platform::TExportSpec::LoadFromFile(specFile);
            spec.Key = std::string(ExportSpecTag) + " " + name;
            spec.Format = FormatDerDatei(document.FileName(), spec.Format);
            document.AddDataSet(dataSet, spec);
            return true;
        } catch (const std::exception& e) {
            vxlib::Log("ErrInfo", "Export " + name + ": " + e.what());
            return false;
        }
    }
    // When no file exists the operator is asked; declining or an unset hook gives false.
    if (!platform::AskQuestion("Spezifikation für \"" + name + "\"<BR>existiert noch nicht. Wizard starten ?"))
        return false;
    return CreateExportSpecHook && CreateExportSpecHook(name, dataSet, specFile, document);
}

std::string GewaehlterOrdner(std::string_view gewaehlt)
{
    // Leading slashes stay, while empty and "." parts are dropped and the rest is joined by single
    // '/'. "/data//./A1/" gives "/data/A1", "./" gives "." and ".." parts stay.
    const std::string pfad = platform::FromSettingsPath(gewaehlt);
    std::string ergebnis;
    std::size_t pos = 0;
    while (pos < pfad.size() && pfad[pos] == '/')
        ergebnis += pfad[pos++];
    while (pos < pfad.size()) {
        std::size_t ende = pfad.find('/', pos);
        if (ende == std::string::npos)
            ende = pfad.size();
        const std::string_view teil = std::string_view(pfad).substr(pos, ende - pos);
        if (!teil.empty() && teil != ".") {
            if (!ergebnis.empty() && ergebnis.back() != '/')
                ergebnis += '/';
            ergebnis += teil;
        }
        pos = ende + 1;
    }
    return ergebnis.empty() && !pfad.empty() ? std::string(".") : ergebnis;
}

std::string AuftragsExportOrdner(std::string_view gewaehlt, std::string_view ident, std::string& neuerPfad)
{
    neuerPfad.clear();
    // "/exp" with ident "A1" gives "/exp/A1" and neuerPfad "/exp". "/exp/a1" already counts as the
    // order's folder, since case is ignored, and neuerPfad stays empty.
    const std::string folder = GewaehlterOrdner(gewaehlt);
    // Only a folder of the order's own name: an identifier that is merely part of a name ("A1"
    // in "DATA1") would put orders into one another's folders.
    if (platform::SameText(platform::ExtractFileName(folder), ident))
        return folder;
    neuerPfad = folder;
    return platform::SafeJoinPath(folder, ident);
}

std::string OrdnerFehler(std::string_view ordner, std::string_view was)
{
    const std::string o = platform::FromSettingsPath(ordner);
    std::string shown;
    // Control characters are shown as '?' in the message only; the fault check uses the unaltered
    // path.
    for (char c : o)
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    switch (platform::CheckFolderPath(o)) {
    case platform::TPathFault::Empty:
        return std::string(was) + " ist nicht angegeben.";
    case platform::TPathFault::Relative:
        return std::string(was) + " muss ein vollständiger Pfad sein:<BR>" + shown;
    case platform::TPathFault::DotParts:
        return std::string(was) + " darf keine Teile \".\" oder \"..\" enthalten:<BR>" + shown;
    case platform::TPathFault::Control:
        return std::string(was) + " enthält Steuerzeichen:<BR>" + shown;
    case platform::TPathFault::None:
        break;
    }
    return {};
}

std::string VerweisFehler(const std::string& pfad)
{
    // The trailing delimiter is dropped first, so the path itself is tested rather than the folder
    // a link leads to.
    return platform::IsSymLink(platform::ExcludeTrailingPathDelimiter(pfad)) ? pfad + "<BR>ist ein symbolischer Verweis"
                                                                             : std::string();
}

std::string KopiereDatei(const std::string& quelle, const std::string& ziel)
{
    struct stat st {};
    // stat follows links, so its failure on a link means a dangling link. Folders and other
    // non-regular entries are refused before copying, and an empty result means the file was
    // copied.
    if (::stat(quelle.c_str(), &st) != 0)
        return platform::IsSymLink(quelle) ? "ist keine reguläre Datei" : "fehlt";
    if (S_ISDIR(st.st_mode))
        return "ist ein Ordner";
    if (!S_ISREG(st.st_mode))
        return "ist keine reguläre Datei";
    if (platform::CopyFile(quelle, ziel, false))
        return {};
    return errno == EINVAL ? "ist keine reguläre Datei" : "kann nicht kopiert werden (" + platform::SysErrorMessage(errno) + ")";
}

bool GleicherOrdner(const std::string& a, const std::string& b)
{
    // Trailing delimiters are dropped both before and after expansion, so "a/" and "a" normalize
    // alike.
    auto norm = [](const std::string& p) {
        return platform::ExcludeTrailingPathDelimiter(platform::ExpandFileName(platform::ExcludeTrailingPathDelimiter(p)));
    };
    // Where both are there, by what they are: a link to the data folder is the data folder.
    std::error_code ec;
    const bool gleich = std::filesystem::equivalent(norm(a), norm(b), ec);
    // equivalent fails when either path is absent; the normalized texts are then compared ignoring
    // case.
    if (!ec)
        return gleich;
    return platform::SameText(norm(a), norm(b));
}

std::string BeiseiteLegen(const std::string& ordner)
{
    // Takes the first unused name from "-alt1" to "-alt9999": with "X-alt1" taken, "X" becomes
    // "X-alt2". A failed rename ends the search, and both that and running out of names throw with
    // errno.
    for (int n = 1; n <= 9999; ++n) {
        const std::string neu = ordner + "-alt" + platform::IntToStr(n);
        if (platform::EntryExists(neu))
            continue;
        if (!quill::QSFSRenameFile(ordner, neu, false))
            break;
        quill::QSFSSyncFolder(platform::ExtractFileDir(ordner));
        return neu;
    }
    throw platform::EInOutError("Ordner " + ordner + " kann nicht umbenannt werden", errno);
}

bool Zuruecklegen(const std::string& beiseite, const std::string& ordner)
{
    if (beiseite.empty())
        return true;
    // An empty beiseite means nothing was set aside. If something now occupies the original place,
    // it is left untouched and false is returned.
    if (platform::EntryExists(ordner) || !quill::QSFSRenameFile(beiseite, ordner, false))
        return false;
    quill::QSFSSyncFolder(platform::ExtractFileDir(ordner));
    return true;
}

std::string BeiseiteText(const char* wo, const std::string& ordner, const std::string& wer, const std::string& beiseite)
{
    return std::string("Im ") + wo + " lagen unter " + platform::ExtractFileName(ordner) + "<BR>" + wer
        + ".<BR>Sie liegen jetzt unter " + platform::ExtractFileName(beiseite) + ".";
}

std::string NichtZurueckgelegtText(const std::string& ordner, const std::string& beiseite)
{
    return "<BR>Was vorher unter " + platform::ExtractFileName(ordner) + " lag, liegt jetzt unter "
        + platform::ExtractFileName(beiseite) + ".";
}

bool IstBeiseiteName(std::string_view name)
{
    // "X-alt3" matches. "-alt3" (nothing before), "X-alt" (no digits) and "X-alt3b" do not. The
    // last "-alt" decides, so "X-alt1-alt2" matches.
    const std::size_t pos = name.rfind("-alt");
    if (pos == std::string_view::npos || pos == 0 || pos + 4 == name.size())
        return false;
    const std::string_view n = name.substr(pos + 4);
    return std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> AuftragsExportNamen(const std::string& ident)
{
    std::vector<std::string> namen;
    for (const TAuftragsExportFormat& format : AuftragsExportFormate())
        for (std::size_t i = 0; i < format.Spezifikationen.size(); ++i)
            namen.push_back(AuftragsExportDatei(ident, format, i));
    // 15 table files plus a .bmp and a .jpg image, all named after ident.
    for (const char* bild : {".bmp", ".jpg"})
        namen.push_back(ident + bild);
    return namen;
}

TExportOrdnerInhalt ExportOrdnerInhalt(const std::string& ordner, const std::string& ident)
{
    const std::vector<std::string> namen = AuftragsExportNamen(ident);
    // A missing or empty folder gives Leer, and any subfolder returns Ordner at once. One entry
    // not from the export makes the result Anderes, which later export files never undo; only
    // export files give Export.
    TExportOrdnerInhalt inhalt = TExportOrdnerInhalt::Leer;
    if (!platform::DirectoryExists(ordner))
        return inhalt;
    for (const platform::TSearchRec& e : platform::FindEntries(ordner, "*", platform::fkAll)) {
        struct stat st {};
        // lstat does not follow links, so a link, even one to a folder, counts as Anderes.
        if (::lstat(platform::JoinPath(ordner, e.Name).c_str(), &st) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode))
            return TExportOrdnerInhalt::Ordner;
        const bool vomExport = S_ISREG(st.st_mode)
            && (platform::MatchesMask(e.Name, "Schuss_*.csv")
                || std::any_of(namen.begin(), namen.end(), [&](const std::string& n) { return platform::SameText(n, e.Name); }));
        if (!vomExport)
            inhalt = TExportOrdnerInhalt::Anderes;
        else if (inhalt == TExportOrdnerInhalt::Leer)
            inhalt = TExportOrdnerInhalt::Export;
    }
    return inhalt;
}

std::vector<std::string> KopiereKurvendateien(const std::string& auftragsOrdner, const std::string& exportOrdner)
{
    std::vector<std::string> fehlend;
    // Copying a folder onto itself is skipped, also through a link, and yields an empty list.
    if (GleicherOrdner(auftragsOrdner, exportOrdner))
        return fehlend;
    for (const platform::TSearchRec& r : platform::FindEntries(auftragsOrdner, "Schuss_*.csv", platform::fkAll)) {
        const std::string grund
            = KopiereDatei(platform::JoinPath(auftragsOrdner, r.Name), platform::JoinPath(exportOrdner, r.Name));
        // Each failure is listed as the file name and its reason; files already copied stay.
        if (!grund.empty())
            fehlend.push_back(r.Name + " " + grund);
    }
    return fehlend;
}

} // namespace prv
