#pragma once
// A search condition compiled for testing the records of one table where they lie.
//
// Comparisons of a field with a constant (=, <>, <, >, <=, >=), BETWEEN and IN lists of
// constants, IS [NOT] NULL on a field, and NOT, AND and OR over them become steps that read the
// field straight from the record buffer and compare native integers, doubles, day numbers,
// milliseconds and texts, with no value cell built per row. Every other part of the condition
// stays a node of the tree and is evaluated as such, in its place, so that the order of
// evaluation and the errors it raises do not change.
//
// The truth values are exactly the tree's: SQL's three-valued logic; the common type of the two
// operands decides how they compare (only the pairs the tree compares without converting a
// value per row are compiled: integers, doubles, texts with the engine's collation, dates with
// dates or with a text constant converted once); a NULL flag, a Date of day 0 and a DateTime
// without a date part read as NULL.
#include "db/sql/QTblExprNode.h"
#include "db/tables/QuillTableFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quill {

class TQTblRecordTest {
public:
    // Compiles a bound condition for records of the layout (field numbers of the tree are the
    // layout's). Constants are read now: compile again when they may have changed. Returns
    // false, and Test must not be used, when the root is no Boolean operator or comparison.
    bool Compile(TQTblExprNode* root, const TobRecordLayout& layout);
    bool IsCompiled() const noexcept { return !FSteps.empty(); }

    // The condition's truth for the record: 1 TRUE, 0 FALSE, -1 NULL. Parts kept as tree nodes
    // are evaluated through the context, whose current record must be this record.
    int Test(const uint8_t* record, TQTblEvalContext* context) const;

    // How many steps were compiled to native comparisons (not tree nodes): for tests.
    int32_t NativeStepCount() const noexcept;

private:
    enum class TKind : uint8_t { And, Or, Not, Compare, Between, In, IsNull, IsNotNull, Unknown, Tree };
    // How a field and its constants compare.
    enum class TNative : uint8_t { Integer, Float, Text, Day, Time, Stamp };

    struct TConstant {
        bool Null = false;
        int64_t Integer = 0;
        double Float = 0;
        // A whole number met by a Float field: compared as Integer holds it, not as a double.
        bool WholeNumber = false;
        std::string Text;
    };

    struct TStep {
        TKind Kind = TKind::Tree;
        uint8_t Operator = opNone;
        TNative Native = TNative::Integer;
        bool ConstantFirst = false; // the constant is the left operand of a comparison
        uint8_t FieldType = 0;
        int32_t FieldNo = -1; // -1: the record id
        int32_t NullByte = -1; // the byte of the record holding the field's null flag, -1 none
        uint8_t NullMask = 0;
        bool MayBeEmptyDate = false; // a Date or DateTime, which can read as NULL
        uint8_t Outcome[3] = {}; // truth of the comparison by cmpEqual, cmpGreater, cmpLess
        int32_t Offset = 0;
        int32_t Width = 0;
        uint32_t First = 0; // children (FChildren) or constants (FConstants)
        uint32_t Count = 0;
        TQTblExprNode* Node = nullptr;
    };

    uint32_t Add(TQTblExprNode* node, const TobRecordLayout& layout);
    bool CompileField(TQTblExprNode* node, const TobRecordLayout& layout, TStep& step) const;
    bool CompileConstant(TQTblExprNode* node, TStep& step, bool constantFirst, TConstant& constant) const;
    int Truth(uint32_t index, const uint8_t* record, TQTblEvalContext* context) const;
    bool FieldIsNull(const TStep& step, const uint8_t* record) const;
    // The field (non-NULL) against a constant, in the order the condition writes them.
    uint8_t CompareField(const TStep& step, const uint8_t* record, const TConstant& constant) const;
    int IntegerTruth(const TStep& step, const uint8_t* record) const;

    std::vector<TStep> FSteps;
    std::vector<uint32_t> FChildren;
    std::vector<TConstant> FConstants;
    // The steps of a root that is an integer comparison or an AND of them, else empty.
    std::vector<uint32_t> FIntegerConjuncts;
    int32_t FFieldCount = 0;
};

// True when evaluating the condition on a record of a dataset reads nothing but that record's
// fields: no sub-query, no BLOB value, no other table. Such a record may be tested where it lies
// in the table's cache; otherwise it must be copied out first, because what the condition runs
// can replace the cached record while it runs.
bool obReadsOnlyRecordFields(TQTblExprNode* root, const TobRecordLayout& layout);

} // namespace quill
