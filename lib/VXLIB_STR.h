#pragma once
// Text operations shared by the whole program: tolerant number parsing, CSV fields,
// identifiers, true words, filling to a width, number formatting, OEM conversion and a text
// checksum.
//
// Texts are UTF-8. Widths, positions inside a field and "characters" count characters, not
// bytes; the character codes that the rules name (the kept set of the display filters, the
// checksum) are the Windows-1252 codes in which the station's texts are stored. Ignoring case
// means ASCII letters compared without regard to case.
//
// The CSV separator is the process-wide list separator and the decimal separator the
// process-wide one (platform::FormatSettings), both set from the settings file at start.
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxlib {

// A pair of words for false and true, indexed by a Boolean.
struct TWordPair {
    std::string False;
    std::string True;
    const std::string& operator[](bool b) const noexcept { return b ? True : False; }
};

// The word pairs; start-up replaces them from the settings section "String_Constants".
extern TWordPair FailPassWords; // "fail", "pass"
extern TWordPair InactiveActiveWords; // "inaktiv", "aktiv"
extern TWordPair FalseTrueWords; // "false", "true"
extern TWordPair FalschWahrWords; // "nein", "ja"
extern TWordPair AusEinWords; // "aus", "ein"

// Program settings these operations read; start-up sets them from the settings file.
extern int DefaultDecimals; // decimals of FloatToStrDefault, 4 at first
extern bool LocalizedBoolean; // BoolToText uses FalschWahrWords instead of FalseTrueWords

// True when the trimmed text is not empty and holds only "+", ",", "-", "." and digits.
bool IsNumericText(std::string_view text);
// The same without ".".
bool IsNumericComma(std::string_view text);
// Blanks deleted except between single quotes (each single quote toggles the quoted state).
std::string RemoveBlanksOutsideQuotes(std::string_view text);
// ASCII letters upper-cased except between single quotes.
std::string UpperCaseOutsideQuotes(std::string_view text);
// 1-based index of the first non-empty item equal to the text, ignoring case; with `exact`
// false an item also matches the start of the text of its own length. 0 when none matches.
int IndexOfText(std::string_view text, const std::vector<std::string>& items, bool exact);

// The n-th field (from 1) between CSV separators, unchanged; empty when absent.
std::string GetCSVField(std::string_view text, int n);
// StrToFloatTolerant of GetCSVField.
double CSVFieldToFloat(std::string_view text, int n);
// The index-th field (from 1) between separators; empty when absent.
std::string GetDelimitedField(char separator, int index, std::string_view text);
// GetDelimitedField with the CSV separator, one leading and one trailing double quote removed.
std::string GetCSVFieldUnquoted(std::string_view text, int n);
// A comma list turned into one field per line (CR LF between them), double quotes removed.
std::string CSVToLines(std::string_view text);
// Each line of the text in double quotes, joined by commas.
std::string LinesToQuotedCSV(std::string_view text);

// Every character outside the kept set (codes 32 to 128 and "µ", "Ä", "Ö", "Ü", "ß", "ä",
// "ö", "ü") written as "<" + its code + ">".
std::string ShowControlChars(std::string_view text);
// Every character outside the kept set replaced by a blank.
std::string ControlCharsToBlanks(std::string_view text);

// "." and "," become the decimal separator, every character but "-" and digits is dropped,
// then the text is converted; an empty text gives 0. A text that is nothing but a number with
// its exponent ("1E38", "2,5E2", " -1e-3 ") is read with the exponent; in any other text an
// "E" is a letter like the others ("Kanal 2E5" reads 25). Raises platform::EConvertError when
// the rest is no number ("1.234,5", "abc", "1-2").
double StrToFloatTolerant(std::string_view text);
// Keeps "+", ",", "-", "." and digits, turns "," into "." and converts; 0 when that fails.
double StrToFloatLoose(std::string_view text);
// Why numbers written with this decimal character, each followed by this list separator,
// could not be read back as written; empty when they can. The station reads only "." and ","
// as decimal characters, and a list separator that is a digit, a minus sign or a line break
// cannot be told apart from the numbers it ends. A list separator that is the decimal character
// too is taken: the curve files' fixed decimals tell the two apart.
std::string SeparatorError(char decimal, char list);

// Over the trimmed, ASCII upper-cased text: the sum of (character code + position), positions
// counted from 1. "abc" gives 204. Stored password checksums rely on it.
std::int32_t TextChecksum(std::string_view text);

// Blanks appended (PadRight) or put in front (PadLeft) up to `width` characters, then cut to
// the first `width` characters.
std::string PadRight(std::string_view text, std::uint8_t width);
std::string PadLeft(std::string_view text, std::uint8_t width);
// Decimal text with "0" put in front up to `width`, then cut to the first `width` characters:
// (7, 3) gives "007", (12345, 3) "123", (-5, 3) "0-5".
std::string IntToStrZero(std::int32_t value, int width);

// Fixed-point text with `decimals` decimals (a negative count as 0), rounded half away from
// zero, with the process-wide decimal separator and no blanks; never the exponent form, also
// from 1e18 on, where the value is written with all its digits.
std::string FloatToStrDecimals(int decimals, double value);
// The same operation under its second name.
std::string FloatToStrDecimalsAlt(int decimals, double value);
// FloatToStrDecimals with DefaultDecimals.
std::string FloatToStrDefault(double value);
// FloatToStrDecimals with the given decimal separator.
std::string FloatToStrSep(int decimals, char separator, double value);
// The general number text (the shortest of up to 15 significant digits) with the process-wide
// decimal separator, written without exponent where the general form takes one (from 1e15 on,
// and below 1e-4): a settings file stays readable by a station whose number reading drops
// letters, which took "1E15" for 115.
std::string FloatToStrPlain(double value);

// Upper-case letters, digits and underscores only: text between "<" and ">" is dropped,
// letters a-z upper-cased, umlauts and "ß" spelled out (AE, OE, UE, SS), everything else
// dropped. "Prüf <alt> plan-2" gives "PRUEFPLAN2".
std::string MakeIdentifier(std::string_view text);

// The trimmed text is one of "yes", "true", "ja", "on", "pass", "1", "-1", "ein", "wahr",
// "active", "aktiv", "IO", "I.O.", "OK", ignoring case.
bool IsTrueWord(std::string_view text);
// FalschWahrWords[b] when LocalizedBoolean, else FalseTrueWords[b].
std::string BoolToText(bool b);
int BoolToInt(bool b) noexcept;

// The first occurrence of `oldText`, ignoring case, replaced by `newText`.
std::string ReplaceFirstText(std::string_view text, std::string_view oldText, std::string_view newText);
// Replaces `oldText`, ignoring case, by `newText` again and again from the start of the text
// until it no longer occurs, so that occurrences formed by an inserted text and its
// neighbours are replaced too ("<B<BR>R>" without "<BR>" is empty). Where that would never
// end (`newText` contains `oldText`, or the replacements keep forming new occurrences) it
// raises EReplaceEndless and the text stays as it was. An empty `oldText` changes nothing.
class EReplaceEndless : public platform::Exception {
public:
    using Exception::Exception;
};
std::string ReplaceAllText(std::string_view text, std::string_view oldText, std::string_view newText);
// Every `ch` deleted.
std::string RemoveChar(char32_t ch, std::string_view text);
// Every blank deleted.
std::string RemoveBlanks(std::string_view text);
// 1-based byte position of the last backslash, 0 when there is none.
int LastBackslashPos(std::string_view text);
// 16 characters "1"/"0", bit 0 first.
std::string WordToBits(std::uint16_t value);
// A text longer than `maxLen` characters loses characters at its start and gets "..." in
// front, `maxLen` characters in all ("..." alone for a `maxLen` below 3).
std::string ShortenLeft(std::string_view text, int maxLen);

// Conversion between the OEM character set of the station's system (code page 850) and its
// ANSI character set (Windows-1252). OemToAnsi reads each character as the Windows-1252 byte
// it is stored as and gives the character that byte means in code page 850; AnsiToOem does
// the reverse and raises platform::EEncodingError for a character that code page 850 lacks.
std::string OemToAnsi(std::string_view text);
std::string AnsiToOem(std::string_view text);

} // namespace vxlib
