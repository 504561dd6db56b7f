// The flat field list of a rowset with chapter columns, the lookup of field
// paths through its child rowsets, the child rowsets opened for a report's
// fields, and the exports that hand fields and chapter columns out.
#include <atomic>
#include <new>

#include "fields_fixture.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"
#include "vxdb_shared/dbvalue.h"

using namespace fieldstest;

namespace {

// Nothrow allocations of one size fail from the given one on while a size is
// set, so that a test can run out of memory in the middle of building a result.
std::atomic<size_t> g_failSize{0};
// How many allocations of the chosen size still succeed. With 2, the calls see 2, 1 and 0: the
// first two go through, the third fails, and the value then runs below zero so that later ones
// fail too.
std::atomic<int> g_failAfter{0};

}  // namespace

// Replaces the nothrow operator new of the whole test program, so every nothrow allocation in it
// passes through here. While no size is set it does what the standard one does.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    const size_t failSize = g_failSize.load();
    // The size is compared before the counter is touched, so allocations of other sizes neither
    // fail nor use up the count.
    if (failSize != 0 && size == failSize && g_failAfter.fetch_sub(1) <= 0) return nullptr;
    try {
        // Memory comes from the ordinary operator new, so that the usual delete fits it. Its
        // bad_alloc has to be turned into null here, because an exception leaving a noexcept
        // function ends the program.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::vector<std::string> Strings(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

// Shows an empty slot as "(null)", since a field list may hold fewer records than its count says.
std::vector<std::string> FieldInfoNames(uint32_t count, DbFieldInfo** fields)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(fields[i] ? ToUtf8(fields[i]->name) : "(null)");
    return names;
}

class RowsetFieldsTest : public ShapedRowsetTest {
protected:
    // Opens a connection and wraps the recordset of the statement in a handle. The fixture keeps
    // the handle and the result is only borrowed: a second call in the same test destroys the
    // first handle, so pointers to it or its children must not be used after that.
    DbRowsetHandle* handleFor(const std::string& sql, vxtest::TestProviderOptions options = {})
    {
        connection_ = connect(std::move(options));
        handle_ = std::make_unique<DbRowsetHandle>(open(connection_, sql));
        return handle_.get();
    }

    _ConnectionPtr connection_;
    // Declared after the connection so that it is destroyed before it, the recordset going before
    // the fixture lets go of its connection.
    std::unique_ptr<DbRowsetHandle> handle_;
};

TEST_F(RowsetFieldsTest, ChildFieldsAreListedUnderTheirChapterColumnsDownEveryLevel)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    ErrorChain errors;
    DbFieldEntryList fields;
    ASSERT_EQ(rowset->buildFieldList(fields, errors.out()), 0u);
    // The chapter columns Orders and Lines are not listed themselves; they appear only as
    // prefixes. Each level adds its name and a hyphen, so price two levels down becomes
    // Orders-Lines-price.
    EXPECT_EQ(Names(fields), Strings({"id", "name", "Orders-id", "Orders-qty", "Orders-Lines-price"}));
    for (const auto& entry : fields) {
        EXPECT_TRUE(entry.description.isEmpty());
        EXPECT_EQ(entry.fourthWord + entry.ordinalPosition + entry.oledbType, 0u);
    }
    EXPECT_EQ(std::next(fields.begin(), 1)->valueType, static_cast<uint32_t>(stringValue));
    // 62 bytes are 31 two-byte characters with the terminator among them, counted as in the engine
    // tests below, where a VARCHAR(20) takes 42.
    EXPECT_EQ(std::next(fields.begin(), 1)->byteSize, 62u);
    EXPECT_EQ(fields.back().valueType, static_cast<uint32_t>(numberValue));
    EXPECT_EQ(errors.info, nullptr);
    // The temporary child handles are gone: the parent keeps no children.
    EXPECT_TRUE(rowset->children.empty());
}

TEST_F(RowsetFieldsTest, ColumnsWithoutAValueTypeAreLeftOutWithoutShiftingTheOthers)
{
    // The extra columns stand between the customers' own and the child's: handle has a type
    // without a value type, and code after it shows whether the skipped column moved anything.
    DbRowsetHandle* rowset =
        handleFor("CHAPTER Orders|SELECT id, name FROM customers|SELECT qty FROM orders WHERE customer_id = ?",
                  {.extraColumns = {{u"handle", adIUnknown, 8}, {u"code", adInteger, 4}}});
    ErrorChain errors;
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    ASSERT_EQ(DbFetchRowsetFields(rowset, &count, &fields, errors.out()), 0u);
    EXPECT_EQ(FieldInfoNames(count, fields), Strings({"id", "name", "code", "Orders-qty"}));
    ASSERT_EQ(count, 4u);
    // Index 2 is code, though handle precedes it in the recordset. Its type and size have to be
    // its own, not those of the column that was left out.
    EXPECT_EQ(fields[2]->valueType, static_cast<uint32_t>(int32sValue));
    EXPECT_EQ(fields[2]->nBytesInField, 4u);
    EXPECT_EQ(fields[2]->fieldKind, static_cast<uint32_t>(DbFieldKind_Column));
    ASSERT_NE(fields[2]->description, nullptr);
    // A field without a description gets an empty string, not a null pointer, so a host may read
    // it unchecked.
    EXPECT_EQ(fields[2]->description[0], u'\0');
    EXPECT_EQ(DbFreeFieldList(count, fields), 0u);
}

// A child rowset belongs to the current row of its parent. No customer has an id above 99, so
// there is no row to open Orders from, and the whole list is refused with 302 instead of being cut
// down to the parent's own id.
TEST_F(RowsetFieldsTest, FieldsOfAChapteredRowsetWithoutRowsCannotBeListed)
{
    DbRowsetHandle* rowset = handleFor(
        "CHAPTER Orders|SELECT id FROM customers WHERE id > 99|SELECT qty FROM orders WHERE customer_id = ?");
    ErrorChain errors;
    uint32_t count = 7;
    // Any pointer that is not null will do: it is there to be overwritten and is never followed in
    // this test.
    DbFieldInfo** fields = reinterpret_cast<DbFieldInfo**>(&count);
    EXPECT_EQ(DbFetchRowsetFields(rowset, &count, &fields, errors.out()), 302u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fields, nullptr);
    // The handle remembers the missing row, which later changes the answer of findField from 400
    // to 302.
    EXPECT_EQ(rowset->noParentRecord, 1);
}

TEST_F(RowsetFieldsTest, FieldExportsRefuseMissingArgumentsAndFreeNothingGracefully)
{
    uint32_t count = 3;
    DbFieldInfo** fields = nullptr;
    EXPECT_EQ(DbFetchRowsetFields(nullptr, &count, &fields, nullptr), 12u);
    EXPECT_EQ(count, 0u);
    // A handle without a recordset answers 11, while a missing handle or output pointer answers
    // 12. The two calls that lack an output show that 12 comes before 11 when both apply.
    DbRowsetHandle empty(static_cast<_Recordset*>(nullptr));
    EXPECT_EQ(DbFetchRowsetFields(&empty, &count, &fields, nullptr), 11u);
    EXPECT_EQ(DbFetchRowsetFields(&empty, nullptr, &fields, nullptr), 12u);
    EXPECT_EQ(DbFetchRowsetFields(&empty, &count, nullptr, nullptr), 12u);
    EXPECT_EQ(DbFreeFieldList(0, nullptr), 0u);
    // A null list is accepted whatever count comes with it, so the count must not be trusted
    // before the pointer is tested.
    EXPECT_EQ(DbFreeFieldList(5, nullptr), 0u);
    DbChildRowsetInfo** infos = nullptr;
    EXPECT_EQ(DbGetChildRowsetInfo(nullptr, &count, &infos, nullptr), 12u);
    EXPECT_EQ(DbGetChildRowsetInfo(&empty, &count, &infos, nullptr), 11u);
    // This export takes the list first and the count second, the other way round from
    // DbFreeFieldList.
    EXPECT_EQ(DbFreeChildRowsetInfoList(nullptr, 4), 0u);
}

// A field list that runs out of memory is handed over in part: status 10, the full count of 5, and
// null in each slot that was not reached. The host therefore has to test every slot before it
// reads one.
TEST_F(RowsetFieldsTest, RecordsMadeBeforeMemoryRanOutStillReachTheHost)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    for (int made : {0, 2, 4}) {
        uint32_t count = 0;
        DbFieldInfo** fields = nullptr;
        // The count goes in before the size, because setting the size is what switches the
        // failures on.
        g_failAfter = made;
        g_failSize = sizeof(DbFieldInfo);
        const uint32_t status = DbFetchRowsetFields(rowset, &count, &fields, nullptr);
        // Switched off before the first check, so that nothing allocated from here on can fail.
        g_failSize = 0;
        EXPECT_EQ(status, 10u) << made;
        ASSERT_EQ(count, 5u) << made;
        ASSERT_NE(fields, nullptr);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(fields[i] != nullptr, i < made) << made << " " << i;
        if (made > 0) {
            // With 2 made the last record is fields[1], name; with 4 it is fields[3], Orders-qty.
            // Records are made in list order, without gaps.
            EXPECT_EQ(ToUtf8(fields[made - 1]->name), made == 2 ? "name" : "Orders-qty");
        }
        // Freeing the partial list releases every record made (the leak
        // checker of the sanitizer build watches this).
        EXPECT_EQ(DbFreeFieldList(count, fields), 0u);
    }
}

// Unlike the field list, this result is dropped completely when any allocation fails: the host
// gets count 0 and a null list, and nothing to free.
TEST_F(RowsetFieldsTest, ChildRowsetInfoIsAllOrNothingWhenMemoryRunsOut)
{
    // Each chapter column takes two records of this size: its own and its
    // table's.
    static_assert(sizeof(DbChildRowsetInfo) == sizeof(DbChildTableInfo));
    DbRowsetHandle* rowset = handleFor(
        "CHAPTER Orders|SELECT id FROM customers|SELECT qty FROM orders WHERE customer_id = ?|"
        "Returns|SELECT qty FROM orders WHERE 0 = ?");
    // Two chapter columns at two records each make four allocations, so 0 to 3 stop at every
    // possible place and 4 lets the call finish.
    for (int made = 0; made <= 4; ++made) {
        uint32_t count = 9;
        DbChildRowsetInfo** infos = nullptr;
        g_failAfter = made;
        g_failSize = sizeof(DbChildRowsetInfo);
        const uint32_t status = DbGetChildRowsetInfo(rowset, &count, &infos, nullptr);
        g_failSize = 0;
        if (made < 4) {
            EXPECT_EQ(status, 10u) << made;
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(infos, nullptr);
            // Nothing was handed out, so there is nothing to free on this path.
            continue;
        }
        ASSERT_EQ(status, 0u);
        ASSERT_EQ(count, 2u);
        // Returns finds no rows, since 0 = ? does not match the customer's id, yet it is named:
        // the list goes by chapter columns, not by the rows under them.
        EXPECT_EQ(ToUtf8(infos[1]->name1), "Returns");
        DbFreeChildRowsetInfoList(infos, count);
    }
}

TEST_F(RowsetFieldsTest, ChildRowsetInfoNamesEachChapterColumnOnce)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    uint32_t count = 0;
    DbChildRowsetInfo** infos = nullptr;
    ASSERT_EQ(DbGetChildRowsetInfo(rowset, &count, &infos, nullptr), 0u);
    // Only the rowset's own chapter columns count. Lines sits one level down, inside Orders, and
    // is not listed.
    ASSERT_EQ(count, 1u);
    const DbChildRowsetInfo* info = infos[0];
    EXPECT_EQ(info->size, 32u);
    EXPECT_EQ(ToUtf8(info->name1), "Orders");
    EXPECT_EQ(ToUtf8(info->name2), "Orders");
    // The same text in two separate strings, so that neither pointer is an alias of the other.
    EXPECT_NE(info->name1, info->name2);
    ASSERT_NE(info->table, nullptr);
    EXPECT_EQ(info->table->size, 32u);
    EXPECT_EQ(ToUtf8(info->table->name), "Orders");
    ASSERT_NE(info->table->qualifiers, nullptr);
    EXPECT_EQ(info->table->qualifiers->size, 48u);
    EXPECT_EQ(info->table->qualifiers->nColumns, 0u);
    EXPECT_EQ(DbFreeChildRowsetInfoList(infos, count), 0u);

    // From here on the earlier rowset pointer is dead, because handleFor has replaced the handle;
    // the calls below go through handle_. A rowset without chapter columns is no error: it
    // succeeds with count 0 and a null list.
    handleFor("SELECT id, name FROM customers");
    count = 9;
    infos = reinterpret_cast<DbChildRowsetInfo**>(&count);
    EXPECT_EQ(DbGetChildRowsetInfo(handle_.get(), &count, &infos, nullptr), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(infos, nullptr);
}

// Covers the ways a child cannot be opened and whether each leaves an error record, then a child
// that does open.
TEST_F(RowsetFieldsTest, OpeningAChildRowsetChecksTheColumn)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    struct Case {
        const char16_t* column;
        uint32_t status;
    };
    // A null name, an empty one and an existing column that is no chapter all answer 11 without an
    // error record, and the child stays without a recordset.
    for (const Case& c : std::vector<Case>{{nullptr, 11}, {u"", 11}, {u"name", 11}}) {
        DbOpenRowsetHandle child;
        ErrorChain errors;
        EXPECT_EQ(rowset->openChildRowset(c.column, child, errors.out()), c.status);
        EXPECT_FALSE(child.adoRecordset);
        EXPECT_EQ(errors.info, nullptr);
    }
    // An unknown column is the collection's failure, reported with a record.
    DbOpenRowsetHandle child;
    ErrorChain errors;
    EXPECT_NE(rowset->openChildRowset(u"Nothing", child, errors.out()), 0u);
    EXPECT_NE(errors.info, nullptr);

    DbOpenRowsetHandle closed;
    ErrorChain closedErrors;
    // The handle being asked has no recordset of its own. This answers 12, and with an error
    // record, unlike the 11 above.
    EXPECT_EQ(closed.openChildRowset(u"Orders", child, closedErrors.out()), 12u);
    EXPECT_NE(closedErrors.info, nullptr);

    // The child follows its parent's current row.
    ASSERT_EQ(rowset->openChildRowset(u"Orders", child, nullptr), 0u);
    EXPECT_EQ(child.adoRecordset->GetRecordCount(), 3);
    // Only the parent moves. The child that is already open goes from the first customer's three
    // orders to the one of the second without being opened again.
    rowset->adoRecordset->MoveNext();
    EXPECT_EQ(child.adoRecordset->GetRecordCount(), 1);
}

// findField searches the children only when its third argument is true, and only children that are
// already open; its fourth argument marks the owner of the field as in use. Binding therefore has
// to come before any lookup of a path.
TEST_F(RowsetFieldsTest, FindingAFieldPathGoesThroughTheOpenedChildren)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    ErrorChain errors;
    ASSERT_EQ(rowset->bindRequiredFields({u"name", u"Orders-qty", u"Orders-Lines-price"}, errors.out()), 0u);

    FieldPtr field;
    ErrorChain off;
    // With the third argument false the path is taken as a plain column name, which the parent
    // does not have, even though the child is open.
    const uint32_t direct = rowset->findField(_variant_t(u"Orders-qty"), field, false, false, off.out());
    EXPECT_NE(direct, 0u);
    EXPECT_FALSE(field);
    EXPECT_NE(off.info, nullptr);

    ErrorChain on;
    ASSERT_EQ(rowset->findField(_variant_t(u"Orders-Lines-price"), field, true, true, on.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "1.5");
    ASSERT_EQ(rowset->children.size(), 1u);
    DbOpenRowsetHandle* orders = rowset->children.front();
    ASSERT_EQ(orders->children.size(), 1u);
    // Marking marks the rowset that owns the field, not its parents.
    EXPECT_EQ(orders->children.front()->inUse, 1);
    EXPECT_EQ(orders->inUse, 0);
    EXPECT_EQ(rowset->inUse, 0);

    // An ordinal is never looked for in the children.
    ErrorChain ordinal;
    // The lookup of ordinal 7 fails although searching the children is allowed.
    EXPECT_NE(rowset->findField(_variant_t(int32_t{7}), field, true, false, ordinal.out()), 0u);
    // A path under no opened child: 400, or 302 once a parent had no rows.
    ErrorChain unknown;
    EXPECT_EQ(rowset->findField(_variant_t(u"Returns-qty"), field, true, false, unknown.out()), 400u);
    // Set by hand here. The path is as unknown as before, but with this flag the miss is put down
    // to the missing parent row, so 302 replaces 400.
    rowset->noParentRecord = 1;
    EXPECT_EQ(rowset->findField(_variant_t(u"Returns-qty"), field, true, false, unknown.out()), 302u);
}

TEST_F(RowsetFieldsTest, RequiredFieldsOpenOneChildPerChapterColumnAndBindItsOwnFields)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    ErrorChain errors;
    // Two of the names lead into Orders, with a plain column between them. The second has to find
    // the child that the first one opened.
    ASSERT_EQ(rowset->bindRequiredFields({u"Orders-id", u"id", u"Orders-qty"}, errors.out()), 0u);
    ASSERT_EQ(rowset->children.size(), 1u);
    DbOpenRowsetHandle* orders = rowset->children.front();
    EXPECT_EQ(orders->chapterName.toUtf8(), "Orders");
    EXPECT_TRUE(rowset->currentChild == rowset->children.begin());
    // Lines was not asked for: the child opened none.
    EXPECT_TRUE(orders->children.empty());
    EXPECT_EQ(orders->adoRecordset->GetRecordCount(), 3);

    // Binding one more name later (binding on demand) reuses the child.
    ASSERT_EQ(rowset->bindFieldByName(u"Orders-Lines-price", errors.out()), 0u);
    ASSERT_EQ(rowset->children.size(), 1u);
    ASSERT_EQ(orders->children.size(), 1u);
    EXPECT_EQ(orders->children.front()->chapterName.toUtf8(), "Lines");
    EXPECT_TRUE(orders->currentChild == orders->children.begin());
}

// A path that fits no chapter column answers 400, at the top level or further down.
TEST_F(RowsetFieldsTest, RequiredFieldsNeedAChapterColumnForEveryPath)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    ErrorChain errors;
    EXPECT_EQ(rowset->bindRequiredFields({u"name", u"Returns-qty"}, errors.out()), 400u);
    EXPECT_TRUE(rowset->children.empty());
    ErrorChain inner;
    // Orders matches here and the rest, Returns-qty, is looked up among its columns. The failure
    // of the inner level comes back through the outer call.
    EXPECT_EQ(rowset->bindRequiredFields({u"Orders-Returns-qty"}, inner.out()), 400u);

    // Without chapter columns nothing is looked up at all.
    handleFor("SELECT id FROM customers");
    ErrorChain plain;
    // The result is 0 even for a path that cannot exist, so success here does not prove that the
    // field is there.
    EXPECT_EQ(handle_->bindRequiredFields({u"Orders-qty"}, plain.out()), 0u);
    EXPECT_EQ(plain.info, nullptr);
}

TEST_F(RowsetFieldsTest, RequiredChildFieldOfAParentWithoutRowsOpensNoChild)
{
    DbRowsetHandle* rowset = handleFor(
        "CHAPTER Orders|SELECT id FROM customers WHERE id > 99|SELECT qty FROM orders WHERE customer_id = ?");
    ErrorChain errors;
    EXPECT_EQ(rowset->bindRequiredFields({u"id", u"Orders-qty"}, errors.out()), 302u);
    EXPECT_TRUE(rowset->children.empty());
    EXPECT_EQ(rowset->noParentRecord, 1);
    FieldPtr field;
    // The flag left by the failed binding outlives that call, so the lookup answers 302 and not
    // the 400 of an unknown path.
    EXPECT_EQ(rowset->findField(_variant_t(u"Orders-qty"), field, true, false, errors.out()), 302u);
}

TEST_F(RowsetFieldsTest, ChildWithoutRowsIsRememberedAndTheOthersGoOn)
{
    // Carl's orders have no rows: binding Lines under them answers 302,
    // and the parent still answers with the children it opened.
    DbRowsetHandle* rowset = handleFor(NESTED);
    rowset->adoRecordset->MoveLast();
    ErrorChain errors;
    EXPECT_EQ(rowset->bindRequiredFields({u"Orders-Lines-price", u"name"}, errors.out()), 302u);
    ASSERT_EQ(rowset->children.size(), 1u);
    // Orders itself could be opened from Carl's row, so it stays in the list. It is Orders that
    // has no current row to open Lines from, and so the flag is set on Orders.
    EXPECT_TRUE(rowset->children.front()->children.empty());
    EXPECT_EQ(rowset->children.front()->noParentRecord, 1);
}

// Chapter names may contain the hyphen that also separates the parts of a path, so a path cannot
// be cut at its first hyphen: Order-Lines-qty would look for a chapter called Order. The names of
// the chapter columns have to be compared as a whole.
TEST_F(RowsetFieldsTest, ChapterNamesHoldingTheSeparatorAreMatchedWhole)
{
    DbRowsetHandle* rowset = handleFor(
        "CHAPTER Order-Lines|SELECT id, name FROM customers ORDER BY id|"
        "CHAPTER Line-Prices|SELECT id, qty FROM orders WHERE customer_id = ? ORDER BY id|"
        "SELECT price FROM lines WHERE order_id = ? ORDER BY price");
    DbFieldEntryList fields;
    ASSERT_EQ(rowset->buildFieldList(fields, nullptr), 0u);
    EXPECT_EQ(Names(fields),
              Strings({"id", "name", "Order-Lines-id", "Order-Lines-qty", "Order-Lines-Line-Prices-price"}));

    ErrorChain errors;
    ASSERT_EQ(rowset->bindRequiredFields({u"Order-Lines-qty", u"Order-Lines-Line-Prices-price"}, errors.out()), 0u);
    ASSERT_EQ(rowset->children.size(), 1u);
    EXPECT_EQ(rowset->children.front()->chapterName.toUtf8(), "Order-Lines");
    ASSERT_EQ(rowset->children.front()->children.size(), 1u);
    EXPECT_EQ(rowset->children.front()->children.front()->chapterName.toUtf8(), "Line-Prices");

    FieldPtr field;
    // Order-Lines is taken off first, leaving Line-Prices-price, from which the child takes
    // Line-Prices and is left with the column price.
    ASSERT_EQ(rowset->findField(_variant_t(u"Order-Lines-Line-Prices-price"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "1.5");
    ASSERT_EQ(rowset->findField(_variant_t(u"Order-Lines-qty"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "3");
}

// Goes the whole way of a report: open the children, bind each path, then read records until the
// status is no longer 0. The nested rows come out flat, with the parents' values repeated for each
// row at the lowest level.
TEST_F(RowsetFieldsTest, AReportReadsFieldPathsThroughChapterNamesHoldingTheSeparator)
{
    DbRowsetHandle* rowset = handleFor(
        "CHAPTER Order-Lines|SELECT id, name FROM customers WHERE id <= 2 ORDER BY id|"
        "CHAPTER Line-Prices|SELECT id, qty FROM orders WHERE customer_id = ? AND id <> 12 ORDER BY id|"
        "SELECT price FROM lines WHERE order_id = ? ORDER BY price");
    const std::vector<const char16_t*> paths = {u"name", u"Order-Lines-qty", u"Order-Lines-Line-Prices-price"};
    ErrorChain errors;
    // The children are opened before the single fields are bound, so that each path finds its
    // rowset.
    ASSERT_EQ(rowset->bindRequiredFields({paths.begin(), paths.end()}, errors.out()), 0u);
    std::vector<DbFieldBinding*> bindings;
    for (const char16_t* path : paths) {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByName;
        info.fieldName = path;
        DbFieldBinding* binding = nullptr;
        ASSERT_EQ(DbBindToField(rowset, &info, &binding, errors.out()), 0u) << ToUtf8(path);
        bindings.push_back(binding);
    }
    std::vector<std::string> stream;
    DbReadRecordState state;
    // The loop ends on any status but 0, whether end or error, so it is the comparison of the
    // whole stream that catches an early stop.
    for (uint32_t status = DbReadRecord(rowset, DbReadMode_First, nullptr, &state, errors.out()); status == 0;
         status = DbReadRecord(rowset, DbReadMode_Next, nullptr, &state, errors.out())) {
        std::string record;
        for (DbFieldBinding* binding : bindings) {
            _variant_t value;
            ASSERT_EQ(DbReadVariantColumnValue(rowset, binding, 0, 0, &value, errors.out()), 0u);
            // The slash goes in front of every value but the first: Anna, then /3, then /1.5 gives
            // Anna/3/1.5.
            record += (record.empty() ? "" : "/") + Text(value);
        }
        stream.push_back(record);
    }
    // Anna's order of 3 has two prices and her order of 4 has one, so she fills three records
    // before Bob's only one.
    EXPECT_EQ(stream, Strings({"Anna/3/1.5", "Anna/3/2.5", "Anna/4/3.25", "Bob/5/4"}));
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
}

TEST_F(RowsetFieldsTest, TheLongestMatchingChapterOwnsThePath)
{
    // Two children whose names begin alike: "A-B-x" belongs to "A-B".
    DbOpenRowsetHandle parent;
    connection_ = connect();
    // The second column is named B-x on purpose. A-B-x can thus be read as B-x under A, giving 2,
    // or as x under A-B, giving 3.
    auto* a = new DbOpenRowsetHandle(open(connection_, "SELECT 1 AS x, 2 AS \"B-x\""));
    a->chapterName = u"A";
    auto* ab = new DbOpenRowsetHandle(open(connection_, "SELECT 3 AS x"));
    ab->chapterName = u"A-B";
    // The shorter name stands first, so a search that took the first match would answer 2. Only
    // the length of the match leads to 3.
    parent.children = {a, ab};
    // The parent's own recordset has neither path as a column, so every answer below has to come
    // from a child.
    parent.adoRecordset = open(connection_, "SELECT 0 AS y");
    FieldPtr field;
    ErrorChain errors;
    ASSERT_EQ(parent.findField(_variant_t(u"A-B-x"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "3");
    ASSERT_EQ(parent.findField(_variant_t(u"A-x"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "1");
    // Whatever the case of the path.
    ASSERT_EQ(parent.findField(_variant_t(u"a-b-X"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "3");
}

TEST_F(RowsetFieldsTest, ChapterNamesInPathsIgnoreCaseAsFieldNamesDo)
{
    DbRowsetHandle* rowset = handleFor(NESTED);
    ErrorChain errors;
    // Three spellings of Orders and an upper-case LINES. Comparing them exactly would miss the
    // columns, and keeping children by spelling would open Orders three times.
    ASSERT_EQ(rowset->bindRequiredFields({u"ORDERS-qty", u"orders-LINES-price", u"Orders-ID"}, errors.out()), 0u);
    // One child per chapter column, named as the column is.
    ASSERT_EQ(rowset->children.size(), 1u);
    DbOpenRowsetHandle* orders = rowset->children.front();
    // The child takes the spelling of its column, not that of the path which opened it,
    // ORDERS-qty.
    EXPECT_EQ(orders->chapterName.toUtf8(), "Orders");
    ASSERT_EQ(orders->children.size(), 1u);
    EXPECT_EQ(orders->children.front()->chapterName.toUtf8(), "Lines");

    FieldPtr field;
    ASSERT_EQ(rowset->findField(_variant_t(u"oRdErS-lInEs-PRICE"), field, true, false, errors.out()), 0u);
    EXPECT_EQ(Text(field->GetValue()), "1.5");
    ASSERT_EQ(rowset->bindFieldByName(u"orders-lines-price", errors.out()), 0u);
    EXPECT_EQ(orders->children.size(), 1u);
    // Only whole chapter names match, whatever their case.
    EXPECT_EQ(rowset->findField(_variant_t(u"ORDER-qty"), field, true, false, errors.out()), 400u);
    EXPECT_EQ(rowset->findField(_variant_t(u"ORDERSX-qty"), field, true, false, errors.out()), 400u);
}

// ---- field lists on the engines themselves

struct TypeCase {
    const char* column;
    uint32_t valueType;
    // In bytes, not characters; VARIABLE where the type has no fixed limit.
    uint32_t byteSize;
};

class EngineFieldsTest : public vxtest::Started {
protected:
    // The cases are compared by position, so they have to stand in the order of the selected
    // columns. A failed ASSERT leaves only this helper and not the calling test, which is why the
    // callers have nothing after it.
    void expectFields(const _ConnectionPtr& connection, const std::string& sql, const std::vector<TypeCase>& cases)
    {
        _RecordsetPtr recordset;
        ASSERT_EQ(recordset.CreateInstance(u"ADODB.Recordset"), S_OK);
        recordset->Open(_variant_t(sql.c_str()), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())),
                        adOpenForwardOnly, adLockReadOnly, adCmdText);
        DbRowsetHandle rowset(recordset);
        uint32_t count = 0;
        DbFieldInfo** fields = nullptr;
        ErrorChain errors;
        ASSERT_EQ(DbFetchRowsetFields(&rowset, &count, &fields, errors.out()), 0u);
        // Has to stop the comparison, not just report, because the loop indexes cases by the count
        // of the fields.
        ASSERT_EQ(count, cases.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(ToUtf8(fields[i]->name), cases[i].column);
            EXPECT_EQ(fields[i]->valueType, cases[i].valueType) << cases[i].column;
            EXPECT_EQ(fields[i]->nBytesInField, cases[i].byteSize) << cases[i].column;
        }
        DbFreeFieldList(count, fields);
    }
};

// The size given for memo and blob columns.
constexpr uint32_t VARIABLE = 0xFFFFFFFF;

class SqliteFieldsTest : public EngineFieldsTest {
protected:
    // Creates the table through SQLite itself, then opens the same file with the SQLite provider
    // or through ODBC, so both tests see identical declarations. No rows are inserted: the types
    // have to come from the columns, not from values.
    _ConnectionPtr typesDatabase(bool odbc)
    {
        const std::string path = settings_.dir().file("types.db");
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t(i INTEGER, s SMALLINT, b BIGINT, r REAL, d DOUBLE, n NUMERIC(10,2),"
                               " v VARCHAR(20), t TEXT, blob BLOB, bin VARBINARY(8), ok BOOLEAN, dt DATETIME,"
                               " day DATE, tm TIME)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        // The ODBC text contains semicolons of its own, so it is quoted to reach the driver as one
        // property.
        const std::string connect =
            odbc ? "Provider=MSDASQL;Extended Properties=\"Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;"
                   "Database=" + path + "\""
                 : "Provider=SQLite;Data Source=" + path;
        connection->Open(_bstr_t(FromUtf8(connect).c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        return connection;
    }
};

// The SQLite provider gives every integer column as a 64-bit one.
TEST_F(SqliteFieldsTest, EveryValueTypeOnTheSqliteProvider)
{
    // Text takes two bytes per character and a terminator: VARCHAR(20) gives (20 + 1) * 2 = 42.
    // VARBINARY(8) reads as text with two characters per byte, so (16 + 1) * 2 = 34.
    expectFields(typesDatabase(false), "SELECT * FROM t",
                 {{"i", int64sValue, 8}, {"s", int64sValue, 8}, {"b", int64sValue, 8}, {"r", numberValue, 8},
                  {"d", numberValue, 8}, {"n", decimalValue, 16}, {"v", stringValue, 42},
                  {"t", memoValue, VARIABLE}, {"blob", blobValue, VARIABLE}, {"bin", stringValue, 34},
                  {"ok", booleanValue, 2}, {"dt", datetimeValue, 12}, {"day", dateValue, 12},
                  {"tm", timeValue, 12}});
}

// The ODBC driver has types of its own; a long binary column that it does not
// mark as a long type reads as text of two characters per byte.
TEST_F(SqliteFieldsTest, EveryValueTypeThroughOdbc)
{
    // The blob's 1022 bytes are 511 characters: 510 for 255 bytes at two each, and the terminator.
    // NUMERIC(10,2) arrives here as an 8-byte number, where the provider gives a 16-byte decimal.
    expectFields(typesDatabase(true), "SELECT * FROM t",
                 {{"i", int32sValue, 4}, {"s", int16sValue, 2}, {"b", int64sValue, 8}, {"r", numberValue, 8},
                  {"d", numberValue, 8}, {"n", numberValue, 8}, {"v", stringValue, 42},
                  {"t", memoValue, VARIABLE}, {"blob", stringValue, 1022}, {"bin", stringValue, 34},
                  {"ok", booleanValue, 2}, {"dt", datetimeValue, 12}, {"day", dateValue, 12},
                  {"tm", timeValue, 12}});
}

// psqlODBC shows booleans as text of five characters unless told otherwise.
TEST_F(EngineFieldsTest, EveryValueTypeOnPostgreSql)
{
    // This variable alone decides whether the test runs or is skipped; a run needs the host and
    // user variables set as well.
    const char* port = std::getenv("VXDB_PG_PORT");
    if (!port) GTEST_SKIP() << "no PostgreSQL server";
    const std::string server = std::string("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=") +
                               std::getenv("VXDB_PG_HOST") + ";Port=" + port + ";UID=" + std::getenv("VXDB_PG_USER");
    _ConnectionPtr connection;
    ASSERT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
    connection->Open(_bstr_t(FromUtf8("Provider=MSDASQL;Extended Properties=\"" + server + ";Database=postgres\"")
                                 .c_str()),
                     _bstr_t(), _bstr_t(), adConnectUnspecified);
    // Casts of constants and server functions stand in for a table, so nothing has to be created
    // on the server. The boolean's 12 bytes are five characters and a terminator at two bytes
    // each; the 102 of the uuid are 50 and a terminator.
    expectFields(connection,
                 "SELECT 1::integer AS i, 1::smallint AS s, 1::bigint AS b, 1::real AS r, 1::double precision AS d,"
                 " 1.5::numeric(10,2) AS n, 'x'::varchar(20) AS v, 'x'::text AS t, '\\x00'::bytea AS bin,"
                 " true AS ok, now()::timestamp AS dt, current_date AS day, current_time::time AS tm,"
                 " gen_random_uuid() AS u",
                 {{"i", int32sValue, 4}, {"s", int16sValue, 2}, {"b", int64sValue, 8}, {"r", numberValue, 8},
                  {"d", numberValue, 8}, {"n", decimalValue, 16}, {"v", stringValue, 42},
                  {"t", memoValue, VARIABLE}, {"bin", blobValue, VARIABLE}, {"ok", stringValue, 12},
                  {"dt", datetimeValue, 12}, {"day", dateValue, 12}, {"tm", timeValue, 12},
                  {"u", stringValue, 102}});
}

}  // namespace
