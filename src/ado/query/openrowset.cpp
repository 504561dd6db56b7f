// Opening recordsets on the server handle's connection: command texts, tables
// and procedure calls through a Command, a table directly, and stored
// procedures of the product's own rowset provider.
#include <new>

#include "ado/adocommon.h"
#include "ado/adoconvert.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t OPEN_FAILURE_CODE = 303;
constexpr uint32_t PARAMETER_INPUT = 1;
constexpr uint32_t PARAMETER_INPUT_OUTPUT = 3;

template <class Ptr>
void CreateObject(Ptr& object, const WCHAR* programId)
{
    const HRESULT hr =
        object.CreateInstance(programId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER);
    if (FAILED(hr)) _com_issue_error(hr);
}

// What ADO takes for an argument that is not given.
_variant_t MissingArgument() { return _variant_t(static_cast<int32_t>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

bool CarriesValueToServer(const DbParameterInfo* description)
{
    return description->direction == PARAMETER_INPUT || description->direction == PARAMETER_INPUT_OUTPUT;
}

// The VARIANT of a parameter's value: empty when the value holds nothing.
// Only a single value can be sent; a range or a list is refused with 11
// rather than read as the data of one.
uint32_t ParameterVariant(const DbValue* value, _variant_t& variant)
{
    if (value->valueKind == DbValueKind_Empty || !value->payload) return 0;
    if (!value->hasSingleValue()) {
        DB_ASSERT_FAILED("dbParamValue->hasSingleValue ()");
        return 11;
    }
    return valueToVariant(value->payload, value->valueType, &variant);
}

void TraceWithText(int32_t level, const WCHAR* prefix, const WCHAR* commandText)
{
    if (!IsLoggingLevelEnabled(level)) return;
    DB_TRACE(level, (SWCharString(prefix) + commandText).c_str());
}

}  // namespace

uint32_t setRecordsetProperty(_Recordset* recordset, const WCHAR* name, const VARIANT& value,
                              const SWCharString& locale)
{
    if (!recordset) return 11;
    try {
        PropertiesPtr properties = recordset->GetProperties();
        if (!properties) return 11;
        const int32_t count = properties->GetCount();
        for (int32_t i = 0; i < count; ++i) {
            PropertyPtr property = properties->GetItem(_variant_t(i));
            if (property && SWCharString(static_cast<const WCHAR*>(property->GetName())).compareNoCase(name) == 0) {
                property->PutValue(_variant_t(value));
                return 0;
            }
        }
        return 0;
    } catch (const _com_error& error) {
        return HandleComException(error, locale, nullptr);
    }
}

uint32_t DbServerHandle::openRowset(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                                    DbValue** parameterValues, uint32_t commandKind, bool asyncExecution,
                                    bool scrollableCursor, bool useBookmarks, uint32_t maxRecords,
                                    _RecordsetPtr& adoRecordset, DbErrorInfo** ppErrorInfo)
{
    DB_TRACE(20, u"Beginning DbServerHandle::openRowset");
    DB_ASSERT(!adoRecordset, "adoRecordset == NULL");
    if (!commandText) commandText = u"";
    uint32_t rowLimit = maxRecords;
    try {
        CreateObject(adoRecordset, u"ADODB.Recordset");
        if (maxRowFetchLimit > 0 && (rowLimit == 0 || maxRowFetchLimit < rowLimit)) rowLimit = maxRowFetchLimit;
        if (rowLimit != 0) adoRecordset->PutMaxRecords(rowLimit);
        if (useBookmarks) setRecordsetProperty(adoRecordset, u"Use Bookmarks", _variant_t(true), locale);
        const CursorTypeEnum cursorType = scrollableCursor || useBookmarks ? adOpenStatic : adOpenForwardOnly;

        const bool lawson = isLawsonConnection();
        CommandTypeEnum commandType = adCmdUnknown;
        switch (commandKind) {
        case 0:
        case 3: commandType = adCmdUnknown; break;
        case 2:
        case 4: commandType = adCmdText; break;
        case 5: commandType = lawson ? adCmdTable : adCmdTableDirect; break;
        default: DB_ASSERT_FAILED("false"); break;
        }
        int32_t options = commandType;
        if (asyncExecution) options |= adAsyncExecute;

        _variant_t source;
        _variant_t activeConnection;
        if (commandType != adCmdTableDirect) {
            _CommandPtr command;
            CreateObject(command, u"ADODB.Command");
            command->PutRefActiveConnection(adoConnection);
            command->PutCommandType(commandType);
            command->PutCommandText(_bstr_t(commandText));
            command->PutCommandTimeout(static_cast<int32_t>(maxTimeFetchLimit));
            source = _variant_t(static_cast<IDispatch*>(command.GetInterfacePtr()));
            activeConnection = MissingArgument();
            if (nParameters > 0 && commandKind == 3 && lawson) {
                ParametersPtr commandParams = command->GetParameters();
                if (g_assertsEnabled) DB_ASSERT(commandParams->GetCount() == static_cast<int32_t>(nParameters),
                                                "commandParams->Count == nParameters");
                for (uint32_t i = 0; i < nParameters; ++i) {
                    _ParameterPtr commandParam = commandParams->GetItem(_variant_t(static_cast<int32_t>(i)));
                    const DbParameterInfo* dbParam = parameters ? parameters[i] : nullptr;
                    DB_ASSERT(dbParam != nullptr, "dbParam != NULL");
                    const DbValue* dbParamValue = parameterValues ? parameterValues[i] : nullptr;
                    if (!dbParam || !CarriesValueToServer(dbParam) || !dbParamValue) continue;
                    _variant_t value;
                    const uint32_t status = ParameterVariant(dbParamValue, value);
                    if (status != 0) return status;
                    commandParam->PutValue(value);
                }
            }
        } else {
            source = _variant_t(commandText);
            activeConnection = _variant_t(static_cast<IDispatch*>(adoConnection.GetInterfacePtr()));
        }

        try {
            adoRecordset->Open(source, activeConnection, cursorType, adLockReadOnly, options);
        } catch (const _com_error& error) {
            if (error.Error() == adErrFeatureNotAvailable && asyncExecution) {
                TraceWithText(1, u"adoRecordset->Open failed. Will retry with async option turned off: ",
                              commandText);
                adoRecordset = nullptr;
                return openRowset(commandText, nParameters, parameters, parameterValues, commandKind, false,
                                  scrollableCursor, useBookmarks, rowLimit, adoRecordset, ppErrorInfo);
            }
            TraceWithText(1, u"adoRecordset->Open failed: ", commandText);
            throw;
        }
        TraceWithText(10,
                      asyncExecution ? u"adoRecordset->Open succeeded with async option: "
                                     : u"adoRecordset->Open succeeded without async option: ",
                      commandText);
        if (asyncExecution) {
            if (adoRecordset->GetState() & adStateExecuting) return 300;
            RaiseFailedExecution(adoRecordset);  // it may have ended already
        }
        DB_TRACE(20, u"Finishing DbServerHandle::openRowset");
        return 0;
    } catch (const _com_error& error) {
        return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, OPEN_FAILURE_CODE, DB_DATABASE_TYPE_NONE);
    } catch (const std::bad_alloc&) {
        return 10;
    }
}

uint32_t DbServerHandle::executeStoredProcedure(const WCHAR* commandText, uint32_t nParameters,
                                                DbParameterInfo** parameters, DbValue** parameterValues,
                                                bool asyncExecution, bool scrollableCursor, bool useBookmarks,
                                                uint32_t maxRecords, _RecordsetPtr& adoRecordset,
                                                _CommandPtr& adoCommand, DbErrorInfo** ppErrorInfo)
{
    DB_ASSERT(!adoRecordset, "adoRecordset == NULL");
    DB_ASSERT(!adoCommand, "adoCommand == NULL");
    if (providerKind != DbProviderKind_Rowset)
        return openRowset(commandText, nParameters, parameters, parameterValues, 4, asyncExecution, scrollableCursor,
                          useBookmarks, maxRecords, adoRecordset, ppErrorInfo);
    if (!commandText) commandText = u"";
    try {
        CreateObject(adoCommand, u"ADODB.Command");
        adoCommand->PutRefActiveConnection(adoConnection);
        adoCommand->PutCommandText(_bstr_t(commandText));
        adoCommand->PutCommandType(adCmdStoredProc);
        adoCommand->PutCommandTimeout(static_cast<int32_t>(maxTimeFetchLimit));
        if (nParameters > 0) {
            ParametersPtr commandParams = adoCommand->GetParameters();
            for (uint32_t i = 0; i < nParameters; ++i) {
                const DbParameterInfo* dbParam = parameters ? parameters[i] : nullptr;
                DB_ASSERT(dbParam != nullptr, "dbParam != NULL");
                const DbValue* dbParamValue = parameterValues ? parameterValues[i] : nullptr;
                if (!dbParam || !CarriesValueToServer(dbParam) || !dbParamValue) continue;
                DataTypeEnum adoType = adEmpty;
                DbValueTypeToAdoType(dbParam->valueType, adoType);
                _variant_t value;
                const uint32_t status = ParameterVariant(dbParamValue, value);
                if (status != 0) return status;
                commandParams->Append(adoCommand->CreateParameter(_bstr_t(dbParam->name), adoType, adParamInput,
                                                                  dbParam->byteSize, value));
            }
        }
        adoRecordset = adoCommand->Execute(nullptr, nullptr, adCmdStoredProc);
    } catch (const _com_error& error) {
        return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, OPEN_FAILURE_CODE, DB_DATABASE_TYPE_NONE);
    } catch (const std::bad_alloc&) {
        return 10;
    }
    return checkConnectionState(ppErrorInfo);
}
