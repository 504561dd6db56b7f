// Conversions between the engine's cells and values and OLE Automation VARIANTs.
#pragma once

#include "adodb/provider.h"
#include "com/com.h"

namespace adocore {

// The VARIANT of a cell of a column of the given type: the type's own VARIANT
// type where the cell fits it (VT_BOOL for every non-zero word of a boolean),
// else the cell's natural one (a dynamically typed engine may hold a text in
// a numeric column). Binary cells become VT_ARRAY|VT_UI1, a zero-length one a
// zero-length array. Raises _com_error(E_OUTOFMEMORY).
void CellToVariant(const dbprov::Cell& cell, DataTypeEnum type, VARIANT* out);

// A parameter value or a restriction from a VARIANT; VT_EMPTY and a missing
// argument (VT_ERROR DISP_E_PARAMNOTFOUND) give Kind::Empty. Raises
// _com_error(DISP_E_TYPEMISMATCH) for what has no value form.
dbprov::Value VariantToValue(const VARIANT& value);

// The VARIANT of an owned value (VT_EMPTY for Kind::Empty).
_variant_t ValueToVariant(const dbprov::Value& value);

}  // namespace adocore
