/*
 * Exercises TMemIniFile and TIniFile on files in a temporary directory. The tests cover parsing of
 * hand-written settings, case-insensitive lookup in which the first matching section and key win,
 * and the exact layout UpdateFile writes. They also cover refusal of names and values that the
 * file could not hold or read back. TMemIniFile keeps the lines in memory until UpdateFile, while
 * TIniFile writes each change to the file at once. Byte-level helpers write and read the files, so
 * the encoding and the CR LF endings are compared exactly.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using Lines = std::vector<std::string>;

namespace {

// A settings file as an editor on the station leaves it: Windows-1252, CR LF, comments, blank
// lines, blanks around names and values, a line before the first section, a repeated key.
const char* const HandWritten = "; Kopfkommentar vor der ersten Sektion\r\n"
                                "vorher=wird verworfen\r\n"
                                "\r\n"
                                "  [ Programm ]  \r\n"
                                "DebugModus = true\r\n"
                                "; Kommentar in der Sektion\r\n"
                                "\tDemobetrieb=nein\r\n"
                                "Formel= a=b \r\n"
                                "ohne Gleichheitszeichen\r\n"
                                "debugmodus=zweiter\r\n"
                                "\r\n"
                                "[Pr\xFC"
                                "fung]\r\n"
                                "Gr\xF6\xDF"
                                "e=12,5 \xB5m\r\n"
                                "[PATH]\r\n"
                                "Datapath=C:\\Daten\r\n";

// Returns the section names in file order, duplicates included, as a vector for comparison.
Lines SectionNames(const TMemIniFile& ini)
{
    TStringList list;
    ini.ReadSections(list);
    return list.Lines();
}

} // namespace

TEST(IniFileTest, ReadsAHandWrittenFile)
{
    testsupport::TempDir dir;
    const std::string path = dir / "KORVELIN.INI";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, HandWritten));
    TMemIniFile ini(path);

    // Lines before the first section are dropped, and blanks inside and around the brackets are
    // trimmed from section names.
    EXPECT_EQ(SectionNames(ini), (Lines {"Programm", "Prüfung", "PATH"}));
    EXPECT_EQ(ini.ReadString("PROGRAMM", "debugmodus", "?"), "true"); // the first line wins
    // A line is split at its first '=' and both sides are trimmed, so the value ' a=b ' yields
    // a=b.
    EXPECT_EQ(ini.ReadString("programm", "Formel", "?"), "a=b");
    // Case is ignored for non-ASCII letters too, and the single-byte text of the file comes back
    // as the characters the test expects.
    EXPECT_EQ(ini.ReadString("PRÜFUNG", "GRÖßE", "?"), "12,5 µm");
    EXPECT_EQ(ini.ReadString("Path", "DATAPATH", "?"), "C:\\Daten");
    // A key from the dropped lines before the first section is not found, and neither is a line
    // without '='.
    EXPECT_EQ(ini.ReadString("Programm", "vorher", "?"), "?");
    EXPECT_EQ(ini.ReadString("Programm", "ohne Gleichheitszeichen", "?"), "?");
    EXPECT_EQ(ini.ReadString("Fehlt", "x", "Vorgabe"), "Vorgabe");

    TStringList list;
    ini.ReadSection("programm", list);
    // Keys come in file order with their duplicates, and the line without '=' is left out;
    // ReadSectionValues below keeps that line.
    EXPECT_EQ(list.Lines(), (Lines {"DebugModus", "Demobetrieb", "Formel", "debugmodus"}));
    ini.ReadSectionValues("PROGRAMM", list);
    EXPECT_EQ(list.Lines(),
        (Lines {"DebugModus=true", "Demobetrieb=nein", "Formel=a=b", "ohne Gleichheitszeichen",
            "debugmodus=zweiter"}));
    EXPECT_TRUE(ini.ValueExists("programm", "DEMOBETRIEB"));
    EXPECT_FALSE(ini.ValueExists("programm", "ohne Gleichheitszeichen"));
    EXPECT_TRUE(ini.SectionExists("path"));
    EXPECT_FALSE(ini.SectionExists("vorher"));
}

TEST(IniFileTest, WritesSectionsLinesAndOneEmptyLine)
{
    testsupport::TempDir dir;
    const std::string path = dir / "KORVELIN.INI";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, HandWritten));
    TMemIniFile ini(path);
    ini.WriteString("PROGRAMM", "Neu", "1");
    ini.WriteString("Programm", "DEMOBETRIEB", "ja"); // replaces the line in place, spelt as written
    // A new section goes after the last one, and its value must fit the single-byte encoding of
    // the file.
    ini.WriteString("NEU", "Preis", "€ 5");
    ini.UpdateFile();

    // The header comment and the pre-section line are gone, and blanks around names and values are
    // dropped. The new key follows the last line of its section, and each section ends with one
    // empty line.
    const std::string expected = "[Programm]\r\n"
                                 "DebugModus=true\r\n"
                                 "DEMOBETRIEB=ja\r\n"
                                 "Formel=a=b\r\n"
                                 "ohne Gleichheitszeichen\r\n"
                                 "debugmodus=zweiter\r\n"
                                 "Neu=1\r\n"
                                 "\r\n"
                                 "[Pr\xFC"
                                 "fung]\r\n"
                                 "Gr\xF6\xDF"
                                 "e=12,5 \xB5m\r\n"
                                 "\r\n"
                                 "[PATH]\r\n"
                                 "Datapath=C:\\Daten\r\n"
                                 "\r\n"
                                 "[NEU]\r\n"
                                 "Preis=\x80 5\r\n"
                                 "\r\n";
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);

    // What was written reads back the same and writes the same bytes again.
    TMemIniFile again(path);
    TStringList first;
    TStringList second;
    ini.GetStrings(first);
    again.GetStrings(second);
    // Both objects must hold the same lines, and writing the reloaded file must reproduce the same
    // bytes.
    EXPECT_TRUE(first.Equals(second));
    again.UpdateFile();
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
}

TEST(IniFileTest, EraseDeleteAndSetStrings)
{
    TMemIniFile ini;
    // [A] and [a] differ only in case, yet both are listed; reads go to the first.
    ini.SetStrings(TStringList {"[A]", "x=1", "y=2", "[b]", "nur Text", "[C]", "[a]", "x=verdeckt"});
    EXPECT_EQ(SectionNames(ini), (Lines {"A", "b", "C", "a"}));
    EXPECT_EQ(ini.ReadString("a", "x", ""), "1");
    EXPECT_FALSE(ini.SectionExists("B")); // no name=value line
    // A section is listed, but it exists only once it holds a name=value line.
    EXPECT_FALSE(ini.SectionExists("C"));

    // Deletion also goes to the first matching section only, and the later [a] stays hidden while
    // [A] exists; a missing section is ignored.
    ini.DeleteKey("a", "X");
    EXPECT_EQ(ini.ReadString("A", "x", "-"), "-");
    ini.DeleteKey("fehlt", "x");
    ini.EraseSection("A"); // the first of the two
    EXPECT_EQ(SectionNames(ini), (Lines {"b", "C", "a"}));
    // With the first [A] erased, the x of the second section becomes visible.
    EXPECT_EQ(ini.ReadString("A", "x", ""), "verdeckt");

    ini.Clear();
    EXPECT_TRUE(SectionNames(ini).empty());
    EXPECT_THROW(ini.UpdateFile(), EFCreateError); // no file name
}

TEST(IniFileTest, NumbersAndBooleans)
{
    TMemIniFile ini;
    struct Case {
        const char* Text;
        std::int32_t Expected;
    };
    // ReadInteger trims blanks and accepts a sign, leading zeros and $ or 0x hexadecimal. Empty
    // text, decimals, a lone sign and anything beyond the 32-bit signed range give the default, so
    // 2147483648 gives -1.
    const Case cases[] = {{"42", 42}, {" -7 ", -7}, {"+3", 3}, {"007", 7}, {"$1F", 31}, {"0x10", 16},
        {"abc", -1}, {"", -1}, {"1.5", -1}, {"2147483647", 2147483647}, {"2147483648", -1}, {"-", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        ini.WriteString("N", "k", c.Text);
        EXPECT_EQ(ini.ReadInteger("N", "k", -1), c.Expected);
    }
    ini.WriteInteger("N", "i", -12);
    EXPECT_EQ(ini.ReadString("N", "i", ""), "-12");
    ini.WriteBool("N", "b", true);
    // WriteBool stores true as 1; on reading, 0 is false while both 1 and ja are true.
    EXPECT_EQ(ini.ReadString("N", "b", ""), "1");
    EXPECT_TRUE(ini.ReadBool("N", "b", false));
    ini.WriteString("N", "b", "0");
    EXPECT_FALSE(ini.ReadBool("N", "b", true));
    ini.WriteString("N", "b", "ja");
    EXPECT_TRUE(ini.ReadBool("N", "b", true));
    EXPECT_FALSE(ini.ReadBool("N", "fehlt", false));
}

TEST(IniFileTest, RefusesWhatTheFileCannotHold)
{
    testsupport::TempDir dir;
    TMemIniFile ini(dir / "neu.ini"); // missing: empty
    ini.WriteString("S", "k", "alt");

    // A line break would smuggle a section into the file.
    EXPECT_THROW(ini.WriteString("S", "k", "x\r\n[PATH]\r\nDatapath=/etc"), EConvertError);
    // Names are checked too: a line break or an '=' in a section or key name raises EConvertError.
    EXPECT_THROW(ini.WriteString("S\n", "k", "x"), EConvertError);
    EXPECT_THROW(ini.WriteString("S", "a=b", "x"), EConvertError);
    // Characters that the file encoding cannot hold raise EEncodingError, in values and names
    // alike.
    EXPECT_THROW(ini.WriteString("S", "k", "Ω"), EEncodingError);
    EXPECT_THROW(ini.WriteString("Ω", "k", "x"), EEncodingError);
    EXPECT_THROW(ini.SetStrings(TStringList {"[S]", "k=Ω"}), EEncodingError);
    // The failed calls above left the earlier contents in place.
    EXPECT_EQ(ini.ReadString("S", "k", ""), "alt");
    EXPECT_EQ(SectionNames(ini), (Lines {"S"}));

    // Comments and text before the first section are dropped on loading, so their characters are
    // never checked and never reach the file.
    ini.SetStrings(TStringList {"; Ω im Kommentar", "Ω vor der ersten Sektion", "[S]", "k=neu"});
    EXPECT_EQ(ini.ReadString("S", "k", ""), "neu");
    ini.UpdateFile();
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "neu.ini"), "[S]\r\nk=neu\r\n\r\n");

    // Opening a directory as the file raises EFOpenError.
    EXPECT_THROW(TMemIniFile {dir.Path()}, EFOpenError);
}

TEST(IniFileTest, RefusesNamesThatWouldNotReadBack)
{
    testsupport::TempDir dir;
    const std::string path = dir / "neu.ini";
    TMemIniFile ini(path);
    ini.WriteString("S", "k", "alt");
    const struct {
        const char* Section;
        const char* Key;
        const char* Value;
    } refused[] = {
        {"S", ";k", "v"}, // a comment line
        {"S", "[k", "v]"}, // a section line
        {"S", "[k", "v] \t"},
        {"S", "[", "]"},
        {"S", " k", "v"}, // names are trimmed
        {"S", "k ", "v"},
        {"S", "k\t", "v"},
        {"S", "\x01k", "v"},
        {" S", "k", "v"},
        {"S ", "k", "v"},
    };
    // Each of these would parse back as something else, and each raises EConvertError without
    // creating a section.
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.Section) + "|" + c.Key + "|" + c.Value);
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EConvertError);
    }
    EXPECT_EQ(SectionNames(ini), (Lines {"S"}));

    // Near misses are written, and everything written reads back as written.
    const struct {
        const char* Key;
        const char* Value;
    } kept[] = {{"[k", "v"}, {"[k]", ""}, {"k]", "v]"}, {"a;b", "v"}, {"a b", "v"}, {"", "leer"}, {"k", "[v]"}};
    for (const auto& c : kept)
        ini.WriteString("T", c.Key, c.Value);
    ini.WriteString("[T]", "k", "v");
    ini.UpdateFile();
    const TMemIniFile again(path);
    EXPECT_EQ(SectionNames(again), (Lines {"S", "T", "[T]"}));
    for (const auto& c : kept)
        EXPECT_EQ(again.ReadString("T", c.Key, "?"), c.Value) << c.Key;
    EXPECT_EQ(again.ReadString("[T]", "k", "?"), "v");
    EXPECT_EQ(again.ReadString("S", "k", "?"), "alt");
}

TEST(IniFileTest, MergedLinesKeepTheirNamesAsWritten)
{
    TMemIniFile ini;
    ini.SetStrings(TStringList {"[PROGRAMM]", "DebugModus=true"});
    // WriteLine keeps the blanks around the name and the value and appends a new line instead of
    // replacing DebugModus, but it still refuses '=' in the name and line breaks.
    ini.WriteLine("PROGRAMM", "DebugModus ", " false");
    EXPECT_THROW(ini.WriteLine("PROGRAMM", "a=b", "x"), EConvertError);
    EXPECT_THROW(ini.WriteLine("PROGRAMM", "k", "x\ny"), EConvertError);
    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Lines(), (Lines {"[PROGRAMM]", "DebugModus=true", "DebugModus = false", ""}));
    // Loaded again, the line reads trimmed and the first of the two wins.
    ini.SetStrings(lines);
    EXPECT_EQ(ini.ReadString("PROGRAMM", "DebugModus", "?"), "true");
}

TEST(IniFileTest, ProfileReaderRules)
{
    testsupport::TempDir dir;
    const std::string path = dir / "Auftrag.ini";
    const std::string longValue(3000, '\xE4'); // "ä" in Windows-1252
    ASSERT_TRUE(testsupport::WriteFileBytes(path,
        "; bleibt stehen\r\n[RECORD_0000]\r\n"
        "A=  \"in Anf\xFChrung\"  \r\n"
        "B='einfach'\r\n"
        "C=\"gemischt'\r\n"
        "D=\"\r\n"
        "E=" + longValue
            + "\r\n"));
    // TIniFile trims a value and then strips one matching pair of double or single quotes; an
    // unmatched or lone quote stays.
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("record_0000", "a", "?"), "in Anführung");
    EXPECT_EQ(ini.ReadString("RECORD_0000", "B", "?"), "einfach");
    EXPECT_EQ(ini.ReadString("RECORD_0000", "C", "?"), "\"gemischt'");
    EXPECT_EQ(ini.ReadString("RECORD_0000", "D", "?"), "\"");
    const std::string cut = ini.ReadString("RECORD_0000", "E", "?");
    // A value is cut to 2047 characters, and each character turns into two bytes in the returned
    // text.
    EXPECT_EQ(cut.size(), 2 * 2047u);
    EXPECT_EQ(cut.substr(0, 2), "ä");
    // A default comes back as given, blanks included.
    EXPECT_EQ(ini.ReadString("RECORD_0000", "F", " Vorgabe "), " Vorgabe ");
    EXPECT_TRUE(ini.SectionExists("RECORD_0000"));
    EXPECT_FALSE(ini.SectionExists("RECORD_0001"));

    // Loading does not write; every change does.
    ini.Reload();
    // The leading comment is still in the file, so neither loading nor Reload rewrote it.
    EXPECT_EQ(testsupport::ReadFileBytes(path).substr(0, 16), "; bleibt stehen\r");
    ini.WriteString("RECORD_0000", "B", "neu");
    // A fresh TMemIniFile sees each change at once, without an UpdateFile call.
    EXPECT_EQ(TMemIniFile(path).ReadString("RECORD_0000", "B", ""), "neu");
    ini.DeleteKey("RECORD_0000", "A");
    EXPECT_FALSE(TMemIniFile(path).ValueExists("RECORD_0000", "A"));
}
