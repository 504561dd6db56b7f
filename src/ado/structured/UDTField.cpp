// Columns of a user-defined type: the type's members, read from the UDT
// metadata component into a member tree, become the fields of child tables,
// one table per parent path that members share ("T/Col", "T/Col/Inner" when
// nested members are read).
#include <algorithm>
#include <new>

#include "ado/structured/ObjectField.h"
#include "ado/structured/ObjectFieldCommon.h"
#include "ado/adoconvert.h"
#include "ado/serverh.h"
#include "com/bstr.h"
#include "com/objbase.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "udtmeta/udtmetadata.h"

using TamLib500::SWCharString;

namespace {

// Turns one column of a user-defined type into child table records in three passes: the metadata
// component is read into a member tree, the tree is walked leaf by leaf, and the leaves are
// grouped by parent path and made into tables. expandColumn drives the passes and first copies the
// locale and the nesting setting from the server handle, because the reader takes both from the
// CUDTField it is given. The tree's done marks carry the walk's state from call to call. Field
// records belong to the groups until buildUdtTables moves them into the results.
constexpr uint32_t UDT_MEMBER_FLAG = 0x400;

// Releases the object on every path out of its reader.
struct Released {
    IUnknown* object;
    ~Released()
    {
        // Null is accepted, so the guard can be set up before the pointer has been checked.
        if (object) object->Release();
    }
};

// Takes ownership: the string is freed here and the caller must not use it again. The length comes
// from SysStringLen, not from a terminator, and null gives an empty text.
SWCharString TakeText(BSTR text)
{
    SWCharString result(text, text ? SysStringLen(text) : 0);
    SysFreeString(text);
    return result;
}

// The caller frees the result with SysFreeString; null means that memory ran out.
BSTR NewBstr(const SWCharString& text)
{
    return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.getNChars()));
}

// Deletes the field records the groups still hold. buildUdtTables removes a field from its group
// once a table has it, so calling this afterwards does not touch fields that a table owns.
void FreeGroups(std::list<DbUdtFieldGroup>& groups)
{
    for (DbUdtFieldGroup& group : groups)
        for (DbFieldInfo* field : group.fields) delete field;
    groups.clear();
}

}  // namespace

uint32_t readUdtMembers(CUDTField& field, IUdtMetadata* object, DbUdtMemberNode* node, int depth,
                        DbErrorInfo** ppErrorInfo)
{
    // Has to come before the argument check: the object is released even when node is null.
    Released releasedObject{object};
    if (!object || !node) return DbErr_InvalidArgument;
    int32_t count = 0;
    HRESULT hr = object->GetMemberCount(&count);
    if (FAILED(hr)) return ReportComponentFailure(hr, field.locale, ppErrorInfo);
    // A node without members keeps childCount 0, which makes the walk turn it into a field.
    if (count <= 0) return DbErr_NoError;
    if (count > UDT_MAX_MEMBERS)
        return ReportRefusal(u"The user-defined type has more members than the driver reads.", field.locale,
                             ppErrorInfo);
    // Tested after the empty case, so a plain member at depth 64 is still accepted and only one
    // with members of its own is refused. The root is depth 0, which allows 64 levels of members
    // below the column.
    if (depth >= UDT_MAX_DEPTH)
        return ReportRefusal(u"The members of the user-defined type are nested deeper than the driver reads.",
                             field.locale, ppErrorInfo);
    try {
        // All slots are made at once and the vector does not grow again, so the reference to a
        // child stays valid while the recursion fills it.
        node->children.assign(static_cast<size_t>(count), DbUdtMemberNode{});
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
    node->childCount = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        IUdtMetadata* member = nullptr;
        hr = object->GetMember(i, &member);
        if (FAILED(hr)) {
            if (member) member->Release();
            return ReportComponentFailure(hr, field.locale, ppErrorInfo);
        }
        if (!member) continue;
        DbUdtMemberNode& child = node->children[static_cast<size_t>(i)];
        BSTR name = nullptr;
        hr = member->GetName(&name);
        if (SUCCEEDED(hr)) child.name = TakeText(name);
        // Each call runs only if the one before succeeded, so hr holds the first failure for the
        // report below.
        if (SUCCEEDED(hr)) hr = member->GetAdoType(&child.adoType);
        if (SUCCEEDED(hr)) hr = member->GetSize(&child.size);
        if (FAILED(hr)) {
            member->Release();
            return ReportComponentFailure(hr, field.locale, ppErrorInfo);
        }
        // Without multiLevel a nested member keeps childCount 0 and so becomes a single field of
        // the column's own table.
        if (field.multiLevel) {
            // The reader releases the member.
            const uint32_t status = readUdtMembers(field, member, &child, depth + 1, ppErrorInfo);
            if (status != DbErr_NoError) return status;
        } else {
            member->Release();
        }
    }
    return DbErr_NoError;
}

// For a column Col with members A, B{x}, C, successive calls give A with "Col", x with "Col/B", C
// with "Col", and then an empty path without a field, which ends the caller's loop. The done marks
// are not reset, so a tree can be walked only once.
uint32_t buildUdtFieldPaths(CUDTField& field, DbUdtMemberNode* node, SWCharString& path, DbFieldInfo** fieldInfo)
{
    if (!node) return DbErr_InvalidArgument;
    if (node->done) return DbErr_NoError;
    if (node->childCount > 0) {
        // The root starts the path and gets no leading slash; an inner node adds "/" and its name.
        if (!node->isRoot) path += u"/";
        path += node->name;
        for (DbUdtMemberNode& child : node->children) {
            if (child.done) continue;
            SWCharString childPath;
            // A leaf leaves childPath empty, so the finished path ends with the name of the leaf's
            // parent.
            const uint32_t status = buildUdtFieldPaths(field, &child, childPath, fieldInfo);
            if (status != DbErr_NoError) return status;
            path += childPath;
            break;
        }
        // Children finish in order, so when the last one is done they all are. The node is marked
        // in the same call that hands out its last leaf.
        if (node->children.empty() || node->children.back().done) node->done = 1;
        return DbErr_NoError;
    }
    // Only a leaf gets here. Its record is stored in fieldInfo after the last step that can fail,
    // so on an error the caller has no field to free.
    auto* made = new (std::nothrow) DbFieldInfo;
    if (!made) return DbErr_OutOfMemory;
    made->name = duplicateWideString(node->name);
    uint32_t valueType = 0;
    int32_t byteSize = 0;
    uint32_t flags = 0;
    if (!made->name) {
        delete made;
        return DbErr_OutOfMemory;
    }
    if (!AdoTypeToDbValueType(node->adoType, node->size, false, valueType, byteSize, flags)) {
        delete made;
        return DbErr_ConversionFailed;
    }
    made->valueType = valueType;
    made->nBytesInField = static_cast<uint32_t>(byteSize);
    made->flags = flags | UDT_MEMBER_FLAG;
    node->done = 1;
    *fieldInfo = made;
    return DbErr_NoError;
}

uint32_t buildUdtTables(CUDTField& /*field*/, std::list<DbUdtFieldGroup>& groups, const DbTableInfo* parent,
                        DbChildTableList& results, DbErrorInfo** /*ppErrorInfo*/)
{
    if (!parent) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_GeneralFailure;
    }
    for (DbUdtFieldGroup& group : groups) {
        DbChildTableEntry entry;
        uint32_t status = NewChildTableInfo(*parent, group.path, &entry.table);
        if (status == DbErr_NoError) status = AddBooleanTableProperty(*entry.table, u"UDT Table", true);
        // Without a table record there is nothing to keep. If a record exists but filling it
        // failed, it still goes into results first, so that the caller frees it with the rest of
        // the list.
        if (!entry.table) return status;
        try {
            results.push_back(entry);
        } catch (const std::bad_alloc&) {
            delete entry.table;
            return DbErr_OutOfMemory;
        }
        if (status != DbErr_NoError) return status;
        DbChildTableEntry& kept = results.back();
        while (!group.fields.empty()) {
            DbFieldInfo* fieldInfo = group.fields.front();
            fieldInfo->table = kept.table;
            try {
                // Added to the table's list before it is popped from the group: if the push
                // throws, the group alone still holds the field and FreeGroups deletes it once.
                kept.fields.push_back(fieldInfo);
            } catch (const std::bad_alloc&) {
                return DbErr_OutOfMemory;
            }
            group.fields.pop_front();
        }
    }
    return DbErr_NoError;
}

uint32_t CUDTField::expandColumn(DbServerHandle* server, const DbTableInfo* parent, const DbFieldEntry& column,
                                 DbChildTableList& results, DbErrorInfo** ppErrorInfo)
{
    if (!server) return DbErr_InvalidArgument;
    locale = server->locale;
    multiLevel = server->supportMultiLevelUDT() ? 1 : 0;

    SWCharString typeName;
    SWCharString assemblyQualifiedName;
    uint32_t maxLength = 0;
    uint32_t status =
        server->fetchUdtColumnType(parent, column.name, typeName, assemblyQualifiedName, maxLength, ppErrorInfo);
    if (status != DbErr_NoError) return status;

    IUdtMetadata* component = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_UdtMetadata, nullptr, CLSCTX_ALL, IUdtMetadata::interfaceId,
                                  reinterpret_cast<void**>(&component));
    // A success code without an object would not read as a failure, so E_NOINTERFACE is reported
    // for that case.
    if (FAILED(hr) || !component) return ReportComponentFailure(FAILED(hr) ? hr : E_NOINTERFACE, locale, ppErrorInfo);
    Released releasedComponent{component};

    IUdtMetadata* type = nullptr;
    BSTR columnText = NewBstr(column.name);
    BSTR typeText = NewBstr(typeName);
    BSTR qualifiedText = NewBstr(assemblyQualifiedName);
    // The three allocations are tested together. SysFreeString ignores null, so the calls below
    // are right whichever of them failed.
    hr = columnText && typeText && qualifiedText
             ? component->OpenType(columnText, typeText, maxLength, qualifiedText, &type)
             : E_OUTOFMEMORY;
    SysFreeString(columnText);
    SysFreeString(typeText);
    SysFreeString(qualifiedText);
    if (FAILED(hr)) {
        if (type) type->Release();
        return ReportComponentFailure(hr, locale, ppErrorInfo);
    }
    if (!type) return DbErr_ComponentUnavailable;

    DbUdtMemberNode root;
    root.name = column.name;
    root.isRoot = 1;
    status = readUdtMembers(*this, type, &root, 0, ppErrorInfo);  // releases the type
    if (status != DbErr_NoError) return status;

    // One group per parent path, whatever members come between: A, B{..}, C
    // puts A and C in one table and B's members in another.
    std::list<DbUdtFieldGroup> groups;
    for (;;) {
        SWCharString path;
        DbFieldInfo* fieldInfo = nullptr;
        status = buildUdtFieldPaths(*this, &root, path, &fieldInfo);
        if (status != DbErr_NoError) {
            FreeGroups(groups);
            return status;
        }
        // After the last leaf the root is done and the walk returns neither a path nor a field.
        if (path.isEmpty()) {
            delete fieldInfo;  // a type without members: its root is no field
            break;
        }
        try {
            // Paths are compared without regard to case. New groups go to the end, so the tables
            // come out in the order in which the walk first meets their paths.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const DbUdtFieldGroup& g) {
                return g.path.compareNoCase(path.str()) == 0;
            });
            if (group == groups.end()) group = groups.insert(groups.end(), DbUdtFieldGroup{path, {}});
            if (fieldInfo) group->fields.push_back(fieldInfo);
        } catch (const std::bad_alloc&) {
            // If the insert or the push threw, no group holds this field yet, so it needs its own
            // delete besides FreeGroups.
            delete fieldInfo;
            FreeGroups(groups);
            return DbErr_OutOfMemory;
        }
    }
    status = buildUdtTables(*this, groups, parent, results, ppErrorInfo);
    FreeGroups(groups);  // whatever the tables did not take
    return status;
}
