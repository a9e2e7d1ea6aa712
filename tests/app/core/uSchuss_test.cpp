/*
 * Tests the shot model and its cache. The shot checks cover splitting shot IDs at their trailing
 * digits, the sample interval taken from channel 1, and Assign and Clear trimming counts to what
 * the arrays hold. TSchussCache is exercised through case-insensitive keys, separate order and
 * free entries, dropping entries by folder and number, and eviction under byte and entry limits.
 * Further checks cover cache key building and the fixed 704-byte dump. ShotWithSamples gives shots
 * whose ByteSize scales with the sample count, so budgets are set as multiples of one shot. At and
 * TextAt read values and length-prefixed texts out of the dump bytes.
 */
#include "app/core/uSchuss.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

using namespace prv;

namespace {

// Only channel 1 is filled, so shots with equal sample counts have equal ByteSize, and the budget
// tests can count in units of one shot.
TSchussPtr ShotWithSamples(std::size_t samples)
{
    auto shot = std::make_shared<TSchuss>();
    TSchussKanal& k = shot->Kanal(1);
    k.Wert.assign(samples, 1.0f);
    k.Zeit.assign(samples, 0.0f);
    k.Anz = static_cast<std::int32_t>(samples);
    return shot;
}

} // namespace

TEST(Schuss, ShotNamesAreTakenApartAtTheirTrailingDigits)
{
    struct Case {
        const char* id;
        std::int32_t nr;
        const char* stripped;
    };
    // Digits are taken from the end, with an underscore before them also stripped. Without
    // trailing digits the number is 0 and the ID stays whole. Eleven digits overflow 32 bits, so
    // the number is 0, yet all the digits are still stripped.
    const Case cases[] = {
        {"ABC_0012", 12, "ABC"},
        {"ABC12", 12, "ABC"},
        {"ABC_X", 0, "ABC_X"},
        {"AB_C_7", 7, "AB_C"},
        {"", 0, ""},
        {"99999999999", 0, ""}, // too long for 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SchussNrFromID(c.id), c.nr) << c.id;
        EXPECT_EQ(StripSchussNr(c.id), c.stripped) << c.id;
    }
}

// With no samples, or with Anz claiming two while the arrays hold one, the result falls back to
// 0.003. With two samples it is Zeit[1] - Zeit[0] = -0.5 - (-1) = 0.5.
TEST(Schuss, SampleIntervalNeedsTwoSamplesOfChannelOne)
{
    TSchuss shot;
    EXPECT_DOUBLE_EQ(SchussSampleInterval(shot), 0.003);
    TSchussKanal& k = shot.Kanal(1);
    k.Zeit = {-1.0f};
    k.Wert = {5.0f};
    k.Anz = 2; // the header claims more than the arrays hold
    EXPECT_DOUBLE_EQ(SchussSampleInterval(shot), 0.003);
    k.Zeit = {-1.0f, -0.5f};
    k.Wert = {5.0f, 6.0f};
    EXPECT_DOUBLE_EQ(SchussSampleInterval(shot), 0.5);
    EXPECT_THROW(shot.Kanal(5), platform::EListError);
}

// Assign copies each channel at the smaller of Anz and the array sizes: channel 4 (Anz 7, three
// values) gets 3, and channel 2 (Anz 2, four values) keeps its first two. The RE curves follow the
// shortest array: Widerstand holds one value, so AnzRE 2 becomes 1 and Energie is cut to {0.5}.
TEST(Schuss, AssignCopiesWhatTheArraysHoldAndFixesTheCounts)
{
    TSchuss source;
    source.Name = "AUFTRAG_0003";
    source.SchussNr = 3;
    source.TTFG = 1.25;
    TSchussKanal& k = source.Kanal(4);
    k.Aktiv = true;
    k.Einheit = "mA";
    k.Zeit = {0, 1, 2};
    k.Wert = {10, 20, 30};
    k.Anz = 7; // more than the arrays hold
    source.Kanal(2).Zeit = {0, 1, 2, 3};
    source.Kanal(2).Wert = {1, 2, 3, 4};
    source.Kanal(2).Anz = 2; // fewer than the arrays hold
    source.ZeitRE = {0, 1};
    source.Energie = {0.5f, 0.25f};
    source.Widerstand = {0};
    source.AnzRE = 2;

    TSchuss copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Name, "AUFTRAG_0003");
    EXPECT_EQ(copy.TTFG, 1.25);
    EXPECT_EQ(copy.Kanal(4).Einheit, "mA");
    EXPECT_EQ(copy.Kanal(4).Anz, 3);
    EXPECT_EQ(copy.Kanal(4).Wert, (std::vector<float> {10, 20, 30}));
    EXPECT_EQ(copy.Kanal(2).Anz, 2);
    EXPECT_EQ(copy.Kanal(2).Zeit, (std::vector<float> {0, 1}));
    EXPECT_EQ(copy.AnzRE, 1);
    EXPECT_EQ(copy.Energie, (std::vector<float> {0.5f}));

    copy.Clear();
    EXPECT_TRUE(copy.Name.empty());
    EXPECT_TRUE(copy.Kanal(4).Wert.empty());
    EXPECT_EQ(copy.Kanal(4).Count(), 0u);
}

// Keys compare without regard to case. Adding an existing key replaces its shot rather than adding
// a second entry, which is why Count stays 1.
TEST(SchussCache, FindsByKeyIgnoringCaseAndClearsOneOrAll)
{
    TSchussCache cache;
    auto a = ShotWithSamples(1);
    auto b = ShotWithSamples(1);
    cache.Add("Auftrag_0001", a);
    cache.Add("AUFTRAG_0002", b);
    EXPECT_EQ(cache.Find("AUFTRAG_0001"), a);
    EXPECT_EQ(cache.Find("auftrag_0002"), b);
    EXPECT_EQ(cache.Find("AUFTRAG_0003"), nullptr);

    cache.Clear("auftrag_0001");
    EXPECT_EQ(cache.Find("Auftrag_0001"), nullptr);
    EXPECT_EQ(cache.Count(), 1u);
    cache.Add("auftrag_0002", a); // replaces the shot of that key
    EXPECT_EQ(cache.Find("AUFTRAG_0002"), a);
    EXPECT_EQ(cache.Count(), 1u);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
}

// A free shot "ORD_0001" is an entry of its own beside shot 1 of the order ORD; both read their
// curves from the folder ORD under number 1, and what changes that folder drops them together.
TEST(SchussCache, OrderAndFreeShotsAreApartAndGoWithTheirFolder)
{
    TSchussCache cache;
    struct TEintrag {
        const char* Key;
        TSchussArt Art;
        TSchussPtr Shot = ShotWithSamples(1);
    };
    // Both ORD_0001 and ord_0002 exist as an order entry and as a free entry. ORDX shares a prefix
    // with ORD, and the free "Ord-1" has no underscore.
    std::vector<TEintrag> eintraege {{"ORD_0001", TSchussArt::Auftrag}, {"ORD_0002", TSchussArt::Auftrag},
        {"ORDX_0001", TSchussArt::Auftrag}, {"ORD_0001", TSchussArt::Frei}, {"ord_0002", TSchussArt::Frei},
        {"Ord-1", TSchussArt::Frei}};
    const auto fuellen = [&] {
        cache.Clear();
        for (const TEintrag& e : eintraege)
            cache.Add(e.Key, e.Shot, e.Art);
    };
    // Which entries are left, in the order above.
    const auto da = [&] {
        std::string text;
        for (const TEintrag& e : eintraege)
            text += cache.Find(e.Key, e.Art) == e.Shot ? '1' : '0';
        return text;
    };
    fuellen();
    EXPECT_EQ(da(), "111111");
    EXPECT_EQ(cache.Find("ORD_0002", TSchussArt::Frei), eintraege[4].Shot);
    EXPECT_EQ(cache.Find("ORD-1"), nullptr) << "no order shot of that key";

    // Nr selects one shot number, and nullopt selects every number in the folder. The folder
    // compares without case but must match whole, so "OR" drops nothing and "ORDX" leaves the ORD
    // entries alone. Free entries read from the folder go too, e.g. ORD with 1 drops the order and
    // free ORD_0001 and "Ord-1".
    const struct {
        const char* Ordner;
        std::optional<std::int32_t> Nr;
        const char* Bleibt;
    } faelle[] = {
        {"ORD", 1, "011010"}, // "Ord-1" is read from ORD under number 1 as well
        {"ord", 2, "101101"},
        {"ORD", std::nullopt, "001000"},
        {"ORDX", std::nullopt, "110111"},
        {"OR", std::nullopt, "111111"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.Ordner) + " " + (f.Nr ? std::to_string(*f.Nr) : "all"));
        fuellen();
        cache.Vergessen(f.Ordner, f.Nr);
        EXPECT_EQ(da(), f.Bleibt);
    }
    fuellen();
    // Only the free entry of the key goes, and the order shot of the same key stays. The call with
    // "" then leaves no free entry at all.
    cache.VergessenFrei("ORD_0001");
    EXPECT_EQ(da(), "111011");
    cache.VergessenFrei("");
    EXPECT_EQ(da(), "111000");
}

TEST(SchussCache, StaysWithinItsBudgetWhileHoldersKeepTheirShots)
{
    const std::size_t one = ShotWithSamples(1000)->ByteSize();
    // The budget holds three shots by bytes, while the entry limit of 100 never binds.
    TSchussCache cache(3 * one, 100);
    auto first = ShotWithSamples(1000);
    cache.Add("S_0001", first);
    cache.Add("S_0002", ShotWithSamples(1000));
    cache.Add("S_0003", ShotWithSamples(1000));
    cache.Add("S_0004", ShotWithSamples(1000));
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_LE(cache.Bytes(), 3 * one);
    EXPECT_EQ(cache.Find("S_0003"), nullptr); // the order's shot used just before the new one
    EXPECT_NE(cache.Find("S_0001"), nullptr);

    cache.Clear();
    // Dropping a shot from the cache does not end it while another shared pointer holds it.
    EXPECT_EQ(first->Kanal(1).Count(), 1000u); // the holder's shot lives on

    // A shot larger than the whole budget is kept until the next one comes.
    TSchussCache tiny(1, 10);
    tiny.Add("BIG", ShotWithSamples(10));
    EXPECT_EQ(tiny.Count(), 1u);
    tiny.Add("NEXT", ShotWithSamples(10));
    EXPECT_EQ(tiny.Count(), 1u);
    EXPECT_NE(tiny.Find("next"), nullptr);
}

TEST(SchussCache, PassesOverAnOrderLargerThanTheCacheKeepFindingWhatStayed)
{
    const std::size_t one = ShotWithSamples(100)->ByteSize();
    // By count and by bytes: five shots through room for three.
    for (const auto& [bytes, entries] : {std::pair {std::size_t {1} << 30, std::size_t {3}}, std::pair {3 * one, std::size_t {100}}}) {
        TSchussCache cache(bytes, entries);
        cache.Add("ANDERER_0001", ShotWithSamples(100));
        cache.Add("ANDERER_0002", ShotWithSamples(100));
        int treffer[3] = {0, 0, 0};
        // Three passes over five shots of one order: a miss adds the shot, and the count must
        // never exceed three. With the policy above, pass 1 ends holding 1, 2 and 5, so each later
        // pass finds three of them.
        for (int pass = 0; pass < 3; ++pass)
            for (int nr = 1; nr <= 5; ++nr) {
                const std::string key = "AUFTRAG_000" + std::to_string(nr);
                if (cache.Find(key))
                    ++treffer[pass];
                else
                    cache.Add(key, ShotWithSamples(100));
                ASSERT_LE(cache.Count(), 3u);
            }
        EXPECT_EQ(cache.Find("ANDERER_0001"), nullptr) << "another order's shots leave first";
        EXPECT_EQ(treffer[0], 0);
        EXPECT_EQ(treffer[1], 3); // the oldest drop out would give 0 of 5
        EXPECT_EQ(treffer[2], 3);
    }
}

TEST(SchussCache, KeysCarryTheOrderIdentifierAndEveryDigit)
{
    // The identifier is uppercased and stripped of blanks and the slash, and ü becomes UE. The
    // number is padded to four digits, while a longer number keeps all its digits, so 12345 and
    // 1234 give distinct keys.
    EXPECT_EQ(SchussCacheKey("Los 4711/A", 12), "LOS4711A_0012");
    EXPECT_EQ(SchussCacheKey("Prüf", 12345), "PRUEF_12345");
    EXPECT_NE(SchussCacheKey("A", 12345), SchussCacheKey("A", 1234));
}

namespace {

// memcpy reads a value at any offset without an aligned pointer. The bytes are taken in host
// order, which the dump test pins to little endian.
template<typename T>
T At(const std::string& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The first byte holds the length, and the characters follow it.
std::string TextAt(const std::string& bytes, std::size_t offset)
{
    return bytes.substr(offset + 1, static_cast<unsigned char>(bytes[offset]));
}

} // namespace

TEST(SchussDump, HeaderFieldsLieAtTheirOffsets)
{
    // The expected offsets read multibyte values in little-endian order.
    static_assert(std::endian::native == std::endian::little);
    TSchuss shot;
    shot.Name = "LOS4711A_0012";
    shot.SchussNr = 12;
    shot.Kennung = std::string(90, 'k'); // cut to 80 characters
    shot.Valid = true;
    shot.Zeitpunkt = 45000.5;
    shot.Gezuendet = true;
    shot.Kanal(3).Aktiv = true;
    shot.Kanal(3).Label = "Zündspannung";
    shot.Kanal(3).Scalemin = -1;
    shot.Kanal(3).Scalemax = 20;
    shot.Kanal(3).Ticks = 0.01;
    shot.Kanal(3).Format = "#0.00";
    shot.Kanal(3).Einheit = "V";
    shot.Kanal(3).Max = 7.5;
    shot.Kanal(3).Overflow = true;
    shot.Kanal(3).Anz = 1000;
    shot.MaxEnergie = 0.125;
    shot.MaxWiderstand = 2.5;
    shot.LaengsteZeit = 9.875;
    shot.Impulsdauer = 2;
    shot.Zuendstrom = 1200;
    shot.ZuendRampe = 3;
    shot.FTestRampe = 4;
    shot.R_vorher = 2.1;
    shot.R_Nachher = 1e6;
    shot.AnzRE = 999;
    shot.TTFGKanal = 2;
    shot.TTFG = 0.75;

    const std::string d = SchussDumpBytes(shot);
    // The fixed size means every field has a set slot, whatever the content.
    ASSERT_EQ(d.size(), 704u);
    EXPECT_EQ(TextAt(d, 0), "LOS4711A_0012");
    EXPECT_EQ(At<std::int32_t>(d, 84), 12);
    EXPECT_EQ(TextAt(d, 88), std::string(80, 'k'));
    // Booleans are single bytes: Valid is 1 here, and the next byte is 0 because no other flag is
    // set.
    EXPECT_EQ(d[169], 1);
    EXPECT_EQ(d[170], 0);
    EXPECT_EQ(At<double>(d, 252), 45000.5);
    EXPECT_EQ(d[260], 1);
    // One byte per channel, so only channel 3's flag is set.
    EXPECT_EQ(std::string(d.data() + 261, 4), std::string("\0\0\1\0", 4));
    // Per-channel texts lie in slots of 21 bytes (length byte plus 20), so channel 3 starts two
    // slots in. Format and Einheit use 11-byte slots, and each per-channel double takes 8 bytes,
    // hence the +16 for channel 3.
    EXPECT_EQ(TextAt(d, 265 + 2 * 21), "Z\xFCndspannung"); // Windows-1252
    EXPECT_EQ(At<double>(d, 356 + 16), -1);
    EXPECT_EQ(At<double>(d, 388 + 16), 20);
    EXPECT_EQ(At<double>(d, 420 + 16), 0.01);
    EXPECT_EQ(TextAt(d, 452 + 22), "#0.00");
    EXPECT_EQ(TextAt(d, 496 + 22), "V");
    EXPECT_EQ(At<double>(d, 540 + 16), 7.5);
    EXPECT_EQ(At<double>(d, 572), 0.125);
    EXPECT_EQ(At<double>(d, 580), 2.5);
    EXPECT_EQ(At<double>(d, 588), 9.875);
    EXPECT_EQ(At<double>(d, 596), 2);
    EXPECT_EQ(At<double>(d, 604), 1200);
    EXPECT_EQ(At<double>(d, 612), 3);
    EXPECT_EQ(At<double>(d, 620), 4);
    EXPECT_EQ(At<double>(d, 644), 2.1);
    EXPECT_EQ(At<double>(d, 652), 1e6);
    EXPECT_EQ(std::string(d.data() + 660, 4), std::string("\0\0\1\0", 4));
    // Channel Anz values are int32 slots, and channel 3's lies 8 bytes past the start.
    EXPECT_EQ(At<std::int32_t>(d, 664 + 8), 1000);
    EXPECT_EQ(At<std::int32_t>(d, 680), 999);
    EXPECT_EQ(At<std::int32_t>(d, 684), 2);
    EXPECT_EQ(At<double>(d, 692), 0.75);
    EXPECT_EQ(std::string(d.data() + 700, 4), std::string(4, '\0'));

    testsupport::TempDir dir;
    EXPECT_TRUE(WriteSchussDump(dir.Path(), shot));
    // The file name carries the shot number in four digits.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Schuss_0012.bin"), d);
    shot.SchussNr = 12345; // no four-digit name: refused, not cut
    EXPECT_FALSE(WriteSchussDump(dir.Path(), shot));
}
