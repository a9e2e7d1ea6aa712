// prvschema: creates a new station database with the whole schema, or prints the schema's SQL.
//   prvschema <database file>          create the file (refused when it exists)
//   prvschema --demo <database file>   the same, with the demo station's master data and plan
//   prvschema --sql                    print the SQL script of the schema
//   prvschema --sme <folder>           write the order export's specifications into the folder
//                                      (the station's Scripts folder) where they are missing
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/uDatenexport.h"
#include "app/core/uPRVSchema.h"


int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0] == "--sql") {
            const std::string sql = prv::SchemaSQL();
            std::fwrite(sql.data(), 1, sql.size(), stdout);
            return 0;
        }
        if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
            prv::ErstelleDatenbankDatei(args[0]);
            return 0;
        }
        if (args.size() == 2 && args[0] == "--sme") {
            for (const std::string& datei : prv::ErstelleExportSpezifikationen(args[1]))
                std::printf("%s\n", datei.c_str());
            return 0;
        }
        if (args.size() == 2 && args[0] == "--demo") {
            // The demo data go into the new file before it gets its name.
            if (std::FILE* f = std::fopen(args[1].c_str(), "rb")) {
                std::fclose(f);
                throw std::runtime_error(args[1] + " exists already");
            }
            const std::string neu = args[1] + ".demo";
            std::remove(neu.c_str());
            prv::ErstelleDatenbankDatei(neu);
            prv::ErstelleDemoDaten(neu);
            if (std::rename(neu.c_str(), args[1].c_str()) != 0)
                throw std::runtime_error("cannot rename " + neu);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prvschema: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: prvschema <database file> | --demo <database file> | --sql | --sme <folder>\n");
    return 2;
}
