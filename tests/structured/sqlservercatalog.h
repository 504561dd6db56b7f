// A server's catalog for structured columns, made in PostgreSQL: the
// catalog views and the schema function that the driver's queries read, the
// tables they describe, and a provider registered under the server
// provider's name over MSDASQL whose COLUMNS rowset marks the structured
// columns as that server's provider does (OLE DB type 132 for a
// user-defined type, the schema collection's name at position 35 for XML).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/psql.h"
#include "support/scratch.h"
#include "support/testprovider.h"
#include "tamlib/strconv.h"

namespace vxtest::structured {

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

// The driver is named by its file, so no driver entry has to be configured for ODBC. The path is
// that of a 64-bit x86 Linux with Debian's library layout.
inline constexpr const char* PG_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
// These positions count from 0, as they index the row vectors in MarkingSource directly.
inline constexpr uint32_t COLUMN_NAME = 3;
inline constexpr uint32_t TABLE_NAME = 2;
inline constexpr uint32_t DATA_TYPE = 11;
// Also the number of columns that must stand before the collection name, which is how openSchema
// uses it.
inline constexpr uint32_t XML_COLLECTION_POSITION = 35;

// Covers a named type, an optional element, a repeated element, text content with an attribute,
// and an empty element. Signature is empty while SignatureBlock is not, so a pruning by bare name
// prefix would wrongly lose the second. The text is placed between $x$ marks in the SQL script and
// must not contain that mark.
inline const char* const PURCHASE_ORDER_XSD = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
  xmlns:po="urn:example:po" targetNamespace="urn:example:po" elementFormDefault="qualified">
  <xs:simpleType name="SKU"><xs:restriction base="xs:string"><xs:maxLength value="12"/></xs:restriction></xs:simpleType>
  <xs:complexType name="Address"><xs:sequence>
    <xs:element name="Name" type="xs:string"/><xs:element name="Zip" type="xs:int"/></xs:sequence>
    <xs:attribute name="country" type="xs:NMTOKEN"/></xs:complexType>
  <xs:element name="PurchaseOrder"><xs:complexType><xs:sequence>
    <xs:element name="ShipTo" type="po:Address"/>
    <xs:element name="Comment" type="xs:string" minOccurs="0"/>
    <xs:element name="Items"><xs:complexType><xs:sequence>
      <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
        <xs:element name="Quantity" type="xs:positiveInteger"/><xs:element name="ShipDate" type="xs:date"/>
        <xs:element name="Note"><xs:complexType><xs:simpleContent><xs:extension base="xs:string">
          <xs:attribute name="lang" type="xs:language"/></xs:extension></xs:simpleContent></xs:complexType></xs:element>
        </xs:sequence><xs:attribute name="partNum" type="po:SKU" use="required"/></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Signature"><xs:complexType/></xs:element>
    <xs:element name="SignatureBlock"><xs:complexType><xs:attribute name="by" type="xs:string"/></xs:complexType>
    </xs:element>
  </xs:sequence><xs:attribute name="orderDate" type="xs:dateTime"/></xs:complexType></xs:element>
</xs:schema>)";

// The catalog views as the queries read them, and the tables they describe.
inline std::string CatalogScript()
{
    // The order matters: PostgreSQL checks the body of an SQL function when it is created, so the
    // tables come before the function in sys, and that one before the unqualified function calling
    // it. The ids tie the rows together: orders is object 12, its column doc has collection 500,
    // and 500 is POSchema in schema 2, xmlcat. The column nodoc has no collection id, so the join
    // finds no row for it, and the table plain is missing from sys.tables altogether.
    return std::string(R"(
create schema sys; create schema xmlcat;
create table sys.schemas(schema_id int, name text);
create table sys.tables(object_id int, name text, schema_id int);
create table sys.columns(object_id int, name text, user_type_id int, max_length int, xml_collection_id int);
create table sys.assembly_types(user_type_id int, name text, assembly_qualified_name text);
create table sys.xml_schema_collections(xml_collection_id int, schema_id int, name text);
create table sys.xml_schema_texts(xml_collection_id int, body text);
create function sys.xml_schema_namespace(s text, c text) returns text language sql stable as $f$
  select t.body from sys.xml_schema_texts t
    join sys.xml_schema_collections x on x.xml_collection_id = t.xml_collection_id
    join sys.schemas cs on cs.schema_id = x.schema_id where cs.name = s and x.name = c $f$;
-- the server's own function answers unqualified too, as a query without a database prefix calls it
create function xml_schema_namespace(s text, c text) returns text language sql stable as
  $f$ select sys.xml_schema_namespace(s, c) $f$;
insert into sys.schemas values (1, 'public'), (2, 'xmlcat');
create table shapes(id int, pt text, loc text);
create table "O'Brien"(id int, pt text);
create table orders(id int, doc text, nodoc text);
create table first_fails(id int, broken text, pt text);
create table last_fails(id int, pt text, broken text);
create table undescribed(id int, u text);
create table plain(id int, name text);
create table emptyschema(id int, doc text);
create table cased(id int, c text);
create table hollow(id int, h text);
create table odd(id int, o text);
insert into sys.tables values (10, 'shapes', 1), (11, 'O''Brien', 1), (12, 'orders', 1), (13, 'first_fails', 1),
  (14, 'last_fails', 1), (15, 'undescribed', 1), (16, 'emptyschema', 1),
  (17, 'cased', 1), (18, 'hollow', 1), (19, 'odd', 1);
insert into sys.assembly_types values (100, 'Point', 'Geo.Point, GeoTypes'), (101, 'Location', 'Geo.Location, GeoTypes'),
  (102, 'Broken', 'Geo.Broken, GeoTypes'), (103, 'Unknown', 'Geo.Unknown, GeoTypes'),
  (104, 'Cased', 'Geo.Cased, GeoTypes'), (105, 'Hollow', 'Geo.Hollow, GeoTypes'), (106, 'Odd', 'Geo.Odd, GeoTypes');
insert into sys.columns values (10, 'pt', 100, 20, null), (10, 'loc', 101, 400, null), (11, 'pt', 100, 20, null),
  (12, 'doc', null, -1, 500), (12, 'nodoc', null, -1, null), (13, 'broken', 102, 10, null), (13, 'pt', 100, 20, null),
  (14, 'pt', 100, 20, null), (14, 'broken', 102, 10, null), (15, 'u', 103, 10, null), (16, 'doc', null, -1, 501),
  (17, 'c', 104, 10, null), (18, 'h', 105, 10, null), (19, 'o', 106, 10, null);
insert into sys.xml_schema_collections values (500, 2, 'POSchema'), (501, 1, 'Blank');
insert into sys.xml_schema_texts values (501, '');
insert into sys.xml_schema_texts values (500, $x$)") +
           PURCHASE_ORDER_XSD + "$x$);\n";
}

// Which columns the provider marks: "table|column" to a collection name, or
// to "" for a user-defined type.
inline const std::map<std::string, std::string> MARKED = {
    {"shapes|pt", ""},         {"shapes|loc", ""},          {"O'Brien|pt", ""},
    {"orders|doc", "xmlcat.POSchema"}, {"orders|nodoc", "xmlcat.Missing"},
    {"first_fails|broken", ""}, {"first_fails|pt", ""},     {"last_fails|pt", ""},
    {"last_fails|broken", ""}, {"undescribed|u", ""},       {"emptyschema|doc", "dbo.Blank"},
    {"cased|c", ""}, {"hollow|h", ""}, {"odd|o", ""},
};

// Anything but text, a null included, becomes an empty string, so a row without a table or column
// name simply finds no entry in MARKED.
inline std::string TextOf(const dbprov::Value& value) { return value.kind == dbprov::Value::Kind::Text ? ToUtf8(value.text) : ""; }

// The inner provider's COLUMNS with the server's own columns up to the
// collection name, and the marks above.
class MarkingSource : public testprov::TestDataSource {
public:
    using TestDataSource::TestDataSource;
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const dbprov::Value> r) override
    {
        auto stream = TestDataSource::openSchema(schema, r);
        // Other schema rowsets pass through untouched.
        if (schema != adSchemaColumns) return stream;
        std::vector<dbprov::ColumnInfo> columns = stream->columns();
        // Fills up to 35 columns, so that the collection name added next lands at index 35. The
        // fillers are named by their index, and the last one is SS_COLUMN_34. This relies on the
        // inner rowset having no more than 35 columns.
        while (columns.size() < XML_COLLECTION_POSITION)
            columns.push_back({u"SS_COLUMN_" + FromUtf8(std::to_string(columns.size())), adVarWChar, 128, 0, 0, 0x20});
        columns.push_back({u"SS_XML_SCHEMACOLLECTIONNAME", adVarWChar, 128, 0, 0, 0x20});
        std::vector<std::vector<dbprov::Value>> rows;
        dbprov::Cell cell;
        while (stream->next()) {
            std::vector<dbprov::Value> row;
            // Runs over the inner stream's own columns, not the extended list, because the added
            // ones have no cells to read.
            for (uint32_t i = 0; i < stream->columns().size(); ++i) {
                stream->cell(i, cell);
                row.push_back(testprov::FromCell(cell));
            }
            // Pads the row with nulls to the full width. Without this, writing the collection name
            // at index 35 would go past the end of the row.
            row.resize(columns.size(), dbprov::Value::null());
            // The key joins both names as in "shapes|pt". The lookup is exact, including the case
            // of the letters.
            const auto mark = MARKED.find(TextOf(row[TABLE_NAME]) + "|" + TextOf(row[COLUMN_NAME]));
            if (mark != MARKED.end()) {
                // A user-defined type is marked by changing the column's data type. An XML column
                // keeps its type and is told by the collection name alone.
                if (mark->second.empty())
                    row[DATA_TYPE] = dbprov::Value::ofInt(132);
                else
                    row[XML_COLLECTION_POSITION] = dbprov::Value::ofText(FromUtf8(mark->second));
            }
            rows.push_back(std::move(row));
        }
        // All rows are copied before the result is made, so nothing in it refers to the inner
        // stream, which ends with this call.
        return std::make_unique<testprov::HeldRows>(std::move(columns), std::move(rows));
    }
};

// Registers the marking provider as "SQLOLEDB"; UnregisterProvider(u"SQLOLEDB") removes it.
inline void RegisterMarkingProvider()
{
    // The factory captures the shared pointer by value. The options therefore live as long as the
    // registration, and the sources it makes share one copy.
    auto options = std::make_shared<const TestProviderOptions>(TestProviderOptions{u"SQLOLEDB", u"SQLOLEDB.1", u"MSDASQL"});
    dbprov::RegisterProvider({u"SQLOLEDB", u"SQLOLEDB.1", u"Marking provider over MSDASQL",
                              [options] { return std::make_unique<MarkingSource>(options); }});
}

// The extended properties that reach the database through psqlODBC.
inline std::u16string PgDriverText(const std::string& database)
{
    // Server, port and user come from the environment, with the given defaults for a local server.
    return FromUtf8("Driver=" + std::string(PG_ODBC_DRIVER) + ";Server=" + PgEnv("VXDB_PG_HOST", "127.0.0.1") +
                    ";Port=" + PgEnv("VXDB_PG_PORT", "5432") + ";Database=" + database + ";UID=" + PgEnv("VXDB_PG_USER", "postgres"));
}

// A database of the test's own holding the catalog.
inline std::unique_ptr<PgDatabase> CreateCatalogDatabase(const std::string& prefix)
{
    // The catalog is loaded before the pointer is returned. The caller becomes the sole owner and
    // has to hold it for as long as the test uses the database.
    auto database = std::make_unique<PgDatabase>(prefix);
    database->run(CatalogScript());
    return database;
}

// The description files of the catalog's types in a new folder `folder`.
inline void InstallTypeDescriptions(const std::string& folder)
{
    // The folder must not exist yet, while its parent must. ASSERT_EQ leaves only this function,
    // so on failure the caller runs on without any description files.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The file name is the type's assembly_qualified_name from sys.assembly_types plus ".udt", so
    // both places have to change together. Geo.Unknown gets no file on purpose of the table
    // undescribed, whose type is known to the catalog but not described.
    WriteText(folder + "/Geo.Point, GeoTypes.udt", "member X 5 8\nmember Y 5 8\n");
    // Pos has members of its own between two plain members, the same layout as B in the nested
    // type of the expansion tests.
    WriteText(folder + "/Geo.Location, GeoTypes.udt",
              "member Name 202 40\nmember Pos 202 64 {\n  member Lat 5 8\n  member Lon 5 8\n}\nmember Zone 3 4\n");
    // The type and size are not numbers, so the description is there but cannot be read, unlike
    // the absent one of Geo.Unknown.
    WriteText(folder + "/Geo.Broken, GeoTypes.udt", "member Bad x y\n");
    // Nested members whose names differ only in case, no members, a type the driver cannot hold.
    WriteText(folder + "/Geo.Cased, GeoTypes.udt",
              "member b 202 10 {\n  member x 3 4\n}\nmember B 202 10 {\n  member y 3 4\n}\n");
    WriteText(folder + "/Geo.Hollow, GeoTypes.udt", "# no members\n");
    // A usable member comes first, so the type fails or gets through only once Alien is reached.
    WriteText(folder + "/Geo.Odd, GeoTypes.udt", "member Fine 3 4\nmember Alien 9999 4\n");
}

}  // namespace vxtest::structured
