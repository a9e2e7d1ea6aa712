// The leaf operator: one stored table read through a table component.
#include "db/sql/QTblRelationalAlgebra.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblExprRecordTest.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTable.h"
#include "db/tables/QuillTableFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include "platform/rtl/Codec.h"

namespace quill {

namespace {

std::string Utf8(std::string_view ansi)
{
    return platform::Cp1252ToUtf8(ansi);
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ';';
        text += Utf8(name);
    }
    return text;
}

// "field = constant" on a field of the leaf: its field number and the constant.
bool EqualityOf(TQTblExprNode* node, const TQuillAO* leaf, int32_t& fieldNo, const TQTblValue*& value)
{
    if (node->Operator() != opEqual)
        return false;
    auto* comparison = dynamic_cast<TQTblExprNodeComparison*>(node);
    if (comparison == nullptr || comparison->ChildCount() != 2)
        return false;
    for (size_t side = 0; side < 2; ++side) {
        auto* field = dynamic_cast<TQTblExprNodeField*>(comparison->Child(side));
        auto* constant = dynamic_cast<TQTblExprNodeConst*>(comparison->Child(1 - side));
        if (field != nullptr && constant != nullptr && field->Source() == leaf && field->FieldNo() >= 0) {
            fieldNo = field->FieldNo();
            value = &constant->Result();
            return true;
        }
    }
    return false;
}

// Writes a value into a record image as the field stores it; false when it has no such form.
bool WriteKeyField(const TobRecordLayout& layout, uint8_t* record, int32_t fieldNo, const TQTblValue& value)
{
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    if (obIsBLOBFieldType(type) || !obIsIndexableFieldType(type))
        return false;
    TQTblValue stored(value);
    try {
        stored.CastTo(type);
    } catch (const platform::Exception&) {
        return false;
    }
    if (stored.IsNull() || stored.Data() == nullptr)
        return false;
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    int32_t size = std::min(stored.Size(), width);
    if (type == sqlString)
        size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(stored.Data()), static_cast<size_t>(width - 1)));
    else if (type == sqlWideString)
        size = std::min(stored.Size() - 2, width - 2);
    uint8_t* target = record + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    std::memset(target, 0, static_cast<size_t>(width));
    std::memcpy(target, stored.Data(), static_cast<size_t>(std::max(size, 0)));
    layout.SetNull(record, fieldNo, false);
    return true;
}

// What the conjuncts of a WHERE say of one field: the constant an equality binds it to, and
// the bounds that comparisons with constants set on it (any one of several; the WHERE still
// decides).
struct TFieldTerms {
    const TQTblValue* Equal = nullptr;
    const TQTblValue* Low = nullptr;
    const TQTblValue* High = nullptr;
    bool Bounded() const noexcept { return Low != nullptr || High != nullptr; }
};

// Integer and float fields: their index order is the order of SQL's comparison.
bool IsRangeFieldType(uint8_t type)
{
    switch (type) {
    case sqlSmallInt:
    case sqlInteger:
    case sqlWord:
    case sqlAutoInc:
    case sqlLargeInt:
    case sqlFloat:
        return true;
    default:
        return false;
    }
}

// A field of the leaf as a node, -1 otherwise.
int32_t LeafField(TQTblExprNode* node, const TQuillAO* leaf, int32_t fieldCount)
{
    auto* field = dynamic_cast<TQTblExprNodeField*>(node);
    if (field == nullptr || field->Source() != leaf || field->FieldNo() < 0 || field->FieldNo() >= fieldCount)
        return -1;
    return field->FieldNo();
}

const TQTblValue* ConstantOf(TQTblExprNode* node)
{
    auto* constant = dynamic_cast<TQTblExprNodeConst*>(node);
    return constant != nullptr && !constant->Result().IsNull() ? &constant->Result() : nullptr;
}

// The bounds "field < constant" (and <=, >, >=, either way round) or "field BETWEEN a AND b"
// set on a field of the leaf.
// Returns whether it set one.
bool AddBounds(TQTblExprNode* node, const TQuillAO* leaf, int32_t fieldCount, std::vector<TFieldTerms>& terms)
{
    const uint8_t op = node->Operator();
    if (op == opBetween && node->ChildCount() == 3 && dynamic_cast<TQTblExprNodeBoolean*>(node) != nullptr) {
        const int32_t fieldNo = LeafField(node->Child(0), leaf, fieldCount);
        const TQTblValue* low = ConstantOf(node->Child(1));
        const TQTblValue* high = ConstantOf(node->Child(2));
        if (fieldNo < 0 || (low == nullptr && high == nullptr))
            return false;
        TFieldTerms& b = terms[static_cast<size_t>(fieldNo)];
        if (b.Low == nullptr)
            b.Low = low;
        if (b.High == nullptr)
            b.High = high;
        return true;
    }
    if ((op != opLess && op != opLessEqual && op != opGreater && op != opGreaterEqual) || node->ChildCount() != 2
        || dynamic_cast<TQTblExprNodeComparison*>(node) == nullptr)
        return false;
    for (size_t side = 0; side < 2; ++side) {
        const int32_t fieldNo = LeafField(node->Child(side), leaf, fieldCount);
        const TQTblValue* value = ConstantOf(node->Child(1 - side));
        if (fieldNo < 0 || value == nullptr)
            continue;
        // "field < c" and "c > field" bound the field from above.
        const bool upper = (op == opLess || op == opLessEqual) == (side == 0);
        TFieldTerms& b = terms[static_cast<size_t>(fieldNo)];
        const TQTblValue*& slot = upper ? b.High : b.Low;
        if (slot == nullptr)
            slot = value;
        return true;
    }
    return false;
}

// The numeric value cast to a field's type, when that type holds it exactly.
bool HeldExactly(const TQTblValue& value, uint8_t type, TQTblValue& stored)
{
    if (!obIsNumericType(value.Type()))
        return false;
    try {
        stored = value;
        stored.CastTo(type);
        return !stored.IsNull() && CompareValues(stored, value) == cmpEqual;
    } catch (const platform::Exception&) {
        return false;
    }
}

// Writes a bound into a key when the field holds the value exactly (else the bound is left
// out: a converted value could cut off records that pass).
bool WriteExactKeyField(const TobRecordLayout& layout, uint8_t* record, int32_t fieldNo, const TQTblValue& value)
{
    TQTblValue stored;
    return HeldExactly(value, layout.FieldTypes[static_cast<size_t>(fieldNo)], stored)
        && WriteKeyField(layout, record, fieldNo, value);
}

// Writes the record id of a key when the value is exactly an id (else the index is not used).
bool WriteKeyId(const TobRecordLayout& layout, uint8_t* record, const TQTblValue& value)
{
    TQTblValue stored;
    if (!HeldExactly(value, sqlInteger, stored))
        return false;
    layout.SetRecordId(record, stored.GetInteger());
    return true;
}

} // namespace

TQuillAOTable::TQuillAOTable(const std::string& tableName, const std::string& password, bool inMemory,
    const std::string& sessionName, const std::string& databaseName, const std::string& databaseFileName,
    const std::string& alias)
    : TQuillAO(nullptr, nullptr, alias, tableName)
    , FPassword(password)
    , FInMemory(inMemory)
    , FSessionName(sessionName)
    , FDatabaseName(databaseName)
    , FDatabaseFileName(databaseFileName)
{
    FMaterialized = true;
    FTableOperator = true;
    FTableBacked = true;
    ConnectTable();
    // A column per stored field, as the table's field definitions show them, and the record
    // id when the table shows it.
    const TQuillDataManager& manager = *FTable->DataManager();
    FFieldHeaders = manager.FieldHeaders();
    FIdMode = manager.TableHeader().IdMode;
    FIdFieldName = manager.IdFieldName();
    const auto addLink = [this](std::string name, uint8_t type, int32_t size) {
        TQTblFieldLink link;
        link.Name = std::move(name);
        link.Type = type;
        link.Size = size;
        link.FromTable = true;
        link.FieldNo = LinkCount();
        FLinks.push_back(std::move(link));
    };
    FLinks.reserve(FFieldHeaders.size() + (FIdMode == IdModeExposed ? 1 : 0));
    for (const FieldHeaderType& header : FFieldHeaders)
        addLink(platform::Utf8ToCp1252(Utf8(header.Name)), header.FieldType, TQuillDataset::FieldDefSize(header));
    if (FIdMode == IdModeExposed)
        addLink(platform::Utf8ToCp1252(FIdFieldName), sqlAutoInc, 0);
}

std::string obSetTableDatabase(TQuillTable& table, const std::string& sessionName, const std::string& databaseName,
    const std::string& databaseFileName, bool inMemory)
{
    table.SetSessionName(sessionName);
    std::string database = databaseName;
    if (inMemory) {
        TQuillDatabase* own = obSessions().GetSession(sessionName).FindDatabase(databaseName, databaseFileName);
        if (own == nullptr || !own->InMemory())
            database = "MEMORY";
    }
    if (!database.empty())
        table.SetDatabaseName(database);
    else
        table.SetDatabaseFileName(databaseFileName);
    table.SetInMemory(inMemory);
    return database;
}

std::string TQuillAOTable::ConfigureTable()
{
    if (!FTable)
        FTable = std::make_unique<TQuillTable>();
    FTable->SetTableName(Utf8(FTableName));
    FTable->SetPassword(Utf8(FPassword));
    const std::string database
        = obSetTableDatabase(*FTable, FSessionName, FDatabaseName, FDatabaseFileName, FInMemory);
    // The table's own list of visible records is made only when a scan needs it: an index
    // search, a live cursor of the query and a direct read do without it.
    if (!FTable->IsVisibleRecordsUpdating())
        FTable->BeginVisibleRecordsUpdate();
    return database;
}

void TQuillAOTable::ConnectTable()
{
    const std::string database = ConfigureTable();
    // The index definitions are read when the table is opened as a dataset.
    FTable->SetRefreshIndexDefs(false);
    try {
        FTable->OpenTable();
    } catch (const platform::Exception&) {
        throw QTblException(4, {}, {Utf8(FTableName), database, FDatabaseFileName, FInMemory ? 1 : 0});
    }
    FConnectedOnly = true;
}

void TQuillAOTable::EnsureTableOpen()
{
    if (!FConnectedOnly)
        return;
    FConnectedOnly = false;
    FTable->SetRefreshIndexDefs(true);
    FTable->UpdateIndexDefsFromHeaders();
    FTable->Open();
}

void TQuillAOTable::ReleaseTable()
{
    StopScan();
    if (FTable) {
        FTable->SetFilterExpression(nullptr);
        FTable->SetRowLimits(-1, -1);
        // An open dataset closes as it goes; a table only connected to is kept for the next run.
        if (FTable->Active()) {
            FTable.reset();
        } else {
            if (FTable->TableOpen())
                FTable->CloseTable();
            FTable->NameIndexForOpen({});
        }
    }
    FConnectedOnly = false;
    FSQLFilter.reset();
    FShowsPassingRows = false;
    FScanRecords.clear();
    FPosition = 0;
    FRangeIndex = -1;
    FRangeRecords.clear();
    FRangeGivesOrder = false;
}

bool TQuillAOTable::ReopenTable()
{
    if (FTable && FTable->TableOpen())
        ReleaseTable();
    ConnectTable();
    // The links, the select list and the bound conditions were made for the columns the
    // table had: another layout needs a new plan.
    const TQuillDataManager& manager = *FTable->DataManager();
    if (manager.FieldHeaders() != FFieldHeaders || manager.TableHeader().IdMode != FIdMode
        || manager.IdFieldName() != FIdFieldName)
        return false;
    if (!FFieldListNames.empty())
        FTable->SetFieldList(FFieldListNames, FFieldListDisplayNames, true);
    if (!FDistinctFields.empty())
        FTable->SetDistinctFields(FDistinctFields);
    return true;
}

TQuillAOTable::~TQuillAOTable()
{
    // A table only connected to is no open dataset: its own close would not disconnect it.
    if (FTable && !FTable->Active() && FTable->TableOpen()) {
        try {
            FTable->CloseTable();
        } catch (...) {
            // An operator that goes away cannot report a failed close any more.
        }
    }
}

void TQuillAOTable::Open(bool asCursor)
{
    FCursorOpen = asCursor;
    if (FFilter) {
        // The columns are the same on each run of a kept plan (ReopenTable sees to that): the
        // fields of the WHERE stay bound to them.
        if (FBoundFilter != FFilter.get()) {
            FFilter->Bind(this);
            FBoundFilter = FFilter.get();
        }
        FSQLFilter = std::make_unique<TQTblSQLFilter>(*FFilter);
    }
    PlanIndexRange();
    if (asCursor && !FOrderBy.empty() && !FRangeGivesOrder) {
        EnsureTableOpen();
        // The root's order: a matching index of the table, else a temporary one.
        const std::string fields = JoinNames(FOrderBy);
        const std::string descending = JoinNames(FDescending);
        const int32_t found = obFindIndexDef(*FTable, fields, descending, {});
        FTable->SetIndexName(found >= 0 ? FTable->IndexDefs()[found].Name()
                                        : FTable->CreateTemporaryIndex(fields, descending, {}));
    }
}

void TQuillAOTable::ShowPassingRows(bool limited)
{
    if (FShowsPassingRows)
        return;
    EnsureTableOpen();
    FShowsPassingRows = true;
    FTable->BeginVisibleRecordsUpdate();
    FTable->SetFilterExpression(FSQLFilter.get());
    FTable->SetRowLimits(limited ? FFirstRow : -1, limited ? FRowCountLimit : -1);
    FTable->EndVisibleRecordsUpdate(true);
}

void TQuillAOTable::ShowRecords(const std::vector<int32_t>& records)
{
    EnsureTableOpen();
    FShowsPassingRows = true;
    FTable->SetFilterExpression(FSQLFilter.get());
    FTable->SetRowLimits(-1, -1);
    FTable->EndVisibleRecordsUpdateWith(records);
    // The table's record buffers follow the new list.
    FTable->First();
}

void TQuillAOTable::PlanIndexRange()
{
    FRangeIndex = -1;
    FRangeRecords.clear();
    FRangeGivesOrder = false;
    if (!FFilter || FFilter->IsEmpty())
        return;
    TQuillSessionLock lock(FTable->GetSession());
    TQuillDataManager* manager = FTable->DataManager();
    if (manager == nullptr)
        return;
    // The constants the conjuncts bind fields to, and the bounds they set on fields.
    const int32_t fieldCount = manager->Layout().FieldCount();
    std::vector<TFieldTerms> terms(static_cast<size_t>(fieldCount));
    // The record id shown as a column follows the stored fields; indexes name it -1.
    const TQTblValue* idEqual = nullptr;
    bool any = false;
    const auto take = [&](TQTblExprNode* conjunct) {
        int32_t fieldNo;
        const TQTblValue* value;
        const bool equality = EqualityOf(conjunct, this, fieldNo, value);
        if (equality && (fieldNo < fieldCount || (fieldNo == fieldCount && FIdMode == IdModeExposed))) {
            const TQTblValue*& equal = fieldNo < fieldCount ? terms[static_cast<size_t>(fieldNo)].Equal : idEqual;
            if (equal == nullptr)
                equal = value;
            any = true;
        } else if (AddBounds(conjunct, this, fieldCount, terms)) {
            any = true;
        }
    };
    TQTblExprNode* root = FFilter->Root();
    if (root->Operator() == opAnd && dynamic_cast<TQTblExprNodeBoolean*>(root)) {
        for (const TQTblExprNodePtr& child : root->Children())
            take(child.get());
    } else {
        take(root);
    }
    if (!any)
        return;
    // The constant a field of an index is bound to.
    const auto boundTo = [&](int32_t fieldNo) -> const TQTblValue* {
        if (fieldNo < 0)
            return idEqual;
        return fieldNo < fieldCount ? terms[static_cast<size_t>(fieldNo)].Equal : nullptr;
    };
    // The index with the most leading fields bound, then one that bounds the next field, then
    // one whose next fields are the ORDER BY.
    std::vector<int32_t> orderFields;
    for (const std::string& name : FOrderBy) {
        for (int32_t j = 0; j < LinkCount(); ++j) {
            if (SameName(FLinks[static_cast<size_t>(j)].Name, name))
                orderFields.push_back(j);
        }
    }
    const bool ascending = FDescending.empty() && orderFields.size() == FOrderBy.size();
    const TobRecordLayout& layout = manager->Layout();
    auto rangeOn = [&](const IndexHeaderType& header, int32_t position) -> const TFieldTerms* {
        if (position >= header.IndexFieldCount || header.Descending(position) || header.CaseInsensitive(position))
            return nullptr;
        const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(position)];
        if (fieldNo < 0 || fieldNo >= fieldCount || !terms[static_cast<size_t>(fieldNo)].Bounded()
            || !IsRangeFieldType(layout.FieldTypes[static_cast<size_t>(fieldNo)]))
            return nullptr;
        return &terms[static_cast<size_t>(fieldNo)];
    };
    int32_t best = -1;
    int32_t bestBound = 0;
    bool bestRange = false;
    bool bestOrder = false;
    for (int32_t i = 0; i < manager->IndexCount(); ++i) {
        // Only the key description: an index is built when it is chosen, not to be looked at.
        const IndexHeaderType& header = manager->IndexHeader(i);
        int32_t k = 0;
        while (k < header.IndexFieldCount && boundTo(header.FieldNumbers[static_cast<size_t>(k)]) != nullptr)
            ++k;
        const bool ranged = rangeOn(header, k) != nullptr;
        if (k == 0 && !ranged)
            continue;
        bool order = ascending && k + static_cast<int32_t>(orderFields.size()) <= header.IndexFieldCount;
        for (size_t m = 0; order && m < orderFields.size(); ++m) {
            const int32_t position = k + static_cast<int32_t>(m);
            order = header.FieldNumbers[static_cast<size_t>(position)] == orderFields[m] && !header.Descending(position)
                && !header.CaseInsensitive(position);
        }
        const bool better = k != bestBound ? k > bestBound
            : ranged != bestRange          ? ranged
                                           : order && !bestOrder;
        if (best < 0 || better) {
            best = i;
            bestBound = k;
            bestRange = ranged;
            bestOrder = order;
        }
    }
    if (best < 0)
        return;
    const TQuillIndex& index = manager->Index(best);
    const IndexHeaderType& header = index.Header;
    std::vector<uint8_t> key = manager->NewRecordBuffer();
    for (int32_t k = 0; k < bestBound; ++k) {
        const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(k)];
        const TQTblValue& value = *boundTo(fieldNo);
        if (value.IsNull()) {
            // "= NULL" is never true: nothing can pass.
            FRangeIndex = best;
            return;
        }
        if (fieldNo < 0 ? !WriteKeyId(layout, key.data(), value) : !WriteKeyField(layout, key.data(), fieldNo, value))
            return;
    }
    // The run of the equal leading fields, narrowed by the bounds of the next field. The
    // bounds are taken inclusive: the WHERE still decides on the records at the edges.
    const int32_t count = index.Records.Count();
    int32_t first = 0;
    int32_t end = count;
    if (bestBound > 0) {
        first = manager->SearchKey(best, key.data(), TQuillKeyBound::First, bestBound);
        // The few equal keys of a lookup are walked; a longer run's end is searched.
        constexpr int32_t walked = 4;
        end = std::max(first, 0);
        while (end < count && end - first < walked
            && obCompareRecordKeys(
                   header, layout, manager->GetRecordPtr(index.Records[end]), key.data(), bestBound)
                == 0)
            ++end;
        if (end - first >= walked)
            end = manager->SearchKey(best, key.data(), TQuillKeyBound::AfterLast, bestBound);
    }
    if (const TFieldTerms* range = bestRange ? rangeOn(header, bestBound) : nullptr) {
        const int32_t fieldNo = header.FieldNumbers[static_cast<size_t>(bestBound)];
        std::vector<uint8_t> edge = key;
        if (range->Low != nullptr && WriteExactKeyField(layout, edge.data(), fieldNo, *range->Low))
            first = std::max(first, manager->SearchKey(best, edge.data(), TQuillKeyBound::First, bestBound + 1));
        if (range->High != nullptr && WriteExactKeyField(layout, edge.data(), fieldNo, *range->High))
            end = std::min(end, manager->SearchKey(best, edge.data(), TQuillKeyBound::AfterLast, bestBound + 1));
    }
    first = std::max(first, 0);
    end = std::min(end, index.Records.Count());
    if (first < end) {
        FRangeRecords.reserve(static_cast<size_t>(end - first));
        index.Records.ForEachIn(first, end, [this](int32_t r) { FRangeRecords.push_back(r); });
    }
    FRangeIndex = best;
    FRangeGivesOrder = !orderFields.empty() && bestOrder;
    if (FRangeGivesOrder) {
        // The range's records come in the index's order; a live cursor opens the table with
        // that index, so a table only connected to is not opened for it now.
        if (FConnectedOnly)
            FTable->NameIndexForOpen(platform::Cp1252ToUtf8(header.Name));
        else
            FTable->SetIndexName(platform::Cp1252ToUtf8(header.Name));
    }
}

std::vector<int32_t> TQuillAOTable::FilteredRangeRecords(TQTblEvalContext*)
{
    TQuillSessionLock lock(FTable->GetSession());
    TQuillDataManager* manager = FTable->DataManager();
    const bool byId = !FRangeGivesOrder && FOrderBy.empty();
    // The WHERE tests each record where it can: compiled comparisons on the record's image, the
    // rest of the tree through the table standing on it. The few records of a lookup are
    // tested by the tree itself, which costs less than compiling it.
    constexpr size_t FewRecords = 2;
    TQTblRecordTest test;
    if (manager != nullptr && FRangeRecords.size() > FewRecords)
        test.Compile(FFilter->Root(), manager->Layout());
    // The passing records, in the range's order; with their ids where those give the order.
    std::vector<int32_t> records;
    std::vector<std::pair<int32_t, int32_t>> passed;
    if (byId)
        passed.reserve(FRangeRecords.size());
    else
        records.reserve(FRangeRecords.size());
    const auto pass = [&](int32_t id, int32_t record) {
        if (byId)
            passed.emplace_back(id, record);
        else
            records.push_back(record);
    };
    TQTblDatasetContext context(*FTable, true);
    if (test.IsCompiled()) {
        const TobRecordLayout& layout = manager->Layout();
        const size_t recordSize = static_cast<size_t>(layout.RecordSize);
        // A page's address holds only until the next call on the table. A condition that reads
        // nothing but the record's own fields tests the records where they lie in the page;
        // otherwise the records of one page are copied out together, a batch at a time, right
        // after the page is looked up.
        const bool inPlace = obReadsOnlyRecordFields(FFilter->Root(), layout);
        const size_t Batch = std::min<size_t>(64, FRangeRecords.size());
        // Written before it is read: no need to clear it first.
        std::unique_ptr<uint8_t[]> images;
        if (!inPlace)
            images = std::make_unique_for_overwrite<uint8_t[]>(Batch * recordSize);
        for (size_t i = 0; i < FRangeRecords.size();) {
            int32_t first = 0;
            int32_t count = 0;
            const uint8_t* page = manager->GetRecordPage(FRangeRecords[i], first, count);
            size_t n = 0;
            for (; (inPlace || n < Batch) && i + n < FRangeRecords.size(); ++n) {
                const int32_t record = FRangeRecords[i + n];
                if (record < first || record - first >= count)
                    break;
                if (!inPlace) {
                    std::memcpy(images.get() + n * recordSize,
                        page + static_cast<size_t>(record - first) * recordSize, recordSize);
                }
            }
            for (size_t k = 0; k < n; ++k) {
                const int32_t record = FRangeRecords[i + k];
                const uint8_t* image
                    = inPlace ? page + static_cast<size_t>(record - first) * recordSize : images.get() + k * recordSize;
                FTable->SetDirectRead(true, record);
                if (test.Test(image, &context) == 1)
                    pass(byId ? layout.RecordId(image) : 0, record);
            }
            i += n;
        }
    }
    for (size_t i = 0; !test.IsCompiled() && i < FRangeRecords.size(); ++i) {
        const int32_t record = FRangeRecords[i];
        FTable->SetDirectRead(true, record);
        if (!IsConditionTrue(FFilter->Evaluate(&context), 1071))
            continue;
        int32_t id = 0;
        if (byId) {
            TQTblValue value;
            FTable->GetFieldValue(value, -1, false);
            id = value.GetInteger();
        }
        pass(id, record);
    }
    FTable->SetDirectRead(false);
    if (!byId)
        return records;
    // Without an order the rows come in the order of the record ids, as the table shows them.
    std::sort(passed.begin(), passed.end());
    records.reserve(passed.size());
    for (const auto& entry : passed)
        records.push_back(entry.second);
    return records;
}

std::vector<int32_t> TQuillAOTable::PassingRecords(bool limited)
{
    if (FRangeIndex >= 0 && (FRangeGivesOrder || FOrderBy.empty())) {
        std::vector<int32_t> records = FilteredRangeRecords(FContext);
        if (!limited)
            return records;
        // TOP: the first row and the count.
        const size_t first = FFirstRow > 1 ? static_cast<size_t>(FFirstRow - 1) : 0;
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(first, records.size())));
        if (FRowCountLimit >= 0 && records.size() > static_cast<size_t>(FRowCountLimit))
            records.resize(static_cast<size_t>(FRowCountLimit));
        return records;
    }
    ShowPassingRows(limited);
    FTable->EnsureVisibleRecordsCurrent();
    return FTable->VisibleRecords();
}

bool TQuillAOTable::CanShowDistinct(const std::vector<TQTblSelectListItem>& items)
{
    std::vector<int32_t> columns;
    if (items.empty()) {
        for (int32_t j = 0; j < LinkCount(); ++j)
            columns.push_back(j);
    }
    for (const TQTblSelectListItem& item : items) {
        if (item.IsExpression || item.AllFields)
            return false;
        std::vector<int32_t> found;
        // A column that is not found is reported by the select list.
        if (FindFields(item.FieldName, item.TableName, false, &found, true) == 0 || found.empty())
            return true;
        columns.push_back(found[0]);
    }
    // The table makes an index over the columns to find equal rows: stored fields that can be
    // indexed only.
    for (int32_t j : columns) {
        if (static_cast<size_t>(j) >= FFieldHeaders.size() || !obIsIndexableFieldType(Link(j).Type))
            return false;
    }
    return true;
}

void TQuillAOTable::ShowDistinct()
{
    if (!FDistinct)
        return;
    std::vector<std::string> names;
    for (int32_t j : FSelectList)
        names.push_back(Link(j).Name);
    FDistinctFields = JoinNames(names);
    FTable->SetDistinctFields(FDistinctFields);
}

void TQuillAOTable::SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct)
{
    if (items.empty()) {
        TQuillAO::SetSelectList(items, distinct);
        ShowDistinct();
        return;
    }
    for (const TQTblSelectListItem& item : items) {
        if (!item.TableName.empty() && !AcceptsQualifier(item.TableName, item.AllFields ? "*" : item.FieldName))
            throw QTblException(14, Utf8(FTableName), {Utf8(FTableName), Utf8(FAlias), Utf8(UpperName(item.TableName))});
        if (item.AllFields)
            return;
    }
    TQuillAO::SetSelectList(items, distinct);
    FFieldListNames.clear();
    FFieldListDisplayNames.clear();
    for (const TQTblSelectListItem& item : items) {
        FFieldListNames.push_back(Utf8(item.FieldName));
        FFieldListDisplayNames.push_back(Utf8(item.Alias.empty() ? item.FieldName : item.Alias));
    }
    FTable->SetFieldList(FFieldListNames, FFieldListDisplayNames, true);
    ShowDistinct();
}

void TQuillAOTable::DoFirst()
{
    // Rows copied into memory take their TOP there, after the ORDER BY.
    FScanRecords = PassingRecords(!FLeafCopy);
    FImagesCount = 0;
    FPosition = 0;
    FScanning = true;
    if (DoEof())
        StopScan();
}

void TQuillAOTable::DoNext()
{
    ++FPosition;
    if (DoEof())
        StopScan();
}

bool TQuillAOTable::DoEof()
{
    return FPosition >= static_cast<int32_t>(FScanRecords.size());
}

int64_t TQuillAOTable::DoRecordCount()
{
    return static_cast<int64_t>(PassingRecords().size());
}

void TQuillAOTable::StopScan()
{
    if (FScanning) {
        FScanning = false;
        FTable->SetDirectRead(false);
    }
}

void TQuillAOTable::ReadTableField(TQTblValue& value, int32_t fieldNo, bool copy)
{
    if (FScanning && !DoEof())
        FTable->SetDirectRead(true, FScanRecords[static_cast<size_t>(FPosition)]);
    FTable->GetFieldValue(value, fieldNo, copy);
}

const uint8_t* TQuillAOTable::CurrentRecord(const TobRecordLayout*& layout)
{
    TQuillDataManager* manager = FTable->DataManager();
    if (!FScanning || DoEof() || manager == nullptr)
        return nullptr;
    const int32_t record = FScanRecords[static_cast<size_t>(FPosition)];
    if (record < 0 || record >= manager->GetRecordCount())
        return nullptr;
    layout = &manager->Layout();
    const size_t recordSize = static_cast<size_t>(layout->RecordSize);
    const int32_t counter = manager->TableHeader().ChangeCounter;
    if (FPosition >= FImagesFrom && FPosition - FImagesFrom < FImagesCount && counter == FImagesCounter)
        return FRecordImage.data() + static_cast<size_t>(FPosition - FImagesFrom) * recordSize;
    // The record and those of the next positions that lie in its cache page, copied at once:
    // the page's address holds only until the next call on the table.
    constexpr int32_t Batch = 64;
    FRecordImage.resize(Batch * recordSize);
    int32_t first = 0;
    int32_t count = 0;
    const uint8_t* page = manager->GetRecordPage(record, first, count);
    int32_t n = 0;
    for (; n < Batch && static_cast<size_t>(FPosition + n) < FScanRecords.size(); ++n) {
        const int32_t next = FScanRecords[static_cast<size_t>(FPosition + n)];
        if (next < first || next - first >= count)
            break;
        std::memcpy(FRecordImage.data() + static_cast<size_t>(n) * recordSize,
            page + static_cast<size_t>(next - first) * recordSize, recordSize);
    }
    FImagesFrom = FPosition;
    FImagesCount = n;
    FImagesCounter = counter;
    return FRecordImage.data();
}

int32_t TQuillAOTable::LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory)
{
    return obLastAutoIncOf(FTable->SessionName(), FTable->DatabaseName(), FTable->DatabaseFileName(), tableName,
        password, inMemory);
}

void TQuillAOTable::GetDbInfo(std::string& sessionName, std::string& databaseName)
{
    sessionName = FTable->SessionName();
    databaseName = FTable->DatabaseName();
}

} // namespace quill
