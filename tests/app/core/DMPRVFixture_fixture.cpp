/*
 * Test helpers for the station's data module. TDatenStation points the library's data, temp and
 * settings paths at a fresh folder, writes a new database file there, and puts every changed
 * global back when it is destroyed. Start creates the data module; Auftrag, FreierSchuss and
 * Wertzeilen then add rows to it or read rows back. BeispielSchuss builds a shot whose channel
 * values rise in a ramp.
 */
#include "tests/app/core/DMPRVFixture.h"

#include "app/core/uDMPRVSettings.h"
#include "app/core/uPRVSchema.h"
#include "db/sql/QTblQuery.h"
#include "db/storage/QSFSEngine.h"
#include "db/storage/QTblFileManage.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/sys/FileSystem.h"

namespace apptest {

TDatenStation::TDatenStation()
    : FDaten(FDir / "Daten")
    , FSavedData(vxlib::DataPath)
    , FSavedIni(vxlib::IniFileName)
    , FSavedTemp(vxlib::TempPath)
    , FSyncBefore(quill::obFileStoreSyncOnFlush())
    , FPolicyBefore(static_cast<int>(quill::DefaultQSFSFlushPolicy()))
{
    // Syncing is off and the flush policy is Never so that stores run fast. The destructor
    // restores the values captured in the initializer list.
    quill::obSetFileStoreSyncOnFlush(false);
    quill::SetDefaultQSFSFlushPolicy(quill::TQSFSFlushPolicy::Never);
    platform::ForceDirectories(FDaten);
    platform::ForceDirectories(FDir / "Temp");
    // Drops the loaded settings file before its name and the paths change.
    vxlib::FreeMainIniFile();
    vxlib::IniFileName = FDir / "KORVELIN.INI";
    vxlib::DataPath = FDaten;
    vxlib::TempPath = FDir / "Temp";
    // The database name must be in the settings before InitDMPRVSettings reads them.
    vxlib::IniWriteString("Path", "PRVDatabaseFilename", DatenbankDatei());
    prv::InitDMPRVSettings();
    prv::ErstelleDatenbankDatei(DatenbankDatei());
}

TDatenStation::~TDatenStation()
{
    // The data module goes first, while the test folder's paths and settings are still in effect.
    FDM.reset();
    prv::SchussCache().Clear();
    vxlib::FreeMainIniFile();
    vxlib::DataPath = FSavedData;
    vxlib::IniFileName = FSavedIni;
    vxlib::TempPath = FSavedTemp;
    prv::AktPakey = 0;
    prv::AktPPKey = 0;
    quill::obSetFileStoreSyncOnFlush(FSyncBefore);
    quill::SetDefaultQSFSFlushPolicy(static_cast<quill::TQSFSFlushPolicy>(FPolicyBefore));
}

prv::TDMPRV& TDatenStation::Start()
{
    FDM = std::make_unique<prv::TDMPRV>();
    return *FDM;
}

std::int32_t TDatenStation::Auftrag(const std::string& id)
{
    // FDM is set only by Start, so Start must run first.
    quill::TQuillTable& pa = FDM->PA_;
    if (!pa.Active())
        pa.Open();
    pa.Append();
    pa.FieldByName("PruefauftragsID").SetAsString(id);
    pa.FieldByName("Status").SetAsInteger(0);
    pa.Post();
    // The key is read after Post, so it is the key of the row just stored.
    return pa.FieldByName("Pakey").AsInteger();
}

prv::TSchuss BeispielSchuss(std::int32_t nr, std::initializer_list<int> kanaele, float faktor)
{
    prv::TSchuss shot;
    shot.SchussNr = nr;
    shot.Kennung = "K" + std::to_string(nr);
    shot.Valid = true;
    shot.Gezuendet = true;
    shot.Zeitpunkt = 46000.5;
    shot.Zuendstrom = 1200;
    shot.Impulsdauer = 2;
    shot.TTFGKanal = 1;
    for (int n : kanaele) {
        prv::TSchussKanal& k = shot.Kanal(n);
        k.Aktiv = true;
        k.Label = "K" + std::to_string(n);
        // Channel 3 gets "V", channel 4 gets "mA", and every other channel gets "bar".
        k.Einheit = n == 3 ? "V" : n == 4 ? "mA" : "bar";
        k.Format = "##0.00";
        for (int i = 0; i < 40; ++i) {
            // Forty samples each: time runs from -0.5 to 1.45 in steps of 0.05. With factor 1,
            // channel 2 and sample 4, the value is 1·4·2·0.25 = 2.0.
            k.Zeit.push_back(-0.5F + 0.05F * static_cast<float>(i));
            k.Wert.push_back(faktor * static_cast<float>(i * n) * 0.25F);
        }
        k.Anz = static_cast<std::int32_t>(k.Wert.size());
    }
    return shot;
}

void FreierSchuss(prv::TDMPRV& dm, const std::string& schussID)
{
    dm.frei_zuendungen.Open();
    dm.frei_zuendungen.Append();
    dm.frei_zuendungen.FieldByName("SchussID").SetAsString(schussID);
    dm.frei_zuendungen.FieldByName("Aktiv1").SetAsInteger(1);
    dm.frei_zuendungen.FieldByName("TTFGKanal").SetAsInteger(1);
    dm.frei_zuendungen.Post();
}

std::string Wertzeilen(std::int32_t pakey, std::int32_t schuss)
{
    quill::TQuillQuery q;
    q.SetDatabaseName("PRV_DB");
    q.SQLAdd("select * from Pa_Messwerte where Pakey = :p and Schuss = :s order by Merkmalnr");
    q.ParamByName("p").SetAsInteger(pakey);
    q.ParamByName("s").SetAsInteger(schuss);
    q.Open();
    std::string text;
    // Each row, in Merkmalnr order, gives five fields, each followed by "|", then a newline. With
    // no rows the text is empty.
    for (q.First(); !q.Eof(); q.Next()) {
        for (const char* feld : {"Merkmalnr", "Wert", "Valid", "Kennung", "NIO"})
            text += q.FieldByName(feld).AsString() + "|";
        text += "\n";
    }
    q.Close();
    return text;
}

} // namespace apptest
