#pragma once
// TSearchParser: compiles a dataset's filter text ("status<2", "[Name] like 'A%' and not
// (a = 1 or b is null)") into a flat list of operations and evaluates it, for all records of
// the table at once into a flag array, or for one record buffer.
//
// Grammar, in descent order:
//   expression := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "not" factor | "(" expression ")" | comparison
//   comparison := field operator [value]
//   field      := "[" name "]" | run of ASCII letters, digits and "_"
//   operator   := "=" "<>" "<=" ">=" "<" ">" "like" "not like" "is null" "is not null"
//   value      := 'text' | "text" (a doubled quote stands for one) | true | false | number
// NOT and brackets nest at most MaxSearchNesting levels deep; a deeper text is refused.
// Keywords and operators match without regard to case, blanks inside them are skipped
// ("isnull"), and a word matches only as a whole word: "notes = 1" compares the field notes.
// A number is a run of digits, "+", "-" and the decimal separator; "." is accepted as well,
// whatever the separator. A string value compares as a prefix unless the options say
// no-partial-compare; then "= ''" means "is null" and a trailing "*" is dropped. Under the
// rule of the finds (SetAsteriskPrefix) only a value that ends in "*" compares as a prefix
// of what stands before it, and any other value compares whole.
//
// The comparisons themselves are the dataset's (TSearchParserHost): it turns each value text
// into a record buffer of the table, marks the records that match one comparison, and tests
// one record. Compilation errors raise platform::Exception with the texts of the parser.
// Texts are UTF-8; the parser works on their Windows-1252 form.
#include "db/storage/QTblEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill {

enum TSearchOperationKind : uint8_t {
    sokComparison = 0,
    sokNot = 1,
    sokAnd = 2,
    sokOr = 3,
    sokOpenBracket = 4,
    sokCloseBracket = 5
};

enum TSearchOperator : uint8_t {
    sopEqual = 0,
    sopNotEqual = 1,
    sopLessEqual = 2,
    sopGreaterEqual = 3,
    sopLess = 4,
    sopGreater = 5,
    sopLike = 6,
    sopNotLike = 7,
    sopIsNull = 8,
    sopIsNotNull = 9
};

// The deepest nesting of NOT and brackets a text may have.
constexpr int32_t MaxSearchNesting = 1000;

// Filter option bits.
constexpr uint8_t sfoCaseInsensitive = 1;
constexpr uint8_t sfoNoPartialCompare = 2;

struct TSearchOperation {
    uint8_t Kind = sokComparison;
    int32_t FieldNo = 0;
    std::string FieldName; // as written (UTF-8)
    uint8_t Operator = sopEqual;
    uint8_t Partial = 0;
    std::vector<uint8_t> Value; // a record buffer of the table made by the dataset
    // A value that the field cannot hold is compared as what it is, never cut to the field's
    // width. Beyond: 1 for a number above every value of the field's type, -1 for one below
    // every value (Value then holds no number), 0 for a number the field can hold. WholeText:
    // a text longer than the field holds, whole (String: Windows-1252 bytes, WideString: UTF-16
    // units, low byte first; Value holds the part that fits), empty for one that fits.
    int8_t Beyond = 0;
    std::string WholeText;
    // 1 for a number with a fraction on an integer field: it lies just above the integer that
    // Value holds, and equals no value of the field.
    int8_t Above = 0;

    // Value holds the value whole.
    bool ValueFits() const { return Beyond == 0 && WholeText.empty() && Above == 0; }
};

// What the parser needs of its dataset.
class TSearchParserHost {
public:
    virtual ~TSearchParserHost() = default;
    // The field number of a name as the table's data manager resolves it; raises when the
    // table has no such field.
    virtual int32_t SearchFieldNo(const std::string& name) = 0;
    // Turns the value text (UTF-8; nullptr for none) into the operation's value for its field,
    // which may change the operator ("is null" becomes "=" with the null flags set).
    virtual void PrepareValueBuffer(TSearchOperation& operation, const std::string* valueText) = 0;
    virtual int32_t SearchRecordCount() = 0;
    // Sets to 1 the flag of every record that satisfies the comparison (others unchanged).
    virtual void MarkMatchingRecords(const TSearchOperation& operation, uint8_t options, TBitsArray& flags) = 0;
    // record is the image of the stored record physRecNo.
    virtual bool RecordMatchesOperation(
        const TSearchOperation& operation, uint8_t options, const uint8_t* record, int32_t physRecNo) = 0;
};

class TSearchParser {
public:
    explicit TSearchParser(TSearchParserHost* dataset);

    uint8_t FilterOptions() const { return FOptions; }
    void SetFilterOptions(uint8_t options) { FOptions = options; }
    // Takes effect at the next SetExpression.
    void SetAsteriskPrefix(bool on) { FAsteriskPrefix = on; }
    const std::string& Expression() const { return FExpression; }
    // Compiles the text; a text that is blank compiles to no operations. A failed compilation
    // leaves no operations.
    void SetExpression(const std::string& text);
    int32_t OperationCount() const { return FCount; }
    const TSearchOperation& Operation(int32_t index) const { return FOperations[static_cast<size_t>(index)]; }

    // Evaluates for all records: Result() then holds one byte per record number, 1 where the
    // record passes. A blank expression raises "TSearchParser.Parse - Expression is blank.".
    void Parse();
    const TBitsArray& Result() const { return *FStack[0]; }
    // Evaluates for one record buffer, the image of the stored record physRecNo.
    bool EvaluateRecord(const uint8_t* record, int32_t physRecNo);

private:
    // Compilation
    bool MatchWord(const char* word);
    void SkipBlanks();
    std::string Rest() const;
    [[noreturn]] void Fail(const std::string& message) const;
    void CompileExpression();
    void CompileTerm();
    void EnterLevel(size_t start);
    void CompileFactor();
    void CompileComparison();
    void Emit(TSearchOperation operation);
    void Emit(uint8_t kind);

    // Evaluation
    TBitsArray& Top() { return *FStack[static_cast<size_t>(FTop)]; }
    void Push();
    void Pop() { --FTop; }
    void EvalExpression(int32_t& at);
    void EvalTerm(int32_t& at);
    void EvalFactor(int32_t& at);
    bool MatchExpression(int32_t& at);
    bool MatchTerm(int32_t& at);
    bool MatchFactor(int32_t& at);

    TSearchParserHost* FDataset;
    std::string FExpression;
    std::vector<std::unique_ptr<TBitsArray>> FStack;
    int32_t FTop = 0;
    static constexpr int32_t GrowthStep = 5;
    const uint8_t* FRecord = nullptr;
    int32_t FRecordNo = -1;
    std::vector<TSearchOperation> FOperations;
    int32_t FCount = 0;
    uint8_t FOptions = 0;
    bool FAsteriskPrefix = false;
    // Compilation state: the text's Windows-1252 bytes and the position in them.
    std::string FText;
    size_t FPos = 0;
    int32_t FDepth = 0;
};

} // namespace quill
