#include "vxdb_shared/dbvalue.h"

#include <cstring>
#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbtypes.h"
#include "vxdb_shared/dbrecords.h"

namespace {

constexpr uint32_t VALUE_SIZE = sizeof(DbValue);

// A range end must not be a range or list itself. A null end, left by a failed allocation, fails
// the test too.
bool IsSimpleEnd(const DbValue* value)
{
    return value != nullptr && !value->hasRangeValue() && !value->hasMultipleValues();
}

// A deep copy of a range end; an empty value of the type when there is none.
DbValue* CopyRangeEnd(uint32_t valueType, const DbValue* end)
{
    return end ? new (std::nothrow) DbValue(*end) : new (std::nothrow) DbValue(valueType);
}

}  // namespace

DbValue::DbValue(uint32_t type)
    : size(VALUE_SIZE), valueKind(DbValueKind_Empty), valueType(type), reserved_(0), payload(nullptr)
{
}

DbValue::DbValue(uint32_t type, void* data, uint16_t copy) : DbValue(type)
{
    setValue(type, data, copy);
}

DbValue::DbValue(const DbValue& other) : DbValue(unknownValue)
{
    copyFrom(&other);
}

DbValue::~DbValue()
{
    clear();
}

// Frees the payload according to its kind and leaves an empty value. valueType is kept, and
// callers change it only after clearing, because FreeValueData needs the old one.
void DbValue::clear()
{
    switch (valueKind) {
    case DbValueKind_Empty:
        // A host may hand in an empty value that still holds data: free it as
        // the value's data rather than leak it.
        if (payload) {
            DB_ASSERT_FAILED("value == NULL");
            FreeValueData(payload, valueType);
        }
        break;
    case DbValueKind_Single:
        FreeValueData(payload, valueType);
        break;
    case DbValueKind_Range:
        delete static_cast<DbRange*>(payload);
        break;
    case DbValueKind_List:
        delete static_cast<DbValueList*>(payload);
        break;
    case DbValueKind_FieldReference:
        delete static_cast<DbFieldInfo*>(payload);
        break;
    case DbValueKind_ParameterReference:
        delete static_cast<DbParameterInfo*>(payload);
        break;
    default:
        // What a foreign kind holds is unknown: it cannot be freed safely.
        DB_ASSERT_FAILED("FALSE");
        break;
    }
    valueKind = DbValueKind_Empty;
    payload = nullptr;
}

// With copy set the caller keeps its data; otherwise the value takes ownership, and the data must
// be allocated the way FreeValueData expects. Null data or a failed copy leaves an empty value
// that still carries the new type.
void DbValue::setValue(uint32_t type, void* data, uint16_t copy)
{
    // Duplicate before clearing: the data may be this value's own payload.
    void* fresh = copy ? DuplicateValueData(data, type) : data;
    if (fresh && fresh == payload) payload = nullptr;  // taken over, not freed
    clear();
    valueType = type;
    payload = fresh;
    valueKind = payload ? DbValueKind_Single : DbValueKind_Empty;
}

namespace {

// Copies what `other` holds into `target`, which is empty and of other's type.
uint32_t CopyInto(DbValue& target, const DbValue* other)
{
    if (other->valueKind > DbValueKind_ParameterReference) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    // Each payload is attached together with its kind, so that a copy that
    // runs out of memory half-way is freed as what it holds.
    switch (other->valueKind) {
    case DbValueKind_Empty:
        return 0;
    case DbValueKind_Single:
        // A foreign type has no data that could be copied: the copy holds
        // none, which is no shortage of memory.
        if (other->payload && !IsForeignValue(target.valueType)) {
            target.payload = DuplicateValueData(other->payload, target.valueType);
            if (!target.payload) return 10;
        }
        break;
    case DbValueKind_Range:
        if (const auto* range = static_cast<const DbRange*>(other->payload)) {
            auto* copy = new (std::nothrow) DbRange(target.valueType, range->startValue, range->includeStart,
                                                    range->endValue, range->includeEnd);
            if (!copy) return 10;
            target.valueKind = DbValueKind_Range;
            target.payload = copy;
            if (!copy->startValue || !copy->endValue) return 10;
        }
        break;
    case DbValueKind_List:
        if (const auto* list = static_cast<const DbValueList*>(other->payload)) {
            auto* copy = new (std::nothrow) DbValueList;
            if (!copy) return 10;
            target.valueKind = DbValueKind_List;
            target.payload = copy;
            if (!copy->allocateValues(list->count)) return 10;
            for (uint32_t i = 0; i < list->count; ++i) {
                const DbValue* entry = list->values ? list->values[i] : nullptr;
                copy->values[i] = entry ? new (std::nothrow) DbValue(*entry) : new (std::nothrow) DbValue();
                if (!copy->values[i]) return 10;
            }
        }
        break;
    case DbValueKind_FieldReference:
        if (const auto* field = static_cast<const DbFieldInfo*>(other->payload)) {
            target.payload = new (std::nothrow) DbFieldInfo(field);
            if (!target.payload) return 10;
        }
        break;
    case DbValueKind_ParameterReference:
        if (const auto* parameter = static_cast<const DbParameterInfo*>(other->payload)) {
            target.payload = new (std::nothrow) DbParameterInfo(parameter);
            if (!target.payload) return 10;
        }
        break;
    }
    target.valueKind = other->valueKind;
    return 0;
}

}  // namespace

uint32_t DbValue::copyFrom(const DbValue* other)
{
    if (!other) {
        clear();
        return 0;
    }
    // Copy before clearing: `other` may be this value or lie inside its payload.
    DbValue copy(other->valueType);
    // A failure does not stop the transfer: whatever was attached so far replaces the old content,
    // and the status tells the caller that it is incomplete.
    const uint32_t status = CopyInto(copy, other);
    clear();
    valueType = copy.valueType;
    valueKind = copy.valueKind;
    payload = copy.payload;
    // The payload now belongs to this value; without the reset the local copy's destructor would
    // free it as well.
    copy.valueKind = DbValueKind_Empty;
    copy.payload = nullptr;
    return status;
}

uint8_t DbValue::getBooleanValue(uint8_t defaultValue) const
{
    if (valueKind != DbValueKind_Single || !payload) return defaultValue;
    // A stored boolean is read as two bytes, and anything but 0 counts as true: 0xFFFF gives 1.
    // Other types go through convertValue, and a failed conversion gives the default.
    uint16_t word = 0;
    if (valueType == booleanValue) {
        std::memcpy(&word, payload, sizeof word);
    } else if (convertValue(payload, valueType, 0, &word, booleanValue, sizeof word) != 0) {
        return defaultValue;
    }
    return word != 0 ? 1 : 0;
}

TamLib500::SWCharString DbValue::getStringValue() const
{
    if (valueKind != DbValueKind_Single || !payload) return {};
    if (valueType == stringValue) return TamLib500::SWCharString(static_cast<const WCHAR*>(payload));
    void* text = nullptr;
    if (convertValueAlloc(payload, valueType, 0, &text, stringValue) != 0) {
        FreeValueData(text, stringValue);
        return {};
    }
    TamLib500::SWCharString result(static_cast<const WCHAR*>(text));
    FreeValueData(text, stringValue);
    return result;
}

// Both ends are deep copies, so the caller keeps its own. A null end turns into an empty value of
// the type, so startValue and endValue are null only when memory ran out.
DbRange::DbRange(uint32_t valueType, const DbValue* start, uint16_t includeStartFlag, const DbValue* end,
                 uint16_t includeEndFlag)
    : size(sizeof(DbRange)),
      reserved0_(0),
      startValue(CopyRangeEnd(valueType, start)),
      includeStart(includeStartFlag),
      reserved1_{},
      endValue(CopyRangeEnd(valueType, end)),
      includeEnd(includeEndFlag),
      reserved2_{}
{
    DB_ASSERT(IsSimpleEnd(startValue),
              "startValue != NULL && !startValue->hasRangeValue () && !startValue->hasMultipleValues ()");
    DB_ASSERT(IsSimpleEnd(endValue),
              "endValue != NULL && !endValue->hasRangeValue () && !endValue->hasMultipleValues ()");
}

DbRange::~DbRange()
{
    delete startValue;
    delete endValue;
}

DbValueList::DbValueList() : size(sizeof(DbValueList)), count(0), values(nullptr) {}

// Drops the current entries before making room for new ones. The slots start as null, so a partly
// filled list can still be destroyed, and count is raised only once the array exists. A count of 0
// just frees, which the destructor uses.
bool DbValueList::allocateValues(uint32_t newCount)
{
    for (uint32_t i = 0; values && i < count; ++i) delete values[i];
    delete[] values;
    values = nullptr;
    count = 0;
    if (newCount == 0) return true;
    values = new (std::nothrow) DbValue*[newCount]();
    if (!values) return false;
    count = newCount;
    return true;
}

DbValueList::~DbValueList()
{
    allocateValues(0);
}
