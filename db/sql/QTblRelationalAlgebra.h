#pragma once
// Relational operators: the tree a SELECT runs as.
//
// Every node is a TQuillAO with up to two inputs, output columns described by links, an
// optional filter, TOP limits, ORDER BY lists and a select list. The leaves (TQuillAOTable) read
// a stored table through a table component. Every other operator computes its rows once when
// it is opened and keeps them in memory (a row set); parents read their inputs' rows from there,
// sort them where a merge needs order, and position the inputs' cursors while they combine
// them. The root's rows end in the query's result table: for a single stored table the table
// itself (a live cursor), otherwise a temporary in-memory table named "@TABLE" and a number.
//
// Values written to a row set are converted to their column's declared type.
#include "db/sql/QTblExpr.h"
#include "db/tables/QuillTableFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill {

class TQuillAO;
class TQuillTable;
struct TobRecordLayout;
class TQuillQuery;
class TQuillSQLFilter;
class TQTblExprNodeAggregated;

// Join kinds.
inline constexpr uint8_t jkCross = 0;
inline constexpr uint8_t jkInner = 1;
inline constexpr uint8_t jkUnion = 2;
inline constexpr uint8_t jkLeft = 3;
inline constexpr uint8_t jkRight = 4;
inline constexpr uint8_t jkFull = 5;

// One output column of an operator.
struct TQTblFieldLink {
    std::string Name;
    uint8_t Type = 0;
    int32_t Size = 0;
    std::string DisplayName;
    // Where the value comes from: an input operator's link (SourceOperator), this operator's own
    // rows (FromRows) or the stored table of a leaf (FromTable); FieldNo is the link, column or
    // field number there. Expression columns compute their value.
    TQuillAO* SourceOperator = nullptr;
    bool FromRows = false;
    bool FromTable = false;
    int32_t FieldNo = -1;
    bool Hidden = true;
    bool IsExpression = false;
    bool IsAggregated = false;
    std::unique_ptr<TQTblExpression> Expression;
};

// A row of values (keys of DISTINCT and grouping).
using TQTblRow = std::vector<TQTblValue>;

// Rows kept in memory, each a value per column, all of one width: the cells of all rows lie in
// one block, row after row.
class TQTblRows {
public:
    // The cells of one row, valid until rows are added or removed.
    template<class Cell> class TRowView {
    public:
        TRowView(Cell* cells, size_t width) noexcept
            : FCells(cells)
            , FWidth(width)
        {
        }
        Cell& operator[](size_t column) const noexcept { return FCells[column]; }
        size_t size() const noexcept { return FWidth; }
        Cell* begin() const noexcept { return FCells; }
        Cell* end() const noexcept { return FCells + FWidth; }

    private:
        Cell* FCells;
        size_t FWidth;
    };
    using TRow = TRowView<TQTblValue>;
    using TConstRow = TRowView<const TQTblValue>;

    size_t size() const noexcept { return FCount; }
    bool empty() const noexcept { return FCount == 0; }
    size_t Width() const noexcept { return FWidth; }
    TRow operator[](size_t row) noexcept { return {FCells.data() + row * FWidth, FWidth}; }
    TConstRow operator[](size_t row) const noexcept { return {FCells.data() + row * FWidth, FWidth}; }

    // No rows; the rows to come have width cells.
    void Reset(size_t width)
    {
        FCells.clear();
        FCount = 0;
        FWidth = width;
    }
    void Reserve(size_t rows) { FCells.reserve(rows * FWidth); }
    // A new last row of empty cells.
    TRow Add()
    {
        FCells.resize(FCells.size() + FWidth);
        ++FCount;
        return (*this)[FCount - 1];
    }
    // Removes the last row; the rows from first on; the rows before first.
    void RemoveLast()
    {
        FCells.resize(FCells.size() - FWidth);
        --FCount;
    }
    void Truncate(size_t count)
    {
        if (count >= FCount)
            return;
        FCells.resize(count * FWidth);
        FCount = count;
    }
    void RemoveFirst(size_t count);
    // The rows in this order: row i becomes the row order[i] was.
    void Reorder(const std::vector<size_t>& order);

private:
    std::vector<TQTblValue> FCells;
    size_t FCount = 0;
    size_t FWidth = 0;
};

// Storage that cells of rows in memory borrow their data from: blocks that stay where they are
// until the owner goes.
class TQTblCellStorage {
public:
    // size bytes of new storage (aligned for any field value).
    uint8_t* Take(size_t size)
    {
        size = (size + 7) & ~static_cast<size_t>(7);
        if (FBlock == nullptr || FUsed + size > FBlockSize)
            return TakeFromNewBlock(size);
        uint8_t* data = FBlock + FUsed;
        FUsed += size;
        return data;
    }

private:
    uint8_t* TakeFromNewBlock(size_t size);

    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
    uint8_t* FBlock = nullptr;
    size_t FUsed = 0;
    size_t FBlockSize = 0;
};

// How a table leaf answers to its table's name written as a qualifier (to its alias it always
// answers).
enum class TTableNameUse : uint8_t {
    // The name means this leaf: the table is in the FROM once without an alias, or once.
    Names,
    // Another leaf is known by the name (the table without an alias, or an alias of that name).
    Hidden,
    // The table is in the FROM more than once, every time under an alias: the name is refused.
    Ambiguous,
    // The statement is a sub-query whose outer statement reads the table under the name: the
    // name means the outer row, which a sub-query cannot read, and is refused.
    OuterRow,
};

class TQuillAO : public TQTblColumnSource {
public:
    TQuillAO(std::unique_ptr<TQuillAO> left, std::unique_ptr<TQuillAO> right, std::string alias, std::string tableName);
    ~TQuillAO() override;
    TQuillAO(const TQuillAO&) = delete;
    TQuillAO& operator=(const TQuillAO&) = delete;

    // --- Cursor over the output rows.
    virtual void First();
    virtual void Next();
    virtual bool Eof();
    virtual int64_t RecordCount();

    // Opens the inputs, then computes this operator's rows (the root with asCursor set).
    virtual void Open(bool asCursor);
    // A condition on the output rows; one already there is ANDed with it.
    void AddFilter(std::unique_ptr<TQTblExpression> condition) override;
    TQTblExpression* Filter() const noexcept { return FFilter.get(); }
    void SetRowLimits(int32_t firstRow, int32_t rowCount);
    int32_t FirstRow() const noexcept { return FFirstRow; }
    int32_t RowCountLimit() const noexcept { return FRowCountLimit; }
    virtual void SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct);
    void SetOrderBy(std::vector<std::string> fields, std::vector<std::string> descending);
    void SetInto(bool inMemory, std::string tableName, std::string databaseFileName);

    // --- Columns.
    int32_t LinkCount() const noexcept { return static_cast<int32_t>(FLinks.size()); }
    const TQTblFieldLink& Link(int32_t index) const { return FLinks[static_cast<size_t>(index)]; }
    const std::vector<int32_t>& SelectList() const noexcept { return FSelectList; }
    // The columns a reader of this operator sees, in order: the select list, else every link
    // that is not hidden; and the name each is shown under.
    std::vector<int32_t> OutputColumns() const;
    std::string OutputName(int32_t link) const;

    int32_t FindFields(std::string_view fieldName, std::string_view qualifier, bool mark,
        std::vector<int32_t>* result, bool probe) override;
    std::string GetFieldName(int32_t index, bool deep) override;
    int32_t FindResultColumn(std::string_view name) override;
    void GetFieldValue(TQTblValue& value, int32_t index, bool force, bool copy) override;
    // The cell that holds a column's value in the current row (rows in memory, here or below),
    // or nullptr where the value is computed or read: then GetFieldValue gives it.
    const TQTblValue* CurrentCell(int32_t index) const;
    // Where CurrentCell finds a column's cell, looked up once for a walk over many rows: the
    // operator whose rows hold it, its column there, and the flags of outer joins on the way
    // that leave it out of the current row. Valid while the operators keep their rows.
    struct TCellPlace {
        const TQuillAO* Source = nullptr;
        size_t Column = 0;
        std::array<const bool*, 8> LeftOut {};
        int32_t LeftOutCount = 0;
    };
    // False where no cell holds the column (or the way is too long to keep); the place's
    // Source is then nullptr.
    bool FindCellPlace(int32_t index, TCellPlace& place) const;
    // The cell at the place in the current row, or nullptr as CurrentCell gives it.
    static const TQTblValue* CellAt(const TCellPlace& place) noexcept
    {
        for (int32_t i = 0; i < place.LeftOutCount; ++i)
            if (*place.LeftOut[static_cast<size_t>(i)])
                return nullptr;
        const size_t row = place.Source->FCurrent;
        return row < place.Source->FRows.size() ? &place.Source->FRows[row][place.Column] : nullptr;
    }
    int32_t GetFieldSize(int32_t index) override;
    uint8_t GetFieldType(int32_t index) override;
    int32_t LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory) override;
    TQTblColumnSource* InputSource(int side) const override;
    bool IsOuterJoin() const override;
    bool IsGrouping() const override { return FGrouping; }

    bool IsTableOperator() const noexcept { return FTableOperator; }
    // How a leaf answers to its table's name (the statement that builds the tree sets it).
    void SetTableNameUse(TTableNameUse use) noexcept { FTableNameUse = use; }
    const std::string& TableName() const noexcept { return FTableName; }
    const std::string& Alias() const noexcept { return FAlias; }
    TQuillAO* LeftInput() const noexcept { return FLeft.get(); }
    TQuillAO* RightInput() const noexcept { return FRight.get(); }
    bool Distinct() const noexcept { return FDistinct; }
    const std::vector<std::string>& OrderByFields() const noexcept { return FOrderBy; }
    const std::vector<std::string>& DescendingFields() const noexcept { return FDescending; }
    // The rows in memory (after Open; a leaf only after MaterializeInMemory).
    const TQTblRows& Rows() const noexcept { return FRows; }
    // The row the cursor stands on (rows in memory).
    size_t CurrentRow() const noexcept { return FCurrent; }
    void SetCurrentRow(size_t row) noexcept { FCurrent = row; }
    // True when the ORDER BY and TOP of this operator were applied while its rows were computed.
    bool LimitsApplied() const noexcept { return FLimitsApplied; }
    // A leaf whose rows are read from its table as it is walked (not kept in memory).
    bool TableBacked() const noexcept { return FTableBacked; }

    // Keeps this operator's rows in memory (a leaf copies the rows its table shows).
    void MaterializeInMemory();
    // As MaterializeInMemory, keeping only the rows at these places of a walk over the rows
    // (ascending, counted from 0).
    void MaterializeInMemoryAt(const std::vector<size_t>& places);
    // Sorts the rows in memory by the columns of the links, NULL first; a link with a type in
    // types (sqlUnknown: none) sorts on its values converted to that type.
    void SortRows(const std::vector<int32_t>& links, const std::vector<bool>& descending,
        const std::vector<uint8_t>& types = {});

    // The output rows after Open for a reader that only walks them (the result writer): their
    // number, and standing on one of them, after which GetFieldValue reads its columns. Rows in
    // memory unless the operator reads them through its inputs (a root join).
    virtual size_t ResultRowCount();
    virtual void SeekResultRow(size_t row);

    // The dataset the operators' expressions are evaluated for (sub-queries run through it);
    // handed down to the inputs.
    void SetContext(TQTblEvalContext* context);
    TQTblEvalContext* Context() const noexcept { return FContext; }

    // The session and database of the first stored table below this operator.
    virtual void GetDbInfo(std::string& sessionName, std::string& databaseName);

protected:
    // Streaming operators compute their rows here; a leaf walks its table's rows.
    virtual void DoFirst() { }
    virtual void DoNext() { }
    virtual bool DoEof() { return true; }
    virtual int64_t DoRecordCount() { return 0; }
    // After DoFirst: how many rows the walk is going to visit at most, 0 when not known (room
    // for the rows in memory is taken once).
    virtual size_t RowsAhead() const { return 0; }
    // A field of the current row of a leaf's table.
    virtual void ReadTableField(TQTblValue& value, int32_t fieldNo, bool copy);
    // The current row's record image of a leaf's table and its layout (valid until the next
    // row), or nullptr where fields are read one by one.
    virtual const uint8_t* CurrentRecord(const TobRecordLayout*& layout);
    // Computes the rows into memory, applying filter, DISTINCT, ORDER BY and TOP.
    virtual void Materialize();
    // Resets and feeds the aggregates of the expression links (grouping).
    void ResetAggregates();
    void AccumulateAggregates();
    // Names joined columns after the columns they come from, making duplicates unique.
    void AssignColumnNames();
    // A link per input link, each hidden, reading through the input.
    void MirrorLinks(TQuillAO* input);
    // A further link that reads what the link reads (a column the select list names twice).
    int32_t RepeatLink(int32_t link);
    // The column of a link in the rows in memory (-1 when it has none).
    int32_t RowColumn(int32_t link) const;
    // A leaf answers to the qualifier written before the field (or "*"); raises where the
    // qualifier names its table in a way that is refused.
    bool AcceptsQualifier(std::string_view qualifier, std::string_view fieldName) const;

    TQTblEvalContext* FContext = nullptr;
    bool FCursorOpen = false;
    bool FTableOperator = false;
    // A leaf whose rows are read from its table (not copied into memory).
    bool FTableBacked = false;
    // A leaf copying its rows into memory: its table has applied the WHERE, which stays.
    bool FLeafCopy = false;
    bool FGrouping = false;
    bool FMaterialized = false;
    bool FLimitsApplied = false;
    std::unique_ptr<TQTblExpression> FFilter;
    int32_t FRowCountLimit = -1;
    int32_t FFirstRow = -1;
    bool FIntoInMemory = false;
    std::string FIntoTableName;
    std::string FIntoDatabaseFileName;
    std::string FTableName;
    std::string FAlias;
    TTableNameUse FTableNameUse = TTableNameUse::Names;
    std::vector<int32_t> FSelectList;
    bool FLeftNull = false;
    bool FRightNull = false;
    std::vector<std::string> FOrderBy;
    std::vector<std::string> FDescending;
    bool FDistinct = false;
    bool FHasExpressionColumns = false;
    std::vector<TQTblFieldLink> FLinks;
    std::unique_ptr<TQuillAO> FLeft;
    std::unique_ptr<TQuillAO> FRight;
    // Set by a join: its rows borrow the cells of its inputs' rows, and the inputs stay here
    // once the rows are made (instead of going).
    bool FShareInputCells = false;
    std::vector<std::unique_ptr<TQuillAO>> FKeptInputs;
    TQTblRows FRows;
    // The data of cells of FRows copied from record images (they borrow it).
    TQTblCellStorage FCellStorage;
    size_t FCurrent = 0;
    // While set, Materialize keeps only the rows at these places (ascending).
    const std::vector<size_t>* FKeepPlaces = nullptr;
};

// The leaf over one stored table.
class TQuillAOTable : public TQuillAO {
public:
    TQuillAOTable(const std::string& tableName, const std::string& password, bool inMemory,
        const std::string& sessionName, const std::string& databaseName, const std::string& databaseFileName,
        const std::string& alias);
    ~TQuillAOTable() override;

    void Open(bool asCursor) override;
    void SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct) override;
    int32_t LastAutoInc(const std::string& tableName, const std::string& password, bool inMemory) override;
    void GetDbInfo(std::string& sessionName, std::string& databaseName) override;

    // The table opened as a dataset (statements that change rows work through it).
    TQuillTable& Table()
    {
        EnsureTableOpen();
        return *FTable;
    }
    // The table component as it is: perhaps only connected to its data manager (its name,
    // database and settings are those of the table the rows come from).
    TQuillTable& TableComponent() const noexcept { return *FTable; }
    // A kept plan gives its table back between runs (closing it) and opens it again for the
    // next run: false when the table's columns are no longer those the plan was made for.
    void ReleaseTable();
    bool ReopenTable();
    // When equality conditions of the WHERE bind the leading fields of an index: the records
    // that can pass (found by a search of that index, in its order), and the index. A search
    // finds every record that can pass; the WHERE still decides.
    bool HasIndexRange() const noexcept { return FRangeIndex >= 0; }
    int32_t RangeIndex() const noexcept { return FRangeIndex; }
    const std::vector<int32_t>& RangeRecords() const noexcept { return FRangeRecords; }
    // The ORDER BY of the root follows the range's index (no index of its own is needed).
    bool RangeGivesOrder() const noexcept { return FRangeGivesOrder; }
    // The records of the range that pass the WHERE, in the range's order (in record id order
    // without an ORDER BY).
    std::vector<int32_t> FilteredRangeRecords(TQTblEvalContext* context);
    // The records that pass the WHERE and TOP (without limited, the WHERE only), in the order
    // the table shows them.
    std::vector<int32_t> PassingRecords(bool limited = true);
    // Hands the WHERE and TOP (without limited, the WHERE only) to the table, which then shows
    // only the rows that pass.
    void ShowPassingRows(bool limited = true);
    // The table shows these records (passing rows in its active index's order) with the WHERE
    // as its condition and no TOP, so that its own changes keep the list without a rebuild.
    void ShowRecords(const std::vector<int32_t>& records);
    // The select list's field names and aliases, kept for the query component to project the
    // live table onto (empty without a select list).
    const std::vector<std::string>& FieldListNames() const noexcept { return FFieldListNames; }
    const std::vector<std::string>& FieldListDisplayNames() const noexcept { return FFieldListDisplayNames; }
    // SELECT DISTINCT of these items can be shown by the table itself (it hides the rows that
    // repeat earlier ones), so that the table stays the query's live cursor.
    bool CanShowDistinct(const std::vector<TQTblSelectListItem>& items);

protected:
    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
    int64_t DoRecordCount() override;
    size_t RowsAhead() const override
    {
        return FPosition < static_cast<int32_t>(FScanRecords.size()) ? FScanRecords.size() - static_cast<size_t>(FPosition) : 0;
    }
    void ReadTableField(TQTblValue& value, int32_t fieldNo, bool copy) override;
    const uint8_t* CurrentRecord(const TobRecordLayout*& layout) override;

private:
    void StopScan();
    void PlanIndexRange();
    // A DISTINCT select list becomes the table's distinct fields.
    void ShowDistinct();
    // Makes (or keeps) the table component and gives it the table's name, database and
    // settings; returns the database name it was given.
    std::string ConfigureTable();
    // Connects the table to its data manager without opening it as a dataset: planning and
    // direct reads need no more. Raises 4 when the table cannot be opened.
    void ConnectTable();
    // Opens the connected table as a dataset, before rows are shown through it.
    void EnsureTableOpen();

    // Where the table is found (SQL text names, Windows-1252; session and database UTF-8).
    std::string FPassword;
    bool FInMemory;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    std::unique_ptr<TQuillTable> FTable;
    // The table is connected to its data manager but not open as a dataset.
    bool FConnectedOnly = false;
    // The WHERE whose fields were bound to this operator's columns.
    const TQTblExpression* FBoundFilter = nullptr;
    // The table's layout the links were made for (a rerun checks it is unchanged).
    std::vector<FieldHeaderType> FFieldHeaders;
    uint8_t FIdMode = 0;
    std::string FIdFieldName;
    int32_t FRangeIndex = -1;
    std::vector<int32_t> FRangeRecords;
    bool FRangeGivesOrder = false;
    // A scan walks these records of the table.
    std::vector<int32_t> FScanRecords;
    bool FShowsPassingRows = false;
    // The WHERE condition as the table's SQL filter.
    std::unique_ptr<TQuillSQLFilter> FSQLFilter;
    // A scan walks the table's visible records, reading each straight from the table.
    int32_t FPosition = 0;
    bool FScanning = false;
    // The images of the records CurrentRecord reads, copied a run of one cache page at a time:
    // they stand for the scan positions from FImagesFrom on while the table's change counter
    // is FImagesCounter.
    std::vector<uint8_t> FRecordImage;
    int32_t FImagesFrom = 0;
    int32_t FImagesCount = 0;
    int32_t FImagesCounter = 0;
    std::vector<std::string> FFieldListNames;
    std::vector<std::string> FFieldListDisplayNames;
    // The table's distinct fields (";" list, UTF-8) for SELECT DISTINCT.
    std::string FDistinctFields;
};

// A join of two inputs: a merge over inputs sorted on the join keys, or a cross product.
class TQuillAOJoin : public TQuillAO {
public:
    TQuillAOJoin(std::unique_ptr<TQuillAO> left, const TQTblFields* leftKeys, const TQTblFields* rightKeys,
        bool natural, uint8_t joinKind, std::unique_ptr<TQuillAO> right);

    uint8_t JoinKind() const noexcept { return FJoinKind; }
    // The rest of an outer join's ON condition: part of the join, a pair that fails it is no
    // match (the rows then come one-sided).
    void SetJoinCondition(std::unique_ptr<TQTblExpression> condition);
    int32_t KeyCount() const noexcept { return static_cast<int32_t>(FLeftKeys.size()); }
    bool IsOuterJoin() const override { return FJoinKind >= jkLeft; }
    void Open(bool asCursor) override;
    size_t ResultRowCount() override;
    void SeekResultRow(size_t row) override;

protected:
    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
    int64_t DoRecordCount() override;
    size_t RowsAhead() const override { return FJoinKind != jkCross && FPairIndex < FPairs.size() ? FPairs.size() - FPairIndex : 0; }

private:
    // Compares the key values of the inputs' current rows (TQTblValue::Compare codes).
    uint8_t CompareKeys();
    uint8_t CompareKeysOfRows(
        TQuillAO& input, const std::vector<size_t>& columns, const std::vector<uint8_t>& types, size_t a, size_t b);
    // A join without key columns: its condition must equate the inputs (else 22), and decides
    // for every pair of rows.
    void TakeConditionAsKeys();
    void PlanRows();
    void Position();
    // The root's rows need not be copied: no DISTINCT, ORDER BY or TOP acts on them.
    bool CanReadThroughInputs() const;
    // Plans the pairs once, keeping those that pass the filter, and leaves the inputs to
    // deliver the columns (instead of copying the rows into memory).
    void PlanPassingRows();

    uint8_t FJoinKind;
    bool FNatural;
    std::vector<int32_t> FLeftKeys; // link indexes of this operator, pairwise
    std::vector<int32_t> FRightKeys;
    // The types the inputs' key columns are sorted and grouped in (sqlUnknown: their own).
    std::vector<uint8_t> FLeftSortTypes;
    std::vector<uint8_t> FRightSortTypes;
    std::unique_ptr<TQTblExpression> FJoinCondition;
    // Where the cells of the keys lie while the rows are planned, left and right of each key
    // in turn (no Source: read as a field).
    std::vector<TCellPlace> FKeyPlaces;
    // The output rows as pairs of input rows (-1: that side NULL).
    std::vector<std::pair<int64_t, int64_t>> FPairs;
    size_t FPairIndex = 0;
    // The pairs were planned by Open and passed the filter; the rows are read through the inputs.
    bool FPlanned = false;
    // Cross join: the current pair.
    size_t FCrossLeft = 0;
    size_t FCrossRight = 0;
    bool FEnd = false;
};

// UNION, INTERSECT and EXCEPT of two inputs.
class TQuillAOUnion : public TQuillAO {
public:
    TQuillAOUnion(std::unique_ptr<TQuillAO> left, const std::vector<std::string>* correspondingBy, bool distinct,
        bool corresponding, uint8_t setKind, std::unique_ptr<TQuillAO> right);

    // The inputs were opened when the columns were paired.
    void Open(bool asCursor) override;

protected:
    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;

private:
    int CompareRows(size_t left, size_t right);
    void Position();

    uint8_t FSetKind; // 0 UNION, 1 INTERSECT, 2 EXCEPT
    std::vector<int32_t> FLeftColumns; // link indexes of the inputs, pairwise
    std::vector<int32_t> FRightColumns;
    // The output rows: (input, row) with input 0 left, 1 right.
    std::vector<std::pair<int, size_t>> FOutput;
    size_t FOutputIndex = 0;
};

// A pass-through operator whose select list computes expressions over one table.
class TQuillAOTableExpr : public TQuillAO {
public:
    explicit TQuillAOTableExpr(std::unique_ptr<TQuillAO> child);

protected:
    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
};

// Groups of equal GROUP BY keys, one output row per group with its aggregates; without a GROUP
// BY list one row over all input rows.
class TQuillAOGroupBy : public TQuillAO {
public:
    TQuillAOGroupBy(std::unique_ptr<TQuillAO> child, const TQTblFields* groupBy);

    void SetSelectList(std::vector<TQTblSelectListItem>& items, bool distinct) override;
    void Open(bool asCursor) override;
    // Raises 49 for a column of the condition, outside its aggregates, that is no GROUP BY key:
    // a group has no one value of it.
    void CheckGroupedColumns(TQTblExpression& condition);

protected:
    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;

private:
    // Raises 49 for a link found for the column that is no GROUP BY key.
    void CheckKeyLinks(const std::vector<int32_t>& found, const std::string& tableName, const std::string& fieldName);
    void FormGroup();
    bool SameGroup(size_t a, size_t b);
    // Groups the input in one walk, each row's aggregates fed to its group's own state; only
    // each group's last row is kept in memory. False (nothing done) where the input's rows
    // must be materialised the general way.
    bool GroupWhileWalking();
    void PositionGroup();

    bool FNoGroupBy;
    std::vector<int32_t> FKeyLinks;
    size_t FGroupStart = 0;
    size_t FGroupEnd = 0;
    bool FEnd = false;
    // Grouped while walking: the groups in key order, each as (group number, its last row in
    // the input's rows), the aggregates that keep a state per group, the group shown.
    bool FWalked = false;
    std::vector<std::pair<size_t, size_t>> FGroups;
    std::vector<TQTblExprNodeAggregated*> FAggregates;
    size_t FGroupIndex = 0;
};

// The most rows one operator may compute (0: no limit, the default); more raise an engine error.
// Harnesses that run untrusted statements set it.
void obSetMaterializeRowLimit(int64_t limit);
int64_t obMaterializeRowLimit();

// Points a table component at the database of a statement's table: the database name, else
// the database file name. A table in memory lives in the database's own memory when that is an
// in-memory database, else in the engine's memory database ("MEMORY"), wherever it is created,
// written or read. Returns the database name the table was given.
std::string obSetTableDatabase(TQuillTable& table, const std::string& sessionName, const std::string& databaseName,
    const std::string& databaseFileName, bool inMemory);

// Raises 1093 when two table references of the tree have the same alias.
void CheckTableAliases(TQuillAO& root);

} // namespace quill
