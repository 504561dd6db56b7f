// Builders of query definitions and the road to the query-builder module
// through the driver's loader, shared by the query-builder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/querybuilderdll.h"
#include "support/settings.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbrecordbuild.h"
#include "vxdb_shared/dbrecords.h"

namespace qbtest {

using TamLib500::SWCharString;

// Builds query definitions by hand, passes them to the query-builder module and returns what it
// generates as text. The free functions allocate tables, fields, values, selection nodes and join
// nodes, which link to one another by raw pointers; Query hangs them on a definition it owns.
// Generate, Filter and Literal then call the module through the one shared Loader, free what it
// hands back and pack code, text and messages into a Result. A table has to be made before the
// fields and joins that point to it.
inline WCHAR* Dup(const std::u16string& text)
{
    return duplicateWideString(text.c_str());
}

// Qualifiers are kept both one by one and joined: {"main", "x"} with the name "t" gives the
// qualified name "main.x.t", without quotes. An empty alias leaves the alias field at its default.
inline DbTableInfo* NewTable(const std::u16string& name, const std::u16string& alias = u"",
                             std::initializer_list<std::u16string> qualifiers = {})
{
    auto* table = new DbTableInfo;
    table->name = Dup(name);
    std::u16string qualified;
    for (const auto& q : qualifiers) {
        AppendRecordItem(table->qualifiers, table->nQualifiers, Dup(q));
        qualified += q + u".";
    }
    table->qualifiedName = Dup(qualified + name);
    if (!alias.empty()) table->alias = Dup(alias);
    return table;
}

// Stores the table pointer itself, so a field and the definition's table list refer to the same
// record.
inline DbFieldInfo* NewField(DbTableInfo* table, const std::u16string& name, uint32_t summary = DbSummaryOp_None)
{
    auto* field = new DbFieldInfo;
    field->table = table;
    field->name = Dup(name);
    field->summaryOperation = summary;
    return field;
}

// No table is set; the kind marks the field as an expression, and its text goes in as given.
inline DbFieldInfo* NewExpression(const std::u16string& name, const std::u16string& expression)
{
    auto* field = new DbFieldInfo;
    field->fieldKind = DbFieldKind_Expression;
    field->name = Dup(name);
    field->expression = Dup(expression);
    return field;
}

// ---- values

inline DbValue* Int(int32_t v) { return new DbValue(int32sValue, &v, 1); }
inline DbValue* Int64(int64_t v) { return new DbValue(int64sValue, &v, 1); }
inline DbValue* Dbl(double v) { return new DbValue(numberValue, &v, 1); }
// The amount counts ten-thousandths: 105000 stands for 10.50.
inline DbValue* Cur(int64_t tenThousandths) { return new DbValue(currencyValue, &tenThousandths, 1); }
// The flag is widened to 16 bits before its address is passed; the address of a bool would offer a
// single byte.
inline DbValue* Bool(bool v)
{
    uint16_t flag = v ? 1 : 0;
    return new DbValue(booleanValue, &flag, 1);
}
inline DbValue* Str(const std::u16string& v) { return new DbValue(stringValue, const_cast<char16_t*>(v.c_str()), 1); }
// The day goes in as a Julian day number, and -1 in second place marks that there is no time of
// day.
inline DbValue* Date(int y, int m, int d)
{
    DbDateTime t{JulianDayFromDate(static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)), -1, 0};
    return new DbValue(dateValue, &t, 1);
}
// The time is in seconds since midnight: 11:30:00 gives 41400. Nothing checks the ranges of the
// parts.
inline DbValue* Stamp(int y, int mo, int d, int h, int mi, int s)
{
    DbDateTime t{JulianDayFromDate(static_cast<int16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d)),
                 h * 3600 + mi * 60 + s, 0};
    return new DbValue(datetimeValue, &t, 1);
}
// The reverse of Date: -1 stands for the missing day, and 13:30:00 gives 48600 seconds.
inline DbValue* Time(int h, int mi, int s)
{
    DbDateTime t{-1, h * 3600 + mi * 60 + s, 0};
    return new DbValue(timeValue, &t, 1);
}
// A text that does not parse fails the test, but EXPECT_TRUE does not stop it, so a value is still
// returned.
inline DbValue* Dec(const std::u16string& text)
{
    DECIMAL d{};
    EXPECT_TRUE(TextToDecimal(d, text.c_str()));
    return new DbValue(decimalValue, &d, 1);
}
// A null is the absence of a DbValue, so code that takes a value has to allow for a null pointer,
// as Query::parameter does.
inline DbValue* Null() { return nullptr; }

// The list takes the item pointers as they are. The outer value is typed int32s whatever the items
// hold; each item keeps its own type.
inline DbValue* List(std::initializer_list<DbValue*> items)
{
    auto* value = new DbValue(int32sValue);
    auto* list = new DbValueList;
    list->allocateValues(static_cast<uint32_t>(items.size()));
    uint32_t i = 0;
    for (DbValue* item : items) list->values[i++] = item;
    value->valueKind = DbValueKind_List;
    value->payload = list;
    return value;
}

// Takes over both ends.
inline DbValue* Range(DbValue* start, bool includeStart, DbValue* end, bool includeEnd)
{
    // The type comes from whichever end is present, start first, so at least one end must not be
    // null.
    auto* value = new DbValue(start ? start->valueType : end->valueType);
    value->valueKind = DbValueKind_Range;
    value->payload = new DbRange(value->valueType, start, includeStart, end, includeEnd);
    // Both ends are freed once the DbRange is built, so callers must not use or free them
    // afterwards. Deleting a null end does nothing.
    delete start;
    delete end;
    return value;
}

// Makes a new field record on each call, apart from any that Query::select added. The type stays
// unknown because just a name is given.
inline DbValue* FieldRef(DbTableInfo* table, const std::u16string& name)
{
    auto* value = new DbValue(unknownValue);
    value->valueKind = DbValueKind_FieldReference;
    value->payload = NewField(table, name);
    return value;
}

// The payload is a new record that carries just the name; it is not the one Query::parameter adds
// to the definition.
inline DbValue* ParamRef(const std::u16string& name)
{
    auto* value = new DbValue(unknownValue);
    value->valueKind = DbValueKind_ParameterReference;
    auto* parameter = new DbParameterInfo;
    parameter->name = Dup(name);
    value->payload = parameter;
    return value;
}

// ---- selections

inline DbSelectionNode* Leaf(DbFieldInfo* field, uint32_t op, DbValue* value)
{
    // Field and value are stored as passed, so give each leaf its own; value may be Null().
    auto* node = new DbSelectionNode;
    node->kind = DbSelectionNodeKind_Leaf;
    node->leaf = new DbSelectionLeaf;
    node->leaf->field = field;
    node->leaf->comparison = op;
    node->leaf->value = value;
    return node;
}

// Children keep the order given. All({a, Any({b, c})}) builds a AND (b OR c).
inline DbSelectionNode* Group(int32_t kind, std::initializer_list<DbSelectionNode*> children)
{
    auto* node = new DbSelectionNode;
    node->kind = kind;
    for (DbSelectionNode* child : children) AppendRecordItem(node->children, node->nChildren, child);
    return node;
}

inline DbSelectionNode* All(std::initializer_list<DbSelectionNode*> children) { return Group(DbSelectionNodeKind_And, children); }
inline DbSelectionNode* Any(std::initializer_list<DbSelectionNode*> children) { return Group(DbSelectionNodeKind_Or, children); }

// ---- joins

inline DbJoinTree* JoinLeaf(DbTableInfo* table)
{
    auto* node = new DbJoinTree;
    node->nodeKind = DbJoinNodeKind_Table;
    node->table = table;
    return node;
}

inline DbLinkTree* LinkValue(DbValue* value)
{
    auto* node = new DbLinkTree;
    node->nodeKind = DbLinkNodeKind_Value;
    node->value = value;
    return node;
}

inline DbLinkTree* Link(uint32_t op, DbLinkTree* left, DbLinkTree* right) { return NewLinkOperator(op, left, right); }

// Both sides must be non-null, since their parent pointers are set here. Building from the inside
// out links a whole tree: in Join(op, Join(op, a, b, l1), c, l2) the inner node gets its parent
// when the outer one is made.
inline DbJoinTree* Join(uint32_t op, DbJoinTree* left, DbJoinTree* right, DbLinkTree* link)
{
    auto* node = new DbJoinTree;
    node->nodeKind = DbJoinNodeKind_Operator;
    node->operatorType = op;
    node->left = left;
    node->right = right;
    node->linkTree = link;
    left->parent = node;
    right->parent = node;
    return node;
}

// ---- definitions

struct Query {
    std::unique_ptr<DbQueryDefinition> def = std::make_unique<DbQueryDefinition>();

    // Returns the new record so that later calls to select, sort, group or JoinLeaf can point to
    // it.
    DbTableInfo* table(const std::u16string& name, const std::u16string& alias = u"",
                       std::initializer_list<std::u16string> qualifiers = {})
    {
        return AppendRecordItem(def->tables, def->nTables, NewTable(name, alias, qualifiers));
    }
    DbFieldInfo* select(DbTableInfo* table, const std::u16string& name, uint32_t summary = DbSummaryOp_None)
    {
        return AppendRecordItem(def->requiredFields, def->nRequiredFields, NewField(table, name, summary));
    }
    void expression(const std::u16string& name, const std::u16string& text)
    {
        AppendRecordItem(def->requiredFields, def->nRequiredFields, NewExpression(name, text));
    }
    // Sets the whole tree, so a second call replaces the first; combine conditions with All or
    // Any. The same goes for having().
    void where(DbSelectionNode* node) { def->recordSelection = node; }
    void having(DbSelectionNode* node) { def->groupSelection = node; }
    // Builds its own field record, so a query can sort by a column that it does not select.
    void sort(DbTableInfo* table, const std::u16string& name, bool ascending = true, uint32_t summary = 0)
    {
        auto* item = new DbSortField;
        item->field = NewField(table, name, summary);
        item->ascending = ascending ? 1 : 0;
        AppendRecordItem(def->sortFields, def->nSortFields, item);
    }
    void group(DbTableInfo* table, const std::u16string& name)
    {
        auto* item = new DbGroupField;
        item->field = NewField(table, name);
        AppendRecordItem(def->groupFields, def->nGroupFields, item);
    }
    void parameter(const std::u16string& name, uint32_t direction, DbValue* value)
    {
        auto* parameter = new DbParameterInfo;
        parameter->name = Dup(name);
        parameter->direction = direction;
        parameter->valueType = value ? value->valueType : unknownValue;
        // Values and parameters are parallel arrays that share nParameters. The value is appended
        // with a copy of the count: with two parameters present, the value lands at index 2 and
        // the copy is dropped, then the parameter lands at index 2 and nParameters becomes 3.
        // Using nParameters for both would shift the arrays against each other.
        uint32_t count = def->nParameters;
        AppendRecordItem(def->parameterValues, count, value);
        AppendRecordItem(def->parameters, def->nParameters, parameter);
    }
    // With count 1 on the summed order amounts of the test data, customers 2 and 4 tie at 350, so
    // ties decides whether both belong to the result. Passing false for top asks for the lowest
    // groups instead.
    void topN(DbFieldInfo* group, DbFieldInfo* summary, int32_t count, bool ties, bool top = true)
    {
        auto* rule = new DbTopNInfo;
        rule->groupField = group;
        rule->summaryField = summary;
        rule->numToDo = count;
        rule->includeTies = ties ? 1 : 0;
        rule->doTopN = top ? 1 : 0;
        AppendRecordItem(def->topNInfos, def->nTopNInfos, rule);
    }
};

// ---- the module

struct Target {
    std::u16string driver;
    std::u16string profile;
    // Double quotes are the default, so a target that uses them needs to name just driver and
    // profile.
    char16_t quotePrefix = u'"';
    char16_t quoteSuffix = u'"';
};

// Built on the first call and kept until the process ends, so the test settings must be ready
// before that call.
inline QueryBuilderDll& Loader()
{
    static QueryBuilderDll loader(u"en-US", u"", u"", SWCharString::fromMBCS(vxtest::TestSettings::BinDir()));
    return loader;
}

struct Result {
    uint32_t code = 0;
    std::u16string text;
    std::u16string message;
};

// Joins the messages without a separator and frees the chain, so the caller's pointer is dead
// afterwards. A null chain gives an empty text.
inline std::u16string Messages(DbErrorInfo* errors)
{
    std::u16string text;
    for (const DbErrorInfo* e = errors; e; e = e->next) text += e->message ? e->message : u"";
    DbErrorInfo::freeChain(errors);
    return text;
}

inline DbSqlBuildOptions Options(const Target& target)
{
    DbSqlBuildOptions options;
    options.quotePrefix = target.quotePrefix;
    options.quoteSuffix = target.quoteSuffix;
    return options;
}

// The statement the driver would send, clauses joined without line breaks;
// `describeOnly` as for an expression's describe.
inline Result Generate(const Target& target, const DbQueryDefinition& def, uint32_t maxRecords = 0,
                       bool describeOnly = false)
{
    DbQueryOptions options;
    options.maxRecords = maxRecords;
    DbSqlBuildOptions build = Options(target);
    build.describeOnly = describeOnly ? 1 : 0;
    // Both pointers start as null so that a call which sets neither reads as no statement and no
    // messages.
    DbSqlClauses* clauses = nullptr;
    DbErrorInfo* errors = nullptr;
    Result result;
    result.code = Loader().generateQuery(target.driver, target.profile, &def, &options, &build, &clauses, &errors,
                                         nullptr);
    // Messages are collected whatever the code is, which also frees the chain when the call
    // succeeds.
    result.message = Messages(errors);
    if (clauses) {
        WCHAR* statement = nullptr;
        EXPECT_EQ(clauses->buildStatement(&statement, 0), 0u);
        result.text = statement ? statement : u"";
        // The statement is an array of its own, freed apart from the clauses, after its text has
        // been copied into the result.
        delete[] statement;
        delete clauses;
    }
    return result;
}

// Builds a filter string, not a full statement, with names in square brackets as ADO's Filter
// property takes them; Engine::filtered can run such a text.
inline Result Filter(const DbSelectionNode* tree)
{
    DbSqlBuildOptions build;
    build.quotePrefix = u'[';
    build.quoteSuffix = u']';
    build.filterOption1 = 1;
    WCHAR* text = nullptr;
    DbErrorInfo* errors = nullptr;
    Result result;
    result.code = Loader().buildFilterString(u"SQLite.1", u"ADODefault", tree, &build, &text, &errors, nullptr);
    result.message = Messages(errors);
    result.text = text ? text : u"";
    delete[] text;
    return result;
}

// Converts one value to its text in the target's SQL, without needing a query definition. Null()
// passes a null pointer on to the module.
inline Result Literal(const Target& target, const DbValue* value)
{
    SWCharString text;
    DbErrorInfo* errors = nullptr;
    Result result;
    result.code = Loader().convertValueToString(target.driver, target.profile, value, 0, 0, false, text, &errors,
                                                nullptr);
    result.message = Messages(errors);
    result.text = text.str();
    return result;
}

inline std::string Utf8(const std::u16string& text) { return TamLib500::ToUtf8(text); }

}  // namespace qbtest
