// Rowset handles: what they own and destroy, the child-list upkeep that
// reading relies on, and the questions query execution asks of a recordset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "querybuilder/qbtest.h"
#include "rowset_fixture.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

namespace {

// A child handle that tells when it is destroyed.
class CountedHandle : public DbOpenRowsetHandle {
public:
    // The counter is held by reference, so it must be declared before the handle that owns this
    // object and outlive it.
    explicit CountedHandle(int& destroyed, uint16_t used = 0) : destroyed_(destroyed) { inUse = used; }
    ~CountedHandle() override { ++destroyed_; }

private:
    int& destroyed_;
};

TEST(RowsetHandle, DefaultHandleHoldsNothing)
{
    DbOpenRowsetHandle handle;
    EXPECT_FALSE(handle.adoRecordset);
    EXPECT_TRUE(handle.children.empty());
    EXPECT_TRUE(handle.currentChild == handle.children.end());
    // 0xFFFF differs from both 0 and 1, the values a server handle passes on, so a switch that was
    // not set stays recognisable.
    EXPECT_EQ(handle.supportsCustomFields_, 0xFFFF);
    EXPECT_EQ(handle.supportsHierarchicalRecord_, 0xFFFF);
    EXPECT_EQ(handle.bindOnDemand + handle.pruned + handle.inUse + handle.noParentRecord, 0);
    EXPECT_FALSE(handle.getConnection());
    // Cancelling with nothing running succeeds, while the questions that need a recordset answer
    // 11 below. Those refusals leave the error pointer null, so the status is the sole sign of
    // them.
    EXPECT_EQ(handle.cancel(nullptr), 0u);
    DbErrorInfo* error = nullptr;
    uint32_t count = 7;
    EXPECT_EQ(handle.getExecutionStatus(&error), 11u);
    EXPECT_EQ(handle.getRecordCount(count, &error), 11u);
    EXPECT_EQ(handle.nextRecordset(), 11u);
    EXPECT_EQ(error, nullptr);
}

// The five destroyed handles are the child, its own child, its current-record rowset, the parent's
// second child and the parent's current-record rowset. The parent is no CountedHandle and isn't
// counted. A parent deletes what hangs below it, so descendants must come from new.
TEST(RowsetHandle, DestroyingAParentDestroysItsWholeTree)
{
    int destroyed = 0;
    {
        // The cast picks the constructor: a bare nullptr would fit both the recordset and the
        // server overload.
        auto* parent = new DbRowsetHandle(static_cast<_Recordset*>(nullptr));
        auto* child = new CountedHandle(destroyed);
        child->children.push_back(new CountedHandle(destroyed));
        child->childRowsetOfCurrentRecord = new CountedHandle(destroyed);
        parent->children.push_back(child);
        parent->children.push_back(new CountedHandle(destroyed));
        parent->childRowsetOfCurrentRecord = new CountedHandle(destroyed);
        // Deleting through the base type works because its destructor is virtual, and it must
        // still reach the whole tree.
        delete static_cast<DbOpenRowsetHandle*>(parent);
    }
    EXPECT_EQ(destroyed, 5);
}

// A parent counts as read when a handle further down was read. In the case 0, 0, 1 neither the
// parent nor the child has its own flag set, yet the parent answers true.
TEST(RowsetHandle, InUseWhenTheHandleOrAnyDescendantWasRead)
{
    struct Case {
        uint16_t own;
        uint16_t child;
        uint16_t grandchild;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}, {1, 1, 1, true}}) {
        int destroyed = 0;
        DbOpenRowsetHandle parent;
        parent.inUse = c.own;
        auto* child = new CountedHandle(destroyed, c.child);
        child->children.push_back(new CountedHandle(destroyed, c.grandchild));
        parent.children.push_back(child);
        EXPECT_EQ(parent.isInUse(), c.expected) << c.own << c.child << c.grandchild;
        // Clearing has to go down the tree as well. In the case 0, 0, 1 a reset of the parent's
        // own flag alone would leave isInUse true through the grandchild.
        parent.clearInUse();
        EXPECT_FALSE(parent.isInUse());
    }
}

// Three handles go: the first and last child and the unread grandchild under read. The child read
// has no flag of its own and survives because its other grandchild was read.
TEST(RowsetHandle, PruningRemovesUnreadChildrenAndMovesTheCurrentChildOn)
{
    int destroyed = 0;
    DbOpenRowsetHandle parent;
    auto* unreadFirst = new CountedHandle(destroyed);
    auto* read = new CountedHandle(destroyed);
    auto* readGrandchild = new CountedHandle(destroyed, 1);
    // The read flag sits on the grandchild alone, so this child is kept on account of its
    // descendant.
    read->children = {readGrandchild, new CountedHandle(destroyed)};
    auto* unreadLast = new CountedHandle(destroyed);
    parent.children = {unreadFirst, read, unreadLast};
    // The current child is the one about to be destroyed. The iterator must move on to the next
    // kept child, since one left on an erased list element would dangle.
    parent.currentChild = parent.children.begin();

    parent.pruneUnusedChildren();

    EXPECT_EQ(destroyed, 3);
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.children.front(), read);
    ASSERT_TRUE(parent.currentChild != parent.children.end());
    EXPECT_EQ(*parent.currentChild, read);
    ASSERT_EQ(read->children.size(), 1u);
    EXPECT_EQ(read->children.front(), readGrandchild);
    EXPECT_EQ(parent.pruned, 1);
    // The mark is set on the kept child too, as pruning works through the levels below.
    EXPECT_EQ(read->pruned, 1);
}

// When the current child is dropped and none follows it, the position becomes end(). It doesn't
// fall back to the kept child in front of it.
TEST(RowsetHandle, PruningTheLastCurrentChildLeavesNoCurrentChild)
{
    int destroyed = 0;
    DbOpenRowsetHandle parent;
    parent.children = {new CountedHandle(destroyed, 1), new CountedHandle(destroyed)};
    parent.currentChild = std::next(parent.children.begin());
    parent.pruneUnusedChildren();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(parent.children.size(), 1u);
    EXPECT_TRUE(parent.currentChild == parent.children.end());
}

class RowsetRecordset : public querytest::RecordsetFixture {
protected:
    void SetUp() override
    {
        RecordsetFixture::SetUp();
        makeSqlite({"CREATE TABLE t(id INTEGER, name TEXT); INSERT INTO t VALUES(1,'a'),(2,'b'),(3,'c');"});
    }
};

// The forward-only cursor succeeds with 4294967295, which is -1 read as an unsigned 32-bit number,
// and a static cursor on the same query gives 3. A caller must not take the large number for a
// real count.
TEST_F(RowsetRecordset, RecordCountIsTheLargestCountWhenTheProviderCannotCount)
{
    DbRowsetHandle forwardOnly(open("SELECT * FROM t", adOpenForwardOnly));
    uint32_t count = 0;
    DbErrorInfo* error = nullptr;
    EXPECT_EQ(forwardOnly.getRecordCount(count, &error), 0u);
    EXPECT_EQ(count, 4294967295u);

    DbRowsetHandle scrollable(open("SELECT * FROM t", adOpenStatic));
    EXPECT_EQ(scrollable.getRecordCount(count, &error), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(error, nullptr);
}

TEST_F(RowsetRecordset, AnOpenedRecordsetIsNotExecutingAndKeepsItsFields)
{
    _RecordsetPtr recordset = open("SELECT * FROM t", adOpenForwardOnly);
    DbRowsetHandle handle(recordset);
    EXPECT_EQ(handle.getExecutionStatus(nullptr), 0u);
    // With a single result there is no further recordset to go to. The call still succeeds, and
    // the handle keeps the recordset it had instead of ending up with none.
    EXPECT_EQ(handle.nextRecordset(), 0u);
    EXPECT_TRUE(handle.adoRecordset == recordset);
    EXPECT_EQ(handle.cancel(nullptr), 0u);
}

// The recordset has an ADO connection of its own, but the handle doesn't report it: getConnection
// answers from the server handle, and here there is none. The custom field and hierarchical record
// switches stay at 0xFFFF for the same reason.
TEST_F(RowsetRecordset, AnAttachedHandleReportsAgainstNoConnection)
{
    DbRowsetHandle attached(open("SELECT * FROM t", adOpenForwardOnly));
    EXPECT_FALSE(attached.getConnection());
    EXPECT_TRUE(attached.server == nullptr);
    EXPECT_EQ(attached.supportsCustomFields_, 0xFFFF);
    EXPECT_TRUE(attached.locale.isEmpty());

    // A null server is accepted by the constructor and leaves the handle in the same state as an
    // attached one.
    DbRowsetHandle withoutServer(static_cast<DbServerHandle*>(nullptr));
    EXPECT_FALSE(withoutServer.getConnection());
    EXPECT_EQ(withoutServer.supportsHierarchicalRecord_, 0xFFFF);
}

TEST_F(RowsetRecordset, AServerHandleGivesItsConnectionLocaleAndSwitches)
{
    DbServerHandle server(u"de-DE");
    server.adoConnection = connection_;
    // The two switches get different values, neither of them 0xFFFF, so a mix-up between them or a
    // value that was not copied would show.
    server.supportsCustomFields_ = 1;
    server.supportsHierarchicalRecord_ = 0;
    DbRowsetHandle handle(&server);
    EXPECT_TRUE(handle.getConnection() == connection_);
    EXPECT_EQ(handle.supportsCustomFields_, 1);
    EXPECT_EQ(handle.supportsHierarchicalRecord_, 0);
    EXPECT_EQ(handle.locale, TamLib500::SWCharString(u"de-DE"));
    // Making the handle doesn't create a command yet.
    EXPECT_FALSE(handle.adoCommand);
}

}  // namespace

namespace {

// Gives each test a logged-on server and a separate ADO connection to the same database. Handles
// made on server_ can open, filter and sort, while recordsets from open() serve for handles
// without a server.
class ServerRowset : public querytest::RecordsetFixture {
protected:
    void SetUp() override
    {
        RecordsetFixture::SetUp();
        // The properties are kept in a variable because both the ADO connection and the logon need
        // them, so makeSqlite doesn't fit here.
        const querytest::LogonProperties properties = makeDatabase(
            querytest::Engine::SQLite,
            {"CREATE TABLE t(id INTEGER, city TEXT); INSERT INTO t VALUES(1,'Oslo'),(2,'Rome'),(3,'Oslo'),(4,'Bern');"});
        connection_ = openAdo(properties);
        std::string message;
        server_ = logOn(properties, message);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use server_
        // without a check.
        ASSERT_NE(server_, nullptr) << message;
    }

    // The handle opened on the server with a scrollable cursor.
    void openOnServer(DbRowsetHandle& handle)
    {
        querytest::ErrorChain errors;
        // A failed ASSERT leaves this helper only, and the calling test runs on after it.
        ASSERT_EQ(handle.openRowset(u"SELECT id, city FROM t ORDER BY id", 0, nullptr, nullptr, DbQueryKind_SqlText,
                                    false, true, false, 0, &errors.info),
                  0u)
            << errors.text();
    }

    static std::vector<int> ids(DbRowsetHandle& handle)
    {
        std::vector<int> seen;
        // The recordset is taken from the handle on each call, so the ids come from whatever the
        // handle holds after a filter or sort.
        _RecordsetPtr recordset = handle.adoRecordset;
        // Starting from the first row lets one test list the ids several times. It needs a cursor
        // that can go back, which openOnServer asks for.
        for (recordset->MoveFirst(); !recordset->GetEOF(); recordset->MoveNext())
            seen.push_back(static_cast<int32_t>(recordset->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()));
        return seen;
    }

    DbServerHandle* server_ = nullptr;
};

// Builds the condition city = value as a single leaf without a table. The result is a raw node:
// the tests give it to a definition or query, or delete it themselves.
DbSelectionNode* CityIs(const std::u16string& city)
{
    return qbtest::Leaf(qbtest::NewField(nullptr, u"city"), DbSelectionOp_Equal, qbtest::Str(city));
}

TEST_F(ServerRowset, WithoutAServerNothingOpensOrFilters)
{
    DbRowsetHandle handle(static_cast<DbServerHandle*>(nullptr));
    EXPECT_EQ(handle.openRowset(u"SELECT 1", 0, nullptr, nullptr, DbQueryKind_SqlText, false, false, false, 0, nullptr),
              11u);
    EXPECT_EQ(handle.executeStoredProcedure(u"p", 0, nullptr, nullptr, false, false, false, 0, nullptr), 11u);
    EXPECT_FALSE(handle.adoRecordset);

    // This handle has a recordset that can be scrolled, so the 11 from filter, sort and export
    // comes from the missing server and not from missing rows.
    DbRowsetHandle attached(open("SELECT id FROM t", adOpenStatic));
    DbQueryDefinition definition;
    definition.recordSelection = CityIs(u"Oslo");
    EXPECT_EQ(attached.applyFilter(&definition, nullptr), 11u);
    EXPECT_EQ(attached.applySort(0, nullptr, nullptr), 11u);
    EXPECT_EQ(DbUpdateFilter(&attached, definition.recordSelection, nullptr), 11u);
}

TEST_F(ServerRowset, FilterSelectsRowsAndAnEmptySelectionKeepsIt)
{
    DbRowsetHandle handle(server_);
    // The state of the handle is checked before the argument: the same null definition gives 11
    // here and 12 once a rowset is open.
    EXPECT_EQ(handle.applyFilter(nullptr, nullptr), 11u);  // nothing opened yet
    openOnServer(handle);
    EXPECT_EQ(handle.applyFilter(nullptr, nullptr), 12u);

    qbtest::Query oslo;
    oslo.where(CityIs(u"Oslo"));
    querytest::ErrorChain errors;
    ASSERT_EQ(handle.applyFilter(oslo.def.get(), &errors.info), 0u) << errors.text();
    EXPECT_EQ(ids(handle), (std::vector<int>{1, 3}));

    // A definition without a selection doesn't mean all rows. The filter for Oslo stays in force,
    // and rows 1 and 3 remain.
    DbQueryDefinition noSelection;
    EXPECT_EQ(handle.applyFilter(&noSelection, &errors.info), 0u);
    EXPECT_EQ(DbUpdateFilter(&handle, nullptr, &errors.info), 0u);
    EXPECT_EQ(ids(handle), (std::vector<int>{1, 3}));

    DbSelectionNode* rome = CityIs(u"Rome");
    EXPECT_EQ(DbUpdateFilter(&handle, rome, &errors.info), 0u) << errors.text();
    delete rome;  // the export filters by a copy
    // A new filter replaces the earlier one. Had Rome been added to Oslo, no row could match, but
    // row 2 is found.
    EXPECT_EQ(ids(handle), (std::vector<int>{2}));
    EXPECT_EQ(DbUpdateFilter(nullptr, nullptr, nullptr), 12u);
}

// A real sort by city would give 4, 1, 3, 2 (Bern, Oslo, Oslo, Rome). The ids stay 1 to 4, and
// each call reports success without an error object, so the status doesn't tell whether the order
// changed.
TEST_F(ServerRowset, SortingKeepsTheOrderWhenNoSortTextIsMade)
{
    DbRowsetHandle handle(server_);
    openOnServer(handle);
    qbtest::Query byCity;
    byCity.sort(nullptr, u"city", false);
    querytest::ErrorChain errors;
    EXPECT_EQ(handle.applySort(0, nullptr, &errors.info), 0u);
    EXPECT_EQ(handle.applySort(byCity.def->nSortFields, byCity.def->sortFields, &errors.info), 0u);
    EXPECT_EQ(DbUpdateSort(&handle, byCity.def->nSortFields, byCity.def->sortFields, &errors.info), 0u);
    EXPECT_EQ(ids(handle), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(errors.info, nullptr);
    EXPECT_EQ(DbUpdateSort(nullptr, 0, nullptr, nullptr), 12u);
}

// The text given as the procedure name is itself a SELECT, and its rows come back: the first id
// above 2 is 3. No ADO command is left in the handle on this path.
TEST_F(ServerRowset, AStoredProcedureElsewhereRunsAsACommandText)
{
    DbRowsetHandle handle(server_);
    querytest::ErrorChain errors;
    ASSERT_EQ(handle.executeStoredProcedure(u"SELECT id FROM t WHERE id > 2", 0, nullptr, nullptr, false, false, false,
                                            0, &errors.info),
              0u)
        << errors.text();
    EXPECT_FALSE(handle.adoCommand);
    EXPECT_EQ(handle.adoRecordset->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue().operator int32_t(), 3);
}

}  // namespace
