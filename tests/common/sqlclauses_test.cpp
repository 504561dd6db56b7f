/*
 * Checks the default build options, the record that keeps copies of a module's clause texts, and
 * the statement joined from them. A module result is faked from a list of texts, turned into a
 * record and then built with or without line breaks. Running out of memory is simulated by
 * replacing the nothrow array allocation with one that can be told to fail. The switch is set only
 * around the single step under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/querybuilder.h"

namespace {

// Nothrow array allocations of this thread fail while it is set.
thread_local bool t_nothrowArraysFail = false;

}  // namespace

// This replaces the operator for the whole test program, so with the switch off it must behave
// normally: it uses the throwing form and turns bad_alloc into null. Allocations with plain new[]
// ignore the switch.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_nothrowArraysFail) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

struct ModuleResult : QbQueryResult {
    // Texts are assigned by position, so null skips a slot and a short list leaves the rest
    // untouched. There are eight slots, and a longer list would write past them. The pointers are
    // borrowed and have to outlive the record.
    explicit ModuleResult(std::initializer_list<const char16_t*> texts)
    {
        WCHAR** slots[] = {&select, &from, &where, &groupBy, &having, &orderBy, &seventh, &statement};
        size_t i = 0;
        for (const char16_t* t : texts) *slots[i++] = const_cast<WCHAR*>(t);
    }
};

std::u16string Build(const DbSqlClauses& clauses, uint16_t lineBreak, uint32_t expected = 0)
{
    WCHAR* out = nullptr;
    EXPECT_EQ(clauses.buildStatement(&out, lineBreak), expected);
    if (!out) return u"<none>";
    std::u16string text(out);
    DbFreeString(out);
    return text;
}

}  // namespace

TEST(SqlBuildOptions, Defaults)
{
    const DbSqlBuildOptions options;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&options);
    // Reading raw words checks the layout as well as the values, since a moved or resized field
    // would shift them. The first word is the record's own size of 32 bytes.
    uint32_t words[8];
    std::memcpy(words, bytes, sizeof words);
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[1], 0u);  // quote prefix and suffix
    EXPECT_EQ(words[2], 0u);  // separators
    EXPECT_EQ(words[3], 3u);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 0u);
    EXPECT_EQ(words[6], 2u);
    EXPECT_EQ(words[7], 0u);
}

TEST(SqlClauses, EmptyRecordHasKeywordsAndNoTexts)
{
    const DbSqlClauses clauses;
    EXPECT_EQ(clauses.size, 128u);
    EXPECT_EQ(clauses.select, nullptr);
    EXPECT_EQ(clauses.statement, nullptr);
    // The keywords carry their own blanks, so clauses are joined without separators. The seventh
    // has no word, just a blank.
    const std::u16string keywords[] = {u" SELECT ", u" FROM   ", u" WHERE  ", u" GROUP BY ", u" HAVING   ", u" ORDER BY ", u" "};
    for (int i = 0; i < DbSqlClauses::CLAUSE_COUNT; ++i) EXPECT_EQ(clauses.keywords[i], keywords[i]) << i;
    EXPECT_EQ(Build(clauses, 0, 12), u"<none>");
}

TEST(SqlClauses, JoinsPresentClausesInOrder)
{
    // Null and empty texts both drop the clause along with its keyword. A statement that is not
    // empty replaces all clauses, while an empty one is ignored. With line breaks on, the break
    // comes before each clause, the first included.
    const struct {
        ModuleResult result;
        uint16_t lineBreak;
        std::u16string expected;
    } cases[] = {
        {ModuleResult{u"a", u"t", u"x = 1"}, 0, u" SELECT a FROM   t WHERE  x = 1"},
        {ModuleResult{u"a", u"t", u"x = 1"}, 1, u"\r\n SELECT a\r\n FROM   t\r\n WHERE  x = 1"},
        {ModuleResult{u"a", u"t", nullptr, u"", u"h", u"o", u"z"}, 0, u" SELECT a FROM   t HAVING   h ORDER BY o z"},
        {ModuleResult{u"a", u"t", u"w", u"g", u"h", u"o", u"z"}, 0,
         u" SELECT a FROM   t WHERE  w GROUP BY g HAVING   h ORDER BY o z"},
        {ModuleResult{u"a", u"t", u"w", nullptr, nullptr, nullptr, nullptr, u"SELECT 1"}, 0, u"SELECT 1"},
        {ModuleResult{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"SELECT 1"}, 1, u"\r\nSELECT 1"},
        {ModuleResult{u"a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u""}, 0, u" SELECT a"},
    };
    for (const auto& c : cases) {
        const DbSqlClauses clauses(&c.result);
        EXPECT_EQ(Build(clauses, c.lineBreak), c.expected);
    }
}

TEST(SqlClauses, CopiesTheModuleTexts)
{
    std::u16string select = u"a";
    ModuleResult result{select.data()};
    const DbSqlClauses clauses(&result);
    // Changes the source after construction; the record must still say "a".
    select[0] = u'b';
    ASSERT_NE(clauses.select, nullptr);
    EXPECT_NE(clauses.select, result.select);
    EXPECT_EQ(std::u16string(clauses.select), u"a");
}

TEST(SqlClauses, NeedsSelectOrStatement)
{
    // A FROM text alone is not enough: an empty select is treated like a null one, and status 12
    // comes with no text.
    for (const ModuleResult& result : {ModuleResult{u"", u"t"}, ModuleResult{nullptr, u"t", u"w"}}) {
        const DbSqlClauses clauses(&result);
        EXPECT_EQ(Build(clauses, 1, 12), u"<none>");
    }
    const DbSqlClauses clauses;
    EXPECT_EQ(clauses.buildStatement(nullptr, 0), 12u);
}

TEST(SqlClauses, StatementThatCannotBeCopiedIsOutOfMemory)
{
    const ModuleResult result{u"a", u"t", u"x = 1"};
    const DbSqlClauses clauses(&result);
    WCHAR* out = nullptr;
    // Set after the record was made, so that its clauses are complete and only the copy of the
    // finished statement fails.
    t_nothrowArraysFail = true;
    const uint32_t status = clauses.buildStatement(&out, 0);
    t_nothrowArraysFail = false;
    EXPECT_EQ(status, 10u);
    EXPECT_EQ(out, nullptr);  // never an empty text in the statement's place
    // The failure left the record intact, so a second try succeeds.
    EXPECT_EQ(Build(clauses, 0), u" SELECT a FROM   t WHERE  x = 1");
}

TEST(SqlClauses, ClauseThatCannotBeCopiedIsMissed)
{
    const ModuleResult result{u"a", u"t", u"x = 1"};
    t_nothrowArraysFail = true;
    // A constructor has no status to return. holdsAllOf therefore compares the record with its
    // source to find a text that could not be copied.
    const DbSqlClauses lost(&result);
    t_nothrowArraysFail = false;
    EXPECT_FALSE(lost.holdsAllOf(result));
    const DbSqlClauses copied(&result);
    EXPECT_TRUE(copied.holdsAllOf(result));
    // Texts absent from the source do not count as lost.
    EXPECT_TRUE(DbSqlClauses().holdsAllOf(ModuleResult{}));
}
