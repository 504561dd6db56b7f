// The PostgreSQL test server through its psql command line: statements run
// from a script file, rows read back as "|"-separated fields. The server is
// the one scripts/pg-server.sh started (VXDB_PG_HOST, _PORT, _USER).
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace vxtest {

inline bool HavePgServer() { return std::getenv("VXDB_PG_PORT") != nullptr; }

inline std::string PgEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The rows of the script's last results, each its fields as UTF-8; a
// failure of psql is a test failure with its output.
inline std::vector<std::vector<std::string>> Psql(const std::string& database, const std::string& sql)
{
    ScratchDir dir;
    const std::string file = dir.file("statement.sql");
    WriteText(file, sql);
    const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -At -F '|' -h " + PgEnv("VXDB_PG_HOST", "127.0.0.1") +
                                " -p " + PgEnv("VXDB_PG_PORT", "5432") + " -U " + PgEnv("VXDB_PG_USER", "postgres") +
                                " -d " + database + " -f " + file + " 2>&1";
    std::vector<std::vector<std::string>> rows;
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        ADD_FAILURE() << "psql cannot be started";
        return rows;
    }
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), out)) output.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << output;
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t bar = line.find('|', from);
            fields.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        rows.push_back(std::move(fields));
        start = end + 1;
    }
    return rows;
}

// A text as an SQL string literal, its quotes doubled.
inline std::string PgLiteral(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A database of the test's own, dropped with the object.
class PgDatabase {
public:
    explicit PgDatabase(const std::string& prefix) : name_(prefix + "_" + std::to_string(getpid()))
    {
        Psql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        Psql("postgres", "CREATE DATABASE " + name_ + " ENCODING 'UTF8' TEMPLATE template0");
    }
    ~PgDatabase() { Psql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;
    const std::string& name() const { return name_; }
    std::vector<std::vector<std::string>> run(const std::string& sql) const { return Psql(name_, sql); }

private:
    std::string name_;
};

}  // namespace vxtest
