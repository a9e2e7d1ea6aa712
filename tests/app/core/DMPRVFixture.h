#pragma once
// A station data folder with a new database of the full schema and a settings file naming it,
// and the data module on it. Flushes hand data to the operating system only (no fsync).
#include <memory>
#include <string>

#include "app/core/uDMPRV.h"
#include "app/core/uSchuss.h"
#include "support/TempDir.h"

namespace apptest {

class TDatenStation {
public:
    TDatenStation();
    ~TDatenStation();
    TDatenStation(const TDatenStation&) = delete;
    TDatenStation& operator=(const TDatenStation&) = delete;

    const std::string& Daten() const { return FDaten; }
    std::string DatenbankDatei() const { return FDaten + "/PRV450.qdb"; }
    const std::string& Root() const { return FDir.Path(); }

    // Starts the data module on the station (raises as TDMPRV does).
    prv::TDMPRV& Start();
    void Stop() { FDM.reset(); }
    prv::TDMPRV& DM() { return *FDM; }

    // Appends an order and returns its Pakey.
    std::int32_t Auftrag(const std::string& id);

private:
    testsupport::TempDir FDir;
    std::string FDaten;
    std::unique_ptr<prv::TDMPRV> FDM;
    std::string FSavedData, FSavedIni, FSavedTemp;
    bool FSyncBefore;
    int FPolicyBefore;
};

// A shot with sample curves on the channels given (1 to 4), number nr.
prv::TSchuss BeispielSchuss(std::int32_t nr, std::initializer_list<int> kanaele, float faktor = 1.0F);

// A row of the free evaluation's shots ("<ident>_<nnnn>" takes the order shot's curves), with
// channel 1 active.
void FreierSchuss(prv::TDMPRV& dm, const std::string& schussID);

// The value rows of the order's shot in the open database PRV_DB, one line each by
// characteristic number: number, value, validity, ID and tolerance flag.
std::string Wertzeilen(std::int32_t pakey, std::int32_t schuss);

} // namespace apptest
