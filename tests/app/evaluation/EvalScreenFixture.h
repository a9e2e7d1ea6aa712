#pragma once
// A station with the data module on a new database and one order "A17" whose shots are stored
// as the testing screen stores them (rows and curve files), for the evaluation screens' tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/uDMPRV.h"
#include "app/core/uKurvenfunktionen.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

namespace apptest {

class TAuswertungsStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        FConfigVorher = vxlib::ConfigPath;
        vxlib::ConfigPath = FStation.Root();
        prv::InitKurvenFunktionen();
        FStation.Start();
    }

    void TearDown() override
    {
        FStation.Stop();
        vxlib::ConfigPath = FConfigVorher;
    }

    prv::TDMPRV& DM() { return FStation.DM(); }

    // An order with the shots (numbers, factor of their curves; shot `ungueltig` stored as not
    // valid), its tested count set so that the evaluation screens list it.
    std::int32_t AuftragMitSchuessen(const std::string& id, const std::vector<std::int32_t>& nummern,
        std::initializer_list<int> kanaele = {1, 3, 4}, std::int32_t ungueltig = 0)
    {
        const std::int32_t pakey = FStation.Auftrag(id);
        const std::string ordner = FStation.Daten() + "/" + vxlib::MakeIdentifier(id);
        for (std::int32_t nr : nummern) {
            prv::TSchuss shot = BeispielSchuss(nr, kanaele, static_cast<float>(nr));
            shot.Valid = nr != ungueltig;
            bool inserted = false;
            EXPECT_TRUE(DM().StoreSchuss(ordner, pakey, shot, false, inserted)) << nr;
        }
        auto& pa = DM().PA_;
        EXPECT_TRUE(pa.Locate("Pakey", platform::Variant(pakey), {}));
        pa.Edit();
        pa.FieldByName("AnzahlGeprueft").SetAsInteger(static_cast<std::int32_t>(nummern.size()));
        pa.Post();
        return pakey;
    }

    // A characteristic of the formula collection.
    void Formel(const std::string& bez, const std::string& formel, const std::string& einheit)
    {
        auto& fo = DM().Fo;
        if (!fo.Active())
            fo.Open();
        fo.Append();
        fo.FieldByName("Merkmalbez").SetAsString(bez);
        fo.FieldByName("Formel").SetAsString(formel);
        fo.FieldByName("Messgroesse").SetAsString(einheit);
        fo.Post();
    }

    // The IDs of frei_zuendungen in index order.
    std::vector<std::string> FreieSchuesse()
    {
        std::vector<std::string> ids;
        auto& fz = DM().frei_zuendungen;
        for (fz.First(); !fz.Eof(); fz.Next())
            ids.push_back(fz.FieldByName("SchussID").AsString());
        return ids;
    }

    // The report template of the source tree.
    static std::string Vorlage(const char* datei)
    {
        return (std::filesystem::path(testsupport::SourceTree()) / "data" / "reports" / datei)
            .string();
    }

    // Closes the modal window that the next operation opens (the report preview) and tells its
    // object name.
    static void NaechstesModalSchliessen(std::string& name)
    {
        QTimer::singleShot(0, [&name] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                name = modal->objectName().toStdString();
                modal->close();
            }
        });
    }

    TDatenStation FStation;
    std::string FConfigVorher;
};

} // namespace apptest
