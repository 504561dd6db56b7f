// What the record printers show, on every logon path: a field without a name
// (once refused by a bind by name), NULL apart from the text 'NULL' and from
// an empty text in both views, the table's columns lined up by terminal
// width with line breaks and tabs escaped, dates by their type with their
// fraction, and output lost to a full device reported instead of a silent 0.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "toolpaths.h"

namespace {

class RecordOutput : public vxtest::ToolPaths {
protected:
    void SetUp() override { makeTable("t TEXT, n INTEGER", "t text, n int", "('NULL', 1), ('', 2), (NULL, 3)"); }
};

TEST_F(RecordOutput, AFieldWithoutANameIsPrinted)
{
    for (const auto& path : paths_) {
        if (std::string(path.name) == "PostgreSQL") continue;  // refuses a zero-length identifier
        const vxtest::ToolRun run = sql(path.logon, {"--csv"}, "SELECT n AS \"\" FROM " + table_ + " WHERE n = 1");
        EXPECT_EQ(run.exitCode, 0) << path.name << "\n" << run.output;
        EXPECT_EQ(run.output, "\"\"\n1\n") << path.name;
    }
}

TEST_F(RecordOutput, NullIsToldApartFromTheTextNullAndFromAnEmptyText)
{
    const std::string query = "SELECT t, n FROM " + table_ + " ORDER BY n";
    for (const auto& path : paths_) {
        const vxtest::ToolRun csv = sql(path.logon, {"--csv"}, query);
        EXPECT_EQ(csv.exitCode, 0) << path.name << "\n" << csv.output;
        EXPECT_EQ(csv.output, "t,n\nNULL,1\n\"\",2\n,3\n") << path.name;

        const vxtest::ToolRun table = sql(path.logon, {"--null", "(null)"}, query);
        EXPECT_EQ(table.exitCode, 0) << path.name << "\n" << table.output;
        EXPECT_TRUE(table.has("\nt      | n\n-------+--\nNULL   | 1\n       | 2\n(null) | 3\n(3 records)\n"))
            << path.name << "\n" << table.output;
    }
}

TEST_F(RecordOutput, TheTableLinesUpWideCharactersAndEscapesBreaks)
{
    for (const auto& path : paths_) {
        const vxtest::ToolRun run = sql(path.logon, {},
                                        "SELECT w, n FROM (SELECT '漢字😀' AS w, 1 AS n UNION ALL SELECT 'ab', 2 "
                                        "UNION ALL SELECT 'x\ny\tz', 3) AS v ORDER BY n");
        EXPECT_EQ(run.exitCode, 0) << path.name << "\n" << run.output;
        EXPECT_TRUE(run.has("\nw       | n\n--------+--\n漢字😀  | 1\nab      | 2\nx\\ny\\tz | 3\n"))
            << path.name << "\n" << run.output;
    }
}

TEST_F(RecordOutput, ALostOutputIsAFailure)
{
    for (const auto& path : paths_) {
        for (const char* view : {"--csv", "--max-records"}) {
            std::string line = vxtest::TestSettings::BinDir() + "/vxdb sql ";
            for (const auto& arg : path.logon) line += "-p " + vxtest::ShellWord(arg) + " ";
            line += view + std::string(view[2] == 'm' ? " 0 " : " ") + vxtest::ShellWord("SELECT n FROM " + table_);
            const std::string errors = settings_.dir().file("errors.txt");
            const int status = std::system((line + " >/dev/full 2>" + vxtest::ShellWord(errors)).c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << path.name << " " << view;
            EXPECT_EQ(vxtest::ReadText(errors), "vxdb: cannot write the output: No space left on device\n")
                << path.name;
        }
    }
}

// SQLite's own provider keeps the fraction of a time; a date, a time and a
// date and time each print by their type.
TEST(RecordDates, PrintedByTheirTypeWithTheirFraction)
{
    vxtest::TestSettings settings;
    const std::string database = settings.dir().file("dates.db");
    vxtest::MakeSqliteFile(database,
                           "CREATE TABLE d (d DATE, t TIME, ts DATETIME); INSERT INTO d VALUES "
                           "('2025-02-28', '12:34:56.789', '2025-02-28 01:02:03.5'), "
                           "('1899-12-29', '00:00:00', '1800-01-01 23:59:59.999');");
    const vxtest::ToolRun run = vxtest::RunWithLogon({"sql", "--csv", "SELECT d, t, ts FROM d"},
                                                     vxtest::SqliteLogon(database));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "d,t,ts\n2025-02-28,12:34:56.789,2025-02-28 01:02:03.500\n"
                          "1899-12-29,00:00:00,1800-01-01 23:59:59.999\n");
}

}  // namespace
