// The logon dialog as a test host sees it through the two exports: the
// description for some logon properties, requests on a set of values, and
// readers of pages, controls, meta-properties and update entries.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "logon/hostlogon.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace vxtest {

// Reads the property trees that a host gets back and turns them into strings, numbers and lists
// that a test can compare. The readers take a null property, so something absent comes out as a
// marker text, zero, false, null or an empty list. Description and Answer make one call through an
// export when constructed, keep its status and returned tree, and free that tree when destroyed;
// Values builds the collection that an Answer sends. The pointers the readers return lead into
// those trees, so they hold only while the owning object lives.
inline std::u16string TextOf(const DbProperty* property)
{
    return property && property->value ? property->value->getStringValue().str() : u"<none>";
}

inline bool HasValue(const DbProperty* property)
{
    // A single value with a null payload counts as no value, so callers can read the payload
    // without a further check.
    return property && property->value && property->value->hasSingleValue() && property->value->payload;
}

inline uint32_t NumberOf(const DbProperty* property)
{
    uint32_t number = 0;
    // The payload is untyped, so the type is checked before the copy; a value of another type
    // reads as 0, like a missing one.
    if (HasValue(property) && property->value->valueType == int32uValue)
        std::memcpy(&number, property->value->payload, sizeof number);
    return number;
}

inline bool FlagOf(const DbProperty* property) { return property && property->value && property->value->getBooleanValue(0); }

inline std::vector<std::u16string> ListOf(const DbProperty* property)
{
    std::vector<std::u16string> entries;
    // The payload is read as a DbValueList only for a value that holds several, so this check has
    // to come before the cast.
    if (!property || !property->value || !property->value->hasMultipleValues()) return entries;
    const auto* list = static_cast<const DbValueList*>(property->value->payload);
    for (uint32_t i = 0; list && i < list->count; ++i) entries.push_back(list->values[i]->getStringValue().str());
    return entries;
}

inline const DbProperty* Meta(const DbProperty* property, const char16_t* name)
{
    return property && property->subProperties ? property->subProperties->findProperty(name, 1, nullptr) : nullptr;
}

inline std::u16string NameOf(const DbProperty* property)
{
    // A null name gives the marker while an empty name stays empty, which keeps the two apart in a
    // failed comparison.
    return property && property->name ? std::u16string(property->name) : u"<none>";
}

inline std::u16string DisplayNameOf(const DbProperty* property)
{
    return property && property->displayName ? std::u16string(property->displayName) : u"<none>";
}

// The controls of a page, in order.
inline std::vector<const DbProperty*> ControlsOf(const DbProperty* page)
{
    std::vector<const DbProperty*> controls;
    // Controls sit two levels down: the page, its PropInfo_TabProperties entry, then the
    // sub-properties of that entry. A page without the entry has no controls.
    const DbProperty* tab = Meta(page, u"PropInfo_TabProperties");
    for (uint32_t i = 0; tab && tab->subProperties && i < tab->subProperties->count; ++i)
        controls.push_back(tab->subProperties->items[i]);
    return controls;
}

inline std::vector<std::u16string> ControlNames(const DbProperty* page)
{
    std::vector<std::u16string> names;
    for (const DbProperty* control : ControlsOf(page)) names.push_back(NameOf(control));
    return names;
}

inline const DbProperty* ControlOf(const DbProperty* page, const char16_t* name)
{
    // The comparison is exact, case included, and the first match wins.
    for (const DbProperty* control : ControlsOf(page))
        if (NameOf(control) == name) return control;
    return nullptr;
}

// Whether any text anywhere in the collection (names, values, lists, sub-
// collections) holds `secret`.
inline bool HoldsText(const DbPropertyCollection* collection, const std::u16string& secret)
{
    // A null collection holds nothing, which also ends the recursion at a property without
    // sub-properties. An empty secret would match the first text met.
    for (uint32_t i = 0; collection && i < collection->count; ++i) {
        const DbProperty* p = collection->items[i];
        if (!p) continue;
        for (const WCHAR* text : {p->name, p->displayName, p->description})
            if (text && std::u16string(text).find(secret) != std::u16string::npos) return true;
        if (HasValue(p) && p->value->getStringValue().str().find(secret) != std::u16string::npos) return true;
        for (const auto& entry : ListOf(p))
            if (entry.find(secret) != std::u16string::npos) return true;
        if (HoldsText(p->subProperties, secret)) return true;
    }
    return false;
}

// One description through DbFetchLogonUIInfo; freed with the object.
class Description {
public:
    Description(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties,
                const std::u16string& start = u"/", const char16_t* locale = u"en-US")
    {
        DbLogonInfo* info = NewLogon(properties);
        status = DbFetchLogonUIInfo(nullptr, info, start.c_str(), locale, &record);
        DbFreeLogonInfo(info);
    }
    ~Description() { DbFreeLogonInfo(record); }
    // A copy would free the same record a second time.
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    const DbPropertyCollection* entries() const { return record ? record->logonProperties : nullptr; }
    const DbProperty* top(const char16_t* name) const
    {
        return entries() ? entries()->findProperty(name, 1, nullptr) : nullptr;
    }
    // Pages are the entries 1 to 4.
    const DbProperty* page(uint32_t index) const
    {
        // Entry 0 is not a page, hence the shift by one. With 5 entries, index 3 reads items[4]
        // and index 4 gives null.
        return entries() && entries()->count > index + 1 ? entries()->items[index + 1] : nullptr;
    }
    const DbProperty* control(uint32_t pageIndex, const char16_t* name) const { return ControlOf(page(pageIndex), name); }

    uint32_t status = 0;
    DbLogonInfo* record = nullptr;
};

// One entry of an answer. The pointer leads into the answer's tree and is null when the entry
// carries no new value.
struct Update {
    std::u16string target;
    uint32_t type;
    const DbProperty* to;  // "PropInfo_UpdateToValue"
};

// One answer through DbHandleUIPropertyRequest; freed with the object.
class Answer {
public:
    Answer(uint32_t code, const char16_t* message, const DbPropertyCollection* request,
           const std::u16string& start = u"/", const char16_t* locale = u"en-US")
    {
        // An old pointer, as a careless host passes it.
        answer = reinterpret_cast<DbPropertyCollection*>(&stale_);
        status = DbHandleUIPropertyRequest(nullptr, code, message, start.c_str(), locale, request, &answer, nullptr);
    }
    ~Answer()
    {
        // If the call left the pointer untouched, it still holds the address of a member, which
        // must never reach the free function.
        if (answer != reinterpret_cast<DbPropertyCollection*>(&stale_)) DbFreePropertyCollection(answer);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    std::vector<Update> updates() const
    {
        std::vector<Update> list;
        for (uint32_t i = 0; answer && i < answer->count; ++i) {
            const DbProperty* entry = answer->items[i];
            list.push_back({NameOf(entry), NumberOf(Meta(entry, u"PropInfo_UpdateMessageType")),
                            Meta(entry, u"PropInfo_UpdateToValue")});
        }
        return list;
    }
    // "target:type:value" for each entry, booleans as 1 or 0.
    std::vector<std::string> summary() const
    {
        std::vector<std::string> lines;
        // Types 1 and 6 carry a list or a page, so their value is left blank. A type 3 entry that
        // is false reads "User ID:3:0", a page reads "Connection Information:6:".
        for (const Update& u : updates())
            lines.push_back(TamLib500::ToUtf8(u.target) + ":" + std::to_string(u.type) + ":" +
                            (u.type == 1 || u.type == 6 ? "" : std::to_string(FlagOf(u.to) ? 1 : 0)));
        return lines;
    }
    // The page carried by the first type-6 entry.
    const DbProperty* page() const
    {
        // The page is the first sub-property of the new value; a type 6 entry without one is
        // passed over.
        for (const Update& u : updates())
            if (u.type == 6 && u.to && u.to->subProperties && u.to->subProperties->count)
                return u.to->subProperties->items[0];
        return nullptr;
    }

    uint32_t status = 0;
    DbPropertyCollection* answer = nullptr;

private:
    // Only its address matters, as a pointer that the call did not hand out.
    long stale_ = 0;
};

// A request as a host sends it: the values at the top level.
class Values {
public:
    Values() = default;
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    Values& text(const char16_t* name, const std::u16string& value)
    {
        auto* p = StringProperty(name, value.c_str());
        collection.addProperty(p);
        delete p;
        return *this;
    }
    Values& flag(const char16_t* name, bool value)
    {
        // TypedProperty takes the address of the value, and a boolean is passed as a 16-bit word.
        uint16_t word = value ? 1 : 0;
        auto* p = TypedProperty(name, booleanValue, &word);
        collection.addProperty(p);
        delete p;
        return *this;
    }
    DbPropertyCollection collection;
};

}  // namespace vxtest
