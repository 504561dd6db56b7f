// Field binding and record reading: the host binds the fields it wants, moves
// through the flat stream of records (a parent record combined with the
// current records of the child rowsets it keeps, or with the child rows of its
// hierarchical record) and reads each bound field's value; bookmarks record a
// position in the whole tree.
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>

#include "ado/query/rowseth.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbrecordcopy.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

using TamLib500::SWCharString;

namespace {

bool IsEmptyRowset(_Recordset* recordset) { return recordset->GetBOF() && recordset->GetEOF(); }

void DeleteHierarchicalChild(DbOpenRowsetHandle& handle)
{
    delete handle.childRowsetOfCurrentRecord;
    handle.childRowsetOfCurrentRecord = nullptr;
}

// The current record's hierarchical child, put at its last row; a child
// without rows is dropped, leaving the stream on the record alone.
uint32_t OpenHierarchicalChildAtLastRow(DbOpenRowsetHandle& handle, DbErrorInfo** ppErrorInfo)
{
    const uint32_t status = handle.openHierarchicalChild(ppErrorInfo);
    if (status != DbErr_NoError || !handle.childRowsetOfCurrentRecord) return status;
    const uint32_t moved = handle.childRowsetOfCurrentRecord->moveLast(ppErrorInfo);
    if (moved != DbErr_NoMoreRecords) return moved;
    DeleteHierarchicalChild(handle);
    return DbErr_NoError;
}

// One step of a rowset whose chapter children are read in line with it: the
// current child steps first; at its end the next (or previous) child takes
// over, and past the last one the rowset itself steps, its children starting
// again from their first rows.
uint32_t StepThroughChildren(DbOpenRowsetHandle& handle, bool forward, DbErrorInfo** ppErrorInfo)
{
    _Recordset* recordset = handle.adoRecordset;
    try {
        if (!handle.children.empty() && handle.currentChild != handle.children.end()) {
            DbOpenRowsetHandle* child = *handle.currentChild;
            if (!child) {
                DB_ASSERT_FAILED("FALSE");
                return DbErr_GeneralFailure;
            }
            const uint32_t moved = forward ? child->moveNext(ppErrorInfo) : child->movePrevious(ppErrorInfo);
            if (moved != DbErr_NoMoreRecords) return DbErr_NoError;
            if (forward) {
                ++handle.currentChild;
                return handle.moveNext(ppErrorInfo);
            }
        }
        if (!forward && !handle.children.empty() && handle.currentChild != handle.children.begin()) {
            --handle.currentChild;
            return handle.movePrevious(ppErrorInfo);
        }
        const auto atEdge = [&] { return forward ? recordset->GetEOF() : recordset->GetBOF(); };
        if (atEdge()) return DbErr_NoMoreRecords;
        if (forward)
            recordset->MoveNext();
        else
            recordset->MovePrevious();
        if (atEdge()) return DbErr_NoMoreRecords;
    } catch (const _com_error& error) {
        return handle.reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return handle.syncChildren(false, ppErrorInfo);
}

// Kind 2 on a field name that this rowset itself holds: the rowset may hold
// several fields of that name, and `occurrence` says which (0 for the first).
// Only the rowset's own fields are counted, with the same comparison as
// Fields.Item; an occurrence past the last one finds nothing.
uint32_t FindDirectOccurrence(DbOpenRowsetHandle& handle, const SWCharString& name, uint32_t occurrence,
                              FieldPtr& found, DbErrorInfo** ppErrorInfo)
{
    FieldsPtr fields = handle.adoRecordset->GetFields();
    if (!fields) return DbErr_FieldNotFound;
    const int32_t count = fields->GetCount();
    uint32_t passed = 0;
    for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
        FieldPtr field;
        const uint32_t status = handle.findField(_variant_t(ordinal), field, true, false, ppErrorInfo);
        if (status == DbErr_ChildFieldUnreachable) continue;
        if (status != DbErr_NoError) return status;
        if (!field || !TamLib500::EqualsNoCase(static_cast<const WCHAR*>(field->GetName()), name)) continue;
        if (passed == occurrence) {
            found = field;
            return DbErr_NoError;
        }
        ++passed;
    }
    return DbErr_FieldNotFound;
}

uint32_t BindByName(DbOpenRowsetHandle& handle, const DbFieldBindingInfo& info, DbFieldBinding& binding,
                    DbErrorInfo** ppErrorInfo)
{
    const SWCharString name(info.fieldName ? info.fieldName : u"");
    if (name.isEmpty()) return DbErr_FieldNotFound;
    if (handle.bindOnDemand) {
        const uint32_t status = handle.bindFieldByName(name, ppErrorInfo);
        if (status != DbErr_NoError && status != DbErr_ChildFieldUnreachable) return status;
    }
    const _variant_t index(name.c_str());
    FieldPtr field;
    // A failed direct lookup leaves its record in the chain even when a
    // child's field is found next.
    if (handle.findField(index, field, false, false, ppErrorInfo) != DbErr_NoError) {
        const uint32_t status = handle.findField(index, field, true, false, ppErrorInfo);
        if (status != DbErr_NoError && status != DbErr_ChildFieldUnreachable) return status;
        binding.field = field;
        binding.name = name;
        return DbErr_NoError;
    }
    FieldPtr wanted;
    const uint32_t status = FindDirectOccurrence(handle, name, info.occurrence, wanted, ppErrorInfo);
    if (status != DbErr_NoError) return status;
    binding.field = wanted;
    return DbErr_NoError;
}

// Kind 1: the ordinal is a position in the field list that the host was
// given, which leaves out columns without a value type and holds the fields
// of child rowsets by their paths; an ordinal that names no entry is 400.
uint32_t BindByListPosition(DbOpenRowsetHandle& handle, const DbFieldBindingInfo& info, DbFieldBinding& binding,
                            DbErrorInfo** ppErrorInfo)
{
    DB_ASSERT(info.fieldOrdinal > 0, "fieldBindingInfo->fieldOrdinal > 0");
    if (info.fieldOrdinal <= 0) return DbErr_FieldNotFound;
    // Built once per recordset, not once per binding: a host binding every
    // field of a wide result would otherwise pay for the list each time.
    uint32_t listed = DbErr_NoError;
    if (!handle.ordinalFieldsOf || handle.ordinalFieldsOf != handle.adoRecordset) {
        DbFieldEntryList entries;
        listed = handle.buildFieldList(entries, ppErrorInfo);
        if (listed != DbErr_NoError && listed != DbErr_ChildFieldUnreachable) return listed;
        handle.ordinalFields.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
        // A list short of an unreachable child's fields is read again next time.
        handle.ordinalFieldsOf = listed == DbErr_NoError ? handle.adoRecordset : _RecordsetPtr();
    }
    const std::vector<DbFieldEntry>& entries = handle.ordinalFields;
    const auto position = static_cast<size_t>(info.fieldOrdinal) - 1;
    if (position >= entries.size()) return listed == DbErr_NoError ? DbErr_FieldNotFound : listed;
    const DbFieldEntry entry = entries[position];
    if (entry.recordsetIndex >= 0) {
        FieldPtr field;
        const uint32_t status = handle.findField(_variant_t(entry.recordsetIndex), field, false, false, ppErrorInfo);
        if (status != DbErr_NoError) return status;
        binding.field = field;
        return DbErr_NoError;
    }
    // A child rowset's field is bound by its path, as a binding by name.
    DbFieldBindingInfo byName;
    byName.kind = DbFieldBindingKind_ByName;
    byName.fieldName = entry.name.c_str();
    return BindByName(handle, byName, binding, ppErrorInfo);
}

uint32_t BindField(DbOpenRowsetHandle& handle, const DbFieldBindingInfo& info, DbFieldBinding& binding,
                   DbErrorInfo** ppErrorInfo)
{
    if (handle.supportsCustomFields() || handle.supportsHierarchicalRecord()) {
        SWCharString name;
        if (info.kind == DbFieldBindingKind_ByOrdinal) {
            DB_ASSERT(info.fieldOrdinal > 0, "fieldBindingInfo->fieldOrdinal > 0");
            if (info.fieldOrdinal > 0) name = handle.getCustomFieldName(static_cast<uint32_t>(info.fieldOrdinal - 1));
        } else if (info.kind == DbFieldBindingKind_ByName) {
            name = info.fieldName ? info.fieldName : u"";
        } else {
            DB_ASSERT_FAILED("false");
            return DbErr_GeneralFailure;
        }
        if (name.isEmpty()) return DbErr_FieldNotFound;
        binding.name = name;
        return DbErr_NoError;
    }
    if (info.kind == DbFieldBindingKind_ByOrdinal) return BindByListPosition(handle, info, binding, ppErrorInfo);
    if (info.kind == DbFieldBindingKind_ByName) return BindByName(handle, info, binding, ppErrorInfo);
    DB_ASSERT_FAILED("false");
    return DbErr_GeneralFailure;
}

}  // namespace

DbBookmarkValue::~DbBookmarkValue()
{
    for (auto& child : children) delete child.second;
}

uint32_t DbOpenRowsetHandle::isAtEnd(bool& atEnd)
{
    atEnd = false;
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        atEnd = adoRecordset->GetEOF() != VARIANT_FALSE;
        if (!atEnd) return DbErr_NoError;
        if (supportsHierarchicalRecord()) {
            if (childRowsetOfCurrentRecord) return childRowsetOfCurrentRecord->isAtEnd(atEnd);
        } else if (!children.empty() && currentChild != children.end()) {
            atEnd = false;
        }
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, nullptr);
    }
}

uint32_t DbOpenRowsetHandle::syncChildren(bool toLast, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    for (DbOpenRowsetHandle* child : children) {
        if (!child) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
        // A child without records stays as it is; the parent goes on.
        if (toLast)
            child->moveLast(ppErrorInfo);
        else
            child->moveFirst(ppErrorInfo);
    }
    currentChild = toLast ? children.end() : children.begin();
    return DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::moveFirst(DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        if (IsEmptyRowset(adoRecordset)) return DbErr_NoMoreRecords;
        adoRecordset->MoveFirst();
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_MoveFirstFailed, ppErrorInfo);
    }
    if (supportsHierarchicalRecord()) {
        DeleteHierarchicalChild(*this);
        return DbErr_NoError;
    }
    return syncChildren(false, ppErrorInfo);
}

uint32_t DbOpenRowsetHandle::moveNext(DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    if (!pruned) pruneUnusedChildren();
    try {
        if (supportsHierarchicalRecord()) {
            if (childRowsetOfCurrentRecord) {
                bool childAtEnd = false;
                const uint32_t status = childRowsetOfCurrentRecord->isAtEnd(childAtEnd);
                if (status != DbErr_NoError) return status;
                if (!childAtEnd) {
                    const uint32_t moved = childRowsetOfCurrentRecord->moveNext(ppErrorInfo);
                    if (moved != DbErr_NoMoreRecords) return moved;
                }
            } else {
                openHierarchicalChild(ppErrorInfo);
                // The stream is now at the current record's first child row.
                if (childRowsetOfCurrentRecord) return DbErr_NoError;
            }
            if (adoRecordset->GetEOF()) {
                DeleteHierarchicalChild(*this);
                return DbErr_NoMoreRecords;
            }
            adoRecordset->MoveNext();
            DeleteHierarchicalChild(*this);
            return adoRecordset->GetEOF() ? DbErr_NoMoreRecords : DbErr_NoError;
        }
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return StepThroughChildren(*this, true, ppErrorInfo);
}

uint32_t DbOpenRowsetHandle::movePrevious(DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        if (supportsHierarchicalRecord()) {
            if (childRowsetOfCurrentRecord) {
                const uint32_t status = childRowsetOfCurrentRecord->movePrevious(ppErrorInfo);
                if (status != DbErr_NoMoreRecords) return status;
                DeleteHierarchicalChild(*this);
            }
            if (adoRecordset->GetBOF()) return DbErr_NoMoreRecords;
            adoRecordset->MovePrevious();
            if (adoRecordset->GetBOF()) return DbErr_NoMoreRecords;
            return OpenHierarchicalChildAtLastRow(*this, ppErrorInfo);
        }
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    return StepThroughChildren(*this, false, ppErrorInfo);
}

uint32_t DbOpenRowsetHandle::moveLast(DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        if (IsEmptyRowset(adoRecordset)) return DbErr_NoMoreRecords;
        adoRecordset->MoveLast();
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    if (!supportsHierarchicalRecord()) return syncChildren(true, ppErrorInfo);
    return OpenHierarchicalChildAtLastRow(*this, ppErrorInfo);
}

uint32_t DbOpenRowsetHandle::getBookmark(DbBookmarkValue& bookmark, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        // A child past its end is part of the position too: an empty bookmark
        // puts it back there.
        if (adoRecordset->GetEOF()) return DbErr_NoMoreRecords;
        bookmark.bookmark = adoRecordset->GetBookmark();
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    bookmark.hasCurrentChild = currentChild != children.end() && *currentChild;
    bookmark.currentChildName = bookmark.hasCurrentChild ? (*currentChild)->chapterName : SWCharString();
    for (DbOpenRowsetHandle* child : children) {
        if (!child) continue;
        std::unique_ptr<DbBookmarkValue> childBookmark(new (std::nothrow) DbBookmarkValue);
        if (!childBookmark) return DbErr_OutOfMemory;
        // A child without a current record has no position of its own to keep.
        child->getBookmark(*childBookmark, ppErrorInfo);
        DbBookmarkValue*& slot = bookmark.children[child->chapterName];
        delete slot;
        slot = childBookmark.release();
    }
    return DbErr_NoError;
}

uint32_t DbOpenRowsetHandle::moveToBookmark(const DbBookmarkValue& bookmark, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        if (bookmark.bookmark.vt != VT_EMPTY) {
            adoRecordset->PutBookmark(bookmark.bookmark);
        } else if (!IsEmptyRowset(adoRecordset)) {
            adoRecordset->MoveLast();
            adoRecordset->MoveNext();
        }
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
    // The hierarchical child belongs to the record that was current before.
    DeleteHierarchicalChild(*this);
    currentChild = children.end();
    for (auto it = children.begin(); it != children.end(); ++it) {
        DbOpenRowsetHandle* child = *it;
        if (!child) continue;
        if (bookmark.hasCurrentChild && currentChild == children.end() &&
            child->chapterName == bookmark.currentChildName)
            currentChild = it;
        const auto found = bookmark.children.find(child->chapterName);
        if (found != bookmark.children.end() && found->second) child->moveToBookmark(*found->second, ppErrorInfo);
    }
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbBindToField(DbRowsetHandle* rowsetHandle, const DbFieldBindingInfo* fieldBindingInfo,
                                   DbFieldBinding** fieldBinding, DbErrorInfo** ppErrorInfo)
{
    if (!fieldBinding) return DbErr_InvalidArgument;
    *fieldBinding = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(fieldBindingInfo).status(ppErrorInfo)) return refused;
    if (!rowsetHandle || !fieldBindingInfo) return DbErr_InvalidArgument;
    try {
        std::unique_ptr<DbFieldBinding> binding(new (std::nothrow) DbFieldBinding);
        if (!binding) return DbErr_OutOfMemory;
        const uint32_t status = BindField(*rowsetHandle, *fieldBindingInfo, *binding, ppErrorInfo);
        if (status != DbErr_NoError) return status;
        binding->rowsetSerial = rowsetHandle->serial;
        *fieldBinding = binding.release();
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return rowsetHandle->reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFreeFieldBinding(DbFieldBinding* fieldBinding)
{
    delete fieldBinding;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbReadRecord(DbRowsetHandle* rowsetHandle, uint32_t mode, const DbBookmarkValue* bookmark,
                                  const DbReadRecordState* readState, DbErrorInfo** ppErrorInfo)
{
    if (const uint32_t refused = HostRecordCheck().record(readState).status(ppErrorInfo)) return refused;
    if (!rowsetHandle || !readState) return DbErr_InvalidArgument;
    try {
        switch (mode) {
        case DbReadMode_First: {
            if (!readState->keepCurrentPosition) {
                const uint32_t status = rowsetHandle->moveFirst(ppErrorInfo);
                if (status != DbErr_NoError) return status;
            } else {
                bool atEnd = false;
                const uint32_t status = rowsetHandle->isAtEnd(atEnd);
                if (status != DbErr_NoError) return status;
                if (atEnd) return DbErr_NoMoreRecords;
            }
            rowsetHandle->clearInUse();
            return DbErr_NoError;
        }
        case DbReadMode_Next:
            return rowsetHandle->moveNext(ppErrorInfo);
        case DbReadMode_Previous:
            return rowsetHandle->movePrevious(ppErrorInfo);
        case DbReadMode_Last:
            return rowsetHandle->moveLast(ppErrorInfo);
        case DbReadMode_Bookmark:
            if (!bookmark) {
                DB_ASSERT_FAILED("bookmark != NULL");
                return DbErr_InvalidArgument;
            }
            return rowsetHandle->moveToBookmark(*bookmark, ppErrorInfo);
        default:
            DB_ASSERT_FAILED("false");
            return DbErr_GeneralFailure;
        }
    } catch (const _com_error& error) {
        return rowsetHandle->reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbReadVariantColumnValue(DbRowsetHandle* rowsetHandle, const DbFieldBinding* fieldBinding,
                                              uint32_t /*reserved1*/, uint32_t /*reserved2*/, VARIANT* vtValue,
                                              DbErrorInfo** ppErrorInfo)
{
    if (!rowsetHandle || !fieldBinding || !vtValue) return DbErr_InvalidArgument;
    DB_ASSERT(vtValue->vt == VT_EMPTY, "vtValue.vt == VT_EMPTY");
    // Another rowset's binding holds a field that is not this rowset's, and
    // its own rowset may be gone: nothing of it is touched.
    if (fieldBinding->rowsetSerial != rowsetHandle->serial) {
        if (ppErrorInfo) {
            DbErrorInfo::freeChain(*ppErrorInfo);
            *ppErrorInfo = new (std::nothrow) DbErrorInfo(DbErr_FieldNotFound,
                                                          u"The field binding was made on another rowset: bind the "
                                                          u"field on the rowset it is read from.");
        }
        return DbErr_FieldNotFound;
    }
    try {
        // The binding keeps its field alive; only a field looked up here needs
        // a reference of its own.
        FieldPtr found;
        Field* field = nullptr;
        if (rowsetHandle->supportsCustomFields() || rowsetHandle->supportsHierarchicalRecord()) {
            const uint32_t status = rowsetHandle->findHierarchicalField(fieldBinding->name, found, ppErrorInfo);
            if (status != DbErr_NoError) return status;
            field = found.GetInterfacePtr();
        } else {
            field = fieldBinding->field.GetInterfacePtr();
            if (!rowsetHandle->pruned && !fieldBinding->name.isEmpty()) {
                // Only marks the child rowset that owns the field as read.
                FieldPtr marked;
                const uint32_t status =
                    rowsetHandle->findField(_variant_t(fieldBinding->name.c_str()), marked, true, true, ppErrorInfo);
                if (status != DbErr_NoError) return status;
            }
        }
        if (!field) return DbErr_GeneralFailure;
        *vtValue = field->GetValue().Detach();
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return rowsetHandle->reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbGetBookmark(DbRowsetHandle* rowsetHandle, DbBookmarkValue** bookmark,
                                   DbErrorInfo** ppErrorInfo)
{
    if (!bookmark) return DbErr_InvalidArgument;
    *bookmark = nullptr;
    if (!rowsetHandle) return DbErr_InvalidArgument;
    try {
        std::unique_ptr<DbBookmarkValue> value(new (std::nothrow) DbBookmarkValue);
        if (!value) return DbErr_OutOfMemory;
        const uint32_t status = rowsetHandle->getBookmark(*value, ppErrorInfo);
        if (status != DbErr_NoError) return status;
        *bookmark = value.release();
        return DbErr_NoError;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbFreeBookmark(DbBookmarkValue* bookmark)
{
    delete bookmark;
    return DbErr_NoError;
}
