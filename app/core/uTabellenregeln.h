#pragma once
// The checks and texts behind the data module's table rules that need no table: the
// firing-current check of ignition-device setups, the sample-interval check of recorder setups,
// the points of a characteristic map, and the device texts of a new order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prv {

// --- Ignition-device setup (table Setup_KLD) before posting.
struct TZuendgeraetWerte {
    double Impulsdauer = 0; // ms
    double Zuendstrom = 0; // mA
    double FTestRampe = 0;
};
// Above 2000 mA the test ramp becomes 0, and at a pulse longer than 10 ms the current is cut to
// 2000 mA. The note to show, or an empty text when nothing changed.
std::string PruefeZuendgeraet(TZuendgeraetWerte& werte);

// --- Transient-recorder setup (table Setup_TR) before posting. Empty optionals stand for
// empty fields.
struct TRecorderWerte {
    double PretriggerProz = 0;
    double Aufzeichnungsdauer_12 = 0; // ms
    double Samplerate_12 = 0; // µs
    std::optional<double> Aufzeichnungsdauer_34;
    std::optional<double> Samplerate_34;
    std::int32_t Triggerquelle = 0; // 0 to 6; above 2 a channel trigger
    std::optional<double> Triggerlevel_bar;
};
// Makes each pair's interval as coarse as the recorder needs for its duration (a pretrigger of 0
// counts as 5 %), then empties the channel-3/4 timing for a channel trigger or the trigger level
// otherwise. The notes to show, in order.
std::vector<std::string> PruefeRecorder(TRecorderWerte& werte);

// --- Characteristic maps (table Setup_KF.Daten): one line per point, time;lower;upper;
// (x;UT;OT), always written with ";", which no number of a map holds (their decimal character
// is ","); a cell holding ";" or a double quote is written in double quotes. A line without ";"
// was written at the process-wide list separator of its time and is read at today's. The map
// screen edits the rows, the testing screen and the evaluation draw the two lines.
inline constexpr char KennfeldTrenner = ';';
struct TKennfeldPunkt {
    double X = 0;
    double Y = 0;
};
// One line of a map, its cells as typed.
struct TKennfeldZeile {
    std::string Zeit; // ms
    std::string Unten; // lower limit, bar
    std::string Oben; // upper limit, bar
};
// The rows of `daten`, one per line in the text's order. A field in double quotes is read
// whole, separators and doubled quotes inside it included; any other field loses one leading
// and one trailing double quote. A line whose three fields are empty (";;;") gives no row.
std::vector<TKennfeldZeile> KennfeldZeilen(std::string_view daten);
// A cell as a field of a map line: as it is, or in double quotes (quotes inside doubled) when
// it holds ";" or a double quote.
std::string KennfeldFeld(std::string_view zelle);
// A cell's value when it is a number: trimmed, not empty, only digits, "+", "-" and "," (the
// decimal comma), and convertible. "1.5" is no number.
bool KennfeldZahl(std::string_view zelle, double& wert);
// The lines' points in the rows' order: (time, upper) into `ot` when both are numbers, (time,
// lower) into `ut` likewise; a row whose time is no number draws nothing.
void KennfeldLinien(const std::vector<TKennfeldZeile>& zeilen, std::vector<TKennfeldPunkt>& ot,
    std::vector<TKennfeldPunkt>& ut);
// The two lines of the map text in its line order (KennfeldZeilen, then KennfeldLinien). False
// when the text has no line.
bool ParseKennfeld(std::string_view daten, std::vector<TKennfeldPunkt>& ot, std::vector<TKennfeldPunkt>& ut);

// --- Titles of master-data rows (device set-ups, characteristic maps): plans choose a row by its
// title, so no two rows may carry titles that TitelGleich finds equal: the same text once both
// are trimmed, compared without regard to case (Windows-1252 case pairs: "LV A" and " lv a").
bool TitelGleich(std::string_view a, std::string_view b);

// --- Plans named by their text "<PruefplanID> Version: <VersionID>" (MakeVersionString).
inline constexpr int KeinPlan = -1;
inline constexpr int PlanMehrdeutig = -2;
// Which of the plan texts `plaene` the text names: the one that is the text itself; where none
// is, the one that equals it without regard to case (AnsiSameText). Its index; KeinPlan when
// none does, PlanMehrdeutig when it names several alike (two exact ones, or no exact one and
// several without regard to case).
int PlanWaehlen(const std::vector<std::string>& plaene, std::string_view text);

// --- Texts of an order created from a plan.
struct TLadungsverstaerker {
    bool Aktiv = false;
    std::string TS; // sensitivity as its field shows it ("2,5")
    std::string MU; // its unit ("bar")
    int LP = 0; // low-pass index
    std::string Konfig; // setup name of the plan
};
// "1: 2,5 pC/bar  2: aus"
std::string CalFaktorText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2);
// "1: 100 Hz  2: aus"
std::string FilterText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2);
// "1: <Konfig>  2: aus  "
std::string MesswandlerText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2);
// "<Zuendstrom> mA <Impulsdauer> ms" and, with a positive test ramp, "<FTestRampe> A/s" right
// after it; the numbers as their fields show them.
std::string AnzuendungText(
    std::string_view zuendstrom, std::string_view impulsdauer, double ftestRampe, std::string_view ftestRampeText);

} // namespace prv
