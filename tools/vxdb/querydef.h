// A query definition read from the JSON of a report file.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "vxdb_shared/dbrecords.h"

namespace vxdb {

// A report file that does not describe a definition; the message says where.
struct QueryFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The definition of the JSON object; `maxRecords` becomes its "maxRecords"
// when the file gives one. Throws QueryFileError.
std::unique_ptr<DbQueryDefinition> DefinitionFromJson(const nlohmann::json& query, uint32_t& maxRecords);

}  // namespace vxdb
