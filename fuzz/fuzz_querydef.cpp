// Query definitions from stored reports: the host tool's JSON reader, then a
// deep copy of what it built, as the driver copies a definition it is handed.
#include <memory>
#include <new>

#include "querydef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const nlohmann::json query = nlohmann::json::parse(data, data + size, nullptr, false);
    if (query.is_discarded()) return 0;
    try {
        uint32_t maxRecords = 0;
        const std::unique_ptr<DbQueryDefinition> definition = vxdb::DefinitionFromJson(query, maxRecords);
        if (definition) {
            const DbQueryDefinition copy(definition.get());
            logQueryDefinition(&copy);
        }
    } catch (const nlohmann::json::exception&) {
    } catch (const vxdb::QueryFileError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
