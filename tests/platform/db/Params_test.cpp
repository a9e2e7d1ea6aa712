/*
 * Tests parameter lists and the field and index definitions they use. TParams::ParseSQL finds
 * named parameters in SQL and replaces them with "?". Each TParam takes its type from the values
 * set on it. Lists copy values between each other by parameter name. TFieldDefs and TIndexDefs are
 * looked up by name regardless of case, and copies of them belong to their new list. Each test
 * builds its own lists.
 */
#include "MemDataSet.h"

#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

TEST(ParamsParseSQL, FindsTheNamesOutsideLiteralsAndComments)
{
    TParams params;
    // Names are skipped inside line comments, block comments, quoted literals and bracketed
    // identifiers. A name may hold non-ASCII letters, and a name in double quotes may hold a
    // space.
    const std::string sql = "SELECT * FROM T WHERE A = :A AND B = :Zünd_2 -- :comment\n"
                            "AND C = ':no' AND [D:x] = \"x:y\" /* :block */ AND E = :a AND F = :\"my name\""
                            " AND G::date";
    const std::string parsed = params.ParseSQL(sql, true);
    // The text has five markers that ParseSQL replaces with "?", but only three parameters. The
    // ":a" repeats ":A" in another case, so it adds no parameter.
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params[0].Name(), "A");
    EXPECT_EQ(params[1].Name(), "Zünd_2");
    EXPECT_EQ(params[2].Name(), "my name");
    EXPECT_EQ(params[0].ParamType(), ptInput);
    // Each doubled colon comes out as a single colon and never starts a name. So "G::date" becomes
    // "G:date", not a parameter.
    EXPECT_EQ(parsed,
        "SELECT * FROM T WHERE A = ? AND B = ? -- :comment\n"
        "AND C = ':no' AND [D:x] = \"x:y\" /* :block */ AND E = ? AND F = ? AND G:date");
    TParams untouched;
    // With the flag false, the text is still parsed but no parameters are added to the list.
    untouched.ParseSQL(sql, false);
    EXPECT_EQ(untouched.Count(), 0);
}

TEST(ParamsValues, TypesFollowTheValues)
{
    TParams params;
    TParam& p = params.CreateParam(ftUnknown, "P", ptInput);
    // A parameter created with ftUnknown and no value is null and not bound. The first SetValue
    // both binds it and gives it a type.
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(p.Bound());
    p.SetValue(Variant(2.5));
    EXPECT_EQ(p.DataType(), ftFloat);
    EXPECT_TRUE(p.Bound());
    p.SetAsInteger(7);
    EXPECT_EQ(p.DataType(), ftInteger);
    EXPECT_EQ(p.AsString(), "7");
    // The two-byte blob holds a zero byte and comes back with both bytes, so the blob is not cut
    // at the zero.
    p.SetAsBlob(std::string("\x00\x01", 2));
    EXPECT_EQ(p.DataType(), ftBlob);
    EXPECT_EQ(p.AsBlob(), std::string("\x00\x01", 2));
    p.SetAsWideString(u"Ωx");
    EXPECT_EQ(p.AsString(), "Ωx");
    EXPECT_EQ(p.AsWideString(), u"Ωx");
    p.SetAsDate(EncodeDate(2021, 5, 6));
    EXPECT_EQ(p.DataType(), ftDate);
    EXPECT_DOUBLE_EQ(p.AsDateTime(), EncodeDate(2021, 5, 6));
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    // After Clear, the parameter is null and reads as 0.
    EXPECT_EQ(p.AsInteger(), 0);

    // Lookup by name ignores case and returns the stored parameter itself.
    EXPECT_EQ(&params.ParamByName("p"), &p);
    try {
        params.ParamByName("Q");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'Q' not found");
    }

    // New lists keep the values of equally named parameters.
    TParams next;
    next.ParseSQL("select :P, :R", true);
    p.SetAsString("kept");
    // AssignValues copies the value and the type from the parameter of the same name, so "P" gets
    // "kept" as ftString. "R" has no match and stays null.
    next.AssignValues(params);
    EXPECT_EQ(next[0].AsString(), "kept");
    EXPECT_EQ(next[0].DataType(), ftString);
    EXPECT_TRUE(next[1].IsNull());
    TParams copy;
    copy.Assign(next);
    // IsEqual compares the values, so changing one copied parameter makes the lists differ.
    EXPECT_TRUE(copy.IsEqual(next));
    copy[1].SetAsInteger(1);
    EXPECT_FALSE(copy.IsEqual(next));
}

// A new value sets the parameter's type, unless the type holds it as it is; NULL keeps it.
TEST(ParamsValues, ANewValueSetsTheType)
{
    struct Case {
        const char* What;
        std::function<void(TParam&)> First;
        Variant Value;
        TFieldType Expected;
    };
    // The type widens only when the value does not fit: 5000000000 needs ftLargeint, 70000 is
    // beyond a SmallInt and -1 is beyond a Word. A value that fits keeps the narrower or more
    // specific type, as with Memo and Date. Otherwise the value's own type wins, so Float becomes
    // ftInteger for 3.
    const Case cases[] = {
        {"Integer, then a 64-bit value", [](TParam& p) { p.SetAsInteger(1); }, Variant(5000000000LL), ftLargeint},
        {"Integer, then an integer", [](TParam& p) { p.SetAsInteger(1); }, Variant(7), ftInteger},
        {"SmallInt, then one beyond it", [](TParam& p) { p.SetAsSmallInt(1); }, Variant(70000), ftInteger},
        {"SmallInt, then one it holds", [](TParam& p) { p.SetAsSmallInt(1); }, Variant(-3), ftSmallint},
        {"Word, then a negative one", [](TParam& p) { p.SetAsWord(1); }, Variant(-1), ftInteger},
        {"LargeInt, then an integer", [](TParam& p) { p.SetAsLargeInt(1); }, Variant(7), ftLargeint},
        {"Integer, then a float", [](TParam& p) { p.SetAsInteger(1); }, Variant(2.5), ftFloat},
        {"Integer, then a text", [](TParam& p) { p.SetAsInteger(1); }, Variant("x"), ftString},
        {"Float, then an integer", [](TParam& p) { p.SetAsFloat(1); }, Variant(3), ftInteger},
        {"Currency, then a float", [](TParam& p) { p.SetAsCurrency(1); }, Variant(2.5), ftFloat},
        {"Date, then a date", [](TParam& p) { p.SetAsDate(EncodeDate(2021, 5, 6)); },
            Variant::FromDateTime(EncodeDate(2022, 1, 2)), ftDate},
        {"Memo, then a text", [](TParam& p) { p.SetAsMemo("m"); }, Variant("n"), ftMemo},
        {"String, then a Boolean", [](TParam& p) { p.SetAsString("s"); }, Variant(true), ftBoolean},
        {"Integer, then NULL", [](TParam& p) { p.SetAsInteger(1); }, Variant::Null(), ftInteger},
    };
    for (const Case& c : cases) {
        // Each case starts from a new list, so no type carries over from the previous case.
        TParams params;
        TParam& p = params.CreateParam(ftUnknown, "P", ptInput);
        c.First(p);
        p.SetValue(c.Value);
        EXPECT_EQ(p.DataType(), c.Expected) << c.What;
    }
}

TEST(ParamsValues, TakeFieldValues)
{
    dbtest::TMemDataSet ds;
    ds.AddTableField("PAKEY", ftInteger);
    ds.AddTableField("NAME", ftString, 10);
    ds.Open();
    ds.AppendRecord({17, Null()});
    TParams params;
    TParam& p = params.AddParam("x");
    // AssignField takes the field's name, type and value, so "x" becomes "PAKEY".
    p.AssignField(ds.FieldByName("PAKEY"));
    EXPECT_EQ(p.Name(), "PAKEY");
    EXPECT_EQ(p.DataType(), ftInteger);
    EXPECT_EQ(p.AsInteger(), 17);
    // The field's type is still taken even though its value is null.
    p.AssignFieldValue(ds.FieldByName("NAME"), ds.FieldByName("NAME").AsVariant());
    EXPECT_EQ(p.DataType(), ftString);
    EXPECT_TRUE(p.IsNull());
}

TEST(Definitions, FieldAndIndexDefinitions)
{
    TFieldDefs defs;
    defs.Add("ID", ftAutoInc);
    defs.Add("Name", ftString, 40, true);
    EXPECT_EQ(defs.Count(), 2);
    // FieldNo counts from 1, so the second definition has FieldNo 2.
    EXPECT_EQ(defs[1].FieldNo(), 2);
    EXPECT_EQ(defs.IndexOf("name"), 1);
    EXPECT_EQ(defs.Find("NAME").Size(), 40);
    EXPECT_TRUE(defs[1].Required());
    EXPECT_THROW(defs.Find("nope"), EDatabaseError);
    // Index 2 is past the two definitions. That throws EListError, not the name-lookup error.
    EXPECT_THROW(defs[2], EListError);
    TFieldDefs copy;
    copy.Assign(defs);
    EXPECT_EQ(copy[1].Name(), "Name");
    // Copied definitions belong to the copy, not to the list they came from.
    EXPECT_EQ(copy[1].Collection(), &copy);
    copy.Delete(0);
    EXPECT_EQ(copy.Count(), 1);

    TIndexDefs indexes;
    TIndexDef& key = indexes.Add("PK", "ID", {ixPrimary, ixUnique});
    key.SetDescFields("ID");
    indexes.Add("ByName", "NAME;ID", {ixCaseInsensitive});
    EXPECT_EQ(indexes.Find("byname").Fields(), "NAME;ID");
    // The option set {ixPrimary, ixUnique} gives the bits 3, and FromBits(8) gives back
    // {ixCaseInsensitive} alone.
    EXPECT_EQ(key.Options().Bits(), 3u);
    EXPECT_TRUE(indexes[1].Options().Contains(ixCaseInsensitive));
    EXPECT_EQ(TIndexOptions::FromBits(8), TIndexOptions {ixCaseInsensitive});
    EXPECT_EQ(indexes.IndexOf("nope"), -1);
    EXPECT_THROW(indexes.Find("nope"), EDatabaseError);
    dbtest::TMemDataSet ds;
    ds.IndexDefs().Assign(indexes);
    // Only "PK" carries ixUnique. An empty option set selects both indexes.
    EXPECT_EQ(ds.PSGetIndexDefs({ixUnique})->Count(), 1);
    EXPECT_EQ(ds.PSGetIndexDefs({})->Count(), 2);
    TIndexDefs copied;
    copied.Assign(indexes);
    // Assign carries each index's descending fields and its position over to the copy.
    EXPECT_EQ(copied[0].DescFields(), "ID");
    EXPECT_EQ(copied[1].Index(), 1);
}
