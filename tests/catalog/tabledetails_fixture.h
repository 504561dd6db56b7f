// What the table detail exports say of a table, in forms a test compares with
// the engine's own catalog: a server handle logged on through the host's
// export, table records from DbFetchTableInfo, and the fields, indexes,
// foreign keys and parameters of a record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logon/hostlogon.h"
#include "providers/started.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbquerycodes.h"

namespace vxtest {

// Collects the error list of one export call: pass &errors.info as the out argument, and the
// destructor frees the list when the scope ends. Use a fresh object for each call, because a
// second call through the same pointer would lose the first list.
struct DetailErrors {
    ~DetailErrors() { DbFreeErrorInfo(info); }
    // One line per entry in list order; an entry with code 7 and no message gives "7: ". Streamed
    // into an EXPECT, it is evaluated only after the comparison fails, so it sees what the call
    // left in info.
    std::string text() const
    {
        std::string out;
        for (const DbErrorInfo* e = info; e; e = e->next)
            out += std::to_string(e->code) + ": " + (e->message ? TamLib500::ToUtf8(e->message) : "") + "\n";
        return out;
    }
    DbErrorInfo* info = nullptr;
};

// A null pointer becomes an empty string, so comparisons can't tell a missing name from an empty
// one.
inline std::string Utf8(const WCHAR* text) { return text ? TamLib500::ToUtf8(text) : std::string(); }

struct FieldSeen {
    std::string name;
    uint32_t valueType = 0;
    friend bool operator==(const FieldSeen&, const FieldSeen&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const FieldSeen& f) { return out << f.name << ":" << f.valueType; }

struct IndexSeen {
    bool primaryKey = false;
    bool unique = false;
    std::vector<std::string> columns;
    friend bool operator==(const IndexSeen&, const IndexSeen&) = default;
};
// GoogleTest prints a mismatch through this operator. A primary key on two columns reads "pk
// unique (order_id,line,)".
inline std::ostream& operator<<(std::ostream& out, const IndexSeen& i)
{
    out << (i.primaryKey ? "pk " : "") << (i.unique ? "unique " : "") << "(";
    for (const auto& c : i.columns) out << c << ",";
    return out << ")";
}

// One foreign key: the tables by qualified name, its name and its column
// pairs (referencing, referenced) in key order.
struct KeySeen {
    std::string foreignTable;
    std::string primaryTable;
    std::string name;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Compares members in declaration order: foreign table, primary table, name, then pairs.
    // Sorting relies on this, so moving a member changes the order of sorted keys.
    friend auto operator<=>(const KeySeen&, const KeySeen&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const KeySeen& k)
{
    out << k.name << " " << k.foreignTable << "->" << k.primaryTable << " (";
    for (const auto& [f, p] : k.pairs) out << f << "=" << p << ",";
    return out << ")";
}

struct ParameterSeen {
    std::string name;
    // ADO's numbering: 1 input, 2 output, 3 input-output, 4 return value.
    uint32_t direction = 0;
    uint32_t valueType = 0;
    std::string defaultText;  // "-" when there is none
    bool nullable = true;
    friend bool operator==(const ParameterSeen&, const ParameterSeen&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const ParameterSeen& p)
{
    return out << p.name << " dir " << p.direction << " type " << p.valueType << " default " << p.defaultText
               << (p.nullable ? " nullable" : "");
}

// Owns one server handle and every table record handed to a test. The detail methods copy what an
// export returns into plain values and free the export's array before returning, so tests hold no
// list memory themselves.
class TableDetails : public Started {
protected:
    void SetUp() override
    {
        // Must come first, since the base sets up the settings_ that the next statement writes
        // into.
        Started::SetUp();
        WriteText(settings_.dir().file("odbcinst.ini"),
                  "[SQLite3 Test]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                  "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    }
    void TearDown() override
    {
        // Records go before the handle they may have been fetched through. This also runs when a
        // derived SetUp skips before logging on, with handle_ still null.
        for (DbTableInfo* record : records_) DbFreeTableInfo(record);
        records_.clear();
        DbLogoffServer(handle_, nullptr);
        handle_ = nullptr;
        Started::TearDown();
    }

    // Drops the previous handle first, so a test can log on again with other properties after
    // SetUp has done so. Records already in records_ stay there until TearDown.
    DbServerHandle* logon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties)
    {
        DbLogoffServer(handle_, nullptr);
        handle_ = nullptr;
        std::unique_ptr<DbLogonInfo, uint32_t (*)(DbLogonInfo*)> info(NewLogon(properties), DbFreeLogonInfo);
        const std::u16string start = TamLib500::FromUtf8(settings_.dir().path().string());
        DetailErrors errors;
        DbLogonInfo* used = nullptr;
        const uint32_t status =
            DbLogonServer(info.get(), &used, nullptr, start.c_str(), u"en-US", &handle_, &errors.info);
        // The export hands back a second logon record besides the one passed in; it is released
        // here whether or not the logon succeeded.
        DbFreeLogonInfo(used);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The null result lets the caller stop the test.
        EXPECT_EQ(status, 0u) << errors.text();
        return status == 0 ? handle_ : nullptr;
    }

    // The record of a plain or qualified name, kept until the test ends.
    const DbTableInfo* table(const std::u16string& name)
    {
        DbTableInfo* record = nullptr;
        DetailErrors errors;
        EXPECT_EQ(DbFetchTableInfo(handle_, name.c_str(), &record, &errors.info), 0u)
            << TamLib500::ToUtf8(name) << " " << errors.text();
        // Kept even if the status check above failed, so nothing returned goes unreleased.
        if (record) records_.push_back(record);
        return record;
    }
    // A record of the host's own, for objects the table list does not find.
    const DbTableInfo* ownRecord(const std::u16string& name, uint32_t type,
                                 std::vector<std::u16string> qualifiers = {})
    {
        // Joins records_ like a fetched record and is released by the same DbFreeTableInfo, so its
        // strings and arrays are heap copies, never pointers into the arguments.
        auto* record = new DbTableInfo;
        record->name = duplicateWideString(name.c_str());
        record->tableType = type;
        if (!qualifiers.empty()) {
            record->nQualifiers = static_cast<uint32_t>(qualifiers.size());
            record->qualifiers = new WCHAR*[qualifiers.size()];
            // Order is kept as given; the PostgreSQL tests pass the database first, then the
            // schema.
            for (size_t i = 0; i < qualifiers.size(); ++i) record->qualifiers[i] = duplicateWideString(qualifiers[i].c_str());
        }
        records_.push_back(record);
        return record;
    }
    // A command table: its text in the record's data block, terminator included.
    const DbTableInfo* commandRecord(const std::u16string& name, const std::u16string& command)
    {
        // Casting const away is sound here, as ownRecord created the object non-const.
        auto* record = const_cast<DbTableInfo*>(ownRecord(name, TableType_Command));
        // A length in bytes, not characters: a three-unit command takes (3 + 1) * 2 = 8.
        const size_t bytes = (command.size() + 1) * sizeof(char16_t);
        record->data = new uint8_t[bytes];
        std::memcpy(record->data, command.c_str(), bytes);
        record->dataLength = static_cast<uint32_t>(bytes);
        return record;
    }
    std::string qualifiedName(const DbTableInfo* record) const { return Utf8(record ? record->qualifiedName : nullptr); }

    // Pass the expected status when a failure is wanted; the fields come back in the export's
    // order, which comparisons therefore check too.
    std::vector<FieldSeen> fields(const DbTableInfo* record, uint32_t status = 0)
    {
        uint32_t count = 0;
        DbFieldInfo** array = nullptr;
        DetailErrors errors;
        EXPECT_EQ(DbFetchTableFields(handle_, record, 0, nullptr, nullptr, &count, &array, &errors.info), status)
            << errors.text();
        std::vector<FieldSeen> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back({Utf8(array[i]->name), array[i]->valueType});
        DbFreeFieldList(count, array);
        return out;
    }
    std::map<std::string, IndexSeen> indexes(const DbTableInfo* record)
    {
        uint32_t count = 0;
        DbIndexInfo** array = nullptr;
        DetailErrors errors;
        EXPECT_EQ(DbFetchTableIndexes(handle_, record, &count, &array, &errors.info), 0u) << errors.text();
        std::map<std::string, IndexSeen> out;
        for (uint32_t i = 0; i < count; ++i) {
            IndexSeen seen{array[i]->primaryKey != 0, array[i]->unique != 0, {}};
            for (uint32_t c = 0; c < array[i]->nColumns; ++c) seen.columns.push_back(Utf8(array[i]->columns[c]));
            // The map would silently keep the first of two indexes with one name, so a repeated
            // name is made a failure.
            EXPECT_TRUE(out.emplace(Utf8(array[i]->name), seen).second) << Utf8(array[i]->name);
        }
        DbFreeIndexList(count, array);
        return out;
    }
    // A null primary asks for the keys the foreign table holds, a null foreign for the keys that
    // refer to the primary table; with both given, only keys between the two.
    std::vector<KeySeen> keys(const DbTableInfo* primary, const DbTableInfo* foreign)
    {
        uint32_t count = 0;
        DbForeignKeyInfo** array = nullptr;
        DetailErrors errors;
        EXPECT_EQ(DbGetForeignKeyInfo(handle_, primary, foreign, &count, &array, &errors.info), 0u) << errors.text();
        std::vector<KeySeen> out;
        for (uint32_t i = 0; i < count; ++i) {
            const DbKeyColumnInfo* columns = array[i]->keyColumns;
            KeySeen seen{Utf8(columns->foreignTable), Utf8(columns->primaryTable), Utf8(array[i]->foreignKeyName), {}};
            // The two column arrays run in parallel, so entry c of one pairs with entry c of the
            // other.
            for (uint32_t c = 0; c < columns->nColumns; ++c)
                seen.pairs.emplace_back(Utf8(columns->foreignColumns[c]), Utf8(columns->primaryColumns[c]));
            out.push_back(std::move(seen));
        }
        DbFreeForeignKeyInfoList(count, array);
        // Makes the result independent of the order the export lists keys in. Column pairs within
        // a key aren't sorted, so their order is still compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<ParameterSeen> parameters(const DbTableInfo* record, uint32_t status = 0)
    {
        uint32_t count = 0;
        DbParameterInfo** array = nullptr;
        DetailErrors errors;
        EXPECT_EQ(DbFetchTableParameters(handle_, record, &count, &array, &errors.info), status) << errors.text();
        std::vector<ParameterSeen> out;
        for (uint32_t i = 0; i < count; ++i) {
            const DbParameterInfo* p = array[i];
            // Default values are turned into text here, before the list that holds them is freed.
            out.push_back({Utf8(p->name), p->direction, p->valueType,
                           p->defaultValue ? p->defaultValue->getStringValue().toUtf8() : std::string("-"),
                           p->nullable != 0});
        }
        DbFreeParametersList(count, array);
        return out;
    }

    DbServerHandle* handle_ = nullptr;
    // Owning pointers: a record stays valid for the whole test body and must not be freed by the
    // test.
    std::vector<DbTableInfo*> records_;
};

}  // namespace vxtest
