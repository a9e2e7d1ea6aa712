/*
 * Compresses and decompresses one block with a PPMd context model driving a carry-less range
 * coder. TPPMdModel keeps a tree of contexts in a single zeroed memory area addressed by 32-bit
 * offsets and carved up by its own sub-allocator. For each symbol the current context
 * (FMinContext) either codes it or codes an escape and steps to its suffix; AfterSymbol and
 * UpdateModel then add the symbol to the contexts it escaped from and extend the tree. Encode and
 * Decode must make the same model changes in the same order, or the two sides lose step. A block
 * is a header word naming order and memory, then the coder output, ended by escaping past order 0.
 */
#include "db/storage/QTblCompressPPMd.h"

#include "db/storage/QTblByteOrder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace quill {

namespace {

// ---------------------------------------------------------------------------------------------
// Constants of the model and the coder
// ---------------------------------------------------------------------------------------------

constexpr int IntBits = 7;
// Binary contexts code against BinScale = 2^14: 7 bits of interval and 7 bits of period.
constexpr int PeriodBits = 7;
constexpr int TotBits = IntBits + PeriodBits;
constexpr std::uint32_t Interval = 1u << IntBits;
constexpr std::uint32_t BinScale = 1u << TotBits;
// A state's frequency above this value makes its context rescale (halve) all of its frequencies.
constexpr std::uint32_t MaxFreq = 124;
constexpr int MaxModelOrder = 16;

// The top byte of FLow is settled once low and high agree below 2^24; a range under 2^15 is cut so
// that it can be shifted out.
constexpr std::uint32_t RangeTop = 1u << 24;
constexpr std::uint32_t RangeBottom = 1u << 15;

// The model lives in one memory area of 12-byte units addressed by 32-bit offsets; offset 0 is
// the null reference. Context (12 bytes): +0 NumStats (u16), +2 SummFreq (u16), +4 Stats (u32),
// +8 Suffix (u32). State (6 bytes): +0 Symbol, +1 Freq, +2 Successor (u32). A context with one
// state keeps it in place of SummFreq and Stats (its "one state" at +2).
constexpr std::uint32_t UnitSize = 12;
constexpr std::uint32_t StateSize = 6;
// N4 = (128 + 2 - 4 - 8 - 12) / 4 = 26, so there are 38 size classes. Their unit counts step by 1
// up to 4, by 2 up to 12, by 3 up to 24 and by 4 up to 128.
constexpr int N1 = 4, N2 = 4, N3 = 4, N4 = (128 + 3 - 1 * N1 - 2 * N2 - 3 * N3) / 4;
constexpr int IndexCount = N1 + N2 + N3 + N4;
// Units kept back at the start of the area until memory first runs out.
constexpr std::uint32_t LastBreathBlocks = 128;
constexpr std::uint32_t LastBreathBlockUnits = 128;

struct TTables {
    std::array<std::uint8_t, IndexCount> Indx2Units {};
    std::array<std::uint8_t, 128> Units2Indx {};
    std::array<std::uint8_t, 256> NS2Indx {};
    std::array<std::uint8_t, 256> NS2BSIndx {};
};

constexpr TTables MakeTables()
{
    TTables t;
    int i = 0;
    int k = 1;
    for (; i < N1; ++i, k += 1)
        t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < N1 + N2; ++i, k += 2)
        t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < N1 + N2 + N3; ++i, k += 3)
        t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < N1 + N2 + N3 + N4; ++i, k += 4)
        t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    i = 0;
    // Units2Indx[k] becomes the smallest class holding at least k + 1 units. Example: 5 units (k =
    // 4) map to class 4, which has 6 units, and 6 units map to class 4 as well.
    for (k = 0; k < 128; ++k) {
        i += (t.Indx2Units[i] < k + 1) ? 1 : 0;
        t.Units2Indx[k] = static_cast<std::uint8_t>(i);
    }
    // NS2Indx puts a count of unmasked symbols into a SEE row: counts 1 to 4 each get their own
    // row, then rows cover 2, 4 and finally 8 counts. Entry 255 lands in row 42.
    for (i = 0; i < 4; ++i)
        t.NS2Indx[i] = static_cast<std::uint8_t>(i);
    for (; i < 4 + 8; ++i)
        t.NS2Indx[i] = static_cast<std::uint8_t>(4 + ((i - 4) >> 1));
    for (; i < 4 + 8 + 32; ++i)
        t.NS2Indx[i] = static_cast<std::uint8_t>(4 + 4 + ((i - 4 - 8) >> 2));
    for (; i < 256; ++i)
        t.NS2Indx[i] = static_cast<std::uint8_t>(4 + 4 + 8 + ((i - 4 - 8 - 32) >> 3));
    // NS2BSIndx gives even columns: 0, 2, ... 10 for suffix sizes 1 to 6, 12 up to 50 states and
    // 14 beyond. FPrevSuccess (0 or 1) is added to it to pick the binary column.
    for (i = 0; i < 6; ++i)
        t.NS2BSIndx[i] = static_cast<std::uint8_t>(2 * i);
    for (; i < 50; ++i)
        t.NS2BSIndx[i] = 12;
    for (; i < 256; ++i)
        t.NS2BSIndx[i] = 14;
    return t;
}

constexpr TTables Tables = MakeTables();
static_assert(Tables.Indx2Units[IndexCount - 1] == 128);
static_assert(Tables.NS2Indx[255] == 42);

// Escape estimates of a new context by the binary context's escape frequency.
constexpr std::array<std::uint8_t, 16> ExpEscape = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr std::array<std::uint16_t, 16> InitBinEsc = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1,
    0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// The rounded 1/128 share of a 14-bit probability. Example: (8000 + 32) >> 7 = 62.
constexpr std::uint32_t GetMean(std::uint32_t summ)
{
    return (summ + (1u << (PeriodBits - 2))) >> PeriodBits;
}

[[noreturn]] void Fault(const char* what)
{
    throw EPPMdError(std::string("PPMd coder - ") + what);
}

// Secondary escape estimation for contexts with masked symbols.
struct TSee2Context {
    std::uint16_t Summ = 0;
    std::uint8_t Shift = 0;
    std::uint8_t Count = 0;

    void Init(std::uint32_t initVal)
    {
        Shift = PeriodBits - 4;
        Summ = static_cast<std::uint16_t>(initVal << Shift);
        Count = 3;
    }
    // Takes the estimate's share out of the sum and returns it; the caller makes it at least 1.
    std::uint32_t Mean()
    {
        // The share is taken out of Summ here. The caller puts it back either through Update,
        // which doubles Summ, or by adding FScale after an escape.
        const std::uint32_t value = Summ >> Shift;
        Summ = static_cast<std::uint16_t>(Summ - value);
        return value;
    }
    void Update()
    {
        // Every 3 << Shift uses Summ is doubled and Shift rises, which keeps the mean and makes it
        // adapt more slowly. This stops once Shift reaches PeriodBits.
        if (Shift < PeriodBits && --Count == 0) {
            Summ = static_cast<std::uint16_t>(Summ + Summ);
            Count = static_cast<std::uint8_t>(3u << Shift++);
        }
    }
};

// A copy of one state outside the model memory.
struct TStateValue {
    std::uint8_t Symbol = 0;
    std::uint8_t Freq = 0;
    std::uint32_t Successor = 0;
};

// ---------------------------------------------------------------------------------------------
// Byte streams of the range coder
// ---------------------------------------------------------------------------------------------

class TByteSink {
public:
    // Writes into the caller's vector starting at pos; Written counts only the bytes this sink
    // added.
    TByteSink(std::vector<std::uint8_t>& buf, std::size_t pos)
        : FBuf(buf)
        , FStart(pos)
        , FPos(pos)
    {
    }
    void Put(std::uint8_t b)
    {
        // When the vector is full it grows by half its size plus 256 bytes, so a small starting
        // guess is still enough.
        if (FPos >= FBuf.size())
            FBuf.resize(FBuf.size() + FBuf.size() / 2 + 256);
        FBuf[FPos++] = b;
    }
    std::size_t Written() const { return FPos - FStart; }

private:
    std::vector<std::uint8_t>& FBuf;
    std::size_t FStart;
    std::size_t FPos;
};

class TByteSource {
public:
    TByteSource(const std::uint8_t* data, std::size_t size)
        : FData(data)
        , FEnd(data + size)
    {
    }
    std::uint8_t Get()
    {
        // Running out of input is a damaged block and throws; nothing is read past the end.
        if (FData == FEnd)
            Fault("block is truncated");
        return *FData++;
    }
    bool AtEnd() const noexcept { return FData == FEnd; }

private:
    const std::uint8_t* FData;
    const std::uint8_t* FEnd;
};

// The interval of the carry-less range coder, the same on both sides.
class TRangeInterval {
protected:
    // True while the top byte is settled or the range has become too small; a too small range
    // is cut so that it no longer straddles a byte boundary.
    bool Pending()
    {
        // Low and high share the top byte, so that byte can be moved out without a carry ever
        // changing it later.
        if ((FLow ^ (FLow + FRange)) < RangeTop)
            return true;
        if (FRange < RangeBottom) {
            // The range is cut to end at the next multiple of 2^15 above low. This gives up a
            // little code space and keeps the coder free of carries.
            FRange = (0u - FLow) & (RangeBottom - 1);
            return true;
        }
        return false;
    }

    std::uint32_t FLow = 0;
    std::uint32_t FRange = 0xFFFFFFFFu;
};

class TRangeEncoder : private TRangeInterval {
public:
    explicit TRangeEncoder(TByteSink& sink)
        : FSink(sink)
    {
    }
    // Splits the range into scale parts and keeps the parts from lowCount up to highCount. A scale
    // above the range would give 0 and throws.
    void Encode(std::uint32_t lowCount, std::uint32_t highCount, std::uint32_t scale)
    {
        FRange /= scale;
        if (FRange == 0)
            Fault("total frequency above the coder's range");
        FLow += lowCount * FRange;
        FRange *= highCount - lowCount;
    }
    // The same with a power-of-two scale, used by the binary contexts with shift TotBits.
    void ShiftEncode(std::uint32_t lowCount, std::uint32_t highCount, int shift)
    {
        FRange >>= shift;
        FLow += lowCount * FRange;
        FRange *= highCount - lowCount;
    }
    void Normalize()
    {
        while (Pending()) {
            FSink.Put(static_cast<std::uint8_t>(FLow >> 24));
            FRange <<= 8;
            FLow <<= 8;
        }
    }
    // Sends all 32 bits of low, so the decoder's four-byte code register can be filled up to the
    // last interval.
    void Flush()
    {
        for (int i = 0; i < 4; ++i) {
            FSink.Put(static_cast<std::uint8_t>(FLow >> 24));
            FLow <<= 8;
        }
    }

private:
    TByteSink& FSink;
};

class TRangeDecoder : private TRangeInterval {
public:
    explicit TRangeDecoder(TByteSource& source)
        : FSource(source)
    {
        // The code register is primed with 32 bits, matching the width of FLow on the encoding
        // side.
        for (int i = 0; i < 4; ++i)
            FCode = (FCode << 8) | FSource.Get();
    }
    std::uint32_t CurrentCount(std::uint32_t scale)
    {
        FRange /= scale;
        if (FRange == 0)
            Fault("total frequency above the coder's range");
        // The position of the code inside the scale. A value of scale or more cannot come from the
        // encoder and marks a damaged block.
        const std::uint32_t count = (FCode - FLow) / FRange;
        if (count >= scale)
            Fault("block is damaged");
        return count;
    }
    std::uint32_t CurrentShiftCount(int shift)
    {
        FRange >>= shift;
        const std::uint32_t count = (FCode - FLow) / FRange;
        if (count >= (1u << shift))
            Fault("block is damaged");
        return count;
    }
    // Narrows the interval exactly the way Encode does, so low and range stay the same on both
    // sides.
    void Remove(std::uint32_t lowCount, std::uint32_t highCount)
    {
        FLow += FRange * lowCount;
        FRange *= highCount - lowCount;
    }
    void Normalize()
    {
        // Pending runs on the same values as on the encoding side, so one byte is read here for
        // each byte the encoder wrote at this point.
        while (Pending()) {
            FCode = (FCode << 8) | FSource.Get();
            FRange <<= 8;
            FLow <<= 8;
        }
    }

private:
    TByteSource& FSource;
    std::uint32_t FCode = 0;
};

// ---------------------------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------------------------

class TPPMdModel {
public:
    TPPMdModel(int order, int memoryMB, bool tenBitMean = false)
        : FMaxOrder(order)
        , FTenBitMean(tenBitMean)
    {
        // The order and memory come from a block's header word, so they are checked before any
        // memory is sized from them.
        if (order < 1 || order > MaxModelOrder || memoryMB < 1 || memoryMB > 256)
            Fault("invalid model order or memory");
        // The area holds at most 256 MB (2^28 bytes), which fits 32-bit offsets. Example: 20 MB
        // gives 20,971,520 bytes.
        FAreaSize = static_cast<std::uint32_t>(memoryMB) << 20;
        // Zeroed memory keeps the model's behaviour independent of what the area held before.
        FHeap.reset(static_cast<std::uint8_t*>(std::calloc(FAreaSize + UnitSize, 1)));
        if (!FHeap)
            throw std::bad_alloc();
        StartModel();
    }

    std::int32_t Encode(const std::uint8_t* data, std::int32_t size, TByteSink& sink);
    std::int32_t Decode(TByteSource& source, std::uint8_t* out, std::int32_t capacity);
    // Whether an escape estimate above 10 bits was met: only then the earlier coder's blocks
    // differ from the ones coded now.
    bool WideMeanMet() const noexcept { return FWideMeanMet; }

private:
    // Frees the area with free, matching the calloc in the constructor.
    struct TFree {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    // --- memory access (little-endian, unaligned) ---
    std::uint8_t Byte(std::uint32_t at) const { return FHeap.get()[at]; }
    void SetByte(std::uint32_t at, std::uint32_t v) { FHeap.get()[at] = static_cast<std::uint8_t>(v); }
    // Multi-byte fields are read and written byte by byte in little-endian order, so the layout
    // does not depend on the host's byte order or alignment.
    std::uint16_t Word(std::uint32_t at) const
    {
        const std::uint8_t* p = FHeap.get() + at;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    void SetWord(std::uint32_t at, std::uint32_t v)
    {
        std::uint8_t* p = FHeap.get() + at;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint32_t DWord(std::uint32_t at) const { return LoadLE32(FHeap.get() + at); }
    void SetDWord(std::uint32_t at, std::uint32_t v) { StoreLE32(FHeap.get() + at, v); }

    // --- contexts ---
    std::uint32_t NumStats(std::uint32_t c) const { return Word(c); }
    void SetNumStats(std::uint32_t c, std::uint32_t v) { SetWord(c, v); }
    std::uint32_t SummFreq(std::uint32_t c) const { return Word(c + 2); }
    void SetSummFreq(std::uint32_t c, std::uint32_t v) { SetWord(c + 2, v); }
    std::uint32_t Stats(std::uint32_t c) const { return DWord(c + 4); }
    void SetStats(std::uint32_t c, std::uint32_t v) { SetDWord(c + 4, v); }
    std::uint32_t Suffix(std::uint32_t c) const { return DWord(c + 8); }
    void SetSuffix(std::uint32_t c, std::uint32_t v) { SetDWord(c + 8, v); }
    // A one-state context keeps its state in the 6 bytes from +2, overlaying SummFreq and Stats.
    // The state's successor therefore takes the place of Stats.
    static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    // --- states ---
    std::uint32_t Symbol(std::uint32_t s) const { return Byte(s); }
    void SetSymbol(std::uint32_t s, std::uint32_t v) { SetByte(s, v); }
    std::uint32_t Freq(std::uint32_t s) const { return Byte(s + 1); }
    void SetFreq(std::uint32_t s, std::uint32_t v) { SetByte(s + 1, v); }
    std::uint32_t Successor(std::uint32_t s) const { return DWord(s + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t v) { SetDWord(s + 2, v); }
    TStateValue LoadState(std::uint32_t s) const { return {Byte(s), Byte(s + 1), DWord(s + 2)}; }
    void StoreState(std::uint32_t s, const TStateValue& v)
    {
        SetByte(s, v.Symbol);
        SetByte(s + 1, v.Freq);
        SetDWord(s + 2, v.Successor);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b)
    {
        const TStateValue t = LoadState(a);
        StoreState(a, LoadState(b));
        StoreState(b, t);
    }
    // The state of symbol in a context with more than one state.
    std::uint32_t FindState(std::uint32_t c, std::uint32_t symbol) const
    {
        std::uint32_t p = Stats(c);
        for (std::uint32_t n = NumStats(c); n > 0; --n, p += StateSize)
            if (Symbol(p) == symbol)
                return p;
        Fault("symbol missing from its suffix context");
    }
    std::uint32_t Checked(std::uint32_t ref) const
    {
        if (ref == 0)
            Fault("broken context link");
        return ref;
    }

    // --- sub-allocator ---
    std::uint32_t I2B(int index) const { return UnitSize * Tables.Indx2Units[index]; }
    // Free blocks of a class form a singly linked list through their first dword; 0 ends the list.
    void InsertNode(std::uint32_t p, int index)
    {
        SetDWord(p, FFreeList[index]);
        FFreeList[index] = p;
    }
    std::uint32_t RemoveNode(int index)
    {
        const std::uint32_t p = FFreeList[index];
        FFreeList[index] = DWord(p);
        return p;
    }
    void SplitBlock(std::uint32_t p, int oldIndex, int newIndex);
    void InitSubAllocator();
    std::uint32_t AllocUnitsRare(int units);
    std::uint32_t AllocContext();
    std::uint32_t ExpandUnits(std::uint32_t old, int oldUnits);
    std::uint32_t ShrinkUnits(std::uint32_t old, int oldUnits, int newUnits);
    void FreeUnits(std::uint32_t p, int units) { InsertNode(p, Tables.Units2Indx[units - 1]); }

    // --- model maintenance ---
    void StartModel();
    // Memory used up: the model starts afresh and the exclusion mask is cleared after the symbol.
    void RestartModel()
    {
        StartModel();
        FEscCount = 0;
    }
    void ClearMask();
    void Rescale(std::uint32_t c);
    bool MakeRoot(unsigned skipCount, std::uint32_t p1);
    void UpdateModel();
    void AfterSymbol();
    std::uint16_t& BinSummFor(std::uint32_t c);
    TSee2Context& MakeEscFreq2(std::uint32_t c, int diff);
    void Update1(std::uint32_t c, std::uint32_t p);
    void Update2(std::uint32_t c, std::uint32_t p);
    void BinFound(std::uint32_t rs, std::uint16_t& bs);
    void BinEscape(std::uint32_t rs, std::uint16_t& bs);
    void MaskAll(std::uint32_t c);

    // --- symbol coding ---
    void EncodeBinSymbol(std::uint32_t c, int symbol);
    void EncodeSymbol1(std::uint32_t c, int symbol);
    void EncodeSymbol2(std::uint32_t c, int symbol);
    void DecodeBinSymbol(std::uint32_t c, TRangeDecoder& rc);
    void DecodeSymbol1(std::uint32_t c, TRangeDecoder& rc);
    void DecodeSymbol2(std::uint32_t c, TRangeDecoder& rc);
    bool EscapeToSuffix();

    std::unique_ptr<std::uint8_t, TFree> FHeap;
    std::uint32_t FAreaSize = 0;
    std::uint32_t FLoUnit = 0;
    std::uint32_t FHiUnit = 0;
    std::uint32_t FLastBreath = 0;
    std::array<std::uint32_t, IndexCount> FFreeList {};

    int FMaxOrder;
    std::uint32_t FMinContext = 0;
    std::uint32_t FMedContext = 0;
    std::uint32_t FMaxContext = 0;
    std::uint32_t FFoundState = 0;
    std::uint32_t FNumMasked = 0;
    std::uint32_t FInitEsc = 0;
    int FOrderFall = 0;
    std::uint8_t FEscCount = 0;
    std::uint8_t FPrevSuccess = 0;
    std::array<std::uint8_t, 256> FCharMask {};
    std::uint16_t FBinSumm[128][16] {};
    // Row 43, column 0 is the estimate of contexts that hold all 256 symbols (never averaged).
    TSee2Context FSee2[44][8] {};
    bool FTenBitMean;
    bool FWideMeanMet = false;

    // The interval of the symbol or escape just modelled.
    std::uint32_t FLowCount = 0;
    std::uint32_t FHighCount = 0;
    std::uint32_t FScale = 0;
};

// ---------------------------------------------------------------------------------------------
// Sub-allocator
// ---------------------------------------------------------------------------------------------

void TPPMdModel::InitSubAllocator()
{
    FFreeList.fill(0);
    const std::uint32_t heapStart = UnitSize; // offset 0 stays the null reference
    FLoUnit = heapStart;
    FHiUnit = heapStart + UnitSize * (FAreaSize / UnitSize);
    FLastBreath = FLoUnit;
    FLoUnit += LastBreathBlocks * LastBreathBlockUnits * UnitSize;
}

// Keeps the first newIndex units at p and returns the rest to the free lists. If the rest is no
// class size, the next smaller class is freed first and then the remainder. Example: a rest of 5
// units has no class, so 4 units are freed at p and 1 unit after them.
void TPPMdModel::SplitBlock(std::uint32_t p, int oldIndex, int newIndex)
{
    int diff = Tables.Indx2Units[oldIndex] - Tables.Indx2Units[newIndex];
    p += I2B(newIndex);
    int i = Tables.Units2Indx[diff - 1];
    if (Tables.Indx2Units[i] != diff) {
        InsertNode(p, --i);
        p += I2B(i);
        diff -= Tables.Indx2Units[i];
    }
    InsertNode(p, Tables.Units2Indx[diff - 1]);
}

// Takes a block from the free list of its class first. Otherwise it carves from FLoUnit upward,
// while contexts are taken from FHiUnit downward. When the two meet, the reserve is released once,
// and then a block of a larger class is split. It returns 0 only when nothing fits, and callers
// answer that by restarting the model.
std::uint32_t TPPMdModel::AllocUnitsRare(int units)
{
    const int index = Tables.Units2Indx[units - 1];
    if (FFreeList[index] != 0)
        return RemoveNode(index);
    const std::uint32_t result = FLoUnit;
    FLoUnit += I2B(index);
    if (FLoUnit <= FHiUnit)
        return result;
    if (FLastBreath != 0) {
        for (std::uint32_t i = 0; i < LastBreathBlocks; ++i) {
            InsertNode(FLastBreath, IndexCount - 1);
            FLastBreath += LastBreathBlockUnits * UnitSize;
        }
        FLastBreath = 0;
    }
    // The carve ran past FHiUnit, so it is undone before the larger free blocks are tried.
    FLoUnit -= I2B(index);
    int i = index;
    do {
        if (++i == IndexCount)
            return 0;
    } while (FFreeList[i] == 0);
    const std::uint32_t block = RemoveNode(i);
    SplitBlock(block, i, index);
    return block;
}

std::uint32_t TPPMdModel::AllocContext()
{
    // Contexts take one unit from the top of the gap between FLoUnit and FHiUnit. Both step in
    // whole units from the same base, so the gap is empty exactly when the two are equal.
    if (FHiUnit != FLoUnit)
        return FHiUnit -= UnitSize;
    return AllocUnitsRare(1);
}

// Grows a stats array by one unit. If oldUnits + 1 falls in the same class, the block already has
// room. Example: 5 units sit in a 6-unit block, so old is returned. Otherwise the data moves to a
// new block and the old one is freed; the result is 0 when no memory is left.
std::uint32_t TPPMdModel::ExpandUnits(std::uint32_t old, int oldUnits)
{
    const int i0 = Tables.Units2Indx[oldUnits - 1];
    const int i1 = Tables.Units2Indx[oldUnits];
    if (i0 == i1)
        return old;
    const std::uint32_t p = AllocUnitsRare(oldUnits + 1);
    if (p != 0) {
        std::memmove(FHeap.get() + p, FHeap.get() + old, I2B(i0));
        InsertNode(old, i0);
    }
    return p;
}

// Moves the data to a free block of the smaller class when one exists. Otherwise it splits the
// block in place and frees the tail.
std::uint32_t TPPMdModel::ShrinkUnits(std::uint32_t old, int oldUnits, int newUnits)
{
    const int i0 = Tables.Units2Indx[oldUnits - 1];
    const int i1 = Tables.Units2Indx[newUnits - 1];
    if (i0 == i1)
        return old;
    if (FFreeList[i1] != 0) {
        const std::uint32_t p = RemoveNode(i1);
        std::memmove(FHeap.get() + p, FHeap.get() + old, I2B(i1));
        InsertNode(old, i0);
        return p;
    }
    SplitBlock(old, i0, i1);
    return old;
}

// ---------------------------------------------------------------------------------------------
// Model maintenance
// ---------------------------------------------------------------------------------------------

void TPPMdModel::StartModel()
{
    // The sub-allocator is reset, so every earlier context is dropped and the whole area is
    // reused.
    InitSubAllocator();
    // Order 0: all 256 symbols at frequency 1.
    FMaxContext = AllocContext();
    SetSuffix(FMaxContext, 0);
    SetNumStats(FMaxContext, 256);
    // 256 states of frequency 1 plus 1 for the escape.
    SetSummFreq(FMaxContext, 257);
    // 256 states of 6 bytes are 1,536 bytes, which is 128 units.
    const std::uint32_t stats = AllocUnitsRare(256 / 2);
    SetStats(FMaxContext, stats);
    for (std::uint32_t i = 0; i < 256; ++i)
        StoreState(stats + i * StateSize, {static_cast<std::uint8_t>(i), 1, 0});
    FPrevSuccess = 0;
    // A chain of one-state contexts on symbol 0 up to the model order; the last one is the
    // open branch that later symbols extend.
    std::uint32_t p = stats;
    FOrderFall = 1;
    for (int i = 1;; ++i) {
        const std::uint32_t c = AllocContext();
        SetNumStats(c, 1);
        SetSuffix(c, FMaxContext);
        SetSuccessor(p, c);
        FMaxContext = c;
        if (i == FMaxOrder)
            break;
        p = OneState(c);
        SetSymbol(p, 0);
        SetFreq(p, 1);
    }
    // NumStats 0 marks the last context of the chain as an open branch, not yet a real context.
    // FMinContext starts one order below it.
    SetNumStats(FMaxContext, 0);
    FMedContext = FMinContext = Suffix(FMaxContext);

    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 16; ++k)
            FBinSumm[i][k] = static_cast<std::uint16_t>(BinScale - InitBinEsc[k] / (i + 2));
    for (int i = 0; i < 43; ++i)
        for (int k = 0; k < 8; ++k)
            FSee2[i][k].Init(4 * i + 10);
    // Row 43 is used with FScale 1 and is never read through Mean. A Shift of PeriodBits makes its
    // Update do nothing.
    FSee2[43][0].Shift = PeriodBits;
    ClearMask();
}

// A symbol counts as masked when its FCharMask entry equals FEscCount. Raising FEscCount therefore
// unmasks every symbol without touching the array, and the array is only cleared when FEscCount
// comes back to 0.
void TPPMdModel::ClearMask()
{
    FEscCount = 1;
    FCharMask.fill(0);
}

// Called when a frequency passes MaxFreq. escFreq starts as SummFreq minus the frequencies, which
// is the escape's share, and is halved together with them.
void TPPMdModel::Rescale(std::uint32_t c)
{
    const std::uint32_t oldNS = NumStats(c);
    const std::uint32_t stats = Stats(c);
    // The found state moves to the front and gets its increment.
    for (std::uint32_t p = FFoundState; p != stats; p -= StateSize)
        SwapStates(p, p - StateSize);
    SetFreq(stats, Freq(stats) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    int escFreq = static_cast<int>(SummFreq(c)) - static_cast<int>(Freq(stats));
    // adder is 1 below full order, so halving rounds up and no frequency reaches 0 (7 becomes 4).
    // At full order 7 becomes 3 and 1 becomes 0.
    const std::uint32_t adder = FOrderFall != 0 ? 1 : 0;
    // Halve every frequency, keeping the states in falling order.
    SetFreq(stats, (Freq(stats) + adder) >> 1);
    std::uint32_t summ = Freq(stats);
    std::uint32_t p = stats;
    std::uint32_t i = oldNS - 1;
    do {
        p += StateSize;
        escFreq -= static_cast<int>(Freq(p));
        SetFreq(p, (Freq(p) + adder) >> 1);
        summ += Freq(p);
        // Insertion step that keeps the states in falling frequency order after halving.
        if (Freq(p) > Freq(p - StateSize)) {
            const TStateValue tmp = LoadState(p);
            std::uint32_t p1 = p;
            do {
                StoreState(p1, LoadState(p1 - StateSize));
                p1 -= StateSize;
            } while (p1 != stats && tmp.Freq > Freq(p1 - StateSize));
            StoreState(p1, tmp);
        }
    } while (--i != 0);
    // States that fell to zero are dropped.
    if (Freq(p) == 0) {
        do {
            ++i;
            p -= StateSize;
        } while (p != stats && Freq(p) == 0);
        escFreq += static_cast<int>(i);
        SetNumStats(c, oldNS - i);
        // With one state left, the context switches to the one-state form. The state's frequency
        // is halved, rounding up, once for each halving of escFreq until that is 1 or less, and
        // its stats block of (oldNS + 1) / 2 units is freed.
        if (oldNS - i == 1) {
            TStateValue tmp = LoadState(stats);
            do {
                tmp.Freq = static_cast<std::uint8_t>(tmp.Freq - (tmp.Freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            FreeUnits(stats, static_cast<int>((oldNS + 1) >> 1));
            FFoundState = OneState(c);
            StoreState(FFoundState, tmp);
            return;
        }
    }
    // escFreq is halved rounding up. The block is shrunk when the remaining states need fewer
    // units, at two states per unit.
    escFreq -= escFreq >> 1;
    SetSummFreq(c, summ + static_cast<std::uint32_t>(escFreq));
    const int n0 = static_cast<int>((oldNS + 1) >> 1);
    const int n1 = static_cast<int>((NumStats(c) + 1) >> 1);
    if (n0 != n1)
        SetStats(c, ShrinkUnits(stats, n0, n1));
    FFoundState = Stats(c);
}

// Turns the open branch behind the found state into real contexts: every context on the way
// down to the first one whose state already leads elsewhere gets a one-state child.
bool TPPMdModel::MakeRoot(unsigned skipCount, std::uint32_t p1)
{
    // skipCount 0 also gives the found state itself a new child, 2 starts one suffix further down,
    // and 1 does neither. When p1 is set it is the state UpdateModel already found in the suffix
    // context, which saves one FindState.
    constexpr int StackSize = 64;
    std::uint32_t stack[StackSize];
    int n = 0;
    auto push = [&](std::uint32_t s) {
        if (n == StackSize)
            Fault("context chain too deep");
        stack[n++] = s;
    };
    std::uint32_t pc = FMinContext;
    const std::uint32_t upBranch = Checked(Successor(FFoundState));
    const std::uint32_t foundSymbol = Symbol(FFoundState);
    bool walk = true;
    if (skipCount == 0) {
        push(FFoundState);
        if (Suffix(pc) == 0)
            walk = false;
    } else if (skipCount == 2) {
        pc = Checked(Suffix(pc));
    }
    if (walk) {
        std::uint32_t p = 0;
        bool entered = false;
        if (p1 != 0) {
            p = p1;
            pc = Checked(Suffix(pc));
            entered = true;
        }
        do {
            if (!entered) {
                pc = Checked(Suffix(pc));
                p = NumStats(pc) != 1 ? FindState(pc, foundSymbol) : OneState(pc);
            }
            entered = false;
            // The climb stops at the first state that leads somewhere other than the open branch;
            // that context becomes the suffix of the new ones. States that still point at the
            // branch are collected for new children.
            if (Successor(p) != upBranch) {
                pc = Checked(Successor(p));
                break;
            }
            push(p);
        } while (Suffix(pc) != 0);
    }
    // Frequency the new contexts give the symbol that followed, inherited from pc.
    const std::uint32_t upState = OneState(upBranch);
    // The new contexts' frequency for the next symbol comes from pc. cf is the symbol's frequency
    // above 1, and s0 is the rest of SummFreq above one per state. Example: cf 10 and s0 4 give 1
    // + (20 + 12 - 1) / 8 = 4. When 2·cf is at most s0 the result is 1, or 2 when 5·cf exceeds s0.
    if (NumStats(pc) != 1) {
        const std::uint32_t p = FindState(pc, Symbol(upState));
        const std::uint32_t cf = Freq(p) - 1;
        const std::uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
        std::uint32_t freq;
        if (2 * cf <= s0) {
            freq = 1 + (5 * cf > s0 ? 1 : 0);
        } else {
            if (s0 == 0)
                Fault("context without escape frequency");
            freq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
        }
        SetFreq(upState, freq);
    } else {
        SetFreq(upState, Freq(OneState(pc)));
    }
    const TStateValue up = LoadState(upState);
    // States are popped from the lowest order up, so each new one-state context takes the context
    // made just before it as its suffix.
    while (n > 0) {
        const std::uint32_t c = AllocContext();
        // A failed allocation returns false, and the caller restarts the model.
        if (c == 0)
            return false;
        SetNumStats(c, 1);
        SetSuffix(c, pc);
        SetSuccessor(stack[--n], c);
        StoreState(OneState(c), up);
        pc = c;
    }
    // At full order the branch unit itself becomes a one-state context hanging under pc.
    if (FOrderFall == 0) {
        SetNumStats(upBranch, 1);
        SetSuffix(upBranch, pc);
    }
    return true;
}

void TPPMdModel::UpdateModel()
{
    const TStateValue fs = LoadState(FFoundState);
    std::uint32_t p1 = 0;
    // The symbol gains in the suffix context too.
    if (fs.Freq < MaxFreq / 4 && Suffix(FMinContext) != 0) {
        const std::uint32_t pc = Suffix(FMinContext);
        if (NumStats(pc) != 1) {
            p1 = Stats(pc);
            if (Symbol(p1) != fs.Symbol) {
                p1 = FindState(pc, fs.Symbol);
                if (Freq(p1) >= Freq(p1 - StateSize)) {
                    SwapStates(p1, p1 - StateSize);
                    p1 -= StateSize;
                }
            }
            if (Freq(p1) < 7 * MaxFreq / 8) {
                SetFreq(p1, Freq(p1) + 2);
                SetSummFreq(pc, SummFreq(pc) + 2);
            }
        } else {
            p1 = OneState(pc);
            if (Freq(p1) < 32)
                SetFreq(p1, Freq(p1) + 1);
        }
    }

    std::uint32_t successor;
    unsigned skipCount = 0;
    // At full order no new state is added anywhere. MakeRoot only turns the branch into contexts,
    // and coding continues in the found state's successor.
    if (FOrderFall == 0) {
        if (!MakeRoot(2, 0)) {
            RestartModel();
            return;
        }
        FMinContext = FMedContext = Checked(fs.Successor);
        return;
    }
    // FOrderFall counts how far the current context sits below the full order. At 0 the symbol's
    // existing successor is reused; otherwise a fresh unit with NumStats 0 becomes the next open
    // branch.
    if (--FOrderFall == 0) {
        successor = fs.Successor;
        skipCount = 1;
    } else {
        successor = AllocContext();
        if (successor == 0) {
            RestartModel();
            return;
        }
        SetNumStats(successor, 0);
    }
    const std::uint32_t maxContext = Checked(FMaxContext);
    // An open branch at the top takes the symbol and the new successor into its one-state slot.
    if (NumStats(maxContext) == 0) {
        SetSymbol(OneState(maxContext), fs.Symbol);
        SetSuccessor(OneState(maxContext), successor);
    }

    // Add the symbol to every context the coder escaped from.
    const std::uint32_t ns = NumStats(FMinContext);
    const std::uint32_t s0 = SummFreq(FMinContext) - ns - (fs.Freq - 1u);
    // Every context from FMedContext down to FMinContext, not counting FMinContext, escaped on
    // this symbol and now gets a state for it.
    for (std::uint32_t pc = FMedContext; pc != FMinContext; pc = Checked(Suffix(pc))) {
        std::uint32_t ns1 = NumStats(pc);
        if (ns1 != 1) {
            // Two states fit in a unit, so an even count means the block is full and grows by one
            // unit first. Example: 4 states fill 2 units, and ExpandUnits moves them to a 3-unit
            // block.
            if ((ns1 & 1) == 0) {
                const std::uint32_t stats = ExpandUnits(Stats(pc), static_cast<int>(ns1 >> 1));
                if (stats == 0) {
                    RestartModel();
                    return;
                }
                SetStats(pc, stats);
            }
            const std::uint32_t summ = SummFreq(pc);
            // +1 when this context holds fewer than half as many states as FMinContext. +2 more
            // when it holds at most a quarter and SummFreq is at most 8 per state.
            SetSummFreq(pc, summ + (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns && summ <= 8 * ns1) ? 1 : 0));
        } else {
            // A one-state context becomes an array context. Its state is copied into a new unit
            // with frequency doubled below 30, or set to 120 otherwise, and SummFreq gets FInitEsc
            // plus 1 when FMinContext has more than 3 states.
            const std::uint32_t p = AllocUnitsRare(1);
            if (p == 0) {
                RestartModel();
                return;
            }
            StoreState(p, LoadState(OneState(pc)));
            SetStats(pc, p);
            if (Freq(p) < MaxFreq / 4 - 1)
                SetFreq(p, Freq(p) * 2);
            else
                SetFreq(p, MaxFreq - 4);
            SetSummFreq(pc, Freq(p) + FInitEsc + (ns > 3 ? 1 : 0));
        }
        // The new state's frequency follows the found symbol's share of s0 + SummFreq. Example:
        // Freq 3, SummFreq 20 and s0 30 give cf = 156 and sf = 50; 156 < 300 gives 1 + 1 + 0 = 2,
        // and SummFreq rises by 3.
        std::uint32_t cf = 2 * fs.Freq * (SummFreq(pc) + 6);
        const std::uint32_t sf = s0 + SummFreq(pc);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
            SetSummFreq(pc, SummFreq(pc) + 3);
        } else {
            cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
            SetSummFreq(pc, SummFreq(pc) + cf);
        }
        const std::uint32_t p = Stats(pc) + ns1 * StateSize;
        StoreState(p, {fs.Symbol, static_cast<std::uint8_t>(cf), successor});
        SetNumStats(pc, ++ns1);
    }

    // A found state that already has a successor continues there, with MakeRoot first turning an
    // open branch into contexts. Otherwise the state is linked to the new branch and the order
    // falls one more step.
    if (fs.Successor != 0) {
        if (NumStats(fs.Successor) == 0 && !MakeRoot(skipCount, p1)) {
            RestartModel();
            return;
        }
        FMinContext = Checked(Successor(FFoundState));
    } else {
        SetSuccessor(FFoundState, successor);
        ++FOrderFall;
    }
    FMedContext = FMinContext;
    FMaxContext = successor;
}

// Moves on after a symbol was found: straight into its successor when that is a real context
// at full order, otherwise through the model update.
void TPPMdModel::AfterSymbol()
{
    if (FOrderFall == 0) {
        const std::uint32_t next = Checked(Successor(FFoundState));
        if (NumStats(next) != 0) {
            FMinContext = FMedContext = next;
            return;
        }
    }
    UpdateModel();
    // FEscCount is 0 after it wraps or after RestartModel, and only then does the mask array need
    // clearing.
    if (FEscCount == 0)
        ClearMask();
}

std::uint16_t& TPPMdModel::BinSummFor(std::uint32_t c)
{
    // The row is the state's frequency (1 to 128; BinFound stops at 128). The column is
    // FPrevSuccess plus the class of the suffix's state count. Values outside these ranges come
    // from a corrupt model and throw.
    const std::uint32_t freq = Freq(OneState(c));
    const std::uint32_t suffixStats = NumStats(Checked(Suffix(c)));
    if (freq < 1 || freq > 128 || suffixStats < 1 || suffixStats > 256)
        Fault("binary context out of range");
    return FBinSumm[freq - 1][FPrevSuccess + Tables.NS2BSIndx[suffixStats - 1]];
}

// The symbol takes [0, bs) of 2^14, and bs moves 1/128 of the way toward the top. Example: bs 8000
// has mean 62 and becomes 8,066.
void TPPMdModel::BinFound(std::uint32_t rs, std::uint16_t& bs)
{
    FFoundState = rs;
    if (Freq(rs) < 128)
        SetFreq(rs, Freq(rs) + 1);
    FLowCount = 0;
    FHighCount = bs;
    bs = static_cast<std::uint16_t>(bs + Interval - GetMean(bs));
    FPrevSuccess = 1;
}

// The escape takes [bs, 2^14), and bs drops by its mean. Bits 10 to 13 of the new bs pick
// FInitEsc, which seeds new array contexts in UpdateModel. Example: 8,066 >> 10 = 7 gives 4.
void TPPMdModel::BinEscape(std::uint32_t rs, std::uint16_t& bs)
{
    FLowCount = bs;
    bs = static_cast<std::uint16_t>(bs - GetMean(bs));
    FHighCount = BinScale;
    FInitEsc = ExpEscape[(bs >> 10) & 15];
    FNumMasked = 1;
    FCharMask[Symbol(rs)] = FEscCount;
    FPrevSuccess = 0;
    FFoundState = 0;
}

// A state that passes its predecessor swaps with it once. Rescale is checked only after such a
// swap.
void TPPMdModel::Update1(std::uint32_t c, std::uint32_t p)
{
    FFoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    if (Freq(p) > Freq(p - StateSize)) {
        SwapStates(p, p - StateSize);
        FFoundState = p - StateSize;
        if (Freq(FFoundState) > MaxFreq)
            Rescale(c);
    }
}

void TPPMdModel::Update2(std::uint32_t c, std::uint32_t p)
{
    FFoundState = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(c, SummFreq(c) + 4);
    if (Freq(p) > MaxFreq)
        Rescale(c);
    // Raising FEscCount unmasks every symbol for the next one.
    ++FEscCount;
}

// After an escape every symbol of the context is excluded from the suffix contexts that follow.
void TPPMdModel::MaskAll(std::uint32_t c)
{
    std::uint32_t p = Stats(c);
    for (std::uint32_t n = NumStats(c); n > 0; --n, p += StateSize)
        FCharMask[Symbol(p)] = FEscCount;
    FNumMasked = NumStats(c);
    FFoundState = 0;
}

// The SEE row comes from the count of unmasked symbols. The column comes from three tests: fewer
// unmasked symbols than the suffix adds, SummFreq below 11 per state, and more masked symbols than
// unmasked ones. A context holding all 256 symbols always uses escape frequency 1.
TSee2Context& TPPMdModel::MakeEscFreq2(std::uint32_t c, int diff)
{
    const int numStats = static_cast<int>(NumStats(c));
    if (numStats == 256) {
        FScale = 1;
        return FSee2[43][0];
    }
    if (diff < 1 || diff > 255)
        Fault("masked symbol count out of range");
    const int suffixStats = static_cast<int>(NumStats(Checked(Suffix(c))));
    const int column = (diff < suffixStats - numStats ? 1 : 0)
        + 2 * (static_cast<int>(SummFreq(c)) < 11 * numStats ? 1 : 0)
        + 4 * (static_cast<int>(FNumMasked) > diff ? 1 : 0);
    TSee2Context& see = FSee2[Tables.NS2Indx[diff - 1]][column];
    std::uint32_t mean = see.Mean();
    if (mean > 0x03FF) {
        FWideMeanMet = true;
        // The earlier coder kept only the low 10 bits of the estimate.
        if (FTenBitMean)
            mean &= 0x03FF;
    }
    // An estimate of 0 is raised to 1, so the escape always keeps a nonzero interval.
    FScale = mean + (mean == 0 ? 1 : 0);
    return see;
}

// Steps down to the next suffix context that holds symbols not yet excluded. False past the
// order-0 context.
bool TPPMdModel::EscapeToSuffix()
{
    // Each step down raises FOrderFall. A context whose state count equals FNumMasked holds only
    // symbols that are already masked, because it contains every symbol of its child, so it is
    // skipped.
    do {
        ++FOrderFall;
        FMinContext = Suffix(FMinContext);
        if (FMinContext == 0)
            return false;
    } while (NumStats(FMinContext) == FNumMasked);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

void TPPMdModel::EncodeBinSymbol(std::uint32_t c, int symbol)
{
    const std::uint32_t rs = OneState(c);
    std::uint16_t& bs = BinSummFor(c);
    if (static_cast<int>(Symbol(rs)) == symbol)
        BinFound(rs, bs);
    else
        BinEscape(rs, bs);
}

void TPPMdModel::EncodeSymbol1(std::uint32_t c, int symbol)
{
    FScale = SummFreq(c);
    std::uint32_t p = Stats(c);
    if (static_cast<int>(Symbol(p)) == symbol) {
        FHighCount = Freq(p);
        // FPrevSuccess is set when the first state held more than half of the total, and it steers
        // the next binary context's column.
        FPrevSuccess = 2 * FHighCount > FScale ? 1 : 0;
        FFoundState = p;
        SetFreq(p, Freq(p) + 4);
        SetSummFreq(c, SummFreq(c) + 4);
        if (Freq(p) > MaxFreq)
            Rescale(c);
        FLowCount = 0;
        return;
    }
    FPrevSuccess = 0;
    std::uint32_t loCount = Freq(p);
    // Low counts add up in state order, and a symbol missed by every state leaves the escape
    // interval [sum of frequencies, SummFreq).
    for (std::uint32_t i = NumStats(c) - 1; i > 0; --i) {
        p += StateSize;
        if (static_cast<int>(Symbol(p)) == symbol) {
            FLowCount = loCount;
            FHighCount = loCount + Freq(p);
            Update1(c, p);
            return;
        }
        loCount += Freq(p);
    }
    FLowCount = loCount;
    FHighCount = FScale;
    MaskAll(c);
}

void TPPMdModel::EncodeSymbol2(std::uint32_t c, int symbol)
{
    const int diff = static_cast<int>(NumStats(c) - FNumMasked);
    TSee2Context& see = MakeEscFreq2(c, diff);
    const std::uint32_t end = Stats(c) + NumStats(c) * StateSize;
    std::uint32_t p = Stats(c);
    std::uint32_t hiCount = 0;
    std::uint32_t found = 0;
    // Only unmasked states count. Those passed before the symbol are masked as they go, and the
    // sum runs on over all diff states so that FScale covers them all.
    for (int i = diff; i > 0; --i, p += StateSize) {
        while (p < end && FCharMask[Symbol(p)] == FEscCount)
            p += StateSize;
        if (p >= end)
            Fault("excluded symbols out of step");
        hiCount += Freq(p);
        if (found == 0) {
            if (static_cast<int>(Symbol(p)) == symbol) {
                found = p;
                FHighCount = hiCount;
                FLowCount = hiCount - Freq(p);
            } else {
                FCharMask[Symbol(p)] = FEscCount;
            }
        }
    }
    // FScale already holds the SEE escape estimate, so the total is the estimate plus all unmasked
    // frequencies.
    FScale += hiCount;
    if (found != 0) {
        see.Update();
        Update2(c, found);
        return;
    }
    FLowCount = hiCount;
    FHighCount = FScale;
    // After an escape the whole scale goes into Summ, which raises the estimate; Mean had taken
    // its share out before.
    see.Summ = static_cast<std::uint16_t>(see.Summ + FScale);
    FNumMasked = NumStats(c);
    FFoundState = 0;
}

std::int32_t TPPMdModel::Encode(const std::uint8_t* data, std::int32_t size, TByteSink& sink)
{
    TRangeEncoder rc(sink);
    for (std::int32_t pos = 0;; ++pos) {
        // Past the last byte a symbol that no context holds: the escapes down past order 0 are
        // the chunk's end marker.
        const int symbol = pos < size ? data[pos] : -1;
        // Array contexts code with their own SummFreq, and one-state contexts code against the
        // binary scale 2^14.
        if (NumStats(FMinContext) != 1) {
            EncodeSymbol1(FMinContext, symbol);
            rc.Encode(FLowCount, FHighCount, FScale);
        } else {
            EncodeBinSymbol(FMinContext, symbol);
            rc.ShiftEncode(FLowCount, FHighCount, TotBits);
        }
        while (FFoundState == 0) {
            // Each further interval follows a normalization, in the same order as in Decode.
            rc.Normalize();
            if (!EscapeToSuffix()) {
                // Order 0 holds all 256 byte values, so only the end marker can escape past it.
                if (symbol != -1)
                    Fault("symbol missing from the order-0 context");
                rc.Flush();
                return static_cast<std::int32_t>(sink.Written());
            }
            EncodeSymbol2(FMinContext, symbol);
            rc.Encode(FLowCount, FHighCount, FScale);
        }
        AfterSymbol();
        rc.Normalize();
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------------------

void TPPMdModel::DecodeBinSymbol(std::uint32_t c, TRangeDecoder& rc)
{
    const std::uint32_t rs = OneState(c);
    std::uint16_t& bs = BinSummFor(c);
    // A count below bs lies in [0, bs), the interval EncodeBinSymbol gives a found symbol.
    if (rc.CurrentShiftCount(TotBits) < bs)
        BinFound(rs, bs);
    else
        BinEscape(rs, bs);
}

void TPPMdModel::DecodeSymbol1(std::uint32_t c, TRangeDecoder& rc)
{
    FScale = SummFreq(c);
    std::uint32_t p = Stats(c);
    const std::uint32_t count = rc.CurrentCount(FScale);
    std::uint32_t hiCount = Freq(p);
    // The first state has its own path, which mirrors EncodeSymbol1, including FPrevSuccess and
    // the Rescale check.
    if (count < hiCount) {
        FHighCount = hiCount;
        FPrevSuccess = 2 * hiCount > FScale ? 1 : 0;
        FFoundState = p;
        hiCount += 4;
        SetFreq(p, hiCount);
        SetSummFreq(c, SummFreq(c) + 4);
        if (hiCount > MaxFreq)
            Rescale(c);
        FLowCount = 0;
        return;
    }
    FPrevSuccess = 0;
    for (std::uint32_t i = NumStats(c) - 1; i > 0; --i) {
        p += StateSize;
        hiCount += Freq(p);
        if (hiCount > count) {
            FHighCount = hiCount;
            FLowCount = hiCount - Freq(p);
            Update1(c, p);
            return;
        }
    }
    FLowCount = hiCount;
    FHighCount = FScale;
    MaskAll(c);
}

void TPPMdModel::DecodeSymbol2(std::uint32_t c, TRangeDecoder& rc)
{
    const int diff = static_cast<int>(NumStats(c) - FNumMasked);
    TSee2Context& see = MakeEscFreq2(c, diff);
    // A context holds at most 256 states, so every unmasked candidate fits.
    std::uint32_t candidates[256];
    const std::uint32_t end = Stats(c) + NumStats(c) * StateSize;
    std::uint32_t p = Stats(c);
    std::uint32_t hiCount = 0;
    for (int i = 0; i < diff; ++i, p += StateSize) {
        while (p < end && FCharMask[Symbol(p)] == FEscCount)
            p += StateSize;
        if (p >= end)
            Fault("excluded symbols out of step");
        hiCount += Freq(p);
        candidates[i] = p;
    }
    FScale += hiCount;
    const std::uint32_t count = rc.CurrentCount(FScale);
    if (count < hiCount) {
        int i = 0;
        hiCount = Freq(candidates[0]);
        // The cumulative walk stops at the first candidate whose range reaches past count. It ends
        // within the candidates because count is below their total.
        while (hiCount <= count)
            hiCount += Freq(candidates[++i]);
        FHighCount = hiCount;
        FLowCount = hiCount - Freq(candidates[i]);
        see.Update();
        Update2(c, candidates[i]);
        return;
    }
    FLowCount = hiCount;
    FHighCount = FScale;
    // On an escape every candidate is masked. This is the same set the encoder masked, since it
    // passed them all without finding the symbol.
    for (int i = 0; i < diff; ++i)
        FCharMask[Symbol(candidates[i])] = FEscCount;
    see.Summ = static_cast<std::uint16_t>(see.Summ + FScale);
    FNumMasked = NumStats(c);
    FFoundState = 0;
}

std::int32_t TPPMdModel::Decode(TByteSource& source, std::uint8_t* out, std::int32_t capacity)
{
    TRangeDecoder rc(source);
    std::int32_t count = 0;
    for (;;) {
        if (NumStats(FMinContext) != 1)
            DecodeSymbol1(FMinContext, rc);
        else
            DecodeBinSymbol(FMinContext, rc);
        rc.Remove(FLowCount, FHighCount);
        while (FFoundState == 0) {
            rc.Normalize();
            // An escape past order 0 is the end marker, and the bytes decoded so far are the
            // block.
            if (!EscapeToSuffix())
                return count;
            DecodeSymbol2(FMinContext, rc);
            rc.Remove(FLowCount, FHighCount);
        }
        // The check comes before the write, so out never takes more than capacity bytes.
        if (count >= capacity)
            Fault("block decodes to more bytes than expected");
        out[count++] = static_cast<std::uint8_t>(Symbol(FFoundState));
        AfterSymbol();
        rc.Normalize();
    }
}

// The header word is written in little-endian order, as LoadLE32 reads it back.
void WriteHeaderWord(std::uint32_t word, TByteSink& sink)
{
    for (int i = 0; i < 4; ++i)
        sink.Put(static_cast<std::uint8_t>(word >> (8 * i)));
}

} // namespace

// Appends one block at pos in out: the header word, then the coder output. Each call builds a
// fresh model, so a block never depends on an earlier one. The result is the number of bytes
// appended.
std::int32_t PPMdEncodeBlock(const std::uint8_t* data, std::int32_t size, int order, int memoryMB,
    std::vector<std::uint8_t>& out, std::size_t pos, bool tenBitMean)
{
    if (size < 0 || (size > 0 && data == nullptr))
        Fault("invalid input");
    TByteSink sink(out, pos);
    WriteHeaderWord(PPMdHeaderWord(order, memoryMB), sink);
    auto model = std::make_unique<TPPMdModel>(order, memoryMB, tenBitMean);
    model->Encode(data, size, sink);
    if (sink.Written() > 0x7FFFFFFFu)
        Fault("block too large");
    return static_cast<std::int32_t>(sink.Written());
}

std::int32_t PPMdDecodeBlock(
    const std::uint8_t* block, std::int32_t blockSize, std::uint8_t* out, std::int32_t capacity)
{
    if (blockSize < 4 || block == nullptr)
        Fault("block is truncated");
    const std::uint32_t word = LoadLE32(block);
    // A block of another variant yields 0 bytes and no error.
    if ((word >> 12) != PPMdVariantG)
        return 0;
    // The order is stored minus 1 in the low 4 bits (1 to 16), and the memory in MB minus 1 in
    // bits 4 to 11 (1 to 256). Example: order 5 is stored as 4.
    const int order = static_cast<int>(word & 15) + 1;
    const int memoryMB = static_cast<int>((word >> 4) & 255) + 1;
    // A negative capacity is treated as 0, so any decoded byte then throws.
    capacity = std::max(capacity, 0);
    bool wideMeanMet = false;
    const auto decode = [&](bool tenBitMean) {
        TByteSource source(block + 4, static_cast<std::size_t>(blockSize) - 4);
        auto model = std::make_unique<TPPMdModel>(order, memoryMB, tenBitMean);
        try {
            const std::int32_t count = model->Decode(source, out, capacity);
            // Read the way it was coded, a block ends with its last byte; one that ends elsewhere
            // after a wide estimate was coded the other way.
            if (model->WideMeanMet() && !source.AtEnd())
                Fault("block is damaged");
            return count;
        } catch (const EPPMdError&) {
            // The flag is recorded before the error is rethrown, so the caller can tell whether a
            // second reading with ten-bit estimates could succeed.
            wideMeanMet = model->WideMeanMet();
            throw;
        }
    };
    try {
        return decode(false);
    } catch (const EPPMdError&) {
        // A block of the earlier coder, which cut its escape estimates to 10 bits, differs from
        // the first wider estimate on; it is read that way.
        if (!wideMeanMet)
            throw;
    }
    // The second reading cuts every estimate to its low 10 bits. An error here leaves the
    // function.
    return decode(true);
}

} // namespace quill
