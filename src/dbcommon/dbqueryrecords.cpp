// The query and function records of the interface (query options, server
// functions, the query definition with its sort, group, selection and join
// parts): constructors, deep copies, destructors.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"

using namespace dbrecordcopy;

// ---- DbOptionTextBlock, DbQueryOptions

DbOptionTextBlock::DbOptionTextBlock() : entries{} {}

// Deep copy: each entry gets its own duplicates of both texts, so the two blocks can be destroyed
// independently. A null source leaves all entries zeroed.
DbOptionTextBlock::DbOptionTextBlock(const DbOptionTextBlock* other) : DbOptionTextBlock()
{
    if (!other) return;
    for (int i = 0; i < ENTRIES; ++i) {
        entries[i].word = other->entries[i].word;
        entries[i].text1 = duplicateWideString(other->entries[i].text1);
        entries[i].text2 = duplicateWideString(other->entries[i].text2);
    }
}

DbOptionTextBlock::~DbOptionTextBlock()
{
    for (auto& entry : entries) {
        delete[] entry.text1;
        delete[] entry.text2;
    }
}

DbQueryOptions::DbQueryOptions()
    : size(sizeof(DbQueryOptions)),
      maxRecords(0),
      asyncExecution(0),
      scrollableCursor(0),
      useBookmarks(0),
      option14(0),
      textBlock(nullptr),
      option24(0),
      option26(0),
      option28(0),
      reserved_(0)
{
}

// The copy keeps its own full size, whatever the size of the source. The words up to useBookmarks
// are read without a check, so a source has to reach at least that far; the later ones are copied
// only when its size covers them and otherwise keep their default of 0.
DbQueryOptions::DbQueryOptions(const DbQueryOptions* other) : DbQueryOptions()
{
    if (!other) return;
    maxRecords = other->maxRecords;
    asyncExecution = other->asyncExecution;
    scrollableCursor = other->scrollableCursor;
    useBookmarks = other->useBookmarks;
    if (SOURCE_COVERS(other, option14)) option14 = other->option14;
    // A source that covers the slot but holds null still gives the copy a block of its own, with
    // empty entries.
    if (SOURCE_COVERS(other, textBlock)) textBlock = new (std::nothrow) DbOptionTextBlock(other->textBlock);
    if (SOURCE_COVERS(other, option24)) option24 = other->option24;
    if (SOURCE_COVERS(other, option26)) option26 = other->option26;
    if (SOURCE_COVERS(other, option28)) option28 = other->option28;
}

DbQueryOptions::~DbQueryOptions()
{
    delete textBlock;
}

// ---- server functions

DbServerFunctionArg::DbServerFunctionArg()
    : size(sizeof(DbServerFunctionArg)), reserved0_(0), name(nullptr), valueType(unknownValue), reserved1_(0)
{
}

DbServerFunctionArg::~DbServerFunctionArg()
{
    delete[] name;
}

DbServerFunctionAddInfo::DbServerFunctionAddInfo()
    : size(sizeof(DbServerFunctionAddInfo)), nEntries(0), entries(nullptr), typeIndex(0), reserved_(0)
{
}

DbServerFunctionAddInfo::~DbServerFunctionAddInfo()
{
    // nEntries has to match the array here, since it tells how many entries are deleted.
    DeleteAll(entries, nEntries);
}

DbServerFunctionInfo::DbServerFunctionInfo()
    : size(sizeof(DbServerFunctionInfo)),
      reserved0_(0),
      name(nullptr),
      resultType(unknownValue),
      nArguments(0),
      arguments(nullptr),
      addInfo(nullptr),
      flags(0),
      reserved1_(0)
{
}

// Owns the name, the argument records with their array, and the additional info, which may be
// null.
DbServerFunctionInfo::~DbServerFunctionInfo()
{
    delete[] name;
    DeleteAll(arguments, nArguments);
    delete addInfo;
}

DbServerFunctionCategory::DbServerFunctionCategory()
    : size(sizeof(DbServerFunctionCategory)), reserved0_(0), name(nullptr), nFunctions(0), reserved1_(0), functions(nullptr)
{
}

DbServerFunctionCategory::~DbServerFunctionCategory()
{
    delete[] name;
    DeleteAll(functions, nFunctions);
}

DbServerFunctionCategoryList::DbServerFunctionCategoryList()
    : size(sizeof(DbServerFunctionCategoryList)), count(0), categories(nullptr)
{
}

// Frees the categories, and through their destructors the functions and arguments below them, but
// not the list record itself, which stays with the caller.
void FreeServerFunctionCategories(DbServerFunctionCategoryList* list)
{
    if (!list) return;
    DeleteAll(list->categories, list->count);
    // Leaves an empty list behind, so a second call finds nothing to free.
    list->categories = nullptr;
    list->count = 0;
}

// ---- Query definition

DbSortField::DbSortField() : size(sizeof(DbSortField)), reserved0_(0), field(nullptr), ascending(1), reserved1_{} {}

DbSortField::~DbSortField()
{
    delete field;
}

DbGroupField::DbGroupField() : size(sizeof(DbGroupField)), reserved0_(0), field(nullptr) {}

DbGroupField::~DbGroupField()
{
    delete field;
}

DbTopNInfo::DbTopNInfo()
    : size(sizeof(DbTopNInfo)),
      reserved0_(0),
      groupField(nullptr),
      summaryField(nullptr),
      doTopN(1),
      reserved1_(0),
      numToDo(-1),
      includeTies(0),
      includeOthers(0),
      reserved2_(0),
      reserved3_(0)
{
}

// Both fields belong to this record, so the group field and the summary field must be two separate
// objects even when they describe the same column.
DbTopNInfo::~DbTopNInfo()
{
    delete groupField;
    delete summaryField;
}

DbSelectionLeaf::DbSelectionLeaf()
    : size(sizeof(DbSelectionLeaf)), reserved0_(0), field(nullptr), comparison(1), reserved1_(0), value(nullptr)
{
}

DbSelectionLeaf::~DbSelectionLeaf()
{
    delete field;
    delete value;
}

namespace {

using SelectionCopies = std::vector<std::pair<DbSelectionNode*, const DbSelectionNode*>>;

// Copies one node of a selection tree: And/Or children are made as empty
// nodes and queued with their sources, so that a tree of any depth is copied
// without recursion. A child that cannot be queued is left out (null slot),
// as one that cannot be allocated.
void CopySelectionNode(DbSelectionNode& target, const DbSelectionNode& source, SelectionCopies& pending)
{
    // The kind is set first because the destructor goes by it, even for a node whose children or
    // leaf could not be allocated.
    target.kind = source.kind;
    switch (source.kind) {
    case 0:
    case 5:
        break;
    case 1:
    case 2:
        if (source.nChildren == 0) break;
        // The trailing () sets all slots to null, so the array can be destroyed at any point while
        // it is being filled.
        target.children = new (std::nothrow) DbSelectionNode*[source.nChildren]();
        if (!target.children) break;
        // Set only once the array exists, which keeps the count from ever running ahead of the
        // slots.
        target.nChildren = source.nChildren;
        for (uint32_t i = 0; i < target.nChildren; ++i) {
            auto* child = new (std::nothrow) DbSelectionNode;
            target.children[i] = child;
            const DbSelectionNode* sourceChild = source.children ? source.children[i] : nullptr;
            // A null child in the source leaves an empty node in this slot, not a null one; only a
            // failed allocation gives null.
            if (!child || !sourceChild) continue;
            try {
                pending.emplace_back(child, sourceChild);
            } catch (const std::bad_alloc&) {
                // The queue holds the only record of what the child is to become. Unqueued it
                // would stay an empty node that looks like a real one, so it is removed.
                delete child;
                target.children[i] = nullptr;
            }
        }
        break;
    case 3:
        if (!source.leaf) break;
        target.leaf = new (std::nothrow) DbSelectionLeaf;
        if (!target.leaf) break;
        target.leaf->comparison = source.leaf->comparison;
        target.leaf->field = new (std::nothrow) DbFieldInfo(source.leaf->field);
        // The value is copied only when there is a field to compare it with.
        if (source.leaf->value && target.leaf->field)
            target.leaf->value = new (std::nothrow) DbValue(*source.leaf->value);
        break;
    default:
        DB_ASSERT_FAILED("FALSE");
        break;
    }
}

bool IsSelectionGroup(const DbSelectionNode& node) { return node.kind == 1 || node.kind == 2; }

}  // namespace

// Copies the whole tree with a work list: the root is filled first, and each pass takes one pair,
// fills its target and queues that node's children. The order in which nodes are filled does not
// matter, as every target already sits in its parent's slot.
DbSelectionNode::DbSelectionNode(const DbSelectionNode* other)
    : size(sizeof(DbSelectionNode)), kind(0), nChildren(0), reserved0_(0), children(nullptr), leaf(nullptr)
{
    if (!other) return;
    SelectionCopies pending;
    CopySelectionNode(*this, *other, pending);
    while (!pending.empty()) {
        // Takes the pair by value, because the pop on the next line destroys the element and the
        // call after it may reallocate the vector.
        const auto [target, source] = pending.back();
        pending.pop_back();
        CopySelectionNode(*target, *source, pending);
    }
}

DbSelectionNode::~DbSelectionNode()
{
    if (!IsSelectionGroup(*this)) {
        if (kind != 0 && kind != 3 && kind != 5) DB_ASSERT_FAILED("FALSE");
        // For the kinds without a leaf the pointer is null and this does nothing.
        delete leaf;
        return;
    }
    // A tree of any depth is freed without recursion and without allocating:
    // groups whose children are still to be freed wait in a chain through
    // their leaf slot, which a group does not use.
    DbSelectionNode* waiting = nullptr;
    // Empties one group: child groups that still have children are put on the waiting chain, and
    // everything else is deleted at once, since such a child has nothing below it that could nest.
    // For And(x, Or(a, b)) the root deletes x and chains the Or; the loop below then frees a and b
    // and deletes the Or.
    auto releaseChildren = [&waiting](DbSelectionNode& node) {
        for (uint32_t i = 0; node.children && i < node.nChildren; ++i) {
            DbSelectionNode* child = node.children[i];
            if (child && IsSelectionGroup(*child) && child->children) {
                child->leaf = reinterpret_cast<DbSelectionLeaf*>(waiting);
                waiting = child;
            } else {
                delete child;
            }
        }
        delete[] node.children;
        node.children = nullptr;
        // With no children left, the later delete of this node runs its destructor without finding
        // any work, which is what keeps the calls from nesting.
        node.nChildren = 0;
    };
    releaseChildren(*this);
    while (waiting) {
        DbSelectionNode* node = waiting;
        // The link is read and the node taken off the chain before its children are released,
        // because releasing them may put new groups at the head of the chain.
        waiting = reinterpret_cast<DbSelectionNode*>(node->leaf);
        node->leaf = nullptr;
        releaseChildren(*node);
        delete node;
    }
}

namespace {

// Exactly equal texts; a missing one is empty.
bool SameText(const WCHAR* a, const WCHAR* b)
{
    // A string view must not be built from a null pointer, hence the empty text in its place.
    return std::u16string_view(a ? a : u"") == std::u16string_view(b ? b : u"");
}

// A field's table without an alias (a missing one is empty) stands for the
// definition's only table without one; among several, for the only one of
// the same name and qualified name. Null when that is not one table.
DbTableInfo* AliasLessTable(const DbTableInfo& table, DbTableInfo* const* copies, uint32_t count)
{
    DbTableInfo* only = nullptr;
    uint32_t aliasLess = 0;
    DbTableInfo* named = nullptr;
    uint32_t sameName = 0;
    for (uint32_t i = 0; i < count; ++i) {
        DbTableInfo* copy = copies[i];
        // Skips slots whose copy could not be allocated and tables that have an alias.
        if (!copy || (copy->alias && copy->alias[0])) continue;
        only = copy;
        ++aliasLess;
        if (SameText(copy->name, table.name) && SameText(copy->qualifiedName, table.qualifiedName)) {
            named = copy;
            ++sameName;
        }
    }
    // A single table without an alias wins even if its name differs. With Orders and Items both
    // lacking one, a field on Items gets Items by name; with Orders listed twice under the same
    // qualified name, sameName is 2 and the answer is null.
    if (aliasLess == 1) return only;
    return sameName == 1 ? named : nullptr;
}

// The table of `copies` that stands for `table`: the slot at the same index
// when `table` is one of `originals` (tables without aliases are told apart
// this way), else the first whose alias equals the table's exactly, or for a
// table without an alias the one AliasLessTable finds; `table` itself when
// none does.
DbTableInfo* BindTable(DbTableInfo* table, DbTableInfo* const* originals, DbTableInfo* const* copies, uint32_t count)
{
    if (!table || !copies) return table;
    for (uint32_t i = 0; i < count; ++i) {
        // A table that is already one of the copies stays as it is, so binding the same field
        // twice changes nothing.
        if (copies[i] == table) return table;
        // Compares addresses, not names, and so finds the right copy even when two tables look the
        // same. When that copy could not be allocated, the old pointer is kept.
        if (originals && originals[i] == table) return copies[i] ? copies[i] : table;
    }
    if (!table->alias || !table->alias[0]) {
        DbTableInfo* copy = AliasLessTable(*table, copies, count);
        return copy ? copy : table;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!copies[i]) {
            DB_ASSERT_FAILED("tables[nTable] != NULL");
            continue;
        }
        // The first match wins, so two copies with the same alias both resolve to the one with the
        // lower index.
        if (SameText(copies[i]->alias, table->alias)) return copies[i];
    }
    return table;
}

void BindField(DbFieldInfo* field, DbTableInfo* const* originals, DbTableInfo* const* copies, uint32_t count)
{
    // Only the pointer is exchanged; the table it pointed to before is not freed here.
    if (field) field->table = BindTable(field->table, originals, copies, count);
}

void BindSelection(DbSelectionNode* root, DbTableInfo* const* originals, DbTableInfo* const* copies, uint32_t count)
{
    // An explicit stack: a host's tree may be far deeper than the call stack.
    std::vector<DbSelectionNode*> pending;
    // Walks the tree in no particular order, which is enough because each leaf is bound on its
    // own. A null root skips the loop, so a selection that could not be allocated may be passed
    // in.
    for (DbSelectionNode* node = root; node;) {
        switch (node->kind) {
        case 1:
        case 2:
            for (uint32_t i = 0; node->children && i < node->nChildren; ++i)
                if (node->children[i]) pending.push_back(node->children[i]);
            break;
        case 3:
            if (node->leaf) BindField(node->leaf->field, originals, copies, count);
            break;
        case 0:
        case 5:
            break;
        default:
            DB_ASSERT_FAILED("FALSE");
            break;
        }
        if (pending.empty()) break;
        node = pending.back();
        pending.pop_back();
    }
}

// Visits every node of a binary tree, parents first, with an explicit stack.
template <typename Node, typename Visit>
void VisitTree(Node* root, Visit visit)
{
    // Holds the right children still to be visited while the walk follows the left links. A root
    // with children L and R is visited first, R is put aside, L and everything below it follow,
    // then R is taken up.
    std::vector<Node*> pending;
    for (Node* node = root; node;) {
        visit(*node);
        if (node->right) pending.push_back(node->right);
        if (node->left) {
            node = node->left;
            continue;
        }
        if (pending.empty()) break;
        node = pending.back();
        pending.pop_back();
    }
}

// Two walks nested in each other: the outer one binds the table of every join, the inner one the
// fields used in that join's link conditions.
void BindJoinTree(DbJoinTree* root, DbTableInfo* const* originals, DbTableInfo* const* copies, uint32_t count)
{
    VisitTree(root, [&](DbJoinTree& join) {
        join.table = BindTable(join.table, originals, copies, count);
        VisitTree(join.linkTree, [&](DbLinkTree& link) {
            // The payload is a DbFieldInfo only for this value kind, so the test has to come
            // before the cast.
            if (link.value && link.value->valueKind == DbValueKind_FieldReference)
                BindField(static_cast<DbFieldInfo*>(link.value->payload), originals, copies, count);
        });
    });
}

template <typename T>
T** NewSlots(uint32_t count)
{
    // Gives null for a count of 0 as well as for a failed allocation, and the copy constructor
    // skips the array in both cases. New slots start as null.
    return count ? new (std::nothrow) T*[count]() : nullptr;
}

DbFieldInfo* CopyField(const DbFieldInfo* field)
{
    return field ? new (std::nothrow) DbFieldInfo(field) : nullptr;
}

}  // namespace

DbQueryDefinition::DbQueryDefinition()
    : size(sizeof(DbQueryDefinition)),
      nTables(0),
      tables(nullptr),
      nRequiredFields(0),
      reserved0_(0),
      requiredFields(nullptr),
      joinTree(nullptr),
      recordSelection(nullptr),
      groupSelection(nullptr),
      nSortFields(0),
      reserved1_(0),
      sortFields(nullptr),
      nGroupFields(0),
      reserved2_(0),
      groupFields(nullptr),
      nParameters(0),
      reserved3_(0),
      parameters(nullptr),
      parameterValues(nullptr),
      optionWord(0),
      nTopNInfos(0),
      topNInfos(nullptr)
{
}

// Makes a deep copy whose fields point at the copy's own tables. The tables are copied first,
// because every later part is bound by looking up its old table pointer in the source array and
// taking the copy at the same index. Memory failures do not throw here; they leave null slots or
// empty arrays, which the destructor accepts.
DbQueryDefinition::DbQueryDefinition(const DbQueryDefinition* other) : DbQueryDefinition()
{
    if (!other) return;
    // Unlike DbQueryOptions, this copy takes over the size of the source, so hasTopNInfos, which
    // the destructor asks too, judges both records by the same size.
    size = other->size;
    DbTableInfo* const* sourceTables = other->tables;
    const uint32_t tableCount = sourceTables ? other->nTables : 0;
    // Every count goes with its array: a slot array that cannot be allocated
    // leaves its count 0.
    if ((tables = NewSlots<DbTableInfo>(tableCount))) {
        nTables = tableCount;
        for (uint32_t i = 0; i < nTables; ++i) tables[i] = new (std::nothrow) DbTableInfo(sourceTables[i]);
    }
    // Reads the table array and its count at the time of each call, so it may be used only after
    // the tables above are in place.
    auto bind = [&](DbFieldInfo* field) { BindField(field, sourceTables, tables, nTables); };

    if (other->requiredFields && (requiredFields = NewSlots<DbFieldInfo>(other->nRequiredFields))) {
        nRequiredFields = other->nRequiredFields;
        for (uint32_t i = 0; i < nRequiredFields; ++i) {
            // A missing required field is logged and the loop goes on, which keeps the later
            // fields at their index.
            if (!other->requiredFields[i]) DB_ASSERT_FAILED("requiredFields[reqFieldN] != NULL");
            requiredFields[i] = new (std::nothrow) DbFieldInfo(other->requiredFields[i]);
            bind(requiredFields[i]);
        }
    }
    if (other->joinTree) {
        joinTree = new (std::nothrow) DbJoinTree(other->joinTree);
        // Binding also takes a null tree, so a failed allocation on the line above needs no test
        // of its own.
        BindJoinTree(joinTree, sourceTables, tables, nTables);
    }
    // Both selections are bound: a group selection left on the host's tables
    // would make the query builder follow pointers of the source.
    if (other->recordSelection) {
        recordSelection = new (std::nothrow) DbSelectionNode(other->recordSelection);
        BindSelection(recordSelection, sourceTables, tables, nTables);
    }
    if (other->groupSelection) {
        groupSelection = new (std::nothrow) DbSelectionNode(other->groupSelection);
        BindSelection(groupSelection, sourceTables, tables, nTables);
    }
    if (other->sortFields && (sortFields = NewSlots<DbSortField>(other->nSortFields))) {
        nSortFields = other->nSortFields;
        for (uint32_t i = 0; i < nSortFields; ++i) {
            auto* item = new (std::nothrow) DbSortField;
            sortFields[i] = item;
            // A null entry in the source leaves a sort field without a field and with the default
            // ascending order, so the positions of the others are kept.
            if (!item || !other->sortFields[i]) continue;
            item->field = CopyField(other->sortFields[i]->field);
            item->ascending = other->sortFields[i]->ascending;
            bind(item->field);
        }
    }
    if (other->groupFields && (groupFields = NewSlots<DbGroupField>(other->nGroupFields))) {
        nGroupFields = other->nGroupFields;
        for (uint32_t i = 0; i < nGroupFields; ++i) {
            auto* item = new (std::nothrow) DbGroupField;
            groupFields[i] = item;
            if (!item || !other->groupFields[i]) continue;
            item->field = CopyField(other->groupFields[i]->field);
            bind(item->field);
        }
    }
    if (other->parameters && (parameters = NewSlots<DbParameterInfo>(other->nParameters))) {
        nParameters = other->nParameters;
        // Has no count of its own: both arrays have nParameters slots, and parameterValues[i]
        // belongs to parameters[i]. If this allocation fails, the parameters are still copied,
        // without values.
        parameterValues = NewSlots<DbValue>(nParameters);
        for (uint32_t i = 0; i < nParameters; ++i) {
            const DbParameterInfo* source = other->parameters[i];
            parameters[i] = new (std::nothrow) DbParameterInfo(source);
            if (!parameterValues || !source) continue;
            // Output parameters and other directions carry no value into the query, so their slot
            // stays null.
            if (source->direction != DbParameterDirection_Input && source->direction != DbParameterDirection_InputOutput)
                continue;
            const DbValue* value = other->parameterValues ? other->parameterValues[i] : nullptr;
            // An input parameter for which the source has no value gets an empty DbValue, so a
            // null slot here means only that memory ran out.
            parameterValues[i] = value ? new (std::nothrow) DbValue(*value) : new (std::nothrow) DbValue;
        }
    }
    if (SOURCE_COVERS(other, optionWord)) optionWord = other->optionWord;
    // The array at 120 exists only when the source's size reaches past it.
    if (other->hasTopNInfos() && other->topNInfos && (topNInfos = NewSlots<DbTopNInfo>(other->nTopNInfos))) {
        nTopNInfos = other->nTopNInfos;
        for (uint32_t i = 0; i < nTopNInfos; ++i) {
            const DbTopNInfo* source = other->topNInfos[i];
            auto* item = new (std::nothrow) DbTopNInfo;
            topNInfos[i] = item;
            // Without a source entry the record keeps the defaults of its constructor.
            if (!item || !source) continue;
            item->groupField = CopyField(source->groupField);
            item->summaryField = CopyField(source->summaryField);
            item->doTopN = source->doTopN;
            item->numToDo = source->numToDo;
            item->includeTies = source->includeTies;
            item->includeOthers = source->includeOthers;
            // CopyField gives null for a missing field, and bind passes over it, so either field
            // may be absent.
            bind(item->groupField);
            bind(item->summaryField);
        }
    }
}

DbQueryDefinition::~DbQueryDefinition()
{
    DeleteAll(tables, nTables);
    delete joinTree;
    DeleteAll(requiredFields, nRequiredFields);
    delete recordSelection;
    delete groupSelection;
    DeleteAll(sortFields, nSortFields);
    DeleteAll(groupFields, nGroupFields);
    DeleteAll(parameters, nParameters);
    // Uses the parameter count, because the two arrays are always made with the same length.
    DeleteAll(parameterValues, nParameters);
    // A record whose size ends before this array is not asked for it, as nothing may be read
    // behind its end.
    if (hasTopNInfos()) DeleteAll(topNInfos, nTopNInfos);
}

// Binds a selection that did not come from a copied definition. No source tables are given, so a
// table is recognized when it already is one of this definition's, and otherwise by its alias or,
// without one, by the rules of AliasLessTable. A table that matches nothing stays unchanged, and
// the node remains the caller's.
void DbQueryDefinition::bindSelectionToTables(DbSelectionNode* node) const
{
    BindSelection(node, nullptr, tables, nTables);
}

