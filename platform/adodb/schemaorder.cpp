#include "adodb/schemaorder.h"

#include <initializer_list>

namespace dbprov {

namespace {

const Value& At(const std::vector<Value>& row, size_t column)
{
    static const Value null = Value::null();
    return column < row.size() ? row[column] : null;
}

bool IsNull(const Value& v) { return v.kind == Value::Kind::Empty || v.kind == Value::Kind::Null; }

// -1, 0 or 1; nulls first, numbers before texts.
int Compare(const Value& a, const Value& b)
{
    if (IsNull(a) || IsNull(b)) return IsNull(a) == IsNull(b) ? 0 : IsNull(a) ? -1 : 1;
    const bool aText = a.kind == Value::Kind::Text, bText = b.kind == Value::Kind::Text;
    if (aText != bText) return aText ? 1 : -1;
    if (aText) return a.text < b.text ? -1 : b.text < a.text ? 1 : 0;
    return a.i < b.i ? -1 : b.i < a.i ? 1 : 0;
}

int CompareColumns(const std::vector<Value>& a, const std::vector<Value>& b, std::initializer_list<size_t> columns)
{
    for (size_t c : columns)
        if (const int order = Compare(At(a, c), At(b, c))) return order;
    return 0;
}

// OLE DB column positions.
constexpr size_t IDX_UNIQUE = 7, IDX_TYPE = 9, IDX_ORDINAL = 16;
constexpr size_t FK_ORDINAL = 12, FK_NAME = 16;

}  // namespace

void PutInSchemaOrder(SchemaEnum schema, MemoryRowStream& rows)
{
    switch (schema) {
    case adSchemaColumns:
    case adSchemaProcedureParameters:
    case adSchemaProcedureColumns:
        rows.sortRows([](const std::vector<Value>& a, const std::vector<Value>& b) {
            return CompareColumns(a, b, {0, 1, 2}) < 0;
        });
        break;
    case adSchemaIndexes:
        rows.sortRows([](const std::vector<Value>& a, const std::vector<Value>& b) {
            // Unique first: the order of the NON_UNIQUE flag in ODBC terms.
            if (const int unique = Compare(At(b, IDX_UNIQUE), At(a, IDX_UNIQUE))) return unique < 0;
            return CompareColumns(a, b, {IDX_TYPE, 3, 4, 5, 0, 1, 2, IDX_ORDINAL}) < 0;
        });
        break;
    case adSchemaForeignKeys:
        rows.sortRows([](const std::vector<Value>& a, const std::vector<Value>& b) {
            if (const int order = CompareColumns(a, b, {0, 1, 2, 6, 7, 8, FK_NAME})) return order < 0;
            // Two unnamed keys between the same tables: only their order of
            // arrival tells their rows apart.
            if (IsNull(At(a, FK_NAME))) return false;
            return Compare(At(a, FK_ORDINAL), At(b, FK_ORDINAL)) < 0;
        });
        break;
    default: break;
    }
}

}  // namespace dbprov
