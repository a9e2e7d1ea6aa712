// SQL texts: any text ends in a parsed script or in the engine's own error, never a crash, a
// hang or a stack overflow.
#include "fuzz/support/FuzzTarget.h"

#include "db/sql/QTblSQLProcessor.h"
#include "db/storage/QTblConst.h"
#include "platform/db/Params.h"

#include <string_view>

PRV_FUZZ_TARGET(Sql)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::TParams params;
    params.CreateParam(platform::ftInteger, "p1", platform::ptInput).SetAsInteger(3);
    params.CreateParam(platform::ftString, "p2", platform::ptInput).SetAsString("x' OR 'a'='a");
    try {
        quill::TSQLScriptProcessor processor(text, &params);
    } catch (const quill::QTblException&) {
    }
    return 0;
}
