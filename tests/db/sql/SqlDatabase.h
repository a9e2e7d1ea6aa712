#pragma once
// A database of the SQL tests, with query components on it and a small station-like fixture
// created in SQL: orders, shots and values.
#include "db/sql/QTblQuery.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/db/tables/QuillComponentsTestSupport.h"

#include <memory>
#include <string>

namespace sqltest {

class TSqlDatabase {
public:
    // Numbers read and print with "." while the database exists.
    TSqlDatabase();
    ~TSqlDatabase();

    const std::string& Name() const { return FDb.Name(); }
    comptest::TTestDatabase& Test() { return FDb; }

    // A query component on the database with the text (not open).
    std::unique_ptr<quill::TQuillQuery> Query(const std::string& sql);
    // ExecSQL; returns RowsAffected.
    int32_t Exec(const std::string& sql);
    // The rows of the open query: values separated by "|", rows by "; ", NULL as "-".
    static std::string Rows(quill::TQuillQuery& query);
    std::string Rows(const std::string& sql);
    static std::string Names(quill::TQuillQuery& query);

    // orders (Pakey autoinc, ID, Status, Created, Strom, Notes), shots (Pakey, Schuss,
    // Valid, Kennung, R), vals (Pakey, Schuss, Nr, Name, Wert, Valid).
    void CreateStation();

private:
    platform::TFormatSettings FSettings;
    comptest::TTestDatabase FDb;
};

} // namespace sqltest
