// The flat field list of a rowset whose chapter columns lead to child rowsets,
// the lookup of a field path through those children, the child rowsets that a
// report's fields need, and the exports that hand fields and chapter columns
// to the host.
#include <new>
#include <string_view>
#include <vector>

#include "ado/adocommon.h"
#include "ado/adoconvert.h"
#include "ado/query/rowseth.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SWCharString;

namespace {

// What is left of `path` inside the child rowset of `chapter`: true when the
// path is the chapter name itself (nothing left) or begins with the name and
// the separator. Chapter names compare ignoring case, as Fields.Item
// compares field names.
bool SplitAtChapter(const SWCharString& path, const SWCharString& chapter, SWCharString& rest)
{
    // An empty name is refused because it would match the start of every path. The length test
    // keeps the later getAt inside the path.
    if (chapter.isEmpty() || path.getNChars() < chapter.getNChars()) return false;
    if (!TamLib500::EqualsNoCase(std::u16string_view(path.str()).substr(0, chapter.getNChars()), chapter.str()))
        return false;
    if (path.getNChars() == chapter.getNChars()) {
        rest.empty();
        return true;
    }
    // The match must end at a separator. With the chapter "Orders", the path "Orders-Qty" has '-'
    // at index 6 and leaves "Qty", while "OrdersOld" has 'O' there and is no match.
    if (path.getAt(chapter.getNChars()) != FIELD_PATH_SEPARATOR) return false;
    rest = path.right(chapter.getNChars() + 1);
    return true;
}

// The longest of the chapter names that the path runs through: a chapter
// name may itself hold the separator, so the first one in the path is not
// necessarily where the name ends.
const SWCharString* LongestChapterOf(const SWCharString& path, const std::list<SWCharString>& chapters,
                                     SWCharString& rest)
{
    // The result points into `chapters`, so it is valid only as long as that list and its element
    // live.
    const SWCharString* best = nullptr;
    SWCharString candidateRest;
    for (const SWCharString& chapter : chapters) {
        // With the chapters "A" and "A-B", the path "A-B-C" matches both; "A-B" wins and leaves
        // "C". The strict comparison keeps the first of several matching names of equal length,
        // and a shorter name is not even split.
        if ((!best || chapter.getNChars() > best->getNChars()) && SplitAtChapter(path, chapter, candidateRest)) {
            best = &chapter;
            rest = candidateRest;
        }
    }
    return best;
}

// _bstr_t converts to narrow and to wide text alike, so the cast picks the wide one.
SWCharString FieldName(Field* field) { return SWCharString(static_cast<const WCHAR*>(field->GetName())); }

}  // namespace

void AppendMappedField(DbFieldEntryList& fields, SWCharString name, DataTypeEnum type, ADO_LONGPTR definedSize,
                       int32_t recordsetIndex)
{
    DbFieldEntry entry;
    entry.recordsetIndex = recordsetIndex;
    int32_t byteSize = 0;
    // An ADO type that has no value type drops out before anything is appended. The entries after
    // it still carry their own ADO index: of fields 0, 1 and 2 with 1 unmapped, the list holds two
    // entries with recordsetIndex 0 and 2. Position in the list and recordsetIndex are therefore
    // not interchangeable.
    if (!AdoTypeToDbValueType(static_cast<uint32_t>(type), static_cast<uint32_t>(definedSize), false,
                              entry.valueType, byteSize, entry.flags))
        return;
    entry.name = std::move(name);
    entry.byteSize = static_cast<uint32_t>(byteSize);
    fields.push_back(std::move(entry));
}

void ForEachField(Fields* fields, const char* missingText, const std::function<void(Field*, int32_t)>& visit)
{
    // The count is read once, so `visit` must not add fields to the collection or remove them.
    const int32_t count = fields->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        FieldPtr field = fields->GetItem(_variant_t(i));
        if (field)
            visit(field, i);
        else
            DB_ASSERT_FAILED(missingText);
    }
}

void ForEachField(Fields* fields, const char* missingText, const std::function<void(Field*)>& visit)
{
    // The lambda takes two arguments and so fits only the overload with the index; the call cannot
    // come back to this function.
    ForEachField(fields, missingText, [&visit](Field* field, int32_t) { visit(field); });
}

// Works depth first. Each level puts its own chapter name in front of what the level below
// returned, so a field "Qty" comes back as "Items-Qty" from the middle rowset and as
// "Orders-Items-Qty" from the outer one. The chapter column itself gets no entry. On failure
// `fields` keeps the entries appended up to then.
uint32_t DbOpenRowsetHandle::buildFieldList(DbFieldEntryList& fields, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        FieldsPtr adoFields = adoRecordset->GetFields();
        if (!adoFields) return DbErr_NoError;
        uint32_t status = DbErr_NoError;
        ForEachField(adoFields, "false", [&](Field* field, int32_t index) {
            // ForEachField cannot be stopped early. After a failure the remaining visits return
            // here, which keeps the first failure's status from being overwritten.
            if (status != DbErr_NoError) return;
            const SWCharString name = FieldName(field);
            const DataTypeEnum type = field->GetType();
            const ADO_LONGPTR definedSize = field->GetDefinedSize();
            if (type != adChapter) {
                AppendMappedField(fields, name, type, definedSize, index);
                return;
            }
            // This child lives only for the visit and never enters `children`, so listing the
            // fields opens nothing that later lookups would see. It takes the locale along because
            // failures inside it are reported through its own handle.
            DbOpenRowsetHandle child;
            child.locale = locale;
            // The child's columns are known only from an opened child, and opening needs a current
            // parent record. A parent without records therefore ends the whole list with
            // DbErr_ChildFieldUnreachable.
            status = openChildRowset(name, child, ppErrorInfo);
            DbFieldEntryList childFields;
            if (status == DbErr_NoError) status = child.buildFieldList(childFields, ppErrorInfo);
            if (status != DbErr_NoError) return;
            for (DbFieldEntry& entry : childFields) {
                entry.name = name + FIELD_PATH_SEPARATOR + entry.name;
                // The index was counted in the child's Fields; kept, it would pick an unrelated
                // column of this rowset.
                entry.recordsetIndex = -1;
                fields.push_back(std::move(entry));
            }
        });
        return status;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

// Looks only at the column types and opens no child, so it also works on a rowset without records.
// Names are appended to what the list already holds.
uint32_t DbOpenRowsetHandle::listChapterColumns(std::list<SWCharString>& names, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        FieldsPtr adoFields = adoRecordset->GetFields();
        if (!adoFields) return DbErr_NoError;
        ForEachField(adoFields, "false", [&](Field* field) {
            if (field->GetType() == adChapter) names.push_back(FieldName(field));
        });
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return DbErr_NoError;
}

// The value of a chapter column is itself a recordset, holding the rows that belong to the
// parent's current record. `target` must come in without a recordset, because the final status is
// read from whether it has one.
uint32_t DbOpenRowsetHandle::openChildRowset(const WCHAR* chapterColumn, DbOpenRowsetHandle& target,
                                             DbErrorInfo** ppErrorInfo)
{
    if (!chapterColumn || !*chapterColumn) return DbErr_GeneralFailure;
    try {
        // Without a recordset the smart pointer raises E_POINTER.
        FieldsPtr adoFields = adoRecordset->GetFields();
        if (!adoFields) return DbErr_GeneralFailure;
        FieldPtr field = adoFields->GetItem(_variant_t(chapterColumn));
        if (!field) return DbErr_FieldNotFound;
        if (field->GetType() != adChapter) return DbErr_GeneralFailure;
        // BOF and EOF together mean that there are no records, hence no chapter value to read. The
        // flag stays on this handle so that findField can later tell an unreachable child field
        // from an unknown one.
        if (adoRecordset->GetBOF() && adoRecordset->GetEOF()) {
            noParentRecord = 1;
            return DbErr_ChildFieldUnreachable;
        }
        const _variant_t value = field->GetValue();
        if ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal) {
            _Recordset* recordset = nullptr;
            // QueryInterface hands over a reference of its own. The `false` makes the smart
            // pointer take that reference without adding another, which would never be released.
            if (SUCCEEDED(value.punkVal->QueryInterface(_Recordset::interfaceId, reinterpret_cast<void**>(&recordset))))
                target.adoRecordset = _RecordsetPtr(recordset, false);
        }
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_RowsetFailed, ppErrorInfo);
    }
    // A chapter value that is null or no recordset raises no ADO error and ends up here as
    // unreachable.
    return target.adoRecordset ? DbErr_NoError : DbErr_ChildFieldUnreachable;
}

// `index` may be a name or an ordinal, as Fields.Item takes both. `field` is written only when one
// was found, and ADO failures raised by the lookup go through reportAdoError.
uint32_t DbOpenRowsetHandle::findDirectField(const _variant_t& index, FieldPtr& field, bool markInUse,
                                             DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        FieldsPtr adoFields = adoRecordset->GetFields();
        if (!adoFields) return DbErr_FieldNotFound;
        FieldPtr found = adoFields->GetItem(index);
        if (!found) return DbErr_FieldNotFound;
        field = found;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    // Only a successful lookup marks the rowset. The mark is what keeps a child from being removed
    // by pruneUnusedChildren.
    if (markInUse) inUse = 1;
    return DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::findField(const _variant_t& index, FieldPtr& field, bool searchChildren, bool markInUse,
                                       DbErrorInfo** ppErrorInfo)
{
    // The rowset's own fields come first, so a column whose name contains the separator is found
    // before the name is tried as a path.
    const uint32_t status = findDirectField(index, field, markInUse, ppErrorInfo);
    if (!searchChildren || status == DbErr_NoError) return status;
    // Only text can be a path; for an ordinal the direct lookup's status is final.
    if (index.vt != VT_BSTR) return status;

    const SWCharString path(index.bstrVal);
    DbOpenRowsetHandle* owner = nullptr;
    SWCharString rest;
    SWCharString candidateRest;
    for (DbOpenRowsetHandle* child : children) {
        if (!child) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
        // The same rule as in LongestChapterOf, applied to the children already opened: the
        // longest matching chapter name wins, whatever the order of the list.
        if ((!owner || child->chapterName.getNChars() > owner->chapterName.getNChars()) &&
            SplitAtChapter(path, child->chapterName, candidateRest)) {
            owner = child;
            rest = candidateRest;
        }
    }
    // Each level strips one chapter: "Orders-Items-Qty" asks the child "Orders" for "Items-Qty",
    // which asks its own child "Items" for "Qty". Only the rowset that holds the field gets
    // marked; isInUse finds the mark from the levels above.
    if (owner) return owner->findField(_variant_t(rest.c_str()), field, true, markInUse, ppErrorInfo);
    return noParentRecord ? DbErr_ChildFieldUnreachable : DbErr_FieldNotFound;
}

// Runs in two passes: first a child is opened for each chapter that the names need and that has
// none yet, then every child binds the rest of its paths in the same way. Children from an earlier
// call are reused.
uint32_t DbOpenRowsetHandle::bindRequiredFields(const std::list<SWCharString>& names, DbErrorInfo** ppErrorInfo)
{
    std::list<SWCharString> chapters;
    uint32_t status = listChapterColumns(chapters, ppErrorInfo);
    if (status != DbErr_NoError) return status;
    // Without chapter columns there is nothing to open, and the names are not checked: an unknown
    // one still gives DbErr_NoError here.
    if (chapters.empty()) return DbErr_NoError;

    // The names that belong to a child rowset: the chapter column and the
    // path inside it.
    std::vector<std::pair<SWCharString, SWCharString>> childPaths;
    for (const SWCharString& name : names) {
        FieldPtr field;
        // A name that is a column of this rowset needs no child. Binding does not count as use, so
        // nothing is marked.
        if (findDirectField(_variant_t(name.c_str()), field, false, ppErrorInfo) == DbErr_NoError) continue;
        SWCharString rest;
        const SWCharString* chapter = LongestChapterOf(name, chapters, rest);
        if (!chapter) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_FieldNotFound;
        }
        // Recorded even when the child is already open, since the second pass hands the rest of
        // the path to it. "Orders-Qty" and "Orders-Date" give two pairs but one child.
        childPaths.emplace_back(*chapter, rest);
        bool opened = false;
        for (const DbOpenRowsetHandle* child : children) {
            if (!child) {
                DB_ASSERT_FAILED("FALSE");
                return DbErr_GeneralFailure;
            }
            if (child->chapterName == *chapter) opened = true;
        }
        if (opened) continue;
        auto* child = new (std::nothrow) DbOpenRowsetHandle;
        if (!child) return DbErr_OutOfMemory;
        child->locale = locale;
        status = openChildRowset(*chapter, *child, ppErrorInfo);
        // The new child is not in the list yet, so it has to be deleted here. Children added
        // before it stay and belong to this handle.
        if (status != DbErr_NoError) {
            delete child;
            return status;
        }
        // findField and the second pass below recognize a child by this name, so it must be set
        // before the child is used.
        child->chapterName = *chapter;
        children.push_back(child);
    }

    bool unreachable = false;
    for (DbOpenRowsetHandle* child : children) {
        if (!child) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
        std::list<SWCharString> childNames;
        for (const auto& [chapter, rest] : childPaths) {
            if (chapter == child->chapterName) childNames.push_back(rest);
        }
        // A child that no name refers to gets an empty list and opens nothing further.
        status = child->bindRequiredFields(childNames, ppErrorInfo);
        // An unreachable grandchild does not keep the siblings from being bound; it is remembered
        // and reported once all children have had their turn.
        if (status == DbErr_ChildFieldUnreachable)
            unreachable = true;
        else if (status != DbErr_NoError)
            return status;
    }
    // The list may have grown, so the position starts over at the first child; with no children
    // this equals end().
    currentChild = children.begin();
    return unreachable ? DbErr_ChildFieldUnreachable : DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::bindFieldByName(const SWCharString& name, DbErrorInfo** ppErrorInfo)
{
    // Opens only what the one name still needs, but also sets currentChild back to the first
    // child.
    return bindRequiredFields({name}, ppErrorInfo);
}

uint32_t HandOutFieldInfos(const DbFieldEntryList& entries, uint32_t* count, DbFieldInfo*** fields)
{
    if (entries.empty()) return DbErr_NoError;
    // The trailing parentheses set every slot to null, so slots not reached when memory runs out
    // do not hold garbage.
    auto* array = new (std::nothrow) DbFieldInfo*[entries.size()]();
    if (!array) return DbErr_OutOfMemory;
    // The array goes out before it is filled: whatever is made in it
    // reaches DbFreeFieldList, also when memory runs out half way.
    *count = static_cast<uint32_t>(entries.size());
    *fields = array;
    size_t i = 0;
    for (const DbFieldEntry& entry : entries) {
        auto* info = new (std::nothrow) DbFieldInfo;
        if (!info) return DbErr_OutOfMemory;
        // Stored before its texts are made, so that a record with a failed copy is still reachable
        // through the array.
        array[i++] = info;
        info->fieldKind = DbFieldKind_Column;
        info->name = duplicateWideString(entry.name.c_str());
        info->description = duplicateWideString(entry.description.c_str());
        if (!info->name || !info->description) return DbErr_OutOfMemory;
        info->valueType = entry.valueType;
        info->nBytesInField = entry.byteSize;
        info->flags = entry.flags;
        info->word4 = entry.fourthWord;
    }
    return DbErr_NoError;
}

// ---- Exports

VXDB_EXPORT uint32_t DbFetchRowsetFields(DbRowsetHandle* rowset, uint32_t* count, DbFieldInfo*** fields,
                                         DbErrorInfo** error)
{
    // The out arguments are cleared before they are checked, so a refused call leaves no stale
    // count or pointer behind.
    if (count) *count = 0;
    if (fields) *fields = nullptr;
    if (!rowset || !count || !fields) return DbErr_InvalidArgument;
    try {
        DbFieldEntryList entries;
        const uint32_t status = rowset->buildFieldList(entries, error);
        if (status != DbErr_NoError) return status;
        return HandOutFieldInfos(entries, count, fields);
    } catch (const std::bad_alloc&) {
        // Building the list allocates and can throw; no exception may pass the export boundary to
        // the host.
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeFieldList(uint32_t count, DbFieldInfo** fields)
{
    // Takes the count and array as DbFetchRowsetFields set them, also after it returned
    // DbErr_OutOfMemory.
    FreeFieldInfoItems(count, fields);
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbGetChildRowsetInfo(DbRowsetHandle* rowset, uint32_t* count, DbChildRowsetInfo*** infos,
                                          DbErrorInfo** error)
{
    if (count) *count = 0;
    if (infos) *infos = nullptr;
    if (!rowset || !count || !infos) return DbErr_InvalidArgument;
    // Declared outside the try block so that the handlers can free a half-built result. Unlike
    // DbFetchRowsetFields, this export sets the out arguments only when everything was made; after
    // a failure the host holds zero and null.
    DbChildRowsetInfo** array = nullptr;
    uint32_t made = 0;
    try {
        std::list<SWCharString> chapters;
        const uint32_t status = rowset->listChapterColumns(chapters, error);
        if (status != DbErr_NoError) return status;
        if (chapters.empty()) return DbErr_NoError;
        array = new (std::nothrow) DbChildRowsetInfo*[chapters.size()]();
        if (!array) return DbErr_OutOfMemory;
        for (const SWCharString& chapter : chapters) {
            auto* info = new (std::nothrow) DbChildRowsetInfo;
            // Thrown rather than returned, so that all failures inside the loop share the cleanup
            // below.
            if (!info) throw std::bad_alloc();
            // Counted as soon as it is stored, so the cleanup covers a record whose table or names
            // are still missing.
            array[made++] = info;
            info->table = new (std::nothrow) DbChildTableInfo;
            if (!info->table || !info->table->qualifiers) throw std::bad_alloc();
            info->table->name = duplicateWideString(chapter.c_str());
            info->name1 = duplicateWideString(chapter.c_str());
            info->name2 = duplicateWideString(chapter.c_str());
            if (!info->table->name || !info->name1 || !info->name2) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        FreeChildRowsetInfoItems(made, array);
        return DbErr_OutOfMemory;
    } catch (...) {
        FreeChildRowsetInfoItems(made, array);
        return DbErr_GeneralFailure;
    }
    *count = made;
    *infos = array;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeChildRowsetInfoList(DbChildRowsetInfo** infos, uint32_t count)
{
    // The exported arguments run the other way round from DbFreeFieldList: here the array comes
    // first.
    FreeChildRowsetInfoItems(count, infos);
    return DbErr_NoError;
}
