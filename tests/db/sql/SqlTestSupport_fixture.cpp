/*
 * Helpers that let the SQL tests parse expressions and inspect what comes back. ErrorOf runs an
 * action and turns what it throws into a code and a message. Parse passes text through a lexer
 * into the expression parser and rejects any text that is left over. Shape walks an expression
 * tree recursively into a compact string, and ValueText renders a value together with its type
 * name. On each path, text crosses between UTF-8 on the test side and CP1252 on the engine side.
 */
#include "SqlTestSupport.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"

#include <stdexcept>

using namespace quill;

namespace sqltest {

TError ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QTblException& e) {
        return {e.NativeError(), e.Message()};
    } catch (const std::exception& e) {
        return {0, e.what()};
    }
    return {0, "<no exception>"};
}

namespace {

TParsed Parse(const std::string& text, bool condition)
{
    TParsed parsed;
    // The lexer works on CP1252, so test strings are written in UTF-8 and converted here before
    // lexing.
    parsed.Lexer = std::make_unique<TQuillLexer>(platform::Utf8ToCp1252(text), nullptr);
    // Empty or blank text yields no statement, and the helper throws instead of handing the parser
    // nothing.
    if (!parsed.Lexer->NextStatement())
        throw std::runtime_error("no statement");
    // The expression is built on a reference to the lexer, so both are kept in TParsed. Lexer is
    // declared first and so is destroyed after the expression.
    parsed.Expression = std::make_unique<TQTblExpression>(*parsed.Lexer);
    if (condition)
        parsed.Expression->ParseSearchCondition();
    else
        parsed.Expression->ParseValueExpression();
    TToken rest;
    // Any token still current after parsing means the parser stopped before the end of the text,
    // and the test is made to fail loudly rather than check half an expression.
    if (parsed.Lexer->GetCurrentToken(rest))
        throw std::runtime_error("text left at '" + rest.Text + "'");
    return parsed;
}

} // namespace

TParsed ParseCondition(const std::string& text)
{
    return Parse(text, true);
}

TParsed ParseValue(const std::string& text)
{
    return Parse(text, false);
}

std::string Shape(const TQTblExprNode* node)
{
    if (!node)
        return "<none>";
    // Constants are rendered through a copy cast to a string, so the node's own value is never
    // changed. Only constants of string type get quotes, which gives 'x%' but 3.
    if (auto* constant = dynamic_cast<const TQTblExprNodeConst*>(node)) {
        const TQTblValue& value = constant->Result();
        if (value.IsNull())
            return "NULL";
        TQTblValue text(value);
        text.CastTo(sqlString);
        if (value.Type() == sqlString)
            return "'" + platform::Cp1252ToUtf8(text.GetString()) + "'";
        return platform::Cp1252ToUtf8(text.GetString());
    }
    // A field with a table name renders qualified, as "t.a". A field without one renders as the
    // bare name.
    if (auto* field = dynamic_cast<const TQTblExprNodeField*>(node))
        return platform::Cp1252ToUtf8(
            field->TableName().empty() ? field->FieldName() : field->TableName() + "." + field->FieldName());
    std::string name;
    // Subquery kinds are tested before the generic operator case, and the IN kind is tested before
    // EXISTS. A negated IN subquery renders as "NOT INSUB[<sql>]" followed by its children in
    // parentheses.
    if (auto* sub = dynamic_cast<const TQTblExprNodeSubQuery*>(node)) {
        name = dynamic_cast<const TQTblExprNodeSubQueryIN*>(node) ? "INSUB"
            : dynamic_cast<const TQTblExprNodeSubQueryExists*>(node) ? "EXISTS"
                                                                      : "SUB";
        if (sub->Negated())
            name = "NOT " + name;
        name += "[" + platform::Cp1252ToUtf8(sub->SQL()) + "]";
    } else if (auto* cast = dynamic_cast<const TQTblExprNodeCast*>(node)) {
        name = std::string("CAST:") + obFieldTypeName(cast->TargetType());
    } else if (auto* aggregate = dynamic_cast<const TQTblExprNodeAggregated*>(node)) {
        name = obOperatorName(node->Operator());
        if (aggregate->Distinct())
            name += " DISTINCT";
    } else if (dynamic_cast<const TQTblExprNodeSystem*>(node)) {
        name = "LASTAUTOINC";
    } else {
        name = obOperatorName(node->Operator());
        // An operator that has no name renders by its number, for example "op42(...)", so an
        // unexpected node still shows up in the picture.
        if (name == "unknown")
            name = "op" + std::to_string(node->Operator());
    }
    std::string out = name + "(";
    // Only constants and fields return without parentheses. Every other node prints them even with
    // no children, as in "LASTAUTOINC()".
    for (size_t i = 0; i < node->ChildCount(); ++i) {
        if (i > 0)
            out += ",";
        out += Shape(node->Child(i));
    }
    return out + ")";
}

std::string ValueText(const TQTblValue& value)
{
    const std::string type = obFieldTypeName(value.Type());
    // A NULL value keeps its type name, so a NULL integer and a NULL string give different texts.
    if (value.IsNull())
        return "NULL:" + type;
    TQTblValue text(value);
    text.CastTo(sqlString);
    return type + ":" + platform::Cp1252ToUtf8(text.GetString());
}

} // namespace sqltest
