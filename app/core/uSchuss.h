#pragma once
// One shot (Schuss) in memory: its header, the four measuring channels (1 and 2 pressure P1/P2,
// 3 voltage U, 4 current I) with their samples, and the derived energy and resistance curves on
// the current channel's time axis. Beside it the shot cache, the helpers that take shot names
// apart, and the debug dump of a shot header.
//
// A channel's value and time arrays belong together element by element. Anz holds the sample
// count the header states; after loading or Assign it is the arrays' length. Code that walks the
// samples uses Count(), which never reaches past either array, whatever Anz says.
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace prv {

// Channel numbers of a shot.
inline constexpr int KanalP1 = 1;
inline constexpr int KanalP2 = 2;
inline constexpr int KanalU = 3;
inline constexpr int KanalI = 4;
inline constexpr int KanalAnzahl = 4;

// Largest shot number that a curve file name and a cache key can carry (four digits).
inline constexpr int MaxSchussNr = 9999;

// One measuring channel of a shot; the header fields Aktiv<n>, Label<n> ... of channel n.
struct TSchussKanal {
    bool Aktiv = false; // channel holds samples
    std::string Label; // caption, up to 20 characters
    double Scalemin = 0; // axis minimum
    double Scalemax = 0; // axis maximum
    double Ticks = 0; // axis increment
    std::string Format; // display format, up to 10 characters
    std::string Einheit; // unit, up to 10 characters
    double Max = 0; // largest value
    bool Overflow = false; // over its range
    std::int32_t Anz = 0; // sample count stated by the header
    std::vector<float> Wert; // values in the channel's unit
    std::vector<float> Zeit; // times in ms, negative before the trigger

    // Samples that both arrays hold and the header counts.
    std::size_t Count() const noexcept;
};

class TSchuss {
public:
    // An empty shot: every number 0, every flag false, every text and array empty.
    TSchuss() = default;

    std::string Name; // cache key: "<order identifier>_<nnnn>", or a free shot's SchussID
    std::int32_t SchussNr = 0;
    std::string Kennung; // identification text typed by the operator
    bool Valid = false;
    platform::TDateTime Zeitpunkt = 0;
    bool Gezuendet = false;
    double MaxEnergie = 0;
    double MaxWiderstand = 0;
    double LaengsteZeit = 0; // latest sample time of the TTFG channel's curve (ms)
    double Impulsdauer = 0; // ms
    double Zuendstrom = 0; // mA
    double ZuendRampe = 0;
    double FTestRampe = 0;
    double R_vorher = 0; // ohms; NaN when not measured, +infinity after a failed firing
    double R_Nachher = 0;
    std::int32_t AnzRE = 0; // sample count of the derived curves
    std::int32_t TTFGKanal = 0; // channel 1 to 4 of the time-to-first-gas detection
    double TTFG = 0; // ms, 0 when not found

    // Derived curves (see uREKurven).
    std::vector<float> Energie;
    std::vector<float> Widerstand;
    std::vector<float> ZeitRE;

    // Channel n (1 to 4); raises platform::EListError for another number.
    TSchussKanal& Kanal(int n);
    const TSchussKanal& Kanal(int n) const;
    std::array<TSchussKanal, KanalAnzahl>& Kanaele() noexcept { return FKanaele; }
    const std::array<TSchussKanal, KanalAnzahl>& Kanaele() const noexcept { return FKanaele; }

    // Derived samples that all three arrays hold and AnzRE counts.
    std::size_t CountRE() const noexcept;

    // Empties Name, Kennung and every array; the counts stay as they are.
    void Clear();
    // Deep copy of another shot. Each array takes the samples its count names (as far as the
    // source arrays reach), and the count becomes that length.
    void Assign(const TSchuss& source);

    // Memory held by the arrays, for the cache's budget.
    std::size_t ByteSize() const noexcept;

private:
    std::array<TSchussKanal, KanalAnzahl> FKanaele;
};

using TSchussPtr = std::shared_ptr<TSchuss>;

// The value of the run of decimal digits at the end of the text; 0 when it ends otherwise
// ("ABC_0012" and "ABC12" give 12, "ABC_X" 0). A run too long for 32 bits gives 0.
std::int32_t SchussNrFromID(std::string_view id);
// The text without its trailing digits and, when they follow a "_", without that too
// ("ABC_0012" and "ABC12" give "ABC"; "ABC_X" stays).
std::string StripSchussNr(std::string_view text);
// Step between the first two samples of channel 1 (ms); 0.003 when it has fewer than two.
double SchussSampleInterval(const TSchuss& shot);

// The cache key of an order shot: MakeIdentifier(order ID) + "_" + the shot number with at
// least four digits (numbers above 9999 keep all their digits, so no two shots share a key).
std::string SchussCacheKey(std::string_view auftragsID, std::int32_t schussNr);

// What a cache key names: a shot of an order (LoadSchuss, key SchussCacheKey) or a free shot
// (LoadFreiSchuss, key its SchussID). A free shot "ORD_0001" and shot 1 of the order ORD are
// two entries.
enum class TSchussArt { Auftrag, Frei };

// Loaded shots by kind and key (compared without regard to case). The cache shares its shots
// with its callers: a shot stays valid for whoever holds it, also after the cache dropped it.
// Every shot reads its curves from an order folder under a shot number (an order shot from its
// order's, a free shot "<ident>_<nnnn>" from the folder <ident> under nnnn): whatever changes
// an order's rows or files drops the shots of that folder (Vergessen). It keeps
// at most MaxBytes of sample arrays and MaxEntries shots. Beyond that, shots of other orders
// (keys that differ once StripSchussNr took the shot number off) leave first, those used
// longest ago first; then, of the new shot's own order, the shot used most recently before it.
// So an evaluation that walks an order larger than the cache again and again finds all but one
// of the shots that stayed, where dropping the oldest would miss every one; the shot just added
// always stays.
class TSchussCache {
public:
    static constexpr std::size_t DefaultMaxBytes = std::size_t {512} << 20;
    static constexpr std::size_t DefaultMaxEntries = 4096;

    explicit TSchussCache(std::size_t maxBytes = DefaultMaxBytes, std::size_t maxEntries = DefaultMaxEntries);

    // The shot of that kind and key, or nullptr; a hit makes it the most recently used.
    TSchussPtr Find(std::string_view key, TSchussArt art = TSchussArt::Auftrag);
    // Adds the shot under the kind and key (replacing a shot of the same kind and key), then
    // trims the cache.
    void Add(const std::string& key, TSchussPtr shot, TSchussArt art = TSchussArt::Auftrag);
    // With a key: drops the shots of that key (of either kind); with an empty key: every shot.
    void Clear(std::string_view key = {});
    // Drops every shot whose curves lie in the order folder `ordner` (an order identifier, as
    // MakeIdentifier gives it): the order's shots and the free shots taken from it; with a shot
    // number, only those of that number.
    void Vergessen(std::string_view ordner, std::optional<std::int32_t> schussNr = std::nullopt);
    // Drops the free shot of that SchussID; every free shot when it is empty.
    void VergessenFrei(std::string_view schussID);

    std::size_t Count() const noexcept { return FEntries.size(); }
    std::size_t Bytes() const noexcept { return FBytes; }
    std::size_t MaxBytes() const noexcept { return FMaxBytes; }
    void SetLimits(std::size_t maxBytes, std::size_t maxEntries);

private:
    struct TEntry {
        std::string Key;
        TSchussArt Art;
        std::string Ordner; // the order folder the shot's curves come from
        std::int32_t SchussNr; // and its number there
        TSchussPtr Shot;
        std::size_t Bytes;
    };
    // Drops every entry the predicate holds for.
    template<class P>
    void DropIf(P p);
    void Trim();

    // Drops the entry.
    void Drop(std::list<TEntry>::iterator it);

    std::list<TEntry> FEntries; // most recently used first
    std::size_t FBytes = 0;
    std::size_t FMaxBytes;
    std::size_t FMaxEntries;
};

// The data module's cache of loaded shots.
TSchussCache& SchussCache();

// Debug dump of a shot header: one record of DumpGroesse bytes with the header fields at fixed
// offsets (texts as a length byte and up to their size in Windows-1252 characters, Booleans one
// byte, integers 32-bit and doubles 64-bit little-endian; padding and reserved fields zero).
inline constexpr std::size_t SchussDumpGroesse = 704;
// Raises platform::EEncodingError for a text with a character that Windows-1252 lacks.
std::string SchussDumpBytes(const TSchuss& shot);
// Writes <folder>/Schuss_<nnnn>.bin anew; false (and a log line) when it cannot be written.
// A debug aid: it never raises.
bool WriteSchussDump(const std::string& folder, const TSchuss& shot);

} // namespace prv
