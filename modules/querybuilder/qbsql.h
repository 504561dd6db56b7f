// The query builder's SQL writer: dialects, quoting, literals, clauses and
// filter texts. Every failure is a QbError with a status and a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxdb_shared/dbrecords.h"
#include "vxdb_shared/dbsqlclauses.h"
#include "vxdb_shared/querybuilder.h"

namespace qb {

struct QbError {
    uint32_t code;
    std::u16string message;
};

enum class Family : uint8_t { Generic, SQLite, PostgreSQL, SQLServer, Oracle, Access, DB2, Informix, Sybase };

struct Dialect {
    Family family = Family::Generic;
    bool odbc = false;  // an ODBC profile: ODBC escapes are understood
    char16_t quotePrefix = 0;
    char16_t quoteSuffix = 0;
    char16_t catalogSeparator = u'.';
    char16_t schemaSeparator = u'.';
    uint32_t catalogLocation = 1;  // 0 none, 1 first, 2 last
    bool describeOnly = false;     // the statement only learns its columns' types
};

// From the driver name, the profile and the build options (null: defaults).
Dialect ChooseDialect(const WCHAR* driverName, const WCHAR* profile, const DbSqlBuildOptions* options);

// An identifier in the dialect's quotes, the suffix doubled inside; without
// quote characters only a plain identifier is accepted.
std::u16string QuoteIdentifier(const Dialect& dialect, const WCHAR* name);
// A text as a string literal of the dialect, quotes doubled inside.
std::u16string TextLiteral(const Dialect& dialect, std::u16string_view text);

// A comparison of two expressions that is true when both are NULL as well:
// IS on SQLite, IS NOT DISTINCT FROM on PostgreSQL, spelt out elsewhere.
std::u16string NullSafeEqual(const Dialect& dialect, const std::u16string& left, const std::u16string& right);
// A single value (or NULL for an empty one) as a literal of the dialect.
std::u16string ValueLiteral(const Dialect& dialect, const DbValue* value);

// The range of a 'between' comparison, with which of its ends are given.
struct RangeEnds {
    const DbRange* range;
    bool hasStart;
    bool hasEnd;
};
RangeEnds CheckedRange(const DbValue* value);

// Why and where a selection tree is refused.
[[noreturn]] void Refuse(uint32_t code, std::u16string message);

// Refuses (12 with a message) a text that is not one value expression as the
// dialect's server reads it: a ';', a comment marker, an unclosed quote, or a
// bracket that closes one the text did not open or stays open; also any
// character that the server, or another server where the dialect cannot tell
// which one it is, reads as a quote or a variable whose name may run over
// quotes.
void CheckExpression(const Dialect& dialect, std::u16string_view text);

// The eight texts of a query result.
struct QueryTexts {
    std::u16string select, from, where, groupBy, having, orderBy, seventh, statement;
};
QueryTexts GenerateQuery(const Dialect& dialect, const DbQueryDefinition& definition, const DbQueryOptions* options);

// A selection tree as Recordset.Filter criteria.
std::u16string BuildFilter(const Dialect& dialect, const DbSelectionNode* tree);

// Splits a qualified name into its qualifiers (outermost first) and the table.
std::vector<std::u16string> SplitQualifiedName(const Dialect& dialect, const WCHAR* qualifiedName,
                                               std::u16string& table);

}  // namespace qb
