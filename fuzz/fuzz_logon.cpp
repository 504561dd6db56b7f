// Logon property records as a host hands them in: properties of any name,
// type and value (strings, booleans, numbers, nested collections, records
// shorter than today's), copied, matched and turned into connection strings
// as a logon does.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "fuzzinput.h"
#include "vxdb_shared/dbapi.h"

namespace {

// The host's side of the records: plain memory the driver only reads.
struct HostRecords {
    // A deque never moves its elements on push_back. Short strings keep their characters inside
    // the object, so moving them would leave the pointers handed out by text() dangling.
    std::deque<std::u16string> texts;  // stays put as it grows
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<std::unique_ptr<DbValue*[]>> valueArrays;

    // The block is never smaller than T, so writing any field of T stays inside it even when a
    // shorter record is asked for. The trailing () zeroes the block: fields not set later read as
    // null or 0. The memory lives as long as this object.
    template <class T>
    T* make(size_t bytes)
    {
        blocks.emplace_back(new uint8_t[bytes < sizeof(T) ? sizeof(T) : bytes]());
        return reinterpret_cast<T*>(blocks.back().get());
    }
    WCHAR* text(std::u16string t)
    {
        texts.push_back(std::move(t));
        return texts.back().data();
    }
};

// The order matters: Property draws mismatched value types from the first four entries.
const uint32_t TYPES[] = {stringValue, booleanValue, int32sValue, int16uValue, numberValue, int64sValue,
                          memoValue,   currencyValue, unknownValue, 12};
const char16_t* const NAMES[] = {u"Provider",    u"Data Source", u"User ID",    u"Password", u"Initial Catalog",
                                 u"Database",    u"Integrated Security", u"Data Link File", u"Use DSN Default Properties",
                                 u"File Name",   u"Extended Properties", u"Jet OLEDB:Database Password", u"PWD"};

DbPropertyCollection* Collection(vxfuzz::Reader& in, HostRecords& host, int depth);

// The first byte picks the shape, and the null test wins: 35 gives no value at all, 10 an Empty
// one without payload, 1 a Single one with payload.
DbValue* Value(vxfuzz::Reader& in, HostRecords& host, uint32_t type)
{
    const uint8_t shape = in.byte();
    if (shape % 7 == 0) return nullptr;
    DbValue* value = host.make<DbValue>(sizeof(DbValue));
    value->size = sizeof(DbValue);
    value->valueType = type;
    value->valueKind = shape % 5 == 0 ? DbValueKind_Empty : DbValueKind_Single;
    if (value->valueKind != DbValueKind_Single) return value;
    if (type == stringValue || type == memoValue) {
        value->payload = host.text(in.text());
    } else {
        uint8_t* data = host.make<uint8_t>(16);
        for (int i = 0; i < 16; ++i) data[i] = in.byte();
        value->payload = data;
    }
    return value;
}

DbProperty* Property(vxfuzz::Reader& in, HostRecords& host, int depth)
{
    DbProperty* property = host.make<DbProperty>(sizeof(DbProperty));
    property->size = sizeof(DbProperty);
    const uint8_t pick = in.byte();
    // With 13 names, picks 0 to 25 take a known name, two picks for each: 7 gives NAMES[3],
    // "Password". 255 leaves the name null and the rest read it from the input.
    property->name = pick < 2 * sizeof NAMES / sizeof NAMES[0] ? host.text(NAMES[pick / 2])
                     : pick == 255 ? nullptr
                                   : host.text(in.text());
    if (in.byte() & 1) property->displayName = host.text(in.text());
    property->type = TYPES[in.byte() % (sizeof TYPES / sizeof TYPES[0])];
    // With the high bit set the value has the property's declared type; otherwise its type is
    // drawn separately and may disagree with it.
    property->value = Value(in, host, in.byte() & 0x80 ? property->type : TYPES[in.byte() % 4]);
    property->flags = in.number<uint32_t>();
    // The depth limit ends the recursion: collections exist at depths 0, 1 and 2 only.
    if (depth < 2 && (in.byte() & 3) == 0) property->subProperties = Collection(in, host, depth + 1);
    return property;
}

DbPropertyCollection* Collection(vxfuzz::Reader& in, HostRecords& host, int depth)
{
    DbPropertyCollection* collection = host.make<DbPropertyCollection>(sizeof(DbPropertyCollection));
    collection->size = sizeof(DbPropertyCollection);
    const uint32_t count = in.byte() % 12;
    if (count == 0) return collection;
    host.blocks.emplace_back(new uint8_t[count * sizeof(DbProperty*)]());
    DbProperty** items = reinterpret_cast<DbProperty**>(host.blocks.back().get());
    // Stops early when the input runs out. The count grows with each slot, so it covers just the
    // slots reached, including those left null by 0xEE.
    for (uint32_t i = 0; i < count && !in.empty(); ++i) {
        items[i] = in.byte() == 0xEE ? nullptr : Property(in, host, depth);
        collection->count = i + 1;
    }
    collection->items = items;
    return collection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::Reader in(data, size);
    HostRecords host;
    // An older host's record may stop after its properties.
    const uint32_t sizes[] = {16, 24, 32, sizeof(DbLogonInfo)};
    const uint32_t recordSize = sizes[in.byte() % 4];
    DbLogonInfo* logon = host.make<DbLogonInfo>(recordSize);
    logon->size = recordSize;
    logon->logonProperties = Collection(in, host, 0);
    // Fields past the stated size stay zero: a 24-byte record gets neither data nor token, a
    // 32-byte one gets data.
    if (recordSize >= 32) {
        const uint32_t length = in.byte();
        uint8_t* block = host.make<uint8_t>(length + 1);
        for (uint32_t i = 0; i < length; ++i) block[i] = in.byte();
        logon->data = block;
        logon->dataLength = length;
    }
    if (recordSize >= sizeof(DbLogonInfo)) logon->token = Value(in, host, stringValue);

    // Taken once the record is complete. It is declared after host, so it is destroyed before the
    // memory it was copied from.
    const DbLogonInfo copy(logon);
    DbAdoLogonInfo info;
    PropertiesToAdoLogonInfo(logon->logonProperties, TamLib500::SWCharString(), info);
    DbAdoLogonInfo again;
    // The copy's properties go through the same conversion as the original's, giving the matcher
    // two separately built results.
    PropertiesToAdoLogonInfo(copy.logonProperties, TamLib500::SWCharString(), again);
    MatchAdoLogonInfo(info, again, true);
    TamLib500::SWCharString connectString;
    BuildAdoConnectString(info, false, TamLib500::SWCharString(u"/tmp"), false, false, connectString);
    DbAdoLogonInfo fromString;
    // Reads back the string just built from info. No result is compared in this function, so the
    // calls only have to run through.
    ConnectStringToAdoLogonInfo(connectString, TamLib500::SWCharString(), fromString);
    DbPropertyCollection handedBack;
    AdoLogonInfoToProperties(info, TamLib500::SWCharString(), handedBack);

    uint16_t matched = 0;
    DbMatchLogonOptions options{};
    options.size = sizeof options;
    options.matchAuthenticationProps = 1;
    DbMatchLogonInfo(logon, &copy, nullptr, nullptr, nullptr, &options, &matched);
    return 0;
}
