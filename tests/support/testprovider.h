// Providers that tests register under names of their choosing (those of the
// providers the driver recognises) to reach the branches only those
// providers take. Each wraps a real provider (the inner one, MSDASQL or
// SQLite), answers the properties the test chooses and, on request, shows
// its rows as records and gives them a chapter column:
//
//   command text "CHAPTER <name>|<parent sql>|<child sql>" runs the parent
//   query and adds a chapter column <name>; a row's chapter (and the children
//   of its record) is the child query run with the row's first column bound
//   to its one marker. Further "|<name>|<child sql>" pairs add further chapter
//   columns in that order; a record's children come from the first one. The
//   children of a record are simple records. A child query that is a CHAPTER
//   command itself takes the rest of the text ("CHAPTER a|p|CHAPTER b|c|g"),
//   which nests the chapters.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "adodb/provider.h"
#include "tamlib/strconv.h"

namespace vxtest {

struct TestProviderOptions {
    std::u16string name{};
    std::u16string progId{};
    std::u16string inner = u"MSDASQL";
    std::vector<dbprov::Property> initProperties{};      // added to or replacing the inner ones
    std::vector<dbprov::Property> dataSourceProperties{};  // likewise, after open
    bool rowsAsRecords = false;  // rows of CHAPTER commands answer rowRecord()
    bool plainRowsAsRecords = false;  // so do the rows of every other command, as simple records
    bool simpleRecords = false;  // those records are simple ones, without children
    bool recordFieldsSkipNulls = false;  // a record's fields are its row's non-NULL columns
    std::vector<dbprov::ColumnInfo> extraColumns{};  // CHAPTER commands: NULL columns before the chapters
    int openDelayMs = 0;         // open waits this long (cancellable) before the inner open
    bool asyncExecution = true;  // false: asynchronous executions are refused
    // Rows answered in place of the inner provider's for these schema
    // rowsets, whatever the restrictions (as a provider that ignores them).
    std::map<SchemaEnum, std::vector<std::vector<dbprov::Value>>> schemaRows{};
    // Columns added after the inner provider's own in these schema rowsets,
    // each row's values made from the row the inner provider gave.
    struct ExtraColumns {
        std::vector<dbprov::ColumnInfo> columns;
        std::function<std::vector<dbprov::Value>(const std::vector<dbprov::Value>&)> values;
    };
    std::map<SchemaEnum, ExtraColumns> schemaExtraColumns{};
};

namespace testprov {

using dbprov::Cell;
using dbprov::ColumnInfo;
using dbprov::Value;

inline std::vector<dbprov::Property> Merge(std::vector<dbprov::Property> base,
                                           const std::vector<dbprov::Property>& over)
{
    for (const auto& p : over) {
        bool found = false;
        for (auto& b : base)
            if (TamLib500::EqualsNoCase(b.name, p.name))
                b.value = p.value, found = true;
        if (!found)
            base.push_back(p);
    }
    return base;
}

inline Value FromCell(const Cell& c)
{
    switch (c.kind) {
    case Cell::Kind::Null: return Value::null();
    case Cell::Kind::Int: return Value::ofInt(c.i);
    case Cell::Kind::Double: return Value::ofDouble(c.d);
    case Cell::Kind::Bool: return Value::ofBool(c.i != 0);
    case Cell::Kind::Date: return Value::ofDate(c.d);
    case Cell::Kind::Text8: return Value::ofText(TamLib500::FromUtf8({static_cast<const char*>(c.s.p), c.s.n}));
    case Cell::Kind::Text16: return Value::ofText({static_cast<const char16_t*>(c.s.p), c.s.n});
    default: return Value::null();
    }
}

// Rows held in memory, as the parent of a CHAPTER command (whose rows hold no
// value for the chapter column).
class HeldRows : public dbprov::RowStream {
public:
    HeldRows(std::vector<ColumnInfo> cols, std::vector<std::vector<Value>> rows)
        : cols_(std::move(cols)), rows_(std::move(rows)) {}
    const std::vector<ColumnInfo>& columns() const override { return cols_; }
    bool next() override { return ++pos_ <= rows_.size(); }
    void cell(uint32_t col, Cell& out) override { out = rows_.at(pos_ - 1).at(col).asCell(); }

protected:
    std::vector<ColumnInfo> cols_;
    std::vector<std::vector<Value>> rows_;
    size_t pos_ = 0;
};

class ChapterRows;

inline std::vector<std::vector<Value>> ReadRows(dbprov::RowStream& stream)
{
    std::vector<std::vector<Value>> rows;
    Cell c;
    while (stream.next()) {
        std::vector<Value> row;
        for (uint32_t i = 0; i < stream.columns().size(); ++i) {
            stream.cell(i, c);
            row.push_back(FromCell(c));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A child row as a record of its own, without children.
class SimpleRecord : public dbprov::RowRecord {
public:
    SimpleRecord(std::vector<ColumnInfo> cols, std::vector<Value> row) : cols_(std::move(cols)), row_(std::move(row)) {}
    RecordTypeEnum recordType() override { return adSimpleRecord; }
    std::unique_ptr<dbprov::RowStream> fields() override
    {
        return std::make_unique<HeldRows>(cols_, std::vector<std::vector<Value>>{row_});
    }
    std::unique_ptr<dbprov::RowStream> children() override { return nullptr; }

private:
    std::vector<ColumnInfo> cols_;
    std::vector<Value> row_;
};

// Rows held in memory, each answering rowRecord() as a simple record.
class RecordRows : public HeldRows {
public:
    using HeldRows::HeldRows;
    std::unique_ptr<dbprov::RowRecord> rowRecord() override
    {
        return std::make_unique<SimpleRecord>(cols_, rows_.at(pos_ - 1));
    }
};

class ChildRecord : public dbprov::RowRecord {
public:
    ChildRecord(dbprov::DataSource& inner, std::u16string childSql, std::vector<ColumnInfo> cols,
                std::vector<Value> row, const TestProviderOptions& opt)
        : inner_(inner), childSql_(std::move(childSql)), cols_(std::move(cols)), row_(std::move(row)), opt_(opt) {}
    RecordTypeEnum recordType() override { return opt_.simpleRecords ? adSimpleRecord : adCollectionRecord; }
    std::unique_ptr<dbprov::RowStream> fields() override
    {
        std::vector<ColumnInfo> cols;
        std::vector<Value> row;
        for (size_t i = 0; i < cols_.size(); ++i) {
            if (opt_.recordFieldsSkipNulls && row_.at(i).kind == Value::Kind::Null)
                continue;
            cols.push_back(cols_[i]);
            row.push_back(row_.at(i));
        }
        return std::make_unique<HeldRows>(std::move(cols), std::vector<std::vector<Value>>{std::move(row)});
    }
    std::unique_ptr<dbprov::RowStream> children() override;

private:
    dbprov::DataSource& inner_;
    std::u16string childSql_;
    std::vector<ColumnInfo> cols_;
    std::vector<Value> row_;
    const TestProviderOptions& opt_;
};

// Runs the child query for one parent key; the command lives with its stream.
class ChildRows : public dbprov::RowStream {
public:
    ChildRows(dbprov::DataSource& inner, const std::u16string& sql, const Value& key, bool records = false)
        : cmd_(inner.createCommand()), records_(records)
    {
        cmd_->setText(dbprov::CommandKind::Text, sql);
        std::vector<Value> params{key};
        stream_ = cmd_->execute(params);
    }
    const std::vector<ColumnInfo>& columns() const override { return stream_->columns(); }
    bool next() override { return stream_->next(); }
    void cell(uint32_t col, Cell& out) override { stream_->cell(col, out); }
    std::unique_ptr<dbprov::RowStream> openChapter(uint32_t col) override { return stream_->openChapter(col); }
    std::unique_ptr<dbprov::RowRecord> rowRecord() override
    {
        if (!records_)
            return stream_->rowRecord();
        std::vector<Value> row;
        Cell c;
        for (uint32_t i = 0; i < columns().size(); ++i) {
            stream_->cell(i, c);
            row.push_back(FromCell(c));
        }
        return std::make_unique<SimpleRecord>(columns(), std::move(row));
    }

private:
    std::unique_ptr<dbprov::Command> cmd_;
    std::unique_ptr<dbprov::RowStream> stream_;
    bool records_;
};

inline std::unique_ptr<dbprov::RowStream> ChildRecord::children()
{
    if (opt_.simpleRecords)
        return nullptr;
    return std::make_unique<ChildRows>(inner_, childSql_, row_.at(0), true);
}

class ChapterRows : public HeldRows {
public:
    ChapterRows(dbprov::DataSource& inner, std::vector<std::u16string> childSql, std::vector<ColumnInfo> cols,
                std::vector<std::vector<Value>> rows, const TestProviderOptions& opt)
        : HeldRows(std::move(cols), std::move(rows)), inner_(inner), childSql_(std::move(childSql)), opt_(opt)
    {
    }
    void cell(uint32_t col, Cell& out) override
    {
        if (col >= firstChapter()) {
            out.kind = Cell::Kind::Chapter;
            out.i = static_cast<int64_t>(pos_);
            return;
        }
        HeldRows::cell(col, out);
    }
    std::unique_ptr<dbprov::RowStream> openChapter(uint32_t col) override
    {
        return std::make_unique<ChildRows>(inner_, childSql_.at(col - firstChapter()), rows_.at(pos_ - 1).at(0));
    }
    std::unique_ptr<dbprov::RowRecord> rowRecord() override
    {
        if (!opt_.rowsAsRecords)
            return nullptr;
        std::vector<ColumnInfo> plain(cols_.begin(), cols_.begin() + firstChapter());
        return std::make_unique<ChildRecord>(inner_, childSql_.front(), std::move(plain), rows_.at(pos_ - 1), opt_);
    }

private:
    uint32_t firstChapter() const { return static_cast<uint32_t>(cols_.size() - childSql_.size()); }

    dbprov::DataSource& inner_;
    std::vector<std::u16string> childSql_;
    const TestProviderOptions& opt_;
};

class TestCommand : public dbprov::Command {
public:
    // Chapters run their child queries through `outer`, this provider.
    TestCommand(dbprov::DataSource& outer, dbprov::DataSource& inner, const TestProviderOptions& opt)
        : childSource_(outer), inner_(inner.createCommand()), opt_(opt) {}
    void setText(dbprov::CommandKind kind, std::u16string text) override
    {
        chapter_ = text.rfind(u"CHAPTER ", 0) == 0;
        if (!chapter_) {
            inner_->setText(kind, std::move(text));
            return;
        }
        std::vector<std::u16string> parts;
        for (size_t from = 8;;) {
            // A nested CHAPTER command is the last child query: it runs to the end.
            const bool nested = parts.size() >= 2 && parts.size() % 2 == 0 && text.compare(from, 8, u"CHAPTER ") == 0;
            const size_t bar = nested ? std::u16string::npos : text.find(u'|', from);
            parts.push_back(text.substr(from, bar == std::u16string::npos ? bar : bar - from));
            if (bar == std::u16string::npos)
                break;
            from = bar + 1;
        }
        chapterNames_.clear();
        childSql_.clear();
        parentSql_ = parts.size() > 1 ? parts[1] : std::u16string();
        chapterNames_.push_back(parts.at(0));
        childSql_.push_back(parts.size() > 2 ? parts[2] : std::u16string());
        for (size_t i = 3; i + 1 < parts.size(); i += 2) {
            chapterNames_.push_back(parts[i]);
            childSql_.push_back(parts[i + 1]);
        }
        inner_->setText(kind, parentSql_);
    }
    void setTimeout(int32_t seconds) override { inner_->setTimeout(seconds); }
    std::vector<dbprov::ParameterInfo> describeParameters() override { return inner_->describeParameters(); }
    std::unique_ptr<dbprov::RowStream> execute(std::span<const Value> params) override
    {
        auto parent = inner_->execute(params);
        if (!chapter_ && !opt_.plainRowsAsRecords)
            return parent;
        if (!chapter_)
            return std::make_unique<RecordRows>(parent->columns(), ReadRows(*parent));
        std::vector<ColumnInfo> cols = parent->columns();
        std::vector<std::vector<Value>> rows;
        Cell c;
        while (parent->next()) {
            std::vector<Value> row;
            for (uint32_t i = 0; i < cols.size(); ++i) {
                parent->cell(i, c);
                row.push_back(FromCell(c));
            }
            rows.push_back(std::move(row));
        }
        for (auto& row : rows)
            row.resize(row.size() + opt_.extraColumns.size(), Value::null());
        cols.insert(cols.end(), opt_.extraColumns.begin(), opt_.extraColumns.end());
        for (const auto& name : chapterNames_)
            cols.push_back({name, adChapter, 8, 0, 0, DBCOLUMNFLAGS_ISCHAPTER});
        return std::make_unique<ChapterRows>(childSource_, childSql_, std::move(cols), std::move(rows), opt_);
    }
    void cancel() override { inner_->cancel(); }

private:
    dbprov::DataSource& childSource_;
    std::unique_ptr<dbprov::Command> inner_;
    const TestProviderOptions& opt_;
    bool chapter_ = false;
    std::u16string parentSql_;
    std::vector<std::u16string> chapterNames_, childSql_;
};

class TestDataSource : public dbprov::DataSource {
public:
    explicit TestDataSource(std::shared_ptr<const TestProviderOptions> opt) : opt_(std::move(opt))
    {
        auto info = dbprov::FindProvider(opt_->inner);
        if (!info)
            throw dbprov::ProviderError(E_FAIL, u"The inner provider is not registered.", opt_->name);
        inner_ = info->create();
    }
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys& keys) override
    {
        return Merge(inner_->initProperties(keys), opt_->initProperties);
    }
    void open(const dbprov::ConnectionKeys& keys) override
    {
        for (int waited = 0; waited < opt_->openDelayMs; waited += 5) {
            if (cancelled_)
                throw dbprov::ProviderError(adErrOperationCancelled, u"The open was cancelled.", opt_->name);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        inner_->open(keys);
    }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    std::vector<dbprov::Property> dataSourceProperties() override
    {
        return Merge(inner_->dataSourceProperties(), opt_->dataSourceProperties);
    }
    std::vector<dbprov::LiteralInfo> literalInfo() override { return inner_->literalInfo(); }
    std::unique_ptr<dbprov::Command> createCommand() override
    {
        return std::make_unique<TestCommand>(*this, *inner_, *opt_);
    }
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const Value> r) override
    {
        const auto extra = opt_->schemaExtraColumns.find(schema);
        if (extra != opt_->schemaExtraColumns.end()) {
            auto stream = inner_->openSchema(schema, r);
            std::vector<ColumnInfo> cols = stream->columns();
            cols.insert(cols.end(), extra->second.columns.begin(), extra->second.columns.end());
            std::vector<std::vector<Value>> rows;
            Cell c;
            while (stream->next()) {
                std::vector<Value> row;
                for (uint32_t i = 0; i < stream->columns().size(); ++i) {
                    stream->cell(i, c);
                    row.push_back(FromCell(c));
                }
                std::vector<Value> added = extra->second.values(row);
                row.insert(row.end(), added.begin(), added.end());
                rows.push_back(std::move(row));
            }
            return std::make_unique<HeldRows>(std::move(cols), std::move(rows));
        }
        const auto given = opt_->schemaRows.find(schema);
        if (given == opt_->schemaRows.end()) return inner_->openSchema(schema, r);
        auto rows = dbprov::MakeSchemaStream(schema);
        for (const auto& row : given->second) rows->addRow(row);
        return rows;
    }
    void cancel() override
    {
        cancelled_ = true;
        inner_->cancel();
    }
    bool supportsAsyncExecution() const override { return opt_->asyncExecution; }

private:
    std::shared_ptr<const TestProviderOptions> opt_;
    std::unique_ptr<dbprov::DataSource> inner_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace testprov

// Registers the provider; it stays until UnregisterProvider(options.name).
inline void RegisterTestProvider(TestProviderOptions options)
{
    auto opt = std::make_shared<const TestProviderOptions>(std::move(options));
    dbprov::RegisterProvider({opt->name, opt->progId, u"Test provider over " + opt->inner,
                              [opt] { return std::make_unique<testprov::TestDataSource>(opt); }});
}

}  // namespace vxtest
