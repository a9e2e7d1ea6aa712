/*
 * Writes, reads and replaces the per-channel curve files of a shot. KurvendateiText formats
 * samples and LeseKurvendaten parses them back, preferring the station's fixed-decimal line form
 * and otherwise falling back to a tolerant two-field split. Storing runs through
 * TKurvenSpeicherung in the order Vorbereiten, Beginnen, Einsetzen, then Abschliessen or
 * Zuruecknehmen. The marker written by Beginnen lets VollendeSpeicherung finish or undo a store
 * after a crash. A process-wide cache keyed by folder remembers case variants of existing file
 * names, and an optional observer is told of every set of files renamed into place or removed.
 */
#include "app/core/uKurvendatei.h"

#include <algorithm>
#include <cfloat>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unistd.h>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uPRVMainForm.h"
#include "app/core/uREKurven.h"
#include "db/storage/QSFSFileCtrl.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"

namespace prv {

// Reads the platform format settings at each call, so a change of those settings affects the next
// file written but never a file already on disk.
TKurvenFormat TKurvenFormat::Station()
{
    const platform::TFormatSettings& fs = platform::FormatSettings();
    return TKurvenFormat {fs.DecimalSeparator, fs.ListSeparator};
}

std::string SchussNummerText(std::int32_t schussNr)
{
    // MaxSchussNr bounds the number so that it always fits the four zero-padded digits; for
    // example, 12 becomes "0012".
    if (schussNr < 0 || schussNr > MaxSchussNr)
        throw ESchussNrError("Schussnummer " + platform::IntToStr(schussNr) + " ist größer als "
            + platform::IntToStr(MaxSchussNr) + " oder negativ");
    return vxlib::IntToStrZero(schussNr, 4);
}

std::string KurvendateiName(std::int32_t schussNr, int kanal)
{
    // For shot 12 and channel 1 this gives "Schuss_0012_K1.csv"; an out-of-range shot number
    // raises from SchussNummerText before any name is built.
    return "Schuss_" + SchussNummerText(schussNr) + "_K" + platform::IntToStr(kanal) + ".csv";
}

namespace {

// The line (from 1) of the first sample whose time or value the reader would refuse as no
// number, 0 when there is none.
std::size_t ErsteUnzahl(const TSchussKanal& kanal)
{
    const std::size_t n = kanal.Count();
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(kanal.Zeit[i]) || !std::isfinite(kanal.Wert[i]))
            return i + 1;
    return 0;
}

std::string UnzahlText(std::size_t zeile)
{
    return "Zeile " + platform::IntToStr(static_cast<std::uint64_t>(zeile)) + ": keine Zahl";
}

} // namespace

std::string KurvenFehler(const TSchuss& shot)
{
    // Applies the same filter as Vorbereiten (active and non-empty), so a caller can refuse the
    // whole store before a single file is touched; only the first faulty channel is reported.
    for (int n = 1; n <= KanalAnzahl; ++n) {
        const TSchussKanal& kanal = shot.Kanal(n);
        if (!kanal.Aktiv || kanal.Count() == 0)
            continue;
        if (const std::size_t zeile = ErsteUnzahl(kanal); zeile != 0)
            return KurvendateiName(shot.SchussNr, n) + ", " + UnzahlText(zeile);
    }
    return {};
}

std::string KurvendateiText(const TSchussKanal& kanal, const TKurvenFormat& format)
{
    // Both checks run before any text is built, so a refused channel never yields partial file
    // content.
    if (const std::string fehler = vxlib::SeparatorError(format.Dezimal, format.Liste); !fehler.empty())
        throw platform::EConvertError("Kurvendatei: " + fehler);
    if (const std::size_t zeile = ErsteUnzahl(kanal); zeile != 0)
        throw platform::EConvertError("Kurvendatei: " + UnzahlText(zeile));
    const std::size_t n = kanal.Count();
    std::string text;
    // The reservation is only a size estimate per sample; the loop stays correct whatever the
    // lines' real length.
    text.reserve(n * 26);
    for (std::size_t i = 0; i < n; ++i) {
        text += vxlib::FloatToStrSep(6, format.Dezimal, kanal.Zeit[i]);
        text += format.Liste;
        text += vxlib::FloatToStrSep(5, format.Dezimal, kanal.Wert[i]);
        // The trailing list separator is what lets StationsZeile take the separator from the
        // line's last character when reading back, e.g. time 0.5 and value 12.345678 with ',' and
        // ';' give "0,500000;12,34568;".
        text += format.Liste;
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number [-]digits[<decimal character>digits] of `field`, the decimal character at
// `dezimalPos` (npos: none). False when it is no number or exceeds a float.
bool ZahlLesen(std::string_view field, std::size_t dezimalPos, float& result)
{
    // Fields longer than the buffer are refused rather than truncated; only the plain digit forms
    // reach this function.
    char buffer[64];
    if (field.size() > sizeof buffer)
        return false;
    std::copy(field.begin(), field.end(), buffer);
    // Replaces the file's decimal character in the copy with '.', because from_chars always
    // expects '.'.
    if (dezimalPos != std::string_view::npos)
        buffer[dezimalPos] = '.';
    double value = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + field.size(), value);
    // The whole field must be consumed, so trailing characters make the field no number; a finite
    // double beyond the float range is refused instead of becoming infinity.
    if (ec != std::errc() || end != buffer + field.size() || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return false;
    result = static_cast<float>(value);
    return true;
}

// One field of a curve line as the station's tolerant conversion reads it ("." and "," both a
// decimal character, other characters but "-" and digits dropped). The plain forms
// [-]digits[(.|,)digits] are converted here directly; everything else goes the general way.
bool FieldToFloat(std::string_view field, float& result)
{
    // Scans an optional minus sign, then digits, then at most one '.' or ',' followed by digits;
    // any other character, or a separator with no digits after it, clears `plain`.
    std::size_t i = field.size() > 0 && field[0] == '-' ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < field.size() && IsDigit(field[i]))
        ++i;
    bool plain = i > digitsStart;
    std::size_t sepPos = std::string_view::npos;
    // When the field ends right after the integer digits, `plain` stays true and sepPos stays
    // npos.
    if (plain && i < field.size()) {
        if (field[i] == '.' || field[i] == ',') {
            sepPos = i++;
            const std::size_t fracStart = i;
            while (i < field.size() && IsDigit(field[i]))
                ++i;
            plain = i > fracStart && i == field.size();
        } else
            plain = false;
    }
    if (plain)
        return ZahlLesen(field, sepPos, result);
    // Everything that is not plain, such as "+1", "1e3" or " 2,5", goes to the tolerant library
    // conversion; a conversion error there means the field is no number.
    double value = 0;
    try {
        value = vxlib::StrToFloatTolerant(field);
    } catch (const platform::EConvertError&) {
        return false;
    }
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return false;
    result = static_cast<float>(value);
    return true;
}

// The start of the number that ends at `ende` in `line` when it has the station's form with
// `dezimalen` decimals: [-]digits, the decimal character, exactly that many digits; npos when
// it has not. `dezimal` receives the decimal character; when it is not 0 already, the number
// must have that one.
std::size_t StationsZahl(std::string_view line, std::size_t ende, std::size_t dezimalen, char& dezimal)
{
    constexpr std::size_t nichts = std::string_view::npos;
    // At least one integer digit, the decimal character and the fixed decimals are needed; e.g.
    // with five decimals the number must end no earlier than index 7.
    if (ende < dezimalen + 2)
        return nichts;
    for (std::size_t i = ende - dezimalen; i < ende; ++i)
        if (!IsDigit(line[i]))
            return nichts;
    const std::size_t komma = ende - dezimalen - 1;
    const char c = line[komma];
    // The character before the decimals must be a non-digit and not '-', and on the second call it
    // must equal the decimal character found on the first, so time and value share it.
    if (IsDigit(c) || c == '-' || (dezimal != 0 && c != dezimal))
        return nichts;
    std::size_t anfang = komma;
    while (anfang > 0 && IsDigit(line[anfang - 1]))
        --anfang;
    // Without at least one integer digit the form is rejected; the minus sign is optional and
    // taken only directly before the digits.
    if (anfang == komma)
        return nichts;
    if (anfang > 0 && line[anfang - 1] == '-')
        --anfang;
    dezimal = c;
    return anfang;
}

// A line as the station writes it: time with six decimals, list separator, value with five
// decimals, list separator. Taken from the line's end, the separator (its last character) and
// the decimal character are the ones it was written with, whatever the settings are now; the
// fixed decimals tell the two apart even where they are the same character
// ("0,500000,12,00000,"). False when the line has another form.
bool StationsZeile(std::string_view line, float& t, float& v)
{
    if (line.size() < 2)
        return false;
    // A line ending in a digit or '-' has no trailing separator and is left to the fallback split.
    const char liste = line.back();
    if (IsDigit(liste) || liste == '-')
        return false;
    char dezimal = 0;
    const std::size_t wertEnde = line.size() - 1;
    const std::size_t wertAnfang = StationsZahl(line, wertEnde, 5, dezimal);
    // The value must be preceded by the list separator. Tracing "0,500000,12,00000,": the value
    // "12,00000" starts at 9 and line[8] is ','.
    if (wertAnfang == std::string_view::npos || wertAnfang == 0 || line[wertAnfang - 1] != liste)
        return false;
    const std::size_t zeitEnde = wertAnfang - 1;
    // The time has to start the line exactly (result 0), so nothing may precede it; in the
    // example, "0,500000" spans 0 to 8.
    if (StationsZahl(line, zeitEnde, 6, dezimal) != 0)
        return false;
    // The decimal character sits seven places before the time's end (six decimals) and six places
    // before the value's end (five decimals), e.g. index 1 in "0,500000" and index 2 in
    // "12,00000".
    return ZahlLesen(line.substr(0, zeitEnde), zeitEnde - 7, t)
        && ZahlLesen(line.substr(wertAnfang, wertEnde - wertAnfang), wertEnde - wertAnfang - 6, v);
}

} // namespace

bool LeseKurvendaten(std::string_view bytes, char listSeparator, std::vector<float>& zeit,
    std::vector<float>& wert, std::string& fehler)
{
    zeit.clear();
    wert.clear();
    fehler.clear();
    // Every refusal empties the arrays and releases their memory, so a caller never keeps part of
    // a refused file.
    auto refuse = [&](std::size_t line, const std::string& why) {
        zeit.clear();
        wert.clear();
        zeit.shrink_to_fit();
        wert.shrink_to_fit();
        fehler = "Zeile " + platform::IntToStr(static_cast<std::uint64_t>(line)) + ": " + why;
        return false;
    };
    std::size_t pos = 0;
    std::size_t lineNo = 0;
    // A final line ending produces no empty line because the loop stops at the end of the bytes,
    // but an empty line anywhere inside the file is refused as "nur ein Feld".
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const std::string_view line = bytes.substr(pos, end - pos);
        ++lineNo;
        // CR LF, CR and LF each end a line.
        pos = end;
        if (pos < bytes.size() && bytes[pos] == '\r')
            ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
        // Both limits are checked per line before parsing, so a hostile or corrupt file costs at
        // most MaxKurvenSamples samples of memory; a line is refused once that many samples are
        // already stored.
        if (line.size() > MaxKurvenzeile)
            return refuse(lineNo, "Zeile zu lang");
        if (zeit.size() >= MaxKurvenSamples)
            return refuse(lineNo, "zu viele Zeilen");
        float t = 0;
        float v = 0;
        if (!StationsZeile(line, t, v)) {
            // Written otherwise (by hand, by another program): two fields, split at the
            // character that ends the line, or at the list separator where a digit ends it.
            const char sep = !line.empty() && !IsDigit(line.back()) ? line.back() : listSeparator;
            const std::string_view felder = !line.empty() && line.back() == sep ? line.substr(0, line.size() - 1) : line;
            const std::size_t sep1 = felder.find(sep);
            if (sep1 == std::string_view::npos)
                return refuse(lineNo, "nur ein Feld");
            // A second separator means three or more fields, which is refused rather than ignored.
            if (felder.find(sep, sep1 + 1) != std::string_view::npos)
                return refuse(lineNo, "mehr als zwei Felder");
            const std::string_view f1 = felder.substr(0, sep1);
            const std::string_view f2 = felder.substr(sep1 + 1);
            if (f1.empty() || f2.empty())
                return refuse(lineNo, "leeres Feld");
            if (!FieldToFloat(f1, t) || !FieldToFloat(f2, v))
                return refuse(lineNo, "keine Zahl");
        }
        zeit.push_back(t);
        wert.push_back(v);
    }
    return true;
}

double TTFGZeit(const TSchussKanal& kanal, double schwelle)
{
    const std::size_t n = kanal.Count();
    int folge = 0;
    // `folge` counts the current run of samples at or above the threshold and resets on any sample
    // below it; with the tenth sample of a run at index i, the run started at index i - 9.
    for (std::size_t i = 0; i < n; ++i) {
        if (kanal.Wert[i] >= schwelle) {
            if (++folge == 10)
                return kanal.Zeit[i - 9];
        } else
            folge = 0;
    }
    // 0 also when the channel is empty or every run ends before ten samples.
    return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Process-wide and empty by default; it is set only through SetKurvenBeobachter.
TKurvenBeobachter GKurvenBeobachter;

void Melde(bool inPlace, const std::vector<std::string>& files)
{
    // An empty list is never reported, so the observer sees only real renames or removals.
    if (!files.empty() && GKurvenBeobachter)
        GKurvenBeobachter(inPlace, files);
}

std::string AltName(const std::string& ziel)
{
    // Appending to the full name, e.g. "Schuss_0012_K1.csv.alt", makes IstKurvenRest treat the
    // result as a leftover, since the part after "K1." is not "csv".
    return ziel + ".alt";
}

bool Entferne(const std::string& path)
{
    // A file that is already gone, with the delete failing on ENOENT, counts as removed, so
    // repeated recovery runs succeed.
    return platform::DeleteFile(path) || errno == ENOENT;
}

// Writes a small file crash-safely: temporary name, flushed, renamed, folder flushed.
void SchreibeDauerhaft(const std::string& folder, const std::string& name, const std::string& text)
{
    // CreateTempFile creates the file, which is why the open below uses OpenExisting; the
    // temporary name begins with `name` plus '.', so IstSpeicherRest recognises it as a marker
    // leftover.
    const std::string temp = platform::CreateTempFile(folder, name + ".", ".tmp");
    platform::TFileHandle file;
    if (!file.Open(temp, platform::TFileAccess::ReadWrite, platform::TFileShare::None,
            platform::TFileCreation::OpenExisting)
        || file.Write(text.data(), static_cast<std::int64_t>(text.size())) != static_cast<std::int64_t>(text.size())
        || !file.Flush()) {
        const std::string why = file.LastErrorText();
        file.Close();
        platform::DeleteFile(temp);
        throw platform::EInOutError(platform::JoinPath(folder, name) + ": " + why, file.LastError());
    }
    file.Close();
    // The rename replaces an existing file of the same name. It takes place only after the data is
    // flushed, so the final name never points at unwritten bytes; the directory flush then makes
    // the rename itself durable.
    if (!platform::RenameFile(temp, platform::JoinPath(folder, name), true)) {
        const int error = errno;
        platform::DeleteFile(temp);
        throw platform::EInOutError(platform::JoinPath(folder, name) + " kann nicht angelegt werden", error);
    }
    platform::FlushDirectory(folder);
}

bool NurZiffern(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// "Schuss_nnnn_Kn." followed by anything but "csv": a temporary or kept earlier curve file.
bool IstKurvenRest(std::string_view name)
{
    // Positions follow "Schuss_nnnn_Kn.": the prefix occupies 0 to 6, the four digits 7 to 10, '_'
    // is at 11, 'K' at 12, the channel digit at 13 and '.' at 14. At least one further character
    // is required.
    if (name.size() <= 15 || !platform::SameText(name.substr(0, 7), "Schuss_") || !NurZiffern(name.substr(7, 4))
        || name[11] != '_' || (name[12] != 'K' && name[12] != 'k') || !IsDigit(name[13]) || name[14] != '.')
        return false;
    // Thus "Schuss_0012_K1.csv" is a curve file, while "Schuss_0012_K1.ab12.tmp" and
    // "Schuss_0012_K1.csv.alt" are leftovers.
    return !platform::SameText(name.substr(15), "csv");
}

// "//server" or "//server/share": a network path of at most two names.
bool IstFreigabe(std::string_view path)
{
    if (!platform::IsNetworkPath(path))
        return false;
    int namen = 0;
    bool imNamen = false;
    // Counts runs of non-delimiter characters: "//server/share" gives 2 and passes, while
    // "//server/share/dir" gives 3 and may be created below the share.
    for (char c : path) {
        const bool trenner = platform::IsPathDelimiter(c);
        if (!trenner && !imNamen)
            ++namen;
        imNamen = !trenner;
    }
    return namen <= 2;
}

} // namespace

bool OrdnerAnlegen(const std::string& folder)
{
    // A trailing delimiter is removed first, so that "a/b/" and "a/b" lead to the same recursion
    // and the same existence check.
    const std::string path = platform::ExcludeTrailingPathDelimiter(folder);
    if (path.empty()) {
        errno = EINVAL;
        return false;
    }
    if (platform::DirectoryExists(path))
        return true;
    // The server and the share of a network path are never made here: a share that is not
    // there (not mounted) would become folders at the root of this machine.
    if (IstFreigabe(path)) {
        errno = ENOENT;
        return false;
    }
    std::string parent = platform::ExcludeTrailingPathDelimiter(platform::ExtractFileDir(path));
    // A relative name without a directory falls back to "." and an absolute one to "/"; because
    // both already exist, the recursion ends there.
    if (parent.empty())
        parent = path.front() == '/' ? "/" : ".";
    // Parents are created and synced first, so a folder is never made inside a parent whose
    // creation is not yet durable; the `parent != path` test stops the recursion at the root.
    if (parent != path && !OrdnerAnlegen(parent))
        return false;
    // EEXIST with an existing directory means another process created it in the meantime, which
    // counts as success; in that case no observer call and no sync happen here.
    if (!platform::CreateDir(path))
        return errno == EEXIST && platform::DirectoryExists(path);
    if (quill::TQSFSIOObserver* observer = quill::QSFSIOObserver())
        observer->Created(path);
    // Syncing the parent makes the new directory entry durable before the function reports
    // success.
    return quill::QSFSSyncFolder(parent);
}

namespace {

// Per folder: its modification time when its names were read, and the upper-cased curve file
// names with their spelling.
struct TKurvenOrdner {
    std::optional<platform::TFileTime> Stand;
    std::map<std::string, std::string> Namen;
};

std::map<std::string, TKurvenOrdner>& KurvenSchreibweisen()
{
    // A function-local static, created on first use and shared by all callers; entries are keyed
    // by the folder string exactly as given, so two spellings of one folder get separate entries.
    static std::map<std::string, TKurvenOrdner> ordner;
    return ordner;
}

// The name of the existing curve file `name` (found without regard to case), or nullopt.
std::optional<std::string> VorhandeneKurvendatei(const std::string& folder, const std::string& name)
{
    // The exact spelling is checked first and needs no listing at all.
    if (platform::EntryExists(platform::JoinPath(folder, name)))
        return name;
    TKurvenOrdner& ordner = KurvenSchreibweisen()[folder];
    const std::optional<platform::TFileTime> stand = platform::FileModifiedTime(folder);
    // The folder is listed again when its modification time is unknown or differs from the time
    // recorded at the last listing.
    if (!stand || stand != ordner.Stand) {
        ordner.Stand = stand;
        ordner.Namen.clear();
        for (const platform::TSearchRec& r : platform::FindEntries(folder, "Schuss_*", platform::fkAll)) {
            const std::string gross = platform::UpperCase(r.Name);
            // Upper-cased keys fold case variants together; when two names differ only in case,
            // the byte-wise smallest one is kept.
            auto [s, frisch] = ordner.Namen.try_emplace(gross, r.Name);
            if (!frisch && r.Name < s->second)
                s->second = r.Name; // the smallest, as the reader chooses
        }
    }
    const auto s = ordner.Namen.find(platform::UpperCase(name));
    // The existence check guards against a file removed after the listing while the folder's time
    // stayed the same.
    if (s == ordner.Namen.end() || !platform::EntryExists(platform::JoinPath(folder, s->second)))
        return std::nullopt;
    return s->second;
}

} // namespace

void KurvenOrdnerGesehen(const std::string& folder)
{
    // Only a folder that has already been listed is touched. Recording its current time makes the
    // cached names count as current, so changes made by the station's own store do not force
    // another listing.
    const auto it = KurvenSchreibweisen().find(folder);
    if (it != KurvenSchreibweisen().end())
        it->second.Stand = platform::FileModifiedTime(folder);
}

void KurvenOrdnerVergessen(const std::string& folder)
{
    // Dropping the entry forces a full listing at the next lookup, whatever the folder's time
    // says.
    KurvenSchreibweisen().erase(folder);
}

void SetKurvenBeobachter(TKurvenBeobachter beobachter)
{
    GKurvenBeobachter = std::move(beobachter);
}

std::string TSpeicherMarke::Text() const
{
    // One "key=value" line each, in a fixed order: Pakey, Schuss, Zeile, K1 up to K<KanalAnzahl>
    // as "target|0-or-1|temporary", and finally "Ende=1", which AusText uses to tell a whole
    // marker from a cut one.
    std::string text = "Pakey=" + platform::IntToStr(Pakey) + "\n";
    text += "Schuss=" + platform::IntToStr(SchussNr) + "\n";
    text += "Zeile=" + Zeile + "\n";
    for (int n = 1; n <= KanalAnzahl; ++n) {
        const TKanal& k = Kanaele[static_cast<std::size_t>(n - 1)];
        text += "K" + platform::IntToStr(n) + "=" + k.Ziel + "|" + (k.Alt ? "1" : "0") + "|" + k.Neu + "\n";
    }
    return text + "Ende=1\n";
}

bool TSpeicherMarke::AusText(std::string_view text, TSpeicherMarke& marke)
{
    // `marke` is reset first, so a refused text never leaves fields from an earlier marker behind.
    marke = TSpeicherMarke {};
    std::vector<std::string> zeilen;
    std::size_t pos = 0;
    // Every line has to end in '\n'; text after the last newline means the write was cut short.
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return false; // cut short
        zeilen.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    // Exactly three header lines, one per channel and the end line; a `Zeile` value containing a
    // newline would change the count and be refused.
    if (zeilen.size() != 4 + KanalAnzahl || zeilen.back() != "Ende=1")
        return false;
    auto wert = [&](std::size_t i, std::string_view key, std::string& out) {
        if (zeilen[i].rfind(std::string(key) + "=", 0) != 0)
            return false;
        out = zeilen[i].substr(key.size() + 1);
        return true;
    };
    std::string pakey, nr;
    // At most nine digits for Pakey and four for the shot number, so the later std::stol always
    // fits int32 and the shot number stays within 0 to 9999.
    if (!wert(0, "Pakey", pakey) || !wert(1, "Schuss", nr) || !wert(2, "Zeile", marke.Zeile) || !NurZiffern(pakey)
        || !NurZiffern(nr) || pakey.size() > 9 || nr.size() > 4)
        return false;
    marke.Pakey = static_cast<std::int32_t>(std::stol(pakey));
    marke.SchussNr = static_cast<std::int32_t>(std::stol(nr));
    for (int n = 1; n <= KanalAnzahl; ++n) {
        std::string k;
        if (!wert(static_cast<std::size_t>(2 + n), "K" + platform::IntToStr(n), k))
            return false;
        // Splits at the first two '|'; a third '|' stays part of Neu, which the name checks that
        // follow then have to accept.
        const std::size_t a = k.find('|');
        const std::size_t b = a == std::string::npos ? a : k.find('|', a + 1);
        if (b == std::string::npos)
            return false;
        TKanal& kanal = marke.Kanaele[static_cast<std::size_t>(n - 1)];
        kanal.Ziel = k.substr(0, a);
        const std::string alt = k.substr(a + 1, b - a - 1);
        kanal.Neu = k.substr(b + 1);
        // Only names inside the folder, and only curve files and their temporary files.
        if ((alt != "0" && alt != "1") || !platform::IsSafeFileName(kanal.Ziel)
            || !platform::SameText(kanal.Ziel, KurvendateiName(marke.SchussNr, n))
            || (!kanal.Neu.empty() && (!platform::IsSafeFileName(kanal.Neu) || !IstKurvenRest(kanal.Neu))))
            return false;
        // The target name has already been matched against the station's name for this shot and
        // channel, ignoring case, so the marker can only make recovery touch this shot's own
        // files.
        kanal.Alt = alt == "1";
    }
    return true;
}

bool LeseSpeicherMarke(const std::string& folder, TSpeicherMarke& marke, std::string& fehler)
{
    fehler.clear();
    const std::string path = platform::JoinPath(folder, SpeicherMarkeName);
    // No marker means no pending store; in that case `fehler` stays empty, which sets this apart
    // from a marker that cannot be read.
    if (!platform::EntryExists(path))
        return false;
    try {
        // A marker that is a symbolic link is refused rather than followed.
        if (platform::IsSymLink(path))
            throw platform::EInOutError("kein Marker", EINVAL);
        // The read is limited to MaxSpeicherMarkeBytes, and any exception it raises becomes the
        // `fehler` text.
        if (TSpeicherMarke::AusText(platform::LoadFileBytes(path, MaxSpeicherMarkeBytes), marke))
            return true;
        fehler = path + " ist unvollständig";
    } catch (const std::exception& e) {
        fehler = path + ": " + e.what();
    }
    return false;
}

void VollendeSpeicherung(const std::string& folder, const TSpeicherMarke& marke, bool neu)
{
    std::vector<std::string> eingesetzt, entfernt;
    std::string fehler;
    // Every channel is handled even after a failure, and only the last failing path is kept for
    // the message, so one bad file does not stop the others from being finished.
    for (const TSpeicherMarke::TKanal& k : marke.Kanaele) {
        const std::string ziel = platform::JoinPath(folder, k.Ziel);
        const std::string alt = AltName(ziel);
        const std::string temp = k.Neu.empty() ? std::string() : platform::JoinPath(folder, k.Neu);
        if (neu) {
            // After a complete Einsetzen the temporary file has already been renamed away; only
            // one that still exists is renamed here, which makes this step repeatable.
            if (!temp.empty() && platform::EntryExists(temp)) {
                if (platform::RenameFile(temp, ziel, true))
                    eingesetzt.push_back(ziel);
                else
                    fehler = ziel;
            }
            // A channel with an earlier file but no new one was dropped in the new version, and
            // its file is removed only now.
            if (temp.empty() && k.Alt) {
                if (Entferne(ziel))
                    entfernt.push_back(ziel);
                else
                    fehler = ziel;
            }
            // After the new version is finished, the ".alt" copy is no longer needed.
            Entferne(alt);
        } else {
            // Rolling back moves the ".alt" copy back over the target. When it is missing,
            // Einsetzen never got as far as replacing anything, so the target still holds the
            // earlier file.
            if (k.Alt && platform::EntryExists(alt)) {
                if (!platform::RenameFile(alt, ziel, true))
                    fehler = ziel;
            } else if (!k.Alt && !temp.empty() && platform::EntryExists(ziel)) {
                if (Entferne(ziel))
                    entfernt.push_back(ziel);
                else
                    fehler = ziel;
            }
            if (!temp.empty())
                Entferne(temp);
        }
    }
    // Flushing before the observer calls and before the marker is removed keeps the marker until
    // the file changes are durable.
    platform::FlushDirectory(folder);
    Melde(true, eingesetzt);
    Melde(false, entfernt);
    // On failure the marker stays, so the next recovery runs the same steps again.
    if (!fehler.empty())
        throw platform::EInOutError("Kurvendatei " + fehler + " kann nicht gesetzt werden", errno);
    // The marker goes last and is then flushed away, which ends the store.
    Entferne(platform::JoinPath(folder, SpeicherMarkeName));
    platform::FlushDirectory(folder);
}

bool IstSpeicherRest(std::string_view name)
{
    // Also the temporary files of copies and of snapshots that a crash broke off.
    return IstKurvenRest(name) || name.rfind(std::string(SpeicherMarkeName) + ".", 0) == 0
        || (name.rfind(".Schuss_", 0) == 0 && platform::ExtractFileExt(std::string(name)) == ".part")
        || (name.rfind(".", 0) == 0 && name.find(".ini.tmp") != std::string_view::npos);
}

int EntferneSpeicherReste(const std::string& folder)
{
    // A waiting marker still needs its temporary and ".alt" files to finish or undo the store, so
    // nothing is removed until recovery has run.
    if (platform::EntryExists(platform::JoinPath(folder, SpeicherMarkeName)))
        return 0;
    int n = 0;
    for (const platform::TSearchRec& r : platform::FindEntries(folder, "*", platform::fkFiles)) {
        // Only files actually deleted are counted, and the folder is flushed only when at least
        // one was.
        if (IstSpeicherRest(r.Name) && platform::DeleteFile(platform::JoinPath(folder, r.Name)))
            ++n;
    }
    if (n > 0)
        platform::FlushDirectory(folder);
    return n;
}

TKurvenSpeicherung::~TKurvenSpeicherung()
{
    // A begun store is left alone, because its marker and files are needed for recovery.
    if (FStand == TStand::Vorbereitet)
        TempsEntfernen();
}

void TKurvenSpeicherung::TempsEntfernen() noexcept
{
    // Deletes every recorded temporary file, including one whose write failed, since its name is
    // recorded right after creation.
    for (TSpeicherMarke::TKanal& k : FMarke.Kanaele)
        if (!k.Neu.empty())
            platform::DeleteFile(platform::JoinPath(FOrdner, k.Neu));
    FStand = TStand::Leer;
}

void TKurvenSpeicherung::Vorbereiten(const std::string& folder, const TSchuss& shot, const TKurvenFormat& format)
{
    // Calling Vorbereiten again drops the temporary files of a previous preparation that was never
    // begun.
    if (FStand == TStand::Vorbereitet)
        TempsEntfernen();
    FMarke = TSpeicherMarke {};
    FMarke.SchussNr = shot.SchussNr;
    FOrdner = folder;
    // The state is set before the fallible work, so the catch block and the destructor clean up
    // whatever was created.
    FStand = TStand::Vorbereitet;
    try {
        if (!OrdnerAnlegen(folder))
            throw platform::EInOutError("Ordner " + folder + " kann nicht angelegt werden", errno);
        // The names first: the temporary files change the folder.
        for (int n = 1; n <= KanalAnzahl; ++n) {
            TSpeicherMarke::TKanal& k = FMarke.Kanaele[static_cast<std::size_t>(n - 1)];
            const std::string name = KurvendateiName(shot.SchussNr, n);
            // An existing file in another case spelling keeps its spelling as the target, so the
            // new file replaces it instead of appearing next to it.
            const auto vorhanden = VorhandeneKurvendatei(folder, name);
            k.Ziel = vorhanden ? *vorhanden : name;
            k.Alt = vorhanden.has_value();
        }
        for (int n = 1; n <= KanalAnzahl; ++n) {
            TSpeicherMarke::TKanal& k = FMarke.Kanaele[static_cast<std::size_t>(n - 1)];
            const std::string name = KurvendateiName(shot.SchussNr, n);
            const TSchussKanal& kanal = shot.Kanal(n);
            // Channels that are inactive or empty get no new file; with an earlier file present,
            // that file is removed by Abschliessen.
            if (!kanal.Aktiv || kanal.Count() == 0)
                continue;
            const std::string text = KurvendateiText(kanal, format);
            // The prefix "Schuss_nnnn_Kn." makes the temporary file a leftover for IstKurvenRest
            // and so a valid Neu for the marker.
            const std::string temp = platform::CreateTempFile(folder, platform::ChangeFileExt(name, "") + ".");
            k.Neu = platform::ExtractFileName(temp);
            platform::TFileHandle file;
            if (!file.Open(temp, platform::TFileAccess::ReadWrite, platform::TFileShare::None,
                    platform::TFileCreation::CreateAlways)
                || file.Write(text.data(), static_cast<std::int64_t>(text.size()))
                    != static_cast<std::int64_t>(text.size())
                || !file.Flush())
                throw platform::EInOutError(
                    "Kurvendatei " + platform::JoinPath(folder, k.Ziel) + ": " + file.LastErrorText(), file.LastError());
        }
    } catch (...) {
        TempsEntfernen();
        throw;
    }
}

void TKurvenSpeicherung::Beginnen(std::int32_t pakey, const std::string& zeile)
{
    if (FStand != TStand::Vorbereitet)
        throw platform::Exception("TKurvenSpeicherung.Beginnen - nicht vorbereitet");
    FMarke.Pakey = pakey;
    FMarke.Zeile = zeile;
    // The marker is durable before any earlier file is touched, and from here on recovery follows
    // it.
    SchreibeDauerhaft(FOrdner, SpeicherMarkeName, FMarke.Text());
    FStand = TStand::Begonnen;
}

void TKurvenSpeicherung::Einsetzen()
{
    if (FStand != TStand::Begonnen)
        throw platform::Exception("TKurvenSpeicherung.Einsetzen - nicht begonnen");
    // The earlier files keep a second name first, and that is on the disk before any of them
    // is replaced.
    bool gesichert = false;
    for (const TSpeicherMarke::TKanal& k : FMarke.Kanaele) {
        // Only channels that both had an earlier file and get a new one need a second name; a
        // dropped channel's file stays in place as it is.
        if (!k.Alt || k.Neu.empty())
            continue;
        const std::string ziel = platform::JoinPath(FOrdner, k.Ziel);
        const std::string alt = AltName(ziel);
        Entferne(alt);
        // A hard link gives the ".alt" name to the same data without copying; when linking fails,
        // a copy is made instead.
        if (::link(ziel.c_str(), alt.c_str()) != 0 && !platform::CopyFile(ziel, alt, false))
            throw platform::EInOutError("Kurvendatei " + ziel + " kann nicht gesichert werden", errno);
        gesichert = true;
    }
    // The ".alt" names are made durable before any rename overwrites an earlier file.
    if (gesichert)
        platform::FlushDirectory(FOrdner);
    // The state stays Begonnen on failure, and the flush makes the renames done so far durable, so
    // Zuruecknehmen or marker recovery can restore consistently.
    try {
        Melde(true, NeueEinsetzen());
    } catch (...) {
        platform::FlushDirectory(FOrdner);
        throw;
    }
}

std::vector<std::string> TKurvenSpeicherung::NeueEinsetzen()
{
    std::vector<std::string> eingesetzt;
    for (const TSpeicherMarke::TKanal& k : FMarke.Kanaele) {
        if (k.Neu.empty())
            continue;
        const std::string ziel = platform::JoinPath(FOrdner, k.Ziel);
        // Stops at the first failed rename, and the renames before it stay in place.
        if (!platform::RenameFile(platform::JoinPath(FOrdner, k.Neu), ziel, true))
            throw platform::EInOutError("Kurvendatei " + ziel + " kann nicht angelegt werden", errno);
        eingesetzt.push_back(ziel);
    }
    platform::FlushDirectory(FOrdner);
    return eingesetzt;
}

void TKurvenSpeicherung::Abschliessen()
{
    if (FStand != TStand::Begonnen)
        throw platform::Exception("TKurvenSpeicherung.Abschliessen - nicht begonnen");
    // When this raises, the state stays Begonnen and the marker remains for a later recovery.
    VollendeSpeicherung(FOrdner, FMarke, true);
    FStand = TStand::Fertig;
}

void TKurvenSpeicherung::Zuruecknehmen() noexcept
{
    if (FStand == TStand::Vorbereitet)
        TempsEntfernen();
    else if (FStand == TStand::Begonnen) {
        // A failure is only logged and the state stays Begonnen, so the marker and the remaining
        // files wait for recovery.
        try {
            VollendeSpeicherung(FOrdner, FMarke, false);
            FStand = TStand::Fertig;
        } catch (const std::exception& e) {
            vxlib::Log("ErrInfo", std::string("Kurvendateien: ") + e.what());
        }
    }
}

void TKurvenSpeicherung::Uebernehmen()
{
    // Acts only after Vorbereiten; in any other state it does nothing at all.
    if (FStand != TStand::Vorbereitet)
        return;
    std::vector<std::string> eingesetzt;
    try {
        // No marker and no ".alt" copy are involved, so a crash in the middle can leave some
        // channels new and others old.
        eingesetzt = NeueEinsetzen();
    } catch (...) {
        TempsEntfernen();
        throw;
    }
    FStand = TStand::Fertig;
    Melde(true, eingesetzt);
}

std::vector<std::string> TKurvenSpeicherung::Dateien() const
{
    std::vector<std::string> names;
    for (const TSpeicherMarke::TKanal& k : FMarke.Kanaele)
        if (!k.Neu.empty())
            names.push_back(platform::JoinPath(FOrdner, k.Ziel));
    return names;
}

void SaveSchussKurven(const std::string& folder, const TSchuss& shot)
{
    MainStatusanzeige("Daten werden gespeichert");
    TKurvenSpeicherung speicherung;
    // Uses Uebernehmen, without a marker; when Vorbereiten fails it has already removed its
    // temporary files, and the second status text is then never shown.
    speicherung.Vorbereiten(folder, shot);
    speicherung.Uebernehmen();
    MainStatusanzeige("Daten sind gespeichert");
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Reads one channel's file; the reason when it cannot.
std::string LadeKanal(const std::string& folder, std::int32_t schussNr, int n, TSchussKanal& kanal)
{
    std::string name;
    try {
        // An invalid shot number becomes this channel's reason instead of an exception.
        name = KurvendateiName(schussNr, n);
    } catch (const ESchussNrError& e) {
        return e.what();
    }
    const auto path = platform::FindPathIgnoreCase(folder, name);
    if (!path)
        return name + " fehlt";
    std::string bytes;
    try {
        bytes = platform::LoadFileBytes(*path, MaxKurvendateiBytes);
    } catch (const std::exception& e) {
        return name + ": " + e.what();
    }
    std::string fehler;
    // The station's list separator serves only the fallback split of lines that are not in the
    // station's form.
    if (!LeseKurvendaten(bytes, TKurvenFormat::Station().Liste, kanal.Zeit, kanal.Wert, fehler))
        return name + ", " + fehler;
    kanal.Anz = static_cast<std::int32_t>(kanal.Zeit.size());
    // Max starts far below any expected value; when no sample counts, it stays at that start
    // value.
    kanal.Max = -999999.0;
    for (std::size_t i = 0; i < kanal.Zeit.size(); ++i)
        if (n != KanalI || kanal.Zeit[i] >= 0)
            kanal.Max = std::max(kanal.Max, static_cast<double>(kanal.Wert[i]));
    return {};
}

} // namespace

bool LoadSchussKurven(const std::string& folder, TSchuss& shot, TKurvenLadeBericht* bericht)
{
    bool result = false;
    shot.LaengsteZeit = 0;
    MainStatusanzeige(shot.Name + " Daten werden geladen");
    // An invalid TTFG channel is replaced by the setting, so the comparison below always names a
    // channel from 1 to KanalAnzahl.
    if (shot.TTFGKanal < 1 || shot.TTFGKanal > KanalAnzahl)
        shot.TTFGKanal = TTFGKanal;
    double ttfg = 0;
    for (int n = 1; n <= KanalAnzahl; ++n) {
        TSchussKanal& kanal = shot.Kanal(n);
        if (bericht)
            bericht->Fehler[static_cast<std::size_t>(n - 1)].clear();
        if (!kanal.Aktiv)
            continue;
        const std::string fehler = LadeKanal(folder, shot.SchussNr, n, kanal);
        if (!fehler.empty()) {
            kanal.Anz = 0;
            kanal.Aktiv = false;
            kanal.Wert.clear();
            kanal.Zeit.clear();
            vxlib::Log("ErrInfo", "Kurvendatei " + fehler);
            if (bericht)
                bericht->Fehler[static_cast<std::size_t>(n - 1)] = fehler;
            continue;
        }
        // Only the TTFG channel sets the result, LaengsteZeit (its last time, at least 0) and the
        // threshold of Max times TTFGProz.
        if (n == shot.TTFGKanal && kanal.Count() >= 1) {
            result = true;
            shot.LaengsteZeit = std::max(shot.LaengsteZeit, static_cast<double>(kanal.Zeit.back()));
            ttfg = TTFGZeit(kanal, kanal.Max * TTFGProz);
        }
    }
    // The derived curves are computed even when no channel could be read.
    BerechneREKurven(shot);
    shot.TTFG = ttfg;
    MainStatusanzeige(shot.Name + " Daten sind geladen");
    return result;
}

bool LadeGespeicherteKurven(const std::string& folder, TSchuss& shot, bool& unvollstaendig)
{
    unvollstaendig = false;
    const bool ok = LoadSchussKurven(folder, shot);
    // After a failed load, channels are left as LoadSchussKurven set them; channels that failed to
    // load are already off.
    if (ok) {
        for (TSchussKanal& kanal : shot.Kanaele()) {
            // An active channel whose file was read but held no sample marks the shot as
            // incomplete, and this happens before the channel is turned off.
            if (kanal.Aktiv && kanal.Count() == 0)
                unvollstaendig = true;
            kanal.Aktiv = kanal.Aktiv && kanal.Count() > 0;
        }
    }
    return ok;
}

} // namespace prv
