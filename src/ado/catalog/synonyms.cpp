// Synonyms on Oracle and SQL Server: the base table a synonym stands for,
// asked of the server's synonym catalog with a query of the driver's own, so
// that the columns of the base table can be read under its name.
#include <cstdio>

#include "ado/adocommon.h"
#include "ado/catalog/tabledetails.h"
#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/vtconvert.h"
#include "tamlib/SStrTok.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbrowset.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

SWCharString Literal(const SWCharString& text) { return SWCharString(TamLib500::QuoteDoubling(text.str(), u'\'', u'\'')); }

// Server text for a trace line: control characters written as \xHH, so that
// a name cannot begin a line of its own.
SWCharString TraceText(const SWCharString& text)
{
    SWCharString out;
    for (const WCHAR c : text.str()) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            out += SWCharString(TamLib500::FromUtf8(escaped));
        } else {
            out += c;
        }
    }
    return out;
}

// The first row of the query's result: 0 with its two first columns as text,
// else the status of opening it or of moving to its first row (500 when
// there is none).
uint32_t FirstRowTexts(DbServerHandle& handle, const SWCharString& query, SWCharString& first, SWCharString& second,
                       DbErrorInfo** ppErrorInfo)
{
    DbRowsetHandle rowset(&handle);
    uint32_t status = rowset.openRowset(query.c_str(), 0, nullptr, nullptr, DbQueryKind_CommandText, false, false,
                                        false, 0, ppErrorInfo);
    if (status != 0) return status;
    if ((status = rowset.moveFirst(ppErrorInfo)) != 0) return status;
    try {
        FieldPtr field;
        if ((status = rowset.findField(_variant_t(int32_t{0}), field, false, false, ppErrorInfo)) != 0) return status;
        first = VariantToString(field->GetValue());
        if ((status = rowset.findField(_variant_t(int32_t{1}), field, false, false, ppErrorInfo)) != 0) return status;
        second = VariantToString(field->GetValue());
    } catch (const _com_error& error) {
        return SetErrorFromAdo(error, rowset.getConnection(), ppErrorInfo, handle.locale, 11, DB_DATABASE_TYPE_NONE);
    }
    return 0;
}

}  // namespace

SWCharString buildOracleSynonymQuery(const SWCharString& tableName, const SWCharString& owner)
{
    DB_ASSERT(!tableName.isEmpty(), "!tableName.isEmpty()");
    SWCharString query = u"SELECT table_owner, table_name FROM \"PUBLIC\".\"ALL_SYNONYMS\" WHERE ";
    if (!owner.isEmpty()) query += u"owner = " + Literal(owner) + u" AND ";
    return query + u"synonym_name = " + Literal(tableName);
}

SWCharString buildSqlServerSynonymQuery(const SWCharString& tableName)
{
    DB_ASSERT(!tableName.isEmpty(), "!tableName.isEmpty()");
    return u"SELECT name, base_object_name FROM \"sys\".\"synonyms\" WHERE name = " + Literal(tableName);
}

uint32_t DbServerHandle::resolveOracleSynonym(const DbTableInfo* tableInfo, SWCharString& table,
                                              SWCharString& schema, DbErrorInfo** ppErrorInfo)
{
    if (!tableInfo || !tableInfo->qualifiers) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    const SWCharString query = buildOracleSynonymQuery(tableInfo->name, tableInfo->qualifiers[0]);
    SWCharString owner, name;
    const uint32_t status = FirstRowTexts(*this, query, owner, name, ppErrorInfo);
    if (status != 0) return status;
    schema = owner;
    table = name;
    return 0;
}

uint32_t DbServerHandle::resolveSqlServerSynonym(const DbTableInfo* tableInfo, SWCharString& table,
                                                 SWCharString& schema, SWCharString& catalog,
                                                 DbErrorInfo** ppErrorInfo)
{
    if (!tableInfo || !tableInfo->qualifiers) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    SWCharString name, baseObject;
    const uint32_t status = FirstRowTexts(*this, buildSqlServerSynonymQuery(tableInfo->name), name, baseObject,
                                          ppErrorInfo);
    if (status != 0) return status;
    const SWCharString synonym(tableInfo->name);
    if (baseObject.isEmpty()) {
        DB_TRACE(30, (u"Failed to find the corresponding base table for synonym " + TraceText(synonym)).c_str());
        return 0;
    }
    DB_TRACE(30, (u"Synonym: " + TraceText(synonym) + u" Base Table: " + TraceText(baseObject)).c_str());
    // [catalog].[schema].[object]: the outer brackets go with the first and
    // last parts; a doubled bracket inside a name stands for one.
    SIArray<SWCharString> words = TamLib500::SStringHelper::makeWords(baseObject.str(), u"].[", false, false);
    SIArray<SWCharString> parts;
    for (size_t i = 0; i < words.size(); ++i) {
        std::u16string part = words[i].str();
        if (i == 0 && !part.empty() && part.front() == u'[') part.erase(0, 1);
        if (i + 1 == words.size() && !part.empty() && part.back() == u']') part.pop_back();
        for (size_t at = 0; (at = part.find(u"]]", at)) != std::u16string::npos; ++at) part.erase(at, 1);
        if (!part.empty()) parts.emplace_back(part);
    }
    const size_t n = parts.size();
    if (n >= 1) table = parts[n - 1];
    if (n >= 2) schema = parts[n - 2];
    if (n >= 3) catalog = parts[n - 3];
    return 0;
}
