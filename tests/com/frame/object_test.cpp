/*
 * Tests the object side of the COM layer with a small Widget class: GUID text, QueryInterface and
 * reference counts, the class registry, smart pointers and per-thread initialisation. Objects come
 * either from new or from the registry by class id or program id, and smart pointers then manage
 * their references. g_alive is the shared check: it must fall back to 0, which exposes leaked
 * references. Tests that use the Registered fixture depend on its registration, while Test.Early
 * is registered before main runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "com/com.h"
#include "oledb/oledb.h"
#include "tamlib/strconv.h"

namespace {

// ParentInterface names the base that QueryInterface must also answer for, here IDispatch. The
// protected destructor stops callers from deleting through the interface, leaving Release as the
// way to let go.
struct IWidget : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    virtual int value() = 0;

protected:
    ~IWidget() = default;
};

struct IGadget : IUnknown {
    // Differs from the id of IWidget in the last byte only, so a lookup that compares less than
    // the full GUID would confuse the two.
    static constexpr IID interfaceId{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
    virtual int size() = 0;

protected:
    ~IGadget() = default;
};

_COM_SMARTPTR_TYPEDEF(IWidget);
_COM_SMARTPTR_TYPEDEF(IGadget);

std::atomic<int> g_alive{0};

// Both interfaces derive from IUnknown, so one Widget contains more than one IUnknown base. That
// makes the identity check on IID_IUnknown below meaningful.
class Widget final : public ComObject<IWidget, IGadget> {
public:
    Widget() { ++g_alive; }
    ~Widget() override { --g_alive; }
    int value() override { return 42; }
    int size() override { return 7; }
};

constexpr CLSID CLSID_Widget{0xAAAA0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID CLSID_Other{0xAAAA0002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Registered while the program starts, as platform components do.
constexpr CLSID CLSID_Early{0xAAAA0003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// The call runs during dynamic initialisation, so the registry has to work whenever it is first
// used, whatever order source files are initialised in. The result is kept because a test can only
// check it later.
const bool g_earlyRegistered =
    RegisterComClass(CLSID_Early, u"Test.Early.1", u"Test.Early", &CreateComObject<Widget>) == S_OK;

// Registers the class before each test and removes it afterwards. Smart pointers local to a test
// body are gone by TearDown, so a count above 0 there means a leaked reference.
class Registered : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterComClass(CLSID_Widget, u"Test.Widget.2", u"Test.Widget", &CreateComObject<Widget>), S_OK);
    }
    void TearDown() override
    {
        UnregisterComClass(CLSID_Widget);
        EXPECT_EQ(g_alive, 0);
    }
};

}  // namespace

TEST(Guid, TextRoundTrip)
{
    // 38 characters of text, braces included, plus the terminator. The function returns this full
    // count, and 0 when the buffer is one short.
    WCHAR text[39];
    ASSERT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{00020400-0000-0000-C000-000000000046}");
    GUID back{};
    ASSERT_EQ(CLSIDFromString(u"{00020400-0000-0000-c000-000000000046}", &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, IID_IDispatch));
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, nullptr, 39), 0);
}

TEST(Guid, BadTextsAreRefused)
{
    // Besides the empty text, the entries cover one digit too few, one too many, missing braces, a
    // non-hex digit, a wrong separator and a program id.
    const char16_t* bad[] = {u"",
                             u"{00020400-0000-0000-C000-00000000004}",
                             u"{00020400-0000-0000-C000-0000000000466}",
                             u"00020400-0000-0000-C000-000000000046",
                             u"{00020400-0000-0000-C000-00000000004G}",
                             u"{00020400+0000-0000-C000-000000000046}",
                             u"ADODB.Connection"};
    for (const auto* text : bad) {
        GUID g{};
        EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING) << TamLib500::ToUtf8(text);
    }
    GUID g{};
    EXPECT_EQ(CLSIDFromString(nullptr, &g), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromString(u"{00020400-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

TEST(ComObject, QueryInterfaceAnswersTheListAndParents)
{
    auto* w = new Widget;
    struct Case {
        IID iid;
        bool found;
    } cases[] = {{IID_IUnknown, true}, {IID_IDispatch, true}, {IWidget::interfaceId, true},
                 {IGadget::interfaceId, true}, {IID_IErrorInfo, false}};
    for (const auto& c : cases) {
        // A non-null start value shows that a refused query resets the pointer to null.
        void* p = reinterpret_cast<void*>(1);
        const HRESULT hr = w->QueryInterface(c.iid, &p);
        EXPECT_EQ(hr, c.found ? S_OK : E_NOINTERFACE);
        if (c.found) {
            ASSERT_NE(p, nullptr);
            // The cast from void* works for whichever interface was returned, because each one
            // begins with its IUnknown part.
            static_cast<IUnknown*>(p)->Release();
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    // Every route to IUnknown gives the same pointer (object identity).
    void* a = nullptr;
    void* b = nullptr;
    // The two queries enter through different bases of the same object.
    static_cast<IGadget*>(w)->QueryInterface(IID_IUnknown, &a);
    static_cast<IWidget*>(w)->QueryInterface(IID_IUnknown, &b);
    EXPECT_EQ(a, b);
    static_cast<IUnknown*>(a)->Release();
    static_cast<IUnknown*>(b)->Release();
    EXPECT_EQ(w->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // A new object starts with one reference. Getting 0 here proves that the successful queries
    // added exactly the references released above.
    EXPECT_EQ(static_cast<IWidget*>(w)->Release(), 0u);
    EXPECT_EQ(g_alive, 0);
}

TEST(ComObject, ReferenceCountIsAtomic)
{
    auto* w = new Widget;
    std::vector<std::thread> threads;
    // The reference held by this test keeps the count at 1 or more while the threads run. A lost
    // update would delete the object early or make the last Release return something other than 0.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([w] {
            for (int i = 0; i < 10000; ++i) {
                static_cast<IWidget*>(w)->AddRef();
                static_cast<IWidget*>(w)->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(static_cast<IWidget*>(w)->Release(), 0u);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(Registered, CreatesByProgramIdAndClassId)
{
    // The braced name is CLSID_Widget as text: its trailing bytes 1 to 8 are written as
    // 0102-030405060708. The lower-case name shows that program ids ignore case.
    for (const char16_t* name : {u"Test.Widget", u"Test.Widget.2", u"test.widget", u"{AAAA0001-0001-0002-0102-030405060708}"}) {
        IWidgetPtr p;
        EXPECT_EQ(p.CreateInstance(name), S_OK) << TamLib500::ToUtf8(name);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->value(), 42);
    }
    IWidgetPtr p;
    EXPECT_EQ(p.CreateInstance("Test.Widget"), S_OK);
    EXPECT_EQ(p.CreateInstance(u"Test.Nothing"), CO_E_CLASSSTRING);
    // p held a widget from the line that succeeded; the failed creation has released it.
    EXPECT_FALSE(p);
    EXPECT_EQ(p.CreateInstance(CLSID_Other), REGDB_E_CLASSNOTREG);
}

TEST_F(Registered, ProgramIdsAndClassIds)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"TEST.WIDGET.2", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Widget);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Widget.3", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Widget, &progId), S_OK);
    // The versioned name is returned, not the version-independent one. The text is allocated for
    // the caller, who frees it with CoTaskMemFree.
    EXPECT_EQ(std::u16string(progId), u"Test.Widget.2");
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Other, &progId), REGDB_E_CLASSNOTREG);
    // progId still held the freed address, so the failing call must overwrite it with null.
    EXPECT_EQ(progId, nullptr);
    // A program id cannot be taken over by another class.
    EXPECT_EQ(RegisterComClass(CLSID_Other, u"Test.Widget", nullptr, &CreateComObject<Widget>), E_INVALIDARG);
    // A registration needs at least one program id.
    EXPECT_EQ(RegisterComClass(CLSID_Other, nullptr, nullptr, &CreateComObject<Widget>), E_INVALIDARG);
}

TEST_F(Registered, CoCreateInstanceChecksItsArguments)
{
    void* p = nullptr;
    // The class is found but does not offer this interface. TearDown then confirms that no
    // half-delivered widget was left alive.
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IErrorInfo, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    IUnknownPtr outer;
    outer.CreateInstance(CLSID_Widget);
    // A non-null outer object asks for aggregation, which these classes refuse.
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(Registered, SmartPointerCounting)
{
    IWidgetPtr w;
    ASSERT_EQ(w.CreateInstance(CLSID_Widget), S_OK);
    {
        // The pointers in this block add references of their own and drop them at its end, leaving
        // w as the sole holder.
        IWidgetPtr copy = w;
        IGadgetPtr gadget = w;  // QueryInterface
        ASSERT_TRUE(gadget);
        EXPECT_EQ(gadget->size(), 7);
        IUnknownPtr unknown(gadget);
        EXPECT_TRUE(unknown != nullptr);
        IWidgetPtr moved = std::move(copy);
        EXPECT_TRUE(copy == nullptr);
        EXPECT_TRUE(moved == w);
    }
    // Detach passes the reference to raw without releasing it, and Attach takes it back without
    // adding one. An extra reference would keep g_alive at 1 after w is set to null.
    IWidget* raw = w.Detach();
    EXPECT_TRUE(w == nullptr);
    EXPECT_EQ(g_alive, 1);
    w.Attach(raw);
    IWidget* viaQuery = nullptr;
    EXPECT_EQ(w.QueryInterface(IWidget::interfaceId, viaQuery), S_OK);
    viaQuery->Release();
    w = nullptr;
    EXPECT_EQ(g_alive, 0);
    // Using an empty pointer throws instead of dereferencing null.
    EXPECT_THROW(w->value(), _com_error);
    EXPECT_EQ(w.QueryInterface(IWidget::interfaceId, viaQuery), E_POINTER);
}

TEST_F(Registered, SmartPointerOutParameterAndVariant)
{
    IWidgetPtr w;
    // Taking the address of w exposes the raw interface pointer inside it for the call to fill.
    ASSERT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IWidget::interfaceId, reinterpret_cast<void**>(&w)), S_OK);
    ASSERT_TRUE(w);
    // Filling it again through & releases the first object.
    ASSERT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IWidget::interfaceId, reinterpret_cast<void**>(&w)), S_OK);
    EXPECT_EQ(g_alive, 1);
    _variant_t v(static_cast<IDispatch*>(w.GetInterfacePtr()));
    // Construction from a VARIANT queries the object it holds, so an IDispatch value can yield an
    // IGadget.
    IGadgetPtr fromVariant(v);
    EXPECT_EQ(fromVariant->size(), 7);
    _variant_t empty;
    // An empty variant gives an empty pointer, whereas one holding a number throws.
    IGadgetPtr none(empty);
    EXPECT_FALSE(none);
    EXPECT_THROW(IGadgetPtr(_variant_t(5)), _com_error);
    // Initialising and assigning from a VARIANT take one reference each.
    IUnknownPtr unknown = v;
    IDispatchPtr dispatch;
    dispatch = v;
    EXPECT_TRUE(unknown && dispatch);
    v.Clear();
    fromVariant = nullptr;
    unknown = nullptr;
    dispatch = nullptr;
    // After the variant and the other pointers let go, w holds the single reference, so adding one
    // must return 2. A higher value would mean an assignment counted twice.
    EXPECT_EQ(static_cast<IWidget*>(w)->AddRef(), 2u);
    static_cast<IWidget*>(w)->Release();
}

TEST(ClassRegistry, TakesRegistrationsFromStaticInitialisers)
{
    ASSERT_TRUE(g_earlyRegistered);
    IGadgetPtr p;
    EXPECT_EQ(p.CreateInstance(u"Test.Early"), S_OK);
    EXPECT_EQ(p->size(), 7);
}

// A thread that still looks classes and enumerators up while the process
// exits must find both registries intact.
TEST(ClassRegistry, ServesThreadsWhileTheProcessExits)
{
    // In this style the child process starts the program afresh, so its static initialisers run
    // and register Test.Early there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> running{false};
            std::thread([&running] {
                // The loop has no end: the detached thread keeps using both registries while exit
                // runs the static destructors.
                for (;;) {
                    CLSID clsid;
                    // Aborting changes the exit status, so a lookup that fails during shutdown
                    // fails the test.
                    if (FAILED(CLSIDFromProgID(u"Test.Early", &clsid))) std::abort();
                    oledb::RegisterEnumerator({u"Late Enumerator", u"registered at exit", clsid});
                    oledb::UnregisterEnumerator(u"Late Enumerator");
                    // Set only after a full round, so the exit begins with the thread already at
                    // work. The flag stays valid because std::exit does not unwind the stack it
                    // lives on.
                    running = true;
                }
            }).detach();
            while (!running) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CoInitialize, CountsPerThread)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A repeated call on the same thread returns S_FALSE but still counts, so it needs its own
    // CoUninitialize. The other thread below starts from zero and gets S_OK.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    // S_OK again shows that the two calls above brought this thread's count back to zero.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();  // one too many is harmless
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, 0), E_INVALIDARG);
}
