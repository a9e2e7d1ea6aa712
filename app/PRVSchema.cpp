// prvschema: creates a new station database with the whole schema, or prints the schema's SQL.
//   prvschema <database file>    create the file (refused when it exists)
//   prvschema --sql              print the SQL script of the schema
#include <cstdio>
#include <exception>
#include <string>

#include "app/core/uPRVSchema.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: prvschema <database file> | --sql\n");
        return 2;
    }
    const std::string arg = argv[1];
    try {
        if (arg == "--sql") {
            const std::string sql = prv::SchemaSQL();
            std::fwrite(sql.data(), 1, sql.size(), stdout);
            return 0;
        }
        prv::ErstelleDatenbankDatei(arg);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prvschema: %s\n", e.what());
        return 1;
    }
}
