// What the dialog tests stand on: the driver started with private settings,
// a SQLite file, ODBC data sources over it (and over the PostgreSQL test
// server when one runs), data link files, and two providers the tests
// register: one that cannot be opened and one over SQLite whose catalogue
// entry has a source enumerator (no provider of this machine has one) and
// whose properties hold secrets.
#pragma once

#include <string>
#include <vector>

#include "adodb/provider.h"
#include "com/objbase.h"
#include "com/unknown.h"
#include "dialoghost.h"
#include "oledb/oledb.h"
#include "oledb/sourcesrowset.h"
#include "providers/started.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"
#include "tool/tooldb.h"

namespace vxtest {

inline const std::u16string SQLITE_DESCRIPTION = u"SQLite embedded database provider";
inline const std::u16string ODBC_DESCRIPTION = u"OLE DB provider for ODBC data sources";
inline const std::u16string ENUMERATED_DESCRIPTION = u"Test provider over SQLite";

// The sources that the test provider's enumerator reports.
class ServerList : public ComObject<ISourcesRowset> {
public:
    HRESULT GetSourcesRowset(IUnknown* outer, REFIID riid, ULONG propertySetCount, DBPROPSET* /*sets*/,
                             IUnknown** rowset) override
    {
        std::vector<oledb::SourceRow> rows = {{u"north", u"", u"first", DBSOURCETYPE_DATASOURCE, u""},
                                              {u"south", u"", u"second", DBSOURCETYPE_DATASOURCE, u""}};
        return oledb::OpenSourcesRowset(std::move(rows), outer, riid, propertySetCount, rowset);
    }
};
inline constexpr CLSID CLSID_SERVER_LIST{0x5A1E0018, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x18}};

// Registered before the catalogue fills, once per process.
inline const struct DialogProviders {
    DialogProviders()
    {
        dbprov::RegisterProvider({u"SQLOLEDB", u"SQLOLEDB.1", u"Test provider for SQL Server", nullptr});
        // Its closed connection shows secrets among its properties, as providers with tokens do.
        RegisterTestProvider({.name = u"SQLNCLI11",
                              .progId = u"SQLNCLI11.1",
                              .inner = u"SQLite",
                              .initProperties = {{u"PASSWD", dbprov::Value::ofText(u"pw-a"), 0},
                                                 {u"Api Token", dbprov::Value::ofText(u"pw-b"), 0},
                                                 {u"Cache Size", dbprov::Value::ofText(u"20"), 0}}});
        RegisterComClass(CLSID_SERVER_LIST, u"Test.ServerList.1", nullptr,
                         [](REFIID riid, void** ppv) { return CreateComObject<ServerList>(riid, ppv); });
        oledb::RegisterEnumerator({u"SQLNCLI11 Enumerator", u"servers", CLSID_SERVER_LIST});
    }
} g_dialogProviders;

class DialogEngines : public Started {
protected:
    void SetUp() override
    {
        Started::SetUp();
        MakeSqliteFile(database_, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);");
        UseMachineOdbcDrivers(settings_);
        pgPort_ = Env("VXDB_PG_PORT", "");
        std::string dsns = "[sales]\nDriver=SQLite3\nDatabase=" + database_ + "\n";
        if (!pgPort_.empty())
            dsns += "[pgsales]\nDriver=PostgreSQL Unicode\nServername=" + Env("VXDB_PG_HOST", "127.0.0.1") +
                    "\nPort=" + pgPort_ + "\nDatabase=postgres\n";
        WriteText(settings_.systemOdbcIni(), dsns);
        WriteText(settings_.userOdbcIni(), "[mine]\nDriver=SQLite3\nDatabase=" + database_ + "\n");
    }

    void writeDataLinkFile(const std::string& name, const std::u16string& connectionString)
    {
        WriteText(settings_.dir().file(name), "[oledb]\n; Everything after this line is an OLE DB initstring\n" +
                                                  TamLib500::ToUtf8(connectionString) + "\n");
    }
    bool havePostgres() const { return !pgPort_.empty(); }

    std::string database_ = settings_.dir().file("sales.db");
    std::u16string start_ = TamLib500::FromUtf8(settings_.dir().path().string());
    std::string pgPort_;
};

}  // namespace vxtest
