// Owning wrappers of libsqlite3's connection and statement handles.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace VxSqlite {

// The engine's failure: extended result code and its message.
struct SqliteError {
    int code = SQLITE_OK;
    std::string message;
};

class Database {
public:
    Database() = default;
    ~Database() { close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file at a UTF-8 path, or ":memory:". Read-only never creates a
    // file: a missing one is an error. Paths are never taken as URIs.
    bool open(const std::string& path, bool readOnly, SqliteError& error);
    void close();

    sqlite3* get() const { return db_; }
    bool isOpen() const { return db_ != nullptr; }
    // The connection's last failure.
    SqliteError lastError() const;
    // Safe from any thread while the connection is open.
    void interrupt() const
    {
        if (db_) sqlite3_interrupt(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept
    {
        if (this != &other) {
            sqlite3_finalize(stmt_);
            stmt_ = other.stmt_;
            other.stmt_ = nullptr;
        }
        return *this;
    }

    // Prepares the first statement of `sql`; `rest` receives what follows it.
    // A text of only blanks and comments leaves the statement empty and succeeds.
    int prepare(sqlite3* db, std::string_view sql, std::string_view* rest = nullptr);
    void reset();

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

    // Text parameters are copied by the engine, so the caller's buffer may go.
    int bindText(int index, std::string_view text)
    {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int bindNull(int index) { return sqlite3_bind_null(stmt_, index); }
    // Binds the text, or NULL when it is empty (an absent restriction).
    int bindTextOrNull(int index, std::string_view text)
    {
        return text.empty() ? bindNull(index) : bindText(index, text);
    }

    int step() { return sqlite3_step(stmt_); }
    int columnCount() const { return sqlite3_column_count(stmt_); }
    std::string_view columnText(int i) const
    {
        const unsigned char* text = sqlite3_column_text(stmt_, i);
        return text ? std::string_view(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                    : std::string_view();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace VxSqlite
