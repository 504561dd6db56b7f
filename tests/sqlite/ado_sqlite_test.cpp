// The SQLite provider through the ADO objects, as the driver reaches it.
#include <thread>

#include "ado/ado_fixture.h"
#include "adodb/ado.h"
#include "sqlitetestutil.h"

using namespace sqlitetest;
using adotest::HrOf;
using adotest::S;

namespace {

// Drives the SQLite provider through ADO connections, recordsets and commands and checks the
// values, types, states and errors that come back. The fixture creates a new database file for
// each test, so a test may change its rows freely. connect() supplies the connection that query()
// and command() work on, and Value() reads a field of the current record, so the recordset must be
// positioned on one. Calls that are expected to fail go through HrOf, whose result is compared
// with S_OK.
class AdoSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("ado.db");
        // Fills the file without going through ADO, so the data does not depend on the provider
        // being tested. Record 1 has a value in each column, record 2 has NULLs and an empty blob,
        // and record 3 has a negative score and a NULL blob.
        RawExec(path,
                "CREATE TABLE people(id INTEGER PRIMARY KEY, name VARCHAR(30), born DATE, seen DATETIME, "
                "  score NUMERIC(8,2), photo BLOB, vip BOOLEAN, note TEXT);"
                "INSERT INTO people VALUES (1, 'é', '1990-05-17', '2024-01-31 08:30:00', 12.5, x'0102', 1, 'first');"
                "INSERT INTO people VALUES (2, 'ß', NULL, NULL, NULL, x'', 0, NULL);"
                "INSERT INTO people VALUES (3, '顧客', '2000-02-29', '2000-02-29 23:59:59', -3, NULL, NULL, 'third');");
    }

    _ConnectionPtr connect(ConnectModeEnum mode = adModeUnknown, const std::string& file = {})
    {
        _ConnectionPtr c;
        EXPECT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
        // The mode has to be set before Open, as ADO does not let it change on an open connection.
        // adModeUnknown leaves the default alone.
        if (mode != adModeUnknown) c->PutMode(mode);
        // An empty file argument means the fixture's own database.
        std::u16string cs = u"Provider=SQLite;Data Source=" + TamLib500::FromUtf8(file.empty() ? path : file);
        c->Open(_bstr_t(cs.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return c;
    }

    _RecordsetPtr query(const _ConnectionPtr& c, const char16_t* sql, CursorTypeEnum type = adOpenForwardOnly)
    {
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        // Passing the connection object instead of a connection string makes the recordset use
        // this open connection and not start another.
        rs->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), type, adLockReadOnly,
                 adCmdText);
        return rs;
    }

    static _CommandPtr command(const _ConnectionPtr& c, const char16_t* text)
    {
        _CommandPtr cmd;
        EXPECT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
        // The command has to keep the connection alive by itself, because some tests pass the
        // temporary returned by connect().
        cmd->PutRefActiveConnection(c);
        cmd->PutCommandText(_bstr_t(text));
        return cmd;
    }

    static _variant_t Value(const _RecordsetPtr& rs, const char16_t* field)
    {
        return rs->GetFields()->GetItem(_variant_t(field))->GetValue();
    }

    // Connections and recordsets are locals of the test bodies and are therefore released before
    // this member is destroyed.
    vxtest::ScratchDir dir;
    std::string path;
};

TEST_F(AdoSqlite, ConnectionNamesTheProviderAndItsProperties)
{
    _ConnectionPtr c = connect();
    // The connection string says only "SQLite", and the provider reports its name with the version
    // suffix.
    EXPECT_EQ(S(c->GetProvider()), "SQLite.1");
    EXPECT_EQ(c->GetState(), adStateOpen);
    PropertiesPtr props = c->GetProperties();
    EXPECT_EQ(S(_bstr_t(props->GetItem(_variant_t(u"DBMS Name"))->GetValue())), "SQLite");
    // Compared with the linked library, so an SQLite upgrade does not break the test.
    EXPECT_EQ(S(_bstr_t(props->GetItem(_variant_t(u"DBMS Version"))->GetValue())), sqlite3_libversion());
    EXPECT_EQ(static_cast<int32_t>(props->GetItem(_variant_t(u"Catalog Usage"))->GetValue()), 7);
    EXPECT_EQ(static_cast<int32_t>(props->GetItem(_variant_t(u"Schema Usage"))->GetValue()), 0);
    EXPECT_EQ(S(_bstr_t(props->GetItem(_variant_t(u"Data Source Name"))->GetValue())), path);
    c->Close();
    EXPECT_EQ(c->GetState(), adStateClosed);
}

TEST_F(AdoSqlite, ReadOnlyModeOnAMissingFileFailsWithTheEnginesError)
{
    std::string missing = dir.file("missing.db");
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
    // In read mode SQLite must not create a missing file, which the exists() check below confirms.
    c->PutMode(adModeRead);
    std::u16string cs = u"Provider=SQLite;Data Source=" + TamLib500::FromUtf8(missing) + u";Password=secret";
    EXPECT_NE(HrOf([&] { c->Open(_bstr_t(cs.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified); }), S_OK);
    EXPECT_FALSE(std::filesystem::exists(missing));
    ErrorsPtr errors = c->GetErrors();
    ASSERT_EQ(errors->GetCount(), 1);
    ErrorPtr e = errors->GetItem(_variant_t(0));
    // The low eight bits of an extended SQLite code hold the primary code, so the mask accepts any
    // variant of SQLITE_CANTOPEN.
    EXPECT_EQ(e->GetNativeError() & 0xFF, SQLITE_CANTOPEN);
    // The password was part of the connection string, and neither it nor its keyword may turn up
    // in the error's texts.
    EXPECT_EQ(S(e->GetSource()).find("secret"), std::string::npos);
    EXPECT_EQ(S(e->GetDescription()).find("secret"), std::string::npos);
    EXPECT_EQ(S(e->GetDescription()).find("Password"), std::string::npos);
}

TEST_F(AdoSqlite, FieldsCarryMappedTypesAndConvertedValues)
{
    _ConnectionPtr c = connect(adModeRead);
    // The checks below walk the records one by one and rely on this order.
    _RecordsetPtr rs = query(c, u"SELECT * FROM people ORDER BY id");
    FieldsPtr fields = rs->GetFields();
    struct Expected {
        const char16_t* name;
        DataTypeEnum type;
        ADO_LONGPTR size;
    };
    // The entries are matched by position, so they must follow the column order of CREATE TABLE.
    // VARCHAR(30) gives a size of 30, and NUMERIC(8,2) gives the precision 8 and scale 2 checked
    // after the loop.
    const Expected expected[] = {{u"id", adBigInt, 8},         {u"name", adVarWChar, 30},
                                 {u"born", adDBDate, 6},       {u"seen", adDBTimeStamp, 16},
                                 {u"score", adNumeric, 19},    {u"photo", adLongVarBinary, 0x7FFFFFFF},
                                 {u"vip", adBoolean, 2},       {u"note", adLongVarWChar, 0x3FFFFFFF}};
    ASSERT_EQ(fields->GetCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        FieldPtr f = fields->GetItem(_variant_t(i));
        EXPECT_EQ(S(f->GetName()), TamLib500::ToUtf8(expected[i].name));
        EXPECT_EQ(f->GetType(), expected[i].type) << i;
        EXPECT_EQ(f->GetDefinedSize(), expected[i].size) << i;
    }
    EXPECT_EQ(fields->GetItem(_variant_t(u"score"))->GetPrecision(), 8);
    EXPECT_EQ(fields->GetItem(_variant_t(u"score"))->GetNumericScale(), 2);
    EXPECT_NE(fields->GetItem(_variant_t(u"note"))->GetAttributes() & adFldLong, 0);

    ASSERT_FALSE(rs->GetEOF());
    EXPECT_EQ(S(_bstr_t(Value(rs, u"name"))), "é");
    _variant_t born = Value(rs, u"born");
    EXPECT_EQ(born.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(born.date, 33010.0);  // 1990-05-17
    _variant_t seen = Value(rs, u"seen");
    EXPECT_EQ(seen.vt, VT_DATE);
    // VT_DATE counts days from 30 December 1899 with the time as a fraction: 31 January 2024 is
    // day 45322, and 08:30 adds 8.5 / 24.
    EXPECT_DOUBLE_EQ(seen.date, 45322.0 + 8.5 / 24.0);
    _variant_t score = Value(rs, u"score");
    EXPECT_EQ(score.vt, VT_DECIMAL);
    EXPECT_DOUBLE_EQ(static_cast<double>(score), 12.5);
    _variant_t photo = Value(rs, u"photo");
    EXPECT_EQ(photo.vt, VT_ARRAY | VT_UI1);
    _variant_t vip = Value(rs, u"vip");
    EXPECT_EQ(vip.vt, VT_BOOL);
    // VARIANT_TRUE is -1 and not 1, so the stored 1 has to be converted.
    EXPECT_EQ(vip.boolVal, VARIANT_TRUE);

    rs->MoveNext();
    EXPECT_EQ(S(_bstr_t(Value(rs, u"name"))), "ß");
    EXPECT_EQ(Value(rs, u"born").vt, VT_NULL);
    EXPECT_EQ(Value(rs, u"note").vt, VT_NULL);
    _variant_t empty = Value(rs, u"photo");
    // ASSERT, because parray on the next line may be read only if the variant really holds an
    // array.
    ASSERT_EQ(empty.vt, VT_ARRAY | VT_UI1) << "an empty blob is not NULL";
    EXPECT_EQ(empty.parray->rgsabound[0].cElements, 0u);
    EXPECT_EQ(Value(rs, u"vip").boolVal, VARIANT_FALSE);

    rs->MoveNext();
    EXPECT_EQ(S(_bstr_t(Value(rs, u"name"))), "顧客");
    rs->MoveNext();
    EXPECT_TRUE(rs->GetEOF());
}

TEST_F(AdoSqlite, StaticCursorCountsAndSortsUnicodeTexts)
{
    _ConnectionPtr c = connect();
    // A static cursor knows its number of records, while ADO reports -1 for a forward-only one.
    _RecordsetPtr rs = query(c, u"SELECT id, name FROM people", adOpenStatic);
    EXPECT_EQ(rs->GetRecordCount(), 3);
    // The filter narrows the count to the matching records and moves to the first of them, so id
    // can be read without a move.
    rs->PutFilter(_variant_t(u"name = '顧客'"));
    EXPECT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(static_cast<int64_t>(Value(rs, u"id")), 3);
}

TEST_F(AdoSqlite, SchemaRowsetsThroughOpenSchema)
{
    _ConnectionPtr c = connect();
    // Four slots for catalog, schema, table and column. Slots left empty do not restrict, so only
    // the table name in slot 2 limits the result.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    ASSERT_TRUE(sa);
    LONG slot = 2;
    _variant_t table(u"people");
    ASSERT_EQ(SafeArrayPutElement(sa, &slot, &table), S_OK);
    VARIANT restrictions;
    VariantInit(&restrictions);
    restrictions.vt = VT_ARRAY | VT_VARIANT;
    restrictions.parray = sa;
    // The usual COM way to say that an optional argument was omitted.
    _variant_t missing(DISP_E_PARAMNOTFOUND, VT_ERROR);
    // False makes the _variant_t take over the array instead of copying it. The temporary frees
    // it, so destroying sa here as well would free it twice.
    _RecordsetPtr rs = c->OpenSchema(adSchemaColumns, _variant_t(restrictions, false), missing);
    FieldsPtr fields = rs->GetFields();
    EXPECT_EQ(fields->GetCount(), 28);
    EXPECT_EQ(S(fields->GetItem(_variant_t(11))->GetName()), "DATA_TYPE");
    std::vector<std::string> names;
    while (!rs->GetEOF()) {
        names.push_back(S(_bstr_t(fields->GetItem(_variant_t(3))->GetValue())));
        rs->MoveNext();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "born", "seen", "score", "photo", "vip", "note"}));

    _RecordsetPtr literals = c->OpenSchema(adSchemaDBInfoLiterals, missing, missing);
    // Stays false if no QUOTE row is found, so a missing literal fails the test just as a wrong
    // one does.
    bool quote = false;
    while (!literals->GetEOF()) {
        if (S(_bstr_t(literals->GetFields()->GetItem(_variant_t(0))->GetValue())) == "QUOTE")
            quote = S(_bstr_t(literals->GetFields()->GetItem(_variant_t(1))->GetValue())) == "\"";
        literals->MoveNext();
    }
    EXPECT_TRUE(quote);
}

TEST_F(AdoSqlite, BatchesGiveOneRecordsetPerStatement)
{
    _ConnectionPtr c = connect();
    _RecordsetPtr rs = query(c, u"SELECT 1 AS a; UPDATE people SET note = 'x' WHERE id > 1; SELECT 'z' AS b");
    EXPECT_EQ(static_cast<int64_t>(Value(rs, u"a")), 1);
    _variant_t affected;
    _RecordsetPtr second = rs->NextRecordset(&affected);
    ASSERT_TRUE(second);
    // The UPDATE returns no rows, so its recordset is closed, yet it still leads on to the next
    // result.
    EXPECT_EQ(second->GetState(), adStateClosed);
    _RecordsetPtr third = second->NextRecordset(&affected);
    ASSERT_TRUE(third);
    EXPECT_EQ(S(_bstr_t(Value(third, u"b"))), "z");
    // A null recordset marks the end of the batch.
    EXPECT_FALSE(third->NextRecordset(&affected));
}

TEST_F(AdoSqlite, FailingStatementsFillErrorsWithTheExtendedCode)
{
    _ConnectionPtr c = connect();
    EXPECT_NE(HrOf([&] { query(c, u"INSERT INTO people(id) VALUES (1)"); }), S_OK);
    ErrorsPtr errors = c->GetErrors();
    ASSERT_EQ(errors->GetCount(), 1);
    // The whole code is compared here, without a mask: the plain SQLITE_CONSTRAINT would not tell
    // which constraint failed.
    EXPECT_EQ(errors->GetItem(_variant_t(0))->GetNativeError(), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(S(errors->GetItem(_variant_t(0))->GetSource()), "SQLite");
}

TEST_F(AdoSqlite, CommandParametersBindUnicodeText)
{
    _CommandPtr cmd = command(connect(), u"SELECT id FROM people WHERE name = ?");
    // The marker in the SQL is a bare question mark, so the value is matched by position and the
    // name n plays no part.
    cmd->GetParameters()->Append(cmd->CreateParameter(_bstr_t(u"n"), adVarWChar, adParamInput, 30, _variant_t(u"顧客")));
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    ASSERT_FALSE(rs->GetEOF());
    EXPECT_EQ(static_cast<int64_t>(Value(rs, u"id")), 3);
}

TEST_F(AdoSqlite, ParametersDescribedByTheProviderTakeAnyValue)
{
    _CommandPtr cmd = command(connect(), u"SELECT count(*) AS n FROM people WHERE id >= :low AND name <> :name");
    // Nothing was appended, so the two parameters must come from the provider's own description of
    // the statement. They are listed in the order of the text, and the names keep their colon.
    ParametersPtr params = cmd->GetParameters();
    ASSERT_EQ(params->GetCount(), 2);
    EXPECT_EQ(S(params->GetItem(_variant_t(1))->GetName()), ":name");
    params->GetItem(_variant_t(0))->PutValue(_variant_t(int32_t{2}));
    params->GetItem(_variant_t(1))->PutValue(_variant_t(u"ß"));
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    // id >= 2 leaves records 2 and 3, and the name condition removes 2.
    EXPECT_EQ(static_cast<int64_t>(Value(rs, u"n")), 1);
}

TEST_F(AdoSqlite, TableNamesOpenQuoted)
{
    // In SQL a quote inside a quoted name is doubled, so the table's real name is odd "name, the
    // form passed to Open below.
    RawExec(path, "CREATE TABLE \"odd \"\"name\"(v INTEGER); INSERT INTO \"odd \"\"name\" VALUES (5);");
    _ConnectionPtr c = connect();
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    rs->Open(_variant_t(u"odd \"name"), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), adOpenStatic,
             adLockReadOnly, adCmdTable);
    EXPECT_EQ(static_cast<int64_t>(Value(rs, u"v")), 5);
    _RecordsetPtr bad;
    ASSERT_EQ(bad.CreateInstance(u"ADODB.Recordset"), S_OK);
    EXPECT_NE(HrOf([&] {
                  // With adCmdTable the whole string is one table name. No such table exists, so
                  // Open fails, and the count that follows shows people still holding its three
                  // records.
                  bad->Open(_variant_t(u"people; DROP TABLE people"),
                            _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), adOpenStatic, adLockReadOnly,
                            adCmdTable);
              }),
              S_OK);
    EXPECT_EQ(static_cast<int64_t>(Value(query(c, u"SELECT count(*) AS n FROM people"), u"n")), 3);
}

TEST_F(AdoSqlite, AsynchronousExecuteIsCancelled)
{
    _ConnectionPtr c = connect();
    _RecordsetPtr rs;
    ASSERT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
    // The recursion has no limit, so the statement cannot finish before the state is checked, and
    // the test ends only if Cancel really stops it.
    rs->Open(_variant_t(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"),
             _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), adOpenForwardOnly, adLockReadOnly,
             adCmdText | adAsyncExecute);
    // The state is a set of bits, so the executing bit is tested by itself.
    EXPECT_NE(rs->GetState() & adStateExecuting, 0);
    rs->Cancel();
    // There is no waiting here: execution must have ended by the time Cancel returns.
    EXPECT_EQ(rs->GetState() & adStateExecuting, 0);
}

}  // namespace
