// The expansion steps of structured columns on components that the tests
// build (a component can answer what no installed description or schema
// gives: missing members, endless nesting, unknown types, any table order):
// member trees and their paths, child table records, the pruning of XML
// tables, and the catalog query texts with their quoting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ado/structured/ObjectField.h"
#include "ado/serverh.h"
#include "com/outparam.h"
#include "com/unknown.h"
#include "components.h"
#include "dbcommon/dbdllcommon.h"
#include "providers/started.h"
#include "vxdb_shared/dbproperty.h"

using TamLib500::SWCharString;
using TamLib500::ToUtf8;
using vxtest::Held;

namespace {

// A null pointer prints as "(null)", so an unset name can be told from an empty one in a
// comparison.
std::string U8(const WCHAR* text) { return text ? ToUtf8(text) : std::string("(null)"); }

// ---- a user-defined type ------------------------------------------------------

struct UdtShape {
    std::u16string name;
    // The defaults 3 and 4 come back in the field test below as int32sValue with 4 bytes.
    uint32_t adoType = 3;
    uint32_t size = 4;
    std::vector<std::shared_ptr<UdtShape>> members;  // a null member: the component gives none
    // Zero or more replaces the size of members, so a test can claim a huge type without building
    // it. Positions past the vector then read as missing members.
    int32_t claimedCount = -1;                        // else the count it answers
    bool endless = false;                             // every member has one member, without end
};
using UdtPtr = std::shared_ptr<UdtShape>;

// The size is no parameter and stays 4 unless a test sets it, also for members of another type.
UdtPtr Member(std::u16string name, uint32_t adoType = 3, std::vector<UdtPtr> members = {})
{
    auto shape = std::make_shared<UdtShape>();
    shape->name = std::move(name);
    shape->adoType = adoType;
    shape->members = std::move(members);
    return shape;
}

// Answers the metadata calls from a shared shape. A child object holds its own pointer to its part
// of the tree, so it stays usable after the parent object is released.
class FakeUdt : public ComObject<IUdtMetadata> {
public:
    explicit FakeUdt(UdtPtr shape) : shape_(std::move(shape)) {}
    HRESULT OpenType(BSTR, BSTR, uint32_t, BSTR, IUdtMetadata**) override { return E_NOTIMPL; }
    HRESULT GetMemberCount(int32_t* count) override
    {
        // The endless flag wins over both the claimed count and the vector, so such a type reports
        // one member at whatever depth it is asked.
        if (shape_->endless) return PutOut(count, 1);
        return PutOut(count, shape_->claimedCount >= 0 ? shape_->claimedCount : static_cast<int32_t>(shape_->members.size()));
    }
    HRESULT GetMember(int32_t index, IUdtMetadata** member) override
    {
        *member = nullptr;
        // The next level is made when it is asked for. No cycle or deep structure exists in
        // memory, and only a bound in the reader ends the descent.
        if (shape_->endless) {
            auto next = Member(u"Again");
            next->endless = true;
            *member = new FakeUdt(next);
            return S_OK;
        }
        // A bad index is answered like a null entry in the vector: S_OK with a null member. The
        // reader therefore has to look at the pointer and not just at the result code.
        if (index < 0 || static_cast<size_t>(index) >= shape_->members.size()) return S_OK;
        if (shape_->members[static_cast<size_t>(index)]) *member = new FakeUdt(shape_->members[static_cast<size_t>(index)]);
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override { return PutOutText(shape_->name, name); }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT GetAdoType(uint32_t* adoType) override { return PutOut(adoType, shape_->adoType); }
    HRESULT GetSize(uint32_t* size) override { return PutOut(size, shape_->size); }

private:
    UdtPtr shape_;
};

// Holds what the calls of one test share: the field object with its multiLevel setting, and the
// error list. GoogleTest makes a new fixture for each test, so neither carries over to the next
// one.
class Expansion : public vxtest::Started {
protected:
    // The tree of the type's members under a root named Col.
    uint32_t readTree(const UdtPtr& type, bool multiLevel, DbUdtMemberNode& root)
    {
        // The setting stays in field_, which the walk receives too. Where a test reads two trees,
        // it walks each one before it reads the next.
        field_.multiLevel = multiLevel ? 1 : 0;
        root.name = u"Col";
        root.isRoot = 1;
        // The fixture keeps no pointer to the new FakeUdt, so its reference goes with the call.
        // The XML tests differ: there a Held keeps the reader and releases it.
        return readUdtMembers(field_, new FakeUdt(type), &root, 0, &errors_);
    }
    // "(path, field)" for each step of the walk until it ends.
    std::vector<std::string> walk(DbUdtMemberNode& root)
    {
        // One call of buildUdtFieldPaths gives one step. The path and field are new in each round,
        // so the position has to be remembered behind root or field_, and a second walk of the
        // same tree does not start from a clean state.
        std::vector<std::string> steps;
        // The cap turns a walk that never ends into a list of 100 steps, which fails the
        // comparison instead of hanging the run.
        for (int guard = 0; guard < 100; ++guard) {
            SWCharString path;
            DbFieldInfo* field = nullptr;
            EXPECT_EQ(buildUdtFieldPaths(field_, &root, path, &field), 0u);
            // The end is told by the path and not by the field's name: a member without a name
            // still has its parent's path and counts as a step, shown as "(Col, )".
            if (path.isEmpty()) {
                delete field;
                break;
            }
            steps.push_back("(" + path.toUtf8() + ", " + (field ? U8(field->name) : "-") + ")");
            delete field;
        }
        return steps;
    }
    void TearDown() override
    {
        // The pointer is still null in a test that recorded no error. The list is freed before the
        // base class tears down what it started.
        DbFreeErrorInfo(errors_);
        vxtest::Started::TearDown();
    }

    CUDTField field_;
    DbErrorInfo* errors_ = nullptr;
};

// Shared by both reads of the test below. FakeUdt reads shapes and does not change them, so the
// second read meets the same tree as the first.
const UdtPtr NESTED_TYPE = [] {
    auto type = Member(u"Point");
    type->members = {Member(u"A"), Member(u"B", 3, {Member(u"B1"), Member(u"B2")}), Member(u"C")};
    return type;
}();

TEST_F(Expansion, MultiLevelPathsNameTheParentOfEachMember)
{
    // Guards the order of the walk and the paths that decide the child tables.
    DbUdtMemberNode root;
    ASSERT_EQ(readTree(NESTED_TYPE, true, root), 0u);
    // B gives no step of its own, since it has members. They appear at its place under Col/B,
    // after which the path returns to Col for C. Steps with one path are thus not adjacent, and
    // code that groups them by path must find the earlier Col group again.
    EXPECT_EQ(walk(root), (std::vector<std::string>{"(Col, A)", "(Col/B, B1)", "(Col/B, B2)", "(Col, C)"}));

    DbUdtMemberNode flat;
    // With multiLevel off, B is an ordinary member: it gets a step of its own under Col, and B1
    // and B2 do not show up.
    ASSERT_EQ(readTree(NESTED_TYPE, false, flat), 0u);
    EXPECT_EQ(walk(flat), (std::vector<std::string>{"(Col, A)", "(Col, B)", "(Col, C)"}));
}

TEST_F(Expansion, AMissingMemberStaysADefaultMember)
{
    // Guards a position the component leaves empty breaking the walk.
    auto type = Member(u"T");
    // The count is 2, but position 1 is answered with S_OK and a null pointer.
    type->members = {Member(u"A"), nullptr};
    DbUdtMemberNode root;
    ASSERT_EQ(readTree(type, true, root), 0u);
    ASSERT_EQ(root.childCount, 2u);
    // With no component to ask, the node keeps the values it was made with: an empty name, type
    // 202 and size 256. It still takes its place in childCount and in the walk.
    EXPECT_TRUE(root.children[1].name.isEmpty());
    EXPECT_EQ(root.children[1].adoType, 202u);
    EXPECT_EQ(root.children[1].size, 256u);
    EXPECT_EQ(walk(root), (std::vector<std::string>{"(Col, A)", "(Col, )"}));
}

TEST_F(Expansion, TreesDeeperOrWiderThanTheBoundsAreRefused)
{
    // Guards an endless walk over a component whose members never end.
    auto endless = Member(u"T");
    endless->endless = true;
    DbUdtMemberNode deep;
    EXPECT_EQ(readTree(endless, true, deep), 11u);
    ASSERT_NE(errors_, nullptr);
    EXPECT_NE(U8(errors_->message).find("deeper"), std::string::npos) << U8(errors_->message);

    auto wide = Member(u"T");
    // One above the bound, while the members vector is empty. If the reader went by the members it
    // can fetch, it would not notice the excess.
    wide->claimedCount = UDT_MAX_MEMBERS + 1;
    DbUdtMemberNode broad;
    EXPECT_EQ(readTree(wide, true, broad), 11u);
    // The list still held the depth error when this read began, so the check also shows that
    // errors_->message is now the text of the later failure.
    EXPECT_NE(U8(errors_->message).find("more members"), std::string::npos) << U8(errors_->message);
    // The claimed count has to be refused before any children are set up, otherwise the number
    // would already have sized the array.
    EXPECT_EQ(broad.childCount, 0u);

    DbUdtMemberNode single;
    EXPECT_EQ(readTree(endless, false, single), 0u);  // nested members are not read at all
    EXPECT_EQ(single.childCount, 1u);
}

TEST_F(Expansion, MemberFieldsCarryTheirMappedTypeAndTheMemberFlag)
{
    // Guards member fields without the user-defined-type flag or with an unmapped type.
    auto type = Member(u"T");
    // Three cases in walk order: a mapped number, a mapped text type, and a type without a
    // mapping. The walk hands them out one per call, so the calls below depend on this order.
    type->members = {Member(u"N", 3), Member(u"S", 202), Member(u"Odd", 9999)};
    DbUdtMemberNode root;
    ASSERT_EQ(readTree(type, false, root), 0u);
    SWCharString path;
    DbFieldInfo* field = nullptr;
    ASSERT_EQ(buildUdtFieldPaths(field_, &root, path, &field), 0u);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->valueType, static_cast<uint32_t>(int32sValue));
    EXPECT_EQ(field->nBytesInField, 4u);
    // N carries the member flag 0x400 alone; the text member S carries 0x2 as well.
    EXPECT_EQ(field->flags, 0x400u);
    delete field;
    // The deleted pointer is cleared so that the null check after the failing call further down
    // means something. The call to empty() resets the path for the next step; isEmpty() is the
    // query.
    field = nullptr;
    path.empty();
    ASSERT_EQ(buildUdtFieldPaths(field_, &root, path, &field), 0u);
    EXPECT_EQ(field->flags, 0x400u | 0x2u);
    delete field;
    field = nullptr;
    path.empty();
    // The unmapped type 9999 fails the step with 600 and leaves the field null. The XML side
    // treats the same type differently: readXmlSchemaItems keeps it as a field of unknownValue.
    EXPECT_EQ(buildUdtFieldPaths(field_, &root, path, &field), 600u);
    EXPECT_EQ(field, nullptr);
    // A null root and a null component are both answered with 12, whereas the table builders below
    // answer a null parent with 11.
    EXPECT_EQ(buildUdtFieldPaths(field_, nullptr, path, &field), 12u);
    EXPECT_EQ(readUdtMembers(field_, nullptr, &root, 0, &errors_), 12u);
}

DbTableInfo* Parent(std::vector<const char16_t*> qualifiers)
{
    auto* parent = new DbTableInfo;
    parent->name = duplicateWideString(u"T");
    parent->qualifiedName = duplicateWideString(u"db.dbo.T");
    if (!qualifiers.empty()) {
        parent->nQualifiers = static_cast<uint32_t>(qualifiers.size());
        parent->qualifiers = new WCHAR*[qualifiers.size()]();
        for (size_t i = 0; i < qualifiers.size(); ++i) parent->qualifiers[i] = duplicateWideString(qualifiers[i]);
    }
    return parent;
}

TEST_F(Expansion, UdtTablesAreNamedAfterTheParentAndTakeTheirGroupsFields)
{
    // Guards child table records: names, qualifiers, property, flags and the fields' table.
    std::unique_ptr<DbTableInfo> parent(Parent({u"db", u"dbo", u"extra"}));
    std::list<DbUdtFieldGroup> groups;
    // The fields belong to the group until buildUdtTables moves them into the table entry. The
    // group's list is empty afterwards, so FreeChildTableEntries is the one place that has to
    // release them.
    groups.push_back({u"Col", {new DbFieldInfo, new DbFieldInfo}});
    groups.push_back({u"Col/B", {new DbFieldInfo}});
    DbChildTableList results;
    ASSERT_EQ(buildUdtTables(field_, groups, parent.get(), results, &errors_), 0u);
    ASSERT_EQ(results.size(), 2u);
    const DbChildTableEntry& first = results.front();
    EXPECT_EQ(U8(first.table->name), "T/Col");
    EXPECT_EQ(U8(first.table->description), "T/Col");
    EXPECT_EQ(U8(first.table->qualifiedName), "db.dbo.T/Col");
    // The group path is appended whole to the parent's name after a slash: db.dbo.T and Col/B give
    // db.dbo.T/Col/B.
    EXPECT_EQ(U8(results.back().table->qualifiedName), "db.dbo.T/Col/B");
    ASSERT_EQ(first.table->nQualifiers, 3u);
    EXPECT_EQ(U8(first.table->qualifiers[0]), "db");
    EXPECT_EQ(U8(first.table->qualifiers[1]), "dbo");
    EXPECT_EQ(first.table->qualifiers[2], nullptr);
    EXPECT_EQ(first.table->tableType, 1u);
    EXPECT_EQ(first.table->flag1, 0u);
    EXPECT_EQ(first.table->usableInSql, 1u);
    // Tests for the presence of the property, not for its value.
    const DbValue* flag = first.table->properties->findPropertyValue(u"UDT Table", 0);
    ASSERT_TRUE(flag);
    EXPECT_EQ(first.fields.size(), 2u);
    for (const DbFieldInfo* f : first.fields) EXPECT_EQ(f->table, first.table);
    EXPECT_TRUE(groups.front().fields.empty());
    FreeChildTableEntries(results);

    EXPECT_EQ(buildUdtTables(field_, groups, nullptr, results, &errors_), 11u);
}

TEST_F(Expansion, ACatalogQueryNeedsATableWithQualifiersAndAColumn)
{
    // Guards a query built from missing names.
    DbServerHandle handle(u"");
    std::unique_ptr<DbTableInfo> bare(Parent({}));
    SWCharString type, qualified, text;
    uint32_t length = 0;
    // Each call here lacks one thing: the table, its qualifiers or the column name. The handle is
    // never connected in this test, so 11 has to come from the argument checks and not from a
    // query.
    EXPECT_EQ(handle.fetchUdtColumnType(nullptr, u"Col", type, qualified, length, &errors_), 11u);
    EXPECT_EQ(handle.fetchUdtColumnType(bare.get(), u"Col", type, qualified, length, &errors_), 11u);
    std::unique_ptr<DbTableInfo> qualifiedTable(Parent({u"db"}));
    EXPECT_EQ(handle.fetchUdtColumnType(qualifiedTable.get(), u"", type, qualified, length, &errors_), 11u);
    EXPECT_EQ(handle.fetchXmlSchemaText(nullptr, u"Doc", text, &errors_), 11u);
    EXPECT_EQ(handle.fetchXmlSchemaText(bare.get(), u"", text, &errors_), 11u);
}

TEST(StructuredQueries, OutsideNamesAreQuotedAsIdentifiersAndUnicodeLiterals)
{
    // Guards names from the catalog or the host changing the SQL text.
    EXPECT_EQ(CatalogPrefix(u"Sales", u'[', u']').toUtf8(), "[Sales].");
    // Only the closing quote is doubled, because it alone could end the identifier: a]b[c becomes
    // [a]]b[c], with the opening bracket unchanged.
    EXPECT_EQ(CatalogPrefix(u"a]b[c", u'[', u']').toUtf8(), "[a]]b[c].");
    EXPECT_EQ(CatalogPrefix(u"x\"y", u'"', u'"').toUtf8(), "\"x\"\"y\".");
    // An empty database name gives no prefix at all, not an empty pair of brackets, so the query
    // text runs on unqualified.
    EXPECT_EQ(CatalogPrefix(u"", u'[', u']').toUtf8(), "");
    EXPECT_EQ(UnicodeLiteral(u"O'Brien").toUtf8(), "N'O''Brien'");
    // The leading apostrophe is doubled, giving N' then '' and then the rest. Everything after it
    // stays inside the literal.
    EXPECT_EQ(UnicodeLiteral(u"'; DROP TABLE x; --").toUtf8(), "N'''; DROP TABLE x; --'");

    // The arguments are database, column, table, schema. The prefix stands before all four views,
    // with its bracket doubled in each place.
    EXPECT_EQ(BuildUdtColumnQuery(u"db]x", u"Col'1", u"O'Brien", u"dbo").toUtf8(),
              "SELECT c.max_length, t.name, t.assembly_qualified_name FROM [db]]x].sys.columns c INNER JOIN "
              "[db]]x].sys.assembly_types t ON c.user_type_id = t.user_type_id INNER JOIN [db]]x].sys.tables tb ON "
              "c.object_id = tb.object_id INNER JOIN [db]]x].sys.schemas s ON tb.schema_id = s.schema_id WHERE "
              "c.name = N'Col''1' AND tb.name = N'O''Brien' AND s.name = N'dbo'");
    // The schema condition stays also for an empty schema.
    EXPECT_NE(BuildUdtColumnQuery(u"db", u"c", u"t", u"").toUtf8().find("AND s.name = N''"), std::string::npos);

    const SWCharString p = CatalogPrefix(u"db", u'[', u']');
    // This builder takes a prefix that is already quoted, unlike BuildUdtColumnQuery, which takes
    // the plain database name. The flag decides whether the schema condition is added.
    EXPECT_EQ(BuildXmlCollectionQuery(p, u"O'Brien", u"Doc", true, u"dbo").toUtf8(),
              "SELECT cs.name, x.name FROM [db].sys.tables tb INNER JOIN [db].sys.columns c ON tb.object_id = "
              "c.object_id INNER JOIN [db].sys.schemas s ON tb.schema_id = s.schema_id INNER JOIN "
              "[db].sys.xml_schema_collections x ON x.xml_collection_id = c.xml_collection_id INNER JOIN "
              "[db].sys.schemas cs ON x.schema_id = cs.schema_id WHERE tb.name = N'O''Brien' AND c.name = N'Doc' "
              "AND s.name = N'dbo'");
    // The searched text hits the condition alone: cs.name in the select list is followed by a
    // comma, not by an equals sign.
    EXPECT_EQ(BuildXmlCollectionQuery(u"", u"T", u"Doc", false, u"").toUtf8().find("s.name ="), std::string::npos);
    EXPECT_EQ(BuildXmlSchemaTextQuery(p, u"x'y", u"PO").toUtf8(),
              "SELECT [db].sys.xml_schema_namespace(N'x''y', N'PO')");
    // Without a prefix the sys qualifier goes too, not just the database name.
    EXPECT_EQ(BuildXmlSchemaTextQuery(u"", u"dbo", u"PO").toUtf8(), "SELECT xml_schema_namespace(N'dbo', N'PO')");
}

// ---- an XML schema --------------------------------------------------------------

struct XmlItemShape {
    std::u16string name;
    // As the field test below shows, 0 marks an element, 1 an attribute, 2 a nested table that
    // gives no field, and 3 the text content.
    int32_t kind = 0;
    uint32_t adoType = 202;
    int32_t maxLength = 50;
};

struct XmlTableShape {
    std::u16string name;
    std::vector<XmlItemShape> items;
};

class FakeItem : public ComObject<IXmlSchemaItem> {
public:
    explicit FakeItem(XmlItemShape shape) : shape_(std::move(shape)) {}
    HRESULT GetName(BSTR* name) override { return PutOutText(shape_.name, name); }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetAdoType(uint32_t* adoType) override { return PutOut(adoType, shape_.adoType); }
    HRESULT GetKind(int32_t* kind) override { return PutOut(kind, shape_.kind); }
    HRESULT GetMaxLength(int32_t* maxLength) override { return PutOut(maxLength, shape_.maxLength); }

private:
    XmlItemShape shape_;
};

class FakeTable : public ComObject<IXmlSchemaTable> {
public:
    explicit FakeTable(XmlTableShape shape) : shape_(std::move(shape)) {}
    // A distinct text, so that a table named from this method instead of GetName would show in the
    // expected names.
    HRESULT GetElementName(BSTR* name) override { return PutOutText(u"ignored", name); }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override { return PutOutText(shape_.name, name); }
    HRESULT GetNamespace(BSTR* ns) override { return PutOutText(u"urn:test", ns); }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetItemCount(int32_t* count) override { return PutOut(count, static_cast<int32_t>(shape_.items.size())); }
    // An index out of range throws from at(), where FakeUdt answers with null. The reader has to
    // stay below GetItemCount.
    HRESULT GetItem(int32_t index, IXmlSchemaItem** item) override
    {
        *item = new FakeItem(shape_.items.at(static_cast<size_t>(index)));
        return S_OK;
    }

private:
    XmlTableShape shape_;
};

class FakeReader : public ComObject<IXmlSchemaReader> {
public:
    explicit FakeReader(std::vector<XmlTableShape> tables) : tables_(std::move(tables)) {}
    HRESULT LoadSchema(BSTR) override { return S_OK; }
    HRESULT GetTableCount(int32_t* count) override { return PutOut(count, static_cast<int32_t>(tables_.size())); }
    HRESULT GetTable(int32_t index, IXmlSchemaTable** table) override
    {
        *table = nullptr;
        // A table with this name fails to load, which stands for a reader that counts a table but
        // cannot deliver it.
        if (tables_.at(static_cast<size_t>(index)).name == u"(missing)") return E_FAIL;
        *table = new FakeTable(tables_.at(static_cast<size_t>(index)));
        return S_OK;
    }

private:
    std::vector<XmlTableShape> tables_;
};

std::vector<std::string> TableNames(const DbChildTableList& results)
{
    std::vector<std::string> names;
    for (const DbChildTableEntry& entry : results) names.push_back(U8(entry.table->name));
    return names;
}

// The empty table A removes itself, A/Before ahead of it and a/Sub behind it, so the match ignores
// case and cannot be done in one forward pass. AB stays because the prefix must end at a slash.
// Wrapper has one item of kind 2: it gives no field and so no table, but it is not empty, and
// Wrapper/Inner survives. The table that fails to load is skipped without failing the call.
TEST_F(Expansion, EmptyXmlTablesDropThemselvesAndTheTablesBelowThem)
{
    // Guards the pruning rule: below an empty table, before or after it; siblings sharing a prefix stay.
    const XmlItemShape item{u"v", 0, 202, 50};
    Held<IXmlSchemaReader> reader(new FakeReader({
        {u"A/Before", {item}},
        {u"B", {item}},
        {u"(missing)", {}},
        {u"A", {}},
        {u"AB", {item}},
        {u"a/Sub", {item}},
        {u"Wrapper", {{u"Inner", 2, 202, 0}}},
        {u"Wrapper/Inner", {item}},
    }));
    std::unique_ptr<DbTableInfo> parent(Parent({u"db", u"dbo"}));
    DbChildTableList results;
    CXMLField xml;
    ASSERT_EQ(buildXmlSchemaTables(xml, reader.p, parent.get(), u"Doc", results, &errors_), 0u);
    EXPECT_EQ(TableNames(results), (std::vector<std::string>{"T/Doc/B", "T/Doc/AB", "T/Doc/Wrapper/Inner"}));
    const DbChildTableEntry& b = results.front();
    EXPECT_EQ(U8(b.table->qualifiedName), "db.dbo.T/Doc/B");
    const DbValue* ns = b.table->properties->findPropertyValue(u"Schema Namespace", 0);
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->getStringValue().toUtf8(), "urn:test");
    FreeChildTableEntries(results);

    EXPECT_EQ(buildXmlSchemaTables(xml, nullptr, parent.get(), u"Doc", results, &errors_), 11u);
    EXPECT_EQ(buildXmlSchemaTables(xml, reader.p, nullptr, u"Doc", results, &errors_), 11u);
}

TEST_F(Expansion, XmlItemsGiveFieldsByKindAndLength)
{
    // Guards item kinds, the long switch, unknown types and the missing table reference.
    Held<IXmlSchemaTable> table(new FakeTable({u"Order",
                                               {
                                                   {u"el", 0, 202, 255},
                                                   {u"attr", 1, 3, 0},
                                                   {u"nested", 2, 202, 0},
                                                   {u"text", 3, 202, -1},
                                                   {u"odd", 7, 202, 70000},
                                                   {u"alien", 0, 9999, 10},
                                               }}));
    DbTableInfo child;
    std::list<DbFieldInfo*> fields;
    int32_t itemCount = 0;
    CXMLField xml;
    ASSERT_EQ(readXmlSchemaItems(xml, table.p, child, fields, itemCount, &errors_), 0u);
    // The nested item counts although it gives no field: six items, five fields. That count is
    // what tells a mere wrapper from an empty table.
    EXPECT_EQ(itemCount, 6);
    std::vector<std::string> got;
    for (const DbFieldInfo* f : fields) {
        got.push_back(U8(f->name) + "/" + U8(f->description) + "/" + std::to_string(f->valueType) + "/" +
                      std::to_string(f->nBytesInField) + "/" + std::to_string(f->flags));
        // The fields come back without a table, and the list owns them until the caller attaches
        // or deletes them.
        EXPECT_EQ(f->table, nullptr);
        delete f;
    }
    const auto text = [](uint32_t flags) { return std::to_string(0x20u | flags); };
    // A text of 255 characters takes 512 bytes, which is (255 + 1) * 2. Lengths of -1 and 70000
    // both switch to memoValue with the largest uint32_t as size. The odd kind 7 is flagged like
    // an element, with 0x40. The unmapped type stays as unknownValue with 0 bytes.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "el/el/" + std::to_string(stringValue) + "/512/" + text(0x40 | 0x2),
                       "attr/attr/" + std::to_string(int32sValue) + "/4/" + text(0x80),
                       "text/text/" + std::to_string(memoValue) + "/" + std::to_string(uint32_t(-1)) + "/" +
                           text(0x100 | 0x2),
                       "odd/odd/" + std::to_string(memoValue) + "/" + std::to_string(uint32_t(-1)) + "/" +
                           text(0x40 | 0x2),
                       "alien/alien/" + std::to_string(unknownValue) + "/0/" + text(0x40),
                   }));
    // The loop has deleted the fields, so the list is cleared before it is passed on again.
    fields.clear();
    EXPECT_EQ(readXmlSchemaItems(xml, nullptr, child, fields, itemCount, &errors_), 11u);
}

}  // namespace
