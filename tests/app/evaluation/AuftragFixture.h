#pragma once
// A data station with test plans and orders for the order screens: plans with characteristics,
// orders made from them, shots stored under an order.
#include <cstdint>
#include <string>

#include "app/core/uDMPRV.h"
#include "platform/db/Fields.h"
#include "tests/app/core/DMPRVFixture.h"

namespace apptest {

// Appends a plan with `merkmale` characteristics ("M1", "M2" ...) and returns its PPKey. The
// plan has charge amplifier 1 active.
inline std::int32_t Plan(prv::TDMPRV& dm, const std::string& id, const std::string& version, int merkmale)
{
    quill::TQuillTable& pp = dm.PP_;
    if (!pp.Active())
        pp.Open();
    pp.Append();
    pp.FieldByName("PruefplanID").SetAsString(id);
    pp.FieldByName("VersionID").SetAsString(version);
    pp.FieldByName("Planer").SetAsString("Planer " + version);
    pp.FieldByName("Zuendstrom").SetAsFloat(1200);
    pp.FieldByName("Impulsdauer").SetAsFloat(2);
    pp.FieldByName("LV1_aktiv").SetAsInteger(1);
    pp.FieldByName("LV1_TS").SetAsFloat(2.5);
    pp.FieldByName("LV1_MU").SetAsString("bar");
    pp.FieldByName("LV1_LP").SetAsInteger(3);
    pp.FieldByName("LV2_aktiv").SetAsInteger(0);
    pp.FieldByName("Kennfeld_title").SetAsString("KF " + version);
    pp.Post();
    const std::int32_t ppkey = pp.FieldByName("PPKey").AsInteger();
    if (!dm.ppmerk_.Active())
        dm.ppmerk_.Open();
    for (int i = 1; i <= merkmale; ++i) {
        dm.ppmerk_.Append();
        dm.ppmerk_.FieldByName("Ppkey").SetAsInteger(ppkey);
        dm.ppmerk_.FieldByName("Merkmalnr").SetAsInteger(i);
        dm.ppmerk_.FieldByName("Merkmalbez").SetAsString("M" + std::to_string(i) + " V" + version);
        dm.ppmerk_.FieldByName("Messgroesse").SetAsString("bar");
        dm.ppmerk_.FieldByName("Formel").SetAsString("1+" + std::to_string(i));
        dm.ppmerk_.Post();
    }
    return ppkey;
}

// The number of rows of the data module's table whose field `key` holds `value`, read through
// a component of its own (no filter, no master link); the module's table is closed first, as
// some are opened exclusively.
inline int ZeilenMit(quill::TQuillTable& table, const std::string& key, std::int32_t value)
{
    table.Close();
    quill::TQuillTable t;
    t.SetDatabaseName(table.DatabaseName());
    t.SetTableName(table.TableName());
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next())
        n += t.FieldByName(key).AsInteger() == value ? 1 : 0;
    t.Close();
    return n;
}

} // namespace apptest
