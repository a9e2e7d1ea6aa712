/*
 * Tests QTblException and the constant tables behind it. An error code is looked up in the code
 * table, which gives a slot in the message table. The exception's text is that message, optionally
 * preceded by a component name and filled with format arguments, then followed by the zero-padded
 * native error number. The tests also check that the code table is strictly ascending, that every
 * text slot is reachable, and that reserved words are found by exact, case-insensitive match.
 */
#include "db/storage/QTblConst.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using quill::QTblException;

namespace {

std::string MessageOf(const QTblException& e)
{
    return e.Message();
}

} // namespace

TEST(QTblConstException, MessagesOfPlainCodes)
{
    struct Case {
        int32_t code;
        const char* message;
    };
    // The number after "Native error:" is padded with zeros to five digits, while 123456 already
    // has six and is written unchanged. Codes 0, 999 and 1094 all format as "Unknown error".
    const Case cases[] = {
        {0, "Unknown error - Native error: 00000"},
        {999, "Unknown error - Native error: 00999"},
        {1094, "Unknown error - Native error: 01094"},
        {25, "Invalid type cast. - Native error: 00025"},
        {51, "Invalid type cast. - Native error: 00051"},
        {1001, "Blank SQL command - Native error: 01001"},
        {1056, "Circular datalinks are not allowed - Native error: 01056"},
        {2078, "Insert from select is not supported yet - Native error: 02078"},
        {123456, "Unknown error - Native error: 123456"},
    };
    for (const Case& c : cases) {
        QTblException e(c.code);
        EXPECT_EQ(MessageOf(e), c.message) << c.code;
        EXPECT_EQ(e.NativeError(), c.code);
    }
    // Both 999 and 1094 report message index 0, the slot whose text is "Unknown error".
    EXPECT_EQ(QTblException(999).MessageIndex(), 0);
    EXPECT_EQ(QTblException(1094).MessageIndex(), 0);
}

TEST(QTblConstException, FormattedMessagesWithComponent)
{
    // A non-empty component is placed before the text, followed by ": ". An empty string or {}
    // adds no prefix. Strings, integers, a char and an int64 fill the placeholders in order.
    EXPECT_EQ(QTblException::CreateFmt(7, "Orders", {"orders"}).Message(),
        "Orders: Table is not opened, table name = 'orders'. - Native error: 00007");
    EXPECT_EQ(QTblException::CreateFmt(7, "", {"orders"}).Message(),
        "Table is not opened, table name = 'orders'. - Native error: 00007");
    EXPECT_EQ(QTblException::CreateFmt(4, {}, {"pa", "DB", "", 1}).Message(),
        "Cannot open table 'pa'. DatabaseName = DB, DatabaseFileName = , InMemory = 1. - Native error: "
        "00004");
    EXPECT_EQ(QTblException::CreateFmt(2092, {}, {"String", "Integer"}).Message(),
        "Can't convert data type from 'String' to 'Integer' - Native error: 02092");
    EXPECT_EQ(QTblException::CreateFmt(2146, {}, {std::string("XY")}).Message(),
        "AM/PM word expected, but 'XY' found - Native error: 02146");
    EXPECT_EQ(QTblException::CreateFmt(2157, {}, {-42}).Message(),
        "AutoInc uniqueness violation. Update or insert of duplicate AutoInc value (-42) failed  - Native "
        "error: 02157");
    EXPECT_EQ(QTblException::CreateFmt(1058, {}, {')', 3, int64_t {12}}).Message(),
        "Quoted password expected (for PASSWORD \"passwordData\"), but ')' found at line 3, column 12 - "
        "Native error: 01058");
    // Create takes only the component, for a text that has no placeholders.
    EXPECT_EQ(QTblException::Create(1085, "Table1").Message(),
        "Table1: Dataset not in edit or insert mode - Native error: 01085");
}

TEST(QTblConstException, ArgumentsThatDoNotFitTheFormatRaiseAFormatError)
{
    // With too few arguments, or an argument whose kind does not suit its placeholder, CreateFmt
    // throws EConvertError instead of returning an exception.
    EXPECT_THROW(QTblException::CreateFmt(7, {}, {}), platform::EConvertError);
    EXPECT_THROW(QTblException::CreateFmt(7, {}, {5}), platform::EConvertError);
    EXPECT_THROW(QTblException::CreateFmt(1, {}, {"x", 2}), platform::EConvertError);
    // Further arguments than placeholders are ignored.
    EXPECT_EQ(
        QTblException::CreateFmt(56, {}, {"x"}).Message(), "Sub-query returns no rows - Native error: 00056");
}

TEST(QTblConstException, IsAPlatformException)
{
    try {
        // what() of the platform base class yields the same text that Message() builds.
        throw QTblException(1077);
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "QuillTable Engine is not initialized - Native error: 01077");
    }
}

TEST(QTblConstTables, CodeTableSelectsEveryTextOnce)
{
    std::set<int32_t> used;
    int32_t previous = -1;
    // Native errors must rise strictly, so no code appears twice, and each message index must be
    // at least 0 and below 193.
    for (const quill::TQTblErrorCode& pair : quill::QTblErrorCodes) {
        EXPECT_GT(pair.NativeError, previous);
        previous = pair.NativeError;
        ASSERT_GE(pair.MessageIndex, 0);
        ASSERT_LT(pair.MessageIndex, 193);
        if (pair.NativeError != 1094) {
            EXPECT_STRNE(quill::QTblErrorMessages[pair.MessageIndex], "") << pair.NativeError;
        }
        used.insert(pair.MessageIndex);
    }
    for (size_t slot = 0; slot < quill::QTblErrorMessages.size(); ++slot) {
        // A slot has text exactly when some code points at it, and only slots 0..45, 71..113 and
        // 151..188 are filled.
        bool hasText = quill::QTblErrorMessages[slot][0] != 0;
        EXPECT_EQ(hasText, used.count(static_cast<int32_t>(slot)) == 1) << slot;
        EXPECT_EQ(hasText, slot <= 45 || (slot >= 71 && slot <= 113) || (slot >= 151 && slot <= 188)) << slot;
    }
    // Codes of one line share one slot.
    EXPECT_EQ(quill::obErrorMessageIndex(33), quill::obErrorMessageIndex(2108));
    EXPECT_EQ(quill::obErrorMessageIndex(2092), quill::obErrorMessageIndex(2093));
}

TEST(QTblConstReservedWords, LookupByUpperCasedWord)
{
    // The argument is matched in any case against whole words. The result is the word's index in
    // QTblReservedWords, or -1 when there is no match, including for the empty string.
    EXPECT_EQ(quill::obFindReservedWord("select"), 180);
    EXPECT_EQ(quill::obFindReservedWord("Select_1"), -1);
    EXPECT_EQ(quill::obFindReservedWord("ABSOLUTE"), 0);
    EXPECT_EQ(quill::obFindReservedWord("char_length"), 28);
    EXPECT_EQ(quill::obFindReservedWord("CHARACTER_LENGTH"), 29);
    // Words may hold characters other than letters, such as the hyphen in END-EXEC.
    EXPECT_EQ(quill::obFindReservedWord("end-exec"), 74);
    EXPECT_EQ(quill::obFindReservedWord("zone"), 230);
    EXPECT_EQ(quill::obFindReservedWord("Password"), 231);
    EXPECT_EQ(quill::obFindReservedWord("hex"), 271);
    EXPECT_EQ(quill::obFindReservedWord(""), -1);
    // Every word of the list is found in any case, and no longer word that begins with it.
    for (const char* word : quill::QTblReservedWords) {
        std::string lower(word);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int32_t id = quill::obFindReservedWord(lower);
        ASSERT_GE(id, 0) << word;
        EXPECT_STREQ(quill::QTblReservedWords[static_cast<size_t>(id)], word);
        EXPECT_EQ(quill::obFindReservedWord(std::string(word) + "#"), -1) << word;
    }
}
