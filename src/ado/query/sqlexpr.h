// The SQL function catalogue of the string table: categories of ODBC scalar
// functions with the value types of their arguments and results, and the ODBC
// SQL type map of the conversion function.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbtypes.h"

// Bit value of a function's flags: the server can evaluate the function.
constexpr uint32_t FUNCTION_FLAG_SERVER_EVALUATES = 2;
// The additional-information index of a function that takes an SQL type.
constexpr uint32_t SQL_TYPE_MAP_INFO_INDEX = 2;
// First id of the SQL type map: the entry count, then the entries.
constexpr uint32_t SQL_TYPE_MAP_ID = 1200;

struct FunctionDescriptor {
    TamLib500::SWCharString name;
    uint32_t resultType = unknownValue;
    std::vector<uint32_t> argumentTypes;  // in line order
    uint32_t flags = 0;
    uint32_t additionalInfoTypeIndex = 0;
};

struct FunctionCategory {
    TamLib500::SWCharString name;
    std::list<FunctionDescriptor> functions;  // in id order
};

struct SqlTypeMapEntry {
    TamLib500::SWCharString sqlTypeName;
    uint32_t valueType = unknownValue;
};

// The category whose line is at `categoryId` ("NAME,n") with those of its n
// function lines that parse; a malformed function line is left out. 0, or 11
// (the category untouched) when the line is missing, empty or has no comma.
uint32_t readFunctionCategory(uint32_t categoryId, const TamLib500::SWCharString& locale, uint8_t capability,
                              FunctionCategory& category);

// One function line "NAME,resultType,nArgs,argType...[,flags[,infoIndex]]".
// The server-evaluates bit of the flags is set when `capability` is non-zero
// and cleared otherwise. 0, or 11 (the descriptor untouched) for a missing or
// malformed line; a number where a type name must stand is malformed.
uint32_t parseFunctionLine(uint32_t stringId, const TamLib500::SWCharString& locale, uint8_t capability,
                           FunctionDescriptor& function);

// The SQL type map whose count is at `firstId`, in string-table order; a line
// without a comma is reported and skipped. 0, or 11 with the map left empty
// when the count line or one of the entries is missing.
uint32_t readSqlTypeMap(uint32_t firstId, const TamLib500::SWCharString& locale, std::list<SqlTypeMapEntry>& map);
