/*
 * Answers questions about one ADO database connection: which provider and database it talks to,
 * how identifiers are quoted, and which optional features may be used. Names and version text are
 * first reduced to a provider kind and a database type code; the later queries branch on these two
 * stored codes rather than on the names. The methods that talk to ADO turn COM errors into a
 * return code or false, except isLawsonConnection, which lets them through. The query prefix is
 * built in layers, from access prefix and database type name. Some answers depend on members being
 * filled beforehand, such as the quote strings that readLiterals stores.
 */
#include "ado/serverh.h"

#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/provider.h"
#include "ado/secretmask.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/vtconvert.h"
#include "vxdb_shared/dbapi.h"
#include "dbcommon/resdllmgr.h"
#include "tamlib/SResString.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/product.h"

using TamLib500::SChar_t;
using TamLib500::SFileSys;
using TamLib500::SWCharString;

namespace {

// Room for "yes" and its terminating zero, the one value that supportMultiLevelUDT looks for.
constexpr DWORD MULTI_LEVEL_UDT_CHARS = 4;

bool BeginsWith(const SWCharString& name, const char16_t* literal) { return StartsWith(name, literal, false); }

// The threshold itself belongs to the newer side: with a threshold of 7, version 6 gives `below`
// and version 7 gives `from`. An unknown version of 0 therefore counts as the older database.
uint32_t ByVersion(int32_t version, int32_t threshold, uint32_t below, uint32_t from)
{
    return version < threshold ? below : from;
}

}  // namespace

// ---- DbOwnedWideString ---------------------------------------------------------

WCHAR* DbOwnedWideString::Copy(const WCHAR* text)
{
    // A null text is copied as an empty string, so text_ points to a terminated buffer after each
    // constructor and assignment, and the destructor has one array to delete.
    const size_t length = text ? TamLib500::WideLength(text) : 0;
    auto* copy = new WCHAR[length + 1];
    for (size_t i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

DbOwnedWideString::DbOwnedWideString() : text_(Copy(nullptr)) {}
DbOwnedWideString::DbOwnedWideString(const WCHAR* text) : text_(Copy(text)) {}
DbOwnedWideString::DbOwnedWideString(const DbOwnedWideString& other) : text_(Copy(other.text_)) {}
DbOwnedWideString::~DbOwnedWideString() { delete[] text_; }

DbOwnedWideString& DbOwnedWideString::operator=(const DbOwnedWideString& other)
{
    // The buffers differ unless an object is assigned to itself, since each object owns its own
    // copy; the work is left to the pointer overload.
    if (other.text_ != text_) *this = other.text_;
    return *this;
}

DbOwnedWideString& DbOwnedWideString::operator=(const WCHAR* text)
{
    if (text == text_) return *this;
    // The copy is made before the old buffer is deleted. If the allocation throws, the old text
    // stays intact, and a `text` that points into the middle of the old buffer, which the test
    // above does not catch, is still readable while it is copied.
    WCHAR* copy = Copy(text);
    delete[] text_;
    text_ = copy;
    return *this;
}

// ---- kinds and types -----------------------------------------------------------

uint32_t DbServerHandle::getProviderKind(const SWCharString& name)
{
    if (name.isEmpty()) return DbProviderKind_Unknown;
    if (IsOdbcProvider(name)) return DbProviderKind_Odbc;
    if (BeginsWith(name, u"SQLOLEDB") || BeginsWith(name, u"SQLNCLI")) return DbProviderKind_SqlServer;
    if (IsJetProvider(name) || IsAceProvider(name)) return DbProviderKind_Jet;
    if (IsSampleProvider(name)) return DbProviderKind_Sample;
    if (BeginsWith(name, u"MSDAORA")) return DbProviderKind_MsOracle;
    if (BeginsWith(name, u"TTOleDB")) return DbProviderKind_TTOleDb;
    if (BeginsWith(name, u"Sybase.ASE")) return DbProviderKind_SybaseAse;
    if (IsRowsetProvider(name)) return DbProviderKind_Rowset;
    if (BeginsWith(name, u"IBMDADB2")) return DbProviderKind_Db2;
    if (BeginsWith(name, u"OraOLEDB")) return DbProviderKind_Oracle;
    if (BeginsWith(name, u"ADsDSOObject")) return DbProviderKind_ActiveDirectory;
    if (BeginsWith(name, u"Pervasive")) return DbProviderKind_Pervasive;
    if (BeginsWith(name, u"TDOLEDB")) return DbProviderKind_TDOleDb;
    return DbProviderKind_Unknown;
}

// Decides in three stages: the provider kind where it implies the database, then the start of the
// DBMS name, and last, for ODBC alone, the driver name. A SQL Server provider with version 8 gives
// SqlServer, and with version 6 SqlServer65, without a look at dbmsName.
uint32_t DatabaseTypeFromProperties(uint32_t kind, const SWCharString& dbmsName, int32_t version,
                                    const SWCharString& odbcDriverName)
{
    switch (kind) {
    case DbProviderKind_SqlServer:
        return ByVersion(version, 7, DbDatabaseType_SqlServer65, DbDatabaseType_SqlServer);
    case DbProviderKind_MsOracle:
    case DbProviderKind_Oracle:
        return ByVersion(version, 9, DbDatabaseType_Oracle8, DbDatabaseType_Oracle9);
    case DbProviderKind_SybaseAse:
        return ByVersion(version, 12, DbDatabaseType_Sybase11, DbDatabaseType_Sybase12);
    case DbProviderKind_Db2:
        return DbDatabaseType_Db2;
    default:
        break;
    }
    // Reached by kinds that can front several databases, such as ODBC or Jet. An ODBC connection
    // that reports "Oracle" and version 8 becomes Oracle8 here, and its driver name is not
    // consulted.
    if (BeginsWith(dbmsName, u"Orac")) return ByVersion(version, 9, DbDatabaseType_Oracle8, DbDatabaseType_Oracle9);
    if (BeginsWith(dbmsName, u"Microsoft SQL Server"))
        return ByVersion(version, 7, DbDatabaseType_SqlServer65, DbDatabaseType_SqlServer);
    if (BeginsWith(dbmsName, u"Sybase")) return ByVersion(version, 12, DbDatabaseType_Sybase11, DbDatabaseType_Sybase12);
    if (BeginsWith(dbmsName, u"Informix")) return DbDatabaseType_Informix;
    if (BeginsWith(dbmsName, u"DB2")) return DbDatabaseType_Db2;
    if (BeginsWith(dbmsName, u"Access")) return DbDatabaseType_Access;
    if (BeginsWith(dbmsName, u"DBASE")) return DbDatabaseType_DBase;
    // The resource lists below are searched by ODBC driver name, so other kinds stop here. A
    // driver that stands in more than one list takes the type of the first list tested.
    if (kind != DbProviderKind_Odbc || odbcDriverName.isEmpty()) return DbDatabaseType_Unknown;
    if (IsProviderInResourceList(odbcDriverName, 20))
        return ByVersion(version, 12, DbDatabaseType_Sybase11, DbDatabaseType_Sybase12);
    if (IsProviderInResourceList(odbcDriverName, 14))
        return ByVersion(version, 9, DbDatabaseType_Oracle8, DbDatabaseType_Oracle9);
    if (IsProviderInResourceList(odbcDriverName, 19)) return DbDatabaseType_Informix;
    if (IsProviderInResourceList(odbcDriverName, 18)) return DbDatabaseType_Db2;
    if (IsProviderInResourceList(odbcDriverName, 16))
        return ByVersion(version, 7, DbDatabaseType_SqlServer65, DbDatabaseType_SqlServer);
    if (IsProviderInResourceList(odbcDriverName, 54)) return DbDatabaseType_LotusNotes;
    return DbDatabaseType_Unknown;
}

// ---- the handle ----------------------------------------------------------------

DbServerHandle::DbServerHandle(const SWCharString& localeName) : locale(localeName) {}

DbServerHandle::~DbServerHandle()
{
    // A data file that is still open belongs to the handle and is deleted with it. Its name is
    // taken while the file is open, and the file is closed before the removal because Windows
    // normally refuses to delete an open file.
    if (dataFile.isOpened()) {
        const SWCharString owned = dataFile.getFilename();
        dataFile.close();
        SFileSys::remove(owned.str());
    }
}

void DbServerHandle::logOpenResult(const DbAdoLogonInfo& info, const SWCharString& connectString, bool succeeded) const
{
    // A failed open is logged at level 1 and a successful one at level 10, so failures show up at
    // a much lower logging setting.
    const int32_t level = succeeded ? 10 : 1;
    if (!IsLoggingLevelEnabled(level)) return;
    // uint8_t is a character type in C++; widening it to unsigned makes the flag a plain number
    // for the formatting.
    const auto flag = [](uint8_t value) { return (TamLib500::SResString(u"%1") << unsigned{value}).str(); };
    const SWCharString first = SWCharString(u"adoConnection->Open ") + (succeeded ? u"succeeded" : u"failed") +
                               u": dataLinkFile=" + EscapeTraceText(info.dataLinkFile) +
                               u",provider=" + EscapeTraceText(info.provider) +
                               u",dataSource=" + EscapeTraceText(info.dataSource) +
                               u",userID=" + EscapeTraceText(info.userID) +
                               u",password=" + makeAsteriskString(info.password);
    RuntimeInfoToLogfile(__FILE__, __LINE__, first.c_str(), level);
    const SWCharString second = u"initialCatalog=" + EscapeTraceText(info.initialCatalog) +
                                u",jetSystemDatabase=" + EscapeTraceText(info.jetSystemDatabase) +
                                u",jetDatabaseType=" + EscapeTraceText(info.jetDatabaseType) +
                                u",jetDatabasePassword=" + makeAsteriskString(info.jetDatabasePassword) +
                                u",useIntegratedSecurity=" + flag(info.useIntegratedSecurity) +
                                u",includeInitialCatalogProp=" + flag(info.includeInitialCatalogProp) +
                                u",includeSecurityProps=" + flag(info.includeSecurityProps) +
                                u",includeJetSecurityProps=" + flag(info.includeJetSecurityProps);
    RuntimeInfoToLogfile(__FILE__, __LINE__, second.c_str(), level);
    // The whole connection string needs the higher level 21 on top of the level tested above. It
    // is masked before it is escaped, so that the masking reads the original quotes, braces and
    // semicolons.
    if (IsLoggingLevelEnabled(21))
        DB_TRACE(21, EscapeTraceText(maskConnectionStringPasswords(connectString)).c_str());
}

// Gives false for a missing collection, a missing property and a COM error alike, and `value` is
// then empty. The caller must pass an initialised VARIANT, because it is cleared first, and has to
// clear the result afterwards.
bool ReadConnectionProperty(Properties* properties, const WCHAR* name, VARIANT& value)
{
    VariantClear(&value);
    if (!properties) return false;
    try {
        PropertyPtr property = properties->GetItem(_variant_t(name));
        if (!property) return false;
        _variant_t read = property->GetValue();
        // Detach hands the contents over without a copy; otherwise the destructor of `read` would
        // free a string or object that `value` still refers to.
        value = read.Detach();
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

// Walks the provider's literal rows and stores the six that the handle uses. A literal that the
// provider does not list leaves its member as it was, and an error halfway through keeps the
// values already stored. Returns 0, 11 without a connection, or the code made from the COM error.
uint32_t DbServerHandle::readLiterals()
{
    if (!adoConnection) return 11;
    try {
        _RecordsetPtr literals = adoConnection->OpenSchema(adSchemaDBInfoLiterals, g_vtMissing, g_vtMissing);
        FieldsPtr fields = literals->GetFields();
        // The two field objects are fetched once and reused, since an ADO field shows the value of
        // the recordset's current row after each MoveNext.
        FieldPtr nameField = fields->GetItem(_variant_t(int32_t{0}));
        FieldPtr valueField = fields->GetItem(_variant_t(int32_t{1}));
        // The columns are read by position, so these checks confirm their names. The outer test
        // spares the two GetName calls when asserts are off.
        if (g_assertsEnabled.load()) {
            DB_ASSERT(SWCharString(static_cast<const WCHAR*>(nameField->GetName())).compare(u"LiteralName") == 0,
                      "literalNameField->Name.operator == (L\"LiteralName\")");
            DB_ASSERT(SWCharString(static_cast<const WCHAR*>(valueField->GetName())).compare(u"LiteralValue") == 0,
                      "literalValueField->Name.operator == (L\"LiteralValue\")");
        }
        // The literals the driver keeps; the others' values are not read.
        enum Kept { CatalogSeparator, SchemaSeparator, LikePercent, LikeUnderscore, Quote, QuoteSuffix, None };
        // The order must match the enumerators of Kept, because the index of a matching name is
        // used as the enumerator. None is both the number of names and the mark for no match.
        static constexpr const char16_t* KEPT_NAMES[] = {u"CATALOG_SEPARATOR", u"SCHEMA_SEPARATOR", u"LIKE_PERCENT",
                                                         u"LIKE_UNDERSCORE", u"QUOTE", u"QUOTE_SUFFIX"};
        while (!literals->GetEOF()) {
            const SWCharString name = VariantToString(nameField->GetValue());
            int kept = None;
            for (int i = 0; i < None && kept == None; ++i)
                if (TamLib500::EqualsNoCase(name.str(), KEPT_NAMES[i])) kept = i;
            if (kept != None) {
                const SWCharString value = VariantToString(valueField->GetValue());
                switch (kept) {
                // Separators are single characters: just the first one of the value is kept, and
                // an empty value becomes a dot.
                case CatalogSeparator: catalogSeparator = value.isEmpty() ? u'.' : value.getAt(0); break;
                case SchemaSeparator: schemaSeparator = value.isEmpty() ? u'.' : value.getAt(0); break;
                case LikePercent: likePercent = value; break;
                case LikeUnderscore: likeUnderscore = value; break;
                case Quote: quotePrefix = value; break;
                // This is QuoteSuffix; None cannot get here because of the test around the switch.
                default: quoteSuffix = value; break;
                }
            }
            literals->MoveNext();
        }
        return 0;
    } catch (const _com_error& error) {
        // Only the code is passed on to the caller, so the error record that SetErrorFromAdo may
        // hand out has to be freed here.
        DbErrorInfo* discarded = nullptr;
        const uint32_t code = SetErrorFromAdo(error, adoConnection, &discarded, locale, 11, 999);
        DbFreeErrorInfo(discarded);
        return code;
    }
}

// Returns 11 when there is no connection or no property collection. A null "Prompt" property
// counts as success with nothing set, whereas a COM error from the lookup or from the assignment
// returns the code made from it.
uint32_t DbServerHandle::setPromptProperty(uint32_t value)
{
    if (!adoConnection) return 11;
    try {
        PropertiesPtr properties = adoConnection->GetProperties();
        if (!properties) return 11;
        PropertyPtr prompt = properties->GetItem(_variant_t(u"Prompt"));
        if (!prompt) return 0;
        prompt->PutValue(_variant_t(static_cast<int32_t>(value)));
        return 0;
    } catch (const _com_error& error) {
        DbErrorInfo* discarded = nullptr;
        const uint32_t code = SetErrorFromAdo(error, adoConnection, &discarded, locale, 11, 999);
        DbFreeErrorInfo(discarded);
        return code;
    }
}

// Takes the number before the first dot: "10.50.1600" gives 10. Text that does not begin with a
// number gives 0, which DatabaseTypeFromProperties ranks below each of its version thresholds.
int32_t DbServerHandle::getDbmsMajorVersion() const
{
    SWCharString major;
    SWCharString rest;
    SplitAtChar(dbmsVersion, u'.', major, rest, true);
    // A value that does not fit 32 bits is no version (0).
    const std::optional<int64_t> value = ReadLeadingInteger(major.str());
    // The range is tested on the 64-bit value, before the narrowing, so an oversized number cannot
    // wrap into a plausible version.
    return value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int32_t>(*value) : 0;
}

SWCharString DbServerHandle::getQbDriverName() const
{
    if (providerKind == DbProviderKind_Odbc && !odbcDriverName.isEmpty()) return odbcDriverName;
    if (providerKind == DbProviderKind_Pervasive) return u"W3ODBCKV";
    // Any provider name that contains SQLNCLI is reported under one fixed name, so "SQLNCLI11.1"
    // also gives "SQLNCLI.1".
    if (providerName.find(u"SQLNCLI") != SWCharString::npos) return u"SQLNCLI.1";
    return providerName;
}

// The Microsoft Oracle provider shares the ODBC prefix although it is a kind of its own. Neither
// result is empty, which getQbPrefix asserts.
SWCharString DbServerHandle::getQbAccessPrefix() const
{
    return providerKind == DbProviderKind_Odbc || providerKind == DbProviderKind_MsOracle ? u"ODBC3" : u"Native";
}

SWCharString DbServerHandle::getDatabaseTypeName() const
{
    // The Jet kind is tested before the type code, so a database reached through Jet is named
    // Access whatever code is stored.
    if (providerKind == DbProviderKind_Jet) return u"Access";
    switch (databaseTypeCode) {
    case DbDatabaseType_Access:
    case DbDatabaseType_DBase:
        return u"Access";
    case DbDatabaseType_SqlServer:
        return u"SQLServer";
    case DbDatabaseType_SqlServer65:
        return u"SQLServer65";
    // The returned names do not follow the enumerators: Oracle from version 9 on is "Oracle10" and
    // older versions are "Oracle", while Sybase from 12 on is plain "Sybase". getQbPrefix builds
    // its result from these exact spellings.
    case DbDatabaseType_Oracle9:
        return u"Oracle10";
    case DbDatabaseType_Oracle8:
        return u"Oracle";
    case DbDatabaseType_Sybase12:
        return u"Sybase";
    case DbDatabaseType_Informix:
        return u"Informix";
    case DbDatabaseType_Db2:
        return u"DB2";
    case DbDatabaseType_LotusNotes:
        return u"LotusNotes";
    case DbDatabaseType_Sybase11:
        return u"Sybase11";
    default:
        return SWCharString();
    }
}

// Joins access prefix and type name: ODBC with SQL Server gives "ODBC3SQLServer", and the Oracle
// OLE DB provider with version 10 gives "NativeOracle10". Without a type name, one of two defaults
// is returned instead.
SWCharString DbServerHandle::getQbPrefix() const
{
    const SWCharString prefix = getQbAccessPrefix();
    DB_ASSERT(!prefix.isEmpty(), "!qbPrefix.isEmpty ()");
    const SWCharString typeName = getDatabaseTypeName();
    if (!typeName.isEmpty()) return prefix + typeName;
    // Pervasive and TDOLEDB get the ODBC default here, although getQbAccessPrefix puts them under
    // "Native".
    if (providerKind == DbProviderKind_Odbc || providerKind == DbProviderKind_Pervasive ||
        providerKind == DbProviderKind_TDOleDb)
        return u"ODBC3Default";
    return u"ADODefault";
}

bool DbServerHandle::supportsCustomFields()
{
    return DecideProviderSwitch(supportsCustomFields_, 0, providerName, u"OLEDBDriversSupportingCustomFields", 58);
}

bool DbServerHandle::supportsHierarchicalRecord()
{
    return DecideProviderSwitch(supportsHierarchicalRecord_, 0, providerName, u"OLEDBDriversSupportingHierarchicalRecord", 59);
}

// The list named here holds the providers that lack the feature, the reverse of the two lists
// above, and the second argument is 1 instead of 0.
bool DbServerHandle::supportsOpenSchema()
{
    return DecideProviderSwitch(supportsOpenSchema_, 1, providerName, u"OLEDBDriversNotSupportingOpenSchema", 65);
}

bool DbServerHandle::supportMultiLevelUDT()
{
    // 0xFFFF marks the switch as undecided. The registry is read on the first call and the answer
    // kept, so a later change of the setting does not reach this handle.
    if (supportMultiLevelUDT_ == 0xFFFF) {
        // Set before the read, so that a missing value or any text other than "yes" leaves the
        // feature off.
        supportMultiLevelUDT_ = 0;
        WCHAR value[MULTI_LEVEL_UDT_CHARS] = {};
        if (ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database\\ado", u"supportMultiLevelUDT", value,
                                             MULTI_LEVEL_UDT_CHARS) &&
            SWCharString(value).compareNoCase(u"yes") == 0)
            supportMultiLevelUDT_ = 1;
    }
    return supportMultiLevelUDT_ == 1;
}

bool DbServerHandle::hasCapabilityBit8() const { return (sqlSupport & 0x100) != 0; }

// Gives the first character of each quote string, with 0 for none. Without a prefix the suffix is
// not looked at, and a prefix without a suffix leaves `suffix` at 0, so callers must test both.
void DbServerHandle::getIdentifierQuoteChars(SChar_t& prefix, SChar_t& suffix) const
{
    prefix = 0;
    suffix = 0;
    if (quotePrefix.isEmpty()) return;
    prefix = quotePrefix.getAt(0);
    if (!quoteSuffix.isEmpty()) suffix = quoteSuffix.getAt(0);
}

// True for Sybase from version 12 on when reached through ODBC; an older Sybase, or one behind its
// own OLE DB provider, gives false.
bool DbServerHandle::isProviderKind0DbType6() const
{
    return providerKind == DbProviderKind_Odbc && databaseTypeCode == DbDatabaseType_Sybase12;
}

bool DbServerHandle::isLawsonConnection() const
{
    // Throws a _com_error without a connection, where readLiterals and setPromptProperty return
    // 11; callers must be ready to catch it.
    if (!adoConnection) _com_issue_error(E_POINTER);
    return IsLawsonProvider(SWCharString(static_cast<const WCHAR*>(adoConnection->GetProvider())));
}

uint32_t DbServerHandle::getCapabilityFlags() const
{
    // The value is compared as a signed number, so one with its top bit set counts as negative and
    // adds nothing. A sqlSupport of 0x100 gives 7, or 15 with a SQL Server provider; a sqlSupport
    // of 0 with that provider gives 8.
    uint32_t flags = static_cast<int32_t>(sqlSupport) >= 1 ? 7 : 0;
    if (providerKind == DbProviderKind_SqlServer || databaseTypeCode == DbDatabaseType_Oracle9) flags |= 8;
    return flags;
}

// Describes the system table that stands for the schema names: "SYSIBM.SYSDBAUTH" with one
// qualifier for DB2, plain "sysusers" with none for Informix. The caller owns the record. Null
// means either a database type without such an entry, Oracle8 included, or a failed allocation.
DbTableInfo* DbServerHandle::getSystemSchemaNames() const
{
    const WCHAR* table = nullptr;
    const WCHAR* qualifier = nullptr;
    switch (databaseTypeCode) {
    case DbDatabaseType_Oracle9:
        table = u"ALL_USERS";
        qualifier = u"SYS";
        break;
    case DbDatabaseType_Informix:
        table = u"sysusers";
        break;
    case DbDatabaseType_Db2:
        table = u"SYSDBAUTH";
        qualifier = u"SYSIBM";
        break;
    default:
        return nullptr;
    }
    auto* info = new (std::nothrow) DbTableInfo();
    if (!info) return nullptr;
    info->tableType = 1;
    info->name = duplicateWideString(table);
    info->alias = duplicateWideString(table);
    const SWCharString qualified = qualifier ? SWCharString(qualifier) + u"." + table : SWCharString(table);
    info->qualifiedName = duplicateWideString(qualified.c_str());
    if (qualifier) {
        info->qualifiers = new (std::nothrow) WCHAR*[1];
        if (!info->qualifiers) {
            delete info;
            return nullptr;
        }
        // The slot is uninitialised until this line, so the count is raised only after it has been
        // filled.
        info->qualifiers[0] = duplicateWideString(qualifier);
        info->nQualifiers = 1;
    }
    // One test covers all the string copies made above. The qualifier is checked first because
    // without one there is no array to read from.
    if (!info->name || !info->alias || !info->qualifiedName || (qualifier && !info->qualifiers[0])) {
        delete info;
        return nullptr;
    }
    return info;
}

void DbServerHandle::getTempFileName(SWCharString& name, uint32_t /*unusedMode*/) const
{
    // An open data file lends its own name, and that file is removed with the handle. Otherwise a
    // temporary name ending in .txt is requested and not remembered, so the destructor does not
    // delete a file that the caller creates under it.
    name = dataFile.isOpened() ? dataFile.getFilename() : SFileSys::getTempFilename(u"", u".txt");
}

void DbServerHandle::getTempDirectory(SWCharString& name) const { name = SFileSys::getTempDirname(); }
