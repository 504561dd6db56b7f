// The user-defined-type metadata component: describes a column's
// user-defined type from a description file that an administrator installs,
// never by loading or running code that the database names. One interface
// serves the component, an opened type and each member.
//
// The files lie in the folder named by the setting "UDTDescriptionFolder"
// under the product's "Database\ado" key (user, then machine); the file of a
// type is its assembly-qualified name followed by ".udt". The README gives
// the format; in short, one member a line, "member NAME ADOTYPE SIZE", a
// trailing "{" opening its nested members up to a line "}", "#" comments.
#pragma once

#include "com/comtypes.h"
#include "com/hresult.h"

struct IUdtMetadata : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x3C1E7B52, 0x9A04, 0x4D6E, {0x8F, 0x21, 0x5B, 0xA7, 0x30, 0xC4, 0x19, 0xE2}};

    // On the component: the type's description. S_OK with a null type when no
    // description is installed for the name; a failing HRESULT (with an error
    // object) for a description that cannot be read or is malformed.
    virtual HRESULT OpenType(BSTR columnName, BSTR typeName, uint32_t maxLength, BSTR assemblyQualifiedName,
                             IUdtMetadata** type) = 0;
    // On a type or member: its members.
    virtual HRESULT GetMemberCount(int32_t* count) = 0;
    // E_INVALIDARG outside 0 to count - 1.
    virtual HRESULT GetMember(int32_t index, IUdtMetadata** member) = 0;
    // A new BSTR that the caller frees.
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT Reserved() = 0;  // E_NOTIMPL
    // An ADO DataTypeEnum value.
    virtual HRESULT GetAdoType(uint32_t* adoType) = 0;
    virtual HRESULT GetSize(uint32_t* size) = 0;

protected:
    ~IUdtMetadata() = default;
};

inline constexpr CLSID CLSID_UdtMetadata{0x9E4D2A17, 0x6B3C, 0x4F08, {0xA1, 0x55, 0xC2, 0x7E, 0x93, 0x0B, 0x4D, 0x61}};

namespace udtmeta {

// Bounds of a description: nested members deeper than this, more members
// than MAX_MEMBERS in all or a file larger than MAX_FILE_BYTES are refused.
constexpr int MAX_DEPTH = 64;
constexpr int MAX_MEMBERS = 10000;
constexpr size_t MAX_FILE_BYTES = 1 << 20;

}  // namespace udtmeta
