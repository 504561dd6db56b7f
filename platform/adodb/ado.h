// The ADO object model: Connection, Recordset, Command, Record and their
// collections, created by program id ("ADODB.Connection", ...) and used
// through the smart pointers below. Every member raises _com_error on failure
// (the standard HRESULTs of hresult.h) and, for provider failures, fills the
// connection's Errors with one Error per provider diagnostic.
#pragma once

#include "adodb/adoenums.h"
#include "com/com.h"

using ADO_LONGPTR = int64_t;

struct Error;
struct Errors;
struct Property;
struct Properties;
struct Field;
struct Fields;
struct _Parameter;
struct Parameters;
struct _Command;
struct _Connection;
struct _Recordset;
struct _Record;

_COM_SMARTPTR_TYPEDEF(Error);
_COM_SMARTPTR_TYPEDEF(Errors);
_COM_SMARTPTR_TYPEDEF(Property);
_COM_SMARTPTR_TYPEDEF(Properties);
_COM_SMARTPTR_TYPEDEF(Field);
_COM_SMARTPTR_TYPEDEF(Fields);
_COM_SMARTPTR_TYPEDEF(_Parameter);
_COM_SMARTPTR_TYPEDEF(Parameters);
_COM_SMARTPTR_TYPEDEF(_Command);
_COM_SMARTPTR_TYPEDEF(_Connection);
_COM_SMARTPTR_TYPEDEF(_Recordset);
_COM_SMARTPTR_TYPEDEF(_Record);

// ADO's own class ids.
inline constexpr CLSID CLSID_Connection{0x00000514, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Recordset{0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Command{0x00000507, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Record{0x00000560, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

#define VX_ADO_IID(d1) {d1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}}

struct Error : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000500);
    virtual int32_t GetNumber() = 0;
    virtual _bstr_t GetSource() = 0;
    virtual _bstr_t GetDescription() = 0;
    virtual _bstr_t GetSQLState() = 0;
    virtual int32_t GetNativeError() = 0;

protected:
    ~Error() = default;
};

struct Errors : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000501);
    virtual int32_t GetCount() = 0;
    virtual ErrorPtr GetItem(const _variant_t& index) = 0;  // 0-based ordinal
    virtual void Clear() = 0;

protected:
    ~Errors() = default;
};

struct Property : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000503);
    virtual _bstr_t GetName() = 0;
    virtual _variant_t GetValue() = 0;
    virtual void PutValue(const _variant_t& value) = 0;
    virtual DataTypeEnum GetType() = 0;
    virtual int32_t GetAttributes() = 0;

protected:
    ~Property() = default;
};

struct Properties : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000504);
    virtual int32_t GetCount() = 0;
    // By 0-based ordinal or by name ignoring case; adErrItemNotFound otherwise.
    virtual PropertyPtr GetItem(const _variant_t& index) = 0;
    virtual void Refresh() = 0;

protected:
    ~Properties() = default;
};

struct Field : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000569);
    virtual _bstr_t GetName() = 0;
    virtual DataTypeEnum GetType() = 0;
    virtual ADO_LONGPTR GetDefinedSize() = 0;
    virtual ADO_LONGPTR GetActualSize() = 0;
    virtual uint8_t GetPrecision() = 0;
    virtual uint8_t GetNumericScale() = 0;
    virtual int32_t GetAttributes() = 0;
    // The current row's value; a chapter column gives its child Recordset
    // (VT_DISPATCH), which follows this recordset's current row.
    virtual _variant_t GetValue() = 0;
    virtual PropertiesPtr GetProperties() = 0;

protected:
    ~Field() = default;
};

struct Fields : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000564);
    virtual int32_t GetCount() = 0;
    virtual FieldPtr GetItem(const _variant_t& index) = 0;
    virtual void Refresh() = 0;

protected:
    ~Fields() = default;
};

struct _Parameter : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x0000050C);
    virtual _bstr_t GetName() = 0;
    virtual void PutName(const _bstr_t& name) = 0;
    virtual DataTypeEnum GetType() = 0;
    virtual void PutType(DataTypeEnum type) = 0;
    virtual ParameterDirectionEnum GetDirection() = 0;
    virtual void PutDirection(ParameterDirectionEnum direction) = 0;
    virtual ADO_LONGPTR GetSize() = 0;
    virtual void PutSize(ADO_LONGPTR size) = 0;
    virtual int32_t GetAttributes() = 0;
    virtual void PutAttributes(int32_t attributes) = 0;
    virtual uint8_t GetPrecision() = 0;
    virtual void PutPrecision(uint8_t precision) = 0;
    virtual uint8_t GetNumericScale() = 0;
    virtual void PutNumericScale(uint8_t scale) = 0;
    virtual _variant_t GetValue() = 0;
    virtual void PutValue(const _variant_t& value) = 0;

protected:
    ~_Parameter() = default;
};

struct Parameters : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x0000050D);
    virtual int32_t GetCount() = 0;
    virtual _ParameterPtr GetItem(const _variant_t& index) = 0;
    virtual void Append(IDispatch* parameter) = 0;
    virtual void Delete(const _variant_t& index) = 0;
    virtual void Refresh() = 0;

protected:
    ~Parameters() = default;
};

struct _Connection : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00001550);
    // Read back with the provider's program id, e.g. "MSDASQL.1".
    virtual _bstr_t GetProvider() = 0;
    virtual void PutProvider(const _bstr_t& provider) = 0;
    virtual _bstr_t GetConnectionString() = 0;
    virtual void PutConnectionString(const _bstr_t& text) = 0;
    virtual ConnectModeEnum GetMode() = 0;
    virtual void PutMode(ConnectModeEnum mode) = 0;
    virtual int32_t GetCommandTimeout() = 0;
    virtual void PutCommandTimeout(int32_t seconds) = 0;
    virtual int32_t GetConnectionTimeout() = 0;
    virtual void PutConnectionTimeout(int32_t seconds) = 0;
    virtual PropertiesPtr GetProperties() = 0;
    virtual ErrorsPtr GetErrors() = 0;
    virtual int32_t GetState() = 0;
    // options: adConnectUnspecified or adAsyncConnect.
    virtual void Open(const _bstr_t& connectionString, const _bstr_t& userId, const _bstr_t& password,
                      int32_t options) = 0;
    virtual void Close() = 0;
    virtual void Cancel() = 0;
    // restrictions: VT_EMPTY/missing, or VT_ARRAY|VT_VARIANT with VT_EMPTY for none.
    virtual _RecordsetPtr OpenSchema(SchemaEnum schema, const _variant_t& restrictions, const _variant_t& schemaId) = 0;
    virtual _RecordsetPtr Execute(const _bstr_t& commandText, VARIANT* recordsAffected, int32_t options) = 0;

protected:
    ~_Connection() = default;
};

struct _Command : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId{0x986761E8, 0x7269, 0x4890, {0xAA, 0x65, 0xAD, 0x7C, 0x03, 0x69, 0x7A, 0x6D}};
    virtual _ConnectionPtr GetActiveConnection() = 0;
    virtual void PutRefActiveConnection(_Connection* connection) = 0;
    // A Connection object, or a connection string (opens a connection of its own).
    virtual void PutActiveConnection(const _variant_t& connection) = 0;
    virtual _bstr_t GetCommandText() = 0;
    virtual void PutCommandText(const _bstr_t& text) = 0;
    virtual CommandTypeEnum GetCommandType() = 0;
    virtual void PutCommandType(CommandTypeEnum type) = 0;
    virtual int32_t GetCommandTimeout() = 0;
    virtual void PutCommandTimeout(int32_t seconds) = 0;
    virtual _bstr_t GetName() = 0;
    virtual void PutName(const _bstr_t& name) = 0;
    // Filled from the provider on first read unless parameters were appended.
    virtual ParametersPtr GetParameters() = 0;
    virtual PropertiesPtr GetProperties() = 0;
    virtual int32_t GetState() = 0;
    virtual _ParameterPtr CreateParameter(const _bstr_t& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                          ADO_LONGPTR size, const _variant_t& value) = 0;
    // parameters: VT_EMPTY/missing, or VT_ARRAY|VT_VARIANT values by position.
    virtual _RecordsetPtr Execute(VARIANT* recordsAffected, VARIANT* parameters, int32_t options) = 0;
    virtual void Cancel() = 0;

protected:
    ~_Command() = default;
};

struct _Recordset : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000556);
    // source: a text (BSTR) or a Command (VT_DISPATCH); activeConnection: a
    // Connection, a connection string, or missing when the source is a Command.
    virtual void Open(const _variant_t& source, const _variant_t& activeConnection, CursorTypeEnum cursorType,
                      LockTypeEnum lockType, int32_t options) = 0;
    virtual void Close() = 0;
    virtual void Cancel() = 0;
    virtual int32_t GetState() = 0;
    virtual FieldsPtr GetFields() = 0;
    virtual PropertiesPtr GetProperties() = 0;
    virtual VARIANT_BOOL GetBOF() = 0;
    virtual VARIANT_BOOL GetEOF() = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveNext() = 0;
    virtual void MovePrevious() = 0;
    virtual void MoveLast() = 0;
    virtual _variant_t GetBookmark() = 0;
    virtual void PutBookmark(const _variant_t& bookmark) = 0;
    virtual ADO_LONGPTR GetRecordCount() = 0;
    virtual ADO_LONGPTR GetMaxRecords() = 0;
    virtual void PutMaxRecords(ADO_LONGPTR maxRecords) = 0;
    virtual CursorTypeEnum GetCursorType() = 0;
    virtual void PutCursorType(CursorTypeEnum cursorType) = 0;
    virtual LockTypeEnum GetLockType() = 0;
    virtual void PutLockType(LockTypeEnum lockType) = 0;
    virtual CursorLocationEnum GetCursorLocation() = 0;
    virtual void PutCursorLocation(CursorLocationEnum location) = 0;
    virtual _variant_t GetFilter() = 0;
    // A criteria text, or adFilterNone (0) / "" to remove the filter.
    virtual void PutFilter(const _variant_t& criteria) = 0;
    virtual _bstr_t GetSort() = 0;
    virtual void PutSort(const _bstr_t& sort) = 0;
    virtual _RecordsetPtr Clone(LockTypeEnum lockType) = 0;
    // The next result of the batch; null when none is left.
    virtual _RecordsetPtr NextRecordset(VARIANT* recordsAffected) = 0;
    // The Connection (VT_DISPATCH), or VT_EMPTY when there is none.
    virtual _variant_t GetActiveConnection() = 0;
    virtual void PutRefActiveConnection(IDispatch* connection) = 0;
    virtual void PutActiveConnection(const _variant_t& connection) = 0;
    // The Command the recordset was opened from, or null.
    virtual IDispatchPtr GetActiveCommand() = 0;
    // The command text.
    virtual _variant_t GetSource() = 0;

protected:
    ~_Recordset() = default;
};

struct _Record : IDispatch {
    using ParentInterface = IDispatch;
    static constexpr IID interfaceId VX_ADO_IID(0x00000562);
    // source: a Recordset (VT_DISPATCH): opens the record of its current row.
    virtual void Open(const _variant_t& source, const _variant_t& activeConnection, ConnectModeEnum mode,
                      RecordCreateOptionsEnum createOptions, RecordOpenOptionsEnum options, const _bstr_t& userName,
                      const _bstr_t& password) = 0;
    virtual void Close() = 0;
    virtual int32_t GetState() = 0;
    virtual RecordTypeEnum GetRecordType() = 0;
    virtual _RecordsetPtr GetChildren() = 0;
    virtual FieldsPtr GetFields() = 0;

protected:
    ~_Record() = default;
};

#undef VX_ADO_IID
