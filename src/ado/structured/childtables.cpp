// The exports that hand the host the child tables of a table's structured
// columns (user-defined types and schema-bound XML) with their fields.
#include <memory>
#include <new>

#include "ado/structured/ObjectField.h"
#include "ado/adocommon.h"
#include "ado/serverh.h"
#include "ado/catalog/tabledetails.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbrecordcopy.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbquerycodes.h"

using TamLib500::SWCharString;

namespace {

// Gathers the child tables of a table's structured columns for the host and later releases them.
// The fetch reads the table's columns, expands each user-defined-type or XML column into a list of
// its own and joins the successful lists; at the end the joined list is turned into three parallel
// arrays. Until then the lists hold the records, afterwards the host does, until it passes the
// arrays to the release call. A failing expansion does not stop the loop over the columns.
constexpr uint32_t OLEDB_TYPE_UDT = 132;
constexpr uint32_t OLEDB_TYPE_XML = 141;

// The arrays share one index: tables[i] has counts[i] fields in fields[i], which is null for a
// table without fields. There is no destructor, so the arrays outlive this struct once the host
// has their pointers; a failure path has to call free itself.
struct ChildArrays {
    DbTableInfo** tables = nullptr;
    uint32_t* counts = nullptr;
    DbFieldInfo*** fields = nullptr;
    uint32_t n = 0;

    // Copes with a partly filled set: n stays 0 until all three arrays exist, and slots not yet
    // filled are null.
    void free()
    {
        for (uint32_t i = 0; i < n; ++i) {
            if (tables) delete tables[i];
            if (fields && fields[i]) {
                for (uint32_t f = 0; counts && f < counts[i]; ++f) delete fields[i][f];
                delete[] fields[i];
            }
        }
        delete[] tables;
        delete[] counts;
        delete[] fields;
        *this = ChildArrays{};
    }
};

// Moves the entries into the three arrays: 0, or 10 with everything freed.
uint32_t TakeOver(DbChildTableList& entries, ChildArrays& arrays)
{
    const size_t n = entries.size();
    // The trailing () zeroes the slots, which free relies on when a later allocation fails.
    arrays.tables = new (std::nothrow) DbTableInfo*[n]();
    arrays.counts = new (std::nothrow) uint32_t[n]();
    arrays.fields = new (std::nothrow) DbFieldInfo**[n]();
    if (!arrays.tables || !arrays.counts || !arrays.fields) {
        arrays.free();
        FreeChildTableEntries(entries);
        return DbErr_OutOfMemory;
    }
    arrays.n = static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        DbChildTableEntry& entry = entries.front();
        if (!entry.fields.empty()) {
            arrays.fields[i] = new (std::nothrow) DbFieldInfo*[entry.fields.size()]();
            if (!arrays.fields[i]) {
                DB_ASSERT_FAILED("FALSE");
                // Entries already moved are freed through the arrays; the current one is still in
                // the list and goes with it, so no record is deleted twice.
                arrays.free();
                FreeChildTableEntries(entries);
                return DbErr_OutOfMemory;
            }
        }
        arrays.tables[i] = entry.table;
        // counts[i] starts at 0 and is the write index, so it ends as the number of fields. No
        // allocation happens from here to pop_front, so the entry changes owner as a whole.
        for (DbFieldInfo* field : entry.fields) arrays.fields[i][arrays.counts[i]++] = field;
        entries.pop_front();
    }
    return DbErr_NoError;
}

}  // namespace

VXDB_EXPORT uint32_t DbFetchChildTableAndFieldList(DbServerHandle* handle, const DbTableInfo* tableInfo,
                                                   DbTableInfo*** childTables, uint32_t* childCount,
                                                   DbFieldInfo**** fieldArrays, uint32_t** fieldCounts,
                                                   DbErrorInfo** error)
{
    if (!childTables || !childCount || !fieldArrays || !fieldCounts) return DbErr_InvalidArgument;
    *childTables = nullptr;
    *childCount = 0;
    *fieldArrays = nullptr;
    *fieldCounts = nullptr;
    // The outputs are already cleared here, so a return below that delivers no tables leaves null
    // arrays and a count of 0.
    if (const uint32_t refused = HostRecordCheck().record(tableInfo).status(error)) return refused;
    if (!tableInfo) return DbErr_InvalidArgument;
    // Without a handle the answer is "no child tables", not an error.
    if (!handle) return DbErr_NoError;

    DbChildTableList all;
    DbErrorInfo* lastError = nullptr;
    try {
        if (handle->adoConnection && handle->isLawsonConnection()) return DbErr_NoError;
        if (tableInfo->tableType == TableType_StoredProc) return DbErr_NoError;

        SWCharString catalog;
        SWCharString schema;
        handle->qualifiersFromTableInfo(tableInfo, catalog, schema);
        DbFieldEntryList columns;
        uint32_t status = handle->fetchTableFields(columns, catalog, schema, tableInfo->name, error);
        if (status != DbErr_NoError) return status;
        RemoveDuplicateFields(columns);

        for (const DbFieldEntry& column : columns) {
            if (column.oledbType != OLEDB_TYPE_XML && column.oledbType != OLEDB_TYPE_UDT) continue;
            std::unique_ptr<CObjectField> expander;
            if (column.oledbType == OLEDB_TYPE_XML)
                expander.reset(new (std::nothrow) CXMLField);
            else
                expander.reset(new (std::nothrow) CUDTField);
            if (!expander) {
                FreeChildTableEntries(all);
                DbFreeErrorInfo(lastError);
                return DbErr_OutOfMemory;
            }
            DbChildTableList results;
            // Each column gets its own error chain, so the record of a skipped or replaced failure
            // can be freed without touching the caller's chain.
            DbErrorInfo* columnError = nullptr;
            status = expander->expandColumn(handle, tableInfo, column, results, &columnError);
            expander.reset();
            if (status == DbErr_NoError) {
                // Moves the list nodes, so results ends up empty and each record keeps a single
                // owner.
                all.splice(all.end(), results);
                DbFreeErrorInfo(columnError);
                continue;
            }
            DB_ASSERT_FAILED("FALSE");
            // Frees what the column appended before it failed.
            FreeChildTableEntries(results);
            if (status == DbErr_NoMoreRecords) {
                // A column the catalog does not describe is simply not expandable.
                status = DbErr_NoError;
                DbFreeErrorInfo(columnError);
                continue;
            }
            // Only the newest failure is kept. If one column fails and a later one works, the call
            // ends with status 0 and the later one's tables; in the opposite order it returns the
            // failure and frees the tables gathered before.
            DbFreeErrorInfo(lastError);
            lastError = columnError;
        }
        // Only the last structured column decides; the records of earlier
        // failures go with their columns.
        if (status != DbErr_NoError) {
            FreeChildTableEntries(all);
            if (error && lastError) {
                // In front of whatever chain the caller holds, as error reporting does.
                DbErrorInfo* tail = lastError;
                while (tail->next) tail = tail->next;
                tail->next = *error;
                *error = lastError;
            } else {
                DbFreeErrorInfo(lastError);
            }
            return status;
        }
        DbFreeErrorInfo(lastError);
        lastError = nullptr;
        // Returns before any arrays are allocated, so the host sees null pointers here, not arrays
        // of length zero.
        if (all.empty()) return DbErr_NoError;

        ChildArrays arrays;
        status = TakeOver(all, arrays);
        // On failure TakeOver has already freed both the list and the arrays.
        if (status != DbErr_NoError) return status;
        *childTables = arrays.tables;
        *childCount = arrays.n;
        *fieldArrays = arrays.fields;
        *fieldCounts = arrays.counts;
        return DbErr_NoError;
    } catch (const _com_error& failure) {
        // The list holds plain pointers: leaving the scope would free its nodes but not the
        // records. The same holds for the handlers below.
        FreeChildTableEntries(all);
        DbFreeErrorInfo(lastError);
        return SetErrorFromAdo(failure, handle->adoConnection, error, handle->locale, DbErr_GeneralFailure,
                               DB_DATABASE_TYPE_NONE);
    } catch (const std::bad_alloc&) {
        FreeChildTableEntries(all);
        DbFreeErrorInfo(lastError);
        return DbErr_OutOfMemory;
    } catch (...) {
        FreeChildTableEntries(all);
        DbFreeErrorInfo(lastError);
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFreeChildTableAndFieldList(DbTableInfo*** childTables, uint32_t* childCount,
                                                  DbFieldInfo**** fieldArrays, uint32_t** fieldCounts)
{
    // Read before DbFreeTableList, which gets a pointer to the count and may change it, while the
    // loop over the field arrays still needs the number.
    const uint32_t n = childCount ? *childCount : 0;
    if (childTables) {
        DbFreeTableList(childCount, *childTables);
        *childTables = nullptr;
    }
    if (fieldArrays && *fieldArrays) {
        for (uint32_t i = 0; i < n; ++i) {
            // The counts are needed here, so their array is deleted only after this loop.
            const uint32_t fields = fieldCounts && *fieldCounts ? (*fieldCounts)[i] : 0;
            DbFreeFieldList(fields, (*fieldArrays)[i]);
        }
        delete[] *fieldArrays;
        *fieldArrays = nullptr;
    }
    if (fieldCounts) {
        delete[] *fieldCounts;
        *fieldCounts = nullptr;
    }
    if (childCount) *childCount = 0;
    return DbErr_NoError;
}
