// What both kinds of structured column share: child table records named
// after their parent, the freeing of expansion results, the reporting of
// component failures and the quoting of outside names in catalog queries.
#include "ado/structured/ObjectField.h"

#include <new>

#include "ado/structured/ObjectFieldCommon.h"
#include "ado/adocommon.h"
#include "com/errorinfo.h"
#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/dbproperty.h"
#include "vxdb_shared/dbquerycodes.h"

using TamLib500::SChar_t;
using TamLib500::SWCharString;

// Each entry owns its field records and its table record, so both are deleted here. Clearing the
// list afterwards leaves no dangling pointers, and a second call finds nothing to free.
void FreeChildTableEntries(DbChildTableList& entries)
{
    for (DbChildTableEntry& entry : entries) {
        for (DbFieldInfo* field : entry.fields) delete field;
        delete entry.table;
    }
    entries.clear();
}

// Parent "Orders" with suffix "Items" gives "Orders/Items" as name and description, and the
// qualified name gets the same ending. `*made` is set before any text is copied and stays set on
// failure, so the caller has a partly filled record to free even when DbErr_OutOfMemory comes
// back.
uint32_t NewChildTableInfo(const DbTableInfo& parent, const SWCharString& suffix, DbTableInfo** made)
{
    *made = new (std::nothrow) DbTableInfo;
    DbTableInfo* table = *made;
    if (!table) return DbErr_OutOfMemory;
    const SWCharString name = SWCharString(parent.name) + u"/" + suffix;
    table->name = duplicateWideString(name);
    table->description = duplicateWideString(name);
    table->qualifiedName = duplicateWideString(SWCharString(parent.qualifiedName) + u"/" + suffix);
    uint32_t status = table->name && table->description && table->qualifiedName ? DbErr_NoError : DbErr_OutOfMemory;
    if (parent.nQualifiers != 0) {
        // The empty parentheses null every slot, so those the loop doesn't fill, or can't, hold
        // null and not garbage.
        table->qualifiers = new (std::nothrow) WCHAR*[parent.nQualifiers]();
        if (!table->qualifiers) return DbErr_OutOfMemory;
        table->nQualifiers = parent.nQualifiers;
        // A host record may count qualifiers it does not hold.
        const uint32_t copied = parent.qualifiers ? (parent.nQualifiers >= 2 ? 2 : 1) : 0;
        // At most two qualifiers are copied: a parent counting three gets slots 0 and 1 filled and
        // slot 2 left null. A null slot among those copied becomes an empty text.
        for (uint32_t i = 0; i < copied; ++i) {
            table->qualifiers[i] = duplicateWideString(parent.qualifiers[i] ? parent.qualifiers[i] : u"");
            if (!table->qualifiers[i]) status = DbErr_OutOfMemory;
        }
    }
    table->tableType = TableType_Table;
    table->flag1 = 0;
    table->usableInSql = 1;
    return status;
}

uint32_t AddBooleanTableProperty(DbTableInfo& table, const WCHAR* name, bool value)
{
    DbProperty property;
    property.name = duplicateWideString(name);
    property.type = booleanValue;
    if (!property.name || property.setBooleanValue(value ? 1 : 0) != 0) return DbErr_OutOfMemory;
    // A table without a property collection also answers DbErr_OutOfMemory.
    return table.properties && table.properties->addProperty(&property) ? DbErr_NoError : DbErr_OutOfMemory;
}

uint32_t AddStringTableProperty(DbTableInfo& table, const WCHAR* name, const SWCharString& value)
{
    DbProperty property;
    property.name = duplicateWideString(name);
    property.type = stringValue;
    if (!property.name || property.setStringValue(value.c_str()) != 0) return DbErr_OutOfMemory;
    return table.properties && table.properties->addProperty(&property) ? DbErr_NoError : DbErr_OutOfMemory;
}

uint32_t ReportComponentFailure(HRESULT hr, const SWCharString& locale, DbErrorInfo** ppErrorInfo)
{
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the thread's pending error object and clears it, so this must run before
    // another COM call can replace it. With none pending, `info` stays null; otherwise _com_error
    // takes over the reference and releases it.
    GetErrorInfo(0, &info);
    return SetErrorFromAdo(_com_error(hr, info), nullptr, ppErrorInfo, locale, DbErr_GeneralFailure,
                           DB_DATABASE_TYPE_NONE);
}

uint32_t ReportRefusal(const WCHAR* text, const SWCharString& locale, DbErrorInfo** ppErrorInfo)
{
    // This has to come first, because ReportComponentFailure reads whatever error object the
    // thread holds by then.
    SetComFailure(E_FAIL, u"vxdb_ado", text);
    return ReportComponentFailure(E_FAIL, locale, ppErrorInfo);
}

SWCharString CatalogPrefix(const SWCharString& catalog, SChar_t quotePrefix, SChar_t quoteSuffix)
{
    // No catalog means no prefix at all, not an empty quoted name followed by a dot.
    if (catalog.isEmpty()) return SWCharString();
    SWCharString prefix(1, quotePrefix);
    for (const SChar_t c : catalog.str()) {
        prefix += c;
        // Only the closing quote is doubled, since it alone could end the name early: with [ and
        // ], a]b becomes [a]]b] and then the dot.
        if (c == quoteSuffix) prefix += c;
    }
    prefix += quoteSuffix;
    prefix += u'.';
    return prefix;
}

SWCharString UnicodeLiteral(const SWCharString& text)
{
    SWCharString literal(u"N'");
    for (const SChar_t c : text.str()) {
        literal += c;
        // Doubling keeps an apostrophe inside the literal: O'Neil becomes N'O''Neil'.
        if (c == u'\'') literal += c;
    }
    literal += u'\'';
    return literal;
}
