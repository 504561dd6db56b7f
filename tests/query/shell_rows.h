// The rows of a statement as the engine's own shell prints them (sqlite3,
// psql: "|" between cells, NULL for null), and cells of ADO values written
// the same way, to compare what the driver reads with them.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "server_fixture.h"

extern char** environ;

namespace querytest {

using Rows = std::vector<std::string>;

// What a program writes to its standard output; the arguments go to it as
// they are, through no shell.
inline std::string Output(const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<pipe failed>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    if (spawned != 0) return "<spawn failed>";
    int status = 0;
    waitpid(child, &status, 0);
    return out;
}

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
