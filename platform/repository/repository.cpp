/*
 * Presents an installed repository backend to COM callers as a chain of small objects. A session
 * manager gives a session, the session finds a query service, a query gives a collection of
 * objects, an object gives its files and a file can be copied to disk. The objects hold
 * identifiers and a shared pointer to the backend, which does the actual lookups.
 * SetRepositoryBackend must run before a session manager is created, and a later change reaches
 * new session managers only, since existing objects pass on the backend they have.
 */
#include "repository/repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "com/bstr.h"
#include "com/objbase.h"
#include "com/unknown.h"
#include "tamlib/strconv.h"

namespace repository {
namespace {

using BackendPtr = std::shared_ptr<RepositoryBackend>;

// The backend that new session managers receive; the mutex guards the pointer, not the backend's
// own methods.
struct BackendSlot {
    std::mutex mutex;
    BackendPtr backend;
};

BackendSlot& Slot()
{
    static auto* slot = new BackendSlot;  // outlives every static destructor
    return *slot;
}

// Takes the length from the BSTR, so embedded null characters survive. A null BSTR counts as an
// empty text.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// Creates a T and gives the caller its first reference. When memory runs out *out is left as it
// was, so callers start with a null pointer and can hand that on.
template <class T, class... Args>
HRESULT Hand(T** out, Args&&... args)
{
    try {
        *out = new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// A 1-based position in a collection of `size` items.
HRESULT Position(const VARIANT& index, size_t size, size_t& at)
{
    // Wide enough for both index types. Values below 1 are refused before the cast to unsigned,
    // where a negative one would look huge. In a collection of three, index 3 gives at = 2, while
    // 0 and 4 give DISP_E_BADINDEX.
    int64_t value = 0;
    if (index.vt == VT_I4) value = index.lVal;
    else if (index.vt == VT_I2) value = index.iVal;
    else return DISP_E_TYPEMISMATCH;
    if (value < 1 || static_cast<uint64_t>(value) > size) return DISP_E_BADINDEX;
    at = static_cast<size_t>(value - 1);
    return S_OK;
}

// Creates or overwrites the file. O_NOFOLLOW refuses a symbolic link as the last part of the path,
// and a new file is readable and writable by its owner alone.
HRESULT WriteFile(const std::string& path, const std::string& content)
{
    // O_NONBLOCK: a FIFO without a reader fails instead of blocking; only a
    // regular file is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // With O_CREAT a missing file is no error, so ENOENT points to a missing directory and gets
    // its own code.
    if (fd < 0) return HRESULT_FROM_WIN32(errno == ENOENT ? 3u : 5u);
    struct stat st {};
    // Asks about the open descriptor and not the path, so the answer concerns the very file that
    // will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(5);
    }
    size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than offered: if 6 of 10 go through, the next round offers the
    // remaining 4. An interrupted call is repeated from the same place.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close stands first so that it runs after a failed write too. Its own error counts, because
    // some file systems report a failed write only then.
    ok = ::close(fd) == 0 && ok;
    return ok ? S_OK : HRESULT_FROM_WIN32(29);  // ERROR_WRITE_FAULT
}

class File final : public ComObject<IRepositoryFile> {
public:
    File(BackendPtr backend, std::u16string id) : backend_(std::move(backend)), id_(std::move(id)) {}
    HRESULT CopyTo(VARIANT path) override
    {
        if (path.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        const std::u16string target = Text(path.bstrVal);
        // A null character inside the name would end the C path early and write to a different
        // file than the one named.
        if (target.empty() || target.find(u'\0') != std::u16string::npos) return E_INVALIDARG;
        std::string content;
        // The content is read in full before the target is opened, so a failed read leaves an
        // existing file as it was.
        const HRESULT hr = backend_->readFile(id_, content);
        if (FAILED(hr)) return hr;
        return WriteFile(TamLib500::ToUtf8(target), content);
    }

private:
    BackendPtr backend_;
    std::u16string id_;
};

// A collection of identifiers, each item made as T.
template <class Interface, class ItemInterface, class T>
class Collection final : public ComObject<Interface> {
public:
    // Holds just the identifiers. Items are made on request, so asking twice for one index gives
    // two separate objects.
    Collection(BackendPtr backend, std::vector<std::u16string> ids) : backend_(std::move(backend)), ids_(std::move(ids)) {}
    HRESULT GetCount(LONG* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(ids_.size());
        return S_OK;
    }
    HRESULT GetItem(VARIANT index, ItemInterface** item) override
    {
        if (!item) return E_POINTER;
        *item = nullptr;
        size_t at = 0;
        const HRESULT hr = Position(index, ids_.size(), at);
        if (FAILED(hr)) return hr;
        T* made = nullptr;
        // On failure made is still null, and so is the item the caller receives.
        const HRESULT handed = Hand(&made, backend_, ids_[at]);
        *item = made;
        return handed;
    }

private:
    BackendPtr backend_;
    std::vector<std::u16string> ids_;
};

using Files = Collection<IRepositoryFiles, IRepositoryFile, File>;

class Object final : public ComObject<IRepositoryObject> {
public:
    Object(BackendPtr backend, std::u16string id) : backend_(std::move(backend)), id_(std::move(id)) {}
    HRESULT GetFiles(IRepositoryFiles** files) override
    {
        if (!files) return E_POINTER;
        *files = nullptr;
        std::vector<std::u16string> ids;
        const HRESULT hr = backend_->objectFiles(id_, ids);
        if (FAILED(hr)) return hr;
        Files* made = nullptr;
        const HRESULT handed = Hand(&made, backend_, std::move(ids));
        *files = made;
        return handed;
    }

private:
    BackendPtr backend_;
    std::u16string id_;
};

using Objects = Collection<IRepositoryObjects, IRepositoryObject, Object>;

class QueryService final : public ComObject<IRepositoryQueryService> {
public:
    QueryService(BackendPtr backend, std::u16string name) : backend_(std::move(backend)), name_(std::move(name)) {}
    HRESULT Query(BSTR text, IRepositoryObjects** result) override
    {
        if (!result) return E_POINTER;
        *result = nullptr;
        std::vector<std::u16string> ids;
        // The query runs under the service name given to GetService, and its text goes to the
        // backend unparsed.
        const HRESULT hr = backend_->query(name_, Text(text), ids);
        if (FAILED(hr)) return hr;
        Objects* made = nullptr;
        const HRESULT handed = Hand(&made, backend_, std::move(ids));
        *result = made;
        return handed;
    }

private:
    BackendPtr backend_;
    std::u16string name_;
};

class Session final : public ComObject<IRepositorySession> {
public:
    explicit Session(BackendPtr backend) : backend_(std::move(backend)) {}
    HRESULT GetService(BSTR server, BSTR name, IUnknown** service) override
    {
        if (!service) return E_POINTER;
        *service = nullptr;
        const HRESULT hr = backend_->findService(Text(server), Text(name));
        // A success code other than S_OK means no service here. It becomes E_FAIL so that a caller
        // testing with SUCCEEDED does not go on with a null pointer.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        QueryService* made = nullptr;
        const HRESULT handed = Hand(&made, backend_, Text(name));
        *service = static_cast<IRepositoryQueryService*>(made);
        return handed;
    }

private:
    BackendPtr backend_;
};

class SessionManager final : public ComObject<IRepositorySessionManager> {
public:
    explicit SessionManager(BackendPtr backend) : backend_(std::move(backend)) {}
    HRESULT PutInteractive(VARIANT_BOOL interactive) override
    {
        // Any non-zero value counts as true, not just -1.
        backend_->setInteractive(interactive != 0);
        return S_OK;
    }
    HRESULT GetCurrentSession(IUnknown** session) override
    {
        if (!session) return E_POINTER;
        *session = nullptr;
        std::u16string token;
        const HRESULT hr = backend_->currentSession(token);
        // The token is not used; the call tests whether there is a session. Unlike GetLogonToken,
        // this passes other success codes through with *session null, so callers must compare with
        // S_OK or check the pointer.
        if (hr != S_OK) return hr;
        Session* made = nullptr;
        const HRESULT handed = Hand(&made, backend_);
        *session = static_cast<IRepositorySession*>(made);
        return handed;
    }
    HRESULT GetLogonToken(BSTR* token) override
    {
        if (!token) return E_POINTER;
        *token = nullptr;
        std::u16string text;
        const HRESULT hr = backend_->currentSession(text);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        *token = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // The caller owns the string and frees it with SysFreeString. An empty token still gives a
        // non-null BSTR, so null means out of memory.
        return *token ? S_OK : E_OUTOFMEMORY;
    }

private:
    BackendPtr backend_;
};

// The factory registered for the class.
HRESULT CreateSessionManager(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    BackendPtr backend;
    {
        // The block limits the lock to copying the pointer. The copy keeps the backend alive even
        // if another thread replaces it right after.
        auto& slot = Slot();
        std::lock_guard lock(slot.mutex);
        backend = slot.backend;
    }
    // Without a backend the class behaves as if it were not installed.
    if (!backend) return REGDB_E_CLASSNOTREG;
    SessionManager* manager = nullptr;
    HRESULT hr = Hand(&manager, std::move(backend));
    if (FAILED(hr)) return hr;
    hr = manager->QueryInterface(riid, ppv);
    // Gives up the creating reference: the caller keeps the one from QueryInterface, or the
    // manager is freed if the interface was refused.
    manager->Release();
    return hr;
}

const bool g_registered = SUCCEEDED(RegisterComClass(CLSID_RepositorySessionManager, u"Vaultry.SessionManager.1",
                                                     u"Vaultry.SessionManager", CreateSessionManager));

}  // namespace

void SetRepositoryBackend(std::shared_ptr<RepositoryBackend> backend)
{
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // A null pointer takes the backend out of service for new session managers. The old backend
    // may be destroyed here with the lock held, so its destructor must not call back into this
    // function.
    slot.backend = std::move(backend);
}

}  // namespace repository
