// Field binding and record reading through the exports, over SQLite files read
// by the SQLite provider and by MSDASQL, and over providers registered here
// that give chapter columns and hierarchical records.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "support/scratch.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"
#include "vxdb_shared/product.h"

namespace {

// The MSDASQL cases load the ODBC driver from this path, so they need it installed there.
constexpr const char* SQLITE_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Two chapter columns on each order: its lines and its notes.
constexpr const char* TWO_CHAPTERS =
    "CHAPTER lines|SELECT id, name FROM orders ORDER BY id|SELECT qty FROM lines WHERE order_id = ? ORDER BY qty"
    "|notes|SELECT txt FROM notes WHERE order_id = ? ORDER BY txt";
// The text names a chapter, then gives the parent query and the child query, whose question mark
// stands for the parent's id. Order 1 thus gets the quantities 3 and 4.
constexpr const char* ONE_CHAPTER =
    "CHAPTER lines|SELECT id, name FROM orders ORDER BY id|SELECT qty, order_id FROM lines WHERE order_id = ? "
    "ORDER BY qty";

// Returns void because ASSERT_EQ needs that. A failure ends this helper but not its caller.
void Exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

// NULL is caught first, since it can't be converted to a string. The length is passed along so
// that text with embedded zero characters isn't cut short, and a null string pointer becomes an
// empty string.
std::string Text(const _variant_t& v)
{
    if (v.vt == VT_NULL) return "null";
    const _bstr_t b(v);
    const WCHAR* p = b;
    return p ? TamLib500::ToUtf8(std::u16string(p, b.length())) : std::string();
}

// Holds one open handle, the bindings made on it and one error chain that the helpers share. A
// test opens a rowset, binds fields, moves and then reads. Bindings are collected as they are
// made, so a test needn't free them.
class RowsetReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both registry files lie in the scratch directory, so settings of the machine can't
        // change the results.
        setenv("VXDB_REGISTRY_USER", dir_.file("user.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_MACHINE", dir_.file("machine.ini").c_str(), 1);
        // Lists TESTHIER as a provider with hierarchical records. The provider is registered below
        // as TestHier, and the hierarchical tests show that it matches despite the different case.
        vxtest::WriteText(dir_.file("user.ini"),
                          "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) +
                              "\\Database]\nOLEDBDriversSupportingHierarchicalRecord=TESTHIER\n");
        db_ = dir_.file("sales.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        // The rows cover the combinations of children: order 1 has two lines and two notes, order
        // 2 one line and no note, order 3 no line and one note.
        Exec(db,
             "CREATE TABLE orders(id INTEGER PRIMARY KEY, name VARCHAR(40));"
             "INSERT INTO orders VALUES(1,'Anna'),(2,'Bob'),(3,'Carl');"
             "CREATE TABLE lines(order_id INTEGER, qty INTEGER);"
             "INSERT INTO lines VALUES(1,3),(1,4),(2,5);"
             "CREATE TABLE notes(order_id INTEGER, txt VARCHAR(10));"
             "INSERT INTO notes VALUES(1,'x'),(1,'y'),(3,'z');");
        sqlite3_close(db);
        // Both providers read through SQLite and differ in rowsAsRecords. That flag compares
        // against a u16string because comparing two character pointers would compare addresses.
        for (const char16_t* name : {u"TestRead", u"TestHier"})
            vxtest::RegisterTestProvider({.name = name,
                                          .progId = std::u16string(name) + u".1",
                                          .inner = u"SQLite",
                                          .rowsAsRecords = name == std::u16string(u"TestHier")});
    }
    void TearDown() override
    {
        DbFreeErrorInfo(error_);
        // Bindings go while the handle they were made on still exists, and the handle goes before
        // its provider is unregistered.
        for (DbFieldBinding* b : bindings_) DbFreeFieldBinding(b);
        bindings_.clear();
        handle_.reset();
        dbprov::UnregisterProvider(u"TestRead");
        dbprov::UnregisterProvider(u"TestHier");
    }

    std::u16string connectionString(const std::string& provider) const
    {
        // The driver's own settings contain semicolons, so they are quoted as one Extended
        // Properties value.
        if (provider == "MSDASQL")
            return TamLib500::FromUtf8("Provider=MSDASQL;Extended Properties=\"Driver=" +
                                       std::string(SQLITE_ODBC_DRIVER) + ";Database=" + db_ + "\"");
        return TamLib500::FromUtf8("Provider=" + provider + ";Data Source=" + db_);
    }

    // The handle over a recordset opened here, as an attached rowset is.
    DbRowsetHandle& open(const std::string& provider, const char* sql, CursorTypeEnum type = adOpenStatic)
    {
        // The connection is local to this function. The recordset holds a reference to it, so it
        // stays open afterwards.
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->Open(_bstr_t(connectionString(provider).c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        rs->Open(_variant_t(sql), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())), type,
                 adLockReadOnly, adCmdText);
        // Replaces the handle of an earlier open. A test that opens twice must first free the
        // bindings made on the old handle.
        handle_ = std::make_unique<DbRowsetHandle>(rs.GetInterfacePtr());
        // Set by hand here, while attaching through the export sets the same flag itself.
        handle_->bindOnDemand = 1;
        return *handle_;
    }

    // Returns the status for tests that expect a refusal. The pointer is cleared first so that an
    // old binding can't pass for a new one, and a binding that was made is noted for TearDown.
    uint32_t bind(const char16_t* name, DbFieldBinding*& binding, uint32_t occurrence = 0)
    {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByName;
        info.fieldName = name;
        info.occurrence = occurrence;
        binding = nullptr;
        const uint32_t status = DbBindToField(handle_.get(), &info, &binding, &error_);
        if (binding) bindings_.push_back(binding);
        return status;
    }
    // The short form for names that must bind; a refusal is reported as a test failure.
    DbFieldBinding* bind(const char16_t* name)
    {
        DbFieldBinding* binding = nullptr;
        EXPECT_EQ(bind(name, binding), 0u) << TamLib500::ToUtf8(name);
        return binding;
    }

    uint32_t move(uint32_t mode, uint16_t keep = 0, const DbBookmarkValue* bookmark = nullptr)
    {
        // The state is new for each move, so nothing carries over from the move before.
        DbReadRecordState state;
        state.keepCurrentPosition = keep;
        return DbReadRecord(handle_.get(), mode, bookmark, &state, &error_);
    }

    // The value as text, or "#status" when it cannot be read.
    std::string read(const DbFieldBinding* binding)
    {
        _variant_t value;
        const uint32_t status = DbReadVariantColumnValue(handle_.get(), binding, 0, 0, &value, &error_);
        return status ? "#" + std::to_string(status) : Text(value);
    }
    // The current record's values, "-" for a child past its end.
    std::string record(const std::vector<DbFieldBinding*>& fields)
    {
        std::string out;
        for (const DbFieldBinding* f : fields) {
            // A status such as "#500" becomes "-". Any failed read looks the same in this form, so
            // tests that care about the number call read themselves.
            const std::string v = read(f);
            out += (out.empty() ? "" : ",") + (v[0] == '#' ? "-" : v);
        }
        return out;
    }
    // Every record of the stream from the first.
    std::vector<std::string> stream(const std::vector<DbFieldBinding*>& fields)
    {
        std::vector<std::string> out;
        // The loop ends on whatever status isn't 0. Tests that must tell the end from an error
        // check the next move for 500 themselves.
        for (uint32_t status = move(DbReadMode_First); status == 0; status = move(DbReadMode_Next))
            out.push_back(record(fields));
        return out;
    }

    vxtest::ScratchDir dir_;
    std::string db_;
    std::unique_ptr<DbRowsetHandle> handle_;
    std::vector<DbFieldBinding*> bindings_;
    DbErrorInfo* error_ = nullptr;
};

struct Source {
    const char* provider;
    CursorTypeEnum cursor;
};

// Runs each test below for both providers with both cursor types, so shared expectations must hold
// for all four and the rest depend on the cursor.
class RowsetReadModes : public RowsetReadTest, public ::testing::WithParamInterface<Source> {};

TEST_P(RowsetReadModes, MovesThroughTheRecordsByMode)
{
    open(GetParam().provider, "SELECT id FROM orders ORDER BY id", GetParam().cursor);
    DbFieldBinding* id = bind(u"id");
    const bool scrollable = GetParam().cursor != adOpenForwardOnly;
    EXPECT_EQ(move(DbReadMode_First), 0u);
    EXPECT_EQ(read(id), "1");
    // At the first record this looks like an ordinary move. The same call at the end of the rowset
    // answers 500 further down, which proves that the position is really kept.
    EXPECT_EQ(move(DbReadMode_First, 1), 0u);  // keeps the position
    EXPECT_EQ(read(id), "1");
    EXPECT_EQ(move(DbReadMode_Next), 0u);
    EXPECT_EQ(read(id), "2");
    if (scrollable) {
        EXPECT_EQ(move(DbReadMode_Previous), 0u);
        EXPECT_EQ(read(id), "1");
        // Stepping before the first record answers 500, and so does repeating it. The handle stays
        // usable, as the move to the last record shows.
        EXPECT_EQ(move(DbReadMode_Previous), 500u);
        EXPECT_EQ(move(DbReadMode_Previous), 500u);
        EXPECT_EQ(move(DbReadMode_Last), 0u);
        EXPECT_EQ(read(id), "3");
    } else {
        // A forward-only cursor refuses to go back, with a status other than 500 so that the
        // refusal isn't taken for the end of the records. The refused moves don't lose the place:
        // the next record after 2 is still 3.
        const uint32_t back = move(DbReadMode_Previous);
        EXPECT_NE(back, 0u);
        EXPECT_NE(back, 500u);
        EXPECT_NE(move(DbReadMode_Last), 0u);
        EXPECT_EQ(move(DbReadMode_Next), 0u);
        EXPECT_EQ(read(id), "3");
    }
    EXPECT_EQ(move(DbReadMode_Next), 500u);
    EXPECT_EQ(move(DbReadMode_Next), 500u);
    EXPECT_EQ(move(DbReadMode_First, 1), 500u);
    // Unknown modes are answered with 11, while the bookmark mode without a bookmark lacks an
    // argument and gives 12.
    EXPECT_EQ(move(6), 11u);
    EXPECT_EQ(move(0), 11u);
    EXPECT_EQ(move(DbReadMode_Bookmark), 12u);
    // Going to the first record works after the end has been reached, also with a forward-only
    // cursor.
    EXPECT_EQ(move(DbReadMode_First), 0u);  // reading starts again
    EXPECT_EQ(read(id), "1");
}

TEST_P(RowsetReadModes, EmptyRowsetHasNoFirstRecord)
{
    open(GetParam().provider, "SELECT id FROM orders WHERE id > 100", GetParam().cursor);
    EXPECT_EQ(move(DbReadMode_First), 500u);
    EXPECT_EQ(move(DbReadMode_First, 1), 500u);
    EXPECT_EQ(move(DbReadMode_Next), 500u);
    // A forward-only cursor is left out because it refuses this move even when there are records.
    if (GetParam().cursor != adOpenForwardOnly) {
        EXPECT_EQ(move(DbReadMode_Last), 500u);
    }
}

// Occurrences count from 0, left to right, ignoring case. The columns are name, id and NAME, so
// occurrence 0 of any spelling gives Anna, occurrence 1 gives ANNA and occurrence 2 is refused
// with 400.
TEST_P(RowsetReadModes, BindsRepeatedNamesByOccurrenceIgnoringCase)
{
    open(GetParam().provider, "SELECT name, id, upper(name) AS NAME FROM orders ORDER BY id", GetParam().cursor);
    const struct {
        const char16_t* name;
        uint32_t occurrence;
        uint32_t status;
        const char* value;
    } cases[] = {
        {u"name", 0, 0, "Anna"}, {u"name", 1, 0, "ANNA"}, {u"Name", 1, 0, "ANNA"},
        {u"NAME", 0, 0, "Anna"}, {u"id", 0, 0, "1"},      {u"name", 2, 400, nullptr},
        {u"id", 1, 400, nullptr}, {u"", 0, 400, nullptr},
    };
    for (const auto& c : cases) {
        DbFieldBinding* binding = nullptr;
        EXPECT_EQ(bind(c.name, binding, c.occurrence), c.status) << TamLib500::ToUtf8(c.name) << c.occurrence;
        EXPECT_EQ(binding != nullptr, c.value != nullptr);
        if (!binding || !c.value) continue;
        // A field of the rowset itself is bound at once, so no name is kept. A name stays in the
        // binding when the field has yet to be found.
        EXPECT_EQ(binding->name.isEmpty(), true);
        // Each case starts from the first record, since the expected values are those of order 1.
        ASSERT_EQ(move(DbReadMode_First), 0u);
        EXPECT_EQ(read(binding), c.value) << TamLib500::ToUtf8(c.name) << c.occurrence;
    }
    DbFieldBinding* unknown = nullptr;
    EXPECT_NE(bind(u"nowhere", unknown), 0u);
    EXPECT_EQ(unknown, nullptr);
}

TEST_P(RowsetReadModes, BindsByOrdinal)
{
    open(GetParam().provider, "SELECT id, name FROM orders ORDER BY id", GetParam().cursor);
    DbFieldBindingInfo info;
    info.kind = DbFieldBindingKind_ByOrdinal;
    info.fieldOrdinal = 2;
    DbFieldBinding* binding = nullptr;
    ASSERT_EQ(DbBindToField(handle_.get(), &info, &binding, &error_), 0u);
    bindings_.push_back(binding);
    ASSERT_EQ(move(DbReadMode_First), 0u);
    EXPECT_EQ(read(binding), "Anna");
    // Ordinals count from 1: with two columns, 0 and 3 lie just outside the range on either side.
    for (int32_t ordinal : {0, 3, -1}) {
        info.fieldOrdinal = ordinal;
        DbFieldBinding* none = nullptr;
        EXPECT_NE(DbBindToField(handle_.get(), &info, &none, &error_), 0u) << ordinal;
        EXPECT_EQ(none, nullptr);
    }
    info.kind = 3;
    // The refused call sets binding to null. The earlier binding isn't lost, because it was
    // already put into bindings_.
    EXPECT_EQ(DbBindToField(handle_.get(), &info, &binding, &error_), 11u);
    EXPECT_EQ(binding, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sources, RowsetReadModes,
                         ::testing::Values(Source{"SQLite", adOpenStatic}, Source{"SQLite", adOpenForwardOnly},
                                           Source{"MSDASQL", adOpenStatic}, Source{"MSDASQL", adOpenForwardOnly}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parts are joined directly, as in SQLiteStatic.
                             return std::string(info.param.provider) +
                                    (info.param.cursor == adOpenStatic ? "Static" : "ForwardOnly");
                         });

TEST_F(RowsetReadTest, MissingArgumentsAnswer12)
{
    open("SQLite", "SELECT id FROM orders");
    DbFieldBindingInfo info;
    // The impossible address 1 shows that a refused call resets its result to null and doesn't
    // leave it untouched.
    DbFieldBinding* binding = reinterpret_cast<DbFieldBinding*>(1);
    EXPECT_EQ(DbBindToField(nullptr, &info, &binding, &error_), 12u);
    EXPECT_EQ(binding, nullptr);
    EXPECT_EQ(DbBindToField(handle_.get(), nullptr, &binding, &error_), 12u);
    EXPECT_EQ(DbBindToField(handle_.get(), &info, nullptr, &error_), 12u);
    DbReadRecordState state;
    EXPECT_EQ(DbReadRecord(nullptr, DbReadMode_First, nullptr, &state, &error_), 12u);
    EXPECT_EQ(DbReadRecord(handle_.get(), DbReadMode_First, nullptr, nullptr, &error_), 12u);
    _variant_t value;
    EXPECT_EQ(DbReadVariantColumnValue(handle_.get(), nullptr, 0, 0, &value, &error_), 12u);
    EXPECT_EQ(DbReadVariantColumnValue(nullptr, bind(u"id"), 0, 0, &value, &error_), 12u);
    EXPECT_EQ(DbReadVariantColumnValue(handle_.get(), bind(u"id"), 0, 0, nullptr, &error_), 12u);
    DbBookmarkValue* bookmark = reinterpret_cast<DbBookmarkValue*>(1);
    EXPECT_EQ(DbGetBookmark(nullptr, &bookmark, &error_), 12u);
    EXPECT_EQ(bookmark, nullptr);
    EXPECT_EQ(DbGetBookmark(handle_.get(), nullptr, &error_), 12u);
    EXPECT_EQ(DbFreeBookmark(nullptr), 0u);
    EXPECT_EQ(DbFreeFieldBinding(nullptr), 0u);
}

TEST_F(RowsetReadTest, HandleWithoutRecordsetAnswers11)
{
    // The cast selects the recordset constructor. Here the arguments are complete and the handle
    // is what lacks something, hence 11 and not 12.
    handle_ = std::make_unique<DbRowsetHandle>(static_cast<_Recordset*>(nullptr));
    EXPECT_EQ(move(DbReadMode_First), 11u);
    EXPECT_EQ(move(DbReadMode_Next), 11u);
    EXPECT_EQ(move(DbReadMode_Previous), 11u);
    EXPECT_EQ(move(DbReadMode_Last), 11u);
    DbBookmarkValue* bookmark = nullptr;
    EXPECT_EQ(DbGetBookmark(handle_.get(), &bookmark, &error_), 11u);
    EXPECT_EQ(bookmark, nullptr);
}

// A parent with two children gives, per parent record, the first child's rows
// against the second child's first row, then the second child's further rows.
TEST_F(RowsetReadTest, FlatStreamOverAParentWithTwoChildren)
{
    for (CursorTypeEnum type : {adOpenStatic, adOpenForwardOnly}) {
        open("TestRead", TWO_CHAPTERS, type);
        // All three fields are read on every record, so both children count as used and neither is
        // dropped during the stream.
        const std::vector<DbFieldBinding*> fields{bind(u"id"), bind(u"lines-qty"), bind(u"notes-txt")};
        EXPECT_EQ(stream(fields),
                  (std::vector<std::string>{"1,3,x", "1,4,x", "1,-,y", "2,5,-", "3,-,z"}))
            << type;
        EXPECT_EQ(move(DbReadMode_Next), 500u);
        // The chain is freed and the pointer cleared in one step, so TearDown doesn't free it
        // again.
        DbFreeErrorInfo(std::exchange(error_, nullptr));
        for (DbFieldBinding* b : bindings_) DbFreeFieldBinding(b);
        bindings_.clear();
    }
}

// Binding a child isn't enough to keep it; it must be read before the first move on. The child
// lines was read and stays, while notes was bound but not read and goes.
TEST_F(RowsetReadTest, ChildNotReadOnTheFirstRecordIsDroppedAtTheFirstMove)
{
    open("TestRead", TWO_CHAPTERS);
    DbFieldBinding* id = bind(u"id");
    DbFieldBinding* qty = bind(u"lines-qty");
    bind(u"notes-txt");
    ASSERT_EQ(handle_->children.size(), 2u);
    ASSERT_EQ(move(DbReadMode_First), 0u);
    EXPECT_EQ(read(id), "1");
    EXPECT_EQ(read(qty), "3");  // notes is never read
    ASSERT_EQ(move(DbReadMode_Next), 0u);
    EXPECT_EQ(handle_->pruned, 1u);
    ASSERT_EQ(handle_->children.size(), 1u);
    EXPECT_EQ(handle_->children.front()->chapterName, u"lines");
    EXPECT_EQ(record({id, qty}), "1,4");
    // Starting again doesn't bring the dropped child back: order 1 now gives two records, without
    // the one for the note y.
    EXPECT_EQ(stream({id, qty}), (std::vector<std::string>{"1,3", "1,4", "2,5", "3,-"}));
}

TEST_F(RowsetReadTest, StreamHasOneRecordPerParentOnceAllChildrenAreDropped)
{
    open("TestRead", ONE_CHAPTER);
    DbFieldBinding* id = bind(u"id");
    bind(u"lines-qty");
    ASSERT_EQ(move(DbReadMode_First), 0u);
    EXPECT_EQ(read(id), "1");
    // The single child was not read, so this move drops it and goes to order 2. With the child
    // kept, the second line of order 1 would have come next.
    ASSERT_EQ(move(DbReadMode_Next), 0u);
    EXPECT_TRUE(handle_->children.empty());
    EXPECT_EQ(read(id), "2");
    EXPECT_EQ(move(DbReadMode_Next), 0u);
    EXPECT_EQ(read(id), "3");
    EXPECT_EQ(move(DbReadMode_Next), 500u);
    EXPECT_EQ(stream({id}), (std::vector<std::string>{"1", "2", "3"}));
}

// With no parent record there is no child rowset to look into, so the bind succeeds but keeps just
// the name. Reading then answers 302, and after pruning has removed the child it answers 11.
TEST_F(RowsetReadTest, ChildFieldOfAParentWithoutRecordsAnswers302ThenNoField)
{
    open("TestRead",
         "CHAPTER lines|SELECT id, name FROM orders WHERE id > 100|SELECT qty FROM lines WHERE order_id = ?");
    DbFieldBinding* qty = nullptr;
    ASSERT_EQ(bind(u"lines-qty", qty), 0u);
    ASSERT_NE(qty, nullptr);
    EXPECT_FALSE(qty->field);
    EXPECT_EQ(qty->name, u"lines-qty");
    EXPECT_EQ(read(qty), "#302");
    // The first move answers 500 and isn't the one credited with pruning; the move to the next
    // record does that even though there is none.
    EXPECT_EQ(move(DbReadMode_First), 500u);
    EXPECT_EQ(move(DbReadMode_Next), 500u);  // prunes
    EXPECT_EQ(handle_->pruned, 1u);
    EXPECT_EQ(read(qty), "#11");
}

// Only the rowset's own fields count for occurrences: the child's fields that
// the field list shows after them are no candidates.
TEST_F(RowsetReadTest, OccurrencesCountOnlyTheRowsetsOwnFields)
{
    open("TestRead", ONE_CHAPTER);
    DbFieldBinding* binding = nullptr;
    // The rowset has one field called name, so occurrence 1 doesn't exist.
    EXPECT_EQ(bind(u"name", binding, 1), 400u);
    EXPECT_EQ(binding, nullptr);
    ASSERT_EQ(bind(u"ID", binding, 0), 0u);
    ASSERT_EQ(move(DbReadMode_First), 0u);
    EXPECT_EQ(read(binding), "1");
    // The failed direct lookup of a child's field stays in the chain.
    DbFreeErrorInfo(std::exchange(error_, nullptr));
    DbFieldBinding* child = nullptr;
    ASSERT_EQ(bind(u"lines-qty", child), 0u);
    // The bind succeeded although the chain holds an error, so success must be judged by the
    // status and not by the error pointer.
    EXPECT_NE(error_, nullptr);
    EXPECT_EQ(read(child), "3");
}

TEST_F(RowsetReadTest, BookmarksReturnToTheCombinationWithItsChildren)
{
    open("TestRead", TWO_CHAPTERS);
    const std::vector<DbFieldBinding*> fields{bind(u"id"), bind(u"lines-qty"), bind(u"notes-txt")};
    ASSERT_EQ(move(DbReadMode_First), 0u);
    std::vector<std::pair<std::string, DbBookmarkValue*>> marks;
    // The status starts at 0 because the move to the first record is already done, so that record
    // gets a bookmark too.
    for (uint32_t status = 0; status == 0; status = move(DbReadMode_Next)) {
        DbBookmarkValue* bookmark = nullptr;
        ASSERT_EQ(DbGetBookmark(handle_.get(), &bookmark, &error_), 0u);
        // Reading all the fields here also keeps both children in use. Otherwise the next move
        // would drop them, and there would be fewer than five combinations to mark.
        marks.emplace_back(record(fields), bookmark);
    }
    ASSERT_EQ(marks.size(), 5u);
    // Past the last record there is nothing to mark: the call answers 500 and resets the pointer
    // to null.
    DbBookmarkValue* atEnd = reinterpret_cast<DbBookmarkValue*>(1);
    EXPECT_EQ(DbGetBookmark(handle_.get(), &atEnd, &error_), 500u);
    EXPECT_EQ(atEnd, nullptr);
    // First the case of two moves and back, then every position from the last.
    ASSERT_EQ(move(DbReadMode_First), 0u);
    ASSERT_EQ(move(DbReadMode_Next), 0u);
    ASSERT_EQ(move(DbReadMode_Next), 0u);
    ASSERT_EQ(move(DbReadMode_Bookmark, 0, marks[0].second), 0u);
    EXPECT_EQ(record(fields), "1,3,x");
    // The index is compared before it is lowered, so it runs from 4 down to 0 without the unsigned
    // value wrapping around.
    for (size_t i = marks.size(); i-- > 0;) {
        ASSERT_EQ(move(DbReadMode_Bookmark, 0, marks[i].second), 0u);
        EXPECT_EQ(record(fields), marks[i].first) << i;
    }
    // The stream goes on from a bookmark as from the record itself.
    ASSERT_EQ(move(DbReadMode_Bookmark, 0, marks[1].second), 0u);
    // Bookmark 1 stands for "1,4,x". The lines of order 1 are used up there, so the next record is
    // the further note y.
    ASSERT_EQ(move(DbReadMode_Next), 0u);
    EXPECT_EQ(record(fields), "1,-,y");
    // The bookmarks belong to the caller and don't depend on the handle's position, so they are
    // freed once all the returns are done.
    for (auto& mark : marks) DbFreeBookmark(mark.second);
}

TEST_F(RowsetReadTest, BookmarkOnAForwardOnlyRowsetFails)
{
    open("SQLite", "SELECT id FROM orders", adOpenForwardOnly);
    ASSERT_EQ(move(DbReadMode_First), 0u);
    DbBookmarkValue* bookmark = nullptr;
    EXPECT_NE(DbGetBookmark(handle_.get(), &bookmark, &error_), 0u);
    EXPECT_EQ(bookmark, nullptr);
    // Unlike the end of the records, this refusal leaves an error in the chain.
    EXPECT_NE(error_, nullptr);
}

// Each parent record is read alone, then with each row of its record's
// children.
TEST_F(RowsetReadTest, HierarchicalRecordsStreamAndStepBack)
{
    open("TestHier", ONE_CHAPTER);
    ASSERT_TRUE(handle_->supportsHierarchicalRecord());
    DbFieldBinding* qty = bind(u"qty");
    DbFieldBinding* id = bind(u"id");
    // The field belongs to the child records and isn't found at bind time, so the binding keeps
    // the name and looks it up when it is read.
    EXPECT_TRUE(qty->name == u"qty" && !qty->field);
    // An unreadable quantity means that the parent record stands alone, which is written as P and
    // its id.
    const auto current = [&] {
        const std::string q = read(qty);
        return q[0] == '#' ? "P" + read(id) : q;
    };
    std::vector<std::string> seen;
    for (uint32_t status = move(DbReadMode_First); status == 0; status = move(DbReadMode_Next))
        seen.push_back(current());
    // Going forward, each parent comes first and its lines follow; order 3 has no lines, so P3
    // ends the stream.
    EXPECT_EQ(seen, (std::vector<std::string>{"P1", "3", "4", "P2", "5", "P3"}));
    // Back from a record's first child row: the previous record's last child row.
    ASSERT_EQ(move(DbReadMode_First), 0u);
    // Four moves lead from P1 over 3, 4 and P2 to 5.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(move(DbReadMode_Next), 0u);
    ASSERT_EQ(current(), "5");
    ASSERT_EQ(move(DbReadMode_Previous), 0u);
    // Stepping back isn't the mirror of going forward: P2 lies between 4 and 5 in the stream but
    // is passed over. In the same way, going back from 3 answers 500 and doesn't stop at P1.
    EXPECT_EQ(current(), "4");
    ASSERT_EQ(move(DbReadMode_Previous), 0u);
    EXPECT_EQ(current(), "3");
    EXPECT_EQ(move(DbReadMode_Previous), 500u);  // the first record has none before it
    // From a record alone: the previous record's last child row.
    ASSERT_EQ(move(DbReadMode_Last), 0u);
    // The last order has no lines, so the last position is the parent record itself.
    EXPECT_EQ(current(), "P3");
    ASSERT_EQ(move(DbReadMode_Previous), 0u);
    EXPECT_EQ(current(), "5");
}

TEST_F(RowsetReadTest, HierarchicalLastMovesToTheLastChildRow)
{
    // The query stops at order 2 so that the last parent does have a line. The move to the last
    // record then lands on its quantity 5 and not on the parent alone, and nothing follows it.
    open("TestHier", "CHAPTER lines|SELECT id FROM orders WHERE id <= 2 ORDER BY id|"
                     "SELECT qty FROM lines WHERE order_id = ? ORDER BY qty");
    DbFieldBinding* qty = bind(u"qty");
    ASSERT_EQ(move(DbReadMode_Last), 0u);
    EXPECT_EQ(read(qty), "5");
    EXPECT_EQ(move(DbReadMode_Next), 500u);
}

}  // namespace
