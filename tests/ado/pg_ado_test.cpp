// The object model over PostgreSQL through MSDASQL and the Unicode psqlODBC
// driver, in a schema of its own on the server that the test script starts.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <chrono>
#include <thread>

#include "ado_fixture.h"

using namespace adotest;

namespace {

// An unset variable reads as an empty string, because std::string cannot be built from the null
// pointer getenv gives then. Callers cannot tell unset from empty.
std::string Env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

// Gives each test a schema of its own, named after the process id and the test, with an orders
// table of four rows. TearDown drops it, so tests and concurrent runs on one server do not meet.
class PgAdoTest : public AdoBase {
protected:
    void SetUp() override
    {
        if (Env("VXDB_PG_PORT").empty())
            GTEST_SKIP() << "no PostgreSQL server (VXDB_PG_PORT unset)";
        AdoBase::SetUp();
        schema_ = "vxado_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : schema_)  // unquoted names fold to lower case; quoted ones must match
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_EQ(c_.CreateInstance(u"ADODB.Connection"), S_OK);
        // The driver's settings contain semicolons themselves, so they are quoted as one Extended
        // Properties value. Unquoted, Server and Port would be split off as keys of the outer
        // connection string.
        std::string cs = "Provider=MSDASQL;Extended Properties=\"Driver=PostgreSQL Unicode;Server=" +
                         Env("VXDB_PG_HOST") + ";Port=" + Env("VXDB_PG_PORT") + ";Database=postgres;UID=" +
                         Env("VXDB_PG_USER") + "\"";
        c_->Open(_bstr_t(U(cs).c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        run("CREATE SCHEMA " + schema_);
        run("CREATE TABLE " + schema_ + ".orders(id integer PRIMARY KEY, name varchar(40), amount double precision)");
        run("INSERT INTO " + schema_ +
            ".orders VALUES (1, 'Anna', 10.5), (2, 'bob', 20), (3, 'é ß 顧客', NULL), (4, 'O''Brien', 5)");
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when the connection may be null or
        // closed. CASCADE takes the tables and functions of the test along.
        if (c_ && c_->GetState() == adStateOpen)
            run("DROP SCHEMA " + schema_ + " CASCADE");
    }
    void run(const std::string& sql) { c_->Execute(_bstr_t(U(sql).c_str()), nullptr, adCmdText | adExecuteNoRecords); }

    _ConnectionPtr c_;
    std::string schema_;
};

TEST_F(PgAdoTest, StaticRecordsetReadsFiltersAndSortsUnicodeRows)
{
    auto rs = query(c_, ("SELECT id, name, amount FROM " + schema_ + ".orders").c_str(), adOpenStatic);
    EXPECT_EQ(rs->GetRecordCount(), 4);
    // The accented é sorts after the ASCII letters, so row 3 comes first in descending order.
    rs->PutSort(_bstr_t(u"name DESC"));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(_bstr_t(rs->GetFields()->GetItem(_variant_t(u"name"))->GetValue()))),
              u"é ß 顧客");
    // 10.5 and 20 match; 5 is too small and the NULL amount matches no comparison, which leaves 2
    // of the 4 rows.
    rs->PutFilter(_variant_t(u"amount >= 10"));
    EXPECT_EQ(rs->GetRecordCount(), 2);
    // Sort and Filter belong to the first Recordset only, so the table opened by name shows all
    // four rows.
    auto table = query(c_, (schema_ + ".orders").c_str(), adOpenStatic, adCmdTableDirect);
    EXPECT_EQ(table->GetRecordCount(), 4);
}

TEST_F(PgAdoTest, FailingStatementGivesOneErrorPerDiagnostic)
{
    EXPECT_TRUE(FAILED(HrOf([&] { query(c_, "SELECT nosuch FROM nowhere"); })));
    ErrorsPtr errors = c_->GetErrors();
    ASSERT_GT(errors->GetCount(), 0);
    ErrorPtr e = errors->GetItem(_variant_t(int32_t{0}));
    // An SQLSTATE is five characters long, so the check is that one came through, whatever its
    // code.
    EXPECT_EQ(S(e->GetSQLState()).size(), 5u);
    EXPECT_FALSE(S(e->GetDescription()).empty());
}

TEST_F(PgAdoTest, ParametersAndAsynchronousCancel)
{
    _CommandPtr cmd;
    ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
    cmd->PutRefActiveConnection(c_);
    cmd->PutCommandText(_bstr_t(U("SELECT name FROM " + schema_ + ".orders WHERE id = ?").c_str()));
    // The ? marker is bound by position, so the name "id" plays no part in the SQL. Value 3
    // selects the row with the non-Latin text.
    cmd->GetParameters()->Append(cmd->CreateParameter(_bstr_t(u"id"), adInteger, adParamInput, 4,
                                                      _variant_t(int32_t{3})));
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(_bstr_t(rs->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()))),
              u"é ß 顧客");

    auto slow = query(c_, "SELECT pg_sleep(60)", adOpenForwardOnly, adCmdText | adAsyncExecute);
    // The state is a set of flags, so the executing bit is masked out before it is compared.
    EXPECT_EQ(slow->GetState() & adStateExecuting, adStateExecuting);
    auto t0 = std::chrono::steady_clock::now();
    slow->Cancel();
    EXPECT_EQ(slow->GetState(), adStateClosed);
    // The statement would sleep for 60 seconds, so ending in under 30 shows that Cancel stopped it
    // and did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(query(c_, "SELECT 1", adOpenStatic)->GetRecordCount(), 1);  // the connection still works
}

TEST_F(PgAdoTest, OutputAndReturnValuesReachTheParametersAfterExecute)
{
    // The return value takes position 0 and the arguments follow: 200 * (100 + 10) / 100 = 220.
    run("CREATE FUNCTION " + schema_ +
        ".add_tax(amount numeric, rate integer) RETURNS numeric LANGUAGE sql AS 'SELECT amount * (100 + rate) / 100'");
    // Integer division gives 7 / 2 = 3 for half, and 7 - 3 = 4 for rest.
    run("CREATE FUNCTION " + schema_ +
        ".split(total integer, OUT half integer, OUT rest integer) LANGUAGE sql AS 'SELECT total / 2, total - total / 2'");
    struct Case {
        const char* proc;
        std::vector<_variant_t> inputs;  // by position; VT_EMPTY for the outputs
        std::vector<double> want;        // the outputs, by position; NaN for inputs
    };
    // NaN marks the positions that are inputs. It equals nothing, itself included, so the loop
    // below has to test it with std::isnan.
    const double IN = std::nan("");
    for (const Case& c : std::vector<Case>{
             {"add_tax", {_variant_t(), _variant_t(int32_t{200}), _variant_t(int32_t{10})}, {220, IN, IN}},
             {"split", {_variant_t(int32_t{7}), _variant_t(), _variant_t()}, {IN, 3, 4}},
         }) {
        SCOPED_TRACE(c.proc);
        _CommandPtr cmd;
        ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
        cmd->PutRefActiveConnection(c_);
        cmd->PutCommandText(_bstr_t(U(schema_ + "." + c.proc).c_str()));
        cmd->PutCommandType(adCmdStoredProc);
        ParametersPtr params = cmd->GetParameters();
        // No parameter is appended by hand: the count of three must come from the provider's
        // description, including the return value of add_tax.
        ASSERT_EQ(params->GetCount(), static_cast<int32_t>(c.inputs.size()));
        for (size_t i = 0; i < c.inputs.size(); ++i)
            if (c.inputs[i].vt != VT_EMPTY)
                params->GetItem(_variant_t(static_cast<int32_t>(i)))->PutValue(c.inputs[i]);
        _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdStoredProc);
        // Outputs may arrive only once the results are used up, so a Recordset left open by the
        // call is closed before they are read.
        if (rs->GetState() == adStateOpen)
            rs->Close();
        for (size_t i = 0; i < c.want.size(); ++i) {
            _ParameterPtr p = params->GetItem(_variant_t(static_cast<int32_t>(i)));
            if (std::isnan(c.want[i])) {
                EXPECT_EQ(p->GetDirection(), adParamInput);
                continue;
            }
            // Either direction other than input will do here, as position 0 of add_tax is a return
            // value and those of split are output parameters.
            EXPECT_NE(p->GetDirection(), adParamInput) << i;
            _variant_t v = p->GetValue();
            // An empty variant would convert to 0, so a missing output is caught before the
            // conversion.
            ASSERT_NE(v.vt, VT_EMPTY) << i;
            EXPECT_EQ(static_cast<double>(v), c.want[i]) << i;
        }
    }
}

}  // namespace
