/*
 * Compiles a condition tree against a record layout into a flat list of steps that test a stored
 * record's bytes directly, and runs them to get 1 (TRUE), 0 (FALSE) or -1 (NULL), as the tree
 * would for that record. Compile calls Add recursively: AND, OR and NOT become steps whose child
 * step indexes sit in FChildren. A comparison, IS [NOT] NULL, BETWEEN or IN of a field with
 * literals becomes a step whose converted literals sit in FConstants. Anything else becomes a Tree
 * step that evaluates its node. Test runs either a flat loop over FIntegerConjuncts or Truth from
 * step 0, so Compile must succeed before Test is called. obReadsOnlyRecordFields tells whether a
 * tree reads nothing but the record's own non-BLOB fields.
 */
#include "db/sql/QTblExprRecordTest.h"

#include "db/storage/QTblStrFunc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace quill {

namespace {

// The integer types of the first type hold every value of the second unchanged (the
// comparison then needs no conversion).
bool HoldsIntegers(uint8_t common, uint8_t type)
{
    // Matches the tree's own rule: a LargeInt common type takes any integer type, and Integer or
    // AutoInc takes the 16-bit and 32-bit ones.
    if (common == type || common == sqlLargeInt)
        return true;
    return (common == sqlInteger || common == sqlAutoInc)
        && (type == sqlSmallInt || type == sqlWord || type == sqlInteger || type == sqlAutoInc);
}

bool IsDateType(uint8_t type)
{
    return type == sqlDate || type == sqlTime || type == sqlDateTime;
}

// What a field of the type reads as, as the tree would compare it with values of other types.
int64_t LoadInteger(uint8_t type, const uint8_t* p)
{
    // Widens each stored width to int64 with its own sign. The same bits read as -1 for a SmallInt
    // and as 65535 for a Word. Any other type, LargeInt among them, is read as eight bytes.
    switch (type) {
    case sqlSmallInt:
        return obLoadStored<int16_t>(p);
    case sqlWord:
        return obLoadStored<uint16_t>(p);
    case sqlInteger:
    case sqlAutoInc:
        return obLoadStored<int32_t>(p);
    default:
        return obLoadStored<int64_t>(p);
    }
}

uint8_t Mirrored(uint8_t result)
{
    // Turns a constant-first result into the field-first view: "constant less than field" means
    // "field greater than constant".
    return result == cmpLess ? cmpGreater : result == cmpGreater ? cmpLess : result;
}

bool Holds(uint8_t op, uint8_t result)
{
    // The default branch treats every other code as <=, so only the six comparison operators may
    // be passed here. Add checks this with IsComparison.
    switch (op) {
    case opEqual:
        return result == cmpEqual;
    case opNotEqual:
        return result != cmpEqual;
    case opGreater:
        return result == cmpGreater;
    case opLess:
        return result == cmpLess;
    case opGreaterEqual:
        return result != cmpLess;
    default: // opLessEqual
        return result != cmpGreater;
    }
}

bool IsComparison(uint8_t op)
{
    // Relies on the six comparison operator codes being consecutive, from opEqual to opLessEqual.
    return op >= opEqual && op <= opLessEqual;
}

// A literal, or a negated literal (how a negative number is written).
bool IsLiteral(const TQTblExprNode* node)
{
    // typeid must match exactly, so subclasses of these node kinds do not count as literals.
    if (typeid(*node) == typeid(TQTblExprNodeConst))
        return true;
    if (typeid(*node) != typeid(TQTblExprNodeArithmetic) || node->Operator() != opNegate || node->ChildCount() != 1)
        return false;
    const TQTblExprNode* operand = node->Child(0);
    return typeid(*operand) == typeid(TQTblExprNodeConst);
}

} // namespace

bool TQTblRecordTest::Compile(TQTblExprNode* root, const TobRecordLayout& layout)
{
    // All state is reset first, so a failed compile leaves no steps from an earlier layout.
    FSteps.clear();
    FChildren.clear();
    FConstants.clear();
    FIntegerConjuncts.clear();
    // CompileField reads FFieldCount. A field number equal to it names the record ID.
    FFieldCount = layout.FieldCount();
    if (root == nullptr)
        return false;
    // Add reserves its slot before adding any children, so the root always lands at index 0, where
    // Truth starts.
    const uint32_t first = Add(root, layout);
    // A root kept as a tree node is the tree itself, whose result need not be Boolean.
    if (FSteps[first].Kind == TKind::Tree) {
        // A root kept as a Tree step gains nothing from compiling. Returning false tells the
        // caller to use the tree instead.
        FSteps.clear();
        FChildren.clear();
        FConstants.clear();
        return false;
    }
    // A comparison or an AND of comparisons of integer fields with integers is tested in one
    // loop: such steps raise nothing, so their order does not matter.
    const auto integerCompare = [this](uint32_t index) {
        return FSteps[index].Kind == TKind::Compare && FSteps[index].Native == TNative::Integer;
    };
    const TStep& top = FSteps[first];
    // A root that is a single integer comparison is one conjunct.
    if (integerCompare(first)) {
        FIntegerConjuncts.push_back(first);
    } else if (top.Kind == TKind::And
        && std::all_of(FChildren.begin() + top.First, FChildren.begin() + top.First + top.Count, integerCompare)) {
        FIntegerConjuncts.assign(FChildren.begin() + top.First, FChildren.begin() + top.First + top.Count);
    }
    return true;
}

int32_t TQTblRecordTest::NativeStepCount() const noexcept
{
    // Counts the steps that read the record bytes themselves. And, Or, Not and Tree steps are not
    // counted.
    return static_cast<int32_t>(std::count_if(FSteps.begin(), FSteps.end(), [](const TStep& step) {
        return step.Kind == TKind::Compare || step.Kind == TKind::Between || step.Kind == TKind::In
            || step.Kind == TKind::IsNull || step.Kind == TKind::IsNotNull || step.Kind == TKind::Unknown;
    }));
}

bool TQTblRecordTest::CompileField(TQTblExprNode* node, const TobRecordLayout& layout, TStep& step) const
{
    if (typeid(*node) != typeid(TQTblExprNodeField))
        return false;
    const auto* field = static_cast<const TQTblExprNodeField*>(node);
    int32_t fieldNo = field->FieldNo();
    // With 10 fields, field number 10 is the record ID and becomes -1. Any other number outside
    // the layout fails.
    if (fieldNo == FFieldCount)
        fieldNo = -1;
    if (fieldNo < -1 || fieldNo >= FFieldCount)
        return false;
    step.FieldNo = fieldNo;
    // The ID is read as a four-byte AutoInc at IdOffset. It has no bitmap bit, so NullByte keeps
    // TStep's default.
    if (fieldNo < 0) {
        step.FieldType = sqlAutoInc;
        step.Offset = layout.IdOffset;
        step.Width = 4;
        return true;
    }
    step.FieldType = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    // BLOB fields are not compared from the record bytes. The step is left to the tree.
    if (obIsBLOBFieldType(step.FieldType))
        return false;
    step.Offset = layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    step.Width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    // Each field has one null bit. Field 11 uses byte BitmapOffset + 1 with mask 8. A field past
    // the bitmap gets no null bit.
    if (fieldNo / 8 < layout.BitmapBytes) {
        step.NullByte = layout.BitmapOffset + fieldNo / 8;
        step.NullMask = static_cast<uint8_t>(1u << (fieldNo % 8));
    }
    // A stored Date or DateTime can be empty, and FieldIsNull then reads it as NULL.
    step.MayBeEmptyDate = step.FieldType == sqlDate || step.FieldType == sqlDateTime;
    return true;
}

// How the field (step.FieldType) and the constant compare, decided as the tree's comparison
// decides per row: only pairs that it compares without converting the field's value compile.
// A constant that needs converting (a text compared with a date) is converted here, once.
bool TQTblRecordTest::CompileConstant(
    TQTblExprNode* node, TStep& step, bool constantFirst, TConstant& constant) const
{
    // Only literals qualify, so the value is fixed and can be evaluated once with no context.
    if (!IsLiteral(node))
        return false;
    TQTblValue value;
    try {
        node->Evaluate(nullptr).CopyTo(value);
    } catch (...) {
        return false;
    }
    if (value.IsNull()) {
        // A NULL operand makes the comparison NULL whatever the types.
        constant.Null = true;
        return true;
    }
    const uint8_t fieldType = step.FieldType;
    const uint8_t constantType = value.Type();
    // The operands are passed to obCommonFieldType in the order the condition names them, as the
    // tree's comparison would pass them.
    const uint8_t common = constantFirst ? obCommonFieldType(constantType, fieldType)
                                         : obCommonFieldType(fieldType, constantType);
    TNative native;
    if (obIsNumericType(fieldType) && obIsNumericType(constantType)) {
        if (obIsIntegerType(common)) {
            // Uses the same rule as the tree's direct integer comparison. Any pair that would need
            // converting fails here.
            if (!obIsIntegerType(fieldType) || !obIsIntegerType(constantType) || !HoldsIntegers(common, fieldType)
                || !HoldsIntegers(common, constantType))
                return false;
            native = TNative::Integer;
            constant.Integer = obIntegerValue(value);
        } else {
            if (common != sqlFloat || fieldType == sqlCurrency || constantType == sqlCurrency)
                return false;
            native = TNative::Float;
            // An integer constant against a Float field stays an integer, so CompareField can
            // compare the two exactly.
            constant.WholeNumber = constantType != sqlFloat;
            if (constant.WholeNumber)
                constant.Integer = obIntegerValue(value);
            else
                constant.Float = value.GetFloat();
        }
    } else if (fieldType == sqlString && constantType == sqlString) {
        if (common != sqlString)
            return false;
        native = TNative::Text;
        constant.Text = value.GetString();
    } else if (IsDateType(fieldType) && (constantType == fieldType || constantType == sqlString)) {
        // A date constant of the field's own type still needs that type as the common type.
        if (constantType == fieldType && common != fieldType)
            return false;
        TQTblValue converted(value);
        if (constantType != fieldType) {
            try {
                converted.CastTo(fieldType);
            } catch (...) {
                // The tree raises this per row; leave it to the tree.
                return false;
            }
            // A DateTime is then read as an eight-byte double, and a Date or Time as a four-byte
            // integer, so shorter data fails.
            if (converted.IsNull() || converted.Size() < (fieldType == sqlDateTime ? 8 : 4))
                return false;
        }
        if (fieldType == sqlDateTime) {
            native = TNative::Stamp;
            // A DateTime is rounded to whole milliseconds, so the field and the constant compare
            // as integers.
            constant.Integer = obRoundedMSecs(obLoadStored<double>(converted.Data()));
        } else {
            const int32_t stored = obLoadStored<int32_t>(converted.Data());
            native = fieldType == sqlDate ? TNative::Day : TNative::Time;
            // Date values below 1 are raised to 1, as CompareField does for the field: a stored 0
            // and a stored -5 both compare as 1.
            constant.Integer = fieldType == sqlDate ? std::max(stored, 1) : stored;
        }
    } else {
        return false;
    }
    // Every constant of a step compares the same way.
    if (step.Count > 0 && step.Native != native)
        return false;
    step.Native = native;
    return true;
}

uint32_t TQTblRecordTest::Add(TQTblExprNode* node, const TobRecordLayout& layout)
{
    // The slot is reserved before any children are added, so a parent's index is lower than its
    // children's.
    const auto index = static_cast<uint32_t>(FSteps.size());
    FSteps.push_back({});
    TStep step;
    step.Node = node;
    const uint8_t op = node->Operator();
    const bool comparison = typeid(*node) == typeid(TQTblExprNodeComparison);
    const bool boolean = typeid(*node) == typeid(TQTblExprNodeBoolean);
    const auto fail = [&] {
        // Constants of a failed step stay unused; children already added stay reachable only
        // through this step, which is evaluated as a tree node.
        step = TStep();
        step.Node = node;
        step.Kind = TKind::Tree;
        FSteps[index] = step;
        return index;
    };
    if (boolean && (op == opAnd || op == opOr || op == opNot) && node->ChildCount() > 0) {
        std::vector<uint32_t> children;
        // Each child is compiled on its own. A child that cannot be compiled becomes its own Tree
        // step, and the parent still compiles.
        for (size_t i = 0; i < node->ChildCount(); ++i)
            children.push_back(Add(node->Child(i), layout));
        step.Kind = op == opAnd ? TKind::And : op == opOr ? TKind::Or : TKind::Not;
        // NOT uses only its first child.
        if (step.Kind == TKind::Not)
            children.resize(1);
        // Child step indexes sit together in FChildren, from First for Count entries.
        step.First = static_cast<uint32_t>(FChildren.size());
        step.Count = static_cast<uint32_t>(children.size());
        FChildren.insert(FChildren.end(), children.begin(), children.end());
        FSteps[index] = step;
        return index;
    }
    if (comparison && IsComparison(op) && node->ChildCount() == 2) {
        bool constantFirst = false;
        // The field may be on either side. For 5 < a the field is the second child, and
        // constantFirst is set.
        if (!CompileField(node->Child(0), layout, step)) {
            if (!CompileField(node->Child(1), layout, step))
                return fail();
            constantFirst = true;
        }
        TConstant constant;
        if (!CompileConstant(node->Child(constantFirst ? 0 : 1), step, constantFirst, constant))
            return fail();
        // A NULL constant makes the comparison NULL for every record, so the step becomes Unknown.
        step.Kind = constant.Null ? TKind::Unknown : TKind::Compare;
        step.Operator = op;
        // A table indexed by comparison result. For >=: Equal gives 1, Greater gives 1, Less gives
        // 0.
        for (uint8_t result : {cmpEqual, cmpGreater, cmpLess})
            step.Outcome[result] = Holds(op, result) ? 1 : 0;
        step.ConstantFirst = constantFirst;
        step.First = static_cast<uint32_t>(FConstants.size());
        step.Count = 1;
        FConstants.push_back(std::move(constant));
        FSteps[index] = step;
        return index;
    }
    if (boolean && (op == opIsNull || op == opIsNotNull) && node->ChildCount() == 1) {
        if (!CompileField(node->Child(0), layout, step))
            return fail();
        step.Kind = op == opIsNull ? TKind::IsNull : TKind::IsNotNull;
        FSteps[index] = step;
        return index;
    }
    const bool between = op == opBetween || op == opNotBetween;
    const bool in = op == opIn || op == opNotIn;
    if (boolean && ((between && node->ChildCount() == 3) || (in && node->ChildCount() >= 2))) {
        if (!CompileField(node->Child(0), layout, step))
            return fail();
        std::vector<TConstant> constants;
        // For BETWEEN the constants are low then high, at First and First + 1.
        for (size_t i = 1; i < node->ChildCount(); ++i) {
            TConstant constant;
            if (!CompileConstant(node->Child(i), step, false, constant))
                return fail();
            // While the constants are compiled, Count holds the number of typed constants so far.
            // It is set to the list length below.
            if (!constant.Null)
                ++step.Count; // a typed constant fixed the step's native form
            constants.push_back(std::move(constant));
        }
        step.Kind = between ? TKind::Between : TKind::In;
        step.Operator = op;
        step.First = static_cast<uint32_t>(FConstants.size());
        step.Count = static_cast<uint32_t>(constants.size());
        for (TConstant& constant : constants)
            FConstants.push_back(std::move(constant));
        FSteps[index] = step;
        return index;
    }
    return fail();
}

inline bool TQTblRecordTest::FieldIsNull(const TStep& step, const uint8_t* record) const
{
    // A set bitmap bit means NULL. A step with no bitmap bit skips this test.
    if (step.NullByte >= 0 && (record[step.NullByte] & step.NullMask) != 0)
        return true;
    // An empty stored Date or DateTime also reads as NULL.
    return step.MayBeEmptyDate && obIsEmptyStoredDate(step.FieldType, record + step.Offset);
}

inline uint8_t TQTblRecordTest::CompareField(const TStep& step, const uint8_t* record, const TConstant& constant) const
{
    const uint8_t* data = record + step.Offset;
    uint8_t result;
    switch (step.Native) {
    case TNative::Integer:
        result = obCompareNumbers(LoadInteger(step.FieldType, data), constant.Integer);
        break;
    case TNative::Float:
        // A whole number and a Float by their exact values (a LargeInt is no double).
        if (step.FieldType != sqlFloat)
            result = obCompareIntegerWithFloat(LoadInteger(step.FieldType, data), constant.Float);
        else if (constant.WholeNumber)
            result = obSwappedOrder(obCompareIntegerWithFloat(constant.Integer, obLoadStored<double>(data)));
        else
            result = obCompareNumbers(obLoadStored<double>(data), constant.Float);
        break;
    case TNative::Text: {
        // The stored text spans step.Width bytes of the record.
        const TobStoredText text(data, step.Width);
        // The collation compares in the order the condition names the operands.
        const int32_t c = step.ConstantFirst ? obAnsiStrComp(constant.Text.c_str(), text.Text())
                                             : obAnsiStrComp(text.Text(), constant.Text.c_str());
        // Returns directly, skipping Mirrored: the operands are already in the condition's order,
        // so mirroring would reverse the result twice.
        return obCompareNumbers(c, 0);
    }
    case TNative::Day:
        // Raised to 1 as the constant was in CompileConstant, so both sides compare alike.
        result = obCompareNumbers(static_cast<int64_t>(std::max(obLoadStored<int32_t>(data), 1)), constant.Integer);
        break;
    case TNative::Time:
        result = obCompareNumbers(static_cast<int64_t>(obLoadStored<int32_t>(data)), constant.Integer);
        break;
    default: // TNative::Stamp
        result = obCompareNumbers(obRoundedMSecs(obLoadStored<double>(data)), constant.Integer);
        break;
    }
    // Every other form compares field first, and the result is mirrored when the constant came
    // first in the condition.
    return step.ConstantFirst ? Mirrored(result) : result;
}

// An integer field (non-NULL) compared with an integer: the common case, inline.
inline int TQTblRecordTest::IntegerTruth(const TStep& step, const uint8_t* record) const
{
    // The caller must already have ruled out NULL.
    const int64_t field = LoadInteger(step.FieldType, record + step.Offset);
    const int64_t constant = FConstants[step.First].Integer;
    // Mirroring is folded into the test. For 5 < a with a = 7: 7 > 5 is true, and != ConstantFirst
    // (true) gives false, so the result is cmpLess. Outcome for < at Less is 1, so the step is
    // TRUE.
    const uint8_t result = field == constant ? cmpEqual : (field > constant) != step.ConstantFirst ? cmpGreater : cmpLess;
    return step.Outcome[result];
}

int TQTblRecordTest::Test(const uint8_t* record, TQTblEvalContext* context) const
{
    if (!FIntegerConjuncts.empty()) {
        // AND of integer comparisons: FALSE decides, else a NULL field makes it NULL.
        int truth = 1;
        // Stops at the first FALSE, and otherwise remembers a NULL. a NULL field followed by a
        // false comparison gives 0, not NULL.
        for (uint32_t index : FIntegerConjuncts) {
            const TStep& step = FSteps[index];
            if (FieldIsNull(step, record)) {
                truth = -1;
                continue;
            }
            if (IntegerTruth(step, record) == 0)
                return 0;
        }
        return truth;
    }
    // Step 0 is the root.
    return Truth(0, record, context);
}

int TQTblRecordTest::Truth(uint32_t index, const uint8_t* record, TQTblEvalContext* context) const
{
    const TStep& step = FSteps[index];
    switch (step.Kind) {
    case TKind::And:
    case TKind::Or:
        // Each child's truth is fetched only when obCombinedTruth asks for it through the
        // callback.
        return obCombinedTruth(step.Kind == TKind::Or, step.Count,
            [&](size_t i) { return Truth(FChildren[step.First + i], record, context); });
    case TKind::Not:
        return obNegatedTruth(Truth(FChildren[step.First], record, context));
    case TKind::Compare: {
        if (FieldIsNull(step, record))
            return -1;
        // Non-integer forms go through CompareField and the Outcome table. Integer ones take the
        // inline path.
        if (step.Native != TNative::Integer)
            return step.Outcome[CompareField(step, record, FConstants[step.First])];
        return IntegerTruth(step, record);
    }
    case TKind::Unknown:
        // A comparison with a NULL literal is NULL for every record.
        return -1;
    case TKind::IsNull:
        return FieldIsNull(step, record) ? 1 : 0;
    case TKind::IsNotNull:
        return FieldIsNull(step, record) ? 0 : 1;
    case TKind::Between: {
        if (FieldIsNull(step, record))
            return -1;
        const TConstant& low = FConstants[step.First];
        const TConstant& high = FConstants[step.First + 1];
        // Follows the tree's BETWEEN exactly, including a broken bound deciding FALSE when the
        // other bound is NULL.
        int truth = 1;
        if (!low.Null && CompareField(step, record, low) == cmpLess)
            truth = 0;
        if (!high.Null && CompareField(step, record, high) == cmpGreater)
            truth = 0;
        if (truth != 0 && (low.Null || high.Null))
            truth = -1;
        return step.Operator == opBetween ? truth : obNegatedTruth(truth);
    }
    case TKind::In: {
        int truth = 0;
        if (FieldIsNull(step, record)) {
            truth = -1;
        } else {
            for (uint32_t i = 0; i < step.Count; ++i) {
                const TConstant& item = FConstants[step.First + i];
                if (item.Null) {
                    truth = -1;
                } else if (CompareField(step, record, item) == cmpEqual) {
                    truth = 1;
                    break;
                }
            }
        }
        return step.Operator == opIn ? truth : obNegatedTruth(truth);
    }
    default: // TKind::Tree
        // Compile rejects a Tree root, so a Tree step is only reached below And, Or or Not. The
        // node is evaluated with the context, and its result is cast to a truth value.
        return obTruthOf(step.Node->Evaluate(context));
    }
}

bool obReadsOnlyRecordFields(TQTblExprNode* root, const TobRecordLayout& layout)
{
    // An empty tree reads nothing.
    if (root == nullptr)
        return true;
    const std::type_info& kind = typeid(*root);
    if (kind == typeid(TQTblExprNodeField)) {
        const int32_t fieldNo = static_cast<TQTblExprNodeField*>(root)->FieldNo();
        // -1 and the field count both name the record ID.
        if (fieldNo == -1 || fieldNo == layout.FieldCount())
            return true;
        return fieldNo >= 0 && fieldNo < layout.FieldCount()
            && !obIsBLOBFieldType(layout.FieldTypes[static_cast<size_t>(fieldNo)]);
    }
    // The node kinds that compute from their children alone; anything else (a sub-query, the
    // last AutoInc value of a table, a kind added later) may reach tables.
    if (kind != typeid(TQTblExprNodeConst) && kind != typeid(TQTblExprNodeArithmetic)
        && kind != typeid(TQTblExprNodeComparison) && kind != typeid(TQTblExprNodeBoolean)
        && kind != typeid(TQTblExprNodeIsNullFunction) && kind != typeid(TQTblExprNodeStringFunction)
        && kind != typeid(TQTblExprNodeDateFunction) && kind != typeid(TQTblExprNodeCast))
        return false;
    // Every child must qualify too, down to the leaves.
    for (const TQTblExprNodePtr& child : root->Children())
        if (!obReadsOnlyRecordFields(child.get(), layout))
            return false;
    return true;
}

} // namespace quill
