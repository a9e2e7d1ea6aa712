// Snapshot reader: any file inserts rows whose fields take what they accept, the forced field
// always holding its forced value, and the count it reports is the count of rows inserted.
#include "fuzz/support/FuzzTarget.h"

#include <string>
#include <unistd.h>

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
    dbtest::TMemDataSet ds;
    ds.AddTableField("PAKEY", platform::ftInteger);
    ds.AddTableField("KENNUNG", platform::ftString, 20);
    ds.AddTableField("SCHUSS", platform::ftSmallint);
    ds.AddTableField("WERT", platform::ftFloat);
    ds.AddTableField("ZEITPUNKT", platform::ftDateTime);
    ds.AddTableField("GEZUENDET", platform::ftBoolean);
    ds.AddTableField("MEMO", platform::ftMemo);
    ds.Open();
    const int rows = vxlib::ImportRecordsFromIni(ds, file, "pakey", "7", false);
    PRV_FUZZ_CHECK(rows == ds.StoredCount());
    for (ds.First(); !ds.Eof(); ds.Next())
        PRV_FUZZ_CHECK(ds.FieldByName("PAKEY").AsInteger() == 7);
    platform::DeleteFile(file);
    return 0;
}
