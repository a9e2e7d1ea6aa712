/*
 * Checks the string list: editing by index and its bound errors, sorted order with Find and the
 * duplicate rules, name=value lines, comma and delimited text, CR LF text, Windows-1252 files and
 * streams, and owned or referenced objects. Each test builds its own lists, so settings such as
 * SetSorted, SetDuplicates or SetDelimiter only matter within it.
 */
#include "platform/rtl/StringList.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using Lines = std::vector<std::string>;

TEST(StringListTest, EditingAndIndexErrors)
{
    TStringList list;
    // Add returns the index of the new line. Inserting at Count, 3 with three lines, appends,
    // while Insert beyond Count throws below.
    EXPECT_EQ(list.Add("b"), 0);
    list.Insert(0, "a");
    list.Add("c");
    list.Insert(3, "d");
    EXPECT_EQ(list.Lines(), (Lines {"a", "b", "c", "d"}));
    // Move takes the line out of 0 and puts it at 3, so a,b,c,d becomes b,c,d,a; Exchange then
    // swaps the first two, giving c,b,d,a.
    list.Move(0, 3);
    list.Exchange(0, 1);
    EXPECT_EQ(list.Lines(), (Lines {"c", "b", "d", "a"}));
    list.Delete(1);
    list.Put(0, "x");
    EXPECT_EQ(list.Lines(), (Lines {"x", "d", "a"}));
    // IndexOf ignores case, so "D" finds "d".
    EXPECT_EQ(list.IndexOf("D"), 1);
    EXPECT_EQ(list.IndexOf("q"), -1);

    try {
        list.Strings(3);
        ADD_FAILURE() << "index 3 accepted";
    } catch (const EListError& e) {
        // The message carries the index that was refused.
        EXPECT_EQ(e.Message(), "List index out of bounds (3)");
    }
    EXPECT_THROW(list.Delete(-1), EListError);
    EXPECT_THROW(list.Insert(5, "y"), EListError);
    // Three lines remain, so 3 is one past the last index and Move refuses it.
    EXPECT_THROW(list.Move(0, 3), EListError);
}

TEST(StringListTest, SortedListKeepsCaseInsensitiveOrder)
{
    TStringList list {"zeta", "Beta", "alpha", "Äpfel", "beta"};
    // The order ignores case and puts Äpfel right after alpha and before Beta.
    list.SetSorted(true);
    EXPECT_EQ(list.Lines(), (Lines {"alpha", "Äpfel", "Beta", "beta", "zeta"}));

    int index = -1;
    EXPECT_TRUE(list.Find("BETA", index));
    EXPECT_EQ(index, 2); // the first of equal lines
    // On a miss, index is set to where the line would go: gamma sorts before zeta at 4.
    EXPECT_FALSE(list.Find("gamma", index));
    EXPECT_EQ(index, 4);

    EXPECT_EQ(list.Add("ALPHA"), 0); // dupIgnore: the line is there already
    EXPECT_EQ(list.Count(), 5);
    list.SetDuplicates(dupAccept);
    // dupAccept inserts the second ALPHA, which sorts with the alphas at the front.
    EXPECT_EQ(list.Add("ALPHA"), 0);
    EXPECT_EQ(list.Count(), 6);
    list.SetDuplicates(dupError);
    // Zeta equals zeta when case is ignored, so dupError throws. gamma goes in at 5, ahead of
    // zeta, among the six lines now held.
    EXPECT_THROW(list.Add("Zeta"), EListError);
    EXPECT_EQ(list.Add("gamma"), 5);

    // A sorted list refuses Insert and Put at a given index, since either could break the order.
    EXPECT_THROW(list.Insert(0, "x"), EListError);
    EXPECT_THROW(list.Put(0, "x"), EListError);

    TStringList exact {"b", "B", "a", "A"};
    // When case counts, lower case sorts before upper case of the same letter, and IndexOf must
    // match the case exactly.
    exact.SetCaseSensitive(true);
    exact.SetSorted(true);
    EXPECT_EQ(exact.Lines(), (Lines {"a", "A", "b", "B"}));
    EXPECT_EQ(exact.IndexOf("B"), 3);
    EXPECT_EQ(exact.IndexOf("c"), -1);
}

TEST(StringListTest, NameValueLines)
{
    TStringList list {"Admin=1", "loeschen=1", "Formel=a=b", "ohne Trenner", "=leer"};
    // Names is the text before the first '='. Values looks the name up ignoring case and returns
    // everything after the first '=', so "a=b" stays whole.
    EXPECT_EQ(list.Names(0), "Admin");
    EXPECT_EQ(list.Values("ADMIN"), "1");
    EXPECT_EQ(list.Values("formel"), "a=b");
    // A line without '=' has an empty name and value and cannot be found by its whole text; the
    // empty name finds "=leer".
    EXPECT_EQ(list.Names(3), "");
    EXPECT_EQ(list.ValueFromIndex(3), "");
    EXPECT_EQ(list.Values("ohne Trenner"), "");
    EXPECT_EQ(list.Values(""), "leer");
    EXPECT_EQ(list.IndexOfName("Loeschen"), 1);

    // SetValues replaces the value of an existing line and keeps that line's own spelling
    // "loeschen". It appends an unknown name at the end and deletes the line when the value is
    // empty.
    list.SetValues("Loeschen", "0");
    list.SetValues("Planen", "ja");
    list.SetValues("Admin", "");
    EXPECT_EQ(list.Lines(), (Lines {"loeschen=0", "Formel=a=b", "ohne Trenner", "=leer", "Planen=ja"}));

    TStringList sorted {"b=2", "a=1"};
    // In a sorted list a new line goes to its sorted place, and "0" sorts before "a".
    sorted.SetSorted(true);
    sorted.SetValues("B", "3");
    sorted.SetValues("0", "x");
    EXPECT_EQ(sorted.Lines(), (Lines {"0=x", "a=1", "b=3"}));
}

TEST(StringListTest, CommaAndDelimitedText)
{
    struct Case {
        Lines List;
        const char* Text;
    };
    // Each case must round-trip from lines to CommaText and back. An empty list gives "", while a
    // single empty line gives a quoted empty string; lines with blanks, quotes or commas are
    // quoted, with inner quotes doubled.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a", "b c", "", "d\"e", "x,y"}, "a,\"b c\",,\"d\"\"e\",\"x,y\""},
        {{"Standard"}, "Standard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TStringList list;
        for (const auto& line : c.List)
            list.Add(line);
        EXPECT_EQ(list.CommaText(), c.Text);
        TStringList back;
        back.SetCommaText(c.Text);
        EXPECT_EQ(back.Lines(), c.List);
    }

    TStringList list;
    // Blanks before an item are skipped, and the trailing comma adds a final empty line.
    list.SetCommaText("  a , \"b c\"  d,e,");
    EXPECT_EQ(list.Lines(), (Lines {"a", "b c", "d", "e", ""})); // blanks separate outside quotes
    list.SetCommaText("\"M.Bediener\"");
    EXPECT_EQ(list.Lines(), (Lines {"M.Bediener"}));

    // With StrictDelimiter only ';' separates, so blanks stay inside lines. CommaText still uses
    // ',' and '"', so it quotes the lines holding blanks but not "d;e".
    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    list.SetStrictDelimiter(true);
    list.SetDelimitedText("a b; c;'d;e'");
    EXPECT_EQ(list.Lines(), (Lines {"a b", " c", "d;e"}));
    EXPECT_EQ(list.DelimitedText(), "a b; c;'d;e'");
    EXPECT_EQ(list.CommaText(), "\"a b\",\" c\",d;e");
}

TEST(StringListTest, TextUsesCrLf)
{
    TStringList list;
    // SetText accepts CR LF, a lone LF and a lone CR as line ends. Text puts CR LF after each
    // line, including the last.
    list.SetText("a\r\nb\nc\rd\r\n\r\ne\r\n");
    EXPECT_EQ(list.Lines(), (Lines {"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
    // A lone line end gives one empty line, not an empty list.
    list.SetText("\r\n");
    EXPECT_EQ(list.Lines(), (Lines {""}));
}

TEST(StringListTest, FilesAreWindows1252)
{
    testsupport::TempDir dir;
    const std::string path = dir / "Liste.txt";
    // The literal is split so that a hex escape does not absorb the hex letters that follow it, as
    // f and e would be.
    ASSERT_TRUE(testsupport::WriteFileBytes(path,
        "Pr\xFC"
        "fung\r\n\x80 5\nGr\xF6\xDF"
        "e"));
    TStringList list;
    // Loading decodes each Windows-1252 byte into UTF-8 and accepts a lone LF as a line end.
    list.LoadFromFile(path);
    EXPECT_EQ(list.Lines(), (Lines {"Prüfung", "€ 5", "Größe"}));

    list.Add("Ž");
    // Saving encodes back to single bytes and ends each line with CR LF.
    list.SaveToFile(path);
    EXPECT_EQ(testsupport::ReadFileBytes(path),
        "Pr\xFC"
        "fung\r\n\x80 5\r\nGr\xF6\xDF"
        "e\r\n\x8E\r\n");

    // A character without a byte is refused before the file is touched.
    list.Add("Ω");
    EXPECT_THROW(list.SaveToFile(path), EEncodingError);
    EXPECT_EQ(testsupport::ReadFileBytes(path),
        "Pr\xFC"
        "fung\r\n\x80 5\r\nGr\xF6\xDF"
        "e\r\n\x8E\r\n");

    EXPECT_THROW(list.LoadFromFile(dir / "fehlt.txt"), EFOpenError);

    TMemoryStream stream;
    TStringList {"ä", "b"}.SaveToStream(stream);
    EXPECT_EQ(stream.Bytes(), "\xE4\r\nb\r\n");
    // Position 3 skips the first line's byte and its CR LF, so loading from the current position
    // yields only "b".
    stream.SetPosition(3);
    list.LoadFromStream(stream);
    EXPECT_EQ(list.Lines(), (Lines {"b"}));
}

TEST(StringListTest, ObjectsAreOwnedOrReferenced)
{
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    int kept = 9;
    {
        TStringList list;
        // A shared_ptr makes the list an owner, while NotOwned wraps a pointer the list does not
        // free. Destroying the list frees the owned int and leaves kept alone.
        list.AddObject("owned", std::move(owned));
        list.AddObject("kept", NotOwned(&kept));
        // Sorting moves objects together with their lines, so "kept" now comes first and
        // IndexOfObject finds it at 0.
        list.SetSorted(true);
        EXPECT_EQ(*list.ObjectAs<int>(list.IndexOf("owned")), 7);
        EXPECT_EQ(list.IndexOfObject(&kept), 0);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(kept, 9);
}
