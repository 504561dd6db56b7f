// The rows of a statement as the engine's own shell prints them (sqlite3,
// psql: "|" between cells, NULL for null), and cells of ADO values written
// the same way, to compare what the driver reads with them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "server_fixture.h"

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
