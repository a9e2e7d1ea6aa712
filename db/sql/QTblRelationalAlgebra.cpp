/*
 * Runs the relational operators of a parsed SQL statement: each TQuillAO node has FLinks, one per
 * column it can deliver, naming where the value comes from (an input operator, its own FRows, its
 * table, or an expression evaluated in the shared FContext). A tree is built bottom-up by the
 * constructors, given its select list, filter, ORDER BY and TOP, then Open binds the conditions
 * and opens the inputs first. Most nodes then copy their rows into FRows through Materialize and
 * rewire every visible link to a column of those rows. A cursor-opened join may instead keep a
 * list of row-index pairs and read through its inputs. Joins are sort-merges of their materialized
 * inputs; UNION, INTERSECT and EXCEPT pair columns by position or name; GROUP BY either hashes
 * groups in one walk or forms runs of sorted rows. The global row limit set by
 * obSetMaterializeRowLimit bounds every walk.
 */
#include "db/sql/QTblRelationalAlgebra.h"

#include "db/sql/QTblExprNode.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillTableFormat.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <unordered_map>
#include <set>

namespace quill {

namespace {

// Table and column names here are Windows-1252; exception arguments take them converted to UTF-8.
std::string Utf8(std::string_view ansi)
{
    return platform::Cp1252ToUtf8(ansi);
}

// The largest number of rows any operator may compute; 0 or less means no limit. It is shared by
// all operators and queries until obSetMaterializeRowLimit changes it.
int64_t GRowLimit = 0;

// Throws sqlTooManyRows once the count passes the limit. Walks that only visit rows pass their
// count divided by 16, so they may visit 16 times as many: with a limit of 100, visiting 1616 rows
// passes 101 and throws, while 1615 passes 100.
void CheckRowCount(size_t rows)
{
    if (GRowLimit > 0 && static_cast<int64_t>(rows) > GRowLimit) {
        throw QTblException::WithText(sqlTooManyRows,
            platform::Format("The statement computes more than %d rows", {static_cast<long long>(GRowLimit)}));
    }
}

// Declared ahead because CompareCells needs it before its definition below.
bool IsOrderableType(uint8_t type);

// Compares two cells of a row set. Memos, BLOBs and byte strings have no type the values compare
// in, yet rows holding them are sorted, merged and told apart: two cells of one such type compare
// as texts (memos) or by their bytes (the others).
uint8_t CompareCells(const TQTblValue& a, const TQTblValue& b)
{
    // NULLs, cells of two different types and cells of a type with an order all take the ordinary
    // comparison; only two non-NULL cells of one unorderable type fall through to the rules below.
    if (a.IsNull() || b.IsNull() || a.Type() != b.Type() || IsOrderableType(a.Type()))
        return CompareValues(a, b);
    if (a.Type() == sqlMemo || a.Type() == sqlFmtMemo) {
        // Copies are cast, so the cells of the row set keep their memo type.
        TQTblValue x(a);
        TQTblValue y(b);
        x.CastTo(sqlString);
        y.CastTo(sqlString);
        return CompareValues(x, y);
    }
    // Bytes compare over the shorter length first; only when that common prefix is equal do the
    // sizes decide, so {1,2} and {1,2,3} are told apart by their sizes 2 and 3.
    const int32_t common = std::min(a.Size(), b.Size());
    const int bytes = common > 0 ? std::memcmp(a.Data(), b.Data(), static_cast<size_t>(common)) : 0;
    if (bytes != 0)
        return bytes < 0 ? cmpLess : cmpGreater;
    return obCompareNumbers(a.Size(), b.Size());
}

// Order of two values for sorting and grouping: NULLs equal to each other and before values.
int OrderOf(const TQTblValue& a, const TQTblValue& b)
{
    // Folds the comparison codes into -1, 0 and 1 for sorting: two NULLs are one value, and a
    // first NULL sorts before any value. Every code not listed counts as greater.
    switch (CompareCells(a, b)) {
    case cmpEqual:
    case cmpBothNull:
        return 0;
    case cmpLess:
    case cmpFirstNull:
        return -1;
    default:
        return 1;
    }
}

// Rows in the order of their cells, column by column.
struct TRowLess {
    // Lexicographic order over the columns of a, used as the key order of the DISTINCT set and of
    // the GROUP BY map: two rows are one key when no column orders them apart, NULL matching NULL.
    // Both rows must have at least a's width.
    bool operator()(const TQTblRow& a, const TQTblRow& b) const
    {
        for (size_t c = 0; c < a.size(); ++c) {
            const int order = OrderOf(a[c], b[c]);
            if (order != 0)
                return order < 0;
        }
        return false;
    }
};

// BLOB and memo columns have no order of their own.
bool IsOrderableType(uint8_t type)
{
    // These types return false, so CompareCells compares them by text or bytes and
    // RowSetConversion never converts into them.
    switch (type) {
    case sqlBlob:
    case sqlMemo:
    case sqlGraphic:
    case sqlFmtMemo:
    case sqlBytes:
    case sqlVarBytes:
    case sqlUnknown:
        return false;
    default:
        return true;
    }
}

// The type a value of valueType is converted to in a row set whose column is declared as
// declared; sqlUnknown when the value keeps its type.
uint8_t RowSetConversion(uint8_t declared, uint8_t valueType)
{
    // An AutoInc column stores its values as Integer. The result is sqlUnknown when there is no
    // declared type, the value already has it, or the declared type is unorderable, so a memo or
    // BLOB column keeps whatever type its values arrive with.
    if (declared == sqlAutoInc)
        declared = sqlInteger;
    return declared != sqlUnknown && declared != valueType && IsOrderableType(declared) ? declared : sqlUnknown;
}

// A value of a row set, in its column's declared type.
void StoreValue(const TQTblValue& value, uint8_t type, TQTblValue& target)
{
    // The copy is cast in place, so the source value keeps its own type.
    value.CopyTo(target);
    if (const uint8_t converted = RowSetConversion(type, target.Type()))
        target.CastTo(converted);
}

// As StoreValue, but a value that needs no conversion is shared: the target borrows its data.
void ShareValue(const TQTblValue& value, uint8_t type, TQTblValue& target)
{
    // A cast makes a value of its own, so only a value that needs none is shared. A shared cell
    // borrows the source's data, so the source must outlive the row; Materialize keeps its inputs
    // in FKeptInputs for that reason.
    if (RowSetConversion(type, value.Type()) != sqlUnknown) {
        StoreValue(value, type, target);
        return;
    }
    value.ShareTo(target);
}

// A field of a record image as a cell of a row in memory, as reading the field and StoreValue
// would give it, its data copied into storage the cell borrows. False for fields read
// otherwise (BLOBs, dates, which the table reads with rules of their own; the record id).
bool StoreRecordField(const TQTblFieldLink& link, const TobRecordLayout& layout, const uint8_t* record,
    TQTblCellStorage& storage, TQTblValue& target)
{
    // The link must read a table field whose number lies inside the layout; a false result sends
    // the caller to GetFieldValue and StoreValue instead.
    const int32_t fieldNo = link.FieldNo;
    if (!link.FromTable || fieldNo < 0 || fieldNo >= layout.FieldCount())
        return false;
    const uint8_t type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    if (obIsBLOBFieldType(type) || type == sqlDate || type == sqlDateTime)
        return false;
    const uint8_t converted = RowSetConversion(link.Type, type);
    // A NULL field becomes a NULL of the column's stored type, the converted one where there is a
    // conversion, so NULL and non-NULL cells of one column share a type.
    if (layout.IsNull(record, fieldNo)) {
        target.InitType(converted != sqlUnknown ? converted : type);
        return true;
    }
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    // A value needing conversion is set from the record bytes and cast; no bytes are taken from
    // the cell storage for it.
    if (converted != sqlUnknown) {
        target.SetData(type, record + layout.FieldOffsets[static_cast<size_t>(fieldNo)], width);
        target.CastTo(converted);
        return true;
    }
    // Otherwise the field's bytes are copied into FCellStorage-style block storage, which the row
    // set owns, and the cell only borrows them, saving a copy per cell.
    uint8_t* data = storage.Take(static_cast<size_t>(width));
    std::memcpy(data, record + layout.FieldOffsets[static_cast<size_t>(fieldNo)], static_cast<size_t>(width));
    target.SetBorrowedData(type, data, width);
    return true;
}

// A sort key cell of a column whose cells are all NULL or numbers of one type that order by
// value (integers, floats other than NaN): what OrderOf gives, without converting cells.
struct TNumericKey {
    bool NotNull;
    bool IsFloat;
    int64_t Integer;
    double Float;
};

int OrderOfKeys(const TNumericKey& a, const TNumericKey& b)
{
    // NULL sorts before every number and equals another NULL, as OrderOf has it.
    if (a.NotNull != b.NotNull)
        return a.NotNull ? 1 : -1;
    if (!a.NotNull)
        return 0;
    if (a.IsFloat)
        return a.Float < b.Float ? -1 : (b.Float < a.Float ? 1 : 0);
    return a.Integer < b.Integer ? -1 : (b.Integer < a.Integer ? 1 : 0);
}

// The key of one cell of a column of numbers, or false when the cell is neither NULL nor a
// number of the column's type (type: sqlUnknown until the first number sets it).
bool NumericKey(const TQTblValue& cell, uint8_t& type, TNumericKey& key)
{
    // A NULL fits any numeric column and does not fix its type.
    if (cell.IsNull()) {
        key = {false, false, 0, 0};
        return true;
    }
    // The first non-NULL cell fixes the column's type; a type other than an integer type or Float
    // makes the whole column fall back to comparing cells.
    if (type == sqlUnknown) {
        type = cell.Type();
        if (!obIsIntegerType(type) && type != sqlFloat)
            return false;
    } else if (cell.Type() != type) {
        return false;
    }
    // 32-bit integers and floats, the common keys, read where they are.
    const bool whole = cell.Data() != nullptr && cell.Size() >= (type == sqlFloat ? 8 : 4);
    if (type == sqlFloat) {
        double value;
        if (whole)
            std::memcpy(&value, cell.Data(), sizeof value);
        else
            value = cell.GetFloat();
        // Only NaN is unequal to itself; it has no order under <, so a column holding one is
        // compared cell by cell instead.
        if (value != value)
            return false;
        key = {true, true, 0, value};
    } else if (type == sqlInteger && whole) {
        int32_t value;
        std::memcpy(&value, cell.Data(), sizeof value);
        key = {true, false, value, 0};
    } else {
        key = {true, false, obIntegerValue(cell), 0};
    }
    return true;
}

// The keys of one column, or false when its cells are not all NULL or numbers of one such type.
bool NumericKeys(const TQTblRows& rows, size_t column, std::vector<TNumericKey>& keys)
{
    // Fills one key per row; the keys stay valid only when the result is true.
    keys.resize(rows.size());
    uint8_t type = sqlUnknown;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!NumericKey(rows[r][column], type, keys[r]))
            return false;
    }
    return true;
}

// The order that sorts rows by the columns (stable; descending where flagged; NULLs first
// ascending), row i of the sorted rows being row order[i]; empty when the rows are in that order
// already. Columns of numbers sort on keys drawn once from the cells; others compare the cells.
std::vector<size_t> SortedOrder(const TQTblRows& rows, const std::vector<size_t>& columns, const std::vector<bool>& descending)
{
    // Flags past the end of descending mean ascending, so an empty vector sorts every column
    // ascending.
    auto isDescending = [&](size_t i) { return i < descending.size() && descending[i]; };
    // Compares rows a and b column by column through keyOf, so the two-row window below and the
    // full key table share one comparison; a descending column flips its result.
    auto keysLess = [&](const auto& keyOf, size_t a, size_t b) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const int result = OrderOfKeys(keyOf(i, a), keyOf(i, b));
            if (result != 0)
                return isDescending(i) ? result > 0 : result < 0;
        }
        return false;
    };
    // With no columns numeric is false, cellsLess finds every order sorted, and the rows stay as
    // they are.
    bool numeric = !columns.empty();
    // Up to four key columns are checked in one pass that holds only two rows' keys: row r writes
    // slot r & 1, so rows 0, 1, 2 use slots 0, 1, 0 and the previous row's keys are always in the
    // other slot.
    if (numeric && columns.size() <= 4) {
        // Rows already in order (a search of an index on the keys) are most common: one walk
        // over the keys, two rows at a time, tells without keeping the keys of all rows.
        std::array<std::array<TNumericKey, 4>, 2> pair {};
        std::array<uint8_t, 4> types {};
        auto keyOf = [&](size_t i, size_t r) -> const TNumericKey& { return pair[r & 1][i]; };
        bool sorted = true;
        for (size_t r = 0; r < rows.size() && numeric && sorted; ++r) {
            for (size_t i = 0; i < columns.size() && numeric; ++i)
                numeric = NumericKey(rows[r][columns[i]], types[i], pair[r & 1][i]);
            // Each row must not be less than the one before it; equal keys count as in order. A
            // non-numeric cell ends the pass with numeric false.
            sorted = !numeric || r == 0 || !keysLess(keyOf, r, r - 1);
        }
        // Only a pass that saw all keys numeric and in order returns here; otherwise the full
        // check below runs, drawing keys again or comparing cells.
        if (numeric && sorted)
            return {};
    }
    // One key vector per column; the first column that is not numeric stops the loop and switches
    // every column to cell comparison.
    std::vector<std::vector<TNumericKey>> keys(columns.size());
    for (size_t i = 0; i < columns.size() && numeric; ++i)
        numeric = NumericKeys(rows, columns[i], keys[i]);
    auto cellsLess = [&](size_t a, size_t b) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const int order = OrderOf(rows[a][columns[i]], rows[b][columns[i]]);
            if (order != 0)
                return isDescending(i) ? order > 0 : order < 0;
        }
        return false;
    };
    auto keyOf = [&](size_t i, size_t r) -> const TNumericKey& { return keys[i][r]; };
    auto numericLess = [&](size_t a, size_t b) { return keysLess(keyOf, a, b); };
    // The identity order is tested first, so sorted input costs one comparison walk and no moves.
    std::vector<size_t> order(rows.size());
    for (size_t r = 0; r < order.size(); ++r)
        order[r] = r;
    // Rows already in order (a search of an index on the keys) stay as they are.
    if (numeric ? std::is_sorted(order.begin(), order.end(), numericLess)
                : std::is_sorted(order.begin(), order.end(), cellsLess))
        return {};
    // stable_sort keeps rows with equal keys in input order, which preserves the order an earlier
    // sort or the table gave them.
    if (numeric)
        std::stable_sort(order.begin(), order.end(), numericLess);
    else
        std::stable_sort(order.begin(), order.end(), cellsLess);
    return order;
}

// Sorts rows by the columns as SortedOrder orders them. A column with a type of its own in types
// (sqlUnknown: none) sorts on its values converted to that type.
void StableSortRows(TQTblRows& rows, const std::vector<size_t>& columns, const std::vector<bool>& descending,
    const std::vector<uint8_t>& types = {})
{
    // Conversion is needed only when some entry of types names a type.
    const bool convert = std::any_of(types.begin(), types.end(), [](uint8_t type) { return type != sqlUnknown; });
    std::vector<size_t> order;
    if (!convert) {
        order = SortedOrder(rows, columns, descending);
    } else {
        // The sort runs on a separate row set of key cells, shared from the rows and cast where a
        // type is given; only the resulting order is applied to rows, so the rows keep their own
        // values and types.
        TQTblRows keys;
        keys.Reset(columns.size());
        keys.Reserve(rows.size());
        std::vector<size_t> keyColumns(columns.size());
        for (size_t i = 0; i < keyColumns.size(); ++i)
            keyColumns[i] = i;
        for (size_t r = 0; r < rows.size(); ++r) {
            TQTblRows::TRow key = keys.Add();
            for (size_t i = 0; i < columns.size(); ++i) {
                rows[r][columns[i]].ShareTo(key[i]);
                if (i < types.size() && types[i] != sqlUnknown && key[i].Type() != types[i])
                    key[i].CastTo(types[i]);
            }
        }
        order = SortedOrder(keys, keyColumns, descending);
    }
    // An empty order means the rows were in order already.
    if (!order.empty())
        rows.Reorder(order);
}

// The type the values of a column of one side are sorted in for a merge with a column of the
// other side, so that both sides come in the order in which their values compare: sqlUnknown
// where the column's own order is that order already (numbers of any type, dates), the type
// the values compare in where it is not (numbers or dates compared as texts, texts read as
// dates, texts of the other kind).
uint8_t MergeSortType(uint8_t own, uint8_t other)
{
    // A column is re-sorted only when the comparison type differs from its own and one of the two
    // is a string type. For example, if obCompareFieldType gives Date for a String and a Date, the
    // String side sorts as dates while the Date side (own equals common) keeps its own order.
    const uint8_t common = obCompareFieldType(own, other);
    if (common == sqlUnknown || common == own || (!obIsStringType(own) && !obIsStringType(common)))
        return sqlUnknown;
    return common;
}

bool IsDateColumnType(uint8_t type)
{
    // The column types that hold dates or times.
    return type == sqlDate || type == sqlTime || type == sqlDateTime;
}

bool IsWholeColumnType(uint8_t type)
{
    // Integer types and Boolean, the types with a whole-number range in WholeRange.
    return obIsIntegerType(type) || type == sqlBoolean;
}

// The least and greatest value of an integer type (Boolean as 0 and 1).
std::pair<int64_t, int64_t> WholeRange(uint8_t type)
{
    // Every type not listed, LargeInt among them, takes the full 64-bit range.
    switch (type) {
    case sqlBoolean:
        return {0, 1};
    case sqlSmallInt:
        return {INT16_MIN, INT16_MAX};
    case sqlWord:
        return {0, UINT16_MAX};
    case sqlInteger:
    case sqlAutoInc:
        return {INT32_MIN, INT32_MAX};
    default:
        return {INT64_MIN, INT64_MAX};
    }
}

// Every value of the type from converts into the type to.
bool HoldsEveryValueOf(uint8_t to, uint8_t from)
{
    // Texts hold every value; Float holds numbers, Booleans and dates; Currency holds only integer
    // types up to 32 bits. Between whole types the ranges decide: SmallInt's -32768 to 32767 fits
    // Integer, but Word's 65535 does not fit SmallInt.
    if (to == from || to == sqlString || to == sqlWideString)
        return true;
    if (to == sqlFloat)
        return obIsNumericType(from) || from == sqlBoolean || IsDateColumnType(from);
    if (to == sqlCurrency)
        return from == sqlSmallInt || from == sqlWord || from == sqlInteger || from == sqlAutoInc;
    if (IsDateColumnType(to))
        return IsDateColumnType(from);
    if (obIsIntegerType(to) && IsWholeColumnType(from)) {
        const auto [low, high] = WholeRange(from);
        return low >= WholeRange(to).first && high <= WholeRange(to).second;
    }
    return false;
}

// The type of a column of a set operation that pairs a column of each type: the type itself for
// a pair of one type (memos and BLOBs too), else a type that holds every value of both sides:
// their common type where it does, else an integer type wide enough for two integer types, else
// Float for numbers and dates (a date as its date-time number). sqlUnknown when the two have
// nothing in common, and where a type never converts into their common type (Boolean into
// Currency or a date, Currency into a date).
uint8_t UnionColumnType(uint8_t left, uint8_t right)
{
    // For example, when obCommonFieldType gives a type that cannot hold both SmallInt and Word,
    // both are whole and fit Integer's range, so the column is Integer; Integer with Float ends in
    // Float. A pair that is not number-like, such as a text and a number, keeps the common type.
    if (left == right)
        return left;
    const uint8_t common = obCommonFieldType(left, right);
    if (common == sqlUnknown)
        return sqlUnknown;
    if (HoldsEveryValueOf(common, left) && HoldsEveryValueOf(common, right))
        return common;
    auto never = [common](uint8_t type) {
        return (type == sqlBoolean && (common == sqlCurrency || IsDateColumnType(common)))
            || (type == sqlCurrency && IsDateColumnType(common));
    };
    if (never(left) || never(right))
        return sqlUnknown;
    auto numberLike = [](uint8_t type) {
        return obIsNumericType(type) || type == sqlBoolean || IsDateColumnType(type);
    };
    if (!numberLike(left) || !numberLike(right))
        return common;
    if (IsWholeColumnType(left) && IsWholeColumnType(right))
        return HoldsEveryValueOf(sqlInteger, left) && HoldsEveryValueOf(sqlInteger, right) ? sqlInteger : sqlLargeInt;
    return sqlFloat;
}

// Compares two values of one side of a merge in the type the side is sorted in.
uint8_t CompareInType(const TQTblValue& a, const TQTblValue& b, uint8_t type)
{
    // sqlUnknown compares the cells as they are; otherwise copies are cast so the comparison
    // follows the order the side was sorted in.
    if (type == sqlUnknown)
        return CompareValues(a, b);
    TQTblValue x(a);
    TQTblValue y(b);
    x.CastTo(type);
    y.CastTo(type);
    return CompareValues(x, y);
}
} // namespace

// Global setting read by CheckRowCount for every operator that runs afterwards.
void obSetMaterializeRowLimit(int64_t limit)
{
    GRowLimit = limit;
}

int64_t obMaterializeRowLimit()
{
    return GRowLimit;
}

// --- TQuillAO

TQuillAO::TQuillAO(
    std::unique_ptr<TQuillAO> left, std::unique_ptr<TQuillAO> right, std::string alias, std::string tableName)
    : FTableName(std::move(tableName))
    , FAlias(std::move(alias))
    , FLeft(std::move(left))
    , FRight(std::move(right))
{
}

TQuillAO::~TQuillAO() = default;

// A materialized node that no longer reads its table walks FRows through FCurrent; a table-backed
// node or one not yet materialized walks through its subclass's DoFirst.
void TQuillAO::First()
{
    if (FMaterialized && !FTableBacked)
        FCurrent = 0;
    else
        DoFirst();
}

// FCurrent stops at the row count, so Eof stays true after extra calls.
void TQuillAO::Next()
{
    if (FMaterialized && !FTableBacked) {
        if (FCurrent < FRows.size())
            ++FCurrent;
    } else {
        DoNext();
    }
}

bool TQuillAO::Eof()
{
    return FMaterialized && !FTableBacked ? FCurrent >= FRows.size() : DoEof();
}

int64_t TQuillAO::RecordCount()
{
    return FMaterialized && !FTableBacked ? static_cast<int64_t>(FRows.size()) : DoRecordCount();
}

// Only operators that read a table override this; a link reaching here on another operator is an
// error naming the field number.
void TQuillAO::ReadTableField(TQTblValue&, int32_t fieldNo, bool)
{
    throw QTblException(15, {}, {Utf8(FTableName), fieldNo});
}

// Null tells Materialize that no record image exists, so StoreRecordField is never used.
const uint8_t* TQuillAO::CurrentRecord(const TobRecordLayout*&)
{
    return nullptr;
}

// The count is clamped to the rows held: with 10 rows of width 3, RemoveFirst(4) erases 12 cells
// and leaves 6 rows.
void TQTblRows::RemoveFirst(size_t count)
{
    count = std::min(count, FCount);
    FCells.erase(FCells.begin(), FCells.begin() + static_cast<std::ptrdiff_t>(count * FWidth));
    FCount -= count;
}

// order is a permutation of the rows, as SortedOrder returns: row r of the result is the old row
// order[r], its cells moved rather than copied.
void TQTblRows::Reorder(const std::vector<size_t>& order)
{
    std::vector<TQTblValue> cells(FCells.size());
    for (size_t r = 0; r < order.size(); ++r)
        std::move(FCells.begin() + static_cast<std::ptrdiff_t>(order[r] * FWidth),
            FCells.begin() + static_cast<std::ptrdiff_t>((order[r] + 1) * FWidth),
            cells.begin() + static_cast<std::ptrdiff_t>(r * FWidth));
    FCells = std::move(cells);
}

// Block sizes double from 4096 bytes up to 1 MB, and a value larger than that gets a block of its
// own size. After a 3 MB value the next block is min(6 MB, 1 MB) = 1 MB. FUsed records the part of
// the new block the taken value occupies.
uint8_t* TQTblCellStorage::TakeFromNewBlock(size_t size)
{
    // Blocks grow with the rows, up to 1 MB; a larger value has a block of its own.
    const size_t next = FBlockSize == 0 ? 4096 : std::min<size_t>(FBlockSize * 2, 1 << 20);
    FBlockSize = std::max(next, size);
    // Not cleared: a cell's bytes are copied in as it is taken, and the rest of the block is
    // never read.
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(FBlockSize));
    FBlock = FBlocks.back().get();
    FUsed = size;
    return FBlock;
}

// An empty condition changes nothing; a first condition is taken as it is.
void TQuillAO::AddFilter(std::unique_ptr<TQTblExpression> condition)
{
    if (!condition || condition->IsEmpty())
        return;
    if (!FFilter || FFilter->IsEmpty()) {
        FFilter = std::move(condition);
        return;
    }
    // A second condition joins the first: nothing is dropped.
    auto both = std::make_unique<TQTblExprNodeBoolean>(opAnd, FFilter->TakeRoot(), condition->TakeRoot());
    FFilter = std::make_unique<TQTblExpression>(std::move(both));
}

// firstRow is 1-based (0 or less: from the first row); a negative rowCount means no limit.
// Materialize and the join's CanReadThroughInputs read both.
void TQuillAO::SetRowLimits(int32_t firstRow, int32_t rowCount)
{
    FFirstRow = firstRow;
    FRowCountLimit = rowCount;
}

// fields holds the ORDER BY names in order; a name that also appears in descending sorts that
// column descending.
void TQuillAO::SetOrderBy(std::vector<std::string> fields, std::vector<std::string> descending)
{
    FOrderBy = std::move(fields);
    FDescending = std::move(descending);
}

void TQuillAO::SetInto(bool inMemory, std::string tableName, std::string databaseFileName)
{
    FIntoInMemory = inMemory;
    FIntoTableName = std::move(tableName);
    FIntoDatabaseFileName = std::move(databaseFileName);
}

// With no select list, every visible link is an output column, in link order.
std::vector<int32_t> TQuillAO::OutputColumns() const
{
    if (!FSelectList.empty())
        return FSelectList;
    std::vector<int32_t> columns;
    for (int32_t j = 0; j < LinkCount(); ++j) {
        if (!FLinks[static_cast<size_t>(j)].Hidden)
            columns.push_back(j);
    }
    return columns;
}

// The select list's alias when one was given, else the column's name.
std::string TQuillAO::OutputName(int32_t link) const
{
    const TQTblFieldLink& l = FLinks[static_cast<size_t>(link)];
    return l.DisplayName.empty() ? l.Name : l.DisplayName;
}

TQTblColumnSource* TQuillAO::InputSource(int side) const
{
    return side == 0 ? FLeft.get() : FRight.get();
}

bool TQuillAO::IsOuterJoin() const
{
    return false;
}

// A matching alias always accepts. A matching table name depends on FTableNameUse: Names accepts,
// Hidden refuses without error, Ambiguous and OuterRow throw because the name cannot be used in
// that place.
bool TQuillAO::AcceptsQualifier(std::string_view qualifier, std::string_view fieldName) const
{
    if (!FAlias.empty() && SameName(qualifier, FAlias))
        return true;
    if (!SameName(qualifier, FTableName))
        return false;
    switch (FTableNameUse) {
    case TTableNameUse::Names:
        return true;
    case TTableNameUse::Hidden:
        return false;
    case TTableNameUse::Ambiguous:
        throw QTblException(1057, {}, {Utf8(std::string(qualifier) + '.' + std::string(fieldName))});
    case TTableNameUse::OuterRow:
        throw QTblException::WithText(sqlOuterRow,
            platform::Format("Column '%s.%s' names the row of the outer statement, which a sub-query cannot read",
                {Utf8(qualifier), Utf8(fieldName)}));
    }
    return false;
}

// Returns how many of this node's links a name matches, listing their numbers in result when one
// is given. Inputs are searched first and their matches mapped to the links that mirror them; with
// mark (and not probe) the matched links become visible, which later decides the columns
// Materialize keeps.
int32_t TQuillAO::FindFields(
    std::string_view fieldName, std::string_view qualifier, bool mark, std::vector<int32_t>* result, bool probe)
{
    // A table node asked for another table's column has no matches.
    if (FTableOperator && !qualifier.empty() && !AcceptsQualifier(qualifier, fieldName))
        return 0;
    std::vector<int32_t> own;
    std::vector<int32_t>& found = result ? *result : own;
    const bool marking = mark && !probe;
    auto add = [&](int32_t j, bool markIt) {
        found.push_back(j);
        if (markIt)
            FLinks[static_cast<size_t>(j)].Hidden = false;
    };
    int32_t count = 0;
    // "*" takes every link of a table node, expression links when the qualifier equals this node's
    // table name, and the links mirroring the inputs' own "*" matches.
    if (fieldName == "*") {
        std::vector<int32_t> leftMatches;
        if (FLeft)
            FLeft->FindFields("*", qualifier, mark, &leftMatches, false);
        for (int32_t j = 0; j < LinkCount(); ++j) {
            const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
            const bool matches = FTableOperator || (link.IsExpression && qualifier == FTableName)
                || (FLeft && link.SourceOperator == FLeft.get()
                    && std::find(leftMatches.begin(), leftMatches.end(), link.FieldNo) != leftMatches.end());
            if (matches) {
                ++count;
                // A grouping node counts the left input's columns for "*" but does not make them
                // visible, since ungrouped columns are checked separately.
                add(j, marking && !FGrouping);
            }
        }
        if (FRight) {
            std::vector<int32_t> rightMatches;
            FRight->FindFields("*", qualifier, mark, &rightMatches, false);
            for (int32_t j = 0; j < LinkCount(); ++j) {
                const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
                if (link.SourceOperator == FRight.get()
                    && std::find(rightMatches.begin(), rightMatches.end(), link.FieldNo) != rightMatches.end()) {
                    ++count;
                    add(j, marking);
                }
            }
        }
        return count;
    }
    // A plain name: each input's matches count here, and each is mapped to this node's mirroring
    // link by source and field number.
    for (TQuillAO* child : {FLeft.get(), FRight.get()}) {
        if (!child)
            continue;
        std::vector<int32_t> matches;
        count += child->FindFields(fieldName, qualifier, mark, &matches, false);
        for (int32_t j = 0; j < LinkCount(); ++j) {
            const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
            if (link.SourceOperator == child
                && std::find(matches.begin(), matches.end(), link.FieldNo) != matches.end())
                add(j, marking);
        }
    }
    // A column's own name goes before the alias a select list gave another column: the alias
    // counts only where no column has the name.
    const bool qualified = qualifier.empty() || SameName(qualifier, FTableName) || SameName(qualifier, FAlias);
    // The first pass looks at column names, the second at aliases, and the second runs only when
    // nothing has matched yet. Only the first link with the name counts.
    for (const bool byAlias : {false, true}) {
        if (!qualified || (byAlias && count > 0))
            break;
        const auto named = [&](const TQTblFieldLink& link) {
            return byAlias ? SameName(link.DisplayName, fieldName) : SameName(link.Name, fieldName);
        };
        const auto match = std::find_if(FLinks.begin(), FLinks.end(), named);
        if (match == FLinks.end())
            continue;
        const auto j = static_cast<int32_t>(match - FLinks.begin());
        // A link already found through an input is not counted twice, only made visible.
        if (std::find(found.begin(), found.end(), j) == found.end()) {
            ++count;
            add(j, marking);
        } else if (marking) {
            match->Hidden = false;
        }
        break;
    }
    return count;
}

// Finds a select-list column by its alias (display name); -1 when none has it.
int32_t TQuillAO::FindResultColumn(std::string_view name)
{
    for (int32_t link : FSelectList) {
        if (SameName(FLinks[static_cast<size_t>(link)].DisplayName, name))
            return link;
    }
    return -1;
}

// With deep, follows the link down through input operators to the name the source column has;
// links that read FRows stop here.
std::string TQuillAO::GetFieldName(int32_t index, bool deep)
{
    if (index < 0 || index >= LinkCount())
        throw QTblException(11, {}, {Utf8(FTableName), index});
    const TQTblFieldLink& link = FLinks[static_cast<size_t>(index)];
    if (deep && link.SourceOperator && !link.FromRows)
        return link.SourceOperator->GetFieldName(link.FieldNo, true);
    return link.Name;
}

// The value comes from, in this order: this node's rows, its expression, its table, a NULL for the
// absent side of an outer join, or the input operator. Hidden links throw unless force; copy
// decides between copying and sharing the data.
void TQuillAO::GetFieldValue(TQTblValue& value, int32_t index, bool force, bool copy)
{
    value.Init();
    if (index < 0 || index >= LinkCount())
        throw QTblException(41, {}, {Utf8(FTableName), index});
    TQTblFieldLink& link = FLinks[static_cast<size_t>(index)];
    if (!link.FromRows && !link.FromTable && !link.SourceOperator && !link.IsExpression)
        throw QTblException(15, {}, {Utf8(FTableName), index});
    if (link.Hidden && !force)
        throw QTblException(16, {}, {Utf8(FTableName), index});
    // Past the last row the value stays as Init left it.
    if (link.FromRows) {
        if (FCurrent >= FRows.size())
            return;
        const TQTblValue& stored = FRows[FCurrent][static_cast<size_t>(link.FieldNo)];
        copy ? stored.CopyTo(value) : stored.ShareTo(value);
        return;
    }
    if (link.IsExpression) {
        const TQTblValue& result = link.Expression->Evaluate(FContext);
        copy ? result.CopyTo(value) : result.ShareTo(value);
        return;
    }
    if (link.FromTable) {
        ReadTableField(value, link.FieldNo, copy);
        return;
    }
    // The side a joined row lacks yields a NULL of the column's type.
    if ((FLeftNull && link.SourceOperator == FLeft.get()) || (FRightNull && link.SourceOperator == FRight.get())) {
        value.InitType(link.Type);
        return;
    }
    if (!link.SourceOperator)
        throw QTblException(15, {}, {Utf8(FTableName), index});
    link.SourceOperator->GetFieldValue(value, link.FieldNo, force, copy);
}

// The cell a link reads in memory, or null when the link does not end in some node's rows.
const TQTblValue* TQuillAO::CurrentCell(int32_t index) const
{
    TCellPlace place;
    return FindCellPlace(index, place) ? CellAt(place) : nullptr;
}

// Follows the link down through input operators until one reads its own FRows, recording each
// join's null-side flag passed on the way so CellAt can take it into account. An expression, table
// or empty link, or a chain deeper than place.LeftOut can record, returns false, and the caller
// reads through GetFieldValue.
bool TQuillAO::FindCellPlace(int32_t index, TCellPlace& place) const
{
    const TQuillAO* source = this;
    place.Source = nullptr;
    place.LeftOutCount = 0;
    for (;;) {
        if (index < 0 || index >= source->LinkCount())
            return false;
        const TQTblFieldLink& link = source->FLinks[static_cast<size_t>(index)];
        if (link.FromRows) {
            place.Source = source;
            place.Column = static_cast<size_t>(link.FieldNo);
            return true;
        }
        if (link.IsExpression || link.FromTable || link.SourceOperator == nullptr)
            return false;
        for (const auto& [input, out] : {std::pair(source->FLeft.get(), &source->FLeftNull),
                 std::pair(source->FRight.get(), &source->FRightNull)}) {
            if (link.SourceOperator != input)
                continue;
            if (place.LeftOutCount == static_cast<int32_t>(place.LeftOut.size()))
                return false;
            place.LeftOut[static_cast<size_t>(place.LeftOutCount++)] = out;
        }
        index = link.FieldNo;
        source = link.SourceOperator;
    }
}

int32_t TQuillAO::GetFieldSize(int32_t index)
{
    if (index < 0 || index >= LinkCount())
        throw QTblException(42, {}, {Utf8(FTableName), index});
    return FLinks[static_cast<size_t>(index)].Size;
}

uint8_t TQuillAO::GetFieldType(int32_t index)
{
    if (index < 0 || index >= LinkCount())
        throw QTblException(45, {}, {Utf8(FTableName), index});
    return FLinks[static_cast<size_t>(index)].Type;
}

// Every node of the tree evaluates its expressions in the same context.
void TQuillAO::SetContext(TQTblEvalContext* context)
{
    FContext = context;
    if (FLeft)
        FLeft->SetContext(context);
    if (FRight)
        FRight->SetContext(context);
}

// Asks the first input, left before right, so the question reaches a table below; a node with
// neither input throws.
void TQuillAO::GetDbInfo(std::string& sessionName, std::string& databaseName)
{
    TQuillAO* input = FLeft ? FLeft.get() : FRight.get();
    if (!input)
        throw platform::Exception("Internal Error: GetDbInfo: can't find TQuillTable in AOTree");
    input->GetDbInfo(sessionName, databaseName);
}

// Passed down like GetDbInfo.
int32_t TQuillAO::LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory)
{
    TQuillAO* input = FLeft ? FLeft.get() : FRight.get();
    if (!input)
        throw platform::Exception("Internal Error: GetDbInfo: can't find TQuillTable in AOTree");
    return input->LastAutoInc(tableName, password, inMemory);
}

// Appends one hidden link per input link, reading input column j; FindFields makes them visible.
// Appending keeps a join's links as all left ones followed by all right ones, so right link r sits
// at the left count plus r.
void TQuillAO::MirrorLinks(TQuillAO* input)
{
    for (int32_t j = 0; j < input->LinkCount(); ++j) {
        const TQTblFieldLink& from = input->Link(j);
        TQTblFieldLink link;
        link.Name = from.Name;
        link.Type = from.Type;
        link.Size = from.Size;
        link.SourceOperator = input;
        link.FieldNo = j;
        link.Hidden = true;
        link.IsExpression = false;
        link.IsAggregated = false;
        FLinks.push_back(std::move(link));
    }
}

// Gives each link the name of its source column, then names a link without one EXPR followed by a
// number, then makes the names unique.
void TQuillAO::AssignColumnNames()
{
    for (int32_t j = 0; j < LinkCount(); ++j)
        FLinks[static_cast<size_t>(j)].Name = GetFieldName(j, true);
    for (TQTblFieldLink& link : FLinks) {
        if (link.Name.empty()) {
            const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            const std::string random = obRandomName("");
            link.Name = "EXPR" + std::to_string((std::stoll(random) + ticks) % 100000);
        }
    }
    // A name made skips the names the links themselves have: a later column keeps its own.
    std::vector<std::string> given;
    for (const TQTblFieldLink& link : FLinks)
        given.push_back(link.Name);
    // Each name is checked against earlier links and, once it has been changed, against every
    // link's own name too. For columns named A, A, A_1: the second A becomes A with suffix "_1";
    // if that equals the third column's own A_1, the next attempt uses suffix "2", so a later
    // column keeps its own name.
    for (size_t j = 1; j < FLinks.size(); ++j) {
        std::string& name = FLinks[j].Name;
        int attempt = 0;
        for (;;) {
            bool taken = false;
            for (size_t k = 0; k < j; ++k) {
                if (SameName(FLinks[k].Name, name))
                    taken = true;
            }
            for (size_t k = 0; attempt > 0 && k < given.size(); ++k) {
                if (SameName(given[k], name))
                    taken = true;
            }
            if (!taken)
                break;
            ++attempt;
            name = obNameWithSuffix(name, attempt == 1 ? std::string("_1") : std::to_string(attempt));
        }
    }
}

// DISTINCT is only ever switched on here. An empty item list selects every column through "*".
void TQuillAO::SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct)
{
    FSelectList.clear();
    if (distinct)
        FDistinct = true;
    if (items.empty()) {
        FindFields("*", "", true, &FSelectList, false);
    } else {
        // The columns the items name, found before any item's alias is given: an alias of this
        // list never stands for a column that a later item names.
        std::vector<std::vector<int32_t>> columns(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const TQTblSelectListItem& item = items[i];
            if (item.IsExpression)
                continue;
            const std::string name = item.AllFields ? std::string("*") : item.FieldName;
            // Every plain item must name at least one column; error 33 otherwise.
            if (FindFields(name, item.TableName, true, &columns[i], false) == 0)
                throw QTblException(33, {}, {Utf8(name)});
            // A name found in more than one place stands for the first.
            if (name != "*" && columns[i].size() > 1)
                columns[i].resize(1);
        }
        for (size_t i = 0; i < items.size(); ++i) {
            TQTblSelectListItem& item = items[i];
            // An expression item becomes a new visible link of this node, bound to it so its field
            // references resolve here; its name is its alias or a generated one.
            if (item.IsExpression) {
                TQTblFieldLink link;
                link.Expression = std::move(item.Expression);
                link.Expression->Bind(this);
                link.Name = item.Alias.empty() ? obRandomName("Expr") : item.Alias;
                link.DisplayName = link.Name;
                link.Type = link.Expression->GetResultType();
                link.Size = link.Expression->GetResultSize();
                link.SourceOperator = this;
                link.Hidden = false;
                link.IsExpression = true;
                link.IsAggregated = link.Expression->IsAggregated();
                FLinks.push_back(std::move(link));
                FHasExpressionColumns = true;
                FSelectList.push_back(LinkCount() - 1);
                continue;
            }
            if (item.AllFields) {
                FSelectList.insert(FSelectList.end(), columns[i].begin(), columns[i].end());
                continue;
            }
            // A plain item without a column (the search found none) adds nothing.
            int32_t j = columns[i].empty() ? -1 : columns[i][0];
            if (j < 0)
                continue;
            // A column selected again is shown again, under a name of its own.
            if (std::find(FSelectList.begin(), FSelectList.end(), j) != FSelectList.end()
                && !FLinks[static_cast<size_t>(j)].IsExpression)
                j = RepeatLink(j);
            // The alias, else the name as written in the statement, is what the result shows.
            FSelectList.push_back(j);
            FLinks[static_cast<size_t>(j)].DisplayName = item.Alias.empty() ? item.FieldName : item.Alias;
        }
    }
    // Columns taken through "*" show their own names.
    for (int32_t j : FSelectList) {
        TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
        if (link.DisplayName.empty())
            link.DisplayName = link.Name;
    }
}

// The copy reads the same source and field as the original but is visible and carries no display
// name of its own, so SetSelectList can give it one.
int32_t TQuillAO::RepeatLink(int32_t link)
{
    const TQTblFieldLink& from = FLinks[static_cast<size_t>(link)];
    TQTblFieldLink repeated;
    repeated.Name = from.Name;
    repeated.Type = from.Type;
    repeated.Size = from.Size;
    repeated.SourceOperator = from.SourceOperator;
    repeated.FromRows = from.FromRows;
    repeated.FromTable = from.FromTable;
    repeated.FieldNo = from.FieldNo;
    repeated.Hidden = false;
    FLinks.push_back(std::move(repeated));
    return LinkCount() - 1;
}

// The FRows column a link reads, or -1 for a link that does not read rows.
int32_t TQuillAO::RowColumn(int32_t link) const
{
    const TQTblFieldLink& l = FLinks[static_cast<size_t>(link)];
    return l.FromRows ? l.FieldNo : -1;
}

// Both the select list's aggregates and an aggregated filter (a HAVING) start a new group.
void TQuillAO::ResetAggregates()
{
    for (TQTblFieldLink& link : FLinks) {
        if (link.IsExpression && link.IsAggregated)
            link.Expression->AggregateReset();
    }
    if (FFilter && FFilter->IsAggregated())
        FFilter->AggregateReset();
}

void TQuillAO::AccumulateAggregates()
{
    for (TQTblFieldLink& link : FLinks) {
        if (link.IsExpression && link.IsAggregated)
            link.Expression->AggregateAccumulate(FContext);
    }
    if (FFilter && FFilter->IsAggregated())
        FFilter->AggregateAccumulate(FContext);
}

// The base node opens its inputs without cursors and always copies its rows at open.
void TQuillAO::Open(bool asCursor)
{
    FCursorOpen = asCursor;
    if (FFilter)
        FFilter->Bind(this);
    if (FLeft)
        FLeft->Open(false);
    if (FRight)
        FRight->Open(false);
    if (!FMaterialized)
        Materialize();
}

// Keeps every visible link as one column of FRows, in link order; a selected column still hidden
// is an error. Rows of the walk pass the filter, then DISTINCT, then TOP (or are sorted and cut
// later); afterwards every visible link reads its column in FRows and the inputs are released.
void TQuillAO::Materialize()
{
    if (FMaterialized)
        return;
    std::vector<int32_t> kept;
    for (int32_t j = 0; j < LinkCount(); ++j) {
        if (!FLinks[static_cast<size_t>(j)].Hidden)
            kept.push_back(j);
    }
    for (int32_t j : FSelectList) {
        const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
        if (link.Hidden)
            throw QTblException(24, {}, {Utf8(link.Name), Utf8(link.DisplayName), j});
    }
    // Position of a link among the kept columns; a link that is not kept gives kept.size().
    auto columnOf = [&](int32_t link) {
        return static_cast<size_t>(std::find(kept.begin(), kept.end(), link) - kept.begin());
    };

    // DISTINCT compares the select list's columns.
    std::vector<size_t> distinctColumns;
    // DISTINCT compares only the output columns, so hidden columns kept for other uses do not make
    // rows distinct.
    if (FDistinct) {
        for (int32_t j : OutputColumns())
            distinctColumns.push_back(columnOf(j));
    }
    std::set<TQTblRow, TRowLess> seen;

    // ORDER BY columns.
    std::vector<size_t> orderColumns;
    std::vector<bool> orderDescending;
    // An ORDER BY name matches a kept column's name (not its alias), taking the first such column;
    // a name with no kept column does not sort.
    for (const std::string& name : FOrderBy) {
        for (size_t k = 0; k < kept.size(); ++k) {
            if (SameName(FLinks[static_cast<size_t>(kept[k])].Name, name)) {
                orderColumns.push_back(k);
                orderDescending.push_back(std::any_of(FDescending.begin(), FDescending.end(),
                    [&](const std::string& d) { return SameName(d, name); }));
                break;
            }
        }
    }
    const bool orderPending = !orderColumns.empty();

    FRows.Reset(kept.size());
    int64_t passed = 0;
    size_t visited = 0;
    size_t place = 0;
    size_t nextKept = 0;
    // Where the cells of the inputs' current rows lie, looked up once for the walk.
    std::vector<TCellPlace> cellPlaces(FShareInputCells ? kept.size() : 0);
    for (size_t k = 0; k < cellPlaces.size(); ++k) {
        if (!FLinks[static_cast<size_t>(kept[k])].IsExpression)
            FindCellPlace(kept[k], cellPlaces[k]);
    }
    DoFirst();
    // With FKeepPlaces the number of rows is known to be small, so no room is reserved.
    if (FKeepPlaces == nullptr)
        FRows.Reserve(RowsAhead());
    for (; !DoEof(); DoNext()) {
        // Counts visited rows, which the filter may drop, at a sixteenth of the limit.
        CheckRowCount(++visited / 16);
        // A leaf copying its rows leaves the filter to the table; every other node tests it per
        // row, error 47 for a condition that is not a truth value.
        if (FFilter && !FLeafCopy && !IsConditionTrue(FFilter->Evaluate(FContext), 47))
            continue;
        // FKeepPlaces is an ascending list of positions among rows that pass the filter. With
        // places {2, 5} the rows at positions 0, 1, 3 and 4 are skipped, 2 and 5 kept, and the
        // walk stops after the sixth.
        if (FKeepPlaces) {
            const std::vector<size_t>& places = *FKeepPlaces;
            if (nextKept >= places.size())
                break;
            if (places[nextKept] != place++)
                continue;
            ++nextKept;
        }
        TQTblRows::TRow row = FRows.Add();
        // A leaf copying its rows takes the fields from the record image in one go.
        const TobRecordLayout* layout = nullptr;
        const uint8_t* record = FLeafCopy ? CurrentRecord(layout) : nullptr;
        for (size_t k = 0; k < kept.size(); ++k) {
            const TQTblFieldLink& link = FLinks[static_cast<size_t>(kept[k])];
            // A record field copied directly is done; other links fall through to the slower
            // paths.
            if (record != nullptr && StoreRecordField(link, *layout, record, FCellStorage, row[k]))
                continue;
            // A located input cell is shared (or converted) without building a value through
            // GetFieldValue.
            if (FShareInputCells && cellPlaces[k].Source != nullptr) {
                if (const TQTblValue* cell = CellAt(cellPlaces[k])) {
                    ShareValue(*cell, link.Type, row[k]);
                    continue;
                }
            }
            TQTblValue value;
            GetFieldValue(value, kept[k], true, false);
            StoreValue(value, link.Type, row[k]);
        }
        // A row whose output columns were seen before is removed again, so the TOP counting below
        // sees only distinct rows.
        if (FDistinct) {
            TQTblRow key;
            for (size_t c : distinctColumns)
                key.push_back(row[c]);
            if (!seen.insert(std::move(key)).second) {
                FRows.RemoveLast();
                continue;
            }
        }
        CheckRowCount(FRows.size());
        // Without ORDER BY the limits apply while walking. With FFirstRow 3 and FRowCountLimit 2:
        // passes 1 and 2 are removed, passes 3 and 4 kept, and the walk stops at 2 rows.
        if (!orderPending) {
            // TOP without ORDER BY: count the rows that pass, stop when enough are kept.
            ++passed;
            if (FFirstRow > 0 && passed < FFirstRow) {
                FRows.RemoveLast();
                continue;
            }
            // Covers a limit of 0: the first kept row makes 1 > 0, is removed, and the walk ends
            // empty.
            if (FRowCountLimit >= 0 && static_cast<int64_t>(FRows.size()) > FRowCountLimit) {
                FRows.RemoveLast();
                break;
            }
            if (FRowCountLimit >= 0 && static_cast<int64_t>(FRows.size()) == FRowCountLimit)
                break;
        }
    }
    // With ORDER BY all rows are sorted first, then the FFirstRow - 1 leading rows dropped and the
    // rest truncated: 10 rows with FFirstRow 3 and limit 2 keep sorted rows 3 and 4.
    if (orderPending) {
        StableSortRows(FRows, orderColumns, orderDescending);
        size_t first = FFirstRow > 0 ? static_cast<size_t>(FFirstRow - 1) : 0;
        first = std::min(first, FRows.size());
        FRows.RemoveFirst(first);
        if (FRowCountLimit >= 0)
            FRows.Truncate(static_cast<size_t>(FRowCountLimit));
    }

    // Hidden links lose every source, so reading one later throws error 15; visible links now read
    // their column of FRows.
    for (int32_t j = 0; j < LinkCount(); ++j) {
        TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
        if (link.Hidden) {
            // Nothing below delivers it any more.
            link.SourceOperator = nullptr;
            link.FromTable = false;
            link.IsExpression = false;
            link.Expression.reset();
            continue;
        }
        link.FromRows = true;
        link.FromTable = false;
        link.FieldNo = static_cast<int32_t>(columnOf(j));
        link.SourceOperator = nullptr;
        link.IsExpression = false;
        link.IsAggregated = false;
        link.Expression.reset();
    }
    FCurrent = 0;
    FMaterialized = true;
    FLimitsApplied = true;
    // A leaf copy keeps its filter, which the table still applies.
    if (!FLeafCopy)
        FFilter.reset();
    // Shared cells borrow the inputs' data, so the inputs move to FKeptInputs and stay alive;
    // otherwise the reset below frees them.
    if (FShareInputCells) {
        // The rows borrow the inputs' cells.
        for (std::unique_ptr<TQuillAO>* input : {&FLeft, &FRight}) {
            if (*input)
                FKeptInputs.push_back(std::move(*input));
        }
    }
    FLeft.reset();
    FRight.reset();
}

// A table-backed leaf is copied once, with FLeafCopy set only for that copy and cleared again when
// it throws; afterwards it reads from FRows like any other node. A node already materialized is
// left as it is.
void TQuillAO::MaterializeInMemory()
{
    if (FTableBacked) {
        // A leaf copies the rows its table shows: its filter acts in the table (and stays
        // alive for it); its ORDER BY and TOP act on the copy.
        FMaterialized = false;
        FLeafCopy = true;
        try {
            Materialize();
        } catch (...) {
            FLeafCopy = false;
            throw;
        }
        FLeafCopy = false;
        FTableBacked = false;
        return;
    }
    if (!FMaterialized)
        Materialize();
}

// places must be ascending and must outlive the call; the pointer is cleared on every way out.
void TQuillAO::MaterializeInMemoryAt(const std::vector<size_t>& places)
{
    FKeepPlaces = &places;
    try {
        MaterializeInMemory();
    } catch (...) {
        FKeepPlaces = nullptr;
        throw;
    }
    FKeepPlaces = nullptr;
}

// Sorts FRows by the columns the links read and starts reading again from the first row. types
// gives per link the type to sort in (empty or sqlUnknown: its own).
void TQuillAO::SortRows(
    const std::vector<int32_t>& links, const std::vector<bool>& descending, const std::vector<uint8_t>& types)
{
    std::vector<size_t> columns;
    for (int32_t link : links)
        columns.push_back(static_cast<size_t>(RowColumn(link)));
    StableSortRows(FRows, columns, descending, types);
    FCurrent = 0;
}

// Copies the rows in memory first so the count is exact.
size_t TQuillAO::ResultRowCount()
{
    MaterializeInMemory();
    return FRows.size();
}

// Sets the row read next; First, Next and Eof of a node in memory follow FCurrent.
void TQuillAO::SeekResultRow(size_t row)
{
    FCurrent = row;
}

// Every node's alias, or its table name when it has none, must be unique in the tree; nodes with
// neither, such as joins, take no part. FROM T JOIN T without an alias throws 1093 naming T.
void CheckTableAliases(TQuillAO& root)
{
    std::vector<std::string> aliases;
    auto collect = [&](auto& self, TQuillAO* node) -> void {
        if (!node)
            return;
        // A table without an alias is known by its name.
        const std::string& name = node->Alias().empty() ? node->TableName() : node->Alias();
        if (!name.empty())
            aliases.push_back(name);
        self(self, node->LeftInput());
        self(self, node->RightInput());
    };
    collect(collect, &root);
    for (size_t i = 0; i < aliases.size(); ++i) {
        for (size_t j = i + 1; j < aliases.size(); ++j) {
            if (SameName(aliases[i], aliases[j]))
                throw QTblException(1093, {}, {Utf8(aliases[i])});
        }
    }
}

// --- TQuillAOJoin

TQuillAOJoin::TQuillAOJoin(std::unique_ptr<TQuillAO> left, const TQTblFields* leftKeys, const TQTblFields* rightKeys,
    bool natural, uint8_t joinKind, std::unique_ptr<TQuillAO> right)
    : TQuillAO(std::move(left), std::move(right), {}, {})
    , FJoinKind(joinKind)
    , FNatural(natural)
{
    // A join's rows borrow its inputs' cells, so Materialize keeps the inputs alive.
    FShareInputCells = true;
    // A join kind of 0 is a cross join, which takes no keys.
    const bool cross = joinKind == 0;
    const size_t leftCount = leftKeys ? leftKeys->size() : 0;
    const size_t rightCount = rightKeys ? rightKeys->size() : 0;
    if (!cross && !natural && leftCount != rightCount)
        throw QTblException(6, {}, {static_cast<int>(leftCount), static_cast<int>(rightCount)});
    // Left links come first, so index leftLinks + r is right column r; the key checks below depend
    // on that.
    MirrorLinks(FLeft.get());
    MirrorLinks(FRight.get());
    const int32_t leftLinks = FLeft->LinkCount();
    // A natural join takes every pair of same-named columns as a key, making both visible here and
    // in the inputs.
    if (natural) {
        for (int32_t r = 0; r < FRight->LinkCount(); ++r) {
            for (int32_t l = 0; l < leftLinks; ++l) {
                if (!SameName(FLeft->Link(l).Name, FRight->Link(r).Name))
                    continue;
                FLeftKeys.push_back(l);
                FRightKeys.push_back(leftLinks + r);
                FLinks[static_cast<size_t>(l)].Hidden = false;
                FLinks[static_cast<size_t>(leftLinks + r)].Hidden = false;
                FLeft->FindFields(FLeft->Link(l).Name, "", true, nullptr, false);
                FRight->FindFields(FRight->Link(r).Name, "", true, nullptr, false);
            }
        }
    } else if (!cross) {
        // A key names one column of the join; a name both inputs have (USING) names the
        // column of the key list's own side.
        auto resolve = [&](const TQTblFields& keys, std::vector<int32_t>& into, int32_t code, TQuillAO* side) {
            for (size_t i = 0; i < keys.size(); ++i) {
                std::vector<int32_t> found;
                int32_t count = FindFields(keys[i].FieldName, keys[i].TableName, true, &found, false);
                if (count > 1) {
                    std::vector<int32_t> inSide;
                    if (side->FindFields(keys[i].FieldName, keys[i].TableName, true, &inSide, false) == 1
                        && inSide.size() == 1) {
                        found.clear();
                        for (int32_t j = 0; j < LinkCount(); ++j) {
                            if (FLinks[static_cast<size_t>(j)].SourceOperator == side
                                && FLinks[static_cast<size_t>(j)].FieldNo == inSide[0])
                                found.push_back(j);
                        }
                        count = static_cast<int32_t>(found.size());
                    }
                }
                if (count != 1 || found.size() != 1) {
                    throw QTblException(code, {},
                        {Utf8(keys[i].TableName), Utf8(keys[i].FieldName), static_cast<int>(i), count});
                }
                into.push_back(found[0]);
            }
        };
        resolve(*leftKeys, FLeftKeys, 20, FLeft.get());
        resolve(*rightKeys, FRightKeys, 21, FRight.get());
    }
    if (!cross) {
        // Both key lists must have the same length (error 23), and a natural join needs at least
        // one common name (error 22).
        if (FLeftKeys.size() != FRightKeys.size())
            throw QTblException(23, {}, {static_cast<int>(FLeftKeys.size()), static_cast<int>(FRightKeys.size())});
        // A join without a key pair may still equate expressions of its two inputs in its
        // condition; Open tells.
        if (FLeftKeys.empty() && natural)
            throw QTblException(22, {}, {0});
        for (size_t i = 0; i < FLeftKeys.size(); ++i) {
            // Each pair needs one left and one right column, else error 27; a pair written right
            // first is swapped, so FLeftKeys always holds left columns.
            const bool firstLeft = FLeftKeys[i] < leftLinks;
            const bool secondLeft = FRightKeys[i] < leftLinks;
            if (firstLeft == secondLeft) {
                throw QTblException(27, {},
                    {Utf8(FLinks[static_cast<size_t>(FLeftKeys[i])].Name),
                        Utf8(FLinks[static_cast<size_t>(FRightKeys[i])].Name), FLeftKeys[i], FRightKeys[i]});
            }
            if (!firstLeft)
                std::swap(FLeftKeys[i], FRightKeys[i]);
        }
    }
    // Names are made unique across the two inputs, so columns both sides have get distinct names.
    AssignColumnNames();
}

// Further conditions join the existing one with AND.
void TQuillAOJoin::SetJoinCondition(std::unique_ptr<TQTblExpression> condition)
{
    if (!condition || condition->IsEmpty())
        return;
    if (!FJoinCondition) {
        FJoinCondition = std::move(condition);
        return;
    }
    auto both = std::make_unique<TQTblExprNodeBoolean>(opAnd, FJoinCondition->TakeRoot(), condition->TakeRoot());
    FJoinCondition = std::make_unique<TQTblExpression>(std::move(both));
}

// Opens and copies both inputs, sorts each by its keys in the types MergeSortType gives, then
// either plans the row pairs to read through the inputs (a cursor the plan can serve) or copies
// the joined rows.
void TQuillAOJoin::Open(bool asCursor)
{
    FCursorOpen = asCursor;
    if (FFilter)
        FFilter->Bind(this);
    if (FJoinCondition)
        FJoinCondition->Bind(this);
    FLeft->Open(false);
    FRight->Open(false);
    // A join without key columns must equate its inputs in a condition; with no keys, PlanRows
    // treats every pair as a match and the condition decides.
    if (FJoinKind != jkCross && FLeftKeys.empty())
        TakeConditionAsKeys();
    FLeft->MaterializeInMemory();
    FRight->MaterializeInMemory();
    if (FJoinKind != jkCross) {
        // Both inputs are sorted in the types their keys compare in, so that the merge meets
        // equal keys together whatever the types of the two sides.
        std::vector<int32_t> leftColumns;
        std::vector<int32_t> rightColumns;
        FLeftSortTypes.clear();
        FRightSortTypes.clear();
        for (size_t i = 0; i < FLeftKeys.size(); ++i) {
            const TQTblFieldLink& left = FLinks[static_cast<size_t>(FLeftKeys[i])];
            const TQTblFieldLink& right = FLinks[static_cast<size_t>(FRightKeys[i])];
            leftColumns.push_back(left.FieldNo);
            rightColumns.push_back(right.FieldNo);
            FLeftSortTypes.push_back(MergeSortType(left.Type, right.Type));
            FRightSortTypes.push_back(MergeSortType(right.Type, left.Type));
        }
        FLeft->SortRows(leftColumns, {}, FLeftSortTypes);
        FRight->SortRows(rightColumns, {}, FRightSortTypes);
    }
    if (asCursor && CanReadThroughInputs())
        PlanPassingRows();
    else
        Materialize();
}

namespace {

// True when the conjunct equates a value of one input with a value of the other.
bool EquatesInputs(TQTblExprNode* conjunct, TQuillAO& left, TQuillAO& right)
{
    // The conjunct must be an equality of two operands, neither side alone able to evaluate it,
    // with one operand from each input.
    auto* comparison = dynamic_cast<TQTblExprNodeComparison*>(conjunct);
    if (comparison == nullptr || comparison->Operator() != opEqual || comparison->ChildCount() != 2
        || comparison->CanEvaluateOn(&left) || comparison->CanEvaluateOn(&right))
        return false;
    TQTblExprNode* a = comparison->Child(0);
    TQTblExprNode* b = comparison->Child(1);
    return (a->CanEvaluateOn(&left) && b->CanEvaluateOn(&right)) || (a->CanEvaluateOn(&right) && b->CanEvaluateOn(&left));
}

// Only a top-level AND is searched; one qualifying conjunct is enough.
bool EquatesInputs(TQTblExpression* condition, TQuillAO& left, TQuillAO& right)
{
    if (condition == nullptr || condition->IsEmpty())
        return false;
    TQTblExprNode* root = condition->Root();
    if (root->Operator() == opAnd && dynamic_cast<TQTblExprNodeBoolean*>(root) != nullptr) {
        for (const TQTblExprNodePtr& conjunct : root->Children()) {
            if (EquatesInputs(conjunct.get(), left, right))
                return true;
        }
        return false;
    }
    return EquatesInputs(root, left, right);
}

} // namespace

// Throws 22 when neither the ON condition nor the WHERE equates the two inputs. With no keys every
// left row meets every right row: 3 left rows and 4 right rows are 12 condition tests.
void TQuillAOJoin::TakeConditionAsKeys()
{
    // Without a pair of key columns the join needs a condition that equates expressions of
    // its two inputs (in its ON, or in the WHERE of an inner join): every pair of rows is then
    // tested with the condition. The conditions of an inner join on its pairs all decide
    // whether a pair is a row.
    if (!EquatesInputs(FJoinCondition.get(), *FLeft, *FRight) && !EquatesInputs(FFilter.get(), *FLeft, *FRight))
        throw QTblException(22, {}, {0});
    // An inner join moves its WHERE into the join condition, so the pairs are filtered during the
    // merge; other kinds keep the filter to apply to their joined rows.
    if (FJoinKind == jkInner && FFilter) {
        SetJoinCondition(std::move(FFilter));
        FJoinCondition->Bind(this);
    }
}

// Reading through the inputs serves only a plain join: no DISTINCT, ORDER BY, TOP or kept places,
// and no expression columns.
bool TQuillAOJoin::CanReadThroughInputs() const
{
    // Expression columns would be computed again at every read.
    return FJoinKind != jkCross && !FDistinct && FOrderBy.empty() && FFirstRow <= 0 && FRowCountLimit < 0
        && FKeepPlaces == nullptr && !FHasExpressionColumns;
}

// Hidden selected columns are errors here as in Materialize; then the pairs are planned and the
// filter applied to them once.
void TQuillAOJoin::PlanPassingRows()
{
    for (int32_t j : FSelectList) {
        const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
        if (link.Hidden)
            throw QTblException(24, {}, {Utf8(link.Name), Utf8(link.DisplayName), j});
    }
    PlanRows();
    if (FFilter) {
        size_t kept = 0;
        // Each pair is positioned and tested; passing pairs are compacted to the front, keeping
        // their order.
        for (size_t i = 0; i < FPairs.size(); ++i) {
            CheckRowCount((i + 1) / 16);
            FPairIndex = i;
            Position();
            if (IsConditionTrue(FFilter->Evaluate(FContext), 47))
                FPairs[kept++] = FPairs[i];
        }
        FPairs.resize(kept);
        // Evaluated once: a later walk (or a copy into memory) takes the pairs as they are.
        FFilter.reset();
    }
    CheckRowCount(FPairs.size());
    FPlanned = true;
    FLimitsApplied = true;
    FCurrent = 0;
    FPairIndex = 0;
    // An empty plan ends at once; otherwise the first pair is positioned.
    FEnd = FPairs.empty();
    if (!FEnd)
        Position();
}

// A planned join counts its pairs; otherwise the rows in memory decide.
size_t TQuillAOJoin::ResultRowCount()
{
    if (!FPlanned || FMaterialized)
        return TQuillAO::ResultRowCount();
    return FPairs.size();
}

// Seeks a pair of the plan; a row past the end leaves the join at its end.
void TQuillAOJoin::SeekResultRow(size_t row)
{
    if (!FPlanned || FMaterialized) {
        TQuillAO::SeekResultRow(row);
        return;
    }
    FPairIndex = row;
    FEnd = row >= FPairs.size();
    if (!FEnd)
        Position();
}

int64_t TQuillAOJoin::DoRecordCount()
{
    return FPlanned ? static_cast<int64_t>(FPairs.size()) : 0;
}

// Compares the current left and right rows by the key pairs in turn and returns the first
// difference. Error codes 25 and 28 of the comparison are raised again as 26 and 29 naming both
// key columns.
uint8_t TQuillAOJoin::CompareKeys()
{
    FLeftNull = false;
    FRightNull = false;
    for (size_t i = 0; i < FLeftKeys.size(); ++i) {
        // The key cells of the rows in memory, compared as they are (CompareValues converts
        // views of them).
        TQTblValue left;
        TQTblValue right;
        // Located cells are compared where they lie; a key that has no place is read through
        // GetFieldValue.
        const TQTblValue* leftCell = FKeyPlaces[2 * i].Source ? CellAt(FKeyPlaces[2 * i]) : nullptr;
        const TQTblValue* rightCell = FKeyPlaces[2 * i + 1].Source ? CellAt(FKeyPlaces[2 * i + 1]) : nullptr;
        if (leftCell == nullptr) {
            GetFieldValue(left, FLeftKeys[i], true, false);
            leftCell = &left;
        }
        if (rightCell == nullptr) {
            GetFieldValue(right, FRightKeys[i], true, false);
            rightCell = &right;
        }
        uint8_t result;
        try {
            result = CompareValues(*leftCell, *rightCell);
        } catch (const QTblException& e) {
            const std::string a = Utf8(FLinks[static_cast<size_t>(FLeftKeys[i])].Name);
            const std::string b = Utf8(FLinks[static_cast<size_t>(FRightKeys[i])].Name);
            if (e.NativeError() == 25)
                throw QTblException(26, {}, {a, b});
            if (e.NativeError() == 28)
                throw QTblException(29, {}, {a, b});
            throw;
        }
        if (result != cmpEqual)
            return result;
    }
    return cmpEqual;
}

// Compares two rows of one input by its keys, in the types that input was sorted in, to find where
// a run of equal keys ends.
uint8_t TQuillAOJoin::CompareKeysOfRows(
    TQuillAO& input, const std::vector<size_t>& columns, const std::vector<uint8_t>& types, size_t a, size_t b)
{
    const TQTblRows& rows = input.Rows();
    for (size_t i = 0; i < columns.size(); ++i) {
        const uint8_t result = CompareInType(rows[a][columns[i]], rows[b][columns[i]], types[i]);
        if (result != cmpEqual)
            return result;
    }
    return cmpEqual;
}

// Walks the two key-sorted inputs with one index each. Left keys [1,2,2,4] against right keys
// [2,2,3] in a left join give (0,-1); then the runs of 2: (1,0), (1,1), (2,0), (2,1); then 4
// against 3 skips right row 2; then (3,-1) when the right side is done. -1 marks the absent side.
void TQuillAOJoin::PlanRows()
{
    // A merge of the two sorted inputs. Keys that are NULL never match; a left (right) row
    // without a matching partner comes alone, its other side NULL, for joins that keep it.
    FPairs.clear();
    // Where the keys lie, looked up once for the merge: the cells of the current rows
    // (CompareKeys), and the columns of the inputs' rows.
    FKeyPlaces.assign(2 * FLeftKeys.size(), {});
    std::vector<size_t> leftColumns;
    std::vector<size_t> rightColumns;
    for (size_t i = 0; i < FLeftKeys.size(); ++i) {
        FindCellPlace(FLeftKeys[i], FKeyPlaces[2 * i]);
        FindCellPlace(FRightKeys[i], FKeyPlaces[2 * i + 1]);
        leftColumns.push_back(static_cast<size_t>(FLeft->Link(FLinks[static_cast<size_t>(FLeftKeys[i])].FieldNo).FieldNo));
        rightColumns.push_back(static_cast<size_t>(FRight->Link(FLinks[static_cast<size_t>(FRightKeys[i])].FieldNo).FieldNo));
    }
    // Room for the larger input's row count is reserved only on the first plan.
    if (FPairs.capacity() == 0)
        FPairs.reserve(std::max(FLeft->Rows().size(), FRight->Rows().size()));
    const bool keepLeft = FJoinKind == jkLeft || FJoinKind == jkFull;
    const bool keepRight = FJoinKind == jkRight || FJoinKind == jkFull;
    const size_t leftCount = FLeft->Rows().size();
    const size_t rightCount = FRight->Rows().size();
    size_t i = 0;
    size_t j = 0;
    std::vector<bool> rightMatched;
    while (i < leftCount || j < rightCount) {
        CheckRowCount(FPairs.size());
        if (i == leftCount) {
            if (!keepRight)
                break;
            FPairs.emplace_back(-1, static_cast<int64_t>(j++));
            continue;
        }
        if (j == rightCount) {
            if (!keepLeft)
                break;
            FPairs.emplace_back(static_cast<int64_t>(i++), -1);
            continue;
        }
        FLeft->SetCurrentRow(i);
        FRight->SetCurrentRow(j);
        const uint8_t order = CompareKeys();
        // A left key that is smaller or NULL advances the left side; any other difference, NULL
        // right keys and two NULLs among them, advances the right side, so NULL keys never pair.
        if (order == cmpLess || order == cmpFirstNull) {
            if (keepLeft)
                FPairs.emplace_back(static_cast<int64_t>(i), -1);
            ++i;
            continue;
        }
        if (order != cmpEqual) {
            if (keepRight)
                FPairs.emplace_back(-1, static_cast<int64_t>(j));
            ++j;
            continue;
        }
        // Equal keys form a run on each side; every left row of the run meets every right row of
        // it.
        size_t leftEnd = i + 1;
        while (leftEnd < leftCount && CompareKeysOfRows(*FLeft, leftColumns, FLeftSortTypes, i, leftEnd) == cmpEqual)
            ++leftEnd;
        size_t rightEnd = j + 1;
        while (rightEnd < rightCount && CompareKeysOfRows(*FRight, rightColumns, FRightSortTypes, j, rightEnd) == cmpEqual)
            ++rightEnd;
        rightMatched.assign(rightEnd - j, false);
        size_t tested = 0;
        for (size_t l = i; l < leftEnd; ++l) {
            bool leftMatched = false;
            for (size_t r = j; r < rightEnd; ++r) {
                // With a condition, each pair of the run is positioned and tested; null flags are
                // cleared so the condition reads both rows.
                if (FJoinCondition) {
                    CheckRowCount(++tested / 16);
                    FLeft->SetCurrentRow(l);
                    FRight->SetCurrentRow(r);
                    FLeftNull = FRightNull = false;
                    if (!IsConditionTrue(FJoinCondition->Evaluate(FContext), 47))
                        continue;
                }
                FPairs.emplace_back(static_cast<int64_t>(l), static_cast<int64_t>(r));
                leftMatched = true;
                rightMatched[r - j] = true;
            }
            // A left row that matched nothing in its run comes alone for left and full joins;
            // unmatched right rows follow the run for right and full joins.
            if (!leftMatched && keepLeft)
                FPairs.emplace_back(static_cast<int64_t>(l), -1);
        }
        for (size_t r = j; r < rightEnd; ++r) {
            if (!rightMatched[r - j] && keepRight)
                FPairs.emplace_back(-1, static_cast<int64_t>(r));
        }
        i = leftEnd;
        j = rightEnd;
    }
}

// A cross join positions its two counters; other joins the current pair, setting the null flags
// GetFieldValue reads for the absent side.
void TQuillAOJoin::Position()
{
    if (FJoinKind == jkCross) {
        FLeft->SetCurrentRow(FCrossLeft);
        FRight->SetCurrentRow(FCrossRight);
        FLeftNull = FRightNull = false;
        return;
    }
    if (FPairIndex >= FPairs.size())
        return;
    const auto [l, r] = FPairs[FPairIndex];
    FLeftNull = l < 0;
    FRightNull = r < 0;
    if (l >= 0)
        FLeft->SetCurrentRow(static_cast<size_t>(l));
    if (r >= 0)
        FRight->SetCurrentRow(static_cast<size_t>(r));
}

// A cross join with an empty input has no rows. A join opened without a plan plans here, when
// Materialize walks it.
void TQuillAOJoin::DoFirst()
{
    FEnd = false;
    if (FJoinKind == jkCross) {
        FCrossLeft = 0;
        FCrossRight = 0;
        FEnd = FLeft->Rows().empty() || FRight->Rows().empty();
    } else {
        if (!FPlanned)
            PlanRows();
        FPairIndex = 0;
        FEnd = FPairs.empty();
    }
    if (!FEnd)
        Position();
}

// A cross join advances the right row fastest: 2 left rows by 3 right give (0,0), (0,1), (0,2),
// (1,0), (1,1), (1,2).
void TQuillAOJoin::DoNext()
{
    if (FEnd)
        return;
    if (FJoinKind == jkCross) {
        if (++FCrossRight >= FRight->Rows().size()) {
            FCrossRight = 0;
            if (++FCrossLeft >= FLeft->Rows().size()) {
                FEnd = true;
                return;
            }
        }
    } else if (++FPairIndex >= FPairs.size()) {
        FEnd = true;
        return;
    }
    Position();
}

bool TQuillAOJoin::DoEof()
{
    return FEnd;
}

// --- TQuillAOUnion

TQuillAOUnion::TQuillAOUnion(std::unique_ptr<TQuillAO> left, const std::vector<std::string>* correspondingBy,
    bool distinct, bool corresponding, uint8_t setKind, std::unique_ptr<TQuillAO> right)
    : TQuillAO(std::move(left), std::move(right), {}, {})
    , FSetKind(setKind)
{
    // Both inputs are opened and copied at construction, since pairing the columns needs their
    // output columns and names.
    FLeft->Open(false);
    FRight->Open(false);
    FLeft->MaterializeInMemory();
    FRight->MaterializeInMemory();
    const std::vector<int32_t> leftColumns = FLeft->OutputColumns();
    const std::vector<int32_t> rightColumns = FRight->OutputColumns();
    auto findRight = [&](const std::string& name) -> int32_t {
        for (int32_t column : rightColumns) {
            if (SameName(FRight->OutputName(column), name))
                return column;
        }
        return -1;
    };
    auto findLeft = [&](const std::string& name) -> int32_t {
        for (int32_t column : leftColumns) {
            if (SameName(FLeft->OutputName(column), name))
                return column;
        }
        return -1;
    };
    // Pairs of a left and a right column. A name of the BY list that one side lacks forms no
    // pair; by position, the columns pair up to the narrower input's width.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // CORRESPONDING BY pairs the listed names both sides have; plain CORRESPONDING pairs the left
    // output columns with right ones of the same name; otherwise columns pair by position up to
    // the narrower side: 3 left and 5 right columns make 3 pairs.
    if (corresponding && correspondingBy && !correspondingBy->empty()) {
        for (const std::string& name : *correspondingBy) {
            const int32_t l = findLeft(name);
            const int32_t r = findRight(name);
            if (l >= 0 && r >= 0)
                pairs.emplace_back(l, r);
        }
    } else if (corresponding) {
        // A BY list that is present but empty is error 37.
        if (correspondingBy)
            throw QTblException(37, {}, {0});
        for (int32_t l : leftColumns) {
            const int32_t r = findRight(FLeft->OutputName(l));
            if (r >= 0)
                pairs.emplace_back(l, r);
        }
    } else {
        for (size_t i = 0; i < leftColumns.size() && i < rightColumns.size(); ++i)
            pairs.emplace_back(leftColumns[i], rightColumns[i]);
    }
    // A pair whose types have nothing in common is left out. Memos and BLOBs stay: rows compare
    // them as they compare every other column.
    for (const auto& [l, r] : pairs) {
        const TQTblFieldLink& leftLink = FLeft->Link(l);
        const TQTblFieldLink& rightLink = FRight->Link(r);
        const uint8_t common = UnionColumnType(leftLink.Type, rightLink.Type);
        if (common == sqlUnknown)
            continue;
        const std::string leftName = FLeft->OutputName(l);
        TQTblFieldLink link;
        link.Name = leftName;
        link.DisplayName = leftName;
        // A UNION's rows come from both inputs: the column holds the values of both sides.
        // INTERSECT and EXCEPT deliver left rows only.
        link.Type = setKind == 0 ? common : leftLink.Type;
        link.Size = std::max(leftLink.Size, rightLink.Size);
        // Links start on the left input; Position rewires them to the input of each output row.
        link.SourceOperator = FLeft.get();
        link.FieldNo = l;
        link.Hidden = false;
        FLinks.push_back(std::move(link));
        FLeftColumns.push_back(l);
        FRightColumns.push_back(r);
    }
    if (FLeftColumns.size() != FRightColumns.size()) {
        throw QTblException(35, {},
            {static_cast<int>(FLeftColumns.size()), static_cast<int>(FRightColumns.size())});
    }
    // No pair of compatible columns is error 36.
    if (FLeftColumns.empty())
        throw QTblException(36, {}, {0});
    // DISTINCT is left to Materialize's set of seen rows.
    FDistinct = distinct;
}

// A set operation always copies its result rows at open.
void TQuillAOUnion::Open(bool asCursor)
{
    FCursorOpen = asCursor;
    if (FFilter)
        FFilter->Bind(this);
    Materialize();
}

// Compares left row left with right row right column pair by column pair, as OrderOf orders them;
// errors 25 and 28 come out as 38 and 39 naming both columns.
int TQuillAOUnion::CompareRows(size_t left, size_t right)
{
    FLeft->SetCurrentRow(left);
    FRight->SetCurrentRow(right);
    for (size_t i = 0; i < FLeftColumns.size(); ++i) {
        TQTblValue a;
        TQTblValue b;
        FLeft->GetFieldValue(a, FLeftColumns[i], true, false);
        FRight->GetFieldValue(b, FRightColumns[i], true, false);
        int order;
        try {
            order = OrderOf(a, b);
        } catch (const QTblException& e) {
            const std::string x = Utf8(FLeft->OutputName(FLeftColumns[i]));
            const std::string y = Utf8(FRight->OutputName(FRightColumns[i]));
            if (e.NativeError() == 25)
                throw QTblException(38, {}, {x, y});
            if (e.NativeError() == 28)
                throw QTblException(39, {}, {x, y});
            throw;
        }
        if (order != 0)
            return order;
    }
    return 0;
}

void TQuillAOUnion::DoFirst()
{
    FOutput.clear();
    const size_t leftCount = FLeft->Rows().size();
    const size_t rightCount = FRight->Rows().size();
    // UNION lists every left row, then every right row.
    if (FSetKind == 0) {
        for (size_t i = 0; i < leftCount; ++i)
            FOutput.emplace_back(0, i);
        for (size_t j = 0; j < rightCount; ++j)
            FOutput.emplace_back(1, j);
    } else if (FSetKind == 1 || FSetKind == 2) {
        // Both inputs in the order in which their rows compare.
        std::vector<uint8_t> leftTypes;
        std::vector<uint8_t> rightTypes;
        for (size_t i = 0; i < FLeftColumns.size(); ++i) {
            const uint8_t leftType = FLeft->Link(FLeftColumns[i]).Type;
            const uint8_t rightType = FRight->Link(FRightColumns[i]).Type;
            leftTypes.push_back(MergeSortType(leftType, rightType));
            rightTypes.push_back(MergeSortType(rightType, leftType));
        }
        FLeft->SortRows(FLeftColumns, {}, leftTypes);
        FRight->SortRows(FRightColumns, {}, rightTypes);
        size_t j = 0;
        for (size_t i = 0; i < leftCount; ++i) {
            // order starts at 1 so that a right side already used up counts as not found. Left
            // [1,2,2,5] against right [2,3]: 1 is not found, both 2s are found (j does not pass an
            // equal row), 5 passes 2 and 3 and is not found; INTERSECT keeps the 2s, EXCEPT keeps
            // 1 and 5.
            int order = 1;
            while (j < rightCount && (order = CompareRows(i, j)) > 0)
                ++j;
            const bool found = j < rightCount && order == 0;
            if (found == (FSetKind == 1))
                FOutput.emplace_back(0, i);
        }
    } else {
        throw QTblException(40, {}, {static_cast<int>(FSetKind)});
    }
    FOutputIndex = 0;
    Position();
}

// Points every link at the input and column of the current output row and sets that input's row.
void TQuillAOUnion::Position()
{
    if (FOutputIndex >= FOutput.size())
        return;
    const auto [input, row] = FOutput[FOutputIndex];
    for (size_t i = 0; i < FLinks.size(); ++i) {
        TQTblFieldLink& link = FLinks[i];
        link.SourceOperator = input == 0 ? FLeft.get() : FRight.get();
        link.FieldNo = input == 0 ? FLeftColumns[i] : FRightColumns[i];
    }
    (input == 0 ? FLeft : FRight)->SetCurrentRow(row);
}

void TQuillAOUnion::DoNext()
{
    if (FOutputIndex < FOutput.size()) {
        ++FOutputIndex;
        Position();
    }
}

bool TQuillAOUnion::DoEof()
{
    return FOutputIndex >= FOutput.size();
}

// --- TQuillAOTableExpr

TQuillAOTableExpr::TQuillAOTableExpr(std::unique_ptr<TQuillAO> child)
    : TQuillAO(std::move(child), nullptr, {}, {})
{
    // A table expression exposes its child's columns and reads through the child's own walk.
    MirrorLinks(FLeft.get());
}

void TQuillAOTableExpr::DoFirst()
{
    FLeft->First();
}

void TQuillAOTableExpr::DoNext()
{
    FLeft->Next();
}

bool TQuillAOTableExpr::DoEof()
{
    return FLeft->Eof();
}

// --- TQuillAOGroupBy

TQuillAOGroupBy::TQuillAOGroupBy(std::unique_ptr<TQuillAO> child, const TQTblFields* groupBy)
    : TQuillAO(std::move(child), nullptr, {}, {})
    , FNoGroupBy(!groupBy || groupBy->empty())
{
    // Grouping makes FindFields leave the input's "*" columns hidden.
    FGrouping = true;
    MirrorLinks(FLeft.get());
    if (FNoGroupBy)
        return;
    // Each GROUP BY name must name exactly one column (error 46 otherwise); the keys keep GROUP BY
    // order.
    for (size_t i = 0; i < groupBy->size(); ++i) {
        const TQTblFieldRef& item = (*groupBy)[i];
        std::vector<int32_t> found;
        const int32_t count = FindFields(item.FieldName, item.TableName, true, &found, false);
        if (count != 1 || found.size() != 1)
            throw QTblException(46, {}, {Utf8(item.TableName), Utf8(item.FieldName), static_cast<int>(i), count});
        FKeyLinks.push_back(found[0]);
    }
}

// Every plain selected column must be a group key, else error 49; the search only probes, so
// nothing more becomes visible.
void TQuillAOGroupBy::SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct)
{
    TQuillAO::SetSelectList(items, distinct);
    for (const TQTblSelectListItem& item : items) {
        if (item.IsExpression || item.AllFields)
            continue;
        std::vector<int32_t> found;
        if (FindFields(item.FieldName, item.TableName, false, &found, true) == 0 || found.empty())
            throw QTblException(48, {}, {Utf8(item.TableName), Utf8(item.FieldName)});
        CheckKeyLinks(found, item.TableName, item.FieldName);
    }
}

void TQuillAOGroupBy::CheckKeyLinks(
    const std::vector<int32_t>& found, const std::string& tableName, const std::string& fieldName)
{
    // A column selected twice reads its key through a second link.
    const auto isKey = [&](int32_t j) {
        const TQTblFieldLink& link = FLinks[static_cast<size_t>(j)];
        return std::any_of(FKeyLinks.begin(), FKeyLinks.end(), [&](int32_t key) {
            const TQTblFieldLink& keyLink = FLinks[static_cast<size_t>(key)];
            return key == j || (keyLink.SourceOperator == link.SourceOperator && keyLink.FieldNo == link.FieldNo);
        });
    };
    for (int32_t j : found) {
        if (!isKey(j))
            throw QTblException(49, {}, {Utf8(tableName), Utf8(fieldName), j, Utf8(FLinks[static_cast<size_t>(j)].Name)});
    }
}

// Field references outside aggregates in a condition must name group keys; references to result
// columns are not checked.
void TQuillAOGroupBy::CheckGroupedColumns(TQTblExpression& condition)
{
    auto check = [&](auto& self, TQTblExprNode* node) -> void {
        // Inside an aggregate any column may appear, so the walk stops there.
        if (node == nullptr || dynamic_cast<TQTblExprNodeAggregated*>(node))
            return;
        if (auto* field = dynamic_cast<TQTblExprNodeField*>(node)) {
            std::vector<int32_t> found;
            if (!field->IsResultColumn() && FindFields(field->FieldName(), field->TableName(), false, &found, true) > 0)
                CheckKeyLinks(found, field->TableName(), field->FieldName());
            return;
        }
        for (const TQTblExprNodePtr& child : node->Children())
            self(self, child.get());
    };
    check(check, condition.Root());
}

// Groups in one walk when it can; otherwise copies the input and sorts it by the key columns so
// FormGroup finds each group as a run. Aggregate pointers are dropped after the copy, even when it
// throws.
void TQuillAOGroupBy::Open(bool asCursor)
{
    FCursorOpen = asCursor;
    if (FFilter)
        FFilter->Bind(this);
    FLeft->Open(false);
    FWalked = GroupWhileWalking();
    if (!FWalked) {
        FLeft->MaterializeInMemory();
        if (!FNoGroupBy) {
            std::vector<int32_t> columns;
            for (int32_t key : FKeyLinks)
                columns.push_back(FLinks[static_cast<size_t>(key)].FieldNo);
            FLeft->SortRows(columns, {});
        }
    }
    try {
        Materialize();
    } catch (...) {
        FAggregates.clear();
        throw;
    }
    FAggregates.clear();
    FGroups.clear();
}

namespace {

// Collects every aggregate node, nested ones included.
void CollectAggregates(TQTblExprNode* node, std::vector<TQTblExprNodeAggregated*>& found)
{
    if (!node)
        return;
    if (auto* aggregate = dynamic_cast<TQTblExprNodeAggregated*>(node))
        found.push_back(aggregate);
    for (const TQTblExprNodePtr& child : node->Children())
        CollectAggregates(child.get(), found);
}

// The type is part of the key, so the same number in two integer types keeps separate entries, as
// the map tells them apart.
struct TIntegerKey {
    int64_t Value;
    uint8_t Type;
    bool operator==(const TIntegerKey&) const = default;
};

struct TIntegerKeyHash {
    size_t operator()(const TIntegerKey& key) const noexcept
    {
        // Combines the number's hash with the type.
        return std::hash<int64_t>()(key.Value) * 31 + key.Type;
    }
};

// Group keys of one column are compared as values; keys that cannot be compared raise the
// grouping's own errors.
[[noreturn]] void RaiseGroupKeyError(const QTblException& e)
{
    // Called from catch blocks; the bare throw rethrows the exception being handled.
    if (e.NativeError() == 25)
        throw QTblException(51);
    if (e.NativeError() == 28)
        throw QTblException(52);
    throw;
}

} // namespace

// False when there is no GROUP BY, or when a table leaf has its own TOP, ORDER BY or DISTINCT,
// which act only on a copy of its rows. A non-leaf input is copied first and walked in memory.
bool TQuillAOGroupBy::GroupWhileWalking()
{
    if (FNoGroupBy)
        return false;
    TQuillAO& input = *FLeft;
    const bool leaf = input.TableBacked();
    if (leaf && (input.FirstRow() > 0 || input.RowCountLimit() >= 0 || !input.OrderByFields().empty() || input.Distinct()))
        return false;
    if (!leaf)
        input.MaterializeInMemory();

    // Each aggregate keeps a state per group, chosen by SelectGroup.
    FAggregates.clear();
    for (TQTblFieldLink& link : FLinks) {
        if (link.IsExpression && link.IsAggregated)
            CollectAggregates(link.Expression->Root(), FAggregates);
    }
    if (FFilter && FFilter->IsAggregated())
        CollectAggregates(FFilter->Root(), FAggregates);
    for (TQTblExprNodeAggregated* aggregate : FAggregates)
        aggregate->StartGroups();
    ResetAggregates();

    // Group number per key, and each group's last row.
    std::map<TQTblRow, size_t, TRowLess> groups;
    // A single key of integers also finds its group by type and number, without comparing
    // cells; a miss asks the map, so that keys of other types stay grouped as the map has it.
    std::unordered_map<TIntegerKey, size_t, TIntegerKeyHash> integerGroups;
    const bool singleKey = FKeyLinks.size() == 1;
    std::vector<size_t> lastRow;
    TQTblRow key(FKeyLinks.size());
    size_t row = 0;
    size_t current = 0;
    // Each row's key finds or creates its group, and the aggregates of that group accumulate the
    // row.
    for (input.First(); !input.Eof(); input.Next(), ++row) {
        CheckRowCount(row / 16);
        for (size_t k = 0; k < FKeyLinks.size(); ++k)
            GetFieldValue(key[k], FKeyLinks[k], true, false);
        const bool integer = singleKey && !key[0].IsNull() && obIsIntegerType(key[0].Type());
        const TIntegerKey integerKey{integer ? obIntegerValue(key[0]) : 0, integer ? key[0].Type() : uint8_t(0)};
        size_t group;
        auto cached = integer ? integerGroups.find(integerKey) : integerGroups.end();
        if (cached != integerGroups.end()) {
            group = cached->second;
        } else {
            try {
                // A new key is copied into storage the map owns and numbered by order of first
                // appearance; the number of groups counts against the row limit.
                auto found = groups.find(key);
                if (found == groups.end()) {
                    CheckRowCount(groups.size() + 1);
                    TQTblRow owned(key.size());
                    for (size_t k = 0; k < key.size(); ++k)
                        key[k].CopyTo(owned[k]);
                    found = groups.emplace(std::move(owned), lastRow.size()).first;
                    lastRow.push_back(row);
                }
                group = found->second;
            } catch (const QTblException& e) {
                RaiseGroupKeyError(e);
            }
            if (integer)
                integerGroups[integerKey] = group;
        }
        lastRow[group] = row;
        // Selecting a group only when it changes spares consecutive rows of one group the switch.
        if (group != current) {
            for (TQTblExprNodeAggregated* aggregate : FAggregates)
                aggregate->SelectGroup(group);
            current = group;
        }
        AccumulateAggregates();
    }
    // The reused key cells may share input data; they are emptied once the walk ends.
    for (TQTblValue& cell : key)
        cell.Init();

    // The rows the output reads beside the aggregates: each group's last.
    FGroups.clear();
    // Groups come out in key order of the map, each with its last input row, which supplies the
    // columns that are not aggregated.
    for (const auto& entry : groups)
        FGroups.emplace_back(entry.second, lastRow[entry.second]);
    // A leaf keeps only the groups' last rows, in walk order, and each group's row becomes its
    // position among them: last rows {7, 3} give places {3, 7}, so row 7 becomes 1 and row 3
    // becomes 0.
    if (leaf) {
        std::vector<size_t> places(lastRow);
        std::sort(places.begin(), places.end());
        input.MaterializeInMemoryAt(places);
        for (auto& entry : FGroups)
            entry.second = static_cast<size_t>(
                std::lower_bound(places.begin(), places.end(), entry.second) - places.begin());
    }
    return true;
}

// Selects the group's aggregate state and its row for the plain columns.
void TQuillAOGroupBy::PositionGroup()
{
    const auto& [group, row] = FGroups[FGroupIndex];
    for (TQTblExprNodeAggregated* aggregate : FAggregates)
        aggregate->SelectGroup(group);
    FLeft->SetCurrentRow(row);
}

// Two rows of the sorted input are in one group when every key is equal or both NULL.
bool TQuillAOGroupBy::SameGroup(size_t a, size_t b)
{
    const TQTblRows& rows = FLeft->Rows();
    for (int32_t key : FKeyLinks) {
        const size_t column = static_cast<size_t>(FLeft->Link(FLinks[static_cast<size_t>(key)].FieldNo).FieldNo);
        uint8_t result;
        try {
            result = CompareValues(rows[a][column], rows[b][column]);
        } catch (const QTblException& e) {
            RaiseGroupKeyError(e);
        }
        if (result != cmpEqual && result != cmpBothNull)
            return false;
    }
    return true;
}

// Accumulates the run of rows equal to the group's first; a group has at least one row.
void TQuillAOGroupBy::FormGroup()
{
    const size_t count = FLeft->Rows().size();
    ResetAggregates();
    FGroupEnd = FGroupStart;
    do {
        FLeft->SetCurrentRow(FGroupEnd);
        AccumulateAggregates();
        ++FGroupEnd;
    } while (FGroupEnd < count && SameGroup(FGroupStart, FGroupEnd));
    // The columns that are not aggregated read the group's last row.
    FLeft->SetCurrentRow(FGroupEnd - 1);
}

void TQuillAOGroupBy::DoFirst()
{
    FEnd = false;
    if (FWalked) {
        FGroupIndex = 0;
        FEnd = FGroups.empty();
        if (!FEnd)
            PositionGroup();
        return;
    }
    const size_t count = FLeft->Rows().size();
    // Without GROUP BY the whole input is one group, which yields one row even when the input has
    // none.
    if (FNoGroupBy) {
        ResetAggregates();
        for (size_t i = 0; i < count; ++i) {
            FLeft->SetCurrentRow(i);
            AccumulateAggregates();
        }
        FLeft->SetCurrentRow(0);
        return;
    }
    FGroupStart = 0;
    if (count == 0) {
        FEnd = true;
        return;
    }
    FormGroup();
}

void TQuillAOGroupBy::DoNext()
{
    if (FEnd)
        return;
    // That single row is the only one.
    if (FNoGroupBy) {
        FEnd = true;
        return;
    }
    if (FWalked) {
        FEnd = ++FGroupIndex >= FGroups.size();
        if (!FEnd)
            PositionGroup();
        return;
    }
    // The next group starts where the last one ended.
    FGroupStart = FGroupEnd;
    if (FGroupStart >= FLeft->Rows().size()) {
        FEnd = true;
        return;
    }
    FormGroup();
}

bool TQuillAOGroupBy::DoEof()
{
    return FEnd;
}

} // namespace quill
