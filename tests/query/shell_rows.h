// The rows of a statement as the engine's own shell prints them (sqlite3,
// psql: "|" between cells, NULL for null), and cells of ADO values written
// the same way, to compare what the driver reads with them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "server_fixture.h"
#include "vxdb_shared/dbrowset.h"

namespace querytest {

using Rows = std::vector<std::string>;

// What a program writes to its standard output; the arguments go to it as
// they are, through no shell.
inline std::string Output(const std::vector<std::string>& arguments) { return RunProgram(arguments, "").out; }

inline Rows Lines(const std::string& text)
{
    Rows rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

inline std::string CellText(const _variant_t& value)
{
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return "NULL";
    return ToUtf8(static_cast<const WCHAR*>(static_cast<_bstr_t>(value)));
}

// The rows of an open recordset from where it stands, written as the shells
// write them.
inline Rows RecordsetRows(_Recordset* records)
{
    Rows rows;
    FieldsPtr fields = records->GetFields();
    for (; !records->GetEOF(); records->MoveNext()) {
        std::string row;
        for (int32_t i = 0; i < fields->GetCount(); ++i)
            row += (i ? "|" : "") + CellText(fields->GetItem(_variant_t(i))->GetValue());
        rows.push_back(row);
    }
    return rows;
}

// A value as the shells print it: a date without a time as the date alone,
// bytes as upper-case hexadecimal digits.
inline std::string ShellText(const _variant_t& value)
{
    if (value.vt == VT_DATE && value.date == static_cast<int64_t>(value.date)) return CellText(value).substr(0, 10);
    if (value.vt == (VT_ARRAY | VT_UI1)) {
        std::string hex;
        const auto* bytes = static_cast<const uint8_t*>(value.parray->pvData);
        for (uint32_t i = 0; i < value.parray->rgsabound[0].cElements; ++i) {
            static const char DIGITS[] = "0123456789ABCDEF";
            hex += DIGITS[bytes[i] >> 4];
            hex += DIGITS[bytes[i] & 15];
        }
        return hex;
    }
    return CellText(value);
}

// The rows of a rowset handle as a host reads them: its fields listed, each
// bound by ordinal, every record read from the first, cells joined by "|".
inline Rows HandleRows(DbRowsetHandle* rowset)
{
    Rows rows;
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    ErrorChain errors;
    EXPECT_EQ(DbFetchRowsetFields(rowset, &count, &fields, &errors.info), 0u) << errors.text();
    DbFreeFieldList(count, fields);
    std::vector<DbFieldBinding*> bindings;
    for (uint32_t i = 1; i <= count; ++i) {
        DbFieldBindingInfo info;
        info.fieldOrdinal = static_cast<int32_t>(i);
        DbFieldBinding* binding = nullptr;
        EXPECT_EQ(DbBindToField(rowset, &info, &binding, &errors.info), 0u) << errors.text();
        bindings.push_back(binding);
    }
    DbReadRecordState state;
    for (uint32_t mode = DbReadMode_First; DbReadRecord(rowset, mode, nullptr, &state, &errors.info) == 0;
         mode = DbReadMode_Next) {
        std::string row;
        for (size_t i = 0; i < bindings.size(); ++i) {
            _variant_t value;
            EXPECT_EQ(DbReadVariantColumnValue(rowset, bindings[i], 0, 0, &value, &errors.info), 0u) << errors.text();
            row += (i ? "|" : "") + ShellText(value);
        }
        rows.push_back(row);
    }
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    return rows;
}

inline Rows ShellRows(Engine engine, const std::string& sqlitePath, const std::string& pgDatabase,
                      const std::u16string& sql)
{
    if (engine == Engine::PostgreSQL)
        return Lines(Output({"psql", "-X", "-q", "-A", "-t", "-F", "|", "-P", "null=NULL", "-h", Env("VXDB_PG_HOST"), "-p",
                             Env("VXDB_PG_PORT"), "-U", Env("VXDB_PG_USER"), "-d", pgDatabase, "-c", ToUtf8(sql)}));
    return Lines(Output(
        {"sqlite3", "-batch", "-noheader", "-separator", "|", "-nullvalue", "NULL", sqlitePath, ToUtf8(sql)}));
}

}  // namespace querytest
