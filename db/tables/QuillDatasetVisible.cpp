// TQuillDataset: the visible list (its rebuild from the record filters and its upkeep on the
// dataset's own changes), the index orders, key searches and positions in the list.
#include "db/tables/QuillDataset.h"

#include "db/storage/QTblConst.h"
#include "db/tables/QuillSession.h"
#include "platform/rtl/Codec.h"
#include "db/tables/QuillDatasetSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>

namespace quill {

using support::Quoted;
using support::Raise;
using support::TRestoreValue;
using support::TSearchComparer;
using namespace platform;

namespace {

// True only for the two string field types. FindIndexForFields uses it to decide whether an
// index's case sensitivity matters for the fields being matched.
bool IsTextType(uint8_t type)
{
    return type == ftString || type == ftWideString;
}

// Shared by CheckMasterIndex, which passes the index's own field count, and by GetIndexField,
// which passes the position that was asked for.
std::string InvalidIndexPositionText(int32_t i)
{
    return "Error in TQuillDataSet.GetIndexField - invalid index, index = " + std::to_string(i) + ".";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conditions

bool TQuillDataset::IsFilterTextActive() const
{
    // A Filtered flag with a blank or whitespace-only Filter text counts as no filter text. The
    // OnFilterRecord event is tested on its own in RecordPassesFilterEvent.
    return Filtered() && !Trim(Filter()).empty();
}

// Not a pure test. When a master link with fields is active, it first checks the active index
// against the link, which raises and forgets the master condition if the index cannot follow.
// Callers such as IsRecordVisible and BuildVisibleRecords can therefore throw here.
bool TQuillDataset::IsMasterDetailActive()
{
    if (!FTableOpen || !FMasterLink->Active() || FMasterLink->Fields().empty())
        return false;
    CheckMasterIndex(FActiveIndex);
    return true;
}

// The same guard as IsMasterDetailActive, but for any index number, such as one about to become
// active. Without an active link that has fields, nothing is checked.
void TQuillDataset::CheckMasterLink(int32_t indexNo)
{
    if (FTableOpen && FMasterLink->Active() && !FMasterLink->Fields().empty())
        CheckMasterIndex(indexNo);
}

// Each master field is compared with the field at its place in the index. An index with fewer
// fields than the master link, or a field of another kind (a number against a text or a date),
// cannot follow the master: that is refused, never answered by showing the rows of every
// master.
void TQuillDataset::CheckMasterIndex(int32_t indexNo)
{
    const auto& masters = FMasterLink->Fields();
    const IndexHeaderType& header = FDataManager->IndexHeader(indexNo);
    // A condition built for the active index no longer holds once it is refused.
    const auto refuse = [&](const std::string& text) {
        // Only the active index's condition is cleared: a refused candidate index leaves the
        // active index's condition in place.
        if (indexNo == FActiveIndex)
            ForgetMasterCondition();
        Raise(text);
    };
    // Example: a master link of two fields against an index of one field gives 1 < 2, and the
    // message reports 1, the index's field count.
    if (header.IndexFieldCount < static_cast<int32_t>(masters.size()))
        refuse(InvalidIndexPositionText(header.IndexFieldCount));
    for (size_t i = 0; i < masters.size(); ++i) {
        const int32_t fieldNo = header.FieldNumbers[i];
        const uint8_t detailType = FDataManager->GetFieldType(fieldNo);
        const uint8_t masterType = masters[i]->DataType();
        // Refused only when exactly one of the two types is numeric. Types that differ but are
        // both numeric (an integer against a float) pass, and so do types that are both
        // non-numeric.
        if (detailType != masterType && obIsNumericType(detailType) != obIsNumericType(masterType))
            refuse("Error in TQuillDataSet.BuildMasterCondition - master field " + Quoted(masters[i]->FieldName())
                + " does not match index field " + Quoted(IndexFieldName(fieldNo)) + ".");
    }
}

// Text and operations are cleared together so they never describe different indexes.
// BuildMasterCondition fills both again.
void TQuillDataset::ForgetMasterCondition()
{
    FMasterCondition.clear();
    FMasterOps.clear();
}

std::string TQuillDataset::IndexFieldName(int32_t fieldNo) const
{
    // A negative field number stands for the record id, named by the data manager. Any other
    // number indexes the field headers, whose stored name is converted from CP1252 to UTF-8.
    return fieldNo < 0 ? FDataManager->IdFieldName()
                       : Cp1252ToUtf8(FDataManager->FieldHeaders()[static_cast<size_t>(fieldNo)].Name);
}

bool TQuillDataset::IsAnyRecordFilterActive() const
{
    // Looks only at the settings: unlike IsMasterDetailActive, it neither needs the table open nor
    // checks the index. FRowLimit of -1 means no limit, and FFirstRow up to 1 means the list
    // starts at the first match.
    return (FMasterLink->Active() && !FMasterLink->Fields().empty()) || Filtered() || FRangeActive
        || FSQLFilter != nullptr || FRowLimit != -1 || FFirstRow > 1 || !FDistinctFields.empty();
}

// Distinct fields and row limits depend on the records around a change: with them the list is
// rebuilt instead of kept up.
bool TQuillDataset::CanFollowIncrementally() const
{
    // A master link, a range, filter text and a WHERE filter are judged per record, so they do not
    // stop incremental upkeep.
    return FDistinctFields.empty() && FFirstRow <= 1 && FRowLimit == -1;
}

uint8_t TQuillDataset::FilterOptionBits() const
{
    // Only the case-insensitive and no-partial-compare options reach the parser; any other filter
    // option is dropped here.
    uint8_t bits = 0;
    if (FilterOptions().Contains(foCaseInsensitive))
        bits |= sfoCaseInsensitive;
    if (FilterOptions().Contains(foNoPartialCompare))
        bits |= sfoNoPartialCompare;
    return bits;
}

void TQuillDataset::EnsureFilterCompiled()
{
    const uint8_t options = FilterOptionBits();
    // The compile is cached by the text and the option bits together, so changing either one alone
    // recompiles.
    if (FFilterCompiled && FCompiledFilter == Filter() && FCompiledFilterOptions == options)
        return;
    // Cleared before the parser is touched: if SetExpression throws, the flag stays false and the
    // next call parses again instead of trusting the old expression.
    FFilterCompiled = false;
    FilterParser().SetFilterOptions(options);
    FilterParser().SetExpression(Filter());
    FCompiledFilter = Filter();
    FCompiledFilterOptions = options;
    FFilterCompiled = true;
}

bool TQuillSQLFilter::BeginPass(TQuillDataset&)
{
    // The base answer makes TestFilterIn read each record into a private copy rather than pointing
    // into the cache.
    return false;
}

// The record pointer is not read here: the expression gets its record through the dataset, whose
// FEvaluatedRecord the callers set. The result is three-way: -1 for a null result, 1 for true, 0
// for false. A non-boolean result raises the caller's error code with the type number.
int TQuillSQLFilter::TestRecord(TQuillDataset& dataset, const uint8_t*, int32_t errorCode)
{
    const TQTblValue& value = Evaluate(dataset);
    if (value.IsNull())
        return -1;
    if (value.Type() != ftBoolean)
        throw QTblException(errorCode, {}, {static_cast<int>(value.Type())});
    return value.GetBoolean() ? 1 : 0;
}

bool TQuillDataset::EvaluateSQLFilter(const uint8_t* record, int32_t errorCode)
{
    // FEvaluatedRecord points at the record while the expression runs.
    TRestoreValue<const uint8_t*> evaluated(FEvaluatedRecord, record);
    // The qualified name calls this class's TestRecord without virtual dispatch. A null result
    // counts as not passing.
    return FSQLFilter->TQuillSQLFilter::TestRecord(*this, record, errorCode) == 1;
}

bool TQuillDataset::RecordInRange(const uint8_t* record)
{
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    const TobRecordLayout& layout = FDataManager->Layout();
    const TQuillKeyBuffer& start = FKeyBuffers[kiRangeStart];
    const TQuillKeyBuffer& end = FKeyBuffers[kiRangeEnd];
    // Only start.FieldCount leading fields are compared, so a range bound can be a partial key.
    const int32_t c1 = obCompareRecordKeys(header, layout, record, start.Record.data(), start.FieldCount);
    // Example: with a start key of 10, a record key of 10 gives c1 = 0. It is in range for an
    // inclusive start and out of range for an exclusive one.
    if (c1 < 0 || (c1 == 0 && start.Exclusive))
        return false;
    const int32_t c2 = obCompareRecordKeys(header, layout, record, end.Record.data(), end.FieldCount);
    // The same test mirrored at the top: a record above the end, or equal to an exclusive end, is
    // out of range.
    return !(c2 > 0 || (c2 == 0 && end.Exclusive));
}

bool TQuillDataset::RecordPassesFilterEvent(const uint8_t* record, bool calculated)
{
    if (!Filtered() || !OnFilterRecord)
        return true;
    // The buffer only grows. It is sized to the full record buffer so that calculated fields have
    // room.
    if (FFilterBuffer.size() < static_cast<size_t>(FRecordBufferSize))
        FFilterBuffer.assign(static_cast<size_t>(FRecordBufferSize), 0);
    // The handler reads the record through the field objects, its calculated and lookup fields
    // included.
    if (calculated) {
        // calculated means the record already carries its calculated fields, so the whole buffer
        // is copied. Otherwise only the stored part is copied and the calculated fields are
        // cleared and computed again.
        std::memcpy(FFilterBuffer.data(), record, static_cast<size_t>(FRecordBufferSize));
    } else {
        std::memcpy(FFilterBuffer.data(), record, static_cast<size_t>(RecordSize()));
        ClearCalcFields(FFilterBuffer.data());
        GetCalcFields(FFilterBuffer.data());
    }
    // The dsFilter state is restored on both the normal path and the exception path, so a throwing
    // handler does not leave the dataset in filter state.
    const TDataSetState previous = SetTempState(dsFilter);
    bool accept = true;
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
    return accept;
}

bool TQuillDataset::IsRecordVisible(const uint8_t* record, int32_t physRecNo, bool callFilterEvent)
{
    // Each test returns false at once, so the OnFilterRecord handler runs only for records that
    // passed every other condition.
    if (IsMasterDetailActive())
        for (const TSearchOperation& operation : FMasterOps)
            if (!IsRecordMatches(operation, 0, record, physRecNo))
                return false;
    if (FRangeActive && !FKeyBuffers.empty() && !RecordInRange(record))
        return false;
    if (IsFilterTextActive()) {
        EnsureFilterCompiled();
        // Filter text that compiled to no operations hides nothing.
        if (FFilterParser->OperationCount() > 0 && !FFilterParser->EvaluateRecord(record, physRecNo))
            return false;
    }
    if (FSQLFilter != nullptr && !EvaluateSQLFilter(record, 1071))
        return false;
    // Incremental upkeep passes false, so the event handler is not called for the dataset's own
    // posts.
    if (callFilterEvent)
        return RecordPassesFilterEvent(record);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The master-detail condition

void TQuillDataset::BuildMasterCondition()
{
    // The condition is built for the active index. If the master link is not active, the previous
    // text and operations are left untouched.
    WithTableOpen([this] {
        const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
        const auto& masters = FMasterLink->Fields();
        if (FMasterLink->Active()) {
            CheckMasterIndex(FActiveIndex);
            std::string text;
            std::vector<TSearchOperation> operations;
            for (size_t i = 0; i < masters.size(); ++i) {
                const TField& master = *masters[i];
                // Master field i is matched with the index's field at place i. CheckMasterIndex
                // has just ensured the index has that many fields.
                const int32_t fieldNo = header.FieldNumbers[i];
                const uint8_t type = FDataManager->GetFieldType(fieldNo);
                const std::string name = IndexFieldName(fieldNo);
                std::string value = master.IsNull() ? std::string() : master.AsString();
                // Text and date/time values are quoted for the condition's text form. Numbers go
                // in bare.
                if (type == ftString || type == ftWideString || type == ftDateTime || type == ftDate || type == ftTime)
                    value = AnsiQuotedStr(value, '\'');
                TSearchOperation operation;
                operation.FieldNo = fieldNo;
                operation.FieldName = name;
                operation.Operator = sopEqual;
                operation.Partial = 0;
                // A null master, an empty value, or a quoted empty string all become an IS NULL
                // test. Example: a master string field holding an empty text yields "''" and is
                // treated as null.
                const bool isNull = master.IsNull() || value.empty() || value == "''";
                if (!isNull) {
                    if (!text.empty())
                        text += " and ";
                    text += "([" + name + "] = " + value + ")";
                    // The operation's comparison value comes from the master's variant, not from
                    // the quoted text.
                    WriteKeyValue(operation, master.AsVariant(), true);
                } else {
                    // Joins the IS NULL part with " and " by position: the first field never gets
                    // a leading " and ", while a later one always does.
                    text += i == 0 ? "([" + name + "] IS NULL )" : " and ([" + name + "] IS NULL)";
                    operation.Operator = sopIsNull;
                    PrepareValueBuffer(operation, nullptr);
                }
                operations.push_back(std::move(operation));
            }
            FMasterCondition = text;
            FMasterOps = std::move(operations);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Building the list

void TQuillDataset::RefreshIfChanged()
{
    if (!FTableOpen || FDataManager == nullptr)
        return;
    // Any change that moves the table header's change counter since the last successful build
    // makes the list rebuild.
    if (!FVisibleBuilt || FDataManager->TableHeader().ChangeCounter != FSeenChangeCounter)
        BuildVisibleRecords();
}

void TQuillDataset::EndVisibleRecordsUpdate(bool reset)
{
    // Nested suspends are counted. With no suspend open the call does nothing, and reset drops
    // every level at once.
    if (FSuspendCount <= 0)
        return;
    FSuspendCount = reset ? 0 : FSuspendCount - 1;
    // The list is rebuilt only when the last level closes.
    if (FSuspendCount == 0)
        BuildVisibleRecords();
}

void TQuillDataset::RangeBounds(int32_t& start, int32_t& end)
{
    // The bounds are inclusive positions in the active index. Without a range they cover the whole
    // index, which gives 0 and -1 for an empty table.
    const int32_t count = FDataManager->GetRecordCount();
    start = 0;
    end = count - 1;
    if (!FRangeActive || FKeyBuffers.empty())
        return;
    const TQuillKeyBuffer& low = FKeyBuffers[kiRangeStart];
    const TQuillKeyBuffer& high = FKeyBuffers[kiRangeEnd];
    // An exclusive low bound looks for the last equal entry, so the start can step past every
    // equal key.
    int32_t p = SearchIndex(low.Record.data(), FActiveIndex, low.FieldCount, low.Exclusive, false);
    if (p >= 0) {
        const int32_t c = CompareKeyWithIndexEntry(low.Record.data(), FActiveIndex, low.FieldCount, p);
        // Example with index keys 5,7,7,9. Low 7 inclusive: p = 1, c = 0, start 1. Low 7
        // exclusive: p = 2, c = 0, start 3. Low 6: p = 1, c = -1, start 1. Low 10: p = 3, c = 1,
        // start 4, which leaves the range empty.
        start = low.Exclusive ? p + (c < 0 ? 0 : 1) : p + (c > 0 ? 1 : 0);
    }
    // An inclusive high bound looks for the last equal entry, an exclusive one for the first.
    p = SearchIndex(high.Record.data(), FActiveIndex, high.FieldCount, !high.Exclusive, false);
    if (p >= 0) {
        const int32_t c = CompareKeyWithIndexEntry(high.Record.data(), FActiveIndex, high.FieldCount, p);
        // With the same keys 5,7,7,9. High 7 inclusive: p = 2, c = 0, end 2. High 7 exclusive: p =
        // 1, c = 0, end 0. High 8: p = 3, c = -1, end 2. High 10: p = 3, c = 1, end 3.
        end = high.Exclusive ? p - (c > 0 ? 0 : 1) : p - (c < 0 ? 1 : 0);
    }
}

// The callback is called twice per record. With a null pointer it answers whether record r needs
// testing at all; with a pointer it receives the result. The walk covers index positions start to
// end inclusive and passes physical record numbers.
template<class F> void TQuillDataset::TestFilterIn(int32_t start, int32_t end, F&& tested)
{
    const TQuillIndex& index = FDataManager->Index(FActiveIndex);
    // Asked once per pass: if the filter can read records in place, they come from the cache;
    // otherwise each one is read into one reused copy.
    const bool inPlace = FSQLFilter->BeginPass(*this);
    std::vector<uint8_t> copy(inPlace ? 0 : static_cast<size_t>(RecordSize()));
    TQuillCachedRecords cached(*FDataManager);
    index.Records.ForEachIn(start, end + 1, [&](int32_t r) {
        if (!tested(r, nullptr))
            return;
        const uint8_t* record;
        if (inPlace) {
            record = cached.At(r);
        } else {
            FDataManager->ReadRecord(r, copy.data());
            record = copy.data();
        }
        TRestoreValue<const uint8_t*> evaluated(FEvaluatedRecord, record);
        // A virtual call, unlike EvaluateSQLFilter. Only a true result passes; null and false do
        // not.
        const bool passes = FSQLFilter->TestRecord(*this, record, 54) == 1;
        tested(r, &passes);
    });
}

void TQuillDataset::ApplyFilterExpression(TBitsArray& flags, int32_t start, int32_t end)
{
    // Records already cleared are skipped, and only records whose expression is not true get
    // cleared, so earlier conditions are never undone.
    TestFilterIn(start, end, [&](int32_t r, const bool* passes) {
        if (passes == nullptr)
            return flags.GetItem(r) != 0;
        if (!*passes)
            flags.SetItem(r, 0);
        return true;
    });
}

void TQuillDataset::ApplyDistinctFields(TBitsArray& flags)
{
    // Without an index on the distinct fields, a temporary one is created and the definitions
    // reread. If it still cannot be found, error 32 is raised with the table name and the fields.
    int32_t indexNo = obFindIndexDef(*this, FDistinctFields, {}, {});
    if (indexNo < 0) {
        CreateTemporaryIndex(FDistinctFields, {}, {});
        UpdateIndexDefsFromHeaders();
        indexNo = obFindIndexDef(*this, FDistinctFields, {}, {});
        if (indexNo < 0)
            throw QTblException(32, {}, {FTableName, FDistinctFields});
    }
    // The index used is remembered. SetDistinctFields resets it to -1.
    FDistinctIndex = indexNo;
    const TQuillIndex& index = FDataManager->Index(indexNo);
    const TobRecordLayout& layout = FDataManager->Layout();
    std::vector<uint8_t> previous(static_cast<size_t>(RecordSize()));
    bool havePrevious = false;
    // Of equal records the first stored one (the smallest record id) stays, wherever the index
    // puts it among them.
    int32_t kept = -1;
    int32_t keptId = 0;
    // Walks the whole index, but records outside the range or the master's run were already
    // cleared, so they never count as duplicates.
    for (int32_t k = 0; k < index.Records.Count(); ++k) {
        const int32_t r = index.Records[k];
        if (flags.GetItem(r) == 0)
            continue;
        const uint8_t* record = FDataManager->GetRecordPtr(r);
        const int32_t id = layout.RecordId(record);
        // previous holds the first record of the current run of equal keys. Comparing against it
        // is enough, because every later member of the run has the same key.
        if (havePrevious && obCompareRecordKeys(index.Header, layout, record, previous.data()) == 0) {
            // Example: a run of records 4 (id 12), 9 (id 3) and 2 (id 7). Record 4 is kept first;
            // 9 has a smaller id, so 4 is cleared and 9 kept; 2 has a larger id than 3 and is
            // cleared.
            if (id < keptId) {
                flags.SetItem(kept, 0);
                kept = r;
                keptId = id;
            } else {
                flags.SetItem(r, 0);
            }
            continue;
        }
        std::memcpy(previous.data(), record, previous.size());
        havePrevious = true;
        kept = r;
        keptId = id;
    }
}

// The master-detail condition is an equality on the leading fields of the active index: its
// records stand together there, so the walk is limited to their run, and each record of the run
// is tested with the exact comparison.
void TQuillDataset::MasterRun(int32_t& start, int32_t& end)
{
    const TobRecordLayout& layout = FDataManager->Layout();
    // A zeroed scratch record. Each master value is copied into it at its field's offset, so the
    // data manager can search it like a stored record.
    std::vector<uint8_t> key(static_cast<size_t>(layout.RecordSize) + 8, 0);
    for (const TSearchOperation& operation : FMasterOps) {
        // Checked before any bytes are copied. An empty run is start - 1 as end, which every walk
        // treats as nothing.
        if (!operation.ValueFits()) {
            // A master value that the detail's field cannot hold: no detail record has it.
            end = start - 1;
            return;
        }
        const uint8_t* value = operation.Value.data();
        if (operation.FieldNo < 0) {
            // For the record id, the id is taken from the operation's value and set as the key's
            // record id.
            layout.SetRecordId(key.data(), layout.RecordId(value));
            continue;
        }
        const size_t offset = static_cast<size_t>(layout.FieldOffsets[static_cast<size_t>(operation.FieldNo)]);
        const size_t width = static_cast<size_t>(layout.FieldWidths[static_cast<size_t>(operation.FieldNo)]);
        std::memcpy(key.data() + offset, value + offset, width);
        // The null flag is copied along with the bytes, so a master IS NULL test finds the run of
        // null keys.
        layout.SetNull(key.data(), operation.FieldNo, layout.IsNull(value, operation.FieldNo));
    }
    const auto fields = static_cast<int32_t>(FMasterOps.size());
    // Narrows the bounds to their overlap with the run. Example: a range of 0..99 and equal keys
    // at index positions 40..44 give First 40 and AfterLast 45, so start 40 and end 44.
    start = std::max(start, FDataManager->SearchKey(FActiveIndex, key.data(), TQuillKeyBound::First, fields));
    end = std::min(end, FDataManager->SearchKey(FActiveIndex, key.data(), TQuillKeyBound::AfterLast, fields) - 1);
}

void TQuillDataset::BuildVisibleRecords()
{
    // Does nothing while the table is closed or updates are suspended. EndVisibleRecordsUpdate
    // builds once the last suspend ends.
    if (!FTableOpen || FDataManager == nullptr || FSuspendCount > 0)
        return;
    TQuillSessionLock lock(GetSession());
    // The physical record at the current position, used to find the same record in the new list.
    const int32_t remembered
        = FCurrentPos >= 0 && FCurrentPos < VisibleCount() ? FVisible[static_cast<size_t>(FCurrentPos)] : -1;
    FVisible.clear();
    FCurrentPos = -1;
    // Marked built before the walk. The change counter is recorded only after a successful build.
    FVisibleBuilt = true;
    try {
        TQuillDataManager& manager = *FDataManager;
        const TobRecordLayout& layout = manager.Layout();
        const int32_t count = manager.GetRecordCount();
        EnsureIndexBuilt(FActiveIndex);
        int32_t start;
        int32_t end;
        RangeBounds(start, end);
        start = std::max(start, 0);
        std::vector<TSearchComparer> master;
        // The master condition is rebuilt on each build, because the master's current values may
        // have changed since the last one.
        if (IsMasterDetailActive()) {
            BuildMasterCondition();
            MasterRun(start, end);
            for (const TSearchOperation& operation : FMasterOps)
                master.emplace_back(layout, operation, false);
        }
        // The master's run is read a cache page at a time.
        TQuillCachedRecords cached(manager);
        const auto passesMaster = [&](int32_t r) {
            if (master.empty())
                return true;
            const uint8_t* record = cached.At(r);
            for (size_t i = 0; i < master.size(); ++i)
                if (!master[i].Matches(FMasterOps[i].Operator, record))
                    return false;
            return true;
        };
        const TQuillIndex& index = manager.Index(FActiveIndex);
        // Guards against range bounds that run past the index.
        end = std::min(end, index.Records.Count() - 1);
        // Flags per record, for the conditions that need the whole table: the filter text's
        // result as the parser holds it, copied only when further conditions change them.
        const TBitsArray* flags = nullptr;
        std::unique_ptr<TBitsArray> ownFlags;
        if (IsFilterTextActive()) {
            EnsureFilterCompiled();
            if (FFilterParser->OperationCount() > 0) {
                FFilterParser->Parse();
                // Borrowed, not copied. A copy is made below only when other conditions must clear
                // bits in it.
                flags = &FFilterParser->Result(); // one flag per record of the table
            }
        }
        // No flags are needed when the WHERE filter is the only condition that judges records: no
        // filter text, no master, no distinct fields.
        const bool whereAlone = FSQLFilter != nullptr && !flags && master.empty() && FDistinctFields.empty();
        if (whereAlone) {
            // The WHERE alone: the records of the range that pass become the list in one walk,
            // without flags for the whole table. Every record of the range is tested, as with
            // flags, also once the row limit is reached.
            FVisible.reserve(static_cast<size_t>(std::max(end - start + 1, 0)));
            int32_t accepted = 0;
            TestFilterIn(start, end, [&](int32_t r, const bool* passes) {
                if (passes == nullptr || !*passes)
                    return true;
                ++accepted;
                // Example with FFirstRow 3 and FRowLimit 2: the first two passing records are
                // skipped, the third and fourth are listed, and later ones are tested but not
                // listed.
                if ((FFirstRow <= 1 || accepted >= FFirstRow) && (FRowLimit == -1 || VisibleCount() < FRowLimit))
                    FVisible.push_back(r);
                return true;
            });
        } else if (FSQLFilter != nullptr || !FDistinctFields.empty()) {
            // The parser's result is copied because the conditions below clear bits in it. Without
            // filter text, every record starts visible.
            ownFlags = flags ? std::make_unique<TBitsArray>(*flags) : std::make_unique<TBitsArray>(count);
            if (!flags)
                ownFlags->Fill(1);
            flags = ownFlags.get();
            // Only the records the walk can reach take part: a record outside the range or the
            // master's run never hides one inside as a duplicate.
            int32_t k = 0;
            // k counts index positions, while flags are kept by physical record number.
            index.Records.ForEach([&](int32_t r) {
                if (k < start || k > end || !passesMaster(r))
                    ownFlags->SetItem(r, 0);
                ++k;
            });
            if (FSQLFilter != nullptr)
                ApplyFilterExpression(*ownFlags, start, end);
            if (!FDistinctFields.empty())
                ApplyDistinctFields(*ownFlags);
            // The master test is now folded into the flags, so the final walk does not repeat it.
            master.clear();
        }
        // Without a condition or a limit every entry of the index is visible.
        if (whereAlone) {
            // Listed above.
        } else if (!flags && master.empty() && start == 0 && end == index.Records.Count() - 1 && FFirstRow <= 1
            && FRowLimit == -1) {
            // Into the list's own storage: a fresh list as long as the table would be fresh
            // memory, a page fault per page.
            index.Records.AppendTo(FVisible);
        } else {
            // The general walk: flags, master and row limits, in index order.
            FVisible.reserve(static_cast<size_t>(std::max(end - start + 1, 0)));
            int32_t accepted = 0;
            bool full = false;
            index.Records.ForEachIn(start, end + 1, [&](int32_t r) {
                // The master's run in a case-insensitive index also holds its values in other
                // cases: each record is tested against the master with or without flags.
                if (full || (flags != nullptr && flags->GetItem(r) == 0) || !passesMaster(r))
                    return;
                ++accepted;
                // accepted counts every record that passes, including skipped ones, so FFirstRow
                // counts from the first match.
                if (FFirstRow > 1 && accepted < FFirstRow)
                    return;
                if (FRowLimit != -1 && VisibleCount() >= FRowLimit) {
                    // ForEachIn cannot be stopped early, so full makes the remaining calls return
                    // at once.
                    full = true;
                    return;
                }
                FVisible.push_back(r);
            });
        }
        // Example: 100 entries in a capacity of 5000 is more than 2 * 100 + 1024 = 1224, so the
        // memory is given back.
        if (FVisible.capacity() > 2 * FVisible.size() + 1024)
            FVisible.shrink_to_fit();
        if (State() == dsEdit && FEditRecordId >= 0) {
            // The record being edited is found by its id: another dataset's delete may have
            // moved it to another place of the table since the list was last built.
            const int32_t edited = FindRecordById(FEditRecordId, true, true);
            FCurrentPos = edited >= 0 ? GetVisiblePosition(edited) : -1;
        } else if (remembered >= 0 && remembered < count) {
            FCurrentPos = GetVisiblePosition(remembered);
        }
        FSeenChangeCounter = manager.TableHeader().ChangeCounter;
    } catch (...) {
        // A failed build leaves an empty list with no current record, never a partial one.
        FVisible.clear();
        FCurrentPos = -1;
        throw;
    }
}

int32_t TQuillDataset::GetVisibleRecordNumber(int32_t position)
{
    TQuillSessionLock lock(GetSession());
    // Builds on first use; later calls rebuild only when the table changed. A position out of
    // range gives -1.
    if (!FVisibleBuilt)
        BuildVisibleRecords();
    else
        RefreshIfChanged();
    if (position < 0 || position >= VisibleCount())
        return -1;
    return FVisible[static_cast<size_t>(position)];
}

void TQuillDataset::SetVisibleRecords(std::vector<int32_t> records)
{
    // The given list is taken as built and is not checked against the filters or the index order.
    FVisible = std::move(records);
    // The current position is clamped to the new list; an empty list gives -1.
    if (FCurrentPos >= VisibleCount())
        FCurrentPos = VisibleCount() - 1;
    FVisibleBuilt = true;
    if (FDataManager != nullptr)
        FSeenChangeCounter = FDataManager->TableHeader().ChangeCounter;
}

void TQuillDataset::EndVisibleRecordsUpdateWith(std::vector<int32_t> records)
{
    // Every suspend level is dropped, and the given list stands in for a rebuild.
    FSuspendCount = 0;
    SetVisibleRecords(std::move(records));
}

// ---------------------------------------------------------------------------------------------
// Upkeep on the dataset's own changes

void TQuillDataset::InsertVisibleRecord(const uint8_t* record)
{
    RefreshIfChanged();
    // The new record becomes the table's last physical record. p is the position the active index
    // returns for it.
    const int32_t p = FDataManager->obAddRecord(record, FActiveIndex);
    const int32_t added = FDataManager->GetRecordCount() - 1;
    FListChanged = true;
    if (!CanFollowIncrementally()) {
        BuildVisibleRecords();
        // After a rebuild, the new record becomes current only if it is shown.
        const int32_t position = GetVisiblePosition(added);
        if (position >= 0)
            FCurrentPos = position;
        return;
    }
    if (IsAnyRecordFilterActive()) {
        if (!IsRecordVisible(record, added, false))
            return;
        // Placed after any records of an equal key, matching where the table put it among its
        // equals.
        const int32_t position = FVisible.empty() ? 0 : VisibleBound(record, -1, true);
        FVisible.insert(FVisible.begin() + position, added);
        FCurrentPos = position;
        return;
    }
    // With no record filter, the list mirrors the active index, so the index position is the list
    // position. The clamp keeps the insert inside the list.
    const int32_t position = std::clamp(p, 0, VisibleCount());
    FVisible.insert(FVisible.begin() + position, added);
    FCurrentPos = position;
}

void TQuillDataset::UpdateVisibleRecord(const uint8_t* record, int32_t physRecNo, int32_t position)
{
    RefreshIfChanged();
    // The caller's position is trusted only if it really holds this record; otherwise the record
    // counts as not shown.
    const int32_t old = position >= 0 && position < VisibleCount()
            && FVisible[static_cast<size_t>(position)] == physRecNo
        ? position
        : -1;
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    const uint8_t* stored = FDataManager->GetRecordPtr(physRecNo);
    // Compared before obModifyRecord replaces the stored record with the new values.
    const bool keyChanged = obCompareRecordKeys(header, FDataManager->Layout(), record, stored) != 0;
    const int32_t p = FDataManager->obModifyRecord(record, FActiveIndex, physRecNo);
    FListChanged = true;
    if (!CanFollowIncrementally()) {
        BuildVisibleRecords();
        const int32_t now = GetVisiblePosition(physRecNo);
        // The current position moves to the record only if it was or is shown. If it was shown and
        // is now hidden, the position becomes -1.
        if (now >= 0 || old >= 0)
            FCurrentPos = now;
        return;
    }
    if (old < 0) {
        // A record the list does not show (only a record filter hides one): the change may show
        // it again, at its place in the list.
        if (!IsAnyRecordFilterActive() || !IsRecordVisible(record, physRecNo, false))
            return;
        const int32_t place = FVisible.empty() ? 0 : VisibleBound(record, -1, true);
        FVisible.insert(FVisible.begin() + place, physRecNo);
        FCurrentPos = place;
        return;
    }
    FCurrentPos = old;
    if (IsAnyRecordFilterActive()) {
        if (!IsRecordVisible(record, physRecNo, false)) {
            // The record no longer passes a filter. The current position stays at the same index
            // and is clamped when the last entry went.
            FVisible.erase(FVisible.begin() + old);
            if (FCurrentPos >= VisibleCount())
                FCurrentPos = VisibleCount() - 1;
            return;
        }
        // An unchanged key, or a list of one, keeps the record's place.
        if (!keyChanged || VisibleCount() <= 1)
            return;
        // The table placed the record after the records of an equal key: so does the list.
        FVisible.erase(FVisible.begin() + old);
        const int32_t place = VisibleBound(record, -1, true);
        FVisible.insert(FVisible.begin() + place, physRecNo);
        FCurrentPos = place;
        return;
    }
    // Unfiltered, p is the record's new position in the active index and so in the list.
    const int32_t place = std::clamp(p, 0, VisibleCount() - 1);
    if (place != old) {
        FVisible.erase(FVisible.begin() + old);
        FVisible.insert(FVisible.begin() + place, physRecNo);
    }
    FCurrentPos = place;
}

void TQuillDataset::DeleteVisibleRecord(int32_t physRecNo, int32_t position)
{
    RefreshIfChanged();
    const int32_t deleted = physRecNo;
    // Checked as in UpdateVisibleRecord: the caller's position counts only if it holds this
    // record.
    const int32_t shownAt = position >= 0 && position < VisibleCount()
            && FVisible[static_cast<size_t>(position)] == deleted
        ? position
        : -1;
    const int32_t last = FDataManager->GetRecordCount() - 1;
    // A caller position that did not check out falls back to a search, as when a filter is active.
    const bool filtered = IsAnyRecordFilterActive() || shownAt < 0;
    // The table's last record moves into the freed slot: find its entry while it is still there.
    const int32_t lastPosition = deleted < last && filtered ? GetVisiblePosition(last) : -1;
    const int32_t q = FDataManager->obDeleteRecord(FActiveIndex, deleted);
    FListChanged = true;
    // Marked stale because physical record numbers have changed.
    FFindListStale = true;
    if (!CanFollowIncrementally()) {
        // The caller's position is kept as the current one through the rebuild, then clamped.
        if (shownAt >= 0)
            FCurrentPos = shownAt;
        BuildVisibleRecords();
        if (FCurrentPos >= VisibleCount())
            FCurrentPos = VisibleCount() - 1;
        return;
    }
    if (deleted < last) {
        if (!filtered && q >= 0 && q < VisibleCount())
            FVisible[static_cast<size_t>(q)] = deleted;
        else if (lastPosition >= 0)
            FVisible[static_cast<size_t>(lastPosition)] = deleted;
    }
    if (shownAt < 0)
        return; // the current record stays
    // Erased after the renumbering, so the renumbering uses positions in the list as it was before
    // the erase.
    FVisible.erase(FVisible.begin() + shownAt);
    FCurrentPos = shownAt;
    if (FVisible.empty())
        FCurrentPos = -1;
    else if (FCurrentPos >= VisibleCount())
        FCurrentPos = VisibleCount() - 1;
}

// ---------------------------------------------------------------------------------------------
// Index orders

void TQuillDataset::ResyncAfterListChange(bool refresh)
{
    (void)refresh;
    // Resyncs only an active dataset whose list updates are not suspended.
    if (Active() && !IsVisibleRecordsUpdating())
        Resync({});
}

void TQuillDataset::OpenIndex(const std::string& indexName, int32_t indexNo)
{
    TQuillSessionLock lock(GetSession());
    if (!FTableOpen)
        Raise("Error in TQuillDataSet.OpenIndex - table is not opened.");
    const int32_t count = FDataManager->IndexCount();
    if (count < 1)
        Raise("Error in TQuillDataSet.OpenIndex - empty index header list.");
    int32_t number = indexNo;
    // -1 means look the index up by name. Any other number is range-checked against the index
    // count.
    if (indexNo == -1) {
        number = FDataManager->FindIndex(indexName);
        if (number < 0)
            Raise("Error in TQuillDataSet.OpenIndex - index " + Quoted(indexName) + " not found!");
    } else if (indexNo < 0 || indexNo >= count) {
        Raise("Error in TQuillDataSet.OpenIndex - index number " + Quoted(std::to_string(indexNo)) + " not found!");
    }
    // The master condition names the fields of the index it was built for.
    if (number != FActiveIndex)
        ForgetMasterCondition();
    FActiveIndex = number;
    FIndexOpened = true;
    // The list is rebuilt only when active and not suspended. Otherwise the new order takes effect
    // at the next build.
    if (Active() && !IsVisibleRecordsUpdating() && !MasterRefresh()) {
        BuildVisibleRecords();
        RefreshActiveRecord();
        ResyncAfterListChange(true);
    }
}

void TQuillDataset::ResetIndexOrder()
{
    if (FActiveIndex != 0)
        ForgetMasterCondition();
    FIndexOpened = true;
    FActiveIndex = 0;
    FRangeActive = false;
}

void TQuillDataset::ResetIndex()
{
    TQuillSessionLock lock(GetSession());
    ResetIndexOrder();
    // Called without guards: BuildVisibleRecords itself does nothing while the table is closed or
    // updates are suspended.
    BuildVisibleRecords();
    if (Active() && !IsVisibleRecordsUpdating()) {
        RefreshActiveRecord();
        ResyncAfterListChange(true);
    }
}

void TQuillDataset::EnsureIndexBuilt(int32_t indexNo)
{
    TQuillSessionLock lock(GetSession());
    // The returned index is discarded; only the call under the session lock matters.
    FDataManager->Index(indexNo);
}

int32_t TQuillDataset::GetActiveIndexFieldCount() const
{
    // Gives 0 while the table is closed or when the active index number is out of range.
    if (!FTableOpen || FDataManager == nullptr || FActiveIndex >= FDataManager->IndexCount())
        return 0;
    return FDataManager->Index(FActiveIndex).Header.IndexFieldCount;
}

int32_t TQuillDataset::CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t indexNo, int32_t fieldCount)
{
    const int32_t r
        = obCompareRecordKeys(FDataManager->Index(indexNo).Header, FDataManager->Layout(), a, b, fieldCount);
    // Any comparison result is folded to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t TQuillDataset::CompareStored(
    int32_t physRecNo, const uint8_t* key, const IndexHeaderType& header, int32_t fieldCount)
{
    // The stored record comes first and the key second; CompareKeyWithIndexEntry negates this to
    // put the key first.
    return obCompareRecordKeys(header, FDataManager->Layout(), FDataManager->GetRecordPtr(physRecNo), key, fieldCount);
}

int32_t TQuillDataset::CompareKeyWithIndexEntry(const uint8_t* key, int32_t indexNo, int32_t fieldCount, int32_t position)
{
    const TQuillIndex& index = FDataManager->Index(indexNo);
    // Example: a key of 10 against an entry of 7 gives CompareStored > 0 for 7 vs 10 reversed, so
    // r = 1 and the key is above the entry.
    const int32_t r = -CompareStored(index.Records[position], key, index.Header, fieldCount);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t TQuillDataset::SearchIndex(const uint8_t* key, int32_t indexNo, int32_t fieldCount, bool last, bool exact)
{
    const TQuillIndex& index = FDataManager->Index(indexNo);
    const int32_t n = index.Records.Count();
    if (n == 0)
        return -1;
    // First is the first entry whose key is not below the key.
    const int32_t first = FDataManager->SearchKey(indexNo, key, TQuillKeyBound::First, fieldCount);
    if (first < n && CompareStored(index.Records[first], key, index.Header, fieldCount) == 0) {
        if (!last)
            return first;
        // The last equal entry is the one before the first entry past the key. Example with keys
        // 5,7,7,9: key 7 gives 1, or 2 with last.
        return FDataManager->SearchKey(indexNo, key, TQuillKeyBound::AfterLast, fieldCount) - 1;
    }
    if (exact)
        return -1;
    // A non-exact search returns the first greater entry, or the last entry when the key is above
    // all. Example: key 8 gives 3 (key 9), and key 10 also gives 3.
    return first >= n ? n - 1 : first;
}

// A binary search over the list, which relies on the list being in active-index order. It returns
// the first entry not below the key, or with upper the first entry above it. Example: for list
// keys 5,7,7,9 and key 7, lower gives 1 and upper gives 3.
int32_t TQuillDataset::VisibleBound(const uint8_t* key, int32_t fieldCount, bool upper)
{
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    int32_t lo = 0;
    int32_t hi = VisibleCount();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t r = CompareStored(FVisible[static_cast<size_t>(mid)], key, header, fieldCount);
        if (upper ? r <= 0 : r < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Follows the rules of SearchIndex, but over the visible list, so the positions it returns are
// list positions.
int32_t TQuillDataset::SearchVisibleRecords(const uint8_t* key, int32_t fieldCount, bool last, bool exact)
{
    const int32_t n = VisibleCount();
    if (n == 0)
        return -1;
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    const int32_t first = VisibleBound(key, fieldCount, false);
    if (first < n && CompareStored(FVisible[static_cast<size_t>(first)], key, header, fieldCount) == 0)
        return last ? VisibleBound(key, fieldCount, true) - 1 : first;
    if (exact)
        return -1;
    return first >= n ? n - 1 : first;
}

int32_t TQuillDataset::FindIndexForFields(
    const std::string& fields, const std::string& descFields, bool caseSensitive, bool searchOrder)
{
    // Gives -1 when the table is closed or no field is asked for.
    if (!FTableOpen || Trim(fields).empty())
        return -1;
    std::vector<std::string> wanted;
    obSplitFieldList(fields, wanted);
    const size_t c = wanted.size();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs()[i];
        std::vector<std::string> names;
        obSplitFieldList(def.Fields(), names);
        // The wanted fields must be the leading fields of the index, in order, with names compared
        // without regard to case.
        if (names.size() < c)
            continue;
        bool match = true;
        bool allText = true;
        for (size_t k = 0; k < c && match; ++k) {
            match = AnsiSameText(names[k], wanted[k]);
            const int32_t fieldNo = FDataManager->InternalGetFieldNo(names[k], false);
            // The record id or any non-text field makes case sensitivity irrelevant for this
            // index.
            allText = allText && fieldNo >= 0 && IsTextType(FDataManager->GetFieldType(fieldNo));
        }
        if (!match)
            continue;
        // Skips an index whose case insensitivity goes against the wanted case sensitivity, so a
        // case-sensitive search skips case-insensitive indexes.
        if (allText && def.Options().Contains(ixCaseInsensitive) == caseSensitive)
            continue;
        // "*" accepts any descending fields; any other value must equal the index's own.
        if (descFields != "*" && def.DescFields() != descFields)
            continue;
        if (searchOrder) {
            // The index must order its first field the way the search compares it.
            const int32_t number = FDataManager->FindIndex(def.Name());
            if (number < 0)
                continue;
            const IndexHeaderType& header = FDataManager->Index(number).Header;
            if (header.Descending(0))
                continue;
            const int32_t fieldNo = header.FieldNumbers[0];
            if (fieldNo >= 0 && IsTextType(FDataManager->GetFieldType(fieldNo))
                && header.CaseInsensitive(0) == caseSensitive)
                continue;
            // Returns the data manager's index number, whereas the plain match below returns the
            // position in IndexDefs. The two numberings are not interchangeable.
            return number;
        }
        return i;
    }
    return -1;
}

void TQuillDataset::UpdateIndexDefsFromHeaders()
{
    WithTableOpen([this] {
        // Definitions read from the same state of the table and not changed since stay.
        const uint64_t stamp = FDataManager->DefinitionsStamp();
        // A stamp of 0 is never taken as matching, so the definitions are always reread then.
        if (IndexDefs().Updated() && stamp != 0 && stamp == FIndexDefsStamp)
            return;
        IndexDefs().Clear();
        FUserIndexDefs->Clear();
        const TableHeaderType& table = FDataManager->TableHeader();
        const auto nameOf = [&](int32_t fieldNo) {
            return fieldNo < 0 ? FDataManager->IdFieldName()
                               : Cp1252ToUtf8(FDataManager->FieldHeaders()[static_cast<size_t>(fieldNo)].Name);
        };
        for (int32_t i = 0; i < FDataManager->IndexCount(); ++i) {
            const IndexHeaderType& header = FDataManager->Index(i).Header;
            TIndexOptions options;
            if (header.CaseInsensitiveAll)
                options.Include(ixCaseInsensitive);
            if (header.DescendingAll)
                options.Include(ixDescending);
            if (header.Options & ixPrimaryBit)
                options.Include(ixPrimary);
            // The unique option is left out only when the id is not exposed and the index starts
            // with the record id.
            if ((header.Options & ixUniqueBit)
                && (table.IdMode == IdModeExposed || header.FieldNumbers.empty() || header.FieldNumbers[0] != -1))
                options.Include(ixUnique);
            std::string fields;
            std::string desc;
            std::string caseIns;
            for (int32_t f = 0; f < header.IndexFieldCount; ++f) {
                const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(f)];
                const std::string name = nameOf(fieldNo);
                // Every index field, the record id included, is listed, joined by ";". The record
                // id never goes into the descending or case-insensitive lists.
                fields += (f > 0 ? ";" : "") + name;
                if (fieldNo < 0)
                    continue;
                if (!header.AscendingBit(f))
                    desc += (desc.empty() ? "" : ";") + name;
                if (header.CaseInsensitiveBit(f))
                    caseIns += (caseIns.empty() ? "" : ";") + name;
            }
            const std::string name = Cp1252ToUtf8(header.Name);
            TIndexDef& def = IndexDefs().Add(name, fields, options);
            def.SetDescFields(desc);
            def.SetCaseInsFields(caseIns);
            // Index names starting with "@" or "$" stay out of the user definitions.
            if (!StartsStr("@", name) && !StartsStr("$", name))
                FUserIndexDefs->AddIndexDef().Assign(def);
        }
        IndexDefs().SetUpdated(true);
        FIndexDefsStamp = stamp;
    });
}

TField* TQuillDataset::GetIndexField(int32_t i)
{
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    // i is a position within the active index's fields. Anything outside 0 to IndexFieldCount-1
    // raises.
    if (i < 0 || i >= header.IndexFieldCount)
        Raise(InvalidIndexPositionText(i));
    const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(i)];
    // The record id has no table field number, so its field object is looked up by name.
    if (fieldNo < 0)
        return FindField(FDataManager->IdFieldName());
    TField* field = FieldOfTableField(fieldNo);
    // The message shows the field number counted from 1.
    if (field == nullptr)
        Raise("Error in TQuillDataSet.GetIndexField - no such field, FieldNo = " + std::to_string(fieldNo + 1) + ".");
    return field;
}

// ---------------------------------------------------------------------------------------------
// Record ids and positions

int32_t TQuillDataset::FindRecordById(int32_t recordId, bool forceIdIndex, bool physical)
{
    TQuillSessionLock lock(GetSession());
    // Refused, with error 1089, while the list's updates are suspended.
    if (IsVisibleRecordsUpdating())
        throw QTblException(1089);
    // In edit or insert state the list is not rebuilt, so the current position is kept.
    if (State() != dsEdit && State() != dsInsert)
        RefreshIfChanged();
    if (!FTableOpen)
        return -1;
    std::vector<uint8_t> key(static_cast<size_t>(RecordSize()), 0);
    // A zeroed record carrying only the id serves as the search key.
    FDataManager->Layout().SetRecordId(key.data(), recordId);
    const IndexHeaderType& active = FDataManager->Index(FActiveIndex).Header;
    const bool idOrder = active.IndexFieldCount > 0 && active.FieldNumbers[0] == -1;
    // The visible list is searched directly only when the active index is ordered by the id and
    // neither the id index nor a physical number is asked for.
    if (!idOrder || forceIdIndex || physical) {
        // The record-id index is the first one unless it was deleted.
        const int32_t idIndex = FDataManager->FindIdIndex();
        int32_t physRecNo = -1;
        if (idIndex >= 0) {
            // An exact search that finds nothing returns -1 at once.
            const int32_t position = SearchIndex(key.data(), idIndex, 1, true, true);
            if (position < 0)
                return -1;
            physRecNo = FDataManager->Index(idIndex).Records[position];
        } else {
            const TobRecordLayout& layout = FDataManager->Layout();
            // Without an id index, the table is scanned in physical order until the first record
            // with the id.
            for (int32_t r = 0; r < FDataManager->GetRecordCount() && physRecNo < 0; ++r)
                if (layout.RecordId(FDataManager->GetRecordPtr(r)) == recordId)
                    physRecNo = r;
            if (physRecNo < 0)
                return -1;
        }
        // The visible position is -1 for a record that exists but is hidden.
        return physical ? physRecNo : GetVisiblePosition(physRecNo);
    }
    return SearchVisibleRecords(key.data(), 1, true, true);
}

int32_t TQuillDataset::FindKeyInIndex(const uint8_t* record, int32_t indexNo, int32_t fieldCount)
{
    // An exact search for the first equal entry of the index; -1 when there is none.
    return SearchIndex(record, indexNo, fieldCount, false, true);
}

int32_t TQuillDataset::FindKeyInVisible(const uint8_t* record, int32_t fieldCount)
{
    // The same exact search over the visible list, returning a list position.
    return SearchVisibleRecords(record, fieldCount, false, true);
}

int32_t TQuillDataset::GetVisiblePosition(int32_t physRecNo, int32_t hint)
{
    if (FDataManager == nullptr || physRecNo < 0 || physRecNo >= FDataManager->GetRecordCount() || FVisible.empty())
        return -1;
    // A record stands at one position only.
    if (hint >= 0 && hint < VisibleCount() && FVisible[static_cast<size_t>(hint)] == physRecNo)
        return hint;
    const IndexHeaderType& header = FDataManager->Index(FActiveIndex).Header;
    const uint8_t* stored = FDataManager->GetRecordPtr(physRecNo);
    // The record's stored bytes are copied, and this copy is the key for the searches below.
    const std::vector<uint8_t> key(stored, stored + RecordSize());
    // p is the first list entry whose key is not below the record's key.
    const int32_t p = VisibleBound(key.data(), -1, false);
    const int32_t n = VisibleCount();
    // Records of an equal key stand together: look at them, nearest first.
    bool lower = true;
    bool higher = true;
    // Checks p, p-1, p+1, p-2 and so on, each side stopping at the first entry whose key differs
    // or at the list's end. It returns -1 when the record is not among the equal keys.
    for (int32_t distance = 0; lower || higher; ++distance) {
        const int32_t up = p + distance;
        if (higher) {
            if (up >= n || CompareStored(FVisible[static_cast<size_t>(up)], key.data(), header, -1) != 0)
                higher = false;
            else if (FVisible[static_cast<size_t>(up)] == physRecNo)
                return up;
        }
        const int32_t down = p - 1 - distance;
        if (lower) {
            if (down < 0 || CompareStored(FVisible[static_cast<size_t>(down)], key.data(), header, -1) != 0)
                lower = false;
            else if (FVisible[static_cast<size_t>(down)] == physRecNo)
                return down;
        }
    }
    return -1;
}

int32_t TQuillDataset::FindVisiblePosition(int32_t physRecNo)
{
    // Unlike GetVisiblePosition, it brings the list up to date with the table before looking.
    TQuillSessionLock lock(GetSession());
    RefreshIfChanged();
    return GetVisiblePosition(physRecNo);
}

void TQuillDataset::SetTablePositionByPhysRecNo(int32_t physRecNo, int32_t hint)
{
    // Raises when the record is not shown. The message gives the record number, the result and the
    // list's length.
    const int32_t position = GetVisiblePosition(physRecNo, hint);
    if (position < 0)
        Raise("TQuillDataSet.SetTablePositionByPhysRecNo - record not found, physRecNo = " + std::to_string(physRecNo)
            + ", result = " + std::to_string(position) + ", recCount = " + std::to_string(VisibleCount()));
    FCurrentPos = position;
}

int32_t TQuillDataset::GetCurrentRecordId()
{
    // Read from a copy of the current record, so it raises when there is no current record.
    const std::vector<uint8_t> record = GetCurrentStoredRecord();
    return FDataManager->Layout().RecordId(record.data());
}

std::vector<uint8_t> TQuillDataset::GetCurrentStoredRecord()
{
    if (FCurrentPos < 0 || FCurrentPos >= VisibleCount())
        Raise("Error in TQuillDataSet.GetCurrentStoredRecord - no current record.");
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    // A copy of the stored part only, taken by physical number from the list entry at the current
    // position.
    FDataManager->ReadRecord(FVisible[static_cast<size_t>(FCurrentPos)], record.data());
    return record;
}

// ---------------------------------------------------------------------------------------------
// Setters that shape the list

// A filter that the parser refuses never comes into force: every later post and rebuild would
// meet it again, and the dataset could leave neither its insert nor its edit state. The text,
// options and Filtered that were in force stay, and so does the list they made.
void TQuillDataset::CompileFilterOrPutBack(const std::string& text, TFilterOptions options, bool filtered)
{
    // The values to put back are passed in. The rethrow also skips the callers' rebuild, so the
    // list made under the old filter stays.
    try {
        EnsureFilterCompiled();
    } catch (...) {
        TDataSet::SetFilterText(text);
        TDataSet::SetFilterOptions(options);
        TDataSet::SetFiltered(filtered);
        throw;
    }
}

void TQuillDataset::SetFiltered(bool value)
{
    TQuillSessionLock lock(GetSession());
    const bool before = Filtered();
    TDataSet::SetFiltered(value);
    if (!Active())
        return;
    // Only turning the filter on compiles it. Turning it off just rebuilds, and either way the
    // dataset moves to the first record.
    if (value)
        CompileFilterOrPutBack(Filter(), FilterOptions(), before);
    BuildVisibleRecords();
    First();
}

void TQuillDataset::SetFilterText(const std::string& value)
{
    TQuillSessionLock lock(GetSession());
    const std::string before = Filter();
    TDataSet::SetFilterText(value);
    // Nothing is rebuilt when the text is unchanged, the filter is off, or the dataset is closed.
    // The new text still stays set.
    if (Active() && Filtered() && value != before) {
        CompileFilterOrPutBack(before, FilterOptions(), true);
        BuildVisibleRecords();
        First();
    }
}

void TQuillDataset::SetFilterOptions(TFilterOptions value)
{
    TQuillSessionLock lock(GetSession());
    const TFilterOptions before = FilterOptions();
    TDataSet::SetFilterOptions(value);
    // As with the text: only a change while active and filtered compiles and rebuilds, putting
    // back the old options on failure.
    if (Active() && Filtered() && !(value == before)) {
        CompileFilterOrPutBack(Filter(), before, true);
        BuildVisibleRecords();
        First();
    }
}

void TQuillDataset::SetRowLimits(int32_t firstRow, int32_t rowCount)
{
    // Neither value rebuilds the list; both take effect at the next build. A rowCount of -1 means
    // no limit, and a firstRow up to 1 means the list starts at the first match.
    FFirstRow = firstRow;
    FRowLimit = rowCount;
}

void TQuillDataset::SetDistinctFields(const std::string& fields)
{
    FDistinctFields = fields;
    // Reset so that ApplyDistinctFields looks the index up again for the new fields.
    FDistinctIndex = -1;
    if (Active()) {
        BuildVisibleRecords();
        ResyncAfterListChange(true);
    }
}

} // namespace quill
