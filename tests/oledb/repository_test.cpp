// The repository client over a test backend, walked as a repository logon
// walks it: manager, session, service, query, object, file, copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/comdef.h"
#include "com/objbase.h"
#include "com_ptr.h"
#include "repository/repository.h"
#include "support/fakerepository.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"

namespace {

using oledbtest::Out;
using oledbtest::Ptr;

// Collection positions are counted from 1 and passed as VT_I4. Index(1) names the first item,
// while Index(0), or Index(3) on a collection of two, gives DISP_E_BADINDEX.
VARIANT Index(int32_t i)
{
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

// Copies through a VT_BSTR path, as a repository logon does.
HRESULT CopyTo(IRepositoryFile* file, const std::string& path)
{
    // target owns the string and where merely borrows its pointer. So target has to outlive the
    // CopyTo call, and where must not be passed to VariantClear, which would free the string a
    // second time.
    _bstr_t target(TamLib500::FromUtf8(path).c_str());
    VARIANT where{};
    where.vt = VT_BSTR;
    where.bstrVal = target.GetBSTR();
    return file->CopyTo(where);
}

// Gives each test its own fake backend and a session manager created on top of it. The fake's maps
// form a chain that the client walks step by step: query text to object ids, object id to file
// ids, file id to bytes. For example, q1 leads to obj-1, then file-1, then its 13 bytes.
class RepositoryClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<vxtest::FakeRepository>();
        backend->queries[u"q1"] = {u"obj-1"};
        backend->queries[u"two"] = {u"obj-1", u"obj-2"};
        backend->files[u"obj-1"] = {u"file-1"};
        // file-2 and file-3 are listed but get no entry in contents. Copying file-3 is how a later
        // test reaches E_ACCESSDENIED.
        backend->files[u"obj-2"] = {u"file-2", u"file-3"};
        // The length is given because the text holds a null character, at which a plain literal
        // conversion would stop. It adds up as 4 + 4 + 1 + 4 = 13 bytes.
        backend->contents[u"file-1"] = std::string("a,b\n1,2\n\0tail", 13);
        // The backend must be set before the manager is created, since without one
        // CoCreateInstance answers REGDB_E_CLASSNOTREG.
        repository::SetRepositoryBackend(backend);
        ASSERT_EQ(CoCreateInstance(CLSID_RepositorySessionManager, nullptr, CLSCTX_ALL,
                                   IRepositorySessionManager::interfaceId, Out(manager)),
                  S_OK);
    }
    // The backend is set through a free function and not per manager, so it is cleared here to
    // keep one test's data from reaching the next.
    void TearDown() override { repository::SetRepositoryBackend(nullptr); }

    // Walks from the manager through the session to the Vaultry service. The session and the
    // service both arrive as IUnknown and need a QueryInterface to the typed interface. The checks
    // are EXPECT because the gtest ASSERT macros cannot be used in a function that returns a
    // value, so a failed step is recorded but does not stop the walk.
    Ptr<IRepositoryQueryService> service()
    {
        Ptr<IUnknown> sessionUnknown;
        EXPECT_EQ(manager->GetCurrentSession(&sessionUnknown), S_OK);
        Ptr<IRepositorySession> session;
        EXPECT_EQ(sessionUnknown->QueryInterface(IRepositorySession::interfaceId, Out(session)), S_OK);
        _bstr_t server(u"");
        _bstr_t name(u"Vaultry");
        Ptr<IUnknown> serviceUnknown;
        EXPECT_EQ(session->GetService(server.GetBSTR(), name.GetBSTR(), &serviceUnknown), S_OK);
        Ptr<IRepositoryQueryService> query;
        EXPECT_EQ(serviceUnknown->QueryInterface(IRepositoryQueryService::interfaceId, Out(query)), S_OK);
        return query;
    }

    std::shared_ptr<vxtest::FakeRepository> backend;
    Ptr<IRepositorySessionManager> manager;
    vxtest::ScratchDir dir;
};

// A plain TEST, because the fixture's SetUp would install a backend and require the creation to
// succeed.
TEST(RepositoryClientWithoutBackend, SessionManagerCannotBeCreated)
{
    repository::SetRepositoryBackend(nullptr);
    // Starting from a non-null value shows that the failing call itself clears the pointer. The
    // value is never dereferenced.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_RepositorySessionManager, nullptr, CLSCTX_ALL,
                               IRepositorySessionManager::interfaceId, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RepositoryClient, CopiesTheOneFileOfTheOneObject)
{
    EXPECT_EQ(manager->PutInteractive(-1), S_OK);
    EXPECT_EQ(manager->PutInteractive(0), S_OK);
    // The backend sees booleans in call order: -1 arrives as true and 0 as false.
    EXPECT_EQ(backend->interactive, (std::vector<bool>{true, false}));
    BSTR token = nullptr;
    ASSERT_EQ(manager->GetLogonToken(&token), S_OK);
    EXPECT_EQ(std::u16string(token), u"token-1");
    // The token is handed over to the caller, who frees it.
    SysFreeString(token);

    auto query = service();
    // service() can return an empty pointer after a failed step, so this stops the test before the
    // pointer is used.
    ASSERT_TRUE(query.GetInterfacePtr());
    _bstr_t text(u"q1");
    Ptr<IRepositoryObjects> objects;
    ASSERT_EQ(query->Query(text.GetBSTR(), &objects), S_OK);
    LONG count = 0;
    ASSERT_EQ(objects->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    Ptr<IRepositoryObject> object;
    ASSERT_EQ(objects->GetItem(Index(1), &object), S_OK);
    Ptr<IRepositoryFiles> files;
    ASSERT_EQ(object->GetFiles(&files), S_OK);
    ASSERT_EQ(files->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    Ptr<IRepositoryFile> file;
    ASSERT_EQ(files->GetItem(Index(1), &file), S_OK);

    // The copy replaces what the (already created) temporary file held.
    const std::string path = dir.file("data.txt");
    // The old text is 26 characters against 13 bytes of new content. A copy that overwrote without
    // truncating would leave the last 13 old characters behind.
    vxtest::WriteText(path, "old content that is longer");
    ASSERT_EQ(CopyTo(file, path), S_OK);
    EXPECT_EQ(vxtest::ReadText(path), std::string("a,b\n1,2\n\0tail", 13));
}

TEST_F(RepositoryClient, CollectionsAndCopiesRefuseBadArguments)
{
    auto query = service();
    _bstr_t text(u"two");
    Ptr<IRepositoryObjects> objects;
    ASSERT_EQ(query->Query(text.GetBSTR(), &objects), S_OK);
    LONG count = 0;
    EXPECT_EQ(objects->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    // A non-null start value again, so that the null check after the first refused call shows the
    // out-pointer was cleared.
    IRepositoryObject* none = reinterpret_cast<IRepositoryObject*>(1);
    EXPECT_EQ(objects->GetItem(Index(0), &none), DISP_E_BADINDEX);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(objects->GetItem(Index(3), &none), DISP_E_BADINDEX);
    // A text index is refused as a wrong type, which callers can tell apart from a number out of
    // range.
    VARIANT textIndex{};
    textIndex.vt = VT_BSTR;
    EXPECT_EQ(objects->GetItem(textIndex, &none), DISP_E_TYPEMISMATCH);
    Ptr<IRepositoryObject> second;
    ASSERT_EQ(objects->GetItem(Index(2), &second), S_OK);
    Ptr<IRepositoryFiles> files;
    ASSERT_EQ(second->GetFiles(&files), S_OK);
    EXPECT_EQ(files->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    Ptr<IRepositoryFile> file;
    // The second file of obj-2 is file-3, which can be listed and fetched although the backend has
    // no contents for it.
    ASSERT_EQ(files->GetItem(Index(2), &file), S_OK);

    VARIANT where{};
    where.vt = VT_I4;
    EXPECT_EQ(file->CopyTo(where), DISP_E_TYPEMISMATCH);
    // An empty path has the right variant type but cannot name a target, so the code differs from
    // the type mismatch above.
    _bstr_t empty(u"");
    where.vt = VT_BSTR;
    where.bstrVal = empty.GetBSTR();
    EXPECT_EQ(file->CopyTo(where), E_INVALIDARG);
    // A file the repository will not hand out writes nothing.
    const std::string path = dir.file("denied.txt");
    // The refusal has to come before the target is created, otherwise an empty file would be left
    // and the next check would fail.
    EXPECT_EQ(CopyTo(file, path), E_ACCESSDENIED);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RepositoryClient, CopyRefusesASymbolicLinkAndAMissingFolder)
{
    auto query = service();
    _bstr_t text(u"q1");
    Ptr<IRepositoryObjects> objects;
    ASSERT_EQ(query->Query(text.GetBSTR(), &objects), S_OK);
    Ptr<IRepositoryObject> object;
    ASSERT_EQ(objects->GetItem(Index(1), &object), S_OK);
    Ptr<IRepositoryFiles> files;
    ASSERT_EQ(object->GetFiles(&files), S_OK);
    Ptr<IRepositoryFile> file;
    ASSERT_EQ(files->GetItem(Index(1), &file), S_OK);
    // A copy to a plain path succeeds first, so the failures below come from the targets and not
    // from the file or the session.
    ASSERT_EQ(CopyTo(file, dir.file("plain.txt")), S_OK);

    const std::string victim = dir.file("victim");
    vxtest::WriteText(victim, "keep");
    const std::string link = dir.file("link.txt");
    // The link points at an existing file, so a copy that followed it would replace the text
    // "keep".
    std::filesystem::create_symlink(victim, link);
    // A FIFO without a reader would block the copy.
    const std::string fifo = dir.file("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Any failing HRESULT is accepted here, as the three targets need not fail with the same code.
    for (const std::string& path : {link, dir.file("missing/data.txt"), fifo})
        EXPECT_TRUE(FAILED(CopyTo(file, path))) << path;
    EXPECT_EQ(vxtest::ReadText(victim), "keep");
}

TEST_F(RepositoryClient, SessionServiceAndQueryFailuresReachTheCaller)
{
    _bstr_t server(u"");
    _bstr_t other(u"Other");
    Ptr<IUnknown> sessionUnknown;
    ASSERT_EQ(manager->GetCurrentSession(&sessionUnknown), S_OK);
    Ptr<IRepositorySession> session;
    ASSERT_EQ(sessionUnknown->QueryInterface(IRepositorySession::interfaceId, Out(session)), S_OK);
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    // An unknown service name fails with E_FAIL and clears the out-pointer, which again starts
    // non-null.
    EXPECT_EQ(session->GetService(server.GetBSTR(), other.GetBSTR(), &none), E_FAIL);
    EXPECT_EQ(none, nullptr);

    auto query = service();
    _bstr_t unknown(u"no such query");
    IRepositoryObjects* objects = reinterpret_cast<IRepositoryObjects*>(1);
    EXPECT_EQ(query->Query(unknown.GetBSTR(), &objects), E_INVALIDARG);
    EXPECT_EQ(objects, nullptr);
    // The unknown query text still reached the backend, so the refusal comes from there and not
    // from a check made earlier in the client.
    EXPECT_EQ(backend->queriesRun.back(), u"no such query");
    EXPECT_EQ(backend->servicesQueried.back(), u"Vaultry") << "the query goes to the service found";

    // The logon is dropped on the backend while the manager already exists, which shows that the
    // manager asks for the state at call time.
    backend->loggedOn = false;
    // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK or test the
    // pointer to notice that there is no session. GetLogonToken reports the same state as a real
    // failure, E_FAIL.
    EXPECT_EQ(manager->GetCurrentSession(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    BSTR token = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(manager->GetLogonToken(&token), E_FAIL);
    EXPECT_EQ(token, nullptr);
}

}  // namespace
