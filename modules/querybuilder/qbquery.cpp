// SQL statements from query definitions.
#include <algorithm>
#include <optional>

#include "qbsql.h"
#include "tamlib/SWCharStringConv.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbquerycodes.h"

namespace qb {

namespace {

// Deeper trees than this are refused rather than risking the stack.
constexpr int MAX_DEPTH = 200;

std::u16string Number(int64_t value)
{
    return TamLib500::SWCharStringConv::ToString(value, 10).str();
}

// Turns a null pointer into an empty string, so messages and names can be built from optional
// texts without a test at each call.
std::u16string Text(const WCHAR* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Null and empty texts both count as absent throughout this code, for aliases, qualifiers and
// names alike.
bool HasText(const WCHAR* text)
{
    return text && text[0];
}

// Says where the row limit goes: Top and First stand before the select list, Limit and FetchFirst
// after the last clause, and RowNum needs a query wrapped around the finished one.
enum class LimitStyle : uint8_t { Limit, Top, FetchFirst, RowNum, First };

// The switch has no default; families that break out of it, and any value not listed, end at the
// LIMIT form below.
LimitStyle LimitStyleOf(Family family)
{
    switch (family) {
    case Family::SQLServer:
    case Family::Access:
    case Family::Sybase: return LimitStyle::Top;
    case Family::Oracle: return LimitStyle::RowNum;
    case Family::DB2:
    case Family::Generic: return LimitStyle::FetchFirst;
    case Family::Informix: return LimitStyle::First;
    case Family::SQLite:
    case Family::PostgreSQL: break;
    }
    return LimitStyle::Limit;
}

// PostgreSQL sends a zero-row limit's row description without evaluating the
// select list: a describe there runs no function the expression calls.
// SQLite types an expression from the value of its first row.
bool DescribesWithoutRows(Family family)
{
    return family == Family::PostgreSQL;
}

// Builds the clauses of one definition as separate texts without their leading keywords. The
// methods below write() are const and keep no state between calls, so topN() can build the FROM
// clause and the record selection a second time for its subquery.
class Writer {
public:
    Writer(const Dialect& dialect, const DbQueryDefinition& definition) : d_(dialect), def_(definition) {}

    // A stored procedure in first place decides the whole result: only `statement` is filled.
    // Otherwise the tables are checked, then the clauses are built, and the row limit comes last
    // because one of its styles copies the finished clauses.
    QueryTexts write(const DbQueryOptions* options)
    {
        QueryTexts out;
        // Only the first table is asked whether it is a procedure. If that entry is null, the test
        // is false and the loop below refuses it by its index.
        const DbTableInfo* first = def_.nTables && def_.tables ? def_.tables[0] : nullptr;
        if (first && first->tableType == TableType_StoredProc) {
            out.statement = procedureCall(*first);
            return out;
        }
        for (uint32_t i = 0; def_.tables && i < def_.nTables; ++i) {
            // This loop must run before any clause is built: findTable() and fromClause()
            // dereference the entries of the table array without testing them again.
            if (!def_.tables[i]) Refuse(DbErr_InvalidArgument, u"Table " + Number(i) + u" of the query is missing.");
            if (def_.tables[i]->tableType == TableType_Command)
                Refuse(DbErr_NotSupported, u"A command table cannot take part in a generated query.");
        }
        out.select = selectList();
        out.from = fromClause();
        out.where = whereClause();
        out.groupBy = groupByClause();
        // `summaries` is true here, so fields are compared by their aggregates, such as SUM(x) >
        // 100. The WHERE clause passes false, since SQL allows no aggregates there.
        if (def_.groupSelection) out.having = condition(def_.groupSelection, true, 0).value_or(u"");
        out.orderBy = orderByClause();
        // maxRecords is read only when the options report a size of at least 8. Otherwise it is 0,
        // which means no limit.
        const uint32_t maxRecords = options && options->size >= 8 ? options->maxRecords : 0;
        // A describe takes precedence over maxRecords and asks for zero rows, but only where the
        // column types are still reported. For other families a describe uses the ordinary limit.
        if (d_.describeOnly && DescribesWithoutRows(d_.family))
            limit(out, 0);
        else if (maxRecords)
            limit(out, maxRecords);
        return out;
    }

private:
    // ---- names

    std::u16string tableName(const DbTableInfo& table) const
    {
        return tableName(table.name, table.qualifiers, table.nQualifiers);
    }

    // Takes the name apart from the table record so that procedureCall() can pass a name it has
    // cut down. Null and empty qualifiers are skipped, so the position of a qualifier is counted
    // among those that have text.
    std::u16string tableName(const WCHAR* tableName, WCHAR* const* tableQualifiers, uint32_t count) const
    {
        if (!HasText(tableName)) Refuse(DbErr_InvalidArgument, u"A table of the query has no name.");
        std::vector<std::u16string> qualifiers;
        for (uint32_t i = 0; tableQualifiers && i < count; ++i) {
            if (HasText(tableQualifiers[i])) qualifiers.push_back(QuoteIdentifier(d_, tableQualifiers[i]));
        }
        std::u16string name = QuoteIdentifier(d_, tableName);
        if (qualifiers.empty()) return name;
        // Outermost first: with two qualifiers the first is the catalog.
        if (d_.catalogLocation == 2 && qualifiers.size() >= 2) {
            // Handles dialects that write the catalog last. With '.' and '@' as separators, the
            // qualifiers c, s and the table t become s.t@c, each part quoted.
            std::u16string catalog = qualifiers.front();
            std::u16string text;
            for (size_t i = 1; i < qualifiers.size(); ++i) text += qualifiers[i] + d_.schemaSeparator;
            return text + name + d_.catalogSeparator + catalog;
        }
        std::u16string text;
        for (size_t i = 0; i < qualifiers.size(); ++i) {
            // The first qualifier is a catalog only if another follows it. A single qualifier is
            // taken as a schema and gets the schema separator.
            const bool catalog = qualifiers.size() >= 2 && i == 0;
            text += qualifiers[i] + (catalog ? d_.catalogSeparator : d_.schemaSeparator);
        }
        return text + name;
    }

    // The definition's own record for a table: the same record, or the one
    // with the same non-empty alias; null when there is none.
    const DbTableInfo* findTable(const DbTableInfo* table) const
    {
        // The same record is looked for in a pass of its own, so an exact match wins over an
        // earlier table that merely has an equal alias. `table` must not be null; the callers test
        // it first.
        for (uint32_t i = 0; def_.tables && i < def_.nTables; ++i) {
            if (def_.tables[i] == table) return table;
        }
        // Without an alias a table can be found by its record alone. Equal table names are not
        // enough, since a query may use one table twice.
        if (!HasText(table->alias)) return nullptr;
        for (uint32_t i = 0; def_.tables && i < def_.nTables; ++i) {
            const DbTableInfo* candidate = def_.tables[i];
            if (candidate->alias && std::u16string_view(candidate->alias) == table->alias) return candidate;
        }
        return nullptr;
    }

    // Null means that the field names no table, and its column is then written without a
    // qualifier. A table that is named but not found is refused, because the server could not
    // resolve the column.
    const DbTableInfo* resolve(const DbFieldInfo& field) const
    {
        if (!field.table) return nullptr;
        if (const DbTableInfo* table = findTable(field.table)) return table;
        Refuse(DbErr_InvalidArgument, u"The field '" + Text(field.name) + u"' names a table that is not part of the query.");
    }

    // Once FROM gives a table an alias, SQL knows it by that alias only, so the full name is used
    // just for tables without one. This must agree with what tableItem() writes.
    std::u16string tableReference(const DbTableInfo& table) const
    {
        return HasText(table.alias) ? QuoteIdentifier(d_, table.alias) : tableName(table);
    }

    // Writes a field without its summary. topN() compares these texts to find its group field, so
    // the same field must give the same text each time.
    std::u16string column(const DbFieldInfo& field) const
    {
        if (field.fieldKind == DbFieldKind_Expression) {
            if (!HasText(field.expression)) Refuse(DbErr_InvalidArgument, u"An expression field has no text.");
            // The check comes before the text is used. The parentheses then keep the expression's
            // operators together: a + b compared with 3 becomes (a + b) = 3.
            CheckExpression(d_, field.expression);
            return u"(" + Text(field.expression) + u")";
        }
        const DbTableInfo* table = resolve(field);
        std::u16string name = QuoteIdentifier(d_, field.name);
        return table ? tableReference(*table) + u"." + name : name;
    }

    // Puts the aggregate around the column text, so an expression field keeps its own parentheses,
    // as in SUM((a + b)). Operation None leaves the column bare.
    std::u16string summarised(const DbFieldInfo& field, uint32_t operation) const
    {
        const std::u16string text = column(field);
        switch (operation) {
        case DbSummaryOp_None: return text;
        case DbSummaryOp_Sum: return u"SUM(" + text + u")";
        case DbSummaryOp_Count: return u"COUNT(" + text + u")";
        case DbSummaryOp_DistinctCount: return u"COUNT(DISTINCT " + text + u")";
        case DbSummaryOp_Average: return u"AVG(" + text + u")";
        case DbSummaryOp_Minimum: return u"MIN(" + text + u")";
        case DbSummaryOp_Maximum: return u"MAX(" + text + u")";
        default: Refuse(DbErr_NotSupported, u"Summary operation " + Number(operation) + u" is not known.");
        }
    }

    // Returns a reference, so callers need no null test of their own. `what` opens the message, as
    // in "A sort item has no field."
    static const DbFieldInfo& require(const DbFieldInfo* field, const char16_t* what)
    {
        if (!field) Refuse(DbErr_InvalidArgument, std::u16string(what) + u" has no field.");
        return *field;
    }

    // ---- clauses

    std::u16string selectList() const
    {
        std::u16string list;
        for (uint32_t i = 0; def_.requiredFields && i < def_.nRequiredFields; ++i) {
            const DbFieldInfo& field = require(def_.requiredFields[i], u"A required field");
            if (!list.empty()) list += u", ";
            // An expression field is written as it stands, without a summary operation. Its name
            // becomes the column alias, which orderByClause() relies on.
            if (field.fieldKind == DbFieldKind_Expression) {
                list += column(field);
                if (HasText(field.name)) list += u" AS " + QuoteIdentifier(d_, field.name);
            } else {
                list += summarised(field, field.summaryOperation);
            }
        }
        // A query without required fields asks for all columns rather than leaving the select list
        // empty.
        if (list.empty()) list = u"*";
        return list;
    }

    // Writes the join tree first and then adds each table it did not use, separated by commas.
    // `used` holds the definition's own records, so the search below can compare pointers.
    std::u16string fromClause() const
    {
        std::vector<const DbTableInfo*> used;
        std::u16string from;
        if (def_.joinTree && def_.joinTree->nodeKind != DbJoinNodeKind_Empty) from = joined(def_.joinTree, used, 0);
        for (uint32_t i = 0; def_.tables && i < def_.nTables; ++i) {
            const DbTableInfo* table = def_.tables[i];
            if (std::find(used.begin(), used.end(), table) != used.end()) continue;
            if (!from.empty()) from += u", ";
            from += tableItem(*table);
        }
        // A query of expressions alone has no table. Oracle and DB2 get their one-row dummy table
        // here; for the other families the text stays empty.
        if (from.empty()) {
            if (d_.family == Family::Oracle) return u"DUAL";
            if (d_.family == Family::DB2) return u"SYSIBM.SYSDUMMY1";
        }
        return from;
    }

    std::u16string tableItem(const DbTableInfo& table) const
    {
        std::u16string item = tableName(table);
        // The alias follows the name without the word AS, which Oracle does not accept for tables.
        if (HasText(table.alias)) item += u" " + QuoteIdentifier(d_, table.alias);
        return item;
    }

    // Returns the definition's record rather than the tree's, which may be a separate one with the
    // same alias. Without this a joined table would be missed in `used` and written again after a
    // comma.
    const DbTableInfo* leafTable(const DbTableInfo* table) const
    {
        if (!table) Refuse(DbErr_InvalidArgument, u"A table leaf of the join tree has no table.");
        if (const DbTableInfo* own = findTable(table)) return own;
        Refuse(DbErr_InvalidArgument, u"The join tree names a table that is not part of the query.");
    }

    // Writes a subtree and adds its tables to `used`, the left side before the right. The list is
    // shared by the whole recursion, so a table repeated in distant branches is found too.
    std::u16string joined(const DbJoinTree* node, std::vector<const DbTableInfo*>& used, int depth) const
    {
        if (!node) Refuse(DbErr_InvalidArgument, u"A join node lacks one of its sides.");
        if (depth > MAX_DEPTH) Refuse(DbErr_NotSupported, u"The join tree nests too deeply.");
        if (node->nodeKind == DbJoinNodeKind_Table) {
            const DbTableInfo* table = leafTable(node->table);
            if (std::find(used.begin(), used.end(), table) != used.end())
                Refuse(DbErr_InvalidArgument, u"The join tree names the same table twice.");
            used.push_back(table);
            return tableItem(*table);
        }
        if (node->nodeKind != DbJoinNodeKind_Operator)
            Refuse(DbErr_InvalidArgument, u"A join node is neither a table nor a join.");
        // A nested join is put in parentheses to keep the tree's shape: (a INNER JOIN b ON ...)
        // LEFT OUTER JOIN c ON .... joined() refuses a null child, so the child's kind is read
        // only after that call.
        auto side = [&](const DbJoinTree* child) {
            std::u16string text = joined(child, used, depth + 1);
            return child->nodeKind == DbJoinNodeKind_Operator ? u"(" + text + u")" : text;
        };
        const std::u16string left = side(node->left);
        const std::u16string right = side(node->right);
        const char16_t* keyword = nullptr;
        switch (node->operatorType) {
        case DbJoinOp_Inner: keyword = u" INNER JOIN "; break;
        case DbJoinOp_LeftOuter: keyword = u" LEFT OUTER JOIN "; break;
        case DbJoinOp_RightOuter: keyword = u" RIGHT OUTER JOIN "; break;
        case DbJoinOp_FullOuter:
            if (d_.family == Family::Access) Refuse(DbErr_NotSupported, u"Access has no full outer join.");
            keyword = u" FULL OUTER JOIN ";
            break;
        case DbJoinOp_Cross:
            // A cross join returns before the link test because SQL gives it no ON clause. Every
            // other join must have a link condition.
            return left + u" CROSS JOIN " + right;
        default: Refuse(DbErr_NotSupported, u"Join operator " + Number(node->operatorType) + u" is not known.");
        }
        if (!node->linkTree) Refuse(DbErr_InvalidArgument, u"A join has no link condition.");
        return left + keyword + right + u" ON " + link(node->linkTree, 0);
    }

    // Writes one side of a link comparison. A field reference becomes a column and goes through
    // resolve(), so it can only name a table of the query; other values are written as literals.
    std::u16string linkValue(const DbLinkTree* node) const
    {
        if (!node) Refuse(DbErr_InvalidArgument, u"A link comparison lacks one of its sides.");
        if (node->nodeKind != DbLinkNodeKind_Value || !node->value)
            Refuse(DbErr_InvalidArgument, u"A link comparison compares something that is not a value.");
        if (node->value->valueKind == DbValueKind_FieldReference) {
            const auto* field = static_cast<const DbFieldInfo*>(node->value->payload);
            return column(require(field, u"A link value"));
        }
        return ValueLiteral(d_, node->value);
    }

    // Writes a link condition, whose root must be an operator; a bare value or a missing node is
    // refused. The recursion follows AND and OR only, since the sides of a comparison must be
    // values.
    std::u16string link(const DbLinkTree* node, int depth) const
    {
        if (depth > MAX_DEPTH) Refuse(DbErr_NotSupported, u"The link tree nests too deeply.");
        if (!node || node->nodeKind != DbLinkNodeKind_Operator)
            Refuse(DbErr_InvalidArgument, u"A link condition is not an operator node.");
        const char16_t* op = nullptr;
        switch (node->operatorType) {
        case DbLinkOp_And:
        case DbLinkOp_Or:
            // Each AND and OR gets its own parentheses, so the text keeps the tree's grouping
            // whatever the precedence: (a.x = b.x AND (a.y = b.y OR a.z = b.z)).
            return u"(" + link(node->left, depth + 1) + (node->operatorType == DbLinkOp_And ? u" AND " : u" OR ") +
                   link(node->right, depth + 1) + u")";
        case DbLinkOp_Equal: op = u" = "; break;
        case DbLinkOp_NotEqual: op = u" <> "; break;
        case DbLinkOp_Less: op = u" < "; break;
        case DbLinkOp_LessOrEqual: op = u" <= "; break;
        case DbLinkOp_Greater: op = u" > "; break;
        case DbLinkOp_GreaterOrEqual: op = u" >= "; break;
        default: Refuse(DbErr_NotSupported, u"Link operator " + Number(node->operatorType) + u" is not known.");
        }
        return linkValue(node->left) + op + linkValue(node->right);
    }

    // Joins the record selection with one EXISTS term per top-N rule. An empty text means that
    // nothing restricts the rows.
    std::u16string whereClause() const
    {
        std::vector<std::u16string> terms;
        if (def_.recordSelection) {
            if (auto text = condition(def_.recordSelection, false, 0)) terms.push_back(*text);
        }
        // topNInfos is touched only after hasTopNInfos() has said that the definition has it;
        // hostTexts() keeps the same order.
        for (uint32_t i = 0; def_.hasTopNInfos() && def_.topNInfos && i < def_.nTopNInfos; ++i) {
            if (auto text = topN(def_.topNInfos[i])) terms.push_back(*text);
        }
        std::u16string where;
        for (const auto& term : terms) where += (where.empty() ? u"" : u" AND ") + term;
        if (terms.size() > 1) {
            where.clear();
            // With several terms the text is built again with each in parentheses. Otherwise a
            // selection such as a = 1 OR b = 2 would bind its last part to the AND that follows. A
            // single term stays bare.
            for (const auto& term : terms) where += (where.empty() ? u"(" : u" AND (") + term + u")";
        }
        return where;
    }

    // The one source of the group order for both GROUP BY and topN(), which takes the fields
    // before its own as the enclosing groups. The pointers refer to the definition's fields.
    std::vector<const DbFieldInfo*> groupFieldList() const
    {
        std::vector<const DbFieldInfo*> fields;
        for (uint32_t i = 0; def_.groupFields && i < def_.nGroupFields; ++i) {
            const DbGroupField* item = def_.groupFields[i];
            fields.push_back(&require(item ? item->field : nullptr, u"A group item"));
        }
        return fields;
    }

    std::u16string groupByClause() const
    {
        std::u16string text;
        for (const DbFieldInfo* field : groupFieldList()) text += (text.empty() ? u"" : u", ") + column(*field);
        return text;
    }

    std::u16string orderByClause() const
    {
        std::u16string text;
        for (uint32_t i = 0; def_.sortFields && i < def_.nSortFields; ++i) {
            const DbSortField* item = def_.sortFields[i];
            const DbFieldInfo& field = require(item ? item->field : nullptr, u"A sort item");
            if (!text.empty()) text += u", ";
            // A named expression is sorted by the alias that selectList() gives it. Any other
            // field repeats its select text, including the aggregate, such as SUM(x).
            text += field.fieldKind == DbFieldKind_Expression && HasText(field.name)
                        ? QuoteIdentifier(d_, field.name)
                        : summarised(field, field.summaryOperation);
            if (!item->ascending) text += u" DESC";
        }
        return text;
    }

    // Every name and expression text of the host's definition, lower case.
    std::vector<std::u16string> hostTexts() const
    {
        std::vector<std::u16string> texts;
        auto add = [&texts](const WCHAR* text) {
            if (!HasText(text)) return;
            std::u16string lower(text);
            for (char16_t& c : lower) c = TamLib500::ToLowerChar(c);
            texts.push_back(std::move(lower));
        };
        auto addField = [&add](const DbFieldInfo* field) {
            if (!field) return;
            add(field->name);
            add(field->expression);
        };
        for (uint32_t i = 0; def_.tables && i < def_.nTables; ++i) {
            if (!def_.tables[i]) continue;
            add(def_.tables[i]->name);
            add(def_.tables[i]->alias);
        }
        for (uint32_t i = 0; def_.requiredFields && i < def_.nRequiredFields; ++i) addField(def_.requiredFields[i]);
        for (uint32_t i = 0; def_.sortFields && i < def_.nSortFields; ++i)
            if (def_.sortFields[i]) addField(def_.sortFields[i]->field);
        for (uint32_t i = 0; def_.groupFields && i < def_.nGroupFields; ++i)
            if (def_.groupFields[i]) addField(def_.groupFields[i]->field);
        for (uint32_t i = 0; def_.hasTopNInfos() && def_.topNInfos && i < def_.nTopNInfos; ++i) {
            if (!def_.topNInfos[i]) continue;
            addField(def_.topNInfos[i]->groupField);
            addField(def_.topNInfos[i]->summaryField);
        }
        // Walks both selection trees with a list of its own instead of recursion, so their depth
        // costs no stack. The order of visits does not matter, as the texts are only searched.
        std::vector<const DbSelectionNode*> pending{def_.recordSelection, def_.groupSelection};
        while (!pending.empty()) {
            const DbSelectionNode* node = pending.back();
            pending.pop_back();
            if (!node) continue;
            if (node->kind == DbSelectionNodeKind_Leaf && node->leaf) addField(node->leaf->field);
            for (uint32_t i = 0; node->children && i < node->nChildren; ++i) pending.push_back(node->children[i]);
        }
        return texts;
    }

    // "qb_", else "qb1_", "qb2_"...: the first prefix that no host name or
    // expression contains, so that the names of a top-N subquery can neither
    // capture nor be captured by the host's tables and columns.
    std::u16string helperPrefix() const
    {
        // The loop ends because a finite set of texts can contain only finitely many of the
        // prefixes. If a column is called qb_id, the first prefix is taken and "qb1_" is tried
        // next.
        const std::vector<std::u16string> texts = hostTexts();
        for (int64_t n = 0;; ++n) {
            const std::u16string prefix = u"qb" + (n ? Number(n) : std::u16string()) + u"_";
            if (std::none_of(texts.begin(), texts.end(),
                             [&](const std::u16string& text) { return text.find(prefix) != std::u16string::npos; }))
                return prefix;
        }
    }

    // The groups of the rule's group field, within the groups above it, that
    // rank within numToDo by their summary.
    std::optional<std::u16string> topN(const DbTopNInfo* rule) const
    {
        // A missing rule or a negative count adds no condition. Zero is a real count: ranks start
        // at 1, so "r <= 0" keeps no group.
        if (!rule || rule->numToDo < 0) return std::nullopt;
        // Folding the other groups into one row would change the type and
        // the grouping of the group column; refused rather than dropped.
        if (rule->includeOthers)
            Refuse(DbErr_NotSupported,
                   u"A top-N rule that folds the remaining groups into an \"Others\" group is not supported.");
        if (d_.family == Family::Access || d_.family == Family::Sybase)
            Refuse(DbErr_NotSupported, u"Top-N rules need window functions, which this data source lacks.");
        const DbFieldInfo& group = require(rule->groupField, u"A top-N rule");
        const DbFieldInfo& summary = require(rule->summaryField, u"A top-N rule");
        // Ranking needs an aggregate because the subquery has one row per group. A summary field
        // without an operation is summed.
        const uint32_t operation = summary.summaryOperation ? summary.summaryOperation : DbSummaryOp_Sum;

        std::vector<std::u16string> parents;
        for (const DbFieldInfo* field : groupFieldList()) {
            const std::u16string text = column(*field);
            // Collects the group fields before the rule's own. Grouping by country, region and
            // city with a rule on city gives country and region as parents; a field that is not
            // among the groups gets them all.
            if (text == column(group)) break;
            parents.push_back(text);
        }
        const std::u16string prefix = helperPrefix();
        const std::u16string ranked = prefix + u"ranked";
        std::u16string keys, partition, match;
        // Each parent is used three times: selected under a helper name, put into PARTITION BY so
        // that ranking starts anew within it, and compared with the outer row. Leaving out the
        // last would let a city ranked in one country pass in another.
        for (size_t i = 0; i < parents.size(); ++i) {
            const std::u16string name = prefix + u"p" + Number(static_cast<int64_t>(i));
            keys += parents[i] + u" AS " + name + u", ";
            partition += (partition.empty() ? u"PARTITION BY " : u", ") + parents[i];
            match += u" AND " + NullSafeEqual(d_, ranked + u"." + name, parents[i]);
        }
        const std::u16string groupText = column(group);
        // The first ranks go to the largest summaries for a top-N rule and to the smallest for a
        // bottom-N rule.
        const std::u16string direction = rule->doTopN ? u" DESC" : u" ASC";
        const std::u16string order = summarised(summary, operation) + direction;
        // RANK gives ties one number: sums 50, 40, 40, 30 rank 1, 2, 2, 4, so a count of 2 keeps
        // three groups. ROW_NUMBER numbers them 1 to 4 and keeps two; the group column is added to
        // its order so that ties are settled the same way each time.
        const std::u16string rank = rule->includeTies ? u"RANK() OVER (" + partition + (partition.empty() ? u"" : u" ") +
                                                            u"ORDER BY " + order + u")"
                                                      : u"ROW_NUMBER() OVER (" + partition +
                                                            (partition.empty() ? u"" : u" ") + u"ORDER BY " + order +
                                                            u", " + groupText + u")";
        std::u16string inner =
            u"SELECT " + keys + groupText + u" AS " + prefix + u"g, " + rank + u" AS " + prefix + u"r FROM " + fromClause();
        // Ranks are computed over the rows the report selects. condition() is called rather than
        // whereClause(), which would come back to topN() without end and also make one rule depend
        // on another.
        if (def_.recordSelection) {
            if (auto where = condition(def_.recordSelection, false, 0)) inner += u" WHERE " + *where;
        }
        std::u16string groupBy;
        for (const auto& parent : parents) groupBy += parent + u", ";
        inner += u" GROUP BY " + groupBy + groupText;
        // Outside the inner SELECT the derived table offers only helper names, so groupText and
        // the parents' columns refer to the outer query's row. The comparisons are null-safe
        // because a plain "=" would drop a group whose key is NULL.
        return u"EXISTS (SELECT 1 FROM (" + inner + u") " + ranked + u" WHERE " + ranked + u"." + prefix +
               u"r <= " + Number(rule->numToDo) + u" AND " + NullSafeEqual(d_, ranked + u"." + prefix + u"g", groupText) +
               match + u")";
    }

    // Changes texts that are already complete, so it must be called once and after all other
    // clauses. A count of 0 is valid and is what a describe passes.
    void limit(QueryTexts& out, uint32_t count) const
    {
        const std::u16string n = Number(count);
        switch (LimitStyleOf(d_.family)) {
        case LimitStyle::Limit: out.seventh = u"LIMIT " + n; break;
        case LimitStyle::FetchFirst: out.seventh = u"FETCH FIRST " + n + u" ROWS ONLY"; break;
        case LimitStyle::Top: out.select = u"TOP " + n + u" " + out.select; break;
        case LimitStyle::First: out.select = u"FIRST " + n + u" " + out.select; break;
        case LimitStyle::RowNum: {
            std::u16string inner = u"SELECT " + out.select;
            if (!out.from.empty()) inner += u" FROM " + out.from;
            if (!out.where.empty()) inner += u" WHERE " + out.where;
            if (!out.groupBy.empty()) inner += u" GROUP BY " + out.groupBy;
            if (!out.having.empty()) inner += u" HAVING " + out.having;
            if (!out.orderBy.empty()) inner += u" ORDER BY " + out.orderBy;
            // Oracle numbers rows before it sorts them, so ROWNUM beside ORDER BY would cut an
            // arbitrary set. The sorted query goes inside and the limit outside. This style fills
            // `statement` as well as the separate clauses.
            out.statement = u"SELECT * FROM (" + inner + u") WHERE ROWNUM <= " + n;
            break;
        }
        }
    }

    // ---- selections

    const DbValue* parameterValue(const DbValue& reference) const
    {
        const auto* parameter = static_cast<const DbParameterInfo*>(reference.payload);
        if (!parameter || !HasText(parameter->name)) Refuse(DbErr_InvalidArgument, u"A parameter reference has no name.");
        // Names are matched without regard to case, and the first match wins. parameterValues runs
        // parallel to parameters; null is returned when there are no values, while an unknown name
        // is refused.
        for (uint32_t i = 0; def_.parameters && i < def_.nParameters; ++i) {
            const DbParameterInfo* candidate = def_.parameters[i];
            if (candidate && candidate->name && TamLib500::EqualsNoCase(candidate->name, parameter->name))
                return def_.parameterValues ? def_.parameterValues[i] : nullptr;
        }
        Refuse(DbErr_InvalidArgument, u"The parameter '" + Text(parameter->name) + u"' is not a parameter of the query.");
    }

    // A value compared with: a literal, a column or a parameter's value.
    std::u16string operand(const DbValue* value) const
    {
        if (value && value->valueKind == DbValueKind_FieldReference)
            return column(require(static_cast<const DbFieldInfo*>(value->payload), u"A field reference"));
        if (value && value->valueKind == DbValueKind_ParameterReference) return ValueLiteral(d_, parameterValue(*value));
        return ValueLiteral(d_, value);
    }

    // Replaces a parameter reference by its value, so that tests for null, lists and types see
    // what will be compared. The reference is followed one step only.
    const DbValue* effective(const DbValue* value) const
    {
        return value && value->valueKind == DbValueKind_ParameterReference ? parameterValue(*value) : value;
    }

    // Builds the pattern of 'starts with', in which the host's text must match literally. With '!'
    // as escape character, 50%! becomes '50!%!!%' ESCAPE '!'. Access gets brackets instead: 50%
    // becomes '50[%]%'.
    std::u16string escapedPattern(const DbValue* value) const
    {
        const DbValue* text = effective(value);
        if (!text || text->valueKind != DbValueKind_Single || !IsText(text->valueType))
            Refuse(DbErr_InvalidArgument, u"'starts with' compares with a text.");
        std::u16string pattern;
        for (const WCHAR* p = static_cast<const WCHAR*>(text->payload); p && *p; ++p) {
            if (d_.family == Family::Access && (*p == u'%' || *p == u'_' || *p == u'[')) {
                pattern += u'[';
                pattern += *p;
                pattern += u']';
                continue;
            }
            // The escape character is escaped too; otherwise a '!' in the text would take the
            // character after it.
            if (d_.family != Family::Access && (*p == u'%' || *p == u'_' || *p == u'!')) pattern += u'!';
            pattern += *p;
        }
        // Added after the loop and left unescaped, so it is the pattern's only live wildcard.
        pattern += u'%';
        return TextLiteral(d_, pattern) + (d_.family == Family::Access ? u"" : u" ESCAPE '!'");
    }

    static bool IsText(uint32_t type) { return type == stringValue || type == memoValue; }

    // Writes one leaf for WHERE or HAVING; `summaries` decides whether the left side is the column
    // or its aggregate. Values are tested through `value` but mostly written from leaf.value,
    // which operand() resolves again.
    std::u16string comparison(const DbSelectionLeaf& leaf, bool summaries) const
    {
        const DbFieldInfo& field = require(leaf.field, u"A selection leaf");
        const std::u16string lhs = summaries ? summarised(field, field.summaryOperation) : column(field);
        const bool negated = (leaf.comparison & DbSelectionOp_Not) != 0;
        const uint32_t base = leaf.comparison & DB_SELECTION_OP_BASE_MASK;
        // Bits outside the base operator and the Not flag are refused, as are zero and anything
        // above IsNull, which must therefore stay the highest operator code.
        if ((leaf.comparison & ~(DbSelectionOp_Not | DB_SELECTION_OP_BASE_MASK)) != 0 || base == 0 ||
            base > DbSelectionOp_IsNull)
            Refuse(DbErr_NotSupported, u"Comparison operator " + Number(leaf.comparison) + u" is not known.");
        const DbValue* value = effective(leaf.value);
        const bool noValue = !value || value->isNull();
        // Negates by wrapping the text. In SQL a comparison with a NULL field is neither true nor
        // false, so such a row is selected by neither the condition nor its NOT.
        auto negate = [&](const std::u16string& text) { return negated ? u"NOT (" + text + u")" : text; };

        switch (base) {
        case DbSelectionOp_IsNull: return lhs + (negated ? u" IS NOT NULL" : u" IS NULL");
        case DbSelectionOp_Equal:
            // "= NULL" is true for no row in SQL, so equality with a missing or null value,
            // including a parameter without one, becomes IS NULL.
            if (noValue) return lhs + (negated ? u" IS NOT NULL" : u" IS NULL");
            return lhs + (negated ? u" <> " : u" = ") + operand(leaf.value);
        case DbSelectionOp_Less:
        case DbSelectionOp_LessOrEqual:
        case DbSelectionOp_Greater:
        case DbSelectionOp_GreaterOrEqual: {
            if (noValue) Refuse(DbErr_InvalidArgument, u"An ordering comparison has no value to compare with.");
            static const char16_t* OPS[] = {u" < ", u" <= ", u" > ", u" >= "};
            // The index relies on the four ordering operators having consecutive codes in the
            // order of OPS.
            return negate(lhs + OPS[base - DbSelectionOp_Less] + operand(leaf.value));
        }
        case DbSelectionOp_Like:
            if (noValue) Refuse(DbErr_InvalidArgument, u"'like' has no pattern.");
            // The pattern is passed on as the host wrote it, so its wildcards stay active, unlike
            // those in the text of 'starts with'.
            return lhs + (negated ? u" NOT LIKE " : u" LIKE ") + operand(leaf.value);
        case DbSelectionOp_StartsWith:
            return lhs + (negated ? u" NOT LIKE " : u" LIKE ") + escapedPattern(leaf.value);
        case DbSelectionOp_InList: {
            if (!value || value->valueKind != DbValueKind_List)
                Refuse(DbErr_InvalidArgument, u"'in list' compares with a list of values.");
            const auto* list = static_cast<const DbValueList*>(value->payload);
            // An empty IN () is a syntax error on many servers, so a constant condition takes its
            // place: nothing is in an empty list, and everything is outside it.
            if (!list || list->count == 0 || !list->values) return negated ? u"1 = 1" : u"1 = 0";
            std::u16string items;
            for (uint32_t i = 0; i < list->count; ++i) items += (i ? u", " : u"") + operand(list->values[i]);
            return lhs + (negated ? u" NOT IN (" : u" IN (") + items + u")";
        }
        case DbSelectionOp_Between: {
            const auto [range, hasStart, hasEnd] = CheckedRange(value);
            // SQL's BETWEEN includes both ends, so it fits only a range that has both and includes
            // both. Others are written as comparisons: from 1 inclusive to 5 exclusive gives (x >=
            // 1 AND x < 5).
            if (hasStart && hasEnd && range->includeStart && range->includeEnd)
                return lhs + (negated ? u" NOT BETWEEN " : u" BETWEEN ") + operand(range->startValue) + u" AND " +
                       operand(range->endValue);
            std::u16string text;
            if (hasStart) text = lhs + (range->includeStart ? u" >= " : u" > ") + operand(range->startValue);
            if (hasEnd)
                text += (text.empty() ? u"" : u" AND ") + lhs + (range->includeEnd ? u" <= " : u" < ") +
                        operand(range->endValue);
            // The parentheses stay even around a single comparison, so the text can be placed
            // beside any other term.
            return negated ? u"NOT (" + text + u")" : u"(" + text + u")";
        }
        }
        Refuse(DbErr_NotSupported, u"Comparison operator " + Number(leaf.comparison) + u" is not known.");
    }

    // The condition of a tree; nothing when it selects every record.
    std::optional<std::u16string> condition(const DbSelectionNode* node, bool summaries, int depth) const
    {
        // Each level of the tree is one call, and the refusal comes before the node's children are
        // visited.
        if (depth > MAX_DEPTH) Refuse(DbErr_NotSupported, u"The selection nests too deeply.");
        if (!node) return std::nullopt;
        switch (node->kind) {
        case DbSelectionNodeKind_Empty:
        case DbSelectionNodeKind_None: return std::nullopt;
        case DbSelectionNodeKind_Leaf:
            if (!node->leaf) Refuse(DbErr_InvalidArgument, u"A comparison node has no leaf.");
            return comparison(*node->leaf, summaries);
        case DbSelectionNodeKind_And:
        case DbSelectionNodeKind_Or: {
            const bool isAnd = node->kind == DbSelectionNodeKind_And;
            std::vector<std::u16string> parts;
            for (uint32_t i = 0; node->children && i < node->nChildren; ++i) {
                auto part = condition(node->children[i], summaries, depth + 1);
                if (!part) {
                    // A child that selects everything changes nothing in an AND and is skipped. In
                    // an OR it decides the result, so the children after it are not looked at.
                    if (isAnd) continue;
                    return std::nullopt;  // one child selecting everything
                }
                parts.push_back(*part);
            }
            // An AND left without parts restricts nothing. An OR gets here only when it has no
            // children, and a choice among none is false, hence "1 = 0".
            if (parts.empty()) return isAnd ? std::nullopt : std::optional<std::u16string>(u"1 = 0");
            if (parts.size() == 1) return parts[0];
            std::u16string text;
            // Every part gets parentheses, so mixed trees keep their grouping: (a = 1) AND ((b =
            // 2) OR (c = 3)).
            for (const auto& part : parts) text += (text.empty() ? u"(" : (isAnd ? u" AND (" : u" OR (")) + part + u")";
            return text;
        }
        default: Refuse(DbErr_NotSupported, u"Selection node kind " + Number(node->kind) + u" is not known.");
        }
    }

    // ---- stored procedures

    std::u16string procedureCall(const DbTableInfo& table) const
    {
        std::u16string name = Text(table.name);
        // Removes a "Proc(...)" wrapper in any letter case. The wrapper takes six characters, so
        // the length test demands at least one inside: Proc(Sales) has 11, and five are taken from
        // position 5, giving Sales.
        if (name.size() > 6 && TamLib500::EqualsNoCase(std::u16string_view(name).substr(0, 5), u"Proc(") &&
            name.back() == u')')
            name = name.substr(5, name.size() - 6);
        const std::u16string callee = tableName(name.c_str(), table.qualifiers, table.nQualifiers);

        std::u16string arguments;
        for (uint32_t i = 0; def_.parameters && i < def_.nParameters; ++i) {
            const DbParameterInfo* parameter = def_.parameters[i];
            // A return value is no argument of the call and is skipped. The index still advances,
            // which keeps parameters and parameterValues in step.
            if (!parameter || parameter->direction == DbParameterDirection_ReturnValue) continue;
            const DbValue* value = def_.parameterValues ? def_.parameterValues[i] : nullptr;
            const bool input = parameter->direction == DbParameterDirection_Input ||
                               parameter->direction == DbParameterDirection_InputOutput;
            // PostgreSQL finds a function by its input arguments alone: an
            // output passed as NULL names a function that does not exist.
            if (!input && d_.family == Family::PostgreSQL) continue;
            if (!arguments.empty()) arguments += u", ";
            // Elsewhere an output parameter holds its place with NULL, so that the arguments after
            // it keep their positions.
            arguments += input ? ValueLiteral(d_, value) : u"NULL";
        }
        // The call form depends on the server. PostgreSQL reads the function as a table, the EXEC
        // forms take arguments without parentheses, and the default is the ODBC call escape, which
        // the driver translates.
        switch (d_.family) {
        case Family::SQLite: Refuse(DbErr_NotSupported, u"SQLite has no stored procedures.");
        case Family::PostgreSQL: return u"SELECT * FROM " + callee + u"(" + arguments + u")";
        case Family::SQLServer:
        case Family::Sybase: return u"EXEC " + callee + (arguments.empty() ? u"" : u" " + arguments);
        case Family::Access: return u"EXECUTE " + callee + (arguments.empty() ? u"" : u" " + arguments);
        default: return u"{CALL " + callee + u"(" + arguments + u")}";
        }
    }

    const Dialect& d_;
    // Like the dialect, the definition is only referred to, so both must outlive the writer.
    const DbQueryDefinition& def_;
};

}  // namespace

// The caller gets either separate clauses or a complete `statement`: procedure calls fill only the
// latter, and an Oracle row limit fills both. A definition that cannot be written ends in
// Refuse().
QueryTexts GenerateQuery(const Dialect& dialect, const DbQueryDefinition& definition, const DbQueryOptions* options)
{
    return Writer(dialect, definition).write(options);
}

}  // namespace qb
