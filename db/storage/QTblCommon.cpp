/*
 * Maps between the engine's SQL vocabulary and its codes: SQL type names to field type codes,
 * field type codes to the names used in conversion messages, and operator codes to their SQL
 * texts. All three lookups read only constant tables and keep no state, so they can be called at
 * any time. obSQLTypeToFieldType searches SQLFieldTypes row by row, obFieldTypeName is a plain
 * switch, and obOperatorName indexes a table that is built at compile time.
 */
#include "db/storage/QTblCommon.h"

#include "platform/rtl/Text.h"

#include <string>

namespace quill {

// clang-format off
const std::array<TSQLFieldType, 19> SQLFieldTypes = {{
    {14, "AUTOINC", "AutoInc"},
    {3, "INTEGER", "Integer"},
    {1, "STRING", "String"},
    {24, "WIDESTRING", "Wide String"},
    {9, "DATE", "Date"},
    {10, "TIME", "Time"},
    {11, "DATETIME", "DateTime"},
    {7, "CURRENCY", "Currency"},
    {5, "LOGICAL", "Logical"},
    {16, "MEMO", "Memo"},
    {18, "FMTMEMO", "Formatted Memo"},
    {17, "GRAPHIC", "Graphic"},
    {15, "BLOB", "BLOB"},
    {2, "SMALLINT", "Small Integer"},
    {4, "WORD", "Word"},
    {6, "FLOAT", "Float"},
    {8, "BCD", "BCD"},
    {12, "BYTES", "Bytes"},
    {25, "LARGEINT", "Large Integer"},
}};
// clang-format on

uint8_t obSQLTypeToFieldType(std::string_view name)
{
    // Upper-casing first makes the match case-blind: "varchar" becomes "VARCHAR", is folded to
    // "STRING" and gives code 1.
    std::string upper = platform::UpperCase(name);
    if (upper == "BOOLEAN")
        upper = "LOGICAL";
    else if (upper == "CHAR" || upper == "VARCHAR" || upper == "VARCHAR2")
        upper = "STRING";
    // Linear search in table order; the first row whose SQL name matches wins. 0 is returned for
    // no match, and no row uses 0 as its code.
    for (const TSQLFieldType& row : SQLFieldTypes) {
        if (upper == row.SQLName)
            return row.FieldType;
    }
    return 0;
}

// Only some codes have a message name here. Codes that do appear in SQLFieldTypes, such as 8
// (BCD), 12 and 15 to 18, still fall through to "unknown". Code 5 is named "Boolean" here and
// "Logical" in the table.
const char* obFieldTypeName(int32_t fieldType)
{
    switch (fieldType) {
    case 1:
        return "String";
    case 2:
        return "SmallInt";
    case 3:
        return "Integer";
    case 4:
        return "Word";
    case 5:
        return "Boolean";
    case 6:
        return "Float";
    case 7:
        return "Currency";
    case 9:
        return "Date";
    case 10:
        return "Time";
    case 11:
        return "DateTime";
    case 14:
        return "AutoInc";
    case 24:
        return "WideString";
    case 25:
        return "LargeInt";
    default:
        return "unknown";
    }
}

namespace {

// Operator texts by code; codes without a text hold nullptr.
constexpr std::array<const char*, 74> MakeOperatorNames()
{
    // The array is value-initialized, so every slot not assigned below holds nullptr, which
    // obOperatorName turns into "unknown". Its size of 74 must stay above the highest code that is
    // assigned (73).
    std::array<const char*, 74> names {};
    names[1] = "=";
    names[2] = "<>";
    names[3] = ">";
    names[4] = "<";
    names[5] = ">=";
    names[6] = "<=";
    names[7] = "NOT";
    names[8] = "AND";
    names[9] = "OR";
    names[14] = "LIKE";
    names[15] = "NOT LIKE";
    names[16] = "ISNULL";
    names[17] = "IS NULL";
    names[18] = "IS NOT NULL";
    names[21] = "+";
    names[22] = "-";
    names[23] = "*";
    names[24] = "/";
    names[26] = "||";
    names[27] = "UPPER";
    names[28] = "LOWER";
    names[29] = "TRIM";
    names[30] = "LTRIM";
    names[31] = "RTRIM";
    names[35] = "SUM";
    names[36] = "AVG";
    names[37] = "MIN";
    names[38] = "MAX";
    names[39] = "COUNT";
    names[40] = "COUNT(*)";
    names[46] = "YEAR";
    names[47] = "QUARTER";
    names[48] = "MONTH";
    names[49] = "DAY";
    names[50] = "WEEKDAY";
    names[51] = "DAYOFWEEK";
    names[52] = "DAYNAME";
    names[53] = "MONTHNAME";
    names[54] = "HOUR";
    names[55] = "MINUTE";
    names[56] = "SECOND";
    names[57] = "MSECOND";
    names[58] = "ABS";
    names[59] = "CEILING";
    names[60] = "FLOOR";
    names[61] = "MOD";
    names[62] = "POWER";
    names[63] = "RANDOM";
    names[64] = "ROUND";
    names[65] = "SIGN";
    names[66] = "TRUNCATE";
    names[70] = "SHL";
    names[71] = "SHR";
    names[72] = "XOR";
    names[73] = "HEX";
    return names;
}

// Being constexpr, the table is constant-initialized and is filled before any dynamic
// initialization that might call obOperatorName.
constexpr std::array<const char*, 74> OperatorNames = MakeOperatorNames();

} // namespace

const char* obOperatorName(int32_t operatorCode)
{
    // The range check comes before indexing, so negative codes and codes of 74 or more return
    // "unknown" and nothing outside the array is read.
    if (operatorCode < 0 || operatorCode >= static_cast<int32_t>(OperatorNames.size()))
        return "unknown";
    const char* name = OperatorNames[static_cast<size_t>(operatorCode)];
    // Codes inside the range that have no text, such as 10 or 25, hold nullptr and give "unknown".
    return name ? name : "unknown";
}

} // namespace quill
