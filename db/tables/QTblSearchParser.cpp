/*
 * Compiles a search filter (comparisons of fields with values, joined by AND, OR, NOT and
 * brackets) into a flat list of operations in text order, and evaluates that list either for all
 * records at once as bit flags or for one record buffer. SetExpression converts the UTF-8 text to
 * Windows-1252 and descends recursively from expression to term to factor to comparison, asking
 * the host for each field number and value buffer. Parse walks the same list with the same
 * grammar, keeping one flag array per stack level: a comparison fills the top level through the
 * host, NOT inverts it, and the right operand of AND or OR is built one level up and folded down.
 * EvaluateRecord walks the list for a single record, asking the host at each comparison. Both
 * evaluations need a successful SetExpression first, since a blank or failed expression leaves no
 * operations and they raise.
 */
#include "db/tables/QTblSearchParser.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Text.h"

namespace quill {

using namespace platform;

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only ASCII letters, digits and underscore make a bare field name; a name with any other
// character, blanks included, must be written in square brackets.
bool IsNameChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Characters that continue a word: a keyword ending in a letter must not be followed by one.
bool IsWordChar(char c)
{
    // Windows-1252 keeps most of its accented letters from 0xC0 up, so "orÉ" counts as one word
    // and is not read as the keyword "or".
    return IsNameChar(c) || static_cast<unsigned char>(c) >= 0xC0;
}

// Indexed by the operator code from sopEqual to sopIsNotNull, so its order follows those codes;
// the first word that matches wins, which is why "<>" and "<=" come before "<".
const char* const OperatorWords[] = {"=", "<>", "<=", ">=", "<", ">", "like", "not like", "is null", "is not null"};

} // namespace

// The host resolves field names, prepares each comparison's value and decides which records match.
TSearchParser::TSearchParser(TSearchParserHost* dataset)
    : FDataset(dataset)
{
}

// ---------------------------------------------------------------------------------------------
// Compilation

void TSearchParser::SkipBlanks()
{
    while (FPos < FText.size() && IsBlank(FText[FPos]))
        ++FPos;
}

std::string TSearchParser::Rest() const
{
    // The unparsed rest, back in UTF-8, for error messages; std::min keeps substr in range once
    // FPos has passed the end.
    return Cp1252ToUtf8(std::string_view(FText).substr(std::min(FPos, FText.size())));
}

void TSearchParser::Fail(const std::string& message) const
{
    throw platform::Exception(message);
}

// Blanks are skipped in the text and in the word before each character; the characters
// compare lower-cased; a word that ends in a word character must end a word of the text.
bool TSearchParser::MatchWord(const char* word)
{
    size_t pos = FPos;
    const char* w = word;
    for (;;) {
        // Spaces inside the word only separate its parts and blanks in the text are skipped as
        // well, so "is null" also matches "isnull" or "is   null".
        while (*w == ' ')
            ++w;
        if (!*w)
            break;
        while (pos < FText.size() && IsBlank(FText[pos]))
            ++pos;
        if (pos >= FText.size())
            return false;
        if (AnsiLowerByte(static_cast<unsigned char>(FText[pos])) != AnsiLowerByte(static_cast<unsigned char>(*w)))
            return false;
        ++pos;
        ++w;
    }
    // w[-1] is the word's last character: "or" does not match the start of "order", while "(" or
    // "<" may touch whatever follows.
    if (IsWordChar(w[-1]) && pos < FText.size() && IsWordChar(FText[pos]))
        return false;
    // Only a match moves FPos; after a failed one the caller can try another word from the same
    // place.
    FPos = pos;
    return true;
}

void TSearchParser::Emit(TSearchOperation operation)
{
    // FCount counts the live operations and may be below the list's size, because bracket
    // collapsing gives back a slot; the next Emit overwrites it.
    if (static_cast<size_t>(FCount) >= FOperations.size())
        FOperations.resize(static_cast<size_t>(FCount) + 1);
    FOperations[static_cast<size_t>(FCount++)] = std::move(operation);
}

void TSearchParser::Emit(uint8_t kind)
{
    TSearchOperation operation;
    operation.Kind = kind;
    Emit(std::move(operation));
}

void TSearchParser::SetExpression(const std::string& text)
{
    // Everything is reset before compiling, so a blank text or a failed compile leaves FCount at
    // 0, which Parse and EvaluateRecord refuse.
    FOperations.clear();
    FCount = 0;
    FExpression = text;
    FText = Utf8ToCp1252(text);
    FPos = 0;
    FDepth = 0;
    if (Trim(text).empty())
        return;
    // Room reserved ahead; Emit still grows the list when it needs more.
    FOperations.reserve(FText.size() / 2 + 1);
    try {
        CompileExpression();
        // Blanks after the expression are ignored, and so is one last character ("a = 1)");
        // anything else left over is refused.
        const size_t end = FPos;
        SkipBlanks();
        if (FPos < FText.size() && FText.size() - end >= 2)
            Fail("End of line expected, but \"" + Rest() + "\" found");
    } catch (...) {
        // A failed compile keeps no operations, while FExpression already holds the new text.
        FOperations.clear();
        FCount = 0;
        throw;
    }
    // Drops the entries left beyond FCount by bracket collapsing.
    FOperations.resize(static_cast<size_t>(FCount));
}

void TSearchParser::CompileExpression()
{
    // Each OR operand is a run of factors joined by AND, so "a=1 or b=2 and c=3" means a=1 or (b=2
    // and c=3).
    CompileTerm();
    while (MatchWord("or")) {
        Emit(sokOr);
        CompileTerm();
    }
}

void TSearchParser::CompileTerm()
{
    CompileFactor();
    while (MatchWord("and")) {
        Emit(sokAnd);
        CompileFactor();
    }
}

// Each NOT and each open bracket nests the descent one level deeper, on the stack of the
// compilation and of both evaluations.
void TSearchParser::EnterLevel(size_t start)
{
    // SetExpression resets FDepth; start + 1 reports a 1-based position.
    if (++FDepth > MaxSearchNesting)
        Fail("Expression nested too deeply (more than " + std::to_string(MaxSearchNesting) + " levels) at position "
            + std::to_string(start + 1));
}

void TSearchParser::CompileFactor()
{
    SkipBlanks();
    const size_t start = FPos;
    // The word-boundary check in MatchWord keeps a field named "notes" from being read as NOT.
    if (MatchWord("not")) {
        EnterLevel(start);
        Emit(sokNot);
        CompileFactor();
        --FDepth;
        return;
    }
    if (MatchWord("(")) {
        EnterLevel(start);
        Emit(sokOpenBracket);
        CompileExpression();
        if (!MatchWord(")"))
            Fail("Closing bracket \")\" expected, but \"" + Rest() + "\" found");
        // Repeats outward: for "((a = 1))" the inner brackets leave an open bracket and the
        // comparison, the outer ones see the same pair and collapse again, leaving the lone
        // comparison.
        if (FCount >= 2 && FOperations[static_cast<size_t>(FCount - 2)].Kind == sokOpenBracket) {
            // The brackets hold a single operation: it stands alone.
            FOperations[static_cast<size_t>(FCount - 2)] = std::move(FOperations[static_cast<size_t>(FCount - 1)]);
            --FCount;
        } else {
            Emit(sokCloseBracket);
        }
        // Decremented on the way out, so FDepth measures nesting, not the number of brackets.
        --FDepth;
        return;
    }
    CompileComparison();
}

void TSearchParser::CompileComparison()
{
    TSearchOperation operation;
    // Field
    std::string name;
    // The name runs to the first ']' and is trimmed, so a bracketed name cannot contain ']'.
    if (MatchWord("[")) {
        const size_t close = FText.find(']', FPos);
        if (close == std::string::npos)
            Fail("Closing square bracket \"]\" expected, but not found in \"" + Rest() + "\"");
        const std::string inside = FText.substr(FPos, close - FPos);
        name = Trim(inside);
        FPos = close + 1;
        if (name.empty())
            Fail("Invalid field name \"" + Cp1252ToUtf8(inside) + "\"");
    } else {
        SkipBlanks();
        const size_t start = FPos;
        while (FPos < FText.size() && IsNameChar(FText[FPos]))
            ++FPos;
        name = FText.substr(start, FPos - start);
    }
    operation.FieldName = Cp1252ToUtf8(name);
    // The host turns the name into the field number kept with the operation.
    operation.FieldNo = FDataset->SearchFieldNo(operation.FieldName);
    // Operator
    bool found = false;
    for (uint8_t op = sopEqual; op <= sopIsNotNull; ++op) {
        if (MatchWord(OperatorWords[op])) {
            operation.Operator = op;
            found = true;
            break;
        }
    }
    if (!found)
        Fail("Operator expected, but \"" + Rest() + "\"  found");
    // Value
    std::string value;
    bool hasValue = true;
    if (operation.Operator == sopIsNull || operation.Operator == sopIsNotNull) {
        hasValue = false;
    } else {
        SkipBlanks();
        const char c = FPos < FText.size() ? FText[FPos] : '\0';
        // Either quote may open a text; that quote doubled inside it stands for one, so 'it''s'
        // gives it's.
        if (c == '\'' || c == '"') {
            const size_t quotePos = FPos;
            ++FPos;
            bool closed = false;
            while (FPos < FText.size()) {
                if (FText[FPos] == c) {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == c) {
                        value += c;
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    closed = true;
                    break;
                }
                value += FText[FPos++];
            }
            if (!closed) {
                // FPos goes back to the opening quote so that the message shows the text from
                // there.
                FPos = quotePos;
                Fail("Unterminated string " + Cp1252ToUtf8(value) + Rest());
            }
            // Unless partial compare is off, a quoted text compares as a prefix: '' with = or <>
            // becomes IS NULL or IS NOT NULL, and a final '*' is dropped, so name = 'Sm*' compares
            // "Sm" as a prefix; with FAsteriskPrefix only a text ending in '*' stays a prefix.
            if ((FOptions & sfoNoPartialCompare) == 0) {
                operation.Partial = 1;
                if (value.empty() && operation.Operator == sopEqual) {
                    operation.Operator = sopIsNull;
                    hasValue = false;
                } else if (value.empty() && operation.Operator == sopNotEqual) {
                    operation.Operator = sopIsNotNull;
                    hasValue = false;
                } else if (!value.empty() && value.back() == '*') {
                    value.pop_back();
                    // '*' alone is the empty prefix, which every value has: it names the
                    // records with a value, never those without one (the empty text's meaning).
                    if (value.empty() && (operation.Operator == sopEqual || operation.Operator == sopNotEqual)) {
                        operation.Operator = operation.Operator == sopEqual ? sopIsNotNull : sopIsNull;
                        hasValue = false;
                    }
                } else if (FAsteriskPrefix) {
                    operation.Partial = 0;
                }
            }
        } else if (c == 't' || c == 'T' || c == 'f' || c == 'F') {
            // true and false are accepted in any case and handed on lower-cased.
            if (AnsiLowerCase(FText.substr(FPos, 4)) == "true") {
                value = "true";
                FPos += 4;
            } else if (AnsiLowerCase(FText.substr(FPos, 5)) == "false") {
                value = "false";
                FPos += 5;
            } else {
                Fail("Unexpected meet of \"" + Rest() + "\"  found");
            }
        } else {
            // Digits, signs and '.' or the separator are collected; both marks become the
            // FormatSettings separator, so with a comma separator 1.5 reaches the host as "1,5".
            const char separator = FormatSettings().DecimalSeparator;
            while (FPos < FText.size()) {
                const char d = FText[FPos];
                if ((d >= '0' && d <= '9') || d == '+' || d == '-') {
                    value += d;
                } else if (d == '.' || d == separator) {
                    value += separator; // "." whatever the separator
                } else {
                    break;
                }
                ++FPos;
            }
            if (value.empty())
                Fail("Number expected, but \"" + Rest() + "\"  found");
        }
    }
    const std::string valueText = Cp1252ToUtf8(value);
    // IS NULL and IS NOT NULL, whether written or made from a quoted text, pass no value text.
    FDataset->PrepareValueBuffer(operation, hasValue ? &valueText : nullptr);
    Emit(std::move(operation));
}

// ---------------------------------------------------------------------------------------------
// Evaluation for all records

void TSearchParser::Push()
{
    ++FTop;
    // Every level is sized to the record count of level 0, which Parse sets.
    const int32_t records = FStack[0]->Count();
    // The stack grows by GrowthStep levels at a time, and levels already made are kept.
    if (FTop >= static_cast<int32_t>(FStack.size()))
        for (int32_t i = 0; i < GrowthStep; ++i)
            FStack.push_back(std::make_unique<TBitsArray>());
    // A level gets its flags when an operand first reaches it: most expressions use one or two,
    // and fresh memory for flags nobody reads costs a page fault per page.
    FStack[static_cast<size_t>(FTop)]->Resize(records);
}

void TSearchParser::Parse()
{
    if (FCount == 0)
        Fail("TSearchParser.Parse - Expression is blank.");
    const int32_t records = FDataset->SearchRecordCount();
    // The stack is made at the first evaluation.
    while (FStack.size() < static_cast<size_t>(GrowthStep))
        FStack.push_back(std::make_unique<TBitsArray>());
    // Level 0 receives the whole result, sized for this evaluation's record count.
    FStack[0]->Resize(records);
    FTop = 0;
    // The read position in the operation list; each Eval method moves it past the operations it
    // consumed.
    int32_t at = 0;
    EvalExpression(at);
}

void TSearchParser::EvalExpression(int32_t& at)
{
    EvalTerm(at);
    // The right operand of OR is built one level up and then ORed into the level holding the left
    // operand; at < FCount - 1 requires an operation after the OR.
    while (at < FCount - 1 && FOperations[static_cast<size_t>(at)].Kind == sokOr) {
        ++at;
        Push();
        EvalTerm(at);
        TBitsArray& operand = Top();
        Pop();
        Top().OrWith(operand);
    }
}

void TSearchParser::EvalTerm(int32_t& at)
{
    EvalFactor(at);
    // As for OR: the right operand one level up, then ANDed into the level below.
    while (at < FCount - 1 && FOperations[static_cast<size_t>(at)].Kind == sokAnd) {
        ++at;
        Push();
        EvalFactor(at);
        TBitsArray& operand = Top();
        Pop();
        Top().AndWith(operand);
    }
}

void TSearchParser::EvalFactor(int32_t& at)
{
    if (at >= FCount)
        return;
    const TSearchOperation& operation = FOperations[static_cast<size_t>(at)];
    switch (operation.Kind) {
    case sokNot:
        ++at;
        // NOT evaluates its operand on the same level and then inverts those flags.
        EvalFactor(at);
        Top().Invert();
        return;
    case sokOpenBracket:
        ++at;
        // A bracketed expression evaluates on the current level; collapsed brackets emitted no
        // operations at all.
        EvalExpression(at);
        ++at; // the close bracket
        return;
    default:
        // The level is cleared first, so the host only has to set the flags of the records that
        // match.
        Top().Fill(0);
        FDataset->MarkMatchingRecords(operation, FOptions, Top());
        ++at;
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Evaluation for one record: every operand is evaluated, so that the walk passes every
// operation.

bool TSearchParser::EvaluateRecord(const uint8_t* record, int32_t physRecNo)
{
    if (FCount == 0)
        Fail("TSearchParser.Parse - Expression is blank.");
    // Kept in fields so that MatchFactor can pass them to the host at each comparison.
    FRecord = record;
    FRecordNo = physRecNo;
    int32_t at = 0;
    return MatchExpression(at);
}

bool TSearchParser::MatchExpression(int32_t& at)
{
    bool result = MatchTerm(at);
    while (at < FCount - 1 && FOperations[static_cast<size_t>(at)].Kind == sokOr) {
        ++at;
        // Held in its own variable first: result || MatchTerm(at) would skip the call once result
        // is true and leave at inside the operand's operations.
        const bool operand = MatchTerm(at);
        result = result || operand;
    }
    return result;
}

bool TSearchParser::MatchTerm(int32_t& at)
{
    bool result = MatchFactor(at);
    while (at < FCount - 1 && FOperations[static_cast<size_t>(at)].Kind == sokAnd) {
        ++at;
        const bool operand = MatchFactor(at);
        result = result && operand;
    }
    return result;
}

bool TSearchParser::MatchFactor(int32_t& at)
{
    if (at >= FCount)
        return false;
    const TSearchOperation& operation = FOperations[static_cast<size_t>(at)];
    switch (operation.Kind) {
    case sokNot:
        ++at;
        return !MatchFactor(at);
    case sokOpenBracket: {
        ++at;
        const bool result = MatchExpression(at);
        // Steps over the close bracket.
        ++at;
        return result;
    }
    default:
        ++at;
        return FDataset->RecordMatchesOperation(operation, FOptions, FRecord, FRecordNo);
    }
}

} // namespace quill
