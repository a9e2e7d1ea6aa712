#pragma once
// Expressions of report templates: what stands between "[" and "]" in a text object, in the
// filter of a detail band and in the condition of a highlight.
//
//   [Auftraege."Auftragsnummer"]      a field of a dataset, the name in double quotes
//   [PATH.Datapath]                   a variable: category, ".", name (quotes allowed as well:
//                                     [Maßeinheit."bar/ms"])
//   [SUM(Werte."Wert")]               aggregates SUM, AVG, MIN, MAX, COUNT, STDDEV (of a
//                                     sample, divisor n - 1) over the rows the
//   [COUNT(Werte)]                    dataset shows at that moment (for a detail dataset: the
//                                     rows of the current master row; in a DetailFooter band:
//                                     the rows its detail band printed); COUNT of a bare
//                                     dataset name counts its rows, of a field its non-empty
//                                     values
//   [Page] [TotalPages] [Line]        sheet number, number of sheets, row number in the band
//   [Date] [Time] [Now]               the moment the report was prepared
//   [IIF(Werte."Wert" > 5, 'zu hoch', 'gut')]
//   [FORMATFLOAT('0.000', Werte."Wert")] [FORMATDATETIME('dd.mm.yyyy', Auftraege."Datum")]
//   [COPY(Werte."Text", 6, 80)]       at most 80 characters of the text from the 6th on
//   [FORMATDECIMALS(2, Werte."Wert")] the number with that many decimals (0 to 15; a number
//                                     or a text that holds one; empty counts as 0), '' for
//                                     an empty value
//   [LOOKUP('Maßeinheit.' + Werte."Einheit", 0)]
//                                     the field or variable the text names ("Q.N" as below),
//                                     or the second argument when there is none
//
// Operators, loosest first: OR; AND; NOT; = <> < <= > >=; + -; * /; unary -. "+" joins texts
// when either side is a text. Numbers are written with "." whatever the decimal separator;
// texts stand in single quotes ('it''s'); names of datasets, fields and variables are letters,
// digits and "_", or anything in double quotes ("" for a quote). Keywords and function names
// are case-blind, and so are the names of datasets, fields and variables. Square brackets group
// like parentheses, so conditions may write [Werte."Nr"] = [Auftraege."Nr"].
//
// A qualified name Q.N is a field when a dataset named Q is bound to the report, else the
// variable Q.N. Values are typed (platform::Variant): a variable's text is a value and is
// never read as expression text, whatever quotes or brackets it holds.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A template that cannot be read, an expression that does not parse or cannot be evaluated.
class EReportError : public Exception {
public:
    using Exception::Exception;
};

struct TReportExprNode;
using TReportExpr = std::shared_ptr<const TReportExprNode>;

enum class TReportExprKind {
    Literal, // Value
    Ref, // Qualifier.Name; Name empty: a bare dataset name (only inside COUNT)
    Builtin, // Name: Page, TotalPages, Line, Date, Time, Now
    Unary, // Op: "-" or "NOT"; Args[0]
    Binary, // Op; Args[0], Args[1]
    Call, // Name upper-cased; Args
};

struct TReportExprNode {
    TReportExprKind Kind = TReportExprKind::Literal;
    Variant Value;
    std::string Qualifier;
    std::string Name;
    std::string Op;
    std::vector<TReportExpr> Args;
    int Depth = 1; // levels of nodes from here down
};

// What an expression sees while the report is prepared.
class TReportScope {
public:
    virtual ~TReportScope();
    // The value of Qualifier.Name (a field or a variable); raises EReportError when there is
    // none.
    virtual Variant Reference(const std::string& qualifier, const std::string& name) = 0;
    // Page, TotalPages, Line, Date, Time, Now.
    virtual Variant Builtin(const std::string& name) = 0;
    // Runs `each` once for every row of the dataset that `argument` refers to, with that row
    // current; returns the number of rows. Raises EReportError when the argument names no
    // dataset, or fields of more than one.
    virtual int ForEachRow(const TReportExprNode& argument, const std::function<void()>& each) = 0;
};

// Parses one expression (the text between the brackets); raises EReportError with the
// character position (1-based) of the fault.
TReportExpr ParseReportExpression(std::string_view text);
Variant EvaluateReportExpression(const TReportExprNode& node, TReportScope& scope);

// True when the expression, or one below it, is the builtin of that name.
bool ReportExprUses(const TReportExprNode& node, std::string_view builtin);
// Names of the datasets a node refers to (qualifiers of references and bare dataset names),
// as written; the caller decides which of them are datasets.
void ReportExprQualifiers(const TReportExprNode& node, std::vector<std::string>& qualifiers);

// A text object's text: literal runs and bracketed expressions. "[[" stands for a literal "[".
struct TReportTextPart {
    std::string Literal; // when Expr is empty
    std::string Source; // the expression's text as written
    TReportExpr Expr;
};
// Raises EReportError for an expression that does not parse or a "[" without its "]".
std::vector<TReportTextPart> ParseReportText(std::string_view text);

// The text of a value: empty for Null and Empty; with a format, numbers through FormatFloat and
// dates through FormatDateTime; otherwise VarToStr.
std::string ReportValueText(const Variant& value, const std::string& format);

} // namespace platform
