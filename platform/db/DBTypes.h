#pragma once
// Common types of the dataset framework: states, field types, the events datasets send to
// their data sources, the small option sets, record buffers and bookmarks.
//
// The ordinals of the enumerations are part of the system's files and protocols (field type
// codes stand in table headers, value cells and SQL type tables; option sets are stored as bit
// masks), so every enumerator keeps its number.
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TDataSet;
class TField;
class TFields;
class TFieldDef;
class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TDataSource;
class TDataLink;
class TParam;
class TParams;
class TStream;
class Variant;

// States of a dataset.
enum TDataSetState : std::uint8_t {
    dsInactive = 0,
    dsBrowse = 1,
    dsEdit = 2,
    dsInsert = 3,
    dsSetKey = 4,
    dsCalcFields = 5,
    dsFilter = 6,
    dsNewValue = 7,
    dsOldValue = 8,
    dsCurValue = 9,
    dsBlockRead = 10,
    dsInternalCalc = 11,
    dsOpening = 12
};

// Field data types. The ordinal is the type code the database engine stores.
enum TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37
};

// English name of a field type ("String", "Integer" ...) for messages.
std::string FieldTypeName(TFieldType type);

// Where a field's value comes from: the record (data), the dataset's OnCalcFields handler
// (calculated), another dataset (lookup), or the dataset itself while it computes it
// (internal calculation).
enum TFieldKind : std::uint8_t {
    fkData = 0,
    fkCalculated = 1,
    fkLookup = 2,
    fkInternalCalc = 3,
    fkAggregate = 4
};

// How GetRecord moves before it fetches, and what it reports.
enum TGetMode : std::uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum TGetResult : std::uint8_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };

// Where a record buffer stands: on a record of the cursor, before the first, after the last
// record, or on a record inserted and not yet posted.
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// Notifications a dataset sends to its data sources and their links.
enum TDataEvent : std::uint8_t {
    deFieldChange = 0,
    deRecordChange = 1,
    deDataSetChange = 2,
    deDataSetScroll = 3,
    deLayoutChange = 4,
    deUpdateRecord = 5,
    deUpdateState = 6,
    deCheckBrowseMode = 7,
    dePropertyChange = 8,
    deFieldListChange = 9,
    deFocusControl = 10
};

enum TResyncModeItem : std::uint8_t { rmExact = 0, rmCenter = 1 };
using TResyncMode = TEnumSet<TResyncModeItem>;

enum TLocateOption : std::uint8_t { loCaseInsensitive = 0, loPartialKey = 1 };
using TLocateOptions = TEnumSet<TLocateOption>;

enum TFilterOption : std::uint8_t { foCaseInsensitive = 0, foNoPartialCompare = 1 };
using TFilterOptions = TEnumSet<TFilterOption>;

enum TIndexOption : std::uint8_t {
    ixPrimary = 0,
    ixUnique = 1,
    ixDescending = 2,
    ixCaseInsensitive = 3,
    ixExpression = 4,
    ixNonMaintained = 5
};
using TIndexOptions = TEnumSet<TIndexOption>;

enum TBlobStreamMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// What the OnPostError handler asks the dataset to do with a failed post.
enum TDataAction : std::uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };

// Provider interface: the kind of change applied and the handler's answer.
enum TUpdateKind : std::uint8_t { ukModify = 0, ukInsert = 1, ukDelete = 2 };
enum TUpdateAction : std::uint8_t { uaFail = 0, uaAbort = 1, uaSkip = 2, uaRetry = 3, uaApplied = 4 };

enum TParamType : std::uint8_t { ptUnknown = 0, ptInput = 1, ptOutput = 2, ptInputOutput = 3, ptResult = 4 };

// One record of a dataset in the layout of the dataset class that allocated it.
using TRecordBuffer = std::uint8_t*;

// A position in a dataset as the dataset class encodes it (BookmarkSize bytes); empty means
// no bookmark.
using TBookmark = std::vector<std::uint8_t>;

// Raises EDatabaseError; with a dataset that has a name the text is prefixed with
// "<name>: ".
[[noreturn]] void DatabaseError(const std::string& message, const TDataSet* dataSet = nullptr);

} // namespace platform
