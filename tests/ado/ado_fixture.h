// Shared set-up of the ADO object-model tests: a private folder with the ODBC
// ini files and the registry hives, and a SQLite database made by the test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <string>

#include "adodb/ado.h"
#include "adodb/provider.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"
#include "test_sqlite.h"

namespace adotest {

inline std::u16string U(const std::string& s) { return TamLib500::FromUtf8(s); }
inline std::string S(const _bstr_t& b)
{
    const WCHAR* p = b;
    return p ? TamLib500::ToUtf8(std::u16string(p, b.length())) : std::string();
}

// Runs f and gives the HRESULT of the _com_error it raises (S_OK when none).
template <class F>
HRESULT HrOf(F&& f)
{
    try {
        f();
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

// The object-model tests run over each provider that reaches the database.
class AdoBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::WriteText(dir_.file("odbcinst.ini"),
                          "[SQLite3 Test]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                          "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
        vxtest::WriteText(dir_.file("odbc.ini"), "");
        setenv("ODBCSYSINI", dir_.path().c_str(), 1);
        setenv("ODBCINI", dir_.file("odbc.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_USER", dir_.file("user.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_MACHINE", dir_.file("machine.ini").c_str(), 1);
        db_ = dir_.file("sales.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        Exec(db,
             "CREATE TABLE orders(id INTEGER PRIMARY KEY, name VARCHAR(40), amount DOUBLE, placed DATE);"
             "INSERT INTO orders VALUES(1,'Anna',10.5,'2024-01-15'),(2,'bob',20,'2024-02-01'),"
             "(3,'Carl',NULL,'2023-12-31'),(4,'O''Brien',5,NULL),(5,NULL,7.25,'2024-03-10'),"
             "(6,'é ß 顧客',30,'2024-01-15');"
             "CREATE TABLE \"we\"\"ird\"(v INTEGER); INSERT INTO \"we\"\"ird\" VALUES(42);");
        sqlite3_close(db);
    }

    // The connection string of the test database through the provider.
    std::u16string connectionString() const
    {
        if (provider_ == "SQLite")
            return U("Provider=SQLite;Data Source=" + db_);
        return U("Provider=MSDASQL;Extended Properties=\"Driver=SQLite3 Test;Database=" + db_ + "\"");
    }

    _ConnectionPtr connect()
    {
        _ConnectionPtr c;
        EXPECT_EQ(c.CreateInstance(u"ADODB.Connection"), S_OK);
        c->Open(_bstr_t(connectionString().c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return c;
    }

    _RecordsetPtr query(const _ConnectionPtr& c, const char* sql, CursorTypeEnum type = adOpenForwardOnly,
                        int32_t options = adCmdText)
    {
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        rs->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())), type, adLockReadOnly,
                 options);
        return rs;
    }

    vxtest::ScratchDir dir_;
    std::string db_;
    std::string provider_ = "MSDASQL";
};

class AdoTest : public AdoBase, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        provider_ = GetParam();
        AdoBase::SetUp();
    }
};

}  // namespace adotest
