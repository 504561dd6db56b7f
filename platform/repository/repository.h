// The repository client: a session manager, its current session and logon
// token, the session's services, a query service giving a result collection
// of repository objects, each object's files, and copying a file to a local
// path. The objects stand on a backend that the host (or a test) installs;
// without one the session manager cannot be created (REGDB_E_CLASSNOTREG,
// as when the client is not installed).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/comtypes.h"
#include "com/hresult.h"

struct IRepositoryFile : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x6B1BB062, 0x6D8B, 0x4F93, {0xAE, 0x2A, 0x13, 0xE8, 0x0A, 0xB2, 0x3C, 0x99}};
    // Writes the file's data to the local path (a VT_BSTR), replacing what the
    // path held; a symbolic link there is refused.
    virtual HRESULT CopyTo(VARIANT path) = 0;
};

struct IRepositoryFiles : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x220B43A4, 0xD13A, 0x4420, {0x89, 0x68, 0x37, 0x2E, 0x77, 0x21, 0xAE, 0x54}};
    virtual HRESULT GetCount(LONG* count) = 0;
    // A 1-based integer index (VT_I2 or VT_I4).
    virtual HRESULT GetItem(VARIANT index, IRepositoryFile** file) = 0;
};

struct IRepositoryObject : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x8AC47565, 0x71FC, 0x44BD, {0xAA, 0xD6, 0x26, 0x02, 0x6D, 0xEF, 0x12, 0x0F}};
    virtual HRESULT GetFiles(IRepositoryFiles** files) = 0;
};

struct IRepositoryObjects : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x5FC3F9E2, 0xD9BA, 0x4342, {0xB5, 0x92, 0x1C, 0xC7, 0x96, 0x52, 0x32, 0xCE}};
    virtual HRESULT GetCount(LONG* count) = 0;
    // A 1-based integer index (VT_I2 or VT_I4).
    virtual HRESULT GetItem(VARIANT index, IRepositoryObject** object) = 0;
};

struct IRepositoryQueryService : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x6CBD27A7, 0x89E5, 0x47B6, {0x89, 0xBD, 0x67, 0x62, 0xA2, 0x0E, 0xF0, 0x94}};
    // Runs a query in the repository's query language.
    virtual HRESULT Query(BSTR text, IRepositoryObjects** result) = 0;
};

struct IRepositorySession : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0xF3335D06, 0x7DC2, 0x42B0, {0xAA, 0x33, 0x98, 0x0F, 0xD6, 0xA7, 0x8F, 0x00}};
    // A service by server (empty: the session's own) and service name;
    // E_FAIL when the session offers none of that name.
    virtual HRESULT GetService(BSTR server, BSTR name, IUnknown** service) = 0;
};

struct IRepositorySessionManager : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0xB8B0AB27, 0x0BE1, 0x4F5B, {0x98, 0x12, 0x1A, 0xC3, 0x62, 0x80, 0xAB, 0xD3}};
    // Whether the client may ask the user (a logon window) when it needs to.
    virtual HRESULT PutInteractive(VARIANT_BOOL interactive) = 0;
    // S_FALSE and null when no one is logged on.
    virtual HRESULT GetCurrentSession(IUnknown** session) = 0;
    // The current session's logon token; E_FAIL when there is no session.
    virtual HRESULT GetLogonToken(BSTR* token) = 0;
};

inline constexpr CLSID CLSID_RepositorySessionManager{
    0x7E20588F, 0x2E3F, 0x4E5B, {0xBB, 0xAE, 0x06, 0x8A, 0xD1, 0xE2, 0x4F, 0xA8}};

namespace repository {

// What the client objects ask of the repository. Failures are HRESULTs, which
// the objects hand on.
class RepositoryBackend {
public:
    virtual ~RepositoryBackend() = default;
    virtual void setInteractive(bool interactive) = 0;
    // S_OK with the logged-on session's token; S_FALSE when there is none.
    virtual HRESULT currentSession(std::u16string& logonToken) = 0;
    // S_OK when the current session offers a query service of that name.
    virtual HRESULT findService(std::u16string_view server, std::u16string_view name) = 0;
    // The identifiers of the objects that the query selects.
    virtual HRESULT query(std::u16string_view service, std::u16string_view text,
                          std::vector<std::u16string>& objects) = 0;
    // The identifiers of the files attached to an object.
    virtual HRESULT objectFiles(std::u16string_view object, std::vector<std::u16string>& files) = 0;
    virtual HRESULT readFile(std::u16string_view file, std::string& content) = 0;
};

// Null removes the backend; objects already made keep theirs.
void SetRepositoryBackend(std::shared_ptr<RepositoryBackend> backend);

}  // namespace repository
