// The XML schema component: the tables and items it derives from a schema,
// and hostile texts (entities, DTDs, entity expansion, remote includes, deep
// nesting) refused or read without reaching outside the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components.h"
#include "support/scratch.h"

using vxtest::Bstr;
using vxtest::Held;
using vxtest::TakeUtf8;

namespace {

// Stops before the closing angle bracket of the start tag, so a test can append more attributes,
// such as a targetNamespace, or close the tag at once. It has to be wrapped in std::string before
// a literal is added, because two char pointers cannot be joined with +.
const char* const XS_OPEN = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema")";

// A purchase order: a named complex type, a named simple type with a facet,
// nested elements, attributes, simple content, a wrapper holding only a
// nested table, an empty element and one whose name starts like it.
const std::string PURCHASE_ORDER = std::string(XS_OPEN) + R"( xmlns:po="urn:example:po"
    targetNamespace="urn:example:po" elementFormDefault="qualified">
  <xs:simpleType name="SKU"><xs:restriction base="xs:string"><xs:maxLength value="12"/></xs:restriction></xs:simpleType>
  <xs:complexType name="Address">
    <xs:sequence>
      <xs:element name="Name" type="xs:string"/>
      <xs:element name="Street"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="80"/>
        </xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Zip" type="xs:int"/>
    </xs:sequence>
    <xs:attribute name="country" type="xs:NMTOKEN"/>
  </xs:complexType>
  <xs:element name="PurchaseOrder">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="ShipTo" type="po:Address"/>
        <xs:element name="Comment" type="xs:string" minOccurs="0"/>
        <xs:element name="Items">
          <xs:complexType><xs:sequence>
            <xs:element name="Item" maxOccurs="unbounded">
              <xs:complexType>
                <xs:sequence>
                  <xs:element name="ProductName" type="xs:string"/>
                  <xs:element name="Quantity" type="xs:positiveInteger"/>
                  <xs:element name="USPrice" type="xs:decimal"/>
                  <xs:element name="ShipDate" type="xs:date" minOccurs="0"/>
                  <xs:element name="Note"><xs:complexType><xs:simpleContent><xs:extension base="xs:string">
                    <xs:attribute name="lang" type="xs:language"/></xs:extension></xs:simpleContent></xs:complexType>
                  </xs:element>
                </xs:sequence>
                <xs:attribute name="partNum" type="po:SKU" use="required"/>
              </xs:complexType>
            </xs:element>
          </xs:sequence></xs:complexType>
        </xs:element>
        <xs:element name="Signature"><xs:complexType/></xs:element>
        <xs:element name="SignatureBlock"><xs:complexType>
          <xs:attribute name="by" type="xs:string"/></xs:complexType></xs:element>
      </xs:sequence>
      <xs:attribute name="orderDate" type="xs:dateTime"/>
      <xs:attribute name="paid" type="xs:boolean"/>
      <xs:attribute name="secret" type="xs:string" use="prohibited"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

// A plain copy of what one load gave, so a test can compare it after the reader is gone. hr starts
// as a failure: if the component cannot be created, the result does not look like a successful
// load.
struct Loaded {
    HRESULT hr = E_FAIL;
    // Filled when LoadSchema fails and empty otherwise, including when no reader could be created.
    std::string error;
    // One line per table: "path [namespace] element: item/kind/type/maxLength, ..."
    std::vector<std::string> tables;
};

// Makes a new reader for each call, so nothing carries over between loads, and flattens its tables
// into text so that one vector comparison covers names, types, lengths and order. The tables are
// read after a failed load too, which lets the refusal tests check that none were left behind.
Loaded Load(const std::string& utf8)
{
    Loaded out;
    Held<IXmlSchemaReader> reader(vxtest::CreateComponent<IXmlSchemaReader>(CLSID_XmlSchemaReader));
    if (!reader.p) return out;
    Bstr text(utf8);
    out.hr = reader->LoadSchema(text.b);
    // Fetched before the calls below, since a later COM call may replace the thread's error
    // information.
    if (FAILED(out.hr)) out.error = vxtest::LastComError();
    // Starts at -1 so that a call that fails without writing the count runs the loop zero times.
    // The count has to be readable with S_OK even when the load was refused.
    int32_t count = -1;
    EXPECT_EQ(reader->GetTableCount(&count), S_OK);
    for (int32_t t = 0; t < count; ++t) {
        Held<IXmlSchemaTable> table;
        EXPECT_EQ(reader->GetTable(t, table.out()), S_OK);
        BSTR name = nullptr, ns = nullptr, element = nullptr;
        table->GetName(&name);
        table->GetNamespace(&ns);
        table->GetElementName(&element);
        // The line ends in the colon and each item brings its own leading space, so a table
        // without items ends in ":" with nothing after it, as Signature does in the purchase
        // order.
        std::string line = TakeUtf8(name) + " [" + TakeUtf8(ns) + "] " + TakeUtf8(element) + ":";
        int32_t items = 0;
        EXPECT_EQ(table->GetItemCount(&items), S_OK);
        for (int32_t i = 0; i < items; ++i) {
            Held<IXmlSchemaItem> item;
            EXPECT_EQ(table->GetItem(i, item.out()), S_OK);
            BSTR itemName = nullptr;
            uint32_t type = 0;
            int32_t kind = 0, maxLength = 0;
            item->GetName(&itemName);
            item->GetAdoType(&type);
            item->GetKind(&kind);
            item->GetMaxLength(&maxLength);
            // Kind is written before type. An attribute partNum of a string type limited to 12
            // characters becomes "partNum/1/202/12".
            line += " " + TakeUtf8(itemName) + "/" + std::to_string(kind) + "/" + std::to_string(type) + "/" +
                    std::to_string(maxLength);
        }
        out.tables.push_back(line);
    }
    return out;
}

// Builds a chain of complex elements E0, E1 and so on, with a simple Leaf in the innermost. Every
// level is one complex element and so one table: Nested(2) gives E0 and E0/E1, and Leaf is an item
// of the latter. A level adds three XML elements (element, complexType, sequence), so the document
// is about three times as deep as the number passed in.
std::string Nested(int levels)
{
    std::string text = std::string(XS_OPEN) + ">";
    for (int i = 0; i < levels; ++i) text += "<xs:element name=\"E" + std::to_string(i) + "\"><xs:complexType><xs:sequence>";
    text += "<xs:element name=\"Leaf\" type=\"xs:int\"/>";
    for (int i = 0; i < levels; ++i) text += "</xs:sequence></xs:complexType></xs:element>";
    return text + "</xs:schema>";
}

TEST(XmlSchemaReader, PurchaseOrderGivesATablePerComplexElementWithTypedItems)
{
    // Guards the mapping: paths, namespace, item kinds, built-in and derived types, facets, order.
    const Loaded loaded = Load(PURCHASE_ORDER);
    ASSERT_EQ(loaded.hr, S_OK) << loaded.error;
    // Tables come parent first, then depth first in document order; within a table the elements
    // precede the attributes. Kind 0 is a simple element, 1 an attribute, 2 a nested table and 3
    // the element's own text, as for Note, which has simple content plus an attribute. A length of
    // -1 marks a string without a maxLength facet, and 0 stands where no length applies. The
    // prohibited attribute secret is left out, while the empty Signature still gets a table.
    const std::vector<std::string> expected = {
        "PurchaseOrder [urn:example:po] PurchaseOrder: ShipTo/2/202/0 Comment/0/202/-1 Items/2/202/0 "
        "Signature/2/202/0 SignatureBlock/2/202/0 orderDate/1/135/0 paid/1/11/0",
        "PurchaseOrder/ShipTo [urn:example:po] ShipTo: Name/0/202/-1 Street/0/202/80 Zip/0/3/0 country/1/202/-1",
        "PurchaseOrder/Items [urn:example:po] Items: Item/2/202/0",
        "PurchaseOrder/Items/Item [urn:example:po] Item: ProductName/0/202/-1 Quantity/0/131/0 USPrice/0/131/0 "
        "ShipDate/0/133/0 Note/2/202/0 partNum/1/202/12",
        "PurchaseOrder/Items/Item/Note [urn:example:po] Note: Note/3/202/-1 lang/1/202/-1",
        "PurchaseOrder/Signature [urn:example:po] Signature:",
        "PurchaseOrder/SignatureBlock [urn:example:po] SignatureBlock: by/1/202/-1",
    };
    EXPECT_EQ(loaded.tables, expected);
}

TEST(XmlSchemaReader, ReferencesGroupsExtensionsAndRecursionResolveWithinTheText)
{
    // Guards refs, groups, attribute groups, complexContent extension and a recursive type that must end.
    const std::string schema = std::string(XS_OPEN) + R"( xmlns:t="urn:t" targetNamespace="urn:t">
      <xs:element name="Code" type="xs:unsignedShort"/>
      <xs:attribute name="stamp" type="xs:time"/>
      <xs:group name="Common"><xs:sequence><xs:element ref="t:Code"/><xs:element name="Raw" type="xs:base64Binary"/>
        </xs:sequence></xs:group>
      <xs:attributeGroup name="Audit"><xs:attribute ref="t:stamp"/><xs:attribute name="by" type="xs:long"/>
        </xs:attributeGroup>
      <xs:complexType name="Base"><xs:sequence><xs:element name="Id" type="xs:int"/></xs:sequence></xs:complexType>
      <xs:complexType name="Node"><xs:complexContent><xs:extension base="t:Base"><xs:sequence>
          <xs:group ref="t:Common"/><xs:element name="Child" type="t:Node" minOccurs="0"/></xs:sequence>
          <xs:attributeGroup ref="t:Audit"/></xs:extension></xs:complexContent></xs:complexType>
      <xs:element name="Tree" type="t:Node"/>
    </xs:schema>)";
    const Loaded loaded = Load(schema);
    ASSERT_EQ(loaded.hr, S_OK) << loaded.error;
    // Id comes first because the items of the extended base type precede those of the extension.
    // Code and stamp take their types from the global declarations they refer to. Child has the
    // type Node again, inside Node: it is listed as a nested table, but no table Tree/Child
    // follows, and that is what ends the recursion.
    const std::vector<std::string> expected = {
        "Tree [urn:t] Tree: Id/0/3/0 Code/0/18/0 Raw/0/204/-1 Child/2/202/0 stamp/1/134/0 by/1/20/0",
    };
    EXPECT_EQ(loaded.tables, expected);
}

TEST(XmlSchemaReader, TextsThatAreNotSchemasFailWithAnErrorAndNoTables)
{
    // Guards a crash or a success reported for input that is not a schema.
    const std::vector<std::string> texts = {
        "", "not xml at all", "<root/>", "<xs:schema xmlns:xs=\"urn:other\"/>", std::string(XS_OPEN) + ">",
        "<a><b></a>",
    };
    // The texts fail for different reasons: empty input, no XML, another root element, a root
    // called schema in a foreign namespace, an unclosed root and mismatched tags.
    for (const std::string& text : texts) {
        const Loaded loaded = Load(text);
        EXPECT_EQ(loaded.hr, E_FAIL) << text;
        // E_FAIL is also what Load returns when it gets no reader, so the error text is what shows
        // that LoadSchema itself refused the input.
        EXPECT_FALSE(loaded.error.empty()) << text;
        EXPECT_TRUE(loaded.tables.empty()) << text;
    }
}

// The body uses the entity e in an attribute default, so a parser that accepted the prolog would
// have a reason to expand it.
TEST(XmlSchemaReader, DocumentTypeDeclarationsAreRefusedWhateverTheyHold)
{
    // Guards file disclosure through external entities, DTD loading and entity expansion.
    const std::string body = std::string(XS_OPEN) + "><xs:element name=\"A\"><xs:complexType><xs:attribute "
                                                    "name=\"v\" type=\"xs:string\" default=\"&e;\"/>"
                                                    "</xs:complexType></xs:element></xs:schema>";
    // Each entity repeats the one before it ten times, so e1 is 10 copies of "lol" and e9 is 10^9
    // copies, about 3 GB of text from a prolog of well under a kilobyte.
    std::string laughs = "<!DOCTYPE xs:schema [<!ENTITY e0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&e" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    // Gives the chain the name the body refers to; without it the expansion would not be
    // triggered.
    laughs += "<!ENTITY e \"&e9;\">]>";
    const std::vector<std::string> prologs = {
        "<!DOCTYPE xs:schema [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>",
        "<!DOCTYPE xs:schema SYSTEM \"http://127.0.0.1:9/schema.dtd\">",
        "<!DOCTYPE xs:schema PUBLIC \"-//x//y\" \"file:///etc/hostname\">",
        laughs,
    };
    for (const std::string& prolog : prologs) {
        // The order is fixed by XML: the declaration has to be the very first thing in the text,
        // and the document type has to precede the root element.
        const Loaded loaded = Load("<?xml version=\"1.0\"?>" + prolog + body);
        EXPECT_EQ(loaded.hr, E_FAIL) << prolog.substr(0, 60);
        // The wording matters, because the second and third prologs do not define e themselves,
        // and a failure over the unknown entity would return E_FAIL as well. The message ties the
        // refusal to the declaration.
        EXPECT_NE(loaded.error.find("document type declaration"), std::string::npos) << loaded.error;
        EXPECT_TRUE(loaded.tables.empty());
    }
}

TEST(XmlSchemaReader, IncludesImportsAndXIncludeAreNeverFollowed)
{
    // Guards the reader fetching other documents, local or remote, named by the schema.
    vxtest::ScratchDir dir;
    const std::string other = dir.file("other.xsd");
    // A real, readable schema: if a reference to it were followed, a table Evil could appear in
    // the result.
    vxtest::WriteText(other, std::string(XS_OPEN) + "><xs:element name=\"Evil\"><xs:complexType><xs:attribute "
                                                    "name=\"x\" type=\"xs:int\"/></xs:complexType></xs:element>"
                                                    "</xs:schema>");
    // Names other documents in four ways: a remote include, an include by plain path, an import by
    // file URL and an XInclude element. The load has to succeed in spite of them and give the one
    // element declared in the text.
    const std::string schema = std::string(XS_OPEN) + " xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                               "<xs:include schemaLocation=\"http://127.0.0.1:9/remote.xsd\"/>"
                               "<xs:include schemaLocation=\"" + other + "\"/>"
                               "<xs:import namespace=\"urn:x\" schemaLocation=\"file://" + other + "\"/>"
                               "<xi:include href=\"" + other + "\"/>"
                               "<xs:element name=\"Local\"><xs:complexType><xs:attribute name=\"a\" "
                               "type=\"xs:int\"/></xs:complexType></xs:element></xs:schema>";
    const Loaded loaded = Load(schema);
    ASSERT_EQ(loaded.hr, S_OK) << loaded.error;
    // The brackets are empty because this schema has no targetNamespace.
    EXPECT_EQ(loaded.tables, std::vector<std::string>{"Local [] Local: a/1/3/0"});
}

TEST(XmlSchemaReader, GroupsReferredToManyTimesOverAreRefusedNotWalkedWithoutEnd)
{
    // Guards a walk of 10^14 steps: fifteen groups each referring to the next ten
    // times, a few kilobytes within the depth bound and without a single item.
    std::string schema = std::string(XS_OPEN) + ">";
    for (int g = 0; g < 15; ++g) {
        schema += "<xs:group name=\"G" + std::to_string(g) + "\"><xs:sequence>";
        // The last group refers to nothing, as there is no G15. The other fourteen hold ten
        // references each, so 140 references in the text stand for 10^14 paths.
        if (g < 14)
            for (int r = 0; r < 10; ++r) schema += "<xs:group ref=\"G" + std::to_string(g + 1) + "\"/>";
        schema += "</xs:sequence></xs:group>";
    }
    // The reference to G0 puts the chain inside an element's content, where it has to be expanded
    // to find the items of Root.
    schema += "<xs:element name=\"Root\"><xs:complexType><xs:sequence><xs:group ref=\"G0\"/>"
              "</xs:sequence><xs:attribute name=\"a\" type=\"xs:int\"/></xs:complexType></xs:element>"
              "</xs:schema>";
    const Loaded loaded = Load(schema);
    EXPECT_EQ(loaded.hr, E_FAIL);
    EXPECT_NE(loaded.error.find("too large to expand"), std::string::npos) << loaded.error;
    EXPECT_TRUE(loaded.tables.empty());
}

TEST(XmlSchemaReader, NestingBeyondTheBoundIsRefusedAndWithinItIsRead)
{
    // Guards unbounded recursion on deeply nested schemas and documents.
    const Loaded within = Load(Nested(20));
    ASSERT_EQ(within.hr, S_OK) << within.error;
    ASSERT_EQ(within.tables.size(), 20u);
    // The parent precedes its child, so the last table is the innermost one and its path starts at
    // the outermost element.
    EXPECT_EQ(within.tables.back().substr(0, 9), "E0/E1/E2/");

    // 70 levels make 210 nested elements, plus the root and Leaf. The message checked below shows
    // that the reader's own bound refused the schema, not the XML parser.
    const Loaded schemaDeep = Load(Nested(70));  // within what libxml2 parses
    EXPECT_EQ(schemaDeep.hr, E_FAIL);
    EXPECT_NE(schemaDeep.error.find("deeper than 64"), std::string::npos) << schemaDeep.error;
    EXPECT_TRUE(schemaDeep.tables.empty());

    // The elements are left open, so the text is not well-formed either, and no particular message
    // is expected. The point is that the call returns a failure instead of exhausting the stack.
    std::string document = std::string(XS_OPEN) + ">";
    for (int i = 0; i < 100000; ++i) document += "<xs:annotation>";
    const Loaded xmlDeep = Load(document);
    EXPECT_EQ(xmlDeep.hr, E_FAIL);
    EXPECT_TRUE(xmlDeep.tables.empty());
}

TEST(XmlSchemaReader, TextLargerThanTheBoundIsRefusedBeforeParsing)
{
    // Guards memory exhaustion by an oversized schema text.
    std::string text = std::string(XS_OPEN) + "><!--";
    // The filler alone reaches the bound, so the markup around it pushes the text past it. As it
    // sits inside an XML comment, the text is otherwise a well-formed schema, and its size is the
    // one reason to refuse it.
    text.append(xmlschema::MAX_SCHEMA_CHARS, 'x');
    text += "--></xs:schema>";
    const Loaded loaded = Load(text);
    EXPECT_EQ(loaded.hr, E_FAIL);
    EXPECT_NE(loaded.error.find("larger"), std::string::npos) << loaded.error;
}

TEST(XmlSchemaReader, AFailedLoadLeavesNoTablesOfAnEarlierOne)
{
    // Guards stale tables answering after a later load failed.
    Held<IXmlSchemaReader> reader(vxtest::CreateComponent<IXmlSchemaReader>(CLSID_XmlSchemaReader));
    // Uses the reader directly because Load creates a new one each time, and this test needs two
    // loads on the same object.
    ASSERT_TRUE(reader.p);
    Bstr good(PURCHASE_ORDER);
    ASSERT_EQ(reader->LoadSchema(good.b), S_OK);
    int32_t count = 0;
    reader->GetTableCount(&count);
    // The seven tables listed in the purchase order test. This proves that there was something to
    // clear before the second load.
    EXPECT_EQ(count, 7);
    Bstr bad("<nope/>");
    EXPECT_EQ(reader->LoadSchema(bad.b), E_FAIL);
    reader->GetTableCount(&count);
    EXPECT_EQ(count, 0);
    Held<IXmlSchemaTable> table;
    // Index 0 was valid after the first load. Now it is out of range, and the out pointer has to
    // stay null.
    EXPECT_EQ(reader->GetTable(0, table.out()), E_INVALIDARG);
    EXPECT_EQ(table.p, nullptr);
}

}  // namespace
