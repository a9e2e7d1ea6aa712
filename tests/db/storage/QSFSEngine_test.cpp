/*
 * Tests the single-file container engine from the bottom up. It covers the growable integer array
 * and the sorted pointer array, the page file manager that writes checksummed and optionally
 * enciphered pages, and the free-space manager with its PFS and GAM bitmap pages. It also covers
 * the directory manager with path, case and mask rules, and the page maps of user files. Most
 * tests create a fresh container in a temporary directory with NewContainer, act through
 * TQSingleFileSystem or a manager it exposes, then reopen it with OpenContainer or run
 * qsfstest::CheckContainer. Errors are compared by their exact message text.
 */
#include "db/storage/QSFSEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quill;

namespace {

std::vector<int32_t> Items(const TIntegerArray& a)
{
    // Only Count items are copied from Data, so spare capacity never shows up in a comparison.
    return std::vector<int32_t>(a.Data(), a.Data() + a.Count());
}

} // namespace

TEST(QSFSEngineArrays, IntegerArrayGrowthSteps)
{
    TIntegerArray a(0, 10, 100);
    // The expectations trace a growth step that doubles before each use and stops at the third
    // argument, 100. Capacity goes 0+20 and then 20+40. It then jumps straight to 500, because
    // 60+80 is still too small, and finally goes 500+100.
    a.SetSize(1);
    EXPECT_EQ(a.Capacity(), 20);
    a.SetSize(20);
    EXPECT_EQ(a.Capacity(), 20);
    a.SetSize(21);
    EXPECT_EQ(a.Capacity(), 60);
    a.SetSize(500); // n is larger than capacity + step
    EXPECT_EQ(a.Capacity(), 500);
    EXPECT_EQ(a.GrowStep(), 80);
    a.SetSize(501); // the step stops at the maximum
    EXPECT_EQ(a.GrowStep(), 100);
    EXPECT_EQ(a.Capacity(), 600);

    // A nonzero first argument gives that many zero items at once, with capacity exactly equal to
    // the count.
    TIntegerArray flags(5, 1, 10);
    EXPECT_EQ(Items(flags), (std::vector<int32_t> {0, 0, 0, 0, 0}));
    EXPECT_EQ(flags.Capacity(), 5);
}

TEST(QSFSEngineArrays, IntegerArrayEditsAndSorts)
{
    TIntegerArray a(0, 10, 25);
    for (int32_t v : {5, -3, 12, 0, 7})
        a.Add(v);
    // Move(0, 3) takes the first item out and puts it before the item that was at index 3. So 5
    // lands between 12 and 0.
    a.Move(0, 3);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 12, 5, 0, 7}));
    // Insert(5, 1) puts the value 1 at index 5, which equals Count, so it appends. Delete(1) then
    // removes 12.
    a.Insert(5, 1);
    a.Delete(1);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 5, 0, 7, 1}));
    // true sorts ascending and false descending. Negative values order correctly in both
    // directions.
    a.Sort(true);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {-3, 0, 1, 5, 7}));
    a.Sort(false);
    EXPECT_EQ(Items(a), (std::vector<int32_t> {7, 5, 1, 0, -3}));
}

TEST(QSFSEngineArrays, SortedPtrArray)
{
    int x = 1, y = 2, z = 3;
    TSortedPtrArray a(0, 10, 1000);
    // On an empty array the insert position for any key is 0.
    EXPECT_EQ(a.FindPosition(42), 0);
    // Add keeps the items ordered by key, whatever order they arrive in, so Key(0) is 10 and
    // IndexOf(20) is 1.
    a.Add(20, &y);
    a.Add(10, &x);
    a.Add(30, &z);
    EXPECT_EQ(a.Key(0), 10);
    EXPECT_EQ(a.Find(30), &z);
    EXPECT_EQ(a.Find(25), nullptr);
    EXPECT_EQ(a.IndexOf(20), 1);
    EXPECT_EQ(a.IndexOf(21), -1);
    try {
        // Deleting a key that is not there throws, and the message carries both the key and the
        // current item count.
        a.Delete(21);
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "TSortedPtrArray.Delete - element not found, key = 21, itemCount = 3!");
    }
    // After DeleteAt(0) and Delete(30), only key 20 is left, which is the single-item case the
    // next line relies on.
    a.DeleteAt(0);
    a.Delete(30);
    a.Delete(-1); // the last element goes whatever key is passed
    EXPECT_EQ(a.Count(), 0);
    // On an empty array, Delete by key throws as well.
    EXPECT_THROW(a.Delete(1), platform::Exception);

    // NextID hands out rising numbers, and a number is not handed out again just because its item
    // was deleted: after 0 and 1 comes 2.
    EXPECT_EQ(a.NextID(), 0);
    EXPECT_EQ(a.NextID(), 1);
    a.Add(1, &x);
    a.Delete(1);
    EXPECT_EQ(a.NextID(), 2);
    // Past the largest int32 (a container's handle numbers after 2^31 opens) the count starts
    // again at 0 and passes over the numbers still held.
    TSortedPtrArray late(0, 10, 1000, INT32_MAX - 2);
    // The fourth argument is the last number handed out, so the next one is INT32_MAX - 1.
    EXPECT_EQ(late.NextID(), INT32_MAX - 1);
    late.Add(INT32_MAX - 1, &x);
    late.Add(0, &y);
    late.Add(2, &z);
    EXPECT_EQ(late.NextID(), INT32_MAX);
    // After INT32_MAX the count wraps to 0. Because 0 is held, it skips to 1.
    EXPECT_EQ(late.NextID(), 1);
    late.Add(1, &x);
    // 1 and 2 are now both held, so the next free number is 3.
    EXPECT_EQ(late.NextID(), 3);
}

// =============================================================================================
// Container pages and managers

#include "db/storage/QSingleFileSystem.h"
#include "db/storage/QTblCipher.h"
#include "tests/db/storage/QSFSTestSupport.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <random>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

uint32_t Word(const std::string& bytes, size_t offset)
{
    uint32_t v;
    // memcpy reads the word from any byte offset without needing the offset to be aligned.
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

std::unique_ptr<TQSingleFileSystem> NewContainer(
    const std::string& name, int32_t pageSize, int32_t perExtent, const std::string& password = {})
{
    // NewContainer passes the caller's geometry. OpenContainer always passes 4096/8, yet 544/2
    // containers reopen with their own bitmap layout, so on open the header's geometry is the one
    // used.
    return std::make_unique<TQSingleFileSystem>(name, 0xFFFF, false, password, "", "", pageSize, perExtent);
}

std::unique_ptr<TQSingleFileSystem> OpenContainer(const std::string& name, const std::string& password = {})
{
    return std::make_unique<TQSingleFileSystem>(name, 0x22, false, password, "", "", 4096, 8);
}

std::vector<int32_t> Allocate(TFreeSpaceManager& fsm, int32_t count, int32_t nearPage, bool whole)
{
    TIntegerArray list(0, 10, 25);
    // A failed allocation fails the test, but the caller still receives the pages that were
    // listed.
    EXPECT_TRUE(fsm.GetPages(count, nearPage, list, whole));
    return Items(list);
}

} // namespace

TEST(QSFSEnginePageFile, NewContainerLayout)
{
    struct Case {
        int32_t PageSize, PerExtent;
        uint32_t Checksum;
    };
    for (const Case c :
        {Case {544, 2, 0x40333111}, Case {4096, 8, 0x4033233B}, Case {8192, 16, 0x40331323}}) {
        TempDir dir;
        NewContainer(dir / "PRV450.qdb", c.PageSize, c.PerExtent).reset();
        const std::string bytes = ReadFileBytes(dir / "PRV450.qdb");
        // Right after creation the file holds only the 536-byte start, whatever the page size, so
        // no page has been written yet.
        ASSERT_EQ(bytes.size(), 536u) << c.PageSize;
        EXPECT_EQ(bytes.substr(0, 8), "OBMVHFSS");
        EXPECT_EQ(bytes.substr(280, 8), "OBSFSSGN");
        // The checksum is the XOR of the words from offset 292 up to 536, as the extent-size test
        // recomputes it. It therefore changes with the page size and the extent count.
        EXPECT_EQ(Word(bytes, 288), c.Checksum) << c.PageSize;
        EXPECT_EQ(Word(bytes, 292), 0x40333333u); // version 2.8
        EXPECT_EQ(Word(bytes, 296), static_cast<uint32_t>(c.PageSize));
        EXPECT_EQ(Word(bytes, 300), static_cast<uint32_t>(c.PerExtent));
        EXPECT_EQ(Word(bytes, 304), 1u);
        EXPECT_EQ(Word(bytes, 328), 1u); // total pages
        EXPECT_EQ(bytes.substr(332), std::string(204, '\0')); // no password, reserved bytes zero
    }
}

TEST(QSFSEnginePageFile, ArgumentsAndDamagedHeadersAreRefused)
{
    TempDir dir;
    const std::string name = dir / "c.qdb";
    // 544 bytes is the smallest page size accepted, and an extent needs at least one page.
    EXPECT_EQ(qsfstest::ErrorOf([&] { NewContainer(name, 543, 2); }),
        "TPageFileManager.Create - page size should be >= 544bytes .");
    EXPECT_EQ(qsfstest::ErrorOf([&] { NewContainer(name, 544, 0); }),
        "TPageFileManager.Create - extent page count should be >= 1 Page.");
    EXPECT_EQ(qsfstest::ErrorOf([&] { OpenContainer(dir / "none.qdb"); }),
        "File '" + (dir / "none.qdb") + "' not found");

    {
        auto fs = NewContainer(name, 4096, 8);
        qsfstest::WriteInner(*fs, "a.dat", "content");
    }
    const std::string good = ReadFileBytes(name);
    // Each flipped bit lies inside the range covered by the header checksum, from 280+12 up to
    // 280+256, so opening reports a corrupted header.
    for (size_t offset : {280u + 12, 280u + 100, 280u + 255}) {
        std::string bad = good;
        bad[offset] ^= 0x01;
        ASSERT_TRUE(WriteFileBytes(name, bad));
        EXPECT_EQ(qsfstest::ErrorOf([&] { OpenContainer(name); }),
            "TQSingleFileSystem.LoadHeader - Invalid QSFS file, header is corrupted.")
            << offset;
    }
    std::string outside = good;
    outside[280 + 300] ^= 0x01; // page 0 after the header
    ASSERT_TRUE(WriteFileBytes(name, outside));
    // The flipped byte lies outside the checksummed header range, so the container opens and the
    // inner file still reads back.
    EXPECT_EQ(qsfstest::ReadInner(*OpenContainer(name), "a.dat"), "content");

    std::string foreign = good;
    foreign[0] = 'X'; // no part signature
    ASSERT_TRUE(WriteFileBytes(name, foreign));
    EXPECT_EQ(qsfstest::ErrorOf([&] { OpenContainer(name); }), "File c.qdb has corrupted header.");
}

TEST(QSFSEnginePageFile, PageReadsAndWrites)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 544, 2, "pw");
    TPageFileManager& pm = fs->PageManager();
    // The container starts with one page, page 0. After adding four the total is 5, so pages 1 to
    // 4 can be written.
    ASSERT_TRUE(pm.AddPages(4));
    TPageRecord page;
    InitPageRecord(page, 512);
    for (int i = 0; i < 512; ++i)
        page.Data[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> plain(page.Data, page.Data + 512);
    page.PageType = ptData;
    page.EncryptionType = etRijndael;
    // WritePage enciphers the caller's buffer in place with the container key derived from "pw".
    // The plain copy is taken before the call for that reason.
    ASSERT_TRUE(pm.WritePage(page, 2, {}, 512));
    const std::vector<uint8_t> stored(page.Data, page.Data + 512);
    EXPECT_NE(stored, plain); // the caller's buffer is left enciphered

    TPageRecord back;
    InitPageRecord(back, 512);
    // With true the stored, enciphered bytes come back unchanged. With false, the next call
    // deciphers them back to the plain bytes.
    ASSERT_TRUE(pm.ReadPage(back, 2, true, {}, 512, ptData));
    EXPECT_EQ(std::vector<uint8_t>(back.Data, back.Data + 512), stored);
    ASSERT_TRUE(pm.ReadPage(back, 2, false, {}, 512, ptData));
    EXPECT_EQ(std::vector<uint8_t>(back.Data, back.Data + 512), plain);
    // Each page is coded on its own from the start of the chain, exactly as a new cipher does.
    for (int round = 0; round < 2; ++round) {
        std::copy(plain.begin(), plain.end(), page.Data);
        ASSERT_TRUE(pm.WritePage(page, 2, {}, 512));
        std::vector<uint8_t> fresh(page.Data, page.Data + 512);
        // A fresh cipher built from pm.Key() deciphers each write on its own, so no cipher state
        // carries over from one page write to the next.
        TCipher_Rijndael(pm.Key()).DecryptBuffer(fresh.data(), fresh.data(), 512);
        EXPECT_EQ(fresh, plain);
    }
    // Another key deciphers to other bytes; the checksum over the stored bytes still holds.
    ASSERT_TRUE(pm.ReadPage(back, 2, false, std::string(33, 'k'), 512, ptData));
    EXPECT_NE(std::vector<uint8_t>(back.Data, back.Data + 512), plain);

    // The reader must ask for the size that was written, and for the page's own type.
    page.EncryptionType = etNone;
    for (int i = 0; i < 512; ++i)
        page.Data[i] = static_cast<uint8_t>(i * 3 + 1);
    ASSERT_TRUE(pm.WritePage(page, 3, {}, 512));
    std::fill(page.Data, page.Data + 200, 0x11);
    // Page 3 is rewritten with only 200 bytes. Afterwards, a read asking for 512 bytes or for
    // another page type fails with sfeChecksum instead of returning data.
    ASSERT_TRUE(pm.WritePage(page, 3, {}, 200));
    EXPECT_TRUE(pm.ReadPage(back, 3, false, {}, 200, ptData));
    EXPECT_FALSE(pm.ReadPage(back, 3, false, {}, 512, ptData));
    EXPECT_EQ(pm.LastError(), sfeChecksum);
    EXPECT_FALSE(pm.ReadPage(back, 3, false, {}, 200, ptPageMap));
    EXPECT_EQ(pm.LastError(), sfeChecksum);
    // A page that was never written (all zeros) is no page of any reader.
    EXPECT_FALSE(pm.ReadPage(back, 4, false, {}, 512, ptData));
    EXPECT_EQ(pm.LastError(), sfeChecksum);
    // Kind 1 (CRC-16) is read as well.
    page.ChecksumType = ckCRC16;
    ASSERT_TRUE(pm.WritePage(page, 1, {}, 512));
    EXPECT_TRUE(pm.ReadPage(back, 1, false, {}, 512, ptData));

    // The page at the end of the stream, and beyond it.
    EXPECT_FALSE(pm.ReadPage(back, 5, false, {}, 512, ptData));
    EXPECT_EQ(pm.LastError(), sfeReadHeader);
    // Page 5 equals the total page count, so its read fails with sfeReadHeader. Page 6 lies
    // further out and throws.
    EXPECT_THROW(pm.ReadPage(back, 6, false, {}, 512, ptData), platform::Exception);
    // Page 0 and pages past the total are never written.
    EXPECT_FALSE(pm.WritePage(page, 0, {}, 512));
    EXPECT_FALSE(pm.WritePage(page, 5, {}, 512));
}

TEST(QSFSEngineFreeSpace, FirstAllocationsOfNewContainers)
{
    TempDir dir;
    auto fs = NewContainer(dir / "a.qdb", 4096, 8);
    TFreeSpaceManager& fsm = fs->FreeSpaceManager();
    // With 8 pages per extent, extent 0 is pages 1 to 8. Pages 1 to 3 are never handed out, so the
    // first page given is 4, and the file grows to 9 pages.
    EXPECT_EQ(Allocate(fsm, 1, 1, false), std::vector<int32_t> {4});
    EXPECT_EQ(fs->PageManager().Header().TotalPages(), 9);
    EXPECT_EQ(fs->PageManager().Header().PFSPageCount(), 1);
    EXPECT_EQ(fs->PageManager().Header().GAMPageCount(), 1);
    EXPECT_TRUE(fsm.ExtentMixed(0));
    for (int32_t expected : {5, 6, 7, 8})
        EXPECT_EQ(Allocate(fsm, 1, 1, false), std::vector<int32_t> {expected});
    // Once pages 4 to 8 are given out, extent 0 is full: neither mixed nor free.
    EXPECT_FALSE(fsm.ExtentMixed(0));
    EXPECT_FALSE(fsm.ExtentFree(0));
    // Page 9 opens extent 1, which adds 8 pages and brings the total to 17.
    EXPECT_EQ(Allocate(fsm, 1, 1, false), std::vector<int32_t> {9});
    EXPECT_EQ(fs->PageManager().Header().TotalPages(), 17);

    auto small = NewContainer(dir / "b.qdb", 544, 2);
    EXPECT_EQ(Allocate(small->FreeSpaceManager(), 1, 1, false), std::vector<int32_t> {4});
    EXPECT_EQ(small->PageManager().Header().TotalPages(), 5);
    // With 2 pages per extent, extent 1 is pages 3 and 4. Page 3 is not handed out, so once page 4
    // is taken the extent is not mixed.
    EXPECT_FALSE(small->FreeSpaceManager().ExtentMixed(1));

    // Whole extents ignore mixed ones and the free pages beside new bitmap pages.
    auto whole = NewContainer(dir / "c.qdb", 4096, 8);
    // A whole-extent request skips the free pages 4 to 8 and takes 9 and 10 from a fresh extent.
    // The later single page still comes from those free pages, even near page 100.
    EXPECT_EQ(Allocate(whole->FreeSpaceManager(), 2, 1, true), (std::vector<int32_t> {9, 10}));
    EXPECT_EQ(Allocate(whole->FreeSpaceManager(), 1, 100, false), std::vector<int32_t> {4});
}

TEST(QSFSEngineFreeSpace, BitmapPagesRollOverAtTheirBoundaries)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 544, 2);
    TFreeSpaceManager& fsm = fs->FreeSpaceManager();
    // At 544 bytes, one PFS page covers 2048 extents, which is 4096 pages at 2 pages each, so the
    // PFS pages sit at 1, 4097 and 8193. One GAM page covers 4096 extents, or 8192 pages, so the
    // GAM pages sit at 2 and 8194.
    EXPECT_EQ(fsm.ExtentsPerPFSPage(), 2048);
    EXPECT_EQ(fsm.ExtentsPerGAMPage(), 4096);
    TIntegerArray list(0, 10, 25);
    ASSERT_TRUE(fsm.GetPages(8200, 1, list, false));
    EXPECT_EQ(Items(fsm.PFSPages()), (std::vector<int32_t> {1, 4097, 8193}));
    EXPECT_EQ(Items(fsm.GAMPages()), (std::vector<int32_t> {2, 8194}));
    const std::vector<int32_t> got = Items(list);
    // Bitmap pages, and the page after each pair as at page 3, are never handed out as data. Page
    // 8196 right after them is handed out.
    for (int32_t bitmapPage : {1, 2, 3, 4097, 8193, 8194, 8195})
        EXPECT_EQ(std::count(got.begin(), got.end(), bitmapPage), 0) << bitmapPage;
    EXPECT_EQ(std::count(got.begin(), got.end(), 8196), 1);
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");
    fs.reset();
    // Reopening reads the PFS list back from the file, and the highest page handed out is still in
    // use afterwards.
    fs = OpenContainer(dir / "c.qdb");
    EXPECT_EQ(Items(fs->FreeSpaceManager().PFSPages()), (std::vector<int32_t> {1, 4097, 8193}));
    const int32_t highest = *std::max_element(got.begin(), got.end());
    EXPECT_FALSE(fs->FreeSpaceManager().PageFree(highest));
    EXPECT_TRUE(fs->FreeSpaceManager().PageFree(highest + 1));
}

TEST(QSFSEngineFreeSpace, FreeingPagesAndShorteningTheFile)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    TFreeSpaceManager& fsm = fs->FreeSpaceManager();
    TPageFileManager& pm = fs->PageManager();
    // 13 pages are 4 to 8 plus all of extent 1, which is pages 9 to 16, matching the 17-page
    // total.
    const std::vector<int32_t> pages = Allocate(fsm, 13, 1, false); // 4..8 and extent 1 (9..16)
    ASSERT_EQ(pages.size(), 13u);
    TPageRecord page;
    InitPageRecord(page, pm.PageDataSize());
    page.PageType = ptData;
    for (int32_t p : pages)
        ASSERT_TRUE(pm.WritePage(page, p, {}, -1));
    TIntegerArray list(0, 10, 25);
    // The pages are freed in shuffled order, and the extent still ends up wholly free.
    for (int32_t p : {16, 15, 12, 11, 13, 14, 9, 10})
        list.Add(p);
    fsm.FreePages(list);
    EXPECT_TRUE(fsm.ExtentFree(1));
    EXPECT_FALSE(fsm.ExtentMixed(1));
    EXPECT_EQ(pm.Header().TotalPages(), 17);
    EXPECT_EQ(pm.File().GetSize(), 17 * 4096); // until the pages can no longer come back
    pm.Checkpoint();
    // Checkpoint cuts off the free extent at the end of the file, leaving pages 0 to 8. Reading
    // page 9 then fails, and asking for a page near 9 grows the file again.
    EXPECT_EQ(pm.File().GetSize(), 9 * 4096); // the file ends after page 8
    EXPECT_FALSE(pm.ReadPage(page, 9, false, {}, -1, ptData));
    EXPECT_EQ(Allocate(fsm, 1, 9, false), std::vector<int32_t> {9});
}

TEST(QSFSEngineFreeSpace, FailedGrowthChangesNothing)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 544, 2);
    TFreeSpaceManager& fsm = fs->FreeSpaceManager();
    TPageFileManager& pm = fs->PageManager();
    Allocate(fsm, 3, 1, false);
    const auto header = pm.Header().Bytes;
    const int32_t extents = fsm.ExtentCount(), freeExtents = fsm.FreeExtentCount();
    const std::string file = ReadFileBytes(dir / "c.qdb");
    pm.SetWriteProtected(true); // the stream cannot grow
    TIntegerArray list(0, 10, 25);
    // At 2 pages per extent, 5000 pages go past page 4097, where a second PFS page is needed.
    // After the refusal, the header, the extent counts, the PFS list and the file bytes are all
    // unchanged.
    EXPECT_FALSE(fsm.GetPages(5000, 1, list, false));
    pm.SetWriteProtected(false);
    EXPECT_EQ(pm.Header().Bytes, header);
    EXPECT_EQ(fsm.ExtentCount(), extents);
    EXPECT_EQ(fsm.FreeExtentCount(), freeExtents);
    EXPECT_EQ(Items(fsm.PFSPages()), std::vector<int32_t> {1});
    EXPECT_EQ(ReadFileBytes(dir / "c.qdb"), file);
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");
    // The same request succeeds once writing is allowed again, and the container still checks
    // clean.
    EXPECT_EQ(Allocate(fsm, 5000, 1, false).size(), 5000u);
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");
}

TEST(QSFSEngineDirectory, ItemsAcrossDirectoryPages)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    TDIRManager& d = fs->DIRManager();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fs->FileCreate("f" + std::to_string(i), "", "", ""), i);
    ASSERT_EQ(d.DirPages().Count(), 2);
    TPageRecord page;
    ASSERT_TRUE(fs->PageManager().ReadPage(page, d.DirPages()[0], true, {}, 0, ptDirectory));
    // Directory pages form a chain through Link, and the last page's Link is -1.
    EXPECT_EQ(page.Link, d.DirPages()[1]);
    ASSERT_TRUE(fs->PageManager().ReadPage(page, d.DirPages()[1], true, {}, 0, ptDirectory));
    EXPECT_EQ(page.Link, -1);

    EXPECT_TRUE(fs->DeleteFile("f3"));
    EXPECT_EQ(fs->FileCreate("g", "", "", ""), 3); // the deleted slot is reused
    // A name is stored whole up to its longest length; a longer one is refused, not cut.
    const std::string longName(259, 'n');
    // 259 characters are stored in full, and 260 are refused with a negative result.
    const int32_t no = fs->FileCreate(longName, "", "", "");
    EXPECT_EQ(d.ReadItem(no).Name, longName);
    EXPECT_TRUE(fs->FileExists(longName));
    EXPECT_LT(fs->FileCreate(longName + "n", "", "", ""), 0);
    EXPECT_FALSE(fs->FileExists(longName + "n"));
    // A directory page that cannot be written names the operation and the page; the item is
    // not added.
    fs->PageManager().SetWriteProtected(true);
    EXPECT_EQ(qsfstest::ErrorOf([&] { fs->FileCreate("h", "", "", ""); }),
        "TDIRManager.AddItem - can not save page, pageNo = " + std::to_string(d.DirPages()[1]));
    fs->PageManager().SetWriteProtected(false);
    EXPECT_FALSE(fs->FileExists("h"));
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");

    // A chain of many pages in the smallest geometry survives a reopen.
    auto small = NewContainer(dir / "s.qdb", 544, 2);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(small->ForceDirectories("D" + std::to_string(i % 4) + "\\sub" + std::to_string(i)));
    small.reset();
    small = OpenContainer(dir / "s.qdb");
    EXPECT_EQ(small->DIRManager().DirPages().Count(), 44);
    // Lookup after reopening ignores letter case, so "d3\\SUB39" finds the folder created as
    // "D3\\sub39".
    EXPECT_TRUE(small->DirectoryExists("d3\\SUB39"));
    EXPECT_EQ(qsfstest::CheckContainer(*small), "");
}

TEST(QSFSEngineDirectory, PathResolution)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    ASSERT_TRUE(fs->ForceDirectories("A\\B"));
    ASSERT_TRUE(fs->ForceDirectories("C"));
    ASSERT_GE(fs->FileCreate("C\\only.dat", "", "", ""), 0);
    TDIRManager& d = fs->DIRManager();
    const int32_t b = d.ResolvePath("A\\B");
    ASSERT_GE(b, 0);
    struct Case {
        const char* Path;
        int32_t Expected;
    };
    // Both separators are accepted, and a leading or trailing one changes nothing. A doubled
    // separator, an empty path or a missing name gives -2. Paths that end at the root, including
    // climbs with "..", give -1.
    for (const Case c : {Case {"a/b", b}, Case {"\\A\\B", b}, Case {"/a\\B", b}, Case {"A\\B\\", b},
             Case {"A\\\\B", -2}, Case {"", -2}, Case {"X", -2}, Case {"only.dat", -3}, Case {"\\..", -1},
             Case {"A\\B\\..\\..", -1}, Case {"\\", -1}})
        EXPECT_EQ(d.ResolvePath(c.Path), c.Expected) << c.Path;
    EXPECT_EQ(d.GetFullPath(b), "\\A\\B");
    // An item number that is not in use gives the root path.
    EXPECT_EQ(d.GetFullPath(1000), "\\");
}

// Names are one name only when they differ in nothing but the case of their letters.
TEST(QSFSEngineDirectory, OnlyLetterCaseMakesTwoNamesOne)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    struct Case {
        std::string Stored;
        std::string Other;
        bool Same;
    };
    const Case cases[] = {
        {"ab", "AB", true},
        {"\xC4x", "\xE4X", true}, // Äx, äX
        {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true}, // ŠŒŽŸ, šœžÿ
        {"cd", "c\xAD" "d", false}, // a soft hyphen
        {"ef", "e\x01f", false}, // a control code
        {"g h", "g\xA0h", false}, // a no-break space
        {"x2", "x\xB2", false}, // ²
        {"a1", "\xAA" "1", false}, // ª
        {"o1", "\xBA" "1", false}, // º
        {"ss", "\xDF", false}, // ß
    };
    for (const Case& c : cases) {
        // Each stored name gets 4 bytes of content before the comparisons start.
        const int32_t h = fs->FileOpen(c.Stored, 0xFFFF, "", "", "");
        ASSERT_GE(h, 0);
        ASSERT_EQ(fs->FileWrite(h, "kept", 4), 4);
        fs->FileClose(h);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Other);
        EXPECT_EQ(fs->FileExists(c.Other), c.Same);
        // Creating the other name replaces the stored file only when it is that file.
        const int32_t h = fs->FileOpen(c.Other, 0xFFFF, "", "", "");
        ASSERT_GE(h, 0);
        fs->FileClose(h);
        const int32_t r = fs->FileOpen(c.Stored, 0x40, "", "", "");
        ASSERT_GE(r, 0);
        char buffer[4] = {};
        EXPECT_EQ(fs->FileRead(r, buffer, 4), c.Same ? 0 : 4);
        fs->FileClose(r);
    }
    // A rename to another spelling of the same item renames it; to another item it is refused.
    EXPECT_TRUE(fs->RenameFile("ab", "\\aB"));
    // The item keeps the spelling it was renamed to, "aB", and can still be found as "AB".
    EXPECT_EQ(fs->DIRManager().GetFullPath(fs->DIRManager().ResolvePath("AB")), "\\aB");
    // A rename onto an existing different item is refused. The soft-hyphen name counts as
    // different, so the next rename succeeds.
    EXPECT_FALSE(fs->RenameFile("aB", "cd"));
    EXPECT_TRUE(fs->RenameFile("cd", "c\xAD" "d2"));
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");
}

TEST(QSFSEngineDirectory, SearchAndMasks)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    ASSERT_TRUE(fs->ForceDirectories("A\\Sub"));
    for (const char* name : {"A\\x.dat", "A\\y.idx", "B.dat"})
        ASSERT_GE(fs->FileCreate(name, "", "", ""), 0);
    auto list = [&](const std::string& pattern, int32_t attributes) {
        std::set<std::string> names;
        TSearchRec rec;
        // The loop collects names until FindFirst or FindNext returns nonzero, and FindClose ends
        // the search.
        for (int32_t r = fs->FindFirst(pattern, attributes, rec); r == 0; r = fs->FindNext(rec))
            names.insert(rec.Name);
        fs->FindClose(rec);
        return names;
    };
    EXPECT_EQ(list("A\\*.*", 0), (std::set<std::string> {"x.dat", "y.idx"}));
    // With 16, folders are listed too, so "Sub" appears next to the files. The extension mask
    // matches without regard to case.
    EXPECT_EQ(list("A\\*.*", 16), (std::set<std::string> {"Sub", "x.dat", "y.idx"}));
    EXPECT_EQ(list("\\*.DAT", 0), (std::set<std::string> {"B.dat"}));
    TSearchRec rec;
    // Distinct codes separate a missing folder, a search without matches (again on FindNext), and
    // FindNext after FindClose.
    EXPECT_EQ(fs->FindFirst("Missing\\*.*", 0, rec), sfeFolderNotFound);
    fs->FindClose(rec);
    EXPECT_EQ(fs->FindFirst("A\\*.zzz", 0, rec), sfeNoMoreResults);
    EXPECT_EQ(fs->FindNext(rec), sfeNoMoreResults);
    fs->FindClose(rec);
    EXPECT_EQ(fs->FindNext(rec), sfeNoResultList);

    struct Case {
        const char* Name;
        const char* Pattern;
        bool Matches;
    };
    // Case folding applies only to letters: '@' and '`' differ by the same bit as 'A' and 'a', yet
    // they do not match.
    for (const Case c : {Case {"A", "a*", true}, Case {"ab", "a*", true}, Case {"abc", "a*", true},
             Case {"a", "a?", false}, Case {"a", "a**", false}, Case {"noext", "*.*", true},
             Case {"x.dat", "*.dat", true}, Case {"x.dat", "?.DAT", true}, Case {"\xC4x", "\xE4X", true},
             Case {"@", "`", false}, Case {"abc", "a*c", true}, Case {"abd", "a*c", false},
             // Letters only: no bracket is a brace, no "×" a "÷"; "Š" is "š", "Ÿ" is "ÿ".
             Case {"[x", "{X", false}, Case {"\xD7", "\xF7", false}, Case {"\x8A\x9F", "\x9A\xFF", true}})
        EXPECT_EQ(MatchesMask(c.Name, c.Pattern), c.Matches) << c.Name << " " << c.Pattern;
}

// A search answers with what is still in its folder and matches its pattern: an item deleted
// meanwhile is not named, nor another item that took its slot.
TEST(QSFSEngineDirectory, SearchSkipsItemsGoneSinceItsStart)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    ASSERT_TRUE(fs->ForceDirectories("sub"));
    for (const char* name : {"a.dat", "b.dat", "c.dat"})
        ASSERT_GE(fs->FileCreate(name, "", "", ""), 0);
    // What takes the deleted item's slot: nothing, an item of another folder, one that does not match.
    for (const char* replacement : {static_cast<const char*>(nullptr), "sub\\zzz.dat", "zzz.txt"}) {
        SCOPED_TRACE(replacement ? replacement : "none");
        TSearchRec rec;
        // The first result is taken before the deletion, and gone is set to a name not yet
        // returned, so it is still pending when it disappears.
        ASSERT_EQ(fs->FindFirst("\\*.dat", 0, rec), 0);
        std::set<std::string> names {rec.Name};
        std::string gone;
        for (const char* name : {"a.dat", "b.dat", "c.dat"})
            if (gone.empty() && rec.Name != name)
                gone = name;
        ASSERT_TRUE(fs->DeleteFile(gone));
        if (replacement) {
            ASSERT_GE(fs->FileCreate(replacement, "", "", ""), 0);
        }
        for (int32_t r = fs->FindNext(rec); r == 0; r = fs->FindNext(rec))
            names.insert(rec.Name);
        fs->FindClose(rec);
        std::set<std::string> expected {"a.dat", "b.dat", "c.dat"};
        expected.erase(gone);
        EXPECT_EQ(names, expected);
        if (replacement) {
            ASSERT_TRUE(fs->DeleteFile(replacement));
        }
        // The deleted file is created again so that each round starts from the same three files.
        ASSERT_GE(fs->FileCreate(gone, "", "", ""), 0);
    }
}

TEST(QSFSEnginePageMaps, MapBoundaries)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    TUserFilePageMapManager& maps = fs->PageMapManager();
    // Each map page lists 1016 data pages. The sizes below show that each data page holds 4064
    // bytes of a 4096-byte page.
    EXPECT_EQ(maps.EntriesPerMapPage(), 1016);
    const int32_t h = fs->FileOpen("f", 0xFFFF, "", "", "");
    auto lists = [&](size_t& mapCount, size_t& dataCount) {
        const TDIRItem item = fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo);
        TIntegerArray* m = nullptr;
        TIntegerArray* d = nullptr;
        // The caches are cleared so that the lists are read back from the map pages and not from
        // what was cached earlier.
        maps.ClearCaches();
        maps.GetMaps(item, m, d);
        mapCount = static_cast<size_t>(m->Count());
        dataCount = static_cast<size_t>(d->Count());
    };
    size_t m = 0, d = 0;
    for (const auto& [size, maps, data] : std::vector<std::tuple<int64_t, size_t, size_t>> {{4064, 1, 1},
             {4065, 1, 2}, {1016 * 4064, 1, 1016}, {1016 * 4064 + 1, 2, 1017}, {1016 * 4064, 1, 1016}}) {
        ASSERT_EQ(fs->FileSetSize(h, size), size);
        lists(m, d);
        EXPECT_EQ(m, maps) << size;
        EXPECT_EQ(d, data) << size;
    }
    const int32_t first = fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo).FirstMapPageNo;
    TPageRecord page;
    ASSERT_TRUE(fs->PageManager().ReadPage(page, first, true, {}, 0, ptPageMap));
    EXPECT_EQ(page.Link, -1);
    EXPECT_EQ(qsfstest::CheckContainer(*fs), "");

    ASSERT_EQ(fs->FileSetSize(h, 0), 0);
    // Size 0 releases the map pages as well, leaving a single extent still in use in the
    // container.
    EXPECT_EQ(fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo).FirstMapPageNo, -1);
    EXPECT_EQ(fs->FreeSpaceManager().FreeExtentCount() + 1, fs->FreeSpaceManager().ExtentCount());

    TDIRItem item;
    // Appending zero pages is refused before the item is looked at.
    EXPECT_EQ(qsfstest::ErrorOf([&] { maps.AppendPages(item, 0, true); }),
        "TUserFilePageMapManager.AppendPages - PageCount <= 0.");
}

TEST(QSFSEnginePageMaps, WriteBehindTheEndZeroFillsTheGap)
{
    TempDir dir;
    auto fs = NewContainer(dir / "c.qdb", 4096, 8);
    const int32_t h = fs->FileOpen("f", 0xFFFF, "", "", "");
    // Writing 10 bytes at offset 10000 makes a file of 10010 bytes. At 4064 bytes a page that
    // needs 3 data pages, all listed in one map page.
    fs->FileSeek(h, 0, 10000);
    ASSERT_EQ(fs->FileWrite(h, "0123456789", 10), 10);
    const TDIRItem item = fs->DIRManager().ReadItem(fs->Handle(h)->ItemNo);
    TIntegerArray* m = nullptr;
    TIntegerArray* d = nullptr;
    fs->PageMapManager().GetMaps(item, m, d);
    EXPECT_EQ(m->Count(), 1);
    EXPECT_EQ(d->Count(), 3);
    fs->FileClose(h);
    EXPECT_EQ(qsfstest::ReadInner(*fs, "f"), std::string(10000, '\0') + "0123456789");
}


// Every extent size whose free-space maps line up with the bitmap pages keeps its pages in use
// over reopens, past the second PFS page where a small page has one; any other is refused at
// create and at open before a byte is written.
TEST(QSFSEngineFreeSpace, ExtentSizesKeepTheirMapsOrAreRefused)
{
    struct Case {
        int32_t PageSize, PerExtent;
        bool Fits;
    };
    const Case cases[] = {{544, 2, true}, {4096, 8, true}, {8192, 16, true}, {544, 1, true}, {544, 4, true},
        {544, 7, true}, {544, 3, false}, {544, 5, false}, {544, 6, false}, {4096, 3, false},
        {544, 88, false}}; // 88: the PFS pages fit, but a GAM page ends inside a PFS page's extents
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.PageSize) + "/" + std::to_string(c.PerExtent));
        TempDir dir;
        const std::string name = dir / "c.qdb";
        const std::string refusal = "TPageFileManager.Create - " + std::to_string(c.PerExtent)
            + " pages per extent do not fit the free-space maps of " + std::to_string(c.PageSize) + "-byte pages.";
        std::mt19937 rng(static_cast<unsigned>(c.PerExtent));
        const std::string a = qsfstest::RandomBytes(rng, 2300000);
        const std::string b = qsfstest::RandomBytes(rng, 300000);
        const std::string d = qsfstest::RandomBytes(rng, 300000);
        if (!c.Fits) {
            // The container that had the name stays as it was.
            qsfstest::WriteInner(*NewContainer(name, 544, 2), "a.dat", b);
            const std::string before = ReadFileBytes(name);
            EXPECT_EQ(qsfstest::ErrorOf([&] { NewContainer(name, c.PageSize, c.PerExtent); }), refusal);
            EXPECT_TRUE(ReadFileBytes(name) == before);
            // A file of that geometry from elsewhere does not open.
            std::string foreign = before;
            // The page size and extent count are patched in at 280+16 and 280+20. The header
            // checksum is then recomputed as the XOR of the words from 280+12 up to 280+256 and
            // stored at 280+8. Opening therefore gets past the checksum and fails only on the
            // geometry, without writing to the file.
            uint32_t perExtent = static_cast<uint32_t>(c.PerExtent), pageSize = static_cast<uint32_t>(c.PageSize);
            std::memcpy(foreign.data() + 280 + 16, &pageSize, 4);
            std::memcpy(foreign.data() + 280 + 20, &perExtent, 4);
            uint32_t checksum = 0;
            for (size_t offset = 12; offset < 256; offset += 4)
                checksum ^= Word(foreign, 280 + offset);
            std::memcpy(foreign.data() + 280 + 8, &checksum, 4);
            ASSERT_TRUE(WriteFileBytes(name, foreign));
            EXPECT_EQ(qsfstest::ErrorOf([&] { OpenContainer(name); }), refusal);
            EXPECT_TRUE(ReadFileBytes(name) == foreign);
            continue;
        }
        // Each file is written in its own session and the container is reopened between them, so
        // the bitmap state must survive every reopen. Even at a full 544 bytes a page, a.dat needs
        // more than 4200 pages.
        qsfstest::WriteInner(*NewContainer(name, c.PageSize, c.PerExtent), "a.dat", a);
        qsfstest::WriteInner(*OpenContainer(name), "b.dat", b);
        qsfstest::WriteInner(*OpenContainer(name), "d.dat", d);
        auto fs = OpenContainer(name);
        EXPECT_TRUE(qsfstest::ReadInner(*fs, "a.dat") == a);
        EXPECT_TRUE(qsfstest::ReadInner(*fs, "b.dat") == b);
        EXPECT_TRUE(qsfstest::ReadInner(*fs, "d.dat") == d);
        EXPECT_EQ(qsfstest::CheckContainer(*fs), "");
    }
}
