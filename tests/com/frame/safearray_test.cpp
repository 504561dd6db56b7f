/*
 * Tests one-dimensional SAFEARRAYs of variants, strings and bytes, from creation to destruction.
 * Elements go in and come out as copies, so caller and array each free their own. Access to the
 * raw data is counted as a lock, and an array can be destroyed only once its locks have been given
 * back. The last test checks that this count stays exact when several threads lock the same array.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "com/com.h"

TEST(SafeArray, CreateAndDescribe)
{
    struct Case {
        VARTYPE vt;
        // Element sizes on a 64-bit platform, where a BSTR is an 8-byte pointer and a VARIANT
        // takes 24 bytes.
        UINT size;
    } cases[] = {{VT_VARIANT, 24}, {VT_BSTR, 8}, {VT_UI1, 1}};
    for (const auto& c : cases) {
        // Five elements from -2 give the upper bound -2 + 5 - 1 = 2.
        SAFEARRAY* a = SafeArrayCreateVector(c.vt, -2, 5);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(SafeArrayGetDim(a), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(a), c.size);
        VARTYPE vt = 0;
        EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        LONG lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
        EXPECT_EQ(lower, -2);
        EXPECT_EQ(upper, 2);
        // Dimensions are numbered from 1, so for a vector both 0 and 2 are out of range.
        EXPECT_EQ(SafeArrayGetLBound(a, 2, &lower), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(a, 0, &upper), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    }
}

TEST(SafeArray, RefusedShapes)
{
    const SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 2), nullptr);
    // Two elements from INT32_MAX would need an upper bound one above the LONG range. One element,
    // as in the next case, just fits.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MAX, 2), nullptr);
    SAFEARRAY* edge = SafeArrayCreateVector(VT_UI1, INT32_MAX, 1);
    ASSERT_NE(edge, nullptr);
    SafeArrayDestroy(edge);
    SAFEARRAY* empty = SafeArrayCreateVector(VT_BSTR, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG upper = 0;
    SafeArrayGetUBound(empty, 1, &upper);
    // An empty array has an upper bound one below its lower bound, so no index is valid, not even
    // 0.
    EXPECT_EQ(upper, -1);
    LONG i = 0;
    BSTR out = nullptr;
    EXPECT_EQ(SafeArrayGetElement(empty, &i, &out), DISP_E_BADINDEX);
    SafeArrayDestroy(empty);
    EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST(SafeArray, ElementsAreCopiesAndBoundsChecked)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 1, 3);
    BSTR text = SysAllocStringLen(u"x\0y", 3);
    // A BSTR is passed as the pointer itself, while a byte, further down, is passed by address.
    for (LONG i : {1, 3}) EXPECT_EQ(SafeArrayPutElement(a, &i, text), S_OK);
    SysFreeString(text);
    // 0 and 4 lie just outside the bounds 1 to 3. INT32_MIN less the lower bound of 1 does not fit
    // in a LONG, so the range check must not depend on that subtraction.
    for (LONG bad : {0, 4, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(SafeArrayPutElement(a, &bad, text), DISP_E_BADINDEX) << bad;
        BSTR out = nullptr;
        EXPECT_EQ(SafeArrayGetElement(a, &bad, &out), DISP_E_BADINDEX) << bad;
    }
    LONG i = 3;
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &out), S_OK);
    EXPECT_EQ(std::u16string(out, SysStringLen(out)), std::u16string(u"x\0y", 3));
    SysFreeString(out);
    i = 2;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &out), S_OK);
    // Index 2 was never filled, and an unset string element reads as null.
    EXPECT_EQ(out, nullptr);
    i = 1;
    EXPECT_EQ(SafeArrayPutElement(a, &i, nullptr), S_OK);  // replaces and frees
    EXPECT_EQ(SafeArrayPutElement(a, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(a, &i, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    BYTE b = 0xAB;
    i = 3;
    EXPECT_EQ(SafeArrayPutElement(bytes, &i, &b), S_OK);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
    EXPECT_EQ(static_cast<BYTE*>(data)[3], 0xAB);
    // Bytes that were not written start as zero.
    EXPECT_EQ(static_cast<BYTE*>(data)[0], 0);
    SafeArrayUnaccessData(bytes);
    SafeArrayDestroy(bytes);
}

TEST(SafeArray, VariantsAreClearedOnDestroy)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG i = 0;
    _variant_t text(u"owned by the array");
    ASSERT_EQ(SafeArrayPutElement(a, &i, &text), S_OK);
    i = 1;
    _variant_t nested;
    nested.vt = VT_ARRAY | VT_UI1;
    // nested owns this inner array and frees it at the end of the test; the element stored below
    // is a separate copy.
    nested.parray = SafeArrayCreateVector(VT_UI1, 0, 8);
    ASSERT_EQ(SafeArrayPutElement(a, &i, &nested), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    // Destroying the source first means the reads below can succeed only if the copy owns its
    // elements, the inner array included.
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    VARIANT got;
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);
    EXPECT_EQ(got.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(got.parray, nested.parray);
    VariantClear(&got);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

// Each access adds a lock and needs its own release. Destruction is refused at two locks and at
// one, and releasing below zero is an error that leaves the array usable.
TEST(SafeArray, LockRules)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(a, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayAccessData(a, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, LocksFromSeveralThreadsAreAllCounted)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_NE(a, nullptr);
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 200000;
    // Runs body ROUNDS times on each of THREADS threads. All are joined before the lambda returns,
    // so capturing body by reference is fine.
    auto inParallel = [](auto body) {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) body();
        });
        for (auto& thread : threads) thread.join();
    };
    inParallel([a] {
        void* data = nullptr;
        SafeArrayAccessData(a, &data);
    });
    // 4 threads times 200000 rounds make 800000 locks; a lost update would leave fewer.
    EXPECT_EQ(a->cLocks, uint32_t{THREADS} * ROUNDS);
    inParallel([a] { SafeArrayUnaccessData(a); });
    EXPECT_EQ(a->cLocks, 0u);
    // One more release must fail, or the unsigned count would wrap around and the array could not
    // be destroyed.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}
