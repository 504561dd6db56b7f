// ADO objects whose provider calls run on other threads (an asynchronous
// execution's worker, a call given up on that still runs on its helper):
// what the caller's thread reads meanwhile must not reach what those threads
// are still writing. Over an in-test provider whose next result can be held
// at a gate. Run under ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "adodb/ado.h"
#include "adodb/provider.h"

namespace {

using dbprov::Value;

// What the provider shares with the test.
struct Probe {
    std::mutex lock;
    std::condition_variable opened;
    bool holdNextResult = false;  // a next result waits until the gate opens
    bool open = false;
    std::atomic<bool> waiting{false};
    std::atomic<bool> readWhileWaiting{false};
    std::atomic<int> streams{0};  // provider streams not yet let go of

    void release()
    {
        {
            std::lock_guard hold(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// One row, five rows affected; read as from a server.
class ProbeRows final : public dbprov::MemoryRowStream {
public:
    explicit ProbeRows(std::shared_ptr<Probe> probe)
        : MemoryRowStream({{u"n", adInteger}}), probe_(std::move(probe))
    {
        ++probe_->streams;
        addRow({Value::ofInt(1)});
    }
    ~ProbeRows() override { --probe_->streams; }
    bool waitsOnServer() const override { return true; }
    int64_t rowsAffected() const override { return 5; }
    bool nextResult() override
    {
        std::unique_lock hold(probe_->lock);
        if (probe_->holdNextResult) {
            probe_->waiting = true;
            probe_->opened.wait(hold, [&] { return probe_->open; });
            probe_->waiting = false;
        }
        return false;
    }

private:
    std::shared_ptr<Probe> probe_;
};

// One output parameter, whose value the provider writes as the results end.
class ProbeCommand final : public dbprov::Command {
public:
    explicit ProbeCommand(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    void setText(dbprov::CommandKind, std::u16string) override {}
    void setTimeout(int32_t) override {}
    std::vector<dbprov::ParameterInfo> describeParameters() override
    {
        return {{u"out", adInteger, adParamOutput, 4}};
    }
    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value>) override
    {
        return std::make_unique<ProbeRows>(probe_);
    }
    std::vector<Value> outputValues() override
    {
        if (probe_->waiting) probe_->readWhileWaiting = true;
        return {Value::ofInt(7)};
    }
    void cancel() override {}

private:
    std::shared_ptr<Probe> probe_;
};

class ProbeSource final : public dbprov::DataSource {
public:
    explicit ProbeSource(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys&) override { return {}; }
    void open(const dbprov::ConnectionKeys&) override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::vector<dbprov::Property> dataSourceProperties() override { return {}; }
    std::vector<dbprov::LiteralInfo> literalInfo() override { return {}; }
    std::unique_ptr<dbprov::Command> createCommand() override { return std::make_unique<ProbeCommand>(probe_); }
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum, std::span<const Value>) override
    {
        throw dbprov::ProviderError(E_NOTIMPL, u"no schemas", u"ThreadProbe");
    }
    void cancel() override {}
    bool waitsOnServer() const override { return true; }

private:
    std::shared_ptr<Probe> probe_;
    bool open_ = false;
};

class ProbeProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbprov::RegisterProvider({u"ThreadProbe", u"ThreadProbe.1", u"provider calls held at a gate",
                                  [probe = probe_] { return std::make_unique<ProbeSource>(probe); }});
        ASSERT_EQ(connection_.CreateInstance(u"ADODB.Connection"), S_OK);
        connection_->Open(_bstr_t(u"Provider=ThreadProbe"), _bstr_t(), _bstr_t(), adConnectUnspecified);
    }
    void TearDown() override
    {
        probe_->release();
        connection_ = nullptr;
        // A call given up on lets go of the provider's stream once it ends.
        while (probe_->streams > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dbprov::UnregisterProvider(u"ThreadProbe");
    }

    _CommandPtr command(int32_t timeout)
    {
        _CommandPtr cmd;
        EXPECT_EQ(cmd.CreateInstance(u"ADODB.Command"), S_OK);
        cmd->PutRefActiveConnection(connection_);
        cmd->PutCommandText(_bstr_t(u"ROWS"));
        cmd->PutCommandTimeout(timeout);
        return cmd;
    }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    _ConnectionPtr connection_;
};

struct ExecuteCase {
    const char* name;
    bool viaCommand;
    bool async;
};

void PrintTo(const ExecuteCase& c, std::ostream* out) { *out << c.name; }

const ExecuteCase EXECUTES[] = {
    {"Connection", false, false},
    {"ConnectionAsync", false, true},
    {"Command", true, false},
    {"CommandAsync", true, true},
};

class AsyncExecute : public ProbeProvider, public ::testing::WithParamInterface<ExecuteCase> {};

// An asynchronous Execute read the recordset's stream, for the count of rows
// affected, while the worker thread was still setting it.
TEST_P(AsyncExecute, RecordsAffectedComesOnlyFromARunThatEnded)
{
    const ExecuteCase& c = GetParam();
    const int32_t options = adCmdText | (c.async ? adAsyncExecute : 0);
    VARIANT affected;
    VariantInit(&affected);
    _CommandPtr cmd = command(30);
    _RecordsetPtr rs = c.viaCommand ? cmd->Execute(&affected, nullptr, options)
                                    : connection_->Execute(_bstr_t(u"ROWS"), &affected, options);
    if (c.async) {
        EXPECT_EQ(affected.vt, VT_EMPTY);  // not known while the statement may still run
        while (rs->GetState() & adStateExecuting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        EXPECT_EQ(affected.vt, VT_I4);
        EXPECT_EQ(affected.lVal, 5);
    }
    EXPECT_EQ(rs->GetState(), adStateOpen);
    rs->Close();
}

INSTANTIATE_TEST_SUITE_P(Executes, AsyncExecute, ::testing::ValuesIn(EXECUTES),
                         [](const auto& info) { return std::string(info.param.name); });

class DetachedStreamGivenUpOutputs : public ProbeProvider {};

// Closing a Command's recordset read the provider's output values while a
// next result given up on at the time limit still ran in the statement.
TEST_F(DetachedStreamGivenUpOutputs, CloseLeavesThemToTheCallGivenUpOn)
{
    {
        std::lock_guard hold(probe_->lock);
        probe_->holdNextResult = true;
    }
    _CommandPtr cmd = command(1);
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    ASSERT_EQ(rs->GetState(), adStateOpen);
    HRESULT failure = S_OK;
    try {
        rs->NextRecordset(nullptr);
    } catch (const _com_error& error) {
        failure = error.Error();
    }
    EXPECT_EQ(failure, MakeHResult(0x80040E31));  // DB_E_ABORTLIMITREACHED
    EXPECT_TRUE(probe_->waiting);
    rs->Close();
    EXPECT_FALSE(probe_->readWhileWaiting);
    // They went with the results given up on.
    EXPECT_EQ(cmd->GetParameters()->GetItem(_variant_t(int32_t{0}))->GetValue().vt, VT_EMPTY);
}

}  // namespace
