// ADODB objects over the MSDASQL provider and psqlODBC's Unicode driver.
#include <chrono>
#include <thread>

#include "adodb/ado.h"
#include "com/safearray.h"
#include "odbc_fixture.h"

using namespace odbctest;

namespace {

// A _bstr_t may hold a null pointer, which becomes an empty string here. Passing the length keeps
// characters after an embedded NUL.
std::u16string Str(const _variant_t& v)
{
    _bstr_t b(v);
    const WCHAR* p = b;
    return p ? std::u16string(p, b.length()) : std::u16string();
}

// Opens a fresh ADO connection for each test on the database that PgTest creates for the suite.
class AdoPg : public PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // code would go on to connect to a server that is not there.
        if (IsSkipped()) return;
        ASSERT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
        // The quotes keep the inner semicolons inside the one Extended Properties value. Without
        // them Server, Port and Database would be read as separate ADO keywords.
        const std::u16string text = u"Provider=MSDASQL;Extended Properties=\"Driver=PostgreSQL Unicode;Server=" +
                                    U(Env("VXDB_PG_HOST")) + u";Port=" + U(Env("VXDB_PG_PORT")) + u";Database=" +
                                    U(database_) + u"\"";
        connection_->Open(_bstr_t(text.c_str()), _bstr_t(Env("VXDB_PG_USER").c_str()), _bstr_t(), adConnectUnspecified);
    }
    _RecordsetPtr open(const char16_t* sql, CursorTypeEnum type = adOpenForwardOnly, int32_t options = adCmdText)
    {
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        // The recordset runs on the fixture's open connection, passed as an IDispatch pointer, so
        // its errors land in that connection's Errors collection.
        rs->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(connection_.GetInterfacePtr())), type,
                 adLockReadOnly, options);
        return rs;
    }
    static _variant_t Value(const _RecordsetPtr& rs, int32_t i) { return rs->GetFields()->GetItem(_variant_t(i))->GetValue(); }

    _ConnectionPtr connection_;
};

TEST_F(AdoPg, ConnectionReportsProviderAndDataSourceProperties)
{
    EXPECT_EQ(Str(_variant_t(connection_->GetProvider())), u"MSDASQL.1");
    EXPECT_EQ(connection_->GetState(), adStateOpen);
    PropertiesPtr props = connection_->GetProperties();
    EXPECT_EQ(Str(props->GetItem(_variant_t(u"DBMS Name"))->GetValue()), u"PostgreSQL");
    // The property is a bit mask, so one bit is tested and the others may have any value.
    EXPECT_EQ(static_cast<int32_t>(props->GetItem(_variant_t(u"Schema Usage"))->GetValue()) & 1, 1);
}

TEST_F(AdoPg, ForwardOnlyRecordsetReadsTypedValues)
{
    auto rs = open(u"SELECT id, name, balance, born, note FROM sales.customer ORDER BY id");
    ASSERT_EQ(rs->GetFields()->GetCount(), 5);
    // The column is called name; asking for NAME shows that fields are found regardless of case.
    EXPECT_EQ(rs->GetFields()->GetItem(_variant_t(u"NAME"))->GetType(), adVarWChar);
    EXPECT_EQ(static_cast<int32_t>(Value(rs, 0)), 1);
    EXPECT_EQ(Str(Value(rs, 1)), u"é ß 顧客");
    _variant_t balance = Value(rs, 2);
    // numeric must arrive as a decimal, not be turned into a double on the way.
    EXPECT_EQ(balance.vt, VT_DECIMAL);
    EXPECT_DOUBLE_EQ(static_cast<double>(balance), 1234.5);
    _variant_t born = Value(rs, 3);
    EXPECT_EQ(born.vt, VT_DATE);
    // A variant date counts days from 30 December 1899, so 45351 is 29 February 2024, the date
    // stored in the first row.
    EXPECT_DOUBLE_EQ(born.date, 45351.0);
    rs->MoveNext();
    // The second customer has a null balance, which must come as VT_NULL and not as zero.
    EXPECT_EQ(Value(rs, 2).vt, VT_NULL);
    rs->MoveNext();
    EXPECT_TRUE(rs->GetEOF());
    // A forward-only cursor cannot know its row count, and ADO reports that as -1 even after the
    // last row.
    EXPECT_EQ(rs->GetRecordCount(), -1);
}

TEST_F(AdoPg, FailingStatementFillsErrorsWithSqlState)
{
    try {
        open(u"SELECT * FROM sales.missing");
        FAIL() << "no error";
    } catch (const _com_error& e) {
        // The exception carries just the general provider code; the server's details are read from
        // the connection's Errors collection.
        EXPECT_EQ(e.Error(), dbprov::DB_E_ERRORSINCOMMAND);
        ErrorsPtr errors = connection_->GetErrors();
        ASSERT_GT(errors->GetCount(), 0);
        ErrorPtr first = errors->GetItem(_variant_t(int32_t{0}));
        // 42P01 is PostgreSQL's SQLSTATE for an undefined table.
        EXPECT_EQ(Str(_variant_t(first->GetSQLState())), u"42P01");
        EXPECT_NE(first->GetNativeError(), 0);
        EXPECT_NE(Str(_variant_t(first->GetDescription())).find(u"sales.missing"), std::u16string::npos);
    }
}

TEST_F(AdoPg, NextRecordsetStepsThroughABatch)
{
    auto rs = open(u"SELECT 1 AS a; SELECT name FROM sales.customer WHERE id = 1");
    EXPECT_EQ(static_cast<int32_t>(Value(rs, 0)), 1);
    _RecordsetPtr second = rs->NextRecordset(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Str(Value(second, 0)), u"é ß 顧客");
    // A null recordset marks the end of the batch.
    EXPECT_EQ(second->NextRecordset(nullptr), nullptr);
}

TEST_F(AdoPg, AsynchronousExecuteCancelsASleepingStatement)
{
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    rs->Open(_variant_t(u"SELECT pg_sleep(60)"), _variant_t(static_cast<IDispatch*>(connection_.GetInterfacePtr())),
             adOpenForwardOnly, adLockReadOnly, adCmdText | adAsyncExecute);
    // The state is a set of flags, hence the mask. The 60 second sleep keeps the statement running
    // well past this check.
    EXPECT_EQ(rs->GetState() & adStateExecuting, adStateExecuting);
    rs->Cancel();
    EXPECT_EQ(rs->GetState(), adStateClosed);
    // The connection goes on working.
    EXPECT_EQ(static_cast<int32_t>(Value(open(u"SELECT 7"), 0)), 7);
}

TEST_F(AdoPg, OpenSchemaTakesExactNames)
{
    // Four elements, indexes 0 to 3. Index 1 is the schema and index 2 the table for both schema
    // queries below, so one array serves twice; the elements left empty restrict nothing.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    _variant_t schema(u"sales"), table(u"order_x");
    LONG at = 1;
    ASSERT_EQ(SafeArrayPutElement(sa, &at, &schema), S_OK);
    at = 2;
    ASSERT_EQ(SafeArrayPutElement(sa, &at, &table), S_OK);
    _variant_t restrictions;
    restrictions.vt = VT_ARRAY | VT_VARIANT;
    // From here the variant owns the array and destroys it with itself, so sa must not be
    // destroyed separately. The elements are copies, so schema and table still free their own
    // strings.
    restrictions.parray = sa;
    _RecordsetPtr tables = connection_->OpenSchema(adSchemaTables, restrictions, _variant_t());
    EXPECT_EQ(tables->GetFields()->GetCount(), 9);
    ASSERT_FALSE(tables->GetEOF());
    EXPECT_EQ(Str(Value(tables, 2)), u"order_x");
    // The schema also holds orderxx, which order_x would match if the underscore were taken as a
    // LIKE wildcard. Exactly one row proves that the name is compared literally.
    tables->MoveNext();
    EXPECT_TRUE(tables->GetEOF());
    _RecordsetPtr columns = connection_->OpenSchema(adSchemaColumns, restrictions, _variant_t());
    EXPECT_EQ(columns->GetFields()->GetCount(), 28);
    EXPECT_EQ(Str(Value(columns, 3)), u"id");
}

TEST_F(AdoPg, StoredProcedureParametersComeFromTheProvider)
{
    _CommandPtr cmd;
    ASSERT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
    // The connection, text and type must be set before the parameters are read, since the provider
    // needs them to look up the function's signature.
    cmd->PutRefActiveConnection(connection_);
    cmd->PutCommandText(_bstr_t(u"sales.add_tax"));
    cmd->PutCommandType(adCmdStoredProc);
    ParametersPtr params = cmd->GetParameters();
    ASSERT_EQ(params->GetCount(), 3);
    // The return value takes position 0, so the function's arguments amount and rate are at 1 and
    // 2.
    EXPECT_EQ(params->GetItem(_variant_t(int32_t{0}))->GetDirection(), adParamReturnValue);
    EXPECT_EQ(Str(_variant_t(params->GetItem(_variant_t(int32_t{1}))->GetName())), u"amount");
    params->GetItem(_variant_t(int32_t{1}))->PutValue(_variant_t(int32_t{200}));
    params->GetItem(_variant_t(int32_t{2}))->PutValue(_variant_t(int32_t{10}));
    // The return value comes back as an output, not as rows.
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdStoredProc);
    ASSERT_NE(rs, nullptr);
    // Execute still returns a recordset object, but a closed one, because the call yields no rows.
    EXPECT_EQ(rs->GetState(), adStateClosed);
}

}  // namespace
