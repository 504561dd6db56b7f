/*
 * Exercises the Win32 module calls on top of the system's shared library loader: loading by path
 * or name, symbol lookup, file names and handles found from an address. Failing calls are checked
 * through both their result and GetLastError, which must be read before another call can change
 * it. Each successful load is paired with a FreeLibrary.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tamlib/strconv.h"
#include "win32/windows.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

namespace {

std::u16string PlatformLibrary() { return FromUtf8(std::string(std::getenv("VX_BIN_DIR")) + "/libvxplatform.so"); }

// Exists only for its address, which lies inside the test program.
void LocalFunction() {}

}  // namespace

TEST(Module, LoadsFindsSymbolsAndNamesItsFile)
{
    // PlatformLibrary builds a std::string from this variable, and doing so from a null pointer is
    // undefined, so the check has to come first.
    ASSERT_NE(std::getenv("VX_BIN_DIR"), nullptr);
    HMODULE module = LoadLibraryExW(PlatformLibrary().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    WCHAR name[4096];
    const DWORD n = GetModuleFileNameW(module, name, 4096);
    ASSERT_GT(n, 0u);
    const std::string path = ToUtf8(std::u16string(name, n));
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("libvxplatform.so"), std::string::npos);

    // A buffer that is too small gets a cut but terminated name: of 5 units, 4 hold text and the
    // last the terminator. The return value equals the buffer size, so only the error code marks
    // the cut.
    WCHAR small[5];
    EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), std::u16string(name, 4));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, LoadsByNameThroughTheLoaderSearch)
{
    // A name without a slash is left to the loader's own search path, unlike the full path used
    // above.
    HMODULE libc = LoadLibraryW(u"libc.so.6");
    ASSERT_NE(libc, nullptr);
    using StrlenFn = size_t (*)(const char*);
    auto length = reinterpret_cast<StrlenFn>(GetProcAddress(libc, "strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("abc"), 3u);
    EXPECT_TRUE(FreeLibrary(libc));
}

TEST(Module, MissingModuleAndBadArguments)
{
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
    // Starts as a non-null dummy so that the null check proves the failing call cleared it. Lookup
    // by name is refused as unsupported.
    HMODULE out = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExW(0, u"name", &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Module, HandleFromAddressNamesTheModuleThatHoldsIt)
{
    HMODULE self = nullptr;
    // With this flag the second argument is an address rather than a string, hence the cast.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&LocalFunction), &self));
    WCHAR name[4096];
    ASSERT_GT(GetModuleFileNameW(self, name, 4096), 0u);
    EXPECT_NE(ToUtf8(name).find("test_win32"), std::string::npos);  // the main program

    HMODULE platform = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&GetLastError), &platform));
    ASSERT_GT(GetModuleFileNameW(platform, name, 4096), 0u);
    EXPECT_NE(ToUtf8(name).find("libvxplatform.so"), std::string::npos);
    // The same handle the loader gives.
    void* loaded = dlopen(ToUtf8(PlatformLibrary()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded, platform);
    // RTLD_NOLOAD loads nothing new, but a handle it returns still counts as a reference and needs
    // its own dlclose.
    if (loaded) dlclose(loaded);

    // A stack address belongs to no loaded module, so the lookup must fail.
    int local = 0;
    HMODULE none = nullptr;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&local), &none));
}

TEST(Module, NullHandleIsTheProgram)
{
    WCHAR name[4096];
    ASSERT_GT(GetModuleFileNameW(nullptr, name, 4096), 0u);
    EXPECT_NE(ToUtf8(name).find("test_win32"), std::string::npos);
}
