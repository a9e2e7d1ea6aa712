#pragma once
// Helpers of the SQL tests: expressions parsed from text, a compact picture of a tree, values
// as text, and the code and message of an engine error.
#include "db/sql/QTblExpr.h"

#include <functional>
#include <memory>
#include <string>

namespace sqltest {

// The native code and message of the QTblException the action raises (code 0 and the text of
// any other exception, "<no exception>" when none).
struct TError {
    int32_t Code = 0;
    std::string Message;
};
TError ErrorOf(const std::function<void()>& action);

// An expression parsed from text; the text must be used up.
struct TParsed {
    std::unique_ptr<quill::TQuillLexer> Lexer;
    std::unique_ptr<quill::TQTblExpression> Expression;
};
TParsed ParseCondition(const std::string& text);
TParsed ParseValue(const std::string& text);

// A compact picture of a tree: operator names with their children, fields as names, constants
// as literals ("AND(=(a,1),LIKE(b,'x%'))").
std::string Shape(const quill::TQTblExprNode* node);

// "Type:text" of a value ("Integer:3", "String:abc", "NULL:Boolean").
std::string ValueText(const quill::TQTblValue& value);

} // namespace sqltest
