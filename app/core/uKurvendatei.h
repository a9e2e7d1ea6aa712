#pragma once
// Curve files of stored shots: one file per channel that holds samples, in the order's folder,
// named Schuss_<nnnn>_K<n>.csv (shot number with four digits, channel 1 to 4). One line per
// sample, each ended by CR LF:
//   <time in ms, 6 decimals><list separator><value, 5 decimals><list separator>
// with the station's decimal and list separators ("-0,500000;12,34568;"). The reader takes
// both from each line itself (the separator ends it, the fixed decimals place the decimal
// character), so a file reads back as written whatever the settings are now.
//
// Storing a shot over an earlier one replaces its row and its files as one step, whatever
// moment a crash or power cut falls on: afterwards the shot is wholly the earlier or wholly the
// new version (row, every curve file, snapshots). The steps of TKurvenSpeicherung:
//   Vorbereiten  every new file under a temporary name "Schuss_nnnn_Kn.<random>.tmp", flushed;
//   Beginnen     the marker "Schuss.neu" in the folder: which temporary file becomes which curve
//                file, which curve files were there, and a fingerprint of the new row; flushed;
//   Einsetzen    the earlier files that get replaced are kept as "<name>.alt" (a second name of
//                the same file), the new files renamed into place, the folder flushed. Files of
//                channels the new version no longer has stay until the end, so the row on the
//                disk, the earlier or the new, never names a missing file;
//   (the caller posts the row and makes it durable)
//   Abschliessen the ".alt" files and the dropped channels' files removed, then the marker.
// Zuruecknehmen undoes the steps when the row was not posted. After a crash the marker decides:
// when the shot's row holds the fingerprint, VollendeSpeicherung finishes the new version,
// otherwise it restores the earlier one. Files of this kind that no marker names are leftovers
// of a store that never began, and EntferneSpeicherReste removes them; no reader takes them
// for curve files (these end in ".csv").
//
// Reading is bounded: a file larger than MaxKurvendateiBytes, a line longer than
// MaxKurvenzeile characters, more than MaxKurvenSamples lines, a line without exactly two
// non-empty fields, or a field that is no number (or exceeds a float) refuses the whole file.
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

// The bytes of one channel's curve file. Raises platform::EConvertError when the file could not
// be read back: separators that vxlib::SeparatorError refuses, or a time or value that is not a
// finite number ("Zeile 2: keine Zahl", as the reader would say).
std::string KurvendateiText(const TSchussKanal& kanal, const TKurvenFormat& format);
// Why the shot's curve files could not be read back ("Schuss_0001_K3.csv, Zeile 2: keine Zahl"
// for the first sample of a channel to be written whose time or value is not a finite number),
// or "" when they can. A store checks it before it writes anything.
std::string KurvenFehler(const TSchuss& shot);

// Reads the bytes of a curve file into the two arrays (replaced). A line in the station's form
// is read with the separators it was written with. Any other line must hold two fields, split
// at the character that ends it, or at `listSeparator` when a digit ends it, each converted
// with "." and "," both taken as decimal character. False with the reason in `fehler` (the
// arrays then empty) when the bytes are refused.
bool LeseKurvendaten(std::string_view bytes, char listSeparator, std::vector<float>& zeit,
    std::vector<float>& wert, std::string& fehler);

// Time of the first of ten consecutive samples whose value is at least `schwelle`; 0 when the
// channel has no such run.
double TTFGZeit(const TSchussKanal& kanal, double schwelle);

// Creates the folder with its missing parents. Each folder made here is synced into its parent
// before the next one is made and before the answer, so that a folder the station counts on (an
// order's data folder, an archive copy) survives a power cut once this returned. Creations and
// syncs pass the database engine's file seam, where power-cut tests follow them. In a network
// path ("//server/share/...") only folders below the share are made, when the share is there;
// the server and the share never are. False (errno set) when it cannot be made or synced.
bool OrdnerAnlegen(const std::string& folder);

// The names of curve files in the folder that differ from the station's own spelling only in
// case ("schuss_0001_k1.csv", from older archives). Storing a shot looks them up here rather
// than listing the folder for every channel: the folder is listed again only when its
// modification time is not the one seen when it was listed or when KurvenOrdnerGesehen was
// told that the station's own store is done with it (the store of a shot calls it at its end).
// KurvenOrdnerVergessen makes the next lookup list it (after files were copied in).
void KurvenOrdnerGesehen(const std::string& folder);
void KurvenOrdnerVergessen(const std::string& folder);

// The marker of a store in progress in an order folder, and the largest one that is read.
inline constexpr const char* SpeicherMarkeName = "Schuss.neu";
inline constexpr std::int64_t MaxSpeicherMarkeBytes = 4096;

struct TSpeicherMarke {
    std::int32_t Pakey = 0;
    std::int32_t SchussNr = 0;
    std::string Zeile; // fingerprint of the new row
    struct TKanal {
        std::string Ziel; // name of the curve file in the folder
        bool Alt = false; // it was there before the store
        std::string Neu; // name of the new file's temporary file ("": no new file)
    };
    std::array<TKanal, KanalAnzahl> Kanaele;

    std::string Text() const;
    // False when the text is no whole marker.
    static bool AusText(std::string_view text, TSpeicherMarke& marke);
};

// The marker of the folder; false when there is none (or it cannot be read: `fehler` says why).
bool LeseSpeicherMarke(const std::string& folder, TSpeicherMarke& marke, std::string& fehler);
// Finishes the store of the marker: with `neu` the new version (the row holds it), otherwise
// the earlier one; then removes the marker. Raises platform::EInOutError when a file cannot be
// put back (the marker then stays for the next try).
void VollendeSpeicherung(const std::string& folder, const TSpeicherMarke& marke, bool neu);
// A leftover of a store or copy that a crash broke off: a temporary or ".alt" curve file, a
// temporary file of the marker, of a copy (".Schuss_*.part") or of a snapshot (".<name>.ini.tmp...").
// Archive and backup leave them out.
bool IstSpeicherRest(std::string_view name);
// Removes the leftovers of stores that never began (IstSpeicherRest) unless a marker waits in
// the folder; the number removed.
int EntferneSpeicherReste(const std::string& folder);

// The file steps of storing a shot's curves (see above). The destructor removes the temporary
// files of a store that was not begun; a begun one is left to its marker.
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
    // Writes the marker for the row of the order `pakey` whose fingerprint is `zeile`.
    void Beginnen(std::int32_t pakey, const std::string& zeile);
    // Puts the new files in place, keeping the replaced ones (see above). Raises
    // platform::EInOutError; Zuruecknehmen then restores the earlier files.
    void Einsetzen();
    // The row is durable: the earlier version's files and the marker go.
    void Abschliessen();
    // The row was not posted: the earlier files back, the new ones and the marker removed.
    // Never raises (what cannot be undone stays for the marker).
    void Zuruecknehmen() noexcept;
    // Without a row: renames the new files into place, replacing files of the same name, and
    // flushes the folder; nothing else is removed.
    void Uebernehmen();

    // The final paths of the new files, in channel order.
    std::vector<std::string> Dateien() const;

private:
    enum class TStand { Leer, Vorbereitet, Begonnen, Fertig };
    void TempsEntfernen() noexcept;
    // Renames the new files into place and flushes the folder; their paths.
    std::vector<std::string> NeueEinsetzen();
    TSpeicherMarke FMarke;
    std::string FOrdner;
    TStand FStand = TStand::Leer;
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
