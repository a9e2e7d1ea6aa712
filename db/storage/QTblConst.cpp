/*
 * Holds the engine's error message formats, a table that maps native error codes to those formats,
 * and the list of reserved SQL words, together with the lookups over them. A native code becomes a
 * message in three steps: obErrorMessageIndex finds the code's format index, BuildMessage fills in
 * the format and adds an optional component prefix, and NativeErrorSuffix appends the zero-padded
 * code. QTblException runs these steps when it is constructed. Reserved words are found through a
 * hash table that TReservedWordIds builds once, on the first call to obFindReservedWord.
 */
#include "db/storage/QTblConst.h"

#include "platform/rtl/Text.h"

#include <algorithm>

namespace quill {

// clang-format off
const std::array<const char*, 193> QTblErrorMessages = {
    /*   0 */ "Unknown error",
    /*   1 */ "Missing right parenthesis at line %d, column %d",
    /*   2 */ "Unexpected symbol ')' found at line %d, column %d",
    /*   3 */ "Unterminated string at line %d, column %d",
    /*   4 */ "Cannot open table '%s'. DatabaseName = %s, DatabaseFileName = %s, InMemory = %d.",
    /*   5 */ "Cannot set filter '%s' on table '%s'. DatabaseName = %s, DatabaseFileName = %s, InMemory = %d.",
    /*   6 */ "Different Length of arrays. Length1 = %d, Length2 = %d.",
    /*   7 */ "Table is not opened, table name = '%s'.",
    /*   8 */ "Record buffer is nil. Table name = '%s'.",
    /*   9 */ "Invalid field number. Table name = '%s', FieldNo = %d",
    /*  10 */ "Invalid field. Table name = '%s', FieldNo = %d",
    /*  11 */ "Field header is nil. Table name = '%s', i = %d",
    /*  12 */ "Field not found. Table name = '%s', Field name = '%s'",
    /*  13 */ "Invalid table name. Table name = '%s', alias = '%s', invalid table name = '%s'",
    /*  14 */ "Field link is invalid - AO = Dataset = nil. Table name = '%s', FieldNo = %d",
    /*  15 */ "Cannot read hidden field. Table name = '%s', FieldNo = %d",
    /*  16 */ "Cannot set index - result dataset does not exists.",
    /*  17 */ "Invalid field. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
    /*  18 */ "Array is empty. ItemCount = %d",
    /*  19 */ "Field is hidden. FieldName = '%s', DisplayName = '%s', j = %d",
    /*  20 */ "Invalid type cast.",
    /*  21 */ "Invalid type cast. Field1 = '%s', Field2 = '%s'.",
    /*  22 */ "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
    /*  23 */ "Invalid type - compare is not supported.",
    /*  24 */ "Invalid type - compare is not supported. Field1 = '%s', Field2 = '%s'.",
    /*  25 */ "Equal records in joins, while not EOF loop.",
    /*  26 */ "Distinct index not created. FTableName = '%s', FDistinctFields = '%s'.",
    /*  27 */ "Field '%s' not found",
    /*  28 */ "Ambiguous field reference to '%s'",
    /*  29 */ "Invalid union type = %d.",
    /*  30 */ "Invalid field name. Table name = '%s', field name = '%s', FieldCount = %d",
    /*  31 */ "Invalid numeric symbol '%s' at line %d, column %d",
    /*  32 */ "Filter expression should be Boolean. Filter type = %d",
    /*  33 */ "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'",
    /*  34 */ "Using Non-Aggregate expressions in queries with GROUP BY option is prohibited. Field name = '%s', FieldNo = %d",
    /*  35 */ "Query component supplied to Expression is nil",
    /*  36 */ "Sub-query returns no rows",
    /*  37 */ "Sub-query returns multiple rows",
    /*  38 */ "Not a float data type",
    /*  39 */ "Not a small integer data type",
    /*  40 */ "Not a large integer data type",
    /*  41 */ "Not a word data type",
    /*  42 */ "No correlated columns have been passed to correlated sub-query",
    /*  43 */ "No column was passed to IN sub-query",
    /*  44 */ "Argument expected for function '%s' at line %d, column %d",
    /*  45 */ "')' symbol expected, but '%s' found at line %d, column %d",
    /*  46 */ "",
    /*  47 */ "",
    /*  48 */ "",
    /*  49 */ "",
    /*  50 */ "",
    /*  51 */ "",
    /*  52 */ "",
    /*  53 */ "",
    /*  54 */ "",
    /*  55 */ "",
    /*  56 */ "",
    /*  57 */ "",
    /*  58 */ "",
    /*  59 */ "",
    /*  60 */ "",
    /*  61 */ "",
    /*  62 */ "",
    /*  63 */ "",
    /*  64 */ "",
    /*  65 */ "",
    /*  66 */ "",
    /*  67 */ "",
    /*  68 */ "",
    /*  69 */ "",
    /*  70 */ "",
    /*  71 */ "Types mismatches in SQL function %s: %d, %d",
    /*  72 */ "'(' symbol expected, but '%s' found at line %d, column %d",
    /*  73 */ "Argument expected in SQL function %s",
    /*  74 */ "FROM or ',' expected, but '%s' found at line %d, column %d",
    /*  75 */ "Error - no children in expression node",
    /*  76 */ "Token '%s' expected, but '%s' found at line %d, column %d",
    /*  77 */ "Blank SQL command",
    /*  78 */ "SQL token expected, but '%s' found at line %d, column %d",
    /*  79 */ "Unexpected token '%s' found at line %d, column %d",
    /*  80 */ "Unexpected end of SQL command found at line %d",
    /*  81 */ "Field name expected, but '%s' found at line %d, column %d",
    /*  82 */ "Field pseudonym expected, but '%s' found at line %d, column %d",
    /*  83 */ "Table name expected, but '%s' found at line %d, column %d",
    /*  84 */ "FROM expected, but '%s' found at line %d, column %d",
    /*  85 */ "Field list expected, but '%s' found at line %d, column %d",
    /*  86 */ "Boolean expression expected, but '%s' found at line %d, column %d",
    /*  87 */ "Sort specification expected, but '%s' found at line %d, column %d",
    /*  88 */ "Column '%s' from ORDER BY clause not found",
    /*  89 */ "Operator with code=%d is not supported",
    /*  90 */ "Circular datalinks are not allowed",
    /*  91 */ "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d",
    /*  92 */ "Node is not field",
    /*  93 */ "Cannot add index. Field '%s' not found",
    /*  94 */ "No cursor in query.",
    /*  95 */ "Search condition '%s' is not applicable",
    /*  96 */ "Cannot get expression value",
    /*  97 */ "Invalid session name '%s'",
    /*  98 */ "Cannot perform this operation on an active session",
    /*  99 */ "Cannot modify SessionName while AutoSessionName is enabled",
    /* 100 */ "Duplicate session name '%s'",
    /* 101 */ "Session name missing",
    /* 102 */ "QuillTable Engine is not initialized",
    /* 103 */ "Cannot enable AutoSessionName property with more than one session on a form or data-module",
    /* 104 */ "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
    /* 105 */ "Cannot perform this operation on an open database",
    /* 106 */ "Database name missing",
    /* 107 */ "Duplicate database name '%s'",
    /* 108 */ "Cannot perform this operation on a closed database",
    /* 109 */ "Database handle owned by a different session",
    /* 110 */ "Dataset not in edit or insert mode",
    /* 111 */ "Field '%s' is not indexed and cannot be modified",
    /* 112 */ "Database manager handle is nil",
    /* 113 */ "Error creating cursor handle. Try to use ExecSQL instead of Open method",
    /* 114 */ "",
    /* 115 */ "",
    /* 116 */ "",
    /* 117 */ "",
    /* 118 */ "",
    /* 119 */ "",
    /* 120 */ "",
    /* 121 */ "",
    /* 122 */ "",
    /* 123 */ "",
    /* 124 */ "",
    /* 125 */ "",
    /* 126 */ "",
    /* 127 */ "",
    /* 128 */ "",
    /* 129 */ "",
    /* 130 */ "",
    /* 131 */ "",
    /* 132 */ "",
    /* 133 */ "",
    /* 134 */ "",
    /* 135 */ "",
    /* 136 */ "",
    /* 137 */ "",
    /* 138 */ "",
    /* 139 */ "",
    /* 140 */ "",
    /* 141 */ "",
    /* 142 */ "",
    /* 143 */ "",
    /* 144 */ "",
    /* 145 */ "",
    /* 146 */ "",
    /* 147 */ "",
    /* 148 */ "",
    /* 149 */ "",
    /* 150 */ "",
    /* 151 */ "Internal engine error. Cannot create visible records list",
    /* 152 */ "Expression expected, but '%s' found at line %d, column %d",
    /* 153 */ "Integer expected, but '%s' found at line %d, column %d",
    /* 154 */ "Duplicate table pseudonym '%s'",
    /* 155 */ "Non-insert SQL command",
    /* 156 */ "'TABLE' or 'INDEX' keyword expected, but '%s' found at line %d, column %d",
    /* 157 */ "Field type expected, but '%s' found at line %d, column %d",
    /* 158 */ "Unknown field type '%s' at line %d, column %d",
    /* 159 */ "Decimal constant expected, but '%s' found at line %d, column %d",
    /* 160 */ "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
    /* 161 */ "Error creating table: '%s'",
    /* 162 */ "')' or ',' symbol expected, but '%s' found at line %d, column %d",
    /* 163 */ "Blob Compression Level value expected, but '%s' found at line %d, column %d",
    /* 164 */ "Unknown compress level: '%s' found at line %d, column %d",
    /* 165 */ "Error dropping table: '%s'",
    /* 166 */ "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d",
    /* 167 */ "New data type or NULL or NOT NULL keyword expected, but '%s' found at line %d, column %d",
    /* 168 */ "'PASSWORD' keyword expected (for NEW PASSWORD), but '%s' found at line %d, column %d",
    /* 169 */ "Error dropping column(s): '%s'",
    /* 170 */ "'INDEX' keyword expected, but '%s' found at line %d, column %d",
    /* 171 */ "index name expected, but '%s' found at line %d, column %d",
    /* 172 */ "'ON' keyword expected, but '%s' found at line %d, column %d",
    /* 173 */ "INTO keyword expected, but '%s' found at line %d, column %d",
    /* 174 */ "Insert from select is not supported yet",
    /* 175 */ "'SET' keyword expected, but '%s' found at line %d, column %d",
    /* 176 */ "Token '=' expected, but '%s' found at line %d, column %d",
    /* 177 */ "Not numeric argument in numeric operator '%s'",
    /* 178 */ "Can't convert data type from '%s' to '%s'",
    /* 179 */ "String argument expected for function '%s', but '%s' found at line %d, column %d",
    /* 180 */ "Not string argument in function '%s'",
    /* 181 */ "Not Integer data type",
    /* 182 */ "Not Boolean data type",
    /* 183 */ "Cannot convert an expression to specified type: '%s'",
    /* 184 */ "Cannot create table. Table '%s' already exists",
    /* 185 */ "Not DateTime data type",
    /* 186 */ "Const DateFormat string expected, but '%s' found at line %d, column %d",
    /* 187 */ "AM/PM word expected, but '%s' found",
    /* 188 */ "AutoInc uniqueness violation. Update or insert of duplicate AutoInc value (%d) failed ",
    /* 189 */ "",
    /* 190 */ "",
    /* 191 */ "",
    /* 192 */ "",
};

// Pairs of native error code and index into QTblErrorMessages, in three runs of codes: 0 to 86,
// 1001 to 1095 and 2000 to 2161. Many codes share one format, for example 1023 to 1031 all use
// format 79. Every index here is at most 188, so BuildMessage never indexes past the 193 formats.
// A code that is added needs a pair here, or it gets the "Unknown error" format.
const std::array<TQTblErrorCode, 344> QTblErrorCodes = {{
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
    {8, 8}, {9, 9}, {10, 10}, {11, 9}, {12, 11}, {13, 12}, {14, 13}, {15, 14},
    {16, 15}, {17, 16}, {18, 8}, {19, 8}, {20, 17}, {21, 17}, {22, 18}, {23, 6},
    {24, 19}, {25, 20}, {26, 21}, {27, 22}, {28, 23}, {29, 24}, {30, 25}, {31, 19},
    {32, 26}, {33, 27}, {34, 28}, {35, 6}, {36, 18}, {37, 18}, {38, 21}, {39, 24},
    {40, 29}, {41, 9}, {42, 9}, {43, 30}, {44, 31}, {45, 9}, {46, 17}, {47, 32},
    {48, 12}, {49, 33}, {50, 4}, {51, 20}, {52, 23}, {53, 34}, {54, 32}, {55, 35},
    {56, 36}, {57, 37}, {58, 35}, {59, 35}, {60, 38}, {61, 39}, {62, 40}, {63, 41},
    {64, 42}, {65, 43}, {66, 44}, {67, 45}, {68, 71}, {69, 72}, {70, 73}, {71, 72},
    {72, 45}, {73, 44}, {74, 72}, {75, 74}, {76, 75}, {77, 12}, {78, 72}, {79, 44},
    {80, 45}, {81, 76}, {82, 44}, {83, 44}, {84, 44}, {85, 76}, {86, 44}, {1001, 77},
    {1002, 77}, {1003, 78}, {1004, 77}, {1005, 78}, {1006, 79}, {1007, 79}, {1008, 80}, {1009, 81},
    {1010, 82}, {1011, 81}, {1012, 83}, {1013, 83}, {1014, 84}, {1015, 83}, {1016, 83}, {1017, 85},
    {1018, 82}, {1019, 83}, {1020, 83}, {1021, 81}, {1022, 81}, {1023, 79}, {1024, 76}, {1025, 79},
    {1026, 79}, {1027, 79}, {1028, 79}, {1029, 79}, {1030, 79}, {1031, 79}, {1032, 83}, {1033, 76},
    {1034, 79}, {1035, 81}, {1036, 81}, {1037, 86}, {1038, 86}, {1039, 80}, {1040, 86}, {1041, 86},
    {1042, 79}, {1043, 79}, {1044, 76}, {1045, 76}, {1046, 79}, {1047, 87}, {1048, 87}, {1049, 81},
    {1050, 79}, {1051, 88}, {1052, 27}, {1053, 89}, {1054, 28}, {1055, 28}, {1056, 90}, {1057, 28},
    {1058, 91}, {1059, 78}, {1060, 76}, {1061, 76}, {1062, 92}, {1063, 76}, {1064, 81}, {1065, 81},
    {1066, 81}, {1067, 93}, {1068, 94}, {1069, 95}, {1070, 96}, {1071, 32}, {1072, 97}, {1073, 98},
    {1074, 99}, {1075, 100}, {1076, 101}, {1077, 102}, {1078, 103}, {1079, 104}, {1080, 105}, {1081, 106},
    {1082, 107}, {1083, 108}, {1084, 109}, {1085, 110}, {1086, 111}, {1087, 112}, {1088, 113}, {1089, 151},
    {1090, 152}, {1091, 153}, {1092, 153}, {1093, 154}, {1094, 0}, {1095, 79}, {2000, 155}, {2001, 80}, {2002, 156},
    {2003, 83}, {2004, 72}, {2005, 81}, {2006, 157}, {2007, 158}, {2008, 72}, {2009, 159}, {2010, 45},
    {2011, 160}, {2012, 80}, {2013, 80}, {2014, 161}, {2015, 79}, {2016, 91}, {2017, 162}, {2018, 80},
    {2019, 163}, {2020, 164}, {2021, 162}, {2022, 80}, {2023, 159}, {2024, 162}, {2025, 80}, {2026, 159},
    {2027, 162}, {2028, 80}, {2029, 80}, {2030, 77}, {2031, 83}, {2032, 79}, {2033, 165}, {2034, 79},
    {2035, 156}, {2036, 80}, {2037, 77}, {2038, 83}, {2039, 77}, {2040, 166}, {2041, 166}, {2042, 80},
    {2043, 79}, {2044, 162}, {2045, 167}, {2046, 168}, {2047, 169}, {2048, 27}, {2049, 79}, {2050, 79},
    {2051, 77}, {2052, 170}, {2053, 171}, {2054, 172}, {2055, 83}, {2056, 72}, {2057, 81}, {2058, 80},
    {2059, 91}, {2060, 80}, {2061, 79}, {2062, 79}, {2063, 80}, {2064, 76}, {2065, 80}, {2066, 91},
    {2067, 79}, {2068, 79}, {2069, 79}, {2070, 77}, {2071, 173}, {2072, 83}, {2073, 80}, {2074, 162},
    {2075, 80}, {2076, 80}, {2077, 72}, {2078, 174}, {2079, 80}, {2080, 91}, {2081, 79}, {2082, 77},
    {2083, 83}, {2084, 91}, {2085, 175}, {2086, 176}, {2087, 80}, {2088, 76}, {2089, 177}, {2090, 177},
    {2091, 177}, {2092, 178}, {2093, 178}, {2094, 72}, {2095, 45}, {2096, 179}, {2097, 180}, {2098, 180},
    {2099, 180}, {2100, 180}, {2101, 180}, {2102, 180}, {2103, 45}, {2104, 72}, {2105, 44}, {2106, 45},
    {2107, 181}, {2108, 27}, {2109, 177}, {2110, 30}, {2111, 45}, {2112, 30}, {2113, 182}, {2114, 180},
    {2115, 183}, {2116, 45}, {2117, 184}, {2118, 72}, {2119, 81}, {2120, 162}, {2121, 180}, {2122, 180},
    {2123, 180}, {2124, 180}, {2125, 180}, {2126, 72}, {2127, 44}, {2128, 76}, {2129, 44}, {2130, 76},
    {2131, 45}, {2132, 72}, {2133, 45}, {2134, 44}, {2135, 76}, {2136, 44}, {2137, 72}, {2138, 44},
    {2139, 45}, {2140, 185}, {2141, 44}, {2142, 72}, {2143, 76}, {2144, 186}, {2145, 45}, {2146, 187},
    {2147, 72}, {2148, 44}, {2149, 76}, {2150, 83}, {2151, 83}, {2152, 83}, {2153, 91}, {2154, 45},
    {2155, 72}, {2156, 81}, {2157, 188}, {2158, 188}, {2159, 188}, {2160, 83}, {2161, 80},
}};

// The position of a word in this array is the id that obFindReservedWord returns. Words are added
// at the end so that the ids of the words already listed stay the same; inserting a word in the
// middle shifts every id after it. The hash table's static_assert requires fewer than 512 entries.
const std::array<const char*, 272> QTblReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER",
    "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT",
    "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED", "CASE",
    "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",
    "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",
    "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE",
    "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR",
    "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP",
    "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION",
    "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE",
    "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND",
    "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE",
    "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE",
    "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISNULL", "ISOLATION", "JOIN", "KEY", "LANGUAGE",
    "LAST", "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL",
    "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS",
    "MINUTE", "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL",
    "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF",
    "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN",
    "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS",
    "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE",
    "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ",
    "REAL", "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT",
    "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION",
    "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT",
    "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE",
    "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN",
    "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP",
    "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE",
    "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE",
    "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING",
    "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH", "WORK",
    "WRITE", "YEAR", "ZONE", "PASSWORD", "BLOBCOMPRESSIONLEVEL", "BLOBBLOCKSIZE",
    "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
    "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "QUARTER", "WEEKDAY", "DAYOFWEEK",
    "DAYNAME", "MONTHNAME", "MSECOND", "ABS", "CEILING", "CEIL",
    "FLOOR", "MOD", "POWER", "POW", "RANDOM", "RAND",
    "ROUND", "SIGN", "TRUNCATE", "TRUNC", "SHL", "SHR",
    "XOR", "HEX",
};
// clang-format on

int32_t obErrorMessageIndex(int32_t nativeError)
{
    // Linear scan over the 344 pairs. If a code were listed twice, its first pair would win.
    for (const TQTblErrorCode& pair : QTblErrorCodes) {
        if (pair.NativeError == nativeError)
            return pair.MessageIndex;
    }
    // Index 0 is the "Unknown error" format, so an unlisted code still gives a readable message.
    return 0;
}

namespace {

// " - Native error: " and the code right-aligned in five characters, blanks turned into zeros.
std::string NativeErrorSuffix(int32_t nativeError)
{
    // For example, 1003 formats as " 1003" and becomes "01003". A code with more than five digits
    // gets no padding.
    std::string code = platform::Format("%5d", {nativeError});
    // Only blanks are replaced, so a negative code keeps its minus sign after the zeros.
    std::replace(code.begin(), code.end(), ' ', '0');
    return " - Native error: " + code;
}

// args is a pointer so that the constructor with no arguments can pass nullptr and skip formatting
// altogether.
std::string BuildMessage(int32_t messageIndex, int32_t nativeError, std::string_view componentName,
    const std::initializer_list<platform::TFormatArg>* args)
{
    // messageIndex must lie in 0 to 192. Both constructors pass the result of obErrorMessageIndex,
    // which always does.
    std::string_view format = QTblErrorMessages[static_cast<size_t>(messageIndex)];
    // Without args the format text is used as it is, with any %d or %s markers left in place.
    std::string text = args ? platform::Format(format, *args) : std::string(format);
    // For example, component "Orders1", code 7 and args {"Orders"} give "Orders1: Table is not
    // opened, table name = 'Orders'. - Native error: 00007".
    if (!componentName.empty())
        text = std::string(componentName) + ": " + text;
    return text + NativeErrorSuffix(nativeError);
}

} // namespace

// The base class starts with an empty message. The real text is set in the body, because building
// it reads FMessageIndex, and that member is only initialized after the base.
QTblException::QTblException(int32_t nativeError, std::string_view componentName)
    : platform::Exception(std::string())
    , FMessageIndex(obErrorMessageIndex(nativeError))
    , FNativeError(nativeError)
{
    // The format's markers stay unfilled here, because no args are passed.
    SetMessage(BuildMessage(FMessageIndex, FNativeError, componentName, nullptr));
}

// args must match the format of the code's message in count and order. For code 12 (format 11),
// for example, that is the table name and then the field name.
QTblException::QTblException(
    int32_t nativeError, std::string_view componentName, std::initializer_list<platform::TFormatArg> args)
    : platform::Exception(std::string())
    , FMessageIndex(obErrorMessageIndex(nativeError))
    , FNativeError(nativeError)
{
    // args lives for the whole constructor call, so passing its address to BuildMessage is valid.
    SetMessage(BuildMessage(FMessageIndex, FNativeError, componentName, &args));
}

// Replaces the table's format with the caller's text but keeps the same suffix. FMessageIndex is
// still taken from the code's table entry, even though the message no longer uses that format.
QTblException QTblException::WithText(int32_t nativeError, std::string_view text)
{
    QTblException error(nativeError);
    error.SetMessage(std::string(text) + NativeErrorSuffix(nativeError));
    return error;
}

namespace {

// The ids of the reserved words by text in an open-addressed table, made once: a lookup reads a
// slot or two of one small array and the text of the word found there.
class TReservedWordIds {
public:
    // Built only once, from obFindReservedWord's static local. Insertion uses linear probing, so
    // every id ends up on the probe run that starts at its word's hash.
    TReservedWordIds()
    {
        // -1 marks an empty slot. Find stops at the first empty slot it meets.
        FSlots.fill(-1);
        // A word listed twice keeps its first id.
        for (size_t id = 0; id < QTblReservedWords.size(); ++id) {
            const std::string_view word = QTblReservedWords[id];
            size_t slot = Hash(word);
            // The probe moves on past occupied slots that hold other words, and stops at an empty
            // slot or at an earlier entry of the same word.
            while (FSlots[slot] >= 0 && word != QTblReservedWords[static_cast<size_t>(FSlots[slot])])
                slot = (slot + 1) & (Size - 1);
            // A slot that is already taken at this point holds the same word under a smaller id,
            // so that id is kept.
            if (FSlots[slot] < 0)
                FSlots[slot] = static_cast<int16_t>(id);
        }
    }
    // Returns the word's index in QTblReservedWords, or -1. The search follows the same probe
    // sequence as insertion, so it stops at the word or at the first empty slot after its run. The
    // match is case-sensitive: callers pass the word in upper case, as obFindReservedWord does.
    int32_t Find(std::string_view word) const
    {
        // The loop has no exit condition of its own. It ends because the table is never full: at
        // most 272 of the 1024 slots are used, so an empty slot is always reached.
        for (size_t slot = Hash(word);; slot = (slot + 1) & (Size - 1)) {
            const int16_t id = FSlots[slot];
            if (id < 0 || word == QTblReservedWords[static_cast<size_t>(id)])
                return id;
        }
    }

private:
    // A power of two, well above the number of words: probe runs stay short.
    static constexpr size_t Size = 1024;
    // This keeps the table less than half full, which keeps Find's loop finite and the probe runs
    // short.
    static_assert(std::tuple_size_v<decltype(QTblReservedWords)> < Size / 2);

    // FNV-1a over the bytes of the word, so a word hashes the same at insertion and at lookup.
    static size_t Hash(std::string_view word)
    {
        uint32_t hash = 2166136261u;
        for (const char c : word)
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        // Folds the high bits into the low ones before masking to ten bits. Otherwise only the low
        // ten bits of the product would choose the slot.
        return (hash ^ (hash >> 15)) & (Size - 1);
    }

    // Each entry is -1 or an index into QTblReservedWords. int16_t is wide enough for the 272 ids.
    std::array<int16_t, Size> FSlots;
};

} // namespace

// Returns the word's index in QTblReservedWords, or -1 when it is not reserved. Case does not
// matter for ASCII letters: "Select", "select" and "SELECT" give the same id. An empty word
// returns -1, because no listed word is empty.
int32_t obFindReservedWord(std::string_view word)
{
    // A function-local static, built on the first call. C++ makes that first initialization
    // thread-safe, so concurrent first calls build the table only once.
    static const TReservedWordIds ids;
    // Words compare in ASCII upper case; none is longer than this.
    constexpr size_t Longest = 32;
    // A longer word cannot be reserved. Rejecting it here also keeps the copy below inside the
    // upper buffer.
    if (word.size() > Longest)
        return -1;
    // Only the first word.size() bytes are written and read, so the rest of the buffer is never
    // used.
    char upper[Longest];
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        // Only a to z are changed. Other bytes, including non-ASCII ones, are copied unchanged and
        // so match only themselves.
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return ids.Find(std::string_view(upper, word.size()));
}

} // namespace quill
