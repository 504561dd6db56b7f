/*
 * Prints the details of a table record that the caller has already fetched and still owns. Each
 * printer binds a pair of exports, one to fetch a list and one to free it, asks the driver for the
 * list over the caller's session, copies what it needs into rows of UTF-8 text, frees the list and
 * only then prints. A failed bind or fetch ends the printer with ExitCode_DriverFailed and leaves
 * the remaining sections to the caller. The printers share no state, so they can run in whatever
 * order the caller likes, as long as the session is logged on and the record is not yet freed.
 */
#include "tabledetails.h"

#include <cstdio>
#include <string>
#include <vector>

#include "textout.h"
#include "verbs.h"
#include "vxdb_shared/dbvalue.h"

namespace vxdb {

namespace {

// Reports the text that the driver object holds for its last failed bind, so it has to be called
// before anything else changes that text.
int BindFailed(Driver& driver)
{
    std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
    return ExitCode_DriverFailed;
}

std::string Hex(uint32_t value)
{
    // Sixteen characters are enough: the longest result, 0xFFFFFFFF, takes ten and the terminator
    // one. A value of 26 gives 0x1A.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string DirectionName(uint32_t direction)
{
    switch (direction) {
    case 1: return "input";
    case 2: return "output";
    case 3: return "input-output";
    case 4: return "return value";
    // A code outside 1 to 4 is shown by number instead of being dropped, so 0 prints as "direction
    // 0".
    default: return "direction " + std::to_string(direction);
    }
}

std::string Joined(uint32_t count, WCHAR** names)
{
    std::string text;
    // A null array gives an empty text whatever the count says. A null name inside the array keeps
    // its place as an empty entry: a, null, b becomes "a, , b".
    for (uint32_t i = 0; names && i < count; ++i) text += (i ? ", " : "") + Utf8(names[i]);
    return text;
}

}  // namespace

// The only section the table verb prints without being asked, and the first one, so its result is
// the starting exit code there.
int PrintTableFields(Driver& driver, Session& session, const DbTableInfo* table)
{
    const auto fetch = VXDB_BIND(driver, DbFetchTableFields);
    const auto release = VXDB_BIND(driver, DbFreeFieldList);
    if (!fetch || !release) return BindFailed(driver);
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = fetch(session.handle(), table, 0, nullptr, nullptr, &count, &fields, &chain);
    if (status != DbErr_NoError) {
        // The list is released on failure too, with whatever count and pointer the call left; both
        // start as 0 and null, so they are defined even if the call set neither.
        release(count, fields);
        std::fflush(stdout);
        PrintErrors(driver, "DbFetchTableFields", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::vector<std::vector<std::string>> rows;
    for (uint32_t i = 0; i < count; ++i) {
        const DbFieldInfo* f = fields[i];
        // A null entry is left out of the rows, so the count under the table may be smaller than
        // the driver's count.
        if (!f) continue;
        rows.push_back({Utf8(f->name), ValueTypeText(f->valueType), FieldSizeText(f->nBytesInField), Hex(f->flags),
                        Utf8(f->description)});
    }
    // The rows hold their own copies of the texts, so the driver's list can go before they are
    // printed. Reading a field after this line would touch freed memory.
    release(count, fields);
    std::printf("\nfields:\n");
    PrintTable({"name", "value type", "size", "flags", "description"}, rows, "field");
    return ExitCode_Ok;
}

int PrintTableIndexes(Driver& driver, Session& session, const DbTableInfo* table)
{
    const auto fetch = VXDB_BIND(driver, DbFetchTableIndexes);
    const auto release = VXDB_BIND(driver, DbFreeIndexList);
    if (!fetch || !release) return BindFailed(driver);
    uint32_t count = 0;
    DbIndexInfo** indexes = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = fetch(session.handle(), table, &count, &indexes, &chain);
    if (status != DbErr_NoError) {
        release(count, indexes);
        PrintErrors(driver, "DbFetchTableIndexes", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::vector<std::vector<std::string>> rows;
    for (uint32_t i = 0; i < count; ++i) {
        const DbIndexInfo* index = indexes[i];
        if (!index) continue;
        // The columns of an index share one cell, in the driver's order: an index on a and b shows
        // "a, b".
        rows.push_back({Utf8(index->name), index->primaryKey ? "yes" : "no", index->unique ? "yes" : "no",
                        Joined(index->nColumns, index->columns)});
    }
    release(count, indexes);
    std::printf("\nindexes:\n");
    PrintTable({"name", "primary key", "unique", "columns"}, rows, "index");
    return ExitCode_Ok;
}

// Asks the same export twice, with the table on one side of the relation and null on the other,
// and prints a section for each answer.
int PrintTableKeys(Driver& driver, Session& session, const DbTableInfo* table)
{
    const auto fetch = VXDB_BIND(driver, DbGetForeignKeyInfo);
    const auto release = VXDB_BIND(driver, DbFreeForeignKeyInfoList);
    if (!fetch || !release) return BindFailed(driver);
    struct Side {
        const char* title;
        const DbTableInfo* primary;
        const DbTableInfo* foreign;
    };
    // The table goes in as the foreign side first, for keys it holds, and then as the primary
    // side, for keys that refer to it. If the second request fails, the first section is already
    // printed.
    for (const Side& side : {Side{"keys it holds", nullptr, table}, Side{"keys referring to it", table, nullptr}}) {
        // Count, list and chain are declared inside the loop so that the second pass starts from 0
        // and null and not from pointers freed in the first.
        uint32_t count = 0;
        DbForeignKeyInfo** keys = nullptr;
        DbErrorInfo* chain = nullptr;
        const uint32_t status = fetch(session.handle(), side.primary, side.foreign, &count, &keys, &chain);
        if (status != DbErr_NoError) {
            release(count, keys);
            PrintErrors(driver, "DbGetForeignKeyInfo", status, chain);
            return ExitCode_DriverFailed;
        }
        FreeErrors(driver, chain);
        std::vector<std::vector<std::string>> rows;
        for (uint32_t i = 0; i < count; ++i) {
            const DbForeignKeyInfo* key = keys[i];
            // The table names and columns are read through keyColumns, so a key without that
            // record cannot be shown and is skipped.
            if (!key || !key->keyColumns) continue;
            const DbKeyColumnInfo* columns = key->keyColumns;
            // Both column lists use the same count and order, so they pair up by position: "a, b"
            // against "x, y" means a refers to x and b to y.
            rows.push_back({Utf8(key->foreignKeyName), Utf8(columns->foreignTable),
                            Joined(columns->nColumns, columns->foreignColumns), Utf8(columns->primaryTable),
                            Joined(columns->nColumns, columns->primaryColumns), Utf8(key->primaryKeyName)});
        }
        release(count, keys);
        std::printf("\n%s:\n", side.title);
        PrintTable({"name", "table", "columns", "refers to", "referred columns", "referred key"}, rows, "key");
    }
    return ExitCode_Ok;
}

int PrintTableParameters(Driver& driver, Session& session, const DbTableInfo* table)
{
    const auto fetch = VXDB_BIND(driver, DbFetchTableParameters);
    const auto release = VXDB_BIND(driver, DbFreeParametersList);
    if (!fetch || !release) return BindFailed(driver);
    uint32_t count = 0;
    DbParameterInfo** parameters = nullptr;
    DbErrorInfo* chain = nullptr;
    const uint32_t status = fetch(session.handle(), table, &count, &parameters, &chain);
    if (status != DbErr_NoError) {
        release(count, parameters);
        PrintErrors(driver, "DbFetchTableParameters", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    std::vector<std::vector<std::string>> rows;
    for (uint32_t i = 0; i < count; ++i) {
        const DbParameterInfo* p = parameters[i];
        if (!p) continue;
        // The placeholder tells a parameter without a default from one whose default is an empty
        // text, which leaves the cell blank.
        const std::string defaultText =
            p->defaultValue ? p->defaultValue->getStringValue().toUtf8() : std::string("(none)");
        rows.push_back({Utf8(p->name), DirectionName(p->direction), ValueTypeText(p->valueType),
                        FieldSizeText(p->byteSize), p->nullable ? "yes" : "no", defaultText});
    }
    release(count, parameters);
    std::printf("\nparameters:\n");
    PrintTable({"name", "direction", "value type", "size", "nullable", "default"}, rows, "parameter");
    return ExitCode_Ok;
}

}  // namespace vxdb
