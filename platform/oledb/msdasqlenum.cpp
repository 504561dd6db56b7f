// The ODBC provider's enumerator: a sources rowset of the ODBC data sources
// that unixODBC knows, user and system ones (ODBCINI, ODBCSYSINI).
#include <mutex>
#include <vector>

#include "com/objbase.h"
#include "com/unknown.h"
#include "msdasql/odbchandle.h"
#include "oledb/oledb.h"
#include "oledb/sourcesrowset.h"
#include "tamlib/strconv.h"

namespace oledb {
namespace {

// Appends one row per data source to `rows`. An empty list is S_OK with no rows; a failure midway
// leaves the rows read so far in place, which the caller drops with its local vector.
HRESULT ReadDataSources(std::vector<SourceRow>& rows)
{
    try {
        const std::lock_guard guard(msdasql::OdbcSetupLock());  // released after env is freed
        msdasql::OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        // The driver manager refuses SQLDataSources on an environment whose ODBC version has not
        // been set.
        SQLRETURN rc = SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(rc)) return E_FAIL;
        SQLCHAR name[512];
        SQLCHAR description[1024];
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT descriptionLength = 0;
            rc = SQLDataSources(env.get(), direction, name, sizeof name, &nameLength, description,
                                sizeof description, &descriptionLength);
            // Switched before any check, so that skipping a cut name moves on to the next source
            // instead of starting again at the first.
            direction = SQL_FETCH_NEXT;
            if (rc == SQL_NO_DATA) return S_OK;
            // A cut text comes back as SQL_SUCCESS_WITH_INFO and passes here. The length then
            // tells the full size: a name of 511 bytes fits beside its NUL, one of 512 was cut.
            if (!SQL_SUCCEEDED(rc)) return E_FAIL;
            // A cut name would name another data source: leave it out.
            if (nameLength < 0 || static_cast<size_t>(nameLength) >= sizeof name) continue;
            const std::u16string dsn = TamLib500::FromUtf8(reinterpret_cast<const char*>(name));
            std::u16string driver = TamLib500::FromUtf8(reinterpret_cast<const char*>(description));
            // The source name doubles as the parse name; the empty class id makes SOURCES_CLSID
            // null.
            rows.push_back({dsn, dsn, std::move(driver), DBSOURCETYPE_DATASOURCE, {}});
        }
    } catch (const msdasql::OdbcFailure&) {
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

class OdbcEnumerator final : public ComObject<ISourcesRowset> {
public:
    HRESULT GetSourcesRowset(IUnknown* pUnkOuter, REFIID riid, ULONG cPropertySets, DBPROPSET[],
                             IUnknown** ppSourcesRowset) override
    {
        // Cleared first, so that a failed read leaves the caller a null pointer.
        if (ppSourcesRowset) *ppSourcesRowset = nullptr;
        std::vector<SourceRow> rows;
        const HRESULT hr = ReadDataSources(rows);
        if (FAILED(hr)) return hr;
        // The outer object and property sets are checked only here, so a failed read is reported
        // ahead of a bad argument.
        return OpenSourcesRowset(std::move(rows), pUnkOuter, riid, cPropertySets, ppSourcesRowset);
    }
};

// Registers during static initialization; the value reflects the class registration alone.
const bool g_registered = [] {
    RegisterEnumerator({u"MSDASQL Enumerator", u"OLE DB enumerator of ODBC data sources", CLSID_MSDASQL_ENUMERATOR});
    return SUCCEEDED(RegisterComClass(CLSID_MSDASQL_ENUMERATOR, u"MSDASQL.Enumerator.1", u"MSDASQL.Enumerator",
                                      CreateComObject<OdbcEnumerator>));
}();

}  // namespace
}  // namespace oledb
