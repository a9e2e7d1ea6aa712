/*
 * Checks the name lookups from QTblCommon: SQL type names to numeric field types, field types to
 * display names, and operator codes to SQL text, including what unknown input returns.
 */
#include "db/storage/QTblCommon.h"

#include <gtest/gtest.h>

#include <string>

TEST(QTblCommonNames, SQLTypeNamesToFieldTypes)
{
    struct Case {
        const char* name;
        int expected;
    };
    // Matching ignores letter case but not padding: "STRING " with a trailing space, the empty
    // name and names not in the table give 0.
    const Case cases[] = {
        {"varchar", 1},
        {"VARCHAR2", 1},
        {"Char", 1},
        {"String", 1},
        {"Boolean", 5},
        {"logical", 5},
        {"AutoInc", 14},
        {"largeint", 25},
        {"BYTES", 12},
        {"BCD", 8},
        {"FmtMemo", 18},
        {"WideString", 24},
        {"DOUBLE", 0},
        {"INT", 0},
        {"", 0},
        {"STRING ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quill::obSQLTypeToFieldType(c.name), c.expected) << c.name;
    // Every row is found by its own SQL name.
    for (const quill::TSQLFieldType& row : quill::SQLFieldTypes)
        EXPECT_EQ(quill::obSQLTypeToFieldType(row.SQLName), row.FieldType) << row.SQLName;
    EXPECT_STREQ(quill::SQLFieldTypes[3].DisplayName, "Wide String");
}

TEST(QTblCommonNames, FieldTypeAndOperatorNames)
{
    EXPECT_STREQ(quill::obFieldTypeName(1), "String");
    EXPECT_STREQ(quill::obFieldTypeName(2), "SmallInt");
    EXPECT_STREQ(quill::obFieldTypeName(11), "DateTime");
    EXPECT_STREQ(quill::obFieldTypeName(25), "LargeInt");
    // Codes with no name, and negative codes, give "unknown" and not null.
    EXPECT_STREQ(quill::obFieldTypeName(8), "unknown");
    EXPECT_STREQ(quill::obFieldTypeName(15), "unknown");
    EXPECT_STREQ(quill::obFieldTypeName(-1), "unknown");

    EXPECT_STREQ(quill::obOperatorName(1), "=");
    EXPECT_STREQ(quill::obOperatorName(15), "NOT LIKE");
    EXPECT_STREQ(quill::obOperatorName(40), "COUNT(*)");
    EXPECT_STREQ(quill::obOperatorName(73), "HEX");
    // Gaps inside the operator numbering and codes outside its range all give "unknown".
    for (int code : {0, 10, 13, 19, 20, 25, 32, 34, 41, 45, 67, 69, 74, 1000, -5})
        EXPECT_STREQ(quill::obOperatorName(code), "unknown") << code;
}
