/*
 * Supplies the shared plumbing that data providers and the layer above them lean on: errors,
 * value-to-cell conversion, connection-key lookup, in-memory rowsets, schema column layouts and
 * the provider registry. A schema rowset starts from the layout table, which is built once and
 * then only read; MakeSchemaStream copies one layout into a stream, addRow fills it, and next and
 * cell read it back through Value::asCell. The registry is one process-wide list behind a mutex,
 * and lookups hand out shared ownership of its entries, so a provider found earlier stays usable
 * after it is replaced or removed.
 */
#include "adodb/provider.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "tamlib/strconv.h"

namespace dbprov {

ProviderError::ProviderError(HRESULT hr, std::u16string description, std::u16string source,
                             std::u16string sqlState, int32_t nativeError)
    : hr_(hr)
{
    // The one record repeats the exception's own HRESULT, so hr() and records() agree.
    records_.push_back({hr, std::move(description), std::move(source), std::move(sqlState), nativeError});
}

Cell Value::asCell() const
{
    // Numbers, dates, decimals and GUIDs are copied into the cell, but a text or binary cell only
    // points into this value's buffers and dangles once they change.
    Cell c;
    switch (kind) {
    // A cell has no kind for "no value given", so Empty and Null can't be told apart after this.
    case Kind::Empty:
    case Kind::Null: c.setNull(); break;
    case Kind::Int: c.setInt(i); break;
    case Kind::Double: c.setDouble(d); break;
    case Kind::Bool: c.setBool(i != 0); break;
    case Kind::Date: c.setDate(d); break;
    // The integer is already scaled by 10000 and is copied as it is: 1.5 is held as 15000.
    case Kind::Currency: c.kind = Cell::Kind::Currency; c.i = i; break;
    case Kind::Decimal: c.kind = Cell::Kind::Decimal; c.dec = dec; break;
    case Kind::Guid: c.kind = Cell::Kind::Guid; c.guid = guid; break;
    case Kind::Text: c.setText16(text.data(), text.size()); break;
    case Kind::Bytes: c.setBytes(bytes.data(), bytes.size()); break;
    }
    return c;
}

// Walks from the back so that the last duplicate wins: with "Mode=Read;mode=Write" a lookup of
// "MODE" gives "Write". The pointer leads into items, so a later set or erase may invalidate it.
const std::u16string* ConnectionKeys::find(std::u16string_view key) const
{
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (TamLib500::EqualsNoCase(it->first, key))
            return &it->second;
    return nullptr;
}

// Leaves exactly one entry for the key and moves it to the end of the order. The key must not be a
// view of a string inside items, because erase may destroy that string before it is copied.
void ConnectionKeys::set(std::u16string_view key, std::u16string value)
{
    erase(key);
    items.emplace_back(std::u16string(key), std::move(value));
}

// Removes all duplicates, not just the last; otherwise find would bring an earlier value back to
// light.
void ConnectionKeys::erase(std::u16string_view key)
{
    std::erase_if(items, [&](const auto& kv) { return TamLib500::EqualsNoCase(kv.first, key); });
}

std::unique_ptr<RowStream> RowStream::openChapter(uint32_t)
{
    throw ProviderError(adErrFeatureNotAvailable, u"The provider has no chapter columns.", u"");
}

void MemoryRowStream::addRow(std::vector<Value> row)
{
    if (row.size() > columns_.size())
        throw ProviderError(E_INVALIDARG, u"A row has more values than the rowset has columns.", u"");
    // Missing trailing values are read as nulls, not stored.
    rows_.push_back(std::move(row));
}

// Stored rows can be shorter than the column list, so less has to check sizes before it indexes.
// The read position is a plain row number and is left alone, so sorting in mid-read changes which
// row is current.
void MemoryRowStream::sortRows(const std::function<bool(const std::vector<Value>&, const std::vector<Value>&)>& less)
{
    std::stable_sort(rows_.begin(), rows_.end(), less);
}

bool MemoryRowStream::next()
{
    // The position stops one past the last row, however often next is called. With two rows it
    // runs 0, 1, 2, 3 and stays at 3, returning true, true, false, false.
    if (pos_ <= rows_.size())
        ++pos_;
    return pos_ <= rows_.size();
}

void MemoryRowStream::cell(uint32_t col, Cell& out)
{
    // The zero test comes first because pos_ - 1 would wrap around. The column is checked against
    // the row's own length, which is how omitted trailing values come to read as null.
    if (pos_ == 0 || pos_ > rows_.size() || col >= rows_[pos_ - 1].size()) {
        out.setNull();
        return;
    }
    out = rows_[pos_ - 1][col].asCell();
}

namespace {

// Variable-length text of up to 128 characters, hence no fixed-length flag.
ColumnInfo W(const char16_t* name) { return {name, adVarWChar, 128, 0, 0, DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL}; }
ColumnInfo T(const char16_t* name, DataTypeEnum type, int64_t size, uint8_t precision = 0)
{
    return {name, type, size, precision, 0, DBCOLUMNFLAGS_ISFIXEDLENGTH | DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL};
}
ColumnInfo Guid(const char16_t* name) { return T(name, adGUID, 16); }
// Precision is the digit count of the type's largest value: 65535 has 5 digits, 4294967295 has 10.
ColumnInfo U2(const char16_t* name) { return T(name, adUnsignedSmallInt, 2, 5); }
ColumnInfo I2(const char16_t* name) { return T(name, adSmallInt, 2, 5); }
ColumnInfo U4(const char16_t* name) { return T(name, adUnsignedInt, 4, 10); }
ColumnInfo I4(const char16_t* name) { return T(name, adInteger, 4, 10); }
ColumnInfo U8(const char16_t* name) { return T(name, adUnsignedBigInt, 8, 20); }
// Two bytes, the width of a VARIANT_BOOL, not of a C++ bool.
ColumnInfo B(const char16_t* name) { return T(name, adBoolean, 2); }
ColumnInfo D(const char16_t* name) { return T(name, adDate, 8); }
ColumnInfo LongW(const char16_t* name)
{
    return {name, adLongVarWChar, 0x7FFFFFFF, 0, 0, DBCOLUMNFLAGS_ISLONG | DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL};
}

// Order is part of the meaning here: rows are filled by position and restrictions apply to a
// rowset's first columns, so inserting or moving a column shifts the values of code that fills it.
std::map<SchemaEnum, std::vector<ColumnInfo>> MakeSchemaTable()
{
    std::map<SchemaEnum, std::vector<ColumnInfo>> t;
    t[adSchemaCatalogs] = {W(u"CATALOG_NAME"), W(u"DESCRIPTION")};
    t[adSchemaSchemata] = {W(u"CATALOG_NAME"), W(u"SCHEMA_NAME"), W(u"SCHEMA_OWNER"),
                           W(u"DEFAULT_CHARACTER_SET_CATALOG"), W(u"DEFAULT_CHARACTER_SET_SCHEMA"),
                           W(u"DEFAULT_CHARACTER_SET_NAME")};
    t[adSchemaTables] = {W(u"TABLE_CATALOG"), W(u"TABLE_SCHEMA"), W(u"TABLE_NAME"), W(u"TABLE_TYPE"),
                         Guid(u"TABLE_GUID"), W(u"DESCRIPTION"), U4(u"TABLE_PROPID"), D(u"DATE_CREATED"),
                         D(u"DATE_MODIFIED")};
    t[adSchemaColumns] = {W(u"TABLE_CATALOG"), W(u"TABLE_SCHEMA"), W(u"TABLE_NAME"), W(u"COLUMN_NAME"),
                          Guid(u"COLUMN_GUID"), U4(u"COLUMN_PROPID"), U4(u"ORDINAL_POSITION"),
                          B(u"COLUMN_HASDEFAULT"), LongW(u"COLUMN_DEFAULT"), U4(u"COLUMN_FLAGS"),
                          B(u"IS_NULLABLE"), U2(u"DATA_TYPE"), Guid(u"TYPE_GUID"),
                          U4(u"CHARACTER_MAXIMUM_LENGTH"), U4(u"CHARACTER_OCTET_LENGTH"),
                          U2(u"NUMERIC_PRECISION"), I2(u"NUMERIC_SCALE"), U4(u"DATETIME_PRECISION"),
                          W(u"CHARACTER_SET_CATALOG"), W(u"CHARACTER_SET_SCHEMA"), W(u"CHARACTER_SET_NAME"),
                          W(u"COLLATION_CATALOG"), W(u"COLLATION_SCHEMA"), W(u"COLLATION_NAME"),
                          W(u"DOMAIN_CATALOG"), W(u"DOMAIN_SCHEMA"), W(u"DOMAIN_NAME"), W(u"DESCRIPTION")};
    t[adSchemaProcedures] = {W(u"PROCEDURE_CATALOG"), W(u"PROCEDURE_SCHEMA"), W(u"PROCEDURE_NAME"),
                             I2(u"PROCEDURE_TYPE"), LongW(u"PROCEDURE_DEFINITION"), W(u"DESCRIPTION"),
                             D(u"DATE_CREATED"), D(u"DATE_MODIFIED")};
    t[adSchemaProcedureParameters] = {W(u"PROCEDURE_CATALOG"), W(u"PROCEDURE_SCHEMA"), W(u"PROCEDURE_NAME"),
                                      W(u"PARAMETER_NAME"), U2(u"ORDINAL_POSITION"), U2(u"PARAMETER_TYPE"),
                                      B(u"PARAMETER_HASDEFAULT"), LongW(u"PARAMETER_DEFAULT"), B(u"IS_NULLABLE"),
                                      U2(u"DATA_TYPE"), U4(u"CHARACTER_MAXIMUM_LENGTH"),
                                      U4(u"CHARACTER_OCTET_LENGTH"), U2(u"NUMERIC_PRECISION"),
                                      I2(u"NUMERIC_SCALE"), W(u"DESCRIPTION"), W(u"TYPE_NAME"),
                                      W(u"LOCAL_TYPE_NAME")};
    t[adSchemaProcedureColumns] = {W(u"PROCEDURE_CATALOG"), W(u"PROCEDURE_SCHEMA"), W(u"PROCEDURE_NAME"),
                                   W(u"COLUMN_NAME"), Guid(u"COLUMN_GUID"), U4(u"COLUMN_PROPID"),
                                   I4(u"ROWSET_NUMBER"), U4(u"ORDINAL_POSITION"), B(u"IS_NULLABLE"),
                                   U2(u"DATA_TYPE"), Guid(u"TYPE_GUID"), U4(u"CHARACTER_MAXIMUM_LENGTH"),
                                   U4(u"CHARACTER_OCTET_LENGTH"), U2(u"NUMERIC_PRECISION"), I2(u"NUMERIC_SCALE"),
                                   W(u"DESCRIPTION")};
    t[adSchemaIndexes] = {W(u"TABLE_CATALOG"), W(u"TABLE_SCHEMA"), W(u"TABLE_NAME"), W(u"INDEX_CATALOG"),
                          W(u"INDEX_SCHEMA"), W(u"INDEX_NAME"), B(u"PRIMARY_KEY"), B(u"UNIQUE"),
                          B(u"CLUSTERED"), U2(u"TYPE"), I4(u"FILL_FACTOR"), I4(u"INITIAL_SIZE"), I4(u"NULLS"),
                          B(u"SORT_BOOKMARKS"), B(u"AUTO_UPDATE"), I4(u"NULL_COLLATION"),
                          U4(u"ORDINAL_POSITION"), W(u"COLUMN_NAME"), Guid(u"COLUMN_GUID"), U4(u"COLUMN_PROPID"),
                          I2(u"COLLATION"), U8(u"CARDINALITY"), I4(u"PAGES"), W(u"FILTER_CONDITION"),
                          B(u"INTEGRATED")};
    t[adSchemaPrimaryKeys] = {W(u"TABLE_CATALOG"), W(u"TABLE_SCHEMA"), W(u"TABLE_NAME"), W(u"COLUMN_NAME"),
                              Guid(u"COLUMN_GUID"), U4(u"COLUMN_PROPID"), U4(u"ORDINAL"), W(u"PK_NAME")};
    t[adSchemaForeignKeys] = {W(u"PK_TABLE_CATALOG"), W(u"PK_TABLE_SCHEMA"), W(u"PK_TABLE_NAME"),
                              W(u"PK_COLUMN_NAME"), Guid(u"PK_COLUMN_GUID"), U4(u"PK_COLUMN_PROPID"),
                              W(u"FK_TABLE_CATALOG"), W(u"FK_TABLE_SCHEMA"), W(u"FK_TABLE_NAME"),
                              W(u"FK_COLUMN_NAME"), Guid(u"FK_COLUMN_GUID"), U4(u"FK_COLUMN_PROPID"),
                              U4(u"ORDINAL"), W(u"UPDATE_RULE"), W(u"DELETE_RULE"), W(u"PK_NAME"), W(u"FK_NAME"),
                              I2(u"DEFERRABILITY")};
    t[adSchemaDBInfoLiterals] = {W(u"LiteralName"), W(u"LiteralValue"), W(u"InvalidChars"),
                                 W(u"InvalidStartingChars"), I4(u"Literal"), B(u"Supported"), I4(u"Maxlen")};
    return t;
}

}  // namespace

const std::vector<ColumnInfo>& SchemaColumns(SchemaEnum schema)
{
    // Never destroyed: a schema call given up on may still read them while
    // the process exits.
    static const auto* const table = new const auto(MakeSchemaTable());
    // The function returns a reference, so the unknown-schema case also needs an object that
    // outlives the call.
    static const auto* const none = new const std::vector<ColumnInfo>;
    auto it = table->find(schema);
    return it == table->end() ? *none : it->second;
}

// The stream gets its own copy of the layout. For an unknown schema it has no columns, and addRow
// then rejects any row holding a value.
std::unique_ptr<MemoryRowStream> MakeSchemaStream(SchemaEnum schema)
{
    return std::make_unique<MemoryRowStream>(SchemaColumns(schema));
}

namespace {

// The mutex guards the list alone; the entries are const and can be read without it.
struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<const ProviderInfo>> providers;
};

Registry& TheRegistry()
{
    // Built on first use, so a static registrar in another source file can run before this file's
    // own statics are initialised.
    static Registry* registry = new Registry;  // outlives every static registrar and user
    return *registry;
}

bool Matches(const ProviderInfo& p, std::u16string_view key)
{
    return TamLib500::EqualsNoCase(p.name, key) || TamLib500::EqualsNoCase(p.progId, key);
}

}  // namespace

void RegisterProvider(ProviderInfo info)
{
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Compares names only, so two providers with different names may share a program id; lookups
    // then return the one registered first. This must run before info is moved from below.
    std::erase_if(r.providers, [&](const auto& p) { return TamLib500::EqualsNoCase(p->name, info.name); });
    r.providers.push_back(std::make_shared<const ProviderInfo>(std::move(info)));
}

bool UnregisterProvider(std::u16string_view nameOrProgId)
{
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // One key can remove several entries, for instance when it is the program id of two providers.
    return std::erase_if(r.providers, [&](const auto& p) { return Matches(*p, nameOrProgId); }) > 0;
}

std::shared_ptr<const ProviderInfo> FindProvider(std::u16string_view nameOrProgId)
{
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (const auto& p : r.providers)
        if (Matches(*p, nameOrProgId))
            return p;
    return nullptr;
}

std::vector<std::shared_ptr<const ProviderInfo>> RegisteredProviders()
{
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // The list is copied while the lock is still held, so callers can walk their snapshot while
    // others register or remove providers.
    return r.providers;
}

}  // namespace dbprov
