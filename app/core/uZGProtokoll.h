#pragma once
// The ignition device's line protocol (ZGProtokoll): one-letter ASCII commands ended by ";",
// reply lines ended by CR LF. This unit holds the device's state as the device form keeps it,
// the assembly of received characters into lines, the reply parser and the command frames;
// the port, the reply time-out and the operations that wait for replies are the device form's
// (uFoHardware).
//
// Replies are searched for their markers anywhere in a line: "Z;" (fire), "S" (state), "R;",
// "V;" (version), "P" (pulse), "M;" (measurement). A line counts only while a command waits for
// its reply and only when it carries the marker of that command's reply (or "R;"): a late
// reply to an earlier command, or a line nobody asked for, is logged and changes nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace prv {

// A resistance that was not measured.
inline constexpr double KeinWiderstand = std::numeric_limits<double>::quiet_NaN();

// The text of a fire or measurement reply whose value is no resistance; the value follows in
// brackets.
inline constexpr const char* AntwortOhneWiderstand = "Antwort ohne gültigen Widerstand";

// Whether a fault code of a fire reply says that the igniter fired: F0 "gezündet und R gemessen"
// and F2 "Gezündet und R nicht messbar".
inline constexpr bool GezuendetGemeldet(std::int32_t fehlercode)
{
    return fehlercode == 0 || fehlercode == 2;
}

// Texts of the error codes E0..E9 and fault codes F0..F9 of the device's replies.
struct TZGFehlertexte {
    std::array<std::string, 10> E;
    std::array<std::string, 10> F;

    // The built-in texts ("Kontaktfehler", "Sicherheitsschleife unterbrochen" ...).
    static TZGFehlertexte Standard();
    // Each text from settings section "Fehlercodes", keys E0..E9 and F0..F9, the built-in text
    // as default.
    static TZGFehlertexte AusEinstellungen();
};

// What the device form knows of the ignition device.
struct TZGZustand {
    std::string ZGPuffer; // received characters not yet cut into lines
    bool ZGAntwortOffen = false; // a command was sent and its reply is awaited
    bool ZGFehler = false; // the last command ended in an error, fault or time-out
    bool ZGKontaktfehler = false; // the last "M" or "Z" reply reported a contact fault (E1)
    bool ZGBereit = false; // the device reported itself ready
    std::string ZGAntwort; // "", "Waiting" or the text of an error or fault code, or of a
                           // reply that held no resistance
    // Ohms, from the last "M" or "Z" reply; NaN when that reply held no resistance (an error
    // or fault code, "B", or a value that is no resistance).
    double ZGWiderstand = 0;
    // The digit of the fault code F0..F9 of the last "M" or "Z" reply; -1 without one (also when
    // the character after "F" is no digit).
    std::int32_t ZGFehlercode = -1;
    std::string ZGVersionText;
    std::string ZGSchalter; // six digits of the last state reply
    std::string ZGLetzterBefehl; // the last command as sent, ";" included
    // The reply of the command last sent has come (its own reply, not a time-out or "R;").
    bool ZGAntwortDa = false;
    // Counts the commands sent; the number of the "M" or "Z" command whose reply last set
    // ZGWiderstand, ZGAntwort and ZGKontaktfehler. A measurement takes only its own reply,
    // also when another command (the status poll's) went out while it waited.
    std::uint64_t ZGBefehlNr = 0;
    std::uint64_t ZGMessantwortNr = 0;
};

class TZGProtokoll : public TZGZustand {
public:
    // The longest line taken as a reply; longer lines, and unterminated text beyond it, are
    // dropped (and logged) up to the next line end.
    static constexpr std::size_t MaxZeile = 1024;

    TZGFehlertexte Fehlertexte = TZGFehlertexte::Standard();
    // A line for the device's log pane.
    std::function<void(const std::string&)> OnLog;
    // An error or fault text for the message window.
    std::function<void(const std::string&)> OnFehlermeldung;
    // A reply was recognised: the reply time-out stops.
    std::function<void()> OnAntwort;

    // Appends received text (already decoded), cuts every complete line off the buffer, logs
    // it ("<- ") and parses it. The line end is the first CR LF or LF CR; line ends left in
    // front of the buffer are dropped. Nothing while the program is ending.
    void ZGEmpfang(std::string_view text);
    // Parses one reply line; nothing while the program is ending or no reply is awaited.
    void ParseZGReply(std::string line);
    // A command frame went out: it now awaits its reply.
    void ZGBefehlGesendet(const std::string& frame);
    // Drops what was received and not yet cut into lines.
    void ZGPufferLeeren();

private:
    void Log(const std::string& text);
    void Fehlermeldung(const std::string& text);
    // Handles a fire ("Z;") or measurement ("M;") reply in `line`, which starts behind its
    // marker.
    void Messantwort(const std::string& line, bool mitWarten);
    // The text of E<code> or F<code>, code being the character after the letter.
    const std::string& Fehlertext(const std::array<std::string, 10>& texte, std::string_view rest) const;

    // Drops the text of an over-long line up to its end, which may begin with the text's last
    // character.
    void VerwerfenAb(const std::string& verworfen);

    bool FVerwerfen = false; // dropping an over-long line up to its end
    std::string FVerwerfenRest; // a CR or LF that may start the line end of the dropped line
};

// The pulse command without its ";": "P" + current mA, firing ramp in 0.01 A/us (at least 1),
// function-test ramp in 0.1 A/s, duration in 0.1 us, and with `sampletimeSenden` the record
// time in ms, joined by ",". Values are rounded to the nearest integer, halves to the even one.
std::string ZGPulsBefehl(std::int32_t stromMA, std::int32_t recordMs, double rampeZuenden, double rampeFTest,
    double dauerMs, bool sampletimeSenden);

// The nearest integer, halves to the even one, held inside the 32-bit range.
std::int32_t RundeGerade(double value);

} // namespace prv

namespace prv {

// The device layer's abort flag: set when a measurement, a firing or a recording fails; the
// firing sequence clears it before it arms the recorder and ends its acquisition loop on it.
extern bool ZGAbbruch;

} // namespace prv
