// The exports through which the host browses the qualifiers and tables of a
// connection and resolves table names. The readers' entries become interface
// records here; every result array is allocated with its slots null so that
// the matching free function can release a partly built result.
#include <algorithm>
#include <new>

#include "ado/adocommon.h"
#include "ado/catalog/catalog.h"
#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// A new record for the entry in `*tableInfo` (stored before it is filled):
// 0, or 10 when memory runs out.
uint32_t MakeTableInfo(const DbServerHandle& handle, const DbTableEntry& entry, DbTableInfo** tableInfo)
{
    *tableInfo = new (std::nothrow) DbTableInfo;
    // The pointer is already in the caller's slot here, so a record that fails further down is
    // still reachable and is released with the result it belongs to instead of by this function.
    DbTableInfo* info = *tableInfo;
    if (!info) return DbErr_OutOfMemory;

    info->name = duplicateWideString(entry.name);
    info->description = duplicateWideString(entry.description);
    info->qualifiedName = duplicateWideString(handle.tableInfoQualifiedName(entry.name, entry.qualifiers));
    // The three copies are all attempted before the outcome is judged, so a failed one leaves a
    // null text in the record and turns the status into 10 without cutting the filling short.
    uint32_t status = info->name && info->description && info->qualifiedName ? DbErr_NoError : DbErr_OutOfMemory;

    const SIArray<SWCharString> slots = handle.tableInfoQualifiers(entry.qualifiers);
    const auto count = static_cast<uint32_t>(slots.size());
    if (count != 0) {
        // The trailing parentheses null the slots. The count is stored after the array is known to
        // exist, so it does not describe an array that could not be allocated.
        info->qualifiers = new (std::nothrow) WCHAR*[count]();
        if (info->qualifiers) {
            info->nQualifiers = count;
            for (uint32_t i = 0; i < count; ++i) {
                info->qualifiers[i] = duplicateWideString(slots[i]);
                // A failed copy is remembered in the status while the loop goes on; the later
                // slots and the fields below are still filled.
                if (!info->qualifiers[i]) status = DbErr_OutOfMemory;
            }
        } else {
            status = DbErr_OutOfMemory;
        }
    }
    info->tableType = entry.tableType;
    info->flag1 = 0;
    // The conditional applies to the whole "and" expression: 1 needs both a non-zero sqlSupport
    // and a type other than stored procedure. A procedure therefore gets 0 even where the handle
    // supports SQL.
    info->usableInSql = handle.sqlSupport != 0 && entry.tableType != TableType_StoredProc ? 1 : 0;
    return status;
}

// A new node with a copy of the name, or null.
DbTableQualifiers* NewQualifierNode(const SWCharString& name, DbTableQualifiers* parent)
{
    auto* node = new (std::nothrow) DbTableQualifiers;
    if (!node) return nullptr;
    // A node without its name is deleted here, so a caller gets either a complete node or null and
    // has nothing to clean up.
    node->name = duplicateWideString(name);
    if (!node->name) {
        delete node;
        return nullptr;
    }
    // The parent is a plain back pointer. The caller still has to put the node into an array,
    // because that is the way the free function finds it.
    node->parent = parent;
    return node;
}

// The name under which a pair is grouped at the top level. With a catalog it is the catalog, so
// ("A", "x") belongs to "A"; without one the schema moves up, so ("", "x") becomes a top-level
// "x".
SWCharString GroupKey(const DbNamePair& pair)
{
    return !pair.first.isEmpty() ? pair.first : pair.second;
}

}  // namespace

// Builds a tree of at most two levels: catalogs with their schemas below them, or bare schemas
// where there is no catalog. On a failure after the array is stored, the outputs hold the nodes
// finished so far, and the host must still pass them to DbFreeTableQualifiers.
VXDB_EXPORT uint32_t DbFetchTableQualifiers(DbServerHandle* handle, void* /*reserved*/,
                                            const DbTableQualifiers* parent, DbTableQualifiers*** qualifiers,
                                            uint32_t* count, DbErrorInfo** error)
{
    // The two outputs are checked first because they are cleared next; each later return, failed
    // or not, then leaves them with defined values.
    if (!qualifiers || !count) return DbErr_InvalidArgument;
    *count = 0;
    *qualifiers = nullptr;
    // The host's record is checked before anything relies on it, and even before the handle is
    // tested, so a refused record is reported ahead of a null handle.
    if (const uint32_t refused = HostRecordCheck().record(parent).status(error)) return refused;
    if (!handle) return DbErr_InvalidArgument;
    try {
        // The whole tree comes in one call at the top level.
        if (!handle->supportsOpenSchema() || parent) return DbErr_NoError;

        SIArray<DbNamePair> pairs;
        if (const uint32_t status = handle->fetchQualifiers(pairs, error)) return status;
        if (pairs.empty()) return DbErr_NoError;
        // Sorting brings the pairs of one catalog together with their schemas in order. The
        // grouping loop needs this, as it looks at neighbouring pairs and compares a schema just
        // with the last child added.
        std::stable_sort(pairs.begin(), pairs.end());

        // One slot per pair is more than the groups can fill.
        auto* nodes = new (std::nothrow) DbTableQualifiers*[pairs.size()]();
        if (!nodes) return DbErr_OutOfMemory;
        *qualifiers = nodes;

        // Each pass consumes one run of pairs with the same key. For ("A","x"), ("A","y"),
        // ("B","") the first pass stops at index 2 and gives "A" with children x and y; the second
        // starts there and gives "B" without children. The pair at `first` matches its own key, so
        // a pass moves on by at least one.
        for (size_t first = 0; first < pairs.size();) {
            const SWCharString key = GroupKey(pairs[first]);
            size_t end = first;
            SIArray<SWCharString> children;
            for (; end < pairs.size() && GroupKey(pairs[end]) == key; ++end) {
                // A pair with a single part is already represented by the top-level node itself
                // and adds no child.
                if (pairs[end].getNQualifiers() != 2) continue;
                const SWCharString& schema = pairs[end].second;
                // Equal schemas stand next to each other after the sort, so comparing with the
                // last child is enough to drop duplicates.
                if (children.empty() || !(children.back() == schema)) children.push_back(schema);
            }
            DbTableQualifiers* node = NewQualifierNode(key, nullptr);
            if (!node) return DbErr_OutOfMemory;
            // Stored at once: the host frees whatever the count covers.
            nodes[(*count)++] = node;
            if (!children.empty()) {
                node->children = new (std::nothrow) DbTableQualifiers*[children.size()]();
                if (!node->children) return DbErr_OutOfMemory;
                // The count goes in before the children are made. The slots start out null, so
                // stopping halfway leaves an array that can still be walked and deleted up to its
                // count.
                node->nChildren = static_cast<uint32_t>(children.size());
                for (size_t i = 0; i < children.size(); ++i) {
                    node->children[i] = NewQualifierNode(children[i], node);
                    if (!node->children[i]) return DbErr_OutOfMemory;
                }
            }
            first = end;
        }
        return DbErr_NoError;
    } catch (const std::bad_alloc&) {
        // Exceptions are turned into status codes here, so none leaves the exported function.
        // Nodes stored before the throw stay in the outputs for the host to free.
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFreeTableQualifiers(uint32_t count, DbTableQualifiers** qualifiers)
{
    if (!qualifiers) return DbErr_NoError;
    // The count has to be the one the fetch returned. Just the top-level nodes are deleted here,
    // and what hangs below them is left to the node's destructor; null slots are harmless to
    // delete.
    for (uint32_t i = 0; i < count; ++i) delete qualifiers[i];
    delete[] qualifiers;
    return DbErr_NoError;
}

// Unlike the qualifier fetch, the count is set to the full number of entries before the records
// are made. After a failure it can therefore cover null slots, and the host still frees the list
// with that count.
VXDB_EXPORT uint32_t DbFetchTableList(DbServerHandle* handle, const DbTableListFilter* filter,
                                      const DbTableQualifiers* qualifier, uint16_t flag, DbTableInfo*** tables,
                                      uint32_t* count, DbErrorInfo** error)
{
    if (!tables || !count) return DbErr_InvalidArgument;
    *count = 0;
    *tables = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(filter).record(qualifier).status(error)) return refused;
    if (!handle) return DbErr_InvalidArgument;
    try {
        // A non-zero flag, like a source without OpenSchema, gives an empty list and success, not
        // an error.
        if (!handle->supportsOpenSchema() || flag != 0) return DbErr_NoError;

        SWCharString catalog;
        SWCharString schema;
        // Without a qualifier both texts stay empty, which asks for objects of whatever catalog
        // and schema.
        if (qualifier) handle->qualifiersFromQualifierChain(qualifier, catalog, schema);
        // A text file is one table: list only that.
        SWCharString name;
        if (IsTextDatabaseType(handle->getDatabaseType())) name = MakeTextTableName(handle->getDataFileName());

        SIArray<DbTableEntry> entries;
        if (const uint32_t status = handle->fetchTableList(entries, catalog, schema, name, filter, error))
            return status;
        if (entries.empty()) return DbErr_NoError;

        auto* array = new (std::nothrow) DbTableInfo*[entries.size()]();
        if (!array) return DbErr_OutOfMemory;
        *tables = array;
        *count = static_cast<uint32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // The address of the slot is passed, not a local pointer, so even a record that fails
            // while being filled lies in the array and is freed with it.
            if (const uint32_t status = MakeTableInfo(*handle, entries[i], &array[i])) return status;
        }
        return DbErr_NoError;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFreeTableList(uint32_t* count, DbTableInfo** tables)
{
    if (!tables) return DbErr_NoError;
    // The count comes by pointer and is read without being reset. A null pointer counts as zero
    // records, and then just the array itself is deleted.
    const uint32_t n = count ? *count : 0;
    for (uint32_t i = 0; i < n; ++i) delete tables[i];
    delete[] tables;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbBuildFullyQualifiedTableName(DbServerHandle* handle, const WCHAR* catalog,
                                                    const WCHAR* schema, const WCHAR* table, WCHAR** name)
{
    // A null handle gives the general failure code here, where the fetch functions above answer
    // with an invalid argument.
    if (!handle) return DbErr_GeneralFailure;
    if (!name) return DbErr_InvalidArgument;
    *name = nullptr;
    try {
        *name = duplicateWideString(handle->buildQualifiedTableName(table, catalog, schema, true));
        // The name is a copy made for the host, which owns it from here on; a null copy means that
        // memory ran out.
        return *name ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

// Resolves a name to one record in three steps: the name is split into its parts, the object is
// looked up by them, and the entry found is turned into a record. The qualifiers in the result
// come from the lookup, not from the text the host passed.
VXDB_EXPORT uint32_t DbFetchTableInfoEx(DbServerHandle* handle, const WCHAR* tableName,
                                        const DbTableInfoOptions* options, DbTableInfo** tableInfo,
                                        DbErrorInfo** error)
{
    if (!tableInfo) return DbErr_InvalidArgument;
    *tableInfo = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(options).status(error)) return refused;
    if (!tableName || !handle) return DbErr_InvalidArgument;
    try {
        // With no schema rowsets there is nothing to look the name up in, so the answer is "table
        // not found", whereas the list functions report an empty success.
        if (!handle->supportsOpenSchema()) return DbErr_TableNotFound;

        SWCharString name(tableName);
        if (IsTextDatabaseType(handle->getDatabaseType())) {
            const SWCharString textTable = MakeTextTableName(handle->getDataFileName());
            // The file holds a single table, so a different name is replaced by that table's. The
            // comparison ignores case, and a name that differs just in case is kept as the host
            // wrote it.
            if (name.compareNoCase(textTable) != 0) name = textTable;
        }
        SWCharString table = name;
        SWCharString catalog;
        SWCharString schema;
        if (const uint32_t status = handle->splitQualifiedTableName(name, table, catalog, schema, error))
            return status;

        DbTableEntry entry;
        if (const uint32_t status = handle->fetchTable(table, catalog, schema, entry, error)) return status;

        // DbFetchTableInfo passes null options, so the settings are read from this local record
        // and not through the pointer.
        const DbTableInfoOptions copied(options);
        // The qualifiers found are dropped only if the host asked for it and its own name carried
        // none. A name given with a schema keeps its qualifiers, so the record still identifies
        // the object that was asked for.
        if (copied.unqualifiedName && catalog.isEmpty() && schema.isEmpty()) entry.qualifiers = DbNamePair();
        return MakeTableInfo(*handle, entry, tableInfo);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFetchTableInfo(DbServerHandle* handle, const WCHAR* tableName, DbTableInfo** tableInfo,
                                      DbErrorInfo** error)
{
    return DbFetchTableInfoEx(handle, tableName, nullptr, tableInfo, error);
}

VXDB_EXPORT uint32_t DbFreeTableInfo(DbTableInfo* tableInfo)
{
    delete tableInfo;
    return DbErr_NoError;
}

// Offers a replacement alias when the current one has characters that are not accepted. If nothing
// has to change, the function succeeds without writing to `*alias`, so the host must set it to
// null beforehand to tell the two outcomes apart. A replacement belongs to the host.
VXDB_EXPORT uint32_t DbCheckValidAlias(DbServerHandle* /*handle*/, const DbTableInfo* tableInfo, WCHAR** alias,
                                       DbErrorInfo** error)
{
    if (const uint32_t refused = HostRecordCheck().record(tableInfo).status(error)) return refused;
    if (!tableInfo || !alias) return DbErr_InvalidArgument;
    try {
        SWCharString text(tableInfo->alias);
        // Child tables of XML and user-defined-type columns keep their
        // slash-separated paths.
        const DbPropertyCollection* properties = SOURCE_COVERS(tableInfo, properties) ? tableInfo->properties : nullptr;
        // The mere presence of either property marks a child table; its value is not looked at.
        const bool childTable = properties && (properties->findProperty(u"Schema Namespace", 0, nullptr) ||
                                               properties->findProperty(u"UDT Table", 0, nullptr));
        static constexpr std::u16string_view REPLACED = u"\t\n\r !\"#$%&()*+,-.:<>@\\^`{|}~";
        bool replaced = false;
        // Characters are overwritten in place one for one, so the length stays the same: "Order
        // Details.x" becomes "Order_Details_x". A slash is tested apart from the list because it
        // depends on the table: "a/b" becomes "a_b" for an ordinary table and stays as it is for a
        // child table.
        for (WCHAR& c : text.str()) {
            if (REPLACED.find(c) != std::u16string_view::npos || (c == u'/' && !childTable)) {
                c = u'_';
                replaced = true;
            }
        }
        if (!replaced) return DbErr_NoError;
        *alias = duplicateWideString(text);
        return *alias ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}
