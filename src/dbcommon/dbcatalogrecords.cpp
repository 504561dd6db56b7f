// The catalog detail records of the interface (indexes, keys, foreign keys,
// child tables and rowsets): constructors and destructors.
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"

using namespace dbrecordcopy;

// ---- DbIndexInfo

DbIndexInfo::DbIndexInfo()
    : size(sizeof(DbIndexInfo)),
      reserved0_(0),
      name(nullptr),
      nColumns(0),
      reserved1_(0),
      columns(nullptr),
      primaryKey(0),
      unique(0),
      reserved2_(0)
{
}

DbIndexInfo::~DbIndexInfo()
{
    delete[] name;
    // nColumns must be the length of the columns array whenever the record is destroyed; whoever
    // fills the array sets both together.
    FreeTexts(columns, nColumns);
}

void FreeIndexInfoItems(uint32_t count, DbIndexInfo** items) { DeleteAll(items, count); }

// ---- DbKeyColumnInfo, DbForeignKeyInfo

DbKeyColumnInfo::DbKeyColumnInfo()
    : size(sizeof(DbKeyColumnInfo)),
      reserved0_(0),
      foreignTable(nullptr),
      primaryTable(nullptr),
      nColumns(0),
      reserved1_(0),
      foreignColumns(nullptr),
      primaryColumns(nullptr)
{
}

// Owns both table names and both column lists. One count serves the two lists, because
// foreignColumns[i] pairs with primaryColumns[i], so they have to be equally long.
DbKeyColumnInfo::~DbKeyColumnInfo()
{
    delete[] foreignTable;
    delete[] primaryTable;
    FreeTexts(foreignColumns, nColumns);
    FreeTexts(primaryColumns, nColumns);
}

// The nested key column record is made here without throwing, so keyColumns is null when memory
// runs out, and code that fills it has to test for that. The destructor accepts the null.
DbForeignKeyInfo::DbForeignKeyInfo()
    : size(sizeof(DbForeignKeyInfo)),
      reserved0_(0),
      primaryKeyName(nullptr),
      foreignKeyName(nullptr),
      keyColumns(new (std::nothrow) DbKeyColumnInfo),
      trailingWord1(1),
      trailingWord2(4)
{
}

DbForeignKeyInfo::~DbForeignKeyInfo()
{
    delete[] primaryKeyName;
    delete[] foreignKeyName;
    delete keyColumns;
}

void FreeForeignKeyInfoItems(uint32_t count, DbForeignKeyInfo** items) { DeleteAll(items, count); }

// ---- DbChildTableInfo, DbChildRowsetInfo

DbChildTableInfo::DbChildTableInfo()
    : size(sizeof(DbChildTableInfo)),
      reserved0_(0),
      name(nullptr),
      qualifiers(new (std::nothrow) DbKeyColumnInfo),
      flag(0),
      reserved1_{}
{
}

// The qualifiers record made by the constructor belongs to this one, and its own destructor frees
// the table and column names in it.
DbChildTableInfo::~DbChildTableInfo()
{
    delete[] name;
    delete qualifiers;
}

DbChildRowsetInfo::DbChildRowsetInfo()
    : size(sizeof(DbChildRowsetInfo)), reserved0_(0), table(nullptr), name1(nullptr), name2(nullptr)
{
}

// Frees the table and both names, so a record must not be given pointers that something else also
// frees.
DbChildRowsetInfo::~DbChildRowsetInfo()
{
    delete table;
    delete[] name1;
    delete[] name2;
}

void FreeChildRowsetInfoItems(uint32_t count, DbChildRowsetInfo** items)
{
    DeleteAll(items, count);
}
