// The exports that describe one table the host holds: its fields, its
// parameters, its indexes and its foreign keys. The readers' entries become
// interface records here; every result array goes out with its slots null
// before it is filled, so that the matching free function can release a
// partly built result.
#include <new>
#include <set>

#include "ado/adocommon.h"
#include "ado/serverh.h"
#include "ado/catalog/tabledetails.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtypes.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbquerycodes.h"

using TamLib500::SWCharString;

namespace {

// Has to equal the length of the literal compared in ProcedureLookupName, which both tests and
// cuts the name by this count.
constexpr size_t PROC_PREFIX_LENGTH = 5;  // "Proc("

// A copy of the names as a new array of `*count` strings (null when there are
// none); false when memory runs out, the strings made so far in the array.
bool CopyNames(const std::list<SWCharString>& names, size_t count, WCHAR**& array)
{
    // The array is a reference into the caller's record, so when false is returned the strings
    // made so far can still be reached and released through that record.
    array = nullptr;
    if (count == 0) return true;
    array = new (std::nothrow) WCHAR*[count]();
    if (!array) return false;
    size_t i = 0;
    for (const SWCharString& name : names) {
        // A list longer than the count is cut here, which keeps the writes inside the array: three
        // names with a count of 2 give two strings. A shorter list leaves its last slots null.
        if (i == count) break;
        array[i] = duplicateWideString(name.c_str());
        if (!array[i++]) return false;
    }
    return true;
}

// The parameter's default as a value of its own type; null when the text
// does not convert. Raises std::bad_alloc when memory runs out.
DbValue* DefaultValue(const DbParameterEntry& entry, uint32_t valueType)
{
    void* data = nullptr;
    if (valueType == stringValue) {
        data = DuplicateValueData(entry.defaultText.c_str(), stringValue);
        if (!data) throw std::bad_alloc();
    } else {
        // The buffer is sized by the conversion for the text and the type.
        const uint32_t status = convertValueAlloc(entry.defaultText.c_str(), stringValue, 0, &data, valueType);
        // Running out of memory is kept apart from text that does not convert. The first ends the
        // whole export through std::bad_alloc, the second only leaves this one parameter without a
        // default.
        if (status == DbErr_OutOfMemory) throw std::bad_alloc();
        if (status != 0 || !data) {
            // A conversion can fail and still have handed back a buffer; no one else holds it, so
            // it is released here.
            if (data) FreeValueData(data, valueType);
            return nullptr;
        }
    }
    auto* value = new (std::nothrow) DbValue(valueType, data, 0);
    // Until the DbValue exists the data belongs to this function alone, so it is released before
    // the exception leaves.
    if (!value) {
        FreeValueData(data, valueType);
        throw std::bad_alloc();
    }
    return value;
}

}  // namespace

// One pass with a set of the names met so far, so the remaining columns keep their order. For ID,
// Name, ID the third insert reports the name as present and that entry is erased. The iterator
// steps forward only when an entry stays, because erase already returns the next one.
uint32_t RemoveDuplicateFields(DbFieldEntryList& fields)
{
    std::set<SWCharString> seen;
    for (auto it = fields.begin(); it != fields.end();) {
        if (seen.insert(it->name).second)
            ++it;
        else
            it = fields.erase(it);
    }
    return 0;
}

// The length test leaves at least one character for the result. "Proc(abc)" has 9 characters, more
// than 6, and mid(5, 3) gives "abc"; "Proc()" has exactly 6 and is returned whole.
SWCharString ProcedureLookupName(const WCHAR* recordName)
{
    SWCharString name(recordName);
    // Only a name that has something between "Proc(" and its last character.
    if (name.getNChars() > PROC_PREFIX_LENGTH + 1 && name.left(PROC_PREFIX_LENGTH).compareNoCase(u"Proc(") == 0)
        return name.mid(PROC_PREFIX_LENGTH, name.getNChars() - PROC_PREFIX_LENGTH - 1);
    return name;
}

// Takes one of two routes: a stored procedure is described by fetchProcedureFields with the host's
// parameters and input values, anything else by fetchTableFields under a name that may first be
// replaced. Both fill the same entry list, which becomes the host's array at the end.
VXDB_EXPORT uint32_t DbFetchTableFields(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t nParameters,
                                        DbParameterInfo** parameters, DbValue** paramInputValues, uint32_t* count,
                                        DbFieldInfo*** fields, DbErrorInfo** error)
{
    // The outputs are cleared before any check, so a refused call leaves a count of 0 and a null
    // array instead of whatever the caller's variables held.
    if (count) *count = 0;
    if (fields) *fields = nullptr;
    // The input values are optional: when their array is null its length is given as 0, although
    // nParameters may be larger.
    if (const uint32_t refused = HostRecordCheck()
                                     .record(tableInfo)
                                     .array(parameters, nParameters)
                                     .array(paramInputValues, paramInputValues ? nParameters : 0)
                                     .status(error))
        return refused;
    if (!handle || !tableInfo || !count || !fields) return DbErr_InvalidArgument;
    try {
        SWCharString catalog;
        SWCharString schema;
        handle->qualifiersFromTableInfo(tableInfo, catalog, schema);
        DbFieldEntryList entries;
        uint32_t status = 0;
        if (tableInfo->tableType == TableType_StoredProc) {
            status = handle->fetchProcedureFields(entries, tableInfo, catalog, schema,
                                                  ProcedureLookupName(tableInfo->name), nParameters, parameters,
                                                  paramInputValues, error);
        } else {
            // Starts as the record's own name; the text-file and synonym steps below may replace
            // it before the columns are read.
            SWCharString name(tableInfo->name);
            // For a text database the table name is derived from the data file. A host name that
            // differs from it only in case is kept as the host spelled it.
            if (IsTextDatabaseType(handle->getDatabaseType())) {
                const SWCharString textTable = MakeTextTableName(handle->getDataFileName());
                if (name.compareNoCase(textTable) != 0) name = textTable;
            }
            // A synonym's columns are its base table's; a lookup that finds
            // nothing leaves the names as they are.
            if (handle->providerKind == DbProviderKind_MsOracle || handle->providerKind == DbProviderKind_Oracle) {
                // The lookup gets an error record of its own, freed at once, because a table that
                // is no synonym must not put an error into the caller's result. Its status is
                // dropped for the same reason. On Oracle the lookup runs whatever the table type
                // is, while SQL Server needs a record marked as a synonym.
                DbErrorInfo* ignored = nullptr;
                handle->resolveOracleSynonym(tableInfo, name, schema, &ignored);
                DbFreeErrorInfo(ignored);
            } else if (tableInfo->tableType == TableType_Synonym &&
                       handle->providerKind == DbProviderKind_SqlServer) {
                // A base object [dbo].[Orders] turns name into Orders and schema into dbo, and
                // leaves catalog as it was, since only the parts that are present are assigned.
                DbErrorInfo* ignored = nullptr;
                handle->resolveSqlServerSynonym(tableInfo, name, schema, catalog, &ignored);
                DbFreeErrorInfo(ignored);
            }
            status = handle->fetchTableFields(entries, catalog, schema, name, error);
            // Only this route drops repeated names; the columns of a procedure go out as they were
            // read.
            if (status == 0) RemoveDuplicateFields(entries);
        }
        if (status != 0) return status;
        return HandOutFieldInfos(entries, count, fields);
    } catch (const std::bad_alloc&) {
        // Exceptions end here as status codes, so that none crosses the exported boundary into the
        // host.
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}

// The count and the array are handed over before the entries are filled, so a failing status can
// come with a partly built array. The caller then still has to pass both to DbFreeParametersList.
VXDB_EXPORT uint32_t DbFetchTableParameters(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t* count,
                                            DbParameterInfo*** parameters, DbErrorInfo** error)
{
    if (count) *count = 0;
    if (parameters) *parameters = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(tableInfo).status(error)) return refused;
    if (!handle || !tableInfo || !count || !parameters) return DbErr_InvalidArgument;
    try {
        DbParameterEntryList entries;
        if (tableInfo->tableType == TableType_Command) {
            // The order of the tests matters: data and dataLength are read only after
            // SOURCE_COVERS has passed for the host's record.
            if (!SOURCE_COVERS(tableInfo, dataLength) || !tableInfo->data || tableInfo->dataLength == 0)
                return DbErr_InvalidArgument;
            // Read no further than the block, whether or not it ends in a terminator.
            const auto* text = reinterpret_cast<const WCHAR*>(tableInfo->data);
            // dataLength counts bytes, and the division drops an odd one at the end: 9 bytes give
            // 4 characters.
            const size_t capacity = tableInfo->dataLength / sizeof(WCHAR);
            size_t length = 0;
            while (length < capacity && text[length] != 0) ++length;
            // The copy gives the command a terminator of its own, which c_str() needs when the
            // block has none.
            const SWCharString command(std::u16string(text, length));
            const uint32_t status =
                handle->fetchProcedureParametersByCommand(SWCharString(tableInfo->name), command.c_str(), entries, error);
            if (status != 0) return status;
        } else if (tableInfo->tableType == TableType_StoredProc) {
            SWCharString catalog;
            SWCharString schema;
            handle->qualifiersFromTableInfo(tableInfo, catalog, schema);
            const uint32_t status = handle->fetchProcedureParameters(entries, catalog, schema,
                                                                     ProcedureLookupName(tableInfo->name), error);
            if (status != 0) return status;
        } else {
            // Other table types have no parameters to report, which counts as success with the
            // cleared outputs.
            return DbErr_NoError;
        }
        // An empty result keeps the null array, so a count of 0 never comes with an allocation to
        // release.
        if (entries.empty()) return DbErr_NoError;

        auto* array = new (std::nothrow) DbParameterInfo*[entries.size()]();
        if (!array) return DbErr_OutOfMemory;
        *count = static_cast<uint32_t>(entries.size());
        *parameters = array;
        size_t i = 0;
        for (const DbParameterEntry& entry : entries) {
            auto* info = new (std::nothrow) DbParameterInfo;
            if (!info) return DbErr_OutOfMemory;
            // The record enters the array before its strings are made; an early return below would
            // otherwise lose it, as only the array leads the free function to it.
            array[i++] = info;
            info->name = duplicateWideString(entry.name.c_str());
            info->description = duplicateWideString(entry.description.c_str());
            if (!info->name || !info->description) return DbErr_OutOfMemory;
            info->direction = entry.direction;
            info->valueType = entry.valueType;
            info->byteSize = entry.byteSize;
            info->flags = entry.flags;
            info->word5 = entry.fifthWord;
            info->nullable = entry.nullable;
            info->word2 = 0;
            info->word3 = 0;
            // A default whose text does not convert leaves defaultValue null and the call goes on;
            // running out of memory raises and ends in the handler below.
            if (entry.hasDefault) info->defaultValue = DefaultValue(entry, info->valueType);
        }
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}

// Expects the count and array exactly as DbFetchTableParameters set them. The count covers all
// slots, including those still null after a failed fetch.
VXDB_EXPORT uint32_t DbFreeParametersList(uint32_t count, DbParameterInfo** parameters)
{
    FreeParameterInfoItems(count, parameters);
    return DbErr_NoError;
}

// Looks the table up under the record's own name, without the synonym step of DbFetchTableFields.
// As with the parameters, a failure during the fill leaves a partial array that the caller
// releases, here with DbFreeIndexList.
VXDB_EXPORT uint32_t DbFetchTableIndexes(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t* count,
                                         DbIndexInfo*** indexes, DbErrorInfo** error)
{
    if (count) *count = 0;
    if (indexes) *indexes = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(tableInfo).status(error)) return refused;
    if (!handle || !tableInfo || !count || !indexes) return DbErr_InvalidArgument;
    try {
        SWCharString catalog;
        SWCharString schema;
        handle->qualifiersFromTableInfo(tableInfo, catalog, schema);
        DbIndexEntryList entries;
        const uint32_t status =
            handle->fetchTableIndexes(entries, catalog, schema, SWCharString(tableInfo->name), error);
        if (status != 0) return status;
        if (entries.empty()) return DbErr_NoError;

        auto* array = new (std::nothrow) DbIndexInfo*[entries.size()]();
        if (!array) return DbErr_OutOfMemory;
        *count = static_cast<uint32_t>(entries.size());
        *indexes = array;
        size_t indexN = 0;
        for (const DbIndexEntry& entry : entries) {
            auto* info = new (std::nothrow) DbIndexInfo;
            if (!info) return DbErr_OutOfMemory;
            // Stored first, so that a failed name or column copy leaves the record reachable for
            // release.
            array[indexN++] = info;
            info->name = duplicateWideString(entry.name.c_str());
            if (!info->name) return DbErr_OutOfMemory;
            info->primaryKey = entry.primaryKey;
            info->unique = entry.unique;
            // Taken from the list itself, so CopyNames fills each slot of the column array.
            info->nColumns = static_cast<uint32_t>(entry.columnNames.size());
            DB_ASSERT(info->nColumns != 0, "indexes [indexN]->nColumns != 0");
            if (!CopyNames(entry.columnNames, info->nColumns, info->columns)) return DbErr_OutOfMemory;
        }
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}

// Releases what DbFetchTableIndexes handed out, complete or partial, by the count set there.
VXDB_EXPORT uint32_t DbFreeIndexList(uint32_t count, DbIndexInfo** indexes)
{
    FreeIndexInfoItems(count, indexes);
    return DbErr_NoError;
}

// Either table may be null, which the argument check below therefore does not refuse; the names of
// that side then stay empty in the request. A failure during the fill leaves a partial array for
// DbFreeForeignKeyInfoList.
VXDB_EXPORT uint32_t DbGetForeignKeyInfo(DbServerHandle* handle, const DbTableInfo* primaryTable,
                                         const DbTableInfo* foreignTable, uint32_t* count, DbForeignKeyInfo*** keys,
                                         DbErrorInfo** error)
{
    if (count) *count = 0;
    if (keys) *keys = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(primaryTable).record(foreignTable).status(error))
        return refused;
    if (!handle || !count || !keys) return DbErr_InvalidArgument;
    try {
        SWCharString pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable;
        if (primaryTable) {
            handle->qualifiersFromTableInfo(primaryTable, pkCatalog, pkSchema);
            pkTable = primaryTable->name;
        }
        if (foreignTable) {
            handle->qualifiersFromTableInfo(foreignTable, fkCatalog, fkSchema);
            fkTable = foreignTable->name;
        }
        DbForeignKeyEntryList entries;
        const uint32_t status =
            handle->fetchForeignKeys(entries, pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable, error);
        if (status != 0) return status;
        if (entries.empty()) return DbErr_NoError;

        auto* array = new (std::nothrow) DbForeignKeyInfo*[entries.size()]();
        if (!array) return DbErr_OutOfMemory;
        *count = static_cast<uint32_t>(entries.size());
        *keys = array;
        size_t i = 0;
        for (const DbForeignKeyEntry& entry : entries) {
            auto* info = new (std::nothrow) DbForeignKeyInfo;
            if (!info) return DbErr_OutOfMemory;
            array[i++] = info;
            // keyColumns comes with the new record and is not allocated here; null is treated as
            // memory having run out.
            DbKeyColumnInfo* columns = info->keyColumns;
            if (!columns) return DbErr_OutOfMemory;
            info->primaryKeyName = duplicateWideString(entry.pkName.c_str());
            info->foreignKeyName = duplicateWideString(entry.fkName.c_str());
            columns->foreignTable = duplicateWideString(entry.fkTableName.c_str());
            columns->primaryTable = duplicateWideString(entry.pkTableName.c_str());
            // The four copies can be tested together because each is already stored in the record,
            // so those that succeeded are released with it.
            if (!info->primaryKeyName || !info->foreignKeyName || !columns->foreignTable || !columns->primaryTable)
                return DbErr_OutOfMemory;
            DB_ASSERT(entry.pkColumnNames.size() == entry.fkColumnNames.size(),
                      "adoFkInfo.pkColumnNames.size () == adoFkInfo.fkColumnNames.size ()");
            // The primary side sets the count for both arrays. With two primary columns and one
            // foreign column, foreignColumns[1] stays null; with one and two, the second foreign
            // name is left out.
            columns->nColumns = static_cast<uint32_t>(entry.pkColumnNames.size());
            // Pairs up to the shorter list; the slots beyond it stay null.
            if (!CopyNames(entry.pkColumnNames, columns->nColumns, columns->primaryColumns) ||
                !CopyNames(entry.fkColumnNames, columns->nColumns, columns->foreignColumns))
                return DbErr_OutOfMemory;
        }
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}

// Takes the count and array from DbGetForeignKeyInfo, also after that call failed part way.
VXDB_EXPORT uint32_t DbFreeForeignKeyInfoList(uint32_t count, DbForeignKeyInfo** keys)
{
    FreeForeignKeyInfoItems(count, keys);
    return DbErr_NoError;
}
