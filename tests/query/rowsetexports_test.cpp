// The exports over an existing rowset handle: attaching to a recordset that
// the host made, counting, cancelling and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "rowset_fixture.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbproperty.h"

namespace {

using TamLib500::ToUtf8;

// A null pointer turns into "(null)", so a missing string can't pass for an empty one in a
// comparison.
std::string Text(const WCHAR* text) { return text ? ToUtf8(text) : "(null)"; }

class AttachTest : public querytest::RecordsetFixture {
protected:
    void SetUp() override
    {
        RecordsetFixture::SetUp();
        // The names run against the ids, so an order by name (4, 2, 3, 1) can't be mistaken for
        // the order of insertion.
        makeSqlite({"CREATE TABLE t(id INTEGER, name TEXT); INSERT INTO t VALUES(1,'d'),(2,'b'),(3,'c'),(4,'a');"});
    }

    // Reads on from the current position without a MoveFirst, so it also serves forward-only
    // cursors and shows where the recordset stood. The recordset is left at its end.
    static std::vector<int> ids(_Recordset* recordset)
    {
        std::vector<int> seen;
        for (; !recordset->GetEOF(); recordset->MoveNext())
            seen.push_back(static_cast<int32_t>(recordset->GetFields()->GetItem(_variant_t(u"id"))->GetValue()));
        return seen;
    }
};

// Owns the four results of one attach call and frees them when the scope ends. After a refused
// attach they are still null, and the destructor passes those nulls on. Copying is deleted because
// two copies would free the same pointers twice.
struct Attached {
    Attached() = default;
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached()
    {
        DbCloseRowset(rowset, nullptr);
        DbFreeString(commandName);
        DbFreeLogonInfo(logonInfo);
        DbFreeString(source);
    }
    uint32_t attach(const VARIANT& object) { return DbAttachToRowset(&object, u"en-US", &rowset, &commandName, &logonInfo, &source); }
    DbRowsetHandle* rowset = nullptr;
    WCHAR* commandName = nullptr;
    DbLogonInfo* logonInfo = nullptr;
    WCHAR* source = nullptr;
};

TEST_F(AttachTest, OnlyARecordsetCanBeAttached)
{
    _RecordsetPtr recordset = open("SELECT * FROM t", adOpenForwardOnly);
    _variant_t asDispatch(static_cast<IDispatch*>(recordset));
    VARIANT byReference;
    VariantInit(&byReference);
    // A plain pointer without a reference of its own; recordset keeps the object alive. The two
    // by-reference variants point at held and asDispatch, so both locals must live as long as the
    // cases are used.
    IDispatch* held = recordset;
    byReference.vt = VT_DISPATCH | VT_BYREF;
    byReference.byref = &held;
    VARIANT throughVariant;
    VariantInit(&throughVariant);
    throughVariant.vt = VT_VARIANT | VT_BYREF;
    throughVariant.pvarVal = &asDispatch;

    struct Case {
        const char* what;
        VARIANT value;
        uint32_t expected;
    };
    // The table holds bitwise copies of the variants and releases nothing. That suits the empty
    // and integer values, and asDispatch keeps its own reference. The connection is detached from
    // its temporary, which would otherwise release it, so that reference is cleared by hand after
    // the loop.
    const std::vector<Case> cases{
        {"empty", _variant_t().GetVARIANT(), 0},
        {"integer", _variant_t(int32_t{5}).GetVARIANT(), 0},
        {"connection", _variant_t(static_cast<IDispatch*>(connection_)).Detach(), 0},
        {"recordset", asDispatch.GetVARIANT(), 6},
        {"recordset by reference", byReference, 6},
        {"recordset through a variant", throughVariant, 6},
    };
    for (const Case& c : cases) {
        // The preset 99 proves that the export writes an answer, also when that answer is 0.
        uint32_t answer = 99;
        EXPECT_EQ(DbCanAttachToRowset(&c.value, nullptr, &answer, nullptr), 0u) << c.what;
        EXPECT_EQ(answer, c.expected) << c.what;
        if (c.expected == 0) {
            Attached attached;
            EXPECT_EQ(attached.attach(c.value), 301u) << c.what;
            EXPECT_EQ(attached.rowset, nullptr);
            EXPECT_EQ(attached.commandName, nullptr);
            EXPECT_EQ(attached.logonInfo, nullptr);
            EXPECT_EQ(attached.source, nullptr);
        }
    }
    VARIANT connection = cases[2].value;
    VariantClear(&connection);
    // A missing pointer is answered with 12, unlike an object of the wrong kind, which gives 301.
    EXPECT_EQ(DbCanAttachToRowset(&asDispatch, nullptr, nullptr, nullptr), 12u);
    EXPECT_EQ(DbAttachToRowset(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 12u);
}

// The filter id > 1 drops row 1, and the sort by name puts a, b, c in the order 4, 2, 3.
TEST_F(AttachTest, AttachReadsAReadOnlyCloneWithTheHostsFilterAndSort)
{
    _CommandPtr command;
    ASSERT_EQ(command.CreateInstance(u"ADODB.Command"), S_OK);
    command->PutRefActiveConnection(connection_);
    command->PutCommandText(_bstr_t(u"SELECT id, name FROM t"));
    command->PutName(_bstr_t(u"Orders report"));
    _RecordsetPtr recordset;
    ASSERT_EQ(recordset.CreateInstance(u"ADODB.Recordset"), S_OK);
    // ADO sorts on client-side cursors only, so the Sort below depends on this location.
    recordset->PutCursorLocation(adUseClient);
    // The command brings its own connection. The connection argument is therefore marked as
    // omitted, which COM expresses as an error variant holding DISP_E_PARAMNOTFOUND.
    recordset->Open(_variant_t(static_cast<IDispatch*>(command)), _variant_t(DISP_E_PARAMNOTFOUND, VT_ERROR),
                    adOpenStatic, adLockReadOnly, adCmdText);
    recordset->PutFilter(_variant_t(u"id > 1"));
    recordset->PutSort(_bstr_t(u"name"));
    // The host stands on its last row. Had the handle shared this cursor, reading the ids to the
    // end would have moved the host past its last row too.
    recordset->MoveLast();

    Attached attached;
    ASSERT_EQ(attached.attach(_variant_t(static_cast<IDispatch*>(recordset))), 0u);
    ASSERT_NE(attached.rowset, nullptr);
    EXPECT_EQ(attached.rowset->bindOnDemand, 1);
    EXPECT_FALSE(attached.rowset->adoRecordset == recordset);
    EXPECT_EQ(ids(attached.rowset->adoRecordset), (std::vector<int>{4, 2, 3}));
    EXPECT_FALSE(recordset->GetEOF());  // the host's position is the host's
    EXPECT_EQ(Text(attached.commandName), "Orders report");
    EXPECT_EQ(Text(attached.source), "SELECT id, name FROM t");
    ASSERT_NE(attached.logonInfo, nullptr);
    const DbValue* dataSource = attached.logonInfo->logonProperties->findPropertyValue(u"Data Source", 1);
    ASSERT_NE(dataSource, nullptr);
    EXPECT_EQ(ToUtf8(dataSource->getStringValue().str()), sqlitePath());

    uint32_t count = 0;
    EXPECT_EQ(DbGetNRecords(attached.rowset, 0, &count, nullptr), 0u);
    // The count is that of the filtered rows, three of the four in the table.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(DbCancelQuery(nullptr, attached.rowset, nullptr), 0u);
}

TEST_F(AttachTest, AForwardOnlyRecordsetIsAttachedAsItIs)
{
    _RecordsetPtr recordset = open("SELECT id FROM t", adOpenForwardOnly);
    Attached attached;
    ASSERT_EQ(attached.attach(_variant_t(static_cast<IDispatch*>(recordset))), 0u);
    // The recordset was opened from plain text and not from a named command, so there is no name
    // to give.
    EXPECT_EQ(attached.commandName, nullptr);
    EXPECT_EQ(Text(attached.source), "SELECT id FROM t");
    EXPECT_EQ(ids(attached.rowset->adoRecordset), (std::vector<int>{1, 2, 3, 4}));
    uint32_t count = 0;
    EXPECT_EQ(DbGetNRecords(attached.rowset, 0, &count, nullptr), 0u);
    // 4294967295 is -1 in 32 unsigned bits, the RecordCount of a cursor that can't count. The
    // status is still 0, so a caller has to look at the value itself.
    EXPECT_EQ(count, 4294967295u);
}

TEST_F(AttachTest, ExportsWithoutARowsetHandle)
{
    // The preset 5 shows that the count is reset to 0 even when the call is refused.
    uint32_t count = 5;
    EXPECT_EQ(DbGetNRecords(nullptr, 0, &count, nullptr), 12u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DbCancelQuery(nullptr, nullptr, nullptr), 12u);
    // Closing nothing succeeds, which the destructor of Attached relies on after a refused attach.
    EXPECT_EQ(DbCloseRowset(nullptr, nullptr), 0u);
}

}  // namespace
