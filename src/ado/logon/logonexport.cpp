// The logon export: from the host's logon properties to an open connection
// held by a new server handle, and the polls of an asynchronous logon.
#include <memory>
#include <new>

#include "ado/logon/VaultryLogon.h"
#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/logon/adologon.h"
#include "ado/logon/credentialmgr.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtrace.h"
#include "sso/ssosession.h"
#include "tamlib/SFile.h"
#include "tamlib/SLocale.h"
#include "vxdb_shared/dbapi.h"

using Pellibsecurity400::SessionManagerException;
using Pellibsecurity400::SSOSessionManager;
using TamLib500::SFileSys;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t IMPERSONATION_FAILED_STRING = 63;
constexpr uint32_t TEMP_FILE_FAILED_STRING = 67;

// A fetch limit of the logon properties (top level only), converted from the
// value's own type; 0 when absent, not a single value, negative, too large or
// of a type that is no number.
uint32_t GetFetchLimit(const DbLogonInfo& info, const WCHAR* name)
{
    const DbValue* value = info.logonProperties->findPropertyValue(name, 1);
    if (!value || !value->hasSingleValue() || !value->payload) return 0;
    switch (value->valueType) {
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue: case int32uValue:
    case int64sValue: case int64uValue: case numberValue: case currencyValue: case decimalValue:
    case stringValue: case memoValue:
        break;
    default:
        return 0;
    }
    uint32_t limit = 0;
    return convertToInteger(value->payload, value->valueType, &limit, int32uValue) == 0 ? limit : 0;
}

uint32_t GetMaxRowFetchLimit(const DbLogonInfo& info) { return GetFetchLimit(info, u"MaxRowFetchLimit"); }
uint32_t GetMaxTimeFetchLimit(const DbLogonInfo& info) { return GetFetchLimit(info, u"MaxTimeFetchLimit"); }

// The single sign-on key, searched in sub-collections too; empty when absent.
SWCharString FindSsoKey(const DbPropertyCollection& properties)
{
    const DbValue* value = properties.findPropertyValue(u"SSOKEY", 0);
    if (!value) {
        DB_TRACE(30, u"hasn't LOGON_PROP_SSO_KEY");
        return SWCharString();
    }
    DB_TRACE(30, u"has LOGON_PROP_SSO_KEY");
    return value->getStringValue();
}

// Ends a single sign-on impersonation on every exit, unless it was reverted
// in order.
class SsoImpersonation {
public:
    SsoImpersonation(SSOSessionManager* manager, const SWCharString& session) : manager_(manager), session_(session)
    {
        manager_->impersonate(session_);
    }
    ~SsoImpersonation()
    {
        if (!manager_) return;
        try {
            manager_->revert(session_);
        } catch (...) {
            // Already on a failure path; that failure is the one reported.
        }
    }
    SsoImpersonation(const SsoImpersonation&) = delete;
    SsoImpersonation& operator=(const SsoImpersonation&) = delete;
    // Reverts now; a failure raises and is not retried.
    void revert()
    {
        SSOSessionManager* manager = manager_;
        manager_ = nullptr;
        manager->revert(session_);
    }

private:
    SSOSessionManager* manager_;
    SWCharString session_;
};

// Removes the temporary data file unless the logon keeps it.
class TemporaryDataFile {
public:
    ~TemporaryDataFile()
    {
        if (!path_.isEmpty()) SFileSys::remove(path_.str());
    }
    void track(const SWCharString& path) { path_ = path; }
    void keep() { path_.empty(); }

private:
    SWCharString path_;
};

// The repository object's data in a temporary file that becomes the record's
// data source: 0, 221 without a file, or the code of the repository logon.
uint32_t PrepareRepositoryDataFile(DbServerHandle& handle, DbAdoLogonInfo& record, const DbLogonInfo* hostInfo,
                                   TemporaryDataFile& file, DbErrorInfo** ppErrorInfo)
{
    SWCharString fileName;
    handle.getTempFileName(fileName, 0);
    if (fileName.isEmpty())
        return SetDbErrorInfo(DbErr_TempFileOpenFailed, TEMP_FILE_FAILED_STRING, handle.locale, nullptr, ppErrorInfo);
    file.track(fileName);
    const uint32_t written = WriteRepositoryDataFile(fileName, hostInfo, record.repositoryFileLocation);
    if (written != 0) return written;

    SWCharString directory;
    handle.getTempDirectory(directory);
    // Only a file inside the temporary directory is named relative to it;
    // logging off removes nothing else.
    if (!directory.isEmpty() && StartsWith(fileName, directory, true))
        handle.dataFileName = fileName.str().substr(directory.getNChars());
    else
        handle.dataFileName.empty();

    if (IsTextDatabaseType(record.jetDatabaseType.c_str())) {
        const SWCharString textName = fileName + u".txt";
        if (!SFileSys::renameFile(fileName.str(), textName.str()))
            return SetDbErrorInfo(DbErr_TempFileOpenFailed, TEMP_FILE_FAILED_STRING, handle.locale, nullptr,
                                  ppErrorInfo);
        file.track(textName);
        record.dataSource = directory;
    } else {
        record.dataSource = fileName;
    }
    handle.dataFileType = record.jetDatabaseType;
    return 0;
}

bool ImpersonatesWindowsUser(const DbAdoLogonInfo& record)
{
    return IsWindowsNT() && GetHostMode() == DbHostMode_Impersonation && record.useIntegratedSecurity &&
           !record.userID.isEmpty() && !record.password.isEmpty() && !IsCurrentWindowsUser(record.userID);
}

struct LogonCall {
    const DbLogonInfo* hostInfo;
    DbLogonInfo** usedInfoOut;
    const DbLogonOptions* options;
    SWCharString startDirectory;
    SWCharString locale;
    DbServerHandle** handle;
    DbErrorInfo** ppErrorInfo;
};

// A new logon up to the handed-back logon info: 0, 300 while an asynchronous
// open runs, or the failure's status. The handle is left to the caller.
uint32_t LogonNewHandle(const LogonCall& call, SSOSessionManager* sessionManager, const SWCharString& logonToken,
                        const DbLogonOptions& options, const DbLogonInfo& infoCopy, TemporaryDataFile& dataFile)
{
    DbAdoLogonInfo record;
    PropertiesToAdoLogonInfo(call.hostInfo->logonProperties, call.locale, record);

    auto* handle = new (std::nothrow) DbServerHandle(call.locale);
    if (!handle) return DbErr_OutOfMemory;
    *call.handle = handle;
    handle->maxRowFetchLimit = GetMaxRowFetchLimit(*call.hostInfo);
    handle->maxTimeFetchLimit = GetMaxTimeFetchLimit(*call.hostInfo);

    if (!record.repositoryFileLocation.isEmpty() && !handle->dataFile.isOpened()) {
        const uint32_t prepared = PrepareRepositoryDataFile(*handle, record, call.hostInfo, dataFile, call.ppErrorInfo);
        if (prepared != 0) return prepared;
    }

    DbAdoLogonInfo used;
    uint32_t status = 0;
    std::unique_ptr<SsoImpersonation> impersonation;
    SWCharString session;
    std::unique_ptr<CCredentialManager> credentials;  // reverts when it goes
    if (sessionManager) {
        try {
            sessionManager->openSession(logonToken, session);
            impersonation = std::make_unique<SsoImpersonation>(sessionManager, session);
        } catch (const SessionManagerException& error) {
            return SetSessionErrorInfo(error, call.locale, call.ppErrorInfo);
        }
    } else if (ImpersonatesWindowsUser(record)) {
        credentials = std::make_unique<CCredentialManager>(record.userID, record.password, call.locale);
        DbErrorInfo* switchError = nullptr;
        if (credentials->SwitchSecurityContext(&switchError)) {
            used.userID = record.userID;
            used.password = record.password;
            record.userID.empty();
            record.password.empty();
        } else {
            DB_TRACE(1, u"DbLogonServer - User impersonation failed");
            status = SetDbErrorInfo(DbErr_LogonFailed, IMPERSONATION_FAILED_STRING, call.locale, switchError,
                                    call.ppErrorInfo);
            used = record;
        }
        DbFreeErrorInfo(switchError);
    }

    if (status == 0) {
        try {
            status = handle->logon(record, &used, options.asyncExecution != 0, call.startDirectory, infoCopy.token,
                                   call.ppErrorInfo, impersonation != nullptr);
        } catch (...) {
            // Out of memory included: the revert and the handed-back info below still run.
            status = DbErr_GeneralFailure;
        }
    }

    if (impersonation) {
        handle->ssoSession = session.c_str();
        handle->SSOImpersonateEnabled = 1;
        try {
            impersonation->revert();
        } catch (const SessionManagerException& error) {
            return SetSessionErrorInfo(error, call.locale, call.ppErrorInfo);
        }
    } else if (credentials) {
        credentials->RevertSecurityContext();
        credentials.reset();
    }

    if (record.provider.isEmpty() && record.dataLinkFile.isEmpty()) used.provider.empty();
    if (!record.repositoryFileLocation.isEmpty()) used.repositoryFileLocation = record.repositoryFileLocation;

    auto* handedBack = new (std::nothrow) DbLogonInfo();
    if (!handedBack) return DbErr_OutOfMemory;
    *call.usedInfoOut = handedBack;
    if (!handedBack->logonProperties) return DbErr_OutOfMemory;
    AdoLogonInfoToProperties(used, call.locale, *handedBack->logonProperties);
    return status;
}

uint32_t LogonServer(const LogonCall& call, TemporaryDataFile& dataFile)
{
    DB_TRACE(30, u"defined SINGLE_SIGN_ON");
    const SWCharString logonToken = FindSsoKey(*call.hostInfo->logonProperties);
    SSOSessionManager* sessionManager = nullptr;
    // Without a key the single sign-on library is never asked.
    if (!logonToken.isEmpty()) {
        DB_TRACE(30, u"!logonToken_.isEmpty()");
        try {
            sessionManager = SSOSessionManager::instance();
        } catch (const SessionManagerException& error) {
            return SetSessionErrorInfo(error, call.locale, call.ppErrorInfo);
        }
    }

    const DbLogonOptions options(call.options);
    const DbLogonInfo infoCopy(call.hostInfo);

    if (*call.handle) {
        DB_ASSERT(options.asyncExecution != 0, "logonOptionsCopy.asyncExecution");
        return (*call.handle)->checkConnectionState(call.ppErrorInfo);
    }
    return LogonNewHandle(call, sessionManager, logonToken, options, infoCopy, dataFile);
}

}  // namespace

VXDB_EXPORT uint32_t DbLogonServer(const DbLogonInfo* logonInfo, DbLogonInfo** usedLogonInfo,
                                   const DbLogonOptions* options, const WCHAR* startDirectory, const WCHAR* locale,
                                   DbServerHandle** serverHandle, DbErrorInfo** ppErrorInfo)
{
    DB_TRACE(20, u"Beginning DbLogonServer ");
    if (usedLogonInfo) *usedLogonInfo = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(logonInfo).record(options).status(
            ppErrorInfo, SWCharString(locale ? locale : u"")))
        return refused;
    if (!logonInfo || !logonInfo->logonProperties || !usedLogonInfo || !serverHandle) return DbErr_InvalidArgument;

    uint32_t status = DbErr_GeneralFailure;
    TemporaryDataFile dataFile;
    try {
        const LogonCall call{logonInfo,
                             usedLogonInfo,
                             options,
                             SWCharString(startDirectory ? startDirectory : u""),
                             SWCharString(locale ? locale : u""),
                             serverHandle,
                             ppErrorInfo};
        status = LogonServer(call, dataFile);
    } catch (const std::bad_alloc&) {
        status = DbErr_OutOfMemory;
    } catch (...) {
        status = DbErr_GeneralFailure;
    }

    if (status == DbErr_StillExecuting) {
        dataFile.keep();
        return status;
    }
    if (status != DbErr_NoError) {
        // Logging off also removes a temporary data file the handle names.
        DbLogoffServer(*serverHandle, nullptr);
        *serverHandle = nullptr;
        return status;
    }
    dataFile.keep();
    try {
        // What the open connection tells; a provider that cannot say keeps the defaults.
        (*serverHandle)->readLiterals();
        (*serverHandle)->readDataSourceProperties();
    } catch (...) {
    }
    return DbErr_NoError;
}
