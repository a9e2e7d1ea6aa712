/*
 * Loads the station's settings into the namespace's globals and provides the helpers built on
 * them. InitDMPRVSettings fills every global from its key. Each key's default is the global's
 * starting value or a path in the reports or export folder. EinheitNachkommastellen only searches
 * EinheitenListe, so it finds units only after that call. The report helpers convert between full
 * template paths and the "$Reportspath\" form stored with an order. The axis-setup functions write
 * and read one chart's scales in a section per setup, while version and full-range texts are split
 * or parsed without the settings file.
 */
#include "app/core/uDMPRVSettings.h"

#include <cmath>
#include <utility>

#include "app/core/uSchussZeile.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"

namespace prv {

// Where a starting value is given it equals the default InitDMPRVSettings passes, so a global read
// before that call holds what a missing key would give.
bool Druckenfrage_stellen = false;
platform::TStringList Userliste;
platform::TStringList AxisSetupListe;
platform::TStringList EinheitenListe;
std::string Geraetetyp = "PRV450";
std::string StdReportpruefplan;
std::string StdReportPPListe;
std::string StdReportPruefauftrag;
std::string StdReportPaListe;
std::string Abteilungsname_lang = "Testlabor Entwicklung";
std::string Abteilungsname_kurz = "QM-LAB";
std::string StdReportAuswertungAuftrag;
std::string StdReportAuswertungFrei;
std::string StdReportAuswertungUSCAR;
bool NullAbgleichVorLVAktivierung = false;
std::string ExportPfad;
bool Export_TXT = true;
bool Export_HTM = true;
bool Export_XLS = true;
bool Export_JPG = true;
bool Export_Bmp = true;
bool Export_XML = true;
bool Export_CSV = true;
vxlib::TColor Farbe_NIO = 255;
vxlib::TColor Farbe_IO = 65280;
std::int32_t RundenMax = 255;
double TTFGProz = 0.01;
std::int32_t AnzSigma = 3;
std::int32_t TTFGKanal = 1;
double RwertMax = 999;
double RwertMin = 0.001;
double WiderstandabProzStrom = 0.9;
bool FreiAuswertungloeschen = true;
vxlib::TColor CrossFarbe = 32768;
vxlib::TColor CursorFarbe = 16711680;

namespace {

constexpr std::string_view DefaultEinheiten
    = "\"bar=1\",\"bar/ms=2\",\"Ohm=3\",\"A=3\",\"ms=2\",\"kPa=0\",\"kPa/ms=1\"";

// A comma list of the settings file as the lines of a sorted list.
void ReadListSetting(platform::TStringList& list, std::string_view key, std::string_view defaultValue,
    platform::TDuplicates duplicates)
{
    // Clearing first makes a second read start from the file alone. Sorting and the duplicate rule
    // are set before the first Add so they govern every line.
    list.Clear();
    list.SetSorted(true);
    list.SetDuplicates(duplicates);
    platform::TStringList lines;
    // The key's comma list, or the default when the key is missing, becomes one line per entry.
    // The list's duplicate rule then decides what happens to repeated entries.
    lines.SetText(vxlib::CSVToLines(vxlib::IniReadString("Programm", key, defaultValue)));
    for (int i = 0; i < lines.Count(); ++i)
        list.Add(lines[i]);
}

// The EinheitenListe entry of a unit (names trimmed and compared without regard to case), or -1.
int EinheitIndex(std::string_view einheit)
{
    // A linear scan comparing trimmed names without regard to case, so " OHM " finds "Ohm=3"; the
    // list's sort order plays no part.
    const std::string name = platform::Trim(einheit);
    for (int i = 0; i < EinheitenListe.Count(); ++i)
        if (platform::AnsiSameText(platform::Trim(EinheitenListe.Names(i)), name))
            return i;
    return -1;
}

// The units as "name=decimals" entries, name and decimals trimmed: a name is one unit whatever
// its case and blanks, so a later entry of a name read already is left out (and logged); the
// lookup, the settings dialog and the variable "Maßeinheit.<name>" then see one entry.
void ReadEinheiten()
{
    EinheitenListe.Clear();
    EinheitenListe.SetSorted(true);
    EinheitenListe.SetDuplicates(platform::dupIgnore);
    platform::TStringList lines;
    lines.SetText(vxlib::CSVToLines(vxlib::IniReadString("Programm", "Einheiten", DefaultEinheiten)));
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        const std::size_t gleich = line.find('=');
        if (gleich == std::string::npos) {
            // A line without '=' is kept as its trimmed text, with no decimals, no variable and no
            // name check.
            EinheitenListe.Add(platform::Trim(line));
            continue;
        }
        const std::string name = platform::Trim(std::string_view(line).substr(0, gleich));
        const std::string stellen = platform::Trim(std::string_view(line).substr(gleich + 1));
        // An empty name is never treated as a repeat. Example: the entries "bar=1" and " BAR = 2"
        // keep "bar=1", log the second, and register Maßeinheit.bar as "1".
        if (const int vorhanden = EinheitIndex(name); !name.empty() && vorhanden >= 0) {
            vxlib::Log("ErrInfo", "Maßeinheit \"" + line + "\" übergangen, es gilt \"" + EinheitenListe[vorhanden] + "\"");
            continue;
        }
        EinheitenListe.Add(name + "=" + stellen);
        if (!name.empty())
            vxlib::SetVariable("Maßeinheit." + name, platform::Variant(stellen), true, 0);
    }
}

// A missing key defaults to the file inside the reports folder.
std::string ReportPath(std::string_view key, std::string_view file)
{
    return vxlib::IniReadPath("Reporting", key, platform::JoinPath(vxlib::ReportsPath, file), false);
}

constexpr std::string_view ReportsPlatzhalter = "$Reportspath\\";

} // namespace

std::string StandardreportDatei(const std::string& wert)
{
    // The prefix is compared ignoring case: "$REPORTSPATH\PRV_PA.fr3" becomes the reports folder
    // joined with "PRV_PA.fr3". Any other value, including one shorter than the prefix, is
    // returned unchanged.
    if (wert.size() >= ReportsPlatzhalter.size()
        && platform::SameText(wert.substr(0, ReportsPlatzhalter.size()), ReportsPlatzhalter))
        return platform::JoinPath(vxlib::ReportsPath, wert.substr(ReportsPlatzhalter.size()));
    return wert;
}

std::string StandardreportWert(const std::string& datei)
{
    if (datei.empty())
        return datei;
    // Both sides are expanded, and the reports folder loses its trailing delimiter, so the file's
    // folder can be compared as text; the comparison is case-sensitive. A file in a subfolder of
    // the reports folder keeps its full path.
    const std::string ordner = platform::ExtractFileDir(platform::ExpandFileName(datei));
    const std::string reports = platform::ExcludeTrailingPathDelimiter(platform::ExpandFileName(vxlib::ReportsPath));
    if (!reports.empty() && ordner == reports)
        return std::string(ReportsPlatzhalter) + platform::ExtractFileName(datei);
    return datei;
}

void InitDMPRVSettings()
{
    Druckenfrage_stellen = vxlib::IniReadBool("Programm", "Druckenfrage_stellen", false);
    ReadListSetting(Userliste, "userlist", "\"M.Bediener\"", platform::dupAccept);
    ReadListSetting(AxisSetupListe, "Axissetups", "\"Standard\"", platform::dupIgnore);
    ReadEinheiten();
    Geraetetyp = vxlib::IniReadString("Programm", "Geraetetyp", "PRV450");
    StdReportpruefplan = ReportPath("StdReportpruefplan", "PRV_PP.fr3");
    StdReportPPListe = ReportPath("StdReportPPListe", "PRV_PPListe.fr3");
    StdReportPruefauftrag = ReportPath("StdReportPruefauftrag", "PRV_PA.fr3");
    StdReportPaListe = ReportPath("StdReportPaListe", "PRV_PAListe.fr3");
    Abteilungsname_lang = vxlib::IniReadString("Reporting", "Abteilungsname_lang", "Testlabor Entwicklung");
    Abteilungsname_kurz = vxlib::IniReadString("Reporting", "Abteilungsname_kurz", "QM-LAB");
    StdReportAuswertungAuftrag = ReportPath("StdReportAuswertungAuftrag", "PRV_AuswertungAuftrag.fr3");
    StdReportAuswertungFrei = ReportPath("StdReportAuswertungFrei", "PRV_AuswertungFrei.fr3");
    StdReportAuswertungUSCAR = ReportPath("StdReportAuswertungUSCAR", "PRV_AuswertungUSCAR.fr3");
    NullAbgleichVorLVAktivierung = vxlib::IniReadBool("Programm", "NullAbgleichVorLVAktivierung", false);
    // The export base folder starts as the station's export folder. The data folder, the start
    // of earlier versions, is no place for exports (they would land in the order's own data
    // folder): stored, it is read as the export folder.
    ExportPfad = vxlib::IniReadString("Export", "Pfad", vxlib::ExportPath);
    // The comparison uses FromSettingsPath and drops trailing delimiters, so a stored data folder
    // matches with or without a final delimiter. The replacement is written back, so the stored
    // value changes once.
    if (!ExportPfad.empty()
        && platform::ExcludeTrailingPathDelimiter(platform::FromSettingsPath(ExportPfad))
            == platform::ExcludeTrailingPathDelimiter(vxlib::DataPath)) {
        ExportPfad = vxlib::ExportPath;
        vxlib::IniWriteString("Export", "Pfad", ExportPfad);
    }
    Export_TXT = vxlib::IniReadBool("Export", "Export_TXT", true);
    Export_HTM = vxlib::IniReadBool("Export", "Export_HTM", true);
    Export_XLS = vxlib::IniReadBool("Export", "Export_XLS", true);
    Export_JPG = vxlib::IniReadBool("Export", "Export_JPG", true);
    Export_Bmp = vxlib::IniReadBool("Export", "Export_Bmp", true);
    Export_XML = vxlib::IniReadBool("Export", "Export_XML", true);
    Export_CSV = vxlib::IniReadBool("Export", "Export_CSV", true);
    Farbe_NIO = vxlib::IniReadColor("Programm", "Farbe_NIO", 255);
    Farbe_IO = vxlib::IniReadColor("Programm", "Farbe_IO", 65280);
    RundenMax = vxlib::IniReadInteger("Programm", "RundenMax", 255);
    // The key holds a percentage: the default 1.0 gives 1.0 / 100 = 0.01.
    TTFGProz = vxlib::IniReadFloat("Programm", "TTFGProz", 0, 1.0) / 100.0;
    AnzSigma = vxlib::IniReadInteger("Programm", "AnzSigma", 3);
    TTFGKanal = vxlib::IniReadInteger("Programm", "TTFGKanal", 1);
    // Any channel outside 1..4, such as 0 or 5, is logged and becomes 1.
    if (TTFGKanal < 1 || TTFGKanal > 4) {
        vxlib::Log("ErrInfo", "TTFGKanal " + platform::IntToStr(TTFGKanal) + " ungültig, Kanal 1 wird verwendet");
        TTFGKanal = 1;
    }
    RwertMax = vxlib::IniReadFloat("Programm", "RwertMax", 0, 999.0);
    RwertMin = vxlib::IniReadFloat("Programm", "RwertMin", 0, 0.001);
    // Read as a whole percentage: 90 gives 90 / 100.0 = 0.9.
    WiderstandabProzStrom = vxlib::IniReadInteger("Programm", "WiderstandabProzStrom", 90) / 100.0;
    FreiAuswertungloeschen = vxlib::IniReadBool("Programm", "FreiAuswertunglöschen", true);
    CrossFarbe = vxlib::IniReadColor("Programm", "CrossFarbe", 32768);
    CursorFarbe = vxlib::IniReadColor("Programm", "CursorFarbe", 16711680);
}

void SetupWahlSpeichern(std::string_view schluessel, std::string_view name)
{
    if (!vxlib::IniWriteString("Programm", schluessel, name))
        EinstellungsdateiNichtGeschrieben("Die Wahl des Setups " + std::string(name) + " wurde nicht gespeichert.");
}

std::string EinstellungsTextFehler(std::string_view was, std::string_view text)
{
    // Collects the text's characters that have no form in the settings file's code page; if none
    // are found, the text can be stored as it is.
    const std::string ohne = ZeichenOhneAnsiForm(text);
    if (ohne.empty())
        return {};
    return std::string(was) + " \"" + std::string(text)
        + "\" enthält Zeichen, die die Einstellungsdatei nicht aufnehmen kann: " + ohne;
}

int EinheitNachkommastellen(std::string_view einheit)
{
    // "Ohm" with the entry "Ohm=3" gives 3. Both "mm" (no entry) and an entry "x=abc" give 0.
    const int i = EinheitIndex(einheit);
    int decimals = 0;
    return i >= 0 && platform::TryStrToInt(platform::Trim(EinheitenListe.ValueFromIndex(i)), decimals) ? decimals : 0;
}

std::string TiefpassName(int index)
{
    // The bounds check keeps table reads in range: 9 gives "9" and -1 gives "-1".
    if (index < 0 || index >= static_cast<int>(TiefpassNamen.size()))
        return platform::IntToStr(index);
    return std::string(TiefpassNamen[static_cast<std::size_t>(index)]);
}

std::string ZeitkonstanteName(int index)
{
    if (index < 0 || index >= static_cast<int>(ZeitkonstantenNamen.size()))
        return platform::IntToStr(index);
    return std::string(ZeitkonstantenNamen[static_cast<std::size_t>(index)]);
}

// ---------------------------------------------------------------------------------------------
// Axis setups

std::string AxisSetupSection(std::string_view setup)
{
    return "AxisSetup_" + vxlib::MakeIdentifier(setup);
}

namespace {

std::string FirstLine(const std::string& text)
{
    // Cuts at the first CR or LF, so "A\r\nB" and "A\nB" both give "A"; a text with neither is
    // returned whole.
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

bool SaveAxis(const std::string& section, const std::string& prefix, const std::string& automatikKey,
    const TAxisSetupAchse& axis)
{
    // Each write is tried even after an earlier one fails. The write stands left of &&, so a false
    // geschrieben cannot short-circuit it, and the result is false if any write failed. The
    // automatic-scaling key comes from the caller rather than from prefix.
    bool geschrieben = vxlib::IniWriteFloat(section, prefix + ".max", 3, axis.Max);
    geschrieben = vxlib::IniWriteFloat(section, prefix + ".min", 3, axis.Min) && geschrieben;
    geschrieben = vxlib::IniWriteBool(section, automatikKey, axis.Automatik) && geschrieben;
    geschrieben = vxlib::IniWriteString(section, prefix + ".title", axis.Titel) && geschrieben;
    return vxlib::IniWriteString(section, prefix + ".format", axis.Format) && geschrieben;
}

void LoadAxis(const std::string& section, const std::string& prefix, TAxisSetupAchse& axis)
{
    // The axis's current values serve as defaults, so a missing key leaves that value unchanged;
    // only Automatik falls back to false.
    axis.Min = vxlib::IniReadFloat(section, prefix + ".min", 0, axis.Min);
    axis.Max = vxlib::IniReadFloat(section, prefix + ".max", 0, axis.Max);
    axis.Automatik = vxlib::IniReadBool(section, prefix + ".automatik", false);
    axis.Titel = vxlib::IniReadString(section, prefix + ".title", axis.Titel);
    axis.Format = vxlib::IniReadString(section, prefix + ".format", axis.Format);
}

} // namespace

std::string AxisSetupTextFehler(const TAxisSetup& values)
{
    // Texts are checked in this order, and the first offending one is returned. Only the title's
    // first line is checked, since only that line is stored.
    const std::pair<const char*, std::string> texte[] = {{"Diagrammtitel", FirstLine(values.Titel)},
        {"Achsentitel", values.Links.Titel}, {"Format", values.Links.Format}, {"Achsentitel", values.Unten.Titel},
        {"Format", values.Unten.Format}};
    for (const auto& [was, text] : texte)
        if (std::string fehler = EinstellungsTextFehler(was, text); !fehler.empty())
            return fehler;
    return {};
}

bool SaveAxisSetup(std::string_view setup, std::string_view chart, const TAxisSetup& values)
{
    if (setup.empty())
        return true;
    const std::string section = AxisSetupSection(setup);
    const std::string c = vxlib::MakeIdentifier(chart);
    // All writes are attempted, and the result combines the title's and both axes' success.
    bool geschrieben = vxlib::IniWriteString(section, c + ".Title", FirstLine(values.Titel));
    geschrieben = SaveAxis(section, c + ".leftaxis", c + ".leftaxis.automatik", values.Links) && geschrieben;
    return SaveAxis(section, c + ".bottomaxis", c + ".BottomAxis.automatik", values.Unten) && geschrieben;
}

bool LoadAxisSetup(std::string_view setup, std::string_view chart, TAxisSetup& values)
{
    if (setup.empty())
        return false;
    const std::string section = AxisSetupSection(setup);
    const std::string c = vxlib::MakeIdentifier(chart);
    values.Titel = vxlib::IniReadString(section, c + ".Title", values.Titel);
    LoadAxis(section, c + ".leftaxis", values.Links);
    LoadAxis(section, c + ".bottomaxis", values.Unten);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Version texts

std::string MakeVersionString(std::string_view name, std::string_view version)
{
    return std::string(name) + " Version: " + std::string(version);
}

void SplitVersionString(std::string_view text, std::string& name, std::string& version)
{
    // UTF-32 makes the positions below count characters rather than bytes, so names with umlauts
    // are cut in the right place.
    const std::u32string chars = platform::ToUtf32(text);
    // The last "Version:" is the one MakeVersionString wrote: a plan ID may hold the word too.
    const std::size_t found = chars.rfind(U"Version:");
    name = std::string(text);
    version.clear();
    if (found == std::u32string::npos)
        return;
    // The blank before the word and what follows, up to 40 characters, leave the name.
    std::u32string n = chars;
    // Example: in "Plan A Version: 3", "Version:" is found at 7; erasing from 6 leaves "Plan A".
    if (found >= 1)
        n.erase(found - 1, 40);
    name = platform::FromUtf32(n);
    // The word, its colon and one blank leave the version.
    const std::size_t skip = found + 9;
    version = skip < chars.size() ? platform::FromUtf32(chars.substr(skip)) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Full-range texts

bool ParseFullrange(std::string_view text, TFullrange& result)
{
    // Resetting first means a failed parse never leaves values from an earlier call; Aufloesung
    // starts at 1.
    result = TFullrange();
    std::string trimmed = platform::Trim(text);
    if (trimmed.empty())
        return false;
    // Both decimal marks are accepted: each '.' becomes ',' so only ',' needs handling below.
    for (char& c : trimmed)
        if (c == '.')
            c = ',';
    std::size_t end = 0;
    // The number is the leading run of digits, signs and commas, and the trimmed rest is the unit.
    // "250,00 bar" gives "250,00" and "bar", while "bar" alone leaves an empty number that fails
    // to convert.
    while (end < trimmed.size()
        && ((trimmed[end] >= '0' && trimmed[end] <= '9') || trimmed[end] == '+' || trimmed[end] == ','
            || trimmed[end] == '-'))
        ++end;
    const std::string number = trimmed.substr(0, end);
    result.Einheit = platform::Trim(std::string_view(trimmed).substr(end));

    std::string invariant = number;
    for (char& c : invariant)
        if (c == ',')
            c = '.';
    // A full range is the positive value at the input's full scale: 0 or less would give the
    // channel a maximum of 0 or below.
    if (!platform::TryStrToFloat(invariant, result.Wert, platform::TFormatSettings::Invariant())
        || !(result.Wert > 0) || !std::isfinite(result.Wert)) {
        result.Wert = 0;
        return false;
    }

    // Decimals are the digits after the first comma: in "250,00" the comma is at 3, so 6 − 3 − 1 =
    // 2. The loop then divides once, giving 0.1; 0 or 1 decimal keeps 1.
    const std::size_t comma = number.find(',');
    const std::size_t decimals = comma == std::string::npos ? 0 : number.size() - comma - 1;
    for (std::size_t d = 2; d <= decimals; ++d)
        result.Aufloesung /= 10;

    // Each integer digit except the last becomes '#', the last becomes '0', then '.' and one '0'
    // per decimal follow. "250,00" gives "##0.00" and "5" gives "0".
    const std::size_t integerEnd = comma == std::string::npos ? number.size() : comma;
    std::string format;
    for (std::size_t i = 0; i < integerEnd; ++i)
        format += (i + 1 == integerEnd) ? '0' : '#';
    if (comma != std::string::npos)
        format += "." + std::string(decimals, '0');
    result.Format = format;
    return true;
}

} // namespace prv
