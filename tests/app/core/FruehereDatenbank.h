#pragma once
// A station database file of the earlier schema, whose order table held the plan and version
// text (PruefplanIDVersion) in 50 characters.
#include <functional>
#include <string>

#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "platform/db/FieldDefs.h"

namespace apptest {

// Narrows PruefplanIDVersion of the file's order table to 50 characters, keeping its rows;
// `danach` then works on the open table.
inline void FruehereAuftragstabelle(
    const std::string& datei, const std::string& name, const std::function<void(quill::TQuillTable&)>& danach = {})
{
    quill::TQuillDatabase db;
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(datei);
    db.Open();
    quill::TQuillTable t;
    t.SetDatabaseName(name);
    t.SetTableName("PA_auftraege");
    t.Open();
    platform::TFieldDefs felder;
    felder.Assign(t.FieldDefs());
    t.Close();
    for (int i = 0; i < felder.Count(); ++i)
        if (felder[i].Name() == "PruefplanIDVersion")
            felder[i].SetSize(50);
    t.FieldDefs().Assign(felder);
    t.RestructureTable(false, "", t.BLOBBlockSize(), t.BLOBCompression());
    if (danach) {
        t.Open();
        danach(t);
        t.Close();
    }
    db.Close();
}

} // namespace apptest
