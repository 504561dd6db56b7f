// The result columns of a stored procedure: as PROCEDURE_COLUMNS describes
// them, or else by running the procedure once with a value for each input
// (the host's, its declared default or a placeholder of its type) and
// reading the fields of its first result that has any.
#include <limits>
#include <new>

#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/adoconvert.h"
#include "ado/catalog/catalog.h"
#include "ado/catalog/tabledetails.h"
#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtypes.h"
#include "dbcommon/resdllmgr.h"
#include "dbcommon/vtconvert.h"
#include "tamlib/SResString.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t DIRECTION_INPUT = 1;
constexpr uint32_t DIRECTION_INPUT_OUTPUT = 3;
constexpr uint32_t IDS_NO_PLACEHOLDER = 90;
constexpr uint32_t IDS_PROCEDURE_NOT_RUN = 91;
// The server's answer to a procedure called where a function is expected.
constexpr char16_t SQLSTATE_WRONG_OBJECT_TYPE[] = u"42809";

// A parameter that a run would fill with a placeholder that its type cannot
// take: a boolean the driver reads as text (the empty text is no truth
// value), or a type the driver itself cannot name (as it reports the array of
// a VARIADIC parameter).
bool HasNoPlaceholder(const DbParameterEntry& parameter)
{
    if (parameter.direction != DIRECTION_INPUT && parameter.direction != DIRECTION_INPUT_OUTPUT) return false;
    if (parameter.hasDefault) return false;
    const SWCharString& type = parameter.typeName;
    const bool boolean = type.compareNoCase(u"bool") == 0 || type.compareNoCase(u"boolean") == 0;
    return (boolean && parameter.valueType != booleanValue) || type.compareNoCase(u"unknown") == 0;
}

// Replaces the caller's records by one: 13 and the text of `stringId` with
// its markers filled; 10 when the record cannot be made.
uint32_t RefuseToRun(uint32_t stringId, const SWCharString& locale, std::initializer_list<SWCharString> arguments,
                     DbErrorInfo** ppErrorInfo)
{
    TamLib500::SResString text(loadResString(g_resManager, stringId, locale));
    for (const SWCharString& argument : arguments) text << argument;
    auto* record = new (std::nothrow) DbErrorInfo(DbErr_NotSupported, text.str().c_str());
    if (!record) return DbErr_OutOfMemory;
    if (ppErrorInfo) {
        DbErrorInfo::freeChain(*ppErrorInfo);
        *ppErrorInfo = record;
    } else {
        delete record;
    }
    return DbErr_NotSupported;
}

// Whether the connection's last errors say the server ran into a procedure
// where it expected a function.
bool RefusedAsProcedure(_Connection* connection)
{
    try {
        ErrorsPtr errors = connection ? connection->GetErrors() : ErrorsPtr();
        const int32_t count = errors ? errors->GetCount() : 0;
        for (int32_t i = 0; i < count; ++i) {
            ErrorPtr item = errors->GetItem(_variant_t(i));
            if (item && SWCharString(static_cast<const WCHAR*>(item->GetSQLState())) == SQLSTATE_WRONG_OBJECT_TYPE)
                return true;
        }
    } catch (const _com_error&) {
    }
    return false;
}

bool TakesValue(const DbParameterInfo* parameter)
{
    return parameter->direction == DIRECTION_INPUT || parameter->direction == DIRECTION_INPUT_OUTPUT;
}

// A value of the parameter's type for a run that only looks at the result's
// shape; null when the type cannot hold one. Raises std::bad_alloc.
DbValue* PlaceholderValue(const DbParameterInfo& parameter)
{
    const uint32_t type = parameter.valueType;
    void* data = nullptr;
    if (type == dateValue || type == datetimeValue) {
        data = AllocateValueData(type);
        if (!data) throw std::bad_alloc();
        GetCurrentDate(*static_cast<DbDateTime*>(data));
    } else if (type == stringValue || type == memoValue) {
        data = DuplicateValueData((parameter.flags & ADO_FIELD_BINARY_AS_TEXT) ? u"00" : u"", stringValue);
        if (!data) throw std::bad_alloc();
    } else {
        const uint32_t zero = 0;
        const uint32_t status = convertValueAlloc(&zero, int32uValue, 0, &data, type);
        if (status == DbErr_OutOfMemory) throw std::bad_alloc();
        if (status != 0 || !data) {
            if (data) FreeValueData(data, type);
            return new DbValue(type);
        }
    }
    auto* value = new (std::nothrow) DbValue(type, data, 0);
    if (!value) {
        FreeValueData(data, type);
        throw std::bad_alloc();
    }
    return value;
}

}  // namespace

int32_t ProcedureRunTimeout(uint32_t logonTimeLimit)
{
    return static_cast<int32_t>(std::min<uint32_t>(logonTimeLimit, std::numeric_limits<int32_t>::max()));
}

// The parameters and their values in the query definition: the host's values
// (single or null ones), else defaults, else placeholders; outputs get none.
// 0, or 10 when memory runs out.
uint32_t setCommandParameterValues(uint32_t nParameters, DbParameterInfo** parameters, DbValue** paramInputValues,
                                   DbQueryDefinition& queryDefinition, DbErrorInfo** /*ppErrorInfo*/)
{
    if (nParameters == 0) return 0;
    try {
        queryDefinition.parameters = new DbParameterInfo*[nParameters]();
        queryDefinition.parameterValues = new DbValue*[nParameters]();
        queryDefinition.nParameters = nParameters;
        for (uint32_t paramN = 0; paramN < nParameters; ++paramN) {
            const DbParameterInfo* parameter = parameters ? parameters[paramN] : nullptr;
            DB_ASSERT(parameter != nullptr, "parameters[paramN] != NULL");
            queryDefinition.parameters[paramN] = new DbParameterInfo(parameter);
            if (!parameter || !TakesValue(parameter)) continue;
            DbValue*& slot = queryDefinition.parameterValues[paramN];
            if (paramInputValues) {
                const DbValue* given = paramInputValues[paramN];
                DB_ASSERT(given != nullptr && (given->hasSingleValue() || given->isNull()),
                          "paramInputValues[paramN] != NULL && ( paramInputValues[paramN]->hasSingleValue() || "
                          "paramInputValues[paramN]->isNull ())");
                // A missing entry runs the procedure as if the host gave no value.
                if (given && (given->hasSingleValue() || given->isNull())) slot = new DbValue(*given);
            } else if (parameter->defaultValue && !parameter->defaultValue->isNull()) {
                slot = new DbValue(*parameter->defaultValue);
            } else {
                slot = PlaceholderValue(*parameter);
            }
        }
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
    return 0;
}

uint32_t DbServerHandle::fetchProcedureFields(DbFieldEntryList& fields, const DbTableInfo* tableInfo,
                                              const SWCharString& catalog, const SWCharString& schema,
                                              const SWCharString& name, uint32_t nParameters,
                                              DbParameterInfo** parameters, DbValue** paramInputValues,
                                              DbErrorInfo** ppErrorInfo)
{
    const uint32_t status = fetchProcedureColumnsFromSchema(fields, catalog, schema, name, ppErrorInfo);
    if (status == 0 && !fields.empty()) return 0;
    if (ppErrorInfo) {
        DbFreeErrorInfo(*ppErrorInfo);
        *ppErrorInfo = nullptr;
    }
    fields.clear();
    if (!paramInputValues) {
        // Placeholders stand in for the inputs: refused before the server
        // is asked when one of them cannot.
        DbParameterEntryList declared;
        DbErrorInfo* errors = nullptr;
        const uint32_t read = fetchProcedureParameters(declared, catalog, schema, name, &errors);
        DbFreeErrorInfo(errors);
        if (read == 0)
            for (const DbParameterEntry& parameter : declared)
                if (HasNoPlaceholder(parameter))
                    return RefuseToRun(IDS_NO_PLACEHOLDER, locale, {name, parameter.name, parameter.typeName},
                                       ppErrorInfo);
    }
    // Run under the name the columns were looked up by.
    DbTableInfo procedure(tableInfo);
    delete[] procedure.name;
    procedure.name = duplicateWideString(name.c_str());
    if (!procedure.name) return DbErr_OutOfMemory;
    return fetchProcedureColumnsByExecuting(fields, &procedure, nParameters, parameters, paramInputValues,
                                            ppErrorInfo);
}

uint32_t DbServerHandle::fetchProcedureColumnsFromSchema(DbFieldEntryList& fields, const SWCharString& catalog,
                                                         const SWCharString& schema, const SWCharString& name,
                                                         DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        const DbSchemaRequest request(catalogSupported, schemaSupported, catalog, schema, name);
        DbSchemaRestrictions restrictions(4);
        request.restrict(restrictions, 2);

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaProcedureColumns, restrictions.value(), g_vtMissing);
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"PROCEDURE_CATALOG");
        FieldPtr schemaNameField = GetSchemaField(rowset, 1, "schemaNameField", u"PROCEDURE_SCHEMA");
        FieldPtr procedureNameField = GetSchemaField(rowset, 2, "procedureNameField", u"PROCEDURE_NAME");
        FieldPtr columnNameField = GetSchemaField(rowset, 3, "columnNameField", u"COLUMN_NAME");
        FieldPtr ordinalPosField = rowset->GetFields()->GetItem(_variant_t(int32_t{7}));
        if (g_assertsEnabled.load()) {
            const SWCharString fieldName(static_cast<const WCHAR*>(ordinalPosField->GetName()));
            DB_ASSERT(fieldName == u"ORDINAL_POSITION" || fieldName == u"ORDINAL_POS",
                      "ordinalPosField->Name.operator == (L\"ORDINAL_POSITION\") || ordinalPosField->Name.operator "
                      "== (L\"ORDINAL_POS\")");
        }
        FieldPtr dataTypeField = GetSchemaField(rowset, 9, "dataTypeField", u"DATA_TYPE");
        FieldPtr maxNCharsField = GetSchemaField(rowset, 11, "maxNCharsField", u"CHARACTER_MAXIMUM_LENGTH");
        FieldPtr descriptionField = GetSchemaField(rowset, 15, "descriptionField", u"DESCRIPTION");
        DbFieldEntryList read;
        while (!rowset->GetEOF()) {
            if (request.matches(GetSchemaFieldText(catalogNameField), GetSchemaFieldText(schemaNameField),
                                GetSchemaFieldText(procedureNameField))) {
                DbFieldEntry entry;
                entry.valueType = 255;
                int32_t byteSize = 0;
                const auto dataType = static_cast<uint16_t>(VariantToShort(dataTypeField->GetValue()));
                const auto maxChars = static_cast<uint32_t>(VariantToLong(maxNCharsField->GetValue()));
                if (AdoTypeToDbValueType(dataType, maxChars, false, entry.valueType, byteSize, entry.flags)) {
                    entry.name = GetSchemaFieldText(columnNameField);
                    entry.description = GetSchemaFieldText(descriptionField);
                    entry.byteSize = static_cast<uint32_t>(byteSize);
                    entry.ordinalPosition = VariantToLong(ordinalPosField->GetValue());
                    read.push_back(std::move(entry));
                }
            }
            rowset->MoveNext();
        }
        read.sort([](const DbFieldEntry& a, const DbFieldEntry& b) { return a.ordinalPosition < b.ordinalPosition; });
        fields.splice(fields.end(), read);
    } catch (const _com_error& error) {
        return reportSchemaFailure(error, ppErrorInfo);
    }
    return 0;
}

uint32_t DbServerHandle::fetchProcedureColumnsByExecuting(DbFieldEntryList& fields, const DbTableInfo* tableInfo,
                                                          uint32_t nParameters, DbParameterInfo** parameters,
                                                          DbValue** paramInputValues, DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        DbQueryDefinition queryDefinition;
        queryDefinition.tables = new DbTableInfo*[1]();
        queryDefinition.nTables = 1;
        queryDefinition.tables[0] = new DbTableInfo(tableInfo);

        uint32_t status = 0;
        if (nParameters != 0) {
            status = setCommandParameterValues(nParameters, parameters, paramInputValues, queryDefinition,
                                               ppErrorInfo);
        } else {
            uint32_t count = 0;
            DbParameterInfo** own = nullptr;
            status = DbFetchTableParameters(this, tableInfo, &count, &own, ppErrorInfo);
            if (status == 0) status = setCommandParameterValues(count, own, nullptr, queryDefinition, ppErrorInfo);
            DbFreeParametersList(count, own);
        }
        if (status != 0) return status;

        const DbQueryOptions options;
        SWCharString commandText;
        if ((status = buildCommand(&queryDefinition, &options, false, commandText, ppErrorInfo)) != 0) return status;

        _CommandPtr command;
        const HRESULT hr = command.CreateInstance(u"ADODB.Command", nullptr, CLSCTX_INPROC_SERVER);
        if (FAILED(hr)) _com_issue_error(hr);
        command->PutRefActiveConnection(adoConnection);
        command->PutCommandType(adCmdText);
        command->PutCommandText(_bstr_t(commandText.c_str()));
        // Learning the columns runs the procedure; it may take no longer than
        // the logon lets a query take, and as long as it needs without one.
        command->PutCommandTimeout(ProcedureRunTimeout(maxTimeFetchLimit));
        _variant_t recordsAffected;
        _RecordsetPtr result = command->Execute(&recordsAffected, nullptr, adCmdText);

        DbRowsetHandle rowset(result.GetInterfacePtr());
        rowset.locale = locale;
        if ((status = rowset.nextRecordset()) != 0) return status;
        return rowset.buildFieldList(fields, ppErrorInfo);
    } catch (const _com_error& error) {
        if (RefusedAsProcedure(adoConnection))
            return RefuseToRun(IDS_PROCEDURE_NOT_RUN, locale, {SWCharString(tableInfo->name)}, ppErrorInfo);
        return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, 11, DB_DATABASE_TYPE_NONE);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
}
