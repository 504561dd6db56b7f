/*
 * Checks DbErrorInfo, a linked list of error records in which a record owns its message and the
 * records after it, together with the functions that free such chains, strings and converted
 * values. MakeChain builds a heap chain and Codes flattens one for comparison, so copying,
 * assigning and freeing can be checked against plain lists. A chain is released once, through its
 * first record. One test loads the built module to check which functions it exports.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdllcommon.h"

namespace {

// A chain of records with the given codes; message "m<code>".
DbErrorInfo* MakeChain(const std::vector<uint32_t>& codes)
{
    DbErrorInfo* head = nullptr;
    // Walks the codes backwards and puts each record in front, so the chain ends up in the order
    // of the list.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        // Only the last digit of the code goes into the message: 202 gives "m2" and 303 gives
        // "m3".
        const std::u16string text = u"m" + std::u16string(1, char16_t(u'0' + *it % 10));
        auto* record = new DbErrorInfo(*it, text.c_str());
        // Negated so that the native code differs from code and a mix-up of the two would show.
        record->nativeCode = -static_cast<int32_t>(*it);
        record->next = head;
        head = record;
    }
    return head;
}

std::vector<uint32_t> Codes(const DbErrorInfo* chain)
{
    std::vector<uint32_t> codes;
    for (; chain; chain = chain->next) codes.push_back(chain->code);
    return codes;
}

}  // namespace

TEST(ErrorInfo, ConstructorsSetEveryField)
{
    DbErrorInfo empty;
    EXPECT_EQ(empty.next, nullptr);
    EXPECT_EQ(empty.code, 0u);
    EXPECT_EQ(empty.message, nullptr);
    EXPECT_EQ(empty.nativeCode, 0);

    DbErrorInfo withText(12, u"bad");
    EXPECT_EQ(withText.code, 12u);
    ASSERT_NE(withText.message, nullptr);
    EXPECT_EQ(std::u16string(withText.message), u"bad");

    // A null message stays null and does not become an empty string.
    DbErrorInfo withNull(11, nullptr);
    EXPECT_EQ(withNull.message, nullptr);
}

TEST(ErrorInfo, CopyIsDeepAndKeepsTheChain)
{
    DbErrorInfo* chain = MakeChain({202, 11, 303});
    // copy lives on the stack and its destructor releases its own records, so only the original
    // chain is freed by hand.
    DbErrorInfo copy(*chain);
    EXPECT_EQ(Codes(&copy), (std::vector<uint32_t>{202, 11, 303}));
    for (const DbErrorInfo *a = chain, *b = &copy; a; a = a->next, b = b->next) {
        EXPECT_NE(a, b);
        // Shared message pointers would be freed twice, once with each chain.
        EXPECT_NE(a->message, b->message);
        EXPECT_EQ(std::u16string(a->message), std::u16string(b->message));
        EXPECT_EQ(a->nativeCode, b->nativeCode);
    }
    EXPECT_EQ(DbFreeErrorInfo(chain), 0u);
}

TEST(ErrorInfo, AssignReplacesTheChainWithACopyOfTheNestedOne)
{
    DbErrorInfo* record = MakeChain({1, 2, 3});
    DbErrorInfo* nested = MakeChain({7, 8});
    // The old tail 2, 3 is dropped and nested is copied. The caller still owns nested, which is
    // why both chains are freed at the end.
    record->assign(202, u"logon", nested);
    EXPECT_EQ(Codes(record), (std::vector<uint32_t>{202, 7, 8}));
    EXPECT_EQ(std::u16string(record->message), u"logon");
    EXPECT_NE(record->next, nested);

    record->assign(11, nullptr, nullptr);
    EXPECT_EQ(Codes(record), (std::vector<uint32_t>{11}));
    EXPECT_EQ(record->message, nullptr);
    DbFreeErrorInfo(record);
    DbFreeErrorInfo(nested);
}

TEST(ErrorInfo, AssignTakesPartOfItsOwnChainAndItsOwnMessage)
{
    DbErrorInfo* record = MakeChain({1, 2, 3});
    // Both arguments belong to the chain being replaced, so assign has to copy them before it
    // releases anything.
    record->assign(5, record->next->message, record->next);
    EXPECT_EQ(Codes(record), (std::vector<uint32_t>{5, 2, 3}));
    EXPECT_EQ(std::u16string(record->message), u"m2");

    // Passing the record itself copies its state from before the call, so the old code 5 follows
    // the new 6.
    record->assign(6, record->message, record);
    EXPECT_EQ(Codes(record), (std::vector<uint32_t>{6, 5, 2, 3}));
    DbFreeErrorInfo(record);
}

TEST(ErrorInfo, LongChainsAreFreedAndCopiedWithoutRecursion)
{
    DbErrorInfo* head = nullptr;
    // With a million records, a destructor or copy that called itself for each next record would
    // exhaust the stack. The test passes by getting to its end.
    for (int i = 0; i < 1000000; ++i) {
        auto* record = new DbErrorInfo(11, nullptr);
        record->next = head;
        head = record;
    }
    DbErrorInfo* copy = DbErrorInfo::copyChain(head);
    delete head;  // destroying the first record frees the chain
    DbFreeErrorInfo(copy);
}

TEST(ErrorInfo, FreeAcceptsNull)
{
    EXPECT_EQ(DbFreeErrorInfo(nullptr), 0u);
    EXPECT_EQ(DbFreeString(nullptr), 0u);
    EXPECT_EQ(DbErrorInfo::copyChain(nullptr), nullptr);
    EXPECT_EQ(freeConvertedValue(nullptr, stringValue), 0u);
    // The buffer comes from new[], so DbFreeString has to release it as an array.
    EXPECT_EQ(DbFreeString(new WCHAR[3]{u'a', u'b', 0}), 0u);
}

// Kinds 0 to 4 map to 1000 plus the kind; the others tried, negative ones included, fall back to
// 11. Even 1000, itself a result code, is not passed through.
TEST(ErrorInfo, SessionKindsMapToTheirCodes)
{
    const struct {
        int32_t kind;
        uint32_t code;
    } cases[] = {{0, 1000}, {1, 1001}, {2, 1002}, {3, 1003}, {4, 1004}, {5, 11}, {-1, 11}, {1000, 11}};
    for (const auto& c : cases) EXPECT_EQ(mapSessionErrorKind(c.kind), c.code) << c.kind;
}

TEST(ErrorInfo, TheModuleExportsTheFreeFunctions)
{
    const char* dir = std::getenv("VX_BIN_DIR");
    ASSERT_NE(dir, nullptr);
    // RTLD_NOW resolves the module's functions at load time, so a missing one fails here with the
    // text from dlerror.
    void* module = dlopen((std::string(dir) + "/vxdb_ado.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // dlsym looks names up as written, so both functions have to be exported without C++ name
    // mangling.
    EXPECT_NE(dlsym(module, "DbFreeErrorInfo"), nullptr);
    EXPECT_NE(dlsym(module, "DbFreeString"), nullptr);
    EXPECT_EQ(dlsym(module, "mapSessionErrorKind"), nullptr);
    dlclose(module);
}

TEST(ErrorInfo, ConvertedValuesAreFreedByTheirType)
{
    const int32_t source = 42;
    for (uint32_t type : {stringValue, memoValue, int32sValue, numberValue, decimalValue}) {
        void* buffer = nullptr;
        ASSERT_EQ(convertValueAlloc(&source, int32sValue, 0, &buffer, type), 0u) << type;
        // The type given here must be the one used for the allocation, because it decides how the
        // buffer is released.
        EXPECT_EQ(freeConvertedValue(buffer, type), 0u) << type;
    }
}
