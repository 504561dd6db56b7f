// Rowset handles: what the host holds for one result. A handle owns its ADO
// recordset, the child rowsets opened for its chapter columns and the child
// rowset of its current row's hierarchical record. Handles carry no lock;
// one host call at a time uses a handle and its children.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "adodb/ado.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbrecords.h"
#include "vxdb_shared/dbvalue.h"

class DbServerHandle;
class DbOpenRowsetHandle;

// Separates a chapter column's name from the name of a field of its child
// rowset in a field path ("Orders-Qty").
constexpr TamLib500::SChar_t FIELD_PATH_SEPARATOR = u'-';

// One column of a field list, as the rowset field reader and the catalog's
// column readers produce it.
struct DbFieldEntry {
    TamLib500::SWCharString name;
    TamLib500::SWCharString description;
    uint32_t valueType = 0;
    uint32_t byteSize = 0;
    uint32_t flags = 0;
    uint32_t fourthWord = 0;
    int32_t ordinalPosition = 0;
    uint32_t oledbType = 0;
    // The index of the rowset's own field in its Fields; -1 for a field of a
    // child rowset, which is named by its path.
    int32_t recordsetIndex = -1;
};
using DbFieldEntryList = std::list<DbFieldEntry>;

// The entries as new column records in `*fields` (count in `*count`), for
// DbFreeFieldList; the array goes out before it is filled, so 10 (memory)
// leaves what was made there. None leave the out arguments as they are.
uint32_t HandOutFieldInfos(const DbFieldEntryList& entries, uint32_t* count, DbFieldInfo*** fields);

// What DbBindToField hands to the host: the field found (may be empty), for
// fields looked up again at each read their name, and the serial of the
// rowset handle that made it, which alone may read it.
struct DbFieldBinding {
    FieldPtr field;
    TamLib500::SWCharString name;
    uint64_t rowsetSerial = 0;
};

// A position in a rowset and in each of its child rowsets.
struct DbBookmarkValue {
    DbBookmarkValue() = default;
    DbBookmarkValue(const DbBookmarkValue&) = delete;
    DbBookmarkValue& operator=(const DbBookmarkValue&) = delete;
    ~DbBookmarkValue();

    _variant_t bookmark;
    bool hasCurrentChild = false;
    TamLib500::SWCharString currentChildName;
    std::map<TamLib500::SWCharString, DbBookmarkValue*> children;
};

using DbRowsetChildList = std::list<DbOpenRowsetHandle*>;

// Calls `visit` with each field of the collection in ordinal order; a field
// that does not come back only raises the assertion `missingText`. ADO
// failures are raised to the caller.
void ForEachField(Fields* fields, const char* missingText, const std::function<void(Field*)>& visit);
// The same, with each field's index in the collection.
void ForEachField(Fields* fields, const char* missingText, const std::function<void(Field*, int32_t)>& visit);

// Appends an entry of the name and the value type, byte size and flags that
// the ADO type maps to; a type without a value type appends nothing.
// `recordsetIndex` is the field's index in its rowset's Fields.
void AppendMappedField(DbFieldEntryList& fields, TamLib500::SWCharString name, DataTypeEnum type,
                       ADO_LONGPTR definedSize, int32_t recordsetIndex = -1);

class DbOpenRowsetHandle {
public:
    DbOpenRowsetHandle();
    explicit DbOpenRowsetHandle(_Recordset* recordset);
    virtual ~DbOpenRowsetHandle();
    DbOpenRowsetHandle(const DbOpenRowsetHandle&) = delete;
    DbOpenRowsetHandle& operator=(const DbOpenRowsetHandle&) = delete;

    // The connection that failures are reported against; none here.
    virtual _ConnectionPtr getConnection();
    virtual uint32_t cancel(DbErrorInfo** ppErrorInfo);

    // Child-rowset list maintenance.
    bool isInUse() const;
    void clearInUse();
    void pruneUnusedChildren();

    // Fields and child rowsets.
    uint32_t buildFieldList(DbFieldEntryList& fields, DbErrorInfo** ppErrorInfo);
    uint32_t listChapterColumns(std::list<TamLib500::SWCharString>& names, DbErrorInfo** ppErrorInfo);
    uint32_t openChildRowset(const WCHAR* chapterName, DbOpenRowsetHandle& target, DbErrorInfo** ppErrorInfo);
    uint32_t findDirectField(const _variant_t& index, FieldPtr& field, bool markInUse, DbErrorInfo** ppErrorInfo);
    uint32_t findField(const _variant_t& index, FieldPtr& field, bool searchChildren, bool markInUse,
                       DbErrorInfo** ppErrorInfo);
    uint32_t bindRequiredFields(const std::list<TamLib500::SWCharString>& names, DbErrorInfo** ppErrorInfo);
    uint32_t bindFieldByName(const TamLib500::SWCharString& name, DbErrorInfo** ppErrorInfo);

    // Hierarchical records and custom fields. Decided by the provider once it
    // is known, and then answered inline: every field read asks.
    bool supportsCustomFields()
    {
        if (!adoRecordset || supportsCustomFields_ != 0xFFFF) return supportsCustomFields_ == 1;
        return decideCustomFields();
    }
    bool supportsHierarchicalRecord()
    {
        if (!adoRecordset || supportsHierarchicalRecord_ != 0xFFFF) return supportsHierarchicalRecord_ == 1;
        return decideHierarchicalRecord();
    }
    // The first answers, read from the provider's name and kept.
    bool decideCustomFields();
    bool decideHierarchicalRecord();
    uint32_t buildCustomFieldMap(const DbQueryDefinition* queryDefinition, DbErrorInfo** ppErrorInfo);
    TamLib500::SWCharString getCustomFieldName(uint32_t position);
    // Raises the ADO failures for the caller to report.
    uint32_t openRecordOnCurrentRow();
    uint32_t openHierarchicalChild(DbErrorInfo** ppErrorInfo);
    uint32_t findHierarchicalField(const TamLib500::SWCharString& name, FieldPtr& field, DbErrorInfo** ppErrorInfo);
    // Raises the ADO failures for the caller to report.
    uint32_t collectRecordFields(DbFieldEntryList& fields, std::set<TamLib500::SWCharString>& seen);
    uint32_t collectCustomFields(DbFieldEntryList& fields, std::set<TamLib500::SWCharString>& seen,
                                 DbErrorInfo** ppErrorInfo);

    // Moving through the flat stream of records.
    uint32_t isAtEnd(bool& atEnd);
    uint32_t moveFirst(DbErrorInfo** ppErrorInfo);
    uint32_t moveNext(DbErrorInfo** ppErrorInfo);
    uint32_t movePrevious(DbErrorInfo** ppErrorInfo);
    uint32_t moveLast(DbErrorInfo** ppErrorInfo);
    uint32_t syncChildren(bool toLast, DbErrorInfo** ppErrorInfo);
    uint32_t getBookmark(DbBookmarkValue& bookmark, DbErrorInfo** ppErrorInfo);
    uint32_t moveToBookmark(const DbBookmarkValue& bookmark, DbErrorInfo** ppErrorInfo);

    // An ADO failure as an error chain and a status, against the handle's
    // connection and in the language of its locale.
    uint32_t reportAdoError(const _com_error& error, uint32_t defaultCode, DbErrorInfo** ppErrorInfo);

    // Used by query execution.
    uint32_t getExecutionStatus(DbErrorInfo** ppErrorInfo);
    uint32_t nextRecordset();
    uint32_t getRecordCount(uint32_t& count, DbErrorInfo** ppErrorInfo);

    _RecordsetPtr adoRecordset;
    // The field list that bindings by ordinal index, built once for the
    // recordset it was read from; another recordset gets its own.
    std::vector<DbFieldEntry> ordinalFields;
    _RecordsetPtr ordinalFieldsOf;
    DbRowsetChildList children;
    DbRowsetChildList::iterator currentChild = children.end();
    TamLib500::SWCharString chapterName;
    std::map<uint32_t, TamLib500::SWCharString> customFieldMap;
    DbOpenRowsetHandle* childRowsetOfCurrentRecord = nullptr;
    _RecordPtr adoRecord;
    uint16_t supportsCustomFields_ = 0xFFFF;
    uint16_t supportsHierarchicalRecord_ = 0xFFFF;
    uint16_t bindOnDemand = 0;
    uint16_t pruned = 0;
    uint16_t inUse = 0;
    uint16_t noParentRecord = 0;
    TamLib500::SWCharString locale;
    // Unique in the process, never reused: a binding compares it with the
    // rowset it is read through, even after its own rowset was freed.
    const uint64_t serial;
};

class DbRowsetHandle : public DbOpenRowsetHandle {
public:
    explicit DbRowsetHandle(DbServerHandle* serverHandle);
    explicit DbRowsetHandle(_Recordset* recordset);
    ~DbRowsetHandle() override;

    _ConnectionPtr getConnection() override;
    uint32_t cancel(DbErrorInfo** ppErrorInfo) override;

    uint32_t openRowset(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                        DbValue** parameterValues, uint32_t commandKind, bool asyncExecution, bool scrollableCursor,
                        bool useBookmarks, uint32_t maxRecords, DbErrorInfo** ppErrorInfo);
    uint32_t executeStoredProcedure(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                                    DbValue** parameterValues, bool asyncExecution, bool scrollableCursor,
                                    bool useBookmarks, uint32_t maxRecords, DbErrorInfo** ppErrorInfo);
    uint32_t bindQueryFields(const DbQueryDefinition* queryDefinition, DbErrorInfo** ppErrorInfo);
    uint32_t applyFilter(const DbQueryDefinition* queryDefinition, DbErrorInfo** ppErrorInfo);
    uint32_t applySort(uint32_t nSortFields, DbSortField** sortFields, DbErrorInfo** ppErrorInfo);

    DbServerHandle* server = nullptr;
    _CommandPtr adoCommand;
};
