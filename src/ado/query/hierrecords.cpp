// Rows that are documents (custom fields, which differ from row to row) and
// rows that are collections (hierarchical records, whose children form a
// rowset of their own), for the providers named in the configured lists.
#include <new>

#include "ado/adocommon.h"
#include "ado/logon/connectstring.h"
#include "ado/query/rowseth.h"
#include "dbcommon/dbassert.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t IDS_CUSTOM_FIELD_PROVIDERS = 58;
constexpr uint32_t IDS_HIERARCHICAL_RECORD_PROVIDERS = 59;

}  // namespace

bool DbOpenRowsetHandle::decideCustomFields()
{
    // Once decided, the provider's name is not read again.
    return DecideProviderSwitch(supportsCustomFields_, 0, GetConnectionProviderName(adoRecordset),
                                u"OLEDBDriversSupportingCustomFields", IDS_CUSTOM_FIELD_PROVIDERS);
}

// Keeps its answer in a member of its own, apart from the custom-field one, so a provider may
// support either feature without the other.
bool DbOpenRowsetHandle::decideHierarchicalRecord()
{
    return DecideProviderSwitch(supportsHierarchicalRecord_, 0, GetConnectionProviderName(adoRecordset),
                                u"OLEDBDriversSupportingHierarchicalRecord", IDS_HIERARCHICAL_RECORD_PROVIDERS);
}

uint32_t DbOpenRowsetHandle::buildCustomFieldMap(const DbQueryDefinition* queryDefinition,
                                                 DbErrorInfo** /*ppErrorInfo*/)
{
    if (!queryDefinition) return DbErr_InvalidArgument;
    // For a provider with neither feature this is a success that leaves the map alone.
    if (!supportsCustomFields() && !supportsHierarchicalRecord()) return DbErr_NoError;
    for (uint32_t i = 0; i < queryDefinition->nRequiredFields; ++i) {
        const DbFieldInfo* field = queryDefinition->requiredFields ? queryDefinition->requiredFields[i] : nullptr;
        if (!field) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
        // The key is the position among the required fields: three fields fill 0, 1 and 2. A null
        // entry stops the loop, and the names stored before it remain.
        customFieldMap[i] = SWCharString(field->name);
    }
    return DbErr_NoError;
}

SWCharString DbOpenRowsetHandle::getCustomFieldName(uint32_t position)
{
    // The position is the index that buildCustomFieldMap stored the name under.
    return customFieldMap[position];
}

// Opens the record object on the recordset's current row. ADO failures leave as _com_error, so
// callers need a handler for it around the call.
uint32_t DbOpenRowsetHandle::openRecordOnCurrentRow()
{
    if (!adoRecordset) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    // One record object is created on first use and then reused for row after row.
    if (!adoRecord) {
        const HRESULT hr = adoRecord.CreateInstance(u"ADODB.Record");
        // CreateInstance returns its failure instead of throwing; this brings it into line with
        // the other ADO calls here.
        if (FAILED(hr)) _com_issue_error(hr);
    } else if (adoRecord->GetState() != adStateClosed) {
        // A record whose last open failed is closed already.
        adoRecord->Close();
    }
    _variant_t noConnection;
    // The COM form of an omitted optional argument: the record then takes its connection from the
    // recordset passed as its source.
    noConnection.vt = VT_ERROR;
    noConnection.scode = DISP_E_PARAMNOTFOUND;
    adoRecord->Open(_variant_t(static_cast<IDispatch*>(adoRecordset.GetInterfacePtr())), noConnection, adModeRead,
                    adFailIfNotExists, adDelayFetchFields, _bstr_t(u""), _bstr_t(u""));
    return DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::openHierarchicalChild(DbErrorInfo** ppErrorInfo)
{
    // Dropped before anything can fail, so an error or a row without children never leaves the
    // previous row's child behind.
    delete childRowsetOfCurrentRecord;
    childRowsetOfCurrentRecord = nullptr;
    try {
        const uint32_t status = openRecordOnCurrentRow();
        if (status != DbErr_NoError) return status;
        // A simple record has no children. This and an empty child rowset are successes, which the
        // caller recognises by the null child.
        if (adoRecord->GetRecordType() == adSimpleRecord) return DbErr_NoError;
        _RecordsetPtr rows = adoRecord->GetChildren();
        // Both being true at once means that the rowset has no rows.
        if (!rows || (rows->GetBOF() && rows->GetEOF())) return DbErr_NoError;
        auto* child = new (std::nothrow) DbOpenRowsetHandle(rows);
        if (!child) return DbErr_OutOfMemory;
        // Stored at once, so the parent already owns the child while the members below are copied.
        childRowsetOfCurrentRecord = child;
        child->customFieldMap = customFieldMap;
        // The child inherits the decisions already made, so it need not look up its provider
        // again.
        child->supportsCustomFields_ = supportsCustomFields_;
        child->supportsHierarchicalRecord_ = supportsHierarchicalRecord_;
        child->locale = locale;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::findHierarchicalField(const SWCharString& name, FieldPtr& field,
                                                   DbErrorInfo** ppErrorInfo)
{
    // Goes down until a rowset has no child: with two nested levels, the field comes from the
    // innermost one's current row.
    if (childRowsetOfCurrentRecord) return childRowsetOfCurrentRecord->findHierarchicalField(name, field, ppErrorInfo);
    try {
        const uint32_t status = openRecordOnCurrentRow();
        if (status != DbErr_NoError) return status;
        // The record's own fields: a custom field of this row is only there.
        FieldsPtr fields = adoRecord->GetFields();
        if (!fields) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
        // An unknown name makes GetItem throw, which is reported below as a general failure, with
        // the caller's field unchanged.
        field = fields->GetItem(_variant_t(name.c_str()));
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return DbErr_NoError;
}

// Handles one row and does not catch _com_error; collectCustomFields does that around its loop.
uint32_t DbOpenRowsetHandle::collectRecordFields(DbFieldEntryList& fields, std::set<SWCharString>& seen)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    const uint32_t status = openRecordOnCurrentRow();
    if (status != DbErr_NoError) return status;
    FieldsPtr recordFields = adoRecord ? adoRecord->GetFields() : FieldsPtr();
    if (!recordFields) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    ForEachField(recordFields, "FALSE", [&](Field* field) {
        SWCharString name(static_cast<const WCHAR*>(field->GetName()));
        const DataTypeEnum type = field->GetType();
        const ADO_LONGPTR definedSize = field->GetDefinedSize();
        // The set spans all rows, so the first row with a name settles its type and size. Rows
        // with A, B and then B, C give A, B, C. The set takes a copy, after which the name can be
        // moved.
        if (seen.insert(name).second) AppendMappedField(fields, std::move(name), type, definedSize);
    });
    return DbErr_NoError;
}

// Visits every row, because each may have fields that the others lack. The cursor is moved and not
// put back, and fields found before a failure stay in the list.
uint32_t DbOpenRowsetHandle::collectCustomFields(DbFieldEntryList& fields, std::set<SWCharString>& seen,
                                                 DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_InvalidArgument;
    try {
        uint32_t status = moveFirst(ppErrorInfo);
        if (status != DbErr_NoError) return status;
        for (;;) {
            bool atEnd = false;
            // Tested before the first row is read, so an empty rowset is a success without fields.
            status = isAtEnd(atEnd);
            if (status != DbErr_NoError) return status;
            if (atEnd) break;
            // If the current row has a child rowset, the fields are those of the child's current
            // row, not the parent's.
            DbOpenRowsetHandle& row = childRowsetOfCurrentRecord ? *childRowsetOfCurrentRecord : *this;
            status = row.collectRecordFields(fields, seen);
            if (status != DbErr_NoError) return status;
            status = moveNext(ppErrorInfo);
            // Running out of rows is the normal end and is not passed on as an error.
            if (status == DbErr_NoMoreRecords) break;
            if (status != DbErr_NoError) return status;
        }
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return DbErr_NoError;
}
