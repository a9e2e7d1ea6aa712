#pragma once
// The planning screens' tests: the library started in a station folder (settings, forms.ini,
// profile folder) and the data module on a new database of the full schema.
#include <memory>
#include <string>
#include <vector>

#include "app/core/uDMPRV.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "platform/db/DataSet.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/app/core/StationFixture.h"

namespace apptest {

class TPlanungTest : public TStationTest {
protected:
    void SetUp() override
    {
        StartStation();
        FDaten = std::make_unique<TDatenStation>();
        FDaten->Start();
    }

    void TearDown() override
    {
        prv::FormelEditorHook = nullptr;
        FDaten.reset();
        TStationTest::TearDown();
    }

    prv::TDMPRV& DM() { return FDaten->DM(); }

    // Appends a row to the table (opened when closed) and posts it.
    static void Zeile(platform::TDataSet& tabelle, const std::vector<std::pair<std::string, platform::Variant>>& werte)
    {
        if (!tabelle.Active())
            tabelle.Open();
        tabelle.Append();
        for (const auto& [feld, wert] : werte)
            tabelle.FieldByName(feld).SetAsVariant(wert);
        tabelle.Post();
    }

    // The values of one field over every row of a stored table, in its order, read through a
    // table of its own (the data module's cursors stay where they are).
    std::vector<std::string> Spalte(const std::string& tabelle, const std::string& feld, const std::string& filterFeld = {},
        std::int32_t filterWert = 0);

private:
    std::unique_ptr<TDatenStation> FDaten;
};

inline std::vector<std::string> TPlanungTest::Spalte(
    const std::string& tabelle, const std::string& feld, const std::string& filterFeld, std::int32_t filterWert)
{
    quill::TQuillTable t;
    t.SetDatabaseName(DM().KF.DatabaseName());
    t.SetTableName(tabelle);
    t.Open();
    std::vector<std::string> werte;
    for (t.First(); !t.Eof(); t.Next())
        if (filterFeld.empty() || t.FieldByName(filterFeld).AsInteger() == filterWert)
            werte.push_back(t.FieldByName(feld).AsString());
    t.Close();
    return werte;
}

} // namespace apptest
