// Building and running the operator tree of SELECT statements and query expressions.
#include "db/sql/QTblSQLCommand.h"

#include "db/sql/QTblContext.h"
#include "db/sql/QTblQuery.h"
#include "db/sql/QTblRelationalAlgebra.h"
#include "db/storage/QTblConst.h"
#include "db/tables/QuillTable.h"
#include "platform/rtl/Codec.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace quill {

namespace {

// The name a table reference is known by in qualified column names.
std::string QualifierOf(const TQTblTableReference& reference)
{
    // A join has no single name, so its qualifier is empty, and USING keys taken against a join
    // operand carry no table name.
    if (reference.IsJoin)
        return {};
    return reference.Alias.empty() ? reference.TableName : reference.Alias;
}

// Throws with the condition's SQL text, rendered against source and converted from Windows-1252 to
// UTF-8. It is raised when a condition reads an aggregate it may not, or keeps conjuncts that no
// operator took.
[[noreturn]] void RaiseNotApplicable(TQTblExpression& condition, TQTblColumnSource* source)
{
    throw QTblException(1069, {}, {platform::Cp1252ToUtf8(condition.GetSQLText(source))});
}

// WHERE tests rows before they are grouped, so it reads no aggregate: neither one written in it
// nor an aggregated column of the select list by its name.
bool ReadsAggregate(TQTblExprNode* node, TQuillAO& source)
{
    if (node == nullptr)
        return false;
    if (node->IsAggregated())
        return true;
    // A field may name a select-list column by its alias. Every link that FindFields matches is
    // checked, and one aggregated expression among them is enough.
    if (auto* field = dynamic_cast<TQTblExprNodeField*>(node)) {
        std::vector<int32_t> found;
        source.FindFields(field->FieldName(), field->TableName(), false, &found, true);
        return std::any_of(found.begin(), found.end(), [&](int32_t link) {
            const TQTblFieldLink& l = source.Link(link);
            return l.IsExpression && l.IsAggregated;
        });
    }
    // Any other node reads an aggregate when one of its children does, at any depth.
    return std::any_of(node->Children().begin(), node->Children().end(),
        [&](const TQTblExprNodePtr& child) { return ReadsAggregate(child.get(), source); });
}

bool HasOuterJoin(const TQTblTableReference& reference)
{
    if (!reference.IsJoin)
        return false;
    // Join kinds from jkLeft upward count as outer, and nested joins on either side are searched
    // too.
    return reference.JoinKind >= jkLeft || HasOuterJoin(*reference.Left) || HasOuterJoin(*reference.Right);
}

// Collects every non-empty ON condition in the join tree, nested ones included. PropagateConstants
// calls it only after finding no outer join.
void CollectInnerOn(TQTblTableReference& reference, std::vector<TQTblExpression*>& conditions)
{
    if (!reference.IsJoin)
        return;
    if (reference.On && !reference.On->IsEmpty())
        conditions.push_back(reference.On.get());
    CollectInnerOn(*reference.Left, conditions);
    CollectInnerOn(*reference.Right, conditions);
}

std::vector<TQTblExprNode*> ConjunctsOf(TQTblExpression& condition)
{
    std::vector<TQTblExprNode*> conjuncts;
    TQTblExprNode* root = condition.Root();
    if (root == nullptr)
        return conjuncts;
    // Only the direct children of a boolean AND root are conjuncts. An AND nested inside a child
    // stays one conjunct, and any other root is a single conjunct.
    if (root->Operator() == opAnd && dynamic_cast<TQTblExprNodeBoolean*>(root)) {
        for (const TQTblExprNodePtr& child : root->Children())
            conjuncts.push_back(child.get());
    } else {
        conjuncts.push_back(root);
    }
    return conjuncts;
}

std::string RefKey(const TQTblExprNodeField& field)
{
    // Upper-cased so the key ignores case. An unqualified field keeps an empty table part, so A
    // and T.A (keys ".A" and "T.A") land in different classes.
    return UpperName(field.TableName()) + "." + UpperName(field.FieldName());
}

bool IsPropagatedConstant(const TQTblExprNode* node)
{
    auto* constant = dynamic_cast<const TQTblExprNodeConst*>(node);
    if (constant == nullptr || constant->Result().IsNull())
        return false;
    const uint8_t type = constant->Result().Type();
    // Only non-null integer, large integer, float and string constants are copied into derived
    // conditions.
    return type == sqlInteger || type == sqlLargeInt || type == sqlFloat || type == sqlString;
}

} // namespace

void TQuillSQLSelect::PropagateConstants()
{
    // Over inner joins, "a = b AND a = constant" means b = constant too: the derived condition
    // lets the input of b use an index and read fewer rows. Outer joins keep their meaning, so
    // nothing is derived when there is one.
    if (!FWhere || FWhere->IsEmpty())
        return;
    for (const std::unique_ptr<TQTblTableReference>& table : FTables) {
        if (HasOuterJoin(*table))
            return;
    }
    // WHERE and every inner ON condition feed the same classes, since with only inner joins an
    // equality in either one holds for every result row.
    std::vector<TQTblExpression*> conditions = {FWhere.get()};
    for (const std::unique_ptr<TQTblTableReference>& table : FTables)
        CollectInnerOn(*table, conditions);
    // Only an equality of two fields links a field to another's constant.
    const auto fieldPair = [](TQTblExprNode* conjunct) {
        auto* comparison = dynamic_cast<TQTblExprNodeComparison*>(conjunct);
        return comparison != nullptr && comparison->Operator() == opEqual && comparison->ChildCount() == 2
            && dynamic_cast<TQTblExprNodeField*>(comparison->Child(0)) != nullptr
            && dynamic_cast<TQTblExprNodeField*>(comparison->Child(1)) != nullptr;
    };
    // A cheap first pass: without any field = field equality no class can link two fields, so
    // nothing would be derived.
    bool linked = false;
    for (TQTblExpression* condition : conditions) {
        for (TQTblExprNode* conjunct : ConjunctsOf(*condition))
            linked = linked || fieldPair(conjunct);
    }
    if (!linked)
        return;
    // Union-find over RefKeys. parent links each registered key toward its class root, and a root
    // is its own parent. find follows the links without shortening them.
    std::map<std::string, std::string> parent;
    std::map<std::string, const TQTblExprNodeField*> fields;
    auto find = [&](std::string key) {
        while (parent.count(key) != 0 && parent[key] != key)
            key = parent[key];
        return key;
    };
    std::map<std::string, const TQTblExprNodeConst*> constants;
    std::set<std::string> bound;
    for (TQTblExpression* condition : conditions) {
        for (TQTblExprNode* conjunct : ConjunctsOf(*condition)) {
            auto* comparison = dynamic_cast<TQTblExprNodeComparison*>(conjunct);
            if (comparison == nullptr || comparison->Operator() != opEqual || comparison->ChildCount() != 2)
                continue;
            auto* a = dynamic_cast<TQTblExprNodeField*>(comparison->Child(0));
            auto* b = dynamic_cast<TQTblExprNodeField*>(comparison->Child(1));
            // Each field is registered once, keeping the first node seen; a derived condition
            // copies its table and field names from that node.
            for (TQTblExprNodeField* field : {a, b}) {
                if (field != nullptr && parent.count(RefKey(*field)) == 0) {
                    parent[RefKey(*field)] = RefKey(*field);
                    fields[RefKey(*field)] = field;
                }
            }
            if (a != nullptr && b != nullptr) {
                // Joins the two classes by hanging a's root under b's root.
                parent[find(RefKey(*a))] = find(RefKey(*b));
            } else if (a != nullptr || b != nullptr) {
                TQTblExprNodeField* field = a != nullptr ? a : b;
                TQTblExprNode* other = comparison->Child(a != nullptr ? 1 : 0);
                // A field compared with a constant on either side. The first such constant per
                // field is kept, and bound marks the field as already tested, so no condition is
                // derived for it.
                if (IsPropagatedConstant(other)) {
                    constants.emplace(RefKey(*field), static_cast<TQTblExprNodeConst*>(other));
                    bound.insert(RefKey(*field));
                }
            }
        }
    }
    // Each class takes the constant of its first bound key in key order. Example: WHERE T.A = U.B
    // AND T.A = 5 puts T.A under root U.B and binds T.A to 5, so the loop below adds U.B = 5 for
    // the unbound U.B.
    std::map<std::string, const TQTblExprNodeConst*> classConstant;
    for (const auto& [key, constant] : constants)
        classConstant.emplace(find(key), constant);
    for (const auto& [key, field] : fields) {
        if (bound.count(key) != 0)
            continue;
        auto it = classConstant.find(find(key));
        if (it == classConstant.end())
            continue;
        auto derived = std::make_unique<TQTblExprNodeComparison>(
            opEqual, std::make_unique<TQTblExprNodeField>(field->FieldName(), field->TableName()), it->second->Clone());
        // The WHERE root becomes an AND if it is not one already, and the derived equality becomes
        // its last conjunct. The field node is built anew and the constant cloned, so no node is
        // shared with the condition it came from.
        TQTblExprNodePtr root = FWhere->TakeRoot();
        if (root->Operator() != opAnd || !dynamic_cast<TQTblExprNodeBoolean*>(root.get()))
            root = std::make_unique<TQTblExprNodeBoolean>(opAnd, std::move(root));
        root->AddChild(std::move(derived));
        FWhere->SetRoot(std::move(root));
        bound.insert(key);
    }
}

void TQuillSQLSelect::ResolveTableNames(const std::vector<std::string>& outerNames)
{
    // Join trees are flattened to their table leaves in left-to-right order.
    std::vector<const TQTblTableReference*> leaves;
    auto collect = [&](auto& self, const TQTblTableReference& reference) -> void {
        if (reference.IsJoin) {
            self(self, *reference.Left);
            self(self, *reference.Right);
        } else {
            leaves.push_back(&reference);
        }
    };
    for (const std::unique_ptr<TQTblTableReference>& table : FTables)
        collect(collect, *table);
    auto named = [](const std::vector<std::string>& names, const std::string& name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
    };
    FNameUses.clear();
    FScopeNames.clear();
    for (const TQTblTableReference* leaf : leaves) {
        // A table is known by its alias, or without one by its name.
        FScopeNames.push_back(leaf->Alias.empty() ? leaf->TableName : leaf->Alias);
        // An unaliased table is reached by its name. An aliased one is Hidden when another leaf is
        // known by its table name, OuterRow when an enclosing query names that table, and
        // Ambiguous when another leaf reads the same table. FROM T a, T b makes both Ambiguous;
        // FROM T a, T makes leaf a Hidden.
        TTableNameUse use = TTableNameUse::Names;
        if (!leaf->Alias.empty()) {
            bool knownByName = false;
            bool otherCopy = false;
            for (const TQTblTableReference* other : leaves) {
                if (other == leaf)
                    continue;
                knownByName = knownByName || SameName(other->Alias, leaf->TableName)
                    || (other->Alias.empty() && SameName(other->TableName, leaf->TableName));
                otherCopy = otherCopy || SameName(other->TableName, leaf->TableName);
            }
            if (knownByName)
                use = TTableNameUse::Hidden;
            else if (named(outerNames, leaf->TableName))
                use = TTableNameUse::OuterRow;
            else if (otherCopy)
                use = TTableNameUse::Ambiguous;
        }
        // Keyed by the reference's address, which BuildOperand looks up later, so this map must be
        // filled before the operator tree is built.
        FNameUses[leaf] = use;
    }
    // Names of enclosing queries follow the local ones, and a name equal (SameName) to a local one
    // is not added again.
    for (const std::string& name : outerNames) {
        if (!named(FScopeNames, name))
            FScopeNames.push_back(name);
    }
    // The sub-queries of every clause see these names around them.
    for (const TQTblSelectListItem& item : FItems) {
        if (item.Expression)
            obSetSubQueryOuterNames(item.Expression->Root(), FScopeNames);
    }
    for (TQTblExpression* condition : {FWhere.get(), FHaving.get()}) {
        if (condition)
            obSetSubQueryOuterNames(condition->Root(), FScopeNames);
    }
    // ON conditions of nested joins are reached recursively, in the same way as the leaves above.
    auto onConditions = [&](auto& self, const TQTblTableReference& reference) -> void {
        if (reference.On)
            obSetSubQueryOuterNames(reference.On->Root(), FScopeNames);
        if (reference.IsJoin) {
            self(self, *reference.Left);
            self(self, *reference.Right);
        }
    };
    for (const std::unique_ptr<TQTblTableReference>& table : FTables)
        onConditions(onConditions, *table);
}

std::unique_ptr<TQuillAO> TQuillSQLSelect::BuildOperand(TQTblTableReference& reference, TQuillQuery& query)
{
    // A leaf becomes a table operator. Its own database name, converted from Windows-1252, wins
    // over the query's, and it is in memory when either the reference or the query says so.
    if (!reference.IsJoin) {
        const bool inMemory = reference.InMemory || query.InMemory();
        const std::string database
            = reference.DatabaseName.empty() ? query.DatabaseName() : platform::Cp1252ToUtf8(reference.DatabaseName);
        auto leaf = std::make_unique<TQuillAOTable>(reference.TableName, reference.Password, inMemory,
            query.SessionName(), database, query.DatabaseFileName(), reference.Alias);
        // A leaf that ResolveTableNames did not record keeps the operator's default name use.
        auto use = FNameUses.find(&reference);
        if (use != FNameUses.end())
            leaf->SetTableNameUse(use->second);
        return leaf;
    }
    std::unique_ptr<TQuillAO> left = BuildOperand(*reference.Left, query);
    std::unique_ptr<TQuillAO> right = BuildOperand(*reference.Right, query);
    TQTblFields keys1;
    TQTblFields keys2;
    const uint8_t kind = reference.JoinKind;
    const bool outer = kind >= jkLeft;
    // Natural and cross joins take no keys here. Otherwise keys come from USING (each column
    // paired between the two sides' qualifiers), else from ON, else from the ON conditions of the
    // two operands.
    if (!reference.Natural && kind != jkCross) {
        if (reference.HasUsing) {
            for (const std::string& column : reference.Using) {
                keys1.push_back({QualifierOf(*reference.Left), column});
                keys2.push_back({QualifierOf(*reference.Right), column});
            }
        } else if (reference.On) {
            reference.On->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
        } else {
            for (TQTblTableReference* operand : {reference.Left.get(), reference.Right.get()}) {
                if (operand->On)
                    operand->On->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
            }
        }
        // WHERE applies after an outer join: only an inner join takes its keys from there.
        if (!outer && FWhere)
            FWhere->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
    }
    auto join = std::make_unique<TQuillAOJoin>(
        std::move(left), &keys1, &keys2, reference.Natural, kind, std::move(right));
    if (reference.On && !reference.On->IsEmpty()) {
        // An outer join keeps its ON whole as a test on joined pairs. An inner join pushes its
        // conjuncts into the join, and any conjunct left over raises.
        if (outer) {
            // An ON condition tests pairs of rows, which no aggregate is fed from.
            if (reference.On->IsAggregated())
                RaiseNotApplicable(*reference.On, join.get());
            join->SetJoinCondition(std::move(reference.On));
        } else {
            reference.On->PushDownConjuncts(join.get());
            if (!reference.On->IsEmpty())
                RaiseNotApplicable(*reference.On, join.get());
        }
    }
    return join;
}

std::unique_ptr<TQuillAO> TQuillSQLSelect::BuildAO(TQuillQuery& query)
{
    // Order matters. ResolveTableNames fills FNameUses before BuildOperand reads it, and
    // PropagateConstants adds its derived equalities to WHERE before join keys and conjuncts are
    // taken from it.
    FQuery = &query;
    ResolveTableNames(query.OuterNames());
    PropagateConstants();
    std::unique_ptr<TQuillAO> root = BuildOperand(*FTables[0], query);
    // Comma-separated tables join left to right. A join is inner when WHERE yields keys between
    // the tree so far and the next table, and cross otherwise: FROM A, B, C WHERE A.x = B.x gives
    // (A inner B) cross C.
    for (size_t i = 1; i < FTables.size(); ++i) {
        std::unique_ptr<TQuillAO> next = BuildOperand(*FTables[i], query);
        TQTblFields keys1;
        TQTblFields keys2;
        if (FWhere)
            FWhere->ExtractJoinKeys(root.get(), next.get(), keys1, keys2);
        const uint8_t kind = keys1.empty() ? jkCross : jkInner;
        root = std::make_unique<TQuillAOJoin>(std::move(root), &keys1, &keys2, false, kind, std::move(next));
    }

    // A query groups when it has GROUP BY or, unless it selects all columns, any aggregated
    // select-list expression.
    bool grouping = !FGroupBy.empty();
    bool computed = false;
    if (!FAllColumns) {
        for (const TQTblSelectListItem& item : FItems) {
            if (item.IsExpression) {
                computed = true;
                grouping = grouping || item.Expression->IsAggregated();
            }
        }
    }
    // A table stays a live cursor unless columns are computed or its rows cannot be made
    // distinct by the table itself.
    if (!grouping && root->IsTableOperator()
        && (computed || (FDistinct && !static_cast<TQuillAOTable&>(*root).CanShowDistinct(FItems))))
        root = std::make_unique<TQuillAOTableExpr>(std::move(root));

    // WHERE conjuncts go in before grouping, so they filter rows, not groups. HAVING conjuncts go
    // in only after the GroupBy wraps the tree.
    if (FWhere)
        FWhere->PushDownConjuncts(root.get());
    if (grouping) {
        auto groups = std::make_unique<TQuillAOGroupBy>(std::move(root), &FGroupBy);
        // HAVING tests groups: a column it reads outside an aggregate is one the groups share.
        if (FHaving)
            groups->CheckGroupedColumns(*FHaving);
        root = std::move(groups);
        if (FHaving)
            FHaving->PushDownConjuncts(root.get());
    }
    // The select list is set before the leftover conditions are pushed again below. ReadsAggregate
    // then finds aggregated aliases through the root's fields.
    root->SetSelectList(FItems, FDistinct);
    CheckTableAliases(*root);
    for (TQTblExpression* condition : {FWhere.get(), FHaving.get()}) {
        if (!condition || condition->IsEmpty())
            continue;
        // Only WHERE is checked for aggregates; HAVING may read them.
        if (condition == FWhere.get() && ReadsAggregate(condition->Root(), *root))
            RaiseNotApplicable(*condition, root.get());
        condition->PushDownConjuncts(root.get());
        // Any conjunct that no operator took after this second push raises.
        if (!condition->IsEmpty())
            RaiseNotApplicable(*condition, root.get());
    }
    if (!FOrderBy.empty()) {
        std::vector<std::string> fields;
        std::vector<std::string> descending;
        for (const TQTblSortSpecification& item : FOrderBy) {
            std::vector<int32_t> found;
            // A name the select list shows (a computed column's or an aggregate's alias) is that
            // column, whatever columns of the tables it names; only a qualified name means the
            // table's. A grouped query orders by what its groups show: a column it neither
            // selects nor groups by has no value for a group.
            const int32_t shown = item.TableName.empty() ? root->FindResultColumn(item.FieldName) : -1;
            if (shown >= 0)
                found.push_back(shown);
            else if (root->FindFields(item.FieldName, item.TableName, !root->IsGrouping(), &found, false) == 0
                || found.empty() || root->Link(found[0]).Hidden)
                throw QTblException(1051, {}, {platform::Cp1252ToUtf8(item.FieldName)});
            // Order names come from the root, so a shown alias and a table column are both named
            // as the root knows them. descending holds the subset of those names to sort downward.
            const std::string name = root->GetFieldName(found[0], false);
            fields.push_back(name);
            if (item.Descending)
                descending.push_back(name);
        }
        root->SetOrderBy(std::move(fields), std::move(descending));
    }
    // A negative FTopCount means no row limit.
    if (FTopCount >= 0)
        root->SetRowLimits(FTopFirst, FTopCount);
    return root;
}

std::unique_ptr<TQuillAO> TQuillSQLUnion::BuildNode(TQTblQueryExprNode& node, TQuillQuery& query)
{
    // Leaves are SELECTs; a set operation builds both sides first. setKind is 0 for UNION, 1 for
    // INTERSECT and 2 for any other kind, and rows are made distinct unless ALL is given.
    if (node.Kind == qkSelect)
        return node.Select->BuildAO(query);
    std::unique_ptr<TQuillAO> left = BuildNode(*node.Left, query);
    std::unique_ptr<TQuillAO> right = BuildNode(*node.Right, query);
    const uint8_t setKind = node.Kind == qkUnion ? 0 : node.Kind == qkIntersect ? 1 : 2;
    // CORRESPONDING without BY pairs the columns of the same name: it has no list.
    const bool byList = node.Corresponding && !node.CorrespondingBy.empty();
    return std::make_unique<TQuillAOUnion>(std::move(left), byList ? &node.CorrespondingBy : nullptr, !node.All,
        node.Corresponding, setKind, std::move(right));
}

std::unique_ptr<TQuillAO> TQuillSQLUnion::BuildAO(TQuillQuery& query)
{
    FQuery = &query;
    return BuildNode(*FRootNode, query);
}

// --- Running a statement that yields rows

void TQuillSQLCursorCommand::Execute(TQuillQuery& query, bool asCursor)
{
    // FQuery and the dataset context are set before BuildAO runs, and OpenRoot hands the context
    // to the tree before opening it.
    FQuery = &query;
    FContext = std::make_unique<TQTblDatasetContext>(query, false);
    FRoot = BuildAO(query);
    OpenRoot(query, asCursor);
}

void TQuillSQLCursorCommand::OpenRoot(TQuillQuery& query, bool asCursor)
{
    FRoot->SetContext(FContext.get());
    FRoot->Open(asCursor);
    // Only the rows of one stored table can be changed through the query, and only where each
    // row stands for one record (not under DISTINCT). The statement of this open decides, not
    // one that ran before.
    if (asCursor)
        query.SetReadOnly(!(query.RequestLive() && FRoot->IsTableOperator() && !FRoot->Distinct()));
    // A statement with INTO, or a root that is not a plain table operator, is copied row by row
    // into FResult. A plain table root is served by its own table component through
    // GetResultDataset.
    if (!FIntoTableName.empty() || !FRoot->IsTableOperator())
        WriteResult(query);
}

TQuillAOTable* TQuillSQLCursorCommand::RerunnableLeaf() const
{
    // A statement can be rerun without rebuilding only when its root is a live table operator: no
    // INTO, no copied FResult, and a context to reopen with.
    if (!FRoot || !FRoot->IsTableOperator() || !FIntoTableName.empty() || FResult || !FContext)
        return nullptr;
    return static_cast<TQuillAOTable*>(FRoot.get());
}

void TQuillSQLCursorCommand::ReleaseTables()
{
    if (TQuillAOTable* leaf = RerunnableLeaf())
        leaf->ReleaseTable();
}

bool TQuillSQLCursorCommand::Rerun(TQuillQuery& query, bool asCursor)
{
    TQuillAOTable* leaf = RerunnableLeaf();
    // Refused for another query object, or when the table cannot be reopened. Otherwise the built
    // tree is opened again through OpenRoot, which also decides the read-only state anew.
    if (leaf == nullptr || FQuery != &query || !leaf->ReopenTable())
        return false;
    OpenRoot(query, asCursor);
    return true;
}

void TQuillSQLCursorCommand::EvaluateRows()
{
    // Other roots have computed their rows already.
    if (FRoot && FRoot->IsTableOperator() && !FResult)
        static_cast<TQuillAOTable&>(*FRoot).ShowPassingRows();
}

TQuillTable* TQuillSQLCursorCommand::GetResultDataset()
{
    // A copied result comes first, then a live table's component. Any other root without FResult
    // gives null.
    if (FResult)
        return FResult.get();
    if (FRoot && FRoot->IsTableOperator())
        return &static_cast<TQuillAOTable*>(FRoot.get())->TableComponent();
    return nullptr;
}

namespace {

uint8_t StoredType(uint8_t type)
{
    // Auto-increment columns are stored as plain integers and columns of unknown type as strings;
    // every other type stays as it is.
    switch (type) {
    case sqlAutoInc:
        return sqlInteger;
    case sqlUnknown:
        return sqlString;
    default:
        return type;
    }
}

} // namespace

void TQuillSQLCursorCommand::WriteResult(TQuillQuery& query)
{
    TQuillAO& root = *FRoot;
    // The root's rows: in memory, or read through its inputs (a join).
    const size_t rowCount = root.ResultRowCount();
    const std::vector<int32_t> columns = root.OutputColumns();
    std::vector<std::string> names;
    for (int32_t link : columns)
        names.push_back(root.OutputName(link));
    // Unnamed columns become "Expr", and obUniqueNames then makes all the names distinct.
    for (std::string& name : names)
        if (name.empty())
            name = "Expr";
    names = obUniqueNames(names);
    std::vector<uint8_t> types;
    for (int32_t link : columns)
        types.push_back(StoredType(root.Link(link).Type));

    FResult = std::make_unique<TQuillTable>();
    FResult->SetSessionName(query.SessionName());
    const bool into = !FIntoTableName.empty();
    if (into) {
        // A table in memory goes where FROM MEMORY finds it.
        const bool inMemory = FInMemory || query.InMemory();
        if (!FIntoDatabaseFileName.empty()) {
            obSetTableDatabase(
                *FResult, query.SessionName(), {}, platform::Cp1252ToUtf8(FIntoDatabaseFileName), inMemory);
        } else {
            obSetTableDatabase(*FResult, query.SessionName(), query.DatabaseName(), query.DatabaseFileName(), inMemory);
        }
        FResult->SetTableName(platform::Cp1252ToUtf8(FIntoTableName));
        // INTO makes a new table, as CREATE TABLE does: a table of the name stays as it is.
        if (FResult->Exists()) {
            // FResult is dropped before throwing, so GetResultDataset never returns the refused
            // table.
            FResult.reset();
            throw QTblException(2117, {}, {platform::Cp1252ToUtf8(FIntoTableName)});
        }
    } else {
        FResult->SetDatabaseName(query.DatabaseName());
        FResult->SetDatabaseFileName(query.DatabaseFileName());
    }

    // The value of a column of the current row as the result table stores it: the cell
    // itself, or converted into a scratch cell of the column.
    std::vector<TQTblValue> values(columns.size());
    std::vector<TQTblValue> converted(columns.size());
    std::vector<TQuillAO::TCellPlace> places(columns.size());
    std::vector<bool> inMemory(columns.size());
    // FindCellPlace tells, column by column, whether the cell can be read in place; only those
    // columns skip GetFieldValue.
    for (size_t i = 0; i < columns.size(); ++i)
        inMemory[i] = root.FindCellPlace(columns[i], places[i]);
    // The returned reference points into the root, values[i] or converted[i], so it holds only
    // until the next row seek or the next call for the same column. Null values, and values
    // already of the stored type, are not converted.
    auto stored = [&](size_t i) -> const TQTblValue& {
        const TQTblValue* value = inMemory[i] ? TQuillAO::CellAt(places[i]) : nullptr;
        if (value == nullptr) {
            root.GetFieldValue(values[i], columns[i], true, false);
            value = &values[i];
        }
        if (value->IsNull() || value->Type() == types[i])
            return *value;
        value->CopyTo(converted[i]);
        converted[i].CastTo(types[i]);
        return converted[i];
    };

    // Text columns are wide enough for every value: nothing is cut.
    std::vector<int32_t> sizes(columns.size(), 0);
    std::vector<size_t> textColumns;
    // Sizes start at the link size (at least 1) and grow to the longest value. One pass over all
    // rows measures them and the pass below appends them, so the root must be able to seek any row
    // by number.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (types[i] == sqlString || types[i] == sqlWideString || types[i] == sqlBytes) {
            sizes[i] = std::max(root.Link(columns[i]).Size, 1);
            textColumns.push_back(i);
        }
    }
    if (!textColumns.empty()) {
        for (size_t row = 0; row < rowCount; ++row) {
            root.SeekResultRow(row);
            for (size_t i : textColumns) {
                const TQTblValue& cell = stored(i);
                if (cell.IsNull())
                    continue;
                int32_t length = cell.Size();
                // A string's length stops at its first NUL within its size, a wide string's is its
                // character count, and bytes keep their size. A link size of 10 with a longest
                // value of 25 characters gives a column of 25.
                if (types[i] == sqlString) {
                    length = cell.Data() == nullptr ? 0
                        : static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(cell.Data()),
                              static_cast<size_t>(std::max(cell.Size(), 0))));
                } else if (types[i] == sqlWideString) {
                    length = static_cast<int32_t>(cell.GetWideString().size());
                }
                sizes[i] = std::max(sizes[i], length);
            }
        }
    }
    platform::TFieldDefs& defs = FResult->FieldDefs();
    defs.Clear();
    for (size_t i = 0; i < columns.size(); ++i)
        defs.Add(platform::Cp1252ToUtf8(names[i]), static_cast<platform::TFieldType>(types[i]), sizes[i], false);
    if (into)
        FResult->CreateTable();
    else
        FResult->CreateTemporaryTable(1000);
    FResult->Open();
    TStatementCommit commit(*FResult->DataManager());
    // The row count is clamped to INT32_MAX for the reservation only; every row is still appended.
    FResult->DataManager()->ReserveRecords(static_cast<int32_t>(std::min<size_t>(rowCount, INT32_MAX)));
    std::vector<const TQTblValue*> row(columns.size());
    FResult->BeginAppendRows();
    for (size_t r = 0; r < rowCount; ++r) {
        root.SeekResultRow(r);
        for (size_t i = 0; i < columns.size(); ++i)
            row[i] = &stored(i);
        FResult->AppendRow(row.data(), static_cast<int32_t>(row.size()));
    }
    FResult->EndAppendRows();
    for (TQTblValue& value : values)
        value.Init();
    // Reached only when every row has been appended; an exception thrown earlier skips it.
    commit.Land();
}

} // namespace quill
