// vxdb tables: logs on and prints the qualifier tree and the table list.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "session.h"
#include "tamlib/strconv.h"
#include "textout.h"
#include "verbs.h"

namespace vxdb {

namespace {

// Walks the tree depth first, so each node is followed by its own children before its next
// sibling. With a count of 0 the array is not touched and may be null, which is how the recursion
// ends at a leaf.
void PrintQualifiers(DbTableQualifiers* const* nodes, uint32_t count, int depth)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!nodes[i]) continue;
        // The empty string is padded to the width given by the star, which makes the indent: 2
        // spaces at depth 0, 4 at depth 1, 6 at depth 2.
        std::printf("%*s%s\n", 2 + 2 * depth, "", Utf8(nodes[i]->name).c_str());
        PrintQualifiers(nodes[i]->children, nodes[i]->nChildren, depth + 1);
    }
}

// "table,view,..." switches on only the kinds named.
bool ParseKinds(const std::string& list, DbTableListFilter& filter, std::string& error)
{
    // Ties each word to the filter field it controls through a pointer to member, so that clearing
    // and setting run over the same list. A new kind needs a row here and its word in the error
    // text below.
    struct Kind {
        const char* name;
        uint16_t DbTableListFilter::*flag;
    };
    static const Kind KINDS[] = {
        {"table", &DbTableListFilter::tables},           {"view", &DbTableListFilter::views},
        {"system", &DbTableListFilter::systemTables},    {"synonym", &DbTableListFilter::synonyms},
        {"procedure", &DbTableListFilter::storedProcedures}, {"alias", &DbTableListFilter::aliases},
    };
    // Clears the defaults first, so "view" alone turns tables off. After a refused list the filter
    // is left half set, and the caller must not use it.
    for (const Kind& kind : KINDS) filter.*kind.flag = 0;
    size_t start = 0;
    for (;;) {
        // For "table,view" the first comma is at 5, giving "table" and a new start of 6; no comma
        // follows, so the rest, "view", is the last word.
        const size_t comma = list.find(',', start);
        const std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        for (const Kind& kind : KINDS) {
            if (word == kind.name) {
                filter.*kind.flag = 1;
                known = true;
            }
        }
        // An empty word matches no kind, so an empty list, a doubled comma and a trailing comma
        // are all refused. A repeated word just sets its flag again.
        if (!known) {
            error = "--kinds: \"" + word + "\" is none of table, view, system, synonym, procedure, alias";
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The owner of a listed entry: its schema, or the one qualifier of a source
// without schemas; empty when it has none.
std::u16string OwnerOf(const DbTableInfo& table)
{
    if (table.nQualifiers == 0 || !table.qualifiers) return std::u16string();
    // With two or more qualifiers the second is the owner, so "db", "own" gives "own"; with a
    // single one it is that one.
    const WCHAR* owner = table.qualifiers[table.nQualifiers >= 2 ? 1 : 0];
    return owner ? owner : u"";
}

// A name as SQL takes it: as it is when it is a plain lower-case identifier
// (which every server reads alike), else in the server's identifier quotes
// with a closing quote doubled inside.
std::u16string QuotedIfNeeded(const std::u16string& name, char16_t open, char16_t close)
{
    // An empty name or one starting with a digit is not plain. The loop below then rules out every
    // character but a to z, 0 to 9 and the underscore, so Orders gets quotes and order_2 does not.
    bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
    for (const char16_t c : name) plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_');
    if (plain) return name;
    std::u16string quoted(1, open);
    for (const char16_t c : name) {
        quoted += c;
        // With [ and ] as the quotes, a]b becomes [a]]b]. Only the closing quote is doubled, since
        // it alone could end the name early.
        if (c == close) quoted += c;
    }
    return quoted + close;
}

// Takes a decimal number that fits 32 bits and leaves count untouched when it refuses.
bool ParseCount(const std::string& text, uint32_t& count)
{
    char* end = nullptr;
    // strtoull sets errno only on failure, so an old ERANGE would otherwise make a good number
    // look too large.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // An empty text needs its own test, since strtoull answers 0 for it with end at the
    // terminator. A leading minus is tested because strtoull accepts one and wraps the value. The
    // check on end catches trailing characters, as in 12x, and the last one refuses 4294967296 and
    // above.
    if (text.empty() || text[0] == '-' || *end || errno == ERANGE || value > UINT32_MAX) return false;
    count = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Parses everything first, then binds, logs on, prints the qualifier tree and last the list. The
// tree is already out when the list fails, so a failing run can still have printed its first part.
int RunTables(Driver& driver, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    LogonRequest request;
    std::string error;
    if (!ParseLogonOptions(args, request, error)) return UsageError("tables: " + error);
    DbTableListFilter filter;
    // Tables and views unless --kinds names others: a server's catalog lists
    // thousands of system procedures besides.
    filter.systemTables = filter.synonyms = filter.storedProcedures = filter.aliases = 0;
    filter.tables = filter.views = 1;
    std::u16string namePattern, ownerPattern;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg != "--name" && arg != "--owner" && arg != "--kinds" && arg != "--max")
            return UsageError("tables: unexpected argument " + arg);
        if (i + 1 == args.size()) return UsageError("tables: " + arg + " wants a value");
        // Steps over the value so that the loop does not read it as an option; a value may
        // therefore start with a dash. When an option is repeated, the last value counts.
        const std::string& value = args[++i];
        if (arg == "--name") {
            namePattern = TamLib500::FromUtf8(value);
        } else if (arg == "--owner") {
            ownerPattern = TamLib500::FromUtf8(value);
        } else if (arg == "--kinds") {
            if (!ParseKinds(value, filter, error)) return UsageError("tables: " + error);
        } else if (!ParseCount(value, filter.maxCount)) {
            return UsageError("tables: --max wants a number from 0 to 4294967295, not \"" + value + "\"");
        }
    }
    // The filter only borrows these pointers. They are set after the loop because a later --name
    // or --owner could move the text, and both strings must live until the list has been fetched.
    filter.namePattern = namePattern.c_str();
    filter.ownerPattern = ownerPattern.c_str();
    // The driver's list does not apply the owner pattern: the tool keeps the
    // entries whose owner matches it, and counts --max after that.
    const uint32_t maxCount = filter.maxCount;
    if (!ownerPattern.empty()) filter.maxCount = 0;

    const auto fetchQualifiers = VXDB_BIND(driver, DbFetchTableQualifiers);
    const auto freeQualifiers = VXDB_BIND(driver, DbFreeTableQualifiers);
    const auto fetchList = VXDB_BIND(driver, DbFetchTableList);
    const auto freeList = VXDB_BIND(driver, DbFreeTableList);
    const auto getInfo = VXDB_BIND(driver, DbGetInfo);
    if (!fetchQualifiers || !freeQualifiers || !fetchList || !freeList || !getInfo) {
        std::fprintf(stderr, "vxdb: %s\n", driver.error().c_str());
        return ExitCode_DriverFailed;
    }
    Session session(driver);
    if (const int code = session.logOn(request); code != ExitCode_Ok) return code;

    DbTableQualifiers** qualifiers = nullptr;
    uint32_t nQualifiers = 0;
    DbErrorInfo* chain = nullptr;
    uint32_t status = fetchQualifiers(session.handle(), nullptr, nullptr, &qualifiers, &nQualifiers, &chain);
    if (status != DbErr_NoError) {
        freeQualifiers(nQualifiers, qualifiers);
        PrintErrors(driver, "DbFetchTableQualifiers", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    // The same variable receives the chain of the next call, so it must not keep pointing at
    // errors already freed.
    chain = nullptr;
    std::printf("qualifiers:%s\n", nQualifiers == 0 ? " none" : "");
    PrintQualifiers(qualifiers, nQualifiers, 0);
    freeQualifiers(nQualifiers, qualifiers);

    DbTableInfo** tables = nullptr;
    uint32_t nTables = 0;
    status = fetchList(session.handle(), &filter, nullptr, 0, &tables, &nTables, &chain);
    if (status != DbErr_NoError) {
        freeList(&nTables, tables);
        PrintErrors(driver, "DbFetchTableList", status, chain);
        return ExitCode_DriverFailed;
    }
    FreeErrors(driver, chain);
    uint32_t quotes = 0;
    // When the driver gives no answer or answers 0, double quotes serve on both sides.
    if (getInfo(session.handle(), DbInfo_IdentifierQuotes, &quotes, nullptr) != DbErr_NoError || quotes == 0)
        quotes = (u'"' << 16) | u'"';
    // The opening quote sits in the upper 16 bits and the closing one in the lower: 0x005B005D
    // gives [ and ]. A lower half of 0 means that one character does both, so 0x00600000 gives a
    // backtick twice.
    const auto open = static_cast<char16_t>(quotes >> 16);
    const auto close = static_cast<char16_t>((quotes & 0xFFFF) ? (quotes & 0xFFFF) : open);
    std::vector<std::vector<std::string>> rows;
    for (uint32_t i = 0; i < nTables; ++i) {
        const DbTableInfo* table = tables[i];
        if (!table) continue;
        if (!ownerPattern.empty()) {
            // The limit counts kept rows, not entries looked at: with --max 5 the loop stops once
            // five owners have matched. A limit of 0 means no limit. Without an owner pattern the
            // driver has already had the limit in its filter.
            if (maxCount != 0 && rows.size() == maxCount) break;
            if (!MatchWildcard(OwnerOf(*table).c_str(), ownerPattern.c_str(), false, u'_', u'%', u'\\')) continue;
        }
        // Builds two forms of the same qualifiers, path as plain text and qualified in quotes
        // where needed. For db and My Own with table t and double quotes, path is db.My Own and
        // qualified is db."My Own".t.
        std::string path;
        std::u16string qualified;
        for (uint32_t q = 0; q < table->nQualifiers; ++q) {
            const std::u16string part = table->qualifiers[q] ? table->qualifiers[q] : u"";
            path += (q ? "." : "") + TamLib500::ToUtf8(part);
            qualified += QuotedIfNeeded(part, open, close) + u".";
        }
        qualified += QuotedIfNeeded(table->name ? table->name : u"", open, close);
        rows.push_back({TableTypeName(table->tableType), path, TamLib500::ToUtf8(qualified), Utf8(table->description)});
    }
    freeList(&nTables, tables);
    PrintTable({"type", "qualifiers", "qualified name", "description"}, rows, "table");
    return ExitCode_Ok;
}

}  // namespace vxdb
