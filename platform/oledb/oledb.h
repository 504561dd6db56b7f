// OLE DB's base types, the binding record and the interfaces of sources
// rowsets, with display-name binding of enumerators (a parse name to a
// moniker to the enumerator object).
#pragma once

#include <cstddef>
#include <string>

#include "com/guid.h"
#include "com/hresult.h"

using DBCOUNTITEM = uint64_t;
using DBROWCOUNT = int64_t;
using DBROWOFFSET = int64_t;
using DBORDINAL = uint64_t;
using DBLENGTH = uint64_t;
using DBBYTEOFFSET = uint64_t;
using DBREFCOUNT = uint32_t;
using HROW = uint64_t;
using HACCESSOR = uint64_t;
using HCHAPTER = uint64_t;
using DBTYPE = uint16_t;
using DBSTATUS = uint32_t;
using DBPART = uint32_t;
using DBMEMOWNER = uint32_t;
using DBPARAMIO = uint32_t;
using DBACCESSORFLAGS = uint32_t;
using DBBINDSTATUS = uint32_t;
using DBROWOPTIONS = uint32_t;
using DBROWSTATUS = uint32_t;

// Zero is kept free for "no handle". The sources rowset numbers both its rows and its accessors
// from 1, so a zeroed handle is refused there and cannot match the first entry.
constexpr HACCESSOR DB_NULL_HACCESSOR = 0;
constexpr HROW DB_NULL_HROW = 0;
constexpr HCHAPTER DB_NULL_HCHAPTER = 0;

// The numeric types a sources rowset converts to are the two- and four-byte integers and BOOL. The
// one text type is DBTYPE_WSTR.
constexpr DBTYPE DBTYPE_I2 = 2;
constexpr DBTYPE DBTYPE_I4 = 3;
constexpr DBTYPE DBTYPE_BOOL = 11;
constexpr DBTYPE DBTYPE_UI2 = 18;
constexpr DBTYPE DBTYPE_UI4 = 19;
constexpr DBTYPE DBTYPE_WSTR = 130;
// A modifier bit combined with a base type, so test it with & and not with ==. For example, 0x4082
// is DBTYPE_WSTR by reference, and the sources rowset refuses it.
constexpr DBTYPE DBTYPE_BYREF = 0x4000;

// Bits to combine in DBBINDING::dwPart. Each one chosen makes the matching offset (obValue,
// obLength, obStatus) meaningful; the offset of a part left out is not used.
constexpr DBPART DBPART_VALUE = 0x1;
constexpr DBPART DBPART_LENGTH = 0x2;
constexpr DBPART DBPART_STATUS = 0x4;

constexpr DBMEMOWNER DBMEMOWNER_CLIENTOWNED = 0;
constexpr DBPARAMIO DBPARAMIO_NOTPARAM = 0;
constexpr DBACCESSORFLAGS DBACCESSOR_ROWDATA = 0x2;

// Per-column results, written into the caller's buffer where a binding asks for its status. They
// are separate from the HRESULT of GetData, which reports truncation but not a null column.
constexpr DBSTATUS DBSTATUS_S_OK = 0;
constexpr DBSTATUS DBSTATUS_S_ISNULL = 3;
constexpr DBSTATUS DBSTATUS_S_TRUNCATED = 4;

// One per binding, filled in by CreateAccessor so that the caller can tell which entry of its
// array was refused and why.
constexpr DBBINDSTATUS DBBINDSTATUS_OK = 0;
constexpr DBBINDSTATUS DBBINDSTATUS_BADORDINAL = 1;
constexpr DBBINDSTATUS DBBINDSTATUS_UNSUPPORTEDCONVERSION = 2;
constexpr DBBINDSTATUS DBBINDSTATUS_BADBINDINFO = 3;

// One per handle, filled in when row references are added or released in bulk.
constexpr DBROWSTATUS DBROWSTATUS_S_OK = 0;
constexpr DBROWSTATUS DBROWSTATUS_E_INVALID = 0x4;

// SOURCES_TYPE values.
constexpr uint16_t DBSOURCETYPE_DATASOURCE = 1;
// A row of this type carries a parse name that IParseDisplayName turns into a moniker, and the
// moniker binds to a further ISourcesRowset.
constexpr uint16_t DBSOURCETYPE_ENUMERATOR = 2;

// The DB_S_ codes have the severity bit clear, so SUCCEEDED accepts them although the work was
// partial. Code that must notice the end of the rows has to compare against DB_S_ENDOFROWSET
// itself. The DB_E_ and MK_E_ codes have the bit set and FAILED catches them.
constexpr HRESULT DB_S_ENDOFROWSET = MakeHResult(0x00040EC6);
constexpr HRESULT DB_S_ERRORSOCCURRED = MakeHResult(0x00040EDA);
constexpr HRESULT DB_E_BADACCESSORHANDLE = MakeHResult(0x80040E00);
constexpr HRESULT DB_E_BADROWHANDLE = MakeHResult(0x80040E04);
constexpr HRESULT DB_E_ERRORSOCCURRED = MakeHResult(0x80040E21);
constexpr HRESULT DB_E_NOAGGREGATION = MakeHResult(0x80040E22);
constexpr HRESULT DB_E_CANTFETCHBACKWARDS = MakeHResult(0x80040E24);
constexpr HRESULT DB_E_CANTSCROLLBACKWARDS = MakeHResult(0x80040E26);
constexpr HRESULT DB_E_BADCHAPTER = MakeHResult(0x80040E45);
constexpr HRESULT DB_E_BADACCESSORFLAGS = MakeHResult(0x80040E46);
constexpr HRESULT DB_E_NULLACCESSORNOTSUPPORTED = MakeHResult(0x80040E91);
constexpr HRESULT MK_E_SYNTAX = MakeHResult(0x800401E4);

// Declared without a body because this header passes them by pointer or as an array parameter and
// needs no member of theirs.
struct ITypeInfo;
struct DBOBJECT;
struct DBBINDEXT;
struct DBPROPSET;

// Describes how one column lands in the consumer's row buffer: which column, which parts, at which
// byte offsets and as which type. Consumers fill it in by layout, so the order and width of the
// members are part of the binary contract.
struct DBBINDING {
    DBORDINAL iOrdinal;
    DBBYTEOFFSET obValue;
    DBBYTEOFFSET obLength;
    DBBYTEOFFSET obStatus;
    ITypeInfo* pTypeInfo;
    DBOBJECT* pObject;
    DBBINDEXT* pBindExt;
    DBPART dwPart;
    DBMEMOWNER dwMemOwner;
    DBPARAMIO eParamIO;
    // Spells out the four bytes between eParamIO at 64 and cbMaxLen at 72, which 8-byte alignment
    // would insert anyway.
    uint32_t padding0;
    // Bytes, not characters, and for text the terminator counts too: 20 bytes hold nine UTF-16
    // characters and the terminator.
    DBLENGTH cbMaxLen;
    DWORD dwFlags;
    DBTYPE wType;
    BYTE bPrecision;
    BYTE bScale;
};
// Pins the 64-bit layout. A member added, resized or moved stops the build here, before a consumer
// compiled against the same layout can read the wrong bytes.
static_assert(sizeof(DBBINDING) == 88);
static_assert(offsetof(DBBINDING, iOrdinal) == 0);
static_assert(offsetof(DBBINDING, obValue) == 8);
static_assert(offsetof(DBBINDING, obLength) == 16);
static_assert(offsetof(DBBINDING, obStatus) == 24);
static_assert(offsetof(DBBINDING, pTypeInfo) == 32);
static_assert(offsetof(DBBINDING, pObject) == 40);
static_assert(offsetof(DBBINDING, pBindExt) == 48);
static_assert(offsetof(DBBINDING, dwPart) == 56);
static_assert(offsetof(DBBINDING, dwMemOwner) == 60);
static_assert(offsetof(DBBINDING, eParamIO) == 64);
static_assert(offsetof(DBBINDING, cbMaxLen) == 72);
static_assert(offsetof(DBBINDING, dwFlags) == 80);
static_assert(offsetof(DBBINDING, wType) == 84);
static_assert(offsetof(DBBINDING, bPrecision) == 86);
static_assert(offsetof(DBBINDING, bScale) == 87);

// Hands out rows as counted handles. A consumer fetches handles, reads through them with an
// accessor and then releases them. The order of the virtual methods is the vtable order, so it
// must not change.
struct IRowset : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0C733A7C, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
    // The two output arrays, when given, need room for cRows entries and are parallel to rghRows.
    virtual HRESULT AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                               DBROWSTATUS rgRowStatus[]) = 0;
    // Writes at the offsets of the accessor's bindings, so pData must point to a buffer laid out
    // as those bindings describe.
    virtual HRESULT GetData(HROW hRow, HACCESSOR hAccessor, void* pData) = 0;
    // With *prghRows null the handle array is allocated with CoTaskMemAlloc;
    // otherwise it must have room for cRows handles.
    virtual HRESULT GetNextRows(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows,
                                DBCOUNTITEM* pcRowsObtained, HROW** prghRows) = 0;
    virtual HRESULT ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS rgRowOptions[],
                                DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[]) = 0;
    // Moves the next fetch back to the first row.
    virtual HRESULT RestartPosition(HCHAPTER hReserved) = 0;
};

// Keeps sets of bindings under counted handles, so that their checks are done once and not at each
// GetData. A rowset answers this interface next to IRowset, and its handles mean something only to
// that rowset.
struct IAccessor : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0C733A8C, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
    virtual HRESULT AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) = 0;
    // cbRowSize is the size of the consumer's row buffer, against which the offsets are checked; 0
    // leaves them unchecked. rgStatus may be null, otherwise it needs cBindings entries.
    virtual HRESULT CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                   const DBBINDING rgBindings[], DBLENGTH cbRowSize, HACCESSOR* phAccessor,
                                   DBBINDSTATUS rgStatus[]) = 0;
    virtual HRESULT GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                                DBBINDING** prgBindings) = 0;
    virtual HRESULT ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) = 0;
};

// The entry point of an enumerator. The result is typed IUnknown but holds the interface named by
// riid, so the caller casts it to that one.
struct ISourcesRowset : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0C733A1E, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
    virtual HRESULT GetSourcesRowset(IUnknown* pUnkOuter, REFIID riid, ULONG cPropertySets,
                                     DBPROPSET rgProperties[], IUnknown** ppSourcesRowset) = 0;
};

struct IBindCtx : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};

// Only what binding needs: the object it names and its display name.
struct IMoniker : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // pmkToLeft is the part before this one in a composite moniker, null when the moniker stands
    // alone. The result carries a reference that the caller releases.
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvResult) = 0;
    // Allocated with CoTaskMemAlloc.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
};

struct IParseDisplayName : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x0000011A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // pchEaten receives how many characters of the name were understood, and the moniker in
    // ppmkOut belongs to the caller.
    virtual HRESULT ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                     IMoniker** ppmkOut) = 0;
};

// Aliases under the customary names. Taking them from interfaceId keeps each id written once, and
// inline lets many source files share one definition.
inline constexpr IID IID_IRowset = IRowset::interfaceId;
inline constexpr IID IID_IAccessor = IAccessor::interfaceId;
inline constexpr IID IID_ISourcesRowset = ISourcesRowset::interfaceId;
inline constexpr IID IID_IBindCtx = IBindCtx::interfaceId;
inline constexpr IID IID_IMoniker = IMoniker::interfaceId;
inline constexpr IID IID_IParseDisplayName = IParseDisplayName::interfaceId;

// The root enumerator: ISourcesRowset (one row per registered provider and
// per registered enumerator) and IParseDisplayName (an enumerator's parse name).
inline constexpr CLSID CLSID_OLEDB_ENUMERATOR{0xC8B522D0, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// The ODBC provider's enumerator: one row per ODBC data source.
inline constexpr CLSID CLSID_MSDASQL_ENUMERATOR{0xC8B522CD, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// A bind context holds nothing here; reserved must be 0.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);
// The object the moniker names, asked for riid; grfOpt must be 0.
HRESULT BindMoniker(IMoniker* pmk, DWORD grfOpt, REFIID riid, void** ppvResult);

namespace oledb {

// An enumerator the root enumerator lists (SOURCES_TYPE 2). Its class must be
// registered with RegisterComClass and answer ISourcesRowset; its parse name
// is the braced class id.
struct EnumeratorInfo {
    // The key of the registry, compared without regard to case.
    std::u16string name;  // u"MSDASQL Enumerator"
    std::u16string description;
    CLSID clsid;
};

// A later registration of a name replaces the earlier one (names ignore case).
void RegisterEnumerator(EnumeratorInfo info);
// True when an entry was removed, false when the name was not registered.
bool UnregisterEnumerator(std::u16string_view name);

}  // namespace oledb
