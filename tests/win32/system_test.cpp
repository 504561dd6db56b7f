/*
 * Checks how a set of Win32 calls behaves here: critical sections, the last-error value, the
 * version query and the error mode. Threads started in the tests are joined at once, so the
 * assertions read their results after the thread has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tamlib/strconv.h"
#include "win32/windows.h"

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // the owner enters again
    // Starts as TRUE, so the first check below passes only if the other thread ran and was
    // refused.
    std::atomic<BOOL> otherEntered{TRUE};
    std::thread([&] { otherEntered = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherEntered);
    // Two entries by the owner need two leaves; after one alone the section would still be held.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread([&] {
        otherEntered = TryEnterCriticalSection(&section);
        if (otherEntered) LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(otherEntered);
    DeleteCriticalSection(&section);
}

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_MORE_DATA);
    // Differs from ERROR_SUCCESS, so the check proves that the thread read a fresh value of its
    // own.
    DWORD seen = 1;
    std::thread([&] {
        seen = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

TEST(Version, ReportsNeitherWindowsFamily)
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GT(info.dwMajorVersion, 0u);
    EXPECT_NE(info.szCSDVersion[0], u'\0');

    OSVERSIONINFOW wrongSize{};
    wrongSize.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExW(&wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(ErrorMode, AnswersThePreviousMode)
{
    SetErrorMode(0);
    EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), 0u);
    EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}
