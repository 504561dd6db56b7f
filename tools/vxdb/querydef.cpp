/*
 * Turns a JSON query description into a DbQueryDefinition, and throws QueryFileError with the JSON
 * path of the first thing it can't accept. DefinitionFromJson walks the top-level keys in a fixed
 * order and hands each section to one Reader, which fills the definition in place. The tables come
 * first, because fields, joins, sorts and groups find their table by alias among those already
 * read. Parameter references are only collected while values are read, and are checked once the
 * declared parameters are known. Small helpers check the JSON types and turn words such as "left"
 * or "between" into the driver's codes.
 */
#include "querydef.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/dbdllcommon.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbrecordbuild.h"

namespace vxdb {

namespace {

using nlohmann::json;
using TamLib500::FromUtf8;

// The records hold raw WCHAR pointers, while the u16string passed in is often a temporary that
// dies at the end of the statement, so a record needs a string of its own.
WCHAR* Dup(const std::u16string& text) { return duplicateWideString(text.c_str()); }

// Being noreturn, it can end a function that returns a value, as in Code and value(). It unwinds
// by exception, so a raw pointer held by the caller must be deleted or owned by something before
// the call.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw QueryFileError(where + ": " + what); }

// The reference points into the parsed document and stays good only as long as that document does.
// A value that is no object is reported here, so callers can pass an entry on without checking it
// first.
const json& Member(const json& object, const char* name, const std::string& where)
{
    if (!object.is_object()) Fail(where, "wants an object");
    const auto it = object.find(name);
    if (it == object.end()) Fail(where, std::string("has no \"") + name + "\"");
    return *it;
}

std::string Text(const json& value, const std::string& where)
{
    if (!value.is_string()) Fail(where, "wants a text");
    return value.get<std::string>();
}

// A missing key and an empty text look the same to the caller, so "alias": "" counts as no alias.
// A key that is there with another type, null included, is an error.
std::string OptionalText(const json& object, const char* name, const std::string& where)
{
    const auto it = object.find(name);
    return it == object.end() ? std::string() : Text(*it, where + "." + name);
}

// Only the JSON words true and false pass; 1 or "true" are refused rather than converted.
bool Flag(const json& object, const char* name, bool fallback, const std::string& where)
{
    const auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) Fail(where + "." + name, "wants true or false");
    return it->get<bool>();
}

// Hands back the reference it was given, so loops can call it in their condition. That way the
// type is checked before list[i] is evaluated for the first time.
const json& Array(const json& value, const std::string& where)
{
    if (!value.is_array()) Fail(where, "wants an array");
    return value;
}

// Looks a word up in one of the tables below by exact, case-sensitive comparison. N is deduced
// from the array, so a new row needs no other change here, and it shows up in the error text by
// itself.
template <typename T, size_t N>
T Code(const std::pair<const char*, T> (&names)[N], const std::string& name, const std::string& where)
{
    for (const auto& [text, code] : names) {
        if (name == text) return code;
    }
    // Builds the list of accepted words for the message, with a comma before each word but the
    // first: "inner", "left", "right" and so on.
    std::string known;
    for (const auto& entry : names) known += std::string(known.empty() ? "" : ", ") + "\"" + entry.first + "\"";
    Fail(where, "\"" + name + "\" is none of " + known);
}

const std::pair<const char*, uint32_t> TABLE_TYPES[] = {
    {"table", TableType_Table},   {"view", TableType_View},         {"system table", TableType_SystemTable},
    {"synonym", TableType_Synonym}, {"procedure", TableType_StoredProc}, {"alias", TableType_Alias},
};
// "none" gives the same code as leaving "summary" out, as field() starts from DbSummaryOp_None.
const std::pair<const char*, uint32_t> SUMMARIES[] = {
    {"none", DbSummaryOp_None},    {"sum", DbSummaryOp_Sum},         {"count", DbSummaryOp_Count},
    {"distinct count", DbSummaryOp_DistinctCount}, {"average", DbSummaryOp_Average},
    {"minimum", DbSummaryOp_Minimum}, {"maximum", DbSummaryOp_Maximum},
};
// The whole phrase is the key, single spaces included. selection() decides from the code, not from
// the phrase, which kind of "value" must follow.
const std::pair<const char*, uint32_t> COMPARISONS[] = {
    {"=", DbSelectionOp_Equal},
    {"<>", DbSelectionOp_NotEqual},
    {"<", DbSelectionOp_Less},
    {"<=", DbSelectionOp_LessOrEqual},
    {">", DbSelectionOp_Greater},
    {">=", DbSelectionOp_GreaterOrEqual},
    {"like", DbSelectionOp_Like},
    {"not like", DbSelectionOp_NotLike},
    {"starts with", DbSelectionOp_StartsWith},
    {"not starts with", DbSelectionOp_NotStartsWith},
    {"in", DbSelectionOp_InList},
    {"not in", DbSelectionOp_NotInList},
    {"between", DbSelectionOp_Between},
    {"not between", DbSelectionOp_NotBetween},
    {"is null", DbSelectionOp_IsNull},
    {"is not null", DbSelectionOp_IsNotNull},
};
const std::pair<const char*, uint32_t> JOINS[] = {
    {"inner", DbJoinOp_Inner}, {"left", DbJoinOp_LeftOuter}, {"right", DbJoinOp_RightOuter},
    {"full", DbJoinOp_FullOuter}, {"cross", DbJoinOp_Cross},
};
// Comparisons only. The and/or operators of a link tree come from the keys "and" and "or" in
// link(), not from this table.
const std::pair<const char*, uint32_t> LINKS[] = {
    {"=", DbLinkOp_Equal},   {"<>", DbLinkOp_NotEqual},        {"<", DbLinkOp_Less},
    {"<=", DbLinkOp_LessOrEqual}, {">", DbLinkOp_Greater}, {">=", DbLinkOp_GreaterOrEqual},
};
const std::pair<const char*, uint32_t> DIRECTIONS[] = {
    {"input", DbParameterDirection_Input},
    {"output", DbParameterDirection_Output},
    {"input output", DbParameterDirection_InputOutput},
    {"return value", DbParameterDirection_ReturnValue},
};
// Typed values written as {"TYPE": "text"}, converted by the driver's rules.
const std::pair<const char*, uint32_t> TYPED_VALUES[] = {
    {"date", dateValue},       {"time", timeValue},         {"datetime", datetimeValue},
    {"decimal", decimalValue}, {"currency", currencyValue},
};
// Types a parameter may declare, more than the ones a value can be tagged with above. A type added
// here also needs its case in asDeclaredType: the default there passes it to typedValue, which
// reads any type it doesn't test for as a datetime.
const std::pair<const char*, uint32_t> VALUE_TYPES[] = {
    {"int16", int16sValue},   {"int32", int32sValue},       {"int64", int64sValue},
    {"number", numberValue},  {"currency", currencyValue},  {"boolean", booleanValue},
    {"date", dateValue},      {"time", timeValue},          {"datetime", datetimeValue},
    {"string", stringValue},  {"decimal", decimalValue},
};

// Holds what must be remembered between sections: the aliases, the parameter references and the
// nesting depth. One Reader serves one definition, and tables() has to run before any method that
// resolves a field or a join.
class Reader {
public:
    // Keeps a reference only, so the definition must outlive the Reader.
    explicit Reader(DbQueryDefinition& definition) : def_(definition) {}

    // Appends each table to the definition before reading its texts, so a table that fails halfway
    // already belongs to def_ and not to a loose pointer.
    void tables(const json& list)
    {
        for (size_t i = 0; i < Array(list, "tables").size(); ++i) {
            const json& entry = list[i];
            const std::string where = "tables[" + std::to_string(i) + "]";
            auto* table = AppendRecordItem(def_.tables, def_.nTables, new DbTableInfo);
            const std::string name = Text(Member(entry, "name", where), where + ".name");
            if (name.empty()) Fail(where + ".name", "is empty");
            table->name = Dup(FromUtf8(name));
            // The alias tells tables apart when the definition is copied.
            std::string alias = OptionalText(entry, "alias", where);
            // Without an alias the table goes by its name, so the same table listed twice needs an
            // alias on at least one of the two entries.
            if (alias.empty()) alias = name;
            // The new table is already counted in nTables but its alias is not yet in aliases_,
            // hence j + 1. For the third table nTables is 3 and j runs over 0 and 1, the two
            // aliases stored so far.
            for (uint32_t j = 0; j + 1 < def_.nTables; ++j) {
                if (aliases_[j] == alias) Fail(where, "repeats the alias \"" + alias + "\"");
            }
            aliases_.push_back(alias);
            table->alias = Dup(FromUtf8(alias));
            // Collects the qualifiers with a dot after each: "Sales" and "dbo" before "Orders"
            // give "Sales.dbo.Orders". A "qualifiedName" in the entry replaces this text, while
            // the qualifiers are still stored one by one.
            std::string qualified;
            if (const auto it = entry.find("qualifiers"); it != entry.end()) {
                for (const json& qualifier : Array(*it, where + ".qualifiers")) {
                    const std::string text = Text(qualifier, where + ".qualifiers");
                    AppendRecordItem(table->qualifiers, table->nQualifiers, Dup(FromUtf8(text)));
                    qualified += text + ".";
                }
            }
            const std::string given = OptionalText(entry, "qualifiedName", where);
            table->qualifiedName = Dup(FromUtf8(given.empty() ? qualified + name : given));
            const std::string type = OptionalText(entry, "type", where);
            table->tableType = type.empty() ? TableType_Table : Code(TABLE_TYPES, type, where + ".type");
            // A stored procedure is the one type marked as not usable in SQL.
            table->usableInSql = table->tableType != TableType_StoredProc;
        }
        // field() and join() need at least one table to point at, so an empty list ends the
        // reading here.
        if (def_.nTables == 0) Fail("tables", "is empty");
    }

    // "ALIAS.NAME", or "NAME" with a single table; {"field": ..., "summary": ...}.
    DbFieldInfo* field(const json& entry, const std::string& where)
    {
        std::string text;
        uint32_t summary = DbSummaryOp_None;
        if (entry.is_string()) {
            text = entry.get<std::string>();
        } else {
            text = Text(Member(entry, "field", where), where + ".field");
            const std::string name = OptionalText(entry, "summary", where);
            if (!name.empty()) summary = Code(SUMMARIES, name, where + ".summary");
        }
        auto* field = new DbFieldInfo;
        field->fieldKind = DbFieldKind_Column;
        field->summaryOperation = summary;
        // Only the first dot separates, and only if the part before it is a known alias. With the
        // single table "o", "o.total" gives the column "total", while "x.total" is taken whole as
        // a column name with a dot in it. With two tables, "x.total" is refused.
        const size_t dot = text.find('.');
        std::string column = text;
        if (dot != std::string::npos && tableIndex(text.substr(0, dot)) >= 0) {
            field->table = def_.tables[tableIndex(text.substr(0, dot))];
            column = text.substr(dot + 1);
        } else if (def_.nTables == 1) {
            field->table = def_.tables[0];
        } else {
            // The field is still a raw pointer here and Fail throws, so it has to be deleted
            // first. The same holds for the empty column below, which a text such as "o." leads
            // to.
            delete field;
            Fail(where, "\"" + text + "\" names no table of the definition (write ALIAS.FIELD)");
        }
        if (column.empty()) {
            delete field;
            Fail(where, "names no field");
        }
        field->name = Dup(FromUtf8(column));
        return field;
    }

    // An object with "expression" becomes a computed field that needs a "name" and belongs to no
    // table. Any other entry is read as a column by field().
    void fields(const json& list)
    {
        for (size_t i = 0; i < Array(list, "fields").size(); ++i) {
            const json& entry = list[i];
            const std::string where = "fields[" + std::to_string(i) + "]";
            if (entry.is_object() && entry.contains("expression")) {
                auto* field = new DbFieldInfo;
                AppendRecordItem(def_.requiredFields, def_.nRequiredFields, field);
                field->fieldKind = DbFieldKind_Expression;
                field->name = Dup(FromUtf8(Text(Member(entry, "name", where), where + ".name")));
                field->expression = Dup(FromUtf8(Text(entry["expression"], where + ".expression")));
            } else {
                AppendRecordItem(def_.requiredFields, def_.nRequiredFields, field(entry, where));
            }
        }
    }

    // Picks the value type from the JSON type alone. JSON null gives nullptr, and each caller
    // decides what that means: range() takes it as an open end, while lists and link operands
    // refuse it.
    DbValue* value(const json& entry, const std::string& where)
    {
        if (entry.is_null()) return nullptr;
        if (entry.is_boolean()) {
            // The constructor reads its data through a pointer, so the boolean is first put into a
            // 16-bit variable instead of passing the address of a C++ bool.
            uint16_t flag = entry.get<bool>() ? 1 : 0;
            return new DbValue(booleanValue, &flag, 1);
        }
        if (entry.is_number_integer()) {
            // The JSON library keeps signed and unsigned integers apart, and each is compared in
            // its own type so that a huge unsigned number can't wrap into the 32-bit range.
            // 2147483647 stays an int32, and 2147483648 becomes an int64.
            const bool fits = entry.is_number_unsigned() ? entry.get<uint64_t>() <= INT32_MAX
                                                         : entry.get<int64_t>() >= INT32_MIN &&
                                                               entry.get<int64_t>() <= INT32_MAX;
            if (fits) {
                int32_t number = static_cast<int32_t>(entry.get<int64_t>());
                return new DbValue(int32sValue, &number, 1);
            }
            // Must come before the read as int64_t, which would turn 9223372036854775808 into a
            // negative number.
            if (entry.is_number_unsigned() && entry.get<uint64_t>() > INT64_MAX) Fail(where, "is too large");
            int64_t number = entry.get<int64_t>();
            return new DbValue(int64sValue, &number, 1);
        }
        if (entry.is_number_float()) {
            double number = entry.get<double>();
            return new DbValue(numberValue, &number, 1);
        }
        if (entry.is_string()) {
            const std::u16string text = FromUtf8(entry.get<std::string>());
            return new DbValue(stringValue, const_cast<WCHAR*>(text.c_str()), 1);
        }
        if (entry.is_array()) {
            if (entry.empty()) Fail(where, "is an empty list");
            // The list is attached to result before anything can fail, so the error paths below
            // delete result and nothing else.
            auto* list = new DbValueList;
            auto* result = new DbValue(unknownValue);
            result->valueKind = DbValueKind_List;
            result->payload = list;
            if (!list->allocateValues(static_cast<uint32_t>(entry.size()))) {
                delete result;
                throw std::bad_alloc();
            }
            for (size_t i = 0; i < entry.size(); ++i) {
                // A nested value() can throw from deep inside, and result is a raw pointer, so it
                // is deleted before the exception goes on.
                try {
                    list->values[i] = value(entry[i], where + "[" + std::to_string(i) + "]");
                } catch (...) {
                    delete result;
                    throw;
                }
                if (!list->values[i] || !list->values[i]->hasSingleValue()) {
                    delete result;
                    Fail(where + "[" + std::to_string(i) + "]", "a list holds single values only");
                }
            }
            // The list takes the type of its first element, which exists because an empty list was
            // refused above. Elements of other types are not converted: [1, 2.5] is an int32 list
            // whose second element is a number.
            result->valueType = list->values[0]->valueType;
            return result;
        }
        if (entry.is_object() && entry.size() == 1) {
            const std::string kind = entry.begin().key();
            if (kind == "parameter") {
                const std::string name = Text(entry.begin().value(), where + ".parameter");
                if (name.empty()) Fail(where + ".parameter", "is empty");
                // The declared parameters may not have been read yet, as "where" comes before
                // "parameters". The name is therefore kept with its path for
                // checkParameterReferences, and the value gets no type here.
                references_.push_back({FromUtf8(name), where + ".parameter"});
                auto* parameter = new DbParameterInfo;
                parameter->name = Dup(FromUtf8(name));
                auto* result = new DbValue(unknownValue);
                result->valueKind = DbValueKind_ParameterReference;
                result->payload = parameter;
                return result;
            }
            // An object with one key that isn't "parameter" must be a typed value such as {"date":
            // "2024-02-29"}. An unknown key fails in Code, which lists the accepted ones.
            const uint32_t type = Code(TYPED_VALUES, kind, where);
            return typedValue(type, Text(entry.begin().value(), where + "." + kind), where + "." + kind);
        }
        Fail(where, "is no value (a number, text, true, false, null, a list, or {\"date\": \"YYYY-MM-DD\"} and kin)");
    }

    // Dates as YYYY-MM-DD, times as HH:MM:SS, both joined by a space or "T";
    // decimals and currencies as decimal texts.
    static DbValue* typedValue(uint32_t type, const std::string& text, const std::string& where)
    {
        // Currency takes the way through a decimal, so both types accept the same texts. Only then
        // is the range of the 64-bit currency checked, where a result other than 0 means failure.
        if (type == decimalValue || type == currencyValue) {
            DECIMAL decimal{};
            const std::u16string wide = FromUtf8(text);
            if (!TextToDecimal(decimal, wide.c_str())) Fail(where, "\"" + text + "\" is no decimal number");
            if (type == decimalValue) return new DbValue(decimalValue, &decimal, 1);
            int64_t currency = 0;
            if (convertToCurrency(&decimal, decimalValue, &currency) != 0)
                Fail(where, "\"" + text + "\" is out of the currency range");
            return new DbValue(currencyValue, &currency, 1);
        }
        // The part a type doesn't have keeps its -1: a date leaves secondsOfDay alone, and a time
        // leaves julianDay alone.
        DbDateTime value{-1, -1, 0};
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = -1;
        bool valid = false;
        if (type == dateValue) {
            valid = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3;
        } else if (type == timeValue) {
            valid = std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &used) == 3;
        } else {
            // The separator is matched but not stored, so it doesn't count in sscanf's result and
            // six numbers are expected. %n doesn't count either.
            valid = std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[ T]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                                &second, &used) == 6;
        }
        // sscanf stops without complaint at the first character it has no use for. "2024-02-29x"
        // yields three numbers and used = 10, but the text has 11 characters, so it is refused.
        valid = valid && used == static_cast<int>(text.size());
        if (valid && type != timeValue) {
            // The order matters: DaysInMonth is called only once month and year are known to be in
            // range, which also makes the narrowing casts lossless. With it 2024-02-29 passes and
            // 2023-02-29 doesn't.
            valid = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                    day <= DaysInMonth(static_cast<int16_t>(month), static_cast<int16_t>(year));
            if (valid) {
                value.julianDay = JulianDayFromDate(static_cast<int16_t>(year), static_cast<uint16_t>(month),
                                                    static_cast<uint16_t>(day));
            }
        }
        if (valid && type != dateValue) {
            // 13:05:09 gives 46800 + 300 + 9 = 47109. The sum is also formed for hours or minutes
            // out of range, but then the check below throws before it is used.
            valid = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
            value.secondsOfDay = hour * 3600 + minute * 60 + second;
        }
        if (!valid) {
            Fail(where, "\"" + text + "\" is no " +
                            (type == dateValue ? "YYYY-MM-DD" : type == timeValue ? "HH:MM:SS" : "YYYY-MM-DD HH:MM:SS"));
        }
        return new DbValue(type, &value, 1);
    }

    // A parameter's value as its declared type: numbers and booleans by the
    // driver's conversions (a value out of the type's range is refused),
    // texts as they are, dates, times, decimals and currencies from their
    // texts.
    static DbValue* asDeclaredType(const DbValue& given, uint32_t type, const std::string& typeName,
                                   const std::string& where)
    {
        // Lists, ranges and JSON null can't be converted one to one, so they end here before the
        // payload is read.
        if (!given.hasSingleValue() || !given.payload) Fail(where, "wants a single value");
        switch (type) {
        case int16sValue:
        case int32sValue:
        case int64sValue:
        case numberValue:
        case booleanValue: {
            // Eight aligned bytes hold the widest of these types, an int64 or a double. Narrower
            // ones use the front of the buffer, and the rest stays zero.
            alignas(8) uint8_t data[8] = {};
            if (convertValue(given.payload, given.valueType, 0, data, type, sizeof data) != 0)
                Fail(where, given.getStringValue().toUtf8() + " is no " + typeName + " value");
            return new DbValue(type, data, 1);
        }
        case stringValue: {
            const TamLib500::SWCharString text = given.getStringValue();
            return new DbValue(stringValue, const_cast<WCHAR*>(text.c_str()), 1);
        }
        // Dates, times, decimals and currencies arrive here, usually given as plain strings. They
        // pass the same checks as the tagged form, so "2023-02-29" fails for a date parameter too.
        default: return typedValue(type, given.getStringValue().toUtf8(), where);
        }
    }

    // Builds a node per "and" or "or" group with its children in file order, and a leaf for
    // anything else. The unique_ptr owns the unfinished node, so a failure further down doesn't
    // lose what was built so far.
    DbSelectionNode* selection(const json& entry, const std::string& where)
    {
        const Nesting nesting(depth_, where);
        auto node = std::make_unique<DbSelectionNode>();
        if (!entry.is_object()) Fail(where, "wants an object");
        for (const char* group : {"and", "or"}) {
            if (!entry.contains(group)) continue;
            node->kind = group[0] == 'a' ? DbSelectionNodeKind_And : DbSelectionNodeKind_Or;
            const json& children = Array(entry[group], where + "." + group);
            for (size_t i = 0; i < children.size(); ++i) {
                AppendRecordItem(node->children, node->nChildren,
                       selection(children[i], where + "." + group + "[" + std::to_string(i) + "]"));
            }
            return node.release();
        }
        node->kind = DbSelectionNodeKind_Leaf;
        node->leaf = new DbSelectionLeaf;
        node->leaf->field = field(Member(entry, "field", where), where + ".field");
        const uint32_t op = Code(COMPARISONS, Text(Member(entry, "op", where), where + ".op"), where + ".op");
        node->leaf->comparison = op;
        // The masked code decides which kind of value is read, while the leaf keeps the full code.
        const uint32_t base = op & DB_SELECTION_OP_BASE_MASK;
        // Null tests take no operand. The entry needs no "value", and one that is there is not
        // looked at.
        if (base == DbSelectionOp_IsNull) return node.release();
        const json& given = Member(entry, "value", where);
        if (base == DbSelectionOp_Between) {
            node->leaf->value = range(given, where + ".value");
        } else {
            node->leaf->value = value(given, where + ".value");
            // The pointer is tested first because "value": null comes back as nullptr.
            if (base == DbSelectionOp_InList && !(node->leaf->value && node->leaf->value->hasMultipleValues()))
                Fail(where + ".value", "wants a list");
        }
        return node.release();
    }

    // [FROM, TO] with both ends included, or {"from", "to", "includeFrom", "includeTo"}.
    DbValue* range(const json& entry, const std::string& where)
    {
        json from, to;
        bool includeFrom = true, includeTo = true;
        if (entry.is_array() && entry.size() == 2) {
            from = entry[0];
            to = entry[1];
        } else if (entry.is_object()) {
            from = entry.value("from", json());
            to = entry.value("to", json());
            includeFrom = Flag(entry, "includeFrom", true, where);
            includeTo = Flag(entry, "includeTo", true, where);
        } else {
            Fail(where, "wants [FROM, TO] or {\"from\": ..., \"to\": ...}");
        }
        // Both ends are held by unique_ptr until the range is built, so the start is freed if
        // reading the end throws.
        std::unique_ptr<DbValue> start(value(from, where + ".from"));
        std::unique_ptr<DbValue> end(value(to, where + ".to"));
        if (!start && !end) Fail(where, "wants at least one end");
        // The range takes its type from the start, or from the end if there is no start. The check
        // above makes sure that one of them exists.
        const uint32_t type = start ? start->valueType : end->valueType;
        auto* result = new DbValue(type);
        result->valueKind = DbValueKind_Range;
        result->payload = new DbRange(type, start.get(), includeFrom, end.get(), includeTo);
        return result;
    }

    // Groups may have any number of parts, but an operator node takes a left and a right side, so
    // combine() folds the list into pairs.
    DbLinkTree* link(const json& entry, const std::string& where)
    {
        const Nesting nesting(depth_, where);
        if (!entry.is_object()) Fail(where, "wants an object");
        for (const char* group : {"and", "or"}) {
            if (!entry.contains(group)) continue;
            const json& children = Array(entry[group], where + "." + group);
            // combine() ends its recursion at exactly one part; with none it would split an empty
            // span forever.
            if (children.empty()) Fail(where + "." + group, "is empty");
            std::vector<std::unique_ptr<DbLinkTree>> parts;
            for (size_t i = 0; i < children.size(); ++i)
                parts.emplace_back(link(children[i], where + "." + group + "[" + std::to_string(i) + "]"));
            return combine(group[0] == 'a' ? DbLinkOp_And : DbLinkOp_Or, parts, 0, parts.size());
        }
        const uint32_t op = Code(LINKS, Text(Member(entry, "op", where), where + ".op"), where + ".op");
        // The left side is owned while the right one is read, as reading the right one may throw.
        std::unique_ptr<DbLinkTree> left(operand(Member(entry, "left", where), where + ".left"));
        DbLinkTree* right = operand(Member(entry, "right", where), where + ".right");
        return NewLinkOperator(op, left.release(), right);
    }

    // The parts [begin, end) joined by the operator as a balanced tree, so
    // that a long list stays shallow.
    static DbLinkTree* combine(uint32_t op, std::vector<std::unique_ptr<DbLinkTree>>& parts, size_t begin, size_t end)
    {
        // A single part moves out of the vector, leaving a null pointer behind, so the vector
        // later frees only the parts nobody took.
        if (end - begin == 1) return parts[begin].release();
        // Five parts split into [0, 2) and [2, 5), and the latter into [2, 3) and [3, 5): three
        // levels of operators where a chain would need four. The parts keep their order from left
        // to right.
        const size_t middle = begin + (end - begin) / 2;
        std::unique_ptr<DbLinkTree> left(combine(op, parts, begin, middle));
        DbLinkTree* right = combine(op, parts, middle, end);
        return NewLinkOperator(op, left.release(), right);
    }

    // A field as in "fields", or {"value": V}.
    DbLinkTree* operand(const json& entry, const std::string& where)
    {
        auto node = std::make_unique<DbLinkTree>();
        node->nodeKind = DbLinkNodeKind_Value;
        // The key "value" tells a constant from a field, so {"value": "o.id"} is a text and "o.id"
        // is a column.
        if (entry.is_object() && entry.contains("value")) {
            node->value = value(entry["value"], where + ".value");
            if (!node->value || !node->value->hasSingleValue()) Fail(where + ".value", "wants a single value");
        } else {
            auto* reference = new DbValue(unknownValue);
            node->value = reference;
            reference->valueKind = DbValueKind_FieldReference;
            reference->payload = field(entry, where);
        }
        return node.release();
    }

    // A table's alias (or name), or {"join": KIND, "left": ..., "right": ..., "on": ...}.
    DbJoinTree* join(const json& entry, const std::string& where)
    {
        const Nesting nesting(depth_, where);
        auto node = std::make_unique<DbJoinTree>();
        if (entry.is_string()) {
            const int index = tableIndex(entry.get<std::string>());
            if (index < 0) Fail(where, "\"" + entry.get<std::string>() + "\" is no table of the definition");
            node->nodeKind = DbJoinNodeKind_Table;
            node->table = def_.tables[index];
            return node.release();
        }
        node->nodeKind = DbJoinNodeKind_Operator;
        node->operatorType = Code(JOINS, Text(Member(entry, "join", where), where + ".join"), where + ".join");
        node->left = join(Member(entry, "left", where), where + ".left");
        // The parent is a plain back pointer. It stays right after release(), which gives up
        // ownership but doesn't move the node.
        node->left->parent = node.get();
        node->right = join(Member(entry, "right", where), where + ".right");
        node->right->parent = node.get();
        // Every join but a cross join must say what it joins on; for a cross join "on" is not
        // read.
        if (node->operatorType != DbJoinOp_Cross) node->linkTree = link(Member(entry, "on", where), where + ".on");
        return node.release();
    }

    void sorts(const json& list)
    {
        for (size_t i = 0; i < Array(list, "sort").size(); ++i) {
            const std::string where = "sort[" + std::to_string(i) + "]";
            auto* item = AppendRecordItem(def_.sortFields, def_.nSortFields, new DbSortField);
            item->field = field(list[i], where);
            // A plain text has no place for "descending" and sorts upwards, as does an object
            // without that key.
            item->ascending = list[i].is_object() && Flag(list[i], "descending", false, where) ? 0 : 1;
        }
    }

    void groups(const json& list)
    {
        for (size_t i = 0; i < Array(list, "groupBy").size(); ++i) {
            auto* item = AppendRecordItem(def_.groupFields, def_.nGroupFields, new DbGroupField);
            item->field = field(list[i], "groupBy[" + std::to_string(i) + "]");
        }
    }

    // Fills two arrays that belong together: parameter i of the definition has its value, or
    // nullptr, at the same index of parameterValues.
    void parameters(const json& list)
    {
        for (size_t i = 0; i < Array(list, "parameters").size(); ++i) {
            const json& entry = list[i];
            const std::string where = "parameters[" + std::to_string(i) + "]";
            std::unique_ptr<DbValue> given;
            // On an entry that is no object, find just returns end(), so the mistake is reported
            // by Member below with its proper message.
            if (const auto it = entry.find("value"); entry.is_object() && it != entry.end())
                given.reset(value(*it, where + ".value"));
            auto parameter = std::make_unique<DbParameterInfo>();
            parameter->name = Dup(FromUtf8(Text(Member(entry, "name", where), where + ".name")));
            const std::string direction = OptionalText(entry, "direction", where);
            parameter->direction =
                direction.empty() ? DbParameterDirection_Input : Code(DIRECTIONS, direction, where + ".direction");
            const std::string type = OptionalText(entry, "type", where);
            // The declared type wins, then the type of the value, and with neither the parameter
            // stays of unknown type.
            parameter->valueType = !type.empty() ? Code(VALUE_TYPES, type, where + ".type")
                                   : given      ? given->valueType
                                                : unknownValue;
            // {"type": "int64", "value": 5} is first read as an int32 and converted here. Without
            // a "type" the two types are equal by the line above, so nothing is converted and the
            // type name is never empty.
            if (given && given->valueType != parameter->valueType)
                given.reset(asDeclaredType(*given, parameter->valueType, type, where + ".value"));
            // AppendRecordItem advances the counter it is given. The values use a copy, so both
            // arrays are appended at the same index and nParameters goes up by one per entry, not
            // by two.
            uint32_t count = def_.nParameters;
            AppendRecordItem(def_.parameterValues, count, given.release());
            AppendRecordItem(def_.parameters, def_.nParameters, parameter.release());
        }
    }

    // Every parameter reference names a parameter of the "parameters" list
    // (ignoring case, as the driver matches them).
    void checkParameterReferences() const
    {
        for (const auto& [name, where] : references_) {
            bool declared = false;
            for (uint32_t i = 0; !declared && i < def_.nParameters; ++i) {
                declared = def_.parameters[i] && def_.parameters[i]->name &&
                           TamLib500::EqualsNoCase(def_.parameters[i]->name, name);
            }
            if (!declared)
                Fail(where, "names the parameter \"" + TamLib500::ToUtf8(name) + "\", which \"parameters\" does not declare");
        }
    }

    void topN(const json& list)
    {
        for (size_t i = 0; i < Array(list, "topN").size(); ++i) {
            const json& entry = list[i];
            const std::string where = "topN[" + std::to_string(i) + "]";
            auto* rule = AppendRecordItem(def_.topNInfos, def_.nTopNInfos, new DbTopNInfo);
            rule->groupField = field(Member(entry, "group", where), where + ".group");
            rule->summaryField = field(Member(entry, "summary", where), where + ".summary");
            // value() returns a copy, and binding it to a const reference keeps it alive to the
            // end of the loop body. Member has already made sure that the entry is an object,
            // which value() requires.
            const json& count = entry.value("count", json(DB_TOPN_ALL_GROUPS));
            if (!count.is_number_integer() || count.get<int64_t>() < INT32_MIN || count.get<int64_t>() > INT32_MAX)
                Fail(where + ".count", "wants a whole number");
            rule->numToDo = static_cast<int32_t>(count.get<int64_t>());
            rule->doTopN = Flag(entry, "largest", true, where) ? 1 : 0;
            rule->includeTies = Flag(entry, "ties", false, where) ? 1 : 0;
            rule->includeOthers = Flag(entry, "others", false, where) ? 1 : 0;
        }
    }

private:
    // Trees deeper than any report needs are refused before they exhaust the
    // stack of the reader or of the driver.
    static constexpr int MAX_DEPTH = 64;
    // Counts one level for as long as the calling method runs, whichever way it ends. Joins, links
    // and selections share the counter, so an "on" condition counts on top of the joins around it.
    // A chain of 64 tables joined to the left reaches level 64 and passes; one more table is
    // refused.
    struct Nesting {
        Nesting(int& depth, const std::string& where) : depth_(depth)
        {
            if (++depth_ > MAX_DEPTH) {
                // The destructor doesn't run for an object whose constructor throws, so the count
                // is taken back by hand.
                --depth_;
                Fail(where, "nests deeper than " + std::to_string(MAX_DEPTH) + " levels");
            }
        }
        ~Nesting() { --depth_; }
        int& depth_;
    };

    // The position in aliases_ equals the one in def_.tables, since tables() appends to both once
    // per entry. The comparison is case-sensitive, and -1 means no such table.
    int tableIndex(const std::string& alias) const
    {
        for (size_t i = 0; i < aliases_.size(); ++i) {
            if (aliases_[i] == alias) return static_cast<int>(i);
        }
        return -1;
    }

    struct Reference {
        std::u16string name;
        std::string where;
    };

    DbQueryDefinition& def_;
    std::vector<std::string> aliases_;
    // Filled by value() wherever a {"parameter": NAME} occurs, and read once at the end.
    std::vector<Reference> references_;
    int depth_ = 0;
};

// A new section needs its name here as well as its call in DefinitionFromJson, or every query that
// uses it is refused.
const char* const KNOWN_KEYS[] = {"tables", "fields", "joins", "where", "groupBy", "having",
                                  "sort",   "parameters", "topN", "maxRecords"};

}  // namespace

// maxRecords is written only if the query has that key and everything before it was accepted;
// otherwise the caller's value stays. The unique_ptr owns the unfinished definition if a section
// throws.
std::unique_ptr<DbQueryDefinition> DefinitionFromJson(const json& query, uint32_t& maxRecords)
{
    if (!query.is_object()) Fail("the file", "wants a JSON object");
    for (const auto& item : query.items()) {
        bool known = false;
        // A misspelt key such as "sorts" is an error rather than a section quietly left out. This
        // covers the top level only.
        for (const char* key : KNOWN_KEYS) known = known || item.key() == key;
        if (!known) Fail("the file", "has the unknown key \"" + item.key() + "\"");
    }
    auto definition = std::make_unique<DbQueryDefinition>();
    Reader reader(*definition);
    reader.tables(Member(query, "tables", "the file"));
    if (query.contains("fields")) reader.fields(query["fields"]);
    // Catches a missing "fields" and an empty list alike.
    if (definition->nRequiredFields == 0) Fail("fields", "names no field");
    if (query.contains("joins")) definition->joinTree = reader.join(query["joins"], "joins");
    if (query.contains("where")) definition->recordSelection = reader.selection(query["where"], "where");
    if (query.contains("groupBy")) reader.groups(query["groupBy"]);
    if (query.contains("having")) definition->groupSelection = reader.selection(query["having"], "having");
    if (query.contains("sort")) reader.sorts(query["sort"]);
    if (query.contains("parameters")) reader.parameters(query["parameters"]);
    // Has to follow every section that reads values, and "parameters" itself. "topN" may come
    // later, as it reads fields and plain settings but no values.
    reader.checkParameterReferences();
    if (query.contains("topN")) reader.topN(query["topN"]);
    if (query.contains("maxRecords")) {
        const json& limit = query["maxRecords"];
        // The JSON parser stores whole numbers from zero up as unsigned, so this test turns away
        // negative numbers, fractions and texts at once.
        if (!limit.is_number_unsigned() || limit.get<uint64_t>() > UINT32_MAX)
            Fail("maxRecords", "wants a number from 0 to 4294967295");
        maxRecords = static_cast<uint32_t>(limit.get<uint64_t>());
    }
    return definition;
}

}  // namespace vxdb
