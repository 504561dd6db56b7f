#include "ado/logon/VaultryLogon.h"

#include "ado/ado.h"
#include "com/bstr.h"
#include "com/comdef.h"
#include "com/objbase.h"
#include "com/variant.h"
#include "dbcommon/dbassert.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbtypes.h"

using TamLib500::SWCharString;

namespace {

constexpr const WCHAR* REPOSITORY_SERVICE = u"Vaultry";

// Releases an interface pointer when it goes.
template <class I>
class Held {
public:
    Held() = default;
    ~Held()
    {
        if (p_) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    I** out() { return &p_; }
    I* get() const { return p_; }
    I* detach()
    {
        I* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    I* p_ = nullptr;
};

// An owned BSTR.
class Text {
public:
    explicit Text(const WCHAR* text) : bstr_(SysAllocString(text)) {}
    ~Text() { SysFreeString(bstr_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR get() const { return bstr_; }

private:
    BSTR bstr_;
};

template <class I>
HRESULT QueryAs(IUnknown* object, I** out)
{
    *out = nullptr;
    if (!object) return E_POINTER;
    return object->QueryInterface(I::interfaceId, reinterpret_cast<void**>(out));
}

// The host's session manager from the token value, else a new one set up for
// the host mode.
uint32_t ObtainSessionManager(IRepositorySessionManager** manager, const DbValue* token)
{
    if (token) {
        if (!token->hasSingleValue() || token->valueType != interfaceValue || !token->payload) {
            DB_ASSERT_FAILED("FALSE");
            return 12;
        }
        IUnknown* host = *static_cast<IUnknown* const*>(token->payload);
        if (!host || FAILED(QueryAs(host, manager)) || !*manager) {
            DB_ASSERT_FAILED("FALSE");
            return 12;
        }
        return 0;
    }
    if (FAILED(CoCreateInstance(CLSID_RepositorySessionManager, nullptr, CLSCTX_ALL,
                                IRepositorySessionManager::interfaceId, reinterpret_cast<void**>(manager))) ||
        !*manager) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    const VARIANT_BOOL interactive = GetHostMode() == DbHostMode_RepositoryService ? VARIANT_TRUE : VARIANT_FALSE;
    if (FAILED((*manager)->PutInteractive(interactive))) {
        DB_ASSERT_FAILED("FALSE");
        (*manager)->Release();
        *manager = nullptr;
        return 11;
    }
    return 0;
}

SWCharString QueryText(const SWCharString& objectId)
{
    return u"SELECT * FROM KV_VAULTOBJECTS WHERE PV_CUID = " +
           SWCharString(TamLib500::QuoteDoubling(objectId.str(), u'\'', u'\''));
}

VARIANT FirstItem()
{
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 1;
    return index;
}

}  // namespace

uint32_t GetRepositorySessionManager(IRepositorySessionManager** manager, const DbLogonInfo* logonInfo)
{
    if (!manager) return 12;
    DB_ASSERT(*manager == nullptr, "keystoneSessionManager == NULL");
    *manager = nullptr;
    return ObtainSessionManager(manager, logonInfo ? logonInfo->token : nullptr);
}

HRESULT FindRepositoryObjectFile(IRepositoryFile** file, IRepositorySessionManager* manager,
                                 const SWCharString& objectId)
{
    if (!file) return E_POINTER;
    *file = nullptr;
    if (!manager) {
        DB_ASSERT_FAILED("FALSE");
        return S_FALSE;
    }
    Held<IUnknown> current;
    Held<IRepositorySession> session;
    if (FAILED(manager->GetCurrentSession(current.out())) || !current.get() ||
        FAILED(QueryAs(current.get(), session.out())) || !session.get()) {
        DB_ASSERT_FAILED("FALSE");
        return S_FALSE;
    }
    Held<IUnknown> service;
    Held<IRepositoryQueryService> queries;
    {
        const Text server(u"");
        const Text name(REPOSITORY_SERVICE);
        if (FAILED(session.get()->GetService(server.get(), name.get(), service.out())) || !service.get() ||
            FAILED(QueryAs(service.get(), queries.out())) || !queries.get()) {
            DB_ASSERT_FAILED("FALSE");
            return S_FALSE;
        }
    }
    Held<IRepositoryObjects> objects;
    {
        const Text query(QueryText(objectId).c_str());
        const HRESULT hr = queries.get()->Query(query.get(), objects.out());
        if (FAILED(hr) || !objects.get()) {
            DB_ASSERT_FAILED("FALSE");
            return FAILED(hr) ? hr : S_FALSE;
        }
    }
    LONG count = 0;
    if (FAILED(objects.get()->GetCount(&count))) return S_FALSE;
    if (count != 1) {
        DB_ASSERT_FAILED("nCount == 1");
        DB_ASSERT_FAILED("FALSE");
        return S_FALSE;
    }
    Held<IRepositoryObject> object;
    if (FAILED(objects.get()->GetItem(FirstItem(), object.out())) || !object.get()) return S_FALSE;
    Held<IRepositoryFiles> files;
    if (FAILED(object.get()->GetFiles(files.out())) || !files.get()) return S_FALSE;
    if (FAILED(files.get()->GetCount(&count))) return S_FALSE;
    if (count != 1) {
        DB_ASSERT_FAILED("nCount == 1");
        return S_FALSE;
    }
    Held<IRepositoryFile> found;
    if (FAILED(files.get()->GetItem(FirstItem(), found.out())) || !found.get()) {
        DB_ASSERT_FAILED("FALSE");
        return S_FALSE;
    }
    *file = found.detach();
    return S_OK;
}

uint32_t CopyRepositoryFileTo(const SWCharString& path, IRepositoryFile* file)
{
    if (!file) return 11;
    if (path.isEmpty()) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    const Text localPath(path.c_str());
    if (!localPath.get()) _com_issue_error(E_OUTOFMEMORY);
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_BSTR;
    target.bstrVal = localPath.get();
    return SUCCEEDED(file->CopyTo(target)) ? 0 : 11;
}

uint32_t WriteRepositoryDataFile(const SWCharString& path, const DbLogonInfo* logonInfo, const SWCharString& objectId)
{
    Held<IRepositorySessionManager> manager;
    const uint32_t status = GetRepositorySessionManager(manager.out(), logonInfo);
    if (status != 0) return status;
    Held<IRepositoryFile> file;
    const HRESULT hr = FindRepositoryObjectFile(file.out(), manager.get(), objectId);
    if (hr != S_OK || !file.get()) return 11;
    try {
        return CopyRepositoryFileTo(path, file.get()) == 0 ? 0 : 11;
    } catch (const _com_error&) {
        return 11;
    }
}

SWCharString GetKeystoneLogonToken(const DbValue* token)
{
    Held<IRepositorySessionManager> manager;
    if (ObtainSessionManager(manager.out(), token) != 0) return SWCharString();
    Held<IUnknown> session;
    const HRESULT hr = manager.get()->GetCurrentSession(session.out());
    if (FAILED(hr) || hr == S_FALSE) {
        DB_ASSERT_FAILED("FALSE");
        return SWCharString();
    }
    BSTR text = nullptr;
    if (FAILED(manager.get()->GetLogonToken(&text))) {
        DB_ASSERT_FAILED("FALSE");
        return SWCharString();
    }
    const SWCharString result(text ? text : u"");
    SysFreeString(text);
    return result;
}
