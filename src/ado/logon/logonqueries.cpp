// Exports around a logon other than the logon itself: logging off, the raw
// connection, capability codes, data link files, the comparison of two
// logons, and freeing what logon handed out.
#include <new>

#include "com/guid.h"

#include "ado/logon/adologon.h"
#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtrace.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t DATA_LINK_FILE_KIND = 4;
constexpr uint32_t IDENTIFIER_CHARS_ALL_TYPES = 0x8000000;

enum class InfoNeed { None, Handle, Unanswered };

InfoNeed NeedOfInfoCode(uint32_t code)
{
    if ((code >= 1 && code <= 8) || (code >= 16 && code <= 18) || code == 23 || code == 36 || code == 37)
        return InfoNeed::Handle;
    if ((code >= 9 && code <= 15) || (code >= 19 && code <= 21) || (code >= 24 && code <= 26)) return InfoNeed::None;
    return InfoNeed::Unanswered;
}

uint32_t AnswerWithoutHandle(uint32_t code)
{
    if (code == 21) return IDENTIFIER_CHARS_ALL_TYPES;
    if ((code >= 19 && code <= 20) || code == 25) return 0;
    return 1;
}

uint32_t AnswerFromHandle(const DbServerHandle& handle, uint32_t code)
{
    switch (code) {
    case 16:
        return handle.getCapabilityFlags();
    case 17:
        return handle.sqlSupport != 0 ? 0xFFFFFFFFu : 0;
    case 18: {
        TamLib500::SChar_t prefix = 0;
        TamLib500::SChar_t suffix = 0;
        handle.getIdentifierQuoteChars(prefix, suffix);
        return (static_cast<uint32_t>(prefix) << 16) | suffix;
    }
    case 23:
        return handle.isProviderKind0DbType6() ? 1 : 0;
    case 36:
        return handle.isLawsonConnection() ? 1 : 0;
    case 37:
        switch (handle.databaseTypeCode) {
        case DbDatabaseType_SqlServer:
        case DbDatabaseType_Oracle9:
        case DbDatabaseType_Sybase12:
        case DbDatabaseType_Informix:
        case DbDatabaseType_Db2:
        case DbDatabaseType_Sybase11:
            return 1;
        default:
            return 0;
        }
    default:  // 1 to 8
        return handle.sqlSupport != 0 ? 1 : 0;
    }
}

// The extension as the C run time splits it: from the last dot of the last
// path component.
std::u16string_view PathExtension(std::u16string_view path)
{
    const size_t separator = path.find_last_of(u"/\\");
    const std::u16string_view name = separator == std::u16string_view::npos ? path : path.substr(separator + 1);
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

}  // namespace

VXDB_EXPORT uint32_t DbLogoffServer(DbServerHandle* handle, DbErrorInfo** /*error*/)
{
    if (!handle) return DbErr_NoError;
    try {
        const SWCharString name = handle->getDataFileName();
        const bool textFile = handle->getDatabaseType().compareNoCase(u"Text") == 0;
        SWCharString path;
        handle->getTempDirectory(path);
        delete handle;
        // Only a file of the temporary directory itself is ever removed.
        if (name.isEmpty() || path.isEmpty() || name.str().find(u'/') != std::u16string::npos) return DbErr_NoError;
        path += name;
        if (textFile) path += u".txt";
        TamLib500::SFileSys::remove(path.str());
    } catch (...) {
        // Logging off always succeeds; a file left behind is harmless.
    }
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbGetNativeConnectionPtr(DbServerHandle* handle, IUnknown** connection, DbErrorInfo** /*error*/)
{
    if (!handle) return DbErr_InvalidArgument;
    if (!connection) return DbErr_GeneralFailure;
    *connection = nullptr;
    if (handle->adoConnection) handle->adoConnection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(connection));
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFetchServerName(DbServerHandle* handle, WCHAR** name, DbErrorInfo** /*error*/)
{
    if (!handle || !name) return DbErr_InvalidArgument;
    try {
        *name = duplicateWideString(handle->getServerName().c_str());
        return *name ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
}

VXDB_EXPORT uint32_t DbFreeLogonInfo(DbLogonInfo* info)
{
    delete info;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreePropertyCollection(DbPropertyCollection* collection)
{
    delete collection;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbCanOpenDataFile(const WCHAR* path, void* /*reserved1*/, void* /*reserved2*/, uint32_t* kind)
{
    if (!kind) return DbErr_InvalidArgument;
    *kind = 0;
    if (!path || !*path) return DbErr_InvalidArgument;
    if (TamLib500::CompareNoCase(PathExtension(path), u".UDL") == 0) *kind = DATA_LINK_FILE_KIND;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbMatchLogonInfo(const DbLogonInfo* a, const DbLogonInfo* b, void* /*reserved1*/,
                                      void* /*reserved2*/, const WCHAR* locale, const DbMatchLogonOptions* options,
                                      uint16_t* matched)
{
    DB_TRACE(20, u"Begin DbMatchLogonInfo");
    if (!matched) return DbErr_InvalidArgument;
    *matched = 0;
    if (const uint32_t refused = HostRecordCheck().record(a).record(b).record(options).status(nullptr)) return refused;
    if (!a || !b || !a->logonProperties || !b->logonProperties || !options) return DbErr_InvalidArgument;
    const bool matchAuthentication = options->matchAuthenticationProps != 0;
    DB_TRACE(30, matchAuthentication ? u"matchAuthenticationProps != FALSE" : u"matchAuthenticationProps == FALSE");
    try {
        const SWCharString localeName(locale ? locale : u"");
        DbAdoLogonInfo first;
        DbAdoLogonInfo second;
        PropertiesToAdoLogonInfo(a->logonProperties, localeName, first);
        PropertiesToAdoLogonInfo(b->logonProperties, localeName, second);
        *matched = MatchAdoLogonInfo(first, second, matchAuthentication) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    DB_TRACE(30, *matched ? u"matchFound" : u"matchFound not found");
    DB_TRACE(20, u"Begin DbMatchLogonInfo");
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbGetInfo(DbServerHandle* handle, uint32_t code, uint32_t* answer, DbErrorInfo** /*error*/)
{
    const InfoNeed need = NeedOfInfoCode(code);
    if (need == InfoNeed::Unanswered) return DbErr_UnknownInfoCode;
    if (need == InfoNeed::Handle && !handle) return DbErr_InfoNeedsServerHandle;
    if (!answer) return DbErr_InvalidArgument;
    if (need == InfoNeed::None) {
        *answer = AnswerWithoutHandle(code);
        return DbErr_NoError;
    }
    try {
        *answer = AnswerFromHandle(*handle, code);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        // Code 36 without a connection, or a provider that fails to answer.
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}
