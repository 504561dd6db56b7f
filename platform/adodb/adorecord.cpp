// ADODB.Record: a recordset row opened as a record, with its fields and children.
#include "adodb/adoobjects.h"

namespace adocore::objects {

namespace {

class RecordImpl : public ComObject<_Record> {
public:
    void Open(const _variant_t& source, const _variant_t&, ConnectModeEnum, RecordCreateOptionsEnum,
              RecordOpenOptionsEnum, const _bstr_t&, const _bstr_t&) override
    {
        if (record_)
            Raise(adErrObjectOpen, MSG_OPEN, SRC_RECORD);
        const VARIANT* src = &source;
        while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal)
            src = src->pvarVal;
        IUnknown* unk = src->vt == VT_DISPATCH ? src->pdispVal : src->vt == VT_UNKNOWN ? src->punkVal : nullptr;
        RecordsetImpl* rs = unk ? dynamic_cast<RecordsetImpl*>(unk) : nullptr;
        if (!rs)
            Raise(adErrInvalidArgument, u"A Record is opened on the current row of a Recordset.", SRC_RECORD);
        auto owner = rs->core();
        Guard(owner->connCore(), SRC_RECORD, [&] {
            auto rec = owner->open(SRC_RECORD).record();
            if (!rec)
                throw EngineError(adErrFeatureNotAvailable, u"The provider does not expose its rows as records.");
            auto fieldStream = rec->fields();
            auto rows = fieldStream ? RowSet::Fill(*fieldStream, 1)
                                    : std::make_shared<RowSet>(std::vector<ColumnInfo>{});
            fields_ = CoreOverRows(rows, owner->connection, owner->conn);
            record_ = std::move(rec);
            owner_ = owner;
        });
    }
    void Close() override
    {
        if (!record_)
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORD);
        record_.reset();
        fields_.reset();
        owner_.reset();
    }
    int32_t GetState() override { return record_ ? adStateOpen : adStateClosed; }
    RecordTypeEnum GetRecordType() override { return require().recordType(); }
    _RecordsetPtr GetChildren() override
    {
        RowRecord& rec = require();
        return Guard(owner_->connCore(), SRC_RECORD, [&]() -> _RecordsetPtr {
            auto children = rec.children();
            if (!children)
                throw EngineError(adErrFeatureNotAvailable, u"A simple record has no children.");
            return WrapRecordset(CoreOverRows(RowSet::Fill(*children, 0), owner_->connection, owner_->conn));
        });
    }
    FieldsPtr GetFields() override
    {
        require();
        return MakeFields(fields_);
    }

private:
    RowRecord& require()
    {
        if (!record_)
            Raise(adErrObjectClosed, MSG_CLOSED, SRC_RECORD);
        return *record_;
    }
    std::shared_ptr<RowRecord> record_;
    std::shared_ptr<RecordsetCore> fields_;
    std::shared_ptr<RecordsetCore> owner_;
};

const HRESULT g_registered =
    RegisterComClass(CLSID_Record, u"ADODB.Record.6.0", u"ADODB.Record", CreateComObject<RecordImpl>);

}  // namespace

}  // namespace adocore::objects
