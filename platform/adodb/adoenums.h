// ADO's enumerations with their documented numbers. The object model, the cursor
// engine and the providers all use them; the driver uses them unqualified.
#pragma once

#include <cstdint>

// The numbers have gaps, so they suit comparisons and switches but not array indexes. adEmpty is
// zero, which is also the type a new Parameter object starts with before one is put.
enum DataTypeEnum : int32_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adFileTime = 64,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adUserDefined = 132,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adChapter = 136,
    adPropVariant = 138,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
    // A flag and not a type of its own: it is or-ed with an element type, so an array of adInteger
    // is 0x2000 | 3 = 0x2003.
    adArray = 0x2000,
};

enum SchemaEnum : int32_t {
    adSchemaCatalogs = 1,
    adSchemaColumns = 4,
    adSchemaProcedures = 16,
    adSchemaSchemata = 17,
    adSchemaTables = 20,
    adSchemaProcedureParameters = 26,
    adSchemaForeignKeys = 27,
    adSchemaPrimaryKeys = 28,
    adSchemaProcedureColumns = 29,
    adSchemaDBInfoLiterals = 31,
    adSchemaIndexes = 12,
};

// The values are bits and can be combined. A connection that is opening asynchronously holds
// adStateConnecting | adStateExecuting = 6, so comparing with == adStateOpen fails for it, as it
// should.
enum ObjectStateEnum : int32_t {
    adStateClosed = 0,
    adStateOpen = 1,
    adStateConnecting = 2,
    adStateExecuting = 4,
    adStateFetching = 8,
};

enum CommandTypeEnum : int32_t {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
    adCmdFile = 256,
    adCmdTableDirect = 512,
};

// The options take the bits 0x10 to 0x80, which the command types leave free, so adCmdText |
// adAsyncExecute = 0x11 can be masked apart again. The unspecified value -1 has all bits set, so
// compare with it before testing a single bit.
enum ExecuteOptionEnum : int32_t {
    adOptionUnspecified = -1,
    adAsyncExecute = 0x10,
    adAsyncFetch = 0x20,
    adAsyncFetchNonBlocking = 0x40,
    adExecuteNoRecords = 0x80,
};

// Open and Execute take a command type and execute options in one word.
constexpr int32_t operator|(CommandTypeEnum a, ExecuteOptionEnum b) { return int32_t{a} | int32_t{b}; }
// Both operand orders exist so that callers can write either. The result is a plain int32_t
// because the combination is a member of neither enumeration; C++20 deprecates the built-in
// operator between two different enumerations.
constexpr int32_t operator|(ExecuteOptionEnum a, CommandTypeEnum b) { return int32_t{a} | int32_t{b}; }

enum ConnectOptionEnum : int32_t {
    adConnectUnspecified = -1,
    // Has the same value as adAsyncExecute. The two do not clash because the connection's Open and
    // Execute read separate option arguments.
    adAsyncConnect = 0x10,
};

enum CursorTypeEnum : int32_t {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};

enum LockTypeEnum : int32_t {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};

enum CursorLocationEnum : int32_t {
    adUseServer = 2,
    adUseClient = 3,
};

enum ConnectModeEnum : int32_t {
    adModeUnknown = 0,
    adModeRead = 1,
    adModeWrite = 2,
    adModeReadWrite = 3,
};

// The values run from 0 to 4 without a gap, and the range check in ParameterImpl::PutDirection
// depends on that.
enum ParameterDirectionEnum : int32_t {
    adParamUnknown = 0,
    adParamInput = 1,
    adParamOutput = 2,
    adParamInputOutput = 3,
    adParamReturnValue = 4,
};

enum ParameterAttributesEnum : int32_t {
    adParamSigned = 0x10,
    adParamNullable = 0x40,
    adParamLong = 0x80,
};

enum RecordTypeEnum : int32_t {
    adSimpleRecord = 0,
    adCollectionRecord = 1,
    adStructDoc = 2,
};

enum RecordOpenOptionsEnum : int32_t {
    adOpenRecordUnspecified = -1,
    adDelayFetchFields = 0x8000,
    adDelayFetchStream = 0x4000,
};

enum RecordCreateOptionsEnum : int32_t {
    adFailIfNotExists = -1,
    adCreateNonCollection = 0,
};

enum FieldAttributeEnum : int32_t {
    adFldMayDefer = 0x2,
    adFldUpdatable = 0x4,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldRowID = 0x100,
    adFldKeyColumn = 0x8000,
};

enum FilterGroupEnum : int32_t {
    adFilterNone = 0,
};

enum BookmarkEnum : int32_t {
    adBookmarkCurrent = 0,
    adBookmarkFirst = 1,
    adBookmarkLast = 2,
};

enum PositionEnum : int32_t {
    adPosUnknown = -1,
    adPosBOF = -2,
    adPosEOF = -3,
};

// OLE DB's column flags as a provider reports them (ADO's Field.Attributes
// uses the same bits).
constexpr uint32_t DBCOLUMNFLAGS_ISFIXEDLENGTH = 0x10;
constexpr uint32_t DBCOLUMNFLAGS_ISNULLABLE = 0x20;
constexpr uint32_t DBCOLUMNFLAGS_MAYBENULL = 0x40;
constexpr uint32_t DBCOLUMNFLAGS_ISLONG = 0x80;
constexpr uint32_t DBCOLUMNFLAGS_ISROWID = 0x100;
// This bit has no counterpart in FieldAttributeEnum. Its value equals adArray, but one is a column
// flag and the other a type flag.
constexpr uint32_t DBCOLUMNFLAGS_ISCHAPTER = 0x2000;
