// The driver's own catalog entries and the frame that every schema-rowset
// reader of the server handle shares: restrictions, OpenSchema, fields taken
// by position, texts read from them and rows compared back with what was asked.
#pragma once

#include <cstdint>

#include "adodb/ado.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbrecords.h"

// Two texts; in the catalog readers the first is the catalog and the second
// the schema. Either may be empty.
struct DbNamePair {
    TamLib500::SWCharString first;
    TamLib500::SWCharString second;

    DbNamePair() = default;
    // A null text gives an empty string.
    DbNamePair(const WCHAR* first, const WCHAR* second);
    DbNamePair(TamLib500::SWCharString first, TamLib500::SWCharString second);

    // The number of non-empty parts: 0, 1 or 2.
    uint32_t getNQualifiers() const;
    // The schema; reports an assertion when there are fewer than two parts.
    const TamLib500::SWCharString& getSecondQualifier() const;
    // Catalog first, then schema, each by the string's own order.
    friend bool operator<(const DbNamePair& a, const DbNamePair& b);
};

// One listed object: a table, view, system table, synonym, alias or procedure.
struct DbTableEntry {
    TamLib500::SWCharString name;
    DbNamePair qualifiers;  // catalog, schema; empty where the provider has none
    TamLib500::SWCharString description;
    uint32_t tableType = 0;  // TableType_...; 0 in a fresh entry
};

// Whether the filter lets an object of this type and name through; a null
// name never passes, a null filter passes everything else. The owner is
// tested against the owner pattern only when it is given.
bool MatchesTableFilter(const DbTableListFilter* filter, uint32_t tableType, const WCHAR* name, const WCHAR* owner);

// The restrictions argument of OpenSchema: a VT_ARRAY | VT_VARIANT of
// `count` slots, each empty (no restriction) until set. Raises _com_error.
class DbSchemaRestrictions {
public:
    explicit DbSchemaRestrictions(int32_t count);
    DbSchemaRestrictions(const DbSchemaRestrictions&) = delete;
    DbSchemaRestrictions& operator=(const DbSchemaRestrictions&) = delete;

    void set(int32_t index, const TamLib500::SWCharString& text);
    const _variant_t& value() const { return array_; }

private:
    _variant_t array_;
};

// What a reader asks a schema rowset for. The catalog and schema are asked
// (restricted and compared back) only where the source has them: a source
// without them lists its objects without them, whatever was asked.
struct DbSchemaRequest {
    DbSchemaRequest(bool catalogSupported, bool schemaSupported, const TamLib500::SWCharString& catalog,
                    const TamLib500::SWCharString& schema, const TamLib500::SWCharString& name);

    // Sets slots `firstSlot` (catalog), the one after it (schema) and
    // `nameSlot` where asked; `nameRestriction`, when given, is the name as
    // the provider takes it in a restriction.
    void restrict(DbSchemaRestrictions& restrictions, int32_t nameSlot,
                  const TamLib500::SWCharString* nameRestriction = nullptr, int32_t firstSlot = 0) const;
    // The compare-back of a row (SchemaValueMatches of each part asked).
    bool matches(const TamLib500::SWCharString& rowCatalog, const TamLib500::SWCharString& rowSchema,
                 const TamLib500::SWCharString& rowName, bool compareSchema = true) const;

    TamLib500::SWCharString catalog;
    TamLib500::SWCharString schema;
    TamLib500::SWCharString name;
};

// The field at a 0-based position. When assertion reporting is on, a name
// other than `expectedName` is reported as "<variable>->Name.operator ==
// (L\"<expectedName>\")". Raises _com_error when there is no such field.
FieldPtr GetSchemaField(_Recordset* recordset, int32_t position, const char* variable, const char16_t* expectedName);

// The field's current value as text; empty and null values give "".
TamLib500::SWCharString GetSchemaFieldText(Field* field);

// Compare-back, for providers that ignore restrictions: false when the value
// a restriction slot was set to differs from the row's, ignoring case. Pass
// the plain text of a slot that was set and "" for one that was not, which
// matches every row.
class DbServerHandle;

bool SchemaValueMatches(const TamLib500::SWCharString& requested, const TamLib500::SWCharString& rowValue);

// A table or procedure name as the provider expects it in a TABLES,
// PROCEDURES or COLUMNS restriction: providers of kind 3 take it as a quoted
// identifier, with the closing quote doubled inside.
TamLib500::SWCharString NameRestriction(const DbServerHandle& handle, const TamLib500::SWCharString& name);
