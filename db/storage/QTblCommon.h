#pragma once
// Names of the engine's SQL vocabulary shared by the value cell and the SQL processing: the
// SQL type names of the field types, the field type names used in conversion messages and
// the texts of the operator codes.
#include <array>
#include <cstdint>
#include <string_view>

namespace quill {

// One row of the SQL type-name table: a field type code (the field type ordinal), its SQL
// name and its display name.
struct TSQLFieldType {
    uint8_t FieldType;
    const char* SQLName;
    const char* DisplayName;
};

// The field types the engine supports in SQL, in search order.
extern const std::array<TSQLFieldType, 19> SQLFieldTypes;

// The field type code of an SQL type name: upper-cased, "BOOLEAN" read as "LOGICAL" and
// "CHAR", "VARCHAR", "VARCHAR2" as "STRING"; 0 when no row has that name.
uint8_t obSQLTypeToFieldType(std::string_view name);

// The name of a field type in conversion messages ("String", "SmallInt" ...), "unknown" for a
// type without one.
const char* obFieldTypeName(int32_t fieldType);

// The SQL text of an operator code ("=", "LIKE", "COUNT(*)" ...), "unknown" for a code without
// one.
const char* obOperatorName(int32_t operatorCode);

} // namespace quill
