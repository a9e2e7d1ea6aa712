// Snapshot reader: any file inserts rows whose fields take what they accept, the forced field
// always holding its forced value, and the count it reports is the count of rows inserted.
// The archive's check of a snapshot before its import: it changes nothing, and a file it
// passes imports exactly the records it counted.
#include "fuzz/support/FuzzTarget.h"

#include <string>
#include <unistd.h>

#include "app/evaluation/uArchivierung.h"
#include "lib/VXLIB_DB.h"
#include "platform/rtl/NumFormat.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "tests/platform/db/MemDataSet_fixture.cpp"

PRV_FUZZ_TARGET(Snapshot)
{
    static const std::string file
        = platform::GetTempFolder() + "/prv_snapshot_fuzz_" + platform::IntToStr(static_cast<int>(getpid())) + ".ini";
    {
        platform::TFileHandle handle;
        if (!handle.Open(file, platform::TFileAccess::ReadWrite, platform::TFileShare::ReadWrite,
                platform::TFileCreation::CreateAlways))
            return 0;
        handle.Write(data, static_cast<std::int64_t>(size));
    }
    // The table a snapshot is checked against and imported into.
    auto felder = [](dbtest::TMemDataSet& t) {
        t.AddTableField("PAKEY", platform::ftInteger);
        t.AddTableField("KENNUNG", platform::ftString, 20);
        t.AddTableField("SCHUSS", platform::ftSmallint);
        t.AddTableField("WERT", platform::ftFloat);
        t.AddTableField("ZEITPUNKT", platform::ftDateTime);
        t.AddTableField("MEMO", platform::ftMemo);
    };
    dbtest::TMemDataSet geprueft;
    felder(geprueft);
    geprueft.Open();
    std::string fehler;
    int datensaetze = 0;
    const bool gut = prv::PruefeSnapshotText(geprueft,
        std::string_view(reinterpret_cast<const char*>(data), size), "pakey", fehler, datensaetze);
    PRV_FUZZ_CHECK(geprueft.StoredCount() == 0);
    PRV_FUZZ_CHECK(gut == fehler.empty());
    if (gut) {
        const int rows = vxlib::ImportRecordsFromIni(geprueft, file, "pakey", "7", false);
        PRV_FUZZ_CHECK(rows == datensaetze);
    }

    dbtest::TMemDataSet ds;
    felder(ds);
    ds.AddTableField("GEZUENDET", platform::ftBoolean);
    ds.Open();
    const int rows = vxlib::ImportRecordsFromIni(ds, file, "pakey", "7", false);
    PRV_FUZZ_CHECK(rows == ds.StoredCount());
    for (ds.First(); !ds.Eof(); ds.Next())
        PRV_FUZZ_CHECK(ds.FieldByName("PAKEY").AsInteger() == 7);
    platform::DeleteFile(file);
    return 0;
}
