// The parameters of a stored procedure, from the PROCEDURE_PARAMETERS schema
// rowset, and of a command text, from what the provider says of its markers
// through ADODB.Command.Parameters.
#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/adoconvert.h"
#include "ado/catalog/catalog.h"
#include "ado/catalog/tabledetails.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/vtconvert.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t OLEDB_PARAM_INPUT_OUTPUT = 2;
constexpr uint32_t OLEDB_PARAM_OUTPUT = 3;
// These are ADO's own type numbers, so a corrected type can go to AdoTypeToDbValueType just as one
// read straight from a provider does.
constexpr uint16_t TYPE_NUMERIC = 131;
constexpr uint16_t TYPE_BINARY = 128;
constexpr uint16_t TYPE_VARBINARY = 204;
constexpr uint16_t TYPE_CURRENCY = 6;
constexpr uint16_t TYPE_DECIMAL = 14;
// The command path reports this failure and no other; it takes the rest to mean that the text has
// no parameters to describe.
constexpr HRESULT TIME_LIMIT_REACHED = MakeHResult(0x80040E31);  // DB_E_ABORTLIMITREACHED

// The rowset numbers directions as OLE DB does (2 input-output, 3 output);
// the rest of the driver reads ADO's numbering (2 output, 3 input-output).
uint32_t AdoDirectionFromOleDb(uint32_t parameterType)
{
    if (parameterType == OLEDB_PARAM_INPUT_OUTPUT) return adParamInputOutput;
    if (parameterType == OLEDB_PARAM_OUTPUT) return adParamOutput;
    // Input (1) and return value (4) have the same number in both schemes, so they pass unchanged.
    // An unknown number passes too and is left for MapParameterDirection to accept or refuse.
    return parameterType;
}

// Providers report some declared types by their storage; the declared name
// tells them apart.
uint16_t CorrectedDataType(uint16_t dataType, const SWCharString& typeName)
{
    // Both the storage type and the declared name must agree before the type changes: 131 declared
    // as "Money" becomes 6, while 131 declared as "numeric" stays 131. An empty name matches
    // nothing, so a rowset without type names keeps the types it reports.
    if (dataType == TYPE_NUMERIC && (typeName.compareNoCase(u"money") == 0 || typeName.compareNoCase(u"currency") == 0))
        return TYPE_CURRENCY;
    // A decimal reported as raw bytes would otherwise be mapped as binary data: 204 declared as
    // "decimal" becomes 14, while 204 declared as "varbinary" stays as it is.
    if ((dataType == TYPE_BINARY || dataType == TYPE_VARBINARY) &&
        (typeName.compareNoCase(u"decimal") == 0 || typeName.compareNoCase(u"numeric") == 0))
        return TYPE_DECIMAL;
    return dataType;
}

}  // namespace

// Asks for the schema rowset, filters its rows again and turns each usable one into an entry.
// Entries are appended: what the list already held stays, and so do rows read before a failure
// part way through.
uint32_t DbServerHandle::fetchProcedureParameters(DbParameterEntryList& parameters, const SWCharString& catalog,
                                                  const SWCharString& schema, const SWCharString& name,
                                                  DbErrorInfo** ppErrorInfo)
{
    // Without a connection the status is 11 and ppErrorInfo is left untouched.
    if (!adoConnection) return 11;
    try {
        const DbSchemaRequest request(catalogSupported, schemaSupported, catalog, schema, name);
        // The PROCEDURE_PARAMETERS rowset defines four restrictions: catalog, schema, procedure
        // name and parameter name. Counted from zero, the procedure name is number 2, the position
        // handed to restrict.
        DbSchemaRestrictions restrictions(4);
        request.restrict(restrictions, 2);

        _RecordsetPtr rowset = adoConnection->OpenSchema(adSchemaProcedureParameters, restrictions.value(), g_vtMissing);
        // The fields are looked up once, ahead of the loop. An ADO Field follows the recordset's
        // current row, so the same objects give new values after each MoveNext.
        FieldPtr catalogNameField = GetSchemaField(rowset, 0, "catalogNameField", u"PROCEDURE_CATALOG");
        FieldPtr schemaNameField = GetSchemaField(rowset, 1, "schemaNameField", u"PROCEDURE_SCHEMA");
        FieldPtr procedureNameField = GetSchemaField(rowset, 2, "procedureNameField", u"PROCEDURE_NAME");
        FieldPtr parameterNameField = GetSchemaField(rowset, 3, "parameterNameField", u"PARAMETER_NAME");
        FieldPtr ordinalPosField = GetSchemaField(rowset, 4, "ordinalPosField", u"ORDINAL_POSITION");
        FieldPtr parameterTypeField = GetSchemaField(rowset, 5, "parameterTypeField", u"PARAMETER_TYPE");
        FieldPtr hasDefaultField = GetSchemaField(rowset, 6, "hasDefaultField", u"PARAMETER_HASDEFAULT");
        FieldPtr defaultField = GetSchemaField(rowset, 7, "defaultField", u"PARAMETER_DEFAULT");
        FieldPtr isNullableField = GetSchemaField(rowset, 8, "isNullableField", u"IS_NULLABLE");
        FieldPtr dataTypeField = GetSchemaField(rowset, 9, "dataTypeField", u"DATA_TYPE");
        FieldPtr maxNCharsField = GetSchemaField(rowset, 10, "maxNCharsField", u"CHARACTER_MAXIMUM_LENGTH");
        // The position jumps from 10 to 14 because the octet length, numeric precision and numeric
        // scale columns between them are not read.
        FieldPtr descriptionField = GetSchemaField(rowset, 14, "descriptionField", u"DESCRIPTION");
        FieldPtr typeNameField;
        // Position 15 exists only when there are at least 16 columns. With fewer, the field stays
        // null, each type name is read as empty, and neither the type correction nor the bit rule
        // below takes effect.
        if (rowset->GetFields()->GetCount() >= 16)
            typeNameField = GetSchemaField(rowset, 15, "typeNameField", u"TYPE_NAME");

        // SQL Server providers may report another schema for a procedure's
        // parameters than the one it was asked for under.
        const bool compareSchema = providerKind != DbProviderKind_SqlServer;
        const bool sybaseBits = isProviderKind0DbType6();
        while (!rowset->GetEOF()) {
            // The restrictions alone are not relied on: each row must also match the requested
            // names before it is used.
            if (request.matches(GetSchemaFieldText(catalogNameField), GetSchemaFieldText(schemaNameField),
                                GetSchemaFieldText(procedureNameField), compareSchema)) {
                const SWCharString typeName = typeNameField ? GetSchemaFieldText(typeNameField) : SWCharString();
                // The type is corrected before it is mapped, since the value type, byte size and
                // flags are all worked out from it.
                const uint16_t dataType = CorrectedDataType(
                    static_cast<uint16_t>(VariantToShort(dataTypeField->GetValue())), typeName);
                const auto maxChars = static_cast<uint32_t>(VariantToLong(maxNCharsField->GetValue()));
                DbParameterEntry entry;
                entry.valueType = 255;
                int32_t byteSize = 0;
                ParameterDirectionEnum direction = adParamUnknown;
                const auto parameterType = static_cast<uint16_t>(VariantToShort(parameterTypeField->GetValue()));
                // A row is kept only if both its type and its direction can be mapped; otherwise
                // it is passed over without an error. The direction is renumbered first, so a
                // rowset value of 2 reaches MapParameterDirection as 3.
                if (AdoTypeToDbValueType(dataType, maxChars, false, entry.valueType, byteSize, entry.flags) &&
                    MapParameterDirection(AdoDirectionFromOleDb(parameterType), direction)) {
                    entry.name = GetSchemaFieldText(parameterNameField);
                    entry.description = GetSchemaFieldText(descriptionField);
                    entry.direction = direction;
                    entry.byteSize = static_cast<uint32_t>(byteSize);
                    entry.nullable = VariantToBool(isNullableField->GetValue()) ? 1 : 0;
                    // For this provider kind a declared bit is not nullable, whatever IS_NULLABLE
                    // says. The test must follow the general assignment above, which would
                    // otherwise overwrite it.
                    if (sybaseBits && typeName.compareNoCase(u"bit") == 0) entry.nullable = 0;
                    entry.hasDefault = VariantToBool(hasDefaultField->GetValue()) ? 1 : 0;
                    entry.defaultText = GetSchemaFieldText(defaultField);
                    entry.typeName = typeName;
                    parameters.push_back(std::move(entry));
                }
            }
            // This stands outside the match test so that skipped rows advance too; inside it, the
            // first row that did not match would keep the loop running forever.
            rowset->MoveNext();
        }
        (void)ordinalPosField;  // the rows' own order is the parameters' order
    } catch (const _com_error& error) {
        return reportSchemaFailure(error, ppErrorInfo);
    }
    return 0;
}

// Lets the provider describe the markers of a command text. Only name, direction, type, size and
// nullability come from this route; defaults, descriptions and type names are not filled in.
uint32_t DbServerHandle::fetchProcedureParametersByCommand(const SWCharString& tableName, const WCHAR* commandText,
                                                           DbParameterEntryList& parameters,
                                                           DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    try {
        _CommandPtr command;
        // A failed creation is raised as a _com_error, so it ends in the same handler as a
        // provider failure.
        const HRESULT hr = command.CreateInstance(u"ADODB.Command", nullptr, CLSCTX_INPROC_SERVER);
        if (FAILED(hr)) _com_issue_error(hr);
        command->PutRefActiveConnection(adoConnection);
        command->PutCommandType(adCmdUnknown);
        command->PutCommandText(_bstr_t(commandText));
        command->PutName(_bstr_t(tableName.c_str()));
        // Describing may ask the server: no longer than the logon lets a catalog call wait.
        command->PutCommandTimeout(adoConnection->GetCommandTimeout());
        // Reading the collection is what makes ADO ask the provider for a description, so the
        // connection, text and timeout must all be set before this line.
        ParametersPtr commandParams = command->GetParameters();
        const int32_t count = commandParams ? commandParams->GetCount() : 0;
        for (int32_t i = 0; i < count; ++i) {
            _ParameterPtr parameter = commandParams->GetItem(_variant_t(i));
            DbParameterEntry entry;
            entry.valueType = 255;
            int32_t byteSize = 0;
            ParameterDirectionEnum direction = adParamUnknown;
            const auto attributes = static_cast<uint32_t>(parameter->GetAttributes());
            // A marker whose type or direction cannot be mapped is left out and the loop goes on
            // with the next one.
            if (!AdoTypeToDbValueType(parameter->GetType(), static_cast<uint32_t>(parameter->GetSize()), false,
                                      entry.valueType, byteSize, entry.flags) ||
                !MapParameterDirection(parameter->GetDirection(), direction))
                continue;
            entry.name = SWCharString(static_cast<const WCHAR*>(parameter->GetName()));
            entry.direction = direction;
            entry.byteSize = static_cast<uint32_t>(byteSize);
            // Nullability is one bit of the attribute mask here, not a column of its own as in the
            // schema rowset.
            entry.nullable = (attributes & adParamNullable) != 0 ? 1 : 0;
            parameters.push_back(std::move(entry));
        }
    } catch (const _com_error& error) {
        // Many providers cannot describe a command, so any failure except the time limit yields an
        // empty list and success. The clear also removes entries gathered before the failure, so
        // no partial list is returned.
        if (error.Error() != TIME_LIMIT_REACHED) {
            parameters.clear();
            return 0;
        }
        return SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, 11, DB_DATABASE_TYPE_NONE);
    }
    return 0;
}
