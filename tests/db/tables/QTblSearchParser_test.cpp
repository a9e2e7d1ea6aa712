// Filter texts: what they compile to, how both evaluations combine the comparisons, and the
// compilation errors.
#include "db/tables/QTblSearchParser.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

using namespace quill;

namespace {

// A dataset of records whose fields are small integers (0 = NULL); a value buffer holds the
// value text. Comparisons are decided by integer value; like matches the text exactly.
class TFakeDataset : public TSearchParserHost {
public:
    // A field's number is its index here, and each record vector follows this order; in the
    // agreement test, field 0 carries the record's own number rather than a status.
    std::vector<std::string> Fields {"status", "a", "b", "c", "notes", "es", "name", "flag", "x"};
    std::vector<std::vector<int>> Records;
    // Tests read at(0) for the first comparison's value text and back() for the latest one, so
    // entries must be appended in the order the parser hands them over.
    std::vector<std::string> Prepared; // every value text handed over, "<none>" for none

    // Names are matched with SameText by a linear scan, and the first hit wins; an unknown name
    // throws the exact message that CompilationErrors expects verbatim.
    int32_t SearchFieldNo(const std::string& name) override
    {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (platform::SameText(Fields[i], name))
                return static_cast<int32_t>(i);
        throw platform::Exception("Error in TQuillDataManager.InternalGetFieldNo - field \"" + name + "\" not found!");
    }
    void PrepareValueBuffer(TSearchOperation& operation, const std::string* text) override
    {
        Prepared.push_back(text ? *text : "<none>");
        // Two value-initialized iterators form an empty range, so the null case assigns nothing.
        operation.Value.assign(
            text ? text->begin() : std::string::const_iterator(), text ? text->end() : std::string::const_iterator());
        uint8_t& op = operation.Operator;
        if (op == sopIsNull)
            op = sopEqual;
        else if (op == sopIsNotNull)
            op = sopNotEqual;
    }
    int32_t SearchRecordCount() override { return static_cast<int32_t>(Records.size()); }
    // std::stoi parses only the leading integer, so "-1,5" compares as -1 and "2,25" as 2; an
    // empty value compares against 0, the NULL marker.
    bool Matches(const TSearchOperation& operation, const std::vector<int>& record)
    {
        const int field = record[static_cast<size_t>(operation.FieldNo)];
        const std::string text(operation.Value.begin(), operation.Value.end());
        const int value = text.empty() ? 0 : std::stoi(text);
        switch (operation.Operator) {
        case sopEqual: return field == value;
        case sopNotEqual: return field != value;
        case sopLess: return field < value;
        case sopGreater: return field > value;
        case sopLessEqual: return field <= value;
        case sopGreaterEqual: return field >= value;
        // Any other operator, the like ones included, yields false here.
        default: return false;
        }
    }
    // Bits are only ever set, never cleared; a non-matching record keeps whatever its bit held
    // when flags was passed in. The second argument is ignored.
    void MarkMatchingRecords(const TSearchOperation& operation, uint8_t, TBitsArray& flags) override
    {
        for (size_t r = 0; r < Records.size(); ++r)
            if (Matches(operation, Records[r]))
                flags.SetItem(static_cast<int32_t>(r), 1);
    }
    // The first byte behind record is taken as an index into Records; this is why the tests pass
    // the address of a uint8_t holding the record number.
    bool RecordMatchesOperation(const TSearchOperation& operation, uint8_t, const uint8_t* record, int32_t) override
    {
        return Matches(operation, Records[static_cast<size_t>(record[0])]);
    }
};

std::string Kinds(const TSearchParser& parser)
{
    static const char* names[] = {"cmp", "not", "and", "or", "(", ")"};
    std::string out;
    for (int32_t i = 0; i < parser.OperationCount(); ++i)
        out += std::string(i ? " " : "") + names[parser.Operation(i).Kind];
    return out;
}

// Returns the thrown message, or "<compiled>" when SetExpression succeeds; on failure it also
// checks that no partial operation list is left behind.
std::string CompileError(const std::string& text, uint8_t options = 0)
{
    TFakeDataset dataset;
    TSearchParser parser(&dataset);
    parser.SetFilterOptions(options);
    try {
        parser.SetExpression(text);
    } catch (const platform::Exception& e) {
        EXPECT_EQ(parser.OperationCount(), 0) << text;
        return e.Message();
    }
    return "<compiled>";
}

TEST(TSearchParser, CompiledOperations)
{
    struct TCase {
        const char* Text;
        const char* Kinds;
        const char* Field; // of the first comparison
        uint8_t Operator;
        const char* Value;
    };
    const TCase cases[] = {
        {"status<2", "cmp", "status", sopLess, "2"},
        {"a = 1 or b = 2 and c = 3", "cmp or cmp and cmp", "a", sopEqual, "1"},
        {"(a = 1)", "cmp", "a", sopEqual, "1"},
        {"(a = 1 or b = 2) and c = 3", "( cmp or cmp ) and cmp", "a", sopEqual, "1"},
        {"notes = 1", "cmp", "notes", sopEqual, "1"},
        {"not es = 1", "not cmp", "es", sopEqual, "1"},
        {"a isnull", "cmp", "a", sopEqual, "<none>"},
        {"a is not null", "cmp", "a", sopNotEqual, "<none>"},
        {"[ name ] = 'O''Brien'", "cmp", "name", sopEqual, "O'Brien"},
        {"name = \"Sm*\"", "cmp", "name", sopEqual, "Sm"},
        {"name = ''", "cmp", "name", sopEqual, "<none>"},
        {"name LIKE 'A%'", "cmp", "name", sopLike, "A%"},
        {"name not like 'A%'", "cmp", "name", sopNotLike, "A%"},
        {"flag = TRUE", "cmp", "flag", sopEqual, "true"},
        {"flag <> false", "cmp", "flag", sopNotEqual, "false"},
        {"x >= -1.5", "cmp", "x", sopGreaterEqual, "-1,5"},
        {"x <= 2,25", "cmp", "x", sopLessEqual, "2,25"},
        {"a = 1)", "cmp", "a", sopEqual, "1"},
        {"a = 1  ", "cmp", "a", sopEqual, "1"},
        {"a = 1 \t\r\n", "cmp", "a", sopEqual, "1"},
    };
    // The expected "-1,5" for "x >= -1.5" depends on this comma separator being in effect when the
    // expression is compiled.
    platform::FormatSettings().DecimalSeparator = ',';
    for (const TCase& c : cases) {
        TFakeDataset dataset;
        TSearchParser parser(&dataset);
        parser.SetExpression(c.Text);
        EXPECT_EQ(Kinds(parser), c.Kinds) << c.Text;
        // A leading "not" or "(" puts the first comparison at index 1; no case here starts with
        // two such operations.
        const int32_t first = parser.Operation(0).Kind == sokComparison ? 0 : 1;
        EXPECT_EQ(parser.Operation(first).FieldName, c.Field) << c.Text;
        EXPECT_EQ(parser.Operation(first).Operator, c.Operator) << c.Text;
        EXPECT_EQ(dataset.Prepared.at(0), c.Value) << c.Text;
    }
}

// By default, a trailing star marks the comparison as partial. With sfoNoPartialCompare the star
// stays in the value, Partial is 0, and an empty string is handed over as "" rather than as no
// text.
TEST(TSearchParser, StringValuesComparePartiallyUnlessTheOptionsSayOtherwise)
{
    TFakeDataset dataset;
    TSearchParser parser(&dataset);
    parser.SetExpression("name = 'Sm*'");
    EXPECT_EQ(parser.Operation(0).Partial, 1);
    parser.SetFilterOptions(sfoNoPartialCompare);
    parser.SetExpression("name = 'Sm*'");
    EXPECT_EQ(parser.Operation(0).Partial, 0);
    EXPECT_EQ(dataset.Prepared.back(), "Sm*");
    parser.SetExpression("name = ''");
    EXPECT_EQ(parser.Operation(0).Operator, sopEqual);
    EXPECT_EQ(dataset.Prepared.back(), "");
}

TEST(TSearchParser, CompilationErrors)
{
    // Messages are compared character for character, including their double blanks and odd
    // wording.
    const std::pair<const char*, const char*> cases[] = {
        {"(a = 1", "Closing bracket \")\" expected, but \"\" found"},
        {"[name = 1", "Closing square bracket \"]\" expected, but not found in \"name = 1\""},
        {"[  ] = 1", "Invalid field name \"  \""},
        {"a ~ 1", "Operator expected, but \" ~ 1\"  found"},
        {"name = 'abc", "Unterminated string abc'abc"},
        {"flag = tru", "Unexpected meet of \"tru\"  found"},
        {"flag = yes", "Number expected, but \"yes\"  found"},
        {"a = 1 ))", "End of line expected, but \"))\" found"},
        // Trailing blanks are ignored, and one last character right after the expression; a
        // character after blanks is not.
        {"status<2 x", "End of line expected, but \"x\" found"},
        {"status<2   a", "End of line expected, but \"a\" found"},
        {"a = 1 )", "End of line expected, but \")\" found"},
        {"a = 1 ornament = 2", "End of line expected, but \"ornament = 2\" found"},
        {"nofield = 1", "Error in TQuillDataManager.InternalGetFieldNo - field \"nofield\" not found!"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(CompileError(text), message) << text;
}

TEST(TSearchParser, BothEvaluationsAgreeOnEveryRecord)
{
    TFakeDataset dataset;
    // Records over a, b, c in {0, 1}; field 0 holds the record's number for EvaluateRecord.
    std::vector<std::vector<int>> all;
    // The bits of r give a (bit 0), b (bit 1) and c (bit 2); for example r = 6 gives a = 0, b = 1,
    // c = 1. Field 0 holds r so that EvaluateRecord can find the record.
    for (int r = 0; r < 8; ++r)
        all.push_back({r, r & 1, (r >> 1) & 1, (r >> 2) & 1, 0, 0, 0, 0, 0});
    const std::pair<const char*, std::function<bool(int, int, int)>> cases[] = {
        {"a = 1 or b = 1 and c = 1", [](int a, int b, int c) { return a || (b && c); }},
        {"(a = 1 or b = 1) and c = 1", [](int a, int b, int c) { return (a || b) && c; }},
        {"not (a = 1 and not b = 1) or c = 0", [](int a, int b, int c) { return !(a && !b) || !c; }},
        {"not not a = 1", [](int a, int, int) { return a != 0; }},
        {"(((a = 1)))", [](int a, int, int) { return a != 0; }},
        {"a=1 or b=1 or c=1 or a=0 and b=0 and c=0 or (a=1 and (b=0 or (c=1 and a=1)))",
            [](int, int, int) { return true; }},
    };
    for (const auto& [text, expected] : cases) {
        TSearchParser parser(&dataset);
        parser.SetExpression(text);
        // One parser over a table that grows and shrinks between passes: every level of the
        // evaluation has the table's size of that pass.
        for (const int records : {8, 3, 8}) {
            dataset.Records.assign(all.begin(), all.begin() + records);
            // Parse is rerun on the same compiled parser for each pass; the Result size must
            // follow the table each time.
            parser.Parse();
            // ASSERT ends this case at the first size mismatch, because indexing past a shorter
            // Result would read bits outside the table.
            ASSERT_EQ(parser.Result().Count(), records) << text;
            for (int r = 0; r < records; ++r) {
                const bool want = expected(r & 1, (r >> 1) & 1, (r >> 2) & 1);
                const uint8_t record = static_cast<uint8_t>(r);
                EXPECT_EQ(parser.Result().GetItem(r) != 0, want) << text << " record " << r << " of " << records;
                // The byte passed as the record is r, which TFakeDataset maps back to Records[r].
                EXPECT_EQ(parser.EvaluateRecord(&record, static_cast<int32_t>(record)), want) << text << " record " << r;
            }
        }
    }
}

// NOT and brackets nest a thousand levels deep, in the compilation and in both evaluations; a
// deeper text is refused where its nesting goes too deep, however deep it is.
TEST(TSearchParser, NestingIsBoundedAtAThousandLevels)
{
    // Produces depth copies of open, then "a = 1", then depth copies of close.
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "a = 1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct TCase {
        std::string Text;
        bool Matches; // record a = 1
    };
    // The record has a = 1 and b = 0. So 1000 NOTs (an even number) match and 999 NOTs do not.
    // "not (" counts twice per repeat, so 500 repeats reach 1000 levels. Every "b = 0 and" holds.
    const TCase accepted[] = {
        {nested(1000, "(", ")"), true},
        {nested(1000, "not ", ""), true},
        {nested(999, "not ", ""), false},
        {nested(500, "not (", ")"), true},
        {nested(999, "(b = 0 and ", ")"), true},
    };
    TFakeDataset dataset;
    dataset.Records = {{0, 1, 0, 0, 0, 0, 0, 0, 0}};
    for (const TCase& c : accepted) {
        TSearchParser parser(&dataset);
        parser.SetExpression(c.Text);
        parser.Parse();
        EXPECT_EQ(parser.Result().GetItem(0) != 0, c.Matches) << c.Text.substr(0, 20);
        const uint8_t record = 0;
        EXPECT_EQ(parser.EvaluateRecord(&record, static_cast<int32_t>(record)), c.Matches) << c.Text.substr(0, 20);
    }
    // Positions are 1-based and name the start of the first excess level. For example, "not " is 4
    // characters, so the 1001st NOT starts at 4 × 1000 + 1 = 4001. "a = 1 or " is 9 characters and
    // each " ( " is 3, so the 1001st bracket sits at 9 + 3000 + 2 = 3011. A depth of 100000 still
    // reports 1001.
    const std::pair<std::string, const char*> refused[] = {
        {nested(1001, "(", ")"), "at position 1001"},
        {nested(100000, "(", ")"), "at position 1001"},
        {nested(1001, "not ", ""), "at position 4001"},
        {"a = 1 or " + nested(1001, " ( ", ")"), "at position 3011"},
    };
    for (const auto& [text, where] : refused)
        EXPECT_EQ(CompileError(text),
            std::string("Expression nested too deeply (more than 1000 levels) ") + where) << text.substr(0, 20);
}

TEST(TSearchParser, BlankExpression)
{
    TFakeDataset dataset;
    TSearchParser parser(&dataset);
    // A blank text compiles to an empty operation list without throwing; the error comes only from
    // Parse.
    parser.SetExpression("   ");
    EXPECT_EQ(parser.OperationCount(), 0);
    try {
        parser.Parse();
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "TSearchParser.Parse - Expression is blank.");
    }
}

} // namespace
