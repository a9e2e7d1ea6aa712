/*
 * Moves a shot header between a database row and a TSchuss, field by field by column name.
 * SchussAusZuendung reads an order's firing row and SchussAusFreiZuendung a free shot's row; both
 * use the shared channel and pulse readers and leave the sample arrays alone, so Anz is only the
 * stated count until curves are loaded. ZuendungAusSchuss writes a row back through SetzeText,
 * which rejects a text the column cannot hold before setting anything, and ZuendungsKennwert
 * reduces a row's header columns to a hash text.
 */
#include "app/core/uSchussZeile.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "lib/VXLIB_MATH.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"

namespace prv {

namespace {

platform::TField& F(platform::TDataSet& row, const std::string& name)
{
    return row.FieldByName(name);
}

// Column name with the channel number appended: ("Label", 2) gives "Label2".
std::string N(const char* name, int n)
{
    return std::string(name) + platform::IntToStr(n);
}

std::string Cut(const std::string& text, std::size_t chars)
{
    return platform::CharCopy(text, 0, chars);
}

bool Wahr(platform::TDataSet& row, const std::string& name)
{
    return vxlib::IsTrueWord(F(row, name).AsString());
}

// The channel fields every loader takes.
void KanalAusZeile(platform::TDataSet& row, int n, TSchussKanal& k)
{
    // The scale columns carry the number inside the name, as "Scale2min", so N cannot build them.
    k.Scalemin = F(row, "Scale" + platform::IntToStr(n) + "min").AsFloat();
    k.Scalemax = F(row, "Scale" + platform::IntToStr(n) + "max").AsFloat();
    k.Max = F(row, N("Max", n)).AsFloat();
    k.Ticks = F(row, N("Ticks", n)).AsFloat();
    // Only the stated count; the arrays stay as they are.
    k.Anz = F(row, N("Anz", n)).AsInteger();
    k.Format = Cut(F(row, N("Format", n)).AsString(), 10);
    k.Overflow = Wahr(row, N("Overflow", n));
}

// A resistance that was never measured is stored empty, and loads as no value: never 0 ohms.
double WiderstandAusZeile(platform::TDataSet& row, const std::string& name)
{
    const platform::TField& f = F(row, name);
    return f.IsNull() ? std::numeric_limits<double>::quiet_NaN() : f.AsFloat();
}

void ImpulsAusZeile(platform::TDataSet& row, TSchuss& shot, const char* rampe)
{
    // A null firing current means no pulse data: all four pulse values become 0 and the other
    // three columns are not read.
    if (F(row, "Zuendstrom").IsNull()) {
        shot.Zuendstrom = shot.Impulsdauer = shot.ZuendRampe = shot.FTestRampe = 0;
        return;
    }
    shot.Zuendstrom = F(row, "Zuendstrom").AsFloat();
    shot.Impulsdauer = F(row, "Impulsdauer").AsFloat();
    shot.ZuendRampe = F(row, "ZuendRampe").AsFloat();
    // The test-ramp column's name comes from the caller; the two loaders pass different spellings.
    shot.FTestRampe = F(row, rampe).AsFloat();
}

} // namespace

void SchussAusZuendung(platform::TDataSet& row, const std::string& key, TSchuss& shot)
{
    shot.Name = key;
    shot.Zeitpunkt = F(row, "Zeitpunkt").AsDateTime();
    shot.R_vorher = WiderstandAusZeile(row, "R_vorher");
    shot.R_Nachher = WiderstandAusZeile(row, "R_Nachher");
    shot.Gezuendet = Wahr(row, "Gezuendet");
    shot.Valid = Wahr(row, "Valid");
    shot.SchussNr = F(row, "Schuss").AsInteger();
    shot.Kennung = Cut(F(row, "Kennung").AsString(), 80);
    shot.TTFGKanal = F(row, "TTFGKanal").AsInteger();
    ImpulsAusZeile(row, shot, "FTestRampe");
    // Label and unit are emptied first and read only for an active channel, so an inactive one
    // keeps none from a shot loaded earlier into the same object.
    for (TSchussKanal& k : shot.Kanaele()) {
        k.Label.clear();
        k.Einheit.clear();
    }
    for (int n = 1; n <= KanalAnzahl; ++n) {
        TSchussKanal& k = shot.Kanal(n);
        try {
            k.Aktiv = Wahr(row, N("Aktiv", n));
            if (k.Aktiv) {
                k.Label = Cut(F(row, N("Label", n)).AsString(), 20);
                k.Einheit = Cut(F(row, N("Einheit", n)).AsString(), 10);
            }
            KanalAusZeile(row, n, k);
        } catch (const std::exception&) {
            platform::ShowNote("Fehler beim Laden von K" + platform::IntToStr(n));
        }
    }
}

void SchussAusFreiZuendung(platform::TDataSet& row, TSchuss& shot)
{
    shot.Name = F(row, "SchussID").AsString();
    // The shot number is the trailing digits of the SchussID, 0 when there are none.
    shot.SchussNr = SchussNrFromID(shot.Name);
    shot.Zeitpunkt = F(row, "Zeitpunkt").AsDateTime();
    shot.R_vorher = WiderstandAusZeile(row, "R_vorher");
    shot.R_Nachher = WiderstandAusZeile(row, "R_Nachher");
    shot.Gezuendet = Wahr(row, "Gezuendet");
    shot.TTFGKanal = F(row, "TTFGKanal").AsInteger();
    // Valid is not read from the row; a free shot always loads as valid.
    shot.Valid = true;
    ImpulsAusZeile(row, shot, "FtestRampe");
    // Unlike the order loader, label and unit are read for every channel, and a failing column
    // raises out of the loop.
    for (int n = 1; n <= KanalAnzahl; ++n) {
        TSchussKanal& k = shot.Kanal(n);
        k.Aktiv = Wahr(row, N("Aktiv", n));
        k.Label = Cut(F(row, N("Label", n)).AsString(), 20);
        k.Einheit = Cut(F(row, N("Einheit", n)).AsString(), 10);
        KanalAusZeile(row, n, k);
    }
}

std::string ZeichenOhneAnsiForm(std::string_view text)
{
    if (platform::IsCp1252Text(text))
        return {};
    std::string ohne;
    // Walks by character rather than byte and keeps each offending character once, in first-seen
    // order: "aΩbΩ" gives "Ω".
    for (std::size_t i = 0; i < platform::CharCount(text); ++i) {
        const std::string zeichen = platform::CharCopy(text, i, 1);
        if (!platform::IsCp1252Text(zeichen) && ohne.find(zeichen) == std::string::npos)
            ohne += zeichen;
    }
    return ohne;
}

void SetzeText(platform::TField& field, const std::string& text)
{
    if (const std::string ohne = ZeichenOhneAnsiForm(text); !ohne.empty())
        throw platform::EConvertError(field.FieldName() + ": \"" + text + "\" enthält Zeichen, die das Feld nicht aufnehmen kann (" + ohne + ")");
    // A size of 0 or less means no length check; the length counts characters.
    if (field.Size() > 0 && platform::CharCount(text) > static_cast<std::size_t>(field.Size()))
        throw platform::EConvertError(field.FieldName() + ": \"" + text + "\" ist länger als die "
            + platform::IntToStr(field.Size()) + " Zeichen des Feldes");
    // Reached only after both checks, so a rejected text leaves the field as it was.
    field.SetAsString(text);
}

void ZuendungAusSchuss(platform::TDataSet& row, std::int32_t pakey, const TSchuss& shot)
{
    F(row, "Pakey").SetAsInteger(pakey);
    F(row, "Schuss").SetAsInteger(shot.SchussNr);
    // Valid and Aktiv go in as integers, Gezuendet and Overflow as the strings "1" and "0".
    F(row, "Valid").SetAsInteger(shot.Valid ? 1 : 0);
    F(row, "Zeitpunkt").SetAsDateTime(shot.Zeitpunkt);
    SetzeText(F(row, "Kennung"), shot.Kennung);
    // A resistance that was not measured (NaN, or infinite after a failed firing) is empty,
    // also where the row held an earlier version's value.
    for (const auto& [name, ohm] : {std::pair {"R_vorher", shot.R_vorher}, {"R_Nachher", shot.R_Nachher}}) {
        if (vxlib::IsFiniteFloat(ohm))
            F(row, name).SetAsFloat(ohm);
        else
            F(row, name).Clear();
    }
    F(row, "Gezuendet").SetAsString(shot.Gezuendet ? "1" : "0");
    F(row, "Zuendstrom").SetAsFloat(shot.Zuendstrom);
    F(row, "Impulsdauer").SetAsFloat(shot.Impulsdauer);
    F(row, "ZuendRampe").SetAsFloat(shot.ZuendRampe);
    F(row, "FTestRampe").SetAsFloat(shot.FTestRampe);
    for (int n = 1; n <= KanalAnzahl; ++n) {
        const TSchussKanal& k = shot.Kanal(n);
        try {
            F(row, N("Aktiv", n)).SetAsInteger(k.Aktiv ? 1 : 0);
            SetzeText(F(row, N("Label", n)), k.Label);
            F(row, "Scale" + platform::IntToStr(n) + "min").SetAsFloat(k.Scalemin);
            F(row, "Scale" + platform::IntToStr(n) + "max").SetAsFloat(k.Scalemax);
            F(row, N("Max", n)).SetAsFloat(k.Max);
            F(row, N("Ticks", n)).SetAsFloat(k.Ticks);
            // Anz takes Count(), so the row never states more samples than the arrays hold.
            F(row, N("Anz", n)).SetAsInteger(static_cast<std::int32_t>(k.Count()));
            SetzeText(F(row, N("Format", n)), k.Format);
            SetzeText(F(row, N("Einheit", n)), k.Einheit);
            F(row, N("Overflow", n)).SetAsString(k.Overflow ? "1" : "0");
        } catch (const std::exception& e) {
            // Rethrown as platform::Exception with the channel number in front; the original
            // exception type is not kept.
            throw platform::Exception("Fehler beim Speichern von K" + platform::IntToStr(n) + ": " + e.what());
        }
    }
}


std::string ZuendungsKennwert(platform::TDataSet& row)
{
    // Built once, at the first call; the list fixes the order in which the columns enter the hash.
    static const std::vector<std::string> namen = [] {
        std::vector<std::string> v {"Pakey", "Schuss", "Valid", "Zeitpunkt", "Kennung", "R_vorher", "R_Nachher",
            "Gezuendet", "Zuendstrom", "Impulsdauer", "ZuendRampe", "FTestRampe"};
        for (int n = 1; n <= KanalAnzahl; ++n)
            for (const std::string& f : {N("Aktiv", n), N("Label", n), "Scale" + platform::IntToStr(n) + "min",
                     "Scale" + platform::IntToStr(n) + "max", N("Max", n), N("Ticks", n), N("Anz", n),
                     N("Format", n), N("Einheit", n), N("Overflow", n)})
                v.push_back(f);
        return v;
    }();
    // FNV-1a over "name=value" lines; numbers by their bits, so that no formatting setting
    // changes the answer.
    std::uint64_t hash = 14695981039346656037ULL;
    auto add = [&hash](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
    };
    for (const std::string& name : namen) {
        platform::TField& f = F(row, name);
        add(name);
        add("=");
        if (f.IsNull())
            add("\x01");
        else if (f.DataType() == platform::ftFloat || f.DataType() == platform::ftDateTime) {
            const double d = f.DataType() == platform::ftFloat ? f.AsFloat() : f.AsDateTime();
            add(platform::IntToHex(std::bit_cast<std::uint64_t>(d), 16));
        } else
            add(f.AsString());
        add("\n");
    }
    // A 64-bit hash as 16 hex digits.
    return platform::IntToHex(hash, 16);
}

} // namespace prv
