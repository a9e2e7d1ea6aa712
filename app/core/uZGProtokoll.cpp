#include "app/core/uZGProtokoll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/NumFormat.h"
#include "platform/sys/Application.h"

namespace prv {

namespace {

// The marker of the reply that answers a command, by the command's letter; empty when the
// command is not one of the device's.
std::string_view AntwortMarke(std::string_view befehl)
{
    if (befehl.empty())
        return {};
    switch (befehl.front()) {
    case 'M':
        return "M;";
    case 'Z':
        return "Z;";
    case 'P':
        return "P";
    case 'S':
        return "S";
    case 'V':
        return "V;";
    case 'R':
        return "R;";
    default:
        return {};
    }
}

// Deletes the text up to and including the first `marke` (nothing when it is missing).
void LoescheBis(std::string& line, std::string_view marke)
{
    const std::size_t pos = line.find(marke);
    if (pos != std::string::npos)
        line.erase(0, pos + marke.size());
}

// The position of the line end in `puffer`: the first CR LF or LF CR. (Taking the later of the
// two would join a reply and the empty line or the reply after it: "Z;12345\r\n\r\n" would
// give the line "Z;12345\r".)
std::size_t ZeilenEnde(const std::string& puffer)
{
    const std::size_t crlf = puffer.find("\r\n");
    const std::size_t lfcr = puffer.find("\n\r");
    return std::min(crlf, lfcr);
}

// The resistance of a reply's value field in milliohms: decimal digits only, within the
// 32-bit range.
bool LiesMilliohm(std::string_view feld, std::int64_t& milliOhm)
{
    if (feld.empty() || feld.size() > 10)
        return false;
    std::int64_t wert = 0;
    for (const char c : feld) {
        if (c < '0' || c > '9')
            return false;
        wert = wert * 10 + (c - '0');
    }
    if (wert > std::numeric_limits<std::int32_t>::max())
        return false;
    milliOhm = wert;
    return true;
}

void LoescheZeilenenden(std::string& text)
{
    const std::size_t first = text.find_first_not_of("\r\n");
    text.erase(0, first == std::string::npos ? text.size() : first);
}

} // namespace

TZGFehlertexte TZGFehlertexte::Standard()
{
    TZGFehlertexte t;
    for (int i = 0; i < 10; ++i) {
        t.E[i] = "E" + std::to_string(i);
        t.F[i] = "F" + std::to_string(i);
    }
    t.E[0] = "unbekannter Fehler";
    t.E[1] = "Kontaktfehler";
    t.E[3] = "Sicherheitsschleife unterbrochen";
    t.F[0] = "gezündet und R gemessen";
    t.F[1] = "Keine Zündung in vorgesehenem Zeitraum";
    t.F[2] = "Gezündet und R nicht messbar";
    t.F[3] = "Keine Zündung und R nicht messbar";
    t.F[4] = "Kommunikationsfehler";
    return t;
}

TZGFehlertexte TZGFehlertexte::AusEinstellungen()
{
    TZGFehlertexte t = Standard();
    for (int i = 0; i < 10; ++i) {
        t.E[i] = vxlib::IniReadString("Fehlercodes", "E" + std::to_string(i), t.E[i]);
        t.F[i] = vxlib::IniReadString("Fehlercodes", "F" + std::to_string(i), t.F[i]);
    }
    return t;
}

void TZGProtokoll::Log(const std::string& text)
{
    if (OnLog)
        OnLog(text);
}

void TZGProtokoll::Fehlermeldung(const std::string& text)
{
    if (OnFehlermeldung)
        OnFehlermeldung(text);
}

void TZGProtokoll::ZGPufferLeeren()
{
    ZGPuffer.clear();
    FVerwerfen = false;
    FVerwerfenRest.clear();
}

void TZGProtokoll::ZGEmpfang(std::string_view text)
{
    if (platform::ProgramEnding())
        return;
    if (FVerwerfen) {
        // The rest of an over-long line goes up to the next line end; a CR or LF at the end of
        // the text may be the first half of it.
        std::string stueck = FVerwerfenRest + std::string(text);
        const std::size_t ende = ZeilenEnde(stueck);
        if (ende == std::string::npos) {
            VerwerfenAb(stueck);
            return;
        }
        FVerwerfen = false;
        FVerwerfenRest.clear();
        stueck.erase(0, ende + 2);
        LoescheZeilenenden(stueck);
        ZGPuffer += stueck;
    } else {
        ZGPuffer += text;
    }
    // Line ends left in front (the second half of one, an empty line) start no line.
    LoescheZeilenenden(ZGPuffer);
    for (std::size_t ende = ZeilenEnde(ZGPuffer); ende != std::string::npos; ende = ZeilenEnde(ZGPuffer)) {
        std::string line = ZGPuffer.substr(0, ende);
        ZGPuffer.erase(0, ende + 2);
        LoescheZeilenenden(ZGPuffer);
        if (line.size() > MaxZeile) {
            Log("Zeile zu lang, " + std::to_string(line.size()) + " Zeichen verworfen");
            continue;
        }
        Log("<- " + vxlib::ShowControlChars(line));
        try {
            ParseZGReply(std::move(line));
        } catch (...) {
            // A line that cannot be parsed is only logged.
        }
    }
    // A line end needs two characters: only text beyond that counts as too long.
    if (ZGPuffer.size() > MaxZeile + 2) {
        Log("Zeile ohne Ende, " + std::to_string(ZGPuffer.size()) + " Zeichen verworfen");
        VerwerfenAb(ZGPuffer);
        ZGPuffer.clear();
    }
}

void TZGProtokoll::VerwerfenAb(const std::string& verworfen)
{
    // A CR or LF at the end of the text dropped may be the first half of the line end.
    const bool halb = !verworfen.empty() && (verworfen.back() == '\r' || verworfen.back() == '\n');
    FVerwerfen = true;
    FVerwerfenRest = halb ? verworfen.substr(verworfen.size() - 1) : std::string();
}

const std::string& TZGProtokoll::Fehlertext(const std::array<std::string, 10>& texte, std::string_view rest) const
{
    // rest starts with the letter; a character after it outside "0".."9" selects code 0.
    const char code = rest.size() > 1 ? rest[1] : '\0';
    return texte[code >= '0' && code <= '9' ? static_cast<std::size_t>(code - '0') : 0];
}

void TZGProtokoll::Messantwort(const std::string& line, bool mitWarten)
{
    ZGMessantwortNr = ZGBefehlNr;
    ZGKontaktfehler = false;
    ZGAntwort.clear();
    ZGWiderstand = KeinWiderstand;
    ZGFehlercode = -1;
    const char first = line.empty() ? '\0' : line.front();
    if (mitWarten && first == 'B') {
        ZGAntwort = "Waiting";
    } else if (first == 'E') {
        ZGKontaktfehler = line.size() > 1 && line[1] == '1';
        const std::string& text = Fehlertext(Fehlertexte.E, line);
        Fehlermeldung(text);
        ZGAntwort = text;
        ZGFehler = true;
    } else if (first == 'F') {
        if (line.size() > 1 && line[1] >= '0' && line[1] <= '9')
            ZGFehlercode = line[1] - '0';
        const std::string& text = Fehlertext(Fehlertexte.F, line);
        Fehlermeldung(text);
        ZGAntwort = text;
        ZGFehler = true;
    } else {
        // Milliohms. A reply whose value is no resistance (empty, signed, beyond the 32-bit
        // range, other characters) is no measurement: an error, never 0 ohms.
        std::int64_t milliOhm = 0;
        const std::string feld = mitWarten ? vxlib::GetDelimitedField(',', 1, line) : line;
        if (LiesMilliohm(feld, milliOhm)) {
            ZGWiderstand = static_cast<double>(milliOhm) / 1000.0;
        } else {
            const std::string text = std::string(AntwortOhneWiderstand) + " (" + vxlib::ShowControlChars(feld) + ")";
            Fehlermeldung(text);
            ZGAntwort = text;
            ZGFehler = true;
        }
    }
}

void TZGProtokoll::ParseZGReply(std::string line)
{
    if (platform::ProgramEnding() || !ZGAntwortOffen)
        return;
    const std::size_t kommentar = line.find('#');
    if (kommentar != std::string::npos)
        line.erase(kommentar);

    const bool z = line.find("Z;") != std::string::npos;
    const bool s = line.find('S') != std::string::npos;
    const bool r = line.find("R;") != std::string::npos;
    const bool v = line.find("V;") != std::string::npos;
    const bool p = line.find('P') != std::string::npos;
    const bool m = line.find("M;") != std::string::npos;

    // Only the reply of the command waiting (or "R;") ends the wait.
    const std::string_view marke = AntwortMarke(ZGLetzterBefehl);
    const bool eigene = marke.empty() || line.find(marke) != std::string::npos;
    if (!eigene && !r)
        return;
    ZGAntwortDa = eigene;

    auto beantwortet = [this] {
        if (OnAntwort)
            OnAntwort();
        ZGAntwortOffen = false;
    };
    if (z) {
        LoescheBis(line, "Z;");
        Messantwort(line, true);
        beantwortet();
    }
    if (s) {
        LoescheBis(line, "S");
        if (!line.empty() && line.front() == ';') {
            line.erase(0, 1);
            ZGBereit = line.size() > 6 && line[6] == '1';
        }
        ZGSchalter = line.substr(0, std::min<std::size_t>(6, line.size()));
        beantwortet();
    }
    if (r)
        beantwortet();
    if (v) {
        const std::size_t pos = line.find("V;");
        if (pos != std::string::npos)
            line.erase(pos, 2);
        if (!line.empty() && line.front() == 'E') {
            const std::string& text = Fehlertext(Fehlertexte.E, line);
            Fehlermeldung(text);
            ZGAntwort = text;
            ZGBereit = false;
        } else {
            ZGBereit = true;
            ZGVersionText = line;
        }
        beantwortet();
    }
    if (p) {
        // The device refuses a pulse it cannot give with an error or fault code: that is no
        // pulse set.
        LoescheBis(line, "P");
        if (line.size() > 1 && line[0] == ';' && (line[1] == 'E' || line[1] == 'F')) {
            const std::string& text
                = Fehlertext(line[1] == 'E' ? Fehlertexte.E : Fehlertexte.F, std::string_view(line).substr(1));
            Fehlermeldung(text);
            ZGAntwort = text;
            ZGFehler = true;
        }
        beantwortet();
    }
    if (m) {
        const std::size_t komma = line.find(',');
        if (komma != std::string::npos)
            line.erase(komma);
        LoescheBis(line, "M;");
        Messantwort(line, false);
        beantwortet();
    }
}

void TZGProtokoll::ZGBefehlGesendet(const std::string& frame)
{
    if (!frame.empty() && (frame.front() == 'R' || frame.front() == 'Z'))
        ZGAntwort.clear();
    ZGLetzterBefehl = frame;
    ZGAntwortOffen = true;
    ZGAntwortDa = false;
    ++ZGBefehlNr;
}

bool ZGAbbruch = false;

std::int32_t RundeGerade(double value)
{
    if (std::isnan(value))
        return 0;
    const double gerundet = std::nearbyint(value); // the default rounding: halves to even
    return static_cast<std::int32_t>(std::clamp(gerundet, double {std::numeric_limits<std::int32_t>::min()},
        double {std::numeric_limits<std::int32_t>::max()}));
}

std::string ZGPulsBefehl(std::int32_t stromMA, std::int32_t recordMs, double rampeZuenden, double rampeFTest,
    double dauerMs, bool sampletimeSenden)
{
    std::string frame = "P" + std::to_string(stromMA) + "," + std::to_string(std::max(1, RundeGerade(rampeZuenden * 100)))
        + "," + std::to_string(RundeGerade(rampeFTest * 10)) + "," + std::to_string(RundeGerade(dauerMs * 10000));
    if (sampletimeSenden)
        frame += "," + std::to_string(recordMs);
    return frame;
}

} // namespace prv
