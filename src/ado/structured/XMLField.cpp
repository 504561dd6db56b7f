// XML columns bound to a schema collection: the collection's text, read by
// the XML schema component, gives one child table per schema table
// ("T/Col/<table path>") whose fields are the table's items.
#include <new>

#include "ado/structured/ObjectField.h"
#include "ado/structured/ObjectFieldCommon.h"
#include "ado/adoconvert.h"
#include "ado/serverh.h"
#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "xmlschema/xmlschema.h"

using TamLib500::SWCharString;

namespace {

// Turns an XML column bound to a schema collection into child table records. The collection's text
// is fetched through the server handle and loaded into the schema component, whose tables are then
// read one at a time with their items as fields. Finished tables wait in a candidate list until
// all have been read, because a table without items also removes the tables below it and may be
// listed after them. The tables that remain move to the results, while a failure status discards
// the whole set.
constexpr uint32_t XML_FIELD_FLAG = 0x20;
// From this length on an item is converted as a long one; a length of -1 counts as long too.
constexpr int32_t LONG_FIELD_CHARS = 65536;

// Releases the object when its scope ends, which inside a loop body includes leaving a pass by
// continue or break.
struct Released {
    IUnknown* object;
    ~Released()
    {
        if (object) object->Release();
    }
};

// The getter is passed as a member pointer, so one routine serves both the name and the namespace.
// A failing getter is only asserted; if it left no string, the result is an empty text.
SWCharString ReadText(IXmlSchemaTable* table, HRESULT (IXmlSchemaTable::*read)(BSTR*))
{
    BSTR text = nullptr;
    const HRESULT hr = (table->*read)(&text);
    DB_ASSERT(SUCCEEDED(hr), "SUCCEEDED(hr)");
    SWCharString result(text, text ? SysStringLen(text) : 0);
    SysFreeString(text);
    return result;
}

// An unknown kind is asserted and treated as an element, so a field still gets exactly one of the
// three kind flags.
uint32_t KindFlag(int32_t kind)
{
    switch (kind) {
    case XML_ITEM_ELEMENT: return 0x40;
    case XML_ITEM_ATTRIBUTE: return 0x80;
    case XML_ITEM_SIMPLE_CONTENT: return 0x100;
    default: DB_ASSERT_FAILED("FALSE"); return 0x40;
    }
}

void FreeFields(std::list<DbFieldInfo*>& fields)
{
    for (DbFieldInfo* field : fields) delete field;
    fields.clear();
}

// Whether `name` is `table` or lies below it.
bool IsWithin(const SWCharString& name, const SWCharString& table)
{
    if (name.getNChars() < table.getNChars()) return false;
    if (name.left(table.getNChars()).compareNoCase(table.str()) != 0) return false;
    // A common prefix is not enough, the next character must be a slash: "T/Col/a/b" lies within
    // "T/Col/a", but "T/Col/ab" does not. The length test above keeps the index inside the name.
    return name.getNChars() == table.getNChars() || name.str()[table.getNChars()] == u'/';
}

}  // namespace

// Items that cannot be fetched or have no readable kind are skipped, while an item whose type
// cannot be converted stays as a field of unknownValue. When memory runs out, the fields made so
// far remain in the list for the caller to free.
uint32_t readXmlSchemaItems(CXMLField& /*field*/, IXmlSchemaTable* table, const DbTableInfo& /*childTable*/,
                            std::list<DbFieldInfo*>& fields, int32_t& itemCount, DbErrorInfo** /*ppErrorInfo*/)
{
    FreeFields(fields);
    itemCount = 0;
    if (!table) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    HRESULT hr = table->GetItemCount(&itemCount);
    DB_ASSERT(SUCCEEDED(hr), "SUCCEEDED(hr)");
    // A failed count reads as zero, so the caller handles the table like one without items and
    // drops the tables below it as well.
    if (FAILED(hr)) itemCount = 0;
    for (int32_t i = 0; i < itemCount; ++i) {
        IXmlSchemaItem* item = nullptr;
        hr = table->GetItem(i, &item);
        if (FAILED(hr) || !item) {
            DB_ASSERT_FAILED("FALSE");
            if (item) item->Release();
            continue;
        }
        Released releasedItem{item};
        int32_t kind = 0;
        if (FAILED(item->GetKind(&kind))) {
            DB_ASSERT_FAILED("FALSE");
            continue;
        }
        // Gives no field but still counts in itemCount, which is how the caller tells a table of
        // nested tables from an empty one.
        if (kind == XML_ITEM_NESTED_TABLE) continue;
        const uint32_t kindFlag = KindFlag(kind);

        BSTR name = nullptr;
        // The start values matter: a failure in the calls below is only asserted, and the
        // conversion then runs with whatever has been read so far.
        uint32_t adoType = 0;
        int32_t maxLength = 0;
        hr = item->GetName(&name);
        if (SUCCEEDED(hr)) hr = item->GetAdoType(&adoType);
        if (SUCCEEDED(hr)) hr = item->GetMaxLength(&maxLength);
        DB_ASSERT(SUCCEEDED(hr), "SUCCEEDED(hr)");
        const SWCharString itemName(name, name ? SysStringLen(name) : 0);
        SysFreeString(name);

        // 65536 and -1 make an item long, 65535 does not. This is decided on the signed value,
        // because the cast in the conversion call turns -1 into the largest uint32_t.
        const bool isLong = maxLength >= LONG_FIELD_CHARS || maxLength == -1;
        uint32_t valueType = unknownValue;
        int32_t byteSize = 0;
        uint32_t flags = 0;
        if (!AdoTypeToDbValueType(adoType, static_cast<uint32_t>(maxLength), isLong, valueType, byteSize, flags)) {
            DB_ASSERT_FAILED("succeeded");
            // Clears anything the failed conversion may have written, so the field has no size or
            // flags from it.
            valueType = unknownValue;
            byteSize = 0;
            flags = 0;
        }
        auto* made = new (std::nothrow) DbFieldInfo;
        if (!made) return DbErr_OutOfMemory;
        made->name = duplicateWideString(itemName);
        made->description = duplicateWideString(itemName);
        if (!made->name || !made->description) {
            delete made;
            return DbErr_OutOfMemory;
        }
        made->valueType = valueType;
        made->nBytesInField = static_cast<uint32_t>(byteSize);
        made->flags = flags | XML_FIELD_FLAG | kindFlag;
        try {
            fields.push_back(made);
        } catch (const std::bad_alloc&) {
            delete made;
            return DbErr_OutOfMemory;
        }
    }
    return DbErr_NoError;
}

uint32_t buildXmlSchemaTables(CXMLField& field, IXmlSchemaReader* component, const DbTableInfo* parent,
                              const SWCharString& columnName, DbChildTableList& results, DbErrorInfo** ppErrorInfo)
{
    // Emptied before the arguments are checked, so a refused call leaves no earlier entries behind
    // either.
    FreeChildTableEntries(results);
    if (!component || !parent) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    int32_t tableCount = 0;
    const HRESULT counted = component->GetTableCount(&tableCount);
    // A schema without tables is asserted but is no error: the loop does not run and the caller
    // gets status 0 with an empty list.
    if (FAILED(counted) || tableCount < 1) {
        DB_ASSERT_FAILED("SUCCEEDED(hr) && NumOfTables > 0");
        tableCount = 0;
    }

    DbChildTableList candidates;
    std::list<SWCharString> emptyTables;
    uint32_t status = DbErr_NoError;
    for (int32_t i = 0; i < tableCount && status == DbErr_NoError; ++i) {
        IXmlSchemaTable* table = nullptr;
        const HRESULT hr = component->GetTable(i, &table);
        if (FAILED(hr) || !table) {
            DB_ASSERT_FAILED("FALSE");
            if (table) table->Release();
            continue;
        }
        Released releasedTable{table};
        const SWCharString tableName = ReadText(table, &IXmlSchemaTable::GetName);
        const SWCharString ns = ReadText(table, &IXmlSchemaTable::GetNamespace);

        DbChildTableEntry entry;
        // The table's path is appended to the column name: parent T, column Col and table a/b give
        // the name "T/Col/a/b".
        status = NewChildTableInfo(*parent, columnName + u"/" + tableName, &entry.table);
        if (status == DbErr_NoError) status = AddStringTableProperty(*entry.table, u"Schema Namespace", ns);
        // The record may exist although filling it failed, or may be null; delete handles both.
        if (status != DbErr_NoError) {
            delete entry.table;
            break;
        }
        int32_t itemCount = 0;
        const uint32_t read = readXmlSchemaItems(field, table, *entry.table, entry.fields, itemCount, ppErrorInfo);
        // Only this failure is kept in status, and the loop condition then ends the loop. Any
        // other one costs just this table.
        if (read == DbErr_OutOfMemory) status = read;
        if (read != DbErr_NoError) {
            DB_ASSERT_FAILED("FALSE");
            FreeFields(entry.fields);
            delete entry.table;
            continue;
        }
        if (entry.fields.empty()) {
            // A table without items takes the tables below it along; one whose
            // items are all nested tables only drops itself.
            if (itemCount == 0) emptyTables.emplace_back(entry.table->qualifiedName);
            delete entry.table;
            continue;
        }
        try {
            candidates.push_back(entry);
        } catch (const std::bad_alloc&) {
            FreeFields(entry.fields);
            delete entry.table;
            status = DbErr_OutOfMemory;
        }
    }

    // Runs after all tables are known: with "T/Col/a" empty, "T/Col/a/b" is dropped even if the
    // component listed it first. With a failure in status, dropped starts out true, so the loop
    // frees each candidate and results stays empty.
    while (!candidates.empty()) {
        DbChildTableEntry& candidate = candidates.front();
        bool dropped = status != DbErr_NoError;
        const SWCharString name(candidate.table->qualifiedName);
        for (const SWCharString& empty : emptyTables)
            if (IsWithin(name, empty)) dropped = true;
        if (dropped) {
            FreeFields(candidate.fields);
            delete candidate.table;
            candidates.pop_front();
        } else {
            // splice moves the list node without allocating, so ownership passes in one step, and
            // the entry leaves candidates, which lets the loop end.
            results.splice(results.end(), candidates, candidates.begin());
        }
    }
    return status;
}

uint32_t CXMLField::expandColumn(DbServerHandle* server, const DbTableInfo* parent, const DbFieldEntry& column,
                                 DbChildTableList& results, DbErrorInfo** ppErrorInfo)
{
    if (!server) return DbErr_InvalidArgument;
    IXmlSchemaReader* component = nullptr;
    // The component comes first, so when it cannot be created the schema text is not fetched at
    // all.
    HRESULT hr = CoCreateInstance(CLSID_XmlSchemaReader, nullptr, CLSCTX_ALL, IXmlSchemaReader::interfaceId,
                                  reinterpret_cast<void**>(&component));
    if (FAILED(hr) || !component) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_ComponentUnavailable;
    }
    Released releasedComponent{component};

    SWCharString schemaText;
    const uint32_t status = server->fetchXmlSchemaText(parent, column.name, schemaText, ppErrorInfo);
    if (status != DbErr_NoError) {
        DB_ASSERT_FAILED("FALSE");
        return status;
    }
    // An empty text is refused with an error record, unlike a text that fails to load, which is
    // only asserted and traced below.
    if (schemaText.isEmpty())
        return ReportRefusal(u"The XML schema collection of the column has no text.", server->locale, ppErrorInfo);

    BSTR text = SysAllocStringLen(schemaText.c_str(), static_cast<UINT>(schemaText.getNChars()));
    if (!text) return DbErr_OutOfMemory;
    hr = component->LoadSchema(text);
    SysFreeString(text);
    if (FAILED(hr)) {
        DB_ASSERT_FAILED("SUCCEEDED(hr)");
        // The component's text reaches the trace; the schema simply has no tables.
        IErrorInfo* info = nullptr;
        // The test is for S_OK because S_FALSE, also a success code, means that there is no error
        // object. The object obtained belongs to this code and is released below.
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR description = nullptr;
            info->GetDescription(&description);
            if (description) DB_TRACE(1, (SWCharString(u"The XML schema cannot be read: ") + description).c_str());
            SysFreeString(description);
            info->Release();
        }
    }
    return buildXmlSchemaTables(*this, component, parent, column.name, results, ppErrorInfo);
}
