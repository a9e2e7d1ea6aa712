#pragma once
// The values an order evaluation stored, read through a table component of their own.
#include <map>
#include <string>
#include <utility>

#include "app/core/uDMPRV.h"

namespace apptest {

// (shot, characteristic number) -> value text of every Pa_Messwerte row.
inline std::map<std::pair<int, int>, std::string> GespeicherteWerte(prv::TDMPRV& dm)
{
    quill::TQuillTable t;
    t.SetDatabaseName(dm.PA_Messwerte.DatabaseName());
    t.SetTableName("Pa_Messwerte");
    t.Open();
    std::map<std::pair<int, int>, std::string> werte;
    for (t.First(); !t.Eof(); t.Next())
        werte[{t.FieldByName("Schuss").AsInteger(), t.FieldByName("Merkmalnr").AsInteger()}] = t.FieldByName("Wert").AsString();
    t.Close();
    return werte;
}

} // namespace apptest
