// The server handle: one per logon, owning the ADO connection and what the
// driver learnt about the data source.
#pragma once

#include <cstdint>
#include <list>

#include "ado/adologoninfo.h"
#include "adodb/ado.h"
#include "tamlib/SFile.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbrecords.h"

// Provider kinds, from the provider's name.
enum DbProviderKind : uint32_t {
    DbProviderKind_Odbc = 0,
    DbProviderKind_SqlServer = 1,
    DbProviderKind_Jet = 2,
    DbProviderKind_MsOracle = 3,
    DbProviderKind_TTOleDb = 4,
    DbProviderKind_SybaseAse = 5,
    DbProviderKind_Sample = 6,
    DbProviderKind_Rowset = 7,
    DbProviderKind_Db2 = 8,
    DbProviderKind_Oracle = 9,
    DbProviderKind_ActiveDirectory = 10,
    DbProviderKind_Pervasive = 11,
    DbProviderKind_TDOleDb = 12,
    DbProviderKind_Unknown = 999,
};

// Database types, from the provider kind, the DBMS and the ODBC driver.
enum DbDatabaseType : uint32_t {
    DbDatabaseType_Access = 0,
    DbDatabaseType_SqlServer = 1,
    DbDatabaseType_SqlServer65 = 2,
    DbDatabaseType_DBase = 3,
    DbDatabaseType_Oracle9 = 4,
    DbDatabaseType_Oracle8 = 5,
    DbDatabaseType_Sybase12 = 6,
    DbDatabaseType_Informix = 7,
    DbDatabaseType_Db2 = 8,
    DbDatabaseType_LotusNotes = 10,
    DbDatabaseType_Sybase11 = 11,
    DbDatabaseType_Unknown = 999,
};

// One array-new wide text; empty is a buffer holding only the terminator.
class DbOwnedWideString {
public:
    DbOwnedWideString();
    explicit DbOwnedWideString(const WCHAR* text);
    DbOwnedWideString(const DbOwnedWideString& other);
    DbOwnedWideString& operator=(const DbOwnedWideString& other);
    DbOwnedWideString& operator=(const WCHAR* text);
    ~DbOwnedWideString();

    const WCHAR* c_str() const { return text_; }

private:
    static WCHAR* Copy(const WCHAR* text);
    WCHAR* text_;
};

// The value of the named property; false (and `value` cleared) when the
// collection has none or its value cannot be read. Raises nothing.
bool ReadConnectionProperty(Properties* properties, const WCHAR* name, VARIANT& value);

uint32_t DatabaseTypeFromProperties(uint32_t providerKind, const TamLib500::SWCharString& dbmsName,
                                    int32_t dbmsMajorVersion, const TamLib500::SWCharString& odbcDriverName);

// The record as a connection sees it, without opening anything: 0, or the
// code of ADO error reporting (default 11) with its records discarded.
uint32_t ResolveAdoLogonInfo(const DbAdoLogonInfo& logonInfo, const TamLib500::SWCharString& locale,
                             const TamLib500::SWCharString& startDirectory, DbAdoLogonInfo& resolved);

// The provider named in a data link file; empty when it cannot be read.
TamLib500::SWCharString getProviderFromDataLinkFile(const TamLib500::SWCharString& dataLinkFile,
                                                    const TamLib500::SWCharString& startDirectory);

// Sets the named property of the recordset's Properties: 0 when set or when
// the collection has no such property, 11 without a recordset or collection,
// else the code of HandleComException (texts to the trace only).
uint32_t setRecordsetProperty(_Recordset* recordset, const WCHAR* name, const VARIANT& value,
                              const TamLib500::SWCharString& locale);

namespace Pellibsecurity400 {
class SSOSessionManager;
}
struct FunctionCategory;
// The entries the readers below fill; catalog/catalog.h, catalog/tabledetails.h
// and query/rowseth.h declare them.
struct DbNamePair;
struct DbTableEntry;
struct DbFieldEntry;
struct DbParameterEntry;
struct DbIndexEntry;
struct DbForeignKeyEntry;

class DbServerHandle {
public:
    explicit DbServerHandle(const TamLib500::SWCharString& locale);
    ~DbServerHandle();
    DbServerHandle(const DbServerHandle&) = delete;
    DbServerHandle& operator=(const DbServerHandle&) = delete;

    // Opens the connection for the record: 0, 300 while an asynchronous open
    // is still under way, 202 or the code of ADO error reporting. `usedInfo`
    // (may be null) is filled with the logon as made; `token` is the host's
    // logon token value.
    uint32_t logon(const DbAdoLogonInfo& logonInfo, DbAdoLogonInfo* usedInfo, bool asynchronous,
                   const TamLib500::SWCharString& startDirectory, const DbValue* token, DbErrorInfo** ppErrorInfo,
                   bool singleSignOn);
    // 0 for an open connection, 300 while it is opening, 11 without one; a
    // connection left closed (an asynchronous open that failed) gives its
    // errors, by default 202.
    uint32_t checkConnectionState(DbErrorInfo** ppErrorInfo);
    TamLib500::SWCharString getServerName() const;
    // Ends the single sign-on impersonation of a query when the logon asked
    // for one; a refused revert leaves its record in `*ppErrorInfo`.
    void revertImpersonation(Pellibsecurity400::SSOSessionManager* sessionManager, DbErrorInfo** ppErrorInfo);

    // Opening results. `adoRecordset` (and `adoCommand`) must be empty; on
    // any return they may hold what was made, for the caller to keep or drop.
    // 0 opened, 300 while an asynchronous execution runs, else the code of
    // ADO error reporting (default 303) or of a parameter's conversion.
    uint32_t openRowset(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                        DbValue** parameterValues, uint32_t commandKind, bool asyncExecution, bool scrollableCursor,
                        bool useBookmarks, uint32_t maxRecords, _RecordsetPtr& adoRecordset,
                        DbErrorInfo** ppErrorInfo);
    uint32_t executeStoredProcedure(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                                    DbValue** parameterValues, bool asyncExecution, bool scrollableCursor,
                                    bool useBookmarks, uint32_t maxRecords, _RecordsetPtr& adoRecordset,
                                    _CommandPtr& adoCommand, DbErrorInfo** ppErrorInfo);

    // SQL through the query builder, with this connection's driver name,
    // profile and quote characters and the logon's locale. 11 while no query
    // builder is loaded.
    uint32_t buildCommand(const DbQueryDefinition* queryDefinition, const DbQueryOptions* queryOptions,
                          bool lineBreak, TamLib500::SWCharString& command, DbErrorInfo** ppErrorInfo);
    // A query of the one expression "expr1" over the given tables, or over the
    // system table of the database type when none are given.
    uint32_t buildExpressionQuery(const WCHAR* expression, uint32_t nTables, DbTableInfo** tables,
                                  TamLib500::SWCharString& query, DbErrorInfo** ppErrorInfo);
    // A recordset filter in the "[name] op value" form.
    uint32_t buildFilterString(const DbSelectionNode* selection, TamLib500::SWCharString& filter,
                               DbErrorInfo** ppErrorInfo);
    // The query builder makes no sort texts: always empty, and 0.
    uint32_t buildSortString(uint32_t nSortFields, DbSortField** sortFields, TamLib500::SWCharString& sort);
    uint32_t convertValueToString(const DbValue* value, uint32_t option1, uint32_t option2, bool flag,
                                  TamLib500::SWCharString& text, DbErrorInfo** ppErrorInfo);

    // The catalogue's categories (aggregates, then the others) read in the
    // logon's locale with this source's capability; categories that cannot be
    // read are skipped. Always 0.
    uint32_t getFunctionCategories(std::list<FunctionCategory>& categories, bool aggregates, bool otherCategories);
    // The additional information of type index 2: the SQL type map sorted by
    // name, for the caller to own; any other index gives 0 and null. 11 when
    // the map cannot be read, 10 when memory runs out.
    uint32_t getSqlTypeMapInfo(const WCHAR* functionName, uint32_t typeIndex, DbServerFunctionAddInfo*& info);

    // Traces an attempt to open the connection, every secret masked: at level
    // 10 after success, 1 after failure, and the connection string at 21.
    void logOpenResult(const DbAdoLogonInfo& logonInfo, const TamLib500::SWCharString& connectString,
                       bool succeeded) const;

    // The provider's literals and data-source properties; 0, 11 without a
    // connection, or the code of ADO error reporting.
    uint32_t readLiterals();
    uint32_t readDataSourceProperties();
    // Sets the connection's "Prompt" property (4: never prompt).
    uint32_t setPromptProperty(uint32_t value);

    static uint32_t getProviderKind(const TamLib500::SWCharString& providerName);
    int32_t getDbmsMajorVersion() const;
    TamLib500::SWCharString getQbDriverName() const;
    TamLib500::SWCharString getQbAccessPrefix() const;
    TamLib500::SWCharString getDatabaseTypeName() const;
    TamLib500::SWCharString getQbPrefix() const;

    // Decided on first use from the configured lists, then kept.
    bool supportsCustomFields();
    bool supportsHierarchicalRecord();
    bool supportsOpenSchema();
    bool supportMultiLevelUDT();

    bool hasCapabilityBit8() const;
    void getIdentifierQuoteChars(TamLib500::SChar_t& prefix, TamLib500::SChar_t& suffix) const;
    bool isProviderKind0DbType6() const;
    // Raises _com_error(E_POINTER) without a connection.
    bool isLawsonConnection() const;
    // 7 when the source supports SQL, plus 8 for SQL Server or Oracle 9 and later.
    uint32_t getCapabilityFlags() const;
    // A new table record owned by the caller, or null.
    DbTableInfo* getSystemSchemaNames() const;

    // Catalog, schema and table joined with the provider's separators, catalog
    // first or last as the provider places it; nothing is quoted. With
    // `emptySchemaSeparator` an empty schema after a leading catalog still
    // gets its separator.
    TamLib500::SWCharString buildQualifiedTableName(const TamLib500::SWCharString& table,
                                                    const TamLib500::SWCharString& catalog,
                                                    const TamLib500::SWCharString& schema,
                                                    bool emptySchemaSeparator = false) const;
    // Takes a qualified name apart with the query builder, which knows the
    // database's quoting: 0, 11 without the query builder, or its status.
    // `table` goes in as the default table name.
    uint32_t splitQualifiedTableName(const TamLib500::SWCharString& qualifiedName, TamLib500::SWCharString& table,
                                     TamLib500::SWCharString& catalog, TamLib500::SWCharString& schema,
                                     DbErrorInfo** ppErrorInfo) const;
    // The qualifier slots and the qualified name of a table record for a
    // listed object: none; one, the schema (or, on a source without schemas,
    // the catalog); or two, catalog and schema, where a catalog without a
    // schema keeps the schema's slot empty (and its separator in the name).
    // qualifiersFromTableInfo and splitQualifiedTableName read them back.
    TamLib500::SIArray<TamLib500::SWCharString> tableInfoQualifiers(const DbNamePair& qualifiers) const;
    TamLib500::SWCharString tableInfoQualifiedName(const TamLib500::SWCharString& table,
                                                   const DbNamePair& qualifiers) const;
    // The catalog and schema of a host table record. A record that names
    // neither is looked up as a plain name (fetchTable), so that its details
    // are those of the one table the engine would take, not of every table of
    // that name; when that finds nothing both stay empty.
    void qualifiersFromTableInfo(const DbTableInfo* tableInfo, TamLib500::SWCharString& catalog,
                                 TamLib500::SWCharString& schema);
    // The catalog and schema of a qualifier node and its parents.
    void qualifiersFromQualifierChain(const DbTableQualifiers* qualifiers, TamLib500::SWCharString& catalog,
                                      TamLib500::SWCharString& schema) const;
    // The first object of the table list with that name: 0, 230 when there is
    // none (no error record), or the list's status. A plain name (no catalog,
    // no schema) found in several schemas is the one in the schema that comes
    // first on the connection's search path (nameSearchPath), as the engine
    // itself would resolve it; where the source names no search path, the
    // first in list order.
    uint32_t fetchTable(const TamLib500::SWCharString& table, const TamLib500::SWCharString& catalog,
                        const TamLib500::SWCharString& schema, DbTableEntry& entry, DbErrorInfo** ppErrorInfo);

    // The schemas where the engine looks for a plain name, in its order: on
    // PostgreSQL current_schemas(true), the implicit schemas included; empty
    // on any other source or when it cannot be read. Read once per handle.
    const TamLib500::SIArray<TamLib500::SWCharString>& nameSearchPath();

    // Schema-rowset readers. Each appends to the caller's list, never clears
    // it, and answers 0, 11 without a connection, or the code of ADO error
    // reporting (entries appended before a failure stay).
    // Catalog and schema pairs of SCHEMATA, in rowset order.
    uint32_t fetchQualifiers(TamLib500::SIArray<DbNamePair>& qualifiers, DbErrorInfo** ppErrorInfo);
    // Catalog names of CATALOGS, in rowset order, empty ones included.
    uint32_t fetchCatalogNames(TamLib500::SIArray<TamLib500::SWCharString>& names, DbErrorInfo** ppErrorInfo);
    // TABLES, then PROCEDURES (a procedure replaces an earlier entry of the
    // same name and qualifiers); empty texts match everything; a null filter
    // lists every type without a limit.
    uint32_t fetchTableList(TamLib500::SIArray<DbTableEntry>& tables, const TamLib500::SWCharString& catalog,
                            const TamLib500::SWCharString& schema, const TamLib500::SWCharString& name,
                            const DbTableListFilter* filter, DbErrorInfo** ppErrorInfo);
    // The columns of a table, view or synonym in ordinal order (custom-field
    // providers: the fields its rows carry, by opening it). A column of a type
    // the driver cannot hold is left out.
    uint32_t fetchTableFields(std::list<DbFieldEntry>& fields, const TamLib500::SWCharString& catalog,
                              const TamLib500::SWCharString& schema, const TamLib500::SWCharString& table,
                              DbErrorInfo** ppErrorInfo);
    // The fields of every row of the opened table, each name once; an empty
    // table has none.
    uint32_t fetchFieldsFromOpenedTable(std::list<DbFieldEntry>& fields, const TamLib500::SWCharString& table,
                                        DbErrorInfo** ppErrorInfo);
    // The result columns of a stored procedure: PROCEDURE_COLUMNS, else by
    // executing it (bounded by the logon's time limit when it sets one) with
    // the host's values, its defaults or placeholders; only the second
    // attempt's errors are kept. 13 with a record saying why, without a run,
    // when a placeholder would not fit an input, and after one when the
    // server runs the routine only as a procedure.
    uint32_t fetchProcedureFields(std::list<DbFieldEntry>& fields, const DbTableInfo* tableInfo,
                                  const TamLib500::SWCharString& catalog, const TamLib500::SWCharString& schema,
                                  const TamLib500::SWCharString& name, uint32_t nParameters,
                                  DbParameterInfo** parameters, DbValue** paramInputValues,
                                  DbErrorInfo** ppErrorInfo);
    uint32_t fetchProcedureColumnsFromSchema(std::list<DbFieldEntry>& fields, const TamLib500::SWCharString& catalog,
                                             const TamLib500::SWCharString& schema,
                                             const TamLib500::SWCharString& name, DbErrorInfo** ppErrorInfo);
    uint32_t fetchProcedureColumnsByExecuting(std::list<DbFieldEntry>& fields, const DbTableInfo* tableInfo,
                                              uint32_t nParameters, DbParameterInfo** parameters,
                                              DbValue** paramInputValues, DbErrorInfo** ppErrorInfo);
    // PROCEDURE_PARAMETERS in row order, directions in ADO's numbering.
    uint32_t fetchProcedureParameters(std::list<DbParameterEntry>& parameters, const TamLib500::SWCharString& catalog,
                                      const TamLib500::SWCharString& schema, const TamLib500::SWCharString& name,
                                      DbErrorInfo** ppErrorInfo);
    // What the provider says of the markers of a command text: none for a
    // command it cannot describe, a failure when the time limit ends the
    // description (which then says nothing of the markers).
    uint32_t fetchProcedureParametersByCommand(const TamLib500::SWCharString& tableName, const WCHAR* commandText,
                                               std::list<DbParameterEntry>& parameters, DbErrorInfo** ppErrorInfo);
    // INDEXES grouped into one entry per index (rows of one index consecutive).
    uint32_t fetchTableIndexes(std::list<DbIndexEntry>& indexes, const TamLib500::SWCharString& catalog,
                               const TamLib500::SWCharString& schema, const TamLib500::SWCharString& table,
                               DbErrorInfo** ppErrorInfo);
    // FOREIGN_KEYS grouped into one entry per key; an empty side matches every
    // table. 11 without an error record when a key's first row is missing.
    uint32_t fetchForeignKeys(std::list<DbForeignKeyEntry>& keys, const TamLib500::SWCharString& pkCatalog,
                              const TamLib500::SWCharString& pkSchema, const TamLib500::SWCharString& pkTable,
                              const TamLib500::SWCharString& fkCatalog, const TamLib500::SWCharString& fkSchema,
                              const TamLib500::SWCharString& fkTable, DbErrorInfo** ppErrorInfo);
    // The base table of a synonym, asked of the server's synonym catalog; the
    // names are replaced only when one is found.
    uint32_t resolveOracleSynonym(const DbTableInfo* tableInfo, TamLib500::SWCharString& table,
                                  TamLib500::SWCharString& schema, DbErrorInfo** ppErrorInfo);
    uint32_t resolveSqlServerSynonym(const DbTableInfo* tableInfo, TamLib500::SWCharString& table,
                                     TamLib500::SWCharString& schema, TamLib500::SWCharString& catalog,
                                     DbErrorInfo** ppErrorInfo);
    // Catalog queries of structured columns. The type, assembly-qualified
    // name and maximum length of a user-defined-type column: 0, 11 without
    // a table record, qualifier array or column name, 500 when the catalog
    // has no row for the column, else the status of the query.
    uint32_t fetchUdtColumnType(const DbTableInfo* table, const TamLib500::SWCharString& columnName,
                                TamLib500::SWCharString& typeName, TamLib500::SWCharString& assemblyQualifiedName,
                                uint32_t& maxLength, DbErrorInfo** ppErrorInfo);
    // The text of an XML column's schema collection: 0, 11 without a table
    // record or column name, 500 when the column has no collection, else the
    // status of the queries.
    uint32_t fetchXmlSchemaText(const DbTableInfo* table, const TamLib500::SWCharString& columnName,
                                TamLib500::SWCharString& schemaText, DbErrorInfo** ppErrorInfo);
    // A caught failure of a schema reader as an error chain: default code 11,
    // no particular database type.
    uint32_t reportSchemaFailure(const _com_error& error, DbErrorInfo** ppErrorInfo) const;

    // The open data file's name, else a new temporary ".txt" file that the
    // caller owns.
    void getTempFileName(TamLib500::SWCharString& name, uint32_t unusedMode) const;
    void getTempDirectory(TamLib500::SWCharString& name) const;
    TamLib500::SWCharString getDataFileName() const { return dataFileName; }
    TamLib500::SWCharString getDatabaseType() const { return dataFileType; }

    uint32_t databaseTypeCode = DbDatabaseType_Unknown;
    _ConnectionPtr adoConnection;
    TamLib500::SWCharString locale;
    TamLib500::SChar_t catalogSeparator = u'.';
    TamLib500::SChar_t schemaSeparator = u'.';
    TamLib500::SWCharString likePercent;
    TamLib500::SWCharString likeUnderscore;
    TamLib500::SWCharString quotePrefix;
    TamLib500::SWCharString quoteSuffix;
    uint8_t catalogSupported = 0;
    uint8_t schemaSupported = 0;
    uint8_t catalogAtStart = 1;
    uint8_t quotedCatalogNames = 1;
    uint32_t sqlSupport = 0;
    TamLib500::SWCharString dataSourceName;
    TamLib500::SWCharString serverName;
    uint32_t maxRowFetchLimit = 0;
    uint32_t maxTimeFetchLimit = 0;
    TamLib500::SWCharString providerName;
    TamLib500::SWCharString dbmsName;
    TamLib500::SWCharString dbmsVersion;
    TamLib500::SWCharString odbcDriverName;
    TamLib500::SWCharString dataFileName;
    TamLib500::SWCharString dataFileType;
    uint32_t providerKind = DbProviderKind_Unknown;
    uint16_t supportsCustomFields_ = 0xFFFF;
    uint16_t supportsHierarchicalRecord_ = 0xFFFF;
    int16_t supportsOpenSchema_ = -1;
    // The temporary data file of a repository logon; its file is removed
    // with the handle.
    TamLib500::SFile dataFile;
    uint16_t supportMultiLevelUDT_ = 0xFFFF;
    bool nameSearchPathRead_ = false;
    TamLib500::SIArray<TamLib500::SWCharString> nameSearchPath_;
    DbOwnedWideString ssoSession;
    uint8_t SSOImpersonateEnabled = 0;
    // What the error records of the logon and of its polls must not show.
    TamLib500::SIArray<TamLib500::SWCharString> logonSecrets;
    // The logon named no provider and went to the default one: its failure
    // says so.
    uint8_t providerDefaulted = 0;

private:
    // A failure's status, after a record heading `*ppErrorInfo` that says no
    // provider was named, when none was.
    uint32_t noteDefaultProvider(uint32_t status, DbErrorInfo** ppErrorInfo) const;
    // getProviderKind(providerName), found once for each name.
    uint32_t kindOfProviderName();
    // The kind last found for a provider name (an empty name is of no kind):
    // the logon and the reads before and after Open ask for the same name.
    TamLib500::SWCharString kindProviderName_;
    uint32_t kindOfProviderName_ = DbProviderKind_Unknown;
};
