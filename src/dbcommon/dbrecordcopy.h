// What the constructors and destructors of the interface records share:
// reading a field of a host's record only when its size covers it, and
// copying or freeing the texts, blocks and record arrays the records own.
// Also the check every export makes of the records a host hands it, before
// it reads a field of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrecords.h"
#include "vxdb_shared/dbrowset.h"

// True when the source record's size reaches past the end of the field.
#define SOURCE_COVERS(source, field) \
    ((source)->size >= offsetof(std::remove_cv_t<std::remove_pointer_t<decltype(source)>>, field) + sizeof((source)->field))

namespace dbrecordcopy {

// Deletes each text and the array; null is a no-op.
void FreeTexts(WCHAR** texts, uint32_t count);

// A new array of count copies (null entries where the source has none); null
// when the array cannot be allocated.
WCHAR** CopyTexts(WCHAR* const* texts, uint32_t count);

// A new copy of length bytes; null for no data or when it cannot be allocated.
uint8_t* CopyBlock(const uint8_t* data, uint32_t length);

// Deletes each record and the array; null is a no-op.
template <typename T>
void DeleteAll(T** items, uint32_t count)
{
    if (!items) return;
    for (uint32_t i = 0; i < count; ++i) delete items[i];
    delete[] items;
}

// ---- The first layout of each host record: the fields that the driver reads
// whatever the record's size says. A record shorter than that is not one.

template <typename T>
struct FirstLayout;  // only the records below have one

#define DB_FIRST_LAYOUT_ENDS_WITH(T, field)                                           \
    template <>                                                                       \
    struct FirstLayout<T> {                                                           \
        static constexpr uint32_t size = offsetof(T, field) + sizeof(((T*)nullptr)->field); \
    }

DB_FIRST_LAYOUT_ENDS_WITH(DbLogonInfo, logonProperties);
DB_FIRST_LAYOUT_ENDS_WITH(DbLogonOptions, option3);
DB_FIRST_LAYOUT_ENDS_WITH(DbMatchLogonOptions, matchAuthenticationProps);
DB_FIRST_LAYOUT_ENDS_WITH(DbTableInfoOptions, option1);
DB_FIRST_LAYOUT_ENDS_WITH(DbTableListFilter, size);
DB_FIRST_LAYOUT_ENDS_WITH(DbTableQualifiers, parent);
DB_FIRST_LAYOUT_ENDS_WITH(DbTableInfo, usableInSql);
DB_FIRST_LAYOUT_ENDS_WITH(DbFieldInfo, word4);
DB_FIRST_LAYOUT_ENDS_WITH(DbParameterInfo, defaultValue);
DB_FIRST_LAYOUT_ENDS_WITH(DbQueryOptions, useBookmarks);
DB_FIRST_LAYOUT_ENDS_WITH(DbQueryDefinition, parameterValues);
DB_FIRST_LAYOUT_ENDS_WITH(DbSortField, ascending);
DB_FIRST_LAYOUT_ENDS_WITH(DbGroupField, field);
DB_FIRST_LAYOUT_ENDS_WITH(DbTopNInfo, includeOthers);
DB_FIRST_LAYOUT_ENDS_WITH(DbSelectionNode, leaf);
DB_FIRST_LAYOUT_ENDS_WITH(DbSelectionLeaf, value);
DB_FIRST_LAYOUT_ENDS_WITH(DbJoinTree, nodeKind);
DB_FIRST_LAYOUT_ENDS_WITH(DbLinkTree, nodeKind);
DB_FIRST_LAYOUT_ENDS_WITH(DbValue, payload);
DB_FIRST_LAYOUT_ENDS_WITH(DbRange, includeEnd);
DB_FIRST_LAYOUT_ENDS_WITH(DbValueList, values);
DB_FIRST_LAYOUT_ENDS_WITH(DbProperty, subProperties);
DB_FIRST_LAYOUT_ENDS_WITH(DbPropertyCollection, items);
DB_FIRST_LAYOUT_ENDS_WITH(DbFieldBindingInfo, occurrence);
DB_FIRST_LAYOUT_ENDS_WITH(DbReadRecordState, keepCurrentPosition);
DB_FIRST_LAYOUT_ENDS_WITH(DbChildRowsetRequest, parent);
DB_FIRST_LAYOUT_ENDS_WITH(DbChildRowsetColumn, chapterName);

#undef DB_FIRST_LAYOUT_ENDS_WITH

// How deep property collections and values may nest inside a host record:
// the routines that read them recurse per level.
constexpr uint32_t MAX_HOST_NESTING = 200;

}  // namespace dbrecordcopy

// The check of the records a host hands to one export, made before any field
// of them is read: every record given, and every record it leads to, covers
// its first layout; no count goes without its array; collections and values
// nest at most MAX_HOST_NESTING deep. Null records pass: each export says
// itself which it needs. The walk keeps its own stack, so a record of any
// depth is checked without recursion; the first INLINE_ITEMS entries of it
// live in the check itself, so the per-row and per-cell exports, whose
// records lead to few others, allocate nothing.
//
//     if (const uint32_t refused = HostRecordCheck().record(info).status(error)) return refused;
class HostRecordCheck {
public:
    template <typename T>
    HostRecordCheck& record(const T* item, uint32_t depth = 0)
    {
        if (item) queue(&Visit<T>, item, depth);
        return *this;
    }
    // `count` records of an array; a count without its array fails.
    template <typename T>
    HostRecordCheck& array(T* const* items, uint32_t count, uint32_t depth = 0)
    {
        if (count != 0 && !items) failed_ = true;
        for (uint32_t i = 0; !failed_ && !outOfMemory_ && items && i < count; ++i) record(items[i], depth);
        return *this;
    }

    // 0 when everything passed; otherwise 12 with an error record in
    // `*ppErrorInfo` (when it is given; the text in the language of
    // `locale`), or 10 when memory ran out.
    uint32_t status(DbErrorInfo** ppErrorInfo, const TamLib500::SWCharString& locale = {});

private:
    using VisitFn = bool (*)(HostRecordCheck&, const void*, uint32_t);
    struct Item {
        VisitFn visit;
        const void* record;
        uint32_t depth;
    };

    template <typename T>
    static bool Visit(HostRecordCheck& check, const void* item, uint32_t depth)
    {
        const T& record = *static_cast<const T*>(item);
        return record.size >= dbrecordcopy::FirstLayout<T>::size && check.follow(record, depth);
    }

    // Queue what a record leads to; false when it cannot be that record.
    bool follow(const DbLogonInfo& info, uint32_t depth);
    bool follow(const DbPropertyCollection& collection, uint32_t depth);
    bool follow(const DbProperty& property, uint32_t depth);
    bool follow(const DbValue& value, uint32_t depth);
    bool follow(const DbRange& range, uint32_t depth);
    bool follow(const DbValueList& list, uint32_t depth);
    bool follow(const DbTableQualifiers& qualifier, uint32_t depth);
    bool follow(const DbTableInfo& table, uint32_t depth);
    bool follow(const DbFieldInfo& field, uint32_t depth);
    bool follow(const DbParameterInfo& parameter, uint32_t depth);
    bool follow(const DbQueryDefinition& definition, uint32_t depth);
    bool follow(const DbSortField& sort, uint32_t depth);
    bool follow(const DbGroupField& group, uint32_t depth);
    bool follow(const DbTopNInfo& rule, uint32_t depth);
    bool follow(const DbSelectionNode& node, uint32_t depth);
    bool follow(const DbSelectionLeaf& leaf, uint32_t depth);
    bool follow(const DbJoinTree& node, uint32_t depth);
    bool follow(const DbLinkTree& node, uint32_t depth);
    bool follow(const DbChildRowsetRequest& request, uint32_t depth);
    // Records that lead to no other record.
    template <typename T>
    bool follow(const T&, uint32_t)
    {
        return true;
    }

    void queue(VisitFn visit, const void* item, uint32_t depth);

    static constexpr uint32_t INLINE_ITEMS = 16;
    // The stack is inline_[0, inlineCount_) and then spill_ on top of it;
    // spill_ holds entries only while inline_ is full.
    Item inline_[INLINE_ITEMS];
    uint32_t inlineCount_ = 0;
    std::vector<Item> spill_;
    bool failed_ = false;
    bool outOfMemory_ = false;
};
