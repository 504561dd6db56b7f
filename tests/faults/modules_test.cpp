// The query-builder and logger modules missing, not shared libraries, or
// lacking their entry points: the driver answers with a status and a record
// where it needs the module, and goes on without the logger.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "query/roadfixture.h"
#include "query/sales_report.h"
#include "tool/toolrun.h"

namespace {

using namespace roadtest;
namespace fs = std::filesystem;

enum class Broken { Missing, NotALibrary, NoEntryPoints, SomeEntryPoints };

struct ModuleCase {
    const char* name;
    Broken broken;
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.name; }

// Puts a broken module named `name` into `folder` (or none): `other` is a
// module with none of its entry points, `lacking` one with some of them.
void PlaceModule(const std::string& folder, const std::string& name, Broken broken, const std::string& other,
                 const std::string& lacking)
{
    switch (broken) {
    case Broken::Missing: break;
    case Broken::NotALibrary: vxtest::WriteText(folder + "/" + name, "\x7f" "ELF but only text\n"); break;
    case Broken::NoEntryPoints: fs::copy_file(other, folder + "/" + name); break;
    case Broken::SomeEntryPoints: fs::copy_file(lacking, folder + "/" + name); break;
    }
}

void MakeSales(const std::string& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const auto& sql : querytest::SALES) ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

const ModuleCase QUERY_BUILDERS[] = {
    {"Missing", Broken::Missing},
    {"NotALibrary", Broken::NotALibrary},
    {"NoEntryPoints", Broken::NoEntryPoints},
    {"SomeEntryPoints", Broken::SomeEntryPoints},
};

class BrokenQueryBuilder : public ::testing::TestWithParam<ModuleCase> {
protected:
    void TearDown() override { DbTerminate(); }
    vxtest::OdbcSettings settings_;
};

// Building a query with a query builder that cannot serve: 700 or another
// failure with its record; command texts still run.
TEST_P(BrokenQueryBuilder, BuildingFailsWithARecordAndTextsStillRun)
{
    const std::string folder = settings_.dir().file("modules");
    fs::create_directory(folder);
    PlaceModule(folder, "querybuilder.so", GetParam().broken, vxtest::TestSettings::BinDir() + "/vxlogger.so",
                vxtest::TestSettings::BinDir() + "/qbfixtures/partial/querybuilder.so");
    const std::u16string searchPath = FromUtf8(folder);
    DbInitializeInfo init{};
    init.size = sizeof init;
    init.searchPath = searchPath.c_str();
    ASSERT_EQ(DbInitialize(&init, nullptr, nullptr), 0u);

    const std::string file = settings_.dir().file("sales.db");
    MakeSales(file);
    const std::u16string path = FromUtf8(file);
    DbLogonInfo* info = vxtest::NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", path.c_str()}});
    vxtest::HostLogon logon;
    vxtest::LogOn(logon, info, false, FromUtf8(settings_.dir().path().string()), u"");
    DbFreeLogonInfo(info);
    ASSERT_EQ(logon.status, 0u) << Messages(logon.errors);

    qbtest::Query q = querytest::OsloSales();
    for (int again = 0; again < 2; ++again) {
        DbQueryOptions options;
        WCHAR* text = nullptr;
        ErrorChain errors;
        const uint32_t status = DbBuildCommand(logon.handle, q.def.get(), &options, 0, &text, &errors.info);
        if (GetParam().broken == Broken::SomeEntryPoints && status == 0) {
            EXPECT_NE(text, nullptr);  // the part it has may be enough
        } else {
            EXPECT_NE(status, 0u);
            ASSERT_NE(errors.info, nullptr) << "status " << status;
            EXPECT_NE(errors.text(), "");
        }
        DbFreeString(text);
    }
    std::string error;
    EXPECT_EQ(ExecuteAndRead(logon.handle, DbQueryKind_CommandText, nullptr, u"SELECT count(*) FROM orders",
                             {Kind::Int}, error),
              Rows{Row{"7"}});
    EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Modules, BrokenQueryBuilder, ::testing::ValuesIn(QUERY_BUILDERS),
                         [](const auto& info) { return std::string(info.param.name); });

class BrokenLogger : public ::testing::TestWithParam<ModuleCase> {};

// A logger that cannot be bound leaves the host tool's work as it is: the
// records are read and printed, and the tool ends normally.
TEST_P(BrokenLogger, HostToolRunsWithoutIt)
{
    vxtest::OdbcSettings settings;
    const std::string folder = settings.dir().file("common");
    fs::create_directory(folder);
    PlaceModule(folder, "vxlogger.so", GetParam().broken, vxtest::TestSettings::BinDir() + "/querybuilder.so",
                vxtest::TestSettings::BinDir() + "/fake_logger_nolevel/vxlogger.so");
    settings.writeProductKey("CommonFiles=" + folder + "\nLoggerFile=" + settings.logFile() +
                             "\nLoggerLevel=22\nLoggerAsserts=yes\n");
    const std::string file = settings.dir().file("sales.db");
    MakeSales(file);
    const vxtest::ToolRun run = vxtest::RunTool(
        {"sql", "--connect", "Provider=SQLite;Data Source=" + file, "SELECT name FROM customers ORDER BY id"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.has("O'Neil")) << run.output;
    EXPECT_TRUE(run.has("Zoë 顧客")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Modules, BrokenLogger, ::testing::ValuesIn(QUERY_BUILDERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
