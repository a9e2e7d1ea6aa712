#pragma once
// Curve files of stored shots: one file per channel that holds samples, in the order's folder,
// named Schuss_<nnnn>_K<n>.csv (shot number with four digits, channel 1 to 4). One line per
// sample, each ended by CR LF:
//   <time in ms, 6 decimals><list separator><value, 5 decimals><list separator>
// with the station's decimal and list separators ("-0,500000;12,34568;"). The reader accepts
// "." and "," alike as decimal character.
//
// Writing goes in two steps so that the shot's row can be posted between them: Vorbereiten
// writes every file under a temporary name in the folder and flushes it to the disk; Uebernehmen
// renames them into place and flushes the folder; Verwerfen removes what the store left
// (the temporary files, or after Uebernehmen the files renamed into place).
//
// Reading is bounded: a file larger than MaxKurvendateiBytes, a line longer than
// MaxKurvenzeile characters, more than MaxKurvenSamples lines, a line without two non-empty
// fields, or a field that is no number (or exceeds a float) refuses the whole file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/uSchuss.h"
#include "platform/rtl/Exceptions.h"

namespace prv {

inline constexpr std::int64_t MaxKurvendateiBytes = std::int64_t {256} << 20;
inline constexpr std::size_t MaxKurvenzeile = 1024;
inline constexpr std::size_t MaxKurvenSamples = std::size_t {1} << 22;

// A shot number that no curve file name can carry (negative, or above 9999).
class ESchussNrError : public platform::Exception {
public:
    using Exception::Exception;
};

// Separators of the curve files.
struct TKurvenFormat {
    char Dezimal = ',';
    char Liste = ';';
    // The station's: FormatSettings (set from CSV_Kommazeichen_Wert and CSV_Trennzeichen_Wert).
    static TKurvenFormat Station();
};

// The shot number with four digits ("0012"); raises ESchussNrError outside 0 to 9999.
std::string SchussNummerText(std::int32_t schussNr);
// "Schuss_0012_K1.csv"; raises ESchussNrError as SchussNummerText.
std::string KurvendateiName(std::int32_t schussNr, int kanal);

// The bytes of one channel's curve file. Raises platform::EConvertError when the two separators
// are the same character (the file could not be read back).
std::string KurvendateiText(const TSchussKanal& kanal, const TKurvenFormat& format);

// Reads the bytes of a curve file into the two arrays (replaced). False with the reason in
// `fehler` (the arrays then empty) when the bytes are refused.
bool LeseKurvendaten(std::string_view bytes, char listSeparator, std::vector<float>& zeit,
    std::vector<float>& wert, std::string& fehler);

// Time of the first of ten consecutive samples whose value is at least `schwelle`; 0 when the
// channel has no such run.
double TTFGZeit(const TSchussKanal& kanal, double schwelle);

// The file steps of storing a shot's curves (see above). The destructor removes the temporary
// files that were not renamed into place; renamed files stay.
class TKurvenSpeicherung {
public:
    TKurvenSpeicherung() = default;
    ~TKurvenSpeicherung();
    TKurvenSpeicherung(const TKurvenSpeicherung&) = delete;
    TKurvenSpeicherung& operator=(const TKurvenSpeicherung&) = delete;

    // Creates the folder and writes the file of every channel that is active and has samples
    // to a temporary name, flushed to the disk. Raises ESchussNrError, EConvertError, or an
    // exception of the file layer; temporary files written so far are then removed.
    void Vorbereiten(const std::string& folder, const TSchuss& shot, const TKurvenFormat& format);
    void Vorbereiten(const std::string& folder, const TSchuss& shot) { Vorbereiten(folder, shot, TKurvenFormat::Station()); }
    // Renames the files into place (replacing files of the same name) and flushes the folder.
    // Raises platform::EInOutError when a rename fails; the files renamed before it stay.
    void Uebernehmen();
    // Renames only the files whose name is not taken yet (no row can name them), and flushes
    // the folder; Uebernehmen renames the rest. Raises as Uebernehmen.
    void UebernehmeNeue();
    // Removes what this store left: the files renamed into place, and the temporary files of
    // the others. Never raises.
    void Verwerfen() noexcept;

    // The final paths of the files, in channel order.
    std::vector<std::string> Dateien() const;
    bool Uebernommen() const noexcept { return FUebernommen; }

private:
    struct TDatei {
        std::string Temp;
        std::string Ziel;
        bool Umbenannt;
    };
    void Umbenennen(bool nurNeue);
    std::vector<TDatei> FDateien;
    std::string FOrdner;
    bool FUebernommen = false;
};

// Told of every set of curve files renamed into place (true) or removed again (false), once
// the folder was flushed. For tests that follow what a power cut leaves; none by default.
using TKurvenBeobachter = std::function<void(bool inPlace, const std::vector<std::string>& files)>;
void SetKurvenBeobachter(TKurvenBeobachter beobachter);

// Writes the shot's curve files into the folder in both steps; the status line shows "Daten
// werden gespeichert" and then "Daten sind gespeichert". Raises as the steps do.
void SaveSchussKurven(const std::string& folder, const TSchuss& shot);

// Why a channel's curve could not be read (empty: read, or not active).
struct TKurvenLadeBericht {
    std::array<std::string, KanalAnzahl> Fehler;
};

// Reads the curves of every active channel from the folder (names found without regard to
// case): Anz, Wert, Zeit and Max of each channel (for channel 4 only samples at or after 0 ms
// count for Max); a file that cannot be read turns its channel off with no samples (the reason
// goes to the debug log and into `bericht`). Then it detects the time to first gas on the
// shot's TTFG channel (the setting TTFGKanal when the shot names none of 1 to 4) at the
// fraction TTFGProz of that channel's maximum, sets LaengsteZeit, and computes the derived
// curves. True when the TTFG channel's curve was read with at least one sample.
bool LoadSchussKurven(const std::string& folder, TSchuss& shot, TKurvenLadeBericht* bericht = nullptr);

// The curves of a stored shot as its loaders take them: LoadSchussKurven, and when that
// succeeds, `unvollstaendig` is set when an active channel's file held no sample, and every
// channel without samples is turned off. The result of LoadSchussKurven.
bool LadeGespeicherteKurven(const std::string& folder, TSchuss& shot, bool& unvollstaendig);

} // namespace prv
