// The SQL clause texts that the query builder answers with, and the option
// record handed to it with every request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/wintypes.h"

struct QbQueryResult;

struct DbSqlBuildOptions {
    uint32_t size = 32;
    uint16_t quotePrefix = 0;
    uint16_t quoteSuffix = 0;
    uint16_t catalogSeparator = 0;
    uint16_t schemaSeparator = 0;
    // 0 catalogs not used, 1 the catalog stands first, 2 it stands last.
    uint32_t catalogLocation = 3;
    uint32_t filterOption1 = 0;
    uint32_t filterOption2 = 0;
    uint32_t lastOptionWord = 2;
    // 1: the statement only learns its columns' types; where the server sends
    // them for no row without evaluating the select list, it asks for none.
    uint32_t describeOnly = 0;
};

static_assert(sizeof(DbSqlBuildOptions) == 32);
static_assert(offsetof(DbSqlBuildOptions, size) == 0);
static_assert(offsetof(DbSqlBuildOptions, quotePrefix) == 4);
static_assert(offsetof(DbSqlBuildOptions, quoteSuffix) == 6);
static_assert(offsetof(DbSqlBuildOptions, catalogSeparator) == 8);
static_assert(offsetof(DbSqlBuildOptions, schemaSeparator) == 10);
static_assert(offsetof(DbSqlBuildOptions, catalogLocation) == 12);
static_assert(offsetof(DbSqlBuildOptions, filterOption1) == 16);
static_assert(offsetof(DbSqlBuildOptions, filterOption2) == 20);
static_assert(offsetof(DbSqlBuildOptions, lastOptionWord) == 24);
static_assert(offsetof(DbSqlBuildOptions, describeOnly) == 28);

// Owns its eight texts; the keywords are constant texts with the blanks that
// let the pieces be joined without separators.
struct DbSqlClauses {
    static constexpr int CLAUSE_COUNT = 7;

    uint32_t size = 128;
    uint32_t reserved = 0;
    WCHAR* select = nullptr;
    WCHAR* from = nullptr;
    WCHAR* where = nullptr;
    WCHAR* groupBy = nullptr;
    WCHAR* having = nullptr;
    WCHAR* orderBy = nullptr;
    WCHAR* seventh = nullptr;
    // Replaces the clauses when it is not empty.
    WCHAR* statement = nullptr;
    const WCHAR* keywords[CLAUSE_COUNT];

    // From the module's result (each text copied), or all texts null.
    explicit DbSqlClauses(const QbQueryResult* result = nullptr);
    DbSqlClauses(const DbSqlClauses&) = delete;
    DbSqlClauses& operator=(const DbSqlClauses&) = delete;
    ~DbSqlClauses();

    // Whether every text of the module's result was copied (a copy that could
    // not be allocated is missing).
    bool holdsAllOf(const QbQueryResult& result) const;

    // Joins the clauses (or hands out the complete statement) into a new text
    // that the caller owns; with `lineBreak` every clause starts a new line.
    // 12 when there is neither a statement nor a SELECT text, 10 when memory
    // runs out (`*out` is then null).
    uint32_t buildStatement(WCHAR** out, uint16_t lineBreak) const;
};

static_assert(sizeof(DbSqlClauses) == 128);
static_assert(offsetof(DbSqlClauses, size) == 0);
static_assert(offsetof(DbSqlClauses, select) == 8);
static_assert(offsetof(DbSqlClauses, from) == 16);
static_assert(offsetof(DbSqlClauses, where) == 24);
static_assert(offsetof(DbSqlClauses, groupBy) == 32);
static_assert(offsetof(DbSqlClauses, having) == 40);
static_assert(offsetof(DbSqlClauses, orderBy) == 48);
static_assert(offsetof(DbSqlClauses, seventh) == 56);
static_assert(offsetof(DbSqlClauses, statement) == 64);
static_assert(offsetof(DbSqlClauses, keywords) == 72);
