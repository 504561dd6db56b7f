// The XML schema component over libxml2.
//
// Reading. The text is parsed from memory only: never from the network
// (XML_PARSE_NONET), never loading a DTD or substituting entities (neither
// XML_PARSE_DTDLOAD nor XML_PARSE_NOENT), with libxml2's own depth limit.
// A text with a document type declaration is refused outright, as is one
// larger than MAX_SCHEMA_CHARS. xs:include, xs:import and xs:redefine are
// never followed: only what the text itself declares is read.
//
// Tables. Each element of complex type is a table, named by the path of
// element names from a root element ("PurchaseOrder/Items/Item"), with the
// schema's targetNamespace. Root elements are the top-level elements that no
// other element refers to (all top-level elements when each is referred to).
// Tables are listed parent first, in declaration order. An element whose
// declaration is already being expanded further up its path (a recursive
// type) gets its item in the parent but no table of its own.
//
// Items of a table, in declaration order (content model, then attributes):
//   kind 0  a child element of simple type (through sequence, choice, all,
//           nested groups and group references);
//   kind 1  an attribute (also through attribute groups); use="prohibited"
//           ones are left out;
//   kind 2  a child element of complex type, which is a table of its own;
//   kind 3  the element's own text, for simple content (named as the element).
// A complex type extending another (complexContent extension) has the base
// type's items first. Wildcards (xs:any, xs:anyAttribute) give no items.
//
// Item types, from the XSD built-in type reached through named and inline
// simple types (restriction bases; lists and unions are text):
//   string and its derivations, anyURI, QName, durations, the g* types,
//   anySimpleType, anyType             adVarWChar (202), maxLength or length
//                                      facet, else -1 (unlimited)
//   boolean                            adBoolean (11)
//   decimal, integer and its unbounded
//   kinds (nonNegativeInteger, ...)    adNumeric (131)
//   long, int, short, byte             adBigInt (20), adInteger (3),
//                                      adSmallInt (2), adTinyInt (16)
//   unsignedLong/Int/Short/Byte        21, 19, 18, 17
//   float, double                      adSingle (4), adDouble (5)
//   date, time, dateTime               adDBDate (133), adDBTime (134),
//                                      adDBTimeStamp (135)
//   base64Binary, hexBinary            adVarBinary (204), facet or -1
// Types other than text and binary have maximum length 0. An element
// without a type is text.
//
// Bounds: elements and content groups nested deeper than MAX_SCHEMA_DEPTH,
// more than MAX_TABLES tables or items in one table, more than
// MAX_SCHEMA_ITEMS items in all, or a walk of more than MAX_SCHEMA_STEPS
// steps fail the load.
#include "xmlschema/xmlschema.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "com/outparam.h"
#include "com/unknown.h"
#include "tamlib/strconv.h"

namespace xmlschema {
namespace {

constexpr const char16_t* SOURCE = u"XML schema reader";
constexpr const char* XSD_NS = "http://www.w3.org/2001/XMLSchema";

struct Item {
    std::u16string name;
    uint32_t adoType = 202;
    int32_t kind = XML_ITEM_ELEMENT;
    int32_t maxLength = -1;
};

struct Table {
    std::u16string elementName;
    std::u16string path;
    std::vector<Item> items;
};

struct Model {
    std::u16string targetNamespace;
    std::vector<Table> tables;
};
using ModelPtr = std::shared_ptr<const Model>;

// A failure of the walk, with its text for the error object.
struct SchemaError {
    std::u16string text;
};

struct SimpleType {
    uint32_t adoType = 202;
    int32_t maxLength = -1;
};

std::u16string U16(const xmlChar* text)
{
    return text ? TamLib500::FromUtf8(reinterpret_cast<const char*>(text)) : std::u16string();
}

std::string Attr(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool IsXsd(xmlNode* node, const char* localName)
{
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(XSD_NS)) &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(localName));
}

bool IsXsdElement(xmlNode* node)
{
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(XSD_NS));
}

xmlNode* FirstXsdChild(xmlNode* node, const char* localName)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsXsd(c, localName)) return c;
    return nullptr;
}

bool BuiltinType(const std::string& name, SimpleType& type)
{
    static const std::map<std::string, std::pair<uint32_t, int32_t>> TYPES = {
        {"boolean", {11, 0}},       {"decimal", {131, 0}},        {"integer", {131, 0}},
        {"nonNegativeInteger", {131, 0}}, {"positiveInteger", {131, 0}}, {"nonPositiveInteger", {131, 0}},
        {"negativeInteger", {131, 0}}, {"long", {20, 0}},          {"int", {3, 0}},
        {"short", {2, 0}},          {"byte", {16, 0}},            {"unsignedLong", {21, 0}},
        {"unsignedInt", {19, 0}},   {"unsignedShort", {18, 0}},   {"unsignedByte", {17, 0}},
        {"float", {4, 0}},          {"double", {5, 0}},           {"date", {133, 0}},
        {"time", {134, 0}},         {"dateTime", {135, 0}},       {"base64Binary", {204, -1}},
        {"hexBinary", {204, -1}},
    };
    const auto found = TYPES.find(name);
    type = found == TYPES.end() ? SimpleType{} : SimpleType{found->second.first, found->second.second};
    return true;
}

class SchemaWalker {
public:
    SchemaWalker(xmlDoc* doc, xmlNode* schema, Model& model) : doc_(doc), schema_(schema), model_(model) {}

    void run()
    {
        model_.targetNamespace = TamLib500::FromUtf8(Attr(schema_, "targetNamespace"));
        std::vector<xmlNode*> topElements;
        for (xmlNode* c = schema_->children; c; c = c->next) {
            if (!IsXsdElement(c)) continue;
            const std::string name = Attr(c, "name");
            const std::string kind = reinterpret_cast<const char*>(c->name);
            if (kind == "element") {
                elements_[name] = c;
                topElements.push_back(c);
            } else if (kind == "complexType") {
                complexTypes_[name] = c;
            } else if (kind == "simpleType") {
                simpleTypes_[name] = c;
            } else if (kind == "group") {
                groups_[name] = c;
            } else if (kind == "attributeGroup") {
                attributeGroups_[name] = c;
            } else if (kind == "attribute") {
                attributes_[name] = c;
            }
        }
        collectReferences(schema_, 0);
        std::vector<xmlNode*> roots;
        for (xmlNode* e : topElements)
            if (!referenced_.count(Attr(e, "name"))) roots.push_back(e);
        if (roots.empty()) roots = topElements;
        for (xmlNode* e : roots) elementTable(e, std::u16string(), 0);
    }

private:
    [[noreturn]] static void fail(const std::u16string& text) { throw SchemaError{text}; }

    // Every step of the walk passes here: besides the depth, the steps are
    // counted, since groups referred to many times from groups referred to many
    // times would otherwise be walked without end in a few kilobytes of text.
    void checkDepth(int depth)
    {
        if (depth > MAX_SCHEMA_DEPTH) fail(u"The schema nests elements or groups deeper than 64 levels.");
        if (++steps_ > MAX_SCHEMA_STEPS) fail(u"The schema is too large to expand.");
    }

    void collectReferences(xmlNode* node, int depth)
    {
        if (depth > 256) return;  // libxml2 refuses deeper documents already
        for (xmlNode* c = node->children; c; c = c->next) {
            if (!IsXsdElement(c)) continue;
            if (IsXsd(c, "element")) {
                const std::string ref = Attr(c, "ref");
                if (!ref.empty()) referenced_.insert({localPart(ref), true});
            }
            collectReferences(c, depth + 1);
        }
    }

    static std::string localPart(const std::string& qname)
    {
        const size_t colon = qname.find(':');
        return colon == std::string::npos ? qname : qname.substr(colon + 1);
    }

    // Whether the QName's prefix (or the default namespace) is XML Schema's.
    bool inXsdNamespace(xmlNode* context, const std::string& qname) const
    {
        const size_t colon = qname.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
        xmlNs* ns = xmlSearchNs(doc_, context,
                                prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
        return ns && ns->href && xmlStrEqual(ns->href, reinterpret_cast<const xmlChar*>(XSD_NS));
    }

    static xmlNode* find(const std::map<std::string, xmlNode*>& map, const std::string& qname)
    {
        const auto found = map.find(localPart(qname));
        return found == map.end() ? nullptr : found->second;
    }

    SimpleType simpleFromName(xmlNode* context, const std::string& qname, int depth)
    {
        checkDepth(depth);
        SimpleType type;
        if (inXsdNamespace(context, qname)) {
            BuiltinType(localPart(qname), type);
            return type;
        }
        if (xmlNode* named = find(simpleTypes_, qname)) return simpleFromNode(named, depth + 1);
        if (xmlNode* complex = find(complexTypes_, qname)) {
            // A complex type with simple content used as a simple base.
            if (xmlNode* content = FirstXsdChild(complex, "simpleContent")) return simpleContentType(content, depth + 1);
        }
        BuiltinType(localPart(qname), type);
        return type;
    }

    static int32_t facet(xmlNode* restriction, int32_t current)
    {
        for (const char* name : {"maxLength", "length"}) {
            if (xmlNode* f = FirstXsdChild(restriction, name)) {
                const std::string value = Attr(f, "value");
                char* end = nullptr;
                const long long n = std::strtoll(value.c_str(), &end, 10);
                if (end && *end == '\0' && !value.empty() && n >= 0) return n > 0x7FFFFFFF ? -1 : static_cast<int32_t>(n);
            }
        }
        return current;
    }

    SimpleType simpleFromNode(xmlNode* simpleType, int depth)
    {
        checkDepth(depth);
        if (xmlNode* restriction = FirstXsdChild(simpleType, "restriction")) {
            SimpleType type;
            const std::string base = Attr(restriction, "base");
            if (!base.empty()) {
                type = simpleFromName(restriction, base, depth + 1);
            } else if (xmlNode* inner = FirstXsdChild(restriction, "simpleType")) {
                type = simpleFromNode(inner, depth + 1);
            }
            if (type.adoType == 202 || type.adoType == 204) type.maxLength = facet(restriction, type.maxLength);
            return type;
        }
        return SimpleType{};  // list, union
    }

    SimpleType simpleContentType(xmlNode* simpleContent, int depth)
    {
        for (xmlNode* c = simpleContent->children; c; c = c->next) {
            if (IsXsd(c, "extension") || IsXsd(c, "restriction")) {
                const std::string base = Attr(c, "base");
                SimpleType type = base.empty() ? SimpleType{} : simpleFromName(c, base, depth + 1);
                if (IsXsd(c, "restriction") && (type.adoType == 202 || type.adoType == 204))
                    type.maxLength = facet(c, type.maxLength);
                return type;
            }
        }
        return SimpleType{};
    }

    // The element's declaration after `ref`, and its complex type or null.
    xmlNode* complexTypeOf(xmlNode* element, xmlNode*& declaration)
    {
        declaration = element;
        const std::string ref = Attr(element, "ref");
        if (!ref.empty()) {
            declaration = find(elements_, ref);
            if (!declaration) return nullptr;
        }
        if (xmlNode* inner = FirstXsdChild(declaration, "complexType")) return inner;
        const std::string type = Attr(declaration, "type");
        if (type.empty() || inXsdNamespace(declaration, type)) return nullptr;
        return find(complexTypes_, type);
    }

    SimpleType simpleTypeOf(xmlNode* declaration, int depth)
    {
        if (xmlNode* inner = FirstXsdChild(declaration, "simpleType")) return simpleFromNode(inner, depth + 1);
        const std::string type = Attr(declaration, "type");
        if (type.empty()) return SimpleType{};
        return simpleFromName(declaration, type, depth + 1);
    }

    void addItem(Table& table, Item item)
    {
        if (table.items.size() >= MAX_TABLES) fail(u"A table of the schema has more items than allowed.");
        if (++items_ > MAX_SCHEMA_ITEMS) fail(u"The schema has more items than allowed.");
        table.items.push_back(std::move(item));
    }

    void elementTable(xmlNode* element, const std::u16string& parentPath, int depth)
    {
        checkDepth(depth);
        xmlNode* declaration = nullptr;
        xmlNode* complex = complexTypeOf(element, declaration);
        if (!complex) return;
        for (xmlNode* open : expanding_)
            if (open == declaration || open == complex) return;  // recursive: no table of its own
        if (model_.tables.size() >= MAX_TABLES) fail(u"The schema has more tables than allowed.");

        const std::u16string name = TamLib500::FromUtf8(Attr(declaration, "name"));
        const size_t index = model_.tables.size();
        model_.tables.push_back({name, parentPath.empty() ? name : parentPath + u"/" + name, {}});
        std::vector<xmlNode*> nested;
        expanding_.push_back(declaration);
        expanding_.push_back(complex);
        complexContent(complex, index, nested, depth + 1);
        const std::u16string path = model_.tables[index].path;
        for (xmlNode* child : nested) elementTable(child, path, depth + 1);
        expanding_.pop_back();
        expanding_.pop_back();
    }

    void complexContent(xmlNode* complex, size_t table, std::vector<xmlNode*>& nested, int depth)
    {
        checkDepth(depth);
        for (xmlNode* c = complex->children; c; c = c->next) {
            if (!IsXsdElement(c)) continue;
            if (IsXsd(c, "sequence") || IsXsd(c, "choice") || IsXsd(c, "all") || IsXsd(c, "group")) {
                particles(c, table, nested, depth + 1);
            } else if (IsXsd(c, "attribute") || IsXsd(c, "attributeGroup")) {
                attributes(c, table, depth + 1);
            } else if (IsXsd(c, "simpleContent")) {
                Item text;
                text.name = model_.tables[table].elementName;
                text.kind = XML_ITEM_SIMPLE_CONTENT;
                const SimpleType type = simpleContentType(c, depth + 1);
                text.adoType = type.adoType;
                text.maxLength = type.maxLength;
                addItem(model_.tables[table], std::move(text));
                for (xmlNode* d = c->children; d; d = d->next)
                    if (IsXsd(d, "extension") || IsXsd(d, "restriction")) complexContent(d, table, nested, depth + 1);
            } else if (IsXsd(c, "complexContent")) {
                for (xmlNode* d = c->children; d; d = d->next) {
                    if (!IsXsd(d, "extension") && !IsXsd(d, "restriction")) continue;
                    if (IsXsd(d, "extension")) {
                        const std::string base = Attr(d, "base");
                        if (xmlNode* baseType = base.empty() ? nullptr : find(complexTypes_, base)) {
                            for (xmlNode* open : expanding_)
                                if (open == baseType) fail(u"A complex type of the schema derives from itself.");
                            expanding_.push_back(baseType);
                            complexContent(baseType, table, nested, depth + 1);
                            expanding_.pop_back();
                        }
                    }
                    complexContent(d, table, nested, depth + 1);
                }
            }
        }
    }

    void particles(xmlNode* group, size_t table, std::vector<xmlNode*>& nested, int depth)
    {
        checkDepth(depth);
        if (IsXsd(group, "group")) {
            const std::string ref = Attr(group, "ref");
            if (!ref.empty()) {
                xmlNode* named = find(groups_, ref);
                if (!named) return;
                for (xmlNode* open : expanding_)
                    if (open == named) fail(u"A group of the schema refers to itself.");
                expanding_.push_back(named);
                particles(named, table, nested, depth + 1);
                expanding_.pop_back();
                return;
            }
        }
        for (xmlNode* c = group->children; c; c = c->next) {
            if (IsXsd(c, "sequence") || IsXsd(c, "choice") || IsXsd(c, "all") || IsXsd(c, "group")) {
                particles(c, table, nested, depth + 1);
            } else if (IsXsd(c, "element")) {
                xmlNode* declaration = nullptr;
                xmlNode* complex = complexTypeOf(c, declaration);
                if (!declaration) continue;
                Item item;
                item.name = TamLib500::FromUtf8(Attr(declaration, "name"));
                if (complex) {
                    item.kind = XML_ITEM_NESTED_TABLE;
                    item.maxLength = 0;
                    nested.push_back(c);
                } else {
                    const SimpleType type = simpleTypeOf(declaration, depth + 1);
                    item.adoType = type.adoType;
                    item.maxLength = type.maxLength;
                }
                addItem(model_.tables[table], std::move(item));
            }
        }
    }

    void attributes(xmlNode* node, size_t table, int depth)
    {
        checkDepth(depth);
        if (IsXsd(node, "attributeGroup")) {
            const std::string ref = Attr(node, "ref");
            xmlNode* named = ref.empty() ? node : find(attributeGroups_, ref);
            if (!named) return;
            for (xmlNode* open : expanding_)
                if (open == named) fail(u"An attribute group of the schema refers to itself.");
            expanding_.push_back(named);
            for (xmlNode* c = named->children; c; c = c->next)
                if (IsXsd(c, "attribute") || IsXsd(c, "attributeGroup")) attributes(c, table, depth + 1);
            expanding_.pop_back();
            return;
        }
        if (Attr(node, "use") == "prohibited") return;
        xmlNode* declaration = node;
        const std::string ref = Attr(node, "ref");
        if (!ref.empty()) {
            declaration = find(attributes_, ref);
            if (!declaration) return;
        }
        Item item;
        item.name = TamLib500::FromUtf8(Attr(declaration, "name"));
        item.kind = XML_ITEM_ATTRIBUTE;
        const SimpleType type = simpleTypeOf(declaration, depth + 1);
        item.adoType = type.adoType;
        item.maxLength = type.maxLength;
        addItem(model_.tables[table], std::move(item));
    }

    xmlDoc* doc_;
    xmlNode* schema_;
    Model& model_;
    std::map<std::string, xmlNode*> elements_, complexTypes_, simpleTypes_, groups_, attributeGroups_, attributes_;
    std::map<std::string, bool> referenced_;
    std::vector<xmlNode*> expanding_;
    size_t steps_ = 0;  // steps of the walk so far
    size_t items_ = 0;  // items of every table so far
};

HRESULT Fail(const std::u16string& text) { return SetComFailure(E_FAIL, SOURCE, text.c_str()); }

class ItemObject : public ComObject<IXmlSchemaItem> {
public:
    explicit ItemObject(Item item) : item_(std::move(item)) {}
    HRESULT GetName(BSTR* name) override { return PutOutText(item_.name, name); }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetAdoType(uint32_t* adoType) override { return PutOut(adoType, item_.adoType); }
    HRESULT GetKind(int32_t* kind) override { return PutOut(kind, item_.kind); }
    HRESULT GetMaxLength(int32_t* maxLength) override { return PutOut(maxLength, item_.maxLength); }

private:
    Item item_;
};

class TableObject : public ComObject<IXmlSchemaTable> {
public:
    TableObject(ModelPtr model, size_t index) : model_(std::move(model)), index_(index) {}
    HRESULT GetElementName(BSTR* name) override { return PutOutText(table().elementName, name); }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override { return PutOutText(table().path, name); }
    HRESULT GetNamespace(BSTR* ns) override { return PutOutText(model_->targetNamespace, ns); }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetItemCount(int32_t* count) override { return PutOut(count, static_cast<int32_t>(table().items.size())); }
    HRESULT GetItem(int32_t index, IXmlSchemaItem** item) override
    {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= table().items.size()) return E_INVALIDARG;
        auto* made = new (std::nothrow) ItemObject(table().items[static_cast<size_t>(index)]);
        if (!made) return E_OUTOFMEMORY;
        *item = made;
        return S_OK;
    }

private:
    const Table& table() const { return model_->tables[index_]; }
    ModelPtr model_;
    size_t index_;
};

class ReaderObject : public ComObject<IXmlSchemaReader> {
public:
    HRESULT LoadSchema(BSTR text) override
    {
        model_.reset();
        const std::u16string_view schema = text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
        if (schema.size() > MAX_SCHEMA_CHARS) return Fail(u"The schema text is larger than allowed.");
        // No document type declaration is read at all: no entities, no DTD.
        if (schema.find(u"<!DOCTYPE") != std::u16string_view::npos)
            return Fail(u"A schema text must not hold a document type declaration.");
        const std::string utf8 = TamLib500::ToUtf8(schema);
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (!context) return E_OUTOFMEMORY;
        const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        xmlDoc* doc = xmlCtxtReadMemory(context, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
        HRESULT hr = S_OK;
        if (!doc) {
            const xmlError* error = xmlCtxtGetLastError(context);
            std::u16string message = u"The text is not well-formed XML";
            if (error && error->message) {
                std::u16string detail = U16(reinterpret_cast<const xmlChar*>(error->message));
                while (!detail.empty() && (detail.back() == u'\n' || detail.back() == u' ')) detail.pop_back();
                message += u": " + detail;
            }
            hr = Fail(message + u".");
        } else if (doc->intSubset || doc->extSubset) {
            hr = Fail(u"A schema text must not hold a document type declaration.");
        } else {
            xmlNode* root = xmlDocGetRootElement(doc);
            if (!IsXsd(root, "schema")) {
                hr = Fail(u"The text is not an XML schema: its root is not xs:schema.");
            } else {
                try {
                    auto model = std::make_shared<Model>();
                    SchemaWalker(doc, root, *model).run();
                    model_ = std::move(model);
                } catch (const SchemaError& error) {
                    hr = Fail(error.text);
                } catch (const std::bad_alloc&) {
                    hr = E_OUTOFMEMORY;
                }
            }
        }
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        if (SUCCEEDED(hr)) SetErrorInfo(0, nullptr);
        return hr;
    }
    HRESULT GetTableCount(int32_t* count) override
    {
        return PutOut(count, model_ ? static_cast<int32_t>(model_->tables.size()) : 0);
    }
    HRESULT GetTable(int32_t index, IXmlSchemaTable** table) override
    {
        if (!table) return E_POINTER;
        *table = nullptr;
        if (!model_ || index < 0 || static_cast<size_t>(index) >= model_->tables.size()) return E_INVALIDARG;
        auto* made = new (std::nothrow) TableObject(model_, static_cast<size_t>(index));
        if (!made) return E_OUTOFMEMORY;
        *table = made;
        return S_OK;
    }

private:
    ModelPtr model_;
};

// libxml2's global state is set up once, before any thread parses.
bool Register()
{
    xmlInitParser();
    return SUCCEEDED(RegisterComClass(CLSID_XmlSchemaReader, u"Vxdb.XmlSchemaReader.1", u"Vxdb.XmlSchemaReader",
                               [](REFIID riid, void** ppv) { return CreateComObject<ReaderObject>(riid, ppv); }));
}

const bool g_registered = Register();

}  // namespace
}  // namespace xmlschema
