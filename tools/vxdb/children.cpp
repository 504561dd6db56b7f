// vxdb table --children: the child tables of a table's user-defined-type and
// XML columns, as DbFetchChildTableAndFieldList hands them out.
#include <cstdio>

#include "children.h"
#include "session.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

int PrintChildTables(Driver& driver, DbServerHandle* handle, const DbTableInfo* table)
{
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
    const uint32_t status = fetch(handle, table, &children, &count, &fields, &fieldCounts, &chain);
    if (status != DbErr_NoError) {
        release(&children, &count, &fields, &fieldCounts);
        PrintErrors(driver, "DbFetchChildTableAndFieldList", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::printf("child tables: %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        const DbTableInfo* child = children ? children[i] : nullptr;
        if (!child) continue;
        std::printf("  %s (qualified name: %s)\n", Utf8(child->name).c_str(), Utf8(child->qualifiedName).c_str());
        const uint32_t n = fieldCounts ? fieldCounts[i] : 0;
        for (uint32_t f = 0; f < n; ++f) {
            const DbFieldInfo* field = fields && fields[i] ? fields[i][f] : nullptr;
            if (!field) continue;
            std::printf("    %s: value type %u, %u bytes, flags 0x%x\n", Utf8(field->name).c_str(), field->valueType,
                        field->nBytesInField, field->flags);
        }
    }
    release(&children, &count, &fields, &fieldCounts);
    return ExitCode_Ok;
}

}  // namespace vxdb
