// Join and link trees: copy, destruction and the trace dump of a query
// definition with its trees.
#include <new>
#include <utility>
#include <vector>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"
#include "tamlib/SWCharStringConv.h"
#include "vxdb_shared/dbrecords.h"

using TamLib500::SWCharString;
using TamLib500::SWCharStringConv;

namespace {

// Shared by the early test in logQueryDefinition and by the lines it leads to, so that nothing is
// formatted for a level that is off.
constexpr int32_t QUERY_TRACE_LEVEL = 22;

}  // namespace

namespace {

// Pairs of a fresh node and the source node it still has to be filled from. The list owns neither:
// the fresh node belongs to the parent it is linked to.
template <typename Node>
using TreeCopies = std::vector<std::pair<Node*, const Node*>>;

// Queues an operator side to be copied into `node`; a side that cannot be
// queued is left out, as one that cannot be allocated.
template <typename Node>
Node* Queued(Node* node, const Node* source, TreeCopies<Node>& pending)
{
    if (!node) return nullptr;
    try {
        pending.emplace_back(node, source);
    } catch (const std::bad_alloc&) {
        // The node is not linked to its parent yet, so nothing else would free it.
        delete node;
        return nullptr;
    }
    return node;
}

// Copies `source` into `target` level by level with an explicit queue, so
// that a tree of any depth is copied without recursion.
template <typename Node, typename CopyLevel>
void CopyTree(Node& target, const Node& source, CopyLevel copyLevel)
{
    TreeCopies<Node> pending;
    copyLevel(target, source, pending);
    while (!pending.empty()) {
        // Copied out of the vector, not referenced: pop_back destroys the entry, and copyLevel may
        // grow the vector. The last entry is taken first; the order does not matter because each
        // pair is filled on its own.
        const auto [node, from] = pending.back();
        pending.pop_back();
        copyLevel(*node, *from, pending);
    }
}

// Frees a subtree without recursion: rotations turn each left side into a
// chain down the right, and every node is freed once it has no left side.
template <typename Node>
void DeleteSubtree(Node* node)
{
    while (node) {
        if (Node* left = node->left) {
            // Example: 5 has the left child 3, whose right child is 4. The rotation hangs 4 to the
            // left of 5 and 5 to the right of 3; 3 now has no left side and is freed, and 5 comes
            // next, where 4 is rotated up in the same way. Each rotation puts one more node on the
            // right chain, so the loop ends.
            node->left = left->right;
            left->right = node;
            node = left;
        } else {
            Node* next = node->right;
            // With both sides null the destructor's own DeleteSubtree calls find nothing;
            // otherwise it would free the chain that this loop still has to walk.
            node->right = nullptr;
            delete node;
            node = next;
        }
    }
}

// Fills one node and creates its direct children; operators among them go to `pending` for their
// own turn. `text` and the word fields are not carried over and keep the constructor's values.
void CopyJoinLevel(DbJoinTree& target, const DbJoinTree& source, TreeCopies<DbJoinTree>& pending)
{
    target.nodeKind = source.nodeKind;
    target.operatorType = source.operatorType;
    // A leaf keeps its table whether it is the root or below an operator.
    if (source.nodeKind == 1) target.table = source.table;
    if (source.nodeKind == 0) {
        auto copySide = [&](const DbJoinTree* side) -> DbJoinTree* {
            // Sides of any other kind, such as the constructor's initial 2, are left out of the
            // copy.
            if (!side || (side->nodeKind != 0 && side->nodeKind != 1)) return nullptr;
            auto* node = new (std::nothrow) DbJoinTree;
            if (!node) return nullptr;
            // Only children get a parent; the root of the copy keeps null even when the source was
            // part of a larger tree.
            node->parent = &target;
            if (side->nodeKind == 0) return Queued(node, side, pending);
            // Of a leaf only its table is taken.
            node->nodeKind = 1;
            // The table is shared, not duplicated, and ~DbJoinTree does not delete it, so it must
            // outlive the copies that use it.
            node->table = side->table;
            return node;
        };
        target.left = copySide(source.left);
        target.right = copySide(source.right);
    }
    // The link tree is copied by its own constructor with its own queue, which keeps the call
    // depth fixed however deep both trees are. A failed allocation leaves null, as for a join
    // without links.
    if (source.linkTree) target.linkTree = new (std::nothrow) DbLinkTree(source.linkTree);
}

// The value a link leaf contributes: a field reference or a single value.
const DbValue* LinkLeafValue(const DbLinkTree& leaf)
{
    const DbValue* value = leaf.value;
    // A leaf with another kind of value counts as having none; CopyLinkLevel then drops it when it
    // is below an operator.
    if (!value || (value->valueKind != DbValueKind_FieldReference && value->valueKind != DbValueKind_Single))
        return nullptr;
    return value;
}

void CopyLinkLevel(DbLinkTree& target, const DbLinkTree& source, TreeCopies<DbLinkTree>& pending)
{
    target.nodeKind = source.nodeKind;
    target.operatorType = source.operatorType;
    // A leaf at the root keeps its value as a leaf below an operator does.
    if (source.nodeKind == 1) {
        // The copy owns its value, since ~DbLinkTree deletes it, hence a new DbValue where a join
        // leaf shares its table. With no usable value the root stays a leaf with a null value,
        // whereas below an operator such a leaf is left out.
        if (const DbValue* value = LinkLeafValue(source)) target.value = new (std::nothrow) DbValue(*value);
        return;
    }
    if (source.nodeKind != 0) return;
    auto copySide = [&](const DbLinkTree* side) -> DbLinkTree* {
        if (!side) return nullptr;
        // Leaves are finished at once and need no place in the queue; their `operatorType` stays
        // at the constructor's 4096 whatever the source holds.
        if (side->nodeKind == 1) {
            const DbValue* sideValue = LinkLeafValue(*side);
            if (!sideValue) return nullptr;
            auto* node = new (std::nothrow) DbLinkTree;
            if (!node) return nullptr;
            node->nodeKind = 1;
            node->value = new (std::nothrow) DbValue(*sideValue);
            node->parent = &target;
            return node;
        }
        if (side->nodeKind != 0) return nullptr;
        auto* node = new (std::nothrow) DbLinkTree;
        if (node) node->parent = &target;
        return Queued(node, side, pending);
    };
    target.left = copySide(source.left);
    target.right = copySide(source.right);
}

}  // namespace

// ---- DbJoinTree

DbJoinTree::DbJoinTree(const DbJoinTree* other)
    : size(sizeof(DbJoinTree)),
      operatorType(0),
      left(nullptr),
      right(nullptr),
      table(nullptr),
      text(nullptr),
      linkTree(nullptr),
      parent(nullptr),
      word1(0),
      word2(0),
      word3(0),
      reserved0_(0),
      nodeKind(2),
      reserved1_(0),
      trailingField(0),
      trailingWord(0),
      reserved2_{}
{
    // The members have their starting values before the copy begins, so a copy cut short by lack
    // of memory can still be destroyed. With a null `other` the node stays empty, with kind 2.
    if (other) CopyTree(*this, *other, CopyJoinLevel);
}

// Frees what the node owns; `table` and `parent` only point elsewhere and are left alone. The
// sides go through DeleteSubtree because a plain delete would recurse once per level. `text` must
// come from array-new.
DbJoinTree::~DbJoinTree()
{
    DeleteSubtree(left);
    DeleteSubtree(right);
    delete linkTree;
    delete[] text;
}

// ---- DbLinkTree

DbLinkTree::DbLinkTree(const DbLinkTree* other)
    : size(sizeof(DbLinkTree)),
      operatorType(4096),
      left(nullptr),
      right(nullptr),
      value(nullptr),
      text(nullptr),
      parent(nullptr),
      eighthField(nullptr),
      word1(0),
      word2(0),
      word3(0),
      reserved0_(0),
      nodeKind(2),
      reserved1_(0),
      reserved2_(0)
{
    if (other) CopyTree(*this, *other, CopyLinkLevel);
}

// Unlike a join node's table, `value` belongs to the node. `parent` and `eighthField` are not
// freed here.
DbLinkTree::~DbLinkTree()
{
    DeleteSubtree(left);
    DeleteSubtree(right);
    delete value;
    delete[] text;
}

// ---- Trace dump

namespace {

// Host texts go on one trace line: CR and LF are written as \r and \n.
SWCharString Escaped(const WCHAR* text)
{
    SWCharString out;
    for (const WCHAR* p = text; p && *p; ++p) {
        if (*p == u'\r') out += u"\\r";
        else if (*p == u'\n') out += u"\\n";
        else out += *p;
    }
    return out;
}

SWCharString Dec(uint32_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Dec(int32_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Dec(uint16_t value) { return SWCharStringConv::ToString(value, 10); }
SWCharString Hex(const void* address)
{
    return SWCharStringConv::ToString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), 16);
}

SWCharString Indentation(uint32_t level)
{
    SWCharString prefix;
    const uint64_t width = 4ull * level;
    bool plusWritten = false;
    for (uint64_t p = 0; p < width; ++p) {
        // Each level takes four columns with its mark in the third: a bar for the outer levels, a
        // plus and then a dash for the last. Level 2 gives two spaces, a bar, three spaces and +-;
        // level 0 gives an empty prefix.
        if (p % 4 == 2) {
            const bool last = p == width - 2;
            prefix += last ? u'+' : u'|';
            plusWritten = plusWritten || last;
        } else {
            prefix += plusWritten ? u'-' : u' ';
        }
    }
    return prefix;
}

void Trace(const SWCharString& line)
{
    DB_TRACE(QUERY_TRACE_LEVEL, line.c_str());
}

SWCharString TableName(const DbTableInfo* table)
{
    return table ? Escaped(table->qualifiedName) : SWCharString(u"NULL");
}

// A count line, then one line per item ("NULL" for a missing one), or the
// line saying that the array itself is missing.
template <typename T, typename Line>
void DumpSection(const WCHAR* countName, const WCHAR* arrayName, uint32_t count, T* const* items, Line line)
{
    // The count is written even when the array is missing, so the trace shows a count that has no
    // items behind it.
    Trace(countName + (u" = " + Dec(count)));
    if (!items) return Trace(SWCharString(arrayName) + u" is NULL");
    for (uint32_t i = 0; i < count; ++i) Trace(items[i] ? line(Dec(i), *items[i]) : SWCharString(u"NULL"));
}

SWCharString FieldName(const DbFieldInfo* field)
{
    return field ? Escaped(field->name) : SWCharString(u"NULL");
}

SWCharString TopNField(const DbFieldInfo* field, const WCHAR* tableLabel)
{
    if (!field) return u"NULL";
    return Escaped(field->name) + tableLabel + TableName(field->table);
}

void DumpSections(const DbQueryDefinition& d)
{
    DumpSection(u"nTables", u"tables", d.nTables, d.tables, [](const SWCharString& i, const DbTableInfo& table) {
        SWCharString line = u"Table " + i + u": Name=" + Escaped(table.name) + u",Alias=" + Escaped(table.alias) +
                            u",Fully qualified name=" + Escaped(table.qualifiedName) + u",Type=" +
                            Dec(table.tableType) + u",Qualifiers=";
        for (uint32_t q = 0; table.qualifiers && q < table.nQualifiers; ++q) {
            if (q) line += u';';
            line += Escaped(table.qualifiers[q]);
        }
        return line;
    });
    DumpSection(u"nRequiredFields", u"requiredFields", d.nRequiredFields, d.requiredFields,
                [](const SWCharString& i, const DbFieldInfo& field) {
                    return u"Field " + i + u": Name=" + Escaped(field.name) + u",Table=" + TableName(field.table) +
                           u",Type=" + Dec(field.valueType) + u",nBytesInField=" + Dec(field.nBytesInField) +
                           u",expression=" + Escaped(field.expression) + u",SummaryOp=" + Dec(field.summaryOperation);
                });
    DumpSection(u"nGroupFields", u"groupFields", d.nGroupFields, d.groupFields,
                [](const SWCharString& i, const DbGroupField& item) {
                    return u"Group Field " + i + u": Field name=" + FieldName(item.field) +
                           u",Table name for this table=" + TableName(item.field ? item.field->table : nullptr);
                });
    DumpSection(u"nSortFields", u"sortFields", d.nSortFields, d.sortFields,
                [](const SWCharString& i, const DbSortField& item) {
                    return u"Sort Field " + i + u": Field name=" + FieldName(item.field) + u",Table name=" +
                           TableName(item.field ? item.field->table : nullptr) + u",Ascending=" + Dec(item.ascending);
                });
    // Names, sizes and types only: parameter values may be confidential.
    DumpSection(u"nParameters", u"parameters", d.nParameters, d.parameters,
                [](const SWCharString& i, const DbParameterInfo& parameter) {
                    return u"Parameter " + i + u": Parameter name=" + Escaped(parameter.name) + u",nBytesInField=" +
                           Dec(parameter.byteSize) + u",dataType=" + Dec(parameter.valueType);
                });
    // The top-N members are read only when hasTopNInfos agrees; otherwise the section shows a
    // count of 0 and a missing array.
    const bool topN = d.hasTopNInfos();
    DumpSection(u"nTopNInfos", u"topNInfos", topN ? d.nTopNInfos : 0, topN ? d.topNInfos : nullptr,
                [](const SWCharString& i, const DbTopNInfo& rule) {
                    return u"TopNInfo " + i + u": Group field name=" +
                           TopNField(rule.groupField, u",Table name for this group field=") + u",Summary field name=" +
                           TopNField(rule.summaryField, u",Table name for this summary field=") + u",doTopN=" +
                           Dec(rule.doTopN) + u",numToDo=" + Dec(rule.numToDo) + u",includeTies=" +
                           Dec(rule.includeTies) + u",includeOthers=" + Dec(rule.includeOthers);
                });
}

}  // namespace

namespace {

// Trace lines of a tree, parents first, with an explicit stack: a host's tree
// may be far deeper than the call stack. `line` writes one node's line and
// may add lines of its own below it.
template <typename Node, typename Line>
void DumpTree(const Node* root, uint32_t level, const WCHAR* title, const WCHAR* leftTitle, const WCHAR* rightTitle,
              Line line)
{
    struct Item {
        const Node* node;
        uint32_t level;
        const WCHAR* title;
    };
    std::vector<Item> pending;
    if (root) pending.push_back({root, level, title});
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        line(*item.node, item.level, item.title);
        // Right is pushed before left because the last entry is taken first: for a root with sides
        // L and R the lines come as root, L with all below it, then R.
        if (item.node->right) pending.push_back({item.node->right, item.level + 1, rightTitle});
        if (item.node->left) pending.push_back({item.node->left, item.level + 1, leftTitle});
    }
}

}  // namespace

void DbJoinTree::dump(const DbJoinTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel)
{
    DumpTree(node, level, title, u"fromSubJoinTree", u"toSubLinkTree",
             [traceLevel](const DbJoinTree& join, uint32_t at, const WCHAR* name) {
                 SWCharString line = Indentation(at) + name + u" 0x" + Hex(&join) + u": operatorType=" +
                                     Dec(join.operatorType) + u",parent=0x" + Hex(join.parent);
                 if (join.table) line += u",table=" + Escaped(join.table->qualifiedName);
                 RuntimeInfoToLogfile(__FILE__, __LINE__, line.c_str(), traceLevel);
                 // Runs before the join's sides are pushed, so the link tree appears directly
                 // below its join and ahead of the joins beneath it, one level further in. A null
                 // link tree writes nothing.
                 DbLinkTree::dump(join.linkTree, at + 1, u"LinkTreeRoot", traceLevel);
             });
}

// Writes the address and operator type of each link node; the values at the leaves do not appear
// in the trace.
void DbLinkTree::dump(const DbLinkTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel)
{
    DumpTree(node, level, title, u"fromSubLinkTree", u"toSubLinkTree",
             [traceLevel](const DbLinkTree& link, uint32_t at, const WCHAR* name) {
                 const SWCharString line =
                     Indentation(at) + name + u" 0x" + Hex(&link) + u": operatorType=" + Dec(link.operatorType);
                 RuntimeInfoToLogfile(__FILE__, __LINE__, line.c_str(), traceLevel);
             });
}

void logQueryDefinition(const DbQueryDefinition* definition)
{
    // Tested up front because building the lines costs time for a large definition even when none
    // is kept.
    if (!definition || !IsLoggingLevelEnabled(QUERY_TRACE_LEVEL)) return;
    DumpSections(*definition);
    DbJoinTree::dump(definition->joinTree, 0, u"JoinTreeRoot", QUERY_TRACE_LEVEL);
}
