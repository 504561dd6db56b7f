// Values read whole through the ODBC provider, on psqlODBC and the SQLite3
// ODBC driver, DSN-less and by data-source name: fractions of a second of
// timestamps and times, and texts longer than the width the driver describes.
#include <cmath>

#include "odbc_fixture.h"

using namespace dbprov;
using namespace odbctest;

namespace {

enum class Source { PgDriver, PgDsn, PgNarrowText, SqliteDriver, SqliteDsn };

std::string SourceName(const ::testing::TestParamInfo<Source>& info)
{
    switch (info.param) {
    case Source::PgDriver: return "PgDriver";
    case Source::PgDsn: return "PgDsn";
    case Source::PgNarrowText: return "PgNarrowText";
    case Source::SqliteDriver: return "SqliteDriver";
    case Source::SqliteDsn: return "SqliteDsn";
    }
    return "";
}

class ValuesRead : public PgTest, public ::testing::WithParamInterface<Source> {
protected:
    void SetUp() override
    {
        if (pg()) {
            PgTest::SetUp();
            if (IsSkipped()) return;
        }
        const std::string dir = OdbcEnvironment::instance->dir();
        switch (GetParam()) {
        case Source::PgDriver: source_ = OpenSource(PgConnect(database_)); break;
        case Source::PgNarrowText:
            // Texts described as varchar of 255 characters, whatever they hold.
            source_ = OpenSource(PgConnect(database_) + u";TextAsLongVarchar=0;UnknownsAsLongVarchar=0;MaxVarcharSize=255");
            break;
        case Source::PgDsn:
            OdbcEnvironment::instance->writeOdbcIni("[values_pg]\nDriver=PostgreSQL Unicode\nServername=" +
                                                    Env("VXDB_PG_HOST") + "\nPort=" + Env("VXDB_PG_PORT") +
                                                    "\nDatabase=" + database_ + "\nUsername=" + Env("VXDB_PG_USER") + "\n");
            source_ = OpenSource(u"Data Source=values_pg");
            break;
        case Source::SqliteDriver:
            std::remove((dir + "/values.db").c_str());
            source_ = OpenSource(u"Extended Properties=Driver=SQLite3 Test;Database=" + U(dir + "/values.db"));
            break;
        case Source::SqliteDsn:
            std::remove((dir + "/dsn.db").c_str());
            source_ = OpenSource(u"Data Source=sqlite_dsn");
            break;
        }
        Exec(*source_, u"DROP TABLE IF EXISTS moments");
        Exec(*source_, u"DROP TABLE IF EXISTS bodies");
    }
    bool pg() const { return GetParam() != Source::SqliteDriver && GetParam() != Source::SqliteDsn; }

    std::vector<std::vector<Value>> rows(const std::u16string& sql)
    {
        auto command = source_->createCommand();
        command->setText(CommandKind::Text, sql);
        return ReadAll(*command->execute({}));
    }

    std::unique_ptr<DataSource> source_;
};

// Seconds since midnight 30 December 1899 of a DATE, its time of day counted
// up from the start of its day as DATE counts it.
double Seconds(double date)
{
    const double day = date < 0 ? std::ceil(date) : std::floor(date);
    return day * 86400.0 + std::fabs(date - day) * 86400.0;
}

// Fault guarded: the fraction of a second of a timestamp or a time dropped
// on the way (07:41:50.707316 read back as 07:41:50), or lost from the text
// of a timestamp that DATE cannot hold. Each value beside the engine's text.
TEST_P(ValuesRead, FractionsOfASecondAreKept)
{
    Exec(*source_, u"CREATE TABLE moments (id INTEGER, ts TIMESTAMP, tm TIME)");
    Exec(*source_, u"INSERT INTO moments VALUES (1, '2024-02-29 07:41:50.707316', '07:41:50.707316'), "
                   u"(2, '1850-06-01 12:00:00.25', '23:59:59.999999'), (3, '2024-02-29 00:00:00', '00:00:00.5'), (4, '2024-02-29 23:59:59.999999', '07:41')");
    const struct {
        double timestamp;  // seconds, as Seconds() counts them
        double time;       // seconds since midnight
    } expected[] = {
        {45351 * 86400.0 + 7 * 3600 + 41 * 60 + 50.707316, 7 * 3600 + 41 * 60 + 50.707316},
        {-18109 * 86400.0 + 12 * 3600 + 0.25, 86399.999999},
        {45351 * 86400.0, 0.5},
        {45351 * 86400.0 + 86399.999999, 7 * 3600 + 41 * 60},
    };
    const auto got = rows(u"SELECT ts, tm, CAST(ts AS TEXT), CAST(tm AS TEXT) FROM moments ORDER BY id");
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string engine = TamLib500::ToUtf8(got[i][2].text) + " / " + TamLib500::ToUtf8(got[i][3].text);
        ASSERT_EQ(got[i][0].kind, Value::Kind::Date) << engine;
        ASSERT_EQ(got[i][1].kind, Value::Kind::Date) << engine;
        // DATE keeps about a microsecond near the present.
        EXPECT_NEAR(Seconds(got[i][0].d), expected[i].timestamp, 2e-6) << engine;
        EXPECT_NEAR(got[i][1].d * 86400.0, expected[i].time, 1e-7) << engine;
    }
    if (pg()) {
        // Before the year 100, DATE holds nothing: the text keeps every digit.
        const auto early = rows(u"SELECT timestamp '0050-03-01 10:00:00.123456'");
        ASSERT_EQ(early.size(), 1u);
        EXPECT_EQ(early[0][0].text, u"0050-03-01 10:00:00.123456");
    }
}

// Fault guarded: a text longer than the width the driver described for its
// column (an expression over a long text) failing the read instead of being
// read in pieces.
TEST_P(ValuesRead, TextsLongerThanTheirDescribedWidthAreReadWhole)
{
    Exec(*source_, u"CREATE TABLE bodies (id INTEGER, body TEXT)");
    for (int id = 1; id <= 40; ++id) {
        const std::string body = std::string(static_cast<size_t>(id * 250), 'a' + static_cast<char>(id % 26));
        Exec(*source_, u"INSERT INTO bodies VALUES (" + U(std::to_string(id)) + u", '" + U(body) + u"')");
    }
    const auto got = rows(u"SELECT id, upper(body) AS u, length(body) AS n FROM bodies ORDER BY id");
    ASSERT_EQ(got.size(), 40u);
    for (size_t i = 0; i < got.size(); ++i) {
        const int id = static_cast<int>(i + 1);
        EXPECT_EQ(got[i][1].text, U(std::string(static_cast<size_t>(id * 250), 'A' + static_cast<char>(id % 26))))
            << "row " << id;
        EXPECT_EQ(got[i][2].kind == Value::Kind::Int ? got[i][2].i : static_cast<int64_t>(got[i][2].d), id * 250);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ValuesRead,
                         ::testing::Values(Source::PgDriver, Source::PgDsn, Source::PgNarrowText, Source::SqliteDriver,
                                           Source::SqliteDsn),
                         SourceName);

}  // namespace
