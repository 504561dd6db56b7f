/*
 * Checks how declared column types become ADO types and how date texts and Julian day numbers
 * become date fields. Two tables of cases fix the exact results of TypeFromDeclaration and
 * ParseIsoDateTime. Two further tests let an in-memory SQLite compute the expected date with
 * strftime and compare the converters with it. Those read the engine's answer back through
 * ParseIsoDateTime, so a fault in the parser's plain date and time form can show up there too.
 */
#include "sqlite/sqlitetypes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

using namespace VxSqlite;

namespace {

// One declaration with the whole description expected for it. The size counts characters for sized
// text and bytes for sized binary; for numbers and dates it is fixed by the type, so DECIMAL(5)
// and DECIMAL both give 19.
struct DeclCase {
    const char* declaration;
    DataTypeEnum dataType;
    uint32_t size;
    uint8_t precision;
    uint8_t scale;
    bool isLong;
};

// Matching ignores case and tolerates spaces around the length. All integer names map to 64 bits,
// tinyint included, because SQLite does not limit a value by the declared width. VARCHAR without a
// length is treated as long text. NUMERIC without usable arguments gets precision 18 and scale 0,
// and NUMERIC(60,70) is cut to 38 and 38. The zoned timestamp contains the word time but must not
// be taken for TIME.
const DeclCase DECL_CASES[] = {
    {"INTEGER", adBigInt, 8, 19, 0, false},
    {"int", adBigInt, 8, 19, 0, false},
    {"UNSIGNED BIG INT", adBigInt, 8, 19, 0, false},
    {"tinyint", adBigInt, 8, 19, 0, false},
    {"REAL", adDouble, 8, 15, 0, false},
    {"DOUBLE", adDouble, 8, 15, 0, false},
    {"double precision", adDouble, 8, 15, 0, false},
    {"FLOAT", adDouble, 8, 15, 0, false},
    {"TEXT", adLongVarWChar, SQLITE_LONG_TEXT_SIZE, 0, 0, true},
    {"VARCHAR(20)", adVarWChar, 20, 0, 0, false},
    {"varchar ( 40 )", adVarWChar, 40, 0, 0, false},
    {"CHAR(3)", adVarWChar, 3, 0, 0, false},
    {"NVARCHAR(100)", adVarWChar, 100, 0, 0, false},
    {"CHARACTER VARYING(7)", adVarWChar, 7, 0, 0, false},
    {"VARCHAR", adLongVarWChar, SQLITE_LONG_TEXT_SIZE, 0, 0, true},
    {"CLOB", adLongVarWChar, SQLITE_LONG_TEXT_SIZE, 0, 0, true},
    {"NUMERIC(10,2)", adNumeric, 19, 10, 2, false},
    {"DECIMAL(5)", adNumeric, 19, 5, 0, false},
    {"DECIMAL", adNumeric, 19, 18, 0, false},
    {"NUMERIC(60,70)", adNumeric, 19, 38, 38, false},
    {"BLOB", adLongVarBinary, SQLITE_LONG_BINARY_SIZE, 0, 0, true},
    {"VARBINARY(16)", adVarBinary, 16, 0, 0, false},
    {"BOOLEAN", adBoolean, 2, 1, 0, false},
    {"bool", adBoolean, 2, 1, 0, false},
    {"DATE", adDBDate, 6, 10, 0, false},
    {"DATETIME", adDBTimeStamp, 16, 23, 3, false},
    {"TIMESTAMP", adDBTimeStamp, 16, 23, 3, false},
    {"timestamp with time zone", adDBTimeStamp, 16, 23, 3, false},
    {"TIME", adDBTime, 6, 8, 0, false},
    {"MONEY", adNumeric, 19, 18, 0, false},
    // A name SQLite gives numeric affinity, with arguments that are not numbers.
    {"NUMBER(x)", adNumeric, 19, 18, 0, false},
};

}  // namespace

TEST(SqliteTypes, DeclaredTypesMapToAdoTypes)
{
    for (const DeclCase& c : DECL_CASES) {
        // Puts the declaration into every failure message. As the checks below are not fatal, one
        // run reports all rows that differ.
        SCOPED_TRACE(c.declaration);
        SqliteColumnType t = TypeFromDeclaration(c.declaration);
        EXPECT_EQ(t.dataType, c.dataType);
        EXPECT_EQ(t.definedSize, c.size);
        EXPECT_EQ(t.precision, c.precision);
        EXPECT_EQ(t.scale, c.scale);
        EXPECT_EQ(t.isLong, c.isLong);
    }
}

TEST(SqliteTypes, EmptyDeclarationIsTypedByValues)
{
    // adEmpty means the declaration says nothing, whether it is empty or only blanks. The type
    // then has to come from a value's storage class, as the calls below do.
    EXPECT_EQ(TypeFromDeclaration("").dataType, adEmpty);
    EXPECT_EQ(TypeFromDeclaration("   ").dataType, adEmpty);
    EXPECT_EQ(TypeFromStorage(SQLITE_INTEGER).dataType, adBigInt);
    EXPECT_EQ(TypeFromStorage(SQLITE_FLOAT).dataType, adDouble);
    EXPECT_EQ(TypeFromStorage(SQLITE_TEXT).dataType, adLongVarWChar);
    EXPECT_EQ(TypeFromStorage(SQLITE_BLOB).dataType, adLongVarBinary);
    // A NULL says nothing about its column either, so it falls back to long text rather than
    // leaving the type empty.
    EXPECT_EQ(TypeFromStorage(SQLITE_NULL).dataType, adLongVarWChar);
}

namespace {

// One text with the fields expected from it. The fraction is in nanoseconds, so .789 becomes
// 789000000. A text with only a time leaves the date fields at zero, and hasDate tells that apart
// from a real date. For a refused text only ok is compared.
struct DateCase {
    const char* text;
    bool ok;
    int32_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
    bool hasDate, hasTime;
};

// The offset is subtracted to reach UTC and may carry through day, month and year: 00:30 +01:00 on
// 1 March 2024 becomes 23:30 on 29 February. Without a date the hour just wraps, so 01:00+02:00
// gives 23:00. An offset of 15 hours is refused, and so is a zone after a bare date. 1900 and 2000
// separate the two century rules for leap years.
const DateCase DATE_CASES[] = {
    {"2024-02-29", true, 2024, 2, 29, 0, 0, 0, 0, true, false},
    {"2023-02-29", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-13-01", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    // The plain form's own reader keeps every check of the general one.
    {"1900-02-29", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2000-02-29", true, 2000, 2, 29, 0, 0, 0, 0, true, false},
    {"2024-04-31", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-00-10", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-01-00", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-0a-10", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024/01/10", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {" 2024-01-10", true, 2024, 1, 10, 0, 0, 0, 0, true, false},
    {"2024-01-31 23:59:59", true, 2024, 1, 31, 23, 59, 59, 0, true, true},
    {"2024-01-31T08:05", true, 2024, 1, 31, 8, 5, 0, 0, true, true},
    {"2024-01-31 08:05:06.789", true, 2024, 1, 31, 8, 5, 6, 789000000, true, true},
    {"2024-01-31 08:05:06.123456789", true, 2024, 1, 31, 8, 5, 6, 123456789, true, true},
    {"2024-01-31 08:05:06Z", true, 2024, 1, 31, 8, 5, 6, 0, true, true},
    // Zones give UTC, as the engine's date functions read them.
    {"2024-01-31 08:05:06+02:00", true, 2024, 1, 31, 6, 5, 6, 0, true, true},
    {"2024-01-01 00:30:00.5-01:00", true, 2024, 1, 1, 1, 30, 0, 500000000, true, true},
    {"2024-03-01 00:30 +01:00", true, 2024, 2, 29, 23, 30, 0, 0, true, true},
    {"2023-12-31 23:59:59-00:01", true, 2024, 1, 1, 0, 0, 59, 0, true, true},
    {"01:00+02:00", true, 0, 0, 0, 23, 0, 0, 0, false, true},
    {"2024-01-31Z", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-01-31 08:05+15:00", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"12:30:15", true, 0, 0, 0, 12, 30, 15, 0, false, true},
    {"24:00:00", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"12:60", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-01-31 08:05:06.", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-1-31", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"yesterday", false, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"2024-01-31 junk", false, 0, 0, 0, 0, 0, 0, 0, false, false},
};

}  // namespace

TEST(SqliteTypes, IsoTextsParse)
{
    for (const DateCase& c : DATE_CASES) {
        SCOPED_TRACE(c.text);
        SqliteDateTime v;
        bool hasDate = false, hasTime = false;
        // Fatal, so the first text wrongly accepted or refused ends the test, and the fields of a
        // failed parse are not compared.
        ASSERT_EQ(ParseIsoDateTime(c.text, v, &hasDate, &hasTime), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v.year, c.year);
        EXPECT_EQ(v.month, c.month);
        EXPECT_EQ(v.day, c.day);
        EXPECT_EQ(v.hour, c.hour);
        EXPECT_EQ(v.minute, c.minute);
        EXPECT_EQ(v.second, c.second);
        EXPECT_EQ(v.fraction, c.fraction);
        EXPECT_EQ(hasDate, c.hasDate);
        EXPECT_EQ(hasTime, c.hasTime);
    }
}

TEST(SqliteTypes, JulianDaysMatchTheEngine)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Julian days start at noon, so .5 is midnight and .75 is 06:00. The values include the first
    // day of year 0 (1721059.5), the evening of the last day of 9999 (5373484.25) and the start of
    // the Gregorian calendar (2299160.5). All fall on whole seconds, so rounding of the fraction
    // does not blur the comparison.
    for (double jd : {2460341.5, 2460341.75, 2451544.5, 1721059.5, 5373484.25, 2299160.5}) {
        SCOPED_TRACE(jd);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT strftime('%Y-%m-%d %H:%M:%f', ?)", -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_double(stmt, 1, jd);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        SqliteDateTime expected;
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is parsed
        // into expected first.
        ASSERT_TRUE(ParseIsoDateTime(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), expected));
        sqlite3_finalize(stmt);
        SqliteDateTime v;
        ASSERT_TRUE(JulianDayToDateTime(jd, v));
        EXPECT_EQ(v.year, expected.year);
        EXPECT_EQ(v.month, expected.month);
        EXPECT_EQ(v.day, expected.day);
        EXPECT_EQ(v.hour, expected.hour);
        EXPECT_EQ(v.minute, expected.minute);
        EXPECT_EQ(v.second, expected.second);
        EXPECT_EQ(v.fraction, expected.fraction);
    }
    sqlite3_close(db);
    SqliteDateTime v;
    // Values outside the supported range must be refused rather than converted. The last one is
    // NaN, for which every ordered comparison is false, so a check that only asks whether the
    // value is too small or too large would let it pass.
    EXPECT_FALSE(JulianDayToDateTime(-1.0, v));
    EXPECT_FALSE(JulianDayToDateTime(1e12, v));
    EXPECT_FALSE(JulianDayToDateTime(0.0 / 0.0, v));
}

TEST(SqliteTypes, ZonedTextsReadAsTheEngineReadsThem)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Several offsets cross a boundary: 22:00 at -03:00 on 28 February 2000 is 01:00 on the 29th,
    // and 23:59:59.250 at -05:30 on 31 December 2023 is 05:29:59.250 on 1 January.
    for (const char* text : {"2024-01-31 08:05:06+02:00", "2024-03-01 00:30 +01:00", "2023-12-31 23:59:59.250-05:30",
                             "2000-02-28T22:00:00-03:00", "2024-06-30 12:00:00Z"}) {
        SCOPED_TRACE(text);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT strftime('%Y-%m-%d %H:%M:%f', ?)", -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_text(stmt, 1, text, -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        SqliteDateTime expected, v;
        // strftime has already applied the offset and writes no zone, so parsing its answer does
        // not use the zone arithmetic under test.
        ASSERT_TRUE(ParseIsoDateTime(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), expected));
        sqlite3_finalize(stmt);
        ASSERT_TRUE(ParseIsoDateTime(text, v));
        // A single OLE date number covers day, time and fraction, so one comparison checks all
        // fields together.
        EXPECT_EQ(ToOleDate(v), ToOleDate(expected));
    }
    sqlite3_close(db);
}
