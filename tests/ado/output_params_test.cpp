// Output parameters reach the Command's Parameters once the results are
// consumed, over a provider that has them only then.
#include <memory>

#include "ado_fixture.h"

using namespace adotest;
using dbprov::Value;

namespace {

// "ROWS" gives one result of two rows, "NOROWS" a result without rows. The
// output (the second parameter, the input plus one) exists only after the
// stream has been read past its last result.
struct Shared {
    // Set by Rows::nextResult(), or by OutCommand::execute() when there are no rows, and read by
    // OutCommand::outputValues(). The command and its stream each hold the struct through a
    // shared_ptr, so either may go first.
    bool consumed = false;
    int64_t input = 0;
};

class Rows : public dbprov::MemoryRowStream {
public:
    Rows(std::shared_ptr<Shared> shared, bool withRows)
        : MemoryRowStream(withRows ? std::vector<dbprov::ColumnInfo>{{u"n", adInteger}}
                                   : std::vector<dbprov::ColumnInfo>{}),
          shared_(std::move(shared))
    {
        // A result without rows has no columns either, so a row of one value would be too long for
        // it.
        if (withRows) {
            addRow({Value::ofInt(1)});
            addRow({Value::ofInt(2)});
        }
    }
    // There is never a second result. The call itself is the sign that the reader has gone past
    // the last one, and with rows nothing else sets the flag.
    bool nextResult() override
    {
        shared_->consumed = true;
        return false;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// A command whose text picks the kind of result. Its output is held back until the stream of the
// latest execute() has been used up.
class OutCommand : public dbprov::Command {
public:
    void setText(dbprov::CommandKind, std::u16string text) override { text_ = std::move(text); }
    void setTimeout(int32_t) override {}
    std::vector<dbprov::ParameterInfo> describeParameters() override
    {
        // The positions matter: the input is 0 and the output 1, and outputValues() answers in the
        // same order.
        return {{u"in", adInteger, adParamInput, 4}, {u"out", adInteger, adParamOutput, 4}};
    }
    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value> params) override
    {
        // Each run gets a fresh state, so the flag of an earlier run cannot release the output of
        // this one.
        shared_ = std::make_shared<Shared>();
        shared_->input = params.empty() ? 0 : params[0].i;
        auto rows = std::make_unique<Rows>(shared_, text_ == u"ROWS");
        // There is nothing to read through, so the output is ready as soon as execute() returns.
        if (text_ != u"ROWS")
            shared_->consumed = true;
        return rows;
    }
    std::vector<Value> outputValues() override
    {
        // Before the first run, and until the results are consumed, both values are empty.
        // Afterwards the input's slot stays empty and only the output is filled: an input of 41
        // gives 42.
        if (!shared_ || !shared_->consumed)
            return {Value{}, Value{}};
        return {Value{}, Value::ofInt(shared_->input + 1)};
    }
    void cancel() override {}

private:
    std::u16string text_;
    std::shared_ptr<Shared> shared_;
};

// The least a data source needs for these tests: it accepts any connection keys, keeps only an
// open flag and hands out OutCommand objects.
class OutSource : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys&) override { return {}; }
    void open(const dbprov::ConnectionKeys&) override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::vector<dbprov::Property> dataSourceProperties() override { return {}; }
    std::vector<dbprov::LiteralInfo> literalInfo() override { return {}; }
    std::unique_ptr<dbprov::Command> createCommand() override { return std::make_unique<OutCommand>(); }
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum, std::span<const Value>) override
    {
        throw dbprov::ProviderError(E_NOTIMPL, u"no schemas", u"OutTest");
    }
    void cancel() override {}

private:
    bool open_ = false;
};

class OutputParamsTest : public AdoBase {
protected:
    void SetUp() override
    {
        AdoBase::SetUp();
        dbprov::RegisterProvider({u"OutTest", u"OutTest.1", u"outputs after the results",
                                  [] { return std::make_unique<OutSource>(); }});
        ASSERT_EQ(c_.CreateInstance(u"ADODB.Connection"), S_OK);
        c_->Open(_bstr_t(u"Provider=OutTest"), _bstr_t(), _bstr_t(), adConnectUnspecified);
    }
    // The registration outlives the test object, so it is taken back here.
    void TearDown() override { dbprov::UnregisterProvider(u"OutTest"); }

    _CommandPtr command(const char16_t* text)
    {
        _CommandPtr cmd;
        EXPECT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
        cmd->PutRefActiveConnection(c_);
        cmd->PutCommandText(_bstr_t(text));
        cmd->PutCommandType(adCmdStoredProc);
        // Nothing is appended to Parameters, so item 0 comes from the provider's
        // describeParameters(). The connection, text and type are therefore set first.
        cmd->GetParameters()->GetItem(_variant_t(int32_t{0}))->PutValue(_variant_t(int32_t{41}));
        return cmd;
    }
    static _RecordsetPtr openOver(const _CommandPtr& cmd, CursorTypeEnum type)
    {
        _RecordsetPtr rs;
        EXPECT_EQ(rs.CreateInstance(u"ADODB.Recordset"), S_OK);
        // The Command is passed as the source and brings its own connection, so the connection
        // argument stays empty.
        rs->Open(_variant_t(static_cast<IDispatch*>(cmd.GetInterfacePtr())), _variant_t(), type, adLockReadOnly,
                 adCmdStoredProc);
        return rs;
    }
    static _variant_t output(const _CommandPtr& cmd)
    {
        return cmd->GetParameters()->GetItem(_variant_t(int32_t{1}))->GetValue();
    }

    _ConnectionPtr c_;
};

TEST_F(OutputParamsTest, WithoutRowsTheOutputIsThereAtOnce)
{
    auto cmd = command(u"NOROWS");
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdStoredProc);
    // A result without columns leaves the Recordset closed, and the output can be read with no
    // Close or NextRecordset before it.
    EXPECT_EQ(rs->GetState(), adStateClosed);
    EXPECT_EQ(static_cast<int32_t>(output(cmd)), 42);
}

TEST_F(OutputParamsTest, WithRowsTheOutputComesWhenTheRecordsetCloses)
{
    // Both cursor types must hold the output back, even after MoveNext: reading rows is not the
    // same as reading past the result.
    for (CursorTypeEnum type : {adOpenForwardOnly, adOpenStatic}) {
        auto cmd = command(u"ROWS");
        _RecordsetPtr rs = openOver(cmd, type);
        ASSERT_EQ(rs->GetState(), adStateOpen);
        EXPECT_EQ(output(cmd).vt, VT_EMPTY);
        rs->MoveNext();
        EXPECT_EQ(output(cmd).vt, VT_EMPTY);
        // Close has to drive the stream through nextResult(), or the flag would stay unset and the
        // output empty.
        rs->Close();
        EXPECT_EQ(static_cast<int32_t>(output(cmd)), 42) << type;
    }
}

TEST_F(OutputParamsTest, WithRowsTheOutputComesWhenNoResultIsLeft)
{
    auto cmd = command(u"ROWS");
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdStoredProc);
    ASSERT_EQ(rs->GetState(), adStateOpen);
    EXPECT_EQ(output(cmd).vt, VT_EMPTY);
    // Asking for another result calls nextResult(), which answers false. That gives the null
    // Recordset and releases the output in one step.
    EXPECT_EQ(rs->NextRecordset(nullptr), nullptr);
    EXPECT_EQ(static_cast<int32_t>(output(cmd)), 42);
}

TEST_F(OutputParamsTest, WithRowsTheOutputComesWhenTheRecordsetIsReleasedOpen)
{
    for (CursorTypeEnum type : {adOpenForwardOnly, adOpenStatic}) {
        auto cmd = command(u"ROWS");
        ASSERT_EQ(openOver(cmd, type)->GetState(), adStateOpen);  // released at once, still open
        // The type is checked apart from the value, so an output that never arrived shows up as
        // VT_EMPTY and not just as a wrong number.
        EXPECT_EQ(output(cmd).vt, VT_I4) << type;
        EXPECT_EQ(static_cast<int32_t>(output(cmd)), 42) << type;
    }
}

}  // namespace
