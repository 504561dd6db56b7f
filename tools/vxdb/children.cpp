// vxdb table --children: the child tables of a table's user-defined-type and
// XML columns, as DbFetchChildTableAndFieldList hands them out.
#include "children.h"

#include <cstdio>
#include <string>
#include <vector>

#include "textout.h"
#include "verbs.h"

namespace vxdb {

int PrintChildTables(Driver& driver, Session& session, const DbTableInfo* table)
{
    // Both exports are bound before anything is fetched, so a driver that lacks the freeing one is
    // turned away while there is nothing to free.
    const auto fetch = VXDB_BIND(driver, DbFetchChildTableAndFieldList);
    const auto release = VXDB_BIND(driver, DbFreeChildTableAndFieldList);
    if (!fetch || !release) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    DbTableInfo** children = nullptr;
    uint32_t count = 0;
    DbFieldInfo*** fields = nullptr;
    uint32_t* fieldCounts = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = fetch(session.handle(), table, &children, &count, &fields, &fieldCounts, &chain);
    if (status != DbErr_NoError) {
        // The arrays are handed back on failure too, in case the call filled part of them before
        // it stopped.
        release(&children, &count, &fields, &fieldCounts);
        std::fflush(stdout);
        PrintErrors(driver, "DbFetchChildTableAndFieldList", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::printf("\nchild tables: %u\n", count);
    for (uint32_t i = 0; children && i < count; ++i) {
        const DbTableInfo* child = children[i];
        if (!child) continue;
        std::printf("\n%s (qualified name: %s):\n", Utf8(child->name).c_str(), Utf8(child->qualifiedName).c_str());
        std::vector<std::vector<std::string>> rows;
        // The three arrays run in parallel: fields[i] and fieldCounts[i] belong to children[i], so
        // counts of {3, 0} give the first child three rows and the second an empty table.
        for (uint32_t f = 0; fields && fields[i] && fieldCounts && f < fieldCounts[i]; ++f) {
            const DbFieldInfo* field = fields[i][f];
            if (!field) continue;
            // Sixteen bytes hold the longest 32-bit text, "0xFFFFFFFF", which takes ten characters
            // and the terminator.
            char flags[16];
            std::snprintf(flags, sizeof flags, "0x%X", field->flags);
            rows.push_back({Utf8(field->name), ValueTypeText(field->valueType), FieldSizeText(field->nBytesInField),
                            flags});
        }
        PrintTable({"name", "value type", "size", "flags"}, rows, "field");
    }
    // Child and field pointers lead into the driver's arrays, so the release comes after the last
    // print.
    release(&children, &count, &fields, &fieldCounts);
    return ExitCode_Ok;
}

}  // namespace vxdb
