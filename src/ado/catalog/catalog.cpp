/*
 * Supports schema queries from both ends: it builds the array of restrictions sent with a query
 * and checks the rows that come back. A DbSchemaRequest holds the wanted catalog, schema and name;
 * `restrict` writes them into a DbSchemaRestrictions and `matches` compares a row with the same
 * values. In both an empty value means no restriction. Table lists have a filter of their own, by
 * type switches and wildcard patterns.
 */
#include "ado/catalog/catalog.h"

#include <string>
#include <utility>

#include "ado/serverh.h"
#include "com/safearray.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/vtconvert.h"
#include "tamlib/strconv.h"

using TamLib500::SWCharString;

DbNamePair::DbNamePair(const WCHAR* first, const WCHAR* second) : first(first), second(second) {}

DbNamePair::DbNamePair(SWCharString first, SWCharString second) : first(std::move(first)), second(std::move(second)) {}

uint32_t DbNamePair::getNQualifiers() const { return (first.isEmpty() ? 0u : 1u) + (second.isEmpty() ? 0u : 1u); }

const SWCharString& DbNamePair::getSecondQualifier() const
{
    if (g_assertsEnabled.load()) DB_ASSERT(getNQualifiers() > 1, "getNQualifiers () > 1");
    return second;
}

bool operator<(const DbNamePair& a, const DbNamePair& b)
{
    if (a.first < b.first) return true;
    if (b.first < a.first) return false;
    return a.second < b.second;
}

DbSchemaRestrictions::DbSchemaRestrictions(int32_t count)
{
    // The elements of a new VARIANT vector are VT_EMPTY, which ADO takes as no restriction, so
    // slots that are not set need no further care.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
    if (!array) _com_issue_error(E_OUTOFMEMORY);
    array_.parray = array;
    array_.vt = VT_ARRAY | VT_VARIANT;
}

void DbSchemaRestrictions::set(int32_t index, const SWCharString& text)
{
    // SafeArrayPutElement stores a copy, so the local VARIANT may be released on return. An index
    // outside the array makes the call fail and raises here.
    _variant_t value(text.c_str());
    const LONG position = index;
    const HRESULT hr = SafeArrayPutElement(array_.parray, &position, &value);
    if (FAILED(hr)) _com_issue_error(hr);
}

// A qualifier that is not supported is blanked at once, so it neither restricts the query nor
// takes part in `matches`.
DbSchemaRequest::DbSchemaRequest(bool catalogSupported, bool schemaSupported, const SWCharString& catalog,
                                 const SWCharString& schema, const SWCharString& name)
    : catalog(catalogSupported ? catalog : SWCharString()), schema(schemaSupported ? schema : SWCharString()), name(name)
{
}

// With firstSlot 0 and nameSlot 2, an empty catalog, schema "dbo" and name "Orders" leave slot 0
// empty and fill slots 1 and 2. `nameRestriction` replaces the text sent for a non-empty name,
// while `matches` goes on comparing the plain name.
void DbSchemaRequest::restrict(DbSchemaRestrictions& restrictions, int32_t nameSlot,
                               const SWCharString* nameRestriction, int32_t firstSlot) const
{
    if (!catalog.isEmpty()) restrictions.set(firstSlot, catalog);
    if (!schema.isEmpty()) restrictions.set(firstSlot + 1, schema);
    if (!name.isEmpty()) restrictions.set(nameSlot, nameRestriction ? *nameRestriction : name);
}

bool DbSchemaRequest::matches(const SWCharString& rowCatalog, const SWCharString& rowSchema,
                              const SWCharString& rowName, bool compareSchema) const
{
    return SchemaValueMatches(catalog, rowCatalog) && (!compareSchema || SchemaValueMatches(schema, rowSchema)) &&
           SchemaValueMatches(name, rowName);
}

FieldPtr GetSchemaField(_Recordset* recordset, int32_t position, const char* variable, const char16_t* expectedName)
{
    FieldsPtr fields = recordset->GetFields();
    FieldPtr field = fields->GetItem(_variant_t(position));
    // The field is chosen by position; its name is fetched and compared only while assertions are
    // enabled, and a mismatch still returns the field.
    if (g_assertsEnabled.load() && SWCharString(static_cast<const WCHAR*>(field->GetName())) != expectedName) {
        const std::string text = std::string(variable) + "->Name.operator == (L\"" +
                                 SWCharString(expectedName).toUtf8() + "\")";
        DB_ASSERT_FAILED(text.c_str());
    }
    return field;
}

SWCharString GetSchemaFieldText(Field* field)
{
    const _variant_t value = field->GetValue();
    // Catalog texts come as BSTRs: taken as they are, without a conversion's copy.
    if (value.vt == VT_BSTR) return SWCharString(value.bstrVal, SysStringLen(value.bstrVal));
    return VariantToString(value);
}

bool SchemaValueMatches(const SWCharString& requested, const SWCharString& rowValue)
{
    return requested.isEmpty() || requested.compareNoCase(rowValue.str()) == 0;
}

// A null name is refused even without a filter, and a null filter accepts any type. Otherwise the
// type's switch must be on and each non-empty pattern must match; a null owner skips the owner
// pattern.
bool MatchesTableFilter(const DbTableListFilter* filter, uint32_t tableType, const WCHAR* name, const WCHAR* owner)
{
    if (!name) return false;
    if (!filter) return true;
    uint16_t typeSwitch = 0;
    switch (tableType) {
    case TableType_Table: typeSwitch = filter->tables; break;
    case TableType_View: typeSwitch = filter->views; break;
    case TableType_SystemTable: typeSwitch = filter->systemTables; break;
    case TableType_Synonym: typeSwitch = filter->synonyms; break;
    case TableType_StoredProc: typeSwitch = filter->storedProcedures; break;
    case TableType_Alias: typeSwitch = filter->aliases; break;
    default: DB_ASSERT_FAILED("false"); return false;
    }
    if (typeSwitch == 0) return false;
    if (filter->namePattern && *filter->namePattern &&
        !MatchWildcard(name, filter->namePattern, false, u'_', u'%', u'\\'))
        return false;
    if (owner && filter->ownerPattern && *filter->ownerPattern &&
        !MatchWildcard(owner, filter->ownerPattern, false, u'_', u'%', u'\\'))
        return false;
    return true;
}

TamLib500::SWCharString NameRestriction(const DbServerHandle& handle, const TamLib500::SWCharString& name)
{
    // Only the first character of the prefix and of the suffix is used. With a double quote as
    // prefix and no suffix, the double quote both opens and closes the name.
    if (handle.providerKind != DbProviderKind_MsOracle || handle.quotePrefix.isEmpty()) return name;
    const WCHAR open = handle.quotePrefix.getAt(0);
    const WCHAR close = handle.quoteSuffix.isEmpty() ? open : handle.quoteSuffix.getAt(0);
    return TamLib500::SWCharString(TamLib500::QuoteDoubling(name.str(), open, close));
}
