// vxdb table --children in this process, where a test can register the
// provider that gives structured columns: the verb prints every child table
// with its fields; on a source without such columns it prints none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "structured/sqlservercatalog.h"
#include "support/settings.h"
#include "verbs.h"

using namespace vxtest::structured;

namespace vxdb {
// The verb's usage errors are printed by the tool's main, which is not here.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "vxdb: %s\n", message.c_str());
    return ExitCode_Usage;
}
}  // namespace vxdb

namespace {

struct Printed {
    int code = -1;
    std::string output;
};

// Runs the verb with stdout going to a file.
Printed RunVerb(vxdb::Driver& driver, const std::vector<std::string>& args, const std::string& file)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    Printed printed;
    printed.code = vxdb::RunTable(driver, args);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    printed.output = vxtest::ReadText(file);
    return printed;
}

class TableChildrenVerb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("VXDB_PG_PORT")) return;
        catalog_ = CreateCatalogDatabase("structured_tool");
        database_ = catalog_->name();
    }
    static void TearDownTestSuite()
    {
        catalog_.reset();
        database_.clear();
    }
    void SetUp() override
    {
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        const std::string types = settings_.dir().file("types");
        InstallTypeDescriptions(types);
        settings_.writeProductKey("\n[" + ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database\\ado]\nUDTDescriptionFolder=" +
                                  types + "\n");
        RegisterMarkingProvider();
    }
    void TearDown() override { dbprov::UnregisterProvider(u"SQLOLEDB"); }
    Printed run(const char* provider, const char* table)
    {
        vxdb::Driver driver(vxtest::TestSettings::BinDir() + "/vxdb_ado.so");
        EXPECT_TRUE(driver.loaded()) << driver.error();
        return RunVerb(driver,
                       {"-p", std::string("Provider=") + provider, "-p",
                        "Extended Properties=" + ToUtf8(PgDriverText(database_)), "--children", table},
                       settings_.dir().file("out.txt"));
    }

    static std::unique_ptr<vxtest::PgDatabase> catalog_;
    static std::string database_;
    vxtest::TestSettings settings_;
};

std::unique_ptr<vxtest::PgDatabase> TableChildrenVerb::catalog_;
std::string TableChildrenVerb::database_;

TEST_F(TableChildrenVerb, PrintsEachChildTableWithItsFields)
{
    // Guards the verb losing child tables or fields on the way to the user.
    const Printed printed = run("SQLOLEDB", "shapes");
    ASSERT_EQ(printed.code, 0) << printed.output;
    const std::string q = database_ + ".public.shapes";
    const size_t at = printed.output.find("child tables:");
    ASSERT_NE(at, std::string::npos) << printed.output;
    EXPECT_EQ(printed.output.substr(at),
              "child tables: 2\n\n"
              "shapes/pt (qualified name: " + q + "/pt):\n"
              "name | value type  | size    | flags\n"
              "-----+-------------+---------+------\n"
              "X    | numberValue | 8 bytes | 0x400\n"
              "Y    | numberValue | 8 bytes | 0x400\n"
              "(2 fields)\n\n"
              "shapes/loc (qualified name: " + q + "/loc):\n"
              "name | value type  | size      | flags\n"
              "-----+-------------+-----------+------\n"
              "Name | stringValue | 82 bytes  | 0x402\n"
              "Pos  | stringValue | 130 bytes | 0x402\n"
              "Zone | int32sValue | 4 bytes   | 0x400\n"
              "(3 fields)\n");
}

TEST_F(TableChildrenVerb, ASourceWithoutStructuredColumnsPrintsNone)
{
    // Guards child tables invented for a plain source.
    const Printed printed = run("MSDASQL", "shapes");
    ASSERT_EQ(printed.code, 0) << printed.output;
    EXPECT_NE(printed.output.find("child tables: 0\n"), std::string::npos) << printed.output;
}

}  // namespace
