#include "app/core/uKurvendatei.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uPRVMainForm.h"
#include "app/core/uREKurven.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

namespace prv {

TKurvenFormat TKurvenFormat::Station()
{
    const platform::TFormatSettings& fs = platform::FormatSettings();
    return TKurvenFormat {fs.DecimalSeparator, fs.ListSeparator};
}

std::string SchussNummerText(std::int32_t schussNr)
{
    if (schussNr < 0 || schussNr > MaxSchussNr)
        throw ESchussNrError("Schussnummer " + platform::IntToStr(schussNr) + " ist größer als "
            + platform::IntToStr(MaxSchussNr) + " oder negativ");
    return vxlib::IntToStrZero(schussNr, 4);
}

std::string KurvendateiName(std::int32_t schussNr, int kanal)
{
    return "Schuss_" + SchussNummerText(schussNr) + "_K" + platform::IntToStr(kanal) + ".csv";
}

std::string KurvendateiText(const TSchussKanal& kanal, const TKurvenFormat& format)
{
    if (format.Dezimal == format.Liste)
        throw platform::EConvertError("Kurvendatei: Dezimal- und Listentrennzeichen sind gleich");
    const std::size_t n = kanal.Count();
    std::string text;
    text.reserve(n * 26);
    for (std::size_t i = 0; i < n; ++i) {
        text += vxlib::FloatToStrSep(6, format.Dezimal, kanal.Zeit[i]);
        text += format.Liste;
        text += vxlib::FloatToStrSep(5, format.Dezimal, kanal.Wert[i]);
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

// One field of a curve line as the station's tolerant conversion reads it ("." and "," both a
// decimal character, other characters but "-" and digits dropped). The plain forms
// [-]digits[(.|,)digits] are converted here directly; everything else goes the general way.
bool FieldToFloat(std::string_view field, float& result)
{
    std::size_t i = field.size() > 0 && field[0] == '-' ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < field.size() && IsDigit(field[i]))
        ++i;
    bool plain = i > digitsStart;
    std::size_t sepPos = std::string_view::npos;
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
    double value = 0;
    if (plain && field.size() <= 64) {
        char buffer[64];
        std::copy(field.begin(), field.end(), buffer);
        if (sepPos != std::string_view::npos)
            buffer[sepPos] = '.';
        const auto [end, ec] = std::from_chars(buffer, buffer + field.size(), value);
        if (ec != std::errc() || end != buffer + field.size())
            return false;
    } else {
        try {
            value = vxlib::StrToFloatTolerant(field);
        } catch (const platform::EConvertError&) {
            return false;
        }
    }
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return false;
    result = static_cast<float>(value);
    return true;
}

} // namespace

bool LeseKurvendaten(std::string_view bytes, char listSeparator, std::vector<float>& zeit,
    std::vector<float>& wert, std::string& fehler)
{
    zeit.clear();
    wert.clear();
    fehler.clear();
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
        if (line.size() > MaxKurvenzeile)
            return refuse(lineNo, "Zeile zu lang");
        if (zeit.size() >= MaxKurvenSamples)
            return refuse(lineNo, "zu viele Zeilen");
        const std::size_t sep1 = line.find(listSeparator);
        if (sep1 == std::string_view::npos)
            return refuse(lineNo, "nur ein Feld");
        std::size_t sep2 = line.find(listSeparator, sep1 + 1);
        if (sep2 == std::string_view::npos)
            sep2 = line.size();
        const std::string_view f1 = line.substr(0, sep1);
        const std::string_view f2 = line.substr(sep1 + 1, sep2 - sep1 - 1);
        if (f1.empty() || f2.empty())
            return refuse(lineNo, "leeres Feld");
        float t = 0;
        float v = 0;
        if (!FieldToFloat(f1, t) || !FieldToFloat(f2, v))
            return refuse(lineNo, "keine Zahl");
        zeit.push_back(t);
        wert.push_back(v);
    }
    return true;
}

double TTFGZeit(const TSchussKanal& kanal, double schwelle)
{
    const std::size_t n = kanal.Count();
    int folge = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kanal.Wert[i] >= schwelle) {
            if (++folge == 10)
                return kanal.Zeit[i - 9];
        } else
            folge = 0;
    }
    return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Writing

TKurvenSpeicherung::~TKurvenSpeicherung()
{
    // Files renamed into place stay: a row may name them.
    for (const TDatei& d : FDateien)
        if (!d.Umbenannt)
            platform::DeleteFile(d.Temp);
}

void TKurvenSpeicherung::Vorbereiten(const std::string& folder, const TSchuss& shot, const TKurvenFormat& format)
{
    Verwerfen();
    FDateien.clear();
    FUebernommen = false;
    FOrdner = folder;
    try {
        if (!platform::ForceDirectories(folder))
            throw platform::EInOutError("Ordner " + folder + " kann nicht angelegt werden", errno);
        for (int n = 1; n <= KanalAnzahl; ++n) {
            const TSchussKanal& kanal = shot.Kanal(n);
            if (!kanal.Aktiv || kanal.Count() == 0)
                continue;
            const std::string name = KurvendateiName(shot.SchussNr, n);
            const std::string text = KurvendateiText(kanal, format);
            const std::string target = platform::ResolvePathIgnoreCase(platform::JoinPath(folder, name));
            const std::string temp = platform::CreateTempFile(folder, platform::ChangeFileExt(name, "") + ".");
            FDateien.push_back(TDatei {temp, target, false});
            platform::TFileHandle file;
            if (!file.Open(temp, platform::TFileAccess::ReadWrite, platform::TFileShare::None,
                    platform::TFileCreation::CreateAlways)
                || file.Write(text.data(), static_cast<std::int64_t>(text.size()))
                    != static_cast<std::int64_t>(text.size())
                || !file.Flush())
                throw platform::EInOutError("Kurvendatei " + target + ": " + file.LastErrorText(), file.LastError());
        }
    } catch (...) {
        Verwerfen();
        FDateien.clear();
        throw;
    }
}

namespace {
TKurvenBeobachter GKurvenBeobachter;
}

void SetKurvenBeobachter(TKurvenBeobachter beobachter)
{
    GKurvenBeobachter = std::move(beobachter);
}

void TKurvenSpeicherung::Umbenennen(bool nurNeue)
{
    std::vector<std::string> umbenannt;
    for (TDatei& d : FDateien) {
        if (d.Umbenannt || (nurNeue && platform::FileExists(d.Ziel)))
            continue;
        if (!platform::RenameFile(d.Temp, d.Ziel, true)) {
            if (!umbenannt.empty())
                platform::FlushDirectory(FOrdner);
            throw platform::EInOutError("Kurvendatei " + d.Ziel + " kann nicht angelegt werden", errno);
        }
        d.Umbenannt = true;
        umbenannt.push_back(d.Ziel);
    }
    if (!umbenannt.empty()) {
        platform::FlushDirectory(FOrdner);
        if (GKurvenBeobachter)
            GKurvenBeobachter(true, umbenannt);
    }
}

void TKurvenSpeicherung::UebernehmeNeue()
{
    if (!FUebernommen)
        Umbenennen(true);
}

void TKurvenSpeicherung::Uebernehmen()
{
    if (FUebernommen)
        return;
    Umbenennen(false);
    FUebernommen = true;
}

void TKurvenSpeicherung::Verwerfen() noexcept
{
    std::vector<std::string> entfernt;
    for (const TDatei& d : FDateien) {
        platform::DeleteFile(d.Umbenannt ? d.Ziel : d.Temp);
        if (d.Umbenannt)
            entfernt.push_back(d.Ziel);
    }
    if (!entfernt.empty()) {
        platform::FlushDirectory(FOrdner);
        if (GKurvenBeobachter)
            GKurvenBeobachter(false, entfernt);
    }
    FDateien.clear();
}

std::vector<std::string> TKurvenSpeicherung::Dateien() const
{
    std::vector<std::string> names;
    for (const TDatei& d : FDateien)
        names.push_back(d.Ziel);
    return names;
}

void SaveSchussKurven(const std::string& folder, const TSchuss& shot)
{
    MainStatusanzeige("Daten werden gespeichert");
    TKurvenSpeicherung speicherung;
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
        name = KurvendateiName(schussNr, n);
    } catch (const ESchussNrError& e) {
        return e.what();
    }
    const auto path = platform::FindPathIgnoreCase(folder, name);
    if (!path)
        return name + " fehlt";
    const std::int64_t size = platform::GetFileSize(*path);
    if (size < 0 || size > MaxKurvendateiBytes)
        return name + " ist zu groß";
    std::string bytes;
    try {
        bytes = platform::LoadFileBytes(*path);
    } catch (const std::exception& e) {
        return name + ": " + e.what();
    }
    std::string fehler;
    if (!LeseKurvendaten(bytes, TKurvenFormat::Station().Liste, kanal.Zeit, kanal.Wert, fehler))
        return name + ", " + fehler;
    kanal.Anz = static_cast<std::int32_t>(kanal.Zeit.size());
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
        if (n == shot.TTFGKanal && kanal.Count() >= 1) {
            result = true;
            shot.LaengsteZeit = std::max(shot.LaengsteZeit, static_cast<double>(kanal.Zeit.back()));
            ttfg = TTFGZeit(kanal, kanal.Max * TTFGProz);
        }
    }
    BerechneREKurven(shot);
    shot.TTFG = ttfg;
    MainStatusanzeige(shot.Name + " Daten sind geladen");
    return result;
}

bool LadeGespeicherteKurven(const std::string& folder, TSchuss& shot, bool& unvollstaendig)
{
    unvollstaendig = false;
    const bool ok = LoadSchussKurven(folder, shot);
    if (ok) {
        for (TSchussKanal& kanal : shot.Kanaele()) {
            if (kanal.Aktiv && kanal.Count() == 0)
                unvollstaendig = true;
            kanal.Aktiv = kanal.Aktiv && kanal.Count() > 0;
        }
    }
    return ok;
}

} // namespace prv
