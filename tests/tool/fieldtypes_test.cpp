// The field list of vxdb sql names value types and sizes on every logon path.
#include <string>

#include "toolpaths.h"

namespace {

class FieldTypes : public vxtest::ToolPaths {
protected:
    void SetUp() override
    {
        makeTable("i INTEGER, t TEXT, v VARCHAR(20), r REAL", "i int, t text, v varchar(20), r double precision",
                  "(1, 'a', 'b', 1.5)");
    }
};

// Types were printed as bare codes and "no limit" as 4294967295 bytes.
TEST_F(FieldTypes, NamesAndUnlimitedSizes)
{
    for (const auto& path : paths_) {
        const vxtest::ToolRun run = sql(path.logon, {}, "SELECT i, t, v, r FROM " + table_);
        ASSERT_EQ(run.exitCode, 0) << path.name << "\n" << run.output;
        // SQLite's own provider gives its integers 64 bits.
        const std::string integer = std::string(path.name) == "SQLite provider" ? "int64sValue, 8 bytes"
                                                                                 : "int32sValue, 4 bytes";
        EXPECT_TRUE(run.has("fields:\n  1 i: " + integer + "\n  2 t: memoValue, no size limit\n"
                            "  3 v: stringValue, 42 bytes\n  4 r: numberValue, 8 bytes\n"))
            << path.name << "\n" << run.output;
        EXPECT_FALSE(run.has("4294967295")) << path.name << "\n" << run.output;
        EXPECT_FALSE(run.has("value type")) << path.name << "\n" << run.output;
    }
}

}  // namespace
