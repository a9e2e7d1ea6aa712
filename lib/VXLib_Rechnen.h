#pragma once
// Formula language of the station: a characteristic formula is a short text over numbers, the
// four arithmetic operators, six comparisons, AND/OR/NOT, twelve built-in functions and the
// operands that the application registers at run time (constants, variables and functions of
// the current shot). Every value is a double; truth values are 1.0 and 0.0.
//
// Before evaluation a formula is normalised: letters outside quotes are upper-cased, the words
// AND, OR and NOT become the operator codes "&", "~" and "\", the two-character comparisons
// become single characters, blanks outside quotes are removed and text comparisons are rewritten
// as calls of GLEICH. The normalised text is handed back to the caller; error positions count
// its characters from 1.
//
// A formula text is compiled once into a form that is evaluated directly; the compiled forms
// of the last 256 texts (of up to 1024 bytes) are kept, and those compiled before an operand
// is registered are compiled again. Variables are read and functions called at every
// evaluation.
//
// All of it runs on the user-interface thread; the registry, the hooks and the error variables
// are plain globals.
#include "platform/rtl/StringList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vxlib {

// Operator codes of the normalised text. The three comparison codes are the characters that the
// station's Windows-1252 texts hold as the bytes 0x87, 0xAB and 0xBB.
inline constexpr char FormulaAndCode = '&';
inline constexpr char FormulaOrCode = '~';
inline constexpr char FormulaNotCode = '\\';
inline constexpr std::string_view FormulaNotEqualCode = "\u2021"; // "<>"
inline constexpr std::string_view FormulaLessEqualCode = "\u00AB"; // "<=" and "=<"
inline constexpr std::string_view FormulaGreaterEqualCode = "\u00BB"; // ">=" and "=>"

// Error codes of an evaluation, the index of FormulaErrorText's table. Codes 1 to 3 exist in
// the table but no situation produces them.
enum TFormulaError : int {
    feNone = 0,
    feFaktor = 1,
    feTerm = 2,
    feAusdruck = 3,
    feKlammerErwartet = 4, // ") erwartet"
    feZahl = 5, // "Fehler in Zahl"
    feUnerwartetesZeichen = 6, // "unerwartetes Zeichen"
    feDivisionDurchNull = 7, // "Division durch 0"
    feSqrtNegativ = 8, // "sqrt(0) nicht definiert"
};

// The German text of an error code (empty for 0 and for codes outside the table).
const std::string& FormulaErrorMessage(int code);

// Operand kinds; the numbers are part of the interface.
inline constexpr std::uint32_t okConstant = 0; // the stored Value
inline constexpr std::uint32_t okDoubleRef = 1; // the double at Ref, read at evaluation time
inline constexpr std::uint32_t okIntegerRef = 2; // the 32-bit integer at Ref
inline constexpr std::uint32_t okRealFunction = 3; // Func(x) of the factor that follows
inline constexpr std::uint32_t okIntFunction = 4; // Func(i), the factor rounded half to even;
                                                 // beyond the 32-bit range the evaluation fails
inline constexpr std::uint32_t okStringFunction = 5; // Func(s) of a quoted text in parentheses

using TRealFunc = double (*)(double);
using TIntFunc = double (*)(std::int32_t);
using TStringFunc = double (*)(const std::string&);

// What RegisterOperand receives as its reference: a variable for kinds 1 and 2, a function for
// kinds 3 to 5, nothing for constants. An operand whose reference does not fit its kind makes
// every evaluation that reaches it fail.
using TOperandRef
    = std::variant<std::nullptr_t, const double*, const std::int32_t*, TRealFunc, TIntFunc, TStringFunc>;

// One registered operand, owned by the list that holds it.
class TRegisteredObject {
public:
    std::string Name; // the name exactly as registered
    std::string DisplayName; // a second copy of the name
    std::uint32_t Kind = 0;
    TOperandRef Func; // kinds 3, 4 and 5
    double Value = 0.0; // kind 0
    TOperandRef Ref; // kinds 1 and 2
};

// A list of operands keyed by their upper-cased names, always sorted by key. It owns its records.
class TOperandList {
public:
    constexpr TOperandList() = default;
    TOperandList(const TOperandList&) = delete;
    TOperandList& operator=(const TOperandList&) = delete;

    int Count() const { return static_cast<int>(FKeys.size()); }
    const std::string& Strings(int index) const { return FKeys.at(static_cast<std::size_t>(index)); }
    // Records change only through RegisterOperand.
    const TRegisteredObject* Objects(int index) const
    {
        return FItems.at(static_cast<std::size_t>(index)).get();
    }
    // Index of the operand with this name (compared ignoring the case of ASCII letters), or -1.
    int IndexOf(std::string_view name) const;
    // Frees every record, from the first entry on.
    void Clear();
    // Raised by every registration and by Clear: what was compiled against the list before is
    // out of date.
    std::uint64_t Generation() const { return FGeneration; }
    // Raised by Clear and by a registration that changes an operand's settings (its kind, or
    // the value, variable or function its kind uses): what was compiled against the list before
    // would now compute with settings that no longer hold. A new operand leaves it as it is.
    std::uint64_t Revision() const { return FRevision; }

    // The record of the longest key that the text at its start begins with (ignoring the case
    // of ASCII letters), or nullptr. Together with the sorted order this is the search from the
    // last entry to the first: of two keys where one begins with the other, the longer wins.
    const TRegisteredObject* Match(std::string_view text, std::size_t& length) const;

private:
    friend TRegisteredObject& AddOperand(TOperandList& list, const std::string& key);
    friend void RegisterOperand(TOperandList& list, const std::string& name, TOperandRef ref, double value,
        std::uint32_t kind, const std::string& hint);

    std::vector<std::string> FKeys;
    std::vector<std::unique_ptr<TRegisteredObject>> FItems;
    // Entry indices by the first byte of their key, last entry first.
    std::array<std::vector<int>, 256> FByFirstByte;
    std::uint64_t FGeneration = 0;
    std::uint64_t FRevision = 0;
};

// The operands that the application registers.
extern TOperandList OperandList;

// The editor's list of registered operands: the name with the kind's suffix ("(r)", "(i)",
// "(s)" or nothing), followed by "=" and the hint when there is one; sorted.
extern platform::TStringList OperandHintList;

// Creates or updates the operand Name in List: kind 0 stores Value, kinds 1 and 2 store Ref as
// the variable, kinds 3 to 5 store Ref as the function. Fields that the kind does not set keep
// their former contents. Kinds 0 to 5 also get their entry in OperandHintList.
//
// A function fails the evaluation by raising an exception, or by a floating-point fault
// (invalid operation, division by zero, overflow) in its double arithmetic, also when it returns
// a number after it. A fault of long double arithmetic inside it is seen only when the result
// is not finite. A function may register operands while a formula is evaluated: a new operand,
// or one registered again as it was, leaves the evaluation as it is (the operand counts from the
// next evaluation on); one whose settings change, or a cleared list, fails that evaluation.
void RegisterOperand(TOperandList& list, const std::string& name, TOperandRef ref, double value,
    std::uint32_t kind, const std::string& hint = {});

// Pre-processing that replaces NormalizeFormula in EvaluateFormula when set: it receives the
// user's text in original and leaves the text to evaluate in formula.
using TFormulaPreprocessHook = void (*)(const std::string& original, std::string& formula);
extern TFormulaPreprocessHook FormulaPreprocessHook;

// The error editor that EvaluateFormula opens when asked to (installed by the formula editor):
// shows the formula with the failing position and lets the user correct it. On confirmation it
// leaves the edited texts in original and formula; on cancel it leaves both unchanged.
using TShowFormulaErrorHook = void (*)(std::string& original, std::string& formula, const std::string& title,
    int errorPos, const std::string& errorText);
extern TShowFormulaErrorHook ShowFormulaErrorHook;

// The notice of a failed evaluation that nobody asked to see in the editor, posted to the
// application window through the prompt service as message number 0x500.
// Nothing in the station acts on it.
inline constexpr int FormulaFailureMessage = 0x500;

// Text and 1-based position of the last evaluation's error (empty and 0 when it found none).
extern std::string FormulaErrorText;
extern int FormulaErrorPos;
// True while the formula editor is on screen; set and cleared by the editor.
extern bool FormulaEditorOpen;

// Normalises the formula text in place.
void NormalizeFormula(std::string& formula);

// Computes the formula. True on success with the result in value. On return formula holds the
// text that was evaluated (normalised or pre-processed). original is the user's form of the
// formula (the formula itself when empty), title goes into the error editor's caption. A bad
// formula raises nothing: the result is false and FormulaErrorText / FormulaErrorPos tell why.
bool EvaluateFormula(std::string& formula, double& value, bool showEditor, std::string original = {},
    const std::string& title = {});

} // namespace vxlib
