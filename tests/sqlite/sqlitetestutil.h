// Shared helpers of the SQLite provider tests: databases made with the raw
// library, and streams read into texts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adodb/provider.h"
#include "com/bstr.h"
#include "com/oleauto.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"

namespace sqlitetest {

// Runs SQL with the raw library; fails the test on an error.
inline void RawExec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only, so the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // Null on success; otherwise the library owns the message, so the text is copied before the
    // free.
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    // Checked after the close, because a failing ASSERT returns at once and would leave the
    // database open.
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Returns a source that is already open, or null when no provider is found under this name. An
// empty mode leaves the Mode key unset.
inline std::unique_ptr<dbprov::DataSource> OpenSqlite(const std::string& path, const std::u16string& mode = u"")
{
    auto info = dbprov::FindProvider(u"SQLite");
    if (!info) return nullptr;
    auto ds = info->create();
    dbprov::ConnectionKeys keys;
    keys.set(u"Data Source", TamLib500::FromUtf8(path));
    if (!mode.empty()) keys.set(u"Mode", mode);
    ds->open(keys);
    return ds;
}

// A cell as text: NULL, i:<n>, d:<n>, b:<0|1>, t:<utf-8>, x:<hex>, date:<n>, dec:<n>.
inline std::string CellText(const dbprov::Cell& c)
{
    char buf[64];
    switch (c.kind) {
    case dbprov::Cell::Kind::Null: return "NULL";
    case dbprov::Cell::Kind::Int: return "i:" + std::to_string(c.i);
    // Seventeen significant digits tell any two doubles apart, so 0.1 reads d:0.10000000000000001.
    case dbprov::Cell::Kind::Double: std::snprintf(buf, sizeof buf, "d:%.17g", c.d); return buf;
    case dbprov::Cell::Kind::Bool: return c.i ? "b:1" : "b:0";
    // Nine significant digits leave a five-digit day number four decimals, steps of about 8.6
    // seconds.
    case dbprov::Cell::Kind::Date: std::snprintf(buf, sizeof buf, "date:%.9g", c.d); return buf;
    case dbprov::Cell::Kind::Decimal: {
        BSTR text = nullptr;
        if (FAILED(VarBstrFromDec(&c.dec, 0, 0, &text))) return "dec:?";
        std::string out = "dec:" + TamLib500::ToUtf8(std::u16string_view(text, SysStringLen(text)));
        SysFreeString(text);
        return out;
    }
    case dbprov::Cell::Kind::Text8: return "t:" + std::string(static_cast<const char*>(c.s.p), c.s.n);
    case dbprov::Cell::Kind::Text16:
        return "t:" + TamLib500::ToUtf8(std::u16string_view(static_cast<const char16_t*>(c.s.p), c.s.n));
    case dbprov::Cell::Kind::Bytes: {
        std::string hex = "x:";
        for (size_t i = 0; i < c.s.n; ++i) {
            // Unsigned, so that byte 0xff prints as ff and not sign-extended; bytes 00 ff give
            // x:00ff, and an empty blob gives x: alone.
            std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(c.s.p)[i]);
            hex += buf;
        }
        return hex;
    }
    // Kinds without a text form, such as Chapter, end here.
    default: return "?";
    }
}

using Rows = std::vector<std::vector<std::string>>;

// Every remaining row of the current result.
inline Rows ReadRows(dbprov::RowStream& s)
{
    Rows rows;
    dbprov::Cell c;
    while (s.next()) {
        std::vector<std::string> row;
        for (uint32_t i = 0; i < s.columns().size(); ++i) {
            // One cell serves every column: CellText copies its value into a string before the
            // next call overwrites it.
            s.cell(i, c);
            row.push_back(CellText(c));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::unique_ptr<dbprov::RowStream> Execute(dbprov::DataSource& ds, const std::u16string& sql,
                                              std::vector<dbprov::Value> params = {})
{
    // The command is destroyed on return, so callers read the stream after its command is gone.
    auto cmd = ds.createCommand();
    cmd->setText(dbprov::CommandKind::Text, sql);
    return cmd->execute(params);
}

}  // namespace sqlitetest
