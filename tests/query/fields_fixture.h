// Rowsets with chapter columns and records over a SQLite file of the test's
// own: a provider registered by the test wraps the SQLite provider and shapes
// its results ("CHAPTER name|parent sql|child sql", nested by a child query
// that is a CHAPTER command itself).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "providers/started.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"

namespace fieldstest {

using TamLib500::FromUtf8;
using TamLib500::SWCharString;
using TamLib500::ToUtf8;

constexpr const char16_t* SHAPING_PROVIDER = u"FieldsProv";

// Customers with orders with lines: Anna has two orders (three lines), Bob
// one order (one line), Carl no order; order 12 has no lines.
inline const std::vector<std::string> SHOP = {
    "CREATE TABLE customers(id INTEGER, name VARCHAR(30))",
    "INSERT INTO customers VALUES(1,'Anna'),(2,'Bob'),(3,'Carl')",
    "CREATE TABLE orders(id INTEGER, customer_id INTEGER, qty INTEGER)",
    "INSERT INTO orders VALUES(10,1,3),(11,1,4),(12,1,9),(20,2,5)",
    "CREATE TABLE lines(order_id INTEGER, price DOUBLE)",
    "INSERT INTO lines VALUES(10,1.5),(10,2.5),(11,3.25),(20,4.0)",
};

// Orders under customers, lines under orders.
constexpr const char* NESTED =
    "CHAPTER Orders|SELECT id, name FROM customers ORDER BY id|"
    "CHAPTER Lines|SELECT id, qty FROM orders WHERE customer_id = ? ORDER BY id|"
    "SELECT price FROM lines WHERE order_id = ? ORDER BY price";

struct ErrorChain {
    ErrorChain() = default;
    ErrorChain(const ErrorChain&) = delete;
    ErrorChain& operator=(const ErrorChain&) = delete;
    ~ErrorChain() { DbErrorInfo::freeChain(info); }
    DbErrorInfo** out() { return &info; }
    DbErrorInfo* info = nullptr;
};

class ShapedRowsetTest : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        path_ = settings_.dir().file("shop.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        for (const auto& sql : SHOP) {
            char* message = nullptr;
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
        }
        sqlite3_close(db);
    }
    void TearDown() override
    {
        dbprov::UnregisterProvider(SHAPING_PROVIDER);
        vxtest::Started::TearDown();
    }

    // The shaping provider over the SQLite file, registered with `options`.
    _ConnectionPtr connect(vxtest::TestProviderOptions options = {})
    {
        options.name = SHAPING_PROVIDER;
        options.progId = std::u16string(SHAPING_PROVIDER) + u".1";
        options.inner = u"SQLite";
        vxtest::RegisterTestProvider(std::move(options));
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->Open(_bstr_t((std::u16string(u"Provider=") + SHAPING_PROVIDER + u";Data Source=" +
                                  FromUtf8(path_)).c_str()),
                         _bstr_t(), _bstr_t(), adConnectUnspecified);
        return connection;
    }

    static _RecordsetPtr open(const _ConnectionPtr& connection, const std::string& sql)
    {
        _RecordsetPtr recordset;
        EXPECT_EQ(recordset.CreateInstance(u"ADODB.Recordset"), S_OK);
        recordset->Open(_variant_t(sql.c_str()), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())),
                        adOpenStatic, adLockReadOnly, adCmdText);
        return recordset;
    }

    // The hive of the user with these lines in the product's Database key.
    void configureDatabaseKey(const std::string& lines)
    {
        settings_.writeProductKey("[" + ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database]\n" + lines + "\n", true);
    }

    std::string path_;
};

inline std::string Text(const _variant_t& value)
{
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return "NULL";
    return ToUtf8(static_cast<const WCHAR*>(_bstr_t(value)));
}

inline std::vector<std::string> Names(const DbFieldEntryList& fields)
{
    std::vector<std::string> names;
    for (const auto& entry : fields) names.push_back(entry.name.toUtf8());
    return names;
}

}  // namespace fieldstest
