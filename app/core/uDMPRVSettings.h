#pragma once
// Settings of the data module, read once when the station starts (InitDMPRVSettings) into
// globals that the whole station reads; the units of measure with their decimals; the axis
// setups of the charts; the texts "name Version: version"; the parser of a full-range text; and
// the name tables of the charge amplifiers' low-pass filters and time constants.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/StringList.h"

namespace prv {

// --- Settings globals (section PROGRAMM unless noted), in the order they are read.
extern bool Druckenfrage_stellen;
extern platform::TStringList Userliste; // sorted
extern platform::TStringList AxisSetupListe; // sorted, no duplicates
extern platform::TStringList EinheitenListe; // name=decimals lines, sorted, each name once (trimmed, any case)
extern std::string Geraetetyp;
// Section REPORTING: report template paths (expanded) and department names.
extern std::string StdReportpruefplan;
extern std::string StdReportPPListe;
extern std::string StdReportPruefauftrag;
extern std::string StdReportPaListe;
extern std::string Abteilungsname_lang;
extern std::string Abteilungsname_kurz;
extern std::string StdReportAuswertungAuftrag;
extern std::string StdReportAuswertungFrei;
extern std::string StdReportAuswertungUSCAR;
// The value an order stores for its standard report file: "$Reportspath\<name>" for a file
// directly in the reports folder, the full path for any other.
std::string StandardreportWert(const std::string& datei);
// The file a stored value names ("$Reportspath\" expanded).
std::string StandardreportDatei(const std::string& wert);
extern bool NullAbgleichVorLVAktivierung;
// Section EXPORT: the key Pfad (export base folder, by default the station's export folder) and
// the format switches.
extern std::string ExportPfad;
extern bool Export_TXT;
extern bool Export_HTM;
extern bool Export_XLS;
extern bool Export_JPG;
extern bool Export_Bmp;
extern bool Export_XML;
extern bool Export_CSV;
extern vxlib::TColor Farbe_NIO;
extern vxlib::TColor Farbe_IO;
extern std::int32_t RundenMax;
// The setting in percent divided by 100: the fraction of a channel's maximum at which the time
// to first gas is detected (default 0.01).
extern double TTFGProz;
extern std::int32_t AnzSigma;
// Channel of the time-to-first-gas detection for shots that carry none (1 to 4).
extern std::int32_t TTFGKanal;
extern double RwertMax;
extern double RwertMin;
// The setting in percent divided by 100: the fraction of the current's maximum above which the
// resistance curve starts (default 0.9).
extern double WiderstandabProzStrom;
// Key "FreiAuswertunglöschen".
extern bool FreiAuswertungloeschen;
extern vxlib::TColor CrossFarbe;
extern vxlib::TColor CursorFarbe;

// Reads every setting above from the settings file (missing keys are written with their
// defaults) and registers the unit variables "Maßeinheit.<name>". Unit names and decimals are
// trimmed, and of entries whose names differ only in case the first counts. A TTFGKanal outside
// 1 to 4 reads as 1; each with a line in the debug log.
void InitDMPRVSettings();

// The library's note that the settings file could not be written.
using vxlib::EinstellungsdateiNichtGeschrieben;
// Stores the setup chosen on a screen as Programm/<schluessel>; a write that fails is said
// ("Die Wahl des Setups <name> wurde nicht gespeichert.").
void SetupWahlSpeichern(std::string_view schluessel, std::string_view name);
// The message for a text that the settings file (Windows-1252) cannot hold, naming the
// characters it has no form for: `was` "text" enthält Zeichen, die die Einstellungsdatei nicht
// aufnehmen kann: ...; empty when the file can hold the text.
std::string EinstellungsTextFehler(std::string_view was, std::string_view text);

// --- Units.
// Decimals of a unit: the value of its EinheitenListe entry (names trimmed and compared without
// regard to case) as an integer; 0 for a unit not in the list or a value that is no number.
int EinheitNachkommastellen(std::string_view einheit);

// --- Name tables of the charge amplifiers.
inline constexpr std::array<std::string_view, 9> TiefpassNamen {
    "aus (200 kHz)", "10 Hz", "30 Hz", "100 Hz", "300 Hz", "1 kHz", "3 kHz", "10 kHz", "30 kHz"};
inline constexpr std::array<std::string_view, 3> ZeitkonstantenNamen {"DC(long)", "Short", "Medium"};
// The name of a low-pass index; an index outside 0 to 8 is shown as its number.
std::string TiefpassName(int index);
// The name of a time-constant index; an index outside 0 to 2 is shown as its number.
std::string ZeitkonstanteName(int index);

// --- Axis setups: the values of one chart that a setup stores in the settings section
// AxisSetup_<MakeIdentifier(setup)>, keys <MakeIdentifier(chart)>.Title, .leftaxis.max ...
struct TAxisSetupAchse {
    double Max = 0;
    double Min = 0;
    bool Automatik = false;
    std::string Titel;
    std::string Format;
};
struct TAxisSetup {
    std::string Titel; // the chart title (only its first line is stored)
    TAxisSetupAchse Links;
    TAxisSetupAchse Unten;
};
// The settings section of a setup: "AxisSetup_" + MakeIdentifier(setup). Names that differ
// only in what MakeIdentifier drops or upper-cases ("A B" and "AB") share one.
std::string AxisSetupSection(std::string_view setup);
// The message for the first title or format of the chart's values that the settings file
// cannot hold (EinstellungsTextFehler), or empty.
std::string AxisSetupTextFehler(const TAxisSetup& values);
// Writes the chart's values at once (limits with 3 decimals); false when a value did not reach
// the settings file. Nothing (true) for an empty setup name.
bool SaveAxisSetup(std::string_view setup, std::string_view chart, const TAxisSetup& values);
// Reads the setup over the chart's current values: each key takes the current value as its
// default (automatic scaling: false), so a setup not stored yet is written from the chart. The
// chart then applies `values`. Nothing for an empty setup name (false).
bool LoadAxisSetup(std::string_view setup, std::string_view chart, TAxisSetup& values);

// --- Version texts.
// name + " Version: " + version.
std::string MakeVersionString(std::string_view name, std::string_view version);
// The reverse: "Plan A Version: 3" gives "Plan A" and "3", "V Version: 2 Version: 3" gives
// "V Version: 2" and "3" (split at the last "Version:"); a text without "Version:" is the name,
// with an empty version.
void SplitVersionString(std::string_view text, std::string& name, std::string& version);

// --- Full-range texts such as "250,00 bar".
struct TFullrange {
    double Wert = 0; // 250
    std::string Einheit; // "bar"
    std::string Format; // "##0.00"
    double Aufloesung = 1; // 0.1: one tenth for each decimal beyond the first
};
// False for an empty text, one whose number does not convert, and one whose number is not
// above 0 (Wert then 0).
bool ParseFullrange(std::string_view text, TFullrange& result);

} // namespace prv
