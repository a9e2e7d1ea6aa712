/*
 * Holds a shot in memory with its four channels and derived curves, helpers that split a key into
 * folder identifier and shot number, a most-recently-used cache of shared shots, and a
 * fixed-layout binary dump of a shot header. Sample walks rely on Count and CountRE, which clip a
 * stated count to the arrays, and Assign copies only that many samples. The cache stores each
 * entry's byte size when it is added, keeps FBytes as their sum, and calls Trim after Add and
 * SetLimits to bring it back within the limits.
 */
#include "app/core/uSchuss.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/core/uKurvendatei.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"

namespace prv {

std::size_t TSchussKanal::Count() const noexcept
{
    const std::size_t stated = Anz > 0 ? static_cast<std::size_t>(Anz) : 0;
    // A negative stated count counts as 0; Anz 500 with 480 values and 490 times gives 480.
    return std::min({stated, Wert.size(), Zeit.size()});
}

TSchussKanal& TSchuss::Kanal(int n)
{
    if (n < 1 || n > KanalAnzahl)
        throw platform::EListError("TSchuss.Kanal - channel " + platform::IntToStr(n) + " does not exist");
    return FKanaele[static_cast<std::size_t>(n - 1)];
}

const TSchussKanal& TSchuss::Kanal(int n) const
{
    return const_cast<TSchuss*>(this)->Kanal(n);
}

std::size_t TSchuss::CountRE() const noexcept
{
    const std::size_t stated = AnzRE > 0 ? static_cast<std::size_t>(AnzRE) : 0;
    return std::min({stated, ZeitRE.size(), Energie.size(), Widerstand.size()});
}

void TSchuss::Clear()
{
    Name.clear();
    Kennung.clear();
    for (TSchussKanal& k : FKanaele) {
        k.Wert.clear();
        k.Zeit.clear();
    }
    Energie.clear();
    Widerstand.clear();
    ZeitRE.clear();
}

namespace {

std::vector<float> Head(const std::vector<float>& source, std::size_t count)
{
    // The caller keeps count within the source's size, which Count and CountRE see to.
    return {source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count)};
}

} // namespace

void TSchuss::Assign(const TSchuss& source)
{
    if (&source == this)
        return;
    // The channel copies are built in a local array and moved in last, so no field of this shot
    // changes before all four exist.
    std::array<TSchussKanal, KanalAnzahl> kanaele;
    for (std::size_t i = 0; i < kanaele.size(); ++i) {
        const TSchussKanal& from = source.FKanaele[i];
        TSchussKanal& to = kanaele[i];
        const std::size_t n = from.Count();
        to = TSchussKanal {from.Aktiv, from.Label, from.Scalemin, from.Scalemax, from.Ticks, from.Format,
            from.Einheit, from.Max, from.Overflow, static_cast<std::int32_t>(n), Head(from.Wert, n),
            Head(from.Zeit, n)};
    }
    const std::size_t nRE = source.CountRE();
    Name = source.Name;
    SchussNr = source.SchussNr;
    Kennung = source.Kennung;
    Valid = source.Valid;
    Zeitpunkt = source.Zeitpunkt;
    Gezuendet = source.Gezuendet;
    MaxEnergie = source.MaxEnergie;
    MaxWiderstand = source.MaxWiderstand;
    LaengsteZeit = source.LaengsteZeit;
    Impulsdauer = source.Impulsdauer;
    Zuendstrom = source.Zuendstrom;
    ZuendRampe = source.ZuendRampe;
    FTestRampe = source.FTestRampe;
    R_vorher = source.R_vorher;
    R_Nachher = source.R_Nachher;
    // The copy's counts become the copied lengths, so they match its arrays.
    AnzRE = static_cast<std::int32_t>(nRE);
    TTFGKanal = source.TTFGKanal;
    TTFG = source.TTFG;
    Energie = Head(source.Energie, nRE);
    Widerstand = Head(source.Widerstand, nRE);
    ZeitRE = Head(source.ZeitRE, nRE);
    FKanaele = std::move(kanaele);
}

std::size_t TSchuss::ByteSize() const noexcept
{
    // Capacity rather than size, since reserved memory is held too.
    std::size_t floats = Energie.capacity() + Widerstand.capacity() + ZeitRE.capacity();
    for (const TSchussKanal& k : FKanaele)
        floats += k.Wert.capacity() + k.Zeit.capacity();
    return sizeof(TSchuss) + floats * sizeof(float) + Name.capacity() + Kennung.capacity();
}

std::int32_t SchussNrFromID(std::string_view id)
{
    std::size_t start = id.size();
    while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9')
        --start;
    std::int64_t value = 0;
    for (std::size_t i = start; i < id.size(); ++i) {
        // The check after every digit keeps value at most INT32_MAX before the next multiply, so
        // the int64 never overflows; leading zeros add nothing and no digits give 0.
        value = value * 10 + (id[i] - '0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::string StripSchussNr(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9')
        --end;
    // The "_" goes only when digits went and something precedes it: "_12" gives an empty text and
    // "ABC_" stays.
    if (end < text.size() && end > 0 && text[end - 1] == '_')
        --end;
    return std::string(text.substr(0, end));
}

double SchussSampleInterval(const TSchuss& shot)
{
    const TSchussKanal& k = shot.Kanal(KanalP1);
    if (k.Count() < 2)
        return 0.003;
    return static_cast<double>(k.Zeit[1]) - static_cast<double>(k.Zeit[0]);
}

std::string SchussCacheKey(std::string_view auftragsID, std::int32_t schussNr)
{
    std::string number = platform::IntToStr(schussNr);
    // Padding to four digits: 7 gives "0007", 12345 stays "12345".
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return vxlib::MakeIdentifier(auftragsID) + "_" + number;
}

// ---------------------------------------------------------------------------------------------
// Cache

TSchussCache::TSchussCache(std::size_t maxBytes, std::size_t maxEntries)
    : FMaxBytes(maxBytes)
    , FMaxEntries(std::max<std::size_t>(maxEntries, 1))
{
}

TSchussPtr TSchussCache::Find(std::string_view key, TSchussArt art)
{
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
        if (it->Art == art && platform::SameText(it->Key, key)) {
            // splice relinks the node to the front without copying it or invalidating iterators,
            // which makes the hit the most recently used.
            FEntries.splice(FEntries.begin(), FEntries, it);
            return FEntries.front().Shot;
        }
    }
    return nullptr;
}

void TSchussCache::Add(const std::string& key, TSchussPtr shot, TSchussArt art)
{
    if (!shot)
        return;
    // Dropping an entry of the same kind and key first keeps each key unique per kind and takes
    // its bytes off FBytes.
    DropIf([&](const TEntry& e) { return e.Art == art && platform::SameText(e.Key, key); });
    // The size is stored with the entry, so Drop subtracts exactly what was added even if the
    // shared shot's arrays change later.
    const std::size_t bytes = shot->ByteSize();
    // An order shot's key is <ident>_<nnnn>; a free shot's SchussID names its folder and number
    // the same way once it is an identifier.
    const std::string ident = vxlib::MakeIdentifier(key);
    FEntries.push_front(TEntry {key, art, StripSchussNr(ident), SchussNrFromID(key), std::move(shot), bytes});
    FBytes += bytes;
    Trim();
}

void TSchussCache::Clear(std::string_view key)
{
    if (key.empty()) {
        FEntries.clear();
        FBytes = 0;
        return;
    }
    DropIf([&](const TEntry& e) { return platform::SameText(e.Key, key); });
}

void TSchussCache::Vergessen(std::string_view ordner, std::optional<std::int32_t> schussNr)
{
    DropIf([&](const TEntry& e) {
        // Without a number every shot of the folder goes; Ordner and SchussNr were taken from the
        // key in Add.
        return platform::SameText(e.Ordner, ordner) && (!schussNr || e.SchussNr == *schussNr);
    });
}

void TSchussCache::VergessenFrei(std::string_view schussID)
{
    DropIf([&](const TEntry& e) {
        return e.Art == TSchussArt::Frei && (schussID.empty() || platform::SameText(e.Key, schussID));
    });
}

template<class P>
void TSchussCache::DropIf(P p)
{
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        // The successor is taken before Drop, since erasing invalidates the erased node's
        // iterator.
        const auto weiter = std::next(it);
        if (p(*it))
            Drop(it);
        it = weiter;
    }
}

void TSchussCache::SetLimits(std::size_t maxBytes, std::size_t maxEntries)
{
    FMaxBytes = maxBytes;
    FMaxEntries = std::max<std::size_t>(maxEntries, 1);
    Trim();
}

void TSchussCache::Drop(std::list<TEntry>::iterator it)
{
    FBytes -= it->Bytes;
    FEntries.erase(it);
}

void TSchussCache::Trim()
{
    // A single entry never counts as full, so the front shot stays even when it alone exceeds
    // MaxBytes.
    const auto voll = [this] { return FEntries.size() > 1 && (FEntries.size() > FMaxEntries || FBytes > FMaxBytes); };
    if (!voll())
        return;
    // The newest entry stays; first the other orders' shots go, from the one used longest ago.
    const std::string auftrag = StripSchussNr(FEntries.front().Key);
    // Walks from the tail toward the front and never examines the front entry; the predecessor is
    // taken before any Drop. Each key's order is its text before the shot number, as StripSchussNr
    // gives it.
    for (auto it = std::prev(FEntries.end()); voll() && it != FEntries.begin();) {
        const auto vorher = std::prev(it);
        if (!platform::SameText(StripSchussNr(it->Key), auftrag))
            Drop(it);
        it = vorher;
    }
    // Then the order's own, from the one used just before the newest.
    while (voll())
        Drop(std::next(FEntries.begin()));
}

TSchussCache& SchussCache()
{
    // Function-local static: made with the default limits at the first call and shared by every
    // caller after.
    static TSchussCache cache;
    return cache;
}

// ---------------------------------------------------------------------------------------------
// Debug dump

namespace {

class TDumpWriter {
public:
    // The record starts as SchussDumpGroesse zero bytes, so every offset not written stays zero.
    TDumpWriter()
        : FBytes(SchussDumpGroesse, '\0')
    {
    }

    void Text(std::size_t offset, std::string_view text, std::size_t maxChars)
    {
        std::string bytes = platform::Utf8ToCp1252(text);
        if (bytes.size() > maxChars)
            bytes.resize(maxChars);
        // The length byte holds the converted byte count, at most maxChars; the cut comes after
        // conversion, where each Windows-1252 character is one byte.
        FBytes[offset] = static_cast<char>(bytes.size());
        std::memcpy(&FBytes[offset + 1], bytes.data(), bytes.size());
    }
    void Bool(std::size_t offset, bool value) { FBytes[offset] = value ? 1 : 0; }
    // The cast to unsigned keeps the shifts in Raw defined for negative values.
    void Int(std::size_t offset, std::int32_t value) { Raw(offset, static_cast<std::uint32_t>(value)); }
    void Double(std::size_t offset, double value) { Raw(offset, std::bit_cast<std::uint64_t>(value)); }

    // Leaves the writer's buffer moved-from.
    std::string Take() { return std::move(FBytes); }

private:
    template<typename T>
    void Raw(std::size_t offset, T bits)
    {
        // Least significant byte first, whatever the host's byte order.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            FBytes[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }

    std::string FBytes;
};

} // namespace

std::string SchussDumpBytes(const TSchuss& shot)
{
    TDumpWriter w;
    w.Text(0, shot.Name, 80);
    w.Int(84, shot.SchussNr);
    w.Text(88, shot.Kennung, 80);
    w.Bool(169, shot.Valid);
    // A reserved text field: a zero length byte followed by zero bytes.
    w.Text(170, {}, 80);
    w.Double(252, shot.Zeitpunkt);
    w.Bool(260, shot.Gezuendet);
    for (int n = 1; n <= KanalAnzahl; ++n) {
        const TSchussKanal& k = shot.Kanal(n);
        const std::size_t i = static_cast<std::size_t>(n - 1);
        // Channel fields are grouped by kind with one slot per channel at the shown stride:
        // channel 3 (i = 2) has Label at 307 and Scalemin at 372; together they fill 261 to 571
        // and 660 to 679.
        w.Bool(261 + i, k.Aktiv);
        w.Text(265 + 21 * i, k.Label, 20);
        w.Double(356 + 8 * i, k.Scalemin);
        w.Double(388 + 8 * i, k.Scalemax);
        w.Double(420 + 8 * i, k.Ticks);
        w.Text(452 + 11 * i, k.Format, 10);
        w.Text(496 + 11 * i, k.Einheit, 10);
        w.Double(540 + 8 * i, k.Max);
        w.Bool(660 + i, k.Overflow);
        w.Int(664 + 4 * i, k.Anz);
    }
    w.Double(572, shot.MaxEnergie);
    w.Double(580, shot.MaxWiderstand);
    w.Double(588, shot.LaengsteZeit);
    w.Double(596, shot.Impulsdauer);
    w.Double(604, shot.Zuendstrom);
    w.Double(612, shot.ZuendRampe);
    w.Double(620, shot.FTestRampe);
    w.Double(644, shot.R_vorher);
    w.Double(652, shot.R_Nachher);
    w.Int(680, shot.AnzRE);
    w.Int(684, shot.TTFGKanal);
    w.Double(692, shot.TTFG);
    return w.Take();
}

bool WriteSchussDump(const std::string& folder, const TSchuss& shot)
{
    try {
        const std::string name = "Schuss_" + SchussNummerText(shot.SchussNr) + ".bin";
        platform::SaveFileBytes(platform::SafeJoinPath(folder, name), SchussDumpBytes(shot));
        return true;
    } catch (const std::exception& e) {
        vxlib::Log("ErrInfo", std::string("Schuss-Dump: ") + e.what());
        return false;
    }
}

} // namespace prv
