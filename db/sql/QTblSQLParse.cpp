// Parsing of the SQL statements.
#include "db/sql/QTblSQLCommand.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <charconv>

namespace quill {

namespace {

// True for a plain string token whose first character is an operator sign, such as "=" or "||".
// The select list and table reference parsers check it so that an operator left after an
// expression or table name is never taken as an alias.
bool IsOperatorText(const TToken& token)
{
    return token.Kind == tktString && !token.Text.empty()
        && std::string_view("=<>!~+-*/|&%^").find(token.Text[0]) != std::string_view::npos;
}

// An integer token's value; false when it has none (a text beyond 32 bits included).
bool IntegerOf(const TToken& token, int32_t& value)
{
    // Only integer tokens qualify, so a quoted '12' or a name gives false and the caller raises
    // its own code.
    if (token.Kind != tktInt)
        return false;
    // A token that already carries a lexer value is read from that value. Only a non-null
    // sqlInteger counts, and a value of any other type gives false.
    if (token.Value) {
        if (token.Value->IsNull() || token.Value->Type() != sqlInteger)
            return false;
        value = token.Value->GetInteger();
        return true;
    }
    // Without a value the text is parsed in base 10. from_chars fails on "3000000000" (out of
    // range), the end check refuses trailing text such as "12x", and empty text is refused. "-5"
    // gives -5, but "+5" gives false because from_chars takes no plus sign.
    const std::string& text = token.Text;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A column a statement assigns twice: the second value would silently replace the first.
void RefuseRepeatedColumn(const std::vector<std::string>& columns, const TToken& token)
{
    // Names are compared with SameName, so "UPDATE t SET a = 1, a = 2" is refused at the second a.
    // The message gives that token's line and column, with its text converted from CP-1252 to
    // UTF-8.
    if (std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return SameName(c, token.Text); })) {
        throw QTblException::WithText(sqlRepeatedColumn,
            platform::Format("Column '%s' is assigned twice at line %d, column %d",
                {platform::Cp1252ToUtf8(token.Text), token.Line, token.Column}));
    }
}

// A value of one row has no rows to aggregate over.
void RefuseAggregate(TQTblExpression& value, const char* clause)
{
    // For example, "VALUES (COUNT(*))" or "SET n = MAX(n)" is refused with the clause name and the
    // expression's SQL text.
    if (value.IsAggregated()) {
        throw QTblException::WithText(sqlAggregateInValue,
            platform::Format("Aggregate function in %s value '%s' is not applicable",
                {clause, platform::Cp1252ToUtf8(value.GetSQLText(nullptr))}));
    }
}

} // namespace

// --- TQuillSQLCommand

void TQuillSQLCommand::Execute(TQuillQuery&, bool)
{
}

// Commands that produce no result table keep this null.
TQuillTable* TQuillSQLCommand::GetResultDataset()
{
    return nullptr;
}

TQuillSQLCursorCommand::TQuillSQLCursorCommand(TQuillLexer& lexer)
    : TQuillSQLCommand(lexer)
{
}
TQuillSQLCursorCommand::~TQuillSQLCursorCommand() = default;
TQuillSQLSelect::TQuillSQLSelect(TQuillLexer& lexer)
    : TQuillSQLCursorCommand(lexer)
{
}
TQuillSQLSelect::~TQuillSQLSelect() = default;
TQuillSQLUnion::TQuillSQLUnion(TQuillLexer& lexer)
    : TQuillSQLCursorCommand(lexer)
{
}
TQuillSQLUnion::~TQuillSQLUnion() = default;
TQuillSQLInsert::~TQuillSQLInsert() = default;
TQuillSQLDelete::~TQuillSQLDelete() = default;
TQuillSQLUpdate::~TQuillSQLUpdate() = default;

// When the statement has no next token, the error is raised at the lexer's last token, so the
// message points at where the statement stopped.
void TQuillSQLCommand::AdvanceOrEnd(int32_t code)
{
    if (!Advance())
        RaiseEndError(code, FLexer->LastToken());
}

// Used for PASSWORD values. The text is taken before advancing, and the token after the quoted
// string becomes current.
std::string TQuillSQLCommand::TakeQuoted(int32_t code)
{
    if (FToken.Kind != tktQuotedString)
        RaiseTokenError(code, FToken);
    std::string text = FToken.Text;
    Advance();
    return text;
}

// The expression reads from the shared lexer and moves its position. LoadCurrentToken then brings
// FToken to where the expression stopped; without it FToken would still hold the token before the
// expression. condition selects search-condition parsing (WHERE, HAVING, ON) over a plain value.
std::unique_ptr<TQTblExpression> TQuillSQLCommand::ParseExpression(bool condition)
{
    auto expression = std::make_unique<TQTblExpression>(*FLexer);
    if (condition)
        expression->ParseSearchCondition();
    else
        expression->ParseValueExpression();
    LoadCurrentToken();
    return expression;
}

// --- SELECT

void TQuillSQLSelect::ApplyAliases(TQTblExpression* condition)
{
    // With SELECT * there are no aliases. Otherwise the condition is given the select list so that
    // it can resolve names against the items' aliases.
    if (!FAllColumns && condition)
        condition->ApplySelectAliases(FItems);
}

void TQuillSQLSelect::MarkResultColumns(TQTblExpression* condition)
{
    if (FAllColumns || !condition || !condition->Root())
        return;
    // The lambda receives itself as its first argument so that it can recurse over the condition
    // tree.
    auto mark = [&](auto& self, TQTblExprNode* node) -> void {
        // The columns an aggregate reads are columns of its input.
        if (dynamic_cast<TQTblExprNodeAggregated*>(node))
            return;
        if (auto* field = dynamic_cast<TQTblExprNodeField*>(node)) {
            // A qualified name such as t.s always refers to a table column, so it is never matched
            // to an alias.
            if (!field->TableName().empty())
                return;
            // Only computed items match. For "SELECT a+b AS s ... HAVING s > 3" the field s equals
            // the alias of the expression item and is marked as a result column. A plain column
            // item with an alias is not matched here.
            for (const TQTblSelectListItem& item : FItems) {
                if (item.IsExpression && SameName(item.Alias, field->FieldName())) {
                    field->SetResultColumn();
                    return;
                }
            }
            return;
        }
        // Nodes other than fields and aggregates are searched through their children.
        for (const TQTblExprNodePtr& child : node->Children())
            self(self, child.get());
    };
    mark(mark, condition->Root());
}

void TQuillSQLSelect::Parse()
{
    // An empty statement raises 1004. Any other first token must be SELECT (1005).
    if (!LoadCurrentToken())
        RaiseBlank(1004);
    if (!IsKeyword(FToken, kwSelect))
        RaiseTokenError(1005, FToken);
    Advance();
    // ALL is the default and is only skipped. DISTINCT sets FDistinct.
    if (IsKeyword(FToken, kwAll)) {
        Advance();
    } else if (IsKeyword(FToken, kwDistinct)) {
        FDistinct = true;
        Advance();
    }
    // "TOP 10" sets FTopCount to 10. "TOP 10, 5" also sets FTopFirst to 5. Each number must be an
    // integer token that fits in 32 bits.
    if (IsKeyword(FToken, kwTop)) {
        Advance();
        if (!IntegerOf(FToken, FTopCount))
            RaiseTokenError(1091, FToken);
        Advance();
        if (FToken.Kind == tktComma) {
            Advance();
            if (!IntegerOf(FToken, FTopFirst))
                RaiseTokenError(1092, FToken);
            Advance();
        }
    }

    // Select list.
    if (IsSymbol(FToken, "*")) {
        FAllColumns = true;
        Advance();
    } else {
        for (;;) {
            TQTblSelectListItem item;
            // The start token is kept so that an empty expression is reported where it began, not
            // where parsing stopped.
            const TToken start = FToken;
            item.Expression = ParseExpression(false);
            if (item.Expression->IsEmpty())
                RaiseTokenError(1090, start);
            if (IsKeyword(FToken, kwAs)) {
                Advance();
                if (!IsName(tkNames))
                    RaiseTokenError(1010, FToken);
                item.Alias = FToken.Text;
                Advance();
            } else if (IsName(tkNames) && !IsOperatorText(FToken) && !FToken.Value) {
                item.Alias = FToken.Text;
                Advance();
            }
            // A bare field reference is kept as table and field names and its expression is
            // dropped. "t.*" gives TableName t, FieldName "*" and AllFields. Any other expression
            // sets IsExpression, which MarkResultColumns relies on.
            if (item.Expression->IsFieldReference()) {
                item.Expression->GetFieldReference(item.TableName, item.FieldName);
                item.AllFields = item.FieldName == "*";
                item.Expression.reset();
            } else {
                item.IsExpression = true;
            }
            FItems.push_back(std::move(item));
            if (FToken.Kind != tktComma)
                break;
            Advance();
        }
    }

    // INTO [MEMORY] [file "."] table.
    if (IsKeyword(FToken, kwInto)) {
        // The INTO token is kept so that RefuseInto can later point its error at it.
        FIntoToken = FToken;
        Advance();
        if (IsKeyword(FToken, kwMemory)) {
            FInMemory = true;
            Advance();
        }
        if (!IsNameOrWord())
            RaiseTokenError(1012, FToken);
        FIntoTableName = FToken.Text;
        Advance();
        // "INTO backup.orders" moves the first name into FIntoDatabaseFileName ("backup") and
        // takes "orders" as the table name.
        if (FToken.Kind == tktDot) {
            Advance();
            if (!IsNameOrWord())
                RaiseTokenError(1012, FToken);
            FIntoDatabaseFileName = FIntoTableName;
            FIntoTableName = FToken.Text;
            Advance();
        }
    }

    // FROM.
    if (!IsKeyword(FToken, kwFrom))
        RaiseTokenError(1014, FToken);
    Advance();
    for (;;) {
        // The first table and a later one after a comma raise different codes, both for a wrong
        // starting token (1015/1016) and for an unparsable reference (1019/1020).
        const bool first = FTables.empty();
        if (!IsNameOrWord() && FToken.Kind != tktLeftParenthesis)
            RaiseTokenError(first ? 1015 : 1016, FToken);
        const TToken start = FToken;
        std::unique_ptr<TQTblTableReference> reference = ParseTableReference(true);
        if (!reference)
            RaiseTokenError(first ? 1019 : 1020, start);
        FTables.push_back(std::move(reference));
        // The number of comma-separated table references is bounded by MaxSQLNesting and reported
        // at the reference that went over.
        if (FTables.size() > static_cast<size_t>(MaxSQLNesting))
            RaiseNestingError(MaxSQLNesting, start.Line, start.Column);
        if (FToken.Kind != tktComma)
            break;
        Advance();
    }

    if (IsKeyword(FToken, kwWhere)) {
        Advance();
        FWhere = ParseExpression(true);
        // WHERE gets alias resolution but not the result-column marking that HAVING gets.
        ApplyAliases(FWhere.get());
    }

    if (IsKeyword(FToken, kwGroup)) {
        Advance();
        if (!IsKeyword(FToken, kwBy))
            RaiseTokenError(1063, "BY", FToken);
        Advance();
        for (;;) {
            const TToken start = FToken;
            std::unique_ptr<TQTblExpression> column = ParseExpression(false);
            // GROUP BY takes field references only. Each is stored as a table and field name pair,
            // and its expression is discarded.
            if (!column->IsFieldReference())
                RaiseTokenError(1066, start);
            TQTblFieldRef ref;
            column->GetFieldReference(ref.TableName, ref.FieldName);
            FGroupBy.push_back(ref);
            if (FToken.Kind != tktComma)
                break;
            Advance();
            // After a comma a name must follow; "GROUP BY a," followed by a non-name raises 1046.
            if (!IsNameOrWord())
                RaiseTokenError(1046, FToken);
        }
    }

    if (IsKeyword(FToken, kwHaving)) {
        Advance();
        FHaving = ParseExpression(true);
        ApplyAliases(FHaving.get());
        // HAVING is checked after grouping, so a name equal to a computed item's alias refers to
        // that result column.
        MarkResultColumns(FHaving.get());
    }

    if (IsKeyword(FToken, kwOrder)) {
        Advance();
        if (!IsKeyword(FToken, kwBy))
            RaiseTokenError(1045, "BY", FToken);
        Advance();
        // ORDER BY takes names only, not expressions. ASC is the default, and the same 1046 check
        // follows each comma.
        if (!IsNameOrWord())
            RaiseTokenError(1049, FToken);
        for (;;) {
            TQTblSortSpecification item;
            item.FieldName = FToken.Text;
            Advance();
            if (FToken.Kind == tktDot) {
                Advance();
                if (!IsNameOrWord())
                    RaiseTokenError(1050, FToken);
                // In "t.a" the first name becomes the table and the second the field.
                item.TableName = std::move(item.FieldName);
                item.FieldName = FToken.Text;
                Advance();
            }
            if (IsKeyword(FToken, kwAsc)) {
                Advance();
            } else if (IsKeyword(FToken, kwDesc)) {
                item.Descending = true;
                Advance();
            }
            FOrderBy.push_back(std::move(item));
            if (FToken.Kind != tktComma)
                break;
            Advance();
            if (!IsNameOrWord())
                RaiseTokenError(1046, FToken);
        }
    }
}

// It reads comma-separated names. A missing first name raises 1036 and a missing name after a
// comma raises 1034.
std::vector<std::string> TQuillSQLSelect::ParseColumnList()
{
    // The current token is "(".
    std::vector<std::string> columns;
    Advance();
    if (!IsName(tkNames))
        RaiseTokenError(1036, FToken);
    for (;;) {
        columns.push_back(FToken.Text);
        Advance();
        if (FToken.Kind != tktComma)
            break;
        Advance();
        if (!IsName(tkNames))
            RaiseTokenError(1034, FToken);
    }
    if (FToken.Kind == tktRightParenthesis)
        Advance();
    return columns;
}

std::unique_ptr<TQTblTableReference> TQuillSQLSelect::ParseTableReference(bool withJoins)
{
    std::unique_ptr<TQTblTableReference> reference;
    // A parenthesized reference may hold its own joins. They are parsed recursively with joins
    // enabled.
    if (FToken.Kind == tktLeftParenthesis) {
        Advance();
        reference = ParseTableReference(true);
        if (!reference)
            RaiseTokenError(1022, FToken);
        if (FToken.Kind == tktRightParenthesis)
            Advance();
    } else {
        // A token that is not a name, or one carrying a lexer value (a literal), gives null. The
        // caller then raises its own code.
        if (!IsNameOrWord() || FToken.Value)
            return nullptr;
        reference = std::make_unique<TQTblTableReference>();
        // MEMORY is the in-memory keyword only when a name follows it. In "FROM MEMORY" alone,
        // MEMORY is taken as a table name.
        if (IsKeyword(FToken, kwMemory) && (PeekIsName())) {
            reference->InMemory = true;
            Advance();
        }
        reference->TableName = FToken.Text;
        Advance();
        // "db.t" moves the first name into DatabaseName. A non-name after the dot gives null.
        if (FToken.Kind == tktDot) {
            Advance();
            if (!IsNameOrWord())
                return nullptr;
            reference->DatabaseName = std::move(reference->TableName);
            reference->TableName = FToken.Text;
            Advance();
        }
        if (IsKeyword(FToken, kwAs)) {
            Advance();
            if (!IsName(tkNames))
                RaiseTokenError(1018, FToken);
            reference->Alias = FToken.Text;
            Advance();
        } else if ((FToken.Kind == tktString || FToken.Kind == tktBracketedString) && !IsOperatorText(FToken)) {
            reference->Alias = FToken.Text;
            Advance();
        }
        if (IsKeyword(FToken, kwPassword)) {
            Advance();
            reference->Password = TakeQuoted(1058);
        }
    }
    // The right side of a join is parsed without joins, and ParseJoins loops instead. "a JOIN b
    // JOIN c" therefore builds ((a JOIN b) JOIN c), joining left first.
    return withJoins ? ParseJoins(std::move(reference)) : std::move(reference);
}

bool TQuillSQLSelect::PeekIsName() const
{
    TToken next;
    // The lexer is only peeked, so the current token stays MEMORY whatever the answer.
    return FLexer->PeekNextToken(next) && (InKinds(tkNames, next.Kind) || next.Kind == tktReservedWord);
}

std::unique_ptr<TQTblTableReference> TQuillSQLSelect::ParseJoins(std::unique_ptr<TQTblTableReference> left)
{
    for (;;) {
        uint8_t kind = jkInner;
        bool natural = false;
        bool joinWord = false;
        // After a join word the next token must be a reserved word (the code given).
        auto afterWord = [&](int32_t code) {
            joinWord = true;
            Advance();
            if (FToken.Kind != tktReservedWord)
                RaiseTokenError(code, FToken);
        };
        if (IsKeyword(FToken, kwCross)) {
            kind = jkCross;
            afterWord(1026);
        } else {
            // NATURAL may precede INNER, LEFT, RIGHT or FULL. Without any of them the join stays
            // jkInner.
            if (IsKeyword(FToken, kwNatural)) {
                natural = true;
                afterWord(1025);
            }
            if (IsKeyword(FToken, kwInner)) {
                afterWord(1027);
            } else if (IsKeyword(FToken, kwLeft) || IsKeyword(FToken, kwRight) || IsKeyword(FToken, kwFull)) {
                const int16_t word = FToken.KeywordId;
                // LEFT, RIGHT and FULL map to their join kinds, and each has its own error code
                // for a bad following token. An optional OUTER follows any of them.
                kind = word == kwLeft ? jkLeft : word == kwRight ? jkRight : jkFull;
                afterWord(word == kwLeft ? 1028 : word == kwRight ? 1029 : 1030);
                if (IsKeyword(FToken, kwOuter))
                    afterWord(1031);
            }
        }
        // Without JOIN, the reference list ends here, unless join words were already read; "a LEFT
        // b" then raises 1024, expecting JOIN.
        if (!IsKeyword(FToken, kwJoin)) {
            if (joinWord)
                RaiseTokenError(1024, "JOIN", FToken);
            return left;
        }
        // FJoinDepth counts every JOIN parsed by this SELECT and is never lowered here, so the
        // limit applies to the total number of joins, not to their nesting.
        if (++FJoinDepth > MaxSQLNesting)
            RaiseNestingError(MaxSQLNesting, FToken.Line, FToken.Column);
        Advance();
        std::unique_ptr<TQTblTableReference> right = ParseTableReference(false);
        if (!right)
            RaiseTokenError(1032, FToken);
        auto join = std::make_unique<TQTblTableReference>();
        join->IsJoin = true;
        join->JoinKind = kind;
        join->Natural = natural;
        join->Left = std::move(left);
        join->Right = std::move(right);
        // ON takes a search condition with alias resolution. USING takes a parenthesized column
        // list. A join with neither, such as CROSS or NATURAL, keeps no condition.
        if (IsKeyword(FToken, kwOn)) {
            Advance();
            join->On = ParseExpression(true);
            ApplyAliases(join->On.get());
        } else if (IsKeyword(FToken, kwUsing)) {
            Advance();
            if (FToken.Kind != tktLeftParenthesis)
                RaiseTokenError(1033, "(", FToken);
            join->HasUsing = true;
            join->Using = ParseColumnList();
        }
        // The finished join becomes the left side for the next JOIN, which makes the tree grow to
        // the left.
        left = std::move(join);
    }
}

void TQuillSQLSelect::RefuseInto() const
{
    if (!FIntoTableName.empty())
        RaiseTokenError(1095, FIntoToken);
}

// --- Query expressions

void TQuillSQLUnion::Parse()
{
    LoadCurrentToken();
    FRootNode = ParseQueryExpression();
    TakeInto();
}

void TQuillSQLUnion::TakeInto()
{
    // The rows of the whole expression go where its first SELECT says. An INTO in a later SELECT
    // would receive nothing: it is refused rather than passed over.
    const TQTblQueryExprNode* first = FRootNode.get();
    // The leftmost SELECT is found by following Left links, so in "(A UNION B) EXCEPT C" it is A.
    while (first->Kind != qkSelect)
        first = first->Left.get();
    const TQuillSQLSelect& select = *first->Select;
    FIntoTableName = select.FIntoTableName;
    FIntoDatabaseFileName = select.FIntoDatabaseFileName;
    FInMemory = select.FInMemory;
    // An explicit stack walks the tree. Pushing Right before Left visits left branches first, and
    // each SELECT other than the first must have no INTO.
    std::vector<const TQTblQueryExprNode*> pending = {FRootNode.get()};
    while (!pending.empty()) {
        const TQTblQueryExprNode* node = pending.back();
        pending.pop_back();
        if (node->Kind != qkSelect) {
            pending.push_back(node->Right.get());
            pending.push_back(node->Left.get());
        } else if (node != first) {
            node->Select->RefuseInto();
        }
    }
}

void TQuillSQLUnion::ParseSetOptions(TQTblQueryExprNode& node)
{
    // Set operators are counted over the whole expression and bounded by MaxSQLNesting.
    if (++FSetOperations > MaxSQLNesting)
        RaiseNestingError(MaxSQLNesting, FToken.Line, FToken.Column);
    // This skips the operator keyword itself. Then come optional ALL and CORRESPONDING [BY
    // (columns)], with the same 1036 and 1034 codes as a column list.
    Advance();
    if (IsKeyword(FToken, kwAll)) {
        node.All = true;
        Advance();
    }
    if (IsKeyword(FToken, kwCorresponding)) {
        node.Corresponding = true;
        Advance();
        if (IsKeyword(FToken, kwBy)) {
            Advance();
            if (FToken.Kind != tktLeftParenthesis)
                RaiseTokenError(1060, "(", FToken);
            Advance();
            if (!IsName(tkNames))
                RaiseTokenError(1036, FToken);
            for (;;) {
                node.CorrespondingBy.push_back(FToken.Text);
                Advance();
                if (FToken.Kind != tktComma)
                    break;
                Advance();
                if (!IsName(tkNames))
                    RaiseTokenError(1034, FToken);
            }
            if (FToken.Kind == tktRightParenthesis)
                Advance();
        }
    }
}

std::unique_ptr<TQTblQueryExprNode> TQuillSQLUnion::ParseQueryExpression()
{
    std::unique_ptr<TQTblQueryExprNode> left = ParseTerm();
    // UNION, EXCEPT and MINUS share one level and associate to the left, and MINUS is stored as
    // qkExcept. "A EXCEPT B UNION C" becomes Union(Except(A, B), C).
    while (IsKeyword(FToken, kwUnion) || IsKeyword(FToken, kwMinus) || IsKeyword(FToken, kwExcept)) {
        auto node = std::make_unique<TQTblQueryExprNode>();
        node->Kind = IsKeyword(FToken, kwUnion) ? qkUnion : qkExcept;
        ParseSetOptions(*node);
        node->Left = std::move(left);
        node->Right = ParseTerm();
        left = std::move(node);
    }
    return left;
}

std::unique_ptr<TQTblQueryExprNode> TQuillSQLUnion::ParseTerm()
{
    std::unique_ptr<TQTblQueryExprNode> left = ParsePrimary();
    // INTERSECT binds tighter than UNION and EXCEPT because it is parsed one level lower. "A UNION
    // B INTERSECT C" becomes Union(A, Intersect(B, C)).
    while (IsKeyword(FToken, kwIntersect)) {
        auto node = std::make_unique<TQTblQueryExprNode>();
        node->Kind = qkIntersect;
        ParseSetOptions(*node);
        node->Left = std::move(left);
        node->Right = ParsePrimary();
        left = std::move(node);
    }
    return left;
}

std::unique_ptr<TQTblQueryExprNode> TQuillSQLUnion::ParsePrimary()
{
    if (FToken.Kind == tktLeftParenthesis) {
        Advance();
        // A parenthesized query expression restarts at the lowest precedence level. Its closing
        // parenthesis is skipped when present.
        std::unique_ptr<TQTblQueryExprNode> inner = ParseQueryExpression();
        if (FToken.Kind == tktRightParenthesis)
            Advance();
        return inner;
    }
    if (!IsKeyword(FToken, kwSelect))
        RaiseTokenError(1061, "SELECT", FToken);
    auto node = std::make_unique<TQTblQueryExprNode>();
    // Each SELECT gets its own parser on the shared lexer. LoadCurrentToken afterwards takes up
    // the token where that parser stopped.
    node->Select = std::make_unique<TQuillSQLSelect>(*FLexer);
    node->Select->Parse();
    LoadCurrentToken();
    return node;
}

// --- INSERT

void TQuillSQLInsert::Parse()
{
    if (!LoadCurrentToken())
        RaiseBlank(2070);
    // The current token is INSERT. INTO must follow it (2071).
    if (!Advance() || !IsKeyword(FToken, kwInto))
        RaiseTokenError(2071, FToken);
    Advance();
    if (IsKeyword(FToken, kwMemory)) {
        FInMemory = true;
        Advance();
        if (!IsNameOrWord())
            RaiseTokenError(2150, FToken);
    } else if (!IsNameOrWord()) {
        RaiseTokenError(2072, FToken);
    }
    FTableName = FToken.Text;
    // The table name cannot end the statement; something must follow it (2075).
    AdvanceOrEnd(2075);
    if (IsKeyword(FToken, kwPassword)) {
        Advance();
        if (FToken.Kind != tktQuotedString)
            RaiseTokenError(2080, FToken);
        FPassword = FToken.Text;
        AdvanceOrEnd(2079);
    }
    if (FToken.Kind == tktLeftParenthesis) {
        // Each pass first steps over "(" or ",". A repeated column is refused before it is stored.
        for (;;) {
            Advance();
            if (!IsNameOrWord())
                RaiseTokenError(2156, FToken);
            RefuseRepeatedColumn(FColumns, FToken);
            FColumns.push_back(FToken.Text);
            Advance();
            if (FToken.Kind == tktRightParenthesis)
                break;
            if (FToken.Kind != tktComma)
                RaiseTokenError(2074, FToken);
        }
        AdvanceOrEnd(2076);
    }
    if (IsKeyword(FToken, kwValues)) {
        Advance();
        if (FToken.Kind != tktLeftParenthesis)
            RaiseTokenError(2077, FToken);
        // Each pass steps over "(" or "," and parses one value. For "VALUES (1, 2)" the first pass
        // parses 1 and stops at ",", the second parses 2 and stops at ")", and 1187 then steps
        // over ")". A statement that ends before ")" raises 2073.
        while (FToken.Kind != tktRightParenthesis) {
            AdvanceOrEnd(2073);
            const TToken start = FToken;
            std::unique_ptr<TQTblExpression> value = ParseExpression(false);
            if (value->IsEmpty())
                RaiseTokenError(1090, start);
            RefuseAggregate(*value, "VALUES");
            FValues.push_back(std::move(value));
            if (AtEnd())
                RaiseEndError(2073, FLexer->LastToken());
        }
        Advance();
    } else if (IsKeyword(FToken, kwSelect)) {
        FSelect = std::make_unique<TQuillSQLSelect>(*FLexer);
        FSelect->Parse();
        // Rows of INSERT ... SELECT go to the insert's table, so an INTO in the SELECT is refused.
        FSelect->RefuseInto();
        LoadCurrentToken();
    }
}

// --- DELETE: DELETE FROM ... reads as SELECT * FROM ...

void TQuillSQLDelete::Parse()
{
    // The token list is rewritten: the DELETE token becomes "*" and a SELECT token is put before
    // it, so "DELETE FROM t WHERE x" reads as "SELECT * FROM t WHERE x". Both new tokens copy the
    // DELETE token's position, so errors point there.
    TSQLCommand& statement = FLexer->CurrentStatement();
    TToken select = statement.Tokens.front();
    select.Kind = tktReservedWord;
    select.KeywordId = kwSelect;
    select.Text = "SELECT";
    TToken star = select;
    star.Kind = tktString;
    star.KeywordId = kwNone;
    star.Text = "*";
    statement.Tokens.front() = star;
    statement.Tokens.insert(statement.Tokens.begin(), select);
    // Position is reset so that the new SELECT parser starts at the inserted SELECT token.
    statement.Position = 0;
    FSelect = std::make_unique<TQuillSQLSelect>(*FLexer);
    FSelect->Parse();
    LoadCurrentToken();
}

// --- UPDATE: the assignments are parsed, then the statement reads as
// SELECT columns FROM [MEMORY] table [PASSWORD 'password'] WHERE ...

void TQuillSQLUpdate::Parse()
{
    if (!LoadCurrentToken())
        RaiseBlank(2082);
    Advance();
    // After UPDATE the table name may also be a reserved word, which admits MEMORY checked next.
    if (!IsName(tkNames) && FToken.Kind != tktReservedWord)
        RaiseTokenError(2083, FToken);
    if (IsKeyword(FToken, kwMemory)) {
        FInMemory = true;
        Advance();
        if (!IsNameOrWord())
            RaiseTokenError(2151, FToken);
    }
    FTableName = FToken.Text;
    Advance();
    if (IsKeyword(FToken, kwPassword)) {
        Advance();
        FPassword = TakeQuoted(2084);
    }
    if (!IsKeyword(FToken, kwSet))
        RaiseTokenError(2085, FToken);
    // The SET token serves as the template for every token built below, so errors in the rewritten
    // statement point at SET.
    const TToken setToken = FToken;
    Advance();
    for (;;) {
        RefuseRepeatedColumn(FColumns, FToken);
        FColumns.push_back(FToken.Text);
        Advance();
        if (!IsSymbol(FToken, "="))
            RaiseTokenError(2086, FToken);
        Advance();
        const TToken start = FToken;
        std::unique_ptr<TQTblExpression> value = ParseExpression(false);
        if (value->IsEmpty())
            RaiseTokenError(1090, start);
        RefuseAggregate(*value, "SET");
        FValues.push_back(std::move(value));
        // Assignments end at the end of the statement or at WHERE. Anything else must be a comma
        // and something after it.
        if (AtEnd() || IsKeyword(FToken, kwWhere))
            break;
        if (FToken.Kind != tktComma)
            RaiseTokenError(2088, ",", FToken);
        AdvanceOrEnd(2087);
    }

    TSQLCommand& statement = FLexer->CurrentStatement();
    // whereAt is the index of the WHERE token, or the token count when there is no WHERE, so that
    // the tail moved below is empty.
    const size_t whereAt = AtEnd() ? statement.Tokens.size() : static_cast<size_t>(FLexer->GetTokenPosition());
    // Built tokens copy only the SET token's position. WideText and Value are cleared so that each
    // reads by its Text alone.
    auto make = [&](TTokenKind kind, int16_t keyword, std::string text) {
        TToken token = setToken;
        token.Kind = kind;
        token.KeywordId = keyword;
        token.Text = std::move(text);
        token.WideText.clear();
        token.Value.reset();
        return token;
    };
    std::vector<TToken> tokens;
    tokens.push_back(make(tktReservedWord, kwSelect, "SELECT"));
    // "UPDATE t SET a = 1, b = 2 WHERE c > 0" becomes "SELECT a , b FROM t WHERE c > 0". The
    // SELECT selects the assigned columns of the rows the WHERE passes.
    for (size_t i = 0; i < FColumns.size(); ++i) {
        if (i > 0)
            tokens.push_back(make(tktComma, kwNone, ","));
        tokens.push_back(make(tktString, kwNone, FColumns[i]));
    }
    tokens.push_back(make(tktReservedWord, kwFrom, "FROM"));
    if (FInMemory)
        tokens.push_back(make(tktReservedWord, kwMemory, "MEMORY"));
    tokens.push_back(make(tktString, kwNone, FTableName));
    if (!FPassword.empty()) {
        tokens.push_back(make(tktReservedWord, kwPassword, "PASSWORD"));
        tokens.push_back(make(tktQuotedString, kwNone, FPassword));
    }
    tokens.insert(tokens.end(), std::make_move_iterator(statement.Tokens.begin() + static_cast<std::ptrdiff_t>(whereAt)),
        std::make_move_iterator(statement.Tokens.end()));
    // The rewritten tokens replace the statement, and Position 0 lets the SELECT parser start at
    // the built SELECT.
    statement.Tokens = std::move(tokens);
    statement.Position = 0;
    FSelect = std::make_unique<TQuillSQLSelect>(*FLexer);
    FSelect->Parse();
    LoadCurrentToken();
}

// --- Data definition

void TQuillDDLTableManipulation::ParseTableName(int32_t code)
{
    if (!IsName(TokenKinds({tktString, tktBracketedString, tktReservedWord})))
        RaiseTokenError(code, FToken);
    // Unlike a FROM reference, MEMORY here is always the keyword and must be followed by a name
    // (2152).
    if (IsKeyword(FToken, kwMemory)) {
        FInMemory = true;
        Advance();
        if (!IsName(TokenKinds({tktString, tktBracketedString, tktReservedWord})))
            RaiseTokenError(2152, FToken);
    }
    FTableName = FToken.Text;
    Advance();
}

void TQuillDDLTableManipulation::ExpectItemEnd(int32_t code)
{
    if (FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis)
        RaiseTokenError(code, FToken);
}

bool TQuillDDLTableManipulation::ParseType(TQuillFieldDef& column, bool required)
{
    // obSQLTypeToFieldType gives 0 for a word that names no type, and this code treats 0 as no
    // type. CREATE TABLE then raises 2007, while ALTER TABLE gets false so that the word can be a
    // modifier.
    const uint8_t type = IsNameOrWord() ? obSQLTypeToFieldType(FToken.Text) : 0;
    if (type == 0) {
        if (required)
            RaiseTokenError(2007, FToken);
        return false;
    }
    column.FieldType = type;
    column.Size = 0;
    // String, byte and wide string types need a size in parentheses: "(20)" sets Size 20. Other
    // types keep Size 0. On return the current token is the type word or its ")", which the caller
    // steps over.
    if (type == sqlString || type == sqlBytes || type == sqlWideString) {
        Advance();
        if (FToken.Kind != tktLeftParenthesis)
            RaiseTokenError(2008, FToken);
        Advance();
        if (!IntegerOf(FToken, column.Size) || column.Size < 0)
            RaiseTokenError(2009, FToken);
        // A column of no characters would store every text as ''.
        if (column.Size == 0) {
            throw QTblException::WithText(2009, platform::Format("Size of at least 1 expected, but '%s' found at line %d, column %d",
                {platform::Cp1252ToUtf8(FToken.Text), FToken.Line, FToken.Column}));
        }
        Advance();
        if (FToken.Kind != tktRightParenthesis)
            RaiseTokenError(2010, FToken);
    }
    return true;
}

void TQuillDDLTableManipulation::ParseColumn(bool alter)
{
    TQuillFieldDef column;
    column.Name = FToken.Text;
    Advance();
    // In CREATE TABLE a column needs a type and is nullable unless NOT NULL follows. In ALTER
    // TABLE the type is optional and is read from the modifier words.
    if (!alter) {
        if (!IsName(TokenKinds({tktString, tktBracketedString, tktReservedWord})))
            RaiseTokenError(2006, FToken);
        ParseType(column, true);
        column.Nullability = 1;
        Advance();
    }
    // Modifiers run until "," or ")". NOT NULL sets Nullability 0, NULL sets 1, and in ALTER any
    // other word is tried as a type.
    while (FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis) {
        if (!IsNameOrWord())
            RaiseTokenError(2044, FToken);
        if (IsKeyword(FToken, kwNot)) {
            Advance();
            // After NOT, a token that is not a reserved word raises 2012, and a reserved word
            // other than NULL raises 2011.
            if (FToken.Kind != tktReservedWord)
                RaiseEndError(2012, FToken);
            if (!IsKeyword(FToken, kwNull))
                RaiseTokenError(2011, FToken);
            column.Nullability = 0;
        } else if (IsKeyword(FToken, kwNull)) {
            column.Nullability = 1;
        } else if (alter) {
            ParseType(column, false);
        }
        Advance();
    }
    FColumns.push_back(std::move(column));
}

void TQuillDDLTableManipulation::ParseItems(bool alter)
{
    if (FToken.Kind != tktLeftParenthesis)
        RaiseTokenError(2004, FToken);
    // Each pass steps over "(" or "," and reads one item: an option, a primary key or a column.
    while (FToken.Kind != tktRightParenthesis) {
        Advance();
        if (!IsNameOrWord())
            RaiseTokenError(2005, FToken);
        if (IsKeyword(FToken, kwPassword)) {
            Advance();
            FPassword = TakeQuoted(2016);
            ExpectItemEnd(2017);
        } else if (IsKeyword(FToken, kwBlobCompressionLevel)) {
            Advance();
            if (FToken.Kind != tktString && FToken.Kind != tktReservedWord)
                RaiseTokenError(2019, FToken);
            // The level is stored as its index plus one, so that 0 means not given. "FASTEST"
            // gives 2, which the table receives as compression 1. The word is compared
            // upper-cased, so case does not matter.
            static const char* const levels[] = {"NONE", "FASTEST", "DEFAULT", "MAX"};
            const std::string upper = UpperName(FToken.Text);
            FBlobCompressionLevel = 0;
            for (int level = 0; level < 4; ++level) {
                if (upper == levels[level])
                    FBlobCompressionLevel = level + 1;
            }
            if (FBlobCompressionLevel == 0)
                RaiseTokenError(2020, FToken);
            Advance();
            ExpectItemEnd(2021);
        } else if (IsKeyword(FToken, kwBlobBlockSize)) {
            Advance();
            if (!IntegerOf(FToken, FBlobBlockSize))
                RaiseTokenError(2023, FToken);
            Advance();
            ExpectItemEnd(2024);
        } else if (IsKeyword(FToken, kwLastAutoInc)) {
            Advance();
            if (!IntegerOf(FToken, FLastAutoInc))
                RaiseTokenError(2026, FToken);
            Advance();
            ExpectItemEnd(2027);
        } else if (IsKeyword(FToken, kwAutoIndexes) || IsKeyword(FToken, kwNoAutoIndexes)) {
            FAutoIndexes = IsKeyword(FToken, kwAutoIndexes);
            Advance();
            ExpectItemEnd(2017);
        } else if (IsKeyword(FToken, kwPrimary) && [&] {
                       TToken next;
                       return FLexer->PeekNextToken(next) && IsKeyword(next, kwKey);
                   }()) {
            // Both PRIMARY and KEY are skipped. The names inside the parentheses become
            // FPrimaryKey in their order.
            Advance();
            Advance();
            if (FToken.Kind != tktLeftParenthesis)
                RaiseTokenError(2004, FToken);
            while (FToken.Kind != tktRightParenthesis) {
                Advance();
                if (!IsNameOrWord())
                    RaiseTokenError(2119, FToken);
                FPrimaryKey.push_back(FToken.Text);
                Advance();
                if (FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis)
                    RaiseTokenError(2120, FToken);
            }
            Advance();
            ExpectItemEnd(2017);
        } else if (alter && IsKeyword(FToken, kwNew)) {
            Advance();
            if (FToken.Kind != tktReservedWord || !IsKeyword(FToken, kwPassword))
                RaiseTokenError(2016, FToken);
            Advance();
            if (FToken.Kind != tktQuotedString)
                RaiseTokenError(2016, FToken);
            FNewPassword = FToken.Text;
            FHasNewPassword = true;
            Advance();
            ExpectItemEnd(2017);
        } else {
            ParseColumn(alter);
        }
    }
    // This steps over the closing ")" of the item list.
    Advance();
}

void TQuillDDLCreateTable::Parse()
{
    LoadCurrentToken(); // TABLE
    if (!Advance())
        RaiseBlank(1004);
    ParseTableName(2003);
    ParseItems(false);
    // Nothing may follow the item list.
    if (!AtEnd())
        RaiseTokenError(2015, FToken);
}

void TQuillDDLDropTable::Parse()
{
    LoadCurrentToken(); // TABLE
    if (!Advance())
        RaiseBlank(2037);
    ParseTableName(2003);
    if (!AtEnd())
        RaiseTokenError(2015, FToken);
}

void TQuillDDLAlterTable::Parse()
{
    LoadCurrentToken(); // TABLE
    if (!Advance())
        RaiseBlank(2039);
    ParseTableName(2003);
    // The mode numbers 0 to 2 choose the change made by Execute and its error text. Another
    // reserved word raises 2040 and any other token 2041.
    if (IsKeyword(FToken, kwAdd))
        FMode = 0;
    else if (IsKeyword(FToken, kwDrop))
        FMode = 1;
    else if (IsKeyword(FToken, kwModify))
        FMode = 2;
    else
        RaiseTokenError(FToken.Kind == tktReservedWord ? 2040 : 2041, FToken);
    AdvanceOrEnd(2042);
    ParseItems(true);
}

void TQuillDDLCreateIndex::Parse()
{
    if (!LoadCurrentToken())
        RaiseBlank(2051);
    // UNIQUE is optional and comes before INDEX.
    if (IsKeyword(FToken, kwUnique)) {
        FUnique = true;
        Advance();
    }
    if (!IsKeyword(FToken, kwIndex))
        RaiseTokenError(2052, FToken);
    Advance();
    if (!IsNameOrWord())
        RaiseTokenError(2053, FToken);
    FIndexName = FToken.Text;
    Advance();
    if (!IsKeyword(FToken, kwOn))
        RaiseTokenError(2054, FToken);
    Advance();
    if (!IsNameOrWord())
        RaiseTokenError(2055, FToken);
    // MEMORY here is always the keyword and must be followed by the table name (2160).
    if (IsKeyword(FToken, kwMemory)) {
        FInMemory = true;
        Advance();
        if (!IsNameOrWord())
            RaiseTokenError(2160, FToken);
    }
    FTableName = FToken.Text;
    Advance();
    if (FToken.Kind != tktLeftParenthesis)
        RaiseTokenError(2056, FToken);
    while (FToken.Kind != tktRightParenthesis) {
        Advance();
        if (!IsNameOrWord())
            RaiseTokenError(2057, FToken);
        // PASSWORD 'text' may appear among the column items. After TakeQuoted the current token is
        // "," or ")", which the loop handles.
        if (IsKeyword(FToken, kwPassword)) {
            Advance();
            FPassword = TakeQuoted(2059);
            continue;
        }
        TQuillIndexField column;
        column.Name = FToken.Text;
        // Words after a column name set its order and case handling until "," or ")". "name DESC
        // NOCASE" gives Descending and CaseInsensitive.
        for (;;) {
            AdvanceOrEnd(2058);
            if (FToken.Kind == tktComma || FToken.Kind == tktRightParenthesis)
                break;
            if (IsKeyword(FToken, kwAsc))
                column.Descending = false;
            else if (IsKeyword(FToken, kwDesc))
                column.Descending = true;
            else if (IsKeyword(FToken, kwCase))
                column.CaseInsensitive = false;
            else if (IsKeyword(FToken, kwNoCase))
                column.CaseInsensitive = true;
        }
        FColumns.push_back(std::move(column));
    }
    Advance();
    if (!AtEnd())
        RaiseTokenError(2050, FToken);
}

void TQuillDDLDropIndex::Parse()
{
    LoadCurrentToken(); // INDEX
    // The statement reads DROP INDEX [MEMORY] table.index [PASSWORD 'text']. Each step that must
    // have a following token raises its own code at the statement's end.
    AdvanceOrEnd(2060);
    if (IsKeyword(FToken, kwMemory)) {
        FInMemory = true;
        AdvanceOrEnd(2161);
    }
    FTableName = FToken.Text;
    AdvanceOrEnd(2063);
    if (FToken.Kind != tktDot)
        RaiseTokenError(2064, ".", FToken);
    AdvanceOrEnd(2065);
    FIndexName = FToken.Text;
    Advance();
    if (IsKeyword(FToken, kwPassword)) {
        Advance();
        FPassword = TakeQuoted(2066);
    }
    if (!AtEnd())
        RaiseTokenError(2061, FToken);
}

} // namespace quill
