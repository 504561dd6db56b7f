// Runs a command through DbExecuteQuery and prints every record of its
// rowset: shared by the verbs that execute (report, sql).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace vxdb {

struct ResultOptions {
    bool async = false;      // execute asynchronously and poll through 300
    uint32_t maxRecords = 0;  // 0: no limit
    bool csv = false;        // CSV on stdout instead of the field list and a table
    std::string nullText = "NULL";  // what the table shows for a null (CSV shows nothing)
};

// Takes --csv, --null TEXT and --max-records N out of `args` (the rest stays in order);
// false with `error` set for a malformed option.
bool ParseResultOptions(std::vector<std::string>& args, ResultOptions& options, std::string& error);

// The query options the driver gets for these result options.
void FillQueryOptions(const ResultOptions& options, DbQueryOptions& queryOptions);

// Executes the text (of `kind`, with the definition or null), lists the
// rowset's fields, binds them, reads every record and prints them. Failures
// print their error records; the answer is an exit code.
int ExecuteAndPrint(Driver& driver, const Session& session, uint32_t kind, const DbQueryDefinition* definition,
                    const std::u16string& commandText, const ResultOptions& options);

}  // namespace vxdb
