#pragma once
// The station database's schema: its seventeen tables with their fields and indexes, in one
// place. From it come the SQL script that creates the schema (data/schema.sql, kept equal to
// SchemaSQL() by a test), the creation of a new database file (the build's empty PRV450.qdb and
// the demo station), and the start-up check that a database holds every table, with fields and
// indexes that store and find what the station means.
//
// The table with an AUTOINC field makes it the table's record id; the engine gives such a
// table the unique index "@<field>" by itself, so it is not listed here.
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DBTypes.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"

namespace quill {
class TQuillDatabase;
}

namespace prv {

// Characters of a unit name ("Messgroesse") in every table that holds one.
inline constexpr int MessgroesseLaenge = 10;

struct TSchemaFeld {
    std::string Name;
    platform::TFieldType Typ = platform::ftUnknown;
    int Groesse = 0; // characters of a text field
    bool Pflicht = false;
};

struct TSchemaIndex {
    TSchemaIndex(std::string name, std::string felder, bool eindeutig = false, bool primaer = false,
        std::string ohneGrossKlein = {})
        : Name(std::move(name))
        , Felder(std::move(felder))
        , Eindeutig(eindeutig)
        , Primaer(primaer)
        , OhneGrossKlein(std::move(ohneGrossKlein))
    {
    }
    std::string Name;
    std::string Felder; // ";" list
    bool Eindeutig = false;
    bool Primaer = false;
    std::string OhneGrossKlein; // fields compared without regard to case, ";" list
    std::string Absteigend; // fields sorted downwards, ";" list (none in the schema)
};

struct TSchemaTabelle {
    std::string Name;
    std::vector<TSchemaFeld> Felder;
    std::vector<TSchemaIndex> Indexe;
};

// The tables in creation order.
const std::vector<TSchemaTabelle>& PRVSchema();

// The SQL text that creates the schema: one CREATE TABLE per table, then its CREATE INDEX
// statements, each ended by ";".
std::string SchemaSQL();
// The statements of one table as SchemaSQL writes them.
std::string TabellenSQL(const TSchemaTabelle& tabelle);

// Field and index definitions of a table as the engine takes them.
void SchemaDefinitionen(const TSchemaTabelle& tabelle, platform::TFieldDefs& felder, platform::TIndexDefs& indexe);
// The table as an open table reports it (its field and index definitions), in the schema's
// form; indexes whose names begin with "@" or "$" are left out. An index that compares all its
// fields without regard to case, or sorts all downwards, lists every field.
TSchemaTabelle SchemaAusDefinitionen(
    const std::string& name, const platform::TFieldDefs& felder, const platform::TIndexDefs& indexe);

// Creates every table of the schema in the connected database (tables that exist already are
// refused by the engine and raise).
void ErstelleSchema(quill::TQuillDatabase& database);
// Creates a new database file at the path with the whole schema: written under a temporary
// name and renamed into place, so that the path holds either nothing or the complete database.
// Raises when the file exists already or anything fails (the temporary file is removed).
void ErstelleDatenbankDatei(const std::string& path);

// Adds the demo station's master data (an ignition-device, a recorder and an amplifier setup)
// and the plan "DEMO-ZUENDER" with three characteristics to the database file (not open
// elsewhere), so that the demo can create an order and fire at once.
void ErstelleDemoDaten(const std::string& path);

// Where a table as the database holds it (`ist`) differs from the schema's (`soll`) so that the
// station would store other values than it means, or a store would fail that the schema takes:
// a field that is missing, of another type, a text narrower than the schema's (counted only
// with `schmaleTexte`; the start widens those first), a field that must not be empty where the
// schema's may, or one the schema does not know that must not be empty; an index of the schema
// that is missing, or has other fields, uniqueness, comparison of case or a downward order; a
// unique index the schema does not know. Fields and indexes are named case-insensitively;
// wider texts, fields the schema does not know that may stay empty, whether an index is the
// primary one, and other indexes count as the same. One text per difference, naming the table
// and the field or index ("Spalte Pa_Zuendungen.R_vorher: Integer statt Float").
std::vector<std::string> TabellenAbweichungen(const TSchemaTabelle& soll, const TSchemaTabelle& ist, bool schmaleTexte);
// The differences of every schema table the connected database holds (TabellenAbweichungen).
std::vector<std::string> SchemaAbweichungen(quill::TQuillDatabase& database, bool schmaleTexte);

// The first schema table the connected database lacks, or "" when it has all.
std::string FehlendeSchemaTabelle(quill::TQuillDatabase& database);
// Widens the text fields of the connected database's tables that are narrower than the schema
// makes them (a database of an earlier schema), keeping every row, key, index and storage
// setting; each table is rebuilt as one group of the container, so that a cut leaves it old or
// new and whole. The widened fields as "<table>.<field>"; raises when a table cannot be rebuilt
// (it stays as it was).
std::vector<std::string> SchemaTexteVerbreitern(quill::TQuillDatabase& database);

} // namespace prv
