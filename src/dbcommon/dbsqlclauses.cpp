/*
 * Keeps its own copies of a query's clauses and joins them into one SQL text. The constructor
 * duplicates each text, holdsAllOf tells afterwards whether a duplication failed, and
 * buildStatement assembles the result from the copies. A complete statement takes precedence over
 * the separate clauses.
 */
#include "vxdb_shared/dbsqlclauses.h"

#include <iterator>
#include <new>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/querybuilder.h"

namespace {

// Indexed in step with the clauses array in buildStatement. The spaces keep the parts apart:
// select "a" and from "t" give " SELECT a FROM   t".
constexpr const WCHAR* CLAUSE_KEYWORDS[DbSqlClauses::CLAUSE_COUNT] = {
    u" SELECT ", u" FROM   ", u" WHERE  ", u" GROUP BY ", u" HAVING   ", u" ORDER BY ", u" ",
};

constexpr const WCHAR* LINE_BREAK = u"\r\n";

bool HasText(const WCHAR* text) { return text && *text; }

}  // namespace

DbSqlClauses::DbSqlClauses(const QbQueryResult* result)
{
    for (int i = 0; i < CLAUSE_COUNT; ++i) keywords[i] = CLAUSE_KEYWORDS[i];
    if (!result) return;
    select = duplicateWideString(result->select);
    from = duplicateWideString(result->from);
    where = duplicateWideString(result->where);
    groupBy = duplicateWideString(result->groupBy);
    having = duplicateWideString(result->having);
    orderBy = duplicateWideString(result->orderBy);
    seventh = duplicateWideString(result->seventh);
    statement = duplicateWideString(result->statement);
}

// A constructor cannot return a status, so this compares pointers: a text given but not held means
// its duplication failed. Both arrays must list the members in the same order.
bool DbSqlClauses::holdsAllOf(const QbQueryResult& result) const
{
    const WCHAR* const given[] = {result.select, result.from,    result.where,   result.groupBy,
                                  result.having, result.orderBy, result.seventh, result.statement};
    const WCHAR* const held[] = {select, from, where, groupBy, having, orderBy, seventh, statement};
    for (size_t i = 0; i < std::size(given); ++i)
        if (given[i] && !held[i]) return false;
    return true;
}

DbSqlClauses::~DbSqlClauses()
{
    for (WCHAR* text : {select, from, where, groupBy, having, orderBy, seventh, statement}) delete[] text;
}

uint32_t DbSqlClauses::buildStatement(WCHAR** out, uint16_t lineBreak) const
{
    // Past this check, *out is null on every failure; on success the caller owns the text.
    if (!out) return DbErr_InvalidArgument;
    *out = nullptr;
    try {
        std::u16string text;
        if (HasText(statement)) {
            if (lineBreak) text += LINE_BREAK;
            text += statement;
        } else {
            // Only select is required here; the other clauses are skipped when null or empty.
            if (!HasText(select)) return DbErr_InvalidArgument;
            const WCHAR* const clauses[CLAUSE_COUNT] = {select, from, where, groupBy, having, orderBy, seventh};
            for (int i = 0; i < CLAUSE_COUNT; ++i) {
                if (!HasText(clauses[i])) continue;
                if (lineBreak) text += LINE_BREAK;
                text += keywords[i];
                text += clauses[i];
            }
        }
        *out = duplicateWideString(text.c_str());
        return *out ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
}
