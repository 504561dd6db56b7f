// Copying and freeing the texts and blocks the interface records own, and
// the check of the records a host hands to the exports.
#include <algorithm>
#include <cstring>
#include <new>

#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbstrings.h"
#include "vxdb_shared/dbquerycodes.h"

namespace dbrecordcopy {

void FreeTexts(WCHAR** texts, uint32_t count)
{
    if (!texts) return;
    for (uint32_t i = 0; i < count; ++i) delete[] texts[i];
    delete[] texts;
}

// A new array of count copies (null entries where the source has none); null
// when the array cannot be allocated.
WCHAR** CopyTexts(WCHAR* const* texts, uint32_t count)
{
    if (count == 0) return nullptr;
    auto* copy = new (std::nothrow) WCHAR*[count]();
    if (copy && texts) {
        for (uint32_t i = 0; i < count; ++i) copy[i] = duplicateWideString(texts[i]);
    }
    return copy;
}

uint8_t* CopyBlock(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0) return nullptr;
    auto* copy = new (std::nothrow) uint8_t[length];
    if (copy) std::memcpy(copy, data, length);
    return copy;
}

}  // namespace dbrecordcopy

// ---- HostRecordCheck

namespace {

// The text of the error record of a refused host record.
constexpr uint32_t UNSOUND_RECORD_STRING = 100;

}  // namespace

void HostRecordCheck::queue(VisitFn visit, const void* item, uint32_t depth)
{
    if (depth > dbrecordcopy::MAX_HOST_NESTING) {
        failed_ = true;
        return;
    }
    if (inlineCount_ < INLINE_ITEMS) {
        inline_[inlineCount_++] = {visit, item, depth};
        return;
    }
    try {
        spill_.push_back({visit, item, depth});
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
    }
}

uint32_t HostRecordCheck::status(DbErrorInfo** ppErrorInfo, const TamLib500::SWCharString& locale)
{
    try {
        while (!failed_ && !outOfMemory_ && (inlineCount_ != 0 || !spill_.empty())) {
            Item item;
            if (spill_.empty()) {
                item = inline_[--inlineCount_];
            } else {
                item = spill_.back();
                spill_.pop_back();
            }
            if (!item.visit(*this, item.record, item.depth)) failed_ = true;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
    }
    inlineCount_ = 0;
    spill_.clear();
    if (outOfMemory_ && !failed_) return DbErr_OutOfMemory;
    if (!failed_) return DbErr_NoError;
    return SetDbErrorInfo(DbErr_InvalidArgument, UNSOUND_RECORD_STRING, locale, nullptr, ppErrorInfo);
}

bool HostRecordCheck::follow(const DbLogonInfo& info, uint32_t depth)
{
    record(info.logonProperties, depth + 1);
    if (SOURCE_COVERS(&info, token)) record(info.token, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbPropertyCollection& collection, uint32_t depth)
{
    array(collection.items, collection.count, depth);
    return true;
}

bool HostRecordCheck::follow(const DbProperty& property, uint32_t depth)
{
    record(property.value, depth + 1);
    record(property.subProperties, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbValue& value, uint32_t depth)
{
    switch (value.valueKind) {
    case DbValueKind_Range:
        record(static_cast<const DbRange*>(value.payload), depth + 1);
        break;
    case DbValueKind_List:
        record(static_cast<const DbValueList*>(value.payload), depth + 1);
        break;
    case DbValueKind_FieldReference:
        record(static_cast<const DbFieldInfo*>(value.payload), depth + 1);
        break;
    case DbValueKind_ParameterReference:
        record(static_cast<const DbParameterInfo*>(value.payload), depth + 1);
        break;
    default:
        break;
    }
    return true;
}

bool HostRecordCheck::follow(const DbRange& range, uint32_t depth)
{
    record(range.startValue, depth);
    record(range.endValue, depth);
    return true;
}

bool HostRecordCheck::follow(const DbValueList& list, uint32_t depth)
{
    array(list.values, list.count, depth);
    return true;
}

bool HostRecordCheck::follow(const DbTableQualifiers& qualifier, uint32_t /*depth*/)
{
    // Only the chain of parents is read; one that loops back ends there.
    std::vector<const DbTableQualifiers*> seen{&qualifier};
    for (const DbTableQualifiers* node = qualifier.parent; node; node = node->parent) {
        if (std::find(seen.begin(), seen.end(), node) != seen.end()) break;
        if (node->size < dbrecordcopy::FirstLayout<DbTableQualifiers>::size) return false;
        seen.push_back(node);
    }
    return true;
}

bool HostRecordCheck::follow(const DbTableInfo& table, uint32_t depth)
{
    if (table.nQualifiers != 0 && !table.qualifiers) return false;
    if (SOURCE_COVERS(&table, properties)) record(table.properties, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbFieldInfo& field, uint32_t depth)
{
    record(field.table, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbParameterInfo& parameter, uint32_t depth)
{
    record(parameter.defaultValue, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbQueryDefinition& definition, uint32_t depth)
{
    const uint32_t inner = depth + 1;
    array(definition.tables, definition.nTables, inner);
    array(definition.requiredFields, definition.nRequiredFields, inner);
    record(definition.joinTree, inner);
    record(definition.recordSelection, inner);
    record(definition.groupSelection, inner);
    array(definition.sortFields, definition.nSortFields, inner);
    array(definition.groupFields, definition.nGroupFields, inner);
    array(definition.parameters, definition.nParameters, inner);
    // The values run parallel to the parameters; they may be missing.
    if (definition.parameterValues) array(definition.parameterValues, definition.nParameters, inner);
    if (definition.hasTopNInfos()) array(definition.topNInfos, definition.nTopNInfos, inner);
    return true;
}

bool HostRecordCheck::follow(const DbSortField& sort, uint32_t depth)
{
    record(sort.field, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbGroupField& group, uint32_t depth)
{
    record(group.field, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbTopNInfo& rule, uint32_t depth)
{
    record(rule.groupField, depth + 1);
    record(rule.summaryField, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbSelectionNode& node, uint32_t depth)
{
    // A selection tree is copied and freed without recursion: its own depth
    // is not bounded here.
    if (node.kind == 1 || node.kind == 2) array(node.children, node.nChildren, depth);
    if (node.kind == 3) record(node.leaf, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbSelectionLeaf& leaf, uint32_t depth)
{
    record(leaf.field, depth + 1);
    record(leaf.value, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbJoinTree& node, uint32_t depth)
{
    if (node.nodeKind == DbJoinNodeKind_Operator) {
        record(node.left, depth);
        record(node.right, depth);
    }
    if (node.nodeKind == DbJoinNodeKind_Table) record(node.table, depth + 1);
    record(node.linkTree, depth);
    return true;
}

bool HostRecordCheck::follow(const DbLinkTree& node, uint32_t depth)
{
    if (node.nodeKind == DbLinkNodeKind_Operator) {
        record(node.left, depth);
        record(node.right, depth);
    }
    if (node.nodeKind == DbLinkNodeKind_Value) record(node.value, depth + 1);
    return true;
}

bool HostRecordCheck::follow(const DbChildRowsetRequest& request, uint32_t depth)
{
    record(request.column, depth + 1);
    return true;
}
