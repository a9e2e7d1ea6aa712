/*
 * Tests the functions that move dataset rows to and from INI-style files. One group exports rows
 * as RECORD_nnnn sections, imports them back, copies one record between datasets, and loads or
 * saves a row in a settings section. Tests build in-memory tables (TMemDataSet, or TNumberTable
 * for tens of thousands of rows) and files in a temporary directory, then compare exact file bytes
 * or field values. They check which field kinds are left out, how memos and blobs are quoted, OEM
 * conversion, and refusal of values or files that would not read back. The settings tests run
 * through a startup fixture that writes the settings file before Start.
 */
#include "lib/VXLIB_DB.h"

#include "lib/VXLIB_INI.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sys/FileSystem.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/db/MemDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vxlib;
using namespace platform;
using dbtest::TMemDataSet;

namespace {

// A table with a field of every kind the snapshot treats differently.
void MakeShotTable(TMemDataSet& ds)
{
    ds.AddTableField("PAKEY", ftInteger);
    ds.AddTableField("SCHUSSNR", ftInteger);
    ds.AddTableField("NAME", ftString, 40);
    ds.AddTableField("WERT", ftFloat);
    ds.AddTableField("VALID", ftBoolean);
    // ZAEHLER is auto-increment: the export leaves it out, so after an import it stays null.
    ds.AddTableField("ZAEHLER", ftAutoInc);
    ds.AddTableField("BEMERKUNG", ftMemo);
    ds.AddTableField("DATEN", ftBlob);
    ds.AddTableField("GROSS", ftLargeint);
    // Open comes after all field definitions, so every field exists once rows are appended.
    ds.Open();
}

// One row's test values; AppendShot fills the other fields with fixed values (PAKEY 5, VALID true,
// GROSS 7).
struct TShot {
    int Nr;
    std::string Name;
    double Wert;
    std::string Bemerkung;
    std::string Daten;
};

void AppendShot(TMemDataSet& ds, const TShot& shot)
{
    ds.Append();
    ds.FieldByName("PAKEY").SetAsInteger(5);
    ds.FieldByName("SCHUSSNR").SetAsInteger(shot.Nr);
    ds.FieldByName("NAME").SetAsString(shot.Name);
    ds.FieldByName("WERT").SetAsFloat(shot.Wert);
    ds.FieldByName("VALID").SetAsBoolean(true);
    // Set although it is auto-increment, so the round trip can show that this value is not carried
    // over.
    ds.FieldByName("ZAEHLER").SetAsInteger(shot.Nr + 100);
    ds.FieldByName("BEMERKUNG").SetAsString(shot.Bemerkung);
    // Set through the blob interface so arbitrary bytes, including NUL and high bytes, are stored
    // unchanged.
    static_cast<TBlobField&>(ds.FieldByName("DATEN")).SetAsBytes(shot.Daten);
    ds.FieldByName("GROSS").SetAsLargeInt(7);
    ds.Post();
}

// A table of one integer field ID whose rows are kept in a plain vector, new rows always at its
// end: cheap enough for tens of thousands of rows.
class TNumberTable : public TDataSet {
public:
    // Fills IDs 1 to count, so a table of count 0 starts empty.
    explicit TNumberTable(int count)
    {
        for (int id = 1; id <= count; ++id)
            Rows.push_back(id);
    }
    // Close runs here, while this class's overrides are still the ones dispatched to; from the
    // base destructor they would not be.
    ~TNumberTable() override { Close(); }

    // Public so tests can compare the stored rows of a source and a target directly.
    std::vector<std::int32_t> Rows;

    bool GetFieldData(TField*, void* buffer) override
    {
        // An empty table in browse state has no active record, so the field reports no value.
        const TRecordBuffer record = State() == dsBrowse && IsEmpty() ? nullptr : ActiveBuffer();
        // Byte 4 is the has-value flag; zero means the field is null.
        if (record == nullptr || record[4] == 0)
            return false;
        // A null buffer means the caller only asks whether a value exists.
        if (buffer != nullptr)
            std::memcpy(buffer, record, 4);
        return true;
    }
    using TDataSet::GetFieldData;
    void SetFieldData(TField* field, const void* buffer) override
    {
        TRecordBuffer record = ActiveBuffer();
        // Clearing the flag on a null buffer makes the field null, leaving the old value bytes
        // unread.
        record[4] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr)
            std::memcpy(record, buffer, 4);
        // Tells the dataset the field changed, passing the field pointer as the event's info.
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    }
    using TDataSet::SetFieldData;

protected:
    // A record buffer: the value (4 bytes), a has-value byte, the row index (4 bytes), the
    // bookmark flag.
    TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[10](); }
    void FreeRecordBuffer(TRecordBuffer& buffer) override
    {
        delete[] buffer;
        buffer = nullptr;
    }
    // FCursor is -1 before the first row and Rows.size() after the last. For count 3 and FCursor
    // 2, gmNext sets FCursor to 3 and returns grEOF; gmPrior from 3 gives min(3,3)-1 = 2, the last
    // row.
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) override
    {
        const int count = static_cast<int>(Rows.size());
        if (getMode == gmNext && FCursor >= count - 1) {
            FCursor = count;
            return grEOF;
        }
        if (getMode == gmPrior && FCursor <= 0) {
            FCursor = -1;
            return grBOF;
        }
        // The std::min clamps a cursor sitting past the end (as InternalLast leaves it) so that
        // Prior lands on the last row.
        FCursor = getMode == gmNext ? FCursor + 1
            : getMode == gmPrior    ? std::min(FCursor, count) - 1
                                    : FCursor;
        // Only gmCurrent can reach this with the cursor outside the rows, for example on an empty
        // table.
        if (FCursor < 0 || FCursor >= count)
            return grError;
        std::memcpy(buffer, &Rows[static_cast<std::size_t>(FCursor)], 4);
        buffer[4] = 1;
        // The row index serves as the bookmark, stored at bytes 5 to 8.
        std::memcpy(buffer + 5, &FCursor, 4);
        buffer[9] = bfCurrent;
        return grOK;
    }
    // Only the value and has-value flag are cleared; the bookmark bytes at 5 and after stay.
    void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, 5); }
    void InternalOpen() override
    {
        InternalInitFieldDefs();
        if (DefaultFields())
            CreateFields();
        BindFields(true);
        // The bookmark is the 4-byte int row index kept at buffer+5.
        SetBookmarkSize(4);
        FOpen = true;
        FCursor = -1;
    }
    void InternalClose() override
    {
        BindFields(false);
        if (DefaultFields())
            DestroyFields();
        FOpen = false;
    }
    void InternalInitFieldDefs() override
    {
        FieldDefs().Clear();
        FieldDefs().Add("ID", ftInteger, 0, false);
    }
    bool IsCursorOpen() override { return FOpen; }
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = static_cast<int>(Rows.size()); }
    // Returning to a buffered record means moving the cursor to the row index stored in it.
    void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + 5); }
    void InternalGotoBookmark(const void* bookmark) override { std::memcpy(&FCursor, bookmark, 4); }
    void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, buffer + 5, 4); }
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override
    {
        std::memcpy(buffer + 5, data, 4);
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override
    {
        return static_cast<TBookmarkFlag>(buffer[9]);
    }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override { buffer[9] = value; }
    // An insert always appends at the end, whatever the cursor; an edit overwrites the row under
    // FCursor.
    void InternalPost() override
    {
        TDataSet::InternalPost();
        if (State() == dsInsert)
            InternalAddRecord(ActiveBuffer(), true);
        else
            std::memcpy(&Rows[static_cast<std::size_t>(FCursor)], ActiveBuffer(), 4);
    }
    // Later rows move down one index, so bookmarks taken before the delete point one row further
    // on.
    void InternalDelete() override { Rows.erase(Rows.begin() + FCursor); }
    // Appends the first 4 bytes of buffer as the value and moves the cursor onto the new last row.
    void InternalAddRecord(const void* buffer, bool) override
    {
        std::int32_t value;
        std::memcpy(&value, buffer, 4);
        Rows.push_back(value);
        FCursor = static_cast<int>(Rows.size()) - 1;
    }

private:
    int FCursor = -1;
    bool FOpen = false;
};

// The snapshot file as text.
std::string FileText(const std::string& path)
{
    // The file is decoded as Windows-1252 so tests can compare it with UTF-8 literals.
    return Cp1252ToUtf8(testsupport::ReadFileBytes(path));
}

} // namespace

// Row numbers are zero-padded to four digits; wider numbers are written unpadded, not cut.
TEST(VXLIB_DBTest, RecordSectionNamesKeepFourDigitsAndGrow)
{
    const std::pair<int, const char*> cases[] = {
        {0, "RECORD_0000"},
        {7, "RECORD_0007"},
        {9999, "RECORD_9999"},
        {10000, "RECORD_10000"},
        {123456, "RECORD_123456"},
    };
    for (const auto& [row, name] : cases)
        EXPECT_EQ(RecordSectionName(row), name);
}

// Lines end in CRLF, and a memo's line breaks become quoted, comma-separated parts. A null memo
// gives an empty value, and the return is the number of rows written.
TEST(VXLIB_DBTest, ExportWritesTheSnapshotLayout)
{
    testsupport::TempDir dir;
    TMemDataSet ds;
    ds.AddTableField("SCHUSSNR", ftInteger);
    ds.AddTableField("BEMERKUNG", ftMemo);
    ds.Open();
    ds.AppendRecord({Variant(1), Variant("erste\r\nzweite")});
    ds.AppendRecord({Variant(2), Variant()});

    // The arguments after the path are the exclusion text, the current-row-only flag and the OEM
    // flag.
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "Zuendungen.ini", "", false, false), 2);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Zuendungen.ini"),
        "[RECORD_0000]\r\nSCHUSSNR=1\r\nBEMERKUNG=\"erste\",\"zweite\"\r\n"
        "[RECORD_0001]\r\nSCHUSSNR=2\r\nBEMERKUNG=\r\n");
    EXPECT_TRUE(ds.Eof()) << "a full export leaves the cursor at the end";
}

TEST(VXLIB_DBTest, RoundTripKeepsEveryValue)
{
    testsupport::TempDir dir;
    TMemDataSet source;
    MakeShotTable(source);
    // Each row stresses a different case: non-ASCII, surrounding blanks, embedded quotes, commas,
    // blank memo lines, NUL and control bytes.
    const std::vector<TShot> shots = {
        {1, "Zünder A", 1.5, "erste\r\nzweite", "bin\x01\xff\x80"},
        {2, "  blanks around  ", -0.25, "A, B", ""},
        {3, "\"quoted\"", 1e-7, "sagt \"hallo\", \"ja\"\r\n\r\n  eingerückt\r\n\"", std::string("\0z", 2)},
        {4, "'single'", 0, "\"\"", "\t"},
        {5, "a=b;c,\"d", 12345.678, "", " "},
    };
    for (const TShot& shot : shots)
        AppendShot(source, shot);

    ASSERT_EQ(ExportRecordsToIni(source, dir / "Zuendungen.ini", "", false, false), 5);
    const std::string text = FileText(dir / "Zuendungen.ini");
    EXPECT_EQ(text.find("VALID="), std::string::npos) << "Boolean fields are left out";
    EXPECT_EQ(text.find("ZAEHLER="), std::string::npos) << "auto-increment fields are left out";
    EXPECT_EQ(text.find("GROSS="), std::string::npos) << "large integers are left out";
    // A memo part holding a comma stays one quoted part, so the comma cannot split it on import.
    EXPECT_NE(text.find("BEMERKUNG=\"A, B\"\r\n"), std::string::npos);

    TMemDataSet target;
    MakeShotTable(target);
    // VALID is not exported, so the false set here must survive the import.
    target.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("VALID").SetAsBoolean(false); };
    // The arguments after the path are a forced field name, its forced value and the OEM flag.
    ASSERT_EQ(ImportRecordsFromIni(target, dir / "Zuendungen.ini", "", "", false), 5);
    for (const TShot& shot : shots) {
        SCOPED_TRACE(shot.Nr);
        // Rows are found by SCHUSSNR, so the check does not depend on the order the import appends
        // them.
        ASSERT_TRUE(target.Locate("SCHUSSNR", Variant(shot.Nr), {}));
        EXPECT_EQ(target.FieldByName("PAKEY").AsInteger(), 5);
        EXPECT_EQ(target.FieldByName("SCHUSSNR").AsInteger(), shot.Nr);
        EXPECT_EQ(target.FieldByName("NAME").AsString(), shot.Name);
        EXPECT_EQ(target.FieldByName("WERT").AsFloat(), shot.Wert);
        EXPECT_FALSE(target.FieldByName("VALID").AsBoolean());
        EXPECT_TRUE(target.FieldByName("ZAEHLER").IsNull());
        EXPECT_EQ(target.FieldByName("BEMERKUNG").AsString(), shot.Bemerkung);
        EXPECT_EQ(static_cast<TBlobField&>(target.FieldByName("DATEN")).AsBytes(), shot.Daten);
    }
}

// With the OEM flag, string fields are converted to the OEM code page on export and back on
// import; memos are written as they are.
TEST(VXLIB_DBTest, OemConversionRoundTrip)
{
    testsupport::TempDir dir;
    TMemDataSet source;
    MakeShotTable(source);
    AppendShot(source, {1, "Müller", 1, "Grüße", ""});
    ASSERT_EQ(ExportRecordsToIni(source, dir / "oem.ini", "", false, true), 1);
    const std::string text = FileText(dir / "oem.ini");
    // FileText reads the OEM byte as Windows-1252, so NAME shows a different character than the
    // one stored.
    EXPECT_NE(text.find("NAME=M\u00b3ller\r\n"), std::string::npos) << "the OEM byte of ü read as ANSI";
    EXPECT_NE(text.find("BEMERKUNG=\"Grüße\"\r\n"), std::string::npos) << "memos are not converted";

    TMemDataSet target;
    MakeShotTable(target);
    ASSERT_EQ(ImportRecordsFromIni(target, dir / "oem.ini", "", "", true), 1);
    EXPECT_EQ(target.FieldByName("NAME").AsString(), "Müller");
    EXPECT_EQ(target.FieldByName("BEMERKUNG").AsString(), "Grüße");
}

// A field is left out when its name occurs anywhere in the exclusion text, ignoring case. So
// "pakey" drops PAKEY, PA and Key, and "PAKEY;STATUS" drops STATUS as well; "X" and "" drop
// nothing.
TEST(VXLIB_DBTest, ExclusionTextLeavesOutEveryNameWithin)
{
    testsupport::TempDir dir;
    TMemDataSet ds;
    for (const char* name : {"PAKEY", "PA", "Key", "STATUS", "ORDER_ID"})
        ds.AddTableField(name, ftInteger);
    ds.Open();
    ds.AppendRecord({Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)});

    const std::pair<const char*, const char*> cases[] = {
        {"pakey", "STATUS=4\r\nORDER_ID=5\r\n"},
        {"", "PAKEY=1\r\nPA=2\r\nKey=3\r\nSTATUS=4\r\nORDER_ID=5\r\n"},
        {"PAKEY;STATUS", "ORDER_ID=5\r\n"},
        {"X", "PAKEY=1\r\nPA=2\r\nKey=3\r\nSTATUS=4\r\nORDER_ID=5\r\n"},
    };
    for (const auto& [skip, expectedLines] : cases) {
        SCOPED_TRACE(skip);
        ASSERT_EQ(ExportRecordsToIni(ds, dir / "x.ini", skip, false, false), 1);
        EXPECT_EQ(FileText(dir / "x.ini"), std::string("[RECORD_0000]\r\n") + expectedLines);
    }
}

// With the current-only flag, an empty table yields 0 rows and an empty but existing file.
// Otherwise only the row under the cursor is written, always as RECORD_0000, and the cursor is not
// moved.
TEST(VXLIB_DBTest, CurrentOnlyExportsTheRowUnderTheCursor)
{
    testsupport::TempDir dir;
    TMemDataSet ds;
    // The numbered table here has an ID and a NAME field, as the rows and expected lines below
    // show.
    MakeNumberedTable(ds, 0);
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "empty.ini", "", true, false), 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "empty.ini").empty());
    EXPECT_TRUE(platform::FileExists(dir / "empty.ini"));

    for (int id = 1; id <= 3; ++id)
        ds.AppendRecord({Variant(id), Variant("R" + std::to_string(id))});
    ds.First();
    ds.Next();
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "one.ini", "", true, false), 1);
    EXPECT_EQ(FileText(dir / "one.ini"), "[RECORD_0000]\r\nID=2\r\nNAME=R2\r\n");
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2) << "the cursor stays";

    ds.Last();
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "one.ini", "", true, false), 1) << "also on the last row";
    EXPECT_EQ(FileText(dir / "one.ini"), "[RECORD_0000]\r\nID=3\r\nNAME=R3\r\n");
}

// A string holding CRLF or a lone LF, or one longer than SnapshotValueLimit, fails the whole
// export with -1 and leaves an earlier file untouched. A value of exactly the limit is accepted.
TEST(VXLIB_DBTest, ExportFailsRatherThanWriteWhatReadsBackDifferently)
{
    testsupport::TempDir dir;
    TMemDataSet ds;
    ds.AddTableField("ID", ftInteger);
    ds.AddTableField("NAME", ftString, 3000);
    ds.Open();
    ds.AppendRecord({Variant(1), Variant(std::string(SnapshotValueLimit, 'x'))});
    ASSERT_EQ(ExportRecordsToIni(ds, dir / "s.ini", "", false, false), 1);
    const std::string before = testsupport::ReadFileBytes(dir / "s.ini");

    const std::vector<std::string> refused = {
        "zwei\r\nZeilen",
        "nur LF\n",
        std::string(SnapshotValueLimit + 1, 'x'),
    };
    for (const std::string& value : refused) {
        // The first row gets a short value each pass, so only the newly appended row can cause the
        // refusal.
        ds.Edit();
        ds.FieldByName("NAME").SetAsString("ok");
        ds.Post();
        ds.AppendRecord({Variant(2), Variant(value)});
        EXPECT_EQ(ExportRecordsToIni(ds, dir / "s.ini", "", false, false), -1);
        EXPECT_EQ(testsupport::ReadFileBytes(dir / "s.ini"), before) << "the old file stays";
        // Removes the refused row before the next case.
        ds.Last();
        ds.Delete();
    }

    // A file that cannot be written.
    testsupport::WriteFileBytes(dir / "plain", "x");
    // A path below a regular file and one below a missing directory both return -1 rather than
    // throw.
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "plain/s.ini", "", false, false), -1);
    EXPECT_EQ(ExportRecordsToIni(ds, dir / "missing/s.ini", "", false, false), -1);
}

// Section names and keys match ignoring case, and values are trimmed. A missing RECORD_0001, or
// one holding only a comment, ends the import after one row.
TEST(VXLIB_DBTest, ImportStopsAtTheFirstMissingSection)
{
    testsupport::TempDir dir;
    for (const char* gap : {"", "[RECORD_0001]\r\n; nothing\r\n"}) {
        SCOPED_TRACE(gap);
        testsupport::WriteFileBytes(dir / "AUFTRAG.INI",
            std::string("[record_0000]\r\nid=1\r\nName=  first  \r\n") + gap + "[RECORD_0002]\r\nID=3\r\n");
        TMemDataSet ds;
        MakeNumberedTable(ds, 0);
        // The file was written as AUFTRAG.INI and is read as Auftrag.ini, so finding the file
        // ignores the case of its name.
        EXPECT_EQ(ImportRecordsFromIni(ds, dir / "Auftrag.ini", "", "", false), 1);
        ds.First();
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
        EXPECT_EQ(ds.FieldByName("NAME").AsString(), "first");
    }
    TMemDataSet ds;
    MakeNumberedTable(ds, 0);
    // A missing file imports 0 rows without throwing.
    EXPECT_EQ(ImportRecordsFromIni(ds, dir / "nothing.ini", "", "", false), 0);
}

// A FIFO, a link to /dev/zero and a sparse file one byte over MaxSnapshotBytes each raise
// EFOpenError before any row is appended.
TEST(VXLIB_DBTest, SnapshotReadsAreBoundedAndTakeOnlyRegularFiles)
{
    testsupport::TempDir dir;
    const std::string fifo = dir / "Zuendungen.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir / "Auftrag.ini";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string gross = dir / "Messwerte.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(gross, ""));
    ASSERT_EQ(::truncate(gross.c_str(), MaxSnapshotBytes + 1), 0); // sparse: takes no room
    // None of them blocks or reads without end: each is refused before a row is made.
    for (const std::string& datei : {fifo, zero, gross}) {
        SCOPED_TRACE(datei);
        // Guards against a read that would block or never end.
        const testsupport::TWatchdog watchdog("reading " + datei);
        EXPECT_THROW(ReadSnapshotBytes(datei), platform::EFOpenError);
        TMemDataSet ds;
        MakeNumberedTable(ds, 0);
        EXPECT_THROW(ImportRecordsFromIni(ds, datei, "", "", false), platform::EFOpenError);
        EXPECT_EQ(ds.RecordCount(), 0);
    }
    // A link to a regular file is read.
    testsupport::WriteFileBytes(dir / "echt.ini", "[RECORD_0000]\r\nID=7\r\n");
    ASSERT_EQ(::symlink((dir / "echt.ini").c_str(), (dir / "Merkmale.ini").c_str()), 0);
    // A symbolic link to a regular file is followed and read.
    EXPECT_EQ(ReadSnapshotBytes(dir / "Merkmale.ini"), "[RECORD_0000]\r\nID=7\r\n");
}

// The forced field (matched ignoring case) takes the forced value on every row, overriding the
// file's PAKEY=9. STATUS values that are empty or refused keep the OnNewRecord default of -1.
TEST(VXLIB_DBTest, ImportForcesAFieldAndLeavesRefusedValuesAtTheirDefault)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.ini",
        "[RECORD_0000]\r\nPAKEY=9\r\nSTATUS=abc\r\nNAME=eins\r\nBEMERKUNG=x,y\r\n"
        "[RECORD_0001]\r\nSTATUS=\r\nNAME=zwei\r\nBEMERKUNG=\"sagt \"hallo\" laut\"\r\n");
    TMemDataSet ds;
    ds.AddTableField("PAKEY", ftInteger);
    ds.AddTableField("STATUS", ftInteger);
    ds.AddTableField("NAME", ftString, 20);
    ds.AddTableField("BEMERKUNG", ftMemo);
    ds.Open();
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("STATUS").SetAsInteger(-1); };

    // The forced value "77" replaces PAKEY in both rows, including the row whose section has no
    // PAKEY key.
    ASSERT_EQ(ImportRecordsFromIni(ds, dir / "a.ini", "pakey", "77", false), 2);
    ASSERT_TRUE(ds.Locate("NAME", Variant("eins"), {}));
    EXPECT_EQ(ds.FieldByName("PAKEY").AsInteger(), 77);
    EXPECT_EQ(ds.FieldByName("STATUS").AsInteger(), -1) << "a text the field refuses leaves the default";
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "eins");
    EXPECT_EQ(ds.FieldByName("BEMERKUNG").AsString(), "x\r\ny") << "the older unquoted memo form";
    ASSERT_TRUE(ds.Locate("NAME", Variant("zwei"), {}));
    EXPECT_EQ(ds.FieldByName("PAKEY").AsInteger(), 77);
    EXPECT_EQ(ds.FieldByName("STATUS").AsInteger(), -1) << "an empty value leaves the default";
    EXPECT_EQ(ds.FieldByName("BEMERKUNG").AsString(), "sagt \"hallo\" laut")
        << "unescaped quotes of older files";
}

// The exception from the failing post propagates out of the import, and the row stored before it
// remains.
TEST(VXLIB_DBTest, FailingPostReachesTheCallerAndKeepsTheRowsBefore)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.ini",
        "[RECORD_0000]\r\nID=1\r\nNAME=eins\r\n[RECORD_0001]\r\nID=2\r\n[RECORD_0002]\r\nID=3\r\n");
    TMemDataSet ds;
    MakeNumberedTable(ds, 0, true);
    EXPECT_THROW(ImportRecordsFromIni(ds, dir / "a.ini", "", "", false), EDatabaseError);
    EXPECT_EQ(ds.StoredCount(), 1);
}

// IDs 1 to 10002, so RECORD_9999 holds ID 10000 and numbering continues with five digits.
TEST(VXLIB_DBTest, ManyRecordsNumberPastFourDigits)
{
    testsupport::TempDir dir;
    TNumberTable source(10002);
    source.Open();
    ASSERT_EQ(ExportRecordsToIni(source, dir / "many.ini", "", false, false), 10002);
    const std::string text = FileText(dir / "many.ini");
    EXPECT_NE(
        text.find(
            "[RECORD_9999]\r\nID=10000\r\n[RECORD_10000]\r\nID=10001\r\n[RECORD_10001]\r\nID=10002\r\n"),
        std::string::npos);

    TNumberTable target(0);
    target.Open();
    ASSERT_EQ(ImportRecordsFromIni(target, dir / "many.ini", "", "", false), 10002);
    EXPECT_EQ(target.Rows, source.Rows);
}

// The third argument posts the destination row; the fourth appends a new row instead of editing
// the current one. Fields match by name ignoring case ("Name" to NAME), and fields on only one
// side are untouched.
TEST(VXLIB_DBTest, CopyRecordCopiesSameNamedFields)
{
    TMemDataSet source;
    source.AddTableField("ID", ftInteger);
    source.AddTableField("Name", ftString, 20);
    source.AddTableField("DATEN", ftBlob);
    source.AddTableField("ONLYSOURCE", ftInteger);
    source.AddTableField("TEXT", ftString, 20);
    // Persistent fields are declared so that a calculated field can be added next to them.
    source.Fields().Add<TIntegerField>("ID");
    source.Fields().Add<TStringField>("Name");
    source.Fields().Add<TBlobField>("DATEN");
    source.Fields().Add<TIntegerField>("ONLYSOURCE");
    source.Fields().Add<TStringField>("TEXT");
    auto& calc = source.Fields().Add<TIntegerField>("CALC", fkCalculated);
    // CALC is 99 in the source but calculated, so the destination's CALC must stay null.
    source.OnCalcFields = [&](TDataSet&) { calc.SetAsInteger(99); };
    source.Open();
    source.Append();
    source.FieldByName("ID").SetAsInteger(4);
    source.FieldByName("Name").SetAsString("vier");
    static_cast<TBlobField&>(source.FieldByName("DATEN")).SetAsBytes("\xff\xfe bytes");
    source.FieldByName("ONLYSOURCE").SetAsInteger(1);
    source.FieldByName("TEXT").SetAsString("kein Wert");
    source.Post();

    TMemDataSet dest;
    dest.AddTableField("NAME", ftString, 20);
    dest.AddTableField("DATEN", ftMemo);
    dest.AddTableField("CALC", ftInteger);
    dest.AddTableField("TEXT", ftInteger);
    dest.AddTableField("ONLYDEST", ftInteger);
    dest.Open();
    dest.OnNewRecord = [](TDataSet& d) {
        d.FieldByName("TEXT").SetAsInteger(-5);
        d.FieldByName("ONLYDEST").SetAsInteger(8);
    };

    CopyRecord(source, dest, false, true);
    EXPECT_EQ(dest.State(), dsInsert) << "not posted";
    EXPECT_EQ(dest.FieldByName("NAME").AsString(), "vier");
    EXPECT_EQ(static_cast<TBlobField&>(dest.FieldByName("DATEN")).AsBytes(), "\xff\xfe bytes")
        << "bytes the memo refuses as text are assigned";
    EXPECT_TRUE(dest.FieldByName("CALC").IsNull()) << "calculated fields are not copied";
    EXPECT_EQ(dest.FieldByName("TEXT").AsInteger(), -5) << "a value refused both ways leaves the field";
    EXPECT_EQ(dest.FieldByName("ONLYDEST").AsInteger(), 8);
    dest.Post();

    source.Edit();
    source.FieldByName("Name").SetAsString("neu");
    source.Post();
    // Without append the current destination row is edited and posted, so the stored count stays
    // 1.
    CopyRecord(source, dest, true, false);
    EXPECT_EQ(dest.State(), dsBrowse);
    EXPECT_EQ(dest.StoredCount(), 1);
    EXPECT_EQ(dest.FieldByName("NAME").AsString(), "neu");

    TMemDataSet noFields;
    // A dataset with no fields that was never opened copies nothing and adds no row.
    CopyRecord(noFields, dest, true, true);
    EXPECT_EQ(dest.StoredCount(), 1);
}

namespace {

// The fixture writes a Defaultwerte_LV section before Start and gives each test an open shot
// table.
class VXLIB_DBSettingsTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        // SCHUSSNR is unreadable as an integer, and VALID belongs to a Boolean field that loading
        // ignores.
        WriteSettings("[Defaultwerte_LV]\r\nNAME=Verstärker\r\nSCHUSSNR=abc\r\nWERT=1.5\r\nVALID=nein\r\n");
        ASSERT_TRUE(Start());
        MakeShotTable(FTable);
    }

    // Matches a whole line including its CRLF, so a key is not taken as a prefix of another.
    bool SettingsHold(const std::string& line) const
    {
        return ReadSettings().find(line + "\r\n") != std::string::npos;
    }

    TMemDataSet FTable;
};

} // namespace

// Loading needs edit or insert state. It takes each field's value from the section, writes back a
// repaired value for an unreadable key, and writes missing keys with the field's current text. It
// also registers the values as variables under the upper-cased section name.
TEST_F(VXLIB_DBSettingsTest, LoadTakesDefaultsAndWritesMissingKeys)
{
    FTable.Append();
    FTable.FieldByName("NAME").SetAsString("alt");
    FTable.FieldByName("VALID").SetAsBoolean(true);
    FTable.FieldByName("BEMERKUNG").SetAsString("zwei\r\nZeilen");
    LoadRecordFromIni(FTable, "Defaultwerte_LV");

    EXPECT_EQ(FTable.FieldByName("NAME").AsString(), "Verstärker");
    // "abc" is unreadable as an integer, so the field gets 0.
    EXPECT_EQ(FTable.FieldByName("SCHUSSNR").AsInteger(), 0);
    EXPECT_EQ(FTable.FieldByName("WERT").AsFloat(), 1.5);
    EXPECT_TRUE(FTable.FieldByName("VALID").AsBoolean()) << "Boolean fields stay";
    EXPECT_EQ(FTable.FieldByName("BEMERKUNG").AsString(), "zwei\r\nZeilen");
    EXPECT_TRUE(SettingsHold("SCHUSSNR=0")) << "an unreadable integer is replaced by the default";
    EXPECT_TRUE(SettingsHold("BEMERKUNG=\"zwei\",\"Zeilen\"")) << "a missing key gets the current text";
    EXPECT_NE(FindVariable("DEFAULTWERTE_LV.NAME"), nullptr);

    FTable.Cancel();
    // After Cancel the table is in browse state, so loading throws.
    EXPECT_THROW(LoadRecordFromIni(FTable, "Defaultwerte_LV"), EDatabaseError)
        << "not in edit or insert state";
}

// Saving writes the section header upper-cased, an empty integer as 0, and no Boolean or
// auto-increment keys. Loading then restores quotes, commas and leading blanks in the memo.
TEST_F(VXLIB_DBSettingsTest, SaveWritesTheRowThatLoadReadsBack)
{
    FTable.Append();
    FTable.FieldByName("NAME").SetAsString("neu");
    FTable.FieldByName("WERT").SetAsFloat(2.25);
    FTable.FieldByName("VALID").SetAsBoolean(true);
    FTable.FieldByName("BEMERKUNG").SetAsString("a, \"b\"\r\n  c");
    FTable.FieldByName("ZAEHLER").SetAsInteger(3);
    FTable.Post();
    SaveRecordToIni(FTable, "Defaultwerte_TR");
    EXPECT_TRUE(SettingsHold("[DEFAULTWERTE_TR]"));
    EXPECT_TRUE(SettingsHold("NAME=neu"));
    EXPECT_TRUE(SettingsHold("SCHUSSNR=0")) << "an empty integer is written as 0";
    // The search starts at the new section, because the fixture's Defaultwerte_LV section holds
    // VALID=nein.
    EXPECT_EQ(ReadSettings().find("VALID=", ReadSettings().find("[DEFAULTWERTE_TR]")), std::string::npos);
    // ZAEHLER is set to 3 but appears nowhere in the file.
    EXPECT_EQ(ReadSettings().find("ZAEHLER="), std::string::npos);

    FTable.Append();
    LoadRecordFromIni(FTable, "Defaultwerte_TR");
    EXPECT_EQ(FTable.FieldByName("NAME").AsString(), "neu");
    EXPECT_EQ(FTable.FieldByName("SCHUSSNR").AsInteger(), 0);
    EXPECT_EQ(FTable.FieldByName("WERT").AsFloat(), 2.25);
    EXPECT_EQ(FTable.FieldByName("BEMERKUNG").AsString(), "a, \"b\"\r\n  c");
}

// A row with a value the settings file cannot hold writes none of its keys (the section keeps
// the earlier row whole), and a file that cannot be written is reported.
TEST_F(VXLIB_DBSettingsTest, SaveWritesARowWholeOrReportsWhy)
{
    FTable.Append();
    FTable.FieldByName("NAME").SetAsString("alt");
    FTable.FieldByName("WERT").SetAsFloat(1.25);
    FTable.Post();
    ASSERT_TRUE(SaveRecordToIni(FTable, "Defaultwerte_TR"));
    const std::string vorher = ReadSettings();

    FTable.Edit();
    FTable.FieldByName("NAME").SetAsString("neu");
    FTable.FieldByName("WERT").SetAsFloat(2.5);
    // A field after NAME and WERT holds a line break.
    FTable.FieldByName("DATEN").SetAsString("a\r\nb");
    // NAME and WERT come before DATEN, yet the file stays byte for byte as before, so no key of
    // the row is written.
    EXPECT_THROW(SaveRecordToIni(FTable, "Defaultwerte_TR"), EConvertError);
    EXPECT_EQ(ReadSettings(), vorher);
    EXPECT_EQ(IniReadString("Defaultwerte_TR", "NAME", ""), "alt");
    // Clearing DATEN makes the next save fail only through the blocked write.
    FTable.FieldByName("DATEN").SetAsString("");

    libtest::SettingsWritesFail(Root() + "/Gesperrt");
    // A failed write returns false instead of throwing, and the earlier NAME is back in place.
    EXPECT_FALSE(SaveRecordToIni(FTable, "Defaultwerte_TR"));
    EXPECT_EQ(IniReadString("Defaultwerte_TR", "NAME", ""), "alt") << "the failed write is undone";
}
