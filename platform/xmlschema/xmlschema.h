// The XML schema component: reads the text of an XML Schema (XSD) and
// presents it as tables of items, for the driver's XML columns. The mapping
// from schema to tables is described at the top of xmlschema.cpp.
#pragma once

#include "com/comtypes.h"
#include "com/hresult.h"

// An item of a table: a value the element carries.
struct IXmlSchemaItem : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x5D0B6C31, 0x2E7A, 0x4B19, {0x9C, 0x44, 0x71, 0xF3, 0x0A, 0x86, 0xD2, 0x5B}};

    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT Reserved2() = 0;  // E_NOTIMPL
    // An ADO DataTypeEnum value.
    virtual HRESULT GetAdoType(uint32_t* adoType) = 0;
    // XML_ITEM_... below.
    virtual HRESULT GetKind(int32_t* kind) = 0;
    // Characters; -1 for unlimited.
    virtual HRESULT GetMaxLength(int32_t* maxLength) = 0;

protected:
    ~IXmlSchemaItem() = default;
};

constexpr int32_t XML_ITEM_ELEMENT = 0;        // a child element of simple type
constexpr int32_t XML_ITEM_ATTRIBUTE = 1;      // an attribute
constexpr int32_t XML_ITEM_NESTED_TABLE = 2;   // a child element of complex type: a table of its own
constexpr int32_t XML_ITEM_SIMPLE_CONTENT = 3; // the element's own text

// A table: an element of complex type.
struct IXmlSchemaTable : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x8F27A4E0, 0x1B5D, 0x4C63, {0xB8, 0x0E, 0x2D, 0x94, 0x6A, 0xC1, 0x57, 0x3F}};

    // The element's own (local) name.
    virtual HRESULT GetElementName(BSTR* name) = 0;
    virtual HRESULT Reserved2() = 0;  // E_NOTIMPL
    // The path of element names from the document's root, "/"-separated.
    virtual HRESULT GetName(BSTR* name) = 0;
    // The schema's target namespace; empty when it has none.
    virtual HRESULT GetNamespace(BSTR* ns) = 0;
    virtual HRESULT Reserved5() = 0;  // E_NOTIMPL
    virtual HRESULT Reserved6() = 0;  // E_NOTIMPL
    virtual HRESULT Reserved7() = 0;  // E_NOTIMPL
    virtual HRESULT GetItemCount(int32_t* count) = 0;
    // E_INVALIDARG outside 0 to count - 1.
    virtual HRESULT GetItem(int32_t index, IXmlSchemaItem** item) = 0;

protected:
    ~IXmlSchemaTable() = default;
};

// The component. A schema is loaded once; a failed load leaves no tables.
struct IXmlSchemaReader : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x2A6E9F13, 0x74C8, 0x4E02, {0xA5, 0x3B, 0xE0, 0x18, 0x6D, 0x9B, 0x42, 0xC7}};

    // E_FAIL with an error object for a text that is not a schema, holds a
    // document type declaration, is larger than MAX_SCHEMA_CHARS or nests
    // deeper than MAX_SCHEMA_DEPTH.
    virtual HRESULT LoadSchema(BSTR text) = 0;
    virtual HRESULT GetTableCount(int32_t* count) = 0;
    virtual HRESULT GetTable(int32_t index, IXmlSchemaTable** table) = 0;

protected:
    ~IXmlSchemaReader() = default;
};

inline constexpr CLSID CLSID_XmlSchemaReader{
    0x47B3D8C5, 0x0F6A, 0x4A91, {0x86, 0x2C, 0x3E, 0xD5, 0x1B, 0x70, 0xA4, 0x98}};

namespace xmlschema {

constexpr size_t MAX_SCHEMA_CHARS = 4u << 20;
constexpr int MAX_SCHEMA_DEPTH = 64;   // nested elements and content groups
constexpr size_t MAX_TABLES = 10000;   // tables, and items of one table
constexpr size_t MAX_SCHEMA_ITEMS = 100000;    // items of all tables
constexpr size_t MAX_SCHEMA_STEPS = 1000000;   // steps of the walk

}  // namespace xmlschema
