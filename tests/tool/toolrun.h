// Runs the host tool as a user runs it and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "support/settings.h"

namespace vxtest {

struct ToolRun {
    int exitCode;
    std::string output;  // stdout and stderr

    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Arguments are put in single quotes here; a quote inside one is escaped.
inline std::string ShellWord(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ToolRun RunToolLine(const std::string& line)
{
    const std::string command = TestSettings::BinDir() + "/vxdb " + line + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline ToolRun RunTool(std::initializer_list<std::string> args)
{
    std::string line;
    for (const auto& arg : args) line += ShellWord(arg) + " ";
    return RunToolLine(line);
}

}  // namespace vxtest
