// Typed parameters of a query file take their natural JSON values, on every
// logon path.
#include <string>

#include "toolpaths.h"

namespace {

class TypedParameters : public vxtest::ToolPaths {
protected:
    void SetUp() override
    {
        makeTable("id INTEGER, small INTEGER, big INTEGER, r REAL, t TEXT, flag BOOLEAN",
                  "id int, small smallint, big bigint, r double precision, t text, flag boolean",
                  "(1, 7, 9000000000, 2.5, 'x', true), (2, 8, 1, 3.5, 'y', false)");
    }
    // The ids of the records whose column equals the parameter.
    std::string query(const std::string& column, const std::string& type, const std::string& value) const
    {
        return R"({"tables": [{"name": ")" + table_ + R"(", "alias": "p"}], "fields": ["p.id"],
            "where": {"field": "p.)" + column + R"(", "op": "=", "value": {"parameter": "v"}},
            "parameters": [{"name": "v", "type": ")" + type + R"(", "value": )" + value + "}]}";
    }
};

// A parameter of type int16, int32, int64, number, string or boolean was
// refused: its value "is no YYYY-MM-DD HH:MM:SS".
TEST_F(TypedParameters, EachTypeTakesItsNaturalJsonValue)
{
    const struct {
        const char* column;
        const char* type;
        const char* value;
        const char* ids;
    } cases[] = {
        {"small", "int16", "7", "1\n"},         {"small", "int32", "8", "2\n"},
        {"big", "int64", "9000000000", "1\n"}, {"big", "int64", "1", "2\n"},
        {"r", "number", "3.5", "2\n"},          {"r", "number", "2", ""},
        {"t", "string", "\"x\"", "1\n"},        {"flag", "boolean", "true", "1\n"},
        {"flag", "boolean", "false", "2\n"},
    };
    for (const auto& path : paths_) {
        for (const auto& c : cases) {
            const vxtest::ToolRun run = report(path.logon, query(c.column, c.type, c.value));
            ASSERT_EQ(run.exitCode, 0) << path.name << " " << c.type << " " << c.value << "\n" << run.output;
            EXPECT_EQ(Rows(run), c.ids) << path.name << " " << c.type << " " << c.value << "\n" << run.output;
        }
    }
}

// A value the declared type cannot hold is a fault of the query file.
TEST_F(TypedParameters, AValueOutOfTheTypesRangeIsRefused)
{
    for (const auto& [type, value] : {std::pair{"int16", "70000"}, std::pair{"int32", "3000000000"},
                                      std::pair{"int16", "\"seven\""}}) {
        const vxtest::ToolRun run = report(paths_.front().logon, query("small", type, value));
        EXPECT_EQ(run.exitCode, 2) << type << " " << value << "\n" << run.output;
        EXPECT_TRUE(run.has("parameters[0].value: ")) << run.output;
        EXPECT_TRUE(run.has(std::string("is no ") + type + " value")) << run.output;
    }
}

}  // namespace
